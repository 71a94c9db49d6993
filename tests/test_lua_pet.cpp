// The Pet script module on the real script state with the sample's enemy and technique tables: the
// growth ranks in both copies, the template ceiling, rebirth, pending level-ups, the owner, the ten
// technique slots, and bad script input.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "skill/tech.h"
#include "support/bad_input.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Runs the Pet script calls against the sample tables and checks their answers, the character data
// they change and the packets they send. SetUp builds the same scene for each test: two players,
// and one slime given to the first through Char.AddPet. Scripts know these as the index globals a,
// b and p, while the C++ side holds pointers to the same records in a, b and q. A test therefore
// evaluates an expression with quiet() or expectAll() and then inspects the record directly.
constexpr int kSlime = 1;   // enemy id of the sample's slime (base 1: BP 10, spread 2, growth 20 each)
constexpr int kTech = 100;  // a technique of the sample's technique file

class LuaPet : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The character array is ended and set up again with this test's own sizes before any
        // player or pet is made in it.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(4, 8, 8), 1);
        worldtest::readSampleEnemies();
        std::snprintf(SetupConfig.techfile, sizeof SetupConfig.techfile, "%s",
                      DRAVO_SOURCE_DIR "/sample/data/tech.txt");
        maptest::captured([] { ASSERT_EQ(TECH_readTechFile(), 1); });
        ASSERT_NE(TECH_getTechIndex(kTech), -1);
        // 63 is the largest rank six bits can hold; tests that need the plain copy raise this
        // ceiling themselves.
        GameRules.maxallocpoint = 63;
        // A fixed seed makes the random parts of pet creation and growth repeat from run to run.
        UTIL_seedThreadRandom(7);
        openScript(nullptr);
        a = bagPlayer(1, "alice", 10, 10);
        b = bagPlayer(2, "bob", 11, 10);
        // exec answers the error text, so an empty string means the chunk ran. These globals let
        // the expressions below name the players without knowing their indexes.
        ASSERT_EQ(exec("a, b = " + idx(a) + ", " + idx(b)), "");
        const std::string made = quiet("Char.AddPet(a, " + std::to_string(kSlime) + ")");
        // A negative code or an error text holds some character that is not a digit, so this stops
        // the test before std::stoi takes it for an index.
        ASSERT_EQ(made.find_first_not_of("0123456789"), std::string::npos) << made;
        pet = std::stoi(made);
        q = CHAR_getCharPointer(pet);
        ASSERT_EQ(exec("p = " + made), "");
        // Drops the packets caused by the setup, so that tests see only what their own calls send.
        clearSent();
    }
    void TearDown() override {
        // The script state is closed first, while the enemy tables and the world are still there.
        closeScript();
        ENEMY_endTables();
        ItemFixture::TearDown();
    }
    static std::string idx(const Chara* c) { return std::to_string(c->data[CHAR_INDEX]); }
    // Evaluates inside maptest::captured and carries the answer out through the captured
    // reference, since the lambda itself returns nothing.
    std::string quiet(const std::string& expr) {
        std::string v;
        maptest::captured([&] { v = eval(expr); });
        return v;
    }
    struct Case {
        const char* expr;
        const char* answer;
    };
    void expectAll(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(quiet(c.expr), c.answer) << c.expr;
    }

    Chara *a = nullptr, *b = nullptr, *q = nullptr;
    int pet = -1;
};

// ---- growth ranks ---------------------------------------------------------------------------------

TEST_F(LuaPet, RanksArePackedBelowSixtyFourAndPlainFromThere) {
    // Starts from an empty packed word so that the whole value can be compared, not just one
    // rank's bits.
    q->data[CHAR_ALLOCPOINT] = 0;
    EXPECT_EQ(quiet("Pet.SetArtRank(p, 1, 63)"), "0");
    EXPECT_EQ(quiet("Pet.GetArtRank(p, 1)"), "63");
    // Rank n occupies six bits at shift 24 - 6 * (n - 1): rank 1 at 24, rank 2 at 18, down to rank
    // 5 at 0. The plain copy uses one slot per rank, starting at CHAR_PET_ALLOC.
    EXPECT_EQ(q->data[CHAR_ALLOCPOINT], 63 << 24);
    EXPECT_EQ(q->data[CHAR_PET_ALLOC], 63);
    EXPECT_EQ(quiet("Pet.SetArtRank(p, 5, 7)"), "0");
    EXPECT_EQ(q->data[CHAR_ALLOCPOINT], (63 << 24) | 7);
    EXPECT_EQ(quiet("Pet.GetArtRank(p, 5)"), "7");

    // With a ceiling above 63 a rank may need more than six bits, so the getter has to answer from
    // the plain slots.
    GameRules.maxallocpoint = 100;
    EXPECT_EQ(quiet("Pet.SetArtRank(p, 2, 80)"), "0");
    EXPECT_EQ(quiet("Pet.GetArtRank(p, 2)"), "80");
    EXPECT_EQ(q->data[CHAR_PET_ALLOC + 1], 80);
    // The packed copy keeps its six bits; rank 1 and rank 3 beside it are untouched.
    EXPECT_EQ(q->data[CHAR_ALLOCPOINT] >> 24, 63);
    // 80 is 64 + 16, so the packed copy holds only 16 while the plain slot keeps the full 80.
    EXPECT_EQ((q->data[CHAR_ALLOCPOINT] >> 18) & 63, 80 & 63);
    EXPECT_EQ((q->data[CHAR_ALLOCPOINT] >> 12) & 63, 0);
    // Only the plain slot of rank 4 is written, so the answer 99 shows which copy is read at this
    // ceiling.
    q->data[CHAR_PET_ALLOC + 3] = 99;
    EXPECT_EQ(quiet("Pet.GetArtRank(p, 4)"), "99");
}

TEST_F(LuaPet, EnemiesKeepTheirPlainRanksInTheirOwnSlots) {
    Chara* e = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 4, 4);
    ASSERT_NE(e, nullptr);
    const std::string ei = idx(e);
    GameRules.maxallocpoint = 200;
    EXPECT_EQ(quiet("Pet.SetArtRank(" + ei + ", 3, 150)"), "0");
    // Enemies have their own row of slots, also counted from rank 1, so rank 3 is at offset 2.
    EXPECT_EQ(e->data[CHAR_ENEMY_GROWTH + 2], 150);
    EXPECT_EQ(quiet("Pet.GetArtRank(" + ei + ", 3)"), "150");
    // FullArtRank works from the template named by the base id, not from the stored ranks: the
    // same enemy answers differently once the id changes, and an id without a template gives -5.
    e->data[CHAR_ENEMY_BASEID] = 2;
    EXPECT_EQ(quiet("Pet.FullArtRank(" + ei + ", 1)"), "27");
    EXPECT_EQ(quiet("Pet.FullArtRank(" + ei + ", 5)"), "12");
    e->data[CHAR_ENEMY_BASEID] = 4242;
    EXPECT_EQ(quiet("Pet.FullArtRank(" + ei + ", 1)"), "-5");
}

TEST_F(LuaPet, RankCodes) {
    // The tests run in a fixed order: not a number -1, no such character -2, wrong kind of
    // character -3, and only then the rank. SetArtRank checks the value before the rank number, so
    // (6, 64) gives -4 but (6, 10) gives -5. FullArtRank's 22 is the slime's growth of 20 plus its
    // spread of 2.
    expectAll({
        {"Pet.GetArtRank(a, 1)", "-3"},
        {"Pet.GetArtRank(99, 1)", "-2"},
        {"Pet.GetArtRank(-1, 1)", "-2"},
        {"Pet.GetArtRank(p, 'x')", "-1"},
        {"Pet.GetArtRank(p, 0/0)", "-1"},
        {"Pet.GetArtRank(2^32, 1)", "-1"},
        {"Pet.GetArtRank(p, 0)", "-4"},
        {"Pet.GetArtRank(p, 6)", "-4"},
        {"Pet.SetArtRank(p, 1, 64)", "-4"},
        {"Pet.SetArtRank(p, 1, -1)", "-4"},
        {"Pet.SetArtRank(p, 6, 10)", "-5"},
        {"Pet.SetArtRank(p, 6, 64)", "-4"},
        {"Pet.SetArtRank(a, 1, 1)", "-3"},
        {"Pet.SetArtRank(p, 1, 1/0)", "-1"},
        {"Pet.FullArtRank(p, 1)", "22"},
        {"Pet.FullArtRank(p, 0)", "-4"},
        {"Pet.FullArtRank(a, 1)", "-3"},
        {"Pet.FullArtRank(p, {})", "-1"},
    });
    // A value one above the ceiling is refused outright and not cut down to 63, so the stored word
    // must stay as it was.
    const int packed = q->data[CHAR_ALLOCPOINT];
    EXPECT_EQ(quiet("Pet.SetArtRank(p, 1, 64)"), "-4");
    EXPECT_EQ(q->data[CHAR_ALLOCPOINT], packed);
}

// ---- rebirth and level-ups ------------------------------------------------------------------------

TEST_F(LuaPet, RebirthStartsAgainAtLevelOneWithTenBonusPoints) {
    // Progress that rebirth has to wipe; every field is set away from its expected result so that
    // a skipped reset would show.
    q->data[CHAR_LV] = 30;
    q->data[CHAR_EXP] = 12345;
    q->data[CHAR_LEVELUPPOINT] = 9;
    // Five different ranks, 20 for rank 1 up to 24 for rank 5, so that mixing up two of them would
    // be noticed below.
    q->data[CHAR_ALLOCPOINT] = (20 << 24) | (21 << 18) | (22 << 12) | (23 << 6) | 24;
    EXPECT_EQ(quiet("Pet.ReBirth(a, p)"), "1");
    EXPECT_EQ(q->data[CHAR_LV], 1);
    EXPECT_EQ(q->data[CHAR_EXP], 0);
    EXPECT_EQ(q->data[CHAR_LEVELUPPOINT], 0);
    EXPECT_EQ(q->data[CHAR_PET_MAXWEIGHT], 2000);
    int bonus = 0;
    // Each base value is the template's BP of 10 times the stored rank plus its share of the
    // bonus. A first value of 230, for example, means 23 against a rank of 20, a share of 3. How
    // the shares fall is random, but the five must add up to 10.
    for (int i = 0; i < 5; ++i) {
        const int base = q->data[CHAR_VITAL + i];
        EXPECT_EQ(base % 10, 0) << "a multiple of the template's BP";
        EXPECT_GE(base / 10, 20 + i);
        bonus += base / 10 - (20 + i);
    }
    EXPECT_EQ(bonus, 10);
    EXPECT_EQ((q->data[CHAR_ALLOCPOINT] >> 24) & 63, 20) << "the stored ranks stay";
    EXPECT_EQ(q->data[CHAR_HP], q->data[CHAR_MAXHP]);
    EXPECT_EQ(q->data[CHAR_FP], q->data[CHAR_MAXFP]);
    EXPECT_GT(q->data[CHAR_MAXHP], 0);
    EXPECT_FALSE(named(1, "IsSy").empty());

    // Rebirth by someone who does not carry the pet still works but tells nobody.
    clearSent();
    EXPECT_EQ(quiet("Pet.ReBirth(b, p)"), "1");
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(sent(2).empty());
}

TEST_F(LuaPet, RebirthAndUpPetCodes) {
    // ReBirth and UpPet share their codes up to -4: a bad number, no such owner, no such pet, and
    // a character that is not a pet. UpPet alone goes on to ask whether the pet belongs to the
    // given owner, which is its -5; ReBirth does not ask.
    expectAll({
        {"Pet.ReBirth(a, 'x')", "-1"},
        {"Pet.ReBirth(0/0, p)", "-1"},
        {"Pet.ReBirth(99, p)", "-2"},
        {"Pet.ReBirth(a, 99)", "-3"},
        {"Pet.ReBirth(a, b)", "-4"},
        {"Pet.UpPet(a, {})", "-1"},
        {"Pet.UpPet(99, p)", "-2"},
        {"Pet.UpPet(a, -1)", "-3"},
        {"Pet.UpPet(a, a)", "-4"},
        {"Pet.UpPet(b, p)", "-5"},
    });
    // With no template for this id ReBirth gives -5, and the level staying at 7 shows that the
    // lookup comes before the reset.
    q->data[CHAR_PET_ID] = 4242;
    q->data[CHAR_LV] = 7;
    EXPECT_EQ(quiet("Pet.ReBirth(a, p)"), "-5");
    EXPECT_EQ(q->data[CHAR_LV], 7);
}

TEST_F(LuaPet, UpPetGrowsThePetByTheLevelsItsExperienceEarned) {
    const int vital = q->data[CHAR_VITAL];
    // Having nothing to grow is not an error: the answer is still 0 and the owner is still sent
    // the pet's state.
    EXPECT_EQ(quiet("Pet.UpPet(a, p)"), "0") << "no level earned";
    EXPECT_EQ(q->data[CHAR_VITAL], vital);
    EXPECT_FALSE(named(1, "IsSy").empty());

    // The handler receives the owner, the pet and the number of levels gained, and keeps them as
    // one text for the comparison below.
    ASSERT_EQ(exec("function onUp(o, pp, n) gotUp = tostring(o) .. ' ' .. tostring(pp) .. ' ' .. n end\n"
                   "NL.RegPetLevelUpEvent(nil, 'onUp')"),
              "");
    // Enough experience for at least one level. The gain is measured from the record and not
    // written down as a number, so it does not depend on the level table.
    q->data[CHAR_EXP] = 1000000;
    const int level = q->data[CHAR_LV];
    clearSent();
    EXPECT_EQ(quiet("Pet.UpPet(a, p)"), "0");
    const int gained = q->data[CHAR_LV] - level;
    ASSERT_GT(gained, 0);
    EXPECT_GT(q->data[CHAR_VITAL], vital);
    EXPECT_EQ(global("gotUp"), idx(a) + " " + std::to_string(pet) + " " + std::to_string(gained));
    EXPECT_FALSE(named(1, "IsSy").empty());
    EXPECT_TRUE(sent(2).empty());

    // A handler that takes the pet out of its slot ends the call before the growth.
    lua_pushlightuserdata(L, a);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            CHAR_removePet(static_cast<Chara*>(lua_touserdata(S, lua_upvalueindex(1))), 0);
            return 0;
        },
        1);
    lua_setglobal(L, "takePet");
    // Only the global is redefined, with no new registration: the event was registered by name, so
    // the next level-up runs this version.
    ASSERT_EQ(exec("function onUp(o, pp, n) takePet() end"), "");
    // Raises the experience again so that another level is due; without one the handler would not
    // be called.
    q->data[CHAR_EXP] = 100000000;
    const int grown = q->data[CHAR_VITAL];
    clearSent();
    EXPECT_EQ(quiet("Pet.UpPet(a, p)"), "0");
    EXPECT_EQ(CHAR_getPet(a, 0), nullptr);
    // The handler runs between counting the levels and applying the growth. Once it has emptied
    // the slot, the base value must stay put and no update may go out.
    EXPECT_EQ(q->data[CHAR_VITAL], grown);
    EXPECT_TRUE(named(1, "IsSy").empty());
}

TEST_F(LuaPet, UpPetOfAnotherOwnersPetChangesNothing) {
    q->data[CHAR_EXP] = 1000000;
    // All three values are compared afterwards, because the ownership refusal has to come before
    // any experience is turned into levels.
    const int level = q->data[CHAR_LV], vital = q->data[CHAR_VITAL];
    EXPECT_EQ(quiet("Pet.UpPet(b, p)"), "-5");
    EXPECT_EQ(q->data[CHAR_LV], level);
    EXPECT_EQ(q->data[CHAR_VITAL], vital);
    EXPECT_EQ(q->data[CHAR_EXP], 1000000);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(sent(2).empty());
}

// ---- owner ----------------------------------------------------------------------------------------

TEST_F(LuaPet, OwnerOfAPet) {
    // The string made by idx(a) lives until the end of this whole statement, so its c_str() stays
    // valid while the cases run.
    expectAll({
        {"Pet.GetOwner(p)", idx(a).c_str()},
        {"Pet.GetOwner(a)", "-3"},
        {"Pet.GetOwner(99)", "-2"},
        {"Pet.GetOwner('x')", "-1"},
        {"Pet.GetOwner(1/0)", "-1"},
    });
    // A pet without an owner answers -1, the same answer as for a bad number.
    CHAR_setPtr<Chara>(q, CHAR_PET_OWNER_PTR, nullptr);
    EXPECT_EQ(quiet("Pet.GetOwner(p)"), "-1");
    CHAR_setPtr<Chara>(q, CHAR_PET_OWNER_PTR, a);
    // The answer is the index stored in the owner's record, so an owner whose index is -1 also
    // reads as none.
    a->data[CHAR_INDEX] = -1;
    EXPECT_EQ(quiet("Pet.GetOwner(p)"), "-1");
}

// ---- techniques -----------------------------------------------------------------------------------

TEST_F(LuaPet, TechniqueSlots) {
    CharaPetSkills* t = CHAR_getPetSkills(q);
    ASSERT_NE(t, nullptr);
    // Empties all ten slots, -1 marking a free one, so that the slots and sequence numbers below
    // can be predicted.
    for (int i = 0; i < 10; ++i) t->techId[i] = -1, t->techSeqNo[i] = 0;
    t->techId[0] = kTech;
    t->techSeqNo[0] = 4;
    // Without a slot argument the technique goes into the first free slot, here 1, and gets the
    // sequence number after the existing 4.
    EXPECT_EQ(quiet("Pet.AddSkill(p, 100)"), "1");
    EXPECT_EQ(t->techId[1], kTech);
    EXPECT_EQ(t->techSeqNo[1], 5);
    EXPECT_FALSE(named(1, "IsSy").empty());
    // With a slot argument it goes exactly there. Numbering follows the order of adding, not the
    // slot, so slot 7 gets 6.
    EXPECT_EQ(quiet("Pet.AddSkill(p, 101, 7)"), "1");
    EXPECT_EQ(t->techId[7], 101);
    EXPECT_EQ(t->techSeqNo[7], 6);
    // A slot already in use gives -5, while the other refusals of AddSkill tested here give a
    // plain 0.
    EXPECT_EQ(quiet("Pet.AddSkill(p, 101, 7)"), "-5");
    // An explicit nil counts as no slot given; 0 and 1 are taken, so the technique lands in 2.
    EXPECT_EQ(quiet("Pet.AddSkill(p, 101, nil)"), "1");
    EXPECT_EQ(t->techId[2], 101);
    // Slots count from 0 to 9. GetSkill answers -1 for the empty slot 9 but -4 for 10, which does
    // not exist.
    expectAll({
        {"Pet.GetSkill(p, 7)", "101"},
        {"Pet.GetSkill(p, 9)", "-1"},
        {"Pet.GetSkill(p, 10)", "-4"},
        {"Pet.GetSkill(p, -1)", "-4"},
        {"Pet.GetSkill(a, 0)", "-3"},
        {"Pet.GetSkill(99, 0)", "-2"},
        {"Pet.GetSkill(p, '1')", "-1"},
        {"Pet.AddSkill(p, 424242)", "0"},
        {"Pet.AddSkill(p, 100, 10)", "0"},
        {"Pet.AddSkill(p, 100, -1)", "0"},
        {"Pet.AddSkill(p, 100, 'x')", "0"},
        {"Pet.AddSkill(a, 100)", "0"},
        {"Pet.AddSkill(p, 0/0)", "0"},
        {"Pet.DelSkill(p, 10)", "0"},
        {"Pet.DelSkill(a, 0)", "0"},
        {"Pet.DelSkill(p, 'x')", "0"},
    });
    clearSent();
    EXPECT_EQ(quiet("Pet.DelSkill(p, 7)"), "1");
    EXPECT_EQ(t->techId[7], -1);
    EXPECT_EQ(t->techSeqNo[7], 6) << "the sequence number stays";
    EXPECT_FALSE(named(1, "IsSy").empty());

    // With no free slot left, adding without a slot argument is refused with 0.
    for (int i = 0; i < 10; ++i) t->techId[i] = kTech;
    EXPECT_EQ(quiet("Pet.AddSkill(p, 101)"), "0");
}

// Each number argument of each row given no number (NaN, an infinity, a value past 32 bits, a table, a
// text, a boolean), a pet or owner index that is stale (a released pet) or outside the table, and ranks
// and technique slots off range: the row's codes; the pet keeps its level, ranks and techniques.
TEST_F(LuaPet, BadInputGivesEachRowsCodes) {
    Chara* released = worldtest::releasedChara(1, CHAR_TYPEPET);  // stale: deleted
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(exec("gone = " + idx(released)), "");
    const int level = q->data[CHAR_LV], packed = q->data[CHAR_ALLOCPOINT];
    // Rows with # are tried with each of the bad values, the others as written. 2^31 - 1 and -2^31
    // do fit 32 bits, so they pass the number test and get the code of the index, rank or slot
    // check behind it.
    const std::vector<badinput::Row> rows = {
        {"Pet.GetArtRank(#, 1)", "-1"},
        {"Pet.GetArtRank(p, #)", "-1"},
        {"Pet.SetArtRank(#, 1, 1)", "-1"},
        {"Pet.SetArtRank(p, #, 1)", "-1"},
        {"Pet.SetArtRank(p, 1, #)", "-1"},
        {"Pet.FullArtRank(#, 1)", "-1"},
        {"Pet.FullArtRank(p, #)", "-1"},
        {"Pet.ReBirth(#, p)", "-1"},
        {"Pet.ReBirth(a, #)", "-1"},
        {"Pet.UpPet(#, p)", "-1"},
        {"Pet.UpPet(a, #)", "-1"},
        {"Pet.GetOwner(#)", "-1"},
        {"Pet.AddSkill(#, " + std::to_string(kTech) + ")", "0"},
        {"Pet.AddSkill(p, #)", "0"},
        {"Pet.AddSkill(p, " + std::to_string(kTech) + ", #)", "0"},
        {"Pet.DelSkill(#, 0)", "0"},
        {"Pet.DelSkill(p, #)", "0"},
        {"Pet.GetSkill(#, 0)", "-1"},
        {"Pet.GetSkill(p, #)", "-1"},
        {"Pet.GetArtRank(gone, 1)", "-2"},
        {"Pet.SetArtRank(gone, 1, 1)", "-2"},
        {"Pet.FullArtRank(gone, 1)", "-2"},
        {"Pet.ReBirth(a, gone)", "-3"},
        {"Pet.UpPet(a, gone)", "-3"},
        {"Pet.GetOwner(gone)", "-2"},
        {"Pet.AddSkill(gone, " + std::to_string(kTech) + ")", "0"},
        {"Pet.DelSkill(gone, 0)", "0"},
        {"Pet.GetSkill(gone, 0)", "-2"},
        {"Pet.GetOwner(-1)", "-2"},
        {"Pet.GetOwner(2^31 - 1)", "-2"},
        {"Pet.ReBirth(2^31 - 1, p)", "-2"},
        {"Pet.GetArtRank(p, -2^31)", "-4"},
        {"Pet.FullArtRank(p, 6)", "-4"},
        {"Pet.SetArtRank(p, 2^31 - 1, 1)", "-5"},
        {"Pet.DelSkill(p, -1)", "0"},
        {"Pet.GetSkill(p, 2^31 - 1)", "-4"},
    };
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return quiet(e); }))
        ADD_FAILURE() << m;
    // None of the rows may have changed the live pet, including those where only one argument was
    // bad.
    EXPECT_EQ(q->data[CHAR_LV], level);
    EXPECT_EQ(q->data[CHAR_ALLOCPOINT], packed);
}

// A wrong argument count, or nil where a number is required, raises an error, unlike the other bad
// values, which come back as codes.
TEST_F(LuaPet, ArgumentErrorsKeepTheStack) {
    const std::string count = TRANSLATE_getText(2300), nil = TRANSLATE_getText(2301);
    // An empty text would be found in any output, so the searches below need a real one.
    ASSERT_NE(count, "");
    struct Err {
        const char* expr;
        // Refers to the two strings above, which outlive the table.
        const std::string& text;
    } const cases[] = {
        {"Pet.GetArtRank(p)", count},     {"Pet.SetArtRank(p, 1)", count},     {"Pet.FullArtRank()", count},
        {"Pet.ReBirth(a)", count},        {"Pet.UpPet(a, p, 1)", count},       {"Pet.GetOwner()", count},
        {"Pet.AddSkill(p)", count},       {"Pet.AddSkill(p, 1, 2, 3)", count}, {"Pet.DelSkill(p)", count},
        {"Pet.GetSkill(p, 1, 1)", count}, {"Pet.GetArtRank(nil, 1)", nil},     {"Pet.ReBirth(nil, p)", nil},
        {"Pet.ReBirth(a, nil)", nil},     {"Pet.UpPet(a, nil)", nil},          {"Pet.GetOwner(nil)", nil},
        {"Pet.AddSkill(nil, 100)", nil},  {"Pet.GetSkill(nil, 1)", nil},
    };
    for (const Err& e : cases) {
        const std::string out = quiet(e.expr);
        EXPECT_EQ(out.rfind("ERR:", 0), 0u) << e.expr;
        EXPECT_NE(out.find(e.text), std::string::npos) << e.expr << " " << out;
    }
    // MoveItem has no code for a bad number; it raises, even when only its last argument is off.
    for (const char* expr : {"Pet.MoveItem(a, 0, 0/0, 1, 8)", "Pet.MoveItem(a, 0, 8, 1, 2^31)",
                             "Pet.MoveItem(1/0, 0, 8, 1, 8)", "Pet.MoveItem(a, '0', 8, 1, 8)"}) {
        const std::string out = quiet(expr);
        EXPECT_EQ(out.rfind("ERR:", 0), 0u) << expr << " " << out;
    }
    // The open script state may keep values of its own on the stack, so the height is compared
    // with this one and not with 0.
    const int top = lua_gettop(L);
    for (int i = 0; i < 1000; ++i) exec("Pet.GetSkill(p)");
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(LuaPet, ASuccessfulCallClearsTheLastErrorText) {
    // Plants an old error text: a call refused with a code leaves it in place, and only the call
    // that succeeds clears it.
    std::strcpy(LastScriptError, "old");
    EXPECT_EQ(quiet("Pet.GetSkill(p, 10)"), "-4");
    EXPECT_STREQ(LastScriptError, "old");
    EXPECT_NE(quiet("Pet.GetSkill(p, 0)"), "");
    EXPECT_STREQ(LastScriptError, "");
}

}  // namespace
