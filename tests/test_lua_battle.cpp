// The Battle script module on the real battle table and a real script state: argument errors, the
// negative codes of bad indexes, the record and entry functions, the rates, the two NLG battle
// settings and the action-queue function of the action events.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "support/battle_fixture.h"

namespace {

// Builds script calls as text, runs them against a real fighting battle and checks both the
// printed answer and the C++ data behind it. Set-up puts a player at side 0, place 0 and an enemy
// at side 1, place 2 into one record, and leaves a second record unclaimed. Tests insert the
// battle and character indexes into the call, send it through quiet(), and then read the record,
// entry or character directly. Raised errors come back as text starting with "ERR:", so a failing
// call is compared just like a returned value.
class LuaBattle : public battletest::BattleFixture {
  protected:
    LuaBattle() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // The path names no message file, so the texts do not depend on the machine. isArgError()
        // and plainError() ask TRANSLATE_getText for the same number instead of spelling the text
        // out.
        TRANSLATE_load("/nonexistent/msg.yml");
        openScript(nullptr);
        battle = fightingBattle();
        // A negative index would make rec() read outside BattleArray. A fatal failure in SetUp
        // makes GoogleTest skip the test body, so no test goes on with it.
        ASSERT_GE(battle, 0);
        free = battle == 0 ? 1 : 0;  // the other record of the table stays free
        player = fighter(0, 0);
        enemy = fighter(1, 2, CHAR_TYPEENEMY);
        ASSERT_TRUE(player && enemy);
    }

    std::string b() const { return std::to_string(battle); }
    static std::string idx(const Chara* c) { return std::to_string(c->data[CHAR_INDEX]); }

    // The value of an expression, with what it printed kept off the output; the stack height of the
    // state must be the same afterwards.
    std::string quiet(const std::string& expr) {
        // The height is taken before the call and compared after it, also when the call raised an
        // error, because one state serves all calls of a test and leftovers would pile up.
        const int top = lua_gettop(L);
        std::string v;
        // GoogleTest permits one stdout capture at a time, so this one has to end before quiet()
        // is entered again.
        testing::internal::CaptureStdout();
        v = eval(expr);
        stdoutText();
        EXPECT_EQ(lua_gettop(L), top) << expr;
        return v;
    }
    // Matches the form Lua gives argument errors: bad argument #N to 'name' (text). The space
    // after the number keeps #1 from matching #10, and the parentheses make sure that the whole
    // message was found, not part of a longer one.
    static bool isArgError(const std::string& r, int arg, int msg) {
        return r.rfind("ERR:", 0) == 0 &&
               r.find("bad argument #" + std::to_string(arg) + " ") != std::string::npos &&
               r.find(std::string("(") + TRANSLATE_getText(msg) + ")") != std::string::npos;
    }
    // The whole text of an error that names no argument. "test:1:" is the chunk name and line that
    // Lua puts in front, so callers can compare with equality.
    static std::string plainError(int msg) { return std::string("ERR:test:1: ") + TRANSLATE_getText(msg); }

    // A reference to the live record, so a read after a script call sees what the call stored.
    // Copy it to keep an earlier state.
    BattleRecord& rec() { return BattleArray[battle]; }

    // An index inside the table whose record is unclaimed. It exercises other paths than 99 or
    // 9999, which name no record at all.
    int free = -1;
    Chara* player = nullptr;
    Chara* enemy = nullptr;
};

// ---- argument errors ---------------------------------------------------------------------------------

TEST_F(LuaBattle, WrongCountsAndTypesRaiseTheirArgumentErrors) {
    const std::string p = idx(player);
    // A wrong number of arguments is reported on argument 1 with 2300, whichever one is absent or
    // extra. Most type errors use 3800 plus the argument number, but the MaxCounter pair uses 3800
    // itself, AppendBattleMsg 3802 for its first argument and GetPos 2302. GetTurn('1') shows that
    // a numeric string is not taken as a number there.
    const struct {
        std::string call;
        int arg;  // the argument the error names
        int msg;
    } cases[] = {
        {"Battle.SetMaxCounter(" + b() + ")", 1, 2300},
        {"Battle.SetMaxCounter(" + b() + ", 'x')", 2, 3800},
        {"Battle.GetMaxCounter('x')", 1, 3800},
        {"Battle.GetTurn()", 1, 2300},
        {"Battle.GetTurn('1')", 1, 3801},
        {"Battle.SetTurn(" + b() + ", {})", 2, 3802},
        {"Battle.SetBattleFieldAttribute(" + b() + ", 1, 2)", 1, 2300},
        {"Battle.SetBattleFieldAttribute(" + b() + ", 1, 2, 'x')", 4, 3804},
        {"Battle.UnsetWinEvent(nil)", 1, 3801},
        {"Battle.IsBossBattle(1, 2)", 1, 2300},
        {"Battle.AppendBattleMsg({})", 1, 3802},
        {"Battle.AppendBattleMsg()", 1, 2300},
        {"Battle.GetPos(" + b() + ")", 1, 2300},
        {"Battle.GetPos(nil, " + p + ")", 1, 2302},
        {"Battle.GetEntryData(" + b() + ", " + p + ")", 1, 2300},
        {"Battle.GetEntryData(" + b() + ", " + p + ", 'x')", 3, 3803},
        {"Battle.SetEntryData(" + b() + ", 'x', 2, 1)", 2, 3802},
        {"Battle.SetEntryData(" + b() + ", " + p + ", 5, 'x')", 4, 3804},
        {"Battle.SetExtData(" + b() + ", 'k')", 1, 2300},
        {"Battle.SetExtData('x', 'k', 1)", 1, 3801},
        {"Battle.SetExtData(9999, 'k', 1)", 1, 3801},
        {"Battle.SetExtData(" + b() + ", 5, 1)", 2, 3802},
        {"Battle.GetExtData(9999, 'k')", 1, 3801},
        {"Battle.GetBattleCharacterStatus(" + p + ")", 1, 2300},
        {"Battle.SetBattleCharacterStatus(" + p + ", 1, nil)", 3, 3803},
        {"Battle.GetCurrentBattle('x')", 1, 3801},
        {"Battle.PositionCheck(" + p + ", 'x')", 2, 3802},
    };
    // The call in the failure message runs only if the check failed, since GoogleTest evaluates
    // streamed operands only then.
    for (const auto& c : cases)
        EXPECT_TRUE(isArgError(quiet(c.call), c.arg, c.msg)) << c.call << " -> " << quiet(c.call);

    // These errors name no argument, so the complete text is compared. One function can use both
    // forms: GetExtData raises a plain 3801 for 'x' as the battle, but an argument error for 9999.
    // The rows 256 and -1 of SetTribeRate lie just outside the tribe numbers it accepts, and each
    // has its own message.
    const struct {
        std::string call;
        int msg;
    } plain[] = {
        {"Battle.GetNextBattle()", 3800},
        {"Battle.SetNextBattle()", 3800},
        {"Battle.SetNextBattle(1, 2, 3, 4)", 3800},
        {"Battle.SetDexRearrangeRate('x', 1)", 3800},
        {"Battle.SetDexRearrangeRate(1, 2, 3)", 3800},
        {"Battle.GetDexRearrangeRate()", 3800},
        {"NLG.SetDexRearrangeRate('x')", 3800},
        {"NLG.SetCriticalDamageAddition()", 3800},
        {"NLG.SetTribeRate(1, 2, 'x')", 3800},
        {"NLG.SetTribeRate(256, 2, 1)", 3801},
        {"NLG.SetTribeRate(2, -1, 1)", 3802},
        {"Battle.CalcTribeRate(-1, 2)", 3800},
        {"Battle.CalcTribeRate(1)", 3800},
        {"Battle.CalcAttributeDmgRate(1)", 3800},
        {"Battle.CalcAttributeDmgRate(1, 2, 'x')", 3800},
        {"Battle.CalcTribeDmgRate(1, 'x')", 3800},
        {"Battle.CalcPropScore({}, 1)", 3800},
        {"Battle.CalcPropScore({}, {}, 'x')", 3800},
        {"Battle.CalcPropScore({}, {}, nil)", 3800},  // only an absent third argument reads as 0
        {"Battle.JoinBattle(1)", 3800},
        {"Battle.IsWaitingCommand('x')", 3800},
        {"Battle.ActionSelect(" + p + ", 4, 'x', 0)", 3800},
        {"Battle.GetTechOption(" + p + ", '')", 3800},
        {"Battle.GetTechOption(" + p + ", 999999, 'AR:')", 3800},
        {"Battle.GetTechOption(99999, 'AR:')", 3800},
        {"Battle.SetExtData(" + b() + ", '-1', 1)", 3802},
        {"Battle.SetExtData(" + b() + ", '', 1)", 3802},
        {"Battle.SetExtData(" + b() + ", 'k', {})", 3803},
        {"Battle.GetExtData(" + b() + ")", 3800},
        {"Battle.GetExtData('x', 'k')", 3801},
        {"Battle.GetExtData(" + b() + ", '')", 3802},
    };
    for (const auto& c : plain) EXPECT_EQ(quiet(c.call), plainError(c.msg)) << c.call;
    // This text is spelled in bytes instead of being looked up by number. The literal is split
    // before the 1 because a hex escape takes in all hex digits that follow, so "\xfd1" would be
    // read as one escape.
    EXPECT_EQ(quiet("NLG.SetCriticalDamageAddition('x')"),
              "ERR:test:1: \xb2\xce\xca\xfd"
              "1\xb4\xed\xce\xf3");
}

// ---- bad indexes -----------------------------------------------------------------------------------

TEST_F(LuaBattle, BadOrFreeIndexesAnswerTheirNegativeCodesAndWriteNothing) {
    const std::string f = std::to_string(free);
    const std::string p = idx(player);
    // quiet() shows the first value of a call, select(2, ...) picks the second and select('#',
    // ...) counts them. GetNextBattle answers a battle with two values but a free record with a
    // lone -1, hence the count. The codes are particular to each function: a bad battle is -2 for
    // GetPos but -1 for GetEntryData. Status 27 and entry field 78 are the first numbers past the
    // end.
    const struct {
        std::string call;
        std::string want;
    } cases[] = {
        {"Battle.SetMaxCounter(-3, 1)", "-1"},
        {"select(2, Battle.GetMaxCounter(99))", "-1"},
        {"Battle.SetDexRearrangeRate(99, 1)", "-1"},
        {"select(2, Battle.GetDexRearrangeRate(-1))", "-1"},
        {"select('#', Battle.GetNextBattle(" + f + "))", "1"},
        {"Battle.GetNextBattle(" + f + ")", "-1"},
        {"Battle.SetNextBattle(" + f + ", 3)", "-1"},
        {"Battle.GetTurn(" + f + ")", "-1"},
        {"Battle.SetTurn(99, 1)", "-1"},
        {"select('#', Battle.GetBattleFieldAttribute(" + f + "))", "1"},
        {"Battle.SetBattleFieldAttribute(" + f + ", 1, 2, 3)", "-1"},
        {"Battle.IsBossBattle(" + f + ")", "-1"},
        {"Battle.UnsetWinEvent(" + f + ")", "-1"},
        {"Battle.GetPos('x', " + p + ")", "-2"},
        {"Battle.GetPos(99, " + p + ")", "-2"},
        {"Battle.GetPos(" + b() + ", 99999)", "-3"},
        {"Battle.GetPos(" + f + ", " + p + ")", "-1"},  // a valid record without the character
        {"Battle.GetEntryData(99, " + p + ", 2)", "-1"},
        {"Battle.GetEntryData(" + b() + ", 99999, 2)", "-2"},
        {"Battle.SetEntryData(" + b() + ", " + p + ", 1, 5)", "-4"},
        {"Battle.SetEntryData(" + b() + ", " + p + ", 78, 5)", "-4"},
        {"Battle.GetBattleCharacterStatus(99999, 0)", "-1000"},
        {"Battle.GetBattleCharacterStatus(" + p + ", 27)", "-1001"},
        {"Battle.SetBattleCharacterStatus(" + p + ", -1, 1)", "-1001"},
        {"Battle.GetCurrentBattle(-1)", "-1000"},
        {"Battle.PositionCheck(99999, 1)", "-1"},
        {"Battle.PositionCheck(" + p + ", 25)", "-2"},
        {"Battle.IsWaitingCommand(99999)", "-1"},
        {"Battle.ActionSelect(99999, 4, 10, 0)", "-1"},
        {"Battle.JoinBattle(99999, " + p + ")", "-1"},
        {"Battle.JoinBattle(" + p + ", " + idx(enemy) + ")", "-2"},
        {"Battle.CalcAttributeDmgRate(99999, " + p + ")", "nil"},
        {"Battle.CalcTribeDmgRate(" + p + ", 99999)", "-1"},
    };
    // A copy by value, because comparing rec() with itself after the loop would prove nothing.
    const BattleRecord before = rec();
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.want) << c.call;
    EXPECT_EQ(rec().maxCounterSet, before.maxCounterSet);
    EXPECT_EQ(rec().dexRearrangeSet, before.dexRearrangeSet);

    // A character whose battle index names no record, and one whose battle lost its entry.
    player->data[CHAR_BATTLEINDEX] = 99;
    // 99 names no record and gives -1002, while the free index names a record that lacks this
    // character and gives -1003.
    EXPECT_EQ(quiet("Battle.GetBattleCharacterStatus(" + p + ", 0)"), "-1002");
    player->data[CHAR_BATTLEINDEX] = free;
    EXPECT_EQ(quiet("Battle.GetBattleCharacterStatus(" + p + ", 0)"), "-1003");
    player->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_NONE;
    // CHAR_BATTLEINDEX still holds a usable index here, so the -1 comes from the battle mode.
    EXPECT_EQ(quiet("Battle.GetCurrentBattle(" + p + ")"), "-1");
    EXPECT_EQ(quiet("Battle.PositionCheck(" + p + ", 12)"), "-3");
}

// ---- the record --------------------------------------------------------------------------------------

TEST_F(LuaBattle, RecordSettersStoreWhatTheReadersGiveBack) {
    // A negative turn is stored as 0 and still answered with 1, so a script cannot tell from the
    // result that its value was changed.
    EXPECT_EQ(quiet("Battle.SetTurn(" + b() + ", -5)"), "1");
    EXPECT_EQ(rec().turn, 0);
    EXPECT_EQ(quiet("Battle.SetTurn(" + b() + ", 7)"), "1");
    EXPECT_EQ(quiet("Battle.GetTurn(" + b() + ")"), "7");

    // The expected values agree with keeping the low 8 bits and then capping at 100: 300 - 256 =
    // 44, while -1 becomes 255 and so 100. 1e300 is first held at INT32_MAX, whose low byte is
    // 255, which again gives 100. Neither nil nor NaN raises an error; both store 0.
    const struct {
        const char* rate;
        int stored;
    } rates[] = {{"300", 44}, {"-1", 100}, {"55", 55}, {"nil", 0}, {"1e300", 100}, {"0/0", 0}};
    for (const auto& r : rates) {
        EXPECT_EQ(quiet("Battle.SetDexRearrangeRate(" + b() + ", " + r.rate + ")"), "1");
        EXPECT_EQ(rec().dexRearrangeRate, r.stored) << r.rate;
        EXPECT_EQ(quiet("select(2, Battle.GetDexRearrangeRate(" + b() + "))"), std::to_string(r.stored));
    }
    EXPECT_EQ(quiet("Battle.GetDexRearrangeRate(" + b() + ")"), "1");

    // The first result tells whether a limit was set, not the limit itself: 0 before SetMaxCounter
    // and 1 after it. The limit is the second result.
    EXPECT_EQ(quiet("Battle.GetMaxCounter(" + b() + ")"), "0");
    EXPECT_EQ(quiet("Battle.SetMaxCounter(" + b() + ", 3)"), "1");
    EXPECT_EQ(quiet("Battle.GetMaxCounter(" + b() + ")"), "1");
    EXPECT_EQ(quiet("select(2, Battle.GetMaxCounter(" + b() + "))"), "3");
    // The limit may be set on a free record too.
    EXPECT_EQ(quiet("Battle.SetMaxCounter(" + std::to_string(free) + ", 2)"), "1");

    // A claimed record has no next wave argument yet.
    EXPECT_EQ(quiet("select(2, Battle.GetNextBattle(" + b() + "))"), "-1");
    // Success is 0 here, whereas SetTurn and SetMaxCounter answer 1. A negative encounter such as
    // -2 is stored as given.
    EXPECT_EQ(quiet("Battle.SetNextBattle(" + b() + ", -2, 9)"), "0");
    EXPECT_EQ(quiet("Battle.GetNextBattle(" + b() + ")"), "-2");
    EXPECT_EQ(quiet("select(2, Battle.GetNextBattle(" + b() + "))"), "9");
    // Leaving out the third argument puts the value back to -1, so the 9 from the call before does
    // not carry over to encounter 4.
    EXPECT_EQ(quiet("Battle.SetNextBattle(" + b() + ", 4)"), "0");
    EXPECT_EQ(rec().nextBattleValue, -1);
    EXPECT_EQ(rec().nextEncounter, 4);

    // 1e20 does not fit a 32-bit int and is held at the largest one instead of wrapping. The
    // reader's second result is fieldAttribute[1].
    EXPECT_EQ(quiet("Battle.SetBattleFieldAttribute(" + b() + ", 16, 3, 1e20)"), "0");
    EXPECT_EQ(quiet("select(2, Battle.GetBattleFieldAttribute(" + b() + "))"), "3");
    EXPECT_EQ(rec().fieldAttribute[2], INT32_MAX);

    // The kind is written straight into the record to show that the answer turns on it: 5 and 6
    // are boss battles, 4 and 1 are not.
    for (const auto& [kind, want] : {std::pair{5, "1"}, {6, "1"}, {4, "0"}, {1, "0"}}) {
        rec().bgKind = kind;
        EXPECT_EQ(quiet("Battle.IsBossBattle(" + b() + ")"), want) << kind;
    }

    rec().winEventSet = 1;
    EXPECT_EQ(quiet("Battle.UnsetPVPWinEvent(" + b() + ")"), "1");
    EXPECT_EQ(rec().winEventSet, 0);
}

TEST_F(LuaBattle, AppendedMessagesJoinTheMovie) {
    // Has to come before the appends, because it starts the text with "M|". Nothing is put between
    // messages: the bar after XY belongs to the first string, and 12 follows it without one of its
    // own.
    BATTLE_movieStart();
    EXPECT_EQ(quiet("Battle.AppendBattleMsg('XY|')"), "0");
    EXPECT_EQ(quiet("Battle.AppendBattleMsg(12)"), "0");  // a number counts as a string
    EXPECT_EQ(std::string(BATTLE_movieText()), "M|XY|12");
}

// ---- entries -----------------------------------------------------------------------------------------

TEST_F(LuaBattle, EntryDataAddressesTheSlotOfTheCharacter) {
    const std::string p = idx(player);
    const std::string e = idx(enemy);
    // A position is side * 10 + place, so the enemy at side 1, place 2 is at 12 and the player at
    // 0.
    EXPECT_EQ(quiet("Battle.GetPos(" + b() + ", " + e + ")"), "12");
    EXPECT_EQ(quiet("Battle.GetEntryPosition(" + b() + ", " + p + ")"), "0");
    // The occupant is named by its index + 1, never by an address.
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", 0)"),
              std::to_string(enemy->data[CHAR_INDEX] + 1));
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", 1)"),
              std::to_string(enemy->data[CHAR_INDEX] + 1));
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", 2)"), "2");
    // Reading a field outside the range gives nil, whereas writing one answers -4.
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", 78)"), "nil");
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", -1)"), "nil");
    // The result is checked in the entry itself, since a wrong field number shared by reader and
    // writer would go unnoticed in a round trip through the script.
    EXPECT_EQ(quiet("Battle.SetEntryData(" + b() + ", " + e + ", 67, 4)"), "0");
    EXPECT_EQ(entryOf(enemy)->data[BATTLE_ENTRY_POISON], 4);
    EXPECT_EQ(quiet("Battle.SetEntryData(" + b() + ", " + e + ", 74, 2^40)"), "0");
    EXPECT_EQ(entryOf(enemy)->data[BATTLE_ENTRY_ATTRREVERSE], INT32_MAX);
}

TEST_F(LuaBattle, EntryDataKeepsTheItemsWonAndThePlaceNumbers) {
    const std::string e = idx(enemy);
    BattleEntry* entry = entryOf(enemy);
    // Set from C++ because scripts are refused this field. The 7 must survive the refused writes
    // and is read back at the end.
    entry->data[BATTLE_ENTRY_GETITEM1] = 7;
    const BattleEntry before = *entry;
    // Each refused with -4, writing nothing: the items won belong to the battle (77 is refused before
    // its value's type is looked at), position numbers are 0-9 and sides 0 or 1.
    const std::pair<int, std::string> refused[] = {
        {75, "5"}, {76, "-1"}, {77, "'x'"}, {2, "10"}, {2, "-1"}, {2, "102"}, {2, "0/0"}, {3, "2"}, {3, "-1"},
    };
    // A place of 102 is refused outright, not reduced to something in range, and NaN is refused as
    // well.
    for (const auto& [field, value] : refused) {
        const std::string call =
            "Battle.SetEntryData(" + b() + ", " + e + ", " + std::to_string(field) + ", " + value + ")";
        EXPECT_EQ(quiet(call), "-4") << call;
    }
    // Compares every int of the entry, so a refused call that wrote to some other field would also
    // show up.
    for (int f = 0; f < BATTLE_ENTRY_DATANUM; ++f) EXPECT_EQ(entry->data[f], before.data[f]) << f;
    // For a writable field the type is checked before the range, so 'x' raises an error instead of
    // answering -4.
    EXPECT_TRUE(isArgError(quiet("Battle.SetEntryData(" + b() + ", " + e + ", 2, 'x')"), 4, 3804));

    // Within their ranges they are written.
    EXPECT_EQ(quiet("Battle.SetEntryData(" + b() + ", " + e + ", 2, 7)"), "0");
    EXPECT_EQ(quiet("Battle.SetEntryData(" + b() + ", " + e + ", 3, 1)"), "0");
    EXPECT_EQ(entry->data[BATTLE_ENTRY_BID], 7);
    EXPECT_EQ(entry->data[BATTLE_ENTRY_SIDE], 1);
    // Items won can be read though not written. The entry is also still found after its place
    // number went from 2 to 7, so the lookup does not go by that number.
    EXPECT_EQ(quiet("Battle.GetEntryData(" + b() + ", " + e + ", 75)"), "7");
}

TEST_F(LuaBattle, CharacterStatusesMapToTheirEntryInts) {
    const std::string p = idx(player);
    // The rows include both ends of the status range, 0 and 26. Each writes 100 plus its own
    // number, so a value that lands in another row's field cannot pass for the right one.
    const struct {
        int status;
        int field;
    } cases[] = {{0, BATTLE_ENTRY_ATKABSORB},    {10, BATTLE_ENTRY_AMNESIA},
                 {16, BATTLE_ENTRY_RECOVERY},    {21, BATTLE_ENTRY_DANCETURN},
                 {23, BATTLE_ENTRY_MAGICDAMAGE}, {26, BATTLE_ENTRY_AMNESIAFLAG}};
    for (const auto& c : cases) {
        const std::string s = std::to_string(c.status);
        EXPECT_EQ(quiet("Battle.SetBattleCharacterStatus(" + p + ", " + s + ", " +
                        std::to_string(100 + c.status) + ")"),
                  "1");
        EXPECT_EQ(entryOf(player)->data[c.field], 100 + c.status) << c.status;
        EXPECT_EQ(quiet("Battle.GetBattleCharacterStatus(" + p + ", " + s + ")"),
                  std::to_string(100 + c.status));
    }
    EXPECT_EQ(quiet("Battle.GetCurrentBattle(" + p + ")"), b());
}

TEST_F(LuaBattle, CommandsAreWaitedForAndEnteredOnlyWhileChoosing) {
    const std::string p = idx(player);
    // Two things make the player waited for: the choosing mode and a command slot that still holds
    // -1.
    player->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    player->data[CHAR_BATTLECOM1] = -1;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + p + ")"), "1");
    // A player without a battle pet enters two commands.
    player->data[CHAR_BATTLECOM1] = 4;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + p + ")"), "1");
    player->data[CHAR_BATTLECOM4] = 4;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + p + ")"), "0");
    // ActionSelect refuses with -2 in the same state in which IsWaitingCommand answers 0.
    EXPECT_EQ(quiet("Battle.ActionSelect(" + p + ", 4, 12, 0)"), "-2");
    // With a battle pet one command is all.
    player->data[CHAR_BATTLECOM4] = -1;
    // 0 is a real pet slot, and -1 means no battle pet. CHAR_BATTLECOM1 is still filled from
    // above, so the pet alone turns the answer from 1 to 0.
    player->data[CHAR_DEFAULTPET] = 0;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + p + ")"), "0");
    player->data[CHAR_DEFAULTPET] = -1;
    // Automatic battle switched on and not prepared: nothing is waited for.
    player->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_AUTOBATTLE;
    // An empty first command would be waited for, as at the start of the test, so the 0 that
    // follows is due to the automatic battle flag.
    player->data[CHAR_BATTLECOM1] = -1;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + p + ")"), "0");
    EXPECT_EQ(quiet("Battle.ActionSelect(" + p + ", 4, 12, 0)"), "-2");
    player->data[CHAR_WORKFLG] = 0;
    // An enemy choosing counts as waited for; a fighter not choosing does not.
    enemy->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + idx(enemy) + ")"), "1");
    enemy->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    EXPECT_EQ(quiet("Battle.IsWaitingCommand(" + idx(enemy) + ")"), "0");
    EXPECT_EQ(quiet("Battle.ActionSelect(" + idx(enemy) + ", 4, 0, 0)"), "-2");
    // Entered as a client would: the first command slots take it.
    EXPECT_EQ(quiet("Battle.ActionSelect(" + p + ", 4, 12, 'x')"), "0");
    EXPECT_EQ(player->data[CHAR_BATTLECOM1], 4);
    EXPECT_EQ(player->data[CHAR_BATTLECOM2], 12);
}

// ---- rates -------------------------------------------------------------------------------------------

TEST_F(LuaBattle, TribeAndAttributeRates) {
    // Rates are set in percent and read as a factor: 40 gives 0.4. A pair that was not set, such
    // as 3 and 13, reads as 0, not 1.
    EXPECT_EQ(quiet("NLG.SetTribeRate(3, 12, 40)"), "40");
    EXPECT_EQ(quiet("Battle.CalcTribeRate(3, 12)"), "0.4");
    EXPECT_EQ(quiet("Battle.CalcTribeRate(3, 13)"), "0");
    // Data.SetTribeMapValue feeds the same rates that CalcTribeRate reads, and values above 100
    // are kept: 150 gives 1.5.
    EXPECT_EQ(quiet("Data.SetTribeMapValue(1, 2, 150)"), "150");
    EXPECT_EQ(quiet("Battle.CalcTribeRate(1, 2)"), "1.5");

    // Without attributes the attribute term is 0 and the rate 1.
    EXPECT_EQ(quiet("Battle.CalcAttributeDmgRate(" + idx(player) + ", " + idx(enemy) + ", 1)"), "1");
    // The expected value is also divided and printed by Lua, so both sides have the same number
    // format.
    EXPECT_EQ(quiet("Battle.CalcTribeDmgRate(" + idx(player) + ", " + idx(enemy) + ")"),
              quiet("tostring(" + std::to_string(BATTLE_calcTribeDmgRate(player, enemy)) + " / 100)"));
}

TEST_F(LuaBattle, PropScoreWeighsTheFourElements) {
    // A negative want is only a mark for "must not raise an error"; the value itself is then not
    // compared. Empty tables are accepted and give the neutral 1. The magic weight raises the
    // excess over 1 from 0.003 to 0.0035.
    const struct {
        std::string call;
        double want;
    } cases[] = {
        {"Battle.CalcPropScore({10, 0, 0, 0}, {0, 10, 0, 0})", 1.003},
        {"Battle.CalcPropScore({10, 0, 0, 0}, {0, 10, 0, 0}, 1)", 1.0035},  // the magic weight 35
        {"Battle.CalcPropScore({10, 0, 0, 0}, {0, 10, 0, 0}, 0)", 1.003},
        {"Battle.CalcPropScore({}, {})", 1.0},
        {"Battle.CalcPropScore({1e300, 0/0, 'x'}, {-1e300, 0, 0, 0})", -1},  // held values, no wrap
    };
    for (const auto& c : cases) {
        const std::string v = quiet("tostring(" + c.call + ")");
        if (c.want < 0) {
            EXPECT_EQ(v.rfind("ERR", 0), std::string::npos) << c.call;
            continue;
        }
        // The tolerance is far below the 0.0005 between the plain and the magic result, so the two
        // cannot be confused.
        EXPECT_NEAR(std::stod(v), c.want, 1e-6) << c.call;
    }
}

// ---- extension data ------------------------------------------------------------------------------------

TEST_F(LuaBattle, ExtensionValuesReadBackAsWritten) {
    const struct {
        const char* value;
        const char* back;
    } cases[] = {{"2.5", "2.5"}, {"3.0", "3"}, {"'txt'", "txt"}, {"2^40", "1099511627776"}, {"-7", "-7"}};
    // Every round reuses the key 'k', so a new value also has to replace the type of the old one,
    // from number to text and back.
    for (const auto& c : cases) {
        EXPECT_EQ(quiet(std::string("Battle.SetExtData(") + b() + ", 'k', " + c.value + ")"), "0");
        EXPECT_EQ(quiet("Battle.GetExtData(" + b() + ", 'k')"), c.back) << c.value;
    }
    // The last round left -7, a whole number that fits 32 bits and is kept as Int. 2^40 does not
    // fit, so it is kept as Double and still reads back exactly.
    EXPECT_EQ(ExtData_find(rec().extData, "k")->kind, ExtValue::Int);
    EXPECT_EQ(quiet("Battle.SetExtData(" + b() + ", 'k', 2^40)"), "0");
    EXPECT_EQ(ExtData_find(rec().extData, "k")->kind, ExtValue::Double);
    // An explicit nil counts as the third argument and is accepted, after which the key reads as
    // nil. Leaving the argument out raises 2300 instead.
    EXPECT_EQ(quiet("Battle.SetExtData(" + b() + ", 'k', nil)"), "0");
    EXPECT_EQ(quiet("Battle.GetExtData(" + b() + ", 'k')"), "nil");
    // A free record keeps values too.
    EXPECT_EQ(quiet("Battle.SetExtData(" + std::to_string(free) + ", 'k', 1)"), "0");
}

// ---- global settings ---------------------------------------------------------------------------------

TEST_F(LuaBattle, NlgBattleSettings) {
    // The rows build on each other, so their order matters. Without a second argument both rates
    // change, 1 changes only the first rate, 2 only the second, and 3 neither, though the answer
    // is still 1. 300 becomes 44 and -1 becomes 100, as in the battle's own setting.
    const struct {
        std::string call;
        int pve, pvp;
    } cases[] = {
        {"NLG.SetDexRearrangeRate(30)", 30, 30},
        {"NLG.SetDexRearrangeRate(300, 1)", 44, 30},
        {"NLG.SetDexRearrangeRate(-1, 2)", 44, 100},
        {"NLG.SetDexRearrangeRate(5, 3)", 44, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quiet(c.call), "1");
        EXPECT_EQ(GameRules.globaldexrearrangeratepve, c.pve) << c.call;
        EXPECT_EQ(GameRules.globaldexrearrangeratepvp, c.pvp) << c.call;
    }

    // true stores mode 0 and false mode 2, while a number is stored as the mode itself, held to 32
    // bits. A missing rate gives 1.5. The expected 2.2 goes through float because the comparison
    // is exact and float cannot hold 2.2; 1.5 and 1.75 are exact in both types.
    const struct {
        std::string call;
        int mode;
        double rate;
    } crit[] = {
        {"NLG.SetCriticalDamageAddition(true)", 0, 1.5},
        {"NLG.SetCriticalDamageAddition(false, 2.2)", 2, static_cast<double>(2.2f)},
        {"NLG.SetCriticalDamageAddition(1, 1.75)", 1, 1.75},
        {"NLG.SetCriticalDamageAddition(1e40)", INT32_MAX, 1.5},
    };
    for (const auto& c : crit) {
        EXPECT_EQ(quiet("select('#', " + c.call + ")"), "0");
        EXPECT_EQ(GameRules.criticaldmgmode, c.mode) << c.call;
        EXPECT_EQ(GameRules.criticalrate, c.rate) << c.call;
    }
}

// ---- the action queue ----------------------------------------------------------------------------------

class LuaBattleQueue : public LuaBattle {
  protected:
    // The base set-up has to run first, since it provides the script state and the battle index
    // used below. The function is bound to a global name so that script text can call it directly.
    void SetUp() override {
        LuaBattle::SetUp();
        lua_pushcfunction(L, BATTLE_enqueueAction);
        lua_setglobal(L, "queue");
        BattleActionQueueCount = 0;
        BATTLE_actionQueueBattle = battle;
    }
    // The queue and its battle index are globals that outlive the test. Setting the count to 0
    // keeps later code from reading entries that point to this test's fighters.
    void TearDown() override {
        BattleActionQueueCount = 0;
        BATTLE_actionQueueBattle = -1;
        LuaBattle::TearDown();
    }
};

TEST_F(LuaBattleQueue, QueuesFightersOfTheRunningBattleUpToAHundred) {
    const std::string p = idx(player);
    EXPECT_EQ(quiet("select('#', queue(" + p + ", 4, 12, 7300))"), "0");
    ASSERT_EQ(BattleActionQueueCount, 1);
    EXPECT_EQ(BattleActionQueue[0].chara, player);
    EXPECT_EQ(BattleActionQueue[0].kind, 4);
    EXPECT_EQ(BattleActionQueue[0].target, 12);
    EXPECT_EQ(BattleActionQueue[0].techId, 7300);
    // Numbers beyond 32 bits and NaN are held, never wrapped.
    EXPECT_EQ(quiet("select('#', queue(" + p + ", 2^40, 0/0))"), "0");
    EXPECT_EQ(BattleActionQueue[1].kind, INT32_MAX);
    EXPECT_EQ(BattleActionQueue[1].target, INT32_MIN);
    // The technique was left out of the call and reads as 0.
    EXPECT_EQ(BattleActionQueue[1].techId, 0);

    // These messages end with a newline, which is part of the text compared.
    EXPECT_EQ(quiet("queue(99999, 4, 1, 1)"), "ERR:test:1: invalid charIndex 99999\n");
    EXPECT_EQ(quiet("queue(-1, 4, 1, 1)"), "ERR:test:1: invalid charIndex -1\n");
    player->data[CHAR_BATTLEINDEX] = free;
    EXPECT_EQ(quiet("queue(" + p + ", 4, 1, 1)"),
              "ERR:test:1: invalid BattleIndex " + p + " " + std::to_string(free) + "\n");
    player->data[CHAR_BATTLEINDEX] = battle;
    // -1 means that no battle is running its actions. Even a fighter with the right battle index
    // is refused then.
    BATTLE_actionQueueBattle = -1;
    EXPECT_EQ(quiet("queue(" + p + ", 4, 1, 1)"), "ERR:test:1: invalid BattleIndex " + p + " " + b() + "\n");
    BATTLE_actionQueueBattle = battle;
    EXPECT_EQ(BattleActionQueueCount, 2);

    // The loop includes both ends, so it adds 98 entries to the 2 already queued and fills the
    // queue to exactly 100. The refused calls above took no place, or the loop would fail before
    // its end.
    EXPECT_EQ(exec("for i = 3, 100 do queue(" + p + ", 4, 12, 0) end"), "");
    EXPECT_EQ(BattleActionQueueCount, 100);
    EXPECT_EQ(quiet("queue(" + p + ", 4, 12, 0)"), "ERR:test:1: queue is full\n");
    EXPECT_EQ(BattleActionQueueCount, 100);
}

}  // namespace
