#pragma once
// Tables that start-up reads or builds for other subsystems: the item time limits, the table of
// logged-in players, the rate-drop counts and the pet equipment places.

#include <cstdint>
#include <unordered_map>

#include "platform/thread.h"

struct ItemTimeLimit {
    int32_t itemId;
    int32_t limit;
};
extern ItemTimeLimit* ItemTimeLimitTable;
extern int32_t ItemTimeLimitNum;
// Reads `itemlimitfile`; never fails (problems are printed and the table may stay empty).
void ITEM_ReadItemLimitFile();
// The limit of an item id, or -1 when it has none (binary search over the sorted table).
int ITEM_getTimeLimit(int itemId);

struct Chara;
// One entry of the table of logged-in players (the player search and profile mails address players
// by its index): the entries in use are chained from ProfileListHead in the order they were taken.
struct ProfileEntry {
    int32_t use;   // 1 while a player holds it
    int32_t next;  // next entry in use, -1 at the end
    int32_t prev;
    Chara* chara;
};
extern ProfileEntry* ProfileList;
extern int32_t ProfileListNum;
extern int32_t ProfileListHead;    // first entry in use, -1 none
extern int32_t ProfileListTail;    // last entry in use, -1 none
extern int32_t ProfileListCursor;  // where the search for a free entry starts
extern PlatformMutex ProfileListLock;
// One entry per player slot of the character table plus one, all free; 0 when it cannot be allocated.
int INIT_allocProfileList();

// Entry n: the number of ways to choose five values of 0 to 4 whose sum is at most n.
extern const int32_t RateDropTable[22];
// Item kind -> bit mask of the pet equipment places it may be worn in.
extern std::unordered_map<int, int> PetEquipPlaceMap;
