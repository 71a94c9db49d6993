#pragma once
// Tables that start-up reads or builds for other subsystems: the item time limits, the about list,
// the profile list, the rate-drop counts and the pet equipment places.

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

struct AboutEntry {
    int32_t first;
    int32_t second;
    char text[256];
    int32_t runtime[2];
};
extern AboutEntry* AboutList;
extern int32_t AboutListNum;
extern int32_t AboutListVersion;
// Reads `aboutlist`; 0 stops start-up.
int INIT_readAboutList();

struct ProfileEntry {
    int32_t use;
    int32_t runtime[4];
};
extern ProfileEntry* ProfileList;
extern int32_t ProfileListNum;
extern PlatformMutex ProfileListLock;
// One entry per player slot of the character table plus one; 0 when it cannot be allocated.
int INIT_allocProfileList();

// Entry n: the number of ways to choose five values of 0 to 4 whose sum is at most n.
extern const int32_t RateDropTable[22];
// Item kind -> bit mask of the pet equipment places it may be worn in.
extern std::unordered_map<int, int> PetEquipPlaceMap;
