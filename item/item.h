#pragma once
// The item table: one fixed array of item records with a locked free list, the checked accessors
// every subsystem reads and writes items with, the item templates of the item data file, item
// creation and deletion, and the item save text.

#include <cstdint>

#include "item/item_fields.h"
#include "item/item_handlers.h"

struct Chara;
struct ExtData;

constexpr int ITEM_DATAINTNUM = 79;
constexpr int ITEM_DATACHARNUM = 13;
constexpr int ITEM_STRLEN = 32;
constexpr int ITEM_HANDLERNUM = 8;  // handlers for string fields 5 to 12

// Bits of ITEMSET_OTHERFLG.
enum ItemOtherFlag : int32_t {
    ITEM_OTHERFLG_INCUSE_BIT = 1,
    ITEM_OTHERFLG_HANKO_BIT = 2,        // stamped with a memo
    ITEM_OTHERFLG_SHOVEL_BIT = 4,       // buried under its cell
    ITEM_OTHERFLG_CANADDJEWEL_BIT = 8,  // takes jewels
    ITEM_OTHERFLG_IMMUTABLE_BIT = 16,
    ITEM_OTHERFLG_UNBREAK_BIT = 32,  // unbreakable: worn down to 0 it stays, but adds nothing
    ITEM_OTHERFLG_DISABLE_BIT = 0x40000000,
};

// lifeState values.
enum ItemLifeState : int32_t {
    ITEM_LIFE_DEFAULT = -1,
    ITEM_LIFE_MADE = 1,
    ITEM_LIFE_LOADED = 2,  // read back from storage, waits for ITEM_initItem (keeps its extension data)
    ITEM_LIFE_LOGGINGOUT = 3,
    ITEM_LIFE_SAVECOPY = 4,  // in the save copy of a character
};

// The item part, shared by instances and templates.
struct ItemPart {
    int32_t data[ITEM_DATAINTNUM];
    char str[ITEM_DATACHARNUM][ITEM_STRLEN];
    int32_t worldObjIndex;  // -1 while carried or stored
    int32_t lifeState;
    int32_t equipped;
    Chara* owner;
    ItemFunction handlers[ITEM_HANDLERNUM];
};

struct ItemRecord {
    uint32_t used;
    ItemPart part;
    ExtData* extData;  // made once with the table, emptied (never freed) on deletion
    int32_t listIndex;
    int32_t listPrev;  // free-list links by index, -1 none
    int32_t listNext;
    // Taken anew whenever the index is taken: an offer or a stall price naming the item by its index and
    // this number sees that the index now holds another item.
    uint32_t serial;
};

struct ItemSet {
    uint32_t used;
    ItemPart part;
    int32_t spread[ITEM_DATAINTNUM];
};

extern ItemRecord* ITEM_itemArray;
extern int ITEM_itemNum;
// An index of the item table that is in use, without an error line (ITEM_CHECKINDEX prints one).
inline bool ITEM_isLive(int index) {
    return index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used;
}
extern ItemSet* ITEM_itemSetArray;
extern int ITEM_itemSetNum;  // templates filled
extern int ITEM_maxIdPlusOne;

// ---- table (start-up) ----------------------------------------------------------------------------
// Checks the save keys, allocates `count` entries, each with an empty extension store, and links
// indexes 1 .. count-1 into the free list. 1 on success.
int ITEM_initItemArray(int count);
// Releases the table (tests and a clean exit).
void ITEM_endItemArray();
// Entries in use now and the most there have been.
int ITEM_getUsedCount();
int ITEM_getPeakCount();

// ---- free list (the only part database workers touch; locked) --------------------------------------
int ITEM_allocItemIndex();
// The serial the index took when it was last taken; 0 for an index outside the table.
uint32_t ITEM_getSerial(int index);
void ITEM_releaseItemIndex(const char* file, int line, int index);

// ---- accessors -------------------------------------------------------------------------------------
// 1 when 0 < index < itemnum and the item is in use; other indexes but -1 print the error line.
int ITEM_CHECKINDEX(const char* file, int line, int index);
int ITEM_getInt(int index, int field);
int ITEM_setInt(int index, int field, int value);
void ITEM_setIntOne(int index, int field);
const char* ITEM_getChar(int index, int field);
const char* ITEM_getFirstName(int index);
const char* ITEM_getTrueName(int index);
const char* ITEM_getMemo(int index);
const char* ITEM_getArgument(int index);
void ITEM_setFirstName(int index, const char* text);
void ITEM_setMemo(int index, const char* text);
void ITEM_setRenameKey(int index, const char* text);
// Writes string field 0-12 of a used item (32-byte GBK-safe copy).
void ITEM_setChar(int index, int field, const char* text);
const char* ITEM_getNamePtrByJudge(int index);
const char* ITEM_getNameByJudge(int index);
const char* ITEM_getDisplayName(int index);
ItemFunction ITEM_getFunctionPointer(int index, int field);
Chara* ITEM_getCharPointer(int index);
void ITEM_setCharPointer(int index, Chara* chara);
void ITEM_setWorkObjIndex(int index, int objIndex);
ExtData* ITEM_getExtData(int index);
// Copies the item part and the extension entries of src onto dst (used and free-list fields stay).
void ITEM_copyItem(int srcIndex, int dstIndex);
// Whether the item stays with its owner over a logout (neither dropped nor vanishing then), so a box
// or a bank may keep it.
bool ITEM_keptAtLogout(int index);
// Splits `units` off the stack `index` into a new item in use (a copy with that count; the rest stays);
// the new index, or -1 without a free index (then nothing changes).
int ITEM_splitItem(int index, int units);
// Resets an entry to the defaults of every field; `used` is not touched.
void ITEM_initItemDefault(int index);
// Resolves the eight handler names (strings 5-12) of an item part.
void ITEM_resolveHandlers(ItemPart* part);
// Sets an item part to the defaults (integers and strings of the field tables, -1 marks, no owner).
void ITEM_defaultPart(ItemPart* part);

// ---- templates and the item data file --------------------------------------------------------------
int ITEM_readItemFile();
// Reads a given item data file (start-up reads `itemfile`).
int ITEM_readItemFileFrom(const char* path);
void ITEM_endItemSets();
int ITEM_getItemSetIndex(int itemId);
int ITEM_isValidItemId(int itemId);
const char* ITEM_getTrueNameById(int itemId);
int ITEM_getLevelById(int itemId);
int ITEM_getMaxRemainById(int itemId);
int ITEM_getRandomItemId();
int ITEM_getBoxCategoryById(int itemId);

// ---- creation and deletion ---------------------------------------------------------------------------
int ITEM_makeItem(int itemId);
int ITEM_initItem(int itemIndex);
void ITEM_deleteItem(int index, const char* file, int line);

// ---- save text ---------------------------------------------------------------------------------------
int ITEM_checkSaveKeys();
// The save text of an item part whose extension data is that of entry itemIndex (a buffer of the
// calling thread that the next call overwrites).
const char* ITEM_makeItemString(const ItemPart* item, int itemIndex);
// A new entry rebuilt from a save text (lifeState 2, ready for ITEM_initItem), or -1 when full.
int ITEM_makeItemFromString(const char* text);
