// The NPC files and the creation table: reading the NPC files and the to-boss file, the run-time
// makers of rows, and the dungeon NPC file written back; broken lines are reported and never crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "npc/npc_services.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_map_fixture.h"

namespace {

using testenv::gbk;

// The makers of rows check the cell they are given, so tests that add rows on this floor call
// loadTown() first; rows read from a file are kept without the floor being loaded.
constexpr int kFloor = 1000;

// An NPC file line: type, name, the 22 integers (the given ones first, the rest 0), then `tail`
// (the argument column and any further ones, each led by its tab).
std::string npcLine(const std::string& type, const std::string& name, std::vector<std::string> ints,
                    const std::string& tail = "\t") {
    // Cuts as well as pads, so a line holds 24 columns before the tail. The default tail adds an
    // empty 25th, an empty tail leaves the line one column short, and each further tab in the tail
    // makes it one column too long.
    ints.resize(NPC_CREATE_INT_NUM, "0");
    std::string line = type + "\t" + name;
    for (const std::string& v : ints) line += "\t" + v;
    return line + tail + "\n";
}

// Points the three NPC file settings into the test's temporary directory and drives the real
// reader, so that tests can look at the global tables it fills. The creation table, its row count
// and SetupConfig are shared by all tests in the process, which is why SetUp resets the settings
// and TearDown empties the table. A test usually loads rows with readNpc() or asks for free ones
// with spareRows(), calls a maker of rows or the writer, then checks the rows by index, since rows
// are handed out from the front of the table.
class NpcFiles : public maptest::MapFixture {
  protected:
    void SetUp() override {
        maptest::MapFixture::SetUp();
        std::snprintf(SetupConfig.npcfile, sizeof SetupConfig.npcfile, "%s", tmp.file("npc.txt").c_str());
        std::snprintf(SetupConfig.dungeonnpcfile, sizeof SetupConfig.dungeonnpcfile, "%s",
                      tmp.file("dungeonnpc.txt").c_str());
        std::snprintf(SetupConfig.tobossnpcfile, sizeof SetupConfig.tobossnpcfile, "%s",
                      tmp.file("toboss.txt").c_str());
        // The number of free rows is added to the data lines found in the files, so with 0 the
        // table has no room for rows made at run time.
        SetupConfig.npccreatenum = 0;
    }
    void TearDown() override {
        // An empty file and no spares: the reader releases the rows' arguments and the table.
        SetupConfig.npccreatenum = 0;
        // Goes before the read, because the reader also takes in the dungeon file and a leftover
        // line there would keep the table from ending up empty.
        std::remove(SetupConfig.dungeonnpcfile);
        // Writes to whatever path the setting holds now, so this also works after a test has
        // pointed it at an absent file. The base TearDown comes last because the temporary
        // directory is still needed here.
        readNpc("");
        EXPECT_EQ(NpcCreateTable, nullptr);
        maptest::MapFixture::TearDown();
    }
    // Replaces the NPC file and reloads the tables, so rows from an earlier load are gone and
    // references to them must not be used afterwards. It captures standard output itself, and
    // gtest allows one capture at a time, so it must not be called while a test is capturing.
    int readNpc(const std::string& npc, std::string* out = nullptr) {
        testenv::writeFile(SetupConfig.npcfile, npc);
        testing::internal::CaptureStdout();
        const int r = NPC_readNpcFiles();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    // Empty tables with `spare` free rows.
    void spareRows(int spare) {
        // The setting has to be in place before the read, since the table gets its size there. A
        // dungeon file left by the test is read again too and adds its lines to the row count.
        SetupConfig.npccreatenum = spare;
        ASSERT_EQ(readNpc(""), 1);
    }
    static bool printed(const std::string& out, const std::string& utf8) {
        // Messages may come out in UTF-8 or in GBK, so either form of the text counts as a match.
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }
    static int count(const std::string& out, const std::string& text) {
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }
    int usedRows() const {
        int n = 0;
        // Failed calls must not leave a row marked, so tests compare this count after them. An
        // empty table has a count of 0 and its null pointer is never touched.
        for (int i = 0; i < NpcCreateNum; ++i) n += NpcCreateTable[i].use ? 1 : 0;
        return n;
    }
    // Cells run from 0 to 29 on both axes, so x = 30 is the first one refused.
    void loadTown() { loadFloors({maptest::FloorSpec(kFloor, "town", 30, 30)}); }
};

}  // namespace

TEST_F(NpcFiles, TheReaderKeepsGoodLinesAndReportsBadOnesWithTheirPhysicalLine) {
    const std::string arg43(43, 'a');
    const std::string file =
        "# comment\n"                                                                              // 1
        "\n"                                                                                       // 2
        + npcLine("warp", "gate", {"0", "7", "8", "1", "1", "0", "1000", "-5", "6", "-7", "8"}) +  // 3
        npcLine("TownPeople", "short", {}, "") +          // 4: 24 columns
        npcLine("Nobody", "who", {}) +                    // 5: unknown
        npcLine("Mic", "wide", {}, "\targ\tx\ty") +       // 6: 27 columns
        npcLine("Billboard", "long", {}, "\t" + arg43) +  // 7
        "# trailing\r\n";
    std::string out;
    ASSERT_EQ(readNpc(file, &out), 1);
    // Rows: the five data lines and no spares.
    EXPECT_EQ(NpcCreateNum, 5);
    EXPECT_TRUE(printed(out, "[核心]成功读取 3 条NPC数据")) << out;
    EXPECT_TRUE(printed(out, "NPC文件 " + std::string(SetupConfig.npcfile) + " 第 4 行的列数不足")) << out;
    EXPECT_TRUE(printed(out, "未知的NPC类型: Nobody")) << out;
    // The "wide" line alone goes past 25 columns, by two. It is reported yet kept, with "arg" as
    // its argument and the extra columns ignored.
    EXPECT_EQ(count(out, "err: columns over"), 2) << out;
    EXPECT_FALSE(printed(out, "随机地图NPC")) << out;  // no dungeon file

    const NpcCreateEntry& gate = NpcCreateTable[0];
    EXPECT_EQ(gate.use, 1);
    // The file says "warp" in lower case while the writer puts "Warp" for type 0, so the type name
    // is matched without regard to case.
    EXPECT_EQ(gate.type, 0);
    EXPECT_STREQ(gate.name, "gate");
    EXPECT_EQ(gate.key2, 7);
    EXPECT_EQ(gate.key3, 8);
    EXPECT_EQ(gate.floor, 1000);
    // The minus sign is dropped and the digits are kept, so "-5" becomes 5 and the "-7" of x2
    // becomes 7.
    EXPECT_EQ(gate.x1, 5);  // "-5"
    EXPECT_EQ(gate.y1, 6);
    EXPECT_EQ(gate.x2, 7);
    EXPECT_EQ(gate.y2, 8);
    EXPECT_EQ(gate.handlers.init, NpcTypeTable[0].handlers.init);
    ASSERT_NE(gate.arg, nullptr);
    EXPECT_EQ(gate.arg, gate.argInline);  // an empty last column
    EXPECT_STREQ(gate.arg, "");

    const NpcCreateEntry& wide = NpcCreateTable[1];
    EXPECT_EQ(wide.type, NPC_findTypeByName("Mic"));
    EXPECT_STREQ(wide.arg, "arg");
    const NpcCreateEntry& big = NpcCreateTable[2];
    EXPECT_EQ(big.type, NPC_findTypeByName("Billboard"));
    EXPECT_NE(big.arg, big.argInline);  // 43 + 1 bytes need a block of their own
    EXPECT_EQ(std::string(big.arg), arg43);
    EXPECT_EQ(usedRows(), 3);
    EXPECT_EQ(NpcCreateTable[3].use, 0);
    EXPECT_EQ(NpcCreateTable[3].type, 0);  // the skipped lines leave clean spare rows
}

// The first of the 22 integers is the owner, and 1 marks a dungeon's row. No dungeon exists in
// this test, so the two rows with owner 1 are dropped without a message, while "kept" with owner 0
// stays although it comes from the dungeon file.
TEST_F(NpcFiles, DungeonRowsOfGoneDungeonsAreSkippedSilentlyAndLongLinesStayWhole) {
    SetupConfig.npccreatenum = 2;
    const std::string huge(70000, 'h');
    testenv::writeFile(SetupConfig.dungeonnpcfile, npcLine("Warp", "gone", {"1", "5", "6"}) +
                                                       npcLine("Warp", "kept", {"0", "5", "6"}) +
                                                       npcLine("Warp", "gone2", {"1", "9"}, "\tx"));
    std::string out;
    ASSERT_EQ(
        readNpc(npcLine("Event", "ev", {"0", "0", "0", "0", "0", "0", "1000", "9999999999"}, "\t" + huge),
                &out),
        1);
    // One NPC line, three dungeon lines and two spares. The skipped dungeon lines still have their
    // place in the count.
    EXPECT_EQ(NpcCreateNum, 1 + 3 + 2);
    EXPECT_TRUE(printed(out, "[核心]成功读取 1 条NPC数据")) << out;
    EXPECT_TRUE(printed(out, "[核心]成功读取 1 条随机地图NPC数据")) << out;
    EXPECT_FALSE(printed(out, "列数不足")) << out;
    // 9999999999 is above 2147483647, the largest 32-bit value, and is held at that limit instead
    // of wrapping round.
    EXPECT_EQ(NpcCreateTable[0].x1, INT32_MAX);  // saturated
    EXPECT_EQ(std::strlen(NpcCreateTable[0].arg), huge.size());
    // Dungeon rows follow the NPC rows, and a skipped line leaves no gap: "kept" is the second
    // dungeon line but takes row 1, right after "ev".
    EXPECT_STREQ(NpcCreateTable[1].name, "kept");
    EXPECT_EQ(usedRows(), 2);
}

TEST_F(NpcFiles, AMissingNpcFileStopsStartUp) {
    std::snprintf(SetupConfig.npcfile, sizeof SetupConfig.npcfile, "%s", tmp.file("absent.txt").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_readNpcFiles(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("file open error [" + std::string(SetupConfig.npcfile) + "]"), std::string::npos)
        << out;
    EXPECT_EQ(NpcCreateNum, 0);
}

// The table is filled from both ends. Row 1 is disabled and goes to index 3, row 2 is enabled and
// goes to index 0, the short row 3 takes the next place from the back, index 2, and row 4 takes
// index 1.
TEST_F(NpcFiles, ToBossRowsPutEnabledFirstAndDisabledFromTheBack) {
    testenv::writeFile(SetupConfig.tobossnpcfile,
                       "# pilots\n"
                       "1\t100\t9200\t11\t12\t13\t0\t0\toff one\n"
                       "2\t101\t9201\t21\t22\t23\t19010\t1\ton one\n"
                       "3\t102\n"
                       "4\t103\t9203\t41\t42\t43\t-1\t1\ton two\r\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(NPC_readToBossNpcFile(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed(out, "所在行:4")) << out;
    // The first count includes the short row, the second holds the whole rows, and the third is
    // the length of the enabled part at the front.
    ASSERT_EQ(ToBossNpcNum, 4);
    EXPECT_EQ(ToBossNpcReadNum, 3);
    EXPECT_EQ(ToBossNpcEnabledNum, 2);
    EXPECT_EQ(ToBossNpcTable[0].id, 2);
    EXPECT_EQ(ToBossNpcTable[0].rewardItem, 19010);
    EXPECT_STREQ(ToBossNpcTable[0].name, "on one");
    EXPECT_EQ(ToBossNpcTable[1].id, 4);
    EXPECT_STREQ(ToBossNpcTable[1].name, "on two");
    EXPECT_EQ(ToBossNpcTable[3].id, 1);
    EXPECT_EQ(ToBossNpcTable[3].message3, 13);
    EXPECT_EQ(ToBossNpcTable[2].id, 3);  // the short row, partly filled

    std::snprintf(SetupConfig.tobossnpcfile, sizeof SetupConfig.tobossnpcfile, "%s",
                  tmp.file("no.txt").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_readToBossNpcFile(), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(NpcFiles, AnAddedRuleStandsOnItsCellReadyOnceAndFailsOnBadCellsOrAFullTable) {
    loadTown();
    spareRows(2);
    testing::internal::CaptureStdout();
    // A success returns the index of the row taken, and -1 stands for failure. The single cell (4,
    // 5) fills both corners of the area, so x1 and pos2X2 are 4 and y2 is 5.
    const int n = NPC_addCreateEntry(NPC_findTypeByName("Mic"), NPC_OWNER_GUILDROOM, 0, kFloor, 4, 5, 300,
                                     "mic", "hello");
    EXPECT_EQ(NPC_addCreateEntry(0, 0, 0, kFloor, 30, 5, 1, "off", ""), -1);
    EXPECT_EQ(NPC_addCreateEntry(0, 0, 0, 4242, 1, 1, 1, "nowhere", ""), -1);
    // A null argument is accepted. The result of 1 shows that the two refused calls before it used
    // up no row, and this call takes the last one, so "three" finds the table full.
    const int second = NPC_addCreateEntry(0, 0, 0, kFloor, 1, 1, 1, "two", nullptr);
    EXPECT_EQ(NPC_addCreateEntry(0, 0, 0, kFloor, 1, 1, 1, "three", ""), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Npc create add err:0:1000:30:5"), std::string::npos) << out;
    EXPECT_NE(out.find("err : npccreate full"), std::string::npos) << out;
    ASSERT_EQ(n, 0);
    EXPECT_EQ(second, 1);
    const NpcCreateEntry& e = NpcCreateTable[n];
    EXPECT_EQ(e.use, 1);
    EXPECT_EQ(e.owner, NPC_OWNER_GUILDROOM);
    EXPECT_EQ(e.anyTime, 1);
    EXPECT_EQ(e.nearPlayers, 1);
    EXPECT_EQ(e.x1, 4);
    EXPECT_EQ(e.y2, 5);
    EXPECT_EQ(e.pos2X2, 4);
    EXPECT_EQ(e.image, 300);
    EXPECT_EQ(e.maxCount, 1);
    EXPECT_EQ(e.intervalMs, 0);
    EXPECT_STREQ(e.arg, "hello");
    EXPECT_EQ(e.handlers.talked, NpcTypeTable[NPC_findTypeByName("Mic")].handlers.talked);
}

TEST_F(NpcFiles, AWarpPairLeadsBothWaysUnlessOneWay) {
    loadTown();
    spareRows(3);
    // A process-wide setting, raised for these two calls and put back right after them.
    SetupConfig.debuglevel = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        NPC_createWarpPair(1, 77, 88, 0, kFloor, 2, 3, 0, kFloor, 10, 11, 500, 600, 0, 61, 62, 63, 140, 141),
        1);
    // The first end is valid and the second is not. The whole pair is refused: the count stays at
    // 2 although a third row is free.
    EXPECT_EQ(NPC_createWarpPair(1, 77, 88, 0, kFloor, 2, 3, 0, 9999, 10, 11, 500, 600, 0, 0, 0, 0, 0, 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    SetupConfig.debuglevel = 0;
    EXPECT_TRUE(printed(out, "NPC传送点坐标无效 0:9999:10:11")) << out;
    ASSERT_EQ(usedRows(), 2);
    const NpcCreateEntry& atB = NpcCreateTable[0];
    EXPECT_EQ(atB.type, NPC_TYPE_WARP);
    EXPECT_EQ(atB.owner, 1);
    EXPECT_EQ(atB.key2, 77);
    EXPECT_EQ(atB.key3, 88);
    EXPECT_EQ(atB.x1, 10);
    EXPECT_EQ(atB.image, 600);
    EXPECT_STREQ(atB.name, " ");
    // The argument starts with the map, floor and cell the warp leads to, so the warp standing at
    // B (10, 11) names A (2, 3). Of the last five values passed in, this one gets 140, while the
    // warp at A gets 61, 62, 63 and 141.
    EXPECT_STREQ(atB.arg, "0|1000|2|3|15|0|0|0|0|0|0|0|0|140|");
    const NpcCreateEntry& atA = NpcCreateTable[1];
    EXPECT_EQ(atA.x1, 2);
    EXPECT_EQ(atA.image, 500);
    EXPECT_STREQ(atA.arg, "0|1000|10|11|15|61|62|63|0|0|0|0|0|141|");

    EXPECT_EQ(NPC_createWarpPair(1, 1, 1, 0, kFloor, 2, 3, 0, kFloor, 10, 11, 500, 600, 1, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(usedRows(), 3);  // one-way: only the warp at B
    EXPECT_EQ(NpcCreateTable[2].x1, 10);
    testing::internal::CaptureStdout();
    // The three rows are now taken by the pair and the one-way warp, so even a single warp no
    // longer fits and the call returns 0.
    EXPECT_EQ(NPC_createWarpPair(1, 1, 1, 0, kFloor, 2, 3, 0, kFloor, 10, 11, 500, 600, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("npccreate full"), std::string::npos);
}

// The template is found by its second integer, 770012 here, which the clone replaces with its own
// key. Image 900 and direction 3 carry over, while the interval, count and phases become 0, 1 and
// 0 instead of following the template line.
TEST_F(NpcFiles, AClonePlacesTheTemplateInADungeonWithItsOwnArgument) {
    SetupConfig.npccreatenum = 2;
    const std::string arg43(43, 'q');
    ASSERT_EQ(
        readNpc(npcLine("Pilot", "tmpl", {"0", "770012", "0", "0", "0", "0", "1000", "1",   "1",   "1", "1",
                                          "0", "0",      "0", "0", "0", "0", "3",    "900", "500", "4", "6"},
                        "\t" + arg43)),
        1);
    const char* templateArg = NpcCreateTable[0].arg;
    int from = -1;
    int to = -1;
    EXPECT_EQ(NPC_cloneCreateEntry(123, 5, 6, 7, 8, 9, &from, &to), 0);  // no such template
    // Succeeds with no floor loaded, so cloning does not check the cell. NPC_createAutoNpc() does,
    // as the refusal at the end of this test shows.
    ASSERT_EQ(NPC_cloneCreateEntry(770012, 5, 6, 7, 8, 9, &from, &to), 1);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 1);
    const NpcCreateEntry& c = NpcCreateTable[1];
    // Until it is marked, the row still counts as free and a later search for a free row may hand
    // it out again.
    EXPECT_EQ(c.use, 0);  // the caller marks it used
    EXPECT_EQ(c.owner, NPC_OWNER_DUNGEON);
    EXPECT_EQ(c.key2, 5);
    EXPECT_EQ(c.key3, 6);
    EXPECT_EQ(c.mapId, 1);
    EXPECT_EQ(c.floor, 7);
    EXPECT_EQ(c.x1, 8);
    EXPECT_EQ(c.y2, 9);
    EXPECT_EQ(c.intervalMs, 0);
    EXPECT_EQ(c.maxCount, 1);
    EXPECT_EQ(c.phases, 0);
    EXPECT_EQ(c.image, 900);
    EXPECT_EQ(c.dir, 3);
    EXPECT_EQ(c.type, NPC_findTypeByName("Pilot"));
    // Its own copy: the 43 bytes fit its inline buffer, and releasing it leaves the template's string.
    EXPECT_EQ(c.arg, c.argInline);
    EXPECT_EQ(std::string(c.arg), arg43);
    NPC_releaseCreateArg(&NpcCreateTable[1]);
    EXPECT_EQ(NpcCreateTable[0].arg, templateArg);
    EXPECT_EQ(std::string(NpcCreateTable[0].arg), arg43);

    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_createAutoNpc(770012, 5, 6, 7, 8, 9, 3), 0);  // no dungeon floor 7
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Auto Npc create add err:1:7:8:9"),
              std::string::npos);
}

// Of the four rows made here, one reaches the file. "file rule" has owner 0, the tabbed name would
// shift the columns, and the 70000-byte argument does not fit the line buffer. The owner decides
// what is saved, not the map: all four stand on map 0.
TEST_F(NpcFiles, TheDungeonFileHoldsTheDungeonRulesOnlyAndNeverACutOrSplitLine) {
    loadTown();
    spareRows(5);
    ASSERT_EQ(NPC_createWarpPair(1, 7, 8, 0, kFloor, 2, 3, 0, kFloor, 10, 11, 500, 600, 1, 0, 0, 0, 0, 0), 1);
    ASSERT_GE(NPC_addCreateEntry(0, 0, 0, kFloor, 1, 1, 1, "file rule", ""), 0);
    const int tabbed = NPC_addCreateEntry(0, 1, 0, kFloor, 1, 1, 1, "tab\tname", "");
    const int huge = NPC_addCreateEntry(0, 1, 0, kFloor, 1, 1, 1, "huge", std::string(70000, 'z').c_str());
    ASSERT_GE(tabbed, 0);
    ASSERT_GE(huge, 0);
    testing::internal::CaptureStdout();
    NPC_saveDungeonNpcFile();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("buffer over error"), std::string::npos) << out;
    EXPECT_NE(out.find("dungeon npc " + std::to_string(tabbed) + " skipped"), std::string::npos) << out;
    EXPECT_EQ(testenv::readFile(SetupConfig.dungeonnpcfile),
              "Warp\t \t1\t7\t8\t1\t1\t0\t1000\t10\t11\t10\t11\t10\t11\t10\t11\t0\t0\t0\t600\t0\t1\t0\t"
              "0|1000|2|3|15|0|0|0|0|0|0|0|0|0|\n");

    // With no dungeon rule the file is emptied.
    spareRows(1);
    NPC_saveDungeonNpcFile();
    EXPECT_EQ(testenv::readFile(SetupConfig.dungeonnpcfile), "");
}

TEST_F(NpcFiles, AnAutoNpcStandsOnADungeonFloorFacingSixOrAtRandom) {
    loadFloors({maptest::FloorSpec(2, "maze", 10, 10)}, MAPSET_DUNGEON, "dungeon");
    ASSERT_EQ(MAP_IsValidCoordinate(MAPSET_DUNGEON, 2, 3, 4), 1);
    SetupConfig.npccreatenum = 2;
    ASSERT_EQ(readNpc(npcLine("Pilot", "tmpl", {"0", "770011"}, "\targ"), nullptr), 1);
    QueuedRandom random;
    // One value is queued for two calls. The first asks for direction 3 and gets 6 without a draw;
    // the second passes -1 and takes the queued 5. An empty queue afterwards confirms the single
    // draw.
    random.push(5);
    ASSERT_EQ(NPC_createAutoNpc(770011, 8, 9, 2, 3, 4, 3), 1);
    ASSERT_EQ(NPC_createAutoNpc(770011, 8, 9, 2, 3, 5, -1), 1);
    EXPECT_EQ(random.left(), 0u);
    ASSERT_EQ(usedRows(), 3);
    const NpcCreateEntry& first = NpcCreateTable[1];
    EXPECT_EQ(first.dir, 6);
    EXPECT_EQ(first.mapId, MAPSET_DUNGEON);
    EXPECT_EQ(first.floor, 2);
    EXPECT_EQ(first.x1, 3);
    EXPECT_EQ(first.y1, 4);
    EXPECT_STREQ(first.arg, "arg");
    // The texts are equal but the pointers differ, so releasing one row's argument leaves the
    // other's intact.
    EXPECT_NE(first.arg, NpcCreateTable[0].arg);
    EXPECT_EQ(NpcCreateTable[2].dir, 5);
    EXPECT_EQ(NPC_createAutoNpc(770011, 8, 9, 2, 3, 6, 0), 0);  // full
}

// Row 5 is enabled but has 8 columns, so it goes to index 2 at the back. Row 6 becomes index 0,
// and the disabled row 7 takes index 1, the next place from the back.
TEST_F(NpcFiles, ThePilotsDrawnFromAreWholeRowsOnly) {
    // An enabled row without its name stands among the disabled rows, so the front part of the table,
    // the one a pilot is drawn from, holds the whole enabled rows and nothing else.
    testenv::writeFile(SetupConfig.tobossnpcfile,
                       "5\t104\t0\t51\t52\t53\t0\t1\n"
                       "6\t105\t9206\t61\t62\t63\t0\t1\tsix\n"
                       "7\t106\t9207\t71\t72\t73\t0\t0\tseven\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(NPC_readToBossNpcFile(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed(out, "所在行:1")) << out;
    ASSERT_EQ(ToBossNpcNum, 3);
    EXPECT_EQ(ToBossNpcReadNum, 2);
    ASSERT_EQ(ToBossNpcEnabledNum, 1);
    EXPECT_EQ(ToBossNpcTable[0].id, 6);
    EXPECT_STREQ(ToBossNpcTable[0].name, "six");
    EXPECT_EQ(ToBossNpcTable[0].requiredItem, 9206);
    EXPECT_EQ(ToBossNpcTable[2].id, 5);  // partly filled, at the back
    EXPECT_EQ(ToBossNpcTable[2].message3, 53);
    EXPECT_EQ(ToBossNpcTable[1].id, 7);
}

TEST_F(NpcFiles, ADungeonFileIsOnlyRewrittenAfterTheNpcFilesWereRead) {
    const std::string kept = npcLine("Warp", "deep", {"1", "5", "6"}, "\t1|2|3|4|");
    testenv::writeFile(SetupConfig.dungeonnpcfile, kept);
    // A stop before (or after a failed) read of the NPC files leaves the generated dungeons' rules alone.
    std::snprintf(SetupConfig.npcfile, sizeof SetupConfig.npcfile, "%s", tmp.file("absent.txt").c_str());
    testing::internal::CaptureStdout();
    // The fixture's TearDown ends with a successful read, so when other tests ran before this one,
    // the failed read also has to withdraw the permission to save that they left behind.
    ASSERT_EQ(NPC_readNpcFiles(), 0);
    NPC_saveDungeonNpcFile();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("npc files not read"), std::string::npos) << out;
    EXPECT_EQ(testenv::readFile(SetupConfig.dungeonnpcfile), kept);

    std::snprintf(SetupConfig.npcfile, sizeof SetupConfig.npcfile, "%s", tmp.file("npc.txt").c_str());
    ASSERT_EQ(readNpc(""), 1);
    NPC_saveDungeonNpcFile();
    // The dungeon is gone (its row was skipped at the read), so nothing comes back.
    EXPECT_EQ(testenv::readFile(SetupConfig.dungeonnpcfile), "");
}

// A tab would add a column and a carriage return or line feed would break the row in two, so
// either field holding one keeps its row out of the file. The six bad rows must not stop the good
// one from being written.
TEST_F(NpcFiles, DungeonRowsWithALineBreakingFieldAreLeftOutAndTheOthersWritten) {
    loadTown();
    struct Case {
        const char* name;
        const char* arg;
        bool written;
    };
    const Case cases[] = {
        {"plain", "1|2|", true},    {"ta\tb", "1|2|", false},   {"cr\r", "1|2|", false},
        {"lf\n", "1|2|", false},    {"arg tab", "1\t2", false}, {"arg cr", "1|\r", false},
        {"arg lf", "1|\n2", false},
    };
    spareRows(static_cast<int>(std::size(cases)));
    std::vector<int> rows;
    for (const Case& c : cases)
        rows.push_back(NPC_addCreateEntry(0, NPC_OWNER_DUNGEON, 0, kFloor, 4, 5, 1, c.name, c.arg));
    testing::internal::CaptureStdout();
    NPC_saveDungeonNpcFile();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string file = testenv::readFile(SetupConfig.dungeonnpcfile);
    EXPECT_EQ(count(file, "\n"), 1) << file;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_GE(rows[i], 0) << cases[i].name;
        const bool skipped =
            out.find("dungeon npc " + std::to_string(rows[i]) + " skipped") != std::string::npos;
        // Being skipped and being written are opposites, so the two flags must differ: a dropped
        // row has to be reported, and the written one must not be.
        EXPECT_NE(skipped, cases[i].written) << cases[i].name << "\n" << out;
    }
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test of how the file begins.
    EXPECT_EQ(file.rfind("Warp\tplain\t1\t0\t0\t1\t1\t0\t1000\t4\t5\t4\t5\t", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 6), "\t1|2|\n") << file;
    EXPECT_EQ(count(file, "\t"), 24) << file;  // the 25 columns the reader wants
}

// The name field takes 63 bytes and its terminator. Seventy letters are cut to 63, but in the
// second name byte 63 would be half a character, so the cut falls back to 62 and "tail" is lost
// with it.
TEST_F(NpcFiles, AnAddedRuleKeepsSixtyThreeBytesOfItsNameAndWholeCharactersOnly) {
    loadTown();
    spareRows(2);
    const std::string longName(70, 'n');
    // 62 single bytes, then a two-byte character that would need bytes 63 and 64.
    const std::string pairAtEnd = std::string(62, 'p') + "\xB0\xA1" + "tail";
    testing::internal::CaptureStdout();
    const int a = NPC_addCreateEntry(0, 0, 0, kFloor, 1, 1, 1, longName.c_str(), "");
    const int b = NPC_addCreateEntry(0, 0, 0, kFloor, 1, 2, 1, pairAtEnd.c_str(), "");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(std::string(NpcCreateTable[a].name), std::string(63, 'n'));
    EXPECT_EQ(std::string(NpcCreateTable[b].name), std::string(62, 'p'));
    // Shortening a name is normal handling and does not count as an overflow, so nothing is
    // reported.
    EXPECT_EQ(out.find("buffer over"), std::string::npos) << out;
}
