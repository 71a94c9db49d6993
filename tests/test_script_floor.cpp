// Floors made by scripts (map set 5) and the Map script module, on real floor files, the real object
// table and the real character table: slots and their growth, copies by parts, deletion with what
// stands on the floor, cells, walkability overrides, images, extension data, dungeon entries, and
// the argument errors.

#include <gtest/gtest.h>

#include "support/lua_eval.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_services.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "item/item.h"
#include "lua/lua_modules.h"
#include "map/map_services.h"
#include "map/script_floor.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::FloorSpec;

// Ids of the two floors SetUp loads into map set 0. The town is 20 by 10, so x runs 0 to 19 and y
// runs 0 to 9. The small one has a single cell, which gives a position search just one possible
// answer.
constexpr int kTown = 1000;
constexpr int kSmall = 1001;

// Builds the tables, loads the two source floors and registers the Map, Obj and TechArea modules
// in a fresh Lua state for each test. Tests act through run(), which evaluates a script
// expression, and then check the C++ tables directly, so both the script result and its effect are
// covered.
class ScriptFloor : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        // An object image from 22000 up, which scripts see shifted.
        testenv::writeFile(SetupConfig.maptilefile, std::string(maptest::kImageFile) + "222001 1 1 1\n");
        // The image table is dropped and read again so that it includes the line just written for
        // 222001. The town stores that object as 22001, and scripts are shown 222001.
        MAP_freeImageInfo();
        ASSERT_EQ(MAP_readImageFile(), 1);
        // Both arrays are ended before being set up again at sizes chosen for this suite. The last
        // count, 256, leaves room for the NPCs of the random test, which stops short of 200.
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(4096), 1);
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 8, 256), 1);
        FloorSpec town(kTown, "town", 20, 10);
        town.objAt(3, 3) = 22001;
        town.objAt(4, 4) = 200;  // a blocked cell
        FloorSpec small(kSmall, "one", 1, 1);
        ASSERT_NO_FATAL_FAILURE(loadFloors({town, small}));
        FUNCTION_initTable();
        ASSERT_EQ(ITEM_initItemArray(64), 1);
        captured([] { ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"); });
        // A file with nothing but a comment gives a table without areas. With room set to 4 before
        // the read, the areas the deletion test creates land at indexes 0 and 1.
        testenv::writeFile(tmp.file("ta.txt"), "# none\n");
        SetupConfig.techareamemorynum = 4;
        captured([&] { TECH_AREA_readFile(tmp.file("ta.txt").c_str()); });
        ASSERT_EQ(MAP_initScriptFloors(), 1);
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Map", LuaModule_Map);
        luaL_register(L, "Obj", LuaModule_Obj);
        luaL_register(L, "TechArea", LuaModule_TechArea);
        // luaL_register leaves the module table on the stack. Clearing it here lets a test check
        // later that the stack is back at 0.
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        // Tests point these globals at vectors local to the test body, which are gone by the time
        // TearDown runs. Pointers and counts are reset before the remaining tear-down steps, so
        // none of those can walk freed memory.
        EncountTable = nullptr;
        EncountTableNum = 0;
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        DungeonEntryTable = nullptr;
        DungeonEntryNum = 0;
        captured([] { TECH_AREA_readFile(nullptr); });
        ITEM_endItemArray();
        ITEM_endItemSets();
        MapFixture::TearDown();
    }
    // The results of the expression joined by blanks, or "error: <text>".
    std::string run(const std::string& expr) { return luatest::results(L, expr); }
    // Copies a floor of map set 0 with no parts argument and returns the slot the script call
    // answered. If the call raises, run() gives text starting with "error", std::stoi throws on it
    // and the test fails.
    int copy(int floor = kTown) {
        return std::stoi(run("Map.MakeCopyMap(0, " + std::to_string(floor) + ")"));
    }
    // Deletes through the script call and keeps what the deletion prints off the output.
    // captured() returns the printed text, so the answer travels through the member `last`. Both
    // branches give `last`; the condition is there because it is evaluated first, which makes sure
    // the call has run before `last` is read.
    int del(int slot) {
        return std::stoi(captured([&] { last = run("Map.DelLuaMap(" + std::to_string(slot) + ")"); }).empty()
                             ? last
                             : last);
    }
    // Every object in use lies on an existing floor and in its cell's list; none on a free slot.
    void expectObjectsSound() {
        for (int n = 0; n < ObjectTableNum; ++n) {
            const ObjectRecord& o = ObjectTable[n];
            if (o.type == OBJTYPE_NOUSE) continue;
            // A failed ASSERT leaves only this helper, not the test that called it. Callers
            // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_NE(MAP_getFloor(__LINE__, o.mapid, o.floor), nullptr)
                << "object " << n << " on a freed floor";
            bool linked = false;
            // The list is looked up by the floor and cell in the object's own record. An object
            // whose record was changed without relinking it, or the other way round, is not found
            // there and fails the check.
            for (const ObjectRecord* p = MAP_getTopObj(__FILE__, __LINE__, o.mapid, o.floor, o.x, o.y); p;
                 p = p->next)
                linked = linked || p->objindex == n;
            EXPECT_TRUE(linked) << "object " << n;
        }
    }
    lua_State* L = nullptr;
    std::string last;
};

// Slots 0, 1 and 2 are taken in turn. Freeing 1 makes the next copy take 1 again, and the one
// after it takes 3, since 2 is still live. A full set of 512 is not an error: the next copy
// enlarges the set.
TEST_F(ScriptFloor, SlotsAreTakenFromTheSearchStartAndGrowBy512) {
    const MapSet& set = MapSetTable[MAPSET_SCRIPT];
    EXPECT_EQ(set.capacity, 512);
    EXPECT_EQ(set.idIndexSize, 512);
    EXPECT_EQ(NextScriptFloor, 0);
    EXPECT_EQ(copy(), 0);
    EXPECT_EQ(copy(), 1);
    EXPECT_EQ(copy(), 2);
    EXPECT_EQ(del(1), 1);
    EXPECT_EQ(copy(), 1);
    EXPECT_EQ(copy(), 3);
    EXPECT_EQ(del(1), 1);
    EXPECT_EQ(del(1), -1);  // already free
    // With a capacity of 512 the last slot is 511, so 512 and -1 test both ends of the range
    // check.
    EXPECT_EQ(del(512), -1);
    EXPECT_EQ(del(-1), -1);
    EXPECT_EQ(copy(), 1);
    // Slots 0 to 3 are live at this point, so the loop fills the remaining 508 and leaves the set
    // exactly full.
    for (int i = 4; i < 512; ++i) ASSERT_EQ(copy(), i);
    EXPECT_EQ(MapSetTable[MAPSET_SCRIPT].capacity, 512);
    EXPECT_EQ(copy(), 512);  // the 513th live floor
    EXPECT_EQ(MapSetTable[MAPSET_SCRIPT].capacity, 1024);
    EXPECT_EQ(MapSetTable[MAPSET_SCRIPT].idIndexSize, 1024);
    EXPECT_EQ(run("Map.GetMapSize(5, 512)"), "20 10");
    // Slot 513 now lies within the capacity of 1024 but holds no floor, so it is refused for being
    // free rather than for being out of range.
    EXPECT_EQ(run("Map.GetMapSize(5, 513)"), "-1");
    // A copy of a copy on the grown set, and the copies still in place.
    EXPECT_EQ(run("Map.MakeCopyMap(5, 512)"), "513");
    EXPECT_EQ(run("Map.GetImage(5, 513, 3, 3)"), "100 222001");
    // Slot 0 was filled before the growth; its cells must read the same after the tables have been
    // enlarged.
    EXPECT_EQ(run("Map.GetImage(5, 0, 3, 3)"), "100 222001");
    EXPECT_EQ(del(512), 1);
    EXPECT_EQ(run("Map.GetMapSize(5, 512)"), "-1");
    // A floor too large for its layers leaves the slot free.
    std::string out = captured([] { EXPECT_EQ(MAP_allocScriptFloor(70000, 70000), -1); });
    EXPECT_NE(out.find("[ERROR] MapData alloc failed."), std::string::npos) << out;
    // Slot 512 was freed above and is tried first. Getting it here shows that the failed request,
    // for 4.9 billion cells, did not keep it.
    EXPECT_EQ(MAP_allocScriptFloor(2, 2), 512);
}

// The optional third argument picks the layers to copy: 4 brings the tiles and leaves the objects
// at 0, 2 brings the objects and leaves the tiles at 0. Leaving it out or passing nil brings both.
TEST_F(ScriptFloor, CopiesTakeTheLayersThePartsName) {
    EXPECT_EQ(copy(), 0);
    const FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_SCRIPT, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->floorid, kTown);  // the source's id; scripts address the copy by its slot
    EXPECT_STREQ(f->name, "town");
    EXPECT_EQ(f->dungeonid, 0);
    EXPECT_EQ(run("Map.GetImage(5, 0, 3, 3)"), "100 222001");
    EXPECT_EQ(run("Map.MakeCopyMap(0, 1000, 4)"), "1");
    EXPECT_EQ(run("Map.GetImage(5, 1, 3, 3)"), "100 0");
    EXPECT_EQ(run("Map.GetImage(5, 1, 4, 4)"), "100 0");
    // Cell (4, 4) is blocked by its object 200. A copy without objects loses that block, while the
    // full copy in slot 0 keeps it.
    EXPECT_EQ(run("Map.IsWalkable(5, 1, 4, 4)"), "1");
    EXPECT_EQ(run("Map.IsWalkable(5, 0, 4, 4)"), "0");
    EXPECT_EQ(run("Map.MakeCopyMap(0, 1000, 2)"), "2");
    EXPECT_EQ(run("Map.GetImage(5, 2, 3, 3)"), "0 222001");
    EXPECT_EQ(run("Map.MakeCopyMap(0, 1000, nil)"), "3");
    EXPECT_EQ(run("Map.GetImage(5, 3, 3, 3)"), "100 222001");
    EXPECT_EQ(run("Map.MakeCopyMap(0, 999)"), "-1");
    EXPECT_EQ(run("Map.MakeCopyMap(6, 1000)"), "-1");
    // 0/0 is NaN in Lua. As a map set it must be refused like an unknown one.
    EXPECT_EQ(run("Map.MakeCopyMap(0/0, 1000)"), "-1");
}

TEST_F(ScriptFloor, SizesPositionsAndDungeonIds) {
    EXPECT_EQ(run("Map.GetMapSize(0, 1000)"), "20 10");
    EXPECT_EQ(run("Map.GetMapSize(0, 999)"), "-1");
    EXPECT_EQ(run("Map.GetMapSize(-1, 1000)"), "-1");
    EXPECT_EQ(run("Map.GetAvailablePos(0, 1001)"), "0 0");  // one cell: no draw
    EXPECT_EQ(run("Map.GetAvailablePos(0, 999)"), "-1 -1");
    EXPECT_EQ(run("Map.GetAvailablePos(3)"), "-1 -1");  // map set 5 by default
    EXPECT_EQ(copy(kSmall), 0);
    EXPECT_EQ(run("Map.GetAvailablePos(0)"), "0 0");
    // Blocking the only cell of the copy leaves nothing to choose, so the next search must answer
    // -1 -1 instead of a blocked position.
    EXPECT_EQ(run("Map.SetWalkable(5, 0, 0, 0, -1)"), "0");
    EXPECT_EQ(run("Map.GetAvailablePos(0)"), "-1 -1");
    // The position is drawn at random, so no fixed result can be expected. Twenty draws are each
    // checked against MAP_walkAble. The result is "x y": std::stoi stops at the blank for x, and
    // the substring from the blank gives y.
    for (int i = 0; i < 20; ++i) {
        const std::string r = run("Map.GetAvailablePos(0, 1000)");
        const int x = std::stoi(r), y = std::stoi(r.substr(r.find(' ')));
        EXPECT_EQ(MAP_walkAble(0, kTown, x, y), 1) << r;
    }
    // Only slot 0 holds a floor here, so 1 stands for a free slot and -1 for an index below the
    // range.
    EXPECT_EQ(run("Map.GetDungeonId(1)"), "-1");
    EXPECT_EQ(run("Map.GetDungeonId(-1)"), "-1");
}

// An override of -1 blocks a cell, 1 opens it, and 0 removes the override so that the floor's own
// data decides again.
TEST_F(ScriptFloor, WalkabilityOverridesAndImages) {
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 1, 1)"), "1");
    EXPECT_EQ(run("Map.SetWalkable(0, 1000, 1, 1, -1)"), "0");
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 1, 1)"), "0");
    EXPECT_EQ(run("Map.SetWalkable(0, 1000, 4, 4, 1)"), "0");
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 4, 4)"), "1");
    EXPECT_EQ(run("Map.SetWalkable(0, 1000, 4, 4, 0)"), "0");  // the floor's own data again
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 4, 4)"), "0");
    // The cell was blocked by -1 above. After the value 7 it is walkable again, so a value outside
    // -1 to 1 does not leave the old block in place.
    EXPECT_EQ(run("Map.SetWalkable(0, 1000, 1, 1, 7)"), "0");
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 1, 1)"), "1");
    // x = 20 and, in the next call, y = 10 are the first values past the town's edges. They check
    // for an off-by-one in each direction.
    EXPECT_EQ(run("Map.SetWalkable(0, 1000, 20, 1, 1)"), "-1");
    EXPECT_EQ(run("Map.IsWalkable(0, 1000, 1, 10)"), "-1");
    EXPECT_EQ(run("Map.IsWalkable(0, 999, 1, 1)"), "-1");

    EXPECT_EQ(run("Map.GetImage(0, 1000, 3, 3)"), "100 222001");
    EXPECT_EQ(run("Map.SetImage(0, 1000, 5, 5, 101, 222001)"), "0");
    // Cells are stored row by row, so (5, 5) is at 5 + 5 * 20 = 105. The script passed 222001 and
    // the layer holds 22001: the shift is undone on writing and applied again on reading.
    EXPECT_EQ(MapSetTable[0].floors[MAP_getFloorIndex(__LINE__, 0, kTown)].obj[5 + 5 * 20], 22001);
    EXPECT_EQ(run("Map.GetImage(0, 1000, 5, 5)"), "101 222001");
    EXPECT_EQ(run("Map.SetImage(0, 1000, 5, 5, nil, 62)"), "0");  // nil keeps the tile
    EXPECT_EQ(run("Map.GetImage(0, 1000, 5, 5)"), "101 62");
    EXPECT_EQ(run("Map.SetImage(0, 1000, 5, 5, 102)"), "0");  // no object argument keeps the object
    EXPECT_EQ(run("Map.GetImage(0, 1000, 5, 5)"), "102 62");
    // A trailing nil still counts as an argument in Lua, so this is a different call from the one
    // without a sixth argument. Both are accepted.
    EXPECT_EQ(run("Map.SetImage(0, 1000, 5, 5, 102, nil)"), "0");
    EXPECT_EQ(run("Map.SetImage(0, 1000, 20, 5, 102)"), "-1");
    EXPECT_EQ(run("Map.GetImage(0, 1000, -1, 5)"), "-1 -1");
    EXPECT_EQ(run("Map.GetImage(9, 1000, 1, 5)"), "-1 -1");
}

TEST_F(ScriptFloor, ExtensionDataOfAFloor) {
    EXPECT_EQ(run("Map.SetExtData(0, 1000, 'a', 5)"), "0");
    EXPECT_EQ(run("Map.SetExtData(0, 1000, 'b', 5.5)"), "0");
    EXPECT_EQ(run("Map.SetExtData(0, 1000, 'c', 'text')"), "0");
    // The key is the number 7 and is read back below as the text '7', so both name the same entry.
    // 2^40 does not fit a 32-bit int and has to come back exactly.
    EXPECT_EQ(run("Map.SetExtData(0, 1000, 7, 2^40)"), "0");
    // type() is part of the expression because 5 and '5' would look the same once joined into
    // text.
    EXPECT_EQ(run("type(Map.GetExtData(0, 1000, 'a')) .. Map.GetExtData(0, 1000, 'a')"), "number5");
    EXPECT_EQ(run("Map.GetExtData(0, 1000, 'b')"), "5.5");
    EXPECT_EQ(run("Map.GetExtData(0, 1000, 'c')"), "text");
    EXPECT_EQ(run("Map.GetExtData(0, 1000, '7') == 2^40"), "true");
    // Storing nil removes the entry. Reading it afterwards gives nil, the same answer as for a key
    // that was never set.
    EXPECT_EQ(run("Map.SetExtData(0, 1000, 'a', nil)"), "0");
    EXPECT_EQ(run("Map.GetExtData(0, 1000, 'a')"), "nil");
    EXPECT_EQ(run("Map.GetExtData(0, 1000, '-1')"), "nil");
    // The key '-1' can be read, giving nil, but not written. The empty key is refused in both
    // directions.
    EXPECT_NE(run("Map.SetExtData(0, 1000, '-1', 1)").find(TRANSLATE_getText(3803)), std::string::npos);
    EXPECT_NE(run("Map.SetExtData(0, 1000, '', 1)").find(TRANSLATE_getText(3803)), std::string::npos);
    EXPECT_NE(run("Map.GetExtData(0, 1000, '')").find(TRANSLATE_getText(3803)), std::string::npos);
    EXPECT_NE(run("Map.SetExtData(0, 1000, 'k', {})").find(TRANSLATE_getText(3804)), std::string::npos);
    EXPECT_NE(run("Map.SetExtData(0, 1000, 'k', true)").find(TRANSLATE_getText(3804)), std::string::npos);
    // A copy has its own empty store; a deleted copy's store goes with it.
    EXPECT_EQ(copy(), 0);
    EXPECT_EQ(run("Map.GetExtData(5, 0, 'c')"), "nil");
    EXPECT_EQ(run("Map.SetExtData(5, 0, 'c', 1)"), "0");
    EXPECT_EQ(del(0), 1);
    // The expected error is built from two texts, with 3808 put into the format of 3807, so the
    // test follows the text table instead of fixed wording. The calls below reach it through a
    // deleted copy, an unknown floor and a negative map set.
    const std::string invalid = TRANSLATE_format(nullptr, 0, 3807, TRANSLATE_getText(3808));
    for (const char* call :
         {"Map.GetExtData(5, 0, 'c')", "Map.SetExtData(0, 999, 'c', 1)", "Map.GetExtData(-1, 1000, 'c')"})
        EXPECT_NE(run(call).find(invalid), std::string::npos) << call;
}

TEST_F(ScriptFloor, DungeonEntriesAreFoundByConfigurationInTableOrder) {
    std::vector<DungeonEntry> entries(3);
    // The second value is the number the script functions search by, the fourth is the expiry
    // time, and the four after it are the map set, floor, x and y returned to the script. Two
    // entries share the number 9, so table order decides between them.
    entries[0] = DungeonEntry{1, 7, 1, 500, 0, 1000, 1, 2, 0, 0, "a"};
    entries[1] = DungeonEntry{0, 9, 2, 600, 0, 1000, 3, 4, 0, 0, "b"};  // not in use: still found
    entries[2] = DungeonEntry{1, 9, 3, 700, 0, 1000, 5, 6, 0, 0, "c"};
    DungeonEntryTable = entries.data();
    DungeonEntryNum = 3;
    EXPECT_EQ(run("Map.FindDungeonEntry(9)"), "0 1000 3 4");
    // -2 means that no entry has the number; -1, in the next call, means that the number itself is
    // negative.
    EXPECT_EQ(run("Map.FindDungeonEntry(8)"), "-2");
    EXPECT_EQ(run("Map.FindDungeonEntry(-3)"), "-1");
    EXPECT_EQ(run("Map.GetDungeonExpireAtByDungeonId(9)"), "600");
    EXPECT_EQ(run("Map.SetDungeonExpireAtByDungeonId(9, 900)"), "0");
    EXPECT_EQ(entries[1].expireTime, 900);
    // Setting the time stops at the first match. The second entry with number 9 keeps its 700.
    EXPECT_EQ(entries[2].expireTime, 700);
    EXPECT_EQ(run("Map.GetDungeonExpireAtByDungeonId(8)"), "-2");
    EXPECT_EQ(run("Map.SetDungeonExpireAtByDungeonId(8, 1)"), "-2");
    // A negative number is answered before the second argument is checked, so the text raises no
    // error here. With a valid number it does, as the last call shows.
    EXPECT_EQ(run("Map.SetDungeonExpireAtByDungeonId(-1, 'not looked at')"), "-1");
    EXPECT_NE(run("Map.SetDungeonExpireAtByDungeonId(9, 'x')").find(TRANSLATE_getText(3802)),
              std::string::npos);
}

// Fills slot 0 with one of each thing a deletion has to deal with and gives slot 1 counterparts
// that must survive. This catches both leftovers on the freed floor and clearing that goes by the
// map set alone.
TEST_F(ScriptFloor, DeletionClearsEverythingOnTheFloor) {
    ASSERT_EQ(copy(), 0);
    ASSERT_EQ(copy(), 1);
    // An item, gold and a warp on the floor, and a warp on the other copy.
    const int item = ITEM_makeItem(10);
    ASSERT_GT(item, 0);
    ASSERT_GE(ITEM_putItemOnMap(item, MAPSET_SCRIPT, 0, 1, 1, 0), 0);
    EXPECT_NE(run("Obj.AddGold(5, 0, 2, 1, 50)").find_first_of("0123456789"), std::string::npos);
    EXPECT_GE(std::stoi(run("Obj.AddWarp(5, 0, 3, 1, 0, 1000, 1, 1)")), 0);
    const int otherWarp = std::stoi(run("Obj.AddWarp(5, 1, 3, 1, 0, 1000, 1, 1)"));
    // Characters: an NPC of a spawn rule on the floor, one without a rule, pets resting and idle.
    std::vector<NpcCreateEntry> rules(2);
    rules[0].use = 1;
    rules[0].mapId = MAPSET_SCRIPT;
    rules[0].floor = 0;
    rules[1].use = 1;
    rules[1].mapId = MAPSET_SCRIPT;
    rules[1].floor = 1;
    NpcCreateTable = rules.data();
    NpcCreateNum = 2;
    Chara* ruled = placeChara(2, CHAR_TYPENPC, MAPSET_SCRIPT, 0, 4, 1);
    // Ties the NPC to rules[0] by its index. The deletion is expected to free both the NPC and
    // that rule, while rules[1], which names slot 1, stays in use.
    ruled->data[CHAR_NPC_CREATEINDEX] = 0;
    Chara* loose = placeChara(2, CHAR_TYPENPC, MAPSET_SCRIPT, 0, 5, 1);
    // -1 means that no rule created this NPC, which takes it down the path that reports it instead
    // of freeing it.
    loose->data[CHAR_NPC_CREATEINDEX] = -1;
    Chara* resting = placeChara(1, CHAR_TYPEPET, MAPSET_SCRIPT, 0, 6, 1);
    resting->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 3;
    Chara* idle = placeChara(1, CHAR_TYPEPET, MAPSET_SCRIPT, 0, 7, 1);
    // A resting pet its owner holds goes back to its slot; the owner stays on the town.
    Chara* owner = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kTown, 1, 1);
    Chara* held = placeChara(1, CHAR_TYPEPET, MAPSET_SCRIPT, 0, 8, 1);
    held->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 3;
    ASSERT_GE(CHAR_addPet(owner, held), 0);
    for (Chara* c : {ruled, loose, resting, idle, owner, held}) c->data[CHAR_ACTIVE] = 1;
    // Areas on both copies.
    std::vector<EncountArea> encount(2);
    encount[0].data[ENCOUNT_USE] = encount[1].data[ENCOUNT_USE] = 1;
    encount[0].data[ENCOUNT_MAPID] = encount[1].data[ENCOUNT_MAPID] = MAPSET_SCRIPT;
    // The first area's floor is left at 0, so one area lies on each copy.
    encount[1].data[ENCOUNT_FLOOR] = 1;
    EncountTable = encount.data();
    EncountTableNum = 2;
    const std::string pairs(", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0");
    EXPECT_EQ(run("TechArea.CreateTechArea(5, 0, 1, 1, 2, 2, 'a', 1, 0, 0, 0" + pairs + ")"), "0");
    EXPECT_EQ(run("TechArea.CreateTechArea(5, 1, 1, 1, 2, 2, 'b', 1, 0, 0, 0" + pairs + ")"), "1");

    const std::string out = captured([&] { EXPECT_EQ(MAP_deleteScriptFloor(0), 1); });
    EXPECT_EQ(ITEM_itemArray[item].used, 0u);
    EXPECT_EQ(ruled->data[CHAR_USE], 0);
    EXPECT_EQ(resting->data[CHAR_USE], 0);  // no owner holds it
    EXPECT_EQ(idle->data[CHAR_USE], 0);
    // The held pet belongs to a player who is elsewhere, so it must outlive the floor. It loses
    // its map object and its resting state but stays in slot 0 of its owner.
    EXPECT_EQ(held->data[CHAR_USE], 1);
    EXPECT_EQ(held->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(held->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(CHAR_getPetSlot(held), 0);
    EXPECT_EQ(owner->data[CHAR_USE], 1);
    // The NPC without a rule is reported; its object goes all the same.
    EXPECT_NE(out.find("it doesn't freeMemory mapid[5] floor[1000] type[1]"), std::string::npos) << out;
    EXPECT_EQ(out.find("type[3]"), std::string::npos) << out;
    EXPECT_EQ(loose->data[CHAR_USE], 1);
    // The character entry stays in use, but its object index has to be -1. Otherwise it would
    // point at an object slot that something else may take later.
    EXPECT_EQ(loose->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(rules[0].use, 0);
    EXPECT_EQ(rules[1].use, 1);
    EXPECT_EQ(encount[0].data[ENCOUNT_USE], 0);
    EXPECT_EQ(encount[1].data[ENCOUNT_USE], 1);
    EXPECT_EQ(run("TechArea.GetData(0, 1)"), "-1");
    EXPECT_EQ(TechAreaTable[0].data[TECH_AREA_ENABLE], 0);
    EXPECT_EQ(run("TechArea.GetData(1, 1)"), "1");
    EXPECT_EQ(ObjectTable[otherWarp].type, OBJTYPE_WARPPOINT);
    ASSERT_NO_FATAL_FAILURE(expectObjectsSound());
    // The search start is back at the freed slot, and both the index entry and the floor id are
    // -1, so neither lookup can still reach the old floor.
    EXPECT_EQ(NextScriptFloor, 0);
    EXPECT_EQ(MapSetTable[MAPSET_SCRIPT].idIndex[0], -1);
    EXPECT_EQ(MapSetTable[MAPSET_SCRIPT].floors[0].floorid, -1);
    // The function itself answers 0 for a free slot, while Map.DelLuaMap turned the same case into
    // -1 in the slot test.
    EXPECT_EQ(MAP_deleteScriptFloor(0), 0);
}

// A player goes to its login point; one whose login point is no cell of any floor cannot leave, is
// reported and loses its object with the floor (its connection, when it has one, is closed).
TEST_F(ScriptFloor, DeletionSendsPlayersToTheirLoginPointOrReportsThem) {
    const std::string points = dir("lp") + "/lp.yml";
    // std::snprintf would cut a longer path without failing, and the server would then look for
    // another file. The check stops the test first.
    ASSERT_LT(points.size(), sizeof GameRules.loginpointfile);
    std::snprintf(GameRules.loginpointfile, sizeof GameRules.loginpointfile, "%s", points.c_str());
    for (const bool onTown : {true, false}) {
        // (2, 3) lies on the 20 by 10 town; (141, 148) is far outside it, so the second round has
        // nowhere to send the player.
        testenv::writeFile(points,
                           onTown ? "init:\n  - [0, 1000, 2, 3]\n" : "init:\n  - [0, 1000, 141, 148]\n");
        captured([] { EXPECT_EQ(LOGINPOINT_readFile(), 1); });
        ASSERT_EQ(copy(), 0);
        Chara* p = placeChara(0, CHAR_TYPEPLAYER, MAPSET_SCRIPT, 0, 4, 4);
        p->data[CHAR_ACTIVE] = 1;
        const std::string out = captured([&] { EXPECT_EQ(MAP_deleteScriptFloor(0), 1); });
        // One comparison covers both rounds: the message must be absent when the login point is on
        // the town and present when it is not.
        EXPECT_EQ(out.find("cannot leave vanishing floor") == std::string::npos, onTown) << out;
        if (onTown) {
            EXPECT_EQ(p->data[CHAR_MAPID], MAPSET_NORMAL);
            // Packs floor, x and y into one number: 1000 * 10000 + 2 * 100 + 3 = 10000203.
            EXPECT_EQ(p->data[CHAR_FLOOR] * 10000 + p->data[CHAR_X] * 100 + p->data[CHAR_Y], 10000203);
            EXPECT_GE(p->data[CHAR_OBJINDEX], 0);
        } else {
            EXPECT_EQ(p->data[CHAR_OBJINDEX], -1);
        }
        ASSERT_NO_FATAL_FAILURE(expectObjectsSound());
    }
    testenv::writeFile(points, "init:\n  - [0, 1000, 141, 148]\n");
    captured([] { LOGINPOINT_readFile(); });
}

TEST_F(ScriptFloor, RemovingAPetObjectTakesTheCarriedPetOffTheMap) {
    Chara* owner = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kTown, 1, 1);
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kTown, 2, 1);
    pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 16;
    // Slot 0 is the first free one. The calls below rely on it, and on slot 1 being empty.
    ASSERT_EQ(CHAR_addPet(owner, pet), 0);
    const int obj = pet->data[CHAR_OBJINDEX];
    // Slots outside 0-4: -1 says nothing, the others are reported; nothing changes either way.
    EXPECT_EQ(captured([&] { CHAR_removePetObject(owner, -1); }), "");
    for (int slot : {5, -2, 1 << 30})
        EXPECT_NE(captured([&] { CHAR_removePetObject(owner, slot); }).find("err "), std::string::npos);
    CHAR_removePetObject(owner, 1);  // an empty slot
    CHAR_removePetObject(nullptr, 0);
    // Neither a bad slot, an empty slot nor a null owner may have touched the pet; its object is
    // still the one it started with.
    EXPECT_EQ(pet->data[CHAR_OBJINDEX], obj);
    CHAR_removePetObject(owner, 0);
    EXPECT_EQ(pet->data[CHAR_OBJINDEX], -1);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    // The object must be gone from the cell's list as well as from the table. A freed entry still
    // linked there would be reached by the next walk over that cell.
    EXPECT_EQ(MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kTown, 2, 1), nullptr);
    EXPECT_EQ(pet->data[CHAR_PET_DEPARTUREBATTLESTATUS], 0);
    EXPECT_EQ(CHAR_getPetSlot(pet), 0);
    CHAR_removePetObject(owner, 0);  // no object: only the state
    EXPECT_EQ(pet->data[CHAR_OBJINDEX], -1);
}

// Runs 1500 random steps against the script calls and checks the whole object table after each
// deletion. `live` mirrors the slots in use. The fixed seed makes a failing run repeatable.
TEST_F(ScriptFloor, RandomCopiesDeletionsWarpsAndDropsLeaveNoObjectOnAFreedFloor) {
    std::mt19937 rng(20261217);
    std::set<int> live;
    int npcs = 0, deletions = 0;
    // Picks a live slot at random. It needs a non-empty set, which the first branch of the loop
    // guarantees by making a copy when none is left. A set has no index access, so the iterator is
    // advanced instead.
    auto pick = [&]() {
        auto it = live.begin();
        std::advance(it, std::uniform_int_distribution<int>(0, int(live.size()) - 1)(rng));
        return *it;
    };
    for (int step = 0; step < 1500; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 9)(rng);
        // Two of the ten values make a copy and one deletes, so the number of live floors tends to
        // grow and later steps have several to link together.
        if (op < 2 || live.empty()) {
            const int s = copy();
            ASSERT_GE(s, 0);
            live.insert(s);
            continue;
        }
        const int s = pick();
        const std::string at =
            "5, " + std::to_string(s) + ", " + std::to_string(rng() % 20) + ", " + std::to_string(rng() % 4);
        if (op == 2) {
            ASSERT_EQ(del(s), 1);
            ++deletions;
            live.erase(s);
            ASSERT_NO_FATAL_FAILURE(expectObjectsSound());
        } else if (op == 3) {
            run("Obj.AddGold(" + at + ", 10)");
        } else if (op == 4 || op == 5) {
            // Warps on the floor and from it to another live copy.
            run("Obj.AddWarp(" + at + ", 5, " + std::to_string(pick()) + ", 1, 1)");
        } else if (op == 6) {
            const int item = ITEM_makeItem(10);
            if (item > 0) ITEM_putItemOnMap(item, MAPSET_SCRIPT, s, int(rng() % 20), int(rng() % 4), 0);
        } else if (op == 7 && ++npcs < 200) {
            if (Chara* c = CHAR_takeFreeEntry(2)) {
                CHAR_initChara(c, CHAR_TYPENPC);
                c->data[CHAR_USE] = c->data[CHAR_ACTIVE] = 1;
                c->data[CHAR_MAPID] = MAPSET_SCRIPT;
                c->data[CHAR_FLOOR] = s;
                c->data[CHAR_NPC_CREATEINDEX] = -1;
                // The object refers back to the character by its index, and the character keeps
                // the object's index. Deletion has to undo both sides.
                c->data[CHAR_OBJINDEX] =
                    addObject(OBJTYPE_CHARA, MAPSET_SCRIPT, s, 2, 2, c->data[CHAR_INDEX]);
            }
        } else {
            // An object moved from one copy onto another.
            const int t = pick();
            for (int n = 0; n < ObjectTableNum; ++n) {
                ObjectRecord& o = ObjectTable[n];
                if (o.type != OBJTYPE_GOLD || o.mapid != MAPSET_SCRIPT || o.floor != s) continue;
                // After a successful move the test writes the new floor and cell into the record
                // itself, since expectObjectsSound looks the object up by those fields. The break
                // ends the search at the first gold found on the floor, moved or not.
                if (MAP_objmove(n, o.mapid, o.floor, o.x, o.y, MAPSET_SCRIPT, t, 1, 1)) {
                    o.floor = t;
                    o.x = o.y = 1;
                }
                break;
            }
        }
    }
    // Guards the test itself: about 150 deletions are expected from 1500 steps, and a run with few
    // of them would prove little.
    EXPECT_GT(deletions, 100);
    captured([&] {
        for (int s : live) EXPECT_EQ(MAP_deleteScriptFloor(s), 1);
    });
    ASSERT_NO_FATAL_FAILURE(expectObjectsSound());
    // With every copy deleted, no object in use may still name the script map set, whatever was
    // dropped, moved or warped there.
    for (int n = 0; n < ObjectTableNum; ++n)
        EXPECT_FALSE(ObjectTable[n].type != OBJTYPE_NOUSE && ObjectTable[n].mapid == MAPSET_SCRIPT) << n;
    for (int i = 0; i < CHAR_charaNum; ++i) {
        const Chara& c = CHAR_charaArray[i];
        // A character that still holds an object index must point at a character object. An index
        // left over from a freed floor could point at a free entry or at one reused for gold or a
        // warp.
        if (c.data[CHAR_USE] && c.data[CHAR_OBJINDEX] >= 0) {
            EXPECT_EQ(ObjectTable[c.data[CHAR_OBJINDEX]].type, OBJTYPE_CHARA) << i;
        }
    }
}

TEST_F(ScriptFloor, ArgumentErrorsCarryTheirTexts) {
    struct Case {
        const char* call;
        int message;
    };
    // 2300 is the text for a wrong number of arguments. From 3801 on, the last digit is the
    // position of the bad argument, as in 3805 for the fifth. The exception is
    // Map.GetAvailablePos(0, 'x'), whose second argument is reported with 3801.
    const Case cases[] = {
        {"Map.GetDungeonId()", 2300},
        {"Map.GetDungeonId('x')", 3801},
        {"Map.GetMapSize(0)", 2300},
        {"Map.GetMapSize(0, 'x')", 3802},
        {"Map.GetAvailablePos()", 2300},
        {"Map.GetAvailablePos(0, 1000, 1)", 2300},
        {"Map.GetAvailablePos('x')", 3801},
        {"Map.GetAvailablePos(0, 'x')", 3801},
        {"Map.MakeCopyMap(0)", 2300},
        {"Map.MakeCopyMap(0, 1000, 1, 1)", 2300},
        {"Map.MakeCopyMap(0, 1000, 'x')", 3803},
        {"Map.MakeCopyMap(nil, 1000)", 3801},
        {"Map.DelLuaMap()", 2300},
        {"Map.DelLuaMap({})", 3801},
        {"Map.SetWalkable(0, 1000, 1, 1)", 2300},
        {"Map.SetWalkable(0, 1000, 1, 1, 'x')", 3805},
        {"Map.IsWalkable(0, 1000, 1, 'x')", 3804},
        {"Map.SetExtData(0, 1000, 'k')", 2300},
        {"Map.SetExtData(0, 1000, {}, 1)", 3803},
        {"Map.GetExtData(0, 1000)", 2300},
        {"Map.GetExtData('x', 1000, 'k')", 3801},
        {"Map.GetImage(0, 1000, 1)", 2300},
        {"Map.GetImage(0, 1000, 'x', 1)", 3803},
        {"Map.SetImage(0, 1000, 1, 1)", 2300},
        {"Map.SetImage(0, 1000, 1, 1, {})", 3805},
        {"Map.FindDungeonEntry()", 2300},
        {"Map.FindDungeonEntry('x')", 3801},
        {"Map.GetDungeonExpireAtByDungeonId(1, 2)", 2300},
        {"Map.SetDungeonExpireAtByDungeonId(1)", 2300},
    };
    for (const Case& c : cases) {
        const std::string r = run(c.call);
        EXPECT_NE(r.find(TRANSLATE_getText(c.message)), std::string::npos) << c.call << " -> " << r;
    }
    const std::string r = run("Map.SetImage(0, 1000, 1, 1, 1, 'x')");
    // The sixth argument has no text of its own in this scheme: 3806 is a format that takes the
    // position, here 6.
    EXPECT_NE(r.find(TRANSLATE_format(nullptr, 0, 3806, 6)), std::string::npos) << r;
    // Numbers no int holds: held at the ends, never converted blindly.
    for (const char* call :
         {"Map.GetMapSize(0/0, 1/0)", "Map.IsWalkable(0, 1000, 2^70, -2^70)",
          "Map.SetImage(0, 1000, 0/0, 1, 1)", "Map.DelLuaMap(1/0)", "Map.GetDungeonId(2^63)"})
        EXPECT_EQ(run(call).find("error"), std::string::npos) << call;
    // Calls that raised errors must leave nothing behind either, or the stack would grow with each
    // failed call.
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
