// The Recipe script module: the fields of the recipe table by recipe id, and giving, taking and asking
// after a character's recipes.

#include <cstring>

#include "char/char_data.h"
#include "char/char_recipes.h"
#include "item/item_recipe.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"

namespace {

constexpr int kBadRecipe = -1;
constexpr int kTextTooLong = -2;
constexpr int kUnknownField = -3;
constexpr int kBadChara = -1;
constexpr int kNegativeRecipe = -2;

// Exactly `count` arguments, the first `numbers` of them numbers; raises the argument error otherwise.
void checkArgs(lua_State* L, int count, int numbers) {
    LUA_checkArgCount(L, count);
    LUA_needNumbers(L, 1, numbers);
}

bool isIntField(int field) {
    return field >= 0 && field < ITEM_RECIPE_DATAINTNUM;
}

// Recipe.GetData(recipeId, field): an integer field, the name, nil for another field, -1 for an
// unknown recipe id.
int recipeGetData(lua_State* L) {
    checkArgs(L, 2, 2);
    const ItemRecipe* r = ITEM_getRecipe(ITEM_getRecipeRow(LUA_toIntClamped(L, 1)));
    if (!r) return LUA_pushCode(L, kBadRecipe);
    const int field = LUA_toIntClamped(L, 2);
    if (isIntField(field)) return LUA_pushCode(L, r->data[field]);
    if (field == ITEM_RECIPE_NAME) {
        lua_pushstring(L, r->name);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Recipe.SetData(recipeId, field, value): 0 done, -1 unknown recipe id, -2 a name of 64 bytes or more,
// -3 unknown field. The id map and the skill lists stay as they were read.
int recipeSetData(lua_State* L) {
    checkArgs(L, 3, 2);
    const int row = ITEM_getRecipeRow(LUA_toIntClamped(L, 1));
    if (!ITEM_getRecipe(row)) return LUA_pushCode(L, kBadRecipe);
    const int field = LUA_toIntClamped(L, 2);
    if (isIntField(field)) {
        if (!LUA_isNumberArg(L, 3)) LUA_badArg(L, 3);
        ITEM_setRecipeInt(row, field, LUA_toIntClamped(L, 3));
        return LUA_pushCode(L, 0);
    }
    if (field == ITEM_RECIPE_NAME) {
        if (lua_type(L, 3) != LUA_TSTRING) LUA_badArg(L, 3);
        size_t length = 0;
        const char* text = lua_tolstring(L, 3, &length);
        if (length >= ITEM_RECIPE_NAMESIZE) return LUA_pushCode(L, kTextTooLong);
        ITEM_setRecipeName(row, text);
        return LUA_pushCode(L, 0);
    }
    return LUA_pushCode(L, kUnknownField);
}

// The character and recipe number of GiveRecipe, RemoveRecipe and HasRecipe; false with the code
// pushed when either is refused.
bool charaAndRecipe(lua_State* L, Chara** chara, int* recipe) {
    checkArgs(L, 2, 2);
    *chara = LUA_CHAR_LOOKUP(L, 1);
    if (!*chara) {
        LUA_pushCode(L, kBadChara);
        return false;
    }
    *recipe = LUA_toIntClamped(L, 2);
    if (*recipe < 0) {
        LUA_pushCode(L, kNegativeRecipe);
        return false;
    }
    return true;
}

int recipeGiveRecipe(lua_State* L) {
    Chara* chara = nullptr;
    int recipe = 0;
    if (!charaAndRecipe(L, &chara, &recipe)) return 1;
    CHAR_setRecipe(chara, recipe);
    CHAR_sendAllRecipes(chara);
    return LUA_pushCode(L, 0);
}

int recipeRemoveRecipe(lua_State* L) {
    Chara* chara = nullptr;
    int recipe = 0;
    if (!charaAndRecipe(L, &chara, &recipe)) return 1;
    CHAR_clearRecipe(chara, recipe);
    CHAR_sendAllRecipes(chara);
    return LUA_pushCode(L, 0);
}

int recipeHasRecipe(lua_State* L) {
    Chara* chara = nullptr;
    int recipe = 0;
    if (!charaAndRecipe(L, &chara, &recipe)) return 1;
    return LUA_pushCode(L, CHAR_haveRecipe(chara, recipe) ? 1 : 0);
}

}  // namespace

const luaL_Reg LuaModule_Recipe[] = {
    {"GetData", LUA_GUARD(recipeGetData)},       {"SetData", LUA_GUARD(recipeSetData)},
    {"GiveRecipe", LUA_GUARD(recipeGiveRecipe)}, {"RemoveRecipe", LUA_GUARD(recipeRemoveRecipe)},
    {"HasRecipe", LUA_GUARD(recipeHasRecipe)},   {nullptr, nullptr},
};
