#pragma once
// Native functions of the Data module that other module tables also carry under their own names.

#include <lua.hpp>

// (tribe1, tribe2, rate): writes the tribe rate table (both tribes 0-11) or its override map; also
// NLG.SetTribeRate. Pushes nothing, so the script gets its own third argument back.
int LUA_setTribeRate(lua_State* L);
