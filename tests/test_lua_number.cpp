// The shared reader of script number arguments: what counts as a 32-bit number and how fractions cut.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lua/lua_guard.h"

namespace {

class NumberArg : public ::testing::Test {
  protected:
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }
    lua_State* L = nullptr;
};

TEST_F(NumberArg, FiniteNumbersInsideTheRangeAreReadCutTowardZero) {
    struct Case {
        double in;
        int32_t out;
    } const cases[] = {
        {0, 0},
        {7.9, 7},
        {-7.9, -7},
        {-0.5, 0},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        lua_pushnumber(L, c.in);
        int32_t v = 12345;
        EXPECT_TRUE(LUA_checkInt32Arg(L, 1, &v)) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(NumberArg, NanInfinitiesAndValuesPastThirtyTwoBitsAreNotNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double d : {std::nan(""), inf, -inf, 2147483648.0, -2147483649.0, 1e300, 4294967296.0}) {
        lua_settop(L, 0);
        lua_pushnumber(L, d);
        int32_t v = 99;
        EXPECT_FALSE(LUA_checkInt32Arg(L, 1, &v)) << d;
        EXPECT_EQ(v, 99);
        EXPECT_EQ(LUA_int32ArgOr(L, 1, -7), -7);
    }
}

TEST_F(NumberArg, OtherValuesAndMissingArgumentsAreNotNumbers) {
    lua_settop(L, 0);
    lua_pushstring(L, "12");
    lua_newtable(L);
    lua_pushboolean(L, 1);
    lua_pushnil(L);
    int32_t v = 5;
    for (int arg = 1; arg <= 5; ++arg) {
        EXPECT_FALSE(LUA_checkInt32Arg(L, arg, &v)) << arg;
        EXPECT_EQ(LUA_int32ArgOr(L, arg, 0), 0);
    }
    EXPECT_EQ(v, 5);
    EXPECT_EQ(lua_gettop(L), 4);
}

}  // namespace
