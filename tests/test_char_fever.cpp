// Fever time (start, stop, expiry, use, the daily renewal at 06:00), the experience of each level with
// the levels it buys, and the fame cap of a job, on a player with a captured connection.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_fever.h"
#include "core/const_source.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "lua/lua_lexext.h"
#include "lua/lua_setup.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "test_char_fixture.h"

namespace {

using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;

// Connection number of the player; the messages sent are read back by it.
constexpr int kFd = 1;
// An arbitrary fixed second, so that end times can be compared exactly instead of within a margin.
constexpr int32_t kNow = 1700000000;
constexpr int kHour = 3600;
constexpr int kDay = 86400;

// Every test works on one player and a clock that moves only when the test changes NowTime. No
// script state or event is active unless the test installs one.
class Fever : public CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        NPC_Lua_ClearEvents();
        Script_Lua = nullptr;
        // The limits follow from these rules: 6 hours make a stock of at most 21600 seconds, a
        // renewal adds 3600 seconds and 800 fame allowance, and the allowance is capped at 6 times
        // 800, or 4800.
        GameRules.fevermax = 6;
        GameRules.feveroneday = 1;
        GameRules.fameoneday = 800;
        GameRules.famemaxday = 6;
        GameRules.maxlevel = 130;
        GameRules.useexplist = 0;
        JobFameLimitMap.clear();
        at(12, 0, 0);
        c = player(kFd, "hero", 10, 10);
        // Drops whatever creating the player sent, so each test counts only its own messages.
        clearSent();
    }
    void TearDown() override {
        NPC_Lua_ClearEvents();
        JobFameLimitMap.clear();
        CharFixture::TearDown();
    }
    // The server clock at hh:mm:ss of the local day.
    static void at(int hour, int minute, int second) {
        // The seconds stay at kNow whatever hour is asked for; only the broken-down time changes.
        // A test therefore picks the time of day and the age of the last renewal independently and
        // has to keep the two consistent itself.
        NowTime = ServerTime{kNow, 0};
        NowTm = tm{};
        NowTm.tm_hour = hour;
        NowTm.tm_min = minute;
        NowTm.tm_sec = second;
    }
    // The (seconds, running) pairs of the "MTg" messages sent.
    static std::vector<std::pair<int, int>> mtg() {
        std::vector<std::pair<int, int>> out;
        for (const std::string& l : named(kFd, "MTg")) {
            // The first field is skipped; the two numbers behind it are sent encoded and have to
            // be decoded before they can be compared.
            const auto f = fields(l);
            out.emplace_back(decodeInt(f[1]), decodeInt(f[2]));
        }
        return out;
    }
    bool feverFlag() const { return CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_FEVER) != 0; }

    Chara* c = nullptr;
};

// The stock is cut from 30000 to 21600 before the end time is set, so the end lies exactly 21600
// seconds ahead. A second start answers 0 and sends nothing.
TEST_F(Fever, StartCapsTheStockAtFeverMax) {
    c->data[CHAR_FEVERHAVETIME] = 30000;
    EXPECT_EQ(CHAR_feverStart(c), 1);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 21600);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], kNow + 21600);
    EXPECT_TRUE(feverFlag());
    EXPECT_EQ(mtg(), (std::vector<std::pair<int, int>>{{21600, 1}}));
    EXPECT_EQ(CHAR_isFeverTime(c), 1);
    EXPECT_EQ(CHAR_getFeverTime(c), 21600);
    // Already running: refused.
    clearSent();
    EXPECT_EQ(CHAR_feverStart(c), 0);
    EXPECT_TRUE(mtg().empty());
}

// A stock of 0 or less and a null character are all answered with 0, and neither the end time nor
// the flag is touched.
TEST_F(Fever, StartRefusedWithoutStock) {
    for (int stock : {0, -5}) {
        c->data[CHAR_FEVERHAVETIME] = stock;
        EXPECT_EQ(CHAR_feverStart(c), 0);
        EXPECT_EQ(c->data[CHAR_FEVERENDTIME], 0);
        EXPECT_FALSE(feverFlag());
    }
    EXPECT_TRUE(mtg().empty());
    EXPECT_EQ(CHAR_feverStart(nullptr), 0);
}

// While the fever runs, the time left comes from the end time: 500 less the 120 seconds passed is
// 380. Stopping writes that back to the stock and clears the end time, after which the same query
// reads the stock. A second stop finds nothing running and answers 0.
TEST_F(Fever, StopKeepsWhatIsLeft) {
    c->data[CHAR_FEVERHAVETIME] = 500;
    ASSERT_EQ(CHAR_feverStart(c), 1);
    NowTime.sec += 120;
    clearSent();
    EXPECT_EQ(CHAR_getFeverTime(c), 380);
    EXPECT_EQ(CHAR_feverStop(c), 1);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 380);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], 0);
    EXPECT_FALSE(feverFlag());
    EXPECT_EQ(mtg(), (std::vector<std::pair<int, int>>{{380, 0}}));
    EXPECT_EQ(CHAR_getFeverTime(c), 380);
    EXPECT_EQ(CHAR_feverStop(c), 0);
}

// CHAR_isFeverTime is more than a query: when it finds the end time passed it stops the fever and
// sends the message. One second too late would leave -1, but the stock is stored as 0.
TEST_F(Fever, AFeverThatRanOutIsStoppedByTheNextCheck) {
    c->data[CHAR_FEVERHAVETIME] = 60;
    ASSERT_EQ(CHAR_feverStart(c), 1);
    NowTime.sec += 61;
    clearSent();
    EXPECT_EQ(CHAR_isFeverTime(c), 0);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 0);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], 0);
    EXPECT_FALSE(feverFlag());
    EXPECT_EQ(mtg(), (std::vector<std::pair<int, int>>{{0, 0}}));
}

// Use is taken from what is left at that moment, not from the stock at the start, and the end time
// moves along with it. A negative amount changes nothing, and using up the last second stops the
// fever.
TEST_F(Fever, UsingFeverTime) {
    c->data[CHAR_FEVERHAVETIME] = 1000;
    ASSERT_EQ(CHAR_feverStart(c), 1);
    NowTime.sec += 100;
    CHAR_useFeverTime(c, 300);  // 900 left, less 300
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 600);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], NowTime.sec + 600);
    CHAR_useFeverTime(c, -1);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 600);
    CHAR_useFeverTime(c, 600);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 0);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], 0);
    EXPECT_FALSE(feverFlag());
    // Not running: only the stock shrinks.
    c->data[CHAR_FEVERHAVETIME] = 50;
    CHAR_useFeverTime(c, 20);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 30);
    EXPECT_EQ(c->data[CHAR_FEVERENDTIME], 0);
}

// Battle holds back only the message; the fever itself starts. Once the battle mode is 0 a new
// send reports the full 100 seconds, since the clock has not moved.
TEST_F(Fever, NoFeverMessageInBattle) {
    c->data[CHAR_BATTLEMODE] = 1;
    c->data[CHAR_FEVERHAVETIME] = 100;
    EXPECT_EQ(CHAR_feverStart(c), 1);
    CHAR_sendFeverTime(c);
    EXPECT_TRUE(mtg().empty());
    c->data[CHAR_BATTLEMODE] = 0;
    CHAR_sendFeverTime(c);
    EXPECT_EQ(mtg(), (std::vector<std::pair<int, int>>{{100, 1}}));
}

// A renewal is counted for each 06:00 passed since the last one, not for each 24 hours. At 06:30 a
// renewal made 23 and a half hours ago, at 07:00 yesterday, is already due again, while at 05:00
// one made 22 hours ago is not.
TEST_F(Fever, DailyRenewals) {
    const struct {
        int hour, minute, second;
        int64_t lastAgo;  // seconds before now of the last renewal; 0: never renewed
        int renewals;
    } cases[] = {
        {5, 0, 0, 22 * kHour, 0},                        // 05:00, last yesterday 07:00
        {6, 30, 0, 23 * kHour + 30 * 60, 1},             // 06:30, last yesterday 07:00
        {6, 30, 0, 2 * kDay + 23 * kHour + 30 * 60, 3},  // three days away
        {12, 0, 0, 0, 1},                                // a new player
        {6, 0, 0, 0, 2},                                 // a new player at 06:00:00 exactly
        {5, 59, 59, 0, 1},
        {6, 0, 5, 2, 0},  // renewed at 06:00:03
    };
    for (const auto& k : cases) {
        at(k.hour, k.minute, k.second);
        // A stored time of 0 means never renewed, so the 0 in the table is passed on as it is and
        // not turned into kNow.
        c->data[CHAR_FEVERRESETTIME] = k.lastAgo == 0 ? 0 : static_cast<int32_t>(kNow - k.lastAgo);
        c->data[CHAR_FEVERHAVETIME] = 0;
        c->data[CHAR_FAMEGETVALUE] = 100;
        // A renewal clears the bit 4 and leaves the two below it, so 7 becomes 3; without a
        // renewal all three stay.
        c->data[CHAR_OTHERFLG] = 0x7;
        clearSent();
        EXPECT_EQ(CHAR_refreshFeverTime(c), k.renewals) << k.hour << ":" << k.minute << " " << k.lastAgo;
        EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], k.renewals * kHour);
        EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 100 + 800 * k.renewals);
        if (k.renewals > 0) {
            EXPECT_EQ(c->data[CHAR_FEVERRESETTIME], kNow);
            EXPECT_EQ(c->data[CHAR_OTHERFLG], 0x3);
        } else {
            EXPECT_EQ(c->data[CHAR_OTHERFLG], 0x7);
        }
        // The message goes out once per call, whether there were no renewals or three.
        EXPECT_EQ(mtg().size(), 1u);
    }
}

// Twenty renewals would give 20000 + 72000 seconds and 4000 + 16000 allowance, so both end at
// their caps of 21600 and 4800. The caps differ afterwards: a stock above its limit is cut at each
// refresh, an allowance above its limit is neither raised nor lowered.
TEST_F(Fever, RenewalCapsStockAndAllowance) {
    at(7, 0, 0);
    c->data[CHAR_FEVERRESETTIME] = kNow - 20 * kDay;
    c->data[CHAR_FEVERHAVETIME] = 20000;
    c->data[CHAR_FAMEGETVALUE] = 4000;
    EXPECT_EQ(CHAR_refreshFeverTime(c), 20);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 21600);
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 4800);
    // An allowance already above the cap is left as it is; the stock is capped without a renewal.
    c->data[CHAR_FAMEGETVALUE] = 5000;
    c->data[CHAR_FEVERHAVETIME] = 99999;
    EXPECT_EQ(CHAR_refreshFeverTime(c), 0);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 21600);
    c->data[CHAR_FEVERRESETTIME] = kNow - 2 * kDay;
    EXPECT_EQ(CHAR_refreshFeverTime(c), 2);
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 5000);
}

// ---- level experience -----------------------------------------------------------------------------

TEST_F(Fever, LevelExperienceTable) {
    // A level above the configured maximum gives -1, even where the table has a value. With the
    // maximum raised to 1000, level 801 repeats the value of level 800.
    const struct {
        int maxlevel, level, exp;
    } cases[] = {
        {130, 131, -1},
        {130, 100, 3940399},
        {130, 2, 16},
        {130, 1, 0},
        {130, 0, 0},
        {130, 3, 65},
        {130, 130, 8687119},
        {1000, 800, 2044163199},
        {1000, 801, 2044163199},
        {1000, 1001, -1},
        {1000, -3, 2044163199},
    };
    for (const auto& k : cases) {
        GameRules.maxlevel = k.maxlevel;
        EXPECT_EQ(CHAR_getLevelExp(k.level), k.exp) << k.maxlevel << "/" << k.level;
    }
}

// The list is indexed by level, so its five entries serve levels 0 to 4 and level 5 falls back to
// the table. The maximum level is checked before the list: with a maximum of 3, level 4 gives -1
// although the list holds 9 for it.
TEST_F(Fever, LevelExperienceFromTheConfiguredList) {
    static int list[] = {0, 0, 5, 7, 9};
    ExpList = list;
    ExpListNum = 5;
    GameRules.useexplist = 1;
    EXPECT_EQ(CHAR_getLevelExp(2), 5);
    EXPECT_EQ(CHAR_getLevelExp(4), 9);
    EXPECT_EQ(CHAR_getLevelExp(5), 369);  // beyond the list: the built-in table
    GameRules.maxlevel = 3;
    EXPECT_EQ(CHAR_getLevelExp(4), -1);
    GameRules.useexplist = 0;
    GameRules.maxlevel = 130;
    EXPECT_EQ(CHAR_getLevelExp(2), 16);
    // SetUp does not reset the list pointer or its length, so the test has to clear both itself.
    ExpList = nullptr;
    ExpListNum = 0;
}

// A registered event with no Lua state to run it makes the answer -1 instead of the built-in 16,
// and a line naming the callback source is printed.
TEST_F(Fever, LevelExperienceEventWithoutScriptStateGivesMinusOne) {
    NPC_Lua_RegisterEvent("GetLevelExpEvent", "levelExp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_getLevelExp(2), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lua/npc_lua_callback"), std::string::npos) << out;
}

// The event receives the level and the built-in value, and its return value is what counts. Level
// 7 becomes 12345 while level 2 passes its own 16 through.
TEST_F(Fever, LevelExperienceEventReplacesTheValue) {
    lua_State* L = luaL_newstate();
    Script_Lua = L;
    testing::internal::CaptureStdout();
    static const ConstEntry* constants = CONST_buildScriptConstTable();
    NPC_Lua_InitState(L, constants);
    testing::internal::GetCapturedStdout();
    const std::string chunk =
        "function levelExp(level, value) if level == 7 then return 12345 end return value end";
    ASSERT_EQ(LUA_loadBuffer(L, chunk.data(), chunk.size(), "=test"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    NPC_Lua_RegisterEvent("GetLevelExpEvent", "levelExp");
    EXPECT_EQ(CHAR_getLevelExp(7), 12345);
    EXPECT_EQ(CHAR_getLevelExp(2), 16);
    // The level-up count asks the event too.
    c->data[CHAR_LV] = 6;
    c->data[CHAR_EXP] = 12345;
    EXPECT_EQ(CHAR_getLevelUpCount(c), 1);
    EXPECT_EQ(c->data[CHAR_LV], 7);
    EXPECT_EQ(c->data[CHAR_EXP], 0);
    // A script that makes every level free still stops at the maximum level.
    const std::string free = "function levelExp(level, value) return 0 end";
    ASSERT_EQ(LUA_loadBuffer(L, free.data(), free.size(), "=test"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    // With every level costing 0 the experience never runs out, so only the maximum ends the loop:
    // from 7 to 20 are 13 levels.
    GameRules.maxlevel = 20;
    c->data[CHAR_LV] = 7;
    EXPECT_EQ(CHAR_getLevelUpCount(c), 13);
    EXPECT_EQ(c->data[CHAR_LV], 20);
    // The event and the global pointer are cleared before the state is closed, so nothing is left
    // that could call into it.
    NPC_Lua_ClearEvents();
    Script_Lua = nullptr;
    lua_close(L);
}

// Each level is paid for out of the experience: level 6 costs 671, which leaves 529 of 1200, too
// little for the next. The duel points rise by 60 along the way.
TEST_F(Fever, LevelUpCount) {
    c->data[CHAR_LV] = 5;
    c->data[CHAR_EXP] = 1200;
    const int duel = c->data[CHAR_DUELPOINT];
    EXPECT_EQ(CHAR_getLevelUpCount(c), 1);
    EXPECT_EQ(c->data[CHAR_LV], 6);
    EXPECT_EQ(c->data[CHAR_EXP], 529);
    EXPECT_EQ(c->data[CHAR_DUELPOINT], duel + 60);
    // Several levels at once; none past the maximum level.
    c->data[CHAR_LV] = 1;
    // The sum pays for exactly three levels, 16, 65 and 175, and ends at 0, so a level is bought
    // even when its cost takes the last point.
    c->data[CHAR_EXP] = 16 + 65 + 175;  // levels 2, 3 and 4
    EXPECT_EQ(CHAR_getLevelUpCount(c), 3);
    EXPECT_EQ(c->data[CHAR_LV], 4);
    EXPECT_EQ(c->data[CHAR_EXP], 0);
    GameRules.maxlevel = 4;
    c->data[CHAR_EXP] = 1000000;
    EXPECT_EQ(CHAR_getLevelUpCount(c), 0);
    EXPECT_EQ(c->data[CHAR_LV], 4);
}

// ---- the fame cap ------------------------------------------------------------------------------------

TEST_F(Fever, FameCapByJob) {
    // The answer is 1 when the fame was within its cap and 0 when it had to be cut, and the cut is
    // written to the character. Fame equal to the cap counts as within it. A script setting
    // replaces the built-in cap, and one for the lineage wins over one for the job.
    const struct {
        int lineage, job;
        std::vector<std::pair<int, int>> limits;  // script settings
        int fame, capped, answer;
    } cases[] = {
        {300, 1, {}, 50000, 47999, 0},
        {300, 1, {}, 47999, 47999, 1},
        {400, 1, {}, 60000, 57999, 0},
        {460, 1, {}, 50000, 43999, 0},
        {-1, 1, {}, 200000, 160999, 0},
        {300, 1, {{300, 50000}}, 50000, 50000, 1},          // the lineage's setting
        {300, 9, {{9, 1000}}, 5000, 1000, 0},               // else the job's
        {300, 9, {{9, 1000}, {300, 2000}}, 5000, 2000, 0},  // the lineage first
    };
    for (const auto& k : cases) {
        // The map is global, so a setting left by the previous case would override the built-in
        // cap of the next.
        JobFameLimitMap.clear();
        for (const auto& [id, limit] : k.limits) JobFameLimitMap[id] = limit;
        c->data[CHAR_JOBANCESTRY] = k.lineage;
        c->data[CHAR_MAINJOB] = k.job;
        c->data[CHAR_FAME] = k.fame;
        EXPECT_EQ(CHAR_getJobValue(c), k.answer) << k.lineage << " " << k.fame;
        EXPECT_EQ(c->data[CHAR_FAME], k.capped) << k.lineage << " " << k.fame;
    }
}

}  // namespace
