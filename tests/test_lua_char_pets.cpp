// The Char script functions of pets, party and membership through a real script state on real
// character tables: carried, bank and house pets, taking pets away, party reads and break-up, warps,
// battle and guild membership, and the codes of bad input.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item_handlers.h"
#include "lua/lua_modules.h"
#include "map/map_object.h"
#include "lua/npc_lua.h"
#include "support/bad_input.h"
#include "test_char_fixture.h"
#include "test_quiet_calls.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Number of the message that the hand-over test formats with the pet's name to get the text it
// expects the owner to read.
constexpr int kMsgPetHandedOver = 1213;

// Each test gets two players, alice on connection 1 and bob on connection 2, and one NPC. The C++
// members a, b and npc point at the records, while the script globals of the same names hold their
// table indexes, so an expression such as Char.GetPet(a, 0) and the checks beside it speak of the
// same character.
class LuaCharPets : public worldtest::ItemFixture, protected scripttest::QuietCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // With one bank page the last valid bank place is 4, which the range checks on GetPoolPet
        // depend on.
        GameRules.bankpage = 1;
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 12, 10);
        npc = worldtest::newChara(2, CHAR_TYPENPC);
        ASSERT_TRUE(npc);
        // The script state must be open and the characters made before this, since the globals are
        // filled with their index numbers.
        ASSERT_EQ(exec("a = " + idx(a) + "; b = " + idx(b) + "; npc = " + idx(npc)), "");
        // Lines sent while the players were set up are dropped, so a test that counts lines starts
        // from none.
        clearSent();
    }
    void TearDown() override {
        // The script state goes first, in reverse order of SetUp, while the character tables it
        // works on are still there.
        closeScript();
        ItemFixture::TearDown();
    }
    // A pet of enemy id `enemyId` at `level` in the owner's first free slot; its slot.
    Chara* givePet(Chara* owner, int enemyId, int level, const char* name = "wolf") {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        // EXPECT is used because the fatal ASSERT macros need a function that returns void, and
        // this one returns the pet.
        EXPECT_TRUE(p);
        p->data[CHAR_PET_ID] = enemyId;
        p->data[CHAR_LV] = level;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", name);
        EXPECT_GE(CHAR_addPet(owner, p), 0);
        return p;
    }
    // Finds the pet by its pointer, so tests can tell apart two pets with the same enemy id. It
    // answers -1 once the pet has left the owner's slots.
    static int slotOf(const Chara* owner, const Chara* pet) {
        for (int s = 0; s < CHAR_MAXPETHAVE; ++s)
            if (CHAR_getPlayerExt(owner)->pets[s] == pet) return s;
        return -1;
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    Chara* npc = nullptr;
};

// ---- reading pets -----------------------------------------------------------------------------------

TEST_F(LuaCharPets, CarriedPetsAnswerTheirIndexEnemyIdSlotAndCount) {
    // Alice starts without pets, so the two land in slots 0 and 1, and slot 2 serves as the empty
    // one.
    Chara* p0 = givePet(a, 700, 5);
    Chara* p1 = givePet(a, 701, 7);
    EXPECT_EQ(call("Char.GetPet(a, 0)"), idx(p0));
    EXPECT_EQ(call("Char.GetPet(a, 1)"), idx(p1));
    EXPECT_EQ(call("Char.GetPet(a, 2)"), "-1");
    EXPECT_EQ(call("Char.GetPetEnemyId(a, 1)"), "701");
    // An empty slot is -3 here but -1 from GetPet, so a script cannot compare the two functions by
    // one code.
    EXPECT_EQ(call("Char.GetPetEnemyId(a, 2)"), "-3");
    // The answer is the slot of the match, 1 for enemy id 701, and not a plain yes; a pet in slot
    // 0 would therefore answer 0.
    EXPECT_EQ(call("Char.HavePet(a, 701)"), "1");
    EXPECT_EQ(call("Char.HavePet(a, 999)"), "-1");
    EXPECT_EQ(call("Char.PetNum(a)"), "2");
    EXPECT_EQ(call("Char.PetNum(b)"), "0");
    // An NPC counts as having no pets rather than giving an error code.
    EXPECT_EQ(call("Char.PetNum(npc)"), "0");
}

TEST_F(LuaCharPets, BankAndHousePetsAreReadByPlace) {
    Chara* banked = worldtest::newChara(1, CHAR_TYPEPET);
    Chara* housed = worldtest::newChara(1, CHAR_TYPEPET);
    // The pets are written straight into the arrays, since CHAR_addPet fills the carried slots.
    // Places 3 and 4 are not 0, so a reader that ignored its place argument would fail.
    CHAR_getPlayerExt(a)->poolPets[3] = banked;
    CHAR_getPlayerExt(a)->housePets[4] = housed;
    EXPECT_EQ(call("Char.GetPoolPet(a, 3)"), idx(banked));
    EXPECT_EQ(call("Char.GetPoolPet(a, 2)"), "-1");
    EXPECT_EQ(call("Char.GetPoolPet(a, 5)"), "-4");  // one bank page holds five
    EXPECT_EQ(call("Char.GetPoolPet(a, -1)"), "-4");
    EXPECT_EQ(call("Char.GetHousePet(a, 4)"), idx(housed));
    EXPECT_EQ(call("Char.GetHousePet(a, 0)"), "-1");
    // Place 4 was read above and 5 is refused, so the house holds five places just as the single
    // bank page does.
    EXPECT_EQ(call("Char.GetHousePet(a, 5)"), "-4");
    EXPECT_EQ(call("Char.GetHousePet(npc, 0)"), "-3");
}

// Each number argument of each function given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean), a character index that is stale or outside the table, a character of the
// wrong kind and slots off range: the function's codes, nothing raised.
TEST_F(LuaCharPets, BadInputGivesEachFunctionsCodes) {
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    // The global keeps the index the record had before its release, as a script would that stored
    // a character for too long.
    ASSERT_EQ(exec("gone = " + idx(released)), "");
    // The # marks the argument that is swapped for each bad value; a row without it is one fixed
    // call. Codes are not uniform: for a value that is no number, GetPetEnemyId, PetNum and Warp
    // answer -1 where the others answer -2, and their code for a stale index is -2 instead of -3.
    // DropPet gives -1 off range and -4 for an empty slot, while DelSlotPet gives -1 and 0.
    // GetPartyMember(a, 5) is -1 because alice is alone.
    const std::vector<badinput::Row> rows = {
        {"Char.GetPet(#, 0)", "-2"},
        {"Char.GetPet(a, #)", "-2"},
        {"Char.GetPetEnemyId(#, 0)", "-1"},
        {"Char.GetPetEnemyId(a, #)", "-1"},
        {"Char.HavePet(#, 1)", "-2"},
        {"Char.HavePet(a, #)", "-2"},
        {"Char.PetNum(#)", "-1"},
        {"Char.GetPoolPet(#, 0)", "-2"},
        {"Char.GetPoolPet(a, #)", "-2"},
        {"Char.GetHousePet(#, 0)", "-2"},
        {"Char.GetHousePet(a, #)", "-2"},
        {"Char.DropPet(#, 0)", "-2"},
        {"Char.DropPet(a, #)", "-2"},
        {"Char.DelPet(#, 1, 1, 0)", "-2"},
        {"Char.DelPet(a, #, 1, 0)", "-2"},
        {"Char.DelPet(a, 1, #, 0)", "-2"},
        {"Char.DelPet(a, 1, 1, #)", "-2"},
        {"Char.DelSlotPet(#, 0)", "-2"},
        {"Char.DelSlotPet(a, #)", "-2"},
        {"Char.GetPartyMember(#, 0)", "-2"},
        {"Char.GetPartyMember(a, #)", "-2"},
        {"Char.PartyNum(#)", "-2"},
        {"Char.DischargeParty(#)", "-2"},
        {"Char.Warp(#, 0, 100, 1, 1)", "-1"},
        {"Char.Warp(a, #, 100, 1, 1)", "-1"},
        {"Char.Warp(a, 0, #, 1, 1)", "-1"},
        {"Char.Warp(a, 0, 100, #, 1)", "-1"},
        {"Char.Warp(a, 0, 100, 1, #)", "-1"},
        {"Char.GetBattleIndex(#)", "-2"},
        {"Char.GetGuildID(#)", "-2"},
        {"Char.HaveGuild(#)", "-2"},
        {"Char.GetGuildTitle(#)", "-2"},
        {"Char.GetPet(gone, 0)", "-3"},
        {"Char.GetPetEnemyId(gone, 0)", "-2"},
        {"Char.HavePet(gone, 1)", "-3"},
        {"Char.PetNum(gone)", "-2"},
        {"Char.GetPoolPet(gone, 0)", "-3"},
        {"Char.GetHousePet(gone, 0)", "-3"},
        {"Char.DropPet(gone, 0)", "-3"},
        {"Char.DelPet(gone, 1, 1, 0)", "-3"},
        {"Char.DelSlotPet(gone, 0)", "-3"},
        {"Char.GetPartyMember(gone, 0)", "-3"},
        {"Char.PartyNum(gone)", "-3"},
        {"Char.DischargeParty(gone)", "-3"},
        {"Char.Warp(gone, 0, 100, 1, 1)", "-2"},
        {"Char.GetBattleIndex(gone)", "-3"},
        {"Char.GetGuildID(gone)", "-3"},
        {"Char.HaveGuild(gone)", "-3"},
        {"Char.GetGuildTitle(gone)", "-3"},
        {"Char.GetPet(99999, 0)", "-3"},
        {"Char.PetNum(-1)", "-2"},
        {"Char.GetPet(a, 5)", "-4"},
        {"Char.GetPet(a, 1.7)", "-1"},
        {"Char.GetPetEnemyId(a, -1)", "-4"},
        {"Char.GetPoolPet(a, -1)", "-4"},
        {"Char.GetHousePet(a, 5)", "-4"},
        {"Char.GetHousePet(npc, 0)", "-3"},
        {"Char.DropPet(a, 5)", "-1"},
        {"Char.DropPet(a, 0)", "-4"},
        {"Char.DelSlotPet(a, 5)", "-1"},
        {"Char.DelSlotPet(a, -1)", "-1"},
        {"Char.DelSlotPet(a, 2)", "0"},
        {"Char.GetPartyMember(a, 5)", "-1"},
        {"Char.GetGuildID(npc)", "-3"},
        {"Char.HaveGuild(npc)", "-3"},
        {"Char.GetGuildTitle(npc)", "-3"},
    };
    // Failures are added without stopping, so one run reports each mismatch found and not just the
    // first.
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return call(e); }))
        ADD_FAILURE() << m;
}

TEST_F(LuaCharPets, WrongCountsAndNilIndexesRaiseAndKeepTheStackHeight) {
    // A missing argument raises an error, as does nil for the character, whereas a table, text or
    // boolean in the same place answers a code.
    EXPECT_NE(raised("Char.GetPet(a)"), "");
    EXPECT_NE(raised("Char.DelPet(a, 1, 1)"), "");
    EXPECT_NE(raised("Char.Warp(a, 0, 100, 1)"), "");
    EXPECT_NE(raised("Char.PartyNum(nil)"), "");
    EXPECT_NE(raised("Char.GetGuildID()"), "");
    // The height is taken before the loop. If a raising call left one value behind, 1000 calls
    // would leave 1000, which the comparison after the loop would show.
    const int height = lua_gettop(L);
    for (int i = 0; i < 1000; ++i) maptest::captured([&] { exec("Char.GetPet(nil, 0)"); });
    EXPECT_EQ(lua_gettop(L), height);
}

// ---- taking pets away -------------------------------------------------------------------------------

TEST_F(LuaCharPets, DelPetTakesTheFirstPetMatchingItsModesLevel) {
    // Slots 0 to 2 hold enemy id 700 at levels 12, 8 and 15, and slot 3 holds 701 at level 10. The
    // order matters: the first 700 is at the wrong level for modes 0 and 2, so taking the first id
    // match would fail.
    givePet(a, 700, 12);
    Chara* low = givePet(a, 700, 8);
    Chara* high = givePet(a, 700, 15);
    givePet(a, 701, 10);
    EXPECT_EQ(call("Char.DelPet(a, 700, 10, 5)"), "-1");  // no such mode
    EXPECT_EQ(call("Char.PetNum(a)"), "4");
    // Mode 0 looks for a lower level than the one given: with 10, slot 0 at level 12 is passed
    // over and slot 1 at level 8 goes.
    EXPECT_EQ(call("Char.DelPet(a, 700, 10, 0)"), "0");
    EXPECT_EQ(slotOf(a, low), -1);
    // Mode 2 looks for a higher level: with 13, level 12 is passed over and level 15 goes.
    EXPECT_EQ(call("Char.DelPet(a, 700, 13, 2)"), "0");
    EXPECT_EQ(slotOf(a, high), -1);
    // Mode 1 wants the exact level, so 11 finds nothing while 12 takes the last pet of id 700, and
    // asking again finds none.
    EXPECT_EQ(call("Char.DelPet(a, 700, 11, 1)"), "-1");
    EXPECT_EQ(call("Char.DelPet(a, 700, 12, 1)"), "0");
    EXPECT_EQ(call("Char.DelPet(a, 700, 12, 1)"), "-1");
    EXPECT_EQ(call("Char.PetNum(a)"), "1");
}

TEST_F(LuaCharPets, TakingAPetAwayTellsTheOwnerAndEndsThePet) {
    // No such file exists, so the built-in texts are in use both for the line sent and for the one
    // built below.
    TRANSLATE_load("/nonexistent/msg.yml");
    Chara* p = givePet(a, 700, 3, "tiger");
    // The owner's default and walking pet both name slot 0. Left as they are after the removal,
    // they would point at an empty slot, or later at a different pet.
    a->data[CHAR_DEFAULTPET] = 0;
    p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2 | 16;
    a->data[CHAR_WALKINGPET] = 0;
    clearSent();
    EXPECT_EQ(call("Char.DelSlotPet(a, 0)"), "1");
    EXPECT_EQ(CHAR_getPlayerExt(a)->pets[0], nullptr);
    // The pet's record is released along with the slot; its use mark of 0 shows that it was not
    // just unlinked from the owner.
    EXPECT_EQ(p->data[CHAR_USE], 0);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    // This one is fatal because the next line reads element 0, which an empty list does not have.
    ASSERT_EQ(named(1, "IsSy").size(), 1u);
    EXPECT_EQ(chartest::fields(named(1, "IsSy")[0])[1], "0");
    char want[128];
    TRANSLATE_format(want, sizeof want, kMsgPetHandedOver, "tiger");
    bool told = false;
    // The text is searched for inside each chat line, so other lines to the owner do not matter,
    // but the match must also have colour 4.
    for (const auto& z : zdr(1))
        if (z.text.find(want) != std::string::npos && z.color == 4) told = true;
    EXPECT_TRUE(told);
}

TEST_F(LuaCharPets, TakingTheRidePetEndsTheRideFirst) {
    givePet(a, 700, 3);
    Chara* ridden = givePet(a, 701, 3);
    // The ridden pet sits in slot 1, so the check that slot 0 is still filled proves that the
    // right pet was taken.
    a->data[CHAR_RIDEPET] = 1;
    EXPECT_EQ(call("Char.DelPet(a, 701, 3, 1)"), "0");
    EXPECT_EQ(a->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(slotOf(a, ridden), -1);
    EXPECT_NE(CHAR_getPlayerExt(a)->pets[0], nullptr);
}

TEST_F(LuaCharPets, DropPetPutsThePetOnTheMapUnlessTheDropEventRefuses) {
    Chara* p0 = givePet(a, 700, 3);
    givePet(a, 701, 3);
    // The handler returns the global answer, so the test can change the verdict later without
    // registering again, and seen records each call with its owner and slot.
    ASSERT_EQ(exec("seen = ''\n"
                   "function onPetDrop(c, slot) seen = seen .. c .. ':' .. slot .. ';' return answer end\n"
                   "answer = -1"),
              "");
    NPC_Lua_RegisterEvent("PetDropEvent", "onPetDrop");
    // A negative answer from the event refuses the drop: DropPet gives 0 and the pet stays in its
    // slot.
    EXPECT_EQ(call("Char.DropPet(a, 0)"), "0");
    EXPECT_EQ(slotOf(a, p0), 0);
    ASSERT_EQ(exec("answer = 0"), "");
    // With the answer 0 the drop goes through: the slot is emptied and the pet has an object on
    // the map.
    EXPECT_EQ(call("Char.DropPet(a, 0)"), "1");
    EXPECT_EQ(slotOf(a, p0), -1);
    EXPECT_GE(p0->data[CHAR_OBJINDEX], 0);
    // The event was asked once per attempt, the refused one included, each time with alice and
    // slot 0.
    EXPECT_EQ(call("seen"), idx(a) + ":0;" + idx(a) + ":0;");
    EXPECT_EQ(call("Char.PetNum(a)"), "1");
}

TEST_F(LuaCharPets, TakingARestingPetAwayTakesItsObjectOffTheMap) {
    Chara* p = givePet(a, 700, 3);
    // The technique cells are set to -1, the mark of an empty cell, before the pet's state is
    // changed.
    for (int& t : CHAR_getPetSkills(p)->techId) t = -1;
    int r = 0;
    // The lambda stores the result in r, while captured keeps what the call prints off the test
    // output.
    maptest::captured([&] { r = PET_setPetStates(a, 3, 0, 0, 0, 0); });
    ASSERT_EQ(r, 1);
    // The object index is noted while the pet still has it, because the record is released by the
    // removal below.
    const int obj = p->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);
    EXPECT_EQ(call("Char.DelSlotPet(a, 0)"), "1");
    // The map object must be freed too, or it would stay on the map for a pet that no longer
    // exists.
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(p->data[CHAR_USE], 0);
}

// The pet log gets the object's removal first, then the hand-over with the owner's account and place.
TEST_F(LuaCharPets, TakingAPetAwayWritesThePetLog) {
    Chara* p = givePet(a, 700, 6, "tiger");
    for (int& t : CHAR_getPetSkills(p)->techId) t = -1;
    std::snprintf(CHAR_getChar(a, CHAR_CDKEY), 32, "acct");
    std::snprintf(CHAR_getChar(p, CHAR_OWNTITLE), 32, "stripes");
    int r = 0;
    maptest::captured([&] { r = PET_setPetStates(a, 3, 0, 0, 0, 0); });
    ASSERT_EQ(r, 1);
    // The pet log is pointed at a temporary file for one call. No fatal check stands between the
    // swap and its undoing, so the old file is put back even when the call gives a wrong answer.
    FILE* log = std::tmpfile();
    ASSERT_TRUE(log);
    FILE* before = LogTypeTable[LOG_PET].file;
    LogTypeTable[LOG_PET].file = log;
    EXPECT_EQ(call("Char.DelSlotPet(a, 0)"), "1");
    LogTypeTable[LOG_PET].file = before;
    std::string text(4096, '\0');
    // The stream was just written to, and C requires a repositioning before it can be read.
    std::rewind(log);
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    const size_t field = text.find("StopField");
    // Account and owner name come first, then the pet's name, title and level, then the map, the
    // floor and the cell 10,10 where alice was placed.
    const std::string want = "acct:alice\ttiger:stripes:Lv 6=npc_lua:NPC_DelSlotPet,(" +
                             std::to_string(a->data[CHAR_MAPID]) + "," + std::to_string(a->data[CHAR_FLOOR]) +
                             ",10,10)";
    const size_t gone = text.find(want);
    // Both finds are checked before the order, because a missing text gives npos, the largest
    // value, and the comparison below could then pass without a second entry.
    EXPECT_NE(field, std::string::npos) << text;
    EXPECT_NE(gone, std::string::npos) << text;
    EXPECT_LT(field, gone);
}

TEST_F(LuaCharPets, TheFieldEventMayKeepAPetFromRestingBesideItsOwner) {
    Chara* p = givePet(a, 700, 3);
    // The handler notes the pet and slot it was given and returns -1, which PET_setPetStates
    // passes back as its own result.
    ASSERT_EQ(exec("function onField(c, pet, slot) got = pet .. ':' .. slot return -1 end"), "");
    NPC_Lua_RegisterEvent("PetFieldEvent", "onField");
    int r = 0;
    maptest::captured([&] { r = PET_setPetStates(a, 3, 0, 0, 0, 0); });
    EXPECT_EQ(r, -1);
    // After the refusal the pet's state is still 0 and it has no map object, so nothing was half
    // done.
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(p->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(call("got"), idx(p) + ":0");
}

TEST_F(LuaCharPets, TheTimeOutEventGivesALyingPetMoreTime) {
    // A dropped pet may lie for ten seconds. Its time is set back by 20 below, so it is overdue
    // when it is looked at.
    SetupConfig.Petdeletetime = 10;
    Chara* p = givePet(a, 700, 3);
    ASSERT_EQ(call("Char.DropPet(a, 0)"), "1");
    const int obj = p->data[CHAR_OBJINDEX];
    ObjectTable[obj].deltime = NowTime.sec - 20;
    ASSERT_EQ(exec("function onTimeOut(pet) asked = pet return 30 end"), "");
    NPC_Lua_RegisterEvent("PetTimeDeleteEvent", "onTimeOut");
    maptest::captured([&] { core_PetWatch(obj, b->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    EXPECT_EQ(p->data[CHAR_USE], 1);
    EXPECT_EQ(call("asked"), idx(p));
    // The stored time is shifted so that adding the limit of 10 gives the 30 seconds granted: now
    // + 30 - 10 is now + 20, and the pet falls due at now + 30.
    EXPECT_EQ(ObjectTable[obj].deltime, NowTime.sec + 30 - 10);
    // Defining the function again is enough, as the event was registered by name. The object's
    // time is set back once more because the first answer had moved it ahead.
    ASSERT_EQ(exec("function onTimeOut(pet) return 0 end"), "");
    ObjectTable[obj].deltime = NowTime.sec - 20;
    maptest::captured([&] { core_PetWatch(obj, b->data[CHAR_OBJINDEX], 0, 0, 0, 0, nullptr, 0, ""); });
    // An answer of 0 grants no time, so the overdue pet is released.
    EXPECT_EQ(p->data[CHAR_USE], 0);
}

// ---- party ------------------------------------------------------------------------------------------

TEST_F(LuaCharPets, PartyReadsAnswerMembersAndSizeAndAloneIsMinusOne) {
    EXPECT_EQ(call("Char.PartyNum(a)"), "-1");
    EXPECT_EQ(call("Char.GetPartyMember(a, 0)"), "-1");
    EXPECT_EQ(call("Char.GetPartyMember(a, 9)"), "-1");  // alone answers before the place is looked at
    makeParty(a, {b});
    EXPECT_EQ(call("Char.PartyNum(a)"), "2");
    EXPECT_EQ(call("Char.PartyNum(b)"), "2");
    // The leader stands at place 0, whichever member the script asks about.
    EXPECT_EQ(call("Char.GetPartyMember(b, 0)"), idx(a));
    EXPECT_EQ(call("Char.GetPartyMember(a, 1)"), idx(b));
    // Place 2 is valid but empty and gives -1; place 5 is past the party array and gives -4.
    EXPECT_EQ(call("Char.GetPartyMember(a, 2)"), "-1");
    EXPECT_EQ(call("Char.GetPartyMember(a, 5)"), "-4");
}

TEST_F(LuaCharPets, ALeaderWithAnEmptyPartyArrayAnswersZero) {
    // The leader mode is set by hand with no members, not even the leader, in the array. An empty
    // place then answers 0, not the -1 seen in a filled party.
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    for (Chara*& m : CHAR_getPlayerExt(a)->party) m = nullptr;
    EXPECT_EQ(call("Char.PartyNum(a)"), "0");
    EXPECT_EQ(call("Char.GetPartyMember(a, 0)"), "0");
    EXPECT_EQ(call("Char.GetPartyMember(a, 7)"), "-4");
}

TEST_F(LuaCharPets, DischargePartyOfAMemberBreaksUpItsLeadersWholeParty) {
    Chara* c = bagPlayer(3, "carol", 11, 11);
    makeParty(a, {b, c});
    // Carol has no script global, so her index is written into the call. She is a plain member,
    // yet the leader and bob must be freed as well.
    EXPECT_EQ(call("Char.DischargeParty(" + idx(c) + ")"), "1");
    for (Chara* m : {a, b, c}) {
        EXPECT_EQ(m->data[CHAR_PARTYMODE], CHAR_PARTY_NONE) << m->data[CHAR_INDEX];
        EXPECT_EQ(CHAR_getPlayerExt(m)->party[0], nullptr);
    }
    EXPECT_EQ(call("Char.PartyNum(b)"), "-1");
    EXPECT_EQ(call("Char.DischargeParty(a)"), "1");  // alone: nothing changes
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(call("Char.DischargeParty(npc)"), "0");
}

TEST_F(LuaCharPets, DischargePartyOfAMemberWhoseLeaderIsGoneAnswersZero) {
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    // A member finds its leader at place 0, so this entry decides whose party would be broken up.
    CHAR_getPlayerExt(b)->party[0] = npc;  // not a player: no leader record
    EXPECT_EQ(call("Char.DischargeParty(b)"), "0");
    // The answer is 0, but bob's own party mode is still cleared, so he is not stuck as the member
    // of a lost party.
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

TEST_F(LuaCharPets, WarpMovesTheCharacterToWalkableCellsOnly) {
    EXPECT_EQ(call("Char.Warp(a, 0, " + std::to_string(kFloorA) + ", 500, 500)"), "0");
    // The refused warp must leave alice where bagPlayer put her, at x 10.
    EXPECT_EQ(a->data[CHAR_X], 10);
    EXPECT_EQ(call("Char.Warp(a, 0, " + std::to_string(kFloorB) + ", 5, 6)"), "1");
    EXPECT_EQ(a->data[CHAR_FLOOR], kFloorB);
    EXPECT_EQ(a->data[CHAR_X], 5);
    EXPECT_EQ(a->data[CHAR_Y], 6);
}

TEST_F(LuaCharPets, WarpTakesThePartyAlongAndReportsAWarpThatFailed) {
    makeParty(a, {b});
    EXPECT_EQ(call("Char.Warp(a, 0, " + std::to_string(kFloorB) + ", 5, 6)"), "1");
    EXPECT_EQ(b->data[CHAR_FLOOR], kFloorB);
    // The NPC was made without an object on the map, and the warp fails for that reason although
    // the target is the cell alice reached.
    ASSERT_LT(npc->data[CHAR_OBJINDEX], 0);  // nothing on the map to move
    EXPECT_EQ(call("Char.Warp(npc, 0, " + std::to_string(kFloorB) + ", 5, 6)"), "0");
    EXPECT_NE(npc->data[CHAR_FLOOR], kFloorB);
}

// ---- battle and guild -------------------------------------------------------------------------------

TEST_F(LuaCharPets, BattleAndGuildMembershipAreRead) {
    a->data[CHAR_BATTLEINDEX] = -1;
    EXPECT_EQ(call("Char.GetBattleIndex(a)"), "-1");
    a->data[CHAR_BATTLEINDEX] = 3;
    EXPECT_EQ(call("Char.GetBattleIndex(a)"), "3");
    CharaPlayerAux* g = CHAR_getPlayerAux(a);
    ASSERT_TRUE(g);
    g->data[CHAR_AUX_GUILDID] = -1;
    // A title is set while there is no guild, to show that GetGuildTitle hides it and answers -1.
    g->data[CHAR_AUX_TITLEID] = 7;
    EXPECT_EQ(call("Char.GetGuildID(a)"), "-1");
    EXPECT_EQ(call("Char.HaveGuild(a)"), "-1");
    EXPECT_EQ(call("Char.GetGuildTitle(a)"), "-1");
    // Guild id 0 counts as a guild for HaveGuild, but the title is still withheld; with id 12 the
    // same title 7 is answered.
    g->data[CHAR_AUX_GUILDID] = 0;
    EXPECT_EQ(call("Char.HaveGuild(a)"), "1");
    EXPECT_EQ(call("Char.GetGuildTitle(a)"), "-1");
    g->data[CHAR_AUX_GUILDID] = 12;
    EXPECT_EQ(call("Char.GetGuildID(a)"), "12");
    EXPECT_EQ(call("Char.GetGuildTitle(a)"), "7");
}

}  // namespace
