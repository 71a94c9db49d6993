#pragma once
// The six map sets of floors, the floor record with its cell layers, the image attribute table and
// the range-checked accessors through which every other part of the server reads and writes floors.

#include <cstdint>
#include <unordered_map>

struct ExtData;
struct ObjectRecord;

// Map sets: a floor is addressed by (map set, floor id).
enum MapSetId : int {
    MAPSET_NORMAL = 0,    // floors of `mapdir`
    MAPSET_DUNGEON = 1,   // generated dungeons; floor id = record index, record 0 unused
    MAPSET_GUILD = 2,     // guild rooms
    MAPSET_HOUSE = 3,     // house rooms
    MAPSET_MATERIAL = 4,  // templates of `materialmapdir`
    MAPSET_SCRIPT = 5,    // floors made by scripts
    MAPSET_NUM = 6,
};

constexpr int MAP_FLOORNAME_SIZE = 64;
constexpr uint16_t MAP_ENCOUNT_NONE = 0xffff;
constexpr uint16_t MAP_HIT_BLOCKED = 0x0100;  // hit-layer bit of a blocked cell
constexpr int32_t MAP_FLOOR_FREE = -1;        // floorid of a free record
constexpr int32_t MAP_FLOOR_BUILDING = -2;    // floorid of a record claimed by a dungeon builder

struct FloorRecord {
    int32_t floorid;
    int32_t dungeonid;
    int32_t seqno;
    int32_t xsize;
    int32_t ysize;
    int32_t level;
    char name[MAP_FLOORNAME_SIZE];
    uint16_t* tile;
    uint16_t* obj;
    uint16_t* encount;
    ObjectRecord** link;  // head of each cell's object list
    int32_t roomid;
    int32_t extended;
    uint16_t* hit;
    int32_t battlebg;
    int32_t extparam;
    int32_t srcfloorid;
    std::unordered_map<int32_t, int32_t>* walkmap;  // walkability override by cell index
    ExtData* extdata;
};

struct MapSet {
    FloorRecord* floors;
    int32_t capacity;
    int32_t count;
    int32_t* idIndex;  // floor id -> record index, -1 where no floor has the id
    int32_t idIndexSize;
};
extern MapSet MapSetTable[MAPSET_NUM];
// Set at the end of MAP_initMap; before it, floor ids outside the id index fail without a line.
extern bool MapsReady;
// 1 (after MAP_initMap): the map accessors print their range errors on the console. The game
// masters' own warps switch it off before they test a position and leave it off.
extern int MAP_errorReport;

// ---- image attributes ---------------------------------------------------------------------------
constexpr int MAP_IMAGEINFO_FIELDS = 19;
constexpr int MAP_IMAGE_MAX = 65535;  // image numbers 0..65534
enum ImageInfoField : int {
    IMAGEINFO_XSIZE = 0,
    IMAGEINFO_YSIZE = 1,
    IMAGEINFO_WALK = 2,  // tile: 1 walkable; object: 0 blocked, 1 the tile decides, 2 walkable
    IMAGEINFO_BATTLEBG1 = 8,
    IMAGEINFO_BATTLEBG2 = 9,
    IMAGEINFO_BATTLEBG3 = 10,
};
struct ImageInfo {
    int32_t data[MAP_IMAGEINFO_FIELDS];
};
extern ImageInfo* ImageInfoTable;
extern int ImageInfoNum;
extern int32_t* ImageInfoIndex;  // MAP_IMAGE_MAX entries

// ---- map sets -----------------------------------------------------------------------------------
// Allocates `capacity` free records for the map set (floorid -1, an empty extension store each);
// the id index is left to the caller. 1, or 0 after the allocation line.
int MAP_initMapArray(int mapid, int capacity);
// Frees one record's layers, override map and extension store and marks it free.
void MAP_freeFloorRecord(FloorRecord* floor);
// Frees every floor of one map set (or of all six) with the arrays and the id index.
void MAP_freeMapSet(int mapid);
void MAP_freeAllMapSets();
// Builds the id index of a map set from its filled records: highest id + 1 entries. 1, or 0.
int MAP_buildIdIndex(int mapid);

// ---- accessors (a missing floor or a cell off it gives the neutral result) -----------------------
int MAP_getFloorIndex(int callerLine, int mapid, int floorid);
// The record of a floor, or null; the pointer is valid until floors are added to map set 5.
FloorRecord* MAP_getFloor(int callerLine, int mapid, int floorid);
int MAP_getFloorXSize(int mapid, int floorid);
int MAP_getFloorYSize(int mapid, int floorid);
int MAP_getFloorDungeonId(int mapid, int floorid);
int MAP_getFloorSeqNo(int mapid, int floorid);
// Copies the name into out (128 bytes); 1, or 0 with out unchanged.
int MAP_getFloorName(int mapid, int floorid, char* out);
int HOUSE_getFloorRoomId(int floorid);
int MAP_IsValidCoordinate(int mapid, int floorid, int x, int y);
int MAP_checkCoordinate(int mapid, int floorid, int x, int y);
int MAP_getTileAndObj(int mapid, int floorid, int x, int y, int* tile, int* obj);
// tile or obj -1 leaves that layer unchanged.
int MAP_setTileAndObj(int mapid, int floorid, int x, int y, int tile, int obj);
// The cell's area number below ENCOUNT area count, -1 for none, -2 for a missing floor or cell.
int MAP_getEncountArea(int mapid, int floorid, int x, int y);
int MAP_walkAble(int mapid, int floorid, int x, int y);
int MAP_setFloorName(int mapid, int floorid, const char* name);
int MAP_hasPlayerOnFloor(int mapid, int floorid);
int MAP_getImageInfo(int image, int field);

// The FloorRangeLine of a floor id outside the id index (only once MapsReady is set).
void MAP_printFloorRangeLine(int ownLine, int callerLine, int mapid, int floorid);
