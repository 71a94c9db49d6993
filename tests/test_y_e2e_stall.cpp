// A player's stall against the real server on a copy of the sample installation: alice opens a stall
// on the town floor and bob sees its mark, browses it and buys; a second stall finds no room, the
// reopening within five seconds is refused, a reopening after it makes bob's old browse useless, a
// sale past alice's gold ceiling is refused with both told, and bob two cells away buys nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using testenv::gbk;

constexpr int kPrice = 10;
constexpr const char* kBoxName = "宝箱";

// Each player gets two boxes at its login, alice hers to sell.
const char* kGift =
    "\nfunction OnStallLogin(c)\n"
    "  Char.GiveItem(c, 18002)\n"
    "  Char.GiveItem(c, 18002)\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'OnStallLogin')\n";

// Every bag slot of the first page priced, no pet.
std::string prices() {
    std::string p;
    for (int i = 0; i < 20; ++i) p += std::to_string(kPrice) + "|";
    for (int i = 0; i < 5; ++i) p += "0|";
    return p;
}

class StallE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    // One stall at a time on the whole server.
    void configure() override {
        addToScript(kGift);
        inst->setKey("dravo.cf", "stallmax", "1");
    }

    // The first integer field of the next line named `name` from `from` on.
    static std::optional<int> code(Player& p, size_t from, const char* name) {
        const auto l = p.findFrom(from, name);
        if (!l) return std::nullopt;
        const auto f = e2e::fieldsOf(*l);
        if (f.size() < 2) return std::nullopt;
        return dravo_client::decodeInt(f[1]);
    }
    // The client slot whose latest rU entry names the item, -1 when none.
    static int slotNamed(const Player& p, const std::string& utf8) {
        return e2e::slotNamed(p.lines, gbk(utf8));
    }
    static void open(Player& a) { a.c.sendLine(Line("ylGN").s("shop").s("desc").s(prices())); }
};

TEST_F(StallE2E, AStallOpensSellsClosesAndRefusesAStaleBrowse) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player a, b;
    // Alice's purse reaches the gold ceiling (10000) with the first sale.
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice", "Gold=9990"));
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob", "Gold=1000"));
    a.pump(500);
    b.pump(500);
    const int slot = slotNamed(a, kBoxName);
    ASSERT_GE(slot, 8) << "alice holds no box";
    const auto seen =
        b.find("nsY", [](const std::string& l) { return !e2e::describedIn(l, "alice_hero").empty(); });
    ASSERT_TRUE(seen);
    const std::string objA = e2e::describedIn(*seen, "alice_hero")[1];

    // Opening: Tmrx 0 to alice, the stall mark (action 200, data 1) to bob.
    size_t fromA = a.mark(), fromB = b.mark();
    open(a);
    EXPECT_EQ(code(a, fromA, "Tmrx"), 0);
    // The stall mark: alice's object, her cell, action 200, her direction, data 1.
    b.pump(500);
    bool marked = false;
    for (size_t k = fromB; k < b.lines.size() && !marked; ++k) {
        const size_t at = b.lines[k].find(objA + "|");
        if (at == std::string::npos) continue;
        const auto parts = e2e::split(b.lines[k].substr(at), '|');
        marked = parts.size() >= 6 && parts[3] == "200" && e2e::leadingInt(parts[5]) == 1;
    }
    EXPECT_TRUE(marked) << e2e::linesFrom(b, fromB);

    // With stallmax 1 bob's stall finds no room.
    fromB = b.mark();
    open(b);
    EXPECT_EQ(code(b, fromB, "Tmrx"), 4);

    // Bob browses: ft 0 with the stall's name and the box listed.
    fromB = b.mark();
    b.c.sendLine(Line("ElVN").i(dravo_client::decodeInt(objA)));
    const auto ft = b.findFrom(fromB, "ft");
    ASSERT_TRUE(ft) << e2e::linesFrom(b, fromB);
    const auto f = e2e::fieldsOf(*ft);
    ASSERT_GE(f.size(), 7u);
    EXPECT_EQ(dravo_client::decodeInt(f[1]), 0);
    EXPECT_EQ(f[3], "shop");
    EXPECT_EQ(f[5].substr(0, 6), "02|10|") << f[5];
    EXPECT_EQ(f[6], "0|");

    // Closing and opening again at once: Tmrx 3; six seconds later it opens with a new number.
    fromA = a.mark();
    a.c.sendLine(Line("JMh"));
    EXPECT_EQ(code(a, fromA, "KXhH"), 0);
    fromA = a.mark();
    open(a);
    EXPECT_EQ(code(a, fromA, "Tmrx"), 3);
    std::this_thread::sleep_for(std::chrono::seconds(6));
    fromA = a.mark();
    open(a);
    EXPECT_EQ(code(a, fromA, "Tmrx"), 0);

    // Bob's browse named the first opening: Yx 2, nothing moves.
    fromB = b.mark();
    b.c.sendLine(Line("wAo").i(slot));
    EXPECT_EQ(code(b, fromB, "Yx"), 2);

    // A fresh browse, then the purchase: Yx 0, both told, the box and the gold change hands.
    fromB = b.mark();
    b.c.sendLine(Line("ElVN").i(dravo_client::decodeInt(objA)));
    ASSERT_EQ(code(b, fromB, "ft"), 0);
    fromA = a.mark();
    fromB = b.mark();
    b.c.sendLine(Line("wAo").i(slot));
    EXPECT_EQ(code(b, fromB, "Yx"), 0);
    char bought[512], sold[512];
    const std::string boxGbk = gbk(kBoxName);
    EXPECT_TRUE(b.toldFrom(fromB, TRANSLATE_format(bought, sizeof bought, 1888, boxGbk.c_str(), kPrice)));
    EXPECT_TRUE(a.toldFrom(fromA, TRANSLATE_format(sold, sizeof sold, 1889, boxGbk.c_str(), kPrice)));
    EXPECT_TRUE(b.findFrom(fromB, "rU", [&](const std::string& l) {
        for (const auto& [s, fields] : e2e::slotEntries(l))
            for (const std::string& v : fields)
                if (v == boxGbk) return true;
        return false;
    }));

    // The second box would carry alice's purse past the ceiling: Yx 7, both told the price.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    a.pump(200);
    const int second = slotNamed(a, kBoxName);
    ASSERT_GE(second, 8);
    fromB = b.mark();
    b.c.sendLine(Line("ElVN").i(dravo_client::decodeInt(objA)));
    ASSERT_EQ(code(b, fromB, "ft"), 0);
    fromA = a.mark();
    fromB = b.mark();
    b.c.sendLine(Line("wAo").i(second));
    EXPECT_EQ(code(b, fromB, "Yx"), 7);
    char full[512];
    EXPECT_TRUE(b.toldFrom(fromB, TRANSLATE_format(full, sizeof full, 1884, kPrice)));
    EXPECT_TRUE(a.toldFrom(fromA, TRANSLATE_format(full, sizeof full, 1885, kPrice)));

    // Bob's browse still names the stall, but two cells away he buys nothing: Yx 100.
    e2e::walk(b, e2e::kLoginX, e2e::kLoginY, "gg");
    b.pump(1000);
    fromB = b.mark();
    b.c.sendLine(Line("wAo").i(second));
    EXPECT_EQ(code(b, fromB, "Yx"), 100);

    EXPECT_TRUE(logHas("item.log", "STALLBUY"));
    EXPECT_TRUE(logHas("item.log", "STALLSELL"));
    EXPECT_TRUE(logHas("gold.log", "STALLBUY"));

    // The sale was saved for both.
    bool saved = false;
    for (int i = 0; i < 50 && !saved; ++i) {
        b.pump(100);
        saved = e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='bob'") == 1000 - kPrice &&
                e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'") == 10000;
    }
    EXPECT_TRUE(saved);
}

}  // namespace
