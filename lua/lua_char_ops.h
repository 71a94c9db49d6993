/*
 * Lua-callable functions that check their stack arguments, resolve the character index to a
 * record, then act on it and push an answer.
 */
#pragma once
// The Char rows of party, suit, title and other character operations (lua/lua_char_ops.cpp).

struct lua_State;

int LUA_charUpCharStatus(lua_State* L);
int LUA_charJoinParty(lua_State* L);
int LUA_charLeaveParty(lua_State* L);
int LUA_charSetDummy(lua_State* L);
int LUA_charIsDummy(lua_State* L);
int LUA_charGetSuitCount(lua_State* L);
int LUA_charGetSuitId(lua_State* L);
int LUA_charGetCharPointer(lua_State* L);
int LUA_charGetTitleBySlot(lua_State* L);
int LUA_charGetTitleNameBySlot(lua_State* L);
int LUA_charCalcConsumeFp(lua_State* L);
int LUA_charSaveToDb(lua_State* L);
int LUA_charGetMyRoomFloor(lua_State* L);
int LUA_charSimpleLogout(lua_State* L);
int LUA_charBan(lua_State* L);
int LUA_charSetSkillAction(lua_State* L);
// Directions wrap to 0-7 and become letters, so 9 gives 'b' (9 & 7 = 1); entries past 63 are
// ignored.
int LUA_charMoveArray(lua_State* L);
int LUA_charSetAutoWalk(lua_State* L);
int LUA_charAddCrystal(lua_State* L);
