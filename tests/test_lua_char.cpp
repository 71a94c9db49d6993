// The Char script module through a real script state on real character and item tables: record fields,
// event flags and counters, items, gold and titles, the two key-value stores and identifier texts, the
// argument errors and codes of bad input, and the module's table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "npc/npc_services.h"
#include "test_char_fixture.h"
#include "test_quiet_calls.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

constexpr int kMsgBadIndexFormat = 3807;  // "参数错误: %s"; 3809 is not in the catalogue

// Every test starts with two players, a pet, an enemy and an NPC, and the script state holds
// globals of the same names with their indexes. So "a" in a Lua expression and `a` in C++ mean the
// same character. A test runs an expression with call() or, where an error is expected, raised(),
// and then checks the record, the item table or the key-value stores behind it.
class LuaChar : public worldtest::ItemFixture, protected scripttest::QuietCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        GameRules.bankpage = 1;
        // With 1 here a wallet holds at most 10000 gold, as the AddGold test shows: 10000 is
        // accepted and one more is refused.
        GameRules.maxgoldhave = 1;
        openScript(nullptr);  // the calls name fields by number
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 12, 10);
        // This number becomes the second half of the player's identifier, as in "abc:2".
        a->data[CHAR_REGISTNUMBER] = 2;
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        enemy = worldtest::newChara(2, CHAR_TYPEENEMY);
        npc = worldtest::newChara(2, CHAR_TYPENPC);
        // The three pointers must be checked before the next statement, because idx() reads
        // through them.
        ASSERT_TRUE(pet && enemy && npc);
        ASSERT_EQ(exec("a = " + idx(a) + "; b = " + idx(b) + "; pet = " + idx(pet) +
                       "; enemy = " + idx(enemy) + "; npc = " + idx(npc)),
                  "");
        // Whatever was sent while the characters were set up is dropped last, so a test that
        // counts packets sees those of its own calls alone.
        clearSent();
    }
    // The script state is opened after the base set-up and closed before the base tear-down, so it
    // never outlives the tables its functions work on.
    void TearDown() override {
        closeScript();
        ItemFixture::TearDown();
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    Chara* pet = nullptr;
    Chara* enemy = nullptr;
    Chara* npc = nullptr;
};

// ---- the module's table ----------------------------------------------------------------------------

TEST_F(LuaChar, TableHoldsItsRowsInTheModulesOrder) {
    // The list is compared with the registration array itself, because a Lua table keeps no order.
    // A function added to the module has to be entered here at the same position, or the test
    // fails.
    const std::vector<std::string> expected = {"GetData",
                                               "SetData",
                                               "NowEvent",
                                               "EndEvent",
                                               "GlobalEvent",
                                               "GlobalTEvent",
                                               "GlobalGAEvent",
                                               "LocalEvent",
                                               "LocalCount",
                                               "AddGold",
                                               "FindItemId",
                                               "GetItemIndex",
                                               "DelItem",
                                               "GiveItem",
                                               "HaveItem",
                                               "ItemSlot",
                                               "ItemNum",
                                               "HavePet",
                                               "AddPet",
                                               "GivePet",
                                               "GetPet",
                                               "DelPet",
                                               "DelSlotPet",
                                               "PetNum",
                                               "DropPet",
                                               "Warp",
                                               "PartyNum",
                                               "GetPartyMember",
                                               "DischargeParty",
                                               "GetLevelExp",
                                               "LevelExp",
                                               "GetNextExp",
                                               "AddSkill",
                                               "DelSkill",
                                               "GetSkillLevel",
                                               "GetSkillLv",
                                               "HaveSkill",
                                               "GetSkillID",
                                               "GetSkillId",
                                               "GetSkillExp",
                                               "SetSkillLevel",
                                               "SetSkillExp",
                                               "GetGuildID",
                                               "GetTitle",
                                               "GetBattleIndex",
                                               "GetHousePet",
                                               "GetPoolPet",
                                               "GetHouseItem",
                                               "GetPoolItem",
                                               "IsFeverTime",
                                               "FeverStart",
                                               "FeverStop",
                                               "SetWalkPreEvent",
                                               "SetWalkPostEvent",
                                               "SetPostOverEvent",
                                               "SetLoopEvent",
                                               "SetTalkedEvent",
                                               "SetWindowTalkedEvent",
                                               "SetItemPutEvent",
                                               "HaveGuild",
                                               "GetGuildTitle",
                                               "CheckTitle",
                                               "HaveItemID",
                                               "HaveItemPos",
                                               "SetItemIndex",
                                               "GetPetEnemyId",
                                               "GetTitleIndex",
                                               "GetGold",
                                               "SetWatchEvent",
                                               "GetSkillSeqNo",
                                               "SetSkillSeqNo",
                                               "UpCharStatus",
                                               "JoinParty",
                                               "MovePet",
                                               "GetExtData",
                                               "SetExtData",
                                               "GetTempData",
                                               "SetTempData",
                                               "GetUUID",
                                               "SetDummy",
                                               "IsDummy",
                                               "GetSuitCount",
                                               "GetSuitId",
                                               "CreateDummy",
                                               "DelDummy",
                                               "GetCharPointer",
                                               "DelItemBySlot",
                                               "MoveArray",
                                               "LeaveParty",
                                               "GetTitleBySlot",
                                               "GetTitleNameBySlot",
                                               "MoveItem",
                                               "CalcConsumeFp",
                                               "TradeItem",
                                               "TradePet",
                                               "SetPetDepartureState",
                                               "SetPetDepartureStateAll",
                                               "SaveToDb",
                                               "UnsetWalkPostEvent",
                                               "UnsetWalkPreEvent",
                                               "UnsetPostOverEvent",
                                               "UnsetLoopEvent",
                                               "UnsetTalkedEvent",
                                               "UnsetWindowTalkedEvent",
                                               "UnsetItemPutEvent",
                                               "UnsetWatchEvent",
                                               "SetPoolItem",
                                               "RemovePoolItem",
                                               "GetMyRoomFloor",
                                               "SimpleLogout",
                                               "Ban",
                                               "SetSkillAction",
                                               "SetAutoWalk",
                                               "AddCrystal",
                                               "SwitchBag",
                                               "ItemMoveBag",
                                               "GetBagPage"};
    std::vector<std::string> names;
    // The array has no stored length; a row with a null name ends it.
    for (const luaL_Reg* r = LuaModule_Char; r->name; ++r) {
        names.push_back(r->name);
        EXPECT_NE(r->func, nullptr) << r->name;
    }
    EXPECT_EQ(names, expected);
}

// ---- GetData and SetData ----------------------------------------------------------------------------

TEST_F(LuaChar, GetDataReadsSlotsTextsAndFlags) {
    a->data[CHAR_HP] = 321;
    a->data[CHAR_FLG] = 1 << CHAR_FLG_PARTYCHAT;
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_NOENCOUNT, 1);
    // The field number selects the storage. Small numbers are data slots, so 12 is the hit points.
    // Numbers from 4000 are texts, 6005 and 10005 both read flag 5, and 8003 reads a work flag.
    // Fields that cannot be read give nil, and so do a character index or a field number passed as
    // text.
    const struct {
        std::string expr;
        std::string expect;
    } cases[] = {
        {"Char.GetData(a, 4000)", "alice"},
        {"Char.GetData(a, 4002)", "acc_alice"},
        {"Char.GetData(a, 12)", "321"},
        {"Char.GetData(a, 1)", idx(a)},  // links are read, only pointers are not
        {"Char.GetData(a, 6005)", "1"},
        {"Char.GetData(a, 10005)", "1"},
        {"Char.GetData(a, 6004)", "0"},
        {"Char.GetData(a, 8003)", "1"},
        {"Char.GetData(a, 12000)", "nil"},
        {"Char.GetData(a, -1)", "nil"},
        {"Char.GetData(a, 686)", "nil"},
        {"Char.GetData(a, 3999)", "nil"},
        {"Char.GetData(a, 4005)", "nil"},
        {"Char.GetData(a, 416)", "nil"},
        {"Char.GetData(a, 417)", "nil"},
        {"Char.GetData(a, 600)", "nil"},
        {"Char.GetData(a, 645)", "nil"},
        {"Char.GetData(a, 683)", "nil"},
        {"Char.GetData(pet, 524)", "nil"},                                   // a pet's owner
        {"Char.GetData(a, 524)", std::to_string(a->data[CHAR_ENCOUNTLOW])},  // a player's encounter rate
        {"Char.GetData('" + idx(a) + "', 1)", "nil"},
        {"Char.GetData(a, '12')", "nil"},
        {"Char.GetData(-1, 12)", "nil"},
        {"Char.GetData(" + std::to_string(CHAR_charaNum) + ", 12)", "nil"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
    std::string console;
    // Flag 11 behaves differently from the unreadable fields above: it answers 0 instead of nil
    // and leaves an error line on the console.
    EXPECT_EQ(call("Char.GetData(a, 6011)", &console), "0");
    EXPECT_NE(console.find("Error"), std::string::npos) << console;
}

TEST_F(LuaChar, SetDataWritesAndAnswersTheFlagsPreviousState) {
    std::strcpy(LastScriptError, "earlier");
    // The answer is the state before the write, so setting a clear flag gives 0. Fields from 10000
    // go by Lua truth, where the number 0 counts as true, and nil is what clears the flag. Fields
    // from 6000 go by the number, so 0 clears there.
    EXPECT_EQ(call("Char.SetData(a, 10005, 0)"), "0");  // 0 is true as a boolean
    EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, a, 5), 1);
    EXPECT_EQ(call("NL.GetErrorStr()"), "");
    EXPECT_EQ(call("Char.SetData(a, 10005, nil)"), "1");
    EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, a, 5), 0);
    EXPECT_EQ(call("Char.SetData(a, 6005, 1)"), "0");
    EXPECT_EQ(call("Char.SetData(a, 6005, 0)"), "1");
    EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, a, 5), 0);
    EXPECT_EQ(call("Char.SetData(a, 8003, 1)"), "0");
    EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_NOENCOUNT), 1);
    std::string console;
    // The refused flag answers 0, the same as a flag that was clear, so the whole flag word is
    // compared to prove that nothing was written.
    const int flags = a->data[CHAR_FLG];
    EXPECT_EQ(call("Char.SetData(a, 6011, 1)", &console), "0");
    EXPECT_EQ(a->data[CHAR_FLG], flags);
    EXPECT_NE(console.find("Error"), std::string::npos);

    EXPECT_EQ(call("Char.SetData(a, 12, 77)"), "1");
    EXPECT_EQ(a->data[CHAR_HP], 77);
    // Digits given as text are converted, but a text that is no number is not refused: it answers
    // 1 and writes 0.
    EXPECT_EQ(call("Char.SetData(a, 12, '78')"), "1");
    EXPECT_EQ(a->data[CHAR_HP], 78);
    EXPECT_EQ(call("Char.SetData(a, 12, 'x')"), "1");
    EXPECT_EQ(a->data[CHAR_HP], 0);
    EXPECT_EQ(call("Char.SetData(a, 57, 1e300)"), "1");  // held at the int's end, never wrapped
    EXPECT_EQ(a->data[CHAR_GOLD], INT32_MAX);
}

TEST_F(LuaChar, SetDataOfTextsCutsAt31BytesAndTakesTextForms) {
    // The third column says whether the console reports a missing source text. A table and a
    // boolean have no text form, so they store an empty text and print the line; nil stores an
    // empty text silently, and a number is written as its digits.
    const struct {
        std::string value;
        std::string expect;
        bool nullSourceLine;
    } cases[] = {
        {"'bob'", "bob", false}, {"string.rep('x', 40)", std::string(31, 'x'), false},
        {"nil", "", false},      {"12", "12", false},
        {"{}", "", true},        {"true", "", true},
    };
    for (const auto& k : cases) {
        std::string console;
        EXPECT_EQ(call("Char.SetData(a, 4001, " + k.value + ")", &console), "1") << k.value;
        EXPECT_EQ(std::string(CHAR_getChar(a, CHAR_OWNTITLE)), k.expect) << k.value;
        EXPECT_EQ(console.find("null src") != std::string::npos, k.nullSourceLine) << k.value << console;
    }
    // A GBK character is never split: 30 bytes and a double byte make 32, the double byte goes.
    ASSERT_EQ(exec("Char.SetData(a, 4000, string.rep('x', 30) .. '\\186\\186')"), "");
    EXPECT_EQ(std::string(CHAR_getChar(a, CHAR_NAME)), std::string(30, 'x'));
    EXPECT_EQ(call("Char.GetData(a, 4000)"), std::string(30, 'x'));
}

TEST_F(LuaChar, SetDataMarksOnlyAChangedInjury) {
    a->data[CHAR_INJURY] = 3;
    // The mark is cleared first. Writing the 3 that is already there must leave it clear, and
    // writing 4 must set its lowest bit.
    a->data[CHAR_DISPLAYFLG] = 0;
    EXPECT_EQ(call("Char.SetData(a, 41, 3)"), "1");
    EXPECT_EQ(a->data[CHAR_DISPLAYFLG] & 1, 0);
    EXPECT_EQ(call("Char.SetData(a, 41, 4)"), "1");
    EXPECT_EQ(a->data[CHAR_DISPLAYFLG] & 1, 1);
    EXPECT_EQ(a->data[CHAR_INJURY], 4);
}

TEST_F(LuaChar, SetDataRefusesFieldsOutsideTheRecordAndItsLinks) {
    // Whether a field is closed depends on the kind of character as well as on its number: 524 is
    // refused for a pet but open for a player, as the second table below shows.
    const struct {
        const char* who;
        int field;
    } refused[] = {
        {"a", 0},     {"a", 1},     {"a", 251},   {"a", 266},     {"a", 305},   {"a", 308},
        {"a", 415},   {"a", 416},   {"a", 421},   {"a", 473},     {"a", 522},   {"a", 600},
        {"a", 625},   {"a", 642},   {"a", 649},   {"a", 680},     {"a", 683},   {"a", 686},
        {"a", 3999},  {"a", 4005},  {"a", 5999},  {"pet", 524},   {"pet", 525}, {"pet", 534},
        {"pet", 535}, {"npc", 522}, {"npc", 523}, {"enemy", 416}, {"a", 483},   {"a", 498},
    };
    for (const auto& k : refused) {
        Chara* c = std::string(k.who) == "a"     ? a
                   : std::string(k.who) == "pet" ? pet
                   : k.who[0] == 'n'             ? npc
                                                 : enemy;
        // A copy of the whole record is kept and compared byte by byte after the call, so a write
        // that landed in a neighbouring field would be noticed too. Besides the nil answer, each
        // refusal must print a line with "refused".
        Chara before = *c;
        std::string console;
        EXPECT_EQ(
            call("Char.SetData(" + std::string(k.who) + ", " + std::to_string(k.field) + ", 1)", &console),
            "nil")
            << k.who << " " << k.field;
        EXPECT_EQ(std::memcmp(&before, c, sizeof before), 0) << k.who << " " << k.field;
        EXPECT_NE(console.find("refused"), std::string::npos) << k.who << " " << k.field;
    }
    // The refusals show on the console and as nil, but they leave no script error behind.
    EXPECT_EQ(call("NL.GetErrorStr()"), "");
    // The same slots mean plain values for other kinds.
    const struct {
        const char* who;
        Chara* c;
        int field;
    } open[] = {
        {"a", a, CHAR_ENCOUNTLOW}, {"a", a, CHAR_CURRENTSTAMINA}, {"enemy", enemy, CHAR_ENEMY_PETFLG}};
    for (const auto& k : open) {
        EXPECT_EQ(call("Char.SetData(" + std::string(k.who) + ", " + std::to_string(k.field) + ", 9)"), "1");
        EXPECT_EQ(k.c->data[k.field], 9) << k.field;
    }
    // Numbers outside every range are also answered with nil.
    EXPECT_EQ(call("Char.SetData(a, 12000, 1)"), "nil");
    EXPECT_EQ(call("Char.SetData(a, -5, 1)"), "nil");
}

// ---- event flags and counters -----------------------------------------------------------------------

TEST_F(LuaChar, FlagFunctionsReadAndWriteTheEventScriptsStorage) {
    // With a value the call writes and answers the flag number; without one it answers the state.
    // These flags read back as 1, not as a bit of their word.
    EXPECT_EQ(call("Char.NowEvent(a, 5, 1)"), "5");
    EXPECT_EQ(call("Char.NowEvent(a, 5)"), "1");
    EXPECT_EQ(NPC_getNowEvent(a, 5), 1);
    // Flags are kept 32 to a word, and the word number is part of the key. Flag 1030 is word 32,
    // bit 6, so "NowEvent32" holds 64. Flag 2000 is word 62, bit 16.
    EXPECT_EQ(call("Char.NowEvent(a, 1030, 1)"), "1030");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "NowEvent32"), 64);
    EXPECT_EQ(call("Char.EndEvent(a, 2000, 1)"), "2000");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "EndEvent62"), 1 << 16);
    EXPECT_EQ(call("Char.EndEvent(a, 2000)"), "1");

    EXPECT_EQ(call("Char.GlobalEvent(a, 31, 1)"), "31");
    // Global flags answer the masked word instead of 1. Bit 31 is the sign bit, hence -2147483648,
    // so a script must compare with 0 and not test for a positive value.
    EXPECT_EQ(call("Char.GlobalEvent(a, 31)"), "-2147483648");
    EXPECT_NE(NPC_getGlobalFlag(a, 31), 0);
    EXPECT_EQ(call("Char.GlobalEvent(a, 600, 1)"), "600");
    EXPECT_EQ(call("Char.GlobalEvent(a, 600, 0)"), "600");
    // Flag 600 is word 18, bit 24. It was set and cleared again, leaving the word empty.
    const ExtValue* word = ExtData_find(CHAR_getExtData(a), "GlobalFlag18");
    ASSERT_NE(word, nullptr);  // the key stays, holding 0
    EXPECT_EQ(word->i, 0);

    // Flag 300 is word 9, bit 12, so the word and the answer are both 4096. Local flags use the
    // same split but live in the work store.
    EXPECT_EQ(call("Char.GlobalTEvent(a, 300, 1)"), "300");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "GlobalFlagT9"), 1 << 12);
    EXPECT_EQ(call("Char.GlobalTEvent(a, 300)"), std::to_string(1 << 12));
    EXPECT_EQ(call("Char.LocalEvent(a, 300, 1)"), "300");
    EXPECT_EQ(ExtData_getInt(CHAR_getWorkStore(a), "LocalFlag9"), 1 << 12);
    EXPECT_EQ(ExtData_find(CHAR_getExtData(a), "LocalFlag9"), nullptr);  // never saved
    EXPECT_EQ(call("Char.LocalEvent(a, 7, 1)"), "7");
    EXPECT_EQ(call("Char.LocalEvent(a, 7)"), "128");
    EXPECT_NE(NPC_getLocalFlag(a, 7), 0);
}

TEST_F(LuaChar, LocalCountKeepsWholeValuesAndEmptiesItsKeyAtZero) {
    // Writing answers the counter's number and reading answers its value. Writing 0 removes the
    // key, and an absent key reads as 0, so a script cannot tell a counter set to 0 from one never
    // used.
    EXPECT_EQ(call("Char.LocalCount(a, 40, 7)"), "40");
    EXPECT_EQ(ExtData_getInt(CHAR_getWorkStore(a), "LocalCounter40"), 7);
    EXPECT_EQ(call("Char.LocalCount(a, 40)"), "7");
    EXPECT_EQ(call("Char.LocalCount(a, 40, 0)"), "40");
    EXPECT_EQ(ExtData_find(CHAR_getWorkStore(a), "LocalCounter40"), nullptr);
    EXPECT_EQ(call("Char.LocalCount(a, 40)"), "0");
    // 300 does not fit a byte and -70000 does not fit 16 bits, so reading them back shows that the
    // counter is kept at full width. Counter 31 and counter 3 do not disturb each other's checks.
    EXPECT_EQ(call("Char.LocalCount(a, 3, 300)"), "3");
    EXPECT_EQ(call("Char.LocalCount(a, 3)"), "300");
    EXPECT_EQ(call("Char.LocalCount(a, 31, -70000)"), "31");
    EXPECT_EQ(call("Char.LocalCount(a, 31)"), "-70000");
}

TEST_F(LuaChar, PartyGlobalFlagsReachEveryMember) {
    makeParty(a, {b});
    EXPECT_EQ(call("Char.GlobalGAEvent(a, 10, 1)"), "10");
    EXPECT_NE(NPC_getGlobalFlag(a, 10), 0);
    EXPECT_NE(NPC_getGlobalFlag(b, 10), 0);
    // The flag is removed from the leader alone. Asking through b still gives 1024, which is bit
    // 10, from the copy that b holds.
    NPC_clearGlobalFlag(a, 10);
    EXPECT_EQ(call("Char.GlobalGAEvent(b, 10)"), "1024");
    // The call is made through the member this time, and the leader must get the flag as well.
    // Flag 700 is word 21, bit 28. Clearing it through the leader then has to reach the member.
    EXPECT_EQ(call("Char.GlobalGAEvent(b, 700, 1)"), "700");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "GlobalFlag21"), 1 << 28);
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(b), "GlobalFlag21"), 1 << 28);
    EXPECT_EQ(call("Char.GlobalGAEvent(a, 700, 0)"), "700");
    EXPECT_EQ(call("Char.GlobalGAEvent(b, 700)"), "0");
}

TEST_F(LuaChar, FlagFunctionsAnswerTheirCodes) {
    // A wrong type gives -1, an invalid character or one of the wrong kind gives -2, and a flag
    // number outside the range gives -3. NaN and the infinities are of the number type, so as flag
    // numbers they give -3 and not -1.
    const struct {
        std::string expr;
        std::string expect;
    } cases[] = {
        {"Char.EndEvent(a, -1)", "-3"},
        {"Char.EndEvent(a, 3, 'x')", "-1"},
        {"Char.EndEvent(a, '3')", "-1"},
        {"Char.EndEvent('" + idx(a) + "', 3)", "-1"},
        {"Char.EndEvent(-1, 3)", "-2"},
        {"Char.NowEvent(a, 1e30, 1)", "-3"},  // no flag has that number
        {"Char.NowEvent(a, 0/0)", "-3"},
        {"Char.NowEvent(a, -1/0)", "-3"},
        {"Char.LocalCount(a, -2)", "-3"},
        {"Char.LocalCount(a, 4, {})", "-1"},
        {"Char.NowEvent(pet, 5, 1)", "5"},  // now and end flags live in every record
        {"Char.GlobalEvent(pet, 5, 1)", "-2"},
        {"Char.GlobalTEvent(enemy, 5)", "-2"},
        {"Char.GlobalGAEvent(npc, 5)", "-2"},
        {"Char.LocalEvent(pet, 5, 1)", "-2"},
        {"Char.LocalCount(npc, 5, 1)", "-2"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
    // None of the refused calls may leave a key behind in the player's store; the one call that
    // succeeds writes to the pet.
    EXPECT_EQ(ExtData_size(CHAR_getExtData(a)), 0u);
}

// ---- items, gold and titles --------------------------------------------------------------------------

class LuaCharItems : public LuaChar {
  protected:
    // Creates an item and puts it into the slot through CHAR_setItemIndex(), then answers its item
    // index, which is a different number from the slot. The stack size is 1 unless given.
    int give(Chara* c, int slot, int id, int remain = 1) {
        const int index = worldtest::makeItem(id, 0, remain, 20);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        return index;
    }
    static constexpr int kCrystal = 9200;
};

TEST_F(LuaCharItems, SearchesFindEquipmentButCountOnlyTheBag) {
    // The crystal goes into an equipment slot and the two stacks of item 10 into bag slots 9 and
    // 12. FindItemId therefore finds the crystal at 7, but ItemNum counts 0 of it. Item 10 counts
    // 3 + 4 = 7, and ItemSlot counts two used slots and not three.
    const int crystal = give(a, CHAR_ITEMSLOT_CRYSTAL, kCrystal);
    give(a, 9, 10, 3);
    give(a, 12, 10, 4);
    // FindItemId answers a slot and HaveItem an item index. With item 10 in slots 9 and 12, the
    // lower slot is the answer. The slot limit depends on the kind: 27 is the last for players and
    // NPCs and 4 for pets. An empty slot inside the limit gives -2, one beyond it -3.
    const struct {
        std::string expr;
        std::string expect;
    } cases[] = {
        {"Char.FindItemId(a, 9200)", "7"},
        {"Char.HaveItem(a, 9200)", std::to_string(crystal)},
        {"Char.ItemNum(a, 9200)", "0"},
        {"Char.ItemNum(a, 10)", "7"},
        {"Char.ItemSlot(a)", "2"},
        {"Char.FindItemId(a, 10)", "9"},
        {"Char.FindItemId(a, 11)", "-3"},
        {"Char.HaveItem(a, 11)", "-1"},
        {"Char.HaveItem(a, 'x')", "-1"},
        {"Char.HaveItem(-1, 10)", "-2"},
        {"Char.GetItemIndex(a, 7)", std::to_string(crystal)},
        {"Char.GetItemIndex(a, 8)", "-2"},
        {"Char.GetItemIndex(a, 28)", "-3"},
        {"Char.GetItemIndex(pet, 5)", "-3"},
        {"Char.GetItemIndex(pet, 4)", "-2"},
        {"Char.GetItemIndex(npc, 27)", "-2"},
        {"Char.GetItemIndex(a, 1e300)", "-3"},
        {"Char.GetItemIndex(-1, 0)", "-1"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
}

TEST_F(LuaCharItems, SetItemIndexPutsOnlyAnItemThatNothingElseHolds) {
    // The items stand for the different states an index can be in: free, held by another player,
    // held by the same player in another slot, lying on the floor, and out of use. Just the first
    // may be put into a slot.
    const int free = worldtest::makeItem(10, 0);
    const int bobs = give(b, 9, 10);
    const int mine = give(a, 9, 10);
    const int onFloor = worldtest::makeItem(10, 0);
    // A world object number is written into the item directly, which is enough to make it count as
    // lying on the floor.
    ITEM_itemArray[onFloor].part.worldObjIndex = 3;
    const int unused = worldtest::makeItem(10, 0);
    // The index still lies within the table, but the record is no longer in use, so a range check
    // alone would let it through.
    ITEM_itemArray[unused].used = 0;
    const struct {
        std::string item;
        std::string expect;
    } refused[] = {
        {"0", "-3"},
        {std::to_string(ITEM_itemNum), "-3"},
        {std::to_string(unused), "-3"},
        {std::to_string(bobs), "-3"},
        {std::to_string(mine), "-3"},  // already in slot 9
        {std::to_string(onFloor), "-3"},
        {"'x'", "-1"},
    };
    for (const auto& k : refused) {
        EXPECT_EQ(call("Char.SetItemIndex(a, 10, " + k.item + ")"), k.expect) << k.item;
        // After each refusal the target slot must still be empty, so a write made before the
        // checks were complete would be caught.
        EXPECT_EQ(a->data[CHAR_ITEMINDEX + 10], -1) << k.item;
    }
    EXPECT_EQ(ITEM_getCharPointer(bobs), b);
    EXPECT_EQ(call("Char.SetItemIndex(a, 28, " + std::to_string(free) + ")"), "-4");
    EXPECT_EQ(call("Char.SetItemIndex(-1, 10, " + std::to_string(free) + ")"), "-2");
    // On success the answer is what the slot held before. It is -1 here because the slot was
    // empty, the same number that a wrong type gives, so the record is checked as well.
    EXPECT_EQ(call("Char.SetItemIndex(a, 10, " + std::to_string(free) + ")"), "-1");
    EXPECT_EQ(a->data[CHAR_ITEMINDEX + 10], free);
    EXPECT_EQ(ITEM_getCharPointer(free), a);
    // Putting the same item into the slot it already fills is allowed and answers that item.
    // Writing -1 empties the slot, answers the old item and also clears the item's owner.
    EXPECT_EQ(call("Char.SetItemIndex(a, 10, " + std::to_string(free) + ")"), std::to_string(free));
    EXPECT_EQ(call("Char.SetItemIndex(a, 10, -1)"), std::to_string(free));
    EXPECT_EQ(a->data[CHAR_ITEMINDEX + 10], -1);
    EXPECT_EQ(ITEM_getCharPointer(free), nullptr);
    EXPECT_NE(raised("Char.SetItemIndex(a, 10, nil)").find("bad argument #1"), std::string::npos);
}

TEST_F(LuaCharItems, HouseAndBankPlaces) {
    // The numbers 77 and 78 are written straight into the places, and the functions hand them back
    // as stored. Both kinds accept places 0 to 19, so 19 is the last good one and 20 gives -4. An
    // empty place gives -1, as does a house place of a pet.
    CHAR_getPlayerExt(a)->poolItems[3] = 77;
    CHAR_getPlayerExt(a)->houseItems[19] = 78;
    const struct {
        std::string expr;
        std::string expect;
    } cases[] = {
        {"Char.GetPoolItem(a, 0)", "-1"},    {"Char.GetPoolItem(a, 3)", "77"},
        {"Char.GetPoolItem(a, 20)", "-4"},   {"Char.GetPoolItem(a, 'x')", "-2"},
        {"Char.GetPoolItem(-1, 0)", "-3"},   {"Char.GetHouseItem(a, 19)", "78"},
        {"Char.GetHouseItem(a, 20)", "-4"},  {"Char.GetHouseItem(a, -1)", "-4"},
        {"Char.GetHouseItem(pet, 0)", "-1"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
}

TEST_F(LuaCharItems, AddGoldStaysWithinNoneAndTheCeiling) {
    a->data[CHAR_GOLD] = 500;
    EXPECT_EQ(call("Char.AddGold(a, 100)"), "1");
    EXPECT_EQ(a->data[CHAR_GOLD], 600);
    // One change of gold must send exactly one aPc line. Its payload is a mask with bit 27 alone,
    // followed by the new total of 600.
    const auto lines = named(1, "aPc");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(chartest::unescape(chartest::fields(lines[0])[1]), chartest::b62(1 << 27) + "|600|");
    EXPECT_EQ(call("Char.GetGold(a)"), "600");
    // Taking exactly what is there is allowed and leaves 0. One more is refused by the first row
    // below.
    EXPECT_EQ(call("Char.AddGold(a, -600)"), "1");
    EXPECT_EQ(a->data[CHAR_GOLD], 0);
    // Starting from 0, -1 would go below nothing and 10001 above the ceiling of 10000. The value
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits and then look like a harmless
    // success. An amount given as text is a wrong type and gives -1.
    const struct {
        std::string amount;
        std::string expect;
    } cases[] = {
        {"-1", "-3"},    {"10001", "-3"}, {"4294967296", "-3"}, {"-4294967296", "-3"},
        {"1e300", "-3"}, {"0/0", "-3"},   {"'5'", "-1"},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(call("Char.AddGold(a, " + k.amount + ")"), k.expect) << k.amount;
        EXPECT_EQ(a->data[CHAR_GOLD], 0) << k.amount;
    }
    EXPECT_EQ(call("Char.AddGold(a, 10000)"), "1");
    EXPECT_EQ(call("Char.AddGold(a, 1)"), "-3");
    EXPECT_EQ(a->data[CHAR_GOLD], 10000);
    // The sum never wraps: a wallet at the 32-bit end takes nothing more.
    GameRules.maxgoldhave = 1000000;
    // The ceiling has just been raised out of the way, so this tests the addition itself:
    // 2147483647 twice is 4294967294, which would wrap to -2 in 32 bits.
    a->data[CHAR_GOLD] = INT32_MAX;
    EXPECT_EQ(call("Char.AddGold(a, 2147483647)"), "-3");
    EXPECT_EQ(a->data[CHAR_GOLD], INT32_MAX);
    EXPECT_EQ(call("Char.AddGold(-1, 1)"), "-2");
}

TEST_F(LuaCharItems, TitlesOfTheShownEntry) {
    CHAR_getPlayerExt(a)->titles[4] = 321;
    const struct {
        int shown;
        std::string expect;
    } cases[] = {{4, "321"}, {-1, "-1"}, {48, "-1"}};
    // GetTitle checks the shown place and gives -1 for both -1 and 48, while GetTitleIndex hands
    // back the stored number without judging it.
    for (const auto& k : cases) {
        a->data[CHAR_INDEXOFEQTITLE] = k.shown;
        EXPECT_EQ(call("Char.GetTitle(a)"), k.expect) << k.shown;
        EXPECT_EQ(call("Char.GetTitleIndex(a)"), std::to_string(k.shown));
    }
    EXPECT_EQ(call("Char.GetTitle(pet)"), "-3");
    EXPECT_EQ(call("Char.GetTitle('x')"), "-2");
    EXPECT_EQ(call("Char.CheckTitle(a)"), "0");
    EXPECT_EQ(call("Char.CheckTitle(npc)"), "-3");
    // The expression nil == 1 is false, so the argument is a boolean. It gets the wrong-type code
    // -2, whereas a real nil would raise an error.
    EXPECT_EQ(call("Char.CheckTitle(nil == 1)"), "-2");
    EXPECT_EQ(call("Char.GetTitleIndex(-1)"), "-2");
}

// ---- extension data, work store and identifiers -------------------------------------------------------

TEST_F(LuaChar, ExtDataKeepsEachValueAsItWasWritten) {
    // The stored kind follows the value and not its looks. Whole numbers that fit 32 bits are Int;
    // 4294967297, which is 2^32 + 1, and 5.5 are Double; the text '5' stays a text and comes back
    // as a string.
    const struct {
        const char* value;
        const char* expect;  // tostring of the answer
        const char* type;
        ExtValue::Kind kind;
    } cases[] = {
        {"5", "5", "number", ExtValue::Int},
        {"-2147483648", "-2147483648", "number", ExtValue::Int},
        {"5.5", "5.5", "number", ExtValue::Double},
        {"'5'", "5", "string", ExtValue::Text},
        {"4294967297", "4294967297", "number", ExtValue::Double},
        {"-1e300", "-1e+300", "number", ExtValue::Double},
        {"1/0", "inf", "number", ExtValue::Double},
    };
    for (const auto& k : cases) {
        // The same values go through both stores, and the function name decides which one is
        // looked at: "Ext" means the extension data, "Temp" the work store.
        for (const char* fn : {"Ext", "Temp"}) {
            const std::string set = std::string("Char.Set") + fn + "Data(a, 'k', " + k.value + ")";
            const std::string get = std::string("Char.Get") + fn + "Data(a, 'k')";
            EXPECT_EQ(call(set), "0") << set;
            EXPECT_EQ(call(get), k.expect) << set;
            EXPECT_EQ(call("type(" + get + ")"), k.type) << set;
            ExtData* store = fn[0] == 'E' ? CHAR_getExtData(a) : CHAR_getWorkStore(a);
            const ExtValue* v = ExtData_find(store, "k");
            ASSERT_NE(v, nullptr) << set;
            EXPECT_EQ(v->kind, k.kind) << set;
        }
        // The saved form carries it back unchanged: the value a new login reads equals the one written.
        const ExtValue* v = ExtData_find(CHAR_getExtData(a), "k");
        // The value is turned into its database text and type and read back into a fresh store.
        // The kind is compared first, because it tells which member of the value is meaningful.
        ExtData* back = ExtData_create();
        ExtData_setFromDb(back, "k", ExtData_dbText(*v).c_str(), ExtData_dbType(*v));
        const ExtValue* r = ExtData_find(back, "k");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->kind, v->kind) << k.value;
        if (v->kind == ExtValue::Int) {
            EXPECT_EQ(r->i, v->i) << k.value;
        } else if (v->kind == ExtValue::Double) {
            EXPECT_EQ(r->d, v->d) << k.value;
        } else {
            EXPECT_EQ(r->s, v->s) << k.value;
        }
        // The store made for this case is released before the next value.
        ExtData_destroy(back);
    }
    EXPECT_EQ(call("Char.SetExtData(a, 'k', 0/0)"), "0");
    // NaN is unequal to itself, so it has to be recognised with isnan and cannot be a row of the
    // table above.
    EXPECT_TRUE(std::isnan(ExtData_find(CHAR_getExtData(a), "k")->d));
    // Writing nil removes the key, after which reading it gives nil as well.
    EXPECT_EQ(call("Char.SetExtData(a, 'k', nil)"), "0");
    EXPECT_EQ(call("Char.GetExtData(a, 'k')"), "nil");
    EXPECT_EQ(call("Char.SetExtData(a, 'k', nil)"), "0");  // absent: nothing
    EXPECT_EQ(call("Char.SetExtData(a, 7, 1)"), "0");
    // A key given as the number 7 is stored under the text "7".
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "7"), 1);
    EXPECT_EQ(call("Char.GetExtData(a, 7)"), "1");
    // In the work store '-1' is an ordinary key that can be written and read. In the extension
    // data the same key stands for the identifier and cannot be set, as the next two tests show.
    EXPECT_EQ(call("Char.SetTempData(a, '-1', 1)"), "0");
    EXPECT_EQ(call("Char.GetTempData(a, '-1')"), "1");
    EXPECT_EQ(call("Char.GetTempData(pet, '-1')"), "nil");
    // Scripts see the server's own keys.
    ExtData_setString(CHAR_getWorkStore(npc), "LUA_CHAR_LOOPFUNC", "onLoop");
    EXPECT_EQ(call("Char.GetTempData(npc, 'LUA_CHAR_LOOPFUNC')"), "onLoop");
    // A script can also remove such a key with nil, which takes it out of the store for the server
    // as well.
    EXPECT_EQ(call("Char.SetTempData(npc, 'LUA_CHAR_LOOPFUNC', nil)"), "0");
    EXPECT_EQ(ExtData_find(CHAR_getWorkStore(npc), "LUA_CHAR_LOOPFUNC"), nullptr);
}

TEST_F(LuaChar, IdentifiersOfPlayersPetsAndEnemies) {
    // A player's identifier is this text, a colon and the registration number, so "abc" and the 2
    // from the set-up make "abc:2".
    std::snprintf(CHAR_getChar(a, CHAR_CDKEY), CHAR_STRING_LEN, "abc");
    std::snprintf(CHAR_getPetSkills(pet)->uuid, 64, "%s", "petId123");
    // An enemy's identifier runs over its fourth and fifth texts.
    std::memset(CHAR_getChar(enemy, CHAR_OWNERCDKEY), 'e', 2 * CHAR_STRING_LEN);
    std::strcpy(LastScriptError, "earlier");
    const struct {
        std::string expr;
        std::string expect;
    } cases[] = {
        {"Char.GetUUID(a)", "abc:2"},
        {"Char.GetExtData(a, '-1')", "abc:2"},
        {"Char.GetExtData(a, -1)", "abc:2"},
        {"Char.GetUUID(pet)", "petId123"},
        {"Char.GetExtData(pet, '-1')", "petId123"},
        {"Char.GetUUID(enemy)", std::string(2 * CHAR_STRING_LEN, 'e')},
        {"Char.GetUUID(npc)", "nil"},
        {"Char.GetExtData(npc, '-1')", "nil"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
    EXPECT_STREQ(LastScriptError, "earlier");  // none of them empties the error text
}

// The number of arguments of a call written as "Char.F(x, y, ...)" without nested commas.
int lastArg(const std::string& expr) {
    // The count is commas plus one: "Char.GetExtData(-1, 'k')" has one comma and gives 2. An empty
    // argument list would also give 1, so it suits just calls that have at least one argument.
    return static_cast<int>(std::count(expr.begin(), expr.end(), ',')) + 1;
}

TEST_F(LuaChar, ExtensionFunctionsRaiseTheirArgumentErrors) {
    const struct {
        std::string expr;
        // Catalogue text in the error; 0: the invalid index, whose error (its text is empty in the
        // catalogue) names the last argument, as argument -1 counts from the top.
        int msg;
    } cases[] = {
        {"Char.GetExtData(a)", LUA_MSG_BADARG},
        {"Char.SetExtData(a, 'k')", LUA_MSG_BADARG},
        {"Char.GetUUID()", LUA_MSG_BADARG},
        {"Char.GetUUID(a, 1)", LUA_MSG_BADARG},
        {"Char.GetExtData('x', 'k')", LUA_MSG_BADARG1},
        {"Char.GetUUID(nil)", LUA_MSG_BADARG1},
        {"Char.GetExtData(a, '')", LUA_MSG_BADARG2},
        {"Char.GetExtData(a, {})", LUA_MSG_BADARG2},
        {"Char.SetExtData(a, '-1', 1)", LUA_MSG_BADARG2},
        {"Char.SetExtData(a, -1, 1)", LUA_MSG_BADARG2},
        {"Char.SetExtData(a, nil, 1)", LUA_MSG_BADARG2},
        {"Char.SetExtData(a, 'k', true)", LUA_MSG_BADARG3},
        {"Char.SetTempData(a, 'k', {})", LUA_MSG_BADARG3},
        {"Char.SetExtData(a, 'k', print)", LUA_MSG_BADARG3},
        {"Char.GetExtData(-1, 'k')", 0},
        {"Char.SetTempData(" + std::to_string(CHAR_charaNum) + ", 'k', 1)", 0},
        {"Char.GetExtData(1e300, 'k')", 0},
    };
    for (const auto& k : cases) {
        // The empty-text check comes first, so a call that raises nothing stops the test there.
        const std::string err = raised(k.expr);
        ASSERT_FALSE(err.empty()) << k.expr;
        if (k.msg)
            EXPECT_NE(err.find(text(k.msg)), std::string::npos) << k.expr << ": " << err;
        else
            EXPECT_NE(err.find("bad argument #" + std::to_string(lastArg(k.expr)) + " to"), std::string::npos)
                << k.expr << ": " << err;
    }
    EXPECT_EQ(text(kMsgBadIndexFormat), testenv::gbk("参数错误: %s"));
    // Here the last argument is also the first, so the same rule leads to argument 1.
    EXPECT_NE(raised("Char.GetUUID(-1)").find("bad argument #1"), std::string::npos);
    // Several of the failing calls carry a usable key. Neither store may hold anything afterwards,
    // so the arguments must be checked before the first write.
    EXPECT_EQ(ExtData_size(CHAR_getExtData(a)), 0u);
    EXPECT_EQ(ExtData_size(CHAR_getWorkStore(a)), 0u);
}

// ---- argument errors and bad numbers of the whole module ------------------------------------------------

TEST_F(LuaChar, WrongCountsAndNilIndexesRaiseAgainstArgumentOne) {
    // The nil rows have the right number of arguments, so the count check cannot answer in their
    // place. Char.LocalCount() shows that having no arguments is reported as a wrong count and not
    // as a nil character.
    const struct {
        const char* expr;
        int msg;
    } cases[] = {
        {"Char.GetData(a)", LUA_MSG_ARGCOUNT},
        {"Char.GetData(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.SetData(a, 1)", LUA_MSG_ARGCOUNT},
        {"Char.SetData(nil, 1, 1)", LUA_MSG_NILCHAR},
        {"Char.EndEvent(a)", LUA_MSG_ARGCOUNT},
        {"Char.NowEvent(a, 1, 1, 1)", LUA_MSG_ARGCOUNT},
        {"Char.GlobalEvent(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.LocalCount()", LUA_MSG_ARGCOUNT},
        {"Char.AddGold(a)", LUA_MSG_ARGCOUNT},
        {"Char.AddGold(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.FindItemId(a)", LUA_MSG_ARGCOUNT},
        {"Char.HaveItem(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.ItemSlot(a, 1)", LUA_MSG_ARGCOUNT},
        {"Char.ItemNum(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.GetItemIndex(a)", LUA_MSG_ARGCOUNT},
        {"Char.SetItemIndex(a, 1)", LUA_MSG_ARGCOUNT},
        {"Char.SetItemIndex(nil, 1, 1)", LUA_MSG_NILCHAR},
        {"Char.GetHouseItem(a)", LUA_MSG_ARGCOUNT},
        {"Char.GetPoolItem(nil, 1)", LUA_MSG_NILCHAR},
        {"Char.GetGold()", LUA_MSG_ARGCOUNT},
        {"Char.GetTitle(nil)", LUA_MSG_NILCHAR},
        {"Char.CheckTitle(a, 1)", LUA_MSG_ARGCOUNT},
        {"Char.GetTitleIndex(nil)", LUA_MSG_NILCHAR},
    };
    for (const auto& k : cases) {
        const std::string err = raised(k.expr);
        // The position and the text are checked separately, so a failure shows which of the two is
        // wrong.
        EXPECT_NE(err.find("bad argument #1"), std::string::npos) << k.expr << ": " << err;
        EXPECT_NE(err.find(text(k.msg)), std::string::npos) << k.expr << ": " << err;
    }
}

TEST_F(LuaChar, NumbersOutsideEveryRangeGiveCodesNeverAnotherEntry) {
    const std::string big = "4294967296";  // 2^32: cut to 32 bits it would name entry a
    const Chara before = *a;
    // The first four would land on a valid number, or on 0, if their upper bits were dropped:
    // 4294967296 + a has the same low 32 bits as a. The rest are NaN and the infinities; 1e308 *
    // 10 overflows to infinity while the script computes it.
    const std::vector<std::string> indexes = {
        big + " + a", "-" + big + " + a", "2^63", "2^64 + a", "0/0", "1/0", "-1/0", "1e308 * 10"};
    for (const std::string& i : indexes) {
        // The rows are built anew for every index because it is part of the expression. The last
        // row moves it from the character to the field argument. The writing calls matter most: if
        // the index were cut, they would hit player a.
        const struct {
            std::string expr;
            std::string expect;
        } cases[] = {
            {"Char.GetData(" + i + ", 12)", "nil"},        {"Char.SetData(" + i + ", 12, 1)", "nil"},
            {"Char.NowEvent(" + i + ", 1, 1)", "-2"},      {"Char.LocalCount(" + i + ", 1)", "-2"},
            {"Char.AddGold(" + i + ", 1)", "-2"},          {"Char.GetItemIndex(" + i + ", 1)", "-1"},
            {"Char.SetItemIndex(" + i + ", 9, -1)", "-2"}, {"Char.GetTitle(" + i + ")", "-3"},
            {"Char.GetData(a, " + i + ")", "nil"},
        };
        for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.expect) << k.expr;
    }
    // The whole record of player a must be byte for byte what it was before the calls.
    EXPECT_EQ(std::memcmp(&before, a, sizeof before), 0);
}

TEST_F(LuaChar, ThousandRaisingCallsLeaveTheStackAsItWas) {
    // Each raises: a wrong count, a nil index, a nil item index, a bad value, an invalid index.
    const struct {
        // A call is described by its function name and a list of words that the loop below turns
        // into Lua values, so the calls go straight to the stack without compiling an expression.
        const char* function;
        std::vector<const char*> args;  // "a" the player's index, "nil", "true", or a number
    } calls[] = {
        {"GetData", {"a"}},
        {"SetData", {"nil", "1", "1"}},
        {"EndEvent", {"a"}},
        {"GetExtData", {"a"}},
        {"SetExtData", {"a", "k", "true"}},
        {"GetUUID", {"-1"}},
        {"SetItemIndex", {"a", "9", "nil"}},
        {"LocalCount", {"nil", "1"}},
    };
    const int top = lua_gettop(L);
    maptest::captured([&] {
        for (int round = 0; round < 1000; ++round) {
            // The rows are taken in turn. With eight of them, 1000 rounds run each one 125 times.
            const auto& c = calls[static_cast<size_t>(round) % std::size(calls)];
            // The module table is pushed, then the function, and then the table is removed from
            // beneath it. The function has to lie directly below its arguments for lua_pcall() to
            // find it.
            lua_getglobal(L, "Char");
            lua_getfield(L, -1, c.function);
            lua_remove(L, -2);
            for (const char* arg : c.args) {
                // The words "a", "nil", "true" and "k" have fixed meanings. Anything else is read
                // as a whole number, so a new row with another word would make stoi throw.
                const std::string v = arg;
                if (v == "a")
                    lua_pushinteger(L, a->data[CHAR_INDEX]);
                else if (v == "nil")
                    lua_pushnil(L);
                else if (v == "true")
                    lua_pushboolean(L, 1);
                else if (v == "k")
                    lua_pushstring(L, "k");
                else
                    lua_pushinteger(L, std::stoi(v));
            }
            // The call must fail. A failed lua_pcall() has removed the function and its arguments
            // and leaves one value, the error, in their place.
            ASSERT_NE(lua_pcall(L, static_cast<int>(c.args.size()), 1, 0), 0) << c.function;
            // Without this pop the loop itself would leave 1000 error values behind and hide what
            // the test is looking for.
            lua_pop(L, 1);
        }
    });
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
