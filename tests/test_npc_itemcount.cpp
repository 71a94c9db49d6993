// The ItemCount NPC type: its global timers, the script header and work file, the counting windows, the
// deposits and withdrawals, and its script runner (blocks, conditions and commands) as a table of scripts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/codepage.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_floor.h"
#include "npc/npc_itemcount.h"
#include "npc/npc_types.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

// The "|" fields of a window text, empty ones kept.
std::vector<std::string> bars(const std::string& text) {
    // Starting with one empty field keeps out.back() valid and gives one field more than there are
    // bars: "" yields one empty field, and "a||b" yields "a", "" and "b".
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '|')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// ---- global timers ------------------------------------------------------------------------------------

class GlobalTimer : public eventtest::EventCmdFixture {};

// Both timers start at 100 with a stamp ten seconds old, so bringing them up to date gives 110.
// The command then overwrites the timer it names: "a=120" leaves 120 and 110 with five characters
// consumed, and "b-5" shows that the "=" may be missing and the number negative.
TEST_F(GlobalTimer, SetsOneTimerAfterBringingBothUpToDate) {
    struct Case {
        const char* text;
        int result, a, b;
        size_t consumed;
    } cases[] = {
        {"a=120", 1, 120, 110, 5},                       // b keeps counting
        {"b-5", 1, 110, -5, 3},    {"a", 1, 0, 110, 1},  // no digit: 0
        {"a=+7x", 1, 7, 110, 4},                         // the cursor stops after the number
        {"c=1", 0, 110, 110, 0},                         // sets nothing, both still brought up to date
        {"", 0, 110, 110, 0},
    };
    for (const Case& c : cases) {
        npc->data[CHAR_NPC_TIMER1] = 100;
        npc->data[CHAR_NPC_TIMER2] = 100;
        // The stamp has to be put back for each case, since the call moves it to the current
        // second. Without this the next case would see no elapsed time and its untouched timer
        // would stay at 100 instead of 110.
        npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 10;
        const char* p = c.text;
        EXPECT_EQ(NPC_setGlobalTimer(npc, &p), c.result) << c.text;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], c.a) << c.text;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMER2], c.b) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.consumed) << c.text;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMERSTAMP], NowTime.sec);
    }
}

// The same elapsed time is added to both timers from a single stamp, so their difference of 3
// survives the update: 0 and 3 become 10 and 13.
TEST_F(GlobalTimer, TwoUpdatesTenSecondsApartAddTen) {
    npc->data[CHAR_NPC_TIMER1] = 0;
    npc->data[CHAR_NPC_TIMER2] = 3;
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 10;
    NPC_advanceGlobalTimers(npc);
    EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], 10);
    EXPECT_EQ(npc->data[CHAR_NPC_TIMER2], 13);
    // A huge gap holds at the largest value instead of wrapping.
    npc->data[CHAR_NPC_TIMER1] = 2147483600;
    // The plain sum would be 2147483600 + 1000 = 2147484600, which is 953 beyond the largest
    // 32-bit signed value, so the timer must stop at 2147483647.
    npc->data[CHAR_NPC_TIMERSTAMP] = NowTime.sec - 1000;
    NPC_advanceGlobalTimers(npc);
    EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], 2147483647);
}

// ---- the NPC ------------------------------------------------------------------------------------------

class ItemCount : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    // The relative paths created here depend on cwd_, a member that is already constructed when
    // SetUp runs. The item limit is raised to the full slot number so that deposits and
    // withdrawals are not held back by a smaller one.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        std::filesystem::create_directories("data/npc");
        std::filesystem::create_directories("store/itemcount");
        talker->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    }
    // Writes the script and makes the NPC an ItemCount of it: the init result; what it printed is kept.
    int make(const std::string& text, const std::string& name = "ic.txt") {
        // The script goes to disk before init runs, because init is handed only the file's name.
        // Calling make again on the same NPC acts as a restart: the work file stays unless the
        // test removes it.
        testenv::writeFile("data/npc/" + name, text);
        return makeNamed(name);
    }
    // Sets the NPC up by hand from its script name: argument first, then the handlers, then a
    // direct call of init, which gives 1 on success and 0 on failure. Storing the name in args_
    // keeps a copy that outlives the caller's string.
    int makeNamed(const std::string& name) {
        args_.push_back(name);
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        NPC_setCharaHandlers(npc, NpcTypeTable[NPC_findTypeByName("itemcount")].handlers);
        // Init reports its failures on standard output, so the capture must surround just this
        // call. Tests then search the text in out for a message or a file name.
        testing::internal::CaptureStdout();
        const int r = NpcTypeTable[NPC_findTypeByName("ItemCount")].handlers.init(npc);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    // Views the NPC's work block as an array indexed by the ITEMCOUNT_ constants. The pointer is
    // fetched again at each use, so nothing holds on to it across a second make.
    int32_t* rec() { return NPC_getWorkBlock(npc); }
    // The name in use when the script has no "datafile" line; with "datafile=mine" the part after
    // "cnt_" becomes "mine" instead.
    std::string workPath() const { return "store/itemcount/cnt_0_100_12_10"; }
    std::string work() { return testenv::readFile(workPath()); }
    // Messages are looked up by number and converted from GBK to UTF-8 before the search in the
    // captured output. A failed conversion counts as not printed, and the converted buffer belongs
    // to this function, which frees it.
    bool printedMsg(int id) const {
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const bool found = text && out.find(text) != std::string::npos;
        std::free(text);
        return found;
    }
    // What was sent earlier is dropped first, so a later look at the last window or the spoken
    // lines concerns this talk alone.
    void quietTalk() {
        clearSent();
        testing::internal::CaptureStdout();
        talk();
        out = testing::internal::GetCapturedStdout();
    }
    // Unlike quietTalk this does not drop what was sent before. A test that counts notices or
    // spoken lines after a reply has to call clearSent itself.
    void quietReply(int seqNo, int button, const char* data, Chara* who = nullptr) {
        testing::internal::CaptureStdout();
        reply(seqNo, button, data, who);
        out = testing::internal::GetCapturedStdout();
    }
    // Talk, open window 374, answer "1": window 375 is open; its text.
    std::string openCount() {
        quietTalk();
        const Window main = last();
        // These checks are EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which a function returning a string does not allow.
        EXPECT_EQ(main.number, ITEMCOUNT_WINDOW_MAIN);
        quietReply(ITEMCOUNT_WINDOW_MAIN, 0, "1");
        const Window count = last();
        EXPECT_EQ(count.number, ITEMCOUNT_WINDOW_COUNT);
        EXPECT_EQ(count.type, 31);
        return count.text;
    }
    // The NPC's first item slot holds an item index, not an id. A negative index means an empty
    // slot and must not be passed on to ITEM_getInt.
    int shownId() {
        const int item = npc->data[CHAR_ITEMINDEX];
        return item < 0 ? -1 : ITEM_getInt(item, ITEMSET_ID);
    }
    testenv::InTempDir cwd_;
    std::string out;
};

// A collecting script: with type 0 the count starts at 0 and deposits raise it towards 10. The
// window command is the script's fifth line, and the message after it runs only once a deposit has
// been made.
const std::string kCollect = "total=10\nitem=" + std::to_string(kPotion) +
                             "\ntype=0\nblock\nopenitemcountwindow1,2,3,4,5\nmessage\"after\"\n";
// A selling script: with type 1 the count is the stock, which starts at the total of 20 and falls
// with each sale at 10 gold a piece.
const std::string kSell =
    "total=20\nitem=" + std::to_string(kPotion) + "\ntype=1\ngold=10\nblock\n" + "openitemcountwindow1,2,3\n";

// Fixes both the row number and the handlers, so a row inserted before this one is noticed here.
// The odd spelling checks that the lookup by name ignores case.
TEST_F(ItemCount, IsRow42WithItsFourHandlers) {
    ASSERT_EQ(NPC_findTypeByName("itemCOUNT"), 42);
    const NpcHandlers& h = NpcTypeTable[42].handlers;
    EXPECT_EQ(h.init, NPC_ItemCountInit);
    EXPECT_EQ(h.loop, NPC_ItemCountLoop);
    EXPECT_EQ(h.talked, NPC_ItemCountTalked);
    EXPECT_EQ(h.windowTalked, NPC_ItemCountWindowTalked);
    EXPECT_EQ(h.watch, nullptr);
    EXPECT_EQ(h.itemPut, nullptr);
}

// Each script lacks or spoils one thing, and the message tells which: 1259 for a total that is
// missing or zero, 1265 for no item list, 1266 for no type. Init must also return 0, so that such
// an NPC is not made.
TEST_F(ItemCount, InitFailuresNameTheirMessage) {
    struct Case {
        const char* script;
        int msg;
    } cases[] = {
        {"item=101\ntype=0\n", 1259},
        {"total=0\nitem=101\ntype=0\n", 1259},
        {"total=5\ntype=0\n", 1265},
        {"total=5\nitem=101\n", 1266},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(make(c.script), 0) << c.script;
        EXPECT_TRUE(printedMsg(c.msg)) << c.script << out;
    }
    // No script name, a name leaving the folder, a missing file.
    for (const char* name : {"", "../ic.txt", "missing.txt"}) {
        EXPECT_EQ(makeNamed(name), 0) << name;
        EXPECT_TRUE(printedMsg(1258)) << name << out;
    }
    // A "datafile" that is no plain name fails as its work file would.
    EXPECT_EQ(make("total=5\nitem=101\ntype=0\ndatafile=../x\n"), 0);
    EXPECT_TRUE(printedMsg(1261)) << out;
    EXPECT_EQ(make("total=5\nitem=101\ntype=0\ndatafile=a/b\n"), 0);
    EXPECT_TRUE(printedMsg(1261)) << out;
}

// A fresh seller has its full stock of 20, while a fresh collector further down has 0. No entry
// has been chosen yet, which is entry -1, but the first item is shown all the same.
TEST_F(ItemCount, FreshNpcCreatesItsWorkFileAndSellersStartFull) {
    ASSERT_EQ(make(kSell), 1) << out;
    EXPECT_TRUE(std::filesystem::exists(workPath()));
    EXPECT_EQ(rec()[ITEMCOUNT_TOTAL], 20);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 20);
    EXPECT_EQ(rec()[ITEMCOUNT_GOLD], 10);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], -1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_ITEMCOUNT);
    EXPECT_EQ(shownId(), kPotion);
    EXPECT_EQ(npc->data[CHAR_ITEMINDEX + 1], -1);
    // Init leaves a newly made work file empty, so the count, entry and timers get there only
    // through this save.
    EXPECT_EQ(NPC_ItemCountSaveWorkFile(npc), 1);
    EXPECT_EQ(work(), "count=20\ncountitemid=-1\nglobaltimera=0\nglobaltimerb=0\n");
    // A named work file.
    ASSERT_EQ(make(kCollect + "datafile=mine\n"), 1);
    EXPECT_TRUE(std::filesystem::exists("store/itemcount/cnt_mine"));
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 0);
}

// The world's creation runs init on an NPC not yet marked in use: the shown item still takes its slot.
TEST_F(ItemCount, InitOfANewlyCreatedNpcShowsItsItem) {
    // Clearing the in-use mark imitates the moment of creation; the other tests run init on an NPC
    // that is already in use.
    npc->data[CHAR_USE] = 0;
    ASSERT_EQ(make(kSell), 1) << out;
    EXPECT_EQ(shownId(), kPotion) << out;
}

TEST_F(ItemCount, WorkFileValuesAreCheckedAndKeysRewritten) {
    // Two entries with different totals make the limit visible: 11 is refused while no entry is
    // chosen, since 10 applies, but 25 is accepted with entry 1, whose total is 30. Valid entry
    // numbers run from -1 to 1.
    const std::string script = "total=10,30\nitem=101,103\ntype=0\nblock\n";
    struct Case {
        const char* file;
        int count, entry, timerA;
        bool complaint;
    } cases[] = {
        {"Count = 5\nGlobal_Timer_A=9\n", 5, -1, 9, false},  // normalised keys are read
        {"count=abc\n", 0, -1, 0, true},
        {"count=11\n", 0, -1, 0, true},  // above the total
        {"count=-1\n", 0, -1, 0, true},
        {"countitemid=1\ncount=25\n", 25, 1, 0, false},  // checked against entry 1's total
        {"countitemid=2\n", 0, -1, 0, true},             // past the last entry
        {"countitemid=-2\n", 0, -1, 0, true},
        {"globaltimera=1x\n", 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        // The file is replaced before each make because init is what reads it. A refused value
        // falls back to its default and init still succeeds; just the complaint, recognised by the
        // path followed by a colon, tells the difference.
        testenv::writeFile(workPath(), c.file);
        ASSERT_EQ(make(script), 1) << c.file << out;
        EXPECT_EQ(rec()[ITEMCOUNT_COUNT], c.count) << c.file;
        EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], c.entry) << c.file;
        EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], c.timerA) << c.file;
        EXPECT_EQ(out.find(workPath() + ":") != std::string::npos, c.complaint) << c.file << out;
    }
    // "Count = 5" comes back as "count=..." (not as its raw prefix), a repeated key goes.
    testenv::writeFile(workPath(), "# kept\nCount = 5\nother line\nobject=0,100,3,3,7\ncount=8\n");
    ASSERT_EQ(make(script), 1);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 8);  // the last line read counts, written at the first one's place
    EXPECT_EQ(NPC_ItemCountSaveWorkFile(npc), 1);
    // Saving keeps lines it does not own, such as the comment and the object line, in their
    // places. Keys that were not in the file yet are added at the end.
    EXPECT_EQ(work(),
              "# kept\ncount=8\nother line\nobject=0,100,3,3,7\ncountitemid=-1\nglobaltimera=0\n"
              "globaltimerb=0\n");
}

// Unreadable and missing must be told apart: treating the first as the second would replace a file
// that may still hold a count. Init returns 0 for the link and succeeds once it has been removed.
TEST_F(ItemCount, AWorkFileThatCannotBeReadIsNotMadeAnew) {
    // A link to itself exists but cannot be opened: init fails and leaves it, a missing file is made.
    std::filesystem::create_symlink("cnt_0_100_12_10", workPath());
    EXPECT_EQ(make(kCollect), 0);
    EXPECT_TRUE(printedMsg(1261)) << out;
    // The check looks at the link itself. Asking whether the path exists would follow it and end
    // in the loop.
    EXPECT_TRUE(std::filesystem::is_symlink(workPath()));
    std::filesystem::remove(workPath());
    EXPECT_EQ(make(kCollect), 1) << out;
    EXPECT_EQ(work(), "");
}

// A save goes through a temporary file beside the real one, so a failure on the way leaves the
// last good count on disk. Memory holds 4 and the file 3, which shows that nothing was written.
TEST_F(ItemCount, FailedSaveKeepsTheOldFile) {
    ASSERT_EQ(make(kCollect), 1);
    testenv::writeFile(workPath(), "count=3\n");
    // A directory takes the temporary file's name, and the entry inside it keeps it from being
    // removed as an empty one.
    std::filesystem::create_directories(workPath() + ".tmp/x");  // the temporary file cannot be written
    rec()[ITEMCOUNT_COUNT] = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_ItemCountSaveWorkFile(npc), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printedMsg(1261)) << out;
    EXPECT_EQ(work(), "count=3\n");
}

TEST_F(ItemCount, WindowsShowTheNpcAndThePlayersPieces) {
    msgText(1, "hello");
    msgText(2, "two");
    ASSERT_EQ(make(kCollect), 1);
    hold(8, kPotion, 3, 1);
    hold(9, kPotion, 4, 1);
    // The last argument is the judged mark. The two judged stacks give the 3 + 4 = 7 expected in
    // the count window; counting this one too would give 11.
    hold(10, kPotion, 4, 0);  // unjudged pieces do not count
    quietTalk();
    const Window main = last();
    EXPECT_EQ(main.type, 30);
    EXPECT_EQ(main.buttons, 0);
    EXPECT_EQ(main.text, std::to_string(npc->data[CHAR_BASEIMAGENUMBER]) + "|npc|0|hello");
    // The window leaves its context in the talker's buffers: the script line to go on from, the
    // item id and the current entry, here -1 for none.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 5);  // the fifth non-comment line
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER2], kPotion);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], -1);
    quietReply(ITEMCOUNT_WINDOW_MAIN, 0, "1");
    const std::string text = last().text;
    const auto f = bars(text);
    // Stops the test when fields are missing, because the indexes below reach up to 14.
    ASSERT_EQ(f.size(), 15u) << text;
    EXPECT_EQ(f[1], "npc");
    EXPECT_EQ(f[3], "two");
    EXPECT_EQ(f[9], "t101");
    EXPECT_EQ(f[11], "7");  // carried
    EXPECT_EQ(f[13], "10");
    EXPECT_EQ(f[14], "0");
}

// Depositing 5 empties slot 8, which held 3, and takes the other 2 from slot 9, leaving 2 of its
// 4. The count, the notice, the rest of the script and the work file must all agree with that 5.
TEST_F(ItemCount, DepositTakesFromTheSlotsInOrder) {
    ASSERT_EQ(make(kCollect), 1);
    hold(8, kPotion, 3, 1);
    hold(9, kPotion, 4, 1);
    openCount();
    clearSent();
    // The first field, 1, accepts the window and the second is the number of pieces. A first field
    // of 2 is refused further down.
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|5");
    EXPECT_EQ(at(8), -1);
    EXPECT_EQ(remainAt(9), 2);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 5);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].find("5"), std::string::npos);
    EXPECT_EQ(talked(), std::vector<std::string>{"after"});  // the lines after the window's line ran
    EXPECT_NE(work().find("count=5\n"), std::string::npos);
    // The same reply again answers no open window.
    clearSent();
    // One more piece would fit and slot 9 still holds two, so the refusal comes from the window
    // having been answered already. A reply sent twice must not take pieces twice.
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|1");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 5);
    EXPECT_EQ(remainAt(9), 2);
    EXPECT_TRUE(notices().empty());
    // Over a restart the count comes back from the work file.
    ASSERT_EQ(make(kCollect), 1);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 5);
}

// Each row breaks one rule. For example, 11 pieces are refused although 20 are carried, as there
// is room for 10, and 8 are refused although there is room, as only 5 are carried.
TEST_F(ItemCount, RefusedRepliesChangeNothing) {
    struct Case {
        const char* data;
        int carried;
        bool stale;
    } cases[] = {
        {"1|0", 9, false},          {"1|-1", 9, false},  {"1|1000", 9, false}, {"1", 9, false},
        {"2|3", 9, false},          {"1|11", 20, false},  // more than total - count
        {"1|9999999999", 9, false}, {"1|8", 5, false},    // more than carried
        {"1|3", 9, true},                                 // another entry became current
    };
    for (const Case& c : cases) {
        ASSERT_EQ(make(kCollect), 1);
        for (int s = 8; s < 12; ++s)
            if (at(s) >= 0) {
                // The item is deleted while the slot still names it; clearing the slot first would
                // lose the index. Pieces left by the previous case would otherwise add to the
                // carried number.
                ITEM_deleteItem(at(s), __FILE__, __LINE__);
                CHAR_unsetItem(__FILE__, __LINE__, talker, s);
            }
        // A slot takes at most 10 of this item, so 20 carried pieces are laid out as 10 and 10.
        hold(8, kPotion, c.carried > 10 ? 10 : c.carried, 1);
        if (c.carried > 10) hold(9, kPotion, c.carried - 10, 1);
        openCount();
        // The entry changes after the window was opened for entry -1. Entry 0 has the same item
        // and total, so it is the changed entry number that makes the reply out of date.
        if (c.stale) rec()[ITEMCOUNT_COUNTITEMID] = 0;
        clearSent();
        quietReply(ITEMCOUNT_WINDOW_COUNT, 0, c.data);
        EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 0) << c.data;
        EXPECT_TRUE(notices().empty()) << c.data;
    }
}

TEST_F(ItemCount, RepliesFromAfarOrAnotherFloorAreIgnored) {
    ASSERT_EQ(make(kCollect), 1);
    hold(8, kPotion, 3, 1);
    openCount();
    talker->data[CHAR_X] = 12 + 7;
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|2");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 0);
    // The x goes back beside the NPC before the floor changes, so the distance can no longer be
    // the reason for the second refusal.
    talker->data[CHAR_X] = 11;
    talker->data[CHAR_FLOOR] = 101;
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|2");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 0);
}

// Selling 3 tops slot 8 up from 9 to 10 and puts the other 2 into slot 9. The stock falls from 20
// to 17, and the gold from 1000 to 970 at a price of 10, or not at all when the price is 0.
TEST_F(ItemCount, SellingTakesGoldPerPiece) {
    struct Case {
        int gold;
        long long goldAfter;
        int msg;
    } cases[] = {{10, 1000 - 30, 1270}, {0, 1000, 1269}};
    for (const Case& c : cases) {
        const std::string script =
            "total=20\nitem=101\ntype=1\ngold=" + std::to_string(c.gold) + "\nblock\nopenitemcountwindow1\n";
        // Without this the second case would read the count of 17 saved by the first and end at
        // 14.
        std::filesystem::remove(workPath());
        ASSERT_EQ(make(script), 1);
        talker->data[CHAR_GOLD] = 1000;
        hold(8, kPotion, 9, 1);  // room for 1 on top, then empty slots of 10
        const auto f = bars(openCount());
        ASSERT_EQ(f.size(), 15u);
        clearSent();
        quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|3");
        EXPECT_EQ(talker->data[CHAR_GOLD], c.goldAfter);
        EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 17);
        EXPECT_EQ(remainAt(8), 10);
        EXPECT_EQ(idAt(9), kPotion);
        EXPECT_EQ(remainAt(9), 2);
        ASSERT_EQ(notices().size(), 1u);
        if (c.msg == 1270) {
            EXPECT_NE(notices()[0].find("30"), std::string::npos) << notices()[0];
        }
        EXPECT_EQ(shownId(), kPotion);
        EXPECT_NE(work().find("count=17\n"), std::string::npos);
        CHAR_unsetItem(__FILE__, __LINE__, talker, 8);
        CHAR_unsetItem(__FILE__, __LINE__, talker, 9);
    }
    // Too little gold, or more than the stock: nothing.
    std::filesystem::remove(workPath());
    ASSERT_EQ(make("total=2\nitem=101\ntype=1\ngold=10\nblock\nopenitemcountwindow1\n"), 1);
    // One piece costs 10, so 5 gold is too little even though two pieces are in stock.
    talker->data[CHAR_GOLD] = 5;
    openCount();
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|1");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 2);
    // With 1000 gold the price of 30 is no obstacle, so the stock of 2 is what refuses the 3
    // pieces.
    talker->data[CHAR_GOLD] = 1000;
    openCount();
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|3");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 2);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(ItemCount, SellingSinglePiecesFillsEmptySlots) {
    ASSERT_EQ(make("total=5\nitem=" + std::to_string(kRing) + "\ntype=1\nblock\nopenitemcountwindow1\n"), 1);
    // The index is noted before the sale to identify the very piece on show. The buyer receives
    // that one, and the NPC then gets a new ring with another index.
    const int first = npc->data[CHAR_ITEMINDEX];
    openCount();
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|2");
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 3);
    EXPECT_EQ(idAt(8), kRing);
    EXPECT_EQ(idAt(9), kRing);
    EXPECT_EQ(at(8), first);  // the NPC's own piece went first
    EXPECT_EQ(shownId(), kRing);
    EXPECT_NE(npc->data[CHAR_ITEMINDEX], first);
}

// The count follows the pieces handed over, not the number asked for: 3 are wanted, 1 can be
// given, and the stock goes from 5 to 4, not to 2.
TEST_F(ItemCount, WithdrawalLowersTheCountOnlyByWhatWasDelivered) {
    ASSERT_EQ(make("total=5\nitem=" + std::to_string(kRing) + "\ntype=1\nblock\nopenitemcountwindow1\n"), 1);
    openCount();
    // This has to come after make, which itself needs the item sets to create the ring on show.
    // That ring already exists and can still be handed over.
    ITEM_endItemSets();  // no more pieces can be made: the first one delivered is all
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|3");
    EXPECT_EQ(idAt(8), kRing);
    EXPECT_EQ(at(9), -1);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 4);
    EXPECT_NE(work().find("count=4\n"), std::string::npos);
}

TEST_F(ItemCount, AShortWithdrawalIsPaidForWhatWasDelivered) {
    ASSERT_EQ(
        make("total=5\nitem=" + std::to_string(kRing) + "\ntype=1\ngold=10\nblock\nopenitemcountwindow1\n"),
        1);
    talker->data[CHAR_GOLD] = 1000;
    openCount();
    ITEM_endItemSets();
    clearSent();
    quietReply(ITEMCOUNT_WINDOW_COUNT, 0, "1|3");
    EXPECT_EQ(idAt(8), kRing);
    EXPECT_EQ(at(9), -1);
    // Three rings were asked for at 10 each, but one was delivered, so 10 gold is taken and not
    // 30. The notice names the same amount.
    EXPECT_EQ(talker->data[CHAR_GOLD], 990);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].find("10"), std::string::npos) << notices()[0];
}

TEST_F(ItemCount, AnUnknownCommandIsNamedAndEndsTheRun) {
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nmessage \"a\"\nfly\nmessage \"b\"\n"), 1);
    quietTalk();
    EXPECT_EQ(talked(), std::vector<std::string>{"a"});
    EXPECT_TRUE(printedMsg(1264)) << out;
    // The unknown word stands on the script's sixth line, and the report must give the file and
    // that line so that a script writer can find it.
    EXPECT_NE(out.find("data/npc/ic.txt:6"), std::string::npos) << out;
}

// ---- the script runner, by its edge cases --------------------------------------------------------------

TEST_F(ItemCount, ScriptTable) {
    // Two entries make 1 the highest entry index, which the "$maxcountitemid" row needs.
    const std::string header = "total=10,20\nitem=101,103\ntype=0\n";
    // Conditions are not grouped as in C. "level==10 && gold==1 || job==3" holds by its last part,
    // yet "level==9 && gold==50 || job==3" fails although job is 3: a false part before "&&" ends
    // the block's test, as in a && (b || c).
    struct Case {
        const char* name;
        std::string body;
        // An entry of -1 means that no entry is chosen, and then even "countitemid==-1" is false.
        // Rows that compare the entry successfully must choose one first.
        int level, gold, job, entry;
        // True runs the loop handler, which passes over plain blocks and has no player to speak
        // to. A talk considers both kinds in script order and runs the first whose conditions
        // hold.
        bool loop;
        // The exact lines spoken, in order. An empty list means that no block held or that the run
        // had nobody to speak to, and a shorter one that the run stopped early.
        std::vector<std::string> said;
    } cases[] = {
        {"first block fails, second has no conditions",
         "block level >= 99\nmessage \"one\"\nblock\nmessage \"two\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"two"}},
        {"loop skips talk blocks",
         "block\nmessage \"talk\"\nblockloop\nglobaltimer a=5\n",
         10,
         0,
         0,
         -1,
         true,
         {}},
        {"talk sees loop blocks in order",
         "blockloop level>5\nmessage \"loop\"\nblock\nmessage \"talk\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"loop"}},
        {"false && passes over",
         "block gold > 100 && job == 3\nmessage \"a\"\nblock\nmessage \"b\"\n",
         10,
         50,
         3,
         -1,
         false,
         {"b"}},
        {"|| holds",
         "block gold > 100 || job == 3\nmessage \"a\"\nblock\nmessage \"b\"\n",
         10,
         50,
         3,
         -1,
         false,
         {"a"}},
        {"&& then ||: first two fail",
         "block level==10 && gold==1 || job==3\nmessage \"a\"\n",
         10,
         50,
         3,
         -1,
         false,
         {"a"}},
        {"&& then ||: first fails",
         "block level==9 && gold==50 || job==3\nmessage \"a\"\n",
         10,
         50,
         3,
         -1,
         false,
         {}},
        {"$maxcountitemid on the last entry",
         "block countitemid >= $maxcountitemid\nmessage \"last\"\n",
         10,
         0,
         0,
         1,
         false,
         {"last"}},
        {"-1 never compares",
         "block countitemid == 0\nmessage \"a\"\nblock countitemid==-1\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {}},
        {"$total", "block countitemnum < $total\nmessage \"room\"\n", 10, 0, 0, -1, false, {"room"}},
        {"quoted text stops at a blank", "block\nmessage \"hi there\"\n", 10, 0, 0, -1, false, {"hi"}},
        {"message text id", "block\nmessage 3\n", 10, 0, 0, -1, false, {"t3"}},
        {"unknown command ends the run",
         "block\nmessage \"a\"\nfly\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"a"}},
        {"failed command ends the run",
         "block\nmessage \"a\"\nmessage x\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"a"}},
        {"a section ends the block",
         "block\nmessage \"a\"\nwindowok:\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"a"}},
        {"single = is bad",
         "block level = 10\nmessage \"a\"\nblock\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"b"}},
        {"unknown key after &&", "block level==10 && colour==1\nmessage \"a\"\n", 10, 0, 0, -1, false, {"a"}},
        {"timer a after its update",
         "block globaltimera >= 0 && globaltimerb < 5\nmessage \"t\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"t"}},
        {"timer c never holds",
         "block globaltimerc >= 0\nmessage \"t\"\nblock\nmessage \"u\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"u"}},
        {"timer c is false, || goes on",
         "block globaltimerc >= 0 || level == 10\nmessage \"t\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"t"}},
        {"loop runs no player command", "blockloop\nmessage \"x\"\n", 10, 0, 0, -1, true, {}},
        {"unknown key first",
         "block colour==1\nmessage \"a\"\nblock\nmessage \"b\"\n",
         10,
         0,
         0,
         -1,
         false,
         {"b"}},
    };
    for (const Case& c : cases) {
        // Every row has to start from a fresh count and entry, not from values saved by the row
        // before.
        std::filesystem::remove(workPath());
        ASSERT_EQ(make(header + c.body), 1) << c.name << out;
        if (c.entry >= 0) {
            ASSERT_EQ(NPC_ItemCountSelectEntry(npc, c.entry, true), 1);
        }
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_GOLD] = c.gold;
        talker->data[CHAR_MAINJOB] = c.job;
        // Starting from 0 makes the 5 expected below the work of the script's "globaltimer a=5".
        npc->data[CHAR_NPC_TIMER1] = 0;
        clearSent();
        testing::internal::CaptureStdout();
        if (c.loop)
            NPC_ItemCountLoop(npc);
        else
            talk();
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(talked(), c.said) << c.name << out;
        if (c.loop && c.body.find("a=5") != std::string::npos) {
            EXPECT_EQ(npc->data[CHAR_NPC_TIMER1], 5) << c.name;
        }
    }
}

TEST_F(ItemCount, WindowSectionsAnswerTheirButtons) {
    ASSERT_EQ(
        make("total=10\nitem=101\ntype=0\nblock\nwindow \"pick\",ok,cancel\nwindowok:\nmessage \"ok\"\n"
             "message \"ok2\"\nwindowcancel:\nmessage \"cancel\"\nblock\nwindowok:\nmessage \"other\"\n"),
        1);
    quietTalk();
    const Window w = last();
    EXPECT_EQ(w.number, ITEMCOUNT_WINDOW_MESSAGE);
    EXPECT_EQ(w.type, 0);
    EXPECT_EQ(w.buttons, 3);
    EXPECT_EQ(w.text, "pick");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER2], 1);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], 3);
    quietReply(ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_OK, "");
    // The section runs to the next section word, so both of its lines are spoken. The "windowok:"
    // of the second block stays silent, as the answer belongs to the block that opened the window.
    EXPECT_EQ(talked(), (std::vector<std::string>{"ok", "ok2"}));
    // One reply per window; a wrong button word fails the command.
    clearSent();
    quietReply(ITEMCOUNT_WINDOW_MESSAGE, NPC_BUTTON_OK, "");
    EXPECT_TRUE(talked().empty());
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nwindow \"x\",ok,maybe\n"), 1);
    quietTalk();
    // No window was sent at all: one bad button word fails the whole command instead of opening a
    // window with just the valid button.
    EXPECT_EQ(last().number, -1);
    EXPECT_TRUE(printedMsg(1263)) << out;
}

// One number is drawn for the whole party, not one for each member. Three destinations are asked
// for as 0 to 2, and the queued 2 picks the third, so all three characters land on 24,25.
TEST_F(ItemCount, WarpDrawsOneDestinationAndTakesTheParty) {
    Chara* a = viewer(2);
    Chara* b = viewer(3);
    makeParty(talker, {a, b});
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nwarp 0,100,20,21,0,100,22,23,0,100,24,25\n"), 1);
    {
        // The braces end this queue of numbers before the second one is made below.
        QueuedRandom random;
        random.push(2);
        quietTalk();
        ASSERT_EQ(random.asked().size(), 1u);
        EXPECT_EQ(random.asked()[0], std::make_pair(0, 2));
    }
    for (Chara* c : {talker, a, b}) {
        EXPECT_EQ(c->data[CHAR_X], 24);
        EXPECT_EQ(c->data[CHAR_Y], 25);
    }
    // A point off the map fails with its message.
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nwarp 0,100,999,999\n"), 1);
    QueuedRandom random;
    random.push(0);
    quietTalk();
    // Two reports are expected: 1104 for the point itself and 1262 for the script command that
    // failed because of it.
    EXPECT_TRUE(printedMsg(1104)) << out;
    EXPECT_TRUE(printedMsg(1262)) << out;
}

TEST_F(ItemCount, WarpGoesToItsOnlyDestination) {
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nwarp 0,100,30,31\n"), 1);
    quietTalk();
    EXPECT_EQ(talker->data[CHAR_X], 30);
    EXPECT_EQ(talker->data[CHAR_Y], 31);
    // A destination needs four numbers; with the last one missing the command reports 1256.
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nwarp 0,100,30\n"), 1);
    quietTalk();
    EXPECT_TRUE(printedMsg(1256)) << out;
}

// A last number of 0 removes the line for that point and another value replaces it in place, or is
// added at the end if the point has no line. A line for the point with too few numbers blocks the
// change, and nothing is added beside it.
TEST_F(ItemCount, SetFileObjectEditsTheWorkFile) {
    struct Case {
        const char* before;
        const char* command;
        const char* after;
    } cases[] = {
        {"x\nobject=0,100,3,4,9\ny\n", "setfileobject 0,100,3,4,0", "x\ny\n"},
        {"x\nobject=0,100,3,4,9\ny\n", "setfileobject 0,100,3,4,7", "x\nobject=0,100,3,4,7\ny\n"},
        {"x\n", "setfileobject 0,100,3,4,7", "x\nobject=0,100,3,4,7\n"},
        {"object=0,100,3,4\n", "setfileobject 0,100,3,4,7", "object=0,100,3,4\n"},  // the broken line stays
    };
    for (const Case& c : cases) {
        std::filesystem::remove(workPath());
        ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\n" + std::string(c.command) + "\n"), 1);
        // Written after make, so init does not read these lines; the command must work on the file
        // as it is on disk at that moment.
        testenv::writeFile(workPath(), c.before);
        testing::internal::CaptureStdout();
        NPC_ItemCountRunScript(npc, talker, 0, nullptr, 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(work(), c.after) << c.command << " on " << c.before;
    }
}

TEST_F(ItemCount, MapObjectsAndCountResets) {
    // Starting from 0 gives a defined answer even if the lookup were to leave the variables alone.
    const auto objectAt = [](int x, int y) {
        int tile = 0, obj = 0;
        MAP_getTileAndObj(0, 100, x, y, &tile, &obj);
        return obj;
    };
    // A work file's object line is applied at start-up; "setobject" changes the map only.
    testenv::writeFile(workPath(), "object=0,100,5,6,77\n");
    ASSERT_EQ(make("total=10,20\nitem=101,103\ntype=1\nblock\nsetobject 0,100,7,8,88\nresetcountitemnum\n"
                   "resetcountitemid\n"),
              1);
    EXPECT_EQ(objectAt(5, 6), 77);
    // A count of 3 differs from the total, so the 10 expected after the talk can come only from a
    // reset. For a collecting NPC a start at 0 would apply instead, as for a fresh one.
    rec()[ITEMCOUNT_COUNT] = 3;
    quietTalk();
    EXPECT_EQ(objectAt(7, 8), 88);
    EXPECT_EQ(work().find("7,8"), std::string::npos);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 0);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 10);  // selling: reset to the total
    EXPECT_EQ(shownId(), kPotion);
    // A missing comma fails the command.
    ASSERT_EQ(make("total=10\nitem=101\ntype=0\nblock\nsetobject 0,100,7\n"), 1);
    quietTalk();
    EXPECT_TRUE(printedMsg(1262)) << out;
}

// With two entries the steps go from none to 0, then 1, then back to 0. Each step must change the
// shown item too, and for a seller it fills the count to the new entry's total, 20 for entry 1.
TEST_F(ItemCount, NextEntryWrapsAndReplacesTheShownItem) {
    ASSERT_EQ(make("total=10,20\nitem=101,103\ntype=1\nblock\nsetnextcountitemid\n"), 1);
    quietTalk();
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 0);
    EXPECT_EQ(shownId(), kPotion);
    quietTalk();
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 1);
    EXPECT_EQ(shownId(), kSword);
    EXPECT_EQ(rec()[ITEMCOUNT_COUNT], 20);
    quietTalk();
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 0);
    EXPECT_EQ(shownId(), kPotion);
    EXPECT_EQ(NPC_ItemCountMaxEntryIndex("ic.txt"), 1);
    // Lists without "=" serve init only: "resetcountitemid" still goes on at entry 0, the next entry
    // cannot be made current and fails.
    ASSERT_EQ(make("total10\nitem101\ntype0\nblock\nresetcountitemid\nmessage\"on\"\n"), 1);
    quietTalk();
    EXPECT_EQ(talked(), std::vector<std::string>{"on"}) << out;
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 0);
    ASSERT_EQ(make("total10\nitem101\ntype0\nblock\nsetnextcountitemid\nmessage\"on\"\n"), 1);
    quietTalk();
    // The message after the failed command is not spoken, whereas after "resetcountitemid" with
    // the same lists it was.
    EXPECT_TRUE(talked().empty());
    EXPECT_TRUE(printedMsg(1262)) << out;
    EXPECT_EQ(rec()[ITEMCOUNT_COUNTITEMID], 0);
    testenv::writeFile("data/npc/bad.txt", "total=1,2\nitem=101\n");
    // The total list has two entries and the item list one. The answer is -1, which no valid entry
    // index can be, rather than the length of either list.
    EXPECT_EQ(NPC_ItemCountMaxEntryIndex("bad.txt"), -1);
}

}  // namespace
