// Least forms of the dungeon configuration table and the floor builder, until they join this branch.

#include "map/d4_bridge.h"
#include "map/dungeon_conf.h"

DungeonConfig* DungeonConfigTable = nullptr;      // PENDING(map): filled by the configuration reader
int DungeonConfigNum = 0;                         // PENDING(map)
DungeonMakeTime* DungeonMakeTimeTable = nullptr;  // PENDING(map): filled by the make-time reader
int DungeonMakeTimeNum = 0;                       // PENDING(map)

int MAP_autodungeon_getConfigIndex(int cfgId) {  // PENDING(map): the configuration reader's lookup
    for (int i = 0; DungeonConfigTable && i < DungeonConfigNum; ++i)
        if (DungeonConfigTable[i].cfgId == cfgId) return i;
    return -1;
}

void MAP_autodungeon_makeDungeon(int) {}  // PENDING(map): the floor builder

int DungeonSeqCounter = 0;  // PENDING(map): the floor builder's sequence numbers
