#pragma once
// The recipe list of a crafting skill sent to its player ("xmgQ"), and the text it carries.

#include <functional>
#include <string>

struct Chara;

// The preview form of a skill slot: the recipes one level above the usable level are listed too.
constexpr int CHAR_RECIPE_PREVIEW = 100;
// The most the recipe list text may hold.
constexpr size_t CHAR_RECIPE_LIST_MAX = 131070;

// The recipe list of a skill at usable level `usable`: the recipes of the skill for which `include`
// answers true, in file order. The number of recipes listed.
int CHAR_makeRecipeList(int skillId, int usable, const std::function<bool(int recipeId)>& include,
                        std::string* text);
// Sends the recipes the player knows for skill slot k (k + CHAR_RECIPE_PREVIEW: also those the next
// level's techniques teach); nothing without a connection, a skill in the slot or a listed recipe.
void CHAR_sendRecipes(Chara* chara, int k);
// The recipe list of every skill slot (after a recipe was given or taken).
void CHAR_sendAllRecipes(Chara* chara);
