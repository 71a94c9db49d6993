// The running-battle step and the turn: the wait for commands, the enemies' commands, the win test,
// the order of actions, the tokens of the phases around each action and the turn's end, and the small
// rules of one action (confusion, the weapon check of a skill, the damage-up factor, the card time of
// a reborn fighter), in-process with the random draws served from a queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_run.h"
#include "battle/battle_services.h"
#include "battle/battle_text.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/const_source.h"
#include "guild/guild_services.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;
// Shared between writeAi, which puts it in the first column of the one tactics row, and
// shapeFighter, which gives it to each enemy. A test that wants an enemy without a matching row
// overwrites its tactics id with 99.
constexpr int kAiId = 7;
constexpr int kCrystalId = 9411;  // a crystal of grade 1
constexpr int kCrystalType = 22;

// Fixture for the turn. SetUp leaves `battle` as the index of a fighting battle in BattleArray and
// loads one tactics row, so a test places fighters, fixes the random draws and runs either the
// step, the whole turn or a single rule. The shared equal agility and the queued draws make the
// order of actions predictable.
class BattleTurn : public battletest::BattleFixture {
  protected:
    BattleTurn() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        SetupConfig.battledebugmsg = 0;
        battle = fightingBattle();
        // A negative index would make every later BattleArray[battle] read outside the array, so
        // the set-up stops here with a fatal failure.
        ASSERT_GE(battle, 0);
        writeAi();
    }

    // One tactics row with id kAiId, so enemies of that tactics id are asked: always attack a random
    // opponent.
    void writeAi() {
        // The path has to be in the configuration before the file is written and read, because
        // both the writer and ENEMY_readEnemyAiFile take it from there. snprintf cuts the path to
        // the size of the field instead of running past it.
        std::snprintf(SetupConfig.enemyaifile, sizeof SetupConfig.enemyaifile, "%s",
                      tmp.file("ai.txt").c_str());
        std::vector<std::string> cols = {std::to_string(kAiId)};
        // Column 0 already holds the id, so filling starts at 1 and brings the row to
        // ENEMYAI_INTNUM columns. Only then can the assignments below index columns by their
        // constants; any column they leave alone stays at -1.
        for (int i = 1; i < ENEMYAI_INTNUM; ++i) cols.push_back("-1");
        cols[ENEMYAI_CONDITION1] = "0";
        cols[ENEMYAI_TARGET1] = "2";
        cols[ENEMYAI_TECH1] = "7300";
        cols[ENEMYAI_RATE1] = "100";
        testenv::writeFile(SetupConfig.enemyaifile, worldtest::tabs(cols));
        // An ASSERT inside the lambda returns from the lambda only, so a failed read is recorded
        // as a failure but does not stop SetUp at this point.
        maptest::captured([] { ASSERT_EQ(ENEMY_readEnemyAiFile(), 1); });
    }

    // Agility 10; an enemy follows the tactics row and has not acted.
    void shapeFighter(Chara* c, BattleEntry*, int kind) override {
        // One agility for everybody gives equal speeds as long as the rearrange roll fails, and
        // equal speeds keep side 0 ahead of side 1. The expected token orders in the turn tests
        // rest on this.
        c->data[CHAR_AGILITY] = 10;
        if (kind == CHAR_TYPEENEMY) {
            c->data[CHAR_ENEMY_TACTICS] = kAiId;
            c->data[CHAR_ENEMY_ACTIONFLG] = 0;
            c->data[CHAR_ENEMY_BATTLEACTION] = -1;
        }
    }
    // The battle text as a string. Fields are separated by bars and entry numbers are hexadecimal,
    // so entry 10, the first of side 1, appears as A.
    std::string movie() const { return BATTLE_battleText(); }
};

// ---- the enemies' commands ----------------------------------------------------------------------------

TEST_F(BattleTurn, EnemyAttacksAnActiveFighterOfSideZero) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 3);
    Chara* down = fighter(0, 5);
    knockOut(down);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // Taken out of the ready state first, so that finding C_OK afterwards proves the call itself
    // marked the enemy as having chosen.
    e->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;
    (void)a;
    (void)b;
    QueuedRandom q;
    // With entries 0 and 3 standing, counting goes round and round: counts 1, 3, 5, 7 and 9 fall
    // on entry 0, counts 2, 4, 6, 8 and 10 on entry 3. The fallen fighter in entry 5 is passed
    // over, so a draw of 10 gives target 3.
    q.push(0).push(10);  // the rate, then the tenth standing opponent counted: the second
    BATTLE_setEnemyCommands(battle, 0);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}, {10, 20}}));
    EXPECT_EQ(e->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(e->data[CHAR_BATTLECOM2], 3);
    EXPECT_EQ(e->data[CHAR_BATTLECOM3], -1);
    EXPECT_EQ(e->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_EQ(e->data[CHAR_BATTLECOM4], -1);  // no second action
}

// Each case runs the same enemy through BATTLE_setEnemyCommands and also checks which draws were
// made, because whether the tactics row was consulted at all shows there. In every case the enemy
// ends as C_OK, even when it was given no action, so that it cannot hold up the turn.
TEST_F(BattleTurn, EnemyCommandCases) {
    struct Case {
        const char* what;
        bool surprised;
        int tactics;
        bool asleep;
        bool twice;
        int kind, target, kind2;
        std::vector<Range> asked;
    };
    const Case cases[] = {
        {"side 1 surprised: no action, target kept", true, kAiId, false, false, 0, 13, -1, {}},
        {"no tactics row: no action", false, 99, false, false, 0, -1, -1, {}},
        {"asleep: the AI's choice is not taken", false, kAiId, true, false, 0, 0, -1, {{0, 99}, {10, 20}}},
        {"acts twice: a second command",
         false,
         kAiId,
         false,
         true,
         4,
         0,
         4,
         {{0, 99}, {10, 20}, {0, 99}, {10, 20}}},
    };
    for (const Case& c : cases) {
        // Sleep is set for one case and not reset by the loop; the case after it expects an
        // attack. It therefore depends on fighter() setting up the entry afresh on every pass.
        SCOPED_TRACE(c.what);
        fighter(0, 0);
        Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
        // A target no draw here could produce. A surprised side still has 13 afterwards, which
        // shows its command was not chosen again, whereas the case without a tactics row ends with
        // -1 and the sleeping one with 0.
        e->data[CHAR_BATTLECOM2] = 13;
        e->data[CHAR_ENEMY_TACTICS] = c.tactics;
        e->data[CHAR_ENEMY_ACTIONFLG] = c.twice ? 1 : 0;
        if (c.asleep) BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_SLEEP] = 2;
        BattleArray[battle].side[1].flags = c.surprised ? 1 : 0;
        QueuedRandom q;
        // Serves the low end of each expected range: 0 passes the rate of 100, and 10 counts round
        // to entry 0, the only opponent. When two commands are chosen, the same pair of draws is
        // made twice.
        for (const Range& r : c.asked) q.push(r.first);
        BATTLE_setEnemyCommands(battle, 0);
        EXPECT_EQ(q.asked(), c.asked);
        EXPECT_EQ(e->data[CHAR_BATTLECOM1], c.kind);
        EXPECT_EQ(e->data[CHAR_BATTLECOM2], c.target);
        EXPECT_EQ(e->data[CHAR_BATTLECOM4], c.kind2);
        EXPECT_EQ(e->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    }
}

TEST_F(BattleTurn, OneEnemyCommandClearsTheSecond) {
    fighter(0, 0);
    Chara* e = fighter(1, 2, CHAR_TYPEENEMY);
    // A leftover second command. Choosing a command for this one enemy must wipe it, or the turn
    // would run an old action after the new one.
    e->data[CHAR_BATTLECOM4] = 4;
    QueuedRandom q;
    q.push(0).push(10);  // the rate, then the walk
    // Entries are numbered across both sides with side 1 starting at 10, so position 2 of side 1
    // is entry 12.
    BATTLE_setEnemyCommand(battle, 12);
    EXPECT_EQ(e->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(e->data[CHAR_BATTLECOM2], 0);
    EXPECT_EQ(e->data[CHAR_BATTLECOM4], -1);
    EXPECT_EQ(e->data[CHAR_BATTLECOM6], -1);
}

TEST_F(BattleTurn, EnemyNewEntryChecksItsArguments) {
    Chara* e = worldtest::newChara(2, CHAR_TYPEENEMY);
    // The battle index is tested at both edges: -1 and BattleNum, the first index past the end,
    // give 7. A null character with a valid battle gives 6, so a caller can tell the two errors
    // apart.
    EXPECT_EQ(BATTLE_EnemyNewEntry(e, -1, 0), 7);
    EXPECT_EQ(BATTLE_EnemyNewEntry(e, BattleNum, 0), 7);
    EXPECT_EQ(BATTLE_EnemyNewEntry(nullptr, battle, 0), 6);
}

// ---- the step ---------------------------------------------------------------------------------------------

TEST_F(BattleTurn, StepWaitsForAPlayerStillChoosing) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    BattleRecord& rec = BattleArray[battle];
    // Starting the command time now keeps it from running out during the three passes. With an old
    // start the step would put the idle player out and run the turn instead of waiting.
    rec.turnStart = NowTime.sec;
    QueuedRandom q;  // nothing is drawn while the step waits
    for (int pass = 0; pass < 3; ++pass) BATTLE_turnStep(battle);
    EXPECT_EQ(rec.turn, 0);
    // The mark is set on the first pass and still 1 after the third. It goes with the events
    // raised once per turn, which must not be repeated on every pass of a waiting step.
    EXPECT_EQ(rec.turnEventMark, 1);
    EXPECT_TRUE(q.asked().empty());
}

// Both sides are down before the turn begins, so either could count as beaten. The result must be
// a win for side 1, meaning players do not win a battle in which nobody is left; the turn itself
// is still counted.
TEST_F(BattleTurn, TurnThatLeavesNobodyStandingIsWonBySideOne) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_ENEMY_TACTICS] = 99;  // no tactics row: the enemy does nothing
    knockOut(a);
    knockOut(e);
    QueuedRandom q;
    // The rearrange roll succeeds below 10, so a fallback of 99 keeps the order of actions fixed.
    // As a fallback it also answers any further draw, which suits tests that do not check the
    // draws.
    q.setFallback(99);  // no dex rearrange
    BATTLE_turnStep(battle);
    BattleRecord& rec = BattleArray[battle];
    EXPECT_EQ(rec.winSide, 1);
    EXPECT_EQ(rec.state, BATTLE_STATE_FINISH);
    EXPECT_EQ(rec.turn, 1);
}

TEST_F(BattleTurn, EnemySideDownWithoutAWaveEndsTheBattle) {
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    knockOut(e);
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_turnStep(battle);
    // Side 0 still stands and no further wave is waiting, so the same step that finds the enemies
    // down sets the winner and the finish state.
    EXPECT_EQ(BattleArray[battle].winSide, 0);
    EXPECT_EQ(BattleArray[battle].state, BATTLE_STATE_FINISH);
}

TEST_F(BattleTurn, PlayerAgainstPlayerNeverAsksTheEnemyAi) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(1, 0);
    (void)a;
    knockOut(b);
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    // Together with the battle type this turns side 1 into a side of players. The wave number set
    // next must come out untouched: it would be used against an enemy side, but a duel ends as
    // soon as one side is down.
    BattleArray[battle].side[1].enemySide = 0;
    BattleArray[battle].nextEncounter = 3;  // never a next wave in a duel
    QueuedRandom q;
    q.setFallback(99);  // no dex rearrange
    BATTLE_turnStep(battle);
    EXPECT_EQ(BattleArray[battle].nextEncounter, 3);
    EXPECT_EQ(BattleArray[battle].winSide, 0);
    EXPECT_EQ(BattleArray[battle].state, BATTLE_STATE_FINISH);
}

TEST_F(BattleTurn, NewWatchBattleDelaysTheTurnUntilItsViewersWait) {
    fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    const int watch = BATTLE_CreateBattle();
    ASSERT_GE(watch, 0);
    BattleRecord& rec = BattleArray[battle];
    BattleRecord& w = BattleArray[watch];
    w.type = BATTLE_TYPE_WATCH;
    w.state = BATTLE_STATE_WATCH;
    // Linked by hand as a viewer battle of the running one. The step has to look along this link,
    // because a viewer battle that has just joined must receive the character list before the next
    // turn is run.
    rec.watcherNext = &w;
    rec.turnStart = NowTime.sec;
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_turnStep(battle);
    EXPECT_EQ(w.state, BATTLE_STATE_WATCH_TURNSTART);  // its viewers got the character list
    EXPECT_EQ(rec.turn, 0);
    // The first step moved the viewer battle from WATCH to WATCH_TURNSTART without running a turn.
    // A second step must hold back too, since only WATCH_WAIT lets the turn go on; the test sets
    // that state itself below.
    BATTLE_turnStep(battle);  // still on its way to waiting
    EXPECT_EQ(rec.turn, 0);
    w.state = BATTLE_STATE_WATCH_WAIT;
    BATTLE_turnStep(battle);
    EXPECT_EQ(rec.turn, 1);
    // Takes the handmade link out again, so that nothing afterwards reaches the viewer battle
    // through this record.
    rec.watcherNext = nullptr;
}

TEST_F(BattleTurn, CommandTimeUpRunsTheTurnWithoutTheIdlePlayer) {
    Chara* a = fighter(0, 0);
    // A second player who has already chosen. He keeps side 0 occupied once the idle one is put
    // out, so the turn has somebody to run for.
    fighter(0, 1);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    BattleRecord& rec = BattleArray[battle];
    // A start 421 seconds back lies beyond the time allowed for commands. The step then stops
    // waiting, removes the player still in C_WAIT and runs the turn for the others.
    rec.turnStart = NowTime.sec - 421;
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_turnStep(battle);
    EXPECT_EQ(rec.turn, 1);
    EXPECT_EQ(BATTLE_getCharaEntryNo(battle, a), -1);  // out of the battle
}

// ---- the order and the tokens of a turn
// ---------------------------------------------------------------------

TEST_F(BattleTurn, SecondCommandIsPromotedRightAfterTheFirstAction) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_ENEMY_TACTICS] = 99;
    // The second command lies in COM4 to COM6 in the same layout as COM1 to COM3: kind, target,
    // technique. After the first action it is copied down, so target 10 moves from COM5 to COM2,
    // and COM4 goes back to -1 so that it cannot run again.
    a->data[CHAR_BATTLECOM4] = BATTLE_COM_NONE;  // a second command
    a->data[CHAR_BATTLECOM5] = 10;
    QueuedRandom q;
    q.push(99);  // no dex rearrange
    BATTLE_processTurn(battle);
    EXPECT_EQ(movie(), "M|ACT|0|");
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 10);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], -1);
}

TEST_F(BattleTurn, DexRearrangeDrawsEverySpeed) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    // Gives the player two actions and therefore two speeds, while the enemy has one. That
    // accounts for the three draws from 501-1000.
    a->data[CHAR_BATTLECOM4] = BATTLE_COM_NONE;
    QueuedRandom q;
    // The rearrange roll succeeds (below 10); the player's two speeds, then the enemy's, are drawn
    // from 501-1000 (the second is faster than the first, so it is pulled 50 + 0-10 below it).
    q.push(0).push(600).push(700).push(5).push(800);
    BATTLE_processTurn(battle);
    // By the rule above, the player's second speed of 700 is faster than the first of 600 and
    // becomes 600 - (50 + 5) = 545. The extra draw from 0-10 is made between the player's speeds
    // and the enemy's, so the order of the ranges matters here.
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}, {501, 1000}, {501, 1000}, {0, 10}, {501, 1000}}));
}

TEST_F(BattleTurn, SurprisedSideHasNoCommand) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;
    a->data[CHAR_BATTLEIDLETURNS] = 3;
    // Bit 1 of the side's flags marks it as surprised. The turn replaces the chosen guard with no
    // action, sets the idle count back from 3 to 0, forbids dodging, and drops the bit at the end
    // so that the surprise lasts one turn.
    BattleArray[battle].side[0].flags = 1;
    QueuedRandom q;
    q.push(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_NONE);
    EXPECT_EQ(a->data[CHAR_BATTLEIDLETURNS], 0);
    EXPECT_NE(a->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_NODODGE, 0);
    EXPECT_EQ(BattleArray[battle].side[0].flags & 1, 0);  // cleared at the turn's end
}

TEST_F(BattleTurn, PlayerWhoLeftDuringTheCommandPhaseIsShownEscaping) {
    fighter(0, 0);
    Chara* gone = fighter(0, 2);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    BattleRecord& rec = BattleArray[battle];
    // The snapshot still names the fighter while the slot below is emptied. The two together
    // describe somebody who was there when commands were asked for and has gone since; the raised
    // number 102 less 100 gives the position 2 shown in the escape token.
    rec.snapshotA[0][2] = gone;
    BattleEntry& e = rec.side[0].entry[2];
    BATTLE_setEntryChara(&e, nullptr);  // left: the slot keeps its side, its number is raised by 100
    e.data[BATTLE_ENTRY_BID] = 102;
    QueuedRandom q;
    q.push(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(movie(), "M|ESC|et2|f1|");
}

TEST_F(BattleTurn, EffectsThatRunOutShowTheirEnd) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    BattleEntry* e = BATTLE_getCharaEntry(a);
    // Both effects are on their last turn: this counter is 1, and so is PARAMETERUPDOWN2, the
    // turns left of the change whose kind is in PARAMETERUPDOWN1. When they run out, the kind
    // becomes -1, the attack bonus and the battle flag are cleared, and one token is written for
    // each effect.
    e->data[BATTLE_ENTRY_DAMAGEUP1] = 1;
    e->data[BATTLE_ENTRY_PARAMETERUPDOWN1] = 3;
    e->data[BATTLE_ENTRY_PARAMETERUPDOWN2] = 1;
    e->data[BATTLE_ENTRY_ATKUP] = 20;
    a->data[CHAR_BATTLEFLG] = 0x40000;
    QueuedRandom q;
    q.push(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(movie(), "M|PDN|0|PUE|0|");
    EXPECT_EQ(e->data[BATTLE_ENTRY_DAMAGEUP1], 0);
    EXPECT_EQ(e->data[BATTLE_ENTRY_PARAMETERUPDOWN1], -1);
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKUP], 0);
    EXPECT_EQ(a->data[CHAR_BATTLEFLG] & 0x40000, 0);
}

TEST_F(BattleTurn, DanceDoesNotCountTheDamageUpDown) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_DANCE;
    a->data[CHAR_FP] = 0;  // the dance itself does nothing without FP
    BattleEntry* e = BATTLE_getCharaEntry(a);
    // Two turns left must still be two after the dance. With another command the turn would use
    // one up, as the case of the effects running out shows with 1 becoming 0.
    e->data[BATTLE_ENTRY_DAMAGEUP1] = 2;
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(e->data[BATTLE_ENTRY_DAMAGEUP1], 2);
}

TEST_F(BattleTurn, LastEnemyDownEndsTheActionsOrWithdrawsTheSide) {
    struct Case {
        int next;
        const char* movie;
    };
    // Without a next wave (-1) the actions end with END. With one waiting (4) the fallen enemies
    // are withdrawn instead, listed by entry number up to the closing FF, which frees their
    // places; entry 10 is written as A.
    const Case cases[] = {{-1, "M|END|"}, {4, "M|CLR|A|FF|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        fighter(0, 0);
        Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
        e->data[CHAR_ENEMY_TACTICS] = 99;
        BattleArray[battle].nextEncounter = c.next;
        BATTLE_getCharaEntry(e);
        knockOut(e);  // fallen before the turn: the player's action finds no enemy standing
        QueuedRandom q;
        q.push(99);
        BATTLE_processTurn(battle);
        EXPECT_EQ(movie(), c.movie);
    }
}

// Two ways for a link to end, told apart by when they happen. Fighter a still has three turns but
// its partner is not in the battle, so it is released before the actions. Fighter b is linked to
// itself, a partner certain to be present, so the link holds until its one turn is used up.
TEST_F(BattleTurn, BrokenLinkIsReleasedAtTheTurnsStartAndARunOutOneAtItsEnd) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    Chara* gone = worldtest::newChara(2, CHAR_TYPEENEMY);
    CHAR_getPlayerExt(a)->linkedChara = gone;  // linked to a character no longer in this battle
    CHAR_getPlayerExt(a)->linkedTurns = 3;
    CHAR_getPlayerExt(b)->linkedChara = b;  // a link that holds, for one more turn
    CHAR_getPlayerExt(b)->linkedTurns = 1;
    // The image shown comes from the base image once the link ends.
    a->data[CHAR_BASEIMAGENUMBER] = a->data[CHAR_BASEBASEIMAGENUMBER] = 0x186A1;
    // A different image for each fighter, so each record in the text can be matched to its owner
    // by the image as well as by the entry number after the letter a.
    b->data[CHAR_BASEIMAGENUMBER] = b->data[CHAR_BASEBASEIMAGENUMBER] = 0x186A2;
    QueuedRandom q;
    q.push(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(movie(),
              "M|SKL|s66BC|f0|i49|l1E|pFFFFFFFF|a0|dFFFFFFFF|186A1|FF|"
              "SKL|s66BC|f0|i49|l1E|pFFFFFFFF|a1|dFFFFFFFF|186A2|FF|");
    EXPECT_EQ(CHAR_getPlayerExt(a)->linkedChara, nullptr);
    EXPECT_EQ(CHAR_getPlayerExt(b)->linkedChara, nullptr);
    EXPECT_EQ(CHAR_getPlayerExt(b)->linkedTurns, 0);
}

// ---- the rules of one action ----------------------------------------------------------------------------

TEST_F(BattleTurn, ConfusionByTheRoll) {
    struct Case {
        int roll;
        int answer;
        int kind;
    };
    const Case cases[] = {{0, 1, 9},  {19, 1, 9}, {20, 0, 0}, {29, 0, 0}, {30, 0, 2},
                          {39, 0, 2}, {40, 0, 1}, {49, 0, 1}, {50, 0, 4}, {99, 0, 4}};
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll);
        // Command, technique and flags are put back on every pass, because a replaced command
        // overwrites them and the next roll must start from the same state.
        a->data[CHAR_BATTLECOM1] = 9;
        a->data[CHAR_BATTLECOM3] = 55;
        a->data[CHAR_BATTLEFLG] = 0;
        BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_CONFUSION] = 2;
        QueuedRandom q;
        q.setFallback(10);  // the replacement target's draws
        q.push(c.roll);
        EXPECT_EQ(BATTLE_confusionAction(battle, a, 1), c.answer);
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], c.kind);
        // When the command is replaced, the technique is reset to 0, so the old technique 55
        // cannot be carried into an action it was not chosen for. Bit 0x8000 accompanies kind 4
        // alone.
        EXPECT_EQ(a->data[CHAR_BATTLECOM3], c.answer ? 55 : 0);
        EXPECT_EQ((a->data[CHAR_BATTLEFLG] & 0x8000) != 0, c.kind == 4);
    }
}

TEST_F(BattleTurn, ProvokedFighterAttacksItsOwnSideAndPassesItOn) {
    Chara* a = fighter(0, 0);
    fighter(0, 3)->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;  // takes no action of its own this turn
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_PROVOKED] = 1;
    QueuedRandom q;
    q.push(99);         // no dex rearrange
    // The target is drawn from the ten positions of the fighter's own side. The first draw, 0, is
    // the fighter itself and is rejected; the next, 3, is accepted. That is why the range 0-9
    // appears twice among the draws.
    q.push(0).push(3);  // its own entry is drawn again
    // A roll of 49 out of 0-99 hands the provoked state to the fighter that was attacked. It moves
    // and is not copied: the attacker's mark becomes 0 and that of entry 3 becomes 1.
    q.push(49);         // passed on
    q.setFallback(50);  // the attack's own rolls
    BATTLE_processTurn(battle);
    // Fatal, because the checks below read draws 1 to 3 by index and would run past the end of a
    // shorter list.
    ASSERT_GE(q.asked().size(), 4u);
    EXPECT_EQ(q.asked()[1], (Range{0, 9}));
    EXPECT_EQ(q.asked()[2], (Range{0, 9}));
    EXPECT_EQ(q.asked()[3], (Range{0, 99}));
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 3);
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_PROVOKED], 0);
    EXPECT_EQ(BattleArray[battle].side[0].entry[3].data[BATTLE_ENTRY_PROVOKED], 1);
}

TEST_F(BattleTurn, ConfusionTestOnlyAndUnconfused) {
    Chara* a = fighter(0, 0);
    QueuedRandom q;  // neither draws
    // An unconfused fighter may act, and this is settled before any roll. The second call shows
    // the other mode: with 2 as the last argument a confused fighter is simply answered 0, again
    // without a draw and so without disturbing the random sequence.
    EXPECT_EQ(BATTLE_confusionAction(battle, a, 1), 1);
    BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_CONFUSION] = 1;
    EXPECT_EQ(BATTLE_confusionAction(battle, a, 2), 0);
    EXPECT_TRUE(q.asked().empty());
}

TEST_F(BattleTurn, DamageUpFactor) {
    struct Case {
        int turns, percent;
        float rate;
    };
    // The factor is 1 + percent / 100 while turns are left, so 50 gives 1.5. With no turns left
    // the percentage is ignored. At -100 the sum would be 0 and at -150 it would be -0.5; both
    // fall back to 1.0, so damage is neither wiped out nor turned negative.
    const Case cases[] = {{0, 50, 1.0f}, {2, 50, 1.5f}, {1, -100, 1.0f}, {1, -150, 1.0f}, {1, 0, 1.0f}};
    Chara* a = fighter(0, 0);
    BattleEntry* e = BATTLE_getCharaEntry(a);
    for (const Case& c : cases) {
        e->data[BATTLE_ENTRY_DAMAGEUP1] = c.turns;
        e->data[BATTLE_ENTRY_DAMAGEUP2] = c.percent;
        // The result is left in a global, so it is first filled with a value no case expects. A
        // call that returned without writing would leave 9.0 behind and fail.
        BATTLE_actionDamageUpRate = 9.0f;
        BATTLE_getDamageUpRate(battle, 0);
        EXPECT_FLOAT_EQ(BATTLE_actionDamageUpRate, c.rate) << c.turns << " " << c.percent;
    }
}

TEST_F(BattleTurn, RebornFighterPaysCardTime) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_REBIRTHFLAG] = 1;
    a->data[CHAR_REBIRTHLEVEL] = 0;  // no rate row: the cost is 100
    a->data[CHAR_FEVERHAVETIME] = 250;
    a->data[CHAR_FEVERENDTIME] = 0;
    // Starts a new battle text, since the status token is appended to whatever is already there
    // and the comparison below covers the whole text.
    BATTLE_movieStart();
    BATTLE_sendStatusToken(battle, 0, 8);
    EXPECT_EQ(a->data[CHAR_FEVERHAVETIME], 150);
    // The cost of 100 is written in hexadecimal as 64, after entry 0. The time held drops by the
    // same amount, from 250 to 150.
    EXPECT_STREQ(BATTLE_movieText(), "M|BST|a0|t64|");
    a->data[CHAR_FEVERHAVETIME] = 60;
    BATTLE_sendStatusToken(battle, 0, 8);
    // Only 60 is left against a cost of 100, so the time stops at 0 instead of going to -40.
    EXPECT_EQ(a->data[CHAR_FEVERHAVETIME], 0);
    EXPECT_EQ(a->data[CHAR_FEVERENDTIME], 0);
}

TEST_F(BattleTurn, SkillWithoutAWeaponMaskSuitsEveryWeapon) {
    Chara* a = fighter(0, 0);
    // A negative number and one as high as 1048576 are both accepted and answered with 1, so
    // callers may ask before they know whether the fighter has a real technique.
    EXPECT_EQ(BATTLE_checkSkillWeapon(a, -1), 1);
    EXPECT_EQ(BATTLE_checkSkillWeapon(a, 1 << 20), 1);
}

TEST_F(BattleTurn, RandomShotOfAListedIdIsAPlainAttackOnlyWhileTheSwitchIsOff) {
    // An enemy: the dispatch would keep its shot as a bow's, so a plain attack comes from the turn.
    struct Case {
        const char* what;
        int on;
        bool listed;
        int kind, tech;
    };
    const Case cases[] = {
        {"switch off, listed: a plain attack", 0, true, BATTLE_COM_ATTACK, -1},
        {"switch on, listed: the shot stays", 1, true, BATTLE_COM_RANDOMSHOT, 1234},
        {"switch off, not listed: the shot stays", 0, false, BATTLE_COM_RANDOMSHOT, 1234},
    };
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_PET_ID] = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch and the list of ids are kept outside the battle, so every pass sets both of
        // them and the end of the test puts them back to off and unlisted for whatever runs next.
        BATTLE_setPetRandomShotSwitch(c.on);
        BATTLE_setPetRandomShotPet(77, c.listed);
        // The turn runs the commands it finds and does not ask the tactics again, so the shot set
        // here is what it sees. When it is turned into a plain attack the technique goes to -1 as
        // well, because 1234 belonged to the shot.
        e->data[CHAR_BATTLECOM1] = BATTLE_COM_RANDOMSHOT;
        e->data[CHAR_BATTLECOM2] = 0;
        e->data[CHAR_BATTLECOM3] = 1234;
        QueuedRandom q;
        q.push(99);
        q.setFallback(99);
        BATTLE_processTurn(battle);
        EXPECT_EQ(e->data[CHAR_BATTLECOM1], c.kind);
        EXPECT_EQ(e->data[CHAR_BATTLECOM3], c.tech);
    }
    BATTLE_setPetRandomShotSwitch(0);
    BATTLE_setPetRandomShotPet(77, false);
}

TEST_F(BattleTurn, CombinationCommandWithoutAGroupIsANormalAttack) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    // A combination attack needs partners with the same command. The player is alone, so the turn
    // changes the kind to a normal attack while the target in COM2 still says whom to hit.
    a->data[CHAR_BATTLECOM1] = 11;
    a->data[CHAR_BATTLECOM2] = 10;
    a->data[CHAR_BATTLECOM3] = 55;
    QueuedRandom q;
    q.push(99);
    q.setFallback(0);  // the attack's own rolls
    BATTLE_processTurn(battle);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], 55);  // a close-range attacker keeps its technique
    // The normal attack's lead by entry 0 and its record on the enemy in entry 10.
    EXPECT_EQ(movie().rfind("M|SKL|s1C84|", 0), 0u) << movie();
    EXPECT_NE(movie().find("|a0|dA|"), std::string::npos) << movie();
}

TEST_F(BattleTurn, GuildMonsterCallsThatFindNoMonsterAreReported) {
    // The only chance is on position 0's kind; every draw is 0, so that kind is the one chosen.
    struct Case {
        const char* what;
        int kind;
        bool guild;
        const char* line;
    };
    const Case cases[] = {
        {"kinds 0-2 need the guild", 1, false, "BattleGuildMonster : Guild Err!"},
        {"the guild has no room with that monster", 1, true, "BattleGuildMonster : Room Err!"},
        {"kind 3 needs no guild, but no monster is made", 3, false, "BattleGuildMonster : Buffer Err!"},
    };
    fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    // A guild with every field zero, so it has no room that could hold a monster. It separates the
    // room error from the guild error, which comes from a column without any guild.
    static GuildRecord guild{};
    BattleRecord& rec = BattleArray[battle];
    rec.flags |= BATTLE_FLG_GUILDMONSTER;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The columns outlast a pass of the loop. Clearing all of them leaves a single chance, the
        // one set below, so the choice by draw cannot land on what an earlier case left behind.
        for (BattleSide& side : rec.side)
            for (BattleGuildMonsterColumn& col : side.guildColumn) col = {nullptr, {0, 0, 0}, 0};
        BattleGuildMonsterColumn& col = rec.side[0].guildColumn[0];
        col.guild = c.guild ? &guild : nullptr;
        if (c.kind < 3)
            col.gauge[c.kind] = 1;
        else
            col.early = 1;
        QueuedRandom q;
        // The first draw answers the rearrange roll and must fail it. All later draws are 0, which
        // picks the first chance available, that of position 0.
        q.push(99);
        q.setFallback(0);
        const std::string out = maptest::captured([&] { BATTLE_processTurn(battle); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(BATTLE_getEntryChara(&rec.side[0].extra), nullptr);
        EXPECT_EQ(col.guild, c.guild ? &guild : nullptr);
        EXPECT_EQ(c.kind < 3 ? col.gauge[c.kind] : col.early, 1) << "a call that failed disables nothing";
    }
    rec.flags &= ~BATTLE_FLG_GUILDMONSTER;
}

// ---- the turn's script events -----------------------------------------------------------------------------

class BattleTurnScript : public BattleTurn {
  protected:
    void SetUp() override {
        // The battle and its fighters' set-up come first, then the script state is opened with the
        // table of constants, so scripts in these tests can register events by name and receive
        // character indexes.
        BattleTurn::SetUp();
        openScript(CONST_buildScriptConstTable());
    }
    // The job, skill and technique files of one job with one skill (up to `maxLevel`).
    void readOneSkill(const char* jobName, int job, const char* skillName, int skill, int maxLevel,
                      const std::string& techs) {
        using worldtest::tabs;
        // The four tables refer to each other by number: the level row joins the skill to the job
        // and sets how far that job can raise it, and the techniques name the skill. All are read
        // together so that none is left pointing at a missing row.
        readSkillFiles(
            {.jobs = worldtest::jobRow(jobName, job),
             .skills = worldtest::skillRow({skillName, skill, 1, 10, 1}),
             .skillExp = tabs({"1", "0", "100", "300", "600"}),
             .skillLv = tabs({"1", std::to_string(skill), std::to_string(job), std::to_string(maxLevel)}),
             .techs = techs});
    }
    // A battle pet in slot 0 of `rider`, ridden, able to act with 100 HP.
    static Chara* mount(Chara* rider) {
        // The ride is recorded on both sides: the pet points at its rider, and the rider keeps the
        // pet's slot number, 0. Both have to agree. A null result means there was no pet, so
        // callers check it, and they undo the ride themselves once they are done.
        Chara* pet = petOf(rider, 0);
        if (!pet) return nullptr;
        CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
        pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        pet->data[CHAR_BATTLECOM1] = BATTLE_COM_NONE;
        pet->data[CHAR_BATTLECOM4] = -1;
        pet->data[CHAR_HP] = pet->data[CHAR_MAXHP] = 100;
        rider->data[CHAR_RIDEPET] = 0;
        return pet;
    }
};

TEST_F(BattleTurnScript, TurnEventsFireOncePerTurnWhileTheStepWaits) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    ASSERT_EQ(exec("Before, Start, After = 0, 0, 0 "
                   "function B(b, t) Before = Before + 1 end "
                   "function S(b, t) Start = Start + 1 end "
                   "function A(b, t) After = After + 1 AfterTurn = t end "
                   "NL.RegBeforeBattleTurnEvent(nil, 'B') NL.RegBeforeBattleTurnStartEvent(nil, 'S') "
                   "NL.RegAfterBattleTurnEvent(nil, 'A')"),
              "");
    // Keeps the step waiting through thirty passes. The event before the turn fires on the first
    // pass only, and the one at the turn's start not at all until the player is ready.
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    BattleArray[battle].turnStart = NowTime.sec;
    QueuedRandom q;
    q.setFallback(99);
    for (int pass = 0; pass < 30; ++pass) BATTLE_turnStep(battle);
    EXPECT_EQ(global("Before"), "1");
    EXPECT_EQ(global("Start"), "0");
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    BATTLE_turnStep(battle);
    EXPECT_EQ(global("Before"), "1");
    EXPECT_EQ(global("Start"), "1");
    EXPECT_EQ(global("After"), "1");
    EXPECT_EQ(global("AfterTurn"), "0");  // the turn before it is raised
    EXPECT_EQ(BattleArray[battle].turn, 1);
}

TEST_F(BattleTurnScript, DexEventDecidesTheOrder) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_ENEMY_TACTICS] = 99;
    // Each fighter gets a second command so that its action leaves an ACT token. Without those the
    // text would say nothing about who went first.
    for (Chara* c : {a, e}) {
        c->data[CHAR_BATTLECOM4] = BATTLE_COM_NONE;
        c->data[CHAR_BATTLECOM5] = -1;
    }
    {
        QueuedRandom q;
        q.push(99);
        BATTLE_processTurn(battle);  // equal speeds keep the order of side 0, then side 1
        EXPECT_EQ(movie(), "M|ACT|0|ACT|A|");
    }
    // The first turn promoted the second commands and cleared COM4, so they must be set again
    // before the order can be read a second time.
    for (Chara* c : {a, e}) c->data[CHAR_BATTLECOM4] = BATTLE_COM_NONE;
    // The event receives a speed and returns the one to use. Here only the first action of the
    // enemy is raised to 5000, which beats the equal speed that would otherwise put side 0 first;
    // everything else is returned unchanged.
    ASSERT_EQ(exec("function D(b, who, act, flags, speed) Seen = act .. ',' .. flags "
                   "if who == " +
                   std::to_string(e->data[CHAR_INDEX]) +
                   " and act == 0 then return 5000 end return speed end "
                   "NL.RegBattleCalcDexEvent(nil, 'D')"),
              "");
    QueuedRandom q;
    q.push(99);
    BATTLE_processTurn(battle);
    EXPECT_EQ(movie(), "M|ACT|A|ACT|0|");
}

TEST_F(BattleTurnScript, StoppedFighterFiresNoActionEvents) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_SLEEP] = 2;
    ASSERT_EQ(exec("Acted = '' function B(b, who) Acted = Acted .. 'b' .. who .. ' ' end "
                   "function A(b, who) Acted = Acted .. 'a' .. who .. ' ' end "
                   "NL.RegBattleBeforeActionEvent(nil, 'B') NL.RegBattleAfterActionEvent(nil, 'A')"),
              "");
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_processTurn(battle);
    // The letter in front and the space behind make the search exact, so that index 1 is not found
    // inside 11. The last check guards against a false pass: were the events not registered at
    // all, the text would be empty.
    EXPECT_EQ(global("Acted").find("b" + std::to_string(a->data[CHAR_INDEX]) + " "), std::string::npos);
    EXPECT_EQ(global("Acted").find("a" + std::to_string(a->data[CHAR_INDEX]) + " "), std::string::npos);
    EXPECT_NE(global("Acted"), "");  // the enemy's action fired both
}

TEST_F(BattleTurnScript, ScriptWaveNamingNoEnemyEndsTheBattle) {
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    knockOut(e);
    BattleRecord& rec = BattleArray[battle];
    // -2 hands the choice of the next wave to the script event, and the value 42 is passed to it
    // as an argument. Both are used up by the call and set to -1. Since the returned pairs name no
    // enemy that can be made, the battle ends instead of asking again.
    rec.nextEncounter = -2;
    rec.nextBattleValue = 42;
    ASSERT_EQ(
        exec("function W(b, arg) Arg = arg return {5, 1, 6, 2} end NL.RegBattleNextEnemyEvent(nil, 'W')"),
        "");
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_turnStep(battle);
    EXPECT_EQ(global("Arg"), "42");
    EXPECT_EQ(rec.nextBattleValue, -1);
    EXPECT_EQ(rec.nextEncounter, -1);
    EXPECT_EQ(rec.state, BATTLE_STATE_FINISH);
}

TEST_F(BattleTurnScript, RiderActsThroughItsPetAndTheGaugeDrains) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    Chara* pet = mount(a);
    ASSERT_NE(pet, nullptr);
    // Each turn on the pet takes 50 from the gauge, so 100 lasts for exactly two turns: 50 after
    // the first and 0 after the second.
    a->data[CHAR_RIDESTEPS] = 100;
    // The upkeep keeps a ride whose rider wears a crystal and whose pet has its own HP.
    equip(a, CHAR_ITEMSLOT_CRYSTAL, kCrystalId, kCrystalType);
    pet->data[CHAR_PET_RIDEHP] = 50;
    ASSERT_EQ(
        exec("Seen = '' function D(b, who, act, flags, speed) Seen = Seen .. who .. ' ' return speed end "
             "NL.RegBattleCalcDexEvent(nil, 'D')"),
        "");
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_processTurn(battle);
    const std::string seen = global("Seen");
    // The text must begin with the pet's index, as the pet stands in for its rider in the order of
    // actions. The rider's own index must not follow anywhere, or the pair would act twice.
    EXPECT_EQ(seen.find(std::to_string(pet->data[CHAR_INDEX]) + " "), 0u);  // one item, the pet's
    EXPECT_EQ(seen.find(" " + std::to_string(a->data[CHAR_INDEX]) + " "), std::string::npos);
    EXPECT_EQ(a->data[CHAR_RIDESTEPS], 50);
    BATTLE_processTurn(battle);
    EXPECT_EQ(a->data[CHAR_RIDESTEPS], 0);
    // Takes the ride apart again: first the rider's slot number, then the pet in that slot, so
    // that neither refers to the other when the fixture clears up.
    a->data[CHAR_RIDEPET] = -1;
    CHAR_setPet(a, 0, nullptr);
}

TEST_F(BattleTurnScript, MovieThatOverflowsEndsTheActionsAndIsStillSent) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    // Both players run the same script skill, so the text overflows during the second one. What
    // matters is that the whole second segment is dropped: the text stays within its limit, ends
    // after a complete action and is still sent to the client.
    for (Chara* c : {a, b}) c->data[CHAR_BATTLECOM1] = BATTLE_COM_LUA;
    // Each script skill writes some 15,000 bytes: the second segment no longer fits.
    ASSERT_EQ(
        exec("function Big(b, who, header, hit) header() for i = 1, 1000 do hit(10, 1, 0x7FFFFFF) end end "
             "NL.RegBattleLuaSkillEvent(nil, 'Big')"),
        "");
    QueuedRandom q;
    q.setFallback(99);
    const std::string out = maptest::captured([&] { BATTLE_processTurn(battle); });
    EXPECT_NE(out.find("err : buffer over"), std::string::npos) << out.substr(0, 200);
    EXPECT_LE(BATTLE_battleTextLength(), BATTLE_TEXT_MAXLEN);
    EXPECT_EQ(movie().rfind("M|SKL|", 0), 0u);
    EXPECT_EQ(movie().find("a1|"), std::string::npos) << "the second skill did not fit";
    EXPECT_FALSE(named(a->data[CHAR_FD], "LYIm").empty()) << "the turn was sent";
}

TEST_F(BattleTurnScript, QueuedActionsRunWithTheirOwnCommandThenTheFighterKeepsItsOwn) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
    b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;  // acts only through the queue
    // A marker target. The queued action runs with its own target 10 in the same fields, so
    // finding 7 again shows that the fighter's command was saved before and put back afterwards.
    b->data[CHAR_BATTLECOM2] = 7;
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD;
    // Before the player's action the script queues a script skill for b, which writes its header;
    // a fighter of no battle is refused.
    ASSERT_EQ(
        exec("Errors = '' function Skill(battle, who, header, hit) header() end "
             "function Before(battle, who, queue) "
             "  if who == " +
             std::to_string(a->data[CHAR_INDEX]) + " then queue(" + std::to_string(b->data[CHAR_INDEX]) +
             ", 8000, 10, -1) "
             "  local ok, e = pcall(queue, -1, 4, 10, -1) Errors = Errors .. tostring(e) end "
             "end "
             "NL.RegBattleLuaSkillEvent(nil, 'Skill') NL.RegBattleBeforeActionEvent(nil, 'Before')"),
        "");
    QueuedRandom q;
    q.setFallback(99);
    BATTLE_processTurn(battle);
    // The queued skill of entry 1 comes before the guard of entry 0, although it was queued during
    // that fighter's turn to act: the queue is emptied between the event and the action it
    // precedes.
    EXPECT_EQ(movie(), "M|SKL|sFFFFFFFF|f0|i49|l1E|pFFFFFFFF|0|a1|FF|bg|0|");  // then its own guard
    EXPECT_EQ(b->data[CHAR_BATTLECOM2], 7);                                    // its own command back
    EXPECT_EQ(BattleActionQueueCount, 0);
    EXPECT_NE(global("Errors").find("invalid charIndex -1"), std::string::npos) << global("Errors");
}

TEST_F(BattleTurnScript, ScriptWaveBringsInAtMostTenEnemies) {
    // Replaces the character table, so every character made before this line is gone. The fighters
    // are therefore created afterwards, and the enemy file is read once the new table exists.
    CHAR_endCharArray();  // room for a whole enemy side
    ASSERT_EQ(CHAR_initCharArray(4, 4, 16), 1);
    writeEnemies({});  // one enemy base, enemy id 1 (level 1) and a group of it
    // A fatal check that fails inside a helper leaves only the helper. This stops the test as
    // well, so it does not go on without enemies.
    if (HasFatalFailure()) return;
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    knockOut(e);
    // The fallen enemy leaves the battle, so all ten places of side 1 are free and the count below
    // is made up of new arrivals alone.
    BATTLE_ExitChara(e, battle);
    BattleRecord& rec = BattleArray[battle];
    rec.nextEncounter = -2;
    ASSERT_EQ(
        exec("function W(b, arg) local t = {} for i = 1, 12 do t[#t + 1] = 1 t[#t + 1] = 1 end return t end "
             "NL.RegBattleNextEnemyEvent(nil, 'W')"),
        "");
    QueuedRandom q;
    q.setFallback(0);
    maptest::captured([&] { BATTLE_turnStep(battle); });
    int entered = 0;
    for (BattleEntry& en : rec.side[1].entry)
        if (Chara* c = BATTLE_getEntryChara(&en); c && CHAR_CheckCharPointer(c)) ++entered;
    EXPECT_EQ(entered, 10);
    EXPECT_EQ(rec.state, BATTLE_STATE_BATTLE);
    EXPECT_EQ(rec.winSide, -1);
    EXPECT_EQ(rec.turn, 1);
}

TEST_F(BattleTurnScript, AssassinJobTriesItsLastQualifyingTechniqueFirst) {
    constexpr int kJob = 50, kAssassin = 96;  // 50 is one of the default assassin jobs
    worldtest::setSkillRules();
    readOneSkill("Assassin", kJob, "Assassin", kAssassin, 10,
                 worldtest::techRow({.name = "Cut1", .id = 961, .skill = kAssassin, .level = 1}) + "\n" +
                     worldtest::techRow({.name = "Cut3", .id = 963, .skill = kAssassin, .level = 3}) + "\n" +
                     worldtest::techRow({.name = "Cut9", .id = 969, .skill = kAssassin, .level = 9}));
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* what;
        int tribe;
        int kind, tech;
    };
    const Case cases[] = {
        // Cut9 needs level 80; Cut3 (level 20) is the first that qualifies from the last place down.
        {"an enemy of another tribe", 0, BATTLE_COM_ASSASSIN, 963},
        {"a tribe-9 enemy is never assassinated", 9, BATTLE_COM_ATTACK, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* a = fighter(0, 0);
        Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
        e->data[CHAR_ENEMY_TACTICS] = 99;
        e->data[CHAR_LV] = 30;
        e->data[CHAR_TRIBE] = c.tribe;
        a->data[CHAR_MAINJOB] = kJob;
        a->data[CHAR_JOBANCESTRY] = 0;  // the skill's job class: no reduced rate
        // Level 25 lies between the two requirements, 20 for Cut3 and 80 for Cut9. The search
        // starts at place 8, rejects Cut9, finds Cut3 at place 4 and stops there, so Cut1 at place
        // 0 is not reached.
        a->data[CHAR_LV] = 25;
        a->data[CHAR_BATTLECOM1] = BATTLE_COM_ATTACK;
        a->data[CHAR_BATTLECOM2] = 10;
        // The techniques lie at places 0, 4 and 8 of a slot of level 1.
        worldtest::setSkillSlot(a, 0, kAssassin, 1, 0, {961, -1, -1, -1, 963, -1, -1, -1, 969});
        QueuedRandom q;
        q.push(99);
        q.setFallback(0);
        BATTLE_processTurn(battle);
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], c.kind);
        EXPECT_EQ(a->data[CHAR_BATTLECOM3], c.tech);
        if (c.kind == BATTLE_COM_ASSASSIN) {
            // Rate (3 x 8 - 2 x 8 + 16) x 10 = 240 out of 0-999: the roll of 0 converts it.
            EXPECT_NE(std::find(q.asked().begin(), q.asked().end(), Range{0, 999}), q.asked().end());
            EXPECT_EQ(e->data[CHAR_HP], 0);
            // 3C3 is 963 in hexadecimal, the number of Cut3, so the text confirms that the
            // converted technique was the one performed.
            EXPECT_EQ(movie().rfind("M|SKL|s3C3|f0|", 0), 0u) << movie();
        }
        // Empties the skill slot, so the next case starts without the technique list left by this
        // one.
        worldtest::setSkillSlot(a, 0, -1, 0, 0);
    }
}

TEST_F(BattleTurnScript, RidingTrainsTheRidingSkillExceptInADuel) {
    constexpr int kJob = 1, kRiding = 1009;
    readOneSkill("Rider", kJob, "Riding", kRiding, 5,
                 worldtest::techRow({.name = "Ride", .id = 900, .skill = kRiding, .level = 1}));
    ASSERT_FALSE(HasFatalFailure());
    for (int type : {BATTLE_TYPE_NORMAL, BATTLE_TYPE_P_vs_P}) {
        SCOPED_TRACE(type);
        BattleArray[battle].type = type;
        Chara* a = fighter(0, 0);
        fighter(1, 0, CHAR_TYPEENEMY)->data[CHAR_ENEMY_TACTICS] = 99;
        ASSERT_NE(mount(a), nullptr);
        // Less than the 50 one turn takes, so this also covers the lower limit: 30 - 50 would be
        // -20, and the gauge has to stop at 0.
        a->data[CHAR_RIDESTEPS] = 30;
        a->data[CHAR_MAINJOB] = kJob;
        a->data[CHAR_BATTLESKILLEXP] = 0;
        worldtest::setSkillSlot(a, 0, kRiding, 1, 0);
        QueuedRandom q;
        q.setFallback(99);
        BATTLE_processTurn(battle);
        const int expected = type == BATTLE_TYPE_NORMAL ? 10 : 0;
        // The skill sits in slot 0, so its gain of 10 is counted in the first experience field of
        // the entry and again in the character's total. In a duel both stay at 0, although the
        // gauge is drained just the same.
        EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_SKILLEXP1], expected);
        EXPECT_EQ(a->data[CHAR_BATTLESKILLEXP], expected);
        EXPECT_EQ(a->data[CHAR_RIDESTEPS], 0);  // the gauge never goes below 0
        a->data[CHAR_RIDEPET] = -1;
        CHAR_setPet(a, 0, nullptr);
    }
}

}  // namespace
