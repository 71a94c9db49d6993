// The include check of scripts/: it passes on the real tree and refuses an include that points the wrong
// way, on a small tree of its own with the real rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

struct CheckRun {
    int exitCode = -1;
    std::string out;
};

CheckRun runCheck(const std::string& root) {
    const std::string cmd = "python3 " DRAVO_SOURCE_DIR "/scripts/check-includes " + root + " 2>&1";
    CheckRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A tree with the real rules and one file per folder that the rules list.
void makeTree(const testenv::TempDir& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("scripts"));
    fs::copy_file(DRAVO_SOURCE_DIR "/scripts/include-rules.txt", dir.file("scripts/include-rules.txt"));
    for (const char* folder : {"platform", "core", "orm", "ext", "lua", "char", "item", "map", "db", "battle",
                               "skill", "npc", "guild", "net"}) {
        fs::create_directories(dir.file(folder));
        testenv::writeFile(dir.file(std::string(folder) + "/a.cpp"), "#include <cstdio>\n");
    }
}

}  // namespace

TEST(IncludeCheck, TheTreeFollowsItsRules) {
    const CheckRun r = runCheck(DRAVO_SOURCE_DIR);
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(IncludeCheck, RefusesIncludesThatPointUpward) {
    struct Case {
        const char* file;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"db/a.cpp", "net/connect.h", false},        // the database answers through the reply table
        {"core/a.cpp", "net/connect.h", false},      // core reaches net through its services header
        {"platform/a.cpp", "core/util.h", false},    // the platform layer knows nothing of the server
        {"char/a.cpp", "net/char_logout.h", false},  // a record never calls a client handler
        {"core/a.cpp", "db/db_services.h", true},   {"char/a.cpp", "net/kwel_send.h", true},
        {"net/a.cpp", "db/db_char.h", true},        {"db/a.cpp", "db/db_char.h", true},  // its own folder
    };
    for (const Case& c : cases) {
        testenv::TempDir dir;
        makeTree(dir);
        ASSERT_EQ(runCheck(dir.path()).exitCode, 0) << "the clean tree must pass";
        testenv::writeFile(dir.file(c.file),
                           std::string("#include <cstdio>\n#include \"") + c.include + "\"\n");
        const CheckRun r = runCheck(dir.path());
        if (c.allowed) {
            EXPECT_EQ(r.exitCode, 0) << c.file << " -> " << c.include << ": " << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 1) << c.file << " -> " << c.include;
            EXPECT_NE(r.out.find(std::string(c.file) + ":2:"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.include), std::string::npos) << r.out;
        }
    }
}
