// Battles against the real server on a copy of the sample installation: a player walks into the
// training stump's area west of the login point and fights it with normal attacks, the turn movie
// and the rewards arrive, the state reset after the battle lets it walk on; with the speed check on,
// a battle won too fast closes the connection; and two players fight a duel that leaves their values
// as they were.
//
// The scripts pin every roll: no surprise, no dodge, no critical hit, 35 damage a hit, and an action
// order of the player's first action, the enemy's, then the player's second.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::kLoginX;
using e2e::kLoginY;
using e2e::kStumpAreaEastX;
using e2e::payloadOf;
using e2e::Player;
using e2e::startsWith;

// Players take the first character slots (fdnum + dummynum of the sample setup.cf), enemies later ones.
const std::string kPinnedRolls = std::string("\nplayerSlots = 144\n") + e2e::kNoDodge + e2e::kNoCritical +
                                 "function PinDamage(...) return battleDamage or 35 end\n"
                                 "function PinDex(battle, actor, action, side, speed)\n"
                                 "  if actor < playerSlots then return 3000 - action * 2000 end\n"
                                 "  return 2000\n"
                                 "end\n"
                                 "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
                                 "NL.RegCallback('BattleCalcDexEvent', 'PinDex')\n" +
                                 e2e::kNoSurprise;

class BattleRoadTest : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    virtual bool speedCheck() const { return false; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", speedCheck() ? "1" : "0");
        addToScript(kPinnedRolls);
    }

    // The next battle text of the player that starts with `prefix`.
    std::optional<std::string> nextBattleText(Player& p, const std::string& prefix, int ms = e2e::kWaitMs) {
        return e2e::battleText(p, p.seen, prefix, ms);
    }

    // The walk sequence the server expects next of the player (its GmNM line).
};

TEST_F(BattleRoadTest, AnEncounterIsFoughtWithNormalAttacksAndRewarded) {
    Player a;
    enter(a, "alice");
    const size_t before = a.lines.size();
    const auto start = e2e::walkIntoStumpArea(a);
    ASSERT_TRUE(start) << "no battle started";
    EXPECT_TRUE(*start == "dAgg 1 5Yu \n" || *start == "dAgg 1 5Yv \n") << *start;
    EXPECT_TRUE(a.sawLine(before, "LYIm P|0|88|0|0|0|FFFFFFFF \n"));
    const auto list = nextBattleText(a, "C|");
    ASSERT_TRUE(list);
    EXPECT_TRUE(startsWith(*list, "C|0|")) << *list;
    EXPECT_NE(list->find("|A|"), std::string::npos) << "the enemy's entry 10: " << *list;
    EXPECT_TRUE(a.sawLine(before, "LYIm A|400|0| \n"));

    const size_t commands = a.lines.size();
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    EXPECT_TRUE(a.sawLine(commands, "LYIm A|401|0| \n"));
    EXPECT_TRUE(
        a.sawLine(commands,
                  "LYIm M|SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|1|23|FF|ACT|0|SKL|s1C84|f0|i49|l1E|"
                  "pFFFFFFFF|a0|aA|d0|1|23|FF|SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|21|23|FF|END| \n"));
    EXPECT_TRUE(a.sawLine(commands, "LYIm C|20 \n"));

    const auto gn = a.next("Gn");
    ASSERT_TRUE(gn) << "no rewards";
    // 120 experience (100 x 1.2, no pet to share with) takes the level 1 player to 3; then the
    // per-skill fields of the 15 skill slots, all empty.
    EXPECT_EQ(*gn, "Gn -2|1|1W,,,,|||" + std::string(16, ',') + " \n");

    a.c.sendLine(Line("eL").i(0));
    ASSERT_TRUE(a.next("TeD")) << "no floor name after the reset";
    // Walking again: the next step in the area meets the stump again.
    e2e::walk(a, kStumpAreaEastX, kLoginY, "g");
    const auto again = a.next("dAgg");
    ASSERT_TRUE(again);
    EXPECT_TRUE(startsWith(*again, "dAgg 1 ")) << *again;
}

TEST_F(BattleRoadTest, BadCommandsAreRefusedWithoutHarm) {
    Player a;
    enter(a, "alice");
    a.c.sendLine(Line("Rg").s("H|A"));  // outside a battle
    ASSERT_TRUE(e2e::walkIntoStumpArea(a));
    ASSERT_TRUE(nextBattleText(a, "A|400|"));
    // An unreadable target and one above 42 take the turn's two commands as commands that do nothing.
    const size_t bad = a.lines.size();
    a.c.sendLine(Line("Rg").s("H|zz"));
    a.c.sendLine(Line("Rg").s("H|2B"));
    EXPECT_TRUE(a.sawLine(bad, "LYIm A|401|0| \n"));
    const auto movie = nextBattleText(a, "M|");
    ASSERT_TRUE(movie) << "the turn ran";
    EXPECT_EQ(movie->find("dA|"), std::string::npos) << "nothing hit the enemy: " << *movie;
    ASSERT_TRUE(nextBattleText(a, "P|")) << "the next command request";
    // A third command of a turn takes the place of the second; the attacks win the battle.
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    EXPECT_TRUE(a.next("Gn"));
    EXPECT_EQ(kill(server->pid(), 0), 0) << "the server is gone";
}

class BattleSpeedCheckTest : public BattleRoadTest {
  protected:
    bool speedCheck() const override { return true; }
};

TEST_F(BattleSpeedCheckTest, ABattleWonTooFastClosesTheConnection) {
    Player a;
    enter(a, "alice");
    ASSERT_TRUE(e2e::walkIntoStumpArea(a));
    ASSERT_TRUE(nextBattleText(a, "A|400|"));
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    EXPECT_TRUE(server->waitFor("Player(alice_hero) over speed,block! ", 15));
    EXPECT_TRUE(a.c.waitClosed(5000)) << "the connection stays open";
}

class BattleDuelRoadTest : public BattleRoadTest {
  protected:
    void configure() override {
        BattleRoadTest::configure();
        addToScript("battleDamage = 9999\n");  // the first hit decides the duel
    }
};

TEST_F(BattleDuelRoadTest, ADuelLeavesBothAsTheyWere) {
    Player a, b;
    enter(a, "alice");
    enter(b, "bob");
    const auto hpOf = [](Player& p) {
        const auto line =
            p.find("aPc", [](const std::string& l) { return e2e::statusField(l, 1).has_value(); });
        return line ? e2e::statusField(*line, 1).value_or(-1) : -1;
    };
    const int hpA = hpOf(a), hpB = hpOf(b);
    ASSERT_GT(hpA, 0);
    ASSERT_GT(hpB, 0);
    b.c.sendLine(Line("dcMv").i(4));
    ASSERT_TRUE(b.next("SkBD"));
    // Bob steps north of the login point; alice turns north to face him and challenges him.
    e2e::walk(b, kLoginX, kLoginY, "a");
    b.pump(800);
    a.c.sendLine(Line("fIM").i(kLoginX).i(kLoginY).i(0));
    a.pump(500);
    const size_t fromA = a.lines.size(), fromB = b.lines.size();
    a.c.sendLine(Line("ik").i(kLoginX).i(kLoginY));
    EXPECT_TRUE(a.sawLine(fromA, "dAgg 2 5YD \n"));
    EXPECT_TRUE(b.sawLine(fromB, "dAgg 2 5YD \n"));
    // Nobody of either side has chosen yet: the entry mask is 0.
    EXPECT_TRUE(a.sawLine(fromA, "LYIm A|0|0| \n"));
    EXPECT_TRUE(b.sawLine(fromB, "LYIm A|0|0| \n"));
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|A"));
    b.c.sendLine(Line("Rg").s("H|0"));
    b.c.sendLine(Line("Rg").s("H|0"));
    const size_t turnA = a.lines.size(), turnB = b.lines.size();
    ASSERT_TRUE(
        a.findFrom(turnA, "LYIm", [](const std::string& l) { return payloadOf(l).rfind("M|", 0) == 0; }));
    // The duel restores both: HP as before, and no rewards.
    EXPECT_TRUE(
        a.findFrom(turnA, "aPc", [&](const std::string& l) { return e2e::statusField(l, 1) == hpA; }));
    EXPECT_TRUE(
        b.findFrom(turnB, "aPc", [&](const std::string& l) { return e2e::statusField(l, 1) == hpB; }));
    a.pump(3000);
    b.pump(0);
    EXPECT_FALSE(a.findFrom(turnA, "Gn", {}, 0));
    EXPECT_FALSE(b.findFrom(turnB, "Gn", {}, 0));
}

}  // namespace
