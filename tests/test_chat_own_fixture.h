#pragma once
// Fixture of the tests of the game-master commands that act on the game master's own skills and
// pets: a listed game master and an unlisted player in the town, small job, skill and technique
// tables, the sample installation's enemies, and the replies captured as the clients receive them.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_object.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace owntest {

using chartest::Zdr;
using chattest::line;

constexpr int kGmFd = 1;
constexpr int kOtherFd = 2;
constexpr int kWarrior = 1;
constexpr int kBlade = 10;      // techniques Cut1 (101) at level 1 and Cut2 (102) at level 2
constexpr int kGuard = 11;      // Block (111) at level 1
constexpr int kCraft = 12;      // no techniques and no level under any job
constexpr int kPetBite = 8900;  // a technique of no skill, for pets
constexpr int kSlime = 1;       // the sample's first enemy: levels 1-5
constexpr int kPoolPets = 5;    // one bank page

class OwnCommands : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 12, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        TRANSLATE_load(nullptr);
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        worldtest::setSkillRules();
        GameRules.bankpage = 1;
        GameRules.maxallocpoint = 63;
        using worldtest::setupFile;
        using worldtest::tabs;
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Warrior", kWarrior));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  worldtest::skillRow({"Blade", kBlade, 1, 10, 1}) +
                      worldtest::skillRow({"Guard", kGuard, 1, 10, 1}) +
                      worldtest::skillRow({"Craft", kCraft, 2, 10, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", std::to_string(kBlade), std::to_string(kWarrior), "5"}) +
                      tabs({"2", std::to_string(kGuard), std::to_string(kWarrior), "3"}) +
                      tabs({"3", std::to_string(kCraft), std::to_string(kWarrior), "0"}));
        setupFile(
            SetupConfig.techfile, tmp, "tech.txt",
            worldtest::techRow({.name = "Cut1", .id = 101, .skill = kBlade, .level = 1}) +
                worldtest::techRow({.name = "Cut2", .id = 102, .skill = kBlade, .level = 2}) +
                worldtest::techRow({.name = "Block", .id = 111, .skill = kGuard, .level = 1, .remain = 1}) +
                worldtest::techRow({.name = "Bite", .id = kPetBite, .skill = -1, .level = 1}));
        ASSERT_TRUE(worldtest::readSkillTables());
        worldtest::readSampleEnemies();
        UTIL_seedThreadRandom(1234);
        gm = player(kGmFd, "Gm", 20, 20);
        gm->data[CHAR_DEBUGGER] = 1;
        gm->data[CHAR_MAINJOB] = kWarrior;
        gm->data[CHAR_HAVESKILLLIMIT] = 10;
        other = player(kOtherFd, "Other", 24, 24);
        other->data[CHAR_MAINJOB] = kWarrior;
        emptySkills(gm);
        emptySkills(other);
        clearSent();
    }
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        ENEMY_endTables();
        SKILL_freeTables();
        JOBS_freeTable();
        ItemFixture::TearDown();
    }

    static void emptySkills(Chara* c) {
        for (int s = 0; s < CHAR_MAXSKILLHAVE; ++s) {
            worldtest::setSkillSlot(c, s, -1, 1, 0);
            CHAR_getPlayerExt(c)->skills[s][5] = 0;
        }
    }
    void skill(int slot, int id, int level, int seq) {
        worldtest::setSkillSlot(gm, slot, id, level, 0);
        CHAR_getPlayerExt(gm)->skills[slot][5] = seq;
    }
    int32_t* slot(int s) { return CHAR_getPlayerExt(gm)->skills[s]; }

    // Runs a command line as the chat hands it on; the chat lines the typist's client got for it.
    std::vector<Zdr> run(const char* text, Chara* who = nullptr) {
        if (!who) who = gm;
        clearSent();
        console = maptest::captured([&] { CHATMAGIC_dispatch(who, text, 1); });
        return zdr(who->data[CHAR_FD]);
    }
    static Zdr yellow(const std::string& text) { return chattest::line(text, 4); }
    static std::string msg(int id) { return TRANSLATE_getText(id); }
    template <typename... A>
    static std::string fmt(int id, A... a) {
        char out[512];
        TRANSLATE_format(out, sizeof out, id, a...);
        return out;
    }
    // Entries of the "other" list in use (enemies are made there).
    static int othersInUse() {
        int n = 0;
        for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i)
            if (CHAR_charaArray[i].data[CHAR_USE]) ++n;
        return n;
    }
    Chara* makePet() {
        const int row = ENEMY_getEnemyIndexById(kSlime);
        Chara* e = ENEMY_createEnemy(-1, row, 3, 0);
        EXPECT_NE(e, nullptr);
        Chara* p = PET_createPetFromEnemy(gm, e);
        CHAR_freeChara(e);
        EXPECT_NE(p, nullptr);
        return p;
    }

    Chara* gm = nullptr;
    Chara* other = nullptr;
    std::string console;
};

// One command line: the replies in order, then a check of what it left.
struct Row {
    const char* text;
    std::vector<Zdr> replies;
    std::function<void()> effect;
};

// Texts of bad arguments every handler of a family is driven with.
inline std::vector<std::string> badArguments() {
    return {"",
            "   ",
            " ",
            "99999999999 99999999999 99999999999",
            "-99999999999 -1 -1",
            "-5 -5 -5",
            "4294967296 4294967295",
            std::string(200, '7'),
            std::string(200, 'x') + " " + std::string(200, '9'),
            "all" + std::string(200, 'l'),
            std::string(1000, '5') + " " + std::string(1000, 'y')};
}

}  // namespace owntest
