// Fuzzes the recipe, material and item auto readers with arbitrary file bytes over the sample's item
// templates, jobs and skills, then builds the recipe list of every skill that makes something: the
// readers never crash, every id map names a row of its own id, names stay inside their fields and a
// list stays inside its limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_recipes.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "skill/skill_services.h"

namespace {

bool setUpTables() {
    TRANSLATE_load("/nonexistent/msg.yml");
    std::snprintf(SetupConfig.jobsfile, sizeof SetupConfig.jobsfile, "%s", DRAVO_SAMPLE_DIR "/data/jobs.txt");
    std::snprintf(SetupConfig.skillfile, sizeof SetupConfig.skillfile, "%s",
                  DRAVO_SAMPLE_DIR "/data/skill.txt");
    return ITEM_readItemFileFrom(DRAVO_SAMPLE_DIR "/data/item.txt") == 1 && JOBS_readJobsFile() == 1 &&
           SKILL_readSkillFile() == 1;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Runs one reader over the bytes as a file.
int readBytes(const uint8_t* data, size_t size, int (*reader)(FILE*, const char*)) {
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    const int ok = reader(f, "fuzz.txt");
    std::fclose(f);
    return ok;
}

void checkRecipes() {
    for (int r = 0; r < ITEM_getRecipeNum(); ++r) {
        const ItemRecipe* row = ITEM_getRecipe(r);
        check(std::memchr(row->name, '\0', sizeof row->name) != nullptr);
        const int mapped = ITEM_getRecipeRow(row->data[ITEM_RECIPE_ID]);
        if (row->data[ITEM_RECIPE_ID] < 0)
            check(mapped == -1);
        else
            check(ITEM_getRecipe(mapped)->data[ITEM_RECIPE_ID] == row->data[ITEM_RECIPE_ID]);
    }
    for (int s = 0; s < ITEM_getRecipeSkillNum(); ++s) {
        const int skillId = ITEM_getRecipeSkillId(s);
        check(ITEM_skillHasRecipes(skillId));
        for (int usable : {-1, 1, 30}) {
            std::string text;
            const int listed = CHAR_makeRecipeList(
                skillId, usable, [](int) { return true; }, &text);
            check(text.size() <= CHAR_RECIPE_LIST_MAX);
            check(listed <= static_cast<int>(ITEM_getSkillRecipeRows(skillId)->size()));
        }
    }
}

void checkMaterials() {
    for (int r = 0; r < ITEM_getMaterialNum(); ++r) {
        const ItemMaterial* row = ITEM_getMaterial(r);
        check(std::memchr(row->name, '\0', sizeof row->name) != nullptr);
        const int mapped = ITEM_getMaterialIndex(row->id);
        if (row->id < 0)
            check(mapped == -1);
        else
            check(ITEM_getMaterial(mapped)->id == row->id);
    }
}

void checkItemAuto() {
    for (int r = 0; r < ITEM_getItemAutoNum(); ++r) {
        const ItemAutoRow* row = ITEM_getItemAuto(r);
        check(std::memchr(row->name, '\0', sizeof row->name) != nullptr);
        const int key = row->data[ITEM_AUTO_KEY];
        if (key < 0)
            check(ITEM_getItemAutoRow(key) == -1);
        else
            check(ITEM_getItemAuto(ITEM_getItemAutoRow(key))->data[ITEM_AUTO_KEY] == key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers report every refused line; the fuzzer has no use for them.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    if (!setUpTables()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int recipes = readBytes(data, size, ITEM_readRecipeStream);
    if (!recipes) check(ITEM_getRecipeNum() == 0);
    checkRecipes();
    if (!readBytes(data, size, ITEM_readMaterialStream)) check(ITEM_getMaterialNum() == 0);
    checkMaterials();
    readBytes(data, size, ITEM_readItemAutoStream);
    checkItemAuto();
    ITEM_freeRecipeTables();
    return 0;
}
