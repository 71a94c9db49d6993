// The shared reader of script number arguments: what counts as a 32-bit number and how fractions cut,
// and the Obj rows reading their numbers through it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "map/map_object.h"
#include "support/lua_eval.h"
#include "test_map_fixture.h"

namespace {

// Checks how Lua numbers become int32_t values, first by calling the readers directly and then
// through the Obj script rows. NumberArg tests push values onto a bare stack and hand the reader a
// position, while ObjNumbers evaluates script expressions and compares the answers as text. Each
// test gets its own Lua state from SetUp, closed again in TearDown. Output variables start at a
// marker value such as 99, so a refused read can be seen to leave them alone.
class NumberArg : public ::testing::Test {
  protected:
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }
    lua_State* L = nullptr;
};

// The fraction is dropped before the range decides: 2147483647.9 cuts to 2147483647 and is
// accepted, and -2147483648.9 still lands on the minimum. That minimum is spelled -2147483647 - 1
// because the literal 2147483648 does not fit a 32-bit int before the minus applies.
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
        // Empties the stack so that this pass's number sits at index 1; otherwise index 1 would
        // keep the first case.
        lua_settop(L, 0);
        lua_pushnumber(L, c.in);
        int32_t v = 12345;
        EXPECT_TRUE(LUA_checkInt32Arg(L, 1, &v)) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(NumberArg, NanInfinitiesAndValuesPastThirtyTwoBitsAreNotNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483648 and -2147483649 are the first whole numbers past each end. 4294967296 is 2^32,
    // which would turn into 0 if it were wrapped instead of refused.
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
    // Four values were pushed, so position 5 lies above the top and plays the missing argument.
    // The text "12" is refused here although Lua itself would coerce it.
    for (int arg = 1; arg <= 5; ++arg) {
        EXPECT_FALSE(LUA_checkInt32Arg(L, arg, &v)) << arg;
        EXPECT_EQ(LUA_int32ArgOr(L, arg, 0), 0);
    }
    EXPECT_EQ(v, 5);
    // Reading must neither push nor pop, even when it refuses.
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(NumberArg, TheTextFormTakesNumericTextsThroughTheSameRangeTest) {
    struct Case {
        const char* text;
        bool ok;
        int32_t out;
    } const cases[] = {
        {"12", true, 12},   {" -3.9 ", true, -3}, {"2147483647", true, 2147483647},
        {"1e10", false, 0}, {"nan", false, 0},    {"inf", false, 0},
        {"x", false, 0},    {"", false, 0},
    };
    for (const Case& c : cases) {
        lua_settop(L, 0);
        lua_pushstring(L, c.text);
        int32_t v = 77;
        EXPECT_EQ(LUA_checkInt32OrTextArg(L, 1, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.out : 77) << c.text;
        // This form answers 0 on refusal, so its caller cannot tell "x" from a real 0.
        EXPECT_EQ(LUA_toInt32Or0(L, 1), c.ok ? c.out : 0) << c.text;
    }
    lua_settop(L, 0);
    lua_pushnumber(L, std::nan(""));
    lua_newtable(L);
    int32_t v = 77;
    EXPECT_FALSE(LUA_checkInt32OrTextArg(L, 1, &v));
    EXPECT_FALSE(LUA_checkInt32OrTextArg(L, 2, &v));
    EXPECT_EQ(v, 77);
}

// A native function reading its one argument through the raising reader.
int needOne(lua_State* L) {
    // On a bad argument the reader raises a Lua error and does not return, so the push happens
    // only for a number that fits.
    lua_pushinteger(L, LUA_needInt32Arg(L, 1));
    return 1;
}

TEST_F(NumberArg, TheRaisingReaderGivesTheArgumentErrorOfItsArgument) {
    TRANSLATE_load("/nonexistent/msg.yml");
    luaL_openlibs(L);
    lua_register(L, "needOne", needOne);
    EXPECT_EQ(luatest::results(L, "needOne(-3.7)"), "-3");
    for (const char* expr : {"needOne(0/0)", "needOne('4')", "needOne(2^31)", "needOne()"}) {
        const std::string out = luatest::results(L, expr);
        EXPECT_NE(out.find(TRANSLATE_getText(LUA_MSG_BADARG1)), std::string::npos) << expr << " " << out;
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

class ObjNumbers : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Obj", LuaModule_Obj);
        // luaL_register leaves the module table on the stack; dropping it lets the tests expect a
        // height of 0.
        lua_settop(L, 0);
        ObjectTable[0].x = 3;
        ObjectTable[0].deltime = 70;
    }
    void TearDown() override {
        lua_close(L);
        MapFixture::TearDown();
    }
    std::string run(const std::string& expr) { return luatest::results(L, expr); }
    lua_State* L = nullptr;
};

// -2147483648 fits 32 bits, so it passes the number test and gets the index answer -2 instead of
// -1. Index 0.9 cuts to 0 and reads the x of 3 set in SetUp.
TEST_F(ObjNumbers, AccessorsAnswerMinusOneForNumbersThatDoNotFitAndCutFractions) {
    struct Case {
        const char* expr;
        const char* answer;
    } const cases[] = {
        {"Obj.GetX(0/0)", "-1"},        {"Obj.GetX(1/0)", "-1"},         {"Obj.GetX(-1/0)", "-1"},
        {"Obj.GetX(4294967296)", "-1"}, {"Obj.GetX(-2147483649)", "-1"}, {"Obj.GetX(-2147483648)", "-2"},
        {"Obj.GetX({})", "-1"},         {"Obj.GetX(0.9)", "3"},          {"Obj.SetX(0, 0/0)", "-1"},
        {"Obj.SetX(0, 2^40)", "-1"},    {"Obj.SetX(0/0, 5)", "-1"},      {"Obj.SetDelTime(0, 1/0)", "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.expr), c.answer) << c.expr;
    EXPECT_EQ(ObjectTable[0].x, 3);  // none of the refused setters wrote
    EXPECT_EQ(ObjectTable[0].deltime, 70);
    // A successful setter answers the value it replaced: 3 comes back while -7 is stored.
    EXPECT_EQ(run("Obj.SetX(0, -7.8)"), "3");
    EXPECT_EQ(ObjectTable[0].x, -7);
    EXPECT_EQ(run("Obj.SetDelTime(0, -2147483648)"), "70");
    EXPECT_EQ(ObjectTable[0].deltime, INT32_MIN);
    EXPECT_EQ(run("Obj.UpObject(0/0), Obj.UpObject(2^33)"), "-1 -1");
}

TEST_F(ObjNumbers, PlacingRowsRaiseTheArgumentErrorForNumbersThatDoNotFit) {
    for (const char* expr : {"Obj.AddGold(0/0, 1000, 1, 1, 5)", "Obj.AddGold(0, 1000, 1, 1, 1/0)",
                             "Obj.AddWarp(0, 1000, 1, 1, 0, 1001, 2^32, 1)", "Obj.RemoveObject(0/0)",
                             "Obj.GetObject(0, 1000, -1/0, 1)", "Obj.AddItem(0, 1000, 1, 1, 2^31)"})
        EXPECT_EQ(run(expr).rfind("error:", 0), 0u) << expr;
    EXPECT_EQ(ObjectTable[0].type, OBJTYPE_NOUSE);
    // Raised errors must not leave anything behind on the stack, however often they repeat.
    for (int i = 0; i < 1000; ++i) run("Obj.AddGold(0, 1000, 1, 1, 0/0)");
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
