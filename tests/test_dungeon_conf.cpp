// The dungeon start-up tables: configuration, make-time and border readers, and the border tile
// matching that reads them.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_read.h"
#include "support/queued_random.h"
#include "support/test_capture.h"
#include "support/test_env.h"

namespace {

using testenv::captured;

// Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa". The tests use it where a message must appear an exact number of times, once per bad line
// or column.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// The tables under test are globals, so the fixture brings them to a known state: SetUp loads a
// small image table and clears the border tables, and TearDown frees or clears what a test loaded.
// The read helpers write a text to a file or pass it straight to a reader, and hand back what the
// reader printed, so a test can check tables and messages together.
class DungeonConf : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        // The record is reset before the path is set, and the path is set before
        // MAP_readImageFile, which takes no argument and finds its file through this field.
        SetupConfig = SetupConfigRecord{};
        std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s",
                      tmp.file("maptile.txt").c_str());
        // Images 0, 100, 101 and 1234 are the ones with a row. configColumns relies on 100 being
        // there, and the refusal tests rely on 999, 555 and 666 being absent.
        testenv::writeFile(SetupConfig.maptilefile, "0 1 1 1\n100 1 1 1\n101 1 1 0\n1234 1 1 1\n");
        ASSERT_EQ(MAP_readImageFile(), 1);
        MAP_autodungeon_clearBorderTables();
    }
    void TearDown() override {
        MAP_autodungeon_freeConfTable();
        MAP_autodungeon_freeMakeTimeTable();
        MAP_autodungeon_clearBorderTables();
        MAP_freeImageInfo();
    }

    // A valid configuration line: texts, then field n = n + 1000 except the image fields (100).
    static std::vector<std::string> configColumns() {
        std::vector<std::string> c = {"cave", " B", "F"};
        // Field f lands in column f + 4, counted from 1, behind the three texts. With the 119
        // columns of a full row that makes 116 numbers, and column 4, the configuration id, gets
        // 1000.
        for (int f = 0; f < DUNGEON_CONF_INTS; ++f) c.push_back(std::to_string(f + 1000));
        // These columns are checked against the image table. Left alone, column 23 would hold
        // 1019, which has no row in the tile file, and the line would be refused for a reason the
        // test did not choose.
        for (int column : {23, 24, 25, 26, 27, 28, 29, 30, 37, 38}) c[column - 1] = "100";
        return c;
    }
    // Puts a tab between columns but none at the end, so the column count the reader sees is
    // exactly c.size().
    static std::string join(const std::vector<std::string>& c) {
        std::string line;
        for (size_t i = 0; i < c.size(); ++i) line += (i ? "\t" : "") + c[i];
        return line;
    }
    // The lambda stores the reader's return value through the reference, because captured itself
    // returns the printed text. Each call overwrites the same file; pass no `out` when the
    // messages do not matter.
    int readConf(const std::string& text, std::string* out = nullptr) {
        const std::string path = tmp.file("dungeonconf.txt");
        testenv::writeFile(path, text);
        int result = 0;
        const std::string printed = captured([&] { result = MAP_autodungeon_readConfFileAt(path.c_str()); });
        if (out) *out = printed;
        return result;
    }
    int readMakeTime(const std::string& text, std::string* out = nullptr) {
        const std::string path = tmp.file("maketime.txt");
        testenv::writeFile(path, text);
        int result = 0;
        const std::string printed =
            captured([&] { result = MAP_autodungeon_readMakeTimeFileAt(path.c_str()); });
        if (out) *out = printed;
        return result;
    }
    // Reads from memory with an explicit length, without a file. The tables are not cleared first,
    // so successive calls in one test add to what is already loaded; CornerPatternsPickTheirList
    // depends on that.
    std::string readBorder(const std::string& text) {
        return captured([&] { MAP_autodungeon_readBorderText(text.data(), text.size()); });
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the path kept in
    // SetupConfig stays usable through the whole test.
    testenv::TempDir tmp;
};

// ---- configurations ----------------------------------------------------------------------------

TEST_F(DungeonConf, ConfigLinesByColumnCountAndImages) {
    // badValue is read when badColumn is not 0, and printed is looked up when printedTimes is not
    // 0, so the empty strings in the table are never searched for.
    struct Case {
        const char* name;
        int extraColumns;  // below 0 drops columns
        int badColumn;     // 1-based column to replace, 0 none
        const char* badValue;
        int accepted;
        const char* printed;
        int printedTimes;
    };
    // The offset is 200000: 201234 is looked up as image 1234 and 200101 as 101, both present in
    // the tile file. The row with 121 columns is still accepted and complains twice, once for each
    // surplus column.
    const Case cases[] = {
        {"exactly 119 columns", 0, 0, "", 1, "", 0},
        {"118 columns", -1, 0, "", 0, "err: Too few columns", 1},
        {"121 columns", 2, 0, "", 1, "err: columns over", 2},
        {"image with the offset", 0, 25, "201234", 1, "", 0},
        {"unknown image", 0, 23, "999", 0, "Invalid obj imagenumber :[999]", 1},
        {"image 65535", 0, 38, "65535", 0, "Invalid obj imagenumber :[65535]", 1},
        {"negative image", 0, 30, "-4", 0, "Invalid obj imagenumber :[-4]", 1},
        {"no image record", 0, 37, "200101", 1, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> columns = configColumns();
        if (c.badColumn) columns[c.badColumn - 1] = c.badValue;
        // Adding a negative int to the unsigned size wraps round to the wanted value: 119 plus -1
        // gives 118.
        if (c.extraColumns < 0) columns.resize(columns.size() + c.extraColumns);
        for (int i = 0; i < c.extraColumns; ++i) columns.push_back("7");
        std::string out;
        const int result = readConf("# one line\n" + join(columns) + "\r\n", &out);
        EXPECT_EQ(result, c.accepted) << c.name << "\n" << out;
        // Earlier cases have already loaded a row, so a count of 0 after a refused line shows that
        // each read replaces the table instead of adding to it.
        EXPECT_EQ(DungeonConfigNum, c.accepted) << c.name;
        if (c.printedTimes) {
            EXPECT_EQ(countOf(out, c.printed), c.printedTimes) << c.name << "\n" << out;
        }
        if (c.printedTimes && !c.accepted) {
            EXPECT_TRUE(out.find(":2 ") != std::string::npos || out.find("line [2]") != std::string::npos)
                << c.name << " names its line\n"
                << out;
        }
    }
}

// Both columns hold images without a row, but the check stops at its first failure, so a single
// number is printed. Column 27 is checked before column 25, hence 666 and not 555.
TEST_F(DungeonConf, FirstFailingImageColumnIsReportedInCheckOrder) {
    std::vector<std::string> columns = configColumns();
    columns[25 - 1] = "555";  // checked last
    columns[27 - 1] = "666";
    std::string out;
    EXPECT_EQ(readConf(join(columns) + "\n", &out), 0);
    EXPECT_NE(out.find("[666]"), std::string::npos) << out;
    EXPECT_EQ(out.find("[555]"), std::string::npos) << out;
}

TEST_F(DungeonConf, ColumnsFillFieldsInFileOrder) {
    std::vector<std::string> columns = configColumns();
    // Longer than the name field on purpose: of the 80 characters 63 are kept, and the copy still
    // ends in a terminator.
    columns[0] = std::string(80, 'n');
    columns[25 - 1] = "201234";
    ASSERT_EQ(readConf(join(columns) + "\n"), 1);
    const DungeonConfig& cfg = DungeonConfigTable[0];
    EXPECT_EQ(cfg.cfgId, 1000);
    EXPECT_EQ(cfg.lifeSeconds, 1004);
    EXPECT_EQ(cfg.enterYMax, 1010);
    EXPECT_EQ(cfg.maxDungeons, 1017);
    EXPECT_EQ(cfg.mazeImage3, 201234);  // kept as written, read through the offset
    EXPECT_EQ(MAP_autodungeon_imageNumber(cfg.mazeImage3), 1234);
    EXPECT_EQ(cfg.floorNameMode, 1035);
    EXPECT_EQ(cfg.mazeSwitch, 1053);
    // The repeated groups are laid out one after another. Ten objects of four numbers take 1054 to
    // 1093, and eight NPCs of two numbers take 1098 to 1113, so checking the first and last member
    // of a group catches a shift anywhere inside it.
    EXPECT_EQ(cfg.objects[0].image, 1054);
    EXPECT_EQ(cfg.objects[9].group, 1093);
    EXPECT_EQ(cfg.bossNpcId, 1094);
    EXPECT_EQ(cfg.pilotId, 1097);
    EXPECT_EQ(cfg.autoNpcs[0].npcId, 1098);
    EXPECT_EQ(cfg.autoNpcs[7].percent, 1113);
    EXPECT_EQ(cfg.noticeId, 1114);
    EXPECT_EQ(cfg.floorTag, 1115);
    EXPECT_EQ(std::string(cfg.name), std::string(63, 'n'));
    EXPECT_STREQ(cfg.floorInfix, " B");
    EXPECT_STREQ(cfg.floorSuffix, "F");
}

// Rows a and b share id 5, the bad row lacks its last column and is dropped, and the long line has
// id 6. The kept rows move up without a gap: a is index 0, b index 1 and the long line index 2.
// One bad line does not fail the file, and a duplicate id is stored although a lookup by id stops
// at the first.
TEST_F(DungeonConf, FileKeepsGoodRowsAndLooksUpIds) {
    std::vector<std::string> a = configColumns(), b = configColumns(), bad = configColumns();
    a[3] = "5";
    b[3] = "5";
    b[0] = "second";
    bad[3] = "9";
    bad.pop_back();
    // A line far longer than any fixed buffer stays one row.
    std::vector<std::string> longLine = configColumns();
    longLine[3] = "6";
    longLine[1] = std::string(3000, 'x');
    std::string out;
    ASSERT_EQ(
        readConf("#c\n\n" + join(a) + "\n" + join(bad) + "\n" + join(b) + "\n" + join(longLine) + "\n", &out),
        1);
    EXPECT_EQ(DungeonConfigNum, 3) << out;
    EXPECT_NE(out.find("3"), std::string::npos);
    EXPECT_EQ(MAP_autodungeon_getConfigIndex(5), 0);  // first match wins
    EXPECT_EQ(MAP_autodungeon_getConfigIndex(6), 2);
    EXPECT_EQ(MAP_autodungeon_getConfigIndex(9), -1);
    EXPECT_EQ(MAP_autodungeon_isKnownConfig(6), 1);
    EXPECT_EQ(MAP_autodungeon_isKnownConfig(9), 0);
    EXPECT_STREQ(DungeonConfigTable[1].name, "second");
}

// The reader returns 0 when it ends up with no row at all, whether the file held just comments,
// just refused lines, or could not be opened.
TEST_F(DungeonConf, ConfigFileFailures) {
    std::string out;
    EXPECT_EQ(readConf("# only comments\n\n", &out), 0);
    EXPECT_NE(out.find("error: nothing data in dungeonconf"), std::string::npos) << out;
    std::vector<std::string> shortLine = configColumns();
    shortLine.resize(50);
    EXPECT_EQ(readConf(join(shortLine) + "\n", &out), 0);
    EXPECT_EQ(DungeonConfigNum, 0);
    out = captured([] { EXPECT_EQ(MAP_autodungeon_readConfFileAt("/nonexistent/dungeonconf.txt"), 0); });
    EXPECT_NE(out.find("can not open [/nonexistent/dungeonconf.txt]"), std::string::npos) << out;
    // Numbers beyond 32 bits saturate instead of wrapping.
    std::vector<std::string> huge = configColumns();
    huge[3] = "99999999999999999999";
    ASSERT_EQ(readConf(join(huge) + "\n"), 1);
    EXPECT_EQ(DungeonConfigTable[0].cfgId, INT32_MAX);
}

// A line that is only a carriage return is a Windows blank line; any other line starting with one is
// data, and too short to be a row.
TEST_F(DungeonConf, LinesStartingWithACarriageReturnAreDataUnlessBlank) {
    std::vector<std::string> good = configColumns();
    good[3] = "5";
    std::string out;
    ASSERT_EQ(readConf("\r\n" + join(good) + "\r\n\r\n", &out), 1);
    EXPECT_EQ(DungeonConfigNum, 1) << out;
    EXPECT_EQ(out.find("Too few columns"), std::string::npos) << out;
    ASSERT_EQ(readConf("\r\n\rx\n" + join(good) + "\n", &out), 1);
    EXPECT_EQ(DungeonConfigNum, 1) << out;
    EXPECT_NE(out.find("Too few columns"), std::string::npos) << out;
    ASSERT_EQ(readMakeTime("\r\n\r7\t*\t*\t*\t*\n\r\n8\t*\t*\t*\t*\r\n", &out), 1);
    EXPECT_EQ(DungeonMakeTimeNum, 1) << out;
    EXPECT_EQ(DungeonMakeTimeTable[0].id, 8);
    EXPECT_EQ(countOf(out, "Syntax Error"), 1) << out;
    EXPECT_NE(out.find("line:2"), std::string::npos) << out;
}

// The first argument picks the reason text: 3 gives text 331, and the unknown 99 falls back to
// text 328. Expected texts are fetched through TRANSLATE_getText, so the test does not depend on
// their wording. A null name is allowed.
TEST_F(DungeonConf, ReportLineNamesReasonIdAndName) {
    const std::string out = captured([] {
        MAP_autodungeon_reportError(3, 77, 12, "cave");
        MAP_autodungeon_reportError(99, 78, 12, nullptr);
    });
    EXPECT_NE(out.find(":77, " + std::string(TRANSLATE_getText(331)) + " cfgid: 12 cave"), std::string::npos)
        << out;
    EXPECT_NE(out.find(":78, " + std::string(TRANSLATE_getText(328))), std::string::npos) << out;
}

// ---- make times --------------------------------------------------------------------------------

TEST_F(DungeonConf, MakeTimeRows) {
    // The first list holds 0, 2, ... 58 and shows that a long list is read to its end. The second
    // holds 70 values, 0 to 59 and then 0 to 9 again, more than the 60 slots checked below.
    std::string minutes30, minutes70;
    for (int i = 0; i < 30; ++i) minutes30 += (i ? "," : "") + std::to_string(i * 2);
    for (int i = 0; i < 70; ++i) minutes70 += (i ? "," : "") + std::to_string(i % 60);
    std::string out;
    ASSERT_EQ(readMakeTime("# rows\n7\t*\t1,15\t*\t0,30\r\n"
                           "8\t1\t2\t3\n"  // four columns only
                           "9\t2,,4\t*\t*\t" +
                               minutes30 +
                               "\n"
                               "10\t*\t*\t*\t" +
                               minutes70 + "\n",
                           &out),
              1);
    ASSERT_EQ(DungeonMakeTimeNum, 3) << out;
    EXPECT_NE(out.find("Syntax Error file:"), std::string::npos) << out;
    EXPECT_NE(out.find("line:3"), std::string::npos) << out;
    const DungeonMakeTime& r7 = DungeonMakeTimeTable[0];
    EXPECT_EQ(r7.id, 7);
    // A "*" is stored as one marker in slot 0 with -1 after it. The lookup then accepts values
    // that were never written out, such as hour 23 and month 12 in the checks below.
    EXPECT_EQ(r7.months[0], DUNGEON_MAKETIME_ANY);
    EXPECT_EQ(r7.months[1], -1);
    const struct {
        const int32_t* list;
        int slots;
        int value;
        int has;
    } checks[] = {
        {r7.days, DUNGEON_MAKETIME_DAYS, 1, 1},        {r7.days, DUNGEON_MAKETIME_DAYS, 15, 1},
        {r7.days, DUNGEON_MAKETIME_DAYS, 2, 0},        {r7.hours, DUNGEON_MAKETIME_HOURS, 23, 1},
        {r7.minutes, DUNGEON_MAKETIME_MINUTES, 30, 1}, {r7.minutes, DUNGEON_MAKETIME_MINUTES, 31, 0},
        {r7.months, DUNGEON_MAKETIME_MONTHS, 12, 1},
    };
    for (const auto& c : checks)
        EXPECT_EQ(MAP_autodungeon_makeTimeListHas(c.list, c.slots, c.value), c.has) << c.value;
    const DungeonMakeTime& r9 = DungeonMakeTimeTable[1];
    EXPECT_EQ(r9.months[0], 2);
    EXPECT_EQ(r9.months[1], -1);  // a missing value ends the list
    for (int i = 0; i < 30; ++i) EXPECT_EQ(r9.minutes[i], i * 2);
    EXPECT_EQ(r9.minutes[30], -1);
    const DungeonMakeTime& r10 = DungeonMakeTimeTable[2];
    EXPECT_EQ(r10.minutes[59], 59);  // the slot limit stops the list
    // -1 marks the end of a list, so asking for -1 itself must find nothing, even in an array full
    // of it.
    int32_t none[4] = {-1, -1, -1, -1};
    EXPECT_EQ(MAP_autodungeon_makeTimeListHas(none, 4, -1), 0);
}

// Unlike the configuration reader, this one returns 1 for a file that yields no rows; 0 is for a
// file it cannot open. The middle line of the second text has five columns, but all are empty, and
// it is refused like the two short ones.
TEST_F(DungeonConf, MakeTimeFileFailures) {
    std::string out;
    EXPECT_EQ(readMakeTime("# nothing\n", &out), 1);
    EXPECT_EQ(DungeonMakeTimeNum, 0);
    EXPECT_EQ(readMakeTime("x\n\t\t\t\t\n1\n", &out), 1);
    EXPECT_EQ(DungeonMakeTimeNum, 0);
    EXPECT_EQ(countOf(out, "Syntax Error"), 3) << out;
    captured([] { EXPECT_EQ(MAP_autodungeon_readMakeTimeFileAt("/nonexistent/maketime.txt"), 0); });
}

// ---- border tables -----------------------------------------------------------------------------

constexpr int A = 0, B = 1, C = 2;

// One number under a bracket of two letters stands for twelve consecutive images, 1200 to 1211
// here, one for each pattern. Image 1200 + k goes into list k of (A, B) and into list reversed[k]
// of (B, A), the same picture with the two kinds swapped: 1205 is in list 5 of one and list 1 of
// the other. The mapping is its own inverse, so a change to one entry needs the matching change to
// its partner.
TEST_F(DungeonConf, BorderSetFillsBothPairsAndCorners) {
    readBorder("[AB]\n,1200\n");
    const int reversed[12] = {10, 5, 11, 7, 8, 1, 9, 3, 4, 6, 0, 2};
    for (int k = 0; k < 12; ++k) {
        const std::string entry = "," + std::to_string(1200 + k) + ";";
        EXPECT_EQ(std::string(BorderTileLists[A][B][k]), entry) << k;
        EXPECT_EQ(std::string(BorderTileLists[B][A][reversed[k]]), entry) << k;
    }
    // Corners are stored as letter index plus one, in the order BR, BL, TL, TR, and 0 means no
    // border tile. Image 1205 therefore has B along the bottom and A along the top.
    EXPECT_EQ(BorderCornerTable[1205][0], 2);
    EXPECT_EQ(BorderCornerTable[1205][1], 2);
    EXPECT_EQ(BorderCornerTable[1205][2], 1);
    EXPECT_EQ(BorderCornerTable[1205][3], 1);
    // A bracket with the same letter twice describes a plain tile: one image, one list, and the
    // same kind on all four corners.
    readBorder("[CC]\n,500\n");
    EXPECT_STREQ(BorderTileLists[C][C][BORDER_PLAIN_LIST], ",500;");
    for (int c = 0; c < 4; ++c) EXPECT_EQ(BorderCornerTable[500][c], 3);
}

TEST_F(DungeonConf, BorderLinksBracketsWallSetsAndErrors) {
    // The pair as written keeps its link text unchanged. The reversed pair gets the first two
    // fields swapped and is filled up to four fields with -1.
    readBorder("[AB]$10,20,30\n");
    EXPECT_STREQ(BorderLinkTable[A][B], "10,20,30");
    EXPECT_STREQ(BorderLinkTable[B][A], "20,10,30,-1");
    // A second bracket of the pair empties its lists, not those of the reversed pair.
    readBorder("[AB]\n,1200,1300\n[AB]\n");
    EXPECT_STREQ(BorderTileLists[A][B][0], "");
    EXPECT_STREQ(BorderTileLists[B][A][10], ",1200;,1300;");
    // The whole line is kept, name included, with one comma appended. A line indented before the @
    // does not become a set.
    readBorder("@wall,100,115,130,\n  @ignored\n");
    ASSERT_EQ(BorderWallSets.size(), 1u);
    EXPECT_EQ(BorderWallSets[0], "@wall,100,115,130,,");

    struct Case {
        const char* line;
        const char* printed;
    };
    // A number under a pair reaches eleven images further, so 65524 would run up to 65535, the
    // number the plain [DD] case refuses by itself.
    const Case errors[] = {
        {"X,700\n", "err border.txt\n"},    {"x,700\n", "  error border.txt\n"},
        {"[AB,800\n", "err: border.txt"},   {"[ABC],700\n", "too many kinds"},
        {"[AB],65524\n", "bad tile 65524"}, {"[AB],-3\n", "bad tile -3"},
        {"[DD],65535\n", "bad tile 65535"},
    };
    for (const Case& c : errors) {
        const std::string out = readBorder(c.line);
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.line << out;
    }
    // Refused lines must leave no trace in the corner table, otherwise the matching would take
    // these images for border tiles.
    EXPECT_EQ(BorderCornerTable[700][0], 0);
    EXPECT_EQ(BorderCornerTable[65535][0], 0);
    // The 254-character lists refuse what does not fit instead of cutting an entry.
    std::string many = "[CC]\n";
    // An entry such as ",40000;" takes 7 characters, so 36 of them fill 252 and a 37th would need
    // 259. The list must end in ';' because an entry is recognised by the comma and semicolon
    // around its number.
    for (int i = 0; i < 60; ++i) many += "," + std::to_string(40000 + i) + "\n";
    const std::string out = readBorder(many);
    EXPECT_NE(out.find("bad tile"), std::string::npos);
    const std::string plain = BorderTileLists[C][C][BORDER_PLAIN_LIST];
    EXPECT_LT(plain.size(), 255u);
    EXPECT_EQ(plain.back(), ';');
}

// Fields are counted from 1. A missing field, an empty one and n = 0 all give -1, so a caller
// cannot tell them from a written -1; negative numbers otherwise come back as they stand, and too
// large ones saturate.
TEST_F(DungeonConf, BorderValueFields) {
    const struct {
        const char* text;
        int n;
        int value;
    } cases[] = {{"10,20,30", 1, 10}, {"10,20,30", 3, 30}, {"10,20,30", 4, -1}, {"1,,3", 2, -1},
                 {"", 1, -1},         {"-5", 1, -5},       {"7", 0, -1},        {"99999999999", 1, INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(MAP_autodungeon_getBorderValue(c.text, c.n), c.value) << c.text << c.n;
}

TEST_F(DungeonConf, BorderFileReader) {
    const std::string path = tmp.file("border.txt");
    testenv::writeFile(path, "# cave\r\n[AB]\r\n,1200\r\n");
    EXPECT_EQ(MAP_autodungeon_readBorderFileAt(path.c_str()), 1);
    EXPECT_EQ(BorderCornerTable[1200][3], 2);
    const std::string out =
        captured([] { EXPECT_EQ(MAP_autodungeon_readBorderFileAt("/nonexistent/b.txt"), 0); });
    EXPECT_NE(out.find("file not found.[/nonexistent/b.txt]"), std::string::npos);
}

// ---- border tile matching ----------------------------------------------------------------------

struct Block {
    // The centre and its eight neighbours, indexed by the BORDER_ constants. Cells a test does not
    // set stay 0, which is in none of the sets or lists loaded here and so has no influence on the
    // choice.
    int32_t cell[9] = {};
    explicit Block(int centre) { cell[BORDER_CENTRE] = centre; }
};

// 4321 is in no list or set, while 70000 and -7 are no image numbers at all. They must come back
// unchanged, without being used as an index into the corner table.
TEST_F(DungeonConf, MatchingLeavesUnknownCentres) {
    readBorder("[AB]\n,1200\n@wall,100,115,130,\n");
    Block b(4321);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 4321);
    Block huge(70000);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(huge.cell), 70000);
    Block negative(-7);
    QueuedRandom rnd;
    rnd.setFallback(0);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(negative.cell), -7);
}

TEST_F(DungeonConf, WallSetJoinsByNeighbourMask) {
    readBorder("@wall,100,115,130,\n");
    // Indexed by the mask of neighbours in the same set: up 1, left 2, right 4, down 8. A base
    // covers 15 images, so 101, 114, 130 and 144 all belong to the set and 5 does not. With the
    // draw fixed on the second base, up and right (mask 5) give 115 + 2 = 117.
    const int offsets[16] = {0, 7, 9, 4, 8, 2, 1, 13, 6, 0, 3, 10, 5, 11, 12, 14};
    for (int mask = 0; mask < 16; ++mask) {
        Block b(100);
        b.cell[BORDER_UP] = mask & 1 ? 101 : 5;
        b.cell[BORDER_LEFT] = mask & 2 ? 114 : 5;
        b.cell[BORDER_RIGHT] = mask & 4 ? 130 : 5;
        b.cell[BORDER_DOWN] = mask & 8 ? 144 : 5;
        b.cell[BORDER_UPLEFT] = 101;  // diagonals never count
        QueuedRandom rnd;
        rnd.push(1);
        const int result = MAP_autodungeon_selectBorderTile(b.cell);
        ASSERT_EQ(rnd.asked().size(), 1u);
        // The draw is made even for mask 0, where the centre then stays as it was. Skipping it
        // there would shift the random numbers of the tiles that follow.
        EXPECT_EQ(rnd.asked()[0], std::make_pair(0, 2));  // three bases offered
        if (mask == 0) {
            EXPECT_EQ(result, 100);
            EXPECT_EQ(b.cell[BORDER_CENTRE], 100);
        } else {
            EXPECT_EQ(result, 115 + offsets[mask]) << mask;
            // A wall set writes its answer back into the block as well as returning it.
            EXPECT_EQ(b.cell[BORDER_CENTRE], result) << mask;
        }
    }
    // Up and down in the set: offset 0 of a base drawn at random.
    for (int draw = 0; draw < 3; ++draw) {
        Block b(100);
        b.cell[BORDER_UP] = 101;
        b.cell[BORDER_DOWN] = 100;
        QueuedRandom rnd;
        rnd.push(draw);
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 100 + 15 * draw);
    }
}

TEST_F(DungeonConf, WallSetWithFewValuesDrawsAmongThem) {
    readBorder("@w,300\n");  // the base 300, then the empty field after the comma the reader adds
    Block b(300);
    b.cell[BORDER_UP] = 300;
    QueuedRandom rnd;
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 307);  // never the bare offset 7
    EXPECT_TRUE(rnd.asked().empty()) << "one base leaves nothing to draw";
    readBorder("@big,65530,\n");
    Block big(65530);
    big.cell[BORDER_DOWN] = 65530;
    big.cell[BORDER_UP] = 65530;
    rnd.push(0);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(big.cell), 65530);  // 65545 is no image
}

TEST_F(DungeonConf, CornerPatternsPickTheirList) {
    readBorder("[AB]\n,1200\n");
    // A lone border tile: its own corners choose a list that holds it.
    for (int k = 0; k < 12; ++k) {
        Block b(1200 + k);
        QueuedRandom rnd;
        rnd.setFallback(0);
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 1200 + k) << k;
    }
    // Corners 2, 2, 1, 1 (TL, TR, BL, BR) use list 1 of the pair (L - 1, H - 1).
    MAP_autodungeon_clearBorderTables();
    readBorder("[AB]\n,1200\n,1300\n");
    Block b(1201);
    QueuedRandom rnd;
    rnd.push(1);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 1301);
    EXPECT_EQ(rnd.asked()[0], std::make_pair(0, 1));
    // Neighbours raise a corner: the left neighbour's top-right corner B makes TL of a plain cell B.
    readBorder("[AA]\n,2000\n[BB]\n,2001\n");
    Block plain(2000);
    plain.cell[BORDER_LEFT] = 1209;  // pattern 9: corners A B B B, top-right B
    plain.cell[BORDER_UPLEFT] = 2001;
    rnd.push(0);
    const int result = MAP_autodungeon_selectBorderTile(plain.cell);
    EXPECT_EQ(result, 1202) << "TL high only: pattern 2 of (A, B)";
}

// Two kinds on four corners can be mixed in 14 ways; the twelve lists cover all but the two
// diagonal ones. In these cases the centre is returned before a draw is made. The lists of both
// pairs are filled, so an empty list cannot be the reason.
TEST_F(DungeonConf, CornerArrangementsWithoutAList) {
    const struct {
        int corners[4];  // BR, BL, TL, TR
        const char* what;
    } cases[] = {{{2, 1, 2, 1}, "high on TL and BR"},
                 {{1, 2, 1, 2}, "high on TR and BL"},
                 {{1, 2, 3, 1}, "three kinds"},
                 {{1, 1, 0, 1}, "a zero corner"},
                 {{0, 1, 1, 1}, "centre is no border tile"}};
    for (const auto& c : cases) {
        MAP_autodungeon_clearBorderTables();
        readBorder("[AB]\n,1200\n[AC]\n,1300\n");
        // Image 777 is in no list; its corners are written straight into the table, which allows
        // arrangements that no border text produces.
        for (int i = 0; i < 4; ++i) BorderCornerTable[777][i] = c.corners[i];
        Block b(777);
        QueuedRandom rnd;
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 777) << c.what;
        EXPECT_EQ(rnd.asked().size(), 0u) << c.what;
    }
}

TEST_F(DungeonConf, LinkRuleReplacesPatternSix) {
    readBorder("[AB]\n,1200\n$10,20,30,40\n");
    // 1209 alone has the larger kind on all corners but BR: pattern 6 of (B, A), whose link text is
    // "20,10,30,40": field 1 switches it on, field 2 answers when the rule holds.
    Block held(1209);
    held.cell[BORDER_DOWN] = 40;     // link field 4
    // The neighbour also has to fit the corners: 1202 has B at its top left and A at its bottom
    // left, which agrees with the centre's right side and leaves the pattern as it is.
    held.cell[BORDER_RIGHT] = 1202;  // held in list 2 of (A, B)
    QueuedRandom rnd;
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(held.cell), 10);
    Block notHeld(1209);
    // One off from link field 4, so the rule fails and the choice falls back to a draw from the
    // pattern's own list, which holds 1209.
    notHeld.cell[BORDER_DOWN] = 41;
    notHeld.cell[BORDER_RIGHT] = 1202;
    rnd.push(0);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(notHeld.cell), 1209);
}

// "$1,5000" gives (B, A) the link text "5000,1,-1,-1": patterns 7 and 1 read fields 3 and 4, which are
// missing. The rule still holds, so its answer stands (the centre, as for any answer below 0) rather
// than a draw from the pattern's list.
TEST_F(DungeonConf, LinkRuleThatHoldsWithAMissingAnswerGivesTheCentre) {
    const struct {
        int k;
        int corners[4];  // BR, BL, TL, TR: the low kind A is 1, the high kind B 2
        int heldSide;    // the neighbour that must be in the held list
        int heldList;
        int linkSide;  // the neighbour that must be a field of (B, A): 1 for pattern 7, 2 for pattern 1
        int linkValue;
    } cases[] = {
        {7, {2, 1, 1, 2}, BORDER_UP, 6, BORDER_DOWN, 5000},
        {1, {1, 1, 2, 2}, BORDER_RIGHT, 2, BORDER_LEFT, 1},
    };
    for (const auto& c : cases) {
        MAP_autodungeon_clearBorderTables();
        readBorder("[AB]$1,5000\n");
        ASSERT_STREQ(BorderLinkTable[B][A], "5000,1,-1,-1");
        // The bracket above has no image lines, so the lists are empty and are filled by hand in
        // the reader's own format. 778 and 1300 have no corners, which keeps them from changing
        // the pattern.
        std::strcpy(BorderTileLists[A][B][c.heldList], ",778;");
        std::strcpy(BorderTileLists[A][B][c.k], ",1300;");  // what a draw would give
        for (int i = 0; i < 4; ++i) BorderCornerTable[777][i] = c.corners[i];
        Block b(777);
        b.cell[c.heldSide] = 778;
        b.cell[c.linkSide] = c.linkValue;
        QueuedRandom rnd;
        rnd.push(0);
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 777) << "k=" << c.k;
        EXPECT_EQ(rnd.asked().size(), 0u) << "k=" << c.k;
        // Without the link neighbour no rule holds and the list answers.
        b.cell[c.linkSide] = 0;
        // Takes the 0 queued above, which the first call left unused. Unlike a wall set, this path
        // does not write into the block: the centre is still 777 for the call below, which would
        // otherwise start from 1300, an image without corners.
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 1300) << "k=" << c.k;
        // An empty list gives the centre, after the same draw a full one takes, so the floor's later
        // draws keep their places.
        BorderTileLists[A][B][c.k][0] = '\0';
        // Created while rnd still exists; the draws now go to this newer one, so its record holds
        // just the call that follows.
        QueuedRandom empty;
        empty.setFallback(0);
        EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 777) << "k=" << c.k;
        ASSERT_EQ(empty.asked().size(), 1u) << "k=" << c.k;
        EXPECT_EQ(empty.asked()[0], std::make_pair(-1, 0)) << "k=" << c.k;  // the bounds swapped
    }
}

TEST_F(DungeonConf, ListEntriesOutsideImagesAreRefused) {
    readBorder("[AB]\n,1200\n");
    // The bad number goes into list 1 of (A, B) and its mirror, list 5 of (B, A), so it is drawn
    // whichever way round the pair is looked up. The corners of 1201 stay in their own table, so
    // the pattern is still found.
    std::strcpy(BorderTileLists[A][B][1], ",99999;");
    std::strcpy(BorderTileLists[B][A][5], ",99999;");
    Block b(1201);
    QueuedRandom rnd;
    rnd.push(0);
    EXPECT_EQ(MAP_autodungeon_selectBorderTile(b.cell), 1201);
}

// The sample installation's three files load.
TEST_F(DungeonConf, SampleFilesLoad) {
    const std::string data = std::string(DRAVO_SAMPLE_DIR) + "/data";
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s/maptile.txt", data.c_str());
    // SetUp has already loaded the small image table. It is freed before the sample's own is read,
    // because the sample rows are checked against the sample's images.
    MAP_freeImageInfo();
    captured([] { ASSERT_EQ(MAP_readImageFile(), 1); });
    std::string out = captured([&] {
        EXPECT_EQ(MAP_autodungeon_readConfFileAt((data + "/dungeonconf.txt").c_str()), 1);
        EXPECT_EQ(MAP_autodungeon_readMakeTimeFileAt((data + "/maketime.txt").c_str()), 1);
        EXPECT_EQ(MAP_autodungeon_readBorderFileAt((data + "/border.txt").c_str()), 1);
    });
    ASSERT_EQ(DungeonConfigNum, 1) << out;
    const DungeonConfig& cave = DungeonConfigTable[0];
    EXPECT_STREQ(cave.name, "cave");
    EXPECT_EQ(cave.cfgId, 1);
    EXPECT_EQ(cave.makeTimeId, 1);
    EXPECT_EQ(cave.lifeSeconds, 1800);
    EXPECT_EQ(cave.exitFloor, 0);
    EXPECT_EQ(cave.maxDungeons, 1);
    EXPECT_EQ(cave.floorsMin, 2);
    EXPECT_EQ(cave.floorsMax, 2);
    EXPECT_EQ(cave.noticeId, 1);
    EXPECT_EQ(cave.encountId, 90);
    ASSERT_EQ(DungeonMakeTimeNum, 1);
    EXPECT_EQ(DungeonMakeTimeTable[0].minutes[0], DUNGEON_MAKETIME_ANY);
    EXPECT_EQ(BorderWallSets.size(), 1u);
    // One pair entry fills twelve consecutive images, here 2010 to 2021. Each must have a first
    // corner other than 0, the mark of a border tile.
    int borderTiles = 0;
    for (int i = 2010; i < 2022; ++i) borderTiles += BorderCornerTable[i][0] != 0;
    EXPECT_EQ(borderTiles, 12);
    EXPECT_NE(out.find("1"), std::string::npos);
    EXPECT_EQ(out.find("err"), std::string::npos) << out;
}

}  // namespace
