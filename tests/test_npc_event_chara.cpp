// The event commands that change the talking player's own values: the sign convention and the limits of
// level, HP, FP, charm and luck, the commands only players may use, skill slots, the party, fever time,
// the house and its time limit, the bank shortcut and the command that ends the block.

#include <gtest/gtest.h>

#include <string>

#include "char/char_base.h"
#include "char/char_fever.h"
#include "map/house.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"

namespace {

// Ordinary house 1 and private house 2 (both rooms of floor 1100, the exit on the town).
const char* kTwoHouses =
    "1\t0\t1100\t0\t100\t5\t5\t6\t8\t3\t2\t0\t0\t0\t0\n"
    "2\t1\t1100\t0\t100\t7\t7\t6\t8\t20\t5\t0\t100\t9\t9\n";

// Seconds, the unit of NowTime.sec, so day counts of the house commands and hour limits of the
// fever compare directly with the clock.
constexpr int kDay = 86400;
constexpr int kHour = 3600;

// Gives each test the same limits and the same starting values for the talker. The tests then run
// one script line with run(), or a whole block with open() and runBlock(), and check the talker's
// data slots, the console text in printed and the lines sent to the player.
class EventChara : public eventtest::EventCmdFixture {
  protected:
    // The base set-up goes first, because reset() writes through talker, which this class does not
    // create itself.
    void SetUp() override {
        EventCmdFixture::SetUp();
        // One above the 14 slots the skill slot test starts from, so a single command reaches the
        // limit.
        GameRules.maxskillnum = 15;
        // Counted in hours: with a value of 2 the fever test expects seconds to be held at 2 *
        // 3600 = 7200. That test sets its own value for each row.
        GameRules.fevermax = 6;
        reset();
    }
    // HP and FP of 100 of 500 and 300 (the level and charm commands compute the maxima again), luck 2.
    void reset() {
        // Several tests use this 10 as a probe: a level still at 10 proves that a later "setlevel"
        // did not run, and 11 proves that one "setlevel+1" did.
        talker->data[CHAR_LV] = 10;
        talker->data[CHAR_MAXHP] = 500;
        talker->data[CHAR_MAXFP] = 300;
        talker->data[CHAR_HP] = 100;
        talker->data[CHAR_FP] = 100;
        talker->data[CHAR_LUCK] = 2;
        // Both fever slots are cleared together, so there is neither a running fever nor stored
        // seconds. A test that needs stored seconds has to set them after reset().
        talker->data[CHAR_FEVERENDTIME] = 0;
        talker->data[CHAR_FEVERHAVETIME] = 0;
    }
    // Runs after every test, including those that never called houses(). The house data goes
    // before the base fixture is taken down, the reverse of the order in which they were set up.
    void TearDown() override {
        HOUSE_endHouse();
        EventCmdFixture::TearDown();
    }
    // Loads the two-house table through the real file reader. A failed ASSERT leaves just this
    // helper, not the calling test, which would then go on without its houses.
    void houses() {
        const std::string path = tmp_.file("houseroom.txt");
        testenv::writeFile(path, kTwoHouses);
        int ok = 0;
        // The reader's console output is held back and shown if loading fails. The capture has to
        // be closed before the ASSERT, since an early return would leave it open.
        testing::internal::CaptureStdout();
        ok = HOUSE_readHouseFile(path.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out;
    }
    // The status masks of the "aPc" (status) or "UU" (second status) lines sent to the talker.
    std::vector<std::string> masks(const char* name) {
        std::vector<std::string> out;
        for (const std::string& l : named(1, name)) {
            const auto f = chartest::fields(l);
            // A line without a second field gives an empty mask instead of being dropped, so the
            // size of the result still equals the number of lines sent.
            const std::string text = f.size() > 1 ? chartest::unescape(f[1]) : "";
            // Keeps the part before the first '|'. Without a '|', find() gives npos and substr()
            // returns the whole text.
            out.push_back(text.substr(0, text.find('|')));
        }
        return out;
    }
    // Reads the clock on every call, so it follows a test that moves NowTime.sec.
    int now() const { return NowTime.sec; }
    testenv::TempDir tmp_;
};

// A sign makes the number a change and a bare number is the new value: "setlp-40" turns 100 into
// 60, while "setfp7" gives 7. Luck differs, as "addluck1" adds to 2 and gives 3. The limit is
// applied to the result: 90 + 30 charm is held at 100.
TEST_F(EventChara, ValuesFollowTheSignConventionAndTheirLimits) {
    struct Case {
        const char* line;
        int slot;
        int before;
        int after;
    } cases[] = {
        {"setlevel-200", CHAR_LV, 30, 1},                  // a change keeps at least 1
        {"setlevel0", CHAR_LV, 30, 0},                     // a bare number is taken as it is
        {"setlevel+2", CHAR_LV, 30, 32},                   //
        {"setlevel5", CHAR_LV, 30, 5},                     //
        {"setlevel+2147483647", CHAR_LV, 30, 2147483647},  // held at the top, never wrapped
        {"setlp+9999", CHAR_HP, 100, 500},                 // filled to the maximum
        {"setlp0", CHAR_HP, 100, 1},                       // never below 1
        {"setlp-40", CHAR_HP, 100, 60},                    //
        {"setlp800", CHAR_HP, 100, 500},                   // a bare number is limited too
        {"setfp+9999", CHAR_FP, 100, 300},                 //
        {"setfp-9999", CHAR_FP, 100, 1},                   //
        {"setfp7", CHAR_FP, 100, 7},                       //
        {"setcharm+30", CHAR_CHARM, 90, 100},              //
        {"setcharm-200", CHAR_CHARM, 90, 0},               //
        {"setcharm150", CHAR_CHARM, 90, 100},              //
        {"setcharm40", CHAR_CHARM, 90, 40},                //
        {"addluck+9", CHAR_LUCK, 2, 5},                    // luck stays within 1 and 5
        {"addluck-9", CHAR_LUCK, 2, 1},                    //
        {"addluck1", CHAR_LUCK, 2, 3},                     // luck is always a change
        {"setloginpoint7", CHAR_LOGINPOINT, 0, 7},         //
        {"setloginpoint-3", CHAR_LOGINPOINT, 0, -3},       //
    };
    for (const Case& c : cases) {
        // Has to come before the row's own starting value, which it would otherwise overwrite for
        // level, HP, FP and luck. It also restores the maxima that a level or charm row may have
        // changed.
        reset();
        talker->data[c.slot] = c.before;
        EXPECT_EQ(run(c.line), 1) << c.line << "\n" << printed;
        EXPECT_EQ(talker->data[c.slot], c.after) << c.line;
        // Script error lines begin with the path of the script, so its absence means the command
        // reported nothing.
        EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << c.line << "\n" << printed;
    }
}

TEST_F(EventChara, EachChangeIsSentWithItsStatusFields) {
    struct Case {
        const char* line;
        const char* sender;
        int mask;
    } cases[] = {
        {"setlevel3", "aPc", 0x8000},   {"setlp5", "aPc", 0x2},          {"setfp5", "aPc", 0x8},
        {"setcharm5", "aPc", 0x200000}, {"addskillslot", "UU", 0x20000}, {"addfeversec5", "aPc", 0x2},
    };
    for (const Case& c : cases) {
        // Lines of the row before must not count, otherwise an old status line could satisfy the
        // check.
        clearSent();
        run(c.line);
        const std::vector<std::string> sent = masks(c.sender);
        ASSERT_FALSE(sent.empty()) << c.line;
        // The mask travels as base 62 text, so the expected bits are encoded the same way. The
        // last line sent is compared, and earlier ones from the same command do not matter.
        EXPECT_EQ(sent.back(), chartest::b62(c.mask)) << c.line;
    }
    clearSent();
    run("addfeversec5");
    EXPECT_EQ(named(1, "MTg").size(), 1u) << "the fever time is sent after a change";
}

TEST_F(EventChara, MissingNumbersStopTheBlockWithTheCommandsMessage) {
    struct Case {
        const char* line;
        int message;  // 0: no message
    } cases[] = {
        {"setlevel", 1102},  {"setlevelx", 1102},  {"setcharm", 1126},      {"addluck", 1141},
        {"addluck1,", 1141}, {"addluck1,x", 1141}, {"addfeversec", 1168},   {"setfeverflg", 1169},
        {"sethouse", 1139},  {"sethouse1,", 1139}, {"sethouselimit", 1138}, {"setlp", 0},
        {"setfp+", 0},       {"setloginpoint", 0},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, as the talker is not reset between them. The order must match
        // the second array below, because the index in a failure message is what names the slot.
        // "addluck1," shows why this matters: its first number is valid, yet nothing may be
        // applied.
        const int32_t before[] = {talker->data[CHAR_LV],         talker->data[CHAR_CHARM],
                                  talker->data[CHAR_LUCK],       talker->data[CHAR_HP],
                                  talker->data[CHAR_FP],         talker->data[CHAR_LOGINPOINT],
                                  talker->data[CHAR_HOUSELIMIT], talker->data[CHAR_FEVERHAVETIME]};
        EXPECT_EQ(run(c.line), 0) << c.line;
        if (c.message != 0)
            EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        else
            EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << c.line << "\n" << printed;
        const int32_t after[] = {talker->data[CHAR_LV],         talker->data[CHAR_CHARM],
                                 talker->data[CHAR_LUCK],       talker->data[CHAR_HP],
                                 talker->data[CHAR_FP],         talker->data[CHAR_LOGINPOINT],
                                 talker->data[CHAR_HOUSELIMIT], talker->data[CHAR_FEVERHAVETIME]};
        for (size_t i = 0; i < std::size(before); ++i) EXPECT_EQ(after[i], before[i]) << c.line << " " << i;
    }
}

TEST_F(EventChara, PetsAndNpcsAsTalkersEndTheBlockForPlayersOnlyCommands) {
    talker->data[CHAR_FEVERHAVETIME] = 100;
    // The braces turn both constants into int, since a braced list in a range-for needs elements
    // of one type.
    for (const int kind : {int{CHAR_TYPEPET}, int{CHAR_TYPENPC}}) {
        talker->data[CHAR_WHICHTYPE] = kind;
        for (const char* line :
             {"setlp5", "setfp5", "setloginpoint5", "addfeversec+5", "setfeverflg1", "portalbank"}) {
            reset();
            // Must follow reset(), which clears the stored seconds. With 100 stored,
            // "setfeverflg1" would have something to start, so the unchanged slots below really
            // show that the command was refused.
            talker->data[CHAR_FEVERHAVETIME] = 100;
            // The second line is the probe: had the block gone on, the level would be 44.
            open(std::string(line) + "\nsetlevel44\n");
            EXPECT_EQ(runBlock(), 0) << line;
            EXPECT_EQ(printed, "") << line;
            EXPECT_EQ(talker->data[CHAR_LV], 10) << line << ": the block ended";
            EXPECT_EQ(talker->data[CHAR_HP], 100) << line;
            EXPECT_EQ(talker->data[CHAR_FP], 100) << line;
            EXPECT_EQ(talker->data[CHAR_LOGINPOINT], 0) << line;
            EXPECT_EQ(talker->data[CHAR_FEVERHAVETIME], 100) << line;
            EXPECT_EQ(talker->data[CHAR_FEVERENDTIME], 0) << line;
        }
        // The other commands serve any talker.
        EXPECT_EQ(run("setlevel+1setcharm5addluck1"), 1) << kind;
        // The last reset() left level 10 and every block ended before its "setlevel44", so one
        // step up gives 11 for both kinds.
        EXPECT_EQ(talker->data[CHAR_LV], 11);
    }
}

// The drawn number is added to the luck and the sum is then limited: 2 + 1 = 3, 2 + 3 = 5, and 4 +
// 3 = 7 is held at 5.
TEST_F(EventChara, LuckOfARangeIsDrawnAfterTheArgumentsAndLimited) {
    struct Case {
        int luck, draw, after;
    } cases[] = {{2, 1, 3}, {2, 3, 5}, {4, 3, 5}};
    for (const Case& c : cases) {
        // A new queue for each row, so asked() lists the draws of this row alone.
        QueuedRandom random;
        random.push(c.draw);
        talker->data[CHAR_LUCK] = c.luck;
        EXPECT_EQ(run("addluck3,1"), 1);
        EXPECT_EQ(talker->data[CHAR_LUCK], c.after);
        // The line gives 3 before 1, but the draw is asked for as 1 to 3.
        EXPECT_EQ(random.asked(), (std::vector<std::pair<int, int>>{{1, 3}})) << "the bounds in order";
    }
    QueuedRandom none;
    EXPECT_EQ(run("addluck3,"), 0);
    EXPECT_TRUE(none.asked().empty()) << "a broken line draws nothing";
}

TEST_F(EventChara, SkillSlotsGrowToTheLimitAndDecideTheLine) {
    talker->data[CHAR_HAVESKILLLIMIT] = 14;
    EXPECT_EQ(run("addskillslotwhatever"), 1) << "the rest of the line is not read";
    EXPECT_EQ(talker->data[CHAR_HAVESKILLLIMIT], 15);
    // Drops the status line of the first command, so the count of one below belongs to the command
    // given at the limit.
    clearSent();
    EXPECT_EQ(run("addskillslot"), 1);
    EXPECT_EQ(talker->data[CHAR_HAVESKILLLIMIT], 15) << "at the limit nothing changes";
    EXPECT_EQ(masks("UU").size(), 1u) << "but the status is still sent";
}

TEST_F(EventChara, SetParameterChangesNothingAndEndsTheBlock) {
    // The third text has a further command on the same line. Level 10 afterwards, neither 3 nor
    // 44, shows that both the rest of the line and the next line were skipped.
    for (const char* first : {"setparameter", "setparameter5", "setparameter-5setlevel3"}) {
        open(std::string(first) + "\nsetlevel44\n");
        EXPECT_EQ(runBlock(), 0) << first;
        EXPECT_EQ(talker->data[CHAR_LV], 10) << first;
        EXPECT_EQ(printed, "") << first;
    }
}

TEST_F(EventChara, TitlesAndThePartyLetTheLineGoOn) {
    // The level counts the steps here: each "setlevel+1" runs if the command before it lets the
    // line go on, which takes it from 10 to 13 over the three lines.
    EXPECT_EQ(run("checktitlesetlevel+1"), 1);
    EXPECT_EQ(talker->data[CHAR_LV], 11);
    EXPECT_EQ(run("leavegroupsetlevel+1"), 1) << "no party: nothing to leave";
    EXPECT_EQ(talker->data[CHAR_LV], 12);
    Chara* friendly = viewer(2);
    makeParty(friendly, {talker});
    EXPECT_EQ(run("leavegroupsetlevel+1"), 1);
    EXPECT_EQ(talker->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(talker->data[CHAR_LV], 13);
}

// One talker passes through all steps, so their order matters: 7 days, plus 3 is 10, minus 1 is 9,
// while the bare 30 counts from now and ignores the 9. The exact comparisons need the clock to
// stand still between a command and its check.
TEST_F(EventChara, HousesAndTheirTimeLimits) {
    houses();
    EXPECT_EQ(run("sethouse1,7"), 1) << printed;
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], now() + 7 * kDay);
    EXPECT_EQ(run("sethouselimit+3"), 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], now() + 10 * kDay);
    EXPECT_EQ(run("sethouselimit-1"), 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], now() + 9 * kDay);
    EXPECT_EQ(run("sethouselimit30"), 1) << "the longer keyword, not sethouse with limit30";
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], now() + 30 * kDay);
    EXPECT_EQ(run("sethouse2"), 1) << "without days: two weeks";
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 2);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], now() + EVENT_HOUSE_DEFAULT_DAYS * kDay);
    // 99999999 days are about 8.6 million million seconds, far more than a 32-bit int can hold.
    EXPECT_EQ(run("sethouse1,99999999"), 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], INT32_MAX) << "held at the top, never wrapped";
    // An unknown house changes nothing.
    const int limit = talker->data[CHAR_HOUSELIMIT];
    // The loaded table has houses 1 and 2 alone. The valid day count must not be applied either,
    // so house and limit are both compared with their values from before.
    EXPECT_EQ(run("sethouse77,3"), 0);
    EXPECT_TRUE(printedError(1140)) << printed;
    EXPECT_EQ(talker->data[CHAR_HOUSEID], 1);
    EXPECT_EQ(talker->data[CHAR_HOUSELIMIT], limit);
}

// A running fever is kept as an end time and a stored one as seconds, and the same sign convention
// serves both. One hour left plus 7200 seconds gives three hours under a limit of 6, but is held
// at two hours under a limit of 2. Stored seconds stop at 0: 100 - 500 gives 0.
TEST_F(EventChara, FeverSecondsWhileTheFeverRunsAndWhileItIsStored) {
    struct Case {
        const char* line;
        int fevermax;
        int running;  // seconds left of a running fever, or -1: stored seconds
        int stored;
        int left;  // afterwards: seconds left (running) or stored
    } cases[] = {
        {"addfeversec+7200", 6, kHour, 0, 3 * kHour}, {"addfeversec+7200", 2, kHour, 0, 2 * kHour},
        {"addfeversec60", 6, kHour, 0, 60},     // a bare number from now
        {"addfeversec-99999", 6, kHour, 0, 0},  // the fever ends now
        {"addfeversec+50", 6, -1, 100, 150},          {"addfeversec50", 6, -1, 100, 50},
        {"addfeversec-500", 6, -1, 100, 0},           {"addfeversec99999999", 2, -1, 100, 2 * kHour},
    };
    for (const Case& c : cases) {
        GameRules.fevermax = c.fevermax;
        // An end time of 0 means no fever is running, so the command works on the stored seconds.
        talker->data[CHAR_FEVERENDTIME] = c.running >= 0 ? now() + c.running : 0;
        talker->data[CHAR_FEVERHAVETIME] = c.stored;
        EXPECT_EQ(run(c.line), 1) << c.line;
        EXPECT_EQ(CHAR_getFeverTime(talker), c.left) << c.line << " " << c.fevermax;
        // Adding stored seconds must not start the fever, and a running one cut down to 0 seconds
        // counts as ended.
        EXPECT_EQ(CHAR_isFeverTime(talker), c.running >= 0 && c.left > 0 ? 1 : 0) << c.line;
    }
    // HP is brought into its range afterwards.
    talker->data[CHAR_HP] = 0;
    // The last row left the stored seconds at the two-hour limit, so there is no room for another
    // second. HP is still brought from 0 to 1 here, and from 9999 to the maximum of 500 below.
    EXPECT_EQ(run("addfeversec+1"), 1);
    EXPECT_EQ(talker->data[CHAR_HP], 1);
    talker->data[CHAR_HP] = 9999;
    EXPECT_EQ(run("addfeversec+1"), 1);
    EXPECT_EQ(talker->data[CHAR_HP], 500);
}

// Starting turns the stored seconds into an end time, now + 100. Stopping stores what is left:
// after 40 seconds, 100 - 40 = 60.
TEST_F(EventChara, FeverFlagStartsAndStopsTheFever) {
    talker->data[CHAR_FEVERHAVETIME] = 100;
    EXPECT_EQ(run("setfeverflg1"), 1);
    EXPECT_EQ(CHAR_isFeverTime(talker), 1);
    EXPECT_EQ(talker->data[CHAR_FEVERENDTIME], now() + 100);
    // Moves the shared clock by hand, so the test need not wait for the time to pass.
    NowTime.sec += 40;
    EXPECT_EQ(run("setfeverflg0"), 1);
    EXPECT_EQ(CHAR_isFeverTime(talker), 0);
    EXPECT_EQ(talker->data[CHAR_FEVERHAVETIME], 60);
}

TEST_F(EventChara, PortalBankOpensTheBankOfThePlayer) {
    EXPECT_EQ(run("portalbanksetlevel+1"), 1);
    // The bank window comes from the player's own object.
    const auto windows = named(1, "BZ");
    // An ASSERT, because the first window is indexed next. The field count is checked the same way
    // before fields 3 and 4 are read.
    ASSERT_EQ(windows.size(), 1u);
    const auto f = chartest::fields(windows[0]);
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(chartest::decodeInt(f[3]), 339);
    EXPECT_EQ(chartest::decodeInt(f[4]), talker->data[CHAR_OBJINDEX]);
    // The level rose from 10 to 11, so the line went on after the window was opened.
    EXPECT_EQ(talker->data[CHAR_LV], 11);
}

// The texts end right after a sign or a comma, or hold numbers beyond the range of int. The last
// range runs from the highest to the lowest int, so its width alone would not fit in an int.
TEST_F(EventChara, BrokenLinesNeverReadOutsideTheLine) {
    const std::string lines[] = {
        "setlevel-",
        "setlp+",
        "addluck,",
        "addluck1,-",
        "sethouse,",
        "sethouse1,+",
        "sethouselimit-",
        "addfeversec+",
        "setfeverflg-",
        "setparameter+",
        "setlevel99999999999999",
        "addluck2147483647,-2147483648",
    };
    for (const std::string& line : lines) {
        // The result is left unchecked on purpose, since coming back without a crash is what
        // counts. State carries over from line to line, as nothing is reset in between.
        run(line);
        SUCCEED() << line;
    }
}

}  // namespace
