/*
 * Lua-callable functions that resolve a character index, then look up or change its pets, party or
 * guild.
 */
#pragma once
// The Char rows of pets, party and membership (lua/lua_char_pets.cpp).

#include <lua.hpp>

int LUA_charGetPet(lua_State* L);
int LUA_charGetPetEnemyId(lua_State* L);
int LUA_charHavePet(lua_State* L);
int LUA_charPetNum(lua_State* L);
int LUA_charGetPoolPet(lua_State* L);
int LUA_charGetHousePet(lua_State* L);
int LUA_charDropPet(lua_State* L);
// Mode 0 takes a pet at or below the level, 1 equal, 2 at or above: level 10 with mode 2 matches
// 12.
int LUA_charDelPet(lua_State* L);
int LUA_charDelSlotPet(lua_State* L);
int LUA_charGetPartyMember(lua_State* L);
int LUA_charPartyNum(lua_State* L);
int LUA_charDischargeParty(lua_State* L);
int LUA_charWarp(lua_State* L);
int LUA_charGetBattleIndex(lua_State* L);
int LUA_charGetGuildID(lua_State* L);
int LUA_charHaveGuild(lua_State* L);
int LUA_charGetGuildTitle(lua_State* L);
