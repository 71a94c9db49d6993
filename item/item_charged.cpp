// Minute-charged items: while a player carries one, the first charged item of the bag loses a
// minute each minute, shows the time left and disappears when it is used up.

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item_services.h"

void ITEM_chargedItemStep(Chara* c) {
    if (!c->data[CHAR_CHARGEDITEMFLG] || NowTime.sec - c->data[CHAR_CHARGEDITEMTIME] <= 60) return;
    c->data[CHAR_CHARGEDITEMTIME] = NowTime.sec;
    int slot = -1, item = -1;
    // Only the first bag page (the 20 places after the equipment) is searched.
    for (int s = CHAR_EQUIPPLACENUM; s < CHAR_EQUIPPLACENUM + 20; ++s) {
        int idx = c->data[CHAR_ITEMINDEX + s];
        if (ITEM_getInt(idx, ITEMSET_SPECIALEFFECT) == 22 &&
            ITEM_getInt(idx, ITEMSET_SPECIALEFFECTVALUE2) >= 1) {
            slot = s;
            item = idx;
            break;
        }
    }
    if (item < 0) {
        c->data[CHAR_CHARGEDITEMFLG] = 0;
        return;
    }
    int remaining = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE) - 1;
    if (remaining < 0) {
        ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE2, -1);
        c->data[CHAR_CHARGEDITEMFLG] = 0;
        char text[256];
        TRANSLATE_format(text, sizeof text, 1363, ITEM_getNamePtrByJudge(item));
        CHAR_talkToCliNoSpeaker(c, text, 0);
        CHAR_unsetItem(__FILE__, __LINE__, c, slot);
        CHAR_sendItemDataOne(c, slot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_updateParameters(c);
        CHAR_sendStatus(c, 134159390);
        CHAR_sendStatus2(c, -1);
        CHAR_sendPartyMembers(c);
        return;
    }
    ITEM_setInt(item, ITEMSET_EXPLANATION2, remaining / 5 + 1750020);
    ITEM_setInt(item, ITEMSET_SPECIALEFFECTVALUE, remaining);
    CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
    ITEM_setWorkObjIndex(item, -1);
    ITEM_setCharPointer(item, c);
    CHAR_sendItemDataOne(c, slot);
}
