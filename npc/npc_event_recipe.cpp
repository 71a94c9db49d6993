// The event-script command that teaches the talking player a recipe ("giverecipe").

#include "char/char_data.h"
#include "char/char_recipes.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "item/item_recipe.h"
#include "npc/npc_event.h"

namespace {

constexpr int kMsgGiveRecipeSyntax = 1137;  // "error:GiveReciper指令错误"
constexpr int kMsgNoSuchRecipe = 601;       // "指定的配方ID并不存在"
constexpr int kMsgRecipeLearnt = 1218;      // "得到了 %s 的配方。"

}  // namespace

// giverecipe n: a recipe the talker knows already changes nothing; an unknown one stops the block.
int NPC_EventCmdGiveRecipe(EventCmdCall& call, char** args) {
    int recipe = 0;
    if (!NPC_EventTakeNumber(args, &recipe)) {
        NPC_EventScriptError(kMsgGiveRecipeSyntax);
        return EVENT_CMD_LINE0;
    }
    if (CHAR_haveRecipe(call.talker, recipe)) return EVENT_CMD_GOON;
    const ItemRecipe* row = ITEM_getRecipe(ITEM_getRecipeRow(recipe));
    if (!row) {
        NPC_EventScriptError(kMsgNoSuchRecipe);
        return EVENT_CMD_LINE0;
    }
    CHAR_setRecipe(call.talker, recipe);
    CHAR_sendAllRecipes(call.talker);
    char text[256];
    CHAR_sendSystemMessage(call.talker, TRANSLATE_format(text, sizeof text, kMsgRecipeLearnt, row->name));
    return EVENT_CMD_GOON;
}
