// Setting a jewel into an item on tables read from small files, with every roll pinned: the quality
// bounds, the durability rescaled by the jewel's material, the jewel used up, the refusals that spend
// nothing, the spoilt attempt, the fame of the work, and the material changes merging shares.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "item/item_recipe.h"
#include "skill/tech.h"
#include "skill/tech_merge.h"
#include "support/queued_random.h"
#include "test_recipe_fixture.h"
#include "test_tech_reply.h"

namespace {

using namespace recipetest;

constexpr int kFd = 1;
// The slots also appear as literal text in the request strings, such as "8|9" for item then jewel,
// so a change here must be carried into those strings.
constexpr int kItemSlot = 8;
constexpr int kJewelSlot = 9;
// Replies are compared with the literal 555 in several tests as well as with this constant.
constexpr int kImage = 555;
constexpr int kMaterial = 1;      // maximum durability +20, attack +10 %, defence +3
// Used where the durability must change through the quality roll alone, since no material row is
// found to alter the maximum first.
constexpr int kNoMaterial = 7;    // a material id the file lacks
constexpr int kWornMaterial = 4;  // maximum durability -2
constexpr int kTypeSword = 0;
constexpr int kTypeGem = 38;
constexpr int kTypeArmour = 8;
// A draw of 0 spoils the attempt. It is queued before the quality roll because the technique asks
// for it first.
constexpr int kSpoilNot = 1;  // the spoil draw that lets the work go on
constexpr int kMsgNoForce = 775;
constexpr int kFullForce = 20;  // the crafter's force points; the technique costs 10

std::string num(int v) {
    return std::to_string(v);
}

// A material row whose changes are (mode, value, value) for the given fields, zero for the others.
std::string materialRow(int id, const std::vector<std::vector<int>>& changes) {
    // A row is a name, the id, then three columns for each entry of ITEM_materialChangeField, in
    // that array's order. Each entry of changes is (field, mode, low, high). Mode 0 changes by
    // percent, so an attack of 50 with 10 becomes 55; mode 1 adds the value. A field that is not
    // in the array is silently dropped from the row.
    std::vector<std::string> cols = {"Mat" + num(id), num(id)};
    for (int k = 0; k < ITEM_MATERIAL_CHANGENUM; ++k) {
        std::vector<int> c = {1, 0, 0};
        // Mode 1 with bounds 0 and 0 adds nothing, so a field that is not named keeps its value.
        for (const auto& ch : changes)
            if (ch[0] == ITEM_materialChangeField[k]) c = {ch[1], ch[2], ch[3]};
        for (int v : c) cols.push_back(num(v));
    }
    return worldtest::tabs(cols);
}

// The reply of a use: success, operation and the "|"-separated text.
using JgO = techtest::Reply;

// A crafter with the sword recipe, a sword in slot 8 that accepts a jewel and a stack of three
// gems in slot 9. The tests vary one part of this state, run the technique through append, then
// read the item, the jewel, the character and the captured reply.
class TechJewel : public RecipeFixture {
  protected:
    void SetUp() override {
        RecipeFixture::SetUp();
        readCraftRecipes();
        worldtest::setupFile(SetupConfig.itemmaterialfile, tmp, "itemmaterial.txt",
                             materialRow(kMaterial, {{ITEMSET_MAXDURABILITY, 1, 20, 20},
                                                     {ITEMSET_MODIFYATTACK, 0, 10, 10},
                                                     {ITEMSET_MODIFYDEFENCE, 1, 3, 3}}) +
                                 materialRow(3, {{ITEMSET_MODIFYAGILITY, 1, -2, 4}}) +
                                 materialRow(kWornMaterial, {{ITEMSET_MAXDURABILITY, 1, -2, -2}}));
        // The search for "rror" catches both "Error" and "error" in the loader's output, so a
        // badly formed row fails here and not later as a puzzling durability.
        ASSERT_EQ(maptest::captured([] { EXPECT_EQ(ITEM_readMaterialFile(), 1); }).find("rror"),
                  std::string::npos);
        GameRules.maxfame = 1000000;
        c = crafter(kFd, "smith", 3);
        // The stats must be set before CHAR_updateParameters, which derives the maximum force
        // points from them. Setting CHAR_MAXFP directly would not last, as the work recomputes it.
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) c->data[s] = 5000;
        CHAR_updateParameters(c);
        ASSERT_EQ(c->data[CHAR_MAXFP], kFullForce);  // the parameters are recomputed during the work
        c->data[CHAR_FP] = kFullForce;
        c->data[CHAR_FAME] = 0;
        c->data[CHAR_FAMEGETVALUE] = 0;
        // Without this recipe the technique refuses the sword, which one of the refusal cases
        // relies on.
        CHAR_setRecipe(c, kRecipeSword);
        item = place(kItemSlot, kSword, kTypeSword, 1, 1);
        ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_OTHERFLG_CANADDJEWEL_BIT);
        ITEM_setInt(item, ITEMSET_BASEIMAGENUMBER, kImage);
        // Durability and maximum start equal at 100, so percentages can be read straight from the
        // results: +20 gives 120, and 75 % of that is 90.
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, 100);
        ITEM_setInt(item, ITEMSET_DURABILITY, 100);
        ITEM_setInt(item, ITEMSET_MODIFYATTACK, 50);
        jewel = place(kJewelSlot, kGem, kTypeGem, 3, 5);
        // The two columns name different materials, so a result shows which one was read: the
        // sword takes the weapon column and armour takes the other.
        ITEM_setInt(jewel, ITEMSET_MATERIAL_WEAPON, kMaterial);
        ITEM_setInt(jewel, ITEMSET_MATERIAL_ARMOUR, 3);
        ITEM_setInt(jewel, ITEMSET_LEVEL, 2);
        clearSent();
    }
    int place(int slot, int id, int type, int remain, int max) {
        const int i = worldtest::makeItem(id, type, remain, max);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, i);
        // The slot holds the item's index and the item points back at its owner; both directions
        // are set so that the item is really held by the crafter.
        ITEM_setCharPointer(i, c);
        return i;
    }
    // One use with the spoil draw and, when given, the quality draw pinned; what it printed in *out.
    int append(const std::string& data, std::vector<int> rolls, std::string* out = nullptr) {
        // Rolls are consumed in the order given. A refused use is passed an empty list.
        QueuedRandom rnd;
        for (int r : rolls) rnd.push(r);
        int result = -1;
        const std::string printed =
            maptest::captured([&] { result = TECH_AppendJewel(c, 0, techPlace(), 0, -1, data.c_str()); });
        if (out) *out = printed;
        // A roll left in the queue means the technique stopped earlier than the test expected,
        // even if its return value happens to match.
        EXPECT_EQ(rnd.left(), 0u) << data;
        return result;
    }
    std::vector<JgO> replies() { return techtest::repliesIn(named(kFd, "JgO")); }
    // The place of the jewel technique in skill slot 0 (the recount orders the places by the table).
    int techPlace() const {
        // The technique ids of a skill slot start at index 6, so the returned place is relative to
        // that offset, as TECH_AppendJewel receives it.
        for (int t = 0; t < CHAR_SKILLSLOTINTS - 6; ++t)
            if (CHAR_getPlayerExt(c)->skills[0][6 + t] == kAppendTech) return t;
        ADD_FAILURE() << "no jewel technique";
        return 0;
    }
    // A negative index, the default, stands for the fixture's own item.
    int dur(int i = -1) const { return ITEM_getInt(i < 0 ? item : i, ITEMSET_DURABILITY); }
    int maxDur(int i = -1) const { return ITEM_getInt(i < 0 ? item : i, ITEMSET_MAXDURABILITY); }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }

  public:  // the refusal cases prepare these
    // Public because the lambdas in the refusal test belong to a class derived from TechJewel, and
    // C++ does not let such code reach protected members through a TechJewel reference.
    Chara* c = nullptr;
    int item = -1;
    int jewel = -1;
};

// ---- the work -----------------------------------------------------------------------------------

TEST_F(TechJewel, TheJewelChangesTheItemAndIsUsedUp) {
    std::string out;
    ASSERT_EQ(append("8|9", {kSpoilNot, 15}, &out), 1);
    // Attack is 50 plus 10 %, while defence had nothing and gets the flat 3, so one use covers
    // both modes of change.
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_MODIFYATTACK), 55);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_MODIFYDEFENCE), 3);
    EXPECT_EQ(maxDur(), 90);  // 120, of which the roll of 15 keeps 75 %
    EXPECT_EQ(dur(), 90);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_CANADDJEWEL_BIT, 0);
    EXPECT_EQ(ITEM_getInt(jewel, ITEMSET_REMAIN), 2);  // a stack of 3 becomes 2
    EXPECT_EQ(at(kJewelSlot), jewel);
    EXPECT_EQ(c->data[CHAR_FP], 10);
    EXPECT_EQ(CHAR_getPlayerExt(c)->skills[0][2], 10);  // experience below the job's maximum level
    ASSERT_EQ(replies().size(), 1u);
    EXPECT_EQ(replies()[0].flag, 1);
    EXPECT_EQ(replies()[0].operation, 1);
    EXPECT_EQ(replies()[0].text, "10|1|0|0|0|0|0|555|item200");  // fame field 1: no allowance left
    EXPECT_NE(out.find("\nAppendJewel Rate("), std::string::npos) << out;
    EXPECT_NE(out.find(") \n"), std::string::npos) << out;
    EXPECT_EQ(named(kFd, "Zd").size(), 0u);
}

TEST_F(TechJewel, TheQualityRollKeepsAShareOfTheDurability) {
    // Each pair of rolls marks the two ends of a band. The maximum is 120 after the material, so
    // rolls up to 15 keep 75 % (90), up to 55 keep 80 % (96), up to 85 keep 85 % (102) and up to
    // 100 keep 90 % (108).
    const struct {
        int roll, max;
    } cases[] = {{0, 90}, {15, 90}, {16, 96}, {55, 96}, {56, 102}, {85, 102}, {86, 108}, {100, 108}};
    for (const auto& k : cases) {
        // A successful use clears this flag, spends a jewel and force points and changes the
        // durability, so all of them are restored before the next roll. The attack is left to
        // grow, as nothing here reads it.
        ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_OTHERFLG_CANADDJEWEL_BIT);
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, 100);
        ITEM_setInt(item, ITEMSET_DURABILITY, 100);
        ITEM_setInt(jewel, ITEMSET_REMAIN, 3);
        c->data[CHAR_FP] = kFullForce;
        ASSERT_EQ(append("8|9", {kSpoilNot, k.roll}), 1) << k.roll;
        EXPECT_EQ(maxDur(), k.max) << k.roll;
        EXPECT_EQ(dur(), k.max) << k.roll;
    }
}

TEST_F(TechJewel, TheDurabilityFollowsTheNewMaximum) {
    // The material changes the maximum first and the durability is scaled with it; the quality
    // share is then taken from both. A durability of 0 under a positive maximum comes out as 1. In
    // the last case 90 % of 9 is 8.1, giving 8; had the scaled value slipped from 9 to 8, 90 %
    // would be 7.2 and the result 7.
    const struct {
        const char* what;
        int durability, max, material, roll;
        int wantDurability, wantMax;
    } cases[] = {
        {"damaged: the proportion stays", 50, 100, kMaterial, 10, 45, 90},  // 60 of 120, then 75 %
        {"a maximum of 1 stays 1", 1, 1, kNoMaterial, 10, 1, 1},
        {"a maximum of 0: the new maximum", 0, 0, kMaterial, 10, 15, 15},  // 20, then 75 %
        {"damaged to 0", 0, 100, kMaterial, 10, 1, 90},
        // 10 of 20 is 9 of 18 (the ratio 0.9 in single precision), then 90 %
        {"a ratio that is not exact keeps the whole proportion", 10, 20, kWornMaterial, 100, 8, 16},
    };
    for (const auto& k : cases) {
        ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_OTHERFLG_CANADDJEWEL_BIT);
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, k.max);
        ITEM_setInt(item, ITEMSET_DURABILITY, k.durability);
        ITEM_setInt(jewel, ITEMSET_MATERIAL_WEAPON, k.material);
        ITEM_setInt(jewel, ITEMSET_REMAIN, 3);
        c->data[CHAR_FP] = kFullForce;
        ASSERT_EQ(append("8|9", {kSpoilNot, k.roll}), 1) << k.what;
        EXPECT_EQ(dur(), k.wantDurability) << k.what;
        EXPECT_EQ(maxDur(), k.wantMax) << k.what;
    }
}

TEST_F(TechJewel, TheLastJewelLeavesItsSlotAndTheItemTakesNoOther) {
    ITEM_setInt(jewel, ITEMSET_REMAIN, 1);
    ASSERT_EQ(append("8|9", {kSpoilNot, 50}), 1);
    // Using the last of the stack must both clear the slot and release the item record; the index
    // alone would otherwise still point at a dead item.
    EXPECT_EQ(at(kJewelSlot), -1);
    EXPECT_EQ(ITEM_itemArray[jewel].used, 0u);
    // A second jewel: the item no longer takes one, and nothing is spent.
    const int second = place(kJewelSlot, kGem, kTypeGem, 2, 5);
    const int fp = c->data[CHAR_FP];
    clearSent();
    // The first use removed the flag that lets the sword take a jewel, so this one is refused
    // although slot 9 holds a valid gem again.
    EXPECT_EQ(append("8|9", {}), 0);
    EXPECT_EQ(ITEM_getInt(second, ITEMSET_REMAIN), 2);
    EXPECT_EQ(c->data[CHAR_FP], fp);
    EXPECT_EQ(replies().at(0).flag, 0);
    EXPECT_EQ(replies()[0].text, "0|0|0|0|0|0|0|555|");
}

// ---- refusals -----------------------------------------------------------------------------------

TEST_F(TechJewel, RefusedAttemptsSpendNothing) {
    const struct {
        const char* what;
        const char* data;
        void (*prepare)(TechJewel&);
        // The image expected in the reply: -1 when the first number leads to no item, and the
        // item's own image once it is found, even if the use is refused later.
        int image;
    } cases[] = {
        {"no item in the slot", "12|9", [](TechJewel&) {}, -1},
        {"a slot number past 32 bits", "99999999999|9", [](TechJewel&) {}, -1},
        {"a jewel slot past 32 bits", "8|-99999999999", [](TechJewel&) {}, kImage},
        {"no jewel slot given", "8", [](TechJewel&) {}, kImage},
        {"one slot named twice", "8|8", [](TechJewel&) {}, kImage},
        {"the jewel slot is empty", "8|13", [](TechJewel&) {}, kImage},
        {"an item that takes no jewel", "8|9", [](TechJewel& t) { ITEM_setInt(t.item, ITEMSET_OTHERFLG, 0); },
         kImage},
        {"an unjudged item", "8|9", [](TechJewel& t) { ITEM_setInt(t.item, ITEMSET_LEAKLEVEL, 0); }, kImage},
        {"no recipe for the item", "8|9", [](TechJewel& t) { CHAR_clearRecipe(t.c, kRecipeSword); }, kImage},
        {"an unjudged jewel", "8|9", [](TechJewel& t) { ITEM_setInt(t.jewel, ITEMSET_LEAKLEVEL, 0); },
         kImage},
        {"a jewel that is no gem", "8|9", [](TechJewel& t) { ITEM_setInt(t.jewel, ITEMSET_TYPE, 26); },
         kImage},
        {"short of force points", "8|9", [](TechJewel& t) { t.c->data[CHAR_FP] = 9; }, kImage},
    };
    for (const auto& k : cases) {
        // The whole world is rebuilt for each case so that no change made by prepare carries over.
        // The framework has already called SetUp once and calls TearDown at the end, so the pairs
        // stay balanced. The members c, item and jewel are new afterwards, which is why prepare
        // runs after this.
        TearDown();
        SetUp();
        k.prepare(*this);
        // Read after prepare, because the shortage case lowers the force points itself.
        const int fp = c->data[CHAR_FP];
        EXPECT_EQ(append(k.data, {}), 0) << k.what;
        ASSERT_EQ(replies().size(), 1u) << k.what;
        EXPECT_EQ(replies()[0].flag, 0) << k.what;
        EXPECT_EQ(replies()[0].operation, 1) << k.what;
        EXPECT_EQ(replies()[0].text, "0|0|0|0|0|0|0|" + num(k.image) + "|") << k.what;
        EXPECT_EQ(c->data[CHAR_FP], fp) << k.what;
        EXPECT_EQ(ITEM_getInt(jewel, ITEMSET_REMAIN), 3) << k.what;
        EXPECT_EQ(at(kItemSlot), item) << k.what;
        EXPECT_EQ(maxDur(), 100) << k.what;
    }
    // The force-point shortage says so.
    EXPECT_EQ(systemMessages(kFd), (std::vector<std::string>{TRANSLATE_getText(kMsgNoForce)}));
}

TEST_F(TechJewel, ASpoiltAttemptNamesTheJewelAndSpendsNothing) {
    EXPECT_EQ(append("8|9", {0}), 0);
    ASSERT_EQ(replies().size(), 1u);
    // Unlike the plain refusals, which end with an empty name, a spoilt attempt fills in the last
    // field.
    EXPECT_EQ(replies()[0].text, "0|0|0|0|0|0|0|555|item200");
    EXPECT_EQ(ITEM_getInt(jewel, ITEMSET_REMAIN), 3);
    EXPECT_EQ(c->data[CHAR_FP], kFullForce);
    EXPECT_EQ(maxDur(), 100);
    // The flag survives, so the same sword and gem can be used again below without any reset.
    EXPECT_NE(ITEM_getInt(item, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_CANADDJEWEL_BIT, 0);
    clearSent();
    EXPECT_EQ(append("8|9", {1000, 50}), 1);  // any other draw of the 1001 goes on
}

TEST_F(TechJewel, AnInvalidSkillSlotRepliesWithoutOperation) {
    // Slot 0 now holds an id that is no skill of the crafter. The reply carries image -1 although
    // slot 8 still holds the sword.
    CHAR_getPlayerExt(c)->skills[0][0] = 99;
    EXPECT_EQ(append("8|9", {}), 0);
    ASSERT_EQ(replies().size(), 1u);
    EXPECT_EQ(replies()[0].operation, 0);
    EXPECT_EQ(replies()[0].text, "0|0|0|0|0|0|0|-1|");
}

// ---- fame -----------------------------------------------------------------------------------------

TEST_F(TechJewel, TheWorkEarnsFameInItsOwnJobClass) {
    // The field column is the second part of the reply and is not always the fame gained: it is 1
    // when the job class matches but nothing is earned, and 0 for another class. The gain of 60 is
    // paid in full even from an allowance of 30, which then stops at 0.
    const struct {
        const char* what;
        int jobClass, job, allowance;
        int field, fame, allowanceAfter;
    } cases[] = {
        {"the skill's job class with allowance", kJobClass, kSmith, 100, 60, 60, 40},
        {"allowance below the gain", kJobClass, kSmith, 30, 60, 60, 0},
        {"no allowance", kJobClass, kSmith, 0, 1, 0, 0},
        {"job 1 gains nothing", kJobClass, 1, 100, 1, 0, 100},
        {"another job class", kJobClass + 1, kSmith, 100, 0, 0, 100},
    };
    for (const auto& k : cases) {
        ITEM_setInt(item, ITEMSET_OTHERFLG, ITEM_OTHERFLG_CANADDJEWEL_BIT);
        ITEM_setInt(jewel, ITEMSET_REMAIN, 3);
        c->data[CHAR_JOBANCESTRY] = k.jobClass;
        c->data[CHAR_MAINJOB] = k.job;
        c->data[CHAR_FAME] = 0;
        c->data[CHAR_FAMEGETVALUE] = k.allowance;
        c->data[CHAR_FP] = kFullForce;
        clearSent();
        // The job's level limit decides the experience: job 1 has none, so it earns none.
        ASSERT_EQ(append("8|9", {kSpoilNot, 50}), 1) << k.what;
        const std::string text = replies().at(0).text;
        // Cuts out the text between the first and second "|". In "10|60|0" they stand at 2 and 5,
        // so it takes 5 - 2 - 1 = 2 characters from position 3, which is "60".
        EXPECT_EQ(text.substr(text.find('|') + 1, text.find('|', text.find('|') + 1) - text.find('|') - 1),
                  num(k.field))
            << k.what << ": " << text;
        EXPECT_EQ(c->data[CHAR_FAME], k.fame) << k.what;
        EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], k.allowanceAfter) << k.what;
    }
}

// ---- the material changes ---------------------------------------------------------------------------

TEST_F(TechJewel, TheMaterialFollowsTheItemsType) {
    // Armour reads the jewel's armour column: material 3 draws agility between -2 and 4.
    const int armour = place(10, kSword, kTypeArmour, 1, 1);
    // Unequal values show the refill: the durability of 10 must end at 40.
    ITEM_setInt(armour, ITEMSET_MAXDURABILITY, 40);
    ITEM_setInt(armour, ITEMSET_DURABILITY, 10);
    {
        QueuedRandom rnd;
        rnd.push(-2);
        TECH_applyMergeMaterial(c, armour, jewel, 0);
        // Exactly one roll is asked for, because the other fields of this row have equal bounds
        // and need no draw.
        EXPECT_EQ(rnd.asked(), (std::vector<std::pair<int, int>>{{-2, 4}}));
    }
    EXPECT_EQ(ITEM_getInt(armour, ITEMSET_MODIFYAGILITY), -2);
    EXPECT_EQ(ITEM_getInt(armour, ITEMSET_DURABILITY), 40);  // filled to the maximum
    // Pet equipment takes nothing; a dead additive does nothing.
    const int petGear = place(11, kSword, 57, 1, 1);
    // A durability below its maximum would reveal a refill: 5 would become 9 if pet equipment were
    // treated like armour.
    ITEM_setInt(petGear, ITEMSET_DURABILITY, 5);
    ITEM_setInt(petGear, ITEMSET_MAXDURABILITY, 9);
    TECH_applyMergeMaterial(c, petGear, jewel, 0);
    EXPECT_EQ(ITEM_getInt(petGear, ITEMSET_DURABILITY), 5);
    // Index 0 stands for an additive that is not a live item; the sword's maximum must remain 100.
    maptest::captured([&] { TECH_applyMergeMaterial(c, item, 0, 0); });
    EXPECT_EQ(maxDur(), 100);
}

}  // namespace
