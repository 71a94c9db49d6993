#pragma once
// The Battle module rows through which scripts start and steer battles (lua/lua_battle_script.cpp).

#include <lua.hpp>

// (battle, entry) -> the fighter's index in entry 0-19; -2 wrong types, -3 battle outside the table or
// not in use, -4 entry outside 0-19, -1 no valid fighter there. Also Battle.GetPlayIndex.
int LUA_battleGetPlayer(lua_State* L);
// (npc, index[, enemy list]) -> a random encounter (npc == index) or the event command's battle; -1
// wrong types or a bad character, -2 no enemy list for an NPC encounter.
int LUA_battleEncount(lua_State* L);
// (index, npc[, init function[, enemy ids[, levels[, level ranges[, ignored]]]]]) -> the battle index,
// -1 a bad character, or the negative code of the battle creation.
int LUA_battlePVE(lua_State* L);
// (index1, index2) -> the duel's battle index; -1 wrong types, -2 not two valid players, -3 no duel.
int LUA_battlePVP(lua_State* L);
// (battle, value) -> 1, stored unchecked; -2 wrong types, -3 battle outside the table.
int LUA_battleSetType(lua_State* L);
int LUA_battleSetGainMode(lua_State* L);
// (battle) -> the stored value, in use or not; -2 wrong type, -3 battle outside the table.
int LUA_battleGetType(lua_State* L);
int LUA_battleGetGainMode(lua_State* L);
int LUA_battleGetWinSide(lua_State* L);
// (index) -> 0 once out of its battle; -2 wrong type, -3 bad character, -4 battle index outside the
// table.
int LUA_battleExitBattle(lua_State* L);
// (file, function, battle) -> 1 the win event named, -1 cleared (or battle index no number), -2 battle
// outside the table. Also Battle.SetPVPWinEvent.
int LUA_battleSetWinEvent(lua_State* L);
