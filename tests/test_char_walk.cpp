// Walking, warping and the walk and map-area messages: queued steps and what the players around
// receive, passability, turns, client positions, party members, view strips, encounter rates, the
// warp sequence, the speed check and the map-area request.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/char_encount.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_warp.h"
#include "core/shutdown.h"
#include "map/map_data.h"
#include "net/kwel_dispatch.h"
#include "test_char_fixture.h"

namespace {

using chartest::b62;
using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kBlocked = 102;  // fixture tile that cannot be walked on

class CharWalk : public CharFixture {
  protected:
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors[0].tileAt(20, 31) = kBlocked;  // straight below (20, 30)
        floors[0].tileAt(41, 30) = kBlocked;  // beside the corner of (40, 30) -> (41, 31)
    }
    static KwelArgs args(std::vector<int> ints, std::vector<const char*> strs = {}) {
        KwelArgs a{};
        for (size_t i = 0; i < ints.size(); ++i) a.ints[i + 1] = ints[i];
        for (size_t i = 0; i < strs.size(); ++i) a.strs[i + 1] = strs[i];
        return a;
    }
    static std::string niText(int fd) {
        flush(fd);
        const auto ni = named(fd, "NI");
        return ni.empty() ? "" : unescape(fields(ni.back())[1]);
    }
};

TEST_F(CharWalk, QueuedRouteWalksOneCellPerStepAndTellsTheWatcher) {
    Chara* a = player(1, "alice", 20, 20);
    player(2, "bob", 22, 20);
    EXPECT_EQ(CHAR_walkSetDir(a, 20, 20, "ee", 1), CHAR_WALK_DONE);  // the first letter is taken at once
    EXPECT_EQ(a->data[CHAR_Y], 21);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "e");
    EXPECT_EQ(ObjectTable[obj(a)].y, 21);
    EXPECT_EQ(niText(2), b62(obj(a)) + "|20|21|1|4|100");
    EXPECT_TRUE(niText(1).empty());  // the walker never gets its own walk line
    CHAR_walkQueueStep(a);
    EXPECT_EQ(a->data[CHAR_Y], 22);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    EXPECT_EQ(a->data[CHAR_WALKCOUNT], 2);
    // The route's map strips went to the walker once: the whole route moves the view by 2 rows.
    const auto jmb = named(1, "jmb");
    ASSERT_EQ(jmb.size(), 1u);
    EXPECT_EQ(decodeInt(fields(jmb[0])[6]) - decodeInt(fields(jmb[0])[4]), 2);
}

TEST_F(CharWalk, MainLoopPacesQueuedStepsByIntervalAndSpeed) {
    // The player's walk-queue duty takes the next letter once slot 42 x 100000 / speed microseconds
    // have passed since the last step; a player at speed 0 takes none at all.
    const struct {
        int interval, speed;
        int64_t elapsedUs;
        bool steps;
    } cases[] = {
        {400, 100, 399000, false},      // speed 100: 1 ms short of the interval
        {400, 100, 400000, true},       // the interval itself
        {400, 200, 199999, false},      // speed 200: half the wait
        {400, 200, 200000, true},       // reached
        {400, 50, 799999, false},       // speed 50: twice the wait
        {400, 50, 800000, true},        // reached
        {0, 100, 0, true},              // no interval: a step every pass
        {400, 0, 0, false},             // speed 0: no step at all
        {400, 0, 3600000000LL, false},  // not even an hour later
        {0, 0, 1000000, false},         // nor without an interval
    };
    Chara* a = player(1, "alice", 10, 10);
    for (const auto& c : cases) {
        a->data[CHAR_WALKINTERVAL] = c.interval;
        a->data[CHAR_WALKSPEED] = c.speed;
        const int x = a->data[CHAR_X];
        CHAR_walkSetDir(a, x, 10, "cc", 0);  // the first letter is walked at once
        ASSERT_EQ(a->data[CHAR_X], x + 1);
        const ServerTime start = NowTime;
        const int64_t usec = start.usec + c.elapsedUs;
        NowTime = ServerTime{static_cast<int32_t>(start.sec + usec / 1000000),
                             static_cast<int32_t>(usec % 1000000)};
        DebugPoint = 0;
        CHAR_pacedWalkQueueStep(a);
        EXPECT_EQ(a->data[CHAR_X], x + (c.steps ? 2 : 1))
            << "interval " << c.interval << " speed " << c.speed << " after " << c.elapsedUs << " us";
        EXPECT_EQ(DebugPoint == 1010, c.steps) << "interval " << c.interval << " speed " << c.speed;
    }
    // The per-player duties of the pass take the due step too.
    a->data[CHAR_WALKINTERVAL] = 400;
    a->data[CHAR_WALKSPEED] = 100;
    CHAR_walkSetDir(a, a->data[CHAR_X], 10, "cc", 0);
    const int x = a->data[CHAR_X];
    NowTime.sec += 1;
    CHAR_runPlayerDuties();
    EXPECT_EQ(a->data[CHAR_X], x + 1);
}

TEST_F(CharWalk, BlockedCellsAndCornersEndTheRoute) {
    Chara* a = player(1, "alice", 20, 30);
    player(2, "bob", 21, 29);
    EXPECT_EQ(CHAR_walkSetDir(a, 20, 30, "ee", 0), CHAR_WALK_BLOCKED);
    EXPECT_EQ(a->data[CHAR_Y], 30);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    EXPECT_EQ(a->data[CHAR_DIR], 4);
    // The watcher sees the walk line at the unchanged position and the warp action.
    EXPECT_EQ(niText(2), b62(obj(a)) + "|20|30|1|4|100," + b62(obj(a)) + "|20|30|51|4");
    // No corner cutting: (40, 30) -> (41, 31) needs (41, 30) and (40, 31) too.
    Chara* c = player(3, "carol", 40, 30);
    EXPECT_EQ(CHAR_walk(c, 3, 0), CHAR_WALK_BLOCKED);
    EXPECT_EQ(CHAR_walk(c, 4, 0), CHAR_WALK_DONE);
    // Off the floor.
    Chara* d = player(4, "dave", 0, 0);
    maptest::captured([&] { EXPECT_EQ(CHAR_walk(d, 0, 0), CHAR_WALK_OFFFLOOR); });
    // A party member always follows, whatever the map says.
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    EXPECT_EQ(CHAR_walk(a, 4, 0), CHAR_WALK_DONE);
    EXPECT_EQ(a->data[CHAR_Y], 31);
}

TEST_F(CharWalk, TurnsAndLookAhead) {
    Chara* a = player(1, "alice", 10, 10);
    EXPECT_EQ(CHAR_walkSetDir(a, 10, 10, "C", 0), CHAR_WALK_DONE);
    EXPECT_EQ(a->data[CHAR_X], 10);
    EXPECT_EQ(a->data[CHAR_DIR], 2);
    EXPECT_EQ(a->data[CHAR_POSE], CHAR_ACTTURN);
    // An NPC two cells ahead is talked to; a pet between stops the search.
    static Chara* talkedBy = nullptr;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
    CHAR_setCallback<CharTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR,
                                     [](Chara*, Chara* talker, const char*, int, int) { talkedBy = talker; });
    EXPECT_EQ(CHAR_walk(a, 2, 1), CHAR_WALK_DONE);
    EXPECT_EQ(talkedBy, a);
    EXPECT_EQ(a->data[CHAR_TALKTARGET], npc->data[CHAR_INDEX]);
    talkedBy = nullptr;
    placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 10);
    EXPECT_EQ(CHAR_walk(a, 2, 1), CHAR_WALK_DONE);
    EXPECT_EQ(talkedBy, nullptr);
    // A refusing WALKPRE stops the step.
    CHAR_setCallback<CharWalkPreFunc>(a, CHAR_WALKPREFUNC_PTR, [](Chara*, int*, int*) { return 0; });
    EXPECT_EQ(CHAR_walk(a, 4, 0), CHAR_WALK_REFUSED);
}

TEST_F(CharWalk, ClientPositionsNeighbourWalksFartherCorrects) {
    Chara* a = player(1, "alice", 10, 10);
    CHAR_setPosition(a, 11, 11);
    EXPECT_EQ(a->data[CHAR_X], 11);
    EXPECT_EQ(a->data[CHAR_Y], 11);
    CHAR_walkSetDir(a, 13, 11, "cc", 0);  // two cells off: corrected, route dropped
    EXPECT_EQ(a->data[CHAR_X], 11);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    const auto qbt = named(1, "QBt");
    ASSERT_EQ(qbt.size(), 1u);
    EXPECT_EQ(decodeInt(fields(qbt[0])[1]), 11);
    EXPECT_EQ(decodeInt(fields(qbt[0])[2]), 11);
    // The position lock of a warp ignores client positions until the next own step.
    a->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_POSITIONLOCK;
    CHAR_setPosition(a, 12, 11);
    EXPECT_EQ(a->data[CHAR_X], 11);
}

TEST_F(CharWalk, LeaderStepMovesTheMembersIntoLine) {
    Chara* lead = player(1, "lead", 20, 20);
    Chara* m1 = player(2, "m1", 20, 19);
    Chara* m2 = player(3, "m2", 20, 18);
    lead->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    m1->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    m2->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    for (Chara* c : {lead, m1, m2}) {
        CharaPlayerExt* e = CHAR_getPlayerExt(c);
        e->party[0] = lead;
        e->party[1] = m1;
        e->party[2] = m2;
    }
    CHAR_walkSetDir(lead, 20, 20, "e", 1);
    EXPECT_EQ(lead->data[CHAR_Y], 21);
    EXPECT_EQ(m1->data[CHAR_Y], 20);
    EXPECT_EQ(m2->data[CHAR_Y], 19);
    // A member's own step letters are refused.
    maptest::captured([&] { CHAR_parseWalkArray(2, 20, 20, "e", m1->data[CHAR_WALKSEQNO]); });
    EXPECT_EQ(m1->data[CHAR_Y], 20);
}

TEST_F(CharWalk, StripsEnteringAndLeavingTheView) {
    Chara* a = player(1, "alice", 20, 20);
    Chara* b = player(2, "bob", 20, 32);  // 12 rows below: out of view
    CHAR_walk(a, 4, 0);                   // now 11 rows apart
    ASSERT_EQ(named(2, "nsY").size(), 1u);
    char desc[512];
    CHAR_makeObjectString(obj(a), desc, sizeof desc);
    EXPECT_EQ(unescape(fields(named(2, "nsY")[0])[1]), desc);
    ASSERT_EQ(named(1, "nsY").size(), 1u);
    CHAR_makeObjectString(obj(b), desc, sizeof desc);
    EXPECT_EQ(unescape(fields(named(1, "nsY")[0])[1]), desc);
    clearSent();
    CHAR_walk(a, 0, 0);  // back up: both forget each other
    ASSERT_EQ(named(1, "uSB").size(), 1u);
    EXPECT_EQ(unescape(fields(named(1, "uSB")[0])[1]), b62(obj(b)));
    ASSERT_EQ(named(2, "uSB").size(), 1u);
    EXPECT_EQ(unescape(fields(named(2, "uSB")[0])[1]), b62(obj(a)));
}

TEST_F(CharWalk, EncounterRatesOfAreasAndTheirGrowth) {
    std::string row = "1\t0\t0\t100\t10\t11\t10\t30\t0\t30\t4\t0\t-1\t0";
    for (int i = 0; i < 20; ++i) row += "\t";
    testenv::writeFile(tmp.file("enc.txt"), row + "\n");
    maptest::captured([&] { ASSERT_EQ(ENCOUNT_initEncountFrom(tmp.file("enc.txt").c_str(), ""), 1); });
    Chara* a = player(1, "alice", 10, 10);
    CHAR_walk(a, 4, 0);  // into the area
    const auto oahi = named(1, "OaHi");
    ASSERT_EQ(oahi.size(), 1u);
    EXPECT_EQ(decodeInt(fields(oahi[0])[1]), 0);
    EXPECT_EQ(decodeInt(fields(oahi[0])[2]), 30);
    for (int i = 0; i < 5; ++i) CHAR_walk(a, 4, 0);
    EXPECT_EQ(a->data[CHAR_ENCOUNTNOW], 0);  // six steps at the lowest rate
    CHAR_walk(a, 4, 0);
    EXPECT_EQ(a->data[CHAR_ENCOUNTNOW], 1);  // then one percent a step
    clearSent();
    a->data[CHAR_Y] = 30;
    ObjectTable[obj(a)].y = 30;
    MAP_objmove(obj(a), 0, kFloorA, 10, 17, 0, kFloorA, 10, 30);
    CHAR_walk(a, 4, 0);  // out of the area: 0 and 0
    ASSERT_EQ(named(1, "OaHi").size(), 1u);
    EXPECT_EQ(decodeInt(fields(named(1, "OaHi")[0])[2]), 0);
}

TEST_F(CharWalk, WarpCellSendsItsMapDataAndTheWarpMovesThePlayer) {
    const int warp = addObject(OBJTYPE_WARPPOINT, MAPSET_NORMAL, kFloorA, 30, 30);
    ObjectTable[warp].warpmapid = MAPSET_NORMAL;
    ObjectTable[warp].warpfloor = kFloorB;
    ObjectTable[warp].warpx = 5;
    ObjectTable[warp].warpy = 6;
    Chara* a = player(1, "alice", 30, 29);
    player(2, "bob", 31, 31);
    CHAR_walk(a, 4, 0);
    const auto abs = named(1, "aBS");
    ASSERT_EQ(abs.size(), 1u);
    const UtilRect one{30, 30, 1, 1};
    UtilRect r{};
    EXPECT_EQ(unescape(fields(abs[0])[7]), MAP_getMapDataString(MAPSET_NORMAL, kFloorA, &one, &r));
    clearSent();
    const int seq = a->data[CHAR_WALKSEQNO];
    kwelproto_pg_recv(1, args({10, 77, 30, 30, 8}));
    EXPECT_EQ(a->data[CHAR_FLOOR], kFloorB);
    EXPECT_EQ(a->data[CHAR_X], 5);
    EXPECT_EQ(a->data[CHAR_Y], 6);
    EXPECT_EQ(ObjectTable[obj(a)].floor, kFloorB);
    EXPECT_EQ(a->data[CHAR_WALKSEQNO], seq + 1);
    EXPECT_TRUE(a->data[CHAR_WORKFLG] & (1 << CHAR_WORKFLG_POSITIONLOCK));
    const std::vector<std::string> order = {"OaHi", "GmNM", "TeD", "nsY", "jmb", "zzd", "EZ"};
    EXPECT_EQ(names(1), order);
    const auto gmnm = fields(named(1, "GmNM")[0]);
    EXPECT_EQ(decodeInt(gmnm[2]), kFloorB);
    EXPECT_EQ(decodeInt(gmnm[3]), 30);
    EXPECT_EQ(decodeInt(gmnm[12]), seq + 1);
    EXPECT_EQ(unescape(fields(named(1, "TeD")[0])[1]), "market");
    EXPECT_EQ(decodeInt(fields(named(1, "EZ")[0])[2]), 1);
    // Bob sees alice leave.
    ASSERT_EQ(named(2, "uSB").size(), 1u);
    EXPECT_EQ(unescape(fields(named(2, "uSB")[0])[1]), b62(obj(a)));
    // A walk message of the old sequence number is ignored after the warp.
    a->data[CHAR_WORKFLG] = 0;
    CHAR_parseWalkArray(1, 5, 6, "e", seq);
    EXPECT_EQ(a->data[CHAR_Y], 6);
    // A warp to a cell off the floor moves nothing.
    maptest::captured([&] { EXPECT_EQ(CHAR_WARP(a, MAPSET_NORMAL, kFloorB, 99, 99), 0); });
    EXPECT_EQ(a->data[CHAR_X], 5);
}

TEST_F(CharWalk, MapAreaRequestOnlyForTheOwnFloor) {
    Chara* a = player(1, "alice", 30, 30);
    (void)a;
    kwelproto_UUN_recv(1, args({MAPSET_NORMAL, kFloorA, 20, 20, 40, 40}));
    const auto abs = named(1, "aBS");
    ASSERT_EQ(abs.size(), 1u);
    const UtilRect rect{20, 20, 20, 20};
    UtilRect r{};
    const std::string text = MAP_getMapDataString(MAPSET_NORMAL, kFloorA, &rect, &r);
    EXPECT_EQ(abs[0], "aBS " + b62(0) + " " + b62(kFloorA) + " " + b62(20) + " " + b62(20) + " " + b62(40) +
                          " " + b62(40) + " " + std::string(kwelproto_escapeString(text.c_str())) + " ");
    EXPECT_EQ(ConnectTable[1].closed, 0);
    clearSent();
    kwelproto_UUN_recv(1, args({MAPSET_NORMAL, kFloorA, 54, 30, 56, 32}));  // 24 cells away
    EXPECT_TRUE(named(1, "aBS").empty());
    EXPECT_EQ(ConnectTable[1].closed, 0);
    kwelproto_UUN_recv(1, args({MAPSET_NORMAL, kFloorB, 20, 20, 30, 30}));  // another floor
    EXPECT_TRUE(named(1, "aBS").empty());
    EXPECT_EQ(ConnectTable[1].closed, 1);
}

TEST_F(CharWalk, SpeedCheckClosesFastWalkersAfterTheThreshold) {
    Chara* fast = player(1, "fast", 5, 10);
    Chara* slow = player(2, "slow", 5, 20);
    for (int k = 0; k < 30; ++k) {
        // Fast: one cell every 0.2 s (5 cells/s); slow: one every 0.3 s.
        NowTime = ServerTime{1000000 + (k * 200000) / 1000000, (k * 200000) % 1000000};
        if (ConnectTable[1].closed == 0)
            kwelproto_zA_recv(
                1, args({fast->data[CHAR_X], 10, 0, fast->data[CHAR_WALKSEQNO]}, {nullptr, nullptr, "c"}));
        if (k == 21) {
            EXPECT_EQ(ConnectTable[1].closed, 0) << "judged before " << k << " cells";
        }
        NowTime = ServerTime{1000000 + (k * 300000) / 1000000, (k * 300000) % 1000000};
        kwelproto_zA_recv(
            2, args({slow->data[CHAR_X], 20, 0, slow->data[CHAR_WALKSEQNO]}, {nullptr, nullptr, "c"}));
    }
    EXPECT_EQ(ConnectTable[1].closed, 1);
    EXPECT_EQ(ConnectTable[2].closed, 0);
    EXPECT_EQ(slow->data[CHAR_X], 35);  // the steps themselves are walked
    // A route longer than 32 letters is refused, and with the cheat check the connection closes.
    Chara* c = player(3, "carol", 5, 30);
    maptest::captured([&] {
        kwelproto_zA_recv(3, args({5, 30, 0, c->data[CHAR_WALKSEQNO]},
                                  {nullptr, nullptr, "ccccccccccccccccccccccccccccccccc"}));
    });
    EXPECT_EQ(c->data[CHAR_X], 5);
    EXPECT_EQ(ConnectTable[3].closed, 1);
}

TEST_F(CharWalk, CharacterLoopWalksWanderRoutesWithinBoundsAndRunsTimers) {
    EXPECT_EQ(CHAR_loopSweeps(10), 2);
    EXPECT_EQ(CHAR_loopSweeps(5), 1);
    EXPECT_EQ(CHAR_loopSweeps(35), 4);
    GameRules.sleepms = 10;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 10, 10);
    npc->data[CHAR_ACTIVE] = 1;
    npc->data[CHAR_WALKINTERVAL] = 100;
    // Wander block of slots 530-534: on, most steps 200, interval 1000 ms, next move now, bounds x 10..11,
    // y 10..10.
    struct {
        uint8_t on, most;
        uint16_t interval;
        int32_t sec, usec;
        int16_t xMin, xMax, yMin, yMax;
    } w{1, 200, 1000, NowTime.sec, 0, 10, 11, 10, 10};
    std::memcpy(&npc->data[CHAR_NPC_WANDER], &w, sizeof w);
    std::snprintf(CHAR_getWalkQueue(npc), 64, "ec");  // south is outside the bounds, east inside
    npc->data[CHAR_LASTWALKSEC] = NowTime.sec - 1;
    CHAR_loop();
    EXPECT_EQ(npc->data[CHAR_Y], 10);  // the south letter was dropped without a step
    // The new route replaced the rest: at most 63 letters.
    EXPECT_LE(std::strlen(CHAR_getWalkQueue(npc)), 63u);
    std::snprintf(CHAR_getWalkQueue(npc), 64, "c");
    npc->data[CHAR_LASTWALKSEC] = NowTime.sec - 1;
    CHAR_loop();
    EXPECT_EQ(npc->data[CHAR_X], 11);
    // The native loop handler runs once its interval has passed.
    static int runs = 0;
    runs = 0;
    npc->data[CHAR_LOOPINTERVAL] = 1000;
    npc->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
    npc->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
    CHAR_setCallback<CharLoopFunc>(npc, CHAR_LOOPFUNC_PTR, [](Chara*) { ++runs; });
    CHAR_loop();
    EXPECT_EQ(runs, 0);
    NowTime.sec += 1;
    CHAR_loop();
    EXPECT_EQ(runs, 1);
    npc->data[CHAR_LOOPINTERVAL] = 0;
    NowTime.sec += 5;
    CHAR_loop();
    EXPECT_EQ(runs, 1);
}

}  // namespace
