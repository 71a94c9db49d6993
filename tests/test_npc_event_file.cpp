// The event-script file: which names may be opened, the line reader (case, blanks, comments, double-byte
// characters, line numbers and positions, over-long and broken lines) and the two number parsers.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/translate.h"
#include "npc/npc_event.h"
#include "support/test_env.h"

namespace {

using testenv::gbk;

class EventScriptFile : public testing::Test {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override { std::filesystem::create_directories(dir.path() + "/data/npc"); }
    // Writes the script and reads every significant line with its line number and position.
    struct Line {
        std::string text;
        uint32_t lineNo;
        int32_t pos;
        int length;
    };
    std::vector<Line> readAll(const std::string& content) {
        testenv::writeFile(dir.path() + "/data/npc/t.txt", content);
        FILE* f = NPC_EventOpenScript("t.txt");
        EXPECT_NE(f, nullptr);
        std::vector<Line> lines;
        if (!f) return lines;
        char buf[EVENT_LINE_SIZE];
        for (int n; (n = EventScriptReadLine(f, buf)) > 0;) {
            EXPECT_LT(std::string(buf).size(), static_cast<size_t>(EVENT_LINE_SIZE));
            lines.push_back({buf, EventScriptLineNo, EventScriptLinePos, n});
        }
        lastPos = EventScriptLinePos;
        std::fclose(f);
        return lines;
    }
    testenv::InTempDir dir;
    int32_t lastPos = 0;
};

TEST_F(EventScriptFile, ReaderFoldsCaseBlanksAndComments) {
    struct Case {
        const char* content;
        std::vector<std::string> texts;
    } cases[] = {
        {"Block_Level >= 1_0\n", {"blocklevel>=10"}},
        {"block level>=10 # only veterans\n", {"blocklevel>=10"}},
        {"\tBLOCK\r\n  message 2000\r\n", {"block", "message2000"}},
        {"# only a comment\n\n \t \n", {}},
        {"", {}},
        {"#", {}},
        {"last line", {"lastline"}},
        {"a#b\nc", {"a", "c"}},
        // The second byte of a double-byte character is never lower-cased; blanks between the pair drop.
        {"window \xb0\x41 \xb0 \x42", {"window\xb0\x41\xb0\x42"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Line& l : readAll(c.content)) got.push_back(l.text);
        EXPECT_EQ(got, c.texts) << c.content;
    }
}

TEST_F(EventScriptFile, NulByteInsideALine) {
    const std::vector<Line> lines = readAll(std::string("ab\0cd\nxy\n", 9));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].length, 5);  // the bytes stored, the NUL among them
    EXPECT_EQ(lines[1].text, "xy");
    EXPECT_EQ(lines[1].lineNo, 2u);
}

TEST_F(EventScriptFile, LineNumbersCountEveryPhysicalLinePositionsOnlySignificantOnes) {
    const std::vector<Line> lines = readAll("block\n# a\n\n   \nmessage 1\r\nwindowok");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].lineNo, 1u);
    EXPECT_EQ(lines[0].pos, 1);
    EXPECT_EQ(lines[1].lineNo, 5u);
    EXPECT_EQ(lines[1].pos, 2);
    EXPECT_EQ(lines[2].lineNo, 6u);  // the last line, without a newline, counts like the others
    EXPECT_EQ(lines[2].text, "windowok");
    EXPECT_EQ(lastPos, 4);  // the call that found the end counts too
}

TEST_F(EventScriptFile, LongAndBrokenLinesStayInTheBufferAndKeepTheLineCount) {
    const std::string longLine = "block" + std::string(3000, 'x');
    // A pair that would straddle the 1,023rd byte is dropped whole.
    const std::string pairAtEdge = std::string(1022, 'y') + "\xb0\xa1" + "z";
    const std::vector<Line> lines =
        readAll(longLine + "\n" + pairAtEdge + "\nnext \xb0\nafter\n\xc1\nend\xb0");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text.size(), static_cast<size_t>(EVENT_LINE_SIZE - 1));
    EXPECT_EQ(lines[0].text.substr(0, 6), "blockx");
    EXPECT_EQ(lines[1].text, std::string(1022, 'y'));
    // A lead byte at the end of a line has no partner: the newline still ends the line.
    EXPECT_EQ(lines[2].text, "next");
    EXPECT_EQ(lines[3].text, "after");
    EXPECT_EQ(lines[3].lineNo, 4u);
    EXPECT_EQ(lines[4].text, "");  // a lone lead byte: a line with nothing stored
    EXPECT_EQ(lines[4].length, 1);
    EXPECT_EQ(lines[5].text, "end");
    EXPECT_EQ(lines[5].lineNo, 6u);
}

TEST_F(EventScriptFile, ReadCharSkipsTheDroppedBytes) {
    testenv::writeFile(dir.path() + "/data/npc/c.txt", " \t_\rA\n");
    FILE* f = NPC_EventOpenScript("c.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(NPC_EventReadChar(f), 'A');
    EXPECT_EQ(NPC_EventReadChar(f), '\n');
    EXPECT_EQ(NPC_EventReadChar(f), EOF);
    std::fclose(f);
}

TEST_F(EventScriptFile, NamesThatLeaveTheFolderAreRefusedLikeAMissingFile) {
    testenv::writeFile(dir.path() + "/data/npc/ok.txt", "block\n");
    testenv::writeFile(dir.path() + "/data/npc/a..b", "block\n");
    testenv::writeFile(dir.path() + "/secret.txt", "block\n");
    const std::string open = gbk("error:Event设置文件打开失败");
    struct Case {
        std::string name;
        bool opens;
    } cases[] = {
        {"ok.txt", true},
        {"a..b", true},  // dots inside a name are no parent folder
        {"../secret.txt", false},
        {"sub/../../secret.txt", false},
        {"..", false},
        {"/etc/passwd", false},
        {"..\\secret.txt", false},
        {"ok\\txt", false},
        {"", false},
        {std::string(EVENT_SCRIPT_NAME_MAX, 'n'), false},  // fits, but there is no such file
        {std::string(EVENT_SCRIPT_NAME_MAX + 1, 'n'), false},
        {std::string(400, '\xb0'), false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        FILE* f = NPC_EventOpenScript(c.name.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        EXPECT_LT(std::string(EventScriptPath).size(), static_cast<size_t>(EVENT_SCRIPT_PATH_SIZE));
        if (f) {
            EXPECT_EQ(out, "");
            std::fclose(f);
            continue;
        }
        const std::string shown = std::string(EventScriptPath);
        EXPECT_EQ(shown.rfind("data/npc/", 0), 0u) << shown;
        if (c.name.find('\xb0') != std::string::npos) continue;  // the console shows it converted
        EXPECT_TRUE(out == "\n" + open + "(" + shown + ")\n" ||
                    out == "\nerror:Event设置文件打开失败(" + shown + ")\n")
            << out;
    }
    EXPECT_EQ(NPC_EventScriptNameOk(nullptr), 0);
    EXPECT_EQ(NPC_EventScriptNameOk(std::string(EVENT_SCRIPT_NAME_MAX, 'n').c_str()), 1);
    EXPECT_EQ(NPC_EventOpenScript(nullptr), nullptr);
}

TEST_F(EventScriptFile, ScriptErrorLineNamesPathAndLine) {
    readAll("\n\nblock\n");
    testing::internal::CaptureStdout();
    EventScriptLineNo = 5;
    NPC_EventScriptError(EVENT_MSG_BLOCK_FORMAT);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out == "\ndata/npc/t.txt:5 error:block指令格式错误\n" ||
                out == "\ndata/npc/t.txt:5 " + gbk("error:block指令格式错误") + "\n")
        << out;
}

TEST(EventNumbers, ParseAndAdvance) {
    struct Case {
        const char* text;
        int value;
        int consumed;
    } cases[] = {
        {"-12x", -12, 3},
        {"+x", 0, 1},
        {"x", 0, 0},
        {"", 0, 0},
        {"007,3", 7, 3},
        {"-", 0, 1},
        {"--1", 0, 1},
        {"2147483647", INT_MAX, 10},
        {"4294967296", 0, 10},  // wraps in 32 bits, never undefined
        {"99999999999999999999", 1661992959, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NPC_parseInt(c.text), c.value) << c.text;
        const char* cursor = c.text;
        EXPECT_EQ(NPC_parseIntAdvance(&cursor), c.value) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
    }
}

}  // namespace
