// The Pet script module: moving items between a player's bag and its pets' item slots.

#include "char/char_base.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "skill/skill_services.h"

namespace {

// Owners a script names: 0 the player, 1-4 the pets of pet slots 0-3.
constexpr int kScriptOwnerMax = 4;

// Pet.MoveItem(charIndex, fromOwner, fromSlot, toOwner, toSlot): 1 when the item moved, 0 otherwise;
// -1 bad character, -2 / -3 a slot outside the item slots, -4 / -5 an owner outside 0-4. Slots are
// absolute: bag pages are not applied.
int petMoveItem(lua_State* L) {
    LUA_checkArgCount(L, 5);
    LUA_checkNotNil(L, 1, LUA_MSG_NILCHAR);
    LUA_needNumbers(L, 1, 5);
    Chara* c = LUA_charAt(LUA_toIntClamped(L, 1), __FILE__, __LINE__);
    if (!c) return LUA_pushCode(L, -1);
    const int fromOwner = LUA_toIntClamped(L, 2);
    const int fromSlot = LUA_toIntClamped(L, 3);
    const int toOwner = LUA_toIntClamped(L, 4);
    const int toSlot = LUA_toIntClamped(L, 5);
    const int slots = CHAR_itemSlotNum();
    if (fromSlot < 0 || fromSlot >= slots) return LUA_pushCode(L, -2);
    if (toSlot < 0 || toSlot >= slots) return LUA_pushCode(L, -3);
    if (fromOwner < 0 || fromOwner > kScriptOwnerMax) return LUA_pushCode(L, -4);
    if (toOwner < 0 || toOwner > kScriptOwnerMax) return LUA_pushCode(L, -5);
    return LUA_pushDone(L, PETEQUIP_moveItem(c, fromOwner, fromSlot, toOwner, toSlot) == 1 ? 1 : 0);
}

}  // namespace

const luaL_Reg LuaModule_Pet[] = {
    {"MoveItem", LUA_GUARD(petMoveItem)},
    {nullptr, nullptr},
};
