// The Item script module: script-made item types and the job levels they need, making items, the
// owner link between an item and a character, an item's extension data and the pet equipment places.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "ext/item_ext.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_item_data.h"
#include "lua/lua_modules.h"
#include "map/map_object.h"
#include "skill/skill_services.h"

namespace {

// The place the item index check names in its console line.
constexpr const char* kUnit = "lua/npc_lua_item";
// Built-in weapon types.
constexpr int kFirstWeaponType = 0;
constexpr int kLastWeaponType = 6;
// Type 55 needs the job's level of type 17.
constexpr int kTypeSharingLevel = 55;
constexpr int kTypeLevelShared = 17;
// The extension key that stands for a character's identifier elsewhere; items refuse it.
constexpr const char* kReservedExtKey = "-1";
constexpr int kCreateTypeArgs = 5;
constexpr int kIsSyAll = -1;  // every field of a pet's status line

// "参数无效: %d", the error of Item.CreateNewItemType naming its first bad argument.
constexpr const char* kCreateTypeBadArg =
    "\xb2\xce\xca\xfd\xce\xde\xd0\xa7"
    ": %d";

// A number argument as an int (beyond the int range held at its nearest end).
int intArg(lua_State* L, int arg) {
    return LUA_toIntClamped(L, arg);
}

// Exactly `count` number arguments, else the plain error 3800.
void needNumbersOr3800(lua_State* L, int count) {
    if (lua_gettop(L) != count) LUA_scriptError(L, LUA_MSG_BADARG);
    for (int i = 1; i <= count; ++i)
        if (!lua_isnumber(L, i)) LUA_scriptError(L, LUA_MSG_BADARG);
}

// One number argument: the count error 2300, then the argument error 3801.
int typeArg(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    return intArg(L, 1);
}

// The first argument of the functions on an item: the count error (message `countMsg`), a number
// (3801), and the item index it holds; *used tells whether it is a used item (a bad index other than
// -1 prints the accessor line).
int itemArg(lua_State* L, int count, int countMsg, bool* used) {
    if (lua_gettop(L) != count) LUA_argError(L, 1, countMsg);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int index = intArg(L, 1);
    *used = ITEM_CHECKINDEX(kUnit, __LINE__, index) == 1;
    return index;
}

bool inUse(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

// A pet that wore the item carries its weight no more and loses what it gave; its owner sees the pet
// again.
void leaveWearer(Chara* pet, int itemIndex) {
    ItemPart& part = ITEM_itemArray[itemIndex].part;
    if (pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET || part.equipped != 1) return;
    part.equipped = 0;
    const int64_t weight = int64_t{pet->data[CHAR_PET_WEIGHT]} - part.data[ITEMSET_WEIGHT];
    pet->data[CHAR_PET_WEIGHT] = static_cast<int32_t>(std::clamp<int64_t>(weight, INT32_MIN, INT32_MAX));
    CHAR_updateParameters(pet);
    Chara* owner = CHAR_getPetOwner(pet);
    const int petSlot = CHAR_getPetSlot(pet);
    if (!inUse(owner) || petSlot < 0) return;
    CHAR_sendIsSy(owner, petSlot, kIsSyAll);
    CHAR_sendPetData(owner, petSlot);
}

// Empties every item slot of the character that holds the item and sends each one.
template <typename Send>
void emptySlotsHolding(Chara* c, int itemIndex, Send send) {
    const int n = CHAR_itemSlotNum();
    bool emptied = false;
    for (int slot = 0; slot < n; ++slot) {
        if (CHAR_itemIndexes(c)[slot] != itemIndex) continue;
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, -1);
        send(c, slot);
        emptied = true;
    }
    if (emptied) leaveWearer(c, itemIndex);
}

// An item lying on the floor belongs to its world object; putting it into a slot as well would leave one
// item in two places.
bool onFloor(int itemIndex) {
    return ITEM_itemArray[itemIndex].part.worldObjIndex != -1;
}

bool holds(Chara* c, int itemIndex) {
    const int n = CHAR_itemSlotNum();
    for (int slot = 0; slot < n; ++slot)
        if (CHAR_itemIndexes(c)[slot] == itemIndex) return true;
    return false;
}

// The owner link is cut and every slot of a live owner holding the item is emptied and sent.
void unlinkOwner(int itemIndex) {
    Chara* owner = ITEM_getCharPointer(itemIndex);
    if (inUse(owner))
        emptySlotsHolding(owner, itemIndex, [](Chara* c, int slot) { CHAR_sendItemDataSlot(c, &slot); });
    ITEM_setCharPointer(itemIndex, nullptr);
}

// The character argument of Item.SetCharPointer: a character record as userdata, or an index. Null
// for one not in use; the argument error 3802 for another kind of value.
Chara* charArg(lua_State* L, int arg) {
    const int type = lua_type(L, arg);
    if (type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA) {
        Chara* c = static_cast<Chara*>(lua_touserdata(L, arg));
        return inUse(c) ? c : nullptr;
    }
    if (type != LUA_TNUMBER) LUA_argError(L, arg, LUA_MSG_BADARG2);
    return LUA_charAt(intArg(L, arg), __FILE__, __LINE__);
}

// Item.CreateNewItemType(type, name, image, place, flags) -> 1
int itemCreateNewItemType(lua_State* L) {
    LUA_checkArgCount(L, kCreateTypeArgs);
    for (int arg = 1; arg <= kCreateTypeArgs; ++arg) {
        const bool fits = arg == 2 ? lua_type(L, arg) == LUA_TSTRING : lua_isnumber(L, arg) != 0;
        if (!fits) return luaL_error(L, kCreateTypeBadArg, arg);
    }
    ITEM_setCustomType(intArg(L, 1), lua_tostring(L, 2), intArg(L, 3), intArg(L, 4), intArg(L, 5));
    lua_pushinteger(L, 1);
    return 1;
}

// Item.GetNewItemType(type) -> type, name, place, image, flags, or nil
int itemGetNewItemType(lua_State* L) {
    const ItemCustomType* custom = ITEM_getCustomType(typeArg(L));
    if (!custom) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushinteger(L, custom->type);
    lua_pushlstring(L, custom->name.data(), custom->name.size());
    lua_pushinteger(L, custom->place);
    lua_pushinteger(L, custom->image);
    lua_pushinteger(L, custom->flags);
    return 5;
}

// Item.IsWeaponType(type) -> boolean
int itemIsWeaponType(lua_State* L) {
    const int type = typeArg(L);
    const bool builtIn = type >= kFirstWeaponType && type <= kLastWeaponType;
    lua_pushboolean(L, builtIn || (ITEM_isCustomItemType(type) && ITEM_isCustomWeaponType(type)));
    return 1;
}

// Item.SetItemTypeEquipLevelForJob(jobId, type, level) -> false for a job without a row, else true
int itemSetItemTypeEquipLevelForJob(lua_State* L) {
    needNumbersOr3800(L, 3);
    const int row = JOB_getJobArrayIndex(intArg(L, 1));
    if (row < 0) {
        lua_pushboolean(L, 0);
        return 1;
    }
    ITEM_setCustomTypeEquipLevel(row, intArg(L, 2), intArg(L, 3));
    lua_pushboolean(L, 1);
    return 1;
}

// Item.GetItemTypeEquipLevelForJob(jobId, type) -> the level, -1 when there is none
int itemGetItemTypeEquipLevelForJob(lua_State* L) {
    needNumbersOr3800(L, 2);
    const int row = JOB_getJobArrayIndex(intArg(L, 1));
    const int type = intArg(L, 2);
    int level = -1;
    if (row < 0)
        level = -1;
    else if (type == kTypeSharingLevel)
        level = JOB_getEquipLevel(row, kTypeLevelShared);
    else if (type >= ITEM_CUSTOMTYPE_FIRST)
        level = ITEM_getCustomTypeEquipLevel(row, type);
    else
        level = JOB_getEquipLevel(row, type);
    lua_pushinteger(L, level);
    return 1;
}

// Item.MakeItem(itemId): the new item's index (carried by nobody, on no floor), or -1.
int itemMakeItem(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isnumber(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    const int index = ITEM_makeItem(static_cast<int>(lua_tointeger(L, 1)));
    if (index < 0) {
        lua_pushinteger(L, -1);
        return 1;
    }
    ITEM_setWorkObjIndex(index, -1);
    lua_pushinteger(L, index);
    return 1;
}

// Item.TohelosIgnoreEnemyLv(flag) -> 0; a true or non-zero flag switches the enemy level check off.
int itemTohelosIgnoreEnemyLv(lua_State* L) {
    LUA_checkArgCount(L, 1);
    bool ignore = false;
    if (lua_type(L, 1) == LUA_TBOOLEAN)
        ignore = lua_toboolean(L, 1) != 0;
    else if (lua_isnumber(L, 1))
        ignore = lua_tonumber(L, 1) != 0;
    else
        LUA_argError(L, 1, LUA_MSG_BADARG1);
    GameRules.checktoheloslevel = ignore ? 0 : 1;
    lua_pushinteger(L, 0);
    return 1;
}

// Item.SetCharPointer(item, character) -> 0; -2 not a used item, -1 no player or pet in use, -3 no
// empty bag slot or an item lying on the floor (then nothing changes).
int itemSetCharPointer(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 2, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_pushCode(L, -2);
    Chara* c = charArg(L, 2);
    if (!c) return LUA_pushCode(L, -1);
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind != CHAR_TYPEPLAYER && kind != CHAR_TYPEPET) return LUA_pushCode(L, -1);
    Chara* previous = ITEM_getCharPointer(index);
    if (previous == c) return LUA_pushCode(L, 0);
    if (onFloor(index)) return LUA_pushCode(L, -3);
    // The free slot is found before anything moves, so that a full bag leaves the item where it was.
    const bool held = holds(c, index);
    const int slot = held ? -1 : CHAR_findEmptyItemBox(c);
    if (!held && slot < 0) return LUA_pushCode(L, -3);
    if (inUse(previous))
        emptySlotsHolding(previous, index, [](Chara* p, int s) { CHAR_sendItemDataOne(p, s); });
    if (!held) {
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        CHAR_sendItemDataOne(c, slot);
    }
    ITEM_setCharPointer(index, c);
    return LUA_pushCode(L, 0);
}

// Item.GetCharPointer(item) -> the owner as a pointer value; -1 when not a used item
int itemGetCharPointer(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 1, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_pushCode(L, -1);
    lua_pushlightuserdata(L, ITEM_getCharPointer(index));
    return 1;
}

// Item.RemoveCharPointer(item) -> a null pointer value; -1 when not a used item
int itemRemoveCharPointer(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 1, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_pushCode(L, -1);
    unlinkOwner(index);
    lua_pushlightuserdata(L, nullptr);
    return 1;
}

// Item.UnlinkItem(item) -> 0 once the item is out of its owner's slots and deleted; -1 when not a used
// item
int itemUnlinkItem(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 1, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_pushCode(L, -1);
    unlinkOwner(index);
    // An item lying on the floor takes its world object with it: the object must not name a freed item.
    const int obj = ITEM_itemArray[index].part.worldObjIndex;
    if (onFloor(index) && obj >= 0 && obj < ObjectTableNum && ObjectTable[obj].type == OBJTYPE_ITEM &&
        ObjectTable[obj].index == index)
        CHAR_ObjectDelete(obj);
    ITEM_deleteItem(index, __FILE__, __LINE__);
    return LUA_pushCode(L, 0);
}

// Item.GetOwner(item) -> the owner's character index, -1 when it has none
int itemGetOwner(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 1, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_argError(L, 1, LUA_MSG_BADARG1);
    const Chara* owner = ITEM_getCharPointer(index);
    if (!owner || !CHAR_CheckCharPointer(owner)) return LUA_pushCode(L, -1);
    return LUA_pushCode(L, owner - CHAR_charaArray);
}

// The key argument of the extension functions: a non-empty text, else the plain error 3802.
const char* extKeyArg(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING || !lua_tostring(L, 2)[0]) LUA_scriptError(L, LUA_MSG_BADARG2);
    return lua_tostring(L, 2);
}

// Item.SetExtData(item, key, value) -> 0; a nil value removes the key.
int itemSetExtData(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 3, LUA_MSG_ARGCOUNT, &used);
    if (!used) return LUA_argError(L, 1, LUA_MSG_BADARG1);
    // A key of another kind is an argument error; an empty or reserved text the plain error.
    if (lua_type(L, 2) != LUA_TSTRING) LUA_argError(L, 2, LUA_MSG_BADARG2);
    const char* key = extKeyArg(L);
    if (std::strcmp(key, kReservedExtKey) == 0) LUA_scriptError(L, LUA_MSG_BADARG2);
    if (!LUA_storeExtValue(L, 3, ITEM_getExtData(index), key)) return LUA_scriptError(L, LUA_MSG_BADARG3);
    return LUA_pushCode(L, 0);
}

// Item.GetExtData(item, key) -> the stored integer, number or text, nil when absent
int itemGetExtData(lua_State* L) {
    bool used = false;
    const int index = itemArg(L, 2, LUA_MSG_BADARG, &used);
    if (!used) return LUA_argError(L, 1, LUA_MSG_BADARG1);
    LUA_pushExtValue(L, ExtData_find(ITEM_getExtData(index), extKeyArg(L)));
    return 1;
}

// The pet slots an item type may be worn in: bit k of the type's mask allows slot k.
constexpr int kPetEquipSlots = 5;

// Reads the type and slot of the two place functions; false (with the argument-error text pushed as
// the answer) for a slot outside 0-4.
bool petPlaceArgs(lua_State* L, int count, int* type, int* slot) {
    LUA_checkArgCount(L, count);
    LUA_needNumbers(L, 1, 2);
    *type = LUA_toIntClamped(L, 1);
    *slot = LUA_toIntClamped(L, 2);
    if (*slot >= 0 && *slot < kPetEquipSlots) return true;
    lua_pushstring(L, TRANSLATE_getText(LUA_MSG_BADARG2));
    return false;
}

// Item.GetPetEquipPlace(itemType, slot): 1 when pets may wear the type in the slot, else 0.
int itemGetPetEquipPlace(lua_State* L) {
    int type = 0, slot = 0;
    if (!petPlaceArgs(L, 2, &type, &slot)) return 1;
    const auto it = PetEquipPlaceMap.find(type);
    const int mask = it == PetEquipPlaceMap.end() ? 0 : it->second;
    return LUA_pushDone(L, mask >> slot & 1);
}

// Item.SetPetEquipPlace(itemType, slot, on): allows (on true or a number other than 0) or forbids the
// slot for the type; 1.
int itemSetPetEquipPlace(lua_State* L) {
    int type = 0, slot = 0;
    LUA_checkArgCount(L, 3);
    const int kind = lua_type(L, 3);
    if (kind != LUA_TBOOLEAN && kind != LUA_TNUMBER) LUA_badArg(L, 3);
    if (!petPlaceArgs(L, 3, &type, &slot)) return 1;
    const bool on = kind == LUA_TBOOLEAN ? lua_toboolean(L, 3) != 0 : lua_tonumber(L, 3) != 0;
    int& mask = PetEquipPlaceMap[type];
    mask = on ? mask | 1 << slot : mask & ~(1 << slot);
    return LUA_pushDone(L, 1);
}

}  // namespace

const luaL_Reg LuaModule_Item[] = {
    {"Kill", LUA_GUARD(LUA_itemKill)},
    {"GetData", LUA_GUARD(LUA_itemGetData)},
    {"SetData", LUA_GUARD(LUA_itemSetData)},
    {"UpItem", LUA_GUARD(LUA_itemUpItem)},
    {"GetNameFromNumber", LUA_GUARD(LUA_itemGetNameFromNumber)},
    {"CreateNewItemType", LUA_GUARD(itemCreateNewItemType)},
    {"GetNewItemType", LUA_GUARD(itemGetNewItemType)},
    {"SetItemTypeEquipLevelForJob", LUA_GUARD(itemSetItemTypeEquipLevelForJob)},
    {"GetItemTypeEquipLevelForJob", LUA_GUARD(itemGetItemTypeEquipLevelForJob)},
    {"IsWeaponType", LUA_GUARD(itemIsWeaponType)},
    {"SetCharPointer", LUA_GUARD(itemSetCharPointer)},
    {"GetCharPointer", LUA_GUARD(itemGetCharPointer)},
    {"RemoveCharPointer", LUA_GUARD(itemRemoveCharPointer)},
    {"MakeItem", LUA_GUARD(itemMakeItem)},
    {"UnlinkItem", LUA_GUARD(itemUnlinkItem)},
    {"TohelosIgnoreEnemyLv", LUA_GUARD(itemTohelosIgnoreEnemyLv)},
    {"GetExtData", LUA_GUARD(itemGetExtData)},
    {"SetExtData", LUA_GUARD(itemSetExtData)},
    {"GetPetEquipPlace", LUA_GUARD(itemGetPetEquipPlace)},
    {"SetPetEquipPlace", LUA_GUARD(itemSetPetEquipPlace)},
    {"GetOwner", LUA_GUARD(itemGetOwner)},
    {nullptr, nullptr},
};
