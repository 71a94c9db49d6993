// Incense items: for a number of steps they set how often the user (or the leader of the user's party)
// meets enemies while walking, either as a chance to avoid an encounter or as a fixed encounter rate.

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_encount.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr int kMsgUsed = 532;          // "使用了%s！"
constexpr int kMsgUsedOnLeader = 533;  // " %s 对 %s 使用了%s！"
constexpr int kMsgNotHere = 534;       // "在这里不能使用这个物品。"

constexpr int kEffectEscape = 7;   // ITEMSET_SPECIALEFFECT of the plain incense
constexpr int kEffectInverse = 8;  // and of the inverse incense
constexpr int kStepSpread = 10;    // the steps vary by this much either way

// How one of the four incense handlers differs from the others.
struct IncenseKind {
    int effect;
    bool floorCheck;  // limited to the listed floors; units counted by "ItemConsumeEvent"
    bool escape;      // the rate is the chance to avoid an encounter, else a fixed encounter rate
    const char* debugLine;
};
constexpr IncenseKind kTohelos{kEffectEscape, true, true, "Tohelos Count =%d Tohelos EscapeRate =%d"};
constexpr IncenseKind kCashTohelos{kEffectEscape, false, true, "Tohelos Count =%d Tohelos EscapeRate =%d"};
constexpr IncenseKind kInverseTohelos{kEffectInverse, true, false, "Tohelos Count =%d Tohelos CutRate =%d"};
constexpr IncenseKind kCashInTohelos{kEffectInverse, false, false, "Tohelos Count =%d Tohelos CutRate =%d"};

// Whether the game rules let incense work on this floor.
bool floorAllowed(int floor) {
    const int opt = GameRules.tohelosopt;
    if (opt == 0) return true;
    bool listed = false;
    for (int i = 0; i < GameRules.tohelosmapnum && i < GAMERULES_INTLIST_MAX; ++i)
        if (GameRules.tohelosmap[i] == floor) listed = true;
    return opt > 0 ? listed : !listed;
}

// The new encounter range of the target's cell, sent to its client when it changed.
void refreshEncounterDisplay(Chara* target) {
    const int* d = target->data;
    const int low = CHAR_getEncountProbMin(target, d[CHAR_MAPID], d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
    const int high = CHAR_getEncountProbMax(target, d[CHAR_MAPID], d[CHAR_FLOOR], d[CHAR_X], d[CHAR_Y]);
    bool changed = false;
    if (low != -1 && low != d[CHAR_ENCOUNTLOW]) {
        target->data[CHAR_ENCOUNTLOW] = low;
        changed = true;
    }
    if (high != -1 && high != d[CHAR_ENCOUNTHIGH]) {
        target->data[CHAR_ENCOUNTHIGH] = high;
        changed = true;
    }
    if (!changed) return;
    const int fd = CONNECT_getFdFromChar(target);
    // OaHi <lowest rate:int> <highest rate:int>
    if (fd >= 0) kwelproto_OaHi_send(fd, target->data[CHAR_ENCOUNTLOW], target->data[CHAR_ENCOUNTHIGH]);
}

void useIncense(const IncenseKind& kind, Chara* user, int slot) {
    if (!CHAR_CheckCharPointer(user)) return;
    if (kind.floorCheck && !floorAllowed(user->data[CHAR_FLOOR])) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgNotHere));
        return;
    }
    if (slot < 0 || slot >= CHAR_itemSlotNum()) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kind.effect) return;
    const int steps = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE);
    const int rate = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2);

    // A party member burns it for the whole party: the leader walks for everyone.
    Chara* target = user;
    char text[512];
    if (user->data[CHAR_PARTYMODE] == CHAR_PARTY_CLIENT) {
        Chara* party[CHAR_PARTYMAX] = {};
        const int n = CHAR_getPartyArray(user, party);
        target = n > 0 ? party[0] : nullptr;
        if (!target || !CHAR_CheckCharPointer(target)) return;
        TRANSLATE_format(text, sizeof text, kMsgUsedOnLeader, CHAR_getChar(user, CHAR_NAME),
                         CHAR_getChar(target, CHAR_NAME), ITEM_getNameByJudge(item));
        CHAR_sendSystemMessage(user, text);
        if (target != user) CHAR_sendSystemMessage(target, text);
    } else {
        TRANSLATE_format(text, sizeof text, kMsgUsed, ITEM_getNameByJudge(item));
        CHAR_sendSystemMessage(user, text);
    }

    const int draw = UTIL_random(0, 2 * kStepSpread);
    target->data[CHAR_INCENSELOW] = kind.escape ? rate : 0;
    target->data[CHAR_INCENSEHIGH] = kind.escape ? 0 : rate;
    const long long left = static_cast<long long>(steps) + kStepSpread - draw;
    target->data[CHAR_INCENSESTEPS] = left > INT32_MAX   ? INT32_MAX
                                      : left < INT32_MIN ? INT32_MIN
                                                         : static_cast<int>(left);
    if (CHAR_getWorkFlg(__FILE__, __LINE__, target, CHAR_WORKFLG_DEBUGMODE)) {
        std::snprintf(text, sizeof text, kind.debugLine, target->data[CHAR_INCENSESTEPS],
                      kind.escape ? target->data[CHAR_INCENSELOW] : target->data[CHAR_INCENSEHIGH]);
        CHAR_sendSystemMessage(target, text);
    }

    if (kind.floorCheck) {
        ITEM_consumeItem(user, slot, item);
        // The consume event runs a script, which may have ended the target meanwhile.
        if (CHAR_CheckCharPointer(target)) refreshEncounterDisplay(target);
    } else {
        refreshEncounterDisplay(target);
        ITEM_useOneUnit(user, slot, item);
    }
}

}  // namespace

void ITEM_useTohelos(Chara* user, Chara*, int slot, int) {
    useIncense(kTohelos, user, slot);
}
void ITEM_useCashTohelos(Chara* user, Chara*, int slot, int) {
    useIncense(kCashTohelos, user, slot);
}
void ITEM_useInverseTohelos(Chara* user, Chara*, int slot, int) {
    useIncense(kInverseTohelos, user, slot);
}
void ITEM_useCashInTohelos(Chara* user, Chara*, int slot, int) {
    useIncense(kCashInTohelos, user, slot);
}
