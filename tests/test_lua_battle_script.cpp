// The Battle module rows that start and steer battles from scripts: encounters, battles against
// listed enemies, duels, the record's type, gain mode and winner, the fighter of an entry, leaving a
// battle and the win event, on the real battle table with players on the fixture's floors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_end.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "skill/skill_services.h"
#include "support/bad_input.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using chartest::b62;

// Each test gets a battle table of four records, so indexes 0 to 3 lie in the table and 4 is the
// first one past it. A test pastes character and battle indexes into a Lua expression, runs it
// through quiet(), and compares the returned text with the fields of BattleArray, the data slots
// of the characters and the packets the players were sent. Fights are not played out: where a test
// needs a running or won battle, it writes state, turn or winSide into the record itself.
class LuaBattleScript : public battletest::BattleFixture {
  protected:
    LuaBattleScript() : BattleFixture({.battles = 4}) {}
    static constexpr int kFloorDuel = 59553;  // a built-in duel floor
    // The duel floor is appended to the list the base hands in, so the floors already there stay
    // and tests can place players on either kind.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kFloorDuel, "ring", 10, 10);
    }
    // The base set-up runs first, because the rest changes global state on top of it. The game
    // rules are globals too, so the values the tests depend on are written anew for every test.
    void SetUp() override {
        BattleFixture::SetUp();
        // No file exists at this path, so the tests run on the texts the translation module has
        // without one. For that reason expected messages are fetched with TRANSLATE_getText()
        // rather than spelled out.
        TRANSLATE_load("/nonexistent/msg.yml");
        GameRules.duelmapopt = 0;
        GameRules.duelmapnum = 0;
        GameRules.maxallocpoint = 63;
        GameRules.petdropbpmax = 0;
        // The enemy tables are dropped here, and a test that fights enemies loads its own with
        // writeEnemies(). Tests without that call therefore run with no enemy data.
        ENEMY_endTables();
        openScript(nullptr);
        // No test in this class queues a value, so the fallback of 0 decides the rolls and makes
        // the outcome of a battle start repeatable.
        rnd.setFallback(0);
    }

    // Gives the character's table index as text, ready to be joined into a Lua expression. The
    // pointer is read without a check, so it must not be null.
    static std::string idx(const Chara* c) { return std::to_string(c->data[CHAR_INDEX]); }

    // The value of an expression, its console output kept in `printed`; the stack height of the state
    // stays the same.
    std::string quiet(const std::string& expr) {
        // The height is taken before the call and compared after it, so a value left behind by
        // either a normal return or a raised error is reported together with the expression that
        // caused it.
        const int top = lua_gettop(L);
        // The capture has to begin before eval() and is read right after it. As a result `printed`
        // holds the output of the latest call alone, and a test must look at it before calling
        // quiet() again.
        testing::internal::CaptureStdout();
        const std::string v = eval(expr);
        printed = stdoutText();
        EXPECT_EQ(lua_gettop(L), top) << expr;
        return v;
    }
    // A raised error comes back from eval() as text beginning with "ERR:"; rfind with position 0
    // tests just that prefix. The error must also name argument 1 and carry the catalogue text in
    // parentheses. If that text were empty, the search would be for "()" and prove little, which
    // is why one test checks that 2302 has a text.
    static bool isArgError(const std::string& r, int msg) {
        return r.rfind("ERR:", 0) == 0 && r.find("bad argument #1 ") != std::string::npos &&
               r.find(std::string("(") + TRANSLATE_getText(msg) + ")") != std::string::npos;
    }
    // Builds a party of two by writing both sides of the link: the leader holds itself in place 0
    // and the member in place 1, while the member holds the leader in its own place 0. Both modes
    // must agree with these pointers. Both characters have to be players, since the party lives in
    // the player extension.
    void leadParty(Chara* leader, Chara* member) {
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
        member->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
        CHAR_getPlayerExt(leader)->party[0] = leader;
        CHAR_getPlayerExt(leader)->party[1] = member;
        CHAR_getPlayerExt(member)->party[0] = leader;
    }

    QueuedRandom rnd;
    std::string printed;
};

// ---- argument errors ---------------------------------------------------------------------------------

TEST_F(LuaBattleScript, WrongCountsAndNilIndexesRaiseTheirArgumentErrors) {
    // Three messages are told apart: 2300 for a wrong number of arguments, 2301 for a nil
    // character index and 2302 for a nil battle index. The error names argument 1 even when the
    // nil stands elsewhere, as in Battle.Encount(1, nil) or in the third argument of SetWinEvent.
    const struct {
        const char* call;
        int msg;
    } cases[] = {
        {"Battle.GetPlayer(0)", 2300},
        {"Battle.GetPlayIndex(0, 1, 2)", 2300},
        {"Battle.GetType()", 2300},
        {"Battle.SetType(0)", 2300},
        {"Battle.SetGainMode(0, 1, 2)", 2300},
        {"Battle.GetGainMode(0, 1)", 2300},
        {"Battle.GetWinSide()", 2300},
        {"Battle.ExitBattle()", 2300},
        {"Battle.SetWinEvent(nil, 'f')", 2300},
        {"Battle.SetPVPWinEvent(nil, 'f', 0, 1)", 2300},
        {"Battle.Encount(0)", 2300},
        {"Battle.Encount(0, 1, 'x', 4)", 2300},
        {"Battle.PVE(0)", 2300},
        {"Battle.PVE(0, 1, nil, {}, {}, {}, 7, 8)", 2300},
        {"Battle.PVP(0)", 2300},
        {"Battle.GetPlayer(nil, 1)", 2302},
        {"Battle.GetType(nil)", 2302},
        {"Battle.SetGainMode(nil, 1)", 2302},
        {"Battle.SetWinEvent(nil, 'f', nil)", 2302},
        {"Battle.ExitBattle(nil)", 2301},
        {"Battle.Encount(nil, 1)", 2301},
        {"Battle.Encount(1, nil)", 2301},
        {"Battle.PVE(nil, 1)", 2301},
        {"Battle.PVE(1, nil)", 2301},
        {"Battle.PVP(1, nil)", 2301},
    };
    // The second quiet() is part of the streamed failure text, so it runs only when the check
    // fails and then shows what the call answered.
    for (const auto& c : cases)
        EXPECT_TRUE(isArgError(quiet(c.call), c.msg)) << c.call << ": " << quiet(c.call);
}

// Each number argument of each row given no number (NaN, an infinity, a value past 32 bits, a table, a
// text, a boolean), battle and character indexes that are stale (a record out of use, a released
// character) or outside their tables, and entries off range: the row's codes; no record is claimed.
TEST_F(LuaBattleScript, BadInputGivesEachRowsCodes) {
    // Even with an empty list the table has an enemy of id 1, which other tests fight. The PVE
    // rows below therefore fail because of their bad argument and not for want of an enemy.
    writeEnemies({});
    const int u = newBattle();
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 6, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_TRUE(npc && released);
    // Picks a record other than the claimed one: with u at 0 it is 1, with any other u it is 0.
    // Both lie inside the table of four.
    const int unused = u == 0 ? 1 : 0;
    ASSERT_EQ(exec("u = " + std::to_string(u) + "; unused = " + std::to_string(unused) + "; a = " + idx(a) +
                   "; b = " + idx(b) + "; npc = " + idx(npc) + "; gone = " + idx(released)),
              "");
    // A # marks the argument that is replaced by each bad value; rows without it are stale or
    // off-range cases. The codes separate the two: 2^31 - 1 still fits an int, so SetType gets
    // past the number check and answers -3 for a record outside the table, while a value past 32
    // bits gives -2. A stale record is refused by GetPlayer with -3 but still answers GetType.
    const std::vector<badinput::Row> rows = {
        {"Battle.GetPlayer(#, 0)", "-2"},
        {"Battle.GetPlayer(u, #)", "-2"},
        {"Battle.GetPlayIndex(u, #)", "-2"},
        {"Battle.GetType(#)", "-2"},
        {"Battle.SetType(#, 1)", "-2"},
        {"Battle.SetType(u, #)", "-2"},
        {"Battle.GetGainMode(#)", "-2"},
        {"Battle.SetGainMode(#, 1)", "-2"},
        {"Battle.SetGainMode(u, #)", "-2"},
        {"Battle.GetWinSide(#)", "-2"},
        {"Battle.ExitBattle(#)", "-2"},
        {"Battle.SetWinEvent(nil, 'won', #)", "-1"},
        {"Battle.Encount(#, a)", "-1"},
        {"Battle.Encount(npc, #)", "-1"},
        {"Battle.PVE(#, npc, nil, {1})", "-1"},
        {"Battle.PVE(a, #, nil, {1})", "-1"},
        {"Battle.PVE(a, npc, nil, {#})", "-1"},
        {"Battle.PVP(#, b)", "-1"},
        {"Battle.PVP(a, #)", "-1"},
        {"Battle.GetPlayer(unused, 0)", "-3"},
        {"Battle.GetType(unused)", "1"},
        {"Battle.GetWinSide(unused)", "-1"},
        {"Battle.SetWinEvent(nil, 'won', unused)", "1"},
        {"Battle.ExitBattle(gone)", "-3"},
        {"Battle.Encount(npc, gone)", "-1"},
        {"Battle.Encount(gone, a)", "-1"},
        {"Battle.PVE(gone, npc, nil, {1})", "-1"},
        {"Battle.PVE(a, gone, nil, {1})", "-1"},
        {"Battle.PVP(gone, b)", "-2"},
        {"Battle.PVP(a, gone)", "-2"},
        {"Battle.PVP(a, a)", "-3"},
        {"Battle.GetPlayer(" + std::to_string(BattleNum) + ", 0)", "-3"},
        {"Battle.GetType(-1)", "-3"},
        {"Battle.SetType(2^31 - 1, 1)", "-3"},
        {"Battle.SetWinEvent(nil, 'won', -1)", "-2"},
        {"Battle.ExitBattle(-1)", "-3"},
        {"Battle.PVP(a, 2^31 - 1)", "-2"},
        {"Battle.GetPlayer(u, -1)", "-4"},
        {"Battle.GetPlayer(u, 20)", "-4"},
    };
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return quiet(e); }))
        ADD_FAILURE() << m;
    // After all the failing calls the record claimed at the start must be the single one in use. A
    // call that claimed a record and then failed without giving it back would show up here, and
    // the two modes below would show a player left half inside a battle.
    for (int i = 0; i < BattleNum; ++i) EXPECT_EQ(BattleArray[i].use, i == u) << "record " << i;
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
    EXPECT_EQ(b->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_NONE);
}

TEST_F(LuaBattleScript, ANilBattleIndexIsNamedInTheError) {
    // An empty catalogue text would make the check in isArgError() look for bare parentheses, so
    // the text is shown to exist first.
    EXPECT_STRNE(TRANSLATE_getText(2302), "");
    EXPECT_TRUE(isArgError(quiet("Battle.GetType(nil)"), 2302));
}

TEST_F(LuaBattleScript, AThousandRaisingCallsKeepTheStackHeight) {
    const int top = lua_gettop(L);
    // ASSERT ends the loop at the first wrong answer instead of reporting up to a thousand.
    // quiet() already compares the height around a single call; the check after the loop covers
    // the sum, where one leaked value per call would add 1000 slots.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(quiet("Battle.PVP(nil, 1)").rfind("ERR:", 0), 0u);
    EXPECT_EQ(lua_gettop(L), top);
}

// ---- the record ---------------------------------------------------------------------------------------

TEST_F(LuaBattleScript, EntriesNameSideAndSlotAndOnlyUsedRecordsAnswer) {
    const int u = newBattle();
    Chara* a = player(1, "alice", 5, 5);
    Chara* e = worldtest::newChara(2, CHAR_TYPEENEMY);
    // Entry numbers run through both sides: side times ten plus slot. The player on side 0, slot 0
    // is entry 0 and the enemy on side 1, slot 0 is entry 10, so valid entries end at 19.
    seat(u, 0, 0, a);
    seat(u, 1, 0, e);
    const std::string b = std::to_string(u);
    const int unused = u == 0 ? 1 : 0;
    // The mark is written into a record that is not in use. GetType must answer this 5, which
    // shows that it reads the record without asking whether it is in use, whereas GetPlayer on the
    // same record answers -3.
    BattleArray[unused].type = 5;
    // The expected codes follow the order of the checks. A value that is no number or does not fit
    // 32 bits gives -2, so 2^31, -2^31 - 1 and the text '0' all stop there. A whole number outside
    // the table gives -3, as 4 does with four records. An entry outside 0 to 19 gives -4, and a
    // valid but empty entry gives -1.
    const struct {
        std::string call;
        std::string result;
    } cases[] = {
        {"Battle.GetPlayer(" + b + ", 0)", idx(a)},
        {"Battle.GetPlayIndex(" + b + ", 10)", idx(e)},
        {"Battle.GetPlayer(" + b + ", 1)", "-1"},
        {"Battle.GetPlayer(" + b + ", 20)", "-4"},
        {"Battle.GetPlayer(" + b + ", -1)", "-4"},
        {"Battle.GetPlayer(" + b + ", 0/0)", "-2"},
        {"Battle.GetPlayer(" + b + ", 2^31)", "-2"},
        {"Battle.GetPlayer(" + b + ", '0')", "-2"},
        {"Battle.GetPlayer({}, 0)", "-2"},
        {"Battle.GetPlayer(" + std::to_string(unused) + ", 0)", "-3"},
        {"Battle.GetPlayer(4, 0)", "-3"},
        {"Battle.GetPlayer(2^40, 0)", "-2"},
        {"Battle.GetType(" + std::to_string(unused) + ")", "5"},
        {"Battle.GetType(4)", "-3"},
        {"Battle.GetType(-1)", "-3"},
        {"Battle.GetType(0/0)", "-2"},
        {"Battle.GetWinSide(1/0)", "-2"},
        {"Battle.GetGainMode(-2^31 - 1)", "-2"},
        {"Battle.GetType('1')", "-2"},
        {"Battle.GetGainMode(" + b + ")", "0"},
        {"Battle.GetWinSide(" + b + ")", "-1"},
        {"Battle.SetType(" + b + ", 'x')", "-2"},
        {"Battle.SetType(9, 2)", "-3"},
        {"Battle.SetType(" + b + ", 0/0)", "-2"},
        {"Battle.SetGainMode(" + b + ", 2^32)", "-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
}

TEST_F(LuaBattleScript, SettersStoreTheValueAsGivenInRecordsInUseOrNot) {
    // Record 3 is the last of the four and no battle has claimed it, yet the setter stores 77. The
    // refused NaN further down must leave that 77 in place.
    EXPECT_EQ(quiet("Battle.SetType(3, 77)"), "1");
    EXPECT_EQ(BattleArray[3].type, 77);
    EXPECT_EQ(quiet("Battle.GetType(3)"), "77");
    EXPECT_EQ(quiet("Battle.SetType(3, 0/0)"), "-2");
    EXPECT_EQ(BattleArray[3].type, 77);
    // The fraction is cut toward zero, so -4.9 is stored as -4 and not rounded down to -5.
    // Negative modes are kept as they are.
    EXPECT_EQ(quiet("Battle.SetGainMode(3, -4.9)"), "1");
    EXPECT_EQ(BattleArray[3].gainMode, -4);
    EXPECT_EQ(quiet("Battle.GetGainMode(3)"), "-4");
    BattleArray[3].winSide = 1;
    EXPECT_EQ(quiet("Battle.GetWinSide(3)"), "1");
}

TEST_F(LuaBattleScript, TheWinEventIsNamedOrClearedByTheFunctionName) {
    const int u = newBattle();
    const std::string b = std::to_string(u);
    // The error text is filled beforehand, so finding it empty after the call proves that
    // SetWinEvent clears it.
    std::snprintf(LastScriptError, sizeof LastScriptError, "%s", "earlier");
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'won', " + b + ")"), "1");
    EXPECT_STREQ(LastScriptError, "");
    EXPECT_STREQ(BattleArray[u].winEvent, "won");
    EXPECT_EQ(BattleArray[u].winEventSet, 1);
    // A nil name clears the event and still answers -1, so this code does not mean that nothing
    // changed. It also shows that both functions work on the same field: the name set by
    // SetWinEvent is gone after SetPVPWinEvent.
    EXPECT_EQ(quiet("Battle.SetPVPWinEvent(nil, nil, " + b + ")"), "-1");
    EXPECT_STREQ(BattleArray[u].winEvent, "");
    EXPECT_EQ(BattleArray[u].winEventSet, 0);
    EXPECT_EQ(quiet("Battle.SetPVPWinEvent(nil, 'duel', " + b + ")"), "1");
    EXPECT_STREQ(BattleArray[u].winEvent, "duel");
    // A battle index that is a text or NaN gives -1 and one past the table gives -2. In these
    // cases the name 'x' must not be stored, so 'duel' is still there at the end.
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'x', 'a')"), "-1");
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'x', 0/0)"), "-1");
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'x', 4)"), "-2");
    EXPECT_STREQ(BattleArray[u].winEvent, "duel");
}

// ---- leaving --------------------------------------------------------------------------------------------

TEST_F(LuaBattleScript, LeavingBeforeTheFirstTurnKeepsTheDuelPoints) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    // The answer is either a battle index or a negative code, and both convert to a number, so the
    // ASSERT below stops the test when the duel did not start.
    const int u = std::stoi(quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")"));
    ASSERT_GE(u, 0);
    a->data[CHAR_DUELPOINT] = 100;
    // The pending change of 30 is there to be ignored: with no turn played the total must stay at
    // 100 and not become 130.
    a->data[CHAR_BATTLEEXP] = 30;
    a->data[CHAR_DUELFLG] = 1;
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "0");
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);  // gone at the next battle step
    EXPECT_EQ(a->data[CHAR_DUELFLG], 0);
    EXPECT_EQ(a->data[CHAR_DUELPOINT], 100);
}

TEST_F(LuaBattleScript, LeavingADuelThatRanATurnAddsTheBattlesDuelPointChange) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    const int u = std::stoi(quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")"));
    ASSERT_GE(u, 0);
    // State and turn are written by hand to make the duel look as if it had already run, which is
    // what separates this case from the one before.
    BattleArray[u].state = BATTLE_STATE_BATTLE;
    BattleArray[u].turn = 2;
    a->data[CHAR_DUELPOINT] = b->data[CHAR_DUELPOINT] = 1000;
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "0");
    // The escape penalty is the change of this battle, and the change is added.
    EXPECT_LT(a->data[CHAR_BATTLEEXP], 0);
    // The expected total is worked out from the recorded change and not from a fixed penalty: if
    // the change were -10, the points would have to be 990.
    EXPECT_EQ(a->data[CHAR_DUELPOINT], 1000 + a->data[CHAR_BATTLEEXP]);
    // Leaving again charges nothing more and gives the other side nothing more.
    const int points = a->data[CHAR_DUELPOINT];
    // The gain of the other side is noted before the second call, since a repeated exit that paid
    // out again would raise it.
    const int gained = b->data[CHAR_BATTLEEXP];
    EXPECT_GT(gained, 0);
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "0");
    EXPECT_EQ(a->data[CHAR_DUELPOINT], points);
    EXPECT_EQ(b->data[CHAR_BATTLEEXP], gained);
}

TEST_F(LuaBattleScript, APlayerLeavingBeforeTheFirstTurnStillHasItsFameChanged) {
    worldtest::setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Warrior", 2, 1));
    testing::internal::CaptureStdout();
    // The reader prints to the console, so its output is captured and thrown away. The test stops
    // unless exactly one job was read, because the player below is given a main job.
    const int jobsRead = JOBS_readJobsFile();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(jobsRead, 1);
    GameRules.maxfame = 200999;
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    a->data[CHAR_MAINJOB] = 2;
    a->data[CHAR_FAMEGETVALUE] = 1000;
    a->data[CHAR_FAME] = 100;
    a->data[CHAR_DUELPOINT] = 50;
    const int u = std::stoi(quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", nil, {1})"));
    ASSERT_GE(u, 0) << printed;
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "0");
    // Fame falls by 10, from 100 to 90, although no turn was played, while the duel points stay at
    // 50. The two are handled separately when a player leaves.
    EXPECT_EQ(a->data[CHAR_FAME], 90);
    EXPECT_EQ(a->data[CHAR_DUELPOINT], 50);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
}

TEST_F(LuaBattleScript, LeavingNeedsAValidCharacterAndABattleIndexInTheTable) {
    Chara* a = player(1, "alice", 5, 5);
    // The character itself is valid here, but its battle index is not: 4 is the first one past the
    // table and -1 names no battle. Both must give -4 before any record is touched.
    a->data[CHAR_BATTLEINDEX] = 4;
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "-4");
    a->data[CHAR_BATTLEINDEX] = -1;
    EXPECT_EQ(quiet("Battle.ExitBattle(" + idx(a) + ")"), "-4");
    // These fail earlier, at the character argument. A text, NaN and 2^31 are no usable numbers
    // and give -2, while -1 is a number that names no character and gives -3.
    EXPECT_EQ(quiet("Battle.ExitBattle('1')"), "-2");
    EXPECT_EQ(quiet("Battle.ExitBattle(-1)"), "-3");
    EXPECT_EQ(quiet("Battle.ExitBattle(0/0)"), "-2");
    EXPECT_EQ(quiet("Battle.ExitBattle(2^31)"), "-2");
}

// ---- duels ------------------------------------------------------------------------------------------------

TEST_F(LuaBattleScript, ADuelPutsBothPlayersOnOpposingSidesAndTellsBoth) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    const std::string r = quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")");
    const int u = std::stoi(r);
    ASSERT_GE(u, 0);
    EXPECT_EQ(a->data[CHAR_BATTLEINDEX], u);
    EXPECT_EQ(b->data[CHAR_BATTLEINDEX], u);
    const BattleRecord& rec = BattleArray[u];
    EXPECT_EQ(rec.type, BATTLE_TYPE_P_vs_P);
    EXPECT_EQ(rec.gainMode, 1);
    EXPECT_EQ(rec.creator, a);
    EXPECT_EQ(rec.opponent, b);
    EXPECT_EQ(rec.nextEncounter, -1);
    EXPECT_EQ(rec.flags & BATTLE_FLG_GUILDMONSTER, BATTLE_FLG_GUILDMONSTER);  // no duel floor
    // Entry 10 is the first place of side 1, so the challenged player stands there and the
    // challenger is on side 0.
    EXPECT_EQ(quiet("Battle.GetPlayer(" + r + ", 10)"), idx(b));
    // Both connections are flushed before their packets are looked up. Each player must have
    // received exactly one dAgg, and the two are equal.
    flush(1);
    flush(2);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(2, 22979)});
    EXPECT_EQ(named(2, "dAgg"), std::vector<std::string>{dAgg(2, 22979)});
}

TEST_F(LuaBattleScript, DuelsThatCannotStartClaimNoRecord) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    Chara* pet = petOf(a, 0);
    const std::string ia = idx(a), ib = idx(b);
    // The codes tell the reasons apart: -3 for a duel that may not start, such as with oneself; -2
    // for an index that names no player, such as a pet or -1; and -1 for an argument that is no
    // number, including digits given as text.
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", " + ia + ")"), "-3");
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", " + idx(pet) + ")"), "-2");
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", -1)"), "-2");
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", '" + ib + "')"), "-1");
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", 0/0)"), "-1");
    EXPECT_EQ(quiet("Battle.PVP(1/0, " + ib + ")"), "-1");
    EXPECT_FALSE(anyRecordInUse());
    // The same two players who could otherwise duel are now in one party, and that alone turns the
    // answer into -3.
    leadParty(a, b);
    EXPECT_EQ(quiet("Battle.PVP(" + ia + ", " + ib + ")"), "-3");
    EXPECT_FALSE(anyRecordInUse());
}

TEST_F(LuaBattleScript, ADuelWithAPlayerInBattleTellsBothMessage675) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    // Just the mode is set, with no battle behind it, so the table must still be empty after the
    // refusal.
    b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")"), "-3");
    EXPECT_EQ(messages(1), std::vector<std::string>{TRANSLATE_getText(675)});
    EXPECT_EQ(messages(2), std::vector<std::string>{TRANSLATE_getText(675)});
    EXPECT_FALSE(anyRecordInUse());
}

TEST_F(LuaBattleScript, ADuelOnADuelFloorIsNoGuildMonsterBattle) {
    // Both players stand on the duel floor, the one difference from the ordinary duel above, where
    // the flag is set.
    Chara* a = player(1, "alice", 5, 5, kFloorDuel);
    Chara* b = player(2, "bob", 5, 6, kFloorDuel);
    const int u = std::stoi(quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")"));
    ASSERT_GE(u, 0);
    EXPECT_EQ(BattleArray[u].flags & BATTLE_FLG_GUILDMONSTER, 0);
}

TEST_F(LuaBattleScript, ADuelWhoseSideCannotEnterIsUndoneAndTheChallengerTold) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    // This party keeps the side of b from entering, so whatever the start had done must be taken
    // back: no record stays in use and the mode of a returns to 0. Only the challenger gets a
    // dAgg, and its first value is 0 where a started duel sends 2.
    leadStrangerParty(b);
    EXPECT_EQ(quiet("Battle.PVP(" + idx(a) + ", " + idx(b) + ")"), "-3");
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
    flush(1);
    flush(2);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(0, 22979)});
    EXPECT_TRUE(named(2, "dAgg").empty());
}

// ---- battles against listed enemies ---------------------------------------------------------------

TEST_F(LuaBattleScript, ABattleAgainstListedEnemiesRunsTheInitFunctionWithItsIndex) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    // The function keeps its argument in a global, so the test can later compare it with the index
    // that PVE returned.
    ASSERT_EQ(exec("function init(b) seen = b end"), "");
    // It is not known beforehand which record will be claimed, so the two level fields of every
    // record are filled with 7. Finding 0 afterwards proves that the start resets them and does
    // not rely on a clean record.
    for (int i = 0; i < BattleNum; ++i) BattleArray[i].enemyLevel = BattleArray[i].levelRange = 7;
    const std::string r = quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", 'init', {1}, {5}, {0})");
    const int u = std::stoi(r);
    ASSERT_GE(u, 0) << printed;
    EXPECT_EQ(eval("seen"), r);
    const BattleRecord& rec = BattleArray[u];
    EXPECT_EQ(rec.type, BATTLE_TYPE_NORMAL);
    EXPECT_EQ(rec.creator, a);
    EXPECT_EQ(rec.opponent, npc);
    EXPECT_EQ(rec.nextEncounter, -1);
    EXPECT_EQ(rec.enemyLevel, 0);
    EXPECT_EQ(rec.levelRange, 0);
    EXPECT_EQ(rec.bgKind, 1);
    EXPECT_EQ(a->data[CHAR_BATTLEINDEX], u);
    // Empty entries give a null character and are skipped. One id was listed, so one enemy must be
    // found on side 1, with level 5 taken from the second list.
    int enemies = 0;
    for (const BattleEntry& e : rec.side[1].entry) {
        const Chara* c = BATTLE_getEntryChara(&e);
        if (!c) continue;
        ++enemies;
        EXPECT_EQ(c->data[CHAR_WHICHTYPE], CHAR_TYPEENEMY);
        EXPECT_EQ(c->data[CHAR_LV], 5);
    }
    EXPECT_EQ(enemies, 1);
    flush(1);
    EXPECT_EQ(named(1, "dAgg").size(), 1u);
    EXPECT_EQ(a->data[CHAR_POSE], -1);
}

TEST_F(LuaBattleScript, TheWinEventOfABattleAgainstListedEnemiesGetsTheNpc) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    // Both arguments of the event are stored in globals: the battle index first, then the
    // character that the event is given.
    ASSERT_EQ(exec("function won(b, n) wonIn, wonBy = b, n end"), "");
    const std::string r = quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", nil, {1})");
    const int u = std::stoi(r);
    ASSERT_GE(u, 0) << printed;
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'won', " + r + ")"), "1");
    // The winner is written by hand and the callbacks are run directly, so no fight has to be
    // played. The event must already be set at this point.
    BattleArray[u].winSide = 0;
    BATTLE_runWinCallbacks(u);
    EXPECT_EQ(eval("wonIn"), r);
    EXPECT_EQ(eval("wonBy"), idx(npc));
}

TEST_F(LuaBattleScript, UnknownEnemyIdsArePrintedAndStartNoBattle) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    const std::string size = std::to_string(ENEMY_getEnemyIdMapSize());
    EXPECT_EQ(quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", nil, {-5})"), "-1");
    // The console line holds the unknown id and the size of the id map, as in "-5/" followed by
    // the size.
    EXPECT_NE(printed.find("-5/" + size), std::string::npos) << printed;
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
    flush(1);
    const std::vector<std::string> d = named(1, "dAgg");
    // The failed start still sends the player one dAgg, whose first value is 0. Only the beginning
    // of the packet is compared.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].rfind("dAgg 0 ", 0), 0u);
}

TEST_F(LuaBattleScript, OnlyTheFirstTenIdsCount) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    const std::string size = std::to_string(ENEMY_getEnemyIdMapSize());
    // The valid id 1 stands in eleventh place, after ten unknown ones. If more than ten were read,
    // a battle would start and -12 would be printed as well.
    const std::string r =
        quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", nil, {-1,-2,-3,-4,-5,-6,-7,-8,-9,-10,1,-12})");
    EXPECT_EQ(r, "-1");
    EXPECT_NE(printed.find("-10/" + size), std::string::npos);
    EXPECT_EQ(printed.find("-12/"), std::string::npos);
    EXPECT_FALSE(anyRecordInUse());
}

TEST_F(LuaBattleScript, BadCharactersAndPlayersInBattle) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    const std::string ia = idx(a), in = idx(npc);
    EXPECT_EQ(quiet("Battle.PVE({}, " + in + ", nil, {1})"), "-1");
    EXPECT_EQ(quiet("Battle.PVE(" + ia + ", 'x', nil, {1})"), "-1");
    EXPECT_EQ(quiet("Battle.PVE(" + ia + ", -1, nil, {1})"), "-1");
    // Non-table lists count as absent.
    EXPECT_EQ(quiet("Battle.PVE(" + ia + ", " + in + ", nil, 5, 'x', 7)"), "-1");
    EXPECT_FALSE(anyRecordInUse());
    // From here the arguments are all good and only the mode of the player stands in the way,
    // which has its own code, -9, and sends message 650.
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(quiet("Battle.PVE(" + ia + ", " + in + ", nil, {1})"), "-9");
    EXPECT_EQ(messages(1), std::vector<std::string>{TRANSLATE_getText(650)});
    EXPECT_FALSE(anyRecordInUse());
}

TEST_F(LuaBattleScript, AMissingInitFunctionIsPrintedAndTheBattleStillStarts) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    ASSERT_EQ(exec("function broken(b) error('boom') end"), "");
    // No global named 'missing' exists. The failed lookup is printed, and the answer is still a
    // battle index of 0 or more.
    const std::string r = quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", 'missing', {1})");
    EXPECT_GE(std::stoi(r), 0);
    EXPECT_NE(printed.find("Unable to get the initialization function: missing"), std::string::npos)
        << printed;
}

TEST_F(LuaBattleScript, AnEnemyThatActsTwiceMakesABossBattleWithoutSurprise) {
    writeEnemies({});
    // The flag has to be set after the enemy table is loaded and before PVE builds the enemy from
    // it. Editing works on a table index, so the id is translated first.
    ENEMY_editEnemy(ENEMY_getEnemyIndexById(1))->data[ENEMY_BOSSFLG] = 1;
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    leadParty(a, b);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    const int u = std::stoi(quiet("Battle.PVE(" + idx(a) + ", " + idx(npc) + ", nil, {1})"));
    ASSERT_GE(u, 0) << printed;
    // The background kind is 5 here and 1 in the ordinary battle above. Both party members must
    // see it as the first value of their dAgg, and the member joins the battle without being named
    // in the call.
    EXPECT_EQ(BattleArray[u].bgKind, 5);
    EXPECT_EQ(BattleArray[u].flags & BATTLE_FLG_SPECIAL, BATTLE_FLG_SPECIAL);
    EXPECT_EQ(b->data[CHAR_BATTLEINDEX], u);
    flush(1);
    flush(2);
    ASSERT_EQ(named(1, "dAgg").size(), 1u);
    EXPECT_EQ(named(1, "dAgg")[0].rfind("dAgg 5 ", 0), 0u);
    ASSERT_EQ(named(2, "dAgg").size(), 1u);
    EXPECT_EQ(named(2, "dAgg")[0].rfind("dAgg 5 ", 0), 0u);
}

TEST_F(LuaBattleScript, APlayerInBattleOnlyLosesItsTimedTransformation) {
    writeEnemies({});
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    a->data[CHAR_MORPHSTEPS] = 3;
    a->data[CHAR_OTHERFLG] |= CHAR_OTHERFLG_MORPHLOOK;
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    LuaVsEnemy enemies[LUA_VSENEMY_NUM];
    // Every place starts as -1 in all its fields, so just the first one names an enemy. This
    // interface takes an enemy index, not the id that scripts pass, hence the translation below.
    for (LuaVsEnemy& e : enemies) e = {-1, -1, -1};
    enemies[0].enemyIndex = ENEMY_getEnemyIndexById(1);
    int code = 0;
    maptest::captured([&] { code = NPC_Lua_CreateVsEnemy(L, a, npc, nullptr, enemies); });
    // The battle is refused with -9 because the player is already in one, yet the step count and
    // the look flag must be gone. The transformation is therefore removed even when no battle
    // follows.
    EXPECT_EQ(code, -9);
    EXPECT_EQ(a->data[CHAR_MORPHSTEPS], 0);
    EXPECT_EQ(a->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_MORPHLOOK, 0);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(NPC_Lua_CreateVsEnemy(L, nullptr, npc, nullptr, enemies), -6);
}

// ---- encounters --------------------------------------------------------------------------------------

TEST_F(LuaBattleScript, ARandomEncounterOfOneCharacter) {
    writeEnemies({});
    writeAreas({{1}});
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    const std::string ia = idx(a);
    // Passing the same index twice asks for a random encounter. With this flag set it is refused
    // without a message, unlike the refusal of a party member below, which sends 1337.
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_NOENCOUNT, 1);
    EXPECT_EQ(quiet("Battle.Encount(" + ia + ", " + ia + ")"), "-1");
    EXPECT_TRUE(messages(1).empty());
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_NOENCOUNT, 0);
    leadParty(b, a);
    EXPECT_EQ(quiet("Battle.Encount(" + ia + ", " + ia + ")"), "-1");
    EXPECT_EQ(messages(1), std::vector<std::string>{TRANSLATE_getText(1337)});
    EXPECT_FALSE(anyRecordInUse());
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    // Steps are left waiting in the walk queue so the test can see that a successful start empties
    // it; the refusals above are not checked for this.
    std::snprintf(CHAR_getWalkQueue(a), CHAR_WALKQUEUE_SIZE, "%s", "ccc");
    std::snprintf(LastScriptError, sizeof LastScriptError, "%s", "earlier");
    EXPECT_EQ(quiet("Battle.Encount(" + ia + ", " + ia + ")"), "1");
    EXPECT_STREQ(LastScriptError, "");
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    EXPECT_GE(a->data[CHAR_BATTLEINDEX], 0);
    EXPECT_NE(a->data[CHAR_BATTLEMODE], 0);
}

TEST_F(LuaBattleScript, TheWinEventOfARandomEncounterGetsTheCharacter) {
    writeEnemies({});
    writeAreas({{1}});
    Chara* a = player(1, "alice", 5, 5);
    const std::string ia = idx(a);
    ASSERT_EQ(quiet("Battle.Encount(" + ia + ", " + ia + ")"), "1");
    // Encount answers 1 and not a battle index, so the index has to be read from the character.
    const int u = a->data[CHAR_BATTLEINDEX];
    ASSERT_GE(u, 0);
    ASSERT_EQ(exec("function won(b, n) wonIn, wonBy = b, n end"), "");
    EXPECT_EQ(quiet("Battle.SetWinEvent(nil, 'won', " + std::to_string(u) + ")"), "1");
    BattleArray[u].winSide = 0;
    BATTLE_runWinCallbacks(u);
    EXPECT_EQ(eval("wonIn"), std::to_string(u));
    EXPECT_EQ(eval("wonBy"), ia);
}

TEST_F(LuaBattleScript, AnEncounterWithAnNpcNeedsAnEnemyList) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPENPC);
    const std::string ia = idx(a), in = idx(npc);
    // With an NPC as first argument, a missing or empty list gives -2. The list '1' passes that
    // check and the answer becomes 0. The last three calls do give a list, so their -1 comes from
    // the bad character argument alone.
    EXPECT_EQ(quiet("Battle.Encount(" + in + ", " + ia + ")"), "-2");
    EXPECT_EQ(quiet("Battle.Encount(" + in + ", " + ia + ", '')"), "-2");
    EXPECT_EQ(quiet("Battle.Encount(" + in + ", " + ia + ", '1')"), "0");
    EXPECT_EQ(quiet("Battle.Encount('" + in + "', " + ia + ", '1')"), "-1");
    EXPECT_EQ(quiet("Battle.Encount(" + in + ", -1, '1')"), "-1");
    EXPECT_EQ(quiet("Battle.Encount(" + in + ", 0/0, '1')"), "-1");
}

}  // namespace
