// The item shop NPC types: Itemshop's argument, greeting and goods list, Boltac's answers, the exchange
// shops' buy and sell lists, the count an exchange shop takes of an item and the game-day presence test.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/server.h"
#include "item/item.h"
#include "item/item_place.h"
#include "npc/npc_itemshop.h"
#include "net/connect.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "npc/npc_types.h"
#include "test_npc_event_items_fixture.h"

namespace {

using eventtest::kDish;
using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

// Adds to the base fixture what a shop needs: an argument string the NPC can point at, a message
// table on disk, and a creation table that is swapped in on request and put back in TearDown.
class Itemshop : public eventtest::ItemCmdFixture {
  protected:
    void SetUp() override {
        ItemCmdFixture::SetUp();
        // The NPC faces the talker, who stands next to it.
        npc->data[CHAR_BASEIMAGENUMBER] = 777;
        // Gives the argument pointer a string owned by the fixture, so that it is valid even in a
        // test that sets no argument of its own.
        setArg("");
        // A message-text table reaching id 20, so that the shop's text ids are known ones.
        std::snprintf(SetupConfig.msgtxtfile, sizeof SetupConfig.msgtxtfile, "%s",
                      msgDir_.file("msg.txt").c_str());
        testenv::writeFile(SetupConfig.msgtxtfile, "20\ttwenty\n");
        // The loader's output is kept off the test log. The capture ends before the assertion
        // below, since gtest allows one stdout capture at a time and init() starts its own.
        testing::internal::CaptureStdout();
        const int read = MSG_readMsgTxtFile();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
    }
    void TearDown() override {
        // Without the flag, a test that did not swap the table would write the null savedTable_
        // over the world's.
        if (ownTable_) {
            NpcCreateTable = savedTable_;
            NpcCreateNum = savedNum_;
        }
        MSG_releaseMsgTxt();
        // The base goes last, in the reverse order of SetUp.
        ItemCmdFixture::TearDown();
    }
    // A creation table of one entry, the NPC's, in place of the world's until the test ends.
    NpcCreateEntry& ownCreateEntry() {
        // Only the first call saves. A second one would otherwise store the fixture's own table as
        // the world's, and TearDown would leave the globals pointing into a destroyed vector.
        if (!ownTable_) {
            savedTable_ = NpcCreateTable;
            savedNum_ = NpcCreateNum;
            ownTable_ = true;
        }
        // The entry is reset on each call. The pointer is taken after assign, which may move the
        // storage, and the returned reference holds until the next call.
        createTable_.assign(1, NpcCreateEntry{});
        NpcCreateTable = createTable_.data();
        NpcCreateNum = 1;
        npc->data[CHAR_NPC_CREATEINDEX] = 0;
        return createTable_[0];
    }
    // The NPC is handed a raw pointer into arg_, not the caller's string, so temporaries may be
    // passed. Assigning can move the text, which is why the pointer is set again each time. This
    // does not run the shop's init: tests that call the list functions directly use it alone.
    void setArg(const std::string& arg) {
        arg_ = arg;
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, const_cast<char*>(arg_.c_str()));
    }
    // Hands out a reference into the global item table. Tests write costs and levels here before
    // they make the items that should carry them.
    static ItemPart& templ(int id) { return ITEM_itemSetArray[ITEM_getItemSetIndex(id)].part; }
    // Returns the init result, 1 for a made shop and 0 for a refused argument, and leaves what was
    // printed in `printed` for the error checks.
    int init(const std::string& arg) {
        setArg(arg);
        testing::internal::CaptureStdout();
        const int r = NPC_ItemshopInit(npc);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
    // A made item in one of the NPC's own slots.
    int stock(int slot, int id) {
        // Puts goods on the NPC without running an init. Leak level 1 makes the item judged, as
        // the display items made by the exchange shop's init are.
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        ITEM_setInt(item, ITEMSET_LEAKLEVEL, 1);
        EXPECT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, npc, slot, item), -1);
        return item;
    }
    // Callers empty the sent list first, so one window means one answer to the last step. With
    // none sent, an empty Window comes back and the caller's comparisons fail instead of reading
    // past the end.
    Window only() {
        const auto w = windows();
        EXPECT_EQ(w.size(), 1u);
        return w.empty() ? Window{} : w[0];
    }
    // Backs the NPC's argument pointer, so it has to live as long as the NPC uses it.
    std::string arg_;
    testenv::TempDir msgDir_;
    // Storage behind NpcCreateTable while the swap is on. The next three fields hold what TearDown
    // puts back.
    std::vector<NpcCreateEntry> createTable_;
    NpcCreateEntry* savedTable_ = nullptr;
    int savedNum_ = 0;
    bool ownTable_ = false;
};

// The "|" fields of a window text, empty ones included.
std::vector<std::string> bars(const std::string& text) {
    // Starting with one empty field makes n bars give n + 1 fields: "a||b" gives "a", "" and "b",
    // and an empty text gives one empty field. Field numbers therefore stay fixed when a value is
    // empty.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '|')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Texts 1-5, two values, then item ids in every other field.
constexpr const char* kShopArg = "1|2|3|4|5|6|7|101|0|103";

// A missing text, a missing value or an unknown text id refuses the whole shop, while an unknown
// item id only costs that one entry.
TEST_F(Itemshop, InitNeedsTheTextsAndValuesAndKeepsValidIdsInOrder) {
    EXPECT_EQ(init("1|2|3|4"), 0);
    EXPECT_NE(printed.find("err:npc argument [1|2|3|4]"), std::string::npos) << printed;
    EXPECT_EQ(init("1|2|3|4|5|6"), 0);        // field 7 missing
    EXPECT_EQ(init("1|2|3|4|99999|6|7"), 0);  // no such message text
    EXPECT_NE(printed.find("npc/npc_itemshop.c:"), std::string::npos) << printed;

    // The goods are 101, 199 and 103, each separated by a filler 0. Item 199 does not exist: it is
    // reported and skipped, and 103 moves up to work[9] directly behind 101, with no gap.
    EXPECT_EQ(init("1|2|3|4|5|6|7|101|0|199|0|103"), 1);
    EXPECT_NE(printed.find("err.It ID is disable."), std::string::npos) << printed;
    const int32_t* work = NPC_getWorkBlock(npc);
    // Field 2 lies at work[1], but fields 6 and 7 lie at work[6] and work[7], and the goods start
    // at work[8]. Code that reads the block depends on these places.
    EXPECT_EQ(work[1], 2);
    EXPECT_EQ(work[6], 6);
    EXPECT_EQ(work[7], 7);
    EXPECT_EQ(work[8], kPotion);
    EXPECT_EQ(work[9], kSword);
    // The places behind the last item hold -1, checked at the first free one and at the far one,
    // 47. This marks the end of the goods.
    EXPECT_EQ(work[10], -1);
    EXPECT_EQ(work[47], -1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_ITEMSHOP);
}

// The greeting is window 240 and the goods list is window 241. A reply counts only if it answers
// the greeting that is open, with button 0 and a text that reads as the number 1.
TEST_F(Itemshop, TalkGreetsAndOnlyTheAnswerOneOpensTheGoods) {
    ASSERT_EQ(init(kShopArg), 1);
    clearSent();
    NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
    const Window g = only();
    EXPECT_EQ(g.type, NPC_WINDOW_SHOP);
    EXPECT_EQ(g.number, 240);
    EXPECT_EQ(g.buttons, 0);
    EXPECT_EQ(g.object, obj(npc));
    // The greeting carries the NPC's name, the second text and the NPC's image number.
    EXPECT_EQ(g.text, "npc|t2|777");

    // The reply is compared as a number, not as text, so "01" opens the goods as "1" does.
    // 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits.
    struct Case {
        int seqNo, button;
        const char* reply;
        bool opens;
    } cases[] = {{240, 0, "1", true},
                 {240, 0, "01", true},
                 {240, 0, "2", false},
                 {240, 1, "1", false},
                 {241, 0, "1", false},
                 {240, 0, "", false},
                 // Past 32 bits this reads as 1 when wrapped: refused.
                 {240, 0, "4294967297", false}};
    for (const Case& c : cases) {
        // The window sent last is the one being answered. For 240 the greeting is sent again after
        // the goods list, so a refusal comes from the button or the text. For 241 the list stays
        // open, and "1" in it must not open it again.
        NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
        NPC_ItemshopSendBuyWindow(npc, talker);
        if (c.seqNo == 240) NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
        // Drops the windows sent by the preparation, so that the count below covers the reply
        // alone.
        clearSent();
        NPC_ShopRunWindowTalked(NpcItemshopType, npc, talker, c.seqNo, c.button, c.reply);
        const auto w = windows();
        ASSERT_EQ(w.size(), c.opens ? 1u : 0u) << c.reply;
        if (c.opens) {
            EXPECT_EQ(w[0].number, 241);
        }
    }
    // A second reply to the same greeting: nothing.
    NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
    // The first reply uses the greeting up. Sending the same one again must not open a second
    // list.
    NPC_ShopRunWindowTalked(NpcItemshopType, npc, talker, 240, 0, "1");
    clearSent();
    NPC_ShopRunWindowTalked(NpcItemshopType, npc, talker, 240, 0, "1");
    EXPECT_TRUE(windows().empty());
    // Too far away: nothing.
    talker->data[CHAR_X] = 30;
    clearSent();
    NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
    NPC_ShopRunWindowTalked(NpcItemshopType, npc, talker, 240, 0, "1");
    EXPECT_TRUE(windows().empty());
}

// The head holds texts 1, 3, 4 and 5; text 2 belongs to the greeting. Each row has seven fields,
// the fourth telling whether the buyer's level reaches the item's. Level 10 meets the potion's 10
// and gives 1, but not the sword's 11, which gives 0.
TEST_F(Itemshop, GoodsRowsShowPriceAndWhetherTheLevelSuffices) {
    templ(kPotion).data[ITEMSET_COST] = 30;
    templ(kPotion).data[ITEMSET_LEVEL] = 10;
    templ(kSword).data[ITEMSET_COST] = 500;
    templ(kSword).data[ITEMSET_LEVEL] = 11;
    templ(kSword).data[ITEMSET_EXPLANATION2] = 9;
    ASSERT_EQ(init(kShopArg), 1);
    clearSent();
    NPC_ItemshopSendBuyWindow(npc, talker);  // the talker is level 10
    Window w = only();
    EXPECT_EQ(w.type, NPC_WINDOW_SHOPBUY);
    EXPECT_EQ(w.number, 241);
    // The potion has no second explanation, so its seventh field is empty and shows as two bars in
    // a row. The sword's field carries text 9.
    EXPECT_EQ(w.text, "0|t1|t3|t4|t5|t101|101|24101|1|30|99||t103|103|24103|0|500|99|t9|");

    // A shop without goods is still valid, and its list is the head alone.
    ASSERT_EQ(init("1|2|3|4|5|6|7"), 1);
    clearSent();
    NPC_ItemshopSendBuyWindow(npc, talker);
    EXPECT_EQ(only().text, "0|t1|t3|t4|t5|");
}

// Twenty rows of 2,000 characters each come to more than 40,000. The rows are then dropped as a
// whole, not cut in the middle of one, and the head is still sent so that the player gets a
// window.
TEST_F(Itemshop, GoodsThatPassTheListBufferLeaveTheListEmpty) {
    msgText(9, std::string(2000, 'x'));
    templ(kPotion).data[ITEMSET_EXPLANATION2] = 9;
    std::string arg = "1|2|3|4|5|6|7";
    // The goods stand in every other field, so each round adds the item and one filler.
    for (int i = 0; i < 20; ++i) arg += "|101|0";
    ASSERT_EQ(init(arg), 1);
    clearSent();
    testing::internal::CaptureStdout();
    NPC_ItemshopSendBuyWindow(npc, talker);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("npc/npc_itemshop:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("err: buffer over"), std::string::npos) << printed;
    EXPECT_EQ(only().text, "0|t1|t3|t4|t5|");
}

// The words buy, sell and list get no talk answer. The comparison is by whole word after leading
// spaces: "  buy now" counts as buy, but "sellx" is an unknown word and is answered.
TEST_F(Itemshop, BoltacAnswersUnknownWordsOnly) {
    struct Case {
        const char* said;
        bool answers;
    } cases[] = {{"hello", true}, {"buy", false},       {"sell", false}, {"list", false},
                 {"sellx", true}, {"  buy now", false}, {"", false}};
    // The trader keeps the kind it was made with.
    npc->data[CHAR_WHICHTYPE] = CHAR_TYPENPC;
    // The kind was set beforehand to a value this init would have to overwrite, which makes the
    // next check meaningful. The item shop's init does set its own kind.
    ASSERT_EQ(NPC_ShopRunInit(NpcBoltacType, npc), 1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], CHAR_TYPENPC);
    for (const Case& c : cases) {
        clearSent();
        NPC_ShopRunTalked(NpcBoltacType, npc, talker, c.said, 0, 0);
        const auto t = talked();
        ASSERT_EQ(t.size(), c.answers ? 1u : 0u) << c.said;
        if (c.answers) {
            EXPECT_EQ(t[0], TRANSLATE_getText(2116));
        }
    }
}

// Exchange shop argument: rates 100 and 50, mode 1, greeting 3, buy texts 4-6, sell text 7.
constexpr const char* kExchangeArg = "100|50|1|3|4|5|6|7|8";

// Without goods the text stops after the third buy text, with no bar behind it. The first argument
// field is the buy rate in percent.
TEST_F(Itemshop, ExchangeBuyListWithoutAndWithGoods) {
    setArg(kExchangeArg);
    clearSent();
    NPC_Itemshop2SendBuyWindow(npc, talker);
    Window w = only();
    EXPECT_EQ(w.type, NPC_WINDOW_SHOPBUY);
    EXPECT_EQ(w.number, 335);
    EXPECT_EQ(w.text, "777|npc|t4|t5|t6");

    templ(kPotion).data[ITEMSET_COST] = 15;
    stock(0, kPotion);
    // Half the rate shows the rounding: 15 x 50 / 100 = 7.5, sent as 7. No init runs in between,
    // as the list is built from the argument as it now stands.
    setArg("50|50|1|3|4|5|6|7|8");
    clearSent();
    NPC_Itemshop2SendBuyWindow(npc, talker);
    w = only();
    // rfind with position 0 matches at the start only, so this checks the beginning of the text
    // and leaves the middle of the row open.
    EXPECT_EQ(w.text.rfind("777|npc|t4|t5|t6|t101|24101|7|", 0), 0u) << w.text;
    EXPECT_EQ(w.text.substr(w.text.size() - 5), "|1|10") << w.text;  // medicine: usable; stacks of 10
}

// The head has three fields and each row ten, so the potion's row starts at f[3] and the dish's at
// f[13]. Two rows need 3 + 2 x 10 = 23 fields.
TEST_F(Itemshop, ExchangeSellListPricesCountsAndPages) {
    setArg(kExchangeArg);
    templ(kPotion).data[ITEMSET_COST] = 15;
    templ(kDish).data[ITEMSET_COST] = 15;
    hold(9, kPotion, 7);
    const int dish = hold(10, kDish, 3, 0);
    clearSent();
    NPC_Itemshop2SendSellWindow(npc, talker);
    Window w = only();
    EXPECT_EQ(w.type, NPC_WINDOW_SHOPSELL);
    EXPECT_EQ(w.number, 334);
    const auto f = bars(w.text);
    ASSERT_GE(f.size(), 23u) << w.text;
    EXPECT_EQ(f[0], "777");
    EXPECT_EQ(f[2], "t7");
    // The potion: judged, 7 of a stack, 15 x 50 / 100 = 7, slot 9.
    EXPECT_EQ(f[3], "t101");
    EXPECT_EQ(f[4], "7");
    EXPECT_EQ(f[6], "7");
    EXPECT_EQ(f[7], "9");
    // The unjudged dish: its first name and the price 1.
    EXPECT_EQ(f[13], "f102");
    EXPECT_EQ(f[14], "3");
    EXPECT_EQ(f[15], std::to_string(ITEM_getImageNumber(dish)));
    EXPECT_EQ(f[16], "1");
    EXPECT_EQ(f[17], "10");

    // The second bag page under the numbers 8 to 27.
    GameRules.packet_ver = 2;
    // Page numbers start at 0, so 1 is the second page. Slot 28 is its first slot and goes out as
    // 28 - 20 = 8. The ring has to be the first row although slots 9 and 10 are still filled.
    talker->data[CHAR_SHOWNBAGPAGE] = 1;
    hold(28, kRing, 4);  // a single item counts 1 whatever its remain
    clearSent();
    NPC_Itemshop2SendSellWindow(npc, talker);
    const auto g = bars(only().text);
    ASSERT_GE(g.size(), 8u);
    EXPECT_EQ(g[3], "t105");
    EXPECT_EQ(g[4], "1");
    EXPECT_EQ(g[7], "8");
}

// A bar inside a name or memo is sent as a backslash and z. Left as it is, it would add a field
// and shift all those behind it.
TEST_F(Itemshop, NamesAndMemosTravelEscapedInEveryList) {
    std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "a|b");
    ASSERT_EQ(init(kShopArg), 1);
    clearSent();
    NPC_ShopRunTalked(NpcItemshopType, npc, talker, "", 0, 0);
    EXPECT_EQ(only().text, "a\\zb|t2|777");

    setArg(kExchangeArg);
    ITEM_setMemo(hold(9, kPotion, 1, 1), "my|memo");
    clearSent();
    NPC_Itemshop2SendSellWindow(npc, talker);
    const auto f = bars(only().text);
    // The head's three fields and the row's ten: the memo's bar splits nothing.
    ASSERT_EQ(f.size(), 13u) << only().text;
    EXPECT_EQ(f[1], "a\\zb");
    // The memo is the seventh field of the row: 3 for the head plus 6.
    EXPECT_EQ(f[9], "my\\zmemo");
}

TEST_F(Itemshop, CrystalBuyListUsesTheWorkPricesAndDefaultStack) {
    setArg("200|0|0|3|4|5|6");
    // The goods are put in by hand because no init runs here. The work block below is filled by
    // hand for the same reason.
    stock(0, eventtest::kBadStack);
    int32_t* work = NPC_getWorkBlock(npc);
    // The price comes from work[0] and not from the item's cost: 10 at the rate of 200 percent is
    // 20. work[1] goes out unchanged as the sixth field of the row.
    work[0] = 10;
    work[1] = 3;
    clearSent();
    NPC_Itemshop3SendBuyWindow(npc, talker);
    const Window w = only();
    EXPECT_EQ(w.type, NPC_WINDOW_CRYSTALBUY);
    EXPECT_EQ(w.number, 335);
    EXPECT_EQ(w.text.rfind("777|npc|t4|t5|t6|t106|24106|20|20|1|3|", 0), 0u) << w.text;
}

// The result is how many units of sale the shop takes, not how many pieces the stack holds. 0
// means it does not take the item.
TEST_F(Itemshop, SellableCountFollowsTypeDurabilityAndSellUnit) {
    setArg(kExchangeArg);  // fields 9 on missing: every type bought
    const int potion = hold(9, kPotion, 10);
    ITEM_setInt(potion, ITEMSET_CANSELL, 1);
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, potion), 1);  // a full stack without a sell unit
    ITEM_setInt(potion, ITEMSET_REMAIN, 9);
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, potion), 0);
    ITEM_setInt(potion, ITEMSET_SELLUNIT, 4);
    // With a sell unit the count is the stack divided by the unit, rounded down: 9 / 4 = 2, and
    // one piece stays over.
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, potion), 2);
    const int sword = hold(10, kSword);
    ITEM_setInt(sword, ITEMSET_CANSELL, 1);
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, sword), 1);
    // A worn item is refused: its durability is now below its maximum.
    ITEM_setInt(sword, ITEMSET_DURABILITY, 20);
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, sword), 0);
    // Type 0 (field 9) refused by a written 0.
    setArg("100|50|1|3|4|5|6|7|8|0");
    // Full durability again, so that only the written 0 for the sword's type can be the reason for
    // the refusal below.
    ITEM_setInt(sword, ITEMSET_DURABILITY, ITEM_getInt(sword, ITEMSET_MAXDURABILITY));
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, sword), 0);
    // The potion still has 9 pieces and a sell unit of 4, which would give 2. The item's own sell
    // flag overrides that.
    ITEM_setInt(potion, ITEMSET_CANSELL, 0);
    EXPECT_EQ(NPC_Itemshop2SellableCount(npc, potion), 0);
}

// No bits set and all four set both mean present at any time. The other cases stand at the edges:
// bit 8 holds at 1199 and not at 1200, and holds again at 5700; bit 4 starts at 4800, not at 4799.
TEST_F(Itemshop, DayPhasePresence) {
    NpcCreateEntry& entry = ownCreateEntry();
    struct Case {
        int bits;
        uint32_t phaseSecond;
        int present;
    } cases[] = {{0, 3000, 1}, {15, 3000, 1}, {8, 0, 1},    {8, 1199, 1}, {8, 1200, 0}, {8, 3000, 0},
                 {8, 5700, 1}, {8, 6000, 1},  {1, 1200, 1}, {2, 2100, 1}, {4, 4800, 1}, {4, 4799, 0}};
    for (const Case& c : cases) {
        entry.phases = c.bits;
        // phaseSecond is counted from this base, so the case table can use small numbers.
        NowTime.sec = static_cast<int>(988284391u + c.phaseSecond);
        npc->data[CHAR_NPC_CREATEINDEX] = 0;
        EXPECT_EQ(NPC_EventPhaseShown(npc), c.present) << c.bits << " " << c.phaseSecond;
    }
    // The table has one entry. An index beyond it counts as having no phases, so the NPC is
    // present.
    npc->data[CHAR_NPC_CREATEINDEX] = 5;  // outside the table
    EXPECT_EQ(NPC_EventPhaseShown(npc), 1);
}

}  // namespace

namespace {

// An exchange shop argument: rates, mode 1, greeting 3, buy texts 4-6, sell text 7, menu again 8, every
// item type bought, then the goods.
std::string exchangeArg(const std::string& goods, const std::string& rates = "100|50") {
    // Counting from 0, the fixed part fills fields 0 to 8, the 48 type flags fields 9 to 56, and
    // the goods start at 57. `goods` has to begin with its own bar, and `rates` has to hold two
    // fields.
    std::string arg = rates + "|1|3|4|5|6|7|8";
    for (int t = 0; t < 48; ++t) arg += "|1";
    return arg + goods;
}

// Runs whole dialogues with an exchange shop: the menu is window 333, the sell list 334 and the
// buy list 335. The gold sums in the tests rest on the costs set here, 10 for a potion and 40 for
// a sword.
class ExchangeShop : public Itemshop {
  protected:
    void SetUp() override {
        Itemshop::SetUp();
        // Keeps the shop out of any creation entry, so no day phase closes it. A test about phases
        // calls ownCreateEntry(), which sets the index to 0.
        npc->data[CHAR_NPC_CREATEINDEX] = -1;
        talker->data[CHAR_DIR] = 2;  // east, toward the shop
        npc->data[CHAR_DIR] = 6;     // west, back at the talker
        templ(kPotion).data[ITEMSET_COST] = 10;
        templ(kSword).data[ITEMSET_COST] = 40;
    }
    // Runs the type's init and keeps its output. It returns void, as ASSERT_EQ needs, so a failed
    // init ends this method but not the calling test.
    void open(const NpcShopType& type, const std::string& arg) {
        setArg(arg);
        testing::internal::CaptureStdout();
        ASSERT_EQ(NPC_ShopRunInit(type, npc), 1);
        printed = testing::internal::GetCapturedStdout();
    }
    // Talks to the shop, chooses `choice` in its menu and answers the list with `reply`.
    std::vector<Window> trade(const NpcShopType& type, const char* choice, const char* reply) {
        NPC_ShopRunTalked(type, npc, talker, "", 0, 0);
        NPC_ShopRunWindowTalked(type, npc, talker, 333, 0, choice);
        clearSent();
        const int seqNo = choice[0] == '2' ? 334 : 335;
        testing::internal::CaptureStdout();
        NPC_ShopRunWindowTalked(type, npc, talker, seqNo, 0, reply);
        printed = testing::internal::GetCapturedStdout();
        return windows();
    }
    // An empty slot gives -1, which no item id equals.
    int idIn(Chara* c, int slot) {
        const int item = c->data[CHAR_ITEMINDEX + slot];
        return item > 0 ? ITEM_getInt(item, ITEMSET_ID) : -1;
    }
};

// Reading stops quietly at the first element that is not a plain number and keeps the pairs before
// it; a slot left without its count is dropped. A number outside 32 bits is different: it makes
// the whole reply bad and leaves no pairs.
TEST(ExchangeReply, PairsEndAtTheFirstElementThatIsNoNumber) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::pair<int, int>> pairs;
    } cases[] = {
        {"0|25", true, {{0, 25}}},
        {"+1|-2|3|4", true, {{1, -2}, {3, 4}}},
        {"0|1|x|5|6", true, {{0, 1}}},
        {"0|1|2", true, {{0, 1}}},  // a slot without a count
        {"9x|1", true, {}},
        {"", true, {}},
        {" 1|1", true, {}},
        {"0|2147483647", true, {{0, 2147483647}}},
        {"0|2147483648", false, {}},
        {"-2147483649|1", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<NpcExchangePair> got;
        EXPECT_EQ(NPC_ExchangeReadPairs(c.text, &got), c.ok) << c.text;
        std::vector<std::pair<int, int>> pairs;
        for (const NpcExchangePair& p : got) pairs.emplace_back(p.slot, p.count);
        EXPECT_EQ(pairs, c.pairs) << c.text;
    }
    std::vector<NpcExchangePair> got;
    // "10 " ends in a space and so is no number. Reading stops there, and only the pair 9 and 1
    // remains.
    NPC_ExchangeReadPairs("9|1|10 |1", &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].barAfterSlot);
}

TEST_F(ExchangeShop, InitMakesOneJudgedDisplayItemPerId) {
    open(NpcItemshop2Type, exchangeArg("|101|103"));
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_ITEMSHOP);
    EXPECT_EQ(idIn(npc, 0), kPotion);
    EXPECT_EQ(idIn(npc, 1), kSword);
    EXPECT_EQ(idIn(npc, 2), -1);
    EXPECT_EQ(ITEM_getInt(npc->data[CHAR_ITEMINDEX], ITEMSET_REMAIN), 1);
    EXPECT_EQ(ITEM_getInt(npc->data[CHAR_ITEMINDEX], ITEMSET_LEAKLEVEL), 1);
    // Without goods the shop is still made and greets.
    npc->data[CHAR_ITEMINDEX] = npc->data[CHAR_ITEMINDEX + 1] = -1;
    // Both display slots were emptied first, so an item from the first opening cannot pass for one
    // made by this one.
    open(NpcItemshop2Type, exchangeArg(""));
    EXPECT_EQ(idIn(npc, 0), -1);
    clearSent();
    NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
    const Window w = only();
    EXPECT_EQ(w.number, 333);
    EXPECT_EQ(w.type, NPC_WINDOW_SHOP);
    EXPECT_EQ(w.text, "777|npc|t3|1");
    // A "|" in the name does not shift the fields.
    std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "a|b");
    clearSent();
    NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
    EXPECT_EQ(only().text, "777|a\\zb|t3|1");
}

// 25 potions in stacks of 10 fill slots with 10, 10 and 5. With two usable slots the purchase is
// refused as a whole; no 20 are sold instead.
TEST_F(ExchangeShop, BuyingTwentyFiveOfAStackOfTenNeedsThreeSlots) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    talker->data[CHAR_ITEMLIMIT] = CHAR_ITEMSLOT_BAG + 2;
    auto w = trade(NpcItemshop2Type, "1", "0|25");
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].number, 333);  // the menu again, and nothing bought
    EXPECT_EQ(w[0].text, "777|npc|t8|1");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(idAt(8), -1);

    talker->data[CHAR_ITEMLIMIT] = CHAR_ITEMSLOT_BAG + 3;
    trade(NpcItemshop2Type, "1", "0|25");
    // 25 x 10 at the rate of 100 percent is 250.
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 250);
    EXPECT_EQ(remainAt(8), 10);
    EXPECT_EQ(remainAt(9), 10);
    EXPECT_EQ(remainAt(10), 5);
    EXPECT_EQ(idIn(npc, 0), kPotion);  // a fresh display item
    EXPECT_EQ(ITEM_getInt(npc->data[CHAR_ITEMINDEX], ITEMSET_REMAIN), 1);
}

TEST_F(ExchangeShop, UnitsTheBagRefusesArePaidBackAndABadIdEndsTheGoods) {
    // Here an unknown id ends the goods: 199 is reported and 103 behind it is not made. The plain
    // item shop skips such an id and goes on.
    open(NpcItemshop2Type, exchangeArg("|101|199|103"));
    EXPECT_NE(printed.find("Npc: npc"), std::string::npos) << printed;
    EXPECT_EQ(idIn(npc, 0), kPotion);
    EXPECT_EQ(idIn(npc, 1), -1);
    // The count of usable places says there is room, but every bag slot is taken.
    fillBag();
    // The raised limit lets the purchase pass the check for room, so the refusal comes only when
    // an item is put into the full bag. The gold already taken has to come back in full.
    talker->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum() + 5;
    trade(NpcItemshop2Type, "1", "0|3");
    EXPECT_NE(printed.find("npc/npc_itemshop2.c:"), std::string::npos) << printed;
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(idIn(npc, 0), kPotion);  // the display slot is filled again
}

TEST_F(ExchangeShop, UnitsLeftWhenTheDisplayItemCannotBeRemadeArePaidBack) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    talker->data[CHAR_ITEMLIMIT] = CHAR_ITEMSLOT_BAG + 3;
    // The shop is opened first because its display item needs a place too. After this loop no
    // further item can be made.
    std::vector<int> filler;  // every free item place taken
    for (int item; (item = ITEM_makeItem(kRing)) > 0;) filler.push_back(item);
    trade(NpcItemshop2Type, "1", "0|25");
    // The first stack of 10 is still delivered. Making the next display item then fails, so slot 9
    // and the display slot stay empty. Of the 250 for 25 units, 150 come back.
    EXPECT_EQ(remainAt(8), 10);
    EXPECT_EQ(idAt(9), -1);
    EXPECT_EQ(idIn(npc, 0), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 - 10 * 10);  // 15 units paid back
    EXPECT_NE(printed.find(" from "), std::string::npos) << printed;
    // The item table is global, so the places have to be freed for the tests that follow.
    for (int item : filler) ITEM_deleteItem(item, __FILE__, __LINE__);
}

// Button 2 closes a list. The menu then shows text 3 as on the first talk, not text 8, which
// follows a trade.
TEST_F(ExchangeShop, ClosingAListGoesBackToTheGreeting) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    for (const char* choice : {"1", "2"}) {
        NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
        NPC_ShopRunWindowTalked(NpcItemshop2Type, npc, talker, 333, 0, choice);
        clearSent();
        NPC_ShopRunWindowTalked(NpcItemshop2Type, npc, talker, choice[0] == '1' ? 335 : 334, 2, "");
        const Window w = only();
        EXPECT_EQ(w.number, 333) << choice;
        EXPECT_EQ(w.text, "777|npc|t3|1") << choice;
    }
}

TEST_F(ExchangeShop, RefusedPurchases) {
    open(NpcItemshop2Type, exchangeArg("|101|103"));
    struct Case {
        const char* reply;
        int gold;
    } cases[] = {
        {"0|0", 1000},            // no units
        {"5|1", 1000},            // no such display slot
        {"0|1|1|-1", 1000},       // a bad second pair refuses the first too
        {"0|99999999999", 1000},  // past 32 bits
        {"1|26", 1000},           // 26 x 40 is more than the gold
        {"1|25", 0},              // exactly the gold
    };
    // The refused cases leave the gold at 1000 for the next one. The case that spends everything,
    // 25 x 40, must therefore stay last.
    for (const Case& c : cases) {
        trade(NpcItemshop2Type, "1", c.reply);
        EXPECT_EQ(talker->data[CHAR_GOLD], c.gold) << c.reply;
    }
    // A pair costing more than the gold ceiling buys nothing, even with that much gold.
    templ(kSword).data[ITEMSET_COST] = 20000;
    talker->data[CHAR_GOLD] = 10000;
    GameRules.maxgoldhave = 1;
    // The old display sword goes, so that the next opening makes one with the new cost.
    npc->data[CHAR_ITEMINDEX + 1] = -1;
    open(NpcItemshop2Type, exchangeArg("|101|103"));
    trade(NpcItemshop2Type, "1", "1|1");
    EXPECT_EQ(talker->data[CHAR_GOLD], 10000);
    // A reply without its window, or a second one to the same list, does nothing.
    clearSent();
    NPC_ShopRunWindowTalked(NpcItemshop2Type, npc, talker, 335, 0, "0|1");
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(talker->data[CHAR_GOLD], 10000);
}

TEST_F(ExchangeShop, SellingPaysByJudgementAndRefusesForgedCounts) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    const int sword = hold(9, kSword);
    ITEM_setInt(sword, ITEMSET_CANSELL, 1);
    // Asking for more than the sellable count leaves item and gold alone. A count of 0, further
    // down, also closes the connection.
    trade(NpcItemshop2Type, "2", "9|2");  // two of a single item: nothing
    EXPECT_EQ(idAt(9), kSword);
    trade(NpcItemshop2Type, "2", "9|1");
    EXPECT_EQ(idAt(9), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 + 20);  // 40 x 50 / 100

    const int dish = hold(10, kDish, 10, 0);
    ITEM_setInt(dish, ITEMSET_CANSELL, 1);
    trade(NpcItemshop2Type, "2", "10|1");
    EXPECT_EQ(idAt(10), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 + 20 + 1);  // unjudged: 1
    // Unjudged, of any count: 1 all the same; a sell unit takes count x unit from the stack.
    const int dishes = hold(10, kDish, 10, 0);
    ITEM_setInt(dishes, ITEMSET_CANSELL, 1);
    ITEM_setInt(dishes, ITEMSET_SELLUNIT, 2);
    // Three units of 2 take 6 from the stack of 10 and leave 4. The payment stays at 1 and is not
    // multiplied by the count.
    trade(NpcItemshop2Type, "2", "10|3");
    EXPECT_EQ(remainAt(10), 4);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 + 20 + 2);

    hold(11, kSword);
    trade(NpcItemshop2Type, "2", "11|0");
    EXPECT_NE(printed.find("invalid sell count 0, fd:1, cdkey: acc_p1, name: p1"), std::string::npos)
        << printed;
    EXPECT_EQ(ConnectTable[1].closed, 1);
    EXPECT_EQ(idAt(11), kSword);
}

// The same reply, slot 9, means a different sword depending on the page shown: 9 +
// CHAR_BAGPAGE_SLOTS on page 1, and 9 itself when the page is -1.
TEST_F(ExchangeShop, PagedClientsNameSlotsOfTheShownBagPage) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    GameRules.packet_ver = 2;
    for (int slot : {9, 9 + CHAR_BAGPAGE_SLOTS}) ITEM_setInt(hold(slot, kSword), ITEMSET_CANSELL, 1);
    talker->data[CHAR_SHOWNBAGPAGE] = 1;
    trade(NpcItemshop2Type, "2", "9|1");
    EXPECT_EQ(idAt(9 + CHAR_BAGPAGE_SLOTS), -1);
    EXPECT_EQ(idAt(9), kSword);
    talker->data[CHAR_SHOWNBAGPAGE] = -1;  // the first page
    trade(NpcItemshop2Type, "2", "9|1");
    EXPECT_EQ(idAt(9), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000 + 2 * 20);
}

TEST_F(ExchangeShop, SaleThatWouldPassTheGoldCeilingIsNotMade) {
    open(NpcItemshop2Type, exchangeArg("|101"));
    // The setting counts in steps of 10,000, so 1 allows 10,000 gold. 9990 + 20 would be 10,010.
    GameRules.maxgoldhave = 1;
    talker->data[CHAR_GOLD] = 9990;
    const int sword = hold(9, kSword);
    ITEM_setInt(sword, ITEMSET_CANSELL, 1);
    trade(NpcItemshop2Type, "2", "9|1");  // 20 would pass 10,000
    EXPECT_EQ(idAt(9), kSword);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9990);

    // A payment past 64 bits (the largest cost and rate, 1,001 units) passes the ceiling too.
    GameRules.maxgoldhave = 100;
    open(NpcItemshop2Type, exchangeArg("|101", "100|2147483647"));
    const int potion = hold(10, kPotion, 1001);
    ITEM_setInt(potion, ITEMSET_CANSELL, 1);
    // A stack limit of 1001 and a sell unit of 1 make the whole count sellable, so the ceiling is
    // what refuses it. Cost times rate is about 4.6 x 10^18 for one unit, which still fits 64
    // bits; times 1,001 it does not.
    ITEM_setInt(potion, ITEMSET_MAXREMAIN, 1001);
    ITEM_setInt(potion, ITEMSET_SELLUNIT, 1);
    ITEM_setInt(potion, ITEMSET_COST, INT32_MAX);
    trade(NpcItemshop2Type, "2", "10|1001");
    EXPECT_EQ(remainAt(10), 1001);
    EXPECT_EQ(talker->data[CHAR_GOLD], 9990);
}

TEST_F(ExchangeShop, NegativeBuyRateSellsNothing) {
    // One slot can now hold the whole count, so a lack of room is not the reason for the refusal.
    // A negative price would pay the buyer for taking the goods.
    templ(kPotion).data[ITEMSET_MAXREMAIN] = INT32_MAX;
    open(NpcItemshop2Type, exchangeArg("|101", "-2147483647|50"));
    trade(NpcItemshop2Type, "1", "0|2147483647");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(idAt(8), -1);
}

TEST_F(ExchangeShop, CrystalShopSellsItsStockOnly) {
    // Goods come in threes here: item 101, price 5, stock 3. They follow field 8 directly, without
    // type flags.
    open(NpcItemshop3Type, "100|0|0|3|4|5|6|7|8|101|5|3");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_ITEMSHOP3);
    talker->data[CHAR_CRYSTAL] = 100;
    // Each pair alone fits the stock of 3, but together they ask for 4. The stock has to be
    // checked over the whole reply.
    trade(NpcItemshop3Type, "1", "0|2|0|2");  // two pairs together past the stock
    EXPECT_EQ(talker->data[CHAR_CRYSTAL], 100);
    trade(NpcItemshop3Type, "1", "0|2");
    trade(NpcItemshop3Type, "1", "0|2");  // only one left
    // Only the first of the two purchases went through: 100 - 2 x 5 = 90. The second asked for 2
    // with one left and did not get that one either.
    EXPECT_EQ(talker->data[CHAR_CRYSTAL], 90);
    trade(NpcItemshop3Type, "1", "0|1");
    trade(NpcItemshop3Type, "1", "0|1");
    EXPECT_EQ(talker->data[CHAR_CRYSTAL], 85);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    // No sell list.
    NPC_ShopRunTalked(NpcItemshop3Type, npc, talker, "", 0, 0);
    clearSent();
    NPC_ShopRunWindowTalked(NpcItemshop3Type, npc, talker, 333, 0, "2");
    EXPECT_TRUE(windows().empty());
}

TEST_F(ExchangeShop, ClosedOutsideItsPhasesAndOpenAgainInside) {
    // The entry has to be in place before the shop opens, because init already looks at the phase:
    // at second 3000, bit 8 does not hold and the image is set to 0.
    ownCreateEntry().phases = 8;
    NowTime.sec = static_cast<int>(988284391u + 3000);
    open(NpcItemshop2Type, exchangeArg("|101"));
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    clearSent();
    NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
    EXPECT_TRUE(windows().empty());
    NowTime.sec = static_cast<int>(988284391u + 6000);
    // The loop function brings the shop back once the time fits, and restores the image it had
    // before.
    NPC_ExchangeShopLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 777);
    NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
    EXPECT_EQ(windows().size(), 1u);
}

}  // namespace

namespace {

// Random replies, stale and repeated ones among them, with a bag near full and gold near both ends:
// what the player holds in gold and goods together never changes, and no item is in two places.
TEST_F(ExchangeShop, RandomRepliesNeverMakeOrLoseValue) {
    std::string arg = "100|50|1|3|4|5|6|7|8";
    // Selling pays half the cost and would lower the total. With every type refused, the total can
    // be compared exactly.
    for (int t = 0; t < 48; ++t) arg += "|0";  // the shop buys nothing back
    open(NpcItemshop2Type, arg + "|101|103");
    GameRules.maxgoldhave = 1;
    // The fixed seed makes each run the same, so a reported step can be reproduced.
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Two of the five numbers, 336 and 241, belong to no window of this shop. The buttons below
    // favour 0, three times in six, so that enough replies get through.
    const int seqNos[] = {333, 334, 335, 336, 241};
    const int buttons[] = {0, 0, 0, 2, 1, 4};
    const char* data[] = {"1",   "2",       "0|1", "0|25", "1|3", "0|0", "1|-2",         "9|1",
                          "9|0", "0|1|1|1", "5|1", "",     "x",   "0|",  "1|2147483647", "0|99999999999"};
    // Counts goods at their buying price, 10 for each potion and 40 for a sword. At the rate of
    // 100 percent a purchase turns gold into the same value in goods.
    auto value = [&] {
        int64_t v = talker->data[CHAR_GOLD];
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = talker->data[CHAR_ITEMINDEX + s];
            if (item <= 0) continue;
            const int id = ITEM_getInt(item, ITEMSET_ID);
            v += id == kPotion ? 10LL * ITEM_getInt(item, ITEMSET_REMAIN) : id == kSword ? 40 : 0;
        }
        return v;
    };
    int64_t expected = value();
    int bought = 0;  // steps after which the player held goods: the run did trade
    for (int step = 0; step < 400; ++step) {
        switch (pick(8)) {
            case 0:
                NPC_ShopRunTalked(NpcItemshop2Type, npc, talker, "", 0, 0);
                break;
            case 1: {  // gold near either end
                const int64_t before = talker->data[CHAR_GOLD];
                // Gives 0 to 29 gold, or 9971 to 10,000, which is the ceiling. The test makes this
                // change itself, so the expected total moves by the same amount.
                talker->data[CHAR_GOLD] = pick(2) ? pick(30) : 10000 - pick(30);
                expected += talker->data[CHAR_GOLD] - before;
                break;
            }
            case 2:
                // Between no usable bag slot and five.
                talker->data[CHAR_ITEMLIMIT] = CHAR_ITEMSLOT_BAG + pick(6);
                break;
            case 3:  // a whole dialogue with a random answer to the list
                trade(NpcItemshop2Type, pick(2) ? "1" : "2", data[pick(16)]);
                // A reply with a bad sell count can mark the connection closed. It is opened again
                // so that the later steps still reach the shop.
                ConnectTable[1].closed = 0;
                break;
            // Half of the steps land here: a single reply that may be stale, repeated or meant for
            // another window.
            default:
                testing::internal::CaptureStdout();
                NPC_ShopRunWindowTalked(NpcItemshop2Type, npc, talker, seqNos[pick(5)], buttons[pick(6)],
                                        data[pick(16)]);
                testing::internal::GetCapturedStdout();
                ConnectTable[1].closed = 0;
        }
        ASSERT_EQ(value(), expected) << "step " << step;
        if (value() != talker->data[CHAR_GOLD]) ++bought;
        ASSERT_GE(talker->data[CHAR_GOLD], 0);
        ASSERT_LE(talker->data[CHAR_GOLD], 10000);
        // One set covers player and shop together, so an item found in two slots of either, or in
        // both at once, fails the insert. This includes the display items.
        std::set<int> seen;
        for (Chara* c : {talker, npc})
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int item = c->data[CHAR_ITEMINDEX + s];
                if (item <= 0) continue;
                ASSERT_TRUE(seen.insert(item).second) << "step " << step;
            }
    }
    // A shop that refused everything would pass all the checks above. This one proves that goods
    // did change hands.
    EXPECT_GT(bought, 0);
}

}  // namespace
