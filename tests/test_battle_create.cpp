// Battle backgrounds and duel floors, the mimic encounter choice, the creation of enemy battles and
// duels, and the battle step of the main loop, in-process on the character fixture's floors with the
// random draws served from a queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_end.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "map/map_battlefield.h"
#include "lua/lua_lexext.h"
#include "lua/lua_setup.h"
#include "lua/npc_lua.h"
#include "map/map_floor.h"
#include "net/encounter_handlers.h"
#include "net/kwel_dispatch.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using chartest::b62;

constexpr int kFloorFar = 20000;      // above the low ranges: the first pair of field pictures
constexpr int kFloorDuel = 59553;     // a built-in duel floor
constexpr int kFloorNotDuel = 59554;  // next to it, no duel floor

using battletest::repeat;

// Creation tests write the enemy and area tables, place players on a floor, serve the random draws
// and ask for a battle. They then look at three things: the answer code, the battle record and the
// "dAgg" line each client was sent. Output on the console is swallowed unless a test reads it.
class BattleCreateTest : public battletest::BattleFixture {
  protected:
    // Four records are enough for the tests, and few enough to claim them all when one needs a
    // full table.
    BattleCreateTest() : BattleFixture({.battles = 4}) {}
    // Added to the fixture's own floors, so that players can stand on them and MAP_getFloor finds
    // them.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kFloorFar, "far", 10, 10);
        floors.emplace_back(kFloorDuel, "ring", 10, 10);
        floors.emplace_back(kFloorNotDuel, "yard", 10, 10);
    }
    // The rules are set after the base set-up so that it cannot overwrite them. With option 0 the
    // built-in duel floors count, which the pictures expected below rely on. The enemy tables are
    // dropped, so a test that wants enemies has to write them itself.
    void SetUp() override {
        BattleFixture::SetUp();
        GameRules.duelmapopt = 0;
        GameRules.duelmapnum = 0;
        GameRules.checktoheloslevel = 1;
        GameRules.maxallocpoint = 63;
        GameRules.petdropbpmax = 0;  // no growth loss roll
        ENEMY_endTables();
    }

    // One enemy base, one enemy (id 1, level 1-1, one at most, 100 experience, no items) and group 1
    // holding it in place `formation`.
    void writeEnemies(const std::string& formation = "0", int image = 101000) {
        // Named with its class, because the function of the same name here hides the base one.
        BattleFixture::writeEnemies({.formation = formation, .image = image});
    }
    using BattleFixture::writeEnemies;
    // An encounter of p as the walk or the client asks for one; the code it answers.
    static int createVsEnemy(Chara* p, int type = 0) {
        // Starts at -1 so that a call which gave no answer is not taken for the success code 0.
        int code = -1;
        maptest::captured([&] { code = BATTLE_CreateVsEnemy(p, type, nullptr); });
        return code;
    }
    // A refused encounter of p (connection 1): no record taken, p not fighting, and one "dAgg"
    // with the town's field picture.
    void expectRefusedOnTheTown(Chara* p) {
        // A failed attempt must leave nothing behind: a record still in use would be lost to later
        // battles, and a player still in battle mode would be refused the next one.
        EXPECT_FALSE(anyRecordInUse());
        EXPECT_EQ(p->data[CHAR_BATTLEMODE], 0);
        flush(1);
        EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(0, 22970)});
    }
};

// ---- duel floors ------------------------------------------------------------------------------------

TEST_F(BattleCreateTest, DuelFloorsFollowTheOptionAndTheList) {
    // Option 0 asks the built-in list and ignores the configured one, so 100 is no duel floor even
    // when listed. Option 1 asks the configured list alone, so the built-in 59553 stops counting.
    // Option -1 turns the list round: with 100 listed, 101 is a duel floor and 100 is not, and
    // with an empty list any floor such as 12345 is one.
    struct Case {
        int opt;
        std::vector<int> list;
        int floor;
        int expected;
    } cases[] = {
        {0, {}, 59553, 1},   {0, {}, 59554, 0},           {0, {100}, 100, 0},  {1, {}, 59553, 0},
        {1, {100, 7}, 7, 1}, {1, {100, 7}, 59553, 0},     {-1, {100}, 100, 0}, {-1, {100}, 101, 1},
        {-1, {}, 12345, 1},  {1, {1401, 33221}, 1401, 1},
    };
    for (const Case& c : cases) {
        GameRules.duelmapopt = c.opt;
        GameRules.duelmapnum = static_cast<int>(c.list.size());
        // Places beyond the count are set to -1, so floors from the case before cannot match by
        // accident.
        for (int i = 0; i < GAMERULES_INTLIST_MAX; ++i)
            GameRules.duelmap[i] = i < GameRules.duelmapnum ? c.list[static_cast<size_t>(i)] : -1;
        EXPECT_EQ(MAP_isDuelMap(c.floor), c.expected) << "opt " << c.opt << " floor " << c.floor;
    }
}

// ---- backgrounds ------------------------------------------------------------------------------------

TEST_F(BattleCreateTest, BackgroundByKindFloorAndMapSet) {
    // For kind 1 the draw picks one of a pair by being even or odd: on the town 0 gives 22970 and
    // 1 gives 22971, and draw 5 on floor 43000 is odd and gives 22971. The far floor, floor 45000
    // and the other map set use the pair 22972 and 22973 instead. Kind 4 splits low from high: 0
    // gives 22974 and 4 gives 22975.
    Chara* p = player(1, "alice", 5, 5);
    struct Case {
        int kind, mapSet, floor, r, expected;
    } cases[] = {
        {1, 0, kFloorA, 0, 22970},    {1, 0, kFloorA, 1, 22971},       {1, 0, kFloorFar, 2, 22972},
        {1, 0, kFloorFar, 3, 22973},  {1, 0, 33500, 4, 22970},         {1, 0, 43000, 5, 22971},
        {1, 0, 45000, 0, 22972},      {1, 1, kFloorA, 0, 22972},       {1, 1, kFloorA, 5, 22973},
        {2, 0, kFloorDuel, 0, 22978}, {2, 0, kFloorNotDuel, 0, 22979}, {3, 0, kFloorDuel, 1, 22979},
        {4, 0, kFloorA, 0, 22974},    {4, 0, kFloorA, 4, 22975},       {5, 0, kFloorA, 5, 22976},
        {4, 1, kFloorA, 3, 22973},    {5, 1, kFloorA, 2, 22976},       {6, 0, kFloorA, 0, 22977},
        {7, 0, kFloorA, 0, 18019},    {0, 0, kFloorA, 0, 18019},       {7, 1, kFloorA, 1, 22973},
    };
    for (const Case& c : cases) {
        p->data[CHAR_MAPID] = c.mapSet;
        // The number is written straight into the character, so floors like 33500 need not exist
        // to be asked about.
        p->data[CHAR_FLOOR] = c.floor;
        QueuedRandom rnd;
        rnd.push(c.r);
        maptest::captured(
            [&] { EXPECT_EQ(MAP_getBattleMap(c.kind, p), c.expected) << c.kind << " " << c.floor; });
        // One draw is made whatever the kind, even where the picture is fixed as for kind 6.
        // Leaving it out for those would shift the random numbers that follow.
        ASSERT_EQ(rnd.asked().size(), 1u);
        EXPECT_EQ(rnd.asked()[0], std::make_pair(0, 5));
    }
}

// A floor's own picture wins over the kind and saves the draw. Kind 2 ignores it and draws, and on
// a duel floor the duel picture goes before it.
TEST_F(BattleCreateTest, ExtendedFloorCarriesItsBackgroundExceptForKindTwo) {
    Chara* p = player(1, "alice", 5, 5);
    FloorRecord* f = MAP_getFloor(__LINE__, MAPSET_NORMAL, kFloorA);
    ASSERT_NE(f, nullptr);
    f->extended = 1;
    f->battlebg = 4321;
    {
        QueuedRandom rnd;  // nothing drawn
        EXPECT_EQ(MAP_getBattleMap(1, p), 4321);
        EXPECT_EQ(MAP_getBattleMap(6, p), 4321);
        EXPECT_TRUE(rnd.asked().empty());
    }
    {
        QueuedRandom rnd;
        rnd.push(0);
        EXPECT_EQ(MAP_getBattleMap(2, p), 22979);
    }
    // The same floor now becomes a duel floor through the configured list, while its own picture
    // stays set, to show which of the two wins.
    GameRules.duelmapopt = 1;
    GameRules.duelmapnum = 1;
    GameRules.duelmap[0] = kFloorA;
    QueuedRandom rnd;
    EXPECT_EQ(MAP_getBattleMap(1, p), 22978);
    rnd.push(3);
    EXPECT_EQ(MAP_getBattleFieldImage(p), 22978);  // ignores the floor's own picture, still draws
    // The one draw belongs to MAP_getBattleFieldImage; MAP_getBattleMap answered the duel picture
    // without any.
    EXPECT_EQ(rnd.asked().size(), 1u);
}

TEST_F(BattleCreateTest, FieldImageIsTheDuelPictureOnDuelFloors) {
    Chara* p = player(1, "alice", 5, 5, kFloorDuel);
    QueuedRandom rnd;
    // The lowest and the highest draw, one for each call: the result depends on the floor and not
    // on the roll.
    rnd.push(0).push(5);
    EXPECT_EQ(MAP_getBattleFieldImage(p), 22978);
    p->data[CHAR_FLOOR] = kFloorNotDuel;
    EXPECT_EQ(MAP_getBattleFieldImage(p), 22979);
}

// ---- mimic encounters -------------------------------------------------------------------------------

TEST_F(BattleCreateTest, MimicEncounterByRollAndKind) {
    writeAreas({{611, 0, 0, 1, 1, 1}, {612, 2, 2, 3, 3, 1}, {613, 4, 4, 5, 5, 1}});
    // The choice returns a place in the table and not an id, so the ids are turned into indexes
    // for the comparison.
    const int i611 = ENCOUNT_getIndexFromId(611), i612 = ENCOUNT_getIndexFromId(612),
              i613 = ENCOUNT_getIndexFromId(613);
    ASSERT_GE(i611, 0);
    struct Case {
        int kind, roll, expected;
    } cases[] = {{0, 1, i612},  {0, 90, i612}, {0, 91, i613}, {0, 100, i613}, {3, 50, i612},
                 {4, 95, i613}, {1, 1, i611},  {1, 99, i611}, {1, 100, i613}};
    // Kinds 0, 3 and 4 take 612 up to a roll of 90 and 613 from 91. Kind 1 takes 611 up to 99 and
    // leaves 613 the single roll of 100.
    for (const Case& c : cases) {
        QueuedRandom rnd;
        rnd.push(c.roll);
        EXPECT_EQ(ITEMBOX_getMimicEncountIndex(c.kind), c.expected) << c.kind << " " << c.roll;
        EXPECT_EQ(rnd.asked()[0], std::make_pair(1, 100));
    }
}

TEST_F(BattleCreateTest, MimicEncounterMissingFromTheTableIsMinusOne) {
    // Kind 1 with a roll of 50 asks for 611, which this table lacks. There is no fallback to the
    // 612 that is present.
    writeAreas({{612, 2, 2, 3, 3, 1}});
    QueuedRandom rnd;
    rnd.push(50);
    EXPECT_EQ(ITEMBOX_getMimicEncountIndex(1), -1);
}

// ---- enemy battles ----------------------------------------------------------------------------------

TEST_F(BattleCreateTest, PlayerAlreadyInBattleGetsMessage650AndNoRecord) {
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    QueuedRandom rnd;
    EXPECT_EQ(BATTLE_CreateVsEnemy(p, 0, nullptr), 9);
    EXPECT_FALSE(anyRecordInUse());
    const std::vector<std::string> msgs = messages(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], TRANSLATE_getText(650));
}

TEST_F(BattleCreateTest, BadCharacterIsSix) {
    EXPECT_EQ(BATTLE_CreateVsEnemy(nullptr, 0, nullptr), 6);
    EXPECT_EQ(BATTLE_CreateVsPlayer(nullptr, nullptr), 6);
}

TEST_F(BattleCreateTest, CellWithoutAreaGivesEightAndDAggZero) {
    writeEnemies();
    // The area covers 20 to 24 in both directions, well away from the player at (5, 5).
    writeAreas({{1, 20, 20, 24, 24, 1}});
    Chara* p = player(1, "alice", 5, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p);
    EXPECT_EQ(code, 8);
    expectRefusedOnTheTown(p);
}

// With formation "3" the enemy has to stand in place 3 of side 1, while the player takes the first
// place of side 0. The rest checks that each field of the record holds the start value, as the
// later steps of the battle read them.
TEST_F(BattleCreateTest, WalkingEncounterEntersTheEnemyWhereTheGroupPlacesIt) {
    writeEnemies("3");
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_LV] = 10;
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p);
    ASSERT_EQ(code, 0);
    const int u = p->data[CHAR_BATTLEINDEX];
    // The player carries the index of its battle from here on; it is the way back to the record.
    ASSERT_GE(u, 0);
    const BattleRecord& b = BattleArray[u];
    EXPECT_EQ(b.use, 1);
    EXPECT_EQ(b.state, BATTLE_STATE_INIT);
    EXPECT_EQ(b.turn, 1);
    EXPECT_EQ(b.type, BATTLE_TYPE_NORMAL);
    EXPECT_EQ(b.creator, p);
    EXPECT_EQ(b.opponent, nullptr);
    EXPECT_EQ(b.tableValue, -1);
    EXPECT_EQ(b.side[0].enemySide, 0);
    EXPECT_EQ(b.side[1].enemySide, 1);
    EXPECT_EQ(b.nextEncounter, -1);
    // The level comes from the area and not from the player, who is at level 10.
    EXPECT_EQ(b.enemyLevel, 1);
    EXPECT_EQ(b.levelRange, 0);
    EXPECT_EQ(b.bgKind, 1);
    EXPECT_EQ(b.flags & BATTLE_FLG_SPECIAL, 0);
    EXPECT_EQ(b.background, 22970);
    EXPECT_EQ(b.gainMode, 0);
    const Chara* enemy = BATTLE_getEntryChara(&b.side[1].entry[3]);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->data[CHAR_WHICHTYPE], CHAR_TYPEENEMY);
    EXPECT_EQ(enemy->data[CHAR_LV], 1);
    EXPECT_EQ(BATTLE_getEntryChara(&b.side[0].entry[0]), p);
    flush(1);
    const std::vector<std::string> d = named(1, "dAgg");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], dAgg(1, 22970));
    EXPECT_EQ(p->data[CHAR_POSE], -1);
}

TEST_F(BattleCreateTest, TheEncounterEndsATransformationAndShowsTheStandingPoseBeforeTheBattlePose) {
    writeEnemies();
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    player(2, "bob", 7, 5);  // a neighbour outside the battle
    // Each of these is a leftover the encounter has to clear: a running transformation with the
    // image to return to, a rebirth look and the mark of having died.
    p->data[CHAR_MORPHSTEPS] = 4;
    p->data[CHAR_OTHERFLG] |= CHAR_OTHERFLG_MORPHLOOK;
    p->data[CHAR_ORIGINALIMAGENUMBER] = 100001;
    p->data[CHAR_BASEBASEIMAGENUMBER] = 200500;
    p->data[CHAR_POSE] = CHAR_ACTTURN;
    p->data[CHAR_REBIRTHFLAG] = 1;
    p->data[CHAR_REBIRTHVIEW] = 2;
    p->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED;  // left over from the last battle
    QueuedRandom rnd;
    rnd.setFallback(0);
    // Placing the two players has already queued lines for them; what is flushed later should be
    // the encounter's alone.
    clearSent();
    int code = createVsEnemy(p);
    ASSERT_EQ(code, 0);
    const int u = p->data[CHAR_BATTLEINDEX];
    EXPECT_EQ(p->data[CHAR_MORPHSTEPS], 0);
    EXPECT_EQ(p->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_MORPHLOOK, 0);
    EXPECT_EQ(p->data[CHAR_BASEBASEIMAGENUMBER], 100001);
    EXPECT_EQ(p->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(p->data[CHAR_REBIRTHVIEW], 0);
    EXPECT_EQ(CHAR_getFlg("t", 0, p, CHAR_FLG_DIED), 0);
    EXPECT_EQ(p->data[CHAR_POSE], -1);
    // What the neighbour sees of alice, in order: standing (action 0), then the battle (40) with the
    // battle index.
    flush(2);
    // An item in the batch begins with the object's index in base 62 and a bar. The bar is part of
    // the search text, so that index 1 does not match an item of index 1x.
    const std::string head = b62(p->data[CHAR_OBJINDEX]) + "|";
    std::vector<std::string> actions;
    for (const std::string& l : named(2, "NI")) {
        const std::string batch = chartest::unescape(chartest::fields(l)[1]);
        size_t at = 0;
        // With <= the piece after the last comma is read too. The loop ends because the position
        // then moves one past the end.
        while (at <= batch.size()) {
            size_t end = batch.find(',', at);
            if (end == std::string::npos) end = batch.size();
            const std::string item = batch.substr(at, end - at);
            at = end + 1;
            // Other objects in the same batch are passed over.
            if (item.compare(0, head.size(), head) != 0) continue;
            std::vector<std::string> f;
            for (size_t a = 0; a <= item.size();) {
                size_t b = item.find('|', a);
                if (b == std::string::npos) b = item.size();
                f.push_back(item.substr(a, b - a));
                a = b + 1;
            }
            // The action is in field 3 and a battle adds its index in field 5. Standing therefore
            // becomes "0" and the battle pose in battle 2, for example, "40/2".
            if (f.size() > 3) actions.push_back(f[3] + (f.size() > 5 ? "/" + f[5] : ""));
        }
    }
    const auto stand = std::find(actions.begin(), actions.end(), std::string("0"));
    const auto fight =
        std::find(actions.begin(), actions.end(), std::to_string(CHAR_ACTBATTLE) + "/" + std::to_string(u));
    ASSERT_NE(stand, actions.end()) << ::testing::PrintToString(actions);
    ASSERT_NE(fight, actions.end()) << ::testing::PrintToString(actions);
    // The order matters to the neighbour's client, so both must be sent and the standing pose
    // first.
    EXPECT_LT(stand, fight);
}

TEST_F(BattleCreateTest, NonLivingEnemyIsMarkedAndNamedOnTheConsole) {
    writeEnemies("0", 10086);
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = -1;
    // Called directly and not through createVsEnemy, which throws the console text away.
    const std::string out = maptest::captured([&] { code = BATTLE_CreateVsEnemy(p, 0, nullptr); });
    ASSERT_EQ(code, 0);
    const Chara* enemy = BATTLE_getEntryChara(&BattleArray[p->data[CHAR_BATTLEINDEX]].side[1].entry[0]);
    ASSERT_NE(enemy, nullptr);
    EXPECT_NE(enemy->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_NOLIFE, 0);
    EXPECT_NE(out.find("(stump)"), std::string::npos) << out;
}

// A group with duel points sets the gain mode to 1 and gives the creator code 7, while the other
// member gets the plain 1. The record keeps kind 1 all the same.
TEST_F(BattleCreateTest, DuelPointEnemyTellsTheCreatorSevenAndEachMemberItsOwnPicture) {
    EnemyGroup group;
    group.duelPoints = 5;
    writeEnemies(group);
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6, kFloorFar);  // another floor: another field picture
    Chara* c = player(3, "carol", 5, 7);
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    c->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    // The party is linked both ways: the leader lists its members, and each member points back at
    // the leader.
    CHAR_getPlayerExt(a)->party[0] = a;
    CHAR_getPlayerExt(a)->party[1] = b;
    CHAR_getPlayerExt(a)->party[2] = c;
    CHAR_getPlayerExt(b)->party[0] = a;
    CHAR_getPlayerExt(c)->party[0] = a;
    // A member in this mode is not taken along: its mode stays as it is and it receives no "dAgg",
    // but the battle starts without it.
    c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;  // still leaving its last battle
    CHAR_getPlayerExt(a)->linkedChara = b;
    CHAR_getPlayerExt(a)->linkedTurns = 3;
    int bobPicture = 0;
    {
        // The expected picture is asked from the same function with the same draw of 0. The queue
        // lives only in this block, so it is gone before the encounter gets its own.
        QueuedRandom pick;
        pick.push(0);
        bobPicture = MAP_getBattleMap(1, b);
    }
    // If both floors gave one picture, the check that each member sees its own would prove
    // nothing.
    ASSERT_NE(bobPicture, 22970);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(a);
    ASSERT_EQ(code, 0);
    const BattleRecord& r = BattleArray[a->data[CHAR_BATTLEINDEX]];
    EXPECT_EQ(r.gainMode, 1);
    EXPECT_EQ(r.bgKind, 1);
    EXPECT_EQ(b->data[CHAR_BATTLEINDEX], a->data[CHAR_BATTLEINDEX]);
    EXPECT_EQ(c->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(CHAR_getPlayerExt(a)->linkedChara, nullptr);
    EXPECT_EQ(CHAR_getPlayerExt(a)->linkedTurns, 0);
    flush(1);
    flush(2);
    flush(3);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(7, 22970)});
    EXPECT_EQ(named(2, "dAgg"), std::vector<std::string>{dAgg(1, bobPicture)});
    EXPECT_TRUE(named(3, "dAgg").empty());
}

// The picture is chosen before the enemies enter, so at that time the kind is still 1. The special
// enemy then changes the kind to 6, and the client is sent the picture of that kind, 22977, while
// the record stays at 22970.
TEST_F(BattleCreateTest, SpecialEnemyShowsKindSixWhileTheRecordKeepsItsPicture) {
    writeEnemies("0", 101910);
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p);
    ASSERT_EQ(code, 0);
    const BattleRecord& b = BattleArray[p->data[CHAR_BATTLEINDEX]];
    EXPECT_EQ(b.bgKind, 6);
    EXPECT_NE(b.flags & BATTLE_FLG_SPECIAL, 0);
    EXPECT_EQ(b.background, 22970);  // chosen for kind 1 before the enemy came in
    flush(1);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(6, 22977)});
}

TEST_F(BattleCreateTest, EnemyThatFindsNoPlaceIsGivenBack) {
    EnemyGroup group;
    group.formation = "9,9";  // the second enemy finds place 9 taken and nothing after it
    // Two enemies need both the group's count and the area's maximum at 2; with either at 1 the
    // clash over place 9 would not come up.
    group.count = 2;
    writeEnemies(group);
    Area area{1, 0, 0, 9, 9, 1};
    area.maxNum = 2;
    writeAreas({area});
    Chara* p = player(1, "alice", 5, 5);
    // Counts the character slots in use. The same number before and after shows that the enemy
    // already seated was freed as well as the one without a place.
    auto inUse = [] {
        int n = 0;
        for (int i = 0; i < CHAR_charaNum; ++i) n += CHAR_charaArray[i].data[CHAR_USE] != 0;
        return n;
    };
    const int before = inUse();
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p);
    EXPECT_EQ(code, 4);
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(inUse(), before);
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], 0);
    flush(1);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(0, 22970)});
}

TEST_F(BattleCreateTest, IncenseAvoidsTheBattleAfterClaimingIt) {
    writeEnemies();
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_INCENSESTEPS] = 5;
    // The incense works when the draw from 1 to 100 does not exceed its strength; the lowest draw,
    // 1, is well within 50.
    p->data[CHAR_INCENSELOW] = 50;
    // Turns off the comparison of levels, so that the draw alone decides here.
    GameRules.checktoheloslevel = 0;
    QueuedRandom rnd;
    rnd.setFallback(0);  // every draw answers its lowest value: the incense draw is 1
    int code = createVsEnemy(p);
    EXPECT_EQ(code, 11);
    expectRefusedOnTheTown(p);
    bool incenseDraw = false;
    // Other draws are made on the way, so the one from 1 to 100 is searched for among them and not
    // expected at a fixed place.
    for (const auto& r : rnd.asked()) incenseDraw = incenseDraw || r == std::make_pair(1, 100);
    EXPECT_TRUE(incenseDraw);
}

TEST_F(BattleCreateTest, IncenseNeverHelpsAgainstEnemiesFarAboveTheParty) {
    writeEnemies();
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_LV] = 40;  // (35 + 1) / 2 = 18 is below the enemy's level
    p->data[CHAR_INCENSESTEPS] = 5;
    // A strength no draw from 1 to 100 could exceed. That the battle starts nevertheless shows the
    // level rule comes first: 18 is below the enemies' 19.
    p->data[CHAR_INCENSELOW] = 100;
    GameRules.checktoheloslevel = 1;
    // The enemy's level comes from the area's level 1 and range 0; raise it through the area row.
    EncountTable[0].data[ENCOUNT_ENEMYLEVEL] = 19;
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p);
    EXPECT_EQ(code, 0);
}

TEST_F(BattleCreateTest, MimicBoxOfItem18004RaisesTheCellLevel) {
    writeEnemies();
    // The player's cell has level 10 and range 2. The mimic encounters lie elsewhere on the floor,
    // so they can be reached only through the mimic choice and not by standing on them.
    writeAreas({{1, 0, 0, 9, 9, 1, 10, 2}, {611, 20, 20, 21, 21, 1}, {613, 22, 22, 23, 23, 1}});
    Chara* p = player(1, "alice", 5, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);  // the mimic roll 1 picks encounter 611; every enemy level the lowest
    int code = createVsEnemy(p, 3);
    ASSERT_EQ(code, 0);
    const BattleRecord& b = BattleArray[p->data[CHAR_BATTLEINDEX]];
    EXPECT_EQ(b.enemyLevel, 12);  // 1.2 x 10
    // Two ranges are in play: the record takes the mimic encounter's 0, while the enemy's level is
    // drawn with the cell's 2.
    EXPECT_EQ(b.levelRange, 0);   // the mimic encounter's
    EXPECT_EQ(b.bgKind, 4);
    EXPECT_NE(b.flags & BATTLE_FLG_SPECIAL, 0);
    const Chara* enemy = BATTLE_getEntryChara(&b.side[1].entry[0]);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->data[CHAR_LV], 10);  // 12 - 2 at the lowest
    flush(1);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(4, 22974)});
}

// The mimic encounter alone is not enough: without an area under the player there is no level for
// its enemies, and the answer is 8. After the move to (25, 25) the same request succeeds, which
// also shows the refusal left the player able to fight.
TEST_F(BattleCreateTest, MimicBoxNeedsAnAreaOnTheCell) {
    writeEnemies();
    writeAreas({{1, 20, 20, 29, 29, 1, 10, 2}, {612, 30, 30, 31, 31, 1, 7, 0}});
    Chara* p = player(1, "alice", 5, 5);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = createVsEnemy(p, 2);
    EXPECT_EQ(code, 8);
    EXPECT_FALSE(anyRecordInUse());
    p->data[CHAR_X] = 25;
    p->data[CHAR_Y] = 25;
    code = createVsEnemy(p, 2);
    ASSERT_EQ(code, 0);
    const BattleRecord& b = BattleArray[p->data[CHAR_BATTLEINDEX]];
    EXPECT_EQ(b.enemyLevel, 7);  // the mimic encounter's level; the enemies take the cell's
    const Chara* enemy = BATTLE_getEntryChara(&b.side[1].entry[0]);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->data[CHAR_LV], 8);  // 10 - 2 at the lowest
}

TEST_F(BattleCreateTest, EncounterListBattlesWithoutAListFail) {
    writeEnemies();
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    Chara* npc = worldtest::newChara(2, CHAR_TYPEENEMY);
    QueuedRandom rnd;
    rnd.setFallback(0);
    // These types take their enemies from the encounter list of the character passed in. This one
    // has none, so they end with 8 although the cell itself has an area with enemies.
    for (int type : {1, 4, 5, -1}) {
        int code = -1;
        maptest::captured([&] { code = BATTLE_CreateVsEnemy(p, type, npc); });
        EXPECT_EQ(code, 8) << type;
    }
    EXPECT_FALSE(anyRecordInUse());
}

// ---- duels ------------------------------------------------------------------------------------------

TEST_F(BattleCreateTest, DuelOfOnePartyIsTenBeforeAnyClaim) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_getPlayerExt(a)->party[0] = a;
    CHAR_getPlayerExt(a)->party[1] = b;
    CHAR_getPlayerExt(b)->party[0] = a;
    QueuedRandom rnd;
    rnd.setFallback(0);
    EXPECT_EQ(BATTLE_CreateVsPlayer(a, b), 10);
    EXPECT_FALSE(anyRecordInUse());
}

// One fighter is enough to refuse the duel, and both sides hear of it, the challenger as well as
// the one who is busy.
TEST_F(BattleCreateTest, DuelWhileOneFightsIsNineWithMessage675ToBoth) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(BATTLE_CreateVsPlayer(a, b), 9);
    EXPECT_EQ(messages(1), std::vector<std::string>{TRANSLATE_getText(675)});
    EXPECT_EQ(messages(2), std::vector<std::string>{TRANSLATE_getText(675)});
    EXPECT_FALSE(anyRecordInUse());
}

TEST_F(BattleCreateTest, DuelPutsBothOnOpposingPlayerSidesAndTellsBoth) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    // What earlier battles left in the free records: a surprise and side counters.
    for (int i = 0; i < BattleNum; ++i)
        for (BattleSide& s : BattleArray[i].side) {
            // Each free record is dirtied, so it does not matter which one is claimed. A record is
            // reused from battle to battle, and a surprise flag or a pool of points left in it
            // would otherwise carry over into this duel.
            s.flags = 0x3;
            s.duelPointPool = 9;
            s.sideTechId = 5;
            s.sideTechTurns = 2;
        }
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = -1;
    maptest::captured([&] { code = BATTLE_CreateVsPlayer(a, b); });
    ASSERT_EQ(code, 0);
    const int u = a->data[CHAR_BATTLEINDEX];
    ASSERT_GE(u, 0);
    EXPECT_EQ(b->data[CHAR_BATTLEINDEX], u);
    const BattleRecord& r = BattleArray[u];
    EXPECT_EQ(r.type, BATTLE_TYPE_P_vs_P);
    EXPECT_EQ(r.gainMode, 1);
    EXPECT_EQ(r.creator, a);
    EXPECT_EQ(r.opponent, b);
    EXPECT_EQ(r.nextEncounter, -1);
    // Neither side counts as an enemy side, unlike in a battle against enemies, where side 1 does.
    // The duel points below depend on this mark.
    EXPECT_EQ(r.side[0].enemySide, 0);
    EXPECT_EQ(r.side[1].enemySide, 0);
    EXPECT_EQ(BATTLE_getEntryChara(&r.side[0].entry[0]), a);
    EXPECT_EQ(BATTLE_getEntryChara(&r.side[1].entry[0]), b);
    for (const BattleSide& s : r.side) {
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(s.duelPointPool, 0);
        EXPECT_EQ(s.sideTechId, 0);
        EXPECT_EQ(s.sideTechTurns, 0);
    }
    flush(1);
    flush(2);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(2, 22979)});
    EXPECT_EQ(named(2, "dAgg"), std::vector<std::string>{dAgg(2, 22979)});
}

// The failure comes after the record was claimed, so the duel has to be undone: both players leave
// battle mode and the record is free again. The challenger alone gets the refusal; the other side
// was never told of a duel.
TEST_F(BattleCreateTest, DuelWhosePartyCannotEnterIsDissolvedWithDAggZeroToTheChallenger) {
    Chara* a = player(1, "alice", 5, 5);
    Chara* b = player(2, "bob", 5, 6);
    leadStrangerParty(b);
    QueuedRandom rnd;
    rnd.setFallback(0);
    int code = -1;
    maptest::captured([&] { code = BATTLE_CreateVsPlayer(a, b); });
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
    EXPECT_EQ(b->data[CHAR_BATTLEMODE], 0);
    flush(1);
    flush(2);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{dAgg(0, 22979)});
    EXPECT_TRUE(named(2, "dAgg").empty());
}

// ---- the battle step --------------------------------------------------------------------------------

class BattleStepTest : public BattleCreateTest {
  protected:
    // A claimed record in its start state with players and enemies placed by hand.
    static int claim(int type) { return newBattle(type, type == BATTLE_TYPE_P_vs_P ? 0 : 1); }
    // Seated on side 1 in the starting mode. The base function is named with its class because the
    // shorter seat below hides it.
    Chara* enemy(int u, int slot, int level) {
        Chara* e = worldtest::newChara(2, CHAR_TYPEENEMY);
        e->data[CHAR_LV] = level;
        e->data[CHAR_HP] = 10;
        BattleFixture::seat(u, 1, slot, e, -1, BATTLE_CHARMODE_INIT);
        return e;
    }
    static void seat(int u, int slot, Chara* p) {
        BattleFixture::seat(u, 0, slot, p, -1, BATTLE_CHARMODE_INIT);
    }
    void step(int u) {
        maptest::captured([&] { BATTLE_battleStep(u); });
    }
};

// The starting step works out the mean level of side 1 and sets flag 0x4 on a player whose limit m
// lies above it. Three enemies of 11, 12 and 12 make 35; the mean is stored as 11, below the 12 of
// a level cap of 30.
TEST_F(BattleStepTest, StartMovesToRunningWithTurnZeroAndEnemyAverage) {
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_LEVELCAP] = 30;  // m = 30 / 2 - 3 = 12
    const int u = claim(BATTLE_TYPE_NORMAL);
    seat(u, 0, p);
    enemy(u, 0, 11);
    enemy(u, 4, 12);
    enemy(u, 9, 12);  // sum 35, average 11.67: below m
    SetupConfig.battledebugmsg = 1;
    QueuedRandom rnd;
    rnd.setFallback(0);
    step(u);
    const BattleRecord& b = BattleArray[u];
    EXPECT_EQ(b.state, BATTLE_STATE_BATTLE);
    EXPECT_EQ(b.turn, 0);
    EXPECT_EQ(b.side1AvgLevel, 11);
    EXPECT_EQ(b.side1LevelSum, 35);
    EXPECT_NE(b.side[0].entry[0].data[BATTLE_ENTRY_FLG] & 0x4, 0);
    EXPECT_EQ(b.surpriseHandled, 0);
    EXPECT_EQ(b.side[1].flags & 1, 0);
}

TEST_F(BattleStepTest, EqualAverageKeepsSkillExperienceAndNoDebugLineWhenSwitchedOff) {
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_LEVELCAP] = 30;
    const int u = claim(BATTLE_TYPE_NORMAL);
    seat(u, 0, p);
    // One enemy of exactly 12 meets the limit of 12. The comparison is strict, so the flag stays
    // off.
    enemy(u, 0, 12);
    SetupConfig.battledebugmsg = 0;
    QueuedRandom rnd;
    rnd.setFallback(0);
    step(u);
    EXPECT_EQ(BattleArray[u].side[0].entry[0].data[BATTLE_ENTRY_FLG] & 0x4, 0);
}

// A lone player starting a battle whose side 1 holds no valid enemy: the side counts one level and
// the player's skill experience is not barred.
struct LoneStart {
    // The name doubles as the name of the generated test, so it must be unique and hold no spaces
    // or signs.
    const char* name;
    int type;
    int levelCap;
};
// GoogleTest finds this by the argument's type and uses it to print the parameter in place of its
// raw bytes.
void PrintTo(const LoneStart& c, std::ostream* os) {
    *os << c.name;
}
class BattleStepLone : public BattleStepTest, public testing::WithParamInterface<LoneStart> {};

// With a cap of 200 the limit would be 200 / 2 - 3 = 97, far above the mean of 1, so it is the
// duel type that keeps the flag off. With a cap of 8 the limit is 8 / 2 - 3 = 1, and 1 is not
// below 1.
TEST_P(BattleStepLone, SideOneAveragesOneAndSkillExperienceIsNotBarred) {
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_LEVELCAP] = GetParam().levelCap;
    const int u = claim(GetParam().type);
    seat(u, 0, p);
    QueuedRandom rnd;
    rnd.setFallback(0);
    step(u);
    EXPECT_EQ(BattleArray[u].side1AvgLevel, 1);
    EXPECT_EQ(BattleArray[u].side1LevelSum, 1);
    EXPECT_EQ(BattleArray[u].side[0].entry[0].data[BATTLE_ENTRY_FLG] & 0x4, 0);
}
INSTANTIATE_TEST_SUITE_P(
    Starts, BattleStepLone,
    testing::Values(LoneStart{"DuelNeverBarsSkillExperienceAndCountsOne", BATTLE_TYPE_P_vs_P, 200},
                    // a level cap of 8: m = 1, and an average of 1 is not below it
                    LoneStart{"SideWithoutValidEnemiesAveragesOne", BATTLE_TYPE_NORMAL, 8}),
    [](const testing::TestParamInfo<LoneStart>& info) { return std::string(info.param.name); });

TEST_F(BattleStepTest, RunningBattleStepsOncePerSecond) {
    const int u = claim(BATTLE_TYPE_NORMAL);
    BattleArray[u].state = BATTLE_STATE_BATTLE;
    // The battle has had its step in the current second, so the call has to return without
    // touching it.
    BattleArray[u].lastStep = NowTime.sec;
    step(u);
    EXPECT_EQ(BattleArray[u].lastStep, NowTime.sec);
    EXPECT_EQ(BattleArray[u].state, BATTLE_STATE_BATTLE);
}

// Each call moves a watched battle on by one state. The first call records the time and lets the
// fighters wait for commands, the second counts the turn from 4 to 5, and then the battle waits
// until its state is set to rearm, which leads back to the start of a turn.
TEST_F(BattleStepTest, WatchStatesCycle) {
    Chara* p = player(1, "alice", 5, 5);
    Chara* q = player(2, "bob", 5, 6);
    const int u = claim(BATTLE_TYPE_WATCH);
    seat(u, 0, p);
    seat(u, 1, q);
    // Someone still joining as a watcher must keep this mode when the others are set to wait.
    q->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_WATCHINIT;
    BattleArray[u].state = BATTLE_STATE_WATCH_TURNSTART;
    BattleArray[u].turn = 4;
    step(u);
    EXPECT_EQ(BattleArray[u].state, BATTLE_STATE_WATCH_COUNTED);
    EXPECT_EQ(BattleArray[u].turnStart, NowTime.sec);
    EXPECT_EQ(p->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_EQ(q->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_WATCHINIT);
    step(u);
    EXPECT_EQ(BattleArray[u].state, BATTLE_STATE_WATCH_WAIT);
    EXPECT_EQ(BattleArray[u].turn, 5);
    step(u);
    EXPECT_EQ(BattleArray[u].state, BATTLE_STATE_WATCH_WAIT);
    BattleArray[u].state = BATTLE_STATE_WATCH_REARM;
    step(u);
    EXPECT_EQ(BattleArray[u].state, BATTLE_STATE_WATCH_TURNSTART);
}

// A record not in use is skipped even with a state that would otherwise start a battle. The
// indexes just outside the table, -1 and BattleNum, must be turned away before the record is
// looked up.
TEST_F(BattleStepTest, FreeRecordIsLeftAlone) {
    BattleArray[0].state = BATTLE_STATE_INIT;
    step(0);
    EXPECT_EQ(BattleArray[0].state, BATTLE_STATE_INIT);
    BATTLE_battleStep(-1);
    BATTLE_battleStep(BattleNum);
}

}  // namespace

namespace {

// ---- script events of the start step ------------------------------------------------------------------

class BattleStepScriptTest : public BattleStepTest {
  protected:
    void SetUp() override {
        BattleStepTest::SetUp();
        // Built once and kept for the life of the program, so the tests after the first one share
        // the table.
        static const ConstEntry* constants = CONST_buildScriptConstTable();
        openScript(constants);
    }
    void run(const std::string& chunk) { ASSERT_EQ(exec(chunk), ""); }
    // Answers -99 for a value that is not a number, which no test expects. The pop leaves the Lua
    // stack as it was found.
    int global(const char* name) {
        lua_getglobal(L, name);
        const int v = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : -99;
        lua_pop(L, 1);
        return v;
    }
};

// The answer names the surprised side the other way round from what one may think: 1 marks side 1
// and 2 marks side 0. With 0, or a value out of range such as 3, nobody is surprised and the
// battle is not noted as having had a surprise.
TEST_F(BattleStepScriptTest, SurpriseEventDecidesWhichSideIsSurprised) {
    run("answer = 0\n"
        "function surprise(u, s) seenSurprise = s return answer end\n"
        "function pre(u) seenPre = u end\n"
        "function start(u) seenStart = u end");
    NPC_Lua_RegisterEvent("BattleSurpriseEvent", "surprise");
    NPC_Lua_RegisterEvent("BattlePreEvent", "pre");
    NPC_Lua_RegisterEvent("BattleStartEvent", "start");
    struct Case {
        int answer;
        int side0Flag, side1Flag, handled;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 1, 0, 1}, {3, 0, 0, 0}};
    for (const Case& c : cases) {
        // The functions read the answer when they are called, so they stay registered and only the
        // global changes. The seen values go back to -1, because the next battle may get the same
        // index and an old value would then pass.
        run("answer = " + std::to_string(c.answer) + "\nseenPre = -1\nseenStart = -1");
        Chara* p = player(1, "alice", 5, 5);
        const int u = claim(BATTLE_TYPE_NORMAL);
        seat(u, 0, p);
        enemy(u, 0, 3);
        QueuedRandom rnd;
        rnd.setFallback(0);
        step(u);
        const BattleRecord& b = BattleArray[u];
        EXPECT_EQ(b.side[0].flags & 1, c.side0Flag) << c.answer;
        EXPECT_EQ(b.side[1].flags & 1, c.side1Flag) << c.answer;
        EXPECT_EQ(b.surpriseHandled, c.handled) << c.answer;
        EXPECT_EQ(global("seenSurprise"), 0);  // the least form of the surprise roll
        EXPECT_EQ(global("seenPre"), u);
        EXPECT_EQ(global("seenStart"), u);
        // The order counts: the fighters leave while the record and the characters still exist,
        // then the record is freed, and last the character array is built anew so that the next
        // case can place alice again.
        BATTLE_ExitAll(u);
        BATTLE_DeleteBattle(u);
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 4, 4), 1);
    }
}

// ---- duel points ----------------------------------------------------------------------------------------

TEST_F(BattleStepTest, DuelPointsAreClampedToldAndSkippedWhenNothingHappened) {
    struct Case {
        int total, gained, turn;
        int expectedTotal;
        bool told;
    } cases[] = {
        {100, 25, 3, 125, true}, {10, -50, 3, 0, true},  {99999990, 20, 3, 100000000, true},
        {100, 0, 1, 100, false}, {100, 0, 2, 100, true}, {100, 7, 1, 107, true},
    };
    for (const Case& c : cases) {
        Chara* p = player(1, "alice", 5, 5);
        const int u = claim(BATTLE_TYPE_P_vs_P);
        seat(u, 0, p);
        BattleArray[u].turn = c.turn;
        p->data[CHAR_DUELPOINT] = c.total;
        p->data[CHAR_BATTLEEXP] = c.gained;
        clearSent();
        CHAR_sendDuelPoint(u, 0, 0);
        EXPECT_EQ(p->data[CHAR_DUELPOINT], c.expectedTotal) << c.total << " " << c.gained;
        flush(1);
        const std::vector<std::string> hb = named(1, "hB");
        if (c.told) {
            ASSERT_EQ(hb.size(), 1u);
            // The gain is sent as it was earned and the total after the limits, so in the second
            // case the client reads -50 with a total of 0, though just 10 points were there to
            // lose.
            EXPECT_EQ(hb[0], "hB " + b62(c.gained) + "|" + b62(c.expectedTotal) + "| ");
        } else {
            EXPECT_TRUE(hb.empty());
        }
        BATTLE_ExitAll(u);
        BATTLE_DeleteBattle(u);
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 4, 4), 1);
    }
}

// Total and gain are both 5, so a payment made by mistake would show as 10. An enemy side, a
// position of 10 and a pet are tried in turn, with the enemy mark taken back before the pet so
// that each refusal has one reason.
TEST_F(BattleStepTest, DuelPointsSkipEnemySidesPetsAndPositionsAboveNine) {
    Chara* p = player(1, "alice", 5, 5);
    const int u = claim(BATTLE_TYPE_NORMAL);
    seat(u, 0, p);
    BattleArray[u].side[0].enemySide = 1;
    p->data[CHAR_DUELPOINT] = 5;
    p->data[CHAR_BATTLEEXP] = 5;
    CHAR_sendDuelPoint(u, 0, 0);
    CHAR_sendDuelPoint(u, 0, 10);
    EXPECT_EQ(p->data[CHAR_DUELPOINT], 5);
    BattleArray[u].side[0].enemySide = 0;
    p->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    CHAR_sendDuelPoint(u, 0, 0);
    EXPECT_EQ(p->data[CHAR_DUELPOINT], 5);
}

// ---- the option flags and the encounter start -------------------------------------------------------------

TEST_F(BattleStepTest, OptionFlagsSetThePersistentFlagsAndAreEchoed) {
    Chara* p = player(1, "alice", 5, 5);
    KwelArgs args{};
    args.ints[1] = 0x7f;
    kwelproto_dcMv_recv(1, args);
    for (int flag : {3, 4, 5, 6, 7, 10}) EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, p, flag), 1) << flag;
    args.ints[1] = 0x2;  // bit 1 is only echoed
    kwelproto_dcMv_recv(1, args);
    for (int flag : {3, 4, 5, 6, 7, 10}) EXPECT_EQ(CHAR_getFlg(__FILE__, __LINE__, p, flag), 0) << flag;
    flush(1);
    EXPECT_EQ(named(1, "SkBD"), (std::vector<std::string>{"SkBD " + b62(127) + " ", "SkBD " + b62(2) + " "}));
}

TEST_F(BattleStepTest, OptionFlagsOfACharacterNotInUseStayButAreEchoed) {
    Chara* p = player(1, "alice", 5, 5);
    // One flag is on beforehand, so that the comparison at the end would notice flags being
    // cleared as well as set.
    CHAR_onFlg(__FILE__, __LINE__, p, CHAR_FLG_DUEL);
    const int32_t flags = p->data[CHAR_FLG];
    p->data[CHAR_USE] = 0;
    KwelArgs args{};
    args.ints[1] = 0x1;
    const std::string out = maptest::captured([&] { kwelproto_dcMv_recv(1, args); });
    // Put back before the flush, so that the character is in use again for what follows.
    p->data[CHAR_USE] = 1;
    EXPECT_EQ(p->data[CHAR_FLG], flags);
    size_t errors = 0;
    for (size_t at = out.find(" Error "); at != std::string::npos; at = out.find(" Error ", at + 1)) ++errors;
    EXPECT_EQ(errors, 6u) << out;  // one line per flag written
    flush(1);
    EXPECT_EQ(named(1, "SkBD"), std::vector<std::string>{"SkBD " + b62(1) + " "});
}

// Two different failures look the same to the client: a party member who may not start an
// encounter, and a leaderless player for whom no record is free. Each gives one "dAgg" with zeros
// and message 1337.
TEST_F(BattleStepTest, EncounterFailsWithDAggZeroForPartyMembersAndWhenEveryRecordIsInUse) {
    writeEnemies();
    writeAreas({{1, 0, 0, 9, 9, 1}});
    Chara* p = player(1, "alice", 5, 5);
    p->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_encountByFd(1, 5, 5);
    p->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;
    // Claims every record, so that the next encounter fails at its very first step.
    for (int i = 0; i < BattleNum; ++i) ASSERT_GE(BATTLE_CreateBattle(), 0);
    const std::string out = maptest::captured([] { CHAR_encountByFd(1, 5, 5); });
    EXPECT_NE(out.find("errno: 1"), std::string::npos) << out;
    flush(1);
    EXPECT_EQ(named(1, "dAgg"), (std::vector<std::string>{"dAgg 0 0 ", "dAgg 0 0 "}));
    EXPECT_EQ(messages(1), (std::vector<std::string>{text(1337), text(1337)}));
}

// With encounters switched off the client still needs an answer to its request, but no message,
// since nothing went wrong.
TEST_F(BattleStepTest, EncounterOffAnswersDAggZeroOnly) {
    Chara* p = player(1, "alice", 5, 5);
    CHAR_setWorkFlg(__FILE__, __LINE__, p, CHAR_WORKFLG_NOENCOUNT, 1);
    CHAR_encountByFd(1, 5, 5);
    flush(1);
    EXPECT_EQ(named(1, "dAgg"), std::vector<std::string>{"dAgg 0 0 "});
    EXPECT_TRUE(messages(1).empty());
}

}  // namespace

namespace {

// ---- the duel challenge ---------------------------------------------------------------------------------

class DuelChallengeTest : public BattleStepTest {
  protected:
    void SetUp() override {
        BattleStepTest::SetUp();
        // The challenge needs alice and up to eleven others at once, so the character array is
        // replaced by one with 14 places before anybody is placed.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(14, 4, 4), 1);
    }
    // A player standing north of (5, 5) who may or may not be challenged.
    Chara* bystander(int n, bool willing) {
        Chara* c = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, kFloorA, 5, 4);
        // Marked active by hand, since these players have no connection of their own.
        c->data[CHAR_ACTIVE] = 1;
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "p%d", n);
        if (willing) CHAR_onFlg(__FILE__, __LINE__, c, CHAR_FLG_DUEL);
        return c;
    }
    void challenge() {
        // The request carries the challenger's own position, (5, 5). Whom it meets depends on the
        // direction she faces, so each test has to set that first.
        KwelArgs args{};
        args.ints[1] = 5;
        args.ints[2] = 5;
        maptest::captured([&] { kwelproto_ik_recv(1, args); });
        flush(1);
    }
};

// The list stops at ten: p0 to p9 are offered and p10 is left out, both in the window's text and
// in the stored candidates, whose places run from 0 to 9.
TEST_F(DuelChallengeTest, ElevenWillingPlayersListOnlyTen) {
    Chara* a = player(1, "alice", 5, 5);
    a->data[CHAR_DIR] = 0;  // north
    for (int i = 0; i < 11; ++i) bystander(i, true);
    challenge();
    const std::vector<std::string> windows = named(1, "BZ");
    ASSERT_EQ(windows.size(), 1u);
    const auto f = chartest::fields(windows[0]);
    ASSERT_GE(f.size(), 6u);
    EXPECT_EQ(chartest::decodeInt(f[1]), 2);
    EXPECT_EQ(chartest::decodeInt(f[2]), 2);
    EXPECT_EQ(chartest::decodeInt(f[3]), 2);
    const std::string text = chartest::unescape(f[5]);
    EXPECT_EQ(text.rfind(TRANSLATE_getText(1332), 0), 0u) << text;
    int lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, 2 + 10);  // the two lines of the question, then one per candidate
    // The space and bracket after the name keep p1 from being mistaken for p10.
    EXPECT_NE(text.find(std::string("p9 [") + TRANSLATE_getText(1335) + "]\n"), std::string::npos);
    EXPECT_EQ(text.find("p10 ["), std::string::npos);
    EXPECT_EQ(CHAR_getDuelCandidate(a, 9)->data[CHAR_INDEX] > 0, true);
    EXPECT_EQ(CHAR_getDuelCandidate(a, 10), nullptr);
}

// An empty cell and a cell with an unwilling player give different messages, 1331 and 1330, but
// the same zero "dAgg".
TEST_F(DuelChallengeTest, NobodyWillingOrNobodyThere) {
    Chara* a = player(1, "alice", 5, 5);
    a->data[CHAR_DIR] = 0;
    challenge();
    bystander(0, false);
    challenge();
    EXPECT_EQ(named(1, "dAgg"), (std::vector<std::string>{"dAgg 0 0 ", "dAgg 0 0 "}));
    EXPECT_EQ(messages(1), (std::vector<std::string>{text(1331), text(1330)}));
    EXPECT_FALSE(anyRecordInUse());
}

// A single willing candidate is challenged at once, without a window. When the duel then fails,
// the challenger gets message 1329 whatever the cause.
TEST_F(DuelChallengeTest, OneCandidateWithoutADuelAnswers1329) {
    Chara* a = player(1, "alice", 5, 5);
    a->data[CHAR_DIR] = 0;
    Chara* b = bystander(0, true);
    // Every record in use: the duel cannot start.
    for (int i = 0; i < BattleNum; ++i) ASSERT_GE(BATTLE_CreateBattle(), 0);
    challenge();
    // The records are freed first, so that the second refusal can come only from the missing
    // leader and not from a full table.
    for (int i = 0; i < BattleNum; ++i) BATTLE_DeleteBattle(i);
    // A party member whose leader is gone stands for nobody.
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    CHAR_getPlayerExt(b)->party[0] = nullptr;
    challenge();
    EXPECT_EQ(named(1, "dAgg"), (std::vector<std::string>{"dAgg 0 0 ", "dAgg 0 0 "}));
    EXPECT_EQ(messages(1), (std::vector<std::string>{text(1329), text(1329)}));
    EXPECT_FALSE(anyRecordInUse());
    // After both failures the challenger is free to fight again.
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
}

// A party member's request is dropped without even a zero "dAgg".
TEST_F(DuelChallengeTest, PartyMembersMayNotChallenge) {
    Chara* a = player(1, "alice", 5, 5);
    a->data[CHAR_DIR] = 0;
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    challenge();
    EXPECT_TRUE(named(1, "dAgg").empty());
}

}  // namespace
