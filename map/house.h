#pragma once
// Houses: the house table read from the house room file, the private room floors of map set 3 copied
// from each house's source floor, which room a character uses, moving and clearing rooms, and the
// owner of a house that a HouseMaster keeps (its door, its state file and its lease loop).

#include <cstdint>

struct Chara;

// The integer fields of a house row, in the order of the house room file's columns (0-14) and the
// three that start-up and play fill (15-17).
enum HouseFieldNo : int {
    HOUSE_FIELD_ROOMID = 0,
    HOUSE_FIELD_KIND = 1,  // 1 private (one room, one occupant), 0 one room per player entry, else one room
    HOUSE_FIELD_SRCFLOOR = 2,
    HOUSE_FIELD_EXITMAPID = 3,
    HOUSE_FIELD_EXITFLOOR = 4,
    HOUSE_FIELD_EXITX = 5,
    HOUSE_FIELD_EXITY = 6,
    HOUSE_FIELD_MARKX = 7,
    HOUSE_FIELD_MARKY = 8,
    HOUSE_FIELD_ITEMMAX = 9,
    HOUSE_FIELD_PETMAX = 10,
    HOUSE_FIELD_EXIT2MAPID = 11,
    HOUSE_FIELD_EXIT2FLOOR = 12,
    HOUSE_FIELD_EXIT2X = 13,
    HOUSE_FIELD_EXIT2Y = 14,
    HOUSE_FIELD_BASEFLOOR = 15,
    HOUSE_FIELD_LASTFLOOR = 16,
    HOUSE_FIELD_OCCUPANT = 17,
    HOUSE_FIELD_NUM = 18,
};
constexpr int HOUSE_FILE_COLUMNS = 15;
constexpr int HOUSE_KIND_PRIVATE = 1;
constexpr int HOUSE_KIND_PERPLAYER = 0;
constexpr int HOUSE_MARK_IMAGE = 1845;  // the tile of every room's mark cell (the door)

// What a HouseMaster keeps of its house: its own two places, the door it changes, the owner and the
// lease. It is the master's work block itself (216 bytes, integers 0-53), so nothing keeps a copy.
struct HouseMasterState {
    int32_t settingUp;  // 1 while the master is being set up: it only takes its place, nobody sees it move
    int32_t houseId;
    int32_t unused2;
    int32_t baseImage;  // the master's own image, shown while the house is free
    int32_t homeMap, homeFloor, homeX, homeY;
    int32_t rentedImage;  // shown while the house is rented
    int32_t rentedMap, rentedFloor, rentedX, rentedY;
    int32_t doorImage;                         // the second place's object while rented
    int32_t doorMap, doorFloor, doorX, doorY;  // its floor and cell also name the house file
    int32_t occupied;
    int32_t expiry;  // NowTime second
    int32_t deedId;  // the item a tenant gives up for the contract
    char key[64];
    char ownerName[32];
    char ownerAccount[32];
    int32_t ownerRegnum;
};
static_assert(sizeof(HouseMasterState) == 216, "the state is integers 0-53 of the master's work block");

struct HouseRoom {
    int32_t field[HOUSE_FIELD_NUM];
    Chara* master;            // the HouseMaster that sells this house, none until one registers
    HouseMasterState* state;  // that master's state
    char owneraccount[32];    // empty: no owner
    int32_t ownerregnum;
};

extern HouseRoom* HouseRoomTable;
extern int HouseRoomNum;
extern int32_t* HouseRoomIndex;  // house id -> row, -1 where no row has the id
extern int HouseRoomIndexSize;   // largest id + 1

// Reads a house room file into the table (the start-up step reads `houseroomfile`). 1, or 0.
int HOUSE_readHouseFile(const char* path);
// Releases the house table (tests and a second start-up in one process).
void HOUSE_endHouse();
// The row of a valid house id, or null (ids inside the range without a row print the roomid line).
HouseRoom* HOUSE_getRoom(const char* file, int line, int id);

int HOUSE_getRoomEndFloor(int id);
int HOUSE_getCharRoomFloor(Chara* chara, int id);
int HOUSE_setCharRoom(Chara* chara, int id, int expiry);
void HOUSE_moveRoom(Chara* chara, int fromId, int toId);
void HOUSE_evictFromHouse(Chara* master);

// A HouseMaster's set-up makes it the master of its house: 1, or 0 for an invalid house id. The master
// and its state are remembered either way, so releasing and the lease loop still reach its door and file.
int HOUSE_registerMaster(Chara* master, HouseMasterState* state);
int HOUSE_occupyHouse(Chara* master, HouseMasterState* state);
void HOUSE_releaseHouse(Chara* master);
void HOUSE_masterLoop(Chara* master);
int HOUSE_loadHouseFile(Chara* master, HouseMasterState* state);
// "house/<door floor>_<door x>_<door y>" into out.
void HOUSE_houseFilePath(const HouseMasterState* state, char* out, int size);

// 1 when one more item (pet) may lie on a floor: always outside map set 3; a room floor of no house,
// or one that holds its house's limit already, takes none.
int HOUSE_roomTakesItem(int mapSet, int floor);
int HOUSE_roomTakesPet(int mapSet, int floor);
