// Rebirth in battle: switching the reborn form on while card time remains (the token, the status
// token and the flags), switching it off, the refusals, and the action dispatch of the command.

#include <gtest/gtest.h>

#include <string>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "battle/battle_turn.h"
#include "char/char_base.h"
#include "support/battle_fixture.h"
#include "test_map_fixture.h"

namespace {

using battletest::hex;

constexpr int kImage = 100020;
constexpr int kRebirthImage = 101500;  // the reborn form's own base image
constexpr int kAttr = 3;

// Each case puts one fighter in entry 0, switches it with BATTLE_Rebirth or the dispatched
// command, and compares the movie text and the character's flags. The buffers are cleared in
// SetUp, so movie() holds nothing but what the case itself wrote.
class BattleRebirth : public battletest::BattleFixture {
  protected:
    BattleRebirth() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        clearBuffers();
    }
    // A reborn player in entry 0 with `time` seconds of card time.
    Chara* reborn(int time) {
        Chara* c = fighter(0, 0);
        c->data[CHAR_FEVERHAVETIME] = time;
        c->data[CHAR_REBIRTHLEVEL] = 0;
        c->data[CHAR_REBIRTHATTR] = kAttr;
        c->data[CHAR_BASEBASEIMAGENUMBER] = kImage;  // bare-handed: the displayed image is the base one
        c->data[CHAR_BASEIMAGENUMBER] = kImage;
        c->data[CHAR_REBIRTHBASEIMAGE] = kRebirthImage;
        c->data[CHAR_REBIRTHFLAG] = 0;
        c->data[CHAR_REBIRTHVIEW] = 0;
        return c;
    }
};

TEST_F(BattleRebirth, SwitchingOnWritesTheTokenAndPaysCardTime) {
    // 1000 seconds are enough to pay for the switch: 900 remain, and the 100 taken are the hex 64
    // of the BST token.
    Chara* c = reborn(1000);
    EXPECT_EQ(BATTLE_Rebirth(battle, 0, 1), 1);
    EXPECT_EQ(movie(), "REB|a0|f80000|g" + hex(kRebirthImage) + "|a" + hex(kAttr) + "|BST|a0|t64|");
    // Switching on leaves the flag at 2. The switching-off case starts from 1, so code that asks
    // whether the form is on has to accept both values.
    EXPECT_EQ(c->data[CHAR_REBIRTHFLAG], 2);
    EXPECT_EQ(c->data[CHAR_REBIRTHVIEW], 1);
    EXPECT_EQ(c->data[CHAR_FEVERHAVETIME], 900);
}

TEST_F(BattleRebirth, SwitchingOnTwiceOrWithoutTimeChangesNothing) {
    Chara* c = reborn(0);
    EXPECT_EQ(BATTLE_Rebirth(battle, 0, 1), -1);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(c->data[CHAR_REBIRTHFLAG], 0);
    c->data[CHAR_FEVERHAVETIME] = 500;
    ASSERT_EQ(BATTLE_Rebirth(battle, 0, 1), 1);
    // Drops the token of the successful switch, so the empty movie text below speaks for the
    // refused second call alone.
    clearBuffers();
    EXPECT_EQ(BATTLE_Rebirth(battle, 0, 1), -1);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleRebirth, SwitchingOffWritesTheShorterToken) {
    Chara* c = reborn(1000);
    EXPECT_EQ(BATTLE_Rebirth(battle, 0, 0), -1) << "off while off";
    EXPECT_EQ(movie(), "");
    c->data[CHAR_REBIRTHFLAG] = 1;
    c->data[CHAR_REBIRTHVIEW] = 1;
    EXPECT_EQ(BATTLE_Rebirth(battle, 0, 0), 1);
    // The way back names the ordinary base image and has neither the attribute field nor a BST
    // token.
    EXPECT_EQ(movie(), "REB|a0|f0|g" + hex(kImage) + "|");
    EXPECT_EQ(c->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(c->data[CHAR_REBIRTHVIEW], 0);
}

TEST_F(BattleRebirth, OnlyAPlayerCanSwitch) {
    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    // Card time is given so that the refusal can come from the character's type alone.
    e->data[CHAR_FEVERHAVETIME] = 1000;
    int result = 0;
    const std::string out = maptest::captured([&] { result = BATTLE_Rebirth(battle, 10, 1); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("Rebirth Error!  Character type is wrong! (2)"), std::string::npos) << out;
    EXPECT_EQ(e->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(BATTLE_Rebirth(battle, 3, 1), -1) << "an empty entry";
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleRebirth, ARidingPlayersEntryAnswersWithItsPetAndIsRefused) {
    Chara* c = reborn(1000);
    Chara* pet = petOf(c, 0);
    ASSERT_NE(pet, nullptr);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    // Riding pet slot 0 makes the lookup of entry 0 answer with the pet, so the type check meets a
    // pet although a player with enough card time sits there.
    c->data[CHAR_RIDEPET] = 0;
    int result = 0;
    const std::string out = maptest::captured([&] { result = BATTLE_Rebirth(battle, 0, 1); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("Rebirth Error!  Character type is wrong! (3)"), std::string::npos) << out;
    EXPECT_EQ(c->data[CHAR_REBIRTHFLAG], 0);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleRebirth, TheCommandSwitchesThroughTheDispatch) {
    Chara* c = reborn(1000);
    command(c, BATTLE_COM_REBIRTH, 1);
    // A count other than 0 beforehand makes it visible that the dispatched command resets it.
    BattleTurnEntryCounts[0] = 4;
    act(c, 0);
    EXPECT_EQ(c->data[CHAR_REBIRTHFLAG], 2);
    EXPECT_EQ(movie().find("REB|a0|f80000|"), 0u) << movie();
    EXPECT_EQ(BattleTurnEntryCounts[0], 0);
}

}  // namespace
