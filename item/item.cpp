// The item table: entries with their defaults, the locked free list and the checked accessors.

#include "item/item.h"

#include <cstring>
#include <mutex>

#include "char/char_base.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/function_table.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "platform/thread.h"

// Holds every item in one array, where an index is the item's handle and 0 is never a valid one.
// Indexes come from a doubly linked free list, taken at the head and returned at the tail under
// one lock. Taking an index does not mark the entry as used: a creator fills the part and sets
// `used` itself, and until then the field accessors treat the entry as absent. The accessors do
// not take the lock; it covers the list, the counters, the serials and the swap of the table.
ItemRecord* ITEM_itemArray = nullptr;
int ITEM_itemNum = 0;

namespace {

constexpr const char* kSrc = "item/item";

// Defaults of the 79 integer fields and the 13 strings (the fields are numbered in list order).
#define ITEM_FIELD_DEFAULT(name, field, key, value, meaning) value,
// Each list row expands to its default value and a comma, so a row's position is its field number.
// Reordering rows moves the defaults with them; a row beyond the array size fails to compile.
constexpr int32_t kIntDefaults[ITEM_DATAINTNUM] = {ITEM_INT_FIELD_LIST(ITEM_FIELD_DEFAULT)};
constexpr const char* kStrDefaults[ITEM_DATACHARNUM] = {ITEM_STR_FIELD_LIST(ITEM_FIELD_DEFAULT)};
#undef ITEM_FIELD_DEFAULT

PlatformMutex g_itemLock;
int g_head = -1;
int g_tail = -1;
int g_used = 0;
int g_peak = 0;
// Not reset when the table is rebuilt, so numbering carries on from one table to the next.
uint32_t g_nextSerial = 0;  // under g_itemLock

bool validIndex(int index) {
    return index > 0 && index < ITEM_itemNum && ITEM_itemArray;
}

// The index rule of every accessor: -1 silently, other bad indexes with the red error line.
bool checkIndex(int index, int line) {
    if (validIndex(index)) return true;
    if (index != -1) CONSOLE_red("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, line);
    return false;
}

ItemRecord* usedItem(int index, int line) {
    if (!checkIndex(index, line)) return nullptr;
    ItemRecord* r = &ITEM_itemArray[index];
    return r->used ? r : nullptr;
}

// The caller holds g_itemLock, and the index must not be in the list already, since its links are
// overwritten. With an empty list the entry becomes head and tail at once.
void appendFree(int index) {
    ItemRecord& r = ITEM_itemArray[index];
    r.listIndex = index;
    r.listNext = -1;
    r.listPrev = g_tail;
    if (g_tail >= 0)
        ITEM_itemArray[g_tail].listNext = index;
    else
        g_head = index;
    g_tail = index;
}

// Clearing the whole part first also nulls the handlers, so they must be resolved again after a
// reset.
void resetPart(ItemPart& p) {
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.data, kIntDefaults, sizeof kIntDefaults);
    for (int i = 0; i < ITEM_DATACHARNUM; ++i)
        strcpysafe(kSrc, __LINE__, p.str[i], ITEM_STRLEN, kStrDefaults[i]);
    p.worldObjIndex = -1;
    p.lifeState = ITEM_LIFE_DEFAULT;
    p.equipped = -1;
    p.owner = nullptr;
}

}  // namespace

void ITEM_defaultPart(ItemPart* part) {
    if (part) resetPart(*part);
}

int ITEM_initItemArray(int count) {
    if (!ITEM_checkSaveKeys()) return 0;
    if (count < 0) return 0;
    // Takes the lock itself, so it runs before the guard below. From here on the old table is
    // gone, even if the new allocation fails.
    ITEM_endItemArray();
    // A count of 0 still allocates one entry, while ITEM_itemNum stays 0 and no index is valid.
    const int n = count > 0 ? count : 1;
    auto* table = static_cast<ItemRecord*>(MyAlloc(static_cast<int>(sizeof(ItemRecord)) * n, kSrc, __LINE__));
    if (!table) return 0;
    std::memset(table, 0, sizeof(ItemRecord) * n);
    for (int i = 0; i < n; ++i) {
        table[i].part.worldObjIndex = -1;
        table[i].listIndex = i;
        table[i].listPrev = table[i].listNext = -1;
        table[i].extData = ExtData_create();
        if (!table[i].extData) {
            // Undoes only the stores already made: a failure at i = 3 destroys those of entries 0,
            // 1 and 2.
            for (int k = 0; k < i; ++k) ExtData_destroy(table[k].extData);
            MyFree(table, kSrc, __LINE__);
            return 0;
        }
    }
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    ITEM_itemArray = table;
    ITEM_itemNum = count;
    g_head = g_tail = -1;
    // Entry 0 is left out, so a count of 4 gives the free indexes 1, 2 and 3, handed out in that
    // order.
    for (int i = 1; i < count; ++i) appendFree(i);
    g_used = g_peak = 0;
    return 1;
}

void ITEM_endItemArray() {
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    if (!ITEM_itemArray) return;
    // Mirrors the allocation, where a count of 0 still made one entry with its own store.
    const int n = ITEM_itemNum > 0 ? ITEM_itemNum : 1;
    for (int i = 0; i < n; ++i) ExtData_destroy(ITEM_itemArray[i].extData);
    MyFree(ITEM_itemArray, kSrc, __LINE__);
    ITEM_itemArray = nullptr;
    ITEM_itemNum = 0;
    g_head = g_tail = -1;
    g_used = g_peak = 0;
}

int ITEM_getUsedCount() {
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    return g_used;
}

int ITEM_getPeakCount() {
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    return g_peak;
}

// Does not look at `used`: a released index keeps reporting its last serial until it is taken
// again.
uint32_t ITEM_getSerial(int index) {
    return validIndex(index) ? ITEM_itemArray[index].serial : 0;
}

int ITEM_allocItemIndex() {
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    if (g_head < 0 || !ITEM_itemArray) return -1;
    const int index = g_head;
    ItemRecord& r = ITEM_itemArray[index];
    g_head = r.listNext;
    if (g_head >= 0)
        ITEM_itemArray[g_head].listPrev = -1;
    else
        g_tail = -1;
    r.listNext = r.listPrev = -1;
    if (++g_used > g_peak) g_peak = g_used;
    if (++g_nextSerial == 0) ++g_nextSerial;  // 0 stays "no item"
    r.serial = g_nextSerial;
    return index;
}

// Only returns the index to the list; `used`, the part and the extension data stay as they are, so
// the caller clears them. Joining at the tail makes the index wait behind the others already free
// before it is reused.
void ITEM_releaseItemIndex(const char* file, int line, int index) {
    if (!validIndex(index)) {
        if (index != -1) CONSOLE_red("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
        return;
    }
    std::lock_guard<PlatformMutex> guard(g_itemLock);
    appendFree(index);
    if (g_used > 0) --g_used;
}

int ITEM_CHECKINDEX(const char* file, int line, int index) {
    if (validIndex(index)) return ITEM_itemArray[index].used ? 1 : 0;
    if (index != -1) CONSOLE_red("%s:%d err %s:%d \n", kSrc, __LINE__, file, line);
    return 0;
}

// Returns -1 for an unused item or a field out of range, which a caller cannot tell from a stored
// -1.
int ITEM_getInt(int index, int field) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (!r || field < 0 || field >= ITEM_DATAINTNUM) return -1;
    return r->part.data[field];
}

// Returns the previous value, or -1 when nothing was written.
int ITEM_setInt(int index, int field, int value) {
    ItemRecord* r = usedItem(index, __LINE__);
    if (!r || field < 0 || field >= ITEM_DATAINTNUM) return -1;
    const int old = r->part.data[field];
    r->part.data[field] = value;
    return old;
}

void ITEM_setIntOne(int index, int field) {
    ITEM_setInt(index, field, 1);
}

// Failure gives an empty string, not null. Otherwise the pointer leads into the table itself, so a
// later write to the field shows through it.
const char* ITEM_getChar(int index, int field) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (!r || field < 0 || field >= ITEM_DATACHARNUM) return "";
    return r->part.str[field];
}

const char* ITEM_getFirstName(int index) {
    return ITEM_getChar(index, ITEMSET_FIRSTNAME);
}
const char* ITEM_getTrueName(int index) {
    return ITEM_getChar(index, ITEMSET_TRUENAME);
}
const char* ITEM_getMemo(int index) {
    return ITEM_getChar(index, ITEMSET_MEMO);
}
const char* ITEM_getArgument(int index) {
    return ITEM_getChar(index, ITEMSET_ARGUMENT);
}

void ITEM_setChar(int index, int field, const char* text) {
    ItemRecord* r = usedItem(index, __LINE__);
    if (!r || field < 0 || field >= ITEM_DATACHARNUM) return;
    strcpysafe(kSrc, __LINE__, r->part.str[field], ITEM_STRLEN, text ? text : "");
}

void ITEM_setFirstName(int index, const char* text) {
    ITEM_setChar(index, ITEMSET_FIRSTNAME, text);
}
void ITEM_setMemo(int index, const char* text) {
    ITEM_setChar(index, ITEMSET_MEMO, text);
}
void ITEM_setRenameKey(int index, const char* text) {
    ITEM_setChar(index, ITEMSET_RENAMECDKEY, text);
}

// Differs from ITEM_getNameByJudge in its failure result: null here, an empty string there.
const char* ITEM_getNamePtrByJudge(int index) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (!r) return nullptr;
    return r->part.data[ITEMSET_LEAKLEVEL] ? r->part.str[ITEMSET_TRUENAME] : r->part.str[ITEMSET_FIRSTNAME];
}

const char* ITEM_getNameByJudge(int index) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (r && !r->part.data[ITEMSET_LEAKLEVEL]) return r->part.str[ITEMSET_FIRSTNAME];
    return ITEM_getTrueName(index);
}

const char* ITEM_getDisplayName(int index) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (!r) return "";
    // The memo replaces the name only when the bit is set and the memo has text; otherwise the
    // leak level picks the name.
    if ((r->part.data[ITEMSET_OTHERFLG] & ITEM_OTHERFLG_INCUSE_BIT) && r->part.str[ITEMSET_MEMO][0])
        return r->part.str[ITEMSET_MEMO];
    return r->part.data[ITEMSET_LEAKLEVEL] ? r->part.str[ITEMSET_TRUENAME] : r->part.str[ITEMSET_FIRSTNAME];
}

ItemFunction ITEM_getFunctionPointer(int index, int field) {
    const ItemRecord* r = usedItem(index, __LINE__);
    if (!r || field < ITEMSET_INITFUNC || field > ITEMSET_PICKUPFUNC) return nullptr;
    // Handlers count from the first handler field: string field 5 is handler 0, so field 7 gives
    // handler 2.
    return r->part.handlers[field - ITEMSET_INITFUNC];
}

Chara* ITEM_getCharPointer(int index) {
    const ItemRecord* r = usedItem(index, __LINE__);
    return r ? r->part.owner : nullptr;
}

void ITEM_setCharPointer(int index, Chara* chara) {
    ItemRecord* r = usedItem(index, __LINE__);
    if (r) r->part.owner = chara;
}

// Checks the index but not `used`, so it also works on an entry that is taken but not yet marked.
void ITEM_setWorkObjIndex(int index, int objIndex) {
    if (validIndex(index)) ITEM_itemArray[index].part.worldObjIndex = objIndex;
}

ExtData* ITEM_getExtData(int index) {
    return validIndex(index) ? ITEM_itemArray[index].extData : nullptr;
}

void ITEM_copyItem(int srcIndex, int dstIndex) {
    if (!validIndex(srcIndex) || !validIndex(dstIndex) || srcIndex == dstIndex) return;
    // The part carries the owner, world object index and handlers along. The extData pointer lies
    // outside it, so each entry keeps its own store and only the contents are copied below.
    ITEM_itemArray[dstIndex].part = ITEM_itemArray[srcIndex].part;
    ExtData_copyInto(ITEM_itemArray[dstIndex].extData, ITEM_itemArray[srcIndex].extData);
}

// An unused item reads as -1 in both fields and therefore counts as not kept.
bool ITEM_keptAtLogout(int index) {
    return ITEM_getInt(index, ITEMSET_DROPATLOGOUT) == 0 && ITEM_getInt(index, ITEMSET_VANISHATDROP) == 0;
}

int ITEM_splitItem(int index, int units) {
    const int made = ITEM_allocItemIndex();
    if (made < 0) return -1;
    ITEM_copyItem(index, made);
    // Must come before the ITEM_setInt call, which ignores entries not in use. Splitting 3 off a
    // stack of 10 leaves 3 in the new item and 7 in the old.
    ITEM_itemArray[made].used = 1;
    ITEM_setInt(made, ITEMSET_REMAIN, units);
    ITEM_setInt(index, ITEMSET_REMAIN, ITEM_getInt(index, ITEMSET_REMAIN) - units);
    return made;
}

// Here -1 is reported like other bad indexes. The extension store is emptied but stays attached to
// the entry.
void ITEM_initItemDefault(int index) {
    if (!validIndex(index)) {
        CONSOLE_yellow("%s:%d err\n", kSrc, __LINE__);
        return;
    }
    resetPart(ITEM_itemArray[index].part);
    ExtData_clear(ITEM_itemArray[index].extData);
}

// An empty name gives a null handler, so a part whose handler names change needs this call again.
void ITEM_resolveHandlers(ItemPart* part) {
    if (!part) return;
    for (int i = 0; i < ITEM_HANDLERNUM; ++i) {
        const char* name = part->str[ITEMSET_INITFUNC + i];
        part->handlers[i] = name[0] ? FUNCTION_getByName(name) : nullptr;
    }
}
