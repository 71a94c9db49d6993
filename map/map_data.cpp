// Map data for clients: the base-62 cell text of a rectangle, the cell checksums, and the senders
// that tell the players around a point about a changed cell or a character.

#include "map/map_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/console.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

constexpr const char* kUnit = "map/map_deal";
constexpr uint16_t kOverrideBlockedBits = 0xC100;

char g_text[MAP_DATA_TEXT_SIZE];

// CRC-16 table of the polynomial 0x1021, most significant bit first.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
        t[static_cast<size_t>(i)] = r;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

constexpr std::array<uint8_t, 256> makeReverseTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
        t[static_cast<size_t>(i)] = r;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReverse8 = makeReverseTable();

// The checksum is a CRC: each byte shifts the register by x^8 modulo the polynomial and adds the
// reversed byte. The fast form below takes one 16-bit value per step and jumps over the zero values
// that pad a clipped rectangle to 27 x 27 cells in one multiplication; MAP_checksum16 is the plain
// definition it must equal.

// crc * x^8 modulo the polynomial.
constexpr uint16_t crcShift8(uint16_t crc) {
    return static_cast<uint16_t>((crc << 8) ^ kCrcTable[crc >> 8]);
}

// kCrcShift24[i] = i * x^24 modulo the polynomial (kCrcTable[i] is i * x^16).
constexpr std::array<uint16_t, 256> makeShift24Table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = crcShift8(kCrcTable[static_cast<size_t>(i)]);
    return t;
}
constexpr std::array<uint16_t, 256> kCrcShift24 = makeShift24Table();

// crc * x^16: the register after two zero bytes.
constexpr uint16_t crcShift16(uint16_t crc) {
    return static_cast<uint16_t>(kCrcShift24[crc >> 8] ^ kCrcTable[crc & 0xff]);
}

// The register after one value: its low byte, then its high byte, each bit-reversed.
inline uint16_t crcAddValue(uint16_t crc, uint16_t v) {
    return static_cast<uint16_t>(crcShift16(crc) ^ (kReverse8[v & 0xff] << 8) ^ kReverse8[v >> 8]);
}

// kZeroValues[k] = x^(16 k): the factor of k zero values.
constexpr std::array<uint16_t, MAP_CHECKSUM_CELLS + 1> makeZeroValuesTable() {
    std::array<uint16_t, MAP_CHECKSUM_CELLS + 1> t{};
    t[0] = 1;
    for (size_t k = 1; k < t.size(); ++k) t[k] = crcShift16(t[k - 1]);
    return t;
}
constexpr std::array<uint16_t, MAP_CHECKSUM_CELLS + 1> kZeroValues = makeZeroValuesTable();

// a * b modulo the polynomial (carry-less product, then its upper half folded down).
inline uint16_t crcMultiply(uint16_t a, uint16_t b) {
    uint32_t product = 0;
    for (int i = 0; i < 16; ++i)
        if (b & (1u << i)) product ^= static_cast<uint32_t>(a) << i;
    return static_cast<uint16_t>((product & 0xffff) ^ crcShift16(static_cast<uint16_t>(product >> 16)));
}

// The register after `count` zero values.
inline uint16_t crcAddZeros(uint16_t crc, int count) {
    return count > 0 ? crcMultiply(crc, kZeroValues[static_cast<size_t>(count)]) : crc;
}

bool validSides(const UtilRect* r) {
    return r && r->width >= 0 && r->width <= MAP_RECT_SIDE_MAX && r->height >= 0 &&
           r->height <= MAP_RECT_SIDE_MAX;
}

// Clips to the floor; false (clipped all 0) when the rectangle misses it.
bool clip(const FloorRecord* f, const UtilRect* rect, UtilRect* clipped) {
    const UtilRect whole{0, 0, f->xsize, f->ysize};
    UtilRect out{0, 0, 0, 0};
    const bool hit = UTIL_intersectRect(rect, &whole, &out) != 0 && out.width > 0 && out.height > 0;
    if (!hit) out = UtilRect{0, 0, 0, 0};
    if (clipped) *clipped = out;
    return hit;
}

// A cell's event value, in order of precedence: house door, first event object or warp, hit layer.
int cellEvent(int mapid, const FloorRecord* f, int x, int y) {
    const int cell = x + y * f->xsize;
    int value = 0;
    if (mapid == MAPSET_HOUSE && f->tile[cell] == MAP_HOUSE_DOOR_TILE) {
        value = NPC_EVENT_TYPE_WARP_OBJECT;
    } else if (f->link) {
        for (const ObjectRecord* o = f->link[cell]; o; o = o->next) {
            if (o->type == OBJTYPE_WARPPOINT) {
                value = NPC_EVENT_TYPE_WARP_OBJECT;
                break;
            }
            if (o->type != OBJTYPE_CHARA) continue;
            const Chara* c = CHAR_getCharPointer(o->index);
            if (!c) continue;
            const int kind = c->data[CHAR_WHICHTYPE];
            if (kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEENEMY || kind == CHAR_TYPEPET) continue;
            if (c->data[CHAR_NPC_EVENTTYPE] != 0) {
                value = c->data[CHAR_NPC_EVENTTYPE];
                break;
            }
        }
    }
    if (f->extended && f->hit) value |= f->hit[cell];
    return value;
}

// The last check, for the text only: the walkability override as MAP_walkAble reads it. An override of -1
// or none leaves the cell as its layers say, so the client sees what the server enforces.
int applyOverride(const FloorRecord* f, int cell, int value) {
    if (!f->walkmap) return value;
    auto it = f->walkmap->find(cell);
    if (it == f->walkmap->end() || it->second == -1) return value;
    if (it->second > 0) return value & ~static_cast<int>(MAP_HIT_BLOCKED);
    return value | kOverrideBlockedBits;
}

struct TextOut {
    char* buf;
    int size;
    int len = 0;
    void put(const char* s) {
        while (*s && len < size - 1) buf[len++] = *s++;
        buf[len] = '\0';
    }
    void num(int v) {
        char digits[64];
        put(CHAR_intToBase62(v, digits));
    }
    // The last "," of a group becomes `with` (or goes when with is 0).
    void endGroup(char with) {
        if (len > 0 && buf[len - 1] == ',') {
            if (with)
                buf[len - 1] = with;
            else
                buf[--len] = '\0';
        }
    }
};

// The character description of an object for lDuJ (empty when the object has none).
void describeObject(int objindex, char* out, int size) {
    if (size > 0) out[0] = '\0';
    CHAR_makeObjectString(objindex, out, size);
}

}  // namespace

uint16_t MAP_checksum16(const uint16_t* values, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(values[i] & 0xff),
                                  static_cast<uint8_t>(values[i] >> 8)};
        for (uint8_t b : bytes) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[crc >> 8] ^ kReverse8[b]);
    }
    return crc;
}

int MAP_getCellEventValue(int mapid, int floorid, int x, int y) {
    const FloorRecord* f = MAP_getFloor(__LINE__, mapid, floorid);
    if (!f || x < 0 || x >= f->xsize || y < 0 || y >= f->ysize) return 0;
    return cellEvent(mapid, f, x, y);
}

const char* MAP_getMapDataString(int mapid, int floorid, const UtilRect* rect, UtilRect* clipped) {
    const FloorRecord* f =
        mapid >= 0 && mapid < MAPSET_NUM ? MAP_getFloor(__LINE__, mapid, floorid) : nullptr;
    if (!f || !validSides(rect)) {
        CONSOLE_yellow("%s:%d %s:%d:err\n", kUnit, __LINE__, kUnit, __LINE__);
        return nullptr;
    }
    g_text[0] = '\0';
    UtilRect r{};
    if (!clip(f, rect, &r)) {
        if (clipped) *clipped = r;
        return g_text;
    }
    if (clipped) *clipped = r;
    TextOut out{g_text, MAP_DATA_TEXT_SIZE};
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            out.num(f->tile[x + y * f->xsize]);
            out.put(",");
        }
    out.endGroup('|');
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const int v = f->obj[x + y * f->xsize];
            if (v != 0) out.num(v);
            out.put(",");
        }
    out.endGroup('|');
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const int v = applyOverride(f, x + y * f->xsize, cellEvent(mapid, f, x, y));
            if (v != 0) out.num(v);
            out.put(",");
        }
    out.endGroup(0);
    return g_text;
}

int MAP_getChecksumFromRECT(int mapid, int floorid, const UtilRect* rect, UtilRect* clipped, int* tileSum,
                            int* objSum, int* eventSum) {
    if (mapid < 0 || mapid >= MAPSET_NUM || !validSides(rect)) return 0;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapid, floorid);
    if (!f) return 0;
    UtilRect r{};
    if (!clip(f, rect, &r)) {
        if (clipped) *clipped = r;
        if (tileSum) *tileSum = 0;
        if (objSum) *objSum = 0;
        if (eventSum) *eventSum = 0;
        return 1;
    }
    // The clipped cells row by row, then zero values up to 27 x 27; cells of a larger rectangle
    // beyond the 729th are not summed.
    uint16_t tiles = 0, objs = 0, events = 0;
    int n = 0;
    for (int y = r.y; y < r.y + r.height && n < MAP_CHECKSUM_CELLS; ++y)
        for (int x = r.x; x < r.x + r.width && n < MAP_CHECKSUM_CELLS; ++x, ++n) {
            const int cell = x + y * f->xsize;
            tiles = crcAddValue(tiles, static_cast<uint16_t>(f->tile[cell]));
            objs = crcAddValue(objs, static_cast<uint16_t>(f->obj[cell]));
            events = crcAddValue(events, static_cast<uint16_t>(cellEvent(mapid, f, x, y)));
        }
    if (clipped) *clipped = r;
    if (tileSum) *tileSum = crcAddZeros(tiles, MAP_CHECKSUM_CELLS - n);
    if (objSum) *objSum = crcAddZeros(objs, MAP_CHECKSUM_CELLS - n);
    if (eventSum) *eventSum = crcAddZeros(events, MAP_CHECKSUM_CELLS - n);
    return 1;
}

void MAP_sendArroundMapdata(int mapid, int floorid, int x, int y) {
    const UtilRect one{x, y, 1, 1};
    UtilRect r{};
    const char* text = MAP_getMapDataString(mapid, floorid, &one, &r);
    if (!text) {
        CONSOLE_yellow("%s:%d mapdata err %s:%d \n", kUnit, __LINE__, kUnit, __LINE__);
        return;
    }
    const int xsize = MAP_getFloorXSize(mapid, floorid);
    const int ysize = MAP_getFloorYSize(mapid, floorid);
    // The square around the cell, cut to the floor; worked in 64 bits so a cell far off the floor
    // cannot wrap around into it.
    const int64_t x0 = std::max<int64_t>(0, int64_t{x} - MAP_SEND_MAPDATA_RANGE);
    const int64_t x1 = std::min<int64_t>(int64_t{xsize} - 1, int64_t{x} + MAP_SEND_MAPDATA_RANGE);
    const int64_t y0 = std::max<int64_t>(0, int64_t{y} - MAP_SEND_MAPDATA_RANGE);
    const int64_t y1 = std::min<int64_t>(int64_t{ysize} - 1, int64_t{y} + MAP_SEND_MAPDATA_RANGE);
    for (int64_t cxw = x0; cxw <= x1; ++cxw) {
        for (int64_t cyw = y0; cyw <= y1; ++cyw) {
            const int cx = static_cast<int>(cxw), cy = static_cast<int>(cyw);
            for (ObjectRecord* o = MAP_getTopObj(kUnit, __LINE__, mapid, floorid, cx, cy); o; o = o->next) {
                if (o->type != OBJTYPE_CHARA) continue;
                const Chara* c = CHAR_getCharPointer(o->index);
                if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
                const int fd = c->data[CHAR_FD];
                if (!CONNECT_checkFd(fd)) continue;
                kwelproto_aBS_send(fd, mapid, floorid, r.x, r.y, r.x + r.width, r.y + r.height, text);
            }
        }
    }
}

void MAP_sendArroundMapChecksum(int fd, int mapid, int floorid, int x, int y) {
    const UtilRect square{x - MAP_CHECKSUM_SIDE / 2, y - MAP_CHECKSUM_SIDE / 2, MAP_CHECKSUM_SIDE,
                          MAP_CHECKSUM_SIDE};
    UtilRect r{};
    int tileSum = 0, objSum = 0, eventSum = 0;
    if (!MAP_getChecksumFromRECT(mapid, floorid, &square, &r, &tileSum, &objSum, &eventSum)) return;
    kwelproto_jmb_send(fd, mapid, floorid, r.x, r.y, r.x + r.width, r.y + r.height, tileSum, objSum,
                       eventSum);
}

void MAP_sendArroundChar(int image, int objindex, int mapid, int floorid, int x, int y, int p7, int p8,
                         int p9) {
    static char description[2048];
    describeObject(objindex, description, sizeof description);
    const int xsize = MAP_getFloorXSize(mapid, floorid);
    const int ysize = MAP_getFloorYSize(mapid, floorid);
    for (int cx = x - MAP_SEND_CHAR_RANGE; cx <= x + MAP_SEND_CHAR_RANGE; ++cx) {
        for (int cy = y - MAP_SEND_CHAR_RANGE; cy <= y + MAP_SEND_CHAR_RANGE; ++cy) {
            if (xsize >= 0 && (cx < 0 || cx >= xsize || cy < 0 || cy >= ysize)) continue;
            for (ObjectRecord* o = MAP_getTopObj(kUnit, __LINE__, mapid, floorid, cx, cy); o; o = o->next) {
                if (o->type != OBJTYPE_CHARA) continue;
                Chara* c = CHAR_getCharPointer(o->index);
                if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
                if (c->data[CHAR_BATTLEMODE] != 0) continue;
                if (CHAR_getWorkFlg(kUnit, __LINE__, c, CHAR_WORKFLG_INVISIBLE)) continue;
                const int fd = CONNECT_getFdFromChar(c);
                if (fd < 0) continue;
                // lDuJ <objindex:i> <image:i> <x:i> <y:i> <p7:i> <p8:i> <p9:i> <description:s>
                kwelproto_beginMessage("lDuJ");
                kwelproto_addInt(objindex);
                kwelproto_addInt(image);
                kwelproto_addInt(x);
                kwelproto_addInt(y);
                kwelproto_addInt(p7);
                kwelproto_addInt(p8);
                kwelproto_addInt(p9);
                kwelproto_addString(description);
                kwelproto_finishMessage(fd);
            }
        }
    }
}

void CHAR_makeActionLine(int objindex, char* buffer, int a, int b, int c, int d, int e, int f, int g, int h) {
    if (!buffer || objindex < 0 || objindex >= ObjectTableNum) return;
    const ObjectRecord& o = ObjectTable[objindex];
    if (o.type != OBJTYPE_CHARA) return;
    const Chara* ch = CHAR_getCharPointer(o.index);
    if (!ch) return;
    char id[64];
    std::snprintf(buffer, MAP_ACTION_LINE_SIZE, "%s|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d",
                  CHAR_intToBase62(objindex, id), o.x, o.y, a, ch->data[CHAR_DIR], b, c, d, e, f, g, h);
}
