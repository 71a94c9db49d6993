// The message text tables: reading msgtxtfile and badmsgtxtfile, lookups, overrides and the read-only pool.

#include <gtest/gtest.h>

#include <string>

#include "core/index_map.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "support/test_env.h"

namespace {

using testenv::gbk;

// The tables live in process-wide state, so the fixture drives the real readers through the paths
// in SetupConfig and releases both tables after each test. Overrides are set apart from the files,
// and the tests that set them remove them again by passing null.
class MsgText : public ::testing::Test {
  protected:
    void SetUp() override { TRANSLATE_load(nullptr); }
    void TearDown() override {
        MSG_releaseMsgTxt();
        MSG_releaseBadMsgTxt();
    }
    // Writes the message text file and reads it; returns the reader's result and its console output.
    int readMsg(const std::string& content, std::string* out = nullptr) {
        testenv::writeFile(dir_.file("msg.txt"), content);
        STRCPYSAFE(SetupConfig.msgtxtfile, sizeof SetupConfig.msgtxtfile, dir_.file("msg.txt").c_str());
        ::testing::internal::CaptureStdout();
        // The reader runs between the start and end of the capture because gtest allows only one
        // stdout capture at a time; leaving this stretch early would make the next capture abort.
        int r = MSG_readMsgTxtFile();
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    // Hands back the reader's result unchecked, since one caller expects a refusal (0) and not a
    // success (1).
    int readBad(const std::string& content, std::string* out = nullptr) {
        testenv::writeFile(dir_.file("badmsg.txt"), content);
        STRCPYSAFE(SetupConfig.badmsgtxtfile, sizeof SetupConfig.badmsgtxtfile,
                   dir_.file("badmsg.txt").c_str());
        ::testing::internal::CaptureStdout();
        int r = MSG_readBadMsgTxtFile();
        std::string printed = ::testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    // The console may show the GBK text converted for the terminal: accept either form.
    static bool printedText(const std::string& out, const std::string& utf8) {
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }
    testenv::TempDir dir_;
};

}  // namespace

TEST_F(MsgText, LimitIsHighestNumberPlusOne) {
    std::string out;
    // The highest number is 100, so the limit is 101. The comment and the blank line add no
    // message, and the CRLF ending must not leave a carriage return on "hundred".
    const std::string file = "# comment\n5\tfive\n\n100\thundred\r\n";
    ASSERT_EQ(readMsg(file, &out), 1);
    EXPECT_EQ(MSG_getMsgTxtLimit(), 101);
    EXPECT_STREQ(MSG_getMsgText(5), "five");
    EXPECT_STREQ(MSG_getMsgText(100), "hundred");
    // 101 is the first number past the table, 0, 4, 6 and 50 are gaps, and the rest lie far
    // outside. Each gives an empty string, where the notice lookup gives null.
    for (int n : {101, 0, 50, -1, 4, 6, 2147483647}) EXPECT_STREQ(MSG_getMsgText(n), "") << n;
    EXPECT_TRUE(printedText(out, "成功读取到 2 条messages")) << out;
    EXPECT_TRUE(printedText(out, "msg.txt文件大小 = " + std::to_string(file.size()) + " 字节")) << out;
}

TEST_F(MsgText, BadLinesAreReportedAndSkipped) {
    std::string out;
    const std::string path = dir_.file("msg.txt");
    // The limit is the highest number plus one and must fit an int, so 2147483647 is refused while
    // 2147483646 is accepted and gives a limit of 2147483647. Bad lines don't fail the read: it
    // still returns 1 and counts the two good ones.
    ASSERT_EQ(readMsg("1\tone\n2147483647\ttoo big\n3 no tab\n-4\tnegative\n2147483646\tlast\n", &out), 1);
    EXPECT_NE(out.find("Syntax Error overflow 2147483647 file:" + path + " line:2"), std::string::npos)
        << out;
    EXPECT_TRUE(printedText(out, "语法错误 所在文件:" + path + " 所在行:3")) << out;
    EXPECT_TRUE(printedText(out, "成功读取到 2 条messages")) << out;
    EXPECT_EQ(MSG_getMsgTxtLimit(), 2147483647);
    EXPECT_STREQ(MSG_getMsgText(1), "one");
    EXPECT_STREQ(MSG_getMsgText(2147483646), "last");  // far-apart numbers: the index hashes
    EXPECT_STREQ(MSG_getMsgText(3), "");
}

TEST_F(MsgText, TextsKeepTheirLineBreakMarks) {
    // The C++ literal puts a backslash and an n in the file, two characters, and the lookup
    // returns them unexpanded.
    ASSERT_EQ(readMsg("7\tfirst\\nsecond\n8\t" + gbk("你好") + "\n"), 1);
    EXPECT_STREQ(MSG_getMsgText(7), "first\\nsecond");
    // The std::string on the right makes this compare contents, not pointers.
    EXPECT_EQ(MSG_getMsgText(8), gbk("你好"));
}

TEST_F(MsgText, RunTimeOverrideWins) {
    ASSERT_EQ(readMsg("5\tfrom file\n"), 1);
    MSG_setMsgTextOverride(5, "from script");
    // The file's highest number is 5, so 9 lies beyond its limit of 6; an override must be found
    // even for a number the table can't hold.
    MSG_setMsgTextOverride(9, "only override");
    EXPECT_STREQ(MSG_getMsgText(5), "from script");
    EXPECT_STREQ(MSG_getMsgText(9), "only override");
    // Null removes the override: 5 falls back to the file's text, while 9 has none and becomes
    // empty again.
    MSG_setMsgTextOverride(5, nullptr);
    MSG_setMsgTextOverride(9, nullptr);
    EXPECT_STREQ(MSG_getMsgText(5), "from file");
    EXPECT_STREQ(MSG_getMsgText(9), "");
}

// A line builder may hold an override text while a script event sets or removes the same id.
TEST_F(MsgText, OverrideTextHandedOutStaysReadable) {
    struct Case {
        const char* next;  // null: the override is removed
    };
    // Removal, a longer text, a shorter one and an equal one are the ways a replacement could
    // free, move or overwrite the storage behind a pointer already handed out.
    const Case cases[] = {{nullptr},
                          {"a much longer text than the one handed out before, past any small buffer"},
                          {"x"},
                          {"short text"}};
    for (const Case& c : cases) {
        MSG_setMsgTextOverride(11, "short text");
        const char* held = MSG_getMsgText(11);
        MSG_setMsgTextOverride(11, c.next);
        // The pointer taken before the change must still read the old text, while a fresh lookup
        // already sees the new state.
        EXPECT_STREQ(held, "short text");
        EXPECT_STREQ(MSG_getMsgText(11), c.next ? c.next : "");
    }
    MSG_setMsgTextOverride(11, nullptr);
}

TEST_F(MsgText, MissingFileFails) {
    STRCPYSAFE(SetupConfig.msgtxtfile, sizeof SetupConfig.msgtxtfile, dir_.file("absent.txt").c_str());
    STRCPYSAFE(SetupConfig.badmsgtxtfile, sizeof SetupConfig.badmsgtxtfile, dir_.file("absent.txt").c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MSG_readMsgTxtFile(), 0);
    EXPECT_EQ(MSG_readBadMsgTxtFile(), 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
    // With no table loaded the two lookups differ: message texts come back empty, notices come
    // back null, so callers of the latter must check.
    EXPECT_STREQ(MSG_getMsgText(1), "");
    EXPECT_EQ(MSG_getBadMsgText(1), nullptr);
}

TEST_F(MsgText, ReloadReplacesTheTable) {
    ASSERT_EQ(readMsg("1\told\n2\tgone\n"), 1);
    // The second read comes without a release in between and replaces the table whole; number 2
    // disappears instead of being merged in.
    ASSERT_EQ(readMsg("1\tnew\n"), 1);
    EXPECT_STREQ(MSG_getMsgText(1), "new");
    EXPECT_STREQ(MSG_getMsgText(2), "");
    // Only the file changes here. SetupConfig still holds the path set by readMsg, and the reload
    // reads from it again.
    testenv::writeFile(dir_.file("msg.txt"), "3\tthree\n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(MSG_reloadMsgTxtFile(), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(MSG_getMsgText(3), "three");
    EXPECT_STREQ(MSG_getMsgText(1), "");
}

TEST_F(MsgText, PoolIsReadOnly) {
    ASSERT_EQ(readMsg("5\tfive\n"), 1);
    // The death test runs the write in a child process, so the fault ends the child and the test
    // program carries on.
    EXPECT_DEATH({ const_cast<char*>(MSG_getMsgText(5))[0] = 'X'; }, "");
}

TEST_F(MsgText, NoticeTable) {
    std::string out;
    const std::string path = dir_.file("badmsg.txt");
    ASSERT_EQ(readBad("# notices\n2\tfirst line\\nsecond line\n5\tfive\n-1\tnegative\n6 no text\n", &out), 1);
    EXPECT_STREQ(MSG_getBadMsgText(2), "first line\\nsecond line");
    EXPECT_STREQ(MSG_getBadMsgText(5), "five");
    for (int n : {0, 1, 3, 4, 6, 7, -1, 100000}) EXPECT_EQ(MSG_getBadMsgText(n), nullptr) << n;
    EXPECT_TRUE(printedText(out, "语法错误 所在文件:" + path + " 所在行:5")) << out;
    EXPECT_TRUE(printedText(out, "成功读取到 2 条badmessages")) << out;
    // An absurd number asks for more index than can be had: refused, nothing crashes, and the
    // notices read before stay in use.
    EXPECT_EQ(readBad("2000000000\thuge\n"), 0);
    EXPECT_STREQ(MSG_getBadMsgText(2), "first line\\nsecond line");
}

TEST(IndexMapTest, DenseAndSparse) {
    IndexMap dense;
    // The first argument is the highest key, itself included: 100 can be stored, 101 cannot. A key
    // without a value gives -1, which leaves 0 free as a real value.
    ASSERT_TRUE(dense.setup(100, 2));
    dense.set(5, 0);
    dense.set(100, 1);
    dense.set(101, 7);  // outside the range: ignored
    EXPECT_EQ(dense.get(5), 0);
    EXPECT_EQ(dense.get(100), 1);
    EXPECT_EQ(dense.get(101), -1);
    EXPECT_EQ(dense.get(50), -1);
    EXPECT_EQ(dense.get(-1), -1);

    IndexMap sparse;
    // One slot per key would mean over two billion slots for two entries, so setup has to succeed
    // here without a flat array.
    ASSERT_TRUE(sparse.setup(2147483646, 2));
    sparse.set(1, 0);
    sparse.set(2147483646, 1);
    EXPECT_EQ(sparse.get(1), 0);
    EXPECT_EQ(sparse.get(2147483646), 1);
    EXPECT_EQ(sparse.get(2), -1);
    EXPECT_FALSE(sparse.setup(-1, 0));
}
