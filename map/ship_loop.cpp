// The ship timetable: every main-loop pass moves each ship on through lying at a harbour, sailing
// and docking, places and removes its two world objects, tells the clients around them and gives the
// crew's notices to the players of the ship's floors. Boarding and leaving a ship check its state.

#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/ship.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

// Moves each ship through its timetable: SHIP_loop calls shipStep, which sends a due notice and
// then makes at most one state change once the deadline is reached. A stop entry holds the wait
// before a leg, its sailing time and the harbour reached, so leg points at the coming harbour
// while harbourid keeps the last one until docking ends. The indexes dockobj and deckobj are
// filled at the start and at docking and given back in depart; -1 means nothing stands on the map.
// Boarding and leaving read the same records.
constexpr const char* kUnit = "ship";
constexpr int kNoticeColor = 4;
constexpr int kAround = 11;  // cells on each side of an object whose players are told about it
// The deck cells whose players see the harbour image beside the deck.
constexpr int kDeckX0 = 2, kDeckX1 = 24, kDeckY0 = 9, kDeckY1 = 31;
// The centre of the deck rectangle above: 13 - 11 = 2, 13 + 11 = 24, 20 - 11 = 9 and 20 + 11 = 31.
// The arrival and departure images thus reach the same cells, so change these numbers and kAround
// together.
constexpr int kDeckObjX = 13, kDeckObjY = 20;

enum ShipMessage : int {
    MSG_DEPART = 1420,
    MSG_ARRIVED = 1421,
    MSG_LEAVING_SOON = 1422,
    MSG_LEAVING_IN = 1423,
    MSG_ENTERING_SOON = 1424,
    MSG_ARRIVING_IN = 1425,
};

// The thousands of the ship id: 3002 gives route 3, with image code 301 at docking and 303 on
// departure. Ids below 1000 give route 0, which gets no deck object.
int routeOf(const ShipRecord& s) {
    return s.shipid / 1000;
}

// The connection of a player character standing in an object list, or -1.
int playerFdOf(const ObjectRecord* o) {
    if (o->type != OBJTYPE_CHARA) return -1;
    Chara* c = CHAR_getCharPointer(o->index);
    if (!c || !c->data[CHAR_USE] || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return -1;
    return CONNECT_getFdFromChar(c);
}

// Calls f(fd) for every connected player on the cells x0..x1, y0..y1 of a floor; cells off it are
// passed over.
template <typename F>
void forPlayersOnCells(int mapid, int floor, int x0, int y0, int x1, int y1, F f) {
    FloorRecord* fl = MAP_getFloor(__LINE__, mapid, floor);
    if (!fl) return;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (x < 0 || y < 0 || x >= fl->xsize || y >= fl->ysize) continue;
            // The next pointer is read after f has run, so f must not remove or move objects.
            for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, mapid, floor, x, y); o; o = o->next) {
                const int fd = playerFdOf(o);
                if (fd >= 0) f(fd);
            }
        }
    }
}

template <typename F>
void forPlayersAround(int mapid, int floor, int x, int y, F f) {
    forPlayersOnCells(mapid, floor, x - kAround, y - kAround, x + kAround, y + kAround, f);
}

// The seconds until a state ends, by the clock of this pass.
int64_t secsLeft(const ShipRecord& s) {
    return static_cast<int64_t>(s.deadline) - NowTime.sec;
}

// A notice interval for "t seconds to go": t mod 60, or a whole minute when that is not above 0.
int64_t minuteRest(int64_t t) {
    // 615 gives 15, so the following notice falls near a whole minute to go; 600 and -5 both give
    // 60, which keeps the next notice in the future.
    const int64_t r = t % 60;
    return r > 0 ? r : 60;
}

void sendNotice(ShipRecord* ship, int kind) {
    char text[SHIP_NOTICE_SIZE];
    SHIP_makeNoticeText(ship, text, kind);
    if (text[0]) SHIP_noticeToRouteFloors(ship, text);
}

// Takes one of the ship's objects off the map when it is still the ship's; its cell, or false.
bool takeObject(int32_t* objIndex, int type, int shipId, ObjectRecord* where) {
    const int n = *objIndex;
    *objIndex = -1;
    if (n < 0 || n >= ObjectTableNum || !ObjectTable) return false;
    const ObjectRecord& o = ObjectTable[n];
    if (o.type != type || o.index != shipId) return false;  // the slot no longer holds this ship
    *where = o;
    // The copy above has to come first: o refers to the table slot, and the caller still needs the
    // cell to tell the players around it.
    OBJECT_removeObject(n);
    return true;
}

void depart(ShipRecord& s, int now) {
    const int leg = SHIP_legOf(s);
    // Sent while the state is still lying, because SHIP_noticeToRouteFloors includes the harbour's
    // floor only then; after the change below the players on the quay would miss it.
    sendNotice(&s, 1);
    s.departtime = now;
    s.state = SHIP_STATE_SAILING;
    s.deadline = SHIP_addSeconds(now, s.stop[leg].sailsecs);
    const int route = routeOf(s);
    ObjectRecord o{};
    if (s.dockobj >= 0 && takeObject(&s.dockobj, OBJTYPE_SHIP_HARBOUR, s.shipid, &o)) {
        forPlayersAround(o.mapid, o.floor, o.x, o.y, [&](int fd) {
            kwelproto_PVfz_send(fd, route * 100 + 3, o.mapid, o.floor, o.x, o.y);
        });
    }
    if (route >= 1 && s.deckobj >= 0 && takeObject(&s.deckobj, OBJTYPE_SHIP, s.shipid, &o)) {
        const int code = SHIP_harbourImageCode(s.harbourid, 3);
        const int sail = s.stop[leg].sailsecs;
        forPlayersAround(o.mapid, o.floor, o.x, o.y, [&](int fd) {
            kwelproto_PVfz_send(fd, code, o.mapid, o.floor, o.x, o.y);
            if (UTIL_random(0, 499) <= 99) {
                const int64_t r1 = UTIL_random(0, sail > 1 ? sail - 1 : 0);
                const int64_t r2 = UTIL_random(0, 99999);
                // The 64-bit product is clamped because a leg of 21475 seconds can already exceed
                // 2147483647.
                kwelproto_zzd_send(fd, 32, SHIP_addSeconds(0, r1 * 100000 + r2), "");
            }
        });
    }
    if (s.deckfloor != 0) {
        // The players aboard get the time up to the end of docking, 615 for a leg of 600 seconds.
        // The elapsed time sent with it is 0 here, since departtime was just set to now.
        const int total = SHIP_addSeconds(s.stop[leg].sailsecs, SHIP_DOCKSECS);
        for (int i = 0; i < CHAR_playerNum; ++i) {
            Chara* c = &CHAR_charaArray[i];
            if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
            if (c->data[CHAR_MAPID] != MAPSET_NORMAL || c->data[CHAR_FLOOR] != s.deckfloor) continue;
            const int fd = CONNECT_getFdFromChar(c);
            if (fd >= 0) kwelproto_PVfz_send(fd, route * 100, total, now - s.departtime, 0, 0);
        }
    }
    const ShipRecord* self = SHIP_getShip(s.shipid);
    s.noticetime = self
                       ? SHIP_addSeconds(now, minuteRest(SHIP_getArriveTime(s.shipid, s.stop[leg].harbourid)))
                       : SHIP_addSeconds(now, 60);
}

void shipStep(ShipRecord& s) {
    const int now = NowTime.sec;
    if (s.stopcount <= 0) return;  // a ship without a complete stop never starts
    // Runs before the state switch, so a notice due in the same pass as a change still describes
    // the old state. The comparison is strict: with noticetime 100 it goes out at 101.
    if (s.noticeon != 0 && s.noticetime < now) {
        switch (s.state) {
            case SHIP_STATE_LYING: {
                sendNotice(&s, 0);
                const int64_t d = secsLeft(s);
                // After a docking, with a wait of 200 seconds and a pass every second, notices go
                // out at 179, 119 and 59 seconds to go and read 3, 2 and 1 minutes. At 59 the
                // interval becomes 30, so a last one follows at 28, worded as leaving soon.
                s.noticetime = SHIP_addSeconds(now, d <= 65 ? 30 : minuteRest(d));
                break;
            }
            case SHIP_STATE_SAILING:
                sendNotice(&s, 0);
                s.noticetime = SHIP_addSeconds(now, minuteRest(SHIP_getNextArriveTime(s.shipid)));
                break;
            default:
                break;
        }
    }
    switch (s.state) {
        case SHIP_STATE_NEW:
            s.state = SHIP_STATE_LYING;
            s.leg = 0;
            // noticeon has two uses: zero switches the periodic notices off, and another value is
            // also the delay in seconds before the first one.
            s.noticetime = SHIP_addSeconds(now, s.noticeon);
            s.harbourid = s.startharbour;
            s.deadline = SHIP_addSeconds(now, s.stop[0].waitsecs);
            SHIP_putDockedObject(&s, s.startharbour);
            SHIP_putSailingObject(&s, s.startharbour);
            break;
        case SHIP_STATE_LYING:
            if (s.deadline <= now) depart(s, now);
            break;
        case SHIP_STATE_SAILING:
            if (s.deadline <= now) {
                const int h = s.stop[SHIP_legOf(s)].harbourid;
                s.deadline = SHIP_addSeconds(now, SHIP_DOCKSECS);
                s.state = SHIP_STATE_DOCKING;
                // Both objects appear as docking begins, but boarding is still refused until the
                // state becomes lying; harbourid and leg keep their old values until then.
                SHIP_putDockedObject(&s, h);
                SHIP_putSailingObject(&s, h);
            }
            break;
        case SHIP_STATE_DOCKING:
            if (s.deadline <= now) {
                // Must precede the change of leg, since the text names the harbour of the current
                // leg.
                sendNotice(&s, 2);
                s.harbourid = s.stop[SHIP_legOf(s)].harbourid;
                // Wraps to the first stop: with three stops the legs run 0, 1, 2, 0. The wait
                // below is read from the new leg, so waitsecs is the stay before sailing to that
                // entry's harbour, not the stay after reaching it.
                s.leg = SHIP_legOf(s) + 1 >= s.stopcount ? 0 : SHIP_legOf(s) + 1;
                s.state = SHIP_STATE_LYING;
                const int wait = s.stop[s.leg].waitsecs;
                s.deadline = SHIP_addSeconds(now, wait);
                s.noticetime = SHIP_addSeconds(now, minuteRest(wait));
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Kinds 1 and 2 announce a departure and an arrival whatever the state; other kinds are worded by
// the state and the seconds left. A null ship or a leg outside 0 to 4 leaves the text empty, and
// sendNotice then sends nothing.
void SHIP_makeNoticeText(ShipRecord* ship, char* text, int kind) {
    if (!text) return;
    text[0] = '\0';
    if (!ship || ship->leg > 4 || ship->leg < 0) return;
    const char* name = SHIP_getHarbourName(ship->stop[ship->leg].harbourid);
    const int64_t s = secsLeft(*ship);
    if (kind == 1) {
        TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_DEPART, name);
    } else if (kind == 2) {
        TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_ARRIVED, name);
    } else if (ship->state == SHIP_STATE_LYING) {
        // With 20 added, 40 to 99 seconds read as 1 minute and 100 as 2. Below 40 the division
        // would give 0, so the other wording takes over.
        if (s >= 40)
            TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_LEAVING_IN, static_cast<int>((s + 20) / 60), name);
        else
            TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_LEAVING_SOON, ship->name, name);
    } else if (s <= 24) {
        TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_ENTERING_SOON, name);
    } else {
        // This branch starts at 25 seconds, where 25 + 35 just makes 1 minute; 84 still reads 1
        // and 85 reads 2.
        TRANSLATE_format(text, SHIP_NOTICE_SIZE, MSG_ARRIVING_IN, static_cast<int>((s + 35) / 60), name);
    }
}

void SHIP_noticeToRouteFloors(ShipRecord* ship, const char* text) {
    if (!ship || !text) return;
    int harbourFloor = 0;
    // Outside this state harbourFloor stays 0 and matches nobody, because floor 0 is skipped
    // below; zero entries in routefloor cannot match for the same reason.
    if (ship->state == SHIP_STATE_LYING) {
        const HarbourRecord* h = SHIP_getHarbour(ship->harbourid);
        if (h)
            harbourFloor = h->floor;
        else
            CONSOLE_printf("%s:%d Ship id = %d\n", kUnit, __LINE__, ship->harbourid);
    }
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1 || c->data[CHAR_MAPID] != MAPSET_NORMAL) continue;
        const int floor = c->data[CHAR_FLOOR];
        if (floor == 0) continue;  // only the ship's non-zero floors count
        bool hears = floor == ship->deckfloor || floor == harbourFloor;
        for (int f = 0; f < 12 && !hears; ++f) hears = floor == ship->routefloor[f];
        if (hears) CHAR_talkToCliNoSpeaker(c, text, kNoticeColor);
    }
}

void SHIP_putDockedObject(ShipRecord* ship, int harbourId) {
    if (!ship) return;
    // Overwrites the index without removing an earlier object, so that one must have been taken
    // off first, as depart does. An unknown harbour or a failed add leaves it negative, and depart
    // then has nothing to remove.
    ship->dockobj = -1;
    const HarbourRecord* h = SHIP_getHarbour(harbourId);
    if (!h) {
        CONSOLE_printf("%s:%d Ship id = %d\n", kUnit, __LINE__, harbourId);
        return;
    }
    if (SetupConfig.debuglevel > 4)
        CONSOLE_printf("%s:%d Ship POS = Id=%d(%d:%d:%d:%d) \n", kUnit, __LINE__, harbourId, h->mapid,
                       h->floor, h->shipx, h->shipy);
    const ObjectRecord templ =
        OBJECT_makeAt(OBJTYPE_SHIP_HARBOUR, ship->shipid, h->mapid, h->floor, h->shipx, h->shipy);
    ship->dockobj = OBJECT_addObject(&templ);
    if (ship->dockobj < 0) return;
    const int code = routeOf(*ship) * 100 + 1;
    forPlayersAround(h->mapid, h->floor, h->shipx, h->shipy,
                     [&](int fd) { kwelproto_PVfz_send(fd, code, h->mapid, h->floor, h->shipx, h->shipy); });
}

void SHIP_putSailingObject(ShipRecord* ship, int harbourId) {
    if (!ship) return;
    ship->deckobj = -1;
    if (routeOf(*ship) < 1) return;
    const ObjectRecord templ =
        OBJECT_makeAt(OBJTYPE_SHIP, ship->shipid, ship->deckmapid, ship->deckfloor, kDeckObjX, kDeckObjY);
    ship->deckobj = OBJECT_addObject(&templ);
    if (ship->deckobj < 0) return;
    const int code = SHIP_harbourImageCode(harbourId, 1);
    const int mapid = ship->deckmapid, floor = ship->deckfloor;
    forPlayersOnCells(mapid, floor, kDeckX0, kDeckY0, kDeckX1, kDeckY1,
                      [&](int fd) { kwelproto_PVfz_send(fd, code, mapid, floor, kDeckObjX, kDeckObjY); });
}

void SHIP_loop() {
    for (int i = 0; i < ShipTableNum; ++i) shipStep(ShipTable[i]);
}

int SHIP_checkRide(Chara* chara, int shipId, int warp) {
    const ShipRecord* s = SHIP_getShip(shipId);
    if (!s) return 1;
    // harbourid tells the ship's place only while it lies, so the state is tested before it is
    // used. Without warp this is a mere query and chara may be null; with warp a null chara gives
    // 5.
    if (s->state != SHIP_STATE_LYING) return 2;
    const HarbourRecord* h = SHIP_getHarbour(s->harbourid);
    if (!h) {
        CONSOLE_printf("%s:%d Ship id = %d\n", kUnit, __LINE__, s->harbourid);
        return 3;
    }
    if (warp && (!chara || !CHAR_warpWithParty(chara, h->mapid, h->floor, h->boardx, h->boardy))) return 5;
    return 0;
}

int SHIP_checkRideAtHarbour(Chara* chara, int shipId, int harbourId, int warp) {
    const ShipRecord* s = SHIP_getShip(shipId);
    if (!s) return 1;
    if (s->state != SHIP_STATE_LYING) return 2;
    if (s->harbourid != harbourId) return 3;
    if (warp && (!chara || !CHAR_warpWithParty(chara, s->deckmapid, s->deckfloor, s->deckx, s->decky)))
        return 5;
    return 0;
}
