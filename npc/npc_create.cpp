// The NPC creation table with its cursor and lock, the run-time makers of its rows, the readiness of
// an entry and the main loop's generation sweep, which resumes where the previous one stopped.

#include <cstdio>
#include <cstring>
#include <mutex>

#include "char/char_base.h"
#include "char/char_slots.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_floor.h"
#include "npc/npc_services.h"
#include "platform/clock.h"

NpcCreateEntry* NpcCreateTable = nullptr;
int NpcCreateNum = 0;
int NpcGenCursor = 0;
PlatformMutex NpcCreateLock;

int32_t NpcCreateEntry::*const NpcCreateInts[NPC_CREATE_INT_NUM] = {
    &NpcCreateEntry::owner,
    &NpcCreateEntry::key2,
    &NpcCreateEntry::key3,
    &NpcCreateEntry::anyTime,
    &NpcCreateEntry::nearPlayers,
    &NpcCreateEntry::mapId,
    &NpcCreateEntry::floor,
    &NpcCreateEntry::x1,
    &NpcCreateEntry::y1,
    &NpcCreateEntry::x2,
    &NpcCreateEntry::y2,
    &NpcCreateEntry::pos2X1,
    &NpcCreateEntry::pos2Y1,
    &NpcCreateEntry::pos2X2,
    &NpcCreateEntry::pos2Y2,
    &NpcCreateEntry::flags,
    &NpcCreateEntry::loopIntervalMs,
    &NpcCreateEntry::dir,
    &NpcCreateEntry::image,
    &NpcCreateEntry::intervalMs,
    &NpcCreateEntry::maxCount,
    &NpcCreateEntry::phases,
};

namespace {

constexpr const char* kSourceName = "npc/npccreate.c";
// The dungeon floors' map set.
constexpr int kDungeonMapId = 1;
constexpr int kAutoNpcDefaultDir = 6;

int firstFreeRow() {
    for (int i = 0; i < NpcCreateNum; ++i)
        if (!NpcCreateTable[i].use) return i;
    return -1;
}

// One NPC standing at (x, y), made whenever a player is near: what every run-time rule shares.
void pinToCell(NpcCreateEntry& e, int owner, int key2, int key3, int mapId, int floor, int x, int y) {
    e.owner = owner;
    e.key2 = key2;
    e.key3 = key3;
    e.anyTime = 1;
    e.nearPlayers = 1;
    e.mapId = mapId;
    e.floor = floor;
    e.x1 = e.x2 = e.pos2X1 = e.pos2X2 = x;
    e.y1 = e.y2 = e.pos2Y1 = e.pos2Y2 = y;
    e.maxCount = 1;
}

// A rule for one NPC standing at (x, y), ready at once: the shape the run-time makers share.
void placeRule(NpcCreateEntry& e, int type, int owner, int key2, int key3, int mapId, int floor, int x, int y,
               int image, const char* name) {
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.handlers = NpcTypeTable[type].handlers;
    // Cut to the row's 64 bytes, whole characters only, as the file reader does.
    UTIL_strncpyDbcs(e.name, name ? name : "", sizeof e.name, 1);
    pinToCell(e, owner, key2, key3, mapId, floor, x, y);
    e.image = image;
}

// Copies `text` into the row's own argument buffer; false (reported) when it cannot be had.
bool giveArg(NpcCreateEntry& e, const char* text, int allocLength, int line) {
    char* buf = NPC_allocCreateArg(&e, allocLength);
    if (buf == nullptr) {
        CONSOLE_printf("%s:%d memory allocate error\n", kSourceName, line);
        return false;
    }
    std::memcpy(buf, text, std::strlen(text) + 1);
    return true;
}

// One warp standing at (map, floor, x, y) leading to the destination; 0 when the table is full.
int addWarp(int owner, int key2, int key3, int map, int floor, int x, int y, int image, int destMap,
            int destFloor, int destX, int destY, int f6, int f7, int f8, int f14) {
    const int n = firstFreeRow();
    if (n < 0) {
        CONSOLE_printf("%s:%d err : npccreate full\n", kSourceName, __LINE__);
        return 0;
    }
    NpcCreateEntry& e = NpcCreateTable[n];
    placeRule(e, NPC_TYPE_WARP, owner, key2, key3, map, floor, x, y, image, " ");
    char arg[256];
    // 15: all four game-time phases.
    std::snprintf(arg, sizeof arg, "%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|", destMap, destFloor, destX,
                  destY, 15, f6, f7, f8, 0, 0, 0, 0, 0, f14);
    if (!giveArg(e, arg, static_cast<int>(std::strlen(arg)) + 1, __LINE__)) return -1;
    e.use = 1;
    return 1;
}

}  // namespace

char* NPC_allocCreateArg(NpcCreateEntry* entry, int length) {
    if (entry == nullptr || length < 0) return nullptr;
    if (length <= NPC_CREATE_INLINE_ARG_MAX) {
        entry->arg = entry->argInline;
        return entry->arg;
    }
    char* block = static_cast<char*>(MYALLOC(length + 1));
    if (block == nullptr) return nullptr;
    entry->arg = block;
    return block;
}

void NPC_releaseCreateArg(NpcCreateEntry* entry) {
    if (entry == nullptr) return;
    if (entry->arg != nullptr && entry->arg != entry->argInline) MYFREE(entry->arg);
    entry->arg = nullptr;
}

int NPC_addCreateEntry(int type, int owner, int mapId, int floor, int x, int y, int image, const char* name,
                       const char* arg) {
    if (type < 0 || type >= NPC_TYPE_NUM || !MAP_IsValidCoordinate(mapId, floor, x, y)) {
        CONSOLE_printf("%s:%d Npc create add err:%d:%d:%d:%d\n", kSourceName, __LINE__, mapId, floor, x, y);
        return -1;
    }
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    const int n = firstFreeRow();
    if (n < 0) {
        CONSOLE_printf("%s:%d err : npccreate full\n", kSourceName, __LINE__);
        return -1;
    }
    NpcCreateEntry& e = NpcCreateTable[n];
    placeRule(e, type, owner, 0, 0, mapId, floor, x, y, image, name);
    const char* text = arg ? arg : "";
    // A rule without its argument would make a broken NPC: the row stays free and the caller hears -1.
    if (!giveArg(e, text, static_cast<int>(std::strlen(text)) + 1, __LINE__)) return -1;
    e.use = 1;
    return n;
}

int NPC_createWarpPair(int owner, int key2, int key3, int mapA, int floorA, int xA, int yA, int mapB,
                       int floorB, int xB, int yB, int imageA, int imageB, int oneWay, int extra1A,
                       int extra2A, int extra3A, int valueB, int valueA) {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    const int points[2][4] = {{mapB, floorB, xB, yB}, {mapA, floorA, xA, yA}};
    for (const auto& p : points) {
        if (MAP_IsValidCoordinate(p[0], p[1], p[2], p[3])) continue;
        if (SetupConfig.debuglevel != 0) {
            CONSOLE_warnTag();
            CONSOLE_msg(402, p[0], p[1], p[2], p[3]);
        }
        return 0;
    }
    int r = addWarp(owner, key2, key3, mapB, floorB, xB, yB, imageB, mapA, floorA, xA, yA, 0, 0, 0, valueB);
    if (r <= 0) return 0;
    if (oneWay == 1) return 1;
    r = addWarp(owner, key2, key3, mapA, floorA, xA, yA, imageA, mapB, floorB, xB, yB, extra1A, extra2A,
                extra3A, valueA);
    return r > 0 ? 1 : 0;
}

int NPC_cloneCreateEntry(int templateId, int key2, int key3, int floor, int x, int y, int* templateRow,
                         int* newRow) {
    int from = -1;
    int to = -1;
    for (int i = 0; i < NpcCreateNum && (from < 0 || to < 0); ++i) {
        const NpcCreateEntry& e = NpcCreateTable[i];
        if (e.use) {
            if (from < 0 && e.key2 == templateId) from = i;
        } else if (to < 0) {
            to = i;
        }
    }
    if (from < 0 || to < 0) return 0;
    const NpcCreateEntry& t = NpcCreateTable[from];
    NpcCreateEntry& e = NpcCreateTable[to];
    e = t;
    e.use = 0;
    pinToCell(e, NPC_OWNER_DUNGEON, key2, key3, kDungeonMapId, floor, x, y);
    e.intervalMs = 0;
    e.phases = 0;
    e.liveCount = 0;
    // The clone owns its argument, so freeing the clone later never frees the template's string.
    e.arg = nullptr;
    if (t.arg != nullptr && !giveArg(e, t.arg, static_cast<int>(std::strlen(t.arg)), __LINE__)) return 0;
    if (templateRow) *templateRow = from;
    if (newRow) *newRow = to;
    return 1;
}

int NPC_createAutoNpc(int templateId, int key2, int key3, int floor, int x, int y, int dirMode) {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    if (!MAP_IsValidCoordinate(kDungeonMapId, floor, x, y)) {
        CONSOLE_printf("%s:%d Auto Npc create add err:%d:%d:%d:%d\n", kSourceName, __LINE__, kDungeonMapId,
                       floor, x, y);
        return 0;
    }
    int from = -1;
    int to = -1;
    if (!NPC_cloneCreateEntry(templateId, key2, key3, floor, x, y, &from, &to)) return 0;
    NpcCreateTable[to].dir = dirMode == -1 ? UTIL_random(0, 7) : kAutoNpcDefaultDir;
    NpcCreateTable[to].use = 1;
    return 1;
}

bool NPC_isCreateReady(int n) {
    if (n < 0 || n >= NpcCreateNum) return false;
    const NpcCreateEntry& e = NpcCreateTable[n];
    if (!e.use || e.disabled || e.liveCount >= e.maxCount || e.intervalMs < 0) return false;
    const int64_t elapsed =
        (static_cast<int64_t>(NowTime.sec) - e.lastGenSec) * 1000000 + (NowTime.usec - e.lastGenUsec);
    return static_cast<uint64_t>(e.intervalMs) * 1000u < static_cast<uint64_t>(elapsed);
}

bool NPC_tryCreate(int n) {
    if (!NPC_isCreateReady(n)) return false;
    NpcCreateTable[n].lastGenSec = NowTime.sec;
    NpcCreateTable[n].lastGenUsec = NowTime.usec;
    if (NPC_generateFromCreate(n) == 1) NPC_addCreateCount(n);
    return true;
}

void NPC_decCreateCount(int n) {
    std::lock_guard<PlatformMutex> lock(NpcCreateLock);
    if (n < 0 || n >= NpcCreateNum) return;
    NpcCreateEntry& e = NpcCreateTable[n];
    if (e.use && e.liveCount > 0) --e.liveCount;
}

namespace {
// The clock of the sweep's time budget.
NpcSweepClock sweepClock = PLATFORM_monotonicUs;
}  // namespace

void NPC_setSweepClock(NpcSweepClock clock) {
    sweepClock = clock ? clock : PLATFORM_monotonicUs;
}

namespace {
// Set while the sweep (or a script's one-NPC generation) holds NpcCreateLock on the main loop: an NPC's
// init script that then deletes a script floor must not wait on the lock its own thread holds.
bool g_sweeping = false;
}  // namespace

bool NPC_isGenerating() {
    return g_sweeping;
}

NpcGenerationLock::NpcGenerationLock() {
    NpcCreateLock.lock();
    g_sweeping = true;
}

NpcGenerationLock::~NpcGenerationLock() {
    g_sweeping = false;
    NpcCreateLock.unlock();
}

bool NPC_getCreateEntryOf(const Chara* c, NpcCreateEntry* out) {
    switch (c->data[CHAR_WHICHTYPE]) {
        case CHAR_TYPEPLAYER:
        case CHAR_TYPEPET:
        case CHAR_TYPEENEMY:
            return false;
        default:
            break;
    }
    const int n = c->data[CHAR_NPC_CREATEINDEX];
    std::unique_lock<PlatformMutex> lock(NpcCreateLock, std::defer_lock);
    if (!g_sweeping) lock.lock();
    if (!NpcCreateTable || n < 0 || n >= NpcCreateNum) return false;
    *out = NpcCreateTable[n];
    return true;
}

void NPC_generationSweep() {
    NpcGenerationLock generating;
    int64_t start = sweepClock();
    int tried = 0;
    for (int visit = 0; visit < NpcCreateNum; ++visit) {
        if (NpcGenCursor >= NpcCreateNum) NpcGenCursor = 0;
        int n = NpcGenCursor;
        bool stop = false;
        if (NPC_tryCreate(n)) {
            ++tried;
            // An attempt that makes an NPC describes it to every player around (and to the generation
            // log and the console when they are on): tens of microseconds to a millisecond, so sixteen
            // of them between two readings of the clock could pass the 5 ms bound by a millisecond or
            // more. The clock is read after each attempt as well.
            stop = tried > 499 || sweepClock() - start > 4999;
        }
        ++NpcGenCursor;
        if (stop) break;
        // Entries that are not ready cost next to nothing: for them the clock is read every 16 entries.
        if ((visit & 15) == 15 && sweepClock() - start > 4999) break;
    }
    if (SetupConfig.debuglevel > 4) {
        int64_t elapsed = sweepClock() - start;
        CONSOLE_write(TRANSLATE_getText(4));
        CONSOLE_printf("npcgen loop created: %d cnt: %d [%.3fms]\n", tried, 500,
                       (double)(int64_t)elapsed / 1000.0);
    }
}
