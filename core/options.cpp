// Command-line options of the server: -d debug level, -f configuration file, -e export catalogue, -h usage.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/game_rules.h"
#include "core/init.h"
#include "core/resource.h"
#include "core/setup_config.h"
#include "core/util.h"

namespace {

// Each option returns 1 to go on with start-up, 0 to stop it.
int optDebugLevel(const char* arg) {
    char* end = nullptr;
    long v = std::strtol(arg, &end, 10);
    if (end == arg || *end != '\0') {
        CONSOLE_printf("Specify digit number\n");
        return 0;
    }
    SetupConfig.debuglevel = static_cast<uint8_t>(v);  // the level is an 8-bit value: 300 keeps 44
    return 1;
}

int optConfigFile(const char* arg) {
    STRCPYSAFE(SetupConfig.configfilename, sizeof SetupConfig.configfilename, arg);
    return 1;
}

int optExport(const char* arg) {
    CONSOLE_printf("Export msg.yml => %s", arg);
    INIT_exportCatalogue(arg);
    return 0;
}

int optUsage(const char*) {
    INIT_usage();
    return 0;
}

struct OptionEntry {
    char letter;
    int (*handler)(const char* arg);
};

constexpr OptionEntry kOptions[] = {
    {'d', optDebugLevel},
    {'f', optConfigFile},
    {'e', optExport},
    {'h', optUsage},
};

}  // namespace

void INIT_usage() {
    CONSOLE_printf("Usage: %s [d:f:e:h]\n", ServerProgramName);
    CONSOLE_printf("          [-d debuglevel]        default value is 0\n");
    CONSOLE_printf("          [-f configfilename]    default value is setup.cf\n");
    CONSOLE_printf("          [-e outputfilename]    export msg.yml to outputfilename\n");
}

void INIT_exportCatalogue(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    try {
        auto bytes = RES_open(RES_getFileSystem(), "lang/msg.yml");
        std::fwrite(bytes.first, 1, static_cast<size_t>(bytes.second - bytes.first), f);
    } catch (...) {
    }
    std::fclose(f);
}

int INIT_parseOptions(int argc, char** argv) {
    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "d:f:e:h")) != -1) {
        const OptionEntry* found = nullptr;
        for (const auto& o : kOptions)
            if (o.letter == c) found = &o;
        // An unknown option, or one whose argument is missing, prints the usage text.
        if (!found) found = &kOptions[3];
        if (!found->handler(optarg)) return 0;
    }
    return 1;
}
