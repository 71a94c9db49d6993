// The Char functions that move what a player carries: deleting and moving items of its slots, handing
// an item or a pet straight to another player, the departure states of its pets and its bank item pool.

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_pool.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"

namespace {

// The place the item and character checks name in their console lines.
constexpr const char* kUnit = "ext/chara";
constexpr int kAllFields = -1;  // every field of a status or pet text
// The departure states a script may ask for: none, standby, battle, rest and walking.
constexpr int kPetStates[] = {0, 1, 2, 3, 16};
constexpr int kStateResting = 3;
constexpr const char* kLogTradeSend = "TradeSend";
constexpr const char* kLogTradeRecv = "TradeRecv";

constexpr int kMostArgs = 1 + CHAR_MAXPETHAVE;

// The number arguments of one call, read once: each one a 32-bit number (else the argument error 3800
// + its position).
struct Args {
    int32_t v[kMostArgs + 1] = {};
    int count = 0;
    int operator[](int arg) const { return v[arg]; }
};

// Arguments from `positioned` on name their position in the error text (3806) instead of the fixed
// texts of the first five.
Args readNumbers(lua_State* L, int count, int positioned = kMostArgs + 1) {
    Args a;
    a.count = count;
    for (int i = 1; i <= count; ++i) {
        if (i < positioned) {
            a.v[i] = LUA_needInt32Arg(L, i);
        } else if (!LUA_checkInt32Arg(L, i, &a.v[i])) {
            luaL_argerror(L, i, TRANSLATE_format(nullptr, 0, LUA_MSG_BADARGN, i));
        }
    }
    return a;
}

// Exactly `count` arguments (2300), each a number.
Args needNumberArgs(lua_State* L, int count) {
    LUA_checkArgCount(L, count);
    return readNumbers(L, count);
}

// The character an index names, the warning of a bad index naming the caller's line.
Chara* charAt(int index, int line) {
    return LUA_charAt(index, kUnit, line);
}

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

// A code answer: about a usable character it empties the last-error text, about none it keeps it.
int answerAbout(lua_State* L, const Chara* c, int code) {
    return c ? LUA_pushDone(L, code) : LUA_pushCode(L, code);
}

bool inItemSlots(int slot) {
    return slot >= 0 && slot < CHAR_itemSlotNum();
}

bool isPetState(int state) {
    for (int s : kPetStates)
        if (s == state) return true;
    return false;
}

// A worn item changed: the derived values are worked out again and the client gets them (and the
// players around the new look when it changed).
void wornChanged(Chara* c, int slot) {
    if (slot < 0 || slot >= CHAR_EQUIPPLACENUM) return;
    if (CHAR_updateParameters(c)) CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
    CHAR_sendStatus(c, kAllFields);
    CHAR_sendStatus2(c, kAllFields);
}

// The highest empty slot from the crystal's place to the last bag slot, or -1.
int highestFreeSlot(Chara* c) {
    for (int s = CHAR_itemSlotNum() - 1; s >= CHAR_ITEMSLOT_CRYSTAL; --s)
        if (CHAR_itemIndexes(c)[s] == -1) return s;
    return -1;
}

bool hasFreePetSlot(Chara* c) {
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
        if (!CHAR_CheckCharPointer(CHAR_getPet(c, s))) return true;
    return false;
}

// Takes the pet of the slot off its owner: off the floor, out of the saddle, out of the slot, no more
// the fighting or the walking pet.
void takePetOff(Chara* giver, int slot, Chara* pet) {
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateResting) CHAR_removePetObject(giver, slot);
    if (giver->data[CHAR_RIDEPET] == slot) PET_recallWalkingPet(giver);
    CHAR_removePet(giver, slot);
    if (giver->data[CHAR_DEFAULTPET] == slot) giver->data[CHAR_DEFAULTPET] = -1;
    if (giver->data[CHAR_WALKINGPET] == slot) {
        giver->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(giver->data[CHAR_OBJINDEX]);
    }
}

// The five departure states of the player's pets as they are; a slot holding a pet of another owner is
// emptied on the way, and the client told.
void currentPetStates(Chara* c, int states[CHAR_MAXPETHAVE]) {
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        states[s] = 0;
        Chara* pet = CHAR_getPet(c, s);
        if (!CHAR_CheckCharPointer(pet)) continue;
        if (CHAR_getPetOwner(pet) == c) {
            states[s] = pet->data[CHAR_PET_DEPARTUREBATTLESTATUS];
            continue;
        }
        CHAR_setPet(c, s, nullptr);
        CHAR_sendIsSy(c, s, kAllFields);
        CHAR_sendPetData(c, s);
    }
}

// The first pool place holding the item, or -1.
int poolPlaceOf(Chara* c, int itemIndex) {
    const int n = CHAR_poolItemNum();
    for (int p = 0; p < n; ++p)
        if (CHAR_getPlayerExt(c)->poolItems[p] == itemIndex) return p;
    return -1;
}

}  // namespace

// (index, slot a, slot b) -> 1 swapped, 0 refused; -2 an argument is no number, -1 no character
int LUA_charMovePet(lua_State* L) {
    LUA_checkArgCount(L, 3);
    int32_t v[4] = {};
    for (int i = 1; i <= 3; ++i)
        if (!LUA_checkInt32Arg(L, i, &v[i])) return LUA_pushCode(L, -2);
    Chara* c = charAt(v[1], __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, CHAR_swapPetSlot(c, v[2], v[3]));
}

// (index, slot) -> 0 deleted; -1 no character, -2 slot outside the item slots, -3 empty slot
int LUA_charDelItemBySlot(lua_State* L) {
    const Args a = needNumberArgs(L, 2);
    Chara* c = charAt(a[1], __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int slot = a[2];
    if (!inItemSlots(slot)) return LUA_pushDone(L, -2);
    const int itemIndex = CHAR_itemIndexes(c)[slot];
    // A slot naming no live item holds nothing to delete.
    if (itemIndex == -1 || !ITEM_CHECKINDEX(kUnit, __LINE__, itemIndex)) return LUA_pushDone(L, -3);
    CHAR_unsetItem(kUnit, __LINE__, c, slot);
    ITEM_deleteItem(itemIndex, kUnit, __LINE__);
    CHAR_sendItemDataSlot(c, &slot);
    wornChanged(c, slot);
    return LUA_pushDone(L, 0);
}

// (index, from, to [, amount]) -> what the item move answers; 0 for one slot onto itself
int LUA_charMoveItem(lua_State* L) {
    const Args a = readNumbers(L, LUA_checkArgRange(L, 3, 4));
    Chara* c = charAt(a[1], __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int from = a[2];
    const int to = a[3];
    if (!inItemSlots(from)) return LUA_pushDone(L, -2);
    if (!inItemSlots(to)) return LUA_pushDone(L, -3);
    if (from == to) return LUA_pushDone(L, 0);
    const int amount = a.count == 4 ? a[4] : -1;
    return LUA_pushDone(L, CHAR_moveItem(c, from, to, amount));
}

// (giver, slot, receiver) -> the receiver's slot now holding the item
int LUA_charTradeItem(lua_State* L) {
    const Args a = needNumberArgs(L, 3);
    Chara* giver = charAt(a[1], __LINE__);
    if (!giver) return LUA_pushCode(L, -1);
    Chara* receiver = charAt(a[3], __LINE__);
    if (!receiver) return LUA_pushCode(L, -2);
    const int slot = a[2];
    if (slot < CHAR_ITEMSLOT_CRYSTAL || !inItemSlots(slot)) return LUA_pushDone(L, -3);
    if (!isPlayer(giver)) return LUA_pushDone(L, -1);
    if (!isPlayer(receiver)) return LUA_pushDone(L, -2);
    const int itemIndex = CHAR_itemIndexes(giver)[slot];
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, itemIndex)) return LUA_pushDone(L, -4);
    const int to = highestFreeSlot(receiver);
    if (to < 0) return LUA_pushDone(L, -5);
    CHAR_unsetItem(kUnit, __LINE__, giver, slot);
    CHAR_setItemIndex(kUnit, __LINE__, receiver, to, itemIndex);
    ITEM_setCharPointer(itemIndex, receiver);
    CHAR_sendItemDataOne(giver, slot);
    CHAR_sendItemDataOne(receiver, to);
    wornChanged(giver, slot);
    wornChanged(receiver, to);
    return LUA_pushDone(L, to);
}

// (giver, pet slot, receiver) -> the receiver's pet slot now holding the pet
int LUA_charTradePet(lua_State* L) {
    const Args a = needNumberArgs(L, 3);
    Chara* giver = charAt(a[1], __LINE__);
    if (!giver) return LUA_pushCode(L, -1);
    Chara* receiver = charAt(a[3], __LINE__);
    if (!receiver) return LUA_pushCode(L, -2);
    const int slot = a[2];
    if (slot < 0 || slot >= CHAR_MAXPETHAVE) return LUA_pushDone(L, -3);
    if (!isPlayer(giver)) return LUA_pushDone(L, -1);
    if (!isPlayer(receiver)) return LUA_pushDone(L, -2);
    Chara* pet = CHAR_getPet(giver, slot);
    if (!CHAR_CheckCharPointer(pet)) return LUA_pushDone(L, -4);
    if (!hasFreePetSlot(receiver)) return LUA_pushDone(L, -5);
    takePetOff(giver, slot, pet);
    PET_logAction(giver, pet, kLogTradeSend);
    const int to = CHAR_addPet(receiver, pet);
    if (to < 0) {
        CONSOLE_printf("%s:%d Err!! : (%s)(%d) not found pet elemnt!\nleaking pet resource ...\n", kUnit,
                       __LINE__, CHAR_getChar(receiver, CHAR_NAME), receiver->data[CHAR_INDEX]);
        // The pet goes back where it was instead of belonging to nobody.
        CHAR_setPet(giver, slot, pet);
        CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, giver);
        PET_sendSlot(giver, slot);
        return LUA_pushDone(L, -5);
    }
    PET_takeOver(receiver, pet, kLogTradeRecv);
    PET_sendSlot(giver, slot);
    PET_sendSlot(receiver, to);
    return LUA_pushDone(L, to);
}

// (player, pet slot, state) -> what setting the five states answers, the others kept as they are
int LUA_charSetPetDepartureState(lua_State* L) {
    const Args a = needNumberArgs(L, 3);
    Chara* c = charAt(a[1], __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int slot = a[2];
    const int state = a[3];
    if (slot < 0 || slot >= CHAR_MAXPETHAVE || !isPetState(state)) return LUA_pushDone(L, -2);
    int states[CHAR_MAXPETHAVE] = {};
    if (isPlayer(c)) currentPetStates(c, states);
    states[slot] = state;
    return LUA_pushDone(L, PET_setPetStates(c, states[0], states[1], states[2], states[3], states[4]));
}

// (player, state 0 .. state 4) -> what setting the five states answers
int LUA_charSetPetDepartureStateAll(lua_State* L) {
    LUA_checkArgCount(L, 1 + CHAR_MAXPETHAVE);
    const Args a = readNumbers(L, 1 + CHAR_MAXPETHAVE, 2);
    Chara* c = charAt(a[1], __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    int states[CHAR_MAXPETHAVE];
    for (int s = 0; s < CHAR_MAXPETHAVE; ++s) {
        states[s] = a[2 + s];
        if (!isPetState(states[s])) return LUA_pushDone(L, -2);
    }
    return LUA_pushDone(L, PET_setPetStates(c, states[0], states[1], states[2], states[3], states[4]));
}

// (player, pool place, item index) -> 0 pooled; -1 no player, -2 place outside the pool, -3 no item,
// -4 the item lies on a floor or belongs to another character, -5 another item holds the place
int LUA_charSetPoolItem(lua_State* L) {
    const Args a = needNumberArgs(L, 3);
    Chara* c = charAt(a[1], __LINE__);
    if (!isPlayer(c)) return answerAbout(L, c, -1);
    const int place = a[2];
    if (place < 0 || place >= CHAR_poolItemNum()) return LUA_pushDone(L, -2);
    const int itemIndex = a[3];
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, itemIndex)) return LUA_pushDone(L, -3);
    const Chara* owner = ITEM_getCharPointer(itemIndex);
    if ((owner && owner != c) || ITEM_itemArray[itemIndex].part.worldObjIndex != -1)
        return LUA_pushDone(L, -4);
    int32_t* pool = CHAR_getPlayerExt(c)->poolItems;
    if (pool[place] == itemIndex) return LUA_pushDone(L, 0);
    // Overwriting another item would leave it referenced nowhere.
    if (pool[place] != -1) return LUA_pushDone(L, -5);
    if (owner == c) {
        const int n = CHAR_itemSlotNum();
        for (int s = 0; s < n; ++s) {
            if (CHAR_itemIndexes(c)[s] != itemIndex) continue;
            CHAR_unsetItem(kUnit, __LINE__, c, s);
            CHAR_sendItemDataOne(c, s);
            wornChanged(c, s);
            break;
        }
        const int elsewhere = poolPlaceOf(c, itemIndex);
        if (elsewhere >= 0) CHAR_setPoolItemIndex(__LINE__, c, elsewhere, -1);
        int32_t* house = CHAR_getPlayerExt(c)->houseItems;
        for (int h = 0; h < CHAR_MAXHOUSEITEMHAVE; ++h) {
            if (house[h] != itemIndex) continue;
            house[h] = -1;
            break;
        }
    }
    CHAR_setPoolItemIndex(__LINE__, c, place, itemIndex);
    return LUA_pushDone(L, 0);
}

// (player, pool place) -> 0, the item of the place deleted
int LUA_charRemovePoolItem(lua_State* L) {
    const Args a = needNumberArgs(L, 2);
    Chara* c = charAt(a[1], __LINE__);
    if (!isPlayer(c)) return answerAbout(L, c, -1);
    const int place = a[2];
    if (place < 0 || place >= CHAR_poolItemNum()) return LUA_pushDone(L, -2);
    const int itemIndex = CHAR_getPlayerExt(c)->poolItems[place];
    if (itemIndex != -1) {
        // Emptying the place clears the owner (and reports an index outside the item table).
        CHAR_setPoolItemIndex(__LINE__, c, place, -1);
        if (ITEM_isLive(itemIndex)) ITEM_deleteItem(itemIndex, kUnit, __LINE__);
    }
    return LUA_pushDone(L, 0);
}
