#pragma once
// Fixture of the seeded item ledger runs that craft: the item command fixture on larger character and
// object tables, the crafting rules and the job and skill experience tables both runs read, and a
// player of the smith's job ready to use its skills.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_world_fixture.h"

namespace ledgertest {

constexpr int kJob = 3;
constexpr int kJobClass = 30;
constexpr int kLedgerObjects = 256;

class CraftLedgerFixture : public eventtest::ItemCmdFixture {
  protected:
    void TearDown() override {
        ITEM_freeRecipeTables();
        ENEMY_endTables();
        SKILL_freeTables();
        JOBS_freeTable();
        ItemCmdFixture::TearDown();
    }

    // Takes the talker and the NPC off the world and makes the character and object tables again, with
    // room for `pets` pets; the run places its characters anew.
    void remakeTables(int pets) {
        CHAR_ObjectDelete(obj(talker));
        CHAR_ObjectDelete(obj(npc));
        CHAR_endCharArray();
        OBJECT_endObjectArray();
        SetupConfig.objnum = kLedgerObjects;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        ASSERT_EQ(CHAR_initCharArray(4, pets, 8), 1);
    }
    // The NPC the event commands run for, on the talker's floor.
    void placeNpc() {
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
        std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "npc");
    }

    // The function table, the sample's enemies and the skill rules, with the crafting rules and the
    // job and skill experience files; each run adds its skills, techniques and recipes.
    void readCraftRules() {
        using worldtest::setupFile;
        using worldtest::tabs;
        FUNCTION_initTable();
        worldtest::readSampleEnemies();
        worldtest::setSkillRules();
        GameRules.maxcraftskilllevel = 10;
        GameRules.anitcheatingflg = 0;  // every step may craft: no client is too fast here
        GameRules.highspeedblock = 1;
        GameRules.maxfame = 100000;
        GameRules.productskillexprate = 100;
        setupFile(SetupConfig.jobsfile, tmp_, "jobs.txt", worldtest::jobRow("Smith", kJob));
        setupFile(SetupConfig.skillexpfile, tmp_, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
    }

    static ItemPart& templ(int id) { return ITEM_itemSetArray[ITEM_getItemSetIndex(id)].part; }

    // A smith of level 10 with plenty of hit and force points, no pets and no skills yet.
    static void readyCrafter(Chara* c) {
        c->data[CHAR_LV] = 10;
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = kJobClass;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) c->data[s] = 5000;
        for (int p = 0; p < CHAR_MAXPETHAVE; ++p) CHAR_getPlayerExt(c)->pets[p] = nullptr;
        for (int s = 0; s < CHAR_MAXSKILLHAVE; ++s) CHAR_getPlayerExt(c)->skills[s][0] = -1;
    }

    // One kind of step of a seeded run and how often it is drawn.
    struct Step {
        int weight;
        std::function<void()> run;
    };
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng_); }
    bool chance(int outOf) { return pick(1, outOf) == 1; }
    // Draws one of the steps by their weights and runs it.
    void runOneStep(const std::vector<Step>& steps) {
        int total = 0;
        for (const Step& s : steps) total += s.weight;
        int r = pick(1, total);
        for (const Step& s : steps)
            if ((r -= s.weight) <= 0) {
                s.run();
                return;
            }
    }

    // Where the run's data files go.
    testenv::TempDir tmp_;
    std::mt19937* rng_ = nullptr;  // the draws of the run under way
};

}  // namespace ledgertest
