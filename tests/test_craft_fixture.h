#pragma once
// Fixture of the crafting tests: a crafter with a bag on the character fixture's floors, a crafting
// skill (judging, marking, repairing), the riding skill that lets its pets help, small job, skill and
// technique files, the built-in message catalogue and a script state without events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "test_script_fixture.h"
#include "test_tech_reply.h"
#include "test_world_fixture.h"

namespace crafttest {

using worldtest::setupFile;
using worldtest::tabs;

constexpr int kFd = 1;
constexpr int kJob = 1;
constexpr int kJobClass = 7;
constexpr int kCraft = 300;  // the crafting skill, of job class kJobClass
constexpr int kRiding = 1009;
constexpr int kOperation = 1;  // the crafting skill's operation: replies carry 2
constexpr int kJudge = 30001;
constexpr int kMark = 30002;
constexpr int kRepairArmour = 30003;   // option "1": types 7-14
constexpr int kRepairWeapons = 30004;  // option "0": types 0-6
constexpr int kRepairAll = 30005;      // option "2": every type
constexpr int kJudgePlace = 0, kMarkPlace = 1, kRepairArmourPlace = 2, kRepairWeaponsPlace = 3,
              kRepairAllPlace = 4;
constexpr int kHelpTech = 40331;

using techtest::Reply;

class CraftFixture : public worldtest::ItemFixture, public scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        worldtest::setSkillRules();
        GameRules.anitcheatingflg = 0;
        GameRules.highspeedblock = 1;
        GameRules.judgeitemlvcheck = 1;
        GameRules.repairitemlvcheck = 1;
        GameRules.maxcraftskilllevel = 11;
        GameRules.pethelpchecklevel = 1;
        GameRules.maxfame = 1000000;
        GameRules.productskillexprate = 1;
        const auto n = [](int v) { return std::to_string(v); };
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Crafter", kJob));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  worldtest::skillRow({"Craft", kCraft, 2, 10, 1, 5, kOperation, kJobClass}) +
                      worldtest::skillRow({"Riding", kRiding, 2, 10, 1, 1, kOperation, 0}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100000", "200000", "300000", "400000", "500000", "600000", "700000",
                        "800000", "900000"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", n(kCraft), n(kJob), "11"}) + tabs({"2", n(kRiding), n(kJob), "11"}));
        const auto tech = [&](const char* name, const char* handler, const char* option, int id) {
            return worldtest::techRow(
                {.name = name, .id = id, .skill = kCraft, .level = 1, .option = option, .handler = handler});
        };
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  tech("Judge", "TECH_JudgeItem", "", kJudge) + tech("Mark", "TECH_MarkItem", "", kMark) +
                      tech("RepairA", "TECH_RepairItem", "1", kRepairArmour) +
                      tech("RepairW", "TECH_RepairItem", "0", kRepairWeapons) +
                      tech("RepairX", "TECH_RepairItem", "2", kRepairAll));
        ASSERT_TRUE(worldtest::readSkillTables());
        openScript(nullptr);
        c = bagPlayer(kFd, "hero", 10, 10);
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = kJobClass;
        c->data[CHAR_LV] = 30;
        c->data[CHAR_POWER] = c->data[CHAR_DEX] = c->data[CHAR_INTELLIGENCE] = 50;
        c->data[CHAR_FAMEGETVALUE] = 1000;
        // The parameters are recomputed on every use, which holds FP at the lowest maximum (20).
        CHAR_updateParameters(c);
        ASSERT_EQ(c->data[CHAR_MAXFP], 20);
        c->data[CHAR_FP] = 20;
        worldtest::setSkillSlot(c, 0, kCraft, 3, 0,
                                {kJudge, kMark, kRepairArmour, kRepairWeapons, kRepairAll});
        worldtest::setSkillSlot(c, 1, kRiding, 1, 0);
        setWork2(90);
        clearSent();
    }
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        SKILL_freeTables();
        JOBS_freeTable();
        worldtest::ItemFixture::TearDown();
    }

    // The second work value of the crafting slot: 90 makes judging and repairing cost L (a tenth).
    void setWork2(int value) { CHAR_getPlayerExt(c)->skills[0][4] = value; }
    // A judged item of the type put into bag slot `bagSlot` of the first page; its index.
    int bagItem(int bagSlot, int id, int type, int level = 3, int leak = 1) {
        const int item = worldtest::makeItem(id, type, 1, 1, leak);
        ITEM_setInt(item, ITEMSET_LEVEL, level);
        CHAR_setItemIndex(__FILE__, __LINE__, c, bagSlot, item);
        ITEM_setCharPointer(item, c);
        return item;
    }
    // A worn crystal of the id with the durability; its index.
    int crystal(int id, int durability = 10) {
        const int item = worldtest::makeItem(id, 22);
        ITEM_setInt(item, ITEMSET_DURABILITY, durability);
        ITEM_setInt(item, ITEMSET_MAXDURABILITY, durability);
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_CRYSTAL, item);
        ITEM_setCharPointer(item, c);
        return item;
    }
    // A pet in the player's next free slot that may help with a crystal of element 1 (water).
    Chara* helper(int level, int fp = 100, int state = 2, std::vector<int> techs = {kHelpTech}) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        if (!p) return nullptr;
        p->data[CHAR_USE] = 1;
        p->data[CHAR_LV] = level;
        p->data[CHAR_FP] = fp;
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = state;
        p->data[CHAR_ATTRIB_WATER] = 50;
        CharaPetSkills* s = CHAR_getPetSkills(p);
        for (int i = 0; i < 10; ++i) s->techId[i] = i < static_cast<int>(techs.size()) ? techs[i] : -1;
        EXPECT_GE(CHAR_addPet(c, p), 0);
        return p;
    }

    // The technique replies ("JgO") sent to the crafter: flag, operation and text.
    static std::vector<Reply> replies() { return techtest::repliesIn(named(kFd, "JgO")); }

    Chara* c = nullptr;
};

}  // namespace crafttest
