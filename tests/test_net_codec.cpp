// The protocol value codec: base 62, escapes, GBK double bytes, line splitting; checked against the
// test client's independent implementation.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dravo_client.h"
#include "net/kwel_codec.h"

namespace {

// A nonzero result from the init call fails the assertion in SetUp, and gtest then skips the test
// body. The splitting tests below run without this setup.
struct CodecEnv : ::testing::Test {
    void SetUp() override { ASSERT_EQ(kwelproto_initServer(), 0); }
    void TearDown() override { kwelproto_freeServer(); }
};

TEST_F(CodecEnv, Base62Encoding) {
    // Digits run 0-9, a-z, A-Z, so 35 is "z" and 36 is "A"; "zz" is 35 * 62 + 35 = 2205. The sign
    // is a prefix, and INT32_MIN is listed because its magnitude doesn't fit an int32_t.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "a"},
        {35, "z"},
        {36, "A"},
        {61, "Z"},
        {62, "10"},
        {-62, "-10"},
        {3844, "100"},
        {-1, "-1"},
        {-61, "-Z"},
        {2205, "zz"},
        {2147483647, "2lkCB1"},
        {INT32_MIN, "-2lkCB2"},
    };
    for (auto [v, text] : cases) {
        EXPECT_STREQ(kwelproto_intToText(v), text) << v;
        // The wrapped form is the same text plus the blank that ends a field.
        EXPECT_EQ(std::string(kwelproto_wrapInt(v)), std::string(text) + " ") << v;
        char buf[64];
        EXPECT_STREQ(CHAR_intToBase62(v, buf), text);
        EXPECT_EQ(dravo_client::encodeInt(v), text);
    }
}

TEST_F(CodecEnv, Base62Decoding) {
    // One character that is no digit makes the whole value 0, not the value of the digits before
    // it: "12" alone would be 64, but with 0x17 behind it the result is 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"zz", 2205},           {"zZ", 2231},           {"-a", -10},   {"1-", 0},  {"", 0},    {"-", 0},
        {"2lkCB1", 2147483647}, {"-2lkCB2", INT32_MIN}, {"12\x17", 0}, {"a b", 0}, {"10", 62},
    };
    for (auto [text, v] : cases) {
        EXPECT_EQ(kwelproto_unwrapInt(text), v) << text;
        EXPECT_EQ(dravo_client::decodeInt(text), v) << text;
    }
    EXPECT_EQ(kwelproto_unwrapInt(nullptr), 0);
    // Overflow wraps in unsigned arithmetic.
    EXPECT_EQ(kwelproto_unwrapInt("ZZZZZZZ"), static_cast<int32_t>(3521614606207u & 0xFFFFFFFFu));
}

TEST_F(CodecEnv, RandomRoundTripAgainstTheClient) {
    // The fixed seed repeats the same values on every run. Comparing with the client's codec
    // catches a mistake that the server's encoder and decoder share, which a plain round trip
    // would miss.
    std::mt19937 rng(42);
    for (int i = 0; i < 20000; ++i) {
        int32_t v = static_cast<int32_t>(rng());
        std::string server = kwelproto_intToText(v);
        ASSERT_EQ(server, dravo_client::encodeInt(v));
        ASSERT_EQ(dravo_client::decodeInt(server), v);
        ASSERT_EQ(kwelproto_unwrapInt(server.c_str()), v);
    }
}

TEST_F(CodecEnv, Escaping) {
    // A blank separates fields, so it travels as \S, and the backslash is doubled. In GBK the byte
    // 0x5C can also be the second half of a character; there it must pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a\\Sb"},
        {"x\\", "x\\\\"},
        {"l1\nl2\r", "l1\\nl2\\r"},
        {"", ""},
        {"plain", "plain"},
        {"\xb1\x5c"
         "a",
         "\xb1\x5c"
         "a"},             // GBK 0x5C trail
        {"ab\xb1", "ab"},  // a lone lead byte ends the text
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(kwelproto_escapeString(in.c_str()), out) << in;
        EXPECT_EQ(kwelproto_wrapString(in.c_str()), out + " ");
        EXPECT_EQ(dravo_client::escape(in), out);
    }
}

TEST_F(CodecEnv, Unescaping) {
    // An unknown escape such as \q yields just the backslash and loses the letter, while a
    // backslash at the very end is kept. In the GBK case, 0x5C followed by S must not be read as
    // an escaped blank.
    const std::pair<std::string, std::string> cases[] = {
        {"a\\Sb", "a b"},           {"\\\\", "\\"},   {"\\q", "\\"}, {"x\\", "x\\"}, {"\\n\\r", "\n\r"},
        {"\xb1\x5cS", "\xb1\x5cS"}, {"ab\xb1", "ab"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(kwelproto_unescapeString(in.c_str()), out) << in;
        EXPECT_EQ(dravo_client::unescape(in), out);
    }
    EXPECT_STREQ(kwelproto_unwrapString(nullptr), "");
}

TEST_F(CodecEnv, EscapeRoundTripOfArbitraryText) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        int n = static_cast<int>(rng() % 40);
        for (int k = 0; k < n; ++k) {
            // The range is 1 to 255, because a zero byte would end the C string early.
            unsigned char c = static_cast<unsigned char>(rng() % 255 + 1);
            if (c >= 0x80) {
                s += static_cast<char>(c);
                // Each lead byte gets a trail from 0x40 to 0xFE; a lone lead would be dropped by
                // the escaping and break the round trip.
                c = static_cast<unsigned char>(0x40 + rng() % 0xBF);  // a GBK trail byte, 0x5C among them
            }
            s += static_cast<char>(c);
        }
        std::string esc = kwelproto_escapeString(s.c_str());
        // A raw blank would split the field and a raw newline would end the line, so neither may
        // survive escaping.
        ASSERT_EQ(esc.find(' '), std::string::npos);
        ASSERT_EQ(esc.find('\n'), std::string::npos);
        ASSERT_EQ(std::string(kwelproto_unescapeString(esc.c_str())), s);
    }
}

TEST_F(CodecEnv, SafeCopies) {
    char b[8];
    // The size includes the terminator: 8 bytes hold 7 characters, and a size of 1 leaves only the
    // empty string.
    EXPECT_STREQ(kwelproto_strcpysafe(b, sizeof b, "0123456789"), "0123456");
    EXPECT_STREQ(kwelproto_strcpysafe(b, 1, "x"), "");
    kwelproto_strcpysafe(b, sizeof b, "abc");
    // Three characters are in use, so four more fit and the "h" is cut.
    kwelproto_strcatsafe(b, sizeof b, "defgh");
    EXPECT_STREQ(b, "abcdefg");
}

TEST(NetSplit, FieldsBlanksAnd0x17) {
    char line[] = "Or hello \n";
    char* tok[8];
    int n = kwelproto_splitLine(line, tok, 8);
    // The blank before the newline opens one last, empty field, which counts; the entry after it
    // is null.
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(tok[0], "Or");
    EXPECT_STREQ(tok[1], "hello");
    EXPECT_STREQ(tok[2], "");
    EXPECT_EQ(tok[3], nullptr);

    char l2[] =
        "IPy 12\x17"
        "3 \r\n";
    n = kwelproto_splitLine(l2, tok, 8);
    ASSERT_GE(n, 3);
    // The 0x17 opens the next field but stays in the one before it.
    EXPECT_STREQ(tok[1],
                 "12\x17"
                 "3");
    // 0x17 is no digit, so this field decodes to 0, while the 3 behind it is also readable as a
    // field of its own.
    EXPECT_EQ(kwelproto_unwrapInt(tok[1]), 0);
    EXPECT_STREQ(tok[2], "3");

    char empty[] = "";
    EXPECT_EQ(kwelproto_splitLine(empty, tok, 8), 0);

    // More fields than the table holds are cut, never overrun.
    char many[] = "a b c d e f g h i j k ";
    n = kwelproto_splitLine(many, tok, 4);
    // A table of 4 yields 3 fields, as the last entry is kept for the closing null.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(tok[3], nullptr);
}

TEST(NetClientCodec, SplitAndLine) {
    EXPECT_EQ(dravo_client::Line("LOh").s("a b").i(62).str(), "LOh a\\Sb 10 \n");
    auto f = dravo_client::splitFields("LOh a\\Sb 10 \n");
    // The client's splitter doesn't count the empty field after the last blank, unlike the
    // server's. Fields stay escaped until after the split, or the blank in "a b" would cut one in
    // two.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], "LOh");
    EXPECT_EQ(dravo_client::unescape(f[1]), "a b");
    EXPECT_EQ(dravo_client::decodeInt(f[2]), 62);
}

}  // namespace
