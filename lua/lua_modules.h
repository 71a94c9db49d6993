#pragma once
// The 24 script modules registered as global tables when the state is built. Each module's
// function table lives in its own file (lua/lua_<module>.cpp); modules whose subsystem is not
// built yet have an empty table until their functions arrive.

#include <lua.hpp>

#define LUA_MODULE_LIST(X) \
    X(NL)                  \
    X(NLG)                 \
    X(Char)                \
    X(Item)                \
    X(Obj)                 \
    X(Battle)              \
    X(SQL)                 \
    X(Iconv)               \
    X(Setup)               \
    X(Pet)                 \
    X(Data)                \
    X(Field)               \
    X(Protocol)            \
    X(Guild)               \
    X(MT)                  \
    X(CONST)               \
    X(Tech)                \
    X(Skill)               \
    X(Map)                 \
    X(TechArea)            \
    X(Recipe)              \
    X(Http)                \
    X(Cron)                \
    X(Stall)

// Function tables, each ended by {nullptr, nullptr}.
#define LUA_MODULE_DECLARE(name) extern const luaL_Reg LuaModule_##name[];
LUA_MODULE_LIST(LUA_MODULE_DECLARE)
#undef LUA_MODULE_DECLARE

struct LuaModule {
    const char* name;
    const luaL_Reg* functions;
};

extern const LuaModule LuaModuleList[];
extern const int LuaModuleCount;

// Methods of the database connection objects (metatable "MysqlConn"), ended by {nullptr, nullptr}.
extern const luaL_Reg LuaMysqlConnMethods[];

// Registers every module of LuaModuleList as a global table; returns their number.
int LUA_registerModules(lua_State* L);
