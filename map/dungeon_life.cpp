// The life of a generated dungeon around its builder: the two dungeon workers that take build requests
// off the map-job queue, the deletion that puts the visitors out and removes everything the dungeon
// made, and the small lookups other subsystems ask of generated floors.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_services.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "map/script_floor.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgWorkerStopped = 335;
constexpr int kMsgDungeonDeleted = 325;
constexpr int kMsgPutOut = 1391;  // "被不可思议的力量送出了%s。"
constexpr int kNoticeSize = 256;
constexpr int kItemBoxType = 27;
constexpr int kIdleWaitMs = 2000;  // a lost wake-up costs at most this
constexpr int kLingerSeconds = 30;

std::atomic<uint32_t> g_workerSeed{0};

// The floor ids of map set `mapid` that belong to the dungeon (cfgId, seqNo), by floor id.
std::vector<bool> dungeonFloors(int mapid, int cfgId, int seqNo) {
    const MapSet& set = MapSetTable[mapid];
    std::vector<bool> mine;
    // Workers reserve slots under the entry lock and fill them under the floor lock meanwhile.
    std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
    for (int slot = 0; set.floors && slot < set.capacity; ++slot) {
        const FloorRecord& f = set.floors[slot];
        if (f.floorid < 0 || f.dungeonid != cfgId || f.seqno != seqNo) continue;
        if (static_cast<size_t>(f.floorid) >= mine.size())
            mine.resize(static_cast<size_t>(f.floorid) + 1, false);
        mine[static_cast<size_t>(f.floorid)] = true;
    }
    return mine;
}

struct Dungeon {
    int mapid;
    std::vector<bool> floors;
    bool has(int mapid_, int floor) const {
        return mapid_ == mapid && floor >= 0 && static_cast<size_t>(floor) < floors.size() &&
               floors[static_cast<size_t>(floor)];
    }
    bool hasObject(int objIndex) const {
        if (objIndex < 0 || objIndex >= ObjectTableNum) return false;
        const ObjectRecord& o = ObjectTable[objIndex];
        return o.type != OBJTYPE_NOUSE && has(o.mapid, o.floor);
    }
};

void removeItems(const Dungeon& d, int seqNo) {
    for (int i = 1; i < ITEM_itemNum; ++i) {
        const ItemRecord& item = ITEM_itemArray[i];
        if (!item.used || item.part.owner != nullptr) continue;
        const int obj = item.part.worldObjIndex;
        if (!d.hasObject(obj) || ObjectTable[obj].type != OBJTYPE_ITEM) continue;
        // The generator's boxes count as live boxes of the dungeon whatever type their data gives them.
        const int id = ITEM_getInt(i, ITEMSET_ID);
        if (ITEM_getInt(i, ITEMSET_TYPE) == kItemBoxType || id == ITEMBOX_ID_COMMON ||
            id == ITEMBOX_ID_GOLDEN || id == ITEMBOX_ID_SILVER)
            ITEMBOX_decBoxCount(d.mapid, seqNo);
        CHAR_ObjectDelete(obj);
        ITEM_deleteItem(i, __FILE__, __LINE__);
    }
}

bool isDungeonNpc(const Chara* c, const Dungeon& d, int cfgId, int seqNo) {
    NpcCreateEntry e;
    if (!NPC_getCreateEntryOf(c, &e)) return false;
    // The rule's owner is the map set of the dungeon it belongs to; the warps it put outside (entrance,
    // exit, the boss room's way back) stand on other map sets but are the dungeon's all the same.
    return e.use && e.owner == d.mapid && e.key2 == cfgId && e.key3 == seqNo;
}

void putOutCharacters(const Dungeon& d, const DungeonEntry& entry, const char* notice) {
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        switch (c->data[CHAR_WHICHTYPE]) {
            case CHAR_TYPEPLAYER:
                if (!d.has(c->data[CHAR_MAPID], c->data[CHAR_FLOOR])) break;
                if (entry.noticeId > 0) kwelproto_wiB_send(c, entry.noticeId);
                CHAR_sendSystemMessage(c, notice);
                MAP_putPlayerOffVanishingFloor(c, entry.mapId, entry.floor, entry.x, entry.y,
                                               [&d](int mapid, int floor) { return d.has(mapid, floor); });
                break;
            case CHAR_TYPEPET:
                if (c->data[CHAR_OBJINDEX] == -1 || !d.hasObject(c->data[CHAR_OBJINDEX])) break;
                MAP_takePetOffVanishingFloor(c);
                break;
            default:
                if (isDungeonNpc(c, d, entry.configId, entry.seqNo)) CHAR_deleteChara(c);
                break;
        }
    }
}

// A battle an NPC of the dungeon started must not call back into what is about to go. The battle kept
// the dungeon's number when it began; the NPC itself may be gone or its entry reused since.
void dropBattleCallbacks(int seqNo) {
    for (int b = 0; BattleArray && b < BattleNum; ++b) {
        BattleRecord& battle = BattleArray[b];
        if (!battle.use || battle.state == 0 || battle.dungeonSeqNo != seqNo) continue;
        battle.winCallback = nullptr;
        battle.winArg = nullptr;
    }
}

void freeCreateEntries(int mapid, int cfgId, int seqNo) {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    for (int i = 0; i < NpcCreateNum; ++i) {
        NpcCreateEntry& e = NpcCreateTable[i];
        if (!e.use || e.owner != mapid || e.key2 != cfgId || e.key3 != seqNo) continue;
        NPC_releaseCreateArg(&e);
        e.use = 0;
    }
}

void freeEncountCopies(int mapid, int cfgId, int seqNo) {
    std::lock_guard<PlatformMutex> lock(EncountAreaLock);
    for (int i = 0; i < EncountTableNum; ++i) {
        int32_t* a = EncountTable[i].data;
        if (a[ENCOUNT_USE] && a[ENCOUNT_MAPID] == mapid && a[ENCOUNT_INDEX] == cfgId &&
            a[ENCOUNT_SEQNO] == seqNo)
            a[ENCOUNT_USE] = 0;
    }
}

template <typename Match>
void freeTechAreas(Match match) {
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    for (int i = 0; TechAreaTable && i < TechAreaNum; ++i) {
        int32_t* a = TechAreaTable[i].data;
        if (a[TECH_AREA_USE] != 1 || !match(a)) continue;
        a[TECH_AREA_USE] = 0;
        a[TECH_AREA_ENABLE] = 0;
    }
}

// Reports what still lies on the floor apart from gold, then takes every object off it, so that the
// object table keeps no link into the cell lists about to be freed.
void clearLeftObjects(int mapid, const FloorRecord& f) {
    std::vector<int> left;
    const int64_t cells = int64_t{f.xsize} * f.ysize;
    for (int64_t cell = 0; f.link && cell < cells; ++cell) {
        for (const ObjectRecord* o = f.link[cell]; o; o = o->next) {
            const int n = o->objindex;
            left.push_back(n);
            const int type = n >= 0 && n < ObjectTableNum ? o->type : -1;
            if (type == OBJTYPE_GOLD) continue;
            CONSOLE_yellow("%s:%d err( warning) it doesn't freeMemory mapid[%d] floor[%d] type[%d]\n",
                           __FILE__, __LINE__, mapid, f.floorid, type);
            // Whatever the object's kind: an index naming a live character entry is worth the name.
            if (const Chara* c = CHAR_getCharPointer(o->index))
                CONSOLE_yellow("use:%d:(%s)", c->data[CHAR_USE], CHAR_getChar(c, CHAR_NAME));
        }
    }
    for (int n : left) {
        if (n < 0 || n >= ObjectTableNum) continue;
        const ObjectRecord& o = ObjectTable[n];
        if (o.type == OBJTYPE_CHARA) {
            if (Chara* c = CHAR_getCharPointer(o.index); c && c->data[CHAR_OBJINDEX] == n)
                c->data[CHAR_OBJINDEX] = -1;
        } else if (o.type == OBJTYPE_ITEM && o.index >= 0 && o.index < ITEM_itemNum) {
            ITEM_setWorkObjIndex(o.index, -1);
        }
        CHAR_ObjectDelete(n);
    }
}

void removeFloorFile(int mapid, int floorid) {
    const char* dir = mapid == MAPSET_DUNGEON ? SetupConfig.autodungeonmapdir : SetupConfig.housemapdir;
    char path[256];
    // Only the directory and two numbers: nothing outside input names the file.
    std::snprintf(path, sizeof path, "%s%d_%d", dir, mapid, floorid);
    std::remove(path);
}

void deleteFloors(int mapid, int cfgId, int seqNo) {
    MapSet& set = MapSetTable[mapid];
    std::vector<int> slots;
    {
        std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
        for (int slot = 0; set.floors && slot < set.capacity; ++slot) {
            const FloorRecord& f = set.floors[slot];
            if (f.floorid >= 0 && f.dungeonid == cfgId && f.seqno == seqNo) slots.push_back(slot);
        }
    }
    for (int slot : slots) {
        FloorRecord& f = set.floors[slot];
        if (f.floorid != slot) {
            CONSOLE_printf("%s:%d DelDungeon Error Not Floor ID = %d & Index = %d\n", __FILE__, __LINE__,
                           f.floorid, slot);
            continue;
        }
        const int floorid = f.floorid;
        freeTechAreas([floorid](const int32_t* a) {
            return a[TECH_AREA_MAPID] == MAPSET_DUNGEON && a[TECH_AREA_FLOOR] == floorid;
        });
        removeFloorFile(mapid, floorid);
        clearLeftObjects(mapid, f);
        // A worker looking for a free slot reads it under the entry lock.
        std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
        MAP_freeFloorRecord(&f);
        if (slot < set.idIndexSize) set.idIndex[slot] = -1;
    }
}

// Steps 5 to 8 of a worker round: the first queue slot from the cursor on holding a configuration the
// other worker is not building, now held by this one; -1 when none.
int takeJob(int worker, int cursor) {
    std::lock_guard<PlatformMutex> lock(MapJobQueueMutex);
    for (int k = 0; k < MapJobQueueNum; ++k) {
        const int s = (cursor + k) % MapJobQueueNum;
        const int cfgId = MapJobQueue[s];
        if (cfgId < 0 || cfgId == MapJobHeld[1 - worker]) continue;
        MapJobHeld[worker] = cfgId;
        return s;
    }
    return -1;
}

void build(int worker, int cfgId) {
    const int index = MAP_autodungeon_getConfigIndex(cfgId);
    if (index < 0) {
        CONSOLE_yellow("%s:%d error: not found dungeonconfig id [%d]\n", __FILE__, __LINE__, cfgId);
        return;
    }
    const bool verbose = SetupConfig.debuglevel > 3;
    if (verbose) CONSOLE_printf("[MAP] Make maze map %d thread: %d.\n", index, worker);
    const int64_t start = PLATFORM_monotonicUs();
    MAP_autodungeon_makeDungeon(index);
    if (verbose)
        CONSOLE_printf("[MAP] Make maze map %d done. [%d ms] thread:%d\n", index,
                       static_cast<int>((PLATFORM_monotonicUs() - start) / 1000), worker);
}

}  // namespace

void MAP_autodungeon_setWorkerSeed(uint32_t seed) {
    g_workerSeed.store(seed);
}

int MAP_autodungeon_workerStep(int worker, int* cursor) {
    if (worker < 0 || worker > 1 || !cursor) return -1;
    const int s = takeJob(worker, *cursor);
    if (s < 0) return -1;
    int cfgId;
    {
        std::lock_guard<PlatformMutex> lock(MapJobQueueMutex);
        cfgId = MapJobQueue[s];
    }
    build(worker, cfgId);
    std::lock_guard<PlatformMutex> lock(MapJobQueueMutex);
    MapJobHeld[worker] = -1;
    MapJobQueue[s] = -1;
    *cursor = s + 1 < MapJobQueueNum ? s + 1 : 0;
    return s;
}

namespace {

// Builds until the server stops this worker. Its locals live in this frame only, which has returned
// before the linger below, where shutdown cancels the thread: a frame unwound by a cancellation leaves
// its address-checker guard marks on the stack, so this one must stay a frame of its own.
[[gnu::noinline]] void buildUntilStopped(int worker, ServerThreadEntry& self) {
    int cursor = 0;
    for (;;) {
        if (ServerStopFlag.load() == 1 && self.running.load() != 0) {
            CONSOLE_msg(kMsgWorkerStopped);
            self.running.store(0);
        }
        if (self.running.load() == 0) return;
        PLATFORM_sleepMs(GAMERULES_sleepMs());
        if (DungeonRoutineFlag.load() == 0) continue;
        if (MAP_autodungeon_workerStep(worker, &cursor) >= 0) continue;
        std::lock_guard<PlatformMutex> lock(MapJobCondMutex);
        MapJobCond.waitMs(MapJobCondMutex, kIdleWaitMs);
    }
}

}  // namespace

void* MAP_autodungeonLoop(void* workerNumber) {
    const int worker = static_cast<int>(reinterpret_cast<intptr_t>(workerNumber)) != 0 ? 1 : 0;
    ServerThreadEntry& self = ServerThreadTable[worker == 0 ? THREAD_DUNGEON0 : THREAD_DUNGEON1];
    if (SetupConfig.debuglevel > 3)
        CONSOLE_printf("[MAP] MAP_autodungeonLoop %d %d start\n", worker, static_cast<int>(::gettid()));
    PLATFORM_pinToOtherProcessors();
    uint32_t seed = g_workerSeed.load();
    if (seed == 0) seed = static_cast<uint32_t>(SetupConfig.dungeonseed);
    if (seed != 0) UTIL_seedThreadRandom(seed + static_cast<uint32_t>(worker));
    DungeonRoutineFlag.store(1);
    buildUntilStopped(worker, self);
    // Shutdown cancels the thread during this wait.
    PLATFORM_threadLingerSeconds(kLingerSeconds);
    return nullptr;
}

void MAP_autodungeon_delDungeon(int mapid, int cfgId, int seqNo) {
    if (mapid < MAPSET_DUNGEON || mapid > MAPSET_HOUSE) return;
    const int row = MAP_findDungeonEntry(cfgId, seqNo);
    if (row < 0) return;
    const DungeonEntry entry = DungeonEntryTable[row];
    const Dungeon d{mapid, dungeonFloors(mapid, cfgId, seqNo)};
    // A cave named under a map set it has no floor in would lose its entry and keep its floors, rows and
    // visitors with nothing left to delete them.
    const auto none = [](const std::vector<bool>& f) {
        return std::find(f.begin(), f.end(), true) == f.end();
    };
    if (mapid != MAPSET_DUNGEON && none(d.floors) && !none(dungeonFloors(MAPSET_DUNGEON, cfgId, seqNo)))
        return;
    char name[kNoticeSize];
    UTIL_strncpyDbcs(name, entry.name, sizeof name, 1);
    char notice[kNoticeSize];
    TRANSLATE_format(notice, sizeof notice, kMsgPutOut, name);
    removeItems(d, seqNo);
    // Before the NPCs go: a deleted NPC no longer names its creation entry.
    dropBattleCallbacks(seqNo);
    putOutCharacters(d, entry, notice);
    freeCreateEntries(mapid, cfgId, seqNo);
    freeEncountCopies(mapid, cfgId, seqNo);
    freeTechAreas([mapid, seqNo](const int32_t* a) {
        return a[TECH_AREA_MAPID] == mapid && a[TECH_AREA_SEQNO] == seqNo;
    });
    ITEMBOX_removeDungeonEntry(mapid, seqNo);
    deleteFloors(mapid, cfgId, seqNo);
    {
        std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
        DungeonEntry& e = DungeonEntryTable[row];
        e.use = e.configId = e.seqNo = e.expireTime = e.flags = 0;
    }
    if (SetupConfig.debuglevel != 0) CONSOLE_msg(kMsgDungeonDeleted, cfgId, seqNo);
}

void MAP_autodungeon_freeFloor(int slot) {
    MapSet& set = MapSetTable[MAPSET_DUNGEON];
    if (!set.floors || slot <= 0 || slot >= set.capacity) return;
    // The other worker looks for free slots under the entry lock.
    std::scoped_lock lock(DungeonEntryMutex, MapFloorAllocLock);
    MAP_freeFloorRecord(&set.floors[slot]);
    if (slot < set.idIndexSize) set.idIndex[slot] = -1;
}

int MAP_autodungeon_copyEncount(int templateRow, int cfgId, int seqNo, int level, int randRange, int floor,
                                int width, int height) {
    if (templateRow < 0 || templateRow >= EncountTableNum) return -1;
    std::lock_guard<PlatformMutex> lock(EncountAreaLock);
    for (int i = 0; i < EncountTableNum; ++i) {
        int32_t* a = EncountTable[i].data;
        if (a[ENCOUNT_USE] != 0) continue;
        std::memcpy(a, EncountTable[templateRow].data, sizeof EncountTable[i].data);
        a[ENCOUNT_USE] = 1;
        a[ENCOUNT_INDEX] = cfgId;
        a[ENCOUNT_SEQNO] = seqNo;
        a[ENCOUNT_MAPID] = MAPSET_DUNGEON;
        a[ENCOUNT_FLOOR] = floor;
        a[ENCOUNT_ENEMYLEVEL] = level;
        a[ENCOUNT_RANDRANGE] = randRange;
        a[ENCOUNT_X] = 0;
        a[ENCOUNT_Y] = 0;
        a[ENCOUNT_WIDTH] = width;
        a[ENCOUNT_HEIGHT] = height;
        return i;
    }
    return -1;
}

int MAP_getDungeonGroupOfFloor(int mapid, int floorid) {
    if (mapid != MAPSET_DUNGEON) return -1;
    const MapSet& set = MapSetTable[MAPSET_DUNGEON];
    if (!set.floors || floorid < 0 || floorid >= set.capacity) return -1;
    // A worker may be building on this very slot.
    std::lock_guard<PlatformMutex> lock(MapFloorAllocLock);
    const FloorRecord& f = set.floors[floorid];
    if (f.floorid != floorid || MAP_autodungeon_getConfigIndex(f.dungeonid) < 0) return -1;
    return f.seqno;
}
