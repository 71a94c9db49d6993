// The announcement of the stats a player gained when one of his skills rose a level.

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "skill/skill_services.h"

namespace {

// Stamina, dexterity and intelligence, told in this order.
constexpr int kMsgGain[3] = {830, 831, 832};  // "%s升级了，耐力增加了%+d点。" and the like

}  // namespace

void TECH_sendSkillUpMessage(Chara* chara, int stamina, int dex, int intelligence) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    const int gains[3] = {stamina, dex, intelligence};
    for (int i = 0; i < 3; ++i) {
        if (gains[i] == 0) continue;
        char text[512];
        TRANSLATE_format(text, sizeof text, kMsgGain[i], CHAR_getUseName(chara), gains[i]);
        CHAR_sendSystemMessage(chara, text);
    }
}
