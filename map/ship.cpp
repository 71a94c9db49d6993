// Ships and harbours: the readers of the harbour and ship files, the two-level ship index and the
// lookups that walking, NPC texts, event scripts and game masters use.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/alloc.h"
#include "core/console.h"
#include "core/data_lines.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/ship.h"

// Loads harbours and ships from two tab-separated files, indexes them by id and answers lookups
// and arrival times. SHIP_initShipFrom drives the load: harbours first, then ships, whose raw
// columns are kept aside until it turns them into stops and a fresh sailing state. Lookups go from
// id to row through an index and return pointers into the tables, which stay valid until the next
// load or SHIP_endShip. Nothing here takes a lock, so loading must not overlap with lookups.
ShipRecord* ShipTable = nullptr;
int ShipTableNum = 0;
HarbourRecord* HarbourTable = nullptr;
int HarbourTableNum = 0;

namespace {

constexpr const char* kUnit = "ship";
constexpr int kMsgSyntax = 382;        // "语法错误 所在文件:%s 所在行:%d: 所在位置:%d\n"
constexpr int kMsgHarbourCount = 383;  // "[核心]成功读取到 %d 条港口数据\n"
constexpr int kMsgShipCount = 384;     // "[核心]成功读取到 %d 条游轮数据\n"
// The name and seven integers.
constexpr int kHarbourColumns = 8;
// The name and 34 integers, raw[0] to raw[33]; the stops start at raw[19], which leaves room for
// five groups of three.
constexpr int kShipColumns = 35;
constexpr int kNameField = 64;  // bytes of the name column that are taken

// Harbour id -> row, -1 where no row has the id.
int* g_harbourIndex = nullptr;
// Highest harbour id plus one, so an id can be checked against it before the index is read.
int g_harbourIndexNum = 0;
// Per route: the ships' rows by number within the route.
std::vector<std::vector<int>> g_shipIndex;

// The raw integer columns of a ship line (columns 2 to 35), kept until the working fields are made.
std::vector<std::vector<int32_t>> g_rawShips;

// Pointers and counts are reset together, so later lookups find nothing instead of reading freed
// rows, and a second call does no harm.
void freeTables() {
    MyFreeIfSet(HarbourTable, __FILE__, __LINE__);
    MyFreeIfSet(ShipTable, __FILE__, __LINE__);
    MyFreeIfSet(g_harbourIndex, __FILE__, __LINE__);
    HarbourTable = nullptr;
    ShipTable = nullptr;
    g_harbourIndex = nullptr;
    HarbourTableNum = ShipTableNum = g_harbourIndexNum = 0;
    g_shipIndex.clear();
    g_rawShips.clear();
}

// One data line split into its name (cut to 31 bytes, whole double-byte characters) and its integer
// columns; the number of columns the line holds.
struct ParsedLine {
    char name[32];
    std::vector<int32_t> ints;
    // The count really found, name included; it can be above or below what was asked for, while
    // ints has exactly the requested length.
    int columns = 0;
};

void parseLine(const char* text, int intColumns, ParsedLine* out) {
    std::memset(out->name, 0, sizeof out->name);
    char field[kNameField];
    UTIL_GETFIELD(text, "\t", 1, field, sizeof field);
    // One byte is held back for the terminator set below.
    UTIL_strncpyDbcs(out->name, field, sizeof out->name - 1, 0);
    out->name[sizeof out->name - 1] = '\0';
    const std::vector<std::string_view> cols = DATA_splitTabs(text);
    out->columns = static_cast<int>(cols.size());
    // Columns the line lacks stay 0. The line "A", 5, 7 read for seven integers gives 5, 7, 0, 0,
    // 0, 0, 0 and a column count of 3.
    out->ints.assign(static_cast<size_t>(intColumns), 0);
    if (SetupConfig.debuglevel > 4) CONSOLE_printf("(%d:%s)", 0, out->name);
    // Integer i sits in column i + 1, because column 0 is the name; the loop ends at the shorter
    // of the line and the request.
    for (int i = 0; i < intColumns && i + 1 < out->columns; ++i) {
        const std::string value(cols[static_cast<size_t>(i) + 1]);
        out->ints[static_cast<size_t>(i)] = UTIL_atoiClamped(value.c_str());
        if (SetupConfig.debuglevel > 4) CONSOLE_printf("(%d:%d)", i + 1, out->ints[static_cast<size_t>(i)]);
    }
    if (SetupConfig.debuglevel > 4) CONSOLE_printf("\n");
}

// A warning and no more: both readers go on with the row, its missing columns read as 0. The
// column count is printed as the position.
void reportShortLine(const char* path, int lineNo, int columns) {
    char text[512];
    CONSOLE_warnTag();
    CONSOLE_yellow("%s:%d %s", kUnit, __LINE__,
                   TRANSLATE_format(text, sizeof text, kMsgSyntax, path, lineNo, columns));
}

void reportNegativeId(const char* path, int lineNo, int id) {
    CONSOLE_warnTag();
    CONSOLE_yellow("%s:%d Negative Id Error file:%s line:%d: id=%d (the row is left out)\n", kUnit, __LINE__,
                   path, lineNo, id);
}

// Counts the data lines first so the table can be allocated once at full size, then rewinds. On
// success the caller owns the open file; on failure it is closed here.
FILE* openCounted(const char* path, int* count) {
    FILE* fp = path ? std::fopen(path, "r") : nullptr;
    if (!fp) {
        CONSOLE_printf("file open error\n");
        return nullptr;
    }
    *count = DATA_countDataLines(fp);
    if (std::fseek(fp, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kUnit, __LINE__);
        std::fclose(fp);
        return nullptr;
    }
    return fp;
}

// Asks for at least one row, so that a file without data lines is not mistaken for a failed
// allocation.
template <typename T>
T* allocRows(int count) {
    const int size = static_cast<int>(sizeof(T)) * (count > 0 ? count : 1);
    T* rows = static_cast<T*>(MyAlloc(size, __FILE__, __LINE__));
    if (!rows) CONSOLE_printf("%s:%d Can't allocate Memory %d\n", kUnit, __LINE__, size);
    return rows;
}

// Limits a 64-bit sum to the int32_t range instead of letting it wrap: 3000000000 becomes
// 2147483647.
int64_t clampAdd(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}

}  // namespace

int SHIP_readHarbourFile(const char* path) {
    // The old harbours go before the new file is opened, so a failed load leaves none to look up.
    MyFreeIfSet(HarbourTable, __FILE__, __LINE__);
    MyFreeIfSet(g_harbourIndex, __FILE__, __LINE__);
    HarbourTable = nullptr;
    g_harbourIndex = nullptr;
    HarbourTableNum = g_harbourIndexNum = 0;
    int lines = 0;
    FILE* fp = openCounted(path, &lines);
    if (!fp) return 0;
    HarbourTable = allocRows<HarbourRecord>(lines);
    if (!HarbourTable) {
        std::fclose(fp);
        return 0;
    }
    DataLineReader reader(fp);
    int count = 0;
    int maxId = -1;
    // The line count is also the table size, so this bound keeps a row from being written past the
    // end.
    while (count < lines && reader.nextDataLine()) {
        if (reader.text()[0] == '\0') continue;  // an empty line with a carriage return before its line feed
        ParsedLine p;
        parseLine(reader.text(), kHarbourColumns - 1, &p);
        if (p.columns < kHarbourColumns) reportShortLine(path, reader.lineNo(), p.columns);
        // Surplus columns are reported and ignored here, unlike in the ship reader, which stops at
        // such a line.
        if (p.columns > kHarbourColumns)
            CONSOLE_printf("%s:%d Field Over Error file:%s line:%d: pos:%d\n", kUnit, __LINE__, path,
                           reader.lineNo(), kHarbourColumns);
        // The id becomes an array position in the index, so a negative one cannot be kept.
        if (p.ints[0] < 0) {
            reportNegativeId(path, reader.lineNo(), p.ints[0]);
            continue;
        }
        // The count moves on for kept rows alone, so skipped lines leave no holes in the table.
        HarbourRecord& h = HarbourTable[count++];
        h.id = p.ints[0];
        h.mapid = p.ints[1];
        h.floor = p.ints[2];
        h.boardx = p.ints[3];
        h.boardy = p.ints[4];
        h.shipx = p.ints[5];
        h.shipy = p.ints[6];
        // Copies as many bytes as the record's name holds, so that field must not be larger than
        // the 32 bytes of ParsedLine's name.
        std::memcpy(h.name, p.name, sizeof h.name);
        if (h.id > maxId) maxId = h.id;
    }
    std::fclose(fp);
    HarbourTableNum = count;
    // At least one id of 1 or more is required; an empty file, or one with just id 0, fails the
    // load.
    if (maxId < 1) {
        CONSOLE_printf("%s:%d err: max id error\n", kUnit, __LINE__);
        return 0;
    }
    // One entry for each id from 0 to the highest: a top id of 40 gives 41 entries. The sum is
    // made in 64 bits so that the largest id cannot overflow it.
    const int64_t bytes = static_cast<int64_t>(maxId + 1LL) * static_cast<int64_t>(sizeof(int));
    g_harbourIndex = bytes <= INT32_MAX
                         ? static_cast<int*>(MyAlloc(static_cast<int>(bytes), __FILE__, __LINE__))
                         : nullptr;
    if (!g_harbourIndex) {
        CONSOLE_printf("%s:%d err: can not allocate memory\n", kUnit, __LINE__);
        return 0;
    }
    g_harbourIndexNum = maxId + 1;
    for (int i = 0; i < g_harbourIndexNum; ++i) g_harbourIndex[i] = -1;
    for (int i = 0; i < count; ++i) g_harbourIndex[HarbourTable[i].id] = i;  // a later row wins
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgHarbourCount, count));
    return 1;
}

int SHIP_readShipFile(const char* path) {
    MyFreeIfSet(ShipTable, __FILE__, __LINE__);
    ShipTable = nullptr;
    ShipTableNum = 0;
    g_shipIndex.clear();
    g_rawShips.clear();
    int lines = 0;
    FILE* fp = openCounted(path, &lines);
    if (!fp) return 0;
    ShipTable = allocRows<ShipRecord>(lines);
    if (!ShipTable) {
        std::fclose(fp);
        return 0;
    }
    DataLineReader reader(fp);
    int count = 0;
    while (count < lines && reader.nextDataLine()) {
        if (reader.text()[0] == '\0') continue;  // an empty line with a carriage return before its line feed
        ParsedLine p;
        parseLine(reader.text(), kShipColumns - 1, &p);
        if (p.columns > kShipColumns) {
            // The rest of the file is not trusted after a line with more columns than a ship has.
            CONSOLE_printf("%s:%d Over Parameter Error file:%s line:%d: num=%d\n", kUnit, __LINE__, path,
                           reader.lineNo(), kShipColumns);
            // Ships read before this line are kept and indexed, and the load can still succeed.
            break;
        }
        if (p.columns < kShipColumns) reportShortLine(path, reader.lineNo(), p.columns);
        if (p.ints[0] < 0) {
            reportNegativeId(path, reader.lineNo(), p.ints[0]);
            continue;
        }
        // Only the name and id are filled in here; the remaining fields are set by
        // SHIP_initShipFrom.
        ShipRecord& s = ShipTable[count++];
        std::memcpy(s.name, p.name, sizeof s.name);
        s.shipid = p.ints[0];
        // Pushed once per kept row, so g_rawShips[i] belongs to ShipTable[i]. The move empties
        // p.ints, so the id has to be read before it.
        g_rawShips.push_back(std::move(p.ints));
    }
    std::fclose(fp);
    ShipTableNum = count;
    int maxRoute = -1;
    for (int i = 0; i < count; ++i)
        if (ShipTable[i].shipid / 1000 > maxRoute) maxRoute = ShipTable[i].shipid / 1000;
    // With no ships maxRoute is -1, the index is empty and the load still succeeds.
    g_shipIndex.assign(static_cast<size_t>(maxRoute + 1), {});
    for (int i = 0; i < count; ++i) {
        // The id splits into route and number: ship 2003 is number 3 of route 2.
        auto& route = g_shipIndex[static_cast<size_t>(ShipTable[i].shipid / 1000)];
        const size_t number = static_cast<size_t>(ShipTable[i].shipid % 1000);
        // Numbers without a ship are filled with -1, which SHIP_getShip treats as unknown.
        if (route.size() <= number) route.resize(number + 1, -1);
        // When an id occurs twice, the later row replaces the earlier one in the index.
        route[number] = i;
    }
    for (const auto& route : g_shipIndex) {
        // Routes must run without a gap from 0 to the highest. Ids 1 and 2001 alone leave route 1
        // empty and fail the load.
        if (route.empty()) {
            CONSOLE_printf("%s:%d err: max id error\n", kUnit, __LINE__);
            return 0;
        }
    }
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgShipCount, count));
    return 1;
}

int SHIP_initShipFrom(const char* harbourPath, const char* shipPath) {
    // The ship file is not read when the harbours fail.
    if (!SHIP_readHarbourFile(harbourPath) || !SHIP_readShipFile(shipPath)) return 0;
    for (int i = 0; i < ShipTableNum; ++i) {
        ShipRecord& s = ShipTable[i];
        const std::vector<int32_t>& raw = g_rawShips[static_cast<size_t>(i)];
        // raw[k] is column k + 2 of the line.
        s.shipid = raw[0];
        s.deckmapid = raw[1];
        s.deckfloor = raw[2];
        s.deckx = raw[3];
        s.decky = raw[4];
        for (int f = 0; f < 12; ++f) {
            // The twelve route floors are raw[5] to raw[16].
            s.routefloor[f] = raw[static_cast<size_t>(5 + f)];
            if (SetupConfig.debuglevel > 4)
                CONSOLE_printf("Ship Floor (%s) %d:%d\n", s.name, f + 1, s.routefloor[f]);
        }
        s.noticeon = raw[17];
        s.startharbour = raw[18];
        s.stopcount = 0;
        std::memset(s.stop, 0, sizeof s.stop);
        for (int k = 0; k < SHIP_STOPMAX; ++k) {
            // Stop k takes three columns: raw[19] to raw[21] for the first, raw[22] to raw[24] for
            // the second.
            const int32_t h = raw[static_cast<size_t>(19 + 3 * k)];
            const int32_t wait = raw[static_cast<size_t>(20 + 3 * k)];
            const int32_t sail = raw[static_cast<size_t>(21 + 3 * k)];
            // A stop with a zero in it is dropped and the next complete one moves up, so stop[0]
            // to stop[stopcount - 1] have no gaps.
            if (h == 0 || wait == 0 || sail == 0) continue;
            s.stop[s.stopcount++] = ShipStop{h, wait, sail};
        }
        if (s.stopcount == 0) {
            CONSOLE_warnTag();
            CONSOLE_yellow("%s:%d Ship id = %d has no complete stop and does not sail\n", kUnit, __LINE__,
                           s.shipid);
        }
        s.state = SHIP_STATE_NEW;
        s.leg = 0;
        s.harbourid = 0;
        s.deadline = s.noticetime = s.departtime = 0;
        s.dockobj = s.deckobj = -1;
    }
    g_rawShips.clear();
    return 1;
}

int SHIP_initShip() {
    return SHIP_initShipFrom(SetupConfig.harborfile, SetupConfig.shipfile);
}

void SHIP_endShip() {
    freeTables();
}

// Null for an id out of range or without a row, and for every id while no harbour index is loaded.
const HarbourRecord* SHIP_getHarbour(int harbourId) {
    if (harbourId < 0 || harbourId >= g_harbourIndexNum || !g_harbourIndex) return nullptr;
    const int row = g_harbourIndex[harbourId];
    return row >= 0 && row < HarbourTableNum ? &HarbourTable[row] : nullptr;
}

// Does not return null: an unknown id prints a console line and gives an empty text.
const char* SHIP_getHarbourName(int harbourId) {
    const HarbourRecord* h = SHIP_getHarbour(harbourId);
    if (h) return h->name;
    CONSOLE_yellow("%s:%d id = %d, element = %d\n", kUnit, __LINE__, harbourId, 0);
    return "";
}

ShipRecord* SHIP_getShip(int shipId) {
    // Negative ids are turned away first, because their quotient and remainder would become huge
    // when cast to size_t.
    if (shipId < 0) return nullptr;
    const size_t route = static_cast<size_t>(shipId / 1000);
    const size_t number = static_cast<size_t>(shipId % 1000);
    if (route >= g_shipIndex.size() || number >= g_shipIndex[route].size()) return nullptr;
    const int row = g_shipIndex[route][number];
    return row >= 0 && row < ShipTableNum ? &ShipTable[row] : nullptr;
}

// Seconds until the ship has docked at the harbour: 0 when it already lies there, -1 for an
// unknown ship. The rest of the current leg is worked out first, then whole legs are added until
// the harbour comes up.
int SHIP_getArriveTime(int shipId, int harbourId) {
    const ShipRecord* s = SHIP_getShip(shipId);
    if (!s) return -1;
    if (s->harbourid == harbourId && s->state == SHIP_STATE_LYING) return 0;
    const int leg = SHIP_legOf(*s);
    const int64_t now = NowTime.sec;
    int64_t t = 0;
    switch (s->state) {
        case SHIP_STATE_LYING:
            // Still waiting, so the whole voyage and the docking come on top of the time left
            // until the deadline.
            t = s->deadline - now + s->stop[leg].sailsecs + SHIP_DOCKSECS;
            break;
        case SHIP_STATE_SAILING:
            t = s->deadline - now + SHIP_DOCKSECS;
            break;
        case SHIP_STATE_DOCKING:
            t = s->deadline - now;
            break;
        default:
            break;
    }
    // The current leg leads to stop[leg], so t is already the answer for that harbour. A ship
    // without stops also ends here, as there is no next stop to step to.
    if (s->stop[leg].harbourid == harbourId || s->stopcount <= 0) return static_cast<int>(clampAdd(t));
    int k = leg;
    // The bound ends the walk for a harbour that is not among the ship's stops.
    for (int n = 0; n < 100; ++n) {
        k = k + 1 >= s->stopcount ? 0 : k + 1;
        // A whole leg is waiting, sailing and docking. With 100 seconds of sailing left, and a
        // next stop of 60 waiting and 300 sailing, that stop is reached after 460 seconds plus two
        // dockings.
        t = clampAdd(t + static_cast<int64_t>(s->stop[k].waitsecs) + s->stop[k].sailsecs + SHIP_DOCKSECS);
        if (s->stop[k].harbourid == harbourId) break;
    }
    return static_cast<int>(t);
}

// Asks for the harbour of the current leg, so the walk over later stops is not needed.
int SHIP_getNextArriveTime(int shipId) {
    const ShipRecord* s = SHIP_getShip(shipId);
    if (!s) return -1;
    return SHIP_getArriveTime(shipId, s->stop[SHIP_legOf(*s)].harbourid);
}

// An out-of-range leg counts as 0, so the result can index stop[] without a further check.
int SHIP_legOf(const ShipRecord& s) {
    return s.leg >= 0 && s.leg < SHIP_STOPMAX ? s.leg : 0;
}

// Added in 64 bits and held at the int32_t limits, so a long delay cannot wrap round into the
// past.
int32_t SHIP_addSeconds(int32_t base, int64_t secs) {
    return static_cast<int32_t>(clampAdd(static_cast<int64_t>(base) + secs));
}

// Packs harbour and kind into one negative number: harbour 12 with kind 3 gives -1203. Codes of
// different harbours stay apart as long as kind is between 0 and 99.
int32_t SHIP_harbourImageCode(int32_t harbourId, int kind) {
    return static_cast<int32_t>(clampAdd(-(static_cast<int64_t>(harbourId) * 100) - kind));
}
