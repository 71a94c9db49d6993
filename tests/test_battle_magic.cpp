// Attack magic and the magic resistance file: the spell through the action dispatch and on its own,
// its power, element, resistance, critical and rebirth terms, the records by barrier, knock-outs and
// the reflection group, and the resistance file's reader, grades and draw; in-process, with the
// random draws served from a queue and the damage, rate and resistance seen through script events.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_rss.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;
using battletest::Range;

constexpr int kJob = 1;
constexpr int kSkillFire = 21;
constexpr int kSkillEarth = 27;
constexpr int kSkillWater = 20;

// Movies print ids in hexadecimal: this one as s1101, and the drain spell 4402 as s1132.
constexpr int kFire = 0x1101;      // "AR:100", level 1, 10 FP
constexpr int kFireLv2 = 4410;     // the same at level 2
constexpr int kEarthWater = 4400;  // an earth spell whose option gives water 50
constexpr int kWater = 4401;       // a water spell
constexpr int kDrain = 4402;       // power from "D1:" and "D2:" on a single target
// The spell file gives this row level 1, but for an enemy or pet the level in the id is the one
// that shapes the power.
constexpr int kEnemyFire = 4405;   // level 5 by its id
constexpr int kSpellFp = 10;

// All rows share one handler and one cost, so the spells differ by skill, level and option text
// alone.
std::string spellRow(const char* name, int id, int skill, int level, const char* option) {
    return battletest::battleTechRow({.name = name,
                                      .handler = "TECH_Attack_Magic",
                                      .id = id,
                                      .skill = skill,
                                      .option = option,
                                      .forcePoint = kSpellFp,
                                      .level = level});
}

// A row of the resistance file: grade, the given values and weights (the rest 0) and the total.
std::string rssRow(int grade, const std::vector<int>& values, const std::vector<int>& weights, int total) {
    // A full row has 32 fields: the grade, 15 values, 15 weights and the total. Lists shorter than
    // 15 are filled up with 0. The total is passed separately so that a test can make it disagree
    // with the sum of the weights.
    std::vector<std::string> c = {num(grade)};
    for (int i = 0; i < BATTLE_RSS_VALUES; ++i)
        c.push_back(num(i < static_cast<int>(values.size()) ? values[i] : 0));
    for (int i = 0; i < BATTLE_RSS_VALUES; ++i)
        c.push_back(num(i < static_cast<int>(weights.size()) ? weights[i] : 0));
    c.push_back(num(total));
    return worldtest::tabs(c);
}

// The fixture builds a mage and his targets, queues the random draws, and hooks script functions
// onto the damage, power rate, resistance and critical events. These write down what they are
// given before they answer, so a test can check a number in the middle of the calculation as well
// as the HP and the movie at its end.
class BattleMagic : public battletest::BattleFixture {
  protected:
    BattleMagic() : BattleFixture({.defaultRules = true, .fighting = true}) {
        look.fp = 100;
        look.enemiesArePlayers = true;
        openAction = true;  // a spell closes the open action
    }
    void SetUp() override {
        BattleFixture::SetUp();
        if (HasFatalFailure()) return;
        readJobSkillFiles({.job = "Mage",
                           .jobId = kJob,
                           .levelSkill = kSkillFire,
                           .skills = worldtest::skillRow({"Fire", kSkillFire, 3, 10, 1}) +
                                     worldtest::skillRow({"Earth", kSkillEarth, 3, 10, 1}) +
                                     worldtest::skillRow({"Water", kSkillWater, 3, 10, 1}),
                           .techs = spellRow("Fire", kFire, kSkillFire, 1, "AR:100") +
                                    spellRow("Fire2", kFireLv2, kSkillFire, 2, "AR:100") +
                                    spellRow("EarthWater", kEarthWater, kSkillEarth, 1, "AR:100 M2:50") +
                                    spellRow("Water", kWater, kSkillWater, 1, "AR:100") +
                                    spellRow("Drain", kDrain, kSkillFire, 1, "D1:100 D2:100") +
                                    spellRow("EnemyFire", kEnemyFire, kSkillFire, 1, "AR:100")});
        // A fatal failure in the reader leaves SetUp running, so it is checked before the script
        // and the events are set up.
        if (HasFatalFailure()) return;
        resetActionState();
        openBareScript();
        // The lists take the value as computed, ahead of any replacement: with pin at 35 the seen
        // list still holds the formula's damage. As long as pin, rateAnswer and critAnswer are
        // unset they are nil, and the functions hand their input back unchanged.
        ASSERT_EQ(exec("seen = {} kinds = {} rates = {} rss = {} "
                       "function Dmg(a, d, dmg, dmg2, bi, ak, at, as, dk, dt, ds, kind, step) "
                       "  seen[#seen + 1] = dmg kinds[#kinds + 1] = kind "
                       "  if pin then return pin end return dmg end "
                       "function Rate(b, c, t, r) rates[#rates + 1] = r "
                       "  if rateAnswer then return rateAnswer end return r end "
                       "function Rss(b, c, t, r) rss[#rss + 1] = r return r end "
                       "function Crit(a, d, r) return critAnswer or r end"),
                  "");
        // Events are tied to functions by name. A test that defines Rate again therefore changes
        // what the event runs, with no second registration.
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "Dmg");
        NPC_Lua_RegisterEvent("BattleMagicDamageRateEvent", "Rate");
        NPC_Lua_RegisterEvent("BattleMagicRssRateEvent", "Rss");
        NPC_Lua_RegisterEvent("CalcCriticalRateEvent", "Crit");
    }
    void TearDown() override {
        // The resistance table is a global taken from the program's own allocator. It is freed
        // with the matching call, and pointer and count are cleared together, so the next test
        // does not search freed rows.
        MyFreeIfSet(BATTLE_rssTable, __FILE__, __LINE__);
        BATTLE_rssTable = nullptr;
        BATTLE_rssNum = 0;
        BattleFixture::TearDown();
    }
    // No attributes, tribe, critical, state or resistance; spirit 100 and magic attack 10.
    void shapeFighter(Chara* c, BattleEntry*, int kind) override {
        plainFighter(c);
        c->data[CHAR_SPIRIT] = 100;
        c->data[CHAR_BUFFCRITICAL] = 0;
        // Clears just the knock-out bit, so a fighter can stand up again in a slot where an
        // earlier round fell.
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
        // Pets keep their rider link in these slots.
        if (kind != CHAR_TYPEPET) {
            // Magic attack 10 is the point where a level-1 spell gets no bonus from it, which
            // keeps the second power term at 0.
            c->data[CHAR_MAGICATTACK] = 10;
            c->data[CHAR_MAGICDEFENCE] = 0;
        }
    }
    // The usual caster: a player of spirit 143 and magic attack 40 in entry 0 about to cast `tech`
    // (rate 132 against spirit 100).
    Chara* caster(int tech = kFire, int kind = BATTLE_COM_ATTACKMAGIC, int target = 10) {
        // Spirit 143 brings the first term to its cap of 0.8, and magic attack 40 the second to
        // its cap of 0.4. The band factor is 1.1, so the rate is (0.8 + 0.4) x 1.1 x 100 = 132.
        // Most damage figures below start from this number.
        Chara* a = fighter(0, 0);
        a->data[CHAR_SPIRIT] = 143;
        a->data[CHAR_MAGICATTACK] = 40;
        command(a, kind, target, tech);
        return a;
    }
    // Empties the lists but leaves pin and the prepared answers alone, so they last through all
    // rounds of a table.
    void clearCollected() { ASSERT_EQ(exec("seen = {} kinds = {} rates = {} rss = {}"), ""); }
    // Writes the resistance file and reads it; the reader's output.
    std::string readRss(const std::string& text, int expect = 1) {
        worldtest::setupFile(SetupConfig.rssfile, tmp, "rss.txt", text);
        // The capture has to start before the reader runs and is collected right after it, since
        // the reader reports on standard output.
        testing::internal::CaptureStdout();
        EXPECT_EQ(BATTLE_ReadRssFile(), expect);
        return stdoutText();
    }
};

// ---- through the dispatch ------------------------------------------------------------------------------

TEST_F(BattleMagic, TheAttackSpellWritesItsLeadOneRecordAndTheCloseAndTakesItsFp) {
    Chara* a = caster();
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // With the damage pinned, the movie and the HP can be checked exactly without the power
    // formula having a say: 35 is 23 in hexadecimal.
    ASSERT_EQ(exec("pin = 35"), "");
    QueuedRandom q;
    // The one draw is the spread in percent, and 100 leaves the damage as it is. The empty queue
    // at the end proves that it was really taken.
    q.push(100);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d23|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kSpellFp);
    EXPECT_EQ(e->data[CHAR_HP], 1000 - 35);
    // The fixture had opened an action, and the spell closes it through the dispatch.
    EXPECT_EQ(open, 0);
    EXPECT_EQ(q.left(), 0u);
}

TEST_F(BattleMagic, TheDrainSpellGivesTheCasterHalfTheDamage) {
    Chara* a = caster(kDrain, BATTLE_COM_DORAIN);
    // The caster starts well below full HP, so the gain is not cut off at his maximum. Half of 35
    // is 17.5, of which 17 is given.
    a->data[CHAR_HP] = 500;
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    ASSERT_EQ(exec("pin = 35"), "");
    QueuedRandom q;
    q.push(100);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1132|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d23|FF|");
    EXPECT_EQ(e->data[CHAR_HP], 1000 - 35);
    EXPECT_EQ(a->data[CHAR_HP], 500 + 17);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kSpellFp);
    // The option has two parts, "D1:" and "D2:", yet the power rate is worked out once for the
    // single target.
    EXPECT_EQ(collected("rates").size(), 1u);
}

TEST_F(BattleMagic, ShortFpWritesNothingAndKeepsTheFp) {
    Chara* a = caster();
    fighter(1, 0, CHAR_TYPEENEMY);
    // 9 FP against a cost of 10. The check comes first, so neither a lead is written nor FP taken.
    a->data[CHAR_FP] = kSpellFp - 1;
    QueuedRandom q;
    // The queue is left empty because a refused spell is expected to ask for no random number.
    act(a, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], kSpellFp - 1);
}

// ---- the lead
// ------------------------------------------------------------------------------------------------

TEST_F(BattleMagic, TheMagicAttackItemWritesTechnique1900WithNoFp) {
    // The technique is -1: an item has no row in the technique file, hence the cost of f0 in the
    // lead.
    Chara* a = caster(-1, BATTLE_COM_ITEM);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    // No technique row: no element, so the attribute term is 0; 132 x 1.2 against an enemy.
    EXPECT_EQ(movie(), "SKL|s76C|f0|i49|l1E|pFFFFFFFF|0|a0|A|f1|d9E|FF|");
    // The technique number is also written back over the -1 in the command.
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], 1900);
    EXPECT_EQ(e->data[CHAR_HP], 1000 - 158);

    // Without a target the item still writes its lead and the close.
    BATTLE_movieClear();
    // With its only target down the item still shows its use, unlike a spell from the technique
    // file, which writes nothing at all in that case.
    knockOut(e);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    EXPECT_EQ(movie(), "SKL|s76C|f0|i49|l1E|pFFFFFFFF|0|a0|FF|");
}

TEST_F(BattleMagic, TheMagicAttackItemCastsAtTheCommandTargetAndSpendsOneUse) {
    Chara* a = caster(-1, BATTLE_COM_ITEM);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    constexpr int kBagSlot = 8;
    const int item = worldtest::makeItem(5100, 20, 2, 2);
    ASSERT_GT(item, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, a, kBagSlot, item);
    openItemLog();
    QueuedRandom q;
    q.push(100);
    // The target comes from the stored command, entry 10, and the item's use goes through the same
    // spell code as the direct call above.
    ITEM_useMagicAttack(a, e, kBagSlot, 0);
    // Power 0: the spell lands its least damage.
    EXPECT_EQ(movie(), "SKL|s76C|f0|i49|l1E|pFFFFFFFF|0|a0|A|f1|d1|FF|");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
    EXPECT_NE(itemLog().find("Use"), std::string::npos) << itemLog();

    // An empty slot or a user outside any entry casts nothing.
    clearBuffers();
    // The two refusals are tried in this order so that each has one cause: first an empty slot
    // while the user still stands in battle, then the filled slot once his battle index is gone.
    ITEM_useMagicAttack(a, e, kBagSlot + 1, 0);
    a->data[CHAR_BATTLEINDEX] = -1;
    ITEM_useMagicAttack(a, e, kBagSlot, 0);
    EXPECT_EQ(movie(), "");
    // Still 1 after both refusals: a use is spent only when the spell is cast.
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
}

TEST_F(BattleMagic, OtherKindsNoTargetAndNoCasterWriteNothing) {
    Chara* a = caster();
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    QueuedRandom q;
    // A healing command reaches the attack spell with everything else in order, so the command
    // kind alone turns it away.
    command(a, BATTLE_COM_HEALMAGIC, 10, kFire);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    EXPECT_EQ(movie(), "");
    command(a, BATTLE_COM_ATTACKMAGIC, 10, kFire);
    // Entry 5 is empty, so there is no caster to read a command from.
    BATTLE_AttackMagic(battle, 5, 10, 100);  // nobody in entry 5
    EXPECT_EQ(movie(), "");
    knockOut(e);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(e->data[CHAR_HP], 1000);
}

TEST_F(BattleMagic, AFieldThatBlocksSpellsEndsTheSpellAfterItsLead) {
    caster();
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // The field is given an attribute that stops spells before the cast begins.
    BattleArray[battle].fieldAttribute[0] = 0x10;
    BattleArray[battle].fieldAttribute[1] = 2;
    QueuedRandom q;
    BATTLE_AttackMagic(battle, 0, 10, 100);
    // The lead and its close are written, and the field's own CHT group follows after them. The
    // comparison covers the beginning of the text alone.
    EXPECT_EQ(movie().rfind("SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|FF|CHT|14|4|3|0|", 0), 0u) << movie();
    EXPECT_EQ(e->data[CHAR_HP], 1000);
    // The damage event did not fire, so the spell ended before any damage was worked out, not with
    // damage of 0.
    EXPECT_EQ(collected("seen").size(), 0u);
}

// ---- the power rate
// --------------------------------------------------------------------------------------------

TEST_F(BattleMagic, ThePowerRateComesFromTheSpiritAndMagicAttackTermsAndTheBand) {
    struct Case {
        const char* what;
        int kind;  // of the caster
        int spirit, magicAttack, targetSpirit, tech;
        double rate;
    };
    // At h 100, A is 0.65 and B 0, so 0.65 x 0.7 gives 45.5; magic attack 12 adds B = 0.2 and 0.85
    // x 0.7 gives 59.5. Spirit 70 and 69 lie on the two sides of a band edge: 0.46 x 0.3 = 13.8,
    // but 0.45 x 0.1 = 4.5. The enemy at h 100 has A = 0.36 and a milder band: 0.36 x 0.95 = 34.2.
    const Case cases[] = {
        {"A 0.93 to 0.8, B 3 to 0.4, h 143", CHAR_TYPEPLAYER, 143, 40, 100, kFire, 132},
        {"h 130: 1.1", CHAR_TYPEPLAYER, 130, 10, 100, kFire, 88},
        {"h 119: 1.0", CHAR_TYPEPLAYER, 119, 10, 100, kFire, 77},
        {"h 113: 0.9", CHAR_TYPEPLAYER, 113, 10, 100, kFire, 65.7},
        {"h 100: 0.7", CHAR_TYPEPLAYER, 100, 10, 100, kFire, 45.5},
        {"h 70: 0.3", CHAR_TYPEPLAYER, 70, 10, 100, kFire, 13.8},
        {"h 69: 0.1", CHAR_TYPEPLAYER, 69, 10, 100, kFire, 4.5},
        {"B below its cap", CHAR_TYPEPLAYER, 100, 12, 100, kFire, 59.5},
        {"level 2 wants more of both", CHAR_TYPEPLAYER, 143, 40, 100, kFireLv2, 88},
        {"an enemy at level 5 by its id, h 223", CHAR_TYPEENEMY, 223, 0, 100, kEnemyFire, 88},
        {"an enemy at h 100: 0.95", CHAR_TYPEENEMY, 100, 0, 100, kEnemyFire, 34.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCollected();
        BATTLE_movieClear();
        Chara* a = fighter(0, 0, c.kind);
        Chara* t = fighter(1, 0);
        a->data[CHAR_SPIRIT] = c.spirit;
        // The magic attack column counts for players alone; an enemy row keeps what the fixture
        // gave it.
        if (c.kind == CHAR_TYPEPLAYER) a->data[CHAR_MAGICATTACK] = c.magicAttack;
        t->data[CHAR_SPIRIT] = c.targetSpirit;
        command(a, BATTLE_COM_ATTACKMAGIC, 10, c.tech);
        QueuedRandom q;
        q.push(100);
        BATTLE_AttackMagic(battle, 0, 10, 100);
        const std::vector<double> rates = collected("rates");
        // One target means one call of the rate event. The count is asserted before the first
        // value is read.
        ASSERT_EQ(rates.size(), 1u);
        // The rate is a fraction, so it is compared with a small tolerance and not for equality.
        EXPECT_NEAR(rates[0], c.rate, 1e-3);
    }
}

// A pet at level 5 lacks the magic attack for a bonus of its own, so the second term comes from
// the rider. It is held at 0.2, half of a player's cap: (0.36 + 0.2) x 0.95 x 100 = 53.2.
TEST_F(BattleMagic, ARiddenPetAddsItsRidersMagicAttackUpToItsCap) {
    Chara* rider = fighter(0, 1);
    rider->data[CHAR_MAGICATTACK] = 200;
    Chara* pet = fighter(0, 0, CHAR_TYPEPET);
    fighter(1, 0);
    command(pet, BATTLE_COM_ATTACKMAGIC, 10, kEnemyFire);
    // A 0.36; B trunc2((200 - 160) / 6 / 10 x 0.5) = 0.33 held at 0.2; h 100 gives 0.95.
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    const std::vector<double> rates = collected("rates");
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_NEAR(rates[0], 53.2, 1e-3);
    // The link is taken off again before the fixture clears its characters away.
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
}

// ---- the damage
// ------------------------------------------------------------------------------------------------

TEST_F(BattleMagic, TheDamageFollowsElementsAttributesResistanceAndTheTargetsState) {
    // The table holds grade 20 alone, with one value of 10 %. Targets without resistance still get
    // 0, as the rows expecting 0 show.
    readRss(rssRow(20, {10}, {1}, 1));
    struct Case {
        const char* what;
        int tech;
        int targetKind;
        std::function<void(Chara*)> shape;  // of the target, before the spell
        std::vector<int> draws;
        int damage;  // what the damage event sees
        double rss;  // what the resistance event sees
    };
    const auto none = [](Chara*) {};
    // The base is power x (1 + term / 100): 132 x 1.35 = 178.2, so 178 on a player, and x 1.2 =
    // 213.84, so 213 on an enemy. A spread of 95 makes it 169, and resistance of 10 % leaves
    // 160.38, so 160. Water on 100 fire is 178.2 x 0.7 = 124.74, so 124. Stone keeps 40 %, 71.28,
    // and magic guard half, 89.1.
    const Case cases[] = {
        {"fire on an enemy without attributes: term 35, x 1.2", kFire, CHAR_TYPEENEMY, none, {100}, 213, 0},
        {"fire on a player", kFire, CHAR_TYPEPLAYER, none, {100}, 178, 0},
        {"the spread", kFire, CHAR_TYPEPLAYER, none, {95}, 169, 0},
        {"earth with M2:50: shares 150, term 53", kEarthWater, CHAR_TYPEPLAYER, none, {100}, 201, 0},
        {"water on 100 fire: ap -30, term 35",
         kWater,
         CHAR_TYPEPLAYER,
         [](Chara* t) { t->data[CHAR_CURRENTFIRE] = 100; },
         {100},
         124,
         0},
        {"water on reversed 100 fire counts as 100 earth: term -34",
         kWater,
         CHAR_TYPEPLAYER,
         [](Chara* t) {
             t->data[CHAR_CURRENTFIRE] = 100;
             // The reversal is a state of the battle entry and not of the character. It turns the
             // fire into earth, so the term falls from 35 to -34: 132 x 0.66 x 0.7 = 60.98, and 60
             // is dealt.
             BATTLE_getCharaEntry(t)->data[BATTLE_ENTRY_ATTRREVERSE] = 2;
         },
         {100},
         60,
         0},
        {"resistance 17 at level 0: grade 20 draws 10 %",
         kFire,
         CHAR_TYPEPLAYER,
         [](Chara* t) { t->data[CHAR_MAGICDEFENCE] = 17; },
         {100},
         160,
         10},
        {"stone: 40 %",
         kFire,
         CHAR_TYPEPLAYER,
         [](Chara* t) { BATTLE_getCharaEntry(t)->data[BATTLE_ENTRY_STONE] = 2; },
         {100, 40},
         71,
         0},
        {"magic guard: a lone player keeps half",
         kFire,
         CHAR_TYPEPLAYER,
         [](Chara* t) { t->data[CHAR_BATTLECOM1] = BATTLE_COM_MAGICGUARD; },
         {100, 80},
         89,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCollected();
        BATTLE_movieClear();
        caster(c.tech);
        Chara* t = fighter(1, 0, c.targetKind);
        // The shape is applied after fighter(), which sets the target back to a plain one and
        // would wipe it out.
        c.shape(t);
        QueuedRandom q;
        // The first draw is the spread. The stone and magic guard rows queue a second one, which
        // their own rule takes.
        for (int d : c.draws) q.push(d);
        BATTLE_AttackMagic(battle, 0, 10, 100);
        EXPECT_EQ(q.left(), 0u);
        const std::vector<double> seen = collected("seen");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.damage);
        // The damage the event saw is the damage taken from the HP: nothing is added or cut after
        // the script has answered.
        EXPECT_EQ(t->data[CHAR_HP], 1000 - c.damage);
        // The resistance event fires once for the target even when the rate is 0.
        EXPECT_EQ(collected("rss"), std::vector<double>{c.rss});
    }
}

TEST_F(BattleMagic, TheSumCapScalesOnlyAbove40AndTheRatesScaleTheDamage) {
    struct Case {
        const char* what;
        std::function<void()> rules;
        int damage;
    };
    // M2:50 adds 50 to the spell's 100, so the shares sum to 150 and the damage is 201. A cap of
    // 100 scales them back to a term of 35 and thus to 178. A cap of 40 is not above the threshold
    // and changes nothing. The rate of 1.5 makes 201 x 1.5 = 301.5, cut to 301.
    const Case cases[] = {
        {"cap 40 never scales", [] { GameRules.magicmaxsumattr = 40; }, 201},
        {"cap 100 scales 150 shares by two thirds", [] { GameRules.magicmaxsumattr = 100; }, 178},
        {"damage-up 1.5", [] { BATTLE_actionDamageUpRate = 1.5f; }, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCollected();
        c.rules();
        caster(kEarthWater);
        fighter(1, 0, CHAR_TYPEPLAYER);
        QueuedRandom q;
        q.push(100);
        BATTLE_AttackMagic(battle, 0, 10, 100);
        EXPECT_EQ(collected("seen"), std::vector<double>{static_cast<double>(c.damage)});
        // Both globals go back to neutral after each round, or a cap would also act on the
        // damage-up row.
        GameRules.magicmaxsumattr = 0;
        BATTLE_actionDamageUpRate = 1.0f;
    }
}

TEST_F(BattleMagic, TheScriptsRateReplacesTheComputedOne) {
    // The answer replaces the computed 132 before the attribute term is applied, so that term
    // still raises it: 50 x 1.35 = 67.5, cut to 67.
    ASSERT_EQ(exec("rateAnswer = 50"), "");
    caster();
    fighter(1, 0, CHAR_TYPEPLAYER);
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    // Power 50 with term 35: 67.5.
    EXPECT_EQ(collected("seen"), std::vector<double>{67});
}

TEST_F(BattleMagic, ARateScriptThatFailsKeepsTheComputedRate) {
    // The event finds its function by name when it fires, so this broken version takes the place
    // of the one registered in SetUp.
    ASSERT_EQ(exec("function Rate() error('broken') end"), "");
    caster();
    fighter(1, 0, CHAR_TYPEPLAYER);
    QueuedRandom q;
    q.push(100);
    testing::internal::CaptureStdout();
    BATTLE_AttackMagic(battle, 0, 10, 100);
    const std::string out = stdoutText();
    // The error is printed and the spell goes on with its own rate of 132, hence the usual 178.
    EXPECT_NE(out.find("[LUA] BattleMagicDamageRateEvent error:"), std::string::npos) << out;
    EXPECT_EQ(collected("seen"), std::vector<double>{178});
}

// ---- critical spells
// ---------------------------------------------------------------------------------------------

TEST_F(BattleMagic, ACriticalSpellNeedsMagiccritAndItsRateScalesTheChance) {
    struct Case {
        const char* what;
        int crit, rate, draw;
        bool critical;
    };
    // The script answers a chance of 301.
    const Case cases[] = {
        {"rate 100: below 301", 1, 100, 300, true},
        {"rate 100: 301 is not below", 1, 100, 301, false},
        {"rate 50 halves downwards: 150", 1, 50, 149, true},
        {"rate 50: 150 is not below", 1, 50, 150, false},
        {"rate 30 multiplies first: 90", 1, 30, 89, true},
        {"rate 30: 90 is not below", 1, 30, 90, false},
    };
    ASSERT_EQ(exec("critAnswer = 301"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCollected();
        BATTLE_movieClear();
        GameRules.magiccrit = c.crit;
        GameRules.magiccritrate = c.rate;
        caster();
        fighter(1, 0, CHAR_TYPEPLAYER);
        QueuedRandom q;
        // The order of the draws matters: the spread comes first and the critical roll second.
        q.push(100).push(c.draw);
        BATTLE_AttackMagic(battle, 0, 10, 100);
        EXPECT_EQ(q.left(), 0u);
        // A critical spell deals a quarter more: 178.2 x 1.25 = 222.75, so 222.
        EXPECT_EQ(collected("seen"), std::vector<double>{c.critical ? 222.0 : 178.0});
        // The script is told the kind of blow as well: 14 for a critical spell, 5 for a plain one.
        EXPECT_EQ(collected("kinds"), std::vector<double>{c.critical ? 14.0 : 5.0});
        EXPECT_NE(movie().find(c.critical ? "|A|f3|dDE|" : "|A|f1|dB2|"), std::string::npos) << movie();
    }
    // With the rule switched off the critical roll must not take place at all. A roll that was
    // made and ignored would shift all later draws, so the ranges asked for are checked, and the
    // spread is the single one.
    GameRules.magiccrit = 0;
    GameRules.magiccritrate = 100;
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    const std::vector<Range> noCriticalRoll = {{95, 105}};
    EXPECT_EQ(q.asked(), noCriticalRoll);
}

// ---- barriers, sleep and knock-outs
// --------------------------------------------------------------------------------

TEST_F(BattleMagic, APlainHitWakesTheTargetAndAReflectingOneStaysAsleep) {
    caster();
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    BattleEntry* e = BATTLE_getCharaEntry(t);
    e->data[BATTLE_ENTRY_SLEEP] = 2;
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    // The record's flags are the plain hit, 1, with the waking bit 0x100000 added.
    EXPECT_EQ(movie(), "SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|A|f100001|dD5|FF|");
    EXPECT_EQ(e->data[BATTLE_ENTRY_SLEEP], 0);
}

TEST_F(BattleMagic, OneReflectingTargetSendsTheSpellBackAtOnce) {
    Chara* a = caster();
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    BattleEntry* e = BATTLE_getCharaEntry(t);
    // The target is asleep and reflects at the same time, to show that a blow which does not reach
    // it does not wake it.
    e->data[BATTLE_ENTRY_SLEEP] = 2;
    e->data[BATTLE_ENTRY_MAGREFLECT] = 3;
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    // The record still names the target, entry A, with the bit 0x10000 for the reflection, while
    // the HP is taken from the caster. The 213 is worked out against the enemy, so its factor of
    // 1.2 stays in although a player is hit.
    EXPECT_EQ(movie(), "SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|A|f10001|dD5|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 1000 - 213);
    EXPECT_EQ(t->data[CHAR_HP], 1000);
    EXPECT_EQ(e->data[BATTLE_ENTRY_SLEEP], 2);
    EXPECT_EQ(BATTLE_actionHits[10], 2);
}

TEST_F(BattleMagic, TwoReflectingTargetsSendTheirSumBackInOneBlow) {
    // Target code 41 covers all of side 1, so both enemies are walked in one spell.
    Chara* a = caster(kFire, BATTLE_COM_ATTACKMAGIC, 41);
    Chara* t1 = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* t2 = fighter(1, 1, CHAR_TYPEENEMY);
    BATTLE_getCharaEntry(t1)->data[BATTLE_ENTRY_MAGREFLECT] = 3;
    BATTLE_getCharaEntry(t2)->data[BATTLE_ENTRY_MAGREFLECT] = 3;
    QueuedRandom q;
    // One spread for each target. The returning blow asks for no draw of its own.
    q.push(100).push(100);
    BATTLE_AttackMagic(battle, 0, 41, 100);
    EXPECT_EQ(movie(), "SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|A|f10001|dD5|B|f10001|dD5|FF|");
    // The damage event runs three times: once for each target, then once for the sum of 426 that
    // goes back to the caster, marked with its own kind, 15. The movie has no record for that
    // third blow.
    EXPECT_EQ(collected("seen"), (std::vector<double>{213, 213, 426}));
    EXPECT_EQ(collected("kinds"), (std::vector<double>{5, 5, 15}));
    EXPECT_EQ(a->data[CHAR_HP], 1000 - 426);
    EXPECT_EQ(t1->data[CHAR_HP], 1000);
    EXPECT_EQ(t2->data[CHAR_HP], 1000);
}

TEST_F(BattleMagic, TheGroupsBlowKnocksTheCasterOut) {
    Chara* a = caster(kFire, BATTLE_COM_ATTACKMAGIC, 41);
    // 300 HP outlast one reflected blow of 213 but not the two together, so the knock-out has to
    // come from the sum.
    a->data[CHAR_HP] = 300;
    Chara* t1 = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* t2 = fighter(1, 1, CHAR_TYPEENEMY);
    BATTLE_getCharaEntry(t1)->data[BATTLE_ENTRY_MAGREFLECT] = 3;
    BATTLE_getCharaEntry(t2)->data[BATTLE_ENTRY_MAGREFLECT] = 3;
    QueuedRandom q;
    // A knock-out can bring further rolls, and the fallback answers those once the two spreads are
    // used up.
    q.setFallback(0);
    q.push(100).push(100);
    BATTLE_AttackMagic(battle, 0, 41, 100);
    EXPECT_EQ(a->data[CHAR_HP], 0);
    EXPECT_TRUE(battle_fighter::knockedOut(a));
    // Not past the blow-off bound: knocked out, the records with 0x10021 (and the injury bit when the
    // roll gave one).
    const std::string m = movie();
    // 0x20 is the knock-out bit added to the reflected hit 0x10001. It appears in both records,
    // because the group's blow belongs to both of them.
    EXPECT_TRUE(m.find("|A|f10021|dD5|B|f10021|dD5|FF|") != std::string::npos ||
                m.find("|A|f210021|dD5|B|f210021|dD5|FF|") != std::string::npos)
        << m;
}

TEST_F(BattleMagic, AFallenTargetIsKnockedOutOrBlownAway) {
    struct Case {
        const char* what;
        int maxHp;
        const char* record;
    };
    // The blow of 213 fells both targets. With a maximum of 1000 HP the bound is 1.2 x 1000 + 20 =
    // 1220, so the target just falls. With 100 it is 140, and 213 passes it. The whole blow
    // counts, not the 113 beyond the target's HP. The letters A and B are entries 10 and 11.
    const Case cases[] = {
        {"below the blow-off bound", 1000, "|A|f21|dD5|FF|"},
        {"at 1.2 x maximum HP + 20 or more", 100, "|B|f61|dD5|FF|"},
    };
    // A defeated enemy leaves the battle: each case has its own slot.
    int pos = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        caster();
        Chara* t = fighter(1, pos, CHAR_TYPEENEMY);
        t->data[CHAR_MAXHP] = c.maxHp;
        t->data[CHAR_HP] = 100;
        QueuedRandom q;
        q.setFallback(0);
        q.push(100);
        BATTLE_AttackMagic(battle, 0, 10 + pos, 100);
        EXPECT_NE(movie().find(c.record), std::string::npos) << movie();
        EXPECT_EQ(t->data[CHAR_HP], 0);
        ++pos;
    }
}

// The target is still hit as far as the movie goes: the spread is drawn and a record written, with
// the bit 0x10000000 and damage 0.
TEST_F(BattleMagic, ATargetInRebirthStateTwoTakesNothing) {
    caster();
    Chara* t = fighter(1, 0, CHAR_TYPEENEMY);
    t->data[CHAR_REBIRTHFLAG] = 2;
    QueuedRandom q;
    q.push(100);
    BATTLE_AttackMagic(battle, 0, 10, 100);
    EXPECT_EQ(movie(), "SKL|s1101|fA|i49|l1E|pFFFFFFFF|0|a0|A|f10000001|d0|FF|");
    EXPECT_EQ(t->data[CHAR_HP], 1000);
}

// ---- the resistance file
// -------------------------------------------------------------------------------------------

TEST_F(BattleMagic, TheResistanceFileIsReadRowByRow) {
    const std::string path = tmp.file("rss.txt");
    // The comment line and the empty line are skipped and not counted, so the reader reports one
    // row.
    const std::string out = readRss("# grade, values, weights, total\n\n" + rssRow(20, {10}, {1}, 1));
    EXPECT_NE(out.find("[核心]成功读取到 1 条魔抗设置数据\n"), std::string::npos) << out;
    ASSERT_EQ(BATTLE_rssNum, 1);
    EXPECT_EQ(BATTLE_rssTable[0].id, 20);
    EXPECT_EQ(BATTLE_rssTable[0].value[0], 10);
    EXPECT_EQ(BATTLE_rssTable[0].weight[0], 1);
    EXPECT_EQ(BATTLE_rssTable[0].total, 1);
    QueuedRandom q;  // a draw from 1 to 1 asks nothing
    EXPECT_EQ(BATTLE_drawRss(20), 10);
    // A grade without a row gives 0 and is not treated as an error.
    EXPECT_EQ(BATTLE_drawRss(19), 0);
}

TEST_F(BattleMagic, TheSampleWorldsResistanceFileHasItsOneRow) {
    std::snprintf(SetupConfig.rssfile, sizeof SetupConfig.rssfile, "%s/data/rss.txt", DRAVO_SAMPLE_DIR);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_ReadRssFile(), 1);
    const std::string out = stdoutText();
    EXPECT_NE(out.find("[核心]成功读取到 1 条魔抗设置数据\n"), std::string::npos) << out;
    ASSERT_EQ(BATTLE_rssNum, 1);
    EXPECT_EQ(BATTLE_rssTable[0].id, 20);
    // Nothing is queued: a total of 1 leaves a single possible draw, so no random number is
    // needed.
    QueuedRandom q;
    EXPECT_EQ(BATTLE_drawRss(20), 10);
}

TEST_F(BattleMagic, AShortLineIsReportedAndTheNextFillsItsRow) {
    const std::string path = tmp.file("rss.txt");
    // 31 fields, the third 77; then a full line whose third field is empty, with fields past the 32nd
    // and a number with a tail.
    std::string shortLine = rssRow(20, {10, 77}, {1}, 1);
    // Cutting at the last tab removes the total and the line end behind it, which is why the line
    // end is put back next.
    shortLine.erase(shortLine.rfind('\t'));
    shortLine += "\n";
    // The empty third field has to read as 0, "2abc" as 2, and the two fields after the total have
    // to be ignored.
    std::string full = "19\t5\t\t" + battletest::repeat("0", 13) + "\t2abc\t" + battletest::repeat("0", 14) +
                       "\t2\t99\t98\n";
    const std::string out = readRss(shortLine + full);
    // Lines are counted from 1 in the report.
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[核心]成功读取到 1 条魔抗设置数据\n"), std::string::npos) << out;
    // The rejected line uses up no row, so the full line lands in row 0, where the short one had
    // been started.
    ASSERT_EQ(BATTLE_rssNum, 1);
    const RssRecord& row = BATTLE_rssTable[0];
    EXPECT_EQ(row.id, 19);
    EXPECT_EQ(row.value[0], 5);
    EXPECT_EQ(row.value[1], 0);  // nothing of the short line stays
    EXPECT_EQ(row.weight[0], 2);
    EXPECT_EQ(row.total, 2);
}

TEST_F(BattleMagic, AMissingFileFailsAndKeepsTheTableInUse) {
    readRss(rssRow(20, {10}, {1}, 1));
    // The address is kept as well as the contents, since a table freed and built again could hold
    // the same values.
    const RssRecord* before = BATTLE_rssTable;
    std::snprintf(SetupConfig.rssfile, sizeof SetupConfig.rssfile, "%s", tmp.file("missing.txt").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_ReadRssFile(), 0);
    const std::string out = stdoutText();
    EXPECT_NE(out.find("file open error\n"), std::string::npos) << out;
    // A failed read leaves the old table and its count in force, so draws go on working as before.
    EXPECT_EQ(BATTLE_rssTable, before);
    ASSERT_EQ(BATTLE_rssNum, 1);
    EXPECT_EQ(BATTLE_drawRss(20), 10);
}

TEST_F(BattleMagic, TheDrawWalksTheWeightsInOrder) {
    // The weights 0, 2 and 3 add up to 2 and then 5: draws 1 and 2 give 20, draws 3 to 5 give 30,
    // and the value 5 with weight 0 cannot come up. The second row of grade 20 is there to be
    // ignored, and grade 18 claims a total of 1 that its weights do not reach.
    readRss(rssRow(20, {5, 20, 30}, {0, 2, 3}, 5) + rssRow(18, {40}, {0}, 1) + rssRow(20, {60}, {1}, 1));
    struct Case {
        int grade, draw, value;
    };
    const Case cases[] = {
        {20, 1, 20}, {20, 2, 20}, {20, 3, 30}, {20, 5, 30},  // the first row of grade 20 serves
        {18, 1, 0},                                          // weights all 0
        {17, 0, 0},                                          // no row: no draw
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grade * 100 + c.draw);
        QueuedRandom q;
        // Grade 17 has no row and grade 18 a total of 1, so neither takes a number from the queue;
        // one pushed for them would be left over and fail the check below.
        if (c.grade != 17 && c.grade != 18) q.push(c.draw);
        EXPECT_EQ(BATTLE_drawRss(c.grade), c.value);
        EXPECT_EQ(q.left(), 0u);
    }
}

// The grade depends on two numbers alone, so no battle is built. At level 9 the rows fit steps of
// 16 points: 16 is still grade 1, 304 is 19 and 305 reaches the top grade, 20. At level 0 a
// resistance of 17 is already enough for 20. Outside 1 to 999999, or outside levels 0 to 9, the
// grade is 0.
TEST(BattleRssGrade, TheGradeComesFromTheBracketAndTheTechniqueLevel) {
    struct Case {
        int resistance, level, grade;
    };
    const Case cases[] = {
        {17, 0, 20},  {305, 9, 20}, {1, 9, 1},  {16, 9, 1},      {304, 9, 19}, {999999, 9, 20},
        {304, 0, 20}, {0, 0, 0},    {-5, 0, 0}, {1000000, 0, 0}, {100, -1, 0}, {100, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.resistance) + "/" + std::to_string(c.level));
        EXPECT_EQ(BATTLE_getRssGrade(c.resistance, c.level), c.grade);
    }
}

}  // namespace
