// Least forms of the configuration tables and the border matching the maze floors call until the
// dungeon configuration readers are in.
#include "map/dungeon_conf.h"

DungeonConfig* DungeonConfigTable = nullptr;  // PENDING(map): the configuration reader fills it
int DungeonConfigNum = 0;                     // PENDING(map): the configuration reader counts it

int MAP_autodungeon_getConfigIndex(int cfgId) {  // PENDING(map): the configuration reader's lookup
    for (int i = 0; DungeonConfigTable && i < DungeonConfigNum; ++i)
        if (DungeonConfigTable[i].cfgId == cfgId) return i;
    return -1;
}

int MAP_autodungeon_selectBorderTile(int32_t block[9]) {  // PENDING(map): border tile matching
    return block[BORDER_CENTRE];
}
