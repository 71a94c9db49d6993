// The duel challenge against the real server on a copy of the sample installation: a player facing
// another who refuses duels is told so; once the other switches duels on ("dcMv" -> "SkBD"), the
// challenge ("ik") starts a duel and both clients are told ("dAgg" 2 with the plain field picture,
// the town being no duel floor); facing nobody answers "dAgg" (0, 0). Walking into the town's encounter
// area meets its enemy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kNorth = 0;
constexpr int kWest = 6;
constexpr int kAllowDuels = 1 << 2;  // option bit 2: persistent flag 4

class BattleDuelE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    static std::string line(Player& p, const std::string& name) {
        const auto l = p.next(name);
        return l ? *l : "<none>";
    }
};

TEST_F(BattleDuelE2E, ChallengeThePlayerInFront) {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enter(b, "bob", "DataFlg1=0"));
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    // Bob steps north of the login point; alice turns north to face him.
    const auto info = b.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    b.c.sendLine(Line("zA").i(kX).i(kY).s("a").i(seq));
    b.pump(800);
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    a.pump(500);
    a.skipAll();
    b.skipAll();

    // Bob refuses duels: a player stood there, but none qualified.
    a.c.sendLine(Line("ik").i(kX).i(kY));
    EXPECT_EQ(line(a, "dAgg"), "dAgg 0 0 \n");
    EXPECT_TRUE(a.next("Zd"));

    b.c.sendLine(Line("dcMv").i(kAllowDuels));
    EXPECT_EQ(line(b, "SkBD"), "SkBD 4 \n");

    a.skipAll();
    a.c.sendLine(Line("ik").i(kX).i(kY));
    EXPECT_EQ(line(a, "dAgg"), "dAgg 2 5YD \n");
    EXPECT_EQ(line(b, "dAgg"), "dAgg 2 5YD \n");
}

TEST_F(BattleDuelE2E, NobodyInFront) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kWest));
    a.pump(300);
    a.skipAll();
    a.c.sendLine(Line("ik").i(kX).i(kY));
    EXPECT_EQ(line(a, "dAgg"), "dAgg 0 0 \n");
    EXPECT_TRUE(a.next("Zd"));
}

// The sample's town road west of the login point is an encounter area of rate 100: the first step
// into it meets the training stump.
TEST_F(BattleDuelE2E, WalkingIntoTheTownAreaMeetsTheStump) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    const auto info = a.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info);
    const int seq = dravo_client::decodeInt(e2e::fieldsOf(*info)[12]);
    a.skipAll();
    a.c.sendLine(Line("zA").i(kX).i(kY).s("ggggggg").i(seq));
    const std::string d = line(a, "dAgg");
    EXPECT_TRUE(d == "dAgg 1 5Yu \n" || d == "dAgg 1 5Yv \n") << d;
    EXPECT_TRUE(a.next("LYIm"));
}

}  // namespace
