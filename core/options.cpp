// Command-line options of the server: -d debug level, -f configuration file, -e export catalogue, -h and
// --help usage.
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

// The process's exit code when the options end start-up.
int g_stopExitCode = 1;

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

// --help is the usual way to ask a program what it takes: the same text as -h, and the request
// succeeded, so the exit code is 0 (-h and an unknown option keep 1).
int optHelp(const char*) {
    INIT_usage();
    g_stopExitCode = 0;
    return 0;
}

constexpr int kLongHelp = 256;  // getopt_long's code of --help, outside the single letters

struct OptionEntry {
    int code;
    int (*handler)(const char* arg);
};

constexpr OptionEntry kOptions[] = {
    {'d', optDebugLevel}, {'f', optConfigFile}, {'e', optExport}, {'h', optUsage}, {kLongHelp, optHelp},
};
constexpr const OptionEntry& kUsageOption = kOptions[3];

constexpr struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kLongHelp},
    {nullptr, 0, nullptr, 0},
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
    g_stopExitCode = 1;
    int c;
    while ((c = getopt_long(argc, argv, "d:f:e:h", kLongOptions, nullptr)) != -1) {
        const OptionEntry* found = nullptr;
        for (const auto& o : kOptions)
            if (o.code == c) found = &o;
        // An unknown option, or one whose argument is missing, prints the usage text.
        if (!found) found = &kUsageOption;
        if (!found->handler(optarg)) return 0;
    }
    return 1;
}

int INIT_stopExitCode() {
    return g_stopExitCode;
}
