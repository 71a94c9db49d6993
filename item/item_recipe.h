#pragma once
// The crafting tables read at start-up: recipes (with their id map and their lists per skill),
// materials (how a material changes a crafted item's fields) and the item auto templates of the
// automatic-item command, each with its id map.

#include <cstdint>
#include <cstdio>
#include <vector>

// Integer fields of a recipe row (the ITEM_RECIPE_ script constants).
enum ItemRecipeField : int {
    ITEM_RECIPE_ID = 0,
    ITEM_RECIPE_ITEMID = 1,
    ITEM_RECIPE_SKILLID = 2,
    ITEM_RECIPE_EXP = 3,
    ITEM_RECIPE_A = 4,  // ITEM_RECIPE_A .. ITEM_RECIPE_E: material item ids
    ITEM_RECIPE_B = 5,
    ITEM_RECIPE_C = 6,
    ITEM_RECIPE_D = 7,
    ITEM_RECIPE_E = 8,
    ITEM_RECIPE_REQUIRE_A = 9,  // .. ITEM_RECIPE_REQUIRE_E: how many of each material
    ITEM_RECIPE_REQUIRE_B = 10,
    ITEM_RECIPE_REQUIRE_C = 11,
    ITEM_RECIPE_REQUIRE_D = 12,
    ITEM_RECIPE_REQUIRE_E = 13,
    ITEM_RECIPE_DATAINTNUM = 14,
};
constexpr int ITEM_RECIPE_NAME = 4000;      // the name (script field number)
constexpr int ITEM_RECIPE_NAMESIZE = 64;    // name bytes, NUL included
constexpr int ITEM_RECIPE_MATERIALNUM = 5;  // materials A to E

struct ItemRecipe {
    int32_t data[ITEM_RECIPE_DATAINTNUM];  // -1 where the file left a column empty
    char name[ITEM_RECIPE_NAMESIZE];
};

// One field change of a material: with mode 0 the field is scaled by (100 + v) percent, with any other
// mode v is added; v is drawn between min and max.
struct ItemMaterialChange {
    int32_t mode;
    int32_t min;
    int32_t max;
};
constexpr int ITEM_MATERIAL_CHANGENUM = 24;
constexpr int ITEM_MATERIAL_NAMESIZE = 64;
struct ItemMaterial {
    int32_t id;
    ItemMaterialChange change[ITEM_MATERIAL_CHANGENUM];
    char name[ITEM_MATERIAL_NAMESIZE];
};
// The item field each change of a material row applies to, in row order.
extern const int ITEM_materialChangeField[ITEM_MATERIAL_CHANGENUM];

// Values of an item auto row (file columns 2 to 16).
enum ItemAutoValue : int {
    ITEM_AUTO_KEY = 0,
    ITEM_AUTO_RATE_ATTACK = 1,
    ITEM_AUTO_RATE_DEFENCE = 2,
    ITEM_AUTO_RATE_AGILITY = 3,
    ITEM_AUTO_RATE_MAGIC = 4,
    ITEM_AUTO_RATE_DURABILITY = 5,
    ITEM_AUTO_BASE_ATTACK = 6,
    ITEM_AUTO_BASE_DEFENCE = 7,
    ITEM_AUTO_BASE_AGILITY = 8,
    ITEM_AUTO_BASE_MAGIC = 9,
    ITEM_AUTO_BASE_DURABILITY = 10,
    ITEM_AUTO_UNUSED = 11,  // read, but nothing uses it
    ITEM_AUTO_TYPE = 12,
    ITEM_AUTO_IMAGE = 13,
    ITEM_AUTO_BOTHHAND = 14,
    ITEM_AUTO_VALUENUM = 15,
};
constexpr int ITEM_AUTO_NAMESIZE = 32;
struct ItemAutoRow {
    int32_t data[ITEM_AUTO_VALUENUM];
    char name[ITEM_AUTO_NAMESIZE];
};

// ---- readers (ITEM_readRecipeFile, ITEM_readMaterialFile and ITEM_readItemAutoFile, declared in
// item/item_services.h, read the files of the setup; these read an open file, `name` naming it in the
// console lines). 1 on success, 0 stops start-up. A reader that fails leaves its tables empty.
int ITEM_readRecipeStream(FILE* f, const char* name);
int ITEM_readMaterialStream(FILE* f, const char* name);
int ITEM_readItemAutoStream(FILE* f, const char* name);
// Empties the three tables (tests, the fuzzer and a clean exit).
void ITEM_freeRecipeTables();

// ---- recipes ---------------------------------------------------------------------------------------
int ITEM_getRecipeNum();
// The row of a recipe id: -1 when negative, beyond the map or unmapped.
int ITEM_getRecipeRow(int recipeId);
// A recipe row by row number, null outside the table.
const ItemRecipe* ITEM_getRecipe(int row);
// Script changes of a row (Recipe.SetData): a field 0-13, or the name (cut to 63 bytes, never inside a
// double-byte character). Nothing derived (id map, skill lists) moves with them.
void ITEM_setRecipeInt(int row, int field, int value);
void ITEM_setRecipeName(int row, const char* name);
// The rows of a skill's recipes in file order, null when the skill makes nothing.
const std::vector<int>* ITEM_getSkillRecipeRows(int skillId);
// Whether any recipe is made with the skill.
bool ITEM_skillHasRecipes(int skillId);
// The skills that make something, in the order of their first recipe.
int ITEM_getRecipeSkillNum();
int ITEM_getRecipeSkillId(int position);

// ---- materials ------------------------------------------------------------------------------------
int ITEM_getMaterialNum();
// ITEM_getMaterialIndex (item/item_services.h): the row of a material id, -1 if none.
const ItemMaterial* ITEM_getMaterial(int row);

// ---- item auto templates --------------------------------------------------------------------------
int ITEM_getItemAutoNum();
// The row of a key, -1 if none.
int ITEM_getItemAutoRow(int key);
const ItemAutoRow* ITEM_getItemAuto(int row);
