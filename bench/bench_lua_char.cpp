// Cost of a script reading a character field: a script loop of Char.GetData(i, 12) calls against the same
// loop calling a native function that only answers its first argument, in one run on the server's own
// script state (modules registered, the compiler off as the server runs it).
// Usage: bench_lua_char [calls, default 1000000]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "char/char_base.h"
#include "lua/lua_lexext.h"
#include "lua/lua_limits.h"
#include "lua/npc_lua.h"

namespace {

int identity(lua_State* L) {
    lua_pushvalue(L, 1);
    return 1;
}

// Seconds the loop over `function` takes for `calls` calls with (index, 12).
double timeLoop(lua_State* L, const char* function, int index, long calls) {
    const std::string chunk = "local f, i = " + std::string(function) + ", " + std::to_string(index) +
                              "\nfor _ = 1, " + std::to_string(calls) + " do f(i, 12) end";
    if (LUA_loadBuffer(L, chunk.data(), chunk.size(), "=bench") != 0) {
        std::fprintf(stderr, "load: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    if (lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "run: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const long calls = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (!CHAR_initCharArray(4, 4, 4)) return 1;
    Chara* c = CHAR_takeFreeEntry(0);
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    c->data[CHAR_USE] = 1;
    c->data[CHAR_HP] = 123;

    lua_State* L = luaL_newstate();
    Script_Lua = L;
    NPC_Lua_InitState(L, nullptr);
    LUA_installLimits(L, 0, 0);
    lua_register(L, "identity", identity);

    const int index = c->data[CHAR_INDEX];
    timeLoop(L, "Char.GetData", index, calls / 10);  // warm-up of both
    timeLoop(L, "identity", index, calls / 10);
    const double native = timeLoop(L, "identity", index, calls);
    const double getData = timeLoop(L, "Char.GetData", index, calls);
    std::printf("calls=%ld\n", calls);
    std::printf("  native identity: %.3f s, %.1f ns/call\n", native,
                native * 1e9 / static_cast<double>(calls));
    std::printf("  Char.GetData:    %.3f s, %.1f ns/call\n", getData,
                getData * 1e9 / static_cast<double>(calls));
    std::printf("  ratio GetData/identity = %.2fx (target <= 2x)\n", getData / native);

    Script_Lua = nullptr;
    lua_close(L);
    CHAR_endCharArray();
    return 0;
}
