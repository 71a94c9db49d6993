// The single script state: its creation at start-up, the set-up that finishes it before any game
// script runs, the main script, and running one script file for the rest of the server.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "core/console.h"
#include "core/game_rules.h"
#include "core/const_source.h"
#include "core/resource.h"
#include "core/strhash.h"
#include "core/util.h"
#include "lua/lua_guard.h"
#include "lua/lua_internal.h"
#include "lua/lua_lexext.h"
#include "lua/lua_limits.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "map/script_floor.h"

// Builds one global script state and runs code in it, keeping the last loaded path and the last
// error text beside it. NPC_Lua_Init creates the state, NPC_Lua_InitState gives it libraries,
// constants, loaders and modules, and ScriptSetupState adds the prelude, the events and CONST; the
// limits go on last. NPC_Lua_RunMainScript then runs the main file and fires Init if that
// succeeded. Later files go through NPC_Lua_DoFile, whose recorded path lets
// NPC_Lua_LoadEventScript skip a file that was just loaded. Code that loads or runs a chunk puts
// the stack back to the height it found.
lua_State* Script_Lua = nullptr;
// Written by NPC_Lua_DoFile before it tries the file, and emptied when a state is initialised.
char LastLoadedFile[LUA_LAST_LOADED_FILE_SIZE] = "";
char LastScriptError[LUA_LAST_ERROR_SIZE] = "";

namespace {

// Source name in the engine's console lines.
constexpr const char* kSourceName = "lua/npc_lua";
constexpr int kMsgRegFuncNum = 182;  // "[LUA]LUA RegFuncNum:%d\n"
constexpr int kMsgRegLibNum = 183;   // "[LUA]LUA RegLibNum:%d\n"
constexpr int kMsgCannotRun = 187;   // "[LUA]无法读取LUA脚本 :%d(%s)\n"

// The events declared at set-up, in declaration order, with the default text handed to
// NL.newEvent. CharaAfterUpLevelEvent is left out on purpose: it is registered with NL.RegCallback.
struct EventDeclaration {
    // Pasted between single quotes in a Lua chunk, so it must not contain a quote or a backslash.
    const char* name;
    // Pasted without quotes, so it is Lua source: "0" becomes the number 0 and "nil" becomes nil,
    // not text.
    const char* defaultRet;
};
constexpr EventDeclaration kEventDeclarations[] = {
    {"Init", "0"},
    {"LoginEvent", "0"},
    {"LoginGateEvent", "0"},
    {"LogoutEvent", "0"},
    {"DropEvent", "0"},
    {"ShutDownEvent", "0"},
    {"GatherTechUsedEvent", "0"},
    {"TalkEvent", "0"},
    {"RightClickEvent", "0"},
    {"LevelUpEvent", "0"},
    {"PetLevelUpEvent", "0"},
    {"PetTimeDeleteEvent", "0"},
    {"PetFieldEvent", "0"},
    {"PetDropEvent", "0"},
    {"PetPickUpEvent", "0"},
    {"GetExpEvent", "0"},
    {"GetLevelExpEvent", "0"},
    {"GetLoginPointEvent", "0"},
    {"BattleSkillExpEvent", "0"},
    {"ProductSkillExpEvent", "0"},
    {"BattleStartEvent", "0"},
    {"BattleOverEvent", "0"},
    {"BattleExitEvent", "0"},
    {"BattleEscapeEvent", "0"},
    {"BattleActionEvent", "0"},
    {"CharActionEvent", "0"},
    {"PartyEvent", "0"},
    {"HeadCoverEvent", "0"},
    {"TechOptionEvent", "0"},
    {"RankUpEvent", "0"},
    {"AfterWarpEvent", "0"},
    {"WarpEvent", "nil"},
    {"CharaDeletedEvent", "0"},
    {"ResetCharaBattleStateEvent", "0"},
    {"BeforeCharaSaveEvent", "0"},
    {"CharaSavedEvent", "0"},
    {"AfterCalcCharaBpEvent", "0"},
    {"AfterCalcCharaStatusEvent", "0"},
    {"StatusCalcEvent", "0"},
    {"ItemBoxEncountRateEvent", "nil"},
    {"ItemBoxEncountEvent", "nil"},
    {"ItemBoxLootEvent", "0"},
    {"ItemBoxGenerateEvent", "nil"},
    {"TribeRateEvent", "nil"},
    {"PreItemPickUpEvent", "0"},
    {"ItemPickUpEvent", "0"},
    {"PreItemDropEvent", "0"},
    {"ItemDropEvent", "0"},
    {"ItemInitEvent", "0"},
    {"ItemUseEvent", "0"},
    {"ItemAttachEvent", "0"},
    {"ItemDetachEvent", "0"},
    {"ItemOverLapEvent", "0"},
    {"MergeItemEvent", "0"},
    {"ItemExpansionEvent", "nil"},
    {"ItemConsumeEvent", "nil"},
    {"CalcFpConsumeEvent", "nil"},
    {"BattleSurpriseEvent", "nil"},
    {"BattlePreEvent", "nil"},
    {"BattleInjuryEvent", "nil"},
    {"BeforeBattleTurnEvent", "nil"},
    {"BeforeBattleTurnStartEvent", "nil"},
    {"AfterBattleTurnEvent", "nil"},
    {"BattleNextEnemyEvent", "nil"},
    {"BattleNextEnemyInitEvent", "nil"},
    {"CalcCriticalRateEvent", "nil"},
    {"EnemyCommandEvent", "nil"},
    {"BattleSummonEnemyEvent", "nil"},
    {"BattleSummonedEnemyEvent", "nil"},
    {"CheckDummyDollEvent", "nil"},
    {"BattleDodgeRateEvent", "nil"},
    {"BattleCounterRateEvent", "nil"},
    {"BattleSealRateEvent", "nil"},
    {"SealEvent", "0"},
    {"BattleStatusReflectionEvent", "nil"},
    {"BattleMagicDamageRateEvent", "nil"},
    {"ScriptCallEvent", "nil"},
    {"TitleCheckCallEvent", "nil"},
    {"TitleChangedEvent", "0"},
    {"BattleMagicRssRateEvent", "nil"},
    {"DamageCalculateEvent", "nil"},
    {"BattleHealCalculateEvent", "nil"},
    {"HttpRequestEvent", "nil"},
    {"HttpResultEvent", "nil"},
    {"GatherItemEvent", "nil"},
    {"BattleGetProfitEvent", "nil"},
    {"ItemDurabilityChangedEvent", "nil"},
    {"VSEnemyCreateEvent", "nil"},
    {"BattleActionTargetEvent", "nil"},
    {"BattleSkillCheckEvent", "nil"},
    {"BattleLuaSkillEvent", "nil"},
    {"BattleCalcDexEvent", "nil"},
    {"CharaStallSoldEvent", "nil"},
    {"CharaStallStartEvent", "nil"},
    {"CharaStallEndEvent", "nil"},
    {"CharaStallBrowseEvent", "nil"},
    {"ItemDropRateEvent", "nil"},
    {"StealItemEmitRateEvent", "nil"},
    {"BattlePetLeaveCheckEvent", "nil"},
    {"AutoBattleCommandEvent", "nil"},
    {"BattleBeforeActionEvent", "nil"},
    {"BattleAfterActionEvent", "nil"},
    {"BattleStatusResistanceEvent", "nil"},
    {"JudgeItemEvent", "nil"},
    {"RepairItemEvent", "nil"},
};
// Adding or removing an event stops the build until this count is changed with it.
static_assert(sizeof(kEventDeclarations) / sizeof(kEventDeclarations[0]) == 105, "Init and 104 events");

// Compiles and runs a chunk; any error is dropped with the rest of what the chunk left.
void runSilently(lua_State* L, const char* text, size_t len, const char* chunkName) {
    // Both outcomes of the load leave something above this height, a compiled chunk or an error
    // message, and the final settop drops either. A chunk that does not compile is not called.
    const int top = lua_gettop(L);
    if (LUA_loadBuffer(L, text, len, chunkName) == 0) LUA_pcallLimited(L, 0, 0);
    lua_settop(L, top);
}

// A fresh seed for the script generator on each start, from the system's secure source.
double secureSeed() {
    uint64_t bits = 0;
    try {
        std::random_device dev("getentropy");  // getrandom() underneath
        bits = (static_cast<uint64_t>(dev()) << 32) | dev();
    } catch (const std::exception&) {
        // The named source can be refused by the standard library with an exception, so the
        // library's default source is tried next.
        try {
            std::random_device dev;
            bits = (static_cast<uint64_t>(dev()) << 32) | dev();
        } catch (const std::exception&) {
            // With neither source available the seed is 0: start-up goes on, but the generator
            // then repeats the same sequence on each such start.
            bits = 0;
        }
    }
    return static_cast<double>(bits >> 11);  // 53 bits: exact as a script number
}

// math.div / math.mod: integer division truncated toward zero; a divisor of 0 or less is refused.
bool readDivision(lua_State* L, int64_t* a, int64_t* b) {
    *a = static_cast<int64_t>(lua_tonumber(L, 1));
    *b = static_cast<int64_t>(lua_tonumber(L, 2));
    // luaL_argerror does not return, so callers divide only by 1 or more, which also rules out the
    // overflow of the smallest int64 divided by -1. The divisor is truncated first: 0.5 becomes 0
    // and is refused, as is a missing one, which reads as 0.
    if (*b <= 0) luaL_argerror(L, 2, "invalid number");
    // False tells the caller to push 0 without dividing.
    return *a != 0;
}

// math.div(-7, 2) gives -3, where math.floor(-7 / 2) would give -4. The condition runs first, so a
// and b are filled before the division reads them.
int mathDiv(lua_State* L) {
    int64_t a = 0, b = 0;
    lua_pushnumber(L, readDivision(L, &a, &b) ? static_cast<lua_Number>(a / b) : 0);
    return 1;
}

// The remainder takes the sign of the dividend: math.mod(-7, 2) gives -1, while the Lua operator %
// gives 1.
int mathMod(lua_State* L) {
    int64_t a = 0, b = 0;
    lua_pushnumber(L, readDivision(L, &a, &b) ? static_cast<lua_Number>(a % b) : 0);
    return 1;
}

// print through the console layer, which shows the server's GBK text on the terminal.
int consolePrint(lua_State* L) {
    const int n = lua_gettop(L);
    // Sits at index n + 1, above the arguments, for the whole loop. It is looked up on each call,
    // so a script that replaces tostring changes what print shows.
    lua_getglobal(L, "tostring");
    std::string line;
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line.push_back('\t');
        // Copied with its length before the pop, because the text belongs to Lua and may be
        // collected once it is off the stack.
        line.append(s, len);
        lua_pop(L, 1);
    }
    line.push_back('\n');
    CONSOLE_write(line.c_str());
    return 0;
}

// Does nothing when CONST is not a table, so it has to run after whatever creates that table. The
// constant list ends at the entry with a null name.
void fillConst(lua_State* L) {
    lua_getglobal(L, "CONST");
    const ConstEntry* table = lua_getconsttable(L);
    if (lua_istable(L, -1) && table != nullptr) {
        for (const ConstEntry* e = table; e->name != nullptr; ++e) {
            if (e->len <= 0) continue;
            size_t keyLen = static_cast<size_t>(e->len);
            // An entry "ABC%" of length 4 is stored under the 3-byte key "ABC"; a name that is
            // just "%" would leave an empty key and is skipped.
            if (e->name[keyLen - 1] == '%') --keyLen;
            if (keyLen == 0) continue;
            lua_pushlstring(L, e->name, keyLen);
            // The lookup consumes this copy, leaving the key in place for the rawset below. Raw
            // access keeps metamethods on CONST out of both steps, and a key that already has a
            // value keeps it.
            lua_pushvalue(L, -1);
            lua_rawget(L, -3);
            const bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (present) {
                lua_pop(L, 1);  // the first constant of a name is the one the compiler uses too
                continue;
            }
            lua_pushinteger(L, e->value);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

}  // namespace

// The order matters: the event chunks call NL.newEvent, and CONST must be a table before it is
// filled, so both come after the prelude. Failures in the script chunks are swallowed, and the
// steps after them still run.
void ScriptSetupState(lua_State* L) {
    const int top = lua_gettop(L);

    // 1. Database connection objects of SQL.GetConn: methods live in their metatable.
    luaL_newmetatable(L, "MysqlConn");
    // The metatable is its own __index, so a method call on a connection object finds the
    // functions stored here.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    for (const luaL_Reg* m = LuaMysqlConnMethods; m->name != nullptr; ++m) {
        lua_pushcfunction(L, m->func);
        lua_setfield(L, -2, m->name);
    }
    lua_settop(L, top);

    // 2. Seed the script generator. LuaJIT's math.randomseed() insists on an argument.
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "randomseed");
        if (lua_isfunction(L, -1)) {
            lua_pushnumber(L, secureSeed());
            // An error from randomseed is ignored; its message goes with the settop below.
            lua_pcall(L, 1, 0, 0);
        }
    }
    lua_settop(L, top);

    // 3. The prelude compiled into the program.
    try {
        const ResourceRange r = RES_open(RES_getFileSystem(), "res/init.lua");
        // The leading "@" makes Lua report the rest as a file name in error messages.
        runSilently(L, r.first, static_cast<size_t>(r.second - r.first), "@res/init.lua");
    } catch (const std::exception&) {
        // A program without its prelude runs without NL.Reg<Event>, like a broken prelude.
    }
    lua_settop(L, top);

    // 4. Declare the events: NL.Reg<Event> for each.
    for (const EventDeclaration& d : kEventDeclarations) {
        char chunk[160];
        // The text must stay under 160 bytes, because snprintf returns the full length even when
        // it truncates, and that length is passed on as the chunk size. The longest entry now
        // takes 47.
        const int len = std::snprintf(chunk, sizeof chunk, "NL.newEvent('%s', %s)", d.name, d.defaultRet);
        runSilently(L, chunk, static_cast<size_t>(len), chunk);
    }

    // 5. CONST: each constant under its name without the closing "%".
    fillConst(L);
    lua_settop(L, top);

    // 6. Map set 5 gets its first slots for the floors scripts make.
    MAP_initScriptFloors();

    // 7. Integer division for scripts.
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) {
        // Installed after the prelude, so these replace any div or mod already in math, and
        // prelude code that runs while loading does not see them.
        lua_pushcfunction(L, LUA_GUARD(mathDiv));
        lua_setfield(L, -2, "div");
        lua_pushcfunction(L, LUA_GUARD(mathMod));
        lua_setfield(L, -2, "mod");
    }
    lua_settop(L, top);
}

// Repeats the whole set-up on the existing state, prelude and event declarations included; without
// a state it does nothing.
void ScriptSetup() {
    if (Script_Lua != nullptr) ScriptSetupState(Script_Lua);
}

void NPC_Lua_InitState(lua_State* L, const ConstEntry* constants) {
    // These buffers and tables live outside the Lua state, so they are emptied here to keep
    // entries of an earlier state from carrying over.
    LastLoadedFile[0] = '\0';
    LastScriptError[0] = '\0';
    LUA_resetItemStrings();
    ItemLuaFunctionMap.clear();

    // The collector rests while the libraries are opened, as in the standalone Lua interpreter.
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    lua_gc(L, LUA_GCRESTART, 0);
    // Must precede ScriptSetupState, which compiles the first chunks and reads this table back to
    // fill CONST.
    lua_setconsttable(L, constants);
    LUA_installLoaders(L);
    // Has to follow luaL_openlibs, which installs the standard print under the same name.
    lua_pushcfunction(L, LUA_GUARD(consolePrint));
    lua_setglobal(L, "print");

    // The engine's list of global functions is empty.
    CONSOLE_msg(kMsgRegFuncNum, 0);
    // The argument does the real work: LUA_registerModules runs here and its result is the number
    // shown, so removing the message would remove the modules.
    CONSOLE_msg(kMsgRegLibNum, LUA_registerModules(L));
    ScriptSetupState(L);
}

// Returns 1 when the state is ready and 0 when it could not be created, in which case Script_Lua
// is left as it was.
int NPC_Lua_Init() {
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        CONSOLE_yellow("%s:%d LUAInit: cannot create state: not enough memory", kSourceName, __LINE__);
        return 0;
    }
    // Published before the set-up, so code that reaches the state through the global already finds
    // it.
    Script_Lua = L;
    NPC_Lua_InitState(L, CONST_buildScriptConstTable());
    // The shift turns megabytes into bytes: 64 becomes 67108864. The cast comes first because 2048
    // or more would overflow a 32-bit int.
    LUA_installLimits(L, GameRules.luatimeoutms, static_cast<int64_t>(GameRules.luamemorymb) << 20);
    return 1;
}

void NPC_Lua_RunMainScript(const char* path) {
    lua_State* L = Script_Lua;
    if (L == nullptr || path == nullptr) return;
    // Held until the function returns, so it covers the load, the run and the Init event. If the
    // turn is not obtained, the script is not run.
    LuaTurn turn;
    if (!turn.ok()) return;
    const int top = lua_gettop(L);
    int status = LUA_loadFile(L, path);
    if (status != 0) {
        CONSOLE_yellow("%s:%d LoadFile Err :%d(%s)\n", kSourceName, __LINE__, status, lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    status = LUA_pcallLimited(L, 0, LUA_MULTRET);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        CONSOLE_errorTag();
        CONSOLE_printf("%s:%d ", kSourceName, __LINE__);
        // An error value need not be text: for error({}) lua_tostring gives null, and an empty
        // string is printed instead.
        CONSOLE_msg(kMsgCannotRun, status, text ? text : "");
        lua_settop(L, top);
        return;
    }
    lua_settop(L, top);
    // Reached only after a clean run, when handlers registered by the main script are in place.
    NPC_Lua_CallEvent0(L, LuaEvent::Init);
}

namespace {
// What the last failed NPC_Lua_DoFile left on the stack before it was popped.
std::string g_doFileError;
}  // namespace

// Returns 0 on success and 1 on failure; a null path counts as 0. The path is recorded even if the
// file then fails, so NPC_Lua_LoadEventScript will not try that file again until another path has
// been recorded.
int NPC_Lua_DoFile(const char* path) {
    strcpysafe(kSourceName, __LINE__, LastLoadedFile, sizeof LastLoadedFile, path);
    g_doFileError.clear();
    if (path == nullptr) return 0;
    lua_State* L = Script_Lua;
    if (L == nullptr) {
        // This failure returns 1 with an empty error text, unlike the load and call failures
        // below.
        CONSOLE_yellow("%s:%d Script_Lua Is Null!\n", kSourceName, __LINE__);
        return 1;
    }
    const int top = lua_gettop(L);
    int status = LUA_loadFile(L, path);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        // Copied before the settop, since the message belongs to Lua and may be collected after it
        // is popped.
        g_doFileError = text ? text : "";
        CONSOLE_yellow("%s:%d NPC_Lua_DoFile LoadFile Err :%d(%s)\n", kSourceName, __LINE__, status,
                       text ? text : "");
        lua_settop(L, top);
        return 1;
    }
    status = LUA_pcallLimited(L, 0, 0);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        g_doFileError = text ? text : "";
        CONSOLE_yellow("%s:%d NPC_Lua_DoFile Call Err :%d(%s)\n", kSourceName, __LINE__, status,
                       text ? text : "");
        lua_settop(L, top);
        return 1;
    }
    lua_settop(L, top);
    return 0;
}

// Empty after a successful run. The pointer is good only until the next NPC_Lua_DoFile, which
// changes the string behind it.
const char* NPC_Lua_DoFileError() {
    return g_doFileError.c_str();
}

void NPC_Lua_FullGC() {
    if (Script_Lua != nullptr) lua_gc(Script_Lua, LUA_GCCOLLECT, 0);
}

// Takes 2 to 20 arguments and pushes 1 if the second is a string or a number, otherwise -1. That
// code does not depend on whether the file loaded.
int NPC_Lua_LoadEventScript(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || n > 20) return LUA_argError(L, 1, LUA_MSG_ARGCOUNT);
    // Tests the exact type, so a number is not taken as a path, although lua_isstring would accept
    // it.
    if (lua_type(L, 1) == LUA_TSTRING) {
        const char* path = lua_tostring(L, 1);
        if (std::strcmp(path, LastLoadedFile) != 0) NPC_Lua_DoFile(path);
    }
    if (lua_isstring(L, 2)) {
        lua_pushinteger(L, 1);
        // The last error text is emptied only along with the result 1; with -1 it stays readable.
        LastScriptError[0] = '\0';
    } else {
        lua_pushinteger(L, -1);
    }
    return 1;
}
