// One generation attempt of an NPC creation entry: a cell of its rectangle chosen under its rules
// about players nearby, a character entry filled from the entry and bound to its type's handlers, and
// its world object on the map.

#include "char/char_base.h"
#include "char/char_slots.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"

namespace {

constexpr const char* kSourceName = "npc/npc_generate.cpp";
constexpr int kCellChecks = 20;
constexpr int kNearPlayerReach = 11;
constexpr int kFlagsDefaultMark = -100;
constexpr int kFlagsDefault = 384;
constexpr int kFlagsBlockBoth = 0x80 | 0x100;
constexpr int kCharaListOther = 2;

// Kinds that may share a cell with a new NPC: the warps and the house warps and master.
constexpr int kSharingKinds[] = {7, 45, 46};

// The last cell reported as taken; the report is made only when both coordinates change.
int lastTakenX = 0;
int lastTakenY = 0;

// The character a world object of the cell stands for, or null for other objects.
Chara* charaOf(const ObjectRecord* o) {
    if (o->type != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(o->index);
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

bool cellHasPlayer(int mapId, int floor, int x, int y) {
    if (!MAP_IsValidCoordinate(mapId, floor, x, y)) return false;
    for (ObjectRecord* o = MAP_getTopObj(kSourceName, __LINE__, mapId, floor, x, y); o; o = o->next) {
        const Chara* c = charaOf(o);
        if (c && CHAR_getInt(c, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) return true;
    }
    return false;
}

// A player on any cell of the rectangle, corners included; cells off the floor are passed over.
bool areaHasPlayer(int mapId, int floor, int x1, int y1, int x2, int y2) {
    for (int x = x1; x <= x2; ++x)
        for (int y = y1; y <= y2; ++y)
            if (cellHasPlayer(mapId, floor, x, y)) return true;
    return false;
}

bool kindShares(int kind) {
    for (int k : kSharingKinds)
        if (k == kind) return true;
    return false;
}

// A character on the cell that a new NPC must not stand on.
bool cellTaken(int mapId, int floor, int x, int y) {
    if (!MAP_IsValidCoordinate(mapId, floor, x, y)) return false;
    for (ObjectRecord* o = MAP_getTopObj(kSourceName, __LINE__, mapId, floor, x, y); o; o = o->next) {
        const Chara* c = charaOf(o);
        if (!c) continue;
        const int kind = CHAR_getInt(c, CHAR_WHICHTYPE);
        if (kind > CHAR_TYPEPET && !kindShares(kind)) return true;
    }
    return false;
}

void drawCell(const NpcCreateEntry& e, int w, int h, int* x, int* y) {
    const int r = UTIL_random(0, w * h - 1);
    *x = e.x1 + r % w;
    *y = e.y1 + r / w;
}

// A cell of the rectangle not taken by another NPC; after the last check the cell drawn last stays.
void chooseCell(const NpcCreateEntry& e, int w, int h, int* x, int* y) {
    drawCell(e, w, h, x, y);
    for (int check = 0; check < kCellChecks; ++check) {
        if (!cellTaken(e.mapId, e.floor, *x, *y)) return;
        if (SetupConfig.debuglevel > 4 && *x != lastTakenX && *y != lastTakenY) {
            CONSOLE_msg(451, e.mapId, e.floor, *x, *y);
            lastTakenX = *x;
            lastTakenY = *y;
        }
        drawCell(e, w, h, x, y);
    }
}

void markBlocked(const NpcCreateEntry& e, int x, int y) {
    FloorRecord* f = MAP_getFloor(__LINE__, e.mapId, e.floor);
    if (f && f->hit && MAP_IsValidCoordinate(e.mapId, e.floor, x, y))
        f->hit[x + y * f->xsize] |= MAP_HIT_BLOCKED;
}

void fillRecord(Chara* c, NpcCreateEntry& e, int n, int x, int y) {
    CHAR_setInt(c, CHAR_X, x);
    CHAR_setInt(c, CHAR_Y, y);
    CHAR_setInt(c, CHAR_DIR, e.dir);
    CHAR_setInt(c, CHAR_BASEIMAGENUMBER, e.image);
    CHAR_setInt(c, CHAR_BASEBASEIMAGENUMBER, e.image);
    CHAR_setInt(c, CHAR_MAPID, e.mapId);
    CHAR_setInt(c, CHAR_FLOOR, e.floor);
    // The file allows longer names than the record holds: cut, never inside a double-byte character.
    UTIL_strncpyDbcs(CHAR_getChar(c, CHAR_NAME), e.name, CHAR_STRING_LEN, 1);
    NPC_setCharaHandlers(c, e.handlers);
    CHAR_setInt(c, CHAR_LOOPINTERVAL, e.loopIntervalMs);
    CHAR_setInt(c, CHAR_WHICHTYPE, CHAR_TYPEENEMY);
    // The NPC reads its entry's own argument: shared, never copied.
    CHAR_setPtr(c, CHAR_NPC_ARGUMENT_PTR, e.arg);
    CHAR_setInt(c, CHAR_NPC_CREATEINDEX, n);
    // An NPC keeps its file's flags column in the level slot.
    CHAR_setInt(c, CHAR_LV, e.flags);
}

}  // namespace

void NPC_addCreateCount(int n) {
    if (n >= 0 && n < NpcCreateNum && NpcCreateTable[n].use) ++NpcCreateTable[n].liveCount;
}

int NPC_generateFromCreate(int n) {
    if (n < 0 || n >= NpcCreateNum || !NpcCreateTable[n].use) return 0;
    NpcCreateEntry& e = NpcCreateTable[n];
    if (MAP_getFloorIndex(__LINE__, e.mapId, e.floor) < 0) {
        CONSOLE_printf("%s:%d no map err:( %d, %d,%d,%d)", kSourceName, __LINE__, e.mapId, e.floor, e.x1,
                       e.y1);
        return 0;
    }
    const int w = e.x2 - e.x1 + 1;
    const int h = e.y2 - e.y1 + 1;
    // A rectangle whose corners are swapped holds no cell: it makes nothing, whatever its rules.
    if (w <= 0 || h <= 0) return 0;
    if (e.anyTime == 0 && !areaHasPlayer(e.mapId, e.floor, e.x1, e.y1, e.x2, e.y2)) return 0;
    int x = 0;
    int y = 0;
    chooseCell(e, w, h, &x, &y);
    if (e.nearPlayers == 0 && areaHasPlayer(e.mapId, e.floor, x - kNearPlayerReach, y - kNearPlayerReach,
                                            x + kNearPlayerReach, y + kNearPlayerReach))
        return 0;
    // A one-cell rule places its NPC even where nobody can walk.
    if ((e.x1 != e.x2 || e.y1 != e.y2) && !MAP_walkAble(e.mapId, e.floor, x, y)) {
        if (SetupConfig.debuglevel > 4 && x == e.x1 && y == e.y1) {
            CONSOLE_warnTag();
            CONSOLE_msg(452, e.mapId, e.floor, x, y, e.name, e.key2);
        }
        return 0;
    }
    if (e.flags == kFlagsDefaultMark) e.flags = kFlagsDefault;
    // The blocked mark stays even when a later step fails.
    if ((e.flags & kFlagsBlockBoth) == kFlagsBlockBoth) markBlocked(e, x, y);

    Chara* c = CHAR_takeFreeEntry(kCharaListOther);
    if (!c) {
        CONSOLE_warnTag();
        CONSOLE_msg(453, e.mapId, e.floor, x, y);
        CONSOLE_warnTag();
        CONSOLE_msg(454);
        return 0;
    }
    CHAR_clearChara(c);
    if (!CHAR_initChara(c, CHAR_TYPENPC)) {
        CHAR_freeChara(c);
        return 0;
    }
    fillRecord(c, e, n, x, y);
    if (!CHAR_runInitCallbacks(c)) {
        CHAR_freeChara(c);
        return 0;
    }
    // The object goes where the NPC stands after its init: a house master whose house is rented has
    // already taken its rented place.
    const int map = CHAR_getInt(c, CHAR_MAPID), floor = CHAR_getInt(c, CHAR_FLOOR);
    const int cx = CHAR_getInt(c, CHAR_X), cy = CHAR_getInt(c, CHAR_Y);
    ObjectRecord o = OBJECT_makeAt(OBJTYPE_CHARA, CHAR_getInt(c, CHAR_INDEX), map, floor, cx, cy);
    const int obj = OBJECT_addObject(&o);
    if (obj == -1) {
        CHAR_freeChara(c);
        return 0;
    }
    CHAR_setInt(c, CHAR_OBJINDEX, obj);
    if (CHAR_getInt(c, CHAR_NPC_EVENTTYPE) != 0) MAP_sendArroundMapdata(map, floor, cx, cy);
    CHAR_sendCharaToAround(obj, 0, 1);
    CHAR_sendObjectToAround(obj);
    return 1;
}
