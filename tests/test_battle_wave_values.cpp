// The next wave of an encounter chain, the defaults of the battle's typed script callers, the split
// of a ridden pet's pools with its rider and the rate options a technique puts on its user,
// in-process with the random draws served from a queue and a real script state for their events.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "battle/battle_run.h"
#include "battle/battle_services.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "lua/lua_battle_events.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;
using worldtest::tabs;

using battletest::repeat;

class BattleWaveValues : public battletest::BattleFixture {
  protected:
    BattleWaveValues() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        SetupConfig.battledebugmsg = 0;
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        openScript(nullptr);
    }
    // An enemy has no tactics row: no action.
    void shapeFighter(Chara* c, BattleEntry*, int kind) override {
        if (kind == CHAR_TYPEENEMY) c->data[CHAR_ENEMY_TACTICS] = 99;
    }
    // One enemy base, enemy id 1 (levels 1-1, carrying `duelPoints`) and group 1, which places its one
    // enemy by `formation`.
    void writeEnemies(const std::string& formation, int duelPoints) {
        BattleFixture::writeEnemies({.formation = formation, .duelPoints = duelPoints});
    }
};

// ---- the next wave of an encounter chain -------------------------------------------------------------

TEST_F(BattleWaveValues, TableWaveTakesItsRowsPlacesLevelAndNextEncounter) {
    writeEnemies("4", 3);
    writeAreas({{.id = 2, .level = 7, .nextId = 3, .nextChance = 100}, {.id = 3, .level = 9}});
    ASSERT_EQ(exec("Init = '' function I(b, e, a) Init = b .. ',' .. e .. ',' .. a end "
                   "NL.RegBattleNextEnemyInitEvent(nil, 'I')"),
              "");
    Chara* a = fighter(0, 0);
    Chara* old = fighter(1, 0, CHAR_TYPEENEMY);
    knockOut(old);
    BattleRecord& rec = BattleArray[battle];
    rec.creator = a;
    const int wave = ENCOUNT_getIndexFromId(2);
    ASSERT_GE(wave, 0);
    rec.nextEncounter = wave;
    rec.enemyLevel = 1;  // the first wave's level: the next one takes its own row's
    rec.levelRange = 2;
    QueuedRandom q;
    q.setFallback(0);
    maptest::captured([&] { BATTLE_turnStep(battle); });

    EXPECT_EQ(rec.state, BATTLE_STATE_BATTLE);
    EXPECT_EQ(rec.winSide, -1);
    EXPECT_EQ(rec.turn, 1);
    EXPECT_EQ(rec.nextEncounter, ENCOUNT_getIndexFromId(3));  // the row's own follow-up
    EXPECT_EQ(rec.enemyLevel, 7);
    EXPECT_EQ(rec.levelRange, 0);
    EXPECT_EQ(rec.gainMode, 1);                                  // the new enemy carries duel points
    Chara* enemy = BATTLE_getEntryChara(&rec.side[1].entry[4]);  // where the group places it
    ASSERT_NE(enemy, nullptr);
    EXPECT_NE(enemy, old);
    EXPECT_EQ(enemy->data[CHAR_LV], 7);
    for (int i = 1; i < BATTLE_ENTRY_MAX; ++i)
        if (i != 4) {
            EXPECT_EQ(BATTLE_getEntryChara(&rec.side[1].entry[i]), nullptr) << i;
        }
    EXPECT_EQ(global("Init"), std::to_string(battle) + "," + std::to_string(wave) + ",-1");
}

TEST_F(BattleWaveValues, TableWaveWithoutAnEnemyListEndsTheBattle) {
    writeEnemies("0", 0);
    writeAreas({{.id = 2}});
    Chara* a = fighter(0, 0);
    knockOut(fighter(1, 0, CHAR_TYPEENEMY));
    BattleRecord& rec = BattleArray[battle];
    rec.creator = a;
    rec.nextEncounter = 5;  // no such row
    QueuedRandom q;
    q.setFallback(0);
    maptest::captured([&] { BATTLE_turnStep(battle); });
    EXPECT_EQ(rec.state, BATTLE_STATE_FINISH);
    EXPECT_EQ(rec.winSide, 0);
    EXPECT_EQ(rec.nextEncounter, -1);
}

// ---- the battle's typed script callers ------------------------------------------------------------------

TEST_F(BattleWaveValues, TypedCallersWithoutAStateOrACharacterAnswerTheirDefaults) {
    Chara* a = fighter(0, 0);
    Chara* q = fighter(0, 5, CHAR_TYPEPET);
    static Chara stray{};  // no record of the character table
    int list[BATTLE_ACTION_TARGET_MAX + 1] = {10, 11, -1};
    const auto listKept = [&] { return list[0] == 10 && list[1] == 11 && list[2] == -1; };
    struct Call {
        const char* what;
        std::function<int(Chara*)> call;
        int expected;     // without a script state
        int strayAnswer;  // for a character that is no record
    };
    const Call calls[] = {
        {"BattleExitEvent", [&](Chara* c) { return NPC_Lua_NL_BattleExitCallBack(c, battle, 1); }, 0, battle},
        {"LevelUpEvent", [&](Chara* c) { return NPC_Lua_NL_LevelUpCallBack(c, 1); }, 0, 0},
        {"PetLevelUpEvent", [&](Chara* c) { return NPC_Lua_NL_PetLevelUpCallBack(c, q, 1); }, 0, 0},
        {"BattleActionEvent", [&](Chara* c) { return NPC_Lua_NL_BattleActionCallBack(c, 4, 10, -1, 1); }, 0,
         0},
        {"BattleSkillCheckEvent",
         [&](Chara* c) { return NPC_Lua_NL_BattleSkillCheckCallBack(c, 1, battle, 5); }, 5, 5},
        {"BattleActionTargetEvent",
         [&](Chara* c) { return NPC_Lua_NL_BattleActionTargetCallBack(c, list) * 10 + (listKept() ? 1 : 0); },
         21, 21},
        {"BattleHealCalculateEvent",
         [&](Chara* c) { return NPC_Lua_NL_BattleHealCalculateCallBack(c, c, 40, 2); }, 40, 99},
        {"DamageCalculateEvent",
         [&](Chara* c) { return NPC_Lua_NL_DamageCalculateCallBack(c, nullptr, 20, 1, 0); }, 20, 99},
    };
    // Every handler answers 99 and counts its calls.
    for (const Call& c : calls) {
        const std::string fn = std::string("h_") + c.what;
        ASSERT_EQ(exec("Calls = 0 function " + fn + "() Calls = Calls + 1 return 99 end"), "");
        NPC_Lua_RegisterEvent(c.what, fn.c_str());
    }
    lua_State* state = Script_Lua;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        Script_Lua = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(a), c.expected);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind("lua/npc_lua_callback:", 0), 0u) << out;
        EXPECT_NE(out.find("Script_Lua is NULL"), std::string::npos) << out;
        Script_Lua = state;
        // A character that is no record fires nothing but the damage and healing events, which
        // show it as -1.
        exec("Calls = 0");
        EXPECT_EQ(c.call(&stray), c.strayAnswer);
        EXPECT_EQ(global("Calls"), c.strayAnswer == 99 ? "1" : "0");
    }
    // The reward's amount: the script's answer, the proposed amount without a state.
    ASSERT_EQ(exec("function P(b, s, p, c, k, x) return x + s + p + c + k end "
                   "NL.RegBattleGetProfitEvent(nil, 'P')"),
              "");
    EXPECT_EQ(NPC_Lua_NL_BattleGetProfitCallBack(battle, 0, 1, 2, 3, 77), 83);
    Script_Lua = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_NL_BattleGetProfitCallBack(battle, 0, 1, 2, 3, 77), 77);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Script_Lua is NULL"), std::string::npos);
    Script_Lua = state;
}

// ---- a ridden pet's pools ----------------------------------------------------------------------------

TEST_F(BattleWaveValues, RideHpAndFpChangesAreSplitBetweenShareAndRider) {
    Chara* rider = fighter(0, 0);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
    struct Case {
        const char* what;
        bool fp;
        int share, rider, pool;
        int riderAfter, shareAfter;
    };
    // Rider maximum 50 (HP) or 30 (FP); pet maximum 100; largest share 60.
    const Case cases[] = {
        {"gain 5, rider above the share: the share takes the larger half", false, 10, 20, 35, 22, 13},
        {"gain 5, rider below the share: the rider takes the larger half", false, 20, 10, 35, 13, 22},
        {"gain past the rider's maximum: the share takes the rest", false, 10, 48, 70, 50, 20},
        {"gain past the largest share: the rider takes the rest", false, 58, 10, 80, 20, 60},
        {"HP loss below 1 for the rider: it keeps 1", false, 10, 2, 5, 1, 4},
        {"HP loss below 0 for the share: the rider holds the pool", false, 1, 30, 20, 20, 0},
        {"no change", false, 10, 20, 30, 20, 10},
        {"FP gain past the largest share", true, 58, 10, 80, 20, 60},
        {"FP gain past the rider's maximum", true, 10, 28, 50, 30, 20},
        {"FP loss: the rider may reach 0", true, 10, 1, 5, 0, 5},
    };
    rider->data[CHAR_MAXHP] = 50;
    rider->data[CHAR_MAXFP] = 30;
    pet->data[CHAR_MAXHP] = pet->data[CHAR_MAXFP] = 100;
    pet->data[CHAR_PET_RIDEHP + 1] = pet->data[CHAR_PET_RIDEFP + 1] = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int pool = c.fp ? CHAR_FP : CHAR_HP;
        const int share = c.fp ? CHAR_PET_RIDEFP : CHAR_PET_RIDEHP;
        pet->data[share] = c.share;
        rider->data[pool] = c.rider;
        pet->data[pool] = c.pool;
        if (c.fp)
            BATTLE_syncRideFp(pet);
        else
            BATTLE_syncRideHp(pet);
        EXPECT_EQ(rider->data[pool], c.riderAfter);
        EXPECT_EQ(pet->data[share], c.shareAfter);
    }
    // Only a pet shares its pools.
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEENEMY;
    pet->data[CHAR_HP] = 0;
    rider->data[CHAR_HP] = 40;
    BATTLE_syncRideHp(pet);
    EXPECT_EQ(rider->data[CHAR_HP], 40);
}

// ---- a technique's rate options ----------------------------------------------------------------------

class BattleTechValues : public BattleWaveValues {
  protected:
    // Reads techniques {id, skill, level, option}, all of skill 5 or the skill named.
    struct Tech {
        int id;
        int skill;
        int level;
        std::string option;
    };
    void readTechs(const std::vector<Tech>& techs) {
        std::string text;
        for (const Tech& t : techs)
            text += tabs({"t" + std::to_string(t.id), "TECH_None", t.option, std::to_string(t.id), "0",
                          std::to_string(t.skill), std::to_string(t.level), "0", "0", "0", "0", "1", "0",
                          "-1", "-1"});
        worldtest::setSkillRules();
        readSkillFiles(
            {.jobs = worldtest::jobRow("fighter", 1),
             .skills = worldtest::skillRow({"s", 5, 1, 10, 1}) + worldtest::skillRow({"heal", 64, 1, 10, 1}),
             .skillExp = tabs({"1", "10", "30", "60"}),
             .skillLv = tabs({"0", "10", "1", "6"}),
             .techs = text});
    }
};

TEST_F(BattleTechValues, RateOptionsPutTheirValuesOnTheUser) {
    readTechs({{100, 5, 1, "MR:50 TR:25 RR:10 CO:30 CR:4 AV:6"},
               {101, 64, 1, "RR:10 CO:5 CM:9"},
               {102, 5, 1, "AN:3 AM:4"},
               {103, 5, 3, "AN:2 AM:5"}});
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = 17;
    a->data[CHAR_BATTLECOM3] = 100;
    a->data[CHAR_SPIRIT] = 40;
    a->data[CHAR_ATTACK] = 90;
    a->data[CHAR_RECOVERY] = 50;
    a->data[CHAR_CURRENTCOUNTER] = -5;
    QueuedRandom q;
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 1);
    EXPECT_EQ(a->data[CHAR_TECHSPIRIT], 20);  // spirit bonus
    EXPECT_EQ(a->data[CHAR_SPIRIT], 60);
    EXPECT_EQ(a->data[CHAR_CALCWORK], 22);  // attack bonus, 22.5 cut
    EXPECT_EQ(a->data[CHAR_RECOVERY], 55);
    EXPECT_EQ(a->data[CHAR_CURRENTCOUNTER], 0);  // a counter below 1 starts from 0
    EXPECT_EQ(a->data[CHAR_BUFFCOUNTER], 30);
    EXPECT_EQ(a->data[CHAR_BUFFCRITICAL], 4);
    EXPECT_EQ(a->data[CHAR_BUFFAVOID], 6);
    EXPECT_TRUE(q.asked().empty());

    // Skill 64 gets no recovery; a counter range is drawn; a counter above 0 stays.
    a->data[CHAR_BATTLECOM3] = 101;
    a->data[CHAR_CURRENTCOUNTER] = 3;
    q.push(7);
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 1);
    EXPECT_EQ(a->data[CHAR_RECOVERY], 55);
    EXPECT_EQ(a->data[CHAR_CURRENTCOUNTER], 3);
    EXPECT_EQ(a->data[CHAR_BUFFCOUNTER], 7);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{5, 9}}));

    // A continuation attack below level 5 draws from AN to twice AM: AN itself gives AM, any other
    // draw its half rounded up.
    struct Hits {
        int tech, draw, count;
        Range range;
    };
    const Hits hits[] = {{102, 3, 4, {3, 8}},  {102, 8, 4, {3, 8}},  {102, 5, 3, {3, 8}},
                         {103, 2, 5, {2, 10}}, {103, 9, 5, {2, 10}}, {103, 10, 5, {2, 10}}};
    a->data[CHAR_BATTLECOM1] = 16;
    for (const Hits& h : hits) {
        QueuedRandom r;
        r.push(h.draw);
        a->data[CHAR_BATTLECOM3] = h.tech;
        EXPECT_EQ(BATTLE_applyTechRateOptions(a), h.count) << h.tech << " draw " << h.draw;
        EXPECT_EQ(r.asked(), (std::vector<Range>{h.range}));
    }
}

TEST_F(BattleTechValues, OptionValuesPassThroughTheTechOptionEvent) {
    readTechs({{100, 5, 1, "TR:10 AN:2"}, {104, 5, 1, "AS:30"}});
    // The script doubles every option and notes what it was shown.
    ASSERT_EQ(exec("Seen = '' function O(c, key, tech, v) Seen = Seen .. key .. tech .. '=' .. v .. ' ' "
                   "return v * 2 end NL.RegTechOptionEvent(nil, 'O')"),
              "");
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = 17;
    a->data[CHAR_BATTLECOM3] = 100;
    a->data[CHAR_ATTACK] = 100;
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 4);
    EXPECT_EQ(a->data[CHAR_CALCWORK], 20);
    EXPECT_EQ(global("Seen"), "TR:100=10 AN:100=2 ");

    // The action order's speed bonus of a technique: 30 doubled adds 60 x (2 - health) = 60.
    exec("Seen = ''");
    a->data[CHAR_BATTLECOM3] = 104;
    a->data[CHAR_AGILITY] = 100;
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), 1110);
    EXPECT_EQ(global("Seen"), "AS:104=30 ");
    // The second command's technique is slot 430.
    a->data[CHAR_BATTLECOM3] = -1;
    a->data[CHAR_BATTLECOM6] = 104;
    EXPECT_EQ(BATTLE_calcActionOrder(a, 1, 1), 510);
}

}  // namespace
