// Bag pages: the page a client shows, page-relative slot numbers and moves between pages.

#include "char/char_item.h"

#include "char/char_base.h"
#include "char/char_item_send.h"

int CHAR_clientSlotToAbsolute(const Chara* chara, int slot) {
    if (slot < CHAR_ITEMSLOT_BAG) return slot;
    return slot + CHAR_BAGPAGE_SLOTS * chara->data[CHAR_SHOWNBAGPAGE];
}
int CHAR_switchBagPage(Chara*, int) {
    return 0;
}
int CHAR_moveItemToBagPage(Chara*, int, int, int, int) {
    return 0;
}
