// The game-master commands that move players: the game master's own warps, the warps of a player in
// front or of an account on the map, the floor lists, the follow links with their moves after walks,
// warps and logouts, the character move's usage and one cell's object image. An account off the
// debugger list gets nothing and changes nothing; bad argument texts never crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_follow.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "char/chat_magic.h"
#include "char/chat_warp.h"
#include "core/alloc.h"
#include "core/translate.h"
#include "db/db_account.h"
#include "db/db_services.h"
#include "map/map_floor.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

constexpr int kGmFd = 1;
constexpr int kBFd = 2;
constexpr int kCFd = 3;
constexpr int kPFd = 4;
constexpr int kYellow = 4;
// The kind of character that warpsearch lists and npcsearch leaves out.
constexpr int kWarpKind = 7;

// Fixture with four players on floor 100. Accounts are named "acc_" plus the player's name, and
// acc_Gm alone is on the list of game masters. Bee stands in the cell the game master faces, Cee
// and Pe stand far off, so a command that looks in front can be told from one that looks up an
// account.
class ChatWarp : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The arrays are replaced before the first player is made, because a character made
        // earlier would belong to the array that was ended.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(6, 6, 6), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        TRANSLATE_load(nullptr);
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        gm = player(kGmFd, "Gm", 10, 10);
        gm->data[CHAR_DEBUGGER] = 1;
        gm->data[CHAR_DIR] = 2;  // facing east: the cell in front is (11, 10)
        b = player(kBFd, "Bee", 11, 10);
        c = player(kCFd, "Cee", 40, 40);
        p = player(kPFd, "Pe", 30, 30);
    }
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        chartest::CharFixture::TearDown();
    }
    // Hands the line straight to the dispatcher, without the brackets of the chat. The result
    // holds chat lines only; system messages are read separately through systemMessages() and stay
    // until the next clearSent().
    std::vector<Zdr> run(Chara* who, const std::string& text) {
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(who, text.c_str(), 1); });
        return zdr(who->data[CHAR_FD]);
    }
    static std::string msg(int id) { return TRANSLATE_getText(id); }
    static std::string format(int id, const char* a) {
        char buf[512];
        return TRANSLATE_format(buf, sizeof buf, id, a);
    }
    // Position as map set, floor, x and y, the order in which the warp commands take their
    // numbers.
    static std::vector<int> where(const Chara* ch) {
        return {ch->data[CHAR_MAPID], ch->data[CHAR_FLOOR], ch->data[CHAR_X], ch->data[CHAR_Y]};
    }
    // Places a character that is no player. The name is cut to 31 characters if it is longer.
    Chara* npc(int kind, const char* name, int floor, int x, int y) {
        Chara* n = placeChara(2, kind, MAPSET_NORMAL, floor, x, y);
        std::snprintf(CHAR_getChar(n, CHAR_NAME), 32, "%s", name);
        return n;
    }

    Chara* gm = nullptr;
    Chara* b = nullptr;
    Chara* c = nullptr;
    Chara* p = nullptr;
};

// ---- the game master's own warps --------------------------------------------------------------------

TEST_F(ChatWarp, OwnWarpsMoveTheGameMasterOrAnswerABadPosition) {
    // A command, its chat replies and the game master's position afterwards.
    struct Row {
        const char* text;
        std::vector<Zdr> replies;
        std::vector<int> at;
    };
    // The rows build on each other. The first one leads to (5, 6), so the relative "shortwarp 2
    // -3" ends on (7, 3). A warp that succeeds is silent, and one that fails answers message 580
    // and leaves the position alone. After the warp to (0, 0), a step of -1 would leave the floor
    // and is refused.
    const std::vector<Row> rows = {
        {"warp 0 200 5 6", {}, {0, 200, 5, 6}},
        {"shortwarp 0 0", {}, {0, 200, 5, 6}},  // onto its own cell again
        {"shortwarp 2 -3", {}, {0, 200, 7, 3}},
        {"warp 0 100 9999 1", {line(msg(580), kYellow)}, {0, 200, 7, 3}},
        {"warp", {line(msg(580), kYellow)}, {0, 200, 7, 3}},  // map set 0, floor 0: no such floor
        {"warp 0 100 x y", {}, {0, 100, 0, 0}},               // non-numbers read as 0
        {"shortwarp 99999999999 0", {line(msg(580), kYellow)}, {0, 100, 0, 0}},
        {"shortwarp -1 0", {line(msg(580), kYellow)}, {0, 100, 0, 0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(gm, r.text), r.replies) << r.text;
        EXPECT_EQ(where(gm), r.at) << r.text;
    }
    EXPECT_EQ(MAP_errorReport, 0);  // the warps leave the map's range lines off
}

// ---- the warps of other players -----------------------------------------------------------------

TEST_F(ChatWarp, UsageLinesOfTheFourPlayerWarps) {
    const std::vector<std::pair<const char*, int>> rows = {
        {"warpplayer", 1834}, {"warpplayergroup", 1833}, {"warpuser", 1836}, {"warpusergroup", 1835}};
    // The usage text goes out as a system message, so the list of chat lines stays empty.
    for (const auto& [text, id] : rows) {
        EXPECT_TRUE(run(gm, text).empty()) << text;
        EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{msg(id)}) << text;
    }
}

TEST_F(ChatWarp, PlayerWarpsFindTheirTargetAndAnswerTheMisses) {
    Chara* pet = npc(CHAR_TYPEPET, "Bee", kFloorA, 11, 10);  // the same name, later in the cell's list
    (void)pet;
    // A row with a null character checks the answer alone, since nobody was found to move.
    struct Row {
        std::string text;
        std::vector<std::string> system;
        Chara* moved;
        std::vector<int> at;
    };
    // Order matters: Bee stands in front of the game master until the third row warps it away. The
    // warpplayer commands look in the faced cell and miss Cee at (40, 40), while warpuser finds
    // the same player by account wherever it stands. The last row keeps the position that the row
    // before it set.
    const std::vector<Row> rows = {
        {"warpplayer Nobody 0 200 3 4", {format(1776, "Nobody")}, nullptr, {}},
        {"warpplayer Bee 0 200", {}, b, {0, 100, 11, 10}},  // no x and y: nothing, no reply
        {"warpplayer Bee 0 200 3 4", {}, b, {0, 200, 3, 4}},
        {"warpplayer Cee 0 200 3 4", {format(1776, "Cee")}, c, {0, 100, 40, 40}},  // not in front
        {"warpuser acc_Cee 0 200 8 9", {}, c, {0, 200, 8, 9}},
        {"warpuser acc_None 0 200 8 9", {format(1831, "acc_None")}, nullptr, {}},
        {"warpusergroup acc_Cee 0 100 1 1", {}, c, {0, 100, 1, 1}},
        {"warpuser acc_Cee 0 100 9999 1", {}, c, {0, 100, 1, 1}},  // a bad position fails quietly
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(run(gm, r.text).empty()) << r.text;
        EXPECT_EQ(systemMessages(kGmFd), r.system) << r.text;
        if (r.moved) {
            EXPECT_EQ(where(r.moved), r.at) << r.text;
        }
    }
}

// The guard shares the faced cell with Bee. Its name is found, so the answer is message 1832 and
// not the 1776 given for a name that nobody there has.
TEST_F(ChatWarp, ANameInFrontThatIsNoPlayerGetsItsOwnLine) {
    npc(80, "Guard", kFloorA, 11, 10);
    EXPECT_TRUE(run(gm, "warpplayer Guard 0 200 3 4").empty());
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{format(1832, "Guard")});
}

// The group warp moves the leader with its member and keeps the party. The plain warp then takes
// the leader out of the party and moves it alone, so the member stays behind on floor 200.
TEST_F(ChatWarp, WarpPlayerTakesTheTargetOutOfItsPartyTheGroupWarpKeepsIt) {
    Chara* m = player(5, "Mem", 12, 10);
    makeParty(b, {m});
    EXPECT_TRUE(run(gm, "warpplayergroup Bee 0 200 3 4").empty());
    EXPECT_EQ(where(b), (std::vector<int>{0, 200, 3, 4}));
    EXPECT_EQ(m->data[CHAR_FLOOR], 200);  // the member came along
    EXPECT_NE(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    gm->data[CHAR_FLOOR] = 200;  // stand in front of the leader again
    // Still facing east, the game master at (2, 4) has the leader at (3, 4) in the next cell, as
    // warpplayer needs.
    CHAR_WARP(gm, 0, 200, 2, 4);
    EXPECT_TRUE(run(gm, "warpplayer Bee 0 100 20 20").empty());
    EXPECT_EQ(where(b), (std::vector<int>{0, 100, 20, 20}));
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(m->data[CHAR_FLOOR], 200);
}

// The finder compares the full name, so "Be" does not match Bee. Turning away or facing the edge
// of the floor gives null, and so does an account lookup for a player that is not active.
TEST_F(ChatWarp, FrontFinderLooksOnlyAtTheFacedCell) {
    EXPECT_EQ(CHAR_getFrontCharByName(gm, "Bee"), b);
    EXPECT_EQ(CHAR_getFrontCharByName(gm, "Be"), nullptr);
    gm->data[CHAR_DIR] = 6;  // west: (9, 10) is empty
    EXPECT_EQ(CHAR_getFrontCharByName(gm, "Bee"), nullptr);
    CHAR_WARP(gm, 0, 100, 0, 0);  // the cell in front lies off the floor
    EXPECT_EQ(CHAR_getFrontCharByName(gm, "Bee"), nullptr);
    EXPECT_EQ(CHATMAGIC_findPlayerByCdkey("acc_Cee"), c);
    c->data[CHAR_ACTIVE] = 0;  // not on the map
    EXPECT_EQ(CHATMAGIC_findPlayerByCdkey("acc_Cee"), nullptr);
}

// ---- floor lists --------------------------------------------------------------------------------

TEST_F(ChatWarp, FloorListsNameTheWarpAndOtherCharactersOfTheFloor) {
    // With the four players alone on the map, the answer is just the heading: players are not
    // listed.
    EXPECT_EQ(run(gm, "npcsearch"), std::vector<Zdr>{line("npc search ")});
    npc(kWarpKind, "gate", kFloorA, 5, 6);
    // Each further character tests one reason to be left out: the far gate is on another floor,
    // and the wolf is an enemy. An entry reads name, then map set, floor, x and y.
    npc(80, "shop", kFloorA, 7, 8);
    npc(kWarpKind, "far gate", kFloorB, 1, 1);
    npc(CHAR_TYPEENEMY, "wolf", kFloorA, 2, 2);
    EXPECT_EQ(run(gm, "warpsearch"), (std::vector<Zdr>{line("warp search "), line("(gate)(0:100:5:6)")}));
    EXPECT_EQ(run(gm, "npcsearch"), (std::vector<Zdr>{line("npc search "), line("(shop)(0:100:7:8)")}));
}

// ---- follow links -------------------------------------------------------------------------------

TEST_F(ChatWarp, FollowCharSetsAndStopsTheLinks) {
    // The last field is the player the game master must be following after the command, or null.
    struct Row {
        std::string text;
        std::vector<Zdr> replies;
        std::vector<std::string> system;
        Chara* followed;
    };
    // The command works as a switch, so the order of rows counts. While a link exists, followchar
    // ends it and names the player that was followed, even if the argument names another one.
    // Without a link, a leading bar means the name of a player in front, and a word without it
    // means an account. Following oneself is refused with message 1859.
    const std::vector<Row> rows = {
        {"followchar", {}, {msg(1858), "usage: followchar 'NAME' or '|CDKEY|'"}, nullptr},
        {"followchar acc_None", {}, {format(1831, "acc_None")}, nullptr},
        {"followchar acc_Gm", {}, {msg(1859)}, nullptr},
        {"followchar |Bee|", {}, {format(1776, "Bee|")}, nullptr},  // the closing bar is part of the name
        {"followchar |Bee", {line(format(1850, "Bee"))}, {}, b},
        {"followchar acc_Cee", {}, {format(1857, "Bee")}, nullptr},  // stops whatever the argument says
        {"followchar acc_Cee", {line(format(1850, "Cee"))}, {}, c},
        {"followchar", {}, {format(1857, "Cee")}, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(gm, r.text), r.replies) << r.text;
        EXPECT_EQ(systemMessages(kGmFd), r.system) << r.text;
        EXPECT_EQ(CHAR_getFollowTarget(gm), r.followed) << r.text;
        // The link is kept on both sides, so the followed player must point back to the game
        // master.
        if (r.followed) {
            EXPECT_EQ(CHAR_getWatchFollower(r.followed), gm) << r.text;
        }
    }
    // Ending a link from the follower's side has cleared the other side as well.
    EXPECT_EQ(CHAR_getWatchFollower(b), nullptr);
    EXPECT_EQ(CHAR_getWatchFollower(c), nullptr);
}

// A player has room for one follower. With Pe already following Bee, the game master gets message
// 1860 and no link is made.
TEST_F(ChatWarp, AFollowedPlayerTakesNoSecondFollower) {
    CHAR_setFollowLink(p, b);
    EXPECT_TRUE(run(gm, "followchar acc_Bee").empty());
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{format(1860, "Bee")});
    EXPECT_EQ(CHAR_getFollowTarget(gm), nullptr);
}

// A follower close by walks into the cell the player just left. A warp takes it to the same target
// cell. If it is too far away, the player's next step warps it instead.
TEST_F(ChatWarp, TheFollowerWalksAndWarpsAfterThePlayer) {
    CHAR_setFollowLink(gm, b);
    clearSent();
    EXPECT_EQ(CHAR_walkSetDir(b, 11, 10, "c", 1), CHAR_WALK_DONE);  // east to (12, 10)
    EXPECT_EQ(where(gm), (std::vector<int>{0, 100, 11, 10}));       // onto the cell b left
    EXPECT_EQ(named(kGmFd, "QBt").size(), 1u);
    EXPECT_FALSE(named(kGmFd, "jmb").empty());  // the follower's client gets the strips it walks into
    CHAR_WARP(b, 0, 200, 4, 4);
    EXPECT_EQ(where(gm), (std::vector<int>{0, 200, 4, 4}));
    // At (20, 20) the follower cannot simply step after a player at (4, 4). It lands on (4, 5),
    // the player's new cell, and not on the one left behind as in the walk above.
    CHAR_WARP(gm, 0, 200, 20, 20);  // too far away: the next step warps it onto b's cell
    EXPECT_EQ(CHAR_walkSetDir(b, 4, 4, "e", 1), CHAR_WALK_DONE);
    EXPECT_EQ(where(gm), (std::vector<int>{0, 200, 4, 5}));
}

// A position set directly pulls the follower along as a walk does: Bee goes from (11, 10) to (12,
// 10), and the game master takes (11, 10). Unlike the walk, this sends the follower's client no
// "QBt" line.
TEST_F(ChatWarp, APositionSetByTheClientMovesTheFollowerOntoTheCellLeft) {
    CHAR_setFollowLink(gm, b);
    clearSent();
    CHAR_setPosition(b, 12, 10);
    EXPECT_EQ(where(b), (std::vector<int>{0, 100, 12, 10}));
    EXPECT_EQ(where(gm), (std::vector<int>{0, 100, 11, 10}));
    int objects[8];
    // Exactly one object is expected: the follower's has arrived and the player's has gone.
    ASSERT_EQ(CHAR_getObjectsAtPoint(objects, 8, 0, kFloorA, 11, 10), 1);  // its world object went along
    EXPECT_TRUE(named(kGmFd, "QBt").empty());
}

// CHAR_clearWatchLinks is called once with the followed player and once with the follower. Either
// call has to clear both ends, or the one who stays would keep a link to a player who left.
TEST_F(ChatWarp, TheLogoutOfEitherSideClearsBothLinks) {
    CHAR_setFollowLink(gm, b);
    CHAR_clearWatchLinks(b);
    EXPECT_EQ(CHAR_getFollowTarget(gm), nullptr);
    EXPECT_EQ(CHAR_getWatchFollower(b), nullptr);
    CHAR_setFollowLink(gm, b);
    CHAR_clearWatchLinks(gm);
    EXPECT_EQ(CHAR_getFollowTarget(gm), nullptr);
    EXPECT_EQ(CHAR_getWatchFollower(b), nullptr);
}

// Each of the two pulls the other along, so a warp that was passed on without limit would never
// come to an end. The call has to return with both on the new floor.
TEST_F(ChatWarp, TwoGameMastersFollowingEachOtherWarpOnce) {
    CHAR_setFollowLink(gm, b);
    CHAR_setFollowLink(b, gm);
    EXPECT_EQ(CHAR_WARP(b, 0, 200, 4, 4), 1);
    EXPECT_EQ(where(gm), (std::vector<int>{0, 200, 4, 4}));
}

// The warp has to be passed on from follower to follower. Cee has no link to Bee and arrives only
// because it follows the game master.
TEST_F(ChatWarp, AWarpReachesEveryFollowerOfAChain) {
    CHAR_setFollowLink(gm, b);  // the game master follows b, and c follows the game master
    CHAR_setFollowLink(c, gm);
    EXPECT_EQ(CHAR_WARP(b, 0, 200, 4, 4), 1);
    EXPECT_EQ(where(gm), (std::vector<int>{0, 200, 4, 4}));
    EXPECT_EQ(where(c), (std::vector<int>{0, 200, 4, 4}));
}

// ---- character move, cell image, party ----------------------------------------------------------

TEST_F(ChatWarp, MoveCharWithoutItsThreeWordsAnswersItsUsage) {
    // The same five usage lines answer zero, one and two words, the first of them in the other
    // colour.
    const std::vector<Zdr> usage = {line(msg(1814), kYellow), line(msg(1815)), line(msg(1816)),
                                    line(msg(1817)), line(msg(1818))};
    for (const char* text : {"movechar", "movechar acc_a", "movechar acc_a 1"})
        EXPECT_EQ(run(gm, text), usage) << text;
}

// Three words queue one move from the first account to the other. A fourth word, the place on the
// second account, makes it a swap with two jobs: place 1 of acc_a goes to acc_b and place 2 of
// acc_b goes to acc_a. A tab separates words as a blank does.
TEST_F(ChatWarp, MoveCharQueuesOneMoveOrTwoThatSwapTheCharacters) {
    ASSERT_EQ(DB_initQueue(4), 1);
    // Forty characters, of which 31 are kept in the request.
    const std::string longId(40, 'x');
    EXPECT_TRUE(run(gm, "movechar acc_a 1 " + longId).empty());
    EXPECT_TRUE(run(gm, "movechar acc_a\t1 acc_b 2").empty());
    struct Want {
        int place;
        std::string from, to;
    };
    // In the order of the queue: the single move first, then both halves of the swap.
    const std::vector<Want> wants = {
        {1, "acc_a", std::string(31, 'x')}, {1, "acc_a", "acc_b"}, {2, "acc_b", "acc_a"}};
    for (size_t i = 0; i < wants.size(); ++i) {
        DbJob* job = DB_getJob(static_cast<int>(i));
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->state, DBJOB_WAITING) << i;
        EXPECT_EQ(job->command, DBCMD_MOVE_CHAR) << i;
        EXPECT_EQ(job->fd, kGmFd) << i;
        EXPECT_EQ(job->payload1, gm) << i;
        auto* q = static_cast<MoveCharRequest*>(job->payload2);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->registNumber, wants[i].place) << i;
        EXPECT_EQ(std::string(q->sourceCdkey), wants[i].from) << i;
        EXPECT_EQ(std::string(q->targetCdkey), wants[i].to) << i;
        // No completion runs in this test, so the request is freed here. The pointer is cleared so
        // that the job no longer refers to freed memory.
        MyFree(q, __FILE__, __LINE__);
        job->payload2 = nullptr;
    }
    // The queue has four places and three jobs were made, so the fourth must be untouched.
    EXPECT_EQ(DB_getJob(3)->state, DBJOB_FREE);
    DB_initQueue(0);
}

// The replies are written into the requests by hand, standing for finished jobs. The completion
// then passes on the first and drops the second, because the connection that asked is gone.
TEST_F(ChatWarp, AMoveAnswersTheGameMasterOnlyWhileItsConnectionLasts) {
    ASSERT_EQ(DB_initQueue(4), 1);
    run(gm, "movechar acc_a 1 acc_b");
    run(gm, "movechar acc_a 2 acc_b");
    for (int i = 0; i < 2; ++i)
        std::snprintf(static_cast<MoveCharRequest*>(DB_getJob(i)->payload2)->reply, 256, "answer %d", i);
    clearSent();
    EXPECT_EQ(DB_moveCharCompletion(0), 1);
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{"answer 0"});
    // The connection number is still the same, so the serial is what tells the new connection from
    // the old one.
    ConnectTable[kGmFd].serial = 5000;  // the game master logged out, another connection took the slot
    clearSent();
    EXPECT_EQ(DB_moveCharCompletion(1), 1);
    EXPECT_TRUE(systemMessages(kGmFd).empty());
    EXPECT_EQ(DB_getJob(1)->payload2, nullptr);  // the request is freed all the same
    DB_initQueue(0);
}

// Changing a cell's object image must leave its tile alone, so both are read before and after. The
// same command without its last number changes nothing and gives no system message.
TEST_F(ChatWarp, SetObjWritesTheObjectLayerOnly) {
    int tile = 0, before = 0;
    ASSERT_EQ(MAP_getTileAndObj(0, kFloorA, 5, 5, &tile, &before), 1);
    EXPECT_TRUE(run(gm, "setobj 0 100 5 5 1234").empty());
    int tileAfter = 0, objAfter = 0;
    ASSERT_EQ(MAP_getTileAndObj(0, kFloorA, 5, 5, &tileAfter, &objAfter), 1);
    EXPECT_EQ(objAfter, 1234);
    EXPECT_EQ(tileAfter, tile);
    EXPECT_TRUE(run(gm, "setobj 0 100 5 5").empty());  // a missing field: nothing
    ASSERT_EQ(MAP_getTileAndObj(0, kFloorA, 5, 5, &tileAfter, &objAfter), 1);
    EXPECT_EQ(objAfter, 1234);
    EXPECT_TRUE(systemMessages(kGmFd).empty());
}

TEST_F(ChatWarp, JoinPartyAsksThePlayerInFrontAndDischargePartyLeavesIt) {
    // The flag constant is a bit number, hence the shift. Both players get it before the request.
    b->data[CHAR_FLG] |= 1 << CHAR_FLG_PARTY;
    gm->data[CHAR_FLG] |= 1 << CHAR_FLG_PARTY;
    run(gm, "joinparty");
    // The player in front becomes the leader, although the game master was the one who asked.
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_LEADER);
    EXPECT_EQ(gm->data[CHAR_PARTYMODE], CHAR_PARTY_CLIENT);
    run(gm, "dischargeparty");
    EXPECT_EQ(gm->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

// ---- who may, and bad input ---------------------------------------------------------------------

TEST_F(ChatWarp, AnUnlistedAccountGetsNothingAndMovesNothing) {
    // Pe is neither on the list nor marked as a debugger. The lines that carry arguments are well
    // formed, so silence cannot come from a bad argument.
    p->data[CHAR_DIR] = 2;
    for (const char* text : {"warp 0 200 5 6", "warpuser acc_Bee 0 200 3 4", "followchar acc_Bee", "movechar",
                             "warpsearch", "setobj 0 100 5 5 1234", "shortwarp 1 1"}) {
        EXPECT_TRUE(run(p, text).empty()) << text;
        EXPECT_TRUE(systemMessages(kPFd).empty()) << text;
    }
    EXPECT_EQ(where(p), (std::vector<int>{0, 100, 30, 30}));
    EXPECT_EQ(where(b), (std::vector<int>{0, 100, 11, 10}));
    EXPECT_EQ(CHAR_getFollowTarget(p), nullptr);
}

// The texts mix overlong names, bars and backslashes inside names, and numbers beyond the range of
// an int. Bee must still stand where it started, although one line names its account for a warp.
TEST_F(ChatWarp, BadArgumentsNeverCrash) {
    const std::string name64(64, 'n');
    const std::string account40(40, 'a');
    const std::vector<std::string> texts = {
        "warpplayer " + name64 + " 0 200 1 1",
        "warpuser " + account40 + " 0 200 1 1",
        "warpplayer a|b\\c 0 200 1 1",
        "warpuser acc_Bee 99999999999 -99999999999 1 1",
        "followchar " + account40,
        "followchar |" + name64,
        "followchar |a|b\\c",
        "warp 99999999999 99999999999 99999999999 99999999999",
        "setobj 0 100 99999999999 5 1",
        "setobj 99999999999 100 5 5 1",
    };
    for (const std::string& t : texts) {
        run(gm, t);
        // A link left by one text would turn the next followchar into a mere stop, and its
        // argument would then not be tested.
        CHAR_clearWatchLinks(gm);
    }
    EXPECT_EQ(where(b), (std::vector<int>{0, 100, 11, 10}));
    // The long account id is cut to 31 bytes in the answer.
    run(gm, "followchar " + account40);
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{format(1831, std::string(31, 'a').c_str())});
}

// Clearing the use mark makes Bee vanish without the logout that would clear the links. The getter
// then reports no follower, and the stop command must still free the game master's side.
TEST_F(ChatWarp, AFollowedPlayerGoneBeforeTheStopIsForgotten) {
    CHAR_setFollowLink(gm, b);
    b->data[CHAR_USE] = 0;
    EXPECT_EQ(CHAR_getWatchFollower(b), nullptr);
    run(gm, "followchar");
    EXPECT_EQ(CHAR_getFollowTarget(gm), nullptr);
    // Bee is marked as used again before the fixture is torn down.
    b->data[CHAR_USE] = 1;
}

}  // namespace
