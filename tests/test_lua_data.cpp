// The Data script module on the real script state over the sample's game-data tables: lookups by id,
// reading and writing fields of every table with their result codes, message-text overrides seen by
// the server's own text lookup, the tribe rate writer (also NLG.SetTribeRate), the game-day phase, and
// bad script input.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "battle/battle_damage.h"
#include "battle/battle_services.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/msgtext.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_services.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"
#include "skill/skill_services.h"
#include "support/test_capture.h"
#include "support/test_env.h"
#include "test_script_fixture.h"

namespace {

constexpr const char* kSample = DRAVO_SOURCE_DIR "/sample/data/";

using testenv::captured;

template <size_t N>
void samplePath(char (&field)[N], const char* name) {
    std::snprintf(field, sizeof field, "%s%s", kSample, name);
}

class DataModule : public ::testing::Test, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig = SetupConfigRecord{};
        SetupConfig.encountmemorynum = 2;  // two spare areas, not in use
        samplePath(SetupConfig.enemybasefile, "enemybase.txt");
        samplePath(SetupConfig.enemyfile, "enemy.txt");
        samplePath(SetupConfig.groupfile, "group.txt");
        samplePath(SetupConfig.encountfile, "encount.txt");
        samplePath(SetupConfig.jobsfile, "jobs.txt");
        samplePath(SetupConfig.jobs_ancestryfile, "jobs_ancestry.txt");
        samplePath(SetupConfig.msgtxtfile, "msgtxt.txt");
        const std::string item = std::string(kSample) + "item.txt";
        captured([&] {
            ASSERT_EQ(ITEM_initItemArray(64), 1);
            ASSERT_EQ(ITEM_readItemFileFrom(item.c_str()), 1);
            ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
            ASSERT_EQ(ENEMY_readEnemyFile(), 1);
            ASSERT_EQ(ENEMY_readGroupFile(), 1);
            ASSERT_EQ(ENCOUNT_initEncount(), 1);
            ASSERT_EQ(JOBS_readJobsFile(), 1);
            ASSERT_EQ(JOBS_ANCESTRY_readFile(), 1);
            ASSERT_EQ(MSG_readMsgTxtFile(), 1);
        });
        openScript(nullptr);
    }
    void TearDown() override {
        closeScript();
        ENEMY_endTables();
        ITEM_endItemSets();
        ITEM_endItemArray();
        JOBS_freeTable();
        JOBS_ANCESTRY_freeTable();
        MSG_releaseMsgTxt();
    }

    // The value of an expression with what it printed kept off the output (and in `printed`).
    std::string quiet(const std::string& expr) {
        std::string v;
        printed = captured([&] { v = eval(expr); });
        return v;
    }
    // Whether r is the argument error of `arg` with catalogue text `msg`.
    static bool isArgError(const std::string& r, int arg, int msg) {
        return r.rfind("ERR:", 0) == 0 &&
               r.find("bad argument #" + std::to_string(arg) + " ") != std::string::npos &&
               r.find(std::string("(") + TRANSLATE_getText(msg) + ")") != std::string::npos;
    }
    static std::string plainError(int msg) { return std::string("ERR:test:1: ") + TRANSLATE_getText(msg); }

    std::string printed;
};

TEST_F(DataModule, LookupsByIdFindTheRowOrAnswerMinusOne) {
    const struct {
        const char* call;
        std::string want;
    } cases[] = {
        {"Data.ItemsetGetIndex(2)", std::to_string(ITEM_getItemSetIndex(2))},
        {"Data.ItemsetGetIndex(99999)", "-1"},
        {"Data.ItemsetGetIndex('x')", "-1"},  // no type test: reads as id 0, which no template has
        {"Data.EnemyGetDataIndex(3)", "2"},
        {"Data.EnemyBaseGetDataIndex(2)", "1"},
        {"Data.EnemyBaseGetDataIndex(77)", "-1"},
        {"Data.GetEncountIndex(90)", "2"},
        {"Data.GetEncountIndex(60)", "-1"},
        {"Data.GetJobIndex(3)", "2"},
        {"Data.GetJobIndex('2')", "1"},
        {"Data.GetJobIndex(8)", "-1"},
        {"Data.GetJobAncestryIndex(1)", "0"},
        {"Data.GetEncountGroupIndex(2)", "1"},
        {"Data.GetEncountGroupIndex(0/0)", "-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.want) << c.call;
    // An enemy id beyond the id array names itself and the array's size.
    EXPECT_EQ(quiet("Data.EnemyGetDataIndex(400000)"), "-1");
    EXPECT_EQ(printed, "400000/305606");
    // A negative id, or a wrong count, is the plain script error.
    for (const char* call :
         {"Data.ItemsetGetIndex(-1)", "Data.EnemyGetDataIndex(-5)", "Data.EnemyBaseGetDataIndex()",
          "Data.GetEncountIndex(1, 2)", "Data.GetMessage(-1)", "Data.ItemsetGetIndex(0/0)"})
        EXPECT_EQ(quiet(call), plainError(3800)) << call;
    EXPECT_TRUE(isArgError(quiet("Data.GetJobIndex()"), 1, 2300));
    EXPECT_TRUE(isArgError(quiet("Data.GetEncountGroupIndex('x')"), 1, 3801));
    EXPECT_TRUE(isArgError(quiet("Data.GetJobAncestryIndex({})"), 1, 3801));
}

TEST_F(DataModule, ItemTemplatesGiveFieldsSpreadsAndTexts) {
    const int row = ITEM_getItemSetIndex(2);
    ASSERT_GE(row, 0);
    ItemSet& set = ITEM_itemSetArray[row];
    set.spread[0] = 7;
    ASSERT_EQ(exec("r = " + std::to_string(row)), "");
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 0)"), "2");   // ITEMSET_ID
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 79)"), "7");  // the spread of field 0
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 4000)"), set.part.str[0]);
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 4013)"), "nil");
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 158)"), "nil");
    EXPECT_EQ(eval("Data.ItemsetGetData(r, -1)"), "nil");  // compared without sign
    EXPECT_EQ(eval("Data.ItemsetGetData(r, 1e300)"), "nil");
    // A row equal to the count names the bad row (no line feed) and answers -1.
    EXPECT_EQ(quiet("Data.ItemsetGetData(" + std::to_string(ITEM_itemSetNum) + ", 0)"), "-1");
    EXPECT_NE(printed.find("lua/lua_data.cpp:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ERR: Invalid itemset index. lua/lua_data.cpp:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\n'), std::string::npos) << printed;
    EXPECT_EQ(quiet("Data.ItemsetSetData(-1, 0, 5)"), "-1");
    EXPECT_EQ(quiet("Data.ItemsetSetData(0/0, 0, 5)"), "-1");

    // Writing: integers and spreads cut to 32 bits, a name that leaves room for its NUL.
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 80, 12.9)"), "0");
    EXPECT_EQ(set.spread[1], 12);
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 14, 1e300)"), "0");
    EXPECT_EQ(set.part.data[14], INT32_MAX);
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 14, '-3')"), "0");
    EXPECT_EQ(set.part.data[14], -3);
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4000, string.rep('a', 31))"), "0");
    EXPECT_EQ(std::string(set.part.str[0]), std::string(31, 'a'));
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4000, string.rep('b', 32))"), "-2");
    EXPECT_EQ(std::string(set.part.str[0]), std::string(31, 'a'));
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4001, 123)"), "0");  // a number stands as its text
    EXPECT_STREQ(set.part.str[1], "123");
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4013, 'x')"), "-3");
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 158, 1)"), "-3");
    // A template's handler names decide what items made from it afterwards run.
    ASSERT_EQ(FUNCTION_initTable(), 1);
    const ItemFunction watch = FUNCTION_getByName("ITEM_DeleteTimeWatched");
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4007, 'ITEM_DeleteTimeWatched')"), "0");
    EXPECT_EQ(set.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC], watch);
    EXPECT_EQ(eval("Data.ItemsetSetData(r, 4007, '')"), "0");
    EXPECT_EQ(set.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC], nullptr);
    const int made = ITEM_makeItem(2);
    ASSERT_GT(made, 0);
    EXPECT_EQ(ITEM_getInt(made, 14), -3);
    EXPECT_STREQ(ITEM_getChar(made, 0), std::string(31, 'a').c_str());
    ITEM_deleteItem(made, __FILE__, __LINE__);
}

TEST_F(DataModule, EnemyTablesTakeTextsWholeOrRefuseThem) {
    ASSERT_EQ(ENEMY_getEnemyNum(), 13);
    EXPECT_EQ(eval("Data.EnemyGetData(2, 0)"), "3");
    EXPECT_EQ(eval("Data.EnemyGetData(2, 45)"), std::to_string(ENEMY_getEnemy(2)->data[45]));
    EXPECT_EQ(eval("Data.EnemyGetData(2, 46)"), "nil");
    EXPECT_EQ(eval("Data.EnemyGetData(2, 4001)"), ENEMY_getEnemy(2)->tactics);
    EXPECT_EQ(eval("Data.EnemyGetData(13, 0)"), "-1");
    EXPECT_EQ(eval("Data.EnemySetData(0, 46, 1)"), "-3");
    EXPECT_EQ(eval("Data.EnemySetData(0, 4002, 'x')"), "-3");
    EXPECT_EQ(eval("Data.EnemySetData(0, 4000, string.rep('n', 64))"), "-2");
    EXPECT_EQ(eval("Data.EnemySetData(0, 4000, string.rep('n', 63))"), "0");
    EXPECT_EQ(std::string(ENEMY_getEnemy(0)->name), std::string(63, 'n'));
    EXPECT_EQ(eval("Data.EnemySetData(0, 4001, 'tactic')"), "0");
    EXPECT_STREQ(ENEMY_getEnemy(0)->tactics, "tactic");
    // A new base id links the enemy to that base for the next enemy made from it.
    EXPECT_EQ(eval("Data.EnemySetData(0, 1, 3)"), "0");
    EXPECT_EQ(ENEMY_getEnemy(0)->baseIndex, 2);
    EXPECT_EQ(eval("Data.EnemySetData(0, 1, 99)"), "0");
    EXPECT_EQ(ENEMY_getEnemy(0)->baseIndex, -1);

    EXPECT_EQ(eval("Data.EnemyBaseGetData(1, 0)"), "2");
    EXPECT_EQ(eval("Data.EnemyBaseGetData(1, 45)"), "nil");
    EXPECT_EQ(eval("Data.EnemyBaseGetData(1, 4001)"), "nil");
    EXPECT_EQ(eval("Data.EnemyBaseSetData(1, 4000, string.rep('z', 32))"), "-2");
    EXPECT_EQ(eval("Data.EnemyBaseSetData(1, 4000, 'Goblin')"), "0");
    EXPECT_STREQ(ENEMY_getEnemyBase(1)->name, "Goblin");
    EXPECT_EQ(eval("Data.EnemyBaseSetData(1, 45, 1)"), "-3");
    EXPECT_EQ(eval("Data.EnemyBaseSetData(6, 0, 1)"), "-1");

    // Groups cut a long text at a character boundary and answer -2 for a field naming nothing.
    EXPECT_EQ(eval("Data.GetEncountGroupData(0, 0)"), "1");
    EXPECT_EQ(eval("Data.GetEncountGroupData(0, 33)"), "nil");
    EXPECT_EQ(quiet("Data.SetEncountGroupData(0, 4001, string.rep('f', 40))"), "0");
    EXPECT_EQ(std::string(ENEMY_getGroup(0)->formation), std::string(31, 'f'));
    EXPECT_NE(printed.find("Err strcpysafe buffer over"), std::string::npos) << printed;
    EXPECT_EQ(eval("Data.SetEncountGroupData(0, 33, 1)"), "-2");
    EXPECT_EQ(eval("Data.SetEncountGroupData(0, 4002, 'x')"), "-2");
    // An enemy slot names the enemy the next encounter of the group draws.
    EXPECT_EQ(eval("Data.SetEncountGroupData(1, 3, 2)"), "0");
    EXPECT_EQ(ENEMY_getGroup(1)->enemyIndex[0], 1);
    EXPECT_EQ(eval("Data.SetEncountGroupData(1, 3, -1)"), "0");
    EXPECT_EQ(ENEMY_getGroup(1)->enemyIndex[0], -1);
}

TEST_F(DataModule, JobsCutLongNamesAndAreasCountOnlyInUse) {
    const std::string hundred(100, 'j');
    EXPECT_EQ(quiet("Data.SetJobData(0, 4000, '" + hundred + "')"), "0");
    EXPECT_EQ(std::string(JOBS_jobsArray[0].name), std::string(63, 'j'));
    // A double byte that would be split at the cut is left out whole.
    const std::string gbkText = std::string(62, 'k') + "\xb0\xa1" + "tail";
    ASSERT_EQ(exec("t = '" + gbkText + "'"), "");
    EXPECT_EQ(quiet("Data.SetJobData(1, 4001, t)"), "0");
    EXPECT_EQ(std::string(JOBS_jobsArray[1].systemName), std::string(62, 'k'));
    EXPECT_EQ(eval("Data.SetJobData(0, 9, 1)"), "-2");
    EXPECT_EQ(eval("Data.SetJobData(0, 8, 44)"), "0");
    EXPECT_EQ(eval("Data.GetJobData(0, 8)"), "44");
    EXPECT_EQ(eval("Data.GetJobData(0, 4001)"), "novice");
    EXPECT_EQ(eval("Data.GetJobData(4, 0)"), "-1");
    EXPECT_EQ(eval("Data.GetJobAncestryData(0, 15)"), "100000");
    EXPECT_EQ(eval("Data.GetJobAncestryData(0, 16)"), "nil");
    EXPECT_EQ(eval("Data.SetJobAncestryData(0, 16, 1)"), "-2");
    EXPECT_EQ(eval("Data.SetJobAncestryData(0, 4000, 'line')"), "0");
    EXPECT_STREQ(JOBS_ancestryArray[0].name, "line");

    ASSERT_EQ(EncountTableNum, 13);  // the sample's eleven areas and two spare rows
    EXPECT_EQ(eval("Data.GetEncountData(2, 1)"), "90");
    EXPECT_EQ(eval("Data.GetEncountData(2, 37)"), "nil");
    EXPECT_EQ(eval("Data.SetEncountData(2, 37, 1)"), "-3");
    EXPECT_EQ(eval("Data.SetEncountData(2, 4000, 1)"), "-3");
    EXPECT_EQ(eval("Data.SetEncountData(2, 11, 9)"), "0");
    EXPECT_EQ(EncountTable[2].data[ENCOUNT_ENEMYLEVEL], 9);
    // A spare row (field 0 is 0) answers -1 for every field, and so does a row made unused.
    for (int field : {0, 1, 36, 37})
        EXPECT_EQ(eval("Data.GetEncountData(11, " + std::to_string(field) + ")"), "-1") << field;
    EXPECT_EQ(eval("Data.SetEncountData(11, 1, 5)"), "-1");
    EXPECT_EQ(eval("Data.SetEncountData(2, 0, 0)"), "0");
    EXPECT_EQ(eval("Data.GetEncountData(2, 1)"), "-1");
    EXPECT_EQ(eval("Data.GetEncountIndex(90)"), "-1");
}

// The dungeon workers claim, fill and give back encounter rows under EncountAreaLock; a script call
// made while a worker holds it sees the rows as the worker leaves them.
TEST_F(DataModule, EncounterCallsWaitForTheWorkersLock) {
    struct Case {
        const char* expr;
        int use;    // ENCOUNT_USE the worker leaves on row 2
        int level;  // ENCOUNT_ENEMYLEVEL the worker leaves on row 2
        const char* answer;
        int levelAfter;  // row 2's level once the call is done
    };
    const Case cases[] = {
        {"Data.GetEncountData(2, 11)", 1, 31, "31", 31},  {"Data.GetEncountData(2, 11)", 0, 32, "-1", 32},
        {"Data.SetEncountData(2, 11, 7)", 1, 33, "0", 7}, {"Data.SetEncountData(2, 11, 7)", 0, 34, "-1", 34},
        {"Data.GetEncountIndex(90)", 1, 35, "2", 35},     {"Data.GetEncountIndex(90)", 0, 36, "-1", 36},
    };
    for (const Case& c : cases) {
        EncountTable[2].data[ENCOUNT_USE] = 1;
        std::string answer;
        {
            std::unique_lock<PlatformMutex> held(EncountAreaLock);
            std::thread call([&] { answer = eval(c.expr); });
            EncountTable[2].data[ENCOUNT_ENEMYLEVEL] = c.level;
            EncountTable[2].data[ENCOUNT_USE] = c.use;
            held.unlock();
            call.join();
        }
        EXPECT_EQ(answer, c.answer) << c.expr << " use " << c.use;
        EXPECT_EQ(EncountTable[2].data[ENCOUNT_ENEMYLEVEL], c.levelAfter) << c.expr << " use " << c.use;
    }
}

TEST_F(DataModule, MessageOverridesReachEveryUserOfTheText) {
    const std::string file = MSG_getMsgText(1);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(eval("Data.GetMessage(1)"), file);
    EXPECT_EQ(eval("Data.SetMessage(1, 'changed')"), "0");
    EXPECT_STREQ(MSG_getMsgText(1), "changed");
    EXPECT_EQ(eval("Data.GetMessage(1)"), "changed");
    EXPECT_EQ(eval("Data.SetMessage(1, nil)"), "0");
    EXPECT_EQ(MSG_getMsgText(1), file);
    EXPECT_EQ(eval("Data.SetMessage(1, nil)"), "0");  // no override: no error
    // An id the file lacks: the override, then the empty text again.
    EXPECT_EQ(eval("Data.GetMessage(7777)"), "");
    EXPECT_EQ(eval("Data.SetMessage(7777, 42)"), "0");
    EXPECT_STREQ(MSG_getMsgText(7777), "42");
    EXPECT_EQ(eval("Data.SetMessage(7777)"), plainError(3800));
    EXPECT_EQ(eval("Data.SetMessage(7777, {})"), plainError(3800));
    EXPECT_EQ(eval("Data.SetMessage(-2, 'x')"), plainError(3800));
    EXPECT_STREQ(MSG_getMsgText(7777), "42");
    EXPECT_EQ(eval("Data.SetMessage(7777, nil)"), "0");
    EXPECT_STREQ(MSG_getMsgText(7777), "");
    // A text the server holds while a script event changes or removes it stays readable.
    EXPECT_EQ(eval("Data.SetMessage(7778, 'held')"), "0");
    const char* held = MSG_getMsgText(7778);
    EXPECT_EQ(eval("Data.SetMessage(7778, string.rep('longer ', 40))"), "0");
    EXPECT_STREQ(held, "held");
    EXPECT_EQ(eval("Data.SetMessage(7778, nil)"), "0");
    EXPECT_STREQ(held, "held");
}

TEST_F(DataModule, BadArgumentsRaiseTheirErrorsAndKeepTheStack) {
    const struct {
        const char* call;
        int arg;
        int msg;
    } cases[] = {
        {"Data.ItemsetGetData(0, 0, 0)", 1, 2300},
        {"Data.EnemyGetData(0)", 1, 2300},
        {"Data.GetJobData()", 1, 2300},
        {"Data.SetJobData(0, 0)", 1, 2300},
        {"Data.GetEncountData('x', 0)", 1, 3801},
        {"Data.EnemyBaseGetData(nil, 0)", 1, 3801},
        {"Data.GetJobAncestryData(0, {})", 2, 3802},
        {"Data.SetEncountData(0, 'f', 1)", 2, 3802},
        {"Data.SetJobData(0, 0, 'x')", 3, 3803},
        {"Data.SetJobData(0, 4000, {})", 3, 3803},
        {"Data.ItemsetSetData(0, 79, nil)", 3, 3803},
        {"Data.EnemySetData(0, 4000, true)", 3, 3803},
    };
    for (const auto& c : cases) {
        const std::string r = eval(c.call);
        EXPECT_TRUE(isArgError(r, c.arg, c.msg)) << c.call << ": " << r;
    }
    // The value's type is looked at only once the row and field are good.
    EXPECT_EQ(eval("Data.SetJobData(5, 0, {})"), "-1");
    EXPECT_EQ(eval("Data.SetJobData(0, 99, {})"), "-2");
    const int top = lua_gettop(L);
    ASSERT_EQ(exec("for i = 1, 1000 do pcall(Data.GetJobData, 'x', 0); pcall(Data.SetMessage, -1, 'x') end"),
              "");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(DataModule, TribeRatesAreWrittenUnderBothNames) {
    EXPECT_EQ(eval("NLG.SetTribeRate(3, 12, 40)"), "40");  // the script's own rate comes back
    EXPECT_EQ(BATTLE_getTribeRate(3, 12), 40);
    EXPECT_EQ(BATTLE_getTribeRate(3, 13), 0);
    EXPECT_EQ(eval("Data.SetTribeMapValue(2, 5, -25)"), "-25");
    EXPECT_EQ(BATTLE_getTribeRate(2, 5), -25);
    EXPECT_EQ(eval("Data.SetTribeMapValue(255, 255, 7)"), "7");
    EXPECT_EQ(BATTLE_getTribeRate(255, 255), 7);
    const std::string saved = std::to_string(BATTLE_getTribeRate(2, 5));
    const struct {
        const char* call;
        std::string want;
    } errors[] = {
        {"NLG.SetTribeRate(1, 2)", "count"},
        {"NLG.SetTribeRate(1, 2, 'x')", plainError(3800)},
        {"Data.SetTribeMapValue({}, 2, 3)", plainError(3800)},
        {"NLG.SetTribeRate(256, 2, 3)", plainError(3801)},
        {"NLG.SetTribeRate(0/0, 2, 3)", plainError(3801)},
        {"NLG.SetTribeRate(2, -1, 3)", plainError(3802)},
        {"NLG.SetTribeRate(2, 1e300, 3)", plainError(3802)},
    };
    for (const auto& e : errors) {
        const std::string r = eval(e.call);
        if (e.want == "count")
            EXPECT_TRUE(isArgError(r, 1, 2300)) << e.call << ": " << r;
        else
            EXPECT_EQ(r, e.want) << e.call;
    }
    EXPECT_EQ(std::to_string(BATTLE_getTribeRate(2, 5)), saved);
    BATTLE_setTribeRate(3, 12, 0);
    BATTLE_setTribeRate(255, 255, 0);
    BATTLE_setTribeRate(2, 5, 0);
}

TEST(GameDay, PhaseFollowsTheSecondsOfTheGameDay) {
    constexpr int32_t kEpoch = 988284391;
    const struct {
        int64_t offset;
        int phase;
    } cases[] = {
        {0, 2},
        {1199, 2},
        {1200, 3},
        {2099, 3},
        {2100, 0},
        {4799, 0},
        {4800, 1},
        {5699, 1},
        {5700, 2},
        {7199, 2},
        {7200, 2},
        {7200 + 2100, 0},
        {2592000 * 3 + 216000 * 2 + 7200 * 5 + 4800, 1},
        {-1, 3},  // before the epoch the count wraps: (2^32 - 1) leaves 1,695 s of its game day
    };
    const ServerTime saved = NowTime;
    for (const auto& c : cases) {
        NowTime.sec = static_cast<int32_t>(kEpoch + c.offset);
        EXPECT_EQ(BATTLE_AI_getDayPhase(), c.phase) << c.offset;
    }
    NowTime = saved;
}

}  // namespace
