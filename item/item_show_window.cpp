// Show windows: an item its owner sets up and puts down, which shows the owner's bag items one after
// another to whoever touches it and can be taken back only by its owner.

#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/util.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"

namespace {

constexpr int kFirstShownSlot = 7;  // the last slot shown: the first touch shows the first bag slot
constexpr int kFirstBagSlot = 8;
constexpr int kMsgOwnerGone = 2086;  // "不见了 \n"
constexpr const char* kShownMark = "##";

// The logged-in owner of a show window: the player with that account id and registration number.
Chara* ownerOf(const char* account, int registNumber) {
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_REGISTNUMBER] != registNumber) continue;
        if (std::strcmp(CHAR_getChar(c, CHAR_CDKEY), account) == 0) return c;
    }
    return nullptr;
}

// Shows the owner's next bag item after the last one shown, wrapping round the bag; nothing when the
// bag is empty.
void showNext(Chara* owner, int window) {
    const int slots = CHAR_itemSlotNum();
    const int bag = slots - kFirstBagSlot;
    if (bag <= 0) return;
    int slot = ITEM_getInt(window, ITEMSET_VAR2);
    for (int tried = 0; tried < bag; ++tried) {
        // The last shown slot comes from the item's data: anything outside the bag starts it again.
        slot = slot < kFirstBagSlot || slot >= slots - 1 ? kFirstBagSlot : slot + 1;
        const int shown = owner->data[CHAR_ITEMINDEX + slot];
        if (!ITEM_isLive(shown)) continue;
        ITEM_setInt(window, ITEMSET_VAR2, slot);
        ITEM_setInt(window, ITEMSET_BASEIMAGENUMBER, ITEM_getInt(shown, ITEMSET_BASEIMAGENUMBER));
        const std::string name = std::string(kShownMark) + ITEM_getNamePtrByJudge(shown);
        // Cut to the name field quietly, at a whole character: a long item name is no fault.
        char cut[ITEM_STRLEN];
        UTIL_strncpyDbcs(cut, name.c_str(), sizeof cut - 1, 1);
        cut[sizeof cut - 1] = '\0';
        ITEM_setChar(window, ITEMSET_TRUENAME, cut);
        CHAR_sendCharaToAround(ITEM_itemArray[window].part.worldObjIndex, 0, 1);
        return;
    }
}

}  // namespace

void UseShowWindow(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return;
    ITEM_setChar(item, ITEMSET_ARGUMENT, CHAR_getChar(user, CHAR_CDKEY));
    ITEM_setInt(item, ITEMSET_VAR1, user->data[CHAR_REGISTNUMBER]);
    ITEM_setInt(item, ITEMSET_VAR2, kFirstShownSlot);
    ITEM_setInt(item, ITEMSET_VAR3, ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER));
}

// The owner is found by account id and registration number together: the number alone is shared by
// the characters of every account.
int PickupShowWindow(Chara* chara, int item) {
    if (!ITEM_isLive(item)) return 0;
    const char* account = ITEM_getArgument(item);
    if (!account || std::strlen(account) < 2) return 0;
    const int registNumber = ITEM_getInt(item, ITEMSET_VAR1);
    if (CHAR_CheckCharPointer(chara) && std::strcmp(CHAR_getChar(chara, CHAR_CDKEY), account) == 0 &&
        chara->data[CHAR_REGISTNUMBER] == registNumber) {
        ITEM_setInt(item, ITEMSET_BASEIMAGENUMBER, ITEM_getInt(item, ITEMSET_VAR3));
        const std::string first = ITEM_getFirstName(item);
        ITEM_setChar(item, ITEMSET_TRUENAME, first.c_str());
        return 0;
    }
    Chara* owner = ownerOf(account, registNumber);
    if (!owner) {
        CONSOLE_printf("%s", TRANSLATE_getText(kMsgOwnerGone));
        return -1;
    }
    showNext(owner, item);
    return -1;
}
