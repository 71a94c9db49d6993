// The simple trade and brush man NPC types: the trade on talk that takes the required item only when the
// reward can be handed over, and the sale of goods for currency stacks that pays only for what it gives.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "core/log.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_shop.h"
#include "npc/npc_trade.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using eventtest::kDish;
using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

// Drives an NPC by talks and window replies, then reads back three traces of a trade: the players'
// item slots, the texts and windows sent, and the reasons in the item log. Simple trade tests run
// on this fixture directly with one talk per trade, while NpcBrush adds the goods NPC and its
// menu-then-list sequence. Output gathers across talks, so tests call clearSent before a step
// whose messages must stand alone. The log path table is global, so a test that opens the log
// relies on TearDown to close it and blank the paths.
class NpcTrade : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    // The image number set here comes back as the first field of each window text, which is why
    // the brush man tests expect "14000".
    void SetUp() override {
        NpcTypeFixture::SetUp();
        npc->data[CHAR_BASEIMAGENUMBER] = 14000;
        clearSent();
    }
    // The bag slots holding an item of the id.
    std::vector<int> slotsOf(int id) {
        // Slots come out in the order filled() gives them, and the tests compare them with
        // ascending lists such as {10, 11}. A stack counts as one slot whatever its size.
        std::vector<int> out;
        for (int s : filled())
            if (idAt(s) == id) out.push_back(s);
        return out;
    }
    // An NPC's goods are real items in its own item slots; -1 marks an empty slot.
    int npcItem(int slot) { return npc->data[CHAR_ITEMINDEX + slot]; }

    // The item log written to a file of the test's own from here on.
    void openItemLog() {
        // The path has to be in the table before LOG_openAll runs, since that call opens the logs
        // from it. Whatever opening prints is captured and dropped.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      logDir_.file("item.log").c_str());
        testing::internal::CaptureStdout();
        LOG_openAll();
        testing::internal::GetCapturedStdout();
    }
    // The reasons of the item log lines so far ("=" to ",").
    std::vector<std::string> itemLogReasons() {
        // Flushed first, so that lines still in a buffer are in the file when it is read.
        LOG_flushAll();
        std::vector<std::string> out;
        // With no file there are no lines, and the result is empty rather than a failed read.
        if (!testenv::fileExists(LogTypeTable[LOG_ITEM].path)) return out;
        const std::string text = testenv::readFile(LogTypeTable[LOG_ITEM].path);
        // Takes the text between each '=' and the next ','. In "t103=EventDel,", '=' is at 4 and
        // ',' at 13, so 8 characters from position 5 are kept. The search goes over the whole
        // text, so a second '=' in one line would add an entry of its own.
        for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1))
            out.push_back(text.substr(at + 1, text.find(',', at) - at - 1));
        return out;
    }
    void TearDown() override {
        // Closed while the log directory still exists: logDir_ is a member and is destroyed only
        // after TearDown. Blank paths keep the next test from inheriting this one's file.
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        NpcTypeFixture::TearDown();
    }

  private:
    testenv::TempDir logDir_;
};

// ---- simple trade -----------------------------------------------------------------------------------------

// Potion for a sword: thanks t1, owned t2, request t3, full t4.
constexpr const char* kTradeArg = "101|103|1|2|3|4|1";

// The argument reads as required item 101, reward 103, texts 1 to 4 and talk distance 1. The first
// talk swaps the items; the second finds the sword in the bag and stops there.
TEST_F(NpcTrade, TradeTakesThePotionGivesTheSwordThenOnlySaysOwned) {
    become("SimpleTrade", kTradeArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_SIMPLETRADE);
    hold(8, kPotion);
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"t1"});
    EXPECT_EQ(notices(), (std::vector<std::string>{"失去了t101。", "得到了t103。"}));
    EXPECT_TRUE(slotsOf(kPotion).empty());
    ASSERT_EQ(slotsOf(kSword).size(), 1u);
    EXPECT_EQ(npc->data[CHAR_POSE], 50);
    clearSent();

    // A second potion makes the trade affordable again, so keeping it in slot 9 shows that owning
    // the reward is checked before anything is taken.
    hold(9, kPotion);
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"t2"});
    EXPECT_EQ(slotsOf(kPotion), std::vector<int>{9});
    EXPECT_EQ(slotsOf(kSword).size(), 1u);
}

TEST_F(NpcTrade, TradeWritesTheTakenAndTheGivenItemToTheItemLog) {
    openItemLog();
    become("SimpleTrade", kTradeArg);
    hold(8, kPotion);
    talk();
    // The order matters: the potion's removal is logged before the sword's arrival.
    EXPECT_EQ(itemLogReasons(), (std::vector<std::string>{"EventDel", "AutoEventAdd"}));
}

TEST_F(NpcTrade, TheWarpTakesTheWholeParty) {
    Chara* member = viewer(3);
    // The party is wired by hand: both players' lists name the talker at index 0, and the modes
    // mark who leads. With 0 for both item ids, the talk goes straight on to the warp.
    CHAR_getPlayerExt(talker)->party[0] = talker;
    CHAR_getPlayerExt(talker)->party[1] = member;
    CHAR_getPlayerExt(member)->party[0] = talker;
    talker->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    member->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    become("SimpleTrade", "0|0|1|2|3|4|1|0," + std::to_string(kFloorB) + ",5,6");
    talk();
    EXPECT_EQ(talker->data[CHAR_FLOOR], kFloorB);
    EXPECT_EQ(member->data[CHAR_FLOOR], kFloorB);
}

TEST_F(NpcTrade, FullBagSaysFullAndKeepsThePotion) {
    become("SimpleTrade", kTradeArg);
    hold(8, kPotion);
    // Slot 8 holds the potion and the rest of the bag is filled from 9 on. Giving up the potion
    // would free a slot, but that slot does not count as room.
    fillBag(9);
    const int potion = at(8);
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"t4"});
    EXPECT_TRUE(notices().empty());
    // Compares the item index, not just the id, so the same potion must still be there.
    EXPECT_EQ(at(8), potion);
    EXPECT_TRUE(slotsOf(kSword).empty());
}

TEST_F(NpcTrade, WithoutThePotionTheRequestNamesItThroughTheCheckedFormatter) {
    // Only %s is replaced, by the item's name. The %d and %n have no arguments behind them and
    // must reach the player as plain text.
    msgText(3, "bring %s %d%n");
    become("SimpleTrade", kTradeArg);
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"bring t101 %d%n"});
    EXPECT_TRUE(slotsOf(kSword).empty());
}

TEST_F(NpcTrade, NothingRequiredNothingGivenSaysThanksAndWarps) {
    // Id 0 on either side means no item, so neither the request nor the full-bag answer applies.
    // The last field carries the floor and the cell 5, 6.
    become("SimpleTrade", "0|0|1|2|3|4|1|0," + std::to_string(kFloorB) + ",5,6");
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"t1"});
    EXPECT_EQ(talker->data[CHAR_FLOOR], kFloorB);
    EXPECT_EQ(talker->data[CHAR_X], 5);
    EXPECT_EQ(talker->data[CHAR_Y], 6);
}

TEST_F(NpcTrade, TalkerMustFaceTheNpcFromItsTalkDistance) {
    become("SimpleTrade", kTradeArg);
    hold(8, kPotion);
    talker->data[CHAR_DIR] = npctypetest::kWest;  // looking away
    talk();
    EXPECT_TRUE(talked().empty());
    EXPECT_EQ(slotsOf(kPotion), std::vector<int>{8});

    talker->data[CHAR_DIR] = npctypetest::kEast;
    // The talker began one cell away, so two more make three. Distance 1 refuses that; the same
    // argument ending in 3 accepts it from the same cell.
    talker->data[CHAR_X] -= 2;  // three cells away, distance 1
    talk();
    EXPECT_TRUE(talked().empty());
    become("SimpleTrade", "101|103|1|2|3|4|3");
    talk();
    EXPECT_EQ(talked(), std::vector<std::string>{"t1"});
}

// ---- brush man --------------------------------------------------------------------------------------------

// Currency: potions. Goods: a sword at 10, dishes in threes (stacks of 10) at 2.
constexpr const char* kBrushArg = "101|1|2|3|4|5|103|1|10|102|3|2|-1";

// Each good is a triple of item id, units in one purchase and price in currency units, and -1 ends
// the goods. So 102|3|2 sells three dishes for two potions.
class NpcBrush : public NpcTrade {
  protected:
    void SetUp() override {
        NpcTrade::SetUp();
        become("Brushman", kBrushArg);
        clearSent();
    }
    // Opens the goods list as the player does.
    Window openList() {
        // The order is needed: the talk opens the menu, and only an empty reply to that menu opens
        // the list. A list reply sent while the menu is open does nothing.
        talk();
        reply(NPC_WINDOW_BRUSHMAN_MENU, NPC_BUTTON_NONE, "");
        return last();
    }
    // Counts occupied slots, not units, which is enough for tests that expect zero.
    int goods() { return static_cast<int>(slotsOf(kSword).size() + slotsOf(kDish).size()); }
};

TEST_F(NpcBrush, InitFillsTheGoodsAndTheMenuAndListShowThem) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_BRUSHMAN);
    ASSERT_GT(npcItem(0), 0);
    ASSERT_GT(npcItem(1), 0);
    // The -1 after the second triple ended the goods, so the third slot stays empty.
    EXPECT_EQ(npcItem(2), -1);
    EXPECT_EQ(ITEM_getInt(npcItem(1), ITEMSET_LEAKLEVEL), 1);
    EXPECT_EQ(ITEM_getInt(npcItem(1), ITEMSET_REMAIN), 3);

    talk();
    const Window menu = last();
    EXPECT_EQ(menu.type, 27);
    EXPECT_EQ(menu.number, NPC_WINDOW_BRUSHMAN_MENU);
    EXPECT_EQ(menu.text, "14000|npc|t1");

    const Window list = openList();
    EXPECT_EQ(list.type, 28);
    EXPECT_EQ(list.buttons, NPC_BUTTON_NONE);
    EXPECT_EQ(list.number, NPC_WINDOW_BRUSHMAN_LIST);
    const auto f = split(list.text);
    // Seven leading fields (image, name, three texts, currency id and name) and five for each
    // good: 7 + 2 x 5 = 17.
    ASSERT_GE(f.size(), 17u);
    EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 7),
              (std::vector<std::string>{"14000", "npc", "t2", "t3", "t4", "101", "t101"}));
    EXPECT_EQ(f[7], "t103");
    EXPECT_EQ(f[8], std::to_string(ITEM_getInt(npcItem(0), ITEMSET_BASEIMAGENUMBER)));
    EXPECT_EQ(f[9], "10");
    // This field is the stack size, not the units of a purchase: 1 for the sword, and 10 for the
    // dish although it is sold in threes.
    EXPECT_EQ(f[10], "1");
    EXPECT_EQ(f[12], "t102(10)");
    EXPECT_EQ(f[14], "2");
    EXPECT_EQ(f[15], "10");
    EXPECT_NE(list.text.back(), '|');
}

TEST_F(NpcBrush, TheListSkipsASlotOfIndexZeroAndLeavesTheFieldsOfAnUnknownItemEmpty) {
    const int dish = npcItem(1);
    // For the skipped slot lastRow is only the name in field 7; for the unknown item it is the
    // whole row joined with '|'.
    struct Case {
        int index;
        size_t fields;
        std::string lastRow;
    };
    // Skipping a good drops its five fields, 17 - 5 = 12. An index outside the table keeps the
    // row, with only the price 2 in the middle filled in.
    const std::vector<Case> cases = {
        {0, 12, "t103"},        // skipped: the sword's row is the last
        {100000, 17, "||2||"},  // outside the item table: only the price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        npc->data[CHAR_ITEMINDEX + 1] = c.index;
        testing::internal::CaptureStdout();
        const Window list = openList();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed, "");
        const auto f = split(list.text);
        ASSERT_EQ(f.size(), c.fields);
        if (c.index == 0) {
            EXPECT_EQ(f[7], c.lastRow);
        } else {
            EXPECT_EQ(f[12] + "|" + f[13] + "|" + f[14] + "|" + f[15] + "|" + f[16], c.lastRow);
        }
    }
    // Puts the real dish back, so the NPC's slot names a live item again.
    npc->data[CHAR_ITEMINDEX + 1] = dish;
}

// The world's creation runs init on an NPC not yet marked in use: its goods still take their slots.
TEST_F(NpcBrush, InitOfANewlyCreatedNpcKeepsItsGoods) {
    for (int slot : {0, 1}) {
        const int item = npcItem(slot);
        // The slot is cleared before its item is deleted, so it never points at a deleted item.
        CHAR_unsetItem(__FILE__, __LINE__, npc, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
    ASSERT_EQ(npcItem(0), -1);
    // Set before become, so that init itself meets an NPC whose use flag is off.
    npc->data[CHAR_USE] = 0;
    become("Brushman", kBrushArg);
    EXPECT_EQ(ITEM_getInt(npcItem(0), ITEMSET_ID), kSword);
    EXPECT_EQ(ITEM_getInt(npcItem(1), ITEMSET_ID), kDish);
}

TEST_F(NpcBrush, InitLogsEachGoodForTheSystemAndEndsAtAGoodThatCannotBeMade) {
    openItemLog();
    // No item 199 can be made, so init stops there: the dish after it is valid but never reaches
    // slot 1. The log was opened after SetUp's own init, so just this run's sword is in it.
    become("Brushman", "101|1|2|3|4|5|103|1|10|199|1|1|102|3|2");
    EXPECT_EQ(itemLogReasons(), std::vector<std::string>{"npc_brushman.c:Init"});
    EXPECT_EQ(ITEM_getInt(npcItem(0), ITEMSET_ID), kSword);
    EXPECT_EQ(npcItem(1), -1);
    LOG_flushAll();
    EXPECT_NE(testenv::readFile(LogTypeTable[LOG_ITEM].path).find("SYSTEM:npc\t103:t103="),
              std::string::npos);
}

TEST_F(NpcBrush, TwoSwordsUseUpTheStackOfTwentyAndLeaveTheFive) {
    openItemLog();
    hold(8, kPotion, 20);
    hold(9, kPotion, 5);
    // Remembered to show that the NPC's slot holds a different sword after the sale.
    const int sold = npcItem(0);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|2");
    EXPECT_EQ(at(8), -1);  // the goods came first, into the empty slots; then the stack of 20 paid
    EXPECT_EQ(slotsOf(kPotion), std::vector<int>{9});
    EXPECT_EQ(remainAt(9), 5);
    EXPECT_EQ(slotsOf(kSword), (std::vector<int>{10, 11}));
    ASSERT_GT(npcItem(0), 0);
    EXPECT_NE(npcItem(0), sold);
    EXPECT_EQ(ITEM_getInt(npcItem(0), ITEMSET_ID), kSword);
    EXPECT_EQ(itemLogReasons(), (std::vector<std::string>{"npc_brushman.c:GiveItem",
                                                          "npc_brushman.c:GiveItem", "npc_event.c:DelItem"}));
    const Window after = last();
    EXPECT_EQ(after.number, NPC_WINDOW_BRUSHMAN_MENU);
    EXPECT_EQ(after.text, "14000|npc|t5");
}

TEST_F(NpcBrush, ASlotBelowZeroEndsTheList) {
    // In "0|1|-1|9" the pair 0|1 buys one sword, then -1 ends the reading and the 9 is ignored.
    // "0|2|-1" shows that the ending -1 needs no count after it.
    const std::vector<std::pair<std::string, size_t>> cases = {{"0|1|-1|9", 1u}, {"0|2|-1", 2u}};
    for (const auto& [r, swords] : cases) {
        SCOPED_TRACE(r);
        for (int s : filled()) CHAR_unsetItem(__FILE__, __LINE__, talker, s);
        hold(8, kPotion, 20);
        openList();
        reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, r.c_str());
        EXPECT_EQ(slotsOf(kSword).size(), swords);
        EXPECT_EQ(last().number, NPC_WINDOW_BRUSHMAN_MENU);
    }
}

TEST_F(NpcBrush, StackedGoodsFillBagSlotsByTheirOwnStackSize) {
    // Exactly the price: 7 purchases x 2 = 14. The 7 x 3 = 21 dishes split into stacks of 10, 10
    // and 1.
    hold(8, kPotion, 14);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "1|7");  // 21 dishes at 2 a purchase of 3
    EXPECT_TRUE(slotsOf(kPotion).empty());
    const auto dishes = slotsOf(kDish);
    ASSERT_EQ(dishes.size(), 3u);
    std::vector<int> stacks;
    for (int s : dishes) stacks.push_back(remainAt(s));
    EXPECT_EQ(stacks, (std::vector<int>{10, 10, 1}));
    EXPECT_GT(npcItem(1), 0);
}

TEST_F(NpcBrush, RefusedRepliesTakeAndGiveNothingAndShowNoWindow) {
    // The large counts sit just past a 32-bit limit: 2 x 1073741824 = 2147483648 and 10 x
    // 214748365 = 2147483650, both above 2147483647, while 4294967296 would become 0 if cut to 32
    // bits. "0|2|7|1" starts with an affordable pair, so the whole reply must be checked before
    // anything is handed over.
    const std::vector<std::string> replies = {
        "0|0",           // total 0
        "0",             // count missing
        "0|-1",          // negative count
        "5|1",           // unlisted slot
        "-1|1",          // the list ends at once: total 0
        "0|2|7|1",       // a listed pair, then an unlisted one
        "0|3",           // 30 with 25 held
        "1|1073741824",  // price x count passes the limit
        "0|214748365",   // the same for the sword
        "0|4294967296",  // a count past 32 bits
        "x",             // no number
    };
    hold(8, kPotion, 20);
    hold(9, kPotion, 5);
    for (const std::string& r : replies) {
        SCOPED_TRACE(r);
        // Opened anew for each reply, so a refusal comes from the reply and not from a list that
        // is no longer open.
        openList();
        reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, r.c_str());
        EXPECT_EQ(remainAt(8), 20);
        EXPECT_EQ(remainAt(9), 5);
        EXPECT_EQ(goods(), 0);
        EXPECT_TRUE(windows().empty());
    }
}

TEST_F(NpcBrush, EquippedCurrencyDoesNotPay) {
    // Slot 3 is a worn slot, below the bag that starts at 8. The 25 potions would cover the price
    // of 10, but only the 5 in the bag count.
    hold(3, kPotion, 20);
    hold(8, kPotion, 5);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");
    EXPECT_EQ(remainAt(3), 20);
    EXPECT_EQ(remainAt(8), 5);
    EXPECT_EQ(goods(), 0);
}

TEST_F(NpcBrush, RoomIsTheEmptyBagSlotsNotTheStacksThePaymentUsesUp) {
    hold(8, kPotion, 10);
    hold(9, kPotion, 10);
    fillBag(10);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");  // 10 would free slot 8, but nothing is empty
    EXPECT_EQ(remainAt(8), 10);
    EXPECT_EQ(remainAt(9), 10);
    EXPECT_EQ(goods(), 0);
    EXPECT_TRUE(windows().empty());

    // One empty slot now. Two swords would use up both stacks, yet the slots these would free
    // still do not count, so the purchase is refused whole.
    CHAR_unsetItem(__FILE__, __LINE__, talker, 10);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|2");  // two swords, one empty slot
    EXPECT_EQ(remainAt(8), 10);
    EXPECT_EQ(goods(), 0);

    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");
    // The sword lands in the one slot that was empty beforehand, and the stack in the lower slot
    // pays first.
    EXPECT_EQ(slotsOf(kSword), std::vector<int>{10});
    EXPECT_EQ(at(8), -1);
    EXPECT_EQ(remainAt(9), 10);
}

TEST_F(NpcBrush, GoodsOfTheCurrencysOwnIdDoNotPayForThemselves) {
    become("Brushman", "101|1|2|3|4|5|101|1|10|-1");  // potions sold for potions
    hold(9, kPotion, 10);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");
    // The bought potion goes into empty slot 8 before payment. Were it counted as currency, it
    // would go first, along with 9 from slot 9, leaving one potion in slot 9 instead of slot 8.
    EXPECT_EQ(slotsOf(kPotion), std::vector<int>{8});
    EXPECT_EQ(remainAt(8), 1);
}

TEST_F(NpcBrush, SingleCurrencyItemsPayOneEach) {
    // Ten separate potions in slots 8 to 17 make up the price of 10, one from each slot.
    for (int s = 8; s < 18; ++s) hold(s, kPotion, 1);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");
    EXPECT_TRUE(slotsOf(kPotion).empty());
    EXPECT_EQ(slotsOf(kSword).size(), 1u);
}

TEST_F(NpcBrush, CloseGoesBackToTheGreetingAndAStaleReplyDoesNothing) {
    hold(8, kPotion, 20);
    openList();
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_CLOSE, "");
    const Window menu = last();
    EXPECT_EQ(menu.number, NPC_WINDOW_BRUSHMAN_MENU);
    EXPECT_EQ(menu.text, "14000|npc|t1");
    // This reply would buy a sword with the 20 potions if the list were open, but closing it made
    // the menu the current window.
    reply(NPC_WINDOW_BRUSHMAN_LIST, NPC_BUTTON_NONE, "0|1");
    EXPECT_EQ(remainAt(8), 20);
    EXPECT_EQ(goods(), 0);
}

}  // namespace
