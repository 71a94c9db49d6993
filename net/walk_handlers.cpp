// Handlers of the walk message with its speed check, the map-area request, turning on the spot and
// acting on an event cell (the NPCs' event routines, the floors' warp objects and the house doors).

#include <cstdint>
#include <cstdio>
#include <vector>

#include "char/char_base.h"
#include "char/char_item_floor.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/shutdown.h"
#include "core/util.h"
#include "db/db_services.h"
#include "map/house.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

constexpr double kWalkSpeedLimit = 4.85;  // cells per second
constexpr int kOverSpeedPercent = 25;
constexpr int kMapRequestRange = 23;
constexpr int kDebugWalkStart = 2000;
constexpr int kDebugWalkEnd = 2001;
constexpr int kObjectsOnCell = 64;

// The walk check's state of one connection. The connection record has no room for it, so it lives
// here, keyed by the connection's serial number: a new connection on the same descriptor starts over.
struct WalkCheck {
    int32_t serial = -1;
    ServerTime time{0, 0};
    bool timeSet = false;
    int32_t x = 0, y = 0, floor = 0;
    // 64 bits: the walked distance only grows, and a connection may walk for days.
    int64_t distance = 0;
    int64_t overSpeed = 0;
    int64_t worst = 0;
    int64_t distanceAtWorst = 0;
};
std::vector<WalkCheck> g_walkChecks;

WalkCheck& walkCheckOf(int fd) {
    if (static_cast<int>(g_walkChecks.size()) < ConnectTableSize)
        g_walkChecks.resize(static_cast<size_t>(ConnectTableSize));
    WalkCheck& w = g_walkChecks[static_cast<size_t>(fd)];
    if (w.serial != ConnectTable[fd].serial) {
        w = WalkCheck{};
        w.serial = ConnectTable[fd].serial;
    }
    return w;
}

Chara* characterOf(int fd) {
    if (!CONNECT_checkFd(fd)) return nullptr;
    Chara* c = ConnectTable[fd].chara;
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

// How an over-speed walker is closed: an error strike, the closed flag (the input pass closes the
// connection) and, with highspeedblock, the account disabled.
void closeOverSpeed(int fd, Chara* c) {
    ConnectTable[fd].errorCount += 1;
    ConnectTable[fd].closed = 1;
    if (GameRules.highspeedblock == 1) {
        DB_disableAccount(c);
        CONSOLE_printf("Player(%s) over speed,block! ", CHAR_getChar(c, CHAR_NAME));
    }
}

// The speed check of a walk message: the length of the step since the last walk message and the
// over-speed judgement; the length that counts towards the walked distance. The coordinates are
// on the character's floor (checked before), so the step stays within the floor's size.
int64_t judgeSpeed(int fd, Chara* c, WalkCheck& w, int x, int y) {
    if (w.x == 0 || c->data[CHAR_FLOOR] != w.floor) return 0;
    const int64_t dx = static_cast<int64_t>(w.x) - x, dy = static_cast<int64_t>(w.y) - y;
    const int64_t length = dx != 0 ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    if (!w.timeSet) return length;
    const int64_t secs = static_cast<int64_t>(NowTime.sec) - w.time.sec;
    double elapsed;
    if (secs > 2) {
        elapsed = 3.0;
    } else {
        elapsed = static_cast<double>(secs) + (NowTime.usec - w.time.usec) / 1000000.0;
        if (elapsed <= 0) elapsed = 1.0;
    }
    if (static_cast<double>(length) / elapsed <= kWalkSpeedLimit) return length;
    ++w.overSpeed;
    if (w.distance > GameRules.highspeedmovenum) {
        const int64_t percent = w.overSpeed * 100 / w.distance;
        if (percent > kOverSpeedPercent) {
            if (percent >= w.worst) {
                w.worst = percent;
                w.distanceAtWorst = w.distance;
            }
            closeOverSpeed(fd, c);
        }
    }
    return length;
}

bool within(int v, int centre, int range) {
    return v >= centre - range && v <= centre + range;
}

}  // namespace

// zA <x:i> <y:i> <route:s> <sequence:i>
void kwelproto_zA_recv(int fd, const KwelArgs& a) {
    DebugPoint = kDebugWalkStart;
    Chara* c = characterOf(fd);
    if (!c) return;
    const int x = a.i(1), y = a.i(2), sequence = a.i(4);
    const char* route = a.s(3);
    if (GameRules.anitcheatingflg == 0) {
        CHAR_parseWalkArray(fd, x, y, route, sequence);
        DebugPoint = kDebugWalkEnd;
        return;
    }
    WalkCheck& w = walkCheckOf(fd);
    // A position off the floor is no step a client can take: measured, it would make any length
    // (and, added to the walked distance, dilute every later judgement to nothing). It never
    // enters the check. A walk of the current walk sequence closes the walker as over-speed; one
    // of an older sequence (sent before a warp, from the floor before) is left to the walk code,
    // which drops it.
    if (!MAP_IsValidCoordinate(c->data[CHAR_MAPID], c->data[CHAR_FLOOR], x, y)) {
        if (sequence == c->data[CHAR_WALKSEQNO]) {
            ++w.overSpeed;
            closeOverSpeed(fd, c);
        } else {
            CHAR_parseWalkArray(fd, x, y, route, sequence);  // its route check, then it drops the walk
        }
        DebugPoint = kDebugWalkEnd;
        return;
    }
    const int64_t length = judgeSpeed(fd, c, w, x, y);
    CHAR_parseWalkArray(fd, x, y, route, sequence);
    w.time = NowTime;
    w.timeSet = true;
    w.x = x;
    w.y = y;
    if (CHAR_CheckCharPointer(c)) w.floor = c->data[CHAR_FLOOR];
    w.distance += length;
    DebugPoint = kDebugWalkEnd;
}

// UUN <map:i> <floor:i> <x1:i> <y1:i> <x2:i> <y2:i>  ->  aBS
void kwelproto_UUN_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd)) return;
    Chara* c = ConnectTable[fd].chara;
    if (!c || !CHAR_CheckPlayerPointer(c)) {
        ConnectTable[fd].closed = 1;
        return;
    }
    const int map = a.i(1), floor = a.i(2), x1 = a.i(3), y1 = a.i(4), x2 = a.i(5), y2 = a.i(6);
    // Only the floor the character stands on may be read: a request for any other floor (even one
    // that shares only the map set or only the floor number) closes the connection.
    if (map != c->data[CHAR_MAPID] || floor != c->data[CHAR_FLOOR]) {
        ConnectTable[fd].closed = 1;
        return;
    }
    const int cx = c->data[CHAR_X], cy = c->data[CHAR_Y];
    if (!within(x1, cx, kMapRequestRange) || !within(x2, cx, kMapRequestRange) ||
        !within(y1, cy, kMapRequestRange) || !within(y2, cy, kMapRequestRange))
        return;
    const UtilRect rect{x1, y1, x2 - x1, y2 - y1};
    UtilRect clipped{};
    const char* text = MAP_getMapDataString(map, floor, &rect, &clipped);
    if (!text) return;
    kwelproto_aBS_send(fd, map, floor, clipped.x, clipped.y, clipped.x + clipped.width,
                       clipped.y + clipped.height, text);
}

// fIM <x:i> <y:i> <direction:i>: pick up in front, or turn.
void kwelproto_fIM_recv(int fd, const KwelArgs& a) {
    Chara* c = characterOf(fd);
    if (!c) return;
    CHAR_setPosition(c, a.i(1), a.i(2));
    if (!CHAR_CheckCharPointer(c) || c->data[CHAR_BATTLEMODE] != 0) return;
    const int dir = a.i(3);
    if (dir == c->data[CHAR_DIR]) {
        if (!CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED)) CHAR_pickUp(c, dir);
        return;
    }
    c->data[CHAR_DIR] = ((dir % 8) + 8) % 8;
    CHAR_sendCharaToAround(c->data[CHAR_OBJINDEX], CHAR_ACTTURN, 0);
}

namespace {

// A house room's door: the party leaves by the room's stored exit. An exit that leads nowhere fails the
// warp, which puts each traveller back onto its own cell.
int leaveHouseRoom(Chara* c, int floor) {
    const int room = HOUSE_getFloorRoomId(floor);
    if (room < 1 || room >= HouseRoomIndexSize || HouseRoomIndex[room] < 0)
        CONSOLE_printf("%s:%d readmap.c:[%d] from [%d]err mapid[%d] floorid[%d]\n", __FILE__, __LINE__,
                       __LINE__, __LINE__, MAPSET_HOUSE, floor);
    int exit[4];
    for (int f = 0; f < 4; ++f) exit[f] = HOUSE_getRoomData(room, HOUSE_ROOM_EXIT_MAP + f);
    CHAR_warpWithParty(c, exit[0], exit[1], exit[2], exit[3]);
    return 1;
}

// The floor's warp object: the leader to its destination, then every member to where the leader arrived.
int takeWarpObject(Chara* c, const ObjectRecord& o) {
    const int wm = o.warpmapid, wf = o.warpfloor, wx = o.warpx, wy = o.warpy;
    Chara* members[CHAR_PARTYMAX] = {c};
    if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_NONE)
        for (int p = 0; p < CHAR_PARTYMAX; ++p) members[p] = CHAR_partyMember(c, p);
    Chara* leader = members[0] ? members[0] : c;
    CHAR_WARP(leader, wm, wf, wx, wy);
    for (int p = 1; p < CHAR_PARTYMAX; ++p)
        if (members[p] && CHAR_CheckCharPointer(members[p]))
            CHAR_WARP(members[p], leader->data[CHAR_MAPID], leader->data[CHAR_FLOOR], leader->data[CHAR_X],
                      leader->data[CHAR_Y]);
    return 1;
}

// The objects of the target cell: the first NPC whose event number is the client's runs the routine of
// that number, or the first warp object answers the warp event; its result answers the client. False
// when nothing there matches.
bool runCellEvent(Chara* c, int kind, int mapid, int floor, int tx, int ty, int* result) {
    int objs[kObjectsOnCell];
    const int n = CHAR_getObjectsAtPoint(objs, kObjectsOnCell, mapid, floor, tx, ty);
    for (int i = 0; i < n; ++i) {
        const ObjectRecord& o = ObjectTable[objs[i]];
        if (o.type == OBJTYPE_CHARA) {
            Chara* npc = CHAR_getCharPointer(o.index);
            if (!npc || npc->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER || npc->data[CHAR_NPC_EVENTTYPE] != kind)
                continue;
            *result = NPC_runEventObjectHandler(kind, c, npc, floor, tx, ty);
            return true;
        }
        if (o.type == OBJTYPE_WARPPOINT && kind == NPC_EVENT_TYPE_WARP_OBJECT) {
            *result = takeWarpObject(c, o);
            return true;
        }
    }
    return false;
}

}  // namespace

// pg <eventKind:i> <tag:i> <x:i> <y:i> <direction:i>  ->  EZ <tag:i> <result:i>
void kwelproto_pg_recv(int fd, const KwelArgs& a) {
    if (!CONNECT_checkFd(fd) || ConnectTable[fd].state != CONNECT_STATE_LOGIN ||
        ConnectTable[fd].loginState != LOGIN_IN_WORLD)
        return;
    Chara* c = characterOf(fd);
    if (!c) return;
    const int kind = a.i(1), tag = a.i(2), dir = a.i(5);
    CHAR_setPosition(c, a.i(3), a.i(4));
    if (!CHAR_CheckCharPointer(c)) return;
    if (kind >= NPC_EVENT_KIND_NUM) {
        kwelproto_EZ_send(fd, tag, 0);
        return;
    }
    const int mapid = c->data[CHAR_MAPID], floor = c->data[CHAR_FLOOR];
    int tx = c->data[CHAR_X], ty = c->data[CHAR_Y];
    if (dir >= 0 && dir <= 7) {
        tx += CHAR_directionTable[dir].dx;
        ty += CHAR_directionTable[dir].dy;
    }
    int tile = 0, image = 0;
    if (mapid == MAPSET_HOUSE && kind == NPC_EVENT_TYPE_WARP_OBJECT &&
        MAP_getTileAndObj(mapid, floor, tx, ty, &tile, &image) == 1 && tile == MAP_HOUSE_DOOR_TILE) {
        kwelproto_EZ_send(fd, tag, leaveHouseRoom(c, floor));
        return;
    }
    int result = 0;
    if (!runCellEvent(c, kind, mapid, floor, tx, ty, &result)) {
        CONSOLE_printf("err :not found eventobject : event [%d] map[%d] fl[%d] x[%d] y[%d]\n", kind, mapid,
                       floor, tx, ty);
        if (kind == NPC_EVENT_NONE || kind == NPC_EVENT_WARP ||
            (kind >= NPC_EVENT_WARP_6 && kind <= NPC_EVENT_TYPE_WARP_OBJECT)) {
            CONSOLE_printf("warp to from point\n");
            CHAR_WARP(c, mapid, floor, c->data[CHAR_X], c->data[CHAR_Y]);
        }
        MAP_sendArroundMapdata(mapid, floor, tx, ty);
        ConnectTable[fd].errorCount += 1;
    }
    kwelproto_EZ_send(fd, tag, result);
}
