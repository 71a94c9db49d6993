// The dungeon generator's shared tables: its locks, the map-job queue of build requests, the dungeon
// entry table with its pending expiries and the make-time table, which the main loop and the dungeon
// workers both read.

#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "map/map_read.h"
#include "map/map_services.h"

PlatformMutex MapFloorAllocLock;
PlatformMutex MapJobQueueMutex;
PlatformMutex MapJobCondMutex;
PlatformMutex DungeonEntryMutex;
PlatformMutex EncountAreaLock;

int32_t* MapJobQueue = nullptr;
int MapJobQueueNum = 0;
std::atomic<int> DungeonRoutineFlag{0};

DungeonEntry* DungeonEntryTable = nullptr;
int DungeonEntryNum = 0;
DungeonPendingExpiry DungeonPendingExpiryTable[DUNGEON_PENDINGEXPIRY_MAX];

namespace {
int g_mapBuilderBusy = 0;
}  // namespace

int MAP_autodungeon_initEntryTable(int num) {
    if (num < 0) return 0;
    MYFREEIFSET(DungeonEntryTable);
    DungeonEntryNum = 0;
    DungeonEntryTable =
        static_cast<DungeonEntry*>(MYALLOC(static_cast<int>(sizeof(DungeonEntry)) * (num > 0 ? num : 1)));
    if (!DungeonEntryTable) return 0;
    DungeonEntryNum = num;
    std::memset(DungeonPendingExpiryTable, 0, sizeof DungeonPendingExpiryTable);
    return 1;
}

void MAP_autodungeon_initLocks() {
    // The locks are constructed before main; kept so main's order of steps stays visible.
}
void MAP_autodungeon_initEntryLocks() {}

int MAP_autodungeon_initMapJobQueue(int num) {
    if (num < 0) return 0;
    if (MapJobQueue) MyFree(MapJobQueue, "map/map_autodungeon", __LINE__);
    MapJobQueue = static_cast<int32_t*>(
        MyAlloc(static_cast<int>(sizeof(int32_t)) * (num > 0 ? num : 1), "map/map_autodungeon", __LINE__));
    if (!MapJobQueue) {
        MapJobQueueNum = 0;
        return 0;
    }
    for (int i = 0; i < num; ++i) MapJobQueue[i] = -1;
    MapJobQueueNum = num;
    g_mapBuilderBusy = 0;
    return 1;
}

void MAP_autodungeon_addMapJob(int configId) {
    std::lock_guard<PlatformMutex> guard(MapJobQueueMutex);
    for (int i = 0; i < MapJobQueueNum; ++i) {
        if (MapJobQueue[i] == -1) {
            MapJobQueue[i] = configId;
            return;
        }
    }
}

int MAP_autodungeon_countWaitingJobs(int configId) {
    std::lock_guard<PlatformMutex> guard(MapJobQueueMutex);
    int n = 0;
    for (int i = 0; i < MapJobQueueNum; ++i)
        if (MapJobQueue[i] == configId && configId != -1) ++n;
    return n;
}

int MAP_autodungeon_countDungeons(int configId) {
    int n = 0;
    for (int i = 0; i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].use && DungeonEntryTable[i].configId == configId) ++n;
    return n;
}
