// Houses: the house table and its id index, the room floors of map set 3, which room a character
// uses, moving a character's room between houses, recording and clearing a room when its owner
// leaves, laying it out again at login, and the ownership a HouseMaster gives a house.

#include "map/house.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_item.h"
#include "char/char_item_floor.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_services.h"

HouseRoom* HouseRoomTable = nullptr;
int HouseRoomNum = 0;
int32_t* HouseRoomIndex = nullptr;
int HouseRoomIndexSize = 0;

namespace {

constexpr const char* kUnit = "map/house";
constexpr int kMsgHouseCount = 379;
constexpr int kMsgRoomNum = 380;
constexpr int kMsgOwnerAway = 1394;
constexpr int kMsgRoomName = 1395;
constexpr int kMsgNoLongerYours = 1396;
constexpr int kMsgHomeName = 1397;
constexpr int kMsgNobodysRoom = 2100;
constexpr int kRoomsBeyondPlayers = 10;  // an ordinary house has fdnum + 10 room floors
constexpr int kSpareRoomFloors = 10;
constexpr int kMasterLoopMs = 60000;

int clampToInt(const std::string& text) {
    return UTIL_atoiClamped(text.c_str());
}

// The rooms one house gets: one, or one per player entry and ten more for an ordinary house.
int roomCountOf(const HouseRoom& h) {
    return h.field[HOUSE_FIELD_KIND] == HOUSE_KIND_PERPLAYER ? SetupConfig.fdnum + kRoomsBeyondPlayers : 1;
}

bool isPrivate(const HouseRoom& h) {
    return h.field[HOUSE_FIELD_KIND] == HOUSE_KIND_PRIVATE;
}

// The house row a master registered, or null.
HouseRoom* roomOfMaster(const Chara* master) {
    if (!master) return nullptr;
    for (int i = 0; i < HouseRoomNum; ++i)
        if (HouseRoomTable[i].master == master) return &HouseRoomTable[i];
    return nullptr;
}

// The object indexes of one cell, taken before any of them moves.
std::vector<int> objectsOfCell(const FloorRecord* f, int x, int y) {
    std::vector<int> out;
    for (const ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) out.push_back(o->objindex);
    return out;
}

Chara* charaOfObject(const ObjectRecord& o) {
    if (o.type != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(o.index);
    return c && c->data[CHAR_USE] ? c : nullptr;
}

void sendSystemText(Chara* c, int msg) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(msg));
}

// Where a moved item or pet lands in the new room: its own cell when the new house is not private
// and the cell can be walked on there, else the new house's mark cell.
void landingCell(const HouseRoom& to, int newFloor, int x, int y, int* lx, int* ly) {
    if (!isPrivate(to) && MAP_walkAble(MAPSET_HOUSE, newFloor, x, y)) {
        *lx = x;
        *ly = y;
        return;
    }
    *lx = to.field[HOUSE_FIELD_MARKX];
    *ly = to.field[HOUSE_FIELD_MARKY];
}

// Takes a world object off its floor, telling those around.
void takeOffMap(int obj) {
    const ObjectRecord& o = ObjectTable[obj];
    CHAR_sendObjectDeleteToAround(o.mapid, o.floor, o.x, o.y, obj);
    OBJECT_removeObject(obj);
}

// The exit of the house a room floor belongs to; false when the floor carries no valid house.
bool exitOfFloor(int floor, bool ownerLeaving, int* exit) {
    const int id = HOUSE_getFloorRoomId(floor);
    const HouseRoom* h = id >= 1 && id < HouseRoomIndexSize && HouseRoomIndex[id] >= 0
                             ? &HouseRoomTable[HouseRoomIndex[id]]
                             : nullptr;
    if (!h) return false;
    const int first = ownerLeaving && h->field[HOUSE_FIELD_EXIT2FLOOR] != 0 ? HOUSE_FIELD_EXIT2MAPID
                                                                            : HOUSE_FIELD_EXITMAPID;
    for (int i = 0; i < 4; ++i) exit[i] = h->field[first + i];
    return true;
}

// Sends a player out of a room floor by the house's exit with a system message; with no valid house
// the player stays and still gets the message.
void sendOut(Chara* p, int floor, bool ownerLeaving, int msg) {
    int exit[4];
    if (exitOfFloor(floor, ownerLeaving, exit))
        CHAR_warp(__FILE__, __LINE__, p, exit[0], exit[1], exit[2], exit[3]);
    sendSystemText(p, msg);
}

// Sets the door object of a master's door cell and shows the cell around; 0 when it cannot be written.
int setDoor(const HouseMasterState* s, int image) {
    if (!MAP_setTileAndObj(s->doorMap, s->doorFloor, s->doorX, s->doorY, -1, image)) return 0;
    MAP_sendArroundMapdata(s->doorMap, s->doorFloor, s->doorX, s->doorY);
    return 1;
}

void makeHouseDir() {
    if (mkdir("house", 0755) != 0 && errno != EEXIST)
        CONSOLE_printf("%s:%d mkdir house: %s\n", kUnit, __LINE__, std::strerror(errno));
}

// Places a pet on a room cell as a world object; false when the object table refuses it.
bool placePet(Chara* pet, int floor, int x, int y) {
    const ObjectRecord templ = OBJECT_makeAt(OBJTYPE_CHARA, pet->data[CHAR_INDEX], MAPSET_HOUSE, floor, x, y);
    const int obj = OBJECT_addObject(&templ);
    if (obj < 0) return false;
    pet->data[CHAR_MAPID] = MAPSET_HOUSE;
    pet->data[CHAR_FLOOR] = floor;
    pet->data[CHAR_X] = x;
    pet->data[CHAR_Y] = y;
    pet->data[CHAR_OBJINDEX] = obj;
    return true;
}

// The laying-out cell of a recorded item or pet: its recorded cell when it can be walked on, else the
// house's mark cell.
void restoreCell(const HouseRoom& h, int floor, int x, int y, int* lx, int* ly) {
    if (MAP_walkAble(MAPSET_HOUSE, floor, x, y)) {
        *lx = x;
        *ly = y;
    } else {
        *lx = h.field[HOUSE_FIELD_MARKX];
        *ly = h.field[HOUSE_FIELD_MARKY];
    }
}

// Every HouseMaster that set itself up, with its state, whether or not its house id was valid: giving
// a house up and the lease loop work from the master's own state and door.
struct MasterEntry {
    Chara* master;
    HouseMasterState* state;
};
std::vector<MasterEntry> g_masters;

HouseMasterState* stateOfMaster(const Chara* master) {
    if (!master) return nullptr;
    for (const MasterEntry& e : g_masters)
        if (e.master == master) return e.state;
    return nullptr;
}

// A character that leaves a private house is no longer its occupant.
void leaveHome(HouseRoom& h, const Chara* chara) {
    if (isPrivate(h) && h.field[HOUSE_FIELD_OCCUPANT] == chara->data[CHAR_INDEX])
        h.field[HOUSE_FIELD_OCCUPANT] = -1;
}

// A pet that belongs to a player's pet slots (or names an owner) travels with that player and is
// saved with it, never as a pet of a room.
bool isCarried(const Chara* pet) {
    if (CHAR_getPetOwner(pet)) return true;
    for (int i = 0; i < CHAR_playerNum && i < CHAR_charaNum; ++i) {
        Chara* p = CHAR_getCharPointer(i);
        if (!p || !p->data[CHAR_USE] || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        const CharaPlayerExt* ext = CHAR_getPlayerExt(p);
        if (!ext) continue;
        for (const Chara* carried : ext->pets)
            if (carried == pet) return true;
    }
    return false;
}

// A recorded room pet that is nowhere else: on no floor and carried by nobody.
bool onlyInHouseList(const Chara* pet) {
    return CHAR_CheckCharPointer(pet) && pet->data[CHAR_USE] && pet->data[CHAR_OBJINDEX] < 0 &&
           !isCarried(pet);
}

// A recorded room item that is nowhere else: on no floor, held by nobody, not in the owner's own slots.
bool onlyInHouseList(Chara* owner, int item) {
    if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) return false;
    if (ITEM_itemArray[item].part.worldObjIndex >= 0) return false;
    const Chara* holder = ITEM_getCharPointer(item);
    if (holder && holder != owner) return false;
    for (int i = 0; i < CHAR_itemSlotNum(); ++i)
        if (owner->data[CHAR_ITEMINDEX + i] == item) return false;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
    for (int i = 0; ext && i < CHAR_MAXPOOLITEMHAVE; ++i)
        if (ext->poolItems[i] == item) return false;
    return true;
}

// One line of a text file whole, cut at its first CR or LF; false at the end of the file.
bool readWholeLine(FILE* f, std::string* line) {
    line->clear();
    int ch = 0;
    bool any = false;
    while ((ch = std::fgetc(f)) != EOF) {
        any = true;
        if (ch == '\n') break;
        line->push_back(static_cast<char>(ch));
    }
    if (!any) return false;
    line->resize(std::strcspn(line->c_str(), "\r\n"));
    return true;
}

bool sameOwner(const HouseMasterState* s, const Chara* c) {
    return s && std::strncmp(s->ownerAccount, CHAR_getChar(c, CHAR_CDKEY), sizeof s->ownerAccount) == 0 &&
           s->ownerRegnum == c->data[CHAR_REGISTNUMBER];
}

}  // namespace

// ---- the house table ---------------------------------------------------------------------------------

void HOUSE_endHouse() {
    MYFREEIFSET(HouseRoomTable);
    MYFREEIFSET(HouseRoomIndex);
    HouseRoomTable = nullptr;
    HouseRoomIndex = nullptr;
    g_masters.clear();
    HouseRoomNum = 0;
    HouseRoomIndexSize = 0;
}

int HOUSE_readHouseFile(const char* path) {
    HOUSE_endHouse();
    FILE* f = std::fopen(path, "r");
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    const int lines = DATA_countDataLines(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(f);
        return 0;
    }
    const int bytes = static_cast<int>(sizeof(HouseRoom)) * (lines > 0 ? lines : 1);
    HouseRoomTable = static_cast<HouseRoom*>(MYALLOC(bytes));
    if (!HouseRoomTable) {
        CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, bytes);
        std::fclose(f);
        return 0;
    }
    DataLineReader reader(f);
    int n = 0;
    while (n < lines && reader.nextDataLine()) {
        if (reader.length() == 0) continue;
        const auto cols = DATA_splitTabs(reader.text());
        HouseRoom& h = HouseRoomTable[n];
        std::memset(&h, 0, sizeof h);
        for (int c = 0; c < HOUSE_FILE_COLUMNS && c < static_cast<int>(cols.size()); ++c)
            h.field[c] = clampToInt(std::string(cols[c]));
        if (static_cast<int>(cols.size()) < HOUSE_FILE_COLUMNS)
            CONSOLE_yellow("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, reader.lineNo());
        // A negative id names no house: the row is dropped, the others keep their places.
        if (h.field[HOUSE_FIELD_ROOMID] < 0) {
            CONSOLE_yellow("%s:%d negative house id %d dropped file:%s line:%d\n", kUnit, __LINE__,
                           h.field[HOUSE_FIELD_ROOMID], path, reader.lineNo());
            continue;
        }
        ++n;
    }
    std::fclose(f);
    HouseRoomNum = n;
    int maxId = 0;
    for (int i = 0; i < n; ++i)
        if (HouseRoomTable[i].field[HOUSE_FIELD_ROOMID] > maxId)
            maxId = HouseRoomTable[i].field[HOUSE_FIELD_ROOMID];
    if (maxId <= 0) {
        CONSOLE_printf("%s:%d err: max id error\n", kUnit, __LINE__);
        return 0;
    }
    // The index holds one entry per id up to the largest: an id so large that the index would not fit
    // an allocation is refused rather than wrapping the size.
    const size_t indexBytes = sizeof(int32_t) * (static_cast<size_t>(maxId) + 1);
    if (indexBytes <= static_cast<size_t>(INT32_MAX))
        HouseRoomIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(indexBytes)));
    if (!HouseRoomIndex) {
        CONSOLE_printf("%s:%d err: can not allocate memory\n", kUnit, __LINE__);
        return 0;
    }
    HouseRoomIndexSize = maxId + 1;
    for (int i = 0; i <= maxId; ++i) HouseRoomIndex[i] = -1;
    for (int i = 0; i < n; ++i)
        HouseRoomIndex[HouseRoomTable[i].field[HOUSE_FIELD_ROOMID]] = i;  // later wins
    CONSOLE_msg(kMsgHouseCount, n);
    return 1;
}

int HOUSE_initHouse() {
    return HOUSE_readHouseFile(SetupConfig.houseroomfile);
}

int HOUSE_initRoomFloors() {
    int capacity = kSpareRoomFloors;
    for (int i = 0; i < HouseRoomNum; ++i)
        if (HouseRoomTable[i].field[HOUSE_FIELD_SRCFLOOR] >= 0) capacity += roomCountOf(HouseRoomTable[i]);
    if (SetupConfig.housenum > capacity) capacity = SetupConfig.housenum;
    SetupConfig.housenum = capacity;
    MAP_freeMapSet(MAPSET_HOUSE);
    if (!MAP_initMapArray(MAPSET_HOUSE, capacity)) {
        CONSOLE_printf("%s:%d initMapArray Error\n", kUnit, __LINE__);
        return 0;
    }
    MapSet& set = MapSetTable[MAPSET_HOUSE];
    char nobody[MAP_FLOORNAME_SIZE];
    TRANSLATE_format(nobody, sizeof nobody, kMsgNobodysRoom);
    int next = 1;
    for (int i = 0; i < HouseRoomNum; ++i) {
        HouseRoom& h = HouseRoomTable[i];
        const int src = h.field[HOUSE_FIELD_SRCFLOOR];
        if (src < 0) continue;
        const FloorRecord* s = MAP_getFloor(__LINE__, MAPSET_NORMAL, src);
        if (!s || !s->tile || !s->obj || s->xsize < 1 || s->ysize < 1) {
            CONSOLE_yellow("%s:%d (%s:%d) room original floor not found. Floor = %d\n", kUnit, __LINE__,
                           kUnit, __LINE__, src);
            continue;
        }
        const int m = roomCountOf(h);
        if (next + m > capacity) {
            CONSOLE_printf("%s:%d ERR!! config.housesum Over (%d) \n", kUnit, __LINE__, capacity);
            return 0;
        }
        h.field[HOUSE_FIELD_OCCUPANT] = -1;
        h.field[HOUSE_FIELD_BASEFLOOR] = next;
        const int cells = s->xsize * s->ysize;
        const int mx = h.field[HOUSE_FIELD_MARKX], my = h.field[HOUSE_FIELD_MARKY];
        const bool markOnFloor = mx >= 0 && my >= 0 && mx < s->xsize && my < s->ysize;
        for (int k = 0; k < m; ++k) {
            FloorRecord& r = set.floors[next + k];
            r.tile = static_cast<uint16_t*>(MYALLOC(cells * 2));
            r.obj = static_cast<uint16_t*>(MYALLOC(cells * 2));
            r.encount = static_cast<uint16_t*>(MYALLOC(cells * 2));
            r.link = static_cast<ObjectRecord**>(MYALLOC(cells * static_cast<int>(sizeof(ObjectRecord*))));
            if (!r.tile || !r.obj || !r.encount || !r.link) {
                CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, cells);
                return 0;
            }
            std::memcpy(r.tile, s->tile, static_cast<size_t>(cells) * 2);
            std::memcpy(r.obj, s->obj, static_cast<size_t>(cells) * 2);
            for (int c = 0; c < cells; ++c) r.encount[c] = MAP_ENCOUNT_NONE;
            if (markOnFloor) r.tile[mx + my * s->xsize] = HOUSE_MARK_IMAGE;
            r.floorid = next + k;
            r.dungeonid = 0;
            r.seqno = 0;
            r.xsize = s->xsize;
            r.ysize = s->ysize;
            r.level = -1;
            STRCPYSAFE(r.name, sizeof r.name, nobody);
            r.roomid = h.field[HOUSE_FIELD_ROOMID];
            ++set.count;
        }
        h.field[HOUSE_FIELD_LASTFLOOR] = next + m - 1;
        next += m;
        if (next >= capacity) {
            CONSOLE_printf("%s:%d ERR!! config.housesum Over (%d) \n", kUnit, __LINE__, capacity);
            return 0;
        }
    }
    if (!MAP_buildIdIndex(MAPSET_HOUSE)) return 0;
    CONSOLE_msg(kMsgRoomNum, next, capacity);
    return 1;
}

HouseRoom* HOUSE_getRoom(const char* file, int line, int id) {
    if (!HouseRoomTable || id < 1 || id >= HouseRoomIndexSize) return nullptr;
    if (HouseRoomIndex[id] < 0) {
        CONSOLE_printf("%s:%d (%s:%d) roomid err = %d\n", kUnit, __LINE__, file, line, id);
        return nullptr;
    }
    return &HouseRoomTable[HouseRoomIndex[id]];
}

int HOUSE_getRoomData(int id, int field) {
    const HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, id);
    if (!h || field < 0 || field >= HOUSE_FIELD_NUM) return -1;
    return h->field[field];
}

int HOUSE_getRoomEndFloor(int id) {
    const HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, id);
    return h ? h->field[HOUSE_FIELD_LASTFLOOR] : -1;
}

int HOUSE_getCharRoomFloor(Chara* chara, int id) {
    if (!chara) return -1;
    const HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, id);
    if (!h) return -1;
    const int n = chara->data[CHAR_INDEX];
    const HouseRoom* in = h;
    int floor = 0;
    if (!isPrivate(*h)) {
        floor = h->field[HOUSE_FIELD_BASEFLOOR] + n + 1;
    } else {
        const int occupant = h->field[HOUSE_FIELD_OCCUPANT];
        if (occupant == -1 || occupant == n) return h->field[HOUSE_FIELD_BASEFLOOR];
        // Everybody but the occupant of a private house lives in house 1.
        in = HOUSE_getRoom(__FILE__, __LINE__, 1);
        if (!in) return -1;
        floor = in->field[HOUSE_FIELD_BASEFLOOR] + n + 1;
    }
    if (floor > in->field[HOUSE_FIELD_LASTFLOOR]) {
        CONSOLE_printf("%s:%d (%s:%d) Err !! RoomEndFloor Over floor=%d/%d\n", kUnit, __LINE__, kUnit,
                       __LINE__, floor, in->field[HOUSE_FIELD_LASTFLOOR]);
        return -1;
    }
    return floor;
}

int HOUSE_setCharRoom(Chara* chara, int id, int expiry) {
    const HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, id);
    if (!chara || !h) {
        CONSOLE_yellow("%s:%d (%s:%d) Err HouseId Err Id= %d\n", kUnit, __LINE__, kUnit, __LINE__, id);
        return 0;
    }
    const int old = chara->data[CHAR_HOUSEID];
    if (old >= 1 && old < HouseRoomIndexSize && HouseRoomIndex[old] >= 0) {
        HOUSE_moveRoom(chara, old, id);
        if (old != id) leaveHome(HouseRoomTable[HouseRoomIndex[old]], chara);
    }
    chara->data[CHAR_HOUSELIMIT] = expiry;
    chara->data[CHAR_HOUSEID] = id;
    const int floor = HOUSE_getCharRoomFloor(chara, id);
    if (floor > 0) {
        char name[MAP_FLOORNAME_SIZE];
        TRANSLATE_format(name, sizeof name, isPrivate(*h) ? kMsgHomeName : kMsgRoomName,
                         CHAR_getChar(chara, CHAR_NAME));
        MAP_setFloorName(MAPSET_HOUSE, floor, name);
    }
    return 1;
}

void HOUSE_moveRoom(Chara* chara, int fromId, int toId) {
    if (!chara || fromId < 1 || fromId == toId) return;
    HouseRoom* from = HOUSE_getRoom(__FILE__, __LINE__, fromId);
    if (!from) return;
    const HouseRoom* to = HOUSE_getRoom(__FILE__, __LINE__, toId);
    if (!to) return;
    const int oldFloor = HOUSE_getCharRoomFloor(chara, fromId);
    const int newFloor = HOUSE_getCharRoomFloor(chara, toId);
    if (oldFloor < 0 || newFloor < 0) {
        CONSOLE_printf("%s:%d ERROR Can't Carry Item (%s:%s: Floor %d -> %d ) \n", kUnit, __LINE__,
                       CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME), oldFloor, newFloor);
        return;
    }
    chara->data[CHAR_HOUSEID] = toId;
    leaveHome(*from, chara);
    // A visitor of an occupied home already lives in its house-1 room: nothing moves.
    if (oldFloor == newFloor) return;
    const FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_HOUSE, oldFloor);
    if (!f || !f->link) return;
    for (int y = 0; y < f->ysize; ++y) {
        for (int x = 0; x < f->xsize; ++x) {
            for (const int obj : objectsOfCell(f, x, y)) {
                const ObjectRecord& o = ObjectTable[obj];
                int lx = 0, ly = 0;
                if (o.type == OBJTYPE_ITEM) {
                    const int item = o.index;
                    if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) {
                        CONSOLE_printf("%s:%d item index err(%d) \n", kUnit, __LINE__, item);
                        continue;
                    }
                    landingCell(*to, newFloor, x, y, &lx, &ly);
                    // The old object goes only once the item lies on the new floor: an item that
                    // cannot be put there stays where it was.
                    if (ITEM_putItemOnMap(item, MAPSET_HOUSE, newFloor, lx, ly, 0) < 0) {
                        ITEM_setWorkObjIndex(item, obj);
                        CONSOLE_printf("%s:%d ERROR Can't Carry Item (%s:%s: Floor %d -> %d ) \n", kUnit,
                                       __LINE__, CHAR_getChar(chara, CHAR_CDKEY),
                                       CHAR_getChar(chara, CHAR_NAME), oldFloor, newFloor);
                        continue;
                    }
                    CHAR_ObjectDelete(obj);
                    continue;
                }
                Chara* c = charaOfObject(o);
                if (!c) continue;
                if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
                    landingCell(*to, newFloor, x, y, &lx, &ly);
                    // A pet the warp refuses stays on its cell of the old room.
                    if (CHAR_warp(__FILE__, __LINE__, c, MAPSET_HOUSE, newFloor, lx, ly) == 0)
                        CONSOLE_printf("%s:%d ERROR Can't Carry Pet (%s:%s: Floor %d -> %d ) \n", kUnit,
                                       __LINE__, CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME),
                                       oldFloor, newFloor);
                } else if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) {
                    sendOut(c, oldFloor, false, kMsgNoLongerYours);
                }
            }
        }
    }
}

void HOUSE_evictFromHouse(Chara* master) {
    const HouseRoom* h = roomOfMaster(master);
    const HouseMasterState* s = stateOfMaster(master);
    if (!h && s) h = HOUSE_getRoom(__FILE__, __LINE__, s->houseId);
    if (!h) return;
    const int id = h->field[HOUSE_FIELD_ROOMID];
    for (int i = 0; i < SetupConfig.fdnum && i < CHAR_charaNum; ++i) {
        Chara* c = CHAR_getCharPointer(i);
        if (c && c->data[CHAR_USE] && c->data[CHAR_HOUSEID] == id) HOUSE_moveRoom(c, id, 1);
    }
}

void HOUSE_clearRoomOnLogout(Chara* chara, int recordOnly) {
    if (!chara || !CHAR_CheckCharPointer(chara) || !chara->data[CHAR_USE]) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return;
    // Emptied first, so a leave that finds no room never keeps the lists of an earlier save (those things
    // may have been picked up since), but for what exists only in the lists (a login that found no room to
    // lay it out): that stays, at the front, and the room's things are recorded after it.
    int items = 0, pets = 0;
    for (Chara* pet : ext->housePets) {
        if (pet && onlyInHouseList(pet)) ext->housePets[pets++] = pet;
    }
    for (int i = pets; i < CHAR_MAXHOUSEPETHAVE; ++i) ext->housePets[i] = nullptr;
    for (int32_t item : ext->houseItems) {
        if (onlyInHouseList(chara, item)) ext->houseItems[items++] = item;
    }
    for (int i = items; i < CHAR_MAXHOUSEITEMHAVE; ++i) ext->houseItems[i] = -1;
    const int houseId = chara->data[CHAR_HOUSEID];
    HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, houseId);
    if (!h) return;
    // Leaving (not a save, where the character is still at home) gives the home up, and only when
    // this character is the one living in it; computed after the room floor, which depends on it.
    const int floor = HOUSE_getCharRoomFloor(chara, houseId);
    if (!recordOnly) leaveHome(*h, chara);
    if (floor < 0) return;
    const FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_HOUSE, floor);
    if (!f || !f->link || f->xsize < 1 || f->ysize < 1) return;
    for (int y = 0; y < f->ysize; ++y) {
        for (int x = 0; x < f->xsize; ++x) {
            for (const int obj : objectsOfCell(f, x, y)) {
                const ObjectRecord& o = ObjectTable[obj];
                if (o.type == OBJTYPE_ITEM) {
                    const int item = o.index;
                    if (items >= CHAR_MAXHOUSEITEMHAVE || item <= 0 || item >= ITEM_itemNum ||
                        !ITEM_itemArray[item].used)
                        continue;
                    ITEM_setInt(item, ITEMSET_HOUSE_X, x);
                    ITEM_setInt(item, ITEMSET_HOUSE_Y, y);
                    ext->houseItems[items++] = item;
                    if (!recordOnly) {
                        takeOffMap(obj);
                        ITEM_setWorkObjIndex(item, -1);
                    }
                    continue;
                }
                Chara* c = charaOfObject(o);
                if (!c || c == chara) continue;
                if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
                    const char* account = CHAR_getChar(c, CHAR_CDKEY);
                    if (c->data[CHAR_PET_MAILMODE] != 0) {
                        PETMAIL_GotoCenter(c, 0);
                    } else if (isCarried(c)) {
                        // A pet walking with its owner is saved with that owner, not with the room.
                    } else if (account[0] != '\0' &&
                               std::strncmp(account, CHAR_getChar(chara, CHAR_CDKEY), CHAR_STRING_LEN) != 0) {
                        PETMAIL_GotoCenter(c, 1);
                    } else if (pets >= CHAR_MAXHOUSEPETHAVE) {
                        // Not stored with the owner: the pet stays where it stands.
                        CONSOLE_printf("%s:%d Err (%s:%d) Pet Can't Stored in House(%d:%d:%d:%d:%s/%s) \n",
                                       kUnit, __LINE__, kUnit, __LINE__, MAPSET_HOUSE, floor, x, y,
                                       CHAR_getChar(c, CHAR_NAME), CHAR_getChar(chara, CHAR_NAME));
                    } else {
                        c->data[CHAR_PET_ROOMX] = x;
                        c->data[CHAR_PET_ROOMY] = y;
                        ext->housePets[pets++] = c;
                        if (!recordOnly) {
                            takeOffMap(obj);
                            c->data[CHAR_OBJINDEX] = -1;
                        }
                    }
                } else if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && !recordOnly) {
                    sendOut(c, floor, true, kMsgOwnerAway);
                }
            }
        }
    }
}

// ---- login ---------------------------------------------------------------------------------------

void HOUSE_restoreAtLogin(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    int id = chara->data[CHAR_HOUSEID];
    if (!ext || HOUSE_getCharRoomFloor(chara, id) <= 0) return;
    // One house per character: every other house whose master names this character is given up.
    for (int i = 0; i < HouseRoomNum; ++i) {
        HouseRoom& other = HouseRoomTable[i];
        if (other.field[HOUSE_FIELD_ROOMID] != id && other.master && sameOwner(other.state, chara))
            HOUSE_releaseHouse(other.master);
    }
    HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, id);
    bool keepsLease = true;
    if (h && isPrivate(*h)) {
        // A home has one tenant: of two holding it, the one whose lease ends first moves to house 1.
        for (int i = 0; i < SetupConfig.fdnum && i < CHAR_charaNum; ++i) {
            Chara* other = CHAR_getCharPointer(i);
            if (!other || other == chara || !other->data[CHAR_USE] ||
                other->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || other->data[CHAR_OBJINDEX] < 0 ||
                other->data[CHAR_HOUSEID] != id)
                continue;
            if (other->data[CHAR_HOUSELIMIT] < chara->data[CHAR_HOUSELIMIT]) {
                HOUSE_moveRoom(other, id, 1);
            } else {
                HOUSE_moveRoom(chara, id, 1);
                id = chara->data[CHAR_HOUSEID];
                keepsLease = false;
                break;
            }
        }
    }
    h = HOUSE_getRoom(__FILE__, __LINE__, id);
    if (!h) return;
    // A lease ending this very second is not past yet.
    if (keepsLease && chara->data[CHAR_HOUSELIMIT] >= NowTime.sec && h->master && h->state) {
        HouseMasterState* s = h->state;
        s->expiry = chara->data[CHAR_HOUSELIMIT];
        STRCPYSAFE(s->ownerName, sizeof s->ownerName, CHAR_getChar(chara, CHAR_NAME));
        STRCPYSAFE(s->ownerAccount, sizeof s->ownerAccount, CHAR_getChar(chara, CHAR_CDKEY));
        s->ownerRegnum = chara->data[CHAR_REGISTNUMBER];
        std::snprintf(s->key, sizeof s->key, "%s_%d", CHAR_getChar(chara, CHAR_CDKEY), NowTime.sec);
        if (NPC_HouseMasterWriteHouseFile(h->master, s) == 1) HOUSE_occupyHouse(h->master, s);
    }
    // The home records this character before its floor is looked up, so a tenant moved out above
    // no longer sends this character's things to a room of house 1.
    if (isPrivate(*h)) h->field[HOUSE_FIELD_OCCUPANT] = chara->data[CHAR_INDEX];
    const int floor = HOUSE_getCharRoomFloor(chara, id);
    if (floor <= 0) return;
    for (int32_t& item : ext->houseItems) {
        if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used) {
            item = -1;
            continue;
        }
        int lx = 0, ly = 0;
        restoreCell(*h, floor, ITEM_getInt(item, ITEMSET_HOUSE_X), ITEM_getInt(item, ITEMSET_HOUSE_Y), &lx,
                    &ly);
        ITEM_setCharPointer(item, nullptr);
        if (ITEM_putItemOnMap(item, MAPSET_HOUSE, floor, lx, ly, 1) < 0) {
            CONSOLE_printf("%s:%d Error Can't Item Restore, ItemLost(%s:%s:%s) \n", kUnit, __LINE__,
                           CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME),
                           ITEM_getTrueName(item));
            ITEM_deleteItem(item, kUnit, __LINE__);
        }
        item = -1;  // it lies in the room now; the next save or logout records it again
    }
    for (Chara*& pet : ext->housePets) {
        if (!pet) continue;
        int lx = 0, ly = 0;
        restoreCell(*h, floor, pet->data[CHAR_PET_ROOMX], pet->data[CHAR_PET_ROOMY], &lx, &ly);
        if (!placePet(pet, floor, lx, ly)) {
            CONSOLE_printf("%s:%d Error Can't Pet Restore, PetLost(%s:%s:%s) \n", kUnit, __LINE__,
                           CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME),
                           CHAR_getChar(pet, CHAR_NAME));
            CHAR_freeChara(pet);
        } else {
            CHAR_sendCharaToAround(pet->data[CHAR_OBJINDEX], CHAR_ACTSTAND, 0);
        }
        pet = nullptr;
    }
    char name[MAP_FLOORNAME_SIZE];
    TRANSLATE_format(name, sizeof name, isPrivate(*h) ? kMsgHomeName : kMsgRoomName,
                     CHAR_getChar(chara, CHAR_NAME));
    MAP_setFloorName(MAPSET_HOUSE, floor, name);
}

// ---- ownership -------------------------------------------------------------------------------------

int HOUSE_registerMaster(Chara* master, HouseMasterState* state) {
    if (!master || !state) return 0;
    bool known = false;
    for (MasterEntry& e : g_masters)
        if (e.master == master) {
            e.state = state;
            known = true;
        }
    if (!known) g_masters.push_back({master, state});
    HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, state->houseId);
    if (!h) return 0;
    h->master = master;
    h->state = state;
    return 1;
}

void HOUSE_houseFilePath(const HouseMasterState* s, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "house/%d_%d_%d", s->doorFloor, s->doorX, s->doorY);
}

int HOUSE_occupyHouse(Chara* master, HouseMasterState* state) {
    if (!master || !state) return 0;
    if (!setDoor(state, state->doorImage)) return 0;
    NPC_HouseMasterUpdateHouse(master, state, 1);
    if (HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, state->houseId)) {
        UTIL_strncpyDbcs(h->owneraccount, state->ownerAccount, sizeof h->owneraccount, 1);
        h->ownerregnum = state->ownerRegnum;
    }
    master->data[CHAR_LOOPINTERVAL] = kMasterLoopMs;
    CHAR_setCallback<CharLoopFunc>(master, CHAR_LOOPFUNC_PTR, HOUSE_masterLoop);
    state->occupied = 1;
    return 1;
}

void HOUSE_releaseHouse(Chara* master) {
    HouseMasterState* s = stateOfMaster(master);
    if (!s) return;
    setDoor(s, 0);
    NPC_HouseMasterUpdateHouse(master, s, 0);
    HOUSE_evictFromHouse(master);
    makeHouseDir();
    char path[128];
    HOUSE_houseFilePath(s, path, sizeof path);
    if (access(path, F_OK) == 0) std::remove(path);
    if (HouseRoom* h = HOUSE_getRoom(__FILE__, __LINE__, s->houseId)) {
        h->owneraccount[0] = '\0';
        h->ownerregnum = 0;
    }
    CHAR_setCallback<CharLoopFunc>(master, CHAR_LOOPFUNC_PTR, nullptr);
    s->occupied = 0;
}

void HOUSE_masterLoop(Chara* master) {
    const HouseMasterState* s = stateOfMaster(master);
    if (s && NowTime.sec >= s->expiry) HOUSE_releaseHouse(master);
}

int HOUSE_loadHouseFile(Chara* master, HouseMasterState* state) {
    if (!state) return 0;
    char path[128];
    HOUSE_houseFilePath(state, path, sizeof path);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    std::string lines[5];
    int n = 0;
    while (n < 5 && readWholeLine(f, &lines[n])) ++n;
    std::fclose(f);
    if (n < 5) return 0;
    UTIL_strncpyDbcs(state->ownerAccount, lines[0].c_str(), sizeof state->ownerAccount, 1);
    state->ownerRegnum = UTIL_atoiClamped(lines[1].c_str());
    UTIL_strncpyDbcs(state->ownerName, lines[2].c_str(), sizeof state->ownerName, 1);
    state->expiry = UTIL_atoiClamped(lines[3].c_str());
    UTIL_strncpyDbcs(state->key, lines[4].c_str(), 32, 1);  // the key is kept to 31 bytes
    HOUSE_occupyHouse(master, state);
    return 1;
}

// ---- room limits -------------------------------------------------------------------------------------

int HOUSE_roomTakesItem(int mapSet, int floor) {
    if (mapSet != MAPSET_HOUSE) return 1;
    const int id = HOUSE_getFloorRoomId(floor);
    const int most = HOUSE_getRoomData(id, HOUSE_FIELD_ITEMMAX);
    if (most < 0) return 0;
    return ITEM_countFloorItems(mapSet, floor) < most ? 1 : 0;
}

int HOUSE_roomTakesPet(int mapSet, int floor) {
    if (mapSet != MAPSET_HOUSE) return 1;
    const int id = HOUSE_getFloorRoomId(floor);
    const int most = HOUSE_getRoomData(id, HOUSE_FIELD_PETMAX);
    if (most < 0) return 0;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link) return 0;
    int pets = 0;
    for (int i = 0; i < f->xsize * f->ysize; ++i)
        for (const ObjectRecord* o = f->link[i]; o; o = o->next)
            if (const Chara* c = charaOfObject(*o); c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) ++pets;
    return pets < most ? 1 : 0;
}
