// Counterattacks and injuries: who strikes back, at what rate, with what damage and record, and who
// is injured by how much, on the real battle table with every roll served from a queue and the two
// script events answered by a real script state.

#include <gtest/gtest.h>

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
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::hitRolls;
using battletest::Range;
using battletest::struck;
// Range the counter roll is drawn from; a rate of 101 therefore lets the highest roll, 99, through
// as well.
constexpr Range kPercent{0, 99};
// Range of the dodge roll, in hundredths of a percent, so a roll of 10000 is the one least likely
// to dodge.
constexpr Range kHundredths{1, 10000};

// Tests seat fighters, give the script its answers, queue the rolls and then call
// BATTLE_CounterAttack or BATTLE_applyInjury directly. Entries are numbered side times 10 plus
// place, so fighter(0, 0) is entry 0, fighter(1, 0) is entry 10 and a pet behind entry 0 sits in
// entry 5. BATTLE_CounterAttack takes the one who strikes back first and its target second.
class BattleCounter : public battletest::BattleFixture {
  protected:
    BattleCounter() : BattleFixture({.defaultRules = true, .fighting = true}) {
        look.fp = -1;
        look.firstCommand = BATTLE_COM_ATTACK;
        look.enemiesArePlayers = true;
    }
    // The script state is opened last, on top of the finished battle set-up. The helpers below
    // that define Lua functions run their chunks in it, so none of them can be used before this
    // has run.
    void SetUp() override {
        BattleFixture::SetUp();
        SetupConfig.battlerebirthfile[0] = '\0';
        resetActionState();
        openBareScript();
    }
    // Able to act, 1000 HP, no tribe, stats or elements; counter parameters 0.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        plainFighter(c);
        // The counter slot goes straight into the default rate and the display flags receive the
        // injury bit, so both start at zero for a test to see only its own changes.
        c->data[CHAR_CURRENTCOUNTER] = 0;
        c->data[CHAR_BUFFCOUNTER] = 0;
        c->data[CHAR_DISPLAYFLG] = 0;
    }
    // Fixes the rate the engine uses and keeps, in the global seenRate, the default it had worked
    // out and passed as the fourth argument. One call thus tests both the computed rate and the
    // roll against a chosen one.
    void counterRateIs(int rate) {
        ASSERT_EQ(exec("function Rate(b, r, s, v) seenRate = v return " + std::to_string(rate) + " end"), "");
        NPC_Lua_RegisterEvent("BattleCounterRateEvent", "Rate");
    }
    // Fixes the injury value and counts how often the engine asks for one. Each call starts the
    // count at 0 again, so a test that compares the count must call this once, before its first
    // injury.
    void injuryIs(int value) {
        ASSERT_EQ(
            exec("injuries = 0 function Hurt(v, a, b, x, y) injuries = injuries + 1 seenInjury = x return " +
                 std::to_string(value) + " end"),
            "");
        NPC_Lua_RegisterEvent("BattleInjuryEvent", "Hurt");
    }
    // A weapon of `type` in the left hand.
    static void wield(Chara* c, int type) { equip(c, CHAR_ITEMSLOT_LEFTHAND, 1002, type); }
    // A damage hook that counts its calls and would deal 5000.
    void damageHookDeals5000() {
        // The answer is far above a fighter's 1000 HP, so a hook asked by mistake would show in
        // the target's HP as well as in the count.
        ASSERT_EQ(exec("hooked = 0 function Dmg(...) hooked = hooked + 1 return 5000 end"), "");
        NPC_Lua_RegisterEvent("DamageCalculateEvent", "Dmg");
    }
};

// ---- counterattacks ------------------------------------------------------------------------------------

TEST_F(BattleCounter, ACrossCounterHitsAtFullStrengthAPlainOneAtThreeQuarters) {
    struct Case {
        const char* what;
        int kind;
        const char* record;
        int hp;
    };
    // Damage is written in hexadecimal: 720 * 99 / 100 is 712, or 2C8, and 720 * 3 / 4 is 540, or
    // 21C. The flags differ by 0x1000, which marks the cross counter.
    const Case cases[] = {
        // Without a technique the cross counter's "DD:" is -1: 99 % of the rolled 720.
        {"cross counter", BATTLE_COM_CROSSCOUNTER, "aA|d0|f1011|2C8|", 1000 - 712},
        {"plain counter", BATTLE_COM_ATTACK, "aA|d0|f11|21C|", 1000 - 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The movie text grows from call to call. Without clearing it the second case would
        // compare its record with both.
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* r = fighter(1, 0);
        r->data[CHAR_ATTACK] = 240;
        r->data[CHAR_BATTLECOM1] = c.kind;
        QueuedRandom q;
        // The counter roll, no dodge (a cross counter cannot be dodged), no critical, spread 100.
        q.push(0);
        // The second argument tells whether a dodge roll is queued. Queuing one for the cross
        // counter would shift each later roll by one place, since that draw is not made.
        hitRolls(q, c.kind != BATTLE_COM_CROSSCOUNTER);
        counterRateIs(101);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 1);
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(a->data[CHAR_HP], c.hp);
        EXPECT_EQ(r->data[CHAR_BATTLECOM1], c.kind) << "the command is given back";
        // The first draw has to be the counter roll; the hit rolls come after it.
        EXPECT_EQ(q.asked().front(), kPercent);
    }
}

// A counter is made when roll + 1 is below the rate: at 80 a roll of 78 passes (79 < 80) and 79
// fails (80 < 80). This is why rate 1 fails even on roll 0, while 101 passes on 99. Against a
// steal the roll itself is compared, so 49 passes at 50 and 50 fails.
TEST_F(BattleCounter, TheRateDecidesAgainstTheRoll) {
    constexpr int kNoWeapon = -1, kSpear = 2, kSword = 0;
    struct Case {
        const char* what;
        int kind;
        int stealerKind;  // the countered fighter's command
        int weapon;       // the counterer's weapon type
        int counterSlot, luck;
        int base;  // the default the event sees
        int answer;
        int roll;
        int made;
    };
    // The default is the counter slot plus luck, 5 + 3 = 8. With a spear it is 5 + 4 * 3 = 17, and
    // a cross counter adds 80 to make 97. A steal replaces the sum: slot 5 and luck 3 are set
    // there too, yet the event sees 50.
    const Case cases[] = {
        {"cross counter without parameters", BATTLE_COM_CROSSCOUNTER, 4, kNoWeapon, 0, 0, 80, 80, 78, 1},
        {"cross counter, roll too high", BATTLE_COM_CROSSCOUNTER, 4, kNoWeapon, 0, 0, 80, 80, 79, 0},
        {"a player's parameters", BATTLE_COM_ATTACK, 4, kNoWeapon, 5, 3, 8, 8, 6, 1},
        {"a sword counts luck once", BATTLE_COM_ATTACK, 4, kSword, 5, 3, 8, 8, 6, 1},
        {"a spear counts luck four times", BATTLE_COM_ATTACK, 4, kSpear, 5, 3, 17, 17, 15, 1},
        {"a spear's cross counter adds 80", BATTLE_COM_CROSSCOUNTER, 4, kSpear, 5, 3, 97, 97, 96, 0},
        {"rate 1 never", BATTLE_COM_ATTACK, 4, kNoWeapon, 0, 0, 0, 1, 0, 0},
        {"rate 101 always", BATTLE_COM_ATTACK, 4, kNoWeapon, 0, 0, 0, 101, 99, 1},
        // A thief is countered at its technique's "AR:" (50 without one), against the roll itself.
        {"a steal below its rate", BATTLE_COM_ATTACK, BATTLE_COM_STEAL, kNoWeapon, 5, 3, 50, 50, 49, 1},
        {"a steal at its rate", BATTLE_COM_ATTACK, BATTLE_COM_STEAL, kNoWeapon, 5, 3, 50, 50, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* s = fighter(0, 0);
        Chara* r = fighter(1, 0);
        s->data[CHAR_BATTLECOM1] = c.stealerKind;
        // No technique, so a steal falls back to the rate of 50.
        s->data[CHAR_BATTLECOM3] = -1;
        r->data[CHAR_BATTLECOM1] = c.kind;
        r->data[CHAR_CURRENTCOUNTER] = c.counterSlot;
        r->data[CHAR_CURRENTLUCK] = c.luck;
        if (c.weapon != kNoWeapon) wield(r, c.weapon);
        counterRateIs(c.answer);
        QueuedRandom q;
        // A counter that is made goes on to draw its hit rolls. They are answered by the fallback,
        // as only the counter roll matters for this table.
        q.setFallback(10000);
        q.push(c.roll);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), c.made);
        EXPECT_EQ(global("seenRate"), std::to_string(c.base));
    }
}

// The seven cases are turned away before the counter roll, which the empty list of draws proves. A
// check moved behind the roll would still answer 0 but would use up a random number and shift the
// ones after it.
TEST_F(BattleCounter, FightersThatCannotStrikeBackDrawNothing) {
    struct Case {
        const char* what;
        void (*prepare)(Chara* r, Chara* s);
    };
    const Case cases[] = {
        {"guarding", [](Chara* r, Chara*) { r->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARD; }},
        {"using an item", [](Chara* r, Chara*) { r->data[CHAR_BATTLECOM1] = BATTLE_COM_ITEM; }},
        {"healing", [](Chara* r, Chara*) { r->data[CHAR_BATTLECOM1] = BATTLE_COM_HEALMAGIC; }},
        {"knocked out", [](Chara* r, Chara*) { r->data[CHAR_HP] = 0; }},
        {"the attacker is down", [](Chara*, Chara* s) { s->data[CHAR_HP] = 0; }},
        {"inanimate", [](Chara* r, Chara*) { r->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_NOLIFE; }},
        {"asleep", [](Chara* r, Chara*) { BATTLE_getCharaEntry(r)->data[BATTLE_ENTRY_SLEEP] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* s = fighter(0, 0);
        Chara* r = fighter(1, 0);
        c.prepare(r, s);
        QueuedRandom q;
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
        EXPECT_TRUE(q.asked().empty());
    }
    // Bit 7 is read after the roll.
    fighter(0, 0);
    Chara* r = fighter(1, 0);
    r->data[CHAR_BATTLEFLG] = CHAR_BATTLEFLG_NODODGE;
    // The rate lets the roll of 0 pass, so the refusal that follows can come only from the flag.
    counterRateIs(101);
    QueuedRandom q;
    q.push(0);
    EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
    EXPECT_EQ(movie(), "");
    // A battle index out of range and an entry with nobody in it both answer 0; entry 13 is place
    // 3 of side 1, where no fighter was seated.
    EXPECT_EQ(BATTLE_CounterAttack(-1, 10, 0), 0);
    EXPECT_EQ(BATTLE_CounterAttack(battle, 13, 0), 0);
}

// The two ways of doing no damage differ in their answer. A dodged counter counts as made: it
// returns 1 and writes a record with damage 0. A graze returns 0 and leaves no record, as if there
// had been no counter.
TEST_F(BattleCounter, AMissCarriesTheMissBitsAndAGrazeWritesNothing) {
    Chara* a = fighter(0, 0);
    fighter(1, 0);
    a->data[CHAR_CURRENTAVOID] = 60;
    counterRateIs(101);
    // Neither reaches the defender: the damage hook is not asked and its HP stays.
    damageHookDeals5000();
    {
        QueuedRandom q;
        q.push(0).push(1);  // the counter roll, then a dodge
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 1);
        EXPECT_EQ(movie(), "aA|d0|f18|0|");
        // Nothing is drawn after the dodge: no critical roll and no damage spread.
        EXPECT_EQ(q.asked(), (std::vector<Range>{kPercent, kHundredths}));
    }
    BATTLE_movieClear();
    a->data[CHAR_CURRENTAVOID] = 0;
    {
        // A negative attack rolls a hit of nothing, which the last draw turns into a graze.
        QueuedRandom q;
        Chara* r = BATTLE_getEntryChara(battle, 10);
        r->data[CHAR_ATTACK] = -1;
        // In order: the counter roll passes, no dodge, no critical, then the two draws for the
        // damage, the last of which makes the graze.
        q.push(0).push(10000).push(10000).push(0).push(0);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
        EXPECT_EQ(movie(), "");
    }
    EXPECT_EQ(global("hooked"), "0");
    EXPECT_EQ(a->data[CHAR_HP], 1000);
    EXPECT_FALSE(down(a));
}

TEST_F(BattleCounter, ACounterThatKnocksOutAnswersZero) {
    struct Case {
        const char* what;
        bool pet;     // the countered fighter is a pet of the player in entry 0
        bool nolife;  // battle flag bit 6: always blown away
        const char* record;
        bool blown;
        bool liesDown;  // stays at no HP, knocked out (a blown-away player is sent off the field instead)
    };
    // The flags add up: 0x11 for the hit, 0x20 and 0x200000 give 200031, and being blown away adds
    // 0x40 to make 200071. The target field is d5 for the pet, since it stands in entry 5.
    const Case cases[] = {
        // Knocked out (0x20) and injured by the fall (0x200000).
        {"a player falls", false, false, "aA|d0|f200031|", false, true},
        {"an inanimate player is blown away", false, true, "aA|d0|f200071|", true, false},
        {"a blown-away pet leaves its owner's battle slot", true, true, "aA|d5|f200071|", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* owner = fighter(0, 0);
        Chara* r = fighter(1, 0);
        Chara* v = owner;
        int t = 0;
        if (c.pet) {
            v = petOf(owner, 0);
            ASSERT_TRUE(v);
            seat(battle, 0, 5, v, 5);
            // The pet is marked as the owner's battle pet and as taking part, so that the checks
            // at the end can see both marks removed.
            owner->data[CHAR_DEFAULTPET] = 0;
            v->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 1;
            v->data[CHAR_MAXHP] = 1000;
            v->data[CHAR_BATTLECOM1] = BATTLE_COM_ATTACK;
            t = 5;
        }
        r->data[CHAR_ATTACK] = 240;
        // Less than the 540 that an attack of 240 deals as a plain counter, so the hit is sure to
        // knock the fighter out.
        v->data[CHAR_HP] = 100;
        v->data[CHAR_BATTLEFLG] = c.nolife ? CHAR_BATTLEFLG_NOLIFE : 0;
        counterRateIs(101);
        QueuedRandom q;
        q.setFallback(100);
        q.push(0);
        hitRolls(q, !c.nolife);  // bit 6 never dodges
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, t), 0);
        if (c.liesDown) {
            EXPECT_LE(v->data[CHAR_HP], 0);
            EXPECT_TRUE(down(v)) << "nobody stands at no HP";
        }
        // Compares the start of the movie only; the damage and what the fall adds come after it.
        EXPECT_EQ(movie().rfind(c.record, 0), 0u) << movie();
        EXPECT_EQ((v->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_DIEPOINT) != 0, c.blown);
        EXPECT_EQ(v->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_FINAL, c.blown);
        if (c.pet) {
            EXPECT_EQ(owner->data[CHAR_DEFAULTPET], -1);
            EXPECT_EQ(v->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
        }
    }
}

TEST_F(BattleCounter, AReflectedCounterHitsTheCounterer) {
    struct Case {
        const char* what;
        int criticalRate;  // the script's answer, in hundredths of a percent
        const char* flags;
    };
    // Reflection adds 0x2000 to the flags, and a critical carries 0x12 in place of 0x11. A
    // critical rate of 10001 lies above the highest roll of 10000, so that case does not depend on
    // the draw.
    const Case cases[] = {
        {"a hit", 0, "f2011|"},
        {"a critical", 10001, "f2012|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* r = fighter(1, 0);
        r->data[CHAR_ATTACK] = 240;
        r->data[CHAR_HP] = r->data[CHAR_MAXHP] = 5000;  // it stands the reflected hit
        BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_ATKREFLECT] = 1;
        counterRateIs(101);
        ASSERT_EQ(exec("function Crit(a, d, rate) return " + std::to_string(c.criticalRate) + " end"), "");
        NPC_Lua_RegisterEvent("CalcCriticalRateEvent", "Crit");
        QueuedRandom q;
        q.setFallback(100);
        q.push(0);  // the counter roll
        struck(q);  // no dodge roll behind a barrier
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 1);
        const std::string text = movie();
        ASSERT_EQ(text.rfind(std::string("aA|d0|") + c.flags, 0), 0u) << text;
        // The text ends with a bar, so the search for the bar before the last field starts two
        // characters from the end. What follows it is the damage in hexadecimal, for example 2D0
        // for 720.
        const int damage = std::stoi(text.substr(text.rfind('|', text.size() - 2) + 1), nullptr, 16);
        EXPECT_GT(damage, 0);
        EXPECT_EQ(a->data[CHAR_HP], 1000) << "the barrier took it";
        EXPECT_EQ(r->data[CHAR_HP], 5000 - damage);
        EXPECT_EQ(BATTLE_getCharaEntry(a)->data[BATTLE_ENTRY_ATKREFLECT], 0) << "used up";
    }
}

// ---- injuries ------------------------------------------------------------------------------------------

TEST_F(BattleCounter, InjuriesAddUpToAHundredAndAreTold) {
    Chara* v = fighter(0, 0);
    Chara* h = fighter(1, 0);
    // The bar separates the fields of the message, so a name that holds one must arrive escaped,
    // as a\zb, or it would split the text.
    std::snprintf(CHAR_getChar(v, CHAR_NAME), CHAR_STRING_LEN, "%s", "a|b");
    v->data[CHAR_INJURY] = 90;
    // 90 + 30 would be 120; the total stops at 100.
    injuryIs(30);
    QueuedRandom q;
    q.push(35);
    EXPECT_EQ(BATTLE_applyInjury(v, h, 0, 0), 0);
    EXPECT_EQ(v->data[CHAR_INJURY], 100);
    EXPECT_EQ(v->data[CHAR_DISPLAYFLG] & 1, 1);
    EXPECT_EQ(v->data[CHAR_BATTLEFLG] & 0x2000, 0) << "injured before this battle";
    EXPECT_EQ(std::string(BATTLE_speechText()),
              std::string("CHT|14|4|3|60|") + TRANSLATE_format(nullptr, 0, 664, "a\\zb"));
    EXPECT_EQ(q.asked(), std::vector<Range>{Range(0, 70)});
}

TEST_F(BattleCounter, TheInjuryValueWeighsVitalityAndLevels) {
    struct Case {
        const char* what;
        int vital, others;  // slot 444, and 445-448 each
        int victimLevel, attackerLevel, levelArg;
        int roll;
        int value;
    };
    // The values fit 10 + roll + attacker's level - victim's level, times the share of the five
    // parameters that is not vitality. With 100 vitality and 4 * 25 others that share is half: (10
    // + 20) / 2 = 15. A level argument other than 0 replaces the attacker's: 10 + 4 - 1 = 13. With
    // vitality alone the share is 0 and the result is lifted to 1.
    const Case cases[] = {
        {"no parameters count as no vitality", 0, 0, 1, 1, 0, 20, 30},
        {"half vitality", 100, 25, 1, 1, 0, 20, 15},
        {"the attacker's level", 0, 0, 1, 11, 0, 0, 20},
        {"the level given", 0, 0, 1, 11, 4, 0, 13},
        {"at least 1", 100, 0, 50, 1, 0, 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* v = fighter(0, 0);
        Chara* h = fighter(1, 0);
        v->data[CHAR_CURRENTVITAL] = c.vital;
        for (int s = CHAR_CURRENTSTR; s <= CHAR_CURRENTMAGIC; ++s) v->data[s] = c.others;
        v->data[CHAR_LV] = c.victimLevel;
        h->data[CHAR_LV] = c.attackerLevel;
        // The script hands the computed value back unchanged, so the injury found on the victim is
        // the engine's own figure.
        ASSERT_EQ(exec("function Hurt(v, a, b, x, y) return x end"), "");
        NPC_Lua_RegisterEvent("BattleInjuryEvent", "Hurt");
        QueuedRandom q;
        q.push(c.roll);
        EXPECT_EQ(BATTLE_applyInjury(v, h, 0, c.levelArg), 0);
        EXPECT_EQ(v->data[CHAR_INJURY], c.value);
        EXPECT_EQ(v->data[CHAR_BATTLEFLG] & 0x2000, 0x2000);
    }
}

TEST_F(BattleCounter, EnemiesDuelsAndSparedFightersAreNotInjured) {
    Chara* v = fighter(0, 0);
    Chara* h = fighter(1, 0);
    injuryIs(0);
    {
        QueuedRandom q;
        q.push(10);
        EXPECT_EQ(BATTLE_applyInjury(v, h, 0, 0), -1) << "the script spares it";
        EXPECT_EQ(v->data[CHAR_INJURY], 0);
    }
    {
        QueuedRandom q;
        // Mode 1 draws a chance first. At 49 it ends there, so the script is not asked again and
        // the count stays at the 1 from the block above.
        q.push(49);  // mode 1: skipped below 50
        EXPECT_EQ(BATTLE_applyInjury(v, h, 1, 0), -1);
        EXPECT_EQ(global("injuries"), "1");
    }
    v->data[CHAR_WHICHTYPE] = CHAR_TYPEENEMY;
    QueuedRandom none;
    EXPECT_EQ(BATTLE_applyInjury(v, h, 0, 0), -1);
    // Back to a player, so that the duel is the one reason left for the next refusal.
    v->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    EXPECT_EQ(BATTLE_applyInjury(v, h, 0, 0), -1);
    EXPECT_EQ(BATTLE_applyInjury(nullptr, h, 0, 0), -1);
    EXPECT_TRUE(none.asked().empty());
}

TEST_F(BattleCounter, APetsRiderIsInjuredWithIt) {
    Chara* owner = fighter(0, 0);
    Chara* h = fighter(1, 0);
    Chara* pet = petOf(owner, 0);
    CHAR_setPtr(pet, CHAR_PET_RIDER_PTR, owner);
    injuryIs(7);
    QueuedRandom q;
    // Pet and rider each get a roll of their own and a call of the script, hence the count of 2
    // below.
    q.push(0).push(0);
    EXPECT_EQ(BATTLE_applyInjury(pet, h, 0, 0), 0);
    EXPECT_EQ(pet->data[CHAR_INJURY], 7);
    EXPECT_EQ(owner->data[CHAR_INJURY], 7);
    EXPECT_EQ(global("injuries"), "2");
    // Only the first injured one is told.
    EXPECT_EQ(std::string(BATTLE_speechText()).find("CHT|14|4|3|60|", 1), std::string::npos);
    // A bare nullptr gives the template no type to deduce, so it is named here.
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
}

}  // namespace
