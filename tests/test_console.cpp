// Console output: colours as escape codes, GBK converted for the terminal, long and concurrent prints.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/translate.h"
#include "platform/console_io.h"

namespace {

// GBK and UTF-8 forms of "警告".
const std::string kGbkWarn = "\xBE\xAF\xB8\xE6";
// Six bytes against four in GBK; the length check for long texts relies on this difference.
const std::string kUtf8Warn = "\xE8\xAD\xA6\xE5\x91\x8A";

class Console : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The path names no real catalogue, so the
    // message texts expected below must not depend on one.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    static bool utf8() { return std::string(PLATFORM_consoleCharset()) == "UTF-8"; }
    template <class F>
    static std::string capture(F f) {
        // Standard output is redirected for the whole process, which also catches other threads'
        // prints. Captures cannot be nested, so f must not call capture itself.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Console, EscapeMethodIsAlwaysOnAndAskedOnce) {
    EXPECT_EQ(UTIL_isAnsiConsole(), 1);
    EXPECT_EQ(UTIL_isAnsiConsole(), 1);
}

TEST_F(Console, ColourSwitchesAndColouredPrints) {
    const struct {
        void (*fn)();
        const char* code;
    } switches[] = {{UTIL_setConsoleYellow, "\033[33m"},
                    {UTIL_setConsoleGreen, "\033[32m"},
                    {UTIL_setConsoleRed, "\033[31m"},
                    {UTIL_resetConsoleColor, "\033[0m"},
                    {UTIL_setConsoleBanner, "\033[1;37;42m"}};
    for (const auto& s : switches) EXPECT_EQ(capture(s.fn), s.code);

    // The reset comes after the text's own newline, not before it; the concurrent test finds the
    // end of a unit by that order.
    EXPECT_EQ(capture([] { CONSOLE_yellow("warn %d\n", 7); }), "\033[33mwarn 7\n\033[0m");
    EXPECT_EQ(capture([] { CONSOLE_red("%s", "bad"); }), "\033[31mbad\033[0m");
    EXPECT_EQ(capture([] { CONSOLE_green("ok"); }), "\033[32mok\033[0m");
    EXPECT_EQ(capture([] { CONSOLE_printf("%s:%d x\n", "f.cpp", 12); }), "f.cpp:12 x\n");
}

TEST_F(Console, TagsAndCatalogueMessagesComeConverted) {
    // The expected bytes below are UTF-8, so they hold only for a terminal with that character
    // set.
    if (!utf8()) GTEST_SKIP() << "terminal character set is " << PLATFORM_consoleCharset();
    EXPECT_EQ(capture(CONSOLE_warnTag), "\033[33m[" + kUtf8Warn + "]\033[0m");
    EXPECT_EQ(capture(CONSOLE_errorTag), "\033[31m[\xE9\x94\x99\xE8\xAF\xAF]\033[0m");  // [错误]
    // 231: "日志文件无法打开(%s log).\n"
    std::string m = capture([] { CONSOLE_msg(231, "TALK: "); });
    // The argument ends in a space and the format adds another before "log", hence two. Only this
    // ASCII tail is compared, which keeps the check independent of the translated part.
    EXPECT_NE(m.find("(TALK:  log).\n"), std::string::npos) << m;
    EXPECT_EQ(capture([] { CONSOLE_write(kGbkWarn.c_str()); }), kUtf8Warn);
    // GBK that arrives through a %s argument must be converted too, not just the format text.
    EXPECT_EQ(capture([] { CONSOLE_printf("<%s>", kGbkWarn.c_str()); }), "<" + kUtf8Warn + ">");
}

TEST_F(Console, ConversionReplacesWhatCannotBeConverted) {
    const struct {
        std::string in;
        const char* charset;
        std::string want;
    } cases[] = {
        {"plain", "UTF-8", "plain"},
        {kGbkWarn, "UTF-8", kUtf8Warn},
        {"a\x81", "UTF-8", "a?"},  // lead byte cut off at the end
        {"\x81\x20"
         "b",
         "UTF-8", "? b"},  // lead byte with an invalid trail byte
        {"\xFF"
         "x",
         "UTF-8", "?x"},                   // never a GBK byte
        {kGbkWarn + "a", "ASCII", "??a"},  // one "?" per character, its trail byte not shown
        {"\xB0\x41"
         "z",
         "ISO-8859-1", "?z"},  // trail byte in the ASCII range stays hidden
        {"", "UTF-8", ""},
    };
    for (const auto& k : cases) {
        std::string out;
        // The result is 1 even where characters were replaced by '?': a replacement does not count
        // as a failure.
        EXPECT_EQ(PLATFORM_convertGbk(k.in.data(), k.in.size(), k.charset, &out), 1);
        EXPECT_EQ(out, k.want) << "input " << testing::PrintToString(k.in) << " to " << k.charset;
    }
    std::string out;
    // An unknown character set gives 0, and the input is still handed over unchanged so that the
    // caller has something to print.
    EXPECT_EQ(PLATFORM_convertGbk("abc", 3, "NO-SUCH-CHARSET", &out), 0);
    EXPECT_EQ(out, "abc");
}

TEST_F(Console, LongTextsAreNotCut) {
    std::string big(200000, 'x');
    big += kGbkWarn;
    std::string out = capture([&] { CONSOLE_printf("%s|", big.c_str()); });
    // On a UTF-8 terminal this is 200000 + 6 + 1 = 200007 bytes. The GBK characters sit at the
    // very end, where a cut would lose them.
    ASSERT_EQ(out.size(), 200000u + (utf8() ? kUtf8Warn.size() : kGbkWarn.size()) + 1);
    EXPECT_EQ(out.back(), '|');
    // And a short print after it still works with the (shrunk) buffer.
    EXPECT_EQ(capture([] { CONSOLE_yellow("short"); }), "\033[33mshort\033[0m");
}

TEST_F(Console, ConcurrentColouredLinesStayWhole) {
    constexpr int kThreads = 4, kLines = 300;
    std::string out = capture([] {
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; ++t)
            ts.emplace_back([t] {
                // t is captured by value, because the outer loop goes on changing it while the
                // threads run.
                for (int i = 0; i < kLines; ++i) CONSOLE_yellow("thread %d line %d\n", t, i);
            });
        // All threads are joined inside the captured function, so their output is complete before
        // it is collected.
        for (auto& th : ts) th.join();
    });
    // Each unit is colour, text, reset; no unit may be split by another thread's output.
    size_t units = 0;
    // Walks the output unit by unit; pos must land exactly on the next colour code each time, or
    // the first assertion fails.
    for (size_t pos = 0; pos < out.size(); ++units) {
        ASSERT_EQ(out.compare(pos, 5, "\033[33m"), 0) << "at " << pos;
        size_t end = out.find("\n\033[0m", pos);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(out.substr(pos + 5, 7), "thread ");
        // The first escape after the five-byte colour code must be this unit's own reset, right
        // behind the newline. An earlier one would mean another thread's code got inside.
        ASSERT_EQ(out.find('\033', pos + 5), end + 1);
        // Newline plus the four-byte reset make five bytes, so this is where the next unit starts.
        pos = end + 5;
    }
    // 4 threads with 300 lines each give 1200 units, so a lost line is noticed as well as a split
    // one.
    EXPECT_EQ(units, size_t(kThreads * kLines));
}

}  // namespace
