#pragma once
// What start-up, the main loop and shutdown call of the maps and world objects: the floor,
// house, ship, warp and dungeon readers, the world object table, the object backup, the ship
// table and the dungeon generator's tables, locks and worker threads.

#include <atomic>
#include <cstdint>

#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "platform/thread.h"

struct Chara;

// ---- start-up readers (1 on success, 0 stops start-up) ----------------------------------------
int MAP_initMap();
int HOUSE_initHouse();
int HOUSE_initRoomFloors();
int SHIP_initShip();
int MAP_autodungeon_readMakeTimeFile();
int MAP_autodungeon_readBorderFile();
int WARP_readWarpFile();

// ---- object backup ---------------------------------------------------------------------------
// kind 0: the objects of the map sets; kind 2: those of the guild rooms. Records the restore.
int OBJECT_restoreItemGold(int kind);
// Records that the restore of a kind (0 or 2) is done.
void OBJECT_noteItemGoldRestored(int kind);
// 1 once both restores (kinds 0 and 2) are done: the periodic backup runs only then.
int OBJECT_itemGoldRestored();
void OBJECT_storeItemGold();
// Main loop: once both restores are done, stores the objects when more than 59 seconds have
// passed since the last backup.
void OBJECT_backupItemGoldStep();

// ---- houses ----------------------------------------------------------------------------------
void HOUSE_clearRoomOnLogout(Chara* chara, int mode);
// Fields of a house room that the other subsystems read.
enum HouseRoomField : int {
    HOUSE_ROOM_EXIT_MAP = 3,  // 3-6: where the room's door leads
    HOUSE_ROOM_EXIT_FLOOR = 4,
    HOUSE_ROOM_EXIT_X = 5,
    HOUSE_ROOM_EXIT_Y = 6,
};
// A field of a house room; -1 for a bad room.
int HOUSE_getRoomData(int room, int field);

// ---- ships -----------------------------------------------------------------------------------
constexpr int SHIP_STOPMAX = 5;
struct ShipStop {
    int32_t harbourid;
    int32_t waitsecs;  // lying seconds
    int32_t sailsecs;  // sailing seconds
};
struct ShipRecord {
    int32_t shipid;        // route x 1000 + number
    int32_t startharbour;  // first harbour
    int32_t deckmapid, deckx, decky, deckfloor;
    int32_t routefloor[12];
    int32_t state;  // 0 not started, 1 lying, 2 sailing, 3 arriving
    int32_t leg;
    int32_t harbourid;   // current harbour
    int32_t deadline;    // next event time
    int32_t noticetime;  // next notice time
    int32_t stopcount;   // number of legs
    int32_t noticeon;    // notice interval; 0 switches notices and the start off
    int32_t dockobj;     // docked object, -1 none
    int32_t departtime;
    int32_t deckobj;  // sailing object, -1 none
    char name[32];
    ShipStop stop[SHIP_STOPMAX];
};
extern ShipRecord* ShipTable;
extern int ShipTableNum;
// kind: 0 by state, 1 departure, 2 arrival.
void SHIP_makeNoticeText(ShipRecord* ship, char* text, int kind);
void SHIP_noticeToRouteFloors(ShipRecord* ship, const char* text);
int SHIP_getNextArriveTime(int shipId);
int SHIP_getArriveTime(int shipId, int harbourId);
ShipRecord* SHIP_getShip(int shipId);
void SHIP_putDockedObject(ShipRecord* ship, int harbourId);
void SHIP_putSailingObject(ShipRecord* ship, int harbourId);
// Main loop, every pass: moves every ship on along its timetable.
void SHIP_loop();

// ---- dungeon generator ---------------------------------------------------------------------------
// main, before start-up: the floor-allocation lock, the map-job queue mutex and the mutex of its condition.
void MAP_autodungeon_initLocks();
// main, after the first NPC generation pass: the dungeon-entry mutex and the encounter-area lock.
void MAP_autodungeon_initEntryLocks();
extern PlatformMutex MapFloorAllocLock;
extern PlatformMutex MapJobQueueMutex;
extern PlatformMutex MapJobCondMutex;
extern PlatformMutex DungeonEntryMutex;
extern PlatformMutex EncountAreaLock;
// The cells of the floors that stay (tiles, objects, walk overrides): the main loop changes them under it,
// a dungeon worker reads them under it (entrance and exit points, template copies). Taken alone.
extern PlatformMutex MapCellLock;

// Start-up step: `num` job slots, each -1 (free), and the builder's busy marker reset.
// 1 on success, 0 when the slots cannot be allocated.
int MAP_autodungeon_initMapJobQueue(int num);
extern int32_t* MapJobQueue;
extern int MapJobQueueNum;
// Adds a build request for a dungeon configuration and wakes an idle worker; a full queue drops it
// with a console line.
void MAP_autodungeon_addMapJob(int configId);
// The configuration each worker is building, -1 while idle (under MapJobQueueMutex).
extern int32_t MapJobHeld[2];
// Wakes idle workers; waited on with MapJobCondMutex.
extern PlatformCond MapJobCond;
// Number of build requests of a configuration waiting in the queue (takes the queue mutex).
int MAP_autodungeon_countWaitingJobs(int configId);

// Body of the dungeon worker threads (slots 1 and 2); the argument is the worker number 0 or 1.
void* MAP_autodungeonLoop(void* workerNumber);
// One take of a worker (0 or 1): the first queued job from *cursor on whose configuration the other
// worker is not building is built and its slot freed, the cursor moved past it. The slot, or -1 when
// there was none.
int MAP_autodungeon_workerStep(int worker, int* cursor);
// 1 once the dungeon workers run (the main loop's dungeon schedule and expiry need it).
extern std::atomic<int> DungeonRoutineFlag;

struct DungeonEntry {
    int32_t use;
    int32_t configId;
    int32_t seqNo;
    int32_t expireTime;  // 0: none
    int32_t mapId;       // the entrance point players come from and are sent back to
    int32_t floor;
    int32_t x;
    int32_t y;
    int32_t noticeId;  // sent to each player put out on deletion when above 0
    int32_t flags;     // bit 0: the expiry notice was sent
    char name[64];
};
extern DungeonEntry* DungeonEntryTable;
extern int DungeonEntryNum;
// The entry of the generated dungeon with this configuration id and sequence number, or -1 (takes
// DungeonEntryMutex).
int MAP_findDungeonEntry(int configId, int seqNo);
// The builder's last step: a new entry in the first free row (a return floor outside 0-89999 is
// refused with a console line; a full table stores nothing).
void MAP_autodungeon_addDungeonEntry(int configId, int seqNo, int expireAt, int mapId, int floor, int x,
                                     int y, int noticeId, const char* name);
// The last sequence number handed out (under DungeonEntryMutex).
extern int DungeonSeqCounter;
// Releases a generated floor of map set 1 again (the builder's undo).
void MAP_autodungeon_freeFloor(int slot);
// A copy of an encounter row for one dungeon floor; the new row, or -1.
int MAP_autodungeon_copyEncount(int templateRow, int configId, int seqNo, int level, int randRange, int floor,
                                int width, int height);
// Test-only: each worker seeds its generators with seed + worker number when it starts, so a fixed
// seed repeats the floors; 0 leaves it to the `dungeonseed` key of setup.cf (0 there: the random device).
void MAP_autodungeon_setWorkerSeed(uint32_t seed);
constexpr int DUNGEON_PENDINGEXPIRY_MAX = 256;
struct DungeonPendingExpiry {
    int32_t used;
    int32_t seqNo;
    int32_t expireTime;
};
extern DungeonPendingExpiry DungeonPendingExpiryTable[DUNGEON_PENDINGEXPIRY_MAX];
// Number of generated dungeons of a configuration in the entry table (caller holds DungeonEntryMutex).
int MAP_autodungeon_countDungeons(int configId);
void MAP_autodungeon_delDungeon(int mapid, int configId, int seqNo);

// ---- dungeon duties of the main loop (once a wall-clock second; nothing until the workers run) --
// Queues a build for every schedule row that matches the local time and has fewer dungeons, built
// or waiting, than its maximum.
void MAP_autodungeon_scheduleJobs();
// Takes the pending expiries into the entry table, warns the players of a dungeon that ends within
// 180 seconds (once) and removes the dungeons whose time is up.
void MAP_autodungeon_checkExpiry();

// ---- login and logout steps of the houses and dungeons ----------------------------------------------
// The sequence number of the dungeon a floor of map set 1 belongs to; -1 for any other floor.
int MAP_getDungeonGroupOfFloor(int mapid, int floorid);
// A player with a room floor enters the world: its other houses given up, the lease taken, the house
// items and pets put back in the room and the floor named.
void HOUSE_restoreAtLogin(Chara* chara);
