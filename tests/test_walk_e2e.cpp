// Two players against the real server on a copy of the sample installation: they see each other at
// login, one walks and the other sees the steps, it reads the map area around it, walks onto the
// town gate's warp cell and arrives in the market; a client that walks too fast is disconnected, and
// with the speed block its account is disabled in the database.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "dravo_client.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "map/map_warp.h"
#include "support/e2e_login.h"
#include "support/sample_floors.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using e2e::Clock;
using e2e::kReady;
using e2e::Player;
using testenv::SampleInstall;
using testenv::ServerProcess;

constexpr int kTown = 1000, kMarket = 1001;
constexpr int kGateX = 155, kGateY = 150;  // the town's east gate (sample warp file)

// This program reads lines without their trailing empty fields.
std::vector<std::string> fieldsOf(const std::string& line) {
    return e2e::fieldsOf(line, e2e::TrailingEmpty::Drop);
}

using e2e::SampleFloors;

class WalkE2E : public ::testing::Test {
  protected:
    std::unique_ptr<SampleInstall> inst;
    std::unique_ptr<ServerProcess> server;

    virtual void configure() {}

    void SetUp() override {
        if (!e2e::accountToolBuilt()) GTEST_SKIP() << e2e::kNoAccountTool;
        inst = std::make_unique<SampleInstall>();
        inst->setKey("dravo.cf", "anitcheatingflg", "1");
        inst->setKey("dravo.cf", "highspeedblock", "0");
        // No cave on schedule: its entrance warp would stand in the map data these runs compare.
        testenv::writeFile(inst->file("data/maketime.txt"), "# none\n");
        configure();
        ASSERT_EQ(e2e::addAccounts(inst->dir(), {"alice", "bob"}), "");
        server = std::make_unique<ServerProcess>(inst->dir());
        ASSERT_TRUE(server->waitFor(kReady, 60)) << server->output();
    }
    void TearDown() override {
        server.reset();
        inst.reset();
    }

    // Logs an account in, makes its character and enters the world with it.
    void enter(Player& p, const std::string& account) { e2e::enter(p, inst->port(), account); }

    // The fields of the player's own map information (GmNM), or empty when the login sent none.
    static std::vector<std::string> mapInfo(Player& p, int ms = 3000) {
        auto l = p.find(
            "GmNM", [](const std::string&) { return true; }, ms);
        return l ? fieldsOf(*l) : std::vector<std::string>{};
    }
};

// The description of a character (nsY, possibly several separated by tabs) whose name is `name`.
std::optional<std::vector<std::string>> describes(const std::string& nsYLine, const std::string& name) {
    const auto f = fieldsOf(nsYLine);
    if (f.size() < 2) return std::nullopt;
    size_t p = 0;
    const std::string& all = f[1];
    while (p <= all.size()) {
        size_t q = all.find('\t', p);
        if (q == std::string::npos) q = all.size();
        const std::string one = all.substr(p, q - p);
        std::vector<std::string> parts;
        size_t a = 0;
        while (a <= one.size()) {
            size_t b = one.find('|', a);
            if (b == std::string::npos) b = one.size();
            parts.push_back(one.substr(a, b - a));
            a = b + 1;
        }
        if (parts.size() > 9 && parts[0] == "1" && parts[8] == name) return parts;
        p = q + 1;
    }
    return std::nullopt;
}

TEST_F(WalkE2E, SeeWalkReadTheMapAndWarp) {
    SampleFloors floors(inst->dir());
    ASSERT_TRUE(floors.ok());
    Player b, a;
    enter(b, "bob");
    ASSERT_FALSE(mapInfo(b).empty()) << "the login sequence sent no map information";
    enter(a, "alice");

    // At login A gets its status lines, its floor and bob's description; bob gets A's appearance.
    const auto info = mapInfo(a);
    ASSERT_EQ(info.size(), 13u);
    EXPECT_EQ(dravo_client::decodeInt(info[2]), kTown);
    int x = dravo_client::decodeInt(info[5]), y = dravo_client::decodeInt(info[6]);
    int seq = dravo_client::decodeInt(info[12]);
    EXPECT_TRUE(a.find("aPc", [](const std::string&) { return true; }));
    EXPECT_TRUE(a.find("UU", [](const std::string&) { return true; }));
    EXPECT_TRUE(a.find("nsY", [](const std::string& l) { return describes(l, "bob_hero").has_value(); }));
    auto seenByB = b.find("nsY", [](const std::string& l) { return describes(l, "alice_hero").has_value(); });
    ASSERT_TRUE(seenByB);
    const std::string aObj = (*describes(*seenByB, "alice_hero"))[1];

    // Two steps at the allowed speed: bob sees one movement line per cell, a walk interval apart.
    const std::string two = floors.route(kTown, x, y, kGateX, kGateY).substr(0, 2);
    ASSERT_EQ(two.size(), 2u);
    int x1 = x, y1 = y;
    std::vector<std::pair<int, int>> cells;
    for (char ch : two) {
        x1 += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
        y1 += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
        cells.emplace_back(x1, y1);
    }
    b.skipAll();
    const auto sent = Clock::now();
    a.c.sendLine(Line("zA").i(x).i(y).s(two).i(seq));
    const int dir0 = two[0] == 'a' ? 0 : two[0] == 'c' ? 2 : two[0] == 'e' ? 4 : 6;
    const int dir1 = two[1] == 'a' ? 0 : two[1] == 'c' ? 2 : two[1] == 'e' ? 4 : 6;
    const std::string step1 = aObj + "|" + std::to_string(cells[0].first) + "|" +
                              std::to_string(cells[0].second) + "|1|" + std::to_string(dir0) + "|100";
    const std::string step2 = aObj + "|" + std::to_string(cells[1].first) + "|" +
                              std::to_string(cells[1].second) + "|1|" + std::to_string(dir1) + "|100";
    auto hasText = [](const std::string& want) {
        return [want](const std::string& l) {
            return fieldsOf(l).size() > 1 && fieldsOf(l)[1].find(want) != std::string::npos;
        };
    };
    ASSERT_TRUE(b.find("NI", hasText(step1))) << step1;
    ASSERT_TRUE(b.find("NI", hasText(step2))) << step2;
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(90));  // the second step waits its interval
    x = x1;
    y = y1;

    // The map area around A, byte for byte as the floor gives it.
    a.skipAll();
    a.c.sendLine(Line("UUN").i(0).i(kTown).i(x - 5).i(y - 5).i(x + 5).i(y + 5));
    auto abs = a.next("aBS");
    ASSERT_TRUE(abs);
    const UtilRect rect{x - 5, y - 5, 10, 10};
    UtilRect clipped{};
    const char* text = MAP_getMapDataString(MAPSET_NORMAL, kTown, &rect, &clipped);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*abs, Line("aBS")
                        .i(0)
                        .i(kTown)
                        .i(clipped.x)
                        .i(clipped.y)
                        .i(clipped.x + clipped.width)
                        .i(clipped.y + clipped.height)
                        .s(text)
                        .str());

    // Onto the gate: chunks of two steps, paced below the speed limit; the warp cell's data comes first.
    const std::string path = floors.route(kTown, x, y, kGateX, kGateY);
    ASSERT_FALSE(path.empty());
    for (size_t i = 0; i < path.size(); i += 2) {
        const std::string chunk = path.substr(i, 2);
        a.c.sendLine(Line("zA").i(x).i(y).s(chunk).i(seq));
        for (char ch : chunk) {
            x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
            y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
        }
        a.pump(600);
    }
    ASSERT_EQ(x, kGateX);
    ASSERT_EQ(y, kGateY);
    ASSERT_TRUE(a.find("aBS", [](const std::string& l) {
        const auto f = fieldsOf(l);
        return dravo_client::decodeInt(f[3]) == kGateX && dravo_client::decodeInt(f[4]) == kGateY &&
               dravo_client::decodeInt(f[5]) == kGateX + 1;
    }));
    a.skipAll();
    b.skipAll();
    a.c.sendLine(Line("pg").i(10).i(5).i(x).i(y).i(8));
    // The warp sequence, in order.
    std::vector<std::string> order;
    for (const char* name : {"OaHi", "GmNM", "TeD", "jmb", "EZ"}) {
        auto l = a.next(name);
        ASSERT_TRUE(l) << "no " << name << " after the warp";
        order.push_back(*l);
    }
    const auto gm = fieldsOf(order[1]);
    EXPECT_EQ(dravo_client::decodeInt(gm[2]), kMarket);
    EXPECT_EQ(dravo_client::decodeInt(gm[5]), 3);
    EXPECT_EQ(dravo_client::decodeInt(gm[6]), 20);
    EXPECT_EQ(dravo_client::decodeInt(gm[12]), seq + 1);
    EXPECT_EQ(fieldsOf(order[4])[2], "1");
    // Bob sees A leave.
    EXPECT_TRUE(b.find("uSB", [&](const std::string& l) {
        const auto f = fieldsOf(l);
        return f.size() > 1 && ("," + f[1] + ",").find("," + aObj + ",") != std::string::npos;
    }));
}

class WalkSpeedE2E : public WalkE2E {
  protected:
    void configure() override { inst->setKey("dravo.cf", "highspeedmovenum", "4"); }

    // Walk messages at both ends of the integer range: the step between them overflowed 32 bits,
    // made the walked distance -2^31 and so switched the check off (in either order; ending on -1
    // leaves the next real step short, so nothing undoes it).
    static void sendOverflowPair(Player& a, int y, int seq, bool endOnMinusOne = false) {
        const int order[2][2] = {{-1, 2147483647}, {2147483647, -1}};
        for (int x : order[endOnMinusOne ? 1 : 0]) a.c.sendLine(Line("zA").i(x).i(y).s("c").i(seq));
    }

    // Enters the world with the account and walks one cell per message, ten messages a second (far above
    // 4.85 cells per second), until the server closes the connection. Whether it did. With
    // `staleOverflowFirst` the overflow pair comes first under an older walk sequence, which the
    // server drops without closing.
    bool walkTooFast(const std::string& account, bool staleOverflowFirst = false) {
        SampleFloors floors(inst->dir());
        EXPECT_TRUE(floors.ok());
        if (!floors.ok()) return false;
        Player a;
        enter(a, account);
        const auto info = mapInfo(a);
        EXPECT_FALSE(info.empty()) << "the login sequence sent no GmNM";
        if (info.empty()) return false;
        int x = dravo_client::decodeInt(info[5]), y = dravo_client::decodeInt(info[6]);
        const int seq = dravo_client::decodeInt(info[12]);
        if (staleOverflowFirst) {
            sendOverflowPair(a, y, seq - 1, true);
            a.pump(300);
            EXPECT_FALSE(a.c.peerClosed()) << "a walk of an older sequence closed the connection";
        }
        const std::string path = floors.route(kTown, x, y, kGateX, kGateY);
        EXPECT_GE(path.size(), 8u);
        bool closed = false;
        for (size_t i = 0; i < path.size() && !closed; ++i) {
            a.c.sendLine(Line("zA").i(x).i(y).s(path.substr(i, 1)).i(seq));
            x += path[i] == 'c' ? 1 : path[i] == 'g' ? -1 : 0;
            y += path[i] == 'e' ? 1 : path[i] == 'a' ? -1 : 0;
            a.pump(150);
            closed = a.c.peerClosed();
        }
        if (!closed) closed = a.c.waitClosed(3000);
        EXPECT_TRUE(closed) << "walked " << path.size() << " cells without being disconnected";
        return closed;
    }

    // Enters the world and sends the overflow pair under the current walk sequence; whether the server
    // closed the connection.
    bool walkOffTheFloor(const std::string& account) {
        Player a;
        enter(a, account);
        const auto info = mapInfo(a);
        EXPECT_FALSE(info.empty()) << "the login sequence sent no GmNM";
        if (info.empty()) return false;
        sendOverflowPair(a, dravo_client::decodeInt(info[6]), dravo_client::decodeInt(info[12]));
        const bool closed = a.c.waitClosed(3000);
        EXPECT_TRUE(closed) << "the overflow pair kept the connection";
        return closed;
    }

    // The account's EnableFlg as the account tool lists it, or -1 when the account is not listed.
    int enableFlag(const std::string& account) {
        auto [code, out] = testenv::runAccountTool(inst->dir(), {"list"});
        EXPECT_EQ(code, 0) << out;
        size_t p = 0;
        while (p < out.size()) {
            size_t e = out.find('\n', p);
            if (e == std::string::npos) e = out.size();
            std::istringstream row(out.substr(p, e - p));
            std::string cdkey, accountId;
            int enable = -1;
            if (row >> cdkey >> accountId >> enable && cdkey == account) return enable;
            p = e + 1;
        }
        return -1;
    }
};

TEST_F(WalkSpeedE2E, TooFastWalkingClosesTheConnection) {
    walkTooFast("alice");
    // Without highspeedblock the account stays usable.
    EXPECT_EQ(enableFlag("alice"), 1);
}

TEST_F(WalkSpeedE2E, OverflowPairClosesTheWalkerAndCannotSwitchTheCheckOff) {
    EXPECT_TRUE(walkOffTheFloor("alice"));
    EXPECT_EQ(enableFlag("alice"), 1);
    // Under an older sequence the pair is dropped, and the check still closes a too-fast walker.
    EXPECT_TRUE(walkTooFast("bob", true));
}

class WalkSpeedBlockE2E : public WalkSpeedE2E {
    void configure() override {
        WalkSpeedE2E::configure();
        inst->setKey("dravo.cf", "highspeedblock", "1");
    }
};

TEST_F(WalkSpeedBlockE2E, TooFastWalkingWithTheBlockDisablesTheAccount) {
    ASSERT_EQ(enableFlag("alice"), 1);
    ASSERT_TRUE(walkTooFast("alice"));
    // The account is disabled in the database by the time the connection is closed; the other stays.
    EXPECT_EQ(enableFlag("alice"), 0);
    EXPECT_EQ(enableFlag("bob"), 1);
    EXPECT_NE(server->output().find("over speed,block!"), std::string::npos) << server->output();
}

TEST_F(WalkSpeedBlockE2E, OverflowPairWithTheBlockDisablesTheAccount) {
    ASSERT_TRUE(walkOffTheFloor("alice"));
    EXPECT_EQ(enableFlag("alice"), 0);
    EXPECT_EQ(enableFlag("bob"), 1);
}

}  // namespace
