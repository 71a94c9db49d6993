// Pet equipment: moving items between a player's bag and its pets' five item slots, the checks an
// item passes before a pet wears it, taking items off and what worn items add to a pet's parameters.

#include "skill/pet_equip.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/start_lists.h"
#include "core/strhash.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_place.h"
#include "lua/lua_item_events.h"
#include "lua/lua_nl.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgBagFull = 509;      // "道具栏已满。"
constexpr int kMsgCannotEquip = 516;  // "无法装备此物品。"

constexpr int kOwnerPlayer = 0;
constexpr int kPairFirst = 3;  // slots 3 and 4 never hold two items of one type
constexpr int kPairSecond = 4;
constexpr int kIsSyAll = -1;
constexpr int kAttribKinds = 4;
constexpr int kAttribMax = 100;
constexpr int kResistLowest = -100;
constexpr int kLuckLowest = 1;

const char* const kSrc = "skill/pet_equip.cpp";

bool isPet(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET;
}

bool isPlayer(const Chara* c) {
    return CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

int slotItem(Chara* c, int slot) {
    return c->data[CHAR_ITEMINDEX + slot];
}

int weightOf(int item) {
    return ITEM_isLive(item) ? ITEM_getInt(item, ITEMSET_WEIGHT) : 0;
}

int32_t clampToInt(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void addWeight(Chara* pet, int64_t delta) {
    pet->data[CHAR_PET_WEIGHT] = clampToInt(int64_t{pet->data[CHAR_PET_WEIGHT]} + delta);
}

// The first free bag slot of the player that receives items taken off a pet; -1 when none (a pet has
// no bag).
int freeBagSlot(Chara* receiver) {
    return isPlayer(receiver) ? CHAR_findEmptyItemBox(receiver) : -1;
}

// Identified, of a type the place map knows and not above the pet's level.
bool wearable(Chara* pet, int item) {
    if (!ITEM_isLive(item)) return false;
    if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) return false;
    const auto it = PetEquipPlaceMap.find(ITEM_getInt(item, ITEMSET_TYPE));
    if (it == PetEquipPlaceMap.end() || it->second == 0) return false;
    return pet->data[CHAR_LV] >= PETEQUIP_requiredLevel(ITEM_getInt(item, ITEMSET_LEVEL));
}

// The attach hooks: the "ItemAttachEvent" and, with item string functions on, the item's own attach
// function. True when one of them refuses.
bool attachVetoed(Chara* pet, int item) {
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemAttachEvent) && NPC_Lua_NL_ItemAttachCallBack(pet, item) < 0)
        return true;
    if (!ItemStringEnabled[ITEMSTRING_ATTACH]) return false;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (HASH_getItemLuaFunction(ITEM_itemArray[item].part.str[ITEMSET_ATTACHFUNC], function) != 0)
        return false;
    return NPC_Lua_NL_ItemStringAttachCallBack(function, pet, item) < 0;
}

// The detach hooks; their answers do not stop the item leaving.
void runDetachHooks(Chara* pet, int item) {
    if (NPC_Lua_GetEventFunc(LuaEvent::ItemDetachEvent)) NPC_Lua_NL_ItemDetachCallBack(pet, item);
    if (!ItemStringEnabled[ITEMSTRING_DETACH]) return;
    char function[HASH_ITEM_LUA_NAME_SIZE];
    if (HASH_getItemLuaFunction(ITEM_itemArray[item].part.str[ITEMSET_DETACHFUNC], function) == 0)
        NPC_Lua_NL_ItemStringDetachCallBack(function, pet, item);
}

// Everything but the weight: the item may go into that slot of the pet.
bool fits(Chara* pet, int item, int petSlot) {
    if (!wearable(pet, item)) return false;
    if (!PETEQUIP_isPlaceAllowed(ITEM_getInt(item, ITEMSET_TYPE), petSlot)) return false;
    return !attachVetoed(pet, item);
}

// The item in the partner slot of a pair slot that has the same type as `item`, else -1. `ignore` is
// an item that leaves the pet in the same move.
int pairConflict(Chara* pet, int item, int petSlot, int ignore) {
    if (petSlot != kPairFirst && petSlot != kPairSecond) return -1;
    const int partner = petSlot == kPairFirst ? kPairSecond : kPairFirst;
    const int other = slotItem(pet, partner);
    if (!ITEM_isLive(other) || other == item || other == ignore) return -1;
    return ITEM_getInt(other, ITEMSET_TYPE) == ITEM_getInt(item, ITEMSET_TYPE) ? partner : -1;
}

// Puts an item into a holder's slot, the holder becoming its owner.
void place(Chara* holder, int slot, int item) {
    ITEM_setCharPointer(item, holder);
    CHAR_setItemIndex(kSrc, __LINE__, holder, slot, item);
}

// Empties a holder's slot; an item that already moved on to another holder keeps that owner.
void clearSlot(Chara* holder, int slot) {
    const int item = slotItem(holder, slot);
    Chara* owner = ITEM_isLive(item) ? ITEM_getCharPointer(item) : nullptr;
    CHAR_setItemIndex(kSrc, __LINE__, holder, slot, -1);
    if (owner && owner != holder) ITEM_setCharPointer(item, owner);
}

void wear(Chara* pet, int item, int petSlot) {
    addWeight(pet, weightOf(item));
    place(pet, petSlot, item);
    ITEM_itemArray[item].part.equipped = 1;
}

// Takes the pair partner off to the owner's first free bag slot and sends both slots.
void takeOffPartner(Chara* pet, int partnerSlot) {
    Chara* owner = CHAR_getPetOwner(pet);
    int bagSlot = -1;
    PETEQUIP_detachItem(pet, slotItem(pet, partnerSlot), partnerSlot, owner, &bagSlot);
    CHAR_sendItemDataOne(pet, partnerSlot);
    CHAR_sendItemDataOne(owner, bagSlot);
}

// The character behind an owner number: the player for 0, the pet of pet slot owner - 1 otherwise.
Chara* resolveOwner(Chara* player, int owner) {
    if (owner == kOwnerPlayer) return player;
    if (owner < 1 || owner > CHAR_MAXPETHAVE) return nullptr;
    Chara* pet = CHAR_getPet(player, owner - 1);
    return isPet(pet) ? pet : nullptr;
}

bool slotInRange(Chara* c, int slot) {
    if (isPet(c)) return slot >= 0 && slot < PETEQUIP_SLOTS;
    return slot >= CHAR_ITEMSLOT_BAG && slot < CHAR_usableItemSlots(c);
}

// A console warning: the warning tag, then the text.
#define PETEQUIP_WARN(...)           \
    do {                             \
        CONSOLE_warnTag();           \
        CONSOLE_printf(__VA_ARGS__); \
    } while (0)

// Between two pets, or two slots of one pet: each item that lands in a pet slot passes the fitting
// checks and each pet's weight follows what it wears. The target's item, when there is one, must fit
// the source slot; otherwise nothing moves.
int moveBetweenPets(Chara* source, int fromSlot, Chara* target, int toSlot) {
    const int item = slotItem(source, fromSlot);
    const int old = ITEM_isLive(slotItem(target, toSlot)) ? slotItem(target, toSlot) : -1;
    if (!fits(target, item, toSlot)) return 0;
    if (old != -1 && !fits(source, old, fromSlot)) return 0;
    const bool samePet = source == target;
    // The pair rule on both sides; a partner that must leave no longer weighs on its pet.
    const int targetPartner = pairConflict(target, item, toSlot, samePet ? item : -1);
    const int sourcePartner = old != -1 ? pairConflict(source, old, fromSlot, samePet ? old : item) : -1;
    // Within one pet nothing new is worn; between two each carries what it takes instead.
    if (!samePet) {
        const int targetLeaves = targetPartner >= 0 ? weightOf(slotItem(target, targetPartner)) : 0;
        const int sourceLeaves = sourcePartner >= 0 ? weightOf(slotItem(source, sourcePartner)) : 0;
        const int64_t targetAfter =
            int64_t{target->data[CHAR_PET_WEIGHT]} - targetLeaves + weightOf(item) - weightOf(old);
        const int64_t sourceAfter =
            int64_t{source->data[CHAR_PET_WEIGHT]} - sourceLeaves + weightOf(old) - weightOf(item);
        if (target->data[CHAR_PET_MAXWEIGHT] < targetAfter) return 0;
        if (old != -1 && source->data[CHAR_PET_MAXWEIGHT] < sourceAfter) return 0;
    }
    // A partner that must leave needs a free bag slot of the owner.
    int needed = (targetPartner >= 0) + (sourcePartner >= 0);
    if (needed > 0) {
        Chara* owner = CHAR_getPetOwner(target);
        int freeSlots = 0;
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(owner) && freeSlots < needed; ++s)
            if (slotItem(owner, s) == -1) ++freeSlots;
        if (freeSlots < needed) return 0;
    }
    if (targetPartner >= 0) takeOffPartner(target, targetPartner);
    if (sourcePartner >= 0 && !(samePet && sourcePartner == targetPartner))
        takeOffPartner(source, sourcePartner);

    addWeight(source, -weightOf(item));
    clearSlot(source, fromSlot);
    if (old != -1) {
        addWeight(target, -weightOf(old));
        clearSlot(target, toSlot);
        if (!samePet) runDetachHooks(target, old);
    }
    if (!samePet) runDetachHooks(source, item);
    wear(target, item, toSlot);
    if (old != -1) wear(source, old, fromSlot);
    return 1;
}

struct SumTarget {
    int field;  // ITEMSET_ modifier
    int slot;   // pet slot it changes
};
constexpr SumTarget kSumTargets[] = {
    {ITEMSET_MODIFYHP, CHAR_MAXHP},
    {ITEMSET_MODIFYFORCEPOINT, CHAR_MAXFP},
    {ITEMSET_MODIFYATTACK, CHAR_ATTACK},
    {ITEMSET_MODIFYDEFENCE, CHAR_DEFENCE},
    {ITEMSET_MODIFYAGILITY, CHAR_AGILITY},
    {ITEMSET_MODIFYMAGIC, CHAR_SPIRIT},
    {ITEMSET_MODIFYRECOVERY, CHAR_RAWRECOVERY},
    {ITEMSET_MODIFYLUCK, CHAR_CURRENTLUCK},
    {ITEMSET_POISON, CHAR_CURRENTPOISON},
    {ITEMSET_SLEEP, CHAR_CURRENTSLEEP},
    {ITEMSET_STONE, CHAR_CURRENTSTONE},
    {ITEMSET_DRUNK, CHAR_CURRENTDRUNK},
    {ITEMSET_CONFUSION, CHAR_CURRENTCONFUSION},
    {ITEMSET_AMNESIA, CHAR_CURRENTAMNESIA},
    {ITEMSET_MODIFYCRITICAL, CHAR_CURRENTCRITICAL},
    {ITEMSET_MODIFYCOUNTER, CHAR_CURRENTCOUNTER},
    {ITEMSET_MODIFYHITRATE, CHAR_CURRENTHITRATE},
    {ITEMSET_MODIFYAVOID, CHAR_CURRENTAVOID},
};

// The resistances and rates limited after the sum, with the game rule giving each one's highest value.
struct SumLimit {
    int slot;
    int equipMax;
};
constexpr SumLimit kSumLimits[] = {
    {CHAR_CURRENTPOISON, EQUIPMAX_POISON},       {CHAR_CURRENTSLEEP, EQUIPMAX_SLEEP},
    {CHAR_CURRENTSTONE, EQUIPMAX_STONE},         {CHAR_CURRENTDRUNK, EQUIPMAX_DRUNK},
    {CHAR_CURRENTCONFUSION, EQUIPMAX_CONFUSION}, {CHAR_CURRENTAMNESIA, EQUIPMAX_AMNESIA},
    {CHAR_CURRENTCRITICAL, EQUIPMAX_CRITICAL},   {CHAR_CURRENTCOUNTER, EQUIPMAX_COUNTER},
    {CHAR_CURRENTHITRATE, EQUIPMAX_HITRATE},     {CHAR_CURRENTAVOID, EQUIPMAX_AVOID},
};

constexpr int kAttribPairs[2][2] = {{ITEMSET_MODIFYATTRIB, ITEMSET_MODIFYATTRIBVALUE},
                                    {ITEMSET_MODIFYATTRIB2, ITEMSET_MODIFYATTRIBVALUE2}};

// A flat value is added; a percentage adds that share of the current value, cut toward zero.
void addModifier(Chara* pet, int slot, int value, bool percent) {
    const int32_t current = pet->data[slot];
    int64_t add = value;
    if (percent)
        add = static_cast<int64_t>(
            std::trunc(static_cast<float>(value) * static_cast<float>(current) / 100.0f));
    pet->data[slot] = clampToInt(int64_t{current} + add);
}

void limit(Chara* pet, int slot, int lowest, int highest) {
    if (pet->data[slot] > highest) pet->data[slot] = highest;
    if (pet->data[slot] < lowest) pet->data[slot] = lowest;
}

}  // namespace

int PETEQUIP_requiredLevel(int itemLevel) {
    if (itemLevel <= 0) return 0;
    if (itemLevel == 1) return 1;
    return 10 * itemLevel - 10;
}

int PETEQUIP_isPlaceAllowed(int itemType, int petSlot) {
    if (petSlot < 0 || petSlot >= PETEQUIP_SLOTS) return 0;
    const auto it = PetEquipPlaceMap.find(itemType);
    return it != PetEquipPlaceMap.end() && (it->second >> petSlot & 1) ? 1 : 0;
}

int PETEQUIP_detachItem(Chara* pet, int item, int petSlot, Chara* receiver, int* receiverSlot) {
    if (*receiverSlot < 0) *receiverSlot = freeBagSlot(receiver);
    if (*receiverSlot < 0) return 0;
    if (ITEM_isLive(item)) {
        runDetachHooks(pet, item);
        place(receiver, *receiverSlot, item);
        ITEM_itemArray[item].part.equipped = 0;
        addWeight(pet, -weightOf(item));
    } else {
        clearSlot(receiver, *receiverSlot);
    }
    if (petSlot >= 0) clearSlot(pet, petSlot);
    return 1;
}

int PETEQUIP_equipItem(Chara* pet, int* item, int* petSlot, Chara* other, int* oldItem, int* otherSlot,
                       int allowUnequip) {
    if (!isPet(pet) || *petSlot < 0 || *petSlot >= PETEQUIP_SLOTS) return 0;
    if (!wearable(pet, *item)) {
        if (!allowUnequip) return 0;
        // The item cannot be worn at all: the pet's own item only comes off, to the other's slot when
        // that is empty.
        int slot = *otherSlot;
        if (slot < 0 || ITEM_isLive(slotItem(other, slot))) slot = freeBagSlot(other);
        if (slot < 0) return 0;
        if (!PETEQUIP_detachItem(pet, *oldItem, *petSlot, other, &slot)) return 0;
        *otherSlot = slot;
        return 1;
    }
    if (!PETEQUIP_isPlaceAllowed(ITEM_getInt(*item, ITEMSET_TYPE), *petSlot)) return 0;
    if (attachVetoed(pet, *item)) return 0;
    // The pair partner leaves before the new item is weighed, so its weight no longer counts; both
    // checks come before anything moves, so a refusal leaves every slot as it was.
    const int partner = pairConflict(pet, *item, *petSlot, *oldItem);
    const int partnerWeight = partner >= 0 ? weightOf(slotItem(pet, partner)) : 0;
    const int64_t after =
        int64_t{pet->data[CHAR_PET_WEIGHT]} - partnerWeight + weightOf(*item) - weightOf(*oldItem);
    if (pet->data[CHAR_PET_MAXWEIGHT] < after) return 0;
    if (partner >= 0) {
        if (freeBagSlot(other) < 0) return 0;
        int bagSlot = -1;
        PETEQUIP_detachItem(pet, slotItem(pet, partner), partner, other, &bagSlot);
        CHAR_sendItemDataOne(pet, partner);
        CHAR_sendItemDataOne(other, bagSlot);
    }
    if (ITEM_isLive(*oldItem)) addWeight(pet, -weightOf(*oldItem));
    wear(pet, *item, *petSlot);
    if (*otherSlot == -1) return 1;
    // The previous item (or nothing) takes the place the new one came from; its weight was already
    // taken off above.
    const int previous = *oldItem;
    if (ITEM_isLive(previous)) {
        runDetachHooks(pet, previous);
        place(other, *otherSlot, previous);
        ITEM_itemArray[previous].part.equipped = 0;
    } else {
        clearSlot(other, *otherSlot);
    }
    return 1;
}

int PETEQUIP_moveItem(Chara* player, int fromOwner, int fromSlot, int toOwner, int toSlot) {
    if (fromOwner == toOwner && fromSlot == toSlot) return 1;
    const int fd = CONNECT_getFdFromChar(player);
    Chara* source = isPlayer(player) ? resolveOwner(player, fromOwner) : nullptr;
    Chara* target = isPlayer(player) ? resolveOwner(player, toOwner) : nullptr;
    if (!source || !target) {
        PETEQUIP_WARN("invalid ch: %d\n", fd);
        return -1;
    }
    if (fromSlot < 0) {
        PETEQUIP_WARN("invalid from slot: %d\n", fromSlot);
        return -1;
    }
    if (toSlot < 0) {
        if (isPet(target)) {
            PETEQUIP_WARN("invalid to slot: %d\n", toSlot);
            return -1;
        }
        toSlot = CHAR_findEmptyItemBox(player);
        if (toSlot < 0) {
            CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgBagFull));
            return 0;
        }
    }
    if (!slotInRange(source, fromSlot)) {
        PETEQUIP_WARN("invalid source slot: %d %d:%d\n", fd, fromOwner, fromSlot);
        return 0;
    }
    if (!slotInRange(target, toSlot)) {
        PETEQUIP_WARN("invalid target slot: %d %d:%d\n", fd, toOwner, toSlot);
        return 0;
    }
    int item = slotItem(source, fromSlot);
    if (!ITEM_isLive(item)) {
        PETEQUIP_WARN("invalid itemIndex: %d\n", item);
        return 0;
    }

    int done = 0;
    int sentTo = toSlot;  // the player's slot that changed when the pet's item went elsewhere
    if (!isPet(target) && !isPet(source)) {
        done = 0;  // bag to bag is not a pet move
    } else if (!isPet(target)) {
        int bagItem = slotItem(target, toSlot);
        int petSlot = fromSlot;
        done = PETEQUIP_equipItem(source, &bagItem, &petSlot, target, &item, &sentTo, 1);
    } else if (isPet(source)) {
        done = moveBetweenPets(source, fromSlot, target, toSlot);
    } else {
        int old = slotItem(target, toSlot);
        int petSlot = toSlot;
        int back = fromSlot;
        done = PETEQUIP_equipItem(target, &item, &petSlot, source, &old, &back, 0);
    }
    if (!done) {
        CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgCannotEquip));
        return 0;
    }

    Chara* pets[2] = {isPet(source) ? source : nullptr, isPet(target) && target != source ? target : nullptr};
    for (Chara* pet : pets)
        if (pet) CHAR_updateParameters(pet);
    CHAR_sendItemDataOne(source, fromSlot);
    CHAR_sendItemDataOne(target, isPet(target) ? toSlot : sentTo);
    for (Chara* pet : pets) {
        if (!pet) continue;
        const int petSlot = CHAR_getPetSlot(pet);
        CHAR_sendIsSy(player, petSlot, kIsSyAll);
        CHAR_sendPetData(player, petSlot);
    }
    return 1;
}

void PETEQUIP_recvMoveItem(int fd, int fromOwner, int fromSlot, int toOwner, int toSlot) {
    if (fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use) return;
    Chara* player = ConnectTable[fd].chara;
    if (!isPlayer(player)) {
        PETEQUIP_WARN("invalid fd: %d\n", fd);
        ConnectTable[fd].closed = 1;
        return;
    }
    if (fromOwner == kOwnerPlayer) fromSlot = CHAR_clientSlotToAbsolute(player, fromSlot);
    if (toOwner == kOwnerPlayer) toSlot = CHAR_clientSlotToAbsolute(player, toSlot);
    if (PETEQUIP_moveItem(player, fromOwner, fromSlot, toOwner, toSlot) == -1) ConnectTable[fd].closed = 1;
}

void PETEQUIP_sumEquipParameter(Chara* pet) {
    if (!isPet(pet)) return;
    int counted = 0;
    for (int s = 0; s < PETEQUIP_SLOTS; ++s) {
        const int item = slotItem(pet, s);
        if (item == -1) continue;
        if (!ITEM_isLive(item)) {
            CONSOLE_printf("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
            continue;
        }
        if (ITEM_itemArray[item].part.equipped == 0) continue;
        ++counted;
        const bool percent = ITEM_getInt(item, ITEMSET_MODIFYMODFLG) != 0;
        for (const SumTarget& t : kSumTargets) {
            const int value = ITEM_getInt(item, t.field);
            if (value != 0) addModifier(pet, t.slot, value, percent);
        }
        for (const auto& pair : kAttribPairs) {
            const int kind = ITEM_getInt(item, pair[0]);
            if (kind >= 1 && kind <= kAttribKinds)
                addModifier(pet, CHAR_CURRENTEARTH + kind - 1, ITEM_getInt(item, pair[1]), percent);
        }
    }
    if (counted > 0) {
        limit(pet, CHAR_LUCK, kLuckLowest, GameRules.equipmax[EQUIPMAX_LUCK]);
        for (const SumLimit& l : kSumLimits)
            limit(pet, l.slot, kResistLowest, GameRules.equipmax[l.equipMax]);
        for (int k = 0; k < kAttribKinds; ++k) limit(pet, CHAR_CURRENTEARTH + k, 0, kAttribMax);
    }
    ITEM_getEquipEffectIndex(pet);
    if (pet->data[CHAR_PET_HEADIMAGE] != -1 && NPC_Lua_GetEventFunc(LuaEvent::HeadCoverEvent))
        pet->data[CHAR_PET_HEADIMAGE] = NPC_Lua_NL_HeadCoverCallBack(pet);
}
