// The Iconv script module: text between the local code page and UTF-8.

#include <cstdlib>

#include "core/codepage.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

int convertArg(lua_State* L, const char* from, const char* to) {
    LUA_checkArgCount(L, 1);
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    size_t outLen = 0;
    char* converted = ICONV_convert(text, len, from, to, &outLen);
    if (converted == nullptr) {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushlstring(L, converted, outLen);  // copies; the engine may raise only after the free
    std::free(converted);
    return 1;
}

int iconvToLocale(lua_State* L) {
    return convertArg(L, "UTF-8", ICONV_localCodePage());
}
int iconvToUtf8(lua_State* L) {
    return convertArg(L, ICONV_localCodePage(), "UTF-8");
}

}  // namespace

const luaL_Reg LuaModule_Iconv[] = {
    {"ToLocale", LUA_GUARD(iconvToLocale)},
    {"ToUtf8", LUA_GUARD(iconvToUtf8)},
    {nullptr, nullptr},
};
