// The WatchEvent NPC type: its script's conditions read left to right, the one block that runs, the
// commands on the actor, the range it watches, broken scripts and names, and the phase loop.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/codepage.h"
#include "core/random.h"
#include "core/translate.h"
#include "map/map_object.h"
#include "npc/npc_services.h"
#include "npc/npc_watchevent.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

// Action numbers handed to the watch function: putanyitem and putgold answer to 53, pickupgold to
// 52, playermoved to 1 and playerturned to 50. The script word playeraction compares against the
// same number.
constexpr int kPut = 53, kPick = 52, kWalk = 1, kTurn = 50;

class NpcWatchEvent : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    // The temporary directory is a member and so exists before SetUp runs; the relative path made
    // here, and the scripts later written under it, depend on that order.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        std::filesystem::create_directories("data/npc");
    }
    // The script under data/npc/ and the NPC made a WatchEvent of it.
    void script(const std::string& text, const std::string& name = "w.txt") {
        // The default name is reused, so a test looping over cases overwrites the previous script
        // and makes the NPC again for the next one.
        testenv::writeFile("data/npc/" + name, text);
        become("WatchEvent", name);
    }
    // One watched action of the talker (data: two values); what it printed is kept.
    void act(int action, int x, int y, int dir, int d0 = 0, int d1 = 0, Chara* who = nullptr) {
        // The position and direction are arguments of their own, apart from the character's
        // fields. A case can thus test xpos == 10 without moving the talker.
        int data[2] = {d0, d1};
        // Cleared first, so that what is read afterwards comes from this action alone and not from
        // an earlier case.
        clearSent();
        testing::internal::CaptureStdout();
        NPC_WatchEventWatch(npc->data[CHAR_OBJINDEX], (who ? who : talker)->data[CHAR_OBJINDEX], action, x, y,
                            dir, data, 2, "");
        out = testing::internal::GetCapturedStdout();
    }
    // Connection 1 is the talker's; a test whose actor is another viewer has to read that viewer's
    // connection instead.
    std::vector<std::string> said() { return systemMessages(1); }
    // The catalogue text is GBK and the captured console UTF-8, so it is converted before the
    // search. The converted string is freed here, and a failed conversion counts as not printed.
    bool printed(int id) const {
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const bool found = text && out.find(text) != std::string::npos;
        std::free(text);
        return found;
    }
    testenv::InTempDir cwd_;
    std::string out;
};

using Said = std::vector<std::string>;

// Take x 1, y 9, direction 4: usual precedence would make "xpos > 5 && ypos < 3 || direction == 4"
// true through its last part, but here the false xpos ends the block at once. With x 6 the same
// line goes on: ypos fails, "||" follows, and the direction decides.
TEST_F(NpcWatchEvent, ConditionsReadLeftToRightWithoutPrecedence) {
    struct Case {
        const char* conditions;
        int action, x, y, dir, d0;
        bool runs;
    } cases[] = {
        {"putanyitem && xpos == 10", kPut, 10, 0, 0, 0, true},
        {"putanyitem && xpos == 10", kPut, 11, 0, 0, 0, false},
        {"putanyitem && xpos == 10", kPut, 10, 0, 0, 1, false},  // gold, not an item
        {"putgold || pickupgold", kPut, 0, 0, 0, 1, true},
        {"putgold || pickupgold", kPick, 0, 0, 0, 1, true},
        {"putgold || pickupgold", kPick, 0, 0, 0, 0, false},
        // Strictly left to right: a false condition before "&&" skips the block, whatever follows.
        {"xpos > 5 && ypos < 3 || direction == 4", kWalk, 6, 2, 0, 0, true},
        {"xpos > 5 && ypos < 3 || direction == 4", kWalk, 1, 9, 4, 0, false},  // false && ... skips
        {"xpos > 5 && ypos < 3 || direction == 4", kWalk, 6, 9, 4, 0, true},
        {"playerturned", kTurn, 0, 0, 0, 0, true},
        {"playeraction != 50", kTurn, 0, 0, 0, 0, false},
        {"playeraction >= -1", kTurn, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        script(std::string("block ") + c.conditions + "\nsystemmessage \"hit\"\n");
        // For putting and picking up, the first data value tells gold (1) from an item (0); the
        // second is 5 throughout and does not affect these conditions.
        act(c.action, c.x, c.y, c.dir, c.d0, 5);
        EXPECT_EQ(said(), c.runs ? Said{"hit"} : Said{}) << c.conditions << " x" << c.x << " y" << c.y;
    }
}

TEST_F(NpcWatchEvent, OnlyTheFirstBlockThatHoldsRuns) {
    script(
        "# a comment\r\nblock putgold\r\nsystemmessage \"gold\"\r\nblock xpos == 3\r\nsystemmessage "
        "\"x3\"\r\n\r\n"
        "systemmessage \"again\"\r\nblock xpos == 3\r\nsystemmessage \"never\"\r\n");
    // A walk fails putgold, so the second block runs, both its messages included despite the blank
    // line between them. The third block has the same condition and stays silent.
    act(kWalk, 3, 0, 0, 3, 0);
    EXPECT_EQ(said(), (Said{"x3", "again"}));
    // Here x is 3 as well, so all the blocks would hold; the order in the script picks the gold
    // one.
    act(kPut, 3, 0, 0, 1, 100);
    EXPECT_EQ(said(), Said{"gold"});
}

TEST_F(NpcWatchEvent, WatchesNineCellsAround) {
    script("block playermoved\nsystemmessage \"moved\"\n");
    Chara* far = viewer(2);
    // Nine cells is still inside the range, ten is the first distance outside it.
    for (int d : {9, 10}) {
        far->data[CHAR_X] = npc->data[CHAR_X] + d;
        far->data[CHAR_Y] = npc->data[CHAR_Y];
        act(kWalk, far->data[CHAR_X], 10, 0, far->data[CHAR_X] - 1, 10, far);
        EXPECT_EQ(systemMessages(2), d == 9 ? Said{"moved"} : Said{}) << d;
    }
    // For a walk the two data values are compared with the position: 11,10 against 11,10 is no
    // move, while the walks above differ by one in x.
    act(kWalk, 11, 10, 0, 11, 10);  // standing still is no move
    EXPECT_EQ(said(), Said{});
}

// An unknown word fails a block when it stands alone, but after "putgold &&" the message is
// printed and the block still runs. Within a block, an unknown command or bad arguments end it:
// "b" is not said, while an "a" before the error stands.
TEST_F(NpcWatchEvent, BrokenBlocksAndCommandsPrintTheirMessages) {
    struct Case {
        const char* text;
        int message;
        Said said;
    } cases[] = {
        {"block nosuchword\nsystemmessage \"a\"\n", 1254, {}},
        {"block putgold && nosuchword\nsystemmessage \"a\"\n", 1254, {"a"}},
        {"block xpos =< 3\nsystemmessage \"a\"\n", 1254, {}},
        {"block objectpos(0,1)\nsystemmessage \"a\"\n", 1254, {}},
        {"block putgold\nsystemmessage \"a\"\nnosuchcommand\nsystemmessage \"b\"\n", 1255, {"a"}},
        {"block putgold\nsetaction x\nsystemmessage \"b\"\n", 1256, {}},
        {"block putgold\nsetobject 1,2\n", 1256, {}},
        {"block putgold\nwarp 0,999999,1,1\n", 1104, {}},
    };
    for (const auto& c : cases) {
        script(c.text);
        act(kPut, 0, 0, 0, 1, 10);
        EXPECT_TRUE(printed(c.message)) << c.text << "\n" << out;
        EXPECT_EQ(said(), c.said) << c.text;
    }
}

TEST_F(NpcWatchEvent, MissingAndUnsafeScriptNamesAreNotOpened) {
    // This file really exists where "../../secret.txt" leads from data/npc, and its condition
    // would hold for the action below. The test therefore shows that the name is refused, not
    // merely that nothing was found.
    testenv::writeFile("./secret.txt", "block putgold\nsystemmessage \"leak\"\n");
    for (const char* name : {"", "missing.txt", "../../secret.txt", "/etc/passwd"}) {
        become("WatchEvent", name);
        act(kPut, 0, 0, 0, 1, 10);
        EXPECT_TRUE(printed(1253)) << name;
        EXPECT_EQ(said(), Said{}) << name;
    }
}

TEST_F(NpcWatchEvent, CommandsActOnTheActor) {
    msgText(40, "from the table");
    talker->data[CHAR_MAXHP] = 100;
    talker->data[CHAR_HP] = 50;
    script("block putgold\nwindow 40\nmessage \"hello\"\nsetlp +70\nplayse 1,2,3\n");
    // Life goes from 50 by +70 to 120 and is cut to the maximum of 100. The single window expected
    // also shows that the message command opens none.
    act(kPut, 0, 0, 0, 1, 10);
    const auto w = windows(1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].number, 373);
    EXPECT_EQ(w[0].object, talker->data[CHAR_OBJINDEX]);
    EXPECT_EQ(w[0].text, "from the table");
    EXPECT_EQ(talker->data[CHAR_HP], 100);
    EXPECT_EQ(named(1, "murD").size(), 1u);
    EXPECT_FALSE(printed(1256)) << out;
}

TEST_F(NpcWatchEvent, WarpWithOnePointTakesTheParty) {
    Chara* member = viewer(2);
    makeParty(talker, {member});
    script("block putgold\nwarp 0," + std::to_string(kFloorB) + ",5,6\n");
    // Only the leader acts, yet both must land on the same cell, since the command names one
    // point.
    act(kPut, 0, 0, 0, 1, 10);
    for (Chara* c : {talker, member}) {
        EXPECT_EQ(c->data[CHAR_FLOOR], kFloorB);
        EXPECT_EQ(c->data[CHAR_X], 5);
        EXPECT_EQ(c->data[CHAR_Y], 6);
    }
}

TEST_F(NpcWatchEvent, ObjectConditionsLookAtTheCell) {
    const int gold = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, 20, 20, 77);
    ASSERT_GE(gold, 0);
    // The bracket stays open so that each case can add its own last value.
    const std::string cell = "(0," + std::to_string(kFloorA) + ",20,20,";
    struct Case {
        std::string conditions;
        bool runs;
    } cases[] = {
        {"objectpos" + cell + "4)", true},
        {"objectpos" + cell + "2)", false},
        {"objectpos" + cell + "0)", true},
        {"objectidpos" + cell + "1)==77", true},
        {"objectidpos" + cell + "0)==-1", true},
        {"objectidpos(0," + std::to_string(kFloorA) + ",21,20,1)==-1", false},
    };
    for (const auto& c : cases) {
        script("block " + c.conditions + "\nsystemmessage \"hit\"\n");
        act(kTurn, 0, 0, 0);
        EXPECT_EQ(said(), c.runs ? Said{"hit"} : Said{}) << c.conditions;
    }
}

}  // namespace

namespace {

class NpcWatchEventLoop : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    // The NPC's creation entry limited to the phase bits.
    void phases(int bits) { ownCreateEntry().phases = bits; }
};

// Phase bits of the game day: 8 in its first 1,200 seconds, 1 up to 2,100, 2 up to 4,800, 4 up to 5,700.
constexpr int32_t kDayStart = 988284391 + 2592000;

TEST_F(NpcWatchEventLoop, ComesBackWithTheImageItWasMadeWith) {
    // Both images are set before the NPC is made a WatchEvent and the saved one is zeroed, so
    // 14002 can return only if the type's own code kept it.
    npc->data[CHAR_BASEIMAGENUMBER] = 14002;
    npc->data[CHAR_BASEBASEIMAGENUMBER] = 14002;
    npc->data[CHAR_NPC_SAVEDIMAGE] = 0;
    become("WatchEvent", "w.txt");
    npc->data[CHAR_NPC_SHOWN] = 1;
    phases(8);
    // Second 3,000 falls in phase 2, outside the mask 8, so the loop hides the NPC by setting its
    // image to 0; second 100 is back in phase 8.
    NowTime = ServerTime{kDayStart + 3000, 0};
    NPC_WatchEventLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    NowTime = ServerTime{kDayStart + 100, 0};
    NPC_WatchEventLoop(npc);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 14002);
    EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], 14002);
}

TEST_F(NpcWatchEventLoop, HidesOutsideItsPhasesAndShowsAgainWithItsSavedImage) {
    become("WatchEvent", "w.txt");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 61);
    // Set after the NPC is made, so that these values replace whatever that step stored.
    npc->data[CHAR_NPC_SAVEDIMAGE] = 14001;
    npc->data[CHAR_BASEIMAGENUMBER] = 14001;
    npc->data[CHAR_NPC_SHOWN] = 1;
    phases(8);
    struct Step {
        int32_t second;
        int image, shown;
    } steps[] = {{100, 14001, 1}, {1500, 0, 0}, {3000, 0, 0}, {6000, 14001, 1}};
    for (const auto& s : steps) {
        NowTime = ServerTime{kDayStart + s.second, 0};
        NPC_WatchEventLoop(npc);
        EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], s.image) << s.second;
        EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], s.shown) << s.second;
    }
    // No bits at all and all four (8 + 4 + 2 + 1 = 15) both mean no restriction: at second 3,000,
    // where mask 8 hides the NPC, a hidden one is shown.
    for (int always : {0, 15}) {
        phases(always);
        NowTime = ServerTime{kDayStart + 3000, 0};
        npc->data[CHAR_NPC_SHOWN] = 0;
        NPC_WatchEventLoop(npc);
        EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], 1) << always;
    }
}

}  // namespace
