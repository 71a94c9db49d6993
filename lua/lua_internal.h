#pragma once
// Pieces the engine's own files share; other subsystems use lua/npc_lua.h.

#include <lua.hpp>

// NL.RegCallback / NL.RemoveCallback (defined with the registry).
int LUA_NL_RegCallback(lua_State* L);
int LUA_NL_RemoveCallback(lua_State* L);

// The common first step of the script functions that bind a handler: (file, function, ...) runs the
// file when it is not the last one loaded, and pushes 1 when a function name was given, else -1.
int NPC_Lua_LoadEventScript(lua_State* L);

// Switches every item-function kind off (start-up).
void LUA_resetItemStrings();
