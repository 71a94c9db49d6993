// Exchange items: used, the item turns into one of the items its argument lists, chosen by weight.

#include <climits>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_services.h"
#include "core/log.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"

namespace {

constexpr int kMaxEntries = 64;
constexpr int kFieldSize = 128;
constexpr int kMsgGot = 1049;  // "得到了 %s。"

struct Entry {
    int64_t weight;
    int itemId;
};

// The entries of "weight:id,weight:id,...": the list ends at the first missing entry, at an entry with no
// item id, or after 64 entries; an entry whose weight is not positive is passed over. The weight of the
// entry that ends the list for want of an id still counts in the total.
int64_t readEntries(const char* text, Entry* out, int* count) {
    int64_t total = 0;
    *count = 0;
    for (int i = 1; i <= kMaxEntries; ++i) {
        char entry[kFieldSize], weight[kFieldSize], id[kFieldSize];
        if (!UTIL_GETFIELD(text, ",", i, entry, sizeof entry)) break;
        if (!UTIL_GETFIELD(entry, ":", 1, weight, sizeof weight)) break;
        const int w = UTIL_atoiClamped(weight);
        const bool hasId = UTIL_GETFIELD(entry, ":", 2, id, sizeof id) && id[0];
        if (w > 0) total += w;
        if (!hasId) break;
        if (w <= 0) continue;
        out[(*count)++] = Entry{w, UTIL_atoiClamped(id)};
    }
    return total;
}

// The entry whose running sum first reaches a roll of 1 to the total; -1 when the roll lies past the last.
int chooseEntry(const Entry* entries, int count, int64_t total) {
    const int roll = UTIL_random(1, static_cast<int>(total > INT_MAX ? INT_MAX : total));
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += entries[i].weight;
        if (sum >= roll) return i;
    }
    return -1;
}

}  // namespace

// The new item is made before the old one goes, so a failed make leaves the user as it was.
void ChangeItem(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int old = CHAR_getItemIndex(__FILE__, __LINE__, user, slot);
    if (old == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, old)) return;
    const char* arg = ITEM_getArgument(old);
    if (!arg) return;
    Entry entries[kMaxEntries];
    int count = 0;
    const int64_t total = readEntries(arg, entries, &count);
    if (count == 0) return;
    const int chosen = chooseEntry(entries, count, total);
    if (chosen < 0) return;
    const int made = ITEM_makeItem(entries[chosen].itemId);
    if (made < 0) return;
    // The new item's init handler may have run scripts: the old item must still be the one in the slot.
    if (!CHAR_CheckCharPointer(user) || CHAR_getItemIndex(__FILE__, __LINE__, user, slot) != old ||
        !ITEM_CHECKINDEX(__FILE__, __LINE__, old)) {
        ITEM_deleteItem(made, __FILE__, __LINE__);
        return;
    }
    LOG_item(CHAR_getChar(user, CHAR_CDKEY), CHAR_getChar(user, CHAR_NAME), ITEM_getInt(old, ITEMSET_ID),
             "Use&Delete", user->data[CHAR_MAPID], user->data[CHAR_FLOOR], user->data[CHAR_X],
             user->data[CHAR_Y]);
    CHAR_unsetItem(__FILE__, __LINE__, user, slot);
    ITEM_deleteItem(old, __FILE__, __LINE__);
    CHAR_setItemIndex(__FILE__, __LINE__, user, slot, made);
    CHAR_sendItemDataOne(user, slot);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgGot, ITEM_getNamePtrByJudge(made));
    CHAR_sendSystemMessage(user, text);
}
