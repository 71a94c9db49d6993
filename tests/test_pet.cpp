// Pets on real character tables: an enemy made into a pet (slots, techniques, identifier, weight, the
// sixth pet refused), growth per level, the walk and help techniques, pet points, and the handlers
// that name a pet, order skill slots and pet techniques and spend a pet's points.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_skill_send.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "net/kwel_dispatch.h"
#include "test_char_fixture.h"

namespace {

using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kFd = 1;

// The integer fields of a message from position 1 on.
KwelArgs args(std::vector<int> ints) {
    KwelArgs a{};
    for (size_t i = 0; i < ints.size(); ++i) a.ints[i + 1] = ints[i];
    return a;
}
// ycX <pet slot:i> <name:s>
KwelArgs nameArgs(int petSlot, const char* text) {
    KwelArgs a{};
    a.ints[1] = petSlot;
    a.strs[2] = text;
    return a;
}

class Pets : public CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        // Room for six pets and the enemies they are made from.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 8, 12), 1);
        NPC_Lua_ClearEvents();
        Script_Lua = nullptr;
        GameRules.maxlevel = 130;
        GameRules.useexplist = 0;
        GameRules.petuppoint = 1;
        GameRules.maxallocpoint = 63;
        GameRules.maxskillnum = 15;
        UTIL_seedThreadRandom(1234);
        owner = player(kFd, "hero", 10, 10);
        clearSent();
    }
    void TearDown() override {
        NPC_Lua_ClearEvents();
        CharFixture::TearDown();
    }

    // An enemy as enemy creation leaves it: level, the five values, techniques and an identifier.
    Chara* enemy(int level, int value = 2000, std::vector<int> techs = {},
                 const char* uuid = "enemy-uuid-1") {
        Chara* e = CHAR_takeFreeEntry(2);
        EXPECT_NE(e, nullptr);
        CHAR_clearChara(e);
        CHAR_initChara(e, CHAR_TYPEENEMY);
        e->data[CHAR_USE] = 1;
        e->data[CHAR_ACTIVE] = 1;
        e->data[CHAR_BASEIMAGENUMBER] = 100250;
        e->data[CHAR_LV] = level;
        e->data[CHAR_HP] = 77;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) e->data[s] = value;
        e->data[CHAR_TRIBE] = 3;
        e->data[CHAR_AVOID] = 9;
        e->data[CHAR_ENEMY_CAPTURELEVEL] = 40;
        e->data[CHAR_ENEMY_SLOT] = 7;
        e->data[CHAR_ENEMY_RARE] = 2;
        e->data[CHAR_ENEMY_GRADE] = 4;
        e->data[CHAR_ENEMY_BASEID] = 901;
        e->data[CHAR_ALLOCPOINT] = (10 << 24) | (11 << 18) | (12 << 12) | (13 << 6) | 14;
        for (int i = 0; i < 5; ++i) e->data[CHAR_ENEMY_GROWTH + i] = 20 + i;
        CharaPetSkills* sk = CHAR_getPetSkills(e);
        for (int i = 0; i < 10; ++i) {
            sk->techId[i] = i < static_cast<int>(techs.size()) ? techs[i] : -1;
            sk->techSeqNo[i] = i < static_cast<int>(techs.size()) ? i + 1 : -1;
        }
        std::snprintf(sk->uuid, sizeof sk->uuid, "%s", uuid);
        std::snprintf(CHAR_getChar(e, CHAR_NAME), 32, "%s", "slime");
        return e;
    }
    Chara* makePet(int level = 1, std::vector<int> techs = {}) {
        Chara* e = enemy(level, 2000, techs);
        Chara* p = PET_createPetFromEnemy(owner, e);
        CHAR_freeChara(e);
        return p;
    }
    static std::vector<std::string> lines(const char* name) { return named(kFd, name); }
    static std::vector<std::string> systemMessages() {
        std::vector<std::string> out;
        for (const std::string& l : named(kFd, "Zd")) out.push_back(unescape(fields(l)[1]));
        return out;
    }

    Chara* owner = nullptr;
};

// ---- making a pet ----------------------------------------------------------------------------------

TEST_F(Pets, PetFromEnemyCopiesTheEnemyAndJoinsTheFirstFreeSlot) {
    Chara* e = enemy(5, 3000, {25600, 40331});
    Chara* p = PET_createPetFromEnemy(owner, e);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CHAR_getPet(owner, 0), p);
    EXPECT_EQ(CHAR_getPetOwner(p), owner);
    EXPECT_EQ(p->data[CHAR_WHICHTYPE], CHAR_TYPEPET);
    EXPECT_EQ(p->data[CHAR_BASEIMAGENUMBER], 100250);
    EXPECT_EQ(p->data[CHAR_BASEBASEIMAGENUMBER], 100250);
    EXPECT_EQ(p->data[CHAR_LV], 5);
    EXPECT_EQ(p->data[CHAR_VITAL], 3000);
    EXPECT_EQ(p->data[CHAR_TRIBE], 3);
    EXPECT_EQ(p->data[CHAR_AVOID], 9);
    EXPECT_EQ(p->data[CHAR_PET_MODLOYALTY], 40);
    EXPECT_EQ(p->data[CHAR_PET_SLOT], 7);
    EXPECT_EQ(p->data[CHAR_PET_RARE], 2);
    EXPECT_EQ(p->data[CHAR_PET_RANK], 4);
    EXPECT_EQ(p->data[CHAR_PET_VARIABLELOYALTY], 0);
    EXPECT_EQ(p->data[CHAR_PET_ID], 901);
    EXPECT_EQ(p->data[CHAR_EXP], CHAR_getLevelExp(5));
    EXPECT_EQ(p->data[CHAR_ALLOCPOINT], e->data[CHAR_ALLOCPOINT]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p->data[CHAR_PET_ALLOC + i], 20 + i);
    EXPECT_EQ(p->data[CHAR_BATTLEINDEX], -1);
    EXPECT_GE(p->data[CHAR_PET_MAILEFFECT], 0);
    EXPECT_LE(p->data[CHAR_PET_MAILEFFECT], 4);
    const CharaPetSkills* sk = CHAR_getPetSkills(p);
    EXPECT_EQ(sk->techId[0], 25600);
    EXPECT_EQ(sk->techId[1], 40331);
    EXPECT_EQ(sk->techId[2], -1);
    EXPECT_EQ(sk->techSeqNo[1], 2);
    EXPECT_STREQ(sk->uuid, "enemy-uuid-1");
    EXPECT_STREQ(CHAR_getChar(p, CHAR_NAME), "slime");
    EXPECT_STREQ(CHAR_getChar(p, CHAR_OWNERCDKEY), "acc_hero");
    EXPECT_STREQ(CHAR_getChar(p, CHAR_OWNERCHARANAME), "hero");
    EXPECT_EQ(p->data[CHAR_PET_OWNERREGISTNUMBER], owner->data[CHAR_REGISTNUMBER]);
    EXPECT_EQ(CHAR_getPlayerExt(owner)->petSeqNo[0], 1);
    // The enemy itself is left as it was.
    EXPECT_EQ(e->data[CHAR_WHICHTYPE], CHAR_TYPEENEMY);
    EXPECT_STREQ(CHAR_getPetSkills(e)->uuid, "enemy-uuid-1");
    // The owner's client gets the slot: its status, then its details.
    ASSERT_EQ(lines("IsSy").size(), 1u);
    ASSERT_EQ(lines("AU").size(), 1u);
    EXPECT_EQ(decodeInt(fields(lines("AU")[0])[1]), 0);
    EXPECT_NE(unescape(fields(lines("AU")[0])[2]), "0");
    CHAR_freeChara(e);
}

TEST_F(Pets, SixthPetIsRefusedAndAcquisitionNumbersCountUp) {
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) ASSERT_NE(makePet(), nullptr) << i;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) EXPECT_EQ(CHAR_getPlayerExt(owner)->petSeqNo[i], i + 1);
    const int takenBefore = CHAR_getListStats(1).taken;
    clearSent();
    Chara* e = enemy(1);
    EXPECT_EQ(PET_createPetFromEnemy(owner, e), nullptr);
    EXPECT_EQ(CHAR_getListStats(1).taken, takenBefore);
    EXPECT_TRUE(lines("AU").empty());
    CHAR_freeChara(e);
}

TEST_F(Pets, NoPetForANonPlayerOwnerOrAMissingEnemy) {
    Chara* e = enemy(1);
    EXPECT_EQ(PET_createPetFromEnemy(e, e), nullptr);
    EXPECT_EQ(PET_createPetFromEnemy(owner, nullptr), nullptr);
    EXPECT_EQ(PET_createPetFromEnemy(nullptr, e), nullptr);
    CHAR_freeChara(e);
}

TEST_F(Pets, MaximumWeightFromLevelAndValues) {
    const struct {
        int level, value, weight;
    } cases[] = {
        {1, 2000, 2000},  // level 1: the base weight
        {0, 9000, 2000},  // below 1 as well
        {10, 20, 2081},   // 100 / 100 + 8 x 10 + 2000
        {2, 1000, 2066},  // 5000 / 100 + 16 + 2000
        {50, 99, 2404},   // 495 / 100 (4) + 400 + 2000
    };
    for (const auto& k : cases) {
        Chara* e = enemy(k.level, k.value);
        Chara* p = PET_createPetFromEnemy(owner, e);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->data[CHAR_PET_MAXWEIGHT], k.weight) << k.level << " " << k.value;
        CHAR_removePet(owner, 0);
        CHAR_freeChara(p);
        CHAR_freeChara(e);
    }
}

// ---- growth per level ----------------------------------------------------------------------------------

TEST_F(Pets, GrowthTenAtSpreadClassZeroAddsFortyOneOrFortyTwo) {
    Chara* p = makePet();
    ASSERT_NE(p, nullptr);
    GameRules.maxallocpoint = 64;  // the growth values of their own slots
    for (int i = 0; i < 5; ++i) p->data[CHAR_PET_ALLOC + i] = 10;
    p->data[CHAR_PET_LEVELUPRANDOMPATTERN] = 0;
    std::set<int> seen;
    for (int level = 2; level < 60; ++level) {
        p->data[CHAR_LV] = level;
        const int before = p->data[CHAR_STR];
        const int points = p->data[CHAR_LEVELUPPOINT];
        EXPECT_EQ(PET_randomizeGrowth(p), 1);
        EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], points + 1);
        seen.insert(p->data[CHAR_STR] - before);
    }
    EXPECT_EQ(seen, (std::set<int>{41, 42}));
}

TEST_F(Pets, GrowthReadsThePackedValuesBelowSixtyFourAndSpreadsByClass) {
    const struct {
        int maxalloc, spreadClass, low, high;
    } cases[] = {
        // Packed growth 10, 11, 12, 13, 14: vitality grows by 42 +- the spread.
        {63, 0, 41, 42},
        {63, 4, 41, 42},
        // Own slots 20-24 (vitality 20): 84 +- the spread.
        {64, 0, 83, 84},
        {64, 1, 83, 84},
        {64, 9, 83, 84},  // an unknown class spreads as class 0
    };
    for (const auto& k : cases) {
        Chara* p = makePet();
        ASSERT_NE(p, nullptr);
        GameRules.maxallocpoint = k.maxalloc;
        p->data[CHAR_PET_LEVELUPRANDOMPATTERN] = k.spreadClass;
        for (int n = 0; n < 30; ++n) {
            const int before = p->data[CHAR_VITAL];
            PET_randomizeGrowth(p);
            const int gain = p->data[CHAR_VITAL] - before;
            EXPECT_GE(gain, k.low) << k.maxalloc << "/" << k.spreadClass;
            EXPECT_LE(gain, k.high) << k.maxalloc << "/" << k.spreadClass;
        }
        CHAR_removePet(owner, 0);
        CHAR_freeChara(p);
    }
}

TEST_F(Pets, GrowthRaisesTheWeightAndGivesPetPoints) {
    Chara* p = makePet();
    ASSERT_NE(p, nullptr);
    GameRules.maxallocpoint = 64;
    GameRules.petuppoint = 3;
    for (int i = 0; i < 5; ++i) p->data[CHAR_PET_ALLOC + i] = 0;
    // Growth 0: the weight rises by 6 (7 at a level divisible by 3), less a hair when the spread is
    // negative, which the truncation then drops.
    p->data[CHAR_LV] = 4;
    const int before = p->data[CHAR_PET_MAXWEIGHT];
    EXPECT_EQ(PET_randomizeGrowth(p), 3);
    EXPECT_GE(p->data[CHAR_PET_MAXWEIGHT] - before, 5);
    EXPECT_LE(p->data[CHAR_PET_MAXWEIGHT] - before, 6);
    p->data[CHAR_LV] = 6;
    const int again = p->data[CHAR_PET_MAXWEIGHT];
    PET_randomizeGrowth(p);
    EXPECT_GE(p->data[CHAR_PET_MAXWEIGHT] - again, 6);
    EXPECT_LE(p->data[CHAR_PET_MAXWEIGHT] - again, 7);
    EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], 6);
    // Growth 63 in every value: 1.2 + 1.2 + 1.1 + 1.1 + 1 = 5.6 x 264.6 / 100 = 14.8 + 6.
    for (int i = 0; i < 5; ++i) p->data[CHAR_PET_ALLOC + i] = 63;
    p->data[CHAR_LV] = 7;
    const int big = p->data[CHAR_PET_MAXWEIGHT];
    PET_randomizeGrowth(p);
    EXPECT_GE(p->data[CHAR_PET_MAXWEIGHT] - big, 20);
    EXPECT_LE(p->data[CHAR_PET_MAXWEIGHT] - big, 21);
}

TEST_F(Pets, GrowthOnlyForPets) {
    Chara* e = enemy(3);
    const int before = e->data[CHAR_VITAL];
    EXPECT_EQ(PET_randomizeGrowth(e), 0);
    EXPECT_EQ(PET_randomizeGrowth(owner), 0);
    EXPECT_EQ(PET_randomizeGrowth(nullptr), 0);
    EXPECT_EQ(e->data[CHAR_VITAL], before);
    CHAR_freeChara(e);
}

// ---- walk and help techniques ----------------------------------------------------------------------------

TEST_F(Pets, WalkAndHelpTechniquesOfACarriedPet) {
    const struct {
        std::vector<int> techs;
        int walk, help;
    } cases[] = {
        {{}, 0, -1},
        {{25600}, 1, -1},
        {{40330}, 0, 40330},
        {{40332, 40330, 40331}, 0, 40332},
        {{40331, 25600, 40333}, 1, 40331},
        {{40329, 25601}, 0, -1},
    };
    for (const auto& k : cases) {
        Chara* p = makePet(1, k.techs);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PET_hasWalkTech(owner, 0), k.walk);
        EXPECT_EQ(PET_getPetHelpTech(owner, 0), k.help);
        CHAR_removePet(owner, 0);
        CHAR_freeChara(p);
    }
    // No pet: an empty slot, a slot outside 0-4, a non-player owner.
    ASSERT_NE(makePet(1, {25600, 40332}), nullptr);
    EXPECT_EQ(PET_hasWalkTech(owner, 1), 0);
    EXPECT_EQ(PET_hasWalkTech(owner, 5), 0);
    EXPECT_EQ(PET_getPetHelpTech(owner, -1), -1);
    EXPECT_EQ(PET_hasWalkTech(CHAR_getPet(owner, 0), 0), 0);
    EXPECT_EQ(PET_getPetHelpTech(CHAR_getPet(owner, 0), 0), -1);
}

// ---- pet points ----------------------------------------------------------------------------------------

TEST_F(Pets, PetPointRaisesAValueWhileItStaysBelowTheLimit) {
    const struct {
        int values[5], points, stat;
        bool raised;
    } cases[] = {
        {{1000, 900, 800, 700, 600}, 2, 0, true},    // limit 2100: 1000 may rise to 1100
        {{2000, 500, 500, 500, 500}, 2, 0, true},    // limit 2100: 2099 is below it
        {{2001, 500, 500, 500, 500}, 2, 0, false},   // limit 2100 (4201 halved): 2100 is not
        {{3000, 100, 100, 100, 100}, 1, 0, false},   // limit 1750
        {{1000, 900, 800, 700, 600}, 0, 1, false},   // no points
        {{1000, 900, 800, 700, 600}, 2, 5, false},   // no such value
        {{1000, 900, 800, 700, 600}, 2, -1, false},  // nor below 0
        {{1000, 900, 800, 700, 600}, 2, 4, true},
    };
    for (const auto& k : cases) {
        Chara* p = makePet();
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 5; ++i) p->data[CHAR_VITAL + i] = k.values[i];
        p->data[CHAR_LEVELUPPOINT] = k.points;
        clearSent();
        CHAR_allocPetPoint(owner, 0, k.stat);
        int sum = 0;
        for (int i = 0; i < 5; ++i) sum += p->data[CHAR_VITAL + i];
        int before = 0;
        for (int v : k.values) before += v;
        if (k.raised) {
            EXPECT_EQ(p->data[CHAR_VITAL + k.stat], k.values[k.stat] + 100);
            EXPECT_EQ(sum, before + 100);
            EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], k.points - 1);
            ASSERT_EQ(lines("AU").size(), 1u);
            const auto au = fields(lines("AU")[0]);
            EXPECT_EQ(decodeInt(au[1]), 0);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%s|%d|", chartest::b62(2 << k.stat).c_str(),
                          (k.values[k.stat] + 100) / 100);
            EXPECT_EQ(unescape(au[2]), expected);
            EXPECT_EQ(lines("IsSy").size(), 1u);
        } else {
            EXPECT_EQ(sum, before) << k.values[0] << " " << k.stat;
            EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], k.points);
            EXPECT_TRUE(lines("AU").empty());
        }
        CHAR_removePet(owner, 0);
        CHAR_freeChara(p);
    }
}

// ---- the handlers ----------------------------------------------------------------------------------------

TEST_F(Pets, PetPointHandlerSpendsAPointAndAlwaysAnswersWithThePoints) {
    Chara* p = makePet();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5; ++i) p->data[CHAR_VITAL + i] = 1000;
    p->data[CHAR_LEVELUPPOINT] = 2;
    clearSent();
    kwelproto_kjSK_recv(kFd, args({0, 1}));
    EXPECT_EQ(p->data[CHAR_STR], 1100);
    EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], 1);
    ASSERT_EQ(lines("AU").size(), 1u);
    ASSERT_EQ(lines("sA").size(), 1u);
    EXPECT_EQ(decodeInt(fields(lines("sA")[0])[1]), 0);
    EXPECT_EQ(decodeInt(fields(lines("sA")[0])[2]), 1);

    // A player who fell in battle spends nothing but still hears the points (forced, even 0).
    CHAR_onFlg(__FILE__, __LINE__, owner, CHAR_FLG_DIED);
    p->data[CHAR_LEVELUPPOINT] = 0;
    clearSent();
    kwelproto_kjSK_recv(kFd, args({0, 1}));
    EXPECT_EQ(p->data[CHAR_STR], 1100);
    EXPECT_TRUE(lines("AU").empty());
    ASSERT_EQ(lines("sA").size(), 1u);
    EXPECT_EQ(decodeInt(fields(lines("sA")[0])[2]), 0);
    CHAR_offFlg(__FILE__, __LINE__, owner, CHAR_FLG_DIED);

    // In battle, or for a slot above 4: nothing at all.
    p->data[CHAR_LEVELUPPOINT] = 3;
    owner->data[CHAR_BATTLEMODE] = 1;
    clearSent();
    kwelproto_kjSK_recv(kFd, args({0, 1}));
    EXPECT_TRUE(sent(kFd).empty());
    owner->data[CHAR_BATTLEMODE] = 0;
    kwelproto_kjSK_recv(kFd, args({5, 1}));
    EXPECT_TRUE(sent(kFd).empty());
    EXPECT_EQ(p->data[CHAR_LEVELUPPOINT], 3);
}

TEST_F(Pets, PetNameHandler) {
    Chara* p = makePet();
    ASSERT_NE(p, nullptr);
    const struct {
        const char* text;
        const char* given;
        const char* named;
    } cases[] = {
        {"Bubbles", "Bubbles", "acc_hero"},
        {"Fluff|ignored|more", "Fluff", "acc_hero"},
        {"slime", "", ""},  // its own name: the given name goes
        {"", "", ""},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234", "acc_hero"},
    };
    for (const auto& k : cases) {
        clearSent();
        kwelproto_ycX_recv(kFd, nameArgs(0, k.text));
        EXPECT_STREQ(CHAR_getChar(p, CHAR_OWNTITLE), k.given) << k.text;
        EXPECT_STREQ(CHAR_getChar(p, CHAR_CDKEY), k.named) << k.text;
        EXPECT_EQ(lines("IsSy").size(), 1u);
    }
    // Another account's name on the pet: refused with 784.
    kwelproto_ycX_recv(kFd, nameArgs(0, "Mine"));
    std::snprintf(CHAR_getChar(p, CHAR_CDKEY), 32, "%s", "acc_other");
    clearSent();
    kwelproto_ycX_recv(kFd, nameArgs(0, "Yours"));
    EXPECT_STREQ(CHAR_getChar(p, CHAR_OWNTITLE), "Mine");
    EXPECT_EQ(systemMessages(), std::vector<std::string>{TRANSLATE_getText(784)});
    EXPECT_TRUE(lines("IsSy").empty());
    // An empty slot: nothing.
    clearSent();
    kwelproto_ycX_recv(kFd, nameArgs(3, "Ghost"));
    EXPECT_TRUE(sent(kFd).empty());
}

class SkillOrder : public Pets {
  protected:
    // Skill slots with skill ids and sequence numbers; -1 leaves a slot empty.
    void give(std::vector<int> seq) {
        CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
        for (size_t i = 0; i < seq.size(); ++i) {
            ext->skills[i][0] = seq[i] < 0 ? -1 : 100 + static_cast<int>(i);
            ext->skills[i][5] = seq[i];
        }
    }
    std::vector<int> seqs(int n) const {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(CHAR_getPlayerExt(owner)->skills[i][5]);
        return out;
    }
    // The slot numbers of the "cNE" messages sent, in order.
    static std::vector<int> sentSlots() {
        std::vector<int> out;
        for (const std::string& l : named(kFd, "cNE"))
            out.push_back(std::atoi(unescape(fields(l)[1]).c_str()));
        return out;
    }
};

TEST_F(SkillOrder, SwapsTheSequenceNumbersOfTwoSkillSlots) {
    const struct {
        std::vector<int> seq;
        int a, b;
        std::vector<int> after;
        std::vector<int> sentSlots;
    } cases[] = {
        {{1, 2, 3}, 0, 2, {3, 2, 1}, {2, 0}},
        {{1, 2, -1}, 0, 2, {1, 2, -1}, {0}},  // b holds no skill: slot 0 back
        {{-1, 2, 3}, 0, 1, {-1, 2, 3}, {0}},  // a holds no skill
        {{1, 2, 3}, 20, 1, {1, 2, 3}, {0}},   // a outside the slots
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& k = cases[n];
        give(k.seq);
        clearSent();
        kwelproto_Noeb_recv(kFd, args({k.a, k.b}));
        EXPECT_EQ(seqs(3), k.after) << n;
        EXPECT_EQ(sentSlots(), k.sentSlots) << n;
    }
}

TEST_F(SkillOrder, NegativePartnerIsChosenOverTheOtherSlots) {
    // The candidate rule over the other slots in slot order, as the server applies it.
    const struct {
        std::vector<int> seq;
        int a;
        int partner;
    } cases[] = {
        {{5, 1, 3}, 0, 2},     // candidate 1 (below 5), then 3 (above 1) replaces it
        {{1, 5, 3}, 0, 2},     // candidate 5; 3 lies between 1 and 5
        {{2, 1}, 0, 1},        // the only other slot
        {{4, 9, 6, 5}, 0, 3},  // 9, then 6 (between 4 and 9), then 5 (between 4 and 6)
    };
    for (const auto& k : cases) {
        give(k.seq);
        std::vector<int> expected = k.seq;
        std::swap(expected[static_cast<size_t>(k.a)], expected[static_cast<size_t>(k.partner)]);
        clearSent();
        kwelproto_Noeb_recv(kFd, args({k.a, -1}));
        EXPECT_EQ(seqs(static_cast<int>(k.seq.size())), expected);
        EXPECT_EQ(sentSlots(), (std::vector<int>{k.partner, k.a}));
        CharaPlayerExt* ext = CHAR_getPlayerExt(owner);
        for (auto& s : ext->skills) s[0] = -1;
    }
    // No other skill: slot 0 back.
    give({1});
    clearSent();
    kwelproto_Noeb_recv(kFd, args({0, -1}));
    EXPECT_EQ(sentSlots(), std::vector<int>{0});
}

TEST_F(Pets, PetTechniqueOrderHandler) {
    Chara* p = makePet(1, {11, 12, 13});
    ASSERT_NE(p, nullptr);
    p->data[CHAR_PET_SLOT] = 4;
    CharaPetSkills* sk = CHAR_getPetSkills(p);
    const struct {
        int i, j;
        std::vector<int> after;
    } cases[] = {
        {0, 2, {13, 12, 11, -1}},  {2, 3, {13, 12, -1, 11}},  // into an empty place within the pet's places
        {1, -1, {12, 13, -1, 11}},                            // neighbour below
        {0, -1, {13, 12, -1, 11}},                            // place 0: its neighbour is place 1
        {0, 4, {13, 12, -1, 11}},                             // beyond the places: nothing
        {2, 0, {13, 12, -1, 11}},                             // place i empty: nothing
        {4, 0, {13, 12, -1, 11}},                             // i beyond the places
    };
    for (const auto& k : cases) {
        clearSent();
        kwelproto_HJQp_recv(kFd, args({0, k.i, k.j}));
        std::vector<int> ids(sk->techId, sk->techId + 4);
        EXPECT_EQ(ids, k.after) << k.i << "," << k.j;
        // The answer is always the pet's technique list (empty lists send nothing: no techniques
        // are known to the technique table here).
        EXPECT_TRUE(lines("OBee").empty());
    }
    // One technique only: no neighbour swap.
    for (int t = 0; t < 10; ++t) sk->techId[t] = -1;
    sk->techId[1] = 12;
    kwelproto_HJQp_recv(kFd, args({0, 1, -1}));
    EXPECT_EQ(sk->techId[0], -1);
    EXPECT_EQ(sk->techId[1], 12);
}

}  // namespace
