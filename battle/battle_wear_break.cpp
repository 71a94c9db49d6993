// The state of a hit character's equipment after the wear roll: the flag bits of its damage record,
// the saves by the unbreakable flag and by guard items, the messages of cracked, failing and broken
// items, and the removal of what broke.

#include <cstdint>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "battle/battle_wear.h"
#include "battle/battle_wear_items.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/log.h"
#include "item/item.h"
#include "item/item_place.h"

namespace {

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::validChara;
using battle_wear::ItemList;

constexpr int kMsgAboutToBreak = 662;  // "好像快坏了。|"
constexpr int kMsgBroken = 663;        // "被破坏了。|"
constexpr int kMsgCracked = 741;       // "好像产生龟裂了。|"

constexpr int kHandSlots[] = {CHAR_ITEMSLOT_LEFTHAND, CHAR_ITEMSLOT_RIGHTHAND};
constexpr int kHeadSlots[] = {CHAR_ITEMSLOT_ACCESSORY1, CHAR_ITEMSLOT_ACCESSORY2};

// A worn item of a slot the character wears items in that the tests still look at; -1 none.
int testedItem(Chara* chara, int slot) {
    if (slot >= battle_wear::equipSlotCount(chara)) return -1;
    const int item = battle_wear::slotItem(chara, slot);
    return battle_wear::worn(item) && !battle_wear::leftOut(item) ? item : -1;
}

bool bothOnDuelFloors(Chara* actor, Chara* target) {
    return validChara(actor) && validChara(target) && battle_wear::onDuelFloor(actor) &&
           battle_wear::onDuelFloor(target);
}

// A ridden pet's equipment state is its rider's.
Chara* examined(Chara* target) {
    if (!validChara(target)) return nullptr;
    Chara* rider = battle_wear::riderOf(target);
    return rider ? rider : target;
}

void logBreak(Chara* chara, int item) {
    LOG_item(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             "ItemBreak", CHAR_getInt(chara, CHAR_MAPID), CHAR_getInt(chara, CHAR_FLOOR),
             CHAR_getInt(chara, CHAR_X), CHAR_getInt(chara, CHAR_Y));
}

// An item worn down to 0 that cannot break is held at 0; one a guard item saves gets its durability
// from before the hit back. Either way the record shows an item at 0.
uint32_t saveWornOut(Chara* chara) {
    uint32_t flags = 0;
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = battle_wear::slotItem(chara, slot);
        if (!battle_wear::worn(item) || ITEM_getInt(item, ITEMSET_DURABILITY) > 0) continue;
        if (battle_wear::hasOtherFlag(item, ITEM_OTHERFLG_UNBREAK_BIT)) {
            ITEM_setInt(item, ITEMSET_DURABILITY, 0);
        } else if (battle_wear::hasOtherFlag(item, ITEM_OTHERFLG_IMMUTABLE_BIT)) {
            // It never breaks, so a guard item would be spent for nothing.
        } else if (ITEM_getInt(item, ITEMSET_VAR2) < 1) {
            // Already at 0 before the hit: there is nothing to give back, the item breaks anyway and a
            // guard item would be spent on a save that does not happen.
        } else if (BATTLE_checkBagGuardItem(chara, item) == 1) {
            ITEM_setInt(item, ITEMSET_DURABILITY, ITEM_getInt(item, ITEMSET_VAR2));
        }
        flags |= BATTLE_HITFLG_EQUIP4;
    }
    return flags;
}

// The first tested item of the equipment slots that passes `test`; -1 none.
template <typename Test>
int firstItem(Chara* chara, Test test) {
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = testedItem(chara, slot);
        if (item >= 0 && test(item)) return item;
    }
    return -1;
}

bool brokenHandWeapon(int item) {
    return battle_wear::handWeapon(item) && battle_wear::broken(item);
}
bool brokenHeadOrnament(int item) {
    return battle_wear::headOrnament(item) && battle_wear::broken(item);
}

// Each item of `slots` that passes `test` goes into the list.
template <typename Test, int N>
void listSlots(Chara* chara, const int (&slots)[N], Test test, ItemList& list) {
    for (int slot : slots) {
        const int item = testedItem(chara, slot);
        if (item >= 0 && test(item)) list.add(item);
    }
}

// "CBC|" for a character still standing in the battle.
void writeChange(Chara* chara) {
    if (CHAR_getInt(chara, CHAR_BATTLEFLG) & CHAR_BATTLEFLG_DIEPOINT) return;
    BATTLE_writeCharaChangeToken(CHAR_getInt(chara, CHAR_BATTLEINDEX), chara);
}

// The three image fields that follow a record whose flags say a weapon or head ornament broke.
void writeImages(Chara* chara) {
    const int base = CHAR_getInt(chara, CHAR_REBIRTHVIEW) ? CHAR_getInt(chara, CHAR_REBIRTHBASEIMAGE)
                                                          : CHAR_getInt(chara, CHAR_BASEBASEIMAGENUMBER);
    int ride = 0;
    if (isPlayer(chara)) {
        const int petSlot = CHAR_getInt(chara, CHAR_RIDEPET);
        Chara* pet = petSlot >= 0 && petSlot < CHAR_MAXPETHAVE ? CHAR_getPet(chara, petSlot) : nullptr;
        if (validChara(pet)) ride = CHAR_getInt(pet, CHAR_BASEIMAGENUMBER);
    }
    const int head = CHAR_getInt(chara, CHAR_HEADIMAGE);
    BATTLE_writeEquipImageFields(base, ride, head < 0 ? 0 : head);
}

// Broken hand weapons and head ornaments leave, told with the change token and the image fields.
void removeBrokenHandAndHead(Chara* chara) {
    ItemList list(chara);
    const auto take = [&](const int* slots, int n, bool (*test)(int)) {
        for (int i = 0; i < n; ++i) {
            const int item = testedItem(chara, slots[i]);
            if (item < 0 || !test(item)) continue;
            list.add(item);
            BATTLE_deleteBattleItem(chara, item, slots[i]);
        }
    };
    take(kHandSlots, 2, brokenHandWeapon);
    take(kHeadSlots, 2, brokenHeadOrnament);
    if (list.empty()) return;
    list.close(kMsgBroken);
    writeChange(chara);
    writeImages(chara);
}

void applyToOne(Chara* chara) {
    BATTLE_reportCrackedEquipment(chara);
    ItemList failing(chara);
    listSlots(
        chara, kHandSlots,
        [](int item) { return battle_wear::handWeapon(item) && battle_wear::crossedTenth(item); }, failing);
    failing.close(kMsgAboutToBreak);
    BATTLE_reportWornArmor(chara);
    removeBrokenHandAndHead(chara);
    BATTLE_removeBrokenEquipment(chara);
}

}  // namespace

int BATTLE_rollEquipmentBreak(Chara* actor, Chara* target) {
    if (bothOnDuelFloors(actor, target)) return 0;
    Chara* x = examined(target);
    if (!x) return 0;
    uint32_t flags = saveWornOut(x);
    if (firstItem(x, battle_wear::crossedHalf) >= 0) flags |= BATTLE_HITFLG_EQUIP5;
    if (!isPet(x)) {
        for (int slot : kHandSlots) {
            const int item = testedItem(x, slot);
            if (item >= 0 && battle_wear::handWeapon(item) && battle_wear::crossedTenth(item)) {
                flags |= BATTLE_HITFLG_EQUIP1;
                break;
            }
        }
    }
    if (firstItem(x, [](int item) { return battle_wear::armour(item) && battle_wear::crossedTenth(item); }) >=
        0)
        flags |= BATTLE_HITFLG_EQUIP3;
    const auto logEach = [&](const int* slots, int n, bool (*test)(int)) {
        for (int i = 0; i < n; ++i) {
            const int item = testedItem(x, slots[i]);
            if (item < 0 || !test(item)) continue;
            logBreak(x, item);
            flags |= BATTLE_HITFLG_EQUIPIMAGE;
        }
    };
    logEach(kHandSlots, 2, brokenHandWeapon);
    logEach(kHeadSlots, 2, brokenHeadOrnament);
    const int armourBroken =
        firstItem(x, [](int item) { return battle_wear::armour(item) && battle_wear::broken(item); });
    if (armourBroken >= 0) {
        logBreak(x, armourBroken);
        flags |= BATTLE_HITFLG_EQUIP4;
    }
    return static_cast<int>(flags);
}

void BATTLE_applyEquipmentBreak(Chara* actor, Chara* target) {
    if (bothOnDuelFloors(actor, target) || !validChara(target)) return;
    Chara* x = target;
    if (Chara* rider = battle_wear::riderOf(target)) {
        BATTLE_reportCrackedEquipment(target);
        BATTLE_reportWornArmor(target);
        BATTLE_removeBrokenEquipment(target);
        x = rider;
    }
    applyToOne(x);
}

void BATTLE_reportCrackedEquipment(Chara* chara) {
    if (!validChara(chara)) return;
    ItemList list(chara);
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = testedItem(chara, slot);
        if (item >= 0 && battle_wear::crossedHalf(item)) list.add(item);
    }
    list.close(kMsgCracked);
}

void BATTLE_reportWornArmor(Chara* chara) {
    if (!validChara(chara)) return;
    ItemList list(chara);
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = testedItem(chara, slot);
        if (item >= 0 && battle_wear::armour(item) && battle_wear::crossedTenth(item)) list.add(item);
    }
    list.close(kMsgAboutToBreak);
}

void BATTLE_removeBrokenEquipment(Chara* chara) {
    if (!validChara(chara)) return;
    ItemList list(chara);
    const int slots = battle_wear::equipSlotCount(chara);
    for (int slot = 0; slot < slots; ++slot) {
        const int item = testedItem(chara, slot);
        if (item < 0 || !battle_wear::broken(item)) continue;
        list.add(item);
        // A broken shield ends the special guard chosen for this turn.
        if (battle_fighter::commandOf(chara) == BATTLE_COM_SPECIALGUARD && ITEM_isShield(item)) {
            CHAR_setInt(chara, CHAR_BATTLECOM1, BATTLE_COM_NONE);
            CHAR_setInt(chara, CHAR_BATTLECOM3, -1);
        }
        BATTLE_deleteBattleItem(chara, item, slot);
    }
    if (list.empty()) return;
    list.close(kMsgBroken);
    writeChange(chara);
}
