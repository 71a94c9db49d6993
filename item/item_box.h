#pragma once
// The item boxes of the generated dungeons: the entry of each dungeon with its wanted and live box
// counts, the opening of a box lying on a floor, and the rank tables the contents are drawn from.
// What start-up, the main loop and the dungeon builder call is in item/item_services.h.

#include <cstdint>
#include <vector>

#include "lua/lua_event_names.h"

struct Chara;

// Box item ids the generator makes and the contents rules know.
constexpr int ITEMBOX_ID_COMMON = 18002;
constexpr int ITEMBOX_ID_GOLDEN = 18003;  // never a mimic
constexpr int ITEMBOX_ID_SILVER = 18004;
constexpr int ITEMBOX_ID_CONSOLATION = 18983;
constexpr int ITEMBOX_PILOT_FALLBACK = 19010;
constexpr int ITEMBOX_MIMIC_ENCOUNT = 611;

// One generated dungeon's share of boxes.
struct ItemBoxEntry {
    int32_t inUse;
    int32_t maxBoxes;
    int32_t liveBoxes;  // placed and not yet opened
    int32_t mapSet;
    int32_t filled;  // 1 once liveBoxes reached maxBoxes
    int32_t group;   // the dungeon's group: every floor of one dungeon shares it
};
extern ItemBoxEntry* ITEMBOX_entryTable;
extern int ITEMBOX_entryNum;

// The second of NowTime at which the timed refill is next due (main-loop thread).
extern int32_t ITEMBOX_nextRefill;

// Calls the script handler of an item-box event with integer arguments. False when no handler ran
// (no state, no handler, an error: printed). On true, *number holds a numeric answer (and *gotNumber
// is set) and *table the integers of a table answer.
bool ITEMBOX_callEvent(LuaEvent event, const std::vector<int>& args, int* number, bool* gotNumber,
                       std::vector<int32_t>* table, bool* gotTable);

// Opens a box lying on the map for `opener`: a mimic battle or loot for the party.
void ITEMBOX_open(Chara* opener, int boxItemIndex);

// ---- rank tables -----------------------------------------------------------------------------------
constexpr int ITEM_RANK_CATEGORIES = 8;
constexpr int ITEM_RANK_MAX = 30;
constexpr int ITEMBOX_POOL_MAX = 64;
// Templates filed under (category 0-7, rank 1-30).
int ITEM_getRankCellCount(int category, int rank);
// The k-th id of a cell, -1 outside it.
int ITEM_getRankCellId(int category, int rank, int k);
int ITEM_getPilotItemCount();
// One rank draw of a category at box rank R: an item id, or -1 (a gold entry).
int ITEM_drawRankItem(int category, int boxRank);
// The prize pool of a box for n receivers (consolation items, rank draws, rare draws) into pool
// (ITEMBOX_POOL_MAX entries); its size.
int ITEMBOX_fillBoxPool(int boxItemId, int n, int rank, int* pool);
// Gives one prize of a box to each of the n receivers in order.
void ITEMBOX_giveBoxItems(Chara* const* receivers, int n, int boxItemId, int rank);
// The game master's report on the chance of one item in a common box.
void ITEMBOX_showBoxRate(Chara* gm, int itemId, int searchRank, int partySize);
