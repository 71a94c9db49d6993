// The main loop's pass over the battle table: running battles whose turns fall due in the same clock
// second share a per-pass budget of battle work, so a pass that has spent it leaves the other due
// turns to the next passes of that second, and each battle still steps once a second.

#include <gtest/gtest.h>

#include <vector>

#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "core/server.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

class BattlePassTest : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        ASSERT_EQ(BATTLE_InitBattleArray(kBattles), 1);
    }
    void TearDown() override {
        BATTLE_setTurnBudgetUs(1000);
        BATTLE_InitBattleArray(0);
        worldtest::ItemFixture::TearDown();
    }
    // Every record running, its last step in the previous second: each one's turn is due.
    void allDue() {
        for (int u = 0; u < kBattles; ++u) {
            ASSERT_EQ(BATTLE_CreateBattle(), u);
            BattleArray[u].state = BATTLE_STATE_BATTLE;
            BattleArray[u].lastStep = NowTime.sec - 1;
        }
    }
    std::vector<int> stepped() const {
        std::vector<int> out;
        for (int u = 0; u < kBattles; ++u)
            if (BattleArray[u].lastStep == NowTime.sec) out.push_back(u);
        return out;
    }
    static constexpr int kBattles = 3;
};

TEST_F(BattlePassTest, DueTurnsBeyondTheBudgetWaitForTheNextPassesOfTheSecond) {
    allDue();
    BATTLE_setTurnBudgetUs(0);  // every due turn after the first waits
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_runBattleSteps();
    EXPECT_EQ(stepped(), std::vector<int>{0});
    BATTLE_runBattleSteps();
    EXPECT_EQ(stepped(), (std::vector<int>{0, 1}));
    BATTLE_runBattleSteps();
    EXPECT_EQ(stepped(), (std::vector<int>{0, 1, 2}));
    // All have had their step of this second: a further pass of the same second steps none again.
    for (int u = 0; u < kBattles; ++u) BattleArray[u].lastStep = NowTime.sec;
    const int turnsBefore = BattleArray[0].turn;
    BATTLE_runBattleSteps();
    EXPECT_EQ(BattleArray[0].turn, turnsBefore);
}

TEST_F(BattlePassTest, WithinTheBudgetEveryDueTurnStepsInOnePass) {
    allDue();
    BATTLE_setTurnBudgetUs(1000000);
    QueuedRandom q;
    q.setFallback(0);
    BATTLE_runBattleSteps();
    EXPECT_EQ(stepped(), (std::vector<int>{0, 1, 2}));
}

}  // namespace
