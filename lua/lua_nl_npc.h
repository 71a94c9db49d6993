#pragma once
// The NL functions of script-made NPCs (lua/lua_nl_npc.cpp): rows of the NL table, which
// lua/lua_nl.cpp registers in the module's order.

#include <lua.hpp>

int LUA_nlCreateNpc(lua_State* L);
int LUA_nlDelNpc(lua_State* L);
int LUA_nlCreateArgNpc(lua_State* L);
int LUA_nlSetArgNpc(lua_State* L);
int LUA_nlDelArgNpc(lua_State* L);
