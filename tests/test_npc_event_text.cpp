// Texts that NPCs show: the @ codes (name, item name, stamp count, house and ship times, centring) and
// the checked formatter that fills message texts used as formats.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/checked_format.h"
#include "core/translate.h"
#include "npc/npc_event.h"
#include "test_item_text_fixture.h"

namespace {

using testenv::gbk;

std::string checked(const char* format, std::initializer_list<CheckedArg> args, size_t size = 256) {
    char out[512];
    std::memset(out, 'Z', sizeof out);
    const size_t n = UTIL_formatChecked(out, size, format, args);
    EXPECT_EQ(n, std::strlen(out)) << format;
    EXPECT_LT(n, size) << format;
    return out;
}

TEST(CheckedFormat, FillsOnlyTheConversionsItsValuesFit) {
    struct Case {
        const char* format;
        std::string expected;
    } cases[] = {
        {"%s has %d", "hero has 7"},
        {"%d %s", "%d hero"},        // an integer conversion does not take the text; the text then fits %s
        {"%s %s %s", "hero %s %s"},  // the second value is an integer
        {"%5d|%-4s|", "%5d|hero|"},
        {"%n%p%x", "%n%p%x"},  // never "n" or "p"; "x" does not take the text that comes next
        {"100%% %", "100% %"},
        {"%1$s %*d %.*s", "%1$s %*d %.*s"},
        {"%9999d", "%9999d"},  // widths of more than three digits are text
        {"%ld/%lld/%hd/%c", "%ld/%lld/%hd/%c"},
        {"", ""},
        {"%", "%"},
        {"\xb0%s", "\xb0%s"},  // the second byte of a character is no "%"
    };
    for (const Case& c : cases) EXPECT_EQ(checked(c.format, {"hero", 7}), c.expected) << c.format;
    EXPECT_EQ(checked("%ld/%03x/%c/%u", {70000, 255, 65, -1}), "70000/0ff/A/4294967295");
    EXPECT_EQ(checked("%5d|%-4s|", {42, "ab"}), "   42|ab  |");
    EXPECT_EQ(checked("%s", {static_cast<const char*>(nullptr)}), "");
    EXPECT_EQ(checked(nullptr, {1}), "");
}

TEST(CheckedFormat, StaysInItsBufferAndKeepsCharactersWhole) {
    EXPECT_EQ(checked("abcdef", {}, 4), "abc");
    EXPECT_EQ(checked("a\xb0\xa1z", {}, 3), "a");
    EXPECT_EQ(checked("%s", {std::string(600, 'q').c_str()}, 300), std::string(299, 'q'));
    EXPECT_EQ(checked("%999s", {"x"}, 100), std::string(99, ' '));
    char one[1] = {'Z'};
    EXPECT_EQ(UTIL_formatChecked(one, 1, "abc", {}), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(UTIL_formatChecked(nullptr, 0, "abc", {}), 0u);
}

TEST(CheckedFormat, TextPrecisionAndWidthKeepCharactersAndLongTextsWhole) {
    const char* pair = "\xb0\xa1z";
    struct Case {
        const char* format;
        std::string expected;
    } cases[] = {
        {"%.1s|", "|"},  // the precision never holds half a character
        {"%.2s|", "\xb0\xa1|"},
        {"%.3s|", "\xb0\xa1z|"},
        {"%.0s|", "|"},
        {"%-5s|", "\xb0\xa1z  |"},
        {"%05s|", "  \xb0\xa1z|"},
        {"%2.2s|", "\xb0\xa1|"},
    };
    for (const Case& c : cases) EXPECT_EQ(checked(c.format, {pair}), c.expected) << c.format;
    // A width on a text longer than any work buffer still takes the text whole.
    const std::string big(3000, 'q');
    char out[2048];
    EXPECT_EQ(UTIL_formatChecked(out, sizeof out, "%5s", {big.c_str()}), sizeof out - 1);
    EXPECT_EQ(std::string(out), std::string(sizeof out - 1, 'q'));
    // Flags that mean nothing for the letter are dropped rather than handed to printf.
    EXPECT_EQ(checked("%#d|%+c|%03c|%#x|%+d", {5, 65, 66, 255, 7}), "5|A|  B|0xff|+7");
}

class EventText : public itemtest::ItemTextFixture {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    std::string expand(Chara* c, const std::string& src, int* centre = nullptr, size_t size = 1024) {
        char out[1024];
        std::memset(out, 'Z', sizeof out);
        const int r = NPC_EventExpandText(c, src.c_str(), out, size);
        if (centre) *centre = r;
        EXPECT_LT(std::strlen(out), size);
        return out;
    }
    static std::string msg(int id, int a) { return TRANSLATE_format(nullptr, 0, id, a); }
    static std::string msg(int id, int a, int b) { return TRANSLATE_format(nullptr, 0, id, a, b); }
};

TEST_F(EventText, NameItemAndStampCodes) {
    Chara* c = viewer();
    const int weapon = item();
    const int stamp = item([](ItemPart& p) {
        p.data[ITEMSET_ID] = 7005;
        p.data[ITEMSET_TYPE] = 48;
        p.data[ITEMSET_VAR2] = 3;
    });
    const int plain = item([](ItemPart& p) { p.data[ITEMSET_ID] = 7006; });
    give(c, 0, weapon);
    give(c, 9, stamp);
    give(c, 10, plain);
    const std::string name = ITEM_getDisplayName(weapon);
    struct Case {
        std::string src, expected;
        int centre;
    } cases[] = {
        {"hi @n!", "hi p1!", 0},
        {"@N", "p1", 0},
        {"@x @", "@x @", 0},
        {"@@N", "@p1", 0},
        {"a@Cb", "ab", 1},
        {"@c", "", 1},
        {"@I0", name, 0},
        {"@i0,", name + ",", 0},
        {"@I99", "", 0},  // beyond the item slots
        {"@I-1x", "x", 0},
        {"@I1", "", 0},   // an empty slot
        {"@I", "", 0},    // no number
        {"@I+", "+", 0},  // a sign without a digit is text
        {"@S7005", "3", 0},
        {"@S7006", "", 0},  // no stamp card
        {"@S9", "", 0},
        {"\xb0@N", "\xb0@N", 0},  // a second byte is never a code
        {"end\xb0", "end\xb0", 0},
    };
    for (const Case& k : cases) {
        int centre = -1;
        EXPECT_EQ(expand(c, k.src, &centre), k.expected) << k.src;
        EXPECT_EQ(centre, k.centre) << k.src;
    }
    EXPECT_EQ(expand(nullptr, "@N@I0@H-"), "-");
}

TEST_F(EventText, HouseAndShipTimesPickTheirFormatByTheirOwnValue) {
    Chara* c = viewer();
    struct Case {
        int left;
        std::string expected;
    } cases[] = {
        {90, msg(1220, 1)},
        {30, msg(1219, 30)},
        {3 * 3600 + 5 * 60, msg(1221, 3, 5)},
        {2 * 86400 + 3600 + 120, std::string(TRANSLATE_format(nullptr, 0, 1222, 2, 1, 2))},
    };
    for (const Case& k : cases) {
        c->data[CHAR_HOUSELIMIT] = NowTime.sec + k.left;
        EXPECT_EQ(expand(c, "@H"), k.expected) << k.left;
    }
    // No ship exists yet: both ship codes show the -1 time as minutes and seconds.
    const std::string none = msg(1224, 0, -1);
    EXPECT_EQ(expand(c, "@D5|@T5,2|@T5|@T5,x"), none + "|" + none + "||x");
    EXPECT_EQ(expand(c, "@D"), "");
}

TEST_F(EventText, ALongExpansionStaysInTheDestination) {
    Chara* c = viewer();
    std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", std::string(31, 'n').c_str());
    std::string src;
    for (int i = 0; i < 100; ++i) src += "@N\xb0\xa1";
    const std::string out = expand(c, src, nullptr, 100);
    EXPECT_EQ(out.size(), 99u);
    const std::string small = expand(c, "ab\xb0\xa1", nullptr, 4);
    EXPECT_EQ(small, "ab");
}

}  // namespace
