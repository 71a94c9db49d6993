// A character's item slots on real tables: the free-slot search, giving, the equip test, the hand,
// shield and accessory rules, the general move (merge, split, swap, equip, take off), expiry, the
// carried-item effect, items put on the map, bag tidying and bag pages, and a random sequence of
// moves that must neither make nor lose units.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "core/const_source.h"
#include "core/strhash.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_internal.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kFd = 1;
constexpr int kSword = 10, kArmour = 11, kPotion = 12;

// Item types of the cases.
constexpr int kTypeSword = 0, kTypeShield = 7, kTypeHelmet = 8, kTypeBody = 10, kTypeRing = 16,
              kTypeNecklace = 17, kTypeCrystal = 22, kTypeMedicine = 43, kTypeSeal = 40, kTypeOther = 26;

class CharItem : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        c = bagPlayer(kFd, "hero", 10, 10);
        clearSent();
    }

    static int make(int id, int type, int remain = 1, int max = 1, int leak = 1) {
        return worldtest::makeItem(id, type, remain, max, leak);
    }
    int put(int slot, int index) {
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        return index;
    }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    int units(int slot) const {
        return at(slot) > 0 ? ITEM_itemArray[at(slot)].part.data[ITEMSET_REMAIN] : 0;
    }
    void fill(int from, int to) {
        for (int s = from; s < to; ++s) put(s, make(900, kTypeOther));
    }
    // The slot pair of the last slot-move notice, {-2, -2} without one.
    static std::pair<int, int> lastSwap() {
        const auto lines = named(kFd, "vWpn");
        if (lines.empty()) return {-2, -2};
        const auto f = fields(lines.back());
        return {decodeInt(f[1]), decodeInt(f[2])};
    }

    Chara* c = nullptr;
};

// ---- the free-slot search ---------------------------------------------------------------------------

TEST_F(CharItem, FreeSlotSearchTriesTheShownPageThenLaterPagesThenTheFirst) {
    const struct {
        int pages, own, page;
        int fullFrom, fullTo;  // bag slots filled before the search
        int expected;
    } cases[] = {
        {0, 28, 0, 0, 0, 8},     {4, 108, 0, 0, 0, 8},  {4, 108, 2, 0, 0, 48}, {4, 108, 2, 48, 108, 8},
        {4, 108, 2, 48, 60, 60}, {4, 28, 0, 8, 28, -1}, {4, 28, 2, 8, 12, 12}, {4, 108, -1, 8, 9, 9},
        {0, 68, 0, 8, 28, -1},   {2, 68, 1, 28, 68, 8}, {2, 68, 1, 8, 30, 30},
    };
    for (const auto& k : cases) {
        setPages(k.pages);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        c->data[CHAR_ITEMLIMIT] = k.own;
        c->data[CHAR_SHOWNBAGPAGE] = k.page;
        fill(k.fullFrom, k.fullTo);
        EXPECT_EQ(CHAR_findEmptyItemBox(c), k.expected)
            << "pages " << k.pages << " own " << k.own << " page " << k.page << " full " << k.fullFrom << "-"
            << k.fullTo;
    }
}

TEST_F(CharItem, GivingAnItemTellsAFullBagFromFailure) {
    const int sword = make(kSword, kTypeSword);
    ITEM_itemArray[sword].part.worldObjIndex = 5;
    EXPECT_EQ(CHAR_addItemToItemBox(__FILE__, __LINE__, c, sword), 8);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(ITEM_itemArray[sword].part.owner, c);
    EXPECT_EQ(ITEM_itemArray[sword].part.worldObjIndex, -1);

    fill(9, 28);
    const int more = make(kSword, kTypeSword);
    EXPECT_EQ(CHAR_addItemToItemBox(__FILE__, __LINE__, c, more), 28);  // the slot limit, not -1
    EXPECT_EQ(ITEM_itemArray[more].part.owner, nullptr);

    EXPECT_EQ(CHAR_addItemToItemBox(__FILE__, __LINE__, nullptr, more), -1);
    EXPECT_EQ(CHAR_addItemToItemBox(__FILE__, __LINE__, c, -1), -1);
    const std::string out =
        maptest::captured([&] { EXPECT_EQ(CHAR_addItemToItemBox("caller", 77, c, 99999), -1); });
    EXPECT_NE(out.find(" err caller:77 \n"), std::string::npos) << out;
    ITEM_itemArray[more].used = 0;
    EXPECT_EQ(CHAR_addItemToItemBox(__FILE__, __LINE__, c, more), -1);
}

// ---- the equip test -----------------------------------------------------------------------------------

TEST_F(CharItem, EquipTestRefusesInOrderWithItsMessage) {
    const struct {
        int type, leak, level, effect, value1, value2, jobClass, cap;
        int expected;
        int message;  // 0: none
    } cases[] = {
        {kTypeSword, 0, 0, -1, 0, 0, 0, 100, 0, 522}, {kTypeOther, 1, 0, -1, 0, 0, 0, 100, 0, 516},
        {kTypeOther, 0, 0, -1, 0, 0, 0, 100, 0, 522}, {kTypeSword, 1, 0, 10, 5, 6, 0, 100, 0, 516},
        {kTypeSword, 1, 0, 10, 5, 6, 7, 100, 0, 516}, {kTypeSword, 1, 0, 10, 5, 6, 6, 100, 1, 0},
        {kTypeSword, 1, 0, 10, 5, 6, 5, 100, 1, 0},   {kTypeSword, 1, 3, -1, 0, 0, 0, 19, 0, 515},
        {kTypeSword, 1, 3, -1, 0, 0, 0, 20, 1, 0},    {kTypeSword, 1, 1, -1, 0, 0, 0, 1, 1, 0},
        {kTypeSword, 1, 1, -1, 0, 0, 0, 0, 0, 515},   {kTypeSword, 1, 0, -1, 0, 0, 0, 0, 1, 0},
        {kTypeRing, 1, 2, -1, 0, 0, 0, 10, 1, 0},     {kTypeCrystal, 1, 0, -1, 0, 0, 0, 0, 1, 0},
    };
    for (const auto& k : cases) {
        const int item = make(kSword, k.type, 1, 1, k.leak);
        int32_t* d = ITEM_itemArray[item].part.data;
        d[ITEMSET_LEVEL] = k.level;
        d[ITEMSET_SPECIALEFFECT] = k.effect;
        d[ITEMSET_SPECIALEFFECTVALUE] = k.value1;
        d[ITEMSET_SPECIALEFFECTVALUE2] = k.value2;
        c->data[CHAR_JOBANCESTRY] = k.jobClass;
        c->data[CHAR_LEVELCAP] = k.cap;
        clearSent();
        EXPECT_EQ(CHAR_canEquipItem(c, item, 0), k.expected) << "type " << k.type << " level " << k.level;
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(CHAR_canEquipItem(c, item, 1), k.expected);
        const auto said = messages();
        if (k.message) {
            ASSERT_EQ(said.size(), 1u) << "type " << k.type << " level " << k.level;
            EXPECT_EQ(said[0], text(k.message));
        } else {
            EXPECT_TRUE(said.empty());
        }
    }
    // Other kinds never wear items through here, and say nothing.
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    EXPECT_EQ(CHAR_canEquipItem(npc, make(kSword, kTypeSword), 1), 0);
    EXPECT_EQ(CHAR_canEquipItem(c, -1, 1), 0);
}

// ---- equipping from the bag ------------------------------------------------------------------------------

struct Held {
    int type;  // -1: empty
    int bothHands;
};

TEST_F(CharItem, HandRulesChooseTheSlotTheItemReplaces) {
    const Held none{-1, 0}, sword{kTypeSword, 0}, shield{kTypeShield, 0}, axe{kTypeSword, 1};
    const struct {
        const char* name;
        Held left, right, moved;
        int equipSlot;
        int expectLeft, expectRight;  // 'L', 'R' the old items, 'N' the moved one, 0 empty
        int expectBag;                // what comes back to the bag slot
    } cases[] = {
        {"shield onto the shield", sword, shield, shield, 3, 'L', 'N', 'R'},
        {"shield onto the sword's hand replaces the shield", sword, shield, shield, 2, 'L', 'N', 'R'},
        {"sword onto the sword", sword, shield, sword, 2, 'N', 'R', 'L'},
        {"sword onto the shield's hand replaces the sword", sword, shield, sword, 3, 'N', 'R', 'L'},
        {"second sword onto the empty hand replaces the first", sword, none, sword, 3, 'N', 0, 'L'},
        {"shield beside a sword", sword, none, shield, 3, 'L', 'N', 0},
        {"sword beside a shield", none, shield, sword, 2, 'N', 'R', 0},
        {"shield onto the empty hand beside a two-hander replaces it", axe, none, shield, 3, 'N', 0, 'L'},
        {"into empty hands", none, none, sword, 3, 0, 'N', 0},
        {"onto the held hand, the other empty", sword, none, shield, 2, 'N', 0, 'L'},
        {"two-hander beside a sword replaces it", sword, none, axe, 3, 'N', 0, 'L'},
        {"two-hander into empty hands", none, none, axe, 2, 'N', 0, 0},
    };
    for (const auto& k : cases) {
        for (int s = 0; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        const int left = k.left.type >= 0 ? put(2, make(1, k.left.type)) : -1;
        const int right = k.right.type >= 0 ? put(3, make(2, k.right.type)) : -1;
        if (left > 0) ITEM_itemArray[left].part.data[ITEMSET_EQUIPBOTHHAND] = k.left.bothHands;
        if (right > 0) ITEM_itemArray[right].part.data[ITEMSET_EQUIPBOTHHAND] = k.right.bothHands;
        const int moved = put(12, make(3, k.moved.type));
        ITEM_itemArray[moved].part.data[ITEMSET_EQUIPBOTHHAND] = k.moved.bothHands;
        auto who = [&](int code) {
            return code == 'L' ? left : code == 'R' ? right : code == 'N' ? moved : -1;
        };
        ASSERT_EQ(CHAR_equipFromBag(c, 12, k.equipSlot), 1) << k.name;
        EXPECT_EQ(at(2), who(k.expectLeft)) << k.name;
        EXPECT_EQ(at(3), who(k.expectRight)) << k.name;
        EXPECT_EQ(at(12), who(k.expectBag)) << k.name;
        EXPECT_EQ(ITEM_itemArray[moved].part.equipped, 1) << k.name;
        if (at(12) > 0) {
            EXPECT_EQ(ITEM_itemArray[at(12)].part.equipped, 0) << k.name;
        }
    }
}

TEST_F(CharItem, TwoHanderOntoFullHandsNeedsAnotherFreeBagSlot) {
    const int sword = put(2, make(1, kTypeSword));
    const int shield = put(3, make(2, kTypeShield));
    const int axe = put(8, make(3, kTypeSword));
    ITEM_itemArray[axe].part.data[ITEMSET_EQUIPBOTHHAND] = 1;
    fill(9, 28);
    clearSent();
    EXPECT_EQ(CHAR_equipFromBag(c, 8, 2), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(514)});
    EXPECT_EQ(at(2), sword);
    EXPECT_EQ(at(3), shield);
    EXPECT_EQ(at(8), axe);

    // One free slot besides the source: the shield goes there, the sword to the source.
    const int freed = at(20);
    CHAR_unsetItem(__FILE__, __LINE__, c, 20);
    ITEM_deleteItem(freed, __FILE__, __LINE__);
    clearSent();
    EXPECT_EQ(CHAR_equipFromBag(c, 8, 2), 1);
    EXPECT_EQ(at(2), axe);
    EXPECT_EQ(at(3), -1);
    EXPECT_EQ(at(20), shield);
    EXPECT_EQ(at(8), sword);
    EXPECT_TRUE(messages().empty());
}

TEST_F(CharItem, AccessoryAndPlaceRules) {
    const int ring = put(5, make(1, kTypeRing));
    const int ring2 = put(8, make(2, kTypeRing));
    clearSent();
    EXPECT_EQ(CHAR_equipFromBag(c, 8, 6), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(517)});
    const int necklace = put(6, make(3, kTypeNecklace));
    clearSent();
    EXPECT_EQ(CHAR_equipFromBag(c, 8, 6), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(514)});
    EXPECT_EQ(at(5), ring);
    EXPECT_EQ(at(6), necklace);
    EXPECT_EQ(at(8), ring2);
    // The ring may replace the other ring.
    EXPECT_EQ(CHAR_equipFromBag(c, 8, 5), 1);
    EXPECT_EQ(at(5), ring2);
    EXPECT_EQ(at(8), ring);

    // A slot that is not the item's place is refused without a word.
    const int body = put(9, make(kArmour, kTypeBody));
    const int helmet = put(10, make(4, kTypeHelmet));
    clearSent();
    EXPECT_EQ(CHAR_equipFromBag(c, 9, 0), 0);
    EXPECT_EQ(CHAR_equipFromBag(c, 10, 1), 0);
    EXPECT_EQ(CHAR_equipFromBag(c, 9, 5), 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(CHAR_equipFromBag(c, 9, 1), 1);
    EXPECT_EQ(CHAR_equipFromBag(c, 10, 0), 1);
    EXPECT_EQ(at(1), body);
    EXPECT_EQ(at(0), helmet);
    // A disabled item is worn but does not count.
    const int off = put(11, make(5, kTypeBody));
    ITEM_itemArray[off].part.data[ITEMSET_OTHERFLG] = ITEM_OTHERFLG_DISABLE_BIT;
    EXPECT_EQ(CHAR_equipFromBag(c, 11, 1), 1);
    EXPECT_EQ(ITEM_itemArray[off].part.equipped, 0);
    EXPECT_EQ(at(11), body);
}

// ---- the general move ------------------------------------------------------------------------------------

TEST_F(CharItem, StacksMergeSplitAndSwap) {
    const struct {
        const char* name;
        int fromUnits, toUnits;  // toUnits 0: empty target
        int toId, toLeak, fromLeak, toDurability;
        int amount;
        int expectFrom, expectTo;  // units afterwards, 0 empty
        bool swapped;              // the target now holds the source's item
    } cases[] = {
        {"3 of 10 to an empty slot", 10, 0, kPotion, 1, 1, 0, 3, 7, 3, false},
        {"10 of 10 moves the whole stack", 10, 0, kPotion, 1, 1, 0, 10, 0, 10, true},
        {"0 moves the whole stack", 10, 0, kPotion, 1, 1, 0, 0, 0, 10, true},
        {"-1 moves the whole stack", 10, 0, kPotion, 1, 1, 0, -1, 0, 10, true},
        {"5 onto 18", 5, 18, kPotion, 1, 1, 0, 0, 3, 20, false},
        {"2 of 5 onto 18", 5, 18, kPotion, 1, 1, 0, 2, 3, 20, false},
        {"2 onto 18 empties the source", 2, 18, kPotion, 1, 1, 0, 0, 0, 20, false},
        {"5 onto 10", 5, 10, kPotion, 1, 1, 0, 0, 0, 15, false},
        {"onto a full stack swaps", 5, 20, kPotion, 1, 1, 0, 0, 20, 5, true},
        {"a full stack swaps", 20, 5, kPotion, 1, 1, 0, 3, 5, 20, true},
        {"other judged level swaps", 5, 10, kPotion, 2, 1, 0, 0, 10, 5, true},
        {"both unjudged swap", 5, 10, kPotion, 0, 0, 0, 0, 10, 5, true},
        {"other item swaps", 5, 10, kSword, 1, 1, 0, 0, 10, 5, true},
        {"part of a stack onto another item swaps it whole", 10, 4, kSword, 1, 1, 0, 3, 4, 10, true},
        {"durability does not stop a merge", 5, 10, kPotion, 1, 1, 7, 0, 0, 15, false},
    };
    for (const auto& k : cases) {
        for (int s = 0; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        const int from = put(9, make(kPotion, kTypeMedicine, k.fromUnits, 20, k.fromLeak));
        const int to = k.toUnits ? put(14, make(k.toId, kTypeMedicine, k.toUnits, 20, k.toLeak)) : -1;
        if (to > 0) ITEM_itemArray[to].part.data[ITEMSET_DURABILITY] = k.toDurability;
        clearSent();
        EXPECT_EQ(CHAR_moveItem(c, 9, 14, k.amount), 1) << k.name;
        EXPECT_EQ(units(9), k.expectFrom) << k.name;
        EXPECT_EQ(units(14), k.expectTo) << k.name;
        if (k.swapped) {
            EXPECT_EQ(at(14), from) << k.name;
            EXPECT_EQ(at(9), to) << k.name;
            EXPECT_EQ(lastSwap(), std::make_pair(9, 14)) << k.name;
        } else {
            EXPECT_EQ(lastSwap(), std::make_pair(-1, -1)) << k.name;
            EXPECT_GE(named(kFd, "rU").size(), 2u) << k.name;
        }
        if (k.expectFrom == 0 && !k.swapped) {
            EXPECT_EQ(ITEM_itemArray[from].used, 0u) << k.name;
        }
        if (!k.swapped && to < 0) {
            ASSERT_GT(at(14), 0) << k.name;
            EXPECT_NE(at(14), from) << k.name;
            EXPECT_EQ(ITEM_itemArray[at(14)].part.owner, c) << k.name;
            EXPECT_EQ(ITEM_itemArray[at(14)].part.data[ITEMSET_ID], kPotion) << k.name;
        }
    }
}

TEST_F(CharItem, SplitWithoutAFreeIndexChangesNothingAndSaysSo) {
    const int stack = put(9, make(kPotion, kTypeMedicine, 10, 20));
    while (ITEM_allocItemIndex() > 0) {
    }
    clearSent();
    EXPECT_EQ(CHAR_moveItem(c, 9, 10, 3), 0);
    EXPECT_EQ(at(9), stack);
    EXPECT_EQ(units(9), 10);
    EXPECT_EQ(at(10), -1);
    EXPECT_EQ(lastSwap(), std::make_pair(-1, -1));
}

TEST_F(CharItem, RefusedMovesChangeNothingAndUnlockTheClient) {
    put(9, make(kPotion, kTypeMedicine, 10, 20));
    const int crystal = put(7, make(5, kTypeCrystal));
    const int sword = put(2, make(kSword, kTypeSword));
    const int bagCrystal = put(12, make(6, kTypeCrystal));
    const struct {
        const char* name;
        int from, to;
        int rebirthFlag, rebirthView, fallen, own;
    } cases[] = {
        {"empty source", 10, 11, 0, 0, 0, 28},
        {"same slot", 9, 9, 0, 0, 0, 28},
        {"negative source", -1, 9, 0, 0, 0, 28},
        {"negative target", 9, -1, 0, 0, 0, 28},
        {"target beyond the own count", 9, 20, 0, 0, 0, 20},
        {"target beyond the slot limit", 9, 30, 0, 0, 0, 68},
        {"fallen", 9, 11, 0, 0, 1, 28},
        {"crystal off while reborn", 7, 11, 1, 0, 0, 28},
        {"crystal on while the rebirth look shows", 12, 7, 0, 1, 0, 28},
        {"crystal to a hand", 7, 2, 0, 0, 0, 28},
        {"hand to the crystal", 2, 7, 0, 0, 0, 28},
        {"head to body", 2, 0, 0, 0, 0, 28},
    };
    for (const auto& k : cases) {
        c->data[CHAR_REBIRTHFLAG] = k.rebirthFlag;
        c->data[CHAR_REBIRTHVIEW] = k.rebirthView;
        c->data[CHAR_ITEMLIMIT] = k.own;
        if (k.fallen)
            CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        else
            CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
        std::vector<int> before(c->data + CHAR_ITEMINDEX, c->data + CHAR_ITEMINDEX + 28);
        clearSent();
        EXPECT_EQ(CHAR_moveItem(c, k.from, k.to, 0), 0) << k.name;
        EXPECT_EQ(std::vector<int>(c->data + CHAR_ITEMINDEX, c->data + CHAR_ITEMINDEX + 28), before)
            << k.name;
        EXPECT_EQ(lastSwap(), std::make_pair(-1, -1)) << k.name;
    }
    EXPECT_EQ(at(7), crystal);
    EXPECT_EQ(at(2), sword);
    EXPECT_EQ(at(12), bagCrystal);
    // Without the rebirth marks the crystal comes off.
    c->data[CHAR_REBIRTHFLAG] = c->data[CHAR_REBIRTHVIEW] = 0;
    c->data[CHAR_ITEMLIMIT] = 28;
    CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
    EXPECT_EQ(CHAR_moveItem(c, 7, 11, 0), 1);
    EXPECT_EQ(at(11), crystal);
}

TEST_F(CharItem, SlotCountAboveTheSlotLimitIsBoundedByTheLimit) {
    // The bag had two extra pages when the character was made; the rule now gives none.
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    put(9, make(kPotion, kTypeMedicine, 10, 20));
    setPages(0);
    clearSent();
    EXPECT_EQ(CHAR_moveItem(c, 9, 30, 0), 0);
    EXPECT_EQ(lastSwap(), std::make_pair(-1, -1));
    EXPECT_EQ(c->data[CHAR_ITEMINDEX + 30], -1);
}

TEST_F(CharItem, TakingOffAndWearingThroughTheMove) {
    const int sword = put(8, make(kSword, kTypeSword));
    ASSERT_EQ(CHAR_moveItem(c, 8, 2, 0), 1);
    EXPECT_EQ(at(2), sword);
    EXPECT_EQ(ITEM_itemArray[sword].part.equipped, 1);
    EXPECT_FALSE(named(kFd, "aPc").empty());
    clearSent();
    ASSERT_EQ(CHAR_moveItem(c, 2, 8, 0), 1);
    EXPECT_EQ(at(2), -1);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(ITEM_itemArray[sword].part.equipped, 0);
    EXPECT_EQ(lastSwap(), std::make_pair(2, 8));
    // Taking off onto an occupied bag slot wears the bag item instead.
    const int shield = put(9, make(2, kTypeShield));
    ASSERT_EQ(CHAR_moveItem(c, 8, 2, 0), 1);
    ASSERT_EQ(CHAR_moveItem(c, 2, 9, 0), 1);
    EXPECT_EQ(at(9), sword);
    EXPECT_EQ(at(3), -1);
    EXPECT_EQ(at(2), shield);
    // Hands and accessories change places after the equip test.
    const int sword2 = put(10, make(kSword, kTypeSword));
    ASSERT_EQ(CHAR_moveItem(c, 10, 3, 0), 1);
    EXPECT_EQ(at(3), sword2);
    clearSent();
    ASSERT_EQ(CHAR_moveItem(c, 2, 3, 0), 1);
    EXPECT_EQ(at(2), sword2);
    EXPECT_EQ(at(3), shield);
    EXPECT_EQ(lastSwap(), std::make_pair(2, 3));
    const int ring = put(5, make(1, kTypeRing));
    ASSERT_EQ(CHAR_moveItem(c, 5, 6, 0), 1);
    EXPECT_EQ(at(5), -1);
    EXPECT_EQ(at(6), ring);
    ITEM_itemArray[ring].part.data[ITEMSET_LEAKLEVEL] = 0;
    clearSent();
    EXPECT_EQ(CHAR_moveItem(c, 6, 5, 0), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{text(522)});
    EXPECT_EQ(at(6), ring);
}

TEST_F(CharItem, OverlapEventWithoutAScriptStateEndsTheMove) {
    const int a = put(9, make(kPotion, kTypeMedicine, 5, 20));
    const int b = put(10, make(kPotion, kTypeMedicine, 18, 20));
    NPC_Lua_RegisterEvent("ItemOverLapEvent", "onOverlap");
    clearSent();
    const std::string out = maptest::captured([&] { EXPECT_EQ(CHAR_moveItem(c, 9, 10, 0), 0); });
    EXPECT_NE(out.find("Script_Lua is NULL"), std::string::npos) << out;
    EXPECT_EQ(units(9), 5);
    EXPECT_EQ(units(10), 18);
    EXPECT_EQ(lastSwap(), std::make_pair(-1, -1));
    // Onto an empty slot the event is not asked.
    EXPECT_EQ(CHAR_moveItem(c, 9, 11, 0), 1);
    EXPECT_EQ(at(11), a);
    EXPECT_EQ(at(10), b);
}

class CharItemScript : public CharItem, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CharItem::SetUp();
        // Built after the fixture has loaded the catalogue again: the names are its texts.
        openScript(CONST_buildScriptConstTable());
    }
    void TearDown() override {
        closeScript();
        CharItem::TearDown();
    }
};

TEST_F(CharItemScript, OverlapEventAnswersDecideTheMerge) {
    ASSERT_EQ(exec("seen = {}\n"
                   "function onOverlap(ch, f, t, n) seen = {ch, f, t, n}; return answer end\n"
                   "NL.RegItemOverLapEvent(nil, 'onOverlap')"),
              "");
    const struct {
        const char* answer;
        int amount;
        int expectResult, expectFrom, expectTo, expectCount;
    } cases[] = {
        {"1", 0, 0, 5, 18, 5}, {"-1", 2, 0, 5, 18, 2},  {"0", 0, 1, 3, 20, 5},
        {"2", 2, 1, 3, 20, 2}, {"nil", 0, 1, 3, 20, 5},
    };
    for (const auto& k : cases) {
        for (int s = 8; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        const int f = put(9, make(kPotion, kTypeMedicine, 5, 20));
        const int t = put(10, make(kPotion, kTypeMedicine, 18, 20));
        ASSERT_EQ(exec(std::string("answer = ") + k.answer), "");
        clearSent();
        EXPECT_EQ(CHAR_moveItem(c, 9, 10, k.amount), k.expectResult) << k.answer;
        EXPECT_EQ(units(9), k.expectFrom) << k.answer;
        EXPECT_EQ(units(10), k.expectTo) << k.answer;
        EXPECT_EQ(eval("seen[1]"), std::to_string(c->data[CHAR_INDEX]));
        EXPECT_EQ(eval("seen[2]"), std::to_string(f));
        EXPECT_EQ(eval("seen[3]"), std::to_string(t));
        EXPECT_EQ(eval("seen[4]"), std::to_string(k.expectCount)) << k.answer;
        if (k.expectResult == 0) {
            EXPECT_EQ(lastSwap(), std::make_pair(-1, -1)) << k.answer;
        }
    }
}

TEST_F(CharItemScript, AttachEventVetoesTheEquip) {
    ASSERT_EQ(exec("function onAttach(ch, item) return -1 end\nNL.RegItemAttachEvent(nil, 'onAttach')"), "");
    const int sword = put(8, make(kSword, kTypeSword));
    clearSent();
    EXPECT_EQ(CHAR_moveItem(c, 8, 2, 0), 0);
    EXPECT_EQ(at(8), sword);
    EXPECT_EQ(at(2), -1);
    EXPECT_EQ(lastSwap(), std::make_pair(-1, -1));
}

TEST_F(CharItemScript, VetoedTwoHanderAfterTheOffHandWentToTheBagStillRecomputes) {
    ASSERT_EQ(exec("function onAttach(ch, item) return -1 end\n"
                   "function onAttachString(ch, item) return -1 end"),
              "");
    const struct {
        const char* name;
        const char* registration;
        const char* attachTag;  // the two-hander's attach handler name
    } cases[] = {
        {"attach event", "NL.RegItemAttachEvent(nil, 'onAttach')", ""},
        {"attach string callback", "NL.RegItemString(nil, 'onAttachString', 'LUA_attTwoHand')",
         "LUA_attTwoHand"},
    };
    for (const auto& k : cases) {
        NPC_Lua_ClearEvents();
        ItemLuaFunctionMap.clear();
        ASSERT_EQ(exec(k.registration), "") << k.name;
        for (int s = 0; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        const int sword = put(2, make(1, kTypeSword));
        const int offHand = put(3, make(2, kTypeSword));
        ITEM_itemArray[offHand].part.data[ITEMSET_MODIFYATTACK] = 10;
        const int axe = put(8, make(3, kTypeSword));
        ITEM_itemArray[axe].part.data[ITEMSET_EQUIPBOTHHAND] = 1;
        std::snprintf(ITEM_itemArray[axe].part.str[ITEMSET_ATTACHFUNC], 32, "%s", k.attachTag);
        CHAR_updateParameters(c);
        const int withOffHand = c->data[CHAR_ATTACK];
        put(3, -1);
        CHAR_updateParameters(c);
        const int without = c->data[CHAR_ATTACK];
        ASSERT_NE(withOffHand, without) << k.name;
        put(3, offHand);
        CHAR_updateParameters(c);
        clearSent();
        EXPECT_EQ(CHAR_moveItem(c, 8, 2, 0), 0) << k.name;
        // The off-hand item stays in the bag slot it went to; the worn items are counted again.
        EXPECT_EQ(at(2), sword) << k.name;
        EXPECT_EQ(at(3), -1) << k.name;
        EXPECT_EQ(at(8), axe) << k.name;
        EXPECT_EQ(at(9), offHand) << k.name;
        EXPECT_EQ(ITEM_itemArray[offHand].part.equipped, 0) << k.name;
        EXPECT_EQ(c->data[CHAR_ATTACK], without) << k.name;
        EXPECT_FALSE(named(kFd, "aPc").empty()) << k.name;
        EXPECT_FALSE(named(kFd, "UU").empty()) << k.name;
        EXPECT_EQ(lastSwap(), std::make_pair(-1, -1)) << k.name;
    }
    ItemLuaFunctionMap.clear();
    LUA_resetItemStrings();
}

TEST_F(CharItemScript, AttachScriptThatMovesItemsEndsTheEquipUnwritten) {
    ASSERT_EQ(exec("busy = false\n"
                   "function onAttach(ch, item)\n"
                   "  if busy or from < 0 then return 0 end\n"
                   "  busy = true; moved = Char.ItemMoveBag(ch, from, 0, to); busy = false\n"
                   "  return 0\n"
                   "end\n"
                   "NL.RegItemAttachEvent(nil, 'onAttach')"),
              "");
    const struct {
        const char* name;
        int from, to;  // the script's move (from -1: none)
        // slots 2, 8, 10 and 11 afterwards: 'S' the sword being worn, 'O' the other sword, 0 empty
        int expect[4];
        int expectResult;
    } cases[] = {
        {"the item leaves its bag slot", 8, 11, {0, 0, 'O', 'S'}, 0},
        {"another item is worn in the target", 10, 2, {'O', 'S', 0, 0}, 0},
        {"nothing moves", -1, -1, {'S', 0, 'O', 0}, 1},
    };
    for (const auto& k : cases) {
        for (int s = 0; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        const int sword = put(8, make(kSword, kTypeSword));
        const int other = put(10, make(kSword + 1, kTypeSword));
        auto who = [&](int code) { return code == 'S' ? sword : code == 'O' ? other : -1; };
        ASSERT_EQ(
            exec("from = " + std::to_string(k.from) + "; to = " + std::to_string(k.to) + "; moved = nil"),
            "");
        clearSent();
        EXPECT_EQ(CHAR_moveItem(c, 8, 2, 0), k.expectResult) << k.name;
        const int slots[4] = {2, 8, 10, 11};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(at(slots[i]), who(k.expect[i])) << k.name << " slot " << slots[i];
        if (k.from >= 0) {
            EXPECT_EQ(eval("moved"), "1") << k.name;
            EXPECT_EQ(lastSwap(), std::make_pair(-1, -1)) << k.name;
        }
        // One item index never sits in two slots, and none is lost.
        std::set<int> seen;
        for (int s = 0; s < 28; ++s) {
            if (at(s) >= 0) {
                EXPECT_TRUE(seen.insert(at(s)).second) << k.name << " slot " << s;
            }
        }
        EXPECT_EQ(seen, (std::set<int>{sword, other})) << k.name;
    }
}

// The script's hand on the units of a stack, for the cases below.
int setUnits(lua_State* L) {
    ITEM_itemArray[lua_tointeger(L, 1)].part.data[ITEMSET_REMAIN] = static_cast<int>(lua_tointeger(L, 2));
    return 0;
}

TEST_F(CharItemScript, OverlapScriptThatLowersTheUnitsCannotMakeUnits) {
    lua_register(L, "setUnits", setUnits);
    ASSERT_EQ(exec("function onOverlap(ch, f, t, n)\n"
                   "  if units >= 0 then setUnits(f, units) end\n"
                   "  if moveTarget then Char.ItemMoveBag(ch, 10, 0, 11) end\n"
                   "  return 0\n"
                   "end\n"
                   "NL.RegItemOverLapEvent(nil, 'onOverlap')"),
              "");
    const struct {
        const char* name;
        int units;  // F's units after the script, -1 unchanged
        bool moveTarget;
        int amount;
        int expect9, expect10, expect11;
    } cases[] = {
        {"part larger than what is left moves what is left", 3, false, 8, 0, 8, 0},
        {"part smaller than what is left", 3, false, 2, 1, 7, 0},
        {"whole item", 3, false, 0, 0, 8, 0},
        {"untouched", -1, false, 8, 2, 13, 0},
        {"target gone: the rest moves whole", 3, true, 8, 0, 3, 5},
        {"target gone, part smaller than what is left splits", 3, true, 2, 1, 2, 5},
        {"untouched, target gone", -1, true, 8, 2, 8, 5},
    };
    for (const auto& k : cases) {
        for (int s = 8; s < 28; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        put(9, make(kPotion, kTypeMedicine, 10, 20));
        put(10, make(kPotion, kTypeMedicine, 5, 20));
        ASSERT_EQ(exec("units = " + std::to_string(k.units) +
                       "; moveTarget = " + (k.moveTarget ? "true" : "false")),
                  "");
        EXPECT_EQ(CHAR_moveItem(c, 9, 10, k.amount), 1) << k.name;
        EXPECT_EQ(units(9), k.expect9) << k.name;
        EXPECT_EQ(units(10), k.expect10) << k.name;
        EXPECT_EQ(units(11), k.expect11) << k.name;
        int live = 0;
        for (int s = 8; s < 28; ++s) {
            if (at(s) < 0) continue;
            ++live;
            EXPECT_GE(units(s), 1) << k.name << " slot " << s;
        }
        EXPECT_EQ(ITEM_getUsedCount(), live) << k.name;
    }
}

TEST_F(CharItemScript, CharModuleNumbersBeyondTheIntRangeStayOutOfRange) {
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    const std::string idx = std::to_string(c->data[CHAR_INDEX]);
    const std::string big = "4294967296";  // 2^32: cut to 32 bits it would be 0
    const struct {
        const char* name;
        std::string call;
        const char* result;  // the answer, or a part of the error
        int page;            // the shown page afterwards
        int swordSlot;       // the absolute slot of the sword afterwards
    } cases[] = {
        {"character index", "Char.GetBagPage(" + big + " + " + idx + ")", "Invalid charIndex", 1, 32},
        {"negative character index", "Char.SwitchBag(-" + big + " + " + idx + ", 0)", "Invalid charIndex", 1,
         32},
        {"slot", "Char.ItemMoveBag(" + idx + ", " + big + " + 12, 0)", "0", 1, 32},
        {"target slot", "Char.ItemMoveBag(" + idx + ", 12, 0, " + big + " + 9)", "0", 1, 32},
        {"target page", "Char.ItemMoveBag(" + idx + ", 12, " + big + ", 9)", "1", 1, 49},
        {"page", "Char.SwitchBag(" + idx + ", " + big + " + 1)", "1", 2, 32},
        {"negative page", "Char.SwitchBag(" + idx + ", -" + big + " + 2)", "1", 0, 32},
        {"huge page", "Char.SwitchBag(" + idx + ", 1e300)", "1", 2, 32},
        {"in range", "Char.ItemMoveBag(" + idx + ", 12, 0, 9)", "1", 1, 9},
    };
    for (const auto& k : cases) {
        for (int s = 8; s < CHAR_ITEMSLOT_MAX; ++s) c->data[CHAR_ITEMINDEX + s] = -1;
        c->data[CHAR_SHOWNBAGPAGE] = 1;
        // Slot 12 of page 1 is the absolute slot 32.
        const int sword = put(32, make(kSword, kTypeSword));
        std::string got;
        maptest::captured([&] { got = eval(k.call); });
        EXPECT_NE(got.find(k.result), std::string::npos) << k.name << ": " << got;
        EXPECT_EQ(c->data[CHAR_SHOWNBAGPAGE], k.page) << k.name;
        EXPECT_EQ(at(k.swordSlot), sword) << k.name;
        CHAR_unsetItem(__FILE__, __LINE__, c, k.swordSlot);
        ITEM_deleteItem(sword, __FILE__, __LINE__);
    }
}

// ---- bag pages
// ---------------------------------------------------------------------------------------------

TEST_F(CharItemScript, CharModuleBagPages) {
    const std::string idx = std::to_string(c->data[CHAR_INDEX]);
    // No extra pages: the page stays 0, and a move to page 2 goes to page 0's first empty slot.
    EXPECT_EQ(eval("Char.SwitchBag(" + idx + ", 3)"), "1");
    EXPECT_EQ(eval("Char.GetBagPage(" + idx + ")"), "0");
    const int potion = put(12, make(kPotion, kTypeMedicine, 4, 20));
    put(8, make(kSword, kTypeSword));
    EXPECT_EQ(eval("Char.ItemMoveBag(" + idx + ", 12, 2)"), "1");
    EXPECT_EQ(at(9), potion);
    EXPECT_EQ(at(12), -1);

    // Two extra pages, page 1 shown.
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    clearSent();
    EXPECT_EQ(eval("Char.SwitchBag(" + idx + ", 1)"), "1");
    EXPECT_EQ(eval("Char.GetBagPage(" + idx + ")"), "1");
    EXPECT_EQ(named(kFd, "rU").size(), 1u);
    clearSent();
    EXPECT_EQ(eval("Char.SwitchBag(" + idx + ", 1)"), "1");
    EXPECT_TRUE(named(kFd, "rU").empty());
    EXPECT_EQ(CHAR_clientSlotToAbsolute(c, 9), 29);
    EXPECT_EQ(CHAR_clientSlotToAbsolute(c, 3), 3);
    const int onPage1 = put(29, make(kSword, kTypeSword));
    EXPECT_EQ(CHAR_moveItem(c, CHAR_clientSlotToAbsolute(c, 9), CHAR_clientSlotToAbsolute(c, 10), 0), 1);
    EXPECT_EQ(at(30), onPage1);

    // To a full page: nothing.
    fill(48, 68);
    EXPECT_EQ(eval("Char.ItemMoveBag(" + idx + ", 10, 2)"), "0");
    EXPECT_EQ(at(30), onPage1);
    // An explicit target slot is of the target page; on page 0 slot 5 is an accessory.
    EXPECT_EQ(eval("Char.ItemMoveBag(" + idx + ", 10, 0, 11)"), "1");
    EXPECT_EQ(at(11), onPage1);
    const int ring = put(35, make(1, kTypeRing));
    clearSent();
    EXPECT_EQ(eval("Char.ItemMoveBag(" + idx + ", 15, 0, 5)"), "1");
    EXPECT_EQ(at(5), ring);
    EXPECT_EQ(named(kFd, "rU").size() >= 1, true);

    // Argument errors.
    EXPECT_NE(eval("Char.SwitchBag(" + idx + ")").find(text(2300)), std::string::npos);
    EXPECT_NE(eval("Char.SwitchBag('x', 1)").find("Invalid charIndex"), std::string::npos);
    EXPECT_NE(eval("Char.SwitchBag(" + idx + ", 'x')").find("Invalid page"), std::string::npos);
    EXPECT_NE(eval("Char.ItemMoveBag(" + idx + ", 'x', 1)").find("Invalid slot"), std::string::npos);
    EXPECT_NE(eval("Char.ItemMoveBag(" + idx + ", 9, 1, {})").find("Invalid toSlot"), std::string::npos);
    EXPECT_EQ(eval("Char.ItemMoveBag(" + idx + ", 90, 1, nil)"), "0");
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    const std::string npcIdx = std::to_string(npc->data[CHAR_INDEX]);
    EXPECT_NE(eval("Char.SwitchBag(" + npcIdx + ", 1)").find("Invalid chara type"), std::string::npos);
    EXPECT_NE(eval("Char.ItemMoveBag(" + npcIdx + ", 9, 1)").find("Invalid chara type"), std::string::npos);
    EXPECT_EQ(eval("Char.GetBagPage(" + npcIdx + ")"), "0");
    std::string out = maptest::captured(
        [&] { EXPECT_NE(eval("Char.GetBagPage(-1)").find("Invalid charIndex"), std::string::npos); });
    EXPECT_EQ(out, "");
    out = maptest::captured(
        [&] { EXPECT_NE(eval("Char.GetBagPage(99999)").find("Invalid charIndex"), std::string::npos); });
    EXPECT_NE(out.find("Error"), std::string::npos);
}

TEST_F(CharItem, PageSwitchAndMovesBetweenPages) {
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    clearSent();
    EXPECT_EQ(CHAR_switchBagPage(c, 7), 1);
    EXPECT_EQ(c->data[CHAR_SHOWNBAGPAGE], 2);
    ASSERT_EQ(named(kFd, "rU").size(), 1u);
    clearSent();
    EXPECT_EQ(CHAR_switchBagPage(c, 2), 0);
    EXPECT_TRUE(sent(kFd).empty());
    EXPECT_EQ(CHAR_clientSlotToAbsolute(c, 9), 49);

    const int sword = put(49, make(kSword, kTypeSword));
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 3, 9, 0, -1), 0);  // source page out of range
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 2, -1, 0, -1), 0);
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 2, 9, -5, -1), 1);  // target page clamped to 0
    EXPECT_EQ(at(8), sword);
    fill(9, 28);
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 0, 8, 0, -1), 0);  // page 0 is full
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 0, 8, 9, -1), 1);  // clamped to page 2, first empty slot
    EXPECT_EQ(at(48), sword);
}

TEST_F(CharItem, PageMovesRefuseSlotsBeyondEverySlotBeforeCountingWithThem) {
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    const int sword = put(9, make(kSword, kTypeSword));
    const struct {
        int sourcePage, slot, page, toSlot;
    } cases[] = {
        {0, INT_MAX, 0, -1},
        {2, INT_MAX - 10, 0, -1},  // the page's slots added would pass the int
                                   // range
        {0, CHAR_ITEMSLOT_MAX, 0, -1},
        {0, 9, 2, INT_MAX},
        {0, 9, 0, INT_MAX - 5},
        {0, 9, 0, CHAR_ITEMSLOT_MAX},
        {INT_MIN, 9, 0, -1},
        {INT_MAX, 9, 0, -1},
        {0, INT_MIN, 0, -1},
    };
    for (const auto& k : cases) {
        std::vector<int> before(c->data + CHAR_ITEMINDEX, c->data + CHAR_ITEMINDEX + CHAR_ITEMSLOT_MAX);
        clearSent();
        EXPECT_EQ(CHAR_moveItemToBagPage(c, k.sourcePage, k.slot, k.page, k.toSlot), 0)
            << k.sourcePage << " " << k.slot << " " << k.page << " " << k.toSlot;
        EXPECT_TRUE(sent(kFd).empty()) << k.sourcePage << " " << k.slot << " " << k.page << " " << k.toSlot;
        EXPECT_EQ(std::vector<int>(c->data + CHAR_ITEMINDEX, c->data + CHAR_ITEMINDEX + CHAR_ITEMSLOT_MAX),
                  before);
    }
    // The last slot of the table is still a slot: the move goes on to its own checks.
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 0, 9, 0, CHAR_ITEMSLOT_MAX - 1), 0);
    EXPECT_EQ(lastSwap(), std::make_pair(-1, -1));
    EXPECT_EQ(CHAR_moveItemToBagPage(c, 0, 9, 2, 10), 1);
    EXPECT_EQ(at(50), sword);
}

// ---- expiry, carried effects, deletion with a notice, items on the map
// ---------------------------------------------

TEST_F(CharItem, ExpiredItemsGoAtTheNextCheckAfterTheirEnd) {
    const int now = static_cast<int>(NowTime.sec);
    const int gone = put(9, make(kPotion, kTypeMedicine, 3, 20));
    const int stays = put(10, make(kSword, kTypeSword));
    const int untimed = put(11, make(kSword, kTypeSword));
    const int worn = put(2, make(kSword, kTypeSword));
    ITEM_itemArray[gone].part.data[ITEMSET_TIMELIMIT] = 1;
    ITEM_itemArray[gone].part.data[ITEMSET_ENDTIME] = now - 1;
    ITEM_itemArray[stays].part.data[ITEMSET_TIMELIMIT] = 1;
    ITEM_itemArray[stays].part.data[ITEMSET_ENDTIME] = now;
    ITEM_itemArray[untimed].part.data[ITEMSET_TIMELIMIT] = 2;
    ITEM_itemArray[untimed].part.data[ITEMSET_ENDTIME] = now - 100;
    ITEM_itemArray[worn].part.data[ITEMSET_TIMELIMIT] = 1;
    ITEM_itemArray[worn].part.data[ITEMSET_ENDTIME] = now - 100;
    clearSent();
    CHAR_checkItemTimeLimit(c);
    EXPECT_EQ(at(9), -1);
    EXPECT_EQ(at(2), -1);
    EXPECT_EQ(ITEM_itemArray[gone].used, 0u);
    EXPECT_EQ(at(10), stays);
    EXPECT_EQ(at(11), untimed);
    char expired[128];
    TRANSLATE_format(expired, sizeof expired, 557, "item12");
    const auto said = messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], std::string(TRANSLATE_format(nullptr, 0, 557, "item10")));
    EXPECT_EQ(said[1], std::string(expired));
    NowTime.sec += 1;
    CHAR_checkItemTimeLimit(c);
    EXPECT_EQ(at(10), -1);
}

TEST_F(CharItem, CarriedEffectAndDeletionWithANotice) {
    const struct {
        int leak, effect;
        bool player;
        int expected;
    } cases[] = {{1, 1, true, 1}, {0, 1, true, 0}, {1, 0, true, 0}, {1, 1, false, 0}};
    for (const auto& k : cases) {
        Chara* who = k.player ? c : placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
        const int item = make(kSword, kTypeSword, 1, 1, k.leak);
        ITEM_itemArray[item].part.data[ITEMSET_ABLEEFFECTBETWEENHAVE] = k.effect;
        clearSent();
        EXPECT_EQ(CHAR_checkHaveItemEffect(who, item), k.expected);
        EXPECT_EQ(named(kFd, "aPc").size(), k.expected ? 1u : 0u);
    }
    EXPECT_EQ(CHAR_checkHaveItemEffect(c, -1), 0);

    const int doomed = put(15, make(kSword, kTypeSword));
    clearSent();
    CHAR_delItemWithMessage(c, 15, "gone now");
    EXPECT_EQ(at(15), -1);
    EXPECT_EQ(ITEM_itemArray[doomed].used, 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{"gone now"});
    EXPECT_EQ(named(kFd, "rU").size(), 1u);
    clearSent();
    CHAR_delItemWithMessage(c, 15, "nothing there");
    EXPECT_TRUE(sent(kFd).empty());
}

TEST_F(CharItem, ItemPutOnTheMapBecomesAnObject) {
    const int item = make(kSword, kTypeSword);
    const int obj = ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, 11, 10, 1);
    ASSERT_GE(obj, 0);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_ITEM);
    EXPECT_EQ(ObjectTable[obj].index, item);
    EXPECT_EQ(ObjectTable[obj].deltime, NowTime.sec);
    EXPECT_EQ(ITEM_itemArray[item].part.worldObjIndex, obj);
    EXPECT_EQ(ITEM_putItemOnMap(-1, MAPSET_NORMAL, kFloorA, 11, 10, 0), 0);
    const int other = make(kSword, kTypeSword);
    int placed = 0;
    while (ITEM_putItemOnMap(other, MAPSET_NORMAL, kFloorA, 1, 1, 0) >= 0) ++placed;
    EXPECT_GT(placed, 0);
    EXPECT_EQ(ITEM_putItemOnMap(other, MAPSET_NORMAL, kFloorA, 1, 1, 0), -1);
}

// ---- tidying the bag
// -----------------------------------------------------------------------------------------

TEST_F(CharItem, SortCategories) {
    const struct {
        int id, type, leak, vanish;
        const char* name;
        int expected;
    } cases[] = {
        {1, kTypeMedicine, 1, 0, "x", 0},
        {1, kTypeSeal, 1, 0, "x", 1},
        {1, 23, 1, 0, "x", 2},
        {16000, 0, 1, 0, "x", 3},
        {16001, 0, 1, 0, "x", 4},
        {16002, 0, 1, 0, "x", 5},
        {1, 0, 1, 1, "x", 6},
        {1, 0, 1, 0, "x", 7},
        {18310, 0, 1, 0, "x", 8},
        {18313, 0, 1, 0, "x", 11},
        {1, 0, 1, 0, "\xC4\xA7\xCA\xAF", 12},
        {1, 0, 1, 0, "\xC4\xA7", 7},
        {1, kTypeMedicine, 0, 0, "x", 13},
        {16000, 0, 0, 1, "x", 13},
    };
    for (const auto& k : cases) {
        const int item = make(k.id, k.type, 1, 1, k.leak);
        ITEM_itemArray[item].part.data[ITEMSET_VANISHATDROP] = k.vanish;
        std::snprintf(ITEM_itemArray[item].part.str[ITEMSET_TRUENAME], 32, "%s", k.name);
        EXPECT_EQ(ITEM_getSortCategory(item), k.expected) << "id " << k.id << " type " << k.type;
    }
    EXPECT_EQ(ITEM_getSortCategory(-1), -1);
    const std::string out = maptest::captured([] { EXPECT_EQ(ITEM_getSortCategory(99999), -1); });
    EXPECT_NE(out.find("err"), std::string::npos);
}

TEST_F(CharItem, TidyingStacksClosesGapsAndSorts) {
    // Two stacks of one id, 15 and 12 of 20, in slots 9 and 14.
    const int a = put(9, make(kPotion, kTypeMedicine, 15, 20));
    const int b = put(14, make(kPotion, kTypeMedicine, 12, 20));
    clearSent();
    ITEM_arrangeCharaItems(c);
    EXPECT_EQ(at(8), a);
    EXPECT_EQ(units(8), 20);
    EXPECT_EQ(at(9), b);
    EXPECT_EQ(units(9), 7);
    EXPECT_EQ(at(14), -1);
    EXPECT_EQ(named(kFd, "rU").size(), 1u);

    // A stack that the later one fills exactly takes it whole.
    for (int s = 8; s < 28; ++s) CHAR_unsetItem(__FILE__, __LINE__, c, s);
    const int d = put(10, make(kPotion, kTypeMedicine, 5, 20));
    const int e = put(11, make(kPotion, kTypeMedicine, 10, 20));
    const int f = put(12, make(kPotion, kTypeMedicine, 5, 20));
    const int g = put(13, make(kPotion, kTypeMedicine, 3, 20));
    ITEM_arrangeCharaItems(c);
    EXPECT_EQ(at(8), d);
    EXPECT_EQ(units(8), 20);
    EXPECT_EQ(at(9), g);
    EXPECT_EQ(units(9), 3);
    EXPECT_EQ(ITEM_itemArray[e].used, 0u);
    EXPECT_EQ(ITEM_itemArray[f].used, 0u);
}

TEST_F(CharItem, TidyingComparesDurabilityButNotTheJudgedLevel) {
    const int a = put(8, make(kPotion, kTypeMedicine, 5, 20, 1));
    const int b = put(9, make(kPotion, kTypeMedicine, 5, 20, 1));
    const int other = put(10, make(kPotion, kTypeMedicine, 5, 20, 3));
    ITEM_itemArray[b].part.data[ITEMSET_DURABILITY] = 50;
    ITEM_arrangeCharaItems(c);
    EXPECT_EQ(units(8), 10);
    EXPECT_EQ(at(8), a);
    EXPECT_EQ(at(9), b);
    EXPECT_EQ(units(9), 5);
    EXPECT_EQ(at(10), -1);
    EXPECT_EQ(ITEM_itemArray[other].used, 0u);
}

TEST_F(CharItem, TidyingOrdersByCategoryThenId) {
    const int unjudgedPotion = put(8, make(kPotion, kTypeMedicine, 1, 1, 0));
    const int big = put(9, make(300, 0));
    const int smallA = put(11, make(100, 0));
    const int seal = put(13, make(50, kTypeSeal));
    const int smallB = put(17, make(100, 0));
    const int potion = put(20, make(kPotion, kTypeMedicine));
    const int unjudgedSword = put(22, make(kSword, 0, 1, 1, 0));
    ITEM_arrangeCharaItems(c);
    const std::vector<int> expected = {potion, seal, smallA, smallB, big, unjudgedPotion, unjudgedSword};
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(at(8 + static_cast<int>(k)), expected[k]) << k;
    for (int s = 8 + static_cast<int>(expected.size()); s < 28; ++s) EXPECT_EQ(at(s), -1);
}

TEST_F(CharItem, TidyingCoversEveryPageAndSendsTheShownOne) {
    setPages(2);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    c->data[CHAR_SHOWNBAGPAGE] = 1;
    const int x = put(15, make(30, 0));
    const int y = put(33, make(20, 0));
    const int z = put(60, make(10, 0));
    clearSent();
    ITEM_arrangeCharaItems(c);
    EXPECT_EQ(at(8), z);
    EXPECT_EQ(at(9), y);
    EXPECT_EQ(at(10), x);
    EXPECT_EQ(at(33), -1);
    EXPECT_EQ(at(60), -1);
    EXPECT_EQ(named(kFd, "rU").size(), 1u);
}

TEST_F(CharItem, TidyingWithAPageBelowZeroSendsTheFirstPage) {
    put(2, make(kSword, kTypeSword));
    const int potion = put(14, make(kPotion, kTypeMedicine, 3, 20));
    for (const int page : {0, -1, -7, INT_MIN}) {
        c->data[CHAR_SHOWNBAGPAGE] = page;
        clearSent();
        const std::string out = maptest::captured([&] { ITEM_arrangeCharaItems(c); });
        EXPECT_EQ(out.find("err"), std::string::npos) << page << ": " << out;
        EXPECT_EQ(at(8), potion);
        const auto lines = named(kFd, "rU");
        ASSERT_EQ(lines.size(), 1u) << page;
        // 20 entries of 14 fields, the slot number first: the bag slots 8-27, no equipment.
        std::vector<std::string> f;
        std::string textOf = unescape(fields(lines[0])[1]), cur;
        for (const char ch : textOf) {
            if (ch == '|') {
                f.push_back(cur);
                cur.clear();
            } else {
                cur += ch;
            }
        }
        f.push_back(cur);
        ASSERT_EQ(f.size(), 20u * 14u) << page;
        for (int k = 0; k < 20; ++k) EXPECT_EQ(f[14 * k], std::to_string(8 + k)) << page;
        EXPECT_EQ(f[1], "item12") << page;
    }
}

TEST_F(CharItem, TidyingANonPlayerSortsWithoutStacking) {
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    npc->data[CHAR_ITEMLIMIT] = 28;
    npc->data[CHAR_SHOWNBAGPAGE] = 0;
    const int a = make(kPotion, kTypeMedicine, 5, 20);
    const int b = make(kPotion, kTypeMedicine, 5, 20);
    const int sword = make(kSword, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 9, sword);
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 12, a);
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 20, b);
    ITEM_arrangeCharaItems(npc);
    EXPECT_EQ(npc->data[CHAR_ITEMINDEX + 8], a);
    EXPECT_EQ(npc->data[CHAR_ITEMINDEX + 9], b);
    EXPECT_EQ(npc->data[CHAR_ITEMINDEX + 10], sword);
    EXPECT_EQ(ITEM_itemArray[a].part.data[ITEMSET_REMAIN], 5);
    EXPECT_EQ(ITEM_itemArray[b].part.data[ITEMSET_REMAIN], 5);
    // Eight slots or fewer: nothing moves.
    npc->data[CHAR_ITEMLIMIT] = 8;
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 5, make(1, kTypeRing));
    ITEM_arrangeCharaItems(npc);
    EXPECT_EQ(npc->data[CHAR_ITEMINDEX + 8], a);
}

// ---- a random sequence of moves
// -------------------------------------------------------------------------------

TEST_F(CharItem, RandomMovesNeitherMakeNorLoseUnitsAndKeepOneHolderPerItem) {
    setPages(1);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    const int n = CHAR_itemSlotNum();
    std::mt19937 rng(20240616);
    std::map<int, long> unitsOf;  // item id -> units in the bag
    const int ids[] = {kPotion, kPotion + 1};
    for (int s = 8; s < 30; ++s) {
        const int id = ids[s % 2];
        put(s, make(id, kTypeMedicine, 1 + static_cast<int>(rng() % 20), 20));
        unitsOf[id] += units(s);
    }
    put(30, make(kSword, kTypeSword));
    put(31, make(41, kTypeShield));
    put(32, make(kArmour, kTypeBody));
    put(33, make(1, kTypeRing));
    put(34, make(2, kTypeRing));
    const int axe = put(35, make(42, kTypeSword));
    ITEM_itemArray[axe].part.data[ITEMSET_EQUIPBOTHHAND] = 1;
    put(2, make(43, kTypeSword));
    const int others = 7;
    int done = 0;
    for (int step = 0; step < 5000; ++step) {
        const int kind = static_cast<int>(rng() % 10);
        int from = static_cast<int>(rng() % (n + 2)) - 1;
        int to = static_cast<int>(rng() % (n + 2)) - 1;
        if (kind < 3) to = static_cast<int>(rng() % 8);
        if (kind == 3) from = static_cast<int>(rng() % 8);
        const int amount = static_cast<int>(rng() % 25) - 2;
        if (kind == 9) c->data[CHAR_SHOWNBAGPAGE] = static_cast<int>(rng() % 2);
        done += CHAR_moveItem(c, from, to, amount);
        if (step % 500 == 0) ITEM_arrangeCharaItems(c);

        std::set<int> seen;
        std::map<int, long> now;
        int count = 0;
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) {
            const int item = at(s);
            if (item < 0) continue;
            ASSERT_LT(s, n) << "step " << step;
            ASSERT_TRUE(ITEM_itemArray[item].used) << "step " << step << " slot " << s;
            ASSERT_TRUE(seen.insert(item).second) << "step " << step << " item " << item << " twice";
            ASSERT_EQ(ITEM_itemArray[item].part.owner, c) << "step " << step;
            const int32_t* d = ITEM_itemArray[item].part.data;
            ASSERT_GE(d[ITEMSET_REMAIN], 1) << "step " << step;
            ASSERT_LE(d[ITEMSET_REMAIN], d[ITEMSET_MAXREMAIN]) << "step " << step;
            if (d[ITEMSET_TYPE] == kTypeMedicine) now[d[ITEMSET_ID]] += d[ITEMSET_REMAIN];
            ++count;
        }
        ASSERT_EQ(now, unitsOf) << "step " << step;
        ASSERT_EQ(ITEM_getUsedCount(), static_cast<int>(seen.size())) << "step " << step;
        ASSERT_GE(count, others) << "step " << step;
    }
    EXPECT_GT(done, 1000);
}

}  // namespace
