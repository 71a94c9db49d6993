#pragma once
// Maze floors: the parameters, room table and work grid shared by the dungeon generator and the
// script maze function, the carving core both run, and the grid checks that accept a layout.

#include <cstdint>

constexpr int MAZE_KIND_MAX = 10;
constexpr int MAZE_GROUP_MAX = 10;
constexpr int MAZE_RESERVED_MAX = 64;
constexpr int MAZE_AUTO_NPC_MAX = 8;
constexpr int MAZE_FOOTPRINT_MAX = 1000;
// Room table capacities: the dungeon generator keeps one record fewer than the script generator.
constexpr int MAZE_DUNGEON_ROOMS = 1020;
constexpr int MAZE_SCRIPT_ROOMS = 1030;
// Every record can link to every other record of the larger table.
constexpr int MAZE_LINK_MAX = MAZE_SCRIPT_ROOMS;

// One kind of room object.
struct MazeObjectKind {
    int32_t image;
    int32_t walkAttr;  // MAP_getImageInfo(image, 2)
    int32_t isTile;    // above 999 and neither 10000-19999 nor 30000-39999
    int32_t count;
    int32_t value;
    int32_t group;
    int32_t xExtent;    // MAP_getImageInfo(image, 0)
    int32_t yExtent;    // MAP_getImageInfo(image, 1)
    int32_t remaining;  // counter of the core
};

// A group of kinds a room or corridor may receive.
struct MazeObjectGroup {
    int32_t used;
    int32_t id;
    int32_t percent;     // chance that a record gets this group
    int32_t placedHere;  // records of this floor that get it for certain
    int32_t remaining;
    int32_t memberCount;
    int32_t members[MAZE_KIND_MAX];  // kind indexes
};

// A cell room objects must not cover (stairs and NPC points).
struct MazeReservedPoint {
    int16_t x;
    int16_t y;
    int32_t used;
};

struct MazeAutoNpc {
    int32_t floor;  // 1-based floor number, or -1
    int32_t x;
    int32_t y;
    int32_t templateId;
};

// One room or corridor of the room table.
struct MazeRoom {
    int32_t taken;  // a stairs or NPC point lies in it
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t links[MAZE_LINK_MAX];
    int32_t linkCount;
    int32_t reached;
    int32_t expanded;
    int32_t sideUsed[4];  // a corridor leaves: [0] top, [1] right, [2] bottom, [3] left
};

// The parameters of one maze.
struct MazeParams {
    // Read by the dungeon generator only.
    int32_t configIndex;
    int32_t cfgId;
    int32_t seqNo;
    int32_t floorNo;  // 1-based
    int32_t pilotFloor;
    MazeAutoNpc autoNpcs[MAZE_AUTO_NPC_MAX];
    MazeRoom* rooms;  // MAZE_DUNGEON_ROOMS records
    int32_t encountRow;
    char name[64];
    char nameSuffix[64];
    int32_t nameSwitch;
    float level;
    float levelStep;

    // Read by the core.
    int32_t width;
    int32_t height;
    int32_t corridorWidth;
    int32_t roomWidthMin;
    int32_t roomWidthMax;
    int32_t roomHeightMin;
    int32_t roomHeightMax;
    int32_t floorTile;
    int32_t fillTile;
    int32_t fillObject;
    int32_t wallTop;
    int32_t wallRight;
    int32_t wallBottom;
    int32_t wallLeft;
    int32_t wallCorner;
    int32_t irregularWalls;
    MazeObjectKind objectKinds[MAZE_KIND_MAX];
    MazeObjectGroup objectGroups[MAZE_GROUP_MAX];
    int32_t groupCount;
    MazeReservedPoint reservedPoints[MAZE_RESERVED_MAX];
};

// The dungeon generator's answer.
struct MazeResult {
    int32_t floorSlot;
    int32_t arrivalX;
    int32_t arrivalY;
    int32_t exitX;
    int32_t exitY;
    int32_t pilotX;  // -1, -1 on every floor but the pilot floor
    int32_t pilotY;
};

// The work grid of one attempt; layers are W x H, cell (x, y) at y * W + x.
struct MazeGrid {
    int32_t width;
    int32_t height;
    int32_t recordCount;
    uint16_t* encount;  // visit marks of the reach search while the generator works
    uint16_t* tile;
    uint16_t* obj;
    MazeRoom* rooms;
    int32_t reached;
    uint32_t searchCalls;
};

// One placed room object's cells.
struct MazeFootprint {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// How a generator's core draws and what it accepts; the dungeon and the script generators differ.
struct MazeSettings {
    int (*uniform)(int a, int b);  // room sizes, positions, notch values, group rolls, object positions
    int (*from3)(int n);           // a room's top-left coordinate: 3..n
    int (*coin)(int n);            // 0..n: irregular wall coins and the fill draw
    int turns;                     // room placement turns
    int capacity;                  // room table records
    int script;                    // the script generator: matching also accepts 20000-29999 tiles and
                                   // 30000-39999 objects; a table overflow while joining unlinked rooms
                                   // fails the floor
    int cfgId;                     // printed when the table overflows
};

// The settings of the two generators.
MazeSettings MAZE_dungeonSettings(int cfgId);
MazeSettings MAZE_scriptSettings();

enum MazeJoin : int {
    MAZE_JOINED = 0,
    MAZE_RETRY = 1,         // no corridor left to try: begin a new attempt
    MAZE_LIMIT_PHASE1 = 2,  // the table overflowed while joining unlinked rooms
    MAZE_LIMIT_PHASE2 = 3,  // the table overflowed while joining the connected part
};

// Core operations in the order a generator runs them within one attempt.
int MAZE_placeRooms(const MazeParams* params, MazeGrid* grid, MazeRoom* rooms, const MazeSettings& s);
// Searches a corridor from record `a`; answers the target record or -1, with the rectangle in
// *corridor and the direction in *dir.
int MAZE_findCorridor(const MazeParams* params, const MazeGrid* grid, const MazeRoom* rooms, int count, int a,
                      int phase, const MazeSettings& s, MazeRoom* corridor, int* dir);
MazeJoin MAZE_joinRooms(const MazeParams* params, MazeGrid* grid, MazeRoom* rooms, const MazeSettings& s);
void MAZE_drawWalls(const MazeParams* params, MazeGrid* grid, MazeRoom* rooms, const MazeSettings& s);
void MAZE_fill(const MazeParams* params, MazeGrid* grid, const MazeSettings& s);
void MAZE_matchTiles(MazeGrid* grid, const MazeSettings& s);
void MAZE_placeRoomObjects(MazeParams* params, MazeGrid* grid, MazeRoom* rooms, MazeFootprint* footprints,
                           const MazeSettings& s);

// At most this many attempts per generation; a layout that can never be joined would stop the world.
constexpr int MAZE_ATTEMPT_MAX = 100;

// One whole carving of the grid (rooms, joining, walls, fill, matching), repeated with fresh draws
// until joined: MAZE_JOINED, MAZE_LIMIT_PHASE1 (script generators fail on it), or MAZE_RETRY when
// MAZE_ATTEMPT_MAX attempts did not join. The grid's layers and the room table are cleared per attempt.
MazeJoin MAZE_carve(const MazeParams* params, MazeGrid* grid, MazeRoom* rooms, const MazeSettings& s);

// Grid checks.
int MAP_autodungeon_roomsConnected(int count, MazeRoom* rooms);
int MAP_autodungeon_checkReach(MazeGrid* grid, int x, int y, int tx, int ty, int mode);
int MAP_autodungeon_fitStairs(const MazeParams* params, const MazeGrid* grid, int x, int y);

// The dungeon thread's minimal-standard draws (they share UTIL_randomMinstd's state).
int MAP_autodungeon_random(int n);       // 0..n (n..0 when negative); no draw for 0
int MAP_autodungeon_randomFrom3(int n);  // 3..n (n..3 when below 3); no draw for 3

// ---- script maze floors (map set 5) ---------------------------------------------------------------

int MAZE_configCount();
// Row of the first dungeon configuration with this id, or -1.
int MAZE_findConfig(int cfgId);
// Sizes, room bounds and images of configuration row `index`, and with `withObjects` its room
// object kinds and groups; answers the configuration's warp argument (the floor's extra value).
int MAZE_paramsFromConfig(int index, MazeParams* params, bool withObjects);
// The first of the eight images (floorTile, fillTile, fillObject, wallTop, wallBottom, wallRight,
// wallLeft, wallCorner: 0 to 7) that the 16-bit layers cannot hold, -1 when all fit. The first three
// are written into the layers as they are and must not be negative; a negative wall places nothing.
int MAZE_firstBadImage(const MazeParams* params);
// True when the grid sizes fit the layers: both at least 1 and two bytes per cell within 32 bits.
bool MAZE_sizeFits(int width, int height);
// Makes a maze floor of params->width x params->height in map set 5 named `name` with `extra` as
// its extension value: the floor id, or -1 when no floor was made.
int MAZE_buildScriptFloor(MazeParams* params, const char* name, int extra);
