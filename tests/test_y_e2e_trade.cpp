// Face-to-face trade against the real server on a copy of the sample installation: alice faces bob on
// the login floor, lists him, asks him to trade, offers her copper sword and 100 gold, bob offers his
// sword back; a second offer of bob's withdraws alice's confirmation; both confirm, the goods and the
// gold change hands, the item and gold logs name the trade, and both saves land in the database. A trade
// lifting bob above the gold ceiling is refused; a third is cut by alice's dropped connection: bob is
// told it ended, and then finds nobody to trade with.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kTradeSwitch = 1 << 5;
constexpr int kFaceEast = 2;
constexpr int kCopperSword = 2;  // the sample's copper sword, tradable
constexpr int kSlot = 8;

std::string catalogue(int id) {
    return TRANSLATE_getText(id);
}

class TradeE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        for (const char* who : {"alice", "bob"}) {
            const int regNo = e2e::makeStoredChar(inst->port(), who);
            ASSERT_GE(regNo, 0);
            e2e::StoredItem sword;
            sword.slot = kSlot;
            sword.id = kCopperSword;
            sword.image = 24001;
            sword.firstName = sword.trueName = who;  // tells the two swords apart
            e2e::putItem(who, regNo, sword);
            const char* gold = std::string(who) == "alice" ? "1000" : "9500";  // bob near the ceiling
            e2e::exec(std::string("UPDATE tbl_character SET Gold=") + gold + " WHERE CdKey='" + who + "'");
        }
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(a, inst->port(), "alice"));
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(b, inst->port(), "bob"));
        for (Player* p : {&a, &b}) p->c.sendLine(Line("dcMv").i(kTradeSwitch));
        // Alice steps west of bob and turns to face him.
        a.c.sendLine(Line("fIM").i(kX - 1).i(kY).i(kFaceEast));
        a.pump(300);
        b.pump(300);
        a.skipAll();
        b.skipAll();
    }
    // Alice asks bob to trade again: she lists those in front of her (from her mark `fromA` on) and picks
    // him, and he is asked; `fromB` is bob's mark from before her ask.
    void askToTrade(size_t fromA, size_t& fromB) {
        fromB = b.mark(100);
        a.c.sendLine(Line("ixH"));
        ASSERT_TRUE(a.findFrom(fromA, "Cxo"));
        a.c.sendLine(Line("QeuC").i(0));
        ASSERT_TRUE(b.findFrom(fromB, "ms"));
    }
    static bool told(Player& p, size_t from, int id) { return p.toldFrom(from, catalogue(id)); }
    static int weFrom(Player& p, size_t from) {
        const auto l = p.findFrom(from, "We");
        return l ? dravo_client::decodeInt(e2e::fieldsOf(*l).at(1)) : -1;
    }
    // Waits until the database holds what a save wrote.
    static bool stored(const std::string& sql, int64_t want) {
        for (int i = 0; i < 50; ++i) {
            if (e2e::value(sql) == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    Player a, b;
};

TEST_F(TradeE2E, OffersConfirmedBothWaysSwapTheGoodsAndADropEndsTheNext) {
    size_t fromA = a.mark(), fromB = b.mark();
    a.c.sendLine(Line("ixH"));
    const auto list = a.findFrom(fromA, "Cxo");
    ASSERT_TRUE(list) << e2e::linesFrom(a, fromA);
    EXPECT_EQ(e2e::fieldsOf(*list).at(1), "bob_hero|");

    a.c.sendLine(Line("QeuC").i(0));
    const auto ask = b.findFrom(fromB, "ms");
    ASSERT_TRUE(ask) << e2e::linesFrom(b, fromB);
    EXPECT_EQ(e2e::fieldsOf(*ask).at(1), "alice_hero");

    fromB = b.mark(100);
    a.c.sendLine(Line("aiAb").s("8|0").s("").i(100));
    EXPECT_TRUE(b.findFrom(fromB, "nUbJ")) << e2e::linesFrom(b, fromB);
    const auto gold = b.findFrom(fromB, "hJq");
    ASSERT_TRUE(gold);
    EXPECT_EQ(dravo_client::decodeInt(e2e::fieldsOf(*gold).at(1)), 100);
    EXPECT_TRUE(b.findFrom(fromB, "NdM"));

    fromA = a.mark(100);
    b.c.sendLine(Line("aiAb").s("8|0").s("").i(0));
    EXPECT_TRUE(a.findFrom(fromA, "NdM")) << e2e::linesFrom(a, fromA);

    // Alice confirms; bob learns it. Bob then changes his offer, which takes alice's confirmation back:
    // his own confirmation alone trades nothing.
    fromB = b.mark(100);
    a.c.sendLine(Line("OU").i(1));
    EXPECT_EQ(weFrom(b, fromB), 1);
    b.c.sendLine(Line("aiAb").s("8|0").s("").i(0));
    fromA = a.mark(200);
    fromB = b.mark(100);
    b.c.sendLine(Line("OU").i(1));
    EXPECT_EQ(weFrom(a, fromA), 1);
    EXPECT_FALSE(told(b, fromB, 1386));

    fromA = a.mark(100);
    fromB = b.mark(100);
    a.c.sendLine(Line("OU").i(1));
    EXPECT_TRUE(told(a, fromA, 1386)) << e2e::linesFrom(a, fromA);
    EXPECT_TRUE(told(b, fromB, 1386)) << e2e::linesFrom(b, fromB);
    EXPECT_EQ(weFrom(a, fromA), 2);
    EXPECT_EQ(weFrom(b, fromB), 2);
    EXPECT_TRUE(logHas("item.log", "TradeSend")) << testenv::readFile(inst->file("log/item.log"));
    EXPECT_TRUE(logHas("item.log", "TradeRecv"));
    EXPECT_TRUE(logHas("gold.log", "Trade")) << testenv::readFile(inst->file("log/gold.log"));
    // Both saved by the trade itself.
    EXPECT_TRUE(stored("SELECT Gold FROM tbl_character WHERE CdKey='alice'", 900));
    EXPECT_TRUE(stored("SELECT Gold FROM tbl_character WHERE CdKey='bob'", 9600));
    // Each holds the other's sword, each sword in one bag only.
    for (const char* who : {"alice", "bob"}) {
        const std::string other = std::string(who) == "alice" ? "bob" : "alice";
        EXPECT_EQ(e2e::text("SELECT FirstName FROM tbl_item WHERE IsPoolItem=0 AND CdKey='" +
                            std::string(who) + "' AND Id=" + std::to_string(kCopperSword)),
                  other);
        EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE FirstName='" + other +
                             "' AND Id=" + std::to_string(kCopperSword)),
                  1);
    }

    // 500 more would lift bob above the ceiling of 10000: refused, both told, nothing moves.
    ASSERT_NO_FATAL_FAILURE(askToTrade(fromA, fromB));
    a.c.sendLine(Line("aiAb").s("").s("").i(500));
    b.c.sendLine(Line("aiAb").s("").s("").i(0));
    a.c.sendLine(Line("OU").i(1));
    ASSERT_TRUE(b.findFrom(fromB, "We"));
    fromA = a.mark(100);
    fromB = b.mark(100);
    b.c.sendLine(Line("OU").i(1));
    for (Player* p : {&a, &b}) {
        const size_t from = p == &a ? fromA : fromB;
        EXPECT_TRUE(told(*p, from, 1387)) << e2e::linesFrom(*p, from);
        EXPECT_TRUE(told(*p, from, 1385));
        EXPECT_EQ(weFrom(*p, from), 0);
    }

    // A second trade; alice's connection drops: bob is told it ended and may trade again.
    ASSERT_NO_FATAL_FAILURE(askToTrade(fromA, fromB));
    b.c.sendLine(Line("aiAb").s("").s("").i(50));
    a.pump(200);
    fromB = b.mark(100);
    a.c.close();
    EXPECT_TRUE(told(b, fromB, 1385)) << e2e::linesFrom(b, fromB);
    EXPECT_EQ(weFrom(b, fromB), 0);
    EXPECT_TRUE(stored("SELECT Gold FROM tbl_character WHERE CdKey='bob'", 9600));
    // Nobody left in front of bob.
    fromB = b.mark(100);
    b.c.sendLine(Line("ixH"));
    EXPECT_TRUE(told(b, fromB, 1384)) << e2e::linesFrom(b, fromB);
}

}  // namespace
