// NPC generation: one attempt turns a creation entry into an NPC on its cell under the entry's rules
// about players nearby, and the once-a-second sweep tries ready entries from its cursor on, bounded.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/init.h"
#include "core/main_loop.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "npc/npc_services.h"
#include "platform/clock.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_map_fixture.h"

namespace {

constexpr int kFloor = 1000;
constexpr int kMissingFloor = 4242;

int initCalls = 0;
int initAnswer = 1;
int countingInit(Chara*) {
    ++initCalls;
    return initAnswer;
}
// An init that takes at least 400 microseconds, as an attempt with many players around can.
int slowInit(Chara* c) {
    const int64_t until = PLATFORM_monotonicUs() + 400;
    while (PLATFORM_monotonicUs() < until) {
    }
    return countingInit(c);
}

class NpcGeneration : public maptest::MapFixture {
  protected:
    void SetUp() override {
        maptest::MapFixture::SetUp();
        maptest::FloorSpec town(kFloor, "town", 30, 30);
        town.tileAt(3, 3) = 102;  // a wall cell
        loadFloors({town});
        random.setFallback(0);
        initCalls = 0;
        initAnswer = 1;
        NowTime = {100000, 0};
        NpcGenCursor = 0;
        SetupConfig.debuglevel = 0;
    }
    void TearDown() override {
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        table.clear();
        NpcGenCursor = 0;
        maptest::MapFixture::TearDown();
    }
    // A ready entry for `max` NPCs at once, anywhere, on the one cell (x, y) of the town.
    NpcCreateEntry& addEntry(int x, int y, int max = 1) {
        NpcCreateEntry e{};
        e.use = 1;
        e.anyTime = 1;
        e.nearPlayers = 1;
        e.mapId = MAPSET_NORMAL;
        e.floor = kFloor;
        e.x1 = e.x2 = x;
        e.y1 = e.y2 = y;
        e.dir = 3;
        e.image = 1500;
        e.loopIntervalMs = 250;
        e.maxCount = max;
        e.lastGenSec = NowTime.sec - 10;
        std::snprintf(e.name, sizeof e.name, "npc%d", static_cast<int>(table.size()));
        std::snprintf(e.argInline, sizeof e.argInline, "arg");
        e.handlers.init = countingInit;
        table.push_back(e);
        for (NpcCreateEntry& r : table) r.arg = r.argInline;
        NpcCreateTable = table.data();
        NpcCreateNum = static_cast<int>(table.size());
        return table.back();
    }
    // The characters standing on a cell.
    std::vector<Chara*> charasOn(int x, int y) const {
        std::vector<Chara*> found;
        for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloor, x, y); o; o = o->next)
            if (o->type == OBJTYPE_CHARA) found.push_back(CHAR_getCharPointer(o->index));
        return found;
    }
    Chara* player(int x, int y) { return placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloor, x, y); }
    Chara* npcOfKind(int kind, int x, int y) { return placeChara(2, kind, MAPSET_NORMAL, kFloor, x, y); }
    int generate(int n, std::string* out = nullptr) {
        int r = 0;
        const std::string printed = maptest::captured([&] { r = NPC_generateFromCreate(n); });
        if (out) *out = printed;
        return r;
    }
    void nextSecond() { NowTime.sec += 1; }

    QueuedRandom random;
    std::vector<NpcCreateEntry> table;
};

TEST_F(NpcGeneration, AnAttemptFillsTheNpcFromItsEntryAndPutsItOnTheMap) {
    addEntry(5, 6);
    ASSERT_EQ(generate(0), 1);
    const std::vector<Chara*> on = charasOn(5, 6);
    ASSERT_EQ(on.size(), 1u);
    const Chara* c = on[0];
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(CHAR_getInt(c, CHAR_USE), 1);
    EXPECT_EQ(CHAR_getInt(c, CHAR_WHICHTYPE), CHAR_TYPEENEMY);
    EXPECT_EQ(CHAR_getInt(c, CHAR_DIR), 3);
    EXPECT_EQ(CHAR_getInt(c, CHAR_BASEIMAGENUMBER), 1500);
    EXPECT_EQ(CHAR_getInt(c, CHAR_BASEBASEIMAGENUMBER), 1500);
    EXPECT_EQ(CHAR_getInt(c, CHAR_LOOPINTERVAL), 250);
    EXPECT_EQ(CHAR_getInt(c, CHAR_NPC_CREATEINDEX), 0);
    EXPECT_STREQ(CHAR_getChar(c, CHAR_NAME), "npc0");
    // The argument is the entry's own string, not a copy.
    EXPECT_EQ(CHAR_getPtr<char>(c, CHAR_NPC_ARGUMENT_PTR), NpcCreateTable[0].arg);
    EXPECT_EQ(OBJECT_getIndex(CHAR_getInt(c, CHAR_OBJINDEX)), CHAR_getInt(c, CHAR_INDEX));
}

TEST_F(NpcGeneration, PlayersInTheRectangleAndNearTheCellDecide) {
    struct Case {
        const char* what;
        int anyTime, nearPlayers;
        int px, py;  // the player's cell
        int made;
    };
    // The rule's one cell is (15, 15).
    const Case cases[] = {
        {"waits for a player, who stands on the cell", 0, 1, 15, 15, 1},
        {"waits for a player, who stands one cell outside", 0, 1, 16, 15, 0},
        {"avoids players, one 11 cells away in x", 1, 0, 26, 15, 0},
        {"avoids players, one 11 cells away in y", 1, 0, 15, 4, 0},
        {"avoids players, one 12 cells away", 1, 0, 15, 27, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        NpcCreateEntry& e = addEntry(15, 15);
        e.anyTime = k.anyTime;
        e.nearPlayers = k.nearPlayers;
        player(k.px, k.py);
        EXPECT_EQ(generate(0), k.made);
        EXPECT_EQ(initCalls, k.made);
    }
}

TEST_F(NpcGeneration, AMissingFloorOrASwappedRectangleMakesNothing) {
    NpcCreateEntry& lost = addEntry(1, 1);
    lost.floor = kMissingFloor;
    std::string out;
    EXPECT_EQ(generate(0, &out), 0);
    EXPECT_NE(out.find("no map err:( 0, 4242,1,1)"), std::string::npos) << out;
    NpcCreateEntry& swapped = addEntry(8, 8);
    swapped.x2 = 7;
    EXPECT_EQ(generate(1), 0);
    EXPECT_EQ(generate(-1), 0);
    EXPECT_EQ(generate(2), 0);
    EXPECT_EQ(initCalls, 0);
}

TEST_F(NpcGeneration, OnlyARectangleOfMoreCellsRefusesAWall) {
    addEntry(3, 3);
    EXPECT_EQ(generate(0), 1);
    NpcCreateEntry& wide = addEntry(3, 3);
    wide.x2 = 4;
    SetupConfig.debuglevel = 5;
    random.push(0);  // r = 0: the corner (3, 3), the wall
    std::string out;
    EXPECT_EQ(generate(1, &out), 0);
    EXPECT_NE(out.find("err: walk unable 0:1000:3:3 (npc1:0)"), std::string::npos) << out;
    random.push(1);  // (4, 3)
    EXPECT_EQ(generate(1), 1);
    EXPECT_EQ(charasOn(4, 3).size(), 1u);
}

TEST_F(NpcGeneration, ACellTakenByAnotherNpcIsDrawnAgainButWarpsShare) {
    NpcCreateEntry& e = addEntry(10, 10);
    e.x2 = 12;
    npcOfKind(CHAR_TYPENPC, 10, 10);
    npcOfKind(7, 11, 10);
    SetupConfig.debuglevel = 5;
    random.push(0).push(1);  // (10, 10) is taken, (11, 10) holds a warp only
    std::string out;
    ASSERT_EQ(generate(0, &out), 1);
    EXPECT_NE(out.find("x=10 y=10"), std::string::npos) << out;
    EXPECT_EQ(charasOn(11, 10).size(), 2u);
}

TEST_F(NpcGeneration, AllCellsTakenKeepsTheLastDrawAfterTwentyChecks) {
    addEntry(20, 20).x2 = 21;
    npcOfKind(CHAR_TYPENPC, 20, 20);
    npcOfKind(CHAR_TYPENPC, 21, 20);
    ASSERT_EQ(generate(0), 1);
    EXPECT_EQ(random.asked().size(), 21u);
    EXPECT_EQ(charasOn(20, 20).size(), 2u);
}

TEST_F(NpcGeneration, ARefusingInitOrAFullTableGivesTheEntryBack) {
    addEntry(2, 2, 10);
    const int takenBefore = CHAR_getListStats(2).taken;
    initAnswer = 0;
    EXPECT_EQ(generate(0), 0);
    EXPECT_EQ(CHAR_getListStats(2).taken, takenBefore);
    EXPECT_TRUE(charasOn(2, 2).empty());
    initAnswer = 1;
    for (int i = takenBefore; i < CHAR_otherNum; ++i) EXPECT_EQ(generate(0), 1);
    std::string out;
    EXPECT_EQ(generate(0, &out), 0);
    EXPECT_NE(out.find("EMPTY POS(0,1000,2,2)"), std::string::npos) << out;
    EXPECT_NE(out.find("err: npc array empty"), std::string::npos) << out;
}

TEST_F(NpcGeneration, TheDefaultFlagsBecome384AndBlockTheCellInTheHitLayer) {
    // The town again, now with a hit layer.
    maptest::FloorSpec f(kFloor, "hit", 10, 10);
    std::vector<uint16_t> hit(100, 0);
    const std::string d = dir("hitmap");
    testenv::writeFile(d + "/h.map", maptest::floorBytes(f, 0xffff, &hit));
    MAP_freeMapSet(MAPSET_NORMAL);
    maptest::captured([&] { ASSERT_EQ(MAP_readMapDir(MAPSET_NORMAL, d.c_str()), 1); });
    NpcCreateEntry& e = addEntry(4, 5);
    e.flags = -100;
    e.anyTime = 0;  // nobody there: the attempt fails after the mark
    EXPECT_EQ(generate(0), 0);
    EXPECT_EQ(NpcCreateTable[0].flags, -100);  // the player rule failed before the flags
    const FloorRecord* floor = MAP_getFloor(__LINE__, MAPSET_NORMAL, kFloor);
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(floor->hit, nullptr);
    EXPECT_EQ(floor->hit[4 + 5 * 10] & MAP_HIT_BLOCKED, 0);
    // A refusing init makes no NPC, yet the mark stays.
    NpcCreateTable[0].anyTime = 1;
    initAnswer = 0;
    EXPECT_EQ(generate(0), 0);
    EXPECT_EQ(NpcCreateTable[0].flags, 384);
    EXPECT_NE(floor->hit[4 + 5 * 10] & MAP_HIT_BLOCKED, 0);
    EXPECT_EQ(MAP_walkAble(MAPSET_NORMAL, kFloor, 4, 5), 0);
    EXPECT_TRUE(charasOn(4, 5).empty());
    // A one-cell rule still places its NPC on the now blocked cell.
    initAnswer = 1;
    EXPECT_EQ(generate(0), 1);
    EXPECT_EQ(CHAR_getInt(charasOn(4, 5).at(0), CHAR_LV), 384);
}

TEST_F(NpcGeneration, TheSweepMakesOnePerSecondUpToTheMaximum) {
    addEntry(7, 7, 3);
    NpcCreateEntry& never = addEntry(8, 8);
    never.intervalMs = -1;
    for (int second = 0; second < 5; ++second) {
        NPC_generationSweep();
        NPC_generationSweep();  // the same second: the entry's stamp holds it back
        nextSecond();
    }
    EXPECT_EQ(NpcCreateTable[0].liveCount, 3);
    EXPECT_EQ(charasOn(7, 7).size(), 3u);
    EXPECT_EQ(NpcCreateTable[1].liveCount, 0);
    EXPECT_TRUE(charasOn(8, 8).empty());
}

TEST_F(NpcGeneration, TheSweepStopsAfter500AttemptsAndGoesOnFromItsCursor) {
    // Nobody stands anywhere, so each attempt fails; a tried entry waits five seconds.
    for (int i = 0; i < 700; ++i) {
        NpcCreateEntry& e = addEntry(1 + i % 25, 1 + i / 25);
        e.anyTime = 0;
        e.intervalMs = 5000;
    }
    SetupConfig.debuglevel = 5;
    const std::string out = maptest::captured([] { NPC_generationSweep(); });
    int made = -1;
    int cnt = -1;
    const size_t at = out.find("npcgen loop created: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "npcgen loop created: %d cnt: %d", &made, &cnt), 2);
    EXPECT_EQ(cnt, 500);
    EXPECT_GT(made, 0);
    EXPECT_LE(made, 500);
    // Every entry is ready, so each one examined was tried.
    EXPECT_EQ(NpcGenCursor, made);
    const int first = NpcGenCursor;
    const int32_t untried = NpcCreateTable[NpcCreateNum - 1].lastGenSec;
    nextSecond();
    maptest::captured([] { NPC_generationSweep(); });
    // The second pass starts at the cursor; what the first one tried waits for its interval.
    const int end = NpcGenCursor > first ? NpcGenCursor : NpcCreateNum;
    for (int i = 0; i < NpcCreateNum; ++i) {
        const int32_t expected = i < first ? NowTime.sec - 1 : (i < end ? NowTime.sec : untried);
        EXPECT_EQ(NpcCreateTable[i].lastGenSec, expected) << i;
    }
    EXPECT_GT(end, first);
}

// A fake clock for the sweep's budget: each read is `fakeClockStep` microseconds after the last one.
int64_t fakeClockNow = 0;
int64_t fakeClockStep = 0;
int64_t fakeClock() {
    fakeClockNow += fakeClockStep;
    return fakeClockNow;
}

TEST_F(NpcGeneration, TheSweepStopsOnItsTimeBudgetReadAfterEachAttemptAndEverySixteenEntries) {
    struct Case {
        bool ready;    // every entry is tried (and fails), or none is ready
        int64_t step;  // microseconds between two clock reads
        int visited, tried;
    };
    const Case cases[] = {
        // Entries that are not ready: the clock is read every 16 entries.
        {false, 0, 700, 0},    // the clock stands: the sweep goes round the whole table
        {false, 1000, 80, 0},  // the fifth check (visit 79) sees 5,000 us
        {false, 312, 272, 0},  // the seventeenth check (visit 271) sees 5,304 us
        {false, 5000, 16, 0},  // the first check (visit 15) sees 5,000 us
        {false, 4999, 32, 0},  // 4,999 us is within the budget: the second check stops
        // Attempts: the clock is read after each one.
        {true, 0, 500, 500},  // the clock stands: only the attempt limit stops the sweep
        {true, 1000, 5, 5},   // the fifth attempt ends at 5,000 us
        {true, 5000, 1, 1},   // the first attempt already used the budget
        {true, 4999, 2, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.ready << " " << k.step);
        TearDown();
        SetUp();
        for (int i = 0; i < 700; ++i) {
            NpcCreateEntry& e = addEntry(1 + i % 25, 1 + i / 25);
            e.anyTime = 0;  // an attempt fails: nobody is there
            if (!k.ready) e.intervalMs = -1;
        }
        fakeClockNow = 0;
        fakeClockStep = k.step;
        NPC_setSweepClock(fakeClock);
        SetupConfig.debuglevel = 5;
        const std::string out = maptest::captured([] { NPC_generationSweep(); });
        NPC_setSweepClock(nullptr);
        EXPECT_EQ(NpcGenCursor, k.visited);
        int tried = -1;
        const size_t at = out.find("npcgen loop created: ");
        ASSERT_NE(at, std::string::npos) << out;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "npcgen loop created: %d", &tried), 1);
        EXPECT_EQ(tried, k.tried);
        if (k.ready && k.visited < 700) {
            EXPECT_EQ(NpcCreateTable[k.visited].lastGenSec, NowTime.sec - 10);  // the first one left untried
        }
    }
}

TEST_F(NpcGeneration, TheStartUpPassTriesEveryReadyEntryOnceFromTheCursor) {
    // 700 entries that wait for a player, more than one sweep may try, and between them one that is
    // not ready and one that makes its NPC.
    for (int i = 0; i < 700; ++i) addEntry(1 + i % 25, 1 + i / 25).anyTime = 0;
    NpcCreateTable[10].intervalMs = -1;
    NpcCreateTable[650].anyTime = 1;
    NpcGenCursor = 300;
    SetupConfig.debuglevel = 5;
    const std::string out = maptest::captured([] { INIT_firstNpcGeneration(); });
    EXPECT_NE(out.find("npcgen loop created: 699 cnt: 500 ["), std::string::npos) << out;
    // One round, wrapped at the end of the table: the cursor is back where it started.
    EXPECT_EQ(NpcGenCursor, 300);
    for (int i = 0; i < NpcCreateNum; ++i)
        EXPECT_EQ(NpcCreateTable[i].lastGenSec, i == 10 ? NowTime.sec - 10 : NowTime.sec) << i;
    EXPECT_EQ(NpcCreateTable[650].liveCount, 1);
    EXPECT_EQ(initCalls, 1);
    // Quiet below debug level 5.
    SetupConfig.debuglevel = 4;
    nextSecond();
    EXPECT_EQ(maptest::captured([] { INIT_firstNpcGeneration(); }).find("npcgen"), std::string::npos);
}

TEST_F(NpcGeneration, TheSweepWaitsAFullSecondCountedIn64Bits) {
    struct Case {
        const char* what;
        int32_t nowSec, nowUsec, lastSec, lastUsec;
        bool due;
    };
    const Case cases[] = {
        {"half a second", 1000, 500000, 1000, 0, false},
        {"exactly a second", 1001, 0, 1000, 0, true},
        // 2^32 + 500 microseconds: a 32-bit difference would read 500.
        {"71.6 minutes and a bit", 1000 + 4294, 967796, 1000, 0, true},
        {"the clock moved back", 900, 0, 1000, 0, true},
        {"the first pass after start-up", 1700000000, 0, 0, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MAIN_secondElapsed(c.nowSec, c.nowUsec, c.lastSec, c.lastUsec), c.due) << c.what;
}

TEST_F(NpcGeneration, TheNameIsCutTo32BytesBetweenCharacters) {
    struct Case {
        std::string name, kept;
    };
    const std::string a30(30, 'a');
    const std::string wide = "\xb3\xc7";  // one double-byte character
    const Case cases[] = {
        {std::string(40, 'b'), std::string(31, 'b')},
        // A double-byte character in bytes 31 and 32 would lose its NUL room: it goes whole.
        {a30 + wide + "bb", a30},
        {"z" + a30 + wide, "z" + a30},
        {a30.substr(2) + wide + "yy", a30.substr(2) + wide + "y"},
    };
    for (const Case& k : cases) {
        TearDown();
        SetUp();
        NpcCreateEntry& e = addEntry(6, 6);
        std::snprintf(e.name, sizeof e.name, "%s", k.name.c_str());
        ASSERT_EQ(generate(0), 1);
        EXPECT_EQ(std::string(CHAR_getChar(charasOn(6, 6).at(0), CHAR_NAME)), k.kept) << k.name;
    }
}

TEST_F(NpcGeneration, SlowAttemptsStopTheSweepAtItsTimeBoundNotSixteenLater) {
    for (int i = 0; i < 40; ++i) addEntry(1 + i % 25, 1 + i / 25).handlers.init = slowInit;
    initAnswer = 0;  // each character goes back to its list, so every attempt gets one
    NPC_generationSweep();
    // Each attempt takes 0.4 ms or more, so the 5 ms bound is passed after the 13th at the latest.
    EXPECT_GE(initCalls, 1);
    EXPECT_LE(initCalls, 13);
    EXPECT_EQ(NpcGenCursor, initCalls);
}

TEST_F(NpcGeneration, ReadinessMeasuresLongWaitsWithoutWrapping) {
    NpcCreateEntry& e = addEntry(1, 1);
    e.intervalMs = 1;
    // 2^32 + 500 microseconds after the last try: a 32-bit difference would read 500.
    e.lastGenSec = 1000;
    e.lastGenUsec = 0;
    NowTime = {1000 + 4294, 967796};
    EXPECT_TRUE(NPC_isCreateReady(0));
    NowTime = {1000, 1000};
    EXPECT_FALSE(NPC_isCreateReady(0));
    NowTime = {1000, 1001};
    EXPECT_TRUE(NPC_isCreateReady(0));
    NPC_addCreateCount(0);
    EXPECT_FALSE(NPC_isCreateReady(0));  // the maximum of one is reached
    NPC_addCreateCount(5);               // outside the table: ignored
    EXPECT_EQ(NpcCreateTable[0].liveCount, 1);
}

}  // namespace

TEST_F(NpcGeneration, DeletingAnNpcTakesItsObjectOffTheMapEvenInTheTablesFirstSlot) {
    addEntry(7, 7);
    ASSERT_EQ(generate(0), 1);
    ASSERT_EQ(charasOn(7, 7).size(), 1u);
    Chara* npc = charasOn(7, 7)[0];
    const int obj = CHAR_getInt(npc, CHAR_OBJINDEX);
    EXPECT_EQ(obj, 0);  // the first object of a fresh table
    npc->data[CHAR_NPC_EVENTTYPE] = 3;
    CHAR_deleteChara(npc);
    EXPECT_TRUE(charasOn(7, 7).empty());
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(CHAR_getInt(npc, CHAR_USE), 0);
}
