// config.json reading: missing, broken and partial files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher_config.h"

// Feeds LAUNCHER_ReadConfig one file after another from a temporary folder named after the process
// id, and checks the returned status and the fields. All reads share one cfg, so the later checks
// also show that a value from an earlier file does not survive: hasVorn is true after the full
// file and false after the next.
TEST(LauncherConfig, ReadsKeysAndReportsProblems) {
    auto dir = std::filesystem::temp_directory_path() / ("launcher_cfg_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned.
    auto write = [&](const std::string& text) {
        std::ofstream(dir / "config.json") << text;
        return (dir / "config.json").string();
    };
    LauncherConfig cfg;
    EXPECT_EQ(LAUNCHER_ReadConfig((dir / "none.json").string(), &cfg), ConfigStatus::Missing);
    EXPECT_EQ(LAUNCHER_ReadConfig(write("{\"vorn\": "), &cfg), ConfigStatus::Broken);
    EXPECT_EQ(LAUNCHER_ReadConfig(write(""), &cfg), ConfigStatus::Broken);

    ASSERT_EQ(LAUNCHER_ReadConfig(
                  write(R"({"vorn":"srv/dravo","exe":"c/q.exe","ip":"127.0.0.1","port":9030})"), &cfg),
              ConfigStatus::Ok);
    EXPECT_TRUE(cfg.hasVorn);
    EXPECT_EQ(cfg.vorn, "srv/dravo");
    EXPECT_EQ(cfg.exe, "c/q.exe");
    EXPECT_EQ(cfg.ip, "127.0.0.1");
    EXPECT_EQ(cfg.port, "9030");

    // A port may be a number or a string; both end up as text.
    ASSERT_EQ(LAUNCHER_ReadConfig(write(R"({"vorn": 5, "port": "9031", "x": [1]})"), &cfg), ConfigStatus::Ok);
    EXPECT_FALSE(cfg.hasVorn);  // not a path
    EXPECT_FALSE(cfg.hasExe);
    EXPECT_EQ(cfg.port, "9031");
    // Valid JSON that is no object counts as Ok with no keys set, not as Broken.
    ASSERT_EQ(LAUNCHER_ReadConfig(write("[1,2]"), &cfg), ConfigStatus::Ok);
    EXPECT_FALSE(cfg.hasVorn);
    std::filesystem::remove_all(dir);
}
