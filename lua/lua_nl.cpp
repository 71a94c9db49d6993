// The NL script module: the engine's own functions (version, error text, console output,
// registration of item functions and event callbacks).

#include <cstring>
#include <strings.h>

#include "core/console.h"
#include "core/util.h"
#include "lua/lua_guard.h"
#include "lua/lua_internal.h"
#include "lua/lua_modules.h"
#include "lua/lua_nl.h"
#include "lua/lua_nl_npc.h"
#include "lua/npc_lua.h"

int ItemStringEnabled[ITEMSTRING_KINDS] = {};

void HASH_setItemLuaFunction(ItemLuaFunctionMapType& map, const std::string& tag,
                             const std::string& function) {
    map.insert_or_assign(tag, function);
}

void LUA_resetItemStrings() {
    for (int& s : ItemStringEnabled) s = 0;
}

namespace {

constexpr int kMsgErrorTag = 6;          // "[错误]"
constexpr int kMsgItemStringReg = 1581;  // "[LUA]注册ItemString事件: [%s]\n"
constexpr int kTagSize = 128;

// Tag kinds by the start of the tag, compared without regard to case, in this order (so
// "LUA_prepick" is found before "LUA_pick" could be).
struct ItemStringPrefix {
    const char* prefix;
    ItemStringKind kind;
};
constexpr ItemStringPrefix kItemStringPrefixes[] = {
    {"LUA_init", ITEMSTRING_INIT},  {"LUA_use", ITEMSTRING_USE},   {"LUA_att", ITEMSTRING_ATTACH},
    {"LUA_det", ITEMSTRING_DETACH}, {"LUA_drop", ITEMSTRING_DROP}, {"LUA_prepick", ITEMSTRING_PREPICK},
    {"LUA_pick", ITEMSTRING_PICK},
};

int nlGetErrorStr(lua_State* L) {
    LUA_checkArgCount(L, 0);
    lua_pushstring(L, LastScriptError);
    LastScriptError[0] = '\0';
    return 1;
}

int nlVer(lua_State* L) {
    LUA_checkArgCount(L, 0);
    lua_pushliteral(L, "dravo");
    LastScriptError[0] = '\0';
    return 1;
}

int nlVersion(lua_State* L) {
    LUA_checkArgCount(L, 0);
    lua_pushinteger(L, NL_VERSION);
    LastScriptError[0] = '\0';
    return 1;
}

int nlPrintError(lua_State* L) {
    LUA_checkArgCount(L, 1);
    const char* text = luaL_checkstring(L, 1);
    UTIL_setConsoleRed();
    CONSOLE_write(TRANSLATE_getText(kMsgErrorTag));
    CONSOLE_write(text);
    CONSOLE_write("\n");
    UTIL_resetConsoleColor();
    LastScriptError[0] = '\0';
    return 0;
}

// (file, function, tag)
int nlRegItemString(lua_State* L) {
    LUA_checkArgCount(L, 3);
    if (lua_type(L, 3) != LUA_TSTRING) {
        lua_pushinteger(L, -1);
        return 1;
    }
    char tag[kTagSize];
    UTIL_strncpyDbcs(tag, lua_tostring(L, 3), sizeof tag, 1);
    lua_remove(L, 3);
    NPC_Lua_LoadEventScript(L);  // pushes 1 when a function name was given, else -1
    const int result = static_cast<int>(lua_tointeger(L, -1));
    if (result <= 0) {
        LUA_resetItemStrings();
        return 1;
    }
    for (const ItemStringPrefix& p : kItemStringPrefixes) {
        if (strncasecmp(tag, p.prefix, std::strlen(p.prefix)) != 0) continue;
        const char* function = lua_tostring(L, 2);
        CONSOLE_msg(kMsgItemStringReg, function);
        HASH_setItemLuaFunction(ItemLuaFunctionMap, tag, function);
        ItemStringEnabled[p.kind] = 1;
        return 1;
    }
    LUA_resetItemStrings();
    return 1;
}

}  // namespace

// Registration order of the module; the script-made NPCs are lua/lua_nl_npc.cpp.
const luaL_Reg LuaModule_NL[] = {
    {"GetErrorStr", LUA_GUARD(nlGetErrorStr)},
    {"CreateNpc", LUA_GUARD(LUA_nlCreateNpc)},
    {"DelNpc", LUA_GUARD(LUA_nlDelNpc)},
    {"CreateArgNpc", LUA_GUARD(LUA_nlCreateArgNpc)},
    {"SetArgNpc", LUA_GUARD(LUA_nlSetArgNpc)},
    {"DelArgNpc", LUA_GUARD(LUA_nlDelArgNpc)},
    {"Ver", LUA_GUARD(nlVer)},
    {"Version", LUA_GUARD(nlVersion)},
    {"PrintError", LUA_GUARD(nlPrintError)},
    {"RegItemString", LUA_GUARD(nlRegItemString)},
    {"RegCallback", LUA_GUARD(LUA_NL_RegCallback)},
    {"RemoveCallback", LUA_GUARD(LUA_NL_RemoveCallback)},
    {nullptr, nullptr},
};
