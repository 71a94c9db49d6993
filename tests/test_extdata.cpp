// The extension data store: its conversions, the encoded form of the worked examples (BSON bytes in
// base64), independence of insertion order, and the way back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ext/ext_data.h"

namespace {

// The tests fill stores through the typed setters and check them through the getters or in encoded
// form. make() hands out a store in an owning pointer, so a failed assertion still releases it.
// encode() copies the library's text into a std::string before giving the buffer back, and
// bytesOf() undoes the base64 so that a test can search the raw BSON. Both helpers record a
// failure without stopping the test, so a null text comes back as an empty string.
std::string encode(const ExtData* store) {
    char* text = nullptr;
    const int len = CHAR_extDataToBson(store, &text);
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    EXPECT_EQ(len, static_cast<int>(s.size()));
    ExtData_freeText(text);
    return s;
}

std::string bytesOf(const std::string& base64) {
    std::string out;
    EXPECT_TRUE(ExtData_base64Decode(base64.c_str(), out));
    return out;
}

struct StoreDeleter {
    void operator()(ExtData* s) const { ExtData_destroy(s); }
};
using Store = std::unique_ptr<ExtData, StoreDeleter>;
Store make() {
    return Store(ExtData_create());
}

TEST(ExtData, WorkedExamplesEncodeExactly) {
    EXPECT_EQ(encode(nullptr), "BQAAAAA=");
    Store empty = make();
    EXPECT_EQ(encode(empty.get()), "BQAAAAA=");

    Store a = make();
    ExtData_setInt(a.get(), "a", 1);
    EXPECT_EQ(encode(a.get()), "DAAAABBhAAEAAAAA");

    Store bc = make();
    // "c" goes in before "b", yet the expected bytes hold "b" first.
    ExtData_setString(bc.get(), "c", "x");
    ExtData_setDouble(bc.get(), "b", 1.5);
    // The length is passed because the zero bytes inside would end a C string. The document counts
    // itself: 4 for the length, 11 for "b" (type, name with its zero, 8-byte double), 9 for "c"
    // and 1 for the end make 25, or 0x19. The string length 2 in "c" includes the closing zero.
    const std::string expected(
        "\x19\x00\x00\x00"
        "\x01\x62\x00\x00\x00\x00\x00\x00\x00\xF8\x3F"
        "\x02\x63\x00\x02\x00\x00\x00\x78\x00"
        "\x00",
        25);
    EXPECT_EQ(bytesOf(encode(bc.get())), expected);
}

TEST(ExtData, EncodingSortsKeysBytewiseWhateverTheInsertionOrder) {
    const char* keys[] = {"b", "a", "ab", "\xb0\xa1", "Z", "a\xff"};
    Store one = make(), two = make();
    // Both loops give keys[i] the value i, so the two stores differ only in the order of
    // insertion.
    for (int i = 0; i < 6; ++i) ExtData_setInt(one.get(), keys[i], i);
    for (int i = 5; i >= 0; --i) ExtData_setInt(two.get(), keys[i], i);
    EXPECT_EQ(encode(one.get()), encode(two.get()));
    // "a" before "ab" before "a\xff" before "b" before the GBK key (unsigned bytes).
    const std::string bson = bytesOf(encode(one.get()));
    // Each pattern is the type byte of an int, the key and its closing zero; the zero keeps "a"
    // from matching "ab". The literal is split after \x10 because a following a or b would be read
    // as another hex digit.
    EXPECT_LT(bson.find(std::string("\x10"
                                    "Z\0",
                                    3)),
              bson.find(std::string("\x10"
                                    "a\0",
                                    3)));
    EXPECT_LT(bson.find(std::string("\x10"
                                    "ab\0",
                                    4)),
              bson.find(std::string("\x10"
                                    "a\xff\0",
                                    4)));
    EXPECT_LT(bson.find(std::string("\x10"
                                    "b\0",
                                    3)),
              bson.find(std::string("\x10\xb0\xa1\0", 4)));
}

TEST(ExtData, NegativeIntegerAndGbkTextAreWrittenByteForByte) {
    Store s = make();
    ExtData_setInt(s.get(), "n", -1);
    ExtData_setString(s.get(), "t", "\xc4\xe3\xba\xc3");  // GBK text, not converted
    const std::string bson = bytesOf(encode(s.get()));
    EXPECT_NE(bson.find(std::string("\x10n\0\xff\xff\xff\xff", 7)), std::string::npos);
    // Length 5 is four text bytes plus the closing zero. The pattern spells out 12 bytes; the 13th
    // is the literal's own terminator, which matches the end of the document because "t" is the
    // last key.
    EXPECT_NE(bson.find(std::string("\x02t\0\x05\0\0\0\xc4\xe3\xba\xc3\0", 13)), std::string::npos);
}

TEST(ExtData, DecodingGivesBackKeysKindsAndValues) {
    Store s = make();
    ExtData_setInt(s.get(), "i", -123456);
    ExtData_setDouble(s.get(), "d", 3.25);
    ExtData_setString(s.get(), "s", "\xc4\xe3|,\\");
    Store back = make();
    ASSERT_TRUE(ExtData_fromBson(back.get(), encode(s.get()).c_str()));
    ASSERT_EQ(ExtData_size(back.get()), 3u);
    EXPECT_EQ(ExtData_find(back.get(), "i")->kind, ExtValue::Int);
    EXPECT_EQ(ExtData_getInt(back.get(), "i"), -123456);
    EXPECT_EQ(ExtData_find(back.get(), "d")->kind, ExtValue::Double);
    EXPECT_DOUBLE_EQ(ExtData_find(back.get(), "d")->d, 3.25);
    EXPECT_STREQ(ExtData_getString(back.get(), "s"), "\xc4\xe3|,\\");
    // An empty text is an empty store; garbage is refused and changes nothing.
    EXPECT_TRUE(ExtData_fromBson(back.get(), ""));
    EXPECT_FALSE(ExtData_fromBson(back.get(), "not base64!"));
    // Four base64 characters give only three bytes, fewer than the four of a BSON length.
    EXPECT_FALSE(ExtData_fromBson(back.get(), "AAAA"));
    // The accepted empty text did not clear the store either.
    EXPECT_EQ(ExtData_size(back.get()), 3u);
}

TEST(ExtData, ConversionsFollowTheReadingRules) {
    Store s = make();
    // Text is read as leading blanks, a sign and digits up to the first other character; no digits
    // give 0, and a number too large stops at the int maximum.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7x", -7}, {"99999999999", 2147483647}};
    for (const Case& c : cases) {
        ExtData_setString(s.get(), "k", c.text);
        EXPECT_EQ(ExtData_getInt(s.get(), "k"), c.expected) << c.text;
    }
    ExtData_setDouble(s.get(), "k", 2.9);
    EXPECT_EQ(ExtData_getInt(s.get(), "k"), 2);
    ExtData_setDouble(s.get(), "k", -2.9);
    // Truncation goes toward zero; rounding down would give -3.
    EXPECT_EQ(ExtData_getInt(s.get(), "k"), -2);
    ExtData_setDouble(s.get(), "k", 1.0);
    EXPECT_STREQ(ExtData_getString(s.get(), "k"), "1.00");

    ExtData_setInt(s.get(), "a", 7);
    ExtData_setInt(s.get(), "b", 8);
    // The second conversion overwrites the first, so `first` now reads "8" as well. A caller must
    // copy the text before converting another number.
    const char* first = ExtData_getString(s.get(), "a");
    const char* second = ExtData_getString(s.get(), "b");
    EXPECT_EQ(first, second);  // one shared buffer
    EXPECT_STREQ(second, "8");

    // Another kind over an existing key replaces it.
    ExtData_setString(s.get(), "a", "41");
    EXPECT_EQ(ExtData_find(s.get(), "a")->kind, ExtValue::Text);
    EXPECT_EQ(ExtData_getInt(s.get(), "a"), 41);

    // A null store reads as empty and ignores writes.
    ExtData_setInt(nullptr, "a", 1);
    EXPECT_EQ(ExtData_getInt(nullptr, "a"), 0);
    EXPECT_EQ(ExtData_getString(nullptr, "a"), nullptr);
    EXPECT_EQ(ExtData_getString(s.get(), nullptr), nullptr);
}

TEST(ExtData, DatabaseValueEncoding) {
    ExtValue v;
    v.kind = ExtValue::Double;
    v.d = 3.5;
    // Six decimals here, against the two that ExtData_getString gives.
    EXPECT_EQ(ExtData_dbText(v), "3.500000");
    EXPECT_EQ(ExtData_dbType(v), 2);
    v.kind = ExtValue::Int;
    v.i = -7;
    EXPECT_EQ(ExtData_dbText(v), "-7");
    EXPECT_EQ(ExtData_dbType(v), 1);
    Store s = make();
    ExtData_setFromDb(s.get(), "t", "abc", 5);  // an unknown type code reads as text
    EXPECT_EQ(ExtData_find(s.get(), "t")->kind, ExtValue::Text);
    // Code 2 is what ExtData_dbType returns for a double, so a stored pair of text and code
    // restores the kind.
    ExtData_setFromDb(s.get(), "n", "3.5", 2);
    EXPECT_DOUBLE_EQ(ExtData_find(s.get(), "n")->d, 3.5);
}

}  // namespace
