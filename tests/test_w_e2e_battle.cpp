// Battles started by scripts and the script module of pets, against the real server on a copy of the
// sample installation with the script probe: alice gets a pet whose growth ranks she sets and which she
// has born again, while bob may not level it up; alice may not duel herself but duels bob (the duel's
// win event reports its end), fights a training stump chosen by id with the probe as its opponent, is
// refused an enemy of a bad id, and meets the enemies of the market's encounter area where she stands.
//
// The main script pins the rolls: no dodge, no critical hit, no surprise; a player's hit does 9999 and
// any other does 1, so every battle ends in the players' first turn.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kAskedLevel = 1;                    // the level the "pve" case asks for
constexpr int kStumpId = 3;                       // the sample's training stump (enemy id)
constexpr int kLongWaitMs = 20000;                // a battle's turn, from the commands to its end
constexpr int kSide1First = 10, kSide1End = 20;   // side 1's entries
constexpr size_t kListLevel = 0;                  // of an entry's values in a battle list
constexpr int kAreaLowest = 3, kAreaHighest = 7;  // the levels of the market area's enemies

// The hits of players (characters 0-143 with the dummies: pets and enemies come after them) knock out.
const std::string kPins = std::string(
                              "\nfunction E2ebDamage(attacker, ...)\n"
                              "  if attacker < 144 then return 9999 end\n"
                              "  return 1\n"
                              "end\n"
                              "NL.RegCallback('DamageCalculateEvent', 'E2ebDamage')\n") +
                          e2e::kNoDodge + e2e::kNoCritical + e2e::kNoSurprise;

class BattlesE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB}; }
    void configure() override {
        ASSERT_NO_FATAL_FAILURE(ProbeTest::configure());
        // Turns toward the probe and the script's warp come faster than walking allows.
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kPins);
    }

    // The "dAgg" line from position `from` on, "<none>" when none came.
    static std::string battleStart(Player& p, size_t from) {
        const auto l = p.findFrom(from, "dAgg");
        return l ? *l : "<none>";
    }
    // The entries of side 1 in the first battle list from `from` on, with their levels.
    static std::map<std::string, int> enemies(Player& p, size_t from) {
        std::map<std::string, int> out;
        const auto list = e2e::battleText(p, from, "C|");
        if (!list) return out;
        for (int e = kSide1First; e < kSide1End; ++e) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%X", e);  // the battle lines name entries in hexadecimal
            if (const auto r = e2e::battleListRecord(*list, hex)) out[hex] = (*r)[kListLevel];
        }
        return out;
    }
    // The client has shown the battle's end and is back on the map, where the probe answers again.
    static void backOnTheMap(Player& p) { p.c.sendLine(Line("eL").i(0)); }
    // Both commands of a turn.
    static void command(Player& p, const std::string& what) {
        p.c.sendLine(Line("Rg").s(what));
        p.c.sendLine(Line("Rg").s(what));
    }

    void petModule(Probed& a, Probed& b);
    void duel(Probed& a, Probed& b);
    void againstChosenEnemies(Probed& a);
    void encounterWhereSheStands(Probed& a);
};

void BattlesE2E::petModule(Probed& a, Probed& b) {
    const int pet = e2e::leadingInt(ask(a, "petmod_give"));
    ASSERT_GE(pet, 0) << "no pet";
    const std::string p = " " + std::to_string(pet);
    // Rank 1 takes the highest value of the default rule (63), and refuses one more.
    EXPECT_EQ(ask(a, "artrank" + p), "0 63 -4");
    // Born again at level 1; the owner is sent the pet's data.
    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "rebirth" + p), "1 1");
    EXPECT_TRUE(a.p.findFrom(from, "AU")) << "the pet's data was not sent";
    // Bob owns no such pet.
    EXPECT_EQ(ask(b, "uppet" + p), "-5");
}

void BattlesE2E::duel(Probed& a, Probed& b) {
    // No duel against herself.
    EXPECT_EQ(ask(a, "pvp " + std::to_string(a.index)), "-3");
    const size_t fromA = a.p.mark(100), fromB = b.p.mark(100);
    const auto r = e2e::split(ask(a, "pvp " + std::to_string(b.index)), ' ');
    ASSERT_EQ(r.size(), 3u) << "the duel did not start";
    const int battle = std::stoi(r[0]);
    ASSERT_GE(battle, 0);
    EXPECT_EQ(r[1], std::to_string(b.index)) << "side 1's first entry is not bob";
    EXPECT_EQ(r[2], "1") << "the win event was not named";
    EXPECT_EQ(battleStart(a.p, fromA).rfind("dAgg 2 ", 0), 0u) << battleStart(a.p, fromA);
    EXPECT_EQ(battleStart(b.p, fromB).rfind("dAgg 2 ", 0), 0u) << battleStart(b.p, fromB);
    // Alice hits bob's entry, bob guards: bob falls and side 0 wins.
    ASSERT_TRUE(e2e::battleText(a.p, fromA, "C|")) << "no battle list for alice";
    ASSERT_TRUE(e2e::battleText(b.p, fromB, "C|")) << "no battle list for bob";
    command(a.p, "H|A");  // entry 10
    command(b.p, "G");
    const auto won = reported(a.p, fromA, "won_call", kLongWaitMs);
    ASSERT_TRUE(won) << "the win event did not run\n" << server->output();
    EXPECT_EQ(*won, std::to_string(battle) + " 0");
    backOnTheMap(a.p);
    backOnTheMap(b.p);
}

void BattlesE2E::againstChosenEnemies(Probed& a) {
    {
        SCOPED_TRACE("a stump chosen by id");
        const size_t from = a.p.mark(100);
        const int battle = e2e::leadingInt(ask(a, "pve " + std::to_string(kStumpId)));
        ASSERT_GE(battle, 0) << "no battle\n" << server->output();
        const auto init = reported(a.p, from, "pveinit_call");
        EXPECT_EQ(init.value_or("<none>"), std::to_string(battle)) << "the init function got another index";
        EXPECT_EQ(battleStart(a.p, from).rfind("dAgg 1 ", 0), 0u) << battleStart(a.p, from);
        const auto stump = enemies(a.p, from);
        ASSERT_EQ(stump.size(), 1u) << "not one enemy in the battle list";
        // Without level ranges each range stays -1, which draws the level from 0 to 2 around the 1 asked for.
        EXPECT_GE(stump.begin()->second, kAskedLevel - 1);
        EXPECT_LE(stump.begin()->second, kAskedLevel + 1);
        command(a.p, "H|" + stump.begin()->first);
        ASSERT_TRUE(a.p.findFrom(from, "Gn", {}, kLongWaitMs)) << "alice did not win";
        backOnTheMap(a.p);
    }
    {
        SCOPED_TRACE("an id below 0");
        const size_t from = a.p.mark(100);
        const size_t console = server->output().size();
        // Refused, and not in a battle afterwards.
        EXPECT_EQ(ask(a, "pve_bad"), "-1 0");
        server->waitFor("-5/", 5);
        const std::string printed = server->output().substr(console);
        EXPECT_TRUE(std::regex_search(printed, std::regex("-5/[0-9]+\n"))) << printed;
        // The client is told that no battle starts.
        EXPECT_EQ(battleStart(a.p, from).rfind("dAgg 0 ", 0), 0u) << battleStart(a.p, from);
    }
}

void BattlesE2E::encounterWhereSheStands(Probed& a) {
    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "encount"), "1 1");
    EXPECT_EQ(battleStart(a.p, from).rfind("dAgg 1 ", 0), 0u) << battleStart(a.p, from);
    const auto met = enemies(a.p, from);
    EXPECT_FALSE(met.empty()) << "no enemy of the area";
    for (const auto& [entry, level] : met) {
        EXPECT_GE(level, kAreaLowest) << entry;
        EXPECT_LE(level, kAreaHighest) << entry;
    }
}

TEST_F(BattlesE2E, PetModuleDuelChosenEnemiesAndAnEncounter) {
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kA), 0);
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kB), 0);
    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    ASSERT_GE(a.index, 0);
    ASSERT_GE(b.index, 0);
    {
        SCOPED_TRACE("the pet module");
        petModule(a, b);
    }
    {
        SCOPED_TRACE("a duel");
        duel(a, b);
    }
    {
        SCOPED_TRACE("chosen enemies");
        againstChosenEnemies(a);
    }
    {
        SCOPED_TRACE("an encounter where she stands");
        encounterWhereSheStands(a);
    }
}

}  // namespace
