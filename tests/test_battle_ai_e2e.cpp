// Enemy tactics against the real server on a copy of the sample installation: the training stump
// follows the sample's tactics row and attacks the player in every turn; with a row that attacks in
// the first turn only and guards afterwards, the second turn holds no attack of the stump.
//
// The scripts pin the rolls of the attacks (no dodge, no critical hit, 1 damage a hit), and the
// player's commands do nothing, so the battle lasts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::payloadOf;
using e2e::Player;
using e2e::startsWith;

// The stump (entry 10) hitting the player (entry 0) in the turn movie.
constexpr const char* kStumpHitsPlayer = "|aA|d0|";

const std::string kPinnedRolls = std::string("\n") + e2e::kNoDodge + e2e::kNoCritical + e2e::kNoSurprise +
                                 "function PinDamage(...) return 1 end\n"
                                 "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n";

class BattleAiRoadTest : public e2e::ServerTest {
  protected:
    // The copy's tactics row of the stump (AI id 1); empty keeps the sample's.
    virtual std::string tacticsRow() const { return ""; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kPinnedRolls);
        if (!tacticsRow().empty()) testenv::writeFile(inst->file("data/enemyai.txt"), tacticsRow() + "\n");
    }

    // The next battle text of the player that starts with `prefix`.
    std::optional<std::string> nextBattleText(Player& p, const std::string& prefix) {
        const auto line = p.findFrom(p.seen, "LYIm",
                                     [&](const std::string& l) { return startsWith(payloadOf(l), prefix); });
        if (!line) return std::nullopt;
        // Later texts are looked for after this one.
        for (size_t i = p.seen; i < p.lines.size(); ++i) {
            if (p.lines[i] != *line) continue;
            p.seen = i + 1;
            break;
        }
        return payloadOf(*line);
    }
    // Into the stump's area west of the login point, and the first command request.
    void startBattle(Player& p) {
        ASSERT_TRUE(e2e::walkIntoStumpArea(p)) << "no battle started";
        ASSERT_TRUE(nextBattleText(p, "A|400|"));
    }
    // One turn in which the player's two commands do nothing: its movie.
    std::string idleTurn(Player& p) {
        p.c.sendLine(Line("Rg").s("H|zz"));
        p.c.sendLine(Line("Rg").s("H|zz"));
        const auto movie = nextBattleText(p, "M|");
        EXPECT_TRUE(movie) << "the turn ran";
        return movie.value_or("");
    }
};

TEST_F(BattleAiRoadTest, TheSampleStumpAttacksARandomOpponentEveryTurn) {
    Player a;
    enter(a, "alice");
    startBattle(a);
    for (int turn = 1; turn <= 2; ++turn) {
        const std::string movie = idleTurn(a);
        EXPECT_NE(movie.find(kStumpHitsPlayer), std::string::npos) << "turn " << turn << ": " << movie;
        ASSERT_TRUE(nextBattleText(a, "P|")) << "the next command request";
    }
}

// Line 1: in the first turn attack a random opponent; line 2: always guard.
class BattleAiFirstTurnTest : public BattleAiRoadTest {
  protected:
    std::string tacticsRow() const override {
        std::vector<std::string> f(41, "");
        f[0] = "1";
        f[1] = "89", f[11] = "2", f[21] = "7300", f[31] = "100";
        f[2] = "0", f[12] = "0", f[22] = "7400", f[32] = "100";
        std::string row;
        for (size_t i = 0; i < f.size(); ++i) row += (i ? "\t" : "") + f[i];
        return row;
    }
};

TEST_F(BattleAiFirstTurnTest, ARowAttacksInTheFirstTurnAndGuardsAfterwards) {
    Player a;
    enter(a, "alice");
    startBattle(a);
    const std::string first = idleTurn(a);
    EXPECT_NE(first.find(kStumpHitsPlayer), std::string::npos) << first;
    ASSERT_TRUE(nextBattleText(a, "P|"));
    const std::string second = idleTurn(a);
    EXPECT_EQ(second.find(kStumpHitsPlayer), std::string::npos) << second;
}

}  // namespace
