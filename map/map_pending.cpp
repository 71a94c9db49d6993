// Least forms of the house, ship, object backup and dungeon steps that start-up, the main loop and
// shutdown call, until those parts are built. The map-job queue and the dungeon entry table are
// real; the readers succeed without reading and the dungeon workers idle until the server stops.

#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/server.h"
#include "platform/clock.h"
#include "map/map_read.h"
#include "map/map_services.h"

ShipRecord* ShipTable = nullptr;
int ShipTableNum = 0;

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
DungeonMakeTime* DungeonMakeTimeTable = nullptr;
int DungeonMakeTimeNum = 0;

namespace {
int g_mapBuilderBusy = 0;
bool g_restoredMaps = false;
bool g_restoredGuildRooms = false;
}  // namespace

int HOUSE_initHouse() {
    return 1;
}  // PENDING(map)
int HOUSE_initRoomFloors() {
    return 1;
}  // PENDING(map)
int SHIP_initShip() {  // PENDING(map)
    ShipTableNum = 0;
    return 1;
}
int MAP_autodungeon_readMakeTimeFile() {  // PENDING(map)
    DungeonMakeTimeNum = 0;
    return 1;
}
int MAP_autodungeon_readBorderFile() {
    return 1;
}  // PENDING(map)

int OBJECT_restoreItemGold(int kind) {  // PENDING(map)
    if (kind == 0) g_restoredMaps = true;
    if (kind == 2) g_restoredGuildRooms = true;
    return 1;
}
int OBJECT_itemGoldRestored() {
    return g_restoredMaps && g_restoredGuildRooms ? 1 : 0;
}
void OBJECT_storeItemGold() {}  // PENDING(map)

void HOUSE_clearRoomOnLogout(Chara*, int) {}  // PENDING(map)

void SHIP_makeNoticeText(ShipRecord*, char* text, int) {  // PENDING(map)
    if (text) text[0] = '\0';
}
void SHIP_noticeToRouteFloors(ShipRecord*, const char*) {}  // PENDING(map)
int SHIP_getNextArriveTime(int) {
    return 0;
}  // PENDING(map)
int SHIP_getArriveTime(int, int) {
    return 0;
}  // PENDING(map)
ShipRecord* SHIP_getShip(int shipId) {  // PENDING(map)
    for (int i = 0; i < ShipTableNum; ++i)
        if (ShipTable[i].shipid == shipId) return &ShipTable[i];
    return nullptr;
}
void SHIP_putDockedObject(ShipRecord*, int) {}   // PENDING(map)
void SHIP_putSailingObject(ShipRecord*, int) {}  // PENDING(map)

int MAP_autodungeon_readConfFile() {  // PENDING(map): no dungeon configurations yet
    return 1;
}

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

void MAP_autodungeon_addMapJob(int configId) {  // PENDING(map): no worker builds the request yet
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

int MAP_autodungeon_isKnownConfig(int) {
    return 0;
}  // PENDING(map)
int MAP_autodungeon_countDungeons(int configId) {
    int n = 0;
    for (int i = 0; i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].use && DungeonEntryTable[i].configId == configId) ++n;
    return n;
}
void MAP_autodungeon_delDungeon(int, int, int) {}  // PENDING(map)

void* MAP_autodungeonLoop(void* workerNumber) {  // PENDING(map): idles until the server stops
    const int worker = static_cast<int>(reinterpret_cast<intptr_t>(workerNumber));
    const int slot = worker == 0 ? THREAD_DUNGEON0 : THREAD_DUNGEON1;
    DungeonRoutineFlag.store(1);
    while (ServerStopFlag.load() != 1 && ServerThreadTable[slot].running.load() != 0) PLATFORM_sleepMs(100);
    ServerThreadTable[slot].running.store(0);
    // Shutdown cancels the thread during this wait; each sleep is a cancellation point.
    for (int i = 0; i < 30; ++i) PLATFORM_sleepMs(1000);
    return nullptr;
}
