// The attack techniques that take FP, gold or experience, the rider break and the ultimate attack:
// in-process on the real battle table, every roll served from a queue, called directly and through
// the action dispatch with the technique rows of a small technique file.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_place.h"
#include "lua/npc_lua.h"
#include "skill/tech.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

using battletest::hex;
using battletest::hitRolls;
using battletest::landed;
using battletest::num;
using battletest::Range;
using battletest::struck;

constexpr int kWarrior = 1;
constexpr int kBlade = 50;
// The price shows up in hexadecimal as "fA" in the movies spelled out below, and technique ids do
// the same: 600 reads "s258", 604 reads "s25C". Changing a value here means changing those literal
// strings too.
constexpr int kFp = 10;  // every technique's price

// Technique ids.
constexpr int kCut = 600;        // Forcecut "FR:50"
constexpr int kBluntCut = 601;   // Forcecut without "FR:"
constexpr int kRob = 602;        // GoldAttack
constexpr int kSap = 4365;       // EnergyDrain "AR:10" (hex 110D)
constexpr int kDoom = 604;       // UltimateAttack "SR:30"
constexpr int kTrample = 605;    // rider break of skill 261: a row
constexpr int kCharge = 606;     // rider break of skill 263: a column
// Its row in SetUp belongs to the Blade skill, so it is a known technique that the rider break
// nevertheless has to refuse.
constexpr int kPrance = 607;     // rider break of another skill
constexpr int kWall = 608;       // a side barrier over everyone not reborn ("AR:1")
constexpr int kEvade = 609;      // skill 9: dodges show 0x100
constexpr int kEvade115 = 610;   // skill 115: dodges show 0x8000008
constexpr int kShortDoom = 611;  // UltimateAttack without "SR:"

// Builds one technique row of level 1 at the common price, so that the rows differ in name, id,
// skill and option string alone. The option carries the "FR:", "AR:" or "SR:" rate that the
// attacks read.
std::string tech(const char* name, int id, int skill, const char* option) {
    return worldtest::techRow(
        {.name = name, .id = id, .skill = skill, .level = 1, .forcePoint = kFp, .option = option});
}

// The shared fixture. SetUp loads the small skill and technique files, and shapeFighter gives the
// fighters known numbers, so a test states only what differs from them. The base's 1000 HP and the
// 300 FP set here are the figures the expectations count down from.
class TechAttack : public battletest::BattleFixture {
  protected:
    TechAttack() : BattleFixture({.defaultRules = true, .fighting = true}) { look.enemiesArePlayers = true; }
    void SetUp() override {
        BattleFixture::SetUp();
        readJobSkillFiles(
            {.job = "Warrior",
             .jobId = kWarrior,
             .levelSkill = kBlade,
             .skills = worldtest::skillRow({"Blade", kBlade, 1, 10, 1}),
             .techs = tech("Cut", kCut, kBlade, "FR:50") + tech("BluntCut", kBluntCut, kBlade, "") +
                      tech("Rob", kRob, kBlade, "") + tech("Sap", kSap, kBlade, "AR:10") +
                      tech("Doom", kDoom, kBlade, "SR:30") + tech("Trample", kTrample, 261, "") +
                      tech("Charge", kCharge, 263, "") + tech("Prance", kPrance, kBlade, "") +
                      tech("Wall", kWall, kBlade, "AR:1") + tech("Evade", kEvade, 9, "") +
                      tech("Evade115", kEvade115, 115, "") + tech("ShortDoom", kShortDoom, kBlade, ""),
             .expLevels = 5});
        // A fatal assertion inside a helper returns from that helper alone. Without this check the
        // setup would go on to the script and the action state with no technique rows loaded.
        if (HasFatalFailure()) return;
        openBareScript();
        resetActionState();
    }
    // Standing, in the front row when in the first five slots; attack 100, no defence, no tribe,
    // attribute, luck or agility; 300 FP, no gold, experience, rebirth level or equipment.
    void shapeFighter(Chara* c, BattleEntry* e, int) override {
        // The bit is cleared on its own, so the character's other flags are kept.
        c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
        c->data[CHAR_GOLD] = 0;
        c->data[CHAR_EXP] = 0;
        // An index of -1 marks an empty slot. Equipment therefore has to be put on after the
        // fighter has been shaped, as wieldBow and wearEffect are used in the tests.
        for (int s = 0; s < 8; ++s) CHAR_itemIndexes(c)[s] = -1;
        rowByPlace(e);
        plainFighter(c);
        // Attack and FP are written after plainFighter, so these values stand whatever that call
        // writes.
        c->data[CHAR_ATTACK] = 100;
        c->data[CHAR_MAXFP] = c->data[CHAR_FP] = 300;
        c->data[CHAR_REBIRTHLEVEL] = 0;
    }
    // The catalogue line the speech buffer carries for a technique's taking.
    static std::string taken(int msg, const char* who, int amount = 0) {
        // Message 737 names the target alone, so it is formatted without the amount; the other
        // messages used here, 735 and 736, take the name and then the amount. For 737 the `amount`
        // argument is ignored.
        return std::string("CHT|14|4|3|0|") + (msg == 737 ? TRANSLATE_format(nullptr, 0, msg, who)
                                                          : TRANSLATE_format(nullptr, 0, msg, who, amount));
    }
    // A damage hook that keeps the step and barrier of each call and answers `answer` (-1: the damage).
    void damageHook(int answer) {
        // The Lua function is built with the answer spelled into it: with 40 it returns 40, with
        // -1 it returns its third argument, the damage it was given. Each call appends
        // "step:barrier " with a trailing space to the global `steps`, which keeps growing until a
        // test resets it. An empty result from exec means the chunk ran without error.
        ASSERT_EQ(
            exec("steps = '' function Dmg(...) local a = {...} steps = steps .. a[12] .. ':' .. a[13] .. ' ' "
                 "if " +
                 num(answer) + " < 0 then return a[3] end return " + num(answer) + " end"),
            "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "Dmg");
    }
    // Fixes what the injury event answers, so that a test decides the injury itself. The knock-out
    // tests pass 0, and their expected flags carry no injury bit.
    void injuryIs(int value) {
        ASSERT_EQ(exec("function Hurt(...) return " + num(value) + " end"), "");
        NPC_Lua_RegisterEvent("BattleInjuryEvent", "Hurt");
    }
    // A bow in the right hand: the fighter attacks from range.
    static void wieldBow(Chara* c) { equip(c, CHAR_ITEMSLOT_RIGHTHAND, 920, 4); }
    // Equipment that carries effect bit `bit`.
    static void wearEffect(Chara* c, int bit) {
        const int item = worldtest::makeItem(900, 8);
        ASSERT_GT(item, 0);
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = 13;
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE] = bit;
        CHAR_itemIndexes(c)[ITEM_PLACE_HEAD] = item;
    }
};

// ---- Forcecut ---------------------------------------------------------------------------------------

TEST_F(TechAttack, ForcecutTakesItsRateOfTheTargetsFp) {
    struct Case {
        const char* what;
        int tech;
        bool halved;
        float damageUp;
        int shown;
    };
    const Case cases[] = {
        {"FR:50 on 300 FP", kCut, false, 1.0f, 150},
        {"equipment bit 4 halves it", kCut, true, 1.0f, 75},
        {"the action's damage-up factor", kCut, false, 1.5f, 225},
        {"no FR: key takes nothing", kBluntCut, false, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case compares the whole movie, so the fighters and records of the case before must
        // be gone first.
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        command(a, BATTLE_COM_FORCECUT, 10, c.tech);
        if (c.halved) wearEffect(d, 4);
        BATTLE_actionDamageUpRate = c.damageUp;
        // The queue is handed to no call: it serves the battle's rolls for as long as it lives.
        // Its scope therefore decides which calls it covers.
        QueuedRandom q;
        landed(q);
        // The last argument selects the form of the record. With 0 it is "a0|dA|" and bare flags,
        // with 1 the "a0|" is left out, and with 2 the flags get an "f" in front, as the other
        // tests here show.
        EXPECT_EQ(BATTLE_Forcecut(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        // An empty queue shows that the attack asked for all the rolls prepared for it. Together
        // with the exact movie this pins the number of rolls, not just the result.
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(movie(), "a0|dA|1|" + hex(c.shown) + "|");
        EXPECT_EQ(d->data[CHAR_FP], 300 - c.shown);
        EXPECT_EQ(d->data[CHAR_HP], 1000) << "a Forcecut takes no HP";
        EXPECT_EQ(a->data[CHAR_FP], 300);
    }
    // The factor is a global that outlives the test. The expectations in the loop do not end the
    // test when they fail, so this reset is reached.
    BATTLE_actionDamageUpRate = 1.0f;
}

// A barrier changes who pays and which flag joins the hit flag 0x1: reflection adds 0x2000,
// absorption 0x4000, nullification 0x8000, rebirth form 2 adds 0x10000000 and the side technique
// 0x20000000. Reflection moves the loss of 150 FP to the attacker, while absorption and
// nullification leave it with the target. The side technique is met after the dodge roll, the
// others before it, which is what `rollsDodge` records.
TEST_F(TechAttack, ForcecutMeetsBarriersRebirthAndTheSideTechniqueInTheirOrder) {
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas below capture nothing and so convert to it. They
        // cannot reach the fixture's members, which is why the battle index is passed in.
        void (*prepare)(int battle, Chara* a, Chara* d);
        bool rollsDodge;
        uint32_t flags;
        int shown;
        int attackerFp, targetFp;
        // True when the barrier ends with this hit, which also clears the magic reflection planted
        // on the entry. It stays false for the ranged attacker, who does not trigger the
        // reflection, and for a nullification with hits left.
        bool blockCleared;
        // BATTLE_ENTRY_MAGICDAMAGE doubles as the number of hits a nullification still stops: 1
        // becomes 0 and ends the barrier, 3 becomes 2 and leaves it standing.
        int nullifyCountAfter;
    };
    const Case cases[] = {
        {"reflection against a close attacker",
         [](int, Chara*, Chara* d) { BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKREFLECT] = 2; }, false,
         0x2001, 150, 150, 300, true, 0},
        {"reflection ignored by a ranged attacker",
         [](int, Chara* a, Chara* d) {
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKREFLECT] = 2;
             wieldBow(a);
         },
         false, 0x1, 150, 300, 150, false, 0},
        {"absorption",
         [](int, Chara*, Chara* d) { BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKABSORB] = 2; }, false,
         0x4001, 150, 300, 150, true, 0},
        {"nullification of its last hit",
         [](int, Chara*, Chara* d) {
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKNULLIFY] = 2;
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_MAGICDAMAGE] = 1;
         },
         false, 0x8001, 150, 300, 150, true, 0},
        {"nullification of three hits",
         [](int, Chara*, Chara* d) {
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKNULLIFY] = 2;
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_MAGICDAMAGE] = 3;
         },
         false, 0x8001, 150, 300, 150, false, 2},
        {"rebirth form 2", [](int, Chara*, Chara* d) { d->data[CHAR_REBIRTHFLAG] = 2; }, false, 0x10000001, 0,
         300, 300, false, 0},
        {"the side technique",
         [](int b, Chara*, Chara*) {
             BattleArray[b].side[1].sideTechId = kWall;
             BattleArray[b].side[1].sideTechTurns = 2;
         },
         true, 0x20000001, 150, 300, 300, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        BattleEntry* e = BATTLE_getCharaEntry(d);
        e->data[BATTLE_ENTRY_MAGREFLECT] = 3;  // a magic barrier ends with the block
        command(a, BATTLE_COM_FORCECUT, 10, kCut);
        c.prepare(battle, a, d);
        QueuedRandom q;
        // The number of queued rolls depends on the case: a dodge roll is served only where the
        // hit gets far enough to ask for one. A surplus roll would be left in the queue and fail
        // the check below.
        hitRolls(q, c.rollsDodge);
        EXPECT_EQ(BATTLE_Forcecut(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(movie(), "a0|dA|" + hex(static_cast<int>(c.flags)) + "|" + hex(c.shown) + "|");
        EXPECT_EQ(a->data[CHAR_FP], c.attackerFp);
        EXPECT_EQ(d->data[CHAR_FP], c.targetFp);
        // Compares two truth values: the magic barrier must be gone exactly when the case says the
        // block was cleared.
        EXPECT_EQ(e->data[BATTLE_ENTRY_MAGREFLECT] == 0, c.blockCleared);
        EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], c.nullifyCountAfter);
    }
}

// The hook answers 40 where the cut would have taken 150, so both the record (0x28) and the loss
// (300 to 260) must follow the event. The nullification is planted to see which barrier number the
// event is told.
TEST_F(TechAttack, TheDamageEventDecidesWhatForcecutTakesAndSeesADodge) {
    damageHook(40);
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    BattleEntry* e = BATTLE_getCharaEntry(d);
    e->data[BATTLE_ENTRY_ATKNULLIFY] = 2;
    e->data[BATTLE_ENTRY_MAGICDAMAGE] = 1;
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        // The inner block ends this queue before the dodge part makes its own.
        QueuedRandom q;
        struck(q);
        BATTLE_Forcecut(battle, 0, 10, 0);
    }
    EXPECT_EQ(movie(), "a0|dA|8001|28|");
    EXPECT_EQ(d->data[CHAR_FP], 260) << "the answer is what is taken";
    EXPECT_EQ(e->data[BATTLE_ENTRY_ATKNULLIFY], 0);
    // One call, at step 11 with barrier 3, the nullification. The trailing space comes from the
    // hook.
    EXPECT_EQ(global("steps"), "11:3 ");

    // A dodge shows what the cut would have taken; the event hears of it and changes nothing.
    BATTLE_movieClear();
    ASSERT_EQ(exec("steps = ''"), "");
    QueuedRandom q;
    // A first roll of 1 is a dodge, and no further roll is queued for it.
    q.push(1);
    EXPECT_EQ(BATTLE_Forcecut(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
    // 0x82 is 130, half of the 260 FP the target has left. The hook's 40 is not used for a dodge,
    // and the FP stay at 260.
    EXPECT_EQ(movie(), "a0|dA|8|82|");
    EXPECT_EQ(d->data[CHAR_FP], 260);
    EXPECT_EQ(global("steps"), "3:0 ");
}

// The target's own technique, kept in CHAR_BATTLECOM3, decides which dodge flag is shown: 0x8
// without one, 0x100 for skill 9 and 0x8000008 for skill 115. Unlike a dodged Forcecut, a dodged
// GoldAttack shows 0; it also takes no gold and says nothing.
TEST_F(TechAttack, ADodgeShowsTheTargetsOwnDodgeTechnique) {
    struct Case {
        int tech;
        uint32_t flags;
    };
    const Case cases[] = {{-1, 0x8}, {kEvade, 0x100}, {kEvade115, 0x8000008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tech);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        // Written directly, because command() is used here for the attacker and the target has no
        // action of its own.
        d->data[CHAR_BATTLECOM3] = c.tech;
        command(a, BATTLE_COM_GOLDATTACK, 10, kRob);
        d->data[CHAR_GOLD] = 100;
        QueuedRandom q;
        q.push(1);
        EXPECT_EQ(BATTLE_GoldAttack(battle, 0, 10, 2), BATTLE_ATTACK_DONE);
        EXPECT_EQ(movie(), "a0|dA|f" + hex(static_cast<int>(c.flags)) + "|0|");
        EXPECT_EQ(d->data[CHAR_GOLD], 100);
        EXPECT_EQ(speech(), "");
    }
}

// A critical hit shows flag 0x2 in place of 0x1, and the injury adds 0x200000. The amount stays
// 0x96, which is 150: a critical does not raise the share of FP taken.
TEST_F(TechAttack, ACriticalForcecutMayInjureAWeakenedTarget) {
    injuryIs(5);
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    a->data[CHAR_CURRENTCRITICAL] = 100;  // a critical rate of 10000 in 10000
    d->data[CHAR_HP] = 250;               // a quarter of its maximum
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    QueuedRandom q;
    // In order: a dodge roll too high to dodge, a critical roll low enough to succeed, and the
    // damage roll.
    q.push(10000).push(1).push(100);
    q.setFallback(0);  // the injury's own draws
    BATTLE_Forcecut(battle, 0, 10, 0);
    EXPECT_EQ(movie(), "a0|dA|200002|96|");
    EXPECT_EQ(d->data[CHAR_INJURY], 5);
}

// Three ways a guard can meet the attack. An awake guard adds 0x4 but does not lessen the FP
// taken, which stays at 0x96. A sleeping guard counts as an ordinary target and wakes, shown by
// 0x100000. A body guard receives the hit in place of the target, shown by 0x200 and by its own
// entry at the end of the record.
TEST_F(TechAttack, AGuardTakesTheGuardedHitAndABodyGuardTheWholeOne) {
    // An awake guard: 0x4, and the result stays 0.
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    command(d, BATTLE_COM_GUARD, -1);
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        QueuedRandom q;
        q.push(10000).push(100).push(100);  // a guard rolls no dodge; its share of the roll
        EXPECT_EQ(BATTLE_Forcecut(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
    }
    EXPECT_EQ(movie(), "a0|dA|5|96|");
    // Asleep, the guard takes the plain hit and wakes.
    clearField();
    a = fighter(0, 0);
    d = fighter(1, 0);
    command(d, BATTLE_COM_GUARD, -1);
    BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP] = 2;
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        QueuedRandom q;
        struck(q);
        BATTLE_Forcecut(battle, 0, 10, 0);
    }
    EXPECT_EQ(movie(), "a0|dA|100001|96|");
    EXPECT_EQ(BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP], 0);

    // A body guard takes the whole cut, and the drain; the records name the aimed-at target.
    clearField();
    a = fighter(0, 0);
    d = fighter(1, 0);
    Chara* guard = fighter(1, 1);
    command(guard, BATTLE_COM_BODYGUARD, 10);
    // The aimed-at target keeps the 0 experience it was shaped with, so the 500 shown by the drain
    // can come only from the body guard: 10% of 5000, or 0x1F4.
    guard->data[CHAR_EXP] = 5000;
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        QueuedRandom q;
        landed(q);
        EXPECT_EQ(BATTLE_Forcecut(battle, 0, 10, 0), BATTLE_ATTACK_GUARDED);
    }
    // "dA" is still the target aimed at, entry 10; the closing "B" is entry 11, the body guard
    // that paid.
    EXPECT_EQ(movie(), "a0|dA|201|96|B|");
    EXPECT_EQ(guard->data[CHAR_FP], 150);
    EXPECT_EQ(d->data[CHAR_FP], 300);
    // The second record is compared whole, so the cut's record has to be cleared first.
    BATTLE_movieClear();
    command(a, BATTLE_COM_ENERGYDRAIN, 10, kSap);
    {
        QueuedRandom q;
        EXPECT_EQ(BATTLE_EnergyDrain(battle, 0, 10, 0), BATTLE_ATTACK_GUARDED);
        EXPECT_TRUE(q.asked().empty()) << "a drain rolls nothing";
    }
    EXPECT_EQ(movie(), "a0|dA|201|1F4|B|");
    EXPECT_EQ(guard->data[CHAR_EXP], 4500);
}

// The check on the two fighters comes before anything else in all three attacks: no roll is asked
// for, nothing is written or spoken, and no FP, gold or experience moves. Entry 12 is used as the
// empty one because no fighter is placed there.
TEST_F(TechAttack, AHitCannotBeMadeOnItselfAFallenOrAJoiningFighter) {
    struct Case {
        const char* what;
        int target;
        void (*prepare)(Chara* a, Chara* d);
    };
    const Case cases[] = {
        {"itself", 0, [](Chara*, Chara*) {}},
        {"an empty entry", 12, [](Chara*, Chara*) {}},
        {"a fallen target", 10, [](Chara*, Chara* d) { knockOut(d); }},
        {"a fallen attacker", 10, [](Chara* a, Chara*) { knockOut(a); }},
        {"a target joining the battle", 10,
         [](Chara*, Chara* d) { d->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        d->data[CHAR_GOLD] = 100;
        d->data[CHAR_EXP] = 100;
        c.prepare(a, d);
        command(a, BATTLE_COM_FORCECUT, 10, kCut);
        QueuedRandom q;
        // The three attacks run one after the other on the same state. This works because a
        // refusal changes nothing; an attack that went through would show in the shared checks
        // below.
        EXPECT_EQ(BATTLE_Forcecut(battle, 0, c.target, 0), BATTLE_ATTACK_NOTARGET);
        EXPECT_EQ(BATTLE_GoldAttack(battle, 0, c.target, 0), BATTLE_ATTACK_NOTARGET);
        EXPECT_EQ(BATTLE_EnergyDrain(battle, 0, c.target, 0), BATTLE_ATTACK_NOTARGET);
        EXPECT_TRUE(q.asked().empty());
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(speech(), "");
        EXPECT_EQ(d->data[CHAR_FP], 300);
        EXPECT_EQ(d->data[CHAR_GOLD], 100);
        EXPECT_EQ(d->data[CHAR_EXP], 100);
    }
}

// Both kinds of debug line go to a player whose CHAR_FLG_BATTLEINFO bit is set, once the setup
// switch is on. The cut's line carries the names, the FP taken (150), the attack, the defence and
// the dodge rate; the drain's line carries the target and the 500 taken.
TEST_F(TechAttack, TheDebugViewersSeeEachCutAndDrain) {
    SetupConfig.battledebugmsg = 1;
    Chara* a = fighter(0, 0);  // the player of connection 1
    Chara* d = fighter(1, 0);
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    name(a, "Ann");
    name(d, "Bob");
    // A defence other than 0 makes its place in the message recognisable; the FP taken stays at
    // 150, since the cut works from the target's FP.
    d->data[CHAR_DEFENCE] = 7;
    d->data[CHAR_EXP] = 5000;
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        QueuedRandom q;
        landed(q);
        BATTLE_Forcecut(battle, 0, 10, 0);
    }
    command(a, BATTLE_COM_ENERGYDRAIN, 10, kSap);
    BATTLE_EnergyDrain(battle, 0, 10, 0);
    const std::vector<std::string> lines = messages(1);
    // Must be fatal, because the checks below index both lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], TRANSLATE_format(nullptr, 0, 640, "Ann", "Bob", 150, 100, 7,
                                         static_cast<int>(BATTLE_lastDodgeRate)));
    EXPECT_EQ(lines[1], TRANSLATE_format(nullptr, 0, 736, "Bob", 500));
    SetupConfig.battledebugmsg = 0;
}

// ---- GoldAttack -------------------------------------------------------------------------------------

TEST_F(TechAttack, GoldAttackTakesAtMostTheRolledDamageAndShowsTheDamage) {
    struct Case {
        const char* what;
        int kind;
        int gold;
        void (*prepare)(int battle, Chara* d);
        bool rollsDodge;
        uint32_t flags;
        int shown;
        int goldAfter;
        int msg;  // 0 no speech
        int taken;
    };
    // Captures nothing, so it converts to the function pointer in Case and serves the rows that
    // need no preparation.
    const auto none = [](int, Chara*) {};
    const Case cases[] = {
        {"30 gold hit for 50", CHAR_TYPEPLAYER, 30, none, true, 0x1, 0x32, 0, 735, 30},
        {"100 gold hit for 50", CHAR_TYPEPLAYER, 100, none, true, 0x1, 0x32, 50, 735, 50},
        {"a player without gold", CHAR_TYPEPLAYER, 0, none, true, 0x1, 0, 0, 0, 0},
        {"an enemy", CHAR_TYPEENEMY, 100, none, true, 0x1, 0, 100, 0, 0},
        // A guild monster carries no gold: its slot of a player's gold holds something else.
        {"a guild monster", 70, 100, none, true, 0x1, 0, 100, 0, 0},
        {"rebirth form 2", CHAR_TYPEPLAYER, 100, [](int, Chara* d) { d->data[CHAR_REBIRTHFLAG] = 2; }, false,
         0x10000001, 0x32, 100, 737, 0},
        {"the side technique", CHAR_TYPEPLAYER, 100,
         [](int b, Chara*) {
             BattleArray[b].side[1].sideTechId = kWall;
             BattleArray[b].side[1].sideTechTurns = 2;
         },
         true, 0x20000001, 0x32, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0, c.kind);
        name(d, "Bob");
        // 60 against 52 rolls 50: 60 x 60 / (52 + 20).
        a->data[CHAR_ATTACK] = 60;
        d->data[CHAR_DEFENCE] = c.kind == CHAR_TYPEPLAYER ? 52 : 0;
        // Set for enemies and guild monsters as well, so that the check afterwards can show their
        // value untouched.
        d->data[CHAR_GOLD] = c.gold;
        c.prepare(battle, d);
        command(a, BATTLE_COM_GOLDATTACK, 10, kRob);
        QueuedRandom q;
        hitRolls(q, c.rollsDodge);
        EXPECT_EQ(BATTLE_GoldAttack(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(movie(), "a0|dA|" + hex(static_cast<int>(c.flags)) + "|" + hex(c.shown) + "|");
        EXPECT_EQ(d->data[CHAR_GOLD], c.goldAfter);
        EXPECT_EQ(speech(), c.msg ? taken(c.msg, "Bob", c.taken) : "");
        EXPECT_EQ(d->data[CHAR_HP], 1000) << "a GoldAttack takes no HP";
        EXPECT_EQ(a->data[CHAR_GOLD], 0) << "the gold goes to nobody";
    }
}

// Entry 15 ("dF") is the pet, and its defence of 52 gives the same 50 damage as in the table
// above, but the gold comes from the owner: 80 becomes 30. The speech record separates its fields
// with "|", so the "|" in the owner's name has to appear as "\z" or it would split the record.
TEST_F(TechAttack, GoldAttackOnAPetRobsItsOwnerByItsEscapedName) {
    Chara* a = fighter(0, 0);
    Chara* owner = fighter(1, 0);
    Chara* pet = fighter(1, 5, CHAR_TYPEPET);
    CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, owner);
    name(owner, "a|b");
    owner->data[CHAR_GOLD] = 80;
    a->data[CHAR_ATTACK] = 60;
    pet->data[CHAR_DEFENCE] = 52;
    command(a, BATTLE_COM_GOLDATTACK, 15, kRob);
    QueuedRandom q;
    landed(q);
    EXPECT_EQ(BATTLE_GoldAttack(battle, 0, 15, 2), BATTLE_ATTACK_DONE);
    EXPECT_EQ(movie(), "a0|dF|f1|32|");
    EXPECT_EQ(owner->data[CHAR_GOLD], 30);
    EXPECT_EQ(speech(), taken(735, "a\\zb", 50));
}

// ---- EnergyDrain ------------------------------------------------------------------------------------

TEST_F(TechAttack, EnergyDrainTakesItsRateOfTheExperienceUpToAThousand) {
    struct Case {
        const char* what;
        int exp;
        void (*prepare)(Chara* d);
        uint32_t flags;
        int drained;
        int expAfter;
        int msg;
    };
    const auto none = [](Chara*) {};
    const Case cases[] = {
        {"AR:10 of 5,000", 5000, none, 0x1, 500, 4500, 736},
        {"AR:10 of 20,000 is capped", 20000, none, 0x1, 1000, 19000, 736},
        {"no experience", 0, none, 0x1, 0, 0, 737},
        {"rebirth form 2", 5000, [](Chara* d) { d->data[CHAR_REBIRTHFLAG] = 2; }, 0x10000001, 0, 5000, 737},
        {"a level beyond the experience table", 5000,
         [](Chara* d) { d->data[CHAR_LV] = GameRules.maxlevel + 1; }, 0x0, 500, 4500, 736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        name(d, "Bob");
        d->data[CHAR_EXP] = c.exp;
        c.prepare(d);
        command(a, BATTLE_COM_ENERGYDRAIN, 10, kSap);
        QueuedRandom q;
        EXPECT_EQ(BATTLE_EnergyDrain(battle, 0, 10, 0), BATTLE_ATTACK_DONE);
        // The drain is settled without a single roll, so the queue is left unfilled on purpose and
        // must not have been asked.
        EXPECT_TRUE(q.asked().empty());
        EXPECT_EQ(movie(), "a0|dA|" + hex(static_cast<int>(c.flags)) + "|" + hex(c.drained) + "|");
        EXPECT_EQ(d->data[CHAR_EXP], c.expAfter);
        EXPECT_EQ(speech(), taken(c.msg, "Bob", c.drained));
    }
}

// An ordinary sleeper loses 500 (0x1F4) and wakes, flag 0x100000 beside 0x1. With rebirth form 2
// nothing is taken and the sleep count stays at 2.
TEST_F(TechAttack, ADrainWakesASleeperUnlessItsRebirthFormKeepsItOff) {
    for (int rebirth : {0, 2}) {
        SCOPED_TRACE(rebirth);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        d->data[CHAR_EXP] = 5000;
        d->data[CHAR_REBIRTHFLAG] = rebirth;
        BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP] = 2;
        command(a, BATTLE_COM_ENERGYDRAIN, 10, kSap);
        QueuedRandom q;
        BATTLE_EnergyDrain(battle, 0, 10, 1);
        // Called with 1 as the last argument, the drain writes its record without the leading
        // "a0|".
        EXPECT_EQ(movie(), rebirth ? "dA|10000001|0|" : "dA|100001|1F4|");
        EXPECT_EQ(BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_SLEEP], rebirth ? 2 : 0);
    }
}

// ---- through the repetition loop ---------------------------------------------------------------------

TEST_F(TechAttack, ADuelDrainWritesItsRecordAndTellsTheLoss) {
    // Replaces the fixture's battle index before any fighter is made, so that both are placed in
    // the duel.
    battle = newBattle(BATTLE_TYPE_P_vs_P, 0);
    BattleArray[battle].state = BATTLE_STATE_BATTLE;
    Chara* a = fighter(0, 0);
    Chara* b = fighter(1, 0);
    name(a, "A");
    name(b, "B");
    b->data[CHAR_EXP] = 5000;
    a->data[CHAR_FP] = 100;
    command(a, BATTLE_COM_ENERGYDRAIN, 10, kSap);
    QueuedRandom q;
    q.setFallback(99);  // B's counter chance
    act(a, 0);
    EXPECT_EQ(movie(), "SKL|s110D|fA|i49|l1E|pFFFFFFFF|w0|a0|dA|f1|1F4|FF|");
    // Spelled out in GBK instead of being built with taken(), so the wording of the catalogue line
    // is checked too.
    EXPECT_EQ(speech(), "CHT|14|4|3|0|" + testenv::gbk("B的500经验被抢走了！|"));
    EXPECT_EQ(b->data[CHAR_EXP], 4500);
    EXPECT_EQ(a->data[CHAR_FP], 100 - kFp);
    EXPECT_EQ(open, 0);
}

// The cut is commanded at entry 10, which has fallen, and lands on entry 11 ("dB") while the
// fallen fighter keeps its FP. The second half sends a GoldAttack the same way and expects its
// speech as well as its record.
TEST_F(TechAttack, TheRepetitionLoopReaimsAFallenTargetsCutAndRobsThroughTheDispatch) {
    Chara* a = fighter(0, 0);
    Chara* fallen = fighter(1, 0);
    Chara* other = fighter(1, 1);
    knockOut(fallen);
    command(a, BATTLE_COM_FORCECUT, 10, kCut);
    {
        QueuedRandom q;
        q.setFallback(0);
        landed(q);
        act(a, 0);
    }
    // Compares only the beginning of the movie: searching from position 0 backwards finds the text
    // there or not at all. The fallback of 0 lets later chances succeed, so what follows the
    // strike is left open.
    EXPECT_EQ(movie().rfind("SKL|s258|fA|i49|l1E|pFFFFFFFF|w0|a0|dB|f1|96|", 0), 0u) << movie();
    EXPECT_EQ(other->data[CHAR_FP], 150);
    EXPECT_EQ(fallen->data[CHAR_FP], 300);
    EXPECT_EQ(a->data[CHAR_FP], 300 - kFp);

    clearField();
    a = fighter(0, 0);
    Chara* d = fighter(1, 0);
    name(d, "Bob");
    d->data[CHAR_GOLD] = 1000;
    command(a, BATTLE_COM_GOLDATTACK, 10, kRob);
    {
        QueuedRandom q;
        // A high fallback makes the chances after the strike fail, so the whole movie can be
        // compared here.
        q.setFallback(99);
        landed(q);
        act(a, 0);
    }
    // The damage is not fixed in advance. With 1000 gold the target can pay it in full, so the
    // gold lost must equal both the figure in the record and the one in the speech.
    const int robbed = 1000 - d->data[CHAR_GOLD];
    EXPECT_GT(robbed, 0);
    EXPECT_EQ(movie(), "SKL|s25A|fA|i49|l1E|pFFFFFFFF|w0|a0|dA|f1|" + hex(robbed) + "|FF|");
    EXPECT_EQ(speech(), taken(735, "Bob", robbed));
}

// ---- the ultimate attack ------------------------------------------------------------------------------

TEST_F(TechAttack, TheUltimateChanceFallsWithTheLevelsAboveAndRisesWithATenthOfThoseBelow) {
    injuryIs(0);
    struct Case {
        const char* what;
        int targetLevel;
        int roll;
        bool knockedOut;
    };
    // "SR:30" by a level-40 actor: 20 on level 50, 32 on level 20.
    const Case cases[] = {
        {"level 50, below the chance", 50, 19, true},
        {"level 50, at the chance", 50, 20, false},
        {"level 20, below the chance", 20, 31, true},
        {"level 20, at the chance", 20, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0);
        a->data[CHAR_LV] = 40;
        d->data[CHAR_LV] = c.targetLevel;
        command(a, BATTLE_COM_ULTIMATEATTACK, 10, kDoom);
        QueuedRandom q;
        q.setFallback(99);
        // Served first, to the knock-out chance; the fallback answers whatever is rolled after it.
        q.push(c.roll);
        BATTLE_UltimateAttack(battle, 0);
        EXPECT_EQ(q.asked().front(), Range(0, 100));
        EXPECT_EQ(movie(), std::string("SKL|s25C|fA|i49|l1E|pFFFFFFFF|0|a0|dA|f") +
                               (c.knockedOut ? "80020" : "8") + "|FF|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, 10) == nullptr, c.knockedOut) << "blown off the field";
        EXPECT_EQ(a->data[CHAR_FP], 300 - kFp);
    }
}

// All fighters keep equal levels, so the plain chance is 30 and a roll of 0 would succeed; the
// boss and the barriers stop it all the same. A reflected attack does not use that chance: a roll
// of 99 still fells the user and only 100 spares it. Rebirth form 2, which keeps a fighter out of
// a Forcecut or a drain, gives no protection here.
TEST_F(TechAttack, TheUltimateAttackMeetsBossesAndBarriers) {
    injuryIs(0);
    struct Case {
        const char* what;
        void (*prepare)(Chara* d);
        int kind;
        int roll;
        // The knock-out that blows a fighter away shows 0x80020. An absorbed or nullified one
        // keeps 0x80000 with the barrier's own bit but lacks 0x20, and the target stays on the
        // field.
        const char* record;
        bool targetDown, actorDown;
    };
    const Case cases[] = {
        {"a boss is never knocked out", [](Chara* d) { d->data[CHAR_ENEMY_BOSSFLG] = 1; }, CHAR_TYPEENEMY, 0,
         "dA|f8|", false, false},
        {"reflection knocks out the user",
         [](Chara* d) { BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKREFLECT] = 1; }, CHAR_TYPEPLAYER, 99,
         "dA|f82020|", false, true},
        {"reflection spares the user once in 101",
         [](Chara* d) { BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKREFLECT] = 1; }, CHAR_TYPEPLAYER, 100,
         "dA|f8|", false, false},
        {"absorption is used up", [](Chara* d) { BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKABSORB] = 1; },
         CHAR_TYPEPLAYER, 0, "dA|f84000|", false, false},
        {"nullification of three hits wears by one",
         [](Chara* d) {
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKNULLIFY] = 1;
             BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_MAGICDAMAGE] = 3;
         },
         CHAR_TYPEPLAYER, 0, "dA|f88000|", false, false},
        {"rebirth form 2 is knocked out", [](Chara* d) { d->data[CHAR_REBIRTHFLAG] = 2; }, CHAR_TYPEPLAYER, 0,
         "dA|f80020|", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* d = fighter(1, 0, c.kind);
        c.prepare(d);
        command(a, BATTLE_COM_ULTIMATEATTACK, 10, kDoom);
        QueuedRandom q;
        q.setFallback(99);
        q.push(c.roll);
        BATTLE_UltimateAttack(battle, 0);
        EXPECT_EQ(movie(), std::string("SKL|s25C|fA|i49|l1E|pFFFFFFFF|0|a0|") + c.record + "FF|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, 10) == nullptr, c.targetDown) << "blown off the field";
        EXPECT_EQ(BATTLE_getEntryChara(battle, 0) == nullptr, c.actorDown);
        // A user blown off the field has its parameters refreshed on the way out, and pays after it.
        EXPECT_EQ(a->data[CHAR_FP], std::min(300, a->data[CHAR_MAXFP]) - kFp)
            << "the user pays whatever became of it";
        BattleEntry* e = BATTLE_getCharaEntry(d);
        // Picks out the absorption and nullification rows: the boss row fails on the kind, the
        // reflection rows on the roll, and the rebirth row on the fallen target. Absorption must
        // be gone, and a nullification must have gone from 3 hits to 2.
        if (e && c.roll == 0 && c.kind == CHAR_TYPEPLAYER && !c.targetDown) {
            EXPECT_EQ(e->data[BATTLE_ENTRY_ATKABSORB], 0);
            EXPECT_EQ(e->data[BATTLE_ENTRY_MAGICDAMAGE], e->data[BATTLE_ENTRY_ATKNULLIFY] ? 2 : 0);
        }
    }
}

// Follows the three outcomes of a start: a new aim when the commanded entry is empty, a refusal
// for lack of FP, and a refusal when nobody is left. The new aim is written back to the command,
// so CHAR_BATTLECOM2 changes from 10 to 13.
TEST_F(TechAttack, TheUltimateAttackThroughTheDispatchAndItsRefusals) {
    injuryIs(0);
    // Its command target gone, it aims at the one fighter left; without "SR:" it never knocks out.
    Chara* a = fighter(0, 0);
    Chara* d = fighter(1, 3);
    command(a, BATTLE_COM_ULTIMATEATTACK, 10, kShortDoom);
    {
        QueuedRandom q;
        // A roll of 0 would pass any chance above 0, so the miss shown below proves that the
        // missing "SR:" gives a chance of 0.
        q.setFallback(0);
        act(a, 0);
    }
    EXPECT_EQ(movie(), "SKL|s263|fA|i49|l1E|pFFFFFFFF|0|a0|dD|f8|FF|");
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 13);
    EXPECT_EQ(a->data[CHAR_FP], 300 - kFp);
    EXPECT_FALSE(down(d));

    // No FP: nothing written, nothing spent, nothing drawn.
    BATTLE_movieClear();
    a->data[CHAR_FP] = kFp - 1;
    // Aimed straight at the fighter that stands, so the one FP short is the only ground for the
    // refusal.
    command(a, BATTLE_COM_ULTIMATEATTACK, 13, kDoom);
    {
        QueuedRandom q;
        act(a, 0);
        EXPECT_TRUE(q.asked().empty());
    }
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(a->data[CHAR_FP], kFp - 1);

    // Nobody left to aim at.
    clearField();
    a = fighter(0, 0);
    command(a, BATTLE_COM_ULTIMATEATTACK, 10, kDoom);
    {
        QueuedRandom q;
        q.setFallback(0);
        act(a, 0);
    }
    EXPECT_EQ(movie(), "");
    // Nothing is paid when no target is found: the price is taken only once there is somebody to
    // strike.
    EXPECT_EQ(a->data[CHAR_FP], 300);
}

// Here the target has fallen but still holds its entry, unlike the empty entry of the test above.
// It must be passed over; striking it again would count its fall twice or blow it off the field.
// With nobody else standing the attack writes nothing and costs nothing.
TEST_F(TechAttack, TheUltimateAttackAimsAwayFromATargetThatFellEarlierInTheTurn) {
    injuryIs(0);
    struct Case {
        const char* what;
        bool another;  // a standing fighter on the target's side
        const char* movie;
    };
    const Case cases[] = {
        {"another fighter stands", true, "SKL|s25C|fA|i49|l1E|pFFFFFFFF|0|a0|dD|f80020|FF|"},
        {"nobody else stands", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        Chara* a = fighter(0, 0);
        Chara* fallen = fighter(1, 0);
        Chara* other = c.another ? fighter(1, 3) : nullptr;
        knockOut(fallen);
        fallen->data[CHAR_HP] = 0;
        fallen->data[CHAR_DEADCOUNT] = 1;
        command(a, BATTLE_COM_ULTIMATEATTACK, 10, kDoom);
        QueuedRandom q;
        q.setFallback(0);
        BATTLE_UltimateAttack(battle, 0);
        EXPECT_EQ(movie(), c.movie);
        EXPECT_EQ(fallen->data[CHAR_DEADCOUNT], 1) << "its fall is counted once";
        EXPECT_NE(fallen->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL) << "and it is not blown away";
        EXPECT_EQ(a->data[CHAR_FP], c.another ? 300 - kFp : 300);
        if (other) {
            EXPECT_EQ(BATTLE_getEntryChara(battle, 13), nullptr) << "the new target is blown away";
            EXPECT_EQ(other->data[CHAR_DEADCOUNT], 1);
        }
    }
}

// ---- the rider break ----------------------------------------------------------------------------------

// The character whose attack a script reads while an action chooses its targets.
Chara* Watched = nullptr;
// Pushes the current attack and returns 1, the number of results left on the Lua stack.
int watchedAttack(lua_State* L) {
    lua_pushinteger(L, Watched->data[CHAR_ATTACK]);
    return 1;
}

class TechAttackRiderBreak : public TechAttack {
  protected:
    // A player in entry 0 riding its pet, which holds 1000 HP (600 of them its own) and 100 FP and is
    // about to break the riding with `techId` on entry 10.
    void mount(int techId) {
        rider = fighter(0, 0);
        // The pet of an earlier mount in the same test goes in as the third argument; on the first
        // it is null.
        pet = petOf(rider, 0, pet);
        ASSERT_NE(pet, nullptr);
        rider->data[CHAR_RIDEPET] = 0;
        CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, rider);
        pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
        pet->data[CHAR_BATTLEINDEX] = battle;
        pet->data[CHAR_BATTLESIDE] = 0;
        pet->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
        pet->data[CHAR_MAXHP] = pet->data[CHAR_HP] = 1000;
        pet->data[CHAR_PET_RIDEHPMAX] = pet->data[CHAR_PET_RIDEHP] = 600;
        rider->data[CHAR_MAXHP] = rider->data[CHAR_HP] = 400;
        pet->data[CHAR_MAXFP] = pet->data[CHAR_FP] = 100;
        pet->data[CHAR_ATTACK] = 100;
        pet->data[CHAR_DEFENCE] = 0;
        pet->data[CHAR_TRIBE] = pet->data[CHAR_CURRENTTRIBE] = 0;
        // Walks the attribute fields by index, so it relies on their lying next to each other from
        // EARTH to WIND.
        for (int s = CHAR_CURRENTEARTH; s <= CHAR_CURRENTWIND; ++s) pet->data[s] = 0;
        pet->data[CHAR_CURRENTCRITICAL] = 0;
        pet->data[CHAR_BUFFCRITICAL] = 0;
        command(pet, BATTLE_COM_RIDERBREAK, 10, techId);
    }
    Chara* rider = nullptr;
    Chara* pet = nullptr;
};

// Unlike the other techniques here, the break takes HP. It also ends the riding: the rider leaves
// with 1000 - 600 = 400 HP and the 90 FP that remain of the pair's 100 after the price.
TEST_F(TechAttackRiderBreak, ItStrikesTheRowAndThePetKeepsItsHp) {
    mount(kTrample);
    Chara* d = fighter(1, 0);
    QueuedRandom q;
    q.push(3).push(3);  // the damage rate: 0.3
    landed(q);
    act(pet, 0);
    EXPECT_EQ(q.left(), 0u);
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 0.3f);
    const int damage = 1000 - d->data[CHAR_HP];
    // In this record the target stands as a bare "A" and the damage follows a "d". Only the
    // beginning is compared, because the separation may add records of its own.
    EXPECT_GT(damage, 0);
    EXPECT_EQ(movie().rfind("SKL|s25D|fA|i49|l1E|pFFFFFFFF|0|a0|A|f1|d" + hex(damage) + "|FF|", 0), 0u)
        << movie();
    EXPECT_EQ(rider->data[CHAR_FP], 100 - kFp) << "the pair paid, the pet's own share was none";
    EXPECT_EQ(rider->data[CHAR_HP], 400) << "the pair's HP from before the attack, less the pet's own 600";
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr) << "the riding ended";
}

// With 1 HP left any landed blow fells the target, shown by 0x20 beside the hit flag 0x1. The HP
// stop at 0 and do not go below it, and the rider still receives its full 400.
TEST_F(TechAttackRiderBreak, ATargetItFellsIsKnockedOut) {
    injuryIs(0);
    mount(kTrample);
    Chara* d = fighter(1, 0);
    d->data[CHAR_HP] = 1;
    QueuedRandom q;
    q.push(3).push(3);
    landed(q);
    q.setFallback(99);  // the fall's injury chance
    BATTLE_RiderBreak(battle, 0);
    EXPECT_EQ(movie().rfind("SKL|s25D|fA|i49|l1E|pFFFFFFFF|0|a0|A|f21|d", 0), 0u) << movie();
    EXPECT_EQ(d->data[CHAR_HP], 0);
    EXPECT_TRUE(down(d));
    EXPECT_EQ(rider->data[CHAR_HP], 400);
}

// Reflected blows (0x2000) cost the target nothing and come off the pet's own 600. If 60 were
// reflected and the pet kept 540, the rider would have 1000 - 60 - 540 = 400.
TEST_F(TechAttackRiderBreak, EveryBlowReflectedFallsOnThePetOnceItStandsAlone) {
    mount(kTrample);
    Chara* d = fighter(1, 0);
    BATTLE_getCharaEntry(d)->data[BATTLE_ENTRY_ATKREFLECT] = 2;
    QueuedRandom q;
    q.push(6).push(6);  // the damage rate: 0.6
    struck(q);
    q.setFallback(0);
    BATTLE_RiderBreak(battle, 0);
    const std::string m = movie();
    const std::string lead = "SKL|s25D|fA|i49|l1E|pFFFFFFFF|0|a0|A|f2001|d";
    // Must be fatal: the damage is read from the text right behind this opening, so the opening
    // has to be there.
    ASSERT_EQ(m.rfind(lead, 0), 0u) << m;
    // The figure is hexadecimal, and the conversion stops by itself at the "|" behind it.
    const int reflected = static_cast<int>(std::stoul(m.substr(lead.size()), nullptr, 16));
    EXPECT_GT(reflected, 0);
    EXPECT_EQ(m.substr(m.size() - 3), "FF|");
    EXPECT_EQ(d->data[CHAR_HP], 1000) << "no target loses HP";
    EXPECT_LT(pet->data[CHAR_PET_RIDEHP], 600) << "the blows fell on the pet's own share";
    EXPECT_EQ(rider->data[CHAR_HP], 1000 - reflected - pet->data[CHAR_PET_RIDEHP]) << "the pair's HP split";
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr) << "the riding ended";
}

// The column technique strikes with an attack raised by the pet's spirit: from 100 to 220 with a
// spirit of 150. Checking the attack afterwards would not show this, so a script event reads it
// during the action.
TEST_F(TechAttackRiderBreak, TheColumnFormStrikesWithTheSpiritOfThePet) {
    mount(kCharge);
    pet->data[CHAR_SPIRIT] = 150;
    Chara* d = fighter(1, 0);
    QueuedRandom q;
    q.setFallback(10000);
    q.push(5).push(5);  // the damage rate: 0.5
    landed(q);
    // The separation recomputes the pet's parameters afterwards: the attack is read while the targets
    // are chosen, before the strike.
    Watched = pet;
    lua_register(Script_Lua, "WatchedAttack", watchedAttack);
    // Starts at -1, a value the attack would not give, so an event that did not fire cannot pass
    // for a reading.
    ASSERT_EQ(exec("seenAttack = -1 function T(...) seenAttack = WatchedAttack() end"), "");
    NPC_Lua_RegisterEvent("BattleActionTargetEvent", "T");
    BATTLE_RiderBreak(battle, 0);
    EXPECT_EQ(global("seenAttack"), "220");
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 0.5f);
    EXPECT_LT(d->data[CHAR_HP], 1000);
    EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
}

// Each row breaks one condition of the start: the technique's skill, the price, the riding itself,
// or a target to strike. A refusal must come before the first roll and before anything is written
// or paid.
TEST_F(TechAttackRiderBreak, RefusedStartsWriteAndSpendNothing) {
    struct Case {
        const char* what;
        int tech;
        void (*prepare)(Chara* rider, Chara* pet);
        bool withTarget;
    };
    const Case cases[] = {
        {"a technique of another skill", kPrance, [](Chara*, Chara*) {}, true},
        {"too little FP", kTrample, [](Chara*, Chara* pet) { pet->data[CHAR_FP] = kFp - 1; }, true},
        {"a pet nobody rides", kTrample,
         [](Chara*, Chara* pet) { CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr); }, true},
        {"no column to strike", kCharge, [](Chara*, Chara*) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearField();
        mount(c.tech);
        Chara* d = c.withTarget ? fighter(1, 0) : nullptr;
        c.prepare(rider, pet);
        // Read after the preparation, because one row lowers the FP to one below the price.
        const int fp = pet->data[CHAR_FP];
        QueuedRandom q;
        BATTLE_RiderBreak(battle, 0);
        EXPECT_TRUE(q.asked().empty());
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(pet->data[CHAR_FP], fp);
        if (d) {
            EXPECT_EQ(d->data[CHAR_HP], 1000);
        }
    }
}

}  // namespace
