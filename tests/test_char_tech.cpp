// The technique lists of a player's skill slots on tables read from small data files: which
// techniques a skill level and the job's limit leave in a slot, the recipes they mark, the lost and
// gained notices and the technique list sent, the job check of the skills and a slot's first
// technique.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_tech.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kFd = 1;
constexpr int kWarrior = 1;  // Blade up to 5
constexpr int kSage = 2;     // Blade up to 3
constexpr int kSmith = 3;    // neither Blade nor Ride
constexpr int kNoJob = 9;    // not in the job table

constexpr int kBlade = 10;  // techniques 101-108 of levels 1-8, each giving way to the next
constexpr int kGuard = 11;  // techniques 111 (level 1), 113 (3), 117 (7) that all remain
constexpr int kRide = 12;   // a riding skill
constexpr int kCraft = 13;  // an experience row that the table lacks
constexpr int kMany = 14;   // six remaining techniques 141-146 of level 1
constexpr int kMixed = 15;  // 151 (level 2), then the remaining 157 (level 7)

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

std::string num(int v) {
    return std::to_string(v);
}

// A technique of a skill: name, id, skill, level, whether it remains, the two recipes.
std::string techRow(const std::string& name, int id, int skill, int level, int remain, int recipe1,
                    int recipe2) {
    return worldtest::techRow({.name = name,
                               .id = id,
                               .skill = skill,
                               .level = level,
                               .remain = remain,
                               .recipe1 = recipe1,
                               .recipe2 = recipe2});
}

class CharTech : public CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        worldtest::setSkillRules();
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt",
                  jobRow("Warrior", kWarrior) + jobRow("Sage", kSage) + jobRow("Smith", kSmith));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Blade", kBlade, 1, 10, 1}) + skillRow({"Guard", kGuard, 1, 10, 1}) +
                      skillRow({"Ride", kRide, 4, 10, 1}) + skillRow({"Craft", kCraft, 2, 10, 99}) +
                      skillRow({"Many", kMany, 1, 10, 1}) + skillRow({"Mixed", kMixed, 1, 10, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", num(kBlade), num(kWarrior), "5"}) + tabs({"2", num(kBlade), num(kSage), "3"}) +
                      tabs({"3", num(kBlade), num(kSmith), "0"}) + tabs({"4", num(kRide), num(kSmith), "0"}) +
                      tabs({"5", num(kCraft), num(kWarrior), "4"}) +
                      tabs({"6", num(kMixed), num(kWarrior), "2"}));
        std::string techs;
        for (int lv = 1; lv <= 8; ++lv)  // recipes 10 + level and 20 + level; level 8 teaches none
            techs += techRow("Cut" + num(lv), 100 + lv, kBlade, lv, 0, lv < 8 ? 10 + lv : -1,
                             lv < 8 ? 20 + lv : -1);
        techs += techRow("Block", 111, kGuard, 1, 1, 41, -1) + techRow("Wall", 113, kGuard, 3, 1, -1, 43) +
                 techRow("Fortress", 117, kGuard, 7, 1, 47, -1);
        for (int i = 1; i <= 6; ++i) techs += techRow("Many" + num(i), 140 + i, kMany, 1, 1, -1, -1);
        techs += techRow("Jab", 151, kMixed, 2, 0, 51, -1) + techRow("Stance", 157, kMixed, 7, 1, 57, -1);
        techs += techRow("Mail", 8900, -1, 1, 0, 60, -1);  // a technique of no skill
        setupFile(SetupConfig.techfile, tmp, "tech.txt", techs);
        ASSERT_TRUE(worldtest::readSkillTables());
        c = player(kFd, "hero", 10, 10);
        c->data[CHAR_MAINJOB] = kWarrior;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        clearSent();
    }
    void TearDown() override {
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    int32_t* slot(int s) { return CHAR_getPlayerExt(c)->skills[s]; }
    void setSkill(int s, int id, int level, int exp = 0, std::vector<int> techs = {}) {
        worldtest::setSkillSlot(c, s, id, level, exp, techs);
    }
    // The technique places of a slot up to the first empty one.
    std::vector<int> techs(int s) {
        std::vector<int> out;
        for (int t = 0; t < CHAR_SKILLSLOTINTS - 6 && slot(s)[6 + t] != -1; ++t)
            out.push_back(slot(s)[6 + t]);
        return out;
    }
    static std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const std::string& l : named(kFd, "Zd")) out.push_back(unescape(fields(l)[1]));
        return out;
    }
    // The skill slots of the technique lists sent.
    static std::vector<int> listsSent() {
        std::vector<int> out;
        for (const std::string& l : named(kFd, "Rspn")) out.push_back(decodeInt(fields(l)[1]));
        return out;
    }
    std::vector<int> recipesKnown(int from, int to) {
        std::vector<int> out;
        for (int r = from; r <= to; ++r)
            if (CHAR_haveRecipe(c, r)) out.push_back(r);
        return out;
    }
    static std::string lost(const char* name) {
        return testenv::gbk("失去了" + std::string(name) + "的技能。");
    }
    static std::string gained(const char* name) {
        return testenv::gbk("得到了" + std::string(name) + "的技能!");
    }

    Chara* c = nullptr;
};

// ---- which techniques a slot keeps ----------------------------------------------------------------------

TEST_F(CharTech, TechniquesOfASkillLevelUnderTheJob) {
    const struct {
        int job, skill, level;
        std::vector<int> held;
    } cases[] = {
        {kWarrior, kBlade, 1, {101}},
        {kWarrior, kBlade, 3, {103}},  // below the job's limit: the highest level reached
        {kWarrior, kBlade, 5, {105}},  // at the limit
        {kWarrior, kBlade, 8, {105}},  // above it: the highest the job allows
        {kSage, kBlade, 8, {103}},     //
        {kSmith, kBlade, 8, {}},       // a job limit of 0
        {kNoJob, kBlade, 8, {}},       // an unknown job allows nothing
        {kWarrior, kBlade, 0, {}},     // no level reached
        {kWarrior, kGuard, 2, {111}},  // remaining techniques all stay
        {kWarrior, kGuard, 8, {111, 113, 117}},
        {kNoJob, kGuard, 8, {111, 113, 117}},  // remaining ones stay even above the limit
        // The job's level-2 technique stays; the last, remaining one above the limit gives way to it.
        {kWarrior, kMixed, 8, {151}},
        {kWarrior, kMixed, 1, {}},
        {kWarrior, -1, 8, {}},     // an empty slot, also not the techniques of no skill
        {kWarrior, 77, 8, {}},     // a skill the table lacks
        {kWarrior, kRide, 5, {}},  // a skill without techniques
    };
    for (const auto& k : cases) {
        c->data[CHAR_MAINJOB] = k.job;
        setSkill(0, k.skill, k.level, 0, {999, 998});
        EXPECT_EQ(CHAR_renewTech2(c), 10);
        EXPECT_EQ(techs(0), k.held) << k.job << "/" << k.skill << "/" << k.level;
    }
}

TEST_F(CharTech, RaisingASkillLevelTellsTheLostAndTheGainedTechniqueAndMarksTheRecipes) {
    setSkill(0, kBlade, 4, 600, {104});
    EXPECT_EQ(CHAR_renewTech(c), 10);
    EXPECT_TRUE(notices().empty());  // nothing changed
    EXPECT_TRUE(listsSent().empty());

    slot(0)[1] = 5;
    EXPECT_EQ(CHAR_renewTech(c), 10);
    EXPECT_EQ(techs(0), std::vector<int>{105});
    EXPECT_EQ(notices(), (std::vector<std::string>{lost("Cut4"), gained("Cut5")}));
    EXPECT_EQ(listsSent(), std::vector<int>{0});
    const auto lines = named(kFd, "Rspn");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(unescape(fields(lines[0])[2]).rfind("Cut5|", 0), 0u) << lines[0];
    // The recipes of levels 1 to 5, passed or held, and none of the higher ones.
    EXPECT_EQ(recipesKnown(10, 29), (std::vector<int>{11, 12, 13, 14, 15, 21, 22, 23, 24, 25}));
}

TEST_F(CharTech, NoticesByVariant) {
    const struct {
        int variant, notify;
        bool told;
    } cases[] = {{1, 0, true}, {2, 0, false}, {3, 1, true}, {3, 0, false}, {3, 7, true}};
    for (const auto& k : cases) {
        setSkill(0, kBlade, 2, 0, {101});
        clearSent();
        const int visited = k.variant == 1   ? CHAR_renewTech(c)
                            : k.variant == 2 ? CHAR_renewTech2(c)
                                             : CHAR_renewTech3(c, k.notify);
        EXPECT_EQ(visited, 10);
        EXPECT_EQ(techs(0), std::vector<int>{102});
        EXPECT_EQ(notices().size(), k.told ? 2u : 0u) << k.variant << "/" << k.notify;
        EXPECT_EQ(listsSent(), std::vector<int>{0}) << k.variant;  // the list is sent in every variant
    }
}

TEST_F(CharTech, AnEmptiedSlotLosesEveryTechnique) {
    setSkill(2, -1, 1, 0, {111, 113});
    CHAR_renewTech(c);
    EXPECT_TRUE(techs(2).empty());
    EXPECT_EQ(notices(), (std::vector<std::string>{lost("Block"), lost("Wall")}));
    EXPECT_EQ(listsSent(), std::vector<int>{2});
    EXPECT_FALSE(CHAR_haveRecipe(c, 60));  // the technique of no skill is not an empty slot's
}

TEST_F(CharTech, OnlyTheSlotsTheCharacterHasAreRenewed) {
    const struct {
        int limit, maxSkills, visited;
    } cases[] = {{10, 15, 10}, {3, 15, 3}, {20, 15, 15}, {0, 15, 0}, {-2, 15, 0}, {10, 0, 0}};
    for (const auto& k : cases) {
        c->data[CHAR_HAVESKILLLIMIT] = k.limit;
        GameRules.maxskillnum = k.maxSkills;
        for (int s = 0; s < 15; ++s) setSkill(s, kBlade, 1);
        EXPECT_EQ(CHAR_renewTech2(c), k.visited) << k.limit << "/" << k.maxSkills;
        for (int s = 0; s < 15; ++s) EXPECT_EQ(techs(s).size(), s < k.visited ? 1u : 0u) << s;
    }
}

TEST_F(CharTech, OnlyPlayersAreRenewed) {
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 11);
    CHAR_getPetSkills(pet)->techId[0] = 111;
    EXPECT_EQ(CHAR_renewTech(pet), 0);
    EXPECT_EQ(CHAR_getPetSkills(pet)->techId[0], 111);
    EXPECT_EQ(CHAR_renewTech(nullptr), 0);
    EXPECT_TRUE(sent(kFd).empty());
}

TEST_F(CharTech, AnEmptyTechniqueTableEmptiesEverySlot) {
    setSkill(0, kBlade, 5, 0, {105});
    const int rows = TECH_techNum;
    TECH_techNum = 0;
    CHAR_renewTech(c);
    TECH_techNum = rows;
    EXPECT_TRUE(techs(0).empty());
    EXPECT_EQ(notices(), std::vector<std::string>{lost("")});  // a technique the table no longer names
}

TEST_F(CharTech, MoreTechniquesThanPlacesAreCutAndReported) {
    const struct {
        int places;
        size_t held, lines;
    } cases[] = {{11, 6, 0}, {5, 5, 0}, {4, 4, 1}, {3, 3, 2}, {0, 0, 5}};
    for (const auto& k : cases) {
        GameRules.maxtechlevel = k.places;
        setSkill(0, kMany, 1);
        testing::internal::CaptureStdout();
        CHAR_renewTech2(c);
        const std::string out = testing::internal::GetCapturedStdout();
        size_t lines = 0;
        for (size_t p = out.find(" err over CHAR_MAXTECH hero acc_hero\n"); p != std::string::npos;
             p = out.find(" err over CHAR_MAXTECH hero acc_hero\n", p + 1))
            ++lines;
        EXPECT_EQ(lines, k.lines) << k.places << out;
        EXPECT_EQ(techs(0).size(), k.held) << k.places;
        for (size_t i = 0; i < techs(0).size(); ++i) EXPECT_EQ(techs(0)[i], 141 + static_cast<int>(i));
    }
}

// ---- the job check of the skills
// ---------------------------------------------------------------------------

TEST_F(CharTech, JobCheckCapsOrDropsTheSkills) {
    const struct {
        int job, skill, level, exp;
        int skillAfter, levelAfter, expAfter;
    } cases[] = {
        {kSage, kBlade, 6, 1700, kBlade, 3, 300},      // capped, experience of level 3
        {kSage, kBlade, 3, 320, kBlade, 3, 320},       // within the limit
        {kSage, kBlade, 0, 0, kBlade, 1, 0},           // no level: 1
        {kSage, kBlade, -4, 0, kBlade, 1, 0},          //
        {kSmith, kBlade, 6, 1700, -1, 6, 1700},        // a job that cannot hold it
        {kNoJob, kBlade, 6, 1700, -1, 6, 1700},        //
        {kWarrior, kCraft, 7, 2200, kCraft, 4, 2200},  // no experience row: the experience stays
        {kWarrior, 77, 6, 9, 77, 6, 9},                // not a skill: left alone
        {kWarrior, -1, 6, 9, -1, 6, 9},
    };
    for (const auto& k : cases) {
        c->data[CHAR_MAINJOB] = k.job;
        setSkill(1, k.skill, k.level, k.exp);
        CHAR_checkJobSkills(c);
        EXPECT_EQ(slot(1)[0], k.skillAfter) << k.job << "/" << k.skill << "/" << k.level;
        EXPECT_EQ(slot(1)[1], k.levelAfter) << k.job << "/" << k.skill << "/" << k.level;
        EXPECT_EQ(slot(1)[2], k.expAfter) << k.job << "/" << k.skill << "/" << k.level;
    }
}

TEST_F(CharTech, JobCheckBeyondTheExperienceRowSetsNoExperience) {
    GameRules.maxskilllevel = 2;
    c->data[CHAR_MAINJOB] = kSage;  // Blade up to 3
    setSkill(0, kBlade, 6, 1700);
    CHAR_checkJobSkills(c);
    EXPECT_EQ(slot(0)[1], 3);
    EXPECT_EQ(slot(0)[2], -1);
    GameRules.maxskilllevel = 3;
    setSkill(0, kBlade, 6, 1700);
    CHAR_checkJobSkills(c);
    EXPECT_EQ(slot(0)[2], 300);
}

TEST_F(CharTech, JobCheckOfPetsAndEnemyCells) {
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 11);
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 12, 12);
    for (Chara* x : {pet, enemy}) {
        x->data[CHAR_MAINJOB] = kNoJob;
        CharaPetSkills* cells = CHAR_getPetSkills(x);
        ASSERT_NE(cells, nullptr);
        cells->techId[0] = kBlade;
        cells->techId[1] = 500;  // no skill of that id
        CHAR_checkJobSkills(x);
    }
    EXPECT_EQ(CHAR_getPetSkills(pet)->techId[0], -1);
    EXPECT_EQ(CHAR_getPetSkills(pet)->techId[1], 500);
    EXPECT_EQ(CHAR_getPetSkills(enemy)->techId[0], kBlade);  // an enemy's cell stays
    EXPECT_EQ(CHAR_getPetSkills(enemy)->techId[1], 500);
}

// ---- a slot's first technique ----------------------------------------------------------------------------

TEST_F(CharTech, SlotTechId) {
    setSkill(0, kGuard, 8, 0, {111, 113});
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 11);
    CHAR_getPetSkills(pet)->techId[9] = 8900;
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 12, 12);
    CHAR_getPetSkills(enemy)->techId[0] = 141;
    const struct {
        Chara* who;
        int slot, places;
        int id;
        std::vector<std::string> lines;  // the console lines' starts
    } cases[] = {
        {c, 0, 11, 111, {}},
        {c, 1, 11, -1, {}},
        {c, 14, 11, -1, {}},
        {c, 15, 11, -1, {"Err!!(", "err "}},
        {c, -1, 11, -1, {"err "}},  // only the caller's line
        {c, -2, 11, -1, {"Err!!(", "err "}},
        {c, 0, 0, -1, {"err ", "err "}},  // no technique places
        {pet, 9, 11, 8900, {}},
        {pet, 10, 11, -1, {"Err!!(", "err "}},
        {enemy, 0, 11, -1, {}},  // other kinds have no slot techniques
        {nullptr, 0, 11, -1, {"err "}},
    };
    for (const auto& k : cases) {
        GameRules.maxtechlevel = k.places;
        testing::internal::CaptureStdout();
        EXPECT_EQ(CHAR_getSlotTechId("caller.cpp", 77, k.who, k.slot), k.id) << k.slot;
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> starts;
        for (size_t p = 0; p < out.size();) {
            const size_t e = out.find('\n', p);
            const std::string line = out.substr(p, e - p);
            starts.push_back(line.substr(0, line.rfind("Err!!(", 0) == 0 ? 6 : 4));
            if (line.rfind("err ", 0) == 0 && line.find(" from ") != std::string::npos) {
                EXPECT_NE(line.find("from caller.cpp:77"), std::string::npos) << line;
            }
            if (e == std::string::npos) break;
            p = e + 1;
        }
        EXPECT_EQ(starts, k.lines) << k.slot << ": " << out;
    }
}

}  // namespace
