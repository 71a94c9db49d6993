// The action dispatch, the attack loops, the normal hit, the technique FP cost and the reach rule:
// in-process with the battle's random draws served from a queue, reading the turn movie the actions
// write.

#include <gtest/gtest.h>

#include <set>
#include <algorithm>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_apply.h"
#include "battle/battle_attack.h"
#include "battle/battle_attack_loop.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "battle/battle_techfp.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "core/const_source.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::landed;
using battletest::Range;
using battletest::struck;

// Runs single battle actions and judges them by the turn movie, the text they write, together with
// HP, FP and the fields of the battle entries. A test seats fighters by side and slot, stores a
// command in the actor, queues the random draws in the order the code asks for them, and then runs
// the whole action or calls the normal attack directly. An entry number is ten times the side plus
// the slot, and attack records write it in hexadecimal, so side 1 slot 0 is entry 10 and shows as
// A. A second fixture adds skill tables and a script state for the kinds that need a technique or
// a script handler. The closing tests hold the dispatch table against a list of rules and then
// walk its rows to see which kinds refuse when FP are short.
class BattleAction : public battletest::BattleFixture {
  protected:
    BattleAction() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        resetActionState();
    }
    // In the front row when in the first five slots, attack 100 and no defence.
    void shapeFighter(Chara* c, BattleEntry* e, int) override {
        rowByPlace(e);
        c->data[CHAR_ATTACK] = 100;
        c->data[CHAR_DEFENCE] = 0;
    }
};

// The bounds of the three draws of a plain hit, in the order they are made: the dodge, the
// critical hit, and the spread of the damage in percent. A guard, a barrier or a sleeping target
// changes which of them are made.
const std::vector<Range> kLandedRolls = {{1, 10000}, {1, 10000}, {90, 110}};

// ---- the weapon attack ------------------------------------------------------------------------------

TEST_F(BattleAction, UnarmedAttackWritesTheFixedLeadOneRecordAndTheClose) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    EXPECT_EQ(q.asked(), kLandedRolls);
    // The damage is read from the target's loss out of its starting 1000 HP and not computed here.
    // The test therefore fixes the format and the agreement between the movie and the HP, and a
    // change of the damage formula does not break it.
    const int damage = 1000 - e->data[CHAR_HP];
    EXPECT_GT(damage, 0);
    char expected[128];
    std::snprintf(expected, sizeof expected, "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|1|%X|FF|", damage);
    EXPECT_EQ(movie(), expected);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(refresh, 1);  // an attack keeps the status refresh
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 1.0f);
}

TEST_F(BattleAction, EnemyAttackNamesTheActorInTheRecord) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(e, BATTLE_COM_ATTACK, 0);
    QueuedRandom q;
    landed(q);
    act(e, 10);
    const int damage = 1000 - a->data[CHAR_HP];
    char expected[128];
    // The first a0 after the lead is the same as for a player's attack and does not name the
    // actor. The actor is in the second a field, which was a0 above and is aA for entry 10.
    std::snprintf(expected, sizeof expected, "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|aA|d0|1|%X|FF|", damage);
    EXPECT_EQ(movie(), expected);
}

TEST_F(BattleAction, AKnockOutWritesTheKnockOutFlagAndZeroHp) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_HP] = 1;
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    // A knock-out makes further draws after the three of the hit. The fallback answers them, so
    // the test does not depend on how many there are.
    q.setFallback(0);
    landed(q);
    act(a, 0);
    // The defeated enemy has left the battle (and the character table) by now.
    EXPECT_EQ(BATTLE_getEntryChara(battle, 10), nullptr);
    // 0x21 is the normal hit, 0x01, with the knock-out bit 0x20 added. The entry and the movie are
    // examined because the enemy's character has been given up and e may no longer be read.
    EXPECT_NE(movie().find("|a0|dA|21|"), std::string::npos) << movie();
}

TEST_F(BattleAction, AMissWritesTheDodgeBitAndNoDamage) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    // A draw of 1 out of 1 to 10000 falls within the dodge chance. The record then has flag 8 and
    // damage 0, where a landed hit has flag 1 and its damage.
    q.push(1);  // dodged
    act(a, 0);
    EXPECT_EQ(e->data[CHAR_HP], 1000);
    EXPECT_EQ(movie(), "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|8|0|FF|");
}

TEST_F(BattleAction, AGuardingAwakeTargetTakesTheGuardedHit) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // The enemy takes no action here. Its stored command alone makes the hit a guarded one,
    // because the attack reads the target's command.
    command(e, BATTLE_COM_GUARD, -1);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    q.setFallback(10000);
    act(a, 0);
    // Flag 5 is the normal hit, 1, with the guard bit 4 added.
    EXPECT_NE(movie().find("|a0|dA|5|"), std::string::npos) << movie();
}

TEST_F(BattleAction, AFallenTargetIsReplacedByAnotherOfItsSide) {
    Chara* a = fighter(0, 0);
    Chara* down = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* e = fighter(1, 1, CHAR_TYPEENEMY);
    knockOut(down);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;  // one candidate for the replacement: nothing is drawn for it
    landed(q);
    act(a, 0);
    EXPECT_LT(e->data[CHAR_HP], 1000);
    // The command still names entry 10. The record must name the fighter really struck, entry 11,
    // which is B.
    EXPECT_NE(movie().find("|a0|dB|1|"), std::string::npos) << movie();
}

TEST_F(BattleAction, NoTargetLeftWritesNothing) {
    Chara* a = fighter(0, 0);
    Chara* down = fighter(1, 0, CHAR_TYPEENEMY);
    knockOut(down);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    act(a, 0);
    // Without a target not even the lead is written, so the movie does not get a lead and a close
    // with nothing between them.
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(open, 0);
}

TEST_F(BattleAction, ATargetListRewrittenByTheScriptIsWalked) {
    // Without a script the list stays as the loop made it: one hit on the command target.
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    EXPECT_EQ(targets[0], 10);
    // -1 ends the list. The loop starts with the command target alone, and a script may put other
    // entries in its place before the walk.
    EXPECT_EQ(targets[1], -1);
}

// A weapon of item type `type` in the left hand that hits three times.
void giveThreeHitWeapon(Chara* c, int id, int type) {
    const int weapon = worldtest::makeItem(id, type);
    // Equal minimum and maximum make the number of hits certain, so the tests queue draws for the
    // hits alone.
    ITEM_itemArray[weapon].part.data[ITEMSET_ATTACKNUM_MIN] = 3;
    ITEM_itemArray[weapon].part.data[ITEMSET_ATTACKNUM_MAX] = 3;
    ITEM_itemArray[weapon].part.equipped = 1;
    CHAR_setItemIndex(__FILE__, __LINE__, c, 2, weapon);
}
void giveBow(Chara* c) {
    giveThreeHitWeapon(c, 9100, 4);
}
// Both weapons strike three times, but the lead differs: the bow's has w3 where the sword's has
// the a0 of an ordinary blow.
void giveTripleSword(Chara* c) {
    giveThreeHitWeapon(c, 9101, 0);
}

TEST_F(BattleAction, ABowThatHitsThreeTimesWritesOneLeadThreeRecordsAndOneClose) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    giveBow(a);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;  // a fixed hit count draws nothing
    for (int i = 0; i < 3; ++i) landed(q);
    act(a, 0);
    EXPECT_EQ(q.left(), 0u);
    // Three arrows share the force of one attack, so each does a third of the damage. The rate
    // stays readable after the action.
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 1.0f / 3.0f);
    const std::string m = movie();
    EXPECT_EQ(m.rfind("SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w3|a0|", 0), 0u) << m;
    size_t records = 0;
    for (size_t at = m.find("dA|1|"); at != std::string::npos; at = m.find("dA|1|", at + 1)) ++records;
    EXPECT_EQ(records, 3u) << m;
    EXPECT_EQ(m.substr(m.size() - 3), "FF|");
    // The first "|FF|" found must also be the last four characters, which proves a single close.
    // The FFFFFFFF of the lead cannot match, since its last two letters follow an F and not a bar.
    EXPECT_EQ(m.find("|FF|"), m.size() - 4) << m;
    EXPECT_LT(e->data[CHAR_HP], 1000);
}

TEST_F(BattleAction, HitsAfterTheTargetFellGoToItsReplacement) {
    Chara* a = fighter(0, 0);
    Chara* first = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* other = fighter(1, 1, CHAR_TYPEENEMY);
    // One HP makes the first arrow lethal, giving the record dA|21|. The two arrows left are aimed
    // again and must give two records for entry 11, dB|1|.
    first->data[CHAR_HP] = 1;
    giveBow(a);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    for (int i = 0; i < 3; ++i) landed(q);  // one candidate left: no draw for the replacement
    act(a, 0);
    const std::string m = movie();
    EXPECT_NE(m.find("dA|21|"), std::string::npos) << m;
    size_t second = 0;
    for (size_t at = m.find("dB|1|"); at != std::string::npos; at = m.find("dB|1|", at + 1)) ++second;
    EXPECT_EQ(second, 2u) << m;
    EXPECT_LT(other->data[CHAR_HP], 1000);
}

TEST_F(BattleAction, AThrownBombRecordCarriesItsStatusAndTheEscapedThrowerName) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    std::snprintf(CHAR_getChar(a, CHAR_NAME), CHAR_STRING_LEN, "a|b");
    const int bomb = worldtest::makeItem(9200, 30);
    ITEM_itemArray[bomb].part.data[ITEMSET_MODIFYATTACK] = 40;
    // Status 0 is poison in the option text, but the record shows status plus one, so ST:0 appears
    // as 1 and a 0 in the movie can mean no status.
    std::snprintf(ITEM_itemArray[bomb].part.str[ITEMSET_ARGUMENT], ITEM_STRLEN, "ST:0 SR:100 RA:50");
    command(a, BATTLE_COM_THROWITEM, bomb, 200200);
    QueuedRandom q;
    q.setFallback(0);
    q.push(1);  // dodged: the record shows the bomb's bonus alone
    EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 6), BATTLE_ATTACK_DONE);
    const std::string m = movie();
    // Poison (status code 1) not taken (no turns on a miss), the "|" of the name escaped, item id 9200.
    EXPECT_EQ(m, "dA|8|28|1|0|a\\zb|23F0|");
    (void)e;
}

// ---- the dispatch ------------------------------------------------------------------------------------

TEST_F(BattleAction, GuardWritesTheLowerCaseEntryAndClearsTheRefresh) {
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(e, BATTLE_COM_GUARD, -1);
    act(e, 10);
    // Entry 10 is written as a small a here, while the attack records write a capital A. A reader
    // of the movie has to accept both.
    EXPECT_EQ(movie(), "bg|a|");
    EXPECT_EQ(refresh, 0);
}

TEST_F(BattleAction, StancesAndPassiveKindsWriteNothing) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    // Those of these kinds that the table test at the end also names have no row in the dispatch
    // table. A kind without a row leaves the status refresh at 1, which sets it apart from kind 0,
    // whose row clears it.
    for (int kind : {37, 40, 42, 43, 44, 2502, 5, 8, 8001, -3}) {
        SCOPED_TRACE(kind);
        BATTLE_movieClear();
        command(a, kind, 10);
        QueuedRandom q;
        act(a, 0);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(refresh, 1);
    }
}

TEST_F(BattleAction, NoneClearsTheRefresh) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_NONE, -1);
    act(a, 0);
    EXPECT_EQ(movie(), "");
    // Doing nothing on command is a kind with a row of its own. The movie stays empty as for an
    // unknown kind, but the refresh is cleared.
    EXPECT_EQ(refresh, 0);
}

TEST_F(BattleAction, RandomShotWithoutABowIsANormalAttackForAPlayer) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_RANDOMSHOT, 10, 1234);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    // The action rewrites the stored command itself: the kind becomes the plain attack and the
    // technique 1234 becomes -1, so whatever reads the command afterwards sees an attack without a
    // technique.
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], BATTLE_COM_ATTACK);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], -1);
}

TEST_F(BattleAction, RandomShotOfAnEnemyKeepsItsKindAsABow) {
    fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(e, BATTLE_COM_RANDOMSHOT, 0, 1234);
    QueuedRandom q;
    q.setFallback(0);
    act(e, 10);
    EXPECT_EQ(e->data[CHAR_BATTLECOM1], BATTLE_COM_RANDOMSHOT);
    // Class 4 is also the item type of the bow given to players above. The enemy gets it from the
    // command alone and carries no weapon item.
    EXPECT_EQ(BATTLE_actionWeaponClass, 4);
}

TEST_F(BattleAction, AListedPetShootsNormallyOnlyWhileTheSwitchIsOff) {
    fighter(1, 0, CHAR_TYPEENEMY);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    pet->data[CHAR_PET_ID] = 77;
    BATTLE_setPetRandomShotPet(77, true);
    // The pet stays listed in both rounds. With the switch at 0 its shot turns into a plain
    // attack, and with 1 it stays a random shot, so being listed is not enough by itself.
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        BATTLE_setPetRandomShotSwitch(on);
        command(pet, BATTLE_COM_RANDOMSHOT, 10, 1234);
        QueuedRandom q;
        q.setFallback(0);
        act(pet, 5);
        EXPECT_EQ(pet->data[CHAR_BATTLECOM1], on ? BATTLE_COM_RANDOMSHOT : BATTLE_COM_ATTACK);
    }
    // The switch and the list are not part of the fixture's fighters. They are put back so that a
    // later test does not inherit them.
    BATTLE_setPetRandomShotSwitch(0);
    BATTLE_setPetRandomShotPet(77, false);
}

TEST_F(BattleAction, AssassinOnOneselfDoesNothing) {
    Chara* a = fighter(0, 0);
    // Target 0 is the actor's own entry, and the action must stop before it writes a lead.
    command(a, BATTLE_COM_ASSASSIN, 0, 500);
    act(a, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_HP], 1000);
}

TEST_F(BattleAction, AssassinKnocksTheTargetOutWithoutARoll) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 2, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ASSASSIN, 12, 500);
    QueuedRandom q;
    q.setFallback(0);
    act(a, 0);
    (void)e;
    // The s field holds the technique in hexadecimal, so s1F4 is the 500 of the command.
    EXPECT_EQ(movie().rfind("SKL|s1F4|f0|i49|l1E|pFFFFFFFF|", 0), 0u) << movie();
    EXPECT_NE(movie().find("|a0|"), std::string::npos);
    // In a technique's record the flag word has an f in front of it. 80020 contains the same
    // knock-out bit, 0x20, as a normal attack's record, and target 12 is written as C.
    EXPECT_NE(movie().find("dC|f80020|A|FF|"), std::string::npos) << movie();
}

TEST_F(BattleAction, WaitLowersTheWaitTurnsOfTheActorsEntry) {
    Chara* a = fighter(0, 3);
    BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_WAITTURN] = 2;
    command(a, BATTLE_COM_WAIT, -1);
    act(a, 3);
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_WAITTURN], 1);
    act(a, 3);
    // The count has gone from 2 to 1 to 0 by now. This third wait must leave it at 0 and not take
    // it below.
    act(a, 3);
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_WAITTURN], 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(refresh, 0);
}

TEST_F(BattleAction, TheScriptSkillWithoutAHeaderWritesNothing) {
    Chara* a = fighter(0, 0);
    command(a, BATTLE_COM_LUA, 10, 1);
    act(a, 0);
    EXPECT_EQ(movie(), "");
    // The flag is raised when the script skill starts and is lowered once a script writes its
    // header, as the script test below shows. With no script to do so it is still 1 after the
    // action.
    EXPECT_EQ(BATTLE_luaSkillPending, 1);
    EXPECT_EQ(BATTLE_luaSkillEntry, 0);
}

TEST_F(BattleAction, AnItemOnTheUsersOwnEntryIsRefusedOrDoesNothingByItsState) {
    struct Case {
        const char* what;
        int leak;
        int message;
    };
    // The leak value picks the outcome. With 0 the item is refused with text 524; with 1 it passes
    // that check and stops at text 523, because the item has no use handler.
    const Case cases[] = {{"not judged", 0, 524}, {"no use handler", 1, 523}};
    Chara* a = fighter(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int item = worldtest::makeItem(9001, 20, 1, 1, c.leak);
        CHAR_setItemIndex(__FILE__, __LINE__, a, 8, item);
        // Messages gather over the rounds, so the earlier case's text has to go before the list is
        // compared as a whole.
        clearSent();
        command(a, BATTLE_COM_ITEM, 25, 8);  // target 25: the user's own entry
        act(a, 0);
        EXPECT_EQ(messages(fd), (std::vector<std::string>{text(c.message)}));
        EXPECT_EQ(refresh, 0);
        EXPECT_EQ(movie(), "");
    }
    clearSent();
    command(a, BATTLE_COM_ITEM, 25, 9);  // an empty slot ends the action silently
    act(a, 0);
    EXPECT_TRUE(messages(fd).empty());
}

// ---- the reach rule ------------------------------------------------------------------------------------

TEST_F(BattleAction, ReachRuleCases) {
    struct Case {
        const char* what;
        int actorPos, targetPos;
        bool actorCover, targetCover, coverDown;
        int expected;
    };
    // A target is out of reach only when both fighters stand in the back row and both have a
    // living partner in front of them. In the first case slot 0 is covered by slot 5 and entry 10
    // by entry 15, which gives 0. Each later case breaks one of these conditions or more and gives
    // 1.
    const Case cases[] = {
        {"both in the back row behind living partners", 0, 0, true, true, false, 0},
        {"the attacker's partner is knocked out", 0, 0, true, true, true, 1},
        {"the target's partner is missing", 0, 0, true, false, false, 1},
        {"a front-row attacker", 5, 0, false, true, false, 1},
        {"a front-row target", 0, 5, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The character table has four other entries: each case gives its fighters back.
        clearField(Seated::freed);
        // Enemies of weapon code 0 fight with a sword: close range.
        Chara* a = fighter(0, c.actorPos, CHAR_TYPEENEMY);
        fighter(1, c.targetPos, CHAR_TYPEENEMY);
        if (c.actorCover) {
            Chara* p = fighter(0, c.actorPos + 5, CHAR_TYPEENEMY);
            // A partner that is down but still seated gives no cover, so being in the entry is not
            // enough.
            if (c.coverDown) knockOut(p);
        }
        if (c.targetCover) fighter(1, c.targetPos + 5, CHAR_TYPEENEMY);
        EXPECT_EQ(BATTLE_checkPosition(a, 10 + c.targetPos), c.expected);
    }
}

TEST_F(BattleAction, SameSideIsAlwaysReachableAndAnEmptyEntryNever) {
    Chara* a = fighter(0, 0);
    fighter(0, 5);
    fighter(0, 1);
    fighter(0, 6);
    // Actor and target are both covered, 0 by 5 and 1 by 6. Across the sides this would give 0, so
    // the shared side alone decides the answer.
    EXPECT_EQ(BATTLE_checkPosition(a, 1), 1);
    EXPECT_EQ(BATTLE_checkPosition(a, 14), 0);
    EXPECT_EQ(BATTLE_checkPosition(nullptr, 1), 0);
}

// ---- the technique FP cost ----------------------------------------------------------------------------

TEST_F(BattleAction, AnEnemyPaysNoFp) {
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    e->data[CHAR_BATTLECOM3] = 5;
    // -1 tells the caller to go on and -2 that the FP are short. A technique that was paid for
    // gives -1 as well, so the result does not show whether FP were taken.
    EXPECT_EQ(BATTLE_consumeTechFp(battle, e), -1);
    EXPECT_EQ(e->data[CHAR_FP], 100);
}

TEST_F(BattleAction, NoTechniqueCostsNothing) {
    Chara* a = fighter(0, 0);
    EXPECT_EQ(BATTLE_consumeTechFp(battle, a), -1);
    EXPECT_EQ(a->data[CHAR_FP], 100);
    EXPECT_EQ(BATTLE_consumeTechFp(battle, nullptr), -1);
}

// ---- the flag word of a physical hit, through the normal attack -----------------------------------

// The flag word of the first record "a<actor>|d<target>|<flags>|" of the movie; 0 without one.
uint32_t recordFlags(const std::string& m, const std::string& head) {
    const size_t at = m.find(head);
    if (at == std::string::npos) return 0;
    // The conversion stops at the bar after the flags. It suits the records of the normal attack
    // only: a technique's flags begin with f, which is itself a hexadecimal digit, so f1 would be
    // read as 0xF1 and not as 1.
    return static_cast<uint32_t>(std::stoul(m.substr(at + head.size()), nullptr, 16));
}

TEST_F(BattleAction, AReflectedHitNamesTheTargetAndKnocksOutTheAttacker) {
    struct Case {
        const char* what;
        int criticalRoll;
        uint32_t outcome;
    };
    for (const Case c : {Case{"normal hit", 10000, 0x2001}, Case{"critical hit", 1, 0x2002}}) {
        SCOPED_TRACE(c.what);
        // The attacker falls in each round, so the next case needs an empty field and new
        // fighters.
        clearField(Seated::freed);
        Chara* a = fighter(0, 0);
        Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
        a->data[CHAR_HP] = 1;
        a->data[CHAR_CURRENTCRITICAL] = 50;  // a critical rate of 5000 in 10000
        BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_ATKREFLECT] = 1;
        command(a, BATTLE_COM_ATTACK, 10);
        QueuedRandom q;
        q.setFallback(0);
        // With a critical rate of 5000, the draw 10000 is a normal hit and the draw 1 a critical
        // one. The 100 leaves the damage at its full size.
        q.push(c.criticalRoll).push(100);  // a barrier leaves no dodge roll
        EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        const uint32_t f = recordFlags(movie(), "a0|dA|");
        // The mask keeps the reflection bit 0x2000 and the two outcome bits, 1 for a normal hit
        // and 2 for a critical one. The knock-out bit is tested apart from them.
        EXPECT_EQ(f & 0x2003u, c.outcome) << movie();
        EXPECT_TRUE(f & BATTLE_HITFLG_DEAD) << "the attacker took the hit: " << movie();
        EXPECT_EQ(e->data[CHAR_HP], 1000);
        EXPECT_EQ(a->data[CHAR_HP], 0);
        EXPECT_TRUE(a->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    }
}

TEST_F(BattleAction, ABigBlowBlowsThePetAway) {
    Chara* owner = fighter(0, 0);
    Chara* wolf = fighter(0, 5, CHAR_TYPEPET);
    // Owner and pet are linked in both directions, and slot 0 is made the default pet. The last
    // link is the one the blow must undo.
    CHAR_setPtr(wolf, CHAR_PET_OWNER_PTR, owner);
    CHAR_getPlayerExt(owner)->pets[0] = wolf;
    owner->data[CHAR_DEFAULTPET] = 0;
    wolf->data[CHAR_MAXHP] = 10;
    wolf->data[CHAR_HP] = 10;
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // An attack of 5000 against 10 HP goes far beyond a plain knock-out, and that excess is what
    // blows the pet away.
    e->data[CHAR_ATTACK] = 5000;
    command(e, BATTLE_COM_ATTACK, 5);
    QueuedRandom q;
    q.setFallback(0);
    landed(q);
    EXPECT_EQ(BATTLE_NormalAttack(battle, 10, 5, 0), BATTLE_ATTACK_DONE);
    const uint32_t f = recordFlags(movie(), "aA|d5|");
    // 0x61 is the normal hit 0x01, the knock-out 0x20 and the blown-away bit 0x40. The mask also
    // contains 0x02, so a critical hit would fail here.
    EXPECT_EQ(f & 0x63u, 0x61u) << movie();
    EXPECT_EQ(wolf->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL) << "blown out of the battle";
    EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 5), nullptr);
}

TEST_F(BattleAction, ABodyGuardTakesTheHitAndIsNamedAfterTheRecord) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* guard = fighter(1, 1, CHAR_TYPEENEMY);
    // The second value of the command names the entry to protect, which is 10. The guard itself
    // stands in entry 11.
    command(guard, BATTLE_COM_BODYGUARD, 10);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    landed(q);
    // The result tells a hit taken by a guard from an ordinary one, so a caller can know that the
    // aimed-at target was not struck.
    EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_GUARDED);
    const int damage = 1000 - guard->data[CHAR_HP];
    EXPECT_GT(damage, 0);
    EXPECT_EQ(e->data[CHAR_HP], 1000);
    char expected[64];
    // 0x201 is the normal hit with the body guard bit 0x200 added, and the B after the damage is
    // the guard's entry, 11.
    std::snprintf(expected, sizeof expected, "a0|dA|201|%X|B|", damage);
    EXPECT_EQ(movie(), expected) << "the record names the aimed-at target, the guard's entry follows";
}

TEST_F(BattleAction, AnAttackerFelledByItsOwnReflectedBlowEndsItsSeriesWithoutHanging) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    giveTripleSword(a);
    const int sword = CHAR_itemIndexes(a)[CHAR_ITEMSLOT_LEFTHAND];
    // The sword gets a durability so that the reflected blow has something to wear down and makes
    // its draw.
    ITEM_itemArray[sword].part.data[ITEMSET_DURABILITY] = 100;
    ITEM_itemArray[sword].part.data[ITEMSET_MAXDURABILITY] = 100;
    a->data[CHAR_HP] = 1;
    BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_ATKREFLECT] = 1;
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    struck(q);      // the first hit: a barrier leaves no dodge roll
    q.push(1);      // the fall's injury chance: spared
    q.push(99999);  // the reflected blow wears the attacker's sword: no change
    act(a, 0);
    // The two later hits find the attacker down: every re-aim answers the same standing enemy, and
    // the slot gives up after its tries instead of holding the turn.
    EXPECT_TRUE(a->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    // The four draws are the critical hit and the spread of the first blow, the injury chance and
    // the wear of the sword.
    EXPECT_EQ(q.asked().size(), 4u) << "no roll for a hit that could not be made";
    EXPECT_EQ(q.asked().back(), (std::pair<int, int>{0, 99999})) << "the wear roll of the reflected blow";
    EXPECT_EQ(ITEM_getInt(sword, ITEMSET_DURABILITY), 100);
    const std::string m = movie();
    // 0x2021 joins the reflection 0x2000, the knock-out 0x20 and the normal hit 0x01. The record
    // still names entry 10 as the target although the attacker was the one who fell.
    EXPECT_EQ(m.rfind("SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|a0|dA|2021|", 0), 0u) << m;
    EXPECT_EQ(m.find("dA|", m.find("dA|") + 1), std::string::npos) << "one record only: " << m;
    EXPECT_EQ(m.substr(m.size() - 3), "FF|") << m;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(e->data[CHAR_HP], 1000);
}

TEST_F(BattleAction, AHitWakesASleeperUnlessANullificationStopsIt) {
    struct Case {
        const char* what;
        int nullify;
        int sleepAfter;
        uint32_t flags;
    };
    // A plain hit adds the waking bit 0x100000 and sets the sleep to 0. A nullified hit adds
    // 0x8000 instead and leaves the two turns of sleep as they were.
    const Case cases[] = {{"a plain hit", 0, 0, 0x100001}, {"a nullified hit", 1, 2, 0x8001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField(Seated::freed);
        Chara* a = fighter(0, 0);
        Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
        BattleEntry* en = BATTLE_getCharaEntry(e);
        en->data[BATTLE_ENTRY_SLEEP] = 2;
        en->data[BATTLE_ENTRY_ATKNULLIFY] = c.nullify;
        command(a, BATTLE_COM_ATTACK, 10);
        QueuedRandom q;
        struck(q);  // a sleeper does not dodge
        EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(recordFlags(movie(), "a0|dA|"), c.flags) << movie();
        EXPECT_EQ(en->data[BATTLE_ENTRY_SLEEP], c.sleepAfter);
    }
}

TEST_F(BattleAction, APhysicalDummyDollTurnsALethalBlowIntoANullifiedOne) {
    Chara* p = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    p->data[CHAR_HP] = 10;
    e->data[CHAR_ATTACK] = 1000;
    // The doll starts with two uses, so spending one leaves the item in its slot, where the test
    // can still read the count.
    const int doll = worldtest::makeItem(9300, 20, 2, 2);
    ITEM_itemArray[doll].part.data[ITEMSET_SPECIALEFFECT] = 15;
    ITEM_itemArray[doll].part.data[ITEMSET_SPECIALEFFECTVALUE] = BATTLE_DUMMYDOLL_PHYSICAL;
    CHAR_setItemIndex(__FILE__, __LINE__, p, 8, doll);
    command(e, BATTLE_COM_ATTACK, 0);
    QueuedRandom q;
    landed(q);
    EXPECT_EQ(BATTLE_NormalAttack(battle, 10, 0, 0), BATTLE_ATTACK_DONE);
    // The flags are those of a nullified hit, 0x8000 with 0x01, although the target's entry had no
    // nullification before the blow. The doll supplies it for this one hit.
    EXPECT_EQ(recordFlags(movie(), "aA|d0|"), 0x8001u) << movie();
    EXPECT_EQ(p->data[CHAR_HP], 10);
    EXPECT_FALSE(p->data[CHAR_FLG] & (1 << CHAR_FLG_DIED));
    EXPECT_EQ(ITEM_getInt(doll, ITEMSET_REMAIN), 1) << "one use of the doll spent";
    EXPECT_EQ(BATTLE_getCharaEntry(p)->data[BATTLE_ENTRY_ATKNULLIFY], 0) << "its nullification ended";
    const std::vector<std::string> lines = messages(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], TRANSLATE_format(nullptr, 0, 351, "item9300"));
}

TEST_F(BattleAction, AKnifeStrikesTheTargetsColumn) {
    Chara* a = fighter(0, 0, CHAR_TYPEENEMY);
    a->data[CHAR_ENEMY_STYLE] = 7;  // a knife
    Chara* front = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* back = fighter(1, 5, CHAR_TYPEENEMY);
    Chara* aside = fighter(1, 1, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    // The column's rate is drawn once, before any hit, so it comes first in the queue. A draw of 5
    // gives 5 / 10 = 0.5 for both targets, and each target then makes the three draws of a hit of
    // its own.
    q.push(5);  // the column's damage rate: 5 tenths
    landed(q);
    landed(q);
    act(a, 0);
    EXPECT_EQ(q.left(), 0u);
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 0.5f);
    const int d1 = 1000 - front->data[CHAR_HP], d2 = 1000 - back->data[CHAR_HP];
    char expected[128];
    // The column of entry 10 is entries 10 and 15, written A and F. Entry 11 stands beside it and
    // must keep its HP.
    std::snprintf(expected, sizeof expected, "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w1|a0|dA|1|%X|dF|1|%X|FF|", d1,
                  d2);
    EXPECT_EQ(movie(), expected) << "one lead naming the actor, a record for each row of the column";
    EXPECT_LT(front->data[CHAR_HP], 1000);
    EXPECT_LT(back->data[CHAR_HP], 1000);
    EXPECT_EQ(aside->data[CHAR_HP], 1000);
}

TEST_F(BattleAction, ALongRangeAttackerReachesTheCoveredBackRow) {
    Chara* a = fighter(0, 0, CHAR_TYPEENEMY);
    fighter(0, 5, CHAR_TYPEENEMY);
    fighter(1, 0, CHAR_TYPEENEMY);
    fighter(1, 5, CHAR_TYPEENEMY);
    EXPECT_EQ(BATTLE_checkPosition(a, 10), 0) << "a sword does not reach";
    // Nothing but the weapon style changes between the two checks, so the range of the weapon is
    // what lifts the rule. Both fighters are still covered in the back row.
    a->data[CHAR_ENEMY_STYLE] = 4;  // a bow
    EXPECT_EQ(BATTLE_checkPosition(a, 10), 1);
}

TEST_F(BattleAction, TheSideZeroExtraEntryCountsAsSideZero) {
    Chara* x = fighter(0, 0, CHAR_TYPEENEMY);
    // Move it from its slot to side 0's extra entry (entry number 50).
    BattleEntry& extra = BattleArray[battle].side[0].extra;
    // The old entry is emptied first, so the fighter is not found in two places. The links then
    // have to be set both ways, from the entry to the character and from the character to the
    // entry.
    BATTLE_resetEntry(&BattleArray[battle].side[0].entry[0]);
    BATTLE_resetEntry(&extra);
    BATTLE_setEntryChara(&extra, x);
    extra.data[BATTLE_ENTRY_SIDE] = 0;
    CHAR_setPtr<BattleEntry>(x, CHAR_BATTLEENTRY_PTR, &extra);
    // The check below proves something only if the fighter is really found under number 50, which
    // lies outside the 0 to 9 of side 0.
    ASSERT_EQ(BATTLE_getCharaEntryNo(battle, x), BATTLE_ENTRY_EXTRA0);
    fighter(0, 1);
    EXPECT_EQ(BATTLE_checkPosition(x, 1), 1) << "its own side is always in reach";
}

TEST_F(BattleAction, ARiddenPetReachesByItsRidersRow) {
    // The pet stands in no entry of its own: only its rider's row can place it.
    Chara* rider = fighter(0, 5, CHAR_TYPEENEMY);  // front row
    Chara* pet = worldtest::newChara(2, CHAR_TYPEPET);
    ASSERT_NE(pet, nullptr);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    pet->data[CHAR_BATTLEINDEX] = battle;
    pet->data[CHAR_BATTLESIDE] = 0;
    // The pet gets a side and a battle but no entry. This link to the rider is the only way to a
    // row.
    CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, rider);
    fighter(1, 0, CHAR_TYPEENEMY);  // a back-row target behind a living partner
    fighter(1, 5, CHAR_TYPEENEMY);
    EXPECT_EQ(BATTLE_checkPosition(pet, 10), 1) << "the rider stands in front";
    // The rider moved to the back row, behind a living partner: the covered target is out of reach.
    BATTLE_resetEntry(&BattleArray[battle].side[0].entry[5]);
    BattleEntry& back = BattleArray[battle].side[0].entry[0];
    BATTLE_resetEntry(&back);
    BATTLE_setEntryChara(&back, rider);
    // The rider is moved by hand so that the same character stays linked to the pet. The entry was
    // just reset, so its number, side and position are filled in again here.
    back.data[BATTLE_ENTRY_BID] = 0;
    back.data[BATTLE_ENTRY_SIDE] = 0;
    back.data[BATTLE_ENTRY_POSITION] = 1;
    CHAR_setPtr<BattleEntry>(rider, CHAR_BATTLEENTRY_PTR, &back);
    fighter(0, 5);  // its living partner in front
    EXPECT_EQ(BATTLE_checkPosition(pet, 10), 0);
}

// ---- refusals of the dispatch -------------------------------------------------------------------------

TEST_F(BattleAction, AreaKindsDoNothingWithoutACharacterInTheActorsEntry) {
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    for (int kind : {BATTLE_COM_DEATH, BATTLE_COM_BOMB, BATTLE_COM_SACRIFICE, BATTLE_COM_EARTHQUAKE}) {
        SCOPED_TRACE(kind);
        command(e, kind, 0);
        QueuedRandom q;  // nothing may be drawn
        // The character handed over sits in entry 10, but these kinds go by the entry number.
        // Entry 13 is empty, so they stop before they draw, write or take FP.
        act(e, 13);      // an entry that holds nobody
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(e->data[CHAR_FP], 100);
    }
}

// ---- with a script state and the skill tables ---------------------------------------------------------

constexpr int kWarrior = 1;
// These ids exist only in the tables that the fixture below builds. The movie shows technique ids
// in hexadecimal: 500 is s1F4 and 504 is s1F8.
constexpr int kBlade = 50;
constexpr int kSlash = 500;  // level 10, 10 FP
constexpr int kSlashFp = 10;

constexpr int kPoke = 501;         // a status attack: sleep, always, three turns
constexpr int kHold = 502;         // FirstAttack's wait of three turns
constexpr int kSleepResist = 14;   // the resistance skill of sleep
constexpr int kCalm = 503;         // resists sleep by 30
constexpr int kWall = 504;         // a side technique of two turns
constexpr int kPoisonResist = 13;  // the resistance skill of poison
constexpr int kSteady = 505;       // resists poison by 30 and doubles the turns of a poisoning
constexpr int kStray = 506;        // a technique of a skill the skill table does not hold
constexpr int kEvade = 507;        // a technique of skill 115: its dodges show 0x8000008
constexpr int kJeer = 508;         // a taunt: half the time, two turns, 30 % rate, 20 % more damage

using battletest::num;

// A technique row with an option text, level 1, 5 FP.
std::string optionTech(const char* name, int id, int skill, const char* option) {
    return worldtest::techRow(
        {.name = name, .id = id, .skill = skill, .level = 1, .forcePoint = 5, .option = option});
}

// Adds what techniques need: skill rules, one job, three skills with their techniques, and a
// script state. The skill table leaves out skills 99 and 115 on purpose, although two techniques
// name them.
class BattleActionScript : public BattleAction {
  protected:
    void SetUp() override {
        BattleAction::SetUp();
        worldtest::setSkillRules();
        // With 21 slots the highest index is 20, which the test of a high skill slot uses.
        GameRules.maxskillnum = 21;
        using worldtest::tabs;
        // The level rows let the warrior raise each of the three skills to 10. That limit is what
        // stops the experience of a skill already at level 10.
        readSkillFiles(
            {.jobs = worldtest::jobRow("Warrior", kWarrior),
             .skills = worldtest::skillRow({"Blade", kBlade, 1, 10, 1}) +
                       worldtest::skillRow({"Sleepless", kSleepResist, 1, 10, 1}) +
                       worldtest::skillRow({"Antidote", kPoisonResist, 1, 10, 1}),
             .skillExp = skillExpRow(10),
             .skillLv = tabs({"1", num(kBlade), num(kWarrior), "10"}) +
                        tabs({"2", num(kSleepResist), num(kWarrior), "10"}) +
                        tabs({"3", num(kPoisonResist), num(kWarrior), "10"}),
             .techs =
                 worldtest::techRow(
                     {.name = "Slash", .id = kSlash, .skill = kBlade, .level = 10, .forcePoint = kSlashFp}) +
                 optionTech("Poke", kPoke, kBlade, "SR:100 CH:3 MD:1") +
                 optionTech("Hold", kHold, kBlade, "WT:3") + optionTech("Wall", kWall, kBlade, "AN:2") +
                 optionTech("Calm", kCalm, kSleepResist, "SL:30 AC:0") +
                 optionTech("Steady", kSteady, kPoisonResist, "PO:30 AC:100") +
                 optionTech("Stray", kStray, 99, "") + optionTech("Evade", kEvade, 115, "") +
                 optionTech("Jeer", kJeer, kBlade, "SR:5000 SR2:30 CH:2 DD2:20")});
        // A fatal check inside the reader ends only the reader, so the setup has to stop here by
        // itself before it builds on tables that are not there.
        if (HasFatalFailure()) return;
        openScript(CONST_buildScriptConstTable());
    }
    // A warrior with the blade skill at `level` in skill slot `slot`, about to use the slash.
    Chara* swordsman(int level, int slot = 0) {
        Chara* a = fighter(0, 0);
        a->data[CHAR_MAINJOB] = kWarrior;
        a->data[CHAR_JOBANCESTRY] = -1;
        a->data[CHAR_BATTLESKILLEXP] = 0;
        worldtest::setSkillSlot(a, slot, kBlade, level, 0, {kSlash});
        // The technique is entered twice: in the skill slot, which decides where experience goes,
        // and as the third value of the command, which is the one being paid for.
        a->data[CHAR_BATTLECOM3] = kSlash;
        return a;
    }
};

TEST_F(BattleActionScript, FpEqualToTheCostIsEnoughAndEarnsSkillExperience) {
    Chara* a = swordsman(5);
    // The FP equal the cost of 10 exactly. The payment must go through and leave 0, while one FP
    // less is refused in the next test.
    a->data[CHAR_FP] = kSlashFp;
    ASSERT_EQ(TECH_getFpConsume(a), kSlashFp);
    EXPECT_EQ(BATTLE_consumeTechFp(battle, a), -1);
    EXPECT_EQ(a->data[CHAR_FP], 0);
    // Level 10 against skill level 5 is 20, a tenth of it for a skill nobody's share covers: 2.
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, a, 0), 2);
    EXPECT_EQ(a->data[CHAR_BATTLESKILLEXP], 2);
    // The gain is also kept in the battle entry, in a field that belongs to the skill slot. Slot 0
    // uses the first of these fields.
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_SKILLEXP1], 2);
}

TEST_F(BattleActionScript, ShortFpChangesNothing) {
    Chara* a = swordsman(5);
    a->data[CHAR_FP] = kSlashFp - 1;
    // -2 comes back before anything is touched: the 9 FP stay, and no experience is given.
    EXPECT_EQ(BATTLE_consumeTechFp(battle, a), -2);
    EXPECT_EQ(a->data[CHAR_FP], kSlashFp - 1);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, a, 0), 0);
}

TEST_F(BattleActionScript, FpIsTakenWithoutExperienceInTheseCases) {
    struct Case {
        const char* what;
        int type, flags, level, entryFlag;
        bool debugMode;
        int exp;
    };
    // The third case differs from the second only in the debug mode, which gives back the
    // experience a special battle withholds. In all the others the FP are paid and nothing is
    // learned.
    const Case cases[] = {
        {"a duel", BATTLE_TYPE_P_vs_P, 0, 5, 0, false, 0},
        {"a special battle", BATTLE_TYPE_NORMAL, BATTLE_FLG_SPECIAL, 5, 0, false, 0},
        {"a special battle in debug mode", BATTLE_TYPE_NORMAL, BATTLE_FLG_SPECIAL, 5, 0, true, 2},
        {"an entry that earns none", BATTLE_TYPE_NORMAL, 0, 5, 4, false, 0},
        {"the skill at the job's highest level", BATTLE_TYPE_NORMAL, 0, 10, 0, false, 0},
    };
    Chara* a = swordsman(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BattleArray[battle].type = c.type;
        BattleArray[battle].flags = c.flags;
        // Sets the level of the case and puts the slot's experience back to 0. Without that, the 2
        // earned in the debug case would still be there in the cases after it.
        worldtest::setSkillSlot(a, 0, kBlade, c.level, 0, {kSlash});
        CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_DEBUGMODE, c.debugMode ? 1 : 0);
        BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_FLG] = c.entryFlag;
        a->data[CHAR_FP] = 50;
        BATTLE_consumeTechFp(battle, a);
        EXPECT_EQ(a->data[CHAR_FP], 50 - kSlashFp);
        EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, a, 0), c.exp);
    }
}

TEST_F(BattleActionScript, AHighSkillSlotCountsInItsOwnEntryInt) {
    Chara* a = swordsman(5, 20);
    EXPECT_EQ(BATTLE_consumeTechFp(battle, a), -1);
    // Slot 20 has its gain in field 33 of the entry. The number is written out, so a change in the
    // layout of the entry fields shows up here.
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[33], 2);
}

TEST_F(BattleActionScript, AScriptSkillWritesItsHeaderHitsAndClose) {
    Chara* a = swordsman(5);
    fighter(1, 0, CHAR_TYPEENEMY);
    ASSERT_EQ(exec("function F(b, c, head, hit) head(nil, 2) hit(10, 1, 35) end "
                   "NL.RegBattleLuaSkillEvent(nil, 'F')"),
              "");
    command(a, BATTLE_COM_LUA, 10, kSlash);
    act(a, 0);
    // The nil lets the header take the command's technique, 500 as s1F4, and its cost of 10 FP as
    // fA. The 2 is the second argument of head. The hit follows as target 10 (A), flags 1 (f1) and
    // damage 35 (d23), and the close is added after the script returns.
    EXPECT_EQ(movie(), "SKL|s1F4|fA|i49|l1E|pFFFFFFFF|2|a0|A|f1|d23|FF|");
    EXPECT_EQ(BATTLE_luaSkillPending, 0);
}

TEST_F(BattleActionScript, AScriptSkillsWritersRefuseTheWrongOrder) {
    Chara* a = swordsman(5);
    ASSERT_EQ(exec("function Early(b, c, head, hit) hit(10, 1, 35) end "
                   "function Twice(b, c, head, hit) head() head() end "
                   "function Bad(b, c, head, hit) head('x') end "
                   "function Many(b, c, head, hit) head(1, 2, 3, 4) end "
                   "function Text(b, c, head, hit) head('500') end "  // a numeric text is not a number
                   "function TextHit(b, c, head, hit) head() hit('10', 1, 35) end"),
              "");
    struct Case {
        const char* fn;
        const char* movie;
    };
    // A fault before the header leaves the movie empty. A fault after it still gets the close FF,
    // so a script that stops halfway does not leave its block open. The 0 stands where head was
    // given no second argument.
    const Case cases[] = {
        {"Early", ""}, {"Twice", "SKL|s1F4|fA|i49|l1E|pFFFFFFFF|0|a0|FF|"},   {"Bad", ""}, {"Many", ""},
        {"Text", ""},  {"TextHit", "SKL|s1F4|fA|i49|l1E|pFFFFFFFF|0|a0|FF|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        // The handler of the previous case has to go first, so that only the function of this case
        // answers the action.
        NPC_Lua_ClearEvents();
        ASSERT_EQ(exec(std::string("NL.RegBattleLuaSkillEvent(nil, '") + c.fn + "')"), "");
        BATTLE_movieClear();
        command(a, BATTLE_COM_LUA, 10, kSlash);
        testing::internal::CaptureStdout();
        act(a, 0);
        const std::string out = stdoutText();
        EXPECT_EQ(movie(), c.movie);
        EXPECT_NE(out.find("error"), std::string::npos) << out;
    }
}

TEST_F(BattleActionScript, TheTargetEventMayTurnTheAttack) {
    Chara* a = fighter(0, 0);
    Chara* first = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* other = fighter(1, 1, CHAR_TYPEENEMY);
    // The returned table replaces the target list. The command aims at 10, but the handler answers
    // 11, so the record names B and the first enemy keeps its HP.
    ASSERT_EQ(exec("function T(c, b, k, t, s, list) return {11} end NL.RegBattleActionTargetEvent(nil, 'T')"),
              "");
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    EXPECT_EQ(first->data[CHAR_HP], 1000);
    EXPECT_LT(other->data[CHAR_HP], 1000);
    EXPECT_NE(movie().find("|a0|dB|1|"), std::string::npos) << movie();
}

TEST_F(BattleActionScript, APanicAttackAlwaysEndsWithItsStatusCode) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_PANICATTACK, 10, kSlash);
    QueuedRandom q;
    landed(q);
    // The draw comes after the three of the hit. The status field is written even when no status
    // takes hold, as the 0 between the damage and the close.
    q.push(0);  // the panic roll: no status
    act(a, 0);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kSlashFp);
    const int damage = 1000 - e->data[CHAR_HP];
    char expected[128];
    std::snprintf(expected, sizeof expected, "SKL|s1F4|fA|i49|l1E|pFFFFFFFF|w0|a0|dA|f1|%X|0|FF|", damage);
    EXPECT_EQ(movie(), expected);
}

TEST_F(BattleActionScript, ATechniqueAttackWithoutEnoughFpWritesNothing) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_FP] = kSlashFp - 1;
    command(a, BATTLE_COM_PANICATTACK, 10, kSlash);
    QueuedRandom q;
    act(a, 0);
    // The FP are checked before the lead is written, so a refused technique leaves no trace in the
    // movie and does not strike as a plain attack instead.
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], kSlashFp - 1);
    EXPECT_EQ(e->data[CHAR_HP], 1000);
}

TEST_F(BattleActionScript, AStatusAttackPutsTheTargetToSleep) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_STATUSATTACK, 10, kPoke);
    QueuedRandom q;
    landed(q);
    q.push(0);  // the status roll
    act(a, 0);
    // The three turns come from CH:3 in the technique's option, the kind of ailment from MD:1, and
    // SR:100 makes the rate certain.
    EXPECT_EQ(BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_SLEEP], 3);
    // 0x80001 is the normal hit with 0x80000 added, and the f before it is part of the technique's
    // record format.
    EXPECT_NE(movie().find("|a0|dA|f80001|"), std::string::npos) << movie();
}

TEST_F(BattleActionScript, AStatusAttackOnATargetWithAnAilmentDoesNothing) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_POISON] = 2;
    command(a, BATTLE_COM_STATUSATTACK, 10, kPoke);
    QueuedRandom q;
    // Only the hit's own draws are queued. A target already poisoned is not tried for sleep, so
    // there is no status draw, and the flags stay at f1.
    landed(q);
    act(a, 0);
    EXPECT_EQ(BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_SLEEP], 0);
    EXPECT_NE(movie().find("|a0|dA|f1|"), std::string::npos) << movie();
}

TEST_F(BattleActionScript, ResistanceTechniquesByTheResistanceMode) {
    struct Case {
        int mode;
        int chance;  // in 1/10,000
    };
    // A rate of 50 against a sleep resistance technique of 30.
    const Case cases[] = {{0, 2000}, {4, 3500}, {2, 5000}, {1, 2000}};
    Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* d = swordsman(5);
    worldtest::setSkillSlot(d, 1, kSleepResist, 1, 0, {kCalm});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GameRules.statusresistancemode = c.mode;
        BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP] = 0;
        {
            QueuedRandom q;
            // The status takes hold when the draw is below the chance. The chance itself must
            // therefore fail, and one less must succeed, which pins the value exactly.
            q.push(c.chance);
            EXPECT_EQ(BATTLE_tryStatusAttack(a, d, 1, 50, 3), 0);
        }
        QueuedRandom q;
        q.push(c.chance - 1);
        EXPECT_EQ(BATTLE_tryStatusAttack(a, d, 1, 50, 3), 1);
        EXPECT_EQ(BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP], 3);
    }
    int slot = -1, mod = -1;
    // The answer is the strength from SL:30, with the skill slot that holds the technique and the
    // AC value as the two outputs. For poison, status 0, this character has no resistance and the
    // answer is 0.
    EXPECT_EQ(BATTLE_getStatusResistSkill(d, 1, &slot, &mod), 30);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(mod, 0);
    EXPECT_EQ(BATTLE_getStatusResistSkill(d, 0, &slot, &mod), 0);
}

TEST_F(BattleActionScript, AFullResistanceLeavesNoChanceWhenItScalesTheRate) {
    Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* d = swordsman(5);
    worldtest::setSkillSlot(d, 1, kSleepResist, 1, 0, {kCalm});
    TECH_techArray[TECH_getTechIndex(kCalm)].text[2][0] = '\0';
    std::snprintf(TECH_techArray[TECH_getTechIndex(kCalm)].text[2], TECH_CHAR_SIZE, "SL:100");
    GameRules.statusresistancemode = 4;
    QueuedRandom q;
    q.push(0);
    // 100 * (100 - 100) / 100 leaves a chance of 0, and no draw lies below 0, not even the lowest
    // one.
    EXPECT_EQ(BATTLE_tryStatusAttack(a, d, 1, 100, 3), 0);
}

TEST_F(BattleActionScript, FirstAttackSetsTheWaitOfItsOption) {
    Chara* a = swordsman(5);
    fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_FIRSTATTACK, 10, kHold);
    // A value other than the wait is stored first, so the wait read at the end must have been
    // written by the action.
    a->data[CHAR_BATTLECOM4] = BATTLE_COM_ATTACK;
    QueuedRandom q;
    q.setFallback(10000);
    act(a, 0);
    EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_WAITTURN], 3);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], BATTLE_COM_WAIT);
}

TEST_F(BattleActionScript, TheSideTechniqueStandsOverTheTargetsSide) {
    Chara* a = swordsman(5);
    command(a, BATTLE_COM_SIDETECH, 10, kWall);
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1F8|f5|i49|l1E|pFFFFFFFF|0|a0|1|");
    EXPECT_EQ(BattleArray[battle].side[1].sideTechId, kWall);
    // The option AN:2 asks for two turns, and the side stores one more, 2 + 1 = 3.
    EXPECT_EQ(BattleArray[battle].side[1].sideTechTurns, 3);
    EXPECT_EQ(a->data[CHAR_FP], 95);

    BATTLE_movieClear();
    // Target 40 stands for side 0 as a whole and is not the number of a single fighter. The last
    // field of the movie is the side, which was 1 for target 10 and is 0 here.
    command(a, BATTLE_COM_SIDETECH, 40, kWall);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1F8|f5|i49|l1E|pFFFFFFFF|0|a0|0|");
    EXPECT_EQ(BattleArray[battle].side[0].sideTechId, kWall);
}

TEST_F(BattleActionScript, TheSideTechniqueNeedsTheFpOfTheCharacterInTheActorsEntry) {
    Chara* a = swordsman(5);
    Chara* other = fighter(0, 1);
    worldtest::setSkillSlot(other, 0, kBlade, 5, 0, {kWall});
    command(other, BATTLE_COM_SIDETECH, 10, kWall);
    // The other fighter has no FP while a has its full 100. If the check looked at the character
    // handed over, the technique would go through.
    other->data[CHAR_FP] = 0;
    command(a, BATTLE_COM_SIDETECH, 10, kWall);
    QueuedRandom q;
    act(a, 1);  // the action of a, handed over with the entry of the other
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(BattleArray[battle].side[1].sideTechId, 0);
    EXPECT_EQ(a->data[CHAR_FP], 100);
}

TEST_F(BattleActionScript, ThePoisonDebugLineShowsTheTurnsGiven) {
    SetupConfig.battledebugmsg = 1;
    Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* d = swordsman(5);
    d->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    worldtest::setSkillSlot(d, 1, kPoisonResist, 1, 0, {kSteady});
    QueuedRandom q;
    q.push(0);
    ASSERT_EQ(BATTLE_tryStatusAttack(a, d, 0, 100, 3), 1);
    // AC:100 adds 100 percent to the turns: 3 * (100 + 100) / 100 = 6.
    EXPECT_EQ(BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_POISON], 6) << "the resistance doubled the turns";
    const std::vector<std::string> lines = messages(1);
    ASSERT_EQ(lines.size(), 1u) << "the resisted line has no catalogue text";
    // The line shows the 3 turns asked for and not the 6 stored in the entry, so the two numbers
    // differ whenever a resistance changes the duration.
    EXPECT_EQ(lines[0], TRANSLATE_format(nullptr, 0, 701, CHAR_getUseName(d), 0, 3));
}

TEST_F(BattleActionScript, ATechniqueOfAnUnknownSkillRefusesExperienceSilently) {
    SetupConfig.battledebugmsg = 1;
    Chara* a = swordsman(5);
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    // The technique sits in a slot of the blade, but its own row names skill 99, which the skill
    // table lacks. The FP are still settled and -1 is returned; only the experience is refused.
    worldtest::setSkillSlot(a, 1, kBlade, 5, 0, {kStray});
    a->data[CHAR_BATTLECOM3] = kStray;
    EXPECT_EQ(BATTLE_consumeTechFp(battle, a), -1);
    EXPECT_TRUE(messages(1).empty()) << "no message names this refusal";
}

TEST_F(BattleActionScript, FlagWordsOfTheNormalAttack) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_ATTACK, 10);
    {
        SCOPED_TRACE("a dodge with a technique of skill 115");
        e->data[CHAR_BATTLECOM3] = kEvade;
        QueuedRandom q;
        q.push(1);  // dodged
        EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        // 0x8000008 is the ordinary dodge flag 8 with 0x8000000 added for the skill of the
        // target's technique.
        EXPECT_EQ(movie(), "a0|dA|8000008|0|");
    }
    {
        SCOPED_TRACE("a critical hit on an absorbing target");
        BATTLE_movieClear();
        e->data[CHAR_BATTLECOM3] = -1;
        // The target starts low so that the healing can show: 0x168 is 360, which takes it from
        // 100 to 460.
        e->data[CHAR_HP] = 100;
        a->data[CHAR_CURRENTCRITICAL] = 50;
        BATTLE_getCharaEntry(e)->data[BATTLE_ENTRY_ATKABSORB] = 1;
        QueuedRandom q;
        q.setFallback(0);
        q.push(1).push(100);  // critical (a barrier leaves no dodge roll), spread 100
        EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        // 0x4002 is the absorption bit 0x4000 with the critical outcome 2. The amount is written
        // like a damage although it is added to the target's HP.
        EXPECT_EQ(movie(), "a0|dA|4002|168|") << "the critical column of an absorbed hit";
        EXPECT_EQ(e->data[CHAR_HP], 100 + 0x168) << "the damage heals the absorbing target";
    }
}

TEST_F(BattleActionScript, ATargetAnswerBeginningWithMinusOneKeepsTheList) {
    Chara* a = fighter(0, 0);
    Chara* first = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* other = fighter(1, 1, CHAR_TYPEENEMY);
    ASSERT_EQ(
        exec("function T(c, b, k, t, s, list) return {-1, 11} end NL.RegBattleActionTargetEvent(nil, 'T')"),
        "");
    command(a, BATTLE_COM_ATTACK, 10);
    QueuedRandom q;
    landed(q);
    act(a, 0);
    EXPECT_LT(first->data[CHAR_HP], 1000);
    EXPECT_EQ(other->data[CHAR_HP], 1000);
}

TEST_F(BattleActionScript, ATauntTakesHoldByItsRollAndAddsNoFlag) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    BattleEntry* en = BATTLE_getCharaEntry(e);
    command(a, BATTLE_COM_TAUNT, 10, kJeer);
    struct Case {
        const char* what;
        int turnBefore;
        std::vector<int> rolls;  // after the hit's own
        int turnAfter, rateAfter, damageAfter;
        bool byA;
    };
    // The rate is SR:5000 out of 10000: 4999 takes hold and 5000 does not. The third target has
    // one turn of an earlier taunt left, so no draw is made and its fields stay as they are.
    const Case cases[] = {
        {"a roll below its rate", 0, {4999}, 2, 30, 20, true},
        {"a roll at its rate", 0, {5000}, 0, 0, 0, false},
        {"a target still taunted: no roll", 1, {}, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        for (int f = BATTLE_ENTRY_TAUNTCHARA; f <= BATTLE_ENTRY_TAUNTED; ++f) en->data[f] = 0;
        // The 7 is a marker. A new taunt sets this field to 0, so a 7 left at the end shows that
        // the entry was not touched.
        en->data[BATTLE_ENTRY_TAUNTED] = 7;
        en->data[BATTLE_ENTRY_TAUNTTURN] = c.turnBefore;
        e->data[CHAR_HP] = 1000;
        QueuedRandom q;
        landed(q);
        for (int r : c.rolls) q.push(r);
        EXPECT_EQ(BATTLE_NormalAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(q.left(), 0u);
        // The flags are the same whether the taunt took hold or not. Only the entry's fields tell
        // the two apart.
        EXPECT_EQ(recordFlags(movie(), "a0|dA|"), 1u) << movie();
        EXPECT_EQ(en->data[BATTLE_ENTRY_TAUNTTURN], c.turnAfter);
        EXPECT_EQ(en->data[BATTLE_ENTRY_TAUNTRATE], c.rateAfter);
        EXPECT_EQ(en->data[BATTLE_ENTRY_TAUNTDAMAGE], c.damageAfter);
        EXPECT_EQ(en->data[BATTLE_ENTRY_TAUNTCHARA], c.byA ? a->data[CHAR_INDEX] : 0);
        EXPECT_EQ(en->data[BATTLE_ENTRY_TAUNTED], c.byA ? 0 : 7);
    }
}

TEST_F(BattleActionScript, AmnesiaForgetsHalfTheCountingSkillsAndCancelsACommandOfOne) {
    Chara* a = fighter(1, 0, CHAR_TYPEENEMY);
    Chara* d = swordsman(5);  // the blade in skill slot 0
    worldtest::setSkillSlot(d, 1, kSleepResist, 1, 0, {kCalm});
    worldtest::setSkillSlot(d, 2, 73, 1, 0);  // a skill amnesia never takes
    worldtest::setSkillSlot(d, 3, kPoisonResist, 1, 0);
    worldtest::setSkillSlot(d, 4, kBlade, 1, 0);
    // Every slot not set above is emptied. A skill left over in one of them would count and change
    // how many are forgotten.
    for (int s = 5; s < GameRules.maxskillnum; ++s) worldtest::setSkillSlot(d, s, -1, 0, 0);
    struct Case {
        const char* what;
        int tech;
        bool cancelled;
    };
    // Four skills count: two are forgotten, slots 0 and 3 by the walk's draws.
    const Case cases[] = {{"a technique of a forgotten skill", kSlash, true},
                          {"a technique of a kept skill", kCalm, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        command(d, BATTLE_COM_ATTACK, 10, c.tech);
        BattleEntry* e = BATTLE_getCharaEntry(d);
        e->data[BATTLE_ENTRY_AMNESIA] = 0;
        e->data[BATTLE_ENTRY_AMNESIAFLAG] = 0;
        QueuedRandom q;
        q.push(0);                  // the status takes hold
        // The first draw, 1, stops at the first counting slot, 0. The second, 2, goes on by two
        // counting slots: 1, then 3, because slot 2 holds the skill that is passed over. The 7
        // answers a third draw that forgets nothing more.
        q.push(1).push(2).push(7);  // the walk: the first counting slot, the second after it, a spare
        ASSERT_EQ(BATTLE_tryStatusAttack(a, d, 5, 100, 3), 1);
        EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 9999}, {1, 20}, {1, 20}, {1, 20}}));
        // One bit for each forgotten slot: bit 0 and bit 3 give 0b1001, half of the four skills
        // that count.
        EXPECT_EQ(e->data[BATTLE_ENTRY_AMNESIAFLAG], 0b1001);
        EXPECT_EQ(e->data[BATTLE_ENTRY_AMNESIA], 3);
        // The slash belongs to slot 0, which was forgotten, so kind, target and technique are all
        // cleared. The other technique belongs to slot 1, and its command stays whole.
        EXPECT_EQ(d->data[CHAR_BATTLECOM1], c.cancelled ? BATTLE_COM_NONE : BATTLE_COM_ATTACK);
        EXPECT_EQ(d->data[CHAR_BATTLECOM2], c.cancelled ? -1 : 10);
        EXPECT_EQ(d->data[CHAR_BATTLECOM3], c.cancelled ? -1 : c.tech);
    }
}

}  // namespace

// ---- the dispatch table against the kinds' rules ---------------------------------------------------

struct KindRule {
    std::vector<int> kinds;
    const char* routine;
    // None in this column does not make a kind free. Kind 16 has it, and the last test still sees
    // that kind refuse when the FP are short, because the routine does the checking itself.
    BattleFpCheck check;
    BattleFpTaken taken;
    bool refreshCleared;
};

// Compares the table in both directions. Each listed kind must have a row with these values, and
// the number of rows must equal the number of kinds listed, so a new row fails until its rule is
// added here.
TEST(BattleActionTable, EveryKindHasTheRowOfItsRule) {
    using C = BattleFpCheck;
    using T = BattleFpTaken;
    const std::vector<KindRule> rules = {
        {{0}, "none", C::None, T::ByRoutine, true},
        {{1}, "guard", C::None, T::ByRoutine, true},
        {{2}, "BATTLE_changePosition", C::None, T::ByRoutine, true},
        {{3}, "BATTLE_EquipChange", C::None, T::ByRoutine, true},
        {{4, 41}, "attack loop", C::None, T::ByRoutine, false},
        {{6}, "BATTLE_Escape", C::None, T::ByRoutine, true},
        {{7}, "BATTLE_PetSwitch", C::None, T::ByRoutine, true},
        {{9}, "item use", C::None, T::ByRoutine, true},
        {{14}, "BATTLE_writeClearToken", C::None, T::ByRoutine, true},
        {{16, 17, 18, 22, 24, 25, 27, 28, 32, 33, 38, 74, 2500, 2506, 4000, 4001, 4002, 4003},
         "technique-attack loop",
         C::None,
         T::ByRoutine,
         false},
        {{23, 76, 77, 80}, "repetition loop", C::None, T::ByRoutine, false},
        {{26}, "Assassin", C::None, T::ByRoutine, false},
        {{29}, "BATTLE_DetectEnemy", C::None, T::ByRoutine, false},
        {{30}, "BATTLE_UrgentAllowance", C::None, T::ByRoutine, false},
        {{31}, "BATTLE_UrgentMedic", C::None, T::ByRoutine, false},
        {{34}, "BATTLE_UltimateAttack", C::None, T::ByRoutine, false},
        {{35}, "BATTLE_PickPocket", C::None, T::ByRoutine, false},
        {{36, 67, 68, 69, 70, 71, 72, 83}, "BATTLE_ParameterUpDown", C::First, T::AfterRoutine, false},
        {{39}, "BATTLE_Provocation", C::None, T::ByRoutine, false},
        {{45}, "BATTLE_HealMagic", C::First, T::BeforeRoutine, false},
        {{46, 47}, "BATTLE_AttackMagic", C::AfterOptions, T::BeforeRoutine, false},
        {{48}, "BATTLE_StatusChange", C::None, T::ByRoutine, false},
        {{49}, "BATTLE_StatusRecover", C::First, T::ByRoutine, false},
        {{50}, "BATTLE_Revive", C::First, T::ByRoutine, false},
        {{51, 52, 53, 54, 55, 56, 57}, "BATTLE_ReflectionBarrier", C::None, T::ByRoutine, false},
        {{58}, "BATTLE_TreatType", C::None, T::ByRoutine, false},
        {{59}, "BATTLE_ReverseType", C::First, T::AfterRoutine, false},
        {{60}, "BATTLE_Consentration", C::First, T::BeforeRoutine, false},
        {{64}, "BATTLE_Steal", C::None, T::ByRoutine, false},
        {{66}, "BATTLE_Dance", C::First, T::BeforeRoutine, false},
        {{73}, "BATTLE_Death", C::First, T::ByRoutine, false},
        {{75}, "BATTLE_EquipBreakAttack", C::None, T::ByRoutine, false},
        {{78}, "BATTLE_Bomb", C::First, T::ByRoutine, false},
        {{79}, "BATTLE_Sacrifice", C::First, T::ByRoutine, false},
        {{81}, "BATTLE_Summon", C::None, T::ByRoutine, true},
        {{82}, "BATTLE_EarthQuake", C::First, T::ByRoutine, false},
        {{2501}, "double-attack loop", C::None, T::ByRoutine, false},
        {{2503}, "FirstAttack", C::None, T::ByRoutine, false},
        {{2504}, "wait", C::None, T::ByRoutine, true},
        {{2505}, "BATTLE_Copy", C::None, T::ByRoutine, false},
        {{2507}, "BATTLE_Rider", C::None, T::ByRoutine, false},
        {{2508}, "BATTLE_RiderBreak", C::None, T::ByRoutine, false},
        {{2509}, "BATTLE_MagicMissile", C::None, T::ByRoutine, false},
        {{2600}, "BATTLE_Acid", C::None, T::ByRoutine, false},
        {{2601}, "BATTLE_MonWind", C::None, T::ByRoutine, false},
        {{2602}, "side technique", C::None, T::ByRoutine, false},
        {{3000}, "BATTLE_Rebirth", C::None, T::ByRoutine, true},
        {{8000}, "script skill", C::None, T::ByRoutine, false},
    };
    // The kinds that do nothing without a battle and a character in the actor's entry: item use, the
    // side technique, the area spells, healing, magic, revival, status recovery and concentration.
    const std::set<int> needsFighter = {9, 45, 46, 47, 49, 50, 60, 73, 78, 79, 82, 2602};
    // The kinds whose power, rate and bonus the dispatch reads from the technique's options.
    const std::set<int> readsOptions = {45, 46, 47, 50, 60};
    int listed = 0;
    for (const KindRule& rule : rules) {
        for (int kind : rule.kinds) {
            SCOPED_TRACE(kind);
            ++listed;
            const BattleActionRow* row = BATTLE_findActionRow(kind);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->kind, kind);
            EXPECT_STREQ(row->routineName, rule.routine);
            EXPECT_EQ(row->fpCheck, rule.check);
            EXPECT_EQ(row->fpTaken, rule.taken);
            EXPECT_EQ(row->refreshCleared, rule.refreshCleared);
            // The two sides must differ, which means that the routine is null for kind 0 and set
            // for every other listed kind.
            EXPECT_NE(row->routine == nullptr, kind != 0);
            // Only the repetition loop carries a hit routine. The comparison goes through
            // std::string so that the text is compared and not the address of the literal.
            EXPECT_EQ(row->hit != nullptr, rule.routine == std::string("repetition loop"));
            EXPECT_EQ(row->closesNoBlock, kind == 46 || kind == 47);
            EXPECT_EQ(row->needsFighter, needsFighter.count(kind) == 1);
            EXPECT_EQ(row->options != nullptr, readsOptions.count(kind) == 1);
        }
    }
    const std::vector<std::pair<int, BattleHitRoutine>> hits = {
        {23, BATTLE_Forcecut}, {76, BATTLE_GoldAttack}, {77, BATTLE_EnergyDrain}, {80, BATTLE_BloodAttack}};
    // The four kinds of the repetition loop share one routine and differ in the hit they repeat,
    // so the pointer itself is compared.
    for (const auto& [kind, hit] : hits) EXPECT_EQ(BATTLE_findActionRow(kind)->hit, hit) << kind;
    // No row beyond the rules: every other kind does nothing.
    EXPECT_EQ(BATTLE_actionRowCount(), listed);
    for (int kind :
         {-1, 5, 8, 10, 13, 15, 19, 21, 37, 40, 42, 43, 44, 61, 63, 65, 84, 2502, 2510, 8001, 8002})
        EXPECT_EQ(BATTLE_findActionRow(kind), nullptr) << kind;
}

// ---- every technique kind refuses without its FP -------------------------------------------------------

// The kinds that cost nothing (moves, items, the script skill) or whose routines are still to come.
bool costsNothing(int kind) {
    static const std::vector<int> kinds = {0,  1,  2,  3,  4,  6,  7,    9,    14,   26,   41,  51,
                                           52, 53, 54, 55, 56, 57, 2504, 2507, 2509, 3000, 8000};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

TEST_F(BattleActionScript, EveryPricedKindDoesNothingWithoutItsFp) {
    Chara* a = swordsman(5);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // A player's RandomShot without a bow is a normal attack; the monster skills but the theft act
    // without looking at FP (what they cannot pay they do not pay).
    const std::vector<int> actAnyway = {24, 75, 2600, 2601};
    // Walks the table itself and not a list of kinds. A new row is therefore tested at once and
    // must either refuse here or be named in one of the two exception lists.
    for (int i = 0; i < BATTLE_actionRowCount(); ++i) {
        const int kind = BATTLE_actionRowAt(i).kind;
        if (costsNothing(kind) || std::count(actAnyway.begin(), actAnyway.end(), kind)) continue;
        SCOPED_TRACE(kind);
        // One FP short of the slash's 10. FP and HP are set again for each kind, because both are
        // compared with fixed numbers below.
        a->data[CHAR_FP] = kSlashFp - 1;
        a->data[CHAR_HP] = e->data[CHAR_HP] = 1000;
        command(a, kind, 10, kSlash);
        BATTLE_movieClear();
        BATTLE_speechClear();
        QueuedRandom q;
        // A kind may draw before it finds that it cannot pay. The fallback answers such draws,
        // since this test judges only what the action leaves behind.
        q.setFallback(0);
        act(a, 0);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(BATTLE_speechText(), std::string());
        EXPECT_EQ(a->data[CHAR_FP], kSlashFp - 1);
        EXPECT_EQ(e->data[CHAR_HP], 1000);
    }
}
