// The dance and the support techniques (status change, attribute reversal, parameter changes, the
// field attribute, the copy link): called directly and through the action dispatch with their
// command kinds, on the real technique table, with the battle's random draws served from a queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_dance.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "skill/tech.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;
using battletest::Range;

// Ids of one job and its three skills. SetUp gives the job all three through the skill level rows,
// and shapeFighter puts them into slots 0, 1 and 2 of each player, an order the amnesia test
// depends on.
constexpr int kJob = 1;
constexpr int kMagicSkill = 21;  // kind 3
constexpr int kFightSkill = 40;  // kind 1
constexpr int kDanceSkill = 22;  // kind 3

// Technique ids. The dance, reversal, parameter, field and copy tokens show the id itself in hex
// after the s, so 0x604 reads s604; the status change writes a number of its own there. In the
// dance options P is the chance of a set, O its target mode (0 the dancer, 1 a pick, 2 the
// dancer's side, 3 a picked foe, 4 the foes, 5 the whole field) and A its effect. Set 1 reads N1
// as turns and N3 as amount, set 2 reads N2 and N4.
enum Tech : int {
    kDanceUp = 0x1104,        // P1:100 O1:0 A1:6 N1:3 N3:50
    kAtkUp = 0x110C,          // SR:100 AR:3 D1:20
    kGamble = 0x600,          // P1:30 P2:50: poison on itself, or damage up on itself; TU:2
    kNoEffect = 0x601,        // P1:100 O1:0 N1:3 TU:1: no "A1:"
    kBadMode = 0x602,         // P1:100 O1:9 A1:0 TU:5
    kSleepFoes = 0x603,       // P1:100 O1:4 A1:1 N1:3
    kPoisonPick = 0x604,      // P1:100 O1:3 A1:0 N1:4
    kBlessOwn = 0x605,        // P1:100 O1:2 A1:6 N1:3 N3:20
    kRowFoes = 0x606,         // P1:100 O1:4 A1:7
    kRecallOwn = 0x607,       // P1:100 O1:2 A1:8
    kBlowFoes = 0x608,        // P1:100 O1:4 A1:9
    kCureOwn = 0x609,         // P1:100 O1:2 A1:10
    kReviveOwn = 0x60A,       // P1:100 O1:2 A1:11
    kRevivePick = 0x60B,      // P1:100 O1:1 A1:11
    kSacrifice = 0x60C,       // P1:100 O1:0 A1:12
    kSacrificeHeal = 0x60D,   // P1:100 O1:0 A1:13
    kAmnesiaAll = 0x60E,      // P1:100 O1:5 A1:5 N1:2
    kStatusMd1 = 0x610,       // level 20: MD:1 SR:100 CH:3
    kStatusRandom = 0x611,    // MD:255 SR:100 CH:2
    kStatusSk40 = 0x612,      // SK:40 SR:100 CH:2
    kStatusNoOption = 0x613,  // no option text
    kReverse = 0x620,         // SR:100 AN:3
    kParamRange = 0x621,      // SR:60 AR:2 D1:10 D2:20
    kTreat = 0x622,           // AN:2 AR:30 SK:51
    kTreatZero = 0x623,       // AN:0 AR:5
    kCopy = 0x624,            // AN:3
};

// A technique row: level `level`, 10 FP, any target.
std::string tech(int id, int skill, const char* option, int level = 1) {
    // The cost of 10 FP is what the FP checks rest on: a fighter with 100 FP ends at 90 after one
    // paid action, and 9 FP is one too few. The movie shows the cost in hex as fA.
    return worldtest::techRow({.name = "T" + num(id),
                               .id = id,
                               .skill = skill,
                               .level = level,
                               .forcePoint = 10,
                               .remain = 1,
                               .option = option});
}

// Fixture for the dance and the support techniques. A test seats its fighters, stores a command,
// queues the draws and runs the action, either through act(), which goes by way of the dispatch,
// or by calling the battle function itself. The two ways can differ in who takes the FP, so a
// test's FP check also says which of them owns the cost.
class BattleSupport : public battletest::BattleFixture {
  protected:
    BattleSupport() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        readSkillFiles(
            {.jobs = worldtest::jobRow("Dancer", kJob),
             .skills = worldtest::skillRow({"Magic", kMagicSkill, 3, 0, 1}) +
                       worldtest::skillRow({"Fight", kFightSkill, 1, 0, 1}) +
                       worldtest::skillRow({"Dance", kDanceSkill, 3, 0, 1}),
             .skillExp = skillExpRow(2),
             .skillLv = worldtest::tabs({"1", num(kMagicSkill), num(kJob), "10"}) +
                        worldtest::tabs({"2", num(kFightSkill), num(kJob), "10"}) +
                        worldtest::tabs({"3", num(kDanceSkill), num(kJob), "10"}),
             .techs = tech(kDanceUp, kMagicSkill, "P1:100 O1:0 A1:6 N1:3 N3:50") +
                      tech(kAtkUp, kFightSkill, "SR:100 AR:3 D1:20") +
                      tech(kGamble, kMagicSkill, "P1:30 P2:50 O1:0 A1:0 N1:3 O2:0 A2:6 N2:2 N4:10 TU:2") +
                      tech(kNoEffect, kMagicSkill, "P1:100 O1:0 N1:3 TU:1") +
                      tech(kBadMode, kMagicSkill, "P1:100 O1:9 A1:0 TU:5") +
                      tech(kSleepFoes, kMagicSkill, "P1:100 O1:4 A1:1 N1:3") +
                      tech(kPoisonPick, kMagicSkill, "P1:100 O1:3 A1:0 N1:4") +
                      tech(kBlessOwn, kMagicSkill, "P1:100 O1:2 A1:6 N1:3 N3:20") +
                      tech(kRowFoes, kMagicSkill, "P1:100 O1:4 A1:7") +
                      tech(kRecallOwn, kDanceSkill, "P1:100 O1:2 A1:8") +
                      tech(kBlowFoes, kDanceSkill, "P1:100 O1:4 A1:9") +
                      tech(kCureOwn, kDanceSkill, "P1:100 O1:2 A1:10") +
                      tech(kReviveOwn, kDanceSkill, "P1:100 O1:2 A1:11") +
                      tech(kRevivePick, kDanceSkill, "P1:100 O1:1 A1:11") +
                      tech(kSacrifice, kDanceSkill, "P1:100 O1:0 A1:12") +
                      tech(kSacrificeHeal, kDanceSkill, "P1:100 O1:0 A1:13") +
                      tech(kAmnesiaAll, kDanceSkill, "P1:100 O1:5 A1:5 N1:2") +
                      tech(kStatusMd1, kFightSkill, "MD:1 SR:100 CH:3", 20) +
                      tech(kStatusRandom, kFightSkill, "MD:255 SR:100 CH:2") +
                      tech(kStatusSk40, kMagicSkill, "SK:40 SR:100 CH:2") +
                      tech(kStatusNoOption, kFightSkill, "") + tech(kReverse, kFightSkill, "SR:100 AN:3") +
                      tech(kParamRange, kFightSkill, "SR:60 AR:2 D1:10 D2:20") +
                      tech(kTreat, kFightSkill, "AN:2 AR:30 SK:51") +
                      tech(kTreatZero, kFightSkill, "AN:0 AR:5") + tech(kCopy, kFightSkill, "AN:3")});
        // A failed ASSERT inside a called helper returns from that helper only. Without this check
        // SetUp would go on and open the script over tables that were not read.
        if (HasFatalFailure()) return;
        openBareScript();  // the option, target and damage hooks without handlers keep their values
        clearBuffers();
        // This is a global, so a value left by an earlier test in the same process would carry
        // over into this one.
        BATTLE_actionWeaponMotion = 0;
    }
    // Players of job 1 with both skills, so their techniques cost 10 FP.
    void shapeFighter(Chara* c, BattleEntry* e, int kind) override {
        rowByPlace(e);
        // Enemies and pets leave here without a job or skills from this fixture. The amnesia test
        // counts on it: its enemy has nothing to forget.
        if (kind != CHAR_TYPEPLAYER) return;
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = -1;
        // Slot order matters to the amnesia test: the magic skill in slot 0 is the one forgotten
        // there, while the dance skill in slot 2 has to survive.
        worldtest::setSkillSlot(c, 0, kMagicSkill, 1, 0);
        worldtest::setSkillSlot(c, 1, kFightSkill, 1, 0);
        worldtest::setSkillSlot(c, 2, kDanceSkill, 1, 0);
    }
    // Slot `pos` of side 1 is battle entry 10 + pos, so the enemies of slots 0, 1 and 2 appear in
    // the movie as A, B and C.
    Chara* enemy(int pos) { return fighter(1, pos, CHAR_TYPEENEMY); }

    // Runs a dance without the dispatch, so no FP is taken. The stored target is -1 because the
    // technique's O mode decides whom the dance reaches. The caller passes the dancer's entry
    // number itself, and it must match where the dancer is seated.
    void dance(Chara* dancer, int entry, int techId) {
        command(dancer, BATTLE_COM_DANCE, -1, techId);
        BATTLE_Dance(nullptr, battle, entry, 0);
    }
    static BattleEntry* entry(int side, int slot) { return &BattleArray[0].side[side].entry[slot]; }
};

// ---- the dance
// ----------------------------------------------------------------------------------------------

TEST_F(BattleSupport, DanceThroughTheDispatchBlessesTheDancerAndPaysItsFp) {
    Chara* a = fighter(0, 0);
    enemy(0);
    command(a, BATTLE_COM_DANCE, 0, kDanceUp);
    QueuedRandom q;
    // The draw from 0 to 99 that picks the set; 0 is below P1:100, so set 1 runs.
    q.push(0);
    act(a, 0);
    // Read from the left: technique 0x1104, cost 0xA = 10 FP, then after the 0 the effect 6, the
    // dancer's entry a0, the reached entry 0, and FF as the end of the list.
    EXPECT_EQ(movie(), "SKL|s1104|fA|i49|l1E|pFFFFFFFF|0|6|a0|0|FF|");
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DAMAGEUP1], 3);
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DAMAGEUP2], 50);
    EXPECT_EQ(a->data[CHAR_FP], 90);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}}));
}

TEST_F(BattleSupport, DanceWithoutTheFpDoesNothing) {
    Chara* a = fighter(0, 0);
    // One FP short of the cost of 10. The action stops before the dance, so there is no token, no
    // blessing, and the 9 FP stay.
    a->data[CHAR_FP] = 9;
    command(a, BATTLE_COM_DANCE, 0, kDanceUp);
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], 9);
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DAMAGEUP1], 0);
}

TEST_F(BattleSupport, TheDrawChoosesSetOneSetTwoOrNothing) {
    struct Case {
        int draw;
        const char* movie;
        int poison, damageUp, damageUpRate;
    };
    // The cases sit on both sides of each border. With P1:30 and P2:50 a draw of 0 to 29 takes set
    // 1 (poison for 3 turns), 30 to 79 takes set 2 (damage up by 10 for 2 turns), and 80 to 99
    // takes neither, which is shown as effect E with no entry after the dancer's.
    const Case cases[] = {
        {29, "SKL|s600|fA|i49|l1E|pFFFFFFFF|0|0|a0|0|f80000|FF|", 3, 0, 0},
        {30, "SKL|s600|fA|i49|l1E|pFFFFFFFF|0|6|a0|0|FF|", 0, 2, 10},
        {79, "SKL|s600|fA|i49|l1E|pFFFFFFFF|0|6|a0|0|FF|", 0, 2, 10},
        {80, "SKL|s600|fA|i49|l1E|pFFFFFFFF|0|E|a0|FF|", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        // A new fighter takes entry 0 for each case. The later cases expect a poison of 0 after
        // the first one left 3, so the counters have to start over.
        Chara* a = fighter(0, 0);
        // The expected strings are the whole movie text, so what the previous case wrote must go
        // first.
        BATTLE_movieClear();
        QueuedRandom q;
        q.push(c.draw);
        dance(a, 0, kGamble);
        EXPECT_EQ(movie(), c.movie);
        const BattleEntry* e = entryOf(a);
        EXPECT_EQ(e->data[BATTLE_ENTRY_POISON], c.poison);
        EXPECT_EQ(e->data[BATTLE_ENTRY_DAMAGEUP1], c.damageUp);
        EXPECT_EQ(e->data[BATTLE_ENTRY_DAMAGEUP2], c.damageUpRate);
        EXPECT_EQ(e->data[BATTLE_ENTRY_DANCETURN], 2) << "the dance turns are written whatever was drawn";
    }
}

TEST_F(BattleSupport, AMissingEffectShowsMinusOneAndAMissingTargetWritesNothing) {
    Chara* a = fighter(0, 0);
    {
        // The missing effect is read as -1 and printed as an unsigned hex number, hence FFFFFFFF.
        // The dance still counts as done: its token is written and TU:1 is stored.
        SCOPED_TRACE("no A1:");
        QueuedRandom q;
        q.push(0);
        dance(a, 0, kNoEffect);
        EXPECT_EQ(movie(), "SKL|s601|fA|i49|l1E|pFFFFFFFF|0|FFFFFFFF|a0|FF|");
        EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DANCETURN], 1);
    }
    BATTLE_movieClear();
    // A marker value: kBadMode carries TU:5, so a 7 that is still there afterwards proves that the
    // dance turns were not written either.
    entryOf(a)->data[BATTLE_ENTRY_DANCETURN] = 7;
    {
        SCOPED_TRACE("a mode outside 0-5");
        QueuedRandom q;
        q.push(0);
        dance(a, 0, kBadMode);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DANCETURN], 7);
    }
    {
        SCOPED_TRACE("a revival picks nobody");
        QueuedRandom q;
        q.push(0);
        // Goes through the dispatch on purpose. The two direct dances above took no FP, so the
        // drop from 100 to 90 comes from this one action, which is paid for before the dance finds
        // that it has no target.
        command(a, BATTLE_COM_DANCE, -1, kRevivePick);
        act(a, 0);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(a->data[CHAR_FP], 90) << "the dispatch took the FP all the same";
    }
}

TEST_F(BattleSupport, AStatusDanceSkipsWhoeverAlreadySuffers) {
    Chara* a = fighter(0, 0);
    Chara* poisoned = enemy(0);
    Chara* clean = enemy(1);
    // Poison, not sleep, is what the foe already has: one ailment is enough to keep a different
    // one off. Its entry A is still listed, with flags f0, while B gets f80000 and the 3 turns of
    // N1.
    entryOf(poisoned)->data[BATTLE_ENTRY_POISON] = 2;
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kSleepFoes);
    EXPECT_EQ(movie(), "SKL|s603|fA|i49|l1E|pFFFFFFFF|0|1|a0|A|f0|B|f80000|FF|");
    EXPECT_EQ(entryOf(poisoned)->data[BATTLE_ENTRY_SLEEP], 0);
    EXPECT_EQ(entryOf(clean)->data[BATTLE_ENTRY_SLEEP], 3);
}

TEST_F(BattleSupport, APickedFoeIsDrawnAmongTheStandingOnes) {
    Chara* a = fighter(0, 0);
    // The fallen foe in slot 0 is no candidate. That leaves slots 1 and 2, so the pick is drawn
    // from 0 to 1, and a draw of 1 means slot 2, entry 12, shown as C.
    knockOut(enemy(0));
    enemy(1);
    Chara* third = enemy(2);
    QueuedRandom q;
    q.push(0).push(1);  // set 1, then the second of the two standing foes
    dance(a, 0, kPoisonPick);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}, {0, 1}}));
    EXPECT_EQ(movie(), "SKL|s604|fA|i49|l1E|pFFFFFFFF|0|0|a0|C|f80000|FF|");
    EXPECT_EQ(entryOf(third)->data[BATTLE_ENTRY_POISON], 4);
}

TEST_F(BattleSupport, APoisonDanceSendsItsDebugLine) {
    // The debug line is tested with both switches on: the server setting here and the battle info
    // flag of the player who is to receive it.
    SetupConfig.battledebugmsg = 1;
    Chara* a = fighter(0, 0);
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    Chara* e = enemy(0);
    std::snprintf(CHAR_getChar(e, CHAR_NAME), 32, "wolf");
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kPoisonPick);  // one standing foe: no draw for the pick
    EXPECT_EQ(messages(1), (std::vector<std::string>{TRANSLATE_format(nullptr, 0, 701, "wolf", 10, 4)}));
}

TEST_F(BattleSupport, ASecondBlessingChangesNothingAndIsNotShown) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    // Values the dance would not write itself: kBlessOwn gives 3 turns at 20. If the second
    // blessing were renewed, the 1 and the 99 would change, and entry 1 would show up in the
    // movie.
    entryOf(b)->data[BATTLE_ENTRY_DAMAGEUP1] = 1;
    entryOf(b)->data[BATTLE_ENTRY_DAMAGEUP2] = 99;
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kBlessOwn);
    EXPECT_EQ(movie(), "SKL|s605|fA|i49|l1E|pFFFFFFFF|0|6|a0|0|FF|");
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_DAMAGEUP2], 20);
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_DAMAGEUP1], 1);
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_DAMAGEUP2], 99);
}

TEST_F(BattleSupport, PickDanceTargetOffersWhatSuitsTheEffect) {
    // Side 0 holds standing players in slots 0 and 1, a fallen one in slot 2 and a pet in slot 3.
    // The standing candidates are therefore 0, 1 and 3, and a draw is an index into that list, not
    // a slot number: draw 2 gives slot 3.
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    knockOut(fighter(0, 2));
    Chara* pet = petOf(a, 0);
    seat(battle, 0, 3, pet);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    struct Case {
        const char* what;
        int effect;
        std::vector<int> draws;
        int expected;
        std::vector<Range> asked;
    };
    const Case cases[] = {
        {"any standing fighter", 9, {2}, 3, {{0, 2}}},        {"the cure too", 10, {0}, 0, {{0, 2}}},
        {"pets only (one candidate: no draw)", 8, {}, 3, {}}, {"nobody for a revival", 11, {}, -1, {}},
        {"nobody for an unknown effect", 14, {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueuedRandom q;
        for (int d : c.draws) q.push(d);
        EXPECT_EQ(BATTLE_pickDanceTarget(battle, 0, c.effect), c.expected);
        // The asked ranges show how many candidates there were: {0, 2} means three. With one
        // candidate or none, nothing is drawn.
        EXPECT_EQ(q.asked(), c.asked);
    }
    {
        SCOPED_TRACE("damage up: the unblessed first, else the last blessed");
        // With slot 0 blessed, the unblessed candidates are 1 and 3, so draw 1 picks slot 3.
        entryOf(a)->data[BATTLE_ENTRY_DAMAGEUP1] = 2;
        QueuedRandom q;
        q.push(1);
        EXPECT_EQ(BATTLE_pickDanceTarget(battle, 0, 6), 3);
        entryOf(b)->data[BATTLE_ENTRY_DAMAGEUP1] = 2;
        entry(0, 3)->data[BATTLE_ENTRY_DAMAGEUP1] = 2;
        // Now 0, 1 and 3 are blessed. The answer is the last of them, slot 3, although the queued
        // draw is 0.
        q.push(0);
        EXPECT_EQ(BATTLE_pickDanceTarget(battle, 0, 6), 3);
    }
    // Both calls must answer -1, which a caller has to check before using the result as a slot.
    EXPECT_EQ(BATTLE_pickDanceTarget(battle, 1, 9), -1) << "an empty side";
    EXPECT_EQ(BATTLE_pickDanceTarget(battle, 2, 9), -1) << "no such side";
}

TEST_F(BattleSupport, RevivalRaisesTheFallenWithAFifthToAThirdOfTheirHp) {
    look.namedPlayers = true;
    Chara* a = fighter(0, 0);
    Chara* standing = fighter(0, 1);
    Chara* fallen = fighter(0, 2);
    std::snprintf(CHAR_getChar(fallen, CHAR_NAME), 32, "x|y");
    knockOut(fallen);
    fallen->data[CHAR_HP] = 0;
    // The two fallen players differ in their penalty and in flag 0x800. This one, without the
    // flag, has its penalty lowered from 2 to 1 as it rises; the other, with the flag, keeps its
    // 5.
    fallen->data[CHAR_PENALTY] = 2;
    fallen->data[CHAR_BATTLEFLG] = 0x4000;
    Chara* full = fighter(0, 3);
    knockOut(full);
    full->data[CHAR_HP] = 0;
    full->data[CHAR_PENALTY] = 5;
    full->data[CHAR_BATTLEFLG] = 0x4000 | 0x800;
    QueuedRandom q;
    // The first draw picks the set, then each fallen player draws a percentage of its maximum HP:
    // 20 of 1000 gives 200 (C8) and 30 gives 300 (12C). The standing player draws nothing and is
    // shown with flags f0 and 0 HP.
    q.push(0).push(20).push(30);
    dance(a, 0, kReviveOwn);
    EXPECT_EQ(movie(), "SKL|s60A|fA|i49|l1E|pFFFFFFFF|0|B|a0|1|f0|0|2|f80000|C8|3|f80000|12C|FF|");
    EXPECT_EQ(standing->data[CHAR_HP], 1000);
    EXPECT_EQ(fallen->data[CHAR_HP], 200);
    EXPECT_FALSE(fallen->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    EXPECT_EQ(fallen->data[CHAR_PENALTY], 1);
    EXPECT_EQ(fallen->data[CHAR_BATTLEFLG] & 0x4000, 0);
    EXPECT_EQ(full->data[CHAR_HP], 300);
    EXPECT_EQ(full->data[CHAR_PENALTY], 5);
    // A bare | in a name would split the message into one field too many. The ASSERT makes sure
    // that the escaped form really has none, since otherwise the comparison below could pass with
    // an unescaped name. The expected text holds one message, for the player whose penalty was
    // lowered.
    char escaped[64];
    UTIL_escapeField("x|y", escaped, sizeof escaped);
    ASSERT_EQ(std::string(escaped).find('|'), std::string::npos);
    EXPECT_EQ(std::string(BATTLE_speechText()),
              std::string("CHT|14|4|3|0|") + TRANSLATE_format(nullptr, 0, 739, escaped))
        << "the name is escaped";
}

TEST_F(BattleSupport, RevivingAPetCountsForThePlayerDancer) {
    Chara* a = fighter(0, 0);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    knockOut(pet);
    pet->data[CHAR_HP] = 0;
    QueuedRandom q;
    q.push(0).push(25);
    // The counters are read before the dance, so the test checks the rise by one and does not
    // depend on a new player's starting values.
    const int help = a->data[CHAR_HELPPOINT], revived = a->data[CHAR_RESURRECTPETCOUNT];
    dance(a, 0, kReviveOwn);
    EXPECT_EQ(pet->data[CHAR_HP], 250);
    EXPECT_EQ(a->data[CHAR_HELPPOINT], help + 1);
    EXPECT_EQ(a->data[CHAR_RESURRECTPETCOUNT], revived + 1);
}

TEST_F(BattleSupport, SacrificeDealsTheDancersHpOutAmongTheFoesAndTheDancerFalls) {
    Chara* a = fighter(0, 0);
    // The dancer's 600 HP are split among three foes: 600 / 3 = 200 each, shown as dC8, which
    // takes them from 1000 to 800.
    a->data[CHAR_HP] = 600;
    Chara* foes[3] = {enemy(0), enemy(1), enemy(2)};
    QueuedRandom q;
    // Draws that were not queued give 99. The set is still taken, because 99 is below P1:100.
    q.setFallback(99);
    dance(a, 0, kSacrifice);
    EXPECT_EQ(movie(), "SKL|s60C|fA|i49|l1E|pFFFFFFFF|0|C|a0|0|A|f1|dC8|B|f1|dC8|C|f1|dC8|FF|");
    for (Chara* f : foes) EXPECT_EQ(f->data[CHAR_HP], 800);
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), nullptr) << "the dancer fell and went home";
}

TEST_F(BattleSupport, SacrificeInADuelBlowsAwayOnlyWhatTheOverkillReaches) {
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    Chara* a = fighter(0, 0);
    a->data[CHAR_HP] = 600;
    Chara* small = fighter(1, 0);
    // The maximum HP decides who is blown away, not the HP left. This one's limit is 1.2 x 100 +
    // 20 = 140, well under the 300 it takes. The big one also has 100 HP left, but with its
    // maximum of 1000 the limit is 1220, so it falls where it stands.
    small->data[CHAR_MAXHP] = small->data[CHAR_HP] = 100;
    Chara* big = fighter(1, 1);
    big->data[CHAR_HP] = 100;
    // Put to sleep first, so that the cleared counter at the end shows that the blow ended the
    // sleep.
    BATTLE_getCharaEntry(big)->data[BATTLE_ENTRY_SLEEP] = 2;
    QueuedRandom q;
    q.setFallback(99);
    dance(a, 0, kSacrifice);
    // 300 each: at least 1.2 x 100 + 20 blows the small one away; the big one wakes and falls.
    EXPECT_EQ(movie(), "SKL|s60C|fA|i49|l1E|pFFFFFFFF|0|C|a0|0|A|f61|d12C|B|f100021|d12C|FF|");
    EXPECT_EQ(BATTLE_getEntryChara(battle, 10), nullptr) << "blown off the field";
    EXPECT_EQ(BATTLE_getEntryChara(battle, 11), big) << "knocked out, still there";
    EXPECT_TRUE(big->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    // The 300 damage less the 100 HP it had left.
    EXPECT_EQ(big->data[CHAR_OVERKILL], 200);
    EXPECT_EQ(BATTLE_getCharaEntry(big)->data[BATTLE_ENTRY_SLEEP], 0);
    EXPECT_EQ(a->data[CHAR_HP], 0);
}

TEST_F(BattleSupport, SacrificeHealFillsTheDancersSideAndTheDancerFalls) {
    Chara* a = fighter(0, 0);
    // The healing does not depend on this number: the hurt ally gains 700 (2BC), more than the
    // dancer's 500 HP. Allies are filled to their maximum, so the one already full is listed with
    // d0.
    a->data[CHAR_HP] = 500;
    Chara* hurt = fighter(0, 1);
    hurt->data[CHAR_HP] = 300;
    fighter(0, 2);
    QueuedRandom q;
    q.setFallback(99);
    dance(a, 0, kSacrificeHeal);
    EXPECT_EQ(movie(), "SKL|s60D|fA|i49|l1E|pFFFFFFFF|0|D|a0|0|1|f1|d2BC|2|f1|d0|FF|");
    EXPECT_EQ(hurt->data[CHAR_HP], 1000);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), nullptr) << "the dancer fell and went home";
}

TEST_F(BattleSupport, BlowAwayTakesEnemiesOffButKeepsDuellistsDown) {
    {
        SCOPED_TRACE("an enemy leaves");
        Chara* a = fighter(0, 0);
        enemy(0);
        // Read beforehand because the check is for a rise by one. Blowing an enemy away counts as
        // a kill for the dancer.
        const int kills = a->data[CHAR_KILLPETCOUNT];
        QueuedRandom q;
        q.setFallback(99);
        dance(a, 0, kBlowFoes);
        EXPECT_EQ(movie(), "SKL|s608|fA|i49|l1E|pFFFFFFFF|0|9|a0|A|f80020|FF|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, 10), nullptr);
        EXPECT_EQ(a->data[CHAR_KILLPETCOUNT], kills + 1);
    }
    BATTLE_movieClear();
    // From here the same technique runs in a duel. The movie text comes out the same as for the
    // enemy, so the difference has to be looked for in the records: the player keeps its entry,
    // with 0 HP and the died flag.
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    {
        SCOPED_TRACE("a duellist stays knocked out");
        Chara* a = fighter(0, 0);
        Chara* p = fighter(1, 0);
        // The command and the poison are set so that their removal can be seen: a player knocked
        // out this way loses both its stored command and its ailments.
        command(p, BATTLE_COM_ATTACK, 0);
        BATTLE_getCharaEntry(p)->data[BATTLE_ENTRY_POISON] = 3;
        QueuedRandom q;
        q.setFallback(99);
        dance(a, 0, kBlowFoes);
        EXPECT_EQ(movie(), "SKL|s608|fA|i49|l1E|pFFFFFFFF|0|9|a0|A|f80020|FF|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, 10), p);
        EXPECT_EQ(p->data[CHAR_HP], 0);
        EXPECT_TRUE(p->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
        EXPECT_EQ(p->data[CHAR_BATTLECOM1], BATTLE_COM_NONE);
        EXPECT_EQ(BATTLE_getCharaEntry(p)->data[BATTLE_ENTRY_POISON], 0);
    }
}

TEST_F(BattleSupport, CureEndsEveryStatusAndShowsOnlyWhoHadOne) {
    Chara* a = fighter(0, 0);
    Chara* sick = fighter(0, 1);
    BattleEntry* e = entryOf(sick);
    // Three ailments at once, to show that the cure does not stop at the first. The healthy dancer
    // is on the same side but is not listed in the movie.
    e->data[BATTLE_ENTRY_POISON] = 2;
    e->data[BATTLE_ENTRY_SLEEP] = 1;
    e->data[BATTLE_ENTRY_AMNESIAFLAG] = 4;
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kCureOwn);
    EXPECT_EQ(movie(), "SKL|s609|fA|i49|l1E|pFFFFFFFF|0|A|a0|1|f80000|FF|");
    // The loop needs the ailment counters to lie side by side, from poison through to the amnesia
    // flag. An ailment placed outside that range would not be checked here.
    for (int f = BATTLE_ENTRY_POISON; f <= BATTLE_ENTRY_AMNESIAFLAG; ++f) EXPECT_EQ(e->data[f], 0) << f;
}

TEST_F(BattleSupport, PetRecallSendsTheBattlePetBackToItsOwner) {
    Chara* a = fighter(0, 0);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    petOf(a, 2, pet);
    a->data[CHAR_DEFAULTPET] = 2;
    // State 2 is a pet in battle, state 1 one on standby. The added 0x10 must survive the recall,
    // so the state goes from 0x12 to 0x11 and the rest of the word is kept.
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2 | 0x10;
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kRecallOwn);
    // The owner's entry names the pet (5), and the pet's own entry is already empty then.
    EXPECT_EQ(movie(), "SKL|s607|fA|i49|l1E|pFFFFFFFF|0|8|a0|5|FF|");
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(pet->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1 | 0x10);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr);
}

TEST_F(BattleSupport, RowChangeMovesOneOfTwoEnemyPartnersAndShowsTheMovers) {
    Chara* a = fighter(0, 0);
    // Slots 0 and 5 are one behind the other and count as partners; slot 2 has nobody behind it.
    // So two movers are expected, A and C, and no F for slot 5.
    enemy(0);
    enemy(5);
    enemy(2);
    QueuedRandom q;
    q.push(0);
    dance(a, 0, kRowFoes);
    // Slot 5's enemy stands behind slot 0's mover: only one of the pair moves.
    EXPECT_EQ(movie(), "SKL|s606|fA|i49|l1E|pFFFFFFFF|0|7|a0|A|C|FF|");
}

TEST_F(BattleSupport, RowChangeOnThePlayerFacingTheDancerMovesTheDancer) {
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    fighter(0, 0);
    // The dancer stands in slot 5, so its entry number is 5 and the movie names it twice: a5 as
    // the dancer and 5 as the mover. The facing player's A does not appear.
    Chara* d = fighter(0, 5);
    fighter(1, 0);  // slot 0 = the dancer's slot 5 - 5
    QueuedRandom q;
    q.push(0);
    dance(d, 5, kRowFoes);
    EXPECT_EQ(movie(), "SKL|s606|fA|i49|l1E|pFFFFFFFF|0|7|a5|5|FF|");
}

TEST_F(BattleSupport, AmnesiaOnTheWholeFieldReachesEveryoneWithSkillsToForget) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* foe = enemy(0);
    // The target is of no interest, only the technique: kDanceUp belongs to the magic skill, the
    // one in slot 0 that is about to be forgotten, so this command has to be dropped.
    command(b, BATTLE_COM_ATKUP, 1, kDanceUp);  // a technique of the skill in slot 0
    QueuedRandom q;
    // The set, then for each player the draw of the forgotten skill and the next one (one of its
    // three skills is forgotten: slot 0).
    q.push(0).push(1).push(1).push(1).push(1);
    dance(a, 0, kAmnesiaAll);
    EXPECT_EQ(movie(), "SKL|s60E|fA|i49|l1E|pFFFFFFFF|0|5|a0|0|f80000|1|f80000|A|f0|FF|");
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_AMNESIAFLAG], 1);
    // N1:2 gives the turns, while the flag above counts one forgotten skill. The enemy has no
    // skills, takes no draws and is shown with f0.
    EXPECT_EQ(entryOf(a)->data[BATTLE_ENTRY_AMNESIA], 2);
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_AMNESIAFLAG], 1);
    EXPECT_EQ(entryOf(foe)->data[BATTLE_ENTRY_AMNESIAFLAG], 0);
    EXPECT_EQ(b->data[CHAR_BATTLECOM1], BATTLE_COM_NONE) << "its command's skill was forgotten";
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_DANCE) << "the dance's skill stays";
}

// ---- the status change
// ----------------------------------------------------------------------------------------

TEST_F(BattleSupport, StatusChangeShowsItsNumberAndLevelAndPaysItself) {
    struct Case {
        int packetVer;
        const char* lead;
    };
    // With packet version 0 the skill and level fields are the fixed i49 and l1E. With version 2
    // they carry the technique's own values in hex: 0x28 = 40 is the skill and 0x14 = 20 the
    // level, which is why this row is the one with level 20.
    const Case cases[] = {
        {0, "SKL|sCF2|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|FF|"},
        {2, "SKL|sCF2|fA|i28|l14|pFFFFFFFF|0|a0|A|f80000|FF|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packetVer);
        GameRules.packet_ver = c.packetVer;
        BATTLE_movieClear();
        // A new fighter for each version starts with 100 FP again, so the 90 below holds both
        // times.
        Chara* a = fighter(0, 0);
        Chara* e = enemy(0);
        command(a, BATTLE_COM_STATUSCHANGE, 10, kStatusMd1);
        QueuedRandom q;
        q.push(0);  // the ailment's roll
        act(a, 0);
        EXPECT_EQ(movie(), c.lead);
        EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_SLEEP], 3);
        EXPECT_EQ(a->data[CHAR_FP], 90);
    }
}

TEST_F(BattleSupport, StatusChangeDrawsARandomAilmentOncePerAction) {
    Chara* a = fighter(0, 0);
    Chara* e1 = enemy(0);
    Chara* e2 = enemy(1);
    command(a, BATTLE_COM_STATUSCHANGE, 41, kStatusRandom);
    QueuedRandom q;
    // MD:255 first draws the ailment from 0 to 5; 2 is stone. Then each of the two foes rolls from
    // 0 to 9999 whether it takes hold. Since the ailment is drawn once, both get the same one, for
    // the 2 turns of CH:2.
    q.push(2).push(0).push(0);
    BATTLE_StatusChange(battle, 0);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 5}, {0, 9999}, {0, 9999}}));
    EXPECT_EQ(movie(), "SKL|sD48|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|B|f80000|FF|");
    EXPECT_EQ(entryOf(e1)->data[BATTLE_ENTRY_STONE], 2);
    EXPECT_EQ(entryOf(e2)->data[BATTLE_ENTRY_STONE], 2);
}

TEST_F(BattleSupport, StatusChangeOfSkill40TriesStoneAndSkipsTheImmune) {
    Chara* a = fighter(0, 0);
    Chara* stoned = enemy(0);
    Chara* ill = enemy(1);
    // Foes that cannot be turned to stone: this one already has an ailment and is shown with f0,
    // the reborn one below is marked f10000000. Neither rolls, so a single draw is enough for
    // three targets.
    entryOf(ill)->data[BATTLE_ENTRY_DRUNK] = 1;
    Chara* reborn = enemy(2);
    reborn->data[CHAR_REBIRTHFLAG] = 2;
    command(a, BATTLE_COM_STATUSCHANGE, 41, kStatusSk40);
    QueuedRandom q;
    q.push(0);
    BATTLE_StatusChange(battle, 0);
    EXPECT_EQ(movie(), "SKL|sFA0|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|B|f0|C|f10000000|FF|");
    EXPECT_EQ(entryOf(stoned)->data[BATTLE_ENTRY_STONE], 2);
    EXPECT_EQ(entryOf(ill)->data[BATTLE_ENTRY_STONE], 0);
}

TEST_F(BattleSupport, StatusChangeWithNobodyToReachCostsTheFpAndWritesNothing) {
    Chara* a = fighter(0, 0);
    knockOut(enemy(0));
    command(a, BATTLE_COM_STATUSCHANGE, 10, kStatusMd1);
    // The only foe is down, so there is nobody to roll for and nothing is queued. Unlike the
    // dance, this function takes the FP itself, and it does so before it knows whether anyone can
    // be reached.
    QueuedRandom q;
    BATTLE_StatusChange(battle, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], 90);
    // With 9 FP the cost of 10 cannot be met, and the function has to stop before subtracting.
    a->data[CHAR_FP] = 9;
    BATTLE_StatusChange(battle, 0);
    EXPECT_EQ(a->data[CHAR_FP], 9) << "too little FP: nothing taken";
}

TEST_F(BattleSupport, StatusChangeWithoutOptionsTriesWithNothing) {
    Chara* a = fighter(0, 0);
    Chara* e = enemy(0);
    // This row belongs to skill 40 and shows the same number, FA0, as kStatusSk40, a row of skill
    // 21 that names skill 40 through its SK: option.
    command(a, BATTLE_COM_STATUSCHANGE, 10, kStatusNoOption);
    QueuedRandom q;
    BATTLE_StatusChange(battle, 0);
    // Skill 40 tries stone (type 2) at rate 0 for 0 turns: it cannot take hold.
    EXPECT_EQ(movie(), "SKL|sFA0|fA|i49|l1E|pFFFFFFFF|0|a0|A|f0|FF|");
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_STONE], 0);
}

// ---- the attribute reversal
// -------------------------------------------------------------------------------------

TEST_F(BattleSupport, ReverseTypeTogglesTheReversalAndTheDispatchTakesTheFpAfter) {
    Chara* a = fighter(0, 0);
    Chara* e = enemy(0);
    command(a, BATTLE_COM_REVERSETYPE, 10, kReverse);
    QueuedRandom q;
    // The highest draw, which still succeeds at SR:100.
    q.push(99);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s620|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|FF|");
    EXPECT_TRUE(e->data[CHAR_BATTLEFLG] & 0x4);
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_ATTRREVERSE], 3);
    EXPECT_EQ(a->data[CHAR_FP], 90);
    BATTLE_movieClear();
    // The same technique again on a foe already reversed: flag 0x4 and the 3 turns of AN:3 are
    // taken back, not renewed. The movie text is the same both times, so only the flag and the
    // counter tell the two directions apart.
    q.push(0);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s620|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|FF|");
    EXPECT_FALSE(e->data[CHAR_BATTLEFLG] & 0x4);
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_ATTRREVERSE], 0);
    EXPECT_EQ(a->data[CHAR_FP], 80);
}

TEST_F(BattleSupport, ReverseTypeSendsItsDebugLines) {
    SetupConfig.battledebugmsg = 1;
    Chara* a = fighter(0, 0);
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    Chara* e = enemy(0);
    std::snprintf(CHAR_getChar(e, CHAR_NAME), 32, "wolf");
    command(a, BATTLE_COM_REVERSETYPE, 10, kReverse);
    QueuedRandom q;
    // Two direct calls, one draw each. The first sets the reversal and sends message 721, the
    // second ends it and sends 722, so the order of the expected messages matters.
    q.push(0).push(0);
    BATTLE_ReverseType(battle, 0, 10);
    BATTLE_ReverseType(battle, 0, 10);
    EXPECT_EQ(messages(1), (std::vector<std::string>{TRANSLATE_format(nullptr, 0, 721, "wolf"),
                                                     TRANSLATE_format(nullptr, 0, 722, "wolf")}));
}

// ---- the parameter changes
// -----------------------------------------------------------------------------------

TEST_F(BattleSupport, AtkUpOnItselfThroughTheDispatch) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_ATKUP, 0, kAtkUp);
    QueuedRandom q;
    q.push(99);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s110C|fA|i49|l1E|pFFFFFFFF|0|a0|0|f80000|FF|");
    const BattleEntry* e = entryOf(a);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKUP], 20);
    EXPECT_EQ(e->data[BATTLE_ENTRY_PARAMETERUPDOWN1], BATTLE_COM_ATKUP);
    // AR:3 is stored as 3 + 1 = 4 when the fighter changes itself, so that the countdown at its
    // own action does not cost it a turn. The next test has an ally as target and finds 3.
    EXPECT_EQ(e->data[BATTLE_ENTRY_PARAMETERUPDOWN2], 4) << "its own action counts down once more";
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & 0x40000);
    EXPECT_EQ(a->data[CHAR_FP], 90);
}

TEST_F(BattleSupport, EveryParameterKindSetsItsInt) {
    struct Case {
        int kind, entryInt, value;
    };
    // Up and down share one entry int and differ in the sign of the 20. The technique is kAtkUp in
    // each case: which parameter moves is decided by the command kind, not by the technique.
    const Case cases[] = {
        {BATTLE_COM_RCVUP, BATTLE_ENTRY_RCVUP, 20},    {BATTLE_COM_DEFUP, BATTLE_ENTRY_DEFUP, 20},
        {BATTLE_COM_DEFDOWN, BATTLE_ENTRY_DEFUP, -20}, {BATTLE_COM_ATKUP, BATTLE_ENTRY_ATKUP, 20},
        {BATTLE_COM_ATKDOWN, BATTLE_ENTRY_ATKUP, -20}, {BATTLE_COM_AGLUP, BATTLE_ENTRY_AGLUP, 20},
        {BATTLE_COM_AGLDOWN, BATTLE_ENTRY_AGLUP, -20}, {BATTLE_COM_RCVDOWN, BATTLE_ENTRY_RCVUP, -20},
    };
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        BATTLE_movieClear();
        a->data[CHAR_FP] = 100;
        // The flag word holds 0x40000 after a successful change, and a fighter carrying it gets no
        // new one. Without this reset the second case would already find the change of the first
        // in force.
        b->data[CHAR_BATTLEFLG] = 0;
        BattleEntry* e = entryOf(b);
        e->data[c.entryInt] = 0;
        command(a, c.kind, 1, kAtkUp);
        QueuedRandom q;
        q.push(0);
        act(a, 0);
        EXPECT_EQ(movie(), "SKL|s110C|fA|i49|l1E|pFFFFFFFF|0|a0|1|f80000|FF|");
        EXPECT_EQ(e->data[c.entryInt], c.value);
        EXPECT_EQ(e->data[BATTLE_ENTRY_PARAMETERUPDOWN1], c.kind);
        EXPECT_EQ(e->data[BATTLE_ENTRY_PARAMETERUPDOWN2], 3) << "an ally keeps the turns as given";
        EXPECT_EQ(a->data[CHAR_FP], 90);
    }
}

TEST_F(BattleSupport, AChangeInForceIsShownButNotRenewedAndAMissShowsNothing) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    // The flag alone stands for a change in force. The 7 is a marker: a renewed change would write
    // 20 over it. The movie shows f80000 all the same, as if it had taken hold.
    b->data[CHAR_BATTLEFLG] = 0x40000;
    entryOf(b)->data[BATTLE_ENTRY_ATKUP] = 7;
    command(a, BATTLE_COM_ATKUP, 1, kAtkUp);
    QueuedRandom q;
    q.push(0);
    BATTLE_ParameterUpDown(battle, 0);
    EXPECT_EQ(movie(), "SKL|s110C|fA|i49|l1E|pFFFFFFFF|0|a0|1|f80000|FF|");
    EXPECT_EQ(entryOf(b)->data[BATTLE_ENTRY_ATKUP], 7);

    BATTLE_movieClear();
    command(a, BATTLE_COM_DEFDOWN, 10, kParamRange);
    Chara* e = enemy(0);
    // The draw must be below the chance: with SR:60 the last hit is 59, so 60 is the first miss,
    // and the entry is shown with f0.
    q.push(60);  // the chance is 60
    BATTLE_ParameterUpDown(battle, 0);
    EXPECT_EQ(movie(), "SKL|s621|fA|i49|l1E|pFFFFFFFF|0|a0|A|f0|FF|");
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_DEFUP], 0);
    EXPECT_EQ(a->data[CHAR_FP], 100) << "called directly: the FP is the dispatch's";
}

TEST_F(BattleSupport, EquipmentRaisesTheChanceAndD2DrawsTheAmount) {
    Chara* a = fighter(0, 0);
    const int item = worldtest::makeItem(9200, 8);
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = 13;
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE] = 2;
    ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE2] = 50;
    CHAR_setItemIndex(__FILE__, __LINE__, a, 3, item);
    // Makes sure that the item is recognised before the chance is tested; a failure further down
    // then points to the chance and not to the equipment.
    ASSERT_TRUE(BATTLE_getEquipEffectBits(a) & 4);
    Chara* e = enemy(0);
    command(a, BATTLE_COM_DEFDOWN, 10, kParamRange);
    QueuedRandom q;
    // 79 is the last hit at a chance of 80 and would miss at 60, so it proves the raise. The
    // amount is then drawn from D1:10 to D2:20, and 15 is stored as -15 because the command lowers
    // the defence.
    q.push(79).push(15);  // 60 becomes 80; then D1 to D2
    BATTLE_ParameterUpDown(battle, 0);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}, {10, 20}}));
    EXPECT_EQ(movie(), "SKL|s621|fA|i49|l1E|pFFFFFFFF|0|a0|A|f80000|FF|");
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_DEFUP], -15);
    EXPECT_EQ(entryOf(e)->data[BATTLE_ENTRY_PARAMETERUPDOWN2], 2);
}

// ---- the field attribute
// ---------------------------------------------------------------------------------------

TEST_F(BattleSupport, TreatTypeSetsTheFieldAttributeAndPaysItself) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_TREATTYPE, 0, kTreat);
    QueuedRandom q;
    act(a, 0);
    // On success the token ends after the 0, without the FF that closes the lists of the other
    // techniques.
    EXPECT_EQ(movie(), "SKL|s622|fA|i49|l1E|pFFFFFFFF|0|a0|0|");
    const BattleRecord& r = BattleArray[battle];
    EXPECT_EQ(r.fieldAttribute[0], 2) << "skill 51: water";
    // The turns are stored one higher than the option: AN:2 gives 3. AN:0 is the exception further
    // down and stays 0, it does not become 1. The third value is the AR: option as it stands.
    EXPECT_EQ(r.fieldAttribute[1], 3);
    EXPECT_EQ(r.fieldAttribute[2], 30);
    // The function takes the 10 FP itself and the dispatch adds no second charge, or this would be
    // 80.
    EXPECT_EQ(a->data[CHAR_FP], 90);

    command(a, BATTLE_COM_TREATTYPE, 0, kTreatZero);
    BATTLE_TreatType(battle, 0);
    EXPECT_EQ(r.fieldAttribute[0], 0) << "skill 40 names no attribute";
    EXPECT_EQ(r.fieldAttribute[1], 0) << "AN:0 stores no turns";
    EXPECT_EQ(r.fieldAttribute[2], 5);
}

TEST_F(BattleSupport, TreatTypeAsksTheOptionHookInItsOrder) {
    // A script may keep state between the questions: the attribute's "MD:" comes before "SK:".
    ASSERT_EQ(exec("asked = '' function Opt(c, k, t, v) asked = asked .. k return v end"), "");
    // The handler returns each value unchanged and only records the key it was asked for, so the
    // attribute still comes out as 2 while the order can be checked.
    NPC_Lua_RegisterEvent("TechOptionEvent", "Opt");
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_TREATTYPE, 0, kTreat);
    QueuedRandom q;
    BATTLE_TreatType(battle, 0);
    EXPECT_EQ(global("asked"), "AN:AR:MD:SK:");
    EXPECT_EQ(BattleArray[battle].fieldAttribute[0], 2);
}

TEST_F(BattleSupport, TreatTypeStoppedByTheFieldTakesNoFp) {
    Chara* a = fighter(0, 0);
    // An attribute already on the field, with 2 turns to go, that does not let itself be replaced.
    // The technique is announced and its token closed at once, a chat line follows, and neither
    // the field nor the FP change.
    BattleArray[battle].fieldAttribute[0] = 16;
    BattleArray[battle].fieldAttribute[1] = 2;
    command(a, BATTLE_COM_TREATTYPE, 0, kTreat);
    QueuedRandom q;
    BATTLE_TreatType(battle, 0);
    EXPECT_EQ(a->data[CHAR_FP], 100);
    EXPECT_EQ(BattleArray[battle].fieldAttribute[0], 16);
    // rfind with position 0 tests for a prefix, because translated text follows the fixed part of
    // the chat line.
    EXPECT_EQ(movie().rfind("SKL|s622|fA|i49|l1E|pFFFFFFFF|0|a0|FF|CHT|14|4|3|0|", 0), 0u) << movie();
}

// ---- the copy link
// -----------------------------------------------------------------------------------------------

TEST_F(BattleSupport, CopyLinksThePlayerForFewerTurnsTheStrongerTheModel) {
    Chara* a = fighter(0, 0);
    // The levels set the length of the link: 45 counts as 4 and 20 as 2, so AN:3 loses 4 - 2 = 2
    // turns. The 1 left over is raised to the minimum of 2.
    a->data[CHAR_LV] = 20;
    Chara* r = fighter(0, 1);
    r->data[CHAR_LV] = 45;
    // The model's five base values are put far above the player's own, so that the attack is bound
    // to rise once the link makes them count.
    for (int s = CHAR_VITAL; s < CHAR_VITAL + 5; ++s) r->data[s] = a->data[s] * 10 + 1000;
    // Recalculated before the attack is read, so that the value compared after the release comes
    // from the same calculation.
    CHAR_updateParameters(a);
    const int ownAttack = a->data[CHAR_ATTACK];
    // The recalculation may have changed the maximum, so the usual 100 FP cannot be assumed here;
    // the later checks use this number. The ASSERT below rules out a maximum too small to pay the
    // 10 FP.
    const int fp = a->data[CHAR_FP] = a->data[CHAR_MAXFP];  // the recalculated maximum
    ASSERT_GE(fp, 10);
    command(a, BATTLE_COM_COPY, 1, kCopy);
    QueuedRandom q;
    act(a, 0);
    EXPECT_GT(a->data[CHAR_ATTACK], ownAttack) << "it fights with the model's base values";
    const CharaPlayerExt* link = CHAR_getPlayerExt(a);
    EXPECT_EQ(link->linkedChara, r);
    EXPECT_EQ(link->linkedTurns, 2) << "3 - (4 - 2), raised to 2";
    char expected[128];
    std::snprintf(expected, sizeof expected, "SKL|s624|fA|i49|l1E|pFFFFFFFF|a0|d1|%X|FF|",
                  static_cast<unsigned>(a->data[CHAR_BASEIMAGENUMBER]));
    EXPECT_EQ(movie(), expected);
    EXPECT_EQ(a->data[CHAR_FP], fp - 10);

    BATTLE_movieClear();
    // The stored command is still the copy. While the link holds, repeating it writes no token and
    // takes no second 10 FP.
    act(a, 0);
    EXPECT_EQ(movie(), "") << "a link in force";
    EXPECT_EQ(a->data[CHAR_FP], fp - 10);

    BATTLE_releaseLinkedChara(battle, 0);
    EXPECT_EQ(CHAR_getPlayerExt(a)->linkedChara, nullptr) << "the turn's release ends it";
    // The attack must return to exactly the value from before the link; clearing the pointer alone
    // would leave the model's numbers in place.
    EXPECT_EQ(a->data[CHAR_ATTACK], ownAttack);
}

TEST_F(BattleSupport, CopyNeedsAPlayerOnBothEnds) {
    Chara* a = fighter(0, 0);
    enemy(0);
    // The target is an enemy, which cannot be a model. The function ends before it writes a token,
    // sets the link or takes any FP.
    command(a, BATTLE_COM_COPY, 10, kCopy);
    QueuedRandom q;
    BATTLE_Copy(battle, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(CHAR_getPlayerExt(a)->linkedChara, nullptr);
    EXPECT_EQ(a->data[CHAR_FP], 100);
}

}  // namespace
