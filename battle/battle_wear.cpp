// Broken equipment in battle: the guard item of the bag that saves an item from breaking, and the
// removal of an item that broke.

#include "battle/battle_wear.h"

#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"

namespace {

using battle_fighter::isPet;
using battle_fighter::isPlayer;
using battle_fighter::validChara;

constexpr int kMsgGuarded = 355;  // "%s的%s因为受到%s的保护，没有遭到破坏。|"
constexpr int kGuardEffect = 17;  // special effect of a guard item
constexpr int kAllFields = -1;    // every field of a status or pet text

int itemField(int item, int f) {
    return ITEM_getInt(item, f);
}

bool hasOtherFlag(int item, int bit) {
    return (itemField(item, ITEMSET_OTHERFLG) & bit) != 0;
}

// A judged guard item in use.
bool isGuardItem(int item) {
    return itemField(item, ITEMSET_LEAKLEVEL) != 0 && itemField(item, ITEMSET_SPECIALEFFECT) == kGuardEffect;
}

// "CHT|14|4|3|0|" and the catalogue line that names the holder, the saved item and the guard item.
void tellGuarded(Chara* holder, int saved, int guard) {
    char name[3 * CHAR_STRING_LEN];
    char savedName[3 * 64];
    char guardName[3 * 64];
    UTIL_escapeField(CHAR_getChar(holder, CHAR_NAME), name, sizeof name);
    UTIL_escapeField(ITEM_getDisplayName(saved), savedName, sizeof savedName);
    UTIL_escapeField(ITEM_getTrueName(guard), guardName, sizeof guardName);
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgGuarded, name, savedName, guardName);
    BATTLE_writeSpeechChatLine(text);
}

// The pet slot of the owner that holds the pet, -1 none.
int petSlotOf(Chara* owner, Chara* pet) {
    for (int slot = 0; slot < CHAR_MAXPETHAVE; ++slot)
        if (CHAR_getPet(owner, slot) == pet) return slot;
    return -1;
}

}  // namespace

int BATTLE_checkBagGuardItem(Chara* chara, int itemIndex) {
    if (!validChara(chara)) return 0;
    Chara* holder = chara;
    if (isPet(chara)) {
        Chara* owner = CHAR_getPetOwner(chara);
        if (validChara(owner)) holder = owner;
    }
    const int slots = CHAR_itemSlotNum();
    for (int slot = CHAR_ITEMSLOT_BAG; slot < slots; ++slot) {
        const int guard = CHAR_getItemIndex(__FILE__, __LINE__, holder, slot);
        if (guard == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, guard)) continue;
        if (!isGuardItem(guard)) continue;
        tellGuarded(holder, itemIndex, guard);
        if (itemField(guard, ITEMSET_REMAIN) < 2) {
            CHAR_unsetItem(__FILE__, __LINE__, holder, slot);
            ITEM_deleteItem(guard, __FILE__, __LINE__);
        } else {
            ITEM_setInt(guard, ITEMSET_REMAIN, itemField(guard, ITEMSET_REMAIN) - 1);
        }
        CHAR_sendItemDataOne(holder, slot);
        return 1;
    }
    return 0;
}

int BATTLE_deleteBattleItem(Chara* chara, int itemIndex, int slot) {
    if (!validChara(chara)) return 0;
    const bool live = itemIndex != -1 && ITEM_CHECKINDEX(__FILE__, __LINE__, itemIndex);
    // The slot must hold the item: deleting an item that another place still names would leave that
    // place pointing at a freed entry.
    const bool held =
        live && slot >= 0 && slot < CHAR_itemSlotNum() && CHAR_itemIndexes(chara)[slot] == itemIndex;
    if (!held) {
        CONSOLE_yellow("%s:%d BattleItemDel:err %s ,have=%d \n", __FILE__, __LINE__,
                       CHAR_getChar(chara, CHAR_NAME), slot);
        return 0;
    }
    if (hasOtherFlag(itemIndex, ITEM_OTHERFLG_IMMUTABLE_BIT) ||
        hasOtherFlag(itemIndex, ITEM_OTHERFLG_UNBREAK_BIT)) {
        ITEM_setInt(itemIndex, ITEMSET_VAR2, 0);
        return 1;
    }
    ITEM_itemArray[itemIndex].part.equipped = 0;
    CHAR_unsetItem(__FILE__, __LINE__, chara, slot);
    ITEM_deleteItem(itemIndex, __FILE__, __LINE__);
    CHAR_sendItemDataSlot(chara, &slot);
    CHAR_updateParameters(chara);
    if (isPlayer(chara)) {
        CHAR_sendStatus(chara, kAllFields);
        CHAR_sendStatus2(chara, kAllFields);
        BATTLE_applyTechRateOptions(chara);
    } else if (isPet(chara)) {
        Chara* owner = CHAR_getPetOwner(chara);
        const int petSlot = validChara(owner) ? petSlotOf(owner, chara) : -1;
        if (petSlot >= 0) {
            CHAR_sendIsSy(owner, petSlot, kAllFields);
            CHAR_sendPetData(owner, petSlot);
        }
    }
    return 1;
}
