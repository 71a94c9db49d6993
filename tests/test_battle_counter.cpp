// Counterattacks and injuries: who strikes back, at what rate, with what damage and record, and who
// is injured by how much, on the real battle table with every roll served from a queue and the two
// script events answered by a real script state.

#include <gtest/gtest.h>

#include <cstring>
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
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"

namespace {

using battletest::Range;
constexpr Range kPercent{0, 99};
constexpr Range kHundredths{1, 10000};

class BattleCounter : public battletest::BattleFixture {
  protected:
    BattleCounter() : BattleFixture({.defaultRules = true}) {
        look.fp = -1;
        look.firstCommand = BATTLE_COM_ATTACK;
        look.enemiesArePlayers = true;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        SetupConfig.battledebugmsg = 0;
        SetupConfig.battlerebirthfile[0] = '\0';
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        BATTLE_actionDamageRate = 1.0f;
        BATTLE_actionDamageUpRate = 1.0f;
        std::memset(BATTLE_actionHits, 0, sizeof BATTLE_actionHits);
        openBareScript();
        BATTLE_movieClear();
        BATTLE_speechClear();
    }
    // Able to act, 1000 HP, no tribe, stats or elements; counter parameters 0.
    void shapeFighter(Chara* c, BattleEntry*, int) override {
        c->data[CHAR_TRIBE] = 0;
        c->data[CHAR_CURRENTTRIBE] = 0;
        c->data[CHAR_JOBANCESTRY] = 0;
        for (int s = CHAR_ATTACK; s <= CHAR_AGILITY; ++s) c->data[s] = 0;
        for (int s = CHAR_CURRENTEARTH; s <= CHAR_CURRENTWIND; ++s) c->data[s] = 0;
        for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) c->data[s] = 0;
        c->data[CHAR_CURRENTCOUNTER] = 0;
        c->data[CHAR_BUFFCOUNTER] = 0;
        c->data[CHAR_CURRENTLUCK] = 0;
        c->data[CHAR_INJURY] = 0;
        c->data[CHAR_DISPLAYFLG] = 0;
    }
    void counterRateIs(int rate) {
        ASSERT_EQ(exec("function Rate(b, r, s, v) seenRate = v return " + std::to_string(rate) + " end"), "");
        NPC_Lua_RegisterEvent("BattleCounterRateEvent", "Rate");
    }
    void injuryIs(int value) {
        ASSERT_EQ(
            exec("injuries = 0 function Hurt(v, a, b, x, y) injuries = injuries + 1 seenInjury = x return " +
                 std::to_string(value) + " end"),
            "");
        NPC_Lua_RegisterEvent("BattleInjuryEvent", "Hurt");
    }
    std::string movie() const { return BATTLE_movieText(); }
};

// ---- counterattacks ------------------------------------------------------------------------------------

TEST_F(BattleCounter, ACrossCounterHitsAtFullStrengthAPlainOneAtThreeQuarters) {
    struct Case {
        const char* what;
        int kind;
        const char* record;
        int hp;
    };
    const Case cases[] = {
        // Without a technique the cross counter's "DD:" is -1: 99 % of the rolled 720.
        {"cross counter", BATTLE_COM_CROSSCOUNTER, "aA|d0|f1011|2C8|", 1000 - 712},
        {"plain counter", BATTLE_COM_ATTACK, "aA|d0|f11|21C|", 1000 - 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        Chara* a = fighter(0, 0);
        Chara* r = fighter(1, 0);
        r->data[CHAR_ATTACK] = 240;
        r->data[CHAR_BATTLECOM1] = c.kind;
        QueuedRandom q;
        // The counter roll, no dodge (a cross counter cannot be dodged), no critical, spread 100.
        q.push(0);
        if (c.kind != BATTLE_COM_CROSSCOUNTER) q.push(10000);
        q.push(10000).push(100);
        counterRateIs(101);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 1);
        EXPECT_EQ(movie(), c.record);
        EXPECT_EQ(a->data[CHAR_HP], c.hp);
        EXPECT_EQ(r->data[CHAR_BATTLECOM1], c.kind) << "the command is given back";
        EXPECT_EQ(q.asked().front(), kPercent);
    }
}

TEST_F(BattleCounter, TheRateDecidesAgainstTheRoll) {
    struct Case {
        const char* what;
        int kind;
        int counterSlot, luck;
        int base;  // the default the event sees
        int answer;
        int roll;
        int made;
    };
    const Case cases[] = {
        {"cross counter without parameters", BATTLE_COM_CROSSCOUNTER, 0, 0, 80, 80, 78, 1},
        {"cross counter, roll too high", BATTLE_COM_CROSSCOUNTER, 0, 0, 80, 80, 79, 0},
        {"a player's parameters", BATTLE_COM_ATTACK, 5, 3, 8, 8, 6, 1},
        {"rate 1 never", BATTLE_COM_ATTACK, 0, 0, 0, 1, 0, 0},
        {"rate 101 always", BATTLE_COM_ATTACK, 0, 0, 0, 101, 99, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fighter(0, 0);
        Chara* r = fighter(1, 0);
        r->data[CHAR_BATTLECOM1] = c.kind;
        r->data[CHAR_CURRENTCOUNTER] = c.counterSlot;
        r->data[CHAR_CURRENTLUCK] = c.luck;
        counterRateIs(c.answer);
        QueuedRandom q;
        q.setFallback(10000);
        q.push(c.roll);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), c.made);
        EXPECT_EQ(global("seenRate"), std::to_string(c.base));
    }
}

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
    counterRateIs(101);
    QueuedRandom q;
    q.push(0);
    EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(BATTLE_CounterAttack(-1, 10, 0), 0);
    EXPECT_EQ(BATTLE_CounterAttack(battle, 13, 0), 0);
}

TEST_F(BattleCounter, AMissCarriesTheMissBitsAndAGrazeWritesNothing) {
    Chara* a = fighter(0, 0);
    fighter(1, 0);
    a->data[CHAR_CURRENTAVOID] = 60;
    counterRateIs(101);
    {
        QueuedRandom q;
        q.push(0).push(1);  // the counter roll, then a dodge
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 1);
        EXPECT_EQ(movie(), "aA|d0|f18|0|");
        EXPECT_EQ(q.asked(), (std::vector<Range>{kPercent, kHundredths}));
    }
    BATTLE_movieClear();
    a->data[CHAR_CURRENTAVOID] = 0;
    {
        // A negative attack rolls a hit of nothing, which the last draw turns into a graze.
        QueuedRandom q;
        Chara* r = BATTLE_getEntryChara(battle, 10);
        r->data[CHAR_ATTACK] = -1;
        q.push(0).push(10000).push(10000).push(0).push(0);
        EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
        EXPECT_EQ(movie(), "");
    }
}

TEST_F(BattleCounter, ACounterThatKnocksOutAnswersZero) {
    Chara* a = fighter(0, 0);
    Chara* r = fighter(1, 0);
    r->data[CHAR_ATTACK] = 240;
    a->data[CHAR_HP] = 100;
    counterRateIs(101);
    QueuedRandom q;
    q.setFallback(100);
    q.push(0).push(10000).push(10000).push(100);
    EXPECT_EQ(BATTLE_CounterAttack(battle, 10, 0), 0);
    EXPECT_LE(a->data[CHAR_HP], 0);
    // Knocked out (0x20) and injured by the fall (0x200000).
    EXPECT_EQ(movie().rfind("aA|d0|f200031|", 0), 0u) << movie();
}

// ---- injuries ------------------------------------------------------------------------------------------

TEST_F(BattleCounter, InjuriesAddUpToAHundredAndAreTold) {
    Chara* v = fighter(0, 0);
    Chara* h = fighter(1, 0);
    std::snprintf(CHAR_getChar(v, CHAR_NAME), CHAR_STRING_LEN, "%s", "a|b");
    v->data[CHAR_INJURY] = 90;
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
        q.push(49);  // mode 1: skipped below 50
        EXPECT_EQ(BATTLE_applyInjury(v, h, 1, 0), -1);
        EXPECT_EQ(global("injuries"), "1");
    }
    v->data[CHAR_WHICHTYPE] = CHAR_TYPEENEMY;
    QueuedRandom none;
    EXPECT_EQ(BATTLE_applyInjury(v, h, 0, 0), -1);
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
    q.push(0).push(0);
    EXPECT_EQ(BATTLE_applyInjury(pet, h, 0, 0), 0);
    EXPECT_EQ(pet->data[CHAR_INJURY], 7);
    EXPECT_EQ(owner->data[CHAR_INJURY], 7);
    EXPECT_EQ(global("injuries"), "2");
    // Only the first injured one is told.
    EXPECT_EQ(std::string(BATTLE_speechText()).find("CHT|14|4|3|60|", 1), std::string::npos);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, nullptr);
}

}  // namespace
