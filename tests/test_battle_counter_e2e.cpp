// Counterattacks, injuries and a disobedient pet against the real server on a copy of the sample
// installation: the training stump strikes back at the player's attack (the chain held to the
// battle's counter limit), the stump's critical hit injures the player for good, and the player's
// pet of low loyalty refuses and leaves. Scripts pin every roll the lines depend on.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

// Players take the first character slots (fdnum + dummynum of the sample setup.cf); pets and enemies
// come after them.
const std::string kPinnedRolls =
    std::string("\nplayerSlots = 144\n") + e2e::kNoDodge + e2e::kNoSurprise +
    "function PinCritical(attacker, defender, rate)\n"
    "  if enemyCriticals and attacker >= playerSlots then return 10001 end\n"
    "  return 0\n"
    "end\n"
    "function PinDamage(attacker, defender, damage, ...)\n"
    "  if enemyCriticals and attacker >= playerSlots and defender >= 0 and defender < playerSlots then\n"
    "    return Char.GetData(defender, 12) - math.floor(Char.GetData(defender, 437) / 4)\n"
    "  end\n"
    "  return battleDamage or 35\n"
    "end\n"
    "function PinDex(battle, actor, action, side, speed)\n"
    "  if Char.GetData(actor, 3) == 3 then Char.SetData(actor, 522, petLoyalty or 100) end\n"
    "  if actor < playerSlots then return 3000 - action * 2000 end\n"
    "  return 2000\n"
    "end\n"
    "function PinCounter(battle, counterer, countered, rate) return counterRate or 0 end\n"
    "NL.RegCallback('CalcCriticalRateEvent', 'PinCritical')\n"
    "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
    "NL.RegCallback('BattleCalcDexEvent', 'PinDex')\n"
    "NL.RegCallback('BattleCounterRateEvent', 'PinCounter')\n";

class BattleCounterRoadTest : public e2e::ServerTest {
  protected:
    virtual std::string rules() const { return ""; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kPinnedRolls);
        addToScript(rules());
    }
    // The next turn movie ("M|") from position `from`.
    std::optional<std::string> movie(Player& p, size_t from) { return e2e::battleText(p, from, "M|"); }
    // Fights the first turn with two attacks on the stump; its movie.
    std::string firstTurn(Player& p, const char* second = "H|A") {
        if (!e2e::walkIntoStumpArea(p)) {
            ADD_FAILURE() << "no battle started";
            return "";
        }
        p.next("LYIm");
        const size_t from = p.lines.size();
        p.c.sendLine(Line("Rg").s("H|A"));
        p.c.sendLine(Line("Rg").s(second));
        return movie(p, from).value_or("");
    }
    // Leaves the world, enters again and leaves again: what was saved came back and was saved again.
    void leaveAndComeBack(Player& p) {
        e2e::leave(p.c);
        Player again;
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(again, inst->port(), "alice"));
        again.pump(500);
        e2e::leave(again.c);
    }
};

// ---- counters -------------------------------------------------------------------------------------------

// The battle's own limit, set by the script before each turn.
class CounterLimitTest : public BattleCounterRoadTest {
  protected:
    std::string rules() const override {
        return "counterRate = 101\n"
               "function LimitCounters(battle, turn) Battle.SetMaxCounter(battle, 1) end\n"
               "NL.RegCallback('BeforeBattleTurnEvent', 'LimitCounters')\n";
    }
};

TEST_F(CounterLimitTest, TheStumpStrikesBackOnceAtTheLimitOfOne) {
    Player a;
    enter(a, "alice");
    const std::string m = firstTurn(a);
    EXPECT_NE(m.find("SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|1|23|aA|d0|f11|23|FF|"), std::string::npos)
        << m;
}

class CounterChainTest : public BattleCounterRoadTest {
  protected:
    std::string rules() const override { return "counterRate = 101\nbattleDamage = 1\n"; }
};

TEST_F(CounterChainTest, TheChainStopsAtTheConfiguredMaximum) {
    Player a;
    enter(a, "alice");
    const std::string m = firstTurn(a);
    std::string chain;
    for (int i = 0; i < 5; ++i) chain += "aA|d0|f11|1|a0|dA|f11|1|";
    // Ten counters (maxcounter 10), then the attack's end.
    EXPECT_NE(m.find("a0|a0|dA|1|1|" + chain + "FF|"), std::string::npos) << m;
}

// ---- injuries ------------------------------------------------------------------------------------------

class InjuryTest : public BattleCounterRoadTest {
  protected:
    std::string rules() const override {
        return "enemyCriticals = true\n"
               "function Hurt(victim, attacker, battle, value, again)\n"
               "  if hurtOnce then return 0 end\n"
               "  hurtOnce = true\n"
               "  return 30\n"
               "end\n"
               "NL.RegCallback('BattleInjuryEvent', 'Hurt')\n";
    }
};

TEST_F(InjuryTest, ACriticalHitLeavingAQuarterInjuresThePlayerForGood) {
    Player a;
    enter(a, "alice");
    const std::string m = firstTurn(a);
    EXPECT_NE(m.find("aA|d0|200002|"), std::string::npos) << m;
    EXPECT_NE(m.find("CHT|14|4|3|60|" + testenv::gbk("alice_hero受伤了。|")), std::string::npos) << m;
    leaveAndComeBack(a);
    EXPECT_EQ(e2e::value("SELECT Injury FROM tbl_character WHERE CdKey='alice'"), 30);
}

// ---- the pet -------------------------------------------------------------------------------------------

class PetLeaveTest : public BattleCounterRoadTest {
  protected:
    virtual int answer() const { return 0; }
    std::string rules() const override {
        return "petLoyalty = 12\n"
               "function GiveBattlePet(player)\n"
               "  if petGiven then return 0 end\n"
               "  petGiven = true\n"
               "  local pet = Char.GivePet(player, 3)\n"
               "  Char.SetData(pet, 73, 2)\n"
               "  Char.SetData(player, 67, 0)\n"
               "  return 0\n"
               "end\n"
               "function Obeys(battle, pet, outcome, kind, target, tech) return " +
               std::to_string(answer()) +
               " end\n"
               "NL.RegCallback('LoginEvent', 'GiveBattlePet')\n"
               "NL.RegCallback('BattlePetLeaveCheckEvent', 'Obeys')\n";
    }
};

TEST_F(PetLeaveTest, APetOfLoyalty12RefusesAndLeaves) {
    Player a;
    enter(a, "alice", "Charm=20");
    const std::string m = firstTurn(a, "W|0|A");
    EXPECT_NE(m.find("PNO|a5|PLV|a5|"), std::string::npos) << m;
    leaveAndComeBack(a);
    EXPECT_EQ(e2e::value("SELECT Charm FROM tbl_character WHERE CdKey='alice'"), 15);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='alice'"), 0);
    const std::string log = testenv::readFile(inst->file("log/pet.log"));
    EXPECT_NE(log.find("=Leave,"), std::string::npos) << log;
}

class PetObeysTest : public PetLeaveTest {
  protected:
    int answer() const override { return 6; }
};

TEST_F(PetObeysTest, AnAnswerOf6WritesNoToken) {
    Player a;
    enter(a, "alice", "Charm=20");
    const std::string m = firstTurn(a, "W|0|A");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.find("PNO|"), std::string::npos) << m;
    EXPECT_EQ(m.find("PLV|"), std::string::npos) << m;
}

}  // namespace
