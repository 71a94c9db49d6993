// Capture, riding, rebirth, enemy speech, the reflection barrier and the magic missile against the
// real server on a copy of the sample installation. South-east of the login point the sample keeps
// two dragonets (capturable, rideable, born with the pet's riding and mount techniques) and, east of
// them, a reflecting stump that greets the party, talks before each of its actions and raises a
// physical reflection on itself in its first turn. Two players of one party use their cards on one
// dragonet in the same turn.
//
// One server serves every case (each start costs seconds). The main script pins the rolls: no
// surprise, no dodge, no critical hit, the players act first, a capture rate of 100; a player's hit
// on an enemy does the damage the script holds (999 unless a case asks for less), an enemy's hit 1.
// A player sets itself up by saying "t3 <what> [<number>]": the script takes the line, makes the
// change and answers with a system message of the player's seal card slot, force points, battle-pet
// slot, ride-pet slot and the number of enemies in the character table.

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
using e2e::Walker;
using testenv::gbk;

constexpr const char* kA = "alice";  // captures, rides and is reborn
constexpr const char* kB = "bob";    // five pets already
constexpr const char* kC = "carol";  // captures and disconnects
constexpr const char* kD = "dave";   // the reflecting stump: speech, barrier, missile
constexpr const char* kE = "erin";   // leads frank; both use a card on one dragonet
constexpr const char* kF = "frank";

constexpr int kCrystal = 9411;  // a crystal of grade 1 (type 22)
constexpr int kCrystalSlot = 7;
constexpr int kStumpPet = 3;  // the training stump as a gift pet
constexpr int kRideSkill = 260, kFireSkill = 21;
constexpr int kOneDragonet = 120;  // the experience of one fallen dragonet
// The pet's riding technique while its owner does not ride: the pet does nothing.
const std::string kPetIdle = "W|0|A";
constexpr int kNoCard = -3;       // the script's answer for a bag without a seal card
constexpr int kMissilePlace = 4;  // the missile's place in fire magic's technique list

// From the login point: east to (147, 148), south into the dragonets' area at (147, 154); the
// reflecting stump's area is four cells further east along y 153.
const std::string kToDragonets = "cccccceeeeee";
const std::string kToStump = "ccccccceeeeeccce";

const std::string kScript = std::string("\nplayerSlots = 144\nt3Hit = 999\n") + e2e::kNoDodge +
                            e2e::kNoCritical + e2e::kNoSurprise +
                            "function T3SealRate(battle, user, target, rate) return 100 end\n"
                            "function T3Damage(attacker, defender, damage, ...)\n"
                            "  if attacker >= playerSlots then return 1 end\n"
                            "  if defender < playerSlots then return damage end\n"
                            "  return t3Hit\n"
                            "end\n"
                            "function T3Dex(battle, actor, action, side, speed)\n"
                            "  for i = 0, playerSlots - 1 do\n"
                            "    if t3Gauge and Char.GetData(i, 0) == 1 and Char.GetData(i, 3) == 1 and\n"
                            "        Char.GetData(i, 502) ~= -1 then Char.SetData(i, 503, 0) end\n"
                            "  end\n"
                            "  if actor < playerSlots then\n"
                            "    return 3000 - action * 2000\n"
                            "  end\n"
                            "  if Char.GetData(actor, 3) == 2 then Char.SetData(actor, 13, 100) end\n"
                            "  if Char.GetData(actor, 3) == 3 then Char.SetData(actor, 522, 100) end\n"
                            "  return 2000\n"
                            "end\n"
                            "function T3Enemies()\n"
                            "  local n = 0\n"
                            "  for i = playerSlots, 65535 do\n"
                            "    local kind = Char.GetData(i, 3)\n"
                            "    if kind == nil then break end\n"
                            "    if kind == 2 and Char.GetData(i, 0) == 1 then n = n + 1 end\n"
                            "  end\n"
                            "  return n\n"
                            "end\n"
                            "function T3Talk(index, line, colour, area, size)\n"
                            "  local what, n = string.match(line, '^t3 (%a+) ?(%-?%d*)$')\n"
                            "  if not what then return 1 end\n"
                            "  n = tonumber(n) or 0\n"
                            "  if what == 'card' then Char.GiveItem(index, 2320, 1, 0)\n"
                            "  elseif what == 'fp' then Char.SetData(index, 13, n)\n"
                            "  elseif what == 'pet' then Char.AddPet(index, n)\n"
                            "  elseif what == 'battlepet' then Char.SetData(index, 67, n)\n"
                            "  elseif what == 'time' then Char.SetData(index, 260, n)\n"
                            "  elseif what == 'reborn' then Char.SetData(index, 512, n)\n"
                            "  elseif what == 'gauge' then t3Gauge = n ~= 0\n"
                            "  elseif what == 'hit' then t3Hit = n\n"
                            "  end\n"
                            "  NLG.SystemMessage(index, 't3: ' .. Char.FindItemId(index, 2320) .. ' ' ..\n"
                            "      Char.GetData(index, 13) .. ' ' .. Char.GetData(index, 67) .. ' ' ..\n"
                            "      Char.GetData(index, 502) .. ' ' .. T3Enemies())\n"
                            "  return 0\n"
                            "end\n"
                            "NL.RegCallback('BattleSealRateEvent', 'T3SealRate')\n"
                            "NL.RegCallback('DamageCalculateEvent', 'T3Damage')\n"
                            "NL.RegCallback('BattleCalcDexEvent', 'T3Dex')\n"
                            "NL.RegCallback('TalkEvent', 'T3Talk')\n";

// What the script answers to a setup line.
struct State {
    int cardSlot = -2, fp = -1, battlePet = -2, ridePet = -2, enemies = -1;
};

// One entry of a battle character list ("C|"): whether it is there, and its hit and force points.
struct Fighter {
    int level = -1, hp = -1, maxHp = -1, fp = -1, maxFp = -1;
};
std::optional<Fighter> fighter(const std::string& list, const std::string& entry) {
    if (const auto r = e2e::battleListRecord(list, entry))
        return Fighter{(*r)[0], (*r)[1], (*r)[2], (*r)[3], (*r)[4]};
    return std::nullopt;
}

// Every battle text from position `from` on, joined.
std::string battleTexts(const Player& p, size_t from) {
    std::string out;
    for (size_t k = from; k < p.lines.size(); ++k)
        if (e2e::nameOf(p.lines[k]) == "LYIm") out += e2e::payloadOf(p.lines[k]) + "\n";
    return out;
}

class T3CaptureE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB, kC, kD, kE, kF}; }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kScript);
    }

    // Makes the account's character on the running server with `set` on its row and the skills in
    // its first skill slots, at level 1; a crystal in its crystal slot when asked.
    void makeCharacter(const std::string& account, const std::string& set, const std::vector<int>& skills,
                       bool crystal) {
        dravo_client::Client c = e2e::loggedIn(inst->port(), account);
        const auto made = e2e::createChar(c, e2e::create(account + "_hero"));
        ASSERT_GT(made.size(), 2u) << account;
        ASSERT_EQ(made[1], "successful") << account;
        c.close();
        const std::string regNo = std::to_string(decodeInt(made[2]));
        if (!set.empty()) e2e::exec("UPDATE tbl_character SET " + set + " WHERE CdKey='" + account + "'");
        for (size_t slot = 0; slot < skills.size(); ++slot)
            e2e::exec(
                "INSERT INTO tbl_skill (CdKey, RegistNumber, SkillNum, SkillId, SkillLevel, SkillExp, SeqNo) "
                "VALUES ('" +
                account + "', " + regNo + ", " + std::to_string(slot) + ", " + std::to_string(skills[slot]) +
                ", 1, 0, " + std::to_string(slot + 1) + ")");
        // A new character wears the starting crystal, which has no grade.
        if (crystal) {
            e2e::exec("DELETE FROM tbl_item WHERE CdKey='" + account +
                      "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(kCrystalSlot));
            e2e::exec(
                "INSERT INTO tbl_item (CdKey, RegistNumber, IsPoolItem, ItemDataPlaceNumber, Id, "
                "BaseImageNumber, Type, Level, LeakLevel, Remain, MaxRemain, MaxDurability, Durability, "
                "AbleUseField, CanPetMail, CanSell, FirstName, TrueName) VALUES ('" +
                account + "', " + regNo + ", 0, " + std::to_string(kCrystalSlot) + ", " +
                std::to_string(kCrystal) + ", 24000, 22, 1, 1, 1, 1, 1000, 1000, 1, 1, 1, '" + gbk("水晶") +
                "', '" + gbk("水晶") + "')");
        }
    }
    void come(Walker& w, const std::string& account) {
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        w.x = e2e::kLoginX;
        w.y = e2e::kLoginY;
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }
    // Says a setup line where the walker stands; the script's answer.
    static State setUp(Walker& w, const std::string& what) {
        const size_t from = w.p.lines.size();
        w.p.c.sendLine(Line("uSr").i(w.x).i(w.y).s("P|t3 " + what).i(3).i(1).i(0));
        const auto line = w.p.findFrom(from, "Zd", [](const std::string& l) {
            const auto f = e2e::fieldsOf(l);
            return f.size() > 1 && f[1].rfind("t3: ", 0) == 0;
        });
        State s;
        if (!line) {
            ADD_FAILURE() << "no answer to " << what;
            return s;
        }
        const auto v = e2e::split(e2e::fieldsOf(*line)[1].substr(4), ' ');
        if (v.size() == 5)
            s = {std::stoi(v[0]), std::stoi(v[1]), std::stoi(v[2]), std::stoi(v[3]), std::stoi(v[4])};
        return s;
    }
    // Walks the route and waits for the battle's first command request.
    static void meet(Walker& w, const std::string& route) {
        const size_t from = w.p.lines.size();
        e2e::walk(w, route);
        ASSERT_TRUE(w.p.findFrom(from, "dAgg")) << "no battle started at " << w.x << "," << w.y;
        ASSERT_TRUE(e2e::battleText(w.p, from, "C|")) << "no command request";
    }
    // A step within the area and back out of a battle's end: the next battle.
    static void meetAgain(Walker& w) { ASSERT_NO_FATAL_FAILURE(meet(w, w.y == 154 ? "e" : "a")); }
    // Sends the turn's two commands; the turn movie and the next command request ("C|20" at the end).
    // A rebirth switch ("R|") comes before them and takes neither's place.
    static std::pair<std::string, std::string> turn(Walker& w, const std::string& first,
                                                    const std::string& second, size_t* from = nullptr,
                                                    const std::string& rebirth = "") {
        const size_t at = w.p.lines.size();
        if (from) *from = at;
        if (!rebirth.empty()) w.p.c.sendLine(Line("Rg").s(rebirth));
        w.p.c.sendLine(Line("Rg").s(first));
        w.p.c.sendLine(Line("Rg").s(second));
        const auto movie = e2e::battleText(w.p, at, "M|");
        const auto next = e2e::battleText(w.p, at, "C|");
        return {movie.value_or(""), next.value_or("")};
    }
    // Attacks until the battle ends; then the client's reset.
    static void finish(Walker& w, std::string next, const std::string& second = "H|A") {
        for (int round = 0; round < 8 && next != "C|20" && !next.empty(); ++round) {
            const std::string target = fighter(next, "A") ? "A" : "B";
            next = turn(w, "H|" + target, second == "H|A" ? "H|" + target : second).second;
        }
        ASSERT_EQ(next, "C|20") << "the battle did not end";
        w.p.pump(300);
        w.p.c.sendLine(Line("eL").i(0));
        ASSERT_TRUE(w.p.next("TeD")) << "no floor name after the battle";
        w.p.pump(300);
    }
    int pets(const std::string& account) {
        return e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='" + account + "'");
    }

    void captureOnTheLastEnemy();
    void ridingInBattle();
    void ridingOnTheField();
    void rebirth();
    void fivePetsCaptureNothing();
    void aCaptureThenADisconnect();
    void speechBarrierAndMissile();
    void twoCardsOnOneEnemy();

    Walker a;
};

void T3CaptureE2E::captureOnTheLastEnemy() {
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    const State s = setUp(a, "card");
    ASSERT_GE(s.cardSlot, 0);
    ASSERT_NO_FATAL_FAILURE(meet(a, kToDragonets));
    // B falls to the two hits; then the card on the last enemy.
    auto [m1, n1] = turn(a, "H|B", "N");
    ASSERT_TRUE(fighter(n1, "A")) << n1;
    ASSERT_FALSE(fighter(n1, "B")) << n1;
    size_t from = 0;
    auto [m2, n2] = turn(a, "I|" + std::to_string(s.cardSlot) + "|A", "N", &from);
    EXPECT_NE(m2.find("ITM|e6|a0|dA|1|"), std::string::npos) << m2;
    EXPECT_EQ(n2, "C|20") << "not won";
    int isSy[5] = {0, 0, 0, 0, 0};
    for (size_t k = from; k < a.p.lines.size(); ++k) {
        const auto f = e2e::fieldsOf(a.p.lines[k]);
        if (f[0] == "IsSy" && f.size() > 1) {
            const int slot = decodeInt(f[1]);
            if (slot >= 0 && slot < 5) ++isSy[slot];
        }
    }
    for (int k = 0; k < 5; ++k) EXPECT_GE(isSy[k], 1) << "pet slot " << k;
    // The reward is what the fallen dragonet gives alone (120 to this level-1 player); the captured one
    // adds nothing.
    const auto reward = a.p.findFrom(from, "Gn");
    ASSERT_TRUE(reward) << "no reward";
    const auto parts = e2e::split(e2e::fieldsOf(*reward)[1], '|');
    ASSERT_GT(parts.size(), 2u) << *reward;
    EXPECT_EQ(decodeInt(e2e::split(parts[2], ',')[0]), kOneDragonet) << *reward;
    ASSERT_NO_FATAL_FAILURE(finish(a, n2));
    EXPECT_EQ(setUp(a, "show").cardSlot, kNoCard) << "the card is not gone";
    const std::string log = testenv::readFile(inst->file("log/pet.log"));
    EXPECT_NE(log.find("=Get,"), std::string::npos) << log;
}

void T3CaptureE2E::speechBarrierAndMissile() {
    Walker d;
    ASSERT_NO_FATAL_FAILURE(come(d, kD));
    setUp(d, "hit 35");  // the pinned missile hit of the tokens below
    const size_t from = d.p.lines.size();
    ASSERT_NO_FATAL_FAILURE(meet(d, kToStump));
    // The greeting reaches the party as talk of size 1 (size 4 in the table).
    const auto greeting = d.p.findFrom(from, "zdr", [](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        return f.size() > 4 && f[2].find(gbk("木桩挺直了身子，准备反击！")) != std::string::npos;
    });
    ASSERT_TRUE(greeting) << "no greeting";
    EXPECT_EQ(decodeInt(e2e::fieldsOf(*greeting)[4]), 1) << *greeting;
    EXPECT_EQ(battleTexts(d.p, from).find("CHT|"), std::string::npos);

    // The missile hits before the stump's line and its barrier.
    auto [m1, n1] = turn(d, "S|0|" + std::to_string(kMissilePlace) + "|A", "N");
    const std::string missile = "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d23|FF|";
    const std::string line = "CHT|A|4|2|30|" + gbk("木桩怪: 看我的厉害！") + "|";
    const std::string barrier = "SKL|s1111|fA|i49|l1E|pFFFFFFFF|0|aA|A|f0|FF|";
    const size_t at = m1.find(missile);
    EXPECT_NE(at, std::string::npos) << m1;
    EXPECT_NE(m1.find(line + barrier, at), std::string::npos) << m1;
    const auto me = fighter(n1, "0");
    ASSERT_TRUE(me) << n1;
    EXPECT_EQ(me->maxFp - me->fp, 10) << n1;

    // The next hit on the stump is sent back.
    auto [m2, n2] = turn(d, "H|A", "N");
    const size_t hit = m2.find("|a0|dA|");
    ASSERT_NE(hit, std::string::npos) << m2;
    const unsigned flags = std::stoul(m2.substr(hit + 7), nullptr, 16);
    EXPECT_TRUE(flags & 0x2000) << m2;
    ASSERT_NO_FATAL_FAILURE(finish(d, n2));
    setUp(d, "hit 999");
    e2e::leave(d.p.c);
}

// The battle pet is the dragonet alice captured; she wears a crystal and knows riding.
void T3CaptureE2E::ridingInBattle() {
    setUp(a, "battlepet 0");
    setUp(a, "time 0");
    // 9 force points do not pay the ride; without time-card time there is no rebirth.
    setUp(a, "fp 9");
    ASSERT_NO_FATAL_FAILURE(meetAgain(a));
    size_t from = 0;
    auto [m1, n1] = turn(a, "S|0|0|0", "W|0|0", &from);
    EXPECT_EQ(battleTexts(a.p, from).find("RID|"), std::string::npos) << m1;
    auto [m2, n2] = turn(a, "N", kPetIdle, &from, "R|1");
    EXPECT_EQ(battleTexts(a.p, from).find("REB|"), std::string::npos) << m2;
    ASSERT_NO_FATAL_FAILURE(finish(a, n2, kPetIdle));

    // With the cost paid the pair is one fighter of the two levels' mean, rounded up.
    setUp(a, "fp 60");
    setUp(a, "gauge 1");  // from the next turn on the ride's gauge is spent
    const size_t met = a.p.lines.size();
    ASSERT_NO_FATAL_FAILURE(meetAgain(a));
    const std::string list = e2e::battleText(a.p, met, "C|").value_or("");
    const auto rider = fighter(list, "0"), pet = fighter(list, "5");
    ASSERT_TRUE(rider && pet) << list;
    auto [m3, n3] = turn(a, "S|0|0|0", "W|0|0", &from);
    const std::string mounted = "RID|1|a0|d5|f80000|alice_hero|";
    const size_t at = m3.find(mounted);
    ASSERT_NE(at, std::string::npos) << m3;
    const auto pair = e2e::split(m3.substr(at + mounted.size()), '|');
    ASSERT_GT(pair.size(), 3u) << m3;
    EXPECT_EQ(std::stoi(pair[2], nullptr, 16), (rider->level + pet->level + 1) / 2) << list << "\n" << m3;
    // The turn after, the spent gauge ends the ride: the token and the rider's and the pet's records.
    auto [m4, n4] = turn(a, "H|A", kPetIdle, &from);
    const std::string texts = battleTexts(a.p, from);
    const size_t off = texts.find("RID|0|a0|d5|f80000|alice_hero|");
    EXPECT_NE(off, std::string::npos) << texts;
    if (off != std::string::npos) {
        const auto records = e2e::split(texts.substr(off), '|');
        ASSERT_GT(records.size(), 22u) << texts;
        EXPECT_EQ(records[14], gbk("飞龙")) << texts;
    }
    setUp(a, "gauge 0");
    ASSERT_NO_FATAL_FAILURE(finish(a, n4, kPetIdle));
}

void T3CaptureE2E::rebirth() {
    setUp(a, "time 3600");
    setUp(a, "reborn 3");
    ASSERT_NO_FATAL_FAILURE(meetAgain(a));
    auto [m, n] = turn(a, "N", kPetIdle, nullptr, "R|1");
    const size_t at = m.find("REB|a0|f80000|g");
    ASSERT_NE(at, std::string::npos) << m;
    const size_t attr = m.find('|', at + 15);
    EXPECT_EQ(m.substr(attr, 4), "|a3|") << m;
    EXPECT_NE(m.find("BST|a0|t64|", at), std::string::npos) << m;
    ASSERT_NO_FATAL_FAILURE(finish(a, n, kPetIdle));
}

void T3CaptureE2E::ridingOnTheField() {
    const int fp = setUp(a, "fp 60").fp;
    a.p.c.sendLine(Line("sM").i(0).i(0).i(0).s(""));
    a.p.pump(500);
    State s = setUp(a, "show");
    EXPECT_EQ(s.ridePet, 0);
    EXPECT_EQ(s.fp, fp - 10);
    a.p.c.sendLine(Line("sM").i(0).i(0).i(0).s(""));
    a.p.pump(500);
    EXPECT_EQ(setUp(a, "show").ridePet, -1);
    setUp(a, "battlepet -1");
    const size_t from = a.p.lines.size();
    a.p.c.sendLine(Line("sM").i(0).i(0).i(0).s(""));
    EXPECT_TRUE(a.p.toldFrom(from, gbk("提示！当前无宠物可供骑乘。")));
    EXPECT_EQ(setUp(a, "show").ridePet, -1);
    e2e::leave(a.p.c);
    EXPECT_EQ(pets(kA), 1);
}

// Five pets leave no room: the card is spent on nothing.
void T3CaptureE2E::fivePetsCaptureNothing() {
    Walker b;
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    for (int k = 0; k < 5; ++k) setUp(b, "pet " + std::to_string(kStumpPet));
    const State s = setUp(b, "card");
    ASSERT_GE(s.cardSlot, 0);
    ASSERT_NO_FATAL_FAILURE(meet(b, kToDragonets));
    const auto before = fighter(*e2e::battleText(b.p, 0, "C|"), "A");
    auto [m, n] = turn(b, "I|" + std::to_string(s.cardSlot) + "|A", "N");
    EXPECT_NE(m.find("ITM|e6|a0|dA|0|"), std::string::npos) << m;
    const auto after = fighter(n, "A");
    ASSERT_TRUE(after) << n;
    if (before) {
        EXPECT_EQ(after->hp, before->hp) << n;
    }
    ASSERT_NO_FATAL_FAILURE(finish(b, n));
    EXPECT_EQ(setUp(b, "show").cardSlot, kNoCard) << "the card is not spent";
    e2e::leave(b.p.c);
    EXPECT_EQ(pets(kB), 5);
}

// Carol captures one of the two dragonets and drops her connection in the battle.
void T3CaptureE2E::aCaptureThenADisconnect() {
    Walker c;
    ASSERT_NO_FATAL_FAILURE(come(c, kC));
    const State s = setUp(c, "card");
    ASSERT_GE(s.cardSlot, 0);
    ASSERT_NO_FATAL_FAILURE(meet(c, kToDragonets));
    auto [m, n] = turn(c, "I|" + std::to_string(s.cardSlot) + "|A", "N");
    EXPECT_NE(m.find("ITM|e6|a0|dA|1|"), std::string::npos) << m;
    EXPECT_TRUE(fighter(n, "B")) << n;
    c.p.c.close();
    Walker again;
    for (int k = 0; k < 20 && e2e::count("SELECT COUNT(*) FROM tbl_pet WHERE CdKey='carol'") == 0; ++k)
        again.p.pump(250);
    ASSERT_NO_FATAL_FAILURE(come(again, kC));
    EXPECT_EQ(setUp(again, "show").enemies, s.enemies) << "an enemy entry is still taken";
    e2e::leave(again.p.c);
    EXPECT_EQ(pets(kC), 1);
}

// Frank joins erin's party at the login point; both use a card on the same dragonet in one turn.
void T3CaptureE2E::twoCardsOnOneEnemy() {
    constexpr int kStand = 2, kJoin = 1;  // the "zn" modes: a step only, a party request
    Walker e, f;
    ASSERT_NO_FATAL_FAILURE(come(e, kE));
    ASSERT_NO_FATAL_FAILURE(come(f, kF));
    const int slotE = setUp(e, "card").cardSlot, slotF = setUp(f, "card").cardSlot;
    ASSERT_GE(slotE, 0);
    ASSERT_GE(slotF, 0);
    for (Walker* w : {&e, &f}) {
        w->p.c.sendLine(Line("dcMv").i(1));  // accepts party requests
        ASSERT_TRUE(w->p.next("SkBD"));
    }
    // Frank steps west twice and back, so he stands west of erin facing her, and asks to join.
    f.p.c.sendLine(Line("zn").i(e2e::kLoginX - 1).i(e2e::kLoginY).i(kStand));
    f.p.c.sendLine(Line("zn").i(e2e::kLoginX - 2).i(e2e::kLoginY).i(kStand));
    f.p.c.sendLine(Line("zn").i(e2e::kLoginX - 1).i(e2e::kLoginY).i(kStand));
    f.p.pump(300);
    size_t fromF = f.p.lines.size();
    f.p.c.sendLine(Line("zn").i(e2e::kLoginX - 1).i(e2e::kLoginY).i(kJoin));
    ASSERT_TRUE(f.p.sawLine(fromF, "bNY 1 1 \n")) << "frank did not join";
    fromF = f.p.lines.size();
    ASSERT_NO_FATAL_FAILURE(meet(e, kToDragonets));
    ASSERT_TRUE(e2e::battleText(f.p, fromF, "C|")) << "frank is not in the battle";

    const size_t turnE = e.p.lines.size();
    fromF = f.p.lines.size();
    e.p.c.sendLine(Line("Rg").s("I|" + std::to_string(slotE) + "|A"));
    e.p.c.sendLine(Line("Rg").s("N"));
    f.p.c.sendLine(Line("Rg").s("I|" + std::to_string(slotF) + "|A"));
    f.p.c.sendLine(Line("Rg").s("N"));
    const std::string movie = e2e::battleText(e.p, turnE, "M|").value_or("");
    // Erin acts first and captures; frank's card finds no dragonet left there.
    EXPECT_NE(movie.find("ITM|e6|a0|dA|1|"), std::string::npos) << movie;
    EXPECT_EQ(movie.find("ITM|e6|a1|"), std::string::npos) << movie;
    std::string next = e2e::battleText(e.p, turnE, "C|").value_or("");
    e2e::battleText(f.p, fromF, "C|");
    for (int round = 0; round < 8 && next != "C|20" && !next.empty(); ++round) {
        const std::string target = fighter(next, "A") ? "A" : "B";
        const size_t at = e.p.lines.size();
        const size_t atF = f.p.lines.size();
        for (Walker* w : {&e, &f}) {
            w->p.c.sendLine(Line("Rg").s("H|" + target));
            w->p.c.sendLine(Line("Rg").s("N"));
        }
        next = e2e::battleText(e.p, at, "C|").value_or("");
        e2e::battleText(f.p, atF, "C|");
    }
    EXPECT_EQ(next, "C|20") << "the battle did not end";
    e.p.pump(300);
    f.p.pump(300);
    f.p.c.sendLine(Line("eL").i(0));
    f.p.pump(300);
    EXPECT_GE(setUp(f, "show").cardSlot, 0) << "frank's unused card is gone";
    e2e::leave(f.p.c);
    e2e::leave(e.p.c);
    EXPECT_EQ(pets(kE) + pets(kF), 1) << movie;
}

TEST_F(T3CaptureE2E, CaptureRidingRebirthSpeechAndBarriers) {
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kA, "MainJob=1, Album1=31", {kRideSkill}, true));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kB, "MainJob=1, Album1=31", {}, false));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kC, "MainJob=1, Album1=31", {}, false));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kD, "MainJob=1", {kFireSkill}, false));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kE, "MainJob=1, Album1=31", {}, false));
    ASSERT_NO_FATAL_FAILURE(makeCharacter(kF, "MainJob=1, Album1=31", {}, false));
    {
        SCOPED_TRACE("capture");
        captureOnTheLastEnemy();
    }
    {
        SCOPED_TRACE("riding in battle");
        ridingInBattle();
    }
    {
        SCOPED_TRACE("rebirth");
        rebirth();
    }
    {
        SCOPED_TRACE("riding on the field");
        ridingOnTheField();
    }
    {
        SCOPED_TRACE("five pets");
        fivePetsCaptureNothing();
    }
    {
        SCOPED_TRACE("a capture, then a disconnect");
        aCaptureThenADisconnect();
    }
    {
        SCOPED_TRACE("speech, barrier and missile");
        speechBarrierAndMissile();
    }
    {
        SCOPED_TRACE("two cards on one enemy");
        twoCardsOnOneEnemy();
    }
}

}  // namespace
