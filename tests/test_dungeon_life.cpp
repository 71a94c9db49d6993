// The life of generated dungeons on the real floor, object and character tables: the map-job queue and
// the workers' take of a job, the entry table, the make-time schedule, the expiry with its warning,
// the deletion with everything a dungeon made, the floor lookups and the game-master commands.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "char/chat_magic.h"
#include "core/alloc.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "core/game_rules.h"
#include "ext/ext_data.h"
#include "map/dungeon_conf.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "skill/skill_services.h"
#include "test_char_fixture.h"

namespace {

using maptest::captured;

// Ids of the two dungeon configurations used throughout. They differ in scheduleMode: the schedule
// builds kCave by itself, while kOther is built on request. kSlots is the number of floor slots in
// the dungeon map set, so slot 8 is the first one outside it.
constexpr int kCave = 1;
constexpr int kOther = 2;
constexpr int kSlots = 8;

// Gives each test a dungeon map set of eight slots, an entry table of four, a job queue of four
// and two configurations, on top of the characters, connections and normal floors of CharFixture.
// The small sizes matter: several tests fill a table exactly and then check what one more request
// does.
class DungeonLife : public chartest::CharFixture {
  protected:
    // The base runs first because the settings, directories and map tables changed below are laid
    // over what it prepares. The routine flag is raised last, when every table that the scheduled
    // work reads is in place.
    void SetUp() override {
        CharFixture::SetUp();
        SetupConfig.autodungeonnum = kSlots;
        SetupConfig.debuglevel = 1;
        // The trailing slash belongs to the value, since file() appends the floor's file name
        // directly to it.
        std::snprintf(SetupConfig.autodungeonmapdir, sizeof SetupConfig.autodungeonmapdir, "%s/",
                      dir("autodungeon").c_str());
        ASSERT_EQ(MAP_initMapArray(MAPSET_DUNGEON, kSlots), 1);
        MapSet& set = MapSetTable[MAPSET_DUNGEON];
        // The index maps a floor id to its slot, and -1 means that no floor has the id. It has to
        // be filled by hand because freshly allocated memory would not read as empty.
        set.idIndex = static_cast<int32_t*>(MYALLOC(static_cast<int>(sizeof(int32_t)) * kSlots));
        for (int i = 0; i < kSlots; ++i) set.idIndex[i] = -1;
        set.idIndexSize = kSlots;
        ASSERT_EQ(MAP_autodungeon_initEntryTable(4), 1);
        ASSERT_EQ(MAP_autodungeon_initMapJobQueue(4), 1);
        // The global table points into this member, so the vector must not be resized after its
        // address is handed over. Tests may still change single fields, as the schedule test does
        // with makeTimeId.
        configs = std::vector<DungeonConfig>(2);
        configs[0].cfgId = kCave;
        configs[0].makeTimeId = 1;
        configs[0].maxDungeons = 2;
        configs[1].cfgId = kOther;
        configs[1].scheduleMode = 1;
        configs[1].makeTimeId = 1;
        configs[1].maxDungeons = 5;
        DungeonConfigTable = configs.data();
        DungeonConfigNum = 2;
        DungeonRoutineFlag.store(1);
    }
    // Several of these tables point into vectors that were local to the test body and are gone by
    // now. They are emptied before the base teardown so that nothing run there can follow a dead
    // pointer.
    void TearDown() override {
        DungeonRoutineFlag.store(0);
        DungeonConfigTable = nullptr;
        DungeonConfigNum = 0;
        DungeonMakeTimeTable = nullptr;
        DungeonMakeTimeNum = 0;
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        EncountTable = nullptr;
        EncountTableNum = 0;
        TechAreaTable = nullptr;
        TechAreaNum = 0;
        CharFixture::TearDown();
    }
    // A generated floor of map set 1 in `slot`, with its file under the dungeon directory.
    void floor(int slot, int cfgId, int seqNo, int w = 10, int h = 10) {
        FloorRecord& f = MapSetTable[MAPSET_DUNGEON].floors[slot];
        const int cells = w * h;
        // Tile, object and encounter layers take two bytes a cell and the link layer one pointer a
        // cell. The default 10 by 10 floor therefore has 100 cells and 200 bytes for each of the
        // first three. Freeing the floor later releases them, so they come from MYALLOC and not
        // from a vector.
        f.tile = static_cast<uint16_t*>(MYALLOC(cells * 2));
        f.obj = static_cast<uint16_t*>(MYALLOC(cells * 2));
        f.encount = static_cast<uint16_t*>(MYALLOC(cells * 2));
        f.link = static_cast<ObjectRecord**>(MYALLOC(cells * static_cast<int>(sizeof(ObjectRecord*))));
        for (int i = 0; i < cells; ++i) {
            f.tile[i] = 100;
            f.obj[i] = 0;
            f.encount[i] = MAP_ENCOUNT_NONE;
            f.link[i] = nullptr;
        }
        f.extdata = ExtData_create();
        f.xsize = w;
        f.ysize = h;
        f.dungeonid = cfgId;
        f.seqno = seqNo;
        f.level = 1;
        std::snprintf(f.name, sizeof f.name, "cave B%dF", slot);
        // Floor id, slot number and index entry agree here. Tests that need a damaged floor change
        // floorid afterwards, which breaks exactly this agreement.
        f.floorid = slot;
        MapSetTable[MAPSET_DUNGEON].idIndex[slot] = slot;
        // The content is irrelevant; the file exists so that a test can see whether deletion
        // removed it.
        testenv::writeFile(file(slot), "x");
    }
    std::string file(int slot) const {
        return std::string(SetupConfig.autodungeonmapdir) + "1_" + std::to_string(slot);
    }
    // Visitors of such a dungeon are sent back to (7, 8) on kFloorA of the normal map set. An
    // expireAt of 0 sets no expiry, and a noticeId of 0 is the default.
    void entry(int cfgId, int seqNo, int expireAt, int noticeId = 0) {
        MAP_autodungeon_addDungeonEntry(cfgId, seqNo, expireAt, MAPSET_NORMAL, kFloorA, 7, 8, noticeId,
                                        "cave");
    }
    // Logs a player in on a normal floor and then warps it, so that it enters the dungeon the way
    // a character does in play. The check on the map set keeps later "was put out" assertions from
    // passing for a visitor who never got in.
    Chara* visitor(int fd, const char* name, int slot) {
        Chara* c = player(fd, name, 1, 1);
        CHAR_WARP(c, MAPSET_DUNGEON, slot, 2, 2);
        EXPECT_EQ(c->data[CHAR_MAPID], MAPSET_DUNGEON);
        return c;
    }
    // Returns the chat lines sent to a connection in readable form: a leading "P|" is cut off and
    // each escaped comma, a backslash followed by c, becomes a plain comma. The search can restart
    // from the beginning after each replacement, because a comma cannot form a new match.
    std::vector<std::string> talk(int fd) {
        std::vector<std::string> out;
        for (const chartest::Zdr& z : zdr(fd)) {
            std::string t = z.text.rfind("P|", 0) == 0 ? z.text.substr(2) : z.text;
            for (size_t p = t.find("\\c"); p != std::string::npos; p = t.find("\\c", p)) t.replace(p, 2, ",");
            out.push_back(t);
        }
        return out;
    }
    // Copies the queue slot by slot, free ones (-1) included, so tests can check positions as well
    // as contents. It takes no lock, which suits the tests that run without worker threads.
    std::vector<int> queue() const { return std::vector<int>(MapJobQueue, MapJobQueue + MapJobQueueNum); }

    std::vector<DungeonConfig> configs;
};

// Drives the workers' step function by hand in one thread, which makes the order of the jobs taken
// predictable. The step returns the slot it took, or -1 when there is nothing this worker may
// take.
TEST_F(DungeonLife, QueueTakesRequestsUntilFullAndWorkersSkipWhatTheOtherBuilds) {
    // Six requests meet four slots. -5 and -1 are dropped without using one, so 1, 1, 99 and 2
    // fill the queue exactly. The unknown id 99 is accepted here, because the configuration is
    // looked up when a worker takes the job.
    for (int id : {kCave, -5, kCave, 99, -1, kOther})
        MAP_autodungeon_addMapJob(id);  // no slot for ids below 0
    EXPECT_NE(captured([] { MAP_autodungeon_addMapJob(kOther); }).find("error mapjobque is full"),
              std::string::npos);
    EXPECT_EQ(queue(), (std::vector<int>{kCave, kCave, 99, kOther}));
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 2);
    // Worker 1 is building the cave: worker 0 passes both cave slots over.
    MapJobHeld[1] = kCave;
    int cursor = 0;
    // Slots 0 and 1 hold the cave that worker 1 is building, so the step goes on to slot 2. Id 99
    // has no configuration: the error is printed, the slot is freed, and the worker ends up
    // holding nothing. The cursor moves on to 3, where the next search begins.
    const std::string out = captured([&] { EXPECT_EQ(MAP_autodungeon_workerStep(0, &cursor), 2); });
    EXPECT_NE(out.find("error: not found dungeonconfig id [99]"), std::string::npos) << out;
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(MapJobHeld[0], -1);
    EXPECT_EQ(MAP_autodungeon_workerStep(0, &cursor), 3);
    EXPECT_EQ(cursor, 0);  // past the last slot
    // What remains is two cave jobs, and worker 1 still holds the cave, so worker 0 finds nothing
    // although the queue is not empty.
    EXPECT_EQ(MAP_autodungeon_workerStep(0, &cursor), -1);
    EXPECT_EQ(queue(), (std::vector<int>{kCave, kCave, -1, -1}));
    MapJobHeld[1] = -1;
    // With the cave released, both jobs can be taken. The steps run one after the other, so worker
    // 0 has let go of the cave before worker 1 asks for it; otherwise the second step would pass
    // slot 1 over.
    EXPECT_EQ(MAP_autodungeon_workerStep(0, &cursor), 0);
    EXPECT_EQ(MAP_autodungeon_workerStep(1, &cursor), 1);
    EXPECT_EQ(queue(), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(MAP_autodungeon_workerStep(2, &cursor), -1);
    // No slots: every request is refused.
    ASSERT_EQ(MAP_autodungeon_initMapJobQueue(0), 1);
    EXPECT_NE(captured([] { MAP_autodungeon_addMapJob(kCave); }).find("mapjobque is full"),
              std::string::npos);
    EXPECT_EQ(MAP_autodungeon_workerStep(0, &cursor), -1);
}

TEST_F(DungeonLife, EntriesRefuseReturnFloorsOutsideTheWorldAndAFullTableStoresNothing) {
    struct Case {
        int floor;
        int seqNo;
        bool stored;
    };
    // Return floors from 0 to 89999 are accepted, and the cases sit on both sides of each limit. A
    // refused entry uses no slot: the first one stored, with sequence number 11, lands at index 0
    // and number 10 at index 1, which the lookups below rely on.
    for (const Case& c :
         {Case{-1, 9, false}, Case{90000, 9, false}, Case{89999, 11, true}, Case{0, 10, true}}) {
        const std::string out = captured(
            [&] { MAP_autodungeon_addDungeonEntry(kCave, c.seqNo, 0, 0, c.floor, 1, 2, 0, "cave"); });
        EXPECT_EQ(out.find("ERR Return FloorId = " + std::to_string(c.floor)) != std::string::npos, !c.stored)
            << c.floor;
    }
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 11), 0);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 9), -1);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 10), 1);
    // An entry is found by configuration and sequence number together, so the right number under
    // the wrong configuration is a miss.
    EXPECT_EQ(MAP_findDungeonEntry(kOther, 10), -1);
    // These two bring the table to its four entries, so that the next one has no room.
    entry(kOther, 20, 0);
    entry(kOther, 21, 0);
    EXPECT_EQ(captured([&] { entry(kOther, 22, 0); }), "");  // full: silently dropped
    EXPECT_EQ(MAP_findDungeonEntry(kOther, 22), -1);
    EXPECT_EQ(std::string(DungeonEntryTable[2].name), "cave");
    // Packs both coordinates into one number, 7 * 100 + 8 = 708, so a swap of x and y would show
    // as well.
    EXPECT_EQ(DungeonEntryTable[2].x * 100 + DungeonEntryTable[2].y, 708);
}

// One call of the scheduler stands for one second of the main loop. It may add one job for a
// configuration when month, day, hour and minute all match and the limit of dungeons is not
// reached.
TEST_F(DungeonLife, ScheduleQueuesOneBuildASecondUpToTheMaximum) {
    std::vector<DungeonMakeTime> rows(1);
    // Filling the row with 0xff bytes turns each integer into -1, which ends a list. Every list
    // then starts out empty, and values written later need no terminator of their own.
    std::memset(rows.data(), 0xff, sizeof(DungeonMakeTime));  // every list empty (-1)
    rows[0].id = 1;
    DungeonMakeTimeTable = rows.data();
    DungeonMakeTimeNum = 1;
    // The tm structure counts months from 0 while the make-time row counts them from 1, so tm_mon
    // 4 has to match a row value of 5. Hour 0 is chosen deliberately: it must count as a real
    // value and not as an empty one.
    NowTm = tm{};
    NowTm.tm_mon = 4;  // May
    NowTm.tm_mday = 15;
    NowTm.tm_hour = 0;
    NowTm.tm_min = 30;
    struct Case {
        const char* what;
        int month, day, hour, minute;
        bool queued;
    };
    // 9999 matches anything. The third case shows that an empty month list blocks the build even
    // though the other three lists match, and the last one misses by a single minute.
    const Case cases[] = {
        {"all any", 9999, 9999, 9999, 9999, true},
        {"values match", 5, 15, 0, 30, true},
        {"a list that starts with -1", -1, 9999, 9999, 9999, false},
        {"another minute", 9999, 9999, 9999, 31, false},
    };
    for (const Case& c : cases) {
        // A fresh queue for each case, since a job left by the case before would be counted again.
        ASSERT_EQ(MAP_autodungeon_initMapJobQueue(4), 1);
        rows[0].months[0] = c.month;
        rows[0].days[0] = c.day;
        rows[0].hours[0] = c.hour;
        rows[0].minutes[0] = c.minute;
        MAP_autodungeon_scheduleJobs();
        EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), c.queued ? 1 : 0) << c.what;
        EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kOther), 0) << c.what;  // built on request only
    }
    // A value further down the list is found too.
    rows[0].minutes[0] = 29;
    // Minute 30 now stands second in the list 29, 30, -1, so the search has to go past the first
    // value.
    rows[0].minutes[1] = 30;
    ASSERT_EQ(MAP_autodungeon_initMapJobQueue(4), 1);
    MAP_autodungeon_scheduleJobs();
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 1);
    // Queued builds count, then built ones: the maximum of 2 holds.
    MAP_autodungeon_scheduleJobs();
    // One job was waiting before these three lines. The first of the calls brings the count to 2,
    // which equals maxDungeons, and the second must add nothing.
    MAP_autodungeon_scheduleJobs();
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 2);
    // One queued job is replaced by a finished dungeon. One waiting plus one built is still 2, so
    // the next call adds nothing and the waiting count stays at 1.
    MapJobQueue[0] = -1;
    entry(kCave, 1, 0);
    MAP_autodungeon_scheduleJobs();
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 1);
    // No make-time row, or the routine stopped: nothing.
    MapJobQueue[1] = -1;
    // The cave now has neither a job nor an entry. The limit can no longer hold a build back, so
    // the zero counts below come from the missing make-time row and then from the stopped routine.
    DungeonEntryTable[0].use = 0;
    configs[0].makeTimeId = 7;
    MAP_autodungeon_scheduleJobs();
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 0);
    configs[0].makeTimeId = 1;
    DungeonRoutineFlag.store(0);
    MAP_autodungeon_scheduleJobs();
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(kCave), 0);
}

// Moves the clock by hand through warning, last valid second and deletion. Each of the two
// dungeons has its own visitor, so the messages show which dungeon was handled.
TEST_F(DungeonLife, ExpiryWarnsOnceAheadAndDeletesOnceTheTimeHasPassed) {
    floor(1, kCave, 5);
    floor(2, kCave, 6);
    // The warning starts when fewer than 180 seconds are left: 180 is still too early and 179 is
    // due. Two dungeons one second apart test both sides of that limit in a single check.
    entry(kCave, 5, NowTime.sec + 180);
    entry(kCave, 6, NowTime.sec + 179);
    visitor(1, "a", 1);
    visitor(2, "b", 2);
    const std::string warning = TRANSLATE_format(nullptr, 0, 1392, "cave");
    MAP_autodungeon_checkExpiry();
    EXPECT_TRUE(systemMessages(1).empty());
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{warning});
    clearSent();
    MAP_autodungeon_checkExpiry();
    EXPECT_TRUE(systemMessages(2).empty());  // once
    // Still there on the second it names; gone in the next.
    NowTime.sec += 179;
    // Dungeon 6 expires exactly now and stays, because deletion needs the time to have passed.
    // Dungeon 5 has one second left and gets its warning in the same check.
    MAP_autodungeon_checkExpiry();
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 6), 1);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{warning});
    NowTime.sec += 1;
    // Dungeon 6 is now one second over its time and goes. Dungeon 5 has just reached its own and
    // remains for one more second, which is why index 0 is still found.
    captured([] { MAP_autodungeon_checkExpiry(); });
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 6), -1);
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].floors[2].floorid, MAP_FLOOR_FREE);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), 0);
    // A request of deldungeon2 deletes in the same second, warning first when that was not done;
    // one for an unknown dungeon is freed.
    floor(3, kCave, 7);
    entry(kCave, 7, 0);
    Chara* c = visitor(3, "c", 3);
    // Each request holds a used mark, a sequence number and an expiry time. Time 1 lies far in the
    // past, so a matching dungeon is deleted by the next check whatever expiry its entry carries;
    // dungeon 7 has none at all.
    DungeonPendingExpiryTable[0] = {1, 99, 1};
    DungeonPendingExpiryTable[1] = {1, 5, 1};
    DungeonPendingExpiryTable[2] = {1, 7, 1};
    clearSent();
    captured([] { MAP_autodungeon_checkExpiry(); });
    // Dungeon 5 was warned earlier, so its visitor gets the closing message alone. Dungeon 7 had
    // no warning yet, and its visitor gets both, in that order.
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_format(nullptr, 0, 1391, "cave")});
    EXPECT_EQ(systemMessages(3),
              (std::vector<std::string>{warning, TRANSLATE_format(nullptr, 0, 1391, "cave")}));
    EXPECT_EQ(c->data[CHAR_MAPID], MAPSET_NORMAL);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), -1);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 7), -1);
    EXPECT_EQ(DungeonPendingExpiryTable[0].used + DungeonPendingExpiryTable[2].used, 0);
    // Stopped: nothing expires.
    floor(3, kCave, 7);
    // An expiry time of 1 is long past, so the entry survives the check only because the routine
    // is stopped.
    entry(kCave, 7, 1);
    DungeonRoutineFlag.store(0);
    MAP_autodungeon_checkExpiry();
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 7), 0);
}

// Builds two caves of the same configuration, with sequence numbers 5 and 6, gives each its own
// visitor, NPC, rule, encounters, areas and battle, and deletes number 5. Each kind of record
// therefore has a neighbour that must stay, which catches a deletion that compares the
// configuration id alone.
TEST_F(DungeonLife, DeletionPutsVisitorsOutAndRemovesWhatTheDungeonMade) {
    floor(1, kCave, 5);
    floor(2, kCave, 5);
    floor(3, kCave, 6);  // another cave of the same kind
    entry(kCave, 5, 0, 3);
    entry(kCave, 6, 0);
    Chara* a = visitor(1, "a", 1);
    Chara* b = visitor(2, "b", 3);
    // A creation rule of the dungeon with its NPC, one of the other cave.
    // A third rule of the dungeon stands outside it: its entrance warp on the normal map set.
    std::vector<NpcCreateEntry> rules(3);
    rules[0].use = rules[1].use = rules[2].use = 1;
    rules[0].owner = rules[1].owner = rules[2].owner = NPC_OWNER_DUNGEON;
    rules[0].mapId = rules[1].mapId = MAPSET_DUNGEON;
    rules[2].mapId = MAPSET_NORMAL;
    // Rules name their dungeon by key2, the configuration id, and key3, the sequence number. Rule
    // 2 has the same keys as rule 0 but lies on the normal map set, so a deletion that chose rules
    // by map set would leave it behind.
    rules[0].key2 = rules[1].key2 = rules[2].key2 = kCave;
    rules[0].key3 = rules[2].key3 = 5;
    rules[1].key3 = 6;
    NpcCreateTable = rules.data();
    NpcCreateNum = 3;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_DUNGEON, 2, 3, 3);
    npc->data[CHAR_ACTIVE] = 1;
    // Links the NPC to its rule. BATTLE_recordStarter depends on this link to find the dungeon an
    // NPC belongs to.
    npc->data[CHAR_NPC_CREATEINDEX] = 0;
    Chara* otherNpc = placeChara(2, CHAR_TYPENPC, MAPSET_DUNGEON, 3, 3, 3);
    otherNpc->data[CHAR_ACTIVE] = 1;
    otherNpc->data[CHAR_NPC_CREATEINDEX] = 1;
    // This pet has no creation rule that ties it to the dungeon; it has to go because of the floor
    // it stands on.
    Chara* idlePet = placeChara(1, CHAR_TYPEPET, MAPSET_DUNGEON, 2, 4, 4);
    idlePet->data[CHAR_ACTIVE] = 1;
    const int gold = addObject(OBJTYPE_GOLD, MAPSET_DUNGEON, 1, 5, 5, 100);
    // Encounter copies and technique areas of both caves.
    std::vector<EncountArea> encount(3);
    for (int i = 0; i < 3; ++i) {
        encount[i].data[ENCOUNT_USE] = 1;
        encount[i].data[ENCOUNT_MAPID] = MAPSET_DUNGEON;
        encount[i].data[ENCOUNT_INDEX] = kCave;
        encount[i].data[ENCOUNT_SEQNO] = i == 2 ? 6 : 5;
    }
    EncountTable = encount.data();
    EncountTableNum = 3;
    std::vector<TechAreaRecord> areas(3);
    for (auto& t : areas) {
        t.data[TECH_AREA_USE] = t.data[TECH_AREA_ENABLE] = 1;
        t.data[TECH_AREA_MAPID] = MAPSET_DUNGEON;
    }
    // Area 0 is tied to the dungeon by sequence number alone and area 1 by floor alone, so each
    // way of matching is tested separately. Area 2 carries the number and the floor of the other
    // cave.
    areas[0].data[TECH_AREA_SEQNO] = 5;
    areas[1].data[TECH_AREA_FLOOR] = 2;  // on a floor of the dungeon, under no sequence number
    areas[2].data[TECH_AREA_SEQNO] = 6;
    areas[2].data[TECH_AREA_FLOOR] = 3;
    TechAreaTable = areas.data();
    TechAreaNum = 3;

    // Battles started by the dungeon's NPC, the other cave's NPC and a player. Each keeps the dungeon
    // it began in as a number, so the deletion does not depend on the NPC still being there.
    std::vector<BattleRecord> battles(3);
    // The global battle table is swapped for a local one and put back further down. The checks in
    // between are EXPECTs on purpose: a failing ASSERT would leave the test early, with
    // BattleArray pointing into a destroyed vector.
    BattleRecord* const savedBattles = BattleArray;
    const int savedBattleNum = BattleNum;
    BattleArray = battles.data();
    BattleNum = 3;
    Chara* const starters[] = {npc, otherNpc, a};
    // The starters are the NPC of dungeon 5, the NPC of dungeon 6 and a player, who belongs to no
    // dungeon and is recorded as -1.
    const int recorded[] = {5, 6, -1};
    for (int i = 0; i < 3; ++i) {
        battles[i].use = 1;
        battles[i].state = 1;
        // An empty callback is enough. It gives each battle a pointer that is not null, so that
        // clearing it can be seen.
        battles[i].winCallback = [](int, Chara*) {};
        BATTLE_recordStarter(i, starters[i]);
        EXPECT_EQ(battles[i].dungeonSeqNo, recorded[i]) << i;
    }
    // No starter, and an NPC of the NPC file, record no dungeon.
    BATTLE_recordStarter(1, nullptr);
    EXPECT_EQ(battles[1].dungeonSeqNo, -1);
    rules[1].owner = NPC_OWNER_FILE;
    BATTLE_recordStarter(1, otherNpc);
    EXPECT_EQ(battles[1].dungeonSeqNo, -1);
    rules[1].owner = NPC_OWNER_DUNGEON;
    // Records dungeon 6 once more after the trials above. Battle 1 then keeps its callback because
    // it belongs to another dungeon, and not merely because it has none.
    BATTLE_recordStarter(1, otherNpc);
    // Map set 4 and an unknown dungeon are left alone.
    MAP_autodungeon_delDungeon(MAPSET_MATERIAL, kCave, 5);
    MAP_autodungeon_delDungeon(MAPSET_DUNGEON, kOther, 5);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), 0);
    const std::string out = captured([] { MAP_autodungeon_delDungeon(MAPSET_DUNGEON, kCave, 5); });
    EXPECT_NE(out.find("cfgid:1 seqno:5"), std::string::npos) << out;
    EXPECT_EQ(out.find("doesn't freeMemory"), std::string::npos) << out;  // gold goes unreported
    // The visitor: the notice number, the message, the entrance.
    EXPECT_EQ(named(1, "wiB").size(), 1u);
    // The closing message arrives once, and no warning comes before it: a direct deletion does not
    // go through the expiry check.
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_format(nullptr, 0, 1391, "cave")});
    EXPECT_EQ(a->data[CHAR_MAPID], MAPSET_NORMAL);
    EXPECT_EQ(a->data[CHAR_FLOOR], kFloorA);
    EXPECT_EQ(a->data[CHAR_X] * 100 + a->data[CHAR_Y], 708);
    EXPECT_EQ(b->data[CHAR_MAPID], MAPSET_DUNGEON);
    EXPECT_TRUE(systemMessages(2).empty());
    EXPECT_EQ(npc->data[CHAR_USE], 0);
    EXPECT_EQ(idlePet->data[CHAR_USE], 0);
    EXPECT_EQ(otherNpc->data[CHAR_USE], 1);
    EXPECT_EQ(ObjectTable[gold].type, OBJTYPE_NOUSE);
    EXPECT_EQ(rules[0].use, 0);
    EXPECT_EQ(rules[1].use, 1);
    EXPECT_EQ(rules[2].use, 0) << "the entrance warp's rule goes with its dungeon";
    // Battle 0 loses its win callback since it began in dungeon 5. The battle of the other cave
    // and the player's own battle keep theirs.
    EXPECT_EQ(battles[0].winCallback, nullptr);
    EXPECT_NE(battles[1].winCallback, nullptr);
    EXPECT_NE(battles[2].winCallback, nullptr);
    BattleArray = savedBattles;
    BattleNum = savedBattleNum;
    EXPECT_EQ(encount[0].data[ENCOUNT_USE] + encount[1].data[ENCOUNT_USE], 0);
    EXPECT_EQ(encount[2].data[ENCOUNT_USE], 1);
    EXPECT_EQ(areas[0].data[TECH_AREA_USE] + areas[0].data[TECH_AREA_ENABLE], 0);
    EXPECT_EQ(areas[1].data[TECH_AREA_USE], 0);
    EXPECT_EQ(areas[2].data[TECH_AREA_USE], 1);
    for (int slot : {1, 2}) {
        EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].floors[slot].floorid, MAP_FLOOR_FREE) << slot;
        EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].idIndex[slot], -1) << slot;
        EXPECT_FALSE(std::filesystem::exists(file(slot))) << slot;
    }
    EXPECT_TRUE(std::filesystem::exists(file(3)));
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), -1);
    // The sum is zero when use mark, expiry time and flags have been cleared together, so a later
    // dungeon in this slot does not inherit an old time or an old warning.
    EXPECT_EQ(DungeonEntryTable[0].use + DungeonEntryTable[0].expireTime + DungeonEntryTable[0].flags, 0);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 6), 1);
    // A floor that carries the keys under another id is reported and kept.
    MapSetTable[MAPSET_DUNGEON].floors[3].floorid = 4;
    const std::string bad = captured([] { MAP_autodungeon_delDungeon(MAPSET_DUNGEON, kCave, 6); });
    EXPECT_NE(bad.find("DelDungeon Error Not Floor ID = 4 & Index = 3"), std::string::npos) << bad;
    MapSetTable[MAPSET_DUNGEON].floors[3].floorid = 3;
}

// A visitor the warp cannot take out (here an entrance on a floor that does not exist) goes to its
// login point; when that is no floor either it is disconnected, never left in the world without its
// object.
TEST_F(DungeonLife, AVisitorTheWarpCannotTakeOutGoesToItsLoginPointOrIsDisconnected) {
    const std::string points = dir("lp") + "/lp.yml";
    // The path is copied into a fixed buffer below; a longer one would be cut off and name a
    // different file.
    ASSERT_LT(points.size(), sizeof GameRules.loginpointfile);
    std::snprintf(GameRules.loginpointfile, sizeof GameRules.loginpointfile, "%s", points.c_str());
    struct Case {
        const char* what;
        const char* loginPoint;
        bool disconnected;
    };
    // A login point is written as map set, floor, x and y. Floor 100 exists in the fixture and
    // floor 1000 does not, so the second case leaves the visitor nowhere to go.
    const Case cases[] = {
        {"login point", "init:\n  - [0, 100, 5, 5]\n", false},
        {"no floor at the login point either", "init:\n  - [0, 1000, 141, 148]\n", true},
    };
    int fd = 1;
    for (const Case& c : cases) {
        testenv::writeFile(points, c.loginPoint);
        captured([] { EXPECT_EQ(LOGINPOINT_readFile(), 1); });
        floor(1, kCave, 5);
        // Floor 999 lies within the range an entry accepts, so the dungeon is stored normally and
        // the trouble appears when the visitor is to be warped there.
        MAP_autodungeon_addDungeonEntry(kCave, 5, 0, MAPSET_NORMAL, 999, 7, 8, 0, "cave");
        Chara* v = visitor(fd, "v", 1);
        const std::string out = captured([] { MAP_autodungeon_delDungeon(MAPSET_DUNGEON, kCave, 5); });
        EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), -1) << c.what;
        EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].floors[1].floorid, MAP_FLOOR_FREE) << c.what;
        EXPECT_EQ(ConnectTable[fd].closed != 0, c.disconnected) << c.what;
        EXPECT_EQ(out.find("cannot leave vanishing floor") != std::string::npos, c.disconnected) << out;
        if (c.disconnected) {
            // The object on the floor is gone and the character no longer refers to it.
            EXPECT_EQ(v->data[CHAR_OBJINDEX], -1) << c.what;
        } else {
            EXPECT_EQ(v->data[CHAR_MAPID], MAPSET_NORMAL) << c.what;
            // Floor, x and y in one number: 100 * 10000 + 5 * 100 + 5 = 1000505.
            EXPECT_EQ(v->data[CHAR_FLOOR] * 10000 + v->data[CHAR_X] * 100 + v->data[CHAR_Y], 1000505);
            // An ASSERT, because the value is used as an array index on the next line.
            ASSERT_GE(v->data[CHAR_OBJINDEX], 0) << c.what;
            EXPECT_EQ(ObjectTable[v->data[CHAR_OBJINDEX]].floor, kFloorA) << c.what;
        }
        // Each case logs in on a connection of its own, since the one before may have been closed.
        ++fd;
    }
    testenv::writeFile(points, "init:\n  - [0, 1000, 141, 148]\n");
    captured([] { LOGINPOINT_readFile(); });
}

TEST_F(DungeonLife, FloorsGiveTheirDungeonOnlyWhenTheyBelongToAConfiguration) {
    floor(1, kCave, 5);
    floor(2, 0, 9);  // a copied template floor: no configuration has id 0
    floor(3, kOther, 4);
    // The floor in slot 3 now claims id 5, so slot and id contradict each other. Looking up floor
    // 3 must give -1 although configuration and sequence number are both valid.
    MapSetTable[MAPSET_DUNGEON].floors[3].floorid = 5;
    struct Case {
        int mapid, floor, group;
    };
    // Floor 1 alone gives its sequence number. The others fail in turn by having no configuration,
    // a wrong id, an empty slot, another map set, or a number just outside the slots on either
    // side.
    for (const Case& c : {Case{1, 1, 5}, Case{1, 2, -1}, Case{1, 3, -1}, Case{1, 4, -1}, Case{0, kFloorA, -1},
                          Case{1, -1, -1}, Case{1, kSlots, -1}, Case{3, 1, -1}})
        EXPECT_EQ(MAP_getDungeonGroupOfFloor(c.mapid, c.floor), c.group) << c.mapid << ":" << c.floor;
    // Free copies take every field of the template, then the floor's own values.
    std::vector<EncountArea> encount(3);
    // Each template field gets its own value, 40 plus its position, so field 5 reads 45 in a true
    // copy. This also makes the template's use mark nonzero, so it is not taken for a free place.
    for (int f = 0; f < ENCOUNT_DATANUM; ++f) encount[0].data[f] = 40 + f;
    encount[1].data[ENCOUNT_USE] = 1;
    EncountTable = encount.data();
    EncountTableNum = 3;
    // Entries 0 and 1 are in use, so the copy goes to index 2, which is the return value. Sequence
    // number, map set, level, size and origin are then the floor's own and no longer the
    // template's.
    EXPECT_EQ(MAP_autodungeon_copyEncount(0, kCave, 5, 12, 3, 1, 10, 11), 2);
    EXPECT_EQ(encount[2].data[ENCOUNT_USE], 1);
    EXPECT_EQ(encount[2].data[ENCOUNT_SEQNO], 5);
    EXPECT_EQ(encount[2].data[ENCOUNT_MAPID], MAPSET_DUNGEON);
    EXPECT_EQ(encount[2].data[ENCOUNT_ENEMYLEVEL], 12);
    EXPECT_EQ(encount[2].data[ENCOUNT_WIDTH] * 100 + encount[2].data[ENCOUNT_HEIGHT], 1011);
    EXPECT_EQ(encount[2].data[ENCOUNT_X] + encount[2].data[ENCOUNT_Y], 0);
    EXPECT_EQ(encount[2].data[5], 45);
    EXPECT_EQ(MAP_autodungeon_copyEncount(0, kCave, 5, 12, 3, 1, 10, 11), -1);  // none free
    EXPECT_EQ(MAP_autodungeon_copyEncount(3, kCave, 5, 12, 3, 1, 10, 11), -1);
    EXPECT_EQ(MAP_autodungeon_copyEncount(-1, kCave, 5, 12, 3, 1, 10, 11), -1);
    MAP_autodungeon_freeFloor(1);
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].floors[1].floorid, MAP_FLOOR_FREE);
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].floors[1].tile, nullptr);
    EXPECT_EQ(MapSetTable[MAPSET_DUNGEON].idIndex[1], -1);
    // Slot 0 was never generated and kSlots is one past the end. There is nothing to compare
    // afterwards; both calls just have to return.
    MAP_autodungeon_freeFloor(0);
    MAP_autodungeon_freeFloor(kSlots);
}

// Calls the chat commands directly with a game master outside and then inside a dungeon. Four
// entries fill the table, but numbers 7 and 8 have no generated floor, so the list shows two.
TEST_F(DungeonLife, GameMasterCommandsListLimitExpireAndStop) {
    floor(1, kCave, 5);
    floor(2, kCave, 6);
    // 125 seconds are 2 minutes and 5 seconds, which the limit command prints as 2:5 without a
    // leading zero.
    entry(kCave, 5, NowTime.sec + 125);
    entry(kCave, 6, 0);
    MAP_autodungeon_addDungeonEntry(kCave, 7, 0, 0, 666, 1, 1, 0, "hidden");
    entry(kCave, 8, 0);  // no floor
    Chara* gm = player(1, "gm", 3, 3);
    CHAR_CHAT_DEBUG_dungeonlist(gm, "");
    EXPECT_EQ(talk(1),
              (std::vector<std::string>{"(cave) :Entrance (0:100:7:8), Floor (1)\t",
                                        "(cave) :Entrance (0:100:7:8), Floor (2)\t", "dungeonlist OK"}));
    // Outside a dungeon.
    clearSent();
    CHAR_CHAT_DEBUG_dungeonlimit(gm, "");
    CHAR_CHAT_DEBUG_deldungeon2(gm, "");
    EXPECT_EQ(talk(1), (std::vector<std::string>{"Here is not auto dungeon.", TRANSLATE_getText(614)}));
    EXPECT_EQ(DungeonPendingExpiryTable[0].used, 0);
    // Inside.
    CHAR_WARP(gm, MAPSET_DUNGEON, 1, 2, 2);
    // A floor whose entry is already cleared has no time left to show.
    DungeonEntryTable[0].use = 0;
    clearSent();
    CHAR_CHAT_DEBUG_dungeonlimit(gm, "");
    EXPECT_TRUE(talk(1).empty());
    // Clearing the use mark left the other fields untouched, so setting it again brings the whole
    // entry back.
    DungeonEntryTable[0].use = 1;
    clearSent();
    CHAR_CHAT_DEBUG_dungeonlimit(gm, "");
    CHAR_CHAT_DEBUG_deldungeon2(gm, "");
    EXPECT_EQ(talk(1),
              (std::vector<std::string>{"This Dungeon will be deleted after 2:5", TRANSLATE_getText(615)}));
    // The command leaves a request and does not delete anything itself. The game master is still
    // inside at this point and is put out by the expiry check that follows.
    EXPECT_EQ(DungeonPendingExpiryTable[0].used, 1);
    EXPECT_EQ(DungeonPendingExpiryTable[0].seqNo, 5);
    EXPECT_EQ(DungeonPendingExpiryTable[0].expireTime, 1);
    captured([] { MAP_autodungeon_checkExpiry(); });
    EXPECT_EQ(gm->data[CHAR_MAPID], MAPSET_NORMAL);
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 5), -1);
    // deldungeon by words; makedungeon by the whole argument. No dungeon has the number -1: the usage.
    clearSent();
    CHAR_CHAT_DEBUG_deldungeon(gm, "1 1 -1");
    EXPECT_EQ(talk(1), std::vector<std::string>{"ussage : [deldungeon mapID dungeonID seqNo]"});
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 6), 1);
    captured([&] { CHAR_CHAT_DEBUG_deldungeon(gm, "1 1 6"); });
    EXPECT_EQ(MAP_findDungeonEntry(kCave, 6), -1);
    // The argument is read as a number and limited to the int range, so 99999999999 becomes
    // 2147483647. It is queued without a look at the configurations; a worker would report it as
    // unknown.
    CHAR_CHAT_DEBUG_makedungeon(gm, "1");
    CHAR_CHAT_DEBUG_makedungeon(gm, "99999999999");
    EXPECT_EQ(queue(), (std::vector<int>{kCave, 2147483647, -1, -1}));
    clearSent();
    gm->data[CHAR_DUNGEONCLR_2] = 4;
    CHAR_CHAT_DEBUG_deldungeonflg(gm, "");
    CHAR_CHAT_DEBUG_stopdungeon(gm, "");
    EXPECT_EQ(talk(1), (std::vector<std::string>{"dungeon clr flg deleted", "dungeon rutin stopped."}));
    // Three flags at -1 each give -3. The second was set to 4 beforehand, so the command must
    // really have changed it.
    EXPECT_EQ(gm->data[CHAR_DUNGEONCLR_1] + gm->data[CHAR_DUNGEONCLR_2] + gm->data[CHAR_DUNGEONCLR_3], -3);
    EXPECT_EQ(DungeonRoutineFlag.load(), 0);
}

// Both workers run as threads: a request for an unknown configuration is reported and its slot freed,
// and a stopping server ends them.
TEST_F(DungeonLife, WorkersTakeJobsAndStopWithTheServer) {
    GameRules.sleepms = 1;
    SetupConfig.debuglevel = 0;
    // Lowered so that the wait after the thread start can tell when a worker has begun: the flag
    // turns nonzero again from within the worker loop.
    DungeonRoutineFlag.store(0);
    PlatformThread* threads[2];
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) {
        // Raised before the thread exists, so that the wait at the end cannot take a worker that
        // has not started yet for one that has finished. Entries 1 and 2 belong to workers 0 and
        // 1.
        ServerThreadTable[1 + i].running.store(1);
        // The worker number travels inside the pointer value itself, so no variable has to outlive
        // the loop.
        threads[i] =
            PLATFORM_threadCreate(MAP_autodungeonLoop, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        ASSERT_NE(threads[i], nullptr);
    }
    while (DungeonRoutineFlag.load() == 0) PLATFORM_sleepMs(1);
    for (int n = 0; n < 3; ++n) MAP_autodungeon_addMapJob(77);
    // At most 5000 rounds of about a millisecond, so a stuck worker makes the next check fail
    // instead of hanging the test.
    for (int spins = 0; spins < 5000 && MAP_autodungeon_countWaitingJobs(77) > 0; ++spins)
        PLATFORM_sleepMs(1);
    EXPECT_EQ(MAP_autodungeon_countWaitingJobs(77), 0);
    // The main loop's duties meanwhile: the schedule keeps the cave queued, the expiry reads the entries
    // the builders add.
    std::vector<DungeonMakeTime> rows(1);
    std::memset(rows.data(), 0xff, sizeof(DungeonMakeTime));
    rows[0].id = 1;
    rows[0].months[0] = rows[0].days[0] = rows[0].hours[0] = rows[0].minutes[0] = DUNGEON_MAKETIME_ANY;
    DungeonMakeTimeTable = rows.data();
    DungeonMakeTimeNum = 1;
    // Schedule and expiry run here while both workers take jobs, so queue and entry table are used
    // from three threads at once. However the threads interleave, the waiting cave jobs must not
    // exceed the maximum of 2.
    for (int round = 0; round < 200; ++round) {
        MAP_autodungeon_scheduleJobs();
        MAP_autodungeon_checkExpiry();
        EXPECT_LE(MAP_autodungeon_countWaitingJobs(kCave), 2);
        PLATFORM_sleepMs(1);
    }
    ServerStopFlag.store(1);
    {
        // The stop flag is already set when the workers are woken. Broadcasting under the mutex
        // keeps a worker that tests the flag under the same mutex from slipping into its wait
        // between the two and missing the signal.
        std::lock_guard<PlatformMutex> wake(MapJobCondMutex);
        MapJobCond.broadcast();
    }
    for (int spins = 0;
         spins < 5000 && (ServerThreadTable[1].running.load() || ServerThreadTable[2].running.load());
         ++spins)
        PLATFORM_sleepMs(1);
    for (PlatformThread* t : threads) {
        // By now the workers have normally ended by themselves; the cancel is for one that did not
        // within the wait. Join comes before release because it still needs the thread object.
        PLATFORM_threadCancel(t);
        PLATFORM_threadJoin(t);
        PLATFORM_threadRelease(t);
    }
    // The flag is global and would stop the server loops of later tests in the same process.
    ServerStopFlag.store(0);
    // Read after both joins, so that no worker can still be writing to the captured output.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ServerThreadTable[1].running.load() + ServerThreadTable[2].running.load(), 0);
    size_t reports = 0;
    // Starting one character after each match finds the next one. Three requests must give exactly
    // three reports: more would mean that both workers took the same job, fewer that a job was
    // lost.
    for (size_t p = out.find("not found dungeonconfig id [77]"); p != std::string::npos;
         p = out.find("not found dungeonconfig id [77]", p + 1))
        ++reports;
    EXPECT_EQ(reports, 3u) << out;
}

}  // namespace
