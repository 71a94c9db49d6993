// YAML data tables: entry validation, the messages of bad entries and files, and the look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/game_rules.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "support/test_env.h"

namespace {

// Small stand-in tables of the item, material, enemy-base and skill subsystems: id n has row n - 1
// for ids 1..10.
int smallIndex(int id) {
    // Ids such as 12, 77 and 99 give -1, and the tests use them to provoke the loaders' "not
    // found" and "invalid itemid" messages.
    return id >= 1 && id <= 10 ? id - 1 : -1;
}
// Records what the pet style loader passes to its setter, keyed by row rather than by id. It is
// shared by the whole process, so SetUp clears it before each test.
std::map<int, int> StylesSet;
void setStyle(int row, int style) {
    StylesSet[row] = style;
}

class YamlTablesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override {
        YamlTableLinks links;
        links.itemSetIndex = smallIndex;
        links.materialIndex = smallIndex;
        links.enemyBaseIndex = smallIndex;
        links.setEnemyBaseStyle = setStyle;
        links.skillIndex = smallIndex;
        // Must come before a loader runs, since the loaders turn ids into rows through these
        // links.
        YAML_setTableLinks(links);
        StylesSet.clear();
    }
    // Writes a file, points the game rule at it, runs the loader; returns its console output.
    std::string load(char (&rule)[64], int (*loader)(), const std::string& content, int* result) {
        // Each call overwrites the same t.yml, so a second load in one test reads only its new
        // content.
        testenv::writeFile(dir_.file("t.yml"), content);
        strcpy(rule, dir_.file("t.yml").c_str());
        // Only one stdout capture can be active at a time, so each capture is ended by
        // GetCapturedStdout before the next begins.
        testing::internal::CaptureStdout();
        *result = loader();
        return testing::internal::GetCapturedStdout();
    }
    testenv::TempDir dir_;
};

TEST_F(YamlTablesTest, LoginPoints) {
    int r = 0;
    std::string out = load(GameRules.loginpointfile, LOGINPOINT_readFile,
                           "init:\n  - [0, 1000, 141, 148]\n"
                           "0:\n  - [1, 2, 3]\n  - [town, 5, 6, 7]\n  - 9\n"
                           "-5:\n  - [1, 1, 1, 1]\n"
                           "abc:\n  - [1, 1, 1, 1]\n"
                           "2: notalist\n"
                           "3: []\n"
                           "4:\n  - [1, 1, 1, 1]\n4:\n  - [2, 2, 2, 2]\n  - [3, 3, 3, 3]\n",
                           &r);
    // Bad entries do not fail the load: the result stays 1, and this loader prints nothing about
    // what it skips.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(out, "");
    auto init = LOGINPOINT_find(LOGINPOINT_INIT_KEY);
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init->size(), 1u);
    EXPECT_EQ((*init)[0].floor, 1000);
    EXPECT_EQ((*init)[0].y, 148);
    auto zero = LOGINPOINT_find(0);
    ASSERT_NE(zero, nullptr);
    ASSERT_EQ(zero->size(), 1u);      // the three-item point and the scalar are skipped
    EXPECT_EQ((*zero)[0].mapset, 0);  // "town" takes the fallback
    EXPECT_EQ((*zero)[0].floor, 5);
    // A negative key and a value that is no list leave no entry at all, while the empty list under
    // 3 is kept and found as an empty one.
    EXPECT_EQ(LOGINPOINT_find(-5), nullptr);
    EXPECT_EQ(LOGINPOINT_find(2), nullptr);
    ASSERT_NE(LOGINPOINT_find(3), nullptr);
    EXPECT_TRUE(LOGINPOINT_find(3)->empty());
    ASSERT_NE(LOGINPOINT_find(4), nullptr);
    EXPECT_EQ(LOGINPOINT_find(4)->size(), 2u);  // the later list replaces the earlier

    // A held list survives a reload that replaces the table.
    auto held = LOGINPOINT_find(4);
    // Valid YAML whose root is a list still counts as a successful load, but the table ends up
    // empty. The pointer taken before it keeps its own two points.
    out = load(GameRules.loginpointfile, LOGINPOINT_readFile, "[not, a, map]\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(LOGINPOINT_find(4), nullptr);
    EXPECT_EQ(held->size(), 2u);
}

TEST_F(YamlTablesTest, PassiveSkills) {
    int r = 0;
    // The negative id and the non-number are skipped without ending the list, so the 7 after them
    // is still read.
    load(GameRules.passivefile, PASSIVE_readFile, "PassiveSkill: [1, -3, x, 7]\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(PASSIVE_isPassiveSkill(1));
    EXPECT_TRUE(PASSIVE_isPassiveSkill(7));
    EXPECT_FALSE(PASSIVE_isPassiveSkill(-3));
    // A file without the PassiveSkill key succeeds and leaves no passive skills from the load
    // before.
    load(GameRules.passivefile, PASSIVE_readFile, "Other: [1]\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_FALSE(PASSIVE_isPassiveSkill(1));
}

TEST_F(YamlTablesTest, PetStyles) {
    int r = 0;
    // Both lines for 12 are handled. With 8 the style is reported, although 12 is unknown too;
    // with 3 the style passes and the look-up fails. A negative id gets its own message, and a
    // value that is no scalar is printed as "-".
    std::string out =
        load(GameRules.petstylefile, PETSTYLE_readFile, "12: 8\n12: 3\n-1: 3\n5: 4\n6: [1]\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_NE(out.find("invalid enemy_base style value: 12: 8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("not found enemy_base: 12: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid enemy_base id: -1: 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid enemy_base style value: 6: -\n"), std::string::npos) << out;
    // Only 5: 4 is valid: id 5 becomes row 4, which receives style 4.
    EXPECT_EQ(StylesSet, (std::map<int, int>{{4, 4}}));
}

TEST_F(YamlTablesTest, ItemMaterials) {
    int r = 0;
    std::string out = load(GameRules.itemmaterialextfile, ITEMMATERIAL_readExtFile,
                           "3:\n  0: 2\n  1: 99\n  2: 4\n"  // the second inner entry is bad
                           "4:\n  -1: 2\n"
                           "5:\n  0: x\n"
                           "6: 7\n"
                           "77:\n  0: 1\n",
                           &r);
    EXPECT_EQ(r, 1);
    // The look-up returns the material's row, not its id: material 2 is row 1.
    EXPECT_EQ(ITEMMATERIAL_find(3, 0), 1);
    EXPECT_EQ(ITEMMATERIAL_find(3, 1), -1);
    EXPECT_EQ(ITEMMATERIAL_find(3, 2), -1);  // dropped with the rest of the item
    EXPECT_NE(out.find("not found materialId: 3 1 99\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid itemType: 4 -1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid materialId: 5 0 x\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid item data: 6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid itemid: 77\n"), std::string::npos) << out;
    // The map is not emptied by a second load.
    load(GameRules.itemmaterialextfile, ITEMMATERIAL_readExtFile, "4:\n  1: 5\n", &r);
    // Item 3 is absent from the second file yet still found, and item 4's material 5 is stored as
    // row 4.
    EXPECT_EQ(ITEMMATERIAL_find(3, 0), 1);
    EXPECT_EQ(ITEMMATERIAL_find(4, 1), 4);
}

TEST_F(YamlTablesTest, SkillGroups) {
    int r = 0;
    // An unknown skill is dropped alone and the rest of its group stays, unlike an item's
    // materials, where a bad entry ends the item.
    std::string out =
        load(GameRules.skillgroupfile, SKILLGROUP_readFile, "5: [1, 99999]\n-2: [1]\n6: 3\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(SKILLGROUP_contains(5, 1));
    EXPECT_FALSE(SKILLGROUP_contains(5, 99999));
    EXPECT_NE(out.find("ignore invalid skillId: 99999\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid groupId: -2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid group data: 6\n"), std::string::npos) << out;
    load(GameRules.skillgroupfile, SKILLGROUP_readFile, "5: [2]\n", &r);
    EXPECT_FALSE(SKILLGROUP_contains(5, 1));  // the group's set is replaced
    EXPECT_TRUE(SKILLGROUP_contains(5, 2));
}

TEST_F(YamlTablesTest, BrokenAndMissingFiles) {
    // Neither the bracket nor the brace is closed, so parsing itself fails, which is a different
    // case from a readable file with bad entries.
    const std::string broken = "a: [1, 2\nb: {\n";
    // The loud flag says whether the loader prints a message when its whole file cannot be used;
    // the quiet ones report it only by returning 0.
    const struct {
        char* rule;
        int (*loader)();
        bool loud;
    } cases[] = {
        {GameRules.loginpointfile, LOGINPOINT_readFile, false},
        {GameRules.passivefile, PASSIVE_readFile, false},
        {GameRules.petstylefile, PETSTYLE_readFile, true},
        {GameRules.itemmaterialextfile, ITEMMATERIAL_readExtFile, true},
        {GameRules.skillgroupfile, SKILLGROUP_readFile, true},
    };
    testenv::writeFile(dir_.file("broken.yml"), broken);
    for (const auto& c : cases) {
        strcpy(c.rule, dir_.file("broken.yml").c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.loader(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        // Comparing with the flag checks both directions: a loud loader must print the message and
        // a quiet one must not.
        EXPECT_EQ(out.find("invalid token") != std::string::npos, c.loud) << out;

        strcpy(c.rule, "/nonexistent/t.yml");
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.loader(), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("invalid file") != std::string::npos, c.loud) << out;
    }
}

TEST_F(YamlTablesTest, SampleTablesLoad) {
    const std::string data = std::string(DRAVO_SAMPLE_DIR) + "/data/";
    // Each rule field holds 64 chars. The longest name, itemmaterial.yml, needs 17 with its
    // terminator, so 24 leaves some room: a directory of 39 chars runs, one of 40 skips.
    if (data.size() + 24 >= sizeof GameRules.loginpointfile) GTEST_SKIP() << "source path too long";
    strcpy(GameRules.loginpointfile, (data + "loginPoints.yml").c_str());
    strcpy(GameRules.passivefile, (data + "passive.yml").c_str());
    strcpy(GameRules.petstylefile, (data + "petStyle.yml").c_str());
    strcpy(GameRules.itemmaterialextfile, (data + "itemmaterial.yml").c_str());
    strcpy(GameRules.skillgroupfile, (data + "skillgroup.yml").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(LOGINPOINT_readFile(), 1);
    EXPECT_EQ(PASSIVE_readFile(), 1);
    EXPECT_EQ(PETSTYLE_readFile(), 1);
    EXPECT_EQ(ITEMMATERIAL_readExtFile(), 1);
    EXPECT_EQ(SKILLGROUP_readFile(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(LOGINPOINT_find(LOGINPOINT_INIT_KEY), nullptr);
    EXPECT_NE(LOGINPOINT_find(0), nullptr);
}

}  // namespace
