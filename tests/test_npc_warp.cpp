// Warp NPCs: the argument read by their init, the cell image, the game-time phases and the expiry of
// their timer, the party that travels under the item rule, the event-number table that routes a
// player's cell event to them, and the cell event message that finds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "core/log.h"
#include "core/server.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "npc/npc_warp.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_fixture.h"
#include "test_world_fixture.h"

namespace {

constexpr uint32_t kEpoch = 988284391u;
constexpr int kWarpX = 10, kWarpY = 10;
constexpr int kTicket = 9200;

// NowTime seconds t into a game day.
int32_t dayTime(int t) {
    return static_cast<int32_t>(kEpoch + 7200u * 100u + static_cast<uint32_t>(t));
}

class NpcWarp : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        random.setFallback(0);
        NowTime = {dayTime(3000), 0};  // the day phase (2)
        std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                      tmp.file("item.log").c_str());
        maptest::captured([] { LOG_openAll(); });
        table.reserve(8);
    }
    void TearDown() override {
        LOG_closeAll();
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        ItemFixture::TearDown();
    }

    // A warp entry of the Warp type on one cell of the town, made at once; the NPC or null, and what it
    // printed.
    Chara* makeWarp(const std::string& arg, int image = 0, std::string* printed = nullptr, int x = kWarpX,
                    int y = kWarpY) {
        char name[NPC_CREATE_NAME_SIZE];
        std::snprintf(name, sizeof name, "warp%d", static_cast<int>(table.size()));
        NpcCreateEntry e = npctest::oneCellRule(NPC_TYPE_WARP, name, kFloorA, x, y, 0, image, nullptr);
        e.intervalMs = 1000;
        args.push_back(arg);
        table.push_back(e);
        for (size_t i = 0; i < table.size(); ++i) table[i].arg = args[i].data();
        NpcCreateTable = table.data();
        NpcCreateNum = static_cast<int>(table.size());
        lastEntry = NpcCreateNum - 1;
        bool made = false;
        const std::string out = maptest::captured([&] { made = NPC_tryCreate(lastEntry); });
        if (printed) *printed = out;
        if (!made) return nullptr;
        for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloorA, x, y); o;
             o = o->next)
            if (o->type == OBJTYPE_CHARA) {
                Chara* c = CHAR_getCharPointer(o->index);
                if (c && c->data[CHAR_WHICHTYPE] == NPC_WARP_KIND) return c;
            }
        return nullptr;
    }
    // The town player with a bag, no items.
    Chara* traveller(int fd, const char* name, int x = 12, int y = 12) {
        Chara* p = bagPlayer(fd, name, x, y);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) p->data[CHAR_ITEMINDEX + s] = -1;
        return p;
    }
    static void give(Chara* c, int id, int slot = 9) {
        const int item = worldtest::makeItem(id, 0);
        c->data[CHAR_ITEMINDEX + slot] = item;
    }
    static bool carries(const Chara* c, int id) {
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) {
            const int item = c->data[CHAR_ITEMINDEX + s];
            if (item > 0 && ITEM_itemArray[item].used && ITEM_itemArray[item].part.data[ITEMSET_ID] == id)
                return true;
        }
        return false;
    }
    // The cell event of the warp's number on the warp's cell.
    static int step(Chara* player, Chara* warp) {
        int r = 0;
        maptest::captured([&] {
            r = NPC_runEventObjectHandler(warp->data[CHAR_NPC_EVENTTYPE], player, warp,
                                          warp->data[CHAR_FLOOR], warp->data[CHAR_X], warp->data[CHAR_Y]);
        });
        return r;
    }
    static std::string where(const Chara* c) {
        return std::to_string(c->data[CHAR_FLOOR]) + ":" + std::to_string(c->data[CHAR_X]) + "," +
               std::to_string(c->data[CHAR_Y]);
    }
    static void runTimer(Chara* warp) {
        maptest::captured([&] { CHAR_runTimerFunctions(warp); });
    }
    std::string itemLog() {
        LOG_flushAll();
        return testenv::fileExists(LogTypeTable[LOG_ITEM].path)
                   ? testenv::readFile(LogTypeTable[LOG_ITEM].path)
                   : "";
    }

    QueuedRandom random;
    std::vector<NpcCreateEntry> table;
    std::deque<std::string> args;  // stable: the NPCs keep pointers into them
    int lastEntry = -1;
};

TEST_F(NpcWarp, InitReadsTheArgumentIntoTheWorkBlock) {
    const int32_t future = NowTime.sec + 600;
    const struct Case {
        std::string arg;
        std::vector<int> work;  // work 0-13
        int event;
        bool timer;
    } cases[] = {
        {"0|200|5|6", {0, 200, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, false},
        // 15 and 16 are no phase rule; the item flags read as 0 or 1; an alternative destination.
        {"0|200|5|6|15|9200|4|9|0|100|1|2|0|7", {0, 200, 5, 6, 0, 9200, 1, 1, 7, 0, 0, 100, 1, 2}, 3, false},
        {"0|200|5|6|16|0|1|1", {0, 200, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, false},
        // The item flags count only with an item; a negative effect is none.
        {"0|200|5|6|0|-3|1|1|0|0|0|0|0|-2", {0, 200, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, false},
        {"0|200|5|6|0|0|0|0|0|0|0|0|" + std::to_string(future),
         {0, 200, 5, 6, future, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         3,
         true},
        // Phase rules: the day phase works now, the morning phase does not.
        {"0|200|5|6|2", {0, 200, 5, 6, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 3, true},
        {"0|200|5|6|9", {0, 200, 5, 6, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0}, 0, true},
    };
    for (const Case& c : cases) {
        Chara* warp = makeWarp(c.arg);
        ASSERT_NE(warp, nullptr) << c.arg;
        const int32_t* w = NPC_getWorkBlock(warp);
        EXPECT_EQ(std::vector<int>(w, w + NPC_WARP_WORK_NUM), c.work) << c.arg;
        EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], c.event) << c.arg;
        const bool timer = CHAR_getCallback<NpcLoopFunc>(warp, CHAR_LOOPFUNC_PTR) == NPC_WarpLoop;
        EXPECT_EQ(timer, c.timer) << c.arg;
        if (timer) {
            EXPECT_EQ(warp->data[CHAR_LOOPINTERVAL], NPC_WARP_TIMER_MS) << c.arg;
        }
        CHAR_deleteChara(warp);
    }
}

TEST_F(NpcWarp, AnInvalidDestinationStopsTheEntryForGood) {
    for (const std::string arg : {"0|999|5|6", "", "0|200|30|6", "0|200|5|6|0|0|0|0|0|200|99|1"}) {
        std::string printed;
        EXPECT_EQ(makeWarp(arg, 0, &printed), nullptr) << arg;
        const std::string line = "Warp Npc Err:0:100:10:10->(" + arg + ") \n";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
        EXPECT_EQ(NpcCreateTable[lastEntry].disabled, 1) << arg;
        // Never tried again, however long it waits.
        NowTime.sec += 3600;
        EXPECT_FALSE(NPC_isCreateReady(lastEntry)) << arg;
        EXPECT_FALSE(NPC_tryCreate(lastEntry)) << arg;
    }
    // An alternative floor of 0 is no alternative: its other fields are not checked.
    EXPECT_NE(makeWarp("0|200|5|6|0|0|0|0|0|0|99|99"), nullptr);
}

TEST_F(NpcWarp, AnImageOfTheMapIsDrawnOnTheCellInsteadOfAFigure) {
    int tile = 0, objImage = 0;
    Chara* warp = makeWarp("0|200|5|6", 1500);
    ASSERT_NE(warp, nullptr);
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, kWarpX, kWarpY, &tile, &objImage), 1);
    EXPECT_EQ(objImage, 1500);
    EXPECT_EQ(tile, 100);
    EXPECT_EQ(warp->data[CHAR_BASEIMAGENUMBER], 0);
    // Below 1,000 the NPC keeps its figure and the cell its object.
    Chara* figure = makeWarp("0|200|5|6", 999, nullptr, 20, 20);
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 20, 20, &tile, &objImage), 1);
    EXPECT_EQ(objImage, 0);
    EXPECT_EQ(figure->data[CHAR_BASEIMAGENUMBER], 999);
}

TEST(NpcWarpPhase, TheGameDayHasFourPhases) {
    const struct {
        uint32_t t;
        int phase;
    } cases[] = {{0, 8},    {1199, 8}, {1200, 1}, {2099, 1}, {2100, 2}, {4799, 2},
                 {4800, 4}, {5699, 4}, {5700, 8}, {7199, 8}, {7200, 8}, {7200 + 1200, 1}};
    for (const auto& c : cases) EXPECT_EQ(NPC_getTimePhase(kEpoch + c.t), c.phase) << c.t;
    // Before the clock's first day the difference wraps as an unsigned 32-bit number.
    EXPECT_EQ(NPC_getTimePhase(kEpoch - 1), NPC_getTimePhase(kEpoch + 4294967295u % 7200u));
}

TEST_F(NpcWarp, TheTimerFollowsThePhasesOnceAMinute) {
    NowTime = {dayTime(2070), 0};  // morning, half a minute before the day
    Chara* watcher = traveller(1, "watcher", 12, 12);
    Chara* warp = makeWarp("0|200|5|6|2");
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], 0);
    clearSent();
    NowTime.sec = dayTime(2100);  // the day begins; the timer has not come round yet
    runTimer(warp);
    EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], 0);
    EXPECT_TRUE(named(1, "aBS").empty());
    NowTime.sec = dayTime(2070) + 60;
    runTimer(warp);
    ASSERT_EQ(warp->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_WARP);
    EXPECT_EQ(named(1, "aBS").size(), 1u);  // the players around get the cell again
    // No change sends nothing.
    clearSent();
    NowTime.sec += 60;
    runTimer(warp);
    EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_WARP);
    EXPECT_TRUE(named(1, "aBS").empty());
    EXPECT_EQ(step(watcher, warp), 1);
    EXPECT_EQ(where(watcher), "200:5,6");
    // The evening closes it again.
    NowTime.sec = dayTime(4800);
    runTimer(warp);
    EXPECT_EQ(warp->data[CHAR_NPC_EVENTTYPE], 0);
}

TEST_F(NpcWarp, AnExpiredWarpRemovesItselfOnItsFirstRun) {
    traveller(1, "bystander");
    Chara* warp = makeWarp("0|200|5|6|0|0|0|0|0|0|0|0|" + std::to_string(NowTime.sec - 1));
    ASSERT_NE(warp, nullptr);
    NowTime.sec += 59;
    runTimer(warp);
    EXPECT_EQ(warp->data[CHAR_USE], 1);
    NowTime.sec += 1;
    runTimer(warp);
    EXPECT_EQ(warp->data[CHAR_USE], 0);
    EXPECT_EQ(MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloorA, kWarpX, kWarpY), nullptr);
}

TEST_F(NpcWarp, APartyFollowsItsLeaderAndEachTravellerGetsTheEffect) {
    Chara* warp = makeWarp("0|200|5|6|0|0|0|0|0|0|0|0|0|7");
    ASSERT_NE(warp, nullptr);
    Chara* lead = traveller(1, "lead");
    Chara* a = traveller(2, "a", 11, 12);
    Chara* b = traveller(3, "b", 13, 12);
    makeParty(lead, {a, b});
    clearSent();
    EXPECT_EQ(step(a, warp), 1);  // a member's step takes the whole party, leader first
    for (Chara* c : {lead, a, b}) EXPECT_EQ(where(c), "200:5,6") << CHAR_getChar(c, CHAR_NAME);
    for (int fd : {1, 2, 3}) EXPECT_EQ(named(fd, "wiB").size(), 1u) << fd;
    // Only players travel.
    Chara* other = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 14, 14);
    EXPECT_EQ(step(other, warp), 0);
    EXPECT_EQ(where(other), "100:14,14");
}

TEST_F(NpcWarp, TheItemRuleDecidesWhoTravelsAndWhoPays) {
    const struct Case {
        const char* what;
        const char* arg;
        std::vector<bool> hasTicket;       // leader, a, b
        std::vector<std::string> arrived;  // where each stands afterwards
        std::vector<bool> keepsTicket;
        int paid;                // "EventWarpDel" lines
        std::vector<int> warps;  // warps of each (a traveller left behind is not warped at all)
    } cases[] = {
        {"one fare for all, the leader has none: the member who pays and those after it travel",
         "0|200|5|6|0|9200|0|1",
         {false, true, false},
         {"100:12,12", "200:5,6", "200:5,6"},
         {false, false, false},
         1,
         {0, 1, 1}},
        {"everyone pays",
         "0|200|5|6|0|9200|1|1",
         {true, true, true},
         {"200:5,6", "200:5,6", "200:5,6"},
         {false, false, false},
         3,
         {1, 1, 1}},
        {"shown, not taken",
         "0|200|5|6|0|9200|0|0",
         {false, false, true},
         {"200:5,6", "200:5,6", "200:5,6"},
         {false, false, true},
         0,
         {1, 1, 1}},
        {"everyone must carry it: the party goes the other way, after its leader",
         "0|200|5|6|0|9200|1|1|0|100|30|31",
         {true, false, true},
         {"100:30,31", "100:30,31", "100:30,31"},
         {true, false, true},
         0,
         {1, 1, 1}},
        {"nobody has it and there is no other way: nobody moves",
         "0|200|5|6|0|9200|0|1",
         {false, false, false},
         {"100:12,12", "100:11,12", "100:13,12"},
         {false, false, false},
         0,
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* warp = makeWarp(c.arg);
        ASSERT_NE(warp, nullptr);
        Chara* party[] = {traveller(1, "lead"), traveller(2, "a", 11, 12), traveller(3, "b", 13, 12)};
        for (int i = 0; i < 3; ++i)
            if (c.hasTicket[static_cast<size_t>(i)]) give(party[i], kTicket);
        makeParty(party[0], {party[1], party[2]});
        int seq[3];
        for (int i = 0; i < 3; ++i) seq[i] = party[i]->data[CHAR_WALKSEQNO];
        const std::string logBefore = itemLog();
        clearSent();
        EXPECT_EQ(step(party[0], warp), 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(where(party[i]), c.arrived[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(carries(party[i], kTicket), c.keepsTicket[static_cast<size_t>(i)]) << i;
            // A traveller who is not left behind is warped once, if only onto its own cell.
            EXPECT_EQ(party[i]->data[CHAR_WALKSEQNO], seq[i] + c.warps[static_cast<size_t>(i)]) << i;
        }
        const std::string added = itemLog().substr(logBefore.size());
        int paid = 0;
        for (size_t p = added.find("=EventWarpDel,"); p != std::string::npos;
             p = added.find("=EventWarpDel,", p + 1))
            ++paid;
        EXPECT_EQ(paid, c.paid) << added;
        for (int i = 0; i < 3; ++i) {
            const bool paidHere =
                c.hasTicket[static_cast<size_t>(i)] && !c.keepsTicket[static_cast<size_t>(i)] && c.paid > 0;
            const auto said = messages(i + 1);
            const bool told =
                std::find(said.begin(), said.end(), testenv::gbk("清除了 item9200 。")) != said.end();
            EXPECT_EQ(told, paidHere) << i;
        }
        for (Chara* p : party) CHAR_deleteChara(p);
        CHAR_deleteChara(warp);
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
    }
}

TEST_F(NpcWarp, TheEventTableRoutesOnlyItsNumbers) {
    Chara* warp = makeWarp("0|200|5|6");
    ASSERT_NE(warp, nullptr);
    Chara* p = traveller(1, "p");
    // Numbers outside the table, without a routine, or whose routine refuses the player answer 0.
    for (int n : {-1, 0, 1, 2, 4, 5, 9, 10, 11, 12, 14, 15, 1000}) {
        EXPECT_EQ(NPC_runEventObjectHandler(n, p, warp, kFloorA, kWarpX, kWarpY), 0) << n;
        EXPECT_EQ(where(p), "100:12,12") << n;
    }
    for (int n : {3, 6, 7, 8}) {
        int r = 0;
        maptest::captured([&] { r = NPC_runEventObjectHandler(n, p, warp, kFloorA, kWarpX, kWarpY); });
        EXPECT_EQ(r, 1) << n;
        EXPECT_EQ(where(p), "200:5,6") << n;
        maptest::captured([&] { CHAR_WARP(p, MAPSET_NORMAL, kFloorA, 12, 12); });
    }
    // The guild hall entrance answers a player without a guild too, and leaves him where he stands.
    int r = 0;
    maptest::captured([&] { r = NPC_runEventObjectHandler(13, p, warp, kFloorA, kWarpX, kWarpY); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(where(p), "100:12,12");
}

// The direction whose step leads from (x0, y0) to (x1, y1).
int directionTo(int x0, int y0, int x1, int y1) {
    for (int d = 0; d < 8; ++d)
        if (CHAR_directionTable[d].dx == x1 - x0 && CHAR_directionTable[d].dy == y1 - y0) return d;
    return -1;
}

KwelArgs pgArgs(int kind, int tag, int x, int y, int dir) {
    KwelArgs a{};
    const int v[] = {kind, tag, x, y, dir};
    for (int i = 0; i < 5; ++i) a.ints[i + 1] = v[i];
    return a;
}

TEST_F(NpcWarp, TheCellEventFindsTheWarpOrCostsTheClientAnError) {
    constexpr int kOwnCell = 8;
    Chara* warp = makeWarp("0|200|5|6");
    ASSERT_NE(warp, nullptr);
    Chara* shut = makeWarp("0|200|7|7|1", 0, nullptr, 20, 20);  // the morning's warp, shut by day
    ASSERT_NE(shut, nullptr);
    ASSERT_EQ(shut->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_NONE);
    const int east = directionTo(9, 10, 10, 10);
    ASSERT_GE(east, 0);
    const struct Case {
        const char* what;
        int x, y;  // where the player stands and says it stands
        int kind, dir;
        int result;
        std::string arrived;
        bool notFound, resync;  // the not-found line and error; the warp onto the own cell
    } cases[] = {
        {"on the warp's cell", kWarpX, kWarpY, NPC_EVENT_WARP, kOwnCell, 1, "200:5,6", false, false},
        {"the warp one cell ahead", kWarpX - 1, kWarpY, NPC_EVENT_WARP, east, 1, "200:5,6", false, false},
        {"a number that only the routine table knows", kWarpX, kWarpY, NPC_EVENT_WARP_7, kOwnCell, 0,
         "100:10,10", true, true},
        {"beside the warp, on the own cell", kWarpX - 1, kWarpY, NPC_EVENT_WARP, kOwnCell, 0, "100:9,10",
         true, true},
        {"a shut warp", 20, 20, NPC_EVENT_WARP, kOwnCell, 0, "100:20,20", true, true},
        {"a number of no warp", kWarpX, kWarpY, 4, kOwnCell, 0, "100:10,10", true, false},
        {"a negative number", kWarpX, kWarpY, -3, kOwnCell, 0, "100:10,10", true, false},
        {"a number beyond the table is not searched", kWarpX, kWarpY, NPC_EVENT_KIND_NUM, kOwnCell, 0,
         "100:10,10", false, false},
    };
    int tag = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* p = traveller(1, "p", c.x, c.y);
        Chara* near = traveller(2, "near", c.x + 1, c.y + 1);
        const int seq = p->data[CHAR_WALKSEQNO];
        const int errors = ConnectTable[1].errorCount;
        clearSent();
        ++tag;
        const std::string printed =
            maptest::captured([&] { kwelproto_pg_recv(1, pgArgs(c.kind, tag, c.x, c.y, c.dir)); });
        EXPECT_EQ(where(p), c.arrived);
        const auto ez = named(1, "EZ");
        ASSERT_EQ(ez.size(), 1u);
        EXPECT_EQ(chartest::decodeInt(chartest::fields(ez[0])[1]), tag);
        EXPECT_EQ(chartest::decodeInt(chartest::fields(ez[0])[2]), c.result);
        EXPECT_EQ(printed.find("err :not found eventobject : event [" + std::to_string(c.kind) + "]") !=
                      std::string::npos,
                  c.notFound)
            << printed;
        EXPECT_EQ(ConnectTable[1].errorCount, errors + (c.notFound ? 1 : 0));
        // The players around get the cell again.
        EXPECT_EQ(!named(2, "aBS").empty(), c.notFound);
        EXPECT_EQ(printed.find("warp to from point\n") != std::string::npos, c.resync) << printed;
        if (c.result == 0) {
            EXPECT_EQ(p->data[CHAR_WALKSEQNO], seq + (c.resync ? 1 : 0));
        }
        for (Chara* t : {p, near}) CHAR_deleteChara(t);
    }
    // A connection that is not in the world is not answered.
    Chara* p = traveller(1, "p", kWarpX, kWarpY);
    ConnectTable[1].loginState = 0;
    clearSent();
    maptest::captured([&] { kwelproto_pg_recv(1, pgArgs(NPC_EVENT_WARP, 1, kWarpX, kWarpY, kOwnCell)); });
    EXPECT_TRUE(sent(1).empty());
    EXPECT_EQ(where(p), "100:10,10");
}

TEST_F(NpcWarp, AHouseDoorIsNoCellToSearch) {
    maptest::FloorSpec room(5, "room", 2, 1);
    room.tileAt(1, 0) = MAP_HOUSE_DOOR_TILE;
    loadFloors({room}, MAPSET_HOUSE, "house");
    Chara* p = traveller(1, "p");
    maptest::captured([&] { ASSERT_EQ(CHAR_WARP(p, MAPSET_HOUSE, 5, 0, 0), 1); });
    // A warp NPC standing in the doorway does not take the door's event.
    placeChara(2, CHAR_TYPENPC, MAPSET_HOUSE, 5, 1, 0)->data[CHAR_NPC_EVENTTYPE] = NPC_EVENT_WARP;
    const int errors = ConnectTable[1].errorCount;
    clearSent();
    const std::string printed = maptest::captured(
        [&] { kwelproto_pg_recv(1, pgArgs(NPC_EVENT_TYPE_WARP_OBJECT, 9, 0, 0, directionTo(0, 0, 1, 0))); });
    EXPECT_EQ(printed.find("err :not found"), std::string::npos) << printed;
    EXPECT_EQ(ConnectTable[1].errorCount, errors);
    const auto ez = named(1, "EZ");
    ASSERT_EQ(ez.size(), 1u);
    EXPECT_EQ(chartest::decodeInt(chartest::fields(ez[0])[2]), 1);
    // The cell beside the door is searched like any other.
    clearSent();
    const std::string beside =
        maptest::captured([&] { kwelproto_pg_recv(1, pgArgs(NPC_EVENT_TYPE_WARP_OBJECT, 10, 0, 0, 8)); });
    EXPECT_NE(beside.find("err :not found eventobject : event [10] map[3] fl[5] x[0] y[0]"),
              std::string::npos)
        << beside;
}

}  // namespace
