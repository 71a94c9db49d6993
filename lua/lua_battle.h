#pragma once
// Native functions of the Battle module that other module tables carry too: the two battle settings
// of the NLG table.

#include <lua.hpp>

// (rate, [which]) -> 1: the dex rearrangement rate against enemies (which 1), between players (2) or
// both (0, the default); the low 8 bits of the rate, at most 100.
int LUA_nlgSetDexRearrangeRate(lua_State* L);
// (mode, [rate]): how a critical hit raises the damage (true the level-and-defence term, false no
// raise, a number that mode) and the factor of mode 1 (default 1.5).
int LUA_nlgSetCriticalDamageAddition(lua_State* L);
