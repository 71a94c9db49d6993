// The surprise roll of a new battle on the real battle table: the score from luck, levels and the
// creator's surprise equipment picks a band, one draw of 0-99 decides, and battles that never have a
// surprise draw nothing.

#include <gtest/gtest.h>

#include <string>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "item/item.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

constexpr int kNone = 0;
constexpr int kEnemies = 1;
constexpr int kPlayers = 2;

class BattleSurprise : public battletest::BattleFixture {
  protected:
    BattleSurprise() : BattleFixture({.defaultRules = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        battle = newBattle();
        ASSERT_GE(battle, 0);
    }
    // Players of side 0 with these lucks (all of `level`), enemies of side 1 of `enemyLevel`; the
    // first player created the battle. Called again, it reuses the fighters already seated.
    void sides(std::initializer_list<int> lucks, int level, int enemies, int enemyLevel) {
        int pos = 0;
        for (int luck : lucks) {
            Chara* c = BATTLE_getEntryChara(&BattleArray[battle].side[0].entry[pos]);
            if (!c) c = fighter(0, pos);
            ++pos;
            c->data[CHAR_CURRENTLUCK] = luck;
            c->data[CHAR_LV] = level;
            if (!BattleArray[battle].creator) BattleArray[battle].creator = c;
        }
        for (int i = 0; i < enemies; ++i) {
            Chara* c = BATTLE_getEntryChara(&BattleArray[battle].side[1].entry[i]);
            if (!c) c = fighter(1, i, CHAR_TYPEENEMY);
            c->data[CHAR_LV] = enemyLevel;
        }
    }
    // A worn item of the creator in equipment place `place` with special effect `effect` and the
    // value range lo-hi.
    int wear(int place, int effect, int lo, int hi, int durability = 10, int equipped = 1) {
        Chara* c = BattleArray[battle].creator;
        const int item = worldtest::makeItem(2000 + place, 0);
        ITEM_itemArray[item].part.equipped = equipped;
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECT] = effect;
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE] = lo;
        ITEM_itemArray[item].part.data[ITEMSET_SPECIALEFFECTVALUE2] = hi;
        ITEM_itemArray[item].part.data[ITEMSET_DURABILITY] = durability;
        CHAR_itemIndexes(c)[place] = item;
        return item;
    }
    // The result with `roll` as the one 0-99 draw.
    int roll(int r) {
        QueuedRandom q;
        q.push(r);
        const int got = BATTLE_calcSurprise(battle);
        EXPECT_EQ(q.left(), 0u);
        return got;
    }
};

TEST_F(BattleSurprise, TheScorePicksTheBandOfRates) {
    const struct {
        const char* what;
        int luck, level, enemyLevel;
        int r;
        int want;
    } cases[] = {
        {"score 90: 55 % enemies", 18, 10, 10, 54, kEnemies},
        {"score 90: then 1 % players", 18, 10, 10, 55, kPlayers},
        {"score 90: else none", 18, 10, 10, 56, kNone},
        {"score 1 is band 9 (8 %)", 0, 12, 10, 7, kEnemies},
        {"score 1 is band 9 (7 %)", 0, 12, 10, 14, kPlayers},
        {"score 1 is band 9, none", 0, 12, 10, 15, kNone},
        {"score 0 is band 10 (6 %)", 0, 10, 10, 5, kEnemies},
        {"score 0 is band 10 (10 %)", 0, 10, 10, 15, kPlayers},
        {"score 0 is band 10, none", 0, 10, 10, 16, kNone},
        {"score -60: 6 / 60 %", 0, 10, 130, 65, kPlayers},
        {"score 21 is band 7 (12 % / 3 %)", 4, 12, 10, 12, kPlayers},
        {"average luck 5 keeps the players safe", 5, 10, 10, 12, kNone},
        {"average luck 5: the enemies still can be", 5, 10, 10, 11, kEnemies},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sides({c.luck}, c.level, 1, c.enemyLevel);
        EXPECT_EQ(roll(c.r), c.want);
    }
}

TEST_F(BattleSurprise, AveragesAreTruncatedAndAnEmptySideAveragesZero) {
    // Lucks 5 and 6 average 5 (truncated): the players are never surprised.
    sides({5, 6}, 10, 0, 0);
    // Score 25 + (10 - 0) x 0.5 = 30: band 6 (15 % / 1 %).
    EXPECT_EQ(roll(14), kEnemies);
    EXPECT_EQ(roll(15), kNone);
}

TEST_F(BattleSurprise, NoDrawBelowTheLastBandNorForBattlesWithoutSurprise) {
    sides({0}, 1, 1, 200);  // score -99
    {
        QueuedRandom q;
        EXPECT_EQ(BATTLE_calcSurprise(battle), kNone);
        EXPECT_TRUE(q.asked().empty());
    }
    BattleRecord& rec = BattleArray[battle];
    const struct {
        const char* what;
        int type, flags;
        bool creator;
    } cases[] = {{"a duel", BATTLE_TYPE_P_vs_P, 0, true},
                 {"a special battle", BATTLE_TYPE_NORMAL, BATTLE_FLG_SPECIAL, true},
                 {"no creator", BATTLE_TYPE_NORMAL, 0, false}};
    Chara* creator = rec.creator;
    for (const auto& c : cases) {
        rec.type = c.type;
        rec.flags = c.flags;
        rec.creator = c.creator ? creator : nullptr;
        creator->data[CHAR_CURRENTLUCK] = 18;  // a high score: a draw would be asked for
        QueuedRandom q;
        EXPECT_EQ(BATTLE_calcSurprise(battle), kNone) << c.what;
        EXPECT_TRUE(q.asked().empty()) << c.what;
    }
    EXPECT_EQ(BATTLE_calcSurprise(-1), kNone);
    EXPECT_EQ(BATTLE_calcSurprise(BattleNum), kNone);
}

TEST_F(BattleSurprise, SurpriseEquipmentAddsOrCombinesByTheRuleMode) {
    sides({0}, 10, 1, 10);  // score 0 before the equipment
    wear(0, 4, 30, 30);
    wear(3, 4, 50, 50);
    wear(4, 4, 90, 90, 0);                                       // worn out: counts nothing
    wear(5, 4, 90, 90, 10, 0);                                   // not worn
    wear(6, 3, 90, 90);                                          // another effect
    CHAR_itemIndexes(BattleArray[battle].creator)[7] = 9999999;  // outside the item table: reported
    GameRules.surprisalratemode = 1;  // 100 - 70 x 50 / 100 = 65: band 3 (30 % / 1 %)
    testing::internal::CaptureStdout();
    const int first = roll(29);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, kEnemies);
    EXPECT_NE(printed.find(" err "), std::string::npos) << printed;
    EXPECT_EQ(roll(30), kPlayers);
    GameRules.surprisalratemode = 0;  // 80: band 1 (45 % / 1 %)
    EXPECT_EQ(roll(44), kEnemies);
    EXPECT_EQ(roll(45), kPlayers);
    GameRules.surprisalratemode = 7;  // read as 1
    EXPECT_EQ(roll(30), kPlayers);

    // A drawn contribution, and one beyond 100 held at 100 under mode 1.
    GameRules.surprisalratemode = 1;
    for (int place : {0, 3}) CHAR_itemIndexes(BattleArray[battle].creator)[place] = -1;
    wear(1, 4, 20, 40);
    wear(2, 4, 150, 200);
    QueuedRandom q;
    q.push(25).push(180).push(54);
    EXPECT_EQ(BATTLE_calcSurprise(battle), kEnemies);  // 100: band 0 (55 %)
    EXPECT_EQ(q.asked()[0], battletest::Range(20, 40));
    EXPECT_EQ(q.asked()[1], battletest::Range(150, 200));
}

TEST_F(BattleSurprise, OnlyItemsMarkedWornCountAndEveryBadIndexIsReported) {
    sides({0}, 10, 1, 10);  // score 0 before the equipment
    Chara* creator = BattleArray[battle].creator;
    const struct {
        const char* what;
        int index;  // what equipment place 0 holds, or 1 for a surprise item of 50 marked `equipped`
        int equipped;
        int r;  // the 0-99 draw
        int want;
        bool reported;  // the bad-index line is printed
    } cases[] = {
        {"worn: 50 is band 4 (25 %)", 1, 1, 24, kEnemies, false},
        {"not yet worked out (-1)", 1, -1, 6, kPlayers, false},  // score 0: band 10 (6 % / 10 %)
        {"a mark other than 1", 1, 2, 6, kPlayers, false},
        {"empty", -1, 0, 6, kPlayers, false},
        {"an index below -1", -2, 0, 6, kPlayers, true},
        {"item 0", 0, 0, 6, kPlayers, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHAR_itemIndexes(creator)[0] = -1;
        if (c.index == 1)
            wear(0, 4, 50, 50, 10, c.equipped);
        else
            CHAR_itemIndexes(creator)[0] = c.index;
        testing::internal::CaptureStdout();
        QueuedRandom q;
        q.push(c.r);
        const int got = BATTLE_calcSurprise(battle);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(q.left(), 0u);
        EXPECT_EQ(printed.find(" err ") != std::string::npos, c.reported) << printed;
    }
}

}  // namespace
