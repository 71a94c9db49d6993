// The guild rooms: a guild's hall copied from its template on map set 2 with the entry warp, the board
// NPC and a fresh board file, the breeding rooms of its monsters chained behind it with their warps and
// four NPCs, and the refusals (full id table, taken id, missing template, another server's guild).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "guild/guild_room.h"
#include "map/map_floor.h"
#include "npc/npc_services.h"
#include "support/test_env.h"
#include "test_guild_fixture.h"
#include "test_npc_fixture.h"

namespace {

using testenv::gbk;

constexpr int kServer = 3;
constexpr int kGuildNum = 4;  // guild room ids 1..8, a breeding room 9 above the room before
// With four guilds this is 9. Guild rooms take ids 1 to 8, so stepping by 9 gives the first
// breeding rooms 10 to 17, the next 19 to 26, and no two guilds' chains can meet.
constexpr int kStep = 2 * kGuildNum + 1;
constexpr size_t kBoardBytes = 336000;

struct Warp {
    int floor, x, y;  // where it stands (map set in `map`)
    int map;
    std::string arg;  // "<map>|<floor>|<x>|<y>|..."
};

class GuildRoom : public guildtest::GuildFixture {
  protected:
    // The entry floor is 120 by 80 so that the warp cell (97, 54) the tests expect lies inside it.
    // The eight templates cover halls without monsters (59660 to 59662), the last breeding room
    // (59663), halls with monsters (59664 to 59666) and a breeding room with another behind it
    // (59667).
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(GUILD_ENTRY_FLOOR, "quarter", 120, 80);
        for (int id = 59660; id <= 59667; ++id) {
            floors.emplace_back(id, "tpl" + std::to_string(id), 100, 100);
            floors.back().tileAt(1, 1) = static_cast<uint16_t>(101);  // a mark the copy must carry
        }
    }
    // Board paths are relative ("./Dengon/..."), so the directory is made in the current one
    // before any room is built. The server number must match the one guild() assigns, or a build
    // is silently skipped.
    void SetUp() override {
        GuildFixture::SetUp();
        std::filesystem::create_directories("Dengon");
        SetupConfig.servernumber = kServer;
        SetupConfig.guildnum = kGuildNum;
        ASSERT_EQ(npctest::readEmptyNpcFiles(tmp, 128), 1);
        // Sizes map set 2 for kGuildNum guilds. One test calls this again with 0 to leave no
        // usable ids.
        ASSERT_EQ(GUILD_initRoomMapSet(kGuildNum), 1);
    }
    void TearDown() override {
        npctest::emptyNpcTables();
        GuildFixture::TearDown();
    }

    // A linked guild of this server with the given room type and floor id (no members needed).
    GuildRecord* guild(int id, int roomType = 0, int floorId = -1, const char* room = "Hall") {
        // A floorId of -1 means the guild holds no id yet and takes a free one when built; a
        // positive value plays an id stored earlier. Tests that need another server's guild
        // overwrite serverNumber afterwards.
        GuildRecord* g = GUILD_allocGuild();
        g->guildID = id;
        g->serverNumber = kServer;
        g->roomType = roomType;
        g->floorID = floorId;
        std::snprintf(g->roomName, sizeof g->roomName, "%s", room);
        // Every slot is cleared before the guild is linked, so a guild has just the monsters a
        // test adds with monster().
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(g, k);
        GUILD_linkGuild(g);
        return g;
    }
    // Fills one slot, overwriting what was there but leaving its roomFloorId alone. An isUse of 2
    // marks an escaped monster. The image number depends on the slot, so the monster NPC of slot 1
    // shows up in npcs() with 101501.
    static void monster(GuildRecord* g, int k, int roomId, const char* name, int isUse = 1) {
        GuildMonsterRecord& m = g->monsters[k];
        m.isUse = isUse;
        m.roomID = roomId;
        m.imageNumber = 101500 + k;
        std::snprintf(m.monsterName, sizeof m.monsterName, "%s", name);
    }
    // Returns what the build printed, since refusals are reported on standard output. GoogleTest
    // allows one stdout capture at a time, so this must not be called while another is open.
    std::string build(GuildRecord* g) {
        testing::internal::CaptureStdout();
        GUILD_createGuildRoom(g);
        return testing::internal::GetCapturedStdout();
    }
    // Looks an id up through the index of map set 2, where a negative entry means no such floor.
    // The result points into the set's own array, so two lookups of a reused floor give the same
    // pointer.
    static const FloorRecord* floor(int id) {
        const MapSet& set = MapSetTable[GUILD_ROOM_MAPSET];
        if (id < 0 || id >= set.idIndexSize || set.idIndex[id] < 0) return nullptr;
        return &set.floors[set.idIndex[id]];
    }
    // Collects the warps of all map sets, since the entry warp stands on map 0 while those between
    // rooms stand on map 2. Rows of earlier guilds in the same test are included.
    static std::vector<Warp> warps() {
        std::vector<Warp> out;
        for (int i = 0; i < NpcCreateNum; ++i) {
            const NpcCreateEntry& e = NpcCreateTable[i];
            if (e.use && e.type == NPC_TYPE_WARP)
                out.push_back({e.floor, e.x1, e.y1, e.mapId, e.arg ? e.arg : ""});
        }
        return out;
    }
    // "type name arg" of the other NPC rows on one floor of map set 2, at their cells.
    static std::vector<std::string> npcs(int floorId) {
        // Rows come out in table order, so comparing whole vectors also fixes the order in which
        // the NPCs were created. An empty argument still leaves its two separating spaces, as in
        // the board's row.
        std::vector<std::string> out;
        for (int i = 0; i < NpcCreateNum; ++i) {
            const NpcCreateEntry& e = NpcCreateTable[i];
            if (!e.use || e.type == NPC_TYPE_WARP || e.mapId != GUILD_ROOM_MAPSET || e.floor != floorId)
                continue;
            out.push_back(std::string(NpcTypeTable[e.type].name) + " " + e.name + " " + (e.arg ? e.arg : "") +
                          " " + std::to_string(e.x1) + "," + std::to_string(e.y1) + " " +
                          std::to_string(e.image));
        }
        return out;
    }
    static std::string boardPath(int floorId) {
        char path[128];
        GUILD_boardFileName(floorId, path, sizeof path);
        return path;
    }

    // As a fixture member it is constructed before SetUp runs and destroyed after TearDown, so it
    // covers the whole life of a test.
    testenv::InTempDir cwd_;
};

TEST_F(GuildRoom, AFoundedGuildGetsTheFirstFreeIdAHallItsEntryWarpAndAFreshBoard) {
    GuildRecord* g = guild(30001);
    const std::string out = build(g);
    EXPECT_EQ(g->floorID, 1);
    EXPECT_EQ(GUILD_getRoomFloor(g), 1);
    EXPECT_NE(out.find("guildId(30001) :type=0,member=0\n"), std::string::npos) << out;
    const FloorRecord* f = floor(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->srcfloorid, 59660);
    EXPECT_EQ(f->xsize, 100);
    EXPECT_EQ(f->ysize, 100);
    EXPECT_EQ(f->extended, 1);
    EXPECT_EQ(f->level, -1);
    // Tiles are stored row by row, so cell (x, y) is at x + y * xsize. This is the mark set in the
    // template, which shows that the tiles were copied and not merely the size.
    EXPECT_EQ(f->tile[1 + 1 * 100], 101);
    EXPECT_STREQ(f->name, "Hall|0");
    EXPECT_NE(f->link, nullptr);
    EXPECT_NE(f->extdata, nullptr);
    // The one-way warp from the quarter's entry cell to the arrival of room type 0.
    const std::vector<Warp> w = warps();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].map, 0);
    EXPECT_EQ(w[0].floor, GUILD_ENTRY_FLOOR);
    EXPECT_EQ(w[0].x, 97);
    EXPECT_EQ(w[0].y, 54);
    // rfind with position 0 tests for a prefix. The fields after the arrival cell are left
    // unchecked, and the closing bar keeps 55 from matching a longer number.
    EXPECT_EQ(w[0].arg.rfind("2|1|45|55|", 0), 0u) << w[0].arg;
    EXPECT_EQ(npcs(1), (std::vector<std::string>{"Dengon " + gbk("留言板") + "  45,45 113000"}));
    // The name is made of the map set, the floor id and the board NPC's cell, so a board belongs
    // to a floor id and not to a guild. Reusing an id would mean reusing its board.
    EXPECT_EQ(boardPath(1), "./Dengon/2_1_45_45");
    // This has to stop the test on failure, because file_size throws when the file is missing.
    ASSERT_TRUE(std::filesystem::exists(boardPath(1)));
    EXPECT_EQ(std::filesystem::file_size(boardPath(1)), kBoardBytes);
    const std::string bytes = testenv::readFile(boardPath(1));
    EXPECT_EQ(bytes, std::string(kBoardBytes, '\0'));
    // The next guild takes the next id.
    GuildRecord* h = guild(30002);
    build(h);
    EXPECT_EQ(h->floorID, 2);
}

TEST_F(GuildRoom, TheTemplateAndTheArrivalFollowTheRoomTypeAndTheFirstMonster) {
    struct Case {
        int roomType;
        bool monster;
        int templateId;
        int arriveX, arriveY;
        int warpX, warpY;  // the warp to the first breeding room
    };
    // A first monster moves the template up by four but leaves the arrival cell alone. Types 2 and
    // 3 share templates and arrival and differ in the warp to the breeding room: (59, 34) against
    // (55, 60). The eight cases use up all eight guild room ids, so a ninth would need a larger
    // kGuildNum.
    const Case cases[] = {
        {0, false, 59660, 45, 55, 0, 0},  {1, false, 59661, 43, 53, 0, 0},  {2, false, 59662, 42, 55, 0, 0},
        {3, false, 59662, 42, 55, 0, 0},  {0, true, 59664, 45, 55, 49, 49}, {1, true, 59665, 43, 53, 53, 38},
        {2, true, 59666, 42, 55, 59, 34}, {3, true, 59666, 42, 55, 55, 60},
    };
    int id = 30001;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "roomType " << c.roomType << " monster " << c.monster);
        GuildRecord* g = guild(id++, c.roomType);
        if (c.monster) monster(g, 0, 1, "Rex");
        build(g);
        const FloorRecord* f = floor(g->floorID);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->srcfloorid, c.templateId);
        const std::string to = "2|" + std::to_string(g->floorID) + "|" + std::to_string(c.arriveX) + "|" +
                               std::to_string(c.arriveY) + "|";
        // Warps of the earlier cases are still in the table, so both counts are narrowed to this
        // guild's floor. Expecting exactly one entry also catches duplicates.
        int entries = 0, toRoom = 0;
        for (const Warp& w : warps()) {
            entries += w.map == 0 && w.arg.rfind(to, 0) == 0;
            toRoom += w.map == 2 && w.floor == g->floorID && w.x == c.warpX && w.y == c.warpY;
        }
        EXPECT_EQ(entries, 1);
        EXPECT_EQ(toRoom, c.monster ? 1 : 0);
    }
}

TEST_F(GuildRoom, TwoMonstersGetAChainOfTwoBreedingRoomsWithWarpsAndFourNpcsEach) {
    GuildRecord* g = guild(30001, 1);
    monster(g, 0, 1, "Rex");
    monster(g, 1, 2, "A|B");
    build(g);
    ASSERT_EQ(g->floorID, 1);
    // With a step of 9 the hall is floor 1 and the breeding rooms are floors 10 and 19.
    const int room0 = 1 + kStep, room1 = 1 + 2 * kStep;
    EXPECT_EQ(GUILD_monsterRoomFloorId(1, 0), room0);
    EXPECT_EQ(g->monsters[0].roomFloorId, room0);
    EXPECT_EQ(g->monsters[1].roomFloorId, room1);
    ASSERT_NE(floor(room0), nullptr);
    ASSERT_NE(floor(room1), nullptr);
    EXPECT_EQ(floor(1)->srcfloorid, 59665);
    EXPECT_EQ(floor(room0)->srcfloorid, 59667);  // a room follows it
    EXPECT_EQ(floor(room1)->srcfloorid, 59663);  // the last of the chain
    EXPECT_EQ(std::string(floor(room0)->name), "Rex" + gbk("的房间|0"));
    // The bar separates the fields of a floor name, so one inside a monster's name becomes "\z".
    // The NPC row of the same monster keeps the plain "A|B".
    EXPECT_EQ(std::string(floor(room1)->name), "A\\zB" + gbk("的房间|0")) << "the bar is escaped";
    // Both ways between the warp point of the room before and the arrival (39, 59).
    auto has = [](int map, int floor, int x, int y, const std::string& to) {
        for (const Warp& w : warps())
            if (w.map == map && w.floor == floor && w.x == x && w.y == y && w.arg.rfind(to, 0) == 0)
                return true;
        return false;
    };
    // Each link is a pair of warps whose ends mirror each other. The hall's end is (53, 38) for
    // room type 1, while a breeding room leads onward from (55, 60), the same cell for every room
    // in the chain.
    EXPECT_TRUE(has(2, 1, 53, 38, "2|" + std::to_string(room0) + "|39|59|"));
    EXPECT_TRUE(has(2, room0, 39, 59, "2|1|53|38|"));
    EXPECT_TRUE(has(2, room0, 55, 60, "2|" + std::to_string(room1) + "|39|59|"));
    EXPECT_TRUE(has(2, room1, 39, 59, "2|" + std::to_string(room0) + "|55|60|"));
    // The argument is the guild id and the monster's slot, "30001|0" here. The slot and not the
    // room id is what ties an NPC to its monster, so it has to agree with slotIndex.
    EXPECT_EQ(npcs(room0), (std::vector<std::string>{
                               "ItemBox " + gbk("置物箱") + " 30001|0 49,56 113000",
                               "FoodBox " + gbk("饲料箱") + " 30001|0 42,57 113000",
                               "DustBox " + gbk("垃圾箱") + " 30001|0 51,58 113000",
                               "GuildMonster Rex 30001|0 46,61 101500",
                           }));
    EXPECT_EQ(npcs(room1).size(), 4u);
    EXPECT_EQ(npcs(room1)[3], "GuildMonster A|B 30001|1 46,61 101501");
    // The rooms' item boxes are in use under the monsters' room ids.
    EXPECT_EQ(g->itemBox[0].used, 1);
    EXPECT_EQ(g->itemBox[0].roomNumber, 1);
    EXPECT_EQ(g->itemBox[1].roomNumber, 2);
    EXPECT_EQ(g->itemBox[2].used, 0);
    EXPECT_EQ(g->monsters[1].slotIndex, 1);
}

// Slot 0 holds an escaped monster (isUse 2), so the build drops it and moves slot 1 down before
// any room is made. Room floors follow the slot, which puts "Stay" on floor 10 and leaves floor 19
// unmade.
TEST_F(GuildRoom, AnEscapedFirstMonsterIsRemovedAndTheNextTakesTheFirstRoomWithItsBox) {
    GuildRecord* g = guild(30001);
    monster(g, 0, 1, "Gone", 2);
    monster(g, 1, 2, "Stay");
    g->itemBox[1].items[3] = 77;
    g->itemBox[1].gold = 40;
    build(g);
    EXPECT_STREQ(g->monsters[0].monsterName, "Stay");
    EXPECT_EQ(g->monsters[0].isUse, 1);
    EXPECT_EQ(g->monsters[1].isUse, 0);
    EXPECT_EQ(g->itemBox[0].items[3], 77) << "the box moved with its monster";
    EXPECT_EQ(g->itemBox[0].gold, 40);
    // The box left behind is emptied, with -1 standing for no item, so the goods are moved and not
    // doubled.
    EXPECT_EQ(g->itemBox[1].items[3], -1);
    EXPECT_EQ(g->monsters[0].roomFloorId, 1 + kStep);
    // The only monster left is also the last of the chain, so its room uses the template without a
    // way onward.
    EXPECT_EQ(floor(1 + kStep)->srcfloorid, 59663);
    EXPECT_EQ(floor(1 + 2 * kStep), nullptr);
}

TEST_F(GuildRoom, RoomIdsAreMadeUniqueTheLaterHolderTakingTheSmallestFreeOne) {
    struct Case {
        int ids[3];
        int want[3];
    };
    // In {0, 9, 1} both 0 and 9 are unusable, and the 1 held by slot 2 counts as taken although it
    // comes later, so slot 0 gets 2 and slot 1 gets 3. In {3, 3, 3} the first holder keeps 3 and
    // the others get 1 and 2.
    const Case cases[] = {
        {{2, 2, 0}, {2, 1, 0}},
        {{3, 3, 3}, {3, 1, 2}},
        {{0, 9, 1}, {2, 3, 1}},
        {{1, 2, 3}, {1, 2, 3}},
    };
    int id = 30001;
    for (const Case& c : cases) {
        GuildRecord* g = guild(id++);
        // A slot with 0 both given and wanted stays empty. A 0 with a wanted id is a monster in
        // use that has no room id yet.
        for (int k = 0; k < 3; ++k)
            if (c.ids[k] || c.want[k]) monster(g, k, c.ids[k], "M");
        build(g);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(g->monsters[k].roomID, c.want[k]) << "case " << id << " slot " << k;
    }
}

// The steps build on each other: the ids taken by the earlier guilds decide which ones the later
// guilds get, so their order matters.
TEST_F(GuildRoom, RefusalsKeepWhatTheGuildHad) {
    // A floor id another floor holds: no room, the id stays.
    GuildRecord* a = guild(30001);
    build(a);
    GuildRecord* b = guild(30002, 0, a->floorID);
    std::string out = build(b);
    EXPECT_NE(out.find("Guild room's flood ID conflict! id(1) \n"), std::string::npos) << out;
    EXPECT_EQ(b->floorID, 1);
    // floorID is the id a guild claims, while GUILD_getRoomFloor also requires the room to be its
    // own. Here both guilds claim floor 1 and only the first gets it back.
    EXPECT_EQ(GUILD_getRoomFloor(b), -1) << "the room with its id is another guild's";
    EXPECT_EQ(GUILD_getRoomFloor(a), 1);
    EXPECT_EQ(MapSetTable[GUILD_ROOM_MAPSET].count, 1);
    // An id beyond the guild rooms is refused the same way.
    GuildRecord* c = guild(30003, 0, 2 * kGuildNum + 1);
    out = build(c);
    EXPECT_NE(out.find("Guild room's flood ID conflict! id(9) \n"), std::string::npos) << out;
    // Another server's guild gets nothing.
    GuildRecord* d = guild(40001);
    // Changed after linking, since guild() gives every guild this server's number. The refusal is
    // silent, unlike the others.
    d->serverNumber = kServer + 1;
    out = build(d);
    EXPECT_EQ(d->floorID, -1);
    EXPECT_EQ(out, "");
    // A room type without a template.
    GuildRecord* e = guild(30004, 7);
    out = build(e);
    EXPECT_NE(out.find("Source of guild room -1 is not exist(guild id is 30004 ) \n"), std::string::npos)
        << out;
    EXPECT_EQ(MapSetTable[GUILD_ROOM_MAPSET].count, 1);
    // The id is assigned before the template is looked up, so a failed build still uses one up. Id
    // 1 is held by the first guild, which makes this one 2.
    EXPECT_EQ(e->floorID, 2) << "the id stays taken";
    EXPECT_EQ(GUILD_getRoomFloor(e), -1) << "but the guild has no room";
    // The next founded guild passes over the id that guild holds, so it never shares a room or board.
    testenv::writeFile(boardPath(2), "messages");
    GuildRecord* f = guild(30005, 0, -1);
    build(f);
    EXPECT_EQ(f->floorID, 3);
    EXPECT_EQ(GUILD_getRoomFloor(f), 3);
    EXPECT_EQ(GUILD_getRoomFloor(e), -1);
    EXPECT_TRUE(testenv::readFile(boardPath(2)) == "messages") << "the board was written again";
}

TEST_F(GuildRoom, ARoomNameEscapedToItsLongestKeepsTheBarAndZeroAtItsEnd) {
    // The worst case for the escape: each bar turns into two characters, doubling the name. If the
    // text were cut at its end, the closing "|0" would be lost.
    const std::string bars(GUILD_NAME_SIZE - 1, '|');
    GuildRecord* g = guild(30001, 0, -1, bars.c_str());
    build(g);
    ASSERT_NE(floor(g->floorID), nullptr);
    const std::string name = floor(g->floorID)->name;
    // Without at least two characters, size() - 2 would wrap around and substr would throw.
    ASSERT_GE(name.size(), 2u);
    EXPECT_EQ(name.substr(name.size() - 2), "|0") << name;
    EXPECT_LT(name.size(), static_cast<size_t>(MAP_FLOORNAME_SIZE));
}

TEST_F(GuildRoom, WithNoGuildsAllowedAGuildIsToldTheRoomsAreFull) {
    // Replaces the set made in SetUp. With no guilds the id range 1 to 2 * 0 is empty, so the
    // search for a free id fails at once.
    ASSERT_EQ(GUILD_initRoomMapSet(0), 1);
    GuildRecord* g = guild(30001);
    const std::string out = build(g);
    EXPECT_EQ(out, "Guild room is full! id(30001) \n");
    EXPECT_EQ(g->floorID, -1);
    EXPECT_EQ(GUILD_getRoomFloor(g), -1);
}

TEST_F(GuildRoom, ARoomBuiltAgainAfterARestartKeepsItsBoard) {
    // The guild arrives with id 3 already stored and the board file present, as after a restart.
    // The build must take that id without writing a blank board over the file.
    GuildRecord* g = guild(30001, 0, 3);
    testenv::writeFile(boardPath(3), "kept");
    build(g);
    ASSERT_NE(floor(3), nullptr);
    EXPECT_EQ(testenv::readFile(boardPath(3)), "kept");
}

TEST_F(GuildRoom, AMissingBreedingRoomTemplateEndsTheChain) {
    // Hides one template by clearing its index entry; the floor record itself stays. The id is
    // first found among the loaded floors, so the write goes to an entry that exists.
    MapSet& normal = MapSetTable[MAPSET_NORMAL];
    for (int i = 0; i < normal.count; ++i)
        if (normal.floors[i].floorid == 59667) normal.idIndex[59667] = -1;
    GuildRecord* g = guild(30001);
    monster(g, 0, 1, "Rex");
    monster(g, 1, 2, "Max");
    const std::string out = build(g);
    EXPECT_NE(out.find("Source of guild room 59667 is not exist(guild id is 30001 ) \n"), std::string::npos)
        << out;
    // The first monster has another behind it and so needs 59667. The second would use 59663,
    // which is still there, but its warps would have no room to lead back to.
    EXPECT_EQ(floor(1 + kStep), nullptr);
    EXPECT_EQ(floor(1 + 2 * kStep), nullptr) << "the chain ends at the first room not made";
    EXPECT_EQ(g->monsters[0].roomFloorId, -1);
}

TEST_F(GuildRoom, AHatchedRoomReusesTheFloorItsIdHadAndAddsNoSecondWarp) {
    GuildRecord* g = guild(30001);
    monster(g, 0, 1, "Rex");
    build(g);
    const int count = MapSetTable[GUILD_ROOM_MAPSET].count;
    const size_t warpCount = warps().size();
    // Refills the slot under the same room id, as when a new monster hatches there. The earlier
    // build left floor 10 and its warps in place, and the direct call must rename that floor
    // instead of adding one.
    monster(g, 0, 1, "New");
    const FloorRecord* f = GUILD_createMonsterRoom(g, 0, g->floorID);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, floor(1 + kStep));
    EXPECT_EQ(std::string(f->name), "New" + gbk("的房间|0"));
    EXPECT_EQ(MapSetTable[GUILD_ROOM_MAPSET].count, count);
    // Three warps stay: the entry to the hall and the pair between hall and breeding room.
    EXPECT_EQ(warps().size(), warpCount);
    // An empty slot makes no room.
    EXPECT_EQ(GUILD_createMonsterRoom(g, 2, g->floorID), nullptr);
}

TEST_F(GuildRoom, EveryRoomIdOfTheLastGuildRoomFitsTheTables) {
    // The highest guild room id, 8, with three monsters gives floors 17, 26 and 35. The last is
    // the largest id checked against the index and the floor capacity.
    GuildRecord* g = guild(30001, 0, 2 * kGuildNum);
    for (int k = 0; k < 3; ++k) monster(g, k, k + 1, "M");
    build(g);
    EXPECT_EQ(g->monsters[2].roomFloorId, 2 * kGuildNum + 3 * kStep);
    EXPECT_NE(floor(g->monsters[2].roomFloorId), nullptr);
    EXPECT_LE(MapSetTable[GUILD_ROOM_MAPSET].count, MapSetTable[GUILD_ROOM_MAPSET].capacity);
}

TEST_F(GuildRoom, TheStartUpCompletionBuildsThisServersRoomsAndArmsOtherServersMonsters) {
    // A monsterID is the row number in this table, and enemyNo is taken from that row's enemyId: 1
    // gives 7 and 2 gives 9.
    GuildMonsterKindRow kinds[3] = {{.enemyId = -1}, {.enemyId = 7}, {.enemyId = 9}};
    GUILD_monsterKindTable = kinds;
    GUILD_monsterKindNum = 3;
    GuildRecord* home = guild(30001);
    monster(home, 0, 1, "Rex");
    home->monsters[0].monsterID = 1;
    GuildRecord* other = guild(40001);
    other->serverNumber = kServer + 1;
    monster(other, 0, 1, "Far");
    other->monsters[0].monsterID = 2;
    monster(other, 1, 2, "Gone", 2);
    other->monsters[1].monsterID = 1;
    testing::internal::CaptureStdout();
    GUILD_DB_loadGuildsCompletion(0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The table is a local array, so the global pointer has to be cleared before the test returns.
    GUILD_monsterKindTable = nullptr;
    GUILD_monsterKindNum = 0;
    EXPECT_EQ(GUILD_loaded.load(), 1);
    EXPECT_EQ(home->floorID, 1);
    EXPECT_NE(floor(1), nullptr);
    EXPECT_EQ(home->monsters[0].roomFloorId, 1 + kStep);
    EXPECT_EQ(home->monsters[0].enemyNo, 7);
    // Another server's guild keeps its monsters where they are and gets no room here.
    EXPECT_EQ(other->floorID, -1);
    EXPECT_EQ(other->monsters[0].enemyNo, 9);
    // Escaped monsters are removed only when a guild's room is built on its own server. Here the
    // slot keeps its place and its mark, and still receives an enemyNo.
    EXPECT_EQ(other->monsters[1].isUse, 2);
    EXPECT_EQ(other->monsters[1].enemyNo, 7);
    EXPECT_EQ(other->monsters[2].enemyNo, -1);
    // The hall and the one breeding room of the home guild; the other guild adds nothing.
    EXPECT_EQ(MapSetTable[GUILD_ROOM_MAPSET].count, 2);
}

TEST_F(GuildRoom, AtStartUpAGuildWithoutAStoredIdNeverTakesAnothersRoomOrBoard) {
    // An id of 0 counts as none, just like -1. This guild is linked before the one that stores id
    // 1, so handing out the first id not yet built, in link order, would give it that guild's room
    // and board.
    GuildRecord* unsaved = guild(30001, 0, 0);  // founded, its id never stored
    GuildRecord* stored = guild(30002, 0, 1);
    testenv::writeFile(boardPath(1), "messages");
    testing::internal::CaptureStdout();
    GUILD_DB_loadGuildsCompletion(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stored->floorID, 1);
    EXPECT_EQ(GUILD_getRoomFloor(stored), 1);
    EXPECT_EQ(unsaved->floorID, 2);
    EXPECT_EQ(testenv::readFile(boardPath(1)), "messages");
    // A conflict message would mean that the two guilds had competed for the same id, even if the
    // final ids looked right.
    EXPECT_EQ(out.find("conflict"), std::string::npos) << out;
}

}  // namespace
