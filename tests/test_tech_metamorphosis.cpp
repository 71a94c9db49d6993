// Metamorphosis on small technique, skill and enemy-base files with pinned draws: the roll by level,
// the races a caster's level reaches, the player look list, the random looks of a failed use by test
// mode, the refusals that spend nothing, fame, and the reply.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "char/enemy.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

constexpr int kFd = 1;
constexpr int kOtherFd = 2;
constexpr int kSmith = 2;
constexpr int kNovice = 1;  // the job that never gains fame by it
constexpr int kCraft = 50;
constexpr int kCraftClass = 7;
constexpr int kOperation = 3;
constexpr int kPlayerMorph = 5001;   // option "0"
constexpr int kMonsterMorph = 5002;  // option "1"
constexpr int kFpCost = 10;          // no second work value: max(1, 100 x 0.01 x 10)

std::string num(int v) {
    return std::to_string(v);
}

struct Reply {
    int success;
    int operation;
    std::string text;
};

class Metamorphosis : public chartest::CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        worldtest::setSkillRules();
        GameRules.maxfame = 200999;
        GameRules.productskillexprate = 20;
        MorphTestMode = 0;
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", jobRow("Novice", kNovice) + jobRow("Smith", kSmith));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Craft", kCraft, 1, 0, 1, 1, kOperation, kCraftClass}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", num(kCraft), num(kSmith), "12"}) + tabs({"2", num(kCraft), num(kNovice), "12"}));
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  worldtest::techRow(
                      {"Guise", kPlayerMorph, 0, kCraft, 10, 0, 0, 1, 1, -1, -1, "0", "TECH_Metamorphosis"}) +
                      worldtest::techRow({"Beast", kMonsterMorph, 0, kCraft, 10, 0, 0, 1, 1, -1, -1, "1",
                                          "TECH_Metamorphosis"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
        L = luaL_newstate();
        luaL_openlibs(L);
        Script_Lua = L;

        c = player(kFd, "hero", 20, 20);
        c->data[CHAR_DIR] = 2;  // facing (21, 20)
        c->data[CHAR_MAINJOB] = kSmith;
        c->data[CHAR_JOBANCESTRY] = 0;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        c->data[CHAR_LV] = 30;
        c->data[CHAR_LEVELCAP] = 100;
        c->data[CHAR_BASEBASEIMAGENUMBER] = 100008;
        c->data[CHAR_POSE] = 0;
        // Skill level 11 keeps both techniques (marked to remain) at every level a case gives them.
        worldtest::setSkillSlot(c, 0, kCraft, 11, 0, {kPlayerMorph, kMonsterMorph});
        // Every use recomputes the parameters, which hold the force points at their maximum.
        CHAR_updateParameters(c);
        fullFp = c->data[CHAR_MAXFP];
        ASSERT_GT(fullFp, kFpCost);
        c->data[CHAR_FP] = fullFp;
        other = player(kOtherFd, "other", 21, 20);
        other->data[CHAR_BASEBASEIMAGENUMBER] = 100027;
        beast = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 21, 20);
        beast->data[CHAR_ACTIVE] = 1;
        setImage(beast, 101806);  // race 0: level 1
        CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        ext->targetList[0] = c;
        ext->targetList[1] = other;
        ext->targetList[2] = beast;
        clearSent();
    }
    void TearDown() override {
        MorphTestMode = 0;
        Script_Lua = nullptr;
        if (L) lua_close(L);
        ENEMY_endTables();
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    static void setImage(Chara* x, int image) {
        x->data[CHAR_BASEIMAGENUMBER] = image;
        x->data[CHAR_BASEBASEIMAGENUMBER] = image;
    }
    static int row(int techId) { return TECH_getTechIndex(techId); }
    void setLevel(int techId, int level) { TECH_techArray[row(techId)].data[TECH_NECESSARYLV] = level; }
    void setWork1(int w1) { CHAR_getPlayerExt(c)->skills[0][3] = w1; }
    // Uses the technique of place 0 (player looks) or 1 (monster looks) on target list place `at`.
    int use(int techId, int at) {
        return TECH_Metamorphosis(c, 0, techId == kPlayerMorph ? 0 : 1, at, row(techId), "");
    }
    std::vector<Reply> replies() const {
        std::vector<Reply> out;
        for (const std::string& l : named(kFd, "JgO")) {
            const auto f = chartest::fields(l);
            if (f.size() != 4) {
                ADD_FAILURE() << l;
                continue;
            }
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2]), chartest::unescape(f[3])});
        }
        return out;
    }
    // The one reply sent, checked to carry the skill's operation + 1 and to end in 100.
    Reply onlyReply() const {
        const auto r = replies();
        EXPECT_EQ(r.size(), 1u);
        if (r.size() != 1) return {-1, -1, ""};
        EXPECT_EQ(r[0].operation, kOperation + 1);
        EXPECT_EQ(r[0].text.substr(r[0].text.rfind('|')), "|100") << r[0].text;
        return r[0];
    }
    int image() const { return c->data[CHAR_BASEBASEIMAGENUMBER]; }
    // Before each case of a table: full force points, the caster's own look, nothing sent.
    void again(int look = 100008) {
        c->data[CHAR_FP] = fullFp;
        c->data[CHAR_BASEBASEIMAGENUMBER] = look;
        c->data[CHAR_MORPHSTEPS] = 0;
        clearSent();
    }

  public:  // the refusal cases prepare the fixture through a reference to it
    lua_State* L = nullptr;
    int fullFp = 0;
    Chara* c = nullptr;
    Chara* other = nullptr;
    Chara* beast = nullptr;
};

constexpr const char* kFailText = "0|0|0|0|0|0|100";

// ---- the roll ------------------------------------------------------------------------------------

TEST_F(Metamorphosis, TheRollSucceedsBelowTheLevelsThreshold) {
    struct Case {
        int level, w1, draw;
        bool copies;
    };
    // u 10: failure 5%, draws 0-94 pass; u 11: 1%; u below 1 counts as 1 (50%); w1 adds to the chance.
    const Case cases[] = {{10, 0, 94, true},  {10, 0, 95, false}, {11, 0, 98, true},
                          {11, 0, 99, false}, {0, 0, 49, true},   {0, 0, 50, false},
                          {-4, 0, 49, true},  {5, 10, 79, true},  {5, 10, 80, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "level " << k.level << " w1 " << k.w1 << " draw " << k.draw);
        setLevel(kPlayerMorph, k.level);
        setWork1(k.w1);
        again();
        QueuedRandom rnd;
        rnd.push(k.draw);
        if (!k.copies) rnd.push(0);  // the failed use's look draw: 0 changes nothing
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(image(), k.copies ? 100027 : 100008);
        EXPECT_EQ(c->data[CHAR_MORPHSTEPS], k.copies ? 100 : 0);
        EXPECT_EQ(c->data[CHAR_FP], fullFp - kFpCost);  // a failed roll spends too
        const Reply r = onlyReply();
        EXPECT_EQ(r.success, k.copies ? 1 : 0);
        if (!k.copies) {
            EXPECT_EQ(r.text, kFailText);
        }
    }
}

TEST_F(Metamorphosis, ASuccessGivesExperienceAndTellsItInTheReply) {
    const int before = CHAR_getSkillExp(__FILE__, __LINE__, c, 0);
    QueuedRandom rnd;
    rnd.push(0);
    EXPECT_EQ(use(kPlayerMorph, 1), 1);
    const int gained = CHAR_getSkillExp(__FILE__, __LINE__, c, 0) - before;
    EXPECT_GT(gained, 0);
    const Reply r = onlyReply();
    EXPECT_EQ(r.success, 1);
    EXPECT_EQ(r.text, std::to_string(gained) + "|0|0|0|0|0|100");
    EXPECT_EQ(c->data[CHAR_OTHERFLG] & (1 << 2), 0);
}

// ---- the target test -----------------------------------------------------------------------------

TEST_F(Metamorphosis, AMonsterNeedsTheLevelOfItsRace) {
    struct Case {
        int image, level;
        bool copies;
    };
    // Hundreds digit 7 is race 1 (level 9), 8 race 0 (level 1), 0 race 6 (level 2), 9 any race (10);
    // 101406 is never copied.
    const Case cases[] = {{101700, 8, false}, {101700, 9, true},  {101806, 1, true},  {107006, 1, false},
                          {107006, 2, true},  {101950, 9, false}, {101950, 10, true}, {101406, 10, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "image " << k.image << " level " << k.level);
        setImage(beast, k.image);
        setLevel(kMonsterMorph, k.level);
        again();
        QueuedRandom rnd;
        rnd.push(0);                 // the roll passes at every level
        if (!k.copies) rnd.push(0);  // the failed use's look draw
        EXPECT_EQ(use(kMonsterMorph, 2), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(image(), k.copies ? k.image : 100008);
        EXPECT_EQ(onlyReply().success, k.copies ? 1 : 0);
        if (k.copies) {
            EXPECT_EQ(c->data[CHAR_POSE], 31);  // a monster look shows its own action
        }
    }
}

TEST_F(Metamorphosis, APetTellsItsRaceByItsTribe) {
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 21, 20);
    pet->data[CHAR_ACTIVE] = 1;
    setImage(pet, 101806);  // by its image race 0; its tribe says race 1
    pet->data[CHAR_TRIBE] = 1;
    CHAR_getPlayerExt(c)->targetList[3] = pet;
    setLevel(kMonsterMorph, 8);
    QueuedRandom rnd;
    rnd.push(0).push(0);
    EXPECT_EQ(use(kMonsterMorph, 3), 1);
    EXPECT_EQ(image(), 100008);
    EXPECT_EQ(onlyReply().success, 0);
}

// The player look list: six ranges stepping 6, 6, 6, 7, then 100900 and 100901.
TEST_F(Metamorphosis, OnlyImagesOfThePlayerLookListAreCopied) {
    const std::pair<int, bool> cases[] = {{100002, true},  {100008, true},  {100020, true},  {100027, true},
                                          {100026, false}, {100170, true},  {100171, false}, {100252, true},
                                          {100420, true},  {100421, false}, {105002, true},  {105420, true},
                                          {106002, true},  {106420, true},  {106419, false}, {100900, true},
                                          {100901, true},  {100902, false}, {100000, false}};
    for (const auto& [look, copies] : cases) {
        SCOPED_TRACE(look);
        other->data[CHAR_BASEBASEIMAGENUMBER] = look;
        again(100014);
        QueuedRandom rnd;
        rnd.push(0);
        if (!copies) rnd.push(0);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(image(), copies ? look : 100014);
        EXPECT_EQ(onlyReply().success, copies ? 1 : 0);
    }
}

// ---- the random looks of a failed use ------------------------------------------------------------

TEST_F(Metamorphosis, AFailedUseDrawsARandomPlayerLookFromFiftyOn) {
    other->data[CHAR_BASEBASEIMAGENUMBER] = 100026;  // never copied
    c->data[CHAR_OTHERFLG] = 1 << 2;
    struct Case {
        int r, index, look;  // index -1: no look is drawn
    };
    // The list has 170 entries; the draw's place picks one.
    const Case cases[] = {{49, -1, 100008},  {0, -1, 100008},  {50, 0, 100002},  {79, 169, 100901},
                          {60, 4, 100027},   {60, 27, 100170}, {60, 28, 100252}, {60, 167, 106420},
                          {60, 168, 100900}, {80, -1, 100008}, {99, -1, 100008}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "r " << k.r << " index " << k.index);
        again();
        QueuedRandom rnd;
        rnd.push(0).push(k.r);
        if (k.index >= 0) rnd.push(k.index);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(image(), k.look);
        if (k.index >= 0) {
            EXPECT_EQ(rnd.asked().back(), std::make_pair(0, 169));
            EXPECT_EQ(c->data[CHAR_MORPHSTEPS], 100);
            EXPECT_EQ(c->data[CHAR_OTHERFLG] & (1 << 2), 0);
        } else {
            EXPECT_EQ(c->data[CHAR_MORPHSTEPS], 0);  // the guise table is empty: r 80-99 changes nothing
        }
        EXPECT_EQ(onlyReply().text, kFailText);
    }
}

// Enemy bases: {album number, race, image}.
struct Base {
    int album, race, image;
};

class MetamorphosisAlbum : public Metamorphosis {
  protected:
    void readBases(const std::vector<Base>& bases) {
        std::string text;
        for (size_t i = 0; i < bases.size(); ++i) {
            std::vector<std::string> cols = {"base" + num(static_cast<int>(i))};
            for (int k = 0; k < ENEMYBASE_INTNUM; ++k) cols.push_back("0");
            cols[1 + ENEMYBASE_ID] = num(static_cast<int>(i) + 1);
            cols[1 + ENEMYBASE_TRIBE] = num(bases[i].race);
            cols[1 + ENEMYBASE_IMAGE] = num(bases[i].image);
            cols[1 + ENEMYBASE_ALBUMNO] = num(bases[i].album);
            text += tabs(cols);
        }
        setupFile(SetupConfig.enemybasefile, tmp, "enemybase.txt", text);
        testing::internal::CaptureStdout();
        const int read = ENEMY_readEnemyBaseFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1) << out;
        ASSERT_EQ(ENEMY_getEnemyBaseNum(), static_cast<int>(bases.size()));
    }
    void setAlbum(int n) { c->data[CHAR_ALBUM + (n - 1) / 32] |= 1 << ((n - 1) % 32); }
    // A failed monster metamorphosis of a caster of level `level` in test mode 2.
    void failAlbumUse(int level) {
        MorphTestMode = 2;
        setImage(beast, 101406);
        setLevel(kMonsterMorph, level);
    }
};

TEST_F(MetamorphosisAlbum, TestModeTwoDrawsEachReachableAlbumImageOnce) {
    readBases({{1, 0, 101100},       // level 1
               {2, 1, 101700},       // race 1 needs level 9
               {3, 0, 101100},       // the same image again
               {40, 6, 101200},      // level 2, in the second album word
               {5, 0, 101300},       // not in the album
               {0, 0, 101400},       // no album number
               {1024, 0, 101500}});  // outside the album
    for (int n : {1, 2, 3, 40}) setAlbum(n);
    c->data[CHAR_ALBUM + 31] = -1;  // every bit of the last word; album number 1024 still does not count
    failAlbumUse(5);
    for (const auto& [index, look] : {std::pair{0, 101100}, std::pair{1, 101200}}) {
        again();
        QueuedRandom rnd;
        rnd.push(0).push(0).push(index);
        EXPECT_EQ(use(kMonsterMorph, 2), 1);
        EXPECT_EQ(rnd.asked().back(), std::make_pair(0, 1));
        EXPECT_EQ(image(), look);
        EXPECT_EQ(c->data[CHAR_POSE], 31);
        EXPECT_EQ(onlyReply().text, kFailText);
    }
}

TEST_F(MetamorphosisAlbum, WithoutAReachableAlbumImageTheLookStays) {
    readBases({{2, 1, 101700}});
    setAlbum(2);
    failAlbumUse(5);
    QueuedRandom rnd;
    rnd.push(0).push(0);
    EXPECT_EQ(use(kMonsterMorph, 2), 1);
    EXPECT_EQ(rnd.left(), 0u);
    EXPECT_EQ(image(), 100008);
    EXPECT_EQ(c->data[CHAR_MORPHSTEPS], 0);
}

TEST_F(Metamorphosis, TheTestModesForceTheOutcome) {
    // Mode 1: every roll passes without a draw; a failed target test still draws r and changes nothing.
    MorphTestMode = 1;
    setLevel(kPlayerMorph, 1);
    {
        QueuedRandom rnd;
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_TRUE(rnd.asked().empty());
        EXPECT_EQ(image(), 100027);
    }
    other->data[CHAR_BASEBASEIMAGENUMBER] = 100026;
    again();
    {
        QueuedRandom rnd;
        rnd.push(70);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(image(), 100008);
    }
    // Mode 2 draws a player look whatever r is; mode 3 a guise look (the table is empty).
    MorphTestMode = 2;
    again();
    {
        QueuedRandom rnd;
        rnd.push(99).push(0).push(3);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(image(), 100020);
    }
    MorphTestMode = 3;
    again();
    {
        QueuedRandom rnd;
        rnd.push(99).push(60);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(rnd.left(), 0u);
        EXPECT_EQ(image(), 100008);
    }
}

// ---- refusals ------------------------------------------------------------------------------------

TEST_F(Metamorphosis, RefusalsSpendNothing) {
    struct Case {
        const char* what;
        int techId;
        int at;
        void (*prepare)(Metamorphosis&);
        int message;  // catalogue message told first, 0 none
    };
    const Case cases[] = {
        {"in battle", kPlayerMorph, 1, [](Metamorphosis& f) { f.c->data[CHAR_BATTLEMODE] = 1; }, 0},
        {"no target", kPlayerMorph, 5, [](Metamorphosis&) {}, 0},
        {"itself", kPlayerMorph, 0, [](Metamorphosis&) {}, 0},
        {"a player by the monster form", kMonsterMorph, 1, [](Metamorphosis&) {}, 0},
        {"a monster by the player form", kPlayerMorph, 2, [](Metamorphosis&) {}, 0},
        {"short of FP", kPlayerMorph, 1, [](Metamorphosis& f) { f.c->data[CHAR_FP] = kFpCost - 1; }, 775},
        {"rebirth form without fever time", kPlayerMorph, 1,
         [](Metamorphosis& f) { f.c->data[CHAR_REBIRTHSKILL] = 1; }, 779},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->data[CHAR_FP] = fullFp;
        c->data[CHAR_BATTLEMODE] = 0;
        c->data[CHAR_REBIRTHSKILL] = 0;
        c->data[CHAR_FEVERHAVETIME] = 0;
        k.prepare(*this);
        const int fp = c->data[CHAR_FP];
        clearSent();
        QueuedRandom rnd;
        EXPECT_EQ(use(k.techId, k.at), 0);
        EXPECT_TRUE(rnd.asked().empty());
        EXPECT_EQ(c->data[CHAR_FP], fp);
        EXPECT_EQ(image(), 100008);
        const Reply r = onlyReply();
        EXPECT_EQ(r.success, 0);
        EXPECT_EQ(r.text, kFailText);
        const auto said = systemMessages(kFd);
        const std::vector<std::string> told =
            k.message ? std::vector<std::string>{TRANSLATE_getText(k.message)} : std::vector<std::string>{};
        EXPECT_EQ(said, told);
    }
}

TEST_F(Metamorphosis, AnEmptyTechniqueOrSkillSlotAnswersNothing) {
    QueuedRandom rnd;
    EXPECT_EQ(TECH_Metamorphosis(c, 0, 5, 1, row(kPlayerMorph), ""), -1);
    CHAR_getPlayerExt(c)->skills[0][0] = -1;
    EXPECT_EQ(use(kPlayerMorph, 1), -1);
    EXPECT_TRUE(named(kFd, "JgO").empty());
    EXPECT_EQ(c->data[CHAR_FP], fullFp);
}

// ---- fame ----------------------------------------------------------------------------------------

TEST_F(Metamorphosis, FameRisesForTheSkillsOwnJobClass) {
    struct Case {
        const char* what;
        int jobClass, job, fame, allowance;
        bool passes;
        int fameAfter, allowanceAfter, replyFame;
    };
    const Case cases[] = {
        {"a pass", kCraftClass, kSmith, 1000, 50, true, 1010, 40, 10},
        {"no allowance left", kCraftClass, kSmith, 1000, 0, true, 1000, 0, 0},
        {"above the ceiling", kCraftClass, kSmith, 170000, 50, true, 160999, 50, 0},
        {"a failed test caps", kCraftClass, kSmith, 250000, -20, false, 200999, 0, 0},
        {"the novice job", kCraftClass, kNovice, 1000, 50, true, 1000, 50, 0},
        {"another job class", 3, kSmith, 250000, -20, true, 250000, -20, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->data[CHAR_JOBANCESTRY] = k.jobClass;
        c->data[CHAR_MAINJOB] = k.job;
        c->data[CHAR_FAME] = k.fame;
        c->data[CHAR_FAMEGETVALUE] = k.allowance;
        other->data[CHAR_BASEBASEIMAGENUMBER] = k.passes ? 100027 : 100026;
        again();
        QueuedRandom rnd;
        rnd.setFallback(0);
        EXPECT_EQ(use(kPlayerMorph, 1), 1);
        EXPECT_EQ(c->data[CHAR_FAME], k.fameAfter);
        EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], k.allowanceAfter);
        const Reply r = onlyReply();
        EXPECT_EQ(r.success, k.passes ? 1 : 0);
        EXPECT_EQ(r.text.substr(r.text.find('|') + 1,
                                r.text.find('|', r.text.find('|') + 1) - r.text.find('|') - 1),
                  std::to_string(k.replyFame))
            << r.text;
    }
}

}  // namespace
