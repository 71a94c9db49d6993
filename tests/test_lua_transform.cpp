// The script syntax extension: what scripts compute with "!=", "!", "&&", "||" and %name%
// constants, that strings and comments stay untouched, and that line numbers survive.

#include <gtest/gtest.h>

#include <string>

#include "lua/lua_lexext.h"

namespace {

// A small constant table of the kind start-up builds (names with their closing "%").
const ConstEntry kConsts[] = {
    {"ABC%", 4, 7},
    {"NEG%", 4, -5},
    {"ABC%", 4, 99},               // a later duplicate never wins
    {"\xB5\xC0\xBE\xDF%", 5, 42},  // a GBK name
    {"SIXTYFOUR_CHARACTERS_XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX%", 65, 64},
    {"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB%", 66, 3},
    {"", 0, 1},  // an empty catalogue text matches nothing
    {nullptr, 0, 0},
};

class LuaTransform : public ::testing::Test {
  protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_setconsttable(L, kConsts);
        LUA_installLoaders(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs `chunk` and returns the global x as text ("nil" when unset), or "ERR" / the message.
    std::string run(const std::string& chunk, std::string* error = nullptr) {
        lua_pushnil(L);
        lua_setglobal(L, "x");
        if (LUA_loadBuffer(L, chunk.data(), chunk.size(), "=t") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            if (error) *error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "ERR";
        }
        lua_getglobal(L, "tostring");
        lua_getglobal(L, "x");
        lua_call(L, 1, 1);
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaTransform, ScriptsComputeWithTheExtendedSyntax) {
    struct Case {
        const char* chunk;
        const char* x;
    } cases[] = {
        {"x = %ABC%", "7"},
        {"x = %ABC%+1", "8"},
        {"x = %ABC%..'s'", "7s"},  // a constant never glues onto the next token
        {"x = 10 % 3", "1"},       // a lone "%" is the modulo operator
        {"x = 10 %3", "1"},
        {"x = 10 %\n3", "1"},
        {"local a, b, z = 17, 10, 4 x = a % b % z", "3"},
        {"x = -%NEG%^2", "-25"},           // the sign stays with the constant
        {"local a = 1 x = a-%NEG%", "6"},  // no "--" comment is formed
        {"x = %NEG%", "-5"},
        {"x = 1 != 2", "true"},
        {"x = 1 != 1", "false"},
        {"x = !false", "true"},
        {"x = !nil && 3", "3"},
        {"x = false || 9", "9"},
        {"x = nil && 1 || 2", "2"},
        {"if !(1 != 1) then x = 'yes' end", "yes"},
        {"x = '%ABC%'", "%ABC%"},  // strings are not touched
        {"x = \"a!=b && c || d\"", "a!=b && c || d"},
        {"x = 'it\\'s %ABC%'", "it's %ABC%"},
        {"x = [[%ABC% != ]]", "%ABC% != "},
        {"x = [==[ ]] %ABC% ]=] ]==]", " ]] %ABC% ]=] "},
        {"x = 1 -- %ABC% != comment", "1"},
        {"x = 2 --[[ %ABC%\n != ]] + 1", "3"},
        {"x = 2 --[=[ ]] %ABC% ]=] + 2", "4"},
        {"#!/usr/bin/env dravo %ABC%\nx = %ABC%", "7"},
        {"\xEF\xBB\xBFx = %ABC%", "7"},
        {"x = %\xB5\xC0\xBE\xDF%", "42"},
        {"x = %SIXTYFOUR_CHARACTERS_XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX%", "64"},
        {"x = 'a\\z\n   %ABC%'", "a%ABC%"},  // "\z" keeps the string open across the line
        {"x = 'a\\\n%ABC%'", "a\n%ABC%"},
        {"x = ('%' .. 'ABC%')", "%ABC%"},
        {"local t = {[%ABC%] = 'k'} x = t[7]", "k"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.chunk), c.x) << c.chunk;
}

TEST_F(LuaTransform, UnknownNamesAndStrayOperatorsFailLikeThePlainLanguage) {
    const char* failing[] = {
        "x = 10 %",   // "%" at the end of the input: modulo without an operand
        "x = %XYZ%",  // no such constant: modulo, the name and another modulo
        "x = 1 & 2",  // single "&" and "|" stay what the parser rejects
        "x = 1 | 2",
        "x = %BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB%",  // 65: never looked up
        "x = 'unfinished %ABC%\n'",
    };
    for (const char* chunk : failing) EXPECT_EQ(run(chunk), "ERR") << chunk;
}

TEST_F(LuaTransform, ErrorsKeepTheirLineNumbers) {
    std::string err;
    EXPECT_EQ(run("local a = %ABC%\nlocal b = a != 1 && !false\nlocal s = [[\n%ABC%]]\nerror('boom')", &err),
              "ERR");
    EXPECT_EQ(err, "t:5: boom");
    EXPECT_EQ(run("x = %ABC% --[[\n\n]] y = 'a'\n\nx = = 2", &err), "ERR");
    EXPECT_EQ(err.rfind("t:5:", 0), 0u) << err;
}

TEST_F(LuaTransform, WithoutAConstantTablePercentIsModulo) {
    lua_setconsttable(L, nullptr);
    EXPECT_EQ(run("local ABC = 4 x = 23 %ABC% 3"), "0");  // (23 % 4) % 3
    EXPECT_EQ(run("x = 1 != 2"), "true");                 // the operators need no table
}

TEST_F(LuaTransform, EveryCompilePathUsesTheExtension) {
    EXPECT_EQ(run("x = loadstring('return %ABC% + 1')()"), "8");
    EXPECT_EQ(run("x = load('return %ABC% != 7')()"), "false");
    EXPECT_EQ(run("local parts = {'return ', '%AB', 'C%'} local i = 0 "
                  "x = load(function() i = i + 1 return parts[i] end)()"),
              "7");
    EXPECT_EQ(run("local f, e = loadstring('x = = 1') x = tostring(f) .. ' ' .. tostring(e ~= nil)"),
              "nil true");
    // Bytecode passes through untouched.
    EXPECT_EQ(run("x = loadstring(string.dump(function() return 5 % 3 end))()"), "2");
    // An environment table given to load.
    EXPECT_EQ(run("local env = {} load('y = %ABC%', 'c', 't', env)() x = env.y"), "7");
}

TEST(LuaTransformText, NothingToChangeLeavesTheSourceAlone) {
    std::string out = "untouched";
    const LuaConstIndex index(kConsts);
    EXPECT_FALSE(LUA_transformSource("x = 1 + 2", 9, &index, out));
    EXPECT_FALSE(LUA_transformSource("x = '!'", 7, &index, out));  // only inside a string
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(LUA_transformSource("x = %ABC%\n", 10, &index, out));
    EXPECT_EQ(out, "x =  7 \n");
}

}  // namespace
