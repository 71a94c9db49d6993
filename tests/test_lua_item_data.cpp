// The Item script functions on an item's fields by number, the slot refresh, the removal of an item
// in battle and a template's name, through a real script state on real character and item tables.

#include <gtest/gtest.h>

#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "support/bad_input.h"
#include "support/lua_eval.h"
#include "test_quiet_calls.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// The fixture gives every test a player holding one item in slot 9, plus a pet. Tests write fields
// straight into the item table and then check what scripts read, or call a script function and
// check the table, so both sides must refer to the same entry.
class LuaItemData : public worldtest::ItemFixture, protected scripttest::QuietCalls {
  protected:
    void SetUp() override {
        // The base fixture comes first, because the characters and the item made below need its
        // tables.
        ItemFixture::SetUp();
        openScript(nullptr);
        // The 1 is the connection number that flush and named use later to read what this player
        // was sent.
        a = bagPlayer(1, "alice", 10, 10);
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        ASSERT_TRUE(pet);
        item = worldtest::makeItem(10, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, a, 9, item);
        // Scripts know the characters and the item only by index, so the indexes become the
        // globals a, pet and i used in the test expressions.
        ASSERT_EQ(exec("a = " + idx(a) + "; pet = " + idx(pet) + "; i = " + std::to_string(item)), "");
        // Drops whatever the setup sent, so that the tests count only lines caused by their own
        // calls.
        clearSent();
    }
    void TearDown() override {
        // The script state closes while the tables still exist; the base fixture ends afterwards.
        closeScript();
        ItemFixture::TearDown();
    }
    // Gives the answers of an expression as text, so a number, a string, a boolean and nil can be
    // compared in one way. Whatever the call prints is captured and dropped.
    std::string call(const std::string& expr) {
        std::string got;
        maptest::captured([&] { got = luatest::results(L, expr); });
        return got;
    }
    // Looks the entry up by index on each use, so a test sees what the last script call left
    // there.
    ItemPart& part() { return ITEM_itemArray[item].part; }

    Chara* a = nullptr;
    Chara* pet = nullptr;
    int item = -1;
};

TEST_F(LuaItemData, GetDataReadsIntegersStringsAndMarks) {
    // The fields are set by hand to make the answers below predictable: 7 comes back through the
    // field's own number, and the worldObjIndex of -1 comes back as field 6000.
    part().data[ITEMSET_REMAIN] = 7;
    part().worldObjIndex = -1;
    part().equipped = 1;
    part().lifeState = ITEM_LIFE_MADE;
    const struct {
        std::string expr;
        const char* answer;
    } cases[] = {
        {"Item.GetData(i, " + std::to_string(ITEMSET_REMAIN) + ")", "7"},
        {"Item.GetData(i, 4001)", "item10"},
        {"Item.GetData(i, 6000)", "-1"},
        {"Item.GetData(i, 6001)", "1"},
        {"Item.GetData(i, 6002)", "1"},
        {"Item.GetData(i, 6003)", "-1"},
        {"Item.GetData(i, 79)", "-1"},
        {"Item.GetData(i, -1)", "nil"},
        {"Item.GetData(i, 8000)", "nil"},
        {"Item.GetData(i, 'x')", "nil"},
        {"Item.GetData(i, 0/0)", "nil"},
        {"Item.GetData(-1, 0)", "nil"},
    };
    // The table separates two kinds of refusal. Fields 79 and 6003 answer -1, while a negative
    // number, 8000, a text, NaN (0/0) and a bad item index answer nil.
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.answer) << k.expr;
}

TEST_F(LuaItemData, AnAnswerOfNilLeavesTheLastErrorText) {
    // The buffer is filled beforehand to tell "left alone" from "cleared": the nil answer keeps
    // "earlier", and the successful read after it empties the buffer.
    std::snprintf(LastScriptError, sizeof LastScriptError, "earlier");
    EXPECT_EQ(call("Item.GetData(i, 8000)"), "nil");
    EXPECT_STREQ(LastScriptError, "earlier");
    EXPECT_EQ(call("Item.GetData(i, 4001)"), "item10");
    EXPECT_STREQ(LastScriptError, "");
}

TEST_F(LuaItemData, SetDataWritesWhatScriptsMayWrite) {
    part().worldObjIndex = -1;
    part().equipped = 0;
    const std::string remain = std::to_string(ITEMSET_REMAIN);
    part().data[ITEMSET_REMAIN] = 3;
    // An integer field answers with the value it held before the write, so 3 comes back while 9 is
    // stored.
    EXPECT_EQ(call("Item.SetData(i, " + remain + ", 9)"), "3");
    EXPECT_EQ(part().data[ITEMSET_REMAIN], 9);
    EXPECT_EQ(call("Item.SetData(i, 4002, 'note')"), "true");
    EXPECT_STREQ(part().str[ITEMSET_MEMO], "note");
    // Text fields answer true instead of the old value. A nil empties the text, and a number is
    // written as its digits.
    EXPECT_EQ(call("Item.SetData(i, 4002, nil)"), "true");
    EXPECT_STREQ(part().str[ITEMSET_MEMO], "");
    EXPECT_EQ(call("Item.SetData(i, 4002, 12)"), "true");
    EXPECT_STREQ(part().str[ITEMSET_MEMO], "12");
    EXPECT_EQ(call("Item.SetData(i, 4013, 'x')"), "false");
    // The call answers 0 as an accepted write might, so the next check is needed to show that the
    // floor link did not change.
    EXPECT_EQ(call("Item.SetData(i, 6000, 5)"), "0");
    EXPECT_EQ(part().worldObjIndex, -1);
    // The old value is answered here too: the mark starts at 0, so setting it gives 0 and clearing
    // it afterwards gives 1.
    EXPECT_EQ(call("Item.SetData(i, 6002, 1)"), "0");
    EXPECT_EQ(call("Item.SetData(i, 6002, 0)"), "1");
    EXPECT_EQ(call("Item.SetData(i, 6500, 1)"), "-1");
    EXPECT_EQ(call("Item.SetData(i, 8000, 1)"), "nil");
    EXPECT_EQ(call("Item.SetData(i, 90, 1)"), "-1");
    // 1e12 does not fit in 32 bits. It is refused with nil instead of being cut down, and the 9
    // written earlier stays.
    EXPECT_EQ(call("Item.SetData(i, " + remain + ", 1e12)"), "nil");
    EXPECT_EQ(part().data[ITEMSET_REMAIN], 9);
}

TEST_F(LuaItemData, LongTextsAreCutToTheStringSize) {
    EXPECT_EQ(call("Item.SetData(i, 4002, string.rep('y', 50))"), "true");
    // The length must stay below ITEM_STRLEN, not equal it, because the closing zero byte needs a
    // place in the same array.
    EXPECT_LT(std::strlen(part().str[ITEMSET_MEMO]), static_cast<size_t>(ITEM_STRLEN));
}

TEST_F(LuaItemData, UpItemSendsOneSlotOrTheShownSlots) {
    // UpItem answers 0 on success, -1 for an argument that is no number, -2 for a bad character
    // and -3 for a slot that character does not have.
    EXPECT_EQ(call("Item.UpItem(a, 9)"), "0");
    flush(1);
    EXPECT_EQ(named(1, "rU").size(), 1u);
    clearSent();
    EXPECT_EQ(call("Item.UpItem(a, -1)"), "0");
    flush(1);
    const auto lines = named(1, "rU");
    // Slot -1 refreshes the shown slots together in a single line, not one line per slot.
    ASSERT_EQ(lines.size(), 1u);
    // The slot limit depends on the kind of character: a pet stops after slot 4, while a player
    // goes up to CHAR_itemSlotNum() - 1.
    EXPECT_EQ(call("Item.UpItem(pet, 5)"), "-3");
    EXPECT_EQ(call("Item.UpItem(pet, 4)"), "0");
    EXPECT_EQ(call("Item.UpItem(a, " + std::to_string(CHAR_itemSlotNum()) + ")"), "-3");
    EXPECT_EQ(call("Item.UpItem(-1, 0)"), "-2");
    EXPECT_EQ(call("Item.UpItem(a, 'x')"), "-1");
}

TEST_F(LuaItemData, KillRemovesTheItemOnlyFromTheSlotHoldingIt) {
    const std::string n = std::to_string(CHAR_itemSlotNum());
    // The slot count itself is the first number past the end, so it is refused just like -1.
    EXPECT_EQ(call("Item.Kill(a, i, " + n + ")"), "-4");
    EXPECT_EQ(call("Item.Kill(a, i, -1)"), "-4");
    // Slot 10 exists but does not hold the item. That is no error code but a plain 0, and the item
    // survives.
    EXPECT_EQ(call("Item.Kill(a, i, 10)"), "0");
    EXPECT_TRUE(ITEM_itemArray[item].used);
    EXPECT_EQ(call("Item.Kill(-1, i, 9)"), "-2");
    EXPECT_EQ(call("Item.Kill(a, " + std::to_string(ITEM_itemNum) + ", 9)"), "-3");
    EXPECT_EQ(call("Item.Kill(a, i, 'x')"), "-1");
    // Success has two effects that must go together: the slot is emptied and the item's table
    // entry is released. A slot still naming a released entry would point at whatever item takes
    // it next.
    EXPECT_EQ(call("Item.Kill(a, i, 9)"), "1");
    EXPECT_EQ(CHAR_itemIndexes(a)[9], -1);
    EXPECT_FALSE(ITEM_itemArray[item].used);
}

TEST_F(LuaItemData, GetNameFromNumberOfNoTemplate) {
    // A number without a template still gives a text that can be shown; only an argument that is
    // no number gives nil.
    EXPECT_EQ(call("Item.GetNameFromNumber(-7)"), "<Unknown>");
    EXPECT_EQ(call("Item.GetNameFromNumber('x')"), "nil");
}

// Each number argument of each function given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean), a character or item index that is stale (a deleted item) or outside its
// table, and slots and field numbers off range: the function's codes or nil; the item keeps its fields
// and its slot.
TEST_F(LuaItemData, BadInputGivesEachFunctionsCodes) {
    // A known value that no row below may change; it is compared again at the end.
    part().data[ITEMSET_REMAIN] = 3;
    const int freed = worldtest::makeItem(10, 0);
    // The index stays within the table but its entry is no longer in use, which a range check
    // alone would not notice.
    ITEM_deleteItem(freed, __FILE__, __LINE__);
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(exec("freed = " + std::to_string(freed) + "; gone = " + idx(released) +
                   "; remain = " + std::to_string(ITEMSET_REMAIN)),
              "");
    // The # marks the argument that receives each bad value in turn; rows without it are single
    // calls. 2^31 - 1 still fits in 32 bits, so as a slot it gets the range code -4 and not the
    // code -1 for no number.
    const std::vector<badinput::Row> rows = {
        {"Item.GetData(#, remain)", "nil"},
        {"Item.GetData(i, #)", "nil"},
        {"Item.SetData(#, remain, 1)", "nil"},
        {"Item.SetData(i, #, 1)", "nil"},
        {"Item.SetData(i, remain, #)", "nil"},
        {"Item.UpItem(#, 9)", "-1"},
        {"Item.UpItem(a, #)", "-1"},
        {"Item.Kill(#, i, 9)", "-1"},
        {"Item.Kill(a, #, 9)", "-1"},
        {"Item.Kill(a, i, #)", "-1"},
        {"Item.GetNameFromNumber(#)", "nil"},
        {"Item.GetData(freed, remain)", "nil"},
        {"Item.SetData(freed, remain, 1)", "nil"},
        {"Item.Kill(a, freed, 9)", "-3"},
        {"Item.UpItem(gone, 9)", "-2"},
        {"Item.Kill(gone, i, 9)", "-2"},
        {"Item.GetData(-1, remain)", "nil"},
        {"Item.SetData(" + std::to_string(ITEM_itemNum) + ", remain, 1)", "nil"},
        {"Item.UpItem(a, -2)", "-3"},
        {"Item.UpItem(a, " + std::to_string(CHAR_itemSlotNum()) + ")", "-3"},
        {"Item.Kill(a, i, -1)", "-4"},
        {"Item.Kill(a, i, 2^31 - 1)", "-4"},
        {"Item.GetData(i, -1)", "nil"},
        {"Item.SetData(i, 8000, 1)", "nil"},
    };
    // Every mismatch becomes a failure of its own without ending the test, so one run shows all
    // wrong rows.
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return call(e); }))
        ADD_FAILURE() << m;
    EXPECT_EQ(part().data[ITEMSET_REMAIN], 3);
    EXPECT_EQ(CHAR_itemIndexes(a)[9], item);
    EXPECT_TRUE(ITEM_itemArray[item].used);
}

// A missing argument or a nil index raises an error, while the other bad values in the test above
// only give a code or nil. Scripts can tell a miswritten call from a failed one that way.
TEST_F(LuaItemData, WrongCountsAndNilIndexesRaise) {
    const struct {
        const char* chunk;
        int msg;
    } cases[] = {
        {"Item.GetData(i)", 2300},          {"Item.GetData(nil, 1)", 2303},
        {"Item.SetData(i)", 2300},          {"Item.SetData(nil, 1, 1)", 2303},
        {"Item.UpItem(a)", 2300},           {"Item.UpItem(nil, 1)", 2301},
        {"Item.Kill(a, i)", 2300},          {"Item.Kill(nil, i, 9)", 2301},
        {"Item.GetNameFromNumber()", 2300}, {"Item.GetNameFromNumber(nil)", 2303},
    };
    for (const auto& k : cases) {
        const std::string err = raised(k.chunk);
        EXPECT_TRUE(mentions(err, k.msg)) << k.chunk << ": " << err;
        // Every one is reported against argument 1; a nil index is no count error.
        EXPECT_NE(err.find("#1"), std::string::npos) << k.chunk << ": " << err;
        // Rows that expect the count message are left out, since for them finding it is the right
        // result.
        if (k.msg != 2300) {
            EXPECT_FALSE(mentions(err, 2300)) << k.chunk << ": " << err;
        }
    }
    const int top = lua_gettop(L);
    // Repeating the failure makes even one value left behind per call show up as a changed stack
    // height.
    for (int r = 0; r < 1000; ++r) raised("Item.Kill(a, i)");
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
