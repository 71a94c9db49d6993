// The recipe list a crafting skill's player sees: the recipes it knows (or, in the preview, those the
// next level teaches), each with what it makes, its cost and its materials.

#include "char/char_recipes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

// Builds one text from a crafting skill's recipe rows and sends it to the player. CHAR_sendRecipes
// reads skill and level from the slot, settles the usable level and hands CHAR_makeRecipeList a
// test for which recipes to list. That method has entryOf format each accepted row and joins the
// entries up to the size limit. The usable level also sets the cost and the usable mark of an
// entry, so a preview shows both as they stand at the raised level.
constexpr const char* kSrc = "char/char_send";
constexpr int kCostPerLevel = 20;
constexpr double kCostCutPerLevel = 0.05;

// A name put into the "|"-separated list, escaped so that it stays one field; the buffer holds every
// byte escaped, so a long explanation is sent whole.
std::string field(const char* name) {
    const char* text = name ? name : "";
    std::string escaped(2 * std::strlen(text) + 1, '\0');
    UTIL_escapeField(text, escaped.data(), escaped.size());
    // Cuts the string at its terminator; the zero bytes left in the oversized buffer would
    // otherwise be joined into the list, and c_str() would end the sent text there.
    escaped.resize(std::strlen(escaped.c_str()));
    return escaped;
}

// The second explanation of an item template, "" without one.
const char* explanationOf(int itemId) {
    const int row = ITEM_getItemSetIndex(itemId);
    if (row < 0) return "";
    const char* text = MSG_getMsgText(ITEM_itemSetArray[row].part.data[ITEMSET_EXPLANATION2]);
    return text ? text : "";
}

// One recipe's entry: "id|level|item|name|explanation|cost|usable|" and three fields per material.
std::string entryOf(const ItemRecipe& r, int usable) {
    const int product = r.data[ITEM_RECIPE_ITEMID];
    const int level = ITEM_getLevelById(product);
    // Each usable level above 1 takes 5% off 20 per item level, and the fraction is dropped:
    // usable level 5 and item level 3 give 0.8 * 60 = 48.
    const int cost = static_cast<int>((1.0 - (usable - 1) * kCostCutPerLevel) * (kCostPerLevel * level));
    char numbers[64];
    std::string out;
    std::snprintf(numbers, sizeof numbers, "%d|%d|%d|", r.data[ITEM_RECIPE_ID], level, product);
    out += numbers;
    out += field(ITEM_getTrueNameById(product)) + "|" + field(explanationOf(product)) + "|";
    std::snprintf(numbers, sizeof numbers, "%d|%d|", cost, usable >= level ? 1 : 0);
    out += numbers;
    for (int m = 0; m < ITEM_RECIPE_MATERIALNUM; ++m) {
        const int material = r.data[ITEM_RECIPE_A + m];
        std::snprintf(numbers, sizeof numbers, "%d|", material);
        out += numbers;
        out += field(ITEM_getTrueNameById(material)) + "|";
        std::snprintf(numbers, sizeof numbers, "%d|", r.data[ITEM_RECIPE_REQUIRE_A + m]);
        out += numbers;
    }
    return out;
}

}  // namespace

int CHAR_makeRecipeList(int skillId, int usable, const std::function<bool(int recipeId)>& include,
                        std::string* text) {
    text->clear();
    const std::vector<int>* rows = ITEM_getSkillRecipeRows(skillId);
    if (!rows) return 0;
    int listed = 0;
    for (int row : *rows) {
        const ItemRecipe* r = ITEM_getRecipe(row);
        if (!r || !include(r->data[ITEM_RECIPE_ID])) continue;
        const std::string entry = entryOf(*r, usable);
        // An entry goes in whole or not at all, so the text never ends inside a recipe. The first
        // one that does not fit ends the list, even if a later one is shorter; those already added
        // are kept and counted.
        if (text->size() + entry.size() > CHAR_RECIPE_LIST_MAX) {
            UTIL_setConsoleYellow();
            CONSOLE_printf("%s:%d err : buffer over\n", kSrc, __LINE__);
            UTIL_resetConsoleColor();
            break;
        }
        *text += entry;
        ++listed;
    }
    return listed;
}

// xmgQ <skillSlot:i> <recipes:s>
void CHAR_sendRecipes(Chara* chara, int k) {
    const bool preview = k >= CHAR_RECIPE_PREVIEW;
    // 103 becomes slot 3 in preview form; the message carries this reduced number, not the 103.
    if (preview) k %= CHAR_RECIPE_PREVIEW;
    if (!CHAR_CheckCharPointer(chara)) return;
    const int skillId = CHAR_getSkillId(__FILE__, __LINE__, chara, k);
    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, chara, k);
    const int fd = CONNECT_getFdFromChar(chara);
    if (skillId == -1 || level == -1 || fd < 0) return;
    int usable =
        std::min(level, SKILL_getMaxLevelForJob(SKILL_getSkillIndex(skillId), chara->data[CHAR_MAINJOB]));
    // The extra level is added after the job's cap, so level 7 with a job maximum of 5 previews
    // level 6, unless maxcraftskilllevel is lower.
    if (preview) usable = std::min(usable + 1, GameRules.maxcraftskilllevel);
    std::string text;
    const int listed = CHAR_makeRecipeList(
        skillId, usable,
        [&](int recipeId) {
            return CHAR_haveRecipe(chara, recipeId) ||
                   (preview && CHAR_hasTechRecipe(skillId, usable, recipeId));
        },
        &text);
    if (listed == 0) return;
    kwelproto_beginMessage("xmgQ");
    kwelproto_addInt(k);
    kwelproto_addString(text.c_str());
    kwelproto_Send(fd, KwelProto.message);
}

void CHAR_sendAllRecipes(Chara* chara) {
    // Slots go in as plain numbers, so maxskillnum must not exceed 100: an index of 100 would be
    // taken as the preview of slot 0.
    for (int i = 0; i < GameRules.maxskillnum; ++i) CHAR_sendRecipes(chara, i);
}
