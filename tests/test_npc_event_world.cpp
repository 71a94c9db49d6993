// The event commands that act on the world: the NPC's look sent privately to the talker's party, the
// NPC's image, action and visitor count, a map cell's object image, and warps with the watch text
// following the talker; the failure rows with their messages and results, "encount"'s included.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "support/queued_random.h"
#include "test_npc_event_cmd_fixture.h"

namespace {

class EventWorld : public eventtest::EventCmdFixture {
  protected:
    // What waits in the pending character buffer of fd.
    static std::string pending(int fd) {
        const Connect& c = ConnectTable[fd];
        return std::string(c.niBatch, static_cast<size_t>(c.niLength));
    }
    static void clearPending(int fd) {
        ConnectTable[fd].niLength = 0;
        ConnectTable[fd].niBatch[0] = 0;
    }
    // The object line of the NPC the way the party's clients read it.
    std::string npcLine(int x, int y, int action, int last) const {
        return chartest::b62(npc->data[CHAR_OBJINDEX]) + "|" + std::to_string(x) + "|" + std::to_string(y) +
               "|" + std::to_string(action) + "|" + std::to_string(npc->data[CHAR_DIR]) + "|" +
               std::to_string(last) + ",";
    }
    // One line with a watch text, as a watching NPC's runner passes it.
    int runWatched(const std::string& line, char* watch) {
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        testing::internal::CaptureStdout();
        const int r = NPC_EventRunCommand(talker, npc, buf, "", nullptr, watch);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
};

TEST_F(EventWorld, FailureRowsGiveTheirMessageAndStopTheBlock) {
    // An enemy list: mode | winners' point | item | take | talks | refusal 5 | 6 | lacking 6 | minutes |
    // groups.
    auto encount = [](int mode, int item) {
        return "encount" + std::to_string(mode) + "|0,100,8,8|" + std::to_string(item) +
               "|0|-1,-1,-1,-1,-1,-1,-1|5|0|6|0|5";
    };
    const std::string talks = encount(2, -1), stepOnly = encount(1, -1), noMode = encount(0, -1),
                      lacking = encount(2, 4444);
    struct Case {
        std::string line;
        int message;                 // 0: no script error line
        const char* console = "";    // another line printed
        const char* said = nullptr;  // the NPC's line to the talker
        int npcImage = 14000;        // the NPC's image
        int battleMode = 0;          // the talker's
    } cases[] = {
        {"shapenext", 1162},
        {"shapenextx", 1162},
        {"cshapenext", 1162},
        {"moveto", 1161},
        {"moveto1", 1161},
        {"moveto1,", 1161},
        {"setaction", 1143},
        {"setaction20", 1143},
        {"setaction-1", 1143},
        {"setaction2147483647", 1143},
        {"setaction-2147483648", 1143},

        {"setvisitor", 1131},
        {"setvisitorx", 1131},
        {"setobject0,100,5,5", 0},
        {"setobject", 0},
        {"warp", 1103},
        {"warp0,100,5", 1103},
        {"warp0,100,5,5,0,100", 1103},
        {"warp0,100,999,5", 1104},
        {"warp0,555,5,5", 1104},
        {"warp-1,-1,-1,-1", 1104},
        {"warp9,100,5,5", 1104},
        {"warp0,100,-5,5", 1104},
        {"warp0,100,5,2147483647", 1104},
        {"shipchardown", 1144},
        {"shipchartake", 1145},
        {talks, 0, "", nullptr, 14000, 1},   // the talker fights already
        {talks, 0, "", nullptr, 0},          // the NPC has no image
        {noMode, 0, "encount err\n", "t5"},  // not fatal: the mode then refuses
        {stepOnly, 0, "", "t5"},             // the refusal
        {lacking, 0, "", "t6"},              // a member lacks the item
    };
    for (const Case& c : cases) {
        npc->data[CHAR_BASEIMAGENUMBER] = c.npcImage;
        talker->data[CHAR_BATTLEMODE] = c.battleMode;
        clearSent();
        EXPECT_EQ(run(c.line), 0) << c.line;
        if (c.message != 0)
            EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        else
            EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << c.line << "\n" << printed;
        EXPECT_NE(printed.find(c.console), std::string::npos) << c.line << "\n" << printed;
        EXPECT_EQ(talked(), c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{}) << c.line;
    }
    talker->data[CHAR_BATTLEMODE] = 0;
    EXPECT_EQ(talker->data[CHAR_FLOOR], kFloorA);
    EXPECT_EQ(talker->data[CHAR_X], 11);
}

TEST_F(EventWorld, ShapeLinesReachOnlyTheTalkersParty) {
    viewer(2);  // outside the party
    Chara* c = viewer(3);
    makeParty(talker, {c});
    npc->data[CHAR_BASEIMAGENUMBER] = 4000;
    const int x = 12, y = 10;

    EXPECT_EQ(run("shapenext7localflag1=1"), 1) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    EXPECT_EQ(pending(1), npcLine(x, y, 60, 7));
    EXPECT_EQ(pending(3), npcLine(x, y, 60, 7));
    EXPECT_EQ(pending(2), "");
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 4000);  // the server's NPC is unchanged

    for (int fd : {1, 2, 3}) clearPending(fd);
    EXPECT_EQ(run("shapeoff"), 1);
    EXPECT_EQ(pending(3), npcLine(x, y, 60, 0));
    EXPECT_EQ(run("shapeon"), 1);
    EXPECT_EQ(pending(3), npcLine(x, y, 60, 0) + npcLine(x, y, 60, 4000));
    EXPECT_EQ(pending(2), "");

    // "cshapenext" is for the talker only, also in a party; a member leaving gets nothing.
    for (int fd : {1, 2, 3}) clearPending(fd);
    EXPECT_EQ(run("cshapenext9"), 1);
    EXPECT_EQ(pending(1), npcLine(x, y, 60, 9));
    EXPECT_EQ(pending(3), "");
    CHAR_getPlayerExt(c)->leaving = 1;
    EXPECT_EQ(run("shapenext8"), 1);
    EXPECT_EQ(pending(3), "");
}

TEST_F(EventWorld, MoveToShowsTheNpcStepping) {
    Chara* c = viewer(3);
    makeParty(talker, {c});
    EXPECT_EQ(run("moveto1,0"), 1) << printed;
    EXPECT_EQ(pending(1), npcLine(13, 10, 51, 0));
    EXPECT_EQ(pending(3), npcLine(13, 10, 51, 0));
    clearPending(1);
    EXPECT_EQ(run("moveto-2,+3"), 1);
    EXPECT_EQ(pending(1), npcLine(10, 13, 51, 0));
    // Offsets as large as a number can be keep the shown cell within 32 bits.
    clearPending(1);
    EXPECT_EQ(run("moveto2147483647,-2147483647"), 1) << printed;
    EXPECT_EQ(pending(1), npcLine(2147483647, -2147483637, 51, 0));

    // Without a world object nothing is sent, but the arguments are consumed.
    clearPending(1);
    npc->data[CHAR_OBJINDEX] = -1;
    EXPECT_EQ(run("moveto1,2localflag2=1"), 1) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 2), 0);
    EXPECT_EQ(pending(1), "");
}

TEST_F(EventWorld, AnNpcOutsideTheObjectTableShowsNothingAndTheLinesGoOn) {
    const int own = npc->data[CHAR_OBJINDEX];
    for (int objIndex : {-1, -2147483647 - 1, 2147483647, 1 << 20}) {
        npc->data[CHAR_OBJINDEX] = objIndex;
        for (const char* line :
             {"shapeon", "shapeoff", "shapenext5", "cshapenext5", "moveto1,1", "metamo9", "setaction3"}) {
            clearPending(1);
            clearSent();
            EXPECT_EQ(run(line), 1) << line << " " << objIndex << "\n" << printed;
            EXPECT_EQ(pending(1), "") << line << " " << objIndex;
            EXPECT_TRUE(named(1, "nsY").empty()) << line << " " << objIndex;
        }
    }
    npc->data[CHAR_OBJINDEX] = own;
}

TEST_F(EventWorld, NpcStateCommandsGoOn) {
    clearSent();
    EXPECT_EQ(run("metamo321localflag1=1"), 1) << printed;
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 321);
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], 321);
    EXPECT_EQ(named(1, "nsY").size(), 1u);  // the new look is sent to the players around
    EXPECT_EQ(run("metamo"), 1);            // no number counts as 0
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    // Any image is only stored and sent, never looked up.
    for (int image : {-1, 2147483647, -2147483647 - 1}) {
        EXPECT_EQ(run("metamo" + std::to_string(image)), 1) << image;
        EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], image);
        EXPECT_EQ(run("shapenext" + std::to_string(image)), 1) << image;
    }

    EXPECT_EQ(run("setaction19localflag3=1"), 1) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 3), 0);
    EXPECT_NE(pending(1).find("|19|"), std::string::npos) << pending(1);  // the action shown around

    struct Case {
        int before;
        const char* line;
        int after;
    } visitors[] = {
        {0, "setvisitor+1", 1}, {2, "setvisitor-5", 0}, {3, "setvisitor-5localflag4=1", 0},
        {9, "setvisitor4", 4},  {5, "setvisitor0", 0},  {2147483647, "setvisitor+1", 2147483647},
    };
    for (const Case& v : visitors) {
        npc->data[CHAR_NPC_VISITOR] = v.before;
        EXPECT_EQ(run(v.line), 1) << v.line << "\n" << printed;
        EXPECT_EQ(npc->data[CHAR_NPC_VISITOR], v.after) << v.line;
    }
    EXPECT_NE(NPC_getLocalFlag(talker, 4), 0);
}

TEST_F(EventWorld, SetObjectChangesTheCellsObjectImage) {
    int tile = 0, before = 0;
    ASSERT_TRUE(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 13, 10, &tile, &before));
    EXPECT_EQ(run("setobject0,100,13,10,777localflag1=1"), 1) << printed;
    EXPECT_NE(NPC_getLocalFlag(talker, 1), 0);
    int tileAfter = 0, obj = 0;
    ASSERT_TRUE(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 13, 10, &tileAfter, &obj));
    EXPECT_EQ(obj, 777);
    EXPECT_EQ(tileAfter, tile);
    // The talker two cells away is sent the cell.
    EXPECT_EQ(named(1, "aBS").size(), 1u);
    // Cells off the floor or of no floor, and images a cell cannot hold, change nothing; the line goes on.
    struct Case {
        const char* line;
        int image;  // the cell's object image after it
    } cases[] = {
        {"setobject0,100,-1,10,5", 777},
        {"setobject0,100,60,10,5", 777},
        {"setobject0,100,5,99999,5", 777},
        {"setobject9,555,1,1,5", 777},
        {"setobject-1,-1,-1,-1,-1", 777},
        {"setobject0,-1,13,10,5", 777},
        {"setobject0,2147483647,13,10,5", 777},
        {"setobject0,100,13,-2147483648,5", 777},
        {"setobject0,100,13,10,-1", 777},
        {"setobject0,100,13,10,-2", 777},
        {"setobject0,100,13,10,65536", 777},
        {"setobject0,100,13,10,65738", 777},
        {"setobject0,100,13,10,2147483647", 777},
        {"setobject0,100,13,10,65535", 65535},
        {"setobject0,100,13,10,0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 1) << c.line << "\n" << printed;
        ASSERT_TRUE(MAP_getTileAndObj(MAPSET_NORMAL, kFloorA, 13, 10, &tileAfter, &obj));
        EXPECT_EQ(obj, c.image) << c.line;
        EXPECT_EQ(tileAfter, tile) << c.line;
    }
}

TEST_F(EventWorld, WarpPicksOneGroupAndTakesTheParty) {
    Chara* leader = viewer(3);
    Chara* other = viewer(4);
    makeParty(leader, {talker, other});
    QueuedRandom random;
    random.push(2);
    clearSent();
    EXPECT_EQ(run("warp0,100,20,20,0,100,21,21,0,200,5,6localflag1=1"), 0) << printed;
    ASSERT_EQ(random.asked().size(), 1u);
    EXPECT_EQ(random.asked()[0], std::make_pair(0, 2));
    EXPECT_EQ(NPC_getLocalFlag(talker, 1), 0);  // the block ends after a warp
    for (Chara* m : {talker, leader, other}) {
        EXPECT_EQ(m->data[CHAR_FLOOR], kFloorB);
        EXPECT_EQ(m->data[CHAR_X], 5);
        EXPECT_EQ(m->data[CHAR_Y], 6);
    }
    for (int fd : {1, 3, 4}) EXPECT_FALSE(named(fd, "TNT").empty()) << fd;  // the party's info follows
    // A destination off the floor: message 1104 and nobody moves.
    random.push(1);
    EXPECT_EQ(run("warp0,100,20,20,0,100,999,21"), 0);
    EXPECT_TRUE(printedError(1104)) << printed;
    for (Chara* m : {talker, leader, other}) EXPECT_EQ(m->data[CHAR_FLOOR], kFloorB);
}

TEST_F(EventWorld, WarpRewritesTheWatchTextAfterEveryLine) {
    const std::string longRest(400, 'r'), longFirst(400, 'f');
    // The talker stands at 11,10 and lands on 30,31; a failure keeps the position.
    struct Case {
        std::string text, line;
        int message;  // 0: none
        std::string after;
    } cases[] = {
        {"abc|1|2|rest|more", "warp0,100,30,31", 0, "abc|30|31|rest|more"},
        {"abc|1|2|rest", "warp0,100", 1103, "abc|11|10|rest"},
        {"abc|1", "warp0,555,1,1", 1104, "abc|11|10"},
        {"abc", "warp0,100,30,31", 0, "abc|30|31"},
        {"", "warp0,100,30,31", 0, "|30|31"},
        {"abc|1|2|", "warp", 1103, "abc|11|10|"},
        // The rebuilt text keeps within 255 bytes, whichever field is long.
        {"abc|1|2|" + longRest, "warp0,100,30,31", 0, ("abc|30|31|" + longRest).substr(0, 255)},
        {longFirst + "|1|2|x", "warp0,100,30,31", 0, longFirst.substr(0, 255)},
        {"a|" + longRest + "|" + longRest + "|x", "warp0,100,30,31", 0, "a|30|31|x"},
        {std::string(EVENT_LINE_SIZE - 1, '|'), "warp0,100,30,31", 0,
         ("|30|31|" + std::string(EVENT_LINE_SIZE - 4, '|')).substr(0, 255)},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_FLOOR] = kFloorA;
        talker->data[CHAR_X] = 11;
        talker->data[CHAR_Y] = 10;
        char watch[EVENT_LINE_SIZE];
        std::snprintf(watch, sizeof watch, "%s", c.text.c_str());
        EXPECT_EQ(runWatched(c.line, watch), 0) << c.line;
        if (c.message != 0) {
            EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
        }
        EXPECT_EQ(std::string(watch), c.after) << c.text.substr(0, 40) << " " << c.line;
    }
}

TEST_F(EventWorld, WarpReadsAtMostSixteenGroups) {
    std::string line = "warp";
    for (int i = 0; i < 17; ++i)
        line += (i ? "," : "") + std::string("0,100,") + std::to_string(20 + i) + ",20";
    QueuedRandom random;
    random.push(15);
    EXPECT_EQ(run(line), 0) << printed;
    ASSERT_EQ(random.asked().size(), 1u);
    EXPECT_EQ(random.asked()[0], std::make_pair(0, 15));
    EXPECT_EQ(talker->data[CHAR_X], 35);
}

}  // namespace
