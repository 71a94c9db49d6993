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
// The loader's or the script's error text of the last NPC_Lua_DoFile that failed, "" after one that
// succeeded or found no script state.
const char* NPC_Lua_DoFileError();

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
// Prints "Script_Lua is NULL" (catalogue message 1523) for a caller that found no script state, naming
// the callers' shared source "lua/npc_lua_callback" and the line.
void NPC_Lua_PrintNoScript(int line);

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

// ---- script battles -----------------------------------------------------------------------------

struct Chara;

// One enemy record of a script battle: a row of the enemy table (-1 for an empty record), its level
// and its level range.
struct LuaVsEnemy {
    int32_t enemyIndex;
    int32_t level;
    int32_t levelRange;
};
constexpr int LUA_VSENEMY_NUM = 10;
// Main loop: a battle of `player` and its party against the listed enemies, in the script's order;
// the global function `initFunction` (null: none) prepares it with the battle index before it starts,
// and `npc` is the battle's NPC. The battle index, or -6 (bad player), -9 (player already in battle),
// -1 (no free battle record); callers hand the result to their script unchanged.
int NPC_Lua_CreateVsEnemy(lua_State* L, Chara* player, Chara* npc, const char* initFunction,
                          const LuaVsEnemy (&enemies)[LUA_VSENEMY_NUM]);

// ---- per-character script callbacks -------------------------------------------------------------
// A character keeps the name of each of its script handlers in its work store (never saved) under
// one of these keys; a missing key or an empty name means no handler. Char.Set...Event stores the
// name and points the character's handler slot at the matching native function below.

enum class CharLuaCallback : int {
    Init = 0,
    WalkPre,
    WalkPost,
    PostOver,
    Watch,
    Loop,
    Talked,
    ItemPut,
    WindowTalked,
    Count
};
inline constexpr const char* CharLuaCallbackKeys[] = {
    "LUA_CHAR_INITFUNC",     "LUA_CHAR_WALKPREFUNC", "LUA_CHAR_WALKPOSTFUNC",
    "LUA_CHAR_POSTOVERFUNC", "LUA_CHAR_WATCHFUNC",   "LUA_CHAR_LOOPFUNC",
    "LUA_CHAR_TALKEDFUNC",   "LUA_CHAR_ITEMPUTFUNC", "LUA_CHAR_WINDOWTALKEDFUNC",
};
static_assert(static_cast<int>(sizeof(CharLuaCallbackKeys) / sizeof(CharLuaCallbackKeys[0])) ==
                  static_cast<int>(CharLuaCallback::Count),
              "one key per callback");
inline const char* CHAR_luaCallbackKey(CharLuaCallback kind) {
    return CharLuaCallbackKeys[static_cast<int>(kind)];
}

// The native handlers, each in the call form of its handler slot. Each calls the named script
// function with the character's index first, under the call limits, and leaves the script stack as
// it found it. Without a script state they print "Script_Lua is NULL"; a failing script function is
// printed with its call status and error text.

// (index) -> true accepts the new character. 1 without a handler; 0 on an error, without a state or
// for a character that is not valid.
int NPC_Lua_InitCallBack(Chara* chara);
// (index, direction, turn mode, 0) -> allow, direction, turn mode. A handler's success stores the
// second and third answers (0 for a missing or non-numeric one) and returns the first as 1 or 0
// (0 refuses the step). 1 without a handler; 0 on an error, without a state or for a character that
// is not valid, and then nothing is stored.
int NPC_Lua_WalkPreCallBack(Chara* chara, int* dir, int* turnMode);
// (index).
void NPC_Lua_WalkPostCallBack(Chara* chara);
// (owner's index, index of the character that stepped onto its cell, -1 when that one is gone);
// only while the owner's post-over mark is set.
void NPC_Lua_PostOverCallBack(Chara* standing, Chara* arrived);
// The watch slot is called with the watcher's world object: the handler gets (the watcher's
// character index, actor object, action, x, y, direction, seen list or nil). With `n` > 0 values in
// `data` the script function "AINew"(n) makes the list, a userdata that takes the values as 32-bit
// integers after its first 8 bytes; nil when "AINew" fails (printed) or answers no userdata.
void NPC_Lua_WatchCallBack(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                           const char* text);
// (index).
void NPC_Lua_LoopCallBack(Chara* chara);
// (NPC's index, talker's index, text, color, mode). A talker that is a player first records the NPC
// as the one it last talked to.
void NPC_Lua_TalkedCallBack(Chara* npc, Chara* talker, const char* text, int color, int mode);
// (NPC's index, item index) -> true takes the item over. 1 without a handler, 1 or 0 from the
// answer, 0 on an error, -1 without a state, -2 for a character that is not valid or whose own
// index is negative.
int NPC_Lua_ItemPutCallBack(Chara* chara, int itemIndex);
// (NPC's index, talker's index, window number, button, answer text).
void NPC_Lua_WindowTalkedCallBack(Chara* npc, Chara* talker, int seqNo, int button, const char* data);
