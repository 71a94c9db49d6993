// The Char functions of parties, suits, title slots, dummy players, routes and wandering, crystal
// currency, the skill action, the explicit save and the return to the login gate, through a real
// script state on real character tables: their answers, what they send and their argument errors.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_login_reset.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/translate.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "support/bad_input.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"
#include "test_quiet_calls.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Gives each test a running script state and a small world: two connected players two cells apart,
// a pet and an NPC, with their table indexes mirrored as script globals. A test evaluates a Lua
// expression with call, which returns the answer as text, or with raised, which returns the error
// text. It then checks the C++ records directly and the packets that named lists for a connection.
// Records changed by hand through data or the player extension are seen by the next script call,
// because both sides work on the same character table.
class LuaCharOps : public worldtest::ItemFixture, protected scripttest::QuietCalls {
  protected:
    // The world must exist before the script state opens, and the characters before their indexes
    // are handed to the script. The sent packets are dropped last, so that a test counts only what
    // its own calls send.
    void SetUp() override {
        ItemFixture::SetUp();
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 12, 10);
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        npc = worldtest::newChara(2, CHAR_TYPENPC);
        ASSERT_TRUE(pet && npc);
        // The script sees plain indexes, not records. The global free is the last index of the
        // table, which is in range but holds no character, so it exercises a different path from
        // an index outside the table.
        ASSERT_EQ(exec("a = " + idx(a) + "; b = " + idx(b) + "; pet = " + idx(pet) + "; npc = " + idx(npc) +
                       "; free = " + std::to_string(CHAR_charaNum - 1)),
                  "");
        clearSent();
    }
    // Reverse of the set-up order: the script state closes while the world it refers to still
    // exists.
    void TearDown() override {
        closeScript();
        ItemFixture::TearDown();
    }
    static bool has(const std::string& s, const std::string& part) {
        return s.find(part) != std::string::npos;
    }
    // Changes the one party bit and leaves the other switches in the flag word alone. JoinParty
    // looks at this switch on the target, not on the character that joins.
    static void setPartySwitch(Chara* c, bool on) {
        if (on)
            c->data[CHAR_FLG] |= 1 << CHAR_FLG_PARTY;
        else
            c->data[CHAR_FLG] &= ~(1 << CHAR_FLG_PARTY);
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    Chara* pet = nullptr;
    Chara* npc = nullptr;
};

// ---- parties -----------------------------------------------------------------------------------------

TEST_F(LuaCharOps, JoinPartyJoinsAndAnswersBothClients) {
    setPartySwitch(b, true);
    // The first argument joins the second, so a becomes the client and b, who had no party,
    // becomes the leader.
    EXPECT_EQ(call("Char.JoinParty(a, b)"), "0");
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_CLIENT);
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_LEADER);
    // Both connections get the same packet. Its last field is the result: 1 here, and 0 for the
    // failed join below.
    EXPECT_EQ(named(1, "bNY"), std::vector<std::string>{"bNY 1 1 "});
    EXPECT_EQ(named(2, "bNY"), std::vector<std::string>{"bNY 1 1 "});

    // Already in the party: the join fails and both hear of it.
    clearSent();
    EXPECT_EQ(call("Char.JoinParty(a, b)"), "-3");
    EXPECT_EQ(named(1, "bNY"), std::vector<std::string>{"bNY 1 0 "});
    EXPECT_EQ(named(2, "bNY"), std::vector<std::string>{"bNY 1 0 "});

    // Leaving a real party answers 1, whereas a free index answers 0 in the later test.
    EXPECT_EQ(call("Char.LeaveParty(a)"), std::to_string(1));
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

// The code tells whose side refused: -1 is the character that joins, -2 is the target. A force
// argument that is left out, 0, nil or false counts as not forced.
TEST_F(LuaCharOps, JoinPartyRefusalsAndTheForce) {
    setPartySwitch(b, false);
    EXPECT_EQ(call("Char.JoinParty(a, b)"), "-2");
    EXPECT_EQ(call("Char.JoinParty(a, b, 0)"), "-2");
    EXPECT_EQ(call("Char.JoinParty(a, b, nil)"), "-2");
    EXPECT_EQ(call("Char.JoinParty(a, b, false)"), "-2");
    // Force overrides the target's switch and battle state, but not the kind of character: a pet
    // can neither be joined nor join.
    EXPECT_EQ(call("Char.JoinParty(a, pet, true)"), "-2");
    EXPECT_EQ(call("Char.JoinParty(pet, b, true)"), "-1");
    setPartySwitch(b, true);
    a->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(call("Char.JoinParty(a, b)"), "-1");
    // Reset before b is put in battle, because otherwise the answer would still be -1 for a and
    // b's state would go untested.
    a->data[CHAR_BATTLEMODE] = 0;
    b->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(call("Char.JoinParty(a, b)"), "-2");
    // The -1 and -2 refusals are silent, unlike the -3 for a character already in the party, which
    // sends a packet to both clients.
    EXPECT_TRUE(named(1, "bNY").empty());

    // Forced: the target's switch is off and it is in battle.
    setPartySwitch(b, false);
    // b is still in battle from the step above, so this one call has to get past both refusals.
    EXPECT_EQ(call("Char.JoinParty(a, b, true)"), "0");
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_CLIENT);
    b->data[CHAR_BATTLEMODE] = 0;
}

TEST_F(LuaCharOps, JoinPartyIndexesWarnOnlyOutsideTheTable) {
    std::string console;
    // -1 is treated as an ordinary "no character" value and answers quietly, while 99999999 gives
    // the same code with a console message.
    EXPECT_EQ(call("Char.JoinParty(-1, b)", &console), "-1");
    EXPECT_EQ(console, "");
    EXPECT_EQ(call("Char.JoinParty(99999999, b)", &console), "-1");
    EXPECT_TRUE(has(console, "char/char_base:531 Error ext/chara:")) << console;
    EXPECT_EQ(call("Char.JoinParty(a, free)", &console), "-2");
    // Each call replaces the console text, so the empty string shows that this call printed
    // nothing, even though the one before it did.
    EXPECT_EQ(console, "");
}

// 0/0 is NaN and 1/0 an infinity in Lua: both have the type number, so a check of the type alone
// would let them through.
TEST_F(LuaCharOps, JoinPartyArgumentErrors) {
    EXPECT_TRUE(has(raised("Char.JoinParty(a)"), text(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(raised("Char.JoinParty(a, b, 1, 2)"), text(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(raised("Char.JoinParty('x', b)"), text(LUA_MSG_BADARG1)));
    EXPECT_TRUE(has(raised("Char.JoinParty(0/0, b)"), text(LUA_MSG_BADARG1)));
    EXPECT_TRUE(has(raised("Char.JoinParty(a, {})"), text(LUA_MSG_BADARG2)));
    EXPECT_TRUE(has(raised("Char.JoinParty(a, b, 'yes')"), text(LUA_MSG_BADARG3)));
    EXPECT_TRUE(has(raised("Char.JoinParty(a, b, 1/0)"), text(LUA_MSG_BADARG3)));
    // The arguments are checked before the party is touched, so a raised call leaves no half-made
    // party.
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

TEST_F(LuaCharOps, LeavePartyOfNoCharacterAndItsScriptErrors) {
    EXPECT_EQ(call("Char.LeaveParty(free)"), "0");
    const std::string none = raised("Char.LeaveParty()");
    EXPECT_TRUE(has(none, text(LUA_MSG_BADARG))) << none;
    // The missing argument is reported as a plain message without Lua's usual "bad argument"
    // wording. Scripts that match on the text depend on the difference.
    EXPECT_FALSE(has(none, "bad argument")) << none;
    EXPECT_TRUE(has(raised("Char.LeaveParty('a')"), text(LUA_MSG_BADARG1)));
}

// ---- dummies, suits, the record pointer --------------------------------------------------------------

TEST_F(LuaCharOps, SetDummyRefusesAPlayerALoggedInClientHolds) {
    // The refusal depends on the connection as well as the character: it must be in use and past
    // the account login. The two changes to ConnectTable below break one condition each.
    EXPECT_EQ(call("Char.SetDummy(a)"), "-1");
    EXPECT_EQ(CHAR_getPlayerExt(a)->dummy, 0);
    EXPECT_EQ(call("Char.IsDummy(a)"), "false");

    ConnectTable[1].use = 0;  // the client went away
    EXPECT_EQ(call("Char.SetDummy(a)"), "0");
    EXPECT_EQ(call("Char.IsDummy(a)"), "true");

    ConnectTable[2].state = 0;  // connected, but the account login was not accepted
    EXPECT_EQ(call("Char.SetDummy(b)"), "0");
    EXPECT_EQ(call("Char.IsDummy(b)"), "true");

    EXPECT_EQ(call("Char.SetDummy(pet)"), "-1");
    EXPECT_EQ(call("Char.SetDummy(free)"), "-1");
    EXPECT_EQ(call("Char.IsDummy(pet)"), "false");
    // An existing character gets a boolean, but an empty index gets the number 0. Lua treats 0 as
    // true, so a script that only tests the answer for truth takes a free index for a dummy.
    EXPECT_EQ(call("type(Char.IsDummy(free))"), "number");
    EXPECT_EQ(call("Char.IsDummy(free)"), "0");
    EXPECT_TRUE(has(raised("Char.SetDummy(a, 1)"), text(LUA_MSG_BADARG)));
    EXPECT_TRUE(has(raised("Char.IsDummy(nil)"), text(LUA_MSG_BADARG1)));
}

TEST_F(LuaCharOps, SuitCountAndSuitIdsOfTheSixteenPlaces) {
    // The count has its own field and is not derived from the places: it answers 2 although all
    // sixteen are filled below.
    a->data[CHAR_PASSIVECOUNT] = 2;
    // Place 0 lives one slot after the base, so place p is read from base + 1 + p. Place 15 is
    // therefore base + 16 and holds 500 + 15 = 515.
    for (int place = 0; place < 16; ++place) a->data[CHAR_SUITSET_BASE + 1 + place] = 500 + place;
    EXPECT_EQ(call("Char.GetSuitCount(a)"), "2");
    EXPECT_EQ(call("Char.GetSuitCount(free)"), "0");
    EXPECT_EQ(call("Char.GetSuitId(a, 0)"), "500");
    EXPECT_EQ(call("Char.GetSuitId(a, 15)"), "515");
    EXPECT_EQ(a->data[CHAR_SUITSET_BASE + 16], 515);  // slot 672
    // A place outside 0 to 15 answers -1, while a missing character answers 0, so the two cases
    // stay distinguishable.
    EXPECT_EQ(call("Char.GetSuitId(a, 16)"), "-1");
    EXPECT_EQ(call("Char.GetSuitId(a, -1)"), "-1");
    EXPECT_EQ(call("Char.GetSuitId(free, 3)"), "0");
    EXPECT_TRUE(has(raised("Char.GetSuitId(a)"), text(LUA_MSG_BADARG)));
    EXPECT_TRUE(has(raised("Char.GetSuitId(a, 'x')"), text(LUA_MSG_BADARG2)));
}

TEST_F(LuaCharOps, CharPointerIsTheRecordsAddress) {
    // Uses the Lua stack directly because call returns text, and here the type and the address
    // itself matter. lua_pcall consumes the function and its argument, leaving the result above
    // the Char table, hence the pop of two.
    lua_getglobal(L, "Char");
    lua_getfield(L, -1, "GetCharPointer");
    lua_pushinteger(L, a->data[CHAR_INDEX]);
    ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0);
    // A light userdata is only an address: Lua neither owns the record nor keeps it alive, so a
    // script must not hold it past the character's release.
    EXPECT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
    EXPECT_EQ(lua_touserdata(L, -1), static_cast<void*>(a));
    lua_pop(L, 2);
    EXPECT_EQ(call("Char.GetCharPointer(free)"), "0");
}

// ---- titles, force points, saves ---------------------------------------------------------------------

TEST_F(LuaCharOps, TitleSlots) {
    // Slots run from 0 to 47. A slot outside that range answers -2, and a character that is
    // missing or not a player answers -1.
    CharaPlayerExt* ext = CHAR_getPlayerExt(a);
    ext->titles[0] = 7;
    ext->titles[47] = 9;
    ext->titles[1] = -1;
    EXPECT_EQ(call("Char.GetTitleBySlot(a, 0)"), "7");
    EXPECT_EQ(call("Char.GetTitleBySlot(a, 47)"), "9");
    EXPECT_EQ(call("Char.GetTitleBySlot(a, 48)"), "-2");
    EXPECT_EQ(call("Char.GetTitleBySlot(a, -1)"), "-2");
    EXPECT_EQ(call("Char.GetTitleBySlot(free, 0)"), "-1");
    EXPECT_EQ(call("Char.GetTitleBySlot(pet, 0)"), "-1");
    // No title has a name until the title name file is read; an empty slot has none either.
    EXPECT_EQ(call("Char.GetTitleNameBySlot(a, 0)"), "nil");
    EXPECT_EQ(call("Char.GetTitleNameBySlot(a, 1)"), "nil");
    // A bad slot still gives -2 here, so nil means a valid slot whose title has no name.
    EXPECT_EQ(call("Char.GetTitleNameBySlot(a, 48)"), "-2");
    EXPECT_EQ(call("Char.GetTitleNameBySlot(pet, 0)"), "-1");
    EXPECT_TRUE(has(raised("Char.GetTitleBySlot(a)"), text(LUA_MSG_ARGCOUNT)));
    const std::string first = raised("Char.GetTitleBySlot('a', 0)");
    EXPECT_TRUE(has(first, text(LUA_MSG_BADARG1)));
    // The two arguments are reported in different styles: the first with the bare message, the
    // second with Lua's "bad argument #2" in front of it.
    EXPECT_FALSE(has(first, "bad argument")) << first;
    const std::string second = raised("Char.GetTitleNameBySlot(a, 'x')");
    EXPECT_TRUE(has(second, "bad argument #2")) << second;
    EXPECT_TRUE(has(second, text(LUA_MSG_BADARG2))) << second;
}

TEST_F(LuaCharOps, CalcConsumeFpAsksTheBattleCost) {
    // The expected value comes from the battle function itself, so the test checks that the
    // binding passes the call on, not a particular cost.
    EXPECT_EQ(call("Char.CalcConsumeFp(a, 1900)"), std::to_string(BATTLE_calcTechFpCost(a, 1900)));
    EXPECT_EQ(call("Char.CalcConsumeFp(free, 1900)"), "-1");
    EXPECT_TRUE(has(raised("Char.CalcConsumeFp(a)"), text(LUA_MSG_ARGCOUNT)));
    // 2^40 is a whole number but does not fit in 32 bits, so it is refused rather than cut down.
    EXPECT_TRUE(has(raised("Char.CalcConsumeFp(a, 2^40)"), text(LUA_MSG_BADARG2)));
}

TEST_F(LuaCharOps, SaveToDbRefusalsAndTheOtherPlayerOnlyRows) {
    EXPECT_EQ(call("Char.SaveToDb(pet)"), "-2");
    EXPECT_EQ(call("Char.SaveToDb(free)"), "-1");
    // Set directly in the record, because Char.SetDummy would refuse b while its client is logged
    // in. The codes are -1 for no character, -2 for one that is not a player and -3 for a dummy.
    CHAR_getPlayerExt(b)->dummy = 1;
    EXPECT_EQ(call("Char.SaveToDb(b)"), "-3");
    EXPECT_EQ(call("Char.GetMyRoomFloor(pet)"), "-1");
    EXPECT_EQ(call("Char.Ban(pet)"), "-1");
    EXPECT_EQ(call("Char.Ban(free)"), "-1");
    EXPECT_EQ(call("Char.SimpleLogout(npc)"), "-1");
    for (const char* fn : {"SaveToDb", "GetMyRoomFloor", "SimpleLogout", "Ban"}) {
        EXPECT_TRUE(has(raised(std::string("Char.") + fn + "()"), text(LUA_MSG_ARGCOUNT))) << fn;
        EXPECT_TRUE(has(raised(std::string("Char.") + fn + "('a')"), text(LUA_MSG_BADARG1))) << fn;
    }
}

TEST_F(LuaCharOps, SaveToDbStartsTheSaveOfAPlayer) {
    // The script's veto stops the save before it reaches the database, after the save was started.
    ASSERT_EQ(exec("saved = nil; function BeforeSave(i) saved = i; return 1 end"), "");
    NPC_Lua_RegisterEvent("BeforeCharaSaveEvent", "BeforeSave");
    // 0 reports that the save was started, not that it was stored: the answer is the same although
    // the script vetoes it.
    EXPECT_EQ(call("Char.SaveToDb(a)"), "0");
    EXPECT_EQ(global("saved"), idx(a));
    EXPECT_EQ(call("Char.GetMyRoomFloor(a)"),
              std::to_string(HOUSE_getCharRoomFloor(a, a->data[CHAR_HOUSEID])));
}

// ---- the return to the login gate --------------------------------------------------------------------

TEST_F(LuaCharOps, SimpleLogoutWithoutAGateScriptResetsTheLoginState) {
    // With no LoginGateEvent registered the logout goes ahead. Duel is cleared and party survives,
    // and the packet carries the switches that are left, here the party bit alone.
    a->data[CHAR_FLG] |= (1 << CHAR_FLG_DUEL) | (1 << CHAR_FLG_PARTY);
    EXPECT_EQ(call("Char.SimpleLogout(a)"), "1");
    EXPECT_EQ(a->data[CHAR_FLG] & (1 << CHAR_FLG_DUEL), 0);
    EXPECT_NE(a->data[CHAR_FLG] & (1 << CHAR_FLG_PARTY), 0);
    EXPECT_EQ(named(1, "SkBD"), std::vector<std::string>{"SkBD 1 "});
}

TEST_F(LuaCharOps, SimpleLogoutFollowsTheGateScript) {
    a->data[CHAR_FLG] |= 1 << CHAR_FLG_DUEL;
    // The function reads the global gate when it runs, so the test can change the verdict later
    // without registering again. -1 blocks the return and 0 allows it.
    ASSERT_EQ(exec("gate = -1; seen = nil; function Gate(i) seen = i; return gate end"), "");
    NPC_Lua_RegisterEvent("LoginGateEvent", "Gate");
    // A blocked logout answers 0 and has no side effects: the switch stays and no packet goes out.
    EXPECT_EQ(call("Char.SimpleLogout(a)"), "0");
    EXPECT_EQ(global("seen"), idx(a));
    EXPECT_NE(a->data[CHAR_FLG] & (1 << CHAR_FLG_DUEL), 0);  // left as it was
    EXPECT_TRUE(named(1, "SkBD").empty());

    ASSERT_EQ(exec("gate = 0"), "");
    EXPECT_EQ(call("Char.SimpleLogout(a)"), "1");
    EXPECT_EQ(a->data[CHAR_FLG] & (1 << CHAR_FLG_DUEL), 0);
}

TEST_F(LuaCharOps, SimpleLogoutWithAGateButNoScriptStatePrintsAndAnswersZero) {
    NPC_Lua_RegisterEvent("LoginGateEvent", "Gate");
    lua_getglobal(L, "Char");
    lua_getfield(L, -1, "SimpleLogout");
    lua_pushinteger(L, a->data[CHAR_INDEX]);
    // Only the global pointer is cleared. The function is already fetched and runs on L, so the
    // call itself works and just the gate callback finds no state.
    Script_Lua = nullptr;
    // A failing ASSERT inside the lambda leaves only the lambda, so Script_Lua is restored below
    // in either case.
    const std::string out = maptest::captured([&] { ASSERT_EQ(lua_pcall(L, 1, 1, 0), 0); });
    Script_Lua = L;
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    lua_pop(L, 2);
    EXPECT_TRUE(has(out, "lua/npc_lua_callback:")) << out;
}

TEST_F(LuaCharOps, SimpleLogoutIsTheReturnToTheLoginPoint) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(a);
    ext->pets[0] = pet;
    pet->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;
    // Assigned as a whole rather than or-ed in, so that the flag word can be compared exactly
    // afterwards: duel goes and the other three stay.
    a->data[CHAR_FLG] =
        (1 << CHAR_FLG_PARTY) | (1 << CHAR_FLG_PARTYCHAT) | (1 << CHAR_FLG_GUILD) | (1 << CHAR_FLG_DUEL);
    a->data[CHAR_DUELFLG] = 1;
    a->data[CHAR_LASTSAVETIME] = 0;
    // A clock value different from the stored 0 makes the save visible, since the save time is
    // taken from NowTime.sec.
    NowTime.sec = 5000;
    EXPECT_EQ(call("Char.SimpleLogout(a)"), "1");
    EXPECT_EQ(pet->data[CHAR_FLG] & (1 << CHAR_FLG_DIED), 0);
    EXPECT_EQ(a->data[CHAR_FLG], (1 << CHAR_FLG_PARTY) | (1 << CHAR_FLG_PARTYCHAT) | (1 << CHAR_FLG_GUILD));
    EXPECT_EQ(a->data[CHAR_DUELFLG], 0);
    EXPECT_EQ(a->data[CHAR_LASTSAVETIME], 5000);  // saved on the way
    // The three surviving switches are bits 1, 8 and 64, sent together as the single number 73 in
    // the packet's encoding.
    EXPECT_EQ(named(1, "SkBD"), std::vector<std::string>{"SkBD " + chartest::b62(1 | 8 | 64) + " "});
    EXPECT_EQ(named(1, "IsSy").size(), 1u);
    ext->pets[0] = nullptr;
}

TEST_F(LuaCharOps, LoginStateResetOfNoCharacterReportsNothingDone) {
    // Called directly from C++, since a script can only pass an index and never a null record.
    EXPECT_EQ(CHAR_resetLoginState(nullptr), 0);
    EXPECT_EQ(CHAR_resetLoginState(&CHAR_charaArray[CHAR_charaNum - 1]), 0);  // a free entry
}

// ---- routes and wandering ----------------------------------------------------------------------------

TEST_F(LuaCharOps, MoveArrayWalksTheRouteUpToItsFirstNonNumber) {
    // A route value becomes a letter counted from 'a': 2 is 'c' (east) and 4 is 'e' (south). The
    // text ends the route, so 6 is not read and the queue starts as "ce".
    EXPECT_EQ(call("Char.MoveArray(a, {2, 4, 'x', 6})"), "1");
    // The first step is taken at once: one cell east, "e" left in the queue.
    EXPECT_EQ(a->data[CHAR_X], 11);
    EXPECT_EQ(a->data[CHAR_Y], 10);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "e");
    flush(2);
    ASSERT_EQ(named(2, "NI").size(), 1u);  // the player beside sees the step
    const std::string step = chartest::unescape(chartest::fields(named(2, "NI")[0])[1]);
    // Finding the text at position 0 makes this a prefix check. The fields are the object, the new
    // cell 11,10, the action 1 and the direction 2.
    EXPECT_EQ(step.rfind(chartest::b62(obj(a)) + "|11|10|1|2|", 0), 0u) << step;  // walking east

    ASSERT_EQ(exec("t = {} for i = 1, 100 do t[i] = 8 + 4 end"), "");  // 12 AND 7 is 4: south
    EXPECT_EQ(call("Char.MoveArray(npc, t)"), "1");
    EXPECT_EQ(std::strlen(CHAR_getWalkQueue(npc)), 62u);  // 63 letters, the first walked
    EXPECT_EQ(std::string(CHAR_getWalkQueue(npc)), std::string(62, 'e'));

    // Without a table the call still succeeds and empties the queue, which stops a character that
    // is walking.
    EXPECT_EQ(call("Char.MoveArray(npc)"), "1");
    EXPECT_STREQ(CHAR_getWalkQueue(npc), "");
    // NaN ends the route like a text does. As it comes first, the 2 behind it is not read and the
    // new route is empty.
    EXPECT_EQ(call("Char.MoveArray(a, {0/0, 2})"), "1");
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    EXPECT_EQ(call("Char.MoveArray(free, {2})"), "-1");
}

TEST_F(LuaCharOps, MoveArrayArgumentErrors) {
    EXPECT_TRUE(has(raised("Char.MoveArray()"), text(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(raised("Char.MoveArray(a, {}, 1)"), text(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(raised("Char.MoveArray('a', {})"), text(LUA_MSG_BADARG1)));
    const std::string second = raised("Char.MoveArray(a, 5)");
    EXPECT_TRUE(has(second, text(LUA_MSG_BADARG2))) << second;
    EXPECT_FALSE(has(second, "bad argument")) << second;
    // The refused calls, including the one with an empty table and an extra argument, move nobody.
    EXPECT_EQ(a->data[CHAR_X], 10);
}

TEST_F(LuaCharOps, SetAutoWalkStoresTheBlockOfTheKind) {
    // After the switch come the step limit, the interval in milliseconds, then xMin, xMax, yMin
    // and yMax. The limit of 25 is held at 10.
    EXPECT_EQ(call("Char.SetAutoWalk(npc, true, 25, 500, 10, 20, 30, 40)"), "1");
    CharWanderBlock w = CHAR_getWander(npc);
    EXPECT_EQ(w.on, 1);
    EXPECT_EQ(w.mostSteps, 10);
    EXPECT_EQ(w.interval, 500);
    EXPECT_EQ(w.xMin, 10);
    EXPECT_EQ(w.xMax, 20);
    EXPECT_EQ(w.yMin, 30);
    EXPECT_EQ(w.yMax, 40);

    // Numbers are cut to their fields' widths; a pet keeps its block in its own place.
    EXPECT_EQ(call("Char.SetAutoWalk(pet, 257, 259, 65536 + 7, -1, 65535, 32768, 3)"), "1");
    w = CHAR_getWander(pet);
    EXPECT_EQ(w.on, 1);
    EXPECT_EQ(w.mostSteps, 3);
    EXPECT_EQ(w.interval, 7);
    EXPECT_EQ(w.xMin, -1);
    EXPECT_EQ(w.xMax, -1);
    EXPECT_EQ(w.yMin, -32768);
    EXPECT_EQ(CHAR_wanderSlot(CHAR_TYPEPET), CHAR_PET_WANDER);
    EXPECT_EQ(call("Char.SetAutoWalk(pet, false, 1, 1, 0, 0, 0, 0)"), "1");
    EXPECT_EQ(CHAR_getWander(pet).on, 0);

    // A player keeps its own values where other kinds keep the block.
    a->data[CHAR_BATTLEWATCH] = 0;
    a->data[CHAR_CURRENTSTAMINA] = 77;
    // The call answers 1 for a player too, but must not write the block: the same slots hold the
    // player's battle watch and stamina.
    EXPECT_EQ(call("Char.SetAutoWalk(a, true, 5, 500, 1, 2, 3, 4)"), "1");
    EXPECT_EQ(a->data[CHAR_BATTLEWATCH], 0);
    EXPECT_EQ(a->data[CHAR_CURRENTSTAMINA], 77);
}

TEST_F(LuaCharOps, SetAutoWalkArgumentErrors) {
    struct Case {
        const char* call;
        const char* error;
    };
    // A free index raises here instead of answering a code. The last row leaves out yMax, and its
    // error is number 8 with the same "interval error" wording as argument 4.
    const Case cases[] = {
        {"Char.SetAutoWalk('x', 1, 1, 1, 0, 0, 0, 0)", "(charaIndex error)"},
        {"Char.SetAutoWalk(free, 1, 1, 1, 0, 0, 0, 0)", "(charaIndex is incorrect.)"},
        {"Char.SetAutoWalk(npc, 'x', 1, 1, 0, 0, 0, 0)", "#2 to 'SetAutoWalk' (iMovable error)"},
        {"Char.SetAutoWalk(npc, 1, nil, 1, 0, 0, 0, 0)", "#3 to 'SetAutoWalk' (distance error)"},
        {"Char.SetAutoWalk(npc, 1, 1, 0/0, 0, 0, 0, 0)", "#4 to 'SetAutoWalk' (interval error)"},
        {"Char.SetAutoWalk(npc, 1, 1, 1, 0, 0, 0)", "#8 to 'SetAutoWalk' (interval error)"},
    };
    for (const Case& c : cases) {
        const std::string err = raised(c.call);
        EXPECT_TRUE(has(err, c.error)) << c.call << ": " << err;
    }
    // None of the refused calls may leave a partly written block that switches the wandering on.
    EXPECT_EQ(CHAR_getWander(npc).on, 0);
}

TEST_F(LuaCharOps, AWandererSetFromScriptsGetsRoutesOnTheClock) {
    // The middle of the 10 to 20 area: four steps east end at x 19, still inside the bounds, so
    // the route is not cut short.
    npc->data[CHAR_X] = 15;
    npc->data[CHAR_Y] = 15;
    ASSERT_EQ(call("Char.SetAutoWalk(npc, 1, 25, 500, 10, 20, 10, 20)"), "1");
    QueuedRandom random;
    // The order of the queued numbers matters: the loop draws the step count first, then one
    // direction for each step. Later draws get the fallback 0.
    random.push(4);  // four steps
    for (int i = 0; i < 4; ++i) random.push(2);
    random.setFallback(0);
    CHAR_loop();
    // All four letters are still there, so the pass that lays the route does not walk its first
    // step, unlike MoveArray.
    EXPECT_STREQ(CHAR_getWalkQueue(npc), "cccc");
    const CharWanderBlock w = CHAR_getWander(npc);
    EXPECT_EQ(w.nextSec, NowTime.sec);
    // The interval of 500 milliseconds is added as 500000 microseconds to the present time, which
    // sets when the next route is due.
    EXPECT_EQ(w.nextUsec, NowTime.usec + 500000);
}

// ---- crystals, the skill action, the status ----------------------------------------------------------

TEST_F(LuaCharOps, AddCrystalAddsWithoutLimitAndSendsTheStatus) {
    a->data[CHAR_CRYSTAL] = 20;
    // The amount may be negative: 20 - 5 leaves 15, and the status packet goes out once.
    EXPECT_EQ(call("Char.AddCrystal(a, -5)"), "1");
    EXPECT_EQ(a->data[CHAR_CRYSTAL], 15);
    EXPECT_EQ(named(1, "aPc").size(), 1u);
    a->data[CHAR_CRYSTAL] = INT_MAX - 1;
    EXPECT_EQ(call("Char.AddCrystal(a, 10)"), "1");
    EXPECT_EQ(a->data[CHAR_CRYSTAL], INT_MAX);  // held at the top rather than wrapped
    pet->data[CHAR_PET_PUTPETTIME] = 1234;      // a pet has no currency in that slot
    // Slot numbers are shared between kinds, so adding to a pet would damage its own value. The
    // call still answers 1.
    EXPECT_EQ(call("Char.AddCrystal(pet, 5)"), "1");
    EXPECT_EQ(pet->data[CHAR_PET_PUTPETTIME], 1234);
    EXPECT_TRUE(has(raised("Char.AddCrystal(free, 1)"), "charaIndex is incorrect."));
    EXPECT_TRUE(has(raised("Char.AddCrystal(a, 'x')"), "crystal error"));
    EXPECT_TRUE(has(raised("Char.AddCrystal(a)"), "crystal error"));
}

TEST_F(LuaCharOps, SetSkillActionStoresAndShowsTheAction) {
    EXPECT_EQ(call("Char.SetSkillAction(a, 3)"), "0");
    EXPECT_EQ(a->data[CHAR_SKILLPOSE], 3);
    flush(2);
    ASSERT_EQ(named(2, "NI").size(), 1u);  // the player beside sees it
    // The cell stays 10,10. 46 is the action code of the packet, followed by the facing direction
    // and the skill action 3 as its extra value.
    EXPECT_EQ(chartest::unescape(chartest::fields(named(2, "NI")[0])[1]),
              chartest::b62(obj(a)) + "|10|10|46|" + std::to_string(a->data[CHAR_DIR]) + "|3");
    EXPECT_EQ(call("Char.SetSkillAction(pet, 'x')"), "-1");  // the action is checked for players only
    EXPECT_TRUE(has(raised("Char.SetSkillAction(a, 'x')"), text(LUA_MSG_BADARG2)));
    EXPECT_TRUE(has(raised("Char.SetSkillAction(a)"), text(LUA_MSG_ARGCOUNT)));
    // The errors are raised before anything is stored, so the action from the first call remains.
    EXPECT_EQ(a->data[CHAR_SKILLPOSE], 3);
}

// Unlike its neighbours this function does not raise: a missing argument, a text and an empty
// index all answer -1.
TEST_F(LuaCharOps, UpCharStatusWithoutChecks) {
    EXPECT_EQ(call("Char.UpCharStatus(a)"), "0");
    EXPECT_EQ(call("Char.UpCharStatus()"), "-1");
    EXPECT_EQ(call("Char.UpCharStatus('x')"), "-1");
    EXPECT_EQ(call("Char.UpCharStatus(free)"), "-1");
}

// ---- the last-error text and raising calls -----------------------------------------------------------

// Each number argument of each function given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean), a character index that is stale or outside the table, and places and slots
// off range: the function's codes or its argument error (shown as "raises" and the argument's number),
// nothing else.
TEST_F(LuaCharOps, BadInputGivesEachFunctionsCodesOrArgumentErrors) {
    // The index of a deleted character lies inside the table, so a range check alone accepts it.
    // The functions must also notice that the entry is no longer in use.
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(exec("gone = " + idx(released)), "");
    // Each # is replaced in turn by the bad values, and the second field is the expected outcome.
    // The rows marked true are for the two arguments that also take a boolean, the force of
    // JoinParty and the switch of SetAutoWalk.
    const std::vector<badinput::Row> rows = {
        {"Char.UpCharStatus(#)", "-1"},
        {"Char.JoinParty(#, b)", "raises #1"},
        {"Char.JoinParty(a, #)", "raises #2"},
        {"Char.JoinParty(a, b, #)", "raises #3", true},
        {"Char.LeaveParty(#)", "raises #1"},
        {"Char.SetDummy(#)", "raises #1"},
        {"Char.IsDummy(#)", "raises #1"},
        {"Char.GetSuitCount(#)", "raises #1"},
        {"Char.GetSuitId(#, 0)", "raises #1"},
        {"Char.GetSuitId(a, #)", "raises #2"},
        {"Char.GetCharPointer(#)", "raises #1"},
        {"Char.GetTitleBySlot(#, 0)", "raises #1"},
        {"Char.GetTitleBySlot(a, #)", "raises #2"},
        {"Char.GetTitleNameBySlot(#, 0)", "raises #1"},
        {"Char.GetTitleNameBySlot(a, #)", "raises #2"},
        {"Char.CalcConsumeFp(#, 1)", "raises #1"},
        {"Char.CalcConsumeFp(a, #)", "raises #2"},
        {"Char.SaveToDb(#)", "raises #1"},
        {"Char.GetMyRoomFloor(#)", "raises #1"},
        {"Char.SimpleLogout(#)", "raises #1"},
        {"Char.Ban(#)", "raises #1"},
        {"Char.SetSkillAction(#, 1)", "raises #1"},
        {"Char.SetSkillAction(a, #)", "raises #2"},
        {"Char.MoveArray(#, {2})", "raises #1"},
        {"Char.SetAutoWalk(#, 1, 1, 1, 0, 0, 0, 0)", "raises #1"},
        {"Char.SetAutoWalk(npc, #, 1, 1, 0, 0, 0, 0)", "raises #2", true},
        {"Char.SetAutoWalk(npc, 1, 1, 1, 0, 0, 0, #)", "raises #8"},
        {"Char.AddCrystal(#, 1)", "raises #1"},
        {"Char.AddCrystal(a, #)", "raises #2"},
        {"Char.UpCharStatus(gone)", "-1"},
        {"Char.JoinParty(gone, b)", "-1"},
        {"Char.JoinParty(a, gone)", "-2"},
        {"Char.LeaveParty(gone)", "0"},
        {"Char.SetDummy(gone)", "-1"},
        {"Char.IsDummy(gone)", "0"},
        {"Char.GetSuitCount(gone)", "0"},
        {"Char.GetSuitId(gone, 0)", "0"},
        {"Char.GetCharPointer(gone)", "0"},
        {"Char.GetTitleBySlot(gone, 0)", "-1"},
        {"Char.GetTitleNameBySlot(gone, 0)", "-1"},
        {"Char.CalcConsumeFp(gone, 1)", "-1"},
        {"Char.SaveToDb(gone)", "-1"},
        {"Char.GetMyRoomFloor(gone)", "-1"},
        {"Char.SimpleLogout(gone)", "-1"},
        {"Char.Ban(gone)", "-1"},
        {"Char.SetSkillAction(gone, 1)", "-1"},
        {"Char.MoveArray(gone, {2})", "-1"},
        {"Char.SetAutoWalk(gone, 1, 1, 1, 0, 0, 0, 0)", "raises #1"},
        {"Char.AddCrystal(gone, 1)", "raises #1"},
        {"Char.GetSuitCount(-1)", "0"},
        {"Char.AddCrystal(2^31 - 1, 1)", "raises #1"},
        {"Char.GetSuitId(a, -1)", "-1"},
        {"Char.GetSuitId(a, 16)", "-1"},
        {"Char.GetTitleBySlot(a, -1)", "-2"},
        {"Char.GetTitleBySlot(a, 48)", "-2"},
        {"Char.GetTitleNameBySlot(a, 48)", "-2"},
    };
    // Reduces an error text to its argument number, so differently worded errors compare alike:
    // text ending in a part with "#2" becomes "raises #2". Two characters suffice because the
    // highest argument number is 8. An error without a # is kept whole and shows up in the
    // mismatch.
    const auto answer = [&](const std::string& e) {
        const std::string got = call(e);
        if (got.rfind("ERR:", 0) != 0) return got;
        const size_t at = got.rfind('#');
        return "raises " + (at == std::string::npos ? got : got.substr(at, 2));
    };
    for (const std::string& m : badinput::mismatches(rows, answer)) ADD_FAILURE() << m;
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

TEST_F(LuaCharOps, LastErrorTextIsClearedOnlyByTheRowsThatClearIt) {
    struct Case {
        const char* call;
        bool clears;
    };
    // The same code can come with different side effects: Ban answers -1 for both a pet and a free
    // index, but clears the text only for the pet. SetSkillAction differs in the same way between
    // the NPC and a free index.
    const Case cases[] = {
        {"Char.GetTitleBySlot(a, 0)", true},
        {"Char.AddCrystal(a, 1)", true},
        {"Char.MoveArray(a)", true},
        {"Char.IsDummy(a)", false},
        {"Char.GetSuitCount(a)", false},
        {"Char.UpCharStatus(a)", false},
        {"Char.JoinParty(a, pet)", false},
        {"Char.Ban(pet)", true},
        {"Char.Ban(free)", false},
        {"Char.SetSkillAction(npc, 1)", true},
        {"Char.SetSkillAction(free, 1)", false},
        {"Char.GetMyRoomFloor(pet)", true},
        {"Char.SaveToDb(pet)", true},
    };
    for (const Case& c : cases) {
        // Written again for each row, since a row that clears the text would otherwise make the
        // next one look as if it cleared it too.
        std::strcpy(LastScriptError, "old");
        call(c.call);
        EXPECT_EQ(std::string(LastScriptError), c.clears ? "" : "old") << c.call;
    }
}

TEST_F(LuaCharOps, RaisingCallsKeepTheStackHeight) {
    const int top = lua_gettop(L);
    // An error jumps out of the C function in the middle of its work, so many repeats would reveal
    // values left on the stack. Only the JoinParty failures are counted, and n must reach 1000 to
    // show that each of them raised.
    ASSERT_EQ(exec("n = 0 for i = 1, 1000 do if not pcall(Char.JoinParty, 'x', i) then n = n + 1 end "
                   "pcall(Char.SetAutoWalk, 0/0) pcall(Char.MoveArray, a, true) end"),
              "");
    EXPECT_EQ(global("n"), "1000");
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
