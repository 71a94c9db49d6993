// Warp points from the warp file, and the Obj script module run through a real script state over
// real floors: placing gold, warps and items, finding, re-sending, removing, and the field rows.

#include <string>

#include "core/server.h"
#include "item/item.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"
#include "map/map_warp.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::FloorSpec;

// Floor 1000 has 10 by 10 cells with one blocked corner at (9,9), and floor 1001 has 5 by 5. The
// refusals in the tests below depend on these sizes and on that corner.
class MapWarp : public maptest::MapFixture {
  protected:
    void SetUp() override {
        MapFixture::SetUp();
        FloorSpec town(1000, "town", 10, 10);
        town.tileAt(9, 9) = 102;  // water
        loadFloors({town, FloorSpec(1001, "market", 5, 5)});
    }
};

TEST_F(MapWarp, WarpFileAddsOneWarpObjectPerCompleteLine) {
    const std::string path = tmp.file("warp.txt");
    // The lines are numbered from 1: gate is 2, the blank one 3, short 4. The short line has six
    // fields where seven are needed. The gate line ends in a carriage return, which must not spoil
    // its last number.
    testenv::writeFile(path,
                       "# comment lines count in the line numbers\n"
                       "gate\t1000\t2\t3\t1001\t4\t4\r\n"
                       "\n"
                       "short\t1000\t2\t3\t1001\t4\n"
                       "off the floor\t1000\t20\t3\t1001\t4\t4\n"
                       "door\t1001\t1\t1\t1000\t5\t5\n");
    const std::string out = captured([&] { EXPECT_EQ(WARP_readWarpFileFrom(path.c_str()), 1); });
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:4"), std::string::npos) << out;
    // Column 20 is off the ten-column floor, so this line parses but its object cannot be placed.
    // That is why three lines are counted below while two objects are alive.
    EXPECT_NE(out.find("init object err[warp fl:1000 x:20 y:3]"), std::string::npos) << out;
    EXPECT_NE(out.find("成功初始化 3 条传送数据"), std::string::npos) << out;  // the failed placement counts
    const ObjectRecord* gate = MAP_getTopObj("t", __LINE__, 0, 1000, 2, 3);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->type, OBJTYPE_WARPPOINT);
    // A line has no field for a map, and the warp leads to map 0.
    EXPECT_EQ(gate->warpmapid, 0);
    EXPECT_EQ(gate->warpfloor, 1001);
    EXPECT_EQ(gate->warpx, 4);
    EXPECT_EQ(gate->warpy, 4);
    EXPECT_EQ(gate->deltime, 0);
    ASSERT_NE(MAP_getTopObj("t", __LINE__, 0, 1001, 1, 1), nullptr);
    EXPECT_EQ(ObjectLiveCount, 2);

    EXPECT_EQ(captured([&] { EXPECT_EQ(WARP_readWarpFileFrom(tmp.file("missing").c_str()), 0); }),
              "file open error\n");
}

class ObjModule : public MapWarp {
  protected:
    // The floors are loaded before the script state starts. The item array gets 8 entries, which
    // makes 8 the first index past its end, and the clock is fixed at 5000 so that the time
    // stamped on new objects can be compared.
    void SetUp() override {
        MapWarp::SetUp();
        L = luaL_newstate();
        Script_Lua = L;
        captured([&] { NPC_Lua_InitState(L, nullptr); });
        ASSERT_EQ(ITEM_initItemArray(8), 1);
        NowTime.sec = 5000;
    }
    // Script_Lua is cleared before the state is closed, so the global does not point at a closed
    // state while the base class tears down.
    void TearDown() override {
        ITEM_endItemArray();
        Script_Lua = nullptr;
        lua_close(L);
        MapWarp::TearDown();
    }
    // Runs `return <expr>` and gives its results joined by blanks, or "error: <text>".
    std::string eval(const std::string& expr) {
        const std::string chunk = "return " + expr;
        // The results lie above this mark, from top + 1 to the new top. Both ways out set the
        // stack back to it, so calls do not pile up values.
        const int top = lua_gettop(L);
        if (LUA_loadBuffer(L, chunk.data(), chunk.size(), "=test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // The text is copied before the stack is cut back, since Lua may free a string that is
            // no longer on the stack.
            std::string err = lua_tostring(L, -1);
            lua_settop(L, top);
            return "error: " + err;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (!out.empty()) out += " ";
            if (lua_istable(L, i)) {
                out += "{";
                // Tables are read from index 0 up to the first nil, because Obj.GetObject puts -1
                // at index 0 and the objects after it. A table that starts at 1 would print as {}.
                for (int k = 0;; ++k) {
                    lua_rawgeti(L, i, k);
                    if (lua_isnil(L, -1)) {
                        lua_pop(L, 1);
                        break;
                    }
                    out += (k ? "," : "") + std::to_string(lua_tointeger(L, -1));
                    lua_pop(L, 1);
                }
                out += "}";
            } else {
                // Booleans and nil are named by hand because lua_tostring gives null for them.
                // What is left must be a number or a string.
                if (lua_isboolean(L, i))
                    out += lua_toboolean(L, i) ? "true" : "false";
                else
                    out += lua_isnil(L, i) ? "nil" : lua_tostring(L, i);
            }
        }
        // A call without results leaves the text empty, while one that returns nil gives "nil".
        // The tests use this difference for Obj.AddItem.
        lua_settop(L, top);
        return out;
    }
    lua_State* L = nullptr;
};

TEST_F(ObjModule, AddGoldAndWarpCheckTheirCells) {
    // For gold, -2 answers a zero amount and -1 a cell that cannot take it. For a warp, -1 means
    // the cell it stands on and -2 the cell it leads to.
    EXPECT_EQ(eval("Obj.AddGold(0, 1000, 1, 1, 0)"), "-2");
    EXPECT_EQ(eval("Obj.AddGold(0, 1000, 9, 9, 100)"), "-1");  // water
    EXPECT_EQ(eval("Obj.AddGold(0, 1000, 1, 1, 100)"), "0");
    EXPECT_EQ(ObjectTable[0].type, OBJTYPE_GOLD);
    // For gold the index field holds the amount, and deltime takes the current clock value, here
    // 5000.
    EXPECT_EQ(ObjectTable[0].index, 100);
    EXPECT_EQ(ObjectTable[0].deltime, 5000);
    EXPECT_EQ(eval("Obj.AddGold('0', 1000, '1', 1, 50)"), "1");  // numeric texts count as numbers

    EXPECT_EQ(eval("Obj.AddWarp(0, 1000, 2, 2, 0, 1000, 9, 9)"), "-2");
    EXPECT_EQ(eval("Obj.AddWarp(0, 1000, 9, 9, 0, 1001, 1, 1)"), "-1");
    EXPECT_EQ(ObjectLiveCount, 2);  // nothing added by the refused calls
    EXPECT_EQ(eval("Obj.AddWarp(0, 1000, 2, 2, 0, 1001, 3, 4)"), "2");
    EXPECT_EQ(eval("Obj.GetWarpFloor(2), Obj.GetWarpX(2), Obj.GetWarpY(2), Obj.GetWarpMap(2)"), "1001 3 4 0");
    // The first result is the number of objects and the second the table. Slots 0 and 1 are the
    // two heaps placed on this cell above. A cell off the floor answers like an empty one.
    EXPECT_EQ(eval("Obj.GetObject(0, 1000, 1, 1)"), "2 {-1,0,1}");
    EXPECT_EQ(eval("Obj.GetObject(0, 1000, 3, 3)"), "0 {-1}");
    EXPECT_EQ(eval("Obj.GetObject(0, 1000, 30, 3)"), "0 {-1}");
    const std::string out = captured([&] { EXPECT_EQ(eval("Obj.GetObject(0, 1234, 1, 1)"), "0 {-1}"); });
    EXPECT_NE(out.find("callfrom[ext/objEx:"), std::string::npos) << out;

    // A full table answers -3.
    for (int i = ObjectLiveCount; i < ObjectTableNum; ++i) addObject(OBJTYPE_GOLD, 0, 1001, 0, 0, 1);
    // The same cells were accepted above, so the full table is the one reason left to refuse.
    captured([&] {
        EXPECT_EQ(eval("Obj.AddGold(0, 1000, 1, 1, 5)"), "-3");
        EXPECT_EQ(eval("Obj.AddWarp(0, 1000, 2, 2, 0, 1001, 3, 4)"), "-3");
    });
}

TEST_F(ObjModule, RemoveObjectFreesGroundObjectsOnly) {
    // A placed character has an object in the same table. Removing it through the script is
    // refused with -3, and its object must stay, unlike the free or outside index, which gives -1.
    Chara* pet = placeChara(1, CHAR_TYPEPET, 0, 1000, 4, 4);
    const int petObj = pet->data[CHAR_OBJINDEX];
    EXPECT_EQ(eval("Obj.RemoveObject(" + std::to_string(petObj) + ")"), "-3");
    EXPECT_EQ(ObjectTable[petObj].type, OBJTYPE_CHARA);
    EXPECT_EQ(eval("Obj.RemoveObject(15)"), "-1");  // free slot
    EXPECT_EQ(eval("Obj.RemoveObject(-1)"), "-1");
    EXPECT_EQ(eval("Obj.RemoveObject(16)"), "-1");

    const int item = ITEM_allocItemIndex();
    ASSERT_GT(item, 0);
    // An allocated item does not count as in use until this flag is set, and Obj.AddItem gives no
    // result for an item that is not in use.
    ITEM_itemArray[item].used = 1;
    const std::string add = eval("Obj.AddItem(0, 1000, 4, 4, " + std::to_string(item) + ")");
    const int itemObj = std::stoi(add);
    // The link runs both ways: the item stores the slot of its object while it lies on the ground,
    // and removal must set it back to -1.
    EXPECT_EQ(ITEM_itemArray[item].part.worldObjIndex, itemObj);
    // The pet came to the cell first, so its slot stands before the item's.
    EXPECT_EQ(eval("Obj.GetObject(0, 1000, 4, 4)"), "2 {-1," + std::to_string(petObj) + "," + add + "}");
    EXPECT_EQ(eval("Obj.RemoveObject(" + add + ")"), "0");
    EXPECT_EQ(ITEM_itemArray[item].part.worldObjIndex, -1);
    EXPECT_EQ(ObjectTable[itemObj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(eval("Obj.GetObject(0, 1000, 4, 4)"), "1 {-1," + std::to_string(petObj) + "}");
}

TEST_F(ObjModule, AddItemRefusesHeldAndUnknownItems) {
    const int item = ITEM_allocItemIndex();
    ITEM_itemArray[item].used = 1;
    Chara* owner = placeChara(0, CHAR_TYPEPLAYER, 0, 1000, 0, 0);
    ITEM_setCharPointer(item, owner);
    EXPECT_EQ(eval("Obj.AddItem(0, 1000, 4, 4, " + std::to_string(item) + ")"), "-2");
    // The item is still held here, yet the answer is -1 and not -2, so the cell is checked before
    // the holder.
    EXPECT_EQ(eval("Obj.AddItem(0, 1000, 9, 9, " + std::to_string(item) + ")"), "-1");
    EXPECT_EQ(eval("Obj.AddItem(0, 1000, 4, 4, -1)"), "");
    // Index 8 is one past the array and gives a log line besides the empty result.
    const std::string out = captured([&] { EXPECT_EQ(eval("Obj.AddItem(0, 1000, 4, 4, 8)"), ""); });
    EXPECT_NE(out.find("item/item:"), std::string::npos) << out;
    EXPECT_EQ(eval("Obj.AddItem(0, 1000, 4, 4, 7)"), "");  // not in use
}

TEST_F(ObjModule, ArgumentRulesAndFieldRows) {
    // An empty text would be found in any string, so the searches for it below would pass without
    // proving anything.
    ASSERT_STRNE(TRANSLATE_getText(2304), "");
    EXPECT_NE(eval("Obj.AddGold(0, 1000, 1, 1)").find(TRANSLATE_getText(2300)), std::string::npos);
    EXPECT_NE(eval("Obj.AddGold(0, 1000, 1, 1, 'x')").find(TRANSLATE_getText(3805)), std::string::npos);
    // The second value put into text 3806 is the position of the bad argument: the table is the
    // seventh one.
    EXPECT_NE(eval("Obj.AddWarp(0, 1000, 1, 1, 0, 1001, {}, 1)").find(TRANSLATE_format(nullptr, 0, 3806, 7)),
              std::string::npos);
    EXPECT_NE(eval("Obj.UpObject()").find(TRANSLATE_getText(2300)), std::string::npos);
    EXPECT_NE(eval("Obj.UpObject(nil)").find(TRANSLATE_getText(2304)), std::string::npos);
    // A numeric text is refused with -1 here, while Obj.AddGold takes one. A number outside the
    // table gives -2, and the still free slot 3 gives 0.
    EXPECT_EQ(eval("Obj.UpObject('3')"), "-1");
    EXPECT_EQ(eval("Obj.UpObject(16)"), "-2");
    EXPECT_EQ(eval("Obj.UpObject(3)"), "0");

    ASSERT_EQ(eval("Obj.AddGold(0, 1000, 3, 3, 9)"), "0");
    // Type 3 is gold, and Obj.GetCharIndex reads the same index field that holds its amount, 9.
    EXPECT_EQ(eval("Obj.GetType(0), Obj.GetCharIndex(0), Obj.GetX(0), Obj.GetY(0), Obj.GetFloor(0)"),
              "3 9 3 3 1000");
    EXPECT_EQ(eval("Obj.GetMap(0) == Obj.GetMapId(0)"), "true");
    EXPECT_EQ(eval("Obj.GetType(-1), Obj.GetType(16), Obj.GetX('0')"), "-2 -2 -1");
    EXPECT_NE(eval("Obj.GetX()").find(TRANSLATE_getText(2300)), std::string::npos);
    EXPECT_NE(eval("Obj.GetX(nil)").find(TRANSLATE_getText(2304)), std::string::npos);
    // A setter answers the old value and moves nothing between cells.
    EXPECT_EQ(eval("Obj.SetX(0, 5)"), "3");
    EXPECT_EQ(eval("Obj.GetX(0)"), "5");
    // The record now says x=5, but the list of the old cell (3,3) must still hold the object.
    EXPECT_NE(MAP_getTopObj("t", __LINE__, 0, 1000, 3, 3), nullptr);
    EXPECT_EQ(eval("Obj.SetX(0, 'a')"), "-1");
    // Lua evaluates the two calls from left to right, so the setter answers the old 5000 and the
    // getter already sees -1.
    EXPECT_EQ(eval("Obj.SetDelTime(0, -1), Obj.GetDelTime(0)"), "5000 -1");
    EXPECT_EQ(ObjectTable[0].deltime, -1);
    EXPECT_EQ(eval("Obj.SetMap(0, 4), Obj.GetMapId(0)"), "0 4");
}

}  // namespace
