// Treasure maps, which point the way to a generated dungeon, and warp items, which carry the user and
// its party to a fixed place.

#include "item/item_map_warp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item_send.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/console.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "map/map_floor.h"
#include "map/map_services.h"

namespace {

// Floors whose dungeons a blank map can be drawn for, and the town floors where its hint works.
constexpr int kDrawFloors[] = {100, 200, 400};
constexpr int kHintFloors[] = {100, 300, 400, 777};
constexpr double kNearDistance = 100.0;

constexpr int kMsgGone = 1002;         // "迷宫好像消失了。"
constexpr int kMsgOtherIsland = 1005;  // "好像是在别的岛上。"
constexpr int kMsgNear = 1014;         // "我想大概是在座标%d，%d附近吧。"
constexpr int kMsgUnknown = 1015;      // "不知道在哪里。"
constexpr int kMsgOtherWorld = 1016;   // "大概在别的世界里吧。"
constexpr int kMsgNotFound = 1017;     // "找不到。"
constexpr int kMsgOutOfTown = 1018;    // "很可惜是在城外。"
constexpr int kMsgNotHere = 1020;      // "不能在此处使用。"
constexpr int kMsgVanished = 1350;     // "%s消失了。"

// From west round by north: the message of each eighth of the compass, starting at 22.5 degrees.
constexpr int kCompassMessages[] = {1006, 1007, 1008, 1009, 1010, 1011, 1012};
constexpr int kMsgWest = 1013;

constexpr int kWarpFields = 4;
constexpr int kFieldSize = 128;
constexpr int kStatusCarried = 0x7ff1c1e;

// The warp of an argument text: map set, floor, x, y.
struct Place {
    int mapSet, floor, x, y;
};

// The live item of a slot: -1 for an empty slot; the accessor prints the line of a bad one.
int itemOfSlot(Chara* c, int slot) {
    const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, slot);
    if (item == -1 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item)) return -1;
    return item;
}

void tell(Chara* c, int id) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(id));
}

bool oneOf(int v, const int* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i] == v) return true;
    return false;
}
template <int N>
bool oneOf(int v, const int (&list)[N]) {
    return oneOf(v, list, N);
}

// arctan(k / 64) in degrees for k = 0 .. 64.
const std::array<double, 65>& arctanTable() {
    static const std::array<double, 65> table = [] {
        std::array<double, 65> t{};
        for (int k = 0; k <= 64; ++k) t[k] = std::atan(k / 64.0) * 180.0 / M_PI;
        return t;
    }();
    return table;
}

// The arctangent in degrees of a ratio of 0 to 1, interpolated between the table's entries.
double tableArctan(double ratio) {
    const auto& t = arctanTable();
    const double pos = ratio * 64.0;
    const int k = static_cast<int>(pos);
    if (k >= 64) return t[64];
    return t[k] + (t[k + 1] - t[k]) * (pos - k);
}

// The generated dungeons as the map reads them, copied under the lock the dungeon workers take.
std::vector<DungeonEntry> dungeonSnapshot() {
    std::vector<DungeonEntry> rows;
    std::lock_guard<PlatformMutex> lock(DungeonEntryMutex);
    if (DungeonEntryTable && DungeonEntryNum > 0)
        rows.assign(DungeonEntryTable, DungeonEntryTable + DungeonEntryNum);
    return rows;
}

// The dungeon a drawn map names: its own row when that still holds it, else the first row that does.
const DungeonEntry* drawnDungeon(const std::vector<DungeonEntry>& rows, int item) {
    const int seqNo = ITEM_getInt(item, ITEMSET_VAR1), configId = ITEM_getInt(item, ITEMSET_VAR2);
    const int row = ITEM_getInt(item, ITEMSET_VAR3);
    const auto holds = [&](const DungeonEntry& d) {
        return d.use && d.configId == configId && d.seqNo == seqNo;
    };
    if (row >= 0 && row < SetupConfig.autodungeonnum && row < static_cast<int>(rows.size()) &&
        holds(rows[row]))
        return &rows[row];
    for (const DungeonEntry& d : rows)
        if (holds(d)) return &d;
    return nullptr;
}

// The map of a vanished dungeon goes with it.
void vanish(Chara* c, int slot, int item) {
    tell(c, kMsgGone);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgVanished, ITEM_getNamePtrByJudge(item));
    CHAR_sendSystemMessage(c, text);
    LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
             "Use&Delete", c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
    CHAR_unsetItem(__FILE__, __LINE__, c, slot);
    CHAR_sendItemDataOne(c, slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
}

// Draws a blank map for one of the dungeons whose entrance lies on a drawing floor; false when none does.
bool drawMap(const std::vector<DungeonEntry>& rows, int item, DungeonEntry* out) {
    std::vector<int> candidates;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[i].use && oneOf(rows[i].floor, kDrawFloors)) candidates.push_back(i);
    if (candidates.empty()) return false;
    const int row = candidates[UTIL_random(0, static_cast<int>(candidates.size()) - 1)];
    const DungeonEntry& d = rows[row];
    ITEM_setInt(item, ITEMSET_VAR1, d.seqNo);
    ITEM_setInt(item, ITEMSET_VAR2, d.configId);
    ITEM_setInt(item, ITEMSET_VAR3, row);
    ITEM_setInt(item, ITEMSET_VAR4, SetupConfig.servernumber);
    *out = d;
    return true;
}

void hint(Chara* c, const DungeonEntry& d) {
    const int mapSet = c->data[CHAR_MAPID], floor = c->data[CHAR_FLOOR];
    if (mapSet == MAPSET_DUNGEON) return tell(c, kMsgNotHere);
    if (mapSet == MAPSET_NORMAL && !oneOf(floor, kHintFloors)) return tell(c, kMsgOutOfTown);
    if (mapSet != d.mapId) return tell(c, kMsgUnknown);
    if (floor != d.floor) return tell(c, kMsgOtherIsland);
    // In 64 bits: positions come from the floor, but the square of a large offset must not wrap.
    const int64_t dx = static_cast<int64_t>(d.x) - c->data[CHAR_X];
    const int64_t dy = static_cast<int64_t>(d.y) - c->data[CHAR_Y];
    if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) < kNearDistance) {
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgNear, d.x, d.y);
        CHAR_sendSystemMessage(c, text);
        return;
    }
    const double bearing = ITEM_treasureMapBearing(dx, dy);
    CONSOLE_printf("-------( Seta %.2f ) ----------------\n", bearing);
    tell(c, ITEM_treasureMapCompassMessage(bearing));
}

// The four "|" fields of a warp item's argument; false when one is missing.
bool readPlace(const char* text, Place* out) {
    int v[kWarpFields];
    for (int i = 0; i < kWarpFields; ++i) {
        char field[kFieldSize];
        if (!UTIL_GETFIELD(text, "|", i + 1, field, sizeof field)) return false;
        v[i] = UTIL_atoiClamped(field);
    }
    *out = Place{v[0], v[1], v[2], v[3]};
    return true;
}

}  // namespace

double ITEM_treasureMapBearing(int64_t dx, int64_t dy) {
    const double ax = std::fabs(static_cast<double>(dx)), ay = std::fabs(static_cast<double>(dy));
    double octant = 0.0;  // the angle inside the first quadrant, 0 to 90
    if (ax >= ay)
        octant = ax > 0.0 ? tableArctan(ay / ax) : 0.0;
    else
        octant = 90.0 - tableArctan(ax / ay);
    double a = 0.0;
    if (dx >= 0 && dy >= 0)
        a = octant;
    else if (dx < 0 && dy >= 0)
        a = 180.0 - octant;
    else if (dx < 0)
        a = 180.0 + octant;
    else
        a = 360.0 - octant;
    double b = a + 180.0;
    if (b >= 360.0) b -= 360.0;
    return b;
}

int ITEM_treasureMapCompassMessage(double bearing) {
    if (bearing < 22.5 || bearing >= 337.5) return kMsgWest;
    const int eighth = static_cast<int>((bearing - 22.5) / 45.0);
    return kCompassMessages[eighth < 0 ? 0 : eighth > 6 ? 6 : eighth];
}

void ITEM_useMap(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int item = itemOfSlot(user, slot);
    if (item < 0) return;
    const std::vector<DungeonEntry> rows = dungeonSnapshot();
    DungeonEntry dungeon{};
    if (ITEM_getInt(item, ITEMSET_VAR1) != 0 || ITEM_getInt(item, ITEMSET_VAR2) != 0) {
        if (ITEM_getInt(item, ITEMSET_VAR4) != SetupConfig.servernumber) return tell(user, kMsgOtherWorld);
        const DungeonEntry* d = drawnDungeon(rows, item);
        if (!d) return vanish(user, slot, item);
        dungeon = *d;
    } else if (!drawMap(rows, item, &dungeon)) {
        return tell(user, kMsgNotFound);
    }
    hint(user, dungeon);
}

void ITEM_useWarp(Chara* user, Chara*, int slot, int) {
    if (!CHAR_CheckCharPointer(user)) return;
    const int item = itemOfSlot(user, slot);
    if (item < 0) return;
    const char* arg = ITEM_getArgument(item);
    Place to{};
    if (!arg || !arg[0] || !readPlace(arg, &to)) return;
    if (!MAP_walkAble(to.mapSet, to.floor, to.x, to.y)) return;
    Chara* party[CHAR_PARTYMAX] = {};
    const int n = CHAR_getPartyArray(user, party);
    Place arrived = to;
    for (int i = 0; i < n; ++i) {
        Chara* m = party[i];
        if (!m || !CHAR_CheckCharPointer(m)) continue;
        CHAR_warp(__FILE__, __LINE__, m, arrived.mapSet, arrived.floor, arrived.x, arrived.y);
        // A warp event may have sent the first member elsewhere: the others follow it there.
        if (i == 0)
            arrived = Place{m->data[CHAR_MAPID], m->data[CHAR_FLOOR], m->data[CHAR_X], m->data[CHAR_Y]};
    }

    // Only the item still in its slot is used up; one that a script took or ended is left alone.
    if (!CHAR_CheckCharPointer(user) || !ITEM_isLive(item) ||
        CHAR_getItemIndex(__FILE__, __LINE__, user, slot) != item)
        return;
    const bool carriedEffect = ITEM_getInt(item, ITEMSET_ABLEEFFECTBETWEENHAVE) != 0;
    // Whether this use ends the item is known before it: the index may be reused once it is freed.
    const bool lastUnit = ITEM_getInt(item, ITEMSET_REMAIN) <= 1;
    ITEM_useOneUnit(user, slot, item);
    if (!lastUnit || !carriedEffect) return;
    CHAR_updateParameters(user);
    CHAR_sendStatus(user, kStatusCarried);
    CHAR_sendStatus2(user, -1);
}
