// String and field helpers: bounded GBK-safe copies, field splitting, escapes and the small tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "support/test_env.h"

namespace {

// Two GBK characters: "中" = D6 D0, and one whose second byte is "|" (D8 7C).
const char kZhong[] = "\xD6\xD0";
// Its second byte equals the field separator, so a search byte by byte would split or trim in the
// middle of this character.
const char kPipeTrail[] = "\xD8\x7C";

class UtilTest : public testing::Test {
  protected:
    // Runs once, before the first test of this fixture. The tests below compare console messages
    // with fixed English text, so they must not depend on a message file.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
};

// Captures what the tag call prints, so a test can look for the tag without spelling it out.
// Google Test allows one stdout capture at a time, so a caller must have ended its own capture
// first.
std::string warnTagText() {
    testing::internal::CaptureStdout();
    CONSOLE_warnTag();
    return testing::internal::GetCapturedStdout();
}

std::string errorTagText() {
    testing::internal::CaptureStdout();
    CONSOLE_errorTag();
    return testing::internal::GetCapturedStdout();
}

TEST_F(UtilTest, StrcpysafeCopiesWholeOrCutsOnCharacterBoundary) {
    struct Case {
        const char* src;
        size_t size;
        const char* expect;
        bool reported;
    };
    // The GBK literals are split before the digits because a hex escape takes in every hex digit
    // that follows it: "\xD090" would be one number too large for a char. In the fourth row five
    // letters, one pair and the NUL make exactly 8 bytes, so the pair stays.
    const Case cases[] = {
        {"1234567", 8, "1234567", false},    // fits exactly with its NUL
        {"1234567890", 8, "1234567", true},  // cut to size - 1
        {"123456\xD6\xD0"
         "90",
         8, "123456", true},  // 7th and 8th bytes are one character
        {"12345\xD6\xD0"
         "890",
         8, "12345\xD6\xD0", true},
        {"", 1, "", false},
        {"x", 1, "", true},
    };
    for (const Case& c : cases) {
        char dst[16];
        // The filler makes a stray write visible: dst[c.size] must still be 'Q' after the copy.
        // The largest size is 8, so that index stays inside the 16 bytes.
        std::memset(dst, 'Q', sizeof dst);
        testing::internal::CaptureStdout();
        strcpysafe("caller.cpp", 42, dst, c.size, c.src);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(dst, c.expect) << c.src;
        EXPECT_EQ(dst[c.size], 'Q') << "wrote past the destination for " << c.src;
        if (c.reported) {
            // The console shows GBK text converted for the terminal, so only ASCII sources compare whole.
            const bool ascii = std::all_of(c.src, c.src + std::strlen(c.src),
                                           [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
            // With a GBK source the expected text ends at the opening bracket. With an ASCII
            // source it goes on through the whole uncut source, as in "(1234567890) ".
            const std::string line =
                "Err strcpysafe buffer over caller.cpp:42  (" + (ascii ? std::string(c.src) + ") " : "");
            EXPECT_NE(out.find(line), std::string::npos) << out;
            EXPECT_NE(out.find(warnTagText()), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "") << c.src;
        }
    }
}

TEST_F(UtilTest, StrcpysafeNullSourceAndZeroSize) {
    char dst[8] = "keep";
    testing::internal::CaptureStdout();
    strcpysafe("caller.cpp", 5, dst, sizeof dst, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(dst, "");
    EXPECT_NE(out.find("copy null src from caller.cpp 5"), std::string::npos) << out;

    // The null copy above emptied dst, so it is filled again. A size of 0 leaves no room even for
    // a NUL, so the text must survive and nothing is printed.
    std::strcpy(dst, "keep");
    testing::internal::CaptureStdout();
    strcpysafe("caller.cpp", 6, dst, 0, "abc");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(dst, "keep");
}

TEST_F(UtilTest, StrcatsafeAppendsAndReportsOverflow) {
    char buf[16] = "abc";
    strcatsafe("caller.cpp", 1, buf, sizeof buf, "def");
    EXPECT_STREQ(buf, "abcdef");

    // An append that does not fit is cut and reported by the copy.
    testing::internal::CaptureStdout();
    // The size passed is 8, not the real 16. "abcdef" takes six bytes, which leaves room for "g"
    // and the NUL.
    strcatsafe("caller.cpp", 2, buf, 8, "ghij");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_NE(out.find("Err strcpysafe buffer over"), std::string::npos) << out;

    // A full 256-byte buffer without room for its NUL.
    char full[256];
    // No byte of this array is a NUL, so a plain strlen on it would read past its end. The append
    // has to give up the last character to end the string, which leaves 255 letters and none of
    // "more".
    std::memset(full, 'a', sizeof full);
    testing::internal::CaptureStdout();
    strcatsafe256("caller.cpp", 3, full, "more");
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(full[255], '\0');
    EXPECT_EQ(std::strlen(full), 255u);
    EXPECT_NE(out.find("strcatsafe over size, (caller.cpp,3) 256 => 256 "), std::string::npos) << out;
    EXPECT_NE(out.find(errorTagText()), std::string::npos) << out;

    char big[2048] = "x";
    strcatsafe2048("caller.cpp", 4, big, "y");
    EXPECT_STREQ(big, "xy");
}

TEST_F(UtilTest, StrncpyDbcsNeverSplitsAPair) {
    struct Case {
        const char* src;
        size_t n;
        int terminate;
        std::string expect;  // bytes written, up to and including a NUL when one was written
    };
    // The expected strings with a NUL inside are built with an explicit length, since construction
    // from a plain literal would stop at that NUL. In the second row the four source bytes fill n;
    // overwriting only the last one would leave a lone lead byte, so "ab" and the NUL remain.
    const Case cases[] = {
        {"abcdef", 4, 1, std::string("abc\0", 4)},
        {"ab\xD6\xD0", 4, 1, std::string("ab\0", 3)},    // the last pair is removed for the NUL
        {"abc\xD6\xD0", 4, 1, std::string("abc\0", 4)},  // only the lead byte would fit
        {"abcdef", 4, 0, "abcd"},                        // no room for a NUL, none written
        {"ab", 4, 1, std::string("ab\0", 3)},
        {"a\xD6", 4, 1, std::string("a\xD6\0", 3)},  // a stray lead byte never eats the NUL
    };
    for (const Case& c : cases) {
        char dst[8];
        std::memset(dst, 'Q', sizeof dst);
        UTIL_strncpyDbcs(dst, c.src, c.n, c.terminate);
        // Compares raw bytes rather than a C string, because with terminate 0 dst may hold no NUL
        // at all.
        EXPECT_EQ(std::string(dst, c.expect.size()), c.expect) << c.src;
        for (size_t i = c.n; i < sizeof dst; ++i) EXPECT_EQ(dst[i], 'Q') << c.src;
    }
}

TEST_F(UtilTest, GetDelimFieldTable) {
    struct Case {
        const char* src;
        const char* delim;
        int index;
        int result;
        const char* field;
    };
    // Indexes count from 1. An index of 0 or less gives an empty field and still returns 1, while
    // an index past the end returns 0. A trailing delimiter opens one more, empty field: "x|y|"
    // has a third field but no fourth. A longer delimiter must match whole, so the single colon in
    // "a:b::c" does not split.
    const Case cases[] = {
        {"x|y|z", "|", 1, 1, "x"},
        {"x|y|z", "|", 2, 1, "y"},
        {"x|y|z", "|", 3, 1, "z"},
        {"x|y|z", "|", 4, 0, "z"},  // missing: the last field found stays
        {"x|y|z", "|", 0, 1, ""},
        {"x|y|z", "|", -2, 1, ""},
        {"x|y|", "|", 3, 1, ""},
        {"x|y|", "|", 4, 0, ""},
        {"a::b::c", "::", 2, 1, "b"},
        {"a::b::c", "::", 3, 1, "c"},
        {"a:b::c", "::", 1, 1, "a:b"},
        {"", ",", 1, 1, ""},
        {"\xD8\x7C|b", "|", 1, 1, "\xD8\x7C"},  // "|" as a second byte does not split
        {"\xD8\x7C|b", "|", 2, 1, "b"},
        {"ab\xB0,cd", ",", 1, 1, "ab"},  // a stray lead byte before the delimiter is dropped
    };
    for (const Case& c : cases) {
        // The old content shows that each call writes dst, even when the field is missing or
        // empty.
        char dst[32] = "junk";
        EXPECT_EQ(UTIL_getDelimField(c.src, c.delim, c.index, dst, sizeof dst, "caller.cpp", 1), c.result)
            << c.src << " #" << c.index;
        EXPECT_STREQ(dst, c.field) << c.src << " #" << c.index;
    }
}

TEST_F(UtilTest, GetDelimFieldCutsLongFields) {
    char dst[6];
    // A middle field of size or more bytes: cut, reported, still 1.
    testing::internal::CaptureStdout();
    EXPECT_EQ(UTIL_getDelimField("1234567|x", "|", 1, dst, sizeof dst, "caller.cpp", 1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(dst, "12345");
    EXPECT_NE(out.find(" Error "), std::string::npos) << out;

    // The cut keeps double-byte characters whole.
    testing::internal::CaptureStdout();
    // Five bytes fit before the NUL, but the fifth would be the lead byte of the second pair, so
    // the field ends after four.
    EXPECT_EQ(UTIL_getDelimField("ab\xD6\xD0\xD6\xD0|x", "|", 1, dst, sizeof dst, "caller.cpp", 1), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(dst, "ab\xD6\xD0");

    // A long last field goes through strcpysafe, naming the caller.
    testing::internal::CaptureStdout();
    EXPECT_EQ(UTIL_getDelimField("x|1234567", "|", 2, dst, sizeof dst, "caller.cpp", 77), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(dst, "12345");
    EXPECT_NE(out.find("buffer over caller.cpp:77"), std::string::npos) << out;
}

TEST_F(UtilTest, EscapeRoundTrip) {
    const std::string texts[] = {
        "a,b|c\\d\ne",
        std::string("name ") + kZhong + "," + kPipeTrail + "|end",
        "\\\\,,||\n\n",
        "",
    };
    for (const std::string& text : texts) {
        char escaped[128];
        UTIL_escapeField(text.c_str(), escaped, sizeof escaped);
        // Nothing that splits a save string survives unescaped outside a double-byte pair.
        char field[128];
        // Asking for a second field and getting 0 proves that no separator is left. The splitter
        // is used instead of strchr because the "|" byte inside a double-byte character stays as
        // it is in the escaped text.
        EXPECT_EQ(UTIL_getDelimField(escaped, ",", 2, field, sizeof field, "t", 1), 0) << escaped;
        EXPECT_EQ(UTIL_getDelimField(escaped, "|", 2, field, sizeof field, "t", 1), 0) << escaped;
        // A plain byte search is enough here, since the second byte of a GBK character is never a
        // newline.
        EXPECT_EQ(std::strchr(escaped, '\n'), nullptr);
        // Works in place, as each two-byte escape shrinks to one byte.
        UTIL_unescapeField(escaped);
        EXPECT_EQ(std::string(escaped), text);
    }
    char escaped[32];
    // Comma becomes \c, "|" becomes \z, a backslash becomes \y and a newline becomes a backslash
    // with the letter n. No replacement contains a separator, so escaped text can be split before
    // it is unescaped.
    EXPECT_STREQ(UTIL_escapeField("a,b|c\\d\ne", escaped, sizeof escaped), "a\\cb\\zc\\yd\\ne");
}

TEST_F(UtilTest, EscapeStopsBeforeAPairThatDoesNotFit) {
    struct Case {
        const char* src;
        size_t size;
        const char* expect;
    };
    const Case cases[] = {
        {"ab,", 4, "ab"},  // "\c" and the NUL need 3 bytes, 2 are left
        {"ab,", 5, "ab\\c"}, {"ab\xD6\xD0", 4, "ab"}, {"ab\xD6\xD0", 5, "ab\xD6\xD0"}, {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char dst[8];
        std::memset(dst, 'Q', sizeof dst);
        UTIL_escapeField(c.src, dst, c.size);
        EXPECT_STREQ(dst, c.expect) << c.src;
        EXPECT_EQ(dst[c.size], 'Q') << c.src;
    }
    char dst[4] = "zz";
    EXPECT_STREQ(UTIL_escapeField(nullptr, dst, sizeof dst), "");
}

TEST_F(UtilTest, UnescapeDropsUnknownEscapes) {
    // A writable array, since the text is changed in place. The unknown \q disappears with its
    // letter, \n turns into a newline, and the lone backslash at the end is dropped.
    char text[] = "a\\qb\\nc\\";
    EXPECT_STREQ(UTIL_unescapeField(text), "ab\nc");
}

TEST_F(UtilTest, GetWordTable) {
    struct Case {
        const char* src;
        int index;
        const char* word;
    };
    const Case cases[] = {
        {"  first\tsecond", 2, "second"},
        {"  first\tsecond", 1, "first"},
        {"  first\tsecond", 3, ""},
        {"one", 0, ""},
        {" \t ", 1, ""},
        {"a  \t b   c ", 3, "c"},
    };
    for (const Case& c : cases) {
        // Left without a value on purpose of the check: an index with no word must still write an
        // empty string and return 0.
        char dst[UTIL_WORD_SIZE];
        const int len = UTIL_getWord(c.src, c.index, dst);
        EXPECT_STREQ(dst, c.word) << c.src << " #" << c.index;
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.word)));
    }
    // A word is cut at 99 bytes, never inside a double-byte character.
    std::string longWord = std::string(98, 'w') + kZhong + "tail";
    char dst[UTIL_WORD_SIZE];
    // The 99th byte would be the lead byte of the pair, so the word ends at 98 and the length
    // returned is that of the cut word.
    EXPECT_EQ(UTIL_getWord(longWord.c_str(), 1, dst), 98);
    EXPECT_EQ(std::string(dst), std::string(98, 'w'));
}

TEST_F(UtilTest, CutCrLfAndTrimLastChar) {
    char line[] = "value\r\nnext\n";
    UTIL_cutCrLf(line);
    EXPECT_STREQ(line, "value");
    // Every CR and LF became NUL, not only the first.
    EXPECT_EQ(line[6], '\0');
    // Index 5 is the CR, 6 the LF and 11 the last LF. The text between them is kept behind the
    // first NUL.
    EXPECT_EQ(line[7], 'n');
    EXPECT_EQ(line[11], '\0');

    struct Case {
        const char* text;
        const char* set;
        const char* expect;
    };
    // The last byte alone cannot tell a separator from the second half of a character. In the
    // fifth row the final "|" belongs to a pair and stays; in the sixth it stands alone after the
    // pair and goes.
    const Case cases[] = {
        {"a,b,", ",", "a,b"},
        {"a,b,,", ",", "a,b,"},  // one character at most
        {"abc", ",|", "abc"},
        {"", ",", ""},
        {"x\xD8\x7C", "|", "x\xD8\x7C"},  // the "|" is the second half of a character
        {"x\xD8\x7C|", "|", "x\xD8\x7C"},
    };
    for (const Case& c : cases) {
        char text[16];
        std::strcpy(text, c.text);
        UTIL_trimLastChar(text, c.set);
        EXPECT_STREQ(text, c.expect) << c.text;
    }
}

TEST_F(UtilTest, CheckDuplicates) {
    const char* unique[] = {"a", "b", "c"};
    EXPECT_EQ(UTIL_checkDuplicates(unique, 3), 1);
    const char* twice[] = {"a", "b", "c", "b", "a"};
    testing::internal::CaptureStdout();
    // Both "a" and "b" occur twice. The message names "b", whose second copy at index 3 comes
    // before that of "a" at index 4.
    EXPECT_EQ(UTIL_checkDuplicates(twice, 5), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Overlapp string is b\n"), std::string::npos);
    EXPECT_EQ(UTIL_checkDuplicates(twice, 0), 1);
}

TEST_F(UtilTest, ParseIntListStopsAtFirstMissingField) {
    struct Case {
        const char* text;
        int count;
        std::vector<int> expect;  // -7 marks an untouched entry
    };
    // An empty text still has one empty field, which reads as 0, and only the next entry is
    // missing. A field without digits also gives 0, and numbers beyond 32 bits stop at the limits.
    // The smallest int is written as a subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {"20000,2600,1200,600,16,2", 6, {20000, 2600, 1200, 600, 16, 2}},
        {"1,2", 4, {1, 2, -7, -7}},
        {"5,x,-3,12abc", 4, {5, 0, -3, 12}},
        {"", 2, {0, -7}},
        {"1,2,3", 2, {1, 2}},
        {"99999999999,-99999999999", 2, {2147483647, -2147483647 - 1}},
    };
    for (const Case& c : cases) {
        // Each row expects exactly count entries, so the vector is large enough for every value
        // the call may write.
        std::vector<int> values(c.expect.size(), -7);
        UTIL_parseIntList(c.text, values.data(), c.count);
        EXPECT_EQ(values, c.expect) << c.text;
    }
}

TEST_F(UtilTest, IntersectRectTable) {
    struct Case {
        UtilRect a, b;
        int result;
        UtilRect out;
    };
    // Rectangles are x, y, width, height. In the fifth row x runs from -5 to 5 and from -10 to -2,
    // which share -5 to -2, a width of 3. In the last row 2147483600 + 100 exceeds the largest
    // int, so the right edge needs wider arithmetic.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, 1, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, 0, {}},  // shares only an edge
        {{0, 0, 10, 10}, {0, 10, 5, 5}, 0, {}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, 1, {2, 3, 4, 5}},  // inside
        {{-5, -5, 10, 10}, {-10, 0, 8, 2}, 1, {-5, 0, 3, 2}},
        {{2147483600, 0, 100, 10}, {2147483640, 0, 5, 10}, 1, {2147483640, 0, 5, 10}},  // no wrap
    };
    for (const Case& c : cases) {
        UtilRect out{-1, -1, -1, -1};
        EXPECT_EQ(UTIL_intersectRect(&c.a, &c.b, &out), c.result);
        // The contents of out are checked only when the rectangles overlap; without an overlap the
        // test sets no rule for them.
        if (c.result) {
            EXPECT_EQ(out.x, c.out.x);
            EXPECT_EQ(out.y, c.out.y);
            EXPECT_EQ(out.width, c.out.width);
            EXPECT_EQ(out.height, c.out.height);
        }
    }
}

TEST_F(UtilTest, ShuffleKeepsTheValues) {
    int values[10];
    for (int i = 0; i < 10; ++i) values[i] = i * 3;
    UTIL_shuffleInts(10, values, 50);
    // The order after a shuffle is random, so the values are sorted before the comparison. This
    // finds lost or doubled values, not a poor shuffle.
    std::vector<int> sorted(values, values + 10);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sorted[i], i * 3);
    // Only the first n entries take part; no entries means nothing to draw from.
    int few[4] = {1, 2, 3, 4};
    UTIL_shuffleInts(1, few, 20);
    EXPECT_EQ(few[1], 2);
    EXPECT_EQ(few[3], 4);
    UTIL_shuffleInts(0, few, 20);
    EXPECT_EQ(few[0], 1);
}

TEST_F(UtilTest, ListFilesRecursiveSkipsDotNames) {
    testenv::TempDir dir;
    testenv::writeFile(dir.file("a.txt"), "a");
    testenv::writeFile(dir.file(".hidden"), "h");
    std::filesystem::create_directories(dir.file("sub/deeper"));
    std::filesystem::create_directories(dir.file(".git"));
    testenv::writeFile(dir.file("sub/b.txt"), "b");
    testenv::writeFile(dir.file("sub/deeper/c.txt"), "c");
    testenv::writeFile(dir.file(".git/x"), "x");

    // One row of 128 bytes per path, kept on the heap rather than the stack.
    auto paths = std::make_unique<char[][128]>(UTIL_LIST_FILES_MAX);
    int count = 0;
    EXPECT_EQ(UTIL_listFilesRecursive(dir.path().c_str(), paths.get(), &count), 1);
    std::set<std::string> found;
    // A set, because the order of directory entries is not fixed. The file inside .git has no dot
    // in its own name, so its absence shows that a dot directory is not entered.
    for (int i = 0; i < count; ++i) found.insert(paths[i]);
    const std::set<std::string> expect = {dir.file("a.txt"), dir.file("sub/b.txt"),
                                          dir.file("sub/deeper/c.txt")};
    EXPECT_EQ(found, expect);

    // A trailing separator is not doubled.
    count = 0;
    EXPECT_EQ(UTIL_listFilesRecursive((dir.path() + "/").c_str(), paths.get(), &count), 1);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(std::string(paths[i]).find("//"), std::string::npos) << paths[i];

    count = 0;
    // The capture only keeps any message about the missing directory out of the test output; its
    // text is not checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(UTIL_listFilesRecursive(dir.file("missing").c_str(), paths.get(), &count), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 0);
}

}  // namespace

// A plain TEST, so it runs without the fixture's message setup. The rows one past each 32-bit
// limit show where clamping begins, and the last number is too long even for 64 bits.
TEST(UtilAtoiClamped, ReadsAsAtoiAndSaturatesBeyond32Bits) {
    const struct {
        const char* text;
        int want;
    } cases[] = {{"42", 42},
                 {"  -7x", -7},
                 {"", 0},
                 {"abc", 0},
                 {"+5", 5},
                 {"2147483647", INT32_MAX},
                 {"2147483648", INT32_MAX},
                 {"-2147483649", INT32_MIN},
                 {"99999999999999999999999", INT32_MAX}};
    for (const auto& c : cases) EXPECT_EQ(UTIL_atoiClamped(c.text), c.want) << c.text;
    EXPECT_EQ(UTIL_atoiClamped(nullptr), 0);
}
