#pragma once
// Map data for clients: the tile, object and event text of a rectangle, the three 16-bit checksums
// of the 27 x 27 cells around a player, the senders to the players nearby, and the action line of a
// character object.

#include <cstdint>

#include "core/util.h"

constexpr int MAP_DATA_TEXT_SIZE = 131072;
constexpr int MAP_RECT_SIDE_MAX = 45;  // sides of a requested rectangle: 0..45
constexpr int MAP_CHECKSUM_SIDE = 27;  // the checksummed square around a player
constexpr int MAP_CHECKSUM_CELLS = MAP_CHECKSUM_SIDE * MAP_CHECKSUM_SIDE;
constexpr int MAP_SEND_MAPDATA_RANGE = 13;  // players this near get a changed cell
constexpr int MAP_SEND_CHAR_RANGE = 11;     // players this near get a character description
constexpr int MAP_ACTION_LINE_SIZE = 128;
constexpr int NPC_EVENT_TYPE_WARP_OBJECT = 10;
// A house room cell with this tile is the room's exit.
constexpr int MAP_HOUSE_DOOR_TILE = 1845;

// The map data text of the rectangle clipped to the floor ("" with the clipped rectangle all 0 when
// it misses the floor), or null for a missing floor or a side outside 0..45. The text lives in one
// static buffer until the next call.
const char* MAP_getMapDataString(int mapid, int floorid, const UtilRect* rect, UtilRect* clipped);
// 1 with the clipped rectangle and the three checksums (tiles, objects, event values), or 0 for a
// missing floor or a side outside 0..45 (no line).
int MAP_getChecksumFromRECT(int mapid, int floorid, const UtilRect* rect, UtilRect* clipped, int* tileSum,
                            int* objSum, int* eventSum);
// The CRC of `count` 16-bit values as they lie in memory, low byte first, each byte bit-reversed.
uint16_t MAP_checksum16(const uint16_t* values, int count);
// The event value of a cell as clients see it in the checksums (house door, event object, hit layer).
int MAP_getCellEventValue(int mapid, int floorid, int x, int y);

// aBS of cell (x, y) to every player within 13 cells.
void MAP_sendArroundMapdata(int mapid, int floorid, int x, int y);
// jmb of the 27 x 27 cells centred on (x, y) to one connection.
void MAP_sendArroundMapChecksum(int fd, int mapid, int floorid, int x, int y);
// lDuJ with the description of object objindex to every visible player within 11 cells.
void MAP_sendArroundChar(int image, int objindex, int mapid, int floorid, int x, int y, int p7, int p8,
                         int p9);
// "objindex(base 62)|x|y|a|dir|b|c|d|e|f|g|h" of a character object into buffer (128 bytes);
// the buffer is left unchanged for any other object.
void CHAR_makeActionLine(int objindex, char* buffer, int a, int b, int c, int d, int e, int f, int g, int h);
