// Code-page conversion: GBK and UTF-8 both ways, "*" for what cannot be converted, VORNLC, and the
// Iconv script module.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/codepage.h"
#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"

namespace {

// Both arrays spell the same text. Each Chinese character takes three bytes in UTF-8 and two in
// GBK, so the lengths the tests expect are 9 and 7; sizeof counts the closing zero byte, hence the
// "- 1" there.
const char kUtf8[] = "\xE9\x81\x93\xE5\x85\xB7 ok";  // 道具 ok
const char kGbk[] = "\xB5\xC0\xBE\xDF ok";

// Takes over the buffer a converter returned: copies the text, then frees it. A null pointer
// becomes "<null>", so a missing answer cannot pass for the empty text that some tests expect.
std::string take(char* p) {
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

class Codepage : public ::testing::Test {
  protected:
    // The local code page is shared by the whole process, so each test starts and ends with VORNLC
    // unset and the page read again.
    void SetUp() override {
        unsetenv("VORNLC");
        ICONV_reloadLocalCodePage();
    }
    void TearDown() override {
        unsetenv("VORNLC");
        ICONV_reloadLocalCodePage();
    }
};

TEST_F(Codepage, RoundTripsBetweenGbkAndUtf8) {
    EXPECT_STREQ(ICONV_localCodePage(), "GBK");
    // 99 matches no expected length, so the check below shows that the call wrote len.
    size_t len = 99;
    EXPECT_EQ(take(ICONV_toUtf8(kGbk, &len, ICONV_localCodePage())), kUtf8);
    EXPECT_EQ(len, sizeof(kUtf8) - 1);
    EXPECT_EQ(take(ICONV_toLocale(kUtf8, &len)), kGbk);
    EXPECT_EQ(len, sizeof(kGbk) - 1);
    EXPECT_EQ(take(ICONV_utf8ToLocale(kUtf8)), kGbk);
    EXPECT_EQ(take(ICONV_toLocale("", &len)), "");
    EXPECT_EQ(len, 0u);
}

TEST_F(Codepage, UnconvertibleCharactersBecomeOneStarEach) {
    size_t len = 0;
    // An emoji has no GBK form; the text around it is still converted.
    EXPECT_EQ(take(ICONV_toLocale("a\xF0\x9F\x98\x80"
                                  "b\xE9\x81\x93",
                                  &len)),
              "a*b\xB5\xC0");
    // One byte each for a, * and b, and two for the GBK character.
    EXPECT_EQ(len, 5u);
    // Broken UTF-8 and a GBK lead byte with no trail byte.
    EXPECT_EQ(take(ICONV_toLocale("x\xC3y", &len)), "x*y");
    // B5 C0 is a whole character and the last B5 stands alone, so only that one turns into a star.
    EXPECT_EQ(take(ICONV_toUtf8("\xB5\xC0\xB5", &len, "GBK")), "\xE9\x81\x93*");
    EXPECT_EQ(take(ICONV_toUtf8("\xB5\xC0\xFF!", &len, "GBK")), "\xE9\x81\x93*!");
}

TEST_F(Codepage, RealFailuresGiveAnEmptyText) {
    // A nonzero start shows that a failure resets the length too; the text comes back empty, not
    // null.
    size_t len = 7;
    EXPECT_EQ(take(ICONV_toUtf8("abc", &len, "NO-SUCH-CODEPAGE")), "");
    EXPECT_EQ(len, 0u);
}

TEST_F(Codepage, VornlcNamesTheLocalCodePage) {
    setenv("VORNLC", "BIG5", 1);
    ICONV_reloadLocalCodePage();
    EXPECT_STREQ(ICONV_localCodePage(), "BIG5");
    // 中 is A4A4 in BIG5 and D6D0 in GBK.
    EXPECT_EQ(take(ICONV_toLocale("\xE4\xB8\xAD", nullptr)), "\xA4\xA4");
    // An empty VORNLC counts as unset and gives GBK.
    setenv("VORNLC", "", 1);
    ICONV_reloadLocalCodePage();
    EXPECT_STREQ(ICONV_localCodePage(), "GBK");
}

TEST_F(Codepage, IconvModule) {
    TRANSLATE_load("/nonexistent/msg.yml");
    lua_State* L = luaL_newstate();
    Script_Lua = L;
    testing::internal::CaptureStdout();
    NPC_Lua_InitState(L, nullptr);
    testing::internal::GetCapturedStdout();
    // The GBK bytes go straight into a quoted Lua string, which works because none of them is a
    // quote or a backslash.
    const std::string chunk = std::string("U = Iconv.ToUtf8('") + kGbk +
                              "') G = Iconv.ToLocale(U) "
                              "S = Iconv.ToLocale('a\xF0\x9F\x98\x80') N = Iconv.ToUtf8(12) "
                              "OK, E = pcall(Iconv.ToUtf8, 'a', 'b')";
    ASSERT_EQ(LUA_loadString(L, chunk.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    // The value is copied before the pop, since Lua may free a string that is no longer on its
    // stack.
    auto global = [&](const char* name) {
        lua_getglobal(L, name);
        std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<nil>";
        lua_pop(L, 1);
        return v;
    };
    EXPECT_EQ(global("U"), kUtf8);
    EXPECT_EQ(global("G"), kGbk);
    EXPECT_EQ(global("S"), "a*");
    EXPECT_EQ(global("N"), "12");
    // pcall gets the bare function value, so Lua knows no name for it and writes '?'.
    EXPECT_NE(global("E").find(std::string("bad argument #1 to '?' (") + TRANSLATE_getText(LUA_MSG_ARGCOUNT)),
              std::string::npos)
        << global("E");
    Script_Lua = nullptr;
    lua_close(L);
}

}  // namespace
