// The Cron script module: script functions run at the minutes of a cron expression, at an interval or
// once at a given time, by the process's scheduler on the main loop.

#include <cstdint>
#include <string>

#include "core/console.h"
#include "ext/ext_services.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_limits.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"

namespace {

// A script task's function, kept in the registry of the state that made it. The state is compared at
// each use: a task that outlives its state (the process's exit, a test's closed state) leaves the
// reference alone.
struct LuaTaskRef {
    lua_State* L;
    int ref;
};

// Runs the task's function without arguments; an error is printed and the task keeps its place.
void CRON_luaRunTask(const LuaTaskRef& task) {
    lua_State* L = Script_Lua;
    if (L == nullptr || L != task.L) return;
    LuaTurn turn;
    if (!turn.ok()) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("[LUA] CRON callback execute error: %s\n", LUA_TURN_REFUSED);
        UTIL_resetConsoleColor();
        return;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 2)) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, task.ref);
    if (LUA_pcallLimited(L, 0, 0) != 0) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("[LUA] CRON callback execute error: %s\n", NPC_Lua_ErrorText(L, -1));
        UTIL_resetConsoleColor();
    }
    lua_settop(L, top);
}

// Frees the task's reference; while another thread holds the state (a shutdown) the reference stays:
// one reference more in a state that is about to end harms nothing.
void CRON_luaReleaseTask(const LuaTaskRef& task) {
    if (Script_Lua == nullptr || Script_Lua != task.L) return;
    LuaTurn turn;
    if (turn.ok()) luaL_unref(task.L, LUA_REGISTRYINDEX, task.ref);
}

// A number or a numeric text.
bool numeric(lua_State* L, int arg) {
    const int t = lua_type(L, arg);
    return t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, arg));
}

// Argument `arg` as a 32-bit integer, else the argument error with `text`.
int32_t needInt(lua_State* L, int arg, const char* text) {
    if (!numeric(L, arg)) luaL_argerror(L, arg, text);
    return LUA_toIntClamped(L, arg);
}

// The optional repeat switch of argument 3: absent or nil repeats.
bool repeatSwitch(lua_State* L) {
    if (lua_isnoneornil(L, 3)) return true;
    if (!numeric(L, 3)) luaL_typerror(L, 3, "number");
    return LUA_toIntClamped(L, 3) != 0;
}

LuaTaskRef storeFunction(lua_State* L, int arg) {
    lua_pushvalue(L, arg);
    return {L, luaL_ref(L, LUA_REGISTRYINDEX)};
}

int answer(lua_State* L, int64_t v) {
    lua_pushinteger(L, static_cast<lua_Integer>(v));
    return 1;
}

// (expression, fn [, repeat]) -> task id; 0 not five fields; -1 fn is no function.
int cronAddCron(lua_State* L) {
    const int t = lua_type(L, 1);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) luaL_argerror(L, 1, "cron is invalid.");
    size_t len = 0;
    const char* text = lua_tolstring(L, 1, &len);
    const std::string expression(text, len);
    if (!lua_isfunction(L, 2)) return answer(L, -1);
    const bool repeat = repeatSwitch(L);
    const LuaTaskRef task = storeFunction(L, 2);
    int64_t id = 0;
    std::string error;
    try {
        id = CRON_getScheduler()->addCron(
            expression, [task] { CRON_luaRunTask(task); }, [task] { CRON_luaReleaseTask(task); }, repeat);
    } catch (const CronSyntaxError& e) {
        error = e.what();
    }
    // Raised outside the handler: no C++ object is live while the script error unwinds.
    if (!error.empty()) return luaL_error(L, "%s", error.c_str());
    return answer(L, id);
}

// (ms, fn [, repeat]) -> task id; -1 fn is no function.
int cronAddInterval(lua_State* L) {
    const int32_t ms = needInt(L, 1, "interval is invalid.");
    if (!lua_isfunction(L, 2)) return answer(L, -1);
    const bool repeat = repeatSwitch(L);
    const LuaTaskRef task = storeFunction(L, 2);
    return answer(L,
                  CRON_getScheduler()->addInterval(
                      ms, [task] { CRON_luaRunTask(task); }, [task] { CRON_luaReleaseTask(task); }, repeat));
}

// (Unix seconds, fn) -> task id; -1 fn is no function. Always one-shot.
int cronRunAt(lua_State* L) {
    const int32_t time = needInt(L, 1, "time is invalid.");
    if (!lua_isfunction(L, 2)) return answer(L, -1);
    const LuaTaskRef task = storeFunction(L, 2);
    return answer(L, CRON_getScheduler()->runAt(
                         time, [task] { CRON_luaRunTask(task); }, [task] { CRON_luaReleaseTask(task); }));
}

// (id) -> the number of tasks removed.
int cronRemoveTask(lua_State* L) {
    const int32_t id = needInt(L, 1, "id is invalid.");
    return answer(L, CRON_getScheduler()->removeTask(int64_t{id}));
}

}  // namespace

const luaL_Reg LuaModule_Cron[] = {
    {"AddCron", LUA_GUARD(cronAddCron)},
    {"AddInterval", LUA_GUARD(cronAddInterval)},
    {"RunAt", LUA_GUARD(cronRunAt)},
    {"RemoveTask", LUA_GUARD(cronRemoveTask)},
    {nullptr, nullptr},
};
