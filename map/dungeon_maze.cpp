// The dungeon maze generator: reserves a floor of map set 1, carves it with the maze core, places the
// stairs and NPC points, proves the exit can be reached and publishes the floor (dungeon worker).

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/alloc.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_services.h"

namespace {

const char* const kUnit = "map/autodungeon";
constexpr int kMsgNoLargeRoom = 321;
constexpr int kMsgRoomWidthMin = 322;
constexpr int kMsgRoomHeightMin = 323;
constexpr int kMsgReservedClash = 326;
constexpr int kMsgObjectClash = 327;
constexpr int kMsgStairError = 334;
constexpr int kMsgRoomLine = 336;
constexpr int kFallbackPoints = 30;

// Yields null when the table is not loaded or the index lies outside it, so callers must have a
// fallback, such as an empty infix, tag 0 or the room minimums held in the parameters.
const DungeonConfig* configOf(const MazeParams* p) {
    if (!DungeonConfigTable || p->configIndex < 0 || p->configIndex >= DungeonConfigNum) return nullptr;
    return &DungeonConfigTable[p->configIndex];
}

// A warning line carrying a catalogue text, formatted into the caller's own buffer (worker thread).
void warnMsg(int line, int id, ...) {
    // The text is formatted first and then passed as an argument, so a percent sign inside a
    // catalogue text is not read as a format by the console call.
    char text[512];
    va_list ap;
    va_start(ap, id);
    TRANSLATE_vformat(text, sizeof text, id, ap);
    va_end(ap);
    CONSOLE_yellow("%s:%d %s", kUnit, line, text);
}

bool onGrid(const MazeGrid* g, int x, int y) {
    return x >= 0 && y >= 0 && x < g->width && y < g->height;
}

// The list is filled from the front, so the first unused entry ends the search. Clearing an entry
// in the middle would hide the points behind it.
bool reservedAt(const MazeParams* p, int x, int y) {
    for (const MazeReservedPoint& r : p->reservedPoints) {
        if (r.used == 0) return false;
        if (r.x == x && r.y == y) return true;
    }
    return false;
}

// Takes the first unused entry, which keeps the used ones contiguous as reservedAt needs. With no
// entry left the list stays unchanged.
void reserve(MazeParams* p, int x, int y) {
    for (MazeReservedPoint& r : p->reservedPoints) {
        if (r.used != 0) continue;
        r.x = static_cast<int16_t>(x);
        r.y = static_cast<int16_t>(y);
        r.used = 1;
        return;
    }
}

// Records large enough for stairs or an NPC, in index order and shuffled; their number.
int largeRecords(const MazeGrid* g, const MazeParams* p, int* list) {
    // The smallest side accepted in both directions: with wallCorner set a 7 by 9 record
    // qualifies, without it both sides must reach 10. The caller's list needs room for
    // MAZE_DUNGEON_ROOMS indexes.
    const int side = p->wallCorner != 0 ? 7 : 10;
    int n = 0;
    for (int i = 0; i < g->recordCount && i < MAZE_DUNGEON_ROOMS; ++i)
        if (g->rooms[i].width >= side && g->rooms[i].height >= side) list[n++] = i;
    UTIL_shuffleInts(n, list, 2 * g->recordCount);
    return n;
}

// Gives the distance to keep from a record's edges. The base counts only without wallCorner;
// otherwise the sizes of the wall images plus one replace it, whatever base the caller passed.
void margins(const MazeParams* p, int base, int* mx, int* my) {
    *mx = *my = base;
    if (p->wallCorner != 0) {
        *mx = MAP_getImageInfo(p->wallRight, IMAGEINFO_YSIZE) + 1;
        *my = MAP_getImageInfo(p->wallTop, IMAGEINFO_XSIZE) + 1;
    }
}

// The stairs rule of one cell: walkable tile and object, a stair run that fits, a point not reserved.
bool stairsTry(MazeGrid* g, MazeParams* p, int x, int y, int* px, int* py) {
    if (!onGrid(g, x, y)) return false;
    const int cell = y * g->width + x;
    if (MAP_getImageInfo(g->tile[cell], IMAGEINFO_WALK) == 0) return false;
    if (MAP_getImageInfo(g->obj[cell], IMAGEINFO_WALK) == 0) return false;
    // The fit may move the point diagonally: with k = 2 a try at (10, 8) becomes (12, 6). It is
    // this moved point that is compared with the reserved ones and returned, and finalCheck tests
    // whether it is still on the grid.
    const int k = MAP_autodungeon_fitStairs(p, g, x, y);
    if (k == -1) return false;
    if (reservedAt(p, x + k, y - k)) return false;
    *px = x + k;
    *py = y - k;
    return true;
}

// The checks every chosen point passes last; 0 refuses it.
int finalCheck(MazeGrid* g, MazeParams* p, int x, int y, bool stairs) {
    if (!onGrid(g, x, y)) return 0;
    if (reservedAt(p, x, y)) {
        if (stairs) warnMsg(__LINE__, kMsgReservedClash, kUnit, __LINE__);
        return 0;
    }
    const int cell = y * g->width + x;
    // Stricter than stairsTry, which accepts an object that can be walked on: here the cell must
    // hold no object at all. A point found earlier can therefore still be refused.
    if (g->obj[cell] != 0) {
        if (stairs && SetupConfig.debuglevel != 0) warnMsg(__LINE__, kMsgObjectClash, kUnit, __LINE__);
        return 0;
    }
    return MAP_getImageInfo(g->tile[cell], IMAGEINFO_WALK) != 0 ? 1 : 0;
}

// The four arrays of a floor under construction. There is no destructor on purpose of ownership:
// once the floor record has taken the pointers they must outlive this struct, so each failing path
// has to call release itself.
struct Layers {
    uint16_t* tile = nullptr;
    uint16_t* encount = nullptr;
    uint16_t* obj = nullptr;
    ObjectRecord** link = nullptr;
    void release() {
        MYFREEIFSET(tile);
        MYFREEIFSET(encount);
        MYFREEIFSET(obj);
        MYFREEIFSET(link);
        *this = Layers{};
    }
};

// Hands a claimed slot back under the same mutex that guards the claim. The layers must be freed
// separately, as this resets only the id.
void releaseFloor(int slot) {
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    MapSetTable[MAPSET_DUNGEON].floors[slot].floorid = MAP_FLOOR_FREE;
}

}  // namespace

// With name "Cave", infix "B", floor 3, suffix "F" and tag 5 the result is "Cave", "B3F" and "|5"
// joined as "CaveB3F|5"; with nameSwitch 0 it is "Cave|5". Without a configuration the infix is
// empty and the tag 0. Output is cut to 31 characters and a terminator.
void MAP_autodungeon_formatFloorName(char out[32], const MazeParams* p, int floorNo) {
    const DungeonConfig* c = configOf(p);
    const char* infix = c ? c->floorInfix : "";
    const int tag = c ? c->floorTag : 0;
    if (p->nameSwitch != 0)
        std::snprintf(out, 32, "%s%s%d%s|%d", p->name, infix, floorNo, p->nameSuffix, tag);
    else
        std::snprintf(out, 32, "%s|%d", p->name, tag);
}

// Chooses the arrival point in the first pass and the exit in the second, each by random tries and
// then by a sampled scan of the room. A return of 0 can leave the arrival already set in the
// result and reserved in the parameters, so the caller has to discard the floor.
int MAP_autodungeon_makeStairs(MazeGrid* g, MazeResult* r, MazeParams* p) {
    r->arrivalX = r->arrivalY = r->exitX = r->exitY = -1;
    int list[MAZE_DUNGEON_ROOMS];
    const int n = largeRecords(g, p, list);
    if (n == 0) {
        if (SetupConfig.debuglevel != 0) {
            warnMsg(__LINE__, kMsgNoLargeRoom, kUnit, __LINE__);
            for (int i = 0; i < g->recordCount; ++i)
                warnMsg(__LINE__, kMsgRoomLine, i, g->rooms[i].width, g->rooms[i].height);
            const DungeonConfig* c = configOf(p);
            warnMsg(__LINE__, kMsgRoomWidthMin, c ? c->roomWidthMin : p->roomWidthMin);
            warnMsg(__LINE__, kMsgRoomHeightMin, c ? c->roomHeightMin : p->roomHeightMin);
        }
        return 0;
    }
    int mx, my;
    margins(p, 3, &mx, &my);
    for (int which = 0; which < 2; ++which) {
        // The list is shuffled, so its first two entries are two different random rooms. When only
        // one room is large enough, both stairs go into it.
        MazeRoom& rec = g->rooms[list[n == 1 ? 0 : which]];
        const int rx = rec.x, ry = rec.y, rw = rec.width, rh = rec.height;
        int px = -1, py = -1;
        bool found = false;
        // For a room at x = 20 of width 10 and a margin of 3, the bounds passed for x are 23 and
        // 26. Ten misses lead to the scan below.
        for (int t = 0; t < 10 && !found; ++t) {
            const int x = UTIL_randomMinstd(rx + mx, rx + rw - mx - 1);
            const int y = UTIL_randomMinstd(ry + my, ry + rh - my - 1);
            found = stairsTry(g, p, x, y, &px, &py);
        }
        if (!found) {
            // Every cell inside the margins, thinned to a random sample of at most 30.
            int cx[kFallbackPoints], cy[kFallbackPoints];
            int m = 0;
            // The scan starts after the near margin and runs to the room's last column and row: x
            // = 20, width 10 and margin 3 give 23 to 29, so it also offers cells the random tries
            // do not draw from.
            for (int j = 0; j <= rh - my - 1; ++j)
                for (int i = 0; i <= rw - mx - 1; ++i) {
                    cx[m] = rx + mx + i;
                    cy[m] = ry + my + j;
                    // A full buffer sends the write position back to a random index, and later
                    // cells overwrite the entries from there on. That index must be below
                    // kFallbackPoints, because the next cell is stored at it.
                    if (++m == kFallbackPoints) m = MAP_autodungeon_random(kFallbackPoints - 1);
                }
            if (m > 2)
                for (int s = 0; s < m; ++s) {
                    // Both arrays are swapped with the same pair of indexes, since an entry's x
                    // and y belong together.
                    const int a = MAP_autodungeon_random(m - 1), b = MAP_autodungeon_random(m - 1);
                    if (a == b) continue;
                    std::swap(cx[a], cx[b]);
                    std::swap(cy[a], cy[b]);
                }
            for (int e = m - 1; e >= 0 && !found; --e) found = stairsTry(g, p, cx[e], cy[e], &px, &py);
            if (!found) {
                if (SetupConfig.debuglevel >= 2)
                    CONSOLE_yellow("%s:%d not found available position\n", kUnit, __LINE__);
                return 0;
            }
        }
        // A refusal here ends the whole attempt at stairs; no other cell is tried.
        if (!finalCheck(g, p, px, py, true)) return 0;
        if (which == 0) {
            r->arrivalX = px;
            r->arrivalY = py;
        } else {
            r->exitX = px;
            r->exitY = py;
        }
        // Reserving before the next pass is what makes stairsTry refuse the arrival point for the
        // exit when both share a room.
        reserve(p, px, py);
        rec.taken = 1;
    }
    if (r->exitX == r->arrivalX && r->exitY == r->arrivalY) {
        if (SetupConfig.debuglevel >= 2) CONSOLE_yellow("%s:%d Stair Overlap Error! ", kUnit, __LINE__);
        return 0;
    }
    return 1;
}

// Looks only in the first room of the shuffled list, and writes the outputs only on success. The
// point is reserved, so later calls for the same floor avoid it.
int MAP_autodungeon_makeNpcPoint(MazeGrid* g, MazeParams* p, int* outX, int* outY) {
    int list[MAZE_DUNGEON_ROOMS];
    if (largeRecords(g, p, list) == 0) return 0;
    MazeRoom& rec = g->rooms[list[0]];
    const int rx = rec.x, ry = rec.y, rw = rec.width, rh = rec.height;
    int mx, my;
    margins(p, 2, &mx, &my);
    int px = -1, py = -1;
    bool found = false;
    for (int t = 0; t < 100 && !found; ++t) {
        const int x = UTIL_randomMinstd(rx + mx, rx + rw - mx - 1);
        const int y = UTIL_randomMinstd(ry + my, ry + rh - my - 1);
        // The grid test must come first, as the object layer is indexed with these coordinates.
        if (!onGrid(g, x, y) || g->obj[y * g->width + x] != 0) continue;
        const int k = MAP_autodungeon_fitStairs(p, g, x, y);
        if (k == -1 || reservedAt(p, x + k, y - k)) continue;
        px = x + k;
        py = y - k;
        found = true;
    }
    if (!found) {
        // After 100 misses the middle of the room is taken without a stair fit, for example x = 25
        // for a room at 20 of width 11. finalCheck can still refuse it.
        px = rx + rw / 2;
        py = ry + rh / 2;
    }
    if (!finalCheck(g, p, px, py, false)) return 0;
    *outX = px;
    *outY = py;
    reserve(p, px, py);
    rec.taken = 1;
    return 1;
}

// Claims a slot, allocates the layers, carves until the rooms join, then picks points and
// publishes. Until publication each failure frees the memory and returns the slot.
int MAP_autodungeon_makeMaze(MazeParams* p, MazeResult* r) {
    *r = MazeResult{-1, -1, -1, -1, -1, -1, -1};
    if (!p->rooms) return 0;  // the builder's room table is part of the parameters
    MapSet& set = MapSetTable[MAPSET_DUNGEON];
    int slot = -1;
    {
        std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
        // Slot 0 is skipped, so a published floor id is at least 1.
        for (int i = 1; i < set.capacity && set.floors; ++i)
            if (set.floors[i].floorid == MAP_FLOOR_FREE) {
                // Marking the slot lets the lock go before the slow carving: another worker no
                // longer finds it free.
                set.floors[i].floorid = MAP_FLOOR_BUILDING;
                slot = i;
                break;
            }
    }
    if (slot < 0) return 0;

    const int w = p->width, h = p->height;
    // Computed in 64 bits so the limits can be tested before any narrowing. With 8-byte pointers a
    // 16384 by 16384 grid needs 2147483648 bytes of link heads, one more than INT32_MAX, and is
    // refused.
    const int64_t cells = static_cast<int64_t>(w) * h;
    // A grid whose link heads do not fit 32-bit sizes is as far out of reach as one whose layers do not.
    const bool past32 =
        w >= 1 && h >= 1 &&
        (cells * 2 > (int64_t{1} << 32) || cells * static_cast<int64_t>(sizeof(ObjectRecord*)) > INT32_MAX);
    if (past32)
        CONSOLE_yellow("%s:%d require outofmemory. %d %d %d %d\n", kUnit, __LINE__, p->cfgId, p->configIndex,
                       w, h);
    // The layers are sized with 32-bit counts: a grid they cannot hold, or an empty one, makes no floor.
    if (w < 1 || h < 1 || past32 || cells * static_cast<int64_t>(sizeof(ObjectRecord*)) > INT32_MAX) {
        releaseFloor(slot);
        return 0;
    }
    const int layerBytes = static_cast<int>(cells * 2);
    Layers L;
    L.tile = static_cast<uint16_t*>(MYALLOC(layerBytes));
    // Each layer is requested only if the one before it succeeded, so a non-null link proves all
    // four exist and the test below needs only link and footprints.
    if (L.tile) L.encount = static_cast<uint16_t*>(MYALLOC(layerBytes));
    if (L.encount) L.obj = static_cast<uint16_t*>(MYALLOC(layerBytes));
    if (L.obj) L.link = static_cast<ObjectRecord**>(MYALLOC(static_cast<int>(cells * sizeof(ObjectRecord*))));
    auto* footprints =
        static_cast<MazeFootprint*>(MYALLOC(static_cast<int>(sizeof(MazeFootprint) * MAZE_FOOTPRINT_MAX)));
    if (!L.link || !footprints) {
        const char* what = !L.tile      ? "tile"
                           : !L.encount ? "Encount"
                           : !L.obj     ? "object"
                           : !L.link    ? "link"
                                        : "footprints";
        CONSOLE_yellow("%s:%d Can't Allocate Memory for %s\n", kUnit, __LINE__, what);
        L.release();
        MYFREEIFSET(footprints);
        releaseFloor(slot);
        return 0;
    }
    // Usable only while footprints is still allocated and the layers are not yet published;
    // calling it later would free memory twice or take it from a live floor.
    auto fail = [&]() {
        L.release();
        MYFREE(footprints);
        releaseFloor(slot);
        return 0;
    };

    const MazeSettings s = MAZE_dungeonSettings(p->cfgId);
    MazeGrid g{};
    bool joined = false;
    for (int attempt = 0; attempt < MAZE_ATTEMPT_MAX && !joined; ++attempt) {
        // A failed attempt leaves its carving behind, so layers, room table and grid counters
        // start from zero each time.
        std::memset(L.tile, 0, static_cast<size_t>(layerBytes));
        std::memset(L.encount, 0, static_cast<size_t>(layerBytes));
        std::memset(L.obj, 0, static_cast<size_t>(layerBytes));
        std::memset(p->rooms, 0, sizeof(MazeRoom) * MAZE_DUNGEON_ROOMS);
        g = MazeGrid{w, h, 0, L.encount, L.tile, L.obj, p->rooms, 0, 0};
        const int placed = MAZE_placeRooms(p, &g, p->rooms, s);
        if (g.recordCount < placed) g.recordCount = placed;
        // Only a failed join leads to another attempt. Walls, fill and tile matching wait until
        // the rooms are connected.
        if (MAZE_joinRooms(p, &g, p->rooms, s) != MAZE_JOINED) continue;
        MAZE_drawWalls(p, &g, p->rooms, s);
        MAZE_fill(p, &g, s);
        MAZE_matchTiles(&g, s);
        joined = true;
    }
    if (!joined) return fail();

    if (!MAP_autodungeon_makeStairs(&g, r, p)) return fail();

    g.reached = 0;
    MAP_autodungeon_checkReach(&g, r->arrivalX, r->arrivalY, r->exitX, r->exitY, 0);
    // The second search, with a different last argument, runs only if the first did not reach the
    // exit. If both miss, the floor is given up and not carved again.
    if (!g.reached) MAP_autodungeon_checkReach(&g, r->arrivalX, r->arrivalY, r->exitX, r->exitY, 2);
    if (!g.reached) {
        if (SetupConfig.debuglevel != 0) {
            CONSOLE_warnTag();
            char text[128];
            TRANSLATE_format(text, sizeof text, kMsgStairError, static_cast<int>(g.searchCalls));
            CONSOLE_yellow("%s:%d %s", kUnit, __LINE__, text);
        }
        return fail();
    }

    // The carving grid was given this layer too; whatever it holds is now replaced by the same row
    // value in every cell.
    const uint16_t row = static_cast<uint16_t>(p->encountRow);
    for (int64_t i = 0; i < cells; ++i) L.encount[i] = row;

    if (p->floorNo == p->pilotFloor) {
        if (!MAP_autodungeon_makeNpcPoint(&g, p, &r->pilotX, &r->pilotY)) return fail();
    } else {
        r->pilotX = r->pilotY = -1;
    }
    for (MazeAutoNpc& npc : p->autoNpcs)
        if (npc.floor == p->floorNo && !MAP_autodungeon_makeNpcPoint(&g, p, &npc.x, &npc.y)) return fail();

    // Comes after the last point is chosen, so stairs and NPC searches see the grid as it was
    // before this call.
    MAZE_placeRoomObjects(p, &g, p->rooms, footprints, s);
    MYFREE(footprints);

    // Object lists are followed from these heads until a null pointer, so every cell must start
    // out empty.
    std::memset(L.link, 0, static_cast<size_t>(cells) * sizeof(ObjectRecord*));
    char name[32];
    MAP_autodungeon_formatFloorName(name, p, p->floorNo);
    {
        std::lock_guard<PlatformMutex> lock(MapFloorAllocLock);
        FloorRecord& f = set.floors[slot];
        f.dungeonid = p->cfgId;
        f.seqno = p->seqNo;
        f.xsize = w;
        f.ysize = h;
        STRCPYSAFE(f.name, sizeof f.name, name);
        // From here the floor record holds the layers, and release must no longer be called on L.
        f.tile = L.tile;
        f.obj = L.obj;
        f.encount = L.encount;
        f.link = L.link;
        if (f.extdata)
            ExtData_clear(f.extdata);
        else
            f.extdata = ExtData_create();
        f.level = static_cast<int32_t>(p->level + p->levelStep);
        f.extended = 0;
        if (set.idIndex && slot < set.idIndexSize) set.idIndex[slot] = slot;
        // Written last, so the slot keeps its building mark until the other fields are filled in.
        f.floorid = slot;
    }
    r->floorSlot = slot;
    return 1;
}
