#pragma once
// What start-up, the process entry, the main loop and shutdown call of the script engine: the
// state's creation, the main script, the full collection, and the events they fire.

#include "lua/lua_event_names.h"

struct lua_State;

// The single script state; null until NPC_Lua_Init has created it. Main-loop thread only.
extern lua_State* Script_Lua;

// Start-up step "script state": creates Script_Lua, opens the libraries, builds ScriptConstTable
// and hands it to the state, installs the loaders, registers the modules (messages 182 and 183) and
// runs ScriptSetup. 1 on success; 0 (after "LUAInit: cannot create state") when no state could be made.
int NPC_Lua_Init();

// Loads and runs the main script file (`luafile`), then fires "Init". Load and run errors are
// printed and the server goes on without the script.
void NPC_Lua_RunMainScript(const char* path);

// A shutdown takes the state for its own thread: a script call of any other thread stops at its next
// check, new ones are refused, and this waits up to `waitMs` for those running to end.
void NPC_Lua_ClaimForShutdown(int waitMs);

// A full collection of the state (the main loop asks for one every 256 passes).
void NPC_Lua_FullGC();

// The registered function name of an event, or null. The pointer stays valid until the
// registration changes.
const char* NPC_Lua_GetEventFunc(LuaEvent event);

// Callers of the forms without texts, with up to two integers (the other forms are in
// lua/npc_lua.h): look the handler up, call it protected with the integers, and return its answer
// as an integer, or *defaultValue when there is no handler, it fails ("[LUA] <event> error: <text>")
// or it answers with something that is not a number. The stack is always left as it was found.
// Each takes only the events whose arguments are its own (see LuaEventArgs).
void NPC_Lua_CallEvent0(lua_State* L, LuaEventCall<LuaEventArgs::NONE> event);
int NPC_Lua_CallEvent1(lua_State* L, LuaEventCall<LuaEventArgs::INT1> event, const int* defaultValue, int a1);
int NPC_Lua_CallEvent2(lua_State* L, LuaEventCall<LuaEventArgs::INT2> event, const int* defaultValue, int a1,
                       int a2);
