#pragma once
// What start-up and the main loop call of the items: the data-file readers, the item table and
// its accessors, and the item boxes on the maps.

#include <cstdint>

struct Chara;

// ---- start-up readers (1 on success, 0 stops start-up) ----------------------------------------
int ITEM_readItemFile();
int ITEM_initItemArray(int num);
int ITEM_initRankTable();
int ITEM_initTypeImageTable();
int ITEM_readItemAutoFile();
int ITEM_readRecipeFile();
int ITEM_readMaterialFile();
int ITEMBOX_init();
int ITEMBOX_readGeneBoxRateFile();

// ---- item record -------------------------------------------------------------------------------
constexpr int ITEM_DATAINTNUM = 79;
constexpr int ITEM_DATACHARNUM = 13;
// Integer fields the core names.
enum ItemIntField : int {
    ITEMSET_ID = 0,
    ITEMSET_SPECIALEFFECT = 45,
    ITEMSET_SPECIALEFFECTVALUE = 46,
    ITEMSET_SPECIALEFFECTVALUE2 = 47,
    ITEMSET_EXPLANATION2 = 58,
    ITEMSET_WEIGHT = 78,
};
struct ItemRecord {
    uint32_t used;
    int32_t data[ITEM_DATAINTNUM];
    char str[ITEM_DATACHARNUM][32];
    int32_t worldObjIndex;  // -1 while carried or stored
    int32_t lifeState;
    int32_t equipped;
    Chara* owner;
};
extern ItemRecord* ITEM_itemArray;
extern int ITEM_itemNum;

// 1 when 0 < index < itemnum and the item is in use.
int ITEM_CHECKINDEX(const char* file, int line, int index);
// -1 (and no change) for a bad index, an item not in use or a field outside 0-78.
int ITEM_getInt(int index, int field);
int ITEM_setInt(int index, int field, int value);
// The shown name, or null for a bad index.
const char* ITEM_getNamePtrByJudge(int index);
void ITEM_deleteItem(int index, const char* file, int line);
void ITEM_setWorkObjIndex(int index, int objIndex);
void ITEM_setCharPointer(int index, Chara* chara);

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
