// Using a technique of a skill slot on tables read from small data files: the slot forms that ask for
// the rebirth form and the pet's help, the job's reach, handlers that are missing, the battle
// handlers of the handler table recording their command, the force-point cost with its per-turn
// cache, and the rate a pet's force points get from its owner's skill.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

// Chooses techniques and prices them in force points, against tables the fixture writes to a
// temporary directory and then loads. A skill slot holds technique ids; TECH_useTech goes from
// slot and place to a table row and runs its handler, which leaves the command in the
// battle-command fields of the character. The tests read those fields, so they are reset to -1
// before a call. The cost tests start from the technique id in the third field, and the player c
// also serves as the pet's owner.
constexpr int kFd = 1;
constexpr int kWarrior = 1;  // Arts up to 5, PetCare up to 4
constexpr int kSmith = 2;    // neither

constexpr int kArts = 40;
constexpr int kPetCare = 71;  // the skill whose techniques set a pet's force-point rate

constexpr int kMagic = 4001;      // Attack_Magic, level 1, 10 FP
constexpr int kHeal = 4002;       // Heal_Magic, level 1, 12 FP
constexpr int kHigh = 4006;       // Madmax, level 6: above the warrior's reach
// The row names tech_attack_magic, which differs from a real handler name only in case, so the
// look-up of handlers is case sensitive.
constexpr int kUnbound = 4003;    // a handler name the table lacks
constexpr int kCareLow = 7101;    // level 1, "AR:800"
constexpr int kCareMid = 7103;    // level 3, "AR:600"
constexpr int kCareHigh = 7105;   // level 5, "AR:400": above the warrior's reach
constexpr int kCarePlain = 7102;  // level 2, no "AR:"

std::string num(int v) {
    return std::to_string(v);
}

// Builds one row of the technique file. The reader goes by position: the option is third, the id
// fourth, the skill sixth, the level seventh and the force points twelfth.
std::string tech(const char* name, const char* handler, const char* option, int id, int skill, int level,
                 int fp) {
    return tabs({name, handler, option, num(id), "0", num(skill), num(level), "1", "0", "0", "0", num(fp),
                 "1", "", ""});
}

class TechUse : public chartest::CharFixture {
  protected:
    // The paths must be set and the files written before readSkillTables runs. If that assertion
    // fails, SetUp ends with L still null, which is why TearDown tests it.
    void SetUp() override {
        CharFixture::SetUp();
        worldtest::setSkillRules();
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt",
                  jobRow("Warrior", kWarrior) + jobRow("Smith", kSmith));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Arts", kArts, 1, 0, 1}) + skillRow({"PetCare", kPetCare, 1, 0, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        // The smith's refusals rest on his having no row here; a row for him would break the tests
        // that switch the job.
        setupFile(
            SetupConfig.skilllvfile, tmp, "skilllv.txt",
            tabs({"1", num(kArts), num(kWarrior), "5"}) + tabs({"2", num(kPetCare), num(kWarrior), "4"}));
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  tech("Fire", "TECH_Attack_Magic", "AR:100", kMagic, kArts, 1, 10) +
                      tech("Heal", "TECH_Heal_Magic", "", kHeal, kArts, 1, 12) +
                      tech("Rage", "TECH_Madmax", "", kHigh, kArts, 6, 10) +
                      tech("Odd", "tech_attack_magic", "", kUnbound, kArts, 1, 10) +
                      tech("CareLow", "TECH_None", "AR:800", kCareLow, kPetCare, 1, 0) +
                      tech("CarePlain", "TECH_None", "DD:5", kCarePlain, kPetCare, 2, 0) +
                      tech("CareMid", "TECH_None", "RR:1 AR:600", kCareMid, kPetCare, 3, 0) +
                      tech("CareHigh", "TECH_None", "AR:400", kCareHigh, kPetCare, 5, 0));
        ASSERT_TRUE(worldtest::readSkillTables());
        // The technique-option callback needs a script state, even one without events.
        L = luaL_newstate();
        luaL_openlibs(L);
        Script_Lua = L;
        c = player(kFd, "hero", 10, 10);
        c->data[CHAR_MAINJOB] = kWarrior;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        c->data[CHAR_LV] = 30;
        c->data[CHAR_LEVELCAP] = 100;
        c->data[CHAR_FP] = 100;
        c->data[CHAR_DEFAULTPET] = -1;
        c->data[CHAR_PASSIVECOUNT] = 0;
        // -1 means that no passive technique is pending. A 0 in the first field would switch
        // TECH_getFpConsume to the passive cost.
        for (int i = 0; i < 4; ++i) c->data[CHAR_PASSIVECOM + i] = -1;
        clearCommand(c);
    }
    void TearDown() override {
        // Cleared before the close, so that nothing called later reaches a closed state.
        Script_Lua = nullptr;
        if (L) lua_close(L);
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    // Uses -1 and not 0, because TECH_None records 0 as its kind. A first field still at -1 shows
    // that no handler recorded a command.
    static void clearCommand(Chara* x) {
        x->data[CHAR_BATTLECOM1] = -1;
        x->data[CHAR_BATTLECOM2] = -1;
        x->data[CHAR_BATTLECOM3] = -1;
        x->data[CHAR_BATTLECOM4] = -1;
    }
    void setSkill(int s, int id, int level, std::vector<int> techs) {
        worldtest::setSkillSlot(c, s, id, level, 0, techs);
    }
    Chara* pet() {
        Chara* p = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 11);
        CHAR_setPtr(p, CHAR_PET_OWNER_PTR, c);
        clearCommand(p);
        return p;
    }
    // Slots and commands hold technique ids, while handlers and TECH_techArray take row indexes.
    static int row(int techId) { return TECH_getTechIndex(techId); }

    Chara* c = nullptr;
    lua_State* L = nullptr;
};

// ---- the slot forms and the refusals ---------------------------------------------------------------

TEST_F(TechUse, TheSlotFormsChooseTheSlotAndSetTheFlags) {
    // The cases all reach slot 3: 203 is 200 + 3, 103 is 100 + 3, and 3 is the plain form.
    setSkill(3, kArts, 5, {kMagic});
    const struct {
        int skillSlot, rebirthLevel;
        int petHelp, rebirthSkill;
    } cases[] = {
        {203, 0, 1, 0},                // the pet's help
        {203, 2, 1, 0},                // the pet-help form never asks for the rebirth form
        {103, 0, 0, 0},                // the rebirth form counts only with a rebirth level
        {103, 2, 0, 1}, {3, 2, 0, 0},  // the plain slot clears both
    };
    for (const auto& k : cases) {
        // Both flags start at the opposite of the expected value, so a case passes only if
        // TECH_useTech writes them, clearing included.
        CHAR_getPlayerExt(c)->petHelp = 1 - k.petHelp;
        c->data[CHAR_REBIRTHSKILL] = 1 - k.rebirthSkill;
        c->data[CHAR_REBIRTHLEVEL] = k.rebirthLevel;
        clearCommand(c);
        EXPECT_EQ(TECH_useTech(c, k.skillSlot, 0, 10, ""), 1) << k.skillSlot;
        EXPECT_EQ(c->data[CHAR_BATTLECOM1], 46) << k.skillSlot;  // slot 3's attack magic
        EXPECT_EQ(c->data[CHAR_BATTLECOM2], 10);
        EXPECT_EQ(c->data[CHAR_BATTLECOM3], kMagic);
        EXPECT_EQ(CHAR_getPlayerExt(c)->petHelp, k.petHelp) << k.skillSlot;
        EXPECT_EQ(c->data[CHAR_REBIRTHSKILL], k.rebirthSkill) << k.skillSlot << "/" << k.rebirthLevel;
    }
}

TEST_F(TechUse, NothingIsDoneForWhatTheSlotOrTheJobDoesNotOffer) {
    // The skill level is 8 so that it cannot cause the first refusal: it covers kHigh at level 6,
    // while the warrior's limit of 5 does not.
    setSkill(0, kArts, 8, {kHigh, kUnbound, -1, 99999});
    const struct {
        const char* what;
        int job, skillSlot, techSlot;
    } cases[] = {
        {"the job's limit is below the technique's level, the skill's is not", kWarrior, 0, 0},
        {"a handler name the table lacks", kWarrior, 0, 1},
        {"an empty technique place", kWarrior, 0, 2},
        {"an id the table lacks", kWarrior, 0, 3},
        {"a technique place beyond the places", kWarrior, 0, 11},
        {"a skill slot beyond the slots", kWarrior, 15, 0},
        {"a negative skill slot", kWarrior, -1, 0},
    };
    for (const auto& k : cases) {
        c->data[CHAR_MAINJOB] = k.job;
        clearCommand(c);
        EXPECT_EQ(TECH_useTech(c, k.skillSlot, k.techSlot, 10, ""), 0) << k.what;
        EXPECT_EQ(c->data[CHAR_BATTLECOM1], -1) << k.what;
    }
    // The same job limit refuses a technique the job reaches only for another job.
    setSkill(1, kArts, 1, {kMagic});
    c->data[CHAR_MAINJOB] = kSmith;
    EXPECT_EQ(TECH_useTech(c, 1, 0, 10, ""), 0);
    c->data[CHAR_MAINJOB] = kWarrior;
    EXPECT_EQ(TECH_useTech(c, 1, 0, 10, ""), 1);
    EXPECT_EQ(TECH_useTech(nullptr, 1, 0, 10, ""), 0);
}

// For a pet the first number is a cell of its own technique list, so cell 2 leads straight to
// kHigh, which runs although its level 6 is past the limit of the owner's job. The rebirth flag is
// set beforehand to show that the pet's use clears it.
TEST_F(TechUse, APetUsesTheTechniqueOfItsCellWithoutTheJobCheck) {
    Chara* p = pet();
    CHAR_getPetSkills(p)->techId[2] = kHigh;
    p->data[CHAR_REBIRTHSKILL] = 1;
    EXPECT_EQ(TECH_useTech(p, 2, 0, 11, ""), 1);
    EXPECT_EQ(p->data[CHAR_BATTLECOM1], 2506);
    EXPECT_EQ(p->data[CHAR_BATTLECOM2], 11);
    EXPECT_EQ(p->data[CHAR_BATTLECOM3], kHigh);
    EXPECT_EQ(p->data[CHAR_REBIRTHSKILL], 0);
    clearCommand(p);
    // For a player 202 would mean slot 2 with the pet's help. For a pet it is refused, though cell
    // 2 holds a technique.
    EXPECT_EQ(TECH_useTech(p, 202, 0, 11, ""), 0);  // no slot forms for a pet
}

// ---- the battle handlers ---------------------------------------------------------------------------

TEST_F(TechUse, EveryBattleHandlerRecordsItsKindTargetAndTechnique) {
    const int magic = row(kMagic);
    int handlers = 0;
    for (const TechFuncEntry& e : TECH_funcTable) {
        // Entries without a kind or a function record no battle command. The two riding handlers
        // are left to checks of their own, since the pet's one depends on its owner's state.
        if (e.commandKind == 0 || !e.handler) continue;
        const std::string name = e.name;
        if (name == "TECH_Rider" || name == "TECH_RiderPet") continue;
        ++handlers;
        // Tries a valid row, one before the table and one just past its end. The invalid ones
        // still record kind and target and return 1, but the technique becomes -1, so a handler
        // has to check both ends of the range.
        for (const int index : {magic, -1, TECH_techNum}) {
            clearCommand(c);
            EXPECT_EQ(e.handler(c, 0, 0, 12, index, ""), 1) << name;
            EXPECT_EQ(c->data[CHAR_BATTLECOM1], static_cast<int>(e.commandKind)) << name;
            EXPECT_EQ(c->data[CHAR_BATTLECOM2], 12) << name;
            EXPECT_EQ(c->data[CHAR_BATTLECOM3], index == magic ? kMagic : -1) << name << "/" << index;
        }
    }
    // Guards against a loop that passes because its filter skipped too much. Adding or removing a
    // battle handler means changing this number.
    EXPECT_EQ(handlers, 81);

    clearCommand(c);
    // Even with a valid row this handler records kind 0 and technique -1; of its arguments it
    // keeps the target.
    EXPECT_EQ(TECH_None(c, 0, 0, 12, magic, ""), 1);
    EXPECT_EQ(c->data[CHAR_BATTLECOM1], 0);
    EXPECT_EQ(c->data[CHAR_BATTLECOM2], 12);
    EXPECT_EQ(c->data[CHAR_BATTLECOM3], -1);

    clearCommand(c);
    c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    EXPECT_EQ(TECH_Rider(c, 0, 0, 12, magic, ""), 1);
    EXPECT_EQ(c->data[CHAR_BATTLECOM1], 2507);
    EXPECT_EQ(c->data[CHAR_BATTLECOM3], kMagic);
}

// An owner with riding pet 0 gives kind 2507, while -1 or no owner gives 0. The handler returns 1
// and records the technique in all three cases, so its result does not tell whether the ride was
// accepted.
TEST_F(TechUse, APetRidesInBattleOnlyUnderARidingOwner) {
    Chara* p = pet();
    const struct {
        int ridePet;
        bool ownerSet;
        int kind;
    } cases[] = {{0, true, 2507}, {-1, true, 0}, {0, false, 0}};
    for (const auto& k : cases) {
        c->data[CHAR_RIDEPET] = k.ridePet;
        CHAR_setPtr<Chara>(p, CHAR_PET_OWNER_PTR, k.ownerSet ? c : nullptr);
        clearCommand(p);
        EXPECT_EQ(TECH_RiderPet(p, 0, 0, 5, row(kMagic), ""), 1);
        EXPECT_EQ(p->data[CHAR_BATTLECOM1], k.kind) << k.ridePet << "/" << k.ownerSet;
        EXPECT_EQ(p->data[CHAR_BATTLECOM3], kMagic);
    }
    // A player is never a riding pet.
    clearCommand(c);
    TECH_RiderPet(c, 0, 0, 5, row(kMagic), "");
    EXPECT_EQ(c->data[CHAR_BATTLECOM1], 0);
}

// ---- the force-point cost ----------------------------------------------------------------------------

class TechFpConsume : public TechUse {
  protected:
    void SetUp() override {
        TechUse::SetUp();
        setSkill(0, kArts, 1, {kMagic, kHeal});
        // Two battles make the indexes 0 and 1 valid, so index 2 in the cases below is the first
        // one out of range.
        ASSERT_EQ(BATTLE_InitBattleArray(2), 1);
    }
    void TearDown() override {
        BATTLE_InitBattleArray(0);
        TechUse::TearDown();
    }
    // Changes the cost in the loaded row, so that a second request shows whether the cost was read
    // anew or taken from the cache.
    static void setFp(int techId, int fp) { TECH_techArray[row(techId)].data[TECH_FORCEPOINT] = fp; }
};

// CHAR_BATTLETURNWORK is the cache, with -1 for empty. The first request gives 10, then the row
// changes to 30: a cached cost still reads 10, a fresh one 30. Caching needs both the choosing
// state and a battle index within the table.
TEST_F(TechFpConsume, ChoosingACommandInBattleComputesTheCostOncePerTurn) {
    c->data[CHAR_BATTLECOM3] = kMagic;
    const struct {
        const char* what;
        int mode, battle;
        bool cached;
    } cases[] = {
        {"choosing in a battle", BATTLE_CHARMODE_C_WAIT, 0, true},
        {"the command chosen", BATTLE_CHARMODE_C_OK, 0, false},
        {"outside battle", BATTLE_CHARMODE_NONE, -1, false},
        {"a battle index beyond the table", BATTLE_CHARMODE_C_WAIT, 2, false},
        {"no battle index", BATTLE_CHARMODE_C_WAIT, -1, false},
    };
    for (const auto& k : cases) {
        c->data[CHAR_BATTLEMODE] = k.mode;
        c->data[CHAR_BATTLEINDEX] = k.battle;
        c->data[CHAR_BATTLETURNWORK] = -1;
        setFp(kMagic, 10);
        EXPECT_EQ(TECH_getFpConsume(c), 10) << k.what;
        setFp(kMagic, 30);
        EXPECT_EQ(TECH_getFpConsume(c), k.cached ? 10 : 30) << k.what;
        EXPECT_EQ(c->data[CHAR_BATTLETURNWORK], k.cached ? 10 : -1) << k.what;
    }
    // The next turn's request clears the cache.
    c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT;
    c->data[CHAR_BATTLEINDEX] = 0;
    c->data[CHAR_BATTLETURNWORK] = -1;
    // The last case left the row at 30, so with the cache empty the cost is 30 and no longer 10.
    EXPECT_EQ(TECH_getFpConsume(c), 30);
}

// The sources are tried in order: the kept cost if it is above 0, then the passive technique's
// cost, then the command's. So 25 is taken as it is, 0 and -3 fall through to Heal at 12, and
// passive technique -1 leads to Fire at 10.
TEST_F(TechFpConsume, APendingPassiveTechniqueCostsItsOwn) {
    c->data[CHAR_BATTLECOM3] = kMagic;
    const struct {
        int passive, cachedCost, passiveTech, cost;
    } cases[] = {
        {-1, 25, kHeal, 10},                  // no passive pending: the command's technique
        {0, 25, kHeal, 25},                   // the cost kept when the passive fired
        {0, 0, kHeal, 12},                    // no cost kept: the passive technique's
        {0, -3, kHeal, 12},  {0, 0, -1, 10},  // no passive technique either: the command's
    };
    for (const auto& k : cases) {
        c->data[CHAR_PASSIVECOM] = k.passive;
        c->data[CHAR_PASSIVECOST] = k.cachedCost;
        c->data[CHAR_PASSIVECOM + 2] = k.passiveTech;
        EXPECT_EQ(TECH_getFpConsume(c), k.cost) << k.passive << "/" << k.cachedCost << "/" << k.passiveTech;
    }
    // Only a player has passive techniques.
    Chara* p = pet();
    // The same fields would cost a player 25. The pet pays Fire's full 10, since its owner has no
    // PetCare skill here to lower the rate.
    p->data[CHAR_BATTLECOM3] = kMagic;
    p->data[CHAR_PASSIVECOM] = 0;
    p->data[CHAR_PASSIVECOST] = 25;
    EXPECT_EQ(TECH_getFpConsume(p), 10);
    EXPECT_EQ(TECH_getFpConsume(nullptr), 0);
}

// ---- the pet's rate from its owner ---------------------------------------------------------------------

TEST_F(TechUse, ThePetRateComesFromTheHighestPetCareTechniqueTheOwnerMayUse) {
    // Rates are in thousandths, with 1000 for the full cost. Level 30 opens the level 3 technique
    // and gives 600. At level 19, or with a cap of 15, that one is out of reach; the level 2
    // technique carries no rate, so the level 1 technique gives 800.
    Chara* p = pet();
    const struct {
        const char* what;
        int level, levelCap;
        std::vector<int> techs;
        int rate;
    } cases[] = {
        {"level 3 reached, level 5 beyond the job",
         30,
         100,
         {kCareLow, kCarePlain, kCareMid, kCareHigh},
         600},
        {"level 20 needed for level 3", 19, 100, {kCareLow, kCarePlain, kCareMid, kCareHigh}, 800},
        {"the level cap holds the level", 30, 15, {kCareLow, kCarePlain, kCareMid, kCareHigh}, 800},
        {"a technique without the rate is passed over", 30, 100, {kCareLow, kCarePlain}, 800},
        {"a technique of another skill", 30, 100, {kMagic}, 1000},
        {"nothing the owner may use", 30, 100, {kCareHigh}, 1000},
    };
    for (const auto& k : cases) {
        c->data[CHAR_LV] = k.level;
        c->data[CHAR_LEVELCAP] = k.levelCap;
        // Skill level 10 is above the level of each technique here, so the job's limit and the
        // character's level decide.
        setSkill(2, kPetCare, 10, k.techs);
        EXPECT_EQ(TECH_getPetRateFromOwner(p), k.rate) << k.what;
    }
    // The job's limit counts, not the owner's skill level.
    setSkill(2, kPetCare, 10, {kCareLow});
    EXPECT_EQ(TECH_getPetRateFromOwner(p), 800);
    c->data[CHAR_MAINJOB] = kSmith;
    EXPECT_EQ(TECH_getPetRateFromOwner(p), 1000);
}

// Starts from a pair that gives 800 and takes away one condition at a time: the pet type, the
// owner, the owner's skill. Each loss, like a null character, yields 1000, a rate that leaves a
// cost unchanged.
TEST_F(TechUse, OnlyAPetWithAnOwnerOfThePetCareSkillPaysLess) {
    setSkill(0, kPetCare, 1, {kCareLow});
    Chara* p = pet();
    EXPECT_EQ(TECH_getPetRateFromOwner(p), 800);
    EXPECT_EQ(TECH_getPetRateFromOwner(c), 1000);  // a player
    CHAR_setPtr<Chara>(p, CHAR_PET_OWNER_PTR, nullptr);
    EXPECT_EQ(TECH_getPetRateFromOwner(p), 1000);
    CHAR_setPtr<Chara>(p, CHAR_PET_OWNER_PTR, c);
    setSkill(0, kArts, 1, {kMagic});
    EXPECT_EQ(TECH_getPetRateFromOwner(p), 1000);  // the owner has no pet-care skill
    EXPECT_EQ(TECH_getPetRateFromOwner(nullptr), 1000);
    // The rate scales the pet's costs.
    setSkill(0, kPetCare, 1, {kCareLow});
    p->data[CHAR_BATTLECOM3] = kMagic;
    // Fire costs 10 and the rate is 800, so the pet pays 10 * 800 / 1000 = 8.
    EXPECT_EQ(TECH_getFpConsume(p), 8);
}

}  // namespace
