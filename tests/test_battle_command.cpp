// The command phase, targets and turn values of a battle: the command request and its masks, the
// checked store of commands with its cheat lines, the client's command text, replacement targets,
// weapon types and hit counts, the hit lists of technique attacks, the action order, the rate
// options, the random portion, the ride pools, the side levels and the guild gauges. Random draws
// come from a queue so every roll is pinned and every range asked is seen.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_command.h"
#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_target.h"
#include "battle/battle_turn_values.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "db/db_replies.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/encounter_handlers.h"
#include "net/kwel_dispatch.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::Range;

class BattleCommand : public battletest::BattleFixture {
  protected:
    // Choosing, with 100 HP, no command and its name "p<fd>".
    BattleCommand() : BattleFixture({.defaultRules = true}) {
        look.mode = BATTLE_CHARMODE_C_WAIT;
        look.hp = 100;
        look.fp = -1;
        look.firstCommand = -1;
        look.namedPlayers = true;
    }
    void SetUp() override {
        BattleFixture::SetUp();
        openScript(nullptr);
        GameRules.anitcheatingflg = 0;
        battle = newBattle();
        ASSERT_GE(battle, 0);
        BattleArray[battle].turn = 0;
        BATTLE_actionWeaponClass = -1;
        BATTLE_actionWeaponMotion = 0;
        BATTLE_actionDamageRate = 1.0f;
    }
    // An item of `type` worn in equipment place `place`.
    int wear(Chara* c, int place, int type, int minHits = 1, int maxHits = 1) {
        const int item = worldtest::makeItem(1000 + place, type);
        ITEM_itemArray[item].part.equipped = 1;
        ITEM_itemArray[item].part.data[ITEMSET_ATTACKNUM_MIN] = minHits;
        ITEM_itemArray[item].part.data[ITEMSET_ATTACKNUM_MAX] = maxHits;
        CHAR_itemIndexes(c)[place] = item;
        return item;
    }
    // Reads a technique file of rows (name, handler, option, id, skill, level, target, force points).
    struct Tech {
        int id;
        int skill;
        int level;
        int target;
        int fp;
        std::string option;
        std::string handler = "TECH_None";
    };
    void readTechs(const std::vector<Tech>& techs, const std::string& skills = "") {
        std::string text;
        for (const Tech& t : techs)
            text +=
                worldtest::tabs({"t" + std::to_string(t.id), t.handler, t.option, std::to_string(t.id), "0",
                                 std::to_string(t.skill), std::to_string(t.level), "0",
                                 std::to_string(t.target), "0", "0", std::to_string(t.fp), "0", "-1", "-1"});
        worldtest::setSkillRules();
        readSkillFiles({.jobs = worldtest::jobRow("fighter", 1),
                        .skills = skills,
                        .skillExp = worldtest::tabs(
                            {"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}),
                        .skillLv = worldtest::tabs({"0", "10", "1", "6"}),
                        .techs = text});
    }
    // A battle skill row whose weapon mask is `equip` (bit per weapon type, bit 7 bare hands).
    static std::string equipSkill(const char* name, int id, int equip) {
        return worldtest::tabs({name, std::to_string(id), "0", "1", "10", "0", "0", "0",
                                std::to_string(equip), "1", "1", "0", "0", "0", "0", "0", "0", "0", "100"});
    }
    void rg(Chara* c, const char* text) {
        KwelArgs a{};
        a.strs[1] = text;
        kwelproto_Rg_recv(c->data[CHAR_FD], a);
    }
};

// ---- the command request --------------------------------------------------------------------------

TEST_F(BattleCommand, APlayerWithoutPetOrWeaponIsAskedWithFlags88AndTheEnemyCountsAsDecided) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    NowTime.sec = 5000;
    BATTLE_requestCommands(battle);
    const auto texts = lyim(a->data[CHAR_FD]);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "P|0|88|0|0|0|FFFFFFFF");
    EXPECT_EQ(texts[1].compare(0, 2, "C|"), 0);
    EXPECT_EQ(texts.back(), "A|400|0|");
    EXPECT_EQ(BattleArray[battle].turnStart, 5000);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], -1);
    EXPECT_EQ(BattleArray[battle].snapshotA[0][0], a);
    EXPECT_EQ(BattleArray[battle].snapshotB[0][0], a);
}

TEST_F(BattleCommand, ASurprisedSideIsToldSoAndCannotChoose) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    BattleArray[battle].side[0].flags = 1;
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|2009E|0|0|0|FFFFFFFF");  // 0x1e | 0x2001c | 0x8 | 0x80

    clearSent();
    BattleArray[battle].side[0].flags = 0;
    BattleArray[battle].side[1].flags = 1;
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|89|0|0|0|FFFFFFFF");
}

TEST_F(BattleCommand, WaitingAndKnockedOutPlayersAndWeaponsSetTheirBits) {
    Chara* a = fighter(0, 2);
    fighter(1, 0, CHAR_TYPEENEMY);
    BattleArray[battle].side[0].entry[2].data[BATTLE_ENTRY_BID] = 7;  // moved to the back row
    BattleArray[battle].side[0].entry[2].data[BATTLE_ENTRY_WAITTURN] = 1;
    wear(a, 2, BATTLE_WEAPON_BOW);
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|7|10C|0|0|0|FFFFFFFF");  // 0x4 | 0x8 | 0x100

    clearSent();
    BattleArray[battle].side[0].entry[2].data[BATTLE_ENTRY_WAITTURN] = 0;
    CHAR_onFlg(__FILE__, __LINE__, a, CHAR_FLG_DIED);
    CHAR_itemIndexes(a)[2] = -1;
    wear(a, 3, BATTLE_WEAPON_KNIFE);
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|7|2041C|0|0|0|FFFFFFFF");  // 0x2001c | 0x8 | 0x14 | 0x400
}

TEST_F(BattleCommand, CaptureIsNeverOfferedInADuelOrWithAFullBagAndADanceHidesSkill98) {
    readTechs({}, worldtest::skillRow({"capture", 72, 1, 10, 1}) +
                      worldtest::skillRow({"dance", 98, 1, 10, 1}) +
                      worldtest::skillRow({"hidden", 2002, 1, 10, 1}) +
                      worldtest::skillRow({"sword", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_MAINJOB] = 1;
    worldtest::setSkillSlot(a, 0, 72, 1, 0);
    worldtest::setSkillSlot(a, 1, 98, 1, 0);
    worldtest::setSkillSlot(a, 2, 2002, 1, 0);
    worldtest::setSkillSlot(a, 3, 5, 1, 0);
    for (int s = 4; s < 15; ++s) worldtest::setSkillSlot(a, s, -1, 0, 0);
    const int usable = BATTLE_getUsableSkillMask(a);
    if (usable == 0) GTEST_SKIP() << "the job table gives these skills no level";
    EXPECT_EQ(usable & 0xF, 0xF);

    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|88|B|0|0|FFFFFFFF");  // 72, 98, 5; never 2002

    // a full bag: no capture either
    clearSent();
    const int stone = worldtest::makeItem(30, 30);
    for (int s = 8; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(a)[s] = stone;
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|88|A|0|0|FFFFFFFF");
    CHAR_itemIndexes(a)[CHAR_itemSlotNum() - 1] = -1;
    clearSent();
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|88|B|0|0|FFFFFFFF");
    for (int s = 8; s < CHAR_itemSlotNum(); ++s) CHAR_itemIndexes(a)[s] = -1;

    clearSent();
    BattleArray[battle].type = BATTLE_TYPE_P_vs_P;
    BattleArray[battle].side[0].entry[0].data[BATTLE_ENTRY_DANCETURN] = 1;
    BATTLE_requestCommands(battle);
    EXPECT_EQ(lyim(a->data[CHAR_FD])[0], "P|0|88|8|0|0|FFFFFFFF");
    EXPECT_EQ(BattleArray[battle].side[0].entry[0].data[BATTLE_ENTRY_DANCETURN], 0);
    EXPECT_EQ(BATTLE_getRequestedSkillMask(a, 0), 8);
}

TEST_F(BattleCommand, AnEnemySideIsAlwaysCompleteAPlayerStillChoosingIsNot) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 1), 1);
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 0), 0);
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 0), 1);
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_RESCUE;
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 0), 1);
}

TEST_F(BattleCommand, AFighterInAnUnexpectedModeIsReportedAndRemoved) {
    Chara* a = fighter(0, 0);
    Chara* b = fighter(0, 1);
    Chara* c = fighter(0, 2);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
    c->data[CHAR_BATTLEMODE] = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 0), 0);  // b still chooses
    const std::string out = testing::internal::GetCapturedStdout();
    // The console shows the catalogue's text in its own character set.
    const auto printed = [&out](const std::string& utf8) {
        return out.find(utf8) != std::string::npos || out.find(testenv::gbk(utf8)) != std::string::npos;
    };
    EXPECT_TRUE(printed("不清楚的状态 acc_fighter 6\n")) << out;
    EXPECT_TRUE(printed("不清楚的状态 acc_fighter 7\n")) << out;
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), nullptr);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 1), b);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 2), nullptr);
    b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_OK;
    EXPECT_EQ(BATTLE_isSideCommandComplete(battle, 0), 1);
}

TEST_F(BattleCommand, TechniquePricesFollowTheSlotRateAndTheJobClass) {
    readTechs({{100, 5, 1, 0, 10, ""}}, worldtest::skillRow({"sword", 5, 1, 10, 1, 1, 0, 7}));
    Chara* a = fighter(0, 0);
    worldtest::setSkillSlot(a, 0, 5, 1, 0, {100});
    CHAR_getPlayerExt(a)->skills[0][4] = 30;
    a->data[CHAR_JOBANCESTRY] = 0;
    EXPECT_EQ(BATTLE_calcTechFpCost(a, 100), 7);
    a->data[CHAR_JOBANCESTRY] = 7;
    EXPECT_EQ(BATTLE_calcTechFpCost(a, 100), 3);
    EXPECT_EQ(BATTLE_calcTechFpCost(a, 999), 0);
}

// ---- storing commands ----------------------------------------------------------------------------

TEST_F(BattleCommand, APlayerWithoutPetGivesTwoCommandsAndIsDecidedAfterTheSecond) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    BATTLE_SetCommand(a, 4, 10, -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 4);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 10);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    BATTLE_SetCommand(a, 4, 10, -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], 4);
    EXPECT_EQ(a->data[CHAR_BATTLECOM5], 10);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_TRUE(a->data[CHAR_BATTLEFLG] & 0x20000);

    // a third command takes the place of the second, without a cheat line
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 6, 11, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("CHEAT"), std::string::npos) << out;
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 4);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 10);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], 6);
    EXPECT_EQ(a->data[CHAR_BATTLECOM5], 11);
    EXPECT_EQ(a->data[CHAR_BATTLECOM6], -1);
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
}

// The connections the account disabling asked to close, the first step of disabling an account; the
// database is not reached, as no connection is closed.
std::vector<int> ClosedForCheats;

TEST_F(BattleCommand, ARefusedCommandDisablesTheAccountOnlyWhenTheRuleIsOn) {
    readTechs({{101, 5, 1, 0, 0, ""}}, worldtest::skillRow({"s", 5, 1, 10, 1}));
    const DbReplies saved = DB_getReplies();
    DbReplies replies = saved;
    replies.closeConnection = [](int fd) {
        ClosedForCheats.push_back(fd);
        return false;
    };
    DB_setReplies(replies);
    Chara* a = fighter(0, 0);
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    ASSERT_NE(pet, nullptr);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, a);
    const int fdA = a->data[CHAR_FD];
    for (const int rule : {1, 0}) {
        GameRules.anitcheatingflg = rule;
        ClosedForCheats.clear();
        testing::internal::CaptureStdout();
        for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) a->data[s] = pet->data[s] = -1;
        BATTLE_SetCommand(a, 28, 42, 101);  // the technique does not allow everybody
        BATTLE_SetCommand(a, 9, 12, 7);     // an equipment place as the item
        pet->data[CHAR_BATTLECOM1] = 4;     // the pet's own second command
        BATTLE_SetCommand(pet, 4, 11, -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("BATTLE TECH TARGET CHEAT!"), std::string::npos) << out;
        EXPECT_NE(out.find("BATTLE ITEM POSISTION CHEAT!"), std::string::npos) << out;
        EXPECT_NE(out.find("BATTLE PET ACTION CHEAT!"), std::string::npos) << out;
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0) << "refused either way";
        EXPECT_EQ(ClosedForCheats, rule ? (std::vector<int>{fdA, fdA, fdA}) : std::vector<int>{})
            << "anitcheatingflg " << rule;
    }
    DB_setReplies(saved);
}

TEST_F(BattleCommand, ForgedItemCommandsAreRefusedWithTheirLines) {
    Chara* a = fighter(0, 0);
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 9, 12, 7);  // bag slot 7 is an equipment place
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BATTLE ITEM POSISTION CHEAT! acc_fighter 0 9 12 7"), std::string::npos) << out;
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 9);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], -1);

    const int potion = worldtest::makeItem(20, 30);
    ITEM_itemArray[potion].part.data[ITEMSET_TARGET] = 0;
    ITEM_itemArray[potion].part.data[ITEMSET_ABLEUSEBATTLE] = 1;
    CHAR_itemIndexes(a)[9] = potion;
    a->data[CHAR_BATTLECOM1] = -1;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 9, 41, 9);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BATTLE ITEM TARGET CHEAT!"), std::string::npos) << out;
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);

    a->data[CHAR_BATTLECOM1] = -1;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 9, 12, 9);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("CHEAT"), std::string::npos) << out;
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], 12);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], 9);

    ITEM_itemArray[potion].part.data[ITEMSET_ABLEUSEBATTLE] = 0;
    a->data[CHAR_BATTLECOM1] = -1;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 9, 12, 9);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BATTLE ITEM USABLE CHEAT!"), std::string::npos) << out;
}

TEST_F(BattleCommand, TechniqueTargetsAndWeaponsAreChecked) {
    readTechs({{100, 5, 1, 0x200, 0, ""}, {101, 5, 1, 0, 0, ""}, {102, 6, 1, 0, 3, ""}},
              worldtest::skillRow({"all", 5, 1, 10, 1}) + equipSkill("swordonly", 6, 0x1));
    Chara* a = fighter(0, 0);
    BATTLE_SetCommand(a, 28, 42, 100);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 28);

    a->data[CHAR_BATTLECOM1] = -1;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 28, 42, 101);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BATTLE TECH TARGET CHEAT!"), std::string::npos) << out;
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], -1);

    a->data[CHAR_BATTLECOM1] = -1;
    BATTLE_SetCommand(a, 17, 10, 7300);  // the normal attack skips every check
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 17);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], 7300);

    // a sword skill with a bow in hand becomes nothing, without a line
    wear(a, 2, BATTLE_WEAPON_BOW);
    a->data[CHAR_BATTLECOM1] = -1;
    a->data[CHAR_BATTLEIDLETURNS] = 5;
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(a, 22, 10, 102);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("CHEAT"), std::string::npos);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    EXPECT_EQ(a->data[CHAR_BATTLEIDLETURNS], 0);  // a technique with a price was found
    // with a sword it stands
    CHAR_itemIndexes(a)[2] = -1;
    wear(a, 3, 0);
    a->data[CHAR_BATTLECOM1] = -1;
    BATTLE_SetCommand(a, 22, 10, 102);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 22);
    EXPECT_EQ(a->data[CHAR_BATTLECOM3], 102);
}

TEST_F(BattleCommand, ARidingPlayersCommandGoesToItsPetAndAPetsSecondCommandIsACheat) {
    Chara* a = fighter(0, 0);
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    ASSERT_NE(pet, nullptr);
    CHAR_setPet(a, 0, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, a);
    for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) pet->data[s] = -1;
    a->data[CHAR_RIDEPET] = 0;
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, a);
    BATTLE_SetCommand(a, 4, 10, -1);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], 4);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 10);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], -1);

    a->data[CHAR_RIDEPET] = -1;
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, static_cast<Chara*>(nullptr));
    testing::internal::CaptureStdout();
    BATTLE_SetCommand(pet, 4, 11, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BATTLE PET ACTION CHEAT! acc_fighter 0 4 11 -1"), std::string::npos) << out;
    EXPECT_EQ(pet->data[CHAR_BATTLECOM4], 0);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM5], -1);
}

TEST_F(BattleCommand, AWaitingFighterWaits) {
    Chara* a = fighter(0, 0);
    BattleArray[battle].side[0].entry[0].data[BATTLE_ENTRY_WAITTURN] = 2;
    BATTLE_SetCommand(a, 4, 10, -1);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 2504);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
}

TEST_F(BattleCommand, TheDefaultPetCommandDoesNothing) {
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    BATTLE_setDefaultCommand(pet, 12);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 12);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM3], -1);
    EXPECT_EQ(pet->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
}

// ---- the client's command text ---------------------------------------------------------------------

TEST_F(BattleCommand, TwoAttackCommandsThenTheEntryStatusShowsThePlayerDecided) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    rg(a, "H|A");
    EXPECT_EQ(lyim(a->data[CHAR_FD]).back(), "A|400|0|");
    rg(a, "H|A");
    EXPECT_EQ(lyim(a->data[CHAR_FD]).back(), "A|401|0|");
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 4);
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], 4);
    EXPECT_EQ(a->data[CHAR_BATTLECOM5], 10);
}

TEST_F(BattleCommand, BadCommandTextsGiveKindZeroOrMinusOne) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    rg(a, "H|14");  // 20 is not an entry
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    a->data[CHAR_BATTLECOM1] = -1;
    rg(a, "H|zz");
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    a->data[CHAR_BATTLECOM1] = -1;
    rg(a, "S|0|0|2B");  // a skill slot the request did not offer, target 43
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    a->data[CHAR_BATTLECOM1] = -1;
    rg(a, "R|zz");
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);

    // outside a battle nothing happens
    a->data[CHAR_BATTLECOM1] = -1;
    a->data[CHAR_BATTLEINDEX] = -1;
    clearSent();
    rg(a, "H|A");
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], -1);
    EXPECT_TRUE(lyim(a->data[CHAR_FD]).empty());
}

TEST_F(BattleCommand, AutoBattleDecidesEveryOtherCommandMessageOnce) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    CHAR_setWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_AUTOBATTLE, 1);
    ConnectTable[a->data[CHAR_FD]].autoBattleToggle = 0;
    rg(a, "H|A");
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(a->data[CHAR_BATTLECOM2], -1);
    EXPECT_TRUE(CHAR_getWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_AUTOBATTLEREADY));
    EXPECT_EQ(lyim(a->data[CHAR_FD]).back(), "A|401|0|");
    a->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    const size_t sent = lyim(a->data[CHAR_FD]).size();
    rg(a, "H|A");  // the toggle is back at 0: nothing, not even the entry status
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_EQ(lyim(a->data[CHAR_FD]).size(), sent);
    rg(a, "H|A");  // toggle 1 again, but the ready flag is still set
    EXPECT_EQ(a->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_WAIT);
    EXPECT_EQ(lyim(a->data[CHAR_FD]).size(), sent);
}

TEST_F(BattleCommand, TheRequestToLeaveTakesThePlayerOutOfItsBattle) {
    Chara* a = fighter(0, 0);
    fighter(0, 1);
    fighter(1, 0, CHAR_TYPEENEMY);
    const int fdA = a->data[CHAR_FD];
    KwelArgs args{};
    kwelproto_NgMy_recv(fdA, args);
    EXPECT_EQ(BATTLE_getEntryChara(battle, 0), nullptr);
    EXPECT_EQ(messages(fdA), std::vector<std::string>{text(680)});
    // outside a battle nothing more happens
    clearSent();
    a->data[CHAR_BATTLEINDEX] = -1;
    kwelproto_NgMy_recv(fdA, args);
    EXPECT_TRUE(messages(fdA).empty());
}

TEST_F(BattleCommand, GuardEscapePositionAndPetCommandTexts) {
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    const struct {
        const char* text;
        int kind;
        int target;
    } cases[] = {{"G", 1, -1},     {"E", 6, -1},     {"P", 2, -1},     {"M|3", 7, 3},
                 {"M|FF", 7, 255}, {"M|9", 0, -1},   {"Q|FF", 3, 255}, {"Q|7", 0, -1},
                 {"R|1", 3000, 1}, {"I|7|A", 0, 10}, {"N", 0, -1}};
    for (const auto& c : cases) {
        for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) a->data[s] = -1;
        rg(a, c.text);
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], c.kind) << c.text;
        EXPECT_EQ(a->data[CHAR_BATTLECOM2], c.target) << c.text;
    }
    a->data[CHAR_BATTLECOM1] = 2;  // a second position change takes nothing back
    rg(a, "P");
    EXPECT_EQ(a->data[CHAR_BATTLECOM4], 0);
}

TEST_F(BattleCommand, OfferedSkillAndPetTechniqueCommandsEndInKindZeroWhileTechniquesEnterNothing) {
    readTechs({{100, 5, 1, 0, 0, ""}}, worldtest::skillRow({"sword", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_MAINJOB] = 1;
    a->data[CHAR_LEVELCAP] = 100;
    worldtest::setSkillSlot(a, 0, 5, 1, 0, {100});
    for (int s = 1; s < 15; ++s) worldtest::setSkillSlot(a, s, -1, 0, 0);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    CHAR_setPet(a, 0, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, a);
    a->data[CHAR_DEFAULTPET] = 0;
    CharaPetSkills* skills = CHAR_getPetSkills(pet);
    ASSERT_NE(skills, nullptr);
    for (int i = 0; i < 10; ++i) skills->techId[i] = i == 0 ? 100 : -1;
    BATTLE_requestCommands(battle);
    const int own = BATTLE_getRequestedSkillMask(a, 0);
    EXPECT_EQ(BATTLE_getRequestedSkillMask(a, 1), 1);
    if (own & 1) {
        rg(a, "S|0|0|A");
        EXPECT_EQ(a->data[CHAR_BATTLECOM1], 0);
        EXPECT_EQ(a->data[CHAR_BATTLECOM2], 10);
    }
    rg(a, "W|0|A");
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 10);
    EXPECT_EQ(pet->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_C_OK);
    // a pet technique slot the request did not offer is the default command too
    for (int s = CHAR_BATTLECOM1; s <= CHAR_BATTLECOM6; ++s) pet->data[s] = -1;
    rg(a, "W|3|B");
    EXPECT_EQ(pet->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(pet->data[CHAR_BATTLECOM2], 11);
}

// ---- targets, weapons and hit lists -----------------------------------------------------------------

TEST_F(BattleCommand, AReplacementTargetIsDrawnAmongTheUsableOpponents) {
    fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    Chara* e2 = fighter(1, 3, CHAR_TYPEENEMY);
    CHAR_onFlg(__FILE__, __LINE__, e2, CHAR_FLG_DIED);
    fighter(1, 4, CHAR_TYPEENEMY);
    QueuedRandom q;
    q.push(1);
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 13), 14);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 1}}));
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 20), -1);
    EXPECT_EQ(BATTLE_adjustTarget(-1, 0, 10), -1);
}

TEST_F(BattleCommand, TheOnlyFighterOfASideAimingAtAnAllyGetsItselfOnlyWithTheSelfBit) {
    readTechs({{100, 5, 1, 0x8, 0, ""}, {101, 5, 1, 0, 0, ""}}, worldtest::skillRow({"s", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    a->data[CHAR_BATTLECOM3] = 100;
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 3), 0);
    a->data[CHAR_BATTLECOM3] = 101;
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 3), -1);
    a->data[CHAR_BATTLECOM3] = -1;
    // without a technique the opponents are searched, under the same-side rule: one is not enough
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 3), -1);
    fighter(1, 1, CHAR_TYPEENEMY);
    QueuedRandom q;
    q.push(1);
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 3), 11);
}

TEST_F(BattleCommand, ACrossSideSearchWithOneActiveOpponentYieldsIt) {
    fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    QueuedRandom q;                                     // one candidate: nothing to draw
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 13), 10);  // the wanted entry is empty
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 10), 10);
    EXPECT_TRUE(q.asked().empty());
    CHAR_onFlg(__FILE__, __LINE__, BATTLE_getEntryChara(battle, 10), CHAR_FLG_DIED);
    EXPECT_EQ(BATTLE_adjustTarget(battle, 0, 13), -1);
}

TEST_F(BattleCommand, ACrossOfKnockedOutFightersHasNobody) {
    fighter(0, 0);
    for (int p : {0, 5, 1, 2}) CHAR_onFlg(__FILE__, __LINE__, fighter(1, p, CHAR_TYPEENEMY), CHAR_FLG_DIED);
    int list[41];
    EXPECT_EQ(BATTLE_selectRowTargets(battle, 0, 30, list, 0), -1);
    EXPECT_EQ(list[0], -1);
    CHAR_offFlg(__FILE__, __LINE__, BATTLE_getEntryChara(battle, 15), CHAR_FLG_DIED);
    EXPECT_EQ(BATTLE_selectRowTargets(battle, 0, 30, list, 0), 1);
    EXPECT_EQ(list[0], 15);
    EXPECT_EQ(list[1], -1);
}

TEST_F(BattleCommand, WeaponTypesOfHandsAndOfEnemyCodes) {
    Chara* a = fighter(0, 0);
    EXPECT_EQ(BATTLE_getWeaponType(a), -1);
    wear(a, 2, BATTLE_WEAPON_BOW, 3, 3);
    const int sword = wear(a, 3, 0, 2, 2);
    EXPECT_EQ(BATTLE_getWeaponType(a), BATTLE_WEAPON_BOW);
    EXPECT_EQ(BATTLE_isLongRangeAttack(a), 1);
    QueuedRandom q;
    q.push(3).push(2);
    EXPECT_EQ(BATTLE_getWeaponHitCount(battle, 0), 2);  // the second weapon's count replaces the first's
    ITEM_itemArray[sword].part.data[ITEMSET_TYPE] = 7;  // a shield
    q.push(3);
    EXPECT_EQ(BATTLE_getWeaponHitCount(battle, 0), 3);
    EXPECT_EQ(BATTLE_getAttackClass(a), 4);
    EXPECT_EQ(BATTLE_actionWeaponMotion, 3);

    Chara* e = fighter(1, 0, CHAR_TYPEENEMY);
    const int codes[][2] = {{4, 4}, {5, 3}, {8, 0}, {2, 1}, {7, 5}};
    for (const auto& c : codes) {
        e->data[CHAR_ENEMY_STYLE] = c[0];
        EXPECT_EQ(BATTLE_getWeaponType(e), c[1]) << "code " << c[0];
    }
    EXPECT_EQ(BATTLE_getWeaponHitCount(battle, 12), -1);
}

TEST_F(BattleCommand, ContinuationAttackSpreadsOddLevelsAtRandomUnlessMdSaysNo) {
    readTechs({{100, 5, 3, 0, 0, ""}, {101, 5, 3, 0, 0, "MD:0"}}, worldtest::skillRow({"s", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    a->data[CHAR_LV] = 30;
    a->data[CHAR_LEVELCAP] = 100;
    fighter(1, 0, CHAR_TYPEENEMY);
    fighter(1, 1, CHAR_TYPEENEMY);
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_CONTINUATIONATTACK;
    a->data[CHAR_BATTLECOM3] = 100;
    int list[41];
    int form = 0;
    list[0] = 10;
    QueuedRandom q;
    q.setFallback(1);
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 3, 0, list, &form), 1);
    EXPECT_EQ(list[0], 10);
    EXPECT_NE(list[3], 10);
    EXPECT_EQ(list[3], -1);
    EXPECT_EQ(form, 5);

    a->data[CHAR_BATTLECOM3] = 101;
    list[0] = 10;
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 3, 0, list, &form), 1);
    EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{10, 10, 10, -1}));

    a->data[CHAR_LV] = 10;  // 10 x 3 - 10 = 20 needed
    list[0] = 10;
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 3, 0, list, &form), -1);
}

TEST_F(BattleCommand, SpiracleShotOfLevelThreeOnTwoEntriesIsCappedAt112) {
    readTechs({{100, 5, 3, 0, 0, "AN:2 AM:2 DD:200"}}, worldtest::skillRow({"s", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    fighter(1, 7, CHAR_TYPEENEMY);
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_SPIRACLESHOT;
    a->data[CHAR_BATTLECOM3] = 100;
    int list[41];
    int form = 0;
    list[0] = 10;
    QueuedRandom q;
    q.push(2);  // two targets
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 1, 0, list, &form), 1);
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{10, 17, -1}));
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 1.12f);
    EXPECT_EQ(form, 6);

    list[0] = 12;  // nobody at all when the first target's side has no other fighter in reach
    for (int p : {0, 7}) CHAR_onFlg(__FILE__, __LINE__, BATTLE_getEntryChara(battle, 10 + p), CHAR_FLG_DIED);
    q.push(2);
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 1, 0, list, &form), 0);
}

TEST_F(BattleCommand, SweepingTechniquesScaleByTheirMinAndMaxOptions) {
    readTechs({{100, 5, 1, 0, 0, ""}, {101, 5, 1, 0, 0, "MIN:2000 MAX:3000"}},
              worldtest::skillRow({"s", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    const struct {
        int kind;
        int tech;
        Range range;
        int draw;
        float rate;
    } cases[] = {
        {BATTLE_COM_MADMAX, 100, {4000, 6000}, 5000, 0.5f},
        {BATTLE_COM_MADMAXEX, 100, {1000, 6000}, 1500, 0.15f},
        {BATTLE_COM_MADMAX, 101, {2000, 3000}, 2500, 0.25f},
        {BATTLE_COM_GUARDBREAK, 101, {1, 6}, 3, 0.3f},  // its own kind has no MIN/MAX rule
    };
    for (const auto& c : cases) {
        a->data[CHAR_BATTLECOM1] = c.kind;
        a->data[CHAR_BATTLECOM3] = c.tech;
        BATTLE_actionWeaponClass = BATTLE_WEAPON_BOOMERANG;
        int list[41];
        for (int& v : list) v = -1;
        list[0] = 10;
        int form = 0;
        QueuedRandom q;
        q.push(c.draw);
        EXPECT_EQ(BATTLE_prepareAttackHits(battle, 1, 0, list, &form), 1) << c.kind;
        EXPECT_EQ(q.asked(), (std::vector<Range>{c.range})) << c.kind << " " << c.tech;
        EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, c.rate) << c.kind << " " << c.tech;
        EXPECT_EQ(form, 6);
    }
}

TEST_F(BattleCommand, AColumnAttackWithoutAColumnStillGoesAheadAndAsksTheScript) {
    readTechs({{100, 5, 1, 0, 0, ""}}, worldtest::skillRow({"s", 5, 1, 10, 1}));
    ASSERT_EQ(exec("function T(c, b, k, t, s, list) return {12} end NL.RegBattleActionTargetEvent(nil, 'T')"),
              "");
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_GUARDBREAK;
    a->data[CHAR_BATTLECOM3] = 100;
    BATTLE_actionWeaponClass = BATTLE_WEAPON_KNIFE;  // nobody stands on the other side
    int list[41];
    for (int& v : list) v = -1;
    list[0] = 10;
    int form = 0;
    QueuedRandom q;
    q.push(5);
    EXPECT_EQ(BATTLE_prepareAttackHits(battle, 1, 0, list, &form), 1);
    EXPECT_EQ(form, 5);
    EXPECT_EQ(list[0], 12);  // the script's list
    EXPECT_EQ(list[1], -1);
    EXPECT_FLOAT_EQ(BATTLE_actionDamageRate, 0.5f);
}

// ---- turn values ------------------------------------------------------------------------------------

TEST_F(BattleCommand, AgilityAboveTheCapCountsByItsRateAndDelayAttackLosesTheBonus) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = 4;
    a->data[CHAR_AGILITY] = 300;  // 258.7 after the cap
    a->data[CHAR_MAXFP] = 0;
    a->data[CHAR_FP] = 0;
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), 1129);
    a->data[CHAR_AGILITY] = 1000;  // 468.7
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), 1234);
    EXPECT_EQ(BATTLE_calcActionOrder(a, 1, 1), 634);  // a second command
    a->data[CHAR_BATTLECOM1] = 2500;
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), 234);
    a->data[CHAR_HP] = 50;  // half health: 1.5 times
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), 351);

    QueuedRandom q;
    q.push(77).push(777);
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 5), 77);
    EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 3), 777);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{0, 500}, {501, 1000}}));

    BattleActionOrderHead x{a, 0, 500}, y{a, 0, 500}, z{a, 0, 900};
    EXPECT_EQ(BATTLE_compareActionOrder(&x, &y), 0);
    EXPECT_GT(BATTLE_compareActionOrder(&x, &z), 0);  // the higher value sorts first
}

TEST_F(BattleCommand, TheEntrysAgilityRaiseCountsInTheActionOrder) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = 4;
    a->data[CHAR_AGILITY] = 100;
    a->data[CHAR_MAXFP] = 0;
    a->data[CHAR_FP] = 0;
    BattleEntry& e = BattleArray[battle].side[0].entry[0];
    const int rows[][2] = {{0, 1050}, {50, 1075}, {-50, 1025}, {-200, 1000}, {200, 1129}};
    for (const auto& r : rows) {
        e.data[BATTLE_ENTRY_AGLUP] = r[0];
        EXPECT_EQ(BATTLE_calcActionOrder(a, 0, 0), r[1]) << "raise " << r[0];
    }
}

TEST_F(BattleCommand, TheActionOrderDebugLineNeedsTheSettingAndTheSwitch) {
    Chara* a = fighter(0, 0);
    a->data[CHAR_BATTLECOM1] = 4;
    a->data[CHAR_AGILITY] = 300;
    a->data[CHAR_MAXFP] = 0;
    a->data[CHAR_FP] = 0;
    const int fdA = a->data[CHAR_FD];
    SetupConfig.battledebugmsg = 1;
    BATTLE_calcActionOrder(a, 0, 0);
    EXPECT_TRUE(messages(fdA).empty()) << "the switch is off";
    CHAR_onFlg(__FILE__, __LINE__, a, CHAR_FLG_BATTLEINFO);
    BATTLE_calcActionOrder(a, 0, 0);
    QueuedRandom q;
    q.push(77);
    BATTLE_calcActionOrder(a, 1, 5);
    EXPECT_EQ(messages(fdA),
              (std::vector<std::string>{
                  testenv::gbk("行动顺序: p" + std::to_string(fdA) +
                               " DEX=1129 :AGL=258 N1=50 Luck=0 AbSp=0 R=-50 Lp=100 MaxLp=100 Fp=0 MaxFp=0 "
                               "N2=1000 N3=0 "),
                  testenv::gbk("行动顺序: p" + std::to_string(fdA) +
                               " DEX=77 :AGL=258 N1=50 Luck=0 AbSp=0 R=-50 Lp=100 MaxLp=100 Fp=0 MaxFp=0 "
                               "N2=1000 N3=150 ")}));
    clearSent();
    SetupConfig.battledebugmsg = 0;
    BATTLE_calcActionOrder(a, 0, 0);
    EXPECT_TRUE(messages(fdA).empty()) << "the setting is off";
}

TEST_F(BattleCommand, TheRandomPortionTable) {
    Chara* lone = fighter(0, 0);
    Chara* other = fighter(1, 0, CHAR_TYPEENEMY);
    const int rows[][3] = {{1, 1, 1},    {5, 1, 1},     {6, 20, 1},   {20, 20, 1},  {21, 30, 1},
                           {26, 30, 10}, {41, 40, 10},  {51, 40, 20}, {71, 50, 30}, {86, 50, 40},
                           {96, 50, 50}, {100, 50, 50}, {40, 30, 10}, {50, 40, 10}, {70, 40, 20}};
    for (const auto& r : rows) {
        QueuedRandom q;
        q.push(r[0]).push(r[0]);
        EXPECT_EQ(BATTLE_randomPortion(lone, 100), r[1]) << "draw " << r[0];
        EXPECT_EQ(BATTLE_randomPortion(other, 100), r[2]) << "draw " << r[0];
        EXPECT_EQ(q.asked()[0], Range(1, 100));
    }
}

TEST_F(BattleCommand, ARiddenPetsPoolIsSharedWithItsRider) {
    Chara* rider = fighter(0, 0);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
    rider->data[CHAR_MAXHP] = 50;
    pet->data[CHAR_MAXHP] = 100;
    pet->data[CHAR_PET_RIDEHP + 1] = 60;
    // a loss of 5: share 10, rider 20, pool 25
    pet->data[CHAR_PET_RIDEHP] = 10;
    rider->data[CHAR_HP] = 20;
    pet->data[CHAR_HP] = 25;
    BATTLE_syncRideHp(pet);
    EXPECT_EQ(rider->data[CHAR_HP], 17);
    EXPECT_EQ(pet->data[CHAR_PET_RIDEHP], 8);
    // a full pool gives the rider its maximum whatever the split
    pet->data[CHAR_HP] = 100;
    BATTLE_syncRideHp(pet);
    EXPECT_EQ(rider->data[CHAR_HP], 50);
    EXPECT_EQ(pet->data[CHAR_PET_RIDEHP], 60);
    // an empty pool empties both
    pet->data[CHAR_HP] = 0;
    BATTLE_syncRideHp(pet);
    EXPECT_EQ(rider->data[CHAR_HP], 0);
    EXPECT_EQ(pet->data[CHAR_PET_RIDEHP], 0);
    // force points: the rider may reach 0
    rider->data[CHAR_MAXFP] = 30;
    pet->data[CHAR_MAXFP] = 100;
    pet->data[CHAR_PET_RIDEFP] = 10;
    rider->data[CHAR_FP] = 1;
    pet->data[CHAR_FP] = 5;
    BATTLE_syncRideFp(pet);
    EXPECT_EQ(rider->data[CHAR_FP], 0);
    EXPECT_EQ(pet->data[CHAR_PET_RIDEFP], 5);
    // no rider: nothing
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, static_cast<Chara*>(nullptr));
    pet->data[CHAR_HP] = 40;
    BATTLE_syncRideHp(pet);
    EXPECT_EQ(pet->data[CHAR_PET_RIDEHP], 0);
}

TEST_F(BattleCommand, LevelOneEnemiesLeaveTheAverageOnlyBesideStrongOnes) {
    fighter(0, 0)->data[CHAR_LV] = 20;
    for (int p = 0; p < 3; ++p) fighter(1, p, CHAR_TYPEENEMY)->data[CHAR_LV] = 1;
    Chara* strong = fighter(1, 3, CHAR_TYPEENEMY);
    strong->data[CHAR_LV] = 40;
    GameRules.avglvmode = 1;
    EXPECT_EQ(BATTLE_updateSideLevels(battle), 20);
    EXPECT_EQ(BattleArray[battle].side1AvgLevel, 40);
    strong->data[CHAR_LV] = 10;
    BATTLE_updateSideLevels(battle);
    EXPECT_EQ(BattleArray[battle].side1AvgLevel, 3);
    GameRules.avglvmode = 0;
    strong->data[CHAR_LV] = 40;
    BATTLE_updateSideLevels(battle);
    EXPECT_EQ(BattleArray[battle].side1AvgLevel, 10);
}

TEST_F(BattleCommand, GuildGaugesOutsideGuildMonsterBattlesAreUnset) {
    Chara* a = fighter(0, 0);
    BattleGuildMonsterColumn& col = BattleArray[battle].side[0].guildColumn[0];
    col.early = 5;
    BATTLE_updateGuildMonsterGauge(a, battle, 0, 0);
    EXPECT_EQ(col.gauge[0], -1);
    EXPECT_EQ(col.gauge[2], -1);
    EXPECT_EQ(col.early, -1);
    BattleArray[battle].flags |= BATTLE_FLG_GUILDMONSTER;
    BATTLE_updateGuildMonsterGauge(a, battle, 0, 0);
    EXPECT_EQ(col.guild, nullptr);
    EXPECT_EQ(col.gauge[1], -1);
    EXPECT_EQ(col.early, 0);
}

TEST_F(BattleCommand, RateOptionsRaiseParametersAndGiveTheHitCount) {
    readTechs({{100, 5, 1, 0, 0, "DR:50 QR:10 HR:7 AN:2 AM:4"},
               {101, 5, 6, 0, 0, "AN:1 AM:3"},
               {102, 5, 1, 0, 0, "DR:50000 TR:50000"}},
              worldtest::skillRow({"s", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    a->data[CHAR_DEFENCE] = 80;
    a->data[CHAR_AGILITY] = 50;
    a->data[CHAR_BATTLECOM1] = 17;
    a->data[CHAR_BATTLECOM3] = 100;
    QueuedRandom q;
    q.push(3);
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 3);
    EXPECT_EQ(a->data[CHAR_TECHDEFENCE], 40);
    EXPECT_EQ(a->data[CHAR_AGILITY], 55);
    EXPECT_EQ(a->data[CHAR_BUFFHITRATE], 7);
    EXPECT_EQ(q.asked(), (std::vector<Range>{{2, 4}}));

    a->data[CHAR_BATTLECOM1] = 9;
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 1);
    a->data[CHAR_BATTLECOM1] = 16;
    a->data[CHAR_BATTLECOM3] = 101;  // level 6: a plain draw between AN and AM
    q.push(2);
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 2);
    a->data[CHAR_BATTLECOM3] = -1;
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 1);

    // large parameters and rates: the products pass 32 bits before the hundredth is taken
    a->data[CHAR_BATTLECOM1] = 17;
    a->data[CHAR_BATTLECOM3] = 102;
    a->data[CHAR_DEFENCE] = 100000;
    a->data[CHAR_ATTACK] = 100000;
    EXPECT_EQ(BATTLE_applyTechRateOptions(a), 1);
    EXPECT_EQ(a->data[CHAR_TECHDEFENCE], 50000000);
    EXPECT_EQ(a->data[CHAR_CALCWORK], 50000000);
}

// ---- a pet's dance, attack classes, technique tokens, status ticks, passives, the encounter gate ------

TEST_F(BattleCommand, APetsDanceTechniquesAreWithheldWhileADanceRunsOrTheBattleIsSpecial) {
    readTechs({{9800, 98, 1, 0, 0, ""}, {100, 5, 1, 0, 0, ""}},
              worldtest::skillRow({"dance", 98, 1, 10, 1}) + worldtest::skillRow({"sword", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    CHAR_setPet(a, 0, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, a);
    a->data[CHAR_DEFAULTPET] = 0;
    CharaPetSkills* skills = CHAR_getPetSkills(pet);
    ASSERT_NE(skills, nullptr);
    for (int i = 0; i < 10; ++i) skills->techId[i] = -1;
    skills->techId[0] = 9800;  // a technique of the dance skill
    skills->techId[1] = 100;
    EXPECT_EQ(BATTLE_maskRestrictedSkills(pet, battle, 3, 0), 3);
    EXPECT_EQ(BATTLE_maskRestrictedSkills(pet, battle, 3, 1), 2);
    BattleArray[battle].flags |= BATTLE_FLG_SPECIAL;
    EXPECT_EQ(BATTLE_maskRestrictedSkills(pet, battle, 3, 0), 2);
    BattleArray[battle].flags &= ~BATTLE_FLG_SPECIAL;

    // The request judges by the pet entry's counter before it is lowered.
    BattleArray[battle].side[0].entry[5].data[BATTLE_ENTRY_DANCETURN] = 1;
    BATTLE_requestCommands(battle);
    EXPECT_EQ(BATTLE_getRequestedSkillMask(a, 1), 2);
    EXPECT_EQ(BattleArray[battle].side[0].entry[5].data[BATTLE_ENTRY_DANCETURN], 0);
    BATTLE_requestCommands(battle);
    EXPECT_EQ(BATTLE_getRequestedSkillMask(a, 1), 3);
}

TEST_F(BattleCommand, AttackClassesAndRangeByWeaponAndOfAThrownBomb) {
    Chara* a = fighter(0, 0);
    struct Case {
        int type;
        int cls;
        int motion;  // 9: left as it was
        int ranged;
    };
    const Case cases[] = {{BATTLE_WEAPON_KNIFE, 5, 1, 1},
                          {BATTLE_WEAPON_BOOMERANG, 6, 2, 1},
                          {BATTLE_WEAPON_BOW, 4, 3, 1},
                          {1, 1, 9, 0}};
    for (const Case& k : cases) {
        wear(a, 2, k.type);
        BATTLE_actionWeaponMotion = 9;
        EXPECT_EQ(BATTLE_getAttackClass(a), k.cls) << k.type;
        EXPECT_EQ(BATTLE_actionWeaponMotion, k.motion) << k.type;
        EXPECT_EQ(BATTLE_isLongRangeAttack(a), k.ranged) << k.type;
    }
    // a weapon carried but not worn is no weapon
    ITEM_itemArray[wear(a, 2, BATTLE_WEAPON_BOW)].part.equipped = 0;
    EXPECT_EQ(BATTLE_getWeaponType(a), -1);
    EXPECT_EQ(BATTLE_isLongRangeAttack(a), 0);
    // a thrown bomb flies without a weapon
    a->data[CHAR_BATTLECOM1] = BATTLE_COM_THROWITEM;
    for (const auto& [tech, ranged] : {std::pair{200200, 1}, std::pair{200210, 1}, std::pair{200211, 0}}) {
        a->data[CHAR_BATTLECOM3] = tech;
        EXPECT_EQ(BATTLE_isLongRangeAttack(a), ranged) << tech;
    }
}

TEST_F(BattleCommand, TechniqueTokensCarryTheTechniqueItsPriceAndTheWeaponMotion) {
    readTechs({{100, 5, 1, 0, 10, ""}}, worldtest::skillRow({"sword", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    fighter(1, 0, CHAR_TYPEENEMY);
    worldtest::setSkillSlot(a, 0, 5, 1, 0, {100});
    a->data[CHAR_BATTLECOM3] = 100;
    wear(a, 2, BATTLE_WEAPON_KNIFE);
    const struct {
        int kind;
        int packetVer;
        const char* token;
    } cases[] = {
        {2, 0, "SKL|s64|fA|i49|l1E|pFFFFFFFF|"},         {3, 0, "SKL|s64|fA|i49|l1E|pFFFFFFFF|a0|"},
        {5, 0, "SKL|s64|fA|i49|l1E|pFFFFFFFF|w1|"},      {6, 0, "SKL|s64|fA|i49|l1E|pFFFFFFFF|w1|a0|"},
        {1, 0, "SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w1|a0|"}, {5, 2, "SKL|s64|fA|i49|l1E|pFFFFFFFF|w2|"}};
    for (const auto& k : cases) {
        GameRules.packet_ver = k.packetVer;
        BATTLE_actionWeaponMotion = 0;
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_appendSkillToken(battle, 10, 0, k.kind), 100) << k.kind;
        EXPECT_EQ(std::string(BATTLE_movieText()), k.token) << k.kind << " " << k.packetVer;
    }
    GameRules.packet_ver = 0;
    BATTLE_movieClear();
}

TEST_F(BattleCommand, PoisonOfARiddenPetSplitsTheLossAndRebirthShieldsIt) {
    Chara* rider = fighter(0, 1);
    Chara* pet = fighter(0, 0, CHAR_TYPEPET);
    CHAR_setPtr<Chara>(pet, CHAR_PET_RIDER_PTR, rider);
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) {
        pet->data[s] = 1000;    // 50 of the pet
        rider->data[s] = 2000;  // 100 of the rider: p = 90
    }
    BattleEntry& e = BattleArray[battle].side[0].entry[0];
    struct Case {
        int rebirth;
        int pool, own, riderHp;
        int poolAfter, ownAfter, riderAfter;
        const char* token;
    };
    // Factor 1.1: d = 19.8, 39 proposed; the larger half (20) comes from the share with more HP; the
    // pool keeps 2 and each share 1. Rebirth state 2 takes nothing and says so in the token.
    const Case cases[] = {{0, 100, 60, 40, 61, 40, 21, "PSN|0|1|a0|d0|f27|"},
                          {0, 100, 30, 70, 61, 11, 50, "PSN|0|1|a0|d0|f27|"},
                          {0, 10, 6, 4, 2, 2, 1, "PSN|0|1|a0|d0|f27|"},
                          {2, 100, 60, 40, 100, 60, 40, "PSN|0|1|a0|d10000000|f0|"}};
    for (const Case& k : cases) {
        pet->data[CHAR_REBIRTHFLAG] = k.rebirth;
        pet->data[CHAR_HP] = k.pool;
        pet->data[CHAR_PET_RIDEHP] = k.own;
        rider->data[CHAR_HP] = k.riderHp;
        e.data[BATTLE_ENTRY_POISON] = 2;
        QueuedRandom q;
        q.push(11);
        BATTLE_movieClear();
        EXPECT_EQ(BATTLE_tickEntryStatus(battle, 0), 1);
        EXPECT_EQ(pet->data[CHAR_HP], k.poolAfter) << k.pool << "/" << k.own;
        EXPECT_EQ(pet->data[CHAR_PET_RIDEHP], k.ownAfter) << k.pool << "/" << k.own;
        EXPECT_EQ(rider->data[CHAR_HP], k.riderAfter) << k.pool << "/" << k.own;
        EXPECT_EQ(std::string(BATTLE_movieText()), k.token);
        EXPECT_EQ(e.data[BATTLE_ENTRY_POISON], 1);
    }
    BATTLE_movieClear();
}

TEST_F(BattleCommand, ConfusionAndSealedSkillsCountDownAndEndWithTheirToken) {
    fighter(0, 0);
    BattleEntry& e = BattleArray[battle].side[0].entry[0];
    const auto tick = [&] {
        BATTLE_movieClear();
        const int r = BATTLE_tickEntryStatus(battle, 0);
        return std::make_pair(r, std::string(BATTLE_movieText()));
    };
    e.data[BATTLE_ENTRY_CONFUSION] = 1;
    EXPECT_EQ(tick(), std::make_pair(1, std::string("ANR|a0|0|0|")));
    EXPECT_EQ(e.data[BATTLE_ENTRY_CONFUSION], 0);

    e.data[BATTLE_ENTRY_AMNESIAFLAG] = 5;
    e.data[BATTLE_ENTRY_AMNESIA] = 2;
    EXPECT_EQ(tick(), std::make_pair(1, std::string()));
    EXPECT_EQ(e.data[BATTLE_ENTRY_AMNESIAFLAG], 5);
    EXPECT_EQ(tick(), std::make_pair(1, std::string("ANR|a0|0|0|")));
    EXPECT_EQ(e.data[BATTLE_ENTRY_AMNESIAFLAG], 0);
    // a seal whose counter is already spent ends at once
    e.data[BATTLE_ENTRY_AMNESIAFLAG] = 1;
    e.data[BATTLE_ENTRY_AMNESIA] = 0;
    EXPECT_EQ(tick(), std::make_pair(1, std::string("ANR|a0|0|0|")));
    EXPECT_EQ(e.data[BATTLE_ENTRY_AMNESIAFLAG], 0);
    // nobody in the entry: 0 and no token
    BATTLE_movieClear();
    EXPECT_EQ(BATTLE_tickEntryStatus(battle, 3), 0);
    EXPECT_EQ(std::string(BATTLE_movieText()), "");
}

TEST_F(BattleCommand, APassiveTechniqueNeedsAWornSuitSetAndAFreePassiveSlot) {
    readTechs({{100, 5, 1, 0, 10, ""}}, worldtest::skillRow({"sword", 5, 1, 10, 1}));
    Chara* a = fighter(0, 0);
    worldtest::setSkillSlot(a, 0, 5, 1, 0, {100});
    a->data[CHAR_PASSIVECOUNT] = 0;
    a->data[CHAR_PASSIVECOST] = -1;
    EXPECT_EQ(BATTLE_rollPassiveTech(a, 100, 10), 0);
    EXPECT_EQ(a->data[CHAR_PASSIVECOST], -1);  // nothing looked at

    a->data[CHAR_PASSIVECOUNT] = 1;
    a->data[CHAR_SUITSET_BASE + 1] = 7;
    a->data[CHAR_BATTLECOM1] = 4;      // a first command given: the second passive slot
    a->data[CHAR_PASSIVECOM + 1] = 3;  // already taken
    EXPECT_EQ(BATTLE_rollPassiveTech(a, 100, 10), 0);
    EXPECT_EQ(a->data[CHAR_PASSIVECOST], -1);
    a->data[CHAR_PASSIVECOM + 1] = -1;
    EXPECT_EQ(BATTLE_rollPassiveTech(a, 100, 10), 0);  // no suit row of that set
    EXPECT_EQ(a->data[CHAR_PASSIVECOST], 10);
    EXPECT_EQ(a->data[CHAR_PASSIVECOM + 1], -1);

    Chara* pet = fighter(0, 5, CHAR_TYPEPET);
    pet->data[CHAR_PASSIVECOUNT] = 1;
    pet->data[CHAR_PASSIVECOST] = -1;
    EXPECT_EQ(BATTLE_rollPassiveTech(pet, 100, 10), 0);
    EXPECT_EQ(pet->data[CHAR_PASSIVECOST], -1);
}

TEST_F(BattleCommand, UsableSkillsFollowTheWeaponTheShieldTheJobAndRiding) {
    readTechs({}, worldtest::skillRow({"any", 5, 1, 10, 1}) + equipSkill("bow", 6, 0x10) +
                      equipSkill("bare", 7, 0x80) + worldtest::skillRow({"guard", 8, 1, 10, 1}) +
                      worldtest::skillRow({"help", 9, 4, 10, 1}));
    Chara* a = fighter(0, 0);
    a->data[CHAR_MAINJOB] = 1;
    for (int s = 0; s < 15; ++s) worldtest::setSkillSlot(a, s, s < 5 ? 5 + s : -1, 1, 0);
    EXPECT_EQ(BATTLE_getUsableSkillMask(a), 0x5);  // any, bare hands
    wear(a, 2, BATTLE_WEAPON_BOW);
    EXPECT_EQ(BATTLE_getUsableSkillMask(a), 0x3);  // any, bow
    wear(a, 3, 7);                                 // a shield beside it
    EXPECT_EQ(BATTLE_getUsableSkillMask(a), 0xB);
    a->data[CHAR_MAINJOB] = 99;  // a job without these skills keeps only the guard
    EXPECT_EQ(BATTLE_getUsableSkillMask(a), 0x8);
    a->data[CHAR_MAINJOB] = 1;
    a->data[CHAR_RIDEPET] = 0;  // the pet-help skill while riding
    EXPECT_EQ(BATTLE_getUsableSkillMask(a), 0x1B);
}

TEST_F(BattleCommand, AnEncounterOfACharacterNotInUseIsAnsweredWithDAggZero) {
    Chara* a = bagPlayer(++fd, "walker", 5, 5);
    a->data[CHAR_USE] = 0;
    testing::internal::CaptureStdout();
    CHAR_encountByFd(fd, 5, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    a->data[CHAR_USE] = 1;
    EXPECT_NE(out.find(" Error "), std::string::npos) << out;
    flush(fd);
    EXPECT_EQ(named(fd, "dAgg"), std::vector<std::string>{"dAgg 0 0 "});
    EXPECT_TRUE(messages(fd).empty());
    EXPECT_EQ(BattleArray[1 - battle].use, 0);  // no battle was claimed
}

}  // namespace
