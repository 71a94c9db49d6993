// The sample's brush man, potion counters and simple trade against the real server on a copy of the
// sample installation, on one server start and a restart: alice buys two copper swords with a stack of
// 20 potions at the brush man (her stack of 5 stays) and a purchase of nothing does nothing; she hands
// 3 potions to the collector, whose count is written to its work file, and its refusals (too many, none,
// a thousand, a reply to a window no longer open) change nothing; she buys 3 potions of the seller for 30
// gold; she trades a potion for a short sword, and is told she has one when she comes again; bob, whose
// bag is full, keeps his potion. After a restart the collector still counts 3.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_boards.h"
#include "support/test_env.h"

namespace {

using e2e::Board;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr int kAliceGold = 1000;

constexpr int kNone = 0;
constexpr int kGoldBit = 27;
constexpr int kBagFirst = 8, kBagEnd = 28;                         // bag slots 8-27 (no extra pages)
constexpr size_t kEntryName = 1, kEntryId = 10, kEntryCount = 12;  // fields of an item slot entry of "rU"
constexpr int kNpcImage = 100300;                                  // every row's image in the sample

constexpr int kBrushMenu = 344, kBrushList = 345, kBrushMenuType = 27, kBrushListType = 28;
constexpr int kCounterMain = 374, kCounterCount = 375, kCounterMainType = 30;
// Fields of the counting window's text.
constexpr size_t kCountAmount = 11, kCountTotal = 13, kCountCount = 14;
constexpr int kQuietMs = 1200;  // how long a reply that must change nothing is watched

// Alice's bag: the brush man's currency in slots 8 and 9.
constexpr int kFullStackSlot = 8, kSmallStackSlot = 9, kSmallStack = 5;

// Waits for a status carrying `bit` from `from` on and gives the last value shown of it.
std::optional<int> statusAfter(e2e::Player& p, size_t from, int bit) {
    p.findFrom(from, "aPc", [bit](const std::string& l) { return e2e::statusField(l, bit).has_value(); });
    p.pump(200);
    return e2e::lastStatus(p, from, bit);
}

// The bag slots shown holding item `id` from `from` on, with their counts.
std::vector<std::pair<int, int>> shownOf(const e2e::Player& p, size_t from, int id) {
    std::vector<std::pair<int, int>> out;
    for (int s = kBagFirst; s < kBagEnd; ++s) {
        const auto e = e2e::lastEntry(p, from, s);
        if (e.size() > kEntryCount && !e[kEntryName].empty() && std::atoi(e[kEntryId].c_str()) == id)
            out.emplace_back(s, std::atoi(e[kEntryCount].c_str()));
    }
    return out;
}

// Whether an NPC talk line ("zdr") holding `gbkText` came from `from` on.
bool heardFrom(e2e::Player& p, size_t from, const std::string& gbkText, int ms = e2e::kWaitMs) {
    return p
        .findFrom(
            from, "zdr",
            [&](const std::string& l) {
                for (const std::string& f : e2e::fieldsOf(l))
                    if (f.find(gbkText) != std::string::npos) return true;
                return false;
            },
            ms)
        .has_value();
}

class V3GoodsE2E : public e2e::BoardTest {
  protected:
    std::string file(const std::string& rel) const { return testenv::readFile(inst->file(rel)); }
    // The counting window's fields.
    static std::vector<std::string> countFields(const ShopWindow& w) { return e2e::split(w.text, '|'); }
    // Opens the counter's counting window: its main window, then "1".
    std::optional<ShopWindow> countWindow(Walker& w, Board b) {
        const auto main = face(w, b, kCounterMain);
        if (!main) return std::nullopt;
        return reply(w, *main, kNone, "1", kCounterCount);
    }

    void brushman(Walker& a);
    void collector(Walker& a);
    void seller(Walker& a);
    void trade(Walker& a, Walker& b);
    void collectorAfterRestart(Walker& a);
};

// The menu, the list; "0|2" takes the whole stack of 20 in slot 8 for two swords, the 5 of slot 9 stay.
void V3GoodsE2E::brushman(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::Brushman));
    const auto menu = face(a, Board::Brushman, kBrushMenu);
    ASSERT_TRUE(menu) << "no brush man menu";
    EXPECT_EQ(menu->type, kBrushMenuType);
    EXPECT_EQ(menu->text, std::to_string(kNpcImage) + "|" + gbk("兑换商人") + "|" +
                              gbk("欢迎！这里可以用生命药水换东西。"));
    const auto list = reply(a, *menu, kNone, "", kBrushList);
    ASSERT_TRUE(list) << "no list";
    EXPECT_EQ(list->type, kBrushListType);
    EXPECT_NE(list->text.find(gbk("铜剑")), std::string::npos) << list->text;

    size_t from = a.p.mark(100);
    const auto after = reply(a, *list, kNone, "0|2", kBrushMenu);
    ASSERT_TRUE(after) << "no menu after the purchase: " << e2e::linesFrom(a.p, from);
    EXPECT_NE(after->text.find(gbk("谢谢惠顾！")), std::string::npos) << after->text;
    a.p.pump(300);
    const auto slot8 = e2e::lastEntry(a.p, from, kFullStackSlot);
    ASSERT_GT(slot8.size(), kEntryName) << "slot 8 not shown";
    EXPECT_TRUE(slot8[kEntryName].empty()) << "slot 8 still holds " << slot8[kEntryName];
    EXPECT_TRUE(e2e::lastEntry(a.p, from, kSmallStackSlot).empty()) << "slot 9 was touched";
    EXPECT_EQ(shownOf(a.p, from, e2e::kCopperSword).size(), 2u) << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(logHas("item.log", gbk("12:生命药水=npc_event.c:DelItem")));
    EXPECT_TRUE(logHas("item.log", gbk("2:铜剑=npc_brushman.c:GiveItem")));

    // Counts of 0 buy nothing: no window, no item line.
    const auto again = reply(a, *after, kNone, "", kBrushList);
    ASSERT_TRUE(again) << "no list the second time";
    from = a.p.mark(100);
    send(a, *again, kNone, "0|0");
    a.p.pump(kQuietMs);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "BZ")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "rU")) << e2e::linesFrom(a.p, from);
}

// "1|3": three of the five potions go, the count is 3 in the work file; the refusals change nothing.
void V3GoodsE2E::collector(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::ItemCountTake));
    const auto main = face(a, Board::ItemCountTake, kCounterMain);
    ASSERT_TRUE(main) << "no counter window";
    EXPECT_EQ(main->type, kCounterMainType);
    EXPECT_EQ(main->text, std::to_string(kNpcImage) + "|" + gbk("药水收集员") + "|0|" +
                              gbk("收集生命药水，一共需要5瓶。"));
    const auto count = reply(a, *main, kNone, "1", kCounterCount);
    ASSERT_TRUE(count) << "no counting window";
    const auto f = countFields(*count);
    ASSERT_GT(f.size(), kCountCount) << count->text;
    EXPECT_EQ(f[kCountAmount], std::to_string(kSmallStack)) << count->text;
    EXPECT_EQ(f[kCountTotal], std::to_string(e2e::kCounterTotal));
    EXPECT_EQ(f[kCountCount], "0");

    size_t from = a.p.mark(100);
    send(a, *count, kNone, "1|3");
    EXPECT_TRUE(a.p.toldFrom(from, gbk("交出了生命药水 3个。"))) << e2e::linesFrom(a.p, from);
    const auto left = e2e::lastEntry(a.p, from, kSmallStackSlot);
    ASSERT_GT(left.size(), kEntryCount) << e2e::linesFrom(a.p, from);
    EXPECT_EQ(left[kEntryCount], "2");
    const std::string work = file(e2e::counterFile(Board::ItemCountTake));
    EXPECT_NE(work.find("count=3"), std::string::npos) << work;

    // Again 3 (5 would be passed), 0, 1000: nothing.
    for (const char* refused : {"1|3", "1|0", "1|1000"}) {
        SCOPED_TRACE(refused);
        from = a.p.mark(100);
        send(a, *count, kNone, refused);
        a.p.pump(kQuietMs);
        EXPECT_FALSE(e2e::cameFrom(a.p, from, "rU")) << e2e::linesFrom(a.p, from);
        EXPECT_FALSE(a.p.toldFrom(from, gbk("交出了"), 100));
    }
    // A reply to the counting window once the seller's window is open: nothing.
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::ItemCountSell));
    ASSERT_TRUE(face(a, Board::ItemCountSell, kCounterMain)) << "no seller window";
    e2e::walk(a, "c");
    from = a.p.mark(100);
    send(a, *count, kNone, "1|1");
    a.p.pump(kQuietMs);
    EXPECT_FALSE(e2e::cameFrom(a.p, from, "rU")) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(a.p.toldFrom(from, gbk("交出了"), 100));
    EXPECT_NE(file(e2e::counterFile(Board::ItemCountTake)).find("count=3"), std::string::npos);
}

// "1|3" at the seller: three potions for 30 gold.
void V3GoodsE2E::seller(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::ItemCountSell));
    const auto count = countWindow(a, Board::ItemCountSell);
    ASSERT_TRUE(count) << "no seller counting window";
    const size_t from = a.p.mark(100);
    send(a, *count, kNone, "1|3");
    EXPECT_TRUE(a.p.toldFrom(from, gbk("得到了生命药水 3个，付了30金币。"))) << e2e::linesFrom(a.p, from);
    EXPECT_EQ(statusAfter(a.p, from, kGoldBit), kAliceGold - 3 * e2e::kSellerGold);
    const std::string work = file(e2e::counterFile(Board::ItemCountSell));
    EXPECT_NE(work.find("count=" + std::to_string(e2e::kSellerStock - 3)), std::string::npos) << work;
}

// Alice trades a potion for a short sword, then is told she owns one; bob's full bag keeps his potion.
void V3GoodsE2E::trade(Walker& a, Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::SimpleTrade));
    size_t from = a.p.mark(100);
    turn(a, boardSpot(Board::SimpleTrade).dir);
    EXPECT_TRUE(a.p.toldFrom(from, gbk("失去了生命药水。"))) << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(a.p.toldFrom(from, gbk("得到了短剑。"))) << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(heardFrom(a.p, from, gbk("谢谢你的药水，这把短剑送给你。")));
    EXPECT_EQ(shownOf(a.p, from, e2e::kShortSword).size(), 1u) << e2e::linesFrom(a.p, from);
    EXPECT_TRUE(logHas("item.log", gbk("12:生命药水=EventDel")));
    EXPECT_TRUE(logHas("item.log", gbk("10:短剑=AutoEventAdd")));

    from = a.p.mark(100);
    turn(a, e2e::kFaceEast);
    turn(a, boardSpot(Board::SimpleTrade).dir);
    EXPECT_TRUE(heardFrom(a.p, from, gbk("你已经有短剑了。"))) << e2e::linesFrom(a.p, from);
    EXPECT_FALSE(a.p.toldFrom(from, gbk("失去了"), 100));

    // Alice steps west out of bob's way.
    e2e::walk(a, "g");
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Board::SimpleTrade));
    from = b.p.mark(100);
    turn(b, boardSpot(Board::SimpleTrade).dir);
    EXPECT_TRUE(heardFrom(b.p, from, gbk("你的背包满了。"))) << e2e::linesFrom(b.p, from);
    EXPECT_FALSE(b.p.toldFrom(from, gbk("失去了"), 300)) << "bob lost his potion";
    EXPECT_FALSE(e2e::cameFrom(b.p, from, "rU")) << e2e::linesFrom(b.p, from);
}

// After the restart the collector shows the count of 3 it kept.
void V3GoodsE2E::collectorAfterRestart(Walker& a) {
    const auto count = countWindow(a, Board::ItemCountTake);
    ASSERT_TRUE(count) << "no counting window after the restart";
    const auto f = countFields(*count);
    ASSERT_GT(f.size(), kCountCount) << count->text;
    EXPECT_EQ(f[kCountCount], "3") << count->text;
}

TEST_F(V3GoodsE2E, BrushManCountersAndTradeKeepTheirCountOverARestart) {
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA, e2e::goldSeed(kAliceGold),
                                 {e2e::potionStack(kFullStackSlot, e2e::kPotionStack),
                                  e2e::potionStack(kSmallStackSlot, kSmallStack)}));
    std::vector<e2e::StoredItem> full{e2e::potionStack(kBagFirst, 1)};
    for (int s = kBagFirst + 1; s < kBagEnd; ++s) full.push_back(e2e::swordItem(e2e::kCopperSword, s));
    ASSERT_NO_FATAL_FAILURE(come(b, kB, "", full));

    {
        SCOPED_TRACE("brush man");
        brushman(a);
    }
    {
        SCOPED_TRACE("collector");
        collector(a);
    }
    {
        SCOPED_TRACE("seller");
        seller(a);
    }
    {
        SCOPED_TRACE("trade");
        trade(a, b);
    }

    // The restart: alice comes back where the server puts her (the login point or the aisle).
    e2e::leave(a.p.c);
    e2e::leave(b.p.c);
    ASSERT_NO_FATAL_FAILURE(startServer());
    EXPECT_NE(file(e2e::counterFile(Board::ItemCountTake)).find("count=3"), std::string::npos);
    a = Walker{};
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(a.p, inst->port(), kA));
    const auto gm = a.p.findFrom(0, "GmNM");
    ASSERT_TRUE(gm);
    const auto f = e2e::fieldsOf(*gm);
    ASSERT_GT(f.size(), 6u);
    a.x = dravo_client::decodeInt(f[5]);
    a.y = dravo_client::decodeInt(f[6]);
    a.seq = e2e::walkSequence(a.p);
    a.p.pump(300);
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Board::ItemCountTake));
    SCOPED_TRACE("collector after the restart");
    collectorAfterRestart(a);
}

}  // namespace
