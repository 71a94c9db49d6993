#pragma once
// What start-up and the main loop call of the items: the data-file readers, the item table and
// its accessors, and the item boxes on the maps.

#include <cstdint>

#include "item/item.h"

struct Chara;

// ---- start-up readers (1 on success, 0 stops start-up) ----------------------------------------
// ITEM_readItemFile and ITEM_initItemArray are declared with the item table (item/item.h).
int ITEM_initRankTable();
int ITEM_initTypeImageTable();
int ITEM_readItemAutoFile();
int ITEM_readRecipeFile();
int ITEM_readMaterialFile();
int ITEMBOX_init();
int ITEMBOX_readGeneBoxRateFile();

// ---- item boxes ---------------------------------------------------------------------------------
// Places an item box (mode 0: the periodic generation, 1: the once-a-second step); 1 when one was placed.
int ITEMBOX_generateLoop(int mode);
extern int ITEMBOX_existCount;
extern int ITEMBOX_maxCount;
struct GeneBoxRate {
    int32_t threshold;  // fill rate in percent
    int32_t seconds;    // wait before the next generation
};
// Rows in the file's sorted order.
extern GeneBoxRate* ITEMBOX_geneBoxRateTable;
extern int ITEMBOX_geneBoxRateNum;
