// The world object table over real floors: the ring search for a free slot, placing, the order of
// a cell's list, moving between cells and removing, with their error paths.

#include <string>

#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::FloorSpec;

// Works on two small floors, 100 with 5 by 5 cells and 101 with 3 by 3, so x=5 on floor 100 and
// x=3 on floor 101 are the first columns off the grid.
class MapObject : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        loadFloors({FloorSpec(100, "a", 5, 5), FloorSpec(101, "b", 3, 3)});
    }
    // Follows the next links from the head of the cell's list, so the vector shows the list order,
    // head first. An empty cell gives an empty vector.
    std::vector<int> cell(int floor, int x, int y) {
        std::vector<int> ids;
        for (const ObjectRecord* o = MAP_getTopObj("t", __LINE__, MAPSET_NORMAL, floor, x, y); o; o = o->next)
            ids.push_back(o->objindex);
        return ids;
    }
};

TEST_F(MapObject, RingSearchFillsTheTableAndWrapsAround) {
    // The slot returned must equal the loop number, which needs an empty table and a search start
    // of 0. The column i % 5 keeps x on the five-column floor.
    for (int i = 0; i < ObjectTableNum; ++i)
        ASSERT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, i % 5, 0, i + 1), i);
    EXPECT_EQ(ObjectNextFree, 0);  // after the last slot the search starts at 0
    EXPECT_EQ(ObjectLiveCount, ObjectTableNum);
    std::string out = captured([&] { EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 0, 0), -1); });
    EXPECT_NE(out.find("Can't allocate an object"), std::string::npos) << out;
    EXPECT_EQ(ObjectNextFree, 0);  // a full table leaves the start unchanged

    // The search starts at 0 again, passes the used slots 0 to 2 and takes 3. The start is then 4,
    // so the next search passes 4 to 8 and takes 9.
    OBJECT_removeObject(3);
    OBJECT_removeObject(9);
    EXPECT_EQ(ObjectLiveCount, ObjectTableNum - 2);
    EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 1, 1), 3);
    EXPECT_EQ(ObjectNextFree, 4);
    EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 1, 1), 9);
    EXPECT_EQ(ObjectHighWater, ObjectTableNum);
    // Slot 9 held index 10 from the filling loop, so 0 shows that reuse wrote the record anew.
    EXPECT_EQ(ObjectTable[9].index, 0);
    EXPECT_EQ(ObjectTable[9].objindex, 9);
}

TEST_F(MapObject, FailedPlacementsAdvanceTheSearchAndKeepTheSlotFree) {
    // x=5 is one past the last column. The three refused calls of this test use up the starts 0, 1
    // and 2, so the good placement at the end gets slot 3 although the slots before it are still
    // free.
    std::string out = captured([&] { EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 5, 0), -1); });
    EXPECT_NE(out.find("object:"), std::string::npos);
    EXPECT_NE(out.find(":err(id=0, fl=100, x=5, y=0)"), std::string::npos) << out;
    EXPECT_NE(out.find("MAP_addNewObj error"), std::string::npos) << out;
    EXPECT_EQ(ObjectNextFree, 1);
    EXPECT_EQ(ObjectTable[0].type, OBJTYPE_NOUSE);
    out = captured([&] { EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 555, 0, 0), -1); });
    EXPECT_NE(out.find("no map err:( 0, 555, 0, 0)"), std::string::npos) << out;
    out = captured([&] { EXPECT_EQ(addObject(OBJTYPE_GOLD, 6, 100, 0, 0), -1); });
    EXPECT_NE(out.find("no map err:( 6, 100, 0, 0)"), std::string::npos) << out;
    EXPECT_EQ(ObjectNextFree, 3);
    EXPECT_EQ(ObjectLiveCount, 0);
    EXPECT_EQ(addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 0, 0), 3);
}

TEST_F(MapObject, CellListsKeepArrivalOrderAndMovesGoToTheTail) {
    const int a = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, 100, 2, 2, 1);
    const int b = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 2, 2, 50);
    const int c = addObject(OBJTYPE_WARPPOINT, MAPSET_NORMAL, 100, 2, 2);
    EXPECT_EQ(cell(100, 2, 2), (std::vector<int>{a, b, c}));
    // A move onto the cell where the object already stands still unlinks and appends it, so a goes
    // from the head to the tail.
    ASSERT_EQ(MAP_objmove(a, 0, 100, 2, 2, 0, 100, 2, 2), 1);
    EXPECT_EQ(cell(100, 2, 2), (std::vector<int>{b, c, a}));
    // Until the caller writes the new position, the record of c names floor 100 while the list of
    // floor 101 holds it.
    ASSERT_EQ(MAP_objmove(c, 0, 100, 2, 2, 0, 101, 0, 1), 1);
    EXPECT_EQ(cell(100, 2, 2), (std::vector<int>{b, a}));
    EXPECT_EQ(cell(101, 0, 1), (std::vector<int>{c}));
    EXPECT_EQ(ObjectTable[c].floor, 100);  // the position fields are the caller's
    OBJECT_removeObject(b);
    EXPECT_EQ(cell(100, 2, 2), (std::vector<int>{a}));
    EXPECT_EQ(OBJECT_getType(b), OBJTYPE_NOUSE);
    EXPECT_EQ(OBJECT_getType(a), OBJTYPE_ITEM);
    EXPECT_EQ(OBJECT_getIndex(a), 1);
    EXPECT_EQ(OBJECT_getType(-1), -1);
    EXPECT_EQ(OBJECT_getIndex(ObjectTableNum), -1);
}

TEST_F(MapObject, RefusedMovesLeaveTheObjectWhereItStood) {
    const int a = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 1, 1, 5);
    // The rows fail in turn on a destination column off floor 101, an unknown destination floor, a
    // source cell that does not hold the object, a source cell off the grid and an unknown source
    // map.
    const struct {
        int mapid, floor, x, y, mapid2, floor2, x2, y2;
        const char* line;
    } cases[] = {
        {0, 100, 1, 1, 0, 101, 3, 0, "err id[0] fl[101] x:[3] y:[0]"},
        {0, 100, 1, 1, 0, 999, 0, 0, "err id[0] fl[999] x:[0] y:[0]"},
        {0, 100, 2, 1, 0, 101, 0, 0, ":err( 0, 100, 2, 1 )->( 0, 101, 0, 0)"},
        {0, 100, 9, 1, 0, 101, 0, 0, "err oid[0] fl[100] x:[9] y:[1]"},
        {7, 100, 1, 1, 0, 101, 0, 0, "err id[7] fl[100] x:[1] y:[1]"},
    };
    // The object must still be in its cell after a refusal, so the destination has to be checked
    // before anything is unlinked. It also lets the rows share one object.
    for (const auto& c : cases) {
        const std::string out = captured([&] {
            EXPECT_EQ(MAP_objmove(a, c.mapid, c.floor, c.x, c.y, c.mapid2, c.floor2, c.x2, c.y2), 0);
        });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(cell(100, 1, 1), std::vector<int>{a});
    }
}

TEST_F(MapObject, RemovingADamagedEntryStillFreesTheSlot) {
    const int a = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, 100, 1, 1, 5);
    // The record now names cell (3,1) while the list of (1,1) holds the object. Removal reports
    // the mismatch with the record's values, yet still clears the type and lowers the counter.
    ObjectTable[a].x = 3;  // a script moved the field without moving the object
    std::string out = captured([&] { OBJECT_removeObject(a); });
    EXPECT_NE(out.find("REMOVE OBJ("), std::string::npos) << out;
    EXPECT_NE(out.find(":" + std::to_string(a) + ") ERROR type[3] mapid[0] fl[100] x[3] y[1]"),
              std::string::npos)
        << out;
    EXPECT_EQ(ObjectTable[a].type, OBJTYPE_NOUSE);
    EXPECT_EQ(ObjectLiveCount, 0);
    // The free slot removed again: the counter stays at 0; an index outside the table is ignored.
    captured([&] { OBJECT_removeObject(a); });
    EXPECT_EQ(ObjectLiveCount, 0);
    EXPECT_EQ(captured([] { OBJECT_removeObject(-1); }), "");
    EXPECT_EQ(captured([] { OBJECT_removeObject(ObjectTableNum); }), "");
}

TEST_F(MapObject, TopObjectOfMissingFloorsAndCells) {
    EXPECT_EQ(MAP_getTopObj("t", 1, MAPSET_NORMAL, 100, 0, 0), nullptr);
    // A cell off an existing floor is answered with null and no output; a missing floor also gives
    // null but logs the file and line that the caller passed in.
    EXPECT_EQ(captured([] { EXPECT_EQ(MAP_getTopObj("t", 1, MAPSET_NORMAL, 100, 5, 0), nullptr); }), "");
    const std::string out =
        captured([] { EXPECT_EQ(MAP_getTopObj("caller.cpp", 42, MAPSET_NORMAL, 100 + 50, 1, 2), nullptr); });
    EXPECT_NE(out.find("callfrom[caller.cpp:42]"), std::string::npos) << out;
    EXPECT_NE(out.find("err floor( 0, 150, 1, 2)"), std::string::npos) << out;
}

}  // namespace
