// The game-event logs: the configuration reader, writing, the PROC log, rotation and the formatters.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "support/test_env.h"

namespace {

using testenv::fileExists;
using testenv::readFile;
using testenv::writeFile;

// Drives the logging functions inside a temporary directory and compares the files and console
// text they leave with exact expectations. A typical test writes a configuration, lets
// LOG_readConfig fill the paths in LogTypeTable, opens the files, logs through LOG_write or a
// formatter, and reads the result back. The path table, SetupConfig, the name lookups and the
// clocks NowTm and PreviousLocalTime are shared by the whole process, so the fixture resets the
// first three and tests that depend on a clock set it themselves. Kept-open files are buffered, so
// a test must close, flush or rotate them before their content can be checked; PROC can be read
// directly.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline still counts: "a\nb" gives "a" and "b", while "a\n" gives
        // only "a", with no empty entry after it.
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

class Log : public ::testing::Test {
  protected:
    // The path does not exist, so the messages checked here come from the built-in catalogue and
    // not from an installed override.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override {
        // Files are closed before their paths are cleared. The table outlives a test, and a
        // leftover path would make a type look configured in the next one.
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        std::snprintf(SetupConfig.logdir, sizeof SetupConfig.logdir, "%s/log", dir_.path().c_str());
        std::snprintf(SetupConfig.logconfname, sizeof SetupConfig.logconfname, "log.conf");
        std::snprintf(SetupConfig.gameservname, sizeof SetupConfig.gameservname, "srv1");
        LOG_setItemNameLookup(nullptr);
        LOG_setSkillNameLookup(nullptr);
    }
    // Runs before dir_ is destroyed, so no log file is still open when the directory object goes
    // away.
    void TearDown() override { LOG_closeAll(); }
    std::string logDir() const { return dir_.path() + "/log"; }
    // Writes the configuration and reads it; returns what the reader printed.
    std::string configure(const std::string& conf, int* rc = nullptr) {
        writeFile(logDir() + "/log.conf", conf);
        testing::internal::CaptureStdout();
        int r = LOG_readConfig();
        if (rc) *rc = r;
        return testing::internal::GetCapturedStdout();
    }
    std::string openAll() {
        testing::internal::CaptureStdout();
        LOG_openAll();
        return testing::internal::GetCapturedStdout();
    }
    // Gives every row a file named after its key, for example "talklog=talklog.txt", so that
    // opening prints no warnings.
    std::string allTypes() const {
        std::string conf;
        for (const LogTypeRow& r : LogTypeTable) conf += std::string(r.key) + "=" + r.key + ".txt\n";
        return conf;
    }
    // Closing pushes buffered lines to disk, and reopening lets the test go on writing. Reopening
    // must append: tests call this for several types in a row, and each call closes and reopens
    // all the files.
    std::string read(int type) {
        LOG_closeAll();
        std::string s = readFile(LogTypeTable[type].path);
        LOG_openAll();
        return s;
    }
    testenv::TempDir dir_;
};

TEST_F(Log, ConfigurationNamesFilesInItsOwnDirectory) {
    int rc = 0;
    std::string out = configure(
        "# comment\n"
        "  talklog  =\ttalk file.log \r\n"  // blanks around "=" and inside the name are removed
        "\n"
        "justtext\n"              // no "=", no key: ignored silently
        "unknownkey=x.log\n"      // no such log type: ignored
        "ITEMLOG=upper.log\n"     // keys are compared exactly
        "petlog=pet.log=extra\n"  // the second "="-separated field is the name
        "goldlog=\n"              // a known key without a value
        "proc=proc.log\n",
        &rc);
    // A bad line does not fail the read: the result is still 1, and "proc", which follows the
    // empty "goldlog", still gets its path.
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(std::string(LogTypeTable[LOG_TALK].path), logDir() + "/talkfile.log");
    EXPECT_EQ(std::string(LogTypeTable[LOG_PET].path), logDir() + "/pet.log");
    EXPECT_EQ(std::string(LogTypeTable[LOG_PROC].path), logDir() + "/proc.log");
    EXPECT_STREQ(LogTypeTable[LOG_ITEM].path, "");
    EXPECT_STREQ(LogTypeTable[LOG_GOLD].path, "");
    EXPECT_TRUE(std::regex_match(out, std::regex("\033\\[33mlog\\.cpp:[0-9]+ Find error at " + logDir() +
                                                 "/log\\.conf in line 8\\. Ignore\n\033\\[0m")))
        << out;
}

TEST_F(Log, MissingConfigurationFails) {
    std::snprintf(SetupConfig.logconfname, sizeof SetupConfig.logconfname, "absent.conf");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LOG_readConfig(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't open " + logDir() + "/absent.conf\n"), std::string::npos) << out;
}

TEST_F(Log, WritesPrefixedLinesAndProcKeepsOnlyTheLastLine) {
    configure(allTypes());
    EXPECT_EQ(openAll(), "");
    LOG_write(LOG_TALK, "hello %s %d", "world", 5);
    LOG_write(LOG_TALK, "second");
    LOG_write(LOG_GUILDMONSTER, "gm");
    LOG_write(LOG_PROC, "first proc line");
    LOG_write(LOG_PROC, "pid=%d", 77);
    LOG_write(99, "ignored");  // no such type
    EXPECT_EQ(read(LOG_TALK), "TALK: hello world 5\nTALK: second\n");
    EXPECT_EQ(read(LOG_GUILDMONSTER), "GUILDMONSTER: gm\n");
    // Read without closing anything, because PROC is not kept open. Each write replaces the
    // content, so "first proc line" is gone.
    EXPECT_EQ(readFile(LogTypeTable[LOG_PROC].path), "PROC: pid=77\n");
    EXPECT_FALSE(fileExists(logDir() + "/proc.txt.tmp"));
    // Long lines are written whole.
    std::string big(5000, 'z');
    LOG_write(LOG_BATTLE, "%s", big.c_str());
    EXPECT_EQ(read(LOG_BATTLE), "BATTLE: " + big + "\n");
}

TEST_F(Log, UnconfiguredTypesWarnAndWriteNothing) {
    configure("talklog=talk.txt\n");
    std::string out = openAll();
    // Every kept-open type without a file warns once at opening, with message 231 and its prefix.
    EXPECT_NE(out.find("(ITEM:  log).\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("(TALK:  log)"), std::string::npos);
    EXPECT_EQ(out.find("(PROC:  log)"), std::string::npos);  // PROC is not kept open
    testing::internal::CaptureStdout();
    LOG_write(LOG_ITEM, "lost");
    LOG_write(LOG_PROC, "lost too");  // PROC without a path: nothing, silently
    // The exact match also proves that the PROC write printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nlog file error! log type = 2.\n");
}

TEST_F(Log, RotationRenamesToThePreviousDateAndWritesOn) {
    configure(allTypes());
    openAll();
    LOG_write(LOG_TALK, "before");
    LOG_write(LOG_PROC, "proc");
    PreviousLocalTime = {};
    // tm_year counts from 1900 and tm_mon from 0, so 126, 2 and 4 become the suffix ".20260304".
    PreviousLocalTime.tm_year = 2026 - 1900;
    PreviousLocalTime.tm_mon = 2;
    PreviousLocalTime.tm_mday = 4;
    LOG_rotate();
    LOG_write(LOG_TALK, "after");
    std::string talk = LogTypeTable[LOG_TALK].path;
    EXPECT_EQ(readFile(talk + ".20260304"), "TALK: before\n");
    EXPECT_EQ(read(LOG_TALK), "TALK: after\n");
    // Nothing was logged to SKILL, yet its file is renamed too; PROC is the type that rotation
    // leaves alone.
    EXPECT_TRUE(fileExists(std::string(LogTypeTable[LOG_SKILL].path) + ".20260304"));
    EXPECT_FALSE(fileExists(std::string(LogTypeTable[LOG_PROC].path) + ".20260304"));
    // A second rotation on the same date keeps the first file.
    LOG_rotate();
    LOG_write(LOG_TALK, "third");
    EXPECT_EQ(readFile(talk + ".20260304"), "TALK: before\n");
    EXPECT_EQ(readFile(talk + ".20260304.1"), "TALK: after\n");
    EXPECT_EQ(read(LOG_TALK), "TALK: third\n");
}

// Kept-open files are buffered; the flush puts their lines on disk while the files stay open.
TEST_F(Log, FlushPutsBufferedLinesOnDiskWithoutClosing) {
    configure(allTypes());
    openAll();
    LOG_write(LOG_LOGIN, "in the buffer");
    LOG_write(LOG_GUILD, "guild line");
    const std::string login = LogTypeTable[LOG_LOGIN].path;
    // Still empty because the short line sits in the buffer. Without this check the test would
    // also pass if every write went straight to disk.
    EXPECT_EQ(readFile(login), "");
    LOG_flushAll();
    EXPECT_EQ(readFile(login), "LOGIN: in the buffer\n");
    EXPECT_EQ(readFile(LogTypeTable[LOG_GUILD].path), "GUILD: guild line\n");
    LOG_write(LOG_LOGIN, "next");  // the file is still open for appending
    LOG_flushAll();
    EXPECT_EQ(readFile(login), "LOGIN: in the buffer\nLOGIN: next\n");
}

TEST_F(Log, WritesFromThreadsSurviveRotationsWhole) {
    configure(allTypes());
    openAll();
    PreviousLocalTime = {};
    PreviousLocalTime.tm_year = 2026 - 1900;
    constexpr int kThreads = 4, kLines = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LOG_write(LOG_GUILD, "thread=%d line=%d end", t, i);
        });
    for (int r = 0; r < 5; ++r) {
        // A new day for each round gives five separate names, ".20260101" to ".20260105", so no
        // numbered duplicates have to be collected below.
        PreviousLocalTime.tm_mday = r + 1;
        LOG_flushAll();  // the main loop's once-a-second flush meets the workers' writes too
        LOG_rotate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The workers must finish before the files are closed, or their late lines would be missing
    // from the count.
    for (auto& th : ts) th.join();
    LOG_closeAll();
    std::string all = readFile(LogTypeTable[LOG_GUILD].path);
    for (int r = 0; r < 5; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, ".202601%02d", r + 1);
        all += readFile(std::string(LogTypeTable[LOG_GUILD].path) + name);
    }
    std::vector<std::string> ls = lines(all);
    // 4 threads with 2000 lines each must give 8000 lines across the live file and the five
    // rotated ones. Their order is not checked, since the threads interleave freely.
    ASSERT_EQ(ls.size(), size_t(kThreads * kLines));
    for (const std::string& l : ls) {
        ASSERT_EQ(l.rfind("GUILD: thread=", 0), 0u) << l;
        // The prefix check above guarantees more than four characters, so the subtraction cannot
        // wrap. Together the two checks catch lines that were cut or mixed.
        ASSERT_EQ(l.substr(l.size() - 4), " end") << l;
    }
}

const char* itemName(int id) {
    return id == 100 ? "Sword" : nullptr;
}
// Keeps two cases apart: returning 1 with an empty name means the skill exists but has no name,
// returning 0 means there is no such skill.
int skillName(int id, const char** name) {
    if (id == 1)
        *name = "Fishing";
    else if (id == 2)
        *name = "";
    else
        return 0;
    return 1;
}

TEST_F(Log, FormattersStampTheServerClock) {
    configure(allTypes());
    openAll();
    // The expected stamps are not zero-padded: 7:8 for gold, item and pet, 7:8:9 for the others.
    // The guild lines add the date as 26/3/5, with a two-digit year and the month counted from 1.
    NowTm = {};
    NowTm.tm_year = 2026 - 1900;
    NowTm.tm_mon = 2;
    NowTm.tm_mday = 5;
    NowTm.tm_hour = 7;
    NowTm.tm_min = 8;
    NowTm.tm_sec = 9;
    LOG_gold("acc", "Hero", 500, "Drop", 0, 100, 10, 20);
    LOG_item("acc", "Hero", 100, "Pick", 0, 100, 10, 20);  // no lookup registered: "null"
    LOG_setItemNameLookup(itemName);
    LOG_item("acc", "Hero", 100, "Pick", 0, 100, 10, 20);
    LOG_item("acc", "Hero", 101, "Pick", 0, 100, 10, 20);
    LOG_pet("acc", "Hero", "Wolf", "Grey", 12, "Catch", 0, 1, 2, 3);
    LOG_login("acc", "Hero", "Login", 3, "127.0.0.1");
    LOG_guild(10001, "acc", 2, "Hero", "Join");
    LOG_guildMonster(10001, 1, "acc", 2, "Hero", "Feed");
    LOG_skill("Hero", "acc", 1, 1, 10, 12, 2);  // no skill table yet: nothing
    LOG_setSkillNameLookup(skillName);
    LOG_skill("Hero", "acc", 1, 1, 10, 12, 2);
    LOG_skill("Hero", "acc", 1, 2, 0, 1, 1);   // entry with its row out of range: empty name
    LOG_skill("Hero", "acc", 1, 99, 0, 1, 1);  // no entry: nothing
    EXPECT_EQ(read(LOG_GOLD), "GOLD: acc:Hero:(500) :Drop,(0,100,10,20)(7:8)\n");
    EXPECT_EQ(read(LOG_ITEM),
              "ITEM: acc:Hero\t100:null=Pick,(0,100,10,20)(7:8)\n"
              "ITEM: acc:Hero\t100:Sword=Pick,(0,100,10,20)(7:8)\n"
              "ITEM: acc:Hero\t101:null=Pick,(0,100,10,20)(7:8)\n");
    EXPECT_EQ(read(LOG_PET), "PET: acc:Hero\tWolf:Grey:Lv 12=Catch,(0,1,2,3)(7:8)\n");
    EXPECT_EQ(read(LOG_LOGIN), "LOGIN: acc:Hero:srv1:\t(Login:3:127.0.0.1)(7:8:9)\n");
    EXPECT_EQ(read(LOG_GUILD),
              "GUILD: guildID=10001 CdKey=acc registnumber=2 name=Hero action=Join (26/3/5 7:8:9)\n");
    EXPECT_EQ(read(LOG_GUILDMONSTER),
              "GUILDMONSTER: guildID=10001 MonsterNo=1 CdKey=acc registnumber=2 name=Hero action=Feed "
              "(26/3/5 7:8:9)\n");
    // Four calls leave two lines. The two spaces before "0->1" surround the empty name of skill 2.
    EXPECT_EQ(read(LOG_SKILL),
              "SKILL: 7:8:9 Hero(acc,1) Fishing 10->12(+2)\nSKILL: 7:8:9 Hero(acc,1)  0->1(+1)\n");
}

TEST_F(Log, SampleConfigurationNamesAllTwelveFiles) {
    std::string sampleDir = std::string(DRAVO_SAMPLE_DIR) + "/log";
    // Only the configuration is read and no file is opened, so the test writes no logs into the
    // sample directory.
    std::snprintf(SetupConfig.logdir, sizeof SetupConfig.logdir, "%s", sampleDir.c_str());
    testing::internal::CaptureStdout();
    ASSERT_EQ(LOG_readConfig(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // SetUp emptied the paths, so a type that the sample leaves out fails the prefix check.
    for (const LogTypeRow& r : LogTypeTable)
        EXPECT_EQ(std::string(r.path).rfind(sampleDir + "/", 0), 0u) << r.key;
}

}  // namespace
