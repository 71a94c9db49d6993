// LuaModuleList and its registration into the state.

#include "lua/lua_modules.h"

#define LUA_MODULE_ROW(name) {#name, LuaModule_##name},
const LuaModule LuaModuleList[] = {LUA_MODULE_LIST(LUA_MODULE_ROW)};
#undef LUA_MODULE_ROW

const int LuaModuleCount = static_cast<int>(sizeof(LuaModuleList) / sizeof(LuaModuleList[0]));

// CONST has no functions: set-up fills it with the script constants by name.
const luaL_Reg LuaModule_CONST[] = {{nullptr, nullptr}};

int LUA_registerModules(lua_State* L) {
    for (int i = 0; i < LuaModuleCount; ++i) {
        luaL_register(L, LuaModuleList[i].name, LuaModuleList[i].functions);
        lua_pop(L, 1);
    }
    return LuaModuleCount;
}
