// Number reading of --kill, the narrow copy and the choice of the start page.
#include <gtest/gtest.h>

#include <climits>

#include "launcher_text.h"

// Checks the text helpers of the launcher without files or processes: number reading from narrow
// and wide text, the narrow copy with its inline buffer, and the choice of the page address from
// the arguments. The number tests pass a fallback and expect it back when no digit can be read.
// The page test replaces the lookup of paths with a function that accepts or refuses everything.
TEST(LauncherText, TextToIntTable) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"42", 42},
        {"  42", 42},
        {"\t42", 42},
        {"+7", 7},
        {"-5", -5},
        {"000123", 123},
        {"-0", 0},
        {"12ab", 12},
        {"7.9", 7},
        {"0x1F", 0},
        {"12 34", 12},
        {"", -9},
        {"   ", -9},
        {"+", -9},
        {"-", -9},
        {"+-1", -9},
        {"- 1", -9},
        {"abc", -9},
        {"x12", -9},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"4294967296", INT32_MAX},
        {"99999999999999999999999999", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
        {"0000000000000000000000012", 12},
    };
    // No row expects -9 as a parsed number, so getting it back means that nothing was read. Values
    // out of range stick to the nearest limit instead of wrapping: 4294967296 gives INT32_MAX,
    // where keeping the low 32 bits would give 0. Leading zeros do not count towards overflow.
    for (const auto& c : cases) EXPECT_EQ(LAUNCHER_TextToInt(c.text, -9), c.want) << '"' << c.text << '"';
    EXPECT_EQ(LAUNCHER_TextToInt(nullptr, 77), 77);
}

TEST(LauncherText, WideToIntMatchesNarrowReading) {
    EXPECT_EQ(LAUNCHER_WideToInt(nullptr, 0), 0);
    EXPECT_EQ(LAUNCHER_WideToInt(L"812", 0), 812);
    EXPECT_EQ(LAUNCHER_WideToInt(L"12ab", 0), 12);
    EXPECT_EQ(LAUNCHER_WideToInt(L"--debug", 0), 0);
    EXPECT_EQ(LAUNCHER_WideToInt(L"\u4e2d12", 5), 5);  // a non-ASCII first character is no digit
    // A long text takes the heap copy and still reads right.
    EXPECT_EQ(LAUNCHER_WideToInt(L"    123456789012345678", 0), INT32_MAX);
}

TEST(LauncherText, NarrowCopyInlineUpTo14Bytes) {
    NarrowText none(nullptr);
    // Null text stays a null pointer, whereas empty text gets a valid pointer to the inline
    // buffer.
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.len, 0u);
    NarrowText empty(L"");
    EXPECT_EQ(empty.ptr, empty.inlineBuf);
    EXPECT_EQ(empty.len, 0u);
    NarrowText fourteen(L"12345678901234");
    EXPECT_EQ(fourteen.ptr, fourteen.inlineBuf);
    // One byte more than the inline limit moves the copy out of inlineBuf.
    NarrowText fifteen(L"123456789012345");
    EXPECT_NE(fifteen.ptr, fifteen.inlineBuf);
    EXPECT_STREQ(fifteen.ptr, "123456789012345");
    // len counts bytes, not characters: each of these two takes three bytes in UTF-8.
    NarrowText chinese(L"\u542f\u52a8");  // two characters, six bytes of UTF-8
    EXPECT_EQ(chinese.len, 6u);
    EXPECT_EQ(LAUNCHER_Widen(chinese.ptr), L"\u542f\u52a8");
}

TEST(LauncherText, PageAddress) {
    auto none = [](const std::string&) { return false; };
    auto all = [](const std::string&) { return true; };
    using Args = std::vector<std::wstring>;
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"launcher"}, "/w", all), "this://app/index.htm");
    // Without --debug the --ui folder is ignored, and the next check shows that the switch is
    // case-sensitive.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"launcher", L"--ui", L"/x"}, "/w", all), "this://app/index.htm");
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"launcher", L"--DEBUG"}, "/w", all), "this://app/index.htm");
    // An absolute --ui path is used as it is, with the space escaped as %20.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--debug", L"--ui", L"/my ui"}, "/w", all),
              "file:///my%20ui/index.htm");
    // A relative --ui path is joined to the working folder, and the order of the two switches does
    // not matter.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--ui", L"ui", L"--debug"}, "/w", all),
              "file:///w/ui/index.htm");
    // With each lookup refused, neither /x nor /w/res is taken, and ../res is the last resort that
    // is returned even so.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--debug", L"--ui", L"/x"}, "/w", none),
              "file:///w/../res/index.htm");
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--debug"}, "/w", all), "file:///w/res/index.htm");
    // A --ui with no value after it behaves as if it were not given.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--debug", L"--ui"}, "/w", all), "file:///w/res/index.htm");
    // Paths past the original buffers fall back to the archive page.
    EXPECT_EQ(LAUNCHER_PageAddress(Args{L"l", L"--debug"}, "/" + std::string(3000, 'a'), all),
              "this://app/index.htm");
}
