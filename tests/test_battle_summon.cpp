// Summoning in battle on the real battle table, enemy and technique tables and a real script state:
// which enemy comes, how many and into which slots, what the script events change, and the tokens.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

constexpr int kSummon2 = 9302;  // "AR:2"
constexpr int kSummon3 = 9303;  // "AR:3"
constexpr int kStumpId = 1;     // the fixture's enemy

class BattleSummon : public battletest::BattleFixture {
  protected:
    BattleSummon() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // Room for the summoned beside the fighters.
        ASSERT_EQ(CHAR_initCharArray(4, 4, 16), 1);
        writeEnemies({});
        std::string techs;
        for (const auto& [id, option] : {std::pair{kSummon2, "AR:2"}, {kSummon3, "AR:3"}})
            techs += worldtest::tabs({"t" + std::to_string(id), "TECH_Summon", option, std::to_string(id),
                                      "0", "93", "1", "0", "0", "0", "0", "5", "0", "-1", "-1"});
        worldtest::setSkillRules();
        readSkillFiles({.jobs = worldtest::jobRow("fighter", 1),
                        .skills = "",
                        .skillExp = worldtest::tabs(
                            {"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}),
                        .skillLv = worldtest::tabs({"0", "10", "1", "6"}),
                        .techs = techs});
        openScript(nullptr);
        battle = fightingBattle();
        ASSERT_GE(battle, 0);
        summoner = fighter(1, 0, CHAR_TYPEENEMY);
        summoner->data[CHAR_ENEMY_SUMMON1] = kStumpId;
        summoner->data[CHAR_ENEMY_SUMMON2] = 0;
        command(summoner, BATTLE_COM_SUMMON, 10, kSummon2);
        BATTLE_actionWeaponMotion = 0;
        BATTLE_movieStart();
    }

    // Runs the summoner's action; the movie it wrote.
    std::string summon(int entry = 10) {
        testing::internal::CaptureStdout();
        BATTLE_Summon(battle, entry);
        printed = stdoutText();
        return BATTLE_movieText();
    }
    // Frees the summoned again, so the next case finds the same free slots.
    void clearSummoned() {
        for (int slot = 1; slot < BATTLE_ENTRY_MAX; ++slot) {
            Chara* c = at(slot);
            if (!c) continue;
            CHAR_freeChara(c);
            BATTLE_resetEntry(&BattleArray[battle].side[1].entry[slot]);
        }
        BATTLE_movieStart();
    }
    Chara* at(int slot) { return BATTLE_getEntryChara(&BattleArray[battle].side[1].entry[slot]); }
    std::string head() const {
        char text[128];
        std::snprintf(text, sizeof text, "M|SKL|s%X|f5|i49|l1E|pFFFFFFFF|0|aA|",
                      summoner->data[CHAR_BATTLECOM3]);
        return text;
    }
    // The record of a summoned enemy; its flag word from its own attributes unless given.
    static std::string record(int entryNumber, const Chara* c, unsigned flags = 0) {
        if (flags == 0) {
            flags = 1;
            for (int i = 0; i < 4; ++i)
                if (c->data[CHAR_CURRENTEARTH + i] != 0) flags |= 0x1000000u << i;
        }
        char text[256];
        std::snprintf(text, sizeof text, "%X|stump|a%X|%X|%X|%X|%X|%X|%X|", entryNumber,
                      c->data[CHAR_BASEIMAGENUMBER], c->data[CHAR_LV], c->data[CHAR_HP], c->data[CHAR_MAXHP],
                      c->data[CHAR_FP], c->data[CHAR_MAXFP], flags);
        return text;
    }

    Chara* summoner = nullptr;
    std::string printed;
};

TEST_F(BattleSummon, NoSummonIdsWriteOnlyTheTechniqueToken) {
    summoner->data[CHAR_ENEMY_SUMMON1] = 0;
    EXPECT_EQ(summon(), head() + "FF|");
    EXPECT_EQ(at(1), nullptr);
}

TEST_F(BattleSummon, TheTechniqueCountFillsTheFirstFreeSlots) {
    command(summoner, BATTLE_COM_SUMMON, 10, kSummon3);
    // Slot 2 is taken: three arrive in 1, 3 and 4.
    fighter(1, 2, CHAR_TYPEENEMY);
    const std::string movie = summon();
    for (int slot : {1, 3, 4}) {
        Chara* c = at(slot);
        ASSERT_NE(c, nullptr) << slot;
        EXPECT_EQ(c->data[CHAR_WHICHTYPE], CHAR_TYPEENEMY);
        EXPECT_EQ(c->data[CHAR_BATTLEMODE], 4);
        EXPECT_NE(c->data[CHAR_BATTLEFLG] & 0x400, 0);
        EXPECT_EQ(c->data[CHAR_EXP], 0);
        EXPECT_EQ(BattleArray[battle].side[1].entry[slot].data[BATTLE_ENTRY_BID], slot);
        EXPECT_EQ(BattleArray[battle].side[1].entry[slot].data[BATTLE_ENTRY_POSITION], 1);
        for (int s = CHAR_EQUIPPLACENUM; s < c->data[CHAR_ITEMLIMIT]; ++s)
            EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, s), -1);
    }
    EXPECT_EQ(at(5), nullptr);
    EXPECT_EQ(movie, head() + record(11, at(1)) + record(13, at(3)) + record(14, at(4)) + "FF|");

    // With two slots left and "AR:3", two arrive.
    for (int slot = 5; slot < 8; ++slot) fighter(1, slot, CHAR_TYPEENEMY);
    BATTLE_movieStart();
    summon();
    EXPECT_NE(at(8), nullptr);
    EXPECT_NE(at(9), nullptr);
    // A full side: the technique token and its end only.
    BATTLE_movieStart();
    EXPECT_EQ(summon(), head() + "FF|");
}

TEST_F(BattleSummon, ATakenNumberSendsTheEnemyToTheOtherRow) {
    fighter(1, 1, CHAR_TYPEENEMY);
    seat(battle, 1, 5, worldtest::newChara(2, CHAR_TYPEENEMY), 2);  // slot 5 carries number 2
    const std::string movie = summon();
    const BattleEntry& e = BattleArray[battle].side[1].entry[2];
    ASSERT_NE(at(2), nullptr);
    EXPECT_EQ(e.data[BATTLE_ENTRY_BID], 7);
    EXPECT_EQ(e.data[BATTLE_ENTRY_POSITION], 0);
    EXPECT_NE(movie.find("|11|stump|"), std::string::npos);  // entry number 17
    EXPECT_NE(at(3), nullptr);
}

TEST_F(BattleSummon, ASlotStillNamingAGoneCharacterSendsTheEnemyOnWithItsOwnNumber) {
    // Slot 1 still points at a record no longer in use: it counts as free, but the side seats the
    // enemy in the next empty slot, and the record names that slot.
    Chara* gone = worldtest::newChara(2, CHAR_TYPEENEMY);
    seat(battle, 1, 1, gone, 1);
    gone->data[CHAR_USE] = 0;
    const BattleEntry before = BattleArray[battle].side[1].entry[1];
    const std::string movie = summon();
    ASSERT_NE(at(2), nullptr);
    ASSERT_NE(at(3), nullptr);
    for (int slot : {2, 3}) {
        const BattleEntry& e = BattleArray[battle].side[1].entry[slot];
        EXPECT_EQ(e.data[BATTLE_ENTRY_BID], slot);
        EXPECT_EQ(e.data[BATTLE_ENTRY_POSITION], 1);
    }
    const BattleEntry& stale = BattleArray[battle].side[1].entry[1];
    for (int f = 0; f < BATTLE_ENTRY_DATANUM; ++f) EXPECT_EQ(stale.data[f], before.data[f]) << f;
    EXPECT_EQ(movie, head() + record(12, at(2)) + record(13, at(3)) + "FF|");
}

TEST_F(BattleSummon, AnEnemyTheSideRefusesIsFreed) {
    // The one slot counted free (9) still names a gone record, and no empty slot follows it.
    for (int slot = 1; slot < 9; ++slot) fighter(1, slot, CHAR_TYPEENEMY);
    Chara* gone = worldtest::newChara(2, CHAR_TYPEENEMY);
    seat(battle, 1, 9, gone, 9);
    gone->data[CHAR_USE] = 0;
    const auto used = [] {
        int n = 0;
        for (int i = 0; i < CHAR_charaNum; ++i) n += CHAR_charaArray[i].data[CHAR_USE] ? 1 : 0;
        return n;
    };
    const int usedBefore = used();
    exec("arrived = 0 function came() arrived = arrived + 1 return 0 end");
    NPC_Lua_RegisterEvent("BattleSummonedEnemyEvent", "came");
    EXPECT_EQ(summon(), head() + "FF|");
    EXPECT_EQ(used(), usedBefore);  // the enemy made for the slot was released again
    EXPECT_EQ(at(9), gone);
    EXPECT_EQ(eval("arrived"), "0");
}

TEST_F(BattleSummon, AScriptErrorKeepsTheTemplateEnemy) {
    exec("function pick() error('no summons today') end");
    NPC_Lua_RegisterEvent("BattleSummonEnemyEvent", "pick");
    const std::string movie = summon();
    EXPECT_NE(printed.find("[LUA] BattleSummonEnemyEvent error: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("no summons today"), std::string::npos) << printed;
    ASSERT_NE(at(1), nullptr);
    ASSERT_NE(at(2), nullptr);
    EXPECT_EQ(at(1)->data[CHAR_ENEMY_ID], kStumpId);
    EXPECT_EQ(at(1)->data[CHAR_LV], 1);  // the template's range
    EXPECT_EQ(movie, head() + record(11, at(1)) + record(12, at(2)) + "FF|");
}

TEST_F(BattleSummon, TwoIdsDrawOneAndTheScriptMayReplaceTheEnemy) {
    summoner->data[CHAR_ENEMY_SUMMON2] = 77;  // an id without a row
    {
        QueuedRandom q;
        q.setFallback(0);  // the enemy's own rolls
        q.push(0);
        summon();
        EXPECT_NE(at(1), nullptr);  // slot 527's enemy
    }
    clearSummoned();
    {
        QueuedRandom q;
        q.setFallback(0);
        q.push(1);
        EXPECT_EQ(summon(), head() + "FF|");  // no row: no enemy, the slots stay free
        EXPECT_EQ(at(1), nullptr);
    }

    const struct {
        const char* answer;
        int level;  // of the summoned, -1 none
        const char* printed;
    } cases[] = {
        {"{1, 40, 0}", 40, ""},
        {"{1, 40}", 1, ""},  // two numbers keep the template's enemy
        {"{1, 'x', 0}", 1, ""},
        {"7", 1, ""},
        {"{77, 3, 0}", 1, "BattleSummonEnemyEvent: invalid enemy id: 77"},
        {"{-4, 3, 0}", 1, ""},
        {"{1, 0/0, 1e300}", -2, ""},  // held numbers: no undefined conversion
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        clearSummoned();
        summoner->data[CHAR_ENEMY_SUMMON2] = 0;
        exec(std::string("seen = {} function pick(b, s, id, x, y) seen[#seen + 1] = table.concat({b, s, id, "
                         "x, y}, ',') "
                         "return ") +
             c.answer + " end");
        NPC_Lua_RegisterEvent("BattleSummonEnemyEvent", "pick");
        summon();
        if (c.level >= 0) {
            ASSERT_NE(at(1), nullptr);
            EXPECT_EQ(at(1)->data[CHAR_LV], c.level);
        }
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(eval("seen[1]"),
                  std::to_string(battle) + "," + std::to_string(summoner->data[CHAR_INDEX]) + ",1,0,0");
        EXPECT_EQ(eval("#seen"), "2");  // asked once per slot
    }
}

TEST_F(BattleSummon, TheArrivalEventSeesEachEnemyAndItsOwnBitsAreWritten) {
    exec(
        "arrived = {} function came(b, s, e) arrived[#arrived + 1] = e "
        "Char.SetData(e, 433, #arrived == 1 and 10 or 0) return 0 end");
    NPC_Lua_RegisterEvent("BattleSummonedEnemyEvent", "came");
    const std::string movie = summon();
    ASSERT_NE(at(1), nullptr);
    ASSERT_NE(at(2), nullptr);
    EXPECT_EQ(eval("arrived[1]"), std::to_string(at(1)->data[CHAR_INDEX]));
    EXPECT_EQ(eval("arrived[2]"), std::to_string(at(2)->data[CHAR_INDEX]));
    EXPECT_EQ(at(1)->data[CHAR_CURRENTEARTH], 10);
    EXPECT_EQ(movie, head() + record(11, at(1), 0x1000001) + record(12, at(2), 1) + "FF|");
}

TEST_F(BattleSummon, OnlyAnEnemyActorSummons) {
    Chara* p = fighter(0, 0);
    command(p, BATTLE_COM_SUMMON, 10, kSummon2);
    EXPECT_EQ(summon(0), "M|");
    EXPECT_EQ(summon(5), "M|");  // an empty entry
    BATTLE_Summon(-1, 10);
    EXPECT_EQ(at(1), nullptr);
}

}  // namespace
