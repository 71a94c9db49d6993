#pragma once
// A real script state for fixtures to hold: set up as the server sets up its own (the modules and a
// constant table), installed as Script_Lua while it is open, and chunks run through the server's
// loader.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/const_source.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"

namespace scripttest {

// Runs a chunk in L through the server's loader; returns "" or the error message.
inline std::string runChunk(lua_State* L, const std::string& chunk) {
    if (LUA_loadBuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::string err = lua_tostring(L, -1);
        lua_pop(L, 1);
        return err;
    }
    return "";
}

class ScriptCalls {
  protected:
    // Opens the state with the modules and `constants` as CONST and makes it Script_Lua; what the
    // set-up prints (the module counts) is kept off the output.
    void openScript(const ConstEntry* constants) {
        L = luaL_newstate();
        Script_Lua = L;
        testing::internal::CaptureStdout();
        NPC_Lua_InitState(L, constants);
        stdoutText();
    }
    // Clears Script_Lua and closes the state.
    void closeScript() {
        Script_Lua = nullptr;
        if (L) lua_close(L);
        L = nullptr;
    }
    // The output captured since testing::internal::CaptureStdout.
    static std::string stdoutText() {
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Runs a chunk through the server's loader; returns "" or the error message.
    std::string exec(const std::string& chunk) { return runChunk(L, chunk); }
    // The value of a Lua expression as text ("ERR:<message>" when it fails).
    std::string eval(const std::string& expr) {
        const std::string err = exec("__r = tostring(" + expr + ")");
        if (!err.empty()) return "ERR:" + err;
        lua_getglobal(L, "__r");
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }
    // A global as text, "nil" when it is neither a string nor a number.
    std::string global(const char* name) {
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "nil";
        lua_pop(L, 1);
        return v;
    }

    lua_State* L = nullptr;
};

}  // namespace scripttest
