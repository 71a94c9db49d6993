#pragma once
// The server's script engine: the single LuaJIT state, script files, the event registry and the
// callers through which server code asks scripts for a decision. What start-up, the main loop and
// shutdown call of it is in lua/lua_services.h.

#include <cstdint>
#include <vector>

#include <lua.hpp>

#include "core/const_source.h"
#include "lua/lua_event_names.h"
#include "lua/lua_services.h"

// ---- the state ----------------------------------------------------------------------------------

constexpr int LUA_LAST_LOADED_FILE_SIZE = 1024;
constexpr int LUA_LAST_ERROR_SIZE = 1024;
// Path of the last file run through NPC_Lua_DoFile.
extern char LastLoadedFile[LUA_LAST_LOADED_FILE_SIZE];
// The text NL.GetErrorStr returns; emptied by every NL/NLG function that succeeds.
extern char LastScriptError[LUA_LAST_ERROR_SIZE];

// NPC_Lua_Init on a state the caller made (tests): everything after the state's creation.
// `constants` may be null (then no %name% constants); the libraries are opened here.
void NPC_Lua_InitState(lua_State* L, const ConstEntry* constants);
// Finishes the state before any game script runs: database connection metatable, random seed,
// the prelude "res/init.lua", the event declarations, CONST, the script-floor storage, math.div/mod.
void ScriptSetup();
void ScriptSetupState(lua_State* L);

// Runs one script file in Script_Lua: 0 on success, 1 on failure (printed).
int NPC_Lua_DoFile(const char* path);

// ---- events -------------------------------------------------------------------------------------

// The registered function name of an event by its name, as scripts and the registry's text form
// know events (by LuaEvent: lua/lua_services.h).
const char* NPC_Lua_GetEventFunc(const char* eventName);
// Registration as NL.RegCallback / NL.RemoveCallback do it (also for server code and tests).
void NPC_Lua_RegisterEvent(const char* eventName, const char* functionName);
void NPC_Lua_RemoveEvent(const char* eventName);
// Forgets every registration (a fresh state).
void NPC_Lua_ClearEvents();

// Callers of the other forms. They answer like NPC_Lua_CallEvent0 to 2 (lua/lua_services.h) and
// each takes only the events whose arguments are its own (see LuaEventArgs).
int NPC_Lua_CallEvent3(lua_State* L, LuaEventCall<LuaEventArgs::INT3> event, const int* defaultValue, int a1,
                       int a2, int a3);
int NPC_Lua_CallEvent4(lua_State* L, LuaEventCall<LuaEventArgs::INT4> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4);
int NPC_Lua_CallEvent5(lua_State* L, LuaEventCall<LuaEventArgs::INT5> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4, int a5);
int NPC_Lua_CallEvent6(lua_State* L, LuaEventCall<LuaEventArgs::INT6> event, const int* defaultValue, int a1,
                       int a2, int a3, int a4, int a5, int a6);
// Two integers, then two GBK texts.
int NPC_Lua_CallEvent2Str2(lua_State* L, LuaEventCall<LuaEventArgs::INT2_STR2> event, const int* defaultValue,
                           int a1, int a2, const char* s1, const char* s2);
// Two integers, then `fn` (the battle code passes its action-queue function) as the third
// argument; the answer is discarded.
void NPC_Lua_CallEvent2Fn(lua_State* L, LuaEventCall<LuaEventArgs::INT2_FN> event, lua_CFunction fn, int a1,
                          int a2);
// For a caller that has pushed the handler function itself: pushes a1, calls, pops.
int NPC_Lua_PCallInt1(lua_State* L, LuaEventCall<LuaEventArgs::INT1> event, const int* defaultValue, int a1);

// lua_pcall (no message handler) under the state's time and memory limits, for callers that call a
// handler themselves.
int LUA_pcallLimited(lua_State* L, int nargs, int nresults);

// The error value at `index` as text for an error line; a value that is no text is named by its type.
const char* NPC_Lua_ErrorText(lua_State* L, int index);

// Prints one event error line, e.g. ("[LUA] %s error: %s\n", event, text), uncoloured.
void NPC_Lua_PrintEventError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The value at the top of the stack as an integer (number or numeric text, cut toward zero, low
// 32 bits), else *defaultValue. The stack is not changed.
int NPC_Lua_ToIntOr(const int* defaultValue, lua_State* L);

struct IntVectorDefault {
    std::vector<int32_t> values;  // the whole answer when it is not a table
    int32_t element = 0;          // for each table element that is not a number
};
// The table at the top of the stack as integers, or the fallback's vector; the value stays on the stack.
void NPC_Lua_ToIntVector(std::vector<int32_t>& out, const IntVectorDefault& fallback, lua_State* L);

// The integer a script value stands for (number or numeric text), as the callers read answers.
bool LUA_toInt32(lua_State* L, int index, int32_t* out);
