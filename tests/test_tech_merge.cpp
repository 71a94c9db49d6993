// Merging on tables read from small files, with every roll pinned: the product in the first empty
// slot (or the slot of a stack used up exactly when the bag is full), the refusals that spend nothing
// and those that spend the force points, a stack that several recipe positions share, the additive,
// the failure roll, the injury, the brewer's saver and booster, a helping pet, the item log lines,
// the script event, the speed check, and the stat bonus of a product.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/pet.h"
#include "core/log.h"
#include "core/server.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "item/item_recipe.h"
#include "skill/tech.h"
#include "skill/tech_merge.h"
#include "support/queued_random.h"
#include "test_recipe_fixture.h"
#include "test_script_fixture.h"
#include "test_tech_reply.h"

namespace {

using namespace recipetest;

constexpr int kFd = 1;
constexpr int kBrewing = 215;
constexpr int kRiding = 1009;  // lets the crafter's pets help
constexpr int kHelpTech = PET_TECH_HELP_FIRST + 1;
constexpr int kCrystal = 9411;      // water, grade 1: a level-1 work
constexpr int kRecipeTwoWood = 10;  // a sword from 2 wood
constexpr int kRecipeTwin = 11;     // a sword from 2 wood and 2 more wood
constexpr int kRecipeTailor = 12;   // a sword of the tailoring skill
constexpr int kRecipeGem = 13;      // a gem (level 2) from 1 wood
constexpr int kRecipeBrew = 14;     // the brewer's sword from 1 wood
constexpr int kTypeWood = 30;
constexpr int kTypeGem = 38;
constexpr int kSaver = 18629;
constexpr int kBooster = 18628;
constexpr int kFullForce = 20;  // the crafter's force points; a level-1 product costs 20 at level 1
constexpr int kMsgNoSlot = 826;
constexpr int kMakeRoll = 1;  // the judging roll of a new item: judged
// Seven zeros, then -1 where a product's image number would stand, then an empty list of material
// names.
constexpr const char* kEmptyResult = "0|0|0|0|0|0|0|-1|";

std::string num(int v) {
    return std::to_string(v);
}

// Builds one recipe row: id, product, skill and a fixed 5, then five material and five count
// columns. Padding both lists to five keeps the counts in place: {wood} and {"2"} become 4 + 5 + 5
// = 14 columns, with the count in the tenth.
std::string recipe(const char* name, int id, int product, int skill, std::vector<std::string> materials,
                   std::vector<std::string> counts) {
    std::vector<std::string> cols = {num(id), num(product), num(skill), "5"};
    materials.resize(5);
    counts.resize(5);
    cols.insert(cols.end(), materials.begin(), materials.end());
    cols.insert(cols.end(), counts.begin(), counts.end());
    return recipeLine(name, cols);
}

using JgO = techtest::Reply;

// Each test starts from the same level 1 smith with 20 force points and three stats of 60. It
// places stacks, calls merge() with the rolls it expects, then reads the bag, the crafter and the
// one reply sent since the last clearSent(). Points and slots that a merge changes are reset by
// hand before the next one.
class TechMerge : public RecipeFixture {
  protected:
    // The base fixture's skill and job tables are freed and read anew before the crafter is made,
    // and its parameters are computed before the tests' own points and stats are pinned.
    void SetUp() override {
        RecipeFixture::SetUp();
        // A brewing skill beside smithing, both of the crafter's job class.
        SKILL_freeTables();
        JOBS_freeTable();
        worldtest::setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                             worldtest::skillRow({"Smithing", kSmithing, 1, 0, 1, 1, 0, kJobClass}) +
                                 worldtest::skillRow({"Tailoring", kTailoring, 1, 0, 1}) +
                                 worldtest::skillRow({"Brewing", kBrewing, 1, 0, 1, 1, 0, kJobClass}) +
                                 worldtest::skillRow({"Riding", kRiding, 1, 0, 1, 1, 0, 0}));
        worldtest::setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                             worldtest::tabs({"1", num(kSmithing), num(kSmith), "5"}) +
                                 worldtest::tabs({"2", num(kBrewing), num(kSmith), "5"}) +
                                 worldtest::tabs({"3", num(kRiding), num(kSmith), "5"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        // At level 1 the sword is within the crafter's reach; the level 2 gem stays above it,
        // which a refusal test needs.
        setTemplateLevel(kSword, 1);
        const std::string wood = num(kWood);
        readRecipes(recipe("Sword", kRecipeTwoWood, kSword, kSmithing, {wood}, {"2"}) +
                    recipe("Twin", kRecipeTwin, kSword, kSmithing, {wood, wood}, {"2", "2"}) +
                    recipe("Cloth", kRecipeTailor, kSword, kTailoring, {wood}, {"1"}) +
                    recipe("Gem", kRecipeGem, kGem, kSmithing, {wood}, {"1"}) +
                    recipe("Brew", kRecipeBrew, kSword, kBrewing, {wood}, {"1"}) +
                    recipe("Taught", kRecipeTaught, kSword, kSmithing, {wood}, {"2"}));
        // No message file is found under this path, so the message checks compare with what
        // TRANSLATE_getText gives for an id and not with fixed words.
        TRANSLATE_load("/nonexistent/msg.yml");
        GameRules.anitcheatingflg = 0;
        // The injury roll is drawn from 1 to 100000; under this rate the tests have 100 injure and
        // 100000 miss.
        GameRules.mergeinjuryrate = 100;
        GameRules.maxfame = 1000000;
        c = crafter(kFd, "smith", 1);
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) c->data[s] = 5000;
        CHAR_updateParameters(c);
        // The tests count costs from this maximum, so a change in the parameters stops here and
        // not as a string of odd failures later.
        ASSERT_EQ(c->data[CHAR_MAXFP], kFullForce);
        c->data[CHAR_FP] = kFullForce;
        setStats(60, 60, 60);
        c->data[CHAR_FAME] = 0;
        // This is the fame still to be earned. A merge moves its gain from here to CHAR_FAME: 1000
        // and 0 become 940 and 60.
        c->data[CHAR_FAMEGETVALUE] = 1000;
        // kRecipeTaught is left out on purpose: the rebirth test needs a recipe that the crafter
        // does not know.
        for (int r : {kRecipeTwoWood, kRecipeTwin, kRecipeTailor, kRecipeGem, kRecipeBrew})
            CHAR_setRecipe(c, r);
        clearSent();
    }
    // The first value goes into CHAR_POWER; with dexterity it decides the smith's failure roll and
    // bonus, while the brewer's bonus reads dexterity and intelligence.
    void setStats(int stamina, int dex, int intelligence) {
        c->data[CHAR_POWER] = stamina;
        c->data[CHAR_DEX] = dex;
        c->data[CHAR_INTELLIGENCE] = intelligence;
    }
    // Links both ways, slot to item and item to owner. The item counts as judged, so a test that
    // wants an unjudged one must clear the leak level itself.
    int place(int slot, int id, int type, int remain, int max = 10) {
        const int i = worldtest::makeItem(id, type, remain, max);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, i);
        ITEM_setCharPointer(i, c);
        return i;
    }
    // Every empty bag slot gets a stone.
    void fillBag() {
        // Starts behind the equipment slots and leaves filled slots alone. The stones match no
        // recipe used here and stack to 1, so they only take up room.
        for (int s = CHAR_EQUIPPLACENUM; s < CHAR_itemSlotNum(); ++s)
            if (at(s) < 0) place(s, 999, 1, 1, 1);
    }
    // One merge with the given draws; every draw the code makes must be queued.
    int merge(const std::string& data, std::vector<int> rolls = {}, int skillSlot = 0) {
        // The queue lives for this one call, so the ranges asked for are copied out before it
        // goes. A roll left over means that the code made fewer draws than the test expected.
        QueuedRandom rnd;
        for (int r : rolls) rnd.push(r);
        int result = -1;
        maptest::captured([&] { result = TECH_MergeItem(c, skillSlot, 0, 0, -1, data.c_str()); });
        EXPECT_EQ(rnd.left(), 0u) << data;
        asked = rnd.asked();
        return result;
    }
    std::vector<JgO> replies() { return techtest::repliesIn(named(kFd, "JgO")); }
    // Insists on exactly one reply, so clearSent() must come before each further merge in a test.
    // With none it returns an empty reply, and the test fails without reading past the end.
    JgO lastReply() {
        const auto r = replies();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? JgO{} : r.back();
    }
    // A negative index means an empty slot. remain() looks the item up through it, so it is meant
    // for filled slots.
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    int remain(int slot) const { return ITEM_getInt(at(slot), ITEMSET_REMAIN); }
    // Experience of skill slot 0, the smithing slot; the first field of a successful smithing
    // reply repeats it.
    int exp() const { return CHAR_getPlayerExt(c)->skills[0][2]; }

    Chara* c = nullptr;
    std::vector<std::pair<int, int>> asked;
};

// ---- making the product ---------------------------------------------------------------------------

TEST_F(TechMerge, TheProductGoesIntoTheFirstEmptySlot) {
    // The merge empties slot 8, yet the product lies in 9: the stack's own slot counts as taken
    // while another one is free.
    place(8, kWood, kTypeWood, 2);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    EXPECT_LT(at(8), 0);  // the stack was used up
    const int product = at(9);
    ASSERT_GT(product, 0);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_ID), kSword);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_MERGEFLG), 1);
    EXPECT_NE(ITEM_getInt(product, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_CANADDJEWEL_BIT, 0);
    EXPECT_EQ(c->data[CHAR_FP], 0);
    EXPECT_EQ(c->data[CHAR_FAME], 60);  // a product not below half the level
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 940);
    const JgO r = lastReply();
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.operation, 1);
    // The fields are experience, fame gained, five zeros, the product's image number, and then the
    // names of the materials used. The product itself is not named.
    EXPECT_EQ(r.text, num(exp()) + "|60|0|0|0|0|0|" + num(ITEM_getInt(product, ITEMSET_BASEIMAGENUMBER)) +
                          "|item3002|");
}

TEST_F(TechMerge, AFullBagTakesTheProductWhereAStackIsUsedUpExactly) {
    // Two units against a need of 2 leave nothing, so slot 8 comes free although the bag is full.
    place(8, kWood, kTypeWood, 2);
    fillBag();
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    ASSERT_GT(at(8), 0);
    EXPECT_EQ(ITEM_getInt(at(8), ITEMSET_ID), kSword);
    EXPECT_EQ(lastReply().flag, 1);
}

TEST_F(TechMerge, AFullBagWithoutAStackUsedUpRefusesAndSpendsNothing) {
    // Three units minus 2 would leave one in slot 8, so no slot comes free. The handler returns 0,
    // and stack and points stay whole. No roll is queued for this merge.
    place(8, kWood, kTypeWood, 3);
    fillBag();
    EXPECT_EQ(merge(num(kRecipeTwoWood) + "|8"), 0);
    EXPECT_EQ(remain(8), 3);
    EXPECT_EQ(c->data[CHAR_FP], kFullForce);
    EXPECT_EQ(systemMessages(kFd), (std::vector<std::string>{TRANSLATE_getText(kMsgNoSlot)}));
    const JgO r = lastReply();
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.operation, 1);
    EXPECT_EQ(r.text, kEmptyResult);
}

TEST_F(TechMerge, TheFirstStackHoldingEnoughIsUsed) {
    // Units are not gathered across stacks: the single unit in slot 8 is passed over and both come
    // from slot 9, 5 - 2 = 3. Slots 8 and 9 stay filled, so the product goes to 10.
    place(8, kWood, kTypeWood, 1);
    place(9, kWood, kTypeWood, 5);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8|9", {kMakeRoll}), 1);
    EXPECT_EQ(remain(8), 1);
    EXPECT_EQ(remain(9), 3);
    EXPECT_EQ(ITEM_getInt(at(10), ITEMSET_ID), kSword);
}

// A stack that two positions name gives the units of both, or nothing is made.
TEST_F(TechMerge, AStackSharedByTwoPositionsMustHoldBoth) {
    // The recipe asks twice for 2, so 3 units satisfy either position alone but not both together.
    // The stack stays whole, and the result is 1 because the merge ran to its end stage.
    place(8, kWood, kTypeWood, 3);
    ASSERT_EQ(merge(num(kRecipeTwin) + "|8"), 1);
    EXPECT_EQ(remain(8), 3);
    EXPECT_LT(at(9), 0);
    EXPECT_EQ(c->data[CHAR_FP], 0);  // a short material still costs the work
    EXPECT_EQ(lastReply().flag, 0);

    clearSent();
    c->data[CHAR_FP] = kFullForce;
    ITEM_setInt(at(8), ITEMSET_REMAIN, 4);
    fillBag();
    ASSERT_EQ(merge(num(kRecipeTwin) + "|8", {kMakeRoll}), 1);
    ASSERT_GT(at(8), 0);  // used up exactly: the product takes its slot
    EXPECT_EQ(ITEM_getInt(at(8), ITEMSET_ID), kSword);
    const JgO r = lastReply();
    EXPECT_EQ(r.flag, 1);
    // Each recipe position adds its own name to the reply, so the one shared stack appears twice.
    EXPECT_NE(r.text.find("|item3002|item3002|"), std::string::npos) << r.text;
}

TEST_F(TechMerge, TheAdditiveIsUsedAndThenTakesNoJewel) {
    place(8, kWood, kTypeWood, 2);
    // The gem fits no position of the recipe and so serves as the additive. One unit is taken, and
    // the product loses the jewel bit that a plain merge sets. In the reply its name comes before
    // the wood's.
    const int gem = place(10, kGem, kTypeGem, 2);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|10|8", {kMakeRoll}), 1);
    EXPECT_EQ(at(10), gem);
    EXPECT_EQ(remain(10), 1);
    const int product = at(9);
    ASSERT_GT(product, 0);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_CANADDJEWEL_BIT, 0);
    const JgO r = lastReply();
    EXPECT_NE(r.text.find("|item200|item3002|"), std::string::npos) << r.text;

    // The last unit of the additive leaves its slot.
    clearSent();
    c->data[CHAR_FP] = kFullForce;
    place(8, kWood, kTypeWood, 2);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|10|8", {kMakeRoll}), 1);
    EXPECT_LT(at(10), 0);
}

// Slots off the page, equipment slots, unjudged items and a slot named twice change nothing.
TEST_F(TechMerge, BadSlotsAreSkipped) {
    place(8, kWood, kTypeWood, 2);
    const int unjudged = place(11, kWood, kTypeWood, 5);
    ITEM_setInt(unjudged, ITEMSET_LEAKLEVEL, 0);
    // In turn: a negative slot, one past the bag, equipment slot 3 and then the wood; the wood
    // named twice; a number too large for an int with the wood repeated six times. Each list still
    // makes one sword from the 2 units, since the bad entries are passed over.
    for (const char* slots : {"|-5|999|3|8", "|8|8", "|3|99999999999|8|8|8|8|8|8"}) {
        c->data[CHAR_FP] = kFullForce;
        if (at(8) < 0) place(8, kWood, kTypeWood, 2);
        // Products of earlier passes are cleared from 9 and 10, so the bag looks the same each
        // time; the unjudged stack in 11 stays as the witness.
        for (int s = 9; s < 11; ++s)
            if (at(s) > 0) CHAR_unsetItem(__FILE__, __LINE__, c, s);
        clearSent();
        ASSERT_EQ(merge(num(kRecipeTwoWood) + slots, {kMakeRoll}), 1) << slots;
        EXPECT_EQ(lastReply().flag, 1) << slots;
        EXPECT_LT(at(8), 0) << slots;
        EXPECT_EQ(remain(11), 5) << slots;
    }
    // Only the unjudged stack: nothing is made.
    clearSent();
    c->data[CHAR_FP] = kFullForce;
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|11"), 1);
    EXPECT_EQ(lastReply().flag, 0);
    EXPECT_EQ(remain(11), 5);
}

// ---- refusals ---------------------------------------------------------------------------------------

TEST_F(TechMerge, RefusalsAndWhatTheyCost) {
    // A result of 0 is a refusal before any work, with the fixed empty reply. A result of 1 means
    // that the end stage answered, still with flag 0. Two of those rows cost all 20 points though
    // nothing is made: a recipe of another skill and a request without slots. The operation is 0
    // for the battle row and the row without a recipe field.
    const struct {
        const char* what;
        std::string data;
        int fp;  // the force points before
        bool battle;
        int result;  // the handler's result
        int fpAfter;
        int operation;
    } cases[] = {
        {"in battle", num(kRecipeTwoWood) + "|8", kFullForce, true, 0, kFullForce, 0},
        {"short of force points", num(kRecipeTwoWood) + "|8", kFullForce - 1, false, 0, kFullForce - 1, 1},
        {"no recipe field", "", kFullForce, false, 1, kFullForce, 0},
        {"a recipe the crafter lacks", "99|8", kFullForce, false, 1, kFullForce, 1},
        {"a product above the usable level", num(kRecipeGem) + "|8", kFullForce, false, 1, kFullForce, 1},
        {"another skill's recipe", num(kRecipeTailor) + "|8", kFullForce, false, 1, 0, 1},
        {"only the recipe field", num(kRecipeTwoWood), kFullForce, false, 1, 0, 1},
    };
    for (const auto& k : cases) {
        clearSent();
        place(8, kWood, kTypeWood, 2);
        c->data[CHAR_FP] = k.fp;
        c->data[CHAR_BATTLEMODE] = k.battle ? 1 : 0;
        EXPECT_EQ(merge(k.data), k.result) << k.what;
        c->data[CHAR_BATTLEMODE] = 0;
        EXPECT_EQ(remain(8), 2) << k.what;
        EXPECT_LT(at(9), 0) << k.what;
        EXPECT_EQ(c->data[CHAR_FP], k.fpAfter) << k.what;
        const JgO r = lastReply();
        EXPECT_EQ(r.flag, 0) << k.what;
        EXPECT_EQ(r.operation, k.operation) << k.what;
        // The end stage's fame field reads 1 for the crafter's own job class.
        const std::string text = k.result == 0 ? kEmptyResult : (k.operation == 0 ? "0|0|" : "0|1|");
        EXPECT_EQ(r.text.substr(0, text.size()), text) << k.what;
        // The text ends with -1 for the image and no names after it, so the reply claims neither a
        // product nor materials.
        EXPECT_EQ(r.text.substr(r.text.size() - 4), "|-1|") << k.what;
        EXPECT_EQ(c->data[CHAR_FAME], 0) << k.what;
    }
}

// ---- rolls ------------------------------------------------------------------------------------------

TEST_F(TechMerge, WeakCraftersMayFail) {
    // With both stats at 40 the failure chance is 10 per mille: a roll of 10 fails and ends the
    // draws, while 11 passes and lets the judging roll follow. At 50/50, or with one stat above
    // 50, the failure roll is not drawn at all.
    const struct {
        int stamina, dex;
        std::vector<int> rolls;
        bool made;
    } cases[] = {
        {50, 50, {kMakeRoll}, true},  // no failure: no roll
        {60, 40, {kMakeRoll}, true},  // one stat above 50
        {40, 40, {10}, false},        // 10 per mille: a roll of 10 fails
        {40, 40, {11, kMakeRoll}, true},
    };
    for (const auto& k : cases) {
        clearSent();
        c->data[CHAR_FP] = kFullForce;
        for (int s = 9; s < 11; ++s)
            if (at(s) > 0) CHAR_unsetItem(__FILE__, __LINE__, c, s);
        if (at(8) < 0) place(8, kWood, kTypeWood, 2);
        setStats(k.stamina, k.dex, 60);
        ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", k.rolls), 1) << k.stamina << "/" << k.dex;
        EXPECT_EQ(lastReply().flag, k.made ? 1 : 0) << k.stamina << "/" << k.dex;
        // A failed merge keeps the wood but not the points: the stack is gone exactly when a
        // product was made, while the force points are 0 in each row.
        EXPECT_EQ(at(8) < 0, k.made) << k.stamina << "/" << k.dex;
        EXPECT_EQ(c->data[CHAR_FP], 0);
    }
}

TEST_F(TechMerge, TheInjuryGrowsWithTheLevel) {
    const struct {
        int level, rolls;
        int injuryRange;  // 0: no injury draw at all
    } cases[] = {{1, 0, 0}, {3, 2, 30}, {5, 2, 50}};
    for (const auto& k : cases) {
        clearSent();
        worldtest::setSkillSlot(c, 0, kSmithing, k.level, 0);
        c->data[CHAR_FP] = kFullForce;
        c->data[CHAR_INJURY] = 0;
        if (at(9) > 0) CHAR_unsetItem(__FILE__, __LINE__, c, 9);
        place(8, kWood, kTypeWood, 2);
        std::vector<int> rolls = {kMakeRoll};
        // The first added roll decides whether an injury happens, the second how large it is, from
        // 1 to ten times the level: up to 30 at level 3 and 50 at level 5. Each row takes the top
        // value.
        if (k.injuryRange) rolls.insert(rolls.end(), {100, k.injuryRange});
        ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", rolls), 1) << k.level;
        const JgO r = lastReply();
        EXPECT_EQ(r.flag, 1);
        if (!k.injuryRange) {
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_EQ(c->data[CHAR_INJURY], 0);
            continue;
        }
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[1], std::make_pair(1, 100000));
        EXPECT_EQ(asked[2], std::make_pair(1, k.injuryRange));
        EXPECT_EQ(c->data[CHAR_INJURY], k.injuryRange);
        // Position 7 tells the injury.
        size_t p = 0;
        // Six steps past a bar lead to the start of the seventh field.
        for (int i = 0; i < 6; ++i) p = r.text.find('|', p) + 1;
        EXPECT_EQ(r.text.substr(p, 2), "1|") << r.text;
    }
}

// The rebirth form: fever time needed and spent, one level more (which teaches a recipe), the
// product marked.
TEST_F(TechMerge, TheRebirthForm) {
    place(8, kWood, kTypeWood, 2);
    c->data[CHAR_REBIRTHSKILL] = 1;
    c->data[CHAR_REBIRTHLEVEL] = 0;  // every rebirth value reads 100
    // Without fever time the merge is refused with result 0 before points or wood are touched,
    // just like a lack of force points.
    c->data[CHAR_FEVERHAVETIME] = 0;
    EXPECT_EQ(merge(num(kRecipeTaught) + "|8"), 0);
    EXPECT_EQ(c->data[CHAR_FP], kFullForce);
    EXPECT_EQ(remain(8), 2);
    EXPECT_EQ(lastReply().text, kEmptyResult);

    clearSent();
    c->data[CHAR_FEVERHAVETIME] = 500;
    // Level 2 may injure: the injury roll misses.
    ASSERT_EQ(merge(num(kRecipeTaught) + "|8", {kMakeRoll, 100000}), 1);
    EXPECT_EQ(lastReply().flag, 1);
    EXPECT_EQ(c->data[CHAR_FP], 1);  // 95 % of 20 at level 2
    // One use of the form takes 100 of the 500.
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 400);
    const int product = at(9);
    ASSERT_GT(product, 0);
    EXPECT_NE(ITEM_getInt(product, ITEMSET_OTHERFLG) & 0x40, 0);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_DURABILITY), ITEM_getInt(product, ITEMSET_MAXDURABILITY));

    // Without the rebirth form the recipe is not known: nothing is spent but the reply.
    clearSent();
    // The same recipe fails again as an unknown one. The end stage still answers, so the result is
    // 1 and not 0 as it was without fever time.
    c->data[CHAR_REBIRTHSKILL] = 0;
    c->data[CHAR_FP] = kFullForce;
    place(8, kWood, kTypeWood, 2);
    ASSERT_EQ(merge(num(kRecipeTaught) + "|8"), 1);
    EXPECT_EQ(lastReply().flag, 0);
    EXPECT_EQ(c->data[CHAR_FP], kFullForce);
    EXPECT_EQ(remain(8), 2);
}

// ---- the brewer's saver and booster --------------------------------------------------------------

TEST_F(TechMerge, TheBrewersSaverAndBooster) {
    // Brewing sits in skill slot 1, so the merges below pass 1 as the skill slot. The saver and
    // the booster lie in equipment slots 0 and 1.
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    const int saver = place(0, kSaver, 1, 1, 1);
    ITEM_setInt(saver, ITEMSET_DURABILITY, 1);
    place(1, kBooster, 1, 1, 1);
    place(8, kWood, kTypeWood, 1);
    // The saver lowers the cost from 20 to 18, so these points are just enough and end at 0. With
    // durability 1 it breaks on this use.
    c->data[CHAR_FP] = 18;  // 90 % of 20
    // The bonus roll (dexterity and intelligence 60: 10 per mille) misses.
    ASSERT_EQ(merge(num(kRecipeBrew) + "|8", {kMakeRoll, 11}, 1), 1);
    EXPECT_LT(at(0), 0);  // worn out
    EXPECT_LT(at(1), 0);  // used up
    EXPECT_EQ(c->data[CHAR_FP], 0);
    const int product = at(9);
    ASSERT_GT(product, 0);
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_OTHERFLG) & 0x40, 0);
    const JgO r = lastReply();
    EXPECT_EQ(r.flag, 1);
    EXPECT_NE(r.text.find("|20|"), std::string::npos) << r.text;  // the brewer's fame
}

TEST_F(TechMerge, TheBoosterStrengthensAnFpArgument) {
    // A number after FP grows by 10 and text behind it is dropped. Another prefix, FP without a
    // number and an empty argument stay as they are, but the booster is used up in these rows too.
    const struct {
        const char* argument;
        const char* after;
    } cases[] = {{"FP30", "FP40"}, {"FP30 more", "FP40"}, {"HP30", "HP30"}, {"FPx", "FPx"}, {"", ""}};
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    for (const auto& k : cases) {
        clearSent();
        // The argument is set on the template because the product is created and strengthened
        // within the same merge, where the test cannot step in between.
        std::snprintf(ITEM_itemSetArray[ITEM_getItemSetIndex(kSword)].part.str[ITEMSET_ARGUMENT], ITEM_STRLEN,
                      "%s", k.argument);
        if (at(9) > 0) CHAR_unsetItem(__FILE__, __LINE__, c, 9);
        place(1, kBooster, 1, 1, 1);
        place(8, kWood, kTypeWood, 1);
        c->data[CHAR_FP] = kFullForce;
        ASSERT_EQ(merge(num(kRecipeBrew) + "|8", {kMakeRoll, 11}, 1), 1) << k.argument;
        ASSERT_GT(at(9), 0) << k.argument;
        EXPECT_STREQ(ITEM_getChar(at(9), ITEMSET_ARGUMENT), k.after) << k.argument;
        EXPECT_LT(at(1), 0) << k.argument;
    }
}

// A refused merge leaves the saver as it was.
TEST_F(TechMerge, ARefusedBrewLeavesTheSaver) {
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    const int saver = place(0, kSaver, 1, 1, 1);
    ITEM_setInt(saver, ITEMSET_DURABILITY, 1);
    place(8, kWood, kTypeWood, 1);
    // One below the 18 that the brew costs with the saver. The refusal must come before the saver
    // wears, or its last point of durability would be lost for nothing.
    c->data[CHAR_FP] = 17;
    EXPECT_EQ(merge(num(kRecipeBrew) + "|8", {}, 1), 0);
    EXPECT_EQ(at(0), saver);
    EXPECT_EQ(ITEM_getInt(saver, ITEMSET_DURABILITY), 1);
    EXPECT_EQ(remain(8), 1);
}

// ---- the stat bonus ---------------------------------------------------------------------------------

TEST_F(TechMerge, TheStatBonus) {
    // Skill 205 raises the attack and 210 the defence, from the first stat and dexterity: 60/60
    // gives 1 per cent, 150/150 gives 10. Skills 215 and 216 roll for one more unit, from
    // dexterity and intelligence. A stat below 50 takes away the crafter's own share, so with
    // dexterity 49 only the pet's 100 per mille count, and without a pet even a roll of 1 misses.
    // Skill 300 changes nothing and draws nothing.
    const struct {
        int skill, stamina, dex, intelligence, petHelped;
        std::vector<int> rolls;
        int attack, defence, remain;
    } cases[] = {
        {205, 60, 60, 0, 0, {}, 1010, 1000, 1},  // 1000 x 1.01, both in single precision
        {205, 50, 49, 0, 0, {}, 1000, 1000, 1},  // one stat below 50: no bonus
        {205, 150, 150, 0, 0, {}, 1100, 1000, 1},
        {210, 150, 150, 0, 0, {}, 1000, 1100, 1},
        {215, 0, 60, 60, 0, {10}, 1000, 1000, 2},  // 10 per mille
        {215, 0, 60, 60, 0, {11}, 1000, 1000, 1},
        {215, 0, 60, 60, 1, {110}, 1000, 1000, 2},  // the pet adds 100
        {216, 0, 49, 100, 1, {100}, 1000, 1000, 2},
        {216, 0, 49, 100, 0, {1}, 1000, 1000, 1},
        {300, 99, 99, 99, 1, {}, 1000, 1000, 1},
    };
    for (const auto& k : cases) {
        // One unit of five leaves room for the extra one that a brewer's bonus adds.
        const int item = worldtest::makeItem(kSword, 0, 1, 5);
        ITEM_setInt(item, ITEMSET_MODIFYATTACK, 1000);
        ITEM_setInt(item, ITEMSET_MODIFYDEFENCE, 1000);
        setStats(k.stamina, k.dex, k.intelligence);
        QueuedRandom rnd;
        for (int r : k.rolls) rnd.push(r);
        maptest::captured([&] { TECH_mergeStatBonus(c, k.skill, item, k.petHelped); });
        EXPECT_EQ(rnd.left(), 0u) << k.skill;
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_MODIFYATTACK), k.attack) << k.skill << " " << k.stamina;
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_MODIFYDEFENCE), k.defence) << k.skill;
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), k.remain) << k.skill << " " << k.rolls.size();
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    // The smith's factor is told in per cent.
    setStats(60, 60, 0);
    const int told = worldtest::makeItem(kSword, 0, 1, 5);
    const std::string rate = maptest::captured([&] { TECH_mergeStatBonus(c, 205, told, 0); });
    EXPECT_NE(rate.find("Bonus Rate(101)"), std::string::npos) << rate;
    // Under the rebirth form every skill tells the scaled stats, also one without a bonus.
    c->data[CHAR_REBIRTHSKILL] = 1;
    c->data[CHAR_REBIRTHLEVEL] = 0;
    // The line tells dexterity, intelligence and then the first stat, so 30, 40, 50 come out as
    // 40/50/30. At rebirth level 0 the scale is 100, which leaves the numbers as set.
    setStats(30, 40, 50);
    const int plain = worldtest::makeItem(kSword, 0, 1, 5);
    const std::string out = maptest::captured([&] { TECH_mergeStatBonus(c, 300, plain, 0); });
    EXPECT_NE(out.find("Rebirth Merge(40/50/30)"), std::string::npos) << out;
    c->data[CHAR_REBIRTHSKILL] = 0;
    // A full stack takes no unit more.
    const int full = worldtest::makeItem(kSword, 0, 5, 5);
    // The roll of 1 is well within the chance of these stats plus the pet, so the full stack alone
    // is what keeps the count at 5.
    setStats(0, 100, 100);
    QueuedRandom rnd;
    rnd.push(1);
    TECH_mergeStatBonus(c, kBrewing, full, 1);
    EXPECT_EQ(ITEM_getInt(full, ITEMSET_REMAIN), 5);
}

// A saver that breaks no longer counts in the crafter's parameters.
TEST_F(TechMerge, ABrokenSaverLeavesTheParameters) {
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    const int saver = place(0, kSaver, 1, 1, 1);
    ITEM_setInt(saver, ITEMSET_DURABILITY, 1);
    // The bonus makes the saver visible in the attack value, so its loss can be measured.
    ITEM_setInt(saver, ITEMSET_MODIFYATTACK, 100);
    CHAR_updateParameters(c);
    const int worn = c->data[CHAR_ATTACK];
    place(8, kWood, kTypeWood, 1);
    c->data[CHAR_FP] = kFullForce;
    ASSERT_EQ(merge(num(kRecipeBrew) + "|8", {kMakeRoll, 11}, 1), 1);
    ASSERT_LT(at(0), 0);
    const int after = c->data[CHAR_ATTACK];
    // Computes the parameters once more: had the merge left them stale after the saver broke, this
    // would change the attack value. The last check makes sure that the saver counted at all.
    CHAR_updateParameters(c);
    EXPECT_EQ(after, c->data[CHAR_ATTACK]);
    EXPECT_LT(after, worn);
}

// ---- a helping pet ----------------------------------------------------------------------------------

class TechMergePet : public TechMerge {
  protected:
    // Builds what a pet needs to help with a level 1 work: the riding skill, a worn crystal with
    // durability left, and a living pet with the helping technique and enough force points. The
    // fields are filled in before CHAR_addPet, and petHelp switches the help on. The tests then
    // change one thing at a time.
    void SetUp() override {
        TechMerge::SetUp();
        c->data[CHAR_LV] = 30;
        worldtest::setSkillSlot(c, 2, kRiding, 1, 0);
        crystal = worldtest::makeItem(kCrystal, 22);
        ITEM_setInt(crystal, ITEMSET_DURABILITY, 10);
        ITEM_setInt(crystal, ITEMSET_MAXDURABILITY, 10);
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL, crystal);
        ITEM_setCharPointer(crystal, c);
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        ASSERT_NE(pet, nullptr);
        pet->data[CHAR_USE] = 1;
        pet->data[CHAR_LV] = 10;
        pet->data[CHAR_FP] = 100;
        pet->data[CHAR_PET_ID] = 777;
        pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
        pet->data[CHAR_ATTRIB_WATER] = 50;
        CharaPetSkills* skills = CHAR_getPetSkills(pet);
        for (int i = 0; i < 10; ++i) skills->techId[i] = i == 0 ? kHelpTech : -1;
        ASSERT_GE(CHAR_addPet(c, pet), 0);
        CHAR_getPlayerExt(c)->petHelp = 1;
        place(8, kWood, kTypeWood, 2);
        // Drops what the setup itself sent, so that the pet messages found later come from the
        // merge.
        clearSent();
    }
    int crystal = -1;
    Chara* pet = nullptr;
};

TEST_F(TechMergePet, ASmithsPetMarksTheProductAndWearsTheCrystal) {
    // Just the judging roll is queued: under a smith the crystal loses a point without a draw.
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    const int product = at(9);
    ASSERT_GT(product, 0);
    // The product keeps the helping pet's CHAR_PET_ID, 777.
    EXPECT_EQ(ITEM_getInt(product, ITEMSET_MONSTERATTRIB), 777);
    EXPECT_EQ(ITEM_getInt(crystal, ITEMSET_DURABILITY), 9);
    EXPECT_EQ(pet->data[CHAR_FP], 92);  // 8 for the level-1 product
    EXPECT_FALSE(named(kFd, "IsSy").empty());
    EXPECT_EQ(lastReply().flag, 1);
}

TEST_F(TechMergePet, ABrewersPetAddsToTheChanceAndWearsTheCrystalOneInFive) {
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    // The template's own unit count is read first, so the check proves exactly one unit more,
    // whatever the item table says.
    const int made = ITEM_itemSetArray[ITEM_getItemSetIndex(kSword)].part.data[ITEMSET_REMAIN];
    const struct {
        int crystalRoll;
        int durability;
    } cases[] = {{1, 10}, {0, 9}};
    for (const auto& k : cases) {
        clearSent();
        if (at(9) > 0) CHAR_unsetItem(__FILE__, __LINE__, c, 9);
        if (at(8) < 0) place(8, kWood, kTypeWood, 2);
        pet->data[CHAR_FP] = 100;
        c->data[CHAR_FP] = kFullForce;
        ITEM_setInt(crystal, ITEMSET_DURABILITY, 10);
        // Dexterity and intelligence 60 give 10 per mille, the pet 100 more: a roll of 110 adds a unit.
        ASSERT_EQ(merge(num(kRecipeBrew) + "|8", {kMakeRoll, 110, k.crystalRoll}, 1), 1) << k.crystalRoll;
        ASSERT_EQ(asked.size(), 3u);
        EXPECT_EQ(asked[1], std::make_pair(1, 1000));
        EXPECT_EQ(asked[2], std::make_pair(0, 4));
        const int product = at(9);
        ASSERT_GT(product, 0);
        EXPECT_EQ(ITEM_getInt(product, ITEMSET_REMAIN), made + 1) << k.crystalRoll;
        EXPECT_NE(ITEM_getInt(product, ITEMSET_MONSTERATTRIB), 777) << k.crystalRoll;
        EXPECT_EQ(ITEM_getInt(crystal, ITEMSET_DURABILITY), k.durability) << k.crystalRoll;
        EXPECT_EQ(pet->data[CHAR_FP], 92) << k.crystalRoll;
    }
}

TEST_F(TechMergePet, WithoutThePetHelpFormThePetStaysOut) {
    // Pet, crystal and technique are all still in place, so this switch alone keeps pet and
    // crystal untouched.
    CHAR_getPlayerExt(c)->petHelp = 0;
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    const int product = at(9);
    ASSERT_GT(product, 0);
    EXPECT_NE(ITEM_getInt(product, ITEMSET_MONSTERATTRIB), 777);
    EXPECT_EQ(ITEM_getInt(crystal, ITEMSET_DURABILITY), 10);
    EXPECT_EQ(pet->data[CHAR_FP], 100);
    EXPECT_TRUE(named(kFd, "IsSy").empty());
}

// ---- the item log and the script event -----------------------------------------------------------

class TechMergeLogged : public TechMerge, public scripttest::ScriptCalls {
  protected:
    // The log path must point into the temporary folder before the logs are opened, and the script
    // is opened last, on top of a finished crafter.
    void SetUp() override {
        TechMerge::SetUp();
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        maptest::captured([] { LOG_openAll(); });
        openScript(nullptr);
    }
    // Undoes the setup in reverse. The events and log paths are global, so they are cleared here,
    // or a later test would call a script that is closed.
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        TechMerge::TearDown();
    }
    // The item log as "<item id>=<action>" lines.
    std::vector<std::string> itemLog() {
        // Lines may still wait in the log's buffer, so they are flushed before the file is read.
        // Each call reads the whole file, so the list grows over a test.
        LOG_flushAll();
        std::vector<std::string> out;
        if (!testenv::fileExists(LogTypeTable[LOG_ITEM].path)) return out;
        std::istringstream in(testenv::readFile(LogTypeTable[LOG_ITEM].path));
        std::string line;
        while (std::getline(in, line)) {
            // Each search starts where the last one ended, and a failed one makes those after it
            // fail too. A line holding a tab, then "200:gem=MargeDelete," gives "200=MargeDelete";
            // a line without these marks is skipped.
            const size_t tab = line.find('\t'), colon = line.find(':', tab), eq = line.find('=', colon),
                         comma = line.find(',', eq);
            if (tab == std::string::npos || comma == std::string::npos) continue;
            out.push_back(line.substr(tab + 1, colon - tab - 1) + "=" + line.substr(eq + 1, comma - eq - 1));
        }
        return out;
    }
};

TEST_F(TechMergeLogged, TheItemLogTellsWhatWasUsedAndMade) {
    // Two of the 3 wood are used and one stays, so the wood leaves no line; the gem's last unit
    // does, before the line of the product.
    place(8, kWood, kTypeWood, 3);
    place(10, kGem, kTypeGem, 1);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|10|8", {kMakeRoll}), 1);
    EXPECT_EQ(itemLog(), (std::vector<std::string>{num(kGem) + "=MargeDelete", num(kSword) + "=MargeCreate"}))
        << "a material stack that keeps units is not logged";

    // The wood used up is logged; a merge that makes nothing logs nothing.
    clearSent();
    c->data[CHAR_FP] = kFullForce;
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8"), 1);
    EXPECT_EQ(lastReply().flag, 0);
    EXPECT_EQ(itemLog().size(), 2u);
    clearSent();
    c->data[CHAR_FP] = kFullForce;
    // Now the stack holds exactly what the recipe takes, so its end is logged and two lines join
    // the two from before.
    ITEM_setInt(at(8), ITEMSET_REMAIN, 2);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    const auto log = itemLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], num(kWood) + "=MargeDelete");
    EXPECT_EQ(log[3], num(kSword) + "=MargeCreate");
}

// The brewer's worn saver and booster, once used up, are logged and told.
TEST_F(TechMergeLogged, UsedUpHelperItemsAreLoggedAndTold) {
    worldtest::setSkillSlot(c, 1, kBrewing, 1, 0);
    ITEM_setInt(place(0, kSaver, 1, 1, 1), ITEMSET_DURABILITY, 1);
    place(1, kBooster, 1, 1, 1);
    place(8, kWood, kTypeWood, 1);
    ASSERT_EQ(merge(num(kRecipeBrew) + "|8", {kMakeRoll, 11}, 1), 1);
    const auto log = itemLog();
    EXPECT_NE(std::find(log.begin(), log.end(), num(kSaver) + "=ExtraDelete"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), num(kBooster) + "=ExtraDelete"), log.end());
    EXPECT_EQ(systemMessages(kFd).size(), 2u);
}

TEST_F(TechMergeLogged, TheScriptEventSeesTheProduct) {
    // The handler stores its arguments in a global for the check: skill, level, the product's item
    // index and the additive's item id. The index and the id must not be mixed up.
    ASSERT_EQ(exec("function onMerge(c, s, u, i, a) seen = {s, u, i, a} end"), "");
    NPC_Lua_RegisterEvent("MergeItemEvent", "onMerge");
    place(8, kWood, kTypeWood, 2);
    place(10, kGem, kTypeGem, 2);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|10|8", {kMakeRoll}), 1);
    EXPECT_EQ(eval("table.concat(seen, ',')"), num(kSmithing) + ",1," + num(at(9)) + "," + num(kGem));

    // Without an additive the last argument is -1; a merge that makes nothing calls nothing.
    ASSERT_EQ(exec("seen = nil"), "");
    c->data[CHAR_FP] = kFullForce;
    place(11, kWood, kTypeWood, 2);
    // Slot 12 is empty, so nothing is made although wood lies in 11. The handler would have filled
    // the emptied global; finding it still nil shows that the event did not run.
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|12"), 1);
    EXPECT_EQ(eval("seen"), "nil");
    c->data[CHAR_FP] = kFullForce;
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|11", {kMakeRoll}), 1);
    // Slot 8 was emptied by the first merge, so it is the first free one and takes this product.
    EXPECT_EQ(eval("table.concat(seen, ',')"), num(kSmithing) + ",1," + num(at(8)) + ",-1");
}

// ---- the speed check ------------------------------------------------------------------------------

TEST_F(TechMerge, ATooFastMergeIsRefusedAndSpendsNothing) {
    GameRules.anitcheatingflg = 1;
    GameRules.highspeedblock = 0;
    place(8, kWood, kTypeWood, 2);
    // The check runs before points, wood or fame are touched, so just the connection pays: it is
    // closed, and the client gets the fixed empty reply.
    ConnectTable[kFd].clientValue = 0;  // nothing announced: too fast
    EXPECT_EQ(merge(num(kRecipeTwoWood) + "|8"), 0);
    EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 1);
    EXPECT_EQ(remain(8), 2);
    EXPECT_LT(at(9), 0);
    EXPECT_EQ(c->data[CHAR_FP], kFullForce);
    EXPECT_EQ(c->data[CHAR_FAME], 0);
    const JgO r = lastReply();
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.operation, 1);
    EXPECT_EQ(r.text, kEmptyResult);

    // In time: 6 seconds after an announcement of 8.
    clearSent();
    ConnectTable[kFd].closed = 0;
    ConnectTable[kFd].clientValue = 8;
    ConnectTable[kFd].clientValueTime = NowTime;
    NowTime.sec += 6;
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    EXPECT_EQ(lastReply().flag, 1);
    EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 0);

    // With the rule off nothing is checked.
    clearSent();
    GameRules.anitcheatingflg = 0;
    // The same missing announcement that was refused above now passes, which shows that the rule
    // and not the value decides whether the check is made.
    ConnectTable[kFd].clientValue = 0;
    c->data[CHAR_FP] = kFullForce;
    place(8, kWood, kTypeWood, 2);
    CHAR_unsetItem(__FILE__, __LINE__, c, 9);
    ASSERT_EQ(merge(num(kRecipeTwoWood) + "|8", {kMakeRoll}), 1);
    EXPECT_EQ(lastReply().flag, 1);
}

}  // namespace
