// The dispatcher of event-script block lines: which keyword a text matches when one keyword begins
// another, commands back to back on one line, words that are no command, labels, and the commands not
// available yet naming themselves; the NPC's global timer command.

#include <gtest/gtest.h>

#include <string>

#include "char/char_base.h"
#include "core/server.h"
#include "test_npc_event_cmd_fixture.h"

namespace {

class EventCmd : public eventtest::EventCmdFixture {
  protected:
    // The keyword a not-yet-available command named on the console, or "".
    std::string named() const {
        const std::string mark = "event command \"";
        const size_t at = printed.find(mark);
        if (at == std::string::npos) return "";
        const size_t from = at + mark.size();
        return printed.substr(from, printed.find('"', from) - from);
    }
};

TEST_F(EventCmd, LongerKeywordsWinOverTheirPrefixes) {
    struct Case {
        const char* line;
        int result;
        const char* named;  // the not-yet-available command named on the console, or ""
        int message;        // 0: no script error line
    } cases[] = {
        {"cshapenext5", 1, "", 0},
        {"shapenext5", 1, "", 0},
        {"warp0,1000,1,1", 0, "", 1104},  // read as "warp": the point is off every floor
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(named(), c.named) << c.line << "\n" << printed;
        EXPECT_FALSE(printedError(EVENT_MSG_BLOCK_FORMAT)) << c.line;
        if (c.message != 0) {
            EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        }
    }
}

TEST_F(EventCmd, CommandsBackToBackOnOneLine) {
    // Each command consumes its arguments and the next one starts right after them.
    EXPECT_EQ(run("localflag1=1localcount0=5globalflag3=1"), 1) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(NPC_getLocalCounter(talker, 0), 5);
    EXPECT_NE(NPC_getGlobalFlag(talker, 3), 0);
    // Garbage after the arguments stops the block; what ran before it stays done.
    EXPECT_EQ(run("localflag2=1x"), 0);
    EXPECT_TRUE(printedError(EVENT_MSG_BLOCK_FORMAT)) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 2), 0);
    // "message" goes on, "endblock" decides the line.
    EXPECT_EQ(run("message1endblock"), 0);
    EXPECT_EQ(talked(), std::vector<std::string>{"t1"});
}

TEST_F(EventCmd, WordsThatAreNoCommand) {
    struct Case {
        const char* line;
        int result;
        int message;  // 0: no script error line
    } cases[] = {
        {"*start*", 1, 0},                        // a label line is passed over
        {"$sub$", 1, 0},                          // and so is a subroutine label
        {"*start", 0, EVENT_MSG_BLOCK_FORMAT},    // without its closing "*" it is nothing
        {"$sub", 0, EVENT_MSG_BLOCK_FORMAT},      //
        {"iffy", 0, EVENT_MSG_IF_BLOCK},          // a conditional line: "fy" is no condition
        {"endif", 1, 0},                          //
        {"endifwhatever comes", 1, 0},            // the rest of an "endif" line is not looked at
        {"hello", 0, EVENT_MSG_BLOCK_FORMAT},     //
        {"\xb0\xa1", 0, EVENT_MSG_BLOCK_FORMAT},  // a double-byte character
        {"", 1, 0},                               // nothing to run
        {"endblock", 0, 0},                       //
        {"localflag1=1*x*", 1, 0},                // a label after a command ends the line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        if (c.message != 0)
            EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        else
            EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << c.line << "\n" << printed;
    }
}

TEST_F(EventCmd, GlobalTimerSetsOneTimerOfTheNpcAndGoesOn) {
    struct Case {
        const char* line;
        int result;
        int a, b;  // the timers after the line, having been 5 and 7 ten seconds ago
    } cases[] = {
        {"globaltimera=120localflag1=1", 1, 120, 17},
        {"globaltimerb-5", 1, 15, -5},
        {"globaltimera", 1, 0, 17},
        {"globaltimerc=1", 0, 15, 17},  // another letter sets nothing, the timers still advanced
    };
    for (const Case& c : cases) {
        npc->data[CHAR_NPC_TIMER1] = 5;
        npc->data[CHAR_NPC_TIMER2] = 7;
        npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 10;
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], c.a) << c.line;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMER2], c.b) << c.line;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMERSTAMP], NowTime.sec) << c.line;
    }
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    // A script an item started runs on the player: its slots there are no timers and stay as they are.
    talker->data[CHAR_NPC_TIMER1] = 3;
    talker->data[CHAR_NPC_TIMERSTAMP] = 60;
    char line[] = "globaltimera=120";
    EXPECT_EQ(NPC_EventRunCommand(talker, talker, line, "", nullptr, nullptr), 0);
    EXPECT_EQ(talker->data[CHAR_NPC_TIMER1], 3);
    EXPECT_EQ(talker->data[CHAR_NPC_TIMERSTAMP], 60);
}

TEST_F(EventCmd, ATalkerThatIsNoCharacterRunsNothing) {
    char line[] = "localflag1=1";
    EXPECT_EQ(NPC_EventRunCommand(nullptr, npc, line, "", nullptr, nullptr), 0);
    EXPECT_EQ(NPC_EventRunCommand(talker, npc, nullptr, "", nullptr, nullptr), 0);
}

TEST_F(EventCmd, BrokenLinesNeverReadOutsideTheLine) {
    const std::string lines[] = {
        "window",
        "window\"",
        "window\"\xb0",
        "message",
        "message-",
        "localcount",
        "localcount0",
        "localcount0+",
        "localcount0+=",
        "globalflag",
        "globalflag1",
        "globalflag1=",
        "gosub",
        "gotof",
        "if",
        "iflevel",
        "iflevel+",
        "iflevel==",
        "playse1,",
        "changepal1,",
        std::string(1023, 'x'),
        "localflag1=1" + std::string(1000, '*'),
        "if" + std::string(1000, '|'),
        "if" + std::string(1000, '&'),
    };
    for (const std::string& line : lines) {
        run(line);  // any result; never a crash
        SUCCEED() << line;
    }
}

}  // namespace
