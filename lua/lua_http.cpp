// The script module Http: the scripts' HTTP server (routes, mounts, start and stop), their outgoing
// requests, and the two events through which the main-loop pump hands requests and results to them.

#include <climits>
#include <cmath>
#include <string>

#include "ext/http_service.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_limits.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"

namespace {

constexpr int32_t kDefaultTimeoutMs = 5000;

// A string argument (a number in its text form), taken up to its first zero byte.
std::string textOf(lua_State* L, int arg) {
    const char* s = lua_tostring(L, arg);
    return s ? s : "";
}

// The name argument of RegApi and UnregApi.
std::string apiNameArg(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (!lua_isstring(L, 1)) LUA_argError(L, 1, LUA_MSG_BADARG1);
    return textOf(L, 1);
}

// An optional text argument: absent, nil or empty gives the default; a string or number its text;
// anything else the bad-argument error.
std::string optText(lua_State* L, int arg, const char* fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    if (!lua_isstring(L, arg)) LUA_badArg(L, arg);
    std::string s = textOf(L, arg);
    return s.empty() ? fallback : s;
}

// The time-out keeps the low 32 bits of its integer; a value no 64-bit integer holds (NaN, the
// infinities, beyond 2^63) is held at the nearest end of the int range instead of converted blindly.
int32_t timeoutArg(lua_State* L, int arg) {
    if (lua_isnoneornil(L, arg)) return kDefaultTimeoutMs;
    if (!lua_isnumber(L, arg)) LUA_badArg(L, arg);
    const double d = lua_tonumber(L, arg);
    if (!(std::fabs(d) < 9223372036854775808.0)) return LUA_clampToInt(d);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d))));
}

int httpInit(lua_State* L) {
    HTTP_initServer();
    return 0;
}

int httpGetStatus(lua_State* L) {
    return LUA_pushCode(L, HTTP_getStatus());
}

int httpStart(lua_State* L) {
    if (lua_gettop(L) != 2 || !lua_isstring(L, 1) || !lua_isnumber(L, 2))
        return LUA_scriptError(L, LUA_MSG_BADARG);
    const std::string host = textOf(L, 1);
    const int port = LUA_toIntClamped(L, 2);
    return LUA_pushCode(L, HTTP_start(host, port));
}

int httpStop(lua_State* L) {
    return LUA_pushCode(L, HTTP_stop());
}

int httpRegApi(lua_State* L) {
    const std::string name = apiNameArg(L);
    return LUA_pushCode(L, HTTP_regApi(name));
}

int httpUnregApi(lua_State* L) {
    const std::string name = apiNameArg(L);
    return LUA_pushCode(L, HTTP_unregApi(name));
}

int httpAddMountPoint(lua_State* L) {
    if (lua_gettop(L) != 2 || !lua_isstring(L, 1) || !lua_isstring(L, 2))
        return LUA_scriptError(L, LUA_MSG_BADARG);
    const std::string mountPoint = textOf(L, 1);
    const std::string folder = textOf(L, 2);
    return LUA_pushCode(L, HTTP_addMountPoint(mountPoint, folder));
}

int httpRemoveMountPoint(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isstring(L, 1)) return LUA_scriptError(L, LUA_MSG_BADARG);
    const std::string mountPoint = textOf(L, 1);
    return LUA_pushCode(L, HTTP_removeMountPoint(mountPoint));
}

int httpSend(lua_State* L) {
    if (!lua_isstring(L, 1)) return LUA_scriptError(L, LUA_MSG_BADARG);
    const std::string url = textOf(L, 1);
    const std::string method = optText(L, 2, "GET");
    const std::string contentType = optText(L, 3, "application/json");
    const std::string body = optText(L, 4, "");
    const int32_t timeoutMs = timeoutArg(L, 5);
    return LUA_pushCode(L, HTTP_send(url, method, contentType, body, timeoutMs));
}

// The handler's global function pushed, or false (nothing pushed) when there is none.
bool pushHandler(lua_State* L, LuaEvent event) {
    const char* name = NPC_Lua_GetEventFunc(event);
    if (!name) return false;
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

std::string requestEvent(const std::string& method, const std::string& apiName,
                         const std::multimap<std::string, std::string>& params, const std::string& body) {
    lua_State* L = Script_Lua;
    if (!L) return "";
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", "HttpRequestEvent", LUA_TURN_REFUSED);
        return "";
    }
    const int top = lua_gettop(L);
    std::string answer;
    if (!lua_checkstack(L, 8) || !pushHandler(L, LuaEvent::HttpRequestEvent)) {
        lua_settop(L, top);
        return answer;
    }
    lua_pushstring(L, method.c_str());
    lua_pushstring(L, apiName.c_str());
    lua_newtable(L);
    // Several values of one name: the last in the library's order stays.
    for (const auto& [name, value] : params) {
        lua_pushstring(L, name.c_str());
        lua_pushstring(L, value.c_str());
        lua_rawset(L, -3);
    }
    lua_pushstring(L, body.c_str());
    if (LUA_pcallLimited(L, 4, 1) != 0) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", "HttpRequestEvent", NPC_Lua_ErrorText(L, -1));
    } else {
        const int type = lua_type(L, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) answer = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return answer;
}

void resultEvent(const HttpClientResult& result) {
    lua_State* L = Script_Lua;
    if (!L) return;
    LuaTurn turn;
    if (!turn.ok()) {
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", "HttpResultEvent", LUA_TURN_REFUSED);
        return;
    }
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8) || !pushHandler(L, LuaEvent::HttpResultEvent)) {
        lua_settop(L, top);
        return;
    }
    lua_pushinteger(L, result.id);
    lua_pushlstring(L, result.url.data(), result.url.size());
    lua_pushboolean(L, result.ok ? 1 : 0);
    lua_pushinteger(L, result.status);
    lua_pushlstring(L, result.body.data(), result.body.size());
    lua_pushlstring(L, result.error.data(), result.error.size());
    if (LUA_pcallLimited(L, 6, 1) != 0)
        NPC_Lua_PrintEventError("[LUA] %s error: %s\n", "HttpResultEvent", NPC_Lua_ErrorText(L, -1));
    lua_settop(L, top);
}

const HttpScriptHooks kHooks = {requestEvent, resultEvent};

struct InstallHooks {
    InstallHooks() { HTTP_setScriptHooks(&kHooks); }
};
const InstallHooks Installed;

}  // namespace

const luaL_Reg LuaModule_Http[] = {
    {"Init", LUA_GUARD(httpInit)},
    {"Start", LUA_GUARD(httpStart)},
    {"GetStatus", LUA_GUARD(httpGetStatus)},
    {"Send", LUA_GUARD(httpSend)},
    {"Stop", LUA_GUARD(httpStop)},
    {"RegApi", LUA_GUARD(httpRegApi)},
    {"UnregApi", LUA_GUARD(httpUnregApi)},
    {"AddMountPoint", LUA_GUARD(httpAddMountPoint)},
    {"RemoveMountPoint", LUA_GUARD(httpRemoveMountPoint)},
    {nullptr, nullptr},
};
