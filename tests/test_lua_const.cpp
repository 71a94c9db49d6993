// The script constant table: every row's catalogue entry exists and names the expected constant,
// and the table built at start-up takes the two bag values from the game rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/codepage.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/translate.h"

namespace {

class ConstSource : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
};

TEST_F(ConstSource, CatalogueNamesEveryConstant) {
    const int n = CONST_sourceCount();
    ASSERT_GT(n, 400);
    EXPECT_EQ(ConstSourceTable[n].msgId, -1);
    std::set<int> ids;
    std::string missing;
    for (int i = 0; i < n; ++i) {
        const int id = ConstSourceTable[i].msgId;
        EXPECT_TRUE(ids.insert(id).second) << "message " << id << " used twice";
        EXPECT_TRUE((id >= 2500 && id <= 3904) || id == 7000 || id == 7001) << id;
        char* name = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const std::string expected = std::string(CONST_sourceDefaultName(i)) + "%";
        if (expected != name)
            missing += std::to_string(id) + " " + expected + " (catalogue: \"" + name + "\")\n";
        std::free(name);
    }
    EXPECT_EQ(missing, "");
}

TEST_F(ConstSource, BuiltTableTakesBagValuesFromTheGameRules) {
    GameRules.extbagpage = 3;
    GameRules.defaultbagsize = 88;
    const ConstEntry* t = CONST_buildScriptConstTable();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ScriptConstTable, t);
    EXPECT_EQ(t[ScriptConstCount].name, nullptr);
    int found = 0;
    for (const ConstEntry* e = t; e->name; ++e) {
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
    EXPECT_EQ(found, 2);
}

}  // namespace
