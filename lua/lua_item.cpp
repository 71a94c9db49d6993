// The Item script module: making items from their ids and the pet equipment places of item types.

#include "core/start_lists.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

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
    {"MakeItem", LUA_GUARD(itemMakeItem)},
    {"GetPetEquipPlace", LUA_GUARD(itemGetPetEquipPlace)},
    {"SetPetEquipPlace", LUA_GUARD(itemSetPetEquipPlace)},
    {nullptr, nullptr},
};
