// Maze floors on the real image table: the grid checks, the carving core (rooms, corridors, walls,
// fill, room objects), reproducible layouts per seed, many random layouts that must stay joined and
// on the grid, and Map.MakeMazeMap with its argument errors and refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "map/dungeon_conf.h"
#include "map/maze.h"
#include "map/script_floor.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;

// Cave images: floor 1001 walkable, fill 1002 solid, 1003 a walkable tile kind; objects 10001 fill rock,
// 10002-10006 walls and corner, 10007 a rock kind, 10008 a two-cell wide wall, 10009 a walkable object.
const char* kCaveImages =
    "1001 1 1 1\n"
    "1002 1 1 0\n"
    "1003 1 1 1\n"
    "1004 1 1 2\n"
    "10001 1 1 0\n"
    "10002 1 1 0\n"
    "10003 1 1 0\n"
    "10004 1 1 0\n"
    "10005 1 1 0\n"
    "10006 1 1 0\n"
    "10007 1 1 0\n"
    "10008 2 1 0\n"
    "10009 1 1 1\n";

// Owns the layers and the room records and hands out g, which holds bare pointers into these
// vectors. The vectors must keep their size while g is in use, and a copied Grid would still point
// into the one it came from, so pass it by reference.
struct Grid {
    int w, h;
    std::vector<uint16_t> tile, obj, marks;
    std::vector<MazeRoom> rooms;
    MazeGrid g{};
    Grid(int width, int height, int capacity = MAZE_DUNGEON_ROOMS)
        : w(width),
          h(height),
          tile(size_t(width) * height),
          obj(size_t(width) * height),
          marks(size_t(width) * height),
          rooms(size_t(capacity)) {
        // The pointers are taken in the body, after the vectors have their final size. The layers
        // and records start out as zeros.
        g = MazeGrid{w, h, 0, marks.data(), tile.data(), obj.data(), rooms.data(), 0, 0};
    }
    // Cells are stored row by row: with width 30, cell (7,4) is element 4 * 30 + 7 = 127.
    uint16_t& t(int x, int y) { return tile[size_t(y * w + x)]; }
    uint16_t& o(int x, int y) { return obj[size_t(y * w + x)]; }
    // Hashes both layers in the manner of FNV-1a, the tile layer first. The low byte goes in
    // before the high one by arithmetic, so the result does not depend on the byte order of the
    // machine. A change in the order or the constants makes the recorded digests useless.
    uint64_t digest() const {
        uint64_t d = 1469598103934665603ull;
        for (const auto* layer : {&tile, &obj})
            for (uint16_t v : *layer) {
                d = (d ^ (v & 0xff)) * 1099511628211ull;
                d = (d ^ (v >> 8)) * 1099511628211ull;
            }
        return d;
    }
};

MazeParams caveParams(int w, int h) {
    // Starts from zeros, so a test that sets nothing more gets straight walls, no object groups
    // and no reserved points.
    MazeParams p{};
    p.width = w;
    p.height = h;
    p.corridorWidth = 5;
    p.roomWidthMin = 8;
    p.roomWidthMax = 12;
    p.roomHeightMin = 8;
    p.roomHeightMax = 12;
    p.floorTile = 1001;
    p.fillTile = 1002;
    p.fillObject = 10001;
    p.wallTop = 10002;
    p.wallRight = 10003;
    p.wallBottom = 10004;
    p.wallLeft = 10005;
    p.wallCorner = 10006;
    p.cfgId = 1;
    return p;
}

class Maze : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        // The cave images are added behind the fixture's own image text. The file must be written
        // before the table is freed and read again, or the carving would find no records for these
        // images.
        testenv::writeFile(SetupConfig.maptilefile, std::string(maptest::kImageFile) + kCaveImages);
        MAP_freeImageInfo();
        ASSERT_EQ(MAP_readImageFile(), 1);
        // A fixed seed gives the dungeon draws of a test the same sequence on each run; tests that
        // need another sequence seed again.
        UTIL_seedThreadRandom(7);
    }
};

// ---- the dungeon thread's draws ------------------------------------------------------------------

TEST_F(Maze, DungeonDrawsShareOneState) {
    UTIL_seedThreadRandom(11);
    // The declarators run from left to right, so a, b and c are the first, second and third draw.
    // After the same seed the functions are swapped and must give the same values, which fixes the
    // ranges as 0 to 9 for an argument of 9 and 3 to 12 for an argument of 12.
    const int a = UTIL_randomMinstd(0, 9), b = MAP_autodungeon_random(9), c = MAP_autodungeon_randomFrom3(12);
    UTIL_seedThreadRandom(11);
    EXPECT_EQ(MAP_autodungeon_random(9), a);
    EXPECT_EQ(UTIL_randomMinstd(0, 9), b);
    EXPECT_EQ(UTIL_randomMinstd(3, 12), c);
    // Bounds that leave one value draw nothing.
    const std::minstd_rand before = UTIL_dungeonMinstd();
    EXPECT_EQ(UTIL_randomMinstd(5, 5), 5);
    EXPECT_EQ(MAP_autodungeon_random(0), 0);
    EXPECT_EQ(MAP_autodungeon_randomFrom3(3), 3);
    // Two engines compare equal when their states are equal, so the three calls above have not
    // moved the sequence.
    EXPECT_TRUE(UTIL_dungeonMinstd() == before);
    // Either order of the bounds.
    for (int i = 0; i < 200; ++i) {
        const int v = MAP_autodungeon_random(-4), w = MAP_autodungeon_randomFrom3(1);
        ASSERT_TRUE(v >= -4 && v <= 0) << v;
        ASSERT_TRUE(w >= 1 && w <= 3) << w;
    }
}

// ---- grid checks ----------------------------------------------------------------------------------

TEST_F(Maze, RoomsConnectedFollowsLinks) {
    std::vector<MazeRoom> rooms(3);
    // Adds one direction only, so a two-way connection takes two calls, as for rooms 0 and 1
    // below.
    auto link = [&](int a, int b) { rooms[size_t(a)].links[rooms[size_t(a)].linkCount++] = b; };
    EXPECT_EQ(MAP_autodungeon_roomsConnected(0, rooms.data()), 1);
    EXPECT_EQ(MAP_autodungeon_roomsConnected(-1, rooms.data()), 0);
    EXPECT_EQ(MAP_autodungeon_roomsConnected(1, rooms.data()), 1);  // one room needs no corridor
    link(0, 1);
    link(1, 0);
    EXPECT_EQ(MAP_autodungeon_roomsConnected(2, rooms.data()), 1);
    // With three rooms, room 2 has no link to it. The expanded flags show how far the search came:
    // rooms 0 and 1 were visited, room 2 was not.
    EXPECT_EQ(MAP_autodungeon_roomsConnected(3, rooms.data()), 0);
    EXPECT_EQ(rooms[0].expanded, 1);
    EXPECT_EQ(rooms[1].expanded, 1);
    EXPECT_EQ(rooms[2].expanded, 0);
    link(1, 2);  // reached through room 1 only
    // Rooms 0 and 1 still carry expanded = 1 from the earlier call, and that must not stop this
    // search from passing through them.
    EXPECT_EQ(MAP_autodungeon_roomsConnected(3, rooms.data()), 1);
}

TEST_F(Maze, ReachSearch) {
    Grid g(12, 12);
    std::fill(g.tile.begin(), g.tile.end(), uint16_t{1001});
    // Next to the start on the same row: found without recursion.
    EXPECT_EQ(MAP_autodungeon_checkReach(&g.g, 3, 3, 4, 3, 0), 1);
    // Success is both returned and kept in reached, and searchCalls counts the searches made. The
    // test clears the marks and counters itself before it relies on them again.
    EXPECT_EQ(g.g.reached, 1);
    EXPECT_EQ(g.g.searchCalls, 1u);
    // A start whose four neighbours are blocked.
    std::fill(g.marks.begin(), g.marks.end(), uint16_t{0});
    g.g.reached = 0;
    g.g.searchCalls = 0;
    // Solid objects go on the left, right, upper and lower neighbour of (6,6). The diagonals stay
    // open, so the search must not step diagonally.
    for (auto [x, y] : {std::pair{5, 6}, {7, 6}, {6, 5}, {6, 7}}) g.o(x, y) = 10002;
    // The last argument picks the variant of the search, and both 0 and 2 must fail. Two calls in
    // total show that neither began a nested search.
    EXPECT_EQ(MAP_autodungeon_checkReach(&g.g, 6, 6, 1, 1, 0), 0);
    EXPECT_EQ(MAP_autodungeon_checkReach(&g.g, 6, 6, 1, 1, 2), 0);
    EXPECT_EQ(g.g.searchCalls, 2u);
    EXPECT_EQ(g.g.reached, 0);
    // Round a wall: the target lies behind a column of rocks with a gap at the bottom.
    std::fill(g.marks.begin(), g.marks.end(), uint16_t{0});
    std::fill(g.obj.begin(), g.obj.end(), uint16_t{0});
    // Rows 0 to 10 of column 6 are blocked, so the way from (2,2) to (9,2) leads down through
    // (6,11) and up again.
    for (int y = 0; y < 11; ++y) g.o(6, y) = 10002;
    EXPECT_EQ(MAP_autodungeon_checkReach(&g.g, 2, 2, 9, 2, 0), 1);
    // Cells without an attribute record and cells marked "none" block.
    std::fill(g.marks.begin(), g.marks.end(), uint16_t{0});
    g.g.reached = 0;
    // Row 11 was the gap of the search before; the value 0xffff there now closes it.
    for (int y = 0; y < 12; ++y) g.t(6, y) = y == 11 ? 0xffff : 555;
    EXPECT_EQ(
        MAP_autodungeon_checkReach(&g.g, 2, 2, 9, 2, 0) || MAP_autodungeon_checkReach(&g.g, 2, 2, 9, 2, 2),
        false);
}

// A corridor that winds down a tall narrow floor nests one search in another at every turn: far more
// turns than a thread's stack would hold frames of a nested search.
TEST_F(Maze, ReachSearchFollowsAVeryLongWindingCorridor) {
    // The height is odd so that the last row, 400000, is an even and open one. In row 1, (1 / 2) %
    // 2 is 0 and the gap is at x=2; in row 3 it is 1 and the gap is at x=0, so the path must cross
    // the floor between gaps.
    constexpr int kHeight = 400001;
    Grid g(3, kHeight);
    std::fill(g.tile.begin(), g.tile.end(), uint16_t{1001});
    // Every odd row is rock but for one gap, at the right and the left end in turn.
    for (int y = 1; y < kHeight; y += 2)
        for (int x = 0; x < 3; ++x)
            if (x != ((y / 2) % 2 == 0 ? 2 : 0)) g.o(x, y) = 10002;
    EXPECT_EQ(MAP_autodungeon_checkReach(&g.g, 0, 0, 1, kHeight - 1, 0), 1);
    EXPECT_EQ(g.g.reached, 1);
    // The count proves that the path was really followed with at least one search per row on
    // average, not found by some shorter way.
    EXPECT_GE(g.g.searchCalls, unsigned{kHeight});
}

TEST_F(Maze, StairFit) {
    Grid g(12, 12);
    std::fill(g.tile.begin(), g.tile.end(), uint16_t{1001});
    MazeParams p = caveParams(12, 12);
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 1, 6), 0);  // x <= 1 ends at once
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 5, 6), 0);  // no object down-left: no run needed
    g.o(4, 7) = 10002;                                        // second cell down-left: a run of 3
    // The steps go up and to the right, so from (5,6) step n is cell (5 + n, 6 - n).
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 5, 6), 3);
    // With an object on the start cell too, the run needs four steps instead of three. The fourth
    // is (9,2), which the next case blocks to get -1.
    g.o(5, 6) = 10002;
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 5, 6), 4);
    g.o(9, 2) = 10002;  // the fourth step up-right is taken
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 5, 6), -1);
    g.o(9, 2) = 0;
    // Starting one row higher puts the fourth step at (9,1), so the answer is -1 although that
    // cell holds no object.
    g.o(5, 5) = 10002;
    EXPECT_EQ(MAP_autodungeon_fitStairs(&p, &g.g, 5, 5), -1);  // the fourth step would be on row 1
}

// ---- carving --------------------------------------------------------------------------------------

TEST_F(Maze, TooSmallForAnyRoomIsAllFill) {
    Grid g(13, 13);
    MazeParams p = caveParams(13, 13);
    const MazeSettings s = MAZE_dungeonSettings(1);
    // No room at all still counts as joined, in line with the connection check, which accepts a
    // count of 0. A caller therefore gets a floor of fill and not a request to retry.
    ASSERT_EQ(MAZE_carve(&p, &g.g, g.rooms.data(), s), MAZE_JOINED);
    EXPECT_EQ(g.g.recordCount, 0);
    for (uint16_t t : g.tile) EXPECT_EQ(t, 1002);
    for (uint16_t o : g.obj) EXPECT_TRUE(o == 0 || o == 10001);
}

TEST_F(Maze, OneRoomHasWallsAndNoCorridor) {
    Grid g(20, 20);
    MazeParams p = caveParams(20, 20);
    // With lower and upper bounds equal the room is 10 by 10 wherever the draws put it. The checks
    // below count from the room's own corner because its position is random.
    p.roomWidthMin = p.roomWidthMax = p.roomHeightMin = p.roomHeightMax = 10;
    const MazeSettings s = MAZE_dungeonSettings(1);
    ASSERT_EQ(MAZE_carve(&p, &g.g, g.rooms.data(), s), MAZE_JOINED);
    ASSERT_EQ(g.g.recordCount, 1);
    const MazeRoom& r = g.rooms[0];
    EXPECT_EQ(r.linkCount, 0);
    // The walls lie inside the room's rectangle: the last column is x + width - 1, not x + width.
    // Offset 3 is clear of the corners, and (4,4) is well inside, where nothing may stand.
    EXPECT_EQ(g.o(r.x, r.y), 10006);  // corners
    EXPECT_EQ(g.o(r.x + r.width - 1, r.y + r.height - 1), 10006);
    EXPECT_EQ(g.o(r.x + 3, r.y), 10002);  // top, right, bottom, left walls on floor tiles
    EXPECT_EQ(g.o(r.x + r.width - 1, r.y + 3), 10003);
    EXPECT_EQ(g.o(r.x + 3, r.y + r.height - 1), 10004);
    EXPECT_EQ(g.o(r.x, r.y + 3), 10005);
    EXPECT_EQ(g.t(r.x + 3, r.y), 1001);
    EXPECT_EQ(g.o(r.x + 4, r.y + 4), 0);
}

TEST_F(Maze, WallsOfSolidCellsWhenImagesAreZero) {
    Grid g(20, 20);
    MazeParams p = caveParams(20, 20);
    p.roomWidthMin = p.roomWidthMax = p.roomHeightMin = p.roomHeightMax = 10;
    // A wall image of 0 means no wall object, and the border cells turn into fill tile instead.
    // The bottom image is left set, so that side must keep its object.
    p.wallTop = 0;
    p.wallCorner = 0;
    ASSERT_EQ(MAZE_carve(&p, &g.g, g.rooms.data(), MAZE_dungeonSettings(1)), MAZE_JOINED);
    const MazeRoom& r = g.rooms[0];
    EXPECT_EQ(g.t(r.x + 3, r.y), 1002);  // the top border became fill
    EXPECT_EQ(g.t(r.x, r.y), 1002);      // so did the corners
    EXPECT_EQ(g.o(r.x + 3, r.y + r.height - 1), 10004);
}

TEST_F(Maze, CorridorJoinsTwoRooms) {
    // Two rooms side by side, their rows overlapping fully: one corridor of at least the corridor width.
    Grid g(40, 20);
    MazeParams p = caveParams(40, 20);
    // Builds a room by hand, both as a record and as floor tiles, since the joining step is run
    // here without the carving that would make them.
    auto room = [&](int i, int x, int y) {
        MazeRoom& r = g.rooms[size_t(i)];
        r = MazeRoom{};
        r.x = x, r.y = y, r.width = 10, r.height = 10;
        for (int cy = y; cy < y + 10; ++cy)
            for (int cx = x; cx < x + 10; ++cx) g.t(cx, cy) = 1001;
    };
    room(0, 3, 4);
    room(1, 26, 4);
    // The records count only up to this number, so it must be set after the rooms are filled in
    // and before they are joined.
    g.g.recordCount = 2;
    ASSERT_EQ(MAZE_joinRooms(&p, &g.g, g.rooms.data(), MAZE_dungeonSettings(1)), MAZE_JOINED);
    // A corridor is stored as a further record behind the rooms, linked to both of them.
    ASSERT_EQ(g.g.recordCount, 3);
    const MazeRoom& c = g.rooms[2];
    EXPECT_EQ(c.linkCount, 2);
    EXPECT_GE(c.height, p.corridorWidth);
    // The left room covers columns 3 to 12 and the right one begins at 26, so the corridor runs
    // from 13 to 25, which is 13 columns. Its height is its width across and may not be below
    // corridorWidth.
    EXPECT_EQ(c.x, 13);
    EXPECT_EQ(c.width, 13);
    // The corridor leaves the left room through its right side, index 1, and enters the right room
    // through its left side, index 3.
    EXPECT_EQ(g.rooms[0].sideUsed[1], 1);
    EXPECT_EQ(g.rooms[1].sideUsed[3], 1);
    // Overlap below the corridor width: never joined directly, and nothing else to join through.
    Grid h(40, 30);
    MazeParams q = caveParams(40, 30);
    q.corridorWidth = 8;
    auto put = [&](int i, int x, int y) {
        MazeRoom& r = h.rooms[size_t(i)];
        r = MazeRoom{};
        r.x = x, r.y = y, r.width = 10, r.height = 10;
    };
    put(0, 3, 3);
    // The columns do not overlap either, 3-12 against 26-35, so no straight corridor fits in
    // either direction and the result asks for a retry.
    put(1, 26, 15);  // rows 15-24 against 3-12: no overlap
    h.g.recordCount = 2;
    EXPECT_EQ(MAZE_joinRooms(&q, &h.g, h.rooms.data(), MAZE_dungeonSettings(1)), MAZE_RETRY);
}

TEST_F(Maze, SameSeedSameFloor) {
    struct Golden {
        int size;
        uint64_t digest;
        int records;
    };
    // Fixed seed, cave settings, irregular walls: the layers are the same on every run and build.
    const Golden goldens[] = {
        {40, 15331158208696949478ull, 7},
        {80, 12038986775143435607ull, 29},
        {160, 747553278708668658ull, 39},
        {320, 2989796356373555397ull, 39},
    };
    // The two runs compare with each other to show repeatability, and with the recorded values to
    // show that the result has not drifted. A change in the number or order of the draws can alter
    // the digests even when the layout rules stay the same.
    for (const Golden& gold : goldens) {
        uint64_t digests[2];
        int records[2];
        for (int run = 0; run < 2; ++run) {
            // The seed is set inside the run loop; otherwise the second run would go on from where
            // the first one stopped. The grid is new for each run as well.
            UTIL_seedThreadRandom(20261217u);
            Grid g(gold.size, gold.size);
            MazeParams p = caveParams(gold.size, gold.size);
            p.irregularWalls = 1;
            ASSERT_EQ(MAZE_carve(&p, &g.g, g.rooms.data(), MAZE_dungeonSettings(1)), MAZE_JOINED);
            digests[run] = g.digest();
            records[run] = g.g.recordCount;
        }
        EXPECT_EQ(digests[0], digests[1]) << gold.size;
        EXPECT_EQ(records[0], records[1]) << gold.size;
        EXPECT_EQ(digests[0], gold.digest) << gold.size;
        EXPECT_EQ(records[0], gold.records) << gold.size;
    }
}

// Any cell of the record that a walker may stand on, or -1.
int openCell(Grid& g, const MazeRoom& r) {
    // The outer ring is left out because the walls stand there. The result is the row-major index,
    // which the caller splits again with % and /: on width 30, 127 gives x=7 and y=4. A record
    // less than three cells wide or high has no inner cell and gives -1.
    for (int y = r.y + 1; y < r.y + r.height - 1; ++y)
        for (int x = r.x + 1; x < r.x + r.width - 1; ++x)
            if (g.t(x, y) == 1001 && g.o(x, y) == 0) return y * g.w + x;
    return -1;
}

TEST_F(Maze, ThousandRandomLayoutsStayJoinedAndOnTheGrid) {
    // The parameters come from an engine of their own, apart from the dungeon draws. Both have
    // fixed seeds, so a failing number i can be repeated.
    std::mt19937 pick(99);
    int joined = 0;
    for (int i = 0; i < 1000; ++i) {
        UTIL_seedThreadRandom(uint32_t(i) * 7919u + 1u);
        // Sides run from 30 to 79, room minimums below from 5 to 10, and the maximum is at most 7
        // above the minimum. Corridors are 5 to 7 wide.
        const int w = 30 + int(pick() % 50), h = 30 + int(pick() % 50);
        Grid g(w, h);
        MazeParams p = caveParams(w, h);
        p.roomWidthMin = 5 + int(pick() % 6);
        p.roomWidthMax = p.roomWidthMin + int(pick() % 8);
        p.roomHeightMin = 5 + int(pick() % 6);
        p.roomHeightMax = p.roomHeightMin + int(pick() % 8);
        p.corridorWidth = 5 + int(pick() % 3);
        p.irregularWalls = int(pick() % 2);
        // Takes in the case where corners become fill cells instead of wall objects.
        if (pick() % 4 == 0) p.wallCorner = 0;
        // A layout that could not be joined is skipped, not failed; the count at the end limits
        // how many may be. The draws from pick are done by now, so a skip does not shift the
        // parameters of later layouts.
        if (MAZE_carve(&p, &g.g, g.rooms.data(), MAZE_dungeonSettings(1)) != MAZE_JOINED) continue;
        ++joined;
        const int n = g.g.recordCount;
        ASSERT_EQ(MAP_autodungeon_roomsConnected(n, g.rooms.data()), 1) << i;
        // Covers rooms and corridors alike. The right and lower edges are exclusive, so a record
        // may end exactly at w or h.
        for (int k = 0; k < n; ++k) {
            const MazeRoom& r = g.rooms[size_t(k)];
            ASSERT_GE(r.x, 0) << i;
            ASSERT_GE(r.y, 0) << i;
            ASSERT_LE(r.x + r.width, w) << i;
            ASSERT_LE(r.y + r.height, h) << i;
        }
        // Just floor and fill may be left, so a placeholder value written during carving would
        // show up here.
        for (uint16_t t : g.tile) ASSERT_TRUE(t == 1001 || t == 1002) << i;
        // The walk from record to record needs at least two of them and is tried on layouts with
        // straight walls.
        if (n < 2 || p.irregularWalls) continue;
        // The first and the last room reach each other through the corridors.
        const int a = openCell(g, g.rooms[0]), b = openCell(g, g.rooms[size_t(n - 1)]);
        if (a < 0 || b < 0) continue;
        // The search relies on clear marks and on reached being 0, and this grid has already been
        // through the carving.
        std::fill(g.marks.begin(), g.marks.end(), uint16_t{0});
        g.g.reached = 0;
        // Variant 2 is tried if variant 0 fails, on the same marks. Either one sets reached, so
        // that field is checked and not a return value.
        if (!MAP_autodungeon_checkReach(&g.g, a % w, a / w, b % w, b / w, 0))
            MAP_autodungeon_checkReach(&g.g, a % w, a / w, b % w, b / w, 2);
        EXPECT_EQ(g.g.reached, 1) << i;
    }
    // Guards against the checks above passing because nearly all layouts were skipped.
    EXPECT_GT(joined, 800);
}

// ---- room objects ---------------------------------------------------------------------------------

// Counts the draws of UTIL_random and answers the lower bound.
struct CountingSource : RandomSource {
    int draws = 0;
    int draw(int lo, int) override {
        ++draws;
        return lo;
    }
};

TEST_F(Maze, RoomObjectTries) {
    // Value 150 gives 150 - 100 = 50 tries, and 50 gives 50 percent of the 10 by 8 cells, 40. From
    // 100 up the count grows to 1000 at value 1100, but 1101 and 2000 both give 999. Zero gives no
    // try.
    struct Case {
        int value, width, height, tries;
    };
    // Every try draws a column and a row; the floor tile is not plain floor, so no try places anything.
    const Case cases[] = {{150, 10, 10, 50},   {50, 10, 8, 40},     {1100, 10, 10, 1000},
                          {1101, 10, 10, 999}, {2000, 10, 10, 999}, {0, 10, 10, 0}};
    for (const Case& c : cases) {
        // The room capacity matches the script settings passed to the placing call below.
        Grid g(30, 30, MAZE_SCRIPT_ROOMS);
        std::fill(g.tile.begin(), g.tile.end(), uint16_t{1004});
        MazeParams p = caveParams(30, 30);
        g.rooms[0] = MazeRoom{};
        g.rooms[0].x = 5, g.rooms[0].y = 5, g.rooms[0].width = c.width, g.rooms[0].height = c.height;
        g.g.recordCount = 1;
        // The fifth field carries the value under test.
        p.objectKinds[0] = MazeObjectKind{10007, 0, 0, 0, c.value, 0, 1, 1, 0};
        p.objectGroups[0].used = 1;
        // Set to 1 beforehand so that the check for 0 at the end proves that the call clears it.
        p.objectGroups[0].placedHere = 1;
        p.objectGroups[0].memberCount = 1;
        p.groupCount = 1;
        // The caller supplies the footprint buffer, here with MAZE_FOOTPRINT_MAX entries.
        std::vector<MazeFootprint> prints(MAZE_FOOTPRINT_MAX);
        CountingSource counter;
        RandomSource* before = UTIL_setRandomSource(&counter);
        MAZE_placeRoomObjects(&p, &g.g, g.rooms.data(), prints.data(), MAZE_scriptSettings());
        // The counter lives for one pass of the loop, so the former source must be put back before
        // it goes out of scope.
        UTIL_setRandomSource(before);
        EXPECT_EQ(counter.draws, 2 * c.tries) << c.value;
        EXPECT_EQ(p.objectGroups[0].placedHere, 0);
    }
}

TEST_F(Maze, RoomObjectsStayInsideAndOffReservedCells) {
    Grid g(30, 30);
    std::fill(g.tile.begin(), g.tile.end(), uint16_t{1001});
    MazeParams p = caveParams(30, 30);
    g.rooms[0] = MazeRoom{};
    g.rooms[0].x = 5, g.rooms[0].y = 5, g.rooms[0].width = 8, g.rooms[0].height = 8;
    // The second record has a single cell. The placing must pass over it, and anything put there
    // would fail the inside check.
    g.rooms[1] = MazeRoom{};
    g.rooms[1].x = 20, g.rooms[1].y = 5, g.rooms[1].width = 1, g.rooms[1].height = 1;  // too small
    g.g.recordCount = 2;
    p.objectKinds[0] = MazeObjectKind{10009, 1, 0, 0, 104, 0, 1, 1, 0};  // walkable: no ring test
    p.objectKinds[1] = MazeObjectKind{1003, 1, 1, 0, 120, 0, 1, 1, 0};   // a tile kind
    p.objectKinds[2] = MazeObjectKind{10008, 0, 0, 0, 110, 0, 2, 1, 0};  // a blocking two-cell object
    // The last field lists the kinds 0, 1 and 2 set up above as members of this one group.
    p.objectGroups[0] = MazeObjectGroup{1, 0, 0, 2, 0, 3, {0, 1, 2}};
    p.groupCount = 1;
    // Cell (7,7) lies inside the room, so nothing but the reservation keeps objects off it.
    p.reservedPoints[0] = MazeReservedPoint{7, 7, 1};
    std::vector<MazeFootprint> prints(MAZE_FOOTPRINT_MAX);
    MAZE_placeRoomObjects(&p, &g.g, g.rooms.data(), prints.data(), MAZE_dungeonSettings(1));
    int objects = 0, tiles = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // The room starts at 5 and is 8 wide and high, so it covers 5 to 12 and 13 is already
            // outside. The second cell of the wide object must fit as well.
            const bool inside = x >= 5 && x < 13 && y >= 5 && y < 13;
            if (g.o(x, y)) {
                ++objects;
                EXPECT_TRUE(inside) << x << "," << y;
            }
            if (g.t(x, y) == 1003) {
                ++tiles;
                EXPECT_TRUE(inside) << x << "," << y;
            }
            EXPECT_NE(g.t(x, y), 0xffff);  // no placeholder left behind
        }
    EXPECT_EQ(g.o(7, 7), 0);
    // Placing is random, but the seed set in SetUp keeps these counts the same on each run.
    // Without them the loops above would also pass on an empty room.
    EXPECT_GT(objects, 0);
    EXPECT_GT(tiles, 0);
}

// ---- Map.MakeMazeMap ------------------------------------------------------------------------------

class MazeScript : public Maze {
  protected:
    // Two configurations stand in a local array to which the global table points. They differ in
    // their id and in warpArg, 77 and 78, so a finished floor tells which one was used.
    void SetUp() override {
        Maze::SetUp();
        ASSERT_EQ(MAP_initScriptFloors(), 1);
        // Fields not set below, among them the other object kinds, are zero.
        std::memset(configs, 0, sizeof configs);
        for (int i = 0; i < 2; ++i) {
            DungeonConfig& c = configs[i];
            c.cfgId = i == 0 ? 1 : 2;
            // This stands for 201001 - 200000 = 1001, the walkable floor image.
            c.mazeImage1 = 201001;  // images may carry 200000
            c.mazeImage2 = 1002;
            c.mazeImage3 = 10001;
            // Images 4 to 8 are the walls in the order top, bottom, right, left, corner. The
            // script call takes them in the same order, while caveParams lists right before
            // bottom.
            c.mazeImage4 = 10002;
            c.mazeImage5 = 10004;
            c.mazeImage6 = 10003;
            c.mazeImage7 = 10005;
            c.mazeImage8 = 10006;
            // The width bounds are reversed on purpose, so floors made from a configuration also
            // cover a minimum above the maximum.
            c.roomWidthMin = 12;
            c.roomWidthMax = 8;
            c.roomHeightMin = 8;
            c.roomHeightMax = 12;
            c.warpArg = 77 + i;
            c.objects[0] = DungeonObjectKind{10007, 50, 10, 0};
        }
        DungeonConfigTable = configs;
        DungeonConfigNum = 2;
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Map", LuaModule_Map);
        // luaL_register leaves the module table on the stack; the tests expect the stack to be
        // empty between calls.
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        // The table points into this fixture, so it must be cleared before the array goes away
        // with the test.
        DungeonConfigTable = nullptr;
        DungeonConfigNum = 0;
        Maze::TearDown();
    }
    // Gives the first result as text, or the error text behind "error: ". The tostring call in the
    // chunk lets nil and booleans be read as strings too. The stack is emptied on both ways out.
    std::string run(const std::string& expr) {
        const std::string chunk = "return tostring(" + expr + ")";
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1);
        lua_settop(L, 0);
        return out;
    }
    // Builds the long form. The size is arguments 3 and 4, the name 5, the room bounds 8 to 11,
    // the floor, fill and rock images 12 to 14, the walls 15 to 19, and a tail is argument 20. The
    // error cases name these positions.
    static std::string wide(const std::string& size, const std::string& walls, const std::string& tail = "") {
        return "Map.MakeMazeMap(nil, nil, " + size + ", 'cave', 0, 0, 8, 12, 8, 12, 1001, 1002, 10001, " +
               walls + tail + ")";
    }
    // The same long form with a fixed size and the three images of arguments 12 to 14 left open.
    static std::string images(const std::string& first, const std::string& walls) {
        return "Map.MakeMazeMap(nil, nil, 40, 40, 'cave', 0, 0, 8, 12, 8, 12, " + first + ", " + walls + ")";
    }
    const FloorRecord* floor(int id) { return MAP_getFloor(__LINE__, MAPSET_SCRIPT, id); }
    DungeonConfig configs[2];
    lua_State* L = nullptr;
};

TEST_F(MazeScript, ArgumentErrors) {
    struct Case {
        std::string call;
        std::string text;
    };
    const std::string walls = "10002, 10004, 10003, 10005, 10006";
    // The first row has seven arguments, which fits neither the short nor the long form. An
    // unknown configuration number gives the same text as a wrong type in argument 6. The two-cell
    // image 10008 is refused as a horizontal, vertical or corner wall. 265536 less 200000 is
    // 65536, one more than 16 bits hold, and 199999 is not reduced at all.
    const Case cases[] = {
        {"Map.MakeMazeMap(nil, nil, 40, 40, 'x', 1, 2)", TRANSLATE_getText(3800)},
        {"Map.MakeMazeMap({}, nil, 40, 40, 'x')", TRANSLATE_getText(3801)},
        {"Map.MakeMazeMap(nil, {}, 40, 40, 'x')", TRANSLATE_getText(3802)},
        {"Map.MakeMazeMap(nil, nil, 'a', 40, 'x')", TRANSLATE_getText(3803)},
        {"Map.MakeMazeMap(nil, nil, 40, nil, 'x')", TRANSLATE_getText(3804)},
        {"Map.MakeMazeMap(nil, nil, 40, 40, 5)", TRANSLATE_getText(3805)},
        {"Map.MakeMazeMap(nil, nil, 40, 40, 'x', 'y')", TRANSLATE_format(nullptr, 0, 3806, 6)},
        {"Map.MakeMazeMap(nil, nil, 40, 40, 'x', 99)", TRANSLATE_format(nullptr, 0, 3806, 6)},
        {wide("40, 40", "'a', 10004, 10003, 10005, 10006"), TRANSLATE_format(nullptr, 0, 3806, 15)},
        {wide("40, 40", walls, ", 'x'"), TRANSLATE_format(nullptr, 0, 3806, 20)},
        {wide("40, 40", "10008, 10004, 10003, 10005, 10006"),
         TRANSLATE_format(nullptr, 0, 3807, "wallobj_horizontal")},
        {wide("40, 40", "10002, 10004, 10008, 10005, 10006"),
         TRANSLATE_format(nullptr, 0, 3807, "wallobj_vertical")},
        {wide("40, 40", "10002, 10004, 10003, 10005, 10008"),
         TRANSLATE_format(nullptr, 0, 3807, "wallobj_cross")},
        // Images the 16-bit layers cannot hold, and negative ones written into them as they are.
        {images("70000, 1002, 10001", walls), TRANSLATE_format(nullptr, 0, 3806, 12)},
        {images("1001, -1, 10001", walls), TRANSLATE_format(nullptr, 0, 3806, 13)},
        {images("1001, 1002, 265536", walls), TRANSLATE_format(nullptr, 0, 3806, 14)},
        {images("1001, 1002, 10001", "10002, 199999, 10003, 10005, 10006"),
         TRANSLATE_format(nullptr, 0, 3806, 16)},
        {images("1001, 1002, 10001", "10002, 10004, 10003, 10005, 65536"),
         TRANSLATE_format(nullptr, 0, 3806, 19)},
    };
    for (const Case& c : cases) {
        std::string out;
        const std::string console = captured([&] { out = run(c.call); });
        // Searching backwards from position 0 finds the prefix only at the very start, so a result
        // that merely contains the word does not pass.
        EXPECT_EQ(out.rfind("error: ", 0), 0u) << c.call << " -> " << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << c.call << " -> " << out;
        EXPECT_EQ(lua_gettop(L), 0);
        // These rows are told apart by their text: the unknown configuration and the wall sizes
        // must leave a console line besides the script error.
        if (c.call.find(", 99)") != std::string::npos) {
            EXPECT_NE(console.find("error: not found dungeonconfig id [99]"), std::string::npos) << console;
        }
        if (c.text.find("wallobj") != std::string::npos) {
            EXPECT_NE(console.find("error: incorrect wall size"), std::string::npos) << console;
        }
    }
}

// A configuration image the layers cannot hold is no script's argument: no floor, and a console line.
TEST_F(MazeScript, ConfigurationImagesOutsideTheLayersMakeNoFloor) {
    const int before = NextScriptFloor;
    // 65536 is the first value past 16 bits. 200000 is not above the limit for the reduction, so
    // it stays as it is and is too large. The answer is -1 and not a script error.
    for (int bad : {65536, 200000, -1}) {
        configs[0].mazeImage2 = bad;
        std::string out;
        const std::string console = captured([&] { out = run("Map.MakeMazeMap(nil, nil, 40, 40, 'x', 1)"); });
        EXPECT_EQ(out, "-1") << bad;
        EXPECT_NE(console.find("error: bad maze image 2 of dungeonconfig id [1]"), std::string::npos)
            << console;
    }
    // A refused configuration must not use up a floor number.
    EXPECT_EQ(NextScriptFloor, before);
    // Values above 200000 stand for themselves less 200000; a negative wall places no wall.
    configs[0].mazeImage2 = 201002;
    // Image 7 is the left wall. The script call below gives the same -1 as argument 18.
    configs[0].mazeImage7 = -1;
    EXPECT_GE(std::stoi(run("Map.MakeMazeMap(nil, nil, 40, 40, 'x', 1)")), 0);
    EXPECT_GE(std::stoi(run(images("1001, 1002, 10001", "10002, 10004, 10003, -1, 10006"))), 0);
}

TEST_F(MazeScript, SizesOutsideTheLayersMakeNoFloor) {
    const std::string walls = "10002, 10004, 10003, 10005, 10006";
    // The rows cover zero, negative and huge sides and a width that is not a number. 100000 by
    // 100000 cells would not fit a 32-bit product. The refusal is the answer -1, with no error
    // raised.
    for (const char* size : {"0, 40", "40, 0", "-5, -5", "100000, 100000", "0/0, 40"})
        EXPECT_EQ(run(wide(size, walls)), "-1") << size;
    EXPECT_EQ(run("Map.MakeMazeMap(nil, nil, 0, 0, 'x')"), "-1");
}

TEST_F(MazeScript, WideFormMakesAFloor) {
    const std::string walls = "10002, 10004, 10003, 10005, 10006";
    // A failed call returns text that begins with "error: ", which std::stoi cannot read, so it
    // throws and the test fails here.
    const int id = std::stoi(run(wide("60, 50", walls)));
    ASSERT_GE(id, 0);
    const FloorRecord* f = floor(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->xsize, 60);
    EXPECT_EQ(f->ysize, 50);
    EXPECT_STREQ(f->name, "cave");
    // The configuration argument is 0 and there is no twentieth argument, so either of the two
    // configurations may supply the value.
    EXPECT_TRUE(f->extparam == 77 || f->extparam == 78);  // the drawn configuration's warp argument
    int floorCells = 0;
    for (int i = 0; i < 60 * 50; ++i) {
        EXPECT_EQ(f->encount[i], 0xffff);
        EXPECT_TRUE(f->tile[i] == 1001 || f->tile[i] == 1002);
        floorCells += f->tile[i] == 1001;
    }
    EXPECT_GT(floorCells, 0);
    // A twentieth argument of nil is not the same as none: it sets the value to 0, while leaving
    // it out takes the configuration's.
    const int second = std::stoi(run(wide("60, 50", walls, ", nil")));
    EXPECT_EQ(floor(second)->extparam, 0);
    const int third = std::stoi(run(wide("60, 50", walls, ", 5")));
    EXPECT_EQ(floor(third)->extparam, 5);
    // Room bounds at the ends of the 32-bit range, and beyond it: a floor, no overflow.
    for (const char* bounds :
         {"-2147483648, 2147483647, -2147483648, 2147483647", "1e300, -1e300, 0/0, 1/0"}) {
        // The second set holds a minimum far above its maximum, a value that is not a number and
        // an infinity. They have to be brought into range before they are used as integers.
        const std::string call = std::string("Map.MakeMazeMap(nil, nil, 40, 40, 'x', 0, 0, ") + bounds +
                                 ", 1001, 1002, 10001, " + walls + ")";
        EXPECT_GE(std::stoi(run(call)), 0) << bounds;
    }
    // Too small for any room: made anyway, fill only.
    const int tiny = std::stoi(run(wide("12, 12", walls)));
    ASSERT_GE(tiny, 0);
    // The floor has 12 by 12 = 144 cells.
    for (int i = 0; i < 144; ++i) EXPECT_EQ(floor(tiny)->tile[i], 1002);
}

TEST_F(MazeScript, ConfigurationFormsAndCallback) {
    // The callback records its arguments in a global table, so a later call to run can read them
    // back.
    luaL_dostring(L, "seen = {} function made(id, flag) seen[#seen + 1] = id .. ':' .. flag end");
    lua_settop(L, 0);
    // An empty file name loads no script, and the callback is found among the globals.
    // Configuration 2 carries the warp argument 78.
    const int id = std::stoi(run("Map.MakeMazeMap('', 'made', 60, 60, 'deep', 2)"));
    ASSERT_GE(id, 0);
    EXPECT_EQ(floor(id)->extparam, 78);
    // The second callback argument is 1 for a floor number other than 0, and 0 for floor 0.
    EXPECT_EQ(run("seen[1]"), std::to_string(id) + (id != 0 ? ":1" : ":0"));
    // A failing or missing callback leaves the floor.
    std::string out;
    const std::string console =
        captured([&] { out = run("Map.MakeMazeMap(nil, 'nothing', 50, 50, 'x', 1)"); });
    EXPECT_GE(std::stoi(out), 0);
    // The failed callback is reported on the console and not raised as an error, so the script
    // still gets its floor number.
    EXPECT_NE(console.find("[LUA]NPC_Lua_MakeMazeCallBack Lua Err :"), std::string::npos) << console;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(MazeScript, ScriptFilesOutsideTheRootAreRefused) {
    // An absolute path, a path that climbs out with two dots and a .txt name under lua are refused
    // with the same console line.
    for (const char* file : {"/etc/passwd", "../x.lua", "lua/missing.txt"}) {
        std::string out;
        const std::string console =
            captured([&] { out = run(std::string("Map.MakeMazeMap('") + file + "', nil, 40, 40, 'x')"); });
        EXPECT_GE(std::stoi(out), 0) << file;  // the floor stays
        EXPECT_NE(console.find("refused script file"), std::string::npos) << console;
    }
}

}  // namespace
