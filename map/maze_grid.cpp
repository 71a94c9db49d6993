// Checks on a generated grid: are all rooms joined, can a cell be reached, does a stair run fit.
#include "core/console.h"
#include "map/map_floor.h"
#include "map/maze.h"

namespace {

constexpr const char* kUnitMaze = "map/autodungeon";
constexpr uint16_t kNoImage = 0xffff;

// Walk attribute of an image, or 0 when it has no attribute record.
int recordWalk(int image) {
    if (image < 0 || image >= MAP_IMAGE_MAX || !ImageInfoIndex) return 0;
    const int32_t row = ImageInfoIndex[image];
    if (row == -1) return 0;
    if (row < 0 || row >= ImageInfoNum) {
        CONSOLE_yellow("%s:%d Invalid imagenumber: %d %d \n", kUnitMaze, __LINE__, image, IMAGEINFO_WALK);
        return 0;
    }
    return ImageInfoTable[row].data[IMAGEINFO_WALK];
}

bool passable(const MazeGrid* g, int cell) {
    const uint16_t obj = g->obj[cell];
    const uint16_t tile = g->tile[cell];
    if (obj == kNoImage || tile == kNoImage) return false;
    return recordWalk(obj) != 0 && recordWalk(tile) != 0;
}

// Marks the cell when it is open; answers 1 on the target, 0 for a marked cell, -1 when the run stops.
int enter(MazeGrid* g, int x, int y, int tx, int ty) {
    const int cell = y * g->width + x;
    if (g->encount[cell] != 0 || !passable(g, cell)) return -1;
    if (x == tx && y == ty) {
        g->reached = 1;
        return 1;
    }
    g->encount[cell] = 1;
    return 0;
}

}  // namespace

int MAP_autodungeon_roomsConnected(int count, MazeRoom* rooms) {
    if (count < 0) return 0;
    if (count == 0) return 1;
    for (int i = 0; i < count; ++i) rooms[i].reached = rooms[i].expanded = 0;
    rooms[0].reached = 1;
    for (;;) {
        int i = 0;
        while (i < count && !(rooms[i].reached && !rooms[i].expanded)) ++i;
        if (i == count) break;
        MazeRoom& r = rooms[i];
        for (int k = 0; k < r.linkCount; ++k) {
            const int link = r.links[k];
            if (link >= 0 && link < count) rooms[link].reached = 1;
        }
        r.expanded = 1;
    }
    for (int i = 0; i < count; ++i)
        if (!rooms[i].expanded) return 0;
    return 1;
}

int MAP_autodungeon_checkReach(MazeGrid* g, int x, int y, int tx, int ty, int mode) {
    ++g->searchCalls;
    if (mode == 0 || mode == 1) {
        int right = x;  // last cell of the right run
        for (int cx = x + 1; cx < g->width; ++cx) {
            const int r = enter(g, cx, y, tx, ty);
            if (r == 1) return 1;
            if (r < 0) break;
            right = cx;
        }
        for (int cx = right; cx > x; --cx)
            if (MAP_autodungeon_checkReach(g, cx, y, tx, ty, 2)) return 1;
        int left = x;
        for (int cx = x - 1; cx >= 0; --cx) {
            const int r = enter(g, cx, y, tx, ty);
            if (r == 1) return 1;
            if (r < 0) break;
            left = cx;
        }
        for (int cx = left; cx < x; ++cx)
            if (MAP_autodungeon_checkReach(g, cx, y, tx, ty, 3)) return 1;
        return 0;
    }
    int up = y;
    for (int cy = y - 1; cy >= 0; --cy) {
        const int r = enter(g, x, cy, tx, ty);
        if (r == 1) return 1;
        if (r < 0) break;
        up = cy;
    }
    for (int cy = up; cy < y; ++cy)
        if (MAP_autodungeon_checkReach(g, x, cy, tx, ty, 0)) return 1;
    int down = y;
    for (int cy = y + 1; cy < g->height; ++cy) {
        const int r = enter(g, x, cy, tx, ty);
        if (r == 1) return 1;
        if (r < 0) break;
        down = cy;
    }
    for (int cy = down; cy > y; --cy)
        if (MAP_autodungeon_checkReach(g, x, cy, tx, ty, 1)) return 1;
    return 0;
}

int MAP_autodungeon_fitStairs(const MazeParams* params, const MazeGrid* g, int x, int y) {
    const int w = params->width;
    const int h = params->height;
    int free = 0;
    for (int k = 1; k <= 4; ++k) {
        const int cx = x + k;
        const int cy = y - k;
        if (cx >= w || cy < 2) break;
        const int cell = cy * g->width + cx;
        if (MAP_getImageInfo(g->tile[cell], IMAGEINFO_WALK) == 0 || g->obj[cell] != 0) break;
        free = k;
    }
    for (int k = 0; k < 4; ++k) {
        const int cx = x - k;
        const int cy = y + k;
        if (cx < 2 || cy >= h || cy < 0) break;
        if (g->obj[cy * g->width + cx] != 0) {
            const int need = 4 - k;
            return free >= need ? need : -1;
        }
    }
    return 0;
}
