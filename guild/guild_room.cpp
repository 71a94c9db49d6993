// The guild rooms on map set 2: each guild's hall copied from its template with the entry warp and the
// message board, and the breeding rooms of its monsters chained behind it.

#include "guild/guild_room.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "guild/guild_services.h"
#include "map/map_floor.h"
#include "npc/npc_services.h"

namespace {

constexpr int kMsgRoomSuffix = 2245;   // "的房间|0"
constexpr int kMsgBoardName = 2246;    // "留言板"
constexpr int kMsgItemBoxName = 2222;  // "置物箱"
constexpr int kMsgFoodBoxName = 2223;  // "饲料箱"
constexpr int kMsgDustBoxName = 2224;  // "垃圾箱"
constexpr int kBoxImage = 113000;
constexpr int kWarpOneWay = 1;
constexpr int kWarpBothWays = 3;
constexpr int kNameSize = 128;
constexpr int kEntryMapSet = 0;

// guildnum of the map set's sizing: guild room ids 1..2g, a breeding room's id 2g + 1 above the room
// before it.
int RoomGuildNum = 0;
// The guild whose room each floor id of map set 2 is, so a guild that kept an id another guild's room
// has (a conflict, a room that could not be built) is never let into that room.
std::vector<int32_t> RoomOwner;

int roomStep() {
    return 2 * RoomGuildNum + 1;
}

MapSet& roomSet() {
    return MapSetTable[GUILD_ROOM_MAPSET];
}

bool idInTable(int id) {
    const MapSet& set = roomSet();
    return set.idIndex && id >= 0 && id < set.idIndexSize;
}

FloorRecord* roomFloor(int id) {
    if (!idInTable(id)) return nullptr;
    const int row = roomSet().idIndex[id];
    return row >= 0 && row < roomSet().capacity ? &roomSet().floors[row] : nullptr;
}

void sourceMissing(int line, int templateId, int guildId) {
    CONSOLE_printf("%s:%d Source of guild room %d is not exist(guild id is %d ) \n", __FILE__, line,
                   templateId, guildId);
}

// The guild room template of map set 0, found by walking its floors.
const FloorRecord* findGuildRoomTemplate(int templateId) {
    const MapSet& set = MapSetTable[kEntryMapSet];
    for (int i = 0; i < set.count && set.floors; ++i)
        if (set.floors[i].floorid == templateId) return &set.floors[i];
    return nullptr;
}

// Fresh copies of the template's layers; null members where the memory ran out (then all are freed).
struct Layers {
    uint16_t* tile = nullptr;
    uint16_t* obj = nullptr;
    ObjectRecord** link = nullptr;
    uint16_t* hit = nullptr;
    uint16_t* encount = nullptr;
};

void freeLayers(Layers& l) {
    MYFREEIFSET(l.tile);
    MYFREEIFSET(l.obj);
    MYFREEIFSET(l.link);
    MYFREEIFSET(l.hit);
    MYFREEIFSET(l.encount);
    l = Layers{};
}

void copyLayer(uint16_t* dst, const uint16_t* src, int cells, uint16_t fill) {
    for (int c = 0; c < cells; ++c) dst[c] = src ? src[c] : fill;
}

bool allocLayers(const FloorRecord& tpl, Layers* out) {
    const int64_t cells64 = static_cast<int64_t>(tpl.xsize) * tpl.ysize;
    const int cells = cells64 > 0 && cells64 <= INT32_MAX / 8 ? static_cast<int>(cells64) : 0;
    Layers l;
    struct Step {
        void** block;
        int bytes;
        const char* line;
    };
    const Step steps[] = {
        {reinterpret_cast<void**>(&l.tile), cells * 2, "%s:%d Can't Allocate Memory for tile\n"},
        {reinterpret_cast<void**>(&l.obj), cells * 2, "%s:%d Can't Allocate Memory for object\n"},
        {reinterpret_cast<void**>(&l.link), cells * static_cast<int>(sizeof(ObjectRecord*)),
         "%s:%d Can't Allocate Memory for link\n"},
        {reinterpret_cast<void**>(&l.hit), cells * 2, "%s:%d Can't Allocate Memory for hit\n"},
        // The encounter layer is copied too: every floor frees its own layers when the maps are freed.
        {reinterpret_cast<void**>(&l.encount), cells * 2, "%s:%d Can't Allocate Memory for tile\n"},
    };
    for (const Step& s : steps) {
        *s.block = cells > 0 ? MYALLOC(s.bytes) : nullptr;
        if (*s.block) continue;
        CONSOLE_printf(s.line, __FILE__, __LINE__);
        freeLayers(l);
        return false;
    }
    copyLayer(l.tile, tpl.tile, cells, 0);
    copyLayer(l.obj, tpl.obj, cells, 0);
    copyLayer(l.hit, tpl.hit, cells, 0);
    copyLayer(l.encount, tpl.encount, cells, MAP_ENCOUNT_NONE);
    std::memset(l.link, 0, static_cast<size_t>(cells) * sizeof(ObjectRecord*));
    *out = l;
    return true;
}

void fillFloor(FloorRecord& f, int id, const FloorRecord& tpl, const Layers& l, const char* name) {
    ExtData* store = f.extdata;  // the record's empty store from the map set's allocation
    if (!store) store = ExtData_create();
    f = FloorRecord{};
    f.floorid = id;
    f.dungeonid = 0;
    f.seqno = 0;
    f.xsize = tpl.xsize;
    f.ysize = tpl.ysize;
    f.level = -1;
    STRCPYSAFE(f.name, sizeof f.name, name);
    f.tile = l.tile;
    f.obj = l.obj;
    f.link = l.link;
    f.hit = l.hit;
    f.encount = l.encount;
    f.extended = 1;
    f.battlebg = tpl.battlebg;
    f.extparam = tpl.extparam;
    f.srcfloorid = tpl.floorid;
    f.extdata = store;
}

// A new floor of map set 2 with id `id` copied from the template; null when it cannot be made.
FloorRecord* addFloor(int id, const FloorRecord& tpl, const char* name) {
    MapSet& set = roomSet();
    if (!idInTable(id) || set.count >= set.capacity) {
        CONSOLE_printf("Guild room's flood ID conflict! id(%d) \n", id);
        return nullptr;
    }
    Layers l;
    if (!allocLayers(tpl, &l)) return nullptr;
    FloorRecord& f = set.floors[set.count];
    fillFloor(f, id, tpl, l, name);
    set.idIndex[id] = set.count;
    ++set.count;
    return &f;
}

// A breeding room floor that exists already (its monster escaped and a new one hatched there) gets
// the template's layers again in its own record, so ids never take a second floor. Objects lying on
// it stay in its object lists.
FloorRecord* recopyFloor(FloorRecord& f, const FloorRecord& tpl, const char* name) {
    if (f.xsize != tpl.xsize || f.ysize != tpl.ysize) {
        CONSOLE_printf("Guild room's flood ID conflict! id(%d) \n", f.floorid);
        return nullptr;
    }
    const int cells = f.xsize * f.ysize;
    copyLayer(f.tile, tpl.tile, cells, 0);
    copyLayer(f.obj, tpl.obj, cells, 0);
    if (f.hit) copyLayer(f.hit, tpl.hit, cells, 0);
    f.battlebg = tpl.battlebg;
    f.extparam = tpl.extparam;
    f.srcfloorid = tpl.floorid;
    STRCPYSAFE(f.name, sizeof f.name, name);
    return &f;
}

void writeFreshBoard(int floorId) {
    char path[128];
    GUILD_boardFileName(floorId, path, sizeof path);
    FILE* f = std::fopen(path, "w+");
    if (!f) return;
    static const char zero[GUILD_BOARD_RECORD_SIZE] = {};
    for (int i = 0; i < GUILD_BOARD_RECORDS; ++i) std::fwrite(zero, sizeof zero, 1, f);
    std::fclose(f);
}

int npcType(const char* name) {
    return NPC_findTypeByName(name);
}

void addRoomNpc(const char* type, int floor, GuildRoomPoint at, int image, const char* name,
                const char* arg) {
    char copy[kNameSize];
    STRCPYSAFE(copy, sizeof copy, name ? name : "");
    NPC_addCreateEntry(npcType(type), NPC_OWNER_GUILDROOM, GUILD_ROOM_MAPSET, floor, at.x, at.y, image, copy,
                       arg);
}

// Another guild of this server that holds the id without a room here (its build failed): giving the id
// again would let the new room's fresh board overwrite that guild's board and the two meet at a restart.
bool heldByAnother(const GuildRecord* g, int id) {
    for (const GuildRecord* o = GUILD_list; o; o = o->next)
        if (o != g && o->serverNumber == SetupConfig.servernumber && o->floorID == id) return true;
    return false;
}

bool occupied(const GuildMonsterRecord& m) {
    return m.isUse != 0;
}

// Each occupied slot ends with a roomID of 1-3 that no other slot holds: the first holder keeps it, the
// others take the smallest free number.
void uniqueRoomIds(GuildRecord* g) {
    bool held[GUILD_MONSTER_MAX + 1] = {};
    for (GuildMonsterRecord& m : g->monsters) {
        if (!occupied(m)) continue;
        if (m.roomID >= 1 && m.roomID <= GUILD_MONSTER_MAX && !held[m.roomID])
            held[m.roomID] = true;
        else
            m.roomID = 0;
    }
    for (GuildMonsterRecord& m : g->monsters) {
        if (!occupied(m) || m.roomID != 0) continue;
        for (int id = 1; id <= GUILD_MONSTER_MAX; ++id) {
            if (held[id]) continue;
            held[id] = true;
            m.roomID = id;
            break;
        }
    }
}

int roomTypeIndex(const GuildRecord* g) {
    return g->roomType >= 0 && g->roomType < GUILD_ROOM_TYPES ? g->roomType : -1;
}

}  // namespace

int GUILD_initRoomMapSet(int guildnum) {
    RoomGuildNum = guildnum > 0 ? guildnum : 0;
    MAP_freeMapSet(GUILD_ROOM_MAPSET);
    // Every id a room can take: guild rooms 1..2g and three breeding rooms behind each, the last at
    // 3 x (2g + 1) + 2g. One floor per id, as a hatched room reuses the floor its id had.
    const int64_t ids = 3 * static_cast<int64_t>(roomStep()) + 2 * RoomGuildNum + 1;
    const int64_t floors = 8 * static_cast<int64_t>(RoomGuildNum) + 1;
    if (ids * static_cast<int64_t>(sizeof(int32_t)) > INT32_MAX) return 0;
    if (!MAP_initMapArray(GUILD_ROOM_MAPSET, static_cast<int>(floors))) return 0;
    MapSet& set = roomSet();
    set.idIndex =
        static_cast<int32_t*>(MYALLOC(static_cast<int>(ids * static_cast<int64_t>(sizeof(int32_t)))));
    if (!set.idIndex) {
        MAP_freeMapSet(GUILD_ROOM_MAPSET);
        return 0;
    }
    for (int64_t i = 0; i < ids; ++i) set.idIndex[i] = -1;
    set.idIndexSize = static_cast<int32_t>(ids);
    RoomOwner.assign(static_cast<size_t>(ids), -1);
    return 1;
}

int GUILD_monsterRoomFloorId(int roomFloorId, int k) {
    return roomFloorId + (k + 1) * roomStep();
}

void GUILD_boardFileName(int floorId, char* out, size_t outSize) {
    std::snprintf(out, outSize, "./Dengon/%d_%d_%d_%d", GUILD_ROOM_MAPSET, floorId, GUILD_BOARD_X,
                  GUILD_BOARD_Y);
}

void GUILD_createGuildRoom(GuildRecord* g) {
    if (!g || g->serverNumber != SetupConfig.servernumber) return;
    bool fresh = false;
    if (g->floorID <= 0) {
        g->floorID = -1;
        for (int id = 1; id <= 2 * RoomGuildNum; ++id) {
            if (!idInTable(id) || roomSet().idIndex[id] != -1 || heldByAnother(g, id)) continue;
            g->floorID = id;
            break;
        }
        if (g->floorID == -1) {
            CONSOLE_printf("Guild room is full! id(%d) \n", g->guildID);
            return;
        }
        fresh = true;
    }
    // Only ids of guild rooms can be a guild's: any other would meet a breeding room's.
    if (g->floorID > 2 * RoomGuildNum || roomFloor(g->floorID)) {
        CONSOLE_printf("Guild room's flood ID conflict! id(%d) \n", g->floorID);
        return;
    }
    if (g->guildID != -1)
        for (int k = GUILD_MONSTER_MAX - 1; k >= 0; --k)
            if (g->monsters[k].isUse == 0 || g->monsters[k].isUse == 2) delGuildMonster(g, k);
    CONSOLE_printf("guildId(%d) :type=%d,member=%d\n", g->guildID, g->roomType, g->memberCount);
    const int type = roomTypeIndex(g);
    const bool withMonster = occupied(g->monsters[0]);
    const int templateId =
        type < 0 ? -1 : (withMonster ? GUILD_ROOM_TEMPLATE_MONSTER[type] : GUILD_ROOM_TEMPLATE[type]);
    const FloorRecord* tpl = templateId < 0 ? nullptr : findGuildRoomTemplate(templateId);
    if (!tpl) {
        sourceMissing(__LINE__, templateId, g->guildID);
        return;
    }
    char name[MAP_FLOORNAME_SIZE];
    GUILD_roomFloorName(g, name, sizeof name);
    FloorRecord* floor = addFloor(g->floorID, *tpl, name);
    if (!floor) return;
    RoomOwner[static_cast<size_t>(g->floorID)] = g->guildID;
    const GuildRoomPoint arrival = GUILD_ROOM_ARRIVAL[type];
    NPC_createWarpPair(NPC_OWNER_GUILDROOM, 0, 0, GUILD_ROOM_MAPSET, g->floorID, arrival.x, arrival.y,
                       kEntryMapSet, GUILD_ENTRY_FLOOR, GUILD_ENTRY_X, GUILD_ENTRY_Y, 0, 0, kWarpOneWay, 0, 0,
                       0, 0, 0);
    if (fresh) writeFreshBoard(g->floorID);
    addRoomNpc("Dengon", g->floorID, {GUILD_BOARD_X, GUILD_BOARD_Y}, kBoxImage,
               TRANSLATE_getText(kMsgBoardName), "");
    for (GuildMonsterRecord& m : g->monsters) m.roomFloorId = -1;
    if (withMonster) {
        int previous = g->floorID;
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
            const FloorRecord* made = GUILD_createMonsterRoom(g, k, previous);
            if (!made) break;
            previous = made->floorid;
        }
    }
    uniqueRoomIds(g);
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
        GuildMonsterRecord& m = g->monsters[k];
        if (!occupied(m)) continue;
        GUILD_startMonster(g, &m);
        GUILD_createMonsterRoomNpcs(g->guildID, &m, k);
        m.slotIndex = k;
    }
}

void GUILD_roomFloorName(const GuildRecord* g, char* out, size_t size) {
    UTIL_escapeField(g->roomName, out, size - 2);
    std::strcat(out, "|0");
}

FloorRecord* GUILD_createMonsterRoom(GuildRecord* g, int k, int previousFloorId) {
    if (!g || k < 0 || k >= GUILD_MONSTER_MAX || !occupied(g->monsters[k])) return nullptr;
    GuildMonsterRecord& m = g->monsters[k];
    const bool nextOccupied = k + 1 < GUILD_MONSTER_MAX && occupied(g->monsters[k + 1]);
    const int templateId = nextOccupied ? GUILD_MONSTER_ROOM_TEMPLATE_NEXT : GUILD_MONSTER_ROOM_TEMPLATE_LAST;
    // Looked up through the id index, which prints the map range line for an id beyond it.
    const FloorRecord* tpl = MAP_getFloor(__LINE__, kEntryMapSet, templateId);
    if (!tpl) {
        sourceMissing(__LINE__, templateId, g->guildID);
        return nullptr;
    }
    char escaped[kNameSize];
    UTIL_escapeField(m.monsterName, escaped, sizeof escaped);
    char name[kNameSize];
    std::snprintf(name, sizeof name, "%s%s", escaped, TRANSLATE_getText(kMsgRoomSuffix));
    const int id = previousFloorId + roomStep();
    FloorRecord* existing = roomFloor(id);
    FloorRecord* floor = existing ? recopyFloor(*existing, *tpl, name) : addFloor(id, *tpl, name);
    if (!floor) return nullptr;
    // A floor made before already has its warps in the NPC table, which keeps them until the server stops.
    if (!existing) {
        const int type = roomTypeIndex(g);
        const GuildRoomPoint from =
            k == 0 && type >= 0 ? GUILD_ROOM_MONSTER_WARP[type]
                                : GuildRoomPoint{GUILD_MONSTER_ROOM_WARP_X, GUILD_MONSTER_ROOM_WARP_Y};
        NPC_createWarpPair(NPC_OWNER_GUILDROOM, 0, 0, GUILD_ROOM_MAPSET, previousFloorId, from.x, from.y,
                           GUILD_ROOM_MAPSET, id, GUILD_MONSTER_ROOM_ARRIVAL_X, GUILD_MONSTER_ROOM_ARRIVAL_Y,
                           0, 0, kWarpBothWays, 0, 0, 0, 0, 0);
    }
    m.roomFloorId = id;
    return floor;
}

void GUILD_createMonsterRoomNpcs(int guildId, GuildMonsterRecord* m, int slotIndex) {
    if (!m) return;
    char arg[64];
    std::snprintf(arg, sizeof arg, "%d|%d", guildId, slotIndex);
    const int floor = m->roomFloorId;
    addRoomNpc("ItemBox", floor, GUILD_ITEMBOX_AT, kBoxImage, TRANSLATE_getText(kMsgItemBoxName), arg);
    addRoomNpc("FoodBox", floor, GUILD_FOODBOX_AT, kBoxImage, TRANSLATE_getText(kMsgFoodBoxName), arg);
    addRoomNpc("DustBox", floor, GUILD_DUSTBOX_AT, kBoxImage, TRANSLATE_getText(kMsgDustBoxName), arg);
    addRoomNpc("GuildMonster", floor, GUILD_MONSTERNPC_AT, m->imageNumber, m->monsterName, arg);
    // The room's item box is the guild's box of this slot; it is in use while the monster lives.
    GuildRecord* g = GUILD_getGuild(guildId);
    if (g && slotIndex >= 0 && slotIndex < GUILD_ITEMBOX_MAX && &g->monsters[slotIndex] == m) {
        g->itemBox[slotIndex].used = 1;
        g->itemBox[slotIndex].roomNumber = m->roomID;
    }
}

int GUILD_getRoomFloor(const GuildRecord* guild) {
    // A guild keeps its id when its room could not be built; only a floor built for it is its room.
    if (!guild || guild->floorID <= 0 || !roomFloor(guild->floorID)) return -1;
    const size_t id = static_cast<size_t>(guild->floorID);
    return id < RoomOwner.size() && RoomOwner[id] == guild->guildID ? guild->floorID : -1;
}

GuildMonsterRecord* GUILD_getRoomMonster(GuildRecord* guild, int k) {
    if (!guild || k < 0 || k >= GUILD_MONSTER_MAX || guild->monsters[k].isUse != 1) return nullptr;
    return &guild->monsters[k];
}
