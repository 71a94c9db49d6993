// Experience and list files: entry lines, comments, pairs, missing files and reloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "support/test_env.h"

namespace {

// Each test writes a list file into its own temporary directory, points a GameRules path at it,
// calls the reader and checks the global array and count. Those globals outlive a test, so
// TearDown releases all four lists before the next one starts.
class ExpListTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void TearDown() override {
        CONFIG_releaseExpList();
        CONFIG_releaseEnemyExpList();
        CONFIG_releasePartyExpList();
        CONFIG_releaseHeadCoverList();
    }
    // Writes a file and points the game rule at it.
    void place(char (&rule)[64], const std::string& name, const std::string& content) {
        testenv::writeFile(dir_.file(name), content);
        // Strictly less leaves room for the terminating null that strcpy adds. A failed assert
        // returns from place only, with the rule left unchanged, and the calling test goes on.
        ASSERT_LT(dir_.file(name).size(), sizeof rule);
        strcpy(rule, dir_.file(name).c_str());
    }
    testenv::TempDir dir_;
};

TEST_F(ExpListTest, SingleListSkipsCommentsAndEmptyLines) {
    // Six lines give three entries: the two starting with # and the empty one take no index, and
    // the carriage return after 100 does not spoil the number.
    place(GameRules.explistfile, "explist.txt", "# levels\n0\n\n100\r\n#300\n300 xp\n");
    ASSERT_EQ(CONFIG_readExpList(), 1);
    ASSERT_EQ(ExpListNum, 3);
    EXPECT_EQ(ExpList[0], 0);
    EXPECT_EQ(ExpList[1], 100);
    EXPECT_EQ(ExpList[2], 300);  // leading digits only

    // A line without digits still takes a slot, so "abc" becomes 0 at index 1 and -7 stays at
    // index 2.
    place(GameRules.enemyexplistfile, "enemy.txt", "5\nabc\n-7\n");
    ASSERT_EQ(CONFIG_readEnemyExpList(), 1);
    ASSERT_EQ(EnemyExpListNum, 3);
    EXPECT_EQ(EnemyExpList[1], 0);  // no digits
    EXPECT_EQ(EnemyExpList[2], -7);
}

TEST_F(ExpListTest, PairLists) {
    place(GameRules.partyexplistfile, "party.txt", "100\t110\n125\t130\r\n");
    ASSERT_EQ(CONFIG_readPartyExpList(), 1);
    ASSERT_EQ(PartyExpListNum, 2);
    EXPECT_EQ(PartyExpList[1].first, 125);
    EXPECT_EQ(PartyExpList[1].second, 130);

    place(GameRules.headcoverlistfile, "head.txt", "# id\tvalue\n10001\t3\n10002\n");
    ASSERT_EQ(CONFIG_readHeadCoverList(), 1);
    ASSERT_EQ(HeadCoverListNum, 2);
    EXPECT_EQ(HeadCoverList[0].first, 10001);
    EXPECT_EQ(HeadCoverList[0].second, 3);
    EXPECT_EQ(HeadCoverList[1].first, 10002);  // no tab: the same value twice
    EXPECT_EQ(HeadCoverList[1].second, 10002);
}

TEST_F(ExpListTest, MissingFileFailsWithItsMessage) {
    // The rule pointers lose the array size that place checks; the path copied below needs 22
    // bytes with its null, and each buffer holds 64.
    const struct {
        char* rule;
        int (*reader)();
        const char* message;
    } cases[] = {
        {GameRules.explistfile, CONFIG_readExpList, "explist file open error\n"},
        {GameRules.enemyexplistfile, CONFIG_readEnemyExpList, "enemyexplist file open error\n"},
        {GameRules.partyexplistfile, CONFIG_readPartyExpList, "partyexplist file open error\n"},
        {GameRules.headcoverlistfile, CONFIG_readHeadCoverList, "headcoverlist file open error\n"},
    };
    for (const auto& c : cases) {
        strcpy(c.rule, "/nonexistent/list.txt");
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.reader(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_EQ(ExpListNum, 0);
    EXPECT_EQ(PartyExpListNum, 0);
}

TEST_F(ExpListTest, EmptyFileAndReloadDoNotLeak) {
    place(GameRules.explistfile, "empty.txt", "# nothing\n\n");
    // A file without entries is a success with count 0, whereas a file that cannot be opened makes
    // the reader return 0.
    ASSERT_EQ(CONFIG_readExpList(), 1);
    EXPECT_EQ(ExpListNum, 0);
    place(GameRules.explistfile, "explist.txt", "1\n2\n");
    ASSERT_EQ(CONFIG_readExpList(), 1);
    // The baseline is taken with a list already loaded, so each reload must free as many blocks as
    // it allocates. A final count of 2, not 12, shows that entries are replaced rather than
    // appended.
    int blocks = MEMORY_blocksInUse();
    for (int i = 0; i < 5; i++) ASSERT_EQ(CONFIG_readExpList(), 1);
    EXPECT_EQ(MEMORY_blocksInUse(), blocks);
    EXPECT_EQ(ExpListNum, 2);
}

TEST_F(ExpListTest, SampleListsRead) {
    const std::string data = std::string(DRAVO_SAMPLE_DIR) + "/data/";
    // The 20 spare bytes cover the longer name, partyexplist.txt, at 16 characters plus the null,
    // since strcpy checks no bounds.
    if (data.size() + 20 >= sizeof GameRules.explistfile) GTEST_SKIP() << "source path too long";
    strcpy(GameRules.explistfile, (data + "explist.txt").c_str());
    strcpy(GameRules.partyexplistfile, (data + "partyexplist.txt").c_str());
    ASSERT_EQ(CONFIG_readExpList(), 1);
    EXPECT_EQ(ExpListNum, 131);  // levels 0 to 130
    EXPECT_EQ(ExpList[0], 0);
    ASSERT_EQ(CONFIG_readPartyExpList(), 1);
    EXPECT_EQ(PartyExpListNum, 5);
}

}  // namespace
