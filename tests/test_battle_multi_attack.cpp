// The double attack, the Madmax follow-ups, the combination's pooled hits and the blood attack, called
// directly and through the action dispatch and the turn, on the real battle and technique tables with
// every roll served from a queue and the damage event answered by a real script state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_combo.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;
using battletest::landed;
using battletest::num;
using battletest::Range;
using battletest::struck;

constexpr int kSkill = 40, kJob = 1;
constexpr int kFp = 5;  // every technique below costs 5 FP
enum Tech : int {
    kBlood = 4357,        // AR:50 CH:1
    kWattack,             // SR:50
    kMadmax,              // AR:100
    kBloodCapped = 4370,  // AR:50 CH:30
    kMadmaxHalf,          // AR:50
    kMadmaxEx,            // AR:100
};

std::string tech(int id, const char* option) {
    return worldtest::techRow(
        {.name = "T" + num(id), .id = id, .skill = kSkill, .level = 1, .forcePoint = kFp, .option = option});
}
// The technique lead of an action in the form the attack loops announce it with no weapon.
std::string lead(int techId, bool withActor) {
    return "SKL|s" + hex(techId) + "|f" + hex(kFp) + "|i49|l1E|pFFFFFFFF|w0|" + (withActor ? "a0|" : "");
}

class BattleMultiAttack : public battletest::BattleFixture {
  protected:
    BattleMultiAttack() : BattleFixture({.defaultRules = true, .fighting = true}) {
        look.enemiesArePlayers = true;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        readSkillFiles({.jobs = worldtest::jobRow("Warrior", kJob),
                        .skills = worldtest::skillRow({"Blade", kSkill, 1, 10, 1}),
                        .skillExp = skillExpRow(2),
                        .skillLv = worldtest::tabs({"1", num(kSkill), num(kJob), "10"}),
                        .techs = tech(kBlood, "AR:50 CH:1") + tech(kBloodCapped, "AR:50 CH:30") +
                                 tech(kWattack, "SR:50") + tech(kMadmax, "AR:100") +
                                 tech(kMadmaxHalf, "AR:50") + tech(kMadmaxEx, "AR:100")});
        if (HasFatalFailure()) return;
        SetupConfig.battlerebirthfile[0] = '\0';
        resetActionState();
        openBareScript();
    }
    // Attack 120 and nothing else: a landed hit of spread 100 rolls 360 on anybody.
    void shapeFighter(Chara* c, BattleEntry* e, int) override {
        e->data[BATTLE_ENTRY_POSITION] = 0;
        plainFighter(c);
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_ATTACK] = 120;
        c->data[CHAR_KILLPETCOUNT] = 0;
        c->data[CHAR_BATTLECOM4] = -1;
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);  // a kept record may have fallen in an earlier case
    }
    // A damage event that deals `amount` whatever it is asked, and notes "damage:kind " of each call.
    void damageIs(int amount) {
        ASSERT_EQ(exec("seen = '' function Dmg(a, d, dmg, dmg2, b, ak, at, as, dk, dt, ds, kind, sub) "
                       "seen = seen .. dmg .. ':' .. kind .. ' ' return " +
                       (amount < 0 ? std::string("dmg") : num(amount)) + " end"),
                  "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "Dmg");
    }
    static void guards(Chara* g, int guarded) { command(g, BATTLE_COM_BODYGUARD, guarded); }
};

// ---- the blood attack ------------------------------------------------------------------------------------

TEST_F(BattleMultiAttack, ABloodAttackDrawsItsShareOfTheBlowUpToItsLimit) {
    struct Case {
        const char* what;
        int techId;
        const char* record;
        int attackerHp;
    };
    const Case cases[] = {
        // 120 on 80 HP: the target falls; half of the blow is drawn, no limit.
        {"CH:1 draws without limit", kBlood, "a0|dA|21|78|b3C|", 560},
        {"CH:30 draws at most 30", kBloodCapped, "a0|dA|21|78|b1E|", 530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* t = fighter(1, 0);
        command(a, BATTLE_COM_BLOODATTACK, 10, c.techId);
        a->data[CHAR_HP] = 500;
        t->data[CHAR_HP] = 80;
        damageIs(120);
        QueuedRandom q;
        landed(q);
        q.setFallback(1);  // the fall's injury is spared
        EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(t->data[CHAR_HP], 0);
        EXPECT_TRUE(down(t));
        EXPECT_EQ(a->data[CHAR_HP], c.attackerHp);
    }
}

TEST_F(BattleMultiAttack, ABloodAttackOnABarrierDrawsNothingOrOnlyShowsIt) {
    struct Case {
        const char* what;
        int barrier;  // the target's entry int
        const char* record;
        int targetHp, attackerHp;
    };
    const Case cases[] = {
        // Absorbed: the target heals by the rolled 360, the drawn share of the event's 120 is shown only.
        {"absorbed", BATTLE_ENTRY_ATKABSORB, "a0|dA|4001|168|b3C|", 860, 500},
        // Reflected: the attacker takes the event's 120 and draws nothing.
        {"reflected", BATTLE_ENTRY_ATKREFLECT, "a0|dA|2001|78|b0|", 500, 380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* t = fighter(1, 0);
        command(a, BATTLE_COM_BLOODATTACK, 10, kBlood);
        a->data[CHAR_HP] = 500;
        t->data[CHAR_HP] = 500;
        entryOf(t)->data[c.barrier] = 1;
        damageIs(120);
        QueuedRandom q;
        struck(q);  // no dodge roll behind a barrier
        EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(t->data[CHAR_HP], c.targetHp);
        EXPECT_EQ(a->data[CHAR_HP], c.attackerHp);
        EXPECT_EQ(entryOf(t)->data[c.barrier], 0) << "used up";
    }
}

TEST_F(BattleMultiAttack, ABloodAttackThatMissesOrMeetsABodyGuard) {
    Chara* a = fighter(0, 0);
    Chara* t = fighter(1, 0);
    command(a, BATTLE_COM_BLOODATTACK, 10, kBlood);
    a->data[CHAR_HP] = 500;
    damageIs(120);
    {
        t->data[CHAR_CURRENTAVOID] = 60;
        QueuedRandom q;
        q.push(1);  // dodged
        EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), "a0|dA|8|0|b0|");
        EXPECT_EQ(t->data[CHAR_HP], 1000);
        EXPECT_EQ(a->data[CHAR_HP], 500);
        t->data[CHAR_CURRENTAVOID] = 0;
    }
    BATTLE_movieClear();
    Chara* g = fighter(1, 1);
    guards(g, 10);
    QueuedRandom q;
    landed(q);
    EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 10, 0), BATTLE_ATTACK_GUARDED);
    // The record names the target the attack was aimed at, and the guard after the drawn field.
    EXPECT_EQ(movie(), "a0|dA|201|78|b3C|B|");
    EXPECT_EQ(t->data[CHAR_HP], 1000);
    EXPECT_EQ(g->data[CHAR_HP], 880);
    EXPECT_EQ(a->data[CHAR_HP], 560);
    // Nobody to hit: nothing written.
    BATTLE_movieClear();
    knockOut(t);
    QueuedRandom none;
    EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 10, 0), BATTLE_ATTACK_NOTARGET);
    EXPECT_EQ(BATTLE_BloodAttack(battle, 0, 0, 0), BATTLE_ATTACK_NOTARGET);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleMultiAttack, TheBloodAttackKindRunsThroughTheRepetitionLoop) {
    Chara* a = fighter(0, 0);
    Chara* t = fighter(1, 0);
    command(a, BATTLE_COM_BLOODATTACK, 10, kBlood);
    a->data[CHAR_HP] = 500;
    damageIs(120);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    EXPECT_EQ(movie(), lead(kBlood, false) + "a0|dA|f1|78|b3C|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(a->data[CHAR_HP], 560);
    EXPECT_EQ(t->data[CHAR_HP], 880);
    EXPECT_EQ(q.left(), 0u);
}

// ---- the double attack ----------------------------------------------------------------------------------

TEST_F(BattleMultiAttack, ADoubleAttackOnTheBackRowAlsoHitsTheFighterInFront) {
    struct Case {
        const char* what;
        int targetPos;
        bool frontStands;
        const char* records;
        int hits;
    };
    const Case cases[] = {
        {"a front-row target: one hit", 2, true, "dC|1|168|", 1},
        // The second blow at "SR:50": half of the 360 rolled.
        {"a back-row target: the one in front too", 7, true, "d11|80001|168|dC|1|B4|", 2},
        {"nobody standing in front", 7, false, "d11|1|168|", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        BATTLE_actionDamageRate = 1.0f;
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_WATTACK, 10 + c.targetPos, kWattack);
        Chara* t = fighter(1, c.targetPos);
        Chara* front = c.targetPos >= 5 ? fighter(1, c.targetPos - 5) : nullptr;
        if (front && !c.frontStands) knockOut(front);
        QueuedRandom q;
        for (int i = 0; i < c.hits; ++i) landed(q);
        EXPECT_EQ(BATTLE_Wattack(battle, 0, 10 + c.targetPos), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), c.records);
        EXPECT_EQ(t->data[CHAR_HP], 640);
        if (c.hits == 2) {
            EXPECT_EQ(front->data[CHAR_HP], 820);
            EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 0.5f);
        }
        EXPECT_EQ(q.left(), 0u);
    }
}

TEST_F(BattleMultiAttack, TheSecondBlowIntoABarrierHurtsAndHealsNobody) {
    struct Case {
        const char* what;
        int barrier;
        const char* second;
    };
    const Case cases[] = {
        {"reflection", BATTLE_ENTRY_ATKREFLECT, "dC|2001|0|"},
        {"absorption", BATTLE_ENTRY_ATKABSORB, "dC|4001|B4|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        BATTLE_actionDamageRate = 1.0f;
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_WATTACK, 17, kWattack);
        fighter(1, 7);
        Chara* front = fighter(1, 2);
        front->data[CHAR_HP] = 500;
        entryOf(front)->data[c.barrier] = 1;
        QueuedRandom q;
        landed(q);
        struck(q);
        EXPECT_EQ(BATTLE_Wattack(battle, 0, 17), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), std::string("d11|80001|168|") + c.second);
        EXPECT_EQ(front->data[CHAR_HP], 500);
        EXPECT_EQ(a->data[CHAR_HP], 1000);
    }
}

TEST_F(BattleMultiAttack, ABodyGuardStopsTheDoubleAttack) {
    Chara* g = nullptr;
    {
        // A guard takes the first blow: no second one.
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_WATTACK, 17, kWattack);
        fighter(1, 7);
        Chara* front = fighter(1, 2);
        g = fighter(1, 3);
        guards(g, 17);
        QueuedRandom q;
        landed(q);
        EXPECT_EQ(BATTLE_Wattack(battle, 0, 17), BATTLE_ATTACK_GUARDED);
        EXPECT_EQ(movie(), "d11|201|168|D|");
        EXPECT_EQ(g->data[CHAR_HP], 640);
        EXPECT_EQ(front->data[CHAR_HP], 1000);
    }
    {
        // The first target guards the one in front: the attack ends before the second blow.
        BATTLE_movieClear();
        BATTLE_actionDamageRate = 1.0f;
        command(g, BATTLE_COM_NONE, -1);
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_WATTACK, 17, kWattack);
        Chara* t = fighter(1, 7);
        Chara* front = fighter(1, 2);
        guards(t, 12);
        QueuedRandom q;
        landed(q);
        landed(q);  // the second blow's roll, in which the guard steps in
        EXPECT_EQ(BATTLE_Wattack(battle, 0, 17), BATTLE_ATTACK_GUARDED);
        EXPECT_EQ(movie(), "d11|80001|168|");
        EXPECT_EQ(front->data[CHAR_HP], 1000);
        EXPECT_EQ(BattleArray[battle].bodyGuardMark, -1);
        EXPECT_EQ(q.left(), 0u);
    }
}

TEST_F(BattleMultiAttack, TheDoubleAttackKindRunsThroughItsLoop) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_WATTACK, 17, kWattack);
    fighter(1, 7);
    Chara* front = fighter(1, 2);
    QueuedRandom q;
    landed(q);
    landed(q);
    act(a, 0);
    EXPECT_EQ(movie(), lead(kWattack, true) + "d11|80001|168|dC|1|B4|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(front->data[CHAR_HP], 820);
    EXPECT_EQ(q.left(), 0u);
}

// ---- Madmax --------------------------------------------------------------------------------------------

TEST_F(BattleMultiAttack, MadmaxHitsTheAttackerUnlessAnUnstruckBodyGuardStepsIn) {
    struct Case {
        const char* what;
        int techId;
        bool guard;
        std::vector<int> struckTargets;
        const char* record;
        int attackerHp, guardHp;
    };
    const Case cases[] = {
        {"no body guard: itself", kMadmax, false, {10, -1}, "d0|1|168|", 640, 1000},
        {"its technique's AR:50 halves the blow", kMadmaxHalf, false, {10, -1}, "d0|1|B4|", 820, 1000},
        {"a body guard steps in", kMadmax, true, {10, -1}, "d0|201|168|1|", 1000, 640},
        {"not one the action struck", kMadmax, true, {1, -1}, "d0|1|168|", 640, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_MADMAX, 10, c.techId);
        Chara* g = fighter(0, 1);
        if (c.guard) guards(g, 0);
        QueuedRandom q;
        struck(q);
        BATTLE_doMadmax(battle, 0, 1, c.struckTargets.data());
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(a->data[CHAR_HP], c.attackerHp);
        EXPECT_EQ(g->data[CHAR_HP], c.guardHp);
        EXPECT_EQ(q.left(), 0u);
    }
}

TEST_F(BattleMultiAttack, AMadmaxThatFellsItsAttackerKnocksItOut) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_MADMAX, 10, kMadmax);
    a->data[CHAR_HP] = 100;
    const int struckTargets[] = {10, -1};
    QueuedRandom q;
    q.setFallback(1);
    struck(q);
    BATTLE_doMadmax(battle, 0, 1, struckTargets);
    EXPECT_EQ(movie(), "d0|21|168|");
    EXPECT_EQ(a->data[CHAR_HP], 0);
    EXPECT_TRUE(down(a));
}

TEST_F(BattleMultiAttack, TheMadmaxKindStrikesThenTurnsOnItself) {
    Chara* a = fighter(0, 0);
    Chara* t = fighter(1, 0);
    command(a, BATTLE_COM_MADMAX, 10, kMadmax);
    QueuedRandom q;
    landed(q);
    struck(q);
    act(a, 0);
    EXPECT_EQ(movie(), lead(kMadmax, false) + "a0|dA|f1|168|d0|1|168|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 640);
    EXPECT_EQ(t->data[CHAR_HP], 640);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(q.left(), 0u);
}

TEST_F(BattleMultiAttack, TheExtendedMadmaxOfAnAttackerAloneInItsRowWritesNothing) {
    // The other row and the other side do not count.
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_MADMAXEX, 10, kMadmaxEx);
    fighter(0, 5);
    fighter(1, 1);
    QueuedRandom none;
    BATTLE_MadmaxEx(battle, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_TRUE(none.asked().empty());
}

TEST_F(BattleMultiAttack, TheExtendedMadmaxStrikesItsOwnRowInItsOrder) {
    Chara* a = fighter(0, 1);
    command(a, BATTLE_COM_MADMAXEX, 10, kMadmaxEx);
    Chara* left = fighter(0, 0);
    Chara* right = fighter(0, 3);
    Chara* fallen = fighter(0, 2);
    knockOut(fallen);
    QueuedRandom q;
    struck(q);
    struck(q, 90);
    BATTLE_MadmaxEx(battle, 1);
    EXPECT_EQ(movie(), "d3|1|168|d0|1|144|");
    EXPECT_EQ(right->data[CHAR_HP], 640);
    EXPECT_EQ(left->data[CHAR_HP], 1000 - 324);
    EXPECT_EQ(a->data[CHAR_HP], 1000);
    EXPECT_EQ(fallen->data[CHAR_HP], 1000);
}

// ---- the combination --------------------------------------------------------------------------------------

TEST_F(BattleMultiAttack, ACombinationPoolsItsSharesIntoOneBlow) {
    Chara* m[3] = {fighter(0, 0), fighter(0, 1), fighter(0, 2)};
    Chara* t = fighter(1, 0);
    t->data[CHAR_HP] = t->data[CHAR_MAXHP] = 5000;
    damageIs(-1);
    int members[] = {0, 1, 2, -1};
    QueuedRandom q;
    struck(q, 100);  // no dodge roll in a combination
    struck(q, 90);
    struck(q, 110);
    BATTLE_comboAttack(battle, members, 10, 0);
    // Three members: each share is (int)(1.3 x its rolled damage) (360, 324, 396).
    EXPECT_EQ(movie(), "a0|f1|d1D4|a1|f1|d1A5|a2|f1|d202|");
    // The shares pass the damage event as combination hits; the target's HP falls once, by their sum.
    EXPECT_EQ(global("seen"), "468:8 421:8 514:8 1403:10 ");
    EXPECT_EQ(t->data[CHAR_HP], 5000 - 1403);
    for (Chara* c : m) EXPECT_EQ(c->data[CHAR_HP], 1000);
    EXPECT_EQ(q.left(), 0u);
}

TEST_F(BattleMultiAttack, AMeleeMemberMeetsTheReflectionTheOthersPool) {
    Chara* first = fighter(0, 0);
    fighter(0, 1);
    Chara* t = fighter(1, 0);
    entryOf(t)->data[BATTLE_ENTRY_ATKREFLECT] = 1;
    int members[] = {0, 1, -1};
    QueuedRandom q;
    struck(q);
    struck(q);
    BATTLE_comboAttack(battle, members, 10, 0);
    // The first blow turns back on its member and ends the barrier; the second (1.2 x 360) is the pool.
    EXPECT_EQ(movie(), "a0|f2001|d168|a1|f1|d1B0|");
    EXPECT_EQ(first->data[CHAR_HP], 640);
    EXPECT_EQ(t->data[CHAR_HP], 1000 - 432);
    EXPECT_EQ(entryOf(t)->data[BATTLE_ENTRY_ATKREFLECT], 0);
}

TEST_F(BattleMultiAttack, AKnockOutByACombinationCountsForEveryMemberOutsideDuels) {
    struct Case {
        const char* what;
        int type;
        int kind;  // of the target
        const char* records;
        int kills;
    };
    // An enemy leaves the battle when it falls: the duel goes first, while the record is the player's.
    const Case cases[] = {
        {"in a duel", BATTLE_TYPE_P_vs_P, CHAR_TYPEPLAYER, "a0|f1|d1D4|a1|f1|d1D4|a2|f21|d1D4|", 0},
        // A player's blow on an enemy rolls a fifth more: 432.
        {"against an enemy", BATTLE_TYPE_NORMAL, CHAR_TYPEENEMY, "a0|f1|d231|a1|f1|d231|a2|f21|d231|", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        BattleArray[battle].type = c.type;
        Chara* m[3] = {fighter(0, 0), fighter(0, 1), fighter(0, 2)};
        Chara* t = fighter(1, 0, c.kind);
        t->data[CHAR_HP] = 100;
        t->data[CHAR_MAXHP] = 5000;  // not blown away
        int members[] = {0, 1, 2, -1};
        QueuedRandom q;
        q.setFallback(1);
        for (int i = 0; i < 3; ++i) struck(q);
        BATTLE_comboAttack(battle, members, 10, 1);
        EXPECT_EQ(movie(), c.records);
        for (Chara* x : m) EXPECT_EQ(x->data[CHAR_KILLPETCOUNT], c.kills);
        if (c.kind == CHAR_TYPEPLAYER) {
            EXPECT_EQ(t->data[CHAR_HP], 0);
            EXPECT_TRUE(down(t));
        }
    }
}

TEST_F(BattleMultiAttack, NothingHappensWithoutATarget) {
    fighter(0, 0);
    int members[] = {0, -1};
    QueuedRandom none;
    BATTLE_comboAttack(battle, members, 10, 0);
    BATTLE_comboAttack(-1, members, 10, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_TRUE(none.asked().empty());
}

TEST_F(BattleMultiAttack, InATurnTwoAttacksOnOneTargetCombine) {
    ASSERT_EQ(BATTLE_comboHits, &BATTLE_comboAttack) << "combinations start";
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* t = fighter(1, 0);  // chooses nothing
    command(a, BATTLE_COM_ATTACK, 10);
    command(b, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    q.push(99).push(50);  // no dex rearrange; a is drawn as starter
    q.setFallback(0);     // the lowest spread: 324 each
    BATTLE_processTurn(battle);
    const std::string text = BATTLE_battleText();
    // Two members: each share is (int)(1.2 x 324).
    EXPECT_NE(text.find("CMB|dA|a0|f1|d184|a1|f1|d184|FF|"), std::string::npos) << text;
    EXPECT_EQ(text.find("SKL|"), std::string::npos) << "no attack of its own: " << text;
    EXPECT_EQ(t->data[CHAR_HP], 1000 - 2 * 388);
}

}  // namespace
