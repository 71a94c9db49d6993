// The world object table and the per-cell object lists: placing, moving and removing objects.

#include "map/map_object.h"

#include <cstring>

#include "core/server.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "map/map_floor.h"

// Hands out records from one fixed table and threads them into singly linked lists, one per floor
// cell, whose heads live in the floor's link layer. OBJECT_initObjectArray has to run before
// objects can be added. OBJECT_addObject then claims a free slot and appends it to a cell,
// MAP_objmove shifts it between lists, and OBJECT_removeObject unlinks it and frees the slot. A
// slot is free when its type is OBJTYPE_NOUSE. The record's own mapid, floor, x and y must name
// the cell whose list holds it, because removal searches only there.
ObjectRecord* ObjectTable = nullptr;
int ObjectTableNum = 0;
int ObjectLiveCount = 0;
int ObjectHighWater = 0;
int ObjectNextFree = 0;

namespace {

constexpr const char* kUnitObject = "object";
constexpr const char* kUnitMapDeal = "map/map_deal";
constexpr int kMsgAddFailed = 220;     // "MAP_addNewObj error\n"
constexpr int kMsgCellOffFloor = 376;  // "%s:%d:err(id=%d, fl=%d, x=%d, y=%d) \n"

bool onFloor(const FloorRecord* f, int x, int y) {
    return x >= 0 && x < f->xsize && y >= 0 && y < f->ysize;
}

// The list head of a cell, or null when the floor or the cell does not exist.
ObjectRecord** cellHead(FloorRecord* f, int x, int y) {
    if (!f || !f->link || !onFloor(f, x, y)) return nullptr;
    // The address of the head is returned, not the first object, so that append and unlink can
    // change the head itself. An empty cell gives a non-null result that points to null.
    return &f->link[x + y * f->xsize];
}

void appendToCell(ObjectRecord** head, ObjectRecord* o) {
    // The record must not be in this list already: clearing next would cut the list at that
    // record, and the walk to the tail would then link the record to itself.
    o->next = nullptr;
    ObjectRecord** at = head;
    while (*at) at = &(*at)->next;
    *at = o;
}

// Unlinks record n from a list; false when it is not there.
bool unlinkFromCell(ObjectRecord** head, int n) {
    // at points to the link that leads to the current record, so taking out the first object needs
    // no special case.
    for (ObjectRecord** at = head; *at; at = &(*at)->next) {
        if ((*at)->objindex == n) {
            ObjectRecord* o = *at;
            *at = o->next;
            o->next = nullptr;
            return true;
        }
    }
    return false;
}

int ringNext(int i) {
    return i + 1 >= ObjectTableNum ? 0 : i + 1;
}

}  // namespace

int OBJECT_initObjectArray(int num) {
    if (num < 0) return 0;
    OBJECT_endObjectArray();
    // A table of 0 still allocates one record, so null can only mean failure; ObjectTableNum stays
    // 0 and adding is refused.
    ObjectTable =
        static_cast<ObjectRecord*>(MYALLOC(static_cast<int>(sizeof(ObjectRecord)) * (num > 0 ? num : 1)));
    if (!ObjectTable) return 0;
    for (int i = 0; i < num; ++i) ObjectTable[i].objindex = i;
    ObjectTableNum = num;
    return 1;
}

void OBJECT_endObjectArray() {
    // Cell lists hold plain pointers into this table, so no list may be walked after this until
    // the floors' heads are cleared as well.
    MYFREEIFSET(ObjectTable);
    ObjectTable = nullptr;
    ObjectTableNum = 0;
    ObjectLiveCount = 0;
    ObjectHighWater = 0;
    ObjectNextFree = 0;
}

ObjectRecord OBJECT_makeAt(int type, int index, int mapid, int floor, int x, int y) {
    // The empty initializer zeroes the warp target, next and objindex; a warp needs its target
    // filled in before OBJECT_addObject copies the template.
    ObjectRecord o{};
    o.type = type;
    o.index = index;
    o.mapid = mapid;
    o.floor = floor;
    o.x = x;
    o.y = y;
    o.deltime = NowTime.sec;
    return o;
}

int OBJECT_addObject(const ObjectRecord* templ) {
    if (!templ || ObjectTableNum <= 0) {
        CONSOLE_yellow("%s:%d Can't allocate an object\n", kUnitObject, __LINE__);
        return -1;
    }
    // The search goes once round the table from the last stop. With 4 slots, a start at 3, slot 3
    // busy and slot 0 free, it tries 3, then 0, takes 0 and sets the next start to 1.
    const int start = ObjectNextFree >= 0 && ObjectNextFree < ObjectTableNum ? ObjectNextFree : 0;
    int slot = -1;
    for (int k = 0, i = start; k < ObjectTableNum; ++k, i = ringNext(i)) {
        if (ObjectTable[i].type == OBJTYPE_NOUSE) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        CONSOLE_yellow("%s:%d Can't allocate an object\n", kUnitObject, __LINE__);
        return -1;
    }
    ObjectRecord* o = &ObjectTable[slot];
    ObjectNextFree = ringNext(slot);

    bool placed = false;
    FloorRecord* f = MAP_getFloor(__LINE__, templ->mapid, templ->floor);
    if (!f) {
        CONSOLE_yellow("%s:%d no map err:( %d, %d, %d, %d)", kUnitObject, __LINE__, templ->mapid,
                       templ->floor, templ->x, templ->y);
    } else if (ObjectRecord** head = cellHead(f, templ->x, templ->y)) {
        bool already = false;
        // OBJECT_removeObject frees a slot even when it could not unlink it, so a free record may
        // still hang in this list. Appending it again would close the list into a loop.
        for (const ObjectRecord* p = *head; p; p = p->next) already = already || p == o;
        if (already) {
            CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitObject, __LINE__, kUnitObject, __LINE__);
        } else {
            appendToCell(head, o);
            placed = true;
        }
    } else {
        CONSOLE_printf("\n");
        CONSOLE_warnTag();
        CONSOLE_printf("%s:%d %s", kUnitObject, __LINE__,
                       TRANSLATE_format(nullptr, 0, kMsgCellOffFloor, kUnitObject, __LINE__, templ->mapid,
                                        templ->floor, templ->x, templ->y));
    }
    // The slot's type has not been written yet, so a failed placement leaves it free without any
    // undo.
    if (!placed) {
        CONSOLE_warnTag();
        CONSOLE_printf("%s:%d %s", kUnitObject, __LINE__, TRANSLATE_format(nullptr, 0, kMsgAddFailed));
        return -1;
    }
    ObjectRecord* const link = o->next;  // appendToCell set it; the copy below must keep it
    *o = *templ;
    o->next = link;
    // The copy brought in the template's objindex, which is 0 from OBJECT_makeAt. Without the
    // slot's own number, unlinkFromCell and MAP_objmove could not find the object.
    o->objindex = slot;
    ++ObjectLiveCount;
    if (ObjectLiveCount > ObjectHighWater) ObjectHighWater = ObjectLiveCount;
    return slot;
}

void OBJECT_removeObject(int n) {
    if (n < 0 || n >= ObjectTableNum) return;
    // The position stored in the record picks the list to search. MAP_objmove does not change it,
    // so a caller that moves an object must update these fields, or the unlink here fails.
    ObjectRecord* o = &ObjectTable[n];
    bool ok = false;
    if (o->mapid < 0 || o->mapid >= MAPSET_NUM) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitObject, __LINE__, kUnitObject, __LINE__);
    } else if (FloorRecord* f = MAP_getFloor(__LINE__, o->mapid, o->floor); !f) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitObject, __LINE__, kUnitObject, __LINE__);
    } else if (ObjectRecord** head = cellHead(f, o->x, o->y); !head) {
        CONSOLE_yellow("%s:%d %s:%d:err id[%d] fl[%d] x:[%d] y:[%d]\n", kUnitObject, __LINE__, kUnitObject,
                       __LINE__, o->mapid, o->floor, o->x, o->y);
    } else if (!unlinkFromCell(head, n)) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnitObject, __LINE__, kUnitObject, __LINE__);
    } else {
        ok = true;
    }
    if (!ok)
        CONSOLE_yellow("%s:%d REMOVE OBJ(%p:%d) ERROR type[%d] mapid[%d] fl[%d] x[%d] y[%d]\n", kUnitObject,
                       __LINE__, static_cast<void*>(o), n, o->type, o->mapid, o->floor, o->x, o->y);
    // A damaged list never keeps a slot busy.
    o->type = OBJTYPE_NOUSE;
    if (ObjectLiveCount > 0) --ObjectLiveCount;
}

int OBJECT_getType(int n) {
    return n >= 0 && n < ObjectTableNum ? ObjectTable[n].type : -1;
}

int OBJECT_getIndex(int n) {
    // A freed slot keeps its last index until it is reused, so OBJECT_getType tells whether the
    // value still counts.
    return n >= 0 && n < ObjectTableNum ? ObjectTable[n].index : -1;
}

int MAP_objmove(int n, int mapid, int floorid, int x, int y, int mapid2, int floorid2, int x2, int y2) {
    FloorRecord* from = mapid >= 0 && mapid < MAPSET_NUM ? MAP_getFloor(__LINE__, mapid, floorid) : nullptr;
    if (!from) {
        CONSOLE_yellow("%s:%d %s:%d:err id[%d] fl[%d] x:[%d] y:[%d]\n", kUnitMapDeal, __LINE__, kUnitMapDeal,
                       __LINE__, mapid, floorid, x, y);
        return 0;
    }
    ObjectRecord** fromHead = cellHead(from, x, y);
    if (!fromHead) {
        CONSOLE_yellow("%s:%d %s:%d:err oid[%d] fl[%d] x:[%d] y:[%d]\n", kUnitMapDeal, __LINE__, kUnitMapDeal,
                       __LINE__, mapid, floorid, x, y);
        return 0;
    }
    bool found = false;
    // The object has to be in the stated cell before anything changes. A match also proves that n
    // is a real slot, which the use of ObjectTable[n] below relies on.
    for (const ObjectRecord* p = *fromHead; p && !found; p = p->next) found = p->objindex == n;
    if (!found) {
        CONSOLE_yellow("%s:%d \n%s:%d:err( %d, %d, %d, %d )->( %d, %d, %d, %d) \n", kUnitMapDeal, __LINE__,
                       kUnitMapDeal, __LINE__, mapid, floorid, x, y, mapid2, floorid2, x2, y2);
        return 0;
    }
    // The target is checked before the object leaves its cell, so a refused move leaves it where it
    // stood instead of in no list at all.
    const int targetRow = MAP_getFloorIndex(__LINE__, mapid2, floorid2);
    // A row of 0 or more also proves that mapid2 is in range, so the table may be indexed with it.
    FloorRecord* to = targetRow >= 0 ? &MapSetTable[mapid2].floors[targetRow] : nullptr;
    ObjectRecord** toHead = cellHead(to, x2, y2);
    if (!toHead) {
        CONSOLE_yellow("%s:%d %s:%d:err id[%d] fl[%d] x:[%d] y:[%d]\n", kUnitMapDeal, __LINE__, kUnitMapDeal,
                       __LINE__, mapid2, floorid2, x2, y2);
        return 0;
    }
    // Source and target may be the same cell: toHead is the address of the head in the link layer,
    // so it stays valid after the unlink, and the object just moves to the tail.
    unlinkFromCell(fromHead, n);
    appendToCell(toHead, &ObjectTable[n]);
    return 1;
}

ObjectRecord* MAP_getTopObj(const char* file, int line, int mapid, int floor, int x, int y) {
    FloorRecord* f = MAP_getFloor(__LINE__, mapid, floor);
    if (!f) {
        // Only a missing floor is reported, with the caller's file and line; a cell off the floor
        // gives null quietly, the same result as an empty cell.
        if (MAP_errorReport)
            CONSOLE_yellow("%s:%d callfrom[%s:%d] %s:%d:err floor( %d, %d, %d, %d) \n", kUnitMapDeal,
                           __LINE__, file ? file : "", line, kUnitMapDeal, __LINE__, mapid, floor, x, y);
        return nullptr;
    }
    ObjectRecord** head = cellHead(f, x, y);
    return head ? *head : nullptr;
}
