// The flow commands of event scripts over real script files: conditional parts and their nesting, the
// condition chains of "if", jumps to labels, subroutine calls with their depth limit and broken stacks,
// and the call into the script engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/npc_lua.h"
#include "support/queued_random.h"
#include "test_npc_event_cmd_fixture.h"

namespace {

using Said = std::vector<std::string>;

class EventFlow : public eventtest::EventCmdFixture {
  protected:
    // Runs a script from its top as one block; the talk lines it sent.
    Said said(const std::string& text, int* result = nullptr) {
        clearSent();
        open(text);
        const int r = runBlock();
        if (result) *result = r;
        return talked();
    }
};

const char* const kNested =
    "iflevel>=10\n"
    "  message1\n"
    "  ifgold>=5000\n"
    "    message2\n"
    "  else\n"
    "    message3\n"
    "  endif\n"
    "  message4\n"
    "else\n"
    "  if gold >= 1\n"  // a nested part inside the skipped one
    "    message8\n"
    "  endif\n"
    "  message5\n"
    "endif\n"
    "message6\n";

TEST_F(EventFlow, ConditionalPartsNest) {
    struct Case {
        int level, gold;
        Said expected;
    } cases[] = {
        {10, 1000, {"t1", "t3", "t4", "t6"}},
        {10, 9000, {"t1", "t2", "t4", "t6"}},
        {5, 1000, {"t8", "t5", "t6"}},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_GOLD] = c.gold;
        int result = 0;
        EXPECT_EQ(said(kNested, &result), c.expected) << c.level << " " << c.gold << "\n" << printed;
        EXPECT_EQ(result, 1);
    }
    // A false part passes over nested parts with their own "else" to its own "else".
    EXPECT_EQ(
        said("iflevel>=99\nifgold>=1\nmessage1\nelse\nmessage2\nendif\nmessage3\nelse\nmessage4\nendif\n"
             "message5\n"),
        (Said{"t4", "t5"}));
}

TEST_F(EventFlow, AConditionalPartWithoutEndifStopsTheBlockAtTheEnd) {
    int result = 1;
    EXPECT_EQ(said("message1\niflevel>=99\nmessage2\n", &result), Said{"t1"});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(printedError(EVENT_MSG_IF_BLOCK)) << printed;
    // "else" after a part that ran, with no "endif" after it.
    EXPECT_EQ(said("iflevel>=1\nmessage1\nelse\nmessage2\n", &result), Said{"t1"});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(printedError(EVENT_MSG_IF_BLOCK));
}

TEST_F(EventFlow, ConditionChains) {
    talker->data[CHAR_HP] = 50;
    talker->data[CHAR_MAXHP] = 80;
    talker->data[CHAR_MAINJOB] = 1;
    struct Case {
        const char* condition;
        int holds;  // 1 true, 0 false, -1 a broken condition
    } cases[] = {
        {"", 1},
        {"level>=10", 1},
        {"level>=11", 0},
        {"level==10&&gold==1000", 1},
        {"level==10&&gold==1", 0},
        {"level>=99||gold>=1000", 1},
        {"level>=99&&gold>=1000||job==1", 1},
        {"level+gold==1010", 1},  // names add up
        {"gold-level==990", 1},
        {"level<=9", 0},
        {"level<11", 1},
        {"level>9", 1},
        {"level!=10", 0},
        {"level]=10", 1},       // another byte before "=" reads as "<="
        {"lp<maxlp", 1},        // a name on the right
        {"petlevel101>=0", 0},  // no such pet: no value holds
        {"level=10", -1},       // a single "=" is no operator
        {"level", -1},
        {"level==x", -1},
        {"level>=10x", -1},  // after a true term only "&&", "||" or the end
        {"nonsense", -1},
        {"level+5==15", -1},     // only names add up
        {"getplayerlv==10", 1},  // a field test decides its term itself
        {"getplayerlv>=99||gold==1000", 1},
        {"getplayerlv>=99&&level==10", 0},
        {"getplayerlv==10&&getplayergold>=2000", 0},
        {"level>=99||getplayergold==1000&&lp<=maxlp", 1},
        {"getplayerlv==10x", -1},
        {"level==10||", 1},   // a true term before "||" decides
        {"level==99||", -1},  // no term after the "||" that is tried
    };
    for (const Case& c : cases) {
        int result = 0;
        const Said s = said(std::string("if") + c.condition + "\nmessage1\nendif\nmessage2\n", &result);
        const Said expected = c.holds == 1 ? Said{"t1", "t2"} : c.holds == 0 ? Said{"t2"} : Said{};
        EXPECT_EQ(s, expected) << c.condition << "\n" << printed;
        EXPECT_EQ(printedError(EVENT_MSG_IF_BLOCK), c.holds < 0) << c.condition << "\n" << printed;
    }
    // A false term ends its "&&" chain: the random roll after it is never made.
    QueuedRandom random;
    EXPECT_EQ(said("iflevel>=99&&random5,0==1||luck>=0\nmessage1\nendif\n"), Said{"t1"});
    EXPECT_TRUE(random.asked().empty());
}

TEST_F(EventFlow, JumpsToLabels) {
    EXPECT_EQ(said("message1\ngotofskip\nmessage2\n*skip*\nmessage3\n"), (Said{"t1", "t3"}));
    // A missing label reads to the end of the file, and the block ends there.
    int result = 0;
    EXPECT_EQ(said("message1\ngotofnowhere\nmessage2\n", &result), Said{"t1"});
    EXPECT_EQ(result, 1);
    // Back to the top: a loop, with the line count started over at each jump.
    EXPECT_EQ(said("*top*\nlocalcount0+=1\nmessage1\niflocalcount0<3\ngotobtop\nendif\nmessage2\n"),
              (Said{"t1", "t1", "t1", "t2"}));
    EXPECT_EQ(EventScriptLineNo, 7u);
}

TEST_F(EventFlow, SubroutinesReturnToTheLineAfterTheCall) {
    // Unindented lines: the line after "gosub" is read whole.
    EXPECT_EQ(said("gosuba\nmessage9\nendblock\n$a$\nmessage1\ngosubb\nmessage8\nreturn\n$b$\nmessage2\n"
                   "return\n"),
              (Said{"t1", "t2", "t8", "t9"}));
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 0);
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_OPEN], 0);
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_OPEN + 1], 0);
    // The line position is the call's again after the return, so a window there resumes right.
    EXPECT_EQ(said("message1\ngosubs\nlocalcount1=5\nendblock\n$s$\nreturn\n"), Said{"t1"});
    EXPECT_EQ(NPC_getLocalCounter(talker, 1), 5);
    EXPECT_EQ(EventScriptLinePos, 4);  // "endblock" is the fourth significant line
}

TEST_F(EventFlow, AReturnReadsTheLineAfterTheCallWholeWhateverItsLayout) {
    // CRLF line ends, comment and blank lines after the call, an indented next line and a call standing
    // after another command on its line: the return comes back to the start of the next physical line.
    const std::string script =
        "message1gosub a\r\n"
        "\r\n"
        "# back here\r\n"
        "    message2 gosub b\r\n"
        "\tmessage3\r\n"
        "endblock\r\n"
        "$a$\r\n"
        "message4\r\n"
        "return\r\n"
        "$b$\r\n"
        "message5\r\n"
        "return";  // the last line has no line end
    int result = 0;
    EXPECT_EQ(said(script, &result), (Said{"t1", "t4", "t2", "t5", "t3"})) << printed;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 0);
    // The significant lines counted on after each return are the caller's: "endblock" is the fourth.
    EXPECT_EQ(EventScriptLinePos, 4);
}

TEST_F(EventFlow, TheThirdNestedCallStopsTheBlockAndBrokenStacksStartOver) {
    int result = 1;
    const char* threeDeep =
        "gosuba\nmessage9\nendblock\n$a$\nmessage1\ngosubb\nreturn\n$b$\nmessage2\ngosubc\n"
        "return\n$c$\nmessage3\nreturn\n";
    EXPECT_EQ(said(threeDeep, &result), (Said{"t1", "t2"}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 3);  // the calls stay counted for the next run
    // The next run's call finds the stack full: message 2127, the stack reset, the script from its top.
    EXPECT_EQ(said("gosuba\n$a$\nmessage1\n", &result), Said{});
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed.find("gosub err : Nest = 3"), std::string::npos) << printed;
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 0);
    EXPECT_EQ(EventScriptLineNo, 0u);
    EXPECT_EQ(EventScriptLinePos, 0);
    // A return without a call: message 2128 with the depth, the stack reset, the file rewound.
    talker->data[CHAR_EVENTSUB_LINEPOS] = 4;
    EXPECT_EQ(said("message1\nreturn\nmessage2\n", &result), Said{"t1"});
    EXPECT_EQ(result, 0);
    EXPECT_NE(printed.find("return err : Nest = 0"), std::string::npos) << printed;
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_LINEPOS], 0);
    EXPECT_EQ(EventScriptLinePos, 0);
    // A broken depth in the record is refused the same way, never used as a level.
    talker->data[CHAR_EVENTSUB_DEPTH] = -5;
    EXPECT_EQ(said("gosuba\n$a$\nmessage1\n", &result), Said{});
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 0);
    talker->data[CHAR_EVENTSUB_DEPTH] = 7;
    EXPECT_EQ(said("return\n", &result), Said{});
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 0);
    // A missing subroutine label stops the block quietly; the call stays counted.
    EXPECT_EQ(said("gosubnone\nmessage1\n", &result), Said{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << printed;
    EXPECT_EQ(talker->data[CHAR_EVENTSUB_DEPTH], 1);
}

TEST_F(EventFlow, LuacCallsTheScriptEventWithTheRestOfTheLine) {
    ASSERT_EQ(script("function Rec(npc, talker, text, talk) Seen = npc .. ',' .. talker .. ',' .. text .. ','"
                     " .. talk return 1 end"),
              "");
    NPC_Lua_RegisterEvent("ScriptCallEvent", "Rec");
    EXPECT_EQ(run("luacgive,7==x", "hello"), 1);
    lua_getglobal(L_, "Seen");
    EXPECT_EQ(std::string(lua_tostring(L_, -1)), std::to_string(npc->data[CHAR_INDEX]) + "," +
                                                     std::to_string(talker->data[CHAR_INDEX]) +
                                                     ",give,7==x,hello");
    lua_pop(L_, 1);
    // As a condition of "if" the event's answer is the value compared.
    EXPECT_EQ(said("ifluacq==1\nmessage1\nendif\n"), Said{"t1"});
    EXPECT_EQ(said("ifluacq==2\nmessage1\nendif\n"), Said{});
}

TEST_F(EventFlow, EndblockStopsTheBlock) {
    int result = 1;
    EXPECT_EQ(said("message1\nendblock\nmessage2\n", &result), Said{"t1"});
    EXPECT_EQ(result, 0);
}

}  // namespace
