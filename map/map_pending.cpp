// Least forms of the dungeon readers that start-up calls, until they are built: they succeed without
// reading.

#include "core/server.h"
#include "map/dungeon_conf.h"
#include "map/map_read.h"
#include "map/map_services.h"

int MAP_autodungeon_readMakeTimeFile() {  // PENDING(map)
    DungeonMakeTimeNum = 0;
    return 1;
}
int MAP_autodungeon_readBorderFile() {  // PENDING(map)
    return 1;
}

int MAP_autodungeon_readConfFile() {  // PENDING(map): no dungeon configurations yet
    return 1;
}

int MAP_autodungeon_isKnownConfig(int) {  // PENDING(map)
    return 0;
}
