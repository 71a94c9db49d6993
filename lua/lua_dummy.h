#pragma once
// Dummies: player characters without a client that scripts put on the map and take away again
// (Char.CreateDummy and Char.DelDummy).

#include <lua.hpp>

struct Chara;

// Char.CreateDummy([options]) -> the new character's index, -1 when no player entry is free.
int LUA_charCreateDummy(lua_State* L);
// Char.DelDummy(index) -> 0 when the dummy was deleted, -1 otherwise.
int LUA_charDelDummy(lua_State* L);
// The image set of the character's renewal flag: the base image and the original image move between
// the old set (100000-100499) and the new one (105000-105499); the image shown stays.
void LUA_applyDummyImageSet(Chara* chara);
