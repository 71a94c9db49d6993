// The Char functions of what a character carries: its item slots, house and bank items, gold and the
// title it shows.

#include <algorithm>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/game_rules.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"

namespace {

// Item slots of a pet, and of a character that is neither player nor pet (the table without bag pages).
constexpr int kPetItemSlots = 5;
constexpr int kOtherItemSlots = CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS;

bool isPlayer(const Chara* c) {
    return c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c);
}

int32_t* slots(Chara* c) {
    return CHAR_itemIndexes(c);
}

// The first slot (equipment included) holding a live item of that id, or -1.
int findItem(Chara* c, int itemId) {
    const int n = CHAR_itemSlotNum();
    for (int s = 0; s < n; ++s) {
        const int index = slots(c)[s];
        if (index == -1) continue;
        if (ITEM_CHECKINDEX(__FILE__, __LINE__, index) && ITEM_getInt(index, ITEMSET_ID) == itemId) return s;
    }
    return -1;
}

// Whether the character holds the item somewhere other than item slot `slot`: another slot, its bank or
// its house.
bool heldElsewhereBy(Chara* c, int itemIndex, int slot) {
    const int n = CHAR_itemSlotNum();
    for (int s = 0; s < n; ++s)
        if (s != slot && slots(c)[s] == itemIndex) return true;
    if (!isPlayer(c)) return false;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    const int pool = CHAR_poolItemNum();
    for (int i = 0; i < pool; ++i)
        if (ext->poolItems[i] == itemIndex) return true;
    for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i)
        if (ext->houseItems[i] == itemIndex) return true;
    return false;
}

// An item index that may go into slot `slot` of the character: a live item that lies on no floor and that
// no other character and no other place of this one holds. Putting it anywhere else would leave one item
// in two places.
bool mayTake(Chara* c, int slot, int itemIndex) {
    if (itemIndex <= 0 || itemIndex >= ITEM_itemNum || !ITEM_itemArray[itemIndex].used) return false;
    const ItemPart& part = ITEM_itemArray[itemIndex].part;
    if (part.worldObjIndex != -1) return false;
    if (part.owner && part.owner != c) return false;
    return !heldElsewhereBy(c, itemIndex, slot);
}

}  // namespace

// (index, slot) -> the item index in the slot
int LUA_charGetItemIndex(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -1, -1, LUA_readClampedInt);
    if (!c) return 1;
    const int slot = v[1];
    int limit = kOtherItemSlots;
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        limit = CHAR_usableItemSlots(c);
    else if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET)
        limit = kPetItemSlots;
    limit = std::min(limit, CHAR_itemSlotNum());
    if (slot < 0 || slot >= limit) return LUA_pushCode(L, -3);
    const int index = CHAR_getItemIndex(__FILE__, __LINE__, c, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return LUA_pushCode(L, -2);
    return LUA_pushDone(L, index);
}

// (index, slot, itemIndex) -> the slot's previous item index
int LUA_charSetItemIndex(lua_State* L) {
    LUA_checkArgCount(L, 3);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_checkNotNil(L, 3, LUA_MSG_NILITEM);
    int32_t v[3];
    Chara* c = LUA_CHAR_CALL(L, 3, 3, 3, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    const int slot = v[1];
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return LUA_pushCode(L, -4);
    const int itemIndex = v[2];
    if (itemIndex >= 0 && !mayTake(c, slot, itemIndex)) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, CHAR_setItemIndex(__FILE__, __LINE__, c, slot, itemIndex));
}

// (index, itemId) -> the first slot holding an item of that id
int LUA_charFindItemId(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    const int slot = findItem(c, v[1]);
    if (slot < 0) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, slot);
}

// (index, itemId) -> the item index of the first item of that id
int LUA_charHaveItem(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    const int slot = findItem(c, v[1]);
    if (slot < 0) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, slots(c)[slot]);
}

// (index) -> the bag slots holding a live item
int LUA_charItemSlot(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    int count = 0;
    const int n = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s) {
        const int index = CHAR_getItemIndex(__FILE__, __LINE__, c, s);
        if (index > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, index)) ++count;
    }
    return LUA_pushDone(L, count);
}

// (index, itemId) -> the units of the bag items of that id
int LUA_charItemNum(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    const int itemId = v[1];
    int64_t units = 0;
    const int n = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s) {
        const int index = slots(c)[s];
        if (index == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, index)) continue;
        if (ITEM_getInt(index, ITEMSET_ID) == itemId) units += ITEM_getInt(index, ITEMSET_REMAIN);
    }
    return LUA_pushDone(L, std::min<int64_t>(units, INT32_MAX));
}

// (index, place) -> the item index of house place 0-19
int LUA_charGetHouseItem(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -2, -3, LUA_readClampedInt);
    if (!c) return 1;
    const int place = v[1];
    if (place < 0 || place >= CHAR_MAXHOUSEITEMHAVE) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, CHAR_getHouseItemIndex(__FILE__, __LINE__, c, place));
}

// (index, place) -> the item index of bank place 0 .. bankpage x 20 - 1
int LUA_charGetPoolItem(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -2, -3, LUA_readClampedInt);
    if (!c) return 1;
    const int place = v[1];
    if (place < 0 || place >= CHAR_poolItemNum()) return LUA_pushCode(L, -4);
    return LUA_pushDone(L, CHAR_getPoolItemIndex(__FILE__, __LINE__, c, place));
}

// (index) -> the gold carried
int LUA_charGetGold(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    return LUA_pushDone(L, c->data[CHAR_GOLD]);
}

// (index, amount) -> 1 when the gold stays within 0 and the ceiling after adding the amount, else -3
int LUA_charAddGold(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    const int64_t ceiling = GAMERULES_goldCeiling();
    const int64_t gold = int64_t{c->data[CHAR_GOLD]} + v[1];
    if (gold < 0 || gold > ceiling) return LUA_pushCode(L, -3);
    c->data[CHAR_GOLD] = static_cast<int32_t>(gold);
    CHAR_updateParameters(c);
    CHAR_sendStatus(c, CHAR_STATUS_GOLD);
    return LUA_pushDone(L, 1);
}

// (index) -> the number of the title entry shown
int LUA_charGetTitleIndex(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, -1, -2, LUA_readClampedInt);
    if (!c) return 1;
    return LUA_pushDone(L, c->data[CHAR_INDEXOFEQTITLE]);
}

// (index) -> the title id of the entry shown; a character without titles (not a player) is -3
int LUA_charGetTitle(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, -2, -3, LUA_readClampedInt);
    if (!c) return 1;
    if (!isPlayer(c)) return LUA_pushCode(L, -3);
    const int entry = c->data[CHAR_INDEXOFEQTITLE];
    if (entry < 0 || entry >= CHAR_TITLEMAX) return LUA_pushCode(L, -1);
    return LUA_pushDone(L, CHAR_getPlayerExt(c)->titles[entry]);
}

// (index) -> what the re-evaluation of the player's titles answers
int LUA_charCheckTitle(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, -2, -3, LUA_readClampedInt);
    if (!c) return 1;
    if (!isPlayer(c)) return LUA_pushCode(L, -3);
    return LUA_pushDone(L, TITLE_checkTitles(c, 0));
}
