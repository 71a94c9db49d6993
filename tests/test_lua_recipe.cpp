// The Recipe script module through a real script state: the recipe table's fields by recipe id, a
// character's recipes below and above 2048, and the argument errors and codes of bad input.

#include <gtest/gtest.h>

#include <string>

#include "char/char_data.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item_recipe.h"
#include "lua/lua_guard.h"
#include "test_recipe_fixture.h"
#include "test_script_fixture.h"

namespace {

using namespace recipetest;

// Fixture with the craft recipes loaded and one crafter on connection 1, whose character index
// scripts know as the global a.
class LuaRecipe : public RecipeFixture, protected scripttest::ScriptCalls {
  protected:
    // The recipe table is filled before any script runs, and the sent lines are cleared last, so
    // that a test counts only the lists its own calls caused.
    void SetUp() override {
        RecipeFixture::SetUp();
        readCraftRecipes();
        openScript(nullptr);
        a = crafter(1, "smith", 1);
        ASSERT_EQ(exec("a = " + std::to_string(a->data[CHAR_INDEX])), "");
        clearSent();
    }
    // The script state is closed before the base takes down the tables its functions read.
    void TearDown() override {
        closeScript();
        RecipeFixture::TearDown();
    }
    // The call's answer as text; what it printed on the console into *console.
    std::string call(const std::string& expr, std::string* console = nullptr) {
        // The value leaves the lambda by reference, because captured returns only what was
        // printed.
        std::string got;
        const std::string out = maptest::captured([&] { got = eval(expr); });
        // The console text replaces what *console held; without a pointer it is dropped.
        if (console) *console = out;
        return got;
    }
    // Whether the call raised the argument error of `arg` with catalogue message `msgId`.
    bool raises(const std::string& expr, int arg, int msgId) {
        std::string err;
        // An expression alone is no Lua statement, so it is assigned to a throwaway local. A call
        // that does not fail leaves err empty, which makes the result false.
        maptest::captured([&] { err = exec("local _ = " + expr); });
        const std::string want = "#" + std::to_string(arg);
        return err.find(want) != std::string::npos && err.find(TRANSLATE_getText(msgId)) != std::string::npos;
    }
    Chara* a = nullptr;
};

// Recipes are addressed by id, not by row. Integer fields run from 0 to 13 and 4000 is the name;
// another field number gives nil and an unknown id -1. Field 13 of recipe 3 really holds -1, so
// that answer alone does not prove that a recipe is missing.
TEST_F(LuaRecipe, GetDataReadsTheFieldsOfARecipeId) {
    const struct {
        const char* expr;
        const char* want;
    } cases[] = {
        {"Recipe.GetData(3, 0)", "3"},        {"Recipe.GetData(3, 1)", "100"},
        {"Recipe.GetData(3, 9)", "2"},        {"Recipe.GetData(3, 13)", "-1"},
        {"Recipe.GetData(3, 4000)", "Sword"}, {"Recipe.GetData(3, 14)", "nil"},
        {"Recipe.GetData(3, -1)", "nil"},     {"Recipe.GetData(99, 0)", "-1"},
        {"Recipe.GetData(-1, 0)", "-1"},      {"Recipe.GetData(2, 0)", "-1"},
        {"Recipe.GetData(1e12, 0)", "-1"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.want) << k.expr;
}

// SetData answers 0 when it stored, -1 for an unknown recipe, -2 for a text that is too long and
// -3 for a field that does not exist.
TEST_F(LuaRecipe, SetDataChangesAFieldButNotTheIdMap) {
    EXPECT_EQ(call("Recipe.SetData(3, 3, 77)"), "0");
    EXPECT_EQ(call("Recipe.GetData(3, 3)"), "77");
    EXPECT_EQ(call("Recipe.SetData(3, 20, 5)"), "-3");
    // The recipe is looked up before the value is examined; otherwise a text for an integer field
    // would raise an argument error.
    EXPECT_EQ(call("Recipe.SetData(99, 0, 'not looked at')"), "-1");
    // 63 bytes is the longest name. The 64-byte one below is refused as a whole, so the old name
    // stays and no shortened text is stored.
    EXPECT_EQ(call("Recipe.SetData(3, 4000, string.rep('x', 63))"), "0");
    EXPECT_EQ(call("Recipe.GetData(3, 4000)"), std::string(63, 'x'));
    EXPECT_EQ(call("Recipe.SetData(3, 4000, string.rep('y', 64))"), "-2");
    EXPECT_EQ(call("Recipe.GetData(3, 4000)"), std::string(63, 'x'));
    // A new id does not move the row.
    EXPECT_EQ(call("Recipe.SetData(3, 0, 9)"), "0");
    // Lookups go through the id map built at load: id 3 still finds the row although its field now
    // reads 9, and id 9 finds nothing.
    EXPECT_EQ(call("Recipe.GetData(3, 0)"), "9");
    EXPECT_EQ(call("Recipe.GetData(9, 0)"), "-1");
}

// A wrong count is reported on argument 1, a wrong type on the argument itself. Numeric text is no
// recipe id here, and the type SetData wants follows the field: a number for field 3, a text for
// field 4000.
TEST_F(LuaRecipe, ArgumentsOfTheWrongCountOrKindRaise) {
    const struct {
        const char* expr;
        int arg, msgId;
    } cases[] = {
        {"Recipe.GetData(3)", 1, LUA_MSG_ARGCOUNT},
        {"Recipe.GetData('x', 0)", 1, LUA_MSG_BADARG1},
        {"Recipe.GetData(3, {})", 2, LUA_MSG_BADARG2},
        {"Recipe.SetData(3, 0)", 1, LUA_MSG_ARGCOUNT},
        {"Recipe.SetData(3, 3, 't')", 3, LUA_MSG_BADARG3},
        {"Recipe.SetData(3, 4000, 5)", 3, LUA_MSG_BADARG3},
        {"Recipe.GiveRecipe(a)", 1, LUA_MSG_ARGCOUNT},
        {"Recipe.GiveRecipe(a, '1')", 2, LUA_MSG_BADARG2},
        {"Recipe.HasRecipe(nil, 1)", 1, LUA_MSG_BADARG1},
        {"Recipe.RemoveRecipe(a, 1, 2)", 1, LUA_MSG_ARGCOUNT},
    };
    for (const auto& k : cases) EXPECT_TRUE(raises(k.expr, k.arg, k.msgId)) << k.expr;
}

TEST_F(LuaRecipe, RecipesAboveTheSlotsLiveInTheExtensionData) {
    // Recipes are kept as bits in 32-bit words. 2050 is word 64 (64 * 32 = 2048) and bit 2, so the
    // entry recipe64 gets the value 4.
    EXPECT_EQ(call("Recipe.GiveRecipe(a, 2050)"), "0");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "recipe64"), 4);  // bit 2 of word 64
    EXPECT_EQ(call("Recipe.HasRecipe(a, 2050)"), "1");
    // 2051 is bit 3 of the same word, so this answer shows that a single bit is tested and not the
    // whole word.
    EXPECT_EQ(call("Recipe.HasRecipe(a, 2051)"), "0");
    EXPECT_EQ(call("Recipe.RemoveRecipe(a, 2050)"), "0");
    EXPECT_EQ(call("Recipe.HasRecipe(a, 2050)"), "0");
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(a), "recipe64"), 0);
    // Below 2048: the recipe slots.
    EXPECT_EQ(call("Recipe.GiveRecipe(a, 33)"), "0");
    // 33 is word 1 and bit 1, which gives the value 2 in the second recipe slot.
    EXPECT_EQ(a->data[CHAR_RECIPE + 1], 2);
    EXPECT_EQ(call("Recipe.RemoveRecipe(a, 33)"), "0");
    EXPECT_EQ(a->data[CHAR_RECIPE + 1], 0);
}

// Both giving and taking a recipe send the client one fresh xmgQ list for the skill slot
// concerned.
TEST_F(LuaRecipe, GivingAndTakingSendTheRecipeLists) {
    EXPECT_EQ(call("Recipe.GiveRecipe(a, 3)"), "0");
    ASSERT_EQ(named(1, "xmgQ").size(), 1u);  // the one skill slot with recipes
    EXPECT_EQ(call("Recipe.HasRecipe(a, 3)"), "1");
    clearSent();
    // A second recipe is set directly on the character, so that the removal leaves something to
    // list. Clearing beforehand makes the count below the removal's own.
    CHAR_setRecipe(a, kRecipeTaught);
    EXPECT_EQ(call("Recipe.RemoveRecipe(a, 3)"), "0");
    EXPECT_EQ(named(1, "xmgQ").size(), 1u);  // what it still knows
    EXPECT_FALSE(CHAR_haveRecipe(a, 3));
}

// The codes are -1 for the character and -2 for a negative recipe id, the same in all three
// functions.
TEST_F(LuaRecipe, BadCharactersAndNegativeRecipesGiveTheirCodes) {
    std::string console;
    // -1 is refused silently, while an index just past the end of the character table, tried next,
    // also prints an error.
    EXPECT_EQ(call("Recipe.HasRecipe(-1, 5)", &console), "-1");
    EXPECT_EQ(console.find("Error"), std::string::npos);
    EXPECT_EQ(call("Recipe.HasRecipe(" + std::to_string(CHAR_charaNum) + ", 5)", &console), "-1");
    EXPECT_NE(console.find("Error"), std::string::npos);
    EXPECT_EQ(call("Recipe.GiveRecipe(a, -1)"), "-2");
    EXPECT_EQ(call("Recipe.RemoveRecipe(a, -7)"), "-2");
    EXPECT_EQ(call("Recipe.HasRecipe(a, -1)"), "-2");
    EXPECT_EQ(call("Recipe.GiveRecipe(-1, -1)"), "-1");  // the character is checked first
    // None of the refused calls may send a recipe list.
    EXPECT_TRUE(named(1, "xmgQ").empty());
    for (const char* fn : {"GetData", "SetData", "GiveRecipe", "RemoveRecipe", "HasRecipe"})
        EXPECT_EQ(call(std::string("type(Recipe.") + fn + ")"), "function") << fn;
}

}  // namespace
