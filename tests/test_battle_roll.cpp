// Hit, dodge and critical rolls, the damage formula and applying damage: the edge cases of each, with
// the random draws served from a queue so every roll is pinned and every range asked is seen.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_damage.h"
#include "battle/battle_entry.h"
#include "battle/battle_knockout.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "lua/lua_battle_events.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;
// The range asked for both the dodge draw and the critical draw. A draw of 10000 stands for
// failure in these tests, and a dodge succeeds when the draw is at or below the rate: at a rate of
// 7000, a draw of 7000 dodges and 7001 does not.
constexpr Range kHundredths{1, 10000};
// The percentage put on the base damage by one draw: a base of 600 becomes 540 at 90 and 660 at
// 110. Most tests push 100 here so that the formula's own result shows through unchanged.
constexpr Range kSpread{90, 110};

// Shared ground for the roll and damage tests: one player-against-player battle whose fighters
// start with neutral values, so a test sets just the values it is about. Entry numbers count ten
// to a side: side 1, slot 4 is entry 14.
class BattleRoll : public battletest::BattleFixture {
  protected:
    BattleRoll() : BattleFixture({.defaultRules = true}) {
        // Each slot keeps its player record for the whole test (the connection table is small); a
        // call resets it.
        look.fp = -1;
        // Fighters start with command 4, a plain attack without guarding. The damage event test
        // reads this 4 back for both attacker and defender.
        look.firstCommand = 4;
        // Side 1 is filled with players unless a test passes another kind. That matters for the
        // numbers: a player hitting an enemy does 120 % of what it does to another player.
        look.enemiesArePlayers = true;
    }
    // The base class comes first because the battle and the fighters rest on what it prepares.
    // After it, the global values the roll reads are put back by hand, since they outlive a single
    // test.
    void SetUp() override {
        BattleFixture::SetUp();
        // The file name is emptied before the read, so that the rebirth rates come from the
        // built-in rows. The rate table tests count on those rows, for example 150 with a spread
        // of 10 at level 1.
        SetupConfig.battlerebirthfile[0] = '\0';
        SKILL_readBattleRebirthFile();  // the built-in rows
        battle = newBattle(BATTLE_TYPE_P_vs_P);
        ASSERT_GE(battle, 0);
        // BATTLE_rollHit writes this rate itself: after one RandomShot hit it holds 0.45. Without
        // the reset, a test running after that one would start with weakened damage.
        BATTLE_actionDamageRate = 1.0f;
        BATTLE_actionDamageUpRate = 1.0f;
        BATTLE_actionWeaponClass = -1;
        // BATTLE_countHit adds to this array by entry number, so counts of an earlier test would
        // otherwise show up in the next.
        std::memset(BATTLE_actionHits, 0, sizeof BATTLE_actionHits);
    }
    // Able to act, with 1000 HP, no tribe, job ancestry, elements or stats.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        // The kind of tribe a fighter has by birth and its current tribe are separate fields, and
        // both enter the damage: the table rate goes by the attacker's CHAR_TRIBE, the armour rate
        // by its CHAR_CURRENTTRIBE. Both are cleared to keep tribe rates out of the other tests.
        c->data[CHAR_TRIBE] = 0;
        c->data[CHAR_CURRENTTRIBE] = 0;
        c->data[CHAR_JOBANCESTRY] = 0;
        c->data[CHAR_DAMAGECOUNT] = 0;
        c->data[CHAR_OVERKILL] = 0;
        // This loop and the next walk over neighbouring slots, so they depend on the order of the
        // enum. A new value placed between the two ends is cleared as well; one placed outside is
        // not.
        for (int s = CHAR_ATTACK; s <= CHAR_AGILITY; ++s) c->data[s] = 0;
        for (int s = CHAR_CURRENTEARTH; s <= CHAR_CURRENTWIND; ++s) c->data[s] = 0;
    }
};

// ---- dodge ---------------------------------------------------------------------------------------

TEST_F(BattleRoll, TenfoldAgilityStillDodgesAtMostSevenInTenThousand) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    // An attacker of agility 10 against 100, with 30 avoid on top, would add up past 70 in 100.
    // The rate is expected to stop at 7000 in 10,000, which the draws on either side of that limit
    // then confirm.
    a->data[CHAR_AGILITY] = 10;
    d->data[CHAR_AGILITY] = 100;
    d->data[CHAR_CURRENTAVOID] = 30;  // the summed avoid passes 70
    a->data[CHAR_ATTACK] = 240;
    QueuedRandom q;
    q.push(7001).push(10000).push(100);  // no dodge, no critical, spread 100
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
    EXPECT_FLOAT_EQ(BATTLE_lastDodgeRate, 7000);
    EXPECT_EQ(damage, 720);  // 240 x 240 / (240 / 3)
    EXPECT_EQ(q.asked(), (std::vector<Range>{kHundredths, kHundredths, kSpread}));

    // A dodge ends the roll at once, so one draw is enough: neither the critical nor the spread is
    // asked for. The damage still holds 720 from the call before, and the roll has to set it back
    // to 0.
    QueuedRandom again;
    again.push(7000);
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_DODGED);
    EXPECT_EQ(damage, 0);
}

// Each row gives the defender one condition that rules out dodging. The queue then holds just the
// draws that come after the dodge, so the first value served is the critical draw.
TEST_F(BattleRoll, DefendersThatCannotDodgeAreHitWithoutARoll) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer.
        // Each receives both the character and its battle entry, because some conditions live in
        // one and some in the other.
        void (*prepare)(Chara* d, BattleEntry* e);
    };
    const Case cases[] = {
        {"asleep", [](Chara*, BattleEntry* e) { e->data[BATTLE_ENTRY_SLEEP] = 2; }},
        {"petrified", [](Chara*, BattleEntry* e) { e->data[BATTLE_ENTRY_STONE] = 1; }},  // draws its share
        {"physical barrier", [](Chara*, BattleEntry* e) { e->data[BATTLE_ENTRY_ATKNULLIFY] = 1; }},
        {"never dodges", [](Chara* d, BattleEntry*) { d->data[CHAR_BATTLEFLG] = 0x40; }},
        {"special guard", [](Chara* d, BattleEntry*) { d->data[CHAR_BATTLECOM1] = 43; }},
        {"magic guard", [](Chara* d, BattleEntry*) { d->data[CHAR_BATTLECOM1] = 44; }},
        {"concentrating", [](Chara* d, BattleEntry*) { d->data[CHAR_BATTLECOM1] = 60; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[CHAR_ATTACK] = 240;
        c.prepare(d, entryOf(d));
        QueuedRandom q;
        q.push(10000).push(100);  // no critical, spread 100
        // A petrified defender costs one draw more, made after the spread, for the share of the
        // damage it takes. Without this push the queue would be one value short for that row.
        if (entryOf(d)->data[BATTLE_ENTRY_STONE] > 0) q.push(50);
        int damage = 0, guard = -1;
        BATTLE_rollHit(a, d, &damage, &guard, 0);
        // When the dodge roll is skipped, the rate is reported as 100.
        EXPECT_FLOAT_EQ(BATTLE_lastDodgeRate, 100);
        EXPECT_EQ(q.asked().front(), kHundredths);
        EXPECT_EQ(q.left(), 0u);
    }
}

// CHAR_BATTLEFLG_NODODGE is used up by the roll that honours it. The first call skips the dodge
// and clears the bit; the second, with the same fighters, rolls again, and the lowest possible
// draw dodges.
TEST_F(BattleRoll, SkippedDodgeIsSkippedOnceThenRolledAgain) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    d->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_NODODGE;
    int damage = 0, guard = -1;
    {
        QueuedRandom q;
        q.push(10000).push(100);
        BATTLE_rollHit(a, d, &damage, &guard, 0);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(d->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_NODODGE, 0);
    }
    QueuedRandom q;
    q.push(1);  // the roll is back, and it dodges
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_DODGED);
}

// The guard's portion is a third draw, after critical and spread, and no dodge draw is queued for
// a guarding defender. The full chain is 720 x 120 % = 864, and half of that is 432.
TEST_F(BattleRoll, GuardingDefenderTakesARandomPortion) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0, CHAR_TYPEENEMY);  // not a player: the other portion table
    a->data[CHAR_ATTACK] = 240;
    d->data[CHAR_BATTLECOM1] = 1;
    QueuedRandom q;
    q.push(10000).push(100).push(100);  // the highest portion draw: half
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
    EXPECT_EQ(damage, 432);  // a player hitting an enemy does 120 % of 720, and half of that
    EXPECT_EQ(q.left(), 0u);
}

// ---- critical hits ------------------------------------------------------------------------------------

TEST_F(BattleRoll, CriticalDamageByMode) {
    // Two rows share mode 0 and differ in the defender's level. Mode 0 adds attacker level /
    // defender level x defence x 0.5, and a defender level of 0 leaves the attacker's level
    // undivided: 240 + 320 = 560 against 240 + 160 = 400.
    struct Case {
        int mode;
        int defenderLevel;
        int expected;
    };
    // Attack 240 on defence 160 with no rates: 240 x 240 / (160 + 80) = 240.
    const Case cases[] = {
        {1, 1, 360},  // 240 x 1.5
        {2, 1, 240},
        {0, 0, 560},  // + attacker level 4 x defence 160 x 0.5
        {0, 2, 400},  // + 4 / 2 x 160 x 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GameRules.criticaldmgmode = c.mode;
        GameRules.criticalrate = 1.5;
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[CHAR_ATTACK] = 240;
        a->data[CHAR_LV] = 4;
        // The defence has two parts to play: it makes the base damage a round 240, and in mode 0
        // it is also a factor of the bonus that a critical hit adds.
        d->data[CHAR_DEFENCE] = 160;
        d->data[CHAR_LV] = c.defenderLevel;
        d->data[CHAR_BATTLEFLG] = 0x40;  // no dodge roll
        a->data[CHAR_CURRENTLUCK] = 10;  // critical rate 10 x 100 = 1000 in 10,000
        QueuedRandom q;
        // One draw below the critical rate of 1000. With dodging switched off by the flag, this is
        // the first value asked for.
        q.push(999).push(100);
        int damage = 0, guard = -1;
        EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_CRITICAL);
        EXPECT_EQ(damage, c.expected);
    }
}

// The critical rate is given in ten-thousandths, 100 for each point. Weapon classes cut down just
// the CHAR_BUFFCRITICAL part: of the 6 points here, 3 count with class 6 and 4 with class 5, while
// luck and CHAR_CURRENTCRITICAL count in full.
TEST_F(BattleRoll, PlayerCriticalRateFromLuckAndBonus) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_CURRENTLUCK] = 5;
    a->data[CHAR_CURRENTCRITICAL] = 3;
    a->data[CHAR_BUFFCRITICAL] = 6;
    BATTLE_actionWeaponClass = -1;
    EXPECT_EQ(BATTLE_criticalRoll(a, d), (5 + 3 + 6) * 100);
    BATTLE_actionWeaponClass = 6;  // a sweeping class counts half the bonus
    EXPECT_EQ(BATTLE_criticalRoll(a, d), (5 + 3 + 3) * 100);
    BATTLE_actionWeaponClass = 5;  // a piercing class two thirds
    EXPECT_EQ(BATTLE_criticalRoll(a, d), (5 + 3 + 4) * 100);
}

// ---- damage floor, technique kinds, RandomShot ---------------------------------------------------------

TEST_F(BattleRoll, NothingRolledBecomesOneAndMayTurnGlancing) {
    // A hit whose damage comes out as 0 is raised to 1, and one further draw decides whether it
    // glances: 0 glances and 1 does not. Behind a barrier the draw is left out; with a body guard
    // it is made but changes nothing.
    struct Case {
        const char* what;
        int defenderCommand;
        bool barrier;
        int floorDraw;  // -1: no draw
        int result;
        bool bodyGuard = false;  // a fighter of the defender's side takes the hit for it
    };
    const Case cases[] = {
        {"ordinary, keeps the hit", 4, false, 1, BATTLE_HIT_NORMAL},
        {"ordinary, glances", 4, false, 0, BATTLE_HIT_GLANCE},
        {"guarding, glances", 1, false, 0, BATTLE_HIT_GUARD_GLANCE},
        {"barrier", 4, true, -1, BATTLE_HIT_NORMAL},
        {"body guard, never glances", 4, false, 0, BATTLE_HIT_NORMAL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        // This fighter is created in every row but given a command just in the last one. Standing
        // beside the defender without a guarding command, it leaves the hit alone and the guard
        // result stays -1.
        Chara* g = fighter(1, 1);
        if (c.bodyGuard) {
            g->data[CHAR_BATTLECOM1] = 40;
            // Entry 10 is the defender, at side 1, slot 0. The guard stands at slot 1, so the roll
            // reports it as 11.
            g->data[CHAR_BATTLECOM2] = 10;
        }
        a->data[CHAR_ATTACK] = -5;  // a negative attack rolls 0 or 1
        d->data[CHAR_BATTLECOM1] = c.defenderCommand;
        d->data[CHAR_BATTLEFLG] = 0x40;
        if (c.barrier) entryOf(d)->data[BATTLE_ENTRY_ATKABSORB] = 1;
        QueuedRandom q;
        q.push(10000).push(0);                   // no critical, base damage 0
        // The portion is drawn before the floor is applied. A fifth of 0 is still 0, so the
        // guarding row reaches the floor like the others and the 1 comes out after the guard's
        // share.
        if (c.defenderCommand == 1) q.push(10);  // the guard's portion of 0: a fifth
        if (c.floorDraw >= 0) q.push(c.floorDraw);
        int damage = 0, guard = -1;
        EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), c.result);
        EXPECT_EQ(damage, 1);
        // The result is also kept in this global. The damage routines read it later to tell the
        // script event what kind of hit it was.
        EXPECT_EQ(BATTLE_lastHitResult, c.result);
        EXPECT_EQ(guard, c.bodyGuard ? 11 : -1);
        EXPECT_EQ(q.left(), 0u);
    }
}

// A guard breaker's command against a defender that does not guard (and never dodges).
struct OpenGuardBreak {
    // The name becomes part of the test's name, so it has to be unique among the rows and made of
    // letters, digits and underscores only.
    const char* name;
    int command;
};
// GoogleTest finds this function by the argument's type and uses it in its messages; without it,
// the struct would be printed as raw bytes.
void PrintTo(const OpenGuardBreak& c, std::ostream* os) {
    *os << c.name;
}
class BattleRollOpenGuardBreak : public BattleRoll, public testing::WithParamInterface<OpenGuardBreak> {};

// The result is an ordinary hit, yet the damage is 0: the floor that lifts a rolled 0 to 1 does
// not apply here, and no draw for it is queued. Command 4003 falls in the same case as long as the
// attacker has no technique set.
TEST_P(BattleRollOpenGuardBreak, DealsNothing) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    a->data[CHAR_BATTLECOM1] = GetParam().command;
    d->data[CHAR_BATTLEFLG] = 0x40;
    QueuedRandom q;
    q.push(10000).push(100);
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
    EXPECT_EQ(damage, 0);
}
// Two commands go through the same test body. Command 4003 behaves differently once it has a
// technique, which the tests with real technique files cover.
INSTANTIATE_TEST_SUITE_P(Commands, BattleRollOpenGuardBreak,
                         testing::Values(OpenGuardBreak{"GuardBreak", 22},
                                         OpenGuardBreak{"GuardBreakExWithoutTechnique", 4003}),
                         [](const testing::TestParamInfo<OpenGuardBreak>& info) {
                             return std::string(info.param.name);
                         });

// The rate depends on how often this defender has been hit already, counted in BATTLE_ENTRY_HIT.
// The fighters are therefore made once, outside the loop: making them anew each time could lose
// the count. From the fourth hit on the rate stays at 0.05.
TEST_F(BattleRoll, RandomShotWeakensEachLaterHitOnOneDefender) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    a->data[CHAR_BATTLECOM1] = 24;
    d->data[CHAR_BATTLEFLG] = 0x40;
    // Rates by hit number, applied to the full 720: 0.45 gives 324, 0.30 gives 216, 0.15 gives 108
    // and 0.05 gives 36.
    const float rates[] = {0.45f, 0.30f, 0.15f, 0.05f, 0.05f};
    const int damages[] = {324, 216, 108, 36, 36};  // of 720
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QueuedRandom q;
        q.push(10000).push(100);
        int damage = 0, guard = -1;
        BATTLE_rollHit(a, d, &damage, &guard, 0);
        EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, rates[i]);
        EXPECT_EQ(damage, damages[i]);
        EXPECT_EQ(entryOf(d)->data[BATTLE_ENTRY_HIT], i + 1);
    }
}

// The attacker's rebirth form multiplies the finished damage by a rate drawn from the rebirth
// table: 720 x 150 % = 1080 at a draw of 100. The defender stays unchanged, so the result shows
// the dealt rate by itself.
TEST_F(BattleRoll, RebirthRatesScaleDealtAndTakenDamage) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    d->data[CHAR_BATTLEFLG] = 0x40;
    a->data[CHAR_REBIRTHFLAG] = 1;
    a->data[CHAR_REBIRTHLEVEL] = 1;  // column 2 of level 1: 150 with a spread of 10
    QueuedRandom q;
    q.push(10000).push(100).push(100).push(100);  // critical, its earth role, spread, the dealt rate
    int damage = 0, guard = -1;
    BATTLE_rollHit(a, d, &damage, &guard, 0);
    EXPECT_EQ(damage, 1080);
    // The last range asked is that of the rebirth rate, 100 with the row's spread of 10 on either
    // side. It has the same bounds as the damage spread, so the position in the list is what
    // identifies it.
    EXPECT_EQ(q.asked().back(), (Range{90, 110}));
}

// The draw is a percentage of the table value: 150 at 90 % is 135 and at 110 % is 165. Columns
// come in pairs of value and spread, and either column of a pair can be named. A value of 0 yields
// 1.
TEST_F(BattleRoll, RateTableSpreadAndZeroBase) {
    {
        QueuedRandom q;
        q.push(90);
        EXPECT_EQ(BATTLE_rollRateTable(1, 2), 135);
    }
    {
        QueuedRandom q;
        q.push(110);
        EXPECT_EQ(BATTLE_rollRateTable(1, 3), 165);  // the odd column names the same pair
    }
    QueuedRandom q;  // the third pair of a row is 0 with no spread: no draw
    EXPECT_EQ(BATTLE_rollRateTable(1, 4), 1);
    EXPECT_TRUE(q.asked().empty());
}

// ---- body guards -----------------------------------------------------------------------------------

TEST_F(BattleRoll, BodyGuardStepsInOnlyForItsChosenFighter) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 2);
    Chara* g = fighter(1, 4);
    Chara* other = fighter(1, 6);
    // Command 40 guards one chosen fighter, whose entry number stands in CHAR_BATTLECOM2. The
    // guard at slot 4 names entry 12, the target; the one at slot 6 names entry 13 and must not
    // step in for 12.
    g->data[CHAR_BATTLECOM1] = 40;
    g->data[CHAR_BATTLECOM2] = 12;
    other->data[CHAR_BATTLECOM1] = 40;
    other->data[CHAR_BATTLECOM2] = 13;
    BattleArray[battle].bodyGuardMark = -1;
    EXPECT_EQ(BATTLE_findBodyGuard(a, d, -1), 14);
    // The guard's own entry notes whom it covers by slot within the side, 2, and not by the entry
    // number 12. The battle's bodyGuardMark stays untouched for this kind of guard.
    EXPECT_EQ(entryOf(g)->data[BATTLE_ENTRY_GUARDIAN], 2);
    EXPECT_EQ(BattleArray[battle].bodyGuardMark, -1);
    // The last argument takes one entry out of the search. With 14 left out and the other guard
    // bound to 13, nobody remains and the answer is -1.
    EXPECT_EQ(BATTLE_findBodyGuard(a, d, 14), -1);  // excluded
    g->data[CHAR_BATTLECOM2] = 13;
    EXPECT_EQ(BATTLE_findBodyGuard(a, d, -1), -1);
}

// Command 2502 guards without naming a fighter. It needs the guard to have more HP than the target
// (600 against 500 here), then a chance draw, and it records the guard in bodyGuardMark. A guard
// with less HP fails before the chance is drawn.
TEST_F(BattleRoll, FullBodyGuardOnlyForWeakerFighters) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 2);
    Chara* g = fighter(1, 3);
    g->data[CHAR_BATTLECOM1] = 2502;
    d->data[CHAR_HP] = 500;
    g->data[CHAR_HP] = 600;
    BattleArray[battle].bodyGuardMark = -1;
    {
        QueuedRandom q;
        q.push(99);  // below the chance of 100
        EXPECT_EQ(BATTLE_findBodyGuard(a, d, -1), 13);
        EXPECT_EQ(BattleArray[battle].bodyGuardMark, 13);
    }
    g->data[CHAR_HP] = 400;
    QueuedRandom q;
    EXPECT_EQ(BATTLE_findBodyGuard(a, d, -1), -1);
    EXPECT_TRUE(q.asked().empty());
}

// Once a guard steps in, the damage is worked out against the guard: its defence of 160 gives 240
// x 240 / (160 + 80) = 240, while the target's own defence of 0 would give 720. The target
// remembers the guard's entry in CHAR_BODYGUARDHIT.
TEST_F(BattleRoll, GuardTakesTheHitAndIsMarked) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 2);
    Chara* g = fighter(1, 4);
    a->data[CHAR_ATTACK] = 240;
    d->data[CHAR_BATTLEFLG] = 0x40;
    g->data[CHAR_BATTLECOM1] = 40;
    g->data[CHAR_BATTLECOM2] = 12;
    g->data[CHAR_DEFENCE] = 160;  // the guard's defence counts
    QueuedRandom q;
    q.push(10000).push(100);
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
    EXPECT_EQ(guard, 14);
    EXPECT_EQ(d->data[CHAR_BODYGUARDHIT], 14);
    EXPECT_EQ(damage, 240);
    // The guard argument works in both directions: going in, this value forbids guards altogether,
    // and it comes back unchanged. The same guard is still standing there, but the hit lands on
    // the target for 720.
    int forbidden = BATTLE_GUARD_FORBIDDEN;
    QueuedRandom q2;
    q2.push(10000).push(100);
    BATTLE_rollHit(a, d, &damage, &forbidden, 0);
    EXPECT_EQ(forbidden, BATTLE_GUARD_FORBIDDEN);
    EXPECT_EQ(damage, 720);
}

// ---- barrier flags --------------------------------------------------------------------------------------

TEST_F(BattleRoll, BarrierFlags) {
    Chara* c = fighter(1, 0);
    BattleEntry* e = entryOf(c);
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(c), 0);
    // With several barriers up, one flag is reported by rank: reflection before absorption before
    // nullification. Physical and magic barriers are looked up separately, and rebirth form 2
    // outranks both kinds.
    e->data[BATTLE_ENTRY_ATKNULLIFY] = 1;
    e->data[BATTLE_ENTRY_ATKABSORB] = 1;
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(c), BATTLE_BARRIER_ATKABSORB);
    e->data[BATTLE_ENTRY_ATKREFLECT] = 1;
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(c), BATTLE_BARRIER_ATKREFLECT);
    e->data[BATTLE_ENTRY_MAGNULLIFY] = 2;
    EXPECT_EQ(BATTLE_getMagicBarrierFlag(c), BATTLE_BARRIER_MAGNULLIFY);
    c->data[CHAR_REBIRTHFLAG] = 2;
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(c), BATTLE_BARRIER_REBIRTH);
    EXPECT_EQ(BATTLE_getMagicBarrierFlag(c), BATTLE_BARRIER_REBIRTH);
    EXPECT_EQ(BATTLE_getPhysicalBarrierFlag(nullptr), 0);
}

// An item whose special effect is 13 contributes one bit, chosen by its effect value modulo 32: 35
// gives bit 3. The same equipment counts for nothing once the wearer's type is a pet.
TEST_F(BattleRoll, EquipmentEffectBits) {
    Chara* c = fighter(0, 0);
    const int item = worldtest::makeItem(900, 8);
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = 13;
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE] = 35;  // taken modulo 32: bit 3
    CHAR_itemIndexes(c)[ITEM_PLACE_HEAD] = item;
    EXPECT_EQ(BATTLE_getEquipEffectBits(c), 1 << 3);
    c->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    EXPECT_EQ(BATTLE_getEquipEffectBits(c), 0);
}

// ---- the damage formula
// ------------------------------------------------------------------------------------

TEST_F(BattleRoll, BaseDamageSpreadAndKindMultipliers) {
    // The multiplier follows the attacker's kind and, for players and pets, the target's: 120 % on
    // an enemy turns 600 into 720. An enemy attacker does 80 %, which is 480, but one of tribe 9
    // keeps the full 600.
    struct Case {
        const char* what;
        int attackerKind;
        int attackerTribe;
        int defenderKind;
        int spread;
        int expected;
    };
    // Attack 200 against defence 0: 200 x 200 / (200 / 3) = 600 before the spread.
    const Case cases[] = {
        {"players, low spread", CHAR_TYPEPLAYER, 0, CHAR_TYPEPLAYER, 90, 540},
        {"players, high spread", CHAR_TYPEPLAYER, 0, CHAR_TYPEPLAYER, 110, 660},
        {"player on an enemy", CHAR_TYPEPLAYER, 0, CHAR_TYPEENEMY, 100, 720},
        {"pet on an enemy", CHAR_TYPEPET, 0, CHAR_TYPEENEMY, 100, 720},
        {"enemy", CHAR_TYPEENEMY, 0, CHAR_TYPEPLAYER, 100, 480},
        {"demon enemy", CHAR_TYPEENEMY, 9, CHAR_TYPEPLAYER, 100, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0, c.attackerKind);
        Chara* d = fighter(1, 0, c.defenderKind);
        a->data[CHAR_ATTACK] = 200;
        a->data[CHAR_TRIBE] = c.attackerTribe;
        d->data[CHAR_CURRENTTRIBE] = c.attackerTribe;  // demon on demon: no tribe rate
        QueuedRandom q;
        q.push(c.spread);
        EXPECT_EQ(BATTLE_calcBaseDamage(a, d, 0), c.expected);
        EXPECT_EQ(q.asked(), (std::vector<Range>{kSpread}));
    }
}

// Part of a very high attack is cut before the formula runs. Counted in full, 341 would give 341 x
// 341 / (29 + 341 / 3), about 815, so 615 shows that the reduced value is used in both places. The
// fraction is dropped.
TEST_F(BattleRoll, AttackAboveTheCapCountsInPart) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_DEFENCE] = 29;
    a->data[CHAR_ATTACK] = 341;  // counts as 271: 271 x 271 / (29 + 271 / 3) = 615.4
    QueuedRandom q;
    q.push(100);
    EXPECT_EQ(BATTLE_calcBaseDamage(a, d, 0), 615);
}

// Each call makes two draws, the spread and then the petrified share, so the queue holds two
// pairs. Of 720, a share of 30 leaves 216 and one of 50 leaves 360.
TEST_F(BattleRoll, PetrifiedDefenderTakesThirtyToFiftyPercent) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    entryOf(d)->data[BATTLE_ENTRY_STONE] = 2;
    QueuedRandom q;
    q.push(100).push(30).push(100).push(50);
    EXPECT_EQ(BATTLE_calcBaseDamage(a, d, 0), 216);
    EXPECT_EQ(BATTLE_calcBaseDamage(a, d, 0), 360);
    EXPECT_EQ(q.asked()[1], (Range{30, 50}));
}

// With 100 on both sides the advantage is worth 30 points, positive or negative. Fire beats wind,
// wind beats earth and water beats fire; equal attributes cancel out. A reversed defender counts
// as the opposite attribute, so earth is treated as fire and wind loses its advantage.
TEST_F(BattleRoll, AttributeCycle) {
    struct Case {
        const char* what;
        int attackerSlot;
        int defenderSlot;
        bool reversed;
        int expected;
    };
    const Case cases[] = {
        {"fire on wind", CHAR_CURRENTFIRE, CHAR_CURRENTWIND, false, 30},
        {"fire on water", CHAR_CURRENTFIRE, CHAR_CURRENTWATER, false, -30},
        {"fire on fire", CHAR_CURRENTFIRE, CHAR_CURRENTFIRE, false, 0},
        {"wind on earth", CHAR_CURRENTWIND, CHAR_CURRENTEARTH, false, 30},
        {"wind on reversed earth (fire)", CHAR_CURRENTWIND, CHAR_CURRENTEARTH, true, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[c.attackerSlot] = 100;
        d->data[c.defenderSlot] = 100;
        entryOf(d)->data[BATTLE_ENTRY_ATTRREVERSE] = c.reversed ? 1 : 0;
        EXPECT_EQ(BATTLE_calcAttributeRate(a, d), c.expected);
    }
}

// Slot 0 of the field names its attribute and slot 2 holds its strength in percent. The reduction
// grows out of the defender's own share of that attribute: none leaves 900, and 100 fire in a
// field of 50 leaves 450.
TEST_F(BattleRoll, FieldAttributeFire) {
    Chara* d = fighter(1, 0);
    BattleArray[battle].fieldAttribute[0] = 4;
    BattleArray[battle].fieldAttribute[2] = 50;
    EXPECT_EQ(BATTLE_applyFieldAttribute(d, 900), 900);
    d->data[CHAR_CURRENTFIRE] = 100;
    EXPECT_EQ(BATTLE_applyFieldAttribute(d, 900), 450);
    BattleArray[battle].fieldAttribute[0] = 3;  // names no attribute
    EXPECT_EQ(BATTLE_applyFieldAttribute(d, 900), 900);
    // An index that names no battle leaves the damage as it was.
    d->data[CHAR_BATTLEINDEX] = 99;
    EXPECT_EQ(BATTLE_applyFieldAttribute(d, 900), 900);
}

// The rate is looked up by attacker tribe and then defender tribe. The pair (12, 0) reads 0 until
// a rate is set for it. Rates set here are shared by the whole program, so the test sets it back
// to 0 at the end.
TEST_F(BattleRoll, TribeTableAndOverrideMap) {
    EXPECT_EQ(BATTLE_getTribeRate(0, 2), -20);
    EXPECT_EQ(BATTLE_getTribeRate(9, 11), 5);
    EXPECT_EQ(BATTLE_getTribeRate(12, 0), 0);
    BATTLE_setTribeRate(12, 0, 25);
    EXPECT_EQ(BATTLE_getTribeRate(12, 0), 25);
    BATTLE_setTribeRate(12, 0, 0);
}

// The taunt's percentage sits in the entry of the attacker and takes effect once the entry is also
// marked as taunted. With -50, a damage of 400 stays 400 at first and becomes 200 after the mark
// is set.
TEST_F(BattleRoll, TauntedAttackerDealsItsTauntShare) {
    fighter(0, 3);
    BattleEntry* e = &BattleArray[battle].side[0].entry[3];
    e->data[BATTLE_ENTRY_TAUNTDAMAGE] = -50;
    int damage = 400;
    BATTLE_applyTauntDamageRate(&damage, battle, 3);
    EXPECT_EQ(damage, 400);
    e->data[BATTLE_ENTRY_TAUNTED] = 1;
    BATTLE_applyTauntDamageRate(&damage, battle, 3);
    EXPECT_EQ(damage, 200);
}

// Hits are counted under the entry number, so side 1, slot 4 is found at 14.
TEST_F(BattleRoll, HitsCountedPerEntry) {
    Chara* d = fighter(1, 4);
    BATTLE_countHit(battle, d);
    BATTLE_countHit(battle, d);
    EXPECT_EQ(BATTLE_actionHits[14], 2);
}

// ---- applying damage
// -----------------------------------------------------------------------------------------

TEST_F(BattleRoll, AbsorptionHealsByHitAndStrengthAndEndsBarriers) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_HP] = 100;
    BattleEntry* e = entryOf(d);
    e->data[BATTLE_ENTRY_ATKABSORB] = 2;
    e->data[BATTLE_ENTRY_MAGREFLECT] = 1;
    // For an absorbing barrier this field is a strength in percent: 50 damage and 20 % more heal
    // 60 HP, from 100 to 160. The healed amount is written back to the damage.
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 20;
    int damage = 50, flag = 0;
    EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0), BATTLE_DAMAGE_APPLIED);
    EXPECT_EQ(flag, BATTLE_BARRIER_ATKABSORB);
    EXPECT_EQ(damage, 60);
    EXPECT_EQ(d->data[CHAR_HP], 160);
    // One absorbed hit ends all barriers of the entry, the magic reflection included, even though
    // the absorption was set to 2. The loop depends on the barrier slots lying next to each other
    // in the enum.
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i) EXPECT_EQ(e->data[i], 0);
    EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], 0);
}

// The strength of 10 raises the reflected damage from 100 to 110, which the attacker loses instead
// of the defender. Either way the barrier is spent, also when the command's kind cannot be
// reflected and nobody is hurt.
TEST_F(BattleRoll, ReflectionHurtsAMeleeAttackerOnly) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    BattleEntry* e = entryOf(d);
    e->data[BATTLE_ENTRY_ATKREFLECT] = 1;
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 10;
    int damage = 100, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
    EXPECT_EQ(flag, BATTLE_BARRIER_ATKREFLECT);
    EXPECT_EQ(damage, 110);
    EXPECT_EQ(a->data[CHAR_HP], 890);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKREFLECT], 0);

    e->data[BATTLE_ENTRY_ATKREFLECT] = 1;
    a->data[CHAR_BATTLECOM1] = 18;  // a kind that cannot be reflected only breaks the barrier
    damage = 100;
    flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
    EXPECT_EQ(flag, BATTLE_BARRIER_ATKREFLECT);
    EXPECT_EQ(damage, 0);
    EXPECT_EQ(a->data[CHAR_HP], 890);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKREFLECT], 0);
}

// A long-range attack breaks a reflecting barrier without being turned back, and the damage is
// written back as 0. Kind 64 is the exception when the attacker wears an item with effect bit 0:
// then 100 x 110 % = 110 hits the attacker, leaving 890.
TEST_F(BattleRoll, ReflectionOnlyEndsUnderALongRangeHit) {
    struct Case {
        const char* what;
        int command;
        bool effectBit0;  // equipment effect bit 0 lets the ranged kind 64 be reflected
        int attackerHp;
    };
    const Case cases[] = {
        {"a bow's normal attack", 4, false, 1000},
        {"kind 64 without the effect", 64, false, 1000},
        {"kind 64 with the effect", 64, true, 890},
    };
    const int bow = worldtest::makeItem(920, BATTLE_WEAPON_BOW);
    ITEM_itemArray[bow].part.equipped = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        ITEM_itemArray[bow].part.data[ITEMSET_SPECIALEFFECT] = c.effectBit0 ? 13 : 0;  // value 0: bit 0
        CHAR_itemIndexes(a)[ITEM_PLACE_RIGHTHAND] = bow;
        // The rows prove something about ranged attacks only if the bow is really recognised as
        // one, so the test stops here if it is not.
        ASSERT_EQ(BATTLE_isLongRangeAttack(a), 1);
        a->data[CHAR_BATTLECOM1] = c.command;
        BattleEntry* e = entryOf(d);
        e->data[BATTLE_ENTRY_ATKREFLECT] = 2;
        e->data[BATTLE_ENTRY_MAGNULLIFY] = 1;
        e->data[BATTLE_ENTRY_MAGICDAMAGE] = 10;
        int damage = 100, flag = 0;
        EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0),
                  BATTLE_DAMAGE_APPLIED);
        EXPECT_EQ(flag, BATTLE_BARRIER_ATKREFLECT);
        EXPECT_EQ(damage, c.attackerHp == 1000 ? 0 : 110);
        EXPECT_EQ(a->data[CHAR_HP], c.attackerHp);
        EXPECT_EQ(d->data[CHAR_HP], 1000);
        for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i) EXPECT_EQ(e->data[i], 0);
        EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], 0);
    }
}

// For nullification BATTLE_ENTRY_MAGICDAMAGE counts the hits it stops, and not a percentage. The
// barrier falls after the third hit although its own slot started at 5, and the fourth hit goes
// through for the full 100.
TEST_F(BattleRoll, NullificationOfStrengthThreeStopsThreeHits) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    BattleEntry* e = entryOf(d);
    e->data[BATTLE_ENTRY_ATKNULLIFY] = 5;
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 3;
    for (int hit = 1; hit <= 3; ++hit) {
        SCOPED_TRACE(hit);
        int damage = 100, flag = 0;
        BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
        EXPECT_EQ(flag, BATTLE_BARRIER_ATKNULLIFY);
        EXPECT_EQ(d->data[CHAR_HP], 1000);
        EXPECT_EQ(e->data[BATTLE_ENTRY_ATKNULLIFY] > 0, hit < 3);
    }
    int damage = 100, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(d->data[CHAR_HP], 900);
}

// Both routines report the rebirth flag and leave the HP alone, but they differ in the damage they
// hand back: the physical one sets it to 0, the magic one leaves 100. A caller has to look at the
// flag to know that nothing was lost.
TEST_F(BattleRoll, RebirthFormTwoIsImmune) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_REBIRTHFLAG] = 2;
    int damage = 100, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
    EXPECT_EQ(flag, BATTLE_BARRIER_REBIRTH);
    EXPECT_EQ(damage, 0);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
    damage = 100;
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(flag, BATTLE_BARRIER_REBIRTH);
    EXPECT_EQ(damage, 100);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
}

// A single blow of 200 passes the limit of 140 at once and leaves the overkill at 0. Smaller blows
// gather what goes beyond the remaining HP: 60 on 10 HP gives 50, the next 60 gives 110, and the
// third would give 170, which passes the limit and clears the sum.
TEST_F(BattleRoll, BlowOffByOneBlowOrGatheredOverkill) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_MAXHP] = 100;  // limit 140
    d->data[CHAR_HP] = 10;
    int damage = 200, flag = 0;
    EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0), BATTLE_DAMAGE_BLOWN_HARD);
    EXPECT_EQ(d->data[CHAR_OVERKILL], 0);

    d->data[CHAR_HP] = 10;
    const int overkill[] = {50, 110, 0};
    const int results[] = {BATTLE_DAMAGE_APPLIED, BATTLE_DAMAGE_APPLIED, BATTLE_DAMAGE_BLOWN};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        damage = 60;
        flag = 0;
        EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0), results[i]);
        EXPECT_EQ(d->data[CHAR_HP], 0);
        EXPECT_EQ(d->data[CHAR_OVERKILL], overkill[i]);
    }
    // Every one of the four hits is counted, whether or not it blew the defender off.
    EXPECT_EQ(d->data[CHAR_DAMAGECOUNT], 4);
}

// A blow that would kill a character of type 70 is cut so that 1 HP remains, and the damage is
// reduced with it: of 30 damage on 30 HP, 29 is reported as dealt. The type is written over an
// enemy after it has been created.
TEST_F(BattleRoll, GuildMonsterKeepsOneHp) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0, CHAR_TYPEENEMY);
    d->data[CHAR_WHICHTYPE] = 70;
    d->data[CHAR_HP] = 30;
    int damage = 30, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0);
    EXPECT_EQ(d->data[CHAR_HP], 1);
    EXPECT_EQ(damage, 29);
}

// Negative damage must not turn into healing, so -5 leaves the HP as it is and still counts as
// applied. A fighter without a battle is turned away with its own result before any HP is touched.
TEST_F(BattleRoll, NegativeDamageAndBadBattleChangeNothing) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    int damage = -5, flag = 0;
    EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0), BATTLE_DAMAGE_APPLIED);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
    d->data[CHAR_BATTLEINDEX] = -1;
    damage = 5;
    EXPECT_EQ(BATTLE_calcPhysicalDamage(a, d, &damage, &flag, 0, 0), BATTLE_DAMAGE_BADBATTLE);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
}

// The doll acts when a magic hit would kill: it turns the hit into a nullified one and loses one
// of its two uses. The HP go 50, saved at 50, then 20 after a hit of 30, saved at 20, and finally
// 0 once the doll is used up.
TEST_F(BattleRoll, MagicDummyDollSavesTwiceThenIsGone) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    const int doll = worldtest::makeItem(901, 20, 2, 2);
    ITEM_itemArray[doll].part.data[ITEMSET_SPECIALEFFECT] = 15;
    ITEM_itemArray[doll].part.data[ITEMSET_SPECIALEFFECTVALUE] = 2;
    CHAR_itemIndexes(d)[9] = doll;
    d->data[CHAR_HP] = 50;
    int damage = 80, flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(flag, BATTLE_BARRIER_MAGNULLIFY);
    EXPECT_EQ(d->data[CHAR_HP], 50);
    EXPECT_EQ(ITEM_getInt(doll, ITEMSET_REMAIN), 1);
    EXPECT_EQ(entryOf(d)->data[BATTLE_ENTRY_MAGNULLIFY], 0);  // the one-hit barrier is used up
    const auto said = messages(d->data[CHAR_FD]);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("item901"), std::string::npos);

    damage = 30;  // not lethal: the doll stays
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(d->data[CHAR_HP], 20);
    damage = 80;
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(d->data[CHAR_HP], 20);
    // The second rescue takes the last use, and the item leaves its slot. An empty slot holds -1.
    EXPECT_EQ(CHAR_itemIndexes(d)[9], -1);
    damage = 80;
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(d->data[CHAR_HP], 0);
}

// The attacker gains half of what the defender loses: 40 damage gives 20 HP, from 900 to 920.
// Starting from 990, the same gain stops at the maximum of 1000.
TEST_F(BattleRoll, DrainGivesHalfNeverAboveMaximum) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_HP] = 900;
    int damage = 40, flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_DRAIN, 0);
    EXPECT_EQ(a->data[CHAR_HP], 920);
    EXPECT_EQ(d->data[CHAR_HP], 960);
    a->data[CHAR_HP] = 990;
    damage = 40;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_DRAIN, 0);
    EXPECT_EQ(a->data[CHAR_HP], 1000);
}

}  // namespace

namespace {

// The combination mode leaves out the dodge draw and sets the reported rate to 100. The rate is
// given another value beforehand, so that a leftover from an earlier roll cannot pass for the new
// one.
TEST_F(BattleRoll, CombinationHitsAreNeverDodged) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    BATTLE_lastDodgeRate = 4321;  // the rate of an earlier roll
    QueuedRandom q;
    q.push(10000).push(100);  // only the critical roll and the spread
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, BATTLE_ROLLMODE_COMBINATION), BATTLE_HIT_NORMAL);
    EXPECT_EQ(damage, 720);
    EXPECT_FLOAT_EQ(BATTLE_lastDodgeRate, 100);
    EXPECT_EQ(q.left(), 0u);
}

// An attack near the top of the int range meets the 120 % for a player on an enemy, the spread at
// 110 and a rebirth rate of 165 %. A product that wrapped would turn negative or small; the check
// asks for a value still close to the top.
TEST_F(BattleRoll, HugeAttackStaysInsideTheIntRange) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_ATTACK] = 2147483000;
    d->data[CHAR_BATTLEFLG] = 0x40;
    a->data[CHAR_REBIRTHFLAG] = 1;
    a->data[CHAR_REBIRTHLEVEL] = 1;
    QueuedRandom q;
    q.push(10000).push(110).push(110).push(110);
    int damage = 0, guard = -1;
    BATTLE_rollHit(a, d, &damage, &guard, 0);
    EXPECT_GT(damage, 2000000000);
}

// The commands 43 and 44 are marked in the flag, while the full 100 is still taken each time: 900,
// 800, 700 and then 600. Command 43 is marked for physical and magic hits alike, and sleep takes
// the mark away.
TEST_F(BattleRoll, SpecialGuardParriesAndMagicGuardMarks) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_BATTLECOM1] = 43;
    d->data[CHAR_BATTLECOM3] = 999999;  // a technique without options: nothing is parried
    int damage = 100, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0);
    EXPECT_EQ(flag, BATTLE_DAMAGEFLAG_PARRY);
    EXPECT_EQ(d->data[CHAR_HP], 900);
    damage = 100;
    // The flag is read as well as written by the damage routines, so it is cleared before every
    // call; otherwise the mark of the last hit would be handed in with the next one.
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(flag, BATTLE_DAMAGEFLAG_PARRY);
    EXPECT_EQ(d->data[CHAR_HP], 800);
    d->data[CHAR_BATTLECOM1] = 44;
    damage = 100;
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 0);
    EXPECT_EQ(flag, BATTLE_DAMAGEFLAG_MAGICGUARD);
    EXPECT_EQ(d->data[CHAR_HP], 700);
    d->data[CHAR_BATTLECOM1] = 43;
    entryOf(d)->data[BATTLE_ENTRY_SLEEP] = 1;  // an asleep guard does not parry
    damage = 100;
    flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(d->data[CHAR_HP], 600);
}

// A caller can pass this flag in to say that the attack breaks barriers and does nothing else.
// Finding no barrier, the routine sets the damage to 0 and hands the flag back unchanged.
TEST_F(BattleRoll, BarrierBreakerWithoutBarrierDoesNothing) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    int damage = 100, flag = BATTLE_DAMAGEFLAG_BREAK_ONLY;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0);
    EXPECT_EQ(flag, BATTLE_DAMAGEFLAG_BREAK_ONLY);
    EXPECT_EQ(damage, 0);
    EXPECT_EQ(d->data[CHAR_HP], 1000);
}

// The value is stored in the battle entry of the character. For somebody who is not in this battle
// there is no entry to hold it, so setting it has no effect and reading it gives 0.
TEST_F(BattleRoll, EntryMagicDamageOfCharactersWithoutEntry) {
    Chara* d = fighter(1, 0);
    BATTLE_setEntryMagicDamage(battle, d, 7);
    EXPECT_EQ(BATTLE_getEntryMagicDamage(battle, d), 7);
    EXPECT_EQ(entryOf(d)->data[BATTLE_ENTRY_MAGICDAMAGE], 7);
    Chara* outside = bagPlayer(++fd, "outside", 6, 6);
    BATTLE_setEntryMagicDamage(battle, outside, 9);
    EXPECT_EQ(BATTLE_getEntryMagicDamage(battle, outside), 0);
}

}  // namespace

namespace {

// Weapons and armour whose monster attribute names an enemy base add that base's tribe rate.
TEST_F(BattleRoll, EquipmentTribeRate) {
    // One row of the enemy base file: the name comes first and the numbered columns after it,
    // hence the 1 added to every column index. Base 77 gets tribe 6, the beasts, and its technique
    // columns are left empty.
    std::vector<std::string> f(46, "0");
    f[0] = "beast";
    f[1] = "77";
    f[1 + ENEMYBASE_TRIBE] = "6";
    for (int i = ENEMYBASE_TECH1; i < ENEMYBASE_INTNUM; ++i) f[1 + i] = "";
    worldtest::setupFile(SetupConfig.enemybasefile, tmp, "base.txt", worldtest::tabs(f));
    ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    d->data[CHAR_CURRENTTRIBE] = 3;  // flying: beasts do 10 % more
    a->data[CHAR_CURRENTTRIBE] = 3;
    const int sword = worldtest::makeItem(910, 0);
    ITEM_itemArray[sword].part.data[ITEMSET_MONSTERATTRIB] = 77;
    CHAR_itemIndexes(a)[ITEM_PLACE_RIGHTHAND] = sword;
    EXPECT_EQ(BATTLE_getEquipTribeRate(a, d), 10);
    // The attacker's own part uses its CHAR_TRIBE, still 0, and not the CHAR_CURRENTTRIBE of 3 set
    // above. The weapon's 10 is added on top.
    EXPECT_EQ(BATTLE_calcTribeDmgRate(a, d), 10 + BATTLE_getTribeRate(0, 3));
    // Armour: a flying attacker against beast armour, -15 x 2 pieces / 4.
    for (int place : {ITEM_PLACE_HEAD, ITEM_PLACE_BODY}) {
        const int armour = worldtest::makeItem(911 + place, place == ITEM_PLACE_HEAD ? 8 : 10);
        ITEM_itemArray[armour].part.data[ITEMSET_MONSTERATTRIB] = 77;
        CHAR_itemIndexes(d)[place] = armour;
    }
    // The armour part is a whole-number division: -30 / 4 gives -7, so weapon and armour together
    // come to 3.
    EXPECT_EQ(BATTLE_getEquipTribeRate(a, d), 10 + (-15 * 2) / 4);
    ITEM_itemArray[sword].part.data[ITEMSET_MONSTERATTRIB] = 78;  // names no base
    EXPECT_EQ(BATTLE_getEquipTribeRate(a, d), (-15 * 2) / 4);
    // The enemy tables are global, so they are released before the next test runs.
    ENEMY_endTables();
}

}  // namespace

namespace {

// The damage and healing events as the damage routines fire them, with a real script state.
class BattleDamageScript : public BattleRoll {
  protected:
    // The Lua function calc keeps its arguments in the global seen and returns the global answer.
    // A test can thus choose the event's answer beforehand and inspect afterwards what was passed.
    // Both events share this one function.
    void SetUp() override {
        BattleRoll::SetUp();
        openScript(nullptr);
        ASSERT_EQ(exec("function calc(...) seen = {...} return answer end\n"
                       "function seenText() return table.concat(seen, ',') end"),
                  "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "calc");
        NPC_Lua_RegisterEvent("BattleHealCalculateEvent", "calc");
    }
};

// The script gets attacker, defender, the damage twice, the battle, three commands of each
// fighter, the kind of hit and the step, 13 values in all. Its answer of 35 replaces the damage of
// 100, so the defender falls to 965.
TEST_F(BattleDamageScript, DamageEventSeesTheHitAndDecidesTheDamage) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 2);
    a->data[CHAR_BATTLECOM2] = 12;
    ASSERT_EQ(exec("answer = 35"), "");
    // These tests call the damage routine without rolling first, so the result that BATTLE_rollHit
    // would have left behind is set by hand. The event derives the kind of hit from it.
    BATTLE_lastHitResult = BATTLE_HIT_NORMAL;
    int damage = 100, flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0);
    EXPECT_EQ(damage, 35);
    EXPECT_EQ(d->data[CHAR_HP], 965);
    const std::string ids = std::to_string(a->data[CHAR_INDEX]) + "," + std::to_string(d->data[CHAR_INDEX]);
    EXPECT_EQ(eval("seenText()"), ids + ",100,100," + std::to_string(battle) + ",4,12,-1,4,-1,-1,0,0");

    BATTLE_lastHitResult = BATTLE_HIT_CRITICAL;  // a critical hit inside a combination
    damage = 100;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 1);
    // Argument 12 is the kind of hit. The same critical result is reported as 10 inside a
    // combination and as 1 outside it.
    EXPECT_EQ(eval("seen[12]"), "10");
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 0);
    EXPECT_EQ(eval("seen[12]"), "1");

    entryOf(d)->data[BATTLE_ENTRY_ATKABSORB] = 1;  // absorbed: step 1, critical in a combination 9
    damage = 100;
    flag = 0;
    BATTLE_calcPhysicalDamage(a, d, &damage, &flag, BATTLE_PHYSICAL_ATTACK, 1);
    EXPECT_EQ(eval("seen[12] .. ':' .. seen[13]"), "9:1");

    ASSERT_EQ(exec("answer = 'none'"), "");  // not a number: the damage stays
    BATTLE_lastHitResult = BATTLE_HIT_NORMAL;
    damage = 70;
    flag = 0;
    BATTLE_calcMagicDamage(a, d, &damage, &flag, BATTLE_MAGIC_NORMAL, 1);
    EXPECT_EQ(damage, 70);
    EXPECT_EQ(eval("seen[12] .. ':' .. seen[13]"), "14:0");
}

// Without a healer, its index and its three commands are all passed as -1, and the battle is taken
// from the target. The kind of healing, 2, comes through as argument 12, and the script's 12 is
// returned as the amount.
TEST_F(BattleDamageScript, HealEventWithoutHealer) {
    Chara* t = fighter(1, 0);
    ASSERT_EQ(exec("answer = 12"), "");
    EXPECT_EQ(NPC_Lua_NL_BattleHealCalculateCallBack(nullptr, t, 50, 2), 12);
    EXPECT_EQ(eval("seenText()"), "-1," + std::to_string(t->data[CHAR_INDEX]) + ",50,50," +
                                      std::to_string(battle) + ",-1,-1,-1,4,-1,-1,2,0");
}

}  // namespace

namespace {

// The guard breakers with real techniques and the option hook answered by a script.
constexpr int kBreakSkill = 1, kBreakJob = 1;
// Technique numbers used in the files below: one with a "DD:" of 50, one without options, one with
// a "DD2:" of 20, and one whose "DD:" is the largest int.
constexpr int kGuardBreak = 7100, kBreakNoOption = 7200, kBreakDd2 = 7300, kHugeDd = 7400;

// Adds real job, skill and technique files and a script that answers the option event, so that the
// damage rates of guard breaking commands come from technique options.
class BattleRollTech : public BattleRoll {
  protected:
    void SetUp() override {
        BattleRoll::SetUp();
        worldtest::setSkillRules();
        using worldtest::tabs;
        // Builds one row of the technique file. The option string, the technique number and the
        // skill it belongs to are the parts that matter to these tests; the rest are plain filler
        // values.
        const auto tech = [](const char* name, int id, const char* option) {
            return tabs({name, "TECH_None", option, std::to_string(id), "0", std::to_string(kBreakSkill), "1",
                         "0", "0", "0", "0", "5", "0", "-1", "-1"});
        };
        readSkillFiles({.jobs = worldtest::jobRow("Breaker", kBreakJob),
                        .skills = worldtest::skillRow({"Break", kBreakSkill, 1, 10, 1}),
                        .skillExp = tabs({"1", "0", "100", "300", "600"}),
                        .skillLv = tabs({"1", std::to_string(kBreakSkill), std::to_string(kBreakJob), "10"}),
                        .techs = tech("Break", kGuardBreak, "DD:50") + tech("Crack", kBreakNoOption, "") +
                                 tech("Split", kBreakDd2, "DD2:20") +
                                 tech("Huge", kHugeDd, "DD:2147483647")});
        // A failed ASSERT inside the reading helper returns from that helper only. Without this
        // check the setup would go on with techniques that were not loaded.
        if (HasFatalFailure()) return;
        openScript(nullptr);
        ASSERT_EQ(
            exec("bonus = 0\n"
                 "function option(c, key, id, v) if key == 'DD2:' then return v + bonus end return v end"),
            "");
        NPC_Lua_RegisterEvent("TechOptionEvent", "option");
    }
};

// Command 22 works the other way round from a normal attack: a guarding or specially guarding
// defender takes 720 and 50 % more, 1080, and no portion is drawn for the guard. A defender that
// does not guard takes nothing.
TEST_F(BattleRollTech, GuardBreakAddsItsDdPercentOnAGuardingDefenderOnly) {
    struct Case {
        const char* what;
        int defenderCommand;
        int damage;
    };
    const Case cases[] = {
        {"guarding", 1, 1080},  // 720 and 50 % more, no guard portion
        {"special guard", 43, 1080},
        {"open", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[CHAR_ATTACK] = 240;
        a->data[CHAR_BATTLECOM1] = 22;
        a->data[CHAR_BATTLECOM3] = kGuardBreak;
        d->data[CHAR_BATTLECOM1] = c.defenderCommand;
        d->data[CHAR_BATTLEFLG] = 0x40;
        QueuedRandom q;
        q.push(10000).push(100);  // no critical, spread 100
        int damage = 0, guard = -1;
        EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
        EXPECT_EQ(damage, c.damage);
        EXPECT_EQ(q.left(), 0u);
    }
}

// On an open defender, command 4003 adds the "DD2:" percentage to 720: 20 gives 864 and 50 gives
// 1080. The option event is asked even when the technique has no such option, so the script alone
// can grant the 50.
TEST_F(BattleRollTech, GuardBreakExOnAnOpenDefenderTakesItsDd2ThroughTheOptionHook) {
    struct Case {
        const char* what;
        int tech;
        int bonus;  // what the script adds to the "DD2:" number
        int damage;
    };
    const Case cases[] = {
        {"no DD2, no bonus", kBreakNoOption, 0, 720},
        {"no DD2, the hook grants 50", kBreakNoOption, 50, 1080},
        {"DD2 20", kBreakDd2, 0, 864},
        {"DD2 20 and 30 more", kBreakDd2, 30, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script's global survives from row to row, so it is set anew before every roll.
        ASSERT_EQ(exec("bonus = " + std::to_string(c.bonus)), "");
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[CHAR_ATTACK] = 240;
        a->data[CHAR_BATTLECOM1] = 4003;
        a->data[CHAR_BATTLECOM3] = c.tech;
        d->data[CHAR_BATTLEFLG] = 0x40;
        QueuedRandom q;
        q.push(10000).push(100);
        int damage = 0, guard = -1;
        EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
        EXPECT_EQ(damage, c.damage);
        EXPECT_EQ(q.left(), 0u);
    }
}

}  // namespace

namespace {

// An attack whose "DD:" sets the damage rate: the largest number the option can hold still raises the
// damage (the rate is taken without wrapping) and the damage stays inside the int range.
TEST_F(BattleRollTech, TheLargestDdRateRaisesTheDamageToTheTop) {
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_ATTACK] = 240;
    a->data[CHAR_BATTLECOM1] = 42;
    a->data[CHAR_BATTLECOM3] = kHugeDd;
    QueuedRandom q;
    q.push(10000).push(100);  // no dodge roll for this kind; no critical, spread 100
    int damage = 0, guard = -1;
    EXPECT_EQ(BATTLE_rollHit(a, d, &damage, &guard, 0), BATTLE_HIT_NORMAL);
    // 720 multiplied by a percentage of 2147483647 lies far beyond an int, so the result has to
    // stop at INT_MAX.
    EXPECT_EQ(damage, INT_MAX);
    EXPECT_EQ(q.left(), 0u);
}

// A script may write tribe pairs beyond the table: the key keeps the defender's low byte, as the
// lookup does, and an attacker tribe outside a byte writes nothing the lookup could alias.
TEST_F(BattleRoll, OverrideMapKeysAsTheLookupReadsThem) {
    BATTLE_setTribeRate(5, 300, 40);
    EXPECT_EQ(BATTLE_getTribeRate(5, 300), 40);
    EXPECT_EQ(BATTLE_getTribeRate(5, 44), 40);  // 300 & 255
    // If the attacker tribe were cut to its low byte as well, 300 would land on 44 and change the
    // rate of another tribe. The write is dropped, and both 300 and 44 read 0.
    BATTLE_setTribeRate(300, 5, 70);
    EXPECT_EQ(BATTLE_getTribeRate(300, 5), 0);
    EXPECT_EQ(BATTLE_getTribeRate(44, 5), 0);
    BATTLE_setTribeRate(3, 4, 33);  // inside the table
    EXPECT_EQ(BATTLE_getTribeRate(3, 4), 33);
    // This pair lies in the shared table itself, so the value is put back for the tests that
    // follow; the override for defender 44 is cleared in the same way.
    BATTLE_setTribeRate(3, 4, 20);
    BATTLE_setTribeRate(5, 44, 0);
}

// Script-set tribe rates at the top of the int range: the table part, the weapon part and the armour
// part add up without wrapping.
TEST_F(BattleRoll, HugeTribeRatesAddUpInsideTheIntRange) {
    std::vector<std::string> f(46, "0");
    f[0] = "beast";
    f[1] = "77";
    f[1 + ENEMYBASE_TRIBE] = "6";
    for (int i = ENEMYBASE_TECH1; i < ENEMYBASE_INTNUM; ++i) f[1 + i] = "";
    worldtest::setupFile(SetupConfig.enemybasefile, tmp, "base.txt", worldtest::tabs(f));
    ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_CURRENTTRIBE] = 3;
    d->data[CHAR_CURRENTTRIBE] = 3;
    const int sword = worldtest::makeItem(910, 0);
    ITEM_itemArray[sword].part.data[ITEMSET_MONSTERATTRIB] = 77;
    CHAR_itemIndexes(a)[ITEM_PLACE_RIGHTHAND] = sword;
    for (int place : {ITEM_PLACE_HEAD, ITEM_PLACE_BODY}) {
        const int armour = worldtest::makeItem(911 + place, place == ITEM_PLACE_HEAD ? 8 : 10);
        ITEM_itemArray[armour].part.data[ITEMSET_MONSTERATTRIB] = 77;
        CHAR_itemIndexes(d)[place] = armour;
    }
    // The three pairs feed three different parts of the sum. The weapon part alone already reaches
    // INT_MAX, and two armour pieces would add about half as much again, so each addition has to
    // stop at the limit.
    BATTLE_setTribeRate(6, 3, INT_MAX);  // the weapon's beast against a flying defender
    BATTLE_setTribeRate(3, 6, INT_MAX);  // a flying attacker against beast armour
    BATTLE_setTribeRate(0, 3, INT_MAX);  // the attacker's own tribe
    EXPECT_EQ(BATTLE_getEquipTribeRate(a, d), INT_MAX);
    EXPECT_EQ(BATTLE_calcTribeDmgRate(a, d), INT_MAX);
    BATTLE_setTribeRate(6, 3, INT_MIN);
    BATTLE_setTribeRate(3, 6, INT_MIN);
    BATTLE_setTribeRate(0, 3, INT_MIN);
    EXPECT_EQ(BATTLE_getEquipTribeRate(a, d), INT_MIN);
    EXPECT_EQ(BATTLE_calcTribeDmgRate(a, d), INT_MIN);
    // Puts back the 10 and -15 that the equipment test expects of these pairs, so that the order
    // in which the tests run does not matter.
    BATTLE_setTribeRate(6, 3, 10);
    BATTLE_setTribeRate(3, 6, -15);
    BATTLE_setTribeRate(0, 3, 0);
    ENEMY_endTables();
}

// The experience of defeated enemies adds up in the pool and in the killer's tally without wrapping.
TEST_F(BattleRoll, EnemyExperienceSumsStopAtTheTop) {
    BattleArray[battle].type = BATTLE_TYPE_NORMAL;
    BattleArray[battle].gainMode = 0;
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // Empties the item slots of the enemy, so that its defeat concerns the experience and nothing
    // it carries.
    for (int i = 0; i < CHAR_itemSlotNum(); ++i) CHAR_itemIndexes(e)[i] = -1;
    e->data[CHAR_EXP] = 100;
    // Tally and pool both start 10 below the top. The 100 experience of the enemy would wrap
    // either of them, and both must stop at INT_MAX instead.
    a->data[CHAR_BATTLEEXP] = INT_MAX - 10;
    BattleArray[battle].expPool = INT_MAX - 10;
    const int list[] = {0, -1};
    BATTLE_handleDefeat(battle, a, e, list);
    EXPECT_EQ(BattleArray[battle].expPool, INT_MAX);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], INT_MAX);
    e->data[CHAR_EXP] = INT_MAX;
    BATTLE_shareKillRewards(battle, a, e, 1, 2);
    EXPECT_EQ(BattleArray[battle].expPool, INT_MAX);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], INT_MAX);
    BATTLE_addDuelPointToSide(battle, 0, INT_MAX);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], INT_MAX);
    // INT_MAX plus INT_MIN is -1, which is still in range. It takes the second call to go below
    // the bottom, where the tally has to stop at INT_MIN.
    BATTLE_addDuelPointToSide(battle, 0, INT_MIN);
    BATTLE_addDuelPointToSide(battle, 0, INT_MIN);
    EXPECT_EQ(a->data[CHAR_BATTLEEXP], INT_MIN);
}

// Repeated hits counted from a first entry inside side 0 draw among every standing fighter from it
// up to entry 19, more than one side holds.
TEST_F(BattleRoll, RepeatedHitsDrawAmongTheWholeRangeUpToNineteen) {
    ASSERT_EQ(CHAR_initCharArray(4, 4, 16), 1);  // room for fifteen fighters
    // Fills entries 5 to 19 without a gap: n / 10 is the side and n % 10 the slot, so 5 to 9 stand
    // on side 0 and 10 to 19 on side 1.
    for (int n = 5; n <= 19; ++n) {
        Chara* c = worldtest::newChara(2, CHAR_TYPEENEMY);
        ASSERT_NE(c, nullptr);
        BattleEntry* e = &BattleArray[battle].side[n / 10].entry[n % 10];
        BATTLE_resetEntry(e);
        BATTLE_setEntryChara(e, c);
        e->data[BATTLE_ENTRY_BID] = n % 10;
        e->data[BATTLE_ENTRY_SIDE] = n / 10;
    }
    QueuedRandom q;
    q.push(13);  // the fourteenth of entries 5-19
    // Two hits on entry 19, closed by -1. The second entry is drawn anew from the fifteen
    // fighters, which makes the range 0 to 14, and a draw of 13 counted from entry 5 gives 18.
    int list[] = {19, 19, -1};
    BATTLE_spreadRepeatedTargets(battle, 2, list, 5);
    EXPECT_EQ(list[1], 18);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 14}}));
}

}  // namespace
