#pragma once
// The Item functions on one item's fields, the item slots sent to a player, the removal of an item in
// battle and the name of an item template (the first rows of the Item table).

#include <lua.hpp>

int LUA_itemKill(lua_State* L);
int LUA_itemGetData(lua_State* L);
int LUA_itemSetData(lua_State* L);
int LUA_itemUpItem(lua_State* L);
int LUA_itemGetNameFromNumber(lua_State* L);
