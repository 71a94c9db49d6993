// The parameter recalculation and the equipment sums on fixture characters that wear and carry items:
// base battle parameters from the default rate rows, lost souls and the level cap, the force-point
// halving, the injury penalty, pet loyalty, the durability scaling, percentage modifiers, limits, the
// carried stat pill, riders, the head-cover hook and the technique cost.

#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_equip_sum.h"
#include "lua/npc_lua.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Checks the parameter recalculation by building small characters and items in the real arrays,
// running one calculation and comparing the resulting fields with worked values. The helpers write
// raw fields and leave the derived ones alone, so a change to a level, an item or a rule shows up
// only after the next call of a calculation such as CHAR_updateParameters. Game rules, both
// arrays, the script state and the event registrations are global, therefore SetUp builds them and
// TearDown releases them around each test. Expected numbers rest on the default rules, except
// where a test overrides one first.
class Recalc : public ::testing::Test {
  protected:
    void SetUp() override {
        // The rules are read before the assignments to GameRules below, so that the fixed bag and
        // protocol values have the last word over what the reading fills in.
        CONFIG_readGameRules("dravo");  // no dravo.cf here: every rule at its default
        TRANSLATE_load("/nonexistent/msg.yml");
        FUNCTION_initTable();
        GameRules.extbagpage = 0;
        GameRules.defaultbagsize = 28;
        GameRules.packet_ver = 0;
        ASSERT_EQ(ITEM_initItemArray(64), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 8, 4), 1);
        // Registrations live outside the fixture object; starting from none keeps a hook of an
        // earlier test from being looked up here.
        NPC_Lua_ClearEvents();
    }
    void TearDown() override {
        // Only tests that call script() have a state to close. The pointer must go back to null,
        // or the next test would find a closed state and the next TearDown would close it a second
        // time.
        if (Script_Lua) {
            lua_close(Script_Lua);
            Script_Lua = nullptr;
        }
        NPC_Lua_ClearEvents();
        CHAR_endCharArray();
        ITEM_endItemArray();
        CONFIG_releaseGameRules();
    }

    // Level 1 is the starting point because loyalty, lost souls and the level cap all depend on
    // the level; tests about those set their own afterwards.
    static Chara* make(int list, int kind) {
        Chara* c = worldtest::newChara(list, kind);
        if (c) c->data[CHAR_LV] = 1;
        return c;
    }
    // A player whose five base values are all `base` (hundredths).
    Chara* player(int base = 0, int level = 1) {
        // The loop relies on the five base values being consecutive fields from CHAR_VITAL to
        // CHAR_MAGIC. The head image starts at -1, so a head cover put on later is seen as a
        // change.
        Chara* c = make(0, CHAR_TYPEPLAYER);
        c->data[CHAR_LV] = level;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) c->data[s] = base;
        c->data[CHAR_HEADIMAGE] = -1;
        return c;
    }
    // A judged item with durability 100 of 100; fields set by the caller.
    int item(int id = 10) {
        // An index must be above 0 to count as allocated. The defaults are filled in first, since
        // they would overwrite the fields set after them. The leak level of 1 is what makes the
        // item judged: with 0, a bag item that works from the bag adds nothing.
        const int idx = ITEM_allocItemIndex();
        EXPECT_GT(idx, 0);
        ITEM_initItemDefault(idx);
        ITEM_itemArray[idx].used = 1;
        int32_t* d = ITEM_itemArray[idx].part.data;
        d[ITEMSET_ID] = id;
        d[ITEMSET_LEAKLEVEL] = 1;
        d[ITEMSET_MAXDURABILITY] = 100;
        d[ITEMSET_DURABILITY] = 100;
        return idx;
    }
    // Returns a reference into the item array, so a test can assign through it. The index is not
    // checked here.
    static int32_t& field(int idx, int f) { return ITEM_itemArray[idx].part.data[f]; }
    // Links both ways: the character's slot holds the item index and the item points back to the
    // character. The item's equipped mark is not touched, and nothing is recalculated until the
    // test asks for it.
    static void wear(Chara* c, int slot, int idx) {
        c->data[CHAR_ITEMINDEX + slot] = idx;
        ITEM_setCharPointer(idx, c);
    }
    // A script state with the given chunk run in it.
    void script(const char* chunk) {
        // The standard libraries are opened because the chunks use table.concat. Once the chunk
        // has run, the state is handed to Script_Lua, where the hooks find it, and TearDown closes
        // it.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
        Script_Lua = L;
    }

    // Constructed with the fixture object, thus already in place when SetUp reads the rules, and
    // destroyed only after TearDown.
    testenv::InTempDir cwd_;  // the rules are read from the working directory
};

// ---- base battle parameters ---------------------------------------------------------------------------

TEST_F(Recalc, DefaultCharRatesGive190And46And105) {
    // Base values are in hundredths, so 1000 stands for 10 points. Without items or penalties the
    // current values must equal the base values, and the derived parameters then come from the
    // rates alone.
    Chara* c = player(1000);
    CHAR_updateParameters(c);
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) EXPECT_EQ(c->data[s], 1000);
    EXPECT_EQ(c->data[CHAR_MAXHP], 190);
    EXPECT_EQ(c->data[CHAR_MAXFP], 190);
    EXPECT_EQ(c->data[CHAR_ATTACK], 46);
    EXPECT_EQ(c->data[CHAR_DEFENCE], 46);
    EXPECT_EQ(c->data[CHAR_AGILITY], 46);
    EXPECT_EQ(c->data[CHAR_SPIRIT], 105);
    EXPECT_EQ(c->data[CHAR_RECOVERY], 105);
    EXPECT_EQ(c->data[CHAR_RAWRECOVERY], 105);
}

// Runs only the base step, without the equipment sums. The luck, tribe, resistance, stamina and
// charm fields are copied to their current counterparts, while BUFFAVOID and MAGICATTACK hold
// leftovers (99 and 7) that must be cleared, or they would pile up from run to run.
TEST_F(Recalc, BaseCopiesAndResetsEachRun) {
    Chara* c = player(1000);
    c->data[CHAR_LUCK] = 3;
    c->data[CHAR_TRIBE] = 4;
    c->data[CHAR_ATTRIB_EARTH] = 50;
    c->data[CHAR_POISON] = 11;
    c->data[CHAR_AVOID] = 17;
    c->data[CHAR_POWER] = 21;
    c->data[CHAR_CHARM] = 30;
    c->data[CHAR_BUFFAVOID] = 99;
    c->data[CHAR_MAGICATTACK] = 7;
    CHAR_calcCharaBp(c);
    EXPECT_EQ(c->data[CHAR_CURRENTLUCK], 3);
    EXPECT_EQ(c->data[CHAR_CURRENTTRIBE], 4);
    EXPECT_EQ(c->data[CHAR_CURRENTEARTH], 0);  // players start their attributes at 0
    EXPECT_EQ(c->data[CHAR_CURRENTPOISON], 11);
    EXPECT_EQ(c->data[CHAR_CURRENTAVOID], 17);
    EXPECT_EQ(c->data[CHAR_CURRENTSTAMINA], 21);
    EXPECT_EQ(c->data[CHAR_CURRENTCHARM], 30);
    EXPECT_EQ(c->data[CHAR_BUFFAVOID], 0);
    EXPECT_EQ(c->data[CHAR_MAGICATTACK], 0);

    // An enemy keeps its own attributes, unlike a player, whose attributes start again at 0. Its
    // hit points also show the rate at work: 1000 x 8 x 0.01 is 80, plus 20 gives 100.
    Chara* e = make(2, CHAR_TYPEENEMY);
    e->data[CHAR_ATTRIB_WATER] = 40;
    e->data[CHAR_VITAL] = 1000;
    CHAR_calcCharaBp(e);
    EXPECT_EQ(e->data[CHAR_CURRENTWATER], 40);
    EXPECT_EQ(e->data[CHAR_CURRENTVITAL], 1000);
    EXPECT_EQ(e->data[CHAR_MAXHP], 100);  // 1000 x 8 x 0.01 + 20
}

// Pins both sides of the boundary. At level 9 three lost souls are wiped and strength stays at
// 1000; at level 10 the count survives and the five current values drop from 1000 to 600.
TEST_F(Recalc, LostSoulsResetUpToLevelNineAndScaleAboveIt) {
    Chara* young = player(1000, 9);
    young->data[CHAR_PENALTY] = 3;
    CHAR_updateParameters(young);
    EXPECT_EQ(young->data[CHAR_PENALTY], 0);
    EXPECT_EQ(young->data[CHAR_CURRENTSTR], 1000);

    Chara* c = player(1000, 10);
    c->data[CHAR_PENALTY] = 3;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_PENALTY], 3);
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) EXPECT_EQ(c->data[s], 600);
}

// The call returns the cap stored before it and stores the new one, so the first answer is the
// planted 77 although the item says 5. A caller that wants the new cap has to read CHAR_LEVELCAP.
TEST_F(Recalc, LevelCapItemScalesTheBaseValuesAndReportsThePreviousCap) {
    Chara* c = player(1060, 20);
    const int cap = item();
    field(cap, ITEMSET_SPECIALEFFECT) = 12;
    field(cap, ITEMSET_SPECIALEFFECTVALUE) = 5;
    wear(c, 5, cap);
    c->data[CHAR_LEVELCAP] = 77;
    EXPECT_EQ(ITEM_calcEquipLevelCap(c), 77);
    EXPECT_EQ(c->data[CHAR_LEVELCAP], 5);
    // The full update applies the cap of 5 to a level 20 character. The two brackets come to 46
    // and 106, and 1060 x 46 / 106 is exactly 460, so no rounding hides in the result.
    CHAR_updateParameters(c);
    // 1060 x 10 x (4 x 5 + 26) / (10 x (4 x 20 + 26))
    EXPECT_EQ(c->data[CHAR_CURRENTVITAL], 460);
    // A larger value does not raise the cap above the level.
    field(cap, ITEMSET_SPECIALEFFECTVALUE) = 50;
    // Returns the 5 left by the earlier runs, while the new cap is the smaller of the item's 50
    // and the character's level 20.
    EXPECT_EQ(ITEM_calcEquipLevelCap(c), 5);
    EXPECT_EQ(c->data[CHAR_LEVELCAP], 20);
}

// The signed sum stays readable in CHAR_RAWRECOVERY, whereas CHAR_RECOVERY is held at 0. Code that
// needs to know how far below zero the sum fell must use the raw field.
TEST_F(Recalc, NegativeRecoverySumLeavesRecoveryAtZero) {
    Chara* c = player(0);
    c->data[CHAR_MAGIC] = 100000;  // -0.3 x 100000 x 0.01 + 100 = -200
    CHAR_updateParameters(c);
    EXPECT_LT(c->data[CHAR_RAWRECOVERY], 0);
    EXPECT_EQ(c->data[CHAR_RECOVERY], 0);
}

// With base values of 0 the force points start at 20, and the ring brings them to 7. The duel flag
// halves after the equipment is added and drops the remainder: 7 / 2 gives 3. Halving first would
// give 10 - 13 and a different result.
TEST_F(Recalc, OddForcePointsAreHalvedInPlayerBattles) {
    Chara* c = player(0);
    const int ring = item();
    field(ring, ITEMSET_MODIFYFORCEPOINT) = -13;  // 20 - 13 = 7
    wear(c, 5, ring);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_MAXFP], 7);
    c->data[CHAR_DUELFLG] = 1;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_MAXFP], 3);
}

// The recalculation only cuts. 500 hit points come down to the new maximum of 190, but 10 force
// points stay at 10 and are not filled up to their maximum.
TEST_F(Recalc, HitPointsAboveALoweredMaximumAreCut) {
    Chara* c = player(1000);
    c->data[CHAR_HP] = 500;
    c->data[CHAR_FP] = 10;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_HP], 190);
    EXPECT_EQ(c->data[CHAR_FP], 10);
}

// The rows step through the injury grades at their edges. Avoid loses 15, 30, 60 and 100 percent,
// so 40 becomes 34, 28, 16 and 0. Attack follows one grade later: 46 x 0.85 = 39.1 gives 39, then
// 32 and 18. Defence starts another grade later, and critical is halved only in the last row. A
// negative injury costs nothing.
TEST_F(Recalc, InjuryLowersAvoidAttackDefenceAndCritical) {
    struct Case {
        int injury, avoid, attack, defence, critical;
    };
    // Base: avoid 40, critical 40, attack and defence 46.
    const Case cases[] = {
        {0, 40, 46, 46, 40},  {-5, 40, 46, 46, 40}, {25, 34, 46, 46, 40},
        {26, 28, 39, 46, 40}, {51, 16, 32, 39, 40}, {76, 0, 18, 32, 20},
    };
    for (const Case& k : cases) {
        Chara* c = player(1000);
        c->data[CHAR_AVOID] = 40;
        c->data[CHAR_CRITICAL] = 40;
        c->data[CHAR_INJURY] = k.injury;
        CHAR_updateParameters(c);
        EXPECT_EQ(c->data[CHAR_CURRENTAVOID], k.avoid) << k.injury;
        EXPECT_EQ(c->data[CHAR_ATTACK], k.attack) << k.injury;
        EXPECT_EQ(c->data[CHAR_DEFENCE], k.defence) << k.injury;
        EXPECT_EQ(c->data[CHAR_CURRENTCRITICAL], k.critical) << k.injury;
        // Six cases run on a character array set up with room for 4, 8 and 4, so each player is
        // given back before the next one is made.
        CHAR_releaseEntry(0, c);
    }
}

// Each pair of neighbours such as 25 and 26 marks an upper edge: 25, 50 and 75 still belong to the
// lower grade. A negative injury gives -1 rather than 0, so callers must not use the grade
// unchecked as an index.
TEST_F(Recalc, InjuryGrades) {
    const int cases[][2] = {{-1, -1}, {0, 0},  {1, 1},  {25, 1}, {26, 2},
                            {50, 2},  {51, 3}, {75, 3}, {76, 4}, {100, 4}};
    for (const auto& k : cases) EXPECT_EQ(CHAR_getInjuryGrade(k[0]), k[1]) << k[0];
}

// No table is loaded here, so the answers come from the built-in number ranges. Both ends of
// 101000-101999 and 107000-107999 are included; 100999 and 108000 lie just outside and are
// refused.
TEST_F(Recalc, MorphImagesByRangeWithAnEmptyTable) {
    EXPECT_EQ(CHAR_isTitleItem(101000), 1);
    EXPECT_EQ(CHAR_isTitleItem(101999), 1);
    EXPECT_EQ(CHAR_isTitleItem(107000), 1);
    EXPECT_EQ(CHAR_isTitleItem(107999), 1);
    EXPECT_EQ(CHAR_isTitleItem(100999), 0);
    EXPECT_EQ(CHAR_isTitleItem(108000), 0);
}

// The text is extended in place, behind what it already holds. Variant 0, set in SetUp, appends
// the bare number and leaves the flags at 1; variant 2 appends a longer form with a leading 0 and
// a closing EF.
TEST_F(Recalc, HeadImageFieldByProtocolVariant) {
    char text[32] = "abc";
    int flags = 0;
    CHAR_appendHeadImage(text, sizeof text, &flags, 12);
    EXPECT_STREQ(text, "abc|12");
    EXPECT_EQ(flags, 1);
    GameRules.packet_ver = 2;
    std::strcpy(text, "x");
    CHAR_appendHeadImage(text, sizeof text, &flags, 7);
    EXPECT_STREQ(text, "x|0|7|EF");
    // Six bytes hold five characters and the terminator, so after "abcd" only the separator fits.
    // The size passed in is that of the whole buffer, not of the room left in it.
    char small[6] = "abcd";
    CHAR_appendHeadImage(small, sizeof small, &flags, 123456);
    EXPECT_STREQ(small, "abcd|");  // cut to the buffer, never past it
}

// ---- pets ----------------------------------------------------------------------------------------------

TEST_F(Recalc, PetLoyaltyWithoutTrainingSkillIsCappedByTheDefault) {
    // The owner is updated first because its current charm has to be filled in before the pet's
    // loyalty is worked out from it. An owner of level 100 with a pet of level 1 gives a ratio far
    // above the limit, so the default of 60 is what remains.
    Chara* owner = player(0, 100);
    owner->data[CHAR_CHARM] = 100;
    CHAR_updateParameters(owner);
    Chara* pet = make(1, CHAR_TYPEPET);
    pet->data[CHAR_LV] = 1;
    pet->data[CHAR_PET_MODLOYALTY] = 100;
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, owner);
    CHAR_calcCharaBp(pet);
    EXPECT_EQ(pet->data[CHAR_PET_LOYALTY], 60);

    // R = 10 x 100 / (100 x 50) x 100 = 20, plus the base loyalty's hundredth.
    pet->data[CHAR_LV] = 50;
    // The base loyalty of 1500 is in hundredths and counts 15, so 20 + 15 = 35, which is under the
    // limit of 60 and passes uncut.
    owner->data[CHAR_LV] = 10;
    pet->data[CHAR_PET_VARIABLELOYALTY] = 1500;
    CHAR_calcCharaBp(pet);
    EXPECT_EQ(pet->data[CHAR_PET_LOYALTY], 35);

    // A default of -1 leaves the pet at 0, not at a negative loyalty.
    GameRules.defaultloyalty = -1;
    CHAR_calcCharaBp(pet);
    EXPECT_EQ(pet->data[CHAR_PET_LOYALTY], 0);

    // The limit is put back to 60 first, so that the 0 expected next can only come from the
    // missing owner.
    GameRules.defaultloyalty = 60;
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
    CHAR_calcCharaBp(pet);
    EXPECT_EQ(pet->data[CHAR_PET_LOYALTY], 0);
}

// The pet's level is the divisor of the loyalty ratio, so level 0 needs its own way out, and the
// loyalty becomes 0. Calculating the pet also writes to its owner: the negative charm is still -5
// after the owner's own update and is 0 after the pet's.
TEST_F(Recalc, PetOfLevelZeroDoesNotDivideByZero) {
    Chara* owner = player(0, 10);
    owner->data[CHAR_CHARM] = -5;
    Chara* pet = make(1, CHAR_TYPEPET);
    pet->data[CHAR_LV] = 0;
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, owner);
    CHAR_updateParameters(owner);
    EXPECT_EQ(owner->data[CHAR_CHARM], -5);  // only the pet's loyalty resets the owner's charm
    CHAR_calcCharaBp(pet);
    EXPECT_EQ(owner->data[CHAR_CHARM], 0);
    EXPECT_EQ(pet->data[CHAR_PET_LOYALTY], 0);
}

// A pet uses rates of its own: 1000 gives 57 attack where a player gets 46. Its duel flag is a
// separate field too, and setting it on the pet is enough to halve the force points, with no owner
// involved.
TEST_F(Recalc, PetRatesAndItsOwnPvpHalving) {
    Chara* pet = make(1, CHAR_TYPEPET);
    for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) pet->data[s] = 1000;
    CHAR_updateParameters(pet);
    EXPECT_EQ(pet->data[CHAR_ATTACK], 57);  // 1000 x 3.7 x 0.01 + 20
    const int fp = pet->data[CHAR_MAXFP];
    pet->data[CHAR_PET_DUELFLG] = 1;
    CHAR_updateParameters(pet);
    EXPECT_EQ(pet->data[CHAR_MAXFP], fp / 2);
}

// The owner is updated before the pet, since the pet reads the owner's calculated maximum and
// critical. The 150 hit points lie below the owner's maximum of 190 and so survive that update
// unchanged.
TEST_F(Recalc, RiddenPetPoolsHpAndTakesHalfTheOwnersRatesInBattle) {
    Chara* owner = player(1000);
    owner->data[CHAR_CRITICAL] = 30;
    owner->data[CHAR_HP] = 150;
    CHAR_updateParameters(owner);
    Chara* pet = make(1, CHAR_TYPEPET);
    for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) pet->data[s] = 1000;
    // The slot that CHAR_addPet returns is what CHAR_RIDEPET must hold; a negative slot would mean
    // the pet was not added.
    const int slot = CHAR_addPet(owner, pet);
    ASSERT_GE(slot, 0);
    owner->data[CHAR_RIDEPET] = slot;
    pet->data[CHAR_PET_RIDEHP] = 40;
    pet->data[CHAR_CRITICAL] = 4;
    CHAR_updateParameters(pet);
    const int alone = pet->data[CHAR_MAXHP], attack = pet->data[CHAR_ATTACK];
    EXPECT_EQ(pet->data[CHAR_CURRENTCRITICAL], 4);  // outside a battle nothing is shared

    struct Case {
        int mode;
        bool shared;
    };
    // Battle mode 1 shares and mode 6 does not, so being in some battle is not enough. When
    // shared, the maximum grows by the owner's maximum, critical is 4 plus half of 30, which is
    // 19, and the current hit points become the owner's 150 plus the 40 kept in CHAR_PET_RIDEHP.
    for (const Case& k : {Case{1, true}, Case{6, false}}) {
        owner->data[CHAR_BATTLEMODE] = k.mode;
        CHAR_updateParameters(pet);
        EXPECT_EQ(pet->data[CHAR_MAXHP], k.shared ? alone + owner->data[CHAR_MAXHP] : alone) << k.mode;
        EXPECT_EQ(pet->data[CHAR_CURRENTCRITICAL], k.shared ? 4 + 15 : 4) << k.mode;
        EXPECT_EQ(pet->data[CHAR_ATTACK], attack) << k.mode;  // no ride-share option: x = 0
        if (k.shared) {
            EXPECT_EQ(pet->data[CHAR_HP], 150 + 40);
        }
    }
    // A pet that is not the one ridden keeps its own values.
    owner->data[CHAR_BATTLEMODE] = 1;
    // Battle mode 1 alone must not trigger the sharing. The same owner with no ridden pet leaves
    // the maximum at the value measured outside battle.
    owner->data[CHAR_RIDEPET] = -1;
    CHAR_updateParameters(pet);
    EXPECT_EQ(pet->data[CHAR_MAXHP], alone);
}

// ---- equipment sums --------------------------------------------------------------------------------

TEST_F(Recalc, WornDownItemsScaleTheirModifiers) {
    // Below half durability the factor is the durability over half the maximum, here 20 / 50 =
    // 0.4. A bonus is multiplied by it, 10 becoming 4, and a malus by 2 minus it, so -10 becomes
    // -16. At 0 a bonus is gone and a malus has doubled. An item without a maximum, or a bad
    // index, leaves the value as it was.
    const int sword = item();
    field(sword, ITEMSET_DURABILITY) = 20;
    EXPECT_EQ(ITEM_scaleByDurability(sword, 10), 4);
    EXPECT_EQ(ITEM_scaleByDurability(sword, -10), -16);
    field(sword, ITEMSET_DURABILITY) = 50;  // half or more: unchanged
    EXPECT_EQ(ITEM_scaleByDurability(sword, 10), 10);
    EXPECT_EQ(ITEM_scaleByDurability(sword, -10), -10);
    field(sword, ITEMSET_DURABILITY) = -3;  // below 0 counts as 0
    EXPECT_EQ(ITEM_scaleByDurability(sword, 10), 0);
    EXPECT_EQ(ITEM_scaleByDurability(sword, -10), -20);
    field(sword, ITEMSET_MAXDURABILITY) = 0;  // no durability at all
    EXPECT_EQ(ITEM_scaleByDurability(sword, 10), 10);
    EXPECT_EQ(ITEM_scaleByDurability(-1, 10), 10);

    // The same scaling seen through a full update: 46 from the base values plus the 4 left of the
    // sword's 10.
    Chara* c = player(1000);
    field(sword, ITEMSET_MAXDURABILITY) = 100;
    field(sword, ITEMSET_DURABILITY) = 20;
    field(sword, ITEMSET_MODIFYATTACK) = 10;
    wear(c, 2, sword);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], 50);
}

TEST_F(Recalc, SwordAndArmourAddTheirAttackAndDefence) {
    // The first update, with nothing worn, gives the baseline; comparing against it keeps the
    // check independent of the rates.
    Chara* c = player(1000);
    CHAR_updateParameters(c);
    const int attack = c->data[CHAR_ATTACK], defence = c->data[CHAR_DEFENCE];
    const int sword = item(10);
    field(sword, ITEMSET_MODIFYATTACK) = 10;
    const int armour = item(11);
    field(armour, ITEMSET_TYPE) = 10;
    field(armour, ITEMSET_MODIFYDEFENCE) = 8;
    wear(c, 2, sword);
    wear(c, 1, armour);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack + 10);
    EXPECT_EQ(c->data[CHAR_DEFENCE], defence + 8);
    EXPECT_EQ(ITEM_itemArray[sword].part.equipped, 1);
    // Taken off, the sums are rebuilt without it.
    c->data[CHAR_ITEMINDEX + 2] = -1;
    // Only the slot was cleared, yet the bonus disappears, because each run starts again from the
    // base values and adds what the slots hold now.
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack);
}

TEST_F(Recalc, PercentModifierRaisesByPercentOfTheBase) {
    // The flag turns the modifier from points into percent. 20 percent of 46 is 9.2, and the sum
    // of 55.2 is cut to 55.
    Chara* c = player(1000);
    const int sword = item();
    field(sword, ITEMSET_MODIFYMODFLG) = 1;
    field(sword, ITEMSET_MODIFYATTACK) = 20;
    wear(c, 2, sword);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], 55);  // 46 + 46 x 20 x 0.01
}

// The lower limits differ by parameter. Maximum hit points and force points stop at 1 and attack
// at 0, while defence may go negative, down to -100 here. Luck is held at 1 from below and at 5
// from above, even with +10 worn.
TEST_F(Recalc, LuckStaysWithinOneToFiveAndHpNeverBelowOne) {
    Chara* c = player(0);
    c->data[CHAR_LUCK] = 0;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTLUCK], 1);
    const int charm = item();
    field(charm, ITEMSET_MODIFYLUCK) = 10;
    field(charm, ITEMSET_MODIFYHP) = -1000;
    field(charm, ITEMSET_MODIFYFORCEPOINT) = -1000;
    field(charm, ITEMSET_MODIFYATTACK) = -1000;
    field(charm, ITEMSET_MODIFYDEFENCE) = -1000;
    wear(c, 5, charm);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTLUCK], 5);
    EXPECT_EQ(c->data[CHAR_MAXHP], 1);
    EXPECT_EQ(c->data[CHAR_MAXFP], 1);
    EXPECT_EQ(c->data[CHAR_ATTACK], 0);
    EXPECT_EQ(c->data[CHAR_DEFENCE], -100);
}

TEST_F(Recalc, ResistancesStopAtTheirConfiguredHighest) {
    // The limit applies to the sum of the character's own resistance and the equipment: 20 + 25 =
    // 45 is cut to 30. Charm stops at 100 although no rule is changed for it here.
    GameRules.equipmax[EQUIPMAX_POISON] = 30;
    Chara* c = player(0);
    c->data[CHAR_POISON] = 20;
    const int ring = item();
    field(ring, ITEMSET_POISON) = 25;
    field(ring, ITEMSET_MODIFYCHARM) = 500;
    wear(c, 5, ring);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTPOISON], 30);
    EXPECT_EQ(c->data[CHAR_CURRENTCHARM], 100);
}

TEST_F(Recalc, WornOutItemsAndBagItems) {
    // Slot 2 is worn and slot 12 is in the bag, and the two follow different conditions before an
    // item may add anything.
    Chara* c = player(1000);
    CHAR_updateParameters(c);
    const int attack = c->data[CHAR_ATTACK];
    // An unbreakable item worn down to 0 adds nothing; an item without durability counts at 0.
    const int hard = item();
    field(hard, ITEMSET_MODIFYATTACK) = 5;
    field(hard, ITEMSET_DURABILITY) = 0;
    field(hard, ITEMSET_MAXDURABILITY) = 0;
    field(hard, ITEMSET_OTHERFLG) = ITEM_OTHERFLG_UNBREAK_BIT;
    wear(c, 2, hard);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack);
    field(hard, ITEMSET_OTHERFLG) = 0;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack + 5);
    c->data[CHAR_ITEMINDEX + 2] = -1;

    // A carried item counts only when judged and when it works from the bag.
    const int stone = item();
    field(stone, ITEMSET_MODIFYATTACK) = 7;
    wear(c, 12, stone);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack);
    field(stone, ITEMSET_ABLEEFFECTBETWEENHAVE) = 1;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack + 7);
    field(stone, ITEMSET_LEAKLEVEL) = 0;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack);
}

// The disable bit and the sum are independent: the equipped mark, planted as 1, is cleared by the
// update, yet the sword's 10 still raises the attack from 46 to 56.
TEST_F(Recalc, DisabledItemsCountButAreNotMarkedEquipped) {
    Chara* c = player(1000);
    const int sword = item();
    field(sword, ITEMSET_MODIFYATTACK) = 10;
    field(sword, ITEMSET_OTHERFLG) = ITEM_OTHERFLG_DISABLE_BIT;
    wear(c, 2, sword);
    ITEM_itemArray[sword].part.equipped = 1;
    CHAR_updateParameters(c);
    EXPECT_EQ(ITEM_itemArray[sword].part.equipped, 0);
    EXPECT_EQ(c->data[CHAR_ATTACK], 56);
}

// Bag slots are searched in order. The spent item in slot 9 comes first, but its second effect
// value of 0 disqualifies it, and its 100 attack would show at once if it counted. The pill in
// slot 10 is taken, and the one in slot 11 is ignored.
TEST_F(Recalc, OnlyTheFirstCarriedStatPillCounts) {
    Chara* c = player(1000);
    CHAR_updateParameters(c);
    const int attack = c->data[CHAR_ATTACK];
    EXPECT_EQ(c->data[CHAR_CHARGEDITEMFLG], 0);
    const int first = item(), second = item(), spent = item();
    for (int i : {first, second, spent}) {
        field(i, ITEMSET_SPECIALEFFECT) = 22;
        field(i, ITEMSET_SPECIALEFFECTVALUE2) = 1;
        field(i, ITEMSET_LEAKLEVEL) = 0;  // raw values, outside the sums
    }
    field(spent, ITEMSET_SPECIALEFFECTVALUE2) = 0;
    field(spent, ITEMSET_MODIFYATTACK) = 100;
    field(first, ITEMSET_MODIFYATTACK) = 5;
    field(first, ITEMSET_MODIFYATTRIB) = 3;
    field(first, ITEMSET_MODIFYATTRIBVALUE) = 40;
    field(second, ITEMSET_MODIFYATTACK) = 7;
    wear(c, 9, spent);
    wear(c, 10, first);
    wear(c, 11, second);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_ATTACK], attack + 5);
    EXPECT_EQ(c->data[CHAR_CURRENTFIRE], 40);
    EXPECT_EQ(c->data[CHAR_CHARGEDITEMFLG], 1);
}

// Kind 1 adds to earth from both items, 70 + 50 = 120, and is cut to 100; kind 4 adds to wind;
// kind 9 is skipped without touching a neighbouring field. Copying the result to the base does not
// build up over runs, since a player's attributes start from 0 each time.
TEST_F(Recalc, AttributesAreCappedAtOneHundredAndCopiedToTheBase) {
    Chara* c = player(0);
    const int a = item(), b = item();
    field(a, ITEMSET_MODIFYATTRIB) = 1;
    field(a, ITEMSET_MODIFYATTRIBVALUE) = 70;
    field(a, ITEMSET_MODIFYATTRIB2) = 4;
    field(a, ITEMSET_MODIFYATTRIBVALUE2) = 20;
    field(b, ITEMSET_MODIFYATTRIB) = 1;
    field(b, ITEMSET_MODIFYATTRIBVALUE) = 50;
    field(b, ITEMSET_MODIFYATTRIB2) = 9;  // no such kind
    field(b, ITEMSET_MODIFYATTRIBVALUE2) = 50;
    wear(c, 1, a);
    wear(c, 4, b);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTEARTH], 100);
    EXPECT_EQ(c->data[CHAR_CURRENTWIND], 20);
    EXPECT_EQ(c->data[CHAR_ATTRIB_EARTH], 100);
    EXPECT_EQ(c->data[CHAR_ATTRIB_WIND], 20);
    EXPECT_EQ(c->data[CHAR_CURRENTWATER], 0);
}

// Effect 6 replaces the current tribe but not the base tribe, so an out-of-range 12 falls back to
// the 2 stored on the character. The rebirth level is cleared again once the robe is gone.
TEST_F(Recalc, TribeAndRebirthLookEffects) {
    Chara* c = player(0);
    c->data[CHAR_TRIBE] = 2;
    const int mask = item(), robe = item();
    field(mask, ITEMSET_SPECIALEFFECT) = 6;
    field(mask, ITEMSET_SPECIALEFFECTVALUE) = 9;
    field(robe, ITEMSET_SPECIALEFFECT) = 11;
    field(robe, ITEMSET_SPECIALEFFECTVALUE) = 3;
    field(robe, ITEMSET_SPECIALEFFECTVALUE2) = 2;
    wear(c, 0, mask);
    wear(c, 1, robe);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTTRIBE], 9);
    EXPECT_EQ(c->data[CHAR_REBIRTHLEVEL], 3);
    EXPECT_EQ(c->data[CHAR_REBIRTHATTR], 2);
    EXPECT_EQ(c->data[CHAR_REBIRTHBASEIMAGE], 110364);
    field(mask, ITEMSET_SPECIALEFFECTVALUE) = 12;  // outside the tribes
    c->data[CHAR_ITEMINDEX + 1] = -1;
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_CURRENTTRIBE], 2);
    EXPECT_EQ(c->data[CHAR_REBIRTHLEVEL], 0);
}

// Of three items worth 6 each only the saddle counts: one is worn down to 0 and one lacks the
// equipped mark. The marks are set by hand because wear() does not set them and the pet itself is
// not recalculated. The call adds straight onto the rider's current values.
TEST_F(Recalc, RiderTakesTheModifiersOfItsPetsEquippedItems) {
    Chara* rider = player(1000);
    CHAR_updateParameters(rider);
    const int attack = rider->data[CHAR_ATTACK];
    Chara* pet = make(1, CHAR_TYPEPET);
    const int saddle = item(), broken = item(), loose = item();
    for (int i : {saddle, broken, loose}) field(i, ITEMSET_MODIFYATTACK) = 6;
    field(broken, ITEMSET_DURABILITY) = 0;
    wear(pet, 0, saddle);
    wear(pet, 1, broken);
    wear(pet, 2, loose);
    ITEM_itemArray[saddle].part.equipped = 1;
    ITEM_itemArray[broken].part.equipped = 1;
    ITEM_itemArray[loose].part.equipped = 0;
    ITEM_sumEquipModifier(rider, pet);
    EXPECT_EQ(rider->data[CHAR_ATTACK], attack + 6);

    // A pet that is no character in use adds nothing.
    testing::internal::CaptureStdout();
    ITEM_sumEquipModifier(rider, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rider->data[CHAR_ATTACK], attack + 6);
}

// The base hook runs first, the status hook second and the calculation hook last, each given the
// character's index. The cover hook receives the built-in 2 and its answer replaces it, hence 42.
TEST_F(Recalc, ScriptHooksSeeTheCharacterAndReplaceTheHeadCover) {
    script(R"(
        seen = {}
        function Bp(i) seen[#seen + 1] = "bp" .. i end
        function St(i) seen[#seen + 1] = "st" .. i end
        function Sc(i) seen[#seen + 1] = "sc" .. i; return 0 end
        function Cover(i, v) return v + 40 end
    )");
    NPC_Lua_RegisterEvent("AfterCalcCharaBpEvent", "Bp");
    NPC_Lua_RegisterEvent("AfterCalcCharaStatusEvent", "St");
    NPC_Lua_RegisterEvent("StatusCalcEvent", "Sc");
    NPC_Lua_RegisterEvent("HeadCoverEvent", "Cover");
    Chara* c = player(1000);
    const int hat = item(607702);  // head cover 2 of the built-in list
    wear(c, 0, hat);
    EXPECT_EQ(CHAR_updateParameters(c), 1);  // the head image changed
    EXPECT_EQ(c->data[CHAR_HEADIMAGE], 42);
    lua_State* L = Script_Lua;
    // The order is read before the second update, which would append the hooks again. The chunk
    // leaves one string on the Lua stack; it is copied for the comparison and then popped.
    ASSERT_EQ(luaL_dostring(L, "return table.concat(seen, ',')"), 0);
    const std::string idx = std::to_string(c->data[CHAR_INDEX]);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "bp" + idx + ",st" + idx + ",sc" + idx);
    lua_pop(L, 1);
    EXPECT_EQ(CHAR_updateParameters(c), 0);  // nothing changed this time

    // Events are registered by function name, so redefining the global is enough to change the
    // answer. A negative cover such as -7 is stored as -1, the value for no head image.
    ASSERT_EQ(luaL_dostring(L, "function Cover(i, v) return -7 end"), 0);
    CHAR_updateParameters(c);
    EXPECT_EQ(c->data[CHAR_HEADIMAGE], -1);
}

// The head image goes from -1 to 2, a change, and the answer is still 0 because the second
// argument is 0. The calculation itself is complete either way, as the stored image and the attack
// show.
TEST_F(Recalc, RecalcStatusAnswersOnlyForTheDisplayedImage) {
    Chara* c = player(1000);
    const int hat = item(607702);
    wear(c, 0, hat);
    EXPECT_EQ(CHAR_recalcStatus(c, 0), 0);
    EXPECT_EQ(c->data[CHAR_HEADIMAGE], 2);
    EXPECT_EQ(c->data[CHAR_ATTACK], 46);
}

// An item of level 5 costs 3 points here, so 10 becomes 7. With only 2 left the character pays
// what it has and ends at 0, not at -1. A level of -1 costs nothing.
TEST_F(Recalc, TechniqueCostTakesForcePointsNotBelowZero) {
    Chara* c = player(0);
    const int sword = item();
    field(sword, ITEMSET_LEVEL) = 5;
    c->data[CHAR_FP] = 10;
    TECH_chargeItemTechCost(c, sword, c);
    EXPECT_EQ(c->data[CHAR_FP], 7);
    c->data[CHAR_FP] = 2;
    TECH_chargeItemTechCost(c, sword, c);
    EXPECT_EQ(c->data[CHAR_FP], 0);
    field(sword, ITEMSET_LEVEL) = -1;
    c->data[CHAR_FP] = 2;
    TECH_chargeItemTechCost(c, sword, c);
    EXPECT_EQ(c->data[CHAR_FP], 2);
}

// Null has to be accepted by each of these entry points. The update and the status call answer 0,
// whereas the level cap answers -1; its output is captured to keep it out of the test log.
TEST_F(Recalc, BadCharactersAreRefusedQuietly) {
    EXPECT_EQ(CHAR_updateParameters(nullptr), 0);
    EXPECT_EQ(CHAR_recalcStatus(nullptr, 1), 0);
    CHAR_calcCharaBp(nullptr);
    CHAR_applyInjury(nullptr);
    ITEM_sumEquipParameter(nullptr, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ITEM_calcEquipLevelCap(nullptr), -1);
    testing::internal::GetCapturedStdout();
}

}  // namespace
