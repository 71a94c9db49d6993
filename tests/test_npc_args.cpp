// The NPC argument-string readers, the script-line readers, window-text centring, the map-object
// command, the random slot pick and the party's global flags.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "map/map_floor.h"
#include "npc/npc_args.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace {

// ---- "|" fields as integers ------------------------------------------------------------------------

TEST(NpcBarInt, MissingEmptyAndPresentFields) {
    // The four readers differ in what they give for a field without a value. For an empty field
    // NPC_getBarInt gives -1 and the others 0; for a missing field UTIL_getBarFieldInt gives 0 and
    // the others -1. A field that has text but no digits is 0 for all four, numbers too large are
    // held at the int limits, and field -1 reads as field 0.
    struct Case {
        const char* text;
        int n;
        int npc, guild, barB, util;
    } cases[] = {
        {"5||7", 0, 5, 5, 5, 5},
        {"5||7", 1, -1, 0, 0, 0},  // empty
        {"5||7", 2, 7, 7, 7, 7},
        {"5||7", 3, -1, -1, -1, 0},  // missing
        {"5|", 1, -1, -1, -1, 0},    // ends right after the bar: missing
        {"", 0, -1, -1, -1, 0},
        {nullptr, 0, -1, -1, -1, 0},
        {"|5", 0, -1, 0, 0, 0},
        {"|5", 1, 5, 5, 5, 5},
        {" -12abc|x", 0, -12, -12, -12, -12},  // blanks, sign, the leading digits
        {" -12abc|x", 1, 0, 0, 0, 0},          // no digits
        {"+8|", 0, 8, 8, 8, 8},
        {"99999999999|-99999999999", 0, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {"99999999999|-99999999999", 1, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        // The second byte of a double-byte character is no bar.
        {"\x81|name|9", 1, 9, 9, 9, 9},
        {"1|2", -1, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the null case gets a text of its
        // own for the message.
        const std::string what = std::string(c.text ? c.text : "(null)") + " field " + std::to_string(c.n);
        EXPECT_EQ(NPC_getBarInt(c.text, c.n), c.npc) << what;
        EXPECT_EQ(GUILD_getBarInt(c.text, c.n), c.guild) << what;
        EXPECT_EQ(NPC_getBarIntB(c.text, c.n), c.barB) << what;
        EXPECT_EQ(UTIL_getBarFieldInt(c.text, c.n), c.util) << what;
    }
}

// An empty field reads as 0 here and a missing one as -1. In "1|2||4" field 2 is empty and gives
// 0, while in "1|2|3|" nothing follows the last bar, so field 3 is missing and gives -1.
TEST(NpcBarInt, FixedFieldReaders) {
    struct Case {
        const char* text;
        int f0, f1, f2, f3;
    } cases[] = {
        {"", -1, -1, -1, -1},   {"|5", 0, 5, -1, -1},    {"1|2|3", 1, 2, 3, -1},
        {"1|2||4", 1, 2, 0, 4}, {"1|2|3|", 1, 2, 3, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NPC_getBarInt0(c.text), c.f0) << c.text;
        EXPECT_EQ(NPC_getBarInt1(c.text), c.f1) << c.text;
        EXPECT_EQ(NPC_getBarInt2(c.text), c.f2) << c.text;
        EXPECT_EQ(NPC_getBarInt3(c.text), c.f3) << c.text;
    }
}

TEST(NpcBarInt, ReadsAtMost263BytesOfAField) {
    // In the first text the 7 is byte 263, the last one read. In the second, 263 zeros come before
    // it, so the 7 falls outside and the value is 0.
    const std::string within = std::string(NPC_BAR_FIELD_MAX - 1, '0') + "7|1";
    const std::string beyond = std::string(NPC_BAR_FIELD_MAX, '0') + "7|1";
    EXPECT_EQ(NPC_getBarInt(within.c_str(), 0), 7);
    EXPECT_EQ(NPC_getBarInt(beyond.c_str(), 0), 0);
    // The limit holds for the bytes converted, not for the search: the bar behind an overlong
    // field is still found.
    EXPECT_EQ(NPC_getBarInt(beyond.c_str(), 1), 1);
}

TEST(NpcBarInt, FirstFieldAsText) {
    // The size counts the terminator, so 4 leaves room for "abc". With size 3 the two-byte
    // character after "a" would not fit whole and is left out.
    struct Case {
        const char* text;
        size_t size;
        const char* expected;
    } cases[] = {
        {"abc|def", 264, "abc"},     {"", 264, ""}, {nullptr, 264, ""}, {"|x", 264, ""},
        {"abcdef", 4, "abc"},         // the caller's buffer
        {"a\xb0\xa1z", 3, "a"},       // never half a character
        {"\xb0|b|c", 264, "\xb0|b"},  // a bar inside a character
    };
    for (const Case& c : cases) {
        char dst[300];
        // Filling the buffer first makes a missing terminator show up as stray X characters in the
        // comparison.
        std::memset(dst, 'X', sizeof dst);
        EXPECT_EQ(NPC_getBarStr0(c.text, dst, c.size), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(dst, c.expected);
    }
    const std::string longField(300, 'q');
    char dst[400];
    // The buffer could take all 300 bytes, so it is the field limit that cuts the text, and the
    // result is the length copied.
    EXPECT_EQ(NPC_getBarStr0(longField.c_str(), dst, sizeof dst), NPC_BAR_FIELD_MAX);
    EXPECT_EQ(std::string(dst), std::string(NPC_BAR_FIELD_MAX, 'q'));
}

// ---- "|" fields as number lists ------------------------------------------------------------------

TEST(NpcBarList, ReadersAndTheirResults) {
    using Reader = int (*)(int, const char*, int*);
    // Ints4, Int, Ints7 and Ints16 return how many numbers they stored, or -1 for a missing field.
    // Ints2 returns the second number itself, so "3,9" gives 9, and 0 when there is no second
    // number or no such field. Numbers beyond a reader's capacity are ignored, and places without
    // a number are not touched.
    struct Case {
        Reader read;
        const char* name;
        int n;
        const char* text;
        int result;
        std::vector<int> out;  // the places after the call; 99 marks one left as it was
    } cases[] = {
        {NPC_getBarFieldInts4, "Ints4", 1, "a|10,20|x", 2, {10, 20, 99, 99}},
        {NPC_getBarFieldInts4, "Ints4", 0, "1,2,3,4,5", 4, {1, 2, 3, 4, 99}},
        {NPC_getBarFieldInts4, "Ints4", 3, "a|b", -1, {99, 99, 99, 99}},
        {NPC_getBarFieldInts4, "Ints4", -1, "1", -1, {99}},
        {NPC_getBarFieldInts2, "Ints2", 0, "3,9", 9, {3, 9}},
        {NPC_getBarFieldInts2, "Ints2", 0, "3", 0, {3, 99}},
        {NPC_getBarFieldInts2, "Ints2", 2, "3", 0, {99, 99}},
        {NPC_getBarFieldInt, "Int", 1, "a||b", 1, {0, 99}},  // an empty field is one number 0
        {NPC_getBarFieldInt, "Int", 1, "5|", 1, {0}},
        {NPC_getBarFieldInt, "Int", 5, "5|", -1, {99}},
        {NPC_getBarFieldInt, "Int", 0, "-7,8", 1, {-7, 99}},
        {NPC_getBarFieldInts7, "Ints7", 0, "1,,3", 3, {1, 0, 3, 99}},
        {NPC_getBarFieldInts7, "Ints7", 1, "x|1,2,3,4,5,6,7,8", 7, {1, 2, 3, 4, 5, 6, 7, 99}},
        {NPC_getBarFieldInts16,
         "Ints16",
         0,
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17",
         16,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99}},
        {NPC_getBarFieldInts16, "Ints16", 0, nullptr, -1, {99}},
    };
    for (const Case& c : cases) {
        // There is one place more than the case lists. It is dropped before the comparison, so a
        // row that must prove a reader stopped in time ends with its own 99.
        std::vector<int> out(c.out.size() + 1, 99);
        EXPECT_EQ(c.read(c.n, c.text, out.data()), c.result) << c.name << " " << (c.text ? c.text : "(null)");
        out.pop_back();
        EXPECT_EQ(out, c.out) << c.name << " " << (c.text ? c.text : "(null)");
    }
}

// ---- script lines ----------------------------------------------------------------------------------

TEST(NpcScriptLine, Normalise) {
    // Outside quotes, letters become lower case and blanks, tabs, underscores and line ends are
    // removed. Inside quotes everything is kept except line ends, and a quote that is never closed
    // runs to the end of the line. A lead byte takes the next byte along unchanged, even if that
    // is a blank.
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"Put Any_Item \"Hello World\"", "putanyitem\"Hello World\""},
        {"A\tB\r\n", "ab"},
        {"say \"A\r\nB_ C\" Then", "say\"AB_ C\"then"},
        {"say \"Unclosed Quote", "say\"Unclosed Quote"},
        {"\xb0"
         "A B",
         "\xb0"
         "Ab"},                // a double-byte character travels whole, case kept
        {"\xb0 x", "\xb0 x"},  // whatever its second byte
        {"x\xb0", "x\xb0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The line is rewritten in place, so each case needs a writable copy.
        char line[NPC_SCRIPT_LINE_SIZE];
        std::snprintf(line, sizeof line, "%s", c.line);
        NPC_normalizeLine(line);
        EXPECT_STREQ(line, c.expected) << c.line;
    }
}

TEST(NpcScriptLine, NormaliseKeepsTo1023BytesAndWholeCharacters) {
    // The buffer is 200 bytes longer than a script line may be, so the cut must come from the
    // function's own limit.
    char line[NPC_SCRIPT_LINE_SIZE + 200];
    std::memset(line, 'A', sizeof line - 1);
    line[sizeof line - 1] = '\0';
    NPC_normalizeLine(line);
    EXPECT_EQ(std::strlen(line), size_t{NPC_SCRIPT_LINE_SIZE - 1});
    EXPECT_EQ(line[0], 'a');

    // 1022 single bytes and one pair make 1024 bytes. A plain cut at 1023 would keep half the
    // pair, so the whole pair goes and 1022 bytes remain.
    std::string text(NPC_SCRIPT_LINE_SIZE - 2, 'a');
    text += "\xb0\xa1";
    std::snprintf(line, sizeof line, "%s", text.c_str());
    NPC_normalizeLine(line);
    EXPECT_EQ(std::strlen(line), size_t{NPC_SCRIPT_LINE_SIZE - 2});
}

class NpcScriptFile : public ::testing::Test {
  protected:
    FILE* open(const std::string& text) {
        const std::string path = tmp.file("script.txt");
        testenv::writeFile(path, text);
        // Opened in binary so that the carriage returns reach the readers on every platform.
        file_ = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file_, nullptr);
        return file_;
    }
    void TearDown() override {
        // A test that closes the file itself sets the pointer to null, which keeps it from being
        // closed twice.
        if (file_) std::fclose(file_);
    }
    testenv::TempDir tmp;
    FILE* file_ = nullptr;
};

TEST_F(NpcScriptFile, ItemCountAndWatchEventLines) {
    // Five lines in the file: a comment, an empty line, a lone carriage return, a command, and a
    // last line without a line end.
    const std::string text = "# comment\n\n\r\nGive Item_A \"X Y\"\r\nEnd";
    using Reader = int (*)(FILE*, char*);
    struct Case {
        Reader read;
        int* counter;
        std::vector<std::pair<std::string, int>> lines;  // each line and the counter after it
    } cases[] = {
        {NPC_ItemCountReadLine, &NPC_ItemCountLineNo, {{"giveitema\"X Y\"", 4}, {"end", 5}}},
        {NPC_WatchEventReadLine, &NPC_WatchEventLineNo, {{"\r", 3}, {"giveitema\"X Y\"\r", 4}, {"end", 5}}},
    };
    for (const Case& c : cases) {
        FILE* f = open(text);
        *c.counter = 0;
        char out[NPC_SCRIPT_LINE_SIZE];
        for (const auto& [line, count] : c.lines) {
            ASSERT_EQ(c.read(f, out), 1);
            EXPECT_EQ(std::string(out), line);
            EXPECT_EQ(*c.counter, count);
        }
        // The end of the file gives 0 and does not advance the counter.
        EXPECT_EQ(c.read(f, out), 0);
        EXPECT_EQ(*c.counter, 5);
        std::fclose(f);
        file_ = nullptr;
    }
}

TEST_F(NpcScriptFile, LongLineIsOneLine) {
    FILE* f = open(std::string(1500, 'A') + "\nNext\n");
    NPC_ItemCountLineNo = 0;
    char out[NPC_SCRIPT_LINE_SIZE];
    ASSERT_EQ(NPC_ItemCountReadLine(f, out), 1);
    // The first 1023 bytes are kept and the rest of the long line is thrown away, not handed out
    // as another line. The next read therefore gives "next", and the counter stands at 2.
    EXPECT_EQ(std::string(out), std::string(NPC_SCRIPT_LINE_SIZE - 1, 'a'));
    ASSERT_EQ(NPC_ItemCountReadLine(f, out), 1);
    EXPECT_STREQ(out, "next");
    EXPECT_EQ(NPC_ItemCountLineNo, 2);
    EXPECT_EQ(NPC_ItemCountReadLine(nullptr, out), 0);
}

// ---- window texts ----------------------------------------------------------------------------------

TEST(NpcCenterText, Lines) {
    const std::string ten = "0123456789";
    const std::string fortySix(46, 'x');
    const std::string fortyFive(45, 'x');
    const std::string twoHundred(200, 'y');
    const std::string threeHundred(300, 'w');
    // A line is centred in 46 columns, with half of the free columns, rounded up, put in front.
    // Ten characters get (46 - 10) / 2 = 18 blanks, 45 get one, and 46 or more get none. The break
    // is the two characters backslash and n, and an empty line after it still gets 23 blanks.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {ten, std::string(18, ' ') + ten},
        {fortySix, fortySix},
        {fortyFive, " " + fortyFive},
        {"ab\\ncdef", std::string(22, ' ') + "ab\\n" + std::string(21, ' ') + "cdef"},
        {"ab\\n", std::string(22, ' ') + "ab\\n" + std::string(23, ' ')},
        {twoHundred + "\\nz", twoHundred + "\\n" + std::string(23, ' ') + "z"},
        // A line keeps 255 bytes, whole characters only; the next line is still centred.
        {threeHundred + "\\nz", std::string(255, 'w') + "\\n" + std::string(23, ' ') + "z"},
        {std::string(254, 'w') + "\xb0\xa1" + "tail", std::string(254, 'w')},
        // A backslash that is the second byte of a character breaks no line.
        {"\x81\\n", std::string(22, ' ') + "\x81\\n"},
    };
    for (const Case& c : cases) {
        // The text grows in place, so the array must have room for the blanks as well.
        char text[1024];
        std::snprintf(text, sizeof text, "%s", c.text.c_str());
        NPC_centerText(text, sizeof text);
        EXPECT_EQ(std::string(text), c.expected) << c.text;
    }
}

TEST(NpcCenterText, KeepsToItsBuffer) {
    // "abc" would get 22 blanks in front, but the buffer holds nine characters and a terminator,
    // so only blanks fit.
    char small[10] = "abc";
    NPC_centerText(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(9, ' '));

    std::string many;
    // Each line becomes 20 blanks, 6 bytes of text and 2 for the break. Forty lines make 1120
    // bytes, which is more than the limit of 1023 though less than the buffer.
    for (int i = 0; i < 40; ++i)
        many +=
            "\xb0\xa1"
            "line\\n";
    char text[2048];
    std::snprintf(text, sizeof text, "%s", many.c_str());
    NPC_centerText(text, sizeof text);
    const size_t length = std::strlen(text);
    EXPECT_LE(length, 1023u);
    // Ends on a whole character: the text is blanks, "line\n" and pairs only.
    const std::string result(text);
    const size_t lastLead = result.rfind('\xb0');
    ASSERT_NE(lastLead, std::string::npos);
    // A cut inside a pair would leave its lead byte as the last byte of the text, at length - 1.
    EXPECT_LT(lastLead + 1, length);
}

// ---- the map-object command, the random slot, the party's flags ---------------------------------------

class NpcWorldHelpers : public chartest::CharFixture {};

TEST_F(NpcWorldHelpers, TheArgumentOfAnNpcWithoutOneIsEmpty) {
    Chara* npc = player(4, "npc", 9, 9);
    CHAR_setPtr<char>(npc, CHAR_NPC_ARGUMENT_PTR, nullptr);
    EXPECT_STREQ(NPC_getArgument(npc), "");
    char arg[] = "150|1|2";
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, arg);
    // This compares addresses, not texts: the stored pointer itself comes back, so it lives only
    // as long as the array.
    EXPECT_EQ(NPC_getArgument(npc), arg);
}

TEST_F(NpcWorldHelpers, ParseIntList5SetsTheObjectAndSendsTheCell) {
    // The watcher stands near the cell 5,6, so it is the one to receive the map update that is
    // counted at the end.
    player(3, "watcher", 8, 8);
    const std::string text = "0,100,5,+6,202;rest";
    const char* cursor = text.c_str();
    ASSERT_EQ(NPC_parseIntList5(&cursor), 1);
    // The cursor is left on the first character after the fifth number, so the caller can go on
    // reading there.
    EXPECT_STREQ(cursor, ";rest");
    int tile = -1, object = -1;
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 5, 6, &tile, &object), 1);
    EXPECT_EQ(tile, 100);
    EXPECT_EQ(object, 202);
    EXPECT_EQ(named(3, "aBS").size(), 1u);
}

TEST_F(NpcWorldHelpers, ParseIntList5WithoutItsCommasChangesNothing) {
    player(3, "watcher", 8, 8);
    // The texts have too few numbers, a blank or a semicolon in place of a comma, or nothing at
    // all. On failure the cursor stays where it was and neither the map nor the watcher sees
    // anything.
    for (const char* text : {"0,100,5,6", "0,100,5 6,202", "0;100,5,6,202", ""}) {
        const char* cursor = text;
        EXPECT_EQ(NPC_parseIntList5(&cursor), 0) << text;
        EXPECT_EQ(cursor, text);
    }
    int tile = -1, object = -1;
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 5, 6, &tile, &object), 1);
    EXPECT_EQ(object, 0);
    EXPECT_TRUE(named(3, "aBS").empty());
    EXPECT_EQ(NPC_parseIntList5(nullptr), 0);
}

TEST(NpcRandomSlot, CountsRoundTheIdsPresent) {
    // Two ids are present, so the draw counts round them: 0 gives 5, 1 gives 9, 2 gives 5 again.
    // With draws from 0 to 6 the first id comes up four times in seven.
    const int ids[NPC_RANDOM_SLOTS] = {5, -1, -1, -1, -1, -1, 9};
    const int expected[NPC_RANDOM_SLOTS] = {5, 9, 5, 9, 5, 9, 5};
    for (int j = 0; j < NPC_RANDOM_SLOTS; ++j) {
        QueuedRandom random;
        random.push(j);
        EXPECT_EQ(NPC_pickRandomSlot(ids), expected[j]) << "j " << j;
        ASSERT_EQ(random.asked().size(), 1u);
        // The draw covers all seven slots however many are filled, and there is exactly one draw
        // for each pick.
        EXPECT_EQ(random.asked()[0], std::make_pair(0, 6));
    }
    const int three[NPC_RANDOM_SLOTS] = {-1, 4, -1, 0, -1, 8, -1};  // 0 is an id, not an empty slot
    QueuedRandom random;
    random.push(4);
    EXPECT_EQ(NPC_pickRandomSlot(three), 0);  // 4 mod 3 = 1: the second id present
}

TEST(NpcRandomSlot, AllEmptyDrawsNothing) {
    const int none[NPC_RANDOM_SLOTS] = {-1, -1, -1, -1, -1, -1, -1};
    QueuedRandom random;  // fails the test on any draw
    EXPECT_EQ(NPC_pickRandomSlot(none), -1);
    EXPECT_EQ(NPC_pickRandomSlot(nullptr), -1);
}

// Flags are kept in 32-bit words, and the answer is the word masked to the flag, not 1. Flag 40 is
// bit 8 of the second word and gives 1 << 8; flag 33 gives 1 << 1. Callers may only test the
// result for zero.
TEST_F(NpcWorldHelpers, PartyGlobalFlagOfTheFirstMemberThatHasIt) {
    Chara* leader = player(1, "leader", 10, 10);
    Chara* first = player(2, "first", 11, 10);
    Chara* second = player(3, "second", 12, 10);
    EXPECT_EQ(NPC_partyHasGlobalFlag(leader, 33), 0);
    NPC_setGlobalFlag(leader, 40);
    EXPECT_EQ(NPC_partyHasGlobalFlag(leader, 40), 1 << 8);  // alone: its own word
    EXPECT_EQ(NPC_partyHasGlobalFlag(first, 40), 0);

    // The leader holds the list of members while a member holds only its leader in place 0, so a
    // member's question has to go through the leader to reach the others.
    leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CharaPlayerExt* ext = CHAR_getPlayerExt(leader);
    ext->party[0] = leader;
    ext->party[1] = first;
    ext->party[2] = second;
    for (Chara* m : {first, second}) {
        m->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
        CHAR_getPlayerExt(m)->party[0] = leader;
    }
    NPC_setGlobalFlag(second, 33);
    NPC_setGlobalFlag(second, 34);
    struct Case {
        Chara* asker;
        int bit, expected;
    } cases[] = {
        {first, 33, 1 << 1},  // the word of the member that has it, masked
        {second, 33, 1 << 1}, {leader, 40, 1 << 8}, {first, 40, 1 << 8},
        {first, 41, 0},       {first, 31, 0},       {first, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NPC_partyHasGlobalFlag(c.asker, c.bit), c.expected) << c.bit;
    NPC_setGlobalFlag(first, 31);
    // Flag 31 is the sign bit of the first word, so the answer is negative and a test for greater
    // than zero would miss it.
    EXPECT_EQ(NPC_partyHasGlobalFlag(second, 31), INT_MIN);  // the top bit is a non-zero word too
    EXPECT_EQ(NPC_partyHasGlobalFlag(nullptr, 31), 0);
}

}  // namespace
