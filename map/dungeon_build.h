#pragma once
// The dungeon builder and the dungeon maze generator: how a dungeon worker turns one configuration into
// floors of map set 1 joined by stair warps, with its NPCs, encounter copies and entry.

#include <cstdint>

#include "map/maze.h"

struct DungeonConfig;

// ---- dungeon maze generator ------------------------------------------------------------------------
// Builds and publishes one floor of map set 1 from the parameters: 1 with the result filled, 0 with no
// floor, allocation or change of map set 1 left behind (the builder then tries again).
int MAP_autodungeon_makeMaze(MazeParams* params, MazeResult* result);
// Places the arrival and exit stairs in the two first large records: 1, or 0.
int MAP_autodungeon_makeStairs(MazeGrid* grid, MazeResult* result, MazeParams* params);
// Places one NPC point in the first large record: 1 with the cell in (*x, *y), or 0.
int MAP_autodungeon_makeNpcPoint(MazeGrid* grid, MazeParams* params, int* x, int* y);
// The floor name of a generated floor, at most 31 characters kept.
void MAP_autodungeon_formatFloorName(char out[32], const MazeParams* params, int floorNo);

// ---- dungeon floor building ------------------------------------------------------------------------
constexpr int DUNGEON_PILOT_TEMPLATE = 770012;
constexpr int DUNGEON_BOSSROOM_TEMPLATE = 770011;
constexpr int DUNGEON_COPY_TEMPLATE = 770014;
constexpr int DUNGEON_INNER_WARP_IMAGE = 103011;

// Builds one dungeon of the configuration at this index of DungeonConfigTable (dungeon worker).
void MAP_autodungeon_makeDungeon(int configIndex);
// A new empty floor of map set 1 carrying the dungeon's keys: its floor id (= slot), or -1.
int MAP_autodungeon_allocFloor(int cfgId, int seqNo, int level, int width, int height, const char* name);
// Copies a template floor of map set 0 as a dungeon of its own: its floor id, or -1; the arrival
// point through the two out values.
int MAP_autodungeon_copyTemplateFloor(int configIndex, int enterX, int enterY, int* arrivalX, int* arrivalY);
// The next sequence number no dungeon entry uses (under the entry lock), or -1.
int MAP_autodungeon_takeSeqNo();
extern int DungeonSeqCounter;

// The level of floor index f (0-based) of n floors, and the step between floors.
int MAP_autodungeon_floorLevel(int levelFirst, int levelLast, int n, int f, float* step);
// Object kinds and groups of the configuration into the parameters (groups with a count above 100
// keep the rooms they must reach in `remaining`).
void MAP_autodungeon_fillObjects(const DungeonConfig* c, MazeParams* params);
// How many records of this floor get each group for certain; floorIndex 0-based of n floors.
void MAP_autodungeon_spreadGroups(MazeParams* params, int floorIndex, int n);
// What the groups still have to place, kept before a floor attempt and put back when it is thrown away.
struct MazeGroupsLeft {
    int32_t remaining[MAZE_GROUP_MAX];
};
MazeGroupsLeft MAP_autodungeon_keepGroups(const MazeParams* params);
void MAP_autodungeon_restoreGroups(MazeParams* params, const MazeGroupsLeft& left);

// ---- from the dungeon lifetime code (copies of its declarations) -----------------------------------
void MAP_autodungeon_addDungeonEntry(int cfgId, int seqNo, int expireAt, int mapId, int floor, int x, int y,
                                     int noticeId, const char* name);
void MAP_autodungeon_freeFloor(int slot);
int MAP_autodungeon_copyEncount(int templateRow, int cfgId, int seqNo, int level, int randRange, int floor,
                                int width, int height);
