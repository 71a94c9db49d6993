// The dungeon generator's shared tables: its locks, the map-job queue of build requests with what each
// worker holds, and the dungeon entry table with its pending expiries, which the main loop and the
// dungeon workers both read.

#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/util.h"
#include "map/map_read.h"
#include "map/map_services.h"

PlatformMutex MapFloorAllocLock;
PlatformMutex MapJobQueueMutex;
PlatformMutex MapJobCondMutex;
PlatformMutex DungeonEntryMutex;
PlatformMutex EncountAreaLock;
PlatformMutex MapCellLock;
PlatformCond MapJobCond;

int32_t* MapJobQueue = nullptr;
int MapJobQueueNum = 0;
int32_t MapJobHeld[2] = {-1, -1};
std::atomic<int> DungeonRoutineFlag{0};

DungeonEntry* DungeonEntryTable = nullptr;
int DungeonEntryNum = 0;
DungeonPendingExpiry DungeonPendingExpiryTable[DUNGEON_PENDINGEXPIRY_MAX];

namespace {
constexpr int kReturnFloorLimit = 90000;  // floors from here on are no point of the normal world
}  // namespace

int MAP_autodungeon_initEntryTable(int num) {
    if (num < 0) return 0;
    MYFREEIFSET(DungeonEntryTable);
    DungeonEntryNum = 0;
    const int rows = num > 0 ? num : 1;
    DungeonEntryTable = static_cast<DungeonEntry*>(MYALLOC(static_cast<int>(sizeof(DungeonEntry)) * rows));
    if (!DungeonEntryTable) return 0;
    std::memset(DungeonEntryTable, 0, sizeof(DungeonEntry) * static_cast<size_t>(rows));
    DungeonEntryNum = num;
    DungeonSeqCounter = 0;
    std::memset(DungeonPendingExpiryTable, 0, sizeof DungeonPendingExpiryTable);
    return 1;
}

void MAP_autodungeon_initLocks() {
    // The locks are constructed before main; kept so main's order of steps stays visible.
}
void MAP_autodungeon_initEntryLocks() {}

int MAP_autodungeon_initMapJobQueue(int num) {
    if (num < 0) return 0;
    std::lock_guard<PlatformMutex> guard(MapJobQueueMutex);
    if (MapJobQueue) MyFree(MapJobQueue, "map/map_autodungeon", __LINE__);
    MapJobQueue = static_cast<int32_t*>(
        MyAlloc(static_cast<int>(sizeof(int32_t)) * (num > 0 ? num : 1), "map/map_autodungeon", __LINE__));
    MapJobHeld[0] = MapJobHeld[1] = -1;
    if (!MapJobQueue) {
        MapJobQueueNum = 0;
        return 0;
    }
    for (int i = 0; i < num; ++i) MapJobQueue[i] = -1;
    MapJobQueueNum = num;
    return 1;
}

void MAP_autodungeon_addMapJob(int configId) {
    // The workers take only ids of 0 and up: a negative one would hold its slot for good.
    if (configId < 0) return;
    {
        std::lock_guard<PlatformMutex> guard(MapJobQueueMutex);
        int i = 0;
        while (i < MapJobQueueNum && MapJobQueue[i] != -1) ++i;
        if (i >= MapJobQueueNum) {
            CONSOLE_yellow("%s:%d error mapjobque is full\n", __FILE__, __LINE__);
            return;
        }
        MapJobQueue[i] = configId;
    }
    // A worker between its scan and its wait misses this and finds the job after its two seconds.
    std::lock_guard<PlatformMutex> wake(MapJobCondMutex);
    MapJobCond.signal();
}

int MAP_autodungeon_countWaitingJobs(int configId) {
    if (configId == -1) return 0;
    std::lock_guard<PlatformMutex> guard(MapJobQueueMutex);
    int n = 0;
    for (int i = 0; i < MapJobQueueNum; ++i)
        if (MapJobQueue[i] == configId) ++n;
    return n;
}

int MAP_autodungeon_countDungeons(int configId) {
    int n = 0;
    for (int i = 0; i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].use && DungeonEntryTable[i].configId == configId) ++n;
    return n;
}

void MAP_autodungeon_addDungeonEntry(int configId, int seqNo, int expireAt, int mapId, int floor, int x,
                                     int y, int noticeId, const char* name) {
    if (floor < 0 || floor >= kReturnFloorLimit) {
        CONSOLE_yellow("%s:%d ERR Return FloorId = %d\n", __FILE__, __LINE__, floor);
        return;
    }
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (int i = 0; i < DungeonEntryNum; ++i) {
        DungeonEntry& d = DungeonEntryTable[i];
        if (d.use) continue;
        d.configId = configId;
        d.seqNo = seqNo;
        d.expireTime = expireAt;
        d.mapId = mapId;
        d.floor = floor;
        d.x = x;
        d.y = y;
        d.noticeId = noticeId;
        d.flags = 0;
        UTIL_strncpyDbcs(d.name, name ? name : "", sizeof d.name, 1);
        // Set last: the main loop reads the table without the lock.
        d.use = 1;
        return;
    }
}

int MAP_findDungeonEntry(int configId, int seqNo) {
    // Workers add rows while the main loop looks.
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (int i = 0; i < DungeonEntryNum; ++i) {
        const DungeonEntry& d = DungeonEntryTable[i];
        if (d.use && d.configId == configId && d.seqNo == seqNo) return i;
    }
    return -1;
}
