// Bag pages: the page a client shows, page-relative slot numbers and moves between pages.

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/game_rules.h"

namespace {

int clampPage(int page) {
    const int last = GameRules.extbagpage;
    return page < 0 ? 0 : (page > last ? last : page);
}

bool pageInRange(int page) {
    return page >= 0 && page <= GameRules.extbagpage;
}

int firstSlotOfPage(int page) {
    return CHAR_BAGPAGE_SLOTS * page + CHAR_ITEMSLOT_BAG;
}

}  // namespace

int CHAR_clientSlotToAbsolute(const Chara* chara, int slot) {
    // Numbers beyond every slot stay as they are: they are refused as they stand.
    if (slot < CHAR_ITEMSLOT_BAG || slot >= CHAR_ITEMSLOT_MAX) return slot;
    return slot + CHAR_BAGPAGE_SLOTS * chara->data[CHAR_SHOWNBAGPAGE];
}

int CHAR_switchBagPage(Chara* chara, int page) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    const int p = clampPage(page);
    if (p == chara->data[CHAR_SHOWNBAGPAGE]) return 0;
    chara->data[CHAR_SHOWNBAGPAGE] = p;
    int slots[CHAR_BAGPAGE_SLOTS];
    for (int k = 0; k < CHAR_BAGPAGE_SLOTS; ++k) slots[k] = firstSlotOfPage(p) + k;
    CHAR_sendItemBox(chara, slots);
    return 1;
}

int CHAR_moveItemToBagPage(Chara* chara, int sourcePage, int slot, int page, int toSlot) {
    if (!CHAR_CheckCharPointer(chara)) return 0;
    // Slot numbers come from clients and scripts as they are: beyond every slot they are refused
    // before they take part in any sum.
    if (!pageInRange(sourcePage) || slot < 0 || slot >= CHAR_ITEMSLOT_MAX || toSlot >= CHAR_ITEMSLOT_MAX)
        return 0;
    const int targetPage = clampPage(page);
    int target = -1;
    if (toSlot < 0) {
        const int n = CHAR_usableItemSlots(chara);
        const int first = firstSlotOfPage(targetPage);
        for (int s = first; s < first + CHAR_BAGPAGE_SLOTS && s < n; ++s) {
            if (chara->data[CHAR_ITEMINDEX + s] == -1) {
                target = s;
                break;
            }
        }
        if (target < 0) return 0;
    } else {
        target = CHAR_BAGPAGE_SLOTS * targetPage + toSlot;
    }
    const int source = slot > CHAR_ITEMSLOT_CRYSTAL ? slot + CHAR_BAGPAGE_SLOTS * sourcePage : slot;
    if (!CHAR_moveItem(chara, source, target, -1)) return 0;
    const int both[2] = {source, target};
    CHAR_sendItemDataList(chara, both, 2);
    return 1;
}
