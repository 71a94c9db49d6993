// Ships of the sample world against the real server, on a copy whose liner lies 70 s at each harbour
// and sails 4 s: the start-up counts, the crew's notice on the town, a game master boarding by command,
// the harbour clerk boarding a player, the departure seen from the quay and from the deck, the arrival,
// the docking notice and leaving the ship at the market; and ship files that start-up must refuse.

#include <gtest/gtest.h>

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
using testenv::gbk;

constexpr int kTown = 1000, kMarket = 1001, kDeck = 1200;
constexpr int kX = 141, kY = 148;            // the login point
constexpr int kShipX = 146, kShipY = 153;    // the liner's cell at harbour 1
constexpr int kLandX = 15, kLandY = 22;      // harbour 2's landing point
constexpr int kClerkX = 143, kClerkY = 148;  // the clerk, moved beside the login point in this copy
constexpr int kEast = 2, kYes = 4;
constexpr int kSail = 4;
constexpr const char* kGm = "gmacct";
constexpr const char* kPassword = "s3cretWord";

std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\t0";
    return s;
}
// A ship line: name, id, deck point, route floors, first notice, start harbour and stops.
std::string shipLine(const std::string& name, int id, const std::string& deck, const std::string& routes,
                     int notice, const std::string& stops) {
    return name + "\t" + std::to_string(id) + "\t" + deck + "\t" + routes + "\t" + std::to_string(notice) +
           "\t1\t" + stops + "\n";
}
const std::string kNoFloors = "0" + zeros(11);
const std::string kRouteFloors = "1000\t1001" + zeros(10);
const std::string kFerry =
    shipLine(gbk("渡船"), 1, "0\t0\t0\t0", kNoFloors, 0, "2\t90\t60\t1\t90\t60" + zeros(9));
const std::string kLiner =
    shipLine(gbk("德拉沃号"), 1001, "0\t1200\t13\t24", kRouteFloors, 10,
             "2\t70\t" + std::to_string(kSail) + "\t1\t70\t" + std::to_string(kSail) + zeros(9));

std::vector<int> ints(const std::string& line) {
    std::vector<int> out;
    const auto f = e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
    for (size_t i = 1; i < f.size(); ++i) out.push_back(dravo_client::decodeInt(f[i]));
    return out;
}
std::string spoken(const std::string& gbkText) {
    char escaped[2048];
    UTIL_escapeField(gbkText.c_str(), escaped, sizeof escaped);
    return std::string("P|") + escaped;
}
std::string catalogue(int id, const char* arg) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, arg);
}

class ShipE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob", kGm}; }
    void configure() override {
        inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
        inst->setKey("setup.cf", "debuggerfile", "data/debugger.txt");
        // The clock moved on by the game master must not make every client look silent.
        inst->setKey("setup.cf", "fctime", "0");
        testenv::writeFile(inst->file("data/debugger.txt"), std::string(kGm) + "\n");
        // A line with a 36th column ends the file: it and what follows are not read.
        std::string wide = kLiner;
        wide.insert(wide.size() - 1, "\t9");
        testenv::writeFile(inst->file("data/ship.txt"), "# test ships\n" + kFerry + kLiner + wide + kFerry);
        std::string npcs = testenv::readFile(inst->file("data/npc.txt"));
        const std::string at = "1000\t148\t147\t148\t147\t148\t147\t148\t147\t0\t0\t4";
        const size_t pos = npcs.find(at);
        ASSERT_NE(pos, std::string::npos) << "the sample's clerk moved";
        npcs.replace(pos, at.size(), "1000\t143\t148\t143\t148\t143\t148\t143\t148\t0\t0\t6");  // facing west
        testenv::writeFile(inst->file("data/npc.txt"), npcs);
    }
    // A game-master line from where G stands; the index of the first line after it.
    size_t command(Player& p, int x, int y, const std::string& text) {
        p.pump(100);
        const size_t from = p.lines.size();
        p.c.sendLine(
            Line("uSr").i(x).i(y).s("P|[" + std::string(kPassword) + " " + text + "]").i(0).i(1).i(0));
        return from;
    }
    // The first speaker-less talk line from `from` on with this text.
    static bool heard(Player& p, size_t from, const std::string& text, int color, int ms = e2e::kWaitMs) {
        return p
            .findFrom(
                from, "zdr",
                [&](const std::string& l) {
                    const auto f = e2e::fieldsOf(l, e2e::TrailingEmpty::Drop);
                    return f.size() >= 4 && dravo_client::decodeInt(f[1]) == -1 && f[2] == spoken(text) &&
                           dravo_client::decodeInt(f[3]) == color;
                },
                ms)
            .has_value();
    }
    static bool sawPvfz(Player& p, size_t from, const std::vector<int>& v, int ms = e2e::kWaitMs) {
        return p
            .findFrom(
                from, "PVfz", [&](const std::string& l) { return ints(l) == v; }, ms)
            .has_value();
    }
    // The position of the next GmNM (warp) from `from` on: floor, x, y.
    static std::vector<int> warpedTo(Player& p, size_t from) {
        const auto l = p.findFrom(from, "GmNM");
        if (!l) return {};
        const auto v = ints(*l);
        return v.size() >= 6 ? std::vector<int>{v[1], v[4], v[5]} : std::vector<int>{};
    }
};

TEST_F(ShipE2E, TheLinerSailsWithItsPassengersAndTheCrewTellsThem) {
    TRANSLATE_load("/nonexistent/msg.yml");
    const std::string out = server->output();
    EXPECT_NE(out.find("[核心]成功读取到 2 条港口数据"), std::string::npos) << out;
    EXPECT_NE(out.find("[核心]成功读取到 2 条游轮数据"), std::string::npos) << out;
    EXPECT_NE(out.find("Over Parameter Error file:./data/ship.txt line:4: num=35"), std::string::npos) << out;

    Player a, b, g;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob"));
    ASSERT_NO_FATAL_FAILURE(enter(g, kGm));
    const std::string market = gbk("市场码头");

    // The first crew notice, 10 s after the start, on the town.
    char buf[512];
    const std::string soon = TRANSLATE_format(buf, sizeof buf, 1423, 1, market.c_str());
    ASSERT_TRUE(heard(a, 0, soon, 4, 15000)) << "no crew notice on the town";

    // G boards by command; the wrong harbour is refused.
    size_t from = command(g, kX, kY, "shiptake 1001 2");
    EXPECT_TRUE(heard(g, from, "SHIP TAKE code = 3\n", 4));
    from = command(g, kX, kY, "shiptake 1001 1");
    EXPECT_TRUE(heard(g, from, "SHIP TAKE code = 0\n", 4));
    EXPECT_EQ(warpedTo(g, from), (std::vector<int>{kDeck, 13, 24}));

    // The clerk's window names the time to the next harbour; YES puts B on the deck.
    const std::string clerkName = gbk("港口职员");
    const auto seen =
        b.find("nsY", [&](const std::string& l) { return !e2e::describedIn(l, clerkName).empty(); });
    ASSERT_TRUE(seen) << "the clerk is not in view";
    const int clerk = dravo_client::decodeInt(e2e::describedIn(*seen, clerkName)[1]);
    const auto info = b.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    b.pump(300);
    from = b.lines.size();
    b.c.sendLine(Line("zA").i(kX).i(kY).s(std::string(1, static_cast<char>('A' + kEast))).i(seq));
    const auto window = b.findFrom(from, "BZ");
    ASSERT_TRUE(window) << "the clerk opened no window";
    const std::string text = e2e::fieldsOf(*window)[5];
    EXPECT_EQ(text.rfind(gbk("德拉沃号还有 "), 0), 0u) << text;
    EXPECT_EQ(text.find("@D"), std::string::npos) << text;
    from = b.lines.size();
    b.c.sendLine(Line("xD").i(kX).i(kY).i(326).i(clerk).i(kYes).s(""));
    EXPECT_EQ(warpedTo(b, from), (std::vector<int>{kDeck, 13, 24}));

    // A minute later by the server's clock the liner leaves: the quay and the deck see it go.
    size_t fromA = a.lines.size(), fromG = g.lines.size();
    command(g, 13, 24, "adjusttime 60");
    EXPECT_TRUE(heard(a, fromA, catalogue(1420, market.c_str()), 4));
    EXPECT_TRUE(sawPvfz(a, fromA, {103, 0, kTown, kShipX, kShipY}));
    EXPECT_TRUE(sawPvfz(g, fromG, {-103, 0, kDeck, 13, 20}));
    EXPECT_TRUE(sawPvfz(g, fromG, {100, kSail + 15, 0, 0, 0}));
    EXPECT_TRUE(sawPvfz(b, 0, {100, kSail + 15, 0, 0, 0}));
    from = command(g, 13, 24, "shiptake 1001 1");
    EXPECT_TRUE(heard(g, from, "SHIP TAKE code = 2\n", 4)) << "at sea";

    // Arrival at the market, then the docking ends with the crew's word.
    EXPECT_TRUE(sawPvfz(g, fromG, {-201, 0, kDeck, 13, 20}, 10000));
    EXPECT_TRUE(heard(g, fromG, catalogue(1421, market.c_str()), 4, 20000));
    from = command(g, 13, 24, "shiptimer 1001 2");
    EXPECT_TRUE(heard(g, from, "SHIP ARRIVE time = 0\n", 4));
    from = command(g, 13, 24, "shipdown 1001");
    EXPECT_TRUE(heard(g, from, "SHIP TAKE code = 0\n", 4));
    EXPECT_EQ(warpedTo(g, from), (std::vector<int>{kMarket, kLandX, kLandY}));
}

TEST(ShipStartup, ShipFilesWithAGapInTheRoutesStopStartUp) {
    struct Case {
        const char* what;
        std::string ships, printed;
    };
    const std::vector<Case> cases = {
        {"routes 0 and 2 only",
         kFerry + shipLine("x", 2001, "0\t1200\t13\t24", kRouteFloors, 5, "2\t9\t9" + zeros(12)),
         "err: max id error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::SampleInstall inst;
        testenv::writeFile(inst.file("data/ship.txt"), c.ships);
        const testenv::RunResult r = testenv::runServer(inst.dir(), {}, 120);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(e2e::kReady), std::string::npos);
    }
}

}  // namespace
