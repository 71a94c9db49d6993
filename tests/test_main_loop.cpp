// Time rules of the main loop's timed duties, against a fake clock, and the command-line parser.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "core/init.h"
#include "core/main_loop.h"
#include "core/setup_config.h"
#include "core/translate.h"

namespace {

struct tm at(int hour, int min, int sec) {
    struct tm t {};
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

}  // namespace

TEST(MainLoopClock, HourlyDutyFiresOnceWhenTheHourIsReached) {
    // loghour 0: the pass after midnight rotates; a server started at 00:30 waits for the next midnight.
    EXPECT_TRUE(MAIN_hourReached(at(0, 0, 0), at(23, 59, 59), 0));
    EXPECT_FALSE(MAIN_hourReached(at(0, 0, 1), at(0, 0, 0), 0));
    EXPECT_FALSE(MAIN_hourReached(at(0, 30, 0), at(0, 30, 0), 0));
    EXPECT_FALSE(MAIN_hourReached(at(0, 31, 0), at(0, 30, 59), 0));
    EXPECT_TRUE(MAIN_hourReached(at(5, 0, 0), at(4, 59, 59), 5));
}

TEST(MainLoopClock, PerSecondTasksFollowTheWallClockSecond) {
    EXPECT_FALSE(MAIN_secondChanged(at(10, 0, 5), at(10, 0, 5)));
    EXPECT_TRUE(MAIN_secondChanged(at(10, 0, 6), at(10, 0, 5)));
    // Same second number one minute later still counts as a new second.
    EXPECT_TRUE(MAIN_secondChanged(at(10, 1, 5), at(10, 0, 5)));
}

TEST(MainLoopClock, NpcSweepRunsOnlyAfterAFullSecond) {
    struct Case {
        int nowSec, nowUsec, lastSec, lastUsec;
        bool due;
    };
    const Case cases[] = {
        {100, 0, 99, 0, true},         // exactly one second: more than 999,999 us
        {100, 999998, 100, 0, false},  // just under a second
        {100, 999999, 99, 999999, true},
        {101, 1, 100, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MAIN_secondElapsed(c.nowSec, c.nowUsec, c.lastSec, c.lastUsec), c.due)
            << c.nowSec << "." << c.nowUsec << " vs " << c.lastSec << "." << c.lastUsec;
}

TEST(CommandLine, OptionsSetDebugLevelAndConfigurationName) {
    TRANSLATE_load("/nonexistent/msg.yml");
    char a0[] = "dravo", a1[] = "-d", a2[] = "300", a3[] = "-f", a4[] = "other.cf";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    std::strcpy(SetupConfig.configfilename, "setup.cf");
    EXPECT_EQ(INIT_parseOptions(5, argv), 1);
    EXPECT_EQ(SetupConfig.debuglevel, 44);  // 8 bits
    EXPECT_STREQ(SetupConfig.configfilename, "other.cf");

    char b1[] = "-d", b2[] = "12a";
    char* bad[] = {a0, b1, b2, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(INIT_parseOptions(3, bad), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Specify digit number"), std::string::npos);

    // A configuration name longer than its 32-byte field is cut, never overrun.
    char c1[] = "-f";
    std::string longName(60, 'x');
    char* lng[] = {a0, c1, longName.data(), nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(INIT_parseOptions(3, lng), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::strlen(SetupConfig.configfilename), 31u);
}
