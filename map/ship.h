#pragma once
// Ships and harbours: the two tables read at start-up, the ship index, the timetable step of the
// main loop, the crew notices, the arrival times and boarding and leaving a ship. The records
// themselves (ShipRecord, ShipStop) are in map/map_services.h, which the main loop and start-up see.

#include <cstdint>

#include "map/map_services.h"

struct Chara;

struct HarbourRecord {
    int32_t id;
    int32_t mapid;
    int32_t floor;
    int32_t boardx, boardy;  // landing point of a character leaving a ship here
    int32_t shipx, shipy;    // cell of the docked ship's object
    char name[32];
};
extern HarbourRecord* HarbourTable;
extern int HarbourTableNum;

// Size of the buffer SHIP_makeNoticeText writes into.
constexpr int SHIP_NOTICE_SIZE = 256;
// The docking after an arrival always lasts this long.
constexpr int SHIP_DOCKSECS = 15;
enum ShipState : int32_t {
    SHIP_STATE_NEW = 0,
    SHIP_STATE_LYING = 1,
    SHIP_STATE_SAILING = 2,
    SHIP_STATE_DOCKING = 3,
};

// The readers of the harbour and the ship file (1 read, 0 failure). The ship file's index needs
// every route from 0 to the largest to have a ship.
int SHIP_readHarbourFile(const char* path);
int SHIP_readShipFile(const char* path);
// Reads both files from these paths and prepares every ship (SHIP_initShip uses setup.cf's names).
int SHIP_initShipFrom(const char* harbourPath, const char* shipPath);
// Releases both tables and their indexes (tests and a second start-up in one process).
void SHIP_endShip();

// Harbour of an id, or null (nothing printed).
const HarbourRecord* SHIP_getHarbour(int harbourId);
// Harbour name; "" (with a warning line) for an id without a row.
const char* SHIP_getHarbourName(int harbourId);

// Leaving a ship at the harbour where it lies: 0 may leave (and, with warp, the character and its
// party stand on the harbour's landing point), 1 bad ship, 2 not lying at a harbour, 3 the harbour
// is not known, 5 the warp failed.
int SHIP_checkRide(Chara* chara, int shipId, int warp);
// Boarding at a harbour: 0 may board (with warp: the party stands on the deck point), 1 bad ship,
// 2 not lying at a harbour, 3 lying at another one, 5 the warp failed.
int SHIP_checkRideAtHarbour(Chara* chara, int shipId, int harbourId, int warp);

// The leg index of a ship, kept inside the stops table.
int SHIP_legOf(const ShipRecord& s);
// base + secs, held within 32 bits (times of files with huge values stay defined).
int32_t SHIP_addSeconds(int32_t base, int64_t secs);
// The image code -(harbour x 100) - kind of a harbour seen beside a deck, held within 32 bits.
int32_t SHIP_harbourImageCode(int32_t harbourId, int kind);

// Main loop, every pass: the periodic notices and at most one state change of every ship.
void SHIP_loop();
