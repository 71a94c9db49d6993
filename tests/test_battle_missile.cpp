// The magic missile on the real battle table: through the action dispatch and on its own, its power
// from the spirit and the options, the spread over the swept row, the records by barrier and guard, the
// reflection sent back after the other records, the guild monster's last HP point, the critical
// chance's scaling and the ends without targets. Damage and rates are seen through script events, the
// random draws served from a queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_damage.h"
#include "battle/battle_missile.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;

constexpr int kJob = 1;
constexpr int kSkill = 21;
constexpr int kFp = 10;
constexpr int kMissile = 4366;  // 0x110E, level 1: "AR:" 90, "MND:" 120, "MR:" 7
constexpr int kStrong = 4367;   // "AR:300 MND:100 MR:0"
constexpr int kGuildMonster = 70;

std::string missileRow(int id, const char* option) {
    return battletest::battleTechRow({.name = "Missile",
                                      .handler = "TECH_MagicMissile",
                                      .id = id,
                                      .skill = kSkill,
                                      .option = option,
                                      .forcePoint = kFp});
}

class BattleMissile : public battletest::BattleFixture {
  protected:
    BattleMissile() : BattleFixture({.defaultRules = true, .fighting = true}) { look.fp = 100; }
    void SetUp() override {
        BattleFixture::SetUp();
        if (HasFatalFailure()) return;
        // Room for a full row of five enemies besides the other fighters.
        ASSERT_EQ(CHAR_initCharArray(4, 4, 8), 1);
        readJobSkillFiles({.job = "Mage",
                           .jobId = kJob,
                           .levelSkill = kSkill,
                           .skills = worldtest::skillRow({"Fire", kSkill, 3, 10, 1}),
                           .techs = missileRow(kMissile, "") + missileRow(kStrong, "AR:300 MND:100 MR:0")});
        if (HasFatalFailure()) return;
        resetActionState();
        openBareScript();
        ASSERT_EQ(exec("seen = {} kinds = {} steps = {} "
                       "function Dmg(a, d, dmg, dmg2, bi, ak, at, as, dk, dt, ds, kind, step) "
                       "  seen[#seen + 1] = dmg kinds[#kinds + 1] = kind steps[#steps + 1] = step "
                       "  if pin then return pin end return dmg end "
                       "function Crit(a, d, r) return critAnswer or r end"),
                  "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "Dmg");
        NPC_Lua_RegisterEvent("CalcCriticalRateEvent", "Crit");
    }
    // No attributes, tribe, critical or defence; spirit 100.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        plainFighter(c);
        c->data[CHAR_SPIRIT] = 100;
        c->data[CHAR_DEFENCE] = 0;
        c->data[CHAR_TECHSPIRIT] = 0;
        c->data[CHAR_TECHDEFENCE] = 0;
        c->data[CHAR_BUFFCRITICAL] = 0;
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
    }
    Chara* caster(int target = 10, int tech = kMissile, int spirit = 100) {
        Chara* a = fighter(0, 0);
        a->data[CHAR_SPIRIT] = spirit;
        command(a, BATTLE_COM_MAGICMISSILE, target, tech);
        return a;
    }
    void clearCollected() { ASSERT_EQ(exec("seen = {} kinds = {} steps = {}"), ""); }
};

TEST_F(BattleMissile, ThroughTheDispatchItWritesItsLeadOneRecordAndTheCloseAndTakesItsFp) {
    Chara* a = caster();
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    ASSERT_EQ(exec("pin = 35"), "");
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d23|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(e->data[CHAR_HP], 1000 - 35);
    // A plain hit reaches the damage event with its hit mode 0 and kind 0.
    EXPECT_EQ(collected("steps"), (std::vector<double>{0}));
    EXPECT_EQ(collected("kinds"), (std::vector<double>{0}));
}

TEST_F(BattleMissile, ThePowerFollowsTheSpiritAndTheSpreadTheRowsCount) {
    struct Case {
        const char* what;
        int spirit;
        int enemies;
        double damage;
    };
    // P = 55 (spirit 100: 90 - trunc(20 x 7 / 4)) or 125 (spirit 160: 90 + trunc(40 x 7 / 8)) against
    // G = 1: J = 100 x P x P / 100 / (1 + P / 3), x 1.2 against an enemy, then the spread.
    const Case cases[] = {
        {"spirit 100, one target: spread 90", 100, 1, 171},   // 159 -> 190 -> 171
        {"spirit 160, one target", 160, 1, 401},              // 372 -> 446 -> 401
        {"spirit 100, two targets: spread 80", 100, 2, 152},  // 190 x 80 / 100
        {"spirit 100, five targets: spread 50", 100, 5, 95},  // 190 x 50 / 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField(Seated::freed);
        clearCollected();
        caster(10, kMissile, c.spirit);
        for (int p = 0; p < c.enemies; ++p) fighter(1, p, CHAR_TYPEENEMY);
        QueuedRandom q;
        BATTLE_MagicMissile(battle, 0);
        EXPECT_EQ(collected("seen"), std::vector<double>(c.enemies, c.damage));
        EXPECT_EQ(q.asked().size(), 0u);
    }
}

TEST_F(BattleMissile, AGuardingTargetShowsTheGuardAndTakesAPortion) {
    caster(10, kStrong);
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    command(t, BATTLE_COM_GUARD, -1);
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_MagicMissile(battle, 0);
    const std::string m = movie();
    EXPECT_NE(m.find("|a0|A|f5|d"), std::string::npos) << m;
    ASSERT_EQ(collected("seen").size(), 1u);
    EXPECT_LT(collected("seen")[0], 1000);  // unguarded: P 300, J 22500 / 101, far more after the factor
    EXPECT_GT(t->data[CHAR_HP], 0);
}

TEST_F(BattleMissile, ReflectingTargetsSendTheirSumBackAfterTheOtherRecords) {
    Chara* a = caster();
    Chara* physical = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* plain = fighter(1, 1, CHAR_TYPEENEMY);
    Chara* magic = fighter(1, 2, CHAR_TYPEENEMY);
    BATTLE_getCharaEntry(physical)->data[BATTLE_ENTRY_ATKREFLECT] = 2;
    BATTLE_getCharaEntry(magic)->data[BATTLE_ENTRY_MAGREFLECT] = 2;
    ASSERT_EQ(exec("pin = 20"), "");
    QueuedRandom q;
    BATTLE_MagicMissile(battle, 0);
    EXPECT_EQ(movie(), "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|B|f1|d14|A|f2001|d14|C|f10001|d14|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 1000 - 20);  // the sum once, through the event
    EXPECT_EQ(collected("seen").back(), 40);
    // The row is swept from its middle: the plain hit first, the two reflections, the blow back.
    EXPECT_EQ(collected("steps"), (std::vector<double>{0, 2, 2, 0}));
    EXPECT_EQ(physical->data[CHAR_HP], 1000);
    EXPECT_EQ(plain->data[CHAR_HP], 1000 - 20);
    EXPECT_EQ(magic->data[CHAR_HP], 1000);
    // The barriers are spent.
    EXPECT_EQ(BATTLE_getCharaEntry(physical)->data[BATTLE_ENTRY_ATKREFLECT], 0);
    EXPECT_EQ(BATTLE_getCharaEntry(magic)->data[BATTLE_ENTRY_MAGREFLECT], 0);
}

TEST_F(BattleMissile, ACasterFellByItsOwnMissileSentBackIsRecordedUnderTheReflectingTarget) {
    Chara* a = caster();
    a->data[CHAR_HP] = a->data[CHAR_MAXHP] = 10;
    Chara* mirror = fighter(1, 0, CHAR_TYPEENEMY);
    BATTLE_getCharaEntry(mirror)->data[BATTLE_ENTRY_ATKREFLECT] = 2;
    ASSERT_EQ(exec("pin = 20"), "");
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_MagicMissile(battle, 0);
    // 20 back on 10 HP: down, not past 1.2 x 10 + 20, so not blown away; the injury roll misses.
    EXPECT_EQ(movie(), "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|A|f2021|d14|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 0);
    EXPECT_TRUE(down(a));
    EXPECT_EQ(mirror->data[CHAR_HP], 1000);
}

TEST_F(BattleMissile, AbsorptionHealsNullificationWearsAndRebirthTakesNothing) {
    caster(10);
    Chara* absorb = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* nullify = fighter(1, 1, CHAR_TYPEENEMY);
    Chara* reborn = fighter(1, 2, CHAR_TYPEENEMY);
    absorb->data[CHAR_HP] = 500;
    BATTLE_getCharaEntry(absorb)->data[BATTLE_ENTRY_MAGABSORB] = 2;
    BATTLE_getCharaEntry(absorb)->data[BATTLE_ENTRY_MAGICDAMAGE] = 50;
    BATTLE_getCharaEntry(nullify)->data[BATTLE_ENTRY_ATKNULLIFY] = 2;
    BATTLE_getCharaEntry(nullify)->data[BATTLE_ENTRY_MAGICDAMAGE] = 2;
    reborn->data[CHAR_REBIRTHFLAG] = 2;
    QueuedRandom q;
    BATTLE_MagicMissile(battle, 0);
    // Three in the row: spread 70, 190 x 70 / 100 = 133; absorbed with its strength: 199.
    EXPECT_EQ(movie(), "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|B|f8001|d85|A|f20001|dC7|C|f10000001|d0|FF|");
    EXPECT_EQ(absorb->data[CHAR_HP], 500 + 199);
    EXPECT_EQ(BATTLE_getCharaEntry(absorb)->data[BATTLE_ENTRY_MAGABSORB], 0);
    EXPECT_EQ(nullify->data[CHAR_HP], 1000);
    EXPECT_EQ(BATTLE_getCharaEntry(nullify)->data[BATTLE_ENTRY_MAGICDAMAGE], 1);
    EXPECT_EQ(BATTLE_getCharaEntry(nullify)->data[BATTLE_ENTRY_ATKNULLIFY], 2);
    EXPECT_EQ(reborn->data[CHAR_HP], 1000);
    EXPECT_EQ(collected("kinds"), (std::vector<double>{0, 0, 4}));
    EXPECT_EQ(collected("steps"), (std::vector<double>{3, 1, 0}));
}

TEST_F(BattleMissile, AGuildMonsterKeepsItsLastHpPoint) {
    caster(10, kStrong);
    Chara* g = fighter(1, 0, CHAR_TYPEENEMY);
    g->data[CHAR_WHICHTYPE] = kGuildMonster;
    g->data[CHAR_HP] = 10;
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_MagicMissile(battle, 0);
    EXPECT_EQ(g->data[CHAR_HP], 1);
}

TEST_F(BattleMissile, AKnockedOutTargetIsRecordedAsSuch) {
    caster(10, kStrong);
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    t->data[CHAR_HP] = t->data[CHAR_MAXHP] = 100;
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_MagicMissile(battle, 0);
    EXPECT_EQ(t->data[CHAR_HP], 0);
    const std::string m = movie();
    // The blow is past 1.2 x 100 + 20: blown away.
    EXPECT_NE(m.find("|a0|A|f61|d"), std::string::npos) << m;
}

TEST_F(BattleMissile, InABattleOfDuelPointsAFighterBlownAwaySettlesItsPointsAtTheFall) {
    BattleArray[battle].gainMode = 1;
    Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_MAGICMISSILE, 0, kStrong);
    Chara* p = fighter(0, 0);
    p->data[CHAR_HP] = p->data[CHAR_MAXHP] = 100;
    p->data[CHAR_DUELPOINT] = 1000;
    p->data[CHAR_BATTLEEXP] = 0;
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_MagicMissile(battle, 10);
    const std::string m = movie();
    EXPECT_NE(m.find("|aA|0|f200061|d"), std::string::npos) << m;  // blown away, injured
    // A tenth of the stake is lost, and paid out before the fighter leaves the field.
    EXPECT_EQ(p->data[CHAR_BATTLEEXP], -100);
    EXPECT_EQ(p->data[CHAR_DUELPOINT], 900);
}

TEST_F(BattleMissile, TheCriticalRateScalesTheChance) {
    struct Case {
        const char* what;
        int rate;
        int draw;
        bool critical;
    };
    // The enemy caster's chance comes from the event: 3,000 in 1/10,000.
    const Case cases[] = {
        {"10000 leaves the chance whole", 10000, 2999, true},
        {"50 halves it", 50, 2999, false},
        {"50 halves it, a lower draw", 50, 1499, true},
        {"another rate multiplies it", 200, 5999, true},
    };
    GameRules.magiccrit = 1;
    GameRules.magiccritdmgrate = 2.0;
    ASSERT_EQ(exec("critAnswer = 3000"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        clearCollected();
        GameRules.magiccritrate = c.rate;
        Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
        command(a, BATTLE_COM_MAGICMISSILE, 0, kMissile);
        fighter(0, 0);
        QueuedRandom q;
        q.push(c.draw);
        BATTLE_MagicMissile(battle, 10);
        const std::string m = movie();
        EXPECT_NE(m.find(c.critical ? "|aA|0|f3|" : "|aA|0|f1|"), std::string::npos) << m;
        // 159 x 0.8 from an enemy = 127, spread 90: 114; doubled when critical.
        EXPECT_EQ(collected("seen"), std::vector<double>{c.critical ? 228.0 : 114.0});
    }
}

TEST_F(BattleMissile, WithoutTargetsOnlyTheLeadAndTheCloseAreWrittenAndNoFpIsTaken) {
    Chara* a = caster(10);  // nobody stands on side 1
    QueuedRandom q;
    BATTLE_MagicMissile(battle, 0);
    EXPECT_EQ(movie(), "SKL|s110E|fA|i49|l1E|pFFFFFFFF|0|a0|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100);

    clearBuffers();
    BATTLE_MagicMissile(battle, 7);  // nobody casts
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleMissile, TheSpellsAttributeRateReadsTheMagicRules) {
    Chara* a = caster();
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_CURRENTEARTH] = 100;  // earth beats water
    t->data[CHAR_CURRENTWATER] = 100;
    GameRules.attackattrrate = 30;
    GameRules.magicattrrate = 70;
    GameRules.attackmaxsumattr = 0;
    GameRules.magicmaxsumattr = 0;
    EXPECT_EQ(BATTLE_calcAttributeRate(a, t), 30);
    EXPECT_EQ(BATTLE_calcAttributeRate(a, t, 1), 70);
    // The magic sum cap holds both sides' 100 to 50: 50 / 100 x 0.7 x 50.
    GameRules.magicmaxsumattr = 50;
    EXPECT_EQ(BATTLE_calcAttributeRate(a, t, 1), 17);
    EXPECT_EQ(BATTLE_calcAttributeRate(a, t), 30);
}

TEST_F(BattleMissile, AHitOfNegativeDamageOrOnTheSidesBarrierChangesNothing) {
    Chara* a = caster();
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    int damage = -1;
    int outcome = 0;
    EXPECT_EQ(BATTLE_magicMissileHit(battle, a, t, &damage, &outcome), 0);
    EXPECT_EQ(t->data[CHAR_HP], 1000);
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(BATTLE_magicMissileHit(battle, a, t, nullptr, &outcome), 0);
}

}  // namespace
