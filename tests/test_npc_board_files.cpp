// Broken files of the board and counter NPCs: board files of the wrong size or of garbage, counter work
// files and scripts with values that are no numbers, huge or out of range, and Windowman scripts of
// garbage. Each prints its message and nothing crashes; what can still be used is used.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/codepage.h"
#include "core/translate.h"
#include "npc/npc_dengon.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_windowman.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using eventtest::kPotion;

class BrokenFiles : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        std::filesystem::create_directories("Dengon");
        std::filesystem::create_directories("data/npc");
        std::filesystem::create_directories("store/itemcount");
        for (int id : {10, 11, 12}) msgText(id, "text" + std::to_string(id));
    }
    // Makes the NPC one of the type with the argument: the init result; what it printed is kept.
    int make(const char* type, const std::string& arg) {
        const int row = NPC_findTypeByName(type);
        args_.push_back(arg);
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        NPC_setCharaHandlers(npc, NpcTypeTable[row].handlers);
        testing::internal::CaptureStdout();
        const int r = NpcTypeTable[row].handlers.init(npc);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    void quietTalk() {
        clearSent();
        testing::internal::CaptureStdout();
        talk();
        out = testing::internal::GetCapturedStdout();
    }
    void quietReply(int number, int button, const char* data) {
        clearSent();
        testing::internal::CaptureStdout();
        reply(number, button, data);
        out = testing::internal::GetCapturedStdout();
    }
    bool printedMsg(int id) const {
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const bool found = text && out.find(text) != std::string::npos;
        std::free(text);
        return found;
    }
    std::string boardPath() const {
        return NPC_DengonPath(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X],
                              npc->data[CHAR_Y]);
    }
    int32_t* rec() { return NPC_getWorkBlock(npc); }

    testenv::InTempDir cwd_;
    std::string out;
};

// ---- board files --------------------------------------------------------------------------------------

// A board of the right size whose bytes are all one value: no text ends inside its field.
std::string boardOf(char c) {
    return std::string(DENGON_FILE_SIZE, c);
}
// An empty board with one record's serial (little-endian) put at the record's place.
std::string withSerial(int place, uint32_t serial) {
    std::string b(DENGON_FILE_SIZE, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(place) * DENGON_RECORD_SIZE + static_cast<size_t>(i)] =
            static_cast<char>(serial >> (8 * i));
    return b;
}

TEST_F(BrokenFiles, BoardFilesOfGarbageReadAsEmptyOrKeepWhatIsInPlace) {
    struct Case {
        const char* what;
        std::string bytes;
        bool broken;
        int last;  // the board's last serial after init
    } cases[] = {
        {"empty", "", true, 0},
        {"one byte short", std::string(DENGON_FILE_SIZE - 1, '\0'), true, 0},
        {"one byte long", std::string(DENGON_FILE_SIZE + 1, '\0'), true, 0},
        {"all 0xff", boardOf('\xff'), true, 0},  // every serial -1
        // Serials 0x01010101 everywhere: only record 9 is in its place; no text ends in its field.
        {"all 0x01", boardOf('\x01'), true, 16843009},
        {"serial at its place", withSerial(647, 2147483647), false, 2147483647},
        {"serial past 32 bits signed", withSerial(648, 0x80000000u), true, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(boardPath());
        testenv::writeFile(boardPath(), c.bytes);
        ASSERT_EQ(make("Dengon", ""), 1) << c.what << out;
        EXPECT_EQ(out.find(boardPath()) != std::string::npos, c.broken) << c.what << out;
        EXPECT_EQ(rec()[DENGON_WORK_LAST], c.last) << c.what;
        quietTalk();
        const Window page = last();
        EXPECT_EQ(page.number, DENGON_WINDOW) << c.what;
        // Paging and a post on the broken board: a post repairs it, a full board takes no more.
        quietReply(DENGON_WINDOW, NPC_BUTTON_PREV, "");
        quietReply(DENGON_WINDOW, NPC_BUTTON_NEXT, "");
        quietReply(DENGON_WINDOW, NPC_BUTTON_OK, "mended");
        EXPECT_EQ(std::filesystem::file_size(boardPath()), DENGON_FILE_SIZE) << c.what;
        EXPECT_EQ(rec()[DENGON_WORK_LAST], c.last == 2147483647 ? c.last : c.last + 1) << c.what;
        auto b = std::make_unique<DengonBoard>();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(NPC_DengonLoad(boardPath().c_str(), b.get())) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(b->broken && c.last != 2147483647) << c.what;
    }
}

TEST_F(BrokenFiles, ABoardPathThatIsAFolderReadsEmptyAndTakesNoPost) {
    std::filesystem::create_directories(boardPath());
    ASSERT_EQ(make("Dengon", ""), 1) << out;
    EXPECT_NE(out.find(boardPath()), std::string::npos) << out;
    quietTalk();
    EXPECT_EQ(last().number, DENGON_WINDOW);
    quietReply(DENGON_WINDOW, NPC_BUTTON_OK, "lost");
    EXPECT_EQ(rec()[DENGON_WORK_LAST], 0);
    EXPECT_EQ(last().number, -1);
    EXPECT_TRUE(std::filesystem::is_directory(boardPath()));
}

// ---- counter work files and scripts -------------------------------------------------------------------

const std::string kScript =
    "total=10\nitem=" + std::to_string(kPotion) + "\ntype=0\nblock\nopenitemcountwindow1\n";
std::string workPath() {
    return "store/itemcount/cnt_0_100_12_10";
}

TEST_F(BrokenFiles, WorkFileValuesThatAreNoNumbersOrHugeAreNamedAndIgnored) {
    testenv::writeFile("data/npc/ic.txt", kScript);
    struct Case {
        std::string file;
        int count;
        bool complaint;
    } cases[] = {
        {"count=99999999999\n", 0, true},
        {"count=4294967300\n", 0, true},  // 4 past 32 bits
        {"count=\n", 0, true},
        {"count\n", 0, false},  // no value at all: no key line
        {"=5\n", 0, false},
        {"count=5", 5, false},  // no line end
        {"count=5x\n", 0, true},
        {"count= 5\n", 5, false},
        {std::string("count=3\0count=4\n", 16), 3, false},
        {"\xff\xfe\x01\n" + std::string(5000, 'x') + "\ncount=6\n", 6,
         false},  // garbage, a line past the buffer
        {"countitemid=99999999999\ncount=2\n", 2, true},
        {"globaltimera=99999999999\nglobaltimerb=-99999999999\ncount=1\n", 1, true},
    };
    for (const Case& c : cases) {
        testenv::writeFile(workPath(), c.file);
        ASSERT_EQ(make("ItemCount", "ic.txt"), 1) << c.file << out;
        EXPECT_EQ(rec()[ITEMCOUNT_COUNT], c.count) << c.file;
        EXPECT_GE(rec()[ITEMCOUNT_COUNTITEMID], -1) << c.file;
        EXPECT_LE(rec()[ITEMCOUNT_COUNTITEMID], 0) << c.file;
        EXPECT_EQ(out.find(workPath() + ":") != std::string::npos, c.complaint) << c.file << out;
        // The counter still answers and saves a sound file.
        quietTalk();
        EXPECT_EQ(last().number, ITEMCOUNT_WINDOW_MAIN) << c.file;
        ASSERT_EQ(NPC_ItemCountSaveWorkFile(npc), 1) << c.file;
        EXPECT_NE(testenv::readFile(workPath()).find("count=" + std::to_string(c.count) + "\n"),
                  std::string::npos)
            << c.file;
    }
}

TEST_F(BrokenFiles, ScriptHeadersOfGarbageFailWithTheirMessage) {
    struct Case {
        std::string script;
        int ok, msg;  // msg 0: none expected
    } cases[] = {
        {"", 0, 1259},
        {"block\ntotal=5\nitem=101\ntype=0\n", 0, 1259},  // the header ends at the block
        {"total=abc\nitem=101\ntype=0\n", 0, 1259},
        {"total=99999999999\nitem=101\ntype=0\n", 0, 1259},
        {"total=5\nitem=abc\ntype=0\n", 0, 1265},
        {"total=5\nitem=99999999999\ntype=0\n", 0, 1265},
        {"total=5\nitem=101\ntype=x\n", 0, 1266},
        {"\xff\xfe\x00\x01\n", 0, 1259},
        {std::string(5000, 't') + "\ntotal=5\nitem=101\ntype=0\n", 1, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(workPath());
        testenv::writeFile("data/npc/ic.txt", c.script);
        EXPECT_EQ(make("ItemCount", "ic.txt"), c.ok) << c.script << out;
        if (c.msg) {
            EXPECT_TRUE(printedMsg(c.msg)) << c.script << out;
        }
    }
    // A script that is a folder opens but reads as empty.
    std::filesystem::create_directories("data/npc/dir.txt");
    EXPECT_EQ(make("ItemCount", "dir.txt"), 0);
    EXPECT_TRUE(printedMsg(1259)) << out;
}

TEST_F(BrokenFiles, HugeAndNegativeTotalsAndPricesMoveNothingWrong) {
    struct Case {
        std::string header;
        const char* reply;
        int count;     // the count after the reply
        int64_t gold;  // the player's gold after it
    } cases[] = {
        // A negative price is no price: the seller gives for free, never pays the player.
        {"total=5\nitem=101\ntype=1\ngold=-10\n", "1|2", 3, 1000},
        // A price whose sum passes 32 bits is more than the player holds.
        {"total=5\nitem=101\ntype=1\ngold=2147483647\n", "1|2", 5, 1000},
        // A negative total takes nothing.
        {"total=-5\nitem=101\ntype=0\n", "1|2", 0, 1000},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(workPath());
        testenv::writeFile("data/npc/ic.txt", c.header + "block\nopenitemcountwindow1\n");
        ASSERT_EQ(make("ItemCount", "ic.txt"), 1) << c.header << out;
        talker->data[CHAR_GOLD] = 1000;
        for (int s = 8; s < 10; ++s)
            if (const int item = at(s); item >= 0) {
                CHAR_unsetItem(__FILE__, __LINE__, talker, s);
                ITEM_deleteItem(item, __FILE__, __LINE__);
            }
        hold(8, kPotion, 5, 1);
        quietTalk();
        quietReply(ITEMCOUNT_WINDOW_MAIN, 0, "1");
        quietReply(ITEMCOUNT_WINDOW_COUNT, 0, c.reply);
        EXPECT_EQ(rec()[ITEMCOUNT_COUNT], c.count) << c.header;
        EXPECT_EQ(talker->data[CHAR_GOLD], c.gold) << c.header;
    }
}

// ---- Windowman scripts --------------------------------------------------------------------------------

TEST_F(BrokenFiles, WindowmanScriptsOfGarbageShowNothingWrong) {
    struct Case {
        std::string script;
        int button;   // -1: only the talk
        int shown;    // the window number shown last, -1 none
        int message;  // printed, 0 none
    } cases[] = {
        // No window line: nothing to show, nothing to say.
        {"", -1, -1, 0},
        {"yes1:\nno2:\n", -1, -1, 0},
        // Text numbers the table lacks show an empty window; huge numbers stay numbers.
        {"window99999999999,ok\n", -1, NPC_WINDOWMAN_WINDOW, 0},
        {"window-5,ok\n", -1, NPC_WINDOWMAN_WINDOW, 0},
        {"window10,select[99999999999]1\n", -1, NPC_WINDOWMAN_WINDOW, 0},
        {"window10,yes99999999999\nyes99999999999:\nwindow11,ok\n", NPC_BUTTON_YES, NPC_WINDOWMAN_WINDOW, 0},
        {"window10,yes3\nyes3:\n", NPC_BUTTON_YES, -1, 0},  // a label with nothing after it
        {"window10," + std::string(3000, 'y') + "\n", -1, -1, 1085},
        {std::string("window10,ok\0window11\n", 21), -1, NPC_WINDOWMAN_WINDOW, 0},
        {"\xff\xfe\x01\nwindow10,ok\n", -1, -1, 1085},  // the first line that is no label is the window
    };
    for (const Case& c : cases) {
        testenv::writeFile("data/npc/wm.txt", c.script);
        ASSERT_EQ(make("Windowman", "wm.txt"), 1) << c.script;
        quietTalk();
        if (c.button >= 0) {
            ASSERT_EQ(last().text, "text10") << c.script;
            quietReply(NPC_WINDOWMAN_WINDOW, c.button, "");
        }
        EXPECT_EQ(last().number, c.shown) << c.script << out;
        if (c.message) {
            EXPECT_TRUE(printedMsg(c.message)) << c.script << out;
        }
    }
    // A script that is a folder opens but holds no window line.
    std::filesystem::create_directories("data/npc/dir.txt");
    ASSERT_EQ(make("Windowman", "dir.txt"), 1);
    quietTalk();
    EXPECT_EQ(last().number, -1);
}

}  // namespace
