// The worn crystal and the pets that help with a work: the crystal's element and grade by item id,
// which pet helps (riding skill, state, attribute, level range of the grade, the work's level and the
// force-point price of the mode), the gatherer's looser search, and the crystal's wear until it breaks.

#include <gtest/gtest.h>

#include <cstdint>

#include "char/pet.h"
#include "item/item_equip_sum.h"
#include "skill/tech_pethelp.h"
#include "support/queued_random.h"
#include "test_craft_fixture.h"

namespace {

using crafttest::CraftFixture;
using crafttest::kFd;

// Equips a crystal and gives the player pets built to pass or just miss one condition, then
// compares the pet the two searches return. The searches only read: the force points and the
// crystal's wear are charged by separate calls, which the last two tests make. The crystal's slot
// and the pet list belong to the one player `c`, so a loop that reuses him must clear both between
// rows.
class PetHelp : public CraftFixture {};

TEST_F(PetHelp, TheCrystalIdGivesElementAndGrade) {
    // The ids run in tens per element, first for grades 1 to 10 from 9401 and then for grades 11
    // to 20 from 9441. So 9437 is 36 past 9401, which gives element 3 and grade 6 + 1 = 7, and
    // 9455 is 14 past 9441, which gives element 1 and grade 11 + 4 = 15. The ids 9400 and 9481 lie
    // just outside, and type 21 fails even with a listed id.
    const struct {
        int id, type, leak;
        int element, grade;
    } cases[] = {
        {9401, 22, 1, 0, 1},  {9410, 22, 1, 0, 10},  {9411, 22, 1, 1, 1},   {9437, 22, 1, 3, 7},
        {9440, 22, 1, 3, 10}, {9441, 22, 1, 0, 11},  {9450, 22, 1, 0, 20},  {9455, 22, 1, 1, 15},
        {9480, 22, 1, 3, 20}, {9400, 22, 1, -1, -1}, {9481, 22, 1, -1, -1}, {9411, 21, 1, -1, -1},
        {9411, 22, 0, 1, -1},  // unjudged: the player may not wear it, but the element reads the id
    };
    for (const auto& k : cases) {
        const int item = worldtest::makeItem(k.id, k.type, 1, 1, k.leak);
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL, item);
        EXPECT_EQ(TECH_getCrystalElement(c), k.element) << k.id << " type " << k.type;
        EXPECT_EQ(CHAR_getCrystalGrade(c), k.grade) << k.id << " type " << k.type;
        // The slot is emptied before the item is deleted, so the player does not keep the index of
        // a deleted item.
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL, -1);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    EXPECT_EQ(TECH_getCrystalElement(c), -1) << "no crystal";
    EXPECT_EQ(CHAR_getCrystalGrade(c), -1);
    EXPECT_EQ(TECH_getCrystalElement(nullptr), -1);
    EXPECT_EQ(CHAR_getCrystalGrade(nullptr), -1);
}

TEST_F(PetHelp, TheFirstPetThatMeetsEveryTestHelps) {
    // Rows mostly come in pairs on both sides of a limit. Grade 9 accepts pet levels 58 to 70, and
    // grade 5 costs 3, 40, 25 or 10 force points in modes 1, 0, 5 and 3. The crystals used here
    // are of element 1, which is why water is the attribute that must reach 50.
    const struct {
        const char* what;
        int crystalId, checkLevel, petLevel, state, water, fp, workLevel, mode;
        bool helps;
    } cases[] = {
        {"grade 9, level 70", 9419, 1, 70, 2, 50, 100, 9, 2, true},
        {"grade 9, level 71", 9419, 1, 71, 2, 50, 100, 9, 2, false},
        {"grade 9, level 58", 9419, 1, 58, 2, 50, 100, 9, 2, true},
        {"grade 9, level 57", 9419, 1, 57, 2, 50, 100, 9, 2, false},
        {"grade 15 needs 100", 9455, 1, 100, 2, 50, 100, 15, 2, true},
        {"grade 15 at 99", 9455, 1, 99, 2, 50, 100, 15, 2, false},
        {"no level check: 150 with grade 1", 9411, 0, 150, 2, 50, 100, 1, 2, true},
        {"level check: 150 with grade 1", 9411, 1, 150, 2, 50, 100, 1, 2, false},
        {"standing by", 9411, 1, 10, 1, 50, 100, 1, 2, false},
        {"resting", 9411, 1, 10, 3, 50, 100, 1, 2, false},
        {"water 49", 9411, 1, 10, 2, 49, 100, 1, 2, false},
        {"work level is not the grade", 9411, 1, 10, 2, 50, 100, 2, 2, false},
        {"mode 1 grade 5: 3 FP", 9415, 1, 30, 2, 50, 3, 5, 1, true},
        {"mode 1 grade 5: 2 FP", 9415, 1, 30, 2, 50, 2, 5, 1, false},
        {"mode 0 grade 5: 40 FP", 9415, 1, 30, 2, 50, 40, 5, 0, true},
        {"mode 0 grade 5: 39 FP", 9415, 1, 30, 2, 50, 39, 5, 0, false},
        {"mode 5 grade 5: 25 FP", 9415, 1, 30, 2, 50, 25, 5, 5, true},
        {"mode 5 grade 5: 24 FP", 9415, 1, 30, 2, 50, 24, 5, 5, false},
        {"mode 3 grade 5: 10 FP", 9415, 1, 30, 2, 50, 10, 5, 3, true},
        {"mode 6 grade 5: 9 FP", 9415, 1, 30, 2, 50, 9, 5, 6, false},
    };
    for (const auto& k : cases) {
        // A global rule, so the row states it: with 0 a level 150 pet may help at grade 1, with 1
        // it is refused.
        GameRules.pethelpchecklevel = k.checkLevel;
        const int item = crystal(k.crystalId);
        Chara* p = helper(k.petLevel, k.fp, k.state);
        p->data[CHAR_ATTRIB_WATER] = k.water;
        const int fpBefore = p->data[CHAR_FP];
        EXPECT_EQ(TECH_findHelpPet(c, k.workLevel, k.mode), k.helps ? p : nullptr) << k.what;
        EXPECT_EQ(p->data[CHAR_FP], fpBefore) << "the search changes nothing";
        // The pet leaves slot 0 before it is freed, so the player's list holds no pointer to freed
        // memory when the next row adds its own.
        CHAR_removePet(c, 0);
        CHAR_freeChara(p);
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL, -1);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

TEST_F(PetHelp, TheLowerSlotHelpsAndOnlyARiderGetsHelp) {
    crystal(9411);
    // Added first, this pet stands ahead of the two able ones, so the search has to pass over it
    // instead of taking the first pet it meets.
    Chara* plain = helper(10, 100, 2, {25600});  // no help technique
    Chara* first = helper(10);
    Chara* second = helper(10);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TECH_findHelpPet(c, 1, 2), first);
    EXPECT_EQ(TECH_findGatherHelpPet(c), first);
    first->data[CHAR_FP] = 0;
    EXPECT_EQ(TECH_findHelpPet(c, 1, 2), second) << "the first cannot pay";
    EXPECT_EQ(TECH_findHelpPet(c, 4, 2), nullptr) << "a work of another level";
    EXPECT_EQ(TECH_findGatherHelpPet(c), first) << "gathering asks neither the level nor the price";
    (void)plain;

    // Empties the skill slot that holds the riding skill. The pets and the crystal are still in
    // order, so the missing skill alone explains both null results.
    worldtest::setSkillSlot(c, 1, -1, 0, 0);
    EXPECT_EQ(TECH_findHelpPet(c, 1, 2), nullptr) << "without the riding skill";
    EXPECT_EQ(TECH_findGatherHelpPet(c), nullptr);
}

TEST_F(PetHelp, WearLowersTheDurabilityUntilTheCrystalBreaks) {
    const int item = crystal(9411, 5);
    // 5 - 4 leaves 1, the last value at which the crystal stays in its slot.
    TECH_damageCrystal(c, 4);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 1);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL), item);
    EXPECT_EQ(named(kFd, "rU").size(), 1u) << "the crystal slot is sent";
    EXPECT_TRUE(messages().empty());

    ITEM_setInt(item, ITEMSET_DURABILITY, 5);
    clearSent();
    // Wear equal to what is left brings it to 0, and that already breaks the crystal.
    TECH_damageCrystal(c, 5);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL), -1);
    EXPECT_EQ(ITEM_itemArray[item].used, 0u) << "the broken crystal is deleted";
    char broken[128];
    TRANSLATE_format(broken, sizeof broken, 1214, "item9411");  // "清除了 %s 。"
    EXPECT_EQ(messages(), std::vector<std::string>{broken});
    EXPECT_EQ(named(kFd, "rU").size(), 1u);

    clearSent();
    TECH_damageCrystal(c, 1);  // no crystal: nothing, silently
    EXPECT_TRUE(sent(kFd).empty());
}

TEST_F(PetHelp, TheItemWorkCostWearsTheCrystalOneTimeInTen) {
    const int item = crystal(9411, 5);
    const int work = bagItem(8, 100, 1);
    Chara* p = helper(1, 10);
    QueuedRandom q;
    // A drawn 3 leaves the crystal alone and a drawn 0 costs it one point, while the pet pays in
    // both cases.
    q.push(3);  // no wear
    TECH_chargeItemTechCost(c, work, p);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 5);
    q.push(0);  // wear
    TECH_chargeItemTechCost(c, work, p);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_DURABILITY), 4);
    EXPECT_EQ(p->data[CHAR_FP], 10 - 2 - 2) << "the pet pays (level + 1) / 2 each time";
    // Adding 1 to this level would overflow an int. The pet has 6 points left by now and must end
    // at 0, not below it.
    ITEM_setInt(work, ITEMSET_LEVEL, INT32_MAX);
    q.push(3);
    TECH_chargeItemTechCost(c, work, p);
    EXPECT_EQ(p->data[CHAR_FP], 0) << "the highest item level takes every point, without overflow";
}

}  // namespace
