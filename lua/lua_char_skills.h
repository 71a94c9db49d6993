#pragma once
// The Char functions of skills, experience and fever time: giving, taking and tuning a character's
// skill slots, the experience a level needs, and switching the stored fever time on and off.

#include <lua.hpp>

int LUA_charGetLevelExp(lua_State* L);
// Char.LevelExp and Char.GetNextExp.
int LUA_charLevelExp(lua_State* L);
int LUA_charAddSkill(lua_State* L);
int LUA_charDelSkill(lua_State* L);
// Char.GetSkillLevel and Char.GetSkillLv.
int LUA_charGetSkillLevel(lua_State* L);
int LUA_charHaveSkill(lua_State* L);
// Char.GetSkillID and Char.GetSkillId.
int LUA_charGetSkillID(lua_State* L);
int LUA_charGetSkillExp(lua_State* L);
int LUA_charSetSkillLevel(lua_State* L);
int LUA_charSetSkillExp(lua_State* L);
int LUA_charIsFeverTime(lua_State* L);
int LUA_charFeverStart(lua_State* L);
int LUA_charFeverStop(lua_State* L);
int LUA_charGetSkillSeqNo(lua_State* L);
int LUA_charSetSkillSeqNo(lua_State* L);
