// The script constant table: every row's catalogue entry exists and names the expected constant,
// and the table built at start-up takes the two bag values from the game rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/codepage.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"

namespace {

// Checks the script constant table from both ends: the static source rows against the message
// catalogue, and the finished table for its values. The fixture loads the catalogue once for the
// suite, since the tests read constant names from it. One test walks the source rows by index. The
// other two build the table and walk it up to the entry with a null name, converting GBK names to
// UTF-8 where they are compared with literals outside ASCII.
class ConstSource : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
};

TEST_F(ConstSource, CatalogueNamesEveryConstant) {
    const int n = CONST_sourceCount();
    // An empty or truncated table would let the loop below pass without checking anything, so the
    // test stops here.
    ASSERT_GT(n, 400);
    // The row just past the count is the end marker.
    EXPECT_EQ(ConstSourceTable[n].msgId, -1);
    std::set<int> ids;
    std::string missing;
    for (int i = 0; i < n; ++i) {
        const int id = ConstSourceTable[i].msgId;
        // insert reports false in second when the id is already in the set, which is how a shared
        // message shows up.
        EXPECT_TRUE(ids.insert(id).second) << "message " << id << " used twice";
        EXPECT_TRUE((id >= 2500 && id <= 3904) || id == 7000 || id == 7001) << id;
        char* name = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        // Catalogue texts end in a percent sign that the default names lack, so it is added before
        // comparing.
        const std::string expected = std::string(CONST_sourceDefaultName(i)) + "%";
        if (expected != name)
            missing += std::to_string(id) + " " + expected + " (catalogue: \"" + name + "\")\n";
        std::free(name);
    }
    EXPECT_EQ(missing, "");
}

TEST_F(ConstSource, BuiltTableTakesBagValuesFromTheGameRules) {
    // Both rules are set before the build because the builder reads them; the two values differ,
    // so swapped rows would be noticed.
    GameRules.extbagpage = 3;
    GameRules.defaultbagsize = 88;
    const ConstEntry* t = CONST_buildScriptConstTable();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ScriptConstTable, t);
    EXPECT_EQ(t[ScriptConstCount].name, nullptr);
    int found = 0;
    for (const ConstEntry* e = t; e->name; ++e) {
        // The stored length includes the percent sign but not the NUL: EXTBAGPAGE% has 11.
        EXPECT_EQ(e->len, static_cast<int32_t>(std::strlen(e->name)));
        if (std::strcmp(e->name, "EXTBAGPAGE%") == 0) {
            EXPECT_EQ(e->value, 3);
            ++found;
        }
        if (std::strcmp(e->name, "EXTITEMMAX%") == 0) {
            EXPECT_EQ(e->value, 88);
            ++found;
        }
        if (std::strcmp(e->name, "ITEM_OTHERFLG_DISABLE%") == 0) {
            EXPECT_EQ(e->value, 0x40000000);
        }
        if (std::strcmp(e->name, "RANKDOWNFLG%") == 0) {
            EXPECT_EQ(e->value, 256);
        }
    }
    // The value checks in the loop run only for rows that exist, so this count catches a missing
    // bag constant.
    EXPECT_EQ(found, 2);
}

// The field numbers of the game-data tables that the Data module takes are constants of their own
// families, and name the fields the tables use.
TEST_F(ConstSource, GameDataFieldsHaveTheirConstants) {
    std::map<std::string, int> values;
    for (const ConstEntry* e = CONST_buildScriptConstTable(); e->name; ++e) {
        char* name = ICONV_toUtf8(e->name, nullptr, "GBK");
        // The key is a copy, so the converted buffer can be freed right after.
        values[name] = e->value;
        std::free(name);
    }
    const struct {
        const char* name;
        int value;
    } cases[] = {
        {"Enemy_编号%", ENEMY_ID},
        {"Enemy_Base编号%", ENEMY_BASEID},
        {"Enemy_掉落物品1%", 11},
        {"Enemy_偷窃几率5%", 40},
        {"Enemy_Talk编号%", 45},
        {"Enemy_名字%", 4000},
        {"Enemy_战术%", 4001},
        {"EnemyBase_编号%", ENEMYBASE_ID},
        {"EnemyBase_抗遗忘%", 23},
        {"EnemyBase_闪躲%", 26},
        {"EnemyBase_图鉴编号%", 32},
        {"EnemyBase_能否捕捉%", 34},
        {"EnemyBase_出生技能10%", 44},
        {"EnemyBase_名字%", 4000},
        {"ENCOUNT_USE%", ENCOUNT_USE},
        {"ENCOUNT_INDEX%", ENCOUNT_INDEX},
        {"ENCOUNT_ENEMYLEVEL%", ENCOUNT_ENEMYLEVEL},
        {"ENCOUNT_CREATEPROB10%", 32},
        {"ENCOUNT_HEIGHT%", ENCOUNT_HEIGHT},
        {"ENCOUNT_GROUP_ID%", ENCOUNT_GROUP_ID},
        {"ENCOUNT_GROUP_ENEMY_ID1%", ENCOUNT_GROUP_ENEMY_ID1},
        {"ENCOUNT_GROUP_ABSOLUTE10%", 32},
        {"ENCOUNT_GROUP_FORMATION%", 4001},
        {"JOBS_ID%", JOBS_ID},
        {"JOBS_REQUIRESKILL5%", 8},
        {"JOBS_SYSTEMNAME%", 4001},
        {"JOBS_ANCESTRY_ID%", JOBS_ANCESTRY_ID},
        {"JOBS_ANCESTRY_RATE7%", 14},
        {"JOBS_ANCESTRY_FAMELIMIT%", 15},
        {"JOBS_ANCESTRY_NAME%", 4000},
    };
    for (const auto& c : cases) {
        const auto it = values.find(c.name);
        // Stops the test before the end iterator would be dereferenced.
        ASSERT_NE(it, values.end()) << c.name;
        EXPECT_EQ(it->second, c.value) << c.name;
    }
    // Whole families: every integer field and every string field once.
    const struct {
        const char* prefix;
        // Needed where one family's prefix begins another's: ENCOUNT_GROUP_ID% also starts with
        // ENCOUNT_ and would be counted twice. Enemy_ needs none, as its underscore already rules
        // out EnemyBase_.
        const char* notPrefix;
        int count;
    } families[] = {{"Enemy_", nullptr, ENEMY_INTNUM + 2},
                    {"EnemyBase_", nullptr, ENEMYBASE_INTNUM - 3 + 1},  // three columns have no name
                    {"ENCOUNT_", "ENCOUNT_GROUP_", ENCOUNT_DATANUM},
                    {"ENCOUNT_GROUP_", nullptr, ENCOUNT_GROUP_INTNUM + 2},
                    {"JOBS_", "JOBS_ANCESTRY_", JOBS_DATAINTNUM + 2},
                    {"JOBS_ANCESTRY_", nullptr, JOBS_ANCESTRY_DATAINTNUM + 1}};
    for (const auto& f : families) {
        int n = 0;
        // rfind from position 0 can match only at the start, making it a prefix test.
        for (const auto& [name, value] : values)
            if (name.rfind(f.prefix, 0) == 0 && (!f.notPrefix || name.rfind(f.notPrefix, 0) != 0)) ++n;
        EXPECT_EQ(n, f.count) << f.prefix;
    }
}

}  // namespace
