// Least forms of the dungeon steps that start-up, the main loop and shutdown call, until the dungeon
// generator is built: the dungeon workers idle until the server
// stops.

#include "core/server.h"
#include "platform/clock.h"
#include "map/map_read.h"
#include "map/map_services.h"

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

int MAP_getDungeonGroupOfFloor(int mapid, int floorid) {  // PENDING(map): the group of the dungeon generator
    return MAP_getFloorDungeonId(mapid, floorid);
}
int MAP_findDungeonEntry(int, int) {  // PENDING(map): no generated dungeon exists yet
    return -1;
}
