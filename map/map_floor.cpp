// The map sets, the floor records and the accessors with range checks: every read or write of a
// floor cell by the rest of the server goes through here.

#include "map/map_floor.h"

#include <cstring>
#include <mutex>
#include <new>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "map/map_object.h"
#include "map/map_services.h"

// Keeps the floors of the map sets and answers questions about single cells, such as their images,
// walkability and encounter area. Lookups go through findFloor, which turns a floor id into a
// record index by way of the set's idIndex; only MAP_setFloorName reads dungeon records directly.
// A set therefore needs MAP_initMapArray, then filled records, then an id index before its floors
// can be found. The cell layers are flat arrays, and the accessors test the coordinate before they
// index them. MapsReady and MAP_errorReport together decide whether a floor id out of range is
// printed.
MapSet MapSetTable[MAPSET_NUM];
bool MapsReady = false;
int MAP_errorReport = 1;

ImageInfo* ImageInfoTable = nullptr;
int ImageInfoNum = 0;
int32_t* ImageInfoIndex = nullptr;

namespace {

constexpr const char* kUnitReadmap = "map/readmap";
constexpr const char* kUnitMapDeal = "map/map_deal";
constexpr const char* kUnitDungeon = "map/autodungeon";

bool onFloor(const FloorRecord* f, int x, int y) {
    return x >= 0 && x < f->xsize && y >= 0 && y < f->ysize;
}

// The one floor lookup: two array reads with range checks.
FloorRecord* findFloor(int ownLine, int callerLine, int mapid, int floorid) {
    if (mapid < 0 || mapid >= MAPSET_NUM) return nullptr;
    MapSet& set = MapSetTable[mapid];
    // An id outside the index is reported, while a gap inside it (row -1) gives null without a
    // line. A set with no index yet has size 0, so its lookups end here.
    if (floorid < 0 || floorid >= set.idIndexSize || !set.idIndex) {
        MAP_printFloorRangeLine(ownLine, callerLine, mapid, floorid);
        return nullptr;
    }
    const int32_t row = set.idIndex[floorid];
    if (row < 0 || row >= set.capacity) return nullptr;
    return &set.floors[row];
}

int imageWalk(int image) {
    // A layer cell is 16 bits wide and can hold 65535, one past the last image number, so the
    // range test matters even for values read from a floor. An unknown image counts as 0, which
    // blocks.
    if (image < 0 || image >= MAP_IMAGE_MAX || !ImageInfoIndex) return 0;
    const int32_t row = ImageInfoIndex[image];
    if (row < 0 || row >= ImageInfoNum) return 0;
    return ImageInfoTable[row].data[IMAGEINFO_WALK];
}

}  // namespace

void MAP_printFloorRangeLine(int ownLine, int callerLine, int mapid, int floorid) {
    if (!MapsReady || !MAP_errorReport) return;
    CONSOLE_printf("%s:%d readmap:[%d] from [%d]err mapid[%d] floorid[%d]\n", kUnitReadmap, ownLine, ownLine,
                   callerLine, mapid, floorid);
}

// ---- map sets -------------------------------------------------------------------------------------

int MAP_initMapArray(int mapid, int capacity) {
    if (mapid < 0 || mapid >= MAPSET_NUM || capacity < 0) return 0;
    MapSet& set = MapSetTable[mapid];
    // The size is worked out in 64 bits because MYALLOC is given an int; a result above INT32_MAX
    // is handled like a failed allocation. Capacity 0 still asks for one record, so an empty set
    // does not ask for zero bytes.
    const int64_t bytes = static_cast<int64_t>(sizeof(FloorRecord)) * (capacity > 0 ? capacity : 1);
    FloorRecord* floors =
        bytes > INT32_MAX ? nullptr : static_cast<FloorRecord*>(MYALLOC(static_cast<int>(bytes)));
    if (!floors) {
        CONSOLE_printf("ERRROR %s:%d  Can't Allocate Memory For MapID= %d: size = %lld\n", kUnitReadmap,
                       __LINE__, mapid, static_cast<long long>(bytes));
        set = MapSet{};
        return 0;
    }
    for (int i = 0; i < capacity; ++i) {
        floors[i].floorid = MAP_FLOOR_FREE;
        floors[i].srcfloorid = -1;
        floors[i].level = -1;
        floors[i].extdata = ExtData_create();
    }
    // The previous array is overwritten, not freed, so a set that holds floors must go through
    // MAP_freeMapSet first.
    set.floors = floors;
    set.capacity = capacity;
    set.count = 0;
    return 1;
}

void MAP_freeFloorRecord(FloorRecord* f) {
    if (!f) return;
    MYFREEIFSET(f->tile);
    MYFREEIFSET(f->obj);
    MYFREEIFSET(f->encount);
    MYFREEIFSET(f->link);
    MYFREEIFSET(f->hit);
    delete f->walkmap;
    ExtData_destroy(f->extdata);
    std::memset(f, 0, sizeof *f);
    // After the memset the floor id reads 0, which MAP_buildIdIndex would enter as a real floor;
    // -1 keeps the record out. An index built earlier still names this record until its entry is
    // cleared or the index is rebuilt. extdata stays null, so reusing the record with an extension
    // store takes a new one.
    f->floorid = MAP_FLOOR_FREE;
    f->srcfloorid = -1;
    f->level = -1;
}

void MAP_freeMapSet(int mapid) {
    if (mapid < 0 || mapid >= MAPSET_NUM) return;
    MapSet& set = MapSetTable[mapid];
    if (set.floors) {
        for (int i = 0; i < set.capacity; ++i) MAP_freeFloorRecord(&set.floors[i]);
        // A freed record gets no new store; the array goes with it.
        MYFREE(set.floors);
    }
    MYFREEIFSET(set.idIndex);
    set = MapSet{};
}

void MAP_freeAllMapSets() {
    for (int m = 0; m < MAPSET_NUM; ++m) MAP_freeMapSet(m);
    MapsReady = false;
}

int MAP_buildIdIndex(int mapid) {
    if (mapid < 0 || mapid >= MAPSET_NUM) return 0;
    MapSet& set = MapSetTable[mapid];
    // Free (-1) and claimed (-2) records never raise the maximum. Floor ids 5 and 9 give highest
    // 9, so the index gets 10 entries, eight of them -1.
    int32_t highest = -1;
    for (int i = 0; i < set.capacity; ++i)
        if (set.floors[i].floorid > highest) highest = set.floors[i].floorid;
    // The old index goes first and its size drops to 0, so a failure below leaves a set whose
    // floors cannot be looked up, never one with a stale index.
    MYFREEIFSET(set.idIndex);
    set.idIndex = nullptr;
    set.idIndexSize = 0;
    const int64_t bytes = (static_cast<int64_t>(highest) + 1) * static_cast<int64_t>(sizeof(int32_t));
    if (bytes > INT32_MAX) {
        CONSOLE_yellow("%s:%d floor id %d too large for the id index of map set %d\n", kUnitReadmap, __LINE__,
                       highest, mapid);
        return 0;
    }
    const int size = highest + 1;
    set.idIndex = static_cast<int32_t*>(
        MYALLOC(size > 0 ? static_cast<int>(bytes) : static_cast<int>(sizeof(int32_t))));
    if (!set.idIndex) return 0;
    for (int i = 0; i < size; ++i) set.idIndex[i] = -1;
    // If two records carry the same id, the one with the higher record index wins, because it
    // overwrites the entry.
    for (int i = 0; i < set.capacity; ++i)
        if (set.floors[i].floorid >= 0) set.idIndex[set.floors[i].floorid] = i;
    set.idIndexSize = size;
    return 1;
}

// ---- accessors ------------------------------------------------------------------------------------

int MAP_getFloorIndex(int callerLine, int mapid, int floorid) {
    const FloorRecord* f = findFloor(__LINE__, callerLine, mapid, floorid);
    return f ? static_cast<int>(f - MapSetTable[mapid].floors) : -1;
}

FloorRecord* MAP_getFloor(int callerLine, int mapid, int floorid) {
    return findFloor(__LINE__, callerLine, mapid, floorid);
}

int MAP_getFloorXSize(int mapid, int floorid) {
    // The same line serves as own line and caller line, so a printed range error points to this
    // accessor and not to the code that called it.
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    return f ? f->xsize : -1;
}

int MAP_getFloorYSize(int mapid, int floorid) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    return f ? f->ysize : -1;
}

int MAP_getFloorDungeonId(int mapid, int floorid) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    return f ? f->dungeonid : -1;
}

int MAP_getFloorSeqNo(int mapid, int floorid) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    return f ? f->seqno : -1;
}

int MAP_getFloorName(int mapid, int floorid, char* out) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitReadmap, __LINE__, kUnitReadmap, __LINE__);
        return 0;
    }
    if (out) STRCPYSAFE(out, 128, f->name);
    return 1;
}

int HOUSE_getFloorRoomId(int floorid) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, MAPSET_HOUSE, floorid);
    return f ? f->roomid : -1;
}

int MAP_IsValidCoordinate(int mapid, int floorid, int x, int y) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    return f && onFloor(f, x, y) ? 1 : 0;
}

int MAP_checkCoordinate(int mapid, int floorid, int x, int y) {
    return MAP_IsValidCoordinate(mapid, floorid, x, y);
}

int MAP_getTileAndObj(int mapid, int floorid, int x, int y, int* tile, int* obj) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f) {
        if (MapsReady)
            CONSOLE_yellow("%s:%d %s:%d:err(id=%d)(ff=%d) \n", kUnitReadmap, __LINE__, kUnitReadmap, __LINE__,
                           mapid, floorid);
        return 0;
    }
    if (!onFloor(f, x, y)) return 0;
    // Cells are stored row by row: on a floor 100 wide, (3, 2) is cell 3 + 2 * 100 = 203.
    const int cell = x + y * f->xsize;
    if (tile) *tile = f->tile[cell];
    if (obj) *obj = f->obj[cell];
    return 1;
}

int MAP_setTileAndObj(int mapid, int floorid, int x, int y, int tile, int obj) {
    FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitReadmap, __LINE__, kUnitReadmap, __LINE__);
        return 0;
    }
    if (!onFloor(f, x, y)) return 0;
    const int cell = x + y * f->xsize;
    std::lock_guard<PlatformMutex> lock(MapCellLock);
    // Values are cut to the 16 bits of the layer, so 65537 would be stored as 1.
    if (tile != -1) f->tile[cell] = static_cast<uint16_t>(tile);
    if (obj != -1) f->obj[cell] = static_cast<uint16_t>(obj);
    return 1;
}

int MAP_getEncountArea(int mapid, int floorid, int x, int y) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitReadmap, __LINE__, kUnitReadmap, __LINE__);
        return -2;
    }
    if (!onFloor(f, x, y)) {
        CONSOLE_yellow("%s:%d err id:%d, floorid:%d x=%d, y=%d\n", kUnitReadmap, __LINE__, mapid, floorid, x,
                       y);
        return -2;
    }
    const int area = f->encount[x + y * f->xsize];
    // An empty cell holds 0xffff, which reads as 65535 here and falls into the -1 case as long as
    // the table has no more than 65535 areas.
    return area < EncountTableNum ? area : -1;
}

int MAP_walkAble(int mapid, int floorid, int x, int y) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f || !onFloor(f, x, y)) return 0;
    const int cell = x + y * f->xsize;
    // An override for the cell beats the hit layer and the images. A stored -1 means no override
    // and falls through to them; 0 blocks, and a positive value opens the cell.
    if (f->walkmap) {
        auto it = f->walkmap->find(cell);
        if (it != f->walkmap->end() && it->second != -1) return it->second > 0 ? 1 : 0;
    }
    // An extended floor takes its answer from the hit layer alone; the image attributes below are
    // for the other floors.
    if (f->extended) {
        if (!f->hit) {
            CONSOLE_yellow("%s:%d Map version error!  id(%d), floorid(%d) \n", kUnitMapDeal, __LINE__, mapid,
                           floorid);
            return 1;
        }
        return (f->hit[cell] & MAP_HIT_BLOCKED) ? 0 : 1;
    }
    // The object decides first: 2 opens the cell whatever the tile is, 1 passes the decision to
    // the tile, and anything else blocks. With object 1, the tile must be nonzero and have walk
    // value 1, so tile 0 blocks even if its image is marked walkable.
    const int objWalk = imageWalk(f->obj[cell]);
    if (objWalk != 1) return objWalk == 2 ? 1 : 0;
    const int tile = f->tile[cell];
    return tile != 0 && imageWalk(tile) == 1 ? 1 : 0;
}

int MAP_setFloorName(int mapid, int floorid, const char* name) {
    FloorRecord* f = nullptr;
    if (mapid == MAPSET_DUNGEON) {
        // In the dungeon set the floor id is the record index, so the id index is not needed.
        // Record 0 is unused, which is why ids start at 1.
        const MapSet& set = MapSetTable[MAPSET_DUNGEON];
        if (floorid < 1 || floorid >= set.capacity) return 0;
        f = &set.floors[floorid];
    } else {
        f = findFloor(__LINE__, __LINE__, mapid, floorid);
        if (!f) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 2095, kUnitDungeon, __LINE__));
            return 0;
        }
    }
    // For a dungeon this is the real test that the floor exists: a free record holds -1 and a
    // claimed one -2, so neither matches and neither gets renamed.
    if (f->floorid != floorid) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 2096, kUnitDungeon, __LINE__));
        return 0;
    }
    const char* newName = name ? name : "";
    // This line has to come before the copy, since f->name still holds the old name here.
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 2097, mapid, floorid, f->name, newName));
    UTIL_strncpyDbcs(f->name, newName, MAP_FLOORNAME_SIZE, 1);  // at most 63 bytes and the NUL
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, 2098, f->name));
    return 1;
}

int MAP_hasPlayerOnFloor(int mapid, int floorid) {
    const FloorRecord* f = findFloor(__LINE__, __LINE__, mapid, floorid);
    if (!f || !f->link) return 0;
    const int cells = f->xsize * f->ysize;
    for (int cell = 0; cell < cells; ++cell) {
        // An object's index means a character entry only for OBJTYPE_CHARA; for gold it is an
        // amount, so the type test must come before CHAR_getCharPointer. The scan ends at the
        // first player, but a floor without one costs a walk over all its cells and lists.
        for (const ObjectRecord* o = f->link[cell]; o; o = o->next) {
            if (o->objindex < 0 || o->objindex >= ObjectTableNum || o->type != OBJTYPE_CHARA) continue;
            const Chara* c = CHAR_getCharPointer(o->index);
            if (c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) return 1;
        }
    }
    return 0;
}

int MAP_getImageInfo(int image, int field) {
    if (image < 0 || image >= MAP_IMAGE_MAX || !ImageInfoIndex) return 0;
    if (field < 0 || field >= MAP_IMAGEINFO_FIELDS) return 0;
    const int32_t row = ImageInfoIndex[image];
    // -1 marks an image number with no attributes and gives 0 quietly; another row outside the
    // table is reported.
    if (row == -1) return 0;
    if (row < 0 || row >= ImageInfoNum) {
        CONSOLE_yellow("%s:%d Invalid imagenumber: %d %d \n", kUnitReadmap, __LINE__, image, field);
        return 0;
    }
    return ImageInfoTable[row].data[field];
}
