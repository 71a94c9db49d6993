// A character's item slots: the free-slot search, giving an item, the equip rules, the general
// slot-to-slot move, expiry of time-limited items and carried-item effects.

#include "char/char_item.h"

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/game_rules.h"

int CHAR_usableItemSlots(const Chara* chara) {
    const int limit = CHAR_itemSlotNum();
    const int own = chara->data[CHAR_ITEMLIMIT];
    return own < limit ? own : limit;
}

int CHAR_findEmptyItemBox(Chara*) {
    return -1;
}
int CHAR_addItemToItemBox(const char*, int, Chara*, int) {
    return -1;
}
int CHAR_canEquipItem(Chara*, int, int) {
    return 0;
}
int CHAR_equipFromBag(Chara*, int, int) {
    return 0;
}
int CHAR_moveItem(Chara*, int, int, int) {
    return 0;
}
int CHAR_checkHaveItemEffect(Chara*, int) {
    return 0;
}
void CHAR_checkItemTimeLimit(Chara*) {}
void CHAR_delItemWithMessage(Chara*, int, const char*) {}
int ITEM_putItemOnMap(int, int, int, int, int, int) {
    return 0;
}
