// The start-up tables of the automatic dungeons: configurations, make times and the border tables that
// smooth the edges of generated floors. Filled once on the main thread before the workers start; read
// without a lock afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- dungeon configurations ------------------------------------------------------------------------

constexpr int DUNGEON_CONF_INTS = 116;     // integer fields of one configuration line
constexpr int DUNGEON_CONF_COLUMNS = 119;  // three texts and the integers
constexpr int DUNGEON_CONF_TEXTLEN = 64;
constexpr int DUNGEON_OBJECT_KINDS = 10;
constexpr int DUNGEON_AUTO_NPCS = 8;
// Image numbers in the data may carry this offset; a value above it stands for the number minus it.
constexpr int DUNGEON_IMAGE_OFFSET = 200000;

struct DungeonObjectKind {
    int32_t image;  // above 99999: kept as written, no image data; 0 or below: kind not used
    int32_t count;  // group count: up to 100 a percent per room, above 100 (count - 100) certain rooms
    int32_t value;
    int32_t group;  // above 0: kinds with the same group form one group
};

struct DungeonAutoNpc {
    int32_t npcId;
    int32_t percent;
};

// One kind of dungeon. The 116 integers stand in file order (field n is column n + 4), so the reader
// fills them as one array; the three texts follow.
struct DungeonConfig {
    int32_t cfgId;
    int32_t scheduleMode;  // 0: built on the make-time schedule; else only on request
    int32_t makeTimeId;
    int32_t unused3;
    int32_t lifeSeconds;  // 0: never expires
    int32_t enterMapId;
    int32_t enterFloor;
    int32_t enterXMin, enterYMin, enterXMax, enterYMax;
    int32_t exitMapId;
    int32_t exitFloor;  // 0: no exit warp
    int32_t exitXMin, exitYMin, exitXMax, exitYMax;
    int32_t maxDungeons;
    int32_t swapStairImages;
    int32_t mazeImage1, mazeImage2, mazeImage3, mazeImage4, mazeImage5, mazeImage6, mazeImage7, mazeImage8;
    int32_t enterWarpImage1, enterWarpImage2;
    int32_t exitWarpImage1, exitWarpImage2;
    int32_t stairImage1, stairImage2;
    int32_t mazeImage9, mazeImage10;
    int32_t floorNameMode;
    int32_t floorsMin, floorsMax;
    int32_t floorWidthMin, floorWidthMax;
    int32_t floorHeightMin, floorHeightMax;
    int32_t roomWidthMin, roomWidthMax;
    int32_t roomHeightMin, roomHeightMax;
    int32_t encountId;
    int32_t levelFirst;
    int32_t levelLast;
    int32_t unused49, unused50;
    int32_t itemBoxCount;  // 0: no item-box entry
    int32_t warpArg;
    int32_t mazeSwitch;  // nonzero: notched and bumped walls
    DungeonObjectKind objects[DUNGEON_OBJECT_KINDS];
    int32_t bossNpcId;  // 0: no boss floor
    int32_t lastFloorKind;
    int32_t bossRoomNpcId;
    int32_t pilotId;  // 0: a random enabled row
    DungeonAutoNpc autoNpcs[DUNGEON_AUTO_NPCS];
    int32_t noticeId;
    int32_t floorTag;
    char name[DUNGEON_CONF_TEXTLEN];
    char floorInfix[DUNGEON_CONF_TEXTLEN];
    char floorSuffix[DUNGEON_CONF_TEXTLEN];
};
static_assert(sizeof(DungeonConfig) == DUNGEON_CONF_INTS * 4 + 3 * DUNGEON_CONF_TEXTLEN,
              "the integers of a configuration are one array of file order");

extern DungeonConfig* DungeonConfigTable;
extern int DungeonConfigNum;

// Reads `dungeonconffile`; 1 when at least one configuration was accepted, else 0.
int MAP_autodungeon_readConfFile();
// Reads the configuration file at this path (the reader behind the one above).
int MAP_autodungeon_readConfFileAt(const char* path);
// Index in DungeonConfigTable of the first configuration with this id, or -1.
int MAP_autodungeon_getConfigIndex(int cfgId);
// 1 when the configuration id names a known dungeon configuration.
int MAP_autodungeon_isKnownConfig(int cfgId);
// An image number of the data without its 200000 offset.
int MAP_autodungeon_imageNumber(int value);
// Empties the configuration table.
void MAP_autodungeon_freeConfTable();

// The one-line build report: reason 0 none, 1 out of memory, 2 no floor found, 3 a warp could not be
// made, 4 an NPC could not be made.
void MAP_autodungeon_reportError(int reason, int line, int cfgId, const char* name);

// ---- make-time table -------------------------------------------------------------------------------

constexpr int DUNGEON_MAKETIME_ANY = 9999;  // first value of a list that matches every value
constexpr int DUNGEON_MAKETIME_MONTHS = 12;
constexpr int DUNGEON_MAKETIME_DAYS = 31;
constexpr int DUNGEON_MAKETIME_HOURS = 24;
constexpr int DUNGEON_MAKETIME_MINUTES = 60;

// One make-time row; every value starts as -1 and a list ends at its first -1. Months 1-12, days 1-31,
// hours 0-23, minutes 0-59 of local time.
struct DungeonMakeTime {
    int32_t id;
    int32_t months[DUNGEON_MAKETIME_MONTHS];
    int32_t days[DUNGEON_MAKETIME_DAYS];
    int32_t hours[DUNGEON_MAKETIME_HOURS];
    int32_t minutes[DUNGEON_MAKETIME_MINUTES];
};
static_assert(sizeof(DungeonMakeTime) == 128 * 4, "one make-time row is 128 integers");

extern DungeonMakeTime* DungeonMakeTimeTable;
extern int DungeonMakeTimeNum;

// Reads `maketimefile`; 1 on success, 0 when the file cannot be opened, rewound or its table allocated.
int MAP_autodungeon_readMakeTimeFile();
int MAP_autodungeon_readMakeTimeFileAt(const char* path);
// 1 when the list (ended by -1, or 9999 first for any) holds the value.
int MAP_autodungeon_makeTimeListHas(const int32_t* list, int slots, int value);
void MAP_autodungeon_freeMakeTimeTable();

// ---- border tables ---------------------------------------------------------------------------------

constexpr int BORDER_KINDS = 52;  // "A"-"Z" kinds 0-25, "a"-"z" kinds 26-51
constexpr int BORDER_LISTS = 13;  // twelve corner patterns and the plain list 12
constexpr int BORDER_PLAIN_LIST = 12;
constexpr int BORDER_TEXTLEN = 255;  // at most 254 characters
constexpr int BORDER_IMAGES = 65536;

// Ground kind + 1 at the image's bottom-right (0), bottom-left (1), top-left (2), top-right (3)
// corner; all zero for an image that is no border tile.
extern int32_t BorderCornerTable[BORDER_IMAGES][4];
// For each ordered pair of kinds, the thirteen lists of images, each entry ",<image>;".
extern char BorderTileLists[BORDER_KINDS][BORDER_KINDS][BORDER_LISTS][BORDER_TEXTLEN];
// For each ordered pair of kinds, the link text of its "$" line.
extern char BorderLinkTable[BORDER_KINDS][BORDER_KINDS][BORDER_TEXTLEN];
// The "@" lines, each with a comma appended.
extern std::vector<std::string> BorderWallSets;

// Reads `borderfile`; 1 when the file was read, 0 when it cannot be opened.
int MAP_autodungeon_readBorderFile();
int MAP_autodungeon_readBorderFileAt(const char* path);
// Reads border lines from a text held in memory (the file reader's body).
void MAP_autodungeon_readBorderText(const char* text, std::size_t size);
// Empties all four border tables.
void MAP_autodungeon_clearBorderTables();
// Field n (1-based) of the text split at commas, as a decimal integer; -1 when missing or empty.
int MAP_autodungeon_getBorderValue(const char* text, int n);

// ---- border tile matching --------------------------------------------------------------------------

// The nine images around a cell in row order.
enum BorderBlockCell {
    BORDER_UPLEFT,
    BORDER_UP,
    BORDER_UPRIGHT,
    BORDER_LEFT,
    BORDER_CENTRE,
    BORDER_RIGHT,
    BORDER_DOWNLEFT,
    BORDER_DOWN,
    BORDER_DOWNRIGHT
};

// The image the centre of the block should show; the centre's own number when nothing applies. An
// answer from a wall set is also written into block[BORDER_CENTRE]. Draws from the calling thread's
// generator.
int MAP_autodungeon_selectBorderTile(int32_t block[9]);
