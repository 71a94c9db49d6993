// The Char script module: the bag page a player shows and the move of an item to another page.

#include "char/char_base.h"
#include "char/char_item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

constexpr const char* kUnit = "ext/bagExt";

// Argument 1 as a used character entry; raises the script error otherwise.
Chara* charArg(lua_State* L) {
    if (!lua_isnumber(L, 1)) luaL_argerror(L, 1, "Invalid charIndex");
    const int index = LUA_toIntClamped(L, 1);
    if (!CHAR_CHECKINDEX(kUnit, __LINE__, index)) luaL_error(L, "Invalid charIndex");
    return CHAR_getCharPointer(index);
}

Chara* playerArg(lua_State* L) {
    Chara* c = charArg(L);
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) luaL_error(L, "Invalid chara type");
    return c;
}

int intArg(lua_State* L, int i, const char* error) {
    if (!lua_isnumber(L, i)) luaL_argerror(L, i, error);
    return LUA_toIntClamped(L, i);
}

// (charIndex, page) -> 1
int charSwitchBag(lua_State* L) {
    LUA_checkArgCount(L, 2);
    Chara* c = playerArg(L);
    const int page = intArg(L, 2, "Invalid page");
    CHAR_switchBagPage(c, page);
    lua_pushinteger(L, 1);
    return 1;
}

// (charIndex, slot, page [, toSlot]) -> 1 moved, 0 not
int charItemMoveBag(lua_State* L) {
    const int top = lua_gettop(L);
    if (top != 3 && top != 4) LUA_argError(L, 1, LUA_MSG_ARGCOUNT);
    Chara* c = playerArg(L);
    const int slot = intArg(L, 2, "Invalid slot");
    const int page = intArg(L, 3, "Invalid page");
    int toSlot = -1;
    if (top == 4 && !lua_isnil(L, 4)) toSlot = intArg(L, 4, "Invalid toSlot");
    const int moved = CHAR_moveItemToBagPage(c, c->data[CHAR_SHOWNBAGPAGE], slot, page, toSlot);
    lua_pushinteger(L, moved);
    return 1;
}

// (charIndex) -> the page shown
int charGetBagPage(lua_State* L) {
    LUA_checkArgCount(L, 1);
    Chara* c = charArg(L);
    lua_pushinteger(L, c->data[CHAR_SHOWNBAGPAGE]);
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_Char[] = {
    {"SwitchBag", LUA_GUARD(charSwitchBag)},
    {"ItemMoveBag", LUA_GUARD(charItemMoveBag)},
    {"GetBagPage", LUA_GUARD(charGetBagPage)},
    {nullptr, nullptr},
};
