// Least forms of the item readers, the item table and the item-box steps that start-up and the
// main loop call, until the items are built: the readers succeed without reading.

#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "item/item_services.h"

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

int ITEM_isCustomType(int) {
    return 0;
}  // PENDING(item): custom item types come with the Item script functions

int ITEMBOX_generateLoop(int) {
    return 0;
}  // PENDING(item)
