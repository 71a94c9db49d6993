// The received-message hook: the client dispatcher offers every line to the script function that
// Protocol.OnRecv registered for its message name before the built-in handler sees it.

#include "lua/protocol_hook.h"

#include <string>
#include <unordered_map>

#include "lua/lua_limits.h"
#include "lua/npc_lua.h"
#include "net/kwel_codec.h"

namespace {

// Message name (exact bytes) -> name of the global script function that handles it. Only grows.
std::unordered_map<std::string, std::string> ProtocolRecvHandlerMap;

// Whether a handler's answer takes the message over: a number, or a text reading as one, whose
// integer part is not 0 (NaN is none).
bool takesOver(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER && lua_type(L, index) != LUA_TSTRING) return false;
    if (!lua_isnumber(L, index)) return false;
    const double d = lua_tonumber(L, index);
    return d >= 1.0 || d <= -1.0;
}

}  // namespace

void LUA_setProtocolRecvHandler(const char* name, const char* function) {
    ProtocolRecvHandlerMap[name] = function;
}

int NPC_Lua_NL_ProtoColRecvCallBack(int fd, const char* name) {
    if (ProtocolRecvHandlerMap.empty()) return 0;
    const auto it = ProtocolRecvHandlerMap.find(name);
    if (it == ProtocolRecvHandlerMap.end()) return 0;
    lua_State* L = Script_Lua;
    if (L == nullptr) return 0;
    LuaTurn turn;
    if (!turn.ok()) return 0;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return 0;
    // A copy: the handler may register another function for its own name while it runs.
    const std::string function = it->second;
    lua_getglobal(L, function.c_str());
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    lua_pushinteger(L, fd);
    lua_pushstring(L, name);
    // The line's fields after the name, as the client sent them (texts escaped, numbers in base 62).
    lua_newtable(L);
    char** tokens = KwelProto.tokens;
    if (tokens != nullptr && tokens[0] != nullptr) {
        for (int k = 1; tokens[k] != nullptr; ++k) {
            lua_pushstring(L, tokens[k]);
            lua_rawseti(L, -2, k);
        }
    }
    int taken = 0;
    if (LUA_pcallLimited(L, 3, 1) != 0)
        NPC_Lua_PrintEventError("[LUA] Protocol.OnRecv[%s] handler: %s error: %s\n", name, function.c_str(),
                                NPC_Lua_ErrorText(L, -1));
    else
        taken = takesOver(L, -1) ? 1 : 0;
    lua_settop(L, top);
    return taken;
}
