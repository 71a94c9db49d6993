// Item boxes on real tables: the rate rows and the refill times, the entries of the dungeons with their
// counts, placing boxes on generated floors of map set 1, the rank tables built from the sample's item
// data, the prize pools of the three boxes and the giving of prizes, opening a box for a party, keys
// in front of chests and "ItemboxEX" NPCs, and the box handlers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_item.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_box.h"
#include "item/item_handlers.h"
#include "item/item_services.h"
#include "lua/npc_lua.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// The connections of the two test players, alice and bob. `messages(fd)` reads what one of them
// was sent, so each test can tell who got which text.
constexpr int kFd = 1, kOtherFd = 2;
// alice's cell. bob stands one cell east of her, and the tests lay chests and boxes one cell
// north.
constexpr int kX = 20, kY = 20;
constexpr int kSword1 = 18701, kSword2 = 18702, kSword3 = 18703;  // category 0, ranks 1-3
constexpr int kHerb = 18711;                                      // category 2, rank 1
constexpr int kRuby = 18761, kSapphire = 18762;                   // rare, ranks 2 and 3
// The key's template argument names the chest it fits. The old key fits another chest, so on
// kChest it ends in message 841.
constexpr int kChest = 18601, kKey = 18602, kOldKey = 18603;
constexpr int kPilot = 19010;
// The id of the single dungeon configuration that `dungeonFloors` installs. The floors are
// allocated under the same id.
constexpr int kCfgId = 5;
// A type written over the pilot item's own, so that a rebuild of the rank tables finds no pilot
// item.
constexpr int kTypeOther = 26;

// Sets up a world with two players, the sample's item templates, the rank tables and four box
// entries, and gives the tests helpers for laying items, filling bags and reading results back. A
// typical test queues the random draws, calls one box function and then checks items, floor
// objects, gold, messages and logs. Much of the state is global to the server (item, object, entry
// and configuration tables), so SetUp resets what the tests count on and TearDown unhooks it.
// Queued draws are used up in call order, so a test has to push them in the order the code asks
// for them.
class ItemBox : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    // The order matters: the rank tables are built from the templates and so follow the item file,
    // the entry number is set before the box module starts, and the log paths are set before the
    // logs open.
    void SetUp() override {
        ItemFixture::SetUp();
        // The object array of the base fixture is replaced by one of 256 entries, few enough for a
        // test to fill it completely.
        OBJECT_endObjectArray();
        SetupConfig.objnum = 256;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        GameRules.maxgoldhave = 1;  // 10,000 gold
        FUNCTION_initTable();
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        std::string out = maptest::captured([] { EXPECT_EQ(ITEM_initRankTable(), 1); });
        // Read by the init below: four dungeons fit the entry table, and a fifth is refused in the
        // entries test.
        SetupConfig.itemboxentrynum = 4;
        // The answer is 0 because the mimic's encounter is missing, yet the entry table is ready
        // and the tests go on with it.
        out = maptest::captured([] { EXPECT_EQ(ITEMBOX_init(), 0); });  // no encounter 611 here
        EXPECT_NE(out.find("not found mimic encountarray"), std::string::npos) << out;
        // Without rate rows the wait between refills is 60 seconds, which the third case of the
        // rate test checks.
        ITEMBOX_geneBoxRateNum = 0;
        // A fixed seed makes the draws repeat from run to run wherever a test queues none of its
        // own.
        UTIL_seedThreadRandom(7);
        // Both logs go to the temporary folder, since the prize tests read them back.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        std::snprintf(LogTypeTable[LOG_GOLD].path, sizeof LogTypeTable[LOG_GOLD].path, "%s",
                      tmp.file("gold.log").c_str());
        maptest::captured([] { LOG_openAll(); });
        a = hero(kFd, "alice", kX, kY);
        b = hero(kOtherFd, "bob", kX + 1, kY);
        clearSent();
    }
    // The logs close before their paths are emptied, and the dungeon table is unhooked because it
    // points into this fixture object, which is about to go. The base fixture comes last, as its
    // world was there first.
    void TearDown() override {
        closeScript();
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        DungeonConfigTable = nullptr;
        DungeonConfigNum = 0;
        MAP_freeMapSet(MAPSET_DUNGEON);
        ITEM_endItemSets();
        ItemFixture::TearDown();
    }
    // Makes a player who faces east (direction 2) with every item slot empty. An empty slot holds
    // -1, and the helpers and the check of the seeded run rely on that value.
    Chara* hero(int fd, const char* name, int x, int y) {
        Chara* p = bagPlayer(fd, name, x, y);
        p->data[CHAR_DIR] = 2;
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) p->data[CHAR_ITEMINDEX + s] = -1;
        return p;
    }
    // Map set 1 with generated floors of the dungeon configuration kCfgId: (group, level) each, every
    // cell walkable but the border.
    void dungeonFloors(const std::vector<std::pair<int, int>>& floors) {
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE. The old map set is freed first, which lets a test
        // start from known floors.
        MAP_freeMapSet(MAPSET_DUNGEON);
        constexpr int capacity = 16;
        ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, capacity), 1);
        MapSet& s = MapSetTable[MAPSET_DUNGEON];
        // The id index is allocated and filled by hand, one entry for each of the 16 possible
        // floors, with -1 for "no floor".
        s.idIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * capacity));
        for (int i = 0; i < capacity; ++i) s.idIndex[i] = -1;
        s.idIndexSize = capacity;
        config_.cfgId = kCfgId;
        // The table is just the address of a member, with one row. It stays valid as long as the
        // fixture does, and TearDown clears it.
        DungeonConfigTable = &config_;
        DungeonConfigNum = 1;
        for (const auto& [group, level] : floors) {
            const int f = MAP_autodungeon_allocFloor(kCfgId, group, level, 12, 12, "cave");
            ASSERT_GT(f, 0);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) MAP_setTileAndObj(MAPSET_DUNGEON, f, x, y, 100, 0);
            // Ids are kept in the order of the argument: for {7, 15}, {7, 15}, {8, 30} the floor
            // of group 8 is floorIds_[2].
            floorIds_.push_back(f);
        }
    }
    // The item lying on each object of map set 1.
    static std::vector<int> boxesOnDungeons() {
        // The result holds item indexes, not object indexes, in the order of the object table.
        std::vector<int> out;
        for (int o = 0; o < ObjectTableNum; ++o)
            if (ObjectTable[o].type == OBJTYPE_ITEM && ObjectTable[o].mapid == MAPSET_DUNGEON)
                out.push_back(ObjectTable[o].index);
        return out;
    }
    // A live item made from the sample's template, lying at (x, y) of the town.
    int lay(int id, int x, int y) {
        // The checks here are EXPECT because ASSERT cannot be used in a function that returns a
        // value. A failed creation is reported and the test runs on.
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        EXPECT_GE(ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, x, y, 0), 0);
        return item;
    }
    // Links item and character both ways: the slot names the item and the item names its owner.
    // With only one of the two set, the ownership check of the seeded run would fail. The slot is
    // expected to be empty, as its old content is not looked at.
    int give(Chara* c, int slot, int id) {
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        ITEM_setCharPointer(item, c);
        return item;
    }
    static int slotItem(Chara* c, int slot) { return CHAR_getItemIndex(__FILE__, __LINE__, c, slot); }
    // The ids of the items in the bag.
    static std::vector<int> bagIds(Chara* c) {
        std::vector<int> out;
        // Starts behind the equipment slots and follows slot order, so the expected lists in the
        // tests depend on which slot a prize landed in.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
            const int i = slotItem(c, s);
            if (i > 0) out.push_back(ITEM_getInt(i, ITEMSET_ID));
        }
        return out;
    }
    static std::string msg(int id) { return TRANSLATE_getText(id); }
    // The expected message for a text with a %s in it, built from the same translated text the
    // server uses. A text with a number goes through `fmtInt` instead.
    static std::string fmt(int id, const char* s) {
        char buf[256];
        std::snprintf(buf, sizeof buf, TRANSLATE_getText(id), s);
        return buf;
    }
    static std::string fmtInt(int id, int v) {
        char buf[256];
        std::snprintf(buf, sizeof buf, TRANSLATE_getText(id), v);
        return buf;
    }
    // Counts the used entries from index 1, since index 0 never stands for an item here. Comparing
    // the count before and after a failed call shows whether an item was left behind.
    static int liveItems() {
        int n = 0;
        for (int i = 1; i < ITEM_itemNum; ++i) n += ITEM_itemArray[i].used ? 1 : 0;
        return n;
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    // DungeonConfigTable points here after `dungeonFloors`.
    DungeonConfig config_{};
    std::vector<int> floorIds_;
};

// ---- rates and entries ---------------------------------------------------------------------------

TEST_F(ItemBox, RateRowsSortHighestFirstAndSetTheRefillTime) {
    const std::string path = tmp.file("geneboxrate.txt");
    // Two good rows among a comment, an empty line, a line without numbers and a Windows line end.
    // The bad line is reported as a syntax error, but the read still answers 1.
    testenv::writeFile(path, "# rates\n10\t120\n\nbad\n50\t30\r\n");
    std::snprintf(SetupConfig.geneboxratefile, sizeof SetupConfig.geneboxratefile, "%s", path.c_str());
    const std::string out = maptest::captured([] { EXPECT_EQ(ITEMBOX_readGeneBoxRateFile(), 1); });
    EXPECT_NE(out.find("Syntax Error"), std::string::npos) << out;
    ASSERT_EQ(ITEMBOX_geneBoxRateNum, 2);
    // The file lists 10 before 50. After the sort the row 50/30 comes first and 10/120 second.
    EXPECT_EQ(ITEMBOX_geneBoxRateTable[0].threshold, 50);
    EXPECT_EQ(ITEMBOX_geneBoxRateTable[1].seconds, 120);
    // The comparison is positive when its first argument has the lower threshold, which puts the
    // higher one in front.
    const GeneBoxRate lo{10, 0}, hi{50, 0};
    EXPECT_GT(ITEMBOX_compareGeneRate(&lo, &hi), 0);
    EXPECT_LT(ITEMBOX_compareGeneRate(&hi, &lo), 0);
    EXPECT_EQ(ITEMBOX_compareGeneRate(&lo, &lo), 0);

    // Two dungeons of ten boxes each, by the wanted total alone (no entry is a candidate).
    const struct {
        // The wait comes from the share of wanted boxes that exist, against the highest row it
        // reaches. 4 of 20 is 20%, which passes 10 but not 50: 120 s. 12 of 20 is 60%: 30 s. 1 of
        // 20 is 5%, below both rows: 60 s. A wanted total of 0 takes the top row's 30 s.
        int rows;
        int exist;
        int total;
        int wait;
    } cases[] = {{2, 4, 20, 120}, {2, 12, 20, 30}, {0, 4, 20, 60}, {2, 0, 0, 30}, {2, 1, 20, 60}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.exist);
        ITEMBOX_geneBoxRateNum = k.rows;
        ITEMBOX_existCount = k.exist;
        ITEMBOX_maxCount = k.total;
        // A refill time of 0 has long passed, so the step has to work out a new one.
        ITEMBOX_nextRefill = 0;
        ITEMBOX_secondStep();
        EXPECT_EQ(ITEMBOX_nextRefill, static_cast<int32_t>(NowTime.sec) + k.wait);
        // With no dungeon registered nothing can be placed, so the step moves the time and leaves
        // the count alone.
        EXPECT_EQ(ITEMBOX_existCount, k.exist);
    }
    ITEMBOX_geneBoxRateNum = 2;
    // The good file is emptied and the path then points to a file that does not exist, so the rows
    // still in use can only come from the first read.
    testenv::writeFile(path, "");
    std::snprintf(SetupConfig.geneboxratefile, sizeof SetupConfig.geneboxratefile, "%s", "/nonexistent/rate");
    maptest::captured([] { EXPECT_EQ(ITEMBOX_readGeneBoxRateFile(), 0); });
    EXPECT_EQ(ITEMBOX_geneBoxRateNum, 2);  // a failed reload keeps the rows in use
}

TEST_F(ItemBox, EntriesCountRegisteredDungeonsAndTheirLiveBoxes) {
    EXPECT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 7, 10), 1);
    EXPECT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 8, 5), 1);
    EXPECT_EQ(ITEMBOX_countEntriesInUse(), 2);
    EXPECT_EQ(ITEMBOX_maxCount, 15);
    // No floors exist in this test, so the live boxes are written by hand. The entry's count and
    // the overall count are kept in step, as placing a box would do.
    ITEMBOX_entryTable[0].liveBoxes = 3;
    ITEMBOX_existCount = 3;
    // Neither an unknown group nor the right group on another map set matches an entry, so both
    // calls leave the counts as they are.
    ITEMBOX_decBoxCount(MAPSET_DUNGEON, 9);  // no such dungeon
    ITEMBOX_decBoxCount(MAPSET_NORMAL, 7);
    EXPECT_EQ(ITEMBOX_existCount, 3);
    ITEMBOX_decBoxCount(MAPSET_DUNGEON, 7);
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 2);
    EXPECT_EQ(ITEMBOX_existCount, 2);
    // A box that was never counted does not take the counts below zero.
    ITEMBOX_existCount = 0;
    // The entry of dungeon 8 has no live box and the overall count is 0 as well. Both have to stay
    // at 0.
    ITEMBOX_decBoxCount(MAPSET_DUNGEON, 8);
    EXPECT_EQ(ITEMBOX_entryTable[1].liveBoxes, 0);
    EXPECT_EQ(ITEMBOX_existCount, 0);
    // Back to the two live boxes that entry 0 still holds, before its dungeon expires.
    ITEMBOX_existCount = 2;
    // Expiry: the wanted total drops at once, the boxes on floors are still counted.
    ITEMBOX_removeDungeonEntry(MAPSET_DUNGEON, 7);
    // 15 wanted boxes less the 10 of dungeon 7.
    EXPECT_EQ(ITEMBOX_maxCount, 5);
    EXPECT_EQ(ITEMBOX_existCount, 2);
    EXPECT_EQ(ITEMBOX_entryTable[0].inUse, 0);
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 0);
    // Dungeon 8 keeps its entry, so three of the four are free, among them the one that dungeon 7
    // gave up. Groups 10, 11 and 12 take them.
    for (int g = 10; g < 13; ++g) EXPECT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, g, 1), 1);
    EXPECT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 13, 1), 0);  // four entries, all in use
    EXPECT_EQ(ITEMBOX_countEntriesInUse(), 4);
}

// ---- generation ----------------------------------------------------------------------------------

TEST_F(ItemBox, GenerationFillsEachDungeonOnceThenOnlyTheRefillServesIt) {
    // Two floors belong to group 7 and one to group 8. A dungeon entry is registered by group, so
    // its boxes may land on either floor of group 7.
    ASSERT_NO_FATAL_FAILURE(dungeonFloors({{7, 15}, {7, 15}, {8, 30}}));
    // A group without floors answers -1.
    EXPECT_EQ(MAP_getRandomDungeonFloorOfGroup(9), -1);
    const std::set<int> group7{floorIds_[0], floorIds_[1]};
    // Twenty draws make it likely that a floor of the wrong group would show up if the draw could
    // reach it.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(group7.count(MAP_getRandomDungeonFloorOfGroup(7)));
    EXPECT_EQ(MAP_getRandomDungeonFloorOfGroup(8), floorIds_[2]);

    ASSERT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 7, 3), 1);
    // Each step places one box, so the count runs 1, 2, 3. The first fill does not wait for the
    // refill time, as no time passes between the steps.
    for (int pass = 0; pass < 3; ++pass) {
        ITEMBOX_secondStep();
        EXPECT_EQ(ITEMBOX_existCount, pass + 1);
    }
    // The entry has its three boxes, so the first fill places nothing more and the entry is marked
    // as filled.
    EXPECT_EQ(ITEMBOX_generateLoop(1), 0);
    EXPECT_EQ(ITEMBOX_entryTable[0].filled, 1);
    const std::vector<int> boxes = boxesOnDungeons();
    ASSERT_EQ(boxes.size(), 3u);
    for (const int box : boxes) {
        const int id = ITEM_getInt(box, ITEMSET_ID);
        EXPECT_TRUE(id == ITEMBOX_ID_COMMON || id == ITEMBOX_ID_GOLDEN || id == ITEMBOX_ID_SILVER) << id;
        // 15 x 0.1 + 1 is 2.5, stored as the whole number 2.
        EXPECT_EQ(ITEM_getInt(box, ITEMSET_VAR3), 2);  // level 15 x 0.1 + 1
        EXPECT_STREQ(ITEM_getChar(box, ITEMSET_WATCHFUNC), "");
        // The item leads to its floor object, which knows the floor and the cell.
        const ObjectRecord& o = ObjectTable[ITEM_itemArray[box].part.worldObjIndex];
        EXPECT_TRUE(group7.count(o.floor));
        EXPECT_EQ(MAP_walkAble(MAPSET_DUNGEON, o.floor, o.x, o.y), 1);
        // Row 0 and column 0 are border, where a box could not be reached.
        EXPECT_GE(o.x, 1);
        EXPECT_GE(o.y, 1);
    }
    // A box opened: the first fill is over, only the timed refill places the next one.
    ITEMBOX_decBoxCount(MAPSET_DUNGEON, 7);
    // Argument 1 asks for the first fill, which passes over an entry marked as filled even when a
    // box is missing. Argument 0 is the timed refill, which brings the dungeon back to three.
    EXPECT_EQ(ITEMBOX_generateLoop(1), 0);
    EXPECT_EQ(ITEMBOX_generateLoop(0), 1);
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 3);
}

TEST_F(ItemBox, GenerationEventAndFailuresChangeNoCount) {
    ASSERT_NO_FATAL_FAILURE(dungeonFloors({{7, 1}}));
    openScript(nullptr);
    // The event function records its map set, item id and rank in `seen` and answers whatever the
    // global `answer` holds, so each step below changes only that global.
    ASSERT_EQ(exec("function onGen(m, f, id, r) seen = m .. ',' .. id .. ',' .. r; return answer end"), "");
    NPC_Lua_RegisterEvent("ItemBoxGenerateEvent", "onGen");
    // An id of -1 keeps the drawn box, and the second value replaces its rank: VAR3 becomes 7.
    ASSERT_EQ(exec("answer = {-1, 7}"), "");
    ASSERT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 7, 5), 1);
    ASSERT_EQ(ITEMBOX_generateLoop(1), 1);
    std::vector<int> boxes = boxesOnDungeons();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ITEM_getInt(boxes[0], ITEMSET_VAR3), 7);
    // The event sees the rank before its own answer is applied: level 1 gives 1 x 0.1 + 1 = 1.1,
    // stored as 1. The recorded id is that of the box on the floor, so the -1 left it unchanged.
    EXPECT_EQ(eval("seen"), "1," + std::to_string(ITEM_getInt(boxes[0], ITEMSET_ID)) + ",1");
    // A table with an id alone is enough. The string in the next step is no usable answer, and the
    // box is placed all the same.
    ASSERT_EQ(exec("answer = {18004}"), "");
    ASSERT_EQ(ITEMBOX_generateLoop(1), 1);
    ASSERT_EQ(exec("answer = 'nonsense'"), "");
    ASSERT_EQ(ITEMBOX_generateLoop(1), 1);
    boxes = boxesOnDungeons();
    // At least one rather than exactly one, because the other draws may turn out silver by
    // themselves.
    EXPECT_GE(std::count_if(boxes.begin(), boxes.end(),
                            [](int i) { return ITEM_getInt(i, ITEMSET_ID) == ITEMBOX_ID_SILVER; }),
              1)
        << "the event's id replaces the drawn one";
    // An error inside the event is logged, and the box is placed regardless.
    ASSERT_EQ(exec("function onGen() error('boom') end"), "");
    const std::string out = maptest::captured([] { EXPECT_EQ(ITEMBOX_generateLoop(1), 1); });
    EXPECT_NE(out.find("[LUA] ItemBoxGenerateEvent error:"), std::string::npos) << out;
    // Four calls placed four boxes of the five wanted. One is still missing, so the failures
    // tested next cannot be explained by a full dungeon.
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 4);

    // The item table full: nothing placed, nothing counted, nothing left behind.
    NPC_Lua_RemoveEvent("ItemBoxGenerateEvent");
    std::vector<int> filler;
    // Takes item indexes until none is left.
    for (int i = ITEM_allocItemIndex(); i > 0; i = ITEM_allocItemIndex()) filler.push_back(i);
    const int live = liveItems();
    EXPECT_EQ(ITEMBOX_generateLoop(1), 0);
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 4);
    EXPECT_EQ(liveItems(), live);
    // The indexes go back before the next part, which needs a box to be made and then fail to find
    // a place.
    for (const int i : filler) ITEM_releaseItemIndex(__FILE__, __LINE__, i);

    // The object table full: the box that has no place is deleted, nothing counted.
    std::vector<int> objects;
    // Piles of gold on one town cell use up the object table while the item table still has room.
    for (int o = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, 1, 1, 5); o >= 0;
         o = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, 1, 1, 5))
        objects.push_back(o);
    // Counted anew, as the filler released above is no longer part of the total.
    const int liveNow = liveItems();
    maptest::captured([] { EXPECT_EQ(ITEMBOX_generateLoop(1), 0); });
    EXPECT_EQ(ITEMBOX_entryTable[0].liveBoxes, 4);
    EXPECT_EQ(liveItems(), liveNow);
    for (const int o : objects) OBJECT_removeObject(o);

    // A dungeon whose floors are gone loses its entry.
    ASSERT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 9, 2), 1);
    // Group 7 is made to look complete, so the loop has only the entry of group 9 left to serve.
    ITEMBOX_entryTable[0].filled = 1;
    ITEMBOX_entryTable[0].liveBoxes = 5;
    EXPECT_EQ(ITEMBOX_generateLoop(1), 0);
    EXPECT_EQ(ITEMBOX_entryTable[1].inUse, 0);
    // 5 + 2 while both are registered, and 5 again once group 9 is gone.
    EXPECT_EQ(ITEMBOX_maxCount, 5);
}

// ---- rank tables ----------------------------------------------------------------------------------

TEST_F(ItemBox, RankTablesFileBoxItemsByCategoryAndLevel) {
    // Every older sample item is a rank-1 box item too: cell (0, 1) holds ids 2, 3, 10, 11, 13 and
    // the first sword, in template order.
    const auto cell = [](int category, int rank) {
        std::vector<int> ids;
        for (int k = 0; k < ITEM_getRankCellCount(category, rank); ++k)
            ids.push_back(ITEM_getRankCellId(category, rank, k));
        return ids;
    };
    EXPECT_EQ(cell(0, 1), (std::vector<int>{2, 3, 10, 11, 13, kSword1}));
    EXPECT_EQ(cell(0, 2), std::vector<int>{kSword2});
    EXPECT_EQ(cell(2, 1), (std::vector<int>{12, 14, kHerb}));
    // The cell has six items at positions 0 to 5, so position 6 is past its end and answers -1.
    EXPECT_EQ(ITEM_getRankCellId(0, 1, 6), -1);
    EXPECT_EQ(ITEM_getRankCellId(6, 2, 0), kRuby);
    EXPECT_EQ(ITEM_getRankCellId(6, 3, 0), kSapphire);
    EXPECT_EQ(ITEM_getRankCellCount(7, 1), 0);
    // VAR1 of a template is set by the build: 0 for the sword filed under category 0, and -1 for
    // the chest, which is not filed.
    EXPECT_EQ(ITEM_itemSetArray[ITEM_getItemSetIndex(kSword1)].part.data[ITEMSET_VAR1], 0);
    EXPECT_EQ(ITEM_itemSetArray[ITEM_getItemSetIndex(kChest)].part.data[ITEMSET_VAR1], -1);
    EXPECT_EQ(ITEM_getPilotItemCount(), 1);
    EXPECT_EQ(ITEM_getRandomPilotItem(), kPilot);

    // A box item of level 0 is reported and not filed; without pilot items the builder gets 19010.
    ItemPart& cons = ITEM_itemSetArray[ITEM_getItemSetIndex(ITEMBOX_ID_CONSOLATION)].part;
    // The consolation item gets the box flag while its level stays 0, and the only pilot item
    // loses its type. Both changes are made to the templates and show only after the tables are
    // built again.
    cons.data[ITEMSET_INBOX_FLG] = 1;
    ITEM_itemSetArray[ITEM_getItemSetIndex(kPilot)].part.data[ITEMSET_TYPE] = kTypeOther;
    const std::string out = maptest::captured([] { EXPECT_EQ(ITEM_initRankTable(), 1); });
    EXPECT_NE(out.find("item rank error"), std::string::npos) << out;
    EXPECT_EQ(cons.data[ITEMSET_VAR1], -1);
    // Category 5 still holds its two items alone, so the consolation item did not slip in at rank
    // 1.
    EXPECT_EQ(cell(5, 1), (std::vector<int>{4, 18751}));
    std::string pilot =
        maptest::captured([] { EXPECT_EQ(ITEM_getRandomPilotItem(), ITEMBOX_PILOT_FALLBACK); });
    EXPECT_NE(pilot.find("PilotItem Err"), std::string::npos);
}

TEST_F(ItemBox, RankDrawsReachOnlyTheBoxRankAndTheBonus) {
    const struct {
        // Category 0 holds six items of rank 1 (k 0 to 5), then kSword2 at k = 6 and kSword3 at k
        // = 7. A roll of 50 adds no bonus, so rank 1 ends at k = 5, the first sword. A roll of 91
        // opens rank 2 to it, and 99 reaches rank 3 even from rank 0. A rank of 40 is beyond the
        // table and draws from what there is.
        int rank;
        int bonusRoll;
        int pick;  // k among the items of ranks 1 .. r (-1: no k is drawn)
        int want;
    } cases[] = {{1, 50, 5, kSword1},  {1, 91, 6, kSword2}, {1, 99, 7, kSword3}, {2, 96, 7, kSword3},
                 {40, 10, 7, kSword3}, {0, 50, -1, -1},     {3, 50, 0, 2},       {0, 99, 7, kSword3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rank * 1000 + k.bonusRoll);
        QueuedRandom q;
        // The bonus roll is drawn first and the position after it. Where no item can be reached,
        // no position is drawn, so none is queued.
        q.push(k.bonusRoll);
        if (k.pick >= 0) q.push(k.pick);
        std::string out = maptest::captured([&] { EXPECT_EQ(ITEM_drawRankItem(0, k.rank), k.want); });
        // Rank 0 is reported in both of its cases, even where the bonus still finds an item.
        if (k.rank == 0) {
            EXPECT_NE(out.find("item rank err 0"), std::string::npos) << out;
        }
    }
    QueuedRandom q;
    // The rare category begins at rank 2. Without a bonus, a rank-1 draw has nothing to pick and
    // answers -1.
    q.push(50);
    const std::string none = maptest::captured([] { EXPECT_EQ(ITEM_drawRankItem(6, 1), -1); });
    EXPECT_NE(none.find("(1)"), std::string::npos) << none;  // the rank the draw searched
}

TEST_F(ItemBox, PoolsFollowTheBoxKindAndReceiverCount) {
    const struct {
        int box;
        // With n receivers a common box holds 6 - n consolation items among its ten entries: 5 for
        // one, 1 for five. The chest follows the same rule, with 4 for two. Silver has 8 + 2
        // entries whatever n is in these tests, and golden has 8 + n: 13 for five and 9 for one.
        int n;
        int size;
        int consolation;
    } cases[] = {{ITEMBOX_ID_COMMON, 1, 10, 5},
                 {ITEMBOX_ID_COMMON, 5, 10, 1},
                 {ITEMBOX_ID_SILVER, 3, 10, 0},
                 {ITEMBOX_ID_GOLDEN, 5, 13, 0},
                 {kChest, 2, 10, 4}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box * 10 + k.n);
        int pool[ITEMBOX_POOL_MAX];
        int size = 0;
        // The output is captured because a draw that finds nothing writes to the log.
        maptest::captured([&] { size = ITEMBOX_fillBoxPool(k.box, k.n, 3, pool); });
        ASSERT_EQ(size, k.size);
        // The consolation items come first in the pool. The prize test counts on that when it
        // picks a starting entry.
        for (int i = 0; i < size; ++i) {
            if (i < k.consolation)
                EXPECT_EQ(pool[i], ITEMBOX_ID_CONSOLATION);
            else
                EXPECT_NE(pool[i], ITEMBOX_ID_CONSOLATION);
        }
    }
    // The rare draws of a golden box come from the rare category only.
    int pool[ITEMBOX_POOL_MAX];
    QueuedRandom q;
    // One draw of 61 settles a gold entry, with no further draws.
    for (int i = 0; i < 8; ++i) q.push(61);  // eight gold entries
    q.push(50).push(1);                      // the rare draw: no bonus, the second of ranks 1-3
    maptest::captured([&] { EXPECT_EQ(ITEMBOX_fillBoxPool(ITEMBOX_ID_GOLDEN, 1, 3, pool), 9); });
    // Entries 0 to 7 are gold, so the rare item is at 8. Position 0 of the rare category is the
    // ruby and position 1 the sapphire.
    EXPECT_EQ(pool[8], kSapphire);
}

// ---- prizes ---------------------------------------------------------------------------------------

TEST_F(ItemBox, PrizesAreItemsOrGoldOneEach) {
    {
        // A common box for one: five consolation items, a rank-1 sword and four gold entries; the start
        // lands on the sword, which comes out at full durability.
        QueuedRandom q;
        // One draw for each consolation entry, at pool positions 0 to 4.
        for (int i = 0; i < 5; ++i) q.push(0);
        // Entry 5 is an item: after the first draw, 50 gives no bonus and 5 picks the last of the
        // six rank-1 items, kSword1.
        q.push(1).push(50).push(5);
        for (int i = 0; i < 4; ++i) q.push(61);
        q.push(5).push(50).push(95);  // the start, the made item's judge roll, its wear
        Chara* one[] = {a};
        maptest::captured([&] { ITEMBOX_giveBoxItems(one, 1, ITEMBOX_ID_COMMON, 1); });
        ASSERT_EQ(bagIds(a), std::vector<int>{kSword1});
        const int sword = slotItem(a, CHAR_ITEMSLOT_BAG);
        // The wear queued as 95 must not show: a prize is handed over unworn.
        EXPECT_EQ(ITEM_getInt(sword, ITEMSET_DURABILITY), ITEM_getInt(sword, ITEMSET_MAXDURABILITY));
        EXPECT_EQ(messages(kFd), std::vector<std::string>{fmt(506, ITEM_getNamePtrByJudge(sword))});
    }
    // The log is buffered, so it has to be flushed before the file is read.
    LOG_flushAll();
    EXPECT_NE(testenv::readFile(LogTypeTable[LOG_ITEM].path).find("GetBossBox"), std::string::npos);
    clearSent();
    {
        // Gold: the first entry met is a gold entry; rank 2 x 150 + 20.
        QueuedRandom q;
        for (int i = 0; i < 8; ++i) q.push(61);
        q.push(50).push(50);  // two rare draws at rank 1 find nothing
        // The start at entry 0 meets gold, and the two draws after it make the amount: 150 + 20 =
        // 170.
        q.push(0).push(150).push(20);
        Chara* one[] = {b};
        b->data[CHAR_GOLD] = 100;
        maptest::captured([&] { ITEMBOX_giveBoxItems(one, 1, ITEMBOX_ID_SILVER, 1); });
        EXPECT_EQ(b->data[CHAR_GOLD], 100 + 170);
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{fmtInt(839, 170)});
    }
    clearSent();
    {
        // Two receivers win the same rare item.
        QueuedRandom q;
        for (int i = 0; i < 8; ++i) q.push(61);
        // Each pair is a rare draw without a bonus that picks position 0, so entries 8 and 9 are
        // both the ruby.
        q.push(50).push(0).push(50).push(0);
        // For each receiver a start and the judge roll of the made item: a starts at entry 8, b at
        // entry 9.
        q.push(8).push(50).push(9).push(50);
        Chara* two[] = {a, b};
        maptest::captured([&] { ITEMBOX_giveBoxItems(two, 2, ITEMBOX_ID_SILVER, 3); });
        // alice still carries the sword from the first part, in the slot before the ruby.
        EXPECT_EQ(bagIds(a), (std::vector<int>{kSword1, kRuby}));
        EXPECT_EQ(bagIds(b), std::vector<int>{kRuby});
    }
    clearSent();
    {
        // A full bag turns an item prize into 1 gold.
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            if (slotItem(b, s) < 0) give(b, s, ITEMBOX_ID_CONSOLATION);
        const int gold = b->data[CHAR_GOLD];
        QueuedRandom q;
        // Nothing is queued, so each draw is 0. The start at entry 0 meets a consolation item, for
        // which the bag has no room.
        q.setFallback(0);
        Chara* one[] = {b};
        maptest::captured([&] { ITEMBOX_giveBoxItems(one, 1, ITEMBOX_ID_COMMON, 1); });
        EXPECT_EQ(b->data[CHAR_GOLD], gold + 1);
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{fmtInt(839, 1)});
    }
}

// ---- opening, keys and handlers ------------------------------------------------------------------

TEST_F(ItemBox, OpeningGivesThePartyLootUnlessTheBoxIsAMimic) {
    openScript(nullptr);
    // alice opens the boxes and bob shares the loot as a member of her party.
    makeParty(a, {b});
    ASSERT_EQ(
        exec("function onRate(c, m, f, x, y, box, rate, id) seen = rate .. ',' .. id; return answer end\n"
             "function onLoot(c) if c == skip then return 1 end return 0 end"),
        "");
    // The rate event is told the box's own rate and its id, and its answer can replace the rate.
    // The loot event is asked for each member, and an answer of 1 leaves that member out.
    NPC_Lua_RegisterEvent("ItemBoxEncountRateEvent", "onRate");
    NPC_Lua_RegisterEvent("ItemBoxLootEvent", "onLoot");
    const struct {
        int box;
        const char* answer;
        bool loot;
        // What the rate event should have recorded, as "rate,id": common boxes come with a rate of
        // 10, golden with 0 and silver with 50.
        const char* seen;
    } cases[] = {{ITEMBOX_ID_COMMON, "0", true, "10,18002"},
                 {ITEMBOX_ID_GOLDEN, "100", true, "0,18003"},
                 {ITEMBOX_ID_SILVER, "nil", true, "50,18004"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.box);
        ASSERT_EQ(exec(std::string("answer = ") + k.answer), "");
        clearSent();
        const int box = lay(k.box, kX, kY - 1);
        // Read before the opening, because the item that leads to its floor object is gone
        // afterwards.
        const int obj = ITEM_itemArray[box].part.worldObjIndex;
        QueuedRandom q;
        // Silver gets nil from the event and keeps its rate of 50, so a roll of 60 gives loot.
        q.push(k.box == ITEMBOX_ID_SILVER ? 60 : 99);  // r: above a rate of 50, below 100
        q.setFallback(0);
        maptest::captured([&] { ITEMBOX_open(a, box); });
        EXPECT_EQ(eval("seen"), k.seen);
        // The box disappears as an item and as a floor object. If one of them stayed, the floor
        // would show a box without an item, or an item would lie nowhere.
        EXPECT_FALSE(ITEM_itemArray[box].used);
        EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
        // Both members get the text of the opening, then the one for their own prize.
        for (int fd : {kFd, kOtherFd}) {
            const auto m = messages(fd);
            ASSERT_EQ(m.size(), 2u) << fd;
            EXPECT_EQ(m[0], msg(838));
        }
    }
    // A member the loot event leaves out gets nothing.
    ASSERT_EQ(exec("answer = 0; skip = " + std::to_string(b->data[CHAR_INDEX])), "");
    clearSent();
    const int box = lay(ITEMBOX_ID_COMMON, kX, kY - 1);
    QueuedRandom q;
    q.push(99);
    q.setFallback(0);
    maptest::captured([&] { ITEMBOX_open(a, box); });
    EXPECT_EQ(messages(kFd).size(), 2u);
    // bob is still told that the box was opened, but no prize message follows.
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{msg(838)});
}

TEST_F(ItemBox, KeysOpenTheChestInFrontOnly) {
    a->data[CHAR_DIR] = 0;  // facing north: (kX, kY - 1)
    const int fx = kX, fy = kY - 1;
    const struct {
        const char* name;
        int keyId;
        // A key's argument lists the chest ids it opens, separated by commas. An empty element in
        // the list does no harm, and an empty argument opens nothing.
        const char* argument;  // nullptr: the template's
        std::vector<int> chests;
        bool used;  // a unit of the key went and a chest opened
        // 838 reports an opened box, 841 a key that does not fit and 843 that there is no chest in
        // front.
        int message;
    } cases[] = {
        {"fits", kKey, nullptr, {kChest}, true, 838},
        {"wrong key", kOldKey, nullptr, {kChest}, false, 841},
        {"nothing in front", kKey, nullptr, {}, false, 843},
        {"second of two fits", kKey, "18002,,18601", {ITEMBOX_ID_COMMON, kChest}, true, 838},
        {"empty argument", kKey, "", {kChest}, false, 841},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clearSent();
        std::vector<int> chests;
        for (const int id : k.chests) {
            const int c = lay(id, fx, fy);
            // Each laid item gets the same type, so the cases differ only in ids, keys and number
            // of chests.
            ITEM_setInt(c, ITEMSET_TYPE, 27);
            chests.push_back(c);
        }
        const int key = give(a, 9, k.keyId);
        // With two units a used key is left with one, so the item is still there to be read.
        ITEM_setInt(key, ITEMSET_REMAIN, 2);
        if (k.argument) ITEM_setChar(key, ITEMSET_ARGUMENT, k.argument);
        QueuedRandom q;
        q.setFallback(0);
        maptest::captured([&] { ITEMBOX_useKey(a, a, 9, -1); });
        EXPECT_EQ(ITEM_getInt(key, ITEMSET_REMAIN), k.used ? 1 : 2);
        const auto m = messages(kFd);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], msg(k.message));
        if (!chests.empty()) {
            // The last chest laid is the one that opens. In the case with two, the key's argument
            // lists both ids, yet one use opens one chest and takes one unit, and the other stays.
            EXPECT_EQ(ITEM_itemArray[chests.back()].used != 0, !k.used);
            if (chests.size() > 1) {
                EXPECT_TRUE(ITEM_itemArray[chests[0]].used);
            }
        }
        for (const int c : chests)
            if (ITEM_itemArray[c].used) {
                // What is still lying there is cleared for the next case. The floor object goes
                // first, as its index is read from the item.
                CHAR_ObjectDelete(ITEM_itemArray[c].part.worldObjIndex);
                ITEM_deleteItem(c, __FILE__, __LINE__);
            }
        // The slot is emptied before the item is deleted, so that it never names a dead item.
        CHAR_unsetItem(__FILE__, __LINE__, a, 9);
        ITEM_deleteItem(key, __FILE__, __LINE__);
    }
    // An item that is no key does nothing at all.
    clearSent();
    const int sword = give(a, 9, kSword1);
    ITEMBOX_useKey(a, a, 9, -1);
    EXPECT_TRUE(messages(kFd).empty());
    EXPECT_EQ(slotItem(a, 9), sword);
}

TEST_F(ItemBox, AKeyOpensAnItemboxExNpcByItsOwnId) {
    a->data[CHAR_DIR] = 2;  // facing east: bob's cell, where the NPC stands too
    Chara* npc = placeChara(1, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorA, kX + 1, kY);
    // Marks the character as an "ItemboxEX" NPC. bob shares its cell and is no chest, so the
    // search has to get past him.
    npc->data[CHAR_WHICHTYPE] = 73;
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, static_cast<char*>(nullptr));  // a chest that gives nothing
    npc->data[CHAR_NPC_WORK + 0] = 4242;
    // The NPC holds the id of the key that opens it. The key's own argument is emptied below, so
    // only this id can match.
    npc->data[CHAR_NPC_WORK + 1] = kKey;
    const int key = give(a, 9, kKey);
    ITEM_setChar(key, ITEMSET_ARGUMENT, "");
    ITEM_setInt(key, ITEMSET_REMAIN, 2);
    ITEMBOX_useKey(a, a, 9, -1);
    EXPECT_EQ(ITEM_getInt(key, ITEMSET_REMAIN), 1);
    clearSent();
    EXPECT_EQ(npc->data[CHAR_NPC_WORK + 4], 1);  // opened: closed until its loop shows it again
    // The mark is cleared by hand, as no NPC loop runs here. Otherwise the second try would meet a
    // chest already opened.
    npc->data[CHAR_NPC_WORK + 4] = 0;
    npc->data[CHAR_NPC_WORK + 1] = 1;  // no longer its key
    ITEMBOX_useKey(a, a, 9, -1);
    EXPECT_EQ(ITEM_getInt(key, ITEMSET_REMAIN), 1);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{msg(841)});
}

TEST_F(ItemBox, BoxHandlersOpenOnPickUpAndNeedKeysInTheBag) {
    // A chest refuses the pick-up and stays; a box opens and refuses it too.
    const int chest = lay(kChest, kX, kY - 1);
    // A refusal of -1 leaves the chest on the floor for a key.
    EXPECT_EQ(ITEMBOX_prepickupfunc(a, chest), -1);
    EXPECT_TRUE(ITEM_itemArray[chest].used);
    const int box = lay(ITEMBOX_ID_GOLDEN, kX + 2, kY);
    QueuedRandom q;
    q.setFallback(0);
    // The box is opened and deleted inside the call. The -1 then stops the pick-up, which would
    // otherwise go on with an item that no longer exists.
    maptest::captured([&] { EXPECT_EQ(ITEMBOX_prepickupfunc(a, box), -1); });
    EXPECT_FALSE(ITEM_itemArray[box].used);
    EXPECT_EQ(messages(kFd).front(), msg(838));

    // A box that reached the bag leaves it again as it opens.
    clearSent();
    const int carried = give(a, 12, ITEMBOX_ID_GOLDEN);
    maptest::captured([&] { ITEMBOX_pickupfunc(a, carried); });
    // The slot must be empty as well as the item gone, or the bag would name a deleted item.
    EXPECT_EQ(slotItem(a, 12), -1);
    EXPECT_FALSE(ITEM_itemArray[carried].used);

    clearSent();
    // Slot 8 holds nothing, which the player is told with message 836.
    ITEMBOX_usefunc(a, a, 8, 0);
    EXPECT_EQ(messages(kFd), std::vector<std::string>{msg(836)});
    clearSent();
    // Slot numbers outside the range send the player nothing. The two calls together write one
    // line to the log.
    const std::string out = maptest::captured([&] {
        ITEMBOX_usefunc(a, a, 5000, 0);
        ITEMBOX_usefunc(a, a, -1, 0);
    });
    EXPECT_TRUE(messages(kFd).empty());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// ---- a seeded run with the item table nearly full ---------------------------------------------------

// Every live item lies in exactly one place (a slot of its owner or a floor object that stands for it),
// every slot holds -1 or a live item of its character, and gold grew only by the logged prizes.
class ItemBoxRun : public ItemBox {
  protected:
    // Run after each step. `filler` names the indexes the test took only to fill the item table:
    // they are in use but lie nowhere, so they are left out of the count of places.
    void expectSound(const std::set<int>& filler, int goldBefore, const char* step) {
        SCOPED_TRACE(step);
        // One counter per item index, raised for each slot and each floor object that names the
        // item.
        std::vector<int> places(static_cast<size_t>(ITEM_itemNum), 0);
        for (Chara* c : {a, b})
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int i = slotItem(c, s);
                if (i == -1) continue;
                ASSERT_TRUE(i > 0 && i < ITEM_itemNum && ITEM_itemArray[i].used) << s;
                // The link back to the owner is checked too, since a slot could name an item that
                // belongs to the other player.
                EXPECT_EQ(ITEM_getCharPointer(i), c);
                ++places[static_cast<size_t>(i)];
            }
        for (int o = 0; o < ObjectTableNum; ++o)
            if (ObjectTable[o].type == OBJTYPE_ITEM) {
                const int i = ObjectTable[o].index;
                ASSERT_TRUE(i > 0 && i < ITEM_itemNum && ITEM_itemArray[i].used) << o;
                // Object and item must name each other. Two objects for one item would fail here
                // for one of them.
                EXPECT_EQ(ITEM_itemArray[i].part.worldObjIndex, o);
                ++places[static_cast<size_t>(i)];
            }
        for (int i = 1; i < ITEM_itemNum; ++i)
            if (ITEM_itemArray[i].used && !filler.count(i)) {
                // 0 means an item that lies nowhere and can never be freed, 2 an item that is in
                // two places at once.
                EXPECT_EQ(places[static_cast<size_t>(i)], 1) << i;
            }
        LOG_flushAll();
        // The log covers the whole run, so the sum is compared with the gold gained since its
        // start, not since the last step.
        const std::string log = testenv::readFile(LogTypeTable[LOG_GOLD].path);
        long long logged = 0;
        // Each amount stands in brackets after a colon. Only entries whose closing bracket is
        // followed by " :GetBossBox" are added up, and the number ends at the bracket.
        for (size_t p = log.find(":("); p != std::string::npos; p = log.find(":(", p + 2))
            if (log.compare(log.find(')', p), 13, ") :GetBossBox") == 0)
                logged += std::stoll(log.substr(p + 2));
        EXPECT_EQ(a->data[CHAR_GOLD] + b->data[CHAR_GOLD] - goldBefore, logged);
    }
};

TEST_F(ItemBoxRun, SeededBoxesKeysAndGenerationKeepEveryItemInOnePlace) {
    ASSERT_NO_FATAL_FAILURE(dungeonFloors({{7, 25}}));
    makeParty(a, {b});
    ASSERT_EQ(ITEMBOX_addDungeonEntry(MAPSET_DUNGEON, 7, 6), 1);
    std::set<int> filler;
    // Takes the whole item table, after which eight indexes are given back. With so few free, many
    // steps run into a full table halfway through.
    for (int i = ITEM_allocItemIndex(); i > 0; i = ITEM_allocItemIndex()) filler.insert(i);
    const auto freeSome = [&](int n) {
        while (n-- > 0 && !filler.empty()) {
            ITEM_releaseItemIndex(__FILE__, __LINE__, *filler.begin());
            filler.erase(filler.begin());
        }
    };
    freeSome(8);
    // alice faces north, towards the cell where the chests of case 2 are laid.
    a->data[CHAR_DIR] = 0;
    const int goldBefore = a->data[CHAR_GOLD] + b->data[CHAR_GOLD];
    int opened = 0;
    // The test's choices have a generator of their own, apart from the server's draws. A change in
    // how many draws the server makes therefore does not shift the order of the steps.
    std::mt19937 rng(2027);
    UTIL_seedThreadRandom(2027);
    maptest::captured([&] {
        for (int step = 0; step < 300; ++step) {
            const std::string name = "step " + std::to_string(step);
            switch (rng() % 6) {
                case 0:
                    ITEMBOX_generateLoop(static_cast<int>(rng() % 2));
                    break;
                case 1: {  // a box of a dungeon floor is opened by a's pick-up
                    const std::vector<int> boxes = boxesOnDungeons();
                    if (!boxes.empty()) {
                        // The handler is called directly, so alice need not stand near the box.
                        ITEMBOX_prepickupfunc(a, boxes[rng() % boxes.size()]);
                        ++opened;
                    }
                    break;
                }
                case 2: {  // a chest in front and a key from the bag, right or wrong
                    const int chest = ITEM_makeItem(kChest);
                    // A chest that finds no place on the floor is deleted at once. Left alive it
                    // would have no place, and the check after the step would fail.
                    if (chest > 0 && ITEM_putItemOnMap(chest, MAPSET_NORMAL, kFloorA, kX, kY - 1, 0) < 0)
                        ITEM_deleteItem(chest, __FILE__, __LINE__);
                    // With a full bag there is no key, and the chest stays on the cell for a later
                    // step.
                    const int slot = CHAR_findEmptyItemBox(a);
                    if (slot >= 0) {
                        const int key = ITEM_makeItem(rng() % 2 ? kKey : kOldKey);
                        if (key > 0) {
                            CHAR_setItemIndex(__FILE__, __LINE__, a, slot, key);
                            ITEM_setCharPointer(key, a);
                            ITEMBOX_useKey(a, a, slot, -1);
                        }
                    }
                    break;
                }
                case 3:  // slots that hold no key, or lie outside the bag
                    // Slots from -5 to 34. The cast comes before the subtraction, because the
                    // generator's unsigned value would wrap round instead of going below zero.
                    ITEMBOX_useKey(a, a, static_cast<int>(rng() % 40) - 5, -1);
                    ITEMBOX_usefunc(b, b, static_cast<int>(rng() % 40) - 5, 0);
                    break;
                case 4:  // the bags are emptied now and then so prizes keep coming
                    for (Chara* c : {a, b})
                        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
                            if (rng() % 3 == 0 && slotItem(c, s) > 0) {
                                const int i = slotItem(c, s);
                                CHAR_unsetItem(__FILE__, __LINE__, c, s);
                                ITEM_deleteItem(i, __FILE__, __LINE__);
                            }
                    break;
                default:
                    // Half of these steps free one index and the others take one, so the room in
                    // the item table keeps changing.
                    if (rng() % 2)
                        freeSome(1);
                    else if (const int i = ITEM_allocItemIndex(); i > 0)
                        filler.insert(i);
                    break;
            }
            expectSound(filler, goldBefore, name.c_str());
            // Leaves the lambda at the first step that fails, as later steps would only repeat the
            // same damage. The step's name is in the trace.
            if (HasFailure()) return;
        }
    });
    // Makes sure the run did some work: without opened boxes and logged prizes the checks above
    // would pass with nothing to look at.
    EXPECT_GT(opened, 3);
    LOG_flushAll();
    EXPECT_GT(testenv::countOf(testenv::readFile(LogTypeTable[LOG_ITEM].path), "GetBossBox"), 2);
    for (const int i : filler) ITEM_releaseItemIndex(__FILE__, __LINE__, i);
}

}  // namespace
