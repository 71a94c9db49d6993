// The Item script module: Item.MakeItem makes an item from its id for a script, or answers -1.

#include <gtest/gtest.h>

#include <string>

#include "core/function_table.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "support/test_env.h"

namespace {

// Each test gets a fresh item table and a bare Lua state that holds only the standard libraries
// and the Item module, without the rest of the script setup.
class LuaItem : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        FUNCTION_initTable();
        // The size matters to the full-table test, which counts on 15 items using up these 16
        // entries.
        ASSERT_EQ(ITEM_initItemArray(16), 1);
        testing::internal::CaptureStdout();
        ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1);
        testing::internal::GetCapturedStdout();
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Item", LuaModule_Item);
        // luaL_register leaves the module's table on the stack; dropping it lets eval start from
        // an empty one.
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        ITEM_endItemArray();
        ITEM_endItemSets();
    }
    // Runs `return <expr>`: the integer answer, or the error text in *error.
    long long eval(const std::string& expr, std::string* error = nullptr) {
        const std::string chunk = "return " + expr;
        // The chunk runs only if it compiled. Either failure leaves its message on top of the
        // stack, so one branch serves both.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            if (error) *error = lua_tostring(L, -1);
            lua_settop(L, 0);
            // -999 keeps a raised error apart from -1, which is a regular answer of MakeItem.
            return -999;
        }
        // lua_tointeger gives 0 for a value that is no number, so the tests that ask for more than
        // 0 also reject nil.
        const long long v = lua_tointeger(L, -1);
        lua_settop(L, 0);
        return v;
    }
    lua_State* L = nullptr;
};

TEST_F(LuaItem, MakeItemGivesTheIndexOfAnItemOnNoFloor) {
    const long long index = eval("Item.MakeItem(10)");
    ASSERT_GT(index, 0);
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, static_cast<int>(index)), 1);
    EXPECT_EQ(ITEM_getInt(static_cast<int>(index), ITEMSET_ID), 10);
    // A new item lies on no floor and, as the next check shows, belongs to no character.
    EXPECT_EQ(ITEM_itemArray[index].part.worldObjIndex, -1);
    EXPECT_EQ(ITEM_getCharPointer(static_cast<int>(index)), nullptr);
    EXPECT_GT(eval("Item.MakeItem('12')"), 0);  // a numeric text is a number
}

TEST_F(LuaItem, MakeItemOfAnUnknownIdOrWithAFullTableIsMinusOne) {
    EXPECT_EQ(eval("Item.MakeItem(987654)"), -1);
    // These answers are ignored; the loop only fills the table, so that the next call finds no
    // free entry.
    for (int i = 0; i < 15; ++i) eval("Item.MakeItem(10)");
    EXPECT_EQ(eval("Item.MakeItem(10)"), -1);
}

TEST_F(LuaItem, MakeItemChecksItsArguments) {
    std::string error;
    eval("Item.MakeItem()", &error);
    EXPECT_NE(error.find(TRANSLATE_getText(2300)), std::string::npos);
    eval("Item.MakeItem(10, 11)", &error);
    EXPECT_NE(error.find(TRANSLATE_getText(2300)), std::string::npos);
    // Lua cannot turn 'sword' into a number, unlike the '12' accepted above, so it gets the
    // wrong-kind message and not the count message.
    eval("Item.MakeItem('sword')", &error);
    EXPECT_NE(error.find(TRANSLATE_getText(3801)), std::string::npos);
    eval("Item.MakeItem(nil)", &error);
    EXPECT_NE(error.find(TRANSLATE_getText(3801)), std::string::npos);
}

}  // namespace
