// The dungeon maze generator and the dungeon builder on real floor records, images, encounter rows and
// NPC creation rows: published floors, stairs and NPC points, refusals, levels and object groups.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "char/char_services.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"
#include "test_map_fixture.h"
#include "test_npc_fixture.h"

namespace {

// Floor id of the ordinary map that DungeonMakeTest loads. The entrance, the template rows and the
// default way out all refer to it, so it has to be loaded before a build runs.
constexpr int kTown = 1000;

// Base of three stacked fixtures. This one holds an empty dungeon map set and a filled MazeParams,
// enough to call the generator's functions directly. DungeonMakeTest adds the town and the tables
// a whole build reads, and DungeonBossTest adds the NPC template rows. The tables are process-wide
// globals, so what a test puts in them must be gone by TearDown.
class DungeonBuildTest : public maptest::MapFixture {
  protected:
    void SetUp() override {
        maptest::MapFixture::SetUp();
        // A fixed seed makes the tests that do not seed for themselves draw the same maze in each
        // run.
        UTIL_seedThreadRandom(4242);
        dungeonSet(6);
        // The rooms are sized before their address goes into params_. A later resize could move
        // the storage and leave params_.rooms pointing at freed memory.
        rooms_.resize(MAZE_DUNGEON_ROOMS);
        params_ = MazeParams{};
        params_.rooms = rooms_.data();
        params_.cfgId = 1;
        params_.seqNo = 7;
        params_.floorNo = 1;
        params_.pilotFloor = 2;
        // Floor -1 marks a slot as unused, and x and y of -1 mean no point has been placed yet.
        for (MazeAutoNpc& n : params_.autoNpcs) n = MazeAutoNpc{-1, -1, -1, 0};
        // No configuration row is attached, so the floor name ends in tag 0, as in "cave|0".
        params_.configIndex = -1;
        std::snprintf(params_.name, sizeof params_.name, "cave");
        params_.width = params_.height = 40;
        params_.roomWidthMin = params_.roomHeightMin = 8;
        params_.roomWidthMax = params_.roomHeightMax = 12;
        params_.corridorWidth = 8;
        params_.floorTile = 100;
        params_.fillTile = 102;
        // This row number is written into each cell of the floor's encounter layer. The generator
        // tests here need no encounter table behind it.
        params_.encountRow = 3;
        params_.level = 3;
    }
    // Release follows how each table was made: the entries come from new[], the encounter rows
    // from MYALLOC. The configuration table is only unhooked, because it points at a local or a
    // fixture member. Tests that never made a table pass through with null pointers.
    void TearDown() override {
        delete[] DungeonEntryTable;
        DungeonEntryTable = nullptr;
        DungeonEntryNum = 0;
        if (EncountTable) MYFREE(EncountTable);
        EncountTable = nullptr;
        EncountTableNum = 0;
        DungeonConfigTable = nullptr;
        DungeonConfigNum = 0;
        SetupConfig.debuglevel = 0;
        GameRules.savemazemap = 0;
        maptest::MapFixture::TearDown();
    }
    // Map set 1 with `capacity` free records and its id index, as start-up makes it.
    void dungeonSet(int capacity) {
        // The old set is dropped first, so a test can call this again in mid-run to start over
        // with another capacity. That also invalidates references obtained earlier from rec().
        // Since record 0 stays unused, a capacity of 6 leaves room for five floors.
        MAP_freeMapSet(MAPSET_DUNGEON);
        ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, capacity), 1);
        MapSet& s = MapSetTable[MAPSET_DUNGEON];
        s.idIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * capacity));
        // -1 marks an id with no floor. A published floor sets the entry at its id to its slot.
        for (int i = 0; i < capacity; ++i) s.idIndex[i] = -1;
        s.idIndexSize = capacity;
    }
    const FloorRecord& rec(int slot) const { return MapSetTable[MAPSET_DUNGEON].floors[slot]; }
    // Counts the points claimed on the current floor. The stairs, the pilot and the automatic NPCs
    // share this one list, which is how they keep off each other's cells.
    int usedReserved() const {
        int n = 0;
        for (const MazeReservedPoint& r : params_.reservedPoints) n += r.used != 0;
        return n;
    }

    std::vector<MazeRoom> rooms_;
    MazeParams params_{};
};

TEST_F(DungeonBuildTest, AGeneratedFloorIsPublishedWithDistinctReachableStairs) {
    MazeResult r{};
    ASSERT_EQ(MAP_autodungeon_makeMaze(&params_, &r), 1);
    ASSERT_EQ(r.floorSlot, 1);  // record 0 is never used
    const FloorRecord& f = rec(1);
    EXPECT_EQ(f.floorid, 1);
    EXPECT_EQ(f.dungeonid, 1);
    EXPECT_EQ(f.seqno, 7);
    EXPECT_EQ(f.xsize, 40);
    EXPECT_EQ(f.ysize, 40);
    EXPECT_STREQ(f.name, "cave|0");
    // Level 3 plus a levelStep of 0.
    EXPECT_EQ(f.level, 3);
    EXPECT_NE(f.extdata, nullptr);
    // The floor id equals the slot number, and the index leads from one to the other.
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].idIndex[1], 1);
    for (int i = 0; i < 40 * 40; ++i) ASSERT_EQ(f.encount[i], 3) << i;
    EXPECT_FALSE(r.arrivalX == r.exitX && r.arrivalY == r.exitY);
    EXPECT_EQ(MAP_walkAble(MAPSET_DUNGEON, 1, r.arrivalX, r.arrivalY), 1);
    EXPECT_EQ(MAP_walkAble(MAPSET_DUNGEON, 1, r.exitX, r.exitY), 1);
    EXPECT_EQ(r.pilotX, -1);  // not the pilot floor
    EXPECT_EQ(r.pilotY, -1);
    // One point for the arrival stairs and one for the exit. No pilot or NPC point is due on this
    // floor.
    EXPECT_EQ(usedReserved(), 2);
    // The next floor takes the next free record.
    for (MazeReservedPoint& p : params_.reservedPoints) p.used = 0;
    // params_ is reused for this floor, so the points claimed on the first one had to be cleared:
    // they would otherwise reserve cells of a floor they do not belong to.
    MazeResult r2{};
    ASSERT_EQ(MAP_autodungeon_makeMaze(&params_, &r2), 1);
    EXPECT_EQ(r2.floorSlot, 2);
}

// A random size may be refused, and that is accepted as long as no record stays taken. The
// placement rules are checked on the floors that were built.
TEST_F(DungeonBuildTest, SeededFloorsKeepTheirStairsApartReachableAndOnTheGrid) {
    int built = 0;
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        // The seed decides both the grid size drawn below and the maze itself, so the seed in a
        // failure message is enough to repeat the case.
        UTIL_seedThreadRandom(seed);
        // A fresh set for each seed, so the first floor goes to record 1 and the check after a
        // refusal can look there.
        dungeonSet(3);
        params_.width = UTIL_random(30, 70);
        params_.height = UTIL_random(30, 70);
        // The remainders mix the options. Seed 12 gives straight walls, wall images and the pilot
        // on this floor; seed 7 gives irregular walls, no wall images and the pilot elsewhere.
        params_.irregularWalls = static_cast<int>(seed % 2);
        params_.wallCorner = seed % 3 == 0 ? 62 : 0;
        params_.wallTop = params_.wallRight = params_.wallBottom = params_.wallLeft = seed % 3 == 0 ? 62 : 0;
        // The generated floor is number 1, so a pilotFloor of 1 asks for a pilot point here and 2
        // does not.
        params_.pilotFloor = seed % 4 == 0 ? 1 : 2;
        for (MazeReservedPoint& p : params_.reservedPoints) p.used = 0;
        MazeResult r{};
        // The console text is caught and dropped, to keep refused sizes from filling the test log.
        testing::internal::CaptureStdout();
        const int ok = MAP_autodungeon_makeMaze(&params_, &r);
        testing::internal::GetCapturedStdout();
        if (!ok) {
            EXPECT_EQ(rec(1).floorid, MAP_FLOOR_FREE) << seed;
            continue;
        }
        ++built;
        const int s = r.floorSlot;
        ASSERT_EQ(rec(s).floorid, s) << seed;
        EXPECT_FALSE(r.arrivalX == r.exitX && r.arrivalY == r.exitY) << seed;
        for (auto [x, y] : {std::pair{r.arrivalX, r.arrivalY}, std::pair{r.exitX, r.exitY}}) {
            EXPECT_EQ(MAP_IsValidCoordinate(MAPSET_DUNGEON, s, x, y), 1) << seed;
            // The layers are stored row by row, so cell (x, y) is at y * xsize + x. A zero there
            // means no object covers the stairs.
            EXPECT_EQ(rec(s).obj[y * rec(s).xsize + x], 0) << seed;
        }
        if (params_.pilotFloor == 1) {
            EXPECT_EQ(MAP_IsValidCoordinate(MAPSET_DUNGEON, s, r.pilotX, r.pilotY), 1) << seed;
        }
    }
    // Without this the test would pass even if each of the 150 seeds were refused and nothing had
    // been checked.
    EXPECT_GT(built, 0);
}

// floorNo is 1, so the pilot and the first NPC slot belong to this floor, while the second slot
// names floor 2 and has to keep its -1.
TEST_F(DungeonBuildTest, PilotAndAutoNpcPointsOnlyOnTheirFloor) {
    params_.pilotFloor = 1;
    params_.autoNpcs[0] = MazeAutoNpc{1, -1, -1, 500};
    params_.autoNpcs[1] = MazeAutoNpc{2, -1, -1, 501};
    MazeResult r{};
    ASSERT_EQ(MAP_autodungeon_makeMaze(&params_, &r), 1);
    EXPECT_GE(r.pilotX, 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_DUNGEON, r.floorSlot, r.pilotX, r.pilotY), 1);
    EXPECT_GE(params_.autoNpcs[0].x, 0);
    EXPECT_EQ(params_.autoNpcs[1].x, -1);  // another floor's slot
    EXPECT_EQ(params_.autoNpcs[2].x, -1);  // a slot with floor -1 is never filled
    // Two stairs, the pilot and the one NPC of floor 1.
    EXPECT_EQ(usedReserved(), 4);
    // Every point differs from every other.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_FALSE(params_.reservedPoints[i].x == params_.reservedPoints[j].x &&
                         params_.reservedPoints[i].y == params_.reservedPoints[j].y);
}

// Each case must return 0, leave all records free and set the result's slot to -1. The cases cover
// empty and negative sides, grids too large to allocate, a set without a usable record and a grid
// too small for a room.
TEST_F(DungeonBuildTest, RefusedGridsLeaveMapSetOneAsItWas) {
    struct Case {
        int width, height;
        int capacity;
        bool sizeLine;  // the console says the grid is past what the layers can hold
    } cases[] = {
        {0, 40, 6, false},         {-5, 40, 6, false},
        {100000, 100000, 6, true}, {20000, 20000, 6, true},  // the layers would fit, the link heads would not
        {40, 0, 6, false},         {40, 40, 1, false},       // a single record (record 0 is never used)
        {12, 12, 6, false},                                  // no room fits: the stairs find no large record
    };
    for (const Case& c : cases) {
        // Rebuilt for each case because the capacity differs and one refusal must not affect the
        // next.
        dungeonSet(c.capacity);
        // 100000 x 100000 is 10,000,000,000 cells, more than a 32-bit int can count. 20000 x 20000
        // is 400,000,000, which does fit, so that case gets past a check on the cell count alone.
        params_.width = c.width;
        params_.height = c.height;
        MazeResult r{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(MAP_autodungeon_makeMaze(&params_, &r), 0) << c.width << "x" << c.height;
        const std::string out = testing::internal::GetCapturedStdout();
        // Compared in both directions: the size message has to appear for the two oversized grids
        // and must not appear for the other refusals.
        EXPECT_EQ(out.find("require outofmemory") != std::string::npos, c.sizeLine) << c.width << ": " << out;
        for (int i = 0; i < c.capacity; ++i) EXPECT_EQ(rec(i).floorid, MAP_FLOOR_FREE) << c.width;
        // The result started as all zeros, so -1 shows that the call writes the slot itself when
        // it refuses.
        EXPECT_EQ(r.floorSlot, -1);
    }
}

// Calls the stair placement directly on a handmade grid, which allows a room of an exact size that
// a random maze could not guarantee.
TEST_F(DungeonBuildTest, NoLargeRecordPrintsTheRoomsWithDebugOutput) {
    // The failure text with the room sizes is expected at this debug level.
    SetupConfig.debuglevel = 1;
    MazeGrid g{};
    std::vector<uint16_t> tile(20 * 20, 100), obj(20 * 20, 0), enc(20 * 20, 0);
    g = MazeGrid{20, 20, 1, enc.data(), tile.data(), obj.data(), rooms_.data(), 0, 0};
    rooms_[0] = MazeRoom{};
    rooms_[0].x = rooms_[0].y = 3;
    rooms_[0].width = rooms_[0].height = 9;  // below 10 without a corner image
    MazeResult r{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(MAP_autodungeon_makeStairs(&g, &r, &params_), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't find 7x7 Floor"), std::string::npos) << out;
    EXPECT_NE(out.find("room[0]= 9 9"), std::string::npos) << out;
    // With a corner image 7 x 7 is enough, and both stairs share the one room.
    params_.wallCorner = 62;
    params_.wallRight = params_.wallTop = 62;  // 1 x 1: margins of 2
    SetupConfig.debuglevel = 0;
    ASSERT_EQ(MAP_autodungeon_makeStairs(&g, &r, &params_), 1);
    // Sharing one room must not put both stairs on the same cell.
    EXPECT_FALSE(r.arrivalX == r.exitX && r.arrivalY == r.exitY);
    // The room covers cells 3 to 11 (3 + 9 - 1). Margins of 2 on both sides leave 5 to 9.
    for (int v : {r.arrivalX, r.exitX, r.arrivalY, r.exitY}) {
        EXPECT_GE(v, 5);
        EXPECT_LE(v, 9);
    }
    // Placing the stairs marks the room as taken.
    EXPECT_EQ(rooms_[0].taken, 1);
}

// One room, three attempts: covered by objects, then without walkable tiles, then open. A failed
// attempt must neither write the coordinates nor reserve a point.
TEST_F(DungeonBuildTest, AnNpcPointFallsBackToTheCentreAndFailsWhenItIsCovered) {
    std::vector<uint16_t> tile(20 * 20, 100), obj(20 * 20, 200), enc(20 * 20, 0);
    MazeGrid g{20, 20, 1, enc.data(), tile.data(), obj.data(), rooms_.data(), 0, 0};
    rooms_[0] = MazeRoom{};
    rooms_[0].x = rooms_[0].y = 3;
    rooms_[0].width = rooms_[0].height = 10;
    int x = -1, y = -1;
    EXPECT_EQ(MAP_autodungeon_makeNpcPoint(&g, &params_, &x, &y), 0);  // every cell covered
    EXPECT_EQ(x, -1);
    // Refilling at the same size needs no new storage, so the pointers held in g still lead to
    // these layers.
    obj.assign(obj.size(), 0);
    tile.assign(tile.size(), 102);  // nothing walkable: the centre fails too
    EXPECT_EQ(MAP_autodungeon_makeNpcPoint(&g, &params_, &x, &y), 0);
    tile.assign(tile.size(), 100);
    ASSERT_EQ(MAP_autodungeon_makeNpcPoint(&g, &params_, &x, &y), 1);
    // The room covers cells 3 to 12, and a margin of 2 leaves 5 to 10.
    EXPECT_GE(x, 5);
    EXPECT_LE(x, 10);
    // Only the successful third call reserved a point.
    EXPECT_EQ(usedReserved(), 1);
}

// Covers the text of a floor name, the truncation of the published level, and the formula that
// spreads levels over a dungeon's floors.
TEST_F(DungeonBuildTest, FloorNamesAndLevels) {
    DungeonConfig c{};
    std::snprintf(c.floorInfix, sizeof c.floorInfix, " B");
    c.floorTag = 4;
    DungeonConfigTable = &c;
    DungeonConfigNum = 1;
    params_.configIndex = 0;
    char name[32];
    // With the switch on, the name is built as name, infix, floor number, suffix, bar and tag:
    // "cave" + " B" + 2 + "F" + "|4".
    params_.nameSwitch = 1;
    std::snprintf(params_.nameSuffix, sizeof params_.nameSuffix, "F");
    MAP_autodungeon_formatFloorName(name, &params_, 2);
    EXPECT_STREQ(name, "cave B2F|4");
    std::snprintf(params_.name, sizeof params_.name, "a very long dungeon name of forty chars");
    MAP_autodungeon_formatFloorName(name, &params_, 2);
    // A name that is too long is cut to 31 characters, which with the terminator fills the 32-byte
    // buffer.
    EXPECT_EQ(std::strlen(name), 31u);
    // With the switch off, infix, number and suffix drop out but the tag stays.
    params_.nameSwitch = 0;
    std::snprintf(params_.name, sizeof params_.name, "cave");
    MAP_autodungeon_formatFloorName(name, &params_, 2);
    EXPECT_STREQ(name, "cave|4");

    // The published level is the sum of level and step, truncated.
    struct {
        float level, step;
        int expect;
    } published[] = {{3, 0.5f, 3}, {3, 1.9f, 4}};
    // 3 + 0.5 is 3.5 and becomes 3; 3 + 1.9 is 4.9 and becomes 4, so the sum is cut and not
    // rounded.
    for (const auto& c2 : published) {
        params_.level = c2.level;
        params_.levelStep = c2.step;
        MazeResult r{};
        ASSERT_EQ(MAP_autodungeon_makeMaze(&params_, &r), 1);
        EXPECT_EQ(rec(r.floorSlot).level, c2.expect);
        // The same params_ makes the next floor, so this floor's points are released.
        for (MazeReservedPoint& p : params_.reservedPoints) p.used = 0;
    }

    // Floor levels of a dungeon: 10 to 20 over five floors, the boss rooms after them.
    const int expect[] = {9, 11, 13, 15, 17};
    float step = 0;
    // The step is (20 - 10) / 5 = 2, and floor f gets 10 + ceil(f x 2) - 1. Floor 0 gives 9 and
    // floor 4 gives 17.
    for (int f = 0; f < 5; ++f) EXPECT_EQ(MAP_autodungeon_floorLevel(10, 20, 5, f, &step), expect[f]);
    EXPECT_FLOAT_EQ(step, 2.0f);
    // The formula runs on past the last maze floor: 10 + ceil(6 x 2) - 1 = 21, above the
    // configured last level of 20.
    EXPECT_EQ(MAP_autodungeon_floorLevel(10, 20, 5, 6, &step), 21);
    // Equal first and last levels make the step 0. The first level then comes back as it is,
    // without the 1 taken off.
    EXPECT_EQ(MAP_autodungeon_floorLevel(7, 7, 3, 2, &step), 7);
    EXPECT_EQ(MAP_autodungeon_floorLevel(7, 20, 0, 1, &step), 7);  // no floors: step 0
    EXPECT_FLOAT_EQ(step, 0.0f);
    // The step is 1, so floor 0 would get 1 + 0 - 1 = 0, and the level is raised to 1.
    EXPECT_EQ(MAP_autodungeon_floorLevel(1, 4, 3, 0, &step), 1);  // 0 becomes 1
}

// Kinds with the same non-zero group number share one group, and a kind with group 0 gets its own.
// A count up to 100 stays a percentage, while 103 means three certain rooms that are dealt out
// over the floors.
TEST_F(DungeonBuildTest, ObjectGroupsAndTheirSpreadOverTheFloors) {
    DungeonConfig c{};
    c.objects[0] = DungeonObjectKind{200, 30, 50, 2};
    c.objects[1] = DungeonObjectKind{202, 60, 50, 2};     // same group: the larger count
    c.objects[2] = DungeonObjectKind{62, 103, 10, 0};     // a group of its own, 3 rooms for certain
    c.objects[3] = DungeonObjectKind{0, 50, 50, 0};       // not used
    c.objects[4] = DungeonObjectKind{200200, 20, 10, 0};  // 200 with the offset
    MAP_autodungeon_fillObjects(&c, &params_);
    // The shared group, image 62 alone and image 200200 alone. The entry with image 0 makes no
    // group.
    EXPECT_EQ(params_.groupCount, 3);
    EXPECT_EQ(params_.objectGroups[0].memberCount, 2);
    EXPECT_EQ(params_.objectGroups[0].percent, 60);
    EXPECT_EQ(params_.objectGroups[1].percent, 0);
    // 103 - 100 = 3 rooms still to place; the percentage of such a group is 0.
    EXPECT_EQ(params_.objectGroups[1].remaining, 3);
    // Kinds keep their configuration index even though the entry before this one is unused. The
    // offset of 200000 is taken off the image number.
    EXPECT_EQ(params_.objectKinds[4].image, 200);
    EXPECT_EQ(params_.objectKinds[0].walkAttr, 0);
    EXPECT_EQ(params_.objectKinds[0].isTile, 0);
    int total = 0;
    for (int f = 0; f < 3; ++f) {
        // Each call takes this floor's share out of the remainder, so the shares must add up to
        // three by the last floor, however they are dealt.
        MAP_autodungeon_spreadGroups(&params_, f, 3);
        total += params_.objectGroups[1].placedHere;
        // A percentage group has no certain rooms to deal out.
        EXPECT_EQ(params_.objectGroups[0].placedHere, 0);
    }
    EXPECT_EQ(total, 3);
    EXPECT_EQ(params_.objectGroups[1].remaining, 0);

    // Every floor is tried twice and the first try thrown away, as the builder does: the second try
    // spreads from the same remainder, so the three rooms are still placed in all.
    MAP_autodungeon_fillObjects(&c, &params_);
    total = 0;
    for (int f = 0; f < 3; ++f) {
        // The remainder is saved before the first try. Without restoring it, rooms dealt to a
        // discarded try would be lost and the total could fall below three.
        const MazeGroupsLeft left = MAP_autodungeon_keepGroups(&params_);
        MAP_autodungeon_spreadGroups(&params_, f, 3);
        MAP_autodungeon_restoreGroups(&params_, left);
        EXPECT_EQ(params_.objectGroups[1].remaining, left.remaining[1]);
        MAP_autodungeon_spreadGroups(&params_, f, 3);
        total += params_.objectGroups[1].placedHere;
    }
    EXPECT_EQ(total, 3);
    EXPECT_EQ(params_.objectGroups[1].remaining, 0);
}

// Three records give two usable slots, so the third request returns -1. The records must carry the
// dungeon id, sequence number and level given to the call.
TEST_F(DungeonBuildTest, AllocatedFloorsCarryTheKeysUntilMapSetOneIsFull) {
    dungeonSet(3);
    EXPECT_EQ(MAP_autodungeon_allocFloor(5, 9, 12, 10, 10, "room|0"), 1);
    EXPECT_EQ(MAP_autodungeon_allocFloor(5, 9, 12, 18, 22, "boss|0"), 2);
    EXPECT_EQ(MAP_autodungeon_allocFloor(5, 9, 12, 10, 10, "none"), -1);
    const FloorRecord& f = rec(2);
    EXPECT_EQ(f.floorid, 2);
    EXPECT_EQ(f.dungeonid, 5);
    EXPECT_EQ(f.seqno, 9);
    EXPECT_EQ(f.level, 12);
    EXPECT_EQ(f.xsize, 18);
    EXPECT_STREQ(f.name, "boss|0");
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].idIndex[2], 2);
    // The last cell of the 18 x 22 grid, index 395: the tile layer has its full size and starts at
    // zero.
    EXPECT_EQ(f.tile[18 * 22 - 1], 0);
    MAP_autodungeon_freeFloor(1);
    EXPECT_EQ(rec(1).floorid, MAP_FLOOR_FREE);
    testing::internal::CaptureStdout();
    // Record 1 was just freed, so a slot is available and the refusal comes from the width of 0.
    // The record must still be free afterwards.
    EXPECT_EQ(MAP_autodungeon_allocFloor(5, 9, 12, 0, 10, "empty"), -1);  // no cells: nothing taken
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Can't Allocate Memory for tile"),
              std::string::npos);
    EXPECT_EQ(rec(1).floorid, MAP_FLOOR_FREE);
}

// Everything a whole build reads: a town with the entrance, free NPC creation rows, four dungeon
// entries, eight encounter rows and one configuration. Tests change cfg_, run build() and judge
// the result by these tables and the floor records.
class DungeonMakeTest : public DungeonBuildTest {
  protected:
    void SetUp() override {
        DungeonBuildTest::SetUp();
        loadFloors({maptest::FloorSpec(kTown, "town", 30, 30)});
        ASSERT_EQ(npctest::readEmptyNpcFiles(tmp, 40), 1);
        // Made with new[] because the base TearDown releases it with delete[].
        DungeonEntryTable = new DungeonEntry[4]{};
        DungeonEntryNum = 4;
        EncountTable = static_cast<EncountArea*>(MYALLOC(static_cast<int>(sizeof(EncountArea) * 8)));
        EncountTableNum = 8;
        std::memset(EncountTable, 0, sizeof(EncountArea) * 8);
        // Row 0 is the template the configuration finds by its id, 90. The builder copies it into
        // a row of its own for each floor, which leaves rows 1 to 7 for copies.
        EncountTable[0].data[ENCOUNT_USE] = 1;
        EncountTable[0].data[ENCOUNT_INDEX] = 90;
        cfg_ = DungeonConfig{};
        cfg_.cfgId = 1;
        cfg_.lifeSeconds = 1800;
        cfg_.enterMapId = 0;
        cfg_.enterFloor = kTown;
        cfg_.enterXMin = cfg_.enterYMin = 5;
        cfg_.enterXMax = cfg_.enterYMax = 10;
        cfg_.maxDungeons = 1;
        cfg_.mazeImage1 = 100;
        cfg_.mazeImage2 = 102;
        cfg_.stairImage1 = 201;
        cfg_.stairImage2 = 202;
        cfg_.enterWarpImage1 = 301;
        cfg_.enterWarpImage2 = 302;
        cfg_.floorNameMode = 1;
        // Equal limits fix the count, so the maze floors are always slots 1 and 2 and the tests
        // can name the slots that follow.
        cfg_.floorsMin = cfg_.floorsMax = 2;
        cfg_.floorWidthMin = cfg_.floorHeightMin = 40;
        cfg_.floorWidthMax = cfg_.floorHeightMax = 48;
        cfg_.roomWidthMin = cfg_.roomHeightMin = 8;
        cfg_.roomWidthMax = cfg_.roomHeightMax = 12;
        cfg_.encountId = 90;
        cfg_.levelFirst = 10;
        cfg_.levelLast = 20;
        cfg_.noticeId = 1;
        std::snprintf(cfg_.name, sizeof cfg_.name, "cave");
        std::snprintf(cfg_.floorInfix, sizeof cfg_.floorInfix, " B");
        std::snprintf(cfg_.floorSuffix, sizeof cfg_.floorSuffix, "F");
        // The table points at the member itself, so a change to cfg_ takes effect in the next
        // build without further setup.
        DungeonConfigTable = &cfg_;
        DungeonConfigNum = 1;
        // The counter is raised before use, so the first dungeon of each test gets sequence number
        // 1.
        DungeonSeqCounter = 0;
    }
    void TearDown() override {
        npctest::emptyNpcTables();
        DungeonBuildTest::TearDown();
    }
    // Counts template rows too. Tests that add templates have to subtract them.
    int usedNpcRows() const {
        int n = 0;
        for (int i = 0; i < NpcCreateNum; ++i) n += NpcCreateTable[i].use != 0;
        return n;
    }
    // Builds from configuration row 0 and returns the console text. The text is the place to see
    // why a build stopped, so tests attach it to their failure messages.
    std::string build() {
        testing::internal::CaptureStdout();
        MAP_autodungeon_makeDungeon(0);
        return testing::internal::GetCapturedStdout();
    }
    DungeonConfig cfg_{};
};

TEST_F(DungeonMakeTest, TheCaveHasTwoFloorsJoinedByStairsAndAnEntry) {
    GameRules.savemazemap = 1;
    const std::string d = dir("autodungeon") + "/";
    std::snprintf(SetupConfig.autodungeonmapdir, sizeof SetupConfig.autodungeonmapdir, "%s", d.c_str());
    const std::string out = build();
    EXPECT_STREQ(rec(1).name, "cave B1F|0") << out;
    EXPECT_STREQ(rec(2).name, "cave B2F|0");
    // The step is (20 - 10) / 2 = 5. Floor 0 gets 10 + 0 - 1 = 9, and publishing the floor adds
    // the step once more.
    EXPECT_EQ(rec(1).level, 9 + 5);   // level 9 plus its step 5
    EXPECT_EQ(rec(2).level, 14 + 5);  // 10 + ceil(5) - 1
    for (int s : {1, 2}) {
        EXPECT_EQ(rec(s).dungeonid, 1);
        EXPECT_EQ(rec(s).seqno, 1);
        EXPECT_TRUE(testenv::fileExists(d + "1_" + std::to_string(s))) << s;
        // Row 0 is the template, so a floor's own copy is row 1 or later. The copy must carry the
        // floor, width and sequence number of the floor it serves.
        const int row = rec(s).encount[0];
        ASSERT_GE(row, 1);
        EXPECT_EQ(EncountTable[row].data[ENCOUNT_FLOOR], s);
        EXPECT_EQ(EncountTable[row].data[ENCOUNT_WIDTH], rec(s).xsize);
        EXPECT_EQ(EncountTable[row].data[ENCOUNT_SEQNO], 1);
    }
    EXPECT_EQ(rec(3).floorid, MAP_FLOOR_FREE);  // no boss
    EXPECT_EQ(usedNpcRows(), 4);                // the entrance pair and the stair pair
    const DungeonEntry& e = DungeonEntryTable[0];
    EXPECT_EQ(e.use, 1);
    EXPECT_EQ(e.configId, 1);
    EXPECT_EQ(e.seqNo, 1);
    EXPECT_EQ(e.floor, kTown);
    EXPECT_GE(e.x, 5);
    EXPECT_LE(e.x, 10);
    // The expiry is a point in time, not a duration. A value of 1800 or less would mean the
    // current time was not added to the lifetime.
    EXPECT_GT(e.expireTime, 1800);
    EXPECT_STREQ(e.name, "cave");
}

// The first three cases stop the build before a dungeon exists, so neither entries, floors nor
// creation rows may stay. With zero floors the entry is still made, but nothing else.
TEST_F(DungeonMakeTest, BuildsThatCannotStartOrFinish) {
    struct Case {
        const char* what;
        void (*change)(DungeonConfig&);
        const char* line;
        int entries;
    } cases[] = {
        {"encounter", [](DungeonConfig& c) { c.encountId = 99; }, "invalid encountid[99]", 0},
        {"entrance", [](DungeonConfig& c) { c.enterFloor = 4242; }, "Can't Create Enter", 0},
        {"exit", [](DungeonConfig& c) { c.exitFloor = 4242; }, "Can't Create Exit", 0},
        {"zero floors", [](DungeonConfig& c) { c.floorsMin = c.floorsMax = 0; }, "", 1},
    };
    for (const Case& c : cases) {
        cfg_ = *DungeonConfigTable;
        // Kept before the change, since cfg_ is the row the builder reads and the next case has to
        // start from the valid configuration.
        DungeonConfig saved = cfg_;
        c.change(cfg_);
        const std::string out = build();
        // An empty line is found in any text, so the zero-floor case makes no demand on the
        // output.
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        int entries = 0;
        for (int i = 0; i < DungeonEntryNum; ++i) entries += DungeonEntryTable[i].use;
        EXPECT_EQ(entries, c.entries) << c.what;
        EXPECT_EQ(rec(1).floorid, MAP_FLOOR_FREE) << c.what;
        EXPECT_EQ(usedNpcRows(), 0) << c.what;
        // The zero-floor case leaves an entry in use, so the table is emptied between cases.
        for (int i = 0; i < DungeonEntryNum; ++i) DungeonEntryTable[i] = DungeonEntry{};
        cfg_ = saved;
    }
}

// Adds the NPC rows that a build clones for boss rooms, boss floors and copied template floors.
class DungeonBossTest : public DungeonMakeTest {
  protected:
    void SetUp() override {
        DungeonMakeTest::SetUp();
        // Template rows the builder clones: the boss and the NPC of a copied template floor.
        for (int id : {5000, DUNGEON_COPY_TEMPLATE}) {
            // The templates sit at the very end of the table: 5000 in the last row, the copy
            // template in the one before. Loops that stop at NpcCreateNum - templates_ therefore
            // see only rows made by the builder.
            NpcCreateEntry& t = NpcCreateTable[NpcCreateNum - 1 - (id == 5000 ? 0 : 1)];
            t.use = 1;
            t.key2 = id;
            t.mapId = MAPSET_NORMAL;
            t.floor = kTown;
        }
        templates_ = 2;
        cfg_.bossNpcId = 5000;
    }
    // Number of template rows at the table's end. A test that adds another must raise it, or its
    // loops would take the template for a built row and clear it.
    int templates_ = 0;
};

TEST_F(DungeonBossTest, ABossRoomAndTheBossFloorFollowTheLastMazeFloor) {
    cfg_.lastFloorKind = 2;
    const std::string out = build();
    EXPECT_STREQ(rec(3).name, "cave B3F|0") << out;
    EXPECT_EQ(rec(3).xsize, 10);
    EXPECT_EQ(rec(4).xsize, 18);
    EXPECT_EQ(rec(4).ysize, 22);
    EXPECT_EQ(rec(3).level, 24);  // 10 + ceil(3 x 5) - 1: the floors after the two maze floors
    EXPECT_EQ(rec(4).level, 24);
    // First and last cell of the 10 x 10 room: the whole floor uses one encounter row.
    EXPECT_EQ(rec(3).encount[0], rec(3).encount[99]);
    // entrance 2, stairs 2, the room's exit 1, the boss floor's stairs 2, the boss, the inner pair 2
    EXPECT_EQ(usedNpcRows() - templates_, 10) << out;
    // The boss is recognised by configuration id, floor 4 and its cell (9, 5), since the other
    // rows of the dungeon share the same id.
    const NpcCreateEntry* boss = nullptr;
    for (int i = 0; i < NpcCreateNum - templates_; ++i)
        if (NpcCreateTable[i].use && NpcCreateTable[i].key2 == 1 && NpcCreateTable[i].floor == 4 &&
            NpcCreateTable[i].x1 == 9 && NpcCreateTable[i].y1 == 5)
            boss = &NpcCreateTable[i];
    ASSERT_NE(boss, nullptr);
    // Nineteen bars come first, then map set 1, floor 3 and the point (2, 5), which lies in the
    // boss room.
    EXPECT_EQ(std::string(boss->arg), std::string(19, '|') + "1,3,2,5|1|0|0,0|0|");
    EXPECT_EQ(DungeonEntryTable[0].use, 1);
}

// Runs both room kinds with and without a configured exit. Without one, the way out leads to the
// entrance cell the build has drawn; with one, to the smallest corner of the exit range.
TEST_F(DungeonBossTest, TheBossRoomReturnsToTheEntranceOrTheConfiguredExit) {
    constexpr int kHall = 77;
    loadFloors({maptest::FloorSpec(kHall, "hall", 20, 20)}, MAPSET_MATERIAL, "material");
    // The third row from the end, next to the two templates from SetUp. templates_ is raised to 3
    // below so that the loops leave it alone.
    NpcCreateEntry& t = NpcCreateTable[NpcCreateNum - 3];  // the NPC of a boss room of kind 3
    t.use = 1;
    t.key2 = DUNGEON_BOSSROOM_TEMPLATE;
    t.mapId = MAPSET_NORMAL;
    t.floor = kTown;
    templates_ = 3;
    struct Case {
        int kind, exitMapId;
    } cases[] = {{2, 0}, {2, MAPSET_MATERIAL}, {3, 0}, {3, MAPSET_MATERIAL}};
    for (const Case& k : cases) {
        cfg_.lastFloorKind = k.kind;
        cfg_.exitMapId = k.exitMapId;
        cfg_.exitFloor = k.exitMapId != 0 ? kHall : 0;
        // The range runs from (3, 4) to (6, 6), so the expected "3,4" can be told apart from a
        // point drawn elsewhere in it.
        cfg_.exitXMin = 3;
        cfg_.exitYMin = 4;
        cfg_.exitXMax = cfg_.exitYMax = 6;
        const std::string out = build();
        const DungeonEntry& d = DungeonEntryTable[0];
        ASSERT_EQ(d.use, 1) << out;
        // The expected target as map set, floor, x and y. It has to be written after the build,
        // because the entrance cell is only known from the dungeon's entry.
        char want[64];
        if (k.exitMapId != 0)
            std::snprintf(want, sizeof want, "%d,%d,3,4|", MAPSET_MATERIAL, kHall);
        else
            std::snprintf(want, sizeof want, "0,%d,%d,%d|", kTown, d.x, d.y);
        // Looks for the row on floor 3, the boss room, by this build's sequence number.
        const NpcCreateEntry* onRoom = nullptr;
        for (int i = 0; i < NpcCreateNum - templates_; ++i) {
            const NpcCreateEntry& e = NpcCreateTable[i];
            if (e.use && e.key3 == d.seqNo && e.mapId == MAPSET_DUNGEON && e.floor == 3) onRoom = &e;
        }
        ASSERT_NE(onRoom, nullptr) << k.kind;
        const std::string arg = onRoom->arg;
        if (k.kind == 2) {
            // The exit warp at (9, 5): map set, floor, x, y lead its text, with bars.
            std::string lead = want;
            for (char& ch : lead)
                if (ch == ',') ch = '|';
            // rfind from position 0 finds the text only at the very start, so this is a prefix
            // check.
            EXPECT_EQ(arg.rfind(lead, 0), 0u) << arg;
        } else {
            EXPECT_EQ(arg, std::string("3|") + want + "1|");
        }
        // Puts the tables back for the next case. The argument text is released before the row is
        // marked free, and the floors are given back so that the boss room lands in slot 3 again.
        // Encounter row 0 stays, being the template.
        for (int i = 0; i < NpcCreateNum - templates_; ++i) {
            NPC_releaseCreateArg(&NpcCreateTable[i]);
            NpcCreateTable[i].use = 0;
        }
        for (int i = 0; i < DungeonEntryNum; ++i) DungeonEntryTable[i] = DungeonEntry{};
        for (int s = 1; s < MapSetTable[MAPSET_DUNGEON].capacity; ++s)
            if (rec(s).floorid >= 0) MAP_autodungeon_freeFloor(s);
        for (int i = 1; i < EncountTableNum; ++i) EncountTable[i].data[ENCOUNT_USE] = 0;
    }
}

// Nothing of the dungeon may stand on or lead to a slot that was given back.
TEST_F(DungeonBossTest, ARoomOrBossFloorGivenBackLeavesNothingOnItsSlot) {
    struct Case {
        const char* what;
        int freeEncountRows;  // rows left for copies after the template
        int freedSlot;
        int npcRows;  // the dungeon's creation rows left
    } cases[] = {
        // the room's copy fails and the build goes on to the boss floor, which takes its slot and fails
        {"room and boss floor copies", 2, 3, 4},
        {"boss floor copy", 3, 4, 5},
    };
    // Kind 2 asks for a boss room and a boss floor, so a complete build needs four encounter
    // copies: two maze floors, the room and the boss floor.
    cfg_.lastFloorKind = 2;
    cfg_.bossNpcId = 5000;
    for (const Case& k : cases) {
        // Marks the rows past the limit as used. With 2, rows 1 and 2 go to the maze floors and
        // the room finds none; with 3, the room gets the last one and the boss floor finds none.
        for (int i = 1; i < EncountTableNum; ++i) EncountTable[i].data[ENCOUNT_USE] = i > k.freeEncountRows;
        const std::string out = build();
        const DungeonEntry& d = DungeonEntryTable[0];
        ASSERT_EQ(d.use, 1) << k.what << out;
        // A copy given back still completes the dungeon, which lives its 1,800 s.
        EXPECT_GT(d.expireTime, static_cast<int64_t>(std::time(nullptr)) + 100) << k.what;
        EXPECT_EQ(rec(k.freedSlot).floorid, MAP_FLOOR_FREE) << k.what;
        int rows = 0;
        for (int i = 0; i < NpcCreateNum - templates_; ++i) {
            const NpcCreateEntry& e = NpcCreateTable[i];
            // The sequence counter is not reset between cases, so rows are matched with the number
            // in the entry and not with a fixed one.
            if (!e.use || e.key2 != 1 || e.key3 != d.seqNo) continue;
            ++rows;
            // The first check is about rows standing on the freed slot, the next about warps whose
            // text starts with it as a target, such as "1|3|".
            EXPECT_FALSE(e.mapId == MAPSET_DUNGEON && e.floor == k.freedSlot) << k.what << " row " << i;
            const std::string leadsTo =
                std::to_string(MAPSET_DUNGEON) + "|" + std::to_string(k.freedSlot) + "|";
            EXPECT_NE(std::string(e.arg ? e.arg : "").rfind(leadsTo, 0), 0u) << k.what << " row " << i;
        }
        // Entrance pair and stair pair make 4. In the second case the room survives, and its exit
        // makes 5.
        EXPECT_EQ(rows, k.npcRows) << k.what << out;
        for (int i = 0; i < NpcCreateNum - templates_; ++i) {
            NPC_releaseCreateArg(&NpcCreateTable[i]);
            NpcCreateTable[i].use = 0;
        }
        for (int i = 0; i < DungeonEntryNum; ++i) DungeonEntryTable[i] = DungeonEntry{};
        for (int s = 1; s < MapSetTable[MAPSET_DUNGEON].capacity; ++s)
            if (rec(s).floorid >= 0) MAP_autodungeon_freeFloor(s);
    }
}

// A boss that cannot be made fails the build once its floor is published: the floor, its rows and the
// rest go with the failed dungeon's deletion, which expires it at once.
TEST_F(DungeonBossTest, ABossNotMadeFailsTheDungeonAndItsDeletionTakesTheBossFloor) {
    cfg_.lastFloorKind = 2;
    // No template row has this id, so the boss cannot be cloned.
    cfg_.bossNpcId = 6000;
    // Rows 1 to 7 are all free here, so the build does not stop for want of an encounter row.
    for (int i = 1; i < EncountTableNum; ++i) EncountTable[i].data[ENCOUNT_USE] = i > 7;
    const std::string out = build();
    // A copy and not a reference: the deletion below clears the entry while its ids are still
    // needed.
    const DungeonEntry d = DungeonEntryTable[0];
    ASSERT_EQ(d.use, 1) << out;
    // Far below the 1,800 s lifetime, which shows that the dungeon was set to expire at once.
    EXPECT_LE(d.expireTime, static_cast<int64_t>(std::time(nullptr)) + 100);
    // The failed build itself leaves the boss floor in place; the deletion is what removes it.
    EXPECT_NE(rec(4).floorid, MAP_FLOOR_FREE);
    MAP_autodungeon_delDungeon(MAPSET_DUNGEON, d.configId, d.seqNo);
    EXPECT_EQ(DungeonEntryTable[0].use, 0);
    for (int s = 1; s < MapSetTable[MAPSET_DUNGEON].capacity; ++s)
        EXPECT_EQ(rec(s).floorid, MAP_FLOOR_FREE) << "slot " << s;
    EXPECT_EQ(usedNpcRows(), templates_);
    for (int i = 1; i < EncountTableNum; ++i) EncountTable[i].data[ENCOUNT_USE] = 0;
}

TEST_F(DungeonBossTest, ATemplateCopyWithoutASequenceNumberIsNotMade) {
    loadFloors({maptest::FloorSpec(kTown, "town", 30, 30), maptest::FloorSpec(15201, "temple", 100, 40)},
               MAPSET_NORMAL, "map2");
    cfg_.lastFloorKind = 6;
    // The counter goes up by one, to -1, which is not accepted as a sequence number.
    DungeonSeqCounter = -2;  // the next number is -1
    int x = 0, y = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(MAP_autodungeon_copyTemplateFloor(0, 5, 5, &x, &y), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not create sequence number"), std::string::npos) << out;
    // The refusal must leave no floor, entry or creation row behind.
    for (int s = 1; s < MapSetTable[MAPSET_DUNGEON].capacity; ++s) EXPECT_EQ(rec(s).floorid, MAP_FLOOR_FREE);
    for (int i = 0; i < DungeonEntryNum; ++i) EXPECT_EQ(DungeonEntryTable[i].use, 0);
    EXPECT_EQ(usedNpcRows(), templates_);
}

// The copied template floor gets its own entry with configuration id 0 and the next sequence
// number, 2, while the maze around it keeps number 1. It can therefore expire separately.
TEST_F(DungeonBossTest, ATemplateCopyIsADungeonOfItsOwn) {
    loadFloors({maptest::FloorSpec(kTown, "town", 30, 30), maptest::FloorSpec(15201, "temple", 100, 40)},
               MAPSET_NORMAL, "map2");
    cfg_.lastFloorKind = 6;
    const std::string out = build();
    // Floors 1-2 the maze, 3 the copy, 4 the boss floor.
    EXPECT_EQ(rec(3).srcfloorid, 15201) << out;
    EXPECT_EQ(rec(3).dungeonid, 0);
    EXPECT_EQ(rec(3).seqno, 2);
    EXPECT_EQ(rec(4).xsize, 18);
    int copies = 0;
    // Exactly one entry must belong to the copy. A second one would mean it had been registered
    // twice.
    for (int i = 0; i < DungeonEntryNum; ++i)
        if (DungeonEntryTable[i].use && DungeonEntryTable[i].configId == 0 &&
            DungeonEntryTable[i].seqNo == 2) {
            ++copies;
            EXPECT_STREQ(DungeonEntryTable[i].name, TRANSLATE_getText(855));
            EXPECT_GT(DungeonEntryTable[i].expireTime, 1800);
        }
    EXPECT_EQ(copies, 1);
    const NpcCreateEntry* boss = nullptr;
    for (int i = 0; i < NpcCreateNum - templates_; ++i)
        if (NpcCreateTable[i].use && NpcCreateTable[i].key2 == 1 && NpcCreateTable[i].floor == 4 &&
            NpcCreateTable[i].x1 == 9)
            boss = &NpcCreateTable[i];
    ASSERT_NE(boss, nullptr);
    // Skips the first 19 characters and then whatever precedes the next bar, so only the end of
    // the text is compared. It holds map set 1, floor 3, which is the copy, and a point inside the
    // template's 100 x 40 cells.
    const std::string tail = std::string(boss->arg).substr(19);
    EXPECT_EQ(tail.substr(tail.find('|')), "|1|3|97,37|1|") << tail;
}

}  // namespace

namespace {

// Swaps the global area table for a local one of four rows: three filled and the last one free for
// a copy.
TEST(DungeonTechAreas, ACopiedFloorGetsItsTemplatesAreasOrNone) {
    std::vector<TechAreaRecord> table(4);
    for (TechAreaRecord& a : table) TECH_AREA_setDefaults(&a);
    auto area = [](TechAreaRecord& a, int floor, int mapid) {
        a.data[TECH_AREA_USE] = 1;
        // The sources are left disabled, so the 1 expected in the copy shows that copying switches
        // the area on.
        a.data[TECH_AREA_ENABLE] = 0;
        a.data[TECH_AREA_MAPID] = mapid;
        a.data[TECH_AREA_FLOOR] = floor;
        a.data[TECH_AREA_SKILLID] = 33;
    };
    area(table[0], 15201, 0);
    area(table[1], 15201, 5);  // another map set: not the template's
    area(table[2], 15202, 0);
    // The real table is put back at the end, because the vector dies with the test. Only EXPECT
    // checks are used in between; an ASSERT would return early and leave the global pointing at
    // freed memory.
    TechAreaRecord* saved = TechAreaTable;
    const int savedNum = TechAreaNum;
    TechAreaTable = table.data();
    TechAreaNum = 4;
    // Of the three areas, only row 0 has both the template's floor and map set 0, so one copy is
    // made, into row 3.
    EXPECT_EQ(TECH_AREA_copyFloorAreas(15201, 77, 3), 1);
    const TechAreaRecord& c = table[3];
    EXPECT_EQ(c.data[TECH_AREA_USE], 1);
    EXPECT_EQ(c.data[TECH_AREA_ENABLE], 1);
    EXPECT_EQ(c.data[TECH_AREA_MAPID], 1);
    EXPECT_EQ(c.data[TECH_AREA_FLOOR], 3);
    EXPECT_EQ(c.data[TECH_AREA_SEQNO], 77);
    EXPECT_EQ(c.data[TECH_AREA_CFGID], 0);
    EXPECT_EQ(c.data[TECH_AREA_SKILLID], 33);
    // The table is full now: the copies of this dungeon are all freed again.
    area(table[1], 15201, 0);
    EXPECT_EQ(TECH_AREA_copyFloorAreas(15201, 78, 4), -1);
    EXPECT_EQ(table[3].data[TECH_AREA_USE], 1);  // another dungeon's copy stays
    // Now two areas match but only one row is free. The first copy fits, the second does not, and
    // the first has to be taken back: no row may keep sequence number 79.
    table[3].data[TECH_AREA_USE] = 0;
    EXPECT_EQ(TECH_AREA_copyFloorAreas(15201, 79, 4), -1);
    for (const TechAreaRecord& a : table)
        EXPECT_FALSE(a.data[TECH_AREA_USE] && a.data[TECH_AREA_SEQNO] == 79);
    TechAreaTable = saved;
    TechAreaNum = savedNum;
}

}  // namespace
