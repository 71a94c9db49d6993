// The shared reader of the number arguments of the script modules.

#include "lua/lua_guard.h"

bool LUA_toInt32(double d, int32_t* out) {
    // The fraction is cut first, so -0.5 and 2147483647.9 still fit; NaN fails both comparisons.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    *out = static_cast<int32_t>(d);
    return true;
}

bool LUA_checkInt32Arg(lua_State* L, int arg, int32_t* out) {
    if (lua_type(L, arg) != LUA_TNUMBER) return false;
    return LUA_toInt32(static_cast<double>(lua_tonumber(L, arg)), out);
}

int32_t LUA_needInt32Arg(lua_State* L, int arg) {
    int32_t v = 0;
    if (!LUA_checkInt32Arg(L, arg, &v)) LUA_badArg(L, arg);
    return v;
}

int32_t LUA_int32ArgOr(lua_State* L, int arg, int32_t fallback) {
    int32_t v = 0;
    return LUA_checkInt32Arg(L, arg, &v) ? v : fallback;
}

bool LUA_checkInt32OrTextArg(lua_State* L, int arg, int32_t* out) {
    if (!lua_isnumber(L, arg)) return false;
    return LUA_toInt32(static_cast<double>(lua_tonumber(L, arg)), out);
}

int32_t LUA_toInt32Or0(lua_State* L, int arg) {
    int32_t v = 0;
    return LUA_checkInt32OrTextArg(L, arg, &v) ? v : 0;
}
