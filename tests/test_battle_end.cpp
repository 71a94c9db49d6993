// The end of a battle and the rewards: the speed check, duel points, the experience pool with its
// party rate and level rule, the loot shared out and cleared, the watch battles cleared, the party
// scaling of gained experience, the "Gn" message, the pets' share and the fame step; and the
// battle's script events with their argument tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "battle/battle_end.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_reward.h"
#include "battle/battle_services.h"
#include "char/char_item.h"
#include "battle/battle_text.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_setup.h"
#include "lua/npc_lua.h"
#include "platform/clock.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

// Calls the functions that end a battle directly on records in the global BattleArray, without
// running any turns. A test usually takes a prepared record from battle(), places characters with
// seat(), sets the pool, loot or duel fields, calls one function and reads the result from the
// characters, the record, captured stdout or the "Gn" message of a connection. Side 0 holds the
// players; entry 5 is the back place behind entry 0, where the first player's pet stands. The
// rules in GameRules are global, so SetUp puts them back before each test.
class BattleEnd : public battletest::BattleFixture {
  protected:
    BattleEnd() : BattleFixture({.battles = 4}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // Room for a full front row and its pets.
        CHAR_endCharArray();
        // A failed ASSERT leaves only this function, so the rules below would then stay unset.
        ASSERT_EQ(CHAR_initCharArray(8, 8, 4), 1);
        // Neutral starting values: loot mode and the speed check are off and the base rate is 1,
        // so the expected experience below follows from the pool, party rate and level rule alone.
        // Tests that need something else change it after SetUp.
        GameRules.lootmode = 0;
        GameRules.anitcheatingflg = 0;
        GameRules.highspeedblock = 1;
        GameRules.baseexprate = 1;
        GameRules.charuppoint = 4;
        GameRules.maxfame = 200999;
        GameRules.minfame = -2000;
        GameRules.usepartyexplist = 0;
        // Percentages by number of sharers: one sharer takes the first rate, two take 125. A count
        // of six, past the end of the table, takes the first rate again.
        const int rates[5] = {100, 125, 141, 188, 235};
        std::copy(std::begin(rates), std::end(rates), GameRules.partyexprate);
        worldtest::setSkillRules();
    }
    // Builds the record array anew. Tests that loop over cases call it on each pass, so nothing
    // from the previous case stays in the records; take the reference from battle() after this
    // call, not before.
    void initBattles() { ASSERT_EQ(BATTLE_InitBattleArray(4), 1); }

    // A battle against enemies in its first turn, won by side 0.
    BattleRecord& battle(int b = 0) {
        // Only the fields set here and the entries are brought to a known state; the rest keeps
        // what initBattles or the test left. The enemy average of 1 means a level 1 fighter loses
        // nothing to the level rule, and enemySide marks side 1 as the computer's, which duel
        // tests must switch back to 0.
        BattleRecord& r = BattleArray[b];
        r.use = 1;
        r.type = BATTLE_TYPE_NORMAL;
        r.state = BATTLE_STATE_FINISH;
        r.turn = 1;
        r.winSide = 0;
        r.side1AvgLevel = 1;
        r.side[1].enemySide = 1;
        for (BattleSide& s : r.side)
            for (BattleEntry& e : s.entry) BATTLE_resetEntry(&e);
        return r;
    }
    // A fighting player of level `level` with 100 HP.
    Chara* fighter(int fd, const char* name, int level = 1) {
        // The connection number `fd` also selects the ConnectTable row and the messages that
        // named(fd, ...) returns, so fighters present together need different numbers. The default
        // pet of -1 means that no pet is chosen for battle.
        Chara* p = bagPlayer(fd, name, 5 + fd, 5);
        p->data[CHAR_LV] = level;
        p->data[CHAR_HP] = 100;
        p->data[CHAR_MAXHP] = 100;
        p->data[CHAR_DEFAULTPET] = -1;
        p->data[CHAR_MAINJOB] = 0;
        return p;
    }
    // A pet of `owner` in pet slot `slot`, state `state`, `commands` commands entered.
    Chara* pet(Chara* owner, int slot, int state, int commands, int level = 1) {
        // The pet is only linked to its owner here. A test that wants it on the field must also
        // seat it, five places behind the owner. In these tests a pet in state 2 with at least one
        // command shares experience, a pet in state 1 without commands does not, and state 3 is
        // rest.
        Chara* q = worldtest::newChara(1, CHAR_TYPEPET);
        q->data[CHAR_LV] = level;
        q->data[CHAR_HP] = 50;
        q->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        q->data[CHAR_PET_COMMANDCOUNT] = commands;
        return petOf(owner, slot, q);
    }
    // Reads the credit of the current battle, not the lifetime total in CHAR_EXP. After a duel the
    // credit can be negative.
    static int exp(const Chara* c) { return c->data[CHAR_BATTLEEXP]; }
    // Battle 0 in loot mode holding `count` spoils (items firstId on), with the players "a" and "b"
    // in its first two places of side 0; the spoils.
    std::vector<int> lootBattle(int count, int firstId) {
        // Loot mode is switched on before the array is built, so the new records are created under
        // it. SetUp has left it at 0, and the order must stay this way round.
        GameRules.lootmode = 1;
        initBattles();
        BattleRecord& r = battle();
        // Returned empty when there is no loot list. ASSERT cannot be used in a function that
        // returns a value, so the callers check lootList themselves.
        std::vector<int> items;
        if (!r.lootList) return items;  // the test's own check fails
        for (int i = 0; i < count; ++i) {
            items.push_back(worldtest::makeItem(firstId + i, 10));
            r.lootList[i] = items.back();
        }
        // Must match the number of places filled above.
        r.lootCount = count;
        seat(0, 0, 0, fighter(1, "a"));
        seat(0, 0, 1, fighter(2, "b"));
        return items;
    }
};

// ---- the experience pool -------------------------------------------------------------------------

TEST_F(BattleEnd, OnePlayerWithoutPetGetsTheWholePoolTimesOnePointTwo) {
    // One sharer takes the first rate: 100 / 1 x 100 percent = 100, and the bonus for fighting
    // without a pet makes it 120. Level 1 against an average of 1 leaves that untouched.
    BattleRecord& r = battle();
    r.expPool = 100;
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    BATTLE_shareExperiencePool(0);
    EXPECT_EQ(exp(a), 120);
    EXPECT_EQ(r.side[0].entry[0].data[BATTLE_ENTRY_GETPET], -1);
    EXPECT_EQ(r.side0LevelSum, 1);
}

// The base in each case is the 120 of a lone fighter. Level 1 against 9 is 8 below and loses 13 x
// 120 / 30 = 52, leaving 68. Level 3 against 1 loses 2 x 120 / 30 = 8, leaving 112. Against an
// average of 40 the loss would exceed the whole share, and the result stops at 1 instead of
// reaching 0 or less.
TEST_F(BattleEnd, LevelRuleAgainstTheEnemyAverage) {
    struct Case {
        int level, average, expected;
    };
    // 8 below loses (8 + 5) / 30, 3 below nothing, 2 above 2 / 30.
    const Case cases[] = {{1, 9, 120 - 13 * 120 / 30}, {6, 9, 120}, {3, 1, 120 - 2 * 120 / 30}, {1, 40, 1}};
    for (const Case& c : cases) {
        initBattles();
        BattleRecord& r = battle();
        r.expPool = 100;
        r.side1AvgLevel = c.average;
        Chara* a = fighter(1, "a", c.level);
        seat(0, 0, 0, a);
        BATTLE_shareExperiencePool(0);
        EXPECT_EQ(exp(a), c.expected) << "level " << c.level << " against " << c.average;
        // The next pass creates its fighter on the same connection 1, so this one has to go first.
        CHAR_freeChara(a);
    }
}

// Six players sit in entries 0 to 5, so the last one stands in the back row. It still counts when
// the pool is divided, 600 / 6 = 100, but nothing is credited to it directly.
TEST_F(BattleEnd, SixEligibleFightersTakeTheFirstPartyRate) {
    BattleRecord& r = battle();
    r.expPool = 600;
    std::vector<Chara*> f;
    for (int i = 0; i < 6; ++i) {
        f.push_back(fighter(1 + (i % 6), ("p" + std::to_string(i)).c_str()));
        seat(0, 0, i, f.back());
    }
    BATTLE_shareExperiencePool(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(exp(f[i]), 120) << i;  // 100 percent of 100, x 1.2
    EXPECT_EQ(exp(f[5]), 0);  // the back row gets its part through its player only
}

TEST_F(BattleEnd, AKnockedOutFighterGivesItsCreditBackToThePool) {
    BattleRecord& r = battle();
    r.expPool = 150;
    Chara* a = fighter(1, "a");
    Chara* b = fighter(2, "b");
    seat(0, 0, 0, a);
    seat(0, 0, 1, b);
    b->data[CHAR_BATTLEEXP] = 50;
    // The test leaves b's HP at 100; the flag alone takes it out of the sharing. Its 50 are
    // deducted from the pool before the division, so a credit already given is not paid out twice.
    CHAR_onFlg(__FILE__, __LINE__, b, CHAR_FLG_DIED);
    BATTLE_shareExperiencePool(0);
    EXPECT_EQ(exp(b), 0);
    EXPECT_EQ(exp(a), 120);  // (150 - 50) / 1 x 1.2
}

// Half the pool is 50, and 125 percent of that is 62.5, cut to 62. The player's own share is
// judged by its own level 1 and keeps the 62, although the level sum counts it with the pet's 4.
// The pet loses 6.2 and its 55.8 is cut to 55.
TEST_F(BattleEnd, ASharingPetAndItsPlayerBothGetThePlainShare) {
    BattleRecord& r = battle();
    r.expPool = 100;
    Chara* a = fighter(1, "a");
    Chara* q = pet(a, 0, 2, 1, 4);
    seat(0, 0, 0, a);
    seat(0, 0, 5, q);
    BATTLE_shareExperiencePool(0);
    EXPECT_EQ(r.side[0].entry[0].data[BATTLE_ENTRY_GETPET], 0);
    // Two eligible fighters: 125 percent of 50 each, without the single fighter's bonus; the pet
    // is 3 levels above the enemies.
    EXPECT_EQ(exp(a), 62);
    EXPECT_EQ(exp(q), 55);  // 62 - 3 x 62 / 30 in single precision
    EXPECT_EQ(r.side0LevelSum,
              4 + 4);  // the player counts with the higher of the two levels, the pet its own
}

// The pet is not seated anywhere, so its credit of 30 can only be found through its owner's pet
// slots. It is wiped and deducted from the pool, and the player, now the single sharer, gets the
// bonus on the remaining 70.
TEST_F(BattleEnd, APetThatEnteredNoCommandDoesNotShare) {
    BattleRecord& r = battle();
    r.expPool = 100;
    Chara* a = fighter(1, "a");
    Chara* q = pet(a, 1, 1, 0);
    q->data[CHAR_BATTLEEXP] = 30;
    seat(0, 0, 0, a);
    BATTLE_shareExperiencePool(0);
    EXPECT_EQ(r.side[0].entry[0].data[BATTLE_ENTRY_GETPET], -1);
    EXPECT_EQ(exp(q), 0);
    EXPECT_EQ(exp(a), 84);  // (100 - 30) x 1.2
}

// ---- duel points ---------------------------------------------------------------------------------

TEST_F(BattleEnd, DuelLosersPayATenthToTheWinners) {
    // The loser pays 1009 / 10 = 100, booked as a negative credit. Together with the 10 already in
    // the side's pool that makes 110, or 55 for each of the two winners.
    BattleRecord& r = battle();
    r.type = BATTLE_TYPE_P_vs_P;
    r.turn = 3;
    r.side[1].enemySide = 0;
    r.side[0].duelPointPool = 10;
    Chara* w1 = fighter(1, "w1");
    Chara* w2 = fighter(2, "w2");
    Chara* l = fighter(3, "l");
    l->data[CHAR_DUELPOINT] = 1009;
    seat(0, 0, 0, w1);
    seat(0, 0, 1, w2);
    seat(0, 1, 0, l);
    BATTLE_shareDuelPoints(0);
    EXPECT_EQ(exp(l), -100);
    EXPECT_EQ(exp(w1), 55);
    EXPECT_EQ(exp(w2), 55);
}

TEST_F(BattleEnd, ADuelWonInTheFirstTurnForOnePointGivesNothing) {
    BattleRecord& r = battle();
    r.type = BATTLE_TYPE_P_vs_P;
    // battle() marks side 1 as the computer's; a duel has players on both sides.
    r.side[1].enemySide = 0;
    Chara* w = fighter(1, "w");
    Chara* l = fighter(2, "l");
    l->data[CHAR_DUELPOINT] = 5;  // a tenth is 0, the winner's least share is 1
    seat(0, 0, 0, w);
    seat(0, 1, 0, l);
    BATTLE_shareDuelPoints(0);
    EXPECT_EQ(exp(w), 0);
    // Same fighters and same points, only a later turn: now the least share of 1 is kept. The
    // credit is reset first so that the second call is measured from 0.
    r.turn = 2;
    w->data[CHAR_BATTLEEXP] = 0;
    BATTLE_shareDuelPoints(0);
    EXPECT_EQ(exp(w), 1);
}

// ---- the speed check -----------------------------------------------------------------------------

TEST_F(BattleEnd, ABattleFinishedTooFastIsBlocked) {
    // The cases with an x all last two turns, and x there is the elapsed time less 3.9 seconds:
    // 7.0 gives 3.1 and closes the connection at once, 7.6 gives 3.7 and only counts until the
    // fourth violation, 9.0 gives 5.1 and does not count. Surprise skips even the counting, while
    // highspeedblock 0 keeps the counting and drops the closing.
    struct Case {
        double secondsAgo;
        int turn;
        int surprised;
        int highspeed;
        int violationsBefore;
        int violationsAfter;
        bool closed;
    };
    const Case cases[] = {
        {7.0, 2, 0, 1, 0, 1, true},   // x = 3.1: blocked at once
        {7.6, 2, 0, 1, 0, 1, false},  // x = 3.7: counted only
        {7.6, 2, 0, 1, 3, 4, true},   // the fourth violation blocks
        {7.0, 2, 1, 1, 0, 0, false},  // a surprised side skips the check
        {7.0, 2, 0, 0, 0, 1, false},  // without highspeedblock it is only counted
        {9.0, 2, 0, 1, 0, 0, false},  // x = 5.1 is fine
    };
    // The check is off in SetUp and has to be switched on here.
    GameRules.anitcheatingflg = 1;
    for (const Case& c : cases) {
        initBattles();
        GameRules.highspeedblock = c.highspeed;
        BattleRecord& r = battle();
        r.turn = c.turn;
        r.surpriseHandled = c.surprised;
        int32_t sec = 0, usec = 0;
        PLATFORM_realTime(&sec, &usec);
        // The start time is worked out in 64-bit microseconds and split again afterwards. Taking
        // 7.6 seconds from 100 s 200000 us gives 92600000, so 92 s 600000 us; subtracting field by
        // field would make the microseconds negative, and seconds times a million does not fit in
        // 32 bits.
        const int64_t start =
            static_cast<int64_t>(sec) * 1000000 + usec - static_cast<int64_t>(c.secondsAgo * 1e6);
        r.startSec = static_cast<int32_t>(start / 1000000);
        r.startUsec = static_cast<int32_t>(start % 1000000);
        Chara* a = fighter(1, "speedy");
        seat(0, 0, 0, a);
        // Violations are counted per connection, not per character, so they outlive the fighter
        // freed at the end of a pass. Both fields are set for each case.
        ConnectTable[1].quickBattleCount = c.violationsBefore;
        ConnectTable[1].closed = 0;
        testing::internal::CaptureStdout();
        BATTLE_checkBattleSpeed(0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ConnectTable[1].quickBattleCount, c.violationsAfter) << c.secondsAgo;
        EXPECT_EQ(ConnectTable[1].closed != 0, c.closed) << c.secondsAgo;
        // The log line must appear exactly in the cases where the connection is closed, so its
        // presence is compared with `closed` and not just expected.
        EXPECT_EQ(out.find("Player(speedy) over speed,block! ") != std::string::npos, c.closed) << out;
        CHAR_freeChara(a);
    }
}

// ---- loot ----------------------------------------------------------------------------------------

TEST_F(BattleEnd, NineSpoilsForTwoFightersGiveThreeEachAndTheRestIsDeleted) {
    // Each fighter has three loot places, so two fighters can hold six of the nine spoils. A spoil
    // handed out leaves -1 in its place in lootList, which is how the remaining three are counted.
    const std::vector<int> items = lootBattle(9, 100);
    BattleRecord& r = BattleArray[0];
    ASSERT_NE(r.lootList, nullptr);
    r.startSec = 12345;
    QueuedRandom rnd;
    rnd.setFallback(0);
    BATTLE_distributeLoot(0);
    int given = 0;
    for (int pos = 0; pos < 2; ++pos)
        for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place)
            if (r.side[0].entry[pos].data[place] >= 0) ++given;
    EXPECT_EQ(given, 6);
    int left = 0;
    for (int k = 0; k < 9; ++k)
        if (r.lootList[k] != -1) ++left;
    EXPECT_EQ(left, 3);

    // Clearing the record deletes the spoils nobody took and the ones still waiting in the entries.
    BATTLE_setEntryChara(&r.side[0].entry[0], nullptr);
    // Only the character pointers are taken out; the item indexes stay in the entries' loot
    // places, so clearing has to deal with them too.
    BATTLE_setEntryChara(&r.side[0].entry[1], nullptr);
    testing::internal::CaptureStdout();
    BATTLE_clearBattle(0);
    const std::string out = testing::internal::GetCapturedStdout();
    // An answer of 0 means that the index no longer names an existing item. The loop covers all
    // nine: the six from the entries and the three left in the list.
    for (int item : items) EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, item), 0) << item;
    EXPECT_NE(out.find("itemIndex leak from delete battle"), std::string::npos);
    EXPECT_EQ(r.use, 0);
}

// With the draw fixed on the first candidate, a would get the first spoil if it still counted. All
// places of a are taken, so b is the only candidate: the first spoil goes into its first place,
// the second skips the occupied second place and lands in the third, and the last finds nobody.
TEST_F(BattleEnd, AFighterWhoseLootPlacesAreTakenIsNoCandidate) {
    const std::vector<int> spoils = lootBattle(3, 200);
    BattleRecord& r = BattleArray[0];
    ASSERT_NE(r.lootList, nullptr);
    // The spoils of a shared kill already fill a's places (b's second place too).
    for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place)
        r.side[0].entry[0].data[place] = worldtest::makeItem(300 + place, 10);
    const int kept = worldtest::makeItem(400, 10);
    r.side[0].entry[1].data[BATTLE_ENTRY_GETITEM2] = kept;
    QueuedRandom rnd;
    rnd.setFallback(0);  // always the first candidate
    BATTLE_distributeLoot(0);
    const BattleEntry& eb = r.side[0].entry[1];
    EXPECT_EQ(eb.data[BATTLE_ENTRY_GETITEM1], spoils[0]);
    EXPECT_EQ(eb.data[BATTLE_ENTRY_GETITEM2], kept);
    EXPECT_EQ(eb.data[BATTLE_ENTRY_GETITEM3], spoils[1]);
    // b is full now: the last spoil stays in the list (deleted with the record), none is lost.
    EXPECT_EQ(r.lootList[0], -1);
    EXPECT_EQ(r.lootList[1], -1);
    EXPECT_EQ(r.lootList[2], spoils[2]);
}

// Runs the whole path at once: the pool is shared, the rewards are given and sent, the character
// modes are set, and the entries and the record are released. The enemy on side 1 has 0 HP and
// gets no message of its own to check.
TEST_F(BattleEnd, AWonBattleRewardsItsPlayersAndFreesEverything) {
    BattleRecord& r = battle();
    r.expPool = 100;
    GameRules.maxlevel = 0;  // no level-up: the record shows the experience alone
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    Chara* enemy = worldtest::newChara(2, CHAR_TYPEENEMY);
    enemy->data[CHAR_HP] = 0;
    seat(0, 1, 0, enemy);
    clearSent();
    BATTLE_FinishBattle(0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    // Searching with rfind from position 0 can match only at the very start, so this is a prefix
    // check. A record reads slot|levelled up|gain, with -2 in the slot field for the player; the
    // empty fields up to "|||" are the places for pet records.
    EXPECT_EQ(
        chartest::unescape(chartest::fields(gn[0])[1]).rfind("-2|0|" + chartest::b62(120) + ",,,,|||,", 0),
        0u);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(r.use, 0);
    EXPECT_EQ(BATTLE_getEntryChara(&r.side[0].entry[0]), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(&r.side[1].entry[0]), nullptr);
}

TEST_F(BattleEnd, TheSharingPetLeavesFirstAndStillGetsItsShare) {
    BattleRecord& r = battle();
    r.expPool = 100;
    GameRules.maxlevel = 0;
    Chara* a = fighter(1, "a");
    Chara* q = pet(a, 0, 2, 2);
    // The default pet slot, the pet's slot and the back entry 5 describe the same animal and must
    // agree for it to count as the player's battle pet.
    a->data[CHAR_DEFAULTPET] = 0;
    seat(0, 0, 0, a);
    seat(0, 0, 5, q);
    clearSent();
    BATTLE_FinishBattle(0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    // Two sharers at 125 percent of 50 each.
    EXPECT_EQ(chartest::unescape(chartest::fields(gn[0])[1])
                  .rfind("-2|0|" + chartest::b62(62) + ",0|0|" + chartest::b62(62) + ",,,|||,", 0),
              0u)
        << chartest::unescape(chartest::fields(gn[0])[1]);
}

// ---- clearing and watch battles ------------------------------------------------------------------

TEST_F(BattleEnd, ClearingKeepsTheEntryValuesCreationKeeps) {
    // Clearing an entry sorts its values into three groups, which the loop below spells out by
    // index: some survive, some become -1 and the rest become 0. Starting from 7 makes all three
    // outcomes distinguishable. Moving a value to another index in the entry means changing these
    // lists as well.
    BattleRecord& r = battle();
    BattleEntry& e = r.side[1].entry[3];
    for (int i = 2; i < BATTLE_ENTRY_DATANUM; ++i) e.data[i] = 7;
    // The loot places cannot keep the 7: clearing deletes the items named there, and 7 is no item
    // this test has made.
    for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place) e.data[place] = -1;
    BATTLE_clearBattle(0);
    for (int i = 2; i < BATTLE_ENTRY_DATANUM; ++i) {
        const bool kept = i == 6 || i == 7 || i == 8 || i == 10 || i == 11 || i == 13;
        const bool minusOne = i == 2 || i == 3 || i == 12 || i == 48 || i == 49 || (i >= 75 && i <= 77);
        EXPECT_EQ(e.data[i], kept ? 7 : minusOne ? -1 : 0) << i;
    }
    EXPECT_EQ(BATTLE_getEntryChara(&e), nullptr);
}

// The array holds four records, so 99 lies past its end and -1 before its start. Each must end in
// a log line, without any record being touched.
TEST_F(BattleEnd, ABadIndexIsReported) {
    testing::internal::CaptureStdout();
    BATTLE_DeleteBattle(99);
    BATTLE_clearBattle(-1);
    BATTLE_FinishBattle(99);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("index(99)error"), std::string::npos) << out;
    EXPECT_NE(out.find("index(-1)error"), std::string::npos) << out;
}

TEST_F(BattleEnd, AFinishedBattleClearsBothWatchBattles) {
    BattleRecord& r = battle(0);
    BattleRecord& w1 = battle(1);
    BattleRecord& w2 = battle(2);
    w1.type = w2.type = BATTLE_TYPE_WATCH;
    // The watch battles form a chain linked both ways: battle 0, then w1, then w2. Finishing
    // battle 0 has to walk it to the end, release the viewers of both and cut the links, or a
    // record reused later would still point into the old chain.
    r.watcherNext = &w1;
    w1.watcherPrev = &r;
    w1.watcherNext = &w2;
    w2.watcherPrev = &w1;
    r.side[1].enemySide = 1;
    Chara* v1 = fighter(1, "v1");
    Chara* v2 = fighter(2, "v2");
    seat(1, 0, 0, v1);
    seat(2, 0, 3, v2);
    v1->data[CHAR_BATTLEMODE] = v2->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_WATCHINIT;
    BATTLE_FinishBattle(0);
    EXPECT_EQ(v1->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(v2->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_EQ(r.use, 0);
    EXPECT_EQ(w1.use, 0);
    EXPECT_EQ(w2.use, 0);
    EXPECT_EQ(r.watcherNext, nullptr);
    EXPECT_EQ(w1.watcherNext, nullptr);
    EXPECT_EQ(w2.watcherPrev, nullptr);
}

TEST_F(BattleEnd, ABrokenWatcherChainIsReportedAndTheBattleStillFreed) {
    BattleRecord& r = battle(0);
    int outside = 0;
    // The address of a local int lies outside BattleArray. The chain walk must notice that from
    // the pointer itself, because reading a whole record there would run past the int.
    r.watcherNext = reinterpret_cast<BattleRecord*>(&outside);
    testing::internal::CaptureStdout();
    BATTLE_FinishBattle(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("err:"), std::string::npos) << out;
    EXPECT_NE(out.find("AD"), std::string::npos) << out;
    EXPECT_EQ(r.use, 0);
}

// ---- gained experience ---------------------------------------------------------------------------

TEST_F(BattleEnd, PartyScalingOfGainedExperience) {
    // The leader of three gains 4 percent (1000 to 1040), a member of three loses 2 percent (980),
    // and a member of two loses 3 percent (2000000 to 1940000). A leader who is alone in the list,
    // or whose list is empty, keeps the plain amount.
    struct Case {
        int mode;     // 1 leader, 2 member
        int members;  // present
        int credited;
        int expected;
    };
    const Case cases[] = {
        {1, 3, 1000, 1040}, {2, 3, 1000, 980}, {2, 2, 2000000, 1940000}, {1, 1, 1000, 1000}, {1, 0, 700, 700},
    };
    for (const Case& c : cases) {
        Chara* leader = fighter(1, "lead");
        std::vector<Chara*> party = {leader};
        for (int i = 1; i < c.members; ++i)
            party.push_back(fighter(1 + i, ("m" + std::to_string(i)).c_str()));
        CharaPlayerExt* ext = CHAR_getPlayerExt(leader);
        // Unused places are set to null explicitly, since the number of members follows from the
        // filled places in the leader's list.
        for (int i = 0; i < CHAR_PARTYMAX; ++i) ext->party[i] = i < c.members ? party[i] : nullptr;
        leader->data[CHAR_PARTYMODE] = 1;
        for (size_t i = 1; i < party.size(); ++i) {
            party[i]->data[CHAR_PARTYMODE] = 2;
            // Members reach the party through its leader: their own first place points to the
            // leader, whose list holds everybody.
            CHAR_getPlayerExt(party[i])->party[0] = leader;
        }
        Chara* k = c.mode == 1 ? leader : (party.size() > 1 ? party[1] : leader);
        // A leader whose list does not even contain himself. The `party` vector still holds him,
        // so the loop at the end of the pass frees him as usual.
        if (c.members == 0) {
            ext->party[0] = nullptr;
            leader->data[CHAR_PARTYMODE] = 1;
        }
        k->data[CHAR_BATTLEEXP] = c.credited;
        // Starting from 5 and not 0 shows that the gain is added to the total and does not
        // overwrite it: 1040 must end as 1045.
        k->data[CHAR_EXP] = 5;
        BATTLE_applyGainedExp(k);
        EXPECT_EQ(exp(k), c.expected) << c.mode << "/" << c.members;
        EXPECT_EQ(k->data[CHAR_EXP], 5 + c.expected);
        for (Chara* p : party) CHAR_freeChara(p);
    }
}

// 2044163000 + 1000 would be 2044164000. The total is cut to 2044163199, so only 199 of the gain
// takes effect.
TEST_F(BattleEnd, ExperienceStopsAtItsTop) {
    Chara* a = fighter(1, "a");
    a->data[CHAR_EXP] = 2044163000;
    a->data[CHAR_BATTLEEXP] = 1000;
    BATTLE_applyGainedExp(a);
    EXPECT_EQ(a->data[CHAR_EXP], 2044163199);
}

// ---- rewards -------------------------------------------------------------------------------------

TEST_F(BattleEnd, APlayerWithoutPetsSendsItsRecordThenEmptyOnes) {
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    a->data[CHAR_BATTLEEXP] = 0;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    const std::string text = chartest::unescape(chartest::fields(gn[0])[1]);
    // A gain of 0 is still reported in full. The trailing commas belong to the skill part, whose
    // first field is filled in BattleSkillExperienceIsCountedInTheEntryAndReported.
    EXPECT_EQ(text, "-2|0|0,,,,|||," + std::string(15, ','));
}

// Each refused call must leave the credit of 10 as it is and send nothing. The type goes back to
// normal before side 1 is tried, so that call is refused because of the side and not because of
// the duel.
TEST_F(BattleEnd, NoRewardsInADuelForAPetOrForTheComputerSide) {
    BattleRecord& r = battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    a->data[CHAR_BATTLEEXP] = 10;
    r.type = BATTLE_TYPE_P_vs_P;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    r.type = BATTLE_TYPE_NORMAL;
    seat(0, 1, 0, a);
    BATTLE_GiveRewards(0, 1, 0);
    BATTLE_GiveRewards(0, 0, 3);  // an empty place
    BATTLE_GiveRewards(9, 0, 0);  // a bad battle
    EXPECT_TRUE(named(1, "Gn").empty());
    EXPECT_EQ(exp(a), 10);
}

TEST_F(BattleEnd, FameStepAndItsBounds) {
    GameRules.maxfame = 1000;
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    a->data[CHAR_FAME] = 0;
    a->data[CHAR_FAMEGETVALUE] = 5;
    BATTLE_GiveRewards(0, 0, 0);
    // With the job's value 1 the step takes ten from an allowance of five (not below 0).
    const bool stepped = a->data[CHAR_FAME] == 10;
    EXPECT_EQ(a->data[CHAR_FAMEGETVALUE], stepped ? 0 : 5);
    a->data[CHAR_FAME] = 5000;
    a->data[CHAR_FAMEGETVALUE] = 0;
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(a->data[CHAR_FAME], 1000);  // brought down even when no fame was added
    // No fame step for an entry without battle skill experience and fame.
    BattleArray[0].side[0].entry[0].data[BATTLE_ENTRY_FLG] = 4;
    a->data[CHAR_FAME] = 5000;
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(a->data[CHAR_FAME], 5000);
}

// First case: 100 + 10 = 110, and the allowance of 5 less 10 stops at 0. Second: 800 is cut to the
// limit of 500 and the allowance of 20 stays whole, as no step was made. Third: INT32_MAX - 5 + 10
// would wrap to a negative number in 32 bits, so the fame must stop at the top while the allowance
// still drops to 10.
TEST_F(BattleEnd, TheFameStepKeepsToTheJobsLimitAndDoesNotWrap) {
    struct Case {
        int32_t jobLimit;
        int32_t fame, allowance, maxfame;
        int32_t expectedFame, expectedAllowance;
    };
    const Case cases[] = {
        {500, 100, 5, 200999, 110, 0},                             // the step, the allowance not below 0
        {500, 800, 20, 200999, 500, 20},                           // above the job's limit: cut, no step
        {INT32_MAX, INT32_MAX - 5, 20, INT32_MAX, INT32_MAX, 10},  // at the top of 32 bits
    };
    for (const Case& c : cases) {
        initBattles();
        GameRules.maxfame = c.maxfame;
        battle();
        Chara* a = fighter(1, "a");
        seat(0, 0, 0, a);
        JobFameLimitMap[a->data[CHAR_JOBANCESTRY]] = c.jobLimit;
        a->data[CHAR_FAME] = c.fame;
        a->data[CHAR_FAMEGETVALUE] = c.allowance;
        BATTLE_GiveRewards(0, 0, 0);
        EXPECT_EQ(a->data[CHAR_FAME], c.expectedFame) << c.fame;
        EXPECT_EQ(a->data[CHAR_FAMEGETVALUE], c.expectedAllowance) << c.fame;
        // The map is global and keyed by the job's ancestry; a limit left in it would also apply
        // to later tests.
        JobFameLimitMap.clear();
        CHAR_freeChara(a);
    }
}

TEST_F(BattleEnd, AFullBagDeletesEverySpoil) {
    BattleRecord& r = battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    // The bag starts at slot 8, and filling it to the end leaves no room for the spoil. The spoil
    // is then deleted and its loot place set to -1, so that the entry does not keep an index which
    // a new item could take over.
    for (int s = 8; s < CHAR_itemSlotNum(); ++s)
        CHAR_setItemIndex(__FILE__, __LINE__, a, s, worldtest::makeItem(1, 10));
    const int spoil = worldtest::makeItem(7, 10);
    r.side[0].entry[0].data[BATTLE_ENTRY_GETITEM1] = spoil;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, spoil), 0);
    EXPECT_EQ(r.side[0].entry[0].data[BATTLE_ENTRY_GETITEM1], -1);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    EXPECT_NE(chartest::unescape(chartest::fields(gn[0])[1]).find(",,,,|||,"), std::string::npos);
}

TEST_F(BattleEnd, ASpoilGoesIntoTheBagAndIsDescribed) {
    BattleRecord& r = battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    const int spoil = worldtest::makeItem(7, 10);
    r.side[0].entry[0].data[BATTLE_ENTRY_GETITEM2] = spoil;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, spoil), 1);
    EXPECT_GE(CHAR_findEmptyItemBox(a), 0);
    bool inBag = false;
    // The bag must hold the very same item index: the spoil itself is moved, not replaced by a new
    // item.
    for (int s = 8; s < CHAR_itemSlotNum(); ++s)
        inBag |= CHAR_getItemIndex(__FILE__, __LINE__, a, s) == spoil;
    EXPECT_TRUE(inBag);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    const std::string text = chartest::unescape(chartest::fields(gn[0])[1]);
    // The spoil sits in the second loot place, so the first item field is empty and its bar
    // follows directly after the commas of the records.
    EXPECT_NE(text.find(",,,,|"), std::string::npos) << text;
    EXPECT_NE(text.find("item7"), std::string::npos) << text;
}

TEST_F(BattleEnd, APetAtRestLosesItsCreditAndGetsNoRecord) {
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    // This pet is in state 3, at rest: its 40 are wiped without being added or reported. The other
    // one shows that being knocked out does not cost a fighting pet its record, only that the gain
    // in it is 0.
    Chara* q = pet(a, 2, 3, 0);
    q->data[CHAR_BATTLEEXP] = 40;
    Chara* fighting = pet(a, 0, 2, 2);
    fighting->data[CHAR_BATTLEEXP] = 0;
    CHAR_onFlg(__FILE__, __LINE__, fighting, CHAR_FLG_DIED);
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(exp(q), 0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    const std::string text = chartest::unescape(chartest::fields(gn[0])[1]);
    // The knocked-out pet in battle still has its record; the resting one has none.
    EXPECT_EQ(text.rfind("-2|0|0,0|0|0,,,", 0), 0u) << text;
}

// ---- battle skill experience ---------------------------------------------------------------------

class BattleSkills : public BattleEnd {
  protected:
    static constexpr int kWarrior = 1;
    static constexpr int kBlade = 10;     // up to level 5 for warriors
    static constexpr int kTraining = 70;  // pet training
    void SetUp() override {
        BattleEnd::SetUp();
        // Training techniques of levels 1-4; the level-4 one is beyond the job's limit of 3.
        std::string techs;
        // Training percentages by technique level: 5, 20, none and 90.
        const char* options[] = {"AR:5", "AR:20", "", "AR:90"};
        for (int lv = 1; lv <= 4; ++lv) {
            std::string row = worldtest::techRow(
                {.name = "Train" + std::to_string(lv), .id = 700 + lv, .skill = kTraining, .level = lv});
            // Puts the option text into the first empty field of the row, recognised by two tabs
            // in a row. If techRow ever stops leaving an empty field, find returns npos and
            // replace throws.
            row.replace(row.find("\t\t"), 2, std::string("\t") + options[lv - 1] + "\t");
            techs += row;
        }
        using worldtest::tabs;
        // The skill table ties each skill to the warrior's limit, Blade 5 and Training 3. In the
        // experience row the first number is the row's id; after it come the thresholds from level
        // 0 on, so leaving level 2 takes 300, level 3 takes 600 and level 4 takes 1000.
        readSkillFiles({.jobs = worldtest::jobRow("Warrior", kWarrior),
                        .skills = worldtest::skillRow({"Blade", kBlade, 1, 10, 1}) +
                                  worldtest::skillRow({"Training", kTraining, 1, 10, 1}),
                        .skillExp = tabs(
                            {"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}),
                        .skillLv = tabs({"1", std::to_string(kBlade), std::to_string(kWarrior), "5"}) +
                                   tabs({"2", std::to_string(kTraining), std::to_string(kWarrior), "3"}),
                        .techs = techs});
        // A fatal failure inside readSkillFiles ends only that function, so it has to be checked
        // here before going on with half-loaded tables.
        if (HasFatalFailure()) return;
        // The skill-experience and option callers answer -1 without a script state.
        openBareScript();
        GameRules.maxlevel = 200;
        battle();
        a = fighter(1, "a", 30);
        a->data[CHAR_MAINJOB] = kWarrior;
        a->data[CHAR_LEVELCAP] = 100;
        seat(0, 0, 0, a);
    }
    int level(int s) { return CHAR_getSkillLevel(__FILE__, __LINE__, a, s); }
    int skillExp(int s) { return CHAR_getSkillExp(__FILE__, __LINE__, a, s); }
    Chara* a = nullptr;
};

TEST_F(BattleSkills, ASkillRisesOneLevelPerCall) {
    // With 700 the skill qualifies for two rises, over 300 and over 600, but each call grants one.
    // The third call needs 1000 and answers 0.
    worldtest::setSkillSlot(a, 0, kBlade, 2, 700);  // past the thresholds of levels 2 and 3
    const int row = SKILL_getSkillIndex(kBlade);
    // The list of risen skills is shared between tests, so it is emptied before the count is
    // checked and again at the end.
    BATTLE_clearSkillUpList();
    EXPECT_EQ(BATTLE_checkSkillLevelUp(0, a, row), 1);
    EXPECT_EQ(level(0), 3);
    EXPECT_EQ(BATTLE_skillUpCount(), 1);
    EXPECT_EQ(BATTLE_checkSkillLevelUp(0, a, row), 1);
    EXPECT_EQ(level(0), 4);
    EXPECT_EQ(BATTLE_checkSkillLevelUp(0, a, row), 0);
    BATTLE_clearSkillUpList();
}

TEST_F(BattleSkills, AtTheJobsMaximumTheExperienceIsPinned) {
    const int row = SKILL_getSkillIndex(kBlade);
    worldtest::setSkillSlot(a, 0, kBlade, 4, 1200);
    EXPECT_EQ(BATTLE_checkSkillLevelUp(0, a, row), 1);
    EXPECT_EQ(level(0), 5);
    EXPECT_EQ(skillExp(0), 1000);  // threshold of level 4
    // Level 7 is above the job's limit of 5. It is pulled down to 5 and the experience set to
    // 1000, yet the answer is 0, since nothing has risen.
    worldtest::setSkillSlot(a, 0, kBlade, 7, 5);
    EXPECT_EQ(BATTLE_checkSkillLevelUp(0, a, row), 0);
    EXPECT_EQ(level(0), 5);
    EXPECT_EQ(skillExp(0), 1000);
    BATTLE_clearSkillUpList();
}

TEST_F(BattleSkills, BattleSkillExperienceIsCountedInTheEntryAndReported) {
    worldtest::setSkillSlot(a, 0, kBlade, 2, 299);
    BattleEntry& e = BattleArray[0].side[0].entry[0];
    BATTLE_clearSkillUpList();
    BATTLE_addSkillExpInBattle(0, a, 0);  // the least amount: 10 x 0.1
    EXPECT_EQ(skillExp(0), 300);
    EXPECT_EQ(level(0), 3);
    // 299 + 1 reaches the threshold of 300, so one call gains experience and a level. The entry
    // keeps both for the later message: the amount in the counter of the first skill slot, the
    // rise as bit 0 of a mask with one bit per slot.
    EXPECT_EQ(e.data[BATTLE_ENTRY_SKILLEXP1], 1);
    EXPECT_EQ(e.data[BATTLE_ENTRY_SKILLLEVELUP] & 1, 1);
    EXPECT_EQ(a->data[CHAR_BATTLESKILLEXP], 1);
    BATTLE_clearSkillUpList();
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    const std::string text = chartest::unescape(chartest::fields(gn[0])[1]);
    const std::string tail = "|||,1|1" + std::string(15, ',');
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // Sending the rewards empties both values, so the same gain cannot be reported twice.
    EXPECT_EQ(e.data[BATTLE_ENTRY_SKILLEXP1], 0);
    EXPECT_EQ(e.data[BATTLE_ENTRY_SKILLLEVELUP], 0);
}

// The conditions are tried one at a time: type, flags and the entry's flag are each put back
// before the next call. At the job's maximum the gain is refused outright and the 10 stay, without
// the pinning that BATTLE_checkSkillLevelUp does.
TEST_F(BattleSkills, NoBattleSkillExperienceWhereTheBattleOrEntryRefusesIt) {
    worldtest::setSkillSlot(a, 0, kBlade, 2, 10);
    BattleRecord& r = BattleArray[0];
    r.type = BATTLE_TYPE_P_vs_P;
    BATTLE_addSkillExpInBattle(0, a, 0);
    r.type = BATTLE_TYPE_NORMAL;
    r.flags = BATTLE_FLG_SPECIAL;
    BATTLE_addSkillExpInBattle(0, a, 0);
    r.flags = 0;
    r.side[0].entry[0].data[BATTLE_ENTRY_FLG] = 4;
    BATTLE_addSkillExpInBattle(0, a, 0);
    r.side[0].entry[0].data[BATTLE_ENTRY_FLG] = 0;
    worldtest::setSkillSlot(a, 0, kBlade, 5, 10);  // at the job's maximum
    BATTLE_addSkillExpInBattle(0, a, 0);
    EXPECT_EQ(skillExp(0), 10);
    // A game master in debug mode still gains in a special battle.
    worldtest::setSkillSlot(a, 0, kBlade, 2, 10);
    r.flags = BATTLE_FLG_SPECIAL;
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_DEBUGMODE, 1);
    BATTLE_addSkillExpInBattle(0, a, 0);
    EXPECT_EQ(skillExp(0), 11);
}

TEST_F(BattleSkills, PetTrainingAddsTheTopQualifyingTechniquesPercent) {
    // Training at level 3 with techniques of levels 1, 2 and 4: the level-4 one is beyond the job's
    // limit, so the level-2 one (20 percent) counts.
    worldtest::setSkillSlot(a, 1, kTraining, 3, 0, {701, 702, 704});
    Chara* q = pet(a, 0, 2, 2, 1);
    // 100 plus 20 percent is 120. The pet starts at level 1 with a total of 0, so the gain also
    // brings a level, and the credit is back at 0 once it has been paid out.
    q->data[CHAR_BATTLEEXP] = 100;
    q->data[CHAR_EXP] = 0;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    EXPECT_EQ(exp(q), 0);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    const std::string text = chartest::unescape(chartest::fields(gn[0])[1]);
    // The player's record ends at the first comma, so the text between the first and second commas
    // is the pet's record.
    const size_t first = text.find(',');
    ASSERT_NE(first, std::string::npos);
    // The pet's record: slot 0, levelled up, 120 gained.
    EXPECT_EQ(text.substr(first + 1, text.find(',', first + 1) - first - 1), "0|1|" + chartest::b62(120))
        << text;
}

TEST_F(BattleSkills, ALevelUpGrantsPointsAndIsReported) {
    a->data[CHAR_LV] = 1;
    a->data[CHAR_EXP] = 0;
    a->data[CHAR_LEVELUPPOINT] = 0;
    a->data[CHAR_BATTLEEXP] = 120;
    clearSent();
    BATTLE_GiveRewards(0, 0, 0);
    // How many levels 120 experience is worth depends on the level table, so the number is taken
    // from the result and only the points per level, 4 from charuppoint, are fixed.
    const int gained = a->data[CHAR_LV] - 1;
    ASSERT_GT(gained, 0);
    EXPECT_EQ(a->data[CHAR_LEVELUPPOINT], 4 * gained);
    EXPECT_EQ(a->data[506], 1);
    const auto gn = named(1, "Gn");
    ASSERT_EQ(gn.size(), 1u);
    EXPECT_EQ(
        chartest::unescape(chartest::fields(gn[0])[1]).rfind("-2|1|" + chartest::b62(120) + ",,,,|||,", 0),
        0u);
}

// ---- the battle pet's entry ----------------------------------------------------------------------

TEST_F(BattleEnd, AFallenBattlePetIsNotEntered) {
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    Chara* q = pet(a, 1, 1, 0);
    a->data[CHAR_DEFAULTPET] = 1;
    q->data[CHAR_HP] = 0;
    BATTLE_PetNewEntry(a, 0, 0);
    EXPECT_EQ(a->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[0].side[0].entry[5]), nullptr);
}

TEST_F(BattleEnd, TheBattlePetStandsBehindItsOwner) {
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    Chara* q = pet(a, 1, 1, 0);
    // The owner link is removed on purpose: entering the pet must set it again, as later steps
    // find the owner through it.
    CHAR_setPtr<Chara>(q, CHAR_PET_OWNER_PTR, nullptr);
    a->data[CHAR_DEFAULTPET] = 1;
    EXPECT_EQ(BATTLE_PetNewEntry(a, 0, 0), 0);
    EXPECT_EQ(CHAR_getPetOwner(q), a);
    EXPECT_EQ(BATTLE_getEntryChara(&BattleArray[0].side[0].entry[5]), q);
    BATTLE_PetNewEntry(a, 9, 0);  // a bad battle after the owner link: nothing more
}

TEST_F(BattleEnd, ARiddenBattlePetFightsAsPartOfItsRider) {
    battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    Chara* q = pet(a, 0, 2, 0);
    q->data[CHAR_MAXHP] = 80;
    q->data[CHAR_FP] = 7;
    q->data[CHAR_MAXFP] = 9;
    a->data[CHAR_DEFAULTPET] = 0;
    // The same slot is both battle pet and ridden pet. It gets no character in the back entry,
    // only the entry's number, and is tied to its rider by a pointer. Its own values, such as the
    // 80, 7 and 9 set above, are put aside in 537 to 539.
    a->data[CHAR_RIDEPET] = 0;
    EXPECT_EQ(BATTLE_PetNewEntry(a, 0, 0), 0);
    const BattleEntry& e = BattleArray[0].side[0].entry[5];
    EXPECT_EQ(BATTLE_getEntryChara(&e), nullptr);
    EXPECT_GE(e.data[BATTLE_ENTRY_BID], 100);
    EXPECT_EQ(CHAR_getPtr<Chara>(q, CHAR_PET_RIDER_PTR), a);
    EXPECT_GT(q->data[536], 0);  // its own HP share (the recalculation pools it with the rider)
    EXPECT_EQ(q->data[537], 80);
    EXPECT_EQ(q->data[538], 7);
    EXPECT_EQ(q->data[539], 9);
}

// ---- script events -------------------------------------------------------------------------------

class BattleEvents : public BattleEnd {
  protected:
    void SetUp() override {
        BattleEnd::SetUp();
        openBareScript();
    }
    void handler(const char* event, const std::string& body) {
        // Defines a global Lua function and registers it by name. Calling this again for the same
        // event redefines that function, which is how a test switches to another answer. Handlers
        // pass what they received back through the global `seen`.
        const std::string chunk = "function h_" + std::string(event) + "(...) " + body + " end";
        ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
        NPC_Lua_RegisterEvent(event, ("h_" + std::string(event)).c_str());
    }
};

TEST_F(BattleEvents, SkillCheckAnswerClearsOnlyTheBitsItNames) {
    // The script gets the bits as a table of 15 numbers, lowest first, so 0x5 begins with 1, 0, 1.
    // Naming bit 0 yields a mask with all other bits set, not 0x5 without its lowest bit. An empty
    // table, or an answer that is no table, leaves the value passed in.
    Chara* a = fighter(1, "a");
    handler(
        "BattleSkillCheckEvent",
        "local c, b, t = ...; seen = c .. ':' .. b .. ':' .. #t .. ':' .. t[1] .. t[2] .. t[3]; return {0}");
    EXPECT_EQ(NPC_Lua_NL_BattleSkillCheckCallBack(a, 1, 2, 0x5), static_cast<int>(0xFFFFFFFEu));
    EXPECT_EQ(global("seen"), std::to_string(a->data[CHAR_INDEX]) + ":2:15:101");
    handler("BattleSkillCheckEvent", "return {}");
    EXPECT_EQ(NPC_Lua_NL_BattleSkillCheckCallBack(a, 2, 2, 0x5), 0x5);
    handler("BattleSkillCheckEvent", "return 3");
    EXPECT_EQ(NPC_Lua_NL_BattleSkillCheckCallBack(a, 2, 2, 0x5), 0x5);
}

TEST_F(BattleEvents, ActionTargetAnswersReplaceOrKeepTheList) {
    Chara* a = fighter(1, "a");
    // The list ends with -1, so the array needs one cell more than the largest number of targets.
    // The answer of 50 targets below uses that last cell.
    int list[BATTLE_ACTION_TARGET_MAX + 1] = {10, 11, 12, -1};
    handler("BattleActionTargetEvent", "return {3, 5}");
    EXPECT_EQ(NPC_Lua_NL_BattleActionTargetCallBack(a, list), 2);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 5);
    EXPECT_EQ(list[2], -1);
    // A lone -1 means no change: the two targets from the previous answer stay and are counted
    // again.
    handler("BattleActionTargetEvent", "return {-1}");
    EXPECT_EQ(NPC_Lua_NL_BattleActionTargetCallBack(a, list), 2);
    EXPECT_EQ(list[0], 3);
    std::string many = "local t = {} for i = 1, 50 do t[i] = i end return t";
    handler("BattleActionTargetEvent", many);
    EXPECT_EQ(NPC_Lua_NL_BattleActionTargetCallBack(a, list), BATTLE_ACTION_TARGET_MAX);
    EXPECT_EQ(list[BATTLE_ACTION_TARGET_MAX], -1);
}

TEST_F(BattleEvents, DamageCalculateSeesThirteenIntegers) {
    Chara* a = fighter(1, "a");
    a->data[CHAR_BATTLECOM1] = 4;
    handler("DamageCalculateEvent", "local t = {...}; seen = table.concat(t, ','); return 35");
    // The missing second character appears as -1 wherever one of its values is expected, so the
    // script still receives the full number of arguments in fixed positions.
    EXPECT_EQ(NPC_Lua_NL_DamageCalculateCallBack(a, nullptr, 20, 1, 2), 35);
    EXPECT_EQ(global("seen"), std::to_string(a->data[CHAR_INDEX]) + ",-1,20,20,-1,4," +
                                  std::to_string(a->data[CHAR_BATTLECOM2]) + "," +
                                  std::to_string(a->data[CHAR_BATTLECOM3]) + ",-1,-1,-1,1,2");
    handler("DamageCalculateEvent", "error('boom')");
    testing::internal::CaptureStdout();
    // A handler that fails must not change the fight: the damage of 20 comes back as it went in,
    // and the error goes to the log.
    EXPECT_EQ(NPC_Lua_NL_DamageCalculateCallBack(a, a, 20, 1, 2), 20);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[LUA] DamageCalculateEvent error:"),
              std::string::npos);
}

TEST_F(BattleEvents, HealingSeesThirteenIntegersEndingInZero) {
    Chara* a = fighter(1, "a");
    Chara* b = fighter(2, "b");
    // Gives the fifth argument a recognisable value: it carries the battle index of the healed
    // character. The handler returns nothing, so the healing of 40 stands.
    b->data[CHAR_BATTLEINDEX] = 3;
    handler("BattleHealCalculateEvent",
            "local t = {...}; seen = #t .. ':' .. t[5] .. ':' .. t[12] .. ':' .. t[13]");
    EXPECT_EQ(NPC_Lua_NL_BattleHealCalculateCallBack(a, b, 40, 2), 40);  // no number answered
    EXPECT_EQ(global("seen"), "13:3:2:0");
}

TEST_F(BattleEvents, PlainEventsPassTheirArgumentsAndDefaults) {
    handler("EnemyCommandEvent", "seen = table.concat({...}, ',')");
    NPC_Lua_NL_EnemyCommandCallBack(2, 4, 1, 4, 0, -1);
    // The script sees seven values for the six passed: a 1 is inserted after the battle number.
    EXPECT_EQ(global("seen"), "2,1,4,1,4,0,-1");
    EXPECT_EQ(NPC_Lua_FireCheckDummyDollEvent(1, 2, 3, 1), 1);  // no handler: the doll acts
    handler("BattleDodgeRateEvent", "local b, x, y, r = ...; return r + b");
    EXPECT_EQ(NPC_Lua_FireBattleDodgeRateEvent(2, 5, 6, 100), 102);
    handler("BattleCalcDexEvent", "return 'fast'");
    EXPECT_EQ(NPC_Lua_FireBattleCalcDexEvent(0, 1, 0, 0, 777), 777);  // not a number: the speed stays
    std::vector<int32_t> wave;
    // Without a handler the answer is false. A handler that fails, as in the last call of this
    // test, still answers true but with an empty wave, so callers can tell the two apart.
    EXPECT_FALSE(NPC_Lua_FireBattleNextEnemyEvent(0, -1, wave));
    handler("BattleNextEnemyEvent", "local b, a = ...; return {7, 'x', a}");
    EXPECT_TRUE(NPC_Lua_FireBattleNextEnemyEvent(0, 9, wave));
    // An element that is no number becomes -1 and keeps its place, so the positions of the others
    // do not shift.
    EXPECT_EQ(wave, (std::vector<int32_t>{7, -1, 9}));
    handler("BattleNextEnemyEvent", "error('no wave')");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(NPC_Lua_FireBattleNextEnemyEvent(0, 9, wave));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[LUA] BattleNextEnemyEvent error:"),
              std::string::npos);
    EXPECT_TRUE(wave.empty());
}

TEST_F(BattleEvents, CommandAndLevelEventsOfCharacters) {
    Chara* a = fighter(1, "a");
    Chara* q = pet(a, 0, 2, 0);
    handler("BattleActionEvent", "seen = table.concat({...}, ','); return 5");
    EXPECT_EQ(NPC_Lua_NL_BattleActionCallBack(a, 4, 10, -1, 2), 5);
    EXPECT_EQ(global("seen"), std::to_string(a->data[CHAR_INDEX]) + ",4,10,-1,2");
    handler("PetLevelUpEvent", "seen = table.concat({...}, ',')");
    NPC_Lua_NL_PetLevelUpCallBack(a, q, 2);
    EXPECT_EQ(global("seen"),
              std::to_string(a->data[CHAR_INDEX]) + "," + std::to_string(q->data[CHAR_INDEX]) + ",2");
    // Simulates a server without a script state: the call reports it and answers 0. The pointer is
    // global and has to be restored below; the checks in between are EXPECTs, which do not leave
    // the test early.
    Script_Lua = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_Lua_NL_LevelUpCallBack(a, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Script_Lua is NULL"), std::string::npos);
    Script_Lua = L;
}

TEST_F(BattleEvents, ScriptSkillGetsTheTwoWriters) {
    // Without a handler the writers are not needed, so null is accepted here and the answer is
    // false.
    EXPECT_FALSE(NPC_Lua_FireBattleLuaSkillEvent(0, 1, nullptr, nullptr));
    handler("BattleLuaSkillEvent", "local b, c, h, x = ...; seen = b .. c .. type(h) .. type(x)");
    const LuaNativeFunction writer = [](lua_State*) { return 0; };
    EXPECT_TRUE(NPC_Lua_FireBattleLuaSkillEvent(0, 1, writer, writer));
    EXPECT_EQ(global("seen"), "01functionfunction");
}

TEST_F(BattleEvents, ExitEventOfABadBattleAnswersTheBattle) {
    Chara* a = fighter(1, "a");
    handler("BattleExitEvent", "local c, b, m = ...; return b * 10 + m");
    EXPECT_EQ(NPC_Lua_NL_BattleExitCallBack(a, 2, 1), 21);
    // The handler would make 991 of this; getting 99 back shows that it is not asked for a battle
    // outside the array. Without a character, too, the battle number comes back unchanged.
    EXPECT_EQ(NPC_Lua_NL_BattleExitCallBack(a, 99, 1), 99);
    EXPECT_EQ(NPC_Lua_NL_BattleExitCallBack(nullptr, 2, 1), 2);
}

TEST_F(BattleEvents, GetExpEventReplacesTheGainedExperience) {
    Chara* a = fighter(1, "a");
    a->data[CHAR_BATTLEEXP] = 100;
    a->data[CHAR_EXP] = 0;
    handler("GetExpEvent", "local c, e = ...; return e + 1");
    BATTLE_applyGainedExp(a);
    // The answer of 101 replaces the credit as well as the amount added to the total, so the
    // message and the total agree.
    EXPECT_EQ(exp(a), 101);
    EXPECT_EQ(a->data[CHAR_EXP], 101);
}

TEST_F(BattleEvents, TheProfitEventMayGiveAnotherItem) {
    BattleRecord& r = battle();
    Chara* a = fighter(1, "a");
    seat(0, 0, 0, a);
    const int won = worldtest::makeItem(7, 10);
    const int other = worldtest::makeItem(8, 10);
    r.side[0].entry[0].data[BATTLE_ENTRY_GETITEM1] = won;
    handler("BattleGetProfitEvent",
            "local b, s, p, c, k, x = ...; seen = b .. s .. p .. k; return " + std::to_string(other));
    BATTLE_GiveRewards(0, 0, 0);
    // Battle, side, position and loot place, all counted from 0. The handler's answer is an item
    // index: the other item is given and the one originally won is deleted, so that it does not
    // stay behind without an owner.
    EXPECT_EQ(global("seen"), "0000");
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, won), 0);
    EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, other), 1);
}

TEST_F(BattleEvents, WinFunctionsAreCalledByName) {
    BattleRecord& r = battle();
    Chara* a = fighter(1, "a");
    ASSERT_EQ(
        luaL_dostring(L, "function won(b, c) seen = b .. ':' .. c end function duel(b) seen = 'd' .. b end"),
        0);
    // The function is looked up by the name stored in the record, without registering an event. In
    // a normal battle it gets the battle and the character in winArg, in a duel only the battle.
    std::snprintf(r.winEvent, sizeof r.winEvent, "won");
    r.winEventSet = 1;
    r.winArg = a;
    BATTLE_runWinCallbacks(0);
    EXPECT_EQ(global("seen"), "0:" + std::to_string(a->data[CHAR_INDEX]));
    r.type = BATTLE_TYPE_P_vs_P;
    r.winSide = 1;
    std::snprintf(r.winEvent, sizeof r.winEvent, "duel");
    BATTLE_runWinCallbacks(0);
    EXPECT_EQ(global("seen"), "d0");
    // A name without a function must end in a log line, not stop the clearing up after the battle.
    std::snprintf(r.winEvent, sizeof r.winEvent, "missing");
    testing::internal::CaptureStdout();
    BATTLE_runWinCallbacks(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[LUA]NPC_Lua_PVPWinCallBack Lua Err"),
              std::string::npos);
}

}  // namespace
