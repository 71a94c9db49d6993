// Pets wearing items: the moves between the bag and the pets' slots, the fitting checks (places,
// level, weight, the slot pair), what worn items add to a pet, the client message and the script
// functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_status.h"
#include "lua/lua_modules.h"
#include "net/connect.h"
#include "skill/pet_equip.h"
#include "db/db_char.h"
#include "db/migrations.h"
#include "skill/skill_services.h"
#include "test_db_char_store.h"
#include "test_db_saved_player.h"
#include "test_db_fixture.h"
#include "test_world_fixture.h"

namespace {

constexpr int kFd = 1;
constexpr int kArmour = 58;  // pet armour
constexpr int kAmulet = 61;  // pet amulet
constexpr int kSword = 0;    // no pet type

// Gives each test a player with an empty bag and one level-1 pet, and lets no item type be worn
// until the test calls allow. In the moves a place is an owner and a slot: owner 0 is the player's
// bag, owner 1 the first pet, owner 2 the second and so on. The helpers bagItem and worn put items
// in place directly, so that PETEQUIP_moveItem is the only thing judged.
class PetEquip : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        // The place map is shared by the whole program. It is kept here and put back in TearDown,
        // so that what a test allows does not reach the tests after it.
        savedPlaces = PetEquipPlaceMap;
        PetEquipPlaceMap.clear();
        // Caps on what worn items may leave a pet with: 100 for every kind and 5 for luck, so the
        // luck cap can be told apart in the parameter test.
        for (int& highest : GameRules.equipmax) highest = 100;
        GameRules.equipmax[EQUIPMAX_LUCK] = 5;
        c = bagPlayer(kFd, "hero", 10, 10);
        pet = newPet(1);
        clearSent();
    }
    void TearDown() override {
        PetEquipPlaceMap = savedPlaces;
        worldtest::ItemFixture::TearDown();
    }
    Chara* newPet(int level) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_LV] = level;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) p->data[s] = 1000;
        p->data[CHAR_PET_MAXWEIGHT] = 2000;
        // CHAR_addPet takes a free pet slot, so pets made one after the other become owner 1, 2, 3
        // in the moves.
        EXPECT_GE(CHAR_addPet(c, p), 0);
        return p;
    }
    static void allow(int type, std::initializer_list<int> slots) {
        // One bit for each pet slot: slots 3 and 4 give 8 + 16 = 24. Calls for the same type add
        // up.
        for (int s : slots) PetEquipPlaceMap[type] |= 1 << s;
    }
    // A judged item in the bag slot; its index.
    int bagItem(int slot, int type, int weight = 10, int level = 1) {
        const int item = worldtest::makeItem(100 + slot, type);
        ITEM_setInt(item, ITEMSET_WEIGHT, weight);
        ITEM_setInt(item, ITEMSET_LEVEL, level);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        ITEM_setCharPointer(item, c);
        return item;
    }
    // An item already worn by the pet in the slot; its index.
    int worn(Chara* p, int slot, int type, int weight) {
        // Goes past all fitting checks, so it also works for a type that has no allowed place. It
        // must therefore do by hand what a real move does: set the holder, the equipped mark and
        // the pet's weight. Leaving one out would make later weight sums or parameters wrong.
        const int item = worldtest::makeItem(200 + slot, type);
        ITEM_setInt(item, ITEMSET_WEIGHT, weight);
        CHAR_setItemIndex(__FILE__, __LINE__, p, slot, item);
        ITEM_setCharPointer(item, p);
        ITEM_itemArray[item].part.equipped = 1;
        p->data[CHAR_PET_WEIGHT] += weight;
        return item;
    }
    static int at(Chara* ch, int slot) { return ch->data[CHAR_ITEMINDEX + slot]; }
    bool refused() const {
        // Looks through everything sent since the last clearSent, so a test that expects a second
        // refusal has to clear the messages first.
        const auto m = messages(kFd);
        return std::find(m.begin(), m.end(), text(516)) != m.end();
    }
    // Fills up to the last slot the player can use and leaves occupied slots alone, so items
    // placed earlier keep their slot.
    void fillBag() {
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(c); ++s)
            if (at(c, s) == -1) bagItem(s, kSword);
    }

    std::unordered_map<int, int> savedPlaces;
    Chara* c = nullptr;
    Chara* pet = nullptr;
};

TEST_F(PetEquip, ArmourGoesOnAndComesOffThroughTheClientMessage) {
    allow(kArmour, {2});
    const int armour = bagItem(8, kArmour);
    ITEM_setInt(armour, ITEMSET_MODIFYATTACK, 5);
    // The parameters are worked out once before the move, so that the attack noted here is the
    // bare value and the later difference of 5 comes from the armour alone.
    CHAR_updateParameters(pet);
    const int attack = pet->data[CHAR_ATTACK];

    // After the connection the values are from owner, from slot, to owner, to slot: bag slot 8 to
    // slot 2 of the first pet. Slots, weight, equipped mark, holder and attack must all change
    // together, and the way back below must undo each of them.
    PETEQUIP_recvMoveItem(kFd, 0, 8, 1, 2);
    EXPECT_EQ(at(c, 8), -1);
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 10);
    EXPECT_EQ(ITEM_itemArray[armour].part.equipped, 1);
    EXPECT_EQ(ITEM_getCharPointer(armour), pet);
    EXPECT_EQ(pet->data[CHAR_ATTACK], attack + 5);
    EXPECT_FALSE(named(kFd, "IsSy").empty());
    EXPECT_FALSE(refused());
    EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 0);

    PETEQUIP_recvMoveItem(kFd, 1, 2, 0, 8);
    EXPECT_EQ(at(c, 8), armour);
    EXPECT_EQ(at(pet, 2), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0);
    EXPECT_EQ(ITEM_itemArray[armour].part.equipped, 0);
    EXPECT_EQ(ITEM_getCharPointer(armour), c);
    EXPECT_EQ(pet->data[CHAR_ATTACK], attack);
}

TEST_F(PetEquip, WithoutDeclaredPlacesNothingGoesOnButTakingOffWorks) {
    const int armour = bagItem(8, kArmour);
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 2), 0);
    EXPECT_EQ(at(c, 8), armour);
    EXPECT_EQ(at(pet, 2), -1);
    EXPECT_TRUE(refused());

    // The pet already wears a type that has no allowed place. Places are asked only for putting
    // on, so such an item can still be taken off and does not get stuck on the pet.
    const int old = worn(pet, 1, kArmour, 7);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 1, 0, 9), 1);
    EXPECT_EQ(at(c, 9), old);
    EXPECT_EQ(at(pet, 1), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0);
}

TEST_F(PetEquip, RefusalsMoveNothing) {
    allow(kArmour, {2});
    allow(kAmulet, {3, 4});
    struct Case {
        const char* what;
        int type, level, weight, leak, toSlot;
    };
    // Each row breaks one rule and keeps the others, so the refusal can be put down to that rule.
    // The level-3 amulet would need a level-20 pet, and the weight of 2001 is one above the pet's
    // capacity.
    const Case cases[] = {
        {"level 3 on a level-1 pet", kAmulet, 3, 10, 1, 3},
        {"a slot the type may not use", kArmour, 1, 10, 1, 3},
        {"not identified", kArmour, 1, 10, 0, 2},
        {"too heavy", kArmour, 1, 2001, 1, 2},
        {"a type pets do not wear", kSword, 1, 10, 1, 2},
    };
    for (const Case& k : cases) {
        clearSent();
        const int item = bagItem(8, k.type, k.weight, k.level);
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, k.leak);
        EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, k.toSlot), 0) << k.what;
        EXPECT_EQ(at(c, 8), item) << k.what;
        EXPECT_EQ(at(pet, k.toSlot), -1) << k.what;
        EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0) << k.what;
        EXPECT_TRUE(refused()) << k.what;
        // Empties the bag slot for the next row; the refused item is still in it.
        CHAR_setItemIndex(__FILE__, __LINE__, c, 8, -1);
    }
}

TEST_F(PetEquip, RequiredLevels) {
    struct Case {
        int itemLevel, petLevel;
    };
    // Up to item level 0 there is no demand and level 1 asks for a level-1 pet. From 2 on it is
    // ten for each level above the first: level 3 gives (3 - 1) * 10 = 20.
    for (const Case& k : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{2, 10}, Case{3, 20}, Case{10, 90}})
        EXPECT_EQ(PETEQUIP_requiredLevel(k.itemLevel), k.petLevel) << k.itemLevel;

    allow(kAmulet, {3});
    pet->data[CHAR_LV] = 19;
    const int amulet = bagItem(8, kAmulet, 10, 3);
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 3), 0);
    pet->data[CHAR_LV] = 20;
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 3), 1);
    EXPECT_EQ(at(pet, 3), amulet);
}

TEST_F(PetEquip, WeightCountsTheItemThatLeavesTheSlot) {
    allow(kArmour, {0, 1, 2});
    // Starts the pet at 1975 + 15 = 1990 of 2000. The same item of weight 20 is then tried on an
    // empty slot, where its full weight counts, and on an occupied one, where the item it replaces
    // is taken off the sum first.
    worn(pet, 0, kArmour, 1975);
    const int light = worn(pet, 1, kArmour, 15);
    const int heavy = bagItem(8, kArmour, 20);
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 2), 0);  // 1990 + 20 > 2000
    EXPECT_EQ(at(c, 8), heavy);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 1990);

    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 1), 1);  // 1990 + 20 - 15
    EXPECT_EQ(at(pet, 1), heavy);
    // The replaced item takes over the bag slot the new one came from, so a swap needs no free
    // slot.
    EXPECT_EQ(at(c, 8), light);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 1995);
    EXPECT_EQ(ITEM_itemArray[light].part.equipped, 0);
    EXPECT_EQ(ITEM_getCharPointer(light), c);
}

TEST_F(PetEquip, TheSecondOfATypeInThePairSlotsSendsTheFirstToTheBag) {
    // Slots 3 and 4 form a pair that may not hold two items of one type. The new amulet goes on in
    // slot 4 and pushes out the one in slot 3, although that is not the slot aimed at.
    allow(kAmulet, {3, 4});
    const int first = worn(pet, 3, kAmulet, 5);
    // Occupies bag slot 8, so that the first free one is 9. The amulet that leaves goes there and
    // not into slot 10, which the new one has just given up.
    bagItem(8, kSword);
    const int second = bagItem(10, kAmulet, 6);
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 10, 1, 4), 1);
    EXPECT_EQ(at(pet, 4), second);
    EXPECT_EQ(at(pet, 3), -1);
    EXPECT_EQ(at(c, 9), first);  // the first free bag slot
    EXPECT_EQ(at(c, 10), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 6);
    EXPECT_EQ(ITEM_itemArray[first].part.equipped, 0);
}

TEST_F(PetEquip, ThePairPartnerLeavingLightensThePetAndARefusalKeepsIt) {
    allow(kArmour, {0});
    allow(kAmulet, {3, 4});
    worn(pet, 0, kArmour, 1850);
    const int first = worn(pet, 3, kAmulet, 100);  // 1950 worn
    // 1950 - 100 + 60 fits the capacity of 2000 once the first amulet has gone to the bag.
    const int second = bagItem(8, kAmulet, 60);
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 4), 1);
    EXPECT_EQ(at(pet, 4), second);
    EXPECT_EQ(at(pet, 3), -1);
    EXPECT_EQ(at(c, 9), first);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 1910);

    // Too heavy even without the partner: nothing moves, the partner stays worn.
    const int heavy = bagItem(10, kAmulet, 200);
    clearSent();
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 10, 1, 3), 0);
    EXPECT_TRUE(refused());
    EXPECT_EQ(at(pet, 4), second);
    EXPECT_EQ(at(pet, 3), -1);
    EXPECT_EQ(at(c, 10), heavy);
    EXPECT_EQ(ITEM_getCharPointer(second), pet);
    EXPECT_EQ(ITEM_itemArray[second].part.equipped, 1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 1910);

    // Between two pets the same holds: the second pet's partner leaves, the weight follows.
    Chara* other = newPet(1);
    worn(other, 0, kArmour, 1900);
    const int partner = worn(other, 3, kAmulet, 90);  // 1990 worn
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 4, 2, 4), 1);   // 1990 - 90 + 60
    EXPECT_EQ(at(other, 4), second);
    EXPECT_EQ(at(other, 3), -1);
    // The partner pushed off the second pet goes to the player's bag, not back to the pet the new
    // amulet came from. That first pet only loses the 60: 1910 - 60 = 1850.
    EXPECT_EQ(ITEM_getCharPointer(partner), c);
    EXPECT_EQ(other->data[CHAR_PET_WEIGHT], 1960);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 1850);
}

TEST_F(PetEquip, TheStatusLineMarksWhatThePetMayWearByTheSameLevelRule) {
    allow(kAmulet, {3});
    struct Case {
        int itemLevel, petLevel;
        bool mayWear;
    };
    // Pairs on either side of the limits: item level 2 asks for pet level 10 and level 3 for 20.
    // Each row is put to the status line and to a real move, and both must give the same answer.
    const Case cases[] = {{0, 1, true},   {1, 1, true},  {2, 9, false},  {2, 10, true},
                          {3, 19, false}, {3, 20, true}, {10, 89, false}};
    for (const Case& k : cases) {
        const int amulet = bagItem(8, kAmulet, 1, k.itemLevel);
        pet->data[CHAR_LV] = k.petLevel;
        const std::string line = ITEM_makeItemStatusString(pet, -1, amulet);
        std::vector<std::string> fields;
        // Splits the line at the bars and keeps the text after the last one as a field too. The
        // break matters: after the last field q is npos, and npos + 1 wraps to 0, which would
        // start the line again.
        for (size_t p = 0, q; (q = line.find('|', p)) != std::string::npos || p <= line.size(); p = q + 1) {
            fields.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
        }
        ASSERT_GT(fields.size(), 8u);
        // Field 8, counted from 0, is a number in which the bit 0x80 says that this pet may wear
        // the item.
        EXPECT_EQ((std::stoi(fields[8]) & 0x80) != 0, k.mayWear) << k.itemLevel << " " << k.petLevel;
        EXPECT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 3) == 1, k.mayWear) << k.itemLevel << " " << k.petLevel;
        // Takes the amulet away from wherever it ended, bag or pet. Clearing the slot directly
        // does not touch the pet's weight, so that is set back by hand.
        CHAR_setItemIndex(__FILE__, __LINE__, c, 8, -1);
        CHAR_setItemIndex(__FILE__, __LINE__, pet, 3, -1);
        pet->data[CHAR_PET_WEIGHT] = 0;
    }
}

TEST_F(PetEquip, NoItemTypeHasAPetPlaceBeforeTheScriptsDeclareOne) {
    // savedPlaces is the map as it stood before SetUp cleared it, so this looks at what the
    // program starts with and not at the emptied map of the fixture.
    for (const auto& [type, mask] : savedPlaces) EXPECT_EQ(mask, 0) << type;
    for (int type = 56; type <= 61; ++type)
        for (int s = 0; s < PETEQUIP_SLOTS; ++s) {
            PetEquipPlaceMap = savedPlaces;
            EXPECT_EQ(PETEQUIP_isPlaceAllowed(type, s), 0) << type << " " << s;
        }
}

TEST_F(PetEquip, APetItemOntoABagItemThatDoesNotFitGoesToAFreeSlot) {
    allow(kArmour, {2});
    const int armour = worn(pet, 2, kArmour, 10);
    // A sword cannot be worn by pets, so it cannot change places with the armour. The move still
    // succeeds, by putting the armour into the next free bag slot and leaving the sword where it
    // is.
    const int sword = bagItem(8, kSword);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, 8), 1);
    EXPECT_EQ(at(c, 8), sword);
    EXPECT_EQ(at(c, 9), armour);
    EXPECT_EQ(at(pet, 2), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0);

    // A fitting bag item is swapped in.
    const int other = bagItem(10, kArmour, 4);
    // Puts the first armour back on the pet, then takes it off onto the bag slot of another
    // armour. That one may be worn in slot 2, so the two change places and the weight becomes 4.
    EXPECT_EQ(PETEQUIP_moveItem(c, 0, 9, 1, 2), 1);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, 10), 1);
    EXPECT_EQ(at(pet, 2), other);
    EXPECT_EQ(at(c, 10), armour);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 4);
}

TEST_F(PetEquip, TakingOffOntoAPetItemThatMayNotUseTheSlotIsRefused) {
    // The amulet could be worn, only not in the armour's slot: that is a refusal, not a side step to a
    // free bag slot as for an item pets never wear.
    allow(kArmour, {2});
    allow(kAmulet, {3, 4});
    const int armour = worn(pet, 2, kArmour, 10);
    const int amulet = bagItem(8, kAmulet, 5, 1);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, 8), 0);
    EXPECT_TRUE(refused());
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(at(c, 8), amulet);
    EXPECT_EQ(at(c, 9), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 10);
}

TEST_F(PetEquip, AFullBagRefusesTakingOff) {
    allow(kArmour, {2});
    const int armour = worn(pet, 2, kArmour, 10);
    // With no free slot left, the side step used for an item that pets do not wear is not possible
    // either, so the move onto the sword is refused and the pet keeps its armour.
    fillBag();
    const int sword = at(c, 8);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, 8), 0);
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(at(c, 8), sword);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 10);
    EXPECT_TRUE(refused());

    clearSent();
    // A target slot of -1 asks for any free bag slot. In a full bag this fails with text 509, not
    // with the usual refusal text.
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, -1), 0);  // no free slot to pick
    const auto m = messages(kFd);
    EXPECT_NE(std::find(m.begin(), m.end(), text(509)), m.end());
    EXPECT_EQ(at(pet, 2), armour);
}

TEST_F(PetEquip, MovesBetweenPetsKeepEachWeight) {
    // Both slots have to be allowed, because the move swaps: the armour of the first pet goes to
    // slot 1 of the second, and the one it replaces comes back into slot 2.
    allow(kArmour, {1, 2});
    Chara* second = newPet(1);
    const int a = worn(pet, 2, kArmour, 10);
    const int b = worn(second, 1, kArmour, 3);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 2, 1), 1);
    EXPECT_EQ(at(second, 1), a);
    EXPECT_EQ(at(pet, 2), b);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 3);
    EXPECT_EQ(second->data[CHAR_PET_WEIGHT], 10);
    EXPECT_EQ(ITEM_getCharPointer(a), second);
    EXPECT_EQ(ITEM_getCharPointer(b), pet);
    EXPECT_EQ(ITEM_itemArray[b].part.equipped, 1);

    // Within one pet the weight stays; a slot the type may not use is refused.
    EXPECT_EQ(PETEQUIP_moveItem(c, 2, 1, 2, 2), 1);
    EXPECT_EQ(at(second, 2), a);
    EXPECT_EQ(second->data[CHAR_PET_WEIGHT], 10);
    EXPECT_EQ(PETEQUIP_moveItem(c, 2, 2, 2, 0), 0);
    EXPECT_EQ(at(second, 2), a);
}

TEST_F(PetEquip, BagPagesAreClientSlotsForTheMessageAndAbsoluteForScripts) {
    setPages(2);
    // Raises the item limit to the full number of slots, so that slot 49 on the second page can be
    // used at all.
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    c->data[CHAR_SHOWNBAGPAGE] = 2;
    allow(kArmour, {2});
    const int armour = bagItem(49, kArmour);
    // The client counts slots on the page it is shown: its slot 9 on page 2 is slot 9 + 40 = 49 of
    // the bag. PETEQUIP_moveItem takes 49 itself, whatever page is shown.
    PETEQUIP_recvMoveItem(kFd, 0, 9, 1, 2);
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(at(c, 49), -1);
    EXPECT_EQ(PETEQUIP_moveItem(c, 1, 2, 0, 49), 1);
    EXPECT_EQ(at(c, 49), armour);
}

TEST_F(PetEquip, BadRequestsCloseTheConnection) {
    allow(kArmour, {2});
    const int armour = bagItem(8, kArmour);
    struct Case {
        int fromOwner, fromSlot, toOwner, toSlot;
        bool closes;
    };
    // Owners that do not exist, such as 7, -5 or pet 2 when there is only one, and negative slots
    // close the connection. A slot number that is too high, an empty slot, a slot before the bag
    // such as 3, or a move within the bag is only turned down. In no case does the armour move.
    const Case cases[] = {
        {0, 8, 7, 2, true},  {0, -1, 1, 2, true},       {0, 8, 1, -3, true}, {2, 0, 0, 8, true},
        {0, 8, 1, 5, false}, {0, 8, 1, 1 << 30, false}, {0, 3, 1, 2, false}, {0, 9, 1, 2, false},
        {-5, 8, 1, 2, true}, {0, 8, 0, 9, false},
    };
    for (const Case& k : cases) {
        // The mark is reset for each row, since a connection closed by an earlier row would make
        // every later one look closed.
        ConnectTable[kFd].closed = 0;
        PETEQUIP_recvMoveItem(kFd, k.fromOwner, k.fromSlot, k.toOwner, k.toSlot);
        EXPECT_EQ(ConnectTable[kFd].closed != 0, k.closes)
            << k.fromOwner << " " << k.fromSlot << " " << k.toOwner << " " << k.toSlot;
        EXPECT_EQ(at(c, 8), armour);
        EXPECT_EQ(at(pet, 2), -1);
    }
    // A connection without a player is closed; a descriptor outside the table is ignored.
    ConnectTable[kFd].closed = 0;
    ConnectTable[kFd].chara = nullptr;
    PETEQUIP_recvMoveItem(kFd, 0, 8, 1, 2);
    EXPECT_NE(static_cast<int>(ConnectTable[kFd].closed), 0);
    PETEQUIP_recvMoveItem(-1, 0, 8, 1, 2);
    PETEQUIP_recvMoveItem(1 << 20, 0, 8, 1, 2);
}

TEST_F(PetEquip, WornItemsAddToThePetsParameters) {
    struct Case {
        const char* what;
        int percent, attack, attribKind, attribValue, poison;
        int wantAttack, wantFire, wantPoison;
    };
    // Flat adds 55 + 10 = 65. As a percentage, 10 of 55 is 5.5 and the fraction is dropped, so 60.
    // Attribute number 3 goes to fire, and 500 is cut to the cap of 100; the cap holds below zero
    // as well, so -500 becomes -100.
    const Case cases[] = {
        {"flat", 0, 10, 3, 30, 0, 65, 30, 0},
        {"percent", 1, 10, 0, 0, 0, 60, 0, 0},
        {"capped", 0, 0, 3, 500, 500, 55, 100, 100},
        {"other attribute numbers add nothing", 0, 0, 5, 30, -500, 55, 0, -100},
    };
    for (const Case& k : cases) {
        // PETEQUIP_sumEquipParameter adds to the values it finds, so each row and each further
        // call needs them set back first.
        pet->data[CHAR_ATTACK] = 55;
        pet->data[CHAR_CURRENTFIRE] = 0;
        pet->data[CHAR_CURRENTPOISON] = 0;
        pet->data[CHAR_LUCK] = 9;
        const int item = worn(pet, 0, kArmour, 1);
        ITEM_setInt(item, ITEMSET_MODIFYMODFLG, k.percent);
        ITEM_setInt(item, ITEMSET_MODIFYATTACK, k.attack);
        ITEM_setInt(item, ITEMSET_MODIFYATTRIB, k.attribKind);
        ITEM_setInt(item, ITEMSET_MODIFYATTRIBVALUE, k.attribValue);
        ITEM_setInt(item, ITEMSET_POISON, k.poison);
        PETEQUIP_sumEquipParameter(pet);
        EXPECT_EQ(pet->data[CHAR_ATTACK], k.wantAttack) << k.what;
        EXPECT_EQ(pet->data[CHAR_CURRENTFIRE], k.wantFire) << k.what;
        EXPECT_EQ(pet->data[CHAR_CURRENTPOISON], k.wantPoison) << k.what;
        EXPECT_EQ(pet->data[CHAR_LUCK], 5) << k.what;  // equipmax_luck
        // An item without its equipped mark counts for nothing.
        ITEM_itemArray[item].part.equipped = 0;
        pet->data[CHAR_ATTACK] = 55;
        PETEQUIP_sumEquipParameter(pet);
        EXPECT_EQ(pet->data[CHAR_ATTACK], 55) << k.what;
        CHAR_setItemIndex(__FILE__, __LINE__, pet, 0, -1);
        ITEM_releaseItemIndex(__FILE__, __LINE__, item);
    }
}

TEST_F(PetEquip, ASeededRunOfMovesKeepsEveryItemInOnePlaceAndEachWeightTheSumOfWhatIsWorn) {
    allow(kArmour, {0, 1, 2});
    allow(kAmulet, {3, 4});
    // Owner 1 is level 1, owner 2 level 20 and owner 3 level 1, so an item of level 3 fits only
    // the second. The third can carry just 30, so the weight rule comes into play as well.
    Chara* pets[] = {pet, newPet(20), newPet(1)};
    pets[2]->data[CHAR_PET_MAXWEIGHT] = 30;
    std::vector<int> items;
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_ITEMSLOT_BAG + 12; ++s) {
        // Twelve items for slots 8 to 19: armour, amulet and sword in turn, with weights from 5 to
        // 11 and levels from 0 to 3.
        const int type = s % 3 == 0 ? kArmour : (s % 3 == 1 ? kAmulet : kSword);
        items.push_back(bagItem(s, type, 5 + s % 7, s % 4));
    }
    // A fixed seed gives the same moves in every run, so a failing step number can be found again.
    // The plain remainder is used for the same reason, since the standard distributions may differ
    // between libraries.
    std::mt19937 draw(31);
    // Requests name 14 bag slots for 12 items, so at least two of them are empty at the start.
    // Items pushed out may land further on, which is why the check below runs to the last usable
    // slot.
    const int bagEnd = CHAR_ITEMSLOT_BAG + 14;
    int moved = 0;
    for (int step = 0; step < 2000; ++step) {
        const int fromOwner = static_cast<int>(draw() % 4), toOwner = static_cast<int>(draw() % 4);
        const auto slotOf = [&](int owner) {
            return owner == 0 ? CHAR_ITEMSLOT_BAG + static_cast<int>(draw() % (bagEnd - CHAR_ITEMSLOT_BAG))
                              : static_cast<int>(draw() % PETEQUIP_SLOTS);
        };
        const int fromSlot = slotOf(fromOwner), toSlot = slotOf(toOwner);
        const int result = PETEQUIP_moveItem(c, fromOwner, fromSlot, toOwner, toSlot);
        // All owners and slots drawn here exist, so 0 for a refusal and 1 for a move are the only
        // answers expected; a negative one means the request itself was found bad.
        ASSERT_GE(result, 0) << step;
        moved += result;

        // Collects each item found in the bag or on a pet. Compared after sorting with the twelve
        // made at the start, a lost item and one in two places both show up.
        std::vector<int> seen;
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(c); ++s) {
            const int item = at(c, s);
            if (item == -1) continue;
            seen.push_back(item);
            ASSERT_EQ(ITEM_getCharPointer(item), c) << step;
            ASSERT_NE(ITEM_itemArray[item].part.equipped, 1) << step;
        }
        for (Chara* p : pets) {
            int weight = 0;
            for (int s = 0; s < PETEQUIP_SLOTS; ++s) {
                const int item = at(p, s);
                if (item == -1) continue;
                seen.push_back(item);
                weight += ITEM_getInt(item, ITEMSET_WEIGHT);
                ASSERT_EQ(ITEM_getCharPointer(item), p) << step;
                ASSERT_EQ(ITEM_itemArray[item].part.equipped, 1) << step;
                ASSERT_TRUE(PETEQUIP_isPlaceAllowed(ITEM_getInt(item, ITEMSET_TYPE), s)) << step;
                ASSERT_GE(p->data[CHAR_LV], PETEQUIP_requiredLevel(ITEM_getInt(item, ITEMSET_LEVEL))) << step;
            }
            ASSERT_EQ(p->data[CHAR_PET_WEIGHT], weight) << step;
            ASSERT_LE(weight, p->data[CHAR_PET_MAXWEIGHT]) << step;
            const int a = at(p, 3), b = at(p, 4);
            // The pair rule as an invariant: when slots 3 and 4 are both filled, their types
            // differ. Since amulets are the only type allowed there, two filled slots at once
            // would already break it.
            if (a != -1 && b != -1) {
                ASSERT_NE(ITEM_getInt(a, ITEMSET_TYPE), ITEM_getInt(b, ITEMSET_TYPE)) << step;
            }
        }
        std::sort(seen.begin(), seen.end());
        std::vector<int> all = items;
        std::sort(all.begin(), all.end());
        ASSERT_EQ(seen, all) << step;
    }
    EXPECT_GT(moved, 200);  // the run did move items, not only refuse
}

// ---- the script functions ------------------------------------------------------------------------

class PetEquipScript : public PetEquip {
  protected:
    void SetUp() override {
        PetEquip::SetUp();
        // A bare Lua state with only the standard libraries and these two tables. luaL_register
        // leaves each table on the stack, so the stack is emptied before the first call.
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Item", LuaModule_Item);
        luaL_register(L, "Pet", LuaModule_Pet);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        PetEquip::TearDown();
    }
    // Runs `return <expr>`: the answer as text ("error: ..." when it raised).
    std::string eval(const std::string& expr) {
        const std::string chunk = "return " + expr;
        std::string out;
        // Numbers come back as text, and a result that has no text form is given as "nil". The
        // answer is copied into out before the stack is cleared, because the text belongs to the
        // value on the stack.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_settop(L, 0);
        return out;
    }
    std::string index(Chara* ch) const { return std::to_string(ch->data[CHAR_INDEX]); }
    lua_State* L = nullptr;
};

TEST_F(PetEquipScript, PlacesAreSetAndRead) {
    EXPECT_EQ(eval("Item.GetPetEquipPlace(58, 2)"), "0");
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, 2, true)"), "1");
    // A number works as a switch too, and 0 turns the place off, although 0 counts as true in Lua
    // itself. Slots 2 and 4 together give 4 + 16 = 20, written below as bits.
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, 4, 7)"), "1");
    EXPECT_EQ(PetEquipPlaceMap[58], 0b10100);
    EXPECT_EQ(eval("Item.GetPetEquipPlace(58, 2)"), "1");
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, 2, false)"), "1");
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, 4, 0)"), "1");
    EXPECT_EQ(PetEquipPlaceMap[58], 0);
    EXPECT_EQ(eval("Item.GetPetEquipPlace(58, 4)"), "0");

    // A slot outside 0 to 4 is answered with a text and the script runs on, whereas a missing
    // argument or one of the wrong kind raises an error.
    const std::string badSlot = TRANSLATE_getText(3802);
    EXPECT_EQ(eval("Item.GetPetEquipPlace(58, 5)"), badSlot);
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, -1, true)"), badSlot);
    for (const char* bad : {"Item.GetPetEquipPlace(58)", "Item.SetPetEquipPlace(58, 1)",
                            "Item.SetPetEquipPlace('x', 1, true)", "Item.SetPetEquipPlace(58, 1, 'yes')"})
        EXPECT_EQ(eval(bad).rfind("error: ", 0), 0u) << bad;
}

TEST_F(PetEquipScript, MoveItemAnswers) {
    EXPECT_EQ(eval("Item.SetPetEquipPlace(58, 2, true)"), "1");
    const int armour = bagItem(8, kArmour);
    const std::string a = index(c);
    EXPECT_EQ(eval("Pet.MoveItem(" + a + ", 0, 8, 1, 2)"), "1");
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(eval("Pet.MoveItem(" + a + ", 0, 8, 1, 2)"), "0");  // slot 8 is empty now
    struct Case {
        std::string args, answer;
    };
    // The negative answers tell which argument was bad: -1 the player, -2 the slot it comes from,
    // -3 the slot it goes to, -4 the owner it comes from, -5 the owner it goes to. An empty but
    // valid slot gives 0, as in the call above.
    const Case cases[] = {
        {a + ", 0, 99, 1, 2", "-2"},  {a + ", 0, -1, 1, 2", "-2"}, {a + ", 1, 2, 0, 999", "-3"},
        {a + ", 5, 2, 0, 8", "-4"},   {a + ", 1, 2, -1, 8", "-5"}, {"-1, 1, 2, 0, 8", "-1"},
        {"100000, 1, 2, 0, 8", "-1"},
    };
    for (const Case& k : cases) EXPECT_EQ(eval("Pet.MoveItem(" + k.args + ")"), k.answer) << k.args;
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(eval("Pet.MoveItem(" + a + ", 1, 2, 0, 8)"), "1");
    EXPECT_EQ(at(c, 8), armour);
    EXPECT_EQ(eval("Pet.MoveItem(" + a + ", 1, 2)").rfind("error: ", 0), 0u);
    // A missing player value raises an error, while a number that names no character only gives
    // -1.
    EXPECT_EQ(eval("Pet.MoveItem(nil, 1, 2, 0, 8)").rfind("error: ", 0), 0u);
}

}  // namespace

// ---- worn items in the saved character ------------------------------------------------------------

class PetEquipSaved : public dbtest::SavedPlayerTest {
  protected:
    void SetUp() override {
        SavedPlayerTest::SetUp();
        savedPlaces_ = PetEquipPlaceMap;
        PetEquipPlaceMap.clear();
        // The map was emptied just before, so armour in slot 2 is the only pair that may be worn
        // here.
        PetEquipPlaceMap[kArmour] = 1 << 2;
    }
    void TearDown() override {
        PetEquipPlaceMap = savedPlaces_;
        SavedPlayerTest::TearDown();
    }
    std::unordered_map<int, int> savedPlaces_;
};

TEST_F(PetEquipSaved, AWornItemIsSavedAtItsPetPlaceAndWornAgainAfterLoading) {
    Chara* c = CHAR_takeFreeEntry(0);
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    CHAR_runInitCallbacks(c);
    c->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    c->data[CHAR_DATAPLACENUMBER] = 1;
    c->data[CHAR_ITEMLIMIT] = 48;
    std::strcpy(CHAR_getChar(c, CHAR_NAME), "Hero");
    std::strcpy(CHAR_getChar(c, CHAR_CDKEY), kAccount);
    Chara* pet = CHAR_takeFreeEntry(1);
    CHAR_clearChara(pet);
    CHAR_initChara(pet, CHAR_TYPEPET);
    CHAR_runInitCallbacks(pet);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    pet->data[CHAR_LV] = 1;
    pet->data[CHAR_PET_MAXWEIGHT] = 2000;
    for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) pet->data[s] = 1000;
    std::strcpy(CHAR_getChar(pet, CHAR_CDKEY), kAccount);
    std::strcpy(CHAR_getChar(pet, CHAR_OWNERCDKEY), kAccount);
    // The pet is tied to the player from both sides, by its owner link and by the player's pet
    // slot; the move finds the pet through the slot.
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, c);
    CHAR_getPlayerExt(c)->pets[0] = pet;
    CHAR_getPlayerExt(c)->petSeqNo[0] = 1;

    const int armour = ITEM_allocItemIndex();
    ITEM_initItemDefault(armour);
    ITEM_itemArray[armour].used = 1;
    ITEM_itemArray[armour].part.lifeState = ITEM_LIFE_MADE;
    ITEM_setInt(armour, ITEMSET_ID, 9100);
    ITEM_setInt(armour, ITEMSET_TYPE, kArmour);
    ITEM_setInt(armour, ITEMSET_LEVEL, 1);
    // Marks the armour as identified. Left at 0, the move below would be refused.
    ITEM_setInt(armour, ITEMSET_LEAKLEVEL, 1);
    ITEM_setInt(armour, ITEMSET_WEIGHT, 10);
    ITEM_setInt(armour, ITEMSET_MODIFYATTACK, 5);
    CHAR_setItemIndex(__FILE__, __LINE__, c, 8, armour);
    ITEM_setCharPointer(armour, c);
    CHAR_updateParameters(pet);
    // Attack without the armour, noted before the move and used again after loading, where it must
    // be higher by the same 5.
    const int bare = pet->data[CHAR_ATTACK];

    ASSERT_EQ(PETEQUIP_moveItem(c, 0, 8, 1, 2), 1);
    ASSERT_EQ(pet->data[CHAR_ATTACK], bare + 5);
    ASSERT_EQ(DB_saveCharacter(c), 1);
    // The armour is stored once, under the place number 2002 for slot 2 of the first pet. The
    // count over the whole table shows that no second row was written for bag slot 8, where it
    // came from.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item WHERE ItemDataPlaceNumber = 2002 AND Id = 9100"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item"), 1);

    Chara* loaded = load(c);
    ASSERT_NE(loaded, nullptr);
    Chara* back = CHAR_getPlayerExt(loaded)->pets[0];
    ASSERT_NE(back, nullptr);
    const int worn = back->data[CHAR_ITEMINDEX + 2];
    ASSERT_GT(worn, 0);
    EXPECT_EQ(ITEM_getInt(worn, ITEMSET_ID), 9100);
    EXPECT_EQ(back->data[CHAR_PET_WEIGHT], 10);
    EXPECT_EQ(loaded->data[CHAR_ITEMINDEX + 8], -1);
    // The parameters are worked out anew from the loaded item. Since only items with the equipped
    // mark count, the 5 points of attack show that loading set the mark again and did not just
    // fill the slot.
    CHAR_updateParameters(back);
    EXPECT_EQ(back->data[CHAR_ATTACK], bare + 5);
}
