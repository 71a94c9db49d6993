// Techniques in battle against the real server on a copy of the sample installation: start-up reads
// the resistance file; a player saved with the sample's fire magic and battle arts skills gets their
// techniques listed at login, and each technique used on the training stump ("Rg S|") writes its
// action into the turn movie and pays its force points; in a duel the energy drain takes a tenth of
// the other player's experience; a player of another job loses both skills at login.
//
// One server serves every case (each start costs seconds). Scripts pin every roll: no surprise, no dodge, no
// critical hit, no counterattack, 35 damage a hit and 20 a heal, the player acting first and last in a turn;
// the technique options of the sample make their chances certain. The stump's own hits do nothing, and the
// players start every turn with full force points and hit points 60 below their maximum, so each turn's gains
// and losses show in the next command request. Before each of a player's actions the script notes a damage-up
// the player holds in the movie ("DUP|actions left|percent|"), since a damage pinned at 35 cannot show it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::decodeInt;
using dravo_client::Line;
using e2e::Player;

constexpr const char* kA = "alice";  // job 1, both skills
constexpr const char* kB = "bob";    // the duel's other side
constexpr const char* kC = "carol";  // job 2, both skills, demoted since the last login
constexpr int kHpBelowMax = 60;

// Players take the first character slots (fdnum + dummynum of the sample setup.cf); enemies later ones.
const std::string kPinnedRolls =
    std::string("\nplayerSlots = 144\n") + e2e::kNoDodge + e2e::kNoCritical + e2e::kNoSurprise +
    "function PinDamage(attacker, defender, damage, ...)\n"
    "  if attacker >= playerSlots then return 0 end\n"
    "  return 35\n"
    "end\n"
    "function PinHeal(...) return 20 end\n"
    // Nobody strikes back: a player's counter on the stump's hit would take the stump's last hit
    // points before the player's second action.
    "function PinCounter(battle, counterer, countered, rate) return 0 end\n"
    "function PinDex(battle, actor, action, side, speed)\n"
    "  if actor < playerSlots then\n"
    "    if action == 0 then\n"
    "      Char.SetData(actor, 12, Char.GetData(actor, 437) - " +
    std::to_string(kHpBelowMax) +
    ")\n"
    "      Char.SetData(actor, 13, Char.GetData(actor, 438))\n"
    "    end\n"
    "    return 3000 - action * 2000\n"
    "  end\n"
    "  return 2000\n"
    "end\n"
    "function NoteDamageUp(battle, actor)\n"
    "  if actor >= playerSlots then return end\n"
    "  local turns = Battle.GetBattleCharacterStatus(actor, 19)\n"
    "  if turns > 0 then\n"
    "    Battle.AppendBattleMsg('DUP|' .. turns .. '|' ..\n"
    "                           Battle.GetBattleCharacterStatus(actor, 20) .. '|')\n"
    "  end\n"
    "end\n"
    "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
    "NL.RegCallback('BattleHealCalculateEvent', 'PinHeal')\n"
    "NL.RegCallback('BattleCounterRateEvent', 'PinCounter')\n"
    "NL.RegCallback('BattleCalcDexEvent', 'PinDex')\n"
    "NL.RegCallback('BattleBeforeActionEvent', 'NoteDamageUp')\n";

// The technique lead of the sample's techniques (10 FP): the plain form and the weapon form.
std::string lead(const std::string& hexId) {
    return "SKL|s" + hexId + "|fA|i49|l1E|pFFFFFFFF|0|a0|";
}
std::string weaponLead(const std::string& hexId) {
    return "SKL|s" + hexId + "|fA|i49|l1E|pFFFFFFFF|w0|";
}

// One entry of a battle character list ("C|"): hit points and force points with their maximums.
struct Fighter {
    int hp = -1, maxHp = -1, fp = -1, maxFp = -1;
    unsigned state = 0;  // the state bits
};
constexpr unsigned kDamageUpBit = 0x1000;
std::optional<Fighter> fighter(const std::string& list, const std::string& entry) {
    if (const auto r = e2e::battleListRecord(list, entry))
        return Fighter{(*r)[1], (*r)[2], (*r)[3], (*r)[4], static_cast<unsigned>((*r)[5])};
    return std::nullopt;
}

// Makes the account's character on the running server and stores `set` on its row and the two
// skills of the sample in its first skill slots, at level 1.
void makeCharacter(int port, const std::string& account, const std::string& set) {
    dravo_client::Client c = e2e::loggedIn(port, account);
    const auto made = e2e::createChar(c, e2e::create(account + "_hero"));
    ASSERT_GT(made.size(), 2u) << account;
    ASSERT_EQ(made[1], "successful") << account;
    const std::string regNo = std::to_string(decodeInt(made[2]));
    e2e::exec("UPDATE tbl_character SET " + set + " WHERE CdKey='" + account + "'");
    const int skills[2] = {21, 40};
    for (int slot = 0; slot < 2; ++slot)
        e2e::exec(
            "INSERT INTO tbl_skill (CdKey, RegistNumber, SkillNum, SkillId, SkillLevel, SkillExp, SeqNo) "
            "VALUES ('" +
            account + "', " + regNo + ", " + std::to_string(slot) + ", " + std::to_string(skills[slot]) +
            ", 1, 0, " + std::to_string(slot + 1) + ")");
}

// Every case runs on the one server of a single test: each server start costs seconds.
class BattleTechE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC}; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kPinnedRolls);
    }
    // Enters the world with the account's stored character.
    void enterStored(Player& p, const std::string& account) { e2e::enterAgain(p, inst->port(), account); }

    void startUpReadsTheResistanceFile();
    void loginListsTheTechniquesOfBothSkillsInFileOrder();
    void eachTechniqueWritesItsActionOnTheStump();
    void theEnergyDrainTakesATenthOfTheOtherPlayersExperience();
    void aPlayerOfAnotherJobLosesBothSkillsAtLogin();
};

void BattleTechE2E::startUpReadsTheResistanceFile() {
    const std::string out = server->output();
    const size_t at = out.find("RssFile");
    EXPECT_NE(out.find("[核心]成功读取到 1 条魔抗设置数据\n"), std::string::npos)
        << (at == std::string::npos ? out : out.substr(at));
}

void BattleTechE2E::loginListsTheTechniquesOfBothSkillsInFileOrder() {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterStored(a, kA));
    ASSERT_TRUE(a.next("tq"));
    // name, description, cost, field, needed level x 4096 + target, usable
    const auto list = [](const std::vector<const char*>& names) {
        std::string out;
        for (const char* n : names) out += testenv::gbk(n) + "||10|1|4096|1|";
        return out;
    };
    const std::string expected[2] = {
        list({"火焰术", "疗伤术", "地震术", "战舞", "魔法飞弹"}),
        list({"吸血攻击", "二连击", "狂暴", "终极攻击", "挑衅", "紧急救护", "狂风", "攻击强化", "能量吸取"})};
    std::string last[2];
    for (const std::string& l : a.lines) {
        const auto f = e2e::fieldsOf(l);
        if (f[0] != "Rspn" || f.size() < 3) continue;
        const int slot = decodeInt(f[1]);
        if (slot == 0 || slot == 1) last[slot] = f[2];
    }
    EXPECT_EQ(last[0], expected[0]);
    EXPECT_EQ(last[1], expected[1]);
    e2e::leave(a.c);
}

// ---- each technique against the training stump -----------------------------------------------------

struct StumpCase {
    const char* command;
    std::string action;  // what the turn movie holds of the technique
    int fpSpent;         // over the turn; -1: not looked at
    int hpGained;        // of the user over the turn; kNone: not looked at
    bool ends;           // the technique ends the battle: the stump falls or leaves
    bool rewarded;       // and the rewards come
    // A blessing the user gives itself: the state bit in the next list, and what the movie of that
    // turn and of the next one hold of it, in order.
    std::vector<std::string> blessing = {}, blessingNext = {};
};

// Whether the texts stand in `movie` in this order.
bool inOrder(const std::string& movie, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
        at = movie.find(t, at);
        if (at == std::string::npos) return false;
        at += t.size();
    }
    return true;
}
constexpr int kNone = 1 << 20;

void BattleTechE2E::eachTechniqueWritesItsActionOnTheStump() {
    const StumpCase cases[] = {
        {"S|0|0|A", lead("1101") + "A|f1|d23|FF|", 10, kNone, false, false},
        {"S|0|1|0", lead("1102") + "0|f0|d14|FF|", 10, 20, false, false},
        {"S|0|2|A", lead("1103") + "A|f1|d23|FF|", 10, kNone, false, false},
        // Damage up for three actions at 50 percent: the second command of this turn is the first
        // of them, the next turn's two attacks the others; its end shows after the third.
        {"S|0|3|0",
         "SKL|s1104|fA|i49|l1E|pFFFFFFFF|0|6|a0|0|FF|",
         10,
         kNone,
         false,
         false,
         {"SKL|s1104|", "DUP|3|50|"},
         {"DUP|2|50|", "a0|dA|1|23|FF|", "DUP|1|50|", "a0|dA|21|23|FF|", "PDN|0|"}},
        {"S|1|0|A", weaponLead("1105") + "a0|dA|f1|23|b11|FF|", 10, 17, false, false},
        {"S|1|1|A", weaponLead("1106") + "a0|dA|1|23|FF|", 10, kNone, false, false},
        {"S|1|2|A", weaponLead("1107") + "a0|dA|f1|23|d0|1|23|FF|", 10, -35, false, false},
        {"S|1|3|A", lead("1108") + "dA|f80020|FF|", -1, kNone, true, true},
        {"S|1|4|A", lead("1109") + "dA|f80000|FF|", 0, kNone, false, false},
        {"S|1|5|0", lead("110A") + "d0|32|80000|FF|", 10, 50, false, false},
        {"S|1|6|A", "SKL|s110B|fA|i49|l1E|pFFFFFFFF|a0|dA|f80001|FF|", -1, kNone, true, false},
        {"S|1|7|0", lead("110C") + "0|f80000|FF|", 10, kNone, false, false},
    };
    e2e::Walker w;
    ASSERT_NO_FATAL_FAILURE(enterStored(w.p, kA));
    ASSERT_TRUE(w.p.next("tq"));
    bool first = true;
    for (const StumpCase& k : cases) {
        SCOPED_TRACE(k.command);
        // A fresh encounter: into the stump's area, then one step to and fro inside it.
        const size_t from = w.p.lines.size();
        if (first) {
            ASSERT_TRUE(e2e::walkIntoStumpArea(w.p)) << "no battle started";
            w.x = e2e::kStumpAreaEastX;
            first = false;
        } else {
            const bool west = w.x == e2e::kStumpAreaEastX;
            e2e::walk(w.p, w.x, w.y, west ? "g" : "c");
            w.x += west ? -1 : 1;
            ASSERT_TRUE(w.p.findFrom(from, "dAgg")) << "no battle started";
        }
        ASSERT_TRUE(e2e::battleText(w.p, from, "C|")) << "no command request";

        const size_t turn = w.p.lines.size();
        w.p.c.sendLine(Line("Rg").s(k.command));
        w.p.c.sendLine(Line("Rg").s("N"));
        const auto movie = e2e::battleText(w.p, turn, "M|");
        ASSERT_TRUE(movie) << "the turn did not run";
        EXPECT_NE(movie->find(k.action), std::string::npos) << *movie;

        // The next command request, or the end of the battle ("C|20").
        size_t at = turn;
        auto next = e2e::battleText(w.p, at, "C|");
        ASSERT_TRUE(next) << "no list after the turn";
        EXPECT_EQ(*next == "C|20", k.ends) << *movie;
        if (*next != "C|20") {
            const auto a = fighter(*next, "0");
            ASSERT_TRUE(a) << *next;
            if (k.fpSpent >= 0) {
                EXPECT_EQ(a->maxFp - a->fp, k.fpSpent) << *next;
            }
            if (k.hpGained != kNone) {
                EXPECT_EQ(a->hp - (a->maxHp - kHpBelowMax), k.hpGained) << *next;
            }
        }
        if (k.rewarded) {
            EXPECT_TRUE(w.p.findFrom(turn, "Gn")) << "no rewards";
        }
        if (!k.blessing.empty()) {
            EXPECT_PRED2(inOrder, *movie, k.blessing);
            ASSERT_NE(*next, "C|20");
            EXPECT_TRUE(fighter(*next, "0")->state & kDamageUpBit) << *next;
        }
        std::optional<std::string> nextMovie;

        // Normal attacks finish the stump.
        for (int round = 0; round < 4 && *next != "C|20"; ++round) {
            at = w.p.lines.size();
            w.p.c.sendLine(Line("Rg").s("H|A"));
            w.p.c.sendLine(Line("Rg").s("H|A"));
            if (round == 0) nextMovie = e2e::battleText(w.p, at, "M|");
            next = e2e::battleText(w.p, at, "C|");
            ASSERT_TRUE(next) << "no list after an attack turn";
        }
        if (!k.blessingNext.empty()) {
            ASSERT_TRUE(nextMovie) << "no turn after the technique";
            EXPECT_PRED2(inOrder, *nextMovie, k.blessingNext);
        }
        ASSERT_EQ(*next, "C|20") << "the battle did not end";
        w.p.pump(300);
        w.p.skipAll();
        w.p.c.sendLine(Line("eL").i(0));
        ASSERT_TRUE(w.p.next("TeD")) << "no floor name after the reset";
    }
    e2e::leave(w.p.c);
}

// ---- the energy drain in a duel ------------------------------------------------------------------------

void BattleTechE2E::theEnergyDrainTakesATenthOfTheOtherPlayersExperience() {
    Player a, b;
    ASSERT_NO_FATAL_FAILURE(enterStored(a, kA));
    ASSERT_NO_FATAL_FAILURE(enterStored(b, kB));
    b.c.sendLine(Line("dcMv").i(4));  // duels allowed
    ASSERT_TRUE(b.next("SkBD"));
    // Bob steps north of the login point; alice turns north to face him and challenges him.
    e2e::walk(b, e2e::kLoginX, e2e::kLoginY, "a");
    b.pump(800);
    a.c.sendLine(Line("fIM").i(e2e::kLoginX).i(e2e::kLoginY).i(0));
    a.pump(500);
    const size_t fromA = a.lines.size();
    a.c.sendLine(Line("ik").i(e2e::kLoginX).i(e2e::kLoginY));
    ASSERT_TRUE(a.sawLine(fromA, "dAgg 2 5YD \n")) << "no duel";
    ASSERT_TRUE(e2e::battleText(a, fromA, "C|"));
    const size_t turn = a.lines.size();
    a.c.sendLine(Line("Rg").s("S|1|8|A"));
    a.c.sendLine(Line("Rg").s("N"));
    b.c.sendLine(Line("Rg").s("N"));
    b.c.sendLine(Line("Rg").s("N"));
    const auto movie = e2e::battleText(a, turn, "M|");
    ASSERT_TRUE(movie) << "the turn did not run";
    EXPECT_NE(movie->find(weaponLead("110D") + "a0|dA|f1|1F4|FF|"), std::string::npos) << *movie;
    EXPECT_NE(movie->find("CHT|14|4|3|0|" + testenv::gbk("bob_hero的500经验被抢走了！") + "|"),
              std::string::npos)
        << *movie;
    // Bob leaves the world in the duel; his save keeps what was taken.
    a.pump(1000);
    e2e::leave(b.c);
    e2e::leave(a.c);
    EXPECT_EQ(e2e::value("SELECT Exp FROM tbl_character WHERE CdKey='bob'"), 4500);
}

// ---- another job ------------------------------------------------------------------------------------------

void BattleTechE2E::aPlayerOfAnotherJobLosesBothSkillsAtLogin() {
    Player c;
    ASSERT_NO_FATAL_FAILURE(enterStored(c, kC));
    ASSERT_TRUE(c.next("tq"));
    std::string skills;
    for (const std::string& l : c.lines) {
        const auto f = e2e::fieldsOf(l);
        if (f[0] == "cNE" && f.size() > 1) skills = f[1];
    }
    EXPECT_EQ(skills.rfind("0|||||||||||1|||||||||||", 0), 0u) << skills;
    e2e::leave(c.c);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_skill WHERE CdKey='carol'"), 0);
}

TEST_F(BattleTechE2E, TechniquesOfTheSampleSkillsInBattle) {
    ASSERT_NO_FATAL_FAILURE(makeCharacter(inst->port(), kA, "MainJob=1, Power=40, Intelligence=40"));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(inst->port(), kB, "MainJob=1, Exp=5000"));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(inst->port(), kC, "MainJob=2, RankDownFlg=1"));
    // Each part stops at its own first fatal failure only.
    {
        SCOPED_TRACE("start-up");
        startUpReadsTheResistanceFile();
    }
    {
        SCOPED_TRACE("login lists");
        loginListsTheTechniquesOfBothSkillsInFileOrder();
    }
    {
        SCOPED_TRACE("stump");
        eachTechniqueWritesItsActionOnTheStump();
    }
    {
        SCOPED_TRACE("duel");
        theEnergyDrainTakesATenthOfTheOtherPlayersExperience();
    }
    {
        SCOPED_TRACE("another job");
        aPlayerOfAnotherJobLosesBothSkillsAtLogin();
    }
}

}  // namespace
