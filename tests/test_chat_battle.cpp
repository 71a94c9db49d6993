// The battle and encounter commands of game masters on a fixture world: each command line as the
// dispatcher hands it on, the replies the game master's client gets in order and the value left; an
// account off the debugger list gets nothing and changes nothing; bad argument texts never crash.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/chat_magic.h"
#include "core/server.h"
#include "core/translate.h"
#include "map/map_floor.h"
#include "net/connect.h"
#include "test_chat_own_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;
using owntest::kGmFd;
using owntest::kOtherFd;

constexpr int kNoRecordTile = 150;  // a tile image the image file has no row for

// BATTLE_rescueRate is a process-wide value that these commands change. It is kept before each
// test and put back afterwards, so the tests do not depend on their order.
class ChatBattle : public owntest::OwnCommands {
  protected:
    void SetUp() override {
        OwnCommands::SetUp();
        savedRate = BATTLE_rescueRate;
    }
    void TearDown() override {
        BATTLE_rescueRate = savedRate;
        OwnCommands::TearDown();
    }
    // The system lines ("Zd") fd got for the last command.
    static std::vector<std::string> system(int fd) { return systemMessages(fd); }
    static std::string rate(int id, int value) { return fmt(id, value); }

    int savedRate = 0;
};

// Bit 8 of the work flags means encounters are off, while the reply names the state of the
// encounters. The two are therefore opposite: the bit set goes with "OFF", the bit cleared with
// "ON".
TEST_F(ChatBattle, NoEncountTogglesTheWorkFlagAndSaysTheNewState) {
    EXPECT_EQ(run("noencount"), std::vector<Zdr>({line(fmt(603, "OFF"))}));
    EXPECT_NE(gm->data[CHAR_WORKFLG] & 8, 0);
    EXPECT_EQ(run("noencount"), std::vector<Zdr>({line(fmt(603, "ON"))}));
    EXPECT_EQ(gm->data[CHAR_WORKFLG] & 8, 0);
}

// The three numbers after the tile are the background attributes of its image. Tile 150 has no
// image record and shows three zeros instead of failing; x = -1 is off the floor and gives no
// line.
TEST_F(ChatBattle, BattleMapShowsTheCellsImagesAndTheTilesBackgroundAttributes) {
    const struct {
        int x;
        std::vector<Zdr> replies;
    } cases[] = {
        {20, {line("obj(0) tile(100) 22970 22971 22972")}},
        {21, {line("obj(202) tile(101) 0 0 0")}},
        {22, {line("obj(0) tile(150) 0 0 0")}},
        {-1, {}},  // off the floor: nothing
    };
    const int floor = gm->data[CHAR_FLOOR];
    ASSERT_EQ(MAP_setTileAndObj(MAPSET_NORMAL, floor, 21, 20, 101, 202), 1);
    ASSERT_EQ(MAP_setTileAndObj(MAPSET_NORMAL, floor, 22, 20, kNoRecordTile, -1), 1);
    for (const auto& c : cases) {
        // Only x is moved, along the row where the two cells were just set up, so each case reads
        // another cell of the same floor.
        gm->data[CHAR_X] = c.x;
        EXPECT_EQ(run("battlemap"), c.replies) << c.x;
    }
}

// The counters get the values 1 to 11, all different, so two fields swapped in the output would be
// noticed. The order of the three lines is checked too.
TEST_F(ChatBattle, InfoBattleShowsTheCountersInThreeYellowLines) {
    const int32_t values[][2] = {
        {CHAR_DEADCOUNT, 1},     {CHAR_DAMAGECOUNT, 2},      {CHAR_KILLPETCOUNT, 3},
        {CHAR_PENALTY, 4},       {CHAR_DEADPETCOUNT, 5},     {CHAR_RESURRECTPETCOUNT, 6},
        {CHAR_HEALPETCOUNT, 7},  {CHAR_CAPTURECOUNT, 8},     {CHAR_FAMEGETTIME, 9},
        {CHAR_FAMEGETVALUE, 10}, {CHAR_FAMEAUTODOWNTIME, 11}};
    for (const auto& v : values) gm->data[v[0]] = v[1];
    EXPECT_EQ(run("infobattle"),
              std::vector<Zdr>({yellow("DeadCount=1 DamageCount=2 KillPetCount=3 Penalty=4 "),
                                yellow("DeadPetCount=5 ResurrectPetCount=6 HealPetCount=7 CaptureCount=8 "),
                                yellow("FameGetTime=9 FameGetValue=10 FameAutoDownTime=11 NowTime=" +
                                       std::to_string(NowTime.sec))}));
}

// The cases build on each other: a refused value must leave the penalty of the case before, so 6
// and -1 still find 5. 4294967297 would become 1 if cut to 32 bits, and is refused instead. A text
// without a number counts as 0, which is allowed.
TEST_F(ChatBattle, SetPenaltyTakesZeroToFiveAndRefusesTheRest) {
    gm->data[CHAR_LV] = 100;  // below the lost-soul level the recalculation keeps no penalty
    const struct {
        const char* text;
        std::vector<std::string> system;
        int level;
    } cases[] = {
        {"setpenalty 5", {"Penalty = 5"}, 5}, {"setpenalty 6", {msg(590)}, 5},
        {"setpenalty -1", {msg(590)}, 5},     {"setpenalty 4294967297", {msg(590)}, 5},
        {"setpenalty 2", {"Penalty = 2"}, 2}, {"setpenalty abc", {"Penalty = 0"}, 0},
        {"setpenalty", {"Penalty = 0"}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(c.text).empty()) << c.text;
        EXPECT_EQ(system(kGmFd), c.system) << c.text;
        EXPECT_EQ(gm->data[CHAR_PENALTY], c.level) << c.text;
    }
    // A change must also reach the client: besides the message, the packets "UU" and "aPc" have to
    // be among those sent.
    run("setpenalty 3");
    const auto sent = names(kGmFd);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "UU"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "aPc"), sent.end());
}

// The rows run in order on one rate: the second "rescue now" reads the 0 that -20 left behind. Too
// large a number stops at INT32_MAX instead of wrapping. The word is case-sensitive, so "NOW" is
// read as a number and sets 0.
TEST_F(ChatBattle, RescueShowsOrSetsTheRateNeverBelowZero) {
    BATTLE_rescueRate = 15;
    const struct {
        const char* text;
        std::string system;
        int rate;
    } cases[] = {
        {"rescue now", rate(1761, 15), 15},
        {"rescue 40", rate(1762, 40), 40},
        {"rescue -20", rate(1762, 0), 0},
        {"rescue now", rate(1761, 0), 0},
        {"rescue 99999999999", rate(1762, INT32_MAX), INT32_MAX},
        {"rescue NOW", rate(1762, 0), 0},
        {"rescue", rate(1762, 0), 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(c.text).empty()) << c.text;
        EXPECT_EQ(system(kGmFd), std::vector<std::string>({c.system})) << c.text;
        EXPECT_EQ(BATTLE_rescueRate, c.rate) << c.text;
    }
}

TEST_F(ChatBattle, BattleInAndBattleWatchActOnlyForAClientInTheWorld) {
    gm->data[CHAR_WORKFLG] |= 8;  // encounters off: the encounter answers that none starts
    run("battlein");
    // Packets of earlier commands are dropped at the start of a run, so the single "dAgg" here
    // belongs to battlein and the one below to battlewatch.
    EXPECT_EQ(named(kGmFd, "dAgg").size(), 1u);
    run("battlewatch");  // nobody in front
    EXPECT_EQ(named(kGmFd, "dAgg").size(), 1u);

    // The connection is still there but no longer in the world. Both commands must then send
    // nothing at all, not even the "dAgg" seen above.
    ConnectTable[kGmFd].loginState = 0;
    for (const char* text : {"battlein", "battlewatch"}) {
        run(text);
        EXPECT_TRUE(sent(kGmFd).empty()) << text;
    }
}

TEST_F(ChatBattle, AnAccountOffTheListGetsNothingAndChangesNothing) {
    // A known rate that differs from the 50 in the list, so a command that got through would show
    // in the value as well as in a reply.
    BATTLE_rescueRate = 15;
    for (const char* text : {"noencount", "battlemap", "infobattle", "setpenalty 3", "rescue 50",
                             "rescue now", "battlein", "battlewatch"}) {
        EXPECT_TRUE(run(text, other).empty()) << text;
        EXPECT_TRUE(sent(kOtherFd).empty()) << text;
    }
    EXPECT_EQ(other->data[CHAR_WORKFLG] & 8, 0);
    EXPECT_EQ(other->data[CHAR_PENALTY], 0);
    EXPECT_EQ(BATTLE_rescueRate, 15);
}

// The bounds are checked after each command, so a value out of range is caught at once and not
// hidden by a later command that sets it back.
TEST_F(ChatBattle, BadArgumentsNeverCrashAndKeepTheBounds) {
    for (const std::string& bad : owntest::badArguments()) {
        for (const char* command : {"noencount ", "battlemap ", "infobattle ", "setpenalty ", "rescue "}) {
            run((command + bad).c_str());
            EXPECT_GE(gm->data[CHAR_PENALTY], 0);
            EXPECT_LE(gm->data[CHAR_PENALTY], 5);
            EXPECT_GE(BATTLE_rescueRate, 0);
        }
    }
    gm->data[CHAR_FD] = -1;  // the connection gone before the command
    run("battlein");
    run("battlewatch");
}

}  // namespace
