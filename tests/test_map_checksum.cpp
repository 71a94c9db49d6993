// The cell checksums of a rectangle (MAP_getChecksumFromRECT) against the plain definition: the
// clipped cells row by row into three arrays of 27 x 27 values, zero-padded, each through
// MAP_checksum16. A table of rectangles inside, across the edges and corners, off the floor, larger
// than 27 x 27, and the strips a step uncovers, on floors with every bit of the values in use and on
// an all-zero floor.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "map/map_data.h"
#include "test_map_fixture.h"

namespace {

using maptest::FloorSpec;

constexpr int kMixed = 300;  // 40 x 30, extended, every value random, a few event objects
constexpr int kZero = 301;   // 20 x 20, tile, object and hit all 0
constexpr int kTiny = 302;   // 1 x 1

struct Sums {
    int ok = -1;
    UtilRect clipped{-1, -1, -1, -1};
    int tile = -1, obj = -1, event = -1;
};

// The plain definition, from the floor's layers and MAP_getCellEventValue.
Sums expected(int mapid, int floor, const UtilRect& r) {
    Sums s;
    const FloorRecord* f = MAP_getFloor(__LINE__, mapid, floor);
    if (!f || r.width < 0 || r.width > MAP_RECT_SIDE_MAX || r.height < 0 || r.height > MAP_RECT_SIDE_MAX) {
        s.ok = 0;
        return s;
    }
    s.ok = 1;
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, f->xsize);
    const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.height, f->ysize);
    if (x1 <= x0 || y1 <= y0) {
        s.clipped = UtilRect{0, 0, 0, 0};
        s.tile = s.obj = s.event = 0;
        return s;
    }
    s.clipped = UtilRect{x0, y0, x1 - x0, y1 - y0};
    std::vector<uint16_t> tiles(MAP_CHECKSUM_CELLS, 0), objs(MAP_CHECKSUM_CELLS, 0),
        events(MAP_CHECKSUM_CELLS, 0);
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1 && n < tiles.size(); ++x, ++n) {
            tiles[n] = f->tile[x + y * f->xsize];
            objs[n] = f->obj[x + y * f->xsize];
            events[n] = static_cast<uint16_t>(MAP_getCellEventValue(mapid, floor, x, y));
        }
    s.tile = MAP_checksum16(tiles.data(), MAP_CHECKSUM_CELLS);
    s.obj = MAP_checksum16(objs.data(), MAP_CHECKSUM_CELLS);
    s.event = MAP_checksum16(events.data(), MAP_CHECKSUM_CELLS);
    return s;
}

Sums actual(int mapid, int floor, const UtilRect& r) {
    Sums s;
    s.ok = MAP_getChecksumFromRECT(mapid, floor, &r, &s.clipped, &s.tile, &s.obj, &s.event);
    return s;
}

std::string show(const UtilRect& r) {
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height) + "}";
}

class MapChecksum : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        FloorSpec mixed(kMixed, "mixed", 40, 30);
        std::vector<uint16_t> hit(size_t(40 * 30), 0);
        std::mt19937 rng(11);
        for (uint16_t& h : hit) h = static_cast<uint16_t>(rng() & 0xffff);
        const std::string d = dir("sums");
        testenv::writeFile(d + "/mixed.map", maptest::floorBytes(mixed, 0xffff, &hit));
        testenv::writeFile(d + "/zero.map", maptest::floorBytes(FloorSpec(kZero, "zero", 20, 20, 0, 0)));
        testenv::writeFile(d + "/tiny.map", maptest::floorBytes(FloorSpec(kTiny, "tiny", 1, 1, 101, 62)));
        testing::internal::CaptureStdout();
        const int ok = MAP_readMapDir(MAPSET_NORMAL, d.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(ok, 1) << out;
        MapsReady = true;
        // Every bit of the tile and object values in use (the readers accept only known images).
        FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_NORMAL, kMixed);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->extended, 1);
        for (int i = 0; i < f->xsize * f->ysize; ++i) {
            f->tile[i] = static_cast<uint16_t>(rng() & 0xffff);
            f->obj[i] = i % 3 == 0 ? 0 : static_cast<uint16_t>(rng() & 0xffff);
        }
        // Event objects over the hit layer: a warp point and an event NPC.
        addObject(OBJTYPE_WARPPOINT, MAPSET_NORMAL, kMixed, 3, 4);
        placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kMixed, 20, 15)->data[CHAR_NPC_EVENTTYPE] = 7;
        placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kMixed, 21, 15);
    }
};

const UtilRect kRects[] = {
    {5, 2, 27, 27},      // inside
    {0, 0, 27, 27},      // from the corner
    {-13, -13, 27, 27},  // over the top left corner
    {26, 16, 27, 27},    // over the bottom right corner
    {-5, 10, 27, 27},    // over the left edge
    {10, 20, 27, 27},    // over the bottom edge
    {0, 0, 40, 30},      // the whole floor (1,200 cells: the first 729 are summed)
    {-3, -3, 45, 45},    // larger than the floor
    {2, 1, 45, 17},      // 765 cells: the row that passes 729 is cut
    {7, 3, 27, 1},       // strips a step uncovers
    {7, 3, 1, 27},      {7, 3, 1, 28}, {7, 3, 28, 1}, {39, -5, 1, 27},  // a strip on the right edge
    {-1, 5, 1, 27},                                                     // a strip just off the left edge
    {3, 4, 1, 1},                                                       // the warp point
    {20, 15, 2, 1},                                                     // the event NPC and a player
    {39, 29, 1, 1},                                                     // the last cell
    {40, 0, 5, 5},                                                      // off the floor
    {-27, -27, 27, 27}, {3, 3, 0, 0},                                   // empty
    {3, 3, 0, 5},       {0, 0, 46, 1},                                  // sides outside 0..45: no line
    {0, 0, 1, -1},
};

TEST_F(MapChecksum, EqualsThePlainDefinitionOnATableOfRectangles) {
    for (int floor : {kMixed, kZero, kTiny}) {
        for (const UtilRect& r : kRects) {
            const Sums want = expected(MAPSET_NORMAL, floor, r);
            const Sums got = actual(MAPSET_NORMAL, floor, r);
            const std::string where = "floor " + std::to_string(floor) + " rect " + show(r);
            ASSERT_EQ(got.ok, want.ok) << where;
            if (!want.ok) continue;
            EXPECT_EQ(show(got.clipped), show(want.clipped)) << where;
            EXPECT_EQ(got.tile, want.tile) << where;
            EXPECT_EQ(got.obj, want.obj) << where;
            EXPECT_EQ(got.event, want.event) << where;
        }
    }
}

TEST_F(MapChecksum, EveryPositionOfTheStepSquareAndStrips) {
    // Every origin of the 27 x 27 square and of the two strip shapes, across the whole floor and
    // beyond its edges.
    for (int y = -28; y <= 31; ++y)
        for (int x = -28; x <= 41; ++x)
            for (const UtilRect r : {UtilRect{x, y, 27, 27}, UtilRect{x, y, 1, 27}, UtilRect{x, y, 27, 1}}) {
                const Sums want = expected(MAPSET_NORMAL, kMixed, r);
                const Sums got = actual(MAPSET_NORMAL, kMixed, r);
                ASSERT_EQ(show(got.clipped), show(want.clipped)) << show(r);
                ASSERT_EQ(got.tile, want.tile) << show(r);
                ASSERT_EQ(got.obj, want.obj) << show(r);
                ASSERT_EQ(got.event, want.event) << show(r);
            }
}

TEST_F(MapChecksum, ZeroFloorSumsToZeroAndOneCellIsNot) {
    const UtilRect square{-13, -13, 27, 27};
    const Sums zero = actual(MAPSET_NORMAL, kZero, square);
    EXPECT_EQ(zero.tile + zero.obj + zero.event, 0);
    const Sums one = actual(MAPSET_NORMAL, kTiny, square);
    EXPECT_NE(one.tile, 0);
    EXPECT_NE(one.obj, 0);
    EXPECT_EQ(one.event, 0);
}

}  // namespace
