#pragma once
// What the native functions of the Char module share with their neighbours (NLG, Pet, Battle): the
// conversions of script arguments and the character lookup of a script index, and the setters and
// unsetters of per-character callbacks (lua/lua_char_events.cpp) that stand in the Char table.

#include <lua.hpp>

struct Chara;

// Argument `arg` as an int: a number cut toward zero, a numeric string converted the same way, anything
// else 0. A value beyond the int range is held at its nearest end and NaN reads as INT_MIN, so that it
// stays out of every range instead of wrapping onto a valid one.
int LUA_toIntClamped(lua_State* L, int arg);

// The character a script index names: argument `arg` read as an int; an entry of the table that is in
// use and passes CHAR_CheckCharPointer. Null otherwise. An index outside the table other than -1 prints
// the console warning "%s:%d Error %s:%d \n" naming `file` and `line` (the calling function's place).
Chara* LUA_charLookup(lua_State* L, int arg, const char* file, int line);
#define LUA_CHAR_LOOKUP(L, arg) LUA_charLookup((L), (arg), __FILE__, __LINE__)

// Raises the argument error for argument 1 with catalogue message `msgId` when argument `arg` is nil
// (2301 a character index, 2302 a battle index, 2303 an item index).
void LUA_checkNotNil(lua_State* L, int arg, int msgId);

// Catalogue texts of the nil-index errors.
constexpr int LUA_MSG_NILCHAR = 2301;    // "对像索引不能为nil"
constexpr int LUA_MSG_NILBATTLE = 2302;
constexpr int LUA_MSG_NILITEM = 2303;

// Per-character callbacks: Char.Set...Event (file, function, index [, interval]) and
// Char.Unset...Event (index), in the rows of the Char table.
int LUA_charSetWalkPreEvent(lua_State* L);
int LUA_charSetWalkPostEvent(lua_State* L);
int LUA_charSetPostOverEvent(lua_State* L);
int LUA_charSetLoopEvent(lua_State* L);
int LUA_charSetTalkedEvent(lua_State* L);
int LUA_charSetWindowTalkedEvent(lua_State* L);
int LUA_charSetItemPutEvent(lua_State* L);
int LUA_charSetWatchEvent(lua_State* L);
int LUA_charUnsetWalkPostEvent(lua_State* L);
int LUA_charUnsetWalkPreEvent(lua_State* L);
int LUA_charUnsetPostOverEvent(lua_State* L);
int LUA_charUnsetLoopEvent(lua_State* L);
int LUA_charUnsetTalkedEvent(lua_State* L);
int LUA_charUnsetWindowTalkedEvent(lua_State* L);
int LUA_charUnsetItemPutEvent(lua_State* L);
int LUA_charUnsetWatchEvent(lua_State* L);
