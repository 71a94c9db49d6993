#pragma once
// The world object table: every character, item, gold heap, warp and ship standing on a floor cell
// is one record, kept in its cell's list in the order it arrived.

#include <cstdint>

enum ObjectType : int32_t {
    OBJTYPE_NOUSE = 0,
    OBJTYPE_CHARA = 1,
    OBJTYPE_ITEM = 2,
    OBJTYPE_GOLD = 3,
    OBJTYPE_WARPPOINT = 4,
    OBJTYPE_SHIP_HARBOUR = 5,
    OBJTYPE_SHIP = 6,
};
struct ObjectRecord {
    int32_t type;
    int32_t index;  // character entry, item entry, gold amount or ship id by type
    int32_t mapid;
    int32_t x;
    int32_t y;
    int32_t floor;
    int32_t warpmapid;
    int32_t warpfloor;
    int32_t warpx;
    int32_t warpy;
    int64_t deltime;  // NowTime seconds when the object was put on its cell
    ObjectRecord* next;
    int32_t objindex;
};
extern ObjectRecord* ObjectTable;
extern int ObjectTableNum;
extern int ObjectLiveCount;  // placed and not yet removed
extern int ObjectHighWater;  // the most ObjectLiveCount has been
extern int ObjectNextFree;   // where the next free-slot search starts

// Start-up: allocates `num` records, clears each, stores its own index and resets the counters.
// 1 on success, 0 when the table cannot be allocated.
int OBJECT_initObjectArray(int num);
// Releases the table (tests and a second start-up in one process).
void OBJECT_endObjectArray();
// Places a copy of the template (every field but next and objindex) at the tail of its cell's list:
// the new index, or -1 when the table is full or the cell does not exist.
int OBJECT_addObject(const ObjectRecord* templ);
// A template of `type` holding `index` on a cell, stamped with the current second, for OBJECT_addObject.
ObjectRecord OBJECT_makeAt(int type, int index, int mapid, int floor, int x, int y);
// Unlinks the object from its cell and frees the slot (the slot is free afterwards in every case).
void OBJECT_removeObject(int objIndex);
int OBJECT_getType(int objIndex);
int OBJECT_getIndex(int objIndex);
// Moves object n from the list of one cell to the tail of another's; the position fields are the
// caller's to update. 1, or 0 (the object may then be in no list: callers check the target first).
int MAP_objmove(int n, int mapid, int floorid, int x, int y, int mapid2, int floorid2, int x2, int y2);
// The first object of a cell (follow `next`), or null.
ObjectRecord* MAP_getTopObj(const char* file, int line, int mapid, int floor, int x, int y);
