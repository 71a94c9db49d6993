#pragma once
// The Char functions of script gifts and removals of items and pets and of bag searches
// (lua/lua_char_gift.cpp): rows of the Char table, which lua/lua_char.cpp registers in its order.

#include <lua.hpp>

int LUA_charGiveItem(lua_State* L);
int LUA_charDelItem(lua_State* L);
int LUA_charAddPet(lua_State* L);
int LUA_charGivePet(lua_State* L);
int LUA_charHaveItemID(lua_State* L);
int LUA_charHaveItemPos(lua_State* L);
