// Stored battle commands: the second command a player with a battle pet tries to give itself, and
// the counters a stored command keeps for the rewards (idle turns, the acted flag, a pet's command
// count, the standby pets' idle turns).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_command.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "db/db_replies.h"
#include "support/battle_fixture.h"
#include "test_world_fixture.h"

namespace {

constexpr int kActed = 0x20000;  // battle flag: a command of this turn was more than a basic one
constexpr int kGuard = 2;        // a basic kind
constexpr int kAttack = 4;       // not a basic kind
constexpr int kWait = 2504;

std::vector<int> ClosedByCheats;

class BattleStoredCommand : public battletest::BattleFixture {
  protected:
    // Choosing, with 100 HP and no command yet.
    BattleStoredCommand() : BattleFixture({.defaultRules = true}) {
        look.mode = BATTLE_CHARMODE_C_WAIT;
        look.hp = 100;
        look.fp = -1;
        look.level = -1;
        look.firstCommand = -1;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        GameRules.anitcheatingflg = 0;
        battle = newBattle();
        ASSERT_GE(battle, 0);
        BattleArray[battle].turn = 0;
    }

    // A fighter of `kind` in slot `pos` of side 0.
    Chara* fighter(int pos, int kind = CHAR_TYPEPLAYER) { return BattleFixture::fighter(0, pos, kind); }
    // A pet of `owner` in pet slot `slot` and pet state `state`, fighting in entry `pos` (-1: not
    // in the battle).
    Chara* petOf(Chara* owner, int slot, int state, int pos = -1) {
        Chara* q = pos >= 0 ? fighter(pos, CHAR_TYPEPET) : worldtest::newChara(1, CHAR_TYPEPET);
        if (!q) return nullptr;
        if (pos < 0)
            for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) q->data[s] = -1;
        q->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        q->data[CHAR_BATTLEIDLETURNS] = 0;
        q->data[CHAR_PET_COMMANDCOUNT] = 0;
        return BattleFixture::petOf(owner, slot, q);
    }
    static BattleEntry& entryOf(Chara* c) { return *BattleFixture::entryOf(c); }
};

TEST_F(BattleStoredCommand, APlayerWithABattlePetMayNotGiveASecondCommandItself) {
    const DbReplies saved = DB_getReplies();
    DbReplies replies = saved;
    replies.closeConnection = [](int closing) {
        ClosedByCheats.push_back(closing);
        return false;
    };
    DB_setReplies(replies);
    Chara* a = fighter(0);
    a->data[CHAR_DEFAULTPET] = 0;
    petOf(a, 0, 2, 5);
    for (const int waiting : {0, 2}) {
        GameRules.anitcheatingflg = 1;
        ClosedByCheats.clear();
        for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) a->data[s] = -1;
        entryOf(a).data[BATTLE_ENTRY_WAITTURN] = 0;
        BATTLE_SetCommand(a, kAttack, 10, -1);
        EXPECT_TRUE(ClosedByCheats.empty()) << "the first command is its own";
        entryOf(a).data[BATTLE_ENTRY_WAITTURN] = waiting;
        testing::internal::CaptureStdout();
        BATTLE_SetCommand(a, kAttack, 11, 7300);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string line = "BATTLE CHARA ACTION CHEAT! " + std::string(CHAR_getChar(a, CHAR_CDKEY)) +
                                 " " + std::to_string(a->data[CHAR_REGISTNUMBER]) + " 4 11 7300";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], kAttack);
        EXPECT_EQ(a->data[CHAR_BATTLECOM4], waiting > 0 ? kWait : 0) << "waiting " << waiting;
        EXPECT_EQ(a->data[CHAR_BATTLECOM5], -1);
        EXPECT_EQ(a->data[CHAR_BATTLECOM6], -1);
        EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
        EXPECT_EQ(ClosedByCheats, std::vector<int>{a->data[CHAR_FD]});
    }
    // With the rule off the line is still printed and the command replaced, but nobody is touched.
    GameRules.anitcheatingflg = 0;
    ClosedByCheats.clear();
    entryOf(a).data[BATTLE_ENTRY_WAITTURN] = 0;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, kAttack, 11, -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CHARA ACTION CHEAT!"), std::string::npos);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], 0);
    EXPECT_TRUE(ClosedByCheats.empty());
    DB_setReplies(saved);
}

TEST_F(BattleStoredCommand, ACommandCountsIdleTurnsOrMarksTheTurnAsActed) {
    struct Case {
        const char* who;  // "pet player", "player", "pet", "rider pet"
        int kind;
        bool asleep;
        int idleAfter;      // slot 461 of the fighter that holds the command
        bool acted;         // flag 0x20000
        int standbyAfter;   // slot 461 of the player's standby pet
        int commandsAfter;  // a pet's command count
        int modeAfter;
    };
    const Case cases[] = {
        {"pet player", kGuard, false, 1, false, 1, 0, BATTLE_CHARMODE_C_OK},
        {"pet player", kAttack, false, 0, true, 1, 0, BATTLE_CHARMODE_C_OK},
        {"pet player", kGuard, true, 0, false, 1, 0, BATTLE_CHARMODE_C_OK},  // asleep: could not act
        {"player", kGuard, false, 1, false, 1, 0, BATTLE_CHARMODE_C_WAIT},   // a second command is due
        {"player", kAttack, false, 0, true, 1, 0, BATTLE_CHARMODE_C_WAIT},
        {"pet", kGuard, false, 1, false, 0, 1, BATTLE_CHARMODE_C_OK},
        {"pet", kAttack, true, 0, true, 0, 1, BATTLE_CHARMODE_C_OK},
    };
    for (const Case& c : cases) {
        const std::string who = c.who;
        for (BattleEntry& e : BattleArray[battle].side[0].entry) BATTLE_resetEntry(&e);
        Chara* a = fighter(0);
        Chara* standby = petOf(a, 1, 1);
        Chara* holder = a;
        if (who == "pet player") {
            a->data[CHAR_DEFAULTPET] = 0;
            petOf(a, 0, 2, 5);
        } else if (who == "pet") {
            holder = petOf(a, 0, 2, 5);
        }
        entryOf(holder).data[BATTLE_ENTRY_SLEEP] = c.asleep ? 2 : 0;
        BATTLE_SetCommand(holder, c.kind, 10, -1);
        const std::string label = who + " kind " + std::to_string(c.kind) + (c.asleep ? " asleep" : "");
        EXPECT_EQ(holder->data[CHAR_BATTLECOM1], c.kind) << label;
        EXPECT_EQ(holder->data[CHAR_BATTLEIDLETURNS], c.idleAfter) << label;
        EXPECT_EQ((holder->data[CHAR_BATTLEFLG] & kActed) != 0, c.acted) << label;
        EXPECT_EQ(standby->data[CHAR_BATTLEIDLETURNS], c.standbyAfter) << label;
        if (holder != a) {
            EXPECT_EQ(holder->data[CHAR_PET_COMMANDCOUNT], c.commandsAfter) << label;
        }
        EXPECT_EQ(holder->data[CHAR_BATTLEMODE], c.modeAfter) << label;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (Chara* q = CHAR_getPet(a, i)) CHAR_freeChara(q);
        CHAR_freeChara(a);
    }
}

TEST_F(BattleStoredCommand, ARiddenPetCountsACommandOnlyOnceItsRiderIsDecided) {
    Chara* a = fighter(0);
    Chara* q = petOf(a, 0, 2);
    a->data[CHAR_RIDEPET] = 0;
    CHAR_setPtr<Chara>(q, CHAR_PET_RIDER_PTR, a);
    CHAR_setPtr<BattleEntry>(q, CHAR_BATTLEENTRY_PTR, &entryOf(a));
    q->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;

    BATTLE_SetCommand(a, kGuard, 10, -1);
    EXPECT_EQ(q->data[CHAR_BATTLECOM1], kGuard);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], -1);
    EXPECT_EQ(q->data[CHAR_BATTLEIDLETURNS], 1);
    EXPECT_EQ(q->data[CHAR_PET_COMMANDCOUNT], 0);  // its commands are not complete yet

    BATTLE_SetCommand(a, kAttack, 10, -1);
    EXPECT_EQ(q->data[CHAR_BATTLECOM4], kAttack);
    EXPECT_EQ(q->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_EQ(q->data[CHAR_PET_COMMANDCOUNT], 1);
    EXPECT_NE(q->data[CHAR_BATTLEFLG] & kActed, 0);
    EXPECT_EQ(q->data[CHAR_BATTLEIDLETURNS], 1);
}

}  // namespace
