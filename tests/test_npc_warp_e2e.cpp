// Warp NPCs of the sample world against the real server: the map draws the portal on the warp's cell in
// place of a figure, a player who walks onto it and sends the cell event travels with the warp
// sequence, the crystal warp sends a player without a crystal the other way, and cell events naming
// nothing or garbage leave the server running.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/sample_floors.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::walk;
using e2e::Walker;

constexpr int kTown = 1000, kMarket = 1001;
constexpr int kPortalImage = 1500;
// The sample's warps: to the market, and the crystal warp that sends the others back into town.
constexpr int kMarketWarpX = 140, kMarketWarpY = 156;
constexpr int kCrystalWarpX = 144, kCrystalWarpY = 156;
constexpr int kEventWarp = 3;
constexpr int kOwnCell = 8;

std::vector<std::string> fieldsOf(const std::string& line) {
    return e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
}
int num(const std::string& field) {
    return dravo_client::decodeInt(field);
}

// The sample floors with the portals the server's warps draw.
class PortalFloors : public e2e::SampleFloors {
  public:
    explicit PortalFloors(const std::string& dir) : SampleFloors(dir, 64) {
        for (const auto& [x, y] :
             {std::pair{kMarketWarpX, kMarketWarpY}, std::pair{kCrystalWarpX, kCrystalWarpY}})
            MAP_setTileAndObj(MAPSET_NORMAL, kTown, x, y, -1, kPortalImage);
    }
};

class NpcWarpE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // Enters the world and reads the login's position and walk sequence.
    void enterAt(Walker& w, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(enter(w.p, account));
        auto info = w.p.find(
            "GmNM", [](const std::string&) { return true; }, 5000);
        ASSERT_TRUE(info) << "no map information at login";
        const auto f = fieldsOf(*info);
        ASSERT_EQ(f.size(), 13u);
        w.x = num(f[5]);
        w.y = num(f[6]);
        w.seq = num(f[12]);
    }
    // The cell event of the own cell: the warp sequence (encounter rates, floor, floor name, map checksum),
    // then EZ.
    static std::vector<std::string> stepIn(Walker& w, int tag) {
        w.p.skipAll();
        w.p.c.sendLine(Line("pg").i(kEventWarp).i(tag).i(w.x).i(w.y).i(kOwnCell));
        std::vector<std::string> order;
        for (const char* name : {"OaHi", "GmNM", "TeD", "jmb", "EZ"}) {
            auto l = w.p.next(name);
            if (!l) return order;
            order.push_back(*l);
        }
        return order;
    }
};

// The description of the non-player character named `name` in an nsY line: its fields, or empty.
std::vector<std::string> npcDescription(const std::string& line, const std::string& name) {
    const auto f = fieldsOf(line);
    if (f.size() < 2) return {};
    for (const std::string& one : e2e::split(f[1], '\t')) {
        const auto parts = e2e::split(one, '|');
        if (parts.size() > 9 && parts[0] != "1" && parts[8] == name) return parts;
    }
    return {};
}

TEST_F(NpcWarpE2E, ThePortalWarpTakesThePlayerToTheMarket) {
    PortalFloors floors(inst->dir());
    ASSERT_TRUE(floors.ok());
    Walker a;
    ASSERT_NO_FATAL_FAILURE(enterAt(a, "alice"));
    const std::string path = floors.route(kTown, a.x, a.y, kMarketWarpX, kMarketWarpY);
    ASSERT_FALSE(path.empty());
    walk(a, path);
    ASSERT_EQ(a.x, kMarketWarpX);
    ASSERT_EQ(a.y, kMarketWarpY);

    // The warp stands there without a figure; the map shows the portal on its cell.
    const std::string name = testenv::gbk("往市场的传送门");
    auto seen = a.p.find(
        "nsY", [&](const std::string& l) { return !npcDescription(l, name).empty(); }, 3000);
    ASSERT_TRUE(seen) << "the warp was not described";
    const auto warp = npcDescription(*seen, name);
    EXPECT_EQ(warp[0], "7");
    EXPECT_EQ(warp[5], "0");  // image
    a.p.skipAll();
    a.p.c.sendLine(Line("UUN").i(0).i(kTown).i(a.x - 3).i(a.y - 3).i(a.x + 3).i(a.y + 3));
    auto abs = a.p.next("aBS");
    ASSERT_TRUE(abs);
    const UtilRect rect{a.x - 3, a.y - 3, 6, 6};
    UtilRect clipped{};
    const char* text = MAP_getMapDataString(MAPSET_NORMAL, kTown, &rect, &clipped);
    ASSERT_NE(text, nullptr);
    const auto got = fieldsOf(*abs);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(*abs, Line("aBS")
                        .i(0)
                        .i(kTown)
                        .i(clipped.x)
                        .i(clipped.y)
                        .i(clipped.x + clipped.width)
                        .i(clipped.y + clipped.height)
                        .s(got[7])
                        .str());
    // Tiles and objects as the floor holds them with the portal; the warp's event number marks its cell.
    const auto layers = e2e::split(got[7], '|'), want = e2e::split(text, '|');
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0], want[0]);
    EXPECT_EQ(layers[1], want[1]);
    const auto events = e2e::split(layers[2], ',');
    const size_t warpCell =
        static_cast<size_t>((kMarketWarpY - clipped.y) * clipped.width + kMarketWarpX - clipped.x);
    ASSERT_LT(warpCell, events.size());
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], i == warpCell ? "3" : "") << i;

    const auto order = stepIn(a, 41);
    ASSERT_EQ(order.size(), 5u) << "the warp sequence did not come";
    const auto gm = fieldsOf(order[1]);
    EXPECT_EQ(num(gm[2]), kMarket);
    EXPECT_EQ(num(gm[5]), 20);
    EXPECT_EQ(num(gm[6]), 30);
    EXPECT_EQ(num(gm[12]), a.seq + 1);
    EXPECT_EQ(order[4], Line("EZ").i(41).i(1).str());
}

TEST_F(NpcWarpE2E, TheCrystalWarpSendsThoseWithoutACrystalBackIntoTown) {
    PortalFloors floors(inst->dir());
    ASSERT_TRUE(floors.ok());
    Walker a, b;
    ASSERT_NO_FATAL_FAILURE(enterAt(a, "alice"));
    ASSERT_NO_FATAL_FAILURE(enterAt(b, "bob"));
    // Bob leaves the crystal a new character wears.
    b.p.skipAll();
    b.p.c.sendLine(Line("QpfE").i(b.x).i(b.y).i(0).i(7));
    ASSERT_TRUE(b.p.sawLine(b.p.lines.size(), "TFCu 3 \n")) << "the crystal was not dropped";

    for (Walker* w : {&a, &b}) {
        walk(*w, floors.route(kTown, w->x, w->y, kCrystalWarpX, kCrystalWarpY));
        ASSERT_EQ(w->x, kCrystalWarpX);
        ASSERT_EQ(w->y, kCrystalWarpY);
    }
    auto order = stepIn(a, 5);
    ASSERT_EQ(order.size(), 5u);
    auto gm = fieldsOf(order[1]);
    EXPECT_EQ(num(gm[2]), kMarket);
    EXPECT_EQ(num(gm[5]), 24);
    EXPECT_EQ(num(gm[6]), 30);
    EXPECT_EQ(order[4], Line("EZ").i(5).i(1).str());

    order = stepIn(b, 6);
    ASSERT_EQ(order.size(), 5u);
    gm = fieldsOf(order[1]);
    EXPECT_EQ(num(gm[2]), kTown);
    EXPECT_EQ(num(gm[5]), 146);
    EXPECT_EQ(num(gm[6]), 150);
    EXPECT_EQ(order[4], Line("EZ").i(6).i(1).str());
}

TEST_F(NpcWarpE2E, CellEventsThatNameNothingOrGarbageLeaveTheServerRunning) {
    Walker a;
    ASSERT_NO_FATAL_FAILURE(enterAt(a, "alice"));
    a.p.skipAll();
    const std::vector<Line> lines = {
        Line("pg").i(kEventWarp).i(1).i(a.x).i(a.y).i(kOwnCell),  // no warp here
        Line("pg").i(-7).i(2).i(a.x).i(a.y).i(3),
        Line("pg").i(2147483647).i(3).i(a.x).i(a.y).i(-1),
        Line("pg").i(13).i(4).i(-100000).i(2147483647).i(99),
        Line("pg").s("garbage").s("|||").s("x").s("").s("\\"),
        Line("pg"),
    };
    for (const Line& l : lines) a.p.c.sendLine(l);
    a.p.pump(1500);
    EXPECT_TRUE(a.p.find(
        "EZ", [](const std::string& l) { return l == Line("EZ").i(1).i(0).str(); }, 3000));
    // The server still answers: the map around the player comes back.
    a.p.c.sendLine(Line("UUN").i(0).i(kTown).i(a.x - 1).i(a.y - 1).i(a.x + 1).i(a.y + 1));
    EXPECT_TRUE(a.p.next("aBS", 5000));
    EXPECT_FALSE(a.p.c.peerClosed());
}

}  // namespace
