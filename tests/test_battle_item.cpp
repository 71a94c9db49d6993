// Items used up in battle: one unit taken with its ITEM log line, and the bomb thrown through the
// normal attack as the technique of its level, in-process with the battle's draws pinned and the
// turn movie read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "battle/battle_action.h"
#include "battle/battle_movie.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

constexpr int kWarrior = 1;
constexpr int kThrowing = 60;  // the skill whose technique list holds the bomb technique
constexpr int kBombSkill = 200200;
// A thrown bomb's technique is the base id plus its level minus one: 200200 + 3 - 1 = 200202,
// which the movie prints in hexadecimal as 30E0A.
constexpr int kBomb3 = 200202;  // the throw of a level-3 bomb
constexpr int kBomb3Fp = 7;
constexpr int kBombType = 51;
constexpr int kSlot = 8;
// Entries are numbered through both sides, ten to a side, so position 0 of side 1 is entry 10 and
// position 1 is entry 11.
constexpr int kEnemyEntry = 10;
constexpr int kAllOfSide1 = 41;  // the target code of every fighter of side 1

// Each test starts from the same scene: a warrior who can throw in entry 0, one enemy without
// defence in entry 10, an empty movie and an open item log. A test then puts a stack in the bag
// with bombs(), throws it, and reads the outcome from the movie, the log and the fields of both
// fighters.
class BattleItem : public battletest::BattleFixture {
  protected:
    BattleItem() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        worldtest::setSkillRules();
        GameRules.maxskillnum = 21;
        using worldtest::tabs;
        const auto n = [](int v) { return std::to_string(v); };
        readSkillFiles(
            {.jobs = worldtest::jobRow("Warrior", kWarrior),
             .skills = worldtest::skillRow({"Throwing", kThrowing, 1, 10, 1}),
             .skillExp = skillExpRow(10),
             .skillLv = tabs({"1", n(kThrowing), n(kWarrior), "10"}),
             .techs =
                 worldtest::techRow(
                     {.name = "Bombs", .id = kBombSkill, .skill = kThrowing, .level = 1, .forcePoint = 1}) +
                 worldtest::techRow({.name = "Big bomb",
                                     .id = kBomb3,
                                     .skill = kThrowing,
                                     .level = 1,
                                     .forcePoint = kBomb3Fp})});
        // A fatal assertion inside the base SetUp or the file reader returns from that function
        // alone, so the failure is asked for here before the fighters are built on rules that were
        // not read.
        if (HasFatalFailure()) return;
        openBareScript();
        thrower = fighter(0, 0);
        thrower->data[CHAR_MAINJOB] = kWarrior;
        thrower->data[CHAR_JOBANCESTRY] = -1;
        thrower->data[CHAR_HAVESKILLLIMIT] = 2;
        thrower->data[CHAR_ATTACK] = 100;
        // The skill lists just the base technique 200200. A level-3 bomb still flies as 200202, so
        // the list is matched against the base id and not against the technique of the level.
        worldtest::setSkillSlot(thrower, 1, kThrowing, 1, 0, {kBombSkill});
        enemy = fighter(1, 0, CHAR_TYPEENEMY);
        enemy->data[CHAR_DEFENCE] = 0;
        // The movie and the action rates are globals that outlive a test. Rates of 1 leave the
        // damage unscaled.
        BATTLE_movieClear();
        BATTLE_actionDamageRate = 1.0f;
        BATTLE_actionDamageUpRate = 1.0f;
        BATTLE_actionWeaponMotion = 0;
        openItemLog();
    }
    // A stack of bombs of `level` in the thrower's first bag slot, aimed at the enemy.
    int bombs(int level, int remain = 2, int type = kBombType) {
        const int item = worldtest::makeItem(20109, type, remain, 10);
        ITEM_setInt(item, ITEMSET_LEVEL, level);
        // The link is made both ways: the bag slot holds the item's index and the item points back
        // to its carrier.
        CHAR_setItemIndex(__FILE__, __LINE__, thrower, kSlot, item);
        ITEM_setCharPointer(item, thrower);
        // The command starts as BATTLE_COM_ITEM, so a later BATTLE_COM_THROWITEM proves that the
        // throw itself rewrote it.
        command(thrower, BATTLE_COM_ITEM, kEnemyEntry, 0);
        return item;
    }
    Chara* thrower = nullptr;
    Chara* enemy = nullptr;
};

TEST_F(BattleItem, ALevelThreeBombIsThrownAsItsTechniqueAndUsedUp) {
    thrower->data[CHAR_FP] = 50;
    // 33 and 44 are marks: both fields must hold the same numbers once the throw is over, whatever
    // the attack does with them on its way.
    thrower->data[CHAR_TECHATTACK] = 33;
    thrower->data[CHAR_CURRENTCRITICAL] = 44;
    const int item = bombs(3);
    QueuedRandom q;
    // Draws that were not queued get this high answer, so the outcome does not vary from run to
    // run.
    q.setFallback(10000);
    ITEM_useBomb(thrower, thrower, kSlot, -1);
    const std::string m = BATTLE_movieText();
    // rfind with position 0 is a test for the beginning of the text. After the technique id, f7 is
    // its cost of 7 FP.
    EXPECT_EQ(m.rfind("SKL|s30E0A|f7|i49|l1E|pFFFFFFFF|w0|a0|", 0), 0u) << m;
    EXPECT_EQ(m.substr(m.size() - 3), "FF|") << m;
    // The damage is not pinned here, so the check is just that some of the starting 1000 HP is
    // gone.
    EXPECT_LT(enemy->data[CHAR_HP], 1000);
    EXPECT_EQ(thrower->data[CHAR_FP], 50 - kBomb3Fp);
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
    EXPECT_EQ(thrower->data[CHAR_BATTLECOM1], BATTLE_COM_THROWITEM);
    // The third command field ends up with the technique of the bomb's level, not with the base id
    // that the skill lists.
    EXPECT_EQ(thrower->data[CHAR_BATTLECOM3], kBomb3);
    EXPECT_EQ(thrower->data[CHAR_TECHATTACK], 33);
    EXPECT_EQ(thrower->data[CHAR_CURRENTCRITICAL], 44);
    const std::string log = itemLog();
    // One unit is left in the stack, so its log line can still name item 20109. Compare the
    // last-unit test below, where it cannot.
    EXPECT_NE(log.find("ItemDel"), std::string::npos) << log;
    EXPECT_NE(log.find("20109"), std::string::npos) << log;
}

// Each row spoils one condition and leaves the others good, so a refusal can have just that cause.
// The FP row has 6 against the 7 that the level-3 throw costs.
TEST_F(BattleItem, AThrowThatCannotBeMadeKeepsTheBomb) {
    struct Case {
        const char* what;
        bool skill;
        int type, fp, target;
    };
    const Case cases[] = {
        {"no skill lists the bomb technique", false, kBombType, 50, kEnemyEntry},
        {"not an explosive", true, 30, 50, kEnemyEntry},
        {"too little FP", true, kBombType, kBomb3Fp - 1, kEnemyEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        // The list is written anew in each round, because the first row empties it and the later
        // rows need the bomb technique back.
        worldtest::setSkillSlot(thrower, 1, kThrowing, 1, 0,
                                c.skill ? std::vector<int>{kBombSkill} : std::vector<int>{});
        thrower->data[CHAR_FP] = c.fp;
        thrower->data[CHAR_TECHATTACK] = 33;
        thrower->data[CHAR_CURRENTCRITICAL] = 44;
        const int item = bombs(3, 2, c.type);
        QueuedRandom q;
        q.setFallback(10000);
        BATTLE_useAttackItem(thrower, kSlot);
        // An empty movie means that the refusal comes before even the lead of the technique is
        // written.
        EXPECT_EQ(std::string(BATTLE_movieText()), "");
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 2);
        EXPECT_EQ(thrower->data[CHAR_FP], c.fp);
        // The command becomes a throw even when nothing is thrown: it is rewritten ahead of the
        // checks that refuse.
        EXPECT_EQ(thrower->data[CHAR_BATTLECOM1], BATTLE_COM_THROWITEM);
        EXPECT_EQ(thrower->data[CHAR_TECHATTACK], 33);
        EXPECT_EQ(thrower->data[CHAR_CURRENTCRITICAL], 44);
        // The slot is emptied before the item is deleted, so the bag does not keep an index to a
        // freed item, and the next round can fill the same slot.
        CHAR_unsetItem(__FILE__, __LINE__, thrower, kSlot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

TEST_F(BattleItem, ABombOutsideBattleDoesNothing) {
    thrower->data[CHAR_FP] = 50;
    // A level-1 bomb costs 1 FP and its technique is on the skill's list, so neither FP nor skill
    // can be what stops this throw.
    const int item = bombs(1);
    // Changed after the stack and the command are in place, which leaves the battle mode as the
    // sole difference from a throw that works.
    thrower->data[CHAR_BATTLEMODE] = 1;
    ITEM_useBomb(thrower, thrower, kSlot, -1);
    EXPECT_EQ(std::string(BATTLE_movieText()), "");
    EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 2);
}

TEST_F(BattleItem, DeleteUsedItemLogsMinusOneForTheLastUnit) {
    EXPECT_EQ(BATTLE_deleteUsedItem(thrower, kSlot), -1);  // an empty slot
    const int item = bombs(1, 1);
    // The answer is 1 when a unit was taken, against -1 for the empty slot above.
    EXPECT_EQ(BATTLE_deleteUsedItem(thrower, kSlot), 1);
    EXPECT_FALSE(ITEM_itemArray[item].used);
    EXPECT_EQ(thrower->data[CHAR_ITEMINDEX + kSlot], -1);
    const std::string log = itemLog();
    // Taking the last unit frees the item, and the log line then carries -1 where a surviving
    // stack would show its number 20109.
    EXPECT_NE(log.find("\t-1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("20109"), std::string::npos) << log;
    EXPECT_NE(log.find("ItemDel"), std::string::npos) << log;
}

TEST_F(BattleItem, AFallenThrowerStopsTheListButTheBombIsStillSpent) {
    Chara* second = fighter(1, 1, CHAR_TYPEENEMY);
    struct Case {
        const char* what;
        int hp;
        bool secondHit;
    };
    const Case cases[] = {{"standing", 1000, true}, {"knocked out", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BATTLE_movieClear();
        enemy->data[CHAR_HP] = second->data[CHAR_HP] = 1000;
        thrower->data[CHAR_FP] = 50;
        const int item = bombs(3);
        // This replaces the single-target command that bombs() has just given, so it has to come
        // after that call.
        command(thrower, BATTLE_COM_ITEM, kAllOfSide1, 0);
        // HP alone marks the fallen thrower. It is set after the setup and before the throw, so
        // the walk through the targets starts with him already at 0.
        thrower->data[CHAR_HP] = c.hp;
        QueuedRandom q;
        q.setFallback(10000);
        BATTLE_useAttackItem(thrower, kSlot);
        const std::string m = BATTLE_movieText();
        EXPECT_EQ(m.substr(m.size() - 3), "FF|") << m;
        // With the thrower at 0 HP the walk ends before entry 11, so the second enemy keeps its
        // 1000 HP. The closing FF and the spent unit are the same in both rows.
        EXPECT_EQ(second->data[CHAR_HP] < 1000, c.secondHit) << m;
        EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), 1);
        CHAR_unsetItem(__FILE__, __LINE__, thrower, kSlot);
        ITEM_deleteItem(item, __FILE__, __LINE__);
    }
}

}  // namespace
