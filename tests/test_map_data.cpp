// Map data for clients: the cell text byte for byte, the rectangle limits and clipping, the event
// values of a cell, the checksums, the action line and the aBS, jmb and lDuJ lines as sent.

#include <cstring>
#include <string>
#include <vector>

#include "map/map_data.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::FloorSpec;

// One entry for each write that captureWrite receives, as "fd:bytes", so a test can check who was
// sent a line as well as the line itself. SetUp empties it, and a test clears it between two
// sends.
std::vector<std::string> g_sent;
// Takes the place of the socket write. Returning the full length reports a complete write, and the
// explicit length means the data needs no terminating zero.
int captureWrite(int fd, const char* data, int length) {
    g_sent.push_back(std::to_string(fd) + ":" + std::string(data, size_t(length)));
    return length;
}

// Adds to the map fixture what the senders need: the protocol layer with a recording write hook,
// and a private connection table. The globals it replaces are process-wide, so TearDown must put
// them back for the next test.
class MapData : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        ASSERT_EQ(kwelproto_initServer(), 0);
        KwelProto.write = captureWrite;
        g_sent.clear();
        // Connections 0..3 in use, so the senders find their players' descriptors.
        connects_.assign(4, Connect{});
        for (Connect& c : connects_) c.use = 1;
        // The old table is kept because ConnectTable is about to point into connects_, which dies
        // with this fixture.
        savedTable_ = ConnectTable;
        savedSize_ = ConnectTableSize;
        savedHigh_ = ConnectHighWater;
        ConnectTable = connects_.data();
        ConnectTableSize = ConnectHighWater = 4;
    }
    // Undoes SetUp in reverse: ConnectTable goes back before connects_ is destroyed, and the base
    // fixture frees the maps and characters last.
    void TearDown() override {
        ConnectTable = savedTable_;
        ConnectTableSize = savedSize_;
        ConnectHighWater = savedHigh_;
        KwelProto.write = nullptr;
        kwelproto_freeServer();
        MapFixture::TearDown();
    }
    // A refused rectangle gives a null pointer, shown here as "<null>", so a test can tell it from
    // the empty text of a rectangle with no cells on the floor.
    std::string text(int mapid, int floor, UtilRect r, UtilRect* out = nullptr) {
        UtilRect clipped{};
        const char* t = MAP_getMapDataString(mapid, floor, &r, &clipped);
        if (out) *out = clipped;
        return t ? t : "<null>";
    }
    // Backs ConnectTable while a test runs. It must not grow after SetUp, since a reallocation
    // would leave ConnectTable dangling.
    std::vector<Connect> connects_;
    Connect* savedTable_ = nullptr;
    int savedSize_ = 0, savedHigh_ = 0;
};

// The text has three parts split by "|": tiles, objects and event values, with numbers in base 62
// (digits 0-9, a-z, A-Z) and 0 as an empty field. Tile 100 = 1 * 62 + 38 is "1C", object 62 is
// "10", and the warp point's value 10 is "a".
TEST_F(MapData, TextOfTwoCellsIsByteExact) {
    FloorSpec f(200, "text", 2, 1);
    f.tileAt(0, 0) = 100;
    f.tileAt(1, 0) = 101;
    f.objAt(1, 0) = 62;
    loadFloors({f});
    addObject(OBJTYPE_WARPPOINT, MAPSET_NORMAL, 200, 1, 0);
    UtilRect r{};
    EXPECT_EQ(text(0, 200, {0, 0, 2, 1}, &r), "1C,1D|,10|,a");
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 1);
}

TEST_F(MapData, RectangleLimitsAndClipping) {
    loadFloors({FloorSpec(201, "big", 50, 50)});
    std::string out = captured([&] { EXPECT_EQ(text(0, 201, {0, 0, 46, 1}), "<null>"); });
    EXPECT_NE(out.find(":err"), std::string::npos);
    EXPECT_EQ(text(0, 201, {0, 0, 1, 46}), "<null>");
    EXPECT_NE(text(0, 201, {0, 0, 45, 45}), "<null>");
    captured([&] { EXPECT_EQ(text(0, 202, {0, 0, 1, 1}), "<null>"); });
    captured([&] { EXPECT_EQ(text(6, 201, {0, 0, 1, 1}), "<null>"); });

    UtilRect r{};
    // Columns 48..52 meet the floor at 48 and 49, rows -2..1 at 0 and 1. The second row follows
    // the first after a plain comma, with no row mark.
    EXPECT_EQ(text(0, 201, {48, -2, 5, 4}, &r), "1C,1C,1C,1C|,,,|,,,");  // 2 x 2 cells remain
    EXPECT_EQ(r.x, 48);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 2);
    // A rectangle wholly off the floor is no error: the text is empty rather than null, and the
    // clipped rectangle is all zeros.
    EXPECT_EQ(text(0, 201, {60, 60, 3, 3}, &r), "");
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
    EXPECT_EQ(text(0, 201, {3, 3, 0, 0}, &r), "");
}

TEST_F(MapData, EventValuesOfACell) {
    FloorSpec f(210, "events", 4, 1);
    loadFloors({f});
    Chara* npc = placeChara(2, CHAR_TYPENPC, 0, 210, 0, 0);  // event type 0: not an event object
    npc->data[CHAR_NPC_EVENTTYPE] = 0;
    addObject(OBJTYPE_WARPPOINT, 0, 210, 0, 0);
    Chara* shop = placeChara(2, CHAR_TYPENPC, 0, 210, 1, 0);
    shop->data[CHAR_NPC_EVENTTYPE] = 5;
    addObject(OBJTYPE_WARPPOINT, 0, 210, 1, 0);  // behind the event NPC: the NPC decides
    placeChara(0, CHAR_TYPEPLAYER, 0, 210, 2, 0);
    placeChara(1, CHAR_TYPEPET, 0, 210, 2, 0);
    placeChara(2, CHAR_TYPEENEMY, 0, 210, 2, 0);
    addObject(OBJTYPE_GOLD, 0, 210, 3, 0, 10);
    EXPECT_EQ(MAP_getCellEventValue(0, 210, 0, 0), 10);
    EXPECT_EQ(MAP_getCellEventValue(0, 210, 1, 0), 5);
    EXPECT_EQ(MAP_getCellEventValue(0, 210, 2, 0), 0);
    EXPECT_EQ(MAP_getCellEventValue(0, 210, 3, 0), 0);
    EXPECT_EQ(text(0, 210, {0, 0, 4, 1}), "1C,1C,1C,1C|,,,|a,5,,");

    // House rooms: the door tile reports 10 whatever stands on it.
    FloorSpec room(5, "room", 2, 1);
    room.tileAt(1, 0) = 1845;
    loadFloors({room}, MAPSET_HOUSE, "house");
    placeChara(2, CHAR_TYPENPC, MAPSET_HOUSE, 5, 1, 0)->data[CHAR_NPC_EVENTTYPE] = 3;
    EXPECT_EQ(MAP_getCellEventValue(MAPSET_HOUSE, 5, 1, 0), 10);
    EXPECT_EQ(MAP_getCellEventValue(MAPSET_HOUSE, 5, 0, 0), 0);
}

TEST_F(MapData, OverridesChangeTheTextButNotTheChecksum) {
    loadFloors({FloorSpec(220, "override", 4, 1)});
    int t0 = 0, o0 = 0, e0 = 0;
    const UtilRect r{0, 0, 4, 1};
    UtilRect clipped{};
    ASSERT_EQ(MAP_getChecksumFromRECT(0, 220, &r, &clipped, &t0, &o0, &e0), 1);
    // The floor has one row, so a key equals x. Cell 1 is blocked by its 0 and shows 0xC100 =
    // 49408 = 12 * 3844 + 52 * 62 + 56, which is "cQU" in base 62.
    MAP_getFloor(__LINE__, 0, 220)->walkmap =
        new std::unordered_map<int32_t, int32_t>{{0, 1}, {1, 0}, {2, -1}};
    // Open cell: bit 8 cleared (nothing to clear here); blocked cell: 0xC100; -1 and none: unchanged.
    EXPECT_EQ(text(0, 220, r), "1C,1C,1C,1C|,,,|,cQU,,");
    int t1 = 0, o1 = 0, e1 = 0;
    ASSERT_EQ(MAP_getChecksumFromRECT(0, 220, &r, &clipped, &t1, &o1, &e1), 1);
    EXPECT_EQ(e1, e0);
}

TEST_F(MapData, ChecksumsPackTheClippedCells) {
    uint16_t values[MAP_CHECKSUM_CELLS] = {};
    EXPECT_EQ(MAP_checksum16(values, MAP_CHECKSUM_CELLS), 0);
    values[0] = 1;
    EXPECT_EQ(MAP_checksum16(values, MAP_CHECKSUM_CELLS), 0x8a53);

    // A 1 x 1 floor of tile 1... is not in the fixture: a floor whose only tile is 0 and object 62
    // next to the edge packs from index 0, padded with zeros.
    FloorSpec f(230, "edge", 2, 2, 0, 0);
    f.objAt(0, 0) = 62;
    loadFloors({f});
    int t = -1, o = -1, e = -1;
    UtilRect clipped{};
    // The square covers -13..13 on both axes. Cell (0, 0) has index 13 * 27 + 13 = 364 in the
    // unclipped square but is summed at index 0, as in the reference array below.
    const UtilRect around{0 - 13, 0 - 13, 27, 27};
    ASSERT_EQ(MAP_getChecksumFromRECT(0, 230, &around, &clipped, &t, &o, &e), 1);
    EXPECT_EQ(clipped.width, 2);
    EXPECT_EQ(clipped.height, 2);
    EXPECT_EQ(t, 0);
    uint16_t objs[MAP_CHECKSUM_CELLS] = {62};
    EXPECT_EQ(o, MAP_checksum16(objs, MAP_CHECKSUM_CELLS));
    EXPECT_EQ(e, 0);
    const UtilRect off{10, 10, 3, 3};
    ASSERT_EQ(MAP_getChecksumFromRECT(0, 230, &off, &clipped, &t, &o, &e), 1);
    EXPECT_EQ(t + o + e + clipped.width, 0);
    const UtilRect wide{0, 0, 46, 1};
    // Unlike the text function, the checksum function refuses a side of 46 without printing a
    // line.
    EXPECT_EQ(captured([&] { EXPECT_EQ(MAP_getChecksumFromRECT(0, 230, &wide, &clipped, &t, &o, &e), 0); }),
              "");
    EXPECT_EQ(MAP_getChecksumFromRECT(0, 231, &off, &clipped, &t, &o, &e), 0);
}

TEST_F(MapData, SendersWriteTheirLines) {
    loadFloors({FloorSpec(240, "send", 40, 40)});
    Chara* near = placeChara(0, CHAR_TYPEPLAYER, 0, 240, 10, 10);
    near->data[CHAR_FD] = 1;
    Chara* far = placeChara(0, CHAR_TYPEPLAYER, 0, 240, 30, 30);
    far->data[CHAR_FD] = 2;
    Chara* pet = placeChara(1, CHAR_TYPEPET, 0, 240, 11, 11);
    pet->data[CHAR_FD] = 3;

    // The near player is 5 cells away on each axis and the far one 25. The pet is close and has a
    // descriptor, but is no player, so it gets nothing. Floor 240 = 3 * 62 + 54 is "3S", and "5 5
    // 6 6" is the one cell with its ends exclusive.
    MAP_sendArroundMapdata(0, 240, 5, 5);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], "1:aBS 0 3S 5 5 6 6 1C|| \n");

    g_sent.clear();
    MAP_sendArroundMapChecksum(2, 0, 240, 1, 1);
    ASSERT_EQ(g_sent.size(), 1u);
    // 1 - 13 = -12, so the square covers -12..14 and 0..14 remains on the floor. The exclusive end
    // 15 is the "f" in the line.
    const UtilRect around{-12, -12, 27, 27};
    UtilRect clipped{};
    int t = 0, o = 0, e = 0;
    MAP_getChecksumFromRECT(0, 240, &around, &clipped, &t, &o, &e);
    char expected[128];
    std::snprintf(expected, sizeof expected, "2:jmb 0 3S 0 0 f f %s %s %s \n",
                  std::string(kwelproto_intToText(t)).c_str(), std::string(kwelproto_intToText(o)).c_str(),
                  std::string(kwelproto_intToText(e)).c_str());
    EXPECT_EQ(g_sent[0], expected);

    g_sent.clear();
    near->data[CHAR_BATTLEMODE] = 0;
    MAP_sendArroundChar(100100, 7, 0, 240, 25, 25, 0, 1, 0);
    ASSERT_EQ(g_sent.size(), 1u);  // only the player within 11 cells of (25, 25)
    // A prefix test: 100100 = 26 * 3844 + 2 * 62 + 32 is "q2w" and 25 is "p". The near player is
    // 15 cells away.
    EXPECT_EQ(g_sent[0].rfind("2:lDuJ 7 q2w p p 0 1 0 ", 0), 0u) << g_sent[0];
    g_sent.clear();
    far->data[CHAR_BATTLEMODE] = 1;  // in battle: nothing
    MAP_sendArroundChar(1, 7, 0, 240, 25, 25, 0, 1, 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(MapData, ActionLineOnlyForCharacterObjects) {
    loadFloors({FloorSpec(250, "act", 5, 5)});
    Chara* c = placeChara(0, CHAR_TYPEPLAYER, 0, 250, 3, 4);
    c->data[CHAR_DIR] = 6;
    const int obj = c->data[CHAR_OBJINDEX];
    char line[MAP_ACTION_LINE_SIZE] = "untouched";
    CHAR_makeActionLine(obj, line, 1, 2, 3, 4, 5, 6, 7, 8);
    char expected[64];
    // The object index is in base 62, the rest decimal: position, first argument, the character's
    // direction, then the other seven arguments.
    std::snprintf(expected, sizeof expected, "%s|3|4|1|6|2|3|4|5|6|7|8",
                  std::string(kwelproto_intToText(obj)).c_str());
    EXPECT_STREQ(line, expected);
    const int item = addObject(OBJTYPE_ITEM, 0, 250, 1, 1, 3);
    std::strcpy(line, "untouched");
    CHAR_makeActionLine(item, line, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_STREQ(line, "untouched");
    // Both ends just outside the valid indexes 0..ObjectTableNum - 1 must leave the buffer alone.
    CHAR_makeActionLine(-1, line, 1, 2, 3, 4, 5, 6, 7, 8);
    CHAR_makeActionLine(ObjectTableNum, line, 1, 2, 3, 4, 5, 6, 7, 8);
    EXPECT_STREQ(line, "untouched");
}

}  // namespace
