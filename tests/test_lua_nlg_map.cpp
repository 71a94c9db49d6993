// The NLG functions of the map and the NL functions of script-made NPCs on the real script state,
// character table, floors and object table: floor queries and changes, the refresh, actions, steps,
// icons, palette, effects and sounds of characters, the engine services, Lua NPCs and argument NPCs,
// and bad script input.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "lua/lua_char_api.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "npc/npc_services.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// The 9 has to agree with the floor that NL.CreateNpc itself starts on:
// LuaNpcIsMadeByItsInitFunction finds an unplaced NPC on this floor at x 20, y 90. customiseFloors
// adds the floor, large enough to hold that cell.
constexpr int kNpcFloor = 9;  // where a Lua NPC stands until its init function places it
// Raw bytes, searched for in the text of a raised error. The literal is split because a hex escape
// takes every hex digit that follows it: written in one piece, the C of CharIndex would be read as
// part of the last escape.
const char kInvalidCharIndexGbk[] =
    "\xCE\xDE\xD0\xA7\xB5\xC4"
    "CharIndex";

// Gives character c a hand-made item in a bag slot: what an initialisation may do before it fails.
int giveTestItem(Chara* c) {
    // Only an index above 0 counts as an item. Otherwise the character stays as it was and -1
    // comes back. Once placed in the slot the item goes with its character, which the item counts
    // in the tests below rely on.
    const int item = worldtest::makeItem(9001, 0);
    return item > 0 ? CHAR_setItemIndex(__FILE__, __LINE__, c, 10, item) : -1;
}
// GiveTestItem(index) for init functions.
int luaGiveTestItem(lua_State* L) {
    // lua_tointeger gives 0 for an argument that is no number, so such a call acts on index 0. An
    // index without a character pushes -1 instead of raising an error.
    Chara* c = CHAR_getCharPointer(static_cast<int>(lua_tointeger(L, 1)));
    lua_pushinteger(L, c ? giveTestItem(c) : -1);
    return 1;
}
// An NPC type's initialisation that gives its NPC an item and then refuses it.
int giftThenRefuse(Chara* c) {
    // Whether the gift worked is ignored here, so the test that installs this function compares
    // ITEM_getUsedCount before and after. The 0 returned is the refusal.
    giveTestItem(c);
    return 0;
}
// CreateLockWouldHang() -> true when NL.CreateNpc called now would wait on NpcCreateLock that this very
// thread holds: the lock is taken (asked from another thread, since the holder of a mutex may not ask
// it) and no generation marks it as this thread's. The watch test asks before it creates, so a fault
// shows as a failed expectation instead of a hung program.
int luaCreateLockWouldHang(lua_State* L) {
    bool free = false;
    // The probe gives the lock back itself, since a mutex must be unlocked by the thread that
    // locked it. It writes the captured flag without an atomic, which is sound only because join
    // comes before the flag is read.
    std::thread probe([&free] {
        if (NpcCreateLock.try_lock()) {
            free = true;
            NpcCreateLock.unlock();
        }
    });
    probe.join();
    // Two conditions are needed. A free lock gives false. A taken lock during a marked generation
    // gives false too, because a nested create can then go on without waiting. Only a lock that is
    // taken with no generation marked gives true.
    lua_pushboolean(L, !free && !NPC_isGenerating());
    return 1;
}

// World for all tests here: a script state, two players in view of each other on kFloorA, and an
// empty table of spawn rules. Tests call the script functions through eval, exec or quiet, then
// check the C++ records directly. The Lua globals a and b hold character indexes, while the
// members a and b point to the same characters.
class NlgMap : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The base fixture has already set up the world, so the character and object arrays are
        // ended before they are made again with this fixture's sizes. Players must be created
        // after this, because a and b point into the new array.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 4, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        // NpcCreateTable points straight into this vector, so it must not be resized while a test
        // runs. All eight rules start zeroed and therefore unused, and NL.CreateArgNpc takes its
        // rule from them.
        rules.resize(8);
        NpcCreateTable = rules.data();
        NpcCreateNum = static_cast<int>(rules.size());
        // The LowCpuUsage tests overwrite this global setting, so TearDown puts the old value back
        // for the tests that follow.
        savedSleep = GameRules.sleepms;
        openScript(nullptr);
        a = player(1, "alice", 10, 10, kFloorA);
        b = player(2, "bob", 12, 10, kFloorA);
        // This needs both the open script state and the two players. An empty string from exec
        // means that the chunk ran without an error.
        ASSERT_EQ(exec("a = " + std::to_string(a->data[CHAR_INDEX]) +
                       "; b = " + std::to_string(b->data[CHAR_INDEX])),
                  "");
        // Drops what the set-up sent to the clients, so that a test that looks at sent() sees only
        // the effect of its own calls.
        clearSent();
    }
    void TearDown() override {
        // The script is closed while the world it refers to still exists. The argument blocks of
        // the rules are released next, and the global table pointer is cleared because the vector
        // behind it dies with the fixture. The base fixture takes down the rest last.
        closeScript();
        for (NpcCreateEntry& e : rules) NPC_releaseCreateArg(&e);
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        GameRules.sleepms = savedSleep;
        ItemFixture::TearDown();
    }
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kNpcFloor, "nine", 40, 100);
    }
    // The value of an expression with its console output kept; the output in *printed.
    std::string quiet(const std::string& expr, std::string* printed = nullptr) {
        std::string v;
        // A raised Lua error does not stop the test: its message comes back in the value. That is
        // why argument errors are checked by searching the result with has and err, while refusals
        // are compared with a number such as "-1".
        const std::string out = maptest::captured([&] { v = eval(expr); });
        if (printed) *printed = out;
        return v;
    }
    static std::string err(int msgId) { return TRANSLATE_getText(msgId); }
    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    static bool printedMsg(const std::string& out, const std::string& utf8) {
        // Console text may arrive as UTF-8 or converted to GBK, so either form counts as printed.
        return has(out, utf8) || has(out, testenv::gbk(utf8));
    }
    static int objOf(const ObjectRecord& o, int floor, int x, int y) {
        // Walks the linked list of the cell and compares addresses, not coordinates. A record can
        // carry the right floor, x and y and still hang in the wrong cell's list, so the tests
        // check both the fields and this membership.
        for (ObjectRecord* p = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, floor, x, y); p; p = p->next)
            if (p == &o) return 1;
        return 0;
    }

    std::vector<NpcCreateEntry> rules;
    int savedSleep = 0;
    Chara* a = nullptr;
    Chara* b = nullptr;
};

// ---- floors ---------------------------------------------------------------------------------------

TEST_F(NlgMap, FloorQueriesAndNames) {
    // The rows run in order and depend on each other: the name is "town" until the SetMapName row
    // makes it "plaza". 0/0 is NaN, still a number to Lua, so it gives an unwalkable 0 and not the
    // -1 of a wrong type. The string '0' is refused although Lua could convert it, and 2^40 ends
    // as a floor that does not exist.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.Walkable(0, 100, 5, 5)", "1"},      {"NLG.Walkable(0, 100, 500, 5)", "0"},
        {"NLG.Walkable(0, 777, 5, 5)", "0"},      {"NLG.Walkable(0, 100, 'x', 5)", "-1"},
        {"NLG.Walkable(0, 100, 0/0, 5)", "0"},    {"NLG.GetMapName(0, 100)", "town"},
        {"NLG.GetMapName(0, 777)", "-2"},         {"NLG.GetMapName('0', 100)", "-1"},
        {"NLG.SetMapName(0, 100, 'plaza')", "1"}, {"NLG.GetMapName(0, 100)", "plaza"},
        {"NLG.SetMapName(0, 100, '')", "-3"},     {"NLG.SetMapName(0, 777, 'x')", "-2"},
        {"NLG.SetMapName(0, 100, 5)", "-1"},      {"NLG.GetMapName(2^40, -2^40)", "-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    EXPECT_TRUE(has(quiet("NLG.Walkable(0, 100, 5)"), err(LUA_MSG_ARGCOUNT))) << "count";
}

TEST_F(NlgMap, SetObjWritesTheObjectLayerAndShowsTheCell) {
    // Image numbers above 200000 are stored less 200000, so 200123 is kept as 123. Small numbers
    // such as the 77 below are stored as they are.
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 11, 11, 200123)"), "1");
    int tile = -1, obj = -1;
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 11, 11, &tile, &obj), 1);
    EXPECT_EQ(obj, 123);
    EXPECT_FALSE(sent(1).empty()) << "the cell went to the players around";
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 11, 12, 77)"), "1");
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 11, 12, &tile, &obj), 1);
    EXPECT_EQ(obj, 77);
    // Images the object layer cannot hold, -1 ("leave unchanged") among them: nothing written or sent.
    clearSent();
    // The values sit at the edges: 65536 is one too many, and 265536 less 200000 is that same
    // 65536. 200000 would come down to 0 and is refused, although a plain 0 is accepted further
    // down. Reading the cell after each call shows that no value was wrapped into range and
    // written.
    for (const char* image : {"-1", "-7", "65536", "265536", "200000", "2^40", "-2^40", "0/0"}) {
        EXPECT_EQ(quiet(std::string("NLG.SetObj(0, 100, 11, 12, ") + image + ")"), "0") << image;
        ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 11, 12, &tile, &obj), 1);
        EXPECT_EQ(obj, 77) << image;
    }
    // Anything still queued for alice is pushed out first, otherwise an unwanted cell update could
    // wait unseen and the check would pass wrongly.
    flush(1);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 11, 12, 265535)"), "1");
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 11, 12, &tile, &obj), 1);
    EXPECT_EQ(obj, 65535);
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 11, 12, 0)"), "1");
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 11, 12, &tile, &obj), 1);
    EXPECT_EQ(obj, 0);
    // Three kinds of bad input end differently: a cell off the floor returns 0, a value of the
    // wrong type returns -1, and nil or a missing argument raises an error.
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 900, 11, 5)"), "0");
    EXPECT_EQ(quiet("NLG.SetObj(0, 100, 11, 11, 'x')"), "-1");
    EXPECT_TRUE(has(quiet("NLG.SetObj(0, 100, 11, 11, nil)"), err(2304)));
    EXPECT_TRUE(has(quiet("NLG.SetObj(0, 100, 11, 11)"), err(LUA_MSG_ARGCOUNT)));
}

TEST_F(NlgMap, DungeonLimitOfAGeneratedFloor) {
    EXPECT_EQ(quiet("NLG.GetDungeonLimit('x')"), "-1");
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(2)"), "-2");  // no entry table
    DungeonEntry entries[2] = {};
    // The globals are pointed at a local array for this test, so they must be put back before the
    // function returns and the array is gone.
    DungeonEntry* savedTable = DungeonEntryTable;
    const int savedNum = DungeonEntryNum;
    DungeonEntryTable = entries;
    DungeonEntryNum = 2;
    ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, 4), 1);
    FloorRecord& f = MapSetTable[MAPSET_DUNGEON].floors[2];
    f.floorid = 2;
    f.seqno = 7;
    // Floor and entry are tied by the sequence number 7 that both carry. The end time lies 90
    // seconds after NowTime.sec, and the limit is the difference, so the script gets 90.
    entries[1] = DungeonEntry{1, 3, 7, NowTime.sec + 90, 0, 100, 1, 1, 0, 0, "cave"};
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(2)"), "90");
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(100)"), "-3");  // a floor of map set 0
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(3)"), "-3");    // a free slot
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(-1)"), "-3");
    // Separates two failures. With seqno -1 the floor belongs to no dungeon, which gives -3. With
    // seqno 7 restored but the matching entry no longer in use, the floor is known and its entry
    // is not, which gives -4.
    f.seqno = -1;
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(2)"), "-3");
    f.seqno = 7;
    entries[1].use = 0;  // expired and freed
    EXPECT_EQ(quiet("NLG.GetDungeonLimit(2)"), "-4");
    DungeonEntryTable = savedTable;
    DungeonEntryNum = savedNum;
}

// ---- characters on the map ------------------------------------------------------------------------

TEST_F(NlgMap, UpCharMovesTheObjectAfterAScriptChangedTheFloor) {
    ASSERT_EQ(exec("ups = 0; function OnUp(i, n) ups = ups + 1 end; NL.RegCallback('LevelUpEvent', 'OnUp')"),
              "");
    // An NPC only has its object refreshed: no level, no event.
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 14, 10);
    const int level = npc->data[CHAR_LV];
    // select('#', ...) counts the results of a call. A "0" proves that the function returned
    // nothing at all, which a plain eval could not tell from a returned nil. Other tests use it in
    // the same way.
    EXPECT_EQ(quiet("select('#', NLG.UpChar(" + std::to_string(npc->data[CHAR_INDEX]) + "))"), "0");
    EXPECT_EQ(npc->data[CHAR_LV], level);
    EXPECT_EQ(global("ups"), "0");
    // The player's floor changed by script, its x and y did not: the object goes to the new cell.
    a->data[CHAR_FLOOR] = kFloorB;
    // The reference stays good over the calls below because the refresh moves the same record from
    // cell to cell and does not replace it.
    const ObjectRecord& o = ObjectTable[obj(a)];
    quiet("NLG.UpChar(a)");
    EXPECT_EQ(o.floor, kFloorB);
    EXPECT_EQ(objOf(o, kFloorB, 10, 10), 1);
    EXPECT_EQ(objOf(o, kFloorA, 10, 10), 0);
    // A position off every floor leaves the object where it stood.
    a->data[CHAR_X] = 5000;
    quiet("NLG.UpChar(a)");
    EXPECT_EQ(o.x, 10);
    EXPECT_EQ(objOf(o, kFloorB, 10, 10), 1);
    // The string is a wrong type and gives -1, index 15 holds no character and gives -2, and nil
    // raises an error.
    EXPECT_EQ(quiet("NLG.UpChar('a')"), "-1");
    EXPECT_EQ(quiet("NLG.UpChar(15)"), "-2");
    EXPECT_TRUE(has(quiet("NLG.UpChar(nil)"), err(LUA_MSG_NILCHAR)));
}

TEST_F(NlgMap, UpCharRaisesAPlayersLevelAndItsPoints) {
    const int savedPoints = GameRules.charuppoint, savedMax = GameRules.maxlevel,
              savedList = GameRules.useexplist;
    GameRules.charuppoint = 4;
    GameRules.maxlevel = 130;
    GameRules.useexplist = 0;
    // Each handler appends "index:levels;" to its own string, so one comparison shows how often an
    // event came, for whom and with what number. Three levels gained at once must give a single
    // "index:3;" and not three entries.
    ASSERT_EQ(
        exec("ups = ''; after = ''\n"
             "function OnUp(i, n) ups = ups .. i .. ':' .. n .. ';' end\n"
             "function OnAfter(i, n) after = after .. i .. ':' .. n .. ';' end\n"
             "NL.RegCallback('LevelUpEvent', 'OnUp'); NL.RegCallback('CharaAfterUpLevelEvent', 'OnAfter')"),
        "");
    a->data[CHAR_LV] = 1;
    a->data[CHAR_LEVELUPPOINT] = 5;
    // CHAR_getLevelExp(n) is what the step to level n costs, and each step uses its cost up. The
    // sum of the costs for 2, 3 and 4 therefore lifts a level 1 character to exactly 4, with
    // nothing left for the second call.
    a->data[CHAR_EXP] = CHAR_getLevelExp(2) + CHAR_getLevelExp(3) + CHAR_getLevelExp(4);
    ASSERT_GT(CHAR_getLevelExp(4), 0);
    quiet("NLG.UpChar(a)");
    EXPECT_EQ(a->data[CHAR_LV], 4);
    // Three levels at charuppoint 4 add 12 to the 5 points already there, which makes the 17
    // expected again after the second call.
    EXPECT_EQ(a->data[CHAR_LEVELUPPOINT], 5 + 3 * 4);
    const std::string n = std::to_string(a->data[CHAR_INDEX]);
    EXPECT_EQ(global("ups"), n + ":3;");
    EXPECT_EQ(global("after"), n + ":3;");
    // Nothing more to gain: no level event, the after-event with 0 levels, the points as they were.
    quiet("NLG.UpChar(a)");
    EXPECT_EQ(a->data[CHAR_LV], 4);
    EXPECT_EQ(a->data[CHAR_LEVELUPPOINT], 17);
    EXPECT_EQ(global("ups"), n + ":3;");
    EXPECT_EQ(global("after"), n + ":3;" + n + ":0;");
    // The points are held at the int limit.
    a->data[CHAR_LEVELUPPOINT] = INT32_MAX - 1;
    a->data[CHAR_EXP] = CHAR_getLevelExp(5);
    quiet("NLG.UpChar(a)");
    EXPECT_EQ(a->data[CHAR_LV], 5);
    EXPECT_EQ(a->data[CHAR_LEVELUPPOINT], INT32_MAX);
    GameRules.charuppoint = savedPoints;
    GameRules.maxlevel = savedMax;
    GameRules.useexplist = savedList;
}

TEST_F(NlgMap, UpCharLeavesTheObjectOfACharacterAWatcherEnded) {
    // The watcher ends the NPC and makes another, whose world object may take the freed one's place:
    // the refresh must move neither.
    ASSERT_EQ(
        exec("function Place(i) Char.SetData(i, 7, 100); Char.SetData(i, 8, 16); Char.SetData(i, 9, 10)"
             "  return true end\n"
             "function Place2(i) Char.SetData(i, 7, 100); Char.SetData(i, 8, 20); Char.SetData(i, 9, 12)"
             "  return true end\n"
             "function EndIt(me, obj)\n"
             "  if victim then NL.DelNpc(victim); ended = victim; victim = nil; other = NL.CreateNpc(nil, "
             "'Place2') end\n"
             "end"),
        "");
    const int npc = std::stoi(quiet("NL.CreateNpc(nil, 'Place')"));
    ASSERT_GE(npc, 0);
    Chara* c = CHAR_getCharPointer(npc);
    const int freed = c->data[CHAR_OBJINDEX];
    ASSERT_GE(freed, 0);
    // The watch is set on bob only after the NPC exists. From here on whatever he sees nearby
    // calls EndIt, which stays idle until victim gets a value.
    ASSERT_EQ(quiet("Char.SetWatchEvent(nil, 'EndIt', b)"), "1");
    ObjectNextFree = freed;  // the next object takes the freed one's slot
    ASSERT_EQ(exec("victim = " + std::to_string(npc)), "");
    // Changing the floor by hand makes the stored position differ from the object's. UpChar then
    // has to take the object out of bob's sight, and that is what calls the watcher in the middle
    // of the refresh.
    c->data[CHAR_FLOOR] = kFloorB;
    quiet("NLG.UpChar(" + std::to_string(npc) + ")");
    EXPECT_EQ(global("ended"), std::to_string(npc)) << "the watcher ended the NPC";
    const int other = std::stoi(global("other"));
    ASSERT_GE(other, 0);
    // The test rests on this: the second NPC must really sit in the freed slot. A refresh that
    // went on with the index it read before the watcher ran would now drag this object to kFloorB
    // at 16, 10, the position of the ended NPC.
    ASSERT_EQ(CHAR_getCharPointer(other)->data[CHAR_OBJINDEX], freed);
    const ObjectRecord& o = ObjectTable[freed];
    EXPECT_EQ(o.floor, kFloorA);
    EXPECT_EQ(o.x, 20);
    EXPECT_EQ(objOf(o, kFloorA, 20, 12), 1) << "the new NPC's object stays in its cell";
    EXPECT_EQ(objOf(o, kFloorB, 16, 10), 0);
}

TEST_F(NlgMap, ActionsStepsTurnsAndIcons) {
    EXPECT_EQ(quiet("NLG.SetAction(a, 31)"), "1");
    EXPECT_EQ(a->data[CHAR_POSE], 31);
    flush(2);
    EXPECT_FALSE(sent(2).empty()) << "bob saw the action";
    clearSent();
    // WalkMove answers 0 when the step succeeds, unlike SetAction with its 1. Alice goes from y 10
    // to 11, and the step also resets the pose that SetAction left at 31 to -1.
    EXPECT_EQ(quiet("NLG.WalkMove(a, 4)"), "0");  // one step south
    EXPECT_EQ(a->data[CHAR_Y], 11);
    EXPECT_EQ(a->data[CHAR_POSE], -1);
    flush(2);
    EXPECT_FALSE(sent(2).empty()) << "bob saw the step";
    // The direction is cut to a whole number, so 4.9 acts as 4 and alice takes another step south
    // to y 12.
    EXPECT_EQ(quiet("NLG.WalkMove(a, 4.9)"), "0");
    EXPECT_EQ(a->data[CHAR_Y], 12);
    EXPECT_EQ(quiet("select(\'#\', NLG.CharLook(a, 2))"), "0");
    EXPECT_EQ(a->data[CHAR_DIR], 2);
    EXPECT_EQ(quiet("select(\'#\', NLG.CharLook('a', 2))"), "0");
    EXPECT_EQ(quiet("NLG.SetHeadIcon(a, 9)"), "1");
    EXPECT_EQ(a->data[CHAR_HEADIMAGE], 9);
    // Index -1 stands for every player here: alice's icon goes from 9 to 4, and bob, whose icon
    // was not touched before, gets 4 as well.
    EXPECT_EQ(quiet("NLG.SetHeadIcon(-1, 4)"), "1");
    EXPECT_EQ(a->data[CHAR_HEADIMAGE], 4);
    EXPECT_EQ(b->data[CHAR_HEADIMAGE], 4);
    // A wrong type gives -1. A number that names no character gives -2, and that includes 2^31,
    // one past the int range, and NaN.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.SetAction(a, 'x')", "-1"}, {"NLG.SetAction(15, 1)", "-2"},   {"NLG.WalkMove(a, nil)", "-1"},
        {"NLG.WalkMove(99, 1)", "-2"},   {"NLG.SetHeadIcon(a, {})", "-1"}, {"NLG.SetHeadIcon(2^31, 1)", "-2"},
        {"NLG.SetAction(0/0, 1)", "-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
}

TEST_F(NlgMap, PaletteEffectsAndSoundsGoToTheClient) {
    // With the last argument left out SetPal fills in the second field of the message itself,
    // while ChangePal below sends both of its values as given.
    EXPECT_EQ(quiet("NLG.SetPal(a, 5)"), "1");
    EXPECT_EQ(named(1, "bJg"), std::vector<std::string>({"bJg 5 5a "}));
    clearSent();
    EXPECT_EQ(quiet("NLG.ChangePal(a, 1, 2)"), "1");
    EXPECT_EQ(named(1, "bJg"), std::vector<std::string>({"bJg 1 2 "}));
    EXPECT_EQ(quiet("NLG.Effect(a, 3, 62)"), "1");
    EXPECT_EQ(named(1, "zzd").size(), 1u);
    EXPECT_EQ(quiet("NLG.PlaySe(a, 7, 8, 9)"), "0");
    EXPECT_EQ(named(1, "murD"), std::vector<std::string>({"murD 7 8 9 "}));
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 14, 10);
    // The two ways of having no client are kept apart: a character with connection number -1 gives
    // -3. Bob keeps his connection number but its table entry is marked unused, which gives -4.
    npc->data[CHAR_FD] = -1;
    const std::string n = std::to_string(npc->data[CHAR_INDEX]);
    ConnectTable[2].use = 0;
    const struct {
        std::string call;
        const char* result;
    } cases[] = {
        {"NLG.SetPal(" + n + ", 5)", "-3"}, {"NLG.Effect(" + n + ", 1, 1)", "-3"},
        {"NLG.SetPal(b, 5)", "-4"},         {"NLG.Effect(b, 1, 1)", "-4"},
        {"NLG.SetPal(a, 'x')", "-1"},       {"NLG.SetPal(a, 1, 'x')", "-1"},
        {"NLG.Effect(a, 1, nil)", "-1"},    {"NLG.SetPal(15, 1)", "-2"},
        {"NLG.Effect(15, 1, 1)", "-2"},     {"NLG.PlaySe(" + n + ", 1, 2, 3)", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    // PlaySe answers 0 even for an NPC without a client, so an index that names no character
    // cannot be told by a return code and is raised as an error. Its console line carries a source
    // path that is checked too.
    EXPECT_TRUE(has(quiet("NLG.PlaySe(15, 1, 1, 1)"), kInvalidCharIndexGbk));
    EXPECT_TRUE(has(quiet("NLG.PlaySe(-1, 1, 1, 1)"), kInvalidCharIndexGbk));
    std::string printed;
    EXPECT_TRUE(has(quiet("NLG.PlaySe(9999, 1, 1, 1)", &printed), kInvalidCharIndexGbk));
    EXPECT_TRUE(has(printed, "ext/NLG.cpp")) << printed;
    EXPECT_TRUE(has(quiet("NLG.PlaySe('a', 1, 1, 1)"), err(LUA_MSG_BADARG1)));
    EXPECT_TRUE(has(quiet("NLG.PlaySe(a, 1, 1)"), err(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(quiet("NLG.SetPal(a)"), err(LUA_MSG_ARGCOUNT)));
}

// ---- engine services ------------------------------------------------------------------------------

TEST_F(NlgMap, EngineServices) {
    // The bounds are given the wrong way round on purpose: Rand(5, 1) must draw from 1 to 5, both
    // ends included. Fifty draws make a value outside that range likely to show.
    for (int i = 0; i < 50; ++i) {
        const int r = std::stoi(eval("NLG.Rand(5, 1)"));
        EXPECT_GE(r, 1);
        EXPECT_LE(r, 5);
    }
    EXPECT_EQ(eval("NLG.Rand(3, 3)"), "3");
    EXPECT_EQ(eval("NLG.Rand(3, 'x')"), "-1");
    EXPECT_NE(eval("NLG.Rand(-2^40, 2^40)").find_first_of("0123456789"), std::string::npos);  // held to int
    // The clock is set by hand, so the phases do not depend on when the test runs. The loop only
    // shows that script and battle code agree, and the fixed 3 below pins one phase to a known
    // value.
    for (int sec : {988284391, 988284391 + 1300, 988284391 + 3000, 988284391 + 5000}) {
        NowTime.sec = sec;
        EXPECT_EQ(eval("NLG.GetGameTime()"), std::to_string(BATTLE_AI_getDayPhase())) << sec;
    }
    NowTime.sec = 988284391 + 1300;
    EXPECT_EQ(eval("NLG.GetGameTime()"), "3");
    const struct {
        const char* call;
        int sleep;
    } sleeps[] = {{"NLG.LowCpuUsage(7)", 7},
                  {"NLG.LowCpuUsage(-5)", -1},
                  {"NLG.LowCpuUsage(1000)", 1000},
                  {"NLG.LowCpuUsage()", -1},
                  {"NLG.LowCpuUsage(1, 2)", -1},
                  {"NLG.LowCpuUsage(0/0)", -1},
                  {"NLG.LowCpuUsage(2^40)", 0x7fffffff}};
    for (const auto& s : sleeps) {
        // Reset before each call, so that a call that leaves the setting alone would show as 10.
        // Negative numbers, NaN and a wrong number of arguments all end as -1, and 2^40 is held at
        // the largest int.
        GameRules.sleepms = 10;
        EXPECT_EQ(eval(std::string("select('#', ") + s.call + ")"), "0") << s.call;
        EXPECT_EQ(GameRules.sleepms, s.sleep) << s.call;
    }
}

// The worker threads read the pause while a script on the main loop changes it.
TEST_F(NlgMap, LowCpuUsageReachesAWorkerReadingThePause) {
    // The pause is set to something other than 42 before the thread starts, so the worker cannot
    // finish until the script call has taken effect. If the change never reached it, join would
    // not return.
    GAMERULES_setSleepMs(10);
    std::thread worker([] {
        while (GAMERULES_sleepMs() != 42) std::this_thread::yield();
    });
    EXPECT_EQ(eval("select('#', NLG.LowCpuUsage(42))"), "0");
    worker.join();
    EXPECT_EQ(GAMERULES_sleepMs(), 42);
}

TEST_F(NlgMap, PetRandomShotSwitchAndIds) {
    // With two arguments the first is an id and the second decides whether that id is listed: 1 or
    // true adds it, 0 or false removes it.
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(3, 1))"), "0");
    EXPECT_TRUE(BATTLE_isPetRandomShotListed(3));
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(3, 0))"), "0");
    EXPECT_FALSE(BATTLE_isPetRandomShotListed(3));
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(4, true))"), "0");
    EXPECT_TRUE(BATTLE_isPetRandomShotListed(4));
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(4, false))"), "0");
    EXPECT_FALSE(BATTLE_isPetRandomShotListed(4));
    // A fraction is not zero: it adds, as any number other than 0 does.
    for (const char* on : {"0.5", "-0.25", "1e-9", "2^40"}) {
        EXPECT_EQ(eval(std::string("select('#', NLG.SetPetRandomShot(5, ") + on + "))"), "0") << on;
        EXPECT_TRUE(BATTLE_isPetRandomShotListed(5)) << on;
        EXPECT_EQ(eval("select('#', NLG.SetPetRandomShot(5, 0))"), "0");
        EXPECT_FALSE(BATTLE_isPetRandomShotListed(5)) << on;
    }
    EXPECT_EQ(eval("select('#', NLG.SetPetRandomShot(5, 0.5))"), "0");
    // -0.0 equals 0 when compared as a number, so it must remove the id that the line before has
    // just added.
    EXPECT_EQ(eval("select('#', NLG.SetPetRandomShot(5, -0.0))"), "0");
    EXPECT_FALSE(BATTLE_isPetRandomShotListed(5));
    // With a single argument the call sets the general switch and names no id: true is stored as 1
    // and 0 as 0.
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(true))"), "0");
    EXPECT_EQ(BATTLE_getPetRandomShotSwitch(), 1);
    EXPECT_EQ(eval("select(\'#\', NLG.SetPetRandomShot(0))"), "0");
    EXPECT_EQ(BATTLE_getPetRandomShotSwitch(), 0);
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot('on')"), err(LUA_MSG_BADARG1)));
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot(-1, 1)"), err(LUA_MSG_BADARG)));
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot('x', 1)"), err(LUA_MSG_BADARG)));
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot(3, 'x')"), err(LUA_MSG_BADARG2)));
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot()"), err(LUA_MSG_BADARG)));
    EXPECT_TRUE(has(eval("NLG.SetPetRandomShot(1, 2, 3)"), err(LUA_MSG_BADARG)));
}

TEST_F(NlgMap, RaisingCallsKeepTheStackHeight) {
    // An error raised out of a C function skips the rest of that function, including its clean-up.
    // The loop runs each failing call a thousand times under pcall, so even one slot left behind
    // per call would show clearly in the height afterwards.
    const int top = lua_gettop(L);
    const std::string out = maptest::captured([&] {
        EXPECT_EQ(exec("for i = 1, 1000 do\n"
                       "  pcall(NLG.PlaySe, 'x', 1, 1, 1); pcall(NLG.SetObj, 0, 100, 1, 1, nil)\n"
                       "  pcall(NLG.GetArgNpc, a); pcall(NLG.SetPetRandomShot, 'x')\n"
                       "  pcall(NL.CreateNpc, nil); pcall(Char.GiveItem, nil, 1)\n"
                       "end"),
                  "");
    });
    EXPECT_EQ(lua_gettop(L), top);
}

// ---- script-made NPCs -----------------------------------------------------------------------------

TEST_F(NlgMap, LuaNpcIsMadeByItsInitFunction) {
    // One function for each way an initialisation can end: accept, accept after moving the NPC,
    // refuse, raise an error, or try to delete the NPC that is being made. notfn is a table, so
    // the name exists but cannot be called.
    ASSERT_EQ(exec("notfn = {}\n"
                   "function Stay(i) seen = i; return true end\n"
                   "function Place(i) Char.SetData(i, 7, 100); Char.SetData(i, 8, 16); Char.SetData(i, 9, 10)"
                   "  return true end\n"
                   "function Refuse(i) return false end\n"
                   "function Fail(i) error('boom') end\n"
                   "function Gone(i) goneDel = NL.DelNpc(i); return false end\n"),
              "");
    const CharaListStats before = CHAR_getListStats(2);
    std::string printed;
    // -3 means that no init function was found and -4 that one ran but refused or failed. Five
    // failed calls follow each other here, so an entry lost by any of them would raise the count
    // compared below.
    EXPECT_EQ(quiet("NL.CreateNpc(nil, 'notfn')", &printed), "-3");
    EXPECT_TRUE(has(printed, "NPC_Lua_Create err: Unable to get the initialization function: notfn"))
        << printed;
    EXPECT_EQ(quiet("NL.CreateNpc(nil, 5)"), "-3");
    EXPECT_EQ(quiet("NL.CreateNpc(nil, 'Refuse')"), "-4");
    EXPECT_EQ(quiet("NL.CreateNpc(nil, 'Fail')"), "-4");
    EXPECT_EQ(quiet("NL.CreateNpc(nil, 'Gone')"), "-4");  // it stays: deleting it is refused
    EXPECT_EQ(global("goneDel"), "0");
    EXPECT_EQ(CHAR_getListStats(2).taken, before.taken) << "every failure gave its entry back";

    const int stay = std::stoi(quiet("NL.CreateNpc(nil, 'Stay')", &printed));
    ASSERT_GE(stay, 0);
    EXPECT_TRUE(printedMsg(printed, "[LUA]成功创建NPC index = " + std::to_string(stay))) << printed;
    EXPECT_EQ(global("seen"), std::to_string(stay));
    // Stay changes nothing, so these are the values the engine fills in before it calls the init
    // function. The function's name must not remain in the character's work store once the NPC is
    // made.
    const Chara* s = CHAR_getCharPointer(stay);
    EXPECT_EQ(s->data[CHAR_WHICHTYPE], CHAR_TYPENPC);
    EXPECT_STREQ(CHAR_getChar(s, CHAR_NAME), "NPC");
    EXPECT_EQ(s->data[CHAR_BASEIMAGENUMBER], 100000);
    EXPECT_EQ(s->data[CHAR_MAPID], 0);
    EXPECT_EQ(s->data[CHAR_FLOOR], kNpcFloor);
    EXPECT_EQ(s->data[CHAR_X], 20);
    EXPECT_EQ(s->data[CHAR_Y], 90);
    EXPECT_EQ(s->data[CHAR_DIR], 3);
    EXPECT_EQ(ExtData_getString(CHAR_getWorkStore(s), "LUA_CHAR_INITFUNC"), nullptr);
    ASSERT_GE(s->data[CHAR_OBJINDEX], 0);
    EXPECT_EQ(ObjectTable[s->data[CHAR_OBJINDEX]].floor, kNpcFloor);

    clearSent();
    const int placed = std::stoi(quiet("NL.CreateNpc(nil, 'Place')"));
    ASSERT_GE(placed, 0);
    // The object index is kept in a local because after the deletion the NPC can no longer be
    // asked for it, and the slot itself is then checked to be free.
    const int o = CHAR_getCharPointer(placed)->data[CHAR_OBJINDEX];
    EXPECT_EQ(ObjectTable[o].floor, kFloorA);
    EXPECT_EQ(ObjectTable[o].x, 16);
    flush(1);
    EXPECT_FALSE(sent(1).empty()) << "alice saw the new NPC";

    EXPECT_EQ(quiet("NL.DelNpc(" + std::to_string(placed) + ")", &printed), "1");
    EXPECT_TRUE(printedMsg(printed, "[LUA]删除NPC成功,index = " + std::to_string(placed))) << printed;
    EXPECT_EQ(ObjectTable[o].type, OBJTYPE_NOUSE);
    // A second deletion finds no character and gives 0. The two functions differ on a wrong type,
    // -1 from DelNpc and 0 from DelArgNpc, but DelArgNpc also removes an NPC made by an init
    // function.
    const struct {
        std::string call;
        const char* result;
    } cases[] = {
        {"NL.DelNpc(" + std::to_string(placed) + ")", "0"},
        {"NL.DelNpc('x')", "-1"},
        {"NL.DelNpc(a)", "0"},  // a logged-in player is never deleted here
        {"NL.DelArgNpc('x')", "0"},
        {"NL.DelArgNpc(2^40)", "0"},
        {"NL.DelArgNpc(" + std::to_string(stay) + ")", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    EXPECT_TRUE(a->data[CHAR_USE]);
    EXPECT_TRUE(has(quiet("NL.CreateNpc(nil)"), err(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(quiet("NL.DelNpc()"), err(LUA_MSG_ARGCOUNT)));
}

TEST_F(NlgMap, ArgumentNpcsComeFromANewSpawnRule) {
    const std::string doc = quiet("NL.CreateArgNpc('healer', 'cure|10', 'Doc', 100300, 0, 100, 16, 12, 4)");
    const int i = std::stoi(doc);
    ASSERT_GE(i, 0) << doc;
    const Chara* c = CHAR_getCharPointer(i);
    EXPECT_STREQ(CHAR_getChar(c, CHAR_NAME), "Doc");
    EXPECT_EQ(c->data[CHAR_DIR], 4);
    EXPECT_EQ(c->data[CHAR_X], 16);
    // The NPC stores the index of the rule that made it, and through it the tests reach the rule.
    // The rule's type matches "Healer" although the script wrote 'healer', so the case of the name
    // does not matter.
    const int row = c->data[CHAR_NPC_CREATEINDEX];
    EXPECT_EQ(rules[static_cast<size_t>(row)].type, NPC_findTypeByName("Healer"));
    EXPECT_EQ(rules[static_cast<size_t>(row)].flags, 0);
    EXPECT_EQ(rules[static_cast<size_t>(row)].lastGenSec, NowTime.sec);
    EXPECT_EQ(eval("NLG.GetArgNpc(" + doc + ")"), "cure|10");

    // A new argument: also longer than the rule's own buffer.
    EXPECT_EQ(quiet("NL.SetArgNpc(" + doc + ", 'heal|20')"), "0");
    EXPECT_EQ(eval("NLG.GetArgNpc(" + doc + ")"), "heal|20");
    const std::string longArg(100, 'z');
    EXPECT_EQ(quiet("NL.SetArgNpc(" + doc + ", '" + longArg + "')"), "0");
    EXPECT_EQ(eval("NLG.GetArgNpc(" + doc + ")"), longArg);
    // The character holds a bare pointer to the rule's text. A long text moves that storage, so
    // the pointer must be set again with every change, or it would still point to the old place.
    // The change back to the short 'x' tests the other direction.
    EXPECT_STREQ(CHAR_getPtr<const char>(c, CHAR_NPC_ARGUMENT_PTR), longArg.c_str());
    EXPECT_EQ(quiet("NL.SetArgNpc(" + doc + ", 'x')"), "0");
    EXPECT_STREQ(CHAR_getPtr<const char>(c, CHAR_NPC_ARGUMENT_PTR), "x");

    // The codes for CreateArgNpc are -2 for an unknown type, -3 for a place that does not exist
    // and -1 for a wrong argument type. SetArgNpc gives -2 when the index is no argument NPC, and
    // the player a counts as such.
    const struct {
        std::string call;
        const char* result;
    } cases[] = {
        {"NL.CreateArgNpc('nosuchtype', '', 'n', 1, 0, 100, 1, 1, 0)", "-2"},
        {"NL.CreateArgNpc('healer', '', 'n', 1, 0, 100, 999, 1, 0)", "-3"},
        {"NL.CreateArgNpc('healer', '', 'n', 1, 0, 777, 1, 1, 0)", "-3"},
        {"NL.CreateArgNpc('healer', 5, 'n', 1, 0, 100, 1, 1, 0)", "-1"},
        {"NL.CreateArgNpc('healer', '', 'n', 'x', 0, 100, 1, 1, 0)", "-1"},
        {"NL.CreateArgNpc('healer', '', 'n', 1, 0, 100, 1, 1, 0, 'f')", "-1"},
        {"NL.SetArgNpc(a, 'x')", "-2"},
        {"NL.SetArgNpc(99, 'x')", "-2"},
        {"NL.SetArgNpc(" + doc + ", 5)", "-1"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
    EXPECT_TRUE(has(quiet("NL.CreateArgNpc('healer', '', 'n', 1, 0, 100, 1, 1)"), err(LUA_MSG_ARGCOUNT)));
    EXPECT_TRUE(has(quiet("NLG.GetArgNpc(a)"), kInvalidCharIndexGbk));
    EXPECT_TRUE(has(quiet("NLG.GetArgNpc(-1)"), kInvalidCharIndexGbk));
    EXPECT_TRUE(has(quiet("NLG.GetArgNpc('x')"), err(LUA_MSG_BADARG1)));

    // An enemy whose slots happen to hold the rule's number is no NPC of the rule.
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 20, 20);
    enemy->data[CHAR_NPC_CREATEINDEX] = row;
    EXPECT_EQ(quiet("NL.SetArgNpc(" + std::to_string(enemy->data[CHAR_INDEX]) + ", 'y')"), "-2");
    // The refused call must not have reached the rule through the enemy's copied number either:
    // the healer's argument is still the "x" set earlier.
    EXPECT_STREQ(CHAR_getPtr<const char>(c, CHAR_NPC_ARGUMENT_PTR), "x");
    // A Lua NPC was made by no rule: its argument text is empty.
    ASSERT_EQ(exec("function Stay(i) return true end"), "");
    const std::string lua = quiet("NL.CreateNpc(nil, 'Stay')");
    EXPECT_EQ(eval("NLG.GetArgNpc(" + lua + ")"), "");

    // The tenth argument is the rule's flags.
    const int j = std::stoi(quiet("NL.CreateArgNpc('Healer', '', 'n2', 1, 0, 100, 18, 12, 0, 5)"));
    ASSERT_GE(j, 0);
    EXPECT_EQ(rules[static_cast<size_t>(CHAR_getCharPointer(j)->data[CHAR_NPC_CREATEINDEX])].flags, 5);
}

TEST_F(NlgMap, FailedLuaNpcInitialisationGivesBackTheEntryAndItsItems) {
    // Has to be registered before an init function calls it. A name unknown to Lua would raise an
    // error, and GiftStay would then fail for the wrong reason.
    lua_register(L, "GiveTestItem", luaGiveTestItem);
    ASSERT_EQ(exec("function GiftRefuse(i) GiveTestItem(i); return false end\n"
                   "function GiftFail(i) GiveTestItem(i); error('boom') end\n"
                   "function GiftStay(i) GiveTestItem(i); return true end\n"),
              "");
    const CharaListStats before = CHAR_getListStats(2);
    const int items = ITEM_getUsedCount();
    // The gift itself works: a made NPC keeps its item until it is deleted.
    const std::string kept = quiet("NL.CreateNpc(nil, 'GiftStay')");
    // Without this first case the checks below would prove little: if the gift never worked, the
    // item count would stay level in the failing cases too.
    ASSERT_GE(std::stoi(kept), 0) << kept;
    EXPECT_EQ(ITEM_getUsedCount(), items + 1);
    EXPECT_EQ(quiet("NL.DelNpc(" + kept + ")"), "1");
    EXPECT_EQ(ITEM_getUsedCount(), items);
    // The two functions leave by different routes, a false result and a raised error, and both
    // must give back the item as well as the character entry.
    for (const char* fn : {"GiftRefuse", "GiftFail"}) {
        EXPECT_EQ(quiet(std::string("NL.CreateNpc(nil, '") + fn + "')"), "-4") << fn;
        EXPECT_EQ(ITEM_getUsedCount(), items) << fn << ": the item went with the NPC";
        EXPECT_EQ(CHAR_getListStats(2).taken, before.taken) << fn << ": the entry is free again";
    }
}

TEST_F(NlgMap, SetArgNpcRemovesTheNpcWhoseInitialisationFails) {
    const CharaListStats before = CHAR_getListStats(2);
    const int items = ITEM_getUsedCount();
    const std::string doc = quiet("NL.CreateArgNpc('healer', 'cure', 'Doc', 100300, 0, 100, 16, 12, 4)");
    const int i = std::stoi(doc);
    ASSERT_GE(i, 0) << doc;
    Chara* c = CHAR_getCharPointer(i);
    // Remembered before the removal, because the checks afterwards look at the object slot itself
    // and at the cell where it stood.
    const int obj = c->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);
    ASSERT_EQ(objOf(ObjectTable[obj], kFloorA, 16, 12), 1);
    // Creation went through with the normal initialisation. Only now is it swapped for one that
    // gives an item and refuses, so it is SetArgNpc, which runs the initialisation again, that
    // meets the failure and has to remove a finished NPC.
    CHAR_setCallback<CharInitHandler>(c, CHAR_INITFUNC_PTR, &giftThenRefuse);
    EXPECT_EQ(quiet("NL.SetArgNpc(" + doc + ", 'heal')"), "-4");
    EXPECT_EQ(c->data[CHAR_USE], 0);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE) << "its world object went with it";
    EXPECT_EQ(objOf(ObjectTable[obj], kFloorA, 16, 12), 0) << "the cell no longer holds it";
    EXPECT_EQ(CHAR_getListStats(2).taken, before.taken) << "its entry is free again";
    EXPECT_EQ(ITEM_getUsedCount(), items) << "the item its initialisation gave went with it";
    EXPECT_EQ(quiet("NL.DelNpc(" + doc + ")"), "0");
}

TEST_F(NlgMap, WatchHandlerMakesNpcsWhileAnArgumentNpcAppears) {
    lua_register(L, "CreateLockWouldHang", luaCreateLockWouldHang);
    ASSERT_EQ(exec("function Stay(i) return true end\n"
                   "function W(i)\n"
                   "  if seen then return end\n"
                   "  if CreateLockWouldHang() then seen = 'hang'; return end\n"
                   "  seen = NL.CreateNpc(nil, 'Stay') .. ',' ..\n"
                   "         NL.CreateArgNpc('healer', '', 'w', 1, 0, 100, 17, 12, 0)\n"
                   "end\n"),
              "");
    // Bob stands at 12, 10, close to where the healer appears, so his handler runs while
    // NL.CreateArgNpc is still at work and the create lock is held.
    ASSERT_EQ(eval("Char.SetWatchEvent(nil, 'W', b)"), "1");
    const std::string doc = quiet("NL.CreateArgNpc('healer', 'cure', 'Doc', 100300, 0, 100, 16, 12, 4)");
    EXPECT_GE(std::stoi(doc), 0) << doc;
    // The expected value is an index, a comma and -3, for example "5,-3". The Lua NPC can be made
    // inside the running generation, whereas a second argument NPC needs a new rule and is
    // refused. Stay leaves its NPC on kNpcFloor, away from bob.
    const std::string seen = global("seen");
    ASSERT_NE(seen, "nil") << "bob's watch handler saw the new NPC";
    ASSERT_NE(seen, "hang") << "the handler's NL.CreateNpc would wait on the lock its own thread holds";
    const size_t comma = seen.find(',');
    ASSERT_NE(comma, std::string::npos) << seen;
    EXPECT_GE(std::stoi(seen.substr(0, comma)), 0) << "the handler made its Lua NPC";
    EXPECT_EQ(seen.substr(comma + 1), "-3") << "no new spawn rule inside a generation";
    EXPECT_FALSE(NPC_isGenerating());
    // Asking from this thread is allowed now, as it should no longer hold the lock. A success
    // takes the lock, so it is given back at once.
    ASSERT_TRUE(NpcCreateLock.try_lock()) << "the lock is free again";
    NpcCreateLock.unlock();
}

TEST_F(NlgMap, NpcsAndEnemiesInBattleAreNotDeleted) {
    ASSERT_EQ(exec("function Stay(i) return true end"), "");
    Chara* npc = CHAR_getCharPointer(std::stoi(quiet("NL.CreateNpc(nil, 'Stay')")));
    ASSERT_NE(npc, nullptr);
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 20, 20);
    ASSERT_NE(enemy, nullptr);
    const struct {
        const char* del;
        // Both functions are tried on both kinds of character. Every call in the loop is refused,
        // so the two pointers stay usable for all four rows.
        Chara* c;
    } cases[] = {{"NL.DelNpc", npc}, {"NL.DelArgNpc", npc}, {"NL.DelNpc", enemy}, {"NL.DelArgNpc", enemy}};
    for (const auto& k : cases) {
        const std::string call = std::string(k.del) + "(" + std::to_string(k.c->data[CHAR_INDEX]) + ")";
        k.c->data[CHAR_BATTLEMODE] = 1;
        EXPECT_EQ(quiet(call), "0") << call;
        EXPECT_TRUE(k.c->data[CHAR_USE]) << call;
        EXPECT_GE(k.c->data[CHAR_OBJINDEX], 0) << call;
    }
    for (Chara* c : {npc, enemy}) {
        // With battle mode back at 0 the same characters can be deleted, which shows that the
        // battle alone was the reason for the refusals.
        c->data[CHAR_BATTLEMODE] = 0;
        EXPECT_EQ(quiet("NL.DelNpc(" + std::to_string(c->data[CHAR_INDEX]) + ")"), "1");
    }
}

TEST_F(NlgMap, GetArgNpcReadsOnlyTheRuleThatMadeTheNpc) {
    // A text longer than the rule's own buffer lives in a block of its own.
    const std::string longArg(NPC_CREATE_INLINE_ARG_SIZE + 10, 'l');
    const std::string old =
        quiet("NL.CreateArgNpc('healer', '" + longArg + "', 'Old', 1, 0, 100, 16, 12, 0)");
    ASSERT_GE(std::stoi(old), 0) << old;
    const int row = CHAR_getCharPointer(std::stoi(old))->data[CHAR_NPC_CREATEINDEX];
    EXPECT_EQ(eval("NLG.GetArgNpc(" + old + ")"), longArg);
    // Its rule is freed and given to the next argument NPC.
    NPC_releaseCreateArg(&rules[static_cast<size_t>(row)]);
    rules[static_cast<size_t>(row)].use = 0;
    const std::string fresh = quiet("NL.CreateArgNpc('healer', 'new', 'New', 1, 0, 100, 18, 12, 0)");
    ASSERT_GE(std::stoi(fresh), 0) << fresh;
    // Without this reuse the test would prove nothing: old and fresh must name the same rule for a
    // lookup by index alone to go wrong.
    ASSERT_EQ(CHAR_getCharPointer(std::stoi(fresh))->data[CHAR_NPC_CREATEINDEX], row);
    // A Lua NPC whose slot names the rule was not made by it either.
    ASSERT_EQ(exec("function Stay(i) return true end"), "");
    const std::string lua = quiet("NL.CreateNpc(nil, 'Stay')");
    CHAR_getCharPointer(std::stoi(lua))->data[CHAR_NPC_CREATEINDEX] = row;
    // Three NPCs now carry the same rule index and only fresh was made by the rule as it stands.
    // The other two must read as empty, not as "new".
    const struct {
        std::string npc;
        const char* arg;
    } cases[] = {{old, ""}, {fresh, "new"}, {lua, ""}};
    for (const auto& k : cases) EXPECT_EQ(eval("NLG.GetArgNpc(" + k.npc + ")"), k.arg) << k.npc;
}

TEST_F(NlgMap, ScriptBattleNeedsAPlayerAndAKnownEnemy) {
    LuaVsEnemy enemies[LUA_VSENEMY_NUM];
    // Every slot is first marked with -1, so that slot 0 is the only one that names an enemy and
    // no slot holds an uninitialised value.
    for (LuaVsEnemy& e : enemies) e = {-1, 0, 0};
    enemies[0] = {1, 5, 1};
    EXPECT_EQ(NPC_Lua_CreateVsEnemy(L, nullptr, nullptr, nullptr, enemies), -6);
    EXPECT_EQ(NPC_Lua_CreateVsEnemy(L, a, nullptr, "Prepare", enemies), -1);
    // The refused call must leave alice out of battle mode, otherwise she would be stuck in a
    // battle that was never made.
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
}

}  // namespace
