// Argument conversions and the character lookup shared by the game API modules.

#include "lua/lua_char_api.h"

#include <climits>
#include <cmath>

#include "char/char_base.h"
#include "lua/lua_guard.h"

int LUA_toIntClamped(lua_State* L, int arg) {
    if (!lua_isnumber(L, arg)) return 0;
    const double d = std::trunc(lua_tonumber(L, arg));
    if (!(d > INT_MIN)) return INT_MIN;  // also NaN
    if (d >= INT_MAX) return INT_MAX;
    return static_cast<int>(d);
}

Chara* LUA_charLookup(lua_State* L, int arg, const char* file, int line) {
    if (!lua_isnumber(L, arg)) return nullptr;
    const int index = LUA_toIntClamped(L, arg);
    if (!CHAR_CHECKINDEX(file, line, index)) return nullptr;
    Chara* c = CHAR_getCharPointer(index);
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

void LUA_checkNotNil(lua_State* L, int arg, int msgId) {
    if (lua_isnoneornil(L, arg)) LUA_argError(L, 1, msgId);
}
