// The recipe, material and item auto files read from small files (accepted and refused lines, the id
// maps, the recipe lists per skill), the recipe list a player is sent, and the "giverecipe" command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_recipes.h"
#include "core/translate.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_event.h"
#include "test_recipe_fixture.h"

namespace {

using recipetest::consoleMsg;
using recipetest::consoleText;
using recipetest::recipeLine;
using namespace recipetest;

std::string num(int v) {
    return std::to_string(v);
}

// The tests pass these catalogue numbers to consoleMsg, TRANSLATE_getText or TRANSLATE_format
// instead of spelling the texts out. Rewording an entry therefore breaks no check, but renumbering
// one does.
constexpr int kMsgSyntax = 9;
constexpr int kMsgNoSkill = 300;
constexpr int kMsgNoItem = 302;
constexpr int kMsgGiveRecipeSyntax = 1137;
constexpr int kMsgNoSuchRecipe = 601;
constexpr int kMsgRecipeLearnt = 1218;

// The read helpers all work the same way: the content goes into the fixture's temporary directory
// through setupFile, along with the SetupConfig entry for that kind of file. The reader then runs
// while the console is captured, and the captured text is returned for the test to search.
// runEvent does the same for one line of event script.
class RecipeTables : public RecipeFixture {
  protected:
    std::string path(const char* name) const { return tmp.file(name); }
    // `expect` is the reader's own result, 1 for an accepted file and 0 for a refused one. A wrong
    // result is only an EXPECT failure, so the console text still reaches the caller and can be
    // printed.
    std::string readMaterials(const std::string& content, int expect = 1) {
        worldtest::setupFile(SetupConfig.itemmaterialfile, tmp, "itemmaterial.txt", content);
        return maptest::captured([&] { EXPECT_EQ(ITEM_readMaterialFile(), expect); });
    }
    std::string readItemAuto(const std::string& content, int expect = 1) {
        worldtest::setupFile(SetupConfig.itemautofile, tmp, "itemauto.txt", content);
        return maptest::captured([&] { EXPECT_EQ(ITEM_readItemAutoFile(), expect); });
    }
    // The recipe ids of the rows in order.
    static std::vector<int> recipeIds() {
        std::vector<int> out;
        // Rows are numbered from 0 in the order they were accepted, so a refused line leaves no
        // gap in this list.
        for (int r = 0; r < ITEM_getRecipeNum(); ++r) out.push_back(ITEM_getRecipe(r)->data[ITEM_RECIPE_ID]);
        return out;
    }
    // The "xmgQ" lines of fd as (skill slot, text).
    static std::vector<std::pair<int, std::string>> recipeLists(int fd) {
        std::vector<std::pair<int, std::string>> out;
        for (const std::string& l : named(fd, "xmgQ")) {
            const auto f = chartest::fields(l);
            // f.at(1) throws when a line carries no slot, which fails the test, while a missing
            // list text is tolerated and read as empty.
            out.emplace_back(chartest::decodeInt(f.at(1)), f.size() > 2 ? chartest::unescape(f[2]) : "");
        }
        return out;
    }
    // Runs one event line for the talker; the console output.
    std::string runEvent(Chara* talker, const std::string& line, int* result) {
        // These two globals form the prefix of a refusal, "data/npc/t.txt:4 ", which
        // GiveRecipeRefusesWhatIsNoRecipe looks for. They must be set before the command runs.
        std::snprintf(EventScriptPath, sizeof EventScriptPath, "data/npc/t.txt");
        EventScriptLineNo = 4;
        char buf[EVENT_LINE_SIZE];
        // The command gets a writable buffer of the size scripts use; a line of EVENT_LINE_SIZE
        // bytes or more would be cut here.
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        return maptest::captured(
            [&] { *result = NPC_EventRunCommand(talker, talker, buf, "", nullptr, nullptr); });
    }
};

std::string sword(const std::string& id, const std::string& product,
                  const std::string& skill = num(kSmithing)) {
    // A name and 14 columns in the order of ItemRecipe::data. Empty columns are read as -1, so
    // sword("3", num(kSword)) becomes {3, kSword, kSmithing, 5, kGem, kWood, -1, -1, -1, 2, 1, -1,
    // -1, -1}.
    return recipeLine("Sword",
                      {id, product, skill, "5", num(kGem), num(kWood), "", "", "", "2", "1", "", "", ""});
}

// ---- the recipe file ---------------------------------------------------------------------------------

TEST_F(RecipeTables, RecipeLinesAreAcceptedOrRefusedWithTheirLineNumbers) {
    const std::string longName(300, 'n');  // a line far past 255 bytes is read whole
    const std::string out = readRecipes(
        "# recipes\n"                                              // line 1
        "\n" +                                                     // line 2
        sword("3", num(kSword)) +                                  // line 3: row 0
        sword("4", "999") +                                        // line 4: no such product
        sword("5", num(kSword), "77") +                            // line 5: no such skill
        recipeLine("Short", {"6", num(kSword), num(kSmithing)}) +  // line 6: columns missing
        recipeLine(longName, {"7", num(kWood), num(kSmithing), "", "", "", "", "", "", "", "", "", "", ""}) +
        "Crlf\t8\t" + num(kWood) + "\t" + num(kSmithing) + "\t1\t\t\t\t\t\t\t\t\t\t\r\n" +  // line 8
        sword("-2", num(kSword)) +                                                          // line 9
        recipeLine("Badmat", {"9", num(kSword), num(kSmithing), "1", "12345", "", "", "", "", "1", "", "", "",
                              ""}));  // line 10: a material without template
    EXPECT_EQ(recipeIds(), (std::vector<int>{3, 7, 8, -2}));
    // A missing product and a missing material give the same text, so only the line numbers, 4
    // here and 10 below, tell the two cases apart.
    EXPECT_NE(out.find(consoleMsg(kMsgNoItem, path("itemrecipe.txt").c_str(), 4)), std::string::npos) << out;
    EXPECT_NE(out.find(consoleMsg(kMsgNoSkill, path("itemrecipe.txt").c_str(), 5)), std::string::npos) << out;
    EXPECT_NE(out.find(consoleMsg(kMsgSyntax, path("itemrecipe.txt").c_str(), 6)), std::string::npos) << out;
    EXPECT_NE(out.find(consoleMsg(kMsgNoItem, path("itemrecipe.txt").c_str(), 10)), std::string::npos) << out;
    EXPECT_NE(out.find(consoleText(TRANSLATE_getText(5))), std::string::npos);  // the warning tag

    const ItemRecipe* r = ITEM_getRecipe(0);
    EXPECT_STREQ(r->name, "Sword");
    // Copied into a vector so that one comparison covers all columns and a failure prints the
    // whole row.
    const std::vector<int> fields(r->data, r->data + ITEM_RECIPE_DATAINTNUM);
    EXPECT_EQ(fields, (std::vector<int>{3, kSword, kSmithing, 5, kGem, kWood, -1, -1, -1, 2, 1, -1, -1, -1}));
    // The line is read whole but the name is cut: of 300 letters the first 63 are kept, and the
    // columns behind the name are still found.
    EXPECT_EQ(std::string(ITEM_getRecipe(1)->name), longName.substr(0, 63));
    EXPECT_EQ(ITEM_getRecipe(1)->data[ITEM_RECIPE_EXP], -1);  // an empty column stays -1
    EXPECT_STREQ(ITEM_getRecipe(2)->name, "Crlf");
    EXPECT_EQ(ITEM_getRecipe(2)->data[ITEM_RECIPE_EXP], 1);

    // The id map: the row of each id, nothing for a negative, refused or unknown id.
    const struct {
        // Id -2 sits in row 3, yet the map does not know it, so such a recipe can be reached by
        // row only. 100000 lies far above the highest accepted id, 8, and must be answered without
        // reading past the map.
        int id, row;
    } map[] = {{3, 0}, {7, 1}, {8, 2}, {-2, -1}, {4, -1}, {0, -1}, {9, -1}, {100000, -1}};
    for (const auto& m : map) EXPECT_EQ(ITEM_getRecipeRow(m.id), m.row) << m.id;
    char done[128];
    // The closing message carries 4, the number of accepted rows, not the ten lines of the file.
    EXPECT_NE(out.find(consoleText(TRANSLATE_format(done, sizeof done, 299, 4))), std::string::npos) << out;
}

TEST_F(RecipeTables, RecipeFilesWithoutAnIdAboveZeroOrUnreadableStopTheStart) {
    // None of the three files yields an id above zero: the first has id 0 and an empty id column,
    // which reads as -1, the second only a comment, and the third nothing at all.
    for (const std::string& content :
         {sword("0", num(kSword)) + sword("", num(kSword)), std::string("# nothing\n"), std::string()}) {
        const std::string out = readRecipes(content, 0);
        EXPECT_NE(out.find("err: max id error"), std::string::npos) << out;
        // A refused file leaves an empty table behind, and the id map must answer -1 even for id
        // 0, which the first file did contain.
        EXPECT_EQ(ITEM_getRecipeNum(), 0);
        EXPECT_EQ(ITEM_getRecipeRow(0), -1);
    }
    // The path is set directly instead of through setupFile, which would create the file.
    std::snprintf(SetupConfig.itemrecipefile, sizeof SetupConfig.itemrecipefile, "%s",
                  path("absent.txt").c_str());
    const std::string out = maptest::captured([] { EXPECT_EQ(ITEM_readRecipeFile(), 0); });
    EXPECT_NE(out.find("file open error"), std::string::npos);
}

TEST_F(RecipeTables, RecipesAreListedPerSkillInFileOrder) {
    readRecipes(sword("1", num(kWood), num(kTailoring)) + sword("2", num(kWood), num(kCarving)) +
                sword("3", num(kWood), num(kSmithing)) + sword("4", num(kWood), num(kTailoring)));
    // Skills are numbered by first appearance in the file. The fourth recipe is for tailoring
    // again, so it joins that skill's list and the count stays 3.
    ASSERT_EQ(ITEM_getRecipeSkillNum(), 3);
    EXPECT_EQ(ITEM_getRecipeSkillId(0), kTailoring);
    EXPECT_EQ(ITEM_getRecipeSkillId(1), kCarving);
    EXPECT_EQ(ITEM_getRecipeSkillId(2), kSmithing);
    // The lists hold row numbers, not recipe ids: recipes 1 and 4 are rows 0 and 3.
    EXPECT_EQ(*ITEM_getSkillRecipeRows(kTailoring), (std::vector<int>{0, 3}));
    EXPECT_EQ(*ITEM_getSkillRecipeRows(kCarving), (std::vector<int>{1}));
    // A skill without recipes has no list at all, so a caller must check for null before it
    // dereferences the result as the lines above do.
    EXPECT_EQ(ITEM_getSkillRecipeRows(99), nullptr);
    for (int skill : {kTailoring, kCarving, kSmithing}) EXPECT_TRUE(ITEM_skillHasRecipes(skill)) << skill;
    EXPECT_FALSE(ITEM_skillHasRecipes(99));
}

// ---- the material file ----------------------------------------------------------------------------

std::string materialLine(const std::string& name, int id, int values) {
    std::vector<std::string> cols = {name, num(id)};
    // The id counts as the first value, so 73 values are the id and 24 groups of mode, min and
    // max. v = 1, 4, 7 and so on is a mode of 0; the first group is 0, 1000002, 1000003 and the
    // last one ends with 1000072.
    for (int v = 1; v < values; ++v) cols.push_back(v % 3 == 1 ? "0" : num(1000000 + v));  // wide numbers
    return worldtest::tabs(cols);
}

TEST_F(RecipeTables, MaterialLinesNeedAllTheirColumns) {
    std::string emptyColumns = materialLine("Hollow", 5, 73);
    // Only the 0 goes and both tabs stay, so the line still has all its columns and must be
    // accepted, unlike the one that is a value short.
    emptyColumns.replace(emptyColumns.find("\t0\t"), 3, "\t\t");          // the first mode left empty
    const std::string out = readMaterials(materialLine("Iron", 2, 73) +   // line 1, far past 255 bytes
                                          materialLine("Short", 3, 72) +  // line 2: one value missing
                                          emptyColumns);                  // line 3
    ASSERT_EQ(ITEM_getMaterialNum(), 2);
    EXPECT_NE(out.find(consoleMsg(kMsgSyntax, path("itemmaterial.txt").c_str(), 2)), std::string::npos)
        << out;
    const ItemMaterial* iron = ITEM_getMaterial(ITEM_getMaterialIndex(2));
    ASSERT_NE(iron, nullptr);
    EXPECT_STREQ(iron->name, "Iron");
    EXPECT_EQ(iron->change[0].mode, 0);
    EXPECT_EQ(iron->change[0].min, 1000002);
    EXPECT_EQ(iron->change[23].max, 1000072);
    // An empty mode column reads as 0 here, whereas an empty recipe column stays -1.
    EXPECT_EQ(ITEM_getMaterial(ITEM_getMaterialIndex(5))->change[0].mode, 0);
    // The refused id, zero, a negative id, the first id past the highest one and a huge one: the
    // lookup has to check its range before it uses the id as an index.
    for (int id : {3, 0, -1, 6, 1 << 30}) EXPECT_EQ(ITEM_getMaterialIndex(id), -1) << id;
    // The nth group of a material line changes the item field at position n of this table.
    // Checking both ends shows a shift in the order of either side.
    EXPECT_EQ(ITEM_materialChangeField[0], ITEMSET_MAXDURABILITY);
    EXPECT_EQ(ITEM_materialChangeField[23], ITEMSET_MODIFYINTELLIGENCE);

    const std::string none = readMaterials(materialLine("Zero", 0, 73), 0);
    EXPECT_NE(none.find("err: max id error"), std::string::npos);
    // Id 2 was found before this read. A failed read does not keep the previous table.
    EXPECT_EQ(ITEM_getMaterialIndex(2), -1);
}

// ---- the item auto file ---------------------------------------------------------------------------

std::string autoLine(const std::string& name, int key, int columns) {
    std::vector<std::string> cols = {name, num(key)};
    // Each value is its own column number, counted from 1 with the name as column 1 and the key as
    // column 2. A field that reads 3 therefore came from the third column.
    for (int c = 3; c <= columns; ++c) cols.push_back(num(c));
    return worldtest::tabs(cols);
}

TEST_F(RecipeTables, ItemAutoLinesAreKeyedAndShortOnesCountedButDropped) {
    const std::string out =
        readItemAuto(autoLine("Blade of a very long name past the limit", 4, 16) +  // line 1
                     autoLine("Short", 6, 15) +                                     // line 2
                     "Lonely\n" +                                                   // line 3
                     autoLine("Negative", -3, 16));                                 // line 4
    // The two kept rows are the blade and the negative key; the line with 15 columns and the one
    // with only a name are dropped.
    ASSERT_EQ(ITEM_getItemAutoNum(), 2);
    const ItemAutoRow* blade = ITEM_getItemAuto(ITEM_getItemAutoRow(4));
    ASSERT_NE(blade, nullptr);
    EXPECT_STREQ(blade->name, "Blade of a very long name past ");  // 31 bytes
    EXPECT_EQ(blade->data[ITEM_AUTO_KEY], 4);
    EXPECT_EQ(blade->data[ITEM_AUTO_RATE_ATTACK], 3);
    EXPECT_EQ(blade->data[ITEM_AUTO_BOTHHAND], 16);
    // Key 6 stood on a dropped line. Key -3 does have a row, but as with negative recipe ids the
    // lookup does not find it.
    EXPECT_EQ(ITEM_getItemAutoRow(6), -1);
    EXPECT_EQ(ITEM_getItemAutoRow(-3), -1);
    EXPECT_NE(out.find(consoleMsg(kMsgSyntax, path("itemauto.txt").c_str(), 2)), std::string::npos) << out;
    EXPECT_NE(out.find(consoleMsg(kMsgSyntax, path("itemauto.txt").c_str(), 3)), std::string::npos) << out;
    char done[128];
    // The closing message says 3 although the table holds two rows, so this number must not be
    // taken for ITEM_getItemAutoNum().
    EXPECT_NE(out.find(consoleText(TRANSLATE_format(done, sizeof done, 270, 3))), std::string::npos) << out;

    std::snprintf(SetupConfig.itemautofile, sizeof SetupConfig.itemautofile, "%s",
                  path("absent.txt").c_str());
    EXPECT_NE(maptest::captured([] { EXPECT_EQ(ITEM_readItemAutoFile(), 0); }).find(" err\n"),
              std::string::npos);
}

// ---- the recipe list --------------------------------------------------------------------------------

TEST_F(RecipeTables, ThePlayerIsSentTheRecipesItKnows) {
    readCraftRecipes();
    // With no second explanation on any of the three items, the field after the product name is
    // empty, as in "sword||60" below.
    for (int id : {kSword, kGem, kWood})
        ITEM_itemSetArray[ITEM_getItemSetIndex(id)].part.data[ITEMSET_EXPLANATION2] = -1;
    Chara* c = crafter(1, "smith", 1);
    CHAR_sendRecipes(c, 0);
    EXPECT_TRUE(recipeLists(1).empty());  // nothing known: nothing sent

    CHAR_setRecipe(c, kRecipeSword);
    CHAR_sendRecipes(c, 0);
    // Usable level 1 for a level-3 sword: cost 60, not yet makeable.
    const std::string swordEntry = "3|3|100|sword||60|0|200|gem|2|300|wood|1|-1||-1|-1||-1|-1||-1|";
    EXPECT_EQ(recipeLists(1), (std::vector<std::pair<int, std::string>>{{0, swordEntry}}));

    // The preview adds the recipe the next level's technique teaches, one level higher.
    clearSent();
    CHAR_sendRecipes(c, CHAR_RECIPE_PREVIEW);
    auto lists = recipeLists(1);
    // The previewed recipe is appended to the list of the same skill slot; it does not come as a
    // second line.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].first, 0);
    // rfind with position 0 tests for a prefix. The check ends before the cost, where the list
    // without preview had 60.
    EXPECT_EQ(lists[0].second.rfind("3|3|100|sword||", 0), 0u);
    EXPECT_NE(lists[0].second.find("|4|1|300|wood||"), std::string::npos) << lists[0].second;

    // Never above the highest crafting level.
    GameRules.maxcraftskilllevel = 1;
    clearSent();
    CHAR_sendRecipes(c, CHAR_RECIPE_PREVIEW);
    // The crafter's level 1 is now the highest one, so there is no next level to preview and the
    // answer equals the plain list.
    EXPECT_EQ(recipeLists(1), (std::vector<std::pair<int, std::string>>{{0, swordEntry}}));

    // No skill in the slot, or no connection: nothing.
    clearSent();
    CHAR_sendRecipes(c, 1);
    // recipeLists(1) still reads what connection 1 was sent, so an answer that ignored the cleared
    // CHAR_FD would show up below.
    c->data[CHAR_FD] = -1;
    CHAR_sendRecipes(c, 0);
    EXPECT_TRUE(recipeLists(1).empty());
}

TEST_F(RecipeTables, ALongListStopsAtItsLimit) {
    std::string file;
    // Enough entries to pass CHAR_RECIPE_LIST_MAX bytes. The crafter knows all 2200, so only the
    // size limit can shorten the list.
    constexpr int kCount = 2200;
    for (int id = 1; id <= kCount; ++id) file += sword(num(id), num(kSword));
    readRecipes(file);
    Chara* c = crafter(1, "smith", 5);
    for (int id = 1; id <= kCount; ++id) CHAR_setRecipe(c, id);
    std::string list;
    // Builds the list directly, with the same skill, level and knowledge that CHAR_sendRecipes
    // uses for slot 0, so that the sent text can be compared with it byte for byte at the end.
    const int listed = CHAR_makeRecipeList(
        kSmithing, 5, [&](int id) { return CHAR_haveRecipe(c, id) != 0; }, &list);
    // The lower bound shows that the list was filled up to the limit and not given up early; the
    // upper one that it was really cut.
    EXPECT_GT(listed, 1000);
    EXPECT_LT(listed, kCount);
    EXPECT_LE(list.size(), CHAR_RECIPE_LIST_MAX);
    const std::string out = maptest::captured([&] { CHAR_sendRecipes(c, 0); });
    EXPECT_NE(out.find("char/char_send:"), std::string::npos);
    EXPECT_NE(out.find("err : buffer over"), std::string::npos);
    // Reaching the limit is reported on the console, but the shortened list is still sent, in a
    // single line.
    ASSERT_EQ(recipeLists(1).size(), 1u);
    EXPECT_EQ(recipeLists(1)[0].second, list);
}

TEST_F(RecipeTables, TheClientAsksForTheListOfASkillSlot) {
    readCraftRecipes();
    Chara* c = crafter(1, "smith", 1);
    CHAR_setRecipe(c, kRecipeSword);
    // The braces zero every argument, so ints[0], the skill slot, is 0 without being set.
    KwelArgs args{};
    args.ints[1] = CHAR_RECIPE_PREVIEW;  // fS <skillSlot:i>, the preview of slot 0
    kwelproto_fS_recv(1, args);
    auto lists = recipeLists(1);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].first, 0);
    EXPECT_NE(lists[0].second.find("|4|1|300|wood||"), std::string::npos);
    // Not in the world: no answer.
    clearSent();
    // The character and the arguments stay as they were, so only the login state can make the
    // handler keep silent.
    ConnectTable[1].loginState = 0;
    kwelproto_fS_recv(1, args);
    EXPECT_TRUE(recipeLists(1).empty());
}

// ---- giverecipe -----------------------------------------------------------------------------------

TEST_F(RecipeTables, GiveRecipeTeachesAKnownRecipeOnce) {
    readCraftRecipes();
    Chara* c = crafter(1, "smith", 1);
    // Starts at a value that the command does not answer in these tests, so a result that was
    // never written cannot pass for 1 or 0.
    int result = -1;
    std::string out = runEvent(c, "giverecipe3", &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(CHAR_haveRecipe(c, kRecipeSword));
    char learnt[256];
    TRANSLATE_format(learnt, sizeof learnt, kMsgRecipeLearnt, "Sword");
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{learnt}));
    // Learning a recipe also sends the player the changed list, once.
    EXPECT_EQ(recipeLists(1).size(), 1u);

    // Known already: nothing changes and the line goes on.
    clearSent();
    // Two commands stand on one line without a separator: the digit ends at the next letter. The
    // first finds recipe 3 known and must let the second one teach recipe 4, so Plank's message is
    // the only one sent.
    out = runEvent(c, "giverecipe3giverecipe4", &result);
    EXPECT_EQ(result, 1);
    TRANSLATE_format(learnt, sizeof learnt, kMsgRecipeLearnt, "Plank");
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{learnt}));
}

TEST_F(RecipeTables, GiveRecipeRefusesWhatIsNoRecipe) {
    readCraftRecipes();
    Chara* c = crafter(1, "smith", 1);
    // A number that names no recipe and a missing number give different messages. 99999999999 does
    // not fit a 32-bit int and must still be answered as an unknown recipe, not wrap round to some
    // valid id.
    const struct {
        const char* line;
        int message;
    } cases[] = {
        {"giverecipe9", kMsgNoSuchRecipe},    {"giverecipe-3", kMsgNoSuchRecipe},
        {"giverecipe2050", kMsgNoSuchRecipe}, {"giverecipe99999999999", kMsgNoSuchRecipe},
        {"giverecipe", kMsgGiveRecipeSyntax}, {"giverecipex", kMsgGiveRecipeSyntax},
    };
    for (const auto& k : cases) {
        int result = -1;
        clearSent();
        const std::string out = runEvent(c, k.line, &result);
        EXPECT_EQ(result, 0) << k.line;
        // Checks the script position together with the text, because the person writing the script
        // finds the faulty line by it.
        EXPECT_NE(out.find("data/npc/t.txt:4 " + consoleText(TRANSLATE_getText(k.message))),
                  std::string::npos)
            << k.line << ": " << out;
        EXPECT_TRUE(systemMessages(1).empty()) << k.line;
        EXPECT_TRUE(recipeLists(1).empty()) << k.line;
    }
    // A refused id must not be marked as known either, even though no message or list went out for
    // it.
    EXPECT_FALSE(CHAR_haveRecipe(c, 9));
    EXPECT_FALSE(CHAR_haveRecipe(c, 2050));
}

}  // namespace
