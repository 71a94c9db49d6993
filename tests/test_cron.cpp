// Cron expressions and their next minute at fixed times (UTC and Europe/Berlin), the scheduler on a
// clock the test moves, and the Cron script module on the real script state.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ext/cron.h"
#include "lua/npc_lua.h"
#include "test_script_fixture.h"

namespace {

// ---- expressions ---------------------------------------------------------------------------------

std::set<int32_t> S(std::initializer_list<int32_t> v) {
    return std::set<int32_t>(v);
}

TEST(CronParse, FieldsGiveTheirSets) {
    struct Case {
        const char* text;
        std::set<int32_t> values;
    };
    std::set<int32_t> fifties;
    for (int i = 50; i <= 59; ++i) fifties.insert(i);
    const Case cases[] = {
        {"*/15", S({0, 15, 30, 45})},
        {"10-50/15", S({10, 25, 40})},
        {"5/10", S({5})},
        {"50-70", fifties},
        {"1,3,5-7", S({1, 3, 5, 6, 7})},
        {"60", S({})},
        {"5x", S({5})},
        {"1,", S({1})},
        {"50-10", S({})},
        {"50-10/5", S({})},
        {"3,3,3", S({3})},
        {"58-59/5", S({58})},
    };
    for (const Case& c : cases) EXPECT_EQ(CronParseField(c.text, 0, 59), c.values) << c.text;
    // A 7 is outside the weekdays and dropped.
    EXPECT_EQ(CronParseField("5-7", 0, 6), S({5, 6}));
    EXPECT_EQ(CronParseField("*", 1, 12).size(), 12u);
}

// Ranges reaching far past the field give its values at once: walking two billion numbers a range would
// hold the main loop for about a second each.
TEST(CronParse, RangesFarPastTheFieldStopAtItsMaximum) {
    std::string field = "0-2147483647";
    for (int i = 0; i < 200; ++i) field += ",0-2147483647/7";
    const std::set<int32_t> minutes = CronParseField(field, 0, 59);
    EXPECT_EQ(minutes.size(), 60u);
    EXPECT_EQ(CronParseField("3-2147483647/20", 0, 59), S({3, 23, 43}));
}

TEST(CronParse, ElementsWithoutTheirNumberAreSyntaxErrors) {
    for (const char* text : {"1,,2", ",1", ",", "*/0", "*/-1", "*/", "/5", "-5", "5-", "JAN", "MON", "?", "L",
                             "99999999999", "1-99999999999", "*/x"})
        EXPECT_THROW(CronParseField(text, 0, 59), CronSyntaxError) << text;
}

TEST(CronParse, OnlyFiveBlankSeparatedFieldsMakeAnExpression) {
    for (const char* text : {"", "* * * *", "* * * * * *", "@hourly", "*\t* * * *", "     "})
        EXPECT_EQ(CronParseExpression(text), nullptr) << '"' << text << '"';
    const auto e = CronParseExpression("  */30   1  * *  6 ");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->minutes, S({0, 30}));
    EXPECT_EQ(e->hours, S({1}));
    EXPECT_EQ(e->days.size(), 31u);
    EXPECT_EQ(e->weekdays, S({6}));
    EXPECT_THROW(CronParseExpression("1,,2 * * * *"), CronSyntaxError);
}

class CronZone : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    static int64_t next(const char* expression, int64_t now) {
        const auto e = CronParseExpression(expression);
        EXPECT_NE(e, nullptr) << expression;
        return e ? CronNextTime(*e, now) : -1;
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(CronZone, NextMinuteInUtc) {
    zone("UTC");
    constexpr int64_t k0715_1000 = 1784109600;  // Wednesday 2026-07-15 10:00:00
    struct Case {
        const char* expression;
        int64_t now;
        int64_t next;
    };
    const Case cases[] = {
        {"* * * * *", k0715_1000, k0715_1000 + 60},  // never the current minute
        {"* * * * *", k0715_1000 + 30, k0715_1000 + 60},
        {"* * * * *", k0715_1000 + 59, k0715_1000 + 60},
        {"0 0 1 1 *", 1798761550, 1798761600},                      // 2026-12-31 23:59:10 -> new year
        {"0 0 15 * 4", 1767225600, 1778803200},                     // the first Friday the 15th: 2026-05-15
        {"0 12 * * 6", k0715_1000, k0715_1000 + 4 * 86400 + 7200},  // Sunday 2026-07-19 12:00
        {"0 12 * * 0", k0715_1000, k0715_1000 + 5 * 86400 + 7200},  // Monday 2026-07-20 12:00
        {"0 12 * * 7", k0715_1000, 0},                              // no weekday left
        {"* * * 13 *", k0715_1000, 0},
        {"60 * * * *", k0715_1000, 0},
        {"0 0 31 4,6,9,11 *", k0715_1000, 0},    // months of 30 days
        {"0 0 29 2 *", 1767225600, 0},           // from 2026: neither 2026 nor 2027 is a leap year
        {"0 0 29 2 *", 1798761600, 1835395200},  // from 2027: 2028-02-29
        {"0 0 29 2 *", 4076006400, 0},           // from 2099-03-01: 2100 is no leap year
        {"0 0 29 2 *", 3944678400, 3981312000},  // from 2095-01-01: 2096-02-29
        {"0 0 29 2 *", 915148800, 951782400},    // 2000 is a leap year
        {"30 9 * * *", k0715_1000, k0715_1000 + 86400 - 1800},
        {"*/20 10 15 7 *", k0715_1000, k0715_1000 + 1200},
    };
    for (const Case& c : cases) EXPECT_EQ(next(c.expression, c.now), c.next) << c.expression << " @" << c.now;
}

TEST_F(CronZone, NextMinuteInBerlinFollowsDaylightSaving) {
    zone("Europe/Berlin");
    // 10:00 of a July day is 10:00 summer time (08:00 UTC), not 11:00.
    EXPECT_EQ(next("0 10 * * *", 1784095200), 1784102400);  // from 08:00 CEST
    // 10:00 of a January day is 09:00 UTC.
    EXPECT_EQ(next("0 10 * * *", 1767225600), 1767225600 + 9 * 3600);
    // The spring change skips 02:00-02:59 of 2026-03-29; the next minute after 01:59:30 is 03:00 CEST.
    EXPECT_EQ(next("* * * * *", 1774745970), 1774746000);
    // Inside the hour the autumn change repeats (02:30:30 CET of 2026-10-25), the next minute is
    // 02:31 CET, not an hour later.
    EXPECT_EQ(next("* * * * *", 1792891830), 1792891860);
    EXPECT_EQ(next("* * * * *", 1792888230), 1792888260);  // 02:30:30 CEST, the first pass
    // The first Monday the 1st after 2026-07-15 08:00 CEST is 2027-02-01 00:00 CET.
    EXPECT_EQ(next("0 0 1 * 0", 1784095200), 1801436400);
}

// ---- the scheduler on a clock of the test ---------------------------------------------------------

class TestClock final : public CronClock {
  public:
    int64_t wall = 1784109600;  // 2026-07-15 10:00:00 UTC
    int64_t mono = 5'000'000'000;
    int64_t wallSeconds() override { return wall; }
    int64_t monotonicNs() override { return mono; }
    void advanceMs(int64_t ms) {
        mono += ms * 1000000;
        wall = 1784109600 + (mono - 5'000'000'000) / 1000000000;
    }
};

class CronSchedule : public CronZone {
  protected:
    void SetUp() override {
        CronZone::SetUp();
        zone("UTC");
    }
    std::function<void()> note(const std::string& what) {
        return [this, what] { log.push_back(what); };
    }
    std::function<void()> released(const std::string& what) {
        return [this, what] { log.push_back("release " + what); };
    }
    // Before the scheduler: its end performs the release actions, which write here.
    std::vector<std::string> log;
    TestClock clock;
    CronScheduler sched{clock};
};

TEST_F(CronSchedule, IdsCountUpAndAFailedExpressionUsesOne) {
    EXPECT_EQ(sched.addInterval(1000, note("a"), released("a"), true), 1);
    EXPECT_EQ(sched.addCron("* * * *", note("b"), released("b"), true), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"release b"}));
    EXPECT_EQ(sched.addCron("* * * * *", note("c"), released("c"), true), 3);
    EXPECT_THROW(sched.addCron("1,,2 * * * *", note("d"), released("d"), true), CronSyntaxError);
    EXPECT_EQ(log.back(), "release d");
    EXPECT_EQ(sched.runAt(clock.wall, note("e"), released("e")), 5);
    EXPECT_EQ(sched.taskCount(), 3u);
}

// Native callers may give any interval or time: past the 64-bit nanosecond range it is held at its end.
TEST_F(CronSchedule, IntervalsAndTimesBeyondTheClockNeverComeDue) {
    int runs = 0;
    sched.addInterval(
        std::numeric_limits<int64_t>::max(), [&] { ++runs; }, nullptr, true);
    sched.runAt(
        std::numeric_limits<int64_t>::max(), [&] { ++runs; }, nullptr);
    sched.runAt(
        std::numeric_limits<int64_t>::min(), [&] { ++runs; }, nullptr);
    clock.advanceMs(1000);
    sched.runDue();
    EXPECT_EQ(runs, 1);  // only the time long past
    EXPECT_EQ(sched.taskCount(), 2u);
}

TEST_F(CronSchedule, IntervalsCountFromTheEndOfTheLastRun) {
    int runs = 0;
    sched.addInterval(
        1000,
        [&] {
            ++runs;
            clock.advanceMs(300);  // the run itself takes 300 ms
        },
        nullptr, true);
    sched.runDue();
    EXPECT_EQ(runs, 0);
    clock.advanceMs(999);
    sched.runDue();
    EXPECT_EQ(runs, 0);
    clock.advanceMs(1);
    sched.runDue();
    EXPECT_EQ(runs, 1);  // ends at +1300: next due at +2300
    clock.advanceMs(999);
    sched.runDue();
    EXPECT_EQ(runs, 1);
    clock.advanceMs(1);
    sched.runDue();
    EXPECT_EQ(runs, 2);
}

TEST_F(CronSchedule, OneShotsLeaveTheListBeforeTheyRun) {
    int64_t id = 0;
    int removed = -1;
    id = sched.addInterval(
        0, [&] { removed = sched.removeTask(id); }, released("once"), false);
    sched.runDue();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"release once"}));
    EXPECT_EQ(sched.taskCount(), 0u);
    // A time ten seconds past runs at the next step, once.
    sched.runAt(clock.wall - 10, note("past"), nullptr);
    sched.runDue();
    sched.runDue();
    EXPECT_EQ(log, (std::vector<std::string>{"release once", "past"}));
    // An interval of 0 or less is due at every step.
    sched.addInterval(-5, note("always"), nullptr, true);
    sched.runDue();
    sched.runDue();
    EXPECT_EQ(std::count(log.begin(), log.end(), "always"), 2);
}

TEST_F(CronSchedule, CallbacksAddAndRemoveDuringAStep) {
    int64_t victim = 0;
    sched.addInterval(
        0,
        [&] {
            log.push_back("first");
            sched.removeTask(victim);
            sched.addInterval(0, note("added"), nullptr, true);
        },
        nullptr, false);
    victim = sched.addInterval(0, note("victim"), released("victim"), true);
    sched.runDue();
    // The removed task still ran once in this step, and went when the step let go of it; the added one
    // waits for the next step.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "victim", "release victim"}));
    sched.runDue();
    EXPECT_EQ(log.back(), "added");
    EXPECT_EQ(std::count(log.begin(), log.end(), "victim"), 1);
    EXPECT_EQ(sched.removeTask(victim), 0);
}

TEST_F(CronSchedule, CronTasksRunOncePerMatchingMinute) {
    clock.advanceMs(30 * 1000);  // 10:00:30
    sched.addCron("* * * * *", note("minute"), nullptr, true);
    clock.advanceMs(29 * 1000);
    sched.runDue();
    EXPECT_TRUE(log.empty());
    clock.advanceMs(1000);  // 10:01:00
    sched.runDue();
    sched.runDue();
    EXPECT_EQ(log.size(), 1u);
    clock.advanceMs(60 * 1000);
    sched.runDue();
    EXPECT_EQ(log.size(), 2u);
    // Missed minutes are not caught up.
    clock.advanceMs(10 * 60 * 1000);
    sched.runDue();
    sched.runDue();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(CronSchedule, AnExpressionWithoutAMinuteNeverRunsAndStays) {
    const int64_t id = sched.addCron("0 0 31 2 *", note("never"), released("never"), true);
    EXPECT_GT(id, 0);
    clock.advanceMs(int64_t{400} * 24 * 3600 * 1000);
    sched.runDue();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(sched.taskCount(), 1u);
    EXPECT_EQ(sched.removeTask(id), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"release never"}));
    EXPECT_EQ(sched.removeTask(id), 0);
    EXPECT_EQ(sched.removeTask(999), 0);
}

TEST_F(CronSchedule, ClearReleasesEveryTask) {
    sched.addInterval(1000, nullptr, released("a"), true);
    sched.runAt(clock.wall + 100, nullptr, released("b"));
    sched.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"release a", "release b"}));
    EXPECT_EQ(sched.taskCount(), 0u);
}

// ---- the Cron module -------------------------------------------------------------------------------

class CronModule : public ::testing::Test, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CRON_getScheduler()->clear();
        openScript(nullptr);
    }
    void TearDown() override {
        CRON_getScheduler()->clear();
        closeScript();
    }
    // What one run step prints.
    std::string step() {
        testing::internal::CaptureStdout();
        CRON_getScheduler()->runDue();
        return stdoutText();
    }
    int registryRefs() {
        // Every reference the state holds in its registry, counted by walking it.
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
            if (lua_type(L, -2) == LUA_TNUMBER && lua_isfunction(L, -1)) ++n;
            lua_pop(L, 1);
        }
        return n;
    }
};

TEST_F(CronModule, AddsRunsAndRemovesScriptFunctions) {
    const int refs = registryRefs();
    ASSERT_EQ(exec("runs = 0; f = function() runs = runs + 1 end"), "");
    ASSERT_EQ(exec("first = Cron.AddInterval(0, f)"), "");
    EXPECT_GE(std::stoll(global("first")), 1);
    EXPECT_EQ(eval("Cron.AddCron('* * * *', f)"), "0");  // uses first + 1
    EXPECT_EQ(eval("Cron.AddCron(5, f)"), "0");          // a number is its text: one field
    EXPECT_EQ(eval("Cron.AddCron('* * * * *', 5)"), "-1");
    EXPECT_EQ(eval("Cron.AddInterval(1000, 'f')"), "-1");
    EXPECT_EQ(eval("Cron.RunAt(os.time() - 10, nil)"), "-1");
    EXPECT_EQ(eval("Cron.AddCron('0 0 * * *', f) - first"), "3");
    EXPECT_EQ(eval("Cron.RunAt(os.time() - 10, f) - first"), "4");
    EXPECT_EQ(eval("Cron.AddInterval('0', f, 0) - first"), "5");
    EXPECT_EQ(registryRefs(), refs + 4);
    step();
    EXPECT_EQ(global("runs"), "3");  // the repeating interval, the passed time, the one-shot interval
    step();
    EXPECT_EQ(global("runs"), "4");  // only the repeating interval is left due
    EXPECT_EQ(registryRefs(), refs + 2);
    EXPECT_EQ(eval("Cron.RemoveTask(first)"), "1");
    EXPECT_EQ(eval("Cron.RemoveTask(tostring(first))"), "0");
    EXPECT_EQ(eval("Cron.RemoveTask(first + 4)"), "0");  // a one-shot that ran is gone
    EXPECT_EQ(eval("Cron.RemoveTask(123456789)"), "0");
    EXPECT_EQ(eval("Cron.RemoveTask(first + 3)"), "1");
    EXPECT_EQ(registryRefs(), refs);
    step();
    EXPECT_EQ(global("runs"), "4");
}

TEST_F(CronModule, RepeatSwitchAndRunAtAreOneShots) {
    ASSERT_EQ(exec("runs = 0; f = function() runs = runs + 1 end"), "");
    ASSERT_EQ(exec("first = Cron.AddInterval(0, f, nil)"), "");
    EXPECT_EQ(eval("Cron.AddInterval(0, f, 0) - first"), "1");
    EXPECT_EQ(eval("Cron.AddInterval(0, f, '7') - first"), "2");
    step();
    step();
    EXPECT_EQ(global("runs"), "5");
    EXPECT_EQ(CRON_getScheduler()->taskCount(), 2u);
}

TEST_F(CronModule, BadArgumentsRaiseTheirErrors) {
    struct Case {
        const char* call;
        const char* error;  // "" no error
    };
    const Case cases[] = {
        {"Cron.AddCron({}, f)", "cron is invalid."},
        {"Cron.AddCron(nil, f)", "cron is invalid."},
        {"Cron.AddCron()", "cron is invalid."},
        {"Cron.AddInterval('x', f)", "interval is invalid."},
        {"Cron.AddInterval({}, f)", "interval is invalid."},
        {"Cron.RunAt(nil, f)", "time is invalid."},
        {"Cron.RemoveTask(true)", "id is invalid."},
        {"Cron.AddInterval(10, f, {})", "bad argument #3"},
        {"Cron.AddCron('* * * * *', f, 'x')", "bad argument #3"},
        {"Cron.AddCron('1,,2 * * * *', f)", "empty element"},
        {"Cron.AddCron('*/0 * * * *', f)", "must be 1 or more"},
        {"Cron.AddCron('JAN * * * *', f)", "not a number"},
        {"Cron.AddCron('99999999999 * * * *', f)", "out of range"},
    };
    ASSERT_EQ(exec("f = function() end; first = Cron.AddInterval(1000, f); Cron.RemoveTask(first)"), "");
    const int refs = registryRefs();
    for (const Case& c : cases) {
        const std::string err = exec(c.call);
        EXPECT_NE(err.find(c.error), std::string::npos) << c.call << ": " << err;
        EXPECT_EQ(lua_gettop(L), 0) << c.call;
    }
    // No task was added and every reference a failed expression took was freed; the failed expressions
    // used up their ids.
    EXPECT_EQ(CRON_getScheduler()->taskCount(), 0u);
    EXPECT_EQ(registryRefs(), refs);
    EXPECT_EQ(eval("Cron.AddInterval(1000, f) - first"), "5");
    // Bad numbers are held within 32 bits, never converted undefined.
    EXPECT_EQ(eval("Cron.AddInterval(0/0, f) - first"), "6");
    EXPECT_EQ(eval("Cron.RunAt(1e300, f) - first"), "7");
    EXPECT_EQ(eval("Cron.RemoveTask(-1e300)"), "0");
    EXPECT_EQ(eval("Cron.RemoveTask(2^32 + 5)"), "0");  // held at the 32-bit top, not wrapped onto 5
}

TEST_F(CronModule, ManyRaisingCallsKeepTheStack) {
    ASSERT_EQ(exec("f = function() end"), "");
    ASSERT_EQ(exec(R"LUA(
        for i = 1, 1000 do
            assert(not pcall(Cron.AddCron, {}, f))
            assert(not pcall(Cron.AddInterval, 'x', f))
            assert(not pcall(Cron.AddCron, '*/0 * * * *', f))
        end)LUA"),
              "");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(CRON_getScheduler()->taskCount(), 0u);
}

TEST_F(CronModule, AFailingFunctionIsPrintedAndRunsAgain) {
    ASSERT_EQ(exec("runs = 0; Cron.AddInterval(0, function() runs = runs + 1; error('boom') end)"), "");
    ASSERT_EQ(exec("later = 0; Cron.AddInterval(0, function() later = later + 1 end)"), "");
    const std::string out = step();
    EXPECT_NE(out.find("[LUA] CRON callback execute error: "), std::string::npos) << out;
    EXPECT_NE(out.find("boom"), std::string::npos) << out;
    step();
    EXPECT_EQ(global("runs"), "2");
    EXPECT_EQ(global("later"), "2");  // the following task of the step still ran
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CronModule, ATaskAddedByATaskRunsInTheNextStep) {
    ASSERT_EQ(exec(R"LUA(
        seen = ""
        Cron.RunAt(0, function()
            seen = seen .. "a"
            Cron.RunAt(0, function() seen = seen .. "b" end)
        end))LUA"),
              "");
    step();
    EXPECT_EQ(global("seen"), "a");
    step();
    EXPECT_EQ(global("seen"), "ab");
}

}  // namespace
