// The town's simple NPC types made by the real generation from their type rows: the town person's
// lines read from its argument and said to a player facing it (and the player's party), the billboard
// figure, and the microphone that carries a line over a rectangle of a floor of the normal map set.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_walk.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "npc/npc_services.h"
#include "npc/npc_town.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"
#include "test_npc_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;
using testenv::gbk;

constexpr int kNorth = 0, kEast = 2, kSouth = 4, kWest = 6;

// Message texts 5, 7 and 9: the table's limit is 10.
const char* kMsgTexts =
    "# test texts\n"
    "5\tFine weather today.\n"
    "7\tThe market opens at dawn.\n"
    "9\tMind the wolves.\n";

using chartest::Zdr;

class NpcTown : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 4, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        std::snprintf(SetupConfig.msgtxtfile, sizeof SetupConfig.msgtxtfile, "%s",
                      tmp.file("msg.txt").c_str());
        testenv::writeFile(SetupConfig.msgtxtfile, kMsgTexts);
        ASSERT_EQ(MSG_readMsgTxtFile(), 1);
        ASSERT_EQ(MSG_getMsgTxtLimit(), 10);
        table.reserve(32);  // the rows never move while the table points at them
    }
    void TearDown() override {
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        MSG_releaseMsgTxt();
        chartest::CharFixture::TearDown();
    }

    // Makes an NPC of the type through the generation of a one-cell rule on floor A; null when the
    // type's init refused it. What the generation printed goes to `printed`.
    Chara* makeNpc(const char* type, const char* name, int x, int y, int dir, const char* arg,
                   std::string* printed = nullptr) {
        const int row = NPC_findTypeByName(type);
        EXPECT_GE(row, 0) << type;
        if (row < 0) return nullptr;
        args.emplace_back(arg);
        const NpcCreateEntry e =
            npctest::oneCellRule(row, name, kFloorA, x, y, dir, 100300, args.back().data());
        table.push_back(e);
        NpcCreateTable = table.data();
        NpcCreateNum = static_cast<int>(table.size());
        QueuedRandom cell;
        cell.setFallback(0);
        int made = 0;
        const std::string out = maptest::captured([&] { made = NPC_generateFromCreate(NpcCreateNum - 1); });
        if (printed) *printed = out;
        clearSent();
        return made ? npcOn(x, y) : nullptr;
    }
    static Chara* npcOn(int x, int y) { return npctest::npcOn(kFloorA, x, y); }
    // A player with connection fd at (x, y) facing `dir`.
    Chara* facing(int fd, const char* name, int x, int y, int dir) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_DIR] = dir;
        return c;
    }
    static void talk(Chara* npc, Chara* talker, const char* text, int color = 0, int size = 0) {
        CHAR_getCallback<NpcTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR)(npc, talker, text, color, size);
    }
    static bool printedMsg(const std::string& out, const std::string& utf8) {
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }

    std::vector<NpcCreateEntry> table;
    std::deque<std::string> args;
};

// ---- TownPeople ------------------------------------------------------------------------------------

TEST_F(NpcTown, TownPeopleKeepTheirIdsUpToTheFirstThatNamesNoText) {
    const std::vector<std::string> texts = {
        "", "", "", "", "", "Fine weather today.", "", "The market opens at dawn.", "", "Mind the wolves."};
    struct Case {
        const char* arg;
        std::vector<int> kept;       // empty: no NPC
        std::optional<int> unknown;  // the id message 845 names
    };
    const std::vector<Case> cases = {
        {"5|7|99999", {5, 7}, 99999},
        {"5|7|9", {5, 7, 9}, std::nullopt},
        {"9", {9}, std::nullopt},
        {"5|10|7", {5}, 10},  // the table's limit is no text
        {"7|-1|5", {7}, -1},
        {"5|5|5|5|5|5|5|5|5|7|9", {5, 5, 5, 5, 5, 5, 5, 5, 5, 7}, std::nullopt},  // at most ten
        {"", {}, std::nullopt},
        {"99999", {}, 99999},
        {"0|7", {0, 7}, std::nullopt},  // id 0 lies in the table's range, though it has no text
        // An empty field names no text (it would read as id 0): it is passed over.
        {"5||7", {5, 7}, std::nullopt},
        {"5|7|", {5, 7}, std::nullopt},
        {"|", {}, std::nullopt},
    };
    int x = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        x += 4;
        std::string out;
        Chara* npc = makeNpc("TownPeople", "Elder", x, 10, kSouth, c.arg, &out);
        if (c.unknown)
            EXPECT_TRUE(printedMsg(out, "登录讯息被指定于不存在之ID[" + std::to_string(*c.unknown) + "]"))
                << out;
        else
            EXPECT_EQ(out.find("ID["), std::string::npos) << out;
        if (c.kept.empty()) {
            EXPECT_EQ(npc, nullptr);
            EXPECT_NE(out.find(std::string("err:npc argument [") + c.arg + "]"), std::string::npos) << out;
            continue;
        }
        ASSERT_NE(npc, nullptr);
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_TOWNPEOPLE);
        EXPECT_EQ(out.find("err:npc argument"), std::string::npos) << out;
        // Each kept line in turn, drawn from exactly as many (one line needs no draw).
        Chara* ann = facing(1, "Ann", x, 12, kNorth);
        const int last = static_cast<int>(c.kept.size()) - 1;
        for (int k = 0; k <= last; ++k) {
            QueuedRandom roll;
            if (last > 0) roll.push(k);
            clearSent();
            talk(npc, ann, "");
            const std::vector<std::pair<int, int>> draws =
                last > 0 ? std::vector<std::pair<int, int>>{{0, last}} : std::vector<std::pair<int, int>>{};
            EXPECT_EQ(roll.asked(), draws);
            EXPECT_EQ(zdr(1), std::vector<Zdr>(
                                  {{obj(npc),
                                    "P|Elder: " + texts[static_cast<size_t>(c.kept[static_cast<size_t>(k)])],
                                    0, 0}}));
        }
        CHAR_deleteChara(ann);
        ConnectTable[1].use = 0;
    }
}

TEST_F(NpcTown, ATownPersonAnswersOnlyAPlayerThatHasItStraightAheadWithinTwoCells) {
    Chara* npc = makeNpc("TownPeople", "Elder", 20, 20, kSouth, "7");
    ASSERT_NE(npc, nullptr);
    Chara* guard = makeNpc("Billboard", "Sign", 30, 30, kSouth, "");
    ASSERT_NE(guard, nullptr);
    struct Case {
        const char* what;
        int x, y, dir;
        bool hears;
    };
    const std::vector<Case> cases = {
        {"one cell south, facing north", 20, 21, kNorth, true},
        {"two cells south, facing north", 20, 22, kNorth, true},
        {"two cells west, facing east", 18, 20, kEast, true},
        {"three cells south", 20, 23, kNorth, false},
        {"one cell south, facing south", 20, 21, kSouth, false},
        {"beside it, facing west", 21, 21, kWest, false},
    };
    const Zdr line{obj(npc), "P|Elder: The market opens at dawn.", 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* ann = facing(1, "Ann", c.x, c.y, c.dir);
        QueuedRandom roll;
        roll.setFallback(0);
        clearSent();
        talk(npc, ann, "");
        EXPECT_EQ(zdr(1), c.hears ? std::vector<Zdr>{line} : std::vector<Zdr>{});
        CHAR_deleteChara(ann);
    }
    // Another NPC in the player's place is not answered.
    guard->data[CHAR_X] = 20;
    guard->data[CHAR_Y] = 21;
    guard->data[CHAR_DIR] = kNorth;
    guard->data[CHAR_FD] = 1;
    clearSent();
    talk(npc, guard, "");
    EXPECT_TRUE(named(1, "zdr").empty());
}

TEST_F(NpcTown, TheWholePartyOfThePlayerHearsTheLine) {
    Chara* npc = makeNpc("TownPeople", "Elder", 20, 20, kSouth, "9");
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    Chara* bob = facing(2, "Bob", 40, 40, kWest);
    Chara* cid = facing(3, "Cid", 40, 42, kWest);
    facing(4, "Dan", 20, 21, kNorth);  // in no party, though in front of it
    makeParty(ann, {bob, cid});
    const std::vector<Zdr> line{{obj(npc), "P|Elder: Mind the wolves.", 0, 0}};
    for (Chara* talker : {ann, bob}) {
        QueuedRandom roll;
        roll.setFallback(0);
        clearSent();
        talk(npc, talker, "");
        // Only a member that faces it makes it speak; then every member hears.
        const bool speaks = talker == ann;
        for (int fd : {1, 2, 3}) EXPECT_EQ(zdr(fd), speaks ? line : std::vector<Zdr>{}) << "fd " << fd;
        EXPECT_TRUE(named(4, "zdr").empty());
    }
}

TEST_F(NpcTown, ATurnTowardATownPersonTwoCellsAheadBringsItsLine) {
    Chara* npc = makeNpc("TownPeople", "Elder", 20, 20, kSouth, "5");
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 22, 20, kNorth);
    QueuedRandom roll;
    roll.setFallback(0);
    EXPECT_EQ(CHAR_walk(ann, kWest, 1), CHAR_WALK_DONE);
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{obj(npc), "P|Elder: Fine weather today.", 0, 0}}));
    // Another player standing between them is looked past: only a non-player ends the search.
    clearSent();
    facing(2, "Bob", 21, 20, kNorth);
    EXPECT_EQ(CHAR_walk(ann, kWest, 1), CHAR_WALK_DONE);
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{obj(npc), "P|Elder: Fine weather today.", 0, 0}}));
}

// ---- Billboard ---------------------------------------------------------------------------------------

TEST_F(NpcTown, ABillboardIsAFigureOfKind48WithoutATalkedHandler) {
    Chara* sign = makeNpc("Billboard", "Sign", 20, 20, kSouth, "");
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->data[CHAR_WHICHTYPE], NPC_KIND_BILLBOARD);
    EXPECT_EQ(CHAR_getCallback<NpcTalkedFunc>(sign, CHAR_TALKEDFUNC_PTR), nullptr);
    // Something in the way: a turn toward it two cells ahead stops there, saying nothing.
    Chara* elder = makeNpc("TownPeople", "Elder", 18, 20, kSouth, "5");
    ASSERT_NE(elder, nullptr);
    Chara* ann = facing(1, "Ann", 21, 20, kNorth);
    EXPECT_EQ(CHAR_walk(ann, kWest, 1), CHAR_WALK_DONE);
    EXPECT_TRUE(named(1, "zdr").empty());
}

// ---- Mic -----------------------------------------------------------------------------------------------

class NpcMic : public NpcTown {
  protected:
    // A player who listens at (x, y) of map set `mapid`, floor `floor`; its world object stays where the
    // fixture put it, since the microphone reads only the record.
    Chara* listener(int fd, const char* name, int mapid, int floor, int x, int y) {
        Chara* c = player(fd, name, 1, 1);
        c->data[CHAR_MAPID] = mapid;
        c->data[CHAR_FLOOR] = floor;
        c->data[CHAR_X] = x;
        c->data[CHAR_Y] = y;
        return c;
    }
    // Ann says "hello" (size 1) from one cell south of the microphone at (20, 20), facing it; the fds
    // that heard it.
    std::vector<int> heardBy(Chara* mic, Chara* speaker, const char* text = "hello") {
        QueuedRandom rolls;
        rolls.setFallback(100);  // no sickness word
        clearSent();
        talk(mic, speaker, text, 0, 1);
        std::vector<int> fds;
        for (int fd = 1; fd < 8; ++fd) {
            const auto lines = zdr(fd);
            if (lines.empty()) continue;
            EXPECT_EQ(lines, std::vector<Zdr>({{obj(speaker), "P|[MIC]Ann: hello", 4, 1}})) << "fd " << fd;
            fds.push_back(fd);
        }
        return fds;
    }
};

TEST_F(NpcMic, AMicWithoutARectangleCoversItsOwnFloorFrom0To1000) {
    for (const char* arg : {"", "0", "0|5,5", "|0,0,0,0", "0|0,0,0,0"}) {
        SCOPED_TRACE(arg);
        TearDown();
        SetUp();
        Chara* mic = makeNpc("Mic", "Mic", 20, 20, kSouth, arg);
        ASSERT_NE(mic, nullptr);
        EXPECT_EQ(mic->data[CHAR_WHICHTYPE], NPC_KIND_MIC);
        Chara* ann = facing(1, "Ann", 20, 21, kNorth);
        listener(2, "Bob", MAPSET_NORMAL, kFloorA, 0, 0);
        listener(3, "Cid", MAPSET_NORMAL, kFloorA, 1000, 1000);
        listener(4, "Dan", MAPSET_NORMAL, kFloorA, 1001, 5);
        listener(5, "Eve", MAPSET_NORMAL, kFloorA, 5, 1001);
        listener(6, "Fay", MAPSET_NORMAL, kFloorB, 5, 5);
        EXPECT_EQ(heardBy(mic, ann), (std::vector<int>{1, 2, 3}));
    }
}

TEST_F(NpcMic, AMicCarriesALineToThePlayersOfMapSet0InItsRectangleOfItsFloor) {
    Chara* mic = makeNpc("Mic", "Mic", 20, 20, kSouth, "200|10,10,30,30");
    ASSERT_NE(mic, nullptr);
    Chara* ann = facing(1, "Ann", 20, 21, kNorth);  // on floor A: outside the floor heard
    listener(2, "Bob", MAPSET_NORMAL, kFloorB, 10, 10);
    listener(3, "Cid", MAPSET_NORMAL, kFloorB, 30, 30);
    listener(4, "Dan", MAPSET_NORMAL, kFloorB, 31, 20);
    listener(5, "Eve", 2, kFloorB, 20, 20);  // another map set
    Chara* fay = listener(6, "Fay", MAPSET_NORMAL, kFloorB, 20, 9);
    Chara* gus = listener(7, "Gus", MAPSET_NORMAL, kFloorB, 20, 20);
    gus->data[CHAR_ACTIVE] = 0;  // not yet in the world
    EXPECT_EQ(heardBy(mic, ann), (std::vector<int>{2, 3}));
    fay->data[CHAR_Y] = 10;
    EXPECT_EQ(heardBy(mic, ann), (std::vector<int>{2, 3, 6}));
}

TEST_F(NpcMic, OnlyALineSaidOneCellInFrontOfTheMicIsHeard) {
    Chara* mic = makeNpc("Mic", "Mic", 20, 20, kSouth, "0|0,0,59,59");
    ASSERT_NE(mic, nullptr);
    Chara* ann = facing(1, "Ann", 20, 21, kNorth);
    listener(2, "Bob", MAPSET_NORMAL, kFloorA, 40, 40);
    EXPECT_EQ(heardBy(mic, ann), (std::vector<int>{1, 2}));
    EXPECT_EQ(heardBy(mic, ann, ""), std::vector<int>{});
    ann->data[CHAR_Y] = 22;  // two cells in front
    EXPECT_EQ(heardBy(mic, ann), std::vector<int>{});
    ann->data[CHAR_Y] = 21;
    ann->data[CHAR_DIR] = kSouth;  // its back to the microphone
    EXPECT_EQ(heardBy(mic, ann), std::vector<int>{});
    // A turn toward the microphone says nothing.
    EXPECT_EQ(CHAR_walk(ann, kNorth, 1), CHAR_WALK_DONE);
    EXPECT_TRUE(named(2, "zdr").empty());
    // Only a player speaks into it: another NPC in the speaker's place is not carried.
    Chara* sign = makeNpc("Billboard", "Sign", 30, 30, kSouth, "");
    ASSERT_NE(sign, nullptr);
    ann->data[CHAR_X] = 21;
    sign->data[CHAR_X] = 20;
    sign->data[CHAR_Y] = 21;
    sign->data[CHAR_DIR] = kNorth;
    EXPECT_EQ(heardBy(mic, sign), std::vector<int>{});
}

TEST_F(NpcMic, AMicOnAFloorOfAnotherMapSetStillReachesOnlyMapSet0) {
    Chara* mic = makeNpc("Mic", "Mic", 20, 20, kSouth, "0|0,0,59,59");
    ASSERT_NE(mic, nullptr);
    mic->data[CHAR_MAPID] = 2;
    Chara* ann = facing(1, "Ann", 20, 21, kNorth);
    ann->data[CHAR_MAPID] = 2;
    listener(2, "Bob", MAPSET_NORMAL, kFloorA, 30, 30);
    listener(3, "Cid", 2, kFloorA, 30, 30);
    EXPECT_EQ(heardBy(mic, ann), (std::vector<int>{2}));
}

}  // namespace
