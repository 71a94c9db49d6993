// Floor files, the image attribute file, map start-up on the sample world, and the floor
// accessors at their edges, all through real files in a temporary folder.

#include <algorithm>
#include <string>

#include "core/game_rules.h"
#include "ext/ext_data.h"
#include "map/map_services.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::floorBytes;
using maptest::FloorSpec;

// Adds nothing to the fixture. Each test starts with a fresh temporary folder, the fixture's image
// table, and empty object and character tables, and loads the floors it needs itself.
class MapFloor : public maptest::MapFixture {};

TEST_F(MapFloor, GoodFloorFileFillsTheNextRecord) {
    FloorSpec f(1000, "A very long floor name that does not fit in 32", 5, 3, 100);
    f.tileAt(4, 2) = 101;
    f.objAt(1, 0) = 200;
    // Room for two floors, so the count of 1 at the end shows that one file took one record.
    // MAP_readFloorFile is called directly here, and the test therefore builds the id index itself
    // before it looks the floor up by id.
    MAP_initMapArray(MAPSET_NORMAL, 2);
    const std::string path = tmp.file("f.map");
    testenv::writeFile(path, floorBytes(f));
    EXPECT_EQ(MAP_isMapFile(path.c_str()), 1);
    ASSERT_EQ(MAP_readFloorFile(MAPSET_NORMAL, path.c_str()), 1000);
    ASSERT_EQ(MAP_buildIdIndex(MAPSET_NORMAL), 1);
    const FloorRecord* r = MAP_getFloor(__LINE__, MAPSET_NORMAL, 1000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->xsize, 5);
    EXPECT_EQ(r->ysize, 3);
    // The name fills all 32 bytes of its field in the file, with no terminator. The record keeps
    // 31 characters, which leaves room for one.
    EXPECT_EQ(std::string(r->name),
              std::string("A very long floor name that does not fit in 32").substr(0, 31));
    EXPECT_EQ(r->level, -1);
    EXPECT_EQ(r->srcfloorid, -1);
    EXPECT_EQ(r->extended, 0);
    EXPECT_NE(r->extdata, nullptr);
    int tile = -1, obj = -1;
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, 1000, 4, 2, &tile, &obj), 1);
    EXPECT_EQ(tile, 101);
    EXPECT_EQ(obj, 0);
    // Either output pointer may be null when the caller wants one value.
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, 1000, 1, 0, nullptr, &obj), 1);
    EXPECT_EQ(obj, 200);
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, 1000, 0, 0), -1);  // 0xffff: no area
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].count, 1);
}

// Each damaged file must return 0 and leave the count at 0. Afterwards the good file has to land
// in record 0, which shows that no rejected file used up a slot or left the record unusable.
TEST_F(MapFloor, RejectedFilesLeaveTheRecordForTheNextFile) {
    FloorSpec good(7, "good", 4, 4);
    FloorSpec badTile(8, "bad tile", 4, 4);
    badTile.tileAt(2, 1) = 0xffff;
    FloorSpec undefinedObj(9, "undefined object", 4, 4);
    // 4242 has no line in the fixture's image file, so the reader can't know the object.
    undefinedObj.objAt(3, 3) = 4242;
    std::string truncated = floorBytes(good);
    // Three bytes less cuts off the last object and half of the one before, so the header is
    // intact and the data ends early.
    truncated.resize(truncated.size() - 3);
    std::string huge = floorBytes(FloorSpec(10, "huge", 1, 1));
    // Offset 40 is 6 bytes of magic, 2 of id and 32 of name. The four bytes there are the width
    // and the height.
    huge.replace(40, 4, "\xff\xff\xff\xff");  // a damaged header claiming 65535 x 65535 cells
    std::string badMagic = floorBytes(good);
    badMagic[0] = 'X';

    MAP_initMapArray(MAPSET_NORMAL, 5);
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"truncated", truncated, "map/readmap:"},
        {"huge", huge, "unexpected end of file"},
        {"magic", badMagic, ""},
        {"tile", floorBytes(badTile), "Invalid tile imagenumber floor:8 x:2 y:1 number:65535"},
        {"obj", floorBytes(undefinedObj), "Invalid obj imagenumber mapid:0 floor:9 x:3 y:3 number:4242"},
    };
    for (const Case& c : cases) {
        const std::string path = tmp.file(c.name);
        testenv::writeFile(path, c.bytes);
        const std::string out =
            captured([&] { EXPECT_EQ(MAP_readFloorFile(MAPSET_NORMAL, path.c_str()), 0) << c.name; });
        // The magic case has an empty expected line, which find matches in any output, so that
        // case is decided by the return value and the count.
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(MapSetTable[MAPSET_NORMAL].count, 0) << c.name;
    }
    EXPECT_EQ(MAP_isMapFile(tmp.file("magic").c_str()), 0);
    const std::string path = tmp.file("good");
    testenv::writeFile(path, floorBytes(good));
    EXPECT_EQ(MAP_readFloorFile(MAPSET_NORMAL, path.c_str()), 7);
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].floors[0].floorid, 7);
}

// Two files share id 12, one has no floor magic, and one is a valid floor whose file name starts
// with a dot. One floor must remain, and the duplicate must be reported.
TEST_F(MapFloor, DirectoryScanSkipsOtherMagicsAndDuplicateIds) {
    const std::string d = dir("scan");
    testenv::writeFile(d + "/a.map", floorBytes(FloorSpec(12, "first", 3, 3)));
    testenv::writeFile(d + "/b.map", floorBytes(FloorSpec(12, "second", 3, 3)));
    testenv::writeFile(d + "/readme.txt", "not a floor");
    testenv::writeFile(d + "/.hidden", floorBytes(FloorSpec(13, "hidden", 3, 3)));
    SetupConfig.maplogfile[0] = '\0';
    const std::string out = captured([&] { EXPECT_EQ(MAP_readMapDir(MAPSET_NORMAL, d.c_str()), 1); });
    EXPECT_NE(out.find("地图编号重复 编号= 12"), std::string::npos) << out;
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].count, 1);
    // Map set 0 keeps exactly the floors it loaded; the id index covers the highest id.
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].capacity, 1);
    // The index runs from 0 to the highest id, so id 12 needs 13 entries. Had the hidden floor 13
    // been loaded, the size would be 14.
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].idIndexSize, 13);
    EXPECT_EQ(MAP_getFloorIndex(__LINE__, MAPSET_NORMAL, 13), -1);

    const std::string other = dir("other");
    testenv::writeFile(other + "/x", "ZQ1MAP and more");
    // A folder without a single usable floor makes the whole call fail. "ZQ1MAP" differs from the
    // accepted magic in one character.
    const std::string out2 = captured([&] { EXPECT_EQ(MAP_readMapDir(MAPSET_MATERIAL, other.c_str()), 0); });
    EXPECT_NE(out2.find("有效地图总数 = 0"), std::string::npos) << out2;
}

TEST_F(MapFloor, ExtendedFloorsDecideByTheirHitLayer) {
    FloorSpec f(3000, "extended", 3, 1, 102, 200);  // tiles and objects all blocking
    // The three cells are clear, blocked, and set to a value without the blocked mark. The walk
    // results 1, 0, 1 below follow these values although every tile and object blocks.
    std::vector<uint16_t> hit = {0x0000, MAP_HIT_BLOCKED, 0x0001};
    const std::string d = dir("ext");
    // 0xffff in the id field marks the extended format. The real id 3000, the battlebg value and
    // the extparam value come from the 14 extra header bytes, and the hit layer follows the
    // objects.
    testenv::writeFile(d + "/e.map", floorBytes(f, 0xffff, &hit, 40001, 7));
    ASSERT_EQ(MAP_readMapDir(MAPSET_NORMAL, d.c_str()), 1);
    MapsReady = true;
    const FloorRecord* r = MAP_getFloor(__LINE__, MAPSET_NORMAL, 3000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->extended, 1);
    EXPECT_EQ(r->battlebg, 40001);
    EXPECT_EQ(r->extparam, 7);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 3000, 0, 0), 1);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 3000, 1, 0), 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 3000, 2, 0), 1);

    // In the material set 0xffff is an ordinary id: the header bytes become tiles, the size warns.
    const std::string m = dir("mat");
    testenv::writeFile(m + "/e.map", floorBytes(f, 0xffff, &hit, 40001, 7));
    std::string out;
    // The extra header bytes read as tile numbers the image file lacks: the floor is rejected.
    out = captured([&] { MAP_readMapDir(MAPSET_MATERIAL, m.c_str()); });
    EXPECT_NE(out.find("Invalid tile imagenumber floor:65535"), std::string::npos) << out;
}

// Puts a floor into the dungeon set by hand, dumps it, and reads the dump back. The dump has a
// trailer that plain floor files lack, which explains the size warning.
TEST_F(MapFloor, DumpOfAGeneratedFloorReadsBackWithASizeWarning) {
    GameRules.savemazemap = 1;
    // The path ends in a slash because the dump's name is appended directly to the folder.
    const std::string d = dir("dump") + "/";
    std::snprintf(SetupConfig.autodungeonmapdir, sizeof SetupConfig.autodungeonmapdir, "%s", d.c_str());
    ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, 4), 1);
    // A dungeon builder fills record 2 as floor 2.
    FloorSpec f(2, "maze", 3, 2, 101, 62);
    const std::string src = tmp.file("src.map");
    testenv::writeFile(src, floorBytes(f));
    // The material set serves as a workbench: the file is parsed there, and the finished record is
    // then moved to dungeon slot 2.
    MAP_initMapArray(MAPSET_MATERIAL, 1);
    ASSERT_EQ(MAP_readFloorFile(MAPSET_MATERIAL, src.c_str()), 2);
    FloorRecord& rec = MapSetTable[MAPSET_DUNGEON].floors[2];
    // The slot's own extdata is destroyed first, since the assignment below overwrites the pointer
    // to it.
    ExtData_destroy(rec.extdata);
    rec = MapSetTable[MAPSET_MATERIAL].floors[0];
    // The assignment copied the record's pointers, so the source must forget them or both sets
    // would refer to the same layers. Id -1 and count 0 make the slot free again for the read of
    // the dump further down.
    MapSetTable[MAPSET_MATERIAL].floors[0] = FloorRecord{};
    MapSetTable[MAPSET_MATERIAL].floors[0].floorid = -1;
    MapSetTable[MAPSET_MATERIAL].count = 0;

    MAP_autodungeon_saveFloorFile(17, 300, 2);
    const std::string dump = d + "1_2";
    ASSERT_TRUE(testenv::fileExists(dump));
    const std::string bytes = testenv::readFile(dump);
    EXPECT_EQ(bytes.size(), floorBytes(f).size() + 4);
    // The trailer holds the first two arguments as 16-bit values, high byte first: 17 is 00 11 and
    // 300 is 01 2c. The explicit length 4 is needed because the literal starts with a zero byte.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x11\x01\x2c", 4));
    const std::string out = captured([&] { EXPECT_EQ(MAP_readFloorFile(MAPSET_MATERIAL, dump.c_str()), 2); });
    EXPECT_NE(out.find("is strange. realsize:"), std::string::npos) << out;

    GameRules.savemazemap = 0;
    // The first dump is removed so that the check below can't find it and must judge the second
    // call alone.
    std::remove(dump.c_str());
    MAP_autodungeon_saveFloorFile(17, 300, 2);
    EXPECT_FALSE(testenv::fileExists(dump));
}

TEST_F(MapFloor, ImageFileMapsNumbersAndKeepsTheLastLine) {
    const std::string path = tmp.file("images.txt");
    // Numbers from 220000 up are stored less 200000: 220005 becomes 20005, and 270000 becomes
    // 70000, which is then refused. The two lines for 20005 differ in their last field, so the
    // stored value shows which one was used.
    testenv::writeFile(path,
                       "# comment\n"
                       "\n"
                       "  220005   1\t1  0\n"  // 220005 stands for 20005; one leading blank is dropped
                       "20005 1 1 2\n"         // the range 20000..219999 is skipped
                       "300 2 3\n"             // missing fields keep their defaults
                       "300 4 4 0\n"           // the last line of a number wins
                       "270000 1 1 1\n"        // 70000 is no image number
                       "-3 1 1 1\n");
    const std::string out = captured([&] { ASSERT_EQ(MAP_readImageFileFrom(path.c_str()), 1); });
    EXPECT_NE(out.find("ImageNumber=70000"), std::string::npos) << out;
    // A refused number is reported in its reduced form, while the line in the skipped range passes
    // without a report.
    EXPECT_NE(out.find("ImageNumber=-3"), std::string::npos) << out;
    EXPECT_EQ(out.find("ImageNumber=20005"), std::string::npos) << out;
    // The value 0 comes from the 220005 line. A 2 would mean that the skipped line had been
    // stored.
    EXPECT_EQ(MAP_getImageInfo(20005, IMAGEINFO_WALK), 0);
    EXPECT_EQ(MAP_getImageInfo(300, IMAGEINFO_XSIZE), 4);
    EXPECT_EQ(MAP_getImageInfo(300, IMAGEINFO_WALK), 0);
    EXPECT_EQ(MAP_getImageInfo(301, IMAGEINFO_WALK), 0);  // no record
    EXPECT_EQ(MAP_getImageInfo(-1, 0), 0);
    EXPECT_EQ(MAP_getImageInfo(65535, 0), 0);
    const std::string p2 = tmp.file("images2.txt");
    testenv::writeFile(p2, "300 2 3\n");
    ASSERT_EQ(MAP_readImageFileFrom(p2.c_str()), 1);
    EXPECT_EQ(MAP_getImageInfo(300, IMAGEINFO_YSIZE), 3);
    // This line gives no walk field, so the default 1 applies. The 0 that the first file set for
    // 300 is gone, as a new read does not build on the old table.
    EXPECT_EQ(MAP_getImageInfo(300, IMAGEINFO_WALK), 1);
    EXPECT_EQ(MAP_readImageFileFrom(tmp.file("none").c_str()), 0);
}

TEST_F(MapFloor, AccessorsAtTheEdges) {
    FloorSpec f(50, "edges", 4, 3);
    loadFloors({f});
    // Columns are x, y and the expected result on a 4 x 3 floor. (4, 0) matters most: its index 4
    // + 0 * 4 = 4 lies inside the 12 cells, so x has to be checked by itself or the call would
    // answer for cell (0, 1).
    const int cases[][3] = {{0, 0, 1}, {3, 2, 1}, {4, 0, 0}, {0, 3, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MAP_IsValidCoordinate(MAPSET_NORMAL, 50, c[0], c[1]), c[2]) << c[0] << "," << c[1];
        int tile = 0;
        std::string out = captured(
            [&] { EXPECT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, 50, c[0], c[1], &tile, nullptr), c[2]); });
        EXPECT_EQ(out, "");  // a cell off the floor fails silently
    }
    EXPECT_EQ(MAP_getFloorXSize(MAPSET_NORMAL, 50), 4);
    EXPECT_EQ(MAP_getFloorYSize(MAPSET_NORMAL, 50), 3);
    // Map set numbers outside the table give -1, the same answer as a floor id that isn't loaded.
    EXPECT_EQ(MAP_getFloorXSize(6, 50), -1);
    EXPECT_EQ(MAP_getFloorXSize(-1, 50), -1);
    EXPECT_EQ(MAP_getFloorXSize(MAPSET_NORMAL, 49), -1);

    // The id equal to the index size is outside: FloorRangeLine once the maps are ready.
    std::string out = captured([&] { EXPECT_EQ(MAP_getFloorIndex(777, MAPSET_NORMAL, 51), -1); });
    EXPECT_NE(out.find("readmap:["), std::string::npos) << out;
    EXPECT_NE(out.find("from [777]err mapid[0] floorid[51]"), std::string::npos) << out;
    MapsReady = false;
    // The same lookup before the maps are ready returns -1 as well, but prints nothing.
    out = captured([&] { EXPECT_EQ(MAP_getFloorIndex(777, MAPSET_NORMAL, 51), -1); });
    EXPECT_EQ(out, "");
    MapsReady = true;

    // Off the floor the answer is -2, distinct from the -1 of a valid cell that has no area.
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, 50, 4, 0), -2);
    // An argument of -1 leaves that layer as it was, so the object stays 0.
    EXPECT_EQ(MAP_setTileAndObj(MAPSET_NORMAL, 50, 1, 1, 101, -1), 1);
    int tile = 0, obj = 0;
    MAP_getTileAndObj(MAPSET_NORMAL, 50, 1, 1, &tile, &obj);
    EXPECT_EQ(tile, 101);
    EXPECT_EQ(obj, 0);
    // 0x1ffff keeps its low bits as 0xffff. The setter stores this value although the file reader
    // rejects it, so it makes no check against the image table.
    EXPECT_EQ(MAP_setTileAndObj(MAPSET_NORMAL, 50, 1, 1, 0x1ffff, 200), 1);  // low 16 bits
    MAP_getTileAndObj(MAPSET_NORMAL, 50, 1, 1, &tile, &obj);
    EXPECT_EQ(tile, 0xffff);
    EXPECT_EQ(obj, 200);
}

TEST_F(MapFloor, WalkabilityRules) {
    FloorSpec f(60, "walk", 8, 1, 100, 0);
    f.tileAt(1, 0) = 102;  // blocked tile
    f.objAt(2, 0) = 200;   // blocking object
    f.tileAt(3, 0) = 102;
    f.objAt(3, 0) = 202;  // walkable object on a blocked tile
    loadFloors({f});
    MAP_setTileAndObj(MAPSET_NORMAL, 60, 4, 0, 0, -1);     // object 0 on tile 0: blocked
    // Set after loading because the file reader would reject a floor with object 4242.
    MAP_setTileAndObj(MAPSET_NORMAL, 60, 5, 0, -1, 4242);  // object without a record: blocked
    // By x: open, blocked tile, blocking object, object 202 over a blocked tile, the two cells set
    // above, and two plain cells.
    const int expected[] = {1, 0, 0, 1, 0, 0, 1, 1};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, x, 0), expected[x]) << x;

    // Overrides: 0 and -2 block even a walkable cell, -1 is ignored, a positive value opens.
    FloorRecord* r = MAP_getFloor(__LINE__, MAPSET_NORMAL, 60);
    // The floor is one row high, so each key is the x of its cell. Cells 0, 6 and 7 were walkable
    // before and cell 1 was blocked by its tile, so each result below shows what the override
    // alone did.
    r->walkmap = new std::unordered_map<int32_t, int32_t>{{0, 0}, {6, -2}, {7, -1}, {1, 5}};
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, 0, 0), 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, 6, 0), 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, 7, 0), 1);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, 1, 0), 1);
    // x = 8 is one past the last column and floor 61 is not loaded. Both count as not walkable.
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 60, 8, 0), 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 61, 0, 0), 0);
}

TEST_F(MapFloor, FloorNamesAndPlayersOnAFloor) {
    loadFloors({FloorSpec(70, "old", 3, 3), FloorSpec(71, "other", 3, 3)});
    // Creates the dungeon records without building a floor in them. Renaming must fail there:
    // silently for floor 0, and with a message for floor 2.
    ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, 4), 1);
    EXPECT_EQ(captured([] { EXPECT_EQ(MAP_setFloorName(MAPSET_DUNGEON, 0, "x"), 0); }), "");
    // A find result of 0 means that the output starts with this text.
    EXPECT_EQ(captured([] { EXPECT_EQ(MAP_setFloorName(MAPSET_DUNGEON, 2, "x"), 0); }).find("Floor不同"), 0u);
    // Id 69 is below the loaded ids 70 and 71 but belongs to no floor, so the rename fails and is
    // reported.
    std::string out = captured([] { EXPECT_EQ(MAP_setFloorName(MAPSET_NORMAL, 69, "x"), 0); });
    EXPECT_NE(out.find("找不到 map/autodungeon:"), std::string::npos) << out;
    const std::string longName(80, 'n');
    out = captured([&] { EXPECT_EQ(MAP_setFloorName(MAPSET_NORMAL, 70, longName.c_str()), 1); });
    EXPECT_NE(out.find("0:70:地图名字 old->"), std::string::npos) << out;
    char name[128] = "unchanged";
    ASSERT_EQ(MAP_getFloorName(MAPSET_NORMAL, 70, name), 1);
    // The stored name is cut to 63 characters. That is longer than the 31 a floor file can supply.
    EXPECT_EQ(std::string(name), longName.substr(0, 63));
    // A failed lookup must leave the caller's buffer alone, so the old name is still there
    // afterwards.
    captured([&] { EXPECT_EQ(MAP_getFloorName(MAPSET_NORMAL, 72, name), 0); });
    EXPECT_EQ(std::string(name), longName.substr(0, 63));

    // Pets, NPCs and items do not count as players.
    placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, 70, 1, 1);
    placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, 70, 2, 2);
    addObject(OBJTYPE_ITEM, MAPSET_NORMAL, 70, 0, 0, 5);
    // The floor holds three objects at this point, none of them a player. The player added next
    // turns the answer to 1 for floor 70 alone.
    EXPECT_EQ(MAP_hasPlayerOnFloor(MAPSET_NORMAL, 70), 0);
    placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, 70, 2, 0);
    EXPECT_EQ(MAP_hasPlayerOnFloor(MAPSET_NORMAL, 70), 1);
    EXPECT_EQ(MAP_hasPlayerOnFloor(MAPSET_NORMAL, 71), 0);
    EXPECT_EQ(MAP_hasPlayerOnFloor(MAPSET_NORMAL, 99), 0);
}

// The sample world as the server loads it: its floors, its login points and its warps, and the guild
// hall, an extended floor whose hit layer alone decides where one may walk.
TEST_F(MapFloor, SampleWorldLoadsWithWalkableLoginPointsAndWarps) {
    const std::string data = std::string(DRAVO_SAMPLE_DIR) + "/data";
    // These paths replace those of the fixture, whose SetUp has already read its own small image
    // file. MAP_initMap then loads everything from the sample folder.
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "%s/maptile.txt", data.c_str());
    std::snprintf(SetupConfig.mapdir, sizeof SetupConfig.mapdir, "%s/map", data.c_str());
    std::snprintf(SetupConfig.materialmapdir, sizeof SetupConfig.materialmapdir, "%s/materialmap",
                  data.c_str());
    // The log is written to the temporary folder, so the sample data stays unchanged.
    std::snprintf(SetupConfig.maplogfile, sizeof SetupConfig.maplogfile, "%s",
                  tmp.file("maplog.txt").c_str());
    std::snprintf(SetupConfig.warpfile, sizeof SetupConfig.warpfile, "%s/warp.txt", data.c_str());
    std::snprintf(SetupConfig.dungeonconffile, sizeof SetupConfig.dungeonconffile, "%s/dungeonconf.txt",
                  data.c_str());
    // An ASSERT inside the lambda leaves the lambda, not the test, so the checks below still run
    // after a failed load. Their output then shows the load messages.
    const std::string out = captured([] {
        ASSERT_EQ(MAP_initMap(), 1);
        ASSERT_EQ(WARP_readWarpFile(), 1);
    });
    EXPECT_TRUE(MapsReady);
    // with the sky, the lost-pet centre, the guild quarter and the nine guild room templates
    EXPECT_EQ(MapSetTable[MAPSET_NORMAL].count, 17) << out;
    EXPECT_EQ(MapSetTable[MAPSET_MATERIAL].count, 1) << out;
    // The dungeon set gets its size from the fixture's autodungeonnum of 4, not from the sample
    // files.
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].capacity, 4);
    EXPECT_NE(out.find("成功初始化 4 条传送数据"), std::string::npos) << out;
    const std::string log = testenv::readFile(SetupConfig.maplogfile);
    EXPECT_NE(log.find("1000  "), std::string::npos) << log;
    EXPECT_NE(log.find("1001  "), std::string::npos) << log;
    EXPECT_NE(log.find("1300  "), std::string::npos) << log;
    EXPECT_NE(log.find("1401  "), std::string::npos) << log;
    const FloorRecord* hall = MAP_getFloor(__LINE__, MAPSET_NORMAL, 1300);
    ASSERT_NE(hall, nullptr) << out;
    // The extended header and the hit layer must account for every byte of the file, or the reader
    // would print its size warning.
    EXPECT_EQ(out.find("size of file"), std::string::npos) << out;
    EXPECT_EQ(hall->extended, 1);
    EXPECT_NE(hall->hit, nullptr);
    EXPECT_EQ(hall->battlebg, 22974);
    EXPECT_EQ(hall->extparam, 0);
    EXPECT_STREQ(hall->name, "Guild Hall");
    // Columns are x, y and the expected walk result.
    const int hallCells[][3] = {{3, 10, 1}, {20, 10, 1}, {0, 10, 0}, {14, 4, 0}, {29, 19, 0}};
    for (const auto& c : hallCells)
        EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, 1300, c[0], c[1]), c[2]) << c[0] << "," << c[1];

    // Columns are map set, floor, x and y. A login point on a blocked cell would fail here.
    const int points[][4] = {{0, 1000, 141, 148}, {0, 1000, 143, 148}, {0, 1000, 150, 152}};
    for (const auto& p : points) EXPECT_EQ(MAP_walkAble(p[0], p[1], p[2], p[3]), 1) << p[2] << "," << p[3];
    int warps = 0;
    // Goes through the whole object table, where the warp file's entries have become warp point
    // objects. Both ends of each warp must be walkable, and each must lead to another floor.
    for (int i = 0; i < ObjectTableNum; ++i) {
        const ObjectRecord& o = ObjectTable[i];
        if (o.type != OBJTYPE_WARPPOINT) continue;
        ++warps;
        EXPECT_EQ(MAP_walkAble(o.mapid, o.floor, o.x, o.y), 1);
        EXPECT_EQ(MAP_walkAble(o.warpmapid, o.warpfloor, o.warpx, o.warpy), 1);
        EXPECT_NE(o.floor, o.warpfloor);
        // The target cell is no warp itself, so a step there does not bounce back.
        for (const ObjectRecord* t = MAP_getTopObj("t", __LINE__, o.warpmapid, o.warpfloor, o.warpx, o.warpy);
             t; t = t->next)
            EXPECT_NE(t->type, OBJTYPE_WARPPOINT);
    }
    // Matches the 4 warps reported while loading, and makes sure the loop above did not pass
    // merely because it found none.
    EXPECT_EQ(warps, 4);
}

}  // namespace
