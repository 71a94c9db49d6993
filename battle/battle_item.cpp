// Items spent in battle: one unit of a consumable taken from a fighter's slot, and the bomb, thrown
// at the chosen target as a special technique of the normal attack.

#include <algorithm>

#include "battle/battle_action.h"
#include "battle/battle_attack.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "battle/battle_target.h"
#include "battle/battle_techfp.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_use.h"
#include "skill/skill_services.h"

namespace {

constexpr int kBombSkillTech = 200200;  // the technique a skill must list for its owner to throw bombs
constexpr int kBombTechBase = 200199;   // a bomb of level n is thrown as technique 200199 + n
constexpr int kBombType = 51;           // ITEMSET_TYPE of explosives
constexpr int kMaxRetargets = 200;      // new targets one list entry may take before the throw gives up
constexpr int kMsgRetargetLoop = 1893;  // "错误! (Name=%s(%d) target=%d Command=%d ..."

// Some skill of the character lists the bomb technique among its techniques.
bool knowsBombs(Chara* c) {
    const int slots = std::min({c->data[CHAR_HAVESKILLLIMIT], CHAR_MAXSKILLHAVE, GameRules.maxskillnum});
    const int places = std::min(GameRules.maxtechlevel, CHAR_SKILLSLOTINTS - 6);
    for (int s = 0; s < slots; ++s) {
        if (CHAR_getSkillId(__FILE__, __LINE__, c, s) < 0) continue;
        for (int p = 0; p < places; ++p) {
            const int id = CHAR_getTechId(__FILE__, __LINE__, c, s, p);
            if (id == -1) break;
            if (id == kBombSkillTech) return true;
        }
    }
    return false;
}

// The thrower can go on with the list: still a fighter in use, standing and with HP.
bool throwerStands(Chara* c) {
    return CHAR_CheckCharPointer(c) && !CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED) &&
           c->data[CHAR_HP] >= 1;
}

// The technique's attack value and the critical rate play no part in a throw; both come back after it.
struct SetAside {
    Chara* c;
    int attack, critical;
    explicit SetAside(Chara* chara)
        : c(chara), attack(chara->data[CHAR_TECHATTACK]), critical(chara->data[CHAR_CURRENTCRITICAL]) {
        c->data[CHAR_TECHATTACK] = 0;
        c->data[CHAR_CURRENTCRITICAL] = 0;
    }
    ~SetAside() {
        if (!CHAR_CheckCharPointer(c)) return;
        c->data[CHAR_TECHATTACK] = attack;
        c->data[CHAR_CURRENTCRITICAL] = critical;
    }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
};

}  // namespace

int BATTLE_deleteUsedItem(Chara* chara, int slot) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return -1;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (item == -1) return -1;
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return 0;
    ITEM_consumeItem(chara, slot, item);
    LOG_item(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME),
             ITEM_isLive(item) ? ITEM_getInt(item, ITEMSET_ID) : -1, "ItemDel", chara->data[CHAR_MAPID],
             chara->data[CHAR_FLOOR], chara->data[CHAR_X], chara->data[CHAR_Y]);
    return 1;
}

void BATTLE_useAttackItem(Chara* chara, int slot) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    const int battle = chara->data[CHAR_BATTLEINDEX];
    if (!BATTLE_getRecord(battle)) return;
    const int aimedAt = chara->data[CHAR_BATTLECOM2];
    const int e = BATTLE_getCharaEntryNo(battle, chara);
    chara->data[CHAR_BATTLECOM1] = BATTLE_COM_THROWITEM;
    chara->data[CHAR_BATTLECOM3] = kBombSkillTech;
    int list[BATTLE_HITLIST_MAX + 1];
    std::fill(std::begin(list), std::end(list), -1);

    if (!knowsBombs(chara)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, chara, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item) || ITEM_getInt(item, ITEMSET_TYPE) != kBombType) return;

    chara->data[CHAR_BATTLECOM2] = item;
    // A level from data or scripts may be anything: the technique number must not wrap.
    const int64_t tech = int64_t{kBombTechBase} + ITEM_getInt(item, ITEMSET_LEVEL);
    chara->data[CHAR_BATTLECOM3] = static_cast<int>(std::clamp<int64_t>(tech, INT32_MIN, INT32_MAX));
    const SetAside aside(chara);

    list[0] = aimedAt;
    int mode = 0;
    if (BATTLE_prepareAttackHits(battle, 1, e, list, &mode) <= 0) return;
    const int fp = TECH_getFpConsume(chara);
    if (chara->data[CHAR_FP] < fp) return;
    BATTLE_consumeTechFp(battle, chara);
    BATTLE_writeSkillLeadThrow(chara->data[CHAR_BATTLECOM3], fp, BATTLE_actionWeaponMotion, e);

    for (int i = 0; i < BATTLE_HITLIST_MAX && list[i] != -1; ++i) {
        if (Chara* t = BATTLE_getEntryChara(battle, list[i]); t && CHAR_CheckCharPointer(t))
            t->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_NODODGE;
        int result = BATTLE_NormalAttack(battle, e, list[i], mode);
        if (!throwerStands(chara)) break;
        int retargets = 0;
        bool giveUp = false;
        while (result == -1) {
            const int next = BATTLE_adjustTarget(battle, e, aimedAt);
            if (next < 0) break;
            if (++retargets > kMaxRetargets) {
                char text[512];
                TRANSLATE_format(text, sizeof text, kMsgRetargetLoop, CHAR_getChar(chara, CHAR_NAME), e,
                                 aimedAt, chara->data[CHAR_BATTLECOM1], chara->data[CHAR_BATTLECOM3], list[i],
                                 i);
                CONSOLE_yellow("%s:%d %s", __FILE__, __LINE__, text);
                giveUp = true;
                break;
            }
            list[i] = next;
            result = BATTLE_NormalAttack(battle, e, next, mode);
            if (!throwerStands(chara)) {
                giveUp = true;
                break;
            }
        }
        if (giveUp) break;
    }
    BATTLE_writeEndList();
    BATTLE_deleteUsedItem(chara, slot);
}
