// The sample's guild NPCs against the real server on a copy of the sample installation, on one server
// start. Alice leads a party of five to the guild founder: the question (378), the names window (379),
// a 25-byte name refused with message 2243, good names: window 381 to all five and the guild deed gone;
// a party of four is told it is too small (380). At the monster master she hatches three eggs, each
// paid with a token and 500 gold (1211) and named to the members, and a fourth is refused (three
// monsters). With Bob alone in her party she hands him the master role (423, 424, 1476 and 1477, their
// titles swapped), and Bob dissolves the guild at the dissolver (382, 393, 385). The hall entrance
// marker shows as event 13 in the map data.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_craft.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

namespace {

using e2e::Line;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";
constexpr const char* kC = "carol";
constexpr const char* kD = "dave";
constexpr const char* kE = "erin";

constexpr int kDeed = 19130, kToken = 19131;
constexpr int kGold = 2000, kMonsterGold = 500;
constexpr int kOk = 1, kCancel = 2, kYes = 4, kNext = 32;
constexpr int kGoldBit = 27;
// Where the party forms (north of the login point, on the street) and the guild NPCs' aisle.
constexpr int kFormX = 144, kAisleY = 143;
constexpr int kFounderX = 153, kDissolverX = 154, kMonsterX = 155, kHandoverX = 156, kWarpX = 157;
constexpr int kNpcY = 142;

std::string catalogue(int id) {
    return TRANSLATE_getText(id);
}
std::string formatted(int id, int n) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, n);
}
std::string formatted(int id, const char* a, const char* b, const char* c) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b, c);
}
bool shows(const std::optional<ShopWindow>& w, const std::string& utf8) {
    return w && w->text.find(gbk(utf8)) != std::string::npos;
}
e2e::StoredItem plain(int id, int slot, const char* name) {
    e2e::StoredItem it{.slot = slot, .id = id, .image = 24012, .type = 26};
    it.firstName = it.trueName = name;
    return it;
}
// The event value the map data ("aBS") from `from` on gives the cell, or "" when no map data covered it.
std::string cellEvent(const e2e::Player& p, size_t from, int x, int y) {
    std::string found;
    for (size_t i = from; i < p.lines.size(); ++i) {
        if (e2e::nameOf(p.lines[i]) != "aBS") continue;
        const auto f = e2e::fieldsOf(p.lines[i]);
        if (f.size() < 8) continue;
        const int x1 = dravo_client::decodeInt(f[3]), y1 = dravo_client::decodeInt(f[4]);
        const int x2 = dravo_client::decodeInt(f[5]), y2 = dravo_client::decodeInt(f[6]);
        if (x < x1 || x >= x2 || y < y1 || y >= y2) continue;
        const auto layers = e2e::split(f[7], '|');
        if (layers.size() < 3) continue;
        const auto events = e2e::split(layers[2], ',');
        const size_t cell = static_cast<size_t>((y - y1) * (x2 - x1) + (x - x1));
        if (cell < events.size()) found = events[cell];
    }
    return found;
}

using e2e::walkStaggered;

// The title in the last title text ("aDn" with the flags 0x130: title, last change, rights) from `from`.
std::optional<int> ownTitle(e2e::Player& p, size_t from) {
    constexpr int kTitleText = 0x130;
    std::optional<int> title;
    for (size_t i = from; i < p.lines.size(); ++i) {
        if (e2e::nameOf(p.lines[i]) != "aDn") continue;
        const auto f = e2e::fieldsOf(p.lines[i]);
        const auto parts = e2e::split(f.size() > 1 ? dravo_client::unescape(f[1]) : "", '|');
        if (parts.size() > 1 && dravo_client::decodeInt(parts[0]) == kTitleText) title = std::stoi(parts[1]);
    }
    return title;
}

// The rectangles of the map data the player was sent, for a failure's message.
std::string mapRects(const e2e::Player& p) {
    std::string out;
    for (const std::string& l : p.lines) {
        if (e2e::nameOf(l) != "aBS") continue;
        const auto f = e2e::fieldsOf(l);
        if (f.size() < 7) continue;
        for (int i = 2; i <= 6; ++i)
            out += std::to_string(dravo_client::decodeInt(f[static_cast<size_t>(i)])) + " ";
        out += "\n";
    }
    return out;
}

class GuildNpcE2E : public e2e::NpcTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC, kD, kE}; }
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        NpcTest::SetUp();
    }
    void configure() override {
        NpcTest::configure();
        inst->setKey("dravo.cf", "loginnum", "0");
    }

    // Faces `dir` and joins the party of the player in front (Alice).
    void join(Walker& w, int dir) {
        turn(w, dir);
        w.p.pump(300);
        const size_t from = w.p.mark(100);
        w.p.c.sendLine(Line("zn").i(w.x).i(w.y).i(1));
        ASSERT_TRUE(w.p.sawLine(from, "bNY 1 1 \n")) << "no join\n" << e2e::linesFrom(w.p, from);
    }
    void leave(Walker& w) {
        const size_t from = w.p.mark(100);
        w.p.c.sendLine(Line("zn").i(w.x).i(w.y).i(0));
        ASSERT_TRUE(w.p.findFrom(from, "Zd")) << "no leave\n" << e2e::linesFrom(w.p, from);
        w.p.pump(200);
    }
    // Turns away from the NPC north of the walker and back to it: its first window.
    std::optional<ShopWindow> talkNorth(Walker& w, int window) {
        turn(w, e2e::kFaceEast);
        w.p.pump(200);
        return faceTo(w, e2e::kFaceNorth, window);
    }
    // Alice walks east along the aisle; Bob, first of her party, takes each cell she leaves.
    void aliceEast(Walker& a, Walker& b, int steps) {
        const int x = a.x;
        e2e::walk(a, std::string(static_cast<size_t>(steps), 'c'));
        b.x = a.x - 1;
        b.y = a.y;
        ASSERT_EQ(a.x, x + steps);
    }
};

TEST_F(GuildNpcE2E, FoundHatchHandOverAndDissolve) {
    Walker a, b, c, d, e;
    ASSERT_NO_FATAL_FAILURE(
        come(a, kA, e2e::goldSeed(kGold),
             {plain(kDeed, 8, "家族创立书"), plain(kDeed, 9, "家族创立书"), plain(kToken, 10, "家族兽蛋券"),
              plain(kToken, 11, "家族兽蛋券"), plain(kToken, 12, "家族兽蛋券")}));
    for (auto [w, account] : {std::pair{&b, kB}, {&c, kC}, {&d, kD}, {&e, kE}})
        ASSERT_NO_FATAL_FAILURE(come(*w, account));
    for (Walker* w : {&a, &b, &c, &d, &e}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // bit 0: accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }

    // The party forms around Alice north of the login point: Bob west, Carol east, Dave north, Erin south.
    const std::string east3 = "ccc";
    walkStaggered({{&d, east3 + "aaaaaa"},
                   {&b, "cc" + std::string("aaaaa")},
                   {&a, east3 + "aaaaa"},
                   {&c, "cccc" + std::string("aaaaa")},
                   {&e, east3 + "aaaa"}});
    ASSERT_EQ(a.x, kFormX);
    ASSERT_EQ(a.y, kAisleY);
    ASSERT_NO_FATAL_FAILURE(join(b, e2e::kFaceEast));
    ASSERT_NO_FATAL_FAILURE(join(c, e2e::kFaceWest));
    ASSERT_NO_FATAL_FAILURE(join(d, e2e::kFaceSouth));
    ASSERT_NO_FATAL_FAILURE(join(e, e2e::kFaceNorth));
    a.p.pump(300);

    // ---- the founding ----
    ASSERT_NO_FATAL_FAILURE(aliceEast(a, b, kFounderX - kFormX));
    auto w = talkNorth(a, 378);
    ASSERT_TRUE(shows(w, "要创立家族吗")) << e2e::linesFrom(a.p, 0);
    EXPECT_EQ(w->buttons, kYes | 8);
    w = reply(a, *w, kYes, "", 379);
    ASSERT_TRUE(shows(w, "请输入家族名称")) << "no names window";
    EXPECT_EQ(w->type, 35);
    EXPECT_EQ(w->buttons, kOk | kCancel);
    w = reply(a, *w, kOk, std::string(25, 'x') + "|Hall", 379);
    ASSERT_TRUE(w) << "a 25-byte name: no second names window";
    EXPECT_NE(w->text.find(catalogue(2243)), std::string::npos) << w->text;
    std::vector<size_t> from;
    for (Walker* p : {&a, &b, &c, &d, &e}) from.push_back(p->p.mark(0));
    send(a, *w, kOk, "Alpha|AlphaHall");
    int k = 0;
    for (Walker* p : {&a, &b, &c, &d, &e}) {
        const auto founded = awaitWindow(*p, from[static_cast<size_t>(k++)], 381);
        EXPECT_TRUE(shows(founded, "家族创立成功")) << "member " << k;
    }
    EXPECT_TRUE(a.p.toldFrom(from[0], gbk("交出了 家族创立书 。"))) << e2e::linesFrom(a.p, from[0]);
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_guild WHERE guildName='Alpha'"), 1);

    // A party of four: too few.
    ASSERT_NO_FATAL_FAILURE(leave(e));
    w = talkNorth(a, 378);
    ASSERT_TRUE(w) << "no question for the party of four";
    w = reply(a, *w, kYes, "", 380);
    EXPECT_TRUE(shows(w, "创立家族需要五个人")) << (w ? w->text : "no 380");

    // ---- three eggs, and no fourth ----
    ASSERT_NO_FATAL_FAILURE(aliceEast(a, b, kMonsterX - kFounderX));
    for (int egg = 1; egg <= 3; ++egg) {
        SCOPED_TRACE(egg);
        w = talkNorth(a, 386);
        ASSERT_TRUE(shows(w, "要领养新的家族兽吗")) << "no offer";
        const size_t at = a.p.mark(0), atB = b.p.mark(0);
        w = reply(a, *w, kYes, "", 387);
        EXPECT_TRUE(shows(w, "家族兽之卵已经放进新的房间了")) << (w ? w->text : "no 387");
        EXPECT_TRUE(a.p.toldFrom(at, formatted(1211, kMonsterGold))) << e2e::linesFrom(a.p, at);
        a.p.pump(200);
        EXPECT_EQ(e2e::lastStatus(a.p, at, kGoldBit), kGold - egg * kMonsterGold);
        // The members hear of the monster: the guild text of the three monster names (0xe00).
        const auto names = b.p.findFrom(atB, "aDn", [](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            const std::string t = f.size() > 1 ? dravo_client::unescape(f[1]) : "";
            return dravo_client::decodeInt(t.substr(0, t.find('|'))) == 0xe00;
        });
        ASSERT_TRUE(names) << e2e::linesFrom(b.p, atB);
        EXPECT_NE(dravo_client::unescape(e2e::fieldsOf(*names)[1]).find(catalogue(1484)), std::string::npos)
            << *names;
    }
    w = talkNorth(a, 386);
    ASSERT_TRUE(w);
    const size_t full = a.p.mark(0);
    w = reply(a, *w, kYes, "", 387);
    EXPECT_TRUE(shows(w, "家族已经有三只家族兽了")) << (w ? w->text : "no 387");
    a.p.pump(300);
    EXPECT_FALSE(e2e::lastStatus(a.p, full, kGoldBit).has_value());

    // ---- the handover to Bob, alone with Alice ----
    ASSERT_NO_FATAL_FAILURE(leave(c));
    ASSERT_NO_FATAL_FAILURE(leave(d));
    ASSERT_NO_FATAL_FAILURE(aliceEast(a, b, kHandoverX - kMonsterX));
    // The warp marker beside the handover NPC is event 13 in the map data of its cell.
    const size_t asked = a.p.mark(0);
    a.p.c.sendLine(Line("UUN").i(0).i(1000).i(kWarpX - 2).i(kNpcY - 2).i(kWarpX + 2).i(kNpcY + 2));
    ASSERT_TRUE(a.p.findFrom(asked, "aBS")) << "no map data";
    EXPECT_EQ(cellEvent(a.p, asked, kWarpX, kNpcY), "d") << mapRects(a.p);
    // The greeting comes after a window 423 that closes one still open.
    const size_t greeted = a.p.mark(0);
    w = talkNorth(a, 423);
    ASSERT_TRUE(w) << "no greeting";
    EXPECT_EQ(w->buttons, -1);
    EXPECT_EQ(w->text, "close");
    const auto line = a.p.findFrom(greeted, "BZ", [](const std::string& l) {
        const auto win = e2e::windowOf(l);
        return win && win->number == 423 && win->buttons == kNext;
    });
    ASSERT_TRUE(line) << e2e::linesFrom(a.p, greeted);
    w = e2e::windowOf(*line);
    EXPECT_TRUE(shows(w, "要把家族会长的位置交给别人吗"));
    w = reply(a, *w, kNext, "", 424);
    ASSERT_TRUE(w) << "no question";
    EXPECT_EQ(w->text, gbk("alice_hero 要把会长的位置交给 bob_hero 吗？家族：Alpha"));
    const size_t atA = a.p.mark(0), atB = b.p.mark(0);
    w = reply(a, *w, kYes, "", 425);
    ASSERT_TRUE(w) << "no result";
    EXPECT_EQ(w->text, gbk("alice_hero 已经把会长的位置交给了 bob_hero。家族：Alpha"));
    EXPECT_TRUE(a.p.toldFrom(atA, formatted(1476, "alice_hero", "bob_hero", "Alpha")));
    EXPECT_TRUE(b.p.toldFrom(atB, formatted(1477, "bob_hero", "alice_hero", "Alpha")));
    // The titles swapped: Bob's own title text (0x130) shows the master's title 0, Alice's another one.
    EXPECT_EQ(ownTitle(b.p, atB), 0) << e2e::linesFrom(b.p, atB);
    const auto aliceTitle = ownTitle(a.p, atA);
    ASSERT_TRUE(aliceTitle) << e2e::linesFrom(a.p, atA);
    EXPECT_NE(*aliceTitle, 0);

    // ---- Bob, the master now, dissolves the guild ----
    ASSERT_NO_FATAL_FAILURE(leave(a));
    b.seq = e2e::walkSequence(b.p);
    e2e::walk(b, "g");
    ASSERT_EQ(b.x, kDissolverX);
    w = talkNorth(b, 382);
    ASSERT_TRUE(shows(w, "要解散家族吗")) << e2e::linesFrom(b.p, atB);
    w = reply(b, *w, kYes, "", 393);
    ASSERT_TRUE(shows(w, "真的要解散吗")) << "no second question";
    w = reply(b, *w, kYes, "", 385);
    EXPECT_TRUE(shows(w, "家族已经解散了")) << (w ? w->text : "no 385");
    EXPECT_EQ(e2e::count("SELECT count(1) FROM tbl_guild WHERE guildName='Alpha'"), 0);
}

}  // namespace
