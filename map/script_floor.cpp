// Map set 5: the floors scripts make while the server runs. A slot's floor-id index entry is the slot
// itself while it is in use and -1 while it is free; the set grows in steps and never moves a floor.

#include "map/script_floor.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_login_point.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_warp.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"

// Keeps the run-time floors of map set 5: it finds or adds a free slot, gives it zeroed layers,
// can fill it from an existing floor, and later empties and frees it. The set's arrays, its counts
// and NextScriptFloor are shared state guarded by ScriptFloorLock; copying also holds
// ScriptFloorBuildLock, taken first. MAP_initScriptFloors has to run before the first allocation.
// A deletion holds ScriptFloorLock from start to end and clears the floor in a fixed order before
// the layers go. A thread-local flag turns away copies and deletions that scripts ask for in the
// middle of it.
PlatformMutex ScriptFloorLock;
PlatformMutex ScriptFloorBuildLock;
int NextScriptFloor = 0;

namespace {

constexpr int kMsgPutOut = 1391;  // "被不可思议的力量送出了%s。"
constexpr int kNoticeSize = 256;
// Release zeroes this much of the name, enough to make it read as empty; the next allocation
// zeroes the whole record.
constexpr int kClearedNameBytes = 24;

// Set on the thread while it deletes a floor: the script events of the deletion see it.
thread_local bool g_deleting = false;

// Parts bits of a copy.
constexpr int kCopyEncount = 1, kCopyObj = 2, kCopyTile = 4, kCopyHit = 8, kCopyExtParam = 16,
              kCopyLevel = 32;

MapSet& scriptSet() {
    return MapSetTable[MAPSET_SCRIPT];
}

// In use means the index entry is not negative. MAP_allocScriptFloor writes that entry last, so a
// half-built slot still counts as free here.
bool slotInUse(int slot) {
    const MapSet& set = scriptSet();
    return slot >= 0 && slot < set.idIndexSize && set.idIndex && set.idIndex[slot] >= 0;
}

// Adds SCRIPT_FLOOR_STEP free slots, keeping the floors and the index where they are. The caller holds
// ScriptFloorLock.
bool grow() {
    MapSet& set = scriptSet();
    // Computed in 64 bits so that the size check below sees the true value; 512 slots become 1024,
    // then 1536.
    const int64_t capacity = int64_t{set.capacity} + SCRIPT_FLOOR_STEP;
    const int64_t floorBytes = capacity * static_cast<int64_t>(sizeof(FloorRecord));
    const int64_t indexBytes = capacity * static_cast<int64_t>(sizeof(int32_t));
    if (floorBytes > INT32_MAX) return false;
    auto* floors = static_cast<FloorRecord*>(MYALLOC(static_cast<int>(floorBytes)));
    auto* index = static_cast<int32_t*>(MYALLOC(static_cast<int>(indexBytes)));
    // Both arrays must be there before anything changes. When one is missing the other is given
    // back, and the set stays as it was.
    if (!floors || !index) {
        MYFREEIFSET(floors);
        MYFREEIFSET(index);
        return false;
    }
    // A flat copy: the layer pointers move into the new array and the layers themselves stay put.
    // Slot numbers remain valid, but a FloorRecord pointer or reference taken before a grow does
    // not.
    if (set.floors) std::memcpy(floors, set.floors, sizeof(FloorRecord) * static_cast<size_t>(set.capacity));
    for (int64_t i = set.capacity; i < capacity; ++i) {
        std::memset(&floors[i], 0, sizeof floors[i]);
        floors[i].floorid = MAP_FLOOR_FREE;
    }
    if (set.idIndex) std::memcpy(index, set.idIndex, sizeof(int32_t) * static_cast<size_t>(set.idIndexSize));
    for (int64_t i = set.idIndexSize; i < capacity; ++i) index[i] = -1;
    MYFREEIFSET(set.floors);
    MYFREEIFSET(set.idIndex);
    set.floors = floors;
    set.idIndex = index;
    // The three counts are kept equal, so a slot below the capacity also has an index entry.
    set.capacity = set.count = set.idIndexSize = static_cast<int32_t>(capacity);
    return true;
}

// Frees the floor's layers, store and override map; the fields the slot keeps stay. The caller holds
// ScriptFloorLock.
void releaseSlot(int slot) {
    // Also used to undo an allocation that failed halfway, which is why the layers are freed one
    // by one if set.
    MapSet& set = scriptSet();
    if (slot < 0 || slot >= set.capacity) return;
    FloorRecord& f = set.floors[slot];
    MYFREEIFSET(f.tile);
    MYFREEIFSET(f.obj);
    MYFREEIFSET(f.hit);
    MYFREEIFSET(f.encount);
    MYFREEIFSET(f.link);
    f.tile = f.obj = f.hit = f.encount = nullptr;
    f.link = nullptr;
    delete f.walkmap;
    f.walkmap = nullptr;
    ExtData_destroy(f.extdata);
    f.extdata = nullptr;
    f.floorid = MAP_FLOOR_FREE;
    f.dungeonid = f.seqno = f.xsize = f.ysize = f.level = 0;
    std::memset(f.name, 0, kClearedNameBytes);
    if (slot < set.idIndexSize) set.idIndex[slot] = -1;
    // The freed slot becomes the start of the next search, so it is reused first.
    NextScriptFloor = slot;
}

// Null for zero or negative cells and for sizes beyond what the int parameter of MYALLOC can
// carry. A layer of 100 x 100 uint16_t cells takes 20000 bytes.
template <typename T>
T* zeroed(int64_t cells) {
    const int64_t bytes = cells * static_cast<int64_t>(sizeof(T));
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    void* p = MYALLOC(static_cast<int>(bytes));
    if (p) std::memset(p, 0, static_cast<size_t>(bytes));
    return static_cast<T*>(p);
}

// Positions in map set 5 carry the slot number as their floor. The record's own floorid is no
// substitute, since a copy holds its source's id there.
bool onSlot(int mapid, int floor, int slot) {
    return mapid == MAPSET_SCRIPT && floor == slot;
}

bool objectOnSlot(int objIndex, int slot) {
    if (objIndex < 0 || objIndex >= ObjectTableNum) return false;
    const ObjectRecord& o = ObjectTable[objIndex];
    return o.type != OBJTYPE_NOUSE && onSlot(o.mapid, o.floor, slot);
}

void removeItems(int slot) {
    for (int i = 1; i < ITEM_itemNum; ++i) {
        ItemRecord& item = ITEM_itemArray[i];
        // Items with an owner are left alone; the rest count by where their world object lies.
        if (!item.used || item.part.owner != nullptr) continue;
        const int obj = item.part.worldObjIndex;
        if (!objectOnSlot(obj, slot) || ObjectTable[obj].type != OBJTYPE_ITEM) continue;
        // The object index was read into a local beforehand, so the world object can go first and
        // the item record after it.
        CHAR_ObjectDelete(obj);
        ITEM_deleteItem(i, __FILE__, __LINE__);
    }
}

void putOutCharacters(int slot, const char* notice) {
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        switch (c->data[CHAR_WHICHTYPE]) {
            case CHAR_TYPEPLAYER: {
                if (!onSlot(c->data[CHAR_MAPID], c->data[CHAR_FLOOR], slot)) break;
                CHAR_sendSystemMessage(c, notice);
                int mapid = 0, floor = 0, x = 0, y = 0;
                // Without a login point the map becomes -1, which makes
                // MAP_putPlayerOffVanishingFloor skip its first warp.
                if (!CHAR_getLoginPoint(c, &mapid, &floor, &x, &y)) mapid = floor = -1;
                MAP_putPlayerOffVanishingFloor(c, mapid, floor, x, y,
                                               [slot](int m, int f) { return onSlot(m, f, slot); });
                break;
            }
            case CHAR_TYPEPET: {
                // A pet is placed by its world object, not by its map fields, so a pet without an
                // object is passed over.
                if (!objectOnSlot(c->data[CHAR_OBJINDEX], slot)) break;
                MAP_takePetOffVanishingFloor(c);
                break;
            }
            default: {
                // NPCs are judged by the floor of their create entry, not by where they stand. One
                // that walked off this floor is deleted too, while one from elsewhere loses just
                // its object, in clearLeftObjects.
                NpcCreateEntry e;
                if (NPC_getCreateEntryOf(c, &e) && onSlot(e.mapId, e.floor, slot)) CHAR_deleteChara(c);
                break;
            }
        }
    }
}

void freeSpawnRules(int slot) {
    // Taken while ScriptFloorLock is already held, so code holding NpcCreateLock must not wait for
    // ScriptFloorLock.
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    for (int i = 0; i < NpcCreateNum; ++i) {
        NpcCreateEntry& e = NpcCreateTable[i];
        if (!e.use || !onSlot(e.mapId, e.floor, slot)) continue;
        // The argument is released while the entry is still marked used, so the entry cannot be
        // taken by another rule in between.
        NPC_releaseCreateArg(&e);
        e.use = 0;
    }
}

void switchOffAreas(int slot) {
    {
        // The inner block ends this lock before the gathering-area lock is taken, so the two are
        // not held together.
        std::lock_guard<PlatformMutex> lock(EncountAreaLock);
        for (int i = 0; i < EncountTableNum; ++i) {
            EncountArea& a = EncountTable[i];
            if (onSlot(a.data[ENCOUNT_MAPID], a.data[ENCOUNT_FLOOR], slot)) a.data[ENCOUNT_USE] = 0;
        }
    }
    std::lock_guard<PlatformMutex> techLock(TechAreaLock);
    for (int i = 0; i < TechAreaNum; ++i) {
        TechAreaRecord& a = TechAreaTable[i];
        if (!a.data[TECH_AREA_USE] || !onSlot(a.data[TECH_AREA_MAPID], a.data[TECH_AREA_FLOOR], slot))
            continue;
        a.data[TECH_AREA_USE] = 0;
        a.data[TECH_AREA_ENABLE] = 0;
    }
}

// Reports what still lies on the floor apart from gold and warps, then takes every object off it, so
// that nothing keeps a link into the cell lists that are about to be freed.
void clearLeftObjects(int slot) {
    const FloorRecord& f = scriptSet().floors[slot];
    // Indexes are collected first and deleted in a second pass, because deleting an object while
    // walking would change the chain being followed.
    std::vector<int> left;
    const int64_t cells = int64_t{f.xsize} * f.ysize;
    for (int64_t cell = 0; f.link && cell < cells; ++cell) {
        for (const ObjectRecord* o = f.link[cell]; o; o = o->next) {
            left.push_back(o->objindex);
            const int n = o->objindex;
            // An index outside the object table gives type -1: it is reported, then skipped by the
            // second pass.
            const int type = n >= 0 && n < ObjectTableNum ? o->type : -1;
            if (type == OBJTYPE_GOLD || type == OBJTYPE_WARPPOINT) continue;
            CONSOLE_yellow("%s:%d err( warning) it doesn't freeMemory mapid[%d] floor[%d] type[%d]\n",
                           __FILE__, __LINE__, MAPSET_SCRIPT, f.floorid, type);
            if (type == OBJTYPE_CHARA) {
                const Chara* c = CHAR_getCharPointer(o->index);
                if (c) CONSOLE_yellow("use:%d:(%s)", c->data[CHAR_USE], CHAR_getChar(c, CHAR_NAME));
            }
        }
    }
    for (int n : left) {
        if (n < 0 || n >= ObjectTableNum) continue;
        const ObjectRecord& o = ObjectTable[n];
        if (o.type == OBJTYPE_CHARA) {
            // The link is cleared just when it still names this object; the character may already
            // have another one.
            if (Chara* c = CHAR_getCharPointer(o.index); c && c->data[CHAR_OBJINDEX] == n)
                c->data[CHAR_OBJINDEX] = -1;
        } else if (o.type == OBJTYPE_ITEM && o.index >= 0 && o.index < ITEM_itemNum) {
            ITEM_setWorkObjIndex(o.index, -1);
        }
        CHAR_ObjectDelete(n);
    }
}

}  // namespace

int MAP_initScriptFloors() {
    std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
    // Existing floors survive a second start, because the set is reset below solely when it has no
    // array.
    if (scriptSet().floors) return 1;
    scriptSet() = MapSet{};
    NextScriptFloor = 0;
    return grow() ? 1 : 0;
}

int MAP_allocScriptFloor(int width, int height) {
    std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
    MapSet& set = scriptSet();
    if (NextScriptFloor >= set.capacity && !grow()) return -1;
    int s = NextScriptFloor;
    while (true) {
        // Checked again at each step, since the search can run past the last slot. With
        // NextScriptFloor at 3 and slots 3 and 4 in use, slot 5 is taken and the next search
        // starts at 6.
        if (s >= set.capacity && !grow()) return -1;
        if (set.idIndex[s] < 0) break;
        ++s;
    }
    NextScriptFloor = s + 1;
    // Taken after the last possible grow, which would have moved the record.
    FloorRecord& f = set.floors[s];
    std::memset(&f, 0, sizeof f);
    f.floorid = s;
    // A width or height of zero or less gives no cells; zeroed then returns null and the
    // allocation fails with -1.
    const int64_t cells = width > 0 && height > 0 ? int64_t{width} * height : 0;
    f.tile = zeroed<uint16_t>(cells);
    f.obj = zeroed<uint16_t>(cells);
    f.hit = zeroed<uint16_t>(cells);
    f.encount = zeroed<uint16_t>(cells);
    f.link = zeroed<ObjectRecord*>(cells);
    f.extdata = ExtData_create();
    if (!f.tile || !f.obj || !f.hit || !f.encount || !f.link || !f.extdata) {
        CONSOLE_printf("[ERROR] MapData alloc failed. %s:%d\n", __FILE__, __LINE__);
        releaseSlot(s);
        f.floorid = 0;
        return -1;
    }
    f.xsize = width;
    f.ysize = height;
    // Marks the slot as in use, once every layer, the store and the size are in place.
    set.idIndex[s] = s;
    return s;
}

// Frees memory and nothing else: whatever stands on the floor has to be gone already.
// MAP_deleteScriptFloor is the call that clears it first.
void MAP_freeScriptFloor(int slot) {
    std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
    if (slot >= 0 && slot < scriptSet().capacity) releaseSlot(slot);
}

int MAP_makeCopyFloor(int mapid, int floorid, int parts) {
    // The deleting thread already holds ScriptFloorLock, which the allocation below would wait
    // for.
    if (g_deleting) return -2;
    if (mapid < 0 || mapid >= MAPSET_NUM || !MAP_getFloor(__LINE__, mapid, floorid)) return -1;
    std::lock_guard<PlatformMutex> build(ScriptFloorBuildLock);
    // Looked up again because the floor may have gone while this thread waited for the build lock.
    const FloorRecord* source = MAP_getFloor(__LINE__, mapid, floorid);
    if (!source) return -1;
    // Takes and releases ScriptFloorLock by itself, so the lock may be taken here only afterwards.
    const int s = MAP_allocScriptFloor(source->xsize, source->ysize);
    if (s < 0) return -2;
    std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
    // The allocation may have grown map set 5, which moves its records: look the source up again.
    source = MAP_getFloor(__LINE__, mapid, floorid);
    FloorRecord& f = scriptSet().floors[s];
    const size_t layer =
        sizeof(uint16_t) * static_cast<size_t>(source->xsize) * static_cast<size_t>(source->ysize);
    // Layers whose bit is not set keep the zeroes from the allocation. With parts 6 (2 + 4) the
    // object and tile layers are copied, and -1 sets every bit.
    if ((parts & kCopyEncount) && source->encount) std::memcpy(f.encount, source->encount, layer);
    if ((parts & kCopyObj) && source->obj) std::memcpy(f.obj, source->obj, layer);
    if ((parts & kCopyTile) && source->tile) std::memcpy(f.tile, source->tile, layer);
    f.extended = source->extended;
    // The hit layer is copied just for an extended source; otherwise it stays zero whatever the
    // bits say.
    if (f.extended && (parts & kCopyHit) && source->hit) std::memcpy(f.hit, source->hit, layer);
    if (parts & kCopyExtParam) f.extparam = source->extparam;
    f.battlebg = source->battlebg;
    f.srcfloorid = source->srcfloorid;
    if (parts & kCopyLevel) f.level = source->level;
    f.dungeonid = f.seqno = 0;
    UTIL_strncpyDbcs(f.name, source->name, sizeof f.name, 1);
    // From here on the record's floorid is the source's id, while the index entry and the return
    // value stay the slot.
    f.floorid = source->floorid;
    return s;
}

// A pet on a floor that goes away: a resting one back into its owner's slot (deleted when no owner holds
// it), one on a mail errand to the pet centre, any other deleted.
void MAP_takePetOffVanishingFloor(Chara* pet) {
    constexpr int kPetResting = 3;  // pet state of a pet resting on the map beside its owner
    // Tested before the mail mode, so a resting pet goes back to its owner even when both are set.
    if (pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetResting) {
        const int petSlot = CHAR_getPetSlot(pet);
        if (petSlot >= 0)
            CHAR_removePetObject(CHAR_getPetOwner(pet), petSlot);
        else
            CHAR_deleteChara(pet);
    } else if (pet->data[CHAR_PET_MAILMODE] != 0) {
        PETMAIL_GotoCenter(pet, 0);
    } else {
        CHAR_deleteChara(pet);
    }
}

void MAP_putPlayerOffVanishingFloor(Chara* player, int mapid, int floor, int x, int y,
                                    const std::function<bool(int mapid, int floor)>& vanishing) {
    // Reads the player's position afresh at each call, since a warp or an event it raises may have
    // changed it.
    const auto stillThere = [&] { return vanishing(player->data[CHAR_MAPID], player->data[CHAR_FLOOR]); };
    if (mapid >= 0) CHAR_WARP(player, mapid, floor, x, y);
    if (!stillThere()) return;
    int m = 0, f = 0, px = 0, py = 0;
    // The login point is not tried twice: when it equals the target that just failed, as it
    // usually does for a script floor, the second warp is skipped.
    if (CHAR_getLoginPoint(player, &m, &f, &px, &py) && (m != mapid || f != floor || px != x || py != y))
        CHAR_WARP(player, m, f, px, py);
    if (!stillThere()) return;
    // Its object goes with the floor; a player left in the world without one could never be moved again.
    CONSOLE_yellow("%s:%d err player [%s] cannot leave vanishing floor mapid[%d] floor[%d]: disconnected\n",
                   __FILE__, __LINE__, CHAR_getChar(player, CHAR_NAME), player->data[CHAR_MAPID],
                   player->data[CHAR_FLOOR]);
    const int fd = CONNECT_getFdFromChar(player);
    // The input pass closes it and logs the player out, saving it.
    if (CONNECT_checkFd(fd)) ConnectTable[fd].closed = 1;
}

int MAP_deleteScriptFloor(int slot) {
    // Inside a deletion, or inside the NPC generation (which holds the spawn-rule lock this takes),
    // the caller's own thread holds a lock the deletion needs.
    if (g_deleting || NPC_isGenerating()) return 0;
    // Held through all the steps below, so no other thread can allocate or release a slot while
    // this floor is being emptied.
    std::lock_guard<PlatformMutex> lock(ScriptFloorLock);
    if (!slotInUse(slot)) return 0;
    // Clears the flag on leaving the function. Being declared after the lock, it is destroyed
    // first, so the flag is down before the lock is released.
    struct Deleting {
        Deleting() { g_deleting = true; }
        ~Deleting() { g_deleting = false; }
    } deleting;
    char name[MAP_FLOORNAME_SIZE];
    UTIL_strncpyDbcs(name, scriptSet().floors[slot].name, sizeof name, 1);
    char notice[kNoticeSize];
    TRANSLATE_format(notice, sizeof notice, kMsgPutOut, name);
    removeItems(slot);
    // Has to come before clearLeftObjects, which would otherwise take the objects from under
    // players still on the floor, and before freeSpawnRules, since NPCs are found by their create
    // entries.
    putOutCharacters(slot, notice);
    freeSpawnRules(slot);
    switchOffAreas(slot);
    // Needs the cell lists and the size, both of which releaseSlot wipes.
    clearLeftObjects(slot);
    releaseSlot(slot);
    return 1;
}

// The flag belongs to the calling thread: other threads get false even while a deletion is
// running.
bool MAP_isDeletingScriptFloor() {
    return g_deleting;
}
