#pragma once
// What start-up and the main loop call of the items: the data-file readers, the item table and
// its accessors, the item boxes on the maps and the minute-charged items.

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
// The material row of a material id (the material file's id map), -1 if none.
int ITEM_getMaterialIndex(int materialId);
int ITEMBOX_init();
int ITEMBOX_readGeneBoxRateFile();

// ---- item boxes ---------------------------------------------------------------------------------
// Places an item box (mode 0: the timed refill, 1: the first fill of every dungeon); 1 when one was placed.
int ITEMBOX_generateLoop(int mode);
extern int ITEMBOX_existCount;
extern int ITEMBOX_maxCount;
// Entries in use of the item-box entry table (`itemboxentrynum` entries).
int ITEMBOX_countEntriesInUse();
// Records a dungeon's wanted box count in the first free entry: 1, or 0 when the table is full.
// Called by the dungeon builder's workers: every item-box entry call takes the item-box lock.
int ITEMBOX_addDungeonEntry(int mapId, int seqNo, int count);
// Frees the first entry in use of (map set, group) and takes its count off the wanted total.
void ITEMBOX_removeDungeonEntry(int mapId, int seqNo);
// One live box fewer in the first entry in use of (map set, floor or group); nothing without one.
void ITEMBOX_decBoxCount(int mapId, int floorOrGroup);
// The rate rows' order: the right row's threshold minus the left one's (highest first).
int ITEMBOX_compareGeneRate(const void* left, const void* right);
// A random generated-dungeon floor of the group, -1 when it has none.
int MAP_getRandomDungeonFloorOfGroup(int group);
// A random item id of the pilot item list (templates of item-set type 46).
int ITEM_getRandomPilotItem();
struct GeneBoxRate {
    int32_t threshold;  // fill rate in percent
    int32_t seconds;    // wait before the next generation
};
// Rows in the file's sorted order.
extern GeneBoxRate* ITEMBOX_geneBoxRateTable;
extern int ITEMBOX_geneBoxRateNum;
// Main loop, once a wall-clock second: when the periodic generation is due, places a box while
// fewer than the maximum exist and waits the seconds of the first rate row whose threshold the
// fill rate reaches (60 without one); then the once-a-second placement.
void ITEMBOX_secondStep();

// ---- minute-charged items -------------------------------------------------------------------------
// Main loop, per logged-in player: more than 60 seconds after the last charge, the first charged
// item of the bag (slots 8 to 27) loses a minute; used up, it is deleted with message 1363.
void ITEM_chargedItemStep(Chara* chara);

// ---- item steps of the login and logout -----------------------------------------------------------
// Resets the stamp marks of a carried or bank item as the owner enters the world.
void ITEM_resetStampAtLogin(int itemIndex);
// Adds the bonus of a complete costume set; recomputes the parameters (mode 0 at login).
void CHAR_calcSuitBonus(Chara* chara);
int CHAR_recalcStatus(Chara* chara, int notify);
// Sends the item slots of `slots` (n of them) in one list.
void CHAR_sendItemDataList(Chara* chara, const int* slots, int n);
// Drops the item of a carried slot onto a free cell around the character (char/char_item_floor.h);
// 1 when it left the slot.
int CHAR_dropItem(Chara* chara, int slot);
