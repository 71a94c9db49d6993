// The flag, event-flag and counter commands of event scripts: where each number is stored, the ranges
// and forms they refuse without changing anything, the party-wide global flag and counter arithmetic.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext/ext_data.h"
#include "lua/npc_lua.h"
#include "test_npc_event_cmd_fixture.h"

namespace {

class EventFlagCmd : public eventtest::EventCmdFixture {};

TEST_F(EventFlagCmd, FlagsLandInTheirStorage) {
    struct Case {
        const char* line;
        int (*get)(Chara*, int);
        int n;
    } cases[] = {
        {"globalflag511=1", NPC_getGlobalFlag, 511},
        {"localflag255=1", NPC_getLocalFlag, 255},
        {"localflag256=1", NPC_getLocalFlag, 256},  // beyond the record: the unsaved store
        {"tglobalflag255=1", NPC_getGlobalFlagT, 255},
        {"endevent1023=1", NPC_getEndEvent, 1023},
        {"endevent1024=1", NPC_getEndEvent, 1024},
        {"nowevent5=1", NPC_getNowEvent, 5},
        {"nowevent2000=1", NPC_getNowEvent, 2000},
        {"globalflag+7=1", NPC_getGlobalFlag, 7},  // a sign on the number is allowed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 1) << c.line << "\n" << printed;
        EXPECT_NE(c.get(talker, c.n), 0) << c.line;
        std::string clear = c.line;
        clear.back() = '0';
        EXPECT_EQ(run(clear), 1) << clear;
        EXPECT_EQ(c.get(talker, c.n), 0) << clear;
    }
    // The places themselves: bit 31 of the last record word, and the store word beyond it.
    EXPECT_EQ(run("endevent1023=1endevent1024=1localflag256=1"), 1);
    EXPECT_EQ(static_cast<uint32_t>(talker->data[CHAR_ENDEVENT + 31]), 1u << 31);
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(talker), "EndEvent32"), 1);
    EXPECT_EQ(ExtData_getInt(CHAR_getWorkStore(talker), "LocalFlag8"), 1);
    EXPECT_EQ(run("nowevent33=1"), 1);
    EXPECT_EQ(talker->data[CHAR_NOWEVENT + 1], 2);
}

TEST_F(EventFlagCmd, BadFormsPrintTheirMessageAndChangeNothing) {
    struct Case {
        const char* line;
        int message;
    } cases[] = {
        {"globalflag512=1", 1153},     {"globalflag-1=1", 1153},    {"globalflag5=2", 1153},
        {"globalflag5", 1153},         {"globalflag5==1", 1153},    {"globalflag=1", 1153},
        {"localflag257=1", 1154},      {"localflag1=x", 1154},      {"tglobalflag256=1", 1178},
        {"nowevent5=2", 1092},         {"nowevent-1=1", 1092},      {"endevent5", 1092},
        {"endevent=1", 1092},          {"gaglobalflag512=1", 1190}, {"localcount33=1", 1155},
        {"localcount-1=1", 1155},      {"localcount0*=2", 1155},    {"localcount0=", 1155},
        {"localcount0=nothing", 1155},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
    }
    EXPECT_EQ(NPC_getNowEvent(talker, 5), 0);
    EXPECT_EQ(NPC_getGlobalFlag(talker, 5), 0);
    EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(NPC_getLocalCounter(talker, 0), 0);
}

TEST_F(EventFlagCmd, PartyGlobalFlagReachesEveryMember) {
    Chara* second = viewer(2);
    Chara* third = viewer(3);
    makeParty(second, {talker, third});  // the talker is a member, not the leader
    EXPECT_EQ(run("gaglobalflag40=1"), 1) << printed;
    for (Chara* c : {talker, second, third}) EXPECT_NE(NPC_getGlobalFlag(c, 40), 0);
    EXPECT_EQ(run("gaglobalflag40=0"), 1);
    for (Chara* c : {talker, second, third}) EXPECT_EQ(NPC_getGlobalFlag(c, 40), 0);
    Chara* alone = viewer(4);
    talker = alone;
    EXPECT_EQ(run("gaglobalflag7=1"), 1);
    EXPECT_NE(NPC_getGlobalFlag(alone, 7), 0);
    EXPECT_EQ(NPC_getGlobalFlag(second, 7), 0);
}

TEST_F(EventFlagCmd, CountersWrapInTheirByteAndTheStoreKeepsIntegers) {
    struct Case {
        const char* line;
        int n;
        int expected;
    } cases[] = {
        {"localcount5=250", 5, -6},  // a byte read back signed
        {"localcount5+=10", 5, 4},   // 250 + 10 wraps to 4
        {"localcount5-=5", 5, -1},     {"localcount6=level", 6, 10},
        {"localcount6+=level", 6, 20}, {"localcount7=gold", 7, static_cast<int8_t>(1000 & 0xff)},
        {"localcount8=group", 8, 1},  // a computed condition's first value
        {"localcount32+=3", 32, 3},   // a missing key reads 0
        {"localcount32-=3", 32, 0},    {"localcount32=100000", 32, 100000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 1) << c.line << "\n" << printed;
        EXPECT_EQ(NPC_getLocalCounter(talker, c.n), c.expected) << c.line;
    }
    EXPECT_EQ(run("localcount32=0"), 1);
    EXPECT_EQ(ExtData_find(CHAR_getWorkStore(talker), "LocalCounter32"), nullptr);  // 0 removes the key
    EXPECT_EQ(run("localcount32+=3localcount32-=3"), 1);
    EXPECT_EQ(ExtData_find(CHAR_getWorkStore(talker), "LocalCounter32"), nullptr);
    // Sums that pass 32 bits wrap instead of overflowing.
    EXPECT_EQ(run("localcount32=2147483647localcount32+=1"), 1);
    EXPECT_EQ(NPC_getLocalCounter(talker, 32), INT32_MIN);
}

TEST_F(EventFlagCmd, ACountersConditionValueTakesOnlyItsOwnArgument) {
    // The condition reads its flag number, and the rest of the line runs on.
    EXPECT_EQ(run("globalflag5=1localcount1=globalflag5message1localcount2=localflag3message2"), 1)
        << printed;
    EXPECT_EQ(NPC_getLocalCounter(talker, 1), 1);
    EXPECT_EQ(NPC_getLocalCounter(talker, 2), 0);
    EXPECT_EQ(talked(), (std::vector<std::string>{"t1", "t2"}));
    // An error after a command that went on: that change stays, the line stops.
    EXPECT_EQ(run("localflag4=1localflag3=2message3"), 0);
    EXPECT_TRUE(printedError(1154)) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 4), 0);
    EXPECT_EQ(NPC_getLocalFlag(talker, 3), 0);
    EXPECT_EQ(talked().size(), 2u);
}

TEST_F(EventFlagCmd, CountersTakeTheScriptEventsAnswer) {
    ASSERT_EQ(script("function Count(npc, talker, arg, talk) Seen = arg .. ',' .. talk return #arg + 40 end"),
              "");
    NPC_Lua_RegisterEvent("ScriptCallEvent", "Count");
    EXPECT_EQ(run("localcount9=luacabcd", "hi"), 1) << printed;
    EXPECT_EQ(printed, "");
    EXPECT_EQ(NPC_getLocalCounter(talker, 9), 44);
    lua_getglobal(L_, "Seen");
    EXPECT_EQ(std::string(lua_tostring(L_, -1)), "abcd,hi");
    lua_pop(L_, 1);
    EXPECT_EQ(run("localcount32+=luacab"), 1) << printed;
    EXPECT_EQ(NPC_getLocalCounter(talker, 32), 42);
    // 44 - 240 leaves the byte 60.
    EXPECT_EQ(run("localcount9-=luac" + std::string(200, 'z')), 1) << printed;
    EXPECT_EQ(NPC_getLocalCounter(talker, 9), 60);
}

}  // namespace
