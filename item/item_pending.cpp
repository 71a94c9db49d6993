// Least forms of the item readers, the item table and the item-box steps that start-up and the
// main loop call, until the items are built. The table is real; the readers succeed without reading.

#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "item/item_services.h"

ItemRecord* ITEM_itemArray = nullptr;
int ITEM_itemNum = 0;
int ITEMBOX_existCount = 0;
int ITEMBOX_maxCount = 0;
GeneBoxRate* ITEMBOX_geneBoxRateTable = nullptr;
int ITEMBOX_geneBoxRateNum = 0;

int ITEM_readItemFile() {
    return 1;
}  // PENDING(item)
int ITEM_initItemArray(int num) {  // PENDING(item): the free list comes with the items
    if (num < 0) return 0;
    if (ITEM_itemArray) MyFree(ITEM_itemArray, "item/item", __LINE__);
    ITEM_itemNum = 0;
    ITEM_itemArray = static_cast<ItemRecord*>(
        MyAlloc(static_cast<int>(sizeof(ItemRecord)) * (num > 0 ? num : 1), "item/item", __LINE__));
    if (!ITEM_itemArray) return 0;
    std::memset(ITEM_itemArray, 0, sizeof(ItemRecord) * (num > 0 ? num : 1));
    for (int i = 0; i < num; ++i) ITEM_itemArray[i].worldObjIndex = -1;
    ITEM_itemNum = num;
    return 1;
}
int ITEM_initRankTable() {
    return 1;
}  // PENDING(item)
int ITEM_initTypeImageTable() {
    return 1;
}  // PENDING(item)
int ITEM_readItemAutoFile() {
    return 1;
}  // PENDING(item)
int ITEM_readRecipeFile() {
    return 1;
}  // PENDING(item)
int ITEM_readMaterialFile() {
    return 1;
}  // PENDING(item)
int ITEMBOX_init() {  // PENDING(item)
    ITEMBOX_existCount = 0;
    ITEMBOX_maxCount = 0;
    return 1;
}
int ITEMBOX_readGeneBoxRateFile() {  // PENDING(item)
    ITEMBOX_geneBoxRateNum = 0;
    return 1;
}

int ITEM_CHECKINDEX(const char* file, int line, int index) {
    if (index > 0 && index < ITEM_itemNum) return ITEM_itemArray[index].used ? 1 : 0;
    if (index != -1) CONSOLE_red("%s:%d err %s:%d \n", "item/item", __LINE__, file, line);
    return 0;
}

int ITEM_getInt(int index, int field) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index) || field < 0 || field >= ITEM_DATAINTNUM) return -1;
    return ITEM_itemArray[index].data[field];
}

int ITEM_setInt(int index, int field, int value) {
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index) || field < 0 || field >= ITEM_DATAINTNUM) return -1;
    const int old = ITEM_itemArray[index].data[field];
    ITEM_itemArray[index].data[field] = value;
    return old;
}

const char* ITEM_getNamePtrByJudge(int index) {  // PENDING(item): the judged (true) name comes with the items
    if (!ITEM_CHECKINDEX(__FILE__, __LINE__, index)) return nullptr;
    return ITEM_itemArray[index].str[0];
}

void ITEM_deleteItem(int index, const char* file,
                     int line) {  // PENDING(item): no free list or extension data yet
    if (!ITEM_CHECKINDEX(file, line, index)) return;
    ITEM_itemArray[index].used = 0;
    ITEM_itemArray[index].owner = nullptr;
    ITEM_itemArray[index].worldObjIndex = -1;
}

void ITEM_setWorkObjIndex(int index, int objIndex) {
    if (ITEM_CHECKINDEX(__FILE__, __LINE__, index)) ITEM_itemArray[index].worldObjIndex = objIndex;
}

void ITEM_setCharPointer(int index, Chara* chara) {
    if (ITEM_CHECKINDEX(__FILE__, __LINE__, index)) ITEM_itemArray[index].owner = chara;
}

int ITEMBOX_generateLoop(int) {
    return 0;
}  // PENDING(item)
