// Tidying a character's bag: equal stacks combined, gaps closed, items in category order.

#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "core/console.h"
#include "item/item.h"

namespace {

constexpr const char* kSrc = "char/char_item_sort";

// How a row tests an item: an integer field equal to the value, or a string field starting with
// the prefix.
enum class SortTest { Prefix = 0, Equals = 2 };

struct SortRow {
    int field;  // kDefaultField marks the row that takes what no other row takes
    int value;
    const char* prefix;  // GBK
    SortTest test;
};

constexpr int kDefaultField = 64;

// Tested in order; the row number is the category.
constexpr SortRow kSortTable[] = {
    {ITEMSET_TYPE, 43, "", SortTest::Equals},  // medicine
    {ITEMSET_TYPE, 40, "", SortTest::Equals},  // seal cards
    {ITEMSET_TYPE, 23, "", SortTest::Equals},  // cooking
    {ITEMSET_ID, 16000, "", SortTest::Equals},
    {ITEMSET_ID, 16001, "", SortTest::Equals},
    {ITEMSET_ID, 16002, "", SortTest::Equals},
    {ITEMSET_VANISHATDROP, 1, "", SortTest::Equals},
    {kDefaultField, 0, "", SortTest::Equals},
    {ITEMSET_ID, 18310, "", SortTest::Equals},
    {ITEMSET_ID, 18311, "", SortTest::Equals},
    {ITEMSET_ID, 18312, "", SortTest::Equals},
    {ITEMSET_ID, 18313, "", SortTest::Equals},
    {ITEMSET_TRUENAME, 0, "\xC4\xA7\xCA\xAF", SortTest::Prefix},  // "魔石", magic stones
    {ITEMSET_LEAKLEVEL, 0, "", SortTest::Equals},                 // not judged
};
constexpr int kSortRows = sizeof kSortTable / sizeof kSortTable[0];

bool passes(const ItemPart& part, const SortRow& row) {
    if (row.test == SortTest::Equals) return row.field < ITEM_DATAINTNUM && part.data[row.field] == row.value;
    if (row.field < 0 || row.field >= ITEM_DATACHARNUM) return false;
    const size_t len = std::strlen(row.prefix);
    return std::strncmp(part.str[row.field], row.prefix, len) == 0;
}

int defaultCategory() {
    for (int r = 0; r < kSortRows; ++r)
        if (kSortTable[r].field == kDefaultField) return r;
    return kSortRows - 1;
}

int liveItem(Chara* c, int slot) {
    const int index = c->data[CHAR_ITEMINDEX + slot];
    if (index < 0) return -1;
    return ITEM_CHECKINDEX(kSrc, __LINE__, index) ? index : -1;
}

int field(int itemIndex, int f) {
    return ITEM_itemArray[itemIndex].part.data[f];
}

// Combines each stack that is not full with the later stacks of the same id and durability, then
// writes the items back from slot 8 on in their order, the gaps closed.
void stackAndCompact(Chara* c, int n) {
    int list[CHAR_ITEMSLOT_MAX];
    int count = 0;
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s) {
        const int d = liveItem(c, s);
        if (d < 0) continue;
        int32_t* dd = ITEM_itemArray[d].part.data;
        if (dd[ITEMSET_MAXREMAIN] > 1 && dd[ITEMSET_REMAIN] < dd[ITEMSET_MAXREMAIN] && s != n - 1) {
            int need = dd[ITEMSET_MAXREMAIN] - dd[ITEMSET_REMAIN];
            for (int t = s + 1; t < n; ++t) {
                const int l = liveItem(c, t);
                if (l < 0 || field(l, ITEMSET_ID) != dd[ITEMSET_ID] ||
                    field(l, ITEMSET_DURABILITY) != dd[ITEMSET_DURABILITY])
                    continue;
                int32_t& o = ITEM_itemArray[l].part.data[ITEMSET_REMAIN];
                if (o > need) {
                    dd[ITEMSET_REMAIN] = dd[ITEMSET_MAXREMAIN];
                    o -= need;
                    break;
                }
                const int taken = o;
                dd[ITEMSET_REMAIN] += taken;
                CHAR_unsetItem(kSrc, __LINE__, c, t);
                ITEM_deleteItem(l, kSrc, __LINE__);
                if (taken == need) break;
                need -= taken;
            }
        }
        list[count++] = d;
    }
    for (int k = 0; k < count; ++k) CHAR_setItemIndex(kSrc, __LINE__, c, CHAR_ITEMSLOT_BAG + k, list[k]);
    for (int s = CHAR_ITEMSLOT_BAG + count; s < n; ++s) CHAR_unsetItem(kSrc, __LINE__, c, s);
}

// Categories ascend; within a category judged items ascend by id, equal ids and unjudged items
// keeping their bag order.
void sortBag(Chara* c, int n) {
    int list[CHAR_ITEMSLOT_MAX];
    int category[CHAR_ITEMSLOT_MAX];
    int count = 0;
    for (int s = CHAR_ITEMSLOT_BAG; s < n; ++s) {
        const int item = liveItem(c, s);
        if (item < 0) continue;
        const int cat = ITEM_getSortCategory(item);
        const bool judged = field(item, ITEMSET_LEAKLEVEL) != 0;
        int at = count;
        for (int k = 0; k < count; ++k) {
            if (category[k] > cat ||
                (category[k] == cat && judged && field(list[k], ITEMSET_ID) > field(item, ITEMSET_ID))) {
                at = k;
                break;
            }
        }
        for (int k = count; k > at; --k) {
            list[k] = list[k - 1];
            category[k] = category[k - 1];
        }
        list[at] = item;
        category[at] = cat;
        ++count;
    }
    for (int k = 0; k < count; ++k) CHAR_setItemIndex(kSrc, __LINE__, c, CHAR_ITEMSLOT_BAG + k, list[k]);
    for (int s = CHAR_ITEMSLOT_BAG + count; s < n; ++s) CHAR_unsetItem(kSrc, __LINE__, c, s);
}

void sendShownPage(Chara* c) {
    int slots[CHAR_BAGPAGE_SLOTS];
    const int first = CHAR_BAGPAGE_SLOTS * CHAR_openBagPage(c) + CHAR_ITEMSLOT_BAG;
    for (int k = 0; k < CHAR_BAGPAGE_SLOTS; ++k) slots[k] = first + k;
    CHAR_sendItemBox(c, slots);
}

}  // namespace

int ITEM_getSortCategory(int itemIndex) {
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return -1;
    const ItemPart& part = ITEM_itemArray[itemIndex].part;
    if (part.data[ITEMSET_LEAKLEVEL] == 0) {
        for (int r = 0; r < kSortRows; ++r)
            if (kSortTable[r].field == ITEMSET_LEAKLEVEL && kSortTable[r].test == SortTest::Equals &&
                kSortTable[r].value == 0)
                return r;
    }
    for (int r = 0; r < kSortRows; ++r) {
        if (kSortTable[r].field == kDefaultField) continue;
        if (passes(part, kSortTable[r])) return r;
    }
    return defaultCategory();
}

void ITEM_arrangeCharaItems(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const int n = CHAR_usableItemSlots(chara);
    if (n > CHAR_ITEMSLOT_BAG) {
        if (chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) stackAndCompact(chara, n);
        sortBag(chara, n);
    }
    sendShownPage(chara);
}
