// Checks on a generated grid: are all rooms joined, can a cell be reached, does a stair run fit.
#include <vector>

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

// Walks the run from (x, y) in direction (dx, dy), marking its open cells: 1 when it meets the target,
// else 0 with the coordinate (along the run) of its last open cell in *last, the start when none.
int scanRun(MazeGrid* g, int x, int y, int tx, int ty, int dx, int dy, int* last) {
    *last = dx != 0 ? x : y;
    for (int cx = x + dx, cy = y + dy; cx >= 0 && cx < g->width && cy >= 0 && cy < g->height;
         cx += dx, cy += dy) {
        const int r = enter(g, cx, cy, tx, ty);
        if (r == 1) return 1;
        if (r < 0) break;
        *last = dx != 0 ? cx : cy;
    }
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
    // The run search kept on a stack of its own: a large floor nests as deep as it has open cells, more
    // than a worker thread's stack holds. Each frame is one search at (x, y) in its mode; it scans its
    // first two runs, searches from their cells in turn, then scans and searches the other two, in the
    // order a nested search would.
    struct Frame {
        int x, y, mode;
        int stage;  // 0 not started, 1 searching from the first runs' cells, 2 from the second runs'
        int cur, stop, step;
    };
    std::vector<Frame> stack;
    stack.push_back({x, y, mode, 0, 0, 0, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const bool across = f.mode == 0 || f.mode == 1;
        if (f.stage == 0) {
            ++g->searchCalls;
            // Across: the run to the right, searched from its far end back; upright: the run upwards,
            // searched from its far end back.
            int last = 0;
            if (scanRun(g, f.x, f.y, tx, ty, across ? 1 : 0, across ? 0 : -1, &last)) return 1;
            f.stage = 1;
            f.cur = last;
            f.stop = across ? f.x : f.y;
            f.step = across ? -1 : 1;
        }
        if (f.step < 0 ? f.cur > f.stop : f.cur < f.stop) {
            const int at = f.cur;
            f.cur += f.step;
            const int childMode = across ? (f.stage == 1 ? 2 : 3) : (f.stage == 1 ? 0 : 1);
            const int cx = across ? at : f.x;
            const int cy = across ? f.y : at;
            stack.push_back({cx, cy, childMode, 0, 0, 0, 0});  // f is not used past this point
            continue;
        }
        if (f.stage == 2) {
            stack.pop_back();
            continue;
        }
        // Then the run to the left (or downwards), searched from its far end back.
        int last = 0;
        if (scanRun(g, f.x, f.y, tx, ty, across ? -1 : 0, across ? 0 : 1, &last)) return 1;
        f.stage = 2;
        f.cur = last;
        f.stop = across ? f.x : f.y;
        f.step = across ? 1 : -1;
    }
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
