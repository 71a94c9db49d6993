// Enemy speech on the real battle table: the lines of the talk table by event, condition, battle action
// and channel (turn movie, speech buffer, talk to the creator's party), the enemies that never talk, the
// duel that has no speech, and the escaped names and cut texts of the tokens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

constexpr int kAlways = 0;  // condition that always holds
constexpr int kFullHp = 4;  // condition: HP at its maximum
constexpr int kTextBase = 9000;

// One line of a talk row.
struct TalkLine {
    int event;
    int condition;
    int text;
    int size;
    int colour;
};

std::string talkRow(int id, const std::vector<TalkLine>& lines) {
    std::vector<std::string> f(ENEMYMSG_INTNUM, "-1");
    f[ENEMYMSG_ID] = std::to_string(id);
    for (size_t k = 0; k < lines.size(); ++k) {
        f[ENEMYMSG_EVENT1 + k] = std::to_string(lines[k].event);
        f[ENEMYMSG_CONDITION1 + k] = std::to_string(lines[k].condition);
        f[ENEMYMSG_TEXT1 + k] = std::to_string(lines[k].text);
        f[ENEMYMSG_VALUE2_1 + k] = std::to_string(lines[k].size);
        f[ENEMYMSG_VALUE1_1 + k] = std::to_string(lines[k].colour);
    }
    return worldtest::tabs(f);
}

class BattleSpeech : public battletest::BattleFixture {
  protected:
    BattleSpeech() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 6; ++i)
            MSG_setMsgTextOverride(kTextBase + i, ("line " + std::to_string(i)).c_str());
        std::string talk = talkRow(1, {{3, kAlways, kTextBase + 0, 1, 2},
                                       {3, kAlways, kTextBase + 1, 2, 3},
                                       {4, kAlways, kTextBase + 2, -1, -5},
                                       {3, kFullHp, kTextBase + 3, 0, 0},
                                       {25, kAlways, kTextBase + 4, 3, 4}});
        talk += talkRow(2, {{7, kAlways, kTextBase + 5, 1, 1}, {1, kAlways, kTextBase + 0, 0, 0}});
        talk += talkRow(3, {{26, kAlways, kTextBase + 0, 4, 6},
                            {26, kAlways, kTextBase + 1, 3, -1},
                            {26, kAlways, kTextBase + 2, 7, 0},
                            {1, kAlways, kTextBase + 3, 0, 0}});
        talk += talkRow(4, {{3, kAlways, kTextBase + 6, 0, 0}});
        std::snprintf(SetupConfig.enemymsgfile, sizeof SetupConfig.enemymsgfile, "%s",
                      tmp.file("talk.txt").c_str());
        testenv::writeFile(SetupConfig.enemymsgfile, talk);
        maptest::captured([] { ASSERT_EQ(ENEMY_readEnemyMsgFile(), 1); });
        resetActionState();
    }
    void TearDown() override {
        for (int i = 0; i <= 6; ++i) MSG_setMsgTextOverride(kTextBase + i, nullptr);
        BattleFixture::TearDown();
    }
    // An enemy in slot `pos` of side 1 with talk id `msg` and battle action `action`, HP below its maximum.
    Chara* enemy(int pos, int msg, int action = -1) {
        Chara* e = fighter(1, pos, CHAR_TYPEENEMY);
        e->data[CHAR_ENEMY_MSG] = msg;
        e->data[CHAR_ENEMY_BATTLEACTION] = action;
        e->data[CHAR_HP] = 500;
        name(e, "Orc");
        return e;
    }
};

TEST_F(BattleSpeech, BeforeItsActionAnEnemySaysEveryLineOfTheEventWhoseConditionHolds) {
    enemy(2, 1);
    QueuedRandom q;
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 3, 12), 1);
    // Lines 1 and 2 in their order; line 4 asks for full HP.
    EXPECT_EQ(movie(), "CHT|C|2|1|30|Orc: line 0|CHT|C|3|2|30|Orc: line 1|");
    EXPECT_EQ(speech(), "");
}

TEST_F(BattleSpeech, NegativeColourAndSizeAreShownAsZero) {
    enemy(0, 1);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 4, 10), 1);
    EXPECT_EQ(movie(), "CHT|A|0|0|30|Orc: line 2|");
}

TEST_F(BattleSpeech, WhoNeverTalks) {
    struct Case {
        const char* what;
        int msg;
        int kind;
        int type;
    };
    const Case cases[] = {
        {"message id -1", -1, CHAR_TYPEENEMY, BATTLE_TYPE_NORMAL},
        {"no row for the id", 77, CHAR_TYPEENEMY, BATTLE_TYPE_NORMAL},
        {"not an enemy", 1, CHAR_TYPEPET, BATTLE_TYPE_NORMAL},
        {"a battle between players", 1, CHAR_TYPEENEMY, BATTLE_TYPE_P_vs_P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearBuffers();
        Chara* e = enemy(0, c.msg);
        e->data[CHAR_WHICHTYPE] = c.kind;
        BattleArray[battle].type = c.type;
        for (int event : {1, 2, 3, 4, 25}) EXPECT_EQ(BATTLE_EnemyTalk(battle, event, 10), -1);
        EXPECT_EQ(movie(), "");
        EXPECT_EQ(speech(), "");
        BattleArray[battle].type = BATTLE_TYPE_NORMAL;
    }
    clearBuffers();
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 3, 15), -1);  // nobody in the entry
    EXPECT_EQ(BATTLE_EnemyTalk(-1, 1, -1), -1);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleSpeech, TheActionEventsNeedTheEnemysBattleAction) {
    enemy(0, 2, 1);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 5, 10), -1);  // before action 0
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 7, 10), 1);  // before action 1
    EXPECT_EQ(movie(), "CHT|A|1|1|30|Orc: line 5|");
    clearBuffers();
    enemy(0, 2, -1);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 7, 10), -1);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleSpeech, AKnockedOutEnemySpeaksIntoTheSpeechBufferOnlyWithABattleAction) {
    enemy(0, 1, -1);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 25, 10), -1);
    EXPECT_EQ(speech(), "");
    enemy(0, 1, 0);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 25, 10), 1);
    EXPECT_EQ(speech(), "CHT|A|4|3|0|Orc: line 4|");
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleSpeech, TheTurnEventsLetEveryEnemyOfTheEnemySideSpeakUnderItsOwnEntry) {
    enemy(1, 2);
    enemy(3, 1);  // no line for event 1
    enemy(4, 3);
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 1, -1), 1);
    EXPECT_EQ(movie(), "CHT|B|0|0|30|Orc: line 0|CHT|E|0|0|30|Orc: line 3|");
    clearBuffers();
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 2, -1), -1);
    EXPECT_EQ(movie(), "");
}

TEST_F(BattleSpeech, AtTheBattleStartTheCreatorsPartyHearsTheLinesAsTalk) {
    Chara* a = fighter(0, 0);
    const int afd = fd;
    BattleArray[battle].creator = a;
    enemy(0, 3);
    clearSent();
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 26, 10), 1);
    EXPECT_EQ(movie(), "");
    EXPECT_EQ(speech(), "");
    const auto talk = zdr(afd);
    ASSERT_EQ(talk.size(), 3u);
    // Size 4 is shown as 1, 3 as 0, 7 stays; a negative colour is 0.
    EXPECT_EQ(talk[0].color, 6);
    EXPECT_EQ(talk[0].size, 1);
    EXPECT_NE(talk[0].text.find("line 0"), std::string::npos) << talk[0].text;
    EXPECT_EQ(talk[1].color, 0);
    EXPECT_EQ(talk[1].size, 0);
    EXPECT_EQ(talk[2].size, 7);

    // Without a creator nobody hears anything.
    BattleArray[battle].creator = nullptr;
    clearSent();
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 26, 10), -1);
    EXPECT_TRUE(zdr(afd).empty());
}

TEST_F(BattleSpeech, TheNameIsEscapedAndALongTextIsCutAtACharacterBoundary) {
    Chara* e = enemy(0, 4);
    name(e, "A|b");
    // One single byte and 300 double-byte characters: 511 bytes keep the single byte and 255 pairs.
    std::string text = "x";
    for (int i = 0; i < 300; ++i) text += "\xB0\xA1";
    MSG_setMsgTextOverride(kTextBase + 6, text.c_str());
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 3, 10), 1);
    EXPECT_EQ(movie(), "CHT|A|0|0|30|A\\zb: " + text.substr(0, 511) + "|");

    // Only pairs: the one that would split stays out (510 bytes).
    clearBuffers();
    text.erase(0, 1);
    MSG_setMsgTextOverride(kTextBase + 6, text.c_str());
    EXPECT_EQ(BATTLE_EnemyTalk(battle, 3, 10), 1);
    EXPECT_EQ(movie(), "CHT|A|0|0|30|A\\zb: " + text.substr(0, 510) + "|");
}

}  // namespace
