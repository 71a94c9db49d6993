// Dropping a pet on the ground: where a pet may lie, how many lie on a floor, and taking a pet out of
// its owner's slot onto a cell beside the owner or onto a given cell.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "map/house.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"

namespace {

constexpr const char* kSrc = "char/pet_drop";
constexpr int kMsgRoomFullOfPets = 530;   // "这里已经不能再放宠物了。"
constexpr int kMsgPetDropped = 536;       // "放下%s (%s:%d,%d) "
constexpr int kMsgNoRoomForLying = 1508;  // "这里已经不能再放宠物了。"
constexpr int kStateRest = 3;             // put down beside the owner, its object on the map
constexpr int kStateMask = 0x1000000;     // the state field of the slot's status text
constexpr int kAllFields = -1;
constexpr int kDirections = 8;
// Pet mail carries its pets to this cell, of which the owner is not told.
constexpr int kMailMapSet = MAPSET_NORMAL;
constexpr int kMailFloor = 888;

bool isPlayer(const Chara* c) {
    return c && CHAR_CheckPlayerPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

struct Cell {
    int mapSet, floor, x, y;
};

// The cell one step from the owner in direction d.
Cell stepFrom(const Chara* c, int d) {
    d = ((d % kDirections) + kDirections) % kDirections;
    return {c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X] + CHAR_directionTable[d].dx,
            c->data[CHAR_Y] + CHAR_directionTable[d].dy};
}

// The cell beside the owner: in front, its own cell, then the seven other neighbours clockwise from
// the front; its own cell when none will take a pet.
Cell besideOwner(const Chara* c) {
    const int facing = c->data[CHAR_DIR];
    const Cell own = {c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]};
    Cell order[kDirections + 1];
    order[0] = stepFrom(c, facing);
    order[1] = own;
    for (int i = 1; i < kDirections; ++i) order[i + 1] = stepFrom(c, facing + i);
    for (const Cell& cell : order)
        if (PET_checkDropPosition(cell.mapSet, cell.floor, cell.x, cell.y)) return cell;
    return own;
}

// The pet limit of a house room floor; -1 for a floor that is no known room.
int roomPetLimit(int floor) {
    return HOUSE_getRoomData(HOUSE_getFloorRoomId(floor), HOUSE_FIELD_PETMAX);
}

bool roomIsFull(int mapSet, int floor) {
    const int limit = roomPetLimit(floor);
    return limit < 0 || PET_countLyingPets(mapSet, floor) >= limit;
}

void sendText(Chara* c, const char* text) {
    CHAR_sendSystemMessage(c, text);
}

// A world object for the pet on the cell, facing away from the owner's front; -1 when the table is full.
int placeObject(Chara* owner, Chara* pet, const Cell& cell) {
    const ObjectRecord templ =
        OBJECT_makeAt(OBJTYPE_CHARA, pet->data[CHAR_INDEX], cell.mapSet, cell.floor, cell.x, cell.y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) return -1;
    pet->data[CHAR_OBJINDEX] = obj;
    pet->data[CHAR_POSE] = -1;
    pet->data[CHAR_DIR] = (owner->data[CHAR_DIR] + 4) % kDirections;
    return obj;
}

// The owner's notice of the drop: the pet's given name (else its name), the floor's name up to its
// first "|", and the cell.
void tellDropped(Chara* owner, Chara* pet, const Cell& cell) {
    const char* given = CHAR_getChar(pet, CHAR_OWNTITLE);
    const char* name = given[0] ? given : CHAR_getChar(pet, CHAR_NAME);
    char floorName[256] = "";
    MAP_getFloorName(cell.mapSet, cell.floor, floorName);
    if (char* bar = std::strchr(floorName, '|')) *bar = '\0';
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgPetDropped, name, floorName, cell.x, cell.y);
    sendText(owner, text);
}

}  // namespace

int PET_checkDropPosition(int mapSet, int floor, int x, int y) {
    if (!MAP_walkAble(mapSet, floor, x, y)) return 0;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link || x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return 0;
    for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) {
        if (o->type == OBJTYPE_CHARA || o->type == OBJTYPE_GOLD) return 0;
        // A buried (shovel-flagged) item leaves the cell free.
        if (o->type == OBJTYPE_ITEM && ITEM_isLive(o->index) &&
            !(ITEM_getInt(o->index, ITEMSET_OTHERFLG) & ITEM_OTHERFLG_SHOVEL_BIT))
            return 0;
    }
    return 1;
}

int PET_countLyingPets(int mapSet, int floor) {
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link) return 0;
    int pets = 0;
    for (int i = 0; i < f->xsize * f->ysize; ++i) {
        for (const ObjectRecord* o = f->link[i]; o; o = o->next) {
            if (o->type != OBJTYPE_CHARA) continue;
            const Chara* c = CHAR_getCharPointer(o->index);
            if (c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET &&
                c->data[CHAR_PET_DEPARTUREBATTLESTATUS] != kStateRest)
                ++pets;
        }
    }
    return pets;
}

int PET_dropPet(Chara* owner, int petSlot, int mapSet, int floor, int x, int y) {
    if (!isPlayer(owner) || owner->data[CHAR_BATTLEMODE] != 0) return 0;
    if (petSlot < 0 || petSlot >= CHAR_MAXPETHAVE) return 0;
    Chara* pet = CHAR_getPet(owner, petSlot);
    if (!pet || !CHAR_CheckCharPointer(pet)) return 0;
    Cell cell;
    int obj = -1;
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kStateRest) {
        // Already on the ground beside the owner: it stays where it lies.
        cell = {pet->data[CHAR_MAPID], pet->data[CHAR_FLOOR], pet->data[CHAR_X], pet->data[CHAR_Y]};
        if (cell.mapSet == MAPSET_HOUSE &&
            PET_countLyingPets(cell.mapSet, cell.floor) >= roomPetLimit(cell.floor)) {
            sendText(owner, TRANSLATE_getText(kMsgNoRoomForLying));
            return 0;
        }
        obj = pet->data[CHAR_OBJINDEX];
    } else {
        const bool beside = mapSet == -1 || floor == -1;
        const int targetSet = beside ? owner->data[CHAR_MAPID] : mapSet;
        const int targetFloor = beside ? owner->data[CHAR_FLOOR] : floor;
        if (targetSet == MAPSET_HOUSE && pet->data[CHAR_PET_MAILMODE] == 0 &&
            roomIsFull(targetSet, targetFloor)) {
            sendText(owner, TRANSLATE_getText(kMsgRoomFullOfPets));
            return 0;
        }
        if (owner->data[CHAR_RIDEPET] == petSlot) PET_recallWalkingPet(owner);
        if (beside) {
            cell = besideOwner(owner);
        } else {
            cell = {mapSet, floor, x, y};
            if (!MAP_walkAble(mapSet, floor, x, y)) {
                CONSOLE_printf("%s:%d map walkable err\n", kSrc, __LINE__);
                return 0;
            }
        }
        const int zero = 0;
        if (NPC_Lua_CallEvent2(Script_Lua, LuaEvent::PetDropEvent, &zero, owner->data[CHAR_INDEX], petSlot) <
            0)
            return 0;
        // The script may have taken the pet meanwhile.
        if (CHAR_getPet(owner, petSlot) != pet || !CHAR_CheckCharPointer(pet)) return 0;
        obj = placeObject(owner, pet, cell);
        if (obj < 0) return 0;
    }
    CHAR_removePet(owner, petSlot);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 0;
    pet->data[CHAR_PET_KEEPSTILL] = 0;
    pet->data[CHAR_MAPID] = cell.mapSet;
    pet->data[CHAR_FLOOR] = cell.floor;
    pet->data[CHAR_X] = cell.x;
    pet->data[CHAR_Y] = cell.y;
    if (owner->data[CHAR_DEFAULTPET] == petSlot) {
        owner->data[CHAR_DEFAULTPET] = -1;
        CHAR_sendIsSy(owner, petSlot, kStateMask);
    }
    CHAR_sendObjectToAround(obj);
    CHAR_sendIsSy(owner, petSlot, kAllFields);
    if (obj >= 0) ObjectTable[obj].deltime = NowTime.sec;
    if (!(cell.mapSet == kMailMapSet && cell.floor == kMailFloor)) tellDropped(owner, pet, cell);
    LOG_pet(CHAR_getChar(owner, CHAR_CDKEY), CHAR_getChar(owner, CHAR_NAME), CHAR_getChar(pet, CHAR_NAME),
            CHAR_getChar(pet, CHAR_OWNTITLE), pet->data[CHAR_LV], "Drop", cell.mapSet, cell.floor, cell.x,
            cell.y);
    if (owner->data[CHAR_WALKINGPET] == petSlot) {
        owner->data[CHAR_WALKINGPET] = -1;
        CHAR_sendObjectToAround(owner->data[CHAR_OBJINDEX]);
    }
    return 1;
}
