// The enemy tables (bases, enemies, groups, AI and talk rows) read from files; encounter selection and
// enemy creation with the thread's generators seeded; the unique identifiers, the growth-rank drop
// roll and the enemy position shuffle.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/chara_ident.h"
#include "char/enemy.h"
#include "core/alloc.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "support/test_capture.h"
#include "support/test_env.h"

namespace {

using testenv::TempDir;
using testenv::writeFile;

using testenv::captured;

// The console shows the catalogue's GBK texts in the terminal's character set (UTF-8 here).
std::string syntaxError(const char* path, int line) {
    // The number counts physical lines from 1, skipped ones included: in the group test the cut
    // line follows a comment, an empty line and three groups, and is expected as 6.
    return std::string("语法错误 所在文件:") + path + " 所在行:" + std::to_string(line);
}
// Rebuilds a "successfully read N rows" message, so a test can check the number of rows kept
// without repeating the conversion.
std::string counted(const char* before, int n, const char* after) {
    return std::string(before) + std::to_string(n) + after;
}

// Puts a tab between fields and none after the last, so n fields give n - 1 tabs. An empty last
// field leaves the line ending in a tab, which still counts as a column. Tests rely on this when
// they cut a line at its last tab to make it exactly one field short.
std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    return out;
}

// An enemy-base line: name then 45 ints; `set` overrides columns by int number.
std::string baseLine(const std::string& name, int id, std::vector<std::pair<int, std::string>> set = {}) {
    // Int column c sits in field c + 1, because the name takes field 0. The numbers in `set` are
    // int columns, so {3, "7"} writes field 4.
    std::vector<std::string> f(46, "0");
    f[0] = name;
    f[1] = std::to_string(id);
    // Columns 35 to 44 are left empty instead of "0", so the reader keeps their default of -1. A
    // "0" here would be read as a technique id of 0.
    for (int i = 35; i < 45; ++i) f[1 + i] = "";
    // Overrides go in last and as text, so a test can also blank the id with {0, ""} or give a
    // number too large for an int.
    for (auto& [col, v] : set) f[1 + col] = v;
    return join(f);
}

// An enemy line: label, tactics, then 46 ints.
std::string enemyLine(const std::string& label, int id, int baseId, std::vector<std::pair<int, int>> set = {},
                      const std::string& tactics = "") {
    // The vector is indexed by the ENEMY_ constants, which count the ints after the two text
    // columns; int n ends up in field n + 2.
    std::vector<int> v(46, 0);
    v[ENEMY_ID] = id;
    v[ENEMY_BASEID] = baseId;
    v[ENEMY_LVMIN] = 1;
    v[ENEMY_LVMAX] = 5;
    v[ENEMY_NUMMIN] = 1;
    v[ENEMY_NUMMAX] = 3;
    // With -1 the experience is worked out from the level table when the enemy is created; a value
    // such as 42 would be used as it stands, as the experience test shows.
    v[ENEMY_EXP] = -1;
    for (auto& [col, x] : set) v[col] = x;
    std::vector<std::string> f = {label, tactics};
    for (int x : v) f.push_back(std::to_string(x));
    return join(f);
}

// A group line: name, formation, id, item conditions, enemy ids (weights, absolute marks by slot).
std::string groupLine(int id, std::vector<int> enemies, std::vector<int> weights = {},
                      std::vector<int> absolute = {}, const std::string& formation = "", int appear = -1,
                      int notAppear = -1) {
    // Five leading fields and three runs of ten make 35 columns. Slot j of the enemy, weight and
    // absolute runs belongs together, so a short weight list leaves the later enemies at weight 0.
    std::vector<std::string> f = {"group", formation, std::to_string(id), std::to_string(appear),
                                  std::to_string(notAppear)};
    // An unused enemy slot is an empty field, which the reader turns into -1. Weights and absolute
    // marks are padded with "0" instead, since there 0 already means no weight and no mark.
    for (int j = 0; j < 10; ++j)
        f.push_back(j < static_cast<int>(enemies.size()) ? std::to_string(enemies[j]) : "");
    for (int j = 0; j < 10; ++j)
        f.push_back(j < static_cast<int>(weights.size()) ? std::to_string(weights[j]) : "0");
    for (int j = 0; j < 10; ++j)
        f.push_back(j < static_cast<int>(absolute.size()) ? std::to_string(absolute[j]) : "0");
    return join(f);
}

// Gives each test fresh paths inside its own temporary directory and empty enemy tables. The
// tables, SetupConfig and GameRules are globals, so without the reset in SetUp one test's rows or
// rules would show up in the next.
class EnemyTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        // The reset has to come before the setPath calls below, since it overwrites the whole
        // record and would wipe the five paths.
        SetupConfig = SetupConfigRecord{};
        GameRules.extbagpage = 0;
        // The growth test compares with this cap: growth values beyond the int range are expected
        // to end at 63.
        GameRules.maxallocpoint = 63;
        GameRules.petdropbpmax = 200;
        ENEMY_endTables();
        setPath(SetupConfig.enemybasefile, "base.txt");
        setPath(SetupConfig.enemyfile, "enemy.txt");
        setPath(SetupConfig.groupfile, "group.txt");
        setPath(SetupConfig.enemyaifile, "ai.txt");
        setPath(SetupConfig.enemymsgfile, "msg.txt");
    }
    void TearDown() override { ENEMY_endTables(); }

    // The parameter is a reference to the whole array, so sizeof gives 64; with a plain pointer it
    // would give the size of the pointer. At most 63 characters and the terminator are stored.
    void setPath(char (&field)[64], const std::string& name) {
        std::snprintf(field, sizeof field, "%s", tmp.file(name).c_str());
    }
    // Adds the newline to every entry, so an entry that is itself "\n" puts two empty lines in the
    // file. Tests pass the SetupConfig field as the path, which makes the writer and the reader
    // use the same file.
    void write(const char* path, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        writeFile(path, text);
    }
    // Reads the three tables; the printed text.
    std::string readAll(const std::vector<std::string>& bases, const std::vector<std::string>& enemies,
                        const std::vector<std::string>& groups) {
        write(SetupConfig.enemybasefile, bases);
        write(SetupConfig.enemyfile, enemies);
        write(SetupConfig.groupfile, groups);
        // The order matters: an enemy line looks up its base id in the base table, and a group
        // line looks up its enemy ids in the enemy table. Read the other way round, the lookups
        // would run against tables that are still empty. The returned text holds what all three
        // readers printed, in that order.
        return captured([] {
            EXPECT_EQ(ENEMY_readEnemyBaseFile(), 1);
            EXPECT_EQ(ENEMY_readEnemyFile(), 1);
            EXPECT_EQ(ENEMY_readGroupFile(), 1);
        });
    }

    TempDir tmp;
};

// ---- enemy bases --------------------------------------------------------------------------------

TEST_F(EnemyTablesTest, BaseLinesKeepDefaultsForEmptyAndOverflowingColumns) {
    // Four physical lines give three rows: the comment, a row with an empty id and tribe 7, a row
    // around the upper int limit, and a row with a number far below the int range.
    const std::string out = readAll({"# comment", baseLine("noid", 0, {{0, ""}, {3, "7"}}),
                                     baseLine("big", 5, {{1, "2147483647"}, {2, "2147483646"}}),
                                     baseLine("low", 6, {{4, "-99999999999"}})},
                                    {}, {});
    ASSERT_EQ(ENEMY_getEnemyBaseNum(), 3);
    const EnemyBaseRecord* a = ENEMY_getEnemyBase(0);
    // An empty id column keeps -1, while the row itself still counts and its other columns are
    // read.
    EXPECT_EQ(a->data[ENEMYBASE_ID], -1);
    EXPECT_EQ(a->data[ENEMYBASE_TRIBE], 7);
    EXPECT_EQ(a->data[ENEMYBASE_TECH1], -1);
    EXPECT_EQ(a->data[ENEMYBASE_CANCAPTURE], 0);
    EXPECT_EQ(a->style, 1);
    EXPECT_STREQ(a->name, "noid");
    // Row 0 holds the id -1, yet looking up -1 must not find it: an unset id is not a key.
    EXPECT_EQ(ENEMY_getEnemyBaseIndexById(-1), -1);
    const EnemyBaseRecord* b = ENEMY_getEnemyBase(1);
    // 2147483647 is treated as an overflow and leaves the default, so 2147483646 is the largest
    // value a column can hold.
    EXPECT_EQ(b->data[ENEMYBASE_BP], -1);
    EXPECT_EQ(b->data[ENEMYBASE_BPRANGE], 2147483646);
    EXPECT_EQ(ENEMY_getEnemyBase(2)->data[ENEMYBASE_VITAL], -1);
    // One message for the column of 2147483647 in the third line and one for -99999999999 in the
    // fourth; 2147483646 gives none.
    EXPECT_EQ(testenv::countOf(out, "TempNo overflow file:"), 2) << out;
    EXPECT_NE(out.find(std::string("line:3\n")), std::string::npos) << out;
    EXPECT_EQ(ENEMY_getEnemyBaseIndexById(5), 1);
    EXPECT_STREQ(ENEMY_getEnemyBaseNameById(6), "low");
    EXPECT_EQ(ENEMY_getEnemyBaseNameById(7), nullptr);
}

TEST_F(EnemyTablesTest, ShortBaseLineIsASyntaxErrorAndItsRowIsReused) {
    std::string shortLine = baseLine("short", 3);
    // Cuts the last tab and the empty field after it, leaving 45 of the 46 columns.
    shortLine = shortLine.substr(0, shortLine.rfind('\t'));  // 45 fields
    const std::string out = readAll({shortLine, baseLine("next", 4)}, {}, {});
    EXPECT_NE(out.find(syntaxError(SetupConfig.enemybasefile, 1)), std::string::npos) << out;
    // The rejected line was not counted, so the next good line takes row 0. The check on the
    // technique column makes sure the reused row has its defaults.
    ASSERT_EQ(ENEMY_getEnemyBaseNum(), 1);
    EXPECT_STREQ(ENEMY_getEnemyBase(0)->name, "next");
    EXPECT_EQ(ENEMY_getEnemyBase(0)->data[ENEMYBASE_TECH1], -1);
}

TEST_F(EnemyTablesTest, SparseBaseIdsNeedNoHugeTableAndTheLaterDuplicateWins) {
    // An array indexed by id would need two billion entries for the first row, so the lookup must
    // not grow with the largest id.
    readAll({baseLine("a", 2000000000), baseLine("b", 3), baseLine("c", 3)}, {}, {});
    EXPECT_EQ(ENEMY_getEnemyBaseIndexById(2000000000), 0);
    // Rows 1 and 2 both carry id 3, and the lookup gives row 2. Row 1 stays in the table and can
    // still be reached by its index.
    EXPECT_EQ(ENEMY_getEnemyBaseIndexById(3), 2);
    // The first argument is a row number and not a base id: row 1 is the base "b" with id 3.
    ENEMY_setEnemyBaseStyle(1, 4);
    EXPECT_EQ(ENEMY_getEnemyBase(1)->style, 4);
    ENEMY_setEnemyBaseStyle(9, 4);  // outside the table: nothing
}

// ---- enemies ------------------------------------------------------------------------------------

TEST_F(EnemyTablesTest, EnemyLevelsAreOrderedAndUnknownBasesDropped) {
    // Covers three cases: a minimum of 0 with maximum 20 becomes 20 to 20, base id 99 does not
    // exist and loses its row, and 30 to 10 is swapped to 10 to 30.
    const std::string out =
        readAll({baseLine("b", 1)},
                {enemyLine("e1", 1, 1, {{ENEMY_LVMIN, 0}, {ENEMY_LVMAX, 20}}), enemyLine("lost", 2, 99),
                 enemyLine("e3", 3, 1, {{ENEMY_LVMIN, 30}, {ENEMY_LVMAX, 10}})},
                {});
    EXPECT_NE(out.find("no such template file:"), std::string::npos) << out;
    EXPECT_NE(out.find("line:2\n"), std::string::npos) << out;
    // The message counts the rows kept, so three lines with one dropped are reported as 2.
    EXPECT_NE(out.find(counted("[核心]成功读取到 ", 2, " 条 宠物/魔物 数据\n")), std::string::npos) << out;
    ASSERT_EQ(ENEMY_getEnemyNum(), 2);
    EXPECT_EQ(ENEMY_getEnemy(0)->data[ENEMY_LVMIN], 20);
    EXPECT_EQ(ENEMY_getEnemy(0)->data[ENEMY_LVMAX], 20);
    EXPECT_EQ(ENEMY_getEnemy(1)->data[ENEMY_ID], 3);  // the dropped line's row went to the next line
    EXPECT_EQ(ENEMY_getEnemy(1)->data[ENEMY_LVMIN], 10);
    EXPECT_EQ(ENEMY_getEnemy(1)->data[ENEMY_LVMAX], 30);
    // baseIndex is the row in the base table, here 0, while the file names the base by its id 1.
    EXPECT_EQ(ENEMY_getEnemy(1)->baseIndex, 0);
}

TEST_F(EnemyTablesTest, EnemyIdMapFindsTheLargestIdAndTheLaterDuplicate) {
    // The largest id is 7, so the map covers ids 0 to 7. Id 2 occurs in rows 0 and 2, and the
    // later one is found.
    readAll({baseLine("b", 1)}, {enemyLine("a", 2, 1), enemyLine("b", 7, 1), enemyLine("c", 2, 1)}, {});
    EXPECT_EQ(ENEMY_getEnemyIndexById(7), 1);
    EXPECT_EQ(ENEMY_getEnemyIndexById(2), 2);
    // Id 5 lies inside the map's range but has no row, which gives -1.
    EXPECT_EQ(ENEMY_getEnemyIndexById(5), -1);
    std::string out = captured([] { EXPECT_EQ(ENEMY_getEnemyIndexById(8), -1); });
    // An id outside the range also gives -1 and prints the id and the map's size, largest id + 1.
    // Negative ids take the same path, hence "-1/8" below.
    EXPECT_EQ(out, "8/8");
    out = captured([] { EXPECT_EQ(ENEMY_getEnemyIndexById(-1), -1); });
    EXPECT_EQ(out, "-1/8");
}

TEST_F(EnemyTablesTest, TheHighestPossibleEnemyIdIsFoundBesideASmallOne) {
    // Largest id + 1 does not fit in an int here, so the size must be worked out in a wider type.
    // The message at the end of the test shows it as 2147483648 and not as a negative number.
    readAll({baseLine("b", 1)}, {enemyLine("top", INT_MAX, 1), enemyLine("low", 3, 1)}, {});
    EXPECT_EQ(ENEMY_getEnemyIndexById(INT_MAX), 0);
    EXPECT_EQ(ENEMY_getEnemyIndexById(3), 1);
    EXPECT_EQ(ENEMY_getEnemyIndexById(4), -1);
    const std::string out = captured([] { EXPECT_EQ(ENEMY_getEnemyIndexById(-1), -1); });
    EXPECT_EQ(out, "-1/2147483648");
}

TEST_F(EnemyTablesTest, EnemyIdsAllZeroBuildNoMap) {
    // With a largest id of 0 no map is built and the reader reports it. The two rows are still
    // loaded and can be reached by row number, but a lookup by id finds nothing; the size printed
    // is then 0.
    const std::string out = readAll({baseLine("b", 1)}, {enemyLine("a", 0, 1), enemyLine("b", 0, 1)}, {});
    EXPECT_NE(out.find("id error maxid=0\n"), std::string::npos) << out;
    EXPECT_EQ(ENEMY_getEnemyNum(), 2);
    const std::string miss = captured([] { EXPECT_EQ(ENEMY_getEnemyIndexById(0), -1); });
    EXPECT_EQ(miss, "0/0");
}

TEST_F(EnemyTablesTest, EnemyIntegersReadAsPlainDecimals) {
    // This first read has one field more than the 48 a line needs, and the reader is expected to
    // accept it.
    readAll({baseLine("b", 1)}, {enemyLine("a", 1, 1, {}, "tac") + "\textra"}, {});
    // Empty ints are 0; a text column is cut at 63 bytes.
    std::vector<std::string> f = {"x", std::string(100, 't'), "4", "1", "", "3", "abc", "2", "", "", "", "",
                                  ""};
    // Thirteen fields are listed above, two texts and eleven ints; these 35 empty ones bring the
    // line to the required 48.
    for (int i = 11; i < 46; ++i) f.push_back("");
    // Only the enemy file is replaced. The base table from the read above stays loaded, so base id
    // 1 can still be found.
    write(SetupConfig.enemyfile, {join(f)});
    captured([] { EXPECT_EQ(ENEMY_readEnemyFile(), 1); });
    ASSERT_EQ(ENEMY_getEnemyNum(), 1);
    const EnemyRecord* e = ENEMY_getEnemy(0);
    EXPECT_EQ(e->data[ENEMY_ID], 4);
    EXPECT_EQ(e->data[ENEMY_LVMIN], 3);  // minimum 0 takes the maximum
    // "abc" has no leading digits and reads as 0; the number beside it is 2.
    EXPECT_EQ(e->data[ENEMY_NUMMIN], 0);
    EXPECT_EQ(e->data[ENEMY_NUMMAX], 2);
    // The field has room for 63 bytes and the terminator, so 37 of the 100 letters are cut.
    EXPECT_EQ(std::string(e->tactics), std::string(63, 't'));
}

// ---- groups -------------------------------------------------------------------------------------

TEST_F(EnemyTablesTest, GroupsWithoutKnownEnemiesOrWithARepeatedEnemyAreDropped) {
    std::string shortGroup = groupLine(9, {1});
    // Removes the last absolute mark, leaving 34 of the 35 columns.
    shortGroup = shortGroup.substr(0, shortGroup.rfind('\t'));  // 34 fields
    const std::string out = readAll(
        {baseLine("b", 1)}, {enemyLine("a", 1, 1), enemyLine("b", 2, 1)},
        {"# groups", "", groupLine(1, {50, 51, 52, 53, 54, 55, 56, 57, 58, 59}), groupLine(2, {1, 2, 1}),
         groupLine(3, {1, 77}), shortGroup, "\n", groupLine(4, {77, 77, 2})});
    EXPECT_NE(out.find("error :group"), std::string::npos) << out;
    // Group 1 lists ten ids that no enemy row has. All its slots become empty, and a group without
    // an enemy is dropped.
    const std::string noEnemy =
        std::string("error :group里面没有设定敌人资料 file:") + SetupConfig.groupfile + " line:3\n";
    // Group 2 names enemy 1 twice, which drops the whole group and not just the second mention.
    const std::string twice =
        std::string("error :group里面 敌人资料重覆设定 file:") + SetupConfig.groupfile + " line:4\n";
    EXPECT_NE(out.find(noEnemy), std::string::npos) << out;
    EXPECT_NE(out.find(twice), std::string::npos) << out;
    EXPECT_NE(out.find(syntaxError(SetupConfig.groupfile, 6)), std::string::npos) << out;
    EXPECT_NE(out.find(counted("[核心]成功读取到 ", 2, " 条遇敌相关数据\n")), std::string::npos) << out;
    // Groups 3 and 4 remain, in rows 0 and 1; the comment and blank lines use no row.
    ASSERT_EQ(ENEMY_getGroupNum(), 2);
    const EncountGroupRecord* g = ENEMY_getGroup(0);
    EXPECT_EQ(g->data[ENCOUNT_GROUP_ID], 3);
    EXPECT_EQ(g->enemyIndex[0], 0);
    // An unknown enemy clears its slot in both the id and the row index, and the group stays as
    // long as another slot is valid.
    EXPECT_EQ(g->data[ENCOUNT_GROUP_ENEMY_ID1 + 1], -1);
    EXPECT_EQ(g->enemyIndex[1], -1);
    // Two unknown ids that repeat are cleared before the duplicate check.
    EXPECT_EQ(ENEMY_getGroup(1)->data[ENCOUNT_GROUP_ID], 4);
    // Slots are not moved up: group 4 keeps its known enemy in slot 2, where it stood in the file.
    // Enemy id 2 is row 1 of the enemy table.
    EXPECT_EQ(ENEMY_getGroup(1)->enemyIndex[2], 1);
    EXPECT_EQ(ENEMY_getGroupIndexById(4), 1);
    EXPECT_EQ(ENEMY_getGroupIndexById(1), -1);
}

TEST(EnemyDuplicateIds, OnlyRepeatedRealIdsCount) {
    // -1 marks an empty slot and may repeat freely. The third case has its pair at the two ends,
    // so comparing neighbours would miss it; the fourth has its pair between empty slots.
    const int cases[][10] = {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                             {1, -1, -1, -1, -1, -1, -1, -1, -1, 1},
                             {-1, 3, -1, 3, -1, -1, -1, -1, -1, -1}};
    const int expected[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ENEMY_hasDuplicateId(cases[i]), expected[i]) << i;
}

// ---- AI and talk rows ---------------------------------------------------------------------------

std::string aiLine(int id, int firstTech, int columns = 41) {
    // A full row has 41 columns; a smaller count makes a line the reader must refuse. The guards
    // below keep the writes inside a shorter vector, but fields 0, 1 and 11 are set without one,
    // so `columns` has to be at least 12.
    std::vector<std::string> f(columns, "");
    f[0] = std::to_string(id);
    f[1] = "0";
    f[11] = "1";
    if (columns > 21) f[21] = std::to_string(firstTech);
    if (columns > 31) f[31] = "100";
    return join(f);
}

TEST_F(EnemyTablesTest, AiAndTalkRowsNeedEveryColumnAndTheFirstIdIsUsed) {
    // Four lines, three rows: the second is one column short. Id 1 comes first with 7300 and again
    // with 7400, so the value found shows which row the lookup chose.
    write(SetupConfig.enemyaifile,
          {aiLine(1, 7300), aiLine(2, 7400, 40), " " + aiLine(3, 15001), aiLine(1, 7400)});
    // A talk row has 26 columns. Both good rows share id 5 and differ in field 11, 300 against
    // 301, to tell the first from the later one.
    std::vector<std::string> talk(26, "");
    talk[0] = "5";
    talk[1] = "26";
    talk[6] = "0";
    talk[11] = "300";
    std::vector<std::string> talk2 = talk;
    talk2[11] = "301";
    write(SetupConfig.enemymsgfile,
          {join(talk), join(std::vector<std::string>(talk.begin(), talk.end() - 1)), join(talk2)});
    const std::string out = captured([] {
        EXPECT_EQ(ENEMY_readEnemyAiFile(), 1);
        EXPECT_EQ(ENEMY_readEnemyMsgFile(), 1);
    });
    EXPECT_NE(out.find(syntaxError(SetupConfig.enemyaifile, 2)), std::string::npos) << out;
    EXPECT_NE(out.find(syntaxError(SetupConfig.enemymsgfile, 2)), std::string::npos) << out;
    EXPECT_NE(out.find(counted("[核心]成功读取到 ", 3, " 条怪物AI数据\n")), std::string::npos) << out;
    EXPECT_NE(out.find(counted("[核心]成功读取到 ", 2, " 条怪物MSG数据\n")), std::string::npos) << out;
    ASSERT_EQ(ENEMY_getEnemyAiNum(), 3);
    // The first row with the id wins here, whereas the base and enemy lookups return the later
    // duplicate.
    EXPECT_EQ(ENEMY_getEnemyAi(ENEMY_findEnemyAi(1))->data[ENEMYAI_TECH1], 7300);
    EXPECT_EQ(ENEMY_findEnemyAi(1), 0);
    EXPECT_EQ(ENEMY_findEnemyAi(2), -1);
    // Leading blanks are kept: the id column reads " 3" as 3.
    EXPECT_EQ(ENEMY_getEnemyAi(1)->data[ENEMYAI_ID], 3);
    // An empty condition column is stored as -1, which keeps it apart from a condition with the
    // number 0.
    EXPECT_EQ(ENEMY_getEnemyAi(0)->data[ENEMYAI_CONDITION1 + 1], -1);
    EXPECT_EQ(ENEMY_getEnemyAi(0)->data[ENEMYAI_RATE1], 100);
    ASSERT_EQ(ENEMY_getEnemyMsgNum(), 2);
    EXPECT_EQ(ENEMY_getEnemyMsg(ENEMY_findEnemyMsg(5))->data[ENEMYMSG_TEXT1], 300);
    EXPECT_EQ(ENEMY_getEnemyMsg(0)->data[ENEMYMSG_EVENT1 + 1], -1);
    // The talk table has two rows, so row 5 is outside it and gives a null pointer.
    EXPECT_EQ(ENEMY_getEnemyMsg(5), nullptr);
}

TEST_F(EnemyTablesTest, AFailedAiReloadKeepsThePreviousRows) {
    // Loads one good row first, so there is something to lose when the file is gone at the second
    // read.
    write(SetupConfig.enemyaifile, {aiLine(4, 7300)});
    captured([] { EXPECT_EQ(ENEMY_readEnemyAiFile(), 1); });
    std::remove(SetupConfig.enemyaifile);
    const std::string out = captured([] { EXPECT_EQ(ENEMY_readEnemyAiFile(), 0); });
    EXPECT_EQ(out, "file open error\n");
    // The reader returns 0 for a file it cannot open and leaves the loaded rows alone. Clearing
    // them before opening the file would break this.
    ASSERT_EQ(ENEMY_getEnemyAiNum(), 1);
    EXPECT_EQ(ENEMY_getEnemyAi(0)->data[ENEMYAI_ID], 4);
    write(SetupConfig.enemyaifile, {aiLine(6, 7400), aiLine(7, 7400)});
    captured([] { EXPECT_EQ(ENEMY_readEnemyAiFile(), 1); });
    // A read that succeeds replaces the table instead of adding to it: two rows and not three, and
    // id 4 is gone.
    EXPECT_EQ(ENEMY_getEnemyAiNum(), 2);
    EXPECT_EQ(ENEMY_findEnemyAi(4), -1);
}

TEST_F(EnemyTablesTest, TheResetCommandReadsTheAiFileAgainAndAFailureKeepsTheRows) {
    write(SetupConfig.enemyaifile, {aiLine(4, 7300)});
    captured([] { EXPECT_EQ(ENEMY_readEnemyAiFile(), 1); });
    write(SetupConfig.enemyaifile, {aiLine(6, 7400), aiLine(7, 7400)});
    // The command is given no character and an empty argument, so the reload may not depend on
    // either. It reads the path in SetupConfig, the same one the test writes to.
    captured([] { CHAR_CHAT_DEBUG_resetenemyai(nullptr, ""); });
    EXPECT_EQ(ENEMY_getEnemyAiNum(), 2);
    EXPECT_EQ(ENEMY_findEnemyAi(4), -1);
    EXPECT_EQ(ENEMY_findEnemyAi(7), 1);
    std::remove(SetupConfig.enemyaifile);
    const std::string out = captured([] { CHAR_CHAT_DEBUG_resetenemyai(nullptr, ""); });
    EXPECT_EQ(out, "file open error\n");
    // The command goes through the same failure path as the reader: the message is printed and the
    // two rows stay in use.
    EXPECT_EQ(ENEMY_getEnemyAiNum(), 2);
}

// ---- every reader on missing, empty, binary and long-lined files --------------------------------

TEST_F(EnemyTablesTest, MissingEmptyBinaryAndLongLinedFiles) {
    // Pairs each reader with its path so that one loop can run the same files through all five.
    // The path points into SetupConfig itself, so the file written is the one the reader opens.
    struct Reader {
        const char* name;
        char* path;
        int (*read)();
    };
    const Reader readers[] = {{"bases", SetupConfig.enemybasefile, ENEMY_readEnemyBaseFile},
                              {"enemies", SetupConfig.enemyfile, ENEMY_readEnemyFile},
                              {"groups", SetupConfig.groupfile, ENEMY_readGroupFile},
                              {"ai", SetupConfig.enemyaifile, ENEMY_readEnemyAiFile},
                              {"talk", SetupConfig.enemymsgfile, ENEMY_readEnemyMsgFile}};
    std::string binary;
    // 131 is odd, so the pattern passes through all 256 byte values before it repeats, 16 times in
    // 4096 bytes. The data therefore holds NUL, tab, newline and '#' bytes and is the same on
    // every run.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    for (const Reader& r : readers) {
        // A missing file is a failure and returns 0; an empty one is a successful read of no rows
        // and returns 1.
        std::remove(r.path);
        std::string out = captured([&] { EXPECT_EQ(r.read(), 0) << r.name; });
        EXPECT_EQ(out, "file open error\n") << r.name;
        writeFile(r.path, "");
        captured([&] { EXPECT_EQ(r.read(), 1) << r.name; });
        // Bytes that make no usable row are not a failure of the reader either: what counts for
        // the result is that the file could be opened.
        writeFile(r.path, binary);
        captured([&] { EXPECT_EQ(r.read(), 1) << r.name; });
        // A bare carriage return, a line with a few empty columns, 70000 empty columns in one
        // line, and a comment mark with nothing after it.
        writeFile(r.path, "\r\n\t\t\t\n" + std::string(70000, '\t') + "\n#\n");
        captured([&] { EXPECT_EQ(r.read(), 1) << r.name; });
    }
    // A line far longer than 255 bytes is one row: its last columns are read, no second row appears.
    readAll({baseLine(std::string(300, 'n'), 1, {{44, "8900"}})},
            {enemyLine("long", 1, 1, {{ENEMY_MSG, 12}}, std::string(400, 'x'))}, {groupLine(1, {1})});
    ASSERT_EQ(ENEMY_getEnemyBaseNum(), 1);
    // Column 44 is the last of the 45 ints. Reading it correctly shows that the long name before
    // it did not push the line into a second one.
    EXPECT_EQ(ENEMY_getEnemyBase(0)->data[44], 8900);
    // The name field keeps 31 bytes and the terminator.
    EXPECT_EQ(std::string(ENEMY_getEnemyBase(0)->name), std::string(31, 'n'));
    ASSERT_EQ(ENEMY_getEnemyNum(), 1);
    EXPECT_EQ(ENEMY_getEnemy(0)->data[ENEMY_MSG], 12);
    EXPECT_EQ(ENEMY_getGroupNum(), 1);
}

// ---- encounters and creation --------------------------------------------------------------------

class EnemyCreation : public EnemyTablesTest {
  protected:
    void SetUp() override {
        EnemyTablesTest::SetUp();
        // The third count is the room for characters that are not players. It limits how many
        // enemies exist at once: the test that creates until it fails gets 64.
        ASSERT_EQ(CHAR_initCharArray(2, 2, 64), 1);
        ASSERT_EQ(ITEM_initItemArray(256), 1);
        // The tests use items 4 and 5 of this sample file, so changing those rows there changes
        // results here.
        captured([] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        // Tests start without script hooks and without a script state, so enemy creation and
        // encounter choice run on the table data alone until a test calls startLua.
        NPC_Lua_ClearEvents();
        Script_Lua = nullptr;
        // A fixed seed makes the loops below draw the same values on every run.
        UTIL_seedThreadRandom(20240611);
    }
    void TearDown() override {
        if (L) {
            // The state is closed while Script_Lua still names it, and the pointer is cleared
            // straight after, so the cleanup that follows cannot reach a closed state.
            Script_Lua = L;
            lua_close(L);
        }
        Script_Lua = nullptr;
        NPC_Lua_ClearEvents();
        // The tables go in the reverse order of their set-up, with the base class last.
        ENCOUNT_endEncount();
        ITEM_endItemSets();
        ITEM_endItemArray();
        CHAR_endCharArray();
        EnemyTablesTest::TearDown();
    }

    // The encounter table with rows given as (field, value) overrides of a used row.
    void encounters(const std::vector<std::vector<std::pair<int, int>>>& rows) {
        // Drops the table of an earlier call first. The new one comes from MYALLOC because
        // ENCOUNT_endEncount releases it, here or in TearDown.
        ENCOUNT_endEncount();
        EncountTable =
            static_cast<EncountArea*>(MYALLOC(static_cast<int>(sizeof(EncountArea) * rows.size())));
        EncountTableNum = static_cast<int>(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            int32_t* d = EncountTable[i].data;
            // The memory is filled by hand before the defaults go in, so fields a test does not
            // name are 0.
            std::fill(d, d + ENCOUNT_DATANUM, 0);
            d[ENCOUNT_USE] = 1;
            // Row i gets the id 100 + i, which keeps ids and row numbers apart. A follow-up wave
            // is named by id, so 101 means row 1, while encounter() takes the row number.
            d[ENCOUNT_INDEX] = static_cast<int>(i) + 100;
            d[ENCOUNT_ENEMYMAXNUM] = 4;
            d[ENCOUNT_NEXTENCOUNTID] = -1;
            // -1 marks an unused group slot, so a row offers just the groups the test names.
            for (int k = 0; k < 10; ++k) d[ENCOUNT_GROUPID1 + k] = -1;
            for (auto& [field, v] : rows[i]) d[field] = v;
        }
    }
    // Runs one encounter choice and leaves the printed text in out_, where the next call replaces
    // it. The result is a list of enemy rows, or null when there is no encounter. Tests read a
    // list before asking for the next one and do not free it. `positions` is both input and
    // output, so its starting values can matter.
    int* encounter(int index, int positions[10], Chara* player = nullptr, int* next = nullptr) {
        int level = 0, range = 0;
        int* list = nullptr;
        out_ =
            captured([&] { list = ENEMY_getEncountEnemies(player, index, next, &level, &range, positions); });
        return list;
    }
    // The list ends at -1 or when it is full. The size is checked first, so a full list without an
    // end mark is not read past its end.
    static int listCount(const int* list) {
        int n = 0;
        while (n < ENEMY_ENCOUNTLIST_SIZE && list[n] != -1) ++n;
        return n;
    }
    // A battle of -1 makes an enemy outside any battle, which gets no items. Callers hand the
    // character back with CHAR_freeChara, since the entries are limited. Like encounter(), it
    // overwrites out_.
    Chara* create(int battle, int enemyIndex, int level, int range) {
        Chara* c = nullptr;
        out_ = captured([&] { c = ENEMY_createEnemy(battle, enemyIndex, level, range); });
        return c;
    }
    // Call it once per test: TearDown closes the state held in L, and a second call would
    // overwrite that pointer and leave the first state open. Functions defined by `code` do
    // nothing until they are registered for an event.
    void startLua(const std::string& code) {
        L = luaL_newstate();
        Script_Lua = L;
        captured([&] { NPC_Lua_InitState(L, CONST_buildScriptConstTable()); });
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    }

    // Null until startLua runs, which is how TearDown knows whether there is a state to close.
    lua_State* L = nullptr;
    std::string out_;
};

TEST_F(EnemyCreation, EncounterRowsThatGiveNoEnemies) {
    readAll({baseLine("b", 1)}, {enemyLine("a", 1, 1)}, {groupLine(1, {1}, {5})});
    // Row 0 has a maximum number of -1, row 1 is not in use, and row 2 names group 9, which is not
    // in the group file.
    encounters({{{ENCOUNT_ENEMYMAXNUM, -1}, {ENCOUNT_GROUPID1, 1}, {ENCOUNT_CREATEPROB1, 5}},
                {{ENCOUNT_USE, 0}, {ENCOUNT_GROUPID1, 1}},
                {{ENCOUNT_GROUPID1, 9}, {ENCOUNT_CREATEPROB1, 5}}});
    int pos[10];
    EXPECT_EQ(encounter(0, pos), nullptr);
    // A negative maximum ends the choice without a message, while the unused row below is reported
    // with its number.
    EXPECT_EQ(out_, "");
    EXPECT_EQ(encounter(1, pos), nullptr);
    EXPECT_NE(out_.find("encount array error( encount array = 1 ) \n"), std::string::npos);
    // Row 7 lies outside the three rows of the table and gives null as well.
    EXPECT_EQ(encounter(7, pos), nullptr);
    EXPECT_EQ(encounter(2, pos), nullptr);  // the only group id names no group
}

TEST_F(EnemyCreation, FollowUpWaveLevelAndRange) {
    readAll({baseLine("b", 1)}, {enemyLine("a", 1, 1)}, {groupLine(1, {1}, {5})});
    // Row 0 has a follow-up with a chance of 100, row 1 one with a chance of 0, so neither result
    // depends on the draw.
    encounters({{{ENCOUNT_GROUPID1, 1},
                 {ENCOUNT_NEXTENCOUNTID, 101},
                 {ENCOUNT_NEXTENCOUNTPROB, 100},
                 {ENCOUNT_ENEMYLEVEL, 12},
                 {ENCOUNT_RANDRANGE, 3}},
                {{ENCOUNT_GROUPID1, 1}, {ENCOUNT_NEXTENCOUNTID, 100}, {ENCOUNT_NEXTENCOUNTPROB, 0}}});
    for (int i = 0; i < 50; ++i) {
        // 7 is a value the function has no reason to return here, so finding 1 or -1 afterwards
        // proves that it was written.
        int pos[10], next = 7, level = 0, range = 0;
        captured(
            [&] { ASSERT_NE(ENEMY_getEncountEnemies(nullptr, 0, &next, &level, &range, pos), nullptr); });
        // The follow-up id 101 is turned into its row number, 1. Level 12 and range 3 come
        // straight from the encounter row.
        EXPECT_EQ(next, 1);
        EXPECT_EQ(level, 12);
        EXPECT_EQ(range, 3);
        next = 7;
        captured(
            [&] { ASSERT_NE(ENEMY_getEncountEnemies(nullptr, 1, &next, &level, &range, pos), nullptr); });
        // The chance of 0 fails, and -1 says there is no follow-up wave.
        EXPECT_EQ(next, -1);
    }
    int pos[10];
    const std::string out =
        captured([&] { ENEMY_getEncountEnemies(nullptr, 0, nullptr, nullptr, nullptr, pos); });
    // Leaving out all three output pointers is allowed, and two messages are expected for it.
    EXPECT_EQ(testenv::countOf(out, " err\n"), 2) << out;
}

TEST_F(EnemyCreation, GroupWeightsAndItemConditions) {
    // Groups 1 to 3 carry one enemy each, so the first enemy in the list tells which group was
    // chosen. Group 4 needs item 4 to be held; group 5 needs it not to be held.
    readAll({baseLine("b", 1)}, {enemyLine("a", 1, 1), enemyLine("b", 2, 1), enemyLine("c", 3, 1)},
            {groupLine(1, {1}, {5}), groupLine(2, {2}, {5}), groupLine(3, {3}, {5}),
             groupLine(4, {1}, {5}, {}, "", 4), groupLine(5, {2}, {5}, {}, "", -1, 4)});
    // These weights belong to the encounter row and decide between groups; the 5s in the group
    // lines decide between enemies inside a group.
    encounters({{{ENCOUNT_GROUPID1, 1},
                 {ENCOUNT_GROUPID1 + 1, 2},
                 {ENCOUNT_GROUPID1 + 2, 3},
                 {ENCOUNT_CREATEPROB1 + 2, 5}},
                {{ENCOUNT_GROUPID1, 1}, {ENCOUNT_GROUPID1 + 1, 2}, {ENCOUNT_GROUPID1 + 2, 3}},
                {{ENCOUNT_GROUPID1, 4}, {ENCOUNT_CREATEPROB1, 10}},
                {{ENCOUNT_GROUPID1, 5}, {ENCOUNT_CREATEPROB1, 10}, {ENCOUNT_GROUPID1 + 1, 1}}});
    for (int i = 0; i < 100; ++i) {
        int pos[10];
        int* list = encounter(0, pos);  // weights 0, 0, 5
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[0], 2);
        list = encounter(1, pos);  // all weights 0: the last candidate
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[0], 2);
        // The player is a null pointer here, which counts as holding nothing. Group 4 is refused
        // and no candidate is left.
        EXPECT_EQ(encounter(2, pos), nullptr);  // the player holds no potion
    }
    // A player holding the potion (item id 4) meets group 4 and no longer group 5.
    Chara* player = CHAR_takeFreeEntry(0);
    CHAR_clearChara(player);
    CHAR_initChara(player, CHAR_TYPEPLAYER);
    player->data[CHAR_USE] = 1;
    const int potion = ITEM_makeItem(4);
    ASSERT_GT(potion, 0);
    // The slot stores the item's index as returned by ITEM_makeItem and not the item id 4, so the
    // condition has to look the id up through the item table.
    player->data[CHAR_ITEMINDEX + 27] = potion;
    int pos[10];
    int* list = encounter(2, pos, player);
    ASSERT_NE(list, nullptr);
    // Group 4 holds enemy id 1, which is row 0.
    EXPECT_EQ(list[0], 0);
    for (int i = 0; i < 30; ++i) {
        list = encounter(3, pos, player);  // group 5 refused: only group 1 (weight 0) is left
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[0], 0);
    }
}

TEST_F(EnemyCreation, AbsoluteEnemiesComeFirstAndCountsHoldTheirBounds) {
    // Enemy "a" appears two or three at a time and is marked absolute in group 1. In group 2
    // nothing is marked and the boss has weight 0, so it gets in through its boss flag and not
    // through a draw.
    readAll({baseLine("b", 1)},
            {enemyLine("a", 1, 1, {{ENEMY_NUMMIN, 2}, {ENEMY_NUMMAX, 3}}), enemyLine("b", 2, 1),
             enemyLine("boss", 3, 1, {{ENEMY_BOSSFLG, 1}, {ENEMY_NUMMIN, 1}, {ENEMY_NUMMAX, 1}})},
            {groupLine(1, {1}, {5}, {1}), groupLine(2, {2, 3}, {5, 0})});
    encounters({{{ENCOUNT_GROUPID1, 1}, {ENCOUNT_CREATEPROB1, 1}, {ENCOUNT_ENEMYMAXNUM, 5}},
                {{ENCOUNT_GROUPID1, 2}, {ENCOUNT_CREATEPROB1, 1}, {ENCOUNT_ENEMYMAXNUM, 10}}});
    std::set<int> numbers;
    for (int i = 0; i < 200; ++i) {
        int pos[10];
        int* list = encounter(0, pos);
        ASSERT_NE(list, nullptr);
        const int n = listCount(list);
        numbers.insert(n);
        // The minimum of 2 holds at every choice, so the first two places are filled each time.
        EXPECT_EQ(list[0], 0);
        EXPECT_EQ(list[1], 0);
        list = encounter(1, pos);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list[0], 2);  // the boss stands first
        // One boss and at most three of enemy "b" make 4, although the encounter would allow 10.
        EXPECT_LE(listCount(list), 4);
    }
    // Both 2 and 3 have to turn up in 200 choices, and nothing outside them, not even when the
    // encounter's limit of 5 leaves room.
    EXPECT_EQ(numbers, (std::set<int>{2, 3}));
}

TEST_F(EnemyCreation, TheSixthFrontFiveEnemyLowersTheNumber) {
    // Base column 31 set to 1 makes an enemy one that must stand among the first five places. Just
    // five such places exist, whatever the enemy's own numbers say.
    readAll({baseLine("front", 1, {{31, "1"}}), baseLine("back", 2)},
            {enemyLine("f", 1, 1, {{ENEMY_NUMMIN, 8}, {ENEMY_NUMMAX, 10}}),
             enemyLine("b", 2, 2, {{ENEMY_NUMMIN, 2}, {ENEMY_NUMMAX, 2}})},
            {groupLine(1, {1}, {5}, {1}), groupLine(2, {2, 1}, {0, 5}, {1, 1})});
    encounters({{{ENCOUNT_GROUPID1, 1}, {ENCOUNT_CREATEPROB1, 1}, {ENCOUNT_ENEMYMAXNUM, 10}},
                {{ENCOUNT_GROUPID1, 2}, {ENCOUNT_CREATEPROB1, 1}, {ENCOUNT_ENEMYMAXNUM, 10}}});
    int pos[10];
    int* list = encounter(0, pos);
    ASSERT_NE(list, nullptr);
    // The enemy asks for 8 to 10 and the encounter allows 10, but the sixth one finds no place.
    EXPECT_EQ(listCount(list), 5);
    // Two back-row enemies first, then front-five ones push them behind the first five places.
    list = encounter(1, pos);
    ASSERT_NE(list, nullptr);
    const int n = listCount(list);
    // Two back-row enemies and five front ones make 7; the rest of the 8 to 10 front ones are
    // given up.
    EXPECT_EQ(n, 7);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i], 0) << i;
    EXPECT_EQ(list[5], 1);
    EXPECT_EQ(list[6], 1);
}

TEST_F(EnemyCreation, FormationAndShuffledPositions) {
    // Group 1 has a formation text that breaks off at its third entry; group 2 has none.
    readAll({baseLine("b", 1)}, {enemyLine("a", 1, 1, {{ENEMY_NUMMIN, 3}, {ENEMY_NUMMAX, 3}})},
            {groupLine(1, {1}, {5}, {1}, "4,2,x,7"), groupLine(2, {1}, {5}, {1})});
    encounters({{{ENCOUNT_GROUPID1, 1}, {ENCOUNT_CREATEPROB1, 1}},
                {{ENCOUNT_GROUPID1, 2}, {ENCOUNT_CREATEPROB1, 1}}});
    // The first four starting values differ from what the text would set, so the check can tell
    // which places were written.
    int pos[10] = {-1, -1, 9, 8, -1, -1, -1, -1, -1, -1};
    ASSERT_NE(encounter(0, pos), nullptr);
    EXPECT_EQ(pos[0], 4);
    EXPECT_EQ(pos[1], 2);
    EXPECT_EQ(pos[2], 9);  // the text stops at "x": the caller's values stay
    int shuffled[10] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    ASSERT_NE(encounter(1, shuffled), nullptr);
    // No formation: the first position is cleared; the others are positions, so nothing is shuffled.
    EXPECT_EQ(std::vector<int>(shuffled, shuffled + 10), (std::vector<int>{-1, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
    std::vector<int> sorted;
    // 12 is not a place between 0 and 9, so unlike the 3s above it does not count as a position.
    // The order is treated as unset and filled with a shuffle of 0 to 9.
    int none[10] = {-1, 12, -1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_NE(encounter(1, none), nullptr);
    sorted.assign(none, none + 10);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(EnemyCreation, TheCreateEventReplacesTheListAndAFailingOneKeepsIt) {
    // Without a hook this gives two of enemy row 0 at positions 0 and 1, the result the failing
    // and empty hooks must leave in place.
    readAll({baseLine("b", 1)},
            {enemyLine("a", 1, 1, {{ENEMY_NUMMIN, 2}, {ENEMY_NUMMAX, 2}}), enemyLine("b", 2, 1)},
            {groupLine(7, {1}, {5}, {1}, "0,1")});
    encounters({{{ENCOUNT_GROUPID1, 7}, {ENCOUNT_CREATEPROB1, 1}}});
    startLua(
        "function Replace(player, group, count, t) Seen = {player, group, count, t[1], t[2], t[3]} "
        "return {-1, -1, 1, [6] = 0} end "
        "function Empty() return {} end "
        "function Fail() error('broken') end");
    NPC_Lua_RegisterEvent("VSEnemyCreateEvent", "Replace");
    int pos[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int* list = encounter(0, pos);
    ASSERT_NE(list, nullptr);
    // The hook's table is read by place: its entry 3 is enemy row 1 and its entry 6 is row 0. Lua
    // counts from 1, so they land on positions 2 and 5. The -1 entries and the missing ones are
    // skipped, and the list is closed up to {1, 0}.
    EXPECT_EQ(listCount(list), 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[1], 5);
    EXPECT_EQ(pos[2], -1);
    ASSERT_EQ(luaL_dostring(L, "return table.concat(Seen, ',')"), 0);
    // The hook gets -1 for the missing player, then group id 7 (not its row number), the count 2,
    // and a table by position in which an empty place is -1.
    EXPECT_STREQ(lua_tostring(L, -1), "-1,7,2,0,0,-1");
    lua_pop(L, 1);

    // Registering again replaces the earlier function for the event. An empty table names no
    // enemy, so the computed list stays.
    NPC_Lua_RegisterEvent("VSEnemyCreateEvent", "Empty");
    list = encounter(0, pos);
    EXPECT_EQ(listCount(list), 2);
    EXPECT_EQ(list[0], 0);
    // The positions are back to 0 and 1 from the formation text, although `pos` came in with the
    // hook's 2 and 5.
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 1);

    NPC_Lua_RegisterEvent("VSEnemyCreateEvent", "Fail");
    list = encounter(0, pos);
    // A script error is printed and does not end the encounter.
    EXPECT_NE(out_.find("[LUA] VSEnemyCreateEvent error: "), std::string::npos) << out_;
    EXPECT_EQ(listCount(list), 2);
    EXPECT_EQ(list[1], 0);
}

TEST_F(EnemyCreation, TheCreateEventCannotListRowsOutsideTheEnemyTable) {
    readAll({baseLine("b", 1)},
            {enemyLine("a", 1, 1, {{ENEMY_NUMMIN, 2}, {ENEMY_NUMMAX, 2}}), enemyLine("b", 2, 1)},
            {groupLine(7, {1}, {5}, {1}, "0,1")});
    encounters({{{ENCOUNT_GROUPID1, 7}, {ENCOUNT_CREATEPROB1, 1}}});
    // The enemy table has rows 0 and 1, so 2 and 2147483647 name no row and are skipped like -1.
    // What remains is row 1 at place 2 and row 0 at place 5, which are positions 1 and 4.
    startLua("function Replace() return {2, 1, 2147483647, -1, 0} end");
    NPC_Lua_RegisterEvent("VSEnemyCreateEvent", "Replace");
    int pos[10];
    int* list = encounter(0, pos);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(listCount(list), 2);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(pos[1], 4);
    EXPECT_EQ(pos[2], -1);
}

// Once a shutdown on another thread holds the script state the hook is not run and the computed list
// stays. The hold cannot be given back, so it is taken in a child process.
TEST_F(EnemyCreation, TheCreateEventIsRefusedWhileAShutdownHoldsTheScripts) {
    readAll({baseLine("b", 1)},
            {enemyLine("a", 1, 1, {{ENEMY_NUMMIN, 2}, {ENEMY_NUMMAX, 2}}), enemyLine("b", 2, 1)},
            {groupLine(7, {1}, {5}, {1}, "0,1")});
    encounters({{{ENCOUNT_GROUPID1, 7}, {ENCOUNT_CREATEPROB1, 1}}});
    // If the hook did run, Ran would be 1 and the list a single enemy at position 1, so the checks
    // tell both cases apart.
    startLua("Ran = 0 function Replace() Ran = 1 return {-1, 1} end");
    NPC_Lua_RegisterEvent("VSEnemyCreateEvent", "Replace");
    // The block runs in a child process with its own copy of the state built above, so the result
    // can only come back as text on stderr and an exit code. The claim is made and its thread
    // joined before the encounter starts. _Exit leaves without running the fixture's cleanup in
    // the child.
    EXPECT_EXIT(
        {
            std::thread([] { NPC_Lua_ClaimForShutdown(0); }).join();
            int pos[10];
            int* list = encounter(0, pos);
            lua_getglobal(L, "Ran");
            const bool kept = listCount(list) == 2 && list[0] == 0 && list[1] == 0 && pos[0] == 0 &&
                              pos[1] == 1 && lua_tointeger(L, -1) == 0;
            const bool told =
                out_.find("[LUA] VSEnemyCreateEvent error: " LUA_TURN_REFUSED) != std::string::npos;
            std::fprintf(stderr, "%s%s\n", kept ? "kept" : "changed", told ? " told" : "");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "kept told");
}

TEST_F(EnemyCreation, AHugeBaseGrowthStaysAtTheTopOfTheIntRange) {
    GameRules.petdropbpmax = 0;  // every growth field 4: base + 2
    // 2147483646 + 2 passes the int range by one and 2147483645 + 2 is exactly its top. In plain
    // int arithmetic the first sum would overflow, so both must be held before the cap of 63 is
    // applied.
    readAll({baseLine("b", 1, {{4, "2147483646"}, {5, "2147483645"}, {6, "3"}, {7, "0"}, {8, "0"}})},
            {enemyLine("e", 1, 1)}, {});
    for (int i = 0; i < 20; ++i) {
        Chara* e = create(-1, 0, 1, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->data[CHAR_ENEMY_GROWTH + 0], GameRules.maxallocpoint);
        EXPECT_EQ(e->data[CHAR_ENEMY_GROWTH + 1], GameRules.maxallocpoint);
        // A negative value here would mean the large growth wrapped round on its way into the
        // points.
        EXPECT_GE(e->data[CHAR_VITAL], 0);
        EXPECT_GE(e->data[CHAR_VITAL + 1], 0);
        CHAR_freeChara(e);
    }
}

TEST_F(EnemyCreation, LevelsOfBossesAndOthers) {
    readAll({baseLine("b", 1)},
            {enemyLine("boss", 1, 1, {{ENEMY_BOSSFLG, 1}}),
             enemyLine("e", 2, 1, {{ENEMY_LVMIN, 4}, {ENEMY_LVMAX, 6}})},
            {});
    // `levels` collects what the encounter's level gives, `own` what the enemy row's own range
    // gives.
    std::set<int> levels, own;
    for (int i = 0; i < 200; ++i) {
        Chara* b = create(0, 0, 10, 3);
        ASSERT_NE(b, nullptr);
        // The boss is not drawn from the range: at level 10 with range 3 it gets 14, one above the
        // highest level the others can reach.
        EXPECT_EQ(b->data[CHAR_LV], 14);
        CHAR_freeChara(b);
        Chara* e = create(0, 1, 10, 3);
        ASSERT_NE(e, nullptr);
        levels.insert(e->data[CHAR_LV]);
        CHAR_freeChara(e);
        // With a level of 0 the row's own minimum and maximum are used, here 4 to 6.
        e = create(-1, 1, 0, 0);
        own.insert(e->data[CHAR_LV]);
        CHAR_freeChara(e);
    }
    EXPECT_EQ(levels, (std::set<int>{7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(own, (std::set<int>{4, 5, 6}));
    // Rows 5 and -1 are outside the two-row enemy table, and no character is made.
    EXPECT_EQ(create(0, 5, 1, 0), nullptr);
    EXPECT_EQ(create(0, -1, 1, 0), nullptr);
}

TEST_F(EnemyCreation, GradesFromTheBaseGrowthSum) {
    // The pairs sit on both sides of each limit: 100 gives grade 0, 95 to 99 grade 1, and so on in
    // steps of five down to 80, below which it is 5. A negative sum gives 0 again.
    const std::pair<int, int> cases[] = {{100, 0}, {99, 1}, {95, 1}, {94, 2}, {90, 2}, {89, 3},
                                         {85, 3},  {84, 4}, {80, 4}, {79, 5}, {0, 5},  {-5, 0}};
    std::vector<std::string> bases, enemies;
    int id = 1;
    for (auto [sum, grade] : cases) {
        (void)grade;
        // Splits the sum over the five growth columns with the remainder in the first: 94 gives
        // 22, 18, 18, 18, 18. For -5 it is five times -1.
        const int low = sum / 5, extra = sum - 5 * low;
        bases.push_back(baseLine("b", id,
                                 {{4, std::to_string(low + extra)},
                                  {5, std::to_string(low)},
                                  {6, std::to_string(low)},
                                  {7, std::to_string(low)},
                                  {8, std::to_string(low)}}));
        enemies.push_back(enemyLine("e", id, id));
        ++id;
    }
    readAll(bases, enemies, {});
    // Case i was written as enemy id i + 1 and is therefore row i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        Chara* e = create(-1, static_cast<int>(i), 1, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->data[CHAR_ENEMY_GRADE], cases[i].second) << cases[i].first;
        CHAR_freeChara(e);
    }
}

TEST_F(EnemyCreation, GrowthTechniquesAndCopiedColumns) {
    // Most base columns get a value of their own, so a column copied to the wrong field shows up.
    // The label "slime|12" carries a ride image after the bar; the second enemy has the same base
    // and no bar.
    readAll(
        {baseLine("slime", 11, {{3, "2"},  {4, "0"},       {5, "0"},    {6, "0"},   {7, "0"},   {8, "0"},
                                {9, "33"}, {10, "4"},      {11, "5"},   {12, "6"},  {13, "7"},  {14, "8"},
                                {18, "9"}, {23, "10"},     {24, "12"},  {25, "13"}, {26, "14"}, {27, "15"},
                                {28, "3"}, {29, "101000"}, {35, "100"}, {37, "200"}})},
        {enemyLine(
             "slime|12", 21, 11,
             {{ENEMY_TACTICS, 3}, {ENEMY_MSG, 9}, {ENEMY_STYLE, 4}, {ENEMY_PETFLG, 1}, {ENEMY_SUMMON1, 5}},
             "tac"),
         enemyLine("slime", 22, 11)},
        {});
    for (int i = 0; i < 100; ++i) {
        Chara* e = create(-1, 1, 1, 0);
        ASSERT_NE(e, nullptr);
        // The base growths are 0 here, so a poor roll must not take the result below zero.
        for (int k = 0; k < 5; ++k) EXPECT_GE(e->data[CHAR_ENEMY_GROWTH + k], 0);
        CHAR_freeChara(e);
    }
    Chara* e = create(-1, 0, 1, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data[CHAR_WHICHTYPE], CHAR_TYPEENEMY);
    EXPECT_EQ(e->data[CHAR_BASEIMAGENUMBER], 101000);
    EXPECT_EQ(e->data[CHAR_BASEBASEIMAGENUMBER], 101000);
    EXPECT_EQ(e->data[CHAR_TRIBE], 2);
    EXPECT_EQ(e->data[CHAR_ENEMY_CAPTURELEVEL], 33);
    EXPECT_EQ(e->data[CHAR_ENEMY_MODCAPTUREDEFAULT], 4);
    EXPECT_EQ(e->data[CHAR_ENEMY_ESCAPE], 5);
    EXPECT_EQ(e->data[CHAR_HITRATE], 6);
    EXPECT_EQ(e->data[CHAR_AVOID], 7);
    EXPECT_EQ(e->data[CHAR_ATTRIB_EARTH], 8);
    EXPECT_EQ(e->data[CHAR_POISON], 9);
    EXPECT_EQ(e->data[CHAR_AMNESIA], 10);
    EXPECT_EQ(e->data[CHAR_ENEMY_RARE], 12);
    EXPECT_EQ(e->data[CHAR_ENEMY_BASEINT25], 13);
    EXPECT_EQ(e->data[CHAR_CRITICAL], 14);
    EXPECT_EQ(e->data[CHAR_COUNTER], 15);
    EXPECT_EQ(e->data[CHAR_ENEMY_SLOT], 3);
    EXPECT_EQ(e->data[CHAR_ENEMY_BASEID], 11);
    EXPECT_EQ(e->data[CHAR_ENEMY_ID], 21);
    EXPECT_EQ(e->data[CHAR_BATTLEINDEX], -1);
    EXPECT_EQ(e->data[CHAR_ENEMY_TACTICS], 3);
    EXPECT_EQ(e->data[CHAR_ENEMY_MSG], 9);
    EXPECT_EQ(e->data[CHAR_ENEMY_STYLE], 4);
    EXPECT_EQ(e->data[CHAR_ENEMY_PETFLG], 1);
    EXPECT_EQ(e->data[CHAR_ENEMY_SUMMON1], 5);
    // The tactics text lies in the int array itself, starting at this field, and is read back as a
    // C string.
    EXPECT_STREQ(reinterpret_cast<const char*>(&e->data[CHAR_ENEMY_TACTICSTEXT]), "tac");
    EXPECT_STREQ(CHAR_getChar(e, CHAR_NAME), "slime");
    EXPECT_EQ(e->data[CHAR_USE], 1);
    EXPECT_EQ(e->data[CHAR_ACTIVE], 1);
    EXPECT_NE(CHAR_getChar(e, CHAR_OWNERCDKEY)[0], '\0');
    const CharaPetSkills* sk = CHAR_getPetSkills(e);
    ASSERT_NE(sk, nullptr);
    // Base columns 35 and 37 fill technique places 0 and 2, and the empty one between them stays
    // -1. The sequence numbers count just the filled places, so place 2 gets 1 and not 2.
    EXPECT_EQ(sk->techId[0], 100);
    EXPECT_EQ(sk->techId[1], -1);
    EXPECT_EQ(sk->techId[2], 200);
    EXPECT_EQ(sk->techSeqNo[0], 0);
    EXPECT_EQ(sk->techSeqNo[2], 1);
    // The skills record carries the same unique text as the character, which ties the two
    // together.
    EXPECT_STREQ(sk->uuid, CHAR_getChar(e, CHAR_OWNERCDKEY));
    EXPECT_EQ(e->data[CHAR_ENEMY_RIDEIMAGE], 12);
    EXPECT_EQ(e->data[CHAR_HP], e->data[CHAR_MAXHP]);
    EXPECT_EQ(e->data[CHAR_FP], e->data[CHAR_MAXFP]);
    // The same draws without the ride image: half the hit points.
    const int doubled = e->data[CHAR_MAXHP];
    CHAR_freeChara(e);
    UTIL_seedThreadRandom(77);
    Chara* a = create(-1, 0, 3, 0);
    const int withRide = a->data[CHAR_MAXHP];
    CHAR_freeChara(a);
    // Seeding again with the same number makes the second enemy get the same draws as the first,
    // so the ride image is what makes the hit points differ by a factor of two.
    UTIL_seedThreadRandom(77);
    Chara* b = create(-1, 1, 3, 0);
    EXPECT_EQ(withRide, 2 * b->data[CHAR_MAXHP]);
    EXPECT_EQ(b->data[CHAR_ENEMY_RIDEIMAGE], 0);
    EXPECT_EQ(b->data[CHAR_ENEMY_STYLE], 0);
    CHAR_freeChara(b);
    (void)doubled;
}

TEST_F(EnemyCreation, ExperienceFromTheLevelTable) {
    // Base column 30 scales experience: 50 gives half. Enemy "e" takes the table value, "fixed"
    // has its own 42, and "duel" has both 42 and duel points.
    readAll({baseLine("b", 1, {{30, "-1"}}), baseLine("half", 2, {{30, "50"}})},
            {enemyLine("e", 1, 1), enemyLine("fixed", 2, 1, {{ENEMY_EXP, 42}}),
             enemyLine("duel", 3, 1, {{ENEMY_DUELPOINT, 5}, {ENEMY_EXP, 42}}), enemyLine("h", 4, 2)},
            {});
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        Chara* e = create(-1, 0, 1, 0);
        seen.insert(e->data[CHAR_EXP]);
        CHAR_freeChara(e);
    }
    // At level 1 the random spread leaves two whole numbers, and both must turn up in 200
    // creations.
    EXPECT_EQ(seen, (std::set<int>{6, 7}));
    Chara* e = create(-1, 1, 1, 0);
    EXPECT_EQ(e->data[CHAR_EXP], 42);
    CHAR_freeChara(e);
    e = create(-1, 2, 1, 0);
    // Duel points take the place of experience: the row's 42 is ignored.
    EXPECT_EQ(e->data[CHAR_EXP], 0);
    EXPECT_EQ(e->data[CHAR_ENEMY_DUELPOINT], 5);
    CHAR_freeChara(e);
    for (int i = 0; i < 50; ++i) {
        e = create(-1, 3, 150, 0);  // above level 100: 6667, half of it, times 0.9-1.1
        // Half of 6667 is 3333.5; times 0.9 that is about 3000 and times 1.1 about 3667.
        EXPECT_GE(e->data[CHAR_EXP], 3000);
        EXPECT_LE(e->data[CHAR_EXP], 3667);
        CHAR_freeChara(e);
    }
}

TEST_F(EnemyCreation, DropsAndStealItemsOnlyForBattles) {
    // Uses the first and last drop slots and the first and last steal slots, so an index that is
    // off by one at either end is noticed.
    readAll({baseLine("b", 1)},
            {enemyLine("drop", 1, 1,
                       {{ENEMY_DROPITEM1, 4},
                        {ENEMY_DROPRATE1, 100},
                        {ENEMY_DROPITEM1 + 9, 5},
                        {ENEMY_DROPRATE1 + 9, 100}}),
             enemyLine("thief", 2, 1,
                       {{ENEMY_STEALITEM1, 4},
                        {ENEMY_STEALRATE1, 1000},
                        {ENEMY_STEALITEM1 + 4, 5},
                        {ENEMY_STEALRATE1 + 4, 1000}})},
            {});
    int first = 0, second = 0;
    for (int i = 0; i < 50; ++i) {
        Chara* e = create(3, 0, 1, 0);
        ASSERT_NE(e, nullptr);
        // Drop n goes to item slot 8 + n, so the first and the tenth drop are at 8 and 17.
        const int a = e->data[CHAR_ITEMINDEX + 8], b = e->data[CHAR_ITEMINDEX + 17];
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        EXPECT_EQ(ITEM_getInt(a, ITEMSET_ID), 4);
        EXPECT_EQ(ITEM_getInt(b, ITEMSET_ID), 5);
        // The item points back to the enemy holding it, so both directions of the link are
        // checked.
        EXPECT_EQ(ITEM_getCharPointer(a), e);
        EXPECT_EQ(ITEM_itemArray[a].part.worldObjIndex, -1);
        CHAR_freeChara(e);
        e = create(-1, 0, 1, 0);
        // An enemy made outside a battle carries nothing, even with drop rates of 100. An empty
        // slot is -1.
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) EXPECT_EQ(e->data[CHAR_ITEMINDEX + s], -1);
        CHAR_freeChara(e);
        e = create(3, 1, 1, 0);  // steal weights 2000 per mille in all: always a steal item
        const int steal = e->data[CHAR_ITEMINDEX + 23];
        ASSERT_GT(steal, 0);
        (ITEM_getInt(steal, ITEMSET_ID) == 4 ? first : second)++;
        CHAR_freeChara(e);
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    // Freeing an enemy also gives back the items it held; otherwise the count would grow with
    // every round.
    EXPECT_EQ(ITEM_getUsedCount(), 0);
    // A script's rate wins over the row's.
    startLua("function NoDrop(battle, enemy, chara, item, rate) Asked = rate return 0 end");
    NPC_Lua_RegisterEvent("ItemDropRateEvent", "NoDrop");
    Chara* e = create(3, 0, 1, 0);
    EXPECT_EQ(e->data[CHAR_ITEMINDEX + 8], -1);
    ASSERT_EQ(luaL_dostring(L, "return Asked"), 0);
    // The hook is given the rate in millionths: the row's 100 arrives as 1000000. Its answer of 0
    // is what left the slot empty above.
    EXPECT_EQ(lua_tointeger(L, -1), 1000000);
    CHAR_freeChara(e);
}

TEST_F(EnemyCreation, AnEmptyOtherListMakesNoEnemy) {
    readAll({baseLine("b", 1)}, {enemyLine("e", 1, 1)}, {});
    std::vector<Chara*> made;
    // Creates until the function gives null, which is how it reports that no entry is free.
    for (;;) {
        Chara* e = create(-1, 0, 1, 0);
        if (!e) break;
        made.push_back(e);
    }
    EXPECT_EQ(made.size(), 64u);
    for (Chara* e : made) CHAR_freeChara(e);
    // After the entries are handed back creation works again, so they are reused and not lost.
    EXPECT_NE(create(-1, 0, 1, 0), nullptr);
}

// ---- identifiers, the drop roll and the shuffle -------------------------------------------------

TEST(UniqueId, Base62TextsAndSuffixes) {
    struct Case {
        int64_t value;
        uint32_t suffix;
        const char* text;
    };
    // The digits run 0-9, a-z, A-Z, so 61 is "Z" and 62 is "10". The suffix is added in the same
    // base with no separator: 65535 = 17 * 62 * 62 + 3 * 62 + 1 gives "h31". The smallest 64-bit
    // value is included because its positive counterpart does not fit in the signed type.
    const Case cases[] = {
        {0, 0, "00"}, {61, 1, "Z1"}, {62, 62, "1010"}, {-1, 65535, "-1h31"}, {INT64_MIN, 0, "-aZl8N0y58M80"}};
    for (const Case& c : cases) {
        char out[64];
        CHARA_writeUniqueId(c.value, c.suffix, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
    // 62 cubed is "1000" and the suffix adds "0". Four bytes hold three characters and the
    // terminator, so the text is cut and still ended.
    char tiny[4];
    CHARA_writeUniqueId(62 * 62 * 62, 0, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "100");
}

TEST(UniqueId, ValuesGrowAndDifferWithinAMillisecondBySequence) {
    std::vector<int64_t> values;
    // The sequence part has 12 bits, room for 4096 values in one millisecond, so 6000 values need
    // at least two.
    for (int i = 0; i < 6000; ++i) values.push_back(CHARA_nextUniqueValue());
    for (size_t i = 1; i < values.size(); ++i) {
        ASSERT_GT(values[i], values[i - 1]);
        // The bits above 22 count milliseconds. Within one millisecond values follow each other by
        // exactly 1; when it changes, the low 12 bits start again at 0.
        if ((values[i] >> 22) == (values[i - 1] >> 22)) {
            ASSERT_EQ(values[i] - values[i - 1], 1);
        } else {
            ASSERT_EQ(values[i] & 4095, 0);
        }
    }
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // The time part counts from the game's own epoch, which is added back before comparing with
    // the clock. Five seconds leave room for a slow run.
    EXPECT_NEAR(static_cast<double>((values.back() >> 22) + CHARA_UNIQUEID_EPOCH_MS),
                static_cast<double>(nowMs), 5000.0);
    std::set<std::string> texts;
    for (int i = 0; i < 2000; ++i) texts.insert(CHARA_makeUniqueId());
    EXPECT_EQ(texts.size(), 2000u);
}

TEST(RateDrop, FieldsStayInRangeAndTheRuleBoundsTheLoss) {
    UTIL_seedThreadRandom(99);
    const int saved = GameRules.petdropbpmax;
    GameRules.petdropbpmax = 0;
    // A roll packs five fields of four bits. With no loss allowed each is at its top of 4, which
    // makes 0x44444 and a sum of 20.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(CHARA_rollRateDrop(), 0x44444);
    for (int rule : {1, 3, 200}) {
        GameRules.petdropbpmax = rule;
        int unchanged = 0;
        for (int i = 0; i < 3000; ++i) {
            const int v = CHARA_rollRateDrop();
            int sum = 0;
            for (int f = 0; f < 5; ++f) {
                // Field f sits at bits 4f to 4f + 3. For 0x44434, field 1 is 3 and the sum is 19,
                // a loss of 1.
                const int field = (v >> (4 * f)) & 15;
                ASSERT_LE(field, 4);
                sum += field;
            }
            EXPECT_EQ(v >> 20, 0);
            // The rule limits the total loss over the five fields: 3 leaves a sum of at least 17.
            // A rule of 200 is more than there is to lose, so it is cut to 20 and the sum may
            // reach 0.
            EXPECT_GE(sum, 20 - std::min(rule, 20));
            unchanged += v == 0x44444;
        }
        // A roll without any loss must remain possible under each rule.
        EXPECT_GT(unchanged, 0) << rule;
    }
    // This test has no fixture to reset the rules, so it puts the global value back itself.
    GameRules.petdropbpmax = saved;
}

TEST(ThreadRandom, ALaterSetUpCallKeepsTheSeededDraws) {
    UTIL_seedThreadRandom(42);
    std::vector<int> seeded;
    for (int i = 0; i < 20; ++i) seeded.push_back(UTIL_random(0, 1 << 30));
    UTIL_seedThreadRandom(42);
    // The set-up call must notice that this thread is already seeded; seeding again here would
    // change the draws that follow and make seeded tests depend on call order.
    UTIL_initThreadRandom();
    std::vector<int> again;
    for (int i = 0; i < 20; ++i) again.push_back(UTIL_random(0, 1 << 30));
    EXPECT_EQ(seeded, again);
    // A new thread still gets generators of its own seeded from the device, by the call or the first draw.
    bool setUp = false, firstDraw = false;
    std::thread([&] {
        UTIL_initThreadRandom();
        // A default-constructed generator has a fixed state, so being equal to one would mean this
        // thread's generator was not seeded.
        setUp = !(UTIL_gameTwister() == std::mt19937{}) && !(UTIL_dungeonMinstd() == std::minstd_rand{});
    }).join();
    std::thread([&] {
        UTIL_random(0, 9);
        // No set-up call was made in this thread. One draw from UTIL_random has to seed the script
        // generator too, although the draw itself does not name it.
        firstDraw = !(UTIL_scriptTwister() == std::mt19937{});
    }).join();
    EXPECT_TRUE(setUp);
    EXPECT_TRUE(firstDraw);
}

TEST(EnemyPositions, ShuffleFillsAnUnsetOrderAndKeepsASetOne) {
    UTIL_seedThreadRandom(5);
    for (int i = 0; i < 50; ++i) {
        // The -1 in the first place alone marks the order as unset; the 7s behind it are
        // overwritten. Sorting the result shows that each position from 0 to 9 occurs once,
        // whatever the order.
        int order[10] = {-1, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        BATTLE_shuffleEnemyPosition(order);
        std::vector<int> sorted(order, order + 10);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
    // The first place holds a real position, so the order counts as set and must come back
    // unchanged.
    int set[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    BATTLE_shuffleEnemyPosition(set);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(set[i], i);
}

}  // namespace
