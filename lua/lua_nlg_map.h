#pragma once
// The NLG functions of floors, of characters' looks and moves on the map and of a few engine
// services (lua/lua_nlg_map.cpp), and the script NPC's argument text: rows of the NLG table, which
// lua/lua_nlg.cpp registers in the module's order.

#include <lua.hpp>

int LUA_nlgUpChar(lua_State* L);
int LUA_nlgSetAction(lua_State* L);
int LUA_nlgWalkMove(lua_State* L);
int LUA_nlgWalkable(lua_State* L);
int LUA_nlgSetObj(lua_State* L);
int LUA_nlgSetPal(lua_State* L);
int LUA_nlgSetMapName(lua_State* L);
int LUA_nlgGetMapName(lua_State* L);
int LUA_nlgRand(lua_State* L);
int LUA_nlgSetHeadIcon(lua_State* L);
int LUA_nlgGetGameTime(lua_State* L);
int LUA_nlgGetDungeonLimit(lua_State* L);
int LUA_nlgCharLook(lua_State* L);
int LUA_nlgEffect(lua_State* L);
int LUA_nlgLowCpuUsage(lua_State* L);
int LUA_nlgSetPetRandomShot(lua_State* L);
int LUA_nlgRaiseCrash(lua_State* L);
int LUA_nlgGetArgNpc(lua_State* L);
int LUA_nlgPlaySe(lua_State* L);
