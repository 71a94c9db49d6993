// The dungeon builder: turns one configuration into a chain of generated floors joined by stair warps,
// with the entrance and exit warps, the boss floor, the NPCs, an encounter copy per floor, the item-box
// entry, the floor files and finally the dungeon entry (dungeon worker thread).

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "char/char_encount.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item_services.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_read.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "skill/skill_services.h"

// Builds one dungeon per DungeonBuild object: run() draws and checks the entrance and exit, then
// calls floors(), lastRooms() and complete() in that order, or failure() when one of the first two
// answers false. The steps hand results on through members, such as the last floor's exit and the
// boss's destination. What they make carries the configuration id and sequence number, by which it
// can be found and removed together. Rooms drawn here and copied floors follow one path: reserve a
// slot, fill private layers, then publish the record under the floor lock.
int DungeonSeqCounter = 0;

namespace {

const char* const kUnit = "map/autodungeon";
constexpr int kMsgBuildFailed = 324;
constexpr int kMsgTemplateName = 854;  // + list number
constexpr int kBossFloorW = 18, kBossFloorH = 22;
constexpr int kBossRoomSide = 10;
// These go to MAP_autodungeon_reportError. kReasonNone accompanies a build that carries on without
// its boss room or boss floor; the others accompany a failed build.
enum Reason : int { kReasonNone = 0, kReasonFloor = 2, kReasonWarp = 3, kReasonNpc = 4 };

// A floor of the normal map set that can be copied, with the cell on it where the party arrives.
struct TemplateFloor {
    int id, x, y;
};
const TemplateFloor kTemplateList0[] = {{15101, 53, 48}, {15102, 103, 93}};
const TemplateFloor kTemplateList1[] = {{15201, 97, 37}};
const TemplateFloor kTemplateList2[] = {{15301, 30, 53}};
struct TemplateList {
    const TemplateFloor* rows;
    int count;
};
// Indexed by the list number copyTemplateFloor chooses. Each count must equal the length of its
// array, because the row is drawn from 0 to count - 1.
const TemplateList kTemplateLists[3] = {{kTemplateList0, 2}, {kTemplateList1, 1}, {kTemplateList2, 1}};

// A configured image may be written with DUNGEON_IMAGE_OFFSET added. Only a value above the offset
// is reduced; one equal to it or below is taken as it stands.
int image(int value) {
    return value > DUNGEON_IMAGE_OFFSET ? value - DUNGEON_IMAGE_OFFSET : value;
}

// "Now" of a worker thread: the real clock with the game master's offset (NowTime belongs to the loop).
int32_t workerNow() {
    // NowTimeAdjust can change on another thread, hence the atomic load; relaxed order is enough
    // because no other data is read on the strength of it.
    return static_cast<int32_t>(std::time(nullptr)) + __atomic_load_n(&NowTimeAdjust, __ATOMIC_RELAXED);
}

// When a dungeon made now with this lifetime expires (0: never); a lifetime past the clock's range ends
// at its last second instead of wrapping into the past.
int32_t expiryOf(int32_t lifeSeconds) {
    if (lifeSeconds == 0) return 0;
    // The sum is made in 64 bits: 2,000,000,000 plus a lifetime of 200,000,000 gives
    // 2,200,000,000, which is cut to 2,147,483,647. The lower bound of 1 keeps a computed time
    // from becoming 0, which would mean no expiry.
    const int64_t at = static_cast<int64_t>(workerNow()) + lifeSeconds;
    return static_cast<int32_t>(std::clamp<int64_t>(at, 1, INT32_MAX));
}

// Marking the slot MAP_FLOOR_BUILDING under the lock keeps two workers from taking the same one.
// The search starts at 1 because callers test for a real floor with > 0; -1 means that no slot is
// free.
int reserveSlot() {
    MapSet& set = MapSetTable[MAPSET_DUNGEON];
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    for (int i = 1; i < set.capacity && set.floors; ++i)
        if (set.floors[i].floorid == MAP_FLOOR_FREE) {
            set.floors[i].floorid = MAP_FLOOR_BUILDING;
            return i;
        }
    return -1;
}

void unreserveSlot(int slot) {
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    MapSetTable[MAPSET_DUNGEON].floors[slot].floorid = MAP_FLOOR_FREE;
}

// Clearing the use mark is enough, since the next copy overwrites the whole row. A row number out
// of range, such as the -1 of a failed copy, is ignored.
void freeEncountRow(int row) {
    if (row < 0 || row >= EncountTableNum) return;
    std::lock_guard<PlatformMutex> lock(EncountAreaLock);
    EncountTable[row].data[ENCOUNT_USE] = 0;
}

// Frees by key, so it finds the copies of all the dungeon's floors without a list of rows. The map
// set test spares rows of other maps whose index and sequence number happen to match.
void freeEncountCopies(int cfgId, int seqNo) {
    std::lock_guard<PlatformMutex> lock(EncountAreaLock);
    for (int i = 0; i < EncountTableNum; ++i) {
        int32_t* d = EncountTable[i].data;
        if (d[ENCOUNT_USE] && d[ENCOUNT_MAPID] == MAPSET_DUNGEON && d[ENCOUNT_INDEX] == cfgId &&
            d[ENCOUNT_SEQNO] == seqNo)
            d[ENCOUNT_USE] = 0;
    }
}

// Gives a creation entry its own argument text; false when the text cannot be stored.
bool setArg(NpcCreateEntry& e, const char* text) {
    // The old text is released before the new one is copied, so `text` must not point into this
    // entry's own argument. bossFloor therefore builds its longer text in a std::string first.
    NPC_releaseCreateArg(&e);
    // The length leaves out the terminating zero while the copy below includes it, so the
    // allocation must have room for len + 1 bytes.
    const int len = static_cast<int>(std::strlen(text));
    char* arg = NPC_allocCreateArg(&e, len);
    if (!arg) return false;
    std::memcpy(arg, text, static_cast<size_t>(len) + 1);
    return true;
}

// Frees a creation entry a build gave up before it was marked used.
void dropEntry(int row) {
    // Callers hold NpcCreateLock, as both the row and its argument text are shared.
    NPC_releaseCreateArg(&NpcCreateTable[row]);
    NpcCreateTable[row].use = 0;
}

// Takes layers of w x h cells (tile, obj, encount, link heads), all zero; false after its line.
struct FloorLayers {
    uint16_t* tile = nullptr;
    uint16_t* obj = nullptr;
    uint16_t* encount = nullptr;
    ObjectRecord** link = nullptr;
    // Only a copied template floor may have this layer; take() leaves it null.
    uint16_t* hit = nullptr;
    bool take(int w, int h, int line) {
        const int64_t cells = static_cast<int64_t>(w) * h;
        // The link layer is the largest, and its byte count must fit the int the allocator is
        // given. With 8-byte pointers that allows 268,435,455 cells. The product is formed in 64
        // bits so that the test itself cannot overflow.
        if (w < 1 || h < 1 || cells * static_cast<int64_t>(sizeof(ObjectRecord*)) > INT32_MAX) {
            CONSOLE_yellow("%s:%d Can't Allocate Memory for tile\n", kUnit, line);
            return false;
        }
        const int bytes = static_cast<int>(cells * 2);
        // The chain below stops at the first allocation that fails and keeps its name. Layers
        // after that one are still null, so release() frees just those already taken.
        const char* what = nullptr;
        if (!(tile = static_cast<uint16_t*>(MYALLOC(bytes))))
            what = "tile";
        else if (!(obj = static_cast<uint16_t*>(MYALLOC(bytes))))
            what = "object";
        else if (!(link =
                       static_cast<ObjectRecord**>(MYALLOC(static_cast<int>(cells * sizeof(ObjectRecord*))))))
            what = "link";
        else if (!(encount = static_cast<uint16_t*>(MYALLOC(bytes))))
            what = "Encount";
        if (what) {
            CONSOLE_yellow("%s:%d Can't Allocate Memory for %s\n", kUnit, line, what);
            release();
            return false;
        }
        std::memset(tile, 0, static_cast<size_t>(bytes));
        std::memset(obj, 0, static_cast<size_t>(bytes));
        std::memset(encount, 0, static_cast<size_t>(bytes));
        std::memset(link, 0, static_cast<size_t>(cells) * sizeof(ObjectRecord*));
        return true;
    }
    // Leaves every pointer null, so a second call frees nothing.
    void release() {
        MYFREEIFSET(tile);
        MYFREEIFSET(obj);
        MYFREEIFSET(encount);
        MYFREEIFSET(link);
        MYFREEIFSET(hit);
        *this = FloorLayers{};
    }
};

// Fills a reserved record with the layers and publishes it in the id index (caller holds FloorLock).
void publish(FloorRecord& f, int slot, FloorLayers& L, int w, int h, const char* name, int cfgId, int seqNo,
             int level) {
    MapSet& set = MapSetTable[MAPSET_DUNGEON];
    f.xsize = w;
    f.ysize = h;
    f.tile = L.tile;
    f.obj = L.obj;
    f.encount = L.encount;
    f.link = L.link;
    f.hit = L.hit;
    // A record may still hold the extdata of an earlier floor; it is emptied and used again
    // instead of being replaced.
    if (f.extdata)
        ExtData_clear(f.extdata);
    else
        f.extdata = ExtData_create();
    f.extended = 0;
    STRCPYSAFE(f.name, sizeof f.name, name);
    f.dungeonid = cfgId;
    f.seqno = seqNo;
    f.level = level;
    if (set.idIndex && slot < set.idIndexSize) set.idIndex[slot] = slot;
    // The id is written after the other fields, so the record reads MAP_FLOOR_BUILDING until they
    // are in place. The slot number serves as the floor id too.
    f.floorid = slot;
    // The record owns the layers from here on. Clearing L keeps a later release() from freeing the
    // memory of a live floor.
    L = FloorLayers{};
}

// A reserved slot with its layers, filled by the builder before the main loop can see it.
struct PendingFloor {
    // -1 while nothing is reserved. There is no destructor to give the slot back, so every path
    // after a successful take() must end in publishAs() or giveBack().
    int slot = -1;
    FloorLayers layers;
    // A failed allocation returns the slot as well, so after false the caller has nothing to undo.
    bool take(int w, int h) {
        slot = reserveSlot();
        if (slot < 0) return false;
        if (!layers.take(w, h, __LINE__)) {
            unreserveSlot(slot);
            slot = -1;
            return false;
        }
        return true;
    }
    // A floor never published goes back untouched: nothing can name it yet.
    void giveBack() {
        // Must not be called after publishAs(): that empties the layers but leaves `slot` set, so
        // this would mark a live floor's slot as free.
        layers.release();
        if (slot >= 0) unreserveSlot(slot);
        slot = -1;
    }
    // Makes the filled floor visible; its slot stays the floor id.
    int publishAs(int w, int h, const char* name, int cfgId, int seqNo, int level) {
        std::lock_guard<PlatformMutex> lock(MapFloorAllocLock);
        publish(MapSetTable[MAPSET_DUNGEON].floors[slot], slot, layers, w, h, name ? name : "", cfgId, seqNo,
                level);
        return slot;
    }
};

// n is the number of maze floors, so the name carries the number after the last of them. With
// floorNameMode set, name "Cave", infix " B", n = 3, suffix "F" and tag 5 give "Cave B4F|5";
// without it the result is "Cave|5".
void bossName(char* out, size_t size, const DungeonConfig& c, int n) {
    if (c.floorNameMode != 0)
        std::snprintf(out, size, "%s%s%d%s|%d", c.name, c.floorInfix, n + 1, c.floorSuffix, c.floorTag);
    else
        std::snprintf(out, size, "%s|%d", c.name, c.floorTag);
}

// One build of one configuration; the steps share the dungeon's keys and points.
class DungeonBuild {
  public:
    DungeonBuild(const DungeonConfig& c, int index) : c_(c), index_(index) {}
    void run();

  private:
    // False from floors, lastRooms, bossRoom or bossFloor fails the build, and failLine_ must be
    // set before it is returned. The answer of pilot() is not used: a dungeon may go without its
    // pilot.
    bool floors();
    bool lastRooms();
    bool pilot(int slot, int x, int y);
    bool bossRoom();
    bool bossFloor();
    void complete(int expireAt);
    void failure(int line);
    void report(int reason, int line) { MAP_autodungeon_reportError(reason, line, c_.cfgId, c_.name); }

    // A reference, not a copy: the configuration row has to stay in place and unchanged until
    // run() returns.
    const DungeonConfig& c_;
    int index_;
    int seq_ = -1;
    int n_ = 0;
    int templateRow_ = -1;
    int enterX_ = 0, enterY_ = 0, exitX_ = 0, exitY_ = 0;
    int stairArrivalImage_ = 0, stairExitImage_ = 0;
    MazeParams p_{};
    // The floor made last and its exit cell, from which the next stairs lead on. They change only
    // once a floor's own warp pair stands, so a try that was thrown away is never linked to.
    int lastSlot_ = -1, lastExitX_ = -1, lastExitY_ = -1;
    int reward_ = -1;  // the pilot's reward item, -1 without a pilot
    // Where the boss sends the party, and the copied template floor it names.
    int destMap_ = MAPSET_DUNGEON, destFloor_ = 0, destX_ = 0, destY_ = 0;
    // copyFloor_ stays 0 when no template floor was copied; the boss's text then carries zeros for
    // it.
    int copyFloor_ = 0, copyX_ = 0, copyY_ = 0;
    int failLine_ = 0;
};

// Checks the configuration and draws the fixed points before any floor is made. Up to the room
// allocation a plain return is enough, since only a sequence number has been used; from that
// allocation on, every way out goes through failure() or complete(), which also release the rooms.
void DungeonBuild::run() {
    seq_ = MAP_autodungeon_takeSeqNo();
    if (seq_ == -1) {
        CONSOLE_yellow("%s:%d not create sequence number\n", kUnit, __LINE__);
        return;
    }
    {
        // The other worker writes its encounter copies into the same table.
        std::lock_guard<PlatformMutex> lock(EncountAreaLock);
        templateRow_ = ENCOUNT_getIndexFromId(c_.encountId);
    }
    if (templateRow_ == -1) {
        CONSOLE_yellow("%s:%d invalid encountid[%d]\n", kUnit, __LINE__, c_.encountId);
        return;
    }
    p_.configIndex = index_;
    p_.cfgId = c_.cfgId;
    p_.seqNo = seq_;
    STRCPYSAFE(p_.name, sizeof p_.name, c_.name);
    MAP_autodungeon_fillObjects(&c_, &p_);
    // Reads the image fields as an array starting at mazeImage1, so the eight must stay next to
    // each other and in this order in DungeonConfig. The targets follow the same order: the first
    // is the floor tile, the eighth the wall corner.
    const int* images = &c_.mazeImage1;
    int32_t* targets[8] = {&p_.floorTile,  &p_.fillTile,  &p_.fillObject, &p_.wallTop,
                           &p_.wallBottom, &p_.wallRight, &p_.wallLeft,   &p_.wallCorner};
    for (int i = 0; i < 8; ++i) *targets[i] = image(images[i]);
    p_.irregularWalls = c_.mazeSwitch;

    n_ = UTIL_randomMinstd(c_.floorsMin, c_.floorsMax);

    bool found = false;
    // The entrance is drawn at random until a walkable cell turns up, at most 100 times. A
    // rectangle with few walkable cells can therefore fail although it has one.
    for (int t = 0; t < 100 && !found; ++t) {
        enterX_ = UTIL_randomMinstd(c_.enterXMin, c_.enterXMax);
        enterY_ = UTIL_randomMinstd(c_.enterYMin, c_.enterYMax);
        // Held for a single try, so other threads get at the map cells between tries.
        std::lock_guard<PlatformMutex> cells(MapCellLock);
        found = MAP_walkAble(c_.enterMapId, c_.enterFloor, enterX_, enterY_) == 1;
    }
    if (!found) {
        CONSOLE_yellow("%s:%d Can't Create Enter ( %d, %d, %d-%d:%d-%d \n", kUnit, __LINE__, c_.enterMapId,
                       c_.enterFloor, c_.enterXMin, c_.enterXMax, c_.enterYMin, c_.enterYMax);
        return;
    }
    if (!MAP_IsValidCoordinate(c_.enterMapId, c_.enterFloor, enterX_, enterY_)) {
        CONSOLE_yellow("%s:%d error entrace is invalid position mapid\n", kUnit, __LINE__);
        CONSOLE_yellow("%s:%d mapid[%d] floor[%d] x[%d] y[%d]\n", kUnit, __LINE__, c_.enterMapId,
                       c_.enterFloor, enterX_, enterY_);
        return;
    }
    // exitFloor 0 means no exit point: exitX_ and exitY_ stay 0, and lastRooms makes no exit warp
    // from the last maze floor.
    if (c_.exitFloor != 0) {
        found = false;
        for (int t = 0; t < 100 && !found; ++t) {
            exitX_ = UTIL_randomMinstd(c_.exitXMin, c_.exitXMax);
            exitY_ = UTIL_randomMinstd(c_.exitYMin, c_.exitYMax);
            std::lock_guard<PlatformMutex> cells(MapCellLock);
            found = MAP_walkAble(c_.exitMapId, c_.exitFloor, exitX_, exitY_) == 1;
        }
        if (!found) {
            CONSOLE_yellow("%s:%d Can't Create Exit ( %d, %d, %d-%d:%d-%d \n", kUnit, __LINE__, c_.exitMapId,
                           c_.exitFloor, c_.exitXMin, c_.exitXMax, c_.exitYMin, c_.exitYMax);
            return;
        }
        if (!MAP_IsValidCoordinate(c_.exitMapId, c_.exitFloor, exitX_, exitY_)) {
            CONSOLE_yellow("%s:%d error exit is invalid position mapid\n", kUnit, __LINE__);
            CONSOLE_yellow("%s:%d mapid[%d] floor[%d] x[%d] y[%d]\n", kUnit, __LINE__, c_.exitMapId,
                           c_.exitFloor, exitX_, exitY_);
            return;
        }
    }

    // Walls must be square images; the widest of them sets the narrowest corridor.
    int widest = 0;
    for (int v : {c_.mazeImage4, c_.mazeImage6, c_.mazeImage8}) {
        const int img = image(v);
        const int xs = MAP_getImageInfo(img, IMAGEINFO_XSIZE), ys = MAP_getImageInfo(img, IMAGEINFO_YSIZE);
        if (xs != ys) {
            CONSOLE_yellow("%s:%d error: incorrect wall size\n", kUnit, __LINE__);
            return;
        }
        if (xs > widest) widest = xs;
    }
    // Walls 3 cells wide give a corridor of 7. Without a corner image the width is raised to at
    // least 8, the same least size floors() then uses for rooms.
    p_.corridorWidth = widest + 4;
    if (image(c_.mazeImage8) == 0 && p_.corridorWidth < 8) p_.corridorWidth = 8;

    stairExitImage_ = image(c_.stairImage1);
    stairArrivalImage_ = image(c_.stairImage2);
    if (c_.swapStairImages != 0) std::swap(stairExitImage_, stairArrivalImage_);

    // Floors are counted from 1 here, as in p_.floorNo, with which this number and the automatic
    // NPCs' floors are compared.
    p_.pilotFloor = UTIL_randomMinstd(1, n_);
    for (int i = 0; i < DUNGEON_AUTO_NPCS; ++i) {
        MazeAutoNpc& slot = p_.autoNpcs[i];
        // Floor -1 matches no floor number, so an NPC that is not drawn below is never made.
        slot = MazeAutoNpc{-1, -1, -1, 0};
        // The draw runs from 1 to 100, so 0 percent never succeeds, 100 always does, and 30 does
        // for the draws 1 to 30.
        if (c_.autoNpcs[i].npcId > 0 && UTIL_randomMinstd(1, 100) <= c_.autoNpcs[i].percent) {
            slot.floor = UTIL_randomMinstd(1, n_);
            slot.templateId = c_.autoNpcs[i].npcId;
        }
    }

    // One array serves all floors in turn and is released in complete() or failure().
    p_.rooms = static_cast<MazeRoom*>(MYALLOC(static_cast<int>(sizeof(MazeRoom) * MAZE_DUNGEON_ROOMS)));
    if (!p_.rooms) {
        CONSOLE_yellow("%s:%d memory allocate error\n", kUnit, __LINE__);
        failure(__LINE__);
        return;
    }
    // lastRooms needs the slot and exit that floors() leaves in lastSlot_, lastExitX_ and
    // lastExitY_, so it runs only after every maze floor stands.
    if (!floors() || !lastRooms()) {
        failure(failLine_);
        return;
    }
    // The lifetime is counted from this moment, when the floors are finished, and not from the
    // start of the build.
    complete(expiryOf(c_.lifeSeconds));
}

// Makes the maze floors from first to last, joining each to the one before it. A floor gets up to
// 11 tries, attempts 0 to 10, and failed mazes and failed warps count together. One floor that
// uses them all up ends the build.
bool DungeonBuild::floors() {
    // The configured limits may stand in either order: 12 and 6 are read as 6 to 12. The minimum
    // is then raised to 5, or to 8 when there is no corner image.
    const int roomWMin =
        std::max(std::min(c_.roomWidthMin, c_.roomWidthMax), image(c_.mazeImage8) == 0 ? 8 : 5);
    const int roomHMin =
        std::max(std::min(c_.roomHeightMin, c_.roomHeightMax), image(c_.mazeImage8) == 0 ? 8 : 5);
    const int roomWMax = std::max(c_.roomWidthMin, c_.roomWidthMax);
    const int roomHMax = std::max(c_.roomHeightMin, c_.roomHeightMax);
    for (int f = 0; f < n_; ++f) {
        int attempt = 0;
        // An attempt that is thrown away gives back what it took, so every try spreads the same rooms.
        const MazeGroupsLeft left = MAP_autodungeon_keepGroups(&p_);
        for (;;) {
            PLATFORM_sleepMs(1);
            MAP_autodungeon_restoreGroups(&p_, left);
            MAP_autodungeon_spreadGroups(&p_, f, n_);
            float step = 0;
            const int level = MAP_autodungeon_floorLevel(c_.levelFirst, c_.levelLast, n_, f, &step);
            p_.level = static_cast<float>(level);
            p_.levelStep = step;
            p_.floorNo = f + 1;
            p_.width = UTIL_randomMinstd(c_.floorWidthMin, c_.floorWidthMax);
            p_.height = UTIL_randomMinstd(c_.floorHeightMin, c_.floorHeightMax);
            p_.roomWidthMin = roomWMin;
            // Raising the minimum can carry it past the maximum: limits 3 and 4 without a corner
            // image give a minimum of 8, so the maximum becomes 8 too.
            p_.roomWidthMax = std::max(roomWMax, roomWMin);
            p_.roomHeightMin = roomHMin;
            p_.roomHeightMax = std::max(roomHMax, roomHMin);
            p_.nameSwitch = c_.floorNameMode != 0 ? 1 : 0;
            STRCPYSAFE(p_.nameSuffix, sizeof p_.nameSuffix, c_.floorNameMode != 0 ? c_.floorSuffix : "");

            // The row is copied before the maze because makeMaze is given its number in
            // p_.encountRow. Floor 0 and the size 10 x 10 are provisional and are replaced once
            // the real slot and size are known.
            const int row = MAP_autodungeon_copyEncount(templateRow_, c_.cfgId, seq_, level,
                                                        static_cast<int>(step), 0, 10, 10);
            if (row == -1) {
                CONSOLE_yellow("%s:%d err: copy encount table\n", kUnit, __LINE__);
                failLine_ = __LINE__;
                return false;
            }
            p_.encountRow = row;
            // Reserved points belong to one try; those of a discarded maze must not hold cells in
            // the next.
            for (MazeReservedPoint& r : p_.reservedPoints) r.used = 0;
            MazeResult res{};
            if (!MAP_autodungeon_makeMaze(&p_, &res)) {
                // The copy was made for this try alone. Kept, it would cost one more row of the
                // table with every retry.
                freeEncountRow(row);
                if (SetupConfig.debuglevel > 1) {
                    CONSOLE_warnTag();
                    CONSOLE_yellow("[MAP] Maze make error, retry.\n");
                }
                if (attempt == 10) {
                    failLine_ = __LINE__;
                    return false;
                }
                ++attempt;
                continue;
            }
            const int S = res.floorSlot;
            {
                // The main loop reads the rows while players walk: the copy is finished under the lock.
                const FloorRecord& fr = MapSetTable[MAPSET_DUNGEON].floors[S];
                std::lock_guard<PlatformMutex> lock(EncountAreaLock);
                int32_t* d = EncountTable[row].data;
                d[ENCOUNT_FLOOR] = S;
                d[ENCOUNT_X] = 0;
                d[ENCOUNT_Y] = 0;
                d[ENCOUNT_WIDTH] = fr.xsize;
                d[ENCOUNT_HEIGHT] = fr.ysize;
            }
            MAP_autodungeon_saveFloorFile(c_.cfgId, seq_, S);

            int ok;
            // The first floor is joined to the entrance and carries the notice and warp argument.
            // Every later one joins its arrival cell to the exit of the floor before, with the
            // arrival image on the new floor and the exit image on the old.
            if (f == 0)
                ok = NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, c_.enterMapId, c_.enterFloor,
                                        enterX_, enterY_, MAPSET_DUNGEON, S, res.arrivalX, res.arrivalY,
                                        image(c_.enterWarpImage1), image(c_.enterWarpImage2), 0, 0, 0, 0,
                                        c_.noticeId, c_.warpArg);
            else
                ok = NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, MAPSET_DUNGEON, S, res.arrivalX,
                                        res.arrivalY, MAPSET_DUNGEON, lastSlot_, lastExitX_, lastExitY_,
                                        stairArrivalImage_, stairExitImage_, 0, 0, 0, 0, 0, 0);
            if (!ok) {
                // The floor just made stays with the dungeon's keys and goes with the dungeon.
                if (SetupConfig.debuglevel != 0) {
                    CONSOLE_warnTag();
                    if (f != 0)
                        CONSOLE_yellow("%d:%d,  %d:%d\n", lastExitX_, lastExitY_, res.arrivalX, res.arrivalY);
                }
                if (SetupConfig.debuglevel > 1) CONSOLE_yellow("[MAP] Maze make error, retry.\n");
                if (attempt == 10) {
                    report(kReasonWarp, __LINE__);
                    failLine_ = __LINE__;
                    return false;
                }
                ++attempt;
                continue;
            }
            // The pilot and the automatic NPCs come after the last point where a try can be thrown
            // away, so a retry does not make them twice.
            if (p_.floorNo == p_.pilotFloor) pilot(S, res.pilotX, res.pilotY);
            for (const MazeAutoNpc& npc : p_.autoNpcs)
                if (npc.floor == p_.floorNo)
                    NPC_createAutoNpc(npc.templateId, c_.cfgId, seq_, S, npc.x, npc.y, -1);
            lastSlot_ = S;
            lastExitX_ = res.exitX;
            lastExitY_ = res.exitY;
            break;
        }
    }
    return true;
}

// Clones the pilot template, fills the copy from a ToBossNpc row and marks it used. Every early
// return leaves reward_ at -1 and no usable entry behind.
bool DungeonBuild::pilot(int S, int x, int y) {
    // Held until the entry is complete, so no other thread holding this lock sees it half filled.
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    if (!MAP_IsValidCoordinate(MAPSET_DUNGEON, S, x, y)) {
        CONSOLE_yellow("%s:%d Pilot Npc create add err:%d:%d:%d:%d\n", kUnit, __LINE__, MAPSET_DUNGEON, S, x,
                       y);
        return false;
    }
    int from = -1, to = -1;
    if (!NPC_cloneCreateEntry(DUNGEON_PILOT_TEMPLATE, c_.cfgId, seq_, S, x, y, &from, &to)) return false;
    const ToBossNpcEntry* rowp = nullptr;
    if (c_.pilotId == 0) {
        // The draw covers the first ToBossNpcEnabledNum rows, so the enabled rows must stand at
        // the front of the table. A configured pilot id is looked up among all rows instead,
        // enabled or not.
        if (ToBossNpcEnabledNum > 0) rowp = &ToBossNpcTable[UTIL_random(0, ToBossNpcEnabledNum - 1)];
    } else {
        for (int i = 0; i < ToBossNpcNum && !rowp; ++i)
            if (ToBossNpcTable[i].id == c_.pilotId) rowp = &ToBossNpcTable[i];
    }
    if (!rowp) {
        dropEntry(to);
        return false;
    }
    // A row without a reward item gets a random one. It is settled once here, because the same
    // item goes into the pilot's text and, through reward_, into bossFloor's inner warp.
    const int reward = rowp->rewardItem >= 1 ? rowp->rewardItem : ITEM_getRandomPilotItem();
    NpcCreateEntry& e = NpcCreateTable[to];
    e.image = rowp->image;
    char arg[128];
    std::snprintf(arg, sizeof arg, "%d|%d|%d|%d|%d", rowp->message1, rowp->message2, rowp->message3,
                  rowp->requiredItem, reward);
    if (!setArg(e, arg)) {
        CONSOLE_yellow("%s:%d memory allocate error\n", kUnit, __LINE__);
        dropEntry(to);
        return false;
    }
    STRCPYSAFE(e.name, sizeof e.name, rowp->name);
    e.dir = UTIL_random(0, 7);
    // Set last, because the main loop may make NPCs from used rows.
    e.use = 1;
    reward_ = reward;
    return true;
}

// The order is fixed by the boss's text: bossFloor writes the destination and copied floor into
// it, so the template copy or the boss room has to come first.
bool DungeonBuild::lastRooms() {
    // Only a dungeon without a boss leads out from its last maze floor; with a boss, the exit of
    // that floor is joined to the boss floor.
    if (c_.bossNpcId == 0 && c_.exitFloor != 0 && lastSlot_ > 0)
        NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, c_.exitMapId, c_.exitFloor, exitX_, exitY_,
                           MAPSET_DUNGEON, lastSlot_, lastExitX_, lastExitY_, image(c_.exitWarpImage1),
                           image(c_.exitWarpImage2), 0, 0, 0, 0, c_.noticeId, c_.warpArg);
    // Without floors there are no stairs to lead on from: no boss room and no boss floor.
    const bool stairs = n_ > 0 && lastSlot_ > 0;
    // Kinds from 4 up copy a template floor instead of building a boss room. The destination is
    // the entrance whether or not the copy succeeds, and a failed copy does not fail the build.
    if (c_.lastFloorKind >= 4) {
        int ax = 0, ay = 0;
        const int copy = MAP_autodungeon_copyTemplateFloor(index_, enterX_, enterY_, &ax, &ay);
        destMap_ = c_.enterMapId;
        destFloor_ = c_.enterFloor;
        destX_ = enterX_;
        destY_ = enterY_;
        if (copy > 0) {
            copyFloor_ = copy;
            copyX_ = ax;
            copyY_ = ay;
        }
    } else if (c_.bossNpcId != 0 && stairs && !bossRoom()) {
        return false;
    }
    // Without a boss, or without stairs to join it to, the build is already complete at this
    // point; otherwise bossFloor decides.
    return c_.bossNpcId == 0 || !stairs || bossFloor();
}

// Builds the 10 x 10 room the boss sends the party to. Kind 1 gets an NPC and an exit warp, kind 2
// the warp alone, and kind 3 an NPC that carries the return point in its text. The destination
// members change only when all of this has worked.
bool DungeonBuild::bossRoom() {
    // The return point: the entrance, or with an exit map set the exit rectangle's corner on exitFloor.
    const int retMap = c_.exitMapId == 0 ? MAPSET_NORMAL : c_.exitMapId;
    const int retFloor = c_.exitMapId == 0 ? c_.enterFloor : c_.exitFloor;
    const int retX = c_.exitMapId == 0 ? enterX_ : c_.exitXMin;
    const int retY = c_.exitMapId == 0 ? enterY_ : c_.exitYMin;
    char name[MAP_FLOORNAME_SIZE];
    bossName(name, sizeof name, c_, n_);
    float step = 0;
    // The floor number n_ + 1 puts the level beyond that of the last maze floor when levels rise;
    // bossFloor uses the same number, so both get the same level.
    const int level = MAP_autodungeon_floorLevel(c_.levelFirst, c_.levelLast, n_, n_ + 1, &step);
    PendingFloor pending;
    if (!pending.take(kBossRoomSide, kBossRoomSide)) {
        report(kReasonFloor, __LINE__);
        failLine_ = __LINE__;
        return false;
    }
    for (int i = 0; i < kBossRoomSide * kBossRoomSide; ++i)
        pending.layers.tile[i] = static_cast<uint16_t>(p_.floorTile);
    // The encounter copy comes before the room is published and anything is made for it, so a room
    // given back leaves nothing behind.
    const int copy = MAP_autodungeon_copyEncount(templateRow_, c_.cfgId, seq_, level, 1, pending.slot,
                                                 kBossRoomSide, kBossRoomSide);
    if (copy < 0) {
        // The build goes on without the room: the boss then names slot 0 of map set 1 as before.
        CONSOLE_yellow("%s:%d (%s)(%d) can't free encount table\n", kUnit, __LINE__, c_.name, c_.cfgId);
        pending.giveBack();
        report(kReasonNone, __LINE__);
        return true;
    }
    // Each cell holds the number of the encounter row, so the row must exist before the layer is
    // filled and the room published.
    for (int i = 0; i < kBossRoomSide * kBossRoomSide; ++i)
        pending.layers.encount[i] = static_cast<uint16_t>(copy);
    const int room = pending.publishAs(kBossRoomSide, kBossRoomSide, name, c_.cfgId, seq_, level);
    auto exitWarp = [&]() {
        return NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, retMap, retFloor, retX, retY,
                                  MAPSET_DUNGEON, room, 9, 5, 0, image(c_.exitWarpImage2), 1, 0, 0, 0,
                                  c_.noticeId, 0) != 0;
    };
    // A failure from here on fails the build: the dungeon's deletion then takes the room with the NPCs
    // the main loop may already have made from its rows, and the rows themselves.
    auto give = [&](int reason, int line) {
        report(reason, line);
        failLine_ = line;
        return false;
    };
    if (c_.lastFloorKind == 1) {
        if (!NPC_createAutoNpc(c_.bossRoomNpcId, c_.cfgId, seq_, room, 5, 5, 6))
            return give(kReasonNpc, __LINE__);
        if (!exitWarp()) return give(kReasonWarp, __LINE__);
    } else if (c_.lastFloorKind == 2) {
        if (!exitWarp()) return give(kReasonWarp, __LINE__);
    } else if (c_.lastFloorKind == 3) {
        // The room is released only after the NPC lock is left: a worker holds one lock at a time.
        const int failed = [&]() {
            std::lock_guard<PlatformMutex> lock(NpcCreateLock);
            if (!MAP_IsValidCoordinate(MAPSET_DUNGEON, room, 5, 5)) {
                CONSOLE_yellow("%s:%d Auto Npc create add err:%d:%d:%d:%d\n", kUnit, __LINE__, MAPSET_DUNGEON,
                               room, 5, 5);
                return __LINE__;
            }
            int from = -1, to = -1;
            if (!NPC_cloneCreateEntry(DUNGEON_BOSSROOM_TEMPLATE, c_.cfgId, seq_, room, 5, 5, &from, &to))
                return __LINE__;
            // One class for every ten levels, at most 10: levelLast 45 gives 5, 95 gives 10, and
            // 150 would give 16 but is cut to 10.
            const int levelClass = std::min(c_.levelLast / 10 + 1, 10);
            char arg[128];
            std::snprintf(arg, sizeof arg, "%d|%d,%d,%d,%d|%d|", levelClass, retMap, retFloor, retX, retY,
                          c_.noticeId);
            if (!setArg(NpcCreateTable[to], arg)) {
                CONSOLE_yellow("%s:%d memory allocate error\n", kUnit, __LINE__);
                dropEntry(to);
                return __LINE__;
            }
            NpcCreateTable[to].use = 1;
            return 0;
        }();
        if (failed != 0) return give(kReasonNpc, failed);
    }
    MAP_autodungeon_saveFloorFile(c_.cfgId, seq_, room);
    // Set only now that the room is complete, since bossFloor copies these four into the boss's
    // text. The party arrives at (2, 5), across the room from the exit warp at (9, 5).
    destMap_ = MAPSET_DUNGEON;
    destFloor_ = room;
    destX_ = 2;
    destY_ = 5;
    return true;
}

// Lays out an 18 x 22 floor: stairs from the last maze floor arrive at (10, 19), the boss stands
// at (9, 5) inside a walled rectangle, and an inner warp leads from (10, 15) outside it to (12, 7)
// inside. lastRooms must have settled the destination members before this runs.
bool DungeonBuild::bossFloor() {
    char name[MAP_FLOORNAME_SIZE];
    bossName(name, sizeof name, c_, n_);
    float step = 0;
    const int level = MAP_autodungeon_floorLevel(c_.levelFirst, c_.levelLast, n_, n_ + 1, &step);
    PendingFloor pending;
    const bool taken = pending.take(kBossFloorW, kBossFloorH);
    const int fl = pending.slot;
    // A failure fails the build; the dungeon's deletion then takes the floor with what was made for it.
    auto give = [&](int reason, int line) {
        report(reason, line);
        report(reason, line);
        failLine_ = line;
        return false;
    };
    if (!taken) return give(kReasonFloor, __LINE__);
    {
        // The floor is drawn and matched before it is published.
        FloorLayers& f = pending.layers;
        auto at = [&](int x, int y) { return y * kBossFloorW + x; };
        for (int i = 0; i < kBossFloorW * kBossFloorH; ++i) f.tile[i] = static_cast<uint16_t>(p_.floorTile);
        for (int y = 2; y <= 13; ++y)
            for (int x = 2; x <= 14; ++x) {
                // Keeps only the outline of the rectangle from (2, 2) to (14, 13). With a corner
                // image the outline goes to the object layer; without one it is drawn in fill
                // tile, which the matching below can then shape.
                if (y != 2 && y != 13 && x != 2 && x != 14) continue;
                if (p_.wallCorner != 0)
                    f.obj[at(x, y)] = static_cast<uint16_t>(p_.wallCorner);
                else
                    f.tile[at(x, y)] = static_cast<uint16_t>(p_.fillTile);
            }
        // The outermost cells are left out so that the 3 x 3 block never reaches past the grid.
        // Matching works in place: the blocks of later cells read the results already written
        // above and to the left, so the order of the loops affects the outcome.
        for (int y = 1; y <= 20; ++y)
            for (int x = 1; x <= 16; ++x) {
                int32_t block[9];
                // The block is filled row by row, which puts the cell itself at index 4.
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) block[j * 3 + i] = f.tile[at(x - 1 + i, y - 1 + j)];
                // An answer from 1001 to 9999 replaces the tile, and one from 10000 to 19999 goes
                // to the object layer with the tile kept beneath. Any other answer leaves the cell
                // as it was.
                const int r = MAP_autodungeon_selectBorderTile(block);
                // Numbers beyond the 16-bit layers (220000-229999) have no image to show: left out.
                if (r >= 1001 && r <= 9999)
                    f.tile[at(x, y)] = static_cast<uint16_t>(r);
                else if (r >= 10000 && r <= 19999)
                    f.obj[at(x, y)] = static_cast<uint16_t>(r);
            }
    }
    // The encounter copy comes before the floor is published and its stairs and NPCs are made, so a floor
    // given back leaves nothing behind.
    const int copy =
        MAP_autodungeon_copyEncount(templateRow_, c_.cfgId, seq_, level, 1, fl, kBossFloorW, kBossFloorH);
    if (copy < 0) {
        // The boss floor goes, the dungeon is still completed.
        CONSOLE_yellow("%s:%d (%s)(%d) can't free encount table\n", kUnit, __LINE__, c_.name, c_.cfgId);
        pending.giveBack();
        report(kReasonNone, __LINE__);
        return true;
    }
    // Every cell points at the copied encounter row, which is why the copy is made first.
    for (int i = 0; i < kBossFloorW * kBossFloorH; ++i)
        pending.layers.encount[i] = static_cast<uint16_t>(copy);
    pending.publishAs(kBossFloorW, kBossFloorH, name, c_.cfgId, seq_, level);
    if (!NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, MAPSET_DUNGEON, lastSlot_, lastExitX_,
                            lastExitY_, MAPSET_DUNGEON, fl, 10, 19, stairExitImage_, stairArrivalImage_, 0, 0,
                            0, 0, 0, 0))
        return give(kReasonWarp, __LINE__);
    const int bossFailed = [&]() {
        std::lock_guard<PlatformMutex> lock(NpcCreateLock);
        if (!MAP_IsValidCoordinate(MAPSET_DUNGEON, fl, 9, 5)) {
            CONSOLE_yellow("%s:%d Boss Npc create add err:%d:%d:%d:%d\n", kUnit, __LINE__, MAPSET_DUNGEON, fl,
                           9, 5);
            return __LINE__;
        }
        int from = -1, to = -1;
        if (!NPC_cloneCreateEntry(c_.bossNpcId, c_.cfgId, seq_, fl, 9, 5, &from, &to)) return __LINE__;
        NpcCreateEntry& e = NpcCreateTable[to];
        std::string text = e.arg ? e.arg : "";
        // The boss template's text is padded to 19 bars so that the tail starts at field 19,
        // counted from 0: a text with 4 bars gets 15 more. The template must therefore bring no
        // more than 19.
        int bars = 0;
        for (char ch : text) bars += ch == '|';
        while (bars < 19) {
            text += '|';
            ++bars;
        }
        char tail[160];
        // Destination, a fixed 1, the copied floor with its arrival cell, then the notice id. The
        // notice is sent along only when a floor was copied, otherwise 0.
        std::snprintf(tail, sizeof tail, "%d,%d,%d,%d|%d|%d|%d,%d|%d|", destMap_, destFloor_, destX_, destY_,
                      1, copyFloor_, copyX_, copyY_, copyFloor_ != 0 ? c_.noticeId : 0);
        text += tail;
        if (!setArg(e, text.c_str())) {
            CONSOLE_yellow("%s:%d memory allocate error\n", kUnit, __LINE__);
            dropEntry(to);
            return __LINE__;
        }
        e.use = 1;
        return 0;
    }();
    if (bossFailed != 0) return give(kReasonNpc, bossFailed);
    // Carries reward_, the item also written into the pilot's text, or -1 when no pilot was made.
    if (!NPC_createWarpPair(NPC_OWNER_DUNGEON, c_.cfgId, seq_, MAPSET_DUNGEON, fl, 10, 15, MAPSET_DUNGEON, fl,
                            12, 7, DUNGEON_INNER_WARP_IMAGE, DUNGEON_INNER_WARP_IMAGE, 0, reward_, 1, 1, 0,
                            0))
        return give(kReasonWarp, __LINE__);
    MAP_autodungeon_saveFloorFile(c_.cfgId, seq_, fl);
    return true;
}

// An item-box entry that cannot be added costs only a console line. The dungeon entry comes after
// it, when everything the dungeon consists of has been made.
void DungeonBuild::complete(int expireAt) {
    if (c_.itemBoxCount > 0 && !ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, seq_, c_.itemBoxCount))
        CONSOLE_yellow("%s:%d err: Can't addItemboxentry\n", kUnit, __LINE__);
    MAP_autodungeon_addDungeonEntry(c_.cfgId, seq_, expireAt, c_.enterMapId, c_.enterFloor, enterX_, enterY_,
                                    c_.noticeId, c_.name);
    MYFREEIFSET(p_.rooms);
}

// Enters the failed dungeon with an expiry one second ahead, so that whatever was already
// published is removed by its keys like any expired dungeon. Its encounter copies are freed at
// once. `line` is where the build gave up and appears only in the debug output.
void DungeonBuild::failure(int line) {
    MAP_autodungeon_addDungeonEntry(c_.cfgId, seq_, workerNow() + 1, c_.enterMapId, c_.enterFloor, enterX_,
                                    enterY_, c_.noticeId, c_.name);
    freeEncountCopies(c_.cfgId, seq_);
    if (SetupConfig.debuglevel != 0) {
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgBuildFailed, c_.cfgId);
        CONSOLE_warnTag();
        CONSOLE_yellow("%s:%d %s", kUnit, __LINE__, text);
        CONSOLE_warnTag();
        CONSOLE_yellow("error source %s %d\n", kUnit, line);
    }
    MYFREEIFSET(p_.rooms);
}

}  // namespace

// Gives out the next number that no live dungeon entry carries. With the counter at 7 and entries
// using 8 and 9, the answer is 10. Counting is unsigned, so passing the largest signed value has
// no undefined overflow.
int MAP_autodungeon_takeSeqNo() {
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    uint32_t v = static_cast<uint32_t>(DungeonSeqCounter) + 1u;
    for (bool clash = true; clash;) {
        clash = false;
        for (int i = 0; i < DungeonEntryNum; ++i)
            if (DungeonEntryTable[i].use && static_cast<uint32_t>(DungeonEntryTable[i].seqNo) == v) {
                // The raised number may equal that of a row already passed, so the scan starts
                // again from the first row.
                clash = true;
                ++v;
                break;
            }
    }
    DungeonSeqCounter = static_cast<int32_t>(v);
    return DungeonSeqCounter;
}

// Spreads the levels evenly over n floors. From 10 to 30 over 5 floors the step is 4: f = 2 gives
// 10 + 8 - 1 = 17 and f = 6 gives 33. Level 0 is raised to 1, as when levelFirst is 1 and f is 0.
// Equal limits or n = 0 make the step 0 and return levelFirst directly.
int MAP_autodungeon_floorLevel(int levelFirst, int levelLast, int n, int f, float* step) {
    const float s = n > 0 ? static_cast<float>(levelLast - levelFirst) / static_cast<float>(n) : 0.0f;
    if (step) *step = s;
    if (s == 0.0f) return levelFirst == 0 ? 1 : levelFirst;
    const int level = levelFirst + static_cast<int>(std::ceil(static_cast<float>(f) * s)) - 1;
    return level == 0 ? 1 : level;
}

// Works in three passes: the configured kinds are read with their image data, kinds with an image
// are gathered into groups, and each group's figure is then read either as a percentage or as a
// fixed number.
void MAP_autodungeon_fillObjects(const DungeonConfig* c, MazeParams* p) {
    std::memset(p->objectKinds, 0, sizeof p->objectKinds);
    std::memset(p->objectGroups, 0, sizeof p->objectGroups);
    p->groupCount = 0;
    for (int k = 0; k < DUNGEON_OBJECT_KINDS; ++k) {
        MazeObjectKind& kind = p->objectKinds[k];
        const DungeonObjectKind& src = c->objects[k];
        kind.image = image(src.image);
        if (kind.image > 99999) continue;
        kind.walkAttr = MAP_getImageInfo(kind.image, IMAGEINFO_WALK);
        // Images above 999 are tiles, except 10000 to 19999 and 30000 to 39999: 5000 and 25000 are
        // tiles, 12000 and 35000 are not.
        kind.isTile = kind.image > 999 && !(kind.image >= 10000 && kind.image <= 19999) &&
                      !(kind.image >= 30000 && kind.image <= 39999);
        kind.count = src.count;
        kind.value = src.value;
        kind.group = src.group;
        kind.xExtent = MAP_getImageInfo(kind.image, IMAGEINFO_XSIZE);
        kind.yExtent = MAP_getImageInfo(kind.image, IMAGEINFO_YSIZE);
    }
    for (int k = 0; k < DUNGEON_OBJECT_KINDS; ++k) {
        const MazeObjectKind& kind = p->objectKinds[k];
        if (kind.image <= 0) continue;
        MazeObjectGroup* g = nullptr;
        // Kinds with the same group number of 1 or more share a group; 0 or less puts a kind in a
        // group of its own. Group numbers 2, 0, 2, 0 thus make three groups, the first holding
        // kinds 0 and 2.
        if (kind.group >= 1)
            for (MazeObjectGroup& o : p->objectGroups)
                if (o.used && o.id == kind.group) g = &o;
        if (!g) {
            for (MazeObjectGroup& o : p->objectGroups)
                if (!o.used) {
                    g = &o;
                    g->used = 1;
                    g->id = kind.group;
                    ++p->groupCount;
                    break;
                }
            // With all groups taken, a kind that needs a new one is left out; the same happens
            // below when its group is full.
            if (!g) continue;
        }
        if (g->memberCount >= MAZE_KIND_MAX) continue;
        g->members[g->memberCount++] = k;
        // The largest count among the members becomes the figure for the whole group.
        if (kind.count > g->percent) g->percent = kind.count;
    }
    for (MazeObjectGroup& g : p->objectGroups) {
        if (!g.used) continue;
        // A figure above 100 stands for a number over the whole dungeon: 103 leaves 3 to hand out
        // through spreadGroups and sets the percentage to 0. A figure of 40 stays a percentage
        // with nothing to hand out.
        if (g.percent > 100) {
            g.remaining = g.percent - 100;
            g.percent = 0;
        } else {
            g.remaining = 0;
        }
    }
}

// Moves part of each group's remaining number to this floor. The last floor takes whatever is
// left, so the full number is used up by the end of the dungeon.
void MAP_autodungeon_spreadGroups(MazeParams* p, int f, int n) {
    for (MazeObjectGroup& g : p->objectGroups) {
        g.placedHere = 0;
        if (!g.used || g.remaining < 1) continue;
        if (f == n - 1) {
            g.placedHere = g.remaining;
            g.remaining = 0;
            continue;
        }
        // The chance falls as the number does. With n = 4, 5 remaining give 125, which every draw
        // from 1 to 100 is below; 1 remaining gives 25, so only the draws 1 to 24 move it.
        while (g.remaining > 0 && UTIL_randomMinstd(1, 100) < g.remaining * 100 / n) {
            ++g.placedHere;
            --g.remaining;
        }
    }
}

// Saving `remaining` is enough to undo a try, because spreadGroups sets placedHere afresh each
// time.
MazeGroupsLeft MAP_autodungeon_keepGroups(const MazeParams* p) {
    MazeGroupsLeft left{};
    for (int i = 0; i < MAZE_GROUP_MAX; ++i) left.remaining[i] = p->objectGroups[i].remaining;
    return left;
}

void MAP_autodungeon_restoreGroups(MazeParams* p, const MazeGroupsLeft& left) {
    for (int i = 0; i < MAZE_GROUP_MAX; ++i) p->objectGroups[i].remaining = left.remaining[i];
}

void MAP_autodungeon_makeDungeon(int configIndex) {
    if (!DungeonConfigTable || configIndex < 0 || configIndex >= DungeonConfigNum) {
        // The sequence number is taken first, as every build does.
        MAP_autodungeon_takeSeqNo();
        return;
    }
    // The whole build runs on the calling thread and has ended, one way or the other, when this
    // returns.
    DungeonBuild(DungeonConfigTable[configIndex], configIndex).run();
}

// Publishes a floor whose layers are all zero and returns its slot, which is also its floor id, or
// -1 when no slot or memory is to be had.
int MAP_autodungeon_allocFloor(int cfgId, int seqNo, int level, int width, int height, const char* name) {
    PendingFloor pending;
    if (!pending.take(width, height)) return -1;
    return pending.publishAs(width, height, name, cfgId, seqNo, level);
}

// Copies a template floor as a small dungeon of its own, with configuration id 0 and its own
// sequence number, so it has its own entry and expiry. Before the floor is published a failure
// returns -1 and gives back slot and layers; after that, failures go through fault(). The arrival
// cell is written early, so the caller must look at the result before using it.
int MAP_autodungeon_copyTemplateFloor(int configIndex, int enterX, int enterY, int* arrivalX, int* arrivalY) {
    if (!DungeonConfigTable || configIndex < 0 || configIndex >= DungeonConfigNum) return -1;
    const DungeonConfig& c = DungeonConfigTable[configIndex];
    int list = 0;
    switch (c.lastFloorKind) {
        case 4:
            // Kind 4 draws one of the three lists, 0 to 2; kinds 5, 6 and 7 name one directly.
            list = MAP_autodungeon_random(2);
            break;
        case 5:
            list = 0;
            break;
        case 6:
            list = 1;
            break;
        case 7:
            list = 2;
            break;
        default:
            list = 0;
            break;
    }
    const TemplateFloor& row =
        kTemplateLists[list].rows[MAP_autodungeon_random(kTemplateLists[list].count - 1)];
    const int x = row.x, y = row.y;
    *arrivalX = x;
    *arrivalY = y;
    const int o = MAP_autodungeon_takeSeqNo();
    if (o == -1) {
        CONSOLE_yellow("%s:%d not create sequence number\n", kUnit, __LINE__);
        return -1;
    }
    const int slot = reserveSlot();
    if (slot < 0) return -1;
    const FloorRecord* t = MAP_getFloor(__LINE__, MAPSET_NORMAL, row.id);
    if (!t) {
        unreserveSlot(slot);
        return -1;
    }
    FloorLayers L;
    if (!L.take(t->xsize, t->ysize, __LINE__)) {
        unreserveSlot(slot);
        return -1;
    }
    // The factor 2 is the size of one 16-bit cell. Source and copy have the same width and height,
    // so whole layers can be copied in one piece.
    const size_t bytes = static_cast<size_t>(t->xsize) * static_cast<size_t>(t->ysize) * 2;
    if (t->extended && t->hit) {
        // Taken before MapCellLock, so that the lock covers only the copying and no failure has to
        // be handled under it.
        L.hit = static_cast<uint16_t*>(MYALLOC(static_cast<int>(bytes)));
        if (!L.hit) {
            CONSOLE_yellow("%s:%d Can't Allocate Memory for tile\n", kUnit, __LINE__);
            L.release();
            unreserveSlot(slot);
            return -1;
        }
    }
    {
        // The main loop may be changing the template's cells meanwhile.
        std::lock_guard<PlatformMutex> cells(MapCellLock);
        std::memcpy(L.tile, t->tile, bytes);
        std::memcpy(L.obj, t->obj, bytes);
        // A template without this layer leaves the copy's at the zeros take() wrote.
        if (t->encount) std::memcpy(L.encount, t->encount, bytes);
        if (L.hit) std::memcpy(L.hit, t->hit, bytes);
    }
    {
        std::lock_guard<PlatformMutex> lock(MapFloorAllocLock);
        FloorRecord& f = MapSetTable[MAPSET_DUNGEON].floors[slot];
        publish(f, slot, L, t->xsize, t->ysize, t->name, 0, o, t->level);
        // publish() sets `extended` to 0, so the template's values must follow it. They are
        // written under the same lock, so no thread holding it sees the floor without them.
        f.extended = t->extended;
        f.battlebg = t->battlebg;
        f.extparam = t->extparam;
        f.srcfloorid = t->floorid;
    }
    int result = slot;
    int expire = expiryOf(c.lifeSeconds);
    // The floor is already visible here, so a failure does not stop the remaining steps. It
    // changes the result to -1 and the expiry to one second ahead, and the entry made at the end
    // then lets the copy be removed by its keys.
    auto fault = [&]() {
        result = -1;
        expire = workerNow() + 1;
    };
    if (TECH_AREA_copyFloorAreas(row.id, o, slot) < 0) {
        CONSOLE_yellow("%s:%d (%s:%d) Err Tech Area Can't Copy", kUnit, __LINE__, c.name, c.cfgId);
        fault();
    }
    // Both warps are made even when the first fails: each is a row of its own.
    const int outWarp = NPC_createWarpPair(NPC_OWNER_DUNGEON, 0, o, MAPSET_NORMAL, c.enterFloor, enterX,
                                           enterY, MAPSET_DUNGEON, slot, x, y, 0, DUNGEON_INNER_WARP_IMAGE, 1,
                                           0, 0, 0, c.noticeId, 0);
    const int innerWarp =
        NPC_createWarpPair(NPC_OWNER_DUNGEON, 0, o, MAPSET_DUNGEON, slot, x, y, MAPSET_DUNGEON, slot, x + 1,
                           y + 1, 0, DUNGEON_INNER_WARP_IMAGE, 1, 0, 0, 0, 0, 0);
    if (!outWarp || !innerWarp) fault();
    {
        std::lock_guard<PlatformMutex> lock(NpcCreateLock);
        int from = -1, to = -1;
        if (!MAP_IsValidCoordinate(MAPSET_DUNGEON, slot, x + 1, y + 1)) {
            CONSOLE_yellow("%s:%d Pilot Npc create add err:%d:%d:%d:%d\n", kUnit, __LINE__, MAPSET_DUNGEON,
                           slot, x + 1, y + 1);
            fault();
        } else if (!NPC_cloneCreateEntry(DUNGEON_COPY_TEMPLATE, 0, o, slot, x + 1, y + 1, &from, &to)) {
            fault();
        } else {
            char arg[160];
            // Three points as map, floor, x and y: the arrival cell, cell (1, 1) of the copy, and
            // the entrance. The number of the chosen list ends the text.
            std::snprintf(arg, sizeof arg, "%d,%d,%d,%d|%d,%d,%d,%d|%d,%d,%d,%d|%d|", MAPSET_DUNGEON, slot, x,
                          y, MAPSET_DUNGEON, slot, 1, 1, 0, c.enterFloor, enterX, enterY, list);
            if (!setArg(NpcCreateTable[to], arg)) {
                dropEntry(to);
                fault();
            } else {
                NpcCreateTable[to].dir = 5;
                NpcCreateTable[to].use = 1;
            }
        }
    }
    MAP_autodungeon_saveFloorFile(0, o, slot);
    char name[128];
    // The lists 0 to 2 take their names from messages 854 to 856.
    STRCPYSAFE(name, sizeof name, TRANSLATE_getText(kMsgTemplateName + list));
    // Reached after a fault too: the entry is what gives the published copy its end.
    MAP_autodungeon_addDungeonEntry(0, o, expire, c.enterMapId, c.enterFloor, enterX, enterY, c.noticeId,
                                    name);
    return result;
}
