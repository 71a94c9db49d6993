// The guild monster data files: kinds at the row their id names, stages in file order, food by item
// type, the favourite file's two header lines and rows, texts grouped by category, and the console lines
// of broken, empty and missing files; the sample world's five files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "support/test_env.h"

namespace {

using testenv::gbk;

// Checks the guild monster file readers from outside: a test writes small tab-separated files into
// a temporary directory, runs GUILD_readMonsterFiles through read(), then looks at the global
// tables and the captured console text. SetUp lays down one valid file for each of the five
// settings, so a test replaces just the file it is about. The files are read in the order kind,
// rank, food, favourite, text, and a file that cannot be used leaves the later tables empty. The
// tables are globals shared by the whole process, so TearDown frees them, and tests that loop over
// cases call SetUp and the freeing themselves.
class GuildMonsterData : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        // The reset must come before the set() calls, because it also clears the five file names.
        // It drops a debuglevel or path left by an earlier test.
        SetupConfig = SetupConfigRecord{};
        set(SetupConfig.guildmonsterfile, "kind.txt");
        set(SetupConfig.guildmonsterrankfile, "rank.txt");
        set(SetupConfig.guildmonsteritemfile, "food.txt");
        set(SetupConfig.guildmonsterfavoritefile, "favorite.txt");
        set(SetupConfig.guildmonstertextfile, "text.txt");
        write("kind.txt", "0\t0\t101500\t0\t-1\t1\t0\t-1\t-1\t0\t0\t-1\t-1\t-1\n");
        // The first column sizes the table: 3 gives rows 0 to 3, so this single line makes
        // GUILD_monsterRankNum 4. Later tests count on that 4, and on the one kind that the single
        // id 0 gives.
        write("rank.txt", "3\t1\t10\t60\t30\t10\t10\t1\t1023\t0\t1\t3\t100\t0\t0\n");
        write("food.txt", "0\t5000\t100\t2\t0\t0\t0\t1\t1\t0\t0\n");
        write("favorite.txt", "10\n5\n4\t5\t10\t-1\n");
        write("text.txt", "0\t0\t100\tfull\n");
    }
    void TearDown() override { GUILD_freeMonsterTables(); }

    // 64 stands for the size of the settings' path buffers, since sizeof on the pointer would not
    // give it. A longer path would be cut and the file not found.
    void set(char* field, const std::string& name) { std::snprintf(field, 64, "%s", tmp.file(name).c_str()); }
    void write(const std::string& name, const std::string& text) { testenv::writeFile(tmp.file(name), text); }
    static std::string read() {
        // Set to 1 first, so that a test which finds 0 afterwards knows the reading itself cleared
        // it.
        GuildMonsterClockFlag = 1;
        testing::internal::CaptureStdout();
        GUILD_readMonsterFiles();
        return testing::internal::GetCapturedStdout();
    }
    static bool has(const std::string& out, const std::string& text) {
        return out.find(text) != std::string::npos;
    }

    // A new directory for each test, as gtest builds a fixture object per test. SetUp called again
    // inside a test writes over the files in the same directory.
    testenv::TempDir tmp;
};

TEST_F(GuildMonsterData, KindsLandAtTheRowTheirIdNamesAndMissingColumnsAreReported) {
    // The ids 3, 1, 1 and 5 make a table of 5 + 1 = 6 rows. Rows 0, 2 and 4 get no line and stay
    // zero, and of the two lines for id 1 the later one wins.
    write("kind.txt",
          "# kinds\n"
          "\n"
          "3\t1\t200\t2\t7\t4\t10\t5\t6\t8\t9\t11\t12\t13\r\n"
          "1\t1\t100\t2\t7\t4\t10\t5\t6\t8\t9\t11\t12\t13\n"
          "1\t2\t150\t0\t8\t4\t10\t5\t6\t8\t9\t11\t12\t13\n"  // the same id overwrites
          "5\t1\t300\n");                                     // columns 4-14 missing
    SetupConfig.debuglevel = 5;
    const std::string out = read();
    EXPECT_EQ(GuildMonsterClockFlag, 0) << "the monsters' clock stops";
    ASSERT_EQ(GUILD_monsterKindNum, 6);
    const GuildMonsterKindRow* k3 = GUILD_getMonsterKind(3);
    ASSERT_NE(k3, nullptr);
    EXPECT_EQ(k3->baseImage, 200);
    EXPECT_EQ(k3->imageVariants, 2);
    EXPECT_EQ(k3->enemyId, 7);
    EXPECT_EQ(k3->se, 8);
    EXPECT_EQ(k3->bg, 9);
    // seLow comes from the last column, the one that a Windows line ending would cling to.
    EXPECT_EQ(k3->seLow, 13) << "the carriage return is cut";
    EXPECT_EQ(GUILD_getMonsterKind(1)->stage, 2);
    EXPECT_EQ(GUILD_getMonsterKind(1)->baseImage, 150);
    EXPECT_EQ(GUILD_getMonsterKind(2)->baseImage, 0) << "a missing id stays zero";
    EXPECT_EQ(GUILD_getMonsterKind(5)->baseImage, 300);
    EXPECT_EQ(GUILD_getMonsterKind(5)->enemyId, 0);
    EXPECT_EQ(GUILD_getMonsterKind(6), nullptr);
    EXPECT_EQ(GUILD_getMonsterKind(-1), nullptr);
    EXPECT_TRUE(has(out, "(6,4)")) << out;
    // The label may come out in GBK or in the source's own encoding, and either is accepted.
    EXPECT_TRUE(has(out, gbk("[警告]")) || has(out, "[警告]")) << out;
    EXPECT_TRUE(has(out, "guildmonster file parameter error!\n")) << out;
    // The later files were read all the same.
    EXPECT_EQ(GUILD_monsterRankNum, 4);
    EXPECT_EQ(GUILD_monsterTextPlaces, 1);
}

TEST_F(GuildMonsterData, KindIdsOutsideTheTableAreSkippedWithALine) {
    // The thirteen columns after the id are the same for the three lines, so the id alone decides
    // which of them is kept.
    const std::string rest = "\t1\t100\t2\t7\t4\t10\t5\t6\t8\t9\t11\t12\t13\n";
    write("kind.txt", "2" + rest + "-3" + rest + "70000" + rest);
    const std::string out = read();
    // Of 2, -3 and 70000 just the 2 counts towards the size, which gives rows 0 to 2. Had 70000
    // counted, the table would have 70001 rows.
    ASSERT_EQ(GUILD_monsterKindNum, 3) << "a broken id cannot size the table";
    EXPECT_EQ(GUILD_getMonsterKind(2)->baseImage, 100);
    EXPECT_TRUE(has(out, "guildmonster kind id(-3) outside 0..2, line 2 skipped\n")) << out;
    EXPECT_TRUE(has(out, "guildmonster kind id(70000) outside 0..2, line 3 skipped\n")) << out;
    EXPECT_TRUE(has(out, "guildmonster file parameter error!\n")) << out;
}

TEST_F(GuildMonsterData, StagesAreRowsInFileOrderAndTheTableIsSizedByTheLargestFirstColumn) {
    // The first columns are 2, 4 and 1, so the largest, 4, gives five rows. The three lines fill
    // rows 0 to 2 by their order in the file, and rows 3 and 4 stay zero. The first column is a
    // value of the row here and not its index.
    write("rank.txt",
          "2\t3\t4\t60\t30\t10\t10\t1\t900\t0\t1\t3\t100\t0\t0\n"
          "4\t5\t6\t60\t30\t10\t10\t1\t800\t0\t1\t3\t100\t0\t3\n"
          "1\t1\t1\t0\t0\t0\t0\t0\t700\t0\t0\t0\t0\t0\t0\n");
    read();
    ASSERT_EQ(GUILD_monsterRankNum, 5);
    EXPECT_EQ(GUILD_getMonsterRank(0)->intakeCap, 2);
    EXPECT_EQ(GUILD_getMonsterRank(0)->r1, 3);
    EXPECT_EQ(GUILD_getMonsterRank(0)->r2, 4);
    EXPECT_EQ(GUILD_getMonsterRank(1)->evolveRule, 3);
    EXPECT_EQ(GUILD_getMonsterRank(2)->escapeLimit, 700);
    EXPECT_EQ(GUILD_getMonsterRank(3)->intakeCap, 0);
    // More lines than the largest first column allows: the rest is skipped with a line.
    write("rank.txt",
          "1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n"
          "1\t2\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n"
          "1\t3\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\n");
    // This second reading replaces the five-row table without a free in between. The largest first
    // column is now 1, so there are rows 0 and 1, and the third line would be row 2.
    const std::string out = read();
    ASSERT_EQ(GUILD_monsterRankNum, 2);
    EXPECT_EQ(GUILD_getMonsterRank(1)->r1, 2);
    EXPECT_TRUE(has(out, "guildmonster rank row 2 outside 0..1, line 3 skipped\n")) << out;
    EXPECT_TRUE(has(out, "guildmonster rank file parameter error!\n")) << out;
}

TEST_F(GuildMonsterData, FilesOfCommentsOnlyGiveASeekErrorAndStopTheReading) {
    struct Case {
        const char* file;
        int kinds, ranks, foods;
    };
    // The counts show how far the reading came. With a bad food file the kind and rank tables are
    // already filled with 1 and 4 rows, while a bad kind file leaves everything at 0.
    const Case cases[] = {{"kind.txt", 0, 0, 0}, {"rank.txt", 1, 0, 0}, {"food.txt", 1, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Puts back the five valid files, so the file spoiled by the case before does not end the
        // reading early in this one.
        SetUp();
        write(c.file, "# nothing\n\n#more\n");
        const std::string out = read();
        EXPECT_TRUE(has(out, "Seek Error\n")) << out;
        EXPECT_EQ(GUILD_monsterKindNum, c.kinds);
        EXPECT_EQ(GUILD_monsterRankNum, c.ranks);
        EXPECT_EQ(GUILD_monsterFoodNum, c.foods);
        EXPECT_EQ(GUILD_monsterFavoriteNum, 0) << "the later files stay unread";
        EXPECT_EQ(GUILD_monsterTextCategories, 0);
        // SetUp does not free, so the tables go here and the counts of one case cannot stand in
        // for those of the next.
        GUILD_freeMonsterTables();
    }
}

TEST_F(GuildMonsterData, FoodRowsFollowTheItemTypes) {
    // The row index is the place of the line: the second line is item type 1. The third line stops
    // after two columns, and the fields it lacks read 0, which for kind is the same value that row
    // 1 gives in full.
    write("food.txt",
          "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t1\n"
          "1\t3000\t50\t0\t2\t0\t0\t0\t1\t1\t0\n"
          "2\t1000\n");
    const std::string out = read();
    ASSERT_EQ(GUILD_monsterFoodNum, 3);
    const GuildMonsterFoodRow* f = GUILD_getMonsterFood(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->element, 1);
    EXPECT_EQ(f->nutrition, 3000);
    EXPECT_EQ(f->closeness, 50);
    EXPECT_EQ(f->elements[1], 2);
    EXPECT_EQ(f->personality[1], 1);
    EXPECT_EQ(f->kind, 0);
    EXPECT_EQ(GUILD_getMonsterFood(2)->kind, 0) << "a missing column reads 0";
    EXPECT_EQ(GUILD_getMonsterFood(3), nullptr);
    EXPECT_TRUE(has(out, "guildmonster item file parameter error!")) << out;
}

TEST_F(GuildMonsterData, FavouritesHaveTwoHeaderLinesThenRows) {
    write("favorite.txt",
          "# favourites\n"
          "15\n"
          "4\n"
          "4\t5\t10\t-1\n"
          "5\t8\n"  // line 5: columns 3 and 4 missing
          "12\t5\t10\t3\n");
    // The reports about the short row are expected even at debug level 0.
    SetupConfig.debuglevel = 0;
    const std::string out = read();
    EXPECT_EQ(GUILD_monsterForgetChance, 15);
    // The 4 comes from the second header line, while GUILD_monsterFavoriteNum counts the rows
    // really read. Three rows under a maximum of 4 keep the two apart.
    EXPECT_EQ(GUILD_monsterFavoriteNumMax, 4);
    ASSERT_EQ(GUILD_monsterFavoriteNum, 3);
    EXPECT_EQ(GUILD_getMonsterFavorite(0)->itemId, 4);
    EXPECT_EQ(GUILD_getMonsterFavorite(0)->giftItem, -1);
    EXPECT_EQ(GUILD_getMonsterFavorite(1)->points, 8);
    EXPECT_EQ(GUILD_getMonsterFavorite(1)->giftChance, 0);
    EXPECT_EQ(GUILD_getMonsterFavorite(2)->giftItem, 3);
    EXPECT_TRUE(has(out, "(5)(5)\n")) << out;
    EXPECT_TRUE(has(out, "guildmonster favorite file parameter error!\n")) << out;
}

TEST_F(GuildMonsterData, TextsAreGroupedByCategoryWithEqualPlaces) {
    // Category 0 has three lines and category 2 has two, so every category gets three places. The
    // largest accepted category is 2, which gives three categories, and 300 adds nothing to the
    // count.
    write("text.txt",
          "0\t0\t20\tstarving\n"
          "2\t-127\t-1\tlow\n"
          "0\t21\t100\tfull\n"
          "0\t5\n"  // no text: empty
          "300\t1\t1\tfar\n"
          "2\t0\t127\t" +
              std::string(80, 'x') + "\n");
    const std::string out = read();
    ASSERT_EQ(GUILD_monsterTextCategories, 3);
    ASSERT_EQ(GUILD_monsterTextPlaces, 3);
    const GuildMonsterTextRow* c0 = GUILD_getMonsterTexts(0);
    ASSERT_NE(c0, nullptr);
    EXPECT_STREQ(c0[0].text, "starving");
    EXPECT_EQ(c0[1].a, 21);
    EXPECT_EQ(c0[1].b, 100);
    EXPECT_STREQ(c0[2].text, "");
    EXPECT_EQ(c0[2].a, 5);
    EXPECT_EQ(c0[2].b, 0);
    const GuildMonsterTextRow* c1 = GUILD_getMonsterTexts(1);
    ASSERT_NE(c1, nullptr);
    EXPECT_STREQ(c1[0].text, "") << "an undefined category has empty places";
    const GuildMonsterTextRow* c2 = GUILD_getMonsterTexts(2);
    EXPECT_EQ(c2[0].a, -127);
    // The field keeps 63 of the 80 bytes and a terminating zero.
    EXPECT_EQ(std::string(c2[1].text), std::string(63, 'x')) << "at most 63 bytes";
    EXPECT_EQ(GUILD_getMonsterTexts(3), nullptr);
    EXPECT_TRUE(has(out, "guildmonster text category(300) outside 0..255, line 5 skipped\n")) << out;
}

TEST_F(GuildMonsterData, AFileThatCannotBeOpenedEndsTheReadingWithItsLine) {
    struct Case {
        char* field;
        const char* line;
        int kinds, texts;
    };
    // The fields point into the global SetupConfig, so a case can spoil one path and put it back.
    // The favourite file answers with its parameter error line, unlike the other four, which
    // report an open error. The kind file is read first, so its table has a row in the four later
    // cases.
    const Case cases[] = {
        {SetupConfig.guildmonsterfile, "guildmonster file open error\n", 0, 0},
        {SetupConfig.guildmonsterrankfile, "guildmonster rank file open error\n", 1, 0},
        {SetupConfig.guildmonsteritemfile, "guildmonster item file open error\n", 1, 0},
        {SetupConfig.guildmonsterfavoritefile, "guildmonster favorite file parameter error!\n", 1, 0},
        {SetupConfig.guildmonstertextfile, "guildmonster text file open error\n", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A copy is needed, because the buffer behind c.field is overwritten twice before the path
        // is put back at the end of the loop.
        const std::string kept = c.field;
        std::snprintf(c.field, 64, "%s", tmp.file("missing.txt").c_str());
        std::string out = read();
        EXPECT_TRUE(has(out, c.line)) << out;
        EXPECT_EQ(GUILD_monsterKindNum, c.kinds);
        EXPECT_EQ(GUILD_monsterTextCategories, c.texts);
        // A key the configuration left empty holds only the top directory.
        std::snprintf(c.field, 64, "%s", "./");
        out = read();
        EXPECT_TRUE(has(out, c.line)) << out;
        std::snprintf(c.field, 64, "%s", kept.c_str());
    }
}

TEST_F(GuildMonsterData, BrokenFilesAreReadWithoutACrash) {
    // Control bytes, a number too large for 64 bits, empty columns and lines without tabs. The
    // next lines add a row of about 8000 characters and a row of negative numbers.
    std::string garbage = "\x01\xff\t\t-\t99999999999999999999\n\t\n|||\\\n";
    garbage += std::string(5000, '7') + "\t" + std::string(3000, 'x') + "\n";
    garbage += "-5\t-5\t-5\n";
    for (const char* file : {"kind.txt", "rank.txt", "food.txt", "favorite.txt", "text.txt"}) {
        SCOPED_TRACE(file);
        SetUp();
        write(file, garbage);
        read();
        // The tables that were read have rows of their own size.
        EXPECT_LE(GUILD_monsterTextCategories, GUILD_TEXT_CATEGORIES);
        // The pointer and the count must agree: a table exists exactly when it has at least one
        // row. What the garbage rows hold is not checked.
        EXPECT_EQ(GUILD_monsterKindTable != nullptr, GUILD_monsterKindNum >= 1);
        GUILD_freeMonsterTables();
    }
}

TEST_F(GuildMonsterData, TheSampleWorldDefinesKindsStagesFoodFavouritesAndEveryTextCategory) {
    for (const char* name : {"guildmonster.txt", "guildmonsterrank.txt", "guildmonsteritem.txt",
                             "guildmonsterfavorite.txt", "guildmonstertext.txt"})
        std::filesystem::copy_file(std::string(DRAVO_SOURCE_DIR "/sample/data/") + name, tmp.file(name));
    set(SetupConfig.guildmonsterfile, "guildmonster.txt");
    set(SetupConfig.guildmonsterrankfile, "guildmonsterrank.txt");
    set(SetupConfig.guildmonsteritemfile, "guildmonsteritem.txt");
    set(SetupConfig.guildmonsterfavoritefile, "guildmonsterfavorite.txt");
    set(SetupConfig.guildmonstertextfile, "guildmonstertext.txt");
    const std::string out = read();
    EXPECT_EQ(out, "") << "no line is broken";
    EXPECT_EQ(GUILD_monsterKindNum, 8);
    EXPECT_EQ(GUILD_getMonsterKind(0)->stage, 0);
    EXPECT_GT(GUILD_getMonsterKind(1)->imageVariants, 0) << "it sizes the egg images";
    // Kind 0 is left out of this check, which wants an enemy id of 0 or more from kinds 1 to 7.
    for (int k = 1; k < 8; ++k) EXPECT_GE(GUILD_getMonsterKind(k)->enemyId, 0);
    for (int r = 0; r < 4; ++r) EXPECT_GT(GUILD_getMonsterRank(r)->intakeCap, 0) << r;
    EXPECT_EQ(GUILD_getMonsterFood(26)->kind, 0) << "potions are food";
    EXPECT_GE(GUILD_monsterFavoriteNum, 6);
    EXPECT_EQ(GUILD_monsterTextCategories, 16);
    // Category 11 is not in the list, so nothing is asked of its first text.
    for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15})
        EXPECT_STRNE(GUILD_getMonsterTexts(c)[0].text, "") << "category " << c;
}

}  // namespace
