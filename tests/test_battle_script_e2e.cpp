// Battles steered by scripts against the real server on a copy of the sample installation: the
// surprise of a new battle as BattleSurpriseEvent decides it, the summoning stump north-east of the
// login point calling two training stumps, and the action queue and movie text of the action events.
//
// The scripts pin every roll: no dodge, no critical hit, a player's hit knocks out, an enemy's does 1,
// and the enemies act before the player's first and second actions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>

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

constexpr int kStepsToSummonArea = 6;  // north-east from the login point: (147, 142), the summoning
                                       // stump's area x 147-151, y 138-142

const std::string kScripts =
    std::string(
        "\nplayerSlots = 144\n"
        "playerDamage = playerDamage or 9999\n"
        "queued = 0\n") +
    e2e::kNoDodge + e2e::kNoCritical +
    "playerHits = 0\n"
    // A player's hits do playerDamage, or knock out once more than gentleHits of them have landed.
    "function PinDamage(attacker, ...)\n"
    "  if attacker >= playerSlots then return 1 end\n"
    "  playerHits = playerHits + 1\n"
    "  if gentleHits and playerHits > gentleHits then return 9999 end\n"
    "  return playerDamage\n"
    "end\n"
    "function PinDex(battle, actor, action, side, speed)\n"
    "  if actor < playerSlots then return 3000 - action * 2000 end\n"
    "  return 4000\n"
    "end\n"
    "function Surprise(battle, computed) return surprise or 0 end\n"
    // The summoning stump calls before its first action, unless its tactics chose the call already.
    "function BeforeAction(battle, actor, queue)\n"
    "  if summonTech and actor >= playerSlots and queued == 0 and Char.GetData(actor, 425) ~= 81 then\n"
    "    queued = 1\n"
    "    queue(actor, 81, 10, summonTech)\n"
    "  end\n"
    "end\n"
    // After the player's first action: one more attack and a text, or a queue filled past its end.
    "function AfterAction(battle, actor, queue)\n"
    "  if actor >= playerSlots or queued ~= 0 then return end\n"
    "  queued = 1\n"
    "  if extraAttack then\n"
    "    Battle.AppendBattleMsg('TXT|')\n"
    "    queue(actor, 4, 10, 7300)\n"
    "  elseif fillQueue then\n"
    "    local ok, err = pcall(function() for i = 1, 101 do queue(actor, 0, 10, -1) end end)\n"
    "    NLG.SystemMessage(actor, tostring(err))\n"
    "  end\n"
    "end\n"
    "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
    "NL.RegCallback('BattleCalcDexEvent', 'PinDex')\n"
    "NL.RegCallback('BattleSurpriseEvent', 'Surprise')\n"
    "NL.RegCallback('BattleBeforeActionEvent', 'BeforeAction')\n"
    "NL.RegCallback('BattleAfterActionEvent', 'AfterAction')\n";

class BattleScriptTest : public e2e::ServerTest {
  protected:
    // The globals the scenario sets before the scripts above run.
    virtual std::string scenario() const = 0;
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript("\n" + scenario() + kScripts);
    }
    // The number of times `part` stands in `text`.
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // Both commands of a turn: normal attacks on the enemy of entry 10.
    static void attack(Player& p) {
        p.c.sendLine(Line("Rg").s("H|A"));
        p.c.sendLine(Line("Rg").s("H|A"));
    }
    std::optional<std::string> nextBattleText(Player& p, const std::string& prefix, int ms = e2e::kWaitMs) {
        return e2e::battleText(p, p.seen, prefix, ms);
    }
    std::optional<std::string> walkTo(Player& p, int x) {
        const std::string steps(static_cast<size_t>(x < kLoginX ? kLoginX - x : x - kLoginX),
                                x < kLoginX ? 'g' : 'c');
        e2e::walk(p, kLoginX, kLoginY, steps);
        return p.next("dAgg");
    }
};

// The enemy's attack on the player and the player's on the enemy, as the turn movie writes them.
constexpr const char* kEnemyHits = "|aA|d0|";
constexpr const char* kPlayerHits = "|a0|dA|";

class SurpriseOfTheEnemies : public BattleScriptTest {
    std::string scenario() const override { return "surprise = 1\n"; }
};
TEST_F(SurpriseOfTheEnemies, TheFirstTurnHoldsOnlyThePlayersAttacks) {
    Player a;
    enter(a, "alice");
    const size_t before = a.lines.size();
    ASSERT_TRUE(walkTo(a, kStumpAreaEastX)) << "no battle started";
    EXPECT_TRUE(a.sawLine(before, "LYIm P|0|89|0|0|0|FFFFFFFF \n"));
    ASSERT_TRUE(nextBattleText(a, "A|"));
    attack(a);
    const auto movie = nextBattleText(a, "M|");
    ASSERT_TRUE(movie);
    EXPECT_GE(count(*movie, kPlayerHits), 1) << *movie;
    EXPECT_EQ(count(*movie, kEnemyHits), 0) << *movie;
}

class SurpriseOfThePlayers : public BattleScriptTest {
    std::string scenario() const override { return "surprise = 2\nplayerDamage = 1\n"; }
};
TEST_F(SurpriseOfThePlayers, TheFirstTurnHoldsOnlyTheEnemysAttack) {
    Player a;
    enter(a, "alice");
    const size_t before = a.lines.size();
    ASSERT_TRUE(walkTo(a, kStumpAreaEastX)) << "no battle started";
    const auto request =
        a.findFrom(before, "LYIm", [](const std::string& l) { return startsWith(payloadOf(l), "P|"); });
    ASSERT_TRUE(request);
    EXPECT_NE(*request, "LYIm P|0|88|0|0|0|FFFFFFFF \n") << "the players' own side is marked surprised";
    EXPECT_NE(*request, "LYIm P|0|89|0|0|0|FFFFFFFF \n");
    attack(a);
    const auto movie = nextBattleText(a, "M|");
    ASSERT_TRUE(movie);
    EXPECT_EQ(count(*movie, kEnemyHits), 1) << *movie;
    EXPECT_EQ(count(*movie, kPlayerHits), 0) << *movie;
}

class SummoningStump : public BattleScriptTest {
    std::string scenario() const override { return "summonTech = 9300\nplayerDamage = 1\ngentleHits = 2\n"; }
};
TEST_F(SummoningStump, CallsTwoStumpsThatAddNothingToTheRewards) {
    Player a;
    enter(a, "alice");
    e2e::walk(a, kLoginX, kLoginY, std::string(kStepsToSummonArea, 'b'));
    ASSERT_TRUE(a.next("dAgg")) << "no battle started";
    ASSERT_TRUE(nextBattleText(a, "A|"));
    // The battle text of `prefix` from line `from` on.
    const auto textFrom = [&](size_t from, const std::string& prefix) {
        return e2e::battleText(a, from, prefix);
    };
    // Turn 1: the summoner's tactics call two stumps into the first free slots; the player's two hits
    // do 1 each.
    const size_t turn1 = a.lines.size();
    attack(a);
    const auto movie = textFrom(turn1, "M|");
    ASSERT_TRUE(movie);
    const std::string hex = "[0-9A-F]+";
    const std::string record =
        "\\|[^|]*\\|a" + hex + "\\|1\\|" + hex + "\\|" + hex + "\\|" + hex + "\\|" + hex + "\\|" + hex;
    const std::regex summoned("^M\\|SKL\\|s2454\\|fA\\|i49\\|l1E\\|pFFFFFFFF\\|0\\|aA\\|B" + record + "\\|C" +
                              record + "\\|FF\\|.*");
    EXPECT_TRUE(std::regex_match(*movie, summoned)) << *movie;
    EXPECT_EQ(count(*movie, kEnemyHits), 0) << *movie;
    // Turn 2: the summoner attacks before the player knocks it and the first stump out.
    ASSERT_TRUE(textFrom(turn1, "P|"));
    const size_t turn2 = a.lines.size();
    a.c.sendLine(Line("Rg").s("H|A"));
    a.c.sendLine(Line("Rg").s("H|B"));
    const auto second = textFrom(turn2, "M|");
    ASSERT_TRUE(second);
    EXPECT_NE(second->find("SKL|s1C84|"), std::string::npos) << *second;
    EXPECT_LT(second->find(kEnemyHits), second->find(kPlayerHits)) << *second;
    // Then the second stump.
    ASSERT_TRUE(textFrom(turn2, "P|"));
    a.c.sendLine(Line("Rg").s("H|C"));
    a.c.sendLine(Line("Rg").s("H|C"));
    const auto gn = a.next("Gn");
    ASSERT_TRUE(gn) << "no rewards";
    // The summoner's 100 experience alone (x 1.2): the summoned give none.
    EXPECT_EQ(*gn, "Gn -2|1|1W,,,,|||" + std::string(16, ',') + " \n");
}

class ExtraAttack : public BattleScriptTest {
    std::string scenario() const override { return "extraAttack = true\nplayerDamage = 1\n"; }
};
TEST_F(ExtraAttack, AQueuedAttackAndTheScriptTextJoinTheTurn) {
    Player a;
    enter(a, "alice");
    ASSERT_TRUE(walkTo(a, kStumpAreaEastX)) << "no battle started";
    ASSERT_TRUE(nextBattleText(a, "A|"));
    attack(a);
    const auto movie = nextBattleText(a, "M|");
    ASSERT_TRUE(movie);
    EXPECT_EQ(count(*movie, kPlayerHits), 3) << *movie;
    EXPECT_EQ(count(*movie, "TXT|"), 1) << *movie;
    EXPECT_LT(movie->find("TXT|"), movie->rfind(kPlayerHits)) << *movie;
}

class FullQueue : public BattleScriptTest {
    std::string scenario() const override { return "fillQueue = true\nplayerDamage = 1\n"; }
};
TEST_F(FullQueue, TheHundredAndFirstCallIsRefused) {
    Player a;
    enter(a, "alice");
    ASSERT_TRUE(walkTo(a, kStumpAreaEastX)) << "no battle started";
    ASSERT_TRUE(nextBattleText(a, "A|"));
    const size_t from = a.lines.size();
    attack(a);
    // The script's system line: the error text with the place the script engine puts before it.
    const auto told = a.findFrom(from, "Zd", [](const std::string& l) {
        return l.find(":\\Squeue\\Sis\\Sfull\\n") != std::string::npos;
    });
    EXPECT_TRUE(told);
    EXPECT_TRUE(nextBattleText(a, "M|"));
}

// A player's own bag item chosen by the client in battle is used as an item: the login gives every
// player the bag bound of the battle item commands, no script sets it.
class BattleItemCommand : public BattleScriptTest {
    std::string scenario() const override {
        return "playerDamage = 1\n"
               "function GiveCall(player) Char.GiveItem(player, 20120) end\n"
               "NL.RegLoginEvent(nil, 'GiveCall')\n";
    }

  protected:
    // The client slot the last rU line from `from` on shows holding the item id, -1 when none.
    static int slotHolding(Player& p, size_t from, const std::string& itemId) {
        int found = -1;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "rU") continue;
            for (const auto& [slot, entry] : e2e::slotEntries(p.lines[k]))
                if (std::find(entry.begin(), entry.end(), itemId) != entry.end()) found = slot;
        }
        return found;
    }
};
TEST_F(BattleItemCommand, ABagSlotChosenInBattleIsUsed) {
    Player a;
    enter(a, "alice");
    a.pump(500);
    const int slot = slotHolding(a, 0, "20120");
    ASSERT_GE(slot, 8) << "the call item was not given into the bag";
    ASSERT_TRUE(walkTo(a, kStumpAreaEastX)) << "no battle started";
    ASSERT_TRUE(nextBattleText(a, "A|"));
    const size_t turn = a.mark();
    char use[32];
    std::snprintf(use, sizeof use, "I|%X|0", static_cast<unsigned>(slot));
    a.c.sendLine(Line("Rg").s(use));
    a.c.sendLine(Line("Rg").s("G"));
    const auto movie = nextBattleText(a, "M|");
    ASSERT_TRUE(movie);
    EXPECT_NE(movie->find("ITM|"), std::string::npos) << *movie;
    a.pump(500);
    // The call is spent: its slot is shown empty.
    bool emptied = false;
    for (size_t k = turn; k < a.lines.size() && !emptied; ++k) {
        if (e2e::nameOf(a.lines[k]) != "rU") continue;
        for (const auto& [s, entry] : e2e::slotEntries(a.lines[k]))
            if (s == slot && (entry.size() < 2 || entry[1].empty())) emptied = true;
    }
    EXPECT_TRUE(emptied) << "the slot still holds the item";
}

}  // namespace
