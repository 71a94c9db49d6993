// Healing, status recovery, revival and concentration, and the area and sacrifice magic (earthquake,
// bomb, sacrifice, death): in-process on the real battle table, called directly and through the
// action dispatch, with the draws served from a queue and the damage, healing and injury events
// answered by a real script state.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;
using battletest::num;
using battletest::Range;

constexpr int kJob = 1;
constexpr int kMagicSkill = 21;
constexpr int kFp = 10;  // every technique here costs 10 FP

// The sample world's heal magic and earthquake, and the other techniques these tests cast.
constexpr int kHeal = 0x1102;        // "AR:100"
constexpr int kQuake = 0x1103;       // "D1:40"
constexpr int kQuakeHp = 0x1201;     // "MD:1 D1:50000"
constexpr int kQuakeMaxHp = 0x1202;  // "MD:2 D1:50000"
constexpr int kQuakePlain = 0x1203;  // "D1:50000"
constexpr int kQuakeRange = 0x1204;  // "D1:10 D2:20"
constexpr int kCure = 0x1205;        // no "SR:": 1 in 100
constexpr int kCureSure = 0x1206;    // "SR:100"
constexpr int kRevive = 0x1207;      // no option: way 0, power -1
constexpr int kReviveMax = 0x1208;   // "MD:2 AR:50000 AF:3": half the maximum HP and 3
constexpr int kFocus = 0x1209;       // "D1:30"
constexpr int kDeath = 0x120A;       // no "SR:": 1 in 100
constexpr int kDeathSure = 0x120B;   // "SR:100"
constexpr int kBomb = 0x120C;        // no option
constexpr int kSacrifice = 0x120D;   // no option
constexpr int kNoSuchTech = 0x7777;  // no technique row

constexpr int kSlot = 8;  // the bag slot of the recovery items

// All techniques share skill, level, FP cost and count, so the option text is the one thing that
// sets chance, way or amount apart from one row to the next.
std::string tech(const char* name, int id, const char* option) {
    return worldtest::techRow({.name = name,
                               .id = id,
                               .skill = kMagicSkill,
                               .level = 1,
                               .forcePoint = kFp,
                               .remain = 1,
                               .option = option});
}

// The lead every technique here writes for the caster in `entry` (weapon motion 0).
std::string lead(int techId, int entry) {
    // The numbers are written in hexadecimal: heal magic cast from entry 0 gives
    // "SKL|s1102|fA|i49|l1E|pFFFFFFFF|0|a0|". The records of the struck or healed entries follow,
    // and "FF|" closes the list. A test that expects the lead alone is therefore checking that the
    // list stays open.
    return "SKL|s" + hex(techId) + "|f" + hex(kFp) + "|i49|l1E|pFFFFFFFF|0|a" + hex(entry) + "|";
}

// Shared ground for the whole suite. fighter() places and shapes a record, command() stores what
// that fighter is about to do, and then either act() runs it through the dispatch or the test
// calls the BATTLE_ routine itself. The result is read back from movie(), from the character data
// and from the Lua tables filled by the events. Places run from 0 on the first side and from 10 on
// the second, so entry 10 shows up as "A" in a record; codes 40 and 41 address a whole side.
class BattleHeal : public battletest::BattleFixture {
  protected:
    BattleHeal() : BattleFixture({.defaultRules = true, .fighting = true}) {
        look.level = 5;
        look.enemiesArePlayers = true;  // one record per place, shaped afresh by every fighter() call
    }
    // The order matters: the base fixture first, then the skill rules and skill tables, then the
    // script with its handlers, and last the emptied buffers, so that nothing written during
    // set-up can appear in the first movie() a test reads.
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        using worldtest::tabs;
        readSkillFiles({.jobs = worldtest::jobRow("Mage", kJob),
                        .skills = worldtest::skillRow({"Magic", kMagicSkill, 1, 10, 1}),
                        .skillExp = skillExpRow(10),
                        .skillLv = tabs({"1", num(kMagicSkill), num(kJob), "10"}),
                        .techs = tech("Heal_Magic", kHeal, "AR:100") + tech("EarthQuake", kQuake, "D1:40") +
                                 tech("QuakeHp", kQuakeHp, "MD:1 D1:50000") +
                                 tech("QuakeMaxHp", kQuakeMaxHp, "MD:2 D1:50000") +
                                 tech("QuakePlain", kQuakePlain, "D1:50000") +
                                 tech("QuakeRange", kQuakeRange, "D1:10 D2:20") + tech("Cure", kCure, "") +
                                 tech("CureSure", kCureSure, "SR:100") + tech("Revive", kRevive, "") +
                                 tech("ReviveMax", kReviveMax, "MD:2 AR:50000 AF:3") +
                                 tech("Focus", kFocus, "D1:30") + tech("Death", kDeath, "") +
                                 tech("DeathSure", kDeathSure, "SR:100") + tech("Bomb", kBomb, "") +
                                 tech("Sacrifice", kSacrifice, "")});
        // A fatal assertion inside a helper leaves that helper but not its caller, so the set-up
        // has to stop here by itself before it builds on tables that failed to load.
        if (HasFatalFailure()) return;
        openScript(nullptr);
        // Each event keeps what it saw and answers its pinned value, or the amount it was given.
        ASSERT_EQ(exec("function heal(...) healSeen = {...} if healAnswer then return healAnswer end "
                       "return (select(3, ...)) end\n"
                       "function dmg(...) dmgSeen = {...} if dmgAnswer then return dmgAnswer end "
                       "return (select(3, ...)) end\n"
                       "injuryAnswer = 0\n"
                       "function hurt(v, a, b, x, y) return injuryAnswer end"),
                  "");
        // The three names are those of the Lua functions defined just above. In Lua only nil and
        // false count as false, so an answer of 0 or a negative one is still returned as pinned,
        // and the given amount comes back just as long as no answer was set. The brackets around
        // select() cut its results to the third argument alone.
        NPC_Lua_RegisterEvent("BattleHealCalculateEvent", "heal");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "dmg");
        NPC_Lua_RegisterEvent("BattleInjuryEvent", "hurt");
        clearBuffers();
        BATTLE_actionWeaponMotion = 0;
    }
    // Standing, recovery 100, no rebirth, no job class, no parameters, no counts, nothing ridden.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        // fighter() reuses one record per place, so whatever an earlier case left behind has to be
        // put back here: a knock-out, overkill, counters or a rider would otherwise change the
        // next case's outcome.
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
        for (int s : {CHAR_OVERKILL, CHAR_DAMAGECOUNT, CHAR_DEADCOUNT, CHAR_HELPPOINT, CHAR_HEALPETCOUNT,
                      CHAR_RESURRECTPETCOUNT, CHAR_PET_VARIABLELOYALTY, CHAR_PET_RIDEHPMAX})
            c->data[s] = 0;
        CHAR_setPtr<Chara>(c, CHAR_PET_RIDER_PTR, nullptr);
        name(c, "fighter");
        // A recovery of 100 makes the factor recovery x 0.01 equal to 1, so an HP heal is simply
        // the draw plus the bonus unless a test sets another recovery.
        c->data[CHAR_RECOVERY] = 100;
        c->data[CHAR_JOBANCESTRY] = 0;
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_REBIRTHLEVEL] = 0;
        c->data[CHAR_PENALTY] = 0;
        c->data[CHAR_INJURY] = 0;
        // This loop relies on the current parameters lying next to one another in the character
        // data, from vital to magic.
        for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) c->data[s] = 0;
    }

    // Reads one argument of the latest event call as text, which is why the tests compare with
    // strings such as "100". Lua counts from 1: index 3 is the amount put to the event and index
    // 12 the kind of healing or damage. The table keeps its content until the event runs again.
    std::string seen(const char* table, int i) { return eval(std::string(table) + "[" + num(i) + "]"); }
    // A pinned answer is a Lua global and stays in force for the rest of the test, so a test with
    // several cases has to pin a new value or leave the answer unset throughout.
    void answerHeal(int v) { ASSERT_EQ(exec("healAnswer = " + num(v)), ""); }
    void answerDamage(int v) { ASSERT_EQ(exec("dmgAnswer = " + num(v)), ""); }
    void injuryIs(int v) { ASSERT_EQ(exec("injuryAnswer = " + num(v)), ""); }
};

// ---- heal magic and recovery items -------------------------------------------------------------------

TEST_F(BattleHeal, HealMagicOnItsCasterWritesTheHealPinnedByTheEvent) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_HP] = 500;
    command(a, BATTLE_COM_HEALMAGIC, 0, kHeal);
    answerHeal(20);
    // Power 100 is drawn from 90 to 110. The draw of 100 reaches the event as 100, the event
    // answers 20, and that answer is what counts: 14 in hexadecimal in the record, and HP 500 to
    // 520.
    QueuedRandom q;
    q.push(100);
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1102|fA|i49|l1E|pFFFFFFFF|0|a0|0|f0|d14|FF|");
    EXPECT_EQ(q.asked(), (std::vector<Range>{{90, 110}}));
    EXPECT_EQ(a->data[CHAR_HP], 520);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(seen("healSeen", 3), "100") << "recovery 100 x 0.01 x 100";
    EXPECT_EQ(seen("healSeen", 12), "0") << "kind 0: heal magic";
}

TEST_F(BattleHeal, HealMagicAmountsByModeRebirthAndBarrier) {
    struct Case {
        const char* what;
        int mode, bonus, rebirth, draw;
        int pool;  // HP or FP before
        int expectAmount;
        const char* record;
        int after;
    };
    // The first case gives 7 + 95 = 102, hexadecimal 66, and 500 becomes 602. At the cap the
    // record still carries the full 110 (6E) although just 50 HP fit. In rebirth state 2 the
    // amount is replaced by the mode number, 0 or 1, and the record gets the flag 10000000; the
    // event is still asked, with that replaced amount.
    const Case cases[] = {
        {"HP: bonus + recovery 100 x 0.01 x 95", 0, 7, 0, 95, 500, 102, "0|f0|d66|", 602},
        {"HP capped at the maximum", 0, 0, 0, 110, 950, 110, "0|f0|d6E|", 1000},
        {"FP: bonus + the draw", 1, 5, 0, 100, 10, 105, "0|f0|d69|", 100},
        {"rebirth state 2: nothing, flagged", 0, 7, 2, 100, 500, 0, "0|f10000000|d0|", 500},
        {"rebirth state 2 in FP mode: the mode", 1, 7, 2, 100, 10, 1, "0|f10000000|d1|", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        command(a, BATTLE_COM_HEALMAGIC, 0, kHeal);
        a->data[CHAR_REBIRTHFLAG] = c.rebirth;
        a->data[c.mode == 0 ? CHAR_HP : CHAR_FP] = c.pool;
        QueuedRandom q;
        q.push(c.draw);
        // Called directly, the routine takes no FP: the last case starts with 10 FP and ends with
        // 11, which leaves no room for the cost of 10.
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 0, c.mode, 100, c.bonus), 1);
        EXPECT_EQ(movie(), lead(kHeal, 0) + c.record + "FF|");
        EXPECT_EQ(seen("healSeen", 3), num(c.expectAmount));
        EXPECT_EQ(a->data[c.mode == 0 ? CHAR_HP : CHAR_FP], c.after);
    }
}

TEST_F(BattleHeal, ANegativeHealEventAnswerHealsNothing) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_HP] = 500;
    command(a, BATTLE_COM_HEALMAGIC, 0, kHeal);
    // The answer is raised to 0 before it is used, so the target loses no HP. The cast still
    // counts as done: it returns 1 and writes a record with amount 0.
    answerHeal(-40);
    QueuedRandom q;
    q.push(100);
    EXPECT_EQ(BATTLE_HealMagic(battle, 0, 0, 0, 100, 0), 1);
    EXPECT_EQ(movie(), lead(kHeal, 0) + "0|f0|d0|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 500);
}

// Two kinds of refusal: a wrong command, an empty target entry or a missing healer leave the movie
// empty, while the field effect is met after the lead was written, so there the list has to be
// closed. The routine returns 0 in all four blocks.
TEST_F(BattleHeal, HealMagicWritesNothingOrStopsAfterTheLead) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    QueuedRandom q;  // nothing may be drawn
    {
        SCOPED_TRACE("another command kind");
        command(a, BATTLE_COM_ATTACK, 0, kHeal);
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 0, 0, 100, 0), 0);
        EXPECT_EQ(movie(), "");
    }
    {
        SCOPED_TRACE("nobody in the target entry");
        command(a, BATTLE_COM_HEALMAGIC, 3, kHeal);
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 3, 0, 100, 0), 0);
        EXPECT_EQ(movie(), "");
    }
    {
        SCOPED_TRACE("no healer");
        EXPECT_EQ(BATTLE_HealMagic(battle, 4, 0, 0, 100, 0), 0);
        EXPECT_EQ(movie(), "");
    }
    {
        SCOPED_TRACE("a field that wipes out spells");
        command(a, BATTLE_COM_HEALMAGIC, 0, kHeal);
        // The field attribute belongs to the battle and not to a fighter, so it would also stop
        // the casts of any block placed after this one; that is why this block comes last.
        BattleArray[battle].fieldAttribute[0] = 0x10;
        BattleArray[battle].fieldAttribute[1] = 2;
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 0, 0, 100, 0), 0);
        EXPECT_EQ(movie(), lead(kHeal, 0) + "FF|CHT|14|4|3|0|" + TRANSLATE_format(nullptr, 0, 740, "fighter"))
            << "the field's own close and message, no record";
    }
}

// The first heal raises the loyalty from 50 to 60 and sets the HEALLOYAL bit; the second finds the
// bit and leaves the loyalty alone. HP (100 + 2 x 100) and the healer's pet count go up both
// times.
TEST_F(BattleHeal, HealingAPetTwiceInANormalBattleRaisesItsLoyaltyOnce) {
    Chara* a = fighter(0, 0);
    Chara* pet = fighter(0, 1, CHAR_TYPEPET);
    pet->data[CHAR_HP] = 100;
    pet->data[CHAR_PET_VARIABLELOYALTY] = 50;
    a->data[CHAR_HEALPETCOUNT] = 0;
    command(a, BATTLE_COM_HEALMAGIC, 1, kHeal);
    for (int i = 0; i < 2; ++i) {
        QueuedRandom q;
        q.push(100);
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 1, 0, 100, 0), 1);
    }
    EXPECT_EQ(pet->data[CHAR_HP], 300);
    EXPECT_EQ(pet->data[CHAR_PET_VARIABLELOYALTY], 60);
    EXPECT_TRUE(pet->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_HEALLOYAL);
    EXPECT_EQ(a->data[CHAR_HEALPETCOUNT], 2);
}

TEST_F(BattleHeal, AHigherLevelPlayerEarnsAHelpPointForHealingAPlayer) {
    struct Case {
        int healerLevel, type, points;
    };
    // The target has level 5 from the fixture. Level 6 earns the point, an equal level does not,
    // and neither does level 6 in a player against player battle. The target is at full HP
    // throughout, so the point does not depend on any HP being restored.
    const Case cases[] = {{6, BATTLE_TYPE_NORMAL, 1}, {5, BATTLE_TYPE_NORMAL, 0}, {6, BATTLE_TYPE_P_vs_P, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.healerLevel);
        BATTLE_movieClear();
        BattleArray[battle].type = c.type;
        Chara* a = fighter(0, 0);
        Chara* b = fighter(0, 1);
        a->data[CHAR_LV] = c.healerLevel;
        a->data[CHAR_HELPPOINT] = 0;
        command(a, BATTLE_COM_HEALMAGIC, 1, kHeal);
        QueuedRandom q;
        q.push(100);
        EXPECT_EQ(BATTLE_HealMagic(battle, 0, 1, 0, 100, 0), 1);
        EXPECT_EQ(a->data[CHAR_HELPPOINT], c.points);
        EXPECT_EQ(b->data[CHAR_HP], 1000);
    }
}

TEST_F(BattleHeal, HealMagicOnASideHealsEveryActiveFighter) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 2);
    Chara* c = fighter(0, 3);
    knockOut(c);
    a->data[CHAR_HP] = b->data[CHAR_HP] = 100;
    // Code 40 addresses the caster's whole side. The fighters are served in entry order with a
    // draw of their own: entry 0 gets 90 (5A) and entry 2 gets 110 (6E). The knocked-out fighter
    // in entry 3 takes no draw and has no record.
    command(a, BATTLE_COM_HEALMAGIC, 40, kHeal);
    QueuedRandom q;
    q.push(90).push(110);
    EXPECT_EQ(BATTLE_HealMagic(battle, 0, 40, 0, 100, 0), 1);
    EXPECT_EQ(movie(), lead(kHeal, 0) + "0|f0|d5A|2|f0|d6E|FF|");
    EXPECT_EQ(a->data[CHAR_HP], 190);
    EXPECT_EQ(b->data[CHAR_HP], 210);
}

// Adds recovery items to the heal tests. They run through the item command and the item's own use
// function instead of a technique, so their movie starts with "ITM" and the event sees kind 2. The
// item log is opened because using up a unit is checked there too.
class BattleHealItem : public BattleHeal {
  protected:
    void SetUp() override {
        BattleHeal::SetUp();
        openItemLog();
    }
    // A recovery item of `arg` in the user's bag, used on the user in its item action.
    int potion(Chara* user, const char* arg, int remain = 2) {
        // The stack starts with two units by default, so that after one use the item still exists
        // and its remaining count can be read.
        const int item = worldtest::makeItem(12, 43, remain, 20);
        ItemRecord& r = ITEM_itemArray[item];
        std::snprintf(r.part.str[ITEMSET_ARGUMENT], 32, "%s", arg);
        // The handler array starts at ITEMSET_INITFUNC, so the index is the distance from there.
        // The cast stores the function under the common handler type that all entries of the array
        // share.
        r.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(&ITEM_useRecovery);
        // Bag and item are linked in both directions: the slot names the item, and the item points
        // to its owner.
        CHAR_setItemIndex(__FILE__, __LINE__, user, kSlot, item);
        ITEM_setCharPointer(item, user);
        // The command aims at entry 0 and carries the bag slot as its last value, so the user has
        // to stand in entry 0 to be the one who is healed.
        command(user, BATTLE_COM_ITEM, 0, kSlot);
        return item;
    }
};

TEST_F(BattleHealItem, AnHpItemOf100And20OnRecovery50HealsFrom65To75) {
    struct Case {
        int draw, heal;
        const char* record;
    };
    // Recovery 50 halves the draw but not the bonus: 20 + 0.5 x 90 = 65 (41), 20 + 0.5 x 100 = 70
    // (46), 20 + 0.5 x 110 = 75 (4B).
    const Case cases[] = {{90, 65, "0|d41|"}, {100, 70, "0|d46|"}, {110, 75, "0|d4B|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        a->data[CHAR_RECOVERY] = 50;
        a->data[CHAR_HP] = 100;
        const int item = potion(a, "LP100 LF20");
        QueuedRandom q;
        q.push(c.draw);
        act(a, 0);
        EXPECT_EQ(q.asked(), (std::vector<Range>{{90, 110}}));
        EXPECT_EQ(movie(), std::string("ITM|e0|r0|0|") + c.record + "FF|");
        EXPECT_EQ(a->data[CHAR_HP], 100 + c.heal);
        EXPECT_EQ(seen("healSeen", 12), "2") << "kind 2: an item";
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1) << "one unit used up";
    }
    // The deletion is logged for a single unit, even though one more remains in the stack.
    EXPECT_NE(itemLog().find("ItemDel"), std::string::npos);
}

TEST_F(BattleHealItem, AnFpItemAddsItsBonusToTheDraw) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_FP] = 10;
    const int item = potion(a, "FP50 FF5");
    QueuedRandom q;
    // The draw lies within a tenth of 50 on either side, and 5 + 50 = 55 is written as 37. The 1
    // after "r0|" marks the FP mode, where an HP item writes 0.
    q.push(50);
    act(a, 0);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{45, 55}}));
    EXPECT_EQ(movie(), "ITM|e0|r0|1|0|d37|FF|");
    EXPECT_EQ(a->data[CHAR_FP], 65);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
}

TEST_F(BattleHealItem, AnItemWithoutANumberHealsWithPowerOne) {
    struct Case {
        const char* arg;
        int pool;  // CHAR_HP or CHAR_FP
        int before;
        const char* record;
        int after;
    };
    // The draw 1 of 0..1: HP 20 + recovery 200 x 0.01 x 1, FP 5 + 1.
    const Case cases[] = {{"LP LF20", CHAR_HP, 100, "ITM|e0|r0|0|0|d16|FF|", 122},
                          {"FP FF5", CHAR_FP, 10, "ITM|e0|r0|1|0|d6|FF|", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        // With recovery 200 the two pools tell themselves apart: the draw of 1 becomes 2 for HP,
        // 22 in all (16), while FP ignores recovery and gets 5 + 1 = 6.
        a->data[CHAR_RECOVERY] = 200;
        a->data[c.pool] = c.before;
        potion(a, c.arg);
        QueuedRandom q;
        q.push(1);
        act(a, 0);
        EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 1}}));
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(a->data[c.pool], c.after);
    }
}

TEST_F(BattleHealItem, AnItemWithNobodyToHealIsKept) {
    Chara* a = fighter(0, 0);
    const int item = potion(a, "LP100 LF20");
    // This has to follow potion(), which issues the command with entry 0 as its target. With an
    // empty entry the list is opened and closed at once, and neither the stack nor the log
    // changes.
    a->data[CHAR_BATTLECOM2] = 4;  // an empty entry
    QueuedRandom q;
    ITEM_useRecovery(a, a, kSlot, -1);
    EXPECT_EQ(movie(), "ITM|e0|r0|0|FF|");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 2);
    EXPECT_EQ(itemLog().find("ItemDel"), std::string::npos);
}

// ---- status recovery -----------------------------------------------------------------------------------

TEST_F(BattleHeal, StatusRecoveryCuresWithItsChance) {
    struct Case {
        const char* what;
        int techId, draw, rebirth;
        bool ailing;
        const char* flag;
        bool cured;
    };
    // The draw from 0 to 99 must be below the chance: without "SR:" the chance is 1, so 0 cures
    // and 1 fails, and with 100 even 99 cures. Flag 80000 marks a cure, 10000000 a target in
    // rebirth state 2, whose ailments stay whatever the draw says. A healthy target gets flag 0.
    const Case cases[] = {
        {"no SR: draw 0 cures", kCure, 0, 0, true, "80000", true},
        {"no SR: draw 1 fails", kCure, 1, 0, true, "0", false},
        {"SR 100: draw 99 cures", kCureSure, 99, 0, true, "80000", true},
        {"a healthy target", kCureSure, 0, 0, false, "0", false},
        {"rebirth state 2", kCureSure, 0, 2, true, "10000000", false},
        {"rebirth state 2, failed draw", kCure, 5, 2, true, "10000000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* b = fighter(0, 1);
        b->data[CHAR_REBIRTHFLAG] = c.rebirth;
        BattleEntry* e = entryOf(b);
        if (c.ailing) {
            e->data[BATTLE_ENTRY_POISON] = 3;
            e->data[BATTLE_ENTRY_STONE] = 1;
            e->data[BATTLE_ENTRY_AMNESIAFLAG] = 4;
        }
        command(a, BATTLE_COM_STATUSRECOVER, 1, c.techId);
        QueuedRandom q;
        q.push(c.draw);
        act(a, 0);
        // One draw is made in every case, even where it cannot matter, as for a healthy target or
        // one in rebirth state 2. The FP are spent in every case as well.
        EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 99}}));
        EXPECT_EQ(movie(), lead(c.techId, 0) + "1|f" + c.flag + "|FF|");
        EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
        // A healthy target has both values at 0 from the start, so they must read 0 there too
        // although nothing was cured.
        EXPECT_EQ(e->data[BATTLE_ENTRY_POISON] == 0, c.cured || !c.ailing);
        EXPECT_EQ(e->data[BATTLE_ENTRY_AMNESIAFLAG] == 0, c.cured || !c.ailing);
    }
}

TEST_F(BattleHeal, StatusRecoveryTellsTheHealthyAndAnswersTheFpResult) {
    SetupConfig.battledebugmsg = 1;
    Chara* a = fighter(0, 0);
    // The notice is tested with both switches on, the server's debug setting and this character's
    // own battle info bit.
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    std::snprintf(CHAR_getChar(a, CHAR_NAME), 32, "%s", "Mira");
    command(a, BATTLE_COM_STATUSRECOVER, 0, kCureSure);
    QueuedRandom q;
    q.push(0);
    // No dispatch is involved here, yet the FP drop from 100 to 90: status recovery takes its cost
    // itself, unlike heal magic or concentration.
    EXPECT_EQ(BATTLE_StatusRecover(battle, 0, 0), -1);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    const std::vector<std::string> lines = systemMessages(fd);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), TRANSLATE_format(nullptr, 0, 719, "Mira"));
}

TEST_F(BattleHeal, StatusRecoveryOfAnotherKindWithNobodyWritesNothing) {
    Chara* a = fighter(0, 0);
    // The command is of another kind and entry 4 is empty as well. The routine answers 0 before it
    // writes, draws or takes FP.
    command(a, BATTLE_COM_ATTACK, 4, kCure);
    QueuedRandom q;
    EXPECT_EQ(BATTLE_StatusRecover(battle, 0, 4), 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], 100);
}

// ---- revival ---------------------------------------------------------------------------------------

TEST_F(BattleHeal, RevivalWithoutPowerGivesAtLeastOneHp) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    b->data[CHAR_HP] = 0;
    knockOut(b);
    command(a, BATTLE_COM_REVIVE, 1, kRevive);
    QueuedRandom q;
    // The draw of -1 goes to the event, which hands it back because no answer is pinned, and the
    // result is then raised to 1, so a revived fighter never stands up with 0 HP. The record holds
    // entry, flag 80000 and the HP given, without the "d" that heal magic puts before its amount.
    q.push(-1);
    act(a, 0);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{-1, 0}})) << "power -1: a draw of 0 or -1";
    EXPECT_EQ(movie(), lead(kRevive, 0) + "1|f80000|1|FF|");
    EXPECT_EQ(seen("healSeen", 3), "-1");
    EXPECT_EQ(seen("healSeen", 12), "3") << "kind 3: revival";
    EXPECT_EQ(b->data[CHAR_HP], 1);
    EXPECT_FALSE(down(b));
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
}

TEST_F(BattleHeal, RevivalByWayAndThoseStillStanding) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* c = fighter(0, 2);
    b->data[CHAR_HP] = 0;
    knockOut(b);
    c->data[CHAR_HP] = 400;
    // Code 40 brings in the whole side, so the caster and the fighter with 400 HP are listed too,
    // with flag 0 and amount 0. Leaving the latter below its maximum proves that revival does not
    // heal those who stand.
    command(a, BATTLE_COM_REVIVE, 40, kReviveMax);
    QueuedRandom q;  // way 2 draws nothing
    act(a, 0);
    // Way 2: 3 + 1000 x 0.00001 x 50000 = 503; the standing fighters get 0 and 0.
    EXPECT_EQ(movie(), lead(kReviveMax, 0) + "0|f0|0|1|f80000|1F7|2|f0|0|FF|");
    EXPECT_EQ(b->data[CHAR_HP], 503);
    EXPECT_EQ(c->data[CHAR_HP], 400);
}

TEST_F(BattleHeal, RevivalRecallsALostSoul) {
    struct Case {
        const char* what;
        int flags, penalty;
        int after;
        bool told;
        bool lostBitLeft;
    };
    // The penalty goes down by one, and the message is sent, just when the lost bit stands alone.
    // With the full bit beside it the penalty stays at 5 but the lost bit is still cleared; with
    // the kept bit nothing changes and the lost bit remains.
    const Case cases[] = {
        {"lost one in this battle", CHAR_BATTLEFLG_SOULLOST, 2, 1, true, false},
        {"stayed at five", CHAR_BATTLEFLG_SOULLOST | CHAR_BATTLEFLG_SOULSFULL, 5, 5, false, false},
        {"kept by the other soul bit", CHAR_BATTLEFLG_SOULLOST | CHAR_BATTLEFLG_SOULKEPT, 2, 2, false, true},
        {"lost none in this battle", 0, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        BATTLE_speechClear();
        Chara* a = fighter(0, 0);
        Chara* b = fighter(0, 1);
        // The name holds the character that separates the fields of a message, so the expected
        // text needs the escaped form; an unescaped name would split the field.
        std::snprintf(CHAR_getChar(b, CHAR_NAME), 32, "%s", "Ru|ne");
        b->data[CHAR_HP] = 0;
        knockOut(b);
        // The whole flag word is replaced, and after knockOut(), so the routine sees exactly the
        // bits of the case.
        b->data[CHAR_BATTLEFLG] = c.flags;
        b->data[CHAR_PENALTY] = c.penalty;
        command(a, BATTLE_COM_REVIVE, 1, kReviveMax);
        // The values are those of the ReviveMax option, handed over directly: power 50000, way 2,
        // bonus 3. Way 2 makes no draw, so no queue is needed here.
        BATTLE_Revive(battle, 0, 1, 50000, 2, 3);
        EXPECT_EQ(b->data[CHAR_PENALTY], c.after);
        EXPECT_EQ((b->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_SOULLOST) != 0, c.lostBitLeft);
        char name[64];
        UTIL_escapeField("Ru|ne", name, sizeof name);
        const std::string told = std::string("CHT|14|4|3|0|") + TRANSLATE_format(nullptr, 0, 739, name);
        EXPECT_EQ(speech(), c.told ? told : "");
    }
}

TEST_F(BattleHeal, RevivingAPetRaisesItsLoyaltyAndTheHealersCounts) {
    Chara* a = fighter(0, 0);
    Chara* pet = fighter(0, 1, CHAR_TYPEPET);
    pet->data[CHAR_HP] = 0;
    knockOut(pet);
    pet->data[CHAR_PET_VARIABLELOYALTY] = 0;
    a->data[CHAR_HELPPOINT] = 0;
    a->data[CHAR_RESURRECTPETCOUNT] = 0;
    command(a, BATTLE_COM_REVIVE, 1, kReviveMax);
    BATTLE_Revive(battle, 0, 1, 50000, 2, 3);
    // Reviving a pet brings 100 loyalty. The healer, a player, gets a help point and one more
    // revived pet on its count.
    EXPECT_EQ(pet->data[CHAR_PET_VARIABLELOYALTY], 100);
    EXPECT_EQ(a->data[CHAR_HELPPOINT], 1);
    EXPECT_EQ(a->data[CHAR_RESURRECTPETCOUNT], 1);
}

// A pet keeps its own times-revived count where a player keeps its help points: a pet that revives
// another pet leaves that count alone.
TEST_F(BattleHeal, APetRevivingAPetKeepsItsOwnRevivedCount) {
    Chara* healer = fighter(0, 0, CHAR_TYPEPET);
    Chara* pet = fighter(0, 1, CHAR_TYPEPET);
    pet->data[CHAR_HP] = 0;
    knockOut(pet);
    // Set after fighter(), because shaping clears CHAR_HELPPOINT, the same place in the data. A
    // help point given to this pet healer would turn the 2 into a 3.
    healer->data[CHAR_PET_RESURRECTEDCOUNT] = 2;
    command(healer, BATTLE_COM_REVIVE, 1, kReviveMax);
    BATTLE_Revive(battle, 0, 1, 50000, 2, 3);
    EXPECT_FALSE(down(pet));
    EXPECT_EQ(pet->data[CHAR_PET_VARIABLELOYALTY], 100);
    EXPECT_EQ(healer->data[CHAR_PET_RESURRECTEDCOUNT], 2);
}

// ---- concentration -------------------------------------------------------------------------------------

TEST_F(BattleHeal, ConcentrationOf30OnMaximum500Heals150AndLeavesTheListOpen) {
    // The maximum is part of the look, so it has to be set before fighter() builds the character.
    look.hp = 500;
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_HP] = 100;
    // The command aims at the enemy in entry 10, but concentration works on the caster: 0.3 x 500
    // = 150, written as 96, and HP 100 becomes 250. The amount follows the lead directly, without
    // an entry number.
    command(a, BATTLE_COM_CONSENTRATION, 10, kFocus);
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), lead(kFocus, 0) + "d96|");
    EXPECT_EQ(seen("healSeen", 3), "150");
    EXPECT_EQ(seen("healSeen", 12), "4") << "kind 4: concentration";
    EXPECT_EQ(a->data[CHAR_HP], 250);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp) << "the dispatch took the FP";
}

TEST_F(BattleHeal, ARiddenPetConcentratesOnItsOwnMaximumHalfTheTime) {
    struct Case {
        int draw, amount;
    };
    // Share 0.3 of its own maximum 300 is 90, at least (500 + 10) / 20; otherwise 0.3 x 500.
    const Case cases[] = {{49, 90}, {50, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        BATTLE_movieClear();
        look.hp = 500;
        Chara* pet = fighter(0, 0, CHAR_TYPEPET);
        Chara* rider = fighter(0, 5);
        // The rider stands five places behind its pet, in entry 5.
        CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
        pet->data[CHAR_PET_RIDEHPMAX] = 300;
        command(pet, BATTLE_COM_CONSENTRATION, 0, kFocus);
        QueuedRandom q;
        q.setFallback(50);
        q.push(c.draw);
        BATTLE_Consentration(battle, 0, 0, 30, 0);
        EXPECT_EQ(seen("healSeen", 3), num(c.amount));
        // The next case shapes both records anew, so the pet must not go on pointing to the old
        // rider.
        CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
    }
}

// ---- earthquake ----------------------------------------------------------------------------------------

TEST_F(BattleHeal, AnEarthquakeStrikesTheOpposingSideWithTheDamageTheEventSettles) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_EARTHQUAKE, 10, kQuake);
    // The option's 40 is what the event is given, and its answer of 35 (23) is what the target
    // loses and what the record shows. With "D1:" alone nothing is drawn, so the queue stays
    // empty.
    answerDamage(35);
    QueuedRandom q;
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s1103|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d23|FF|");
    EXPECT_EQ(e->data[CHAR_HP], 1000 - 35);
    EXPECT_EQ(seen("dmgSeen", 3), "40");
    EXPECT_EQ(seen("dmgSeen", 12), "13") << "damage kind 13";
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(e->data[CHAR_DAMAGECOUNT], 1);
}

TEST_F(BattleHeal, EarthquakeAmountsByMode) {
    struct Case {
        const char* what;
        int techId;
        int amount;
    };
    // The target has 600 of 1000 HP, which keeps the two modes apart. In both, 50000 x 0.00001
    // gives the share 0.5; without a mode the same 50000 is the damage itself.
    const Case cases[] = {
        {"MD 1: half the current HP", kQuakeHp, 300},
        {"MD 2: half the maximum HP", kQuakeMaxHp, 500},
        {"no MD: the points", kQuakePlain, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* t = fighter(1, 0);
        t->data[CHAR_HP] = 600;
        command(a, BATTLE_COM_EARTHQUAKE, 41, c.techId);
        QueuedRandom q;
        q.setFallback(50);
        BATTLE_EarthQuake(battle, 0, 41);
        EXPECT_EQ(seen("dmgSeen", 3), num(c.amount));
        // 50000 blows the target off the field (and out of the battle).
        if (c.amount < 600) {
            EXPECT_EQ(t->data[CHAR_HP], 600 - c.amount);
        } else {
            EXPECT_EQ(movie(), lead(c.techId, 0) + "A|f61|dC350|FF|");
        }
    }
}

TEST_F(BattleHeal, AnEarthquakeWithD2DrawsBetweenTheTwo) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_EARTHQUAKE, 41, kQuakeRange);
    QueuedRandom q;
    // Both ends belong to the range, 10 and 20, and the draw of 17 is used unchanged, written as
    // 11.
    q.push(17);
    BATTLE_EarthQuake(battle, 0, 41);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{10, 20}}));
    EXPECT_EQ(movie(), lead(kQuakeRange, 0) + "A|f1|d11|FF|");
}

TEST_F(BattleHeal, KnockOutsBlowOffsAndWakingOfTheAreaDamage) {
    struct Case {
        const char* what;
        int hp, overkill, damage;
        bool asleep;
        int injury;
        const char* flag;
        int overkillAfter;
        int mode;
    };
    // Target maximum 1000: the blow-off bound is 1220.
    const Case cases[] = {
        {"survives", 1000, 0, 35, false, 0, "1", 0, BATTLE_CHARMODE_C_OK},
        {"survives, woken", 1000, 0, 35, true, 0, "100001", 0, BATTLE_CHARMODE_C_OK},
        {"one blow at the bound", 100, 0, 1220, false, 0, "61", 0, BATTLE_CHARMODE_FINAL},
        {"overkill reaches the bound", 100, 1200, 150, false, 0, "61", 0, BATTLE_CHARMODE_FINAL},
        {"overkill stays below", 100, 1100, 150, false, 0, "21", 1150, BATTLE_CHARMODE_C_OK},
        {"knocked out asleep and injured", 100, 0, 150, true, 5, "300021", 50, BATTLE_CHARMODE_C_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* t = fighter(1, 0);
        t->data[CHAR_HP] = c.hp;
        t->data[CHAR_OVERKILL] = c.overkill;
        t->data[CHAR_DEADCOUNT] = 0;
        entryOf(t)->data[BATTLE_ENTRY_SLEEP] = c.asleep ? 2 : 0;
        command(a, BATTLE_COM_EARTHQUAKE, 41, kQuake);
        answerDamage(c.damage);
        injuryIs(c.injury);
        QueuedRandom q;
        q.setFallback(50);  // the injury rolls: an injury when the event gives one
        BATTLE_EarthQuake(battle, 0, 41);
        EXPECT_EQ(movie(), lead(kQuake, 0) + "A|f" + c.flag + "|d" + hex(c.damage) + "|FF|");
        EXPECT_EQ(t->data[CHAR_OVERKILL], c.overkillAfter);
        // A blown-off target has left the battle and has no entry any more, so the pointer is
        // tested before the sleep value is read.
        EXPECT_EQ(entryOf(t) ? entryOf(t)->data[BATTLE_ENTRY_SLEEP] : 0, 0);
        EXPECT_EQ(t->data[CHAR_BATTLEMODE], c.mode);
        const bool fell = c.damage >= c.hp;
        const bool blown = c.mode == BATTLE_CHARMODE_FINAL;
        EXPECT_EQ(t->data[CHAR_DEADCOUNT], fell ? 1 : 0);
        EXPECT_EQ((t->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT) != 0, blown);
        // A blown-off player goes home: it leaves the battle, which lifts the knock-out again.
        EXPECT_EQ(BATTLE_getCharaEntryNo(battle, t) == 10, !blown);
        if (!blown) {
            EXPECT_EQ(down(t), fell);
        }
    }
}

// Without a row there is no cost to show (f0) and no amount to strike with. The routine stops
// right after the lead: no "FF|", no damage and no FP taken.
TEST_F(BattleHeal, AnEarthquakeWithoutATechniqueRowLeavesItsLeadOpen) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    command(a, BATTLE_COM_EARTHQUAKE, 41, kNoSuchTech);
    QueuedRandom q;
    BATTLE_EarthQuake(battle, 0, 41);
    EXPECT_EQ(movie(), "SKL|s7777|f0|i49|l1E|pFFFFFFFF|0|a0|");
    EXPECT_EQ(e->data[CHAR_HP], 1000);
    EXPECT_EQ(a->data[CHAR_FP], 100);
}

// ---- bomb and sacrifice ----------------------------------------------------------------------------------

TEST_F(BattleHeal, ABombSharesTheCastersHpOverTheOpposingSide) {
    struct Case {
        int casterHp;
        int share;
    };
    // The caster's HP are divided by the number of targets and rounded down: 100 / 3 = 33. With 2
    // HP the share would be 0 and is raised to 1, so every target still loses something.
    const Case cases[] = {{100, 33}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.casterHp);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* e[3] = {fighter(1, 0, CHAR_TYPEENEMY), fighter(1, 1, CHAR_TYPEENEMY),
                       fighter(1, 2, CHAR_TYPEENEMY)};
        a->data[CHAR_HP] = c.casterHp;
        command(a, BATTLE_COM_BOMB, 41, kBomb);
        QueuedRandom q;
        q.setFallback(50);
        act(a, 0);
        const std::string d = hex(c.share);
        EXPECT_EQ(movie(), lead(kBomb, 0) + "A|f1|d" + d + "|B|f1|d" + d + "|C|f1|d" + d + "|FF|");
        EXPECT_EQ(seen("dmgSeen", 12), "0") << "damage kind 0";
        for (Chara* x : e) EXPECT_EQ(x->data[CHAR_HP], 1000 - c.share);
        // Blown off, the player goes home: out of the battle for good.
        EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
        EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT);
        EXPECT_EQ(BATTLE_getCharaEntryNo(battle, a), -1);
    }
}

TEST_F(BattleHeal, ASacrificeHealsTheOthersOfItsSideAndBlowsTheCasterOff) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* c = fighter(0, 2);
    fighter(1, 0, CHAR_TYPEENEMY);
    // Each of the two others gets 150 (96) out of the caster's 300. The record shows the full 150
    // even for the fighter at 950, who can take just 50. The caster stands in entry 0 of the
    // addressed side but has no record.
    a->data[CHAR_HP] = 300;
    b->data[CHAR_HP] = 100;
    c->data[CHAR_HP] = 950;
    command(a, BATTLE_COM_SACRIFICE, 40, kSacrifice);
    QueuedRandom q;
    q.setFallback(50);
    act(a, 0);
    EXPECT_EQ(movie(), lead(kSacrifice, 0) + "1|f1|d96|2|f1|d96|FF|");
    EXPECT_EQ(seen("healSeen", 12), "0");
    EXPECT_EQ(b->data[CHAR_HP], 250);
    EXPECT_EQ(c->data[CHAR_HP], 1000);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT);
    EXPECT_EQ(BATTLE_getCharaEntryNo(battle, a), -1);
}

// A pet caster stays a record of the battle's pet table when it leaves: its FP and HP show what the
// spell took.
TEST_F(BattleHeal, ASacrificeAloneHealsNobodyYetCostsFpAndTheCaster) {
    Chara* a = fighter(0, 0, CHAR_TYPEPET);
    fighter(1, 0, CHAR_TYPEENEMY);
    // The side holds nobody but the caster, so the list closes right after the lead. That does not
    // call the spell off: the cost is paid, and the caster falls to 0 HP and is blown off.
    command(a, BATTLE_COM_SACRIFICE, 40, kSacrifice);
    QueuedRandom q;
    q.setFallback(50);
    act(a, 0);
    EXPECT_EQ(movie(), lead(kSacrifice, 0) + "FF|");
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(a->data[CHAR_HP], 0);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT);
}

TEST_F(BattleHeal, ABlownOffPetLeavesItsOwnersBattle) {
    Chara* owner = fighter(0, 5);
    Chara* pet = petOf(owner, 0, fighter(0, 0, CHAR_TYPEPET));
    // The owner has this pet out in battle, and its departure must undo that on both records: the
    // owner's choice goes back to -1 and the pet's battle status to 0.
    owner->data[CHAR_DEFAULTPET] = 0;
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    command(pet, BATTLE_COM_BOMB, 41, kBomb);
    // The bomb needs someone on the opposing side, because an empty target list makes it return
    // before it does anything.
    fighter(1, 0, CHAR_TYPEENEMY);
    QueuedRandom q;
    q.setFallback(50);
    act(pet, 0);
    EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(pet->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(pet->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(pet->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(pet->data[CHAR_HP], 0);
}

// ---- death
// -------------------------------------------------------------------------------------------------

TEST_F(BattleHeal, DeathKillsWithItsChance) {
    struct Case {
        const char* what;
        int techId, draw;
        int injury;
        const char* flag;
    };
    // Player targets: a knocked-out player stays in the battle's records.
    const Case cases[] = {
        {"no SR: draw 0 kills", kDeath, 0, 0, "80020"},
        {"no SR: draw 1 spares", kDeath, 1, 0, "0"},
        {"SR 100: draw 99 kills", kDeathSure, 99, 0, "80020"},
        {"injured by the fall", kDeathSure, 10, 5, "280020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* t = fighter(1, 0);
        command(a, BATTLE_COM_DEATH, 10, c.techId);
        injuryIs(c.injury);
        QueuedRandom q;
        q.setFallback(50);
        // The queued value serves the first draw, the chance; later ones, such as the injury
        // rolls, get the fallback of 50.
        q.push(c.draw);
        act(a, 0);
        // This check must be a fatal one, because front() on an empty list is undefined.
        ASSERT_FALSE(q.asked().empty()) << movie();
        EXPECT_EQ(q.asked().front(), Range(0, 99));
        EXPECT_EQ(movie(), lead(c.techId, 0) + "A|f" + c.flag + "|FF|");
        EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
        const bool killed = std::string(c.flag) != "0";
        EXPECT_EQ(t->data[CHAR_HP], killed ? 0 : 1000);
        EXPECT_EQ(down(t), killed);
    }
}

TEST_F(BattleHeal, DeathOnAFieldThatWipesOutSpellsTakesNothing) {
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    BattleArray[battle].fieldAttribute[0] = 0x10;
    BattleArray[battle].fieldAttribute[1] = 1;
    command(a, BATTLE_COM_DEATH, 10, kDeathSure);
    QueuedRandom q;
    act(a, 0);
    const std::string m = movie();
    // rfind() with position 0 matches at the start of the text or not at all, so this asks whether
    // the movie begins with the closed lead and the message head. The wording of the message is
    // left open.
    EXPECT_EQ(m.rfind(lead(kDeathSure, 0) + "FF|CHT|14|4|3|0|", 0), 0u) << m;
    EXPECT_EQ(e->data[CHAR_HP], 1000);
    EXPECT_EQ(a->data[CHAR_FP], 100);
}

// ---- the common refusals ----------------------------------------------------------------------------------

TEST_F(BattleHeal, AnAreaSpellWhoseCommandChangedOrWhoseListIsEmptyWritesNothing) {
    using Routine = void (*)(int, int, int);
    // The four routines share one signature, so a single table can put each through the same three
    // refusals.
    struct Case {
        const char* what;
        Routine routine;
        int kind, techId, code;
    };
    const Case cases[] = {
        {"earthquake", BATTLE_EarthQuake, BATTLE_COM_EARTHQUAKE, kQuake, 41},
        {"bomb", BATTLE_Bomb, BATTLE_COM_BOMB, kBomb, 41},
        {"sacrifice", BATTLE_Sacrifice, BATTLE_COM_SACRIFICE, kSacrifice, 40},
        {"death", BATTLE_Death, BATTLE_COM_DEATH, kDeathSure, 10},
    };
    // One pair of fighters serves all cases, since no refusal may change either of them. The movie
    // is not cleared in between either, so anything written by one case would also fail those
    // after it.
    Chara* a = fighter(0, 0);
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueuedRandom q;  // nothing may be drawn
        command(a, BATTLE_COM_ATTACK, c.code, c.techId);
        c.routine(battle, 0, c.code);
        EXPECT_EQ(movie(), "");
        // Now the command kind is the right one, so it is the empty entry 13 alone that stops the
        // routine.
        command(a, c.kind, 13, c.techId);
        c.routine(battle, 0, 13);  // an entry nobody holds
        EXPECT_EQ(movie(), "");
        c.routine(battle, 4, c.code);  // no caster
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(a->data[CHAR_FP], 100);
        EXPECT_EQ(a->data[CHAR_HP], 1000);
        EXPECT_EQ(e->data[CHAR_HP], 1000);
    }
}

}  // namespace
