// Script gifts and removals on the real script state, item table with the sample's item templates
// and the sample's enemy tables: Char.GiveItem in stacks and pages, Char.DelItem from stacks and
// equipment, Char.AddPet and Char.GivePet with full growth and full pet slots, the bag searches,
// and bad script input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "item/item_handlers.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::makeItem;

// The script strings below spell these ids as plain 12, 10 and 1, so changing a constant here
// means changing those calls too.
constexpr int kPotion = 12;  // the sample's stackable potion: stacks of 20
constexpr int kSword = 10;   // not stackable
constexpr int kSlime = 1;    // enemy id of the sample's slime (base: BP 10, growth 20 each)

// Joins the item world fixture with the script helpers, so a test can run a Char call as script
// text and then check the result in slots, item records and sent messages. It reads real sample
// tables, so the expected numbers depend on the sample data.
class CharGift : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    // The order matters: the character array must exist before the player is made, and the script
    // must be open before the global a can be set in it.
    void SetUp() override {
        ItemFixture::SetUp();
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 8, 8), 1);
        FUNCTION_initTable();
        // The reader's output is captured to keep the test log short. A failed ASSERT inside the
        // lambda leaves only the lambda, but gtest still records it as fatal and skips the test
        // body.
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        worldtest::readSampleEnemies();
        // 63 is the most a six-bit field can hold, and growth values are packed six bits apart.
        // FullGrowthHoldsHugeGrowthValues relies on this cap.
        GameRules.maxallocpoint = 63;
        // A fixed seed makes the random stat points of the pets repeat from run to run.
        UTIL_seedThreadRandom(99);
        openScript(nullptr);
        p = bagPlayer(1, "alice", 10, 10);
        // Scripts refer to the player as a. exec gives back the error text, so an empty string
        // means success.
        ASSERT_EQ(exec("a = " + std::to_string(p->data[CHAR_INDEX])), "");
        // Drops whatever the set-up sent, so tests count only messages caused by their own calls.
        clearSent();
    }
    // Closes the script before the tables go, and leaves the base fixture until last. Tests that
    // edit item or enemy templates rely on these tables being ended here and read again in SetUp.
    void TearDown() override {
        closeScript();
        ENEMY_endTables();
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    // Returns the value of a script expression as text and swallows what is printed meanwhile.
    // Numbers therefore compare as strings such as "-1", and a script error comes back as its
    // message.
    std::string quiet(const std::string& expr) {
        std::string v;
        maptest::captured([&] { v = eval(expr); });
        return v;
    }
    // An empty slot holds -1. Bag slots start at 8, with the equipment below them.
    int slotItem(int s) const { return p->data[CHAR_ITEMINDEX + s]; }
    int remainAt(int s) const { return ITEM_getInt(slotItem(s), ITEMSET_REMAIN); }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // Builds the expected notice text. In these tests message 541 reports a gift and 542 a
    // removal, both taking the count first and then the item name.
    std::string said(int msgId, int count, const char* name) const {
        return std::string("P|") + TRANSLATE_format(nullptr, 0, msgId, count, name);
    }
    // Sets every slot from the given one to the end, whether or not it was filled, so pass the
    // first slot after those to keep: fillBag(9) leaves slot 8 alone.
    void fillBag(int from = CHAR_ITEMSLOT_BAG) {
        for (int s = from; s < CHAR_itemSlotNum(); ++s)
            CHAR_setItemIndex(__FILE__, __LINE__, p, s, makeItem(999, 0));
    }

    Chara* p = nullptr;
};

// ---- items ----------------------------------------------------------------------------------------

TEST_F(CharGift, GiveItemMakesFullStacksAndTheRest) {
    // Guards the numbers below: with stacks of 20, a gift of 45 splits into 20 + 20 + 5 in slots
    // 8, 9 and 10. The call returns the index of the last item made.
    ASSERT_EQ(ITEM_getMaxRemainById(kPotion), 20);
    const std::string last = quiet("Char.GiveItem(a, 12, 45)");
    const std::vector<int> stacks = {remainAt(8), remainAt(9), remainAt(10)};
    EXPECT_EQ(stacks, std::vector<int>({20, 20, 5}));
    EXPECT_EQ(last, std::to_string(slotItem(10)));
    EXPECT_EQ(slotItem(11), -1);
    for (int s : {8, 9, 10}) {
        // The link must hold both ways: the slot names the item and the item names its owner, with
        // no world object attached.
        EXPECT_EQ(ITEM_getCharPointer(slotItem(s)), p);
        EXPECT_EQ(ITEM_itemArray[slotItem(s)].part.worldObjIndex, -1);
    }
    EXPECT_EQ(named(1, "rU").size(), 3u) << "each slot was sent";
    // One notice covers the whole gift, giving the total of 45 and not the size of each stack.
    EXPECT_EQ(zdr(1),
              std::vector<chartest::Zdr>({{-1, said(541, 45, ITEM_getNameByJudge(slotItem(10))), 4, 0}}));
    clearSent();
    // Not stackable: one item a pass; no message when asked.
    const std::string sword = quiet("Char.GiveItem(a, 10, 2, false)");
    EXPECT_EQ(sword, std::to_string(slotItem(12)));
    EXPECT_EQ(ITEM_getInt(slotItem(11), ITEMSET_ID), kSword);
    EXPECT_TRUE(zdr(1).empty());
}

TEST_F(CharGift, GiveItemStartsOnTheShownPageAndStopsWhenTheBagIsFull) {
    setPages(1);
    p->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    // With page 1 shown, the search for a free slot begins at 8 + 20 = 28, not at the first bag
    // slot.
    p->data[CHAR_SHOWNBAGPAGE] = 1;
    EXPECT_NE(quiet("Char.GiveItem(a, 10)"), "-1");
    EXPECT_EQ(ITEM_getInt(slotItem(28), ITEMSET_ID), kSword);
    // Slot 28 already holds the first sword, so nothing is free from there to the end and the
    // search has to wrap round to slot 8.
    fillBag(29);
    EXPECT_NE(quiet("Char.GiveItem(a, 10)"), "-1");
    EXPECT_EQ(ITEM_getInt(slotItem(8), ITEMSET_ID), kSword) << "then from the first bag slot";
    fillBag(9);
    clearSent();
    // Slot 8 holds a sword and the rest were just filled, so not even one item fits: the result is
    // -1 and no notice goes out.
    EXPECT_EQ(quiet("Char.GiveItem(a, 10, 3)"), "-1");
    EXPECT_TRUE(zdr(1).empty());
}

TEST_F(CharGift, GiveItemBadInput) {
    // The bag is empty here, so DelItem gives 0 for nothing removed but -1 for a bad character.
    // The searches tell more apart: -1 for a wrong type, -2 for no such character, -4 for not
    // found. 0/0 is NaN in Lua.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"Char.GiveItem(a, 12, 0)", "-1"},   {"Char.GiveItem(a, 12, -5)", "-1"},
        {"Char.GiveItem(a, 424242)", "-1"},  {"Char.GiveItem(99, 12)", "-1"},
        {"Char.GiveItem(a, 'x')", "-1"},     {"Char.GiveItem(a, 0/0, 1)", "-1"},
        {"Char.GiveItem(a, 12, 0/0)", "-1"}, {"Char.GiveItem(-1, 12)", "-1"},
        {"Char.DelItem(99, 12)", "-1"},      {"Char.DelItem(a, 12, 0)", "0"},
        {"Char.DelItem(a, 12)", "0"},        {"Char.DelItem(a, 12, -2^40)", "0"},
        {"Char.HaveItemID(a, 'x')", "-1"},   {"Char.HaveItemID(99, 12)", "-2"},
        {"Char.HaveItemPos(a, 12)", "-4"},   {"Char.HaveItemPos('a', 12)", "-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    // A huge count with free slots only fills the bag: every pass needs a slot.
    EXPECT_NE(quiet("Char.GiveItem(a, 10, 2^40, false)"), "-1");
    // 2^40 cut to 32 bits would be 0 and give -1. A filled last slot shows that the count was kept
    // large and the gift ran until the bag was full.
    EXPECT_EQ(slotItem(CHAR_itemSlotNum() - 1) > 0, true);
    // Too few or too many arguments raise a script error with message 2300, while a nil character
    // raises 2301. Neither returns a number.
    for (const char* call : {"Char.GiveItem(a)", "Char.GiveItem(a, 1, 1, true, 5)", "Char.DelItem(a)",
                             "Char.HaveItemID(a)", "Char.AddPet(a)", "Char.GivePet(a, 1, 1, 1)"})
        EXPECT_TRUE(has(quiet(call), TRANSLATE_getText(2300))) << call;
    for (const char* call : {"Char.GiveItem(nil, 1)", "Char.DelItem(nil, 1)", "Char.HaveItemPos(nil, 1)",
                             "Char.GivePet(nil, 1)"})
        EXPECT_TRUE(has(quiet(call), TRANSLATE_getText(2301))) << call;
}

TEST_F(CharGift, ArgumentsOfTheWrongTypeAreRefusedNotReadAsZero) {
    // Item id 0 and character 0 are real: a wrong type must not reach them.
    Chara* zero = CHAR_getCharPointer(0);
    ASSERT_NE(zero, nullptr);
    // If a table or 'x' were read as 0, DelItem would find this item of id 0 and remove it.
    const int idZero = makeItem(0, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, p, 8, idZero);
    // A bad first argument read as 0 would take potions from this stack. It sits in slot 9, apart
    // from the id 0 item in slot 8, so both fit even if character 0 is the player.
    const int potion = makeItem(kPotion, 43, 10, 20);
    CHAR_setItemIndex(__FILE__, __LINE__, zero, 9, potion);
    // The string '0' is in the list because Lua itself would convert it to a number; here it must
    // be refused as well.
    const char* calls[] = {
        "Char.DelItem(a, {})",         "Char.DelItem(a, 'x')",        "Char.DelItem(a, false)",
        "Char.DelItem(a, '0')",        "Char.DelItem({}, 12)",        "Char.DelItem('x', 12, 3)",
        "Char.DelItem(a, 12, 'x')",    "Char.DelItem(a, 12, {})",     "Char.GiveItem(a, {})",
        "Char.GiveItem(a, false)",     "Char.GiveItem({}, 12)",       "Char.GiveItem(true, 12)",
        "Char.GiveItem(a, 12, 'lot')", "Char.GiveItem(a, 12, {}, 1)",
    };
    for (const char* call : calls) EXPECT_EQ(quiet(call), "-1") << call;
    EXPECT_EQ(slotItem(8), idZero);
    EXPECT_EQ(zero->data[CHAR_ITEMINDEX + 9], potion);
    EXPECT_EQ(ITEM_getInt(potion, ITEMSET_REMAIN), 10);
    for (int s = 10; s < CHAR_itemSlotNum(); ++s) EXPECT_EQ(slotItem(s), -1) << s;
    EXPECT_TRUE(zdr(1).empty());
}

TEST_F(CharGift, NilCountAndNotifyMeanTheDefaults) {
    // C++ does not fix the order in which arguments are evaluated, so a call inside EXPECT_EQ
    // could run after slotItem had read the still empty slot.
    std::string got;  // read before the slot it names
    got = quiet("Char.GiveItem(a, 10, nil)");
    EXPECT_EQ(got, std::to_string(slotItem(8)));
    EXPECT_EQ(ITEM_getInt(slotItem(8), ITEMSET_ID), kSword);
    EXPECT_EQ(zdr(1).size(), 1u) << "notice on by default";
    clearSent();
    got = quiet("Char.GiveItem(a, 12, nil, nil)");
    EXPECT_EQ(got, std::to_string(slotItem(9)));
    EXPECT_EQ(remainAt(9), 1);
    EXPECT_EQ(zdr(1),
              std::vector<chartest::Zdr>({{-1, said(541, 1, ITEM_getNameByJudge(slotItem(9))), 4, 0}}));
    clearSent();
    // The three potions open a new stack in slot 10, although the stack of one in slot 9 has room.
    got = quiet("Char.GiveItem(a, 12, 3, nil)");
    EXPECT_EQ(got, std::to_string(slotItem(10)));
    EXPECT_EQ(remainAt(10), 3);
    EXPECT_EQ(zdr(1).size(), 1u);
    clearSent();
    EXPECT_EQ(quiet("Char.DelItem(a, 10, nil)"), "1");
    EXPECT_EQ(slotItem(8), -1);
    // The lower slot goes first: slot 9 loses its single potion and slot 10 keeps its three for
    // the last removal.
    EXPECT_EQ(quiet("Char.DelItem(a, 12, nil, nil)"), "1");
    EXPECT_EQ(slotItem(9), -1);
    EXPECT_EQ(zdr(1).size(), 2u);
    clearSent();
    EXPECT_EQ(quiet("Char.DelItem(a, 12, 2, false)"), "2");
    EXPECT_TRUE(zdr(1).empty());
}

// Kept at file scope because the handler is a plain function and cannot reach the fixture. The
// test resets it before use.
int refusedInits = 0;
// Returning 0 makes the creation of the item fail.
int refuseInit(ItemRecord*) {
    ++refusedInits;
    return 0;
}

TEST_F(CharGift, GiveItemStopsAtAnItemThatCannotBeMade) {
    static const FunctionNameRow rows[] = {
        {"TestRefuseInit", reinterpret_cast<ItemFunction>(&refuseInit), ItemHandlerForm::Init},
    };
    ASSERT_EQ(FUNCTION_buildTable(rows, 1), 1);
    const int row = ITEM_getItemSetIndex(kSword);
    ASSERT_GE(row, 0);
    // The sword template now names the refusing handler, which must already be in the function
    // table when the item is made.
    std::snprintf(ITEM_itemSetArray[row].part.str[ITEMSET_INITFUNC], 32, "%s", "TestRefuseInit");
    refusedInits = 0;
    const int usedBefore = ITEM_getUsedCount();
    // If a failed creation did not end the loop, the handler would run 2^31 times. The used count
    // below also shows that the half-made item was given back.
    EXPECT_EQ(quiet("Char.GiveItem(a, 10, 2^31)"), "-1");
    EXPECT_EQ(refusedInits, 1) << "one pass, not one per count";
    EXPECT_EQ(ITEM_getUsedCount(), usedBefore);
    EXPECT_EQ(slotItem(8), -1);
    EXPECT_TRUE(zdr(1).empty());
    // Puts the normal handlers back in place of the one-row table built above.
    FUNCTION_initTable();
}

TEST_F(CharGift, FullGrowthHoldsHugeGrowthValues) {
    const EnemyRecord* slime = ENEMY_getEnemy(ENEMY_getEnemyIndexById(kSlime));
    ASSERT_NE(slime, nullptr);
    EnemyBaseRecord* base = ENEMY_editEnemyBase(slime->baseIndex);
    ASSERT_NE(base, nullptr);
    // Full growth adds 2 to the template value, as 20 becomes 22 in the pet test. INT32_MAX - 1
    // plus 2 would overflow an int, so the result has to stop at the cap of 63.
    for (int i = 0; i < 5; ++i) base->data[ENEMYBASE_VITAL + i] = INT32_MAX - 1;
    base->data[ENEMYBASE_BP] = 0;  // keeps the stats themselves small
    // std::stoi throws on text that is not a number, so a script error also fails the test here.
    const int full = std::stoi(quiet("Char.GivePet(a, 1, 1)"));
    ASSERT_GE(full, 0);
    const Chara* f = CHAR_getCharPointer(full);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f->data[CHAR_PET_ALLOC + i], 63) << i;
        EXPECT_EQ(f->data[CHAR_VITAL + i], 0) << i;
    }
    EXPECT_EQ(f->data[CHAR_LV], 1);
}

TEST_F(CharGift, DelItemTakesFromStacksAndEquipment) {
    const int stack = makeItem(kPotion, 43, 10, 20);
    CHAR_setItemIndex(__FILE__, __LINE__, p, 9, stack);
    EXPECT_EQ(quiet("Char.DelItem(a, 12, 3)"), "3");
    EXPECT_EQ(remainAt(9), 7);
    EXPECT_EQ(named(1, "rU").size(), 1u);
    EXPECT_EQ(zdr(1), std::vector<chartest::Zdr>({{-1, said(542, 3, ITEM_getTrueName(stack)), 4, 0}}));
    clearSent();
    // Worn and carried swords: equipment first, whole items, the name read before the deletion.
    const int worn = makeItem(kSword, 0);
    const int carried = makeItem(kSword, 0);
    const int spare = makeItem(kSword, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, p, 2, worn);
    CHAR_setItemIndex(__FILE__, __LINE__, p, 12, carried);
    CHAR_setItemIndex(__FILE__, __LINE__, p, 14, spare);
    const std::string name = ITEM_getTrueName(carried);
    EXPECT_EQ(quiet("Char.HaveItemPos(a, 10)"), "12") << "the bag search passes the equipment";
    EXPECT_EQ(quiet("Char.HaveItemID(a, 10)"), std::to_string(carried));
    // The sword in slot 2 goes first, then the one in slot 12. Slot 14 stays because the count of
    // two is used up.
    EXPECT_EQ(quiet("Char.DelItem(a, 10, 2)"), "2");
    EXPECT_EQ(slotItem(2), -1);
    EXPECT_EQ(slotItem(12), -1);
    EXPECT_EQ(slotItem(14), spare);
    // The item must be deleted, not just taken out of its slot.
    EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, worn));
    EXPECT_FALSE(named(1, "aPc").empty() && sent(1).empty());
    EXPECT_EQ(zdr(1), std::vector<chartest::Zdr>({{-1, said(542, 2, name.c_str()), 4, 0}}));
    // More asked than held: what there is; a whole stack counts as its size.
    clearSent();
    // Seven are left from 10 - 3 above, and the result counts potions, not stacks.
    EXPECT_EQ(quiet("Char.DelItem(a, 12, 50, false)"), "7");
    EXPECT_EQ(slotItem(9), -1);
    EXPECT_TRUE(zdr(1).empty());
    EXPECT_EQ(quiet("Char.HaveItemID(a, 12)"), "-4");
    // Only players have bags to search.
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    // -3 marks a character that exists but is not a player, unlike -2 for none at all.
    EXPECT_EQ(quiet("Char.HaveItemID(" + std::to_string(npc->data[CHAR_INDEX]) + ", 12)"), "-3");
}

// ---- pets -----------------------------------------------------------------------------------------

TEST_F(CharGift, PetsFromEnemyTemplates) {
    const int pet = std::stoi(quiet("Char.AddPet(a, 1)"));
    ASSERT_GE(pet, 0);
    const Chara* q = CHAR_getCharPointer(pet);
    EXPECT_EQ(q->data[CHAR_WHICHTYPE], CHAR_TYPEPET);
    // The level at which the pet was obtained is stored with it.
    EXPECT_EQ(q->data[CHAR_PET_GETLV], q->data[CHAR_LV]);
    EXPECT_EQ(CHAR_getPlayerExt(p)->pets[0], q);
    EXPECT_EQ(
        zdr(1).back(),
        (chartest::Zdr{-1, std::string("P|") + TRANSLATE_format(nullptr, 0, 1704, CHAR_getChar(q, CHAR_NAME)),
                       4, 0}));
    // A pet is built through a temporary enemy, which must be released again or each gift would
    // use up a place in the enemy list.
    const int enemiesBefore = CHAR_getListStats(2).taken;
    EXPECT_EQ(enemiesBefore, 0) << "the temporary enemy is gone";

    clearSent();
    const int full = std::stoi(quiet("Char.GivePet(a, 1, 1)"));
    ASSERT_GE(full, 0);
    const Chara* f = CHAR_getCharPointer(full);
    EXPECT_EQ(f->data[CHAR_LV], 1);
    EXPECT_EQ(f->data[CHAR_HP], f->data[CHAR_MAXHP]);
    EXPECT_EQ(f->data[CHAR_FP], f->data[CHAR_MAXFP]);
    // The five growth values are packed into one int, six bits apart. Each is the template's 20
    // plus 2.
    EXPECT_EQ(f->data[CHAR_ALLOCPOINT], (22 << 24) + (22 << 18) + (22 << 12) + (22 << 6) + 22);
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f->data[CHAR_PET_ALLOC + i], 22);
        EXPECT_EQ(f->data[CHAR_VITAL + i] % 10, 0);
        EXPECT_GE(f->data[CHAR_VITAL + i], 220);
        sum += f->data[CHAR_VITAL + i];
    }
    // Each stat is its growth plus its share of ten random points, times the base BP of 10. That
    // makes 110 + 10 = 120 points and a sum of 1200, with no stat below 220.
    EXPECT_EQ(sum, (5 * 22 + 10) * 10) << "ten random points on top";
    EXPECT_STRNE(CHAR_getPetSkills(f)->uuid, CHAR_getPetSkills(q)->uuid);
    EXPECT_EQ(zdr(1).back().text,
              std::string("P|") + TRANSLATE_format(nullptr, 0, 1703, CHAR_getChar(f, CHAR_NAME)));

    // Full pet slots: the notice in colour 0 and no pet.
    for (int i = 0; i < 3; ++i) ASSERT_GE(std::stoi(quiet("Char.GivePet(a, 1)")), 0);
    // One AddPet, one full-growth GivePet and these three fill all five pet slots.
    clearSent();
    EXPECT_EQ(quiet("Char.GivePet(a, 1)"), "-1");
    EXPECT_EQ(zdr(1), std::vector<chartest::Zdr>({{-1, std::string("P|") + TRANSLATE_getText(510), 0, 0}}));
    // The slots are still full, so -2 and -3 show that bad arguments are noticed before the lack
    // of room. 2^40 cut to 32 bits would be 0, a real character, hence the check for -3.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"Char.AddPet(a, 'x')", "-2"}, {"Char.AddPet(99, 1)", "-3"},   {"Char.GivePet(a, 1, 'x')", "-2"},
        {"Char.GivePet(a, 1)", "-1"},  {"Char.AddPet(2^40, 1)", "-3"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    // Without a free slot the next call would also return -1, but for full slots. With one, it
    // gets as far as looking up the unknown enemy.
    CHAR_getPlayerExt(p)->pets[4] = nullptr;  // one slot free again
    std::string printed;
    // Captures directly instead of using quiet, because the printed line with the enemy id is what
    // tells this -1 from the one for full slots.
    const std::string out = maptest::captured([&] { printed = eval("Char.AddPet(a, 424242)"); });
    EXPECT_EQ(printed, "-1");
    EXPECT_TRUE(has(out, "424242/")) << out;
    EXPECT_EQ(CHAR_getListStats(2).taken, 0);
}

}  // namespace
