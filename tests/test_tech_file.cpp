// The technique table: reading the technique file, the id map, binding handler names to the handler
// table, the pet-mail rates, the option readers and the accessors; broken files never crash.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/data_lines.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "skill/tech.h"
#include "skill/skill_services.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using testenv::gbk;

// One technique line: the three texts, then the twelve numbers (empty texts leave a column empty).
std::string techLine(const std::string& name, const std::string& func, const std::string& option,
                     const std::vector<std::string>& numbers) {
    // An empty text still gets its tab, so the columns behind it keep their places. The number of
    // values isn't checked here, which lets a test pass eleven or thirteen of them to get a short
    // or an overlong line.
    std::string line = name + "\t" + func + "\t" + option;
    for (const std::string& n : numbers) line += "\t" + n;
    return line + "\n";
}
// A complete line with the id, skill id 1, level 1 and the rest zero.
std::string simpleLine(const std::string& name, int id, const std::string& func = "TECH_None",
                       const std::string& option = "") {
    // The last two columns are the recipe ids that CHAR_hasTechRecipe searches; the -1 written
    // there is also what an empty column reads as.
    return techLine(name, func, option,
                    {std::to_string(id), "0", "1", "1", "0", "0", "0", "0", "0", "0", "-1", "-1"});
}

// The reader fills global tables (TECH_techArray, TECH_techNum, the id map), so the tests share
// them within one process. A test therefore reads its own file first, and a second read in the
// same test replaces the rows of the first.
class TechFile : public ::testing::Test {
  protected:
    void SetUp() override { TRANSLATE_load(nullptr); }
    // Writes the technique file and reads it; the reader's result, its console output in `out`.
    int read(const std::string& content, std::string* out = nullptr) {
        // Each call overwrites the same file, so a loop over cases sees just the content of its
        // current case.
        testenv::writeFile(path(), content);
        return readPath(path(), out);
    }
    int readPath(const std::string& file, std::string* out = nullptr) {
        // The reader takes no path argument; it opens what SetupConfig.techfile names, so the path
        // has to be in place before the call.
        STRCPYSAFE(SetupConfig.techfile, sizeof SetupConfig.techfile, file.c_str());
        ::testing::internal::CaptureStdout();
        // The result is kept in a variable so that the capture can end before returning.
        // GoogleTest allows one stdout capture at a time, and one left open would make the next
        // read abort.
        const int r = TECH_readTechFile();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    // Tests that check a message naming the file build their expected text from this same path.
    std::string path() const { return dir_.file("tech.txt"); }
    // The console may show the GBK text converted for the terminal: accept either form.
    static bool printed(const std::string& out, const std::string& utf8) {
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }
    // Gives npos when neither form is found. As npos is the largest size_t, a missing first text
    // fails an "earlier than" check, but a missing second text would pass it, so the caller checks
    // for the second text separately.
    static size_t at(const std::string& out, const std::string& utf8) {
        const size_t plain = out.find(utf8);
        return plain != std::string::npos ? plain : out.find(gbk(utf8));
    }
    // Counts in one form of the text: the GBK form is tried if the UTF-8 form had no hits. Plain
    // ASCII text is the same in both forms and would otherwise be counted twice.
    static int count(const std::string& out, const std::string& utf8) {
        int n = 0;
        for (const std::string& t : {utf8, gbk(utf8)}) {
            // An empty text matches at every position and would give the length of the output plus
            // one.
            if (t.empty()) continue;
            for (size_t at = out.find(t); at != std::string::npos; at = out.find(t, at + 1)) ++n;
            if (n) break;
        }
        return n;
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // directory.
    testenv::TempDir dir_;
};

}  // namespace

TEST_F(TechFile, ShortLineIsReportedWithItsPhysicalLineAndItsRowGoesToTheNextLine) {
    std::string out;
    const std::string shortLine = techLine(
        "short", "TECH_None", "", {"5", "0", "1", "1", "0", "0", "0", "0", "0", "0", "-1"});  // 14 columns
    // Physical lines: 1 the comment, 2 "first", 3 the empty line made by the extra newline, 4 the
    // short line, 5 "next". The warning must say 4, although the short line is just the second
    // line that holds data.
    const std::string file =
        "# comment\n" + simpleLine("first", 3) + "\n" + shortLine + simpleLine("next", 7);
    ASSERT_EQ(read(file, &out), 1);
    EXPECT_TRUE(printed(out, "数据不足 所在文件:" + path() + " 所在行:4")) << out;
    EXPECT_TRUE(printed(out, "[警告]")) << out;
    EXPECT_TRUE(printed(out, "成功读取到 2 条tech数据")) << out;
    ASSERT_EQ(TECH_techNum, 2);
    // "first" has row 0. The short line gives up row 1, so "next" lands there and the table has no
    // gap.
    EXPECT_STREQ(CHAR_getTechName(1), "next");
    EXPECT_EQ(TECH_getTechIndex(7), 1);
    // Id 5 lies inside the map, whose largest id is 7, yet it must stay unmapped because its line
    // was dropped.
    EXPECT_EQ(TECH_getTechIndex(5), -1);
    EXPECT_EQ(TECH_getTechIndex(3), 0);
}

TEST_F(TechFile, ColumnsGoToTheirFieldsAndEmptyNumbersKeepMinusOne) {
    const std::string file =
        techLine("name", "TECH_NormalAttack", "AR:20",
                 {"12", "34", "5", "6", "7", "64", "100", "8", "9", "", "11", "22"}) +
        techLine("noid", "TECH_None", "", {"", "", "", "", "", "", "", "", "", "", "", ""}) +
        techLine("extra", "TECH_None", "",
                 {"13", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "more"});
    ASSERT_EQ(read(file), 1);
    ASSERT_EQ(TECH_techNum, 3);
    const int i = TECH_getTechIndex(12);
    ASSERT_EQ(i, 0);
    // Field numbers follow the column order. The tenth column was empty in the file, so it is
    // expected as -1 and not as 0.
    const int expected[TECH_DATAINTNUM] = {12, 34, 5, 6, 7, 64, 100, 8, 9, -1, 11, 22};
    for (int f = 0; f < TECH_DATAINTNUM; ++f) EXPECT_EQ(TECH_getInt(i, f), expected[f]) << f;
    EXPECT_STREQ(TECH_getChar(i, TECH_NAME), "name");
    EXPECT_STREQ(TECH_getChar(i, TECH_FUNCNAME), "TECH_NormalAttack");
    EXPECT_STREQ(TECH_getOptionString(i), "AR:20");
    for (int f = 0; f < TECH_DATAINTNUM; ++f) EXPECT_EQ(TECH_getInt(1, f), -1) << f;
    // An empty id column keeps the row out of the map; columns after the fifteenth are ignored.
    for (int id = 0; id <= 13; ++id) EXPECT_NE(TECH_getTechIndex(id), 1) << id;
    // This line has sixteen columns; the surplus one neither rejects the row nor shifts its id.
    EXPECT_EQ(TECH_getTechIndex(13), 2);
    EXPECT_EQ(TECH_techArray[0].skillIndex, -1);  // no skill table: an unknown skill
}

TEST_F(TechFile, TheLaterRowOfAnIdWins) {
    // Id 40 stands in rows 0 and 2, and the map must give 2.
    ASSERT_EQ(read(simpleLine("a", 40) + simpleLine("b", 41) + simpleLine("c", 40)), 1);
    EXPECT_EQ(TECH_getTechIndex(40), 2);
    EXPECT_EQ(TECH_getTechIndex(41), 1);
}

TEST_F(TechFile, HandlerNamesBindExactlyToTheirTableRow) {
    // kind and handler are checked apart because neither tells the other: TECH_DeadRun has kind
    // 8002 without a handler, while TECH_None has a handler with kind 0.
    struct Case {
        const char* name;
        uint32_t kind;
        bool handler;
    };
    // A name must match in full, including case: the lower-case spelling and the one with a
    // trailing blank both end with kind 0 and no handler, just like an unknown name.
    const Case cases[] = {
        {"TECH_NormalAttack", 4, true},
        {"tech_normalattack", 0, false},
        {"TECH_NORMALATTACK", 0, false},
        {"TECH_Barrier", 2601, true},
        {"TECH_MonWind", 2601, true},
        {"TECH_StatusResistance", 8001, false},
        {"TECH_DeadRun", 8002, false},
        {"TECH_Rider", 2507, true},
        {"TECH_RiderPet", 2507, true},
        {"TECH_Metamorphosis", 0, true},
        {"TECH_Lumb", 0, true},
        {"TECH_None", 0, true},
        {"TECH_Lua", 8000, true},
        {"TECH_NormalGuard", 1, true},
        {"", 0, false},
        {"TECH_NormalAttack ", 0, false},
        {"TECH_Unknown", 0, false},
    };
    std::string file;
    int id = 1;
    for (const Case& c : cases) file += simpleLine("t", id++, c.name);
    ASSERT_EQ(read(file), 1);
    // Row i is compared with cases[i] below, so a dropped or extra row has to stop the test here,
    // before the indexes drift apart.
    ASSERT_EQ(TECH_techNum, static_cast<int>(std::size(cases)));
    for (int i = 0; i < TECH_techNum; ++i) {
        EXPECT_EQ(TECH_techArray[i].commandKind, cases[i].kind) << cases[i].name;
        EXPECT_EQ(TECH_techArray[i].handler != nullptr, cases[i].handler) << cases[i].name;
    }
}

TEST_F(TechFile, EveryTableNameBindsItsFirstRow) {
    std::string file;
    // Line r of the file names row r of the handler table, so both can be walked with one index.
    for (int r = 0; r < TECH_FUNC_NUM; ++r) file += simpleLine("t", r + 1, TECH_funcTable[r].name);
    ASSERT_EQ(read(file), 1);
    ASSERT_EQ(TECH_techNum, TECH_FUNC_NUM);
    for (int r = 0; r < TECH_FUNC_NUM; ++r) {
        // The first row of that name (rows 26 and 27 repeat rows 1 and 2).
        int want = 0;
        while (std::strcmp(TECH_funcTable[want].name, TECH_funcTable[r].name) != 0) ++want;
        // The search stops at r at the latest, since a name equals itself. For r = 26 it stops at
        // 1, so the binding must come from row 1.
        EXPECT_EQ(TECH_techArray[r].handler, TECH_funcTable[want].handler) << TECH_funcTable[r].name;
        EXPECT_EQ(TECH_techArray[r].commandKind, TECH_funcTable[want].commandKind) << TECH_funcTable[r].name;
        EXPECT_EQ(TECH_funcTable[r].hash, TECH_hashName(TECH_funcTable[r].name));
    }
    // These checks pin table positions. Inserting a row before one of them shifts the names and
    // fails the test even when every binding still works.
    EXPECT_STREQ(TECH_funcTable[26].name, "TECH_NormalAttack");
    EXPECT_STREQ(TECH_funcTable[92].name, "TECH_Barrier");
    EXPECT_EQ(TECH_funcTable[92].commandKind, 2601u);
    EXPECT_STREQ(TECH_funcTable[97].name, "TECH_Lua");
}

TEST_F(TechFile, HandlerResults) {
    ASSERT_EQ(read(simpleLine("a", 10, "TECH_NormalAttack")), 1);
    // Battle handlers record a command and return 1 even for a bad row; field techniques not built
    // yet refuse.
    EXPECT_EQ(TECH_techArray[0].handler(nullptr, 0, 0, 1, 0, ""), 1);
    // The fifth argument is the technique row; -1 names no row, and the handler must cope with
    // that and with the null first argument.
    EXPECT_EQ(TECH_funcTable[1].handler(nullptr, 0, 0, 1, -1, ""), 1);
    EXPECT_EQ(TECH_None(nullptr, 0, 0, 1, 0, ""), 1);
    EXPECT_EQ(TECH_RiderPet(nullptr, 0, 0, 1, 0, ""), 1);
}

TEST_F(TechFile, HashIsFnv1a) {
    // FNV-1a starts from its offset basis and changes it once per byte, so an empty name returns
    // the basis itself.
    EXPECT_EQ(TECH_hashName(""), 2166136261u);
    EXPECT_EQ(TECH_hashName("a"), 0xe40c292cu);
    EXPECT_EQ(TECH_hashName("foobar"), 0xbf9cf968u);
}

TEST_F(TechFile, PetMailRatesFromTheOptionText) {
    struct Case {
        int id;
        const char* option;
        int arrival, discard, error;
    };
    // The values are arrival, discard and error. With no text the defaults 600, 1 and 1 hold. A
    // negative value becomes 0, a non-numeric one reads as 0, and a fourth is ignored. An empty
    // field ends the reading: "5||7" gives 5, and the 7 is not used, so discard and error stay 1.
    const Case cases[] = {
        {8900, "700|-5", 700, 0, 1}, {8901, "", 600, 1, 1},  {8902, "10|20|30|40", 10, 20, 30},
        {8903, "-1|-2|-3", 0, 0, 0}, {8900, "abc", 0, 1, 1}, {8901, "5||7", 5, 1, 1},
    };
    for (const Case& c : cases) {
        std::string out;
        // The second line carries an option that looks like three rates, to show that such a text
        // alone doesn't turn a row into a pet-mail technique.
        ASSERT_EQ(read(simpleLine("mail", c.id, "TECH_None", c.option) +
                           simpleLine("other", 1, "TECH_None", "1|2|3"),
                       &out),
                  1);
        const TechRecord& row = TECH_techArray[0];
        EXPECT_EQ(row.work[TECH_PETMAIL_ARRIVALRATE], c.arrival) << c.option;
        EXPECT_EQ(row.work[TECH_PETMAIL_DISCARDRATE], c.discard) << c.option;
        EXPECT_EQ(row.work[TECH_PETMAIL_ERRORRATE], c.error) << c.option;
        EXPECT_EQ(TECH_techArray[1].work[0], -1);  // not a pet-mail technique
        EXPECT_TRUE(printed(out, "[核心]宠物邮件技能生效\n")) << out;
        // The printed rates are the values after correction, not the option text: "700|-5" must
        // print 700, 0 and 1.
        const std::string rates = "[核心]宠邮到达率 = " + std::to_string(c.arrival) +
                                  " 宠邮丢弃率 = " + std::to_string(c.discard) +
                                  " 宠邮错误率 = " + std::to_string(c.error) + "\n";
        EXPECT_TRUE(printed(out, rates)) << out;
        // The pet-mail lines follow the count.
        EXPECT_LT(at(out, "条tech数据"), at(out, "宠物邮件技能生效")) << out;
    }
}

TEST_F(TechFile, OptionNumbers) {
    struct Case {
        const char* option;
        const char* key;
        int def;
        int want;
    };
    // The number is read right behind the first match of the key, after an optional blank and
    // sign. Without a digit there, as in "AR:x5" or "AR:-", the default is returned. "AR:5AR:6"
    // gives 5, and a value too large for an int is held at 2147483647.
    const Case cases[] = {
        {"MD:5 AR:20", "AR:", 1000, 20},
        {"MD:5 AR:20", "RR:", 1000, 1000},
        {"AR:x5", "AR:", 7, 7},
        {"AR: -7", "AR:", 0, -7},
        {"AR:+3", "AR:", 0, 3},
        {"AR:", "AR:", 9, 9},
        {"AR:5AR:6", "AR:", 0, 5},
        {"DD:99999999999", "DD:", 0, 2147483647},
        {"", "AR:", 4, 4},
        {"AR:-", "AR:", 4, 4},
    };
    std::string file;
    for (size_t i = 0; i < std::size(cases); ++i)
        file += simpleLine("o", static_cast<int>(i) + 1, "TECH_None", cases[i].option);
    ASSERT_EQ(read(file), 1);
    // The first argument is a row, not an id: case i was written with id i + 1 but is read back as
    // row i.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(TECH_getOptionInt(static_cast<int>(i), cases[i].key, cases[i].def), cases[i].want)
            << cases[i].option << " " << cases[i].key;
    EXPECT_EQ(TECH_getOptionInt(-1, "AR:", 5), 5);
    // TECH_techNum is the first row past the end, so it must give the default just as -1 does.
    EXPECT_EQ(TECH_getOptionInt(TECH_techNum, "AR:", 5), 5);
}

TEST_F(TechFile, AccessorsOutOfRange) {
    // One row with id 20 makes a map for ids 0 to 20. So 21 is the first id beyond it, and 19 is
    // inside but has no row.
    ASSERT_EQ(read(simpleLine("only", 20)), 1);
    EXPECT_EQ(TECH_getTechIndex(-1), -1);
    EXPECT_EQ(TECH_getTechIndex(21), -1);  // the map's size
    EXPECT_EQ(TECH_getTechIndex(2147483647), -1);
    EXPECT_EQ(TECH_getTechIndex(19), -1);
    EXPECT_EQ(TECH_getInt(-1, TECH_ID), -1);
    EXPECT_EQ(TECH_getInt(1, TECH_ID), -1);
    // The numeric fields run from 0 to 11, so 12 is the first bad one; the row itself is valid
    // here.
    EXPECT_EQ(TECH_getInt(0, 12), -1);
    EXPECT_EQ(TECH_getInt(0, -1), -1);
    EXPECT_STREQ(CHAR_getTechName(1), "");
    EXPECT_STREQ(CHAR_getTechName(-1), "");
    EXPECT_STREQ(TECH_getOptionString(1), "");
    EXPECT_STREQ(TECH_getCommentText(1), "");
    EXPECT_STREQ(TECH_getChar(-1, TECH_OPTION), "");
    // A bad field of a valid row gives a null pointer, whereas a bad row gives an empty string. A
    // caller that passes a computed field number has to test for null.
    EXPECT_EQ(TECH_getChar(0, 12), nullptr);
    EXPECT_EQ(TECH_getChar(0, 4003), nullptr);
}

TEST_F(TechFile, RecipesTaughtBySkillAndLevel) {
    // The third number is the skill, the fourth the level and the last two are the recipes. The
    // second line leaves its last recipe empty, which is stored as -1.
    const std::string file =
        techLine("r", "TECH_MergeItem", "", {"1", "0", "30", "2", "0", "0", "0", "0", "0", "0", "7", "8"}) +
        techLine("s", "TECH_MergeItem", "", {"2", "0", "30", "3", "0", "0", "0", "0", "0", "0", "9", ""});
    ASSERT_EQ(read(file), 1);
    struct Case {
        int skill, level, recipe, want;
    };
    // Skill and level must both match exactly: recipe 7 belongs to level 2 and is not found at
    // level 1 or 3. Asking for -1 matches an empty recipe column, so it gives 1 at level 3 and 0
    // at level 2, where both columns are filled.
    const Case cases[] = {{30, 2, 7, 1}, {30, 2, 8, 1}, {30, 3, 9, 1},  {30, 3, 7, 0},
                          {31, 2, 7, 0}, {30, 1, 7, 0}, {30, 3, -1, 1}, {30, 2, -1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CHAR_hasTechRecipe(c.skill, c.level, c.recipe), c.want)
            << c.skill << " " << c.level << " " << c.recipe;
}

TEST_F(TechFile, MissingFileStopsStartUp) {
    std::string out;
    // A result of 0 is kept for a file that can't be opened; a readable file gives 1 even when it
    // yields no rows.
    EXPECT_EQ(readPath(dir_.file("none.txt"), &out), 0);
    EXPECT_NE(out.find("file open error\n"), std::string::npos) << out;
}

TEST_F(TechFile, FilesWithoutAPositiveIdBuildNoMap) {
    struct Case {
        const char* what;
        std::string content;
        int rows;
    };
    // The map is sized by the largest id, counted from 0, so ids 0 and -4 leave it unbuilt. Their
    // rows are still stored, which is why that case expects two rows but no id that can be looked
    // up.
    const Case cases[] = {
        {"empty", "", 0},
        {"comments", "# a\n\n# b\n", 0},
        {"only zero and negative ids", simpleLine("z", 0) + simpleLine("n", -4), 2},
        {"a blank line of a CRLF file", "\r\n", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(read(c.content, &out), 1) << c.what;
        EXPECT_EQ(TECH_techNum, c.rows) << c.what;
        // The id message is a notice, not a failure: the read above has already returned 1.
        EXPECT_NE(out.find("id error maxid=0\n"), std::string::npos) << c.what << out;
        EXPECT_TRUE(printed(out, "成功读取到 " + std::to_string(c.rows) + " 条tech数据")) << c.what << out;
        for (int id : {-4, 0, 1}) EXPECT_EQ(TECH_getTechIndex(id), -1) << c.what;
    }
}

TEST_F(TechFile, LongLinesAreOneRowAndTheirTextsAreCutWhole) {
    std::string out;
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xd6\xd0";  // 400 bytes of double-byte characters
    const std::string longOption = "AR:12 " + std::string(1000, 'x');
    const std::string file = "# c\n" + simpleLine(longName, 1, "TECH_NormalAttack", longOption) +
                             techLine("broken", "x", "", {"1"}) + simpleLine("after", 2) + "\r\n";
    ASSERT_EQ(read(file, &out), 1);
    ASSERT_EQ(TECH_techNum, 2);
    const char* name = CHAR_getTechName(0);
    EXPECT_EQ(std::strlen(name), 254u);  // 255 would split the last character
    EXPECT_EQ(std::string(name), longName.substr(0, 254));
    // A single-byte text may fill 255 bytes, so the name's 254 comes from the character boundary
    // and not from a smaller field.
    EXPECT_EQ(std::strlen(TECH_getOptionString(0)), 255u);
    // The option is cut at its end, so a key near its start can still be read.
    EXPECT_EQ(TECH_getOptionInt(0, "AR:", 0), 12);
    EXPECT_EQ(TECH_techArray[0].commandKind, 4u);
    EXPECT_STREQ(CHAR_getTechName(1), "after");
    EXPECT_TRUE(printed(out, "所在行:3\n")) << out;
    EXPECT_TRUE(printed(out, "所在行:5\n")) << out;  // the CRLF blank line is a line without columns
    EXPECT_EQ(count(out, "数据不足"), 2) << out;
}

TEST_F(TechFile, BinaryFilesNeverCrash) {
    // The seed is fixed and the standard defines the output of mt19937, so each run tests the same
    // bytes and a failing round can be repeated.
    std::mt19937 gen(17);
    for (int round = 0; round < 30; ++round) {
        // The length runs from 0 to 4095, so an empty file is possible too.
        std::string bytes(static_cast<size_t>(gen() % 4096), '\0');
        for (char& b : bytes) b = static_cast<char>(gen() & 0xff);
        if (round % 3 == 0)  // many tabs, so some lines have all their columns
            for (size_t i = 0; i < bytes.size(); i += 1 + gen() % 5) bytes[i] = '\t';
        std::string out;
        ASSERT_EQ(read(bytes, &out), 1) << round;
        // Starts at 1 because the last line may have no newline. A line gives at most one row, so
        // this is the upper limit for the row count.
        int lines = 1;
        for (char b : bytes) lines += b == '\n';
        EXPECT_LE(TECH_techNum, lines);
        for (int i = 0; i < TECH_techNum; ++i) {
            // A length below the field size shows that the terminator lies inside the field, even
            // for text made of random bytes.
            EXPECT_LT(std::strlen(CHAR_getTechName(i)), static_cast<size_t>(TECH_CHAR_SIZE));
            EXPECT_LT(std::strlen(TECH_getOptionString(i)), static_cast<size_t>(TECH_CHAR_SIZE));
        }
    }
}

TEST_F(TechFile, SampleFileReadsItsTechniquesWithThePetMailTechnique) {
    std::string out;
    // Uses readPath because read would write a file of its own first. The count of 35 below has to
    // follow the sample whenever a technique is added or removed.
    ASSERT_EQ(readPath(std::string(DRAVO_SAMPLE_DIR) + "/data/tech.txt", &out), 1);
    EXPECT_TRUE(printed(out, "[核心]成功读取到 35 条tech数据\n[核心]宠物邮件技能生效\n")) << out;
    EXPECT_EQ(count(out, "数据不足"), 0) << out;
    EXPECT_GE(TECH_getTechIndex(8900), 0);
    EXPECT_GE(TECH_getTechIndex(25600), 0);
}

TEST_F(TechFile, SkillIdsResolveToSkillRows) {
    const std::string sample = std::string(DRAVO_SAMPLE_DIR) + "/data/";
    // The skill file is read before the techniques because each technique's skill id is turned
    // into a skill row, and with no skill table it would become -1.
    STRCPYSAFE(SetupConfig.skillfile, sizeof SetupConfig.skillfile, (sample + "skill.txt").c_str());
    ::testing::internal::CaptureStdout();
    const int skills = SKILL_readSkillFile();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(skills, 1);
    ASSERT_GE(SKILL_getSkillIndex(2), 0);
    ASSERT_EQ(
        read(simpleLine("a", 1) +
             techLine("heal", "TECH_Heal_Magic", "",
                      {"2", "0", "2", "1", "0", "0", "0", "0", "0", "0", "", ""}) +
             techLine("none", "TECH_None", "", {"3", "0", "999", "1", "0", "0", "0", "0", "0", "0", "", ""})),
        1);
    // Only the row index is compared, so the test doesn't depend on where the sample keeps skill
    // 2; 999 stands for an id the sample lacks.
    EXPECT_EQ(TECH_techArray[1].skillIndex, SKILL_getSkillIndex(2));
    EXPECT_EQ(TECH_techArray[2].skillIndex, -1);
}

// ---- the whole-line reader ------------------------------------------------------------------------

TEST(DataLines, LinesAreTakenWholeAndNumberedByPhysicalLine) {
    testenv::TempDir dir;
    const std::string big(70000, 'a');
    // Five physical lines: the comment, an empty one, 70000 letters with CRLF, four bytes with a
    // zero byte inside, and "last" without a newline. The explicit length 4 keeps the bytes behind
    // the zero, which a plain literal would lose.
    testenv::writeFile(dir.file("f"), "#x\n\n" + big + "\r\n" + std::string("b\0c\n", 4) + "last");
    FILE* f = std::fopen(dir.file("f").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DATA_countDataLines(f), 3);
    // Counting has read the stream to its end, so without the rewind the reader would find no
    // lines.
    std::rewind(f);
    DataLineReader r(f);
    ASSERT_TRUE(r.nextDataLine());
    EXPECT_EQ(r.lineNo(), 3);
    // The length leaves out both the CR and the LF, and a line of 70000 bytes must arrive in one
    // piece.
    EXPECT_EQ(r.length(), big.size());
    ASSERT_TRUE(r.nextDataLine());
    EXPECT_EQ(r.lineNo(), 4);
    EXPECT_STREQ(r.text(), "b");
    ASSERT_TRUE(r.nextDataLine());
    EXPECT_EQ(r.lineNo(), 5);
    EXPECT_STREQ(r.text(), "last");
    EXPECT_FALSE(r.nextDataLine());
    // The test opened the stream and closes it; the reader just borrows it.
    std::fclose(f);
}

// ---- the real server on the sample ----------------------------------------------------------------

TEST(TechFileStartUp, SamplePrintsTheCountAndThePetMailRates) {
    testenv::SampleInstall inst;
    testenv::ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(e2e::kReady, 60)) << server.output();
    const std::string out = server.output();
    // The four lines are searched as one text, so any other output between them fails the test.
    EXPECT_NE(out.find("[核心]初始化Tech相关数据...\n[核心]成功读取到 35 条tech数据\n[核心]宠物邮件技能生效\n"
                       "[核心]宠邮到达率 = 800 宠邮丢弃率 = 5 宠邮错误率 = 2\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("数据不足"), std::string::npos) << out;
    EXPECT_EQ(out.find("id error"), std::string::npos) << out;
    // An interrupt must lead to an orderly stop with exit code 0, not to death by the signal.
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0) << server.output();
}

TEST(TechFileStartUp, AMissingTechniqueFileStopsStartUp) {
    testenv::SampleInstall inst;
    inst.setKey("setup.cf", "techfile", "data/none.txt");
    const testenv::RunResult r = testenv::runServer(inst.dir(), {}, 60);
    EXPECT_NE(r.exitCode, 0) << r.out;
    // The open error must directly follow the announcement of the technique step, which ties it to
    // this file and not to another one.
    EXPECT_NE(r.out.find("[核心]初始化Tech相关数据...\nfile open error\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start-up step \"techniques\" failed"), std::string::npos) << r.out;
    // The ready text must be missing, since the failed step has to end the start-up before the
    // server reports itself ready.
    EXPECT_EQ(r.out.find(e2e::kReady), std::string::npos) << r.out;
}
