// The schema generator: rewrites the character tables of the checked-in schema files from the
// server's character column list, or checks that they match a fresh run.
// Usage: dravo-schemagen <source root>            rewrites the generated parts in place
//        dravo-schemagen --check <source root>    exit 1 when a checked-in file differs from a fresh run

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_char_columns.h"
#include "schemagen.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: dravo-schemagen <source root>\n"
                 "       dravo-schemagen --check <source root>\n");
    return 2;
}

int update(const std::string& root) {
    std::string error;
    if (!schemagen::writeFiles(root, root, DB_characterColumns(), error)) {
        std::fprintf(stderr, "dravo-schemagen: %s\n", error.c_str());
        return 1;
    }
    for (const schemagen::SchemaFile& f : schemagen::kSchemaFiles) std::printf("wrote %s\n", f.path);
    return 0;
}

// The fresh run goes to a private temporary folder, so parallel checks do not meet.
int check(const std::string& root) {
    std::string scratch = (std::filesystem::temp_directory_path() / "dravo-schemagen-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::fprintf(stderr, "dravo-schemagen: cannot make a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    std::string error;
    std::vector<std::string> differing;
    const bool ok = schemagen::checkFiles(root, scratch, DB_characterColumns(), differing, error);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    if (!ok) {
        std::fprintf(stderr, "dravo-schemagen: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& path : differing)
        std::fprintf(stderr,
                     "%s differs from a fresh run of dravo-schemagen: run `ninja -C build schemagen` and "
                     "commit the result\n",
                     path.c_str());
    if (!differing.empty()) return 1;
    std::printf("the generated schema parts are current\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check") != 0) return update(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
    return usage();
}
