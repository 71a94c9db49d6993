// The script side of the database completions: the callback a script handed to a character deletion
// and the deletion event.

#include "lua/lua_db_events.h"

#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

namespace {

constexpr int kNoCallback = -1;
constexpr int kNilCallback = -2;

// Calls the value behind the reference and releases it (on every path, so a reference never leaks).
void runCallback(lua_State* L, int32_t ref, const char* cdkey, int64_t scriptValue, int32_t registNumber,
                 int32_t result) {
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    // A name stored under the reference is looked up at each call, as every handler of the server is.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        const char* name = lua_tostring(L, -1);
        lua_getglobal(L, name);
        lua_remove(L, -2);
    }
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, cdkey);
        lua_pushinteger(L, static_cast<lua_Integer>(scriptValue));
        lua_pushinteger(L, registNumber);
        lua_pushinteger(L, result);
        if (LUA_pcallLimited(L, 4, 1) != 0)
            NPC_Lua_PrintEventError("[LUA] call ref:%x error: %s\n", static_cast<unsigned>(ref),
                                    NPC_Lua_ErrorText(L, -1));
    }
    lua_settop(L, top);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void runDeletedEvent(lua_State* L, const char* cdkey, int32_t registNumber, int32_t result) {
    const char* function = NPC_Lua_GetEventFunc(LuaEvent::CharaDeletedEvent);
    if (function == nullptr) return;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, cdkey);
    lua_pushinteger(L, registNumber);
    lua_pushinteger(L, result);
    if (LUA_pcallLimited(L, 3, 1) != 0)
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::CharaDeletedEvent),
                                NPC_Lua_ErrorText(L, -1));
    lua_settop(L, top);
}

}  // namespace

void LUA_charDeletedCompletion(int32_t callbackRef, const char* cdkey, int64_t scriptValue,
                               int32_t registNumber, int32_t result) {
    lua_State* L = Script_Lua;
    if (!L) return;
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", LUA_eventName(LuaEvent::CharaDeletedEvent),
                                LUA_TURN_REFUSED);
        return;
    }
    const char* key = cdkey ? cdkey : "";
    if (callbackRef != kNoCallback && callbackRef != kNilCallback)
        runCallback(L, callbackRef, key, scriptValue, registNumber, result);
    runDeletedEvent(L, key, registNumber, result);
}
