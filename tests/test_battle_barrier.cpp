// Reflection, absorption and nullification barriers and the recovery over several turns, through the
// action dispatch on the real battle table: the lead and the per-target records, the turns and strength
// written into each entry from the options, the targets that already hold a barrier or stand in rebirth
// state 2, and the FP the action takes. Random draws are served from a queue.

#include <gtest/gtest.h>

#include <string>

#include "battle/battle_action.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;
using battletest::Range;

// Every table row below is built on these shared values: the job that learns the skill, the skill
// the techs belong to, and the FP cost that the tests subtract from a starting 100.
constexpr int kJob = 1;
constexpr int kSkill = 55;
constexpr int kFp = 10;

// The movie prints the tech id in hexadecimal, so 4369 shows up as s1111, 4370 as s1112 and the
// recovery's 1234 as s4D2.
constexpr int kReflect = 4369;       // 0x1111, "D1:2 RS:50"
constexpr int kAbsorbMagic = 4370;   // turns 2-4, rate 10-30
constexpr int kNullify = 4371;       // 3 turns, 2 hits
constexpr int kReflectMagic = 4372;  // no rate keys
constexpr int kRecovery = 1234;      // level 4 by its id, "RR:50 CH:3"
constexpr int kNoOptions = 4373;     // an empty option text

// The handler string doubles as the tech's name, so rows differ only in handler, id and option
// text. Skill and FP cost stay fixed, which lets the tests expect the same cost whichever tech is
// used.
std::string barrierRow(const char* handler, int id, const char* option) {
    return battletest::battleTechRow({.name = handler,
                                      .handler = handler,
                                      .id = id,
                                      .skill = kSkill,
                                      .option = option,
                                      .forcePoint = kFp});
}

// Tests place the caster with actor(), add more fighters if needed, run the action, then compare
// the movie text with the fields left in each battle entry.
class BattleBarrier : public battletest::BattleFixture {
  protected:
    BattleBarrier() : BattleFixture({.defaultRules = true, .fighting = true}) {
        // Set in the constructor so that the values are in place before SetUp runs. The expected
        // 100 - kFp in the tests depends on this 100.
        look.fp = 100;
        look.enemiesArePlayers = true;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        // A fatal assertion inside a called function only leaves that function, so the check keeps
        // the setup from going on with a half-built battle.
        if (HasFatalFailure()) return;
        // The option texts cover the distinct forms: fixed turns with a rate, ranges for both, a
        // hit count, turns alone, and nothing at all.
        readJobSkillFiles({.job = "Guard",
                           .jobId = kJob,
                           .levelSkill = kSkill,
                           .skills = worldtest::skillRow({"Barrier", kSkill, 3, 10, 1}),
                           .techs = barrierRow("TECH_Reflection_Physics", kReflect, "D1:2 RS:50") +
                                    barrierRow("TECH_Absorb_Magic", kAbsorbMagic, "D1:2 D2:4 RS:10 RE:30") +
                                    barrierRow("TECH_Ineffective_Physics", kNullify, "D1:3 CH:2") +
                                    barrierRow("TECH_Reflection_Magic", kReflectMagic, "D1:2") +
                                    barrierRow("TECH_LpRecovery", kRecovery, "RR:50 CH:3") +
                                    barrierRow("TECH_Reflection_Physics", kNoOptions, "")});
        if (HasFatalFailure()) return;
        resetActionState();
        openBareScript();  // the option hook answers the options unchanged
    }
    // Entry and index are ignored, so all fighters start alike and differences come only from what
    // a test writes afterwards.
    void shapeFighter(Chara* c, BattleEntry*, int) override { plainFighter(c); }
    // The actor in entry 0 about to use `tech` of `kind` on `target`.
    Chara* actor(int kind, int tech, int target) {
        Chara* a = fighter(0, 0);
        command(a, kind, target, tech);
        return a;
    }
};

TEST_F(BattleBarrier, AReflectionBarrierOnItselfShowsItsLeadAndRecordAndTakesTheFp) {
    Chara* a = actor(BATTLE_COM_REFLECTION_PHYSICS, kReflect, 0);
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1111|fA|i49|l1E|pFFFFFFFF|0|a0|0|f0|FF|");
    const BattleEntry* e = entryOf(a);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKREFLECT], 2);
    EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], 50);
    // The cost is taken once for the action: 100 - 10 leaves 90.
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    // The next physical hit on it meets the reflection.
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(a), BATTLE_BARRIER_ATKREFLECT);
}

TEST_F(BattleBarrier, EachKindWritesItsTurnsAndStrength) {
    struct Case {
        const char* what;
        int kind;
        int tech;
        int turnsInt;
        int turns;
        int strength;
    };
    // The strength comes from CH for nullification (2 hits). Without a rate key it falls to 1, and
    // with an empty option text the turns fall to 1 as well.
    const Case cases[] = {
        {"nullification counts its hits", BATTLE_COM_INEFFECTIVE_PHYSICS, kNullify, BATTLE_ENTRY_ATKNULLIFY,
         3, 2},
        {"reflection without rate keys", BATTLE_COM_REFLECTION_MAGIC, kReflectMagic, BATTLE_ENTRY_MAGREFLECT,
         2, 1},
        {"no options at all", BATTLE_COM_REFLECTION_PHYSICS, kNoOptions, BATTLE_ENTRY_ATKREFLECT, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* a = actor(c.kind, c.tech, 0);
        BattleEntry* e = entryOf(a);
        // An entry that already holds a barrier gets no new one, so the previous case's barrier
        // has to be cleared first. The loop relies on the barrier fields lying next to each other
        // between these two constants.
        for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i) e->data[i] = 0;
        QueuedRandom q;
        act(a, 0);
        EXPECT_EQ(e->data[c.turnsInt], c.turns);
        EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], c.strength);
        // Nothing was queued, as fixed turns and strengths need no draw.
        EXPECT_EQ(q.left(), 0u);
    }
}

TEST_F(BattleBarrier, TurnsAndRateAreDrawnForEachTargetApart) {
    Chara* a = actor(BATTLE_COM_ABSORB_MAGIC, kAbsorbMagic, 40);  // the actor's whole side
    Chara* b = fighter(0, 1);
    QueuedRandom q;
    // The order is turns then rate, target by target: 3 and 25 go to the first fighter, 4 and 11
    // to the second.
    q.push(3).push(25).push(4).push(11);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1112|fA|i49|l1E|pFFFFFFFF|0|a0|0|f0|1|f0|FF|");
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_MAGABSORB], 3);
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_MAGICDAMAGE], 25);
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_MAGABSORB], 4);
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_MAGICDAMAGE], 11);
    // The asked ranges prove that D1:2 D2:4 and RS:10 RE:30 are inclusive bounds passed on as they
    // stand, and that the second target doesn't reuse the first one's draws.
    EXPECT_EQ(q.asked(), (std::vector<Range>{{2, 4}, {10, 30}, {2, 4}, {10, 30}}));
}

TEST_F(BattleBarrier, ATargetWithABarrierOrInRebirthStateTwoGetsNoNewOne) {
    Chara* a = actor(BATTLE_COM_REFLECTION_PHYSICS, kReflect, 40);
    Chara* reborn = fighter(0, 1);
    Chara* held = fighter(0, 2);
    Chara* after = fighter(0, 3);
    reborn->data[CHAR_REBIRTHFLAG] = 2;
    // A nullification against magic is enough to block a physical reflection: the kinds exclude
    // each other, since they share the one strength field set on the next line.
    entryOf(held)->data[BATTLE_ENTRY_MAGNULLIFY] = 1;
    entryOf(held)->data[BATTLE_ENTRY_MAGICDAMAGE] = 7;
    QueuedRandom q;
    act(a, 0);
    // Only the fighter in rebirth state 2 gets a different flag, f10000000. The one that already
    // holds a barrier shows f0 like those that received one, so its entry has to be checked as
    // well.
    EXPECT_EQ(movie(), "SKL|s1111|fA|i49|l1E|pFFFFFFFF|0|a0|0|f0|1|f10000000|2|f0|3|f0|FF|");
    EXPECT_EQ(entryOf(reborn)->data[BATTLE_ENTRY_ATKREFLECT], 0);
    EXPECT_EQ(entryOf(held)->data[BATTLE_ENTRY_ATKREFLECT], 0);
    EXPECT_EQ(entryOf(held)->data[BATTLE_ENTRY_MAGICDAMAGE], 7);
    // The fighter behind the two skipped ones still gets its barrier, so a skip must not end the
    // loop over the targets.
    EXPECT_EQ(entryOf(after)->data[BATTLE_ENTRY_ATKREFLECT], 2);
    EXPECT_EQ(entryOf(after)->data[BATTLE_ENTRY_MAGICDAMAGE], 50);
}

TEST_F(BattleBarrier, TheRecoveryStartsOnlyWhereNoneRuns) {
    Chara* a = actor(BATTLE_COM_LPRECOVERY, kRecovery, 40);
    Chara* running = fighter(0, 1);
    // Level and rate are packed into one number as level * 10000 + rate. The cast recovery gives 4
    // * 10000 + 50 = 40050, so 10001 can't be mistaken for it.
    entryOf(running)->data[BATTLE_ENTRY_RECOVERY] = 10001;
    entryOf(running)->data[BATTLE_ENTRY_RECOVERYTURN] = 2;
    QueuedRandom q;
    act(a, 0);
    // Here f80000 marks the fighter on whom the recovery started, while the one with a recovery
    // already running shows f0.
    EXPECT_EQ(movie(), "SKL|s4D2|fA|i49|l1E|pFFFFFFFF|0|a0|0|f80000|1|f0|FF|");
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_RECOVERY], 40050);
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_RECOVERYTURN], 3);
    EXPECT_EQ(entryOf(running)->data[BATTLE_ENTRY_RECOVERY], 10001);
    EXPECT_EQ(entryOf(running)->data[BATTLE_ENTRY_RECOVERYTURN], 2);
}

TEST_F(BattleBarrier, ShortFpDoesNothingAndNoTargetTakesTheFpSilently) {
    Chara* a = actor(BATTLE_COM_REFLECTION_PHYSICS, kReflect, 0);
    // With 9 FP against a cost of 10 the action has to stop before it pays, writes a movie or
    // touches the entry.
    a->data[CHAR_FP] = kFp - 1;
    QueuedRandom q;
    // Called directly instead of through act(), so the checks see what this function does by
    // itself. It handles the recovery command too, as the second part shows.
    BATTLE_ReflectionBarrier(battle, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], kFp - 1);
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_ATKREFLECT], 0);

    a->data[CHAR_FP] = 100;
    command(a, BATTLE_COM_LPRECOVERY, 15, kRecovery);  // nobody stands there, and no other is aimed at
    BATTLE_ReflectionBarrier(battle, 0);
    EXPECT_EQ(movie(), "");
    // The FP is paid before the targets are known to be missing, so 90 remain although no movie is
    // written.
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);

    BATTLE_ReflectionBarrier(battle, 7);  // no actor
    EXPECT_EQ(movie(), "");
}

}  // namespace
