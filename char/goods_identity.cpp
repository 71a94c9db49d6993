// The identity of the goods an offer or a stall price names: an index alone may meanwhile hold another
// item or pet, so the serial its entry took and the stack count are noted with it.

#include "char/goods_identity.h"

#include "char/char_data.h"
#include "item/item.h"
#include "item/item_fields.h"

GoodsIdentity GOODS_noteItem(Chara* chara, int itemSlot) {
    const int index = chara ? CHAR_getItemIndex(__FILE__, __LINE__, chara, itemSlot) : -1;
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return {-1, 0, 0};
    return {index, ITEM_getSerial(index), ITEM_getInt(index, ITEMSET_REMAIN)};
}

GoodsIdentity GOODS_notePet(Chara* player, int petSlot) {
    Chara* pet = player ? CHAR_getPet(player, petSlot) : nullptr;
    if (!pet || !pet->data[CHAR_USE]) return {-1, 0, 0};
    return {pet->data[CHAR_INDEX], CHAR_getEntrySerial(pet), 1};
}

bool GOODS_itemUnchanged(Chara* chara, int itemSlot, const GoodsIdentity& noted) {
    const GoodsIdentity now = GOODS_noteItem(chara, itemSlot);
    return noted.index >= 0 && now.index == noted.index && now.serial == noted.serial &&
           now.count == noted.count;
}

bool GOODS_petUnchanged(Chara* player, int petSlot, const GoodsIdentity& noted) {
    const GoodsIdentity now = GOODS_notePet(player, petSlot);
    return noted.index >= 0 && now.index == noted.index && now.serial == noted.serial;
}
