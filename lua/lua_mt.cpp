// The MT script module: a Mersenne Twister that scripts can seed, apart from the game's generator.

#include <chrono>
#include <random>

#include "core/random.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

// ([seed]): without a seed, the low 32 bits of the clock in nanoseconds.
int mtSeed(lua_State* L) {
    uint32_t seed = 0;
    if (lua_isnoneornil(L, 1)) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        seed = static_cast<uint32_t>(ns);
    } else {
        seed = static_cast<uint32_t>(static_cast<int64_t>(luaL_checknumber(L, 1)));
    }
    UTIL_scriptTwister().seed(seed);
    return 0;
}

// () -> [0, 1); (n) -> 1..n; (m, n) -> m..n.
int mtRandom(lua_State* L) {
    std::mt19937& twister = UTIL_scriptTwister();
    const int n = lua_gettop(L);
    if (n == 0) {
        const double x1 = twister();
        const double x2 = twister();
        double r = (x1 + x2 * 4294967296.0) / 18446744073709551616.0;
        if (r >= 1.0) r = 0.9999999999999999;
        lua_pushnumber(L, r);
        return 1;
    }
    int64_t lo = 1;
    int64_t hi = static_cast<int64_t>(luaL_checknumber(L, 1));
    if (n >= 2) {
        lo = hi;
        hi = static_cast<int64_t>(luaL_checknumber(L, 2));
    }
    if (lo > hi) std::swap(lo, hi);
    const int64_t v = lo == hi ? lo : std::uniform_int_distribution<int64_t>(lo, hi)(twister);
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_MT[] = {
    {"seed", LUA_GUARD(mtSeed)},
    {"random", LUA_GUARD(mtRandom)},
    {nullptr, nullptr},
};
