// Warp, exchange, album-card and script items against the real server on a copy of the sample
// installation: the feather carries a party of two to the market, the gift box turns into a potion, a
// card registers album entry 1 through window 20 (and a second card of it is refused), the album
// entry and its text are asked for, and the scroll opens its event script's windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::slotEntries;
using testenv::gbk;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kModeNothing = 2, kModeJoin = 1;
constexpr int kCountField = 12;
constexpr int kMarketFloor = 1001;
constexpr int kAlbumWindow = 20, kEventWindow = 326;
constexpr int kButtonOk = 1, kButtonYes = 4;
// The bag slots the login gifts fill, in the order given.
constexpr int kFeather = 8, kGiftBox = 9, kCard = 10, kSecondCard = 11, kScroll = 12;

// Every player gets a feather of two uses, a gift box, two cards of album entry 1 and a scroll at login.
const char* kGifts =
    "\nfunction ItemKindsGifts(charIndex)\n"
    "  Char.GiveItem(charIndex, 26101, 2)\n"
    "  for _, id in ipairs({26102, 26103, 26103, 26104}) do Char.GiveItem(charIndex, id, 1) end\n"
    "  return 0\n"
    "end\n"
    "NL.RegLoginEvent(nil, 'ItemKindsGifts')\n";

std::string catalogue(int id) {
    return TRANSLATE_getText(id);
}

class ItemKindsE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override { addToScript(kGifts); }
    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
    }

    static size_t mark(Player& p) { return p.mark(); }
    static bool told(Player& p, size_t from, const std::string& text, int ms = e2e::kWaitMs) {
        return p.toldFrom(from, text, ms);
    }
    // The fields of the entry of a client slot in a later rU line that satisfies pred.
    static std::optional<std::vector<std::string>> slotShown(
        Player& p, size_t from, int slot, const std::function<bool(const std::vector<std::string>&)>& pred) {
        std::optional<std::vector<std::string>> out;
        p.findFrom(from, "rU", [&](const std::string& l) {
            const auto e = slotEntries(l);
            if (!e.count(slot) || !pred(e.at(slot))) return false;
            out = e.at(slot);
            return true;
        });
        return out;
    }
    static void use(Player& p, int x, int y, int slot) { p.c.sendLine(Line("Ak").i(x).i(y).i(slot).i(0)); }
    static bool arrivedOn(Player& p, size_t from, int floor) {
        return p
            .findFrom(from, "GmNM",
                      [&](const std::string& l) {
                          const auto f = e2e::fieldsOf(l);
                          return f.size() > 2 && dravo_client::decodeInt(f[2]) == floor;
                      })
            .has_value();
    }
};

TEST_F(ItemKindsE2E, TheFeatherCarriesThePartyToTheMarket) {
    Player b, a;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    for (Player* p : {&a, &b}) {
        p->c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(p->next("SkBD"));
    }
    // A steps west twice and back, so it faces B on the login point, and joins it.
    for (int x : {kX - 1, kX - 2, kX - 1}) a.c.sendLine(Line("zn").i(x).i(kY).i(kModeNothing));
    a.c.sendLine(Line("zn").i(kX - 1).i(kY).i(kModeJoin));
    ASSERT_EQ(a.next("bNY").value_or(""), "bNY 1 1 \n");

    const size_t fromA = mark(a), fromB = mark(b);
    use(a, kX - 1, kY, kFeather);
    EXPECT_TRUE(arrivedOn(b, fromB, kMarketFloor)) << "the leader stays in town";
    EXPECT_TRUE(arrivedOn(a, fromA, kMarketFloor)) << "the member stays in town";
    // One of the feather's two uses is gone.
    EXPECT_TRUE(slotShown(a, fromA, kFeather, [](const auto& e) { return e[kCountField] == "1"; }));
}

TEST_F(ItemKindsE2E, ExchangeAlbumAndScriptItems) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    size_t from = mark(a);

    // The gift box turns into a potion in its own slot.
    use(a, kX, kY, kGiftBox);
    const auto got = a.findFrom(from, "Zd", [](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 1 && f[1].rfind(gbk("得到了 "), 0) == 0;
    });
    ASSERT_TRUE(got);
    const auto potion = slotShown(a, from, kGiftBox, [](const auto& e) { return !e[1].empty(); });
    ASSERT_TRUE(potion);
    EXPECT_EQ(e2e::fieldsOf(*got)[1], gbk("得到了 ") + (*potion)[1] + gbk("。"));

    // The card asks in window 20; OK registers entry 1 and takes the card.
    from = mark(a);
    use(a, kX, kY, kCard);
    const auto bz = a.next("BZ");
    ASSERT_TRUE(bz);
    const auto w = e2e::fieldsOf(*bz);
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(dravo_client::decodeInt(w[1]), 0);
    EXPECT_EQ(dravo_client::decodeInt(w[2]), 3);
    EXPECT_EQ(dravo_client::decodeInt(w[3]), kAlbumWindow);
    EXPECT_EQ(dravo_client::decodeInt(w[4]), -1);
    char ask[512];
    UTIL_escapeField("\n\n", ask, sizeof ask);
    EXPECT_EQ(w[5].rfind("No 1 ", 0), 0u) << w[5];
    EXPECT_NE(w[5].find(ask), std::string::npos) << w[5];

    from = mark(a);
    a.c.sendLine(Line("xD").i(kX).i(kY).i(kAlbumWindow).i(-1).i(kButtonOk).s(""));
    EXPECT_TRUE(a.sawLine(from, "IYo 1 \n"));
    EXPECT_TRUE(slotShown(a, from, kCard, [](const auto& e) { return e[1].empty(); })) << "the card stays";
    const auto entry = a.findFrom(from, "dM");
    ASSERT_TRUE(entry);
    EXPECT_EQ(e2e::fieldsOf(*entry)[1], "1");
    // The window forgets its card: a repeated answer takes nothing more.
    from = mark(a);
    a.c.sendLine(Line("xD").i(kX).i(kY).i(kAlbumWindow).i(-1).i(kButtonOk).s(""));
    EXPECT_FALSE(a.sawLine(from, "IYo 1 \n", 800));

    // The entry and its text, now that the album holds entry 1; entry 2 is not held.
    from = mark(a);
    a.c.sendLine(Line("kza").i(2));
    a.c.sendLine(Line("LaR").i(2));
    a.c.sendLine(Line("kza").i(1));
    a.c.sendLine(Line("LaR").i(1));
    const auto again = a.findFrom(from, "dM");
    ASSERT_TRUE(again);
    EXPECT_EQ(e2e::fieldsOf(*again)[1], "1");
    const auto text = a.findFrom(from, "Dn");
    ASSERT_TRUE(text);
    EXPECT_EQ(e2e::fieldsOf(*text)[1], "1");

    // The second card of the same entry is refused and stays.
    from = mark(a);
    use(a, kX, kY, kSecondCard);
    EXPECT_TRUE(told(a, from, catalogue(1352)));
    EXPECT_FALSE(a.findFrom(from, "BZ", {}, 500));

    // The scroll opens its script's first window on the player's own object; "yes" goes on with it.
    from = mark(a);
    use(a, kX, kY, kScroll);
    const auto first = a.findFrom(from, "BZ");
    ASSERT_TRUE(first);
    const auto s = e2e::fieldsOf(*first);
    ASSERT_GE(s.size(), 6u);
    EXPECT_EQ(dravo_client::decodeInt(s[3]), kEventWindow);
    EXPECT_NE(s[5].find(gbk("要打开它吗")), std::string::npos) << s[5];
    from = mark(a);
    a.c.sendLine(Line("xD").i(kX).i(kY).i(kEventWindow).i(dravo_client::decodeInt(s[4])).i(kButtonYes).s(""));
    const auto second = a.findFrom(from, "BZ");
    ASSERT_TRUE(second);
    EXPECT_NE(e2e::fieldsOf(*second)[5].find(gbk("卷轴化作一道光芒消失了")), std::string::npos);
}

}  // namespace
