// Writing the places of a player's bank item pool.

#include "char/char_pool.h"

#include "char/char_base.h"
#include "core/console.h"
#include "item/item.h"

namespace {

constexpr const char* kSrc = "char/char_base";
// The bank counter is the only caller the error lines name.
constexpr const char* kCaller = "npc/npc_bankman";

bool validItemIndex(int index) {
    return index > 0 && index < ITEM_itemNum;
}

// The item accessor's line for an index that names no item.
void badItemLine(int line, int index) {
    ITEM_CHECKINDEX(kSrc, line, index);
}

}  // namespace

int CHAR_setPoolItemIndex(int callerLine, Chara* chara, int place, int itemIndex) {
    if (!chara || !chara->data[CHAR_USE] || place < 0 || place >= CHAR_poolItemNum()) {
        CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, kCaller, callerLine);
        return -1;
    }
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || !CHAR_getPlayerExt(chara)) {
        CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
        return -1;
    }
    // An index that names no live item would leave the place pointing at nothing (or at whatever is made
    // there next): it is refused before anything is written.
    const bool storesItem = validItemIndex(itemIndex) && ITEM_itemArray[itemIndex].used;
    if (itemIndex != -1 && !storesItem) {
        badItemLine(__LINE__, itemIndex);
        return -1;
    }
    int32_t& slot = CHAR_getPlayerExt(chara)->poolItems[place];
    const int old = slot;
    slot = itemIndex;
    if (storesItem) ITEM_itemArray[itemIndex].part.owner = chara;
    if (validItemIndex(old)) {
        if (ITEM_itemArray[old].used && old != itemIndex) ITEM_itemArray[old].part.owner = nullptr;
        return old;
    }
    if (old == -1) return -1;
    badItemLine(__LINE__, old);
    return old;
}
