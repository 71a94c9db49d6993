// The field NPC types: the pilot's exchange with a party and its party line, the mine master's watch and
// window, the standing enemy's set-up, battle start refusals, key items, defeat and return, and the boss
// box's rank.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "core/alloc.h"
#include "map/dungeon_build.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

using eventtest::kPotion;
using eventtest::kRing;
using eventtest::kSword;

// Sets up one NPC of a field type by name and argument text, lets players talk to it or step on
// it, and compares its work block, the lines sent, the items and the logs with what is expected.
// The shared base adds an item log in a temporary directory, item helpers and a generated dungeon
// floor to the item fixture; most cases call become() first, then act, then read what each
// connection got. The battle cases use a separate fixture with real enemy and area rows, because a
// start cannot succeed in the first world. Global tables that point into a test or fixture are put
// back before it ends.
class NpcField : public npctypetest::NpcTypeFixture<eventtest::ItemCmdFixture> {
  protected:
    void SetUp() override {
        // The base set-up has to come first, since it provides the NPC. The image must not be 0,
        // because a standing enemy with image 0 counts as hidden and ignores everybody.
        NpcTypeFixture::SetUp();
        npc->data[CHAR_BASEIMAGENUMBER] = 14000;
        // The path has to be in the table before LOG_openAll reads it. What opening prints is
        // captured and dropped, and the final clearSent lets a test count lines from zero.
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      logDir_.file("item.log").c_str());
        testing::internal::CaptureStdout();
        LOG_openAll();
        testing::internal::GetCapturedStdout();
        clearSent();
    }
    void TearDown() override {
        // The logs are closed while their table still holds the paths. Every path is then emptied,
        // so that a later test cannot open a file in this fixture's temporary directory, which is
        // gone by then.
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        NpcTypeFixture::TearDown();
    }

    // A made item of the id in a slot of the character.
    int holdOn(Chara* c, int slot, int id) {
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        EXPECT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item), -1);
        return item;
    }
    // Looks through all slots, worn ones as well as the bag, so an item that merely moved still
    // counts. An index of 0 or below is passed over before the item array is read with it.
    static int count(Chara* c, int id) {
        int n = 0;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
            const int item = c->data[CHAR_ITEMINDEX + s];
            if (item > 0 && ITEM_itemArray[item].used && ITEM_getInt(item, ITEMSET_ID) == id) ++n;
        }
        return n;
    }
    // Fills just the empty bag slots and leaves the worn ones alone, so a test can put an item on
    // first and then take away all the room in the bag.
    static void fillBagOf(Chara* c, int id) {
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s)
            if (c->data[CHAR_ITEMINDEX + s] < 0) {
                const int item = ITEM_makeItem(id);
                CHAR_setItemIndex(__FILE__, __LINE__, c, s, item);
            }
    }
    static std::string format(int id, const char* arg) {
        char text[256];
        TRANSLATE_format(text, sizeof text, id, arg);
        return text;
    }
    // The zdr texts of a connection, whole.
    static std::vector<std::string> lines(int fd) {
        std::vector<std::string> out;
        for (const chartest::Zdr& z : zdr(fd)) out.push_back(z.text);
        return out;
    }
    std::string itemLog() {
        // The logs are closed so that the written lines are in the file when it is read, then
        // opened again because the test and TearDown go on with open logs.
        LOG_closeAll();
        const std::string s = testenv::readFile(logDir_.file("item.log"));
        testing::internal::CaptureStdout();
        LOG_openAll();
        testing::internal::GetCapturedStdout();
        return s;
    }
    int32_t* work() { return NPC_getWorkBlock(npc); }

    // Map set 1 with one generated floor of dungeon `seqNo`, every cell walkable; its floor id.
    int dungeonFloor(int seqNo) {
        // Map set 1 is emptied and built anew with room for four floors. Each entry of the id
        // index starts at -1, so no floor id points at a map before the allocation below.
        MAP_freeMapSet(MAPSET_DUNGEON);
        constexpr int capacity = 4;
        EXPECT_EQ(MAP_initMapArray(MAPSET_DUNGEON, capacity), 1);
        MapSet& set = MapSetTable[MAPSET_DUNGEON];
        set.idIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * capacity));
        for (int i = 0; i < capacity; ++i) set.idIndex[i] = -1;
        set.idIndexSize = capacity;
        // The configuration table is pointed at this fixture's own member. That is why a test that
        // builds a dungeon must call freeDungeon before it ends: the pointer would otherwise
        // outlive the fixture.
        config_.cfgId = kCfgId;
        DungeonConfigTable = &config_;
        DungeonConfigNum = 1;
        const int floor = MAP_autodungeon_allocFloor(kCfgId, seqNo, 1, 12, 12, "cave");
        EXPECT_GT(floor, 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) MAP_setTileAndObj(MAPSET_DUNGEON, floor, x, y, 100, 0);
        return floor;
    }
    void freeDungeon() {
        DungeonConfigTable = nullptr;
        DungeonConfigNum = 0;
        MAP_freeMapSet(MAPSET_DUNGEON);
    }

    static constexpr int kCfgId = 5;
    DungeonConfig config_{};
    testenv::TempDir logDir_;
};

// ---- pilot --------------------------------------------------------------------------------------

class Pilot : public NpcField {
  protected:
    void SetUp() override {
        // The three texts and the argument use the same numbers 41 to 43, so each line heard later
        // shows which field it came from. The sent lines are cleared last, after the party is
        // made, so that joining does not count.
        NpcField::SetUp();
        msgText(41, "pilot reward line");
        msgText(42, "nobody has it%s, come back");
        msgText(43, "you all have it");
        become("Pilot", "42|41|43|" + std::to_string(kRing) + "|" + std::to_string(kPotion));
        b = viewer(2);
        c = viewer(3);
        makeParty(talker, {b, c});
        clearSent();
    }
    Chara* b = nullptr;
    Chara* c = nullptr;
};

// The first two fields cross over on their way into the work block: with "42|41|43|...", field 0
// (42) lands in work 1 and field 1 (41) in work 0, while field 2 stays at 2. The item ids follow
// at 3 and 4.
TEST_F(Pilot, InitReadsTheFiveFieldsIntoTheirWork) {
    // This 42 is the type number of the pilot and has nothing to do with text 42 in the argument;
    // the mine master has 44 and the standing enemy 40.
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 42);
    EXPECT_EQ(work()[0], 41);
    EXPECT_EQ(work()[1], 42);
    EXPECT_EQ(work()[2], 43);
    EXPECT_EQ(work()[3], kRing);
    EXPECT_EQ(work()[4], kPotion);
    // With a single field the two item ids are missing and become -1.
    become("Pilot", "1");
    EXPECT_EQ(work()[3], -1);
    EXPECT_EQ(work()[4], -1);
}

// One ring in the party pays for all three members: the log shows one removal and three additions,
// and the talker does not have to be the one who carries it.
TEST_F(Pilot, OnlyTheSecondMemberCarriesTheItemAndEveryoneIsRewarded) {
    holdOn(b, CHAR_ITEMSLOT_BAG + 2, kRing);
    talk();
    EXPECT_EQ(count(b, kRing), 0);
    for (Chara* m : {talker, b, c}) EXPECT_EQ(count(m, kPotion), 1) << CHAR_getChar(m, CHAR_NAME);
    const std::string ring = ITEM_getTrueNameById(kRing), potion = ITEM_getTrueNameById(kPotion);
    // The carrier gets two system lines, the loss (526) before the gain (525); the others get the
    // gain alone. The reward text itself comes with the NPC's name in front, unlike the pilot's
    // other two texts.
    const auto bLines = systemMessages(2);
    ASSERT_EQ(bLines.size(), 2u);
    EXPECT_EQ(bLines[0], format(526, ring.c_str()));
    EXPECT_EQ(bLines[1], format(525, potion.c_str()));
    for (int fd : {1, 3})
        EXPECT_EQ(systemMessages(fd), std::vector<std::string>{format(525, potion.c_str())});
    for (int fd : {1, 2, 3}) EXPECT_EQ(lines(fd), std::vector<std::string>{"P|npc: pilot reward line"});
    const std::string log = itemLog();
    EXPECT_EQ(testenv::countOf(log, "AutoEventDel"), 1);
    EXPECT_EQ(testenv::countOf(log, "AutoEventAdd"), 3);
    // The NPC turned to the talker.
    EXPECT_EQ(npc->data[CHAR_POSE], 50);
    EXPECT_EQ(npc->data[CHAR_DIR], NPC_getRelativeDir(npc, talker));
}

// The check for the reward comes before the exchange, so a ring in the party is not spent when
// every member has the potion already. This also makes a repeated talk harmless to their items.
TEST_F(Pilot, EveryoneWithTheRewardHearsTextTwoAndKeepsEverything) {
    for (Chara* m : {talker, b, c}) holdOn(m, CHAR_ITEMSLOT_BAG, kPotion);
    holdOn(b, CHAR_ITEMSLOT_BAG + 1, kRing);
    talk();
    EXPECT_EQ(count(b, kRing), 1);
    for (Chara* m : {talker, b, c}) EXPECT_EQ(count(m, kPotion), 1);
    for (int fd : {1, 2, 3}) {
        EXPECT_EQ(lines(fd), std::vector<std::string>{"P|you all have it"});
        EXPECT_TRUE(systemMessages(fd).empty());
    }
    // A second visit after an exchange says the same.
    clearSent();
    talk();
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|you all have it"});
}

// Text 42 is written with a "%s" in the middle. The pilot fills it with nothing, so "nobody has
// it%s, come back" is heard as "nobody has it, come back".
TEST_F(Pilot, NobodyWithTheItemHearsTextOneWithItsPlaceholderEmpty) {
    talk();
    for (int fd : {1, 2, 3}) EXPECT_EQ(lines(fd), std::vector<std::string>{"P|nobody has it, come back"});
    for (Chara* m : {talker, b, c}) EXPECT_EQ(count(m, kPotion), 0);
}

TEST_F(Pilot, TheNobodyTextIsAFormatOfOneEmptyPlaceholder) {
    // An empty string padded by "%-3s" gives three spaces and "%%" gives one percent sign. The
    // "%d" has no argument and must come out as written, not be read as a number from nowhere.
    msgText(42, "%-3s100%% sure, %d more");
    talk();
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|   100% sure, %d more"});
}

TEST_F(Pilot, AWornOnlyCopyWithAFullBagBlocksTheWholeParty) {
    // The member c wears the sole copy and has no free bag slot. Although b carries a ring that
    // could pay, the whole party is refused with text 1215 and no item changes hands.
    holdOn(c, CHAR_ITEMSLOT_ACCESSORY1, kRing);
    fillBagOf(c, kSword);
    holdOn(b, CHAR_ITEMSLOT_BAG, kRing);
    talk();
    EXPECT_EQ(count(c, kRing), 1);
    EXPECT_EQ(count(b, kRing), 1);
    for (int fd : {1, 2, 3})
        EXPECT_EQ(systemMessages(fd), std::vector<std::string>{TRANSLATE_getText(1215)}) << fd;
    for (Chara* m : {talker, b, c}) EXPECT_EQ(count(m, kPotion), 0);
}

TEST_F(Pilot, TheBagCopyGoesBeforeTheWornOne) {
    makeParty(talker, {});
    talker->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    // The last bag slot is freed again and given the second ring, so the bag copy has the highest
    // slot number and the worn one a lower one. A plain search from slot 0 would find the worn
    // ring first, which this case rules out. As the bag is otherwise full, the potion can go in
    // only because the ring leaves before it is added.
    const int worn = holdOn(talker, CHAR_ITEMSLOT_ACCESSORY1, kRing);
    fillBagOf(talker, kSword);
    CHAR_delItemWithMessage(talker, CHAR_itemSlotNum() - 1, "");
    holdOn(talker, CHAR_itemSlotNum() - 1, kRing);
    clearSent();
    talk();
    EXPECT_EQ(at(CHAR_ITEMSLOT_ACCESSORY1), worn);
    EXPECT_EQ(count(talker, kRing), 1);
    EXPECT_EQ(count(talker, kPotion), 1);
}

TEST_F(Pilot, TalkersNotFacingFromTheNextCellAreIgnored) {
    holdOn(talker, CHAR_ITEMSLOT_BAG, kRing);
    // The talker stands west of the NPC, so facing west turns his back to it. The ring stays with
    // him and not even a refusal is sent.
    talker->data[CHAR_DIR] = npctypetest::kWest;
    talk();
    EXPECT_EQ(count(talker, kRing), 1);
    EXPECT_TRUE(lines(1).empty());
}

TEST_F(Pilot, ThePartyLineSkipsAMemberWithoutAConnection) {
    // A member whose connection is not in use is passed over without stopping the line for the
    // others. The text goes out as "P|hello", with colour 0 and the NPC's object index as the
    // speaker.
    ConnectTable[3].use = 0;
    NPC_talkToParty(talker, npc, "hello");
    EXPECT_EQ(zdr(1).size(), 1u);
    EXPECT_EQ(zdr(1)[0].obj, npc->data[CHAR_OBJINDEX]);
    EXPECT_EQ(zdr(1)[0].text, "P|hello");
    EXPECT_EQ(zdr(1)[0].color, 0);
    EXPECT_EQ(lines(2), std::vector<std::string>{"P|hello"});
    EXPECT_TRUE(zdr(3).empty());
    clearSent();
    // Alone, only the player hears it; without an NPC the line has no speaker.
    makeParty(talker, {});
    // The party modes are reset by hand so that both players stand alone. The line to b then must
    // not reach the talker, and the line without an NPC carries -1 as its object index.
    talker->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    NPC_talkToParty(b, npc, "just b");
    NPC_talkToParty(talker, nullptr, "nobody speaks");
    ASSERT_EQ(zdr(1).size(), 1u);
    EXPECT_EQ(zdr(1)[0].obj, -1);
    EXPECT_EQ(lines(2), std::vector<std::string>{"P|just b"});
}

// ---- mine master --------------------------------------------------------------------------------

class MineMaster : public NpcField {
  protected:
    // Puts a mine mark on the ordinary map's floor A. The memo holds the winner's name, which the
    // master later shows in its window and builds into the floor's name.
    int mark(const char* memo, int x, int y) {
        const int m = item([](ItemPart& p) { p.data[ITEMSET_ID] = NPC_MINEMARK_ITEMID; });
        ITEM_setMemo(m, memo);
        EXPECT_GT(ITEM_putItemOnMap(m, MAPSET_NORMAL, kFloorA, x, y, 0), 0);
        return m;
    }
    std::string window(const std::string& floor, int word, const std::string& winner) {
        // Builds the expected window from text 847, whose three places take the floor's name, a
        // word given by text number and the winner's name, in that order.
        char text[512];
        TRANSLATE_format(text, sizeof text, 847, floor.c_str(), TRANSLATE_getText(word), winner.c_str());
        return text;
    }
};

// Watching depends on field 0 having four numbers: "1,2,3" sets neither a loop routine nor an
// interval, while "1,2,3,4" sets both, with the interval at 10000. The last field, 7, is outside
// the place kinds and is stored as 0.
TEST_F(MineMaster, FieldZeroOfThreeNumbersNeverWatches) {
    become("MineMaster", "1,2,3|0,100,20,20|0,100,30,30|1");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 44);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 0);
    become("MineMaster", "1,2,3,4|0,100,20,20|0,100,30,30|7");
    EXPECT_NE(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 10000);
    EXPECT_EQ(work()[12], 0);  // a place kind outside 0-2 is a mine
}

TEST_F(MineMaster, BeforeLiberationTheWindowNamesNobody) {
    // No mark has been found, so the floor and winner places stay empty and the word is text 852.
    // A talker in battle gets no window, which last() reports as number -1.
    become("MineMaster", "1,2,3,4|0,100,20,20|0,100,30,30|2");
    talk();
    const auto w = last();
    EXPECT_EQ(w.type, 0);
    EXPECT_EQ(w.buttons, 1);
    EXPECT_EQ(w.number, 0);
    EXPECT_EQ(w.object, npc->data[CHAR_OBJINDEX]);
    EXPECT_EQ(w.text, window("", 852, ""));
    talker->data[CHAR_BATTLEMODE] = 1;
    talk();
    EXPECT_EQ(last().number, -1);
}

// The first destination in the argument is the watched cell and the second the place to move to.
// The loop routine stays set while no mark lies exactly on 20,20 and is removed by the run that
// finds one, so the naming happens once. The master then stands at 29,29, one cell up and left of
// the given 30,30.
TEST_F(MineMaster, AMarkOnTheWatchedCellNamesTheFloorOnceAndMovesTheMaster) {
    become("MineMaster",
           "1,2,3,4|0," + std::to_string(kFloorA) + ",20,20|0," + std::to_string(kFloorA) + ",30,30|0");
    NPC_MineMasterLoop(npc);  // nothing there yet
    EXPECT_NE(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    mark("Ann", 21, 20);  // a neighbouring cell does not count
    NPC_MineMasterLoop(npc);
    EXPECT_NE(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    mark("Ann", 20, 20);
    testing::internal::CaptureStdout();
    NPC_MineMasterLoop(npc);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    EXPECT_EQ(npc->data[CHAR_X], 29);
    EXPECT_EQ(npc->data[CHAR_Y], 29);
    char floorName[64];
    TRANSLATE_format(floorName, sizeof floorName, 846, "Ann", TRANSLATE_getText(848));
    // The talker follows to 28,29, the cell west of the master's new place, since he has to be
    // near it to get the window.
    talker->data[CHAR_X] = 28;
    talker->data[CHAR_Y] = 29;
    talk();
    EXPECT_EQ(last().text, window(floorName, 848, "Ann"));
}

// The floor name starts at work 13 and the winner at work 21, which leaves 8 ints or 32 bytes for
// the name with its end. The 30-byte winner plus the words around it does not fit, so the name is
// cut, and a cut inside a two-byte character would leave an odd length.
TEST_F(MineMaster, ALongWinnerNameIsCutAtAWholeCharacter) {
    become("MineMaster",
           "1,2,3,4|0," + std::to_string(kFloorA) + ",20,20|0," + std::to_string(kFloorA) + ",30,30|0");
    std::string winner;
    for (int i = 0; i < 15; ++i) winner += "\xB0\xA1";  // 30 bytes of double-byte characters
    mark(winner.c_str(), 20, 20);
    testing::internal::CaptureStdout();
    NPC_MineMasterLoop(npc);
    testing::internal::GetCapturedStdout();
    char whole[256];
    TRANSLATE_format(whole, sizeof whole, 846, winner.c_str(), TRANSLATE_getText(848));
    const std::string floorName(reinterpret_cast<const char*>(&work()[13]));
    EXPECT_EQ(floorName.size() % 2, 0u);  // every character of it is a pair
    EXPECT_LT(floorName.size(), 32u);
    EXPECT_GT(floorName.size(), 24u);
    // The stored name must be the beginning of the whole one, so cutting may drop its tail but
    // change nothing before it. The winner's own field keeps all 30 bytes.
    EXPECT_EQ(std::string(whole).rfind(floorName, 0), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&work()[21])), winner);
}

TEST_F(MineMaster, InADungeonTheMarkMovesTheEntranceWarpAndRenamesTheWatchedFloor) {
    const int floor = dungeonFloor(3);
    const std::string cell = "1," + std::to_string(floor) + ",";
    become("MineMaster", "1,2,3,4|" + cell + "6,6|0," + std::to_string(kFloorA) + ",30,30|1");
    // The master is moved onto the dungeon floor and a warp NPC is put there with it. The master
    // finds the warp by its type, so setting CHAR_WHICHTYPE is what makes the plain NPC an
    // entrance.
    CHAR_WARP(npc, MAPSET_DUNGEON, floor, 2, 2);
    Chara* warp = placeChara(2, CHAR_TYPENPC, MAPSET_DUNGEON, floor, 2, 2);
    warp->data[CHAR_WHICHTYPE] = CHAR_TYPEWARP;
    const int m = item([](ItemPart& p) { p.data[ITEMSET_ID] = NPC_MINEMARK_ITEMID; });
    ITEM_setMemo(m, "Ann");
    ASSERT_GT(ITEM_putItemOnMap(m, MAPSET_DUNGEON, floor, 6, 6, 0), 0);
    testing::internal::CaptureStdout();
    NPC_MineMasterLoop(npc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Can't Find WarpNpc"), std::string::npos) << out;
    // The warp goes to the destination itself, 30,30, while the master stops beside it at 29,29.
    // The floor name uses word 849, which belongs to place kind 1, where kind 0 uses 848.
    EXPECT_EQ(warp->data[CHAR_MAPID], MAPSET_NORMAL);
    EXPECT_EQ(warp->data[CHAR_X], 30);
    EXPECT_EQ(npc->data[CHAR_MAPID], MAPSET_NORMAL);
    EXPECT_EQ(npc->data[CHAR_X], 29);
    char expected[64], name[64] = {};
    TRANSLATE_format(expected, sizeof expected, 846, "Ann", TRANSLATE_getText(849));
    MAP_getFloorName(MAPSET_DUNGEON, floor, name);
    EXPECT_STREQ(name, expected);
    freeDungeon();
}

TEST_F(MineMaster, InADungeonWithoutAWarpTheEntranceLineIsPrinted) {
    const int floor = dungeonFloor(3);
    // The same dungeon without a warp NPC: the search fails and prints the destination it was
    // meant for, but the master still moves to 29,29.
    become("MineMaster",
           "1,2,3,4|1," + std::to_string(floor) + ",6,6|0," + std::to_string(kFloorA) + ",30,30|0");
    CHAR_WARP(npc, MAPSET_DUNGEON, floor, 2, 2);
    const int m = item([](ItemPart& p) { p.data[ITEMSET_ID] = NPC_MINEMARK_ITEMID; });
    ASSERT_GT(ITEM_putItemOnMap(m, MAPSET_DUNGEON, floor, 6, 6, 0), 0);
    testing::internal::CaptureStdout();
    NPC_MineMasterLoop(npc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Err: Can't Find WarpNpc for MineEntrance (0:" + std::to_string(kFloorA) + ":30:30)"),
              std::string::npos)
        << out;
    EXPECT_EQ(npc->data[CHAR_X], 29);
    freeDungeon();
}

// ---- standing enemy -----------------------------------------------------------------------------

// Fields: trigger | destination | item | take | talks | refusal | 6 | lacking | respawn | encounters |
// colours and sizes 10-17 | destination again | boss | mark floor | 21 | effect.
std::string enemyArg(int trigger, int item = -1, int take = 0, int respawn = 0, int boss = 0) {
    // The texts are 51 for the fight, 52 for the refusal and 53 for a lacking item, and the
    // encounters are 7 and 8. Fields 10-17 are four pairs of colour and size, with -7 as a
    // negative colour on purpose. Field 18, the second destination, is left empty.
    return std::to_string(trigger) + "|0,100,40,40|" + std::to_string(item) + "|" + std::to_string(take) +
           "|51,-1,-1,-1,-1,-1,-1|52|0|53|" + std::to_string(respawn) + "|7,8|1|2|3|4|5|6|-7|8||" +
           std::to_string(boss) + "|0|0,0|0";
}

class StandEnemy : public NpcField {
  protected:
    void SetUp() override {
        NpcField::SetUp();
        msgText(51, "fight me");
        msgText(52, "not like that");
        msgText(53, "bring the key");
        // The talker stands west of the NPC and must face it for a talk to be heard.
        talker->data[CHAR_DIR] = npctypetest::kEast;
    }
    void TearDown() override {
        GameRules.dungeonclrcheck = 0;
        NpcField::TearDown();
    }
    // The NPC came from a creation entry of dungeon `seqNo`.
    void fromDungeon(int seqNo) {
        NpcCreateEntry& entry = ownCreateEntry();
        // key3 of the creation entry carries the number of the dungeon that made the NPC. The boss
        // compares it with a player's cleared dungeons and records it there after a defeat.
        entry.use = 1;
        entry.key3 = seqNo;
    }
    void become(const std::string& arg) {
        // Hides the base version, which takes the type name as well, and keeps what the set-up
        // prints out of the test's output.
        testing::internal::CaptureStdout();
        NpcField::become("StandEnemy", arg);
        printed = testing::internal::GetCapturedStdout();
    }
    // The NPC's battle 0 ends as won by the players at those entries of side 0, in a table of that one
    // battle put in place of the world's for the call: what it printed.
    std::string endBattle(std::initializer_list<std::pair<int, Chara*>> winners) {
        // The record lives on the stack, so the world's table and its size are put back before the
        // function returns. Entry numbers may leave gaps, as with winners at 0 and 2, which shows
        // that empty entries between them are passed over.
        BattleRecord record{};
        BattleRecord* saved = BattleArray;
        const int savedNum = BattleNum;
        BattleArray = &record;
        BattleNum = 1;
        for (const auto& [entry, c] : winners) BATTLE_setEntryChara(&record.side[0].entry[entry], c);
        testing::internal::CaptureStdout();
        NPC_StandEnemyBattleEnd(0, npc);
        BattleArray = saved;
        BattleNum = savedNum;
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(StandEnemy, InitLaysOutTheArgument) {
    become(enemyArg(3, kRing, -1, 5));
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 40);
    EXPECT_EQ(npc->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_ENEMY);
    // The fields do not lie in argument order. Field 3 is stored as a flag, so -1 gives 1 at work
    // 34, and the list "7,8" gives its ids at 11 and 12 and its length, 2, at 27. Work 41 keeps
    // the image, which a defeat sets to 0 and the return needs back.
    const int32_t* w = work();
    EXPECT_EQ(w[29], 3);
    EXPECT_EQ(w[8], kFloorA);
    EXPECT_EQ(w[28], kRing);
    EXPECT_EQ(w[34], 1);
    EXPECT_EQ(w[0], 51);
    EXPECT_EQ(w[1], -1);
    EXPECT_EQ(w[30], 52);
    EXPECT_EQ(w[32], 53);
    EXPECT_EQ(w[39], 5);
    EXPECT_EQ(w[11], 7);
    EXPECT_EQ(w[12], 8);
    EXPECT_EQ(w[27], 2);
    EXPECT_EQ(w[33], 1);
    EXPECT_EQ(w[41], 14000);
    // Colours 43-46 and sizes 47-50 from the pairs 10-17; a negative one gives 0.
    EXPECT_EQ((std::vector<int>{w[43], w[44], w[45], w[46]}), (std::vector<int>{1, 3, 5, 0}));
    EXPECT_EQ((std::vector<int>{w[47], w[48], w[49], w[50]}), (std::vector<int>{2, 4, 6, 8}));
}

// Field 3 is compared with -1 alone: 0 leaves the flag at 0, and 5 would too if the boss field did
// not force it to 1. A trigger of 2 leaves the cell event at 0, so stepping on the cell cannot
// reach the enemy.
TEST_F(StandEnemy, OnlyMinusOneTakesTheItemAndTriggerTwoHasNoCellEvent) {
    become(enemyArg(2, kRing, 0));
    EXPECT_EQ(work()[34], 0);
    EXPECT_EQ(npc->data[CHAR_NPC_EVENTTYPE], 0);
    become(enemyArg(1, kRing, 5, 0, 1));  // a boss takes it whatever field 3 says
    EXPECT_EQ(work()[34], 1);
    EXPECT_EQ(work()[35], 1);
    // An empty trigger never fights.
    become("|0,100,40,40");
    EXPECT_EQ(work()[29], 0);
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK), 0);
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_STEP), 0);
}

// Trigger 1 answers to a step, 2 to a talk and 3 to both. Here a talk meets trigger 1 and a step
// meets trigger 2, and both calls give 0.
TEST_F(StandEnemy, ATriggerThatDoesNotFitSaysTheRefusalAndStartsNothing) {
    become(enemyArg(1));
    talk();
    const auto z = zdr(1);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].text, "P|npc: not like that");
    // The refusal is shown in the second pair of the argument, fields 12 and 13, so its colour is
    // 3.
    EXPECT_EQ(z[0].color, 3);
    EXPECT_EQ(talker->data[CHAR_BATTLEMODE], 0);
    clearSent();
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK), 0);
    become(enemyArg(2));
    EXPECT_EQ(NPC_StandEnemyEvent(talker, npc, kFloorA, 12, 10), 0);
}

// The talker has the ring, but b does not. The whole party is checked before anything is taken,
// and the text goes to both members, not just to the one who lacks the item.
TEST_F(StandEnemy, AMemberLackingTheItemHearsTheLackingTextAndKeepsEverything) {
    become(enemyArg(3, kRing, -1));
    Chara* b = viewer(2);
    makeParty(talker, {b});
    const int ring = hold(CHAR_ITEMSLOT_BAG, kRing);
    talk();
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG), ring);
    for (int fd : {1, 2}) {
        const auto z = zdr(fd);
        ASSERT_EQ(z.size(), 1u) << fd;
        EXPECT_EQ(z[0].text, "P|npc: bring the key");
        // This text uses the fourth pair, "-7|8": the negative colour has become 0 and the size is
        // 8.
        EXPECT_EQ(z[0].color, 0);
        EXPECT_EQ(z[0].size, 8);
    }
}

// This world has no battle to start, so the start fails after the fight text has been said. The
// item must be taken after a successful start, or the player would lose the ring for nothing. The
// old name at work 51 is emptied as well.
TEST_F(StandEnemy, AFailedBattleStartTakesNothingAndForgetsTheName) {
    become(enemyArg(3, kRing, -1));
    const int ring = hold(CHAR_ITEMSLOT_BAG, kRing);
    std::snprintf(reinterpret_cast<char*>(&work()[51]), 32, "old");
    talk();
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG), ring);
    EXPECT_STREQ(reinterpret_cast<const char*>(&work()[51]), "");
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|npc: fight me"});
}

// The member b does not lead the party. His attempt ends without a line, not even the refusal, and
// the talker's party is left as it was.
TEST_F(StandEnemy, AMemberWhoIsNotTheLeaderCannotStartIt) {
    become(enemyArg(3));
    Chara* b = viewer(2);
    makeParty(talker, {b});
    EXPECT_EQ(NPC_StandEnemyEncount(npc, b, NPC_STANDENEMY_BY_TALK), 0);
    EXPECT_TRUE(zdr(2).empty());
}

// Each of these calls returns 0, because no battle can start here, so the text tells the cases
// apart: "fight me" means the rule let the player through and "not like that" means it refused. A
// match in the third record is enough.
TEST_F(StandEnemy, ABossRefusesAPlayerWhoClearedItsDungeon) {
    become(enemyArg(3, -1, 0, 0, 1));
    fromDungeon(9);
    talker->data[CHAR_DUNGEONCLR_3] = 9;
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK),
              0);  // the rule is off: no battle table
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|npc: fight me"});
    clearSent();
    GameRules.dungeonclrcheck = 1;
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK), 0);
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|npc: not like that"});
    // An NPC that no dungeon made refuses nobody.
    clearSent();
    // With no creation entry the boss has no dungeon number. The player's record is set to -1 too,
    // so that a missing number compared as -1 would wrongly match and be noticed here.
    npc->data[CHAR_NPC_CREATEINDEX] = -1;
    talker->data[CHAR_DUNGEONCLR_3] = -1;
    NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK);
    EXPECT_EQ(lines(1), std::vector<std::string>{"P|npc: fight me"});
}

TEST_F(StandEnemy, AHiddenEnemyDoesNothing) {
    become(enemyArg(3));
    // Image 0 marks the enemy as hidden. Neither a talk nor a step gets an answer, although
    // trigger 3 allows both.
    npc->data[CHAR_BASEIMAGENUMBER] = 0;
    talk();
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_STEP), 0);
    EXPECT_TRUE(zdr(1).empty());
}

TEST_F(StandEnemy, TheKeyItemIsTakenOncePerFighterInSlotOrder) {
    const int first = hold(CHAR_ITEMSLOT_BAG + 1, kRing);
    const int second = hold(CHAR_ITEMSLOT_BAG + 3, kRing);
    Chara* b = viewer(2);
    Chara* fighters[] = {talker, b};
    // A list of no fighters and an item id of 0 both take nothing, so the first ring is still in
    // its slot afterwards.
    NPC_StandEnemyTakeItem(fighters, 0, kRing);
    NPC_StandEnemyTakeItem(fighters, 2, 0);
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG + 1), first);
    // A fighter that is no character is named on the console and passed over.
    Chara* withGone[] = {nullptr, talker, b};
    testing::internal::CaptureStdout();
    NPC_StandEnemyTakeItem(withGone, 3, kRing);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" err "), std::string::npos);
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG + 1), -1);
    EXPECT_EQ(at(CHAR_ITEMSLOT_BAG + 3), second);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{format(1214, ITEM_getTrueNameById(kRing))});
    EXPECT_TRUE(systemMessages(2).empty());
    EXPECT_EQ(testenv::countOf(itemLog(), "AutoBossDel"), 1);
}

TEST_F(StandEnemy, ADefeatHidesItSendsTheWinnersOnAndItReturnsAfterItsMinutes) {
    become(enemyArg(3, -1, 0, 5));
    Chara* b = viewer(2);
    std::snprintf(reinterpret_cast<char*>(&work()[51]), 32, "p1");
    // A defeat sets the image to 0, changes the cell event and starts the respawn loop with an
    // interval of 60000. The winners are sent to 40,40 from the argument, including b at entry 2.
    endBattle({{0, talker}, {2, b}});

    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(npc->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_MINEMARK);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), &NPC_StandEnemyRespawnLoop);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 60000);
    for (Chara* c : {talker, b}) {
        EXPECT_EQ(c->data[CHAR_X], 40);
        EXPECT_EQ(c->data[CHAR_Y], 40);
        EXPECT_EQ(c->data[CHAR_DUNGEONCLR_1], 0);  // not a boss: nothing recorded
    }
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK), 0);

    // Five minutes are 300 seconds. One second earlier the loop changes nothing, and at the exact
    // second the enemy is back. That run leaves the loop routine set; the next one finds the enemy
    // visible and removes it.
    const int32_t back = NowTime.sec + 5 * 60;
    NowTime.sec = back - 1;
    NPC_StandEnemyRespawnLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    NowTime.sec = back;
    NPC_StandEnemyRespawnLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 14000);
    EXPECT_EQ(npc->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_ENEMY);
    EXPECT_NE(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    NPC_StandEnemyRespawnLoop(npc);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
}

TEST_F(StandEnemy, AHugeRespawnTimeDoesNotWrapRoundToNow) {
    // 2147483647 minutes are about 128.8 billion seconds, far beyond 32 bits. The return time is
    // held at 2147483647 in work 40 instead of wrapping to a moment already past. Battle index -1
    // means there is no battle to take winners from.
    become(enemyArg(1, -1, 0, 2147483647));
    NPC_StandEnemyBattleEnd(-1, npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    NPC_StandEnemyRespawnLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(work()[40], 2147483647);
}

// The new dungeon goes in front and the older ones move down by one: 11 and 12 in the first two
// records become 9, 11 and 12. With three records, whatever stood in the third is lost.
TEST_F(StandEnemy, ABeatenBossShiftsEachWinnersClearedDungeons) {
    become(enemyArg(3, -1, 0, 0, 1));
    fromDungeon(9);
    talker->data[CHAR_DUNGEONCLR_1] = 11;
    talker->data[CHAR_DUNGEONCLR_2] = 12;
    endBattle({{0, talker}});
    EXPECT_EQ(talker->data[CHAR_DUNGEONCLR_1], 9);
    EXPECT_EQ(talker->data[CHAR_DUNGEONCLR_2], 11);
    EXPECT_EQ(talker->data[CHAR_DUNGEONCLR_3], 12);
    // The boss rule now refuses this player.
    GameRules.dungeonclrcheck = 1;
    // The defeat has sent the player to 40,40, so he is put back beside the NPC before he tries
    // again.
    talker->data[CHAR_X] = 11;
    talker->data[CHAR_Y] = 10;
    EXPECT_EQ(NPC_StandEnemyEncount(npc, talker, NPC_STANDENEMY_BY_TALK), 0);
    GameRules.dungeonclrcheck = 0;
}

TEST_F(StandEnemy, AFallenBossClearsItsDungeonOnceAndRemovesTheExitWarpEvenWithoutAMark) {
    constexpr int kDungeon = 9;
    const int floor = dungeonFloor(kDungeon);
    // The NPC came from a creation entry of that dungeon; the dungeon is listed.
    DungeonEntry dungeon{};
    // The entry is a local of this test, so the table pointer is cleared at the end, before the
    // entry goes away.
    dungeon.use = 1;
    dungeon.seqNo = kDungeon;
    DungeonEntryTable = &dungeon;
    DungeonEntryNum = 1;

    std::string arg = enemyArg(3, -1, 0, 0, 1);
    // The searched tail is 8 characters long and begins at field 20, the mark floor. It is
    // replaced by the generated floor's id, with the two fields after it kept as they were.
    arg.replace(arg.rfind("|0|0,0|0"), 8, "|" + std::to_string(floor) + "|0,0|0");
    become(arg);
    fromDungeon(kDungeon);
    // The exit warp is placed on 40,40, the destination named in the argument, because that is the
    // cell where the defeat looks for it.
    Chara* exit = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 40, 40);
    exit->data[CHAR_WHICHTYPE] = CHAR_TYPEWARP;
    std::snprintf(reinterpret_cast<char*>(&work()[51]), 32, "p1");

    const std::string first = endBattle({{0, talker}});
    // Read after the first fall, so the check below shows that this one removed the warp. The
    // player is then put back at 11,10, as the fall sent him away.
    const int exitUse = exit->data[CHAR_USE];
    talker->data[CHAR_X] = 11;
    talker->data[CHAR_Y] = 10;
    const std::string second = endBattle({{0, talker}});  // a second fall changes nothing more

    // This world has no template of the mark: the line is printed once, the dungeon counts as cleared.
    const std::string line = "Error MineFloor Mark Can't Put (1:" + std::to_string(floor) + ":1:1 )";
    EXPECT_NE(first.find(line), std::string::npos) << first;
    EXPECT_EQ(second.find("MineFloor"), std::string::npos) << second;
    for (int o = 0; o < ObjectTableNum; ++o)
        EXPECT_FALSE(ObjectTable[o].type == OBJTYPE_ITEM && ObjectTable[o].mapid == MAPSET_DUNGEON);
    EXPECT_EQ(exitUse, 0);
    // Bit 4 of the flags marks the dungeon as cleared, and it is set although the mark could not
    // be placed.
    EXPECT_NE(dungeon.flags & 4, 0);
    // Clearing the dungeon happens once, but each won battle adds to the player's records. Two
    // falls therefore leave 9 in both the first and the second.
    EXPECT_EQ(talker->data[CHAR_DUNGEONCLR_1], kDungeon);
    EXPECT_EQ(talker->data[CHAR_DUNGEONCLR_2], kDungeon);

    DungeonEntryTable = nullptr;
    DungeonEntryNum = 0;
    freeDungeon();
}

// ---- the standing enemy's battle ----------------------------------------------------------------

class StandEnemyBattle : public battletest::BattleFixture {
  protected:
    StandEnemyBattle() : BattleFixture({.battles = 2}) {}
    void SetUp() override {
        // Area 5 is written because the argument's last field names encounter 5. Alice stands at
        // 5,5 facing the NPC at 7,5, two cells ahead, with Bob behind her. The argument pointer
        // has to be set before init reads it.
        BattleFixture::SetUp();
        writeEnemies(EnemyGroup{});
        writeAreas({{.id = 5}});
        alice = player(1, "alice", 5, 5);
        alice->data[CHAR_DIR] = npctypetest::kEast;
        alice->data[CHAR_LV] = 10;
        bob = player(2, "bob", 4, 5);
        makeParty(alice, {bob});
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 7, 5);
        npc->data[CHAR_BASEIMAGENUMBER] = 14000;
        npc->data[CHAR_DIR] = npctypetest::kWest;
        const int row = NPC_findTypeByName("StandEnemy");
        ASSERT_GE(row, 0);
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, arg_.data());
        NPC_setCharaHandlers(npc, NpcTypeTable[row].handlers);
        ASSERT_EQ(NpcTypeTable[row].handlers.init(npc), 1);
        clearSent();
    }
    // The NPC set up again with another argument.
    void reinit(const std::string& arg) {
        // The NPC holds a pointer into arg_, and assigning a new string may move its characters,
        // so the pointer is set again before init runs.
        arg_ = arg;
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, arg_.data());
        ASSERT_EQ(NpcTypeTable[NPC_findTypeByName("StandEnemy")].handlers.init(npc), 1);
    }
    // Alice talks to the NPC.
    void talk() {
        // Calls the NPC's talked routine directly, without going through a client's message, and
        // drops what it prints.
        maptest::captured(
            [&] { CHAR_getCallback<NpcTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR)(npc, alice, "", 0, 0); });
    }
    std::string arg_ = "3|0,100,8,8|-1|0|-1,-1,-1,-1,-1,-1,-1|0|0|0|0|5";
    Chara* alice = nullptr;
    Chara* bob = nullptr;
    Chara* npc = nullptr;
};

TEST_F(StandEnemyBattle, TalkingFromTwoCellsAheadStartsTheBattleWithItsEndRoutine) {
    QueuedRandom rnd;
    // Every random draw gives 0, so the encounter and the enemies come out the same in each run.
    rnd.setFallback(0);
    talk();
    ASSERT_NE(alice->data[CHAR_BATTLEMODE], 0);
    const int u = alice->data[CHAR_BATTLEINDEX];
    ASSERT_GE(u, 0);
    EXPECT_EQ(BattleArray[u].opponent, npc);
    // The battle keeps the NPC as its opponent and the defeat routine as its win callback, which
    // is how a won battle finds its way back to this enemy. The starter's name waits at work 51.
    EXPECT_EQ(BattleArray[u].winCallback, &NPC_StandEnemyBattleEnd);
    EXPECT_STREQ(reinterpret_cast<const char*>(&NPC_getWorkBlock(npc)[51]), "alice");
    EXPECT_EQ(npc->data[CHAR_DIR], NPC_getRelativeDir(npc, alice));
    // A second talk while fighting starts nothing more.
    EXPECT_EQ(NPC_StandEnemyEncount(npc, alice, NPC_STANDENEMY_BY_TALK), 0);
}

TEST_F(StandEnemyBattle, TheBattleKeepsTheFourthIntOfTheEnemysCreationRow) {
    npctypetest::OwnCreationEntry own(npc);
    own.entry.use = 1;
    // key3 is the fourth int of the creation row. The value 7 is carried into the battle's
    // tableValue when the battle starts.
    own.entry.key3 = 7;
    QueuedRandom rnd;
    rnd.setFallback(0);
    maptest::captured([&] { EXPECT_EQ(NPC_StandEnemyEncount(npc, alice, NPC_STANDENEMY_BY_TALK), 1); });
    const int u = alice->data[CHAR_BATTLEINDEX];
    ASSERT_GE(u, 0);
    EXPECT_EQ(BattleArray[u].tableValue, 7);
}

TEST_F(StandEnemyBattle, TheCellRoutineOfEventTwoIsTheStep) {
    QueuedRandom rnd;
    rnd.setFallback(0);
    int started = 0;
    maptest::captured(
        [&] { started = NPC_runEventObjectHandler(NPC_EVENT_ENEMY, alice, npc, kFloorA, 7, 5); });
    EXPECT_EQ(started, 1);
    EXPECT_NE(alice->data[CHAR_BATTLEMODE], 0);
}

TEST_F(StandEnemyBattle, SteppingOntoItsCellStartsTheBattleAndStopsTheStep) {
    Chara* carol = player(3, "carol", 6, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int walked = -1;
    // Carol walks from 6,5 towards the NPC's cell at 7,5. The battle starts before she moves, so
    // the walk counts as blocked and she stays at x 6.
    maptest::captured([&] { walked = CHAR_walk(carol, 2, 0); });
    EXPECT_EQ(walked, CHAR_WALK_BLOCKED);
    EXPECT_EQ(carol->data[CHAR_X], 6);
    EXPECT_NE(carol->data[CHAR_BATTLEMODE], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&NPC_getWorkBlock(npc)[51]), "carol");
}

TEST_F(StandEnemyBattle, AKeyEveryMemberCarriesIsTakenFromEachWhenTheBattleStarts) {
    constexpr int kKey = 7777;
    // The reinit asks for item 7777 with -1 in the take field. While Bob lacks it, Alice keeps
    // hers; once both have one, the start empties Alice's first bag slot and Bob's fifth, and each
    // is told about his own loss with text 1214.
    ASSERT_NO_FATAL_FAILURE(reinit("3|0,100,8,8|7777|-1|-1,-1,-1,-1,-1,-1,-1|0|0|0|0|5"));
    auto key = [](Chara* c, int slot) { npctypetest::putNamedItem(c, slot, kKey, "Key"); };
    key(alice, CHAR_ITEMSLOT_BAG);
    // Bob lacks it: no battle, nothing taken.
    talk();
    EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0);
    EXPECT_GE(alice->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], 0);
    key(bob, CHAR_ITEMSLOT_BAG + 4);
    clearSent();
    QueuedRandom rnd;
    rnd.setFallback(0);
    talk();
    ASSERT_NE(alice->data[CHAR_BATTLEMODE], 0);
    EXPECT_EQ(alice->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], -1);
    EXPECT_EQ(bob->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 4], -1);
    char cleared[128];
    TRANSLATE_format(cleared, sizeof cleared, 1214, "Key");
    for (int fd : {1, 2}) EXPECT_EQ(systemMessages(fd), std::vector<std::string>{cleared}) << fd;
}

TEST_F(StandEnemyBattle, AnUnknownEncounterIdPrintsTheArgument) {
    // Encounter 99 has no area row, as the set-up wrote just area 5. The start gives 0 and prints
    // the whole argument in brackets, which lets the faulty NPC be found.
    ASSERT_NO_FATAL_FAILURE(reinit("3|0,100,8,8|-1|0|-1,-1,-1,-1,-1,-1,-1|0|0|0|0|99"));
    QueuedRandom rnd;
    rnd.setFallback(0);
    const std::string out =
        maptest::captured([&] { EXPECT_EQ(NPC_StandEnemyEncount(npc, alice, NPC_STANDENEMY_BY_TALK), 0); });
    EXPECT_NE(out.find("Err EncountArray"), std::string::npos) << out;
    EXPECT_NE(out.find("(" + arg_ + ")"), std::string::npos) << out;
    EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0);
}

// ---- boss box -----------------------------------------------------------------------------------

TEST_F(NpcField, TheBossBoxCorrectsItsRankAndReadsFieldZeroLast) {
    struct Case {
        const char* arg;
        int rank, effect, mapSet, floor;
        bool warned;
    } cases[] = {
        {"5|1,200,3,4|9", 5, 9, 1, 200, false},
        {"45|1,200,3,4|9", 30, 9, 1, 200, true},
        {"0|1,200,3,4|0", 1, 0, 1, 200, true},
        {"5,6,2,300|1,200,3,4|9", 5, 9, 2, 300, false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        become("BossBox", c.arg);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 41);
        EXPECT_EQ(work()[0], c.rank) << c.arg;
        EXPECT_EQ(work()[1], c.effect) << c.arg;
        EXPECT_EQ(work()[2], c.mapSet) << c.arg;
        EXPECT_EQ(work()[3], c.floor) << c.arg;
        EXPECT_EQ(work()[4], 3);
        EXPECT_EQ(out.find("item rank err") != std::string::npos, c.warned) << c.arg << out;
    }
}

}  // namespace
