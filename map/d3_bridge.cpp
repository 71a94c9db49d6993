// Least forms of what the dungeon builder calls of the configuration tables, the maze core and the
// dungeon lifetime code, until those are built: one plain room per floor, a flood reach test.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "char/char_services.h"
#include "core/console.h"
#include "core/random.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_services.h"
#include "map/maze.h"

// Gives the dungeon builder the maze, table and lifetime calls it needs to turn a configuration
// into a walkable floor. MAZE_placeRooms carves a single room, MAZE_fill gives cells still at zero
// the fill tile, and the join, wall, match and object steps leave the grid as it is. The reach
// search uses the grid's encount layer for its visited marks. The functions that change the entry,
// floor or encounter tables take that table's lock first.
DungeonConfig* DungeonConfigTable = nullptr;  // PENDING(map): the configuration reader
int DungeonConfigNum = 0;                     // PENDING(map): the configuration reader

// The caller passes its own source line, so the console shows where in the build the report was
// made; a null name prints as empty text.
void MAP_autodungeon_reportError(int reason, int line, int cfgId, const char* name) {  // PENDING(map)
    CONSOLE_warnTag();
    CONSOLE_yellow("map/autodungeon:%d, reason %d cfgid: %d %s\n", line, reason, cfgId, name ? name : "");
}

// Every cell keeps its own image: the neighbours are not looked at and block is not written.
int MAP_autodungeon_selectBorderTile(int32_t block[9]) {  // PENDING(map): the border tile matching
    return block[BORDER_CENTRE];
}

// The draw functions go in as pointers, so the maze code needs no generator of its own.
// MAZE_DUNGEON_ROOMS is also the length of the room array DungeonBuild::run allocates; the two
// must agree.
MazeSettings MAZE_dungeonSettings(int cfgId) {  // PENDING(map): the maze core
    return MazeSettings{UTIL_randomMinstd,
                        MAP_autodungeon_randomFrom3,
                        MAP_autodungeon_random,
                        20,
                        MAZE_DUNGEON_ROOMS,
                        0,
                        cfgId};
}

// The bound n is itself a possible answer, so a caller choosing from a list passes count - 1. For
// n = 0 the answer is 0 and no draw is used up.
int MAP_autodungeon_random(int n) {  // PENDING(map): the maze core's draws
    return n == 0 ? 0 : UTIL_randomMinstd(0, n);
}
int MAP_autodungeon_randomFrom3(int n) {  // PENDING(map): the maze core's draws
    return n == 3 ? 3 : UTIL_randomMinstd(3, n);
}

// The room's corner is (3, 3) and its size is the maximum cut to the grid less 6, which keeps
// three cells free on every side: a grid 20 wide allows 14, columns 3 to 16. A size cut below the
// minimum or below 1 makes no room and returns 0.
int MAZE_placeRooms(const MazeParams* p, MazeGrid* g, MazeRoom* rooms, const MazeSettings&) {  // PENDING(map)
    const int w = std::min(p->roomWidthMax, g->width - 6), h = std::min(p->roomHeightMax, g->height - 6);
    g->recordCount = 0;
    if (w < p->roomWidthMin || h < p->roomHeightMin || w < 1 || h < 1) return 0;
    rooms[0].x = 3;
    rooms[0].y = 3;
    rooms[0].width = w;
    rooms[0].height = h;
    for (int y = 3; y < 3 + h; ++y)
        for (int x = 3; x < 3 + w; ++x) g->tile[y * g->width + x] = static_cast<uint16_t>(p->floorTile);
    g->recordCount = 1;
    return 1;
}

// With at most one room there is nothing to join, so the answer is success at once.
MazeJoin MAZE_joinRooms(const MazeParams*, MazeGrid*, MazeRoom*, const MazeSettings&) {  // PENDING(map)
    return MAZE_JOINED;
}
void MAZE_drawWalls(const MazeParams*, MazeGrid*, MazeRoom*, const MazeSettings&) {}  // PENDING(map)
void MAZE_fill(const MazeParams* p, MazeGrid* g, const MazeSettings&) {               // PENDING(map)
    for (int i = 0; i < g->width * g->height; ++i)
        if (g->tile[i] == 0) g->tile[i] = static_cast<uint16_t>(p->fillTile);
}
void MAZE_matchTiles(MazeGrid*, const MazeSettings&) {}  // PENDING(map)
void MAZE_placeRoomObjects(MazeParams*, MazeGrid*, MazeRoom*, MazeFootprint*, const MazeSettings&) {
}  // PENDING(map)

// Floods from (x, y) through the four direct neighbours and returns 1 when it meets (tx, ty). A
// cell with a nonzero encount value counts as visited, so marks left by an earlier search close
// those cells to this one. The start cell itself is not tested for walking.
int MAP_autodungeon_checkReach(MazeGrid* g, int x, int y, int tx, int ty, int) {  // PENDING(map): run search
    ++g->searchCalls;
    auto passable = [&](int cx, int cy) {
        const int c = cy * g->width + cx;
        return MAP_getImageInfo(g->tile[c], IMAGEINFO_WALK) != 0 &&
               MAP_getImageInfo(g->obj[c], IMAGEINFO_WALK) != 0;
    };
    std::vector<int> todo{y * g->width + x};
    while (!todo.empty()) {
        const int c = todo.back();
        todo.pop_back();
        const int cx = c % g->width, cy = c / g->width;
        const int nx[4] = {cx + 1, cx - 1, cx, cx}, ny[4] = {cy, cy, cy + 1, cy - 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= g->width || ny[k] >= g->height) continue;
            const int n = ny[k] * g->width + nx[k];
            // This test comes before the target test, so a target that cannot be walked on is
            // never reached.
            if (g->encount[n] || !passable(nx[k], ny[k])) continue;
            if (nx[k] == tx && ny[k] == ty) {
                g->reached = 1;
                return 1;
            }
            // Marking on push rather than on pop lets each cell be pushed here only once, which
            // also bounds the search.
            g->encount[n] = 1;
            todo.push_back(n);
        }
    }
    return 0;
}

int MAP_autodungeon_fitStairs(const MazeParams*, const MazeGrid*, int, int) {  // PENDING(map): stair runs
    return 0;
}

// Takes the first free row and writes it whole, so nothing of an earlier dungeon stays in it. With
// no row free, nothing is recorded.
void MAP_autodungeon_addDungeonEntry(int cfgId, int seqNo, int expireAt, int mapId, int floor, int x, int y,
                                     int noticeId, const char* name) {  // PENDING(map): the dungeon lifetime
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (int i = 0; i < DungeonEntryNum; ++i) {
        DungeonEntry& e = DungeonEntryTable[i];
        if (e.use) continue;
        e = DungeonEntry{1, cfgId, seqNo, expireAt, mapId, floor, x, y, noticeId, 0, {}};
        std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
        return;
    }
}

// Slot 0 is refused, matching reserveSlot, which hands out slots from 1. Clearing the id index
// stops the floor's id from leading to the freed record.
void MAP_autodungeon_freeFloor(int slot) {  // PENDING(map): the dungeon lifetime
    MapSet& set = MapSetTable[MAPSET_DUNGEON];
    if (slot < 1 || slot >= set.capacity) return;
    std::lock_guard<PlatformMutex> lock(MapFloorAllocLock);
    MAP_freeFloorRecord(&set.floors[slot]);
    if (set.idIndex && slot < set.idIndexSize) set.idIndex[slot] = -1;
}

int MAP_autodungeon_copyEncount(int templateRow, int cfgId, int seqNo, int level, int randRange, int floor,
                                int width, int height) {  // PENDING(map): the dungeon lifetime
    if (templateRow < 0 || templateRow >= EncountTableNum) return -1;
    std::lock_guard<PlatformMutex> lock(EncountAreaLock);
    for (int i = 0; i < EncountTableNum; ++i) {
        if (EncountTable[i].data[ENCOUNT_USE]) continue;
        int32_t* d = EncountTable[i].data;
        // The copy brings the template's keys and use mark along, so the fields below must be
        // written after it. freeEncountCopies later finds the row by map set, configuration and
        // sequence number.
        std::memcpy(d, EncountTable[templateRow].data, sizeof EncountTable[i].data);
        d[ENCOUNT_USE] = 1;
        d[ENCOUNT_INDEX] = cfgId;
        d[ENCOUNT_SEQNO] = seqNo;
        d[ENCOUNT_MAPID] = MAPSET_DUNGEON;
        d[ENCOUNT_FLOOR] = floor;
        d[ENCOUNT_ENEMYLEVEL] = level;
        d[ENCOUNT_RANDRANGE] = randRange;
        d[ENCOUNT_X] = 0;
        d[ENCOUNT_Y] = 0;
        d[ENCOUNT_WIDTH] = width;
        d[ENCOUNT_HEIGHT] = height;
        return i;
    }
    return -1;
}

// DUNGEON_MAKETIME_ANY in the first place matches every value. Otherwise -1 ends the list early: a
// 9 stored behind it is not found.
int MAP_autodungeon_makeTimeListHas(const int32_t* list, int slots, int value) {  // PENDING(map): make times
    if (list[0] == DUNGEON_MAKETIME_ANY) return 1;
    for (int i = 0; i < slots && list[i] != -1; ++i)
        if (list[i] == value) return 1;
    return 0;
}
