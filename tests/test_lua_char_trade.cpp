// The Char script functions that delete, move and hand over a player's items and pets, set its pets'
// departure states and fill its bank item pool, and the pool place writer they share with the bank,
// through a real script state on real character and item tables.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_pool.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "support/bad_input.h"
#include "support/lua_eval.h"
#include "support/test_env.h"
#include "test_quiet_calls.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "db/db_char.h"
#include "db/migrations.h"
#include "test_db_char_store.h"
#include "test_db_saved_player.h"
#include "test_db_fixture.h"
#include "core/server.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Each test starts with two players, an NPC and an open script. The script globals a, b and npc
// name the same characters as the fields, so a test acts through a script call and then checks the
// C++ tables directly.
class LuaCharTrade : public worldtest::ItemFixture, protected scripttest::QuietCalls {
  protected:
    // The base fixture comes first, then the bank page rule, then the script and the characters,
    // because the last step hands the character indexes to the open script as globals. One bank
    // page gives a pool of 20 places here, so 0 to 19 are valid and 20 is the first refused.
    void SetUp() override {
        ItemFixture::SetUp();
        GameRules.bankpage = 1;
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 12, 10);
        // The two accounts differ, so a test can tell whose account a traded pet carries and which
        // side wrote a log line.
        std::snprintf(CHAR_getChar(a, CHAR_CDKEY), CHAR_STRING_LEN, "acct_a");
        std::snprintf(CHAR_getChar(b, CHAR_CDKEY), CHAR_STRING_LEN, "acct_b");
        npc = worldtest::newChara(2, CHAR_TYPENPC);
        ASSERT_TRUE(npc);
        ASSERT_EQ(exec("a = " + idx(a) + "; b = " + idx(b) + "; npc = " + idx(npc)), "");
        // Setting up the players may already queue output; dropping it here lets the tests count
        // only what their own calls send.
        clearSent();
    }
    // The script closes before the world tables it works on go away, the reverse of the order in
    // SetUp.
    void TearDown() override {
        closeScript();
        ItemFixture::TearDown();
    }
    // The call's answers as text, what it printed into *console.
    std::string call(const std::string& expr, std::string* console = nullptr) {
        std::string got;
        // The lambda fills `got` by reference while captured() returns the printed text, so one
        // run yields both the answers and the console output. Quiet calls matter too, since some
        // tests demand that nothing is printed.
        const std::string out = maptest::captured([&] { got = luatest::results(L, expr); });
        if (console) *console = out;
        return got;
    }
    // A live item in slot `slot` of c, c its owner.
    static int give(Chara* c, int slot) {
        // Ownership has two sides, the slot naming the item and the item naming its character, and
        // they are written separately. Setting only one would leave an item that the one-place
        // check of the seeded run rejects.
        const int index = worldtest::makeItem(10, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        ITEM_setCharPointer(index, c);
        return index;
    }
    // A pet of c in its first free pet slot.
    static Chara* petOf(Chara* c) {
        // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer.
        Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
        EXPECT_GE(CHAR_addPet(c, pet), 0);
        return pet;
    }
    // Every bag slot from the crystal's place on of c taken, but those listed.
    static void fillBag(Chara* c, const std::vector<int>& free) {
        // The places below the crystal's slot stay empty on purpose. TradeItem must not use them,
        // so a character filled with an empty `free` list counts as full for it.
        for (int s = CHAR_ITEMSLOT_CRYSTAL; s < CHAR_itemSlotNum(); ++s)
            if (std::find(free.begin(), free.end(), s) == free.end()) give(c, s);
    }
    static int slotOf(Chara* c, int slot) { return CHAR_itemIndexes(c)[slot]; }
    static int pooled(Chara* c, int place) { return CHAR_getPlayerExt(c)->poolItems[place]; }
    // Flushing first moves output still waiting for the connection to where it can be counted. The
    // connection numbers are those given to bagPlayer: 1 for alice and 2 for bob.
    static size_t sent(int fd, const char* name) {
        flush(fd);
        return named(fd, name).size();
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    Chara* npc = nullptr;
};

// ---- the pool place writer -------------------------------------------------------------------------

TEST_F(LuaCharTrade, PoolPlaceWriterOwnsWhatItStoresAndFreesWhatItTakesOut) {
    const int item = worldtest::makeItem(10, 0);
    // The writer answers what the place held before: -1 for the empty place, then the item's index
    // when -1 is written over it. Taking an item out clears its owner but does not delete the
    // item, so the caller must place it elsewhere or delete it.
    EXPECT_EQ(CHAR_setPoolItemIndex(__LINE__, a, 3, item), -1);
    EXPECT_EQ(pooled(a, 3), item);
    EXPECT_EQ(ITEM_getCharPointer(item), a);
    EXPECT_EQ(CHAR_setPoolItemIndex(__LINE__, a, 3, -1), item);
    EXPECT_EQ(pooled(a, 3), -1);
    EXPECT_EQ(ITEM_getCharPointer(item), nullptr);
}

TEST_F(LuaCharTrade, PoolPlaceWriterRefusesBadPlacesCharactersAndItems) {
    const int item = worldtest::makeItem(10, 0);
    // Each row breaks one precondition and names a piece of the console text expected with it.
    // Place 20 is the first one past a single page, and ITEM_itemNum is the first index past the
    // item table.
    struct Case {
        const char* what;
        Chara* c;
        int place;
        int index;
        const char* line;
    } cases[] = {
        {"place past the one page", a, 20, item, "char/char_base:"},
        {"negative place", a, -1, item, "char/char_base:"},
        {"not a player", npc, 0, item, "err\n"},
        {"index past the item table", a, 0, ITEM_itemNum, "item/item:"},
        {"item not in use", a, 0, ITEM_itemNum - 1, ""},
    };
    for (const Case& k : cases) {
        std::string out;
        // The writer's result is carried out of the captured call through `r`, because captured()
        // itself returns the console text.
        const int got = [&] {
            int r = 0;
            out = maptest::captured([&] { r = CHAR_setPoolItemIndex(__LINE__, k.c, k.place, k.index); });
            return r;
        }();
        // A refusal answers -1, which is also the answer for a place that was empty before. The
        // return value alone therefore proves nothing, and the pool place and the item's owner are
        // checked as well.
        EXPECT_EQ(got, -1) << k.what;
        EXPECT_NE(out.find(k.line), std::string::npos) << k.what << ": " << out;
        EXPECT_EQ(pooled(a, 0), -1) << k.what;
    }
    EXPECT_EQ(ITEM_getCharPointer(item), nullptr);
}

// ---- deleting and moving items -----------------------------------------------------------------------

TEST_F(LuaCharTrade, DelItemBySlotDeletesAndSendsTheSlot) {
    // A success clears the slot, frees the item record and sends one slot update. Repeating the
    // call then finds an empty slot and answers -3, while a slot outside the range answers -2 and
    // an unusable character -1.
    const int item = give(a, 9);
    EXPECT_EQ(call("Char.DelItemBySlot(a, 9)"), "0");
    EXPECT_EQ(slotOf(a, 9), -1);
    EXPECT_FALSE(ITEM_itemArray[item].used);
    EXPECT_EQ(sent(1, "rU"), 1u);
    EXPECT_EQ(call("Char.DelItemBySlot(a, 9)"), "-3");
    EXPECT_EQ(call("Char.DelItemBySlot(a, " + std::to_string(CHAR_itemSlotNum()) + ")"), "-2");
    EXPECT_EQ(call("Char.DelItemBySlot(a, -1)"), "-2");
    EXPECT_EQ(call("Char.DelItemBySlot(-1, 9)"), "-1");
}

TEST_F(LuaCharTrade, DelItemBySlotOfAWornItemSendsTheStatusAgain) {
    // Slot 2 is a worn place, so losing its item changes what the character wears and the player
    // needs its status packet again, not just the slot update.
    give(a, 2);
    EXPECT_EQ(call("Char.DelItemBySlot(a, 2)"), "0");
    EXPECT_GE(sent(1, "aPc"), 1u);
}

TEST_F(LuaCharTrade, MoveItemChecksItsSlotsAndLeavesOneSlotOntoItselfAlone) {
    const int item = give(a, 9);
    // Moving a slot onto itself answers 0 and sends nothing, whereas a real move answers 1. In
    // this function 0 means that nothing moved, unlike DelItemBySlot, where 0 is success.
    EXPECT_EQ(call("Char.MoveItem(a, 9, 9)"), "0");
    EXPECT_EQ(sent(1, "rU"), 0u);
    // The two slots have separate codes: -2 for a bad source and -3 for a bad target.
    EXPECT_EQ(call("Char.MoveItem(a, 99, 9)"), "-2");
    EXPECT_EQ(call("Char.MoveItem(a, 9, -4)"), "-3");
    EXPECT_EQ(call("Char.MoveItem(-1, 9, 10)"), "-1");
    // The fourth argument is optional; given as -1 here, the whole item still moves from slot 9 to
    // 12.
    EXPECT_EQ(call("Char.MoveItem(a, 9, 12, -1)"), "1");
    EXPECT_EQ(slotOf(a, 12), item);
    EXPECT_EQ(slotOf(a, 9), -1);
}

// ---- handing over items ------------------------------------------------------------------------------

TEST_F(LuaCharTrade, TradeItemPutsTheItemIntoTheReceiversHighestFreeSlot) {
    const int item = give(a, 9);
    // Slots 9 and 20 are left free, so the answer tells the search order: 20 means the highest
    // free slot is taken, where a search from the bottom would answer 9. The answer of a
    // successful trade is the receiver's slot, not a plain success flag.
    fillBag(b, {9, 20});
    EXPECT_EQ(call("Char.TradeItem(a, 9, b)"), "20");
    EXPECT_EQ(slotOf(b, 20), item);
    EXPECT_EQ(slotOf(a, 9), -1);
    EXPECT_EQ(ITEM_getCharPointer(item), b);
    // Exactly one slot update goes to each side, one for the slot emptied and one for the slot
    // filled.
    EXPECT_EQ(sent(1, "rU"), 1u);
    EXPECT_EQ(sent(2, "rU"), 1u);
}

TEST_F(LuaCharTrade, TradeItemFromTheCrystalPlaceIntoTheOnlyFreeCrystalPlace) {
    // Slot 7, the crystal's place, is the lowest slot TradeItem accepts on either side; slot 6 is
    // refused with -3 in the next test. With everything above it taken, the receiver's search has
    // to reach down to 7.
    const int item = give(a, CHAR_ITEMSLOT_CRYSTAL);
    fillBag(b, {CHAR_ITEMSLOT_CRYSTAL});
    EXPECT_EQ(call("Char.TradeItem(a, 7, b)"), "7");
    EXPECT_EQ(slotOf(b, CHAR_ITEMSLOT_CRYSTAL), item);
    EXPECT_GE(sent(1, "aPc"), 1u);  // a worn place of each changed
    EXPECT_GE(sent(2, "aPc"), 1u);
}

TEST_F(LuaCharTrade, TradeItemCodesChangeNothing) {
    const int item = give(a, 9);
    // Slot 6 really holds an item, so the -3 expected for it comes from the slot being out of
    // range for trading and not from the slot being empty, which is -4.
    give(a, 6);
    const std::string n = std::to_string(CHAR_itemSlotNum());
    // The codes follow the arguments: -1 for a giver and -2 for a receiver that is unusable or no
    // player, -3 for a slot out of range, -4 for an empty slot.
    const struct {
        std::string expr;
        const char* code;
    } cases[] = {
        {"Char.TradeItem(-1, 9, b)", "-1"},  {"Char.TradeItem(a, 9, -1)", "-2"},
        {"Char.TradeItem(a, 6, b)", "-3"},   {"Char.TradeItem(a, " + n + ", b)", "-3"},
        {"Char.TradeItem(npc, 9, b)", "-1"}, {"Char.TradeItem(a, 9, npc)", "-2"},
        {"Char.TradeItem(a, 10, b)", "-4"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.code) << k.expr;
    // The receiver is filled only after the loop, so the codes above are reached while it still
    // has room and -5 is seen only for the full bag.
    fillBag(b, {});
    EXPECT_EQ(call("Char.TradeItem(a, 9, b)"), "-5");
    EXPECT_EQ(slotOf(a, 9), item);
    EXPECT_EQ(ITEM_getCharPointer(item), a);
}

// ---- handing over pets -------------------------------------------------------------------------------

TEST_F(LuaCharTrade, TradePetMovesThePetAndClearsTheGiversBattlePetMark) {
    Chara* p0 = petOf(a);
    Chara* p1 = petOf(a);
    // The battle pet mark holds a pet slot number, not a pet. Trading slot 0 leaves slot 1 where
    // it is, so the mark must stay at 1 after the first trade and become -1 only when slot 1
    // itself is traded.
    a->data[CHAR_DEFAULTPET] = 1;
    // Only p1 carries the giver's account, so the trade has an account to rewrite on p1 and none
    // on p0.
    std::snprintf(CHAR_getChar(p1, CHAR_CDKEY), CHAR_STRING_LEN, "acct_a");
    std::string out;
    EXPECT_EQ(call("Char.TradePet(a, 0, b)"), "0");
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 1);  // another pet traded: the mark stays
    EXPECT_EQ(CHAR_getPet(b, 0), p0);
    EXPECT_EQ(call("Char.TradePet(a, 1, b)", &out), "1");
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(CHAR_getPet(a, 1), nullptr);
    EXPECT_EQ(CHAR_getPet(b, 1), p1);
    EXPECT_EQ(CHAR_getPetOwner(p1), b);
    EXPECT_STREQ(CHAR_getChar(p1, CHAR_CDKEY), "acct_b");
    EXPECT_STREQ(CHAR_getChar(p0, CHAR_CDKEY), "");  // no account carried, none written
    EXPECT_EQ(p1->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    // Two trades were made, so each side must have been sent its pet slots at least twice.
    EXPECT_GE(sent(1, "IsSy"), 2u);
    EXPECT_GE(sent(2, "IsSy"), 2u);
}

TEST_F(LuaCharTrade, TradePetWritesTheSendAndTheReceiveLines) {
    testenv::TempDir tmp;
    // The log path must be in the table before LOG_openAll reads it, and the log must be flushed
    // before the file is read back.
    std::snprintf(LogTypeTable[LOG_PET].path, sizeof LogTypeTable[LOG_PET].path, "%s",
                  tmp.file("pet.log").c_str());
    maptest::captured([] { LOG_openAll(); });
    Chara* p = petOf(a);
    p->data[CHAR_LV] = 7;
    EXPECT_EQ(call("Char.TradePet(a, 0, b)"), "0");
    LOG_flushAll();
    const std::string log = testenv::readFile(tmp.file("pet.log"));
    LOG_closeAll();
    // The table is global to the test program, so the path is cleared again; otherwise a later
    // LOG_openAll would still point at this test's temporary file.
    LogTypeTable[LOG_PET].path[0] = '\0';
    const std::string sendLine = "acct_a:alice\t" + std::string(CHAR_getChar(p, CHAR_NAME)) + ":";
    const size_t send = log.find(sendLine);
    ASSERT_NE(send, std::string::npos) << log;
    // The search starts at the position of the send line, so text before it cannot satisfy the
    // check. The last two numbers are the player's position: 10,10 for alice here and 12,10 for
    // bob in the receive line.
    EXPECT_NE(log.find(":Lv 7=TradeSend,(0,100,10,10)", send), std::string::npos) << log;
    const size_t recv = log.find("acct_b:bob\t");
    ASSERT_NE(recv, std::string::npos) << log;
    // The giver's line must stand before the receiver's, so the log reads in the order the pet
    // changed hands.
    EXPECT_GT(recv, send);
    EXPECT_NE(log.find(":Lv 7=TradeRecv,(0,100,12,10)", recv), std::string::npos) << log;
}

TEST_F(LuaCharTrade, TradePetOfTheWalkingAndTheRiddenPetEndsBothMarks) {
    petOf(a);
    petOf(a);
    // Both marks hold pet slot numbers, with -1 for none. They name different pets here, so each
    // trade shows that only the mark of the traded slot ends: slot 0 clears the walking mark, slot
    // 1 the riding mark.
    a->data[CHAR_WALKINGPET] = 0;
    a->data[CHAR_RIDEPET] = 1;
    EXPECT_EQ(call("Char.TradePet(a, 0, b)"), "0");
    EXPECT_EQ(a->data[CHAR_WALKINGPET], -1);
    EXPECT_EQ(a->data[CHAR_RIDEPET], 1);
    EXPECT_EQ(call("Char.TradePet(a, 1, b)"), "1");
    EXPECT_EQ(a->data[CHAR_RIDEPET], -1);
}

TEST_F(LuaCharTrade, TradePetOfAPetLyingBesideItsOwnerTakesItOffTheFloor) {
    Chara* p = petOf(a);
    // State 3 puts the pet on the map beside its owner, which gives it an entry in the object
    // table.
    ASSERT_EQ(call("Char.SetPetDepartureState(a, 0, 3)"), "1");
    // The object index is kept before the trade because the trade resets the pet's own copy to -1;
    // without it the freed table entry could not be checked.
    const int obj = p->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);
    EXPECT_EQ(call("Char.TradePet(a, 0, b)"), "0");
    EXPECT_EQ(p->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(p->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(CHAR_getPet(b, 0), p);
}

TEST_F(LuaCharTrade, TradePetToFivePetsKeepsThePetWithTheGiver) {
    Chara* p = petOf(a);
    // The pet list is small: one pet stands in every slot of the receiver.
    Chara* filler = petOf(b);
    // The same pet pointer fills the remaining slots, which is enough to make the list full
    // without using up character entries. The refusal must leave the pet in the giver's slot 0
    // with its owner unchanged.
    for (int i = 1; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(b, i, filler);
    EXPECT_EQ(call("Char.TradePet(a, 0, b)"), "-5");
    EXPECT_EQ(CHAR_getPet(a, 0), p);
    EXPECT_EQ(CHAR_getPetOwner(p), a);
}

TEST_F(LuaCharTrade, TradePetThatCannotBeAddedGoesBackToTheGiver) {
    Chara* p = petOf(a);
    a->data[CHAR_DEFAULTPET] = 0;
    // Every pet slot of the receiver names an entry, the last one an entry no more in use: the slot
    // counts as free, yet adding finds no empty slot.
    Chara* filler = petOf(b);
    for (int i = 1; i < CHAR_MAXPETHAVE; ++i) CHAR_setPet(b, i, filler);
    Chara* gone = worldtest::newChara(1, CHAR_TYPEPET);
    ASSERT_TRUE(gone);
    // Clearing the use flag of the last slot's pet makes two checks disagree: the slot looks free
    // to the first one, but its pointer is not null, so the later add fails. That drives the trade
    // past the point where the pet has already left the giver.
    gone->data[CHAR_USE] = 0;
    CHAR_setPet(b, CHAR_MAXPETHAVE - 1, gone);
    clearSent();
    std::string out;
    EXPECT_EQ(call("Char.TradePet(a, 0, b)", &out), "-5");
    EXPECT_NE(out.find("leaking pet resource"), std::string::npos) << out;
    EXPECT_EQ(CHAR_getPet(a, 0), p);
    EXPECT_EQ(CHAR_getPetOwner(p), a);
    EXPECT_EQ(CHAR_getPetSlot(p), 0);
    // The battle pet mark was cleared when the pet was taken from the giver and is not restored
    // when it comes back. A failed trade of this kind therefore returns the pet to its slot, but
    // no longer as the battle pet.
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_GE(sent(1, "IsSy"), 1u);  // the giver is told what its slot holds now
    // The use flag is put back so that the entry is in its ordinary state again when the fixture
    // tears down.
    gone->data[CHAR_USE] = 1;
}

TEST_F(LuaCharTrade, TradePetCodes) {
    petOf(a);
    // The giver has a pet in slot 0 only, so slot 1 is a valid but empty slot and answers -4,
    // while 5 and -1 are outside the five slots and answer -3.
    const struct {
        const char* expr;
        const char* code;
    } cases[] = {
        {"Char.TradePet(-1, 0, b)", "-1"},  {"Char.TradePet(a, 0, -1)", "-2"},
        {"Char.TradePet(a, 5, b)", "-3"},   {"Char.TradePet(a, -1, b)", "-3"},
        {"Char.TradePet(npc, 0, b)", "-1"}, {"Char.TradePet(a, 0, npc)", "-2"},
        {"Char.TradePet(a, 1, b)", "-4"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.code) << k.expr;
    EXPECT_NE(CHAR_getPet(a, 0), nullptr);
}

TEST_F(LuaCharTrade, MovePetSwapsTwoSlots) {
    Chara* p = petOf(a);
    EXPECT_EQ(call("Char.MovePet(a, 0, 3)"), "1");
    EXPECT_EQ(CHAR_getPet(a, 3), p);
    EXPECT_EQ(CHAR_getPet(a, 0), nullptr);
    // MovePet reports errors differently from its neighbours: a slot out of range answers 0, an
    // argument that is no number answers -2 instead of raising, and only a wrong argument count
    // raises.
    EXPECT_EQ(call("Char.MovePet(a, 3, 5)"), "0");
    EXPECT_EQ(call("Char.MovePet(a, 'x', 1)"), "-2");
    EXPECT_EQ(call("Char.MovePet(a, 0, 0/0)"), "-2");
    EXPECT_EQ(call("Char.MovePet(-1, 0, 1)"), "-1");
    EXPECT_TRUE(mentions(raised("Char.MovePet(a, 0)"), 2300));
}

// ---- pet departure states ----------------------------------------------------------------------------

TEST_F(LuaCharTrade, DepartureStatesRefuseUnknownSlotsAndStates) {
    petOf(a);
    // Code -2 covers both an unknown slot and an unknown state. In the call for all slots, one bad
    // state among the five is enough: 17 in the last place refuses the whole call.
    const struct {
        const char* expr;
        const char* code;
    } cases[] = {
        {"Char.SetPetDepartureState(a, 5, 1)", "-2"},
        {"Char.SetPetDepartureState(a, 0, 4)", "-2"},
        {"Char.SetPetDepartureState(-1, 0, 1)", "-1"},
        {"Char.SetPetDepartureStateAll(a, 1, 2, 1, 1, 17)", "-2"},
        {"Char.SetPetDepartureStateAll(-1, 0, 0, 0, 0, 0)", "-1"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.code) << k.expr;
    // What the pet state rules decide is their answer.
    EXPECT_EQ(call("Char.SetPetDepartureState(a, 0, 16)"), "0");
    EXPECT_EQ(call("Char.SetPetDepartureStateAll(a, 1, 2, 1, 1, 0)"), "0");
}

TEST_F(LuaCharTrade, DepartureStateOfOneSlotKeepsTheOthersAsTheyAre) {
    Chara* first = petOf(a);
    Chara* fighter = petOf(a);
    // The second pet gets state 2 and the battle mark before the call, so any resetting of slots
    // the call does not name would show up in either of them.
    fighter->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
    a->data[CHAR_DEFAULTPET] = 1;
    EXPECT_EQ(call("Char.SetPetDepartureState(a, 0, 1)"), "1");
    EXPECT_EQ(first->data[CHAR_PET_DEPARTUREBATTLESTATUS], 1);
    EXPECT_EQ(fighter->data[CHAR_PET_DEPARTUREBATTLESTATUS], 2);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], 1);
}

TEST_F(LuaCharTrade, DepartureStateEmptiesASlotHoldingAnotherOwnersPet) {
    Chara* mine = petOf(a);
    Chara* stray = petOf(b);
    // The stray pet now stands in two lists, while its owner is still b. Setting the state of slot
    // 0 goes through the other slots too and empties slot 1 of a, because the owner does not
    // match; b's own slot must stay untouched.
    CHAR_setPet(a, 1, stray);
    call("Char.SetPetDepartureState(a, 0, 1)");
    EXPECT_EQ(CHAR_getPet(a, 0), mine);
    EXPECT_EQ(CHAR_getPet(a, 1), nullptr);
    EXPECT_EQ(CHAR_getPet(b, 0), stray);
    EXPECT_GE(sent(1, "IsSy"), 1u);
}

// ---- the bank item pool ------------------------------------------------------------------------------

TEST_F(LuaCharTrade, SetPoolItemTakesTheItemOutOfTheBagIntoThePool) {
    // Putting an item into the pool must also empty the place it came from, or the same item would
    // be held twice and could be used from both places.
    const int item = give(a, 9);
    const std::string i = std::to_string(item);
    EXPECT_EQ(call("Char.SetPoolItem(a, 0, " + i + ")"), "0");
    EXPECT_EQ(pooled(a, 0), item);
    EXPECT_EQ(slotOf(a, 9), -1);
    EXPECT_EQ(ITEM_getCharPointer(item), a);
    // Already there: nothing else changes.
    EXPECT_EQ(call("Char.SetPoolItem(a, 0, " + i + ")"), "0");
    EXPECT_EQ(pooled(a, 0), item);
    // Another place: the first one is emptied.
    EXPECT_EQ(call("Char.SetPoolItem(a, 5, " + i + ")"), "0");
    EXPECT_EQ(pooled(a, 0), -1);
    EXPECT_EQ(pooled(a, 5), item);
    // The place writer clears the owner of whatever it takes out of a place. Moving the item from
    // place 0 to place 5 passes through that, so this check shows that the owner is set again at
    // the end.
    EXPECT_EQ(ITEM_getCharPointer(item), a);
}

TEST_F(LuaCharTrade, SetPoolItemTakesTheItemOutOfTheHouse) {
    const int item = worldtest::makeItem(10, 0);
    ITEM_setCharPointer(item, a);
    // The item is written into the house list directly and is in no bag slot, so the call has to
    // find and clear it there.
    CHAR_getPlayerExt(a)->houseItems[4] = item;
    EXPECT_EQ(call("Char.SetPoolItem(a, 3, " + std::to_string(item) + ")"), "0");
    EXPECT_EQ(CHAR_getPlayerExt(a)->houseItems[4], -1);
    EXPECT_EQ(pooled(a, 3), item);
    EXPECT_EQ(ITEM_getCharPointer(item), a);
}

TEST_F(LuaCharTrade, SetPoolItemRefusesOtherOwnersFloorsAndTakenPlaces) {
    const int hers = give(a, 9);
    const int his = give(b, 9);
    const int other = give(a, 10);
    const int floor = worldtest::makeItem(10, 0);
    // The floor mark alone is set and no object is made; the call is expected to refuse the item
    // with -4 all the same.
    ITEM_itemArray[floor].part.worldObjIndex = 3;
    CHAR_setPoolItemIndex(__LINE__, a, 1, other);
    const auto n = [](int v) { return std::to_string(v); };
    // The codes are -1 for no player, -2 for a bad place, -3 for a bad item index, -4 for an item
    // that is not the player's to store, and -5 for a place already holding a different item.
    // Afterwards both bags and both pool places must be as they were.
    const struct {
        std::string expr;
        const char* code;
    } cases[] = {
        {"Char.SetPoolItem(npc, 0, " + n(hers) + ")", "-1"},
        {"Char.SetPoolItem(a, 20, " + n(hers) + ")", "-2"},
        {"Char.SetPoolItem(a, -1, " + n(hers) + ")", "-2"},
        {"Char.SetPoolItem(a, 0, " + n(ITEM_itemNum) + ")", "-3"},
        {"Char.SetPoolItem(a, 0, " + n(his) + ")", "-4"},
        {"Char.SetPoolItem(a, 0, " + n(floor) + ")", "-4"},
        {"Char.SetPoolItem(a, 1, " + n(hers) + ")", "-5"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.code) << k.expr;
    EXPECT_EQ(slotOf(a, 9), hers);
    EXPECT_EQ(slotOf(b, 9), his);
    EXPECT_EQ(pooled(a, 0), -1);
    EXPECT_EQ(pooled(a, 1), other);
}

TEST_F(LuaCharTrade, RemovePoolItemDeletesTheItemOfThePlace) {
    const int item = worldtest::makeItem(10, 0);
    CHAR_setPoolItemIndex(__LINE__, a, 2, item);
    EXPECT_EQ(call("Char.RemovePoolItem(a, 2)"), "0");
    EXPECT_EQ(pooled(a, 2), -1);
    EXPECT_FALSE(ITEM_itemArray[item].used);
    // Removing from an empty place is still a success, unlike DelItemBySlot, which answers -3 for
    // an empty slot.
    EXPECT_EQ(call("Char.RemovePoolItem(a, 2)"), "0");
    EXPECT_EQ(call("Char.RemovePoolItem(a, 20)"), "-2");
    EXPECT_EQ(call("Char.RemovePoolItem(npc, 0)"), "-1");
}

// ---- argument errors ---------------------------------------------------------------------------------

TEST_F(LuaCharTrade, WrongCountsAndNonNumbersRaiseTheirArgumentErrors) {
    // Message 2300 stands for a wrong argument count. A bad value raises 3800 plus the argument's
    // position: the table in the fourth argument of MoveItem gives 3804, the nil in the first of
    // TradePet gives 3801. MoveItem takes three or four arguments, so both two and five are
    // refused.
    const struct {
        const char* chunk;
        int msg;
    } cases[] = {
        {"Char.DelItemBySlot(a)", 2300},
        {"Char.DelItemBySlot(a, 'x')", 3802},
        {"Char.MoveItem(a, 1)", 2300},
        {"Char.MoveItem(a, 1, 2, 3, 4)", 2300},
        {"Char.MoveItem(a, 8, 9, {})", 3804},
        {"Char.TradeItem(a, 0/0, b)", 3802},
        {"Char.TradeItem(a, 9, 1e10)", 3803},
        {"Char.TradePet(a, 0)", 2300},
        {"Char.TradePet(nil, 0, b)", 3801},
        {"Char.SetPetDepartureState(a, 0, 1/0)", 3803},
        {"Char.SetPetDepartureStateAll(a, 0, 0, 0, 0)", 2300},
        {"Char.SetPoolItem(a, 0)", 2300},
        {"Char.RemovePoolItem(a, 0, 1)", 2300},
    };
    for (const auto& k : cases)
        EXPECT_TRUE(mentions(raised(k.chunk), k.msg)) << k.chunk << ": " << raised(k.chunk);
    // The sixth argument has no message of its own number pattern to lean on alone; message 3806
    // is formatted with the position 6, so the expected text is built the same way and compared.
    const std::string err = raised("Char.SetPetDepartureStateAll(a, 0, 0, 0, 0, 'x')");
    EXPECT_NE(err.find(TRANSLATE_format(nullptr, 0, 3806, 6)), std::string::npos) << err;
}

// Each number argument of each function given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean), a character or item index that is stale or outside its table, and slots
// and places off range: the function's codes or its argument error (shown as "raises" and the
// argument's number); nothing moves.
TEST_F(LuaCharTrade, BadInputGivesEachFunctionsCodesOrArgumentErrors) {
    const int held = give(a, 9);
    Chara* pet = petOf(a);
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    const int freed = give(a, 10);
    // The slot is emptied before the item is deleted, so the bag never names a dead item and only
    // the script global still holds the stale index.
    CHAR_setItemIndex(__FILE__, __LINE__, a, 10, -1);
    ITEM_deleteItem(freed, __FILE__, __LINE__);
    ASSERT_EQ(exec("gone = " + idx(released) + "; freed = " + std::to_string(freed)), "");
    // The # in a call marks the argument that is replaced by the bad values. Rows without it check
    // stale characters and items, and slots or places just outside their ranges. MovePet has codes
    // where the other functions raise.
    const std::vector<badinput::Row> rows = {
        {"Char.MovePet(#, 0, 1)", "-2"},
        {"Char.MovePet(a, #, 1)", "-2"},
        {"Char.MovePet(a, 0, #)", "-2"},
        {"Char.DelItemBySlot(#, 9)", "raises #1"},
        {"Char.DelItemBySlot(a, #)", "raises #2"},
        {"Char.MoveItem(#, 9, 10)", "raises #1"},
        {"Char.MoveItem(a, #, 10)", "raises #2"},
        {"Char.MoveItem(a, 9, #)", "raises #3"},
        {"Char.MoveItem(a, 9, 10, #)", "raises #4"},
        {"Char.TradeItem(#, 9, b)", "raises #1"},
        {"Char.TradeItem(a, #, b)", "raises #2"},
        {"Char.TradeItem(a, 9, #)", "raises #3"},
        {"Char.TradePet(#, 0, b)", "raises #1"},
        {"Char.TradePet(a, #, b)", "raises #2"},
        {"Char.TradePet(a, 0, #)", "raises #3"},
        {"Char.SetPetDepartureState(#, 0, 1)", "raises #1"},
        {"Char.SetPetDepartureState(a, #, 1)", "raises #2"},
        {"Char.SetPetDepartureState(a, 0, #)", "raises #3"},
        {"Char.SetPetDepartureStateAll(#, 0, 0, 0, 0, 0)", "raises #1"},
        {"Char.SetPetDepartureStateAll(a, 0, 0, #, 0, 0)", "raises #4"},
        {"Char.SetPoolItem(#, 0, held)", "raises #1"},
        {"Char.SetPoolItem(a, #, held)", "raises #2"},
        {"Char.SetPoolItem(a, 0, #)", "raises #3"},
        {"Char.RemovePoolItem(#, 0)", "raises #1"},
        {"Char.RemovePoolItem(a, #)", "raises #2"},
        {"Char.MovePet(gone, 0, 1)", "-1"},
        {"Char.DelItemBySlot(gone, 9)", "-1"},
        {"Char.MoveItem(gone, 9, 10)", "-1"},
        {"Char.TradeItem(gone, 9, b)", "-1"},
        {"Char.TradeItem(a, 9, gone)", "-2"},
        {"Char.TradePet(gone, 0, b)", "-1"},
        {"Char.TradePet(a, 0, gone)", "-2"},
        {"Char.SetPetDepartureState(gone, 0, 1)", "-1"},
        {"Char.SetPetDepartureStateAll(gone, 0, 0, 0, 0, 0)", "-1"},
        {"Char.SetPoolItem(gone, 0, held)", "-1"},
        {"Char.SetPoolItem(a, 0, freed)", "-3"},
        {"Char.SetPoolItem(a, 0, -2)", "-3"},
        {"Char.RemovePoolItem(gone, 0)", "-1"},
        {"Char.MovePet(a, 0, 5)", "0"},
        {"Char.MovePet(a, -1, 0)", "0"},
        {"Char.DelItemBySlot(a, -1)", "-2"},
        {"Char.DelItemBySlot(a, " + std::to_string(CHAR_itemSlotNum()) + ")", "-2"},
        {"Char.MoveItem(a, 9, -1)", "-3"},
        {"Char.MoveItem(a, -1, 9)", "-2"},
        {"Char.TradeItem(a, -1, b)", "-3"},
        {"Char.TradeItem(a, 2^31 - 1, b)", "-3"},
        {"Char.TradePet(a, 5, b)", "-3"},
        {"Char.TradePet(a, -1, b)", "-3"},
        {"Char.SetPetDepartureState(a, 5, 1)", "-2"},
        {"Char.SetPoolItem(a, " + std::to_string(CHAR_poolItemNum()) + ", held)", "-2"},
        {"Char.RemovePoolItem(a, " + std::to_string(CHAR_poolItemNum()) + ")", "-2"},
    };
    // Turns an answer into the form used in the rows. Plain codes pass through. For an error the
    // last # and the one digit after it are kept, so a message ending in #4 becomes "raises #4";
    // an error without a # is shown whole, so a mismatch can be read.
    const auto answer = [&](const std::string& e) {
        const std::string got = call(e);
        if (got.rfind("error:", 0) != 0) return got;
        const size_t at = got.rfind('#');
        return "raises " + (at == std::string::npos ? got : got.substr(at, 2));
    };
    // The rows use `held` by name, so the global has to exist before the first of them is run.
    ASSERT_EQ(exec("held = " + std::to_string(held)), "");
    for (const std::string& m : badinput::mismatches(rows, answer)) ADD_FAILURE() << m;
    // After all the bad calls the one item, the one pet and pool place 0 must be exactly as at the
    // start.
    EXPECT_EQ(slotOf(a, 9), held);
    EXPECT_EQ(CHAR_getPet(a, 0), pet);
    EXPECT_EQ(pooled(a, 0), -1);
}

TEST_F(LuaCharTrade, CodesAboutAUsableCharacterEmptyTheLastErrorText) {
    // The text is emptied once the character arguments have been found usable, whatever code
    // follows. The NPC is usable though it is no player, so its -1 empties the text, while the -1
    // for a missing character leaves it. A missing receiver leaves it as well, even with a good
    // giver.
    const struct {
        const char* expr;
        const char* code;
        bool emptied;
    } cases[] = {
        {"Char.DelItemBySlot(a, 9)", "-3", true},
        {"Char.DelItemBySlot(a, 999)", "-2", true},
        {"Char.MoveItem(a, 8, 999)", "-3", true},
        {"Char.TradeItem(a, 6, b)", "-3", true},
        {"Char.TradeItem(npc, 9, b)", "-1", true},
        {"Char.TradePet(a, 0, b)", "-4", true},
        {"Char.SetPetDepartureState(a, 0, 4)", "-2", true},
        {"Char.SetPetDepartureStateAll(a, 0, 0, 0, 0, 5)", "-2", true},
        {"Char.SetPoolItem(npc, 0, 1)", "-1", true},
        {"Char.SetPoolItem(a, 20, 1)", "-2", true},
        {"Char.RemovePoolItem(a, -1)", "-2", true},
        {"Char.DelItemBySlot(-1, 9)", "-1", false},
        {"Char.TradeItem(a, 9, -1)", "-2", false},
        {"Char.SetPoolItem(-1, 0, 1)", "-1", false},
    };
    for (const auto& k : cases) {
        // The text is written anew for each row, because an earlier row may have emptied it.
        std::snprintf(LastScriptError, sizeof LastScriptError, "earlier");
        EXPECT_EQ(call(k.expr), k.code) << k.expr;
        EXPECT_STREQ(LastScriptError, k.emptied ? "" : "earlier") << k.expr;
    }
}

TEST_F(LuaCharTrade, AnIndexOutsideTheTableWarnsButMinusOneIsQuiet) {
    std::string out;
    // 99999 lies outside the character table and is reported on the console, while -1 is treated
    // as an ordinary way to say no character and prints nothing.
    EXPECT_EQ(call("Char.DelItemBySlot(99999, 9)", &out), "-1");
    EXPECT_NE(out.find("ext/chara"), std::string::npos) << out;
    EXPECT_EQ(call("Char.SetPoolItem(99999, 0, 1)", &out), "-1");
    EXPECT_NE(out.find("ext/chara"), std::string::npos) << out;
    EXPECT_EQ(call("Char.TradeItem(a, 9, -1)", &out), "-2");
    EXPECT_EQ(out, "");
}

TEST_F(LuaCharTrade, RaisingCallsKeepTheStackHeight) {
    const int top = lua_gettop(L);
    // One value left behind by each raising call would put the stack a thousand higher, so even a
    // small leak is plain to see.
    for (int i = 0; i < 1000; ++i) raised("Char.TradeItem(a, 'x', b)");
    EXPECT_EQ(lua_gettop(L), top);
}

// ---- a seeded run ------------------------------------------------------------------------------------

// Every place an item or a pet can be: each live item is in exactly one place (a bag or worn slot or
// a pool place of its owner, an item slot of a pet of `pets` whose owner it is, or a floor object naming
// it back), each place names a live item; each pet of `pets` is in exactly one slot of its owner and
// then on no floor, or, owned by nobody, lies on a floor as the one object naming it.
void expectEachThingInOnePlace(const std::vector<Chara*>& players, const std::vector<Chara*>& pets,
                               int step) {
    constexpr int kPetItemSlots = 5;  // a pet carries its items in its first five slots
    std::map<int, int> places;
    std::map<const Chara*, int> petSlots;
    std::map<int, int> petObjects;  // character entry -> floor objects naming it
    // Counts one place naming an item and checks the item's side of the link. The count goes up
    // before the checks, so a place with a bad index is counted too. ASSERT leaves only this
    // lambda, but that is enough to keep the array reads below it within the table.
    const auto holds = [&](int index, const Chara* owner, const char* place, int n) {
        ++places[index];
        ASSERT_TRUE(index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used)
            << "step " << step << " " << place << " " << n << " names item " << index;
        EXPECT_EQ(ITEM_getCharPointer(index), owner) << "step " << step << " " << place << " " << n;
        EXPECT_EQ(ITEM_itemArray[index].part.worldObjIndex, -1)
            << "step " << step << " " << place << " " << n;
    };
    for (Chara* c : players) {
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (const int index = CHAR_itemIndexes(c)[s]; index != -1) holds(index, c, "slot", s);
        for (int p = 0; p < CHAR_poolItemNum(); ++p)
            if (const int index = CHAR_getPlayerExt(c)->poolItems[p]; index != -1) holds(index, c, "pool", p);
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p) {
            Chara* pet = CHAR_getPet(c, p);
            if (!pet) continue;
            // Counting by pet pointer finds a pet that stands in two slots, whether of one player
            // or of two.
            ++petSlots[pet];
            EXPECT_EQ(CHAR_getPetOwner(pet), c) << "step " << step;
        }
    }
    for (Chara* pet : pets)
        for (int s = 0; s < kPetItemSlots; ++s)
            if (const int index = CHAR_itemIndexes(pet)[s]; index != -1)
                holds(index, pet, "pet item slot", s);
    // Goes through the whole object table. Players' own objects are counted among the characters
    // as well, which does no harm, since only the entries of `pets` are looked up later. For an
    // item object the link must hold both ways: the object names the item and the item names the
    // object.
    for (int o = 0; o < ObjectTableNum; ++o) {
        const ObjectRecord& obj = ObjectTable[o];
        if (obj.type == OBJTYPE_CHARA) ++petObjects[obj.index];
        if (obj.type != OBJTYPE_ITEM) continue;
        ++places[obj.index];
        ASSERT_TRUE(obj.index > 0 && obj.index < ITEM_itemNum && ITEM_itemArray[obj.index].used)
            << "step " << step << " floor object " << o;
        EXPECT_EQ(ITEM_itemArray[obj.index].part.worldObjIndex, o) << "step " << step;
    }
    for (int i = 1; i < ITEM_itemNum; ++i)
        if (ITEM_itemArray[i].used) {
            // Looking up an item that no place named creates a count of 0, so a live item lost
            // from all places fails here just as one held twice does.
            EXPECT_EQ(places[i], 1) << "step " << step << " item " << i;
        }
    for (const auto& [pet, n] : petSlots) EXPECT_EQ(n, 1) << "step " << step;
    for (const Chara* pet : pets) {
        ASSERT_TRUE(pet->data[CHAR_USE]) << "step " << step;
        // Floor objects name a character by its entry index, so the pet's index is the key and not
        // its pointer.
        const int lying = petObjects[pet->data[CHAR_INDEX]];
        if (petSlots.count(pet)) {
            EXPECT_EQ(lying, 0) << "step " << step << ": a carried pet also lies on a floor";
            EXPECT_EQ(pet->data[CHAR_OBJINDEX], -1) << "step " << step;
            continue;
        }
        EXPECT_EQ(CHAR_getPetOwner(pet), nullptr) << "step " << step;
        EXPECT_EQ(lying, 1) << "step " << step << ": a pet in no slot lies nowhere or twice";
        const int obj = pet->data[CHAR_OBJINDEX];
        // A pet on the floor must know its object; the ASSERT keeps a -1 from being used as an
        // index in the next check.
        ASSERT_GE(obj, 0) << "step " << step;
        EXPECT_EQ(ObjectTable[obj].index, pet->data[CHAR_INDEX]) << "step " << step;
    }
}

// The seed is printed; SEED=<n> in the environment runs another one.
TEST_F(LuaCharTrade, SeededTradesMovesDeletionsAndPoolCallsKeepEachThingInOnePlace) {
    // With a third player a trade can go to someone other than the two usual ones. Giver and
    // receiver are drawn separately, so a player may also be asked to trade with itself.
    Chara* c = bagPlayer(3, "carol", 14, 10);
    ASSERT_EQ(exec("c = " + idx(c)), "");
    const std::vector<Chara*> players = {a, b, c};
    const char* names[] = {"a", "b", "c"};
    for (Chara* p : players)
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_ITEMSLOT_BAG + 6; ++s) give(p, s);
    // Two items of each player lie on the floor: pooling one of them is refused.
    for (Chara* p : players)
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_ITEMSLOT_BAG + 2; ++s) {
            int left = 0;
            // The result is carried out of the captured call and asserted outside it, because an
            // ASSERT inside the lambda would not end the test.
            maptest::captured([&] { left = CHAR_dropItem(p, s); });
            ASSERT_EQ(left, 1);
        }
    // The pet list has four entries, each carrying an item; dropped pets stay on the floor, so drops come
    // late in the run.
    std::vector<Chara*> pets;
    for (Chara* owner : {a, a, b, c}) {
        Chara* pet = petOf(owner);
        give(pet, 0);
        pets.push_back(pet);
    }
    // The starting state is checked as step -1. If the setup itself broke the rule, the run ends
    // here instead of blaming the first random call.
    expectEachThingInOnePlace(players, pets, -1);
    ASSERT_FALSE(HasFailure());
    const char* fromEnv = std::getenv("SEED");
    // Without SEED the run uses a fixed number, so ordinary runs repeat the same draws.
    const unsigned seed = fromEnv ? static_cast<unsigned>(std::strtoul(fromEnv, nullptr, 10)) : 20261219u;
    std::printf("seed %u\n", seed);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);
    // Takes the remainder of the raw generator value. The standard fixes the output of mt19937 but
    // not that of its distributions, so the values drawn do not depend on the library. `n` must be
    // above zero.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto n = [](int v) { return std::to_string(v); };
    const int slots = CHAR_itemSlotNum();
    // Mostly a bag slot holding an item, sometimes any slot at all.
    const auto held = [&](Chara* p) {
        std::vector<int> full;
        for (int s = CHAR_ITEMSLOT_BAG; s < slots; ++s)
            if (CHAR_itemIndexes(p)[s] != -1) full.push_back(s);
        // The empty list is tested first, since pick(0) would divide by zero. With items present,
        // one draw in four still takes any slot, worn and empty ones included, so the refusals are
        // exercised too.
        return full.empty() || pick(4) == 0 ? pick(slots) : full[pick(static_cast<int>(full.size()))];
    };
    std::map<std::string, int> done;  // successful calls by function
    for (int step = 0; step < 600; ++step) {
        const int who = pick(3);
        const std::string from = names[who];
        const std::string to = names[pick(3)];
        std::string expr;
        // A case that should do nothing this time evaluates the plain script expression 0. Its
        // answer is not counted as a success, but the one-place check still runs after it.
        switch (pick(8)) {
            case 0:
                expr = "Char.TradeItem(" + from + ", " + n(held(players[who])) + ", " + to + ")";
                break;
            case 1:
                expr = "Char.MoveItem(" + from + ", " + n(held(players[who])) + ", " +
                       n(CHAR_ITEMSLOT_BAG + pick(slots - CHAR_ITEMSLOT_BAG)) + ")";
                break;
            case 2:
                // Deletions are rarer, so that the players keep things to move.
                expr = pick(5) == 0 ? "Char.DelItemBySlot(" + from + ", " + n(held(players[who])) + ")" : "0";
                break;
            case 3: {
                // An item of any player, or any index at all, into a place of the pool.
                const int index =
                    pick(4) == 0 ? pick(ITEM_itemNum) : CHAR_itemIndexes(players[who])[held(players[who])];
                expr =
                    "Char.SetPoolItem(" + from + ", " + n(pick(CHAR_poolItemNum())) + ", " + n(index) + ")";
                break;
            }
            case 4:
                // Removing a pool item deletes it for good, so it is tried only on steps divisible
                // by 7; otherwise the items would run out early.
                expr = step % 7 == 0
                           ? "Char.RemovePoolItem(" + from + ", " + n(pick(CHAR_poolItemNum())) + ")"
                           : "0";
                break;
            case 5:
                // Drops start at step 450 of 600, which leaves the first three quarters of the run
                // for trading and swapping carried pets.
                expr = step >= 450 ? "Char.DropPet(" + from + ", " + n(pick(CHAR_MAXPETHAVE)) + ")" : "0";
                break;
            case 6:
                expr = "Char.MovePet(" + from + ", " + n(pick(CHAR_MAXPETHAVE)) + ", " +
                       n(pick(CHAR_MAXPETHAVE)) + ")";
                break;
            default:
                expr = "Char.TradePet(" + from + ", " + n(pick(CHAR_MAXPETHAVE)) + ", " + to + ")";
                break;
        }
        const std::string answer = call(expr);
        const std::string fn = expr.substr(0, expr.find('('));
        // What counts as success differs by function. The pool and deletion calls answer 0 when
        // they succeed; for the others 0 and negative answers are left out. TradeItem fits this,
        // since its answer is a slot of at least 7.
        const bool ok = fn == "Char.SetPoolItem" || fn == "Char.RemovePoolItem" || fn == "Char.DelItemBySlot"
                            ? answer == "0"
                            : answer != "0" && answer[0] != '-';
        if (ok) ++done[fn];
        // The check runs after each single call, so the first call that breaks the rule is the one
        // reported with its seed and step.
        expectEachThingInOnePlace(players, pets, step);
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " step " << step << " after " << expr << " -> " << answer;
            return;
        }
    }
    // The run did move things around (another seed may leave a rare call without a success).
    for (const auto& [fn, count] : done) std::printf("%s %d\n", fn.c_str(), count);
    // The minimum counts hold for the fixed seed only. A function that never succeeded has no
    // entry in the map, and looking it up here gives 0, so the check fails as it should.
    if (fromEnv) return;
    EXPECT_GT(done["Char.TradeItem"], 0);
    EXPECT_GT(done["Char.MoveItem"], 0);
    EXPECT_GT(done["Char.SetPoolItem"], 0);
    EXPECT_GT(done["Char.RemovePoolItem"], 0);
    EXPECT_GT(done["Char.DelItemBySlot"], 0);
    EXPECT_GT(done["Char.TradePet"], 0);
    EXPECT_GT(done["Char.MovePet"], 0);
    EXPECT_GT(done["Char.DropPet"], 0);
}

// ---- pool items through a save and a load -------------------------------------------------------------

class LuaCharTradeSaved : public dbtest::SavedPlayerTest {
  protected:
    // One bank page gives the pool its places; without this rule set, the run below would depend
    // on whatever page count was in force.
    void rules() override { GameRules.bankpage = 1; }
    // A made item of template `id` in the player's slot.
    static int give(Chara* c, int slot, int id) {
        // Builds the item record by hand. The defaults go in first, so they cannot overwrite the
        // use flag, the life state and the template id set after them.
        const int index = ITEM_allocItemIndex();
        ITEM_initItemDefault(index);
        ITEM_itemArray[index].used = 1;
        ITEM_itemArray[index].part.lifeState = ITEM_LIFE_MADE;
        ITEM_setInt(index, ITEMSET_ID, id);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        ITEM_setCharPointer(index, c);
        return index;
    }
};

// A seeded run of pool calls from scripts (the seed printed; SEED=<n> runs another), then the player
// saved to and loaded from the database: each pool place and bag slot holds the same item again, owned
// by the loaded player, and every item of the loaded player is in exactly one of its places.
TEST_F(LuaCharTradeSaved, PoolItemsSetFromScriptsComeBackAfterASaveAndALoad) {
    // The player is built by hand: a free entry is cleared, initialised as a player and run
    // through the init callbacks before its own values are written, so that those steps cannot
    // undo them.
    Chara* c = CHAR_takeFreeEntry(0);
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    CHAR_runInitCallbacks(c);
    c->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    c->data[CHAR_DATAPLACENUMBER] = 1;
    c->data[CHAR_ITEMLIMIT] = 48;
    // The player's own pool limit is raised to the full pool, so the random places drawn below are
    // all within it.
    c->data[CHAR_MAXPOOLITEMHAVELIMIT] = CHAR_poolItemNum();
    std::strcpy(CHAR_getChar(c, CHAR_NAME), "Hero");
    std::strcpy(CHAR_getChar(c, CHAR_CDKEY), kAccount);
    // Each item gets a template id of its own, 9100 plus its slot. After loading, the id tells
    // which item stands in a place, since the item's index in the table may be a new one.
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_ITEMSLOT_BAG + 8; ++s) give(c, s, 9100 + s);
    lua_pushinteger(script_->L(), c->data[CHAR_INDEX]);
    lua_setglobal(script_->L(), "a");

    const char* fromEnv = std::getenv("SEED");
    const unsigned seed = fromEnv ? static_cast<unsigned>(std::strtoul(fromEnv, nullptr, 10)) : 20261219u;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int pooled = 0;
    for (int step = 0; step < 80; ++step) {
        const int place = pick(CHAR_poolItemNum());
        // Only the first eight bag slots are drawn, the ones filled above. A slot emptied by an
        // earlier step gives the index -1, so later steps also ask for an item that is not there.
        const int slot = CHAR_ITEMSLOT_BAG + pick(8);
        const std::string expr = pick(4) == 0 ? "Char.RemovePoolItem(a, " + std::to_string(place) + ")"
                                              : "Char.SetPoolItem(a, " + std::to_string(place) + ", " +
                                                    std::to_string(CHAR_itemIndexes(c)[slot]) + ")";
        std::string got;
        maptest::captured([&] { got = luatest::results(script_->L(), expr); });
        // Only SetPoolItem answers are counted, because RemovePoolItem answers 0 even for an empty
        // place and would hide a run that stored nothing.
        if (got == "0" && expr.rfind("Char.SetPoolItem", 0) == 0) ++pooled;
    }
    EXPECT_GT(pooled, 0);
    // The ids are noted before the save, by place and slot, as the picture the loaded player is
    // compared with.
    std::map<int, int> poolIds, bagIds;  // place or slot -> template id
    for (int p = 0; p < CHAR_poolItemNum(); ++p)
        if (const int i = CHAR_getPlayerExt(c)->poolItems[p]; i != -1)
            poolIds[p] = ITEM_getInt(i, ITEMSET_ID);
    for (int s = 0; s < CHAR_itemSlotNum(); ++s)
        if (const int i = CHAR_itemIndexes(c)[s]; i != -1) bagIds[s] = ITEM_getInt(i, ITEMSET_ID);
    // With an empty pool the comparison after loading would pass without having tested any stored
    // item.
    ASSERT_FALSE(poolIds.empty());

    int saved = 0;
    maptest::captured([&] { saved = DB_saveCharacter(c); });
    ASSERT_EQ(saved, 1);
    Chara* back = load(c);
    ASSERT_NE(back, nullptr);
    std::map<int, int> places;  // item index -> places naming it
    for (int p = 0; p < CHAR_poolItemNum(); ++p) {
        const int i = CHAR_getPlayerExt(back)->poolItems[p];
        // Compares presence in both directions, so an item that vanished and one that appeared in
        // an empty place both fail. It comes before poolIds[p] is read below, because that lookup
        // would add an entry for a missing place.
        EXPECT_EQ(i != -1, poolIds.count(p) == 1) << "pool " << p;
        if (i == -1) continue;
        ++places[i];
        EXPECT_EQ(ITEM_getInt(i, ITEMSET_ID), poolIds[p]) << "pool " << p;
        EXPECT_EQ(ITEM_getCharPointer(i), back) << "pool " << p;
    }
    // The same comparison for all item slots, worn ones included. The counts go into the same map
    // as the pool's, so an item loaded into both the bag and the pool is found at the end.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
        const int i = CHAR_itemIndexes(back)[s];
        EXPECT_EQ(i != -1, bagIds.count(s) == 1) << "slot " << s;
        if (i == -1) continue;
        ++places[i];
        EXPECT_EQ(ITEM_getInt(i, ITEMSET_ID), bagIds[s]) << "slot " << s;
        EXPECT_EQ(ITEM_getCharPointer(i), back) << "slot " << s;
    }
    for (const auto& [index, n] : places) EXPECT_EQ(n, 1) << "item " << index;
}

}  // namespace
