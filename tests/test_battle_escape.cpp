// The escape command: the chance against the opposing side, the roll and the script's word on it,
// the escape item and the escape skill of players, surprise and duels, and what leaves the battle,
// driven in-process with the battle's random draws served from a queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;
using battletest::Range;

constexpr int kJob = 1;
constexpr int kEscapeSkill = 1008;
// The number after "SR:" is the success chance that the skill tests roll against, so their border
// values 59 and 60 depend on this technique's row in SetUp.
constexpr int kEscapeTech = 0x700;      // level 1, "SR:60"
constexpr int kHighEscapeTech = 0x701;  // level 9: above what the job allows
constexpr int kEscapeItemEffect = 16;
constexpr int kBagSlot = 9;
constexpr int kMsgItemEscape = 352;
constexpr int kMsgSkillChance = 353;
constexpr int kMsgEscaped = 634;
constexpr int kMsgEscapeFailed = 635;

// Side 0 holds the level 20 hero and side 1 the level 30 foe. A test queues the draws, runs
// escape, and reads the outcome from the movie and from who is still seated. The computed chance
// itself shows only in the debug messages, so tests on the formula switch those on and compare
// whole lines.
class BattleEscape : public battletest::BattleFixture {
  protected:
    BattleEscape() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        // The skill level row gives this job level 5 in the escape skill. That admits the level 1
        // technique and shuts out the level 9 one, which would otherwise succeed with its 100.
        readSkillFiles({.jobs = worldtest::jobRow("Runner", kJob),
                        .skills = worldtest::skillRow({"Escape", kEscapeSkill, 1, 0, 1}),
                        .skillExp = skillExpRow(2),
                        .skillLv = worldtest::tabs({"1", num(kEscapeSkill), num(kJob), "5"}),
                        .techs = worldtest::techRow({.name = "Flee",
                                                     .id = kEscapeTech,
                                                     .skill = kEscapeSkill,
                                                     .level = 1,
                                                     .option = "SR:60"}) +
                                 worldtest::techRow({.name = "Vanish",
                                                     .id = kHighEscapeTech,
                                                     .skill = kEscapeSkill,
                                                     .level = 9,
                                                     .option = "SR:100"})});
        // A fatal assertion inside a helper only leaves that helper, so SetUp has to stop by
        // itself when the skill files could not be read.
        if (HasFatalFailure()) return;
        openBareScript();
        clearBuffers();
        // The level in look applies to the fighters made after it, so it is set anew before each
        // one.
        look.level = 20;
        hero = fighter(0, 0);
        name(hero, "Ann");
        hero->data[CHAR_MAINJOB] = kJob;
        hero->data[CHAR_JOBANCESTRY] = -1;
        // Luck counts three points each in the chance, so this value adds 6.
        hero->data[CHAR_CURRENTLUCK] = 2;
        // The new hero gets the battle info flag here. Tests that build another hero and read
        // debug lines have to set it again.
        hero->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
        look.level = 30;
        foe = fighter(1, 0, CHAR_TYPEENEMY);
        name(foe, "Wolf");
        // Messages from seating the fighters are dropped, so a test sees only what its own
        // commands send.
        clearSent();
    }
    // An escape item of `remain` uses in bag slot `slot` of the hero.
    int escapeItem(int remain, int slot = kBagSlot, int leak = 1) {
        // The last argument marks the item as judged; with 0 it lies in the bag unjudged and is no
        // help.
        const int item = worldtest::makeItem(2020, 20, remain, 5, leak);
        // This effect makes it an escape item. Another item of type 20 without it does nothing.
        ITEM_setInt(item, ITEMSET_SPECIALEFFECT, kEscapeItemEffect);
        CHAR_setItemIndex(__FILE__, __LINE__, hero, slot, item);
        return item;
    }
    // Techniques beyond the job's level can be taught as well, because the choice among them is
    // made when the escape runs, not here.
    void learnEscape(std::vector<int> techs = {kEscapeTech}) {
        worldtest::setSkillSlot(hero, 2, kEscapeSkill, 1, 0, techs);
    }
    // The entry must be the seat of who. Entries count through both sides, so the first seat of
    // side 1 is 10, which the movie writes as A.
    void escape(Chara* who, int entry) {
        command(who, BATTLE_COM_ESCAPE, -1);
        act(who, entry);
    }
    bool inBattle(Chara* c) const { return BATTLE_getCharaEntryPos(battle, c) >= 0; }
    // This reads the current hero's messages, including those about other fighters: the enemy test
    // finds the wolf's lines here.
    std::vector<std::string> debugLines() { return systemMessages(fd_of(hero)); }
    static int fd_of(Chara* c) { return c->data[CHAR_FD]; }
    // The chance is part of the text, so finding the exact line proves the computed number and not
    // only the outcome.
    std::string escaped(const char* who, int chance) {
        return TRANSLATE_format(nullptr, 0, kMsgEscaped, who, chance);
    }
    std::string stayed(const char* who, int chance) {
        return TRANSLATE_format(nullptr, 0, kMsgEscapeFailed, who, chance);
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    Chara* hero = nullptr;
    Chara* foe = nullptr;
};

// ---- the chance and the roll --------------------------------------------------------------------------

TEST_F(BattleEscape, APlayerGetsAwayWhenTheRollIsBelowTheChanceAgainstTheHighestFoe) {
    SetupConfig.battledebugmsg = 1;
    // (20 - 30) / 2 + 30 + 2 x 3 = 31: the roll 30 gets away, 31 does not.
    struct Case {
        int roll;
        const char* result;
    };
    // The failing roll comes first because a hero who got away could not try again. A roll of 31
    // against a chance of 31 fails, so the roll has to be lower, not equal.
    for (const Case& c : {Case{31, "f0|"}, Case{30, "f1|"}}) {
        SCOPED_TRACE(c.roll);
        clearBuffers();
        clearSent();
        QueuedRandom q;
        q.push(c.roll);
        escape(hero, 0);
        EXPECT_EQ(movie(), std::string("ESC|e0|") + c.result);
        // The roll runs from 1 to 99, so a chance of 100 cannot fail and a chance of 1 cannot
        // succeed.
        EXPECT_EQ(q.asked(), (std::vector<Range>{{1, 99}}));
    }
    // Leaving the seat is not the whole result: the character must also be in its final battle
    // mode and carry the escaped flag.
    EXPECT_FALSE(inBattle(hero));
    EXPECT_EQ(hero->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
    EXPECT_TRUE(hero->data[CHAR_BATTLEFLG] & CHAR_BATTLEFLG_ESCAPED);
}

TEST_F(BattleEscape, EveryAttemptAddsThirtyAndTheLevelsCountFromTheWholeOpposingSide) {
    SetupConfig.battledebugmsg = 1;
    look.level = 40;
    // The level 30 foe from SetUp stays seated, so the 40 in the formula shows that the highest
    // level on the side counts, not the first one found.
    fighter(1, 3, CHAR_TYPEENEMY);
    QueuedRandom q;
    // 99 is not below even the third chance of 86, so the hero stays for all three attempts and
    // the count can grow.
    q.push(99).push(99).push(99);
    for (int attempt = 1; attempt <= 3; ++attempt) escape(hero, 0);
    const auto lines = debugLines();
    // (20 - 40) / 2 + 30 + 6 = 26, then 56 and 86.
    EXPECT_TRUE(has(lines, stayed("Ann", 26))) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, stayed("Ann", 56)));
    EXPECT_TRUE(has(lines, stayed("Ann", 86)));
    // The attempts are counted in the battle entry, which is where the extra 30 for each further
    // try comes from.
    EXPECT_EQ(entryOf(hero)->data[BATTLE_ENTRY_ESCAPE], 3);
}

TEST_F(BattleEscape, TheChanceFollowsTheOpposingSideLuckAndInanimateEnemies) {
    SetupConfig.battledebugmsg = 1;
    struct Case {
        const char* what;
        int luck;
        bool inanimateSecond;
        bool emptySide;
        int chance;
    };
    // With the foe at level 30 the rows come to 40, 28, 131 and 100. In the third, the doll turns
    // the highest level so far, 30, into -170, and half of 20 + 170 is 95. The doll's own level of
    // 90 plays no part.
    const Case cases[] = {
        {"luck held at 5", 9, false, false, (20 - 30) / 2 + 30 + 15},
        {"luck below 1 counts 1", -3, false, false, (20 - 30) / 2 + 30 + 3},
        {"an inanimate enemy: the highest so far less 200", 2, true, false, (20 + 170) / 2 + 30 + 6},
        {"nobody opposite", 2, false, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row needs a fresh field, because a hero who got away is no longer seated and the
        // attempt count would raise the next chance.
        clearField(Seated::freed);
        clearSent();
        look.level = 20;
        hero = fighter(0, 0);
        name(hero, "Ann");
        hero->data[CHAR_CURRENTLUCK] = c.luck;
        hero->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
        if (!c.emptySide) {
            look.level = 30;
            fighter(1, 0, CHAR_TYPEENEMY);
            if (c.inanimateSecond) {
                look.level = 90;
                Chara* doll = fighter(1, 1, CHAR_TYPEENEMY);
                doll->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_NOLIFE;
                look.level = 90;
                fighter(1, 2, CHAR_TYPEENEMY);  // after the doll: not looked at
            }
        }
        QueuedRandom q;
        q.push(99);
        escape(hero, 0);
        const auto lines = debugLines();
        // The roll is always 99, so only the chances 100 and 131 get away; the expected message
        // follows from the chance alone.
        EXPECT_TRUE(has(lines, c.chance > 99 ? escaped("Ann", c.chance) : stayed("Ann", c.chance)))
            << ::testing::PrintToString(lines);
    }
}

TEST_F(BattleEscape, AnEnemyEscapesByItsOwnValueAndItsAttempts) {
    SetupConfig.battledebugmsg = 1;
    // The value is added to 30 for each attempt, and the result is held at 1 or more. The first
    // try gives -20 and so 1, the second gives 10.
    foe->data[CHAR_ENEMY_ESCAPE] = -50;
    QueuedRandom q;
    q.push(1).push(9);
    escape(foe, 10);  // max(30 - 50, 1) = 1: the roll 1 fails
    EXPECT_EQ(movie(), "ESC|eA|f0|");
    EXPECT_TRUE(inBattle(foe));
    // Only the written text is cleared. The attempt count stays, and the second chance depends on
    // it.
    clearBuffers();
    escape(foe, 10);  // 60 - 50 = 10
    EXPECT_EQ(movie(), "ESC|eA|f1|");
    EXPECT_FALSE(inBattle(foe));
    const auto lines = debugLines();
    EXPECT_TRUE(has(lines, stayed("Wolf", 1)));
    EXPECT_TRUE(has(lines, escaped("Wolf", 10)));
}

// ---- the script's word ----------------------------------------------------------------------------

TEST_F(BattleEscape, TheEscapeEventOverrulesTheRollWithTheRollAsItsDefault) {
    // The handler notes its three arguments in one string and returns the global answer, so each
    // row can change the verdict without defining the function again.
    ASSERT_EQ(exec("seen = '' function Esc(b, who, rolled) seen = b .. ' ' .. who .. ' ' .. rolled "
                   "return answer end"),
              "");
    NPC_Lua_RegisterEvent("BattleEscapeEvent", "Esc");
    struct Case {
        const char* answer;
        int roll;
        const char* result;
        const char* seen;
    };
    // The rolls 1 and 99 lie far on either side of the chance, so the roll's own verdict is clear
    // and any difference in the movie is due to the script. The last column is that verdict as the
    // handler receives it, 1 for success.
    const Case cases[] = {
        {"1", 99, "f1|", "0"},   // a failed roll let through
        {"0", 1, "f0|", "1"},    // a good roll refused
        {"nil", 1, "f1|", "1"},  // no answer: the roll stands
        {"nil", 99, "f0|", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + num(c.roll));
        clearField(Seated::freed);
        look.level = 20;
        hero = fighter(0, 0);
        look.level = 30;
        fighter(1, 0, CHAR_TYPEENEMY);
        // For "nil" the global is unset, so the handler runs but returns no answer.
        ASSERT_EQ(exec(std::string("answer = ") + c.answer), "");
        QueuedRandom q;
        q.push(c.roll);
        escape(hero, 0);
        EXPECT_EQ(movie(), std::string("ESC|e0|") + c.result);
        EXPECT_EQ(global("seen"), num(battle) + " " + num(hero->data[CHAR_INDEX]) + " " + c.seen);
    }
}

TEST_F(BattleEscape, AHandlerWithoutAScriptStateKeepsTheRoll) {
    NPC_Lua_RegisterEvent("BattleEscapeEvent", "Esc");
    // The event name is still registered but there is no script state left to run it in, so the
    // failed roll must count as if no handler existed.
    closeScript();
    QueuedRandom q;
    q.push(99);
    escape(hero, 0);
    EXPECT_EQ(movie(), "ESC|e0|f0|");
    EXPECT_TRUE(inBattle(hero));
}

// ---- escape items and the escape skill -----------------------------------------------------------------

TEST_F(BattleEscape, TheEscapeItemIsSpentOnAGoodRollAndSavesAFailedOne) {
    // Two uses are given so that spending one leaves the item in its slot. The use is spent even
    // though the roll of 1 would have been enough.
    const int item = escapeItem(2);
    const std::string told = TRANSLATE_format(nullptr, 0, kMsgItemEscape, ITEM_getTrueName(item));
    {
        QueuedRandom q;
        q.push(1);
        escape(hero, 0);
    }
    EXPECT_EQ(movie(), "ESC|e0|f1|");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, hero, kBagSlot), item);
    EXPECT_TRUE(has(systemMessages(fd_of(hero)), told));
    EXPECT_FALSE(inBattle(hero));

    // The last use: a failed roll still gets away and the item is gone.
    clearField(Seated::freed);
    clearSent();
    look.level = 20;
    hero = fighter(0, 0);
    look.level = 30;
    fighter(1, 0, CHAR_TYPEENEMY);
    // Of the two escape items the one in the lower slot is used. It has a single use, so it must
    // vanish from the bag and from the item table alike.
    const int last = escapeItem(1, 12);
    escapeItem(3, 14);  // a second one stays untouched
    QueuedRandom q;
    q.push(99);
    escape(hero, 0);
    EXPECT_EQ(movie(), "ESC|e0|f1|");
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, hero, 12), -1);
    EXPECT_FALSE(ITEM_itemArray[last].used);
    EXPECT_EQ(ITEM_getInt(CHAR_getItemIndex(__FILE__, __LINE__, hero, 14), ITEMSET_REMAIN), 3);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{1, 99}})) << "no skill roll after the item";
}

TEST_F(BattleEscape, AnUnjudgedOrOtherItemDoesNotHelp) {
    escapeItem(2, kBagSlot, 0);
    // This item is judged and has uses left, but lacks the escape effect, while the one above has
    // the effect but is unjudged. Neither condition is enough alone.
    const int other = worldtest::makeItem(2021, 20, 2, 5);
    CHAR_setItemIndex(__FILE__, __LINE__, hero, 10, other);
    QueuedRandom q;
    q.push(99);
    escape(hero, 0);
    EXPECT_EQ(movie(), "ESC|e0|f0|");
    EXPECT_EQ(ITEM_getInt(CHAR_getItemIndex(__FILE__, __LINE__, hero, kBagSlot), ITEMSET_REMAIN), 2);
}

TEST_F(BattleEscape, TheEscapeSkillRollsItsOwnChanceFromTheHighestUsableTechnique) {
    learnEscape({kEscapeTech, kHighEscapeTech});  // level 9 is above the job's 5
    struct Case {
        int roll;
        const char* result;
    };
    // The skill succeeds on a roll below 60. A roll of 60 would have passed with the level 9
    // technique's 100, so its failure shows that technique was passed over.
    for (const Case& c : {Case{60, "f0|"}, Case{59, "f2|"}}) {
        SCOPED_TRACE(c.roll);
        clearBuffers();
        QueuedRandom q;
        // The first draw makes the ordinary roll fail, since the skill is asked only after that.
        // The second draw is the skill's own and runs from 0 to 99.
        q.push(99).push(c.roll);
        escape(hero, 0);
        // An escape by the skill ends in f2, which sets it apart from f1, the result of the roll,
        // the item or the script.
        EXPECT_EQ(movie(), std::string("ESC|e0|") + c.result);
        EXPECT_EQ(q.asked(), (std::vector<Range>{{1, 99}, {0, 99}}));
    }
    EXPECT_FALSE(inBattle(hero));
}

TEST_F(BattleEscape, OnlyAnEscapeWithoutTheItemTrainsTheEscapeSkill) {
    learnEscape();
    struct Case {
        const char* what;
        bool item;
        bool trained;
    };
    for (const Case& c : {Case{"by the roll", false, true}, Case{"by the item", true, false}}) {
        SCOPED_TRACE(c.what);
        // The first case ends with the hero gone, so it is seated again for the second. It keeps
        // the skill learned above.
        if (!inBattle(hero)) seat(battle, 0, 0, hero);
        hero->data[CHAR_BATTLESKILLEXP] = 0;
        if (c.item) escapeItem(2);
        clearBuffers();
        QueuedRandom q;
        // The roll succeeds in both cases. What keeps the skill untrained in the second is that
        // the item was used, not that the roll failed.
        q.push(1);
        escape(hero, 0);
        EXPECT_EQ(movie(), "ESC|e0|f1|");
        EXPECT_FALSE(inBattle(hero));
        EXPECT_EQ(hero->data[CHAR_BATTLESKILLEXP] > 0, c.trained);
    }
}

TEST_F(BattleEscape, WithTheDebugSwitchTheSkillChanceIsShownInTheMovie) {
    learnEscape();
    CHAR_setWorkFlg(__FILE__, __LINE__, hero, CHAR_WORKFLG_DEBUGMODE, 1);
    QueuedRandom q;
    // Both draws fail, the second because 99 is not below 60, so the chance is shown for a failed
    // skill roll too.
    q.push(99).push(99);
    escape(hero, 0);
    EXPECT_EQ(movie(), std::string("ESC|e0|CHT|14|4|3|0|") +
                           TRANSLATE_format(nullptr, 0, kMsgSkillChance, 1, 60) + "f0|");
}

TEST_F(BattleEscape, AnEscapeSkillWithoutUsableTechniqueHasNoChance) {
    learnEscape({kHighEscapeTech});
    QueuedRandom q;
    // A roll of 0 would beat any chance above zero, so the failure shows that the skill has none
    // when its only technique is above the job's level.
    q.push(99).push(0);
    escape(hero, 0);
    EXPECT_EQ(movie(), "ESC|e0|f0|");
}

// ---- what leaves, surprise and duels ----------------------------------------------------------------

TEST_F(BattleEscape, APlayerInTheFrontRowTakesItsColumnPartnerAlong) {
    Chara* ally = fighter(0, 2);
    Chara* pet = petOf(ally, 0);
    // Seat 7 lies behind seat 2, five places on, so the pet is the ally's column partner. The
    // fighter in seat 8 and the hero in seat 0 belong to other columns and must stay.
    seat(battle, 0, 7, pet);
    Chara* other = fighter(0, 8);
    QueuedRandom q;
    q.push(1);
    escape(ally, 2);
    EXPECT_EQ(movie(), "ESC|e2|f1|");
    EXPECT_FALSE(inBattle(ally));
    EXPECT_EQ(BATTLE_getEntryChara(battle, 7), nullptr);
    EXPECT_TRUE(inBattle(other));
    EXPECT_TRUE(inBattle(hero));
}

TEST_F(BattleEscape, APetGetsAwayOnlyUnderARider) {
    Chara* pet = petOf(hero, 0);
    seat(battle, 0, 5, pet);
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    QueuedRandom q;
    // The draw is as good as it can be, so the failure comes from being a pet on its own and not
    // from the roll.
    q.push(1);
    escape(pet, 5);
    EXPECT_EQ(movie(), "ESC|e5|f0|");
    EXPECT_TRUE(inBattle(pet));
}

TEST_F(BattleEscape, ASurprisedSideLetsEveryoneGoWithoutARoll) {
    // The flag goes on the side opposite the hero, so it is the escaping side that profits from
    // the surprise.
    BattleArray[battle].side[1].flags |= 1;
    Chara* pet = petOf(hero, 0);
    seat(battle, 0, 5, pet);
    QueuedRandom q;  // no draws
    escape(pet, 5);
    EXPECT_EQ(movie(), "ESC|e5|f0|") << "a pet without a rider stays";
    clearBuffers();
    escape(hero, 0);
    EXPECT_EQ(movie(), "ESC|e0|f1|");
    EXPECT_FALSE(inBattle(hero));
    // The pet was refused on its own command, yet leaves with the hero because seat 5 is in the
    // hero's column.
    EXPECT_FALSE(inBattle(pet));
    EXPECT_TRUE(q.asked().empty());
}

TEST_F(BattleEscape, ADuelAlwaysLetsGoAndAfterTheFirstTurnCostsDuelPoints) {
    for (int turn : {0, 1}) {
        SCOPED_TRACE(turn);
        clearField(Seated::freed);
        BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
        BattleArray[battle].turn = turn;
        // The flags are cleared for each turn, so a knockout flag seen below can only come from
        // the escape in that round of the loop.
        BattleArray[battle].flags = 0;
        hero = fighter(0, 0);
        hero->data[CHAR_DUELPOINT] = 100;
        fighter(1, 0);
        QueuedRandom q;  // no draws
        escape(hero, 0);
        EXPECT_EQ(movie(), "ESC|e0|f1|");
        EXPECT_FALSE(inBattle(hero));
        EXPECT_TRUE(q.asked().empty());
        // The cost is checked through the battle's knockout flag: an escape in turn 0 leaves it
        // unset, one in turn 1 sets it.
        EXPECT_EQ((BattleArray[battle].flags & BATTLE_FLG_DUELKNOCKOUT) != 0, turn > 0);
    }
}

TEST_F(BattleEscape, AnEmptyEntryWritesNothing) {
    // BATTLE_Escape is called directly because there is no character to give a command to. The
    // three calls cover an empty seat, a battle index below zero and an entry number past the
    // seats.
    BATTLE_Escape(battle, 4);
    BATTLE_Escape(-1, 0);
    BATTLE_Escape(battle, 99);
    EXPECT_EQ(movie(), "");
}

}  // namespace
