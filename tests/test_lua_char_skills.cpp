// The Char functions of skills, experience and fever time through a real script state on small skill
// and technique files: giving, taking and tuning skill slots with what the player is sent, the
// experience of levels, the fever switch on a fixed clock, and the codes and errors of bad input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_tech.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_guard.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/bad_input.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;
using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

// Connection of the one player in these tests; the sent lines are looked up by it.
constexpr int kFd = 1;
constexpr int kWarrior = 1;
constexpr int kGuard = 11;    // techniques 111 (level 1), 113 (3) and 117 (7), all kept
constexpr int kBlade = 10;    // techniques 101-103 of levels 1-3, each giving way to the next
constexpr int kUnknown = 77;  // no row of the skill table
// Skill slots each test character may use, so slot 10 is the first that answers -4.
constexpr int kSlots = 10;
// The clock is set to this fixed second, so the end of a fever can be compared exactly.
constexpr int32_t kNow = 1700000000;

std::string num(int v) {
    return std::to_string(v);
}

// A remain of 0 lets a technique give way to the next level's, as with kBlade; 1 keeps it beside
// the later ones, as with kGuard.
std::string techRow(const std::string& name, int id, int skill, int level, int remain) {
    return worldtest::techRow({.name = name, .id = id, .skill = skill, .level = level, .remain = remain});
}

// Builds small skill, job and technique tables on disk, loads them, and gives each test one player
// with empty skill slots, a pet and an NPC. Tests write slots directly, run a Char function
// through call, then compare the slot cells and the lines sent to the player. The script globals
// a, pet and npc hold table indexes, not the records.
class LuaCharSkills : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        // The notices compared in these tests come from this catalogue, so no text file on the
        // machine can change them.
        TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
        worldtest::setSkillRules();
        GameRules.fevermax = 6;
        GameRules.maxlevel = 130;
        GameRules.useexplist = 0;
        NowTime = ServerTime{kNow, 0};
        // Each setupFile call names the setting, the folder and the file's content. This has to
        // come before readSkillTables, which loads the tables the skill functions consult.
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", jobRow("Warrior", kWarrior));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Blade", kBlade, 1, 10, 1}) + skillRow({"Guard", kGuard, 1, 10, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt", tabs({"1", num(kBlade), num(kWarrior), "5"}));
        // The levels decide which techniques a slot derives. A kGuard slot of level 3 gets 111 and
        // 113, but 117 has to wait for level 7.
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  techRow("Cut1", 101, kBlade, 1, 0) + techRow("Cut2", 102, kBlade, 2, 0) +
                      techRow("Cut3", 103, kBlade, 3, 0) + techRow("Block", 111, kGuard, 1, 1) +
                      techRow("Wall", 113, kGuard, 3, 1) + techRow("Fortress", 117, kGuard, 7, 1));
        // A fatal check, since the tests mean nothing if the tables did not load.
        ASSERT_TRUE(worldtest::readSkillTables());
        openScript(nullptr);
        a = player(kFd, "alice", 10, 10);
        a->data[CHAR_MAINJOB] = kWarrior;
        a->data[CHAR_HAVESKILLLIMIT] = kSlots;
        a->data[CHAR_LV] = 20;
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        npc = worldtest::newChara(2, CHAR_TYPENPC);
        ASSERT_TRUE(pet && npc);
        pet->data[CHAR_HAVESKILLLIMIT] = kSlots;
        npc->data[CHAR_HAVESKILLLIMIT] = kSlots;
        // Slots past the usable ten are emptied too, because one test raises the limit to 20 and
        // looks beyond them.
        for (int s = 0; s < CHAR_MAXSKILLHAVE; ++s) worldtest::setSkillSlot(a, s, -1, 0, 0);
        ASSERT_EQ(exec("a = " + idx(a) + "; pet = " + idx(pet) + "; npc = " + idx(npc)), "");
        // Drops what creating the player sent, so the counts of slot lines begin at zero.
        clearSent();
    }
    void TearDown() override {
        closeScript();
        // The skill and job tables outlive a fixture object, so they are freed here before the
        // next test loads its own.
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    static std::string idx(const Chara* c) { return num(c->data[CHAR_INDEX]); }
    // The call's answer; what it printed stays off the output.
    std::string call(const std::string& expr, std::string* console = nullptr) {
        std::string got;
        // The answer leaves the lambda through got, because captured returns the printed text.
        // Pass console to check that text as well.
        const std::string out = maptest::captured([&] { got = eval(expr); });
        if (console) *console = out;
        return got;
    }
    // Gives the slot's row of integers. In these tests cell 0 is the skill id, or -1 when empty,
    // cell 1 the level, cell 2 the experience, cell 5 the sequence number, and the cells from 6 on
    // hold technique ids.
    int32_t* slot(int s) { return CHAR_getPlayerExt(a)->skills[s]; }
    void setSkill(int s, int id, int level, int exp = 0, int seq = 0) {
        worldtest::setSkillSlot(a, s, id, level, exp);
        // setSkillSlot takes no sequence number, so it is written separately. Nothing here derives
        // techniques; they appear when a script function or CHAR_renewTech2 renews them.
        slot(s)[5] = seq;
    }
    // The skill slots sent in "cNE" lines, and the technique notices.
    static int skillLines() { return static_cast<int>(named(kFd, "cNE").size()); }
    static std::vector<std::string> notices() {
        std::vector<std::string> out;
        // The notice is the second field of a "Zd" line, unescaped and kept in the order sent, so
        // tests can compare the order of several notices too.
        for (const std::string& l : named(kFd, "Zd")) out.push_back(unescape(fields(l)[1]));
        return out;
    }
    static std::string gained(const char* name) {
        // The expected text is turned into GBK, the encoding in which the notices are compared.
        return testenv::gbk("得到了" + std::string(name) + "的技能!");
    }
    static std::string lost(const char* name) {
        return testenv::gbk("失去了" + std::string(name) + "的技能。");
    }

    Chara* a = nullptr;
    Chara* pet = nullptr;
    Chara* npc = nullptr;
};

// ---- giving and taking skills ---------------------------------------------------------------------------

TEST_F(LuaCharSkills, AddSkillTakesTheFirstEmptySlotWithTheNextSequenceNumber) {
    // With slots 0 and 2 taken, slot 1 is the first empty one. The highest sequence number is 9,
    // found in slot 2 and not in the first slot, so the new skill gets 10.
    setSkill(0, kBlade, 2, 0, 4);  // its technique not yet derived
    setSkill(2, kBlade, 0, 0, 9);
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ", 500)"), "1");
    EXPECT_EQ(slot(1)[0], kGuard);
    EXPECT_EQ(slot(1)[2], 500);
    EXPECT_EQ(slot(1)[5], 10);
    EXPECT_EQ(skillLines(), 1);
    // Adding a skill renews the whole character: slot 0 at level 2 now gets Cut2. The kBlade slot
    // of level 0 derives nothing, so this is the sole notice.
    EXPECT_EQ(notices(), (std::vector<std::string>{gained("Cut2")}));
    // The experience is written only when it is the last argument; send 0 renews without telling.
    clearSent();
    // Raised to level 1, this slot is due technique 101, which lets the quiet renewal below be
    // seen in the cells.
    slot(2)[1] = 1;
    // A mark in the experience cell of the slot that is filled next. It is still 42 afterwards,
    // which proves that the 500 was not written when a fourth argument follows it.
    slot(3)[2] = 42;
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ", 500, 0)"), "3");
    EXPECT_EQ(slot(3)[2], 42);
    // A send of 0 silences the technique notices, but the line for the changed slot still goes
    // out.
    EXPECT_EQ(skillLines(), 1);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(slot(2)[6], 101);
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kBlade) + ")"), "4");
    // kGuard now sits in slots 1 and 3, and the search answers the first.
    EXPECT_EQ(call("Char.HaveSkill(a, " + num(kGuard) + ")"), "1");
}

TEST_F(LuaCharSkills, AddSkillRefusals) {
    // The skill id is checked before a slot is looked for, hence -4 and not a slot number.
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kUnknown) + ")"), "-4");  // even with free slots
    // All ten usable slots are filled, and the answer changes to -1 for a known skill.
    for (int s = 0; s < kSlots; ++s) setSkill(s, kBlade, 1);
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ")"), "-1");
    // Slots past the rule's skill count cannot hold a skill even when the character may use them.
    a->data[CHAR_HAVESKILLLIMIT] = 20;
    // Fills the slots between the old limit and the rule's count. The character may now use 20, so
    // the refusal comes from the rule and not from its own limit.
    for (int s = kSlots; s < CHAR_skillSlotNum(); ++s) setSkill(s, kBlade, 1);
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ")"), "-1");
    // A character whose record holds no skills has no free slot.
    EXPECT_EQ(call("Char.AddSkill(npc, " + num(kGuard) + ")"), "-1");
    // No slot is free at this point, yet the answer is -2: the arguments are checked before the
    // search for a slot.
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ", 'x')"), "-2");
    EXPECT_EQ(call("Char.AddSkill(a, 'x')"), "-2");
    EXPECT_EQ(call("Char.AddSkill(9999, " + num(kGuard) + ")"), "-3");
    EXPECT_EQ(skillLines(), 0);
}

TEST_F(LuaCharSkills, DelSkillEmptiesTheSlotAndKeepsItsSequenceNumber) {
    setSkill(0, kBlade, 1, 0, 1);
    setSkill(1, kGuard, 3, 250, 7);
    // Cell 3 gets a value of its own to show that deleting a skill does not wipe the entire row.
    slot(1)[3] = 5;
    // Derives techniques 111 and 113 for the level 3 slot, so that the deletion has technique
    // cells to clear. The notices this sends are dropped next.
    CHAR_renewTech2(a);
    clearSent();
    EXPECT_EQ(call("Char.DelSkill(a, " + num(kGuard) + ")"), "1");
    EXPECT_EQ(slot(1)[0], -1);
    EXPECT_EQ(slot(1)[1], 0);
    EXPECT_EQ(slot(1)[2], 0);
    EXPECT_EQ(slot(1)[3], 5);
    EXPECT_EQ(slot(1)[5], 7);
    for (int t = 6; t < CHAR_SKILLSLOTINTS; ++t) EXPECT_EQ(slot(1)[t], -1) << t;
    EXPECT_EQ(skillLines(), 1);
    EXPECT_EQ(call("Char.DelSkill(a, " + num(kGuard) + ")"), "-1");
    // A later skill in that slot gets a new number.
    EXPECT_EQ(call("Char.AddSkill(a, " + num(kGuard) + ")"), "1");
    // The 7 left in the emptied slot is not counted. The highest number among held skills is 1, in
    // slot 0, so the new one is 2.
    EXPECT_EQ(slot(1)[5], 2);
    EXPECT_EQ(call("Char.DelSkill(a, " + num(kUnknown) + ")"), "-4");
    // A pet is refused with the code of a bad index, unlike the -1 that AddSkill gives an NPC.
    EXPECT_EQ(call("Char.DelSkill(pet, " + num(kGuard) + ")"), "-3");
    EXPECT_EQ(call("Char.DelSkill(a, 'x')"), "-2");
}

// ---- reading slots ------------------------------------------------------------------------------------

TEST_F(LuaCharSkills, SlotReaders) {
    setSkill(2, kGuard, 4, 320, 6);
    // This id has no row in the skill table. GetSkillID still answers it as stored, while
    // experience and sequence number answer -1 although the slot holds 10 and 3.
    setSkill(3, kUnknown, 2, 10, 3);
    // A slot of 2.9 is cut to 2, but the text '2' is refused even though Lua itself would convert
    // it. GetSkillId and GetSkillLv are second names of GetSkillID and GetSkillLevel.
    const struct {
        std::string expr, want;
    } cases[] = {
        {"Char.GetSkillID(a, 2)", num(kGuard)},
        {"Char.GetSkillId(a, 0)", "-1"},
        {"Char.GetSkillID(a, 3)", num(kUnknown)},
        {"Char.GetSkillLevel(a, 2)", "4"},
        {"Char.GetSkillLv(a, 2)", "4"},
        {"Char.GetSkillExp(a, 2)", "320"},
        {"Char.GetSkillSeqNo(a, 2)", "6"},
        {"Char.GetSkillLevel(a, 0)", "-1"},
        {"Char.GetSkillExp(a, 3)", "-1"},
        {"Char.GetSkillSeqNo(a, 3)", "-1"},
        {"Char.GetSkillLevel(a, 2.9)", "4"},
        {"Char.GetSkillID(a, -1)", "-4"},
        {"Char.GetSkillID(a, 10)", "-4"},
        {"Char.GetSkillLevel(a, 0/0)", "-2"},
        {"Char.GetSkillExp(a, 2^40)", "-2"},
        {"Char.GetSkillSeqNo(a, '2')", "-2"},
        {"Char.GetSkillID({}, 2)", "-2"},
        {"Char.GetSkillLevel(9999, 2)", "-3"},
        {"Char.HaveSkill(a, " + num(kGuard) + ")", "2"},
        {"Char.HaveSkill(a, " + num(kBlade) + ")", "-1"},
        {"Char.HaveSkill(a, " + num(kUnknown) + ")", "-4"},
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.want) << k.expr;
    // Reading must not send anything to the player.
    EXPECT_TRUE(sent(kFd).empty());
}

TEST_F(LuaCharSkills, AnEnemysCellsAreReadButNotWritten) {
    Chara* enemy = worldtest::newChara(2, CHAR_TYPEENEMY);
    ASSERT_NE(enemy, nullptr);
    enemy->data[CHAR_HAVESKILLLIMIT] = kSlots;
    // An enemy keeps its ids in the technique cells that pets use, not in a player's skill rows,
    // and the readers look there.
    CharaPetSkills* cells = CHAR_getPetSkills(enemy);
    ASSERT_NE(cells, nullptr);
    for (int s = 0; s < kSlots; ++s) cells->techId[s] = -1;
    cells->techId[1] = kGuard;
    ASSERT_EQ(exec("enemy = " + idx(enemy)), "");
    EXPECT_EQ(call("Char.HaveSkill(enemy, " + num(kGuard) + ")"), "1");
    EXPECT_EQ(call("Char.GetSkillID(enemy, 1)"), num(kGuard));
    // Cell 0 is empty and the limit is ten, so -1 does not mean full: AddSkill does not write to
    // these cells, as the next check confirms.
    EXPECT_EQ(call("Char.AddSkill(enemy, " + num(kBlade) + ")"), "-1");
    EXPECT_EQ(cells->techId[0], -1);
}

// ---- tuning slots -------------------------------------------------------------------------------------

TEST_F(LuaCharSkills, SetSkillLevelAnswersTheValueWhenItWroteAndRenewsTheTechniques) {
    // The slot starts at level 0 without techniques. Going to level 3 passes levels 1 and 3, so
    // Block and Wall are gained together, in that order.
    setSkill(0, kGuard, 0, 0, 1);
    EXPECT_EQ(call("Char.SetSkillLevel(a, 0, 3)"), "3");  // a previous level of 0 too
    EXPECT_EQ(slot(0)[1], 3);
    EXPECT_EQ(skillLines(), 1);
    EXPECT_EQ(notices(), (std::vector<std::string>{gained("Block"), gained("Wall")}));
    // Fatal because back() on an empty list is undefined behaviour.
    ASSERT_FALSE(named(kFd, "Rspn").empty());
    EXPECT_EQ(decodeInt(fields(named(kFd, "Rspn").back())[1]), 0);
    EXPECT_EQ(slot(0)[6], 111);
    EXPECT_EQ(slot(0)[7], 113);
    clearSent();
    // Level 7 adds technique 117 in the third technique cell. The send of 0 hides the notice, not
    // the slot line.
    EXPECT_EQ(call("Char.SetSkillLevel(a, 0, 7, 0)"), "7");
    EXPECT_EQ(skillLines(), 1);
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(slot(0)[8], 117);
    clearSent();
    EXPECT_EQ(call("Char.SetSkillLevel(a, 0, 1)"), "1");
    // Back at level 1 just technique 111 is left. The loss of Fortress is told although its gain
    // was not, since sending is decided per call.
    EXPECT_EQ(notices(), (std::vector<std::string>{lost("Wall"), lost("Fortress")}));
}

TEST_F(LuaCharSkills, SlotSettersRefuse) {
    // Slot 0 is filled to show at the end that no refused call changed its level, experience or
    // sequence number.
    setSkill(0, kGuard, 2, 100, 4);
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(exec("gone = " + idx(released)), "");
    // Level and experience must be above 0, or the answer is -5. A bad argument gives -2, a bad
    // character index -3, a slot off range -4, and a slot without a skill -1.
    const struct {
        std::string expr, want;
    } cases[] = {
        {"Char.SetSkillLevel(a, 0, 0)", "-5"},    {"Char.SetSkillLevel(a, 0, -3)", "-5"},
        {"Char.SetSkillExp(a, 0, 0)", "-5"},      {"Char.SetSkillLevel(a, 1, 4)", "-1"},  // empty slot
        {"Char.SetSkillExp(a, 1, 4)", "-1"},      {"Char.SetSkillSeqNo(a, 1, 4)", "-1"},
        {"Char.SetSkillLevel(a, 10, 4)", "-4"},   {"Char.SetSkillSeqNo(a, -1, 4)", "-4"},
        {"Char.SetSkillLevel(a, 0, 'x')", "-2"},  {"Char.SetSkillExp(a, 0, 0/0)", "-2"},
        {"Char.SetSkillSeqNo(a, 0, 1/0)", "-2"},  {"Char.SetSkillLevel(9999, 0, 4)", "-3"},
        {"Char.SetSkillLevel(pet, 0, 4)", "-1"},   // a pet's cells have no levels
        {"Char.SetSkillLevel(gone, 0, 4)", "-3"},  // a released entry
    };
    for (const auto& k : cases) EXPECT_EQ(call(k.expr), k.want) << k.expr;
    EXPECT_EQ(slot(0)[1], 2);
    EXPECT_EQ(slot(0)[2], 100);
    EXPECT_EQ(slot(0)[5], 4);
    EXPECT_EQ(skillLines(), 0);
}

TEST_F(LuaCharSkills, SetSkillExpAndSeqNoWrite) {
    setSkill(0, kGuard, 2, 0, 0);
    EXPECT_EQ(call("Char.SetSkillExp(a, 0, 250)"), "250");
    EXPECT_EQ(slot(0)[2], 250);
    EXPECT_EQ(call("Char.SetSkillSeqNo(a, 0, 9)"), "9");  // from a previous 0
    EXPECT_EQ(slot(0)[5], 9);
    // Unlike level and experience, a sequence number may be 0, so scripts can reset it.
    EXPECT_EQ(call("Char.SetSkillSeqNo(a, 0, 0)"), "0");
    EXPECT_EQ(slot(0)[5], 0);
    // Three successful writes sent one slot line each.
    EXPECT_EQ(skillLines(), 3);
    // A pet's occupied technique cell takes a sequence number.
    CharaPetSkills* cells = CHAR_getPetSkills(pet);
    ASSERT_NE(cells, nullptr);
    // A pet has no skill rows, so the number goes to the technique cell, which must be occupied:
    // the cell is given technique 111 first.
    cells->techId[1] = 111;
    cells->techSeqNo[1] = 2;
    EXPECT_EQ(call("Char.SetSkillSeqNo(pet, 1, 5)"), "5");
    EXPECT_EQ(cells->techSeqNo[1], 5);
    EXPECT_EQ(call("Char.SetSkillSeqNo(npc, 1, 5)"), "-1");
}

TEST_F(LuaCharSkills, SeqNoPastTheRulesSkillCountPrintsTheAccessorsLines) {
    // The raised limit lets slot 16 pass the range check, so the call gets as far as the accessor,
    // which holds to the rule's skill count, prints its complaint and makes the answer -1 instead
    // of -4.
    a->data[CHAR_HAVESKILLLIMIT] = 20;
    std::string console;
    EXPECT_EQ(call("Char.SetSkillSeqNo(a, 16, 3)", &console), "-1");
    EXPECT_NE(console.find("Skill limit over"), std::string::npos) << console;
    EXPECT_NE(console.find("err "), std::string::npos) << console;
    // A failed write must not send the slot to the player.
    EXPECT_EQ(skillLines(), 0);
}

// ---- experience of levels -------------------------------------------------------------------------------

TEST_F(LuaCharSkills, LevelExperience) {
    EXPECT_EQ(call("Char.GetLevelExp(0)"), "-1");
    EXPECT_EQ(call("Char.GetLevelExp(-4)"), "-1");
    // Compared with the C++ function rather than a written number, so the test does not depend on
    // the shape of the experience curve. The fraction below is cut, and 21.7 reads level 21.
    EXPECT_EQ(call("Char.GetLevelExp(21)"), num(CHAR_getLevelExp(21)));
    EXPECT_EQ(call("Char.GetLevelExp(21.7)"), num(CHAR_getLevelExp(21)));
    EXPECT_EQ(call("Char.GetLevelExp('x')"), "-2");
    // The argument is a level and not a character index, so nil answers -2 here instead of
    // raising.
    EXPECT_EQ(call("Char.GetLevelExp(nil)"), "-2");
    // LevelExp and GetNextExp look one level ahead: at level 20 both answer the experience of
    // level 21.
    EXPECT_EQ(call("Char.LevelExp(a)"), num(CHAR_getLevelExp(21)));
    EXPECT_EQ(call("Char.GetNextExp(a)"), num(CHAR_getLevelExp(21)));
    a->data[CHAR_LV] = 130;
    EXPECT_EQ(call("Char.LevelExp(a)"), "-1");  // beyond the highest level
    // One more than this level does not fit in 32 bits, so it has to be refused before the
    // addition can overflow.
    a->data[CHAR_LV] = INT32_MAX;
    EXPECT_EQ(call("Char.LevelExp(a)"), "-1");
    // The next level after -1 is 0, which GetLevelExp refuses as well.
    a->data[CHAR_LV] = -1;
    EXPECT_EQ(call("Char.LevelExp(a)"), "-1");
    EXPECT_EQ(call("Char.LevelExp(9999)"), "-3");
    EXPECT_EQ(call("Char.LevelExp('a')"), "-2");
}

// ---- fever --------------------------------------------------------------------------------------------

TEST_F(LuaCharSkills, FeverStartsOnceStopsAndRunsOut) {
    // One second of fever time is held, so the end is set to kNow + 1, and two seconds later it
    // has passed.
    a->data[CHAR_FEVERHAVETIME] = 1;
    EXPECT_EQ(call("Char.FeverStart(a)"), "1");
    EXPECT_EQ(named(kFd, "MTg").size(), 1u);
    EXPECT_EQ(a->data[CHAR_FEVERENDTIME], kNow + 1);
    // A second start while the fever runs answers 0 and leaves the first one in force.
    EXPECT_EQ(call("Char.FeverStart(a)"), "0");
    EXPECT_EQ(call("Char.IsFeverTime(a)"), "1");
    NowTime.sec += 2;
    EXPECT_EQ(call("Char.IsFeverTime(a)"), "0");  // run out: stopped
    // The query itself ends a fever that has run out and clears the end time, which is why the
    // FeverStop that follows has nothing to stop and answers 0.
    EXPECT_EQ(a->data[CHAR_FEVERENDTIME], 0);
    EXPECT_EQ(call("Char.FeverStop(a)"), "0");
    a->data[CHAR_FEVERHAVETIME] = 600;
    EXPECT_EQ(call("Char.FeverStart(a)"), "1");
    NowTime.sec += 100;
    EXPECT_EQ(call("Char.FeverStop(a)"), "1");
    // The unused time goes back to the character: of 600 seconds 100 were spent, so 500 remain for
    // a later start.
    EXPECT_EQ(a->data[CHAR_FEVERHAVETIME], 500);
    EXPECT_EQ(call("Char.FeverStart(9999)"), "-3");
    EXPECT_EQ(call("Char.IsFeverTime('a')"), "-2");
}

// Each number argument of each function given no number (NaN, an infinity, a value past 32 bits, a
// table, a text, a boolean), a character index that is stale or outside the table, and slots off range:
// the function's codes, nothing raised.
TEST_F(LuaCharSkills, BadInputGivesEachFunctionsCodes) {
    // A filled slot with known values, read again after the table of bad calls to show that none
    // of them wrote to it.
    setSkill(0, kGuard, 2, 100, 4);
    Chara* released = worldtest::releasedChara(2, CHAR_TYPENPC);  // stale: deleted
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(exec("gone = " + idx(released)), "");
    const std::string guard = num(kGuard);
    // The # is replaced by each bad value in turn. The limits of 32 bits are valid numbers, so
    // they pass the number check and fail on range instead: -3 for a character index, -4 for a
    // slot.
    const std::vector<badinput::Row> rows = {
        {"Char.GetSkillID(#, 0)", "-2"},
        {"Char.GetSkillID(a, #)", "-2"},
        {"Char.GetSkillLevel(#, 0)", "-2"},
        {"Char.GetSkillLevel(a, #)", "-2"},
        {"Char.GetSkillExp(a, #)", "-2"},
        {"Char.GetSkillSeqNo(a, #)", "-2"},
        {"Char.SetSkillLevel(#, 0, 3)", "-2"},
        {"Char.SetSkillLevel(a, #, 3)", "-2"},
        {"Char.SetSkillLevel(a, 0, #)", "-2"},
        {"Char.SetSkillExp(a, #, 3)", "-2"},
        {"Char.SetSkillExp(a, 0, #)", "-2"},
        {"Char.SetSkillSeqNo(a, #, 3)", "-2"},
        {"Char.SetSkillSeqNo(a, 0, #)", "-2"},
        {"Char.AddSkill(#, " + guard + ")", "-2"},
        {"Char.AddSkill(a, #)", "-2"},
        {"Char.DelSkill(#, " + guard + ")", "-2"},
        {"Char.DelSkill(a, #)", "-2"},
        {"Char.HaveSkill(#, " + guard + ")", "-2"},
        {"Char.HaveSkill(a, #)", "-2"},
        {"Char.LevelExp(#)", "-2"},
        {"Char.GetLevelExp(#)", "-2"},
        {"Char.IsFeverTime(#)", "-2"},
        {"Char.FeverStart(#)", "-2"},
        {"Char.FeverStop(#)", "-2"},
        {"Char.GetSkillID(gone, 0)", "-3"},
        {"Char.SetSkillExp(gone, 0, 3)", "-3"},
        {"Char.AddSkill(gone, " + guard + ")", "-3"},
        {"Char.DelSkill(gone, " + guard + ")", "-3"},
        {"Char.HaveSkill(gone, " + guard + ")", "-3"},
        {"Char.LevelExp(gone)", "-3"},
        {"Char.FeverStart(gone)", "-3"},
        {"Char.IsFeverTime(-1)", "-3"},
        {"Char.FeverStop(2^31 - 1)", "-3"},
        {"Char.GetSkillExp(a, -1)", "-4"},
        {"Char.GetSkillSeqNo(a, " + num(CHAR_MAXSKILLHAVE) + ")", "-4"},
        {"Char.SetSkillSeqNo(a, 2^31 - 1, 3)", "-4"},
        {"Char.SetSkillExp(a, -2^31, 3)", "-4"},
        {"Char.LevelExp(-1)", "-3"},
        {"Char.LevelExp(2^31 - 1)", "-3"},
    };
    // Reports each row that disagrees and goes on, so one run shows the full extent of a change.
    for (const std::string& m : badinput::mismatches(rows, [&](const std::string& e) { return call(e); }))
        ADD_FAILURE() << m;
    EXPECT_EQ(slot(0)[1], 2);
    EXPECT_EQ(slot(0)[2], 100);
    EXPECT_EQ(slot(0)[5], 4);
}

// ---- argument errors ----------------------------------------------------------------------------------

TEST_F(LuaCharSkills, WrongCountsAndNilIndexesRaise) {
    // The two texts are read from the catalogue, so rewording a message there does not break the
    // test.
    const std::string count = TRANSLATE_getText(LUA_MSG_ARGCOUNT);
    const std::string nil = TRANSLATE_getText(2301);
    // AddSkill is called with one and with five arguments because two to four are accepted. A nil
    // character raises its own message, which tells it apart from a wrong count.
    const struct {
        std::string expr, text;
    } cases[] = {
        {"Char.GetSkillID(a)", count},
        {"Char.HaveSkill(a, 1, 2)", count},
        {"Char.AddSkill(a)", count},
        {"Char.AddSkill(a, 1, 2, 3, 4)", count},
        {"Char.DelSkill(a, 1, 2, 3)", count},
        {"Char.SetSkillLevel(a, 1)", count},
        {"Char.SetSkillExp(a, 1, 2, 3, 4)", count},
        {"Char.SetSkillSeqNo(a)", count},
        {"Char.LevelExp()", count},
        {"Char.GetLevelExp(1, 2)", count},
        {"Char.FeverStart()", count},
        {"Char.IsFeverTime(a, a)", count},
        {"Char.GetSkillLevel(nil, 1)", nil},
        {"Char.AddSkill(nil, 1)", nil},
        {"Char.SetSkillSeqNo(nil, 1, 1)", nil},
        {"Char.FeverStop(nil)", nil},
    };
    for (const auto& k : cases) {
        const std::string r = call(k.expr);
        // The answer must begin with ERR:, the mark of a raised error, so a returned code such as
        // -2 fails here.
        EXPECT_EQ(r.rfind("ERR:", 0), 0u) << k.expr << " " << r;
        EXPECT_NE(r.find(k.text), std::string::npos) << k.expr << " " << r;
    }
}

TEST_F(LuaCharSkills, RaisingCallsKeepTheStackHeight) {
    // This test calls Lua directly instead of through call, so each value on the stack is
    // accounted for in the loop.
    const int top = lua_gettop(L);
    for (int i = 0; i < 1000; ++i) {
        lua_getglobal(L, "Char");
        lua_getfield(L, -1, "SetSkillLevel");
        lua_pushnil(L);
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 1);
        // The protected call removes the function and its three arguments and leaves one error
        // message, as the nil index raises.
        ASSERT_NE(lua_pcall(L, 3, 1, 0), 0);
        // Two values are left per round, the Char table and the error message. With both popped,
        // the height can differ at the end only if the raising function left something behind.
        lua_pop(L, 2);
    }
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
