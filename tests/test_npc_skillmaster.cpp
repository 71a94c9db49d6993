// The skill master NPC types: Skillmaster's greeting, learn and forget windows with their checks and
// texts, Skillmasterd's menu, pages, entry choice and forget list, the replies each accepts, and a seeded
// run of replies that moves gold only by the prices of skills taught.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "npc/npc_skillmaster.h"
#include "npc/npc_types.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

// Drives the two skill-selling NPC types the way a client would, against a small skill table
// written to temporary files. The fixture loads that table, readies the talker and empties the
// skill entries. A test then picks the type with become(), opens the first window with talk(),
// answers with reply(), and compares last() along with the talker's entries and gold. From window
// 319 the learning path runs through 320, or 317 then 314, and the forgetting path through 321 or
// 315, then 316; results arrive in 318. A reply acts on the window currently open, so tests walk
// through the earlier windows again before each new answer.
constexpr int kNpcImage = 14100;
// kJob is both the single row of the jobs file and the talker's main job. kLine is compared with
// CHAR_JOBANCESTRY and sits in the last field of Cook's row, so Cook is the one skill whose slot
// cost can drop.
constexpr int kJob = 1, kLine = 7;

// One row of the test skill file, with just the columns the tests vary. A row's index in kSkills
// matters as well as its id: the windows remember rows, so id 10 is row 0 and Lore, id 30, is row
// 3.
struct Skill {
    const char* name;
    int id, assort, defaultMax, cost, slots, jobs;
};
// Rows 0-6; 7 rows make two learn pages.
const std::vector<Skill> kSkills = {
    {"Axe", 10, 1, 10, 100, 1, 0}, {"Cook", 20, 2, 10, 300, 3, kLine}, {"Ride", 71, 4, 10, 50, 2, 0},
    {"Lore", 30, 1, 0, 10, 1, 0},  {"S4", 40, 1, 10, 1, 1, 0},         {"S5", 41, 1, 10, 1, 1, 0},
    {"S6", 42, 1, 10, 1, 1, 0},
};

// Writes each skill as 19 tab-separated fields whose meaning depends on position, so a value added
// or dropped here shifts every later column. Columns the tests do not vary are fixed at 0, 1 or
// 100.
std::string skillFile() {
    std::string out;
    const auto n = [](int v) { return std::to_string(v); };
    for (const Skill& s : kSkills)
        out += worldtest::tabs({s.name, n(s.id), "0", n(s.assort), n(s.defaultMax), "0", n(s.cost), "0", "0",
                                "1", n(s.slots), "0", "0", "0", "0", "0", "0", n(s.jobs), "100"});
    return out;
}

// Expected Skillmasterd windows are built from the message catalogue through this and format(), so
// a reworded catalogue text does not break the tests, while a wrong message id still does.
std::string text(int id) {
    return TRANSLATE_getText(id);
}
std::string format(int id, const char* arg) {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, arg);
    return buf;
}

// Extends the shared NPC fixture with loaded job and skill tables and a talker who holds no
// skills. Tests reach skill entries through id(), level() and give(), where id -1 means an empty
// entry.
class NpcSkillmaster : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        // The base set-up must come first, because npc and talker are used further down.
        NpcTypeFixture::SetUp();
        worldtest::setSkillRules();
        worldtest::setupFile(SetupConfig.jobsfile, dir_, "jobs.txt", worldtest::jobRow("j1", kJob));
        worldtest::setupFile(SetupConfig.skillfile, dir_, "skill.txt", skillFile());
        // The readers' output is captured so that a good run stays quiet; if reading fails, the
        // assertion below prints it as the reason.
        testing::internal::CaptureStdout();
        // The skill file is read only if the jobs file was read, since && stops at the first
        // failure.
        const bool read = JOBS_readJobsFile() && SKILL_readSkillFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read) << out;
        // Catches rows the reader dropped; every row number used in the tests would shift if one
        // went missing.
        ASSERT_EQ(SKILL_getSkillNum(), static_cast<int>(kSkills.size()));
        npc->data[CHAR_BASEIMAGENUMBER] = kNpcImage;
        talker->data[CHAR_MAINJOB] = kJob;
        talker->data[CHAR_JOBANCESTRY] = 0;
        // Ten slots leave plenty of room by default and make two pages of five in Skillmasterd's
        // entry choice. Tests about lack of room lower this value.
        talker->data[CHAR_HAVESKILLLIMIT] = 10;
        // -1 means not riding; the forget test sets 0 to start a ride.
        talker->data[CHAR_RIDEPET] = -1;
        for (int e = 0; e < NPC_SkillEntryCount(); ++e) CHAR_setSkillId(__FILE__, __LINE__, talker, e, -1);
        // Each message id gets the text "t" plus its number, so an expected window shows which id
        // was used: 22 appears as "t22".
        for (int id : {13, 21, 22, 23, 24}) msgText(id, "t" + std::to_string(id));
        // Discards whatever set-up sent, so the tests see only messages caused by their own steps.
        clearSent();
    }
    void TearDown() override {
        // The tables are freed in the reverse of their loading order, and before the base fixture
        // tears down.
        SKILL_freeTables();
        JOBS_freeTable();
        NpcTypeFixture::TearDown();
    }

    int id(int entry) { return CHAR_getSkillId(__FILE__, __LINE__, talker, entry); }
    int level(int entry) { return CHAR_getSkillLevel(__FILE__, __LINE__, talker, entry); }
    // Sets the level along with the id, so an entry reused by a later case does not keep an old
    // level. Passing -1 as the id empties the entry.
    void give(int entry, int skillId, int lv = 1) {
        CHAR_setSkillId(__FILE__, __LINE__, talker, entry, skillId);
        CHAR_setSkillLevel(__FILE__, __LINE__, talker, entry, lv);
    }
    std::string head() const { return std::to_string(kNpcImage) + "|npc|"; }
    // A Skillmaster result text as the window shows it: centred in 46 columns.
    static std::string centred(const std::string& t) { return std::string(23 - t.size() / 2, ' ') + t; }
    // The gold field of the last status sent, or "" when none was.
    std::string goldStatus() {
        const auto s = named(1, "aPc");
        return s.empty() ? "" : chartest::unescape(chartest::fields(s.back())[1]);
    }

    // Holds the jobs and skill files that the SetupConfig paths point to, so it lives as long as
    // the fixture.
    testenv::TempDir dir_;
};

// The taught skill (Axe), greeting 21, learn texts 22 and 23, forget title 24.
constexpr const char* kAxeArg = "10|21|22|23|24";

TEST_F(NpcSkillmaster, SkillmasterTeachesItsSkillIntoTheFirstEmptyEntryForItsPrice) {
    become("Skillmaster", kAxeArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], CHAR_TYPENPC) << "the kind stays as the NPC was made";
    // Occupies entry 0 with S4, so the first empty entry is 1 and the new skill has to land there.
    give(0, 40, 3);
    talk();
    EXPECT_EQ(last(), (Window{16, 0, 319, obj(npc), head() + "t21|"}));
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER2], 0) << "the row of skill 10";
    reply(319, NPC_BUTTON_NONE, "1");
    // After the texts t22 and t23 come the slot cost and the price, here 1 and 100 from Axe's row.
    EXPECT_EQ(last(), (Window{17, 2, 320, obj(npc), head() + "t22|Axe|t23|1|100|"}));
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_SKILL_REPLIED_KIND);
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(1), 10);
    EXPECT_EQ(level(1), 1);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, talker, 1), 0);
    EXPECT_EQ(CHAR_getSkillSeqNo(__FILE__, __LINE__, talker, 1), 1) << "above entry 0's number (0)";
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
    EXPECT_EQ(named(1, "cNE").size(), 1u);
    EXPECT_EQ(goldStatus(), chartest::b62(0x8000000) + "|900|");
    // The result text "t13Axet1t5" has 10 characters, so centring puts 23 - 5 = 18 spaces before
    // it. The refusal texts below come without this padding.
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), centred("t13Axet1t5")}));

    // Again: already held; short of gold while holding it: the gold check comes first.
    for (const auto& [gold, msg] : std::vector<std::pair<int, std::string>>{{900, "t8"}, {99, "t3"}}) {
        talker->data[CHAR_GOLD] = gold;
        talk();
        reply(319, NPC_BUTTON_NONE, "1");
        reply(320, NPC_BUTTON_NONE, "1");
        EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), msg})) << msg;
        EXPECT_EQ(talker->data[CHAR_GOLD], gold) << msg;
    }
}

TEST_F(NpcSkillmaster, SkillmasterRefusalsKeepGoldAndSkills) {
    struct Case {
        const char* what;
        const char* arg;
        int slotLimit;
        std::vector<int> held;  // entries 0.. hold these ids
        std::string window;     // the 318 text, "" for no window
    };
    const int full = NPC_SkillEntryCount();
    std::vector<int> everyEntry(static_cast<size_t>(full), 40);
    // In the first case two one-slot skills fill a limit of 2, so Axe's slot does not fit. Lore is
    // refused because of its job maximum of 0. In the third case the limit of 30 leaves slots
    // free, so the refusal comes from having no empty entry.
    const std::vector<Case> cases = {
        {"no room: 2 slots used of 2", kAxeArg, 2, {40, 41}, "t4"},
        {"the job cannot learn it", "30|21|22|23|24", 10, {}, "t6"},
        {"every entry holds a skill (ids without rows take no slots)", kAxeArg, 30,
         std::vector<int>(static_cast<size_t>(full), 999), "t4"},
        {"a skill id without a row: no answer", "555|21|22|23|24", 10, {}, ""},
    };
    for (const Case& c : cases) {
        // Rewrites every entry for each case, with -1 past the end of held, so nothing carries
        // over from the case before.
        for (int e = 0; e < full; ++e) give(e, e < static_cast<int>(c.held.size()) ? c.held[e] : -1);
        talker->data[CHAR_HAVESKILLLIMIT] = c.slotLimit;
        talker->data[CHAR_GOLD] = 1000;
        become("Skillmaster", c.arg);
        talk();
        reply(319, NPC_BUTTON_NONE, "1");
        // The learn window has just been sent, even for id 555, which has no row. Without this
        // clear, last() would return it in the case that expects no window.
        clearSent();
        // Keeps anything printed during the purchase attempt out of the test log; the captured
        // text is dropped.
        testing::internal::CaptureStdout();
        reply(320, NPC_BUTTON_NONE, "1");
        testing::internal::GetCapturedStdout();
        const Window w = last();
        if (c.window.empty()) {
            EXPECT_EQ(w.number, -1) << c.what;
        } else {
            EXPECT_EQ(w, (Window{0, 1, 318, obj(npc), c.window})) << c.what;
        }
        EXPECT_EQ(talker->data[CHAR_GOLD], 1000) << c.what;
        for (int e = 0; e < full; ++e)
            EXPECT_EQ(id(e), e < static_cast<int>(c.held.size()) ? c.held[e] : -1)
                << c.what << " entry " << e;
    }
}

TEST_F(NpcSkillmaster, SlotCostsFollowTheJobLine) {
    struct Case {
        const char* what;
        const char* arg;
        int line;
        int slots;
    };
    const std::vector<Case> cases = {
        {"3 slots of the player's line cost 1", "20|21|22|23|24", kLine, 1},
        {"line 0 pays the 3", "20|21|22|23|24", 0, 3},
        {"another line pays the 3", "20|21|22|23|24", 3, 3},
        {"2 slots stay 2 on any line", "71|21|22|23|24", kLine, 2},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_JOBANCESTRY] = c.line;
        become("Skillmaster", c.arg);
        talk();
        reply(319, NPC_BUTTON_NONE, "1");
        const std::string w = last().text;
        // The first character of the argument selects the expected skill: "20|..." starts with 2
        // and means Cook at 300, otherwise it is Ride at 50.
        EXPECT_EQ(w, head() + "t22|" + (c.arg[0] == '2' ? "Cook" : "Ride") + "|t23|" +
                         std::to_string(c.slots) + "|" + (c.arg[0] == '2' ? "300" : "50") + "|")
            << c.what;
    }
    // A skill without a row: empty name, -1 slots and price.
    become("Skillmaster", "555|21|22|23|24");
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, head() + "t22||t23|-1|-1|");

    // The room check uses the reduced cost: 1 free slot takes Cook on its line.
    talker->data[CHAR_JOBANCESTRY] = kLine;
    // S4 uses one of the two slots. Cook's full cost of 3 would not fit, but its reduced cost of 1
    // fills the limit exactly, and 1000 - 300 leaves 700.
    talker->data[CHAR_HAVESKILLLIMIT] = 2;
    give(0, 40);
    become("Skillmaster", "20|21|22|23|24");
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(1), 20);
    EXPECT_EQ(talker->data[CHAR_GOLD], 700);
}

TEST_F(NpcSkillmaster, SkillmasterForgetsTheChosenHeldSkill) {
    become("Skillmaster", kAxeArg);
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last(), (Window{18, 0, 321, obj(npc), head() + "t24|"})) << "no skills: the opening only";

    // The held skills sit in entries 1, 3 and 4, with gaps between them, so a list position
    // differs from an entry number. Id 999 has no row and is listed with an empty name and -1
    // slots.
    give(1, 10, 4);
    give(3, 999, 2);
    give(4, 71, 1);
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    // Each held skill adds its name, level and slot cost, so Axe at level 4 gives "Axe|4|1|".
    // Empty entries add nothing.
    EXPECT_EQ(last().text, head() + "t24|Axe|4|1||2|-1|Ride|1|2|");
    // 99 goes back to the greeting; a number naming no held skill asks nothing.
    reply(321, NPC_BUTTON_NONE, "99");
    EXPECT_EQ(last().number, 319);
    reply(319, NPC_BUTTON_NONE, "2");
    clearSent();
    // With three skills held, 4 is just past the end and 0 just before the start. The last answer
    // is the smallest int, on which a plain "minus one" would overflow. The list is reopened after
    // each answer so that the next one meets an open window.
    for (const char* answer : {"4", "0", "-2147483648"}) {
        reply(321, NPC_BUTTON_NONE, answer);
        EXPECT_EQ(last().number, -1) << answer;
        talk();
        reply(319, NPC_BUTTON_NONE, "2");
        clearSent();
    }
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    reply(321, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), (Window{0, 12, 316, obj(npc), "t7"}));
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], 1);
    reply(316, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().number, 321);
    reply(321, NPC_BUTTON_NONE, "1");
    reply(316, NPC_BUTTON_YES, "");
    EXPECT_EQ(id(1), -1);
    // Forgetting also puts the level back from 4 to 1, so the emptied entry does not pass an old
    // level on to its next skill.
    EXPECT_EQ(level(1), 1);
    EXPECT_EQ(named(1, "cNE").size(), 1u);
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), centred("t13Axet1t2")}));
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000) << "forgetting is free";

    // Forgetting the walking skill while riding ends the ride.
    talker->data[CHAR_RIDEPET] = 0;
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    reply(321, NPC_BUTTON_NONE, "2");
    reply(316, NPC_BUTTON_YES, "");
    EXPECT_EQ(id(4), -1);
    EXPECT_EQ(talker->data[CHAR_RIDEPET], -1);
    EXPECT_EQ(id(3), 999) << "the others stay";
}

TEST_F(NpcSkillmaster, SkillPetsAreRecomputedForTheSkill71) {
    Chara* p = newPet(5);
    ASSERT_GE(CHAR_addPet(talker, p), 0);
    become("Skillmaster", "71|21|22|23|24");
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    // Cleared just before the purchase, so the IsSy count covers the learning step alone. One pet
    // gives one message for skill 71 and none for Axe.
    clearSent();
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), 71);
    EXPECT_EQ(named(1, "IsSy").size(), 1u) << "the one pet";
    become("Skillmaster", kAxeArg);
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    clearSent();
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(named(1, "IsSy").size(), 0u);
}

TEST_F(NpcSkillmaster, RepliesCountOnlyForTheWindowOpenAndFromNearby) {
    become("Skillmaster", kAxeArg);
    // Unasked: no window was sent.
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), -1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_SKILL_REPLIED_KIND) << "a reply from nearby changes the kind";
    // 313 answers the learn window; a second answer finds it gone.
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    reply(313, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), 10);
    // Empties the entry again so that "already held" cannot be what stops the second purchase.
    // With room and 900 gold left, only the closed window can refuse it.
    give(0, -1);
    reply(313, NPC_BUTTON_NONE, "1");
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), -1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
    // 313 does not answer the greeting; "2" on the learn window goes back to it.
    talk();
    reply(313, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().number, 319) << "only the greeting";
    reply(319, NPC_BUTTON_NONE, "1");
    reply(320, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last().number, 319);
    // From afar nothing happens, the kind neither.
    reply(319, NPC_BUTTON_NONE, "1");
    // last() also consumes what was sent. This bare call removes the learn window, so the final
    // check for -1 sees only what the distant reply and talk produce.
    last();
    // Puts the kind back to its starting value, since earlier replies have already changed it;
    // otherwise a change made by the distant reply would go unnoticed.
    npc->data[CHAR_WHICHTYPE] = CHAR_TYPENPC;
    // Moves the talker out of reach while the learn window is still open, so distance is the one
    // thing that can turn down the next reply.
    talker->data[CHAR_X] -= 3;
    reply(320, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), -1);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], CHAR_TYPENPC);
    talk();
    EXPECT_EQ(last().number, -1) << "nor does a talk";
}

TEST_F(NpcSkillmaster, ScriptMadePlayersGetNoWindow) {
    become("Skillmaster", kAxeArg);
    CHAR_getPlayerExt(talker)->dummy = 1;
    // Row 3 makes the job check fail for certain: it returns -1 but sends no refusal window to a
    // talker marked dummy. The functions are called directly because each must hold back its
    // window by itself.
    talker->data[CHAR_WINDOWBUFFER2] = 3;  // Lore: the job cannot learn it
    EXPECT_EQ(NPC_SkillmasterCheckJob(npc, talker), -1);
    NPC_SkillmasterSelectSkill(npc, talker);
    NPC_SkillmasterSendLearnInfo(npc, talker);
    NPC_SkillmasterSendForgetList(npc, talker);
    NPC_SkillmasterdSendMenu(npc, talker);
    EXPECT_EQ(last().number, -1);
    CHAR_getPlayerExt(talker)->dummy = 0;
    // Row 0 is Axe, which the job can learn, so the same check now returns 0.
    talker->data[CHAR_WINDOWBUFFER2] = 0;
    EXPECT_EQ(NPC_SkillmasterCheckJob(npc, talker), 0);
}

// ---- Skillmasterd -----------------------------------------------------------------------------------------

TEST_F(NpcSkillmaster, SkillmasterdSellsARowIntoTheChosenEntry) {
    become("Skillmasterd");
    talk();
    EXPECT_EQ(last(), (Window{2, 2, 319, obj(npc),
                              text(2195) + text(2196) + "\n\n" + text(2197) + "\n" + text(2198) + "\n"}));
    // The list shows five rows a page, so the seven skills split into five and two. A page with
    // more after it carries buttons 34, and the last page 18.
    reply(319, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), (Window{2, 34, 317, obj(npc),
                              text(2194) + "Axe    100 GOLD\nCook    300 GOLD\nRide    50 GOLD\n"
                                           "Lore    10 GOLD\nS4    1 GOLD\n"}));
    reply(317, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), (Window{2, 18, 317, obj(npc), text(2194) + "S5    1 GOLD\nS6    1 GOLD\n"}));
    // Past the last page shows the last; below 0 the first.
    reply(317, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 1);
    EXPECT_EQ(last().buttons, 18);
    // Sets the page directly so that the next step pages back from the first page, where it has to
    // stay.
    talker->data[CHAR_WINDOWBUFFER1] = 0;
    reply(317, NPC_BUTTON_PREV, "");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 0);
    EXPECT_EQ(last().buttons, 34);
    // The choice (313) turns no page.
    clearSent();
    reply(313, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 0);

    // Puts S4 in entry 1, so the entry page shows a name there and text 2176 for each empty entry.
    // The level of 6 is checked again at the end, when the entry is overwritten.
    give(1, 40, 6);
    reply(317, NPC_BUTTON_NONE, "1");
    const std::string entries = text(2203) + text(2176) + "S4\n" + text(2176) + text(2176) + text(2176);
    EXPECT_EQ(last(), (Window{2, 34, 314, obj(npc), entries}));
    // The same field held the page while the learn list was open. Once a skill is chosen it holds
    // the row, and the entry choice keeps its own page in CHAR_WINDOWBUFFER3.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 0) << "the row";
    reply(314, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last().buttons, 18);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], 1);
    clearSent();
    // Unlike the learn list, which sends its last page again, the entry choice sends nothing when
    // paged past its end.
    reply(314, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last().number, -1) << "no third page of 10 slots";
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], 1);
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    reply(317, NPC_BUTTON_NONE, "1");
    reply(314, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(id(0), 10);
    EXPECT_EQ(talker->data[CHAR_GOLD], 900);
    EXPECT_EQ(goldStatus(), chartest::b62(0x8000000) + "|900|");
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), format(2193, "Axe")}));
    // -1 marks that no row is chosen any more, and the repeated answer below then buys nothing.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], -1);
    reply(314, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_GOLD], 900) << "a second answer buys nothing";

    // Into an occupied entry: the skill is replaced, the level kept.
    talk();
    reply(319, NPC_BUTTON_NONE, "1");
    reply(313, NPC_BUTTON_NONE, "3");  // 313 answers the learn list: Ride
    reply(314, NPC_BUTTON_NONE, "2");
    // Answer 2 is entry 1, which held S4 at level 6. Ride replaces it, and its price of 50 takes
    // the gold from 900 to 850.
    EXPECT_EQ(id(1), 71);
    EXPECT_EQ(level(1), 6);
    EXPECT_EQ(talker->data[CHAR_GOLD], 850);
}

TEST_F(NpcSkillmaster, SkillmasterdRefusesWithItsCatalogueTexts) {
    become("Skillmasterd");
    // Walks to the learn list and picks a row. Clearing before the pick means the returned window
    // is the answer to that row, or the empty window with -1 fields if nothing was sent.
    const auto choose = [&](const char* row) {
        talk();
        reply(319, NPC_BUTTON_NONE, "1");
        clearSent();
        reply(317, NPC_BUTTON_NONE, row);
        return last();
    };
    talker->data[CHAR_GOLD] = 99;
    EXPECT_EQ(choose("1"), (Window{0, 1, 318, obj(npc), text(2190)}));
    talker->data[CHAR_GOLD] = 1000;
    give(0, 10);
    EXPECT_EQ(choose("1"), (Window{0, 1, 318, obj(npc), text(2192)}));
    // Cook needs its full 3 slots here even on its line: 15 - 13 < 3.
    talker->data[CHAR_JOBANCESTRY] = kLine;
    // Thirteen one-slot skills fill entries 0 to 12. The next line swaps entry 0 for Axe, which
    // also costs one slot, so the total stays at 13.
    for (int e = 0; e < 13; ++e) give(e, 40 + e % 3);
    give(0, 10);
    EXPECT_EQ(choose("2"), (Window{0, 1, 318, obj(npc), text(2191)}));
    EXPECT_EQ(choose("9"), (Window{-1, -1, -1, -1, ""})) << "no such row";
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);

    // The entry choice checks again, and takes only the entries shown.
    for (int e = 0; e < 13; ++e) give(e, -1);
    // A limit of 3 shows three entries, so answer 4 is the first one past the end even though the
    // character has more entries. The other answers try zero, a negative, a number too large for
    // an int, and a non-number.
    talker->data[CHAR_HAVESKILLLIMIT] = 3;
    for (const char* answer : {"0", "4", "-1", "99999999999", "x"}) {
        choose("1");
        reply(314, NPC_BUTTON_NONE, answer);
        EXPECT_EQ(talker->data[CHAR_GOLD], 1000) << answer;
        for (int e = 0; e < NPC_SkillEntryCount(); ++e) EXPECT_EQ(id(e), -1) << answer;
    }
    choose("1");
    // The gold drops after the row was accepted but before the entry is chosen, so only a second
    // price check at the entry choice can refuse the sale.
    talker->data[CHAR_GOLD] = 50;
    reply(314, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), text(2190)}));
    EXPECT_EQ(talker->data[CHAR_GOLD], 50);
    EXPECT_EQ(id(0), -1);
}

TEST_F(NpcSkillmaster, SkillmasterdForgetsFromItsList) {
    become("Skillmasterd");
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last(), (Window{2, 2, 315, obj(npc), text(2199) + text(2201)}));
    // Entries 0 to 7 cycle through S4, S5 and S6, and entry 2 then becomes Axe, a name that occurs
    // once and shows which entry was forgotten.
    for (int e = 0; e < 8; ++e) give(e, 40 + e % 3, 5);
    give(2, 10, 5);
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last(), (Window{2, 34, 315, obj(npc), text(2199) + "S4\nS5\nAxe\nS4\nS5\nS6\nS4\nS5\n"}));
    reply(315, NPC_BUTTON_NEXT, "");
    // The second page starts at entry 6, so S4 and S5 from entries 6 and 7 appear here as well as
    // at the end of the first page.
    EXPECT_EQ(last(), (Window{2, 18, 315, obj(npc), text(2199) + "S4\nS5\n"}));
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER2], 6);
    reply(315, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last().buttons, 34);
    clearSent();
    reply(315, NPC_BUTTON_NONE, "9");
    EXPECT_EQ(last().number, -1) << "no ninth skill";
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    reply(315, NPC_BUTTON_NONE, "3");
    EXPECT_EQ(last(), (Window{0, 12, 316, obj(npc), text(2202)}));
    reply(316, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().number, 315);
    reply(315, NPC_BUTTON_NONE, "3");
    reply(316, NPC_BUTTON_YES, "");
    EXPECT_EQ(id(2), -1);
    EXPECT_EQ(level(2), 1);
    EXPECT_EQ(named(1, "cNE").size(), 1u);
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), format(2189, "Axe")}));
    // With entry 2 empty, the third skill in the list is now the one in entry 3. Repeating YES
    // must not remove that one too.
    reply(316, NPC_BUTTON_YES, "");
    EXPECT_EQ(id(3), 40) << "one answer per question";
}

// Entry 1 is empty, so counting held skills and counting entries give different results on the
// second page. Skipping six held skills would lead to entry 7, while the page starts at entry 6;
// Axe in entry 6 tells the two apart.
TEST_F(NpcSkillmaster, SkillmasterdSecondListPicksTheSkillItShows) {
    become("Skillmasterd");
    // Entry 1 empty: the list from entry 6 shows the skills of entries 6, 7 and 8.
    for (int e : {0, 2, 3, 4, 5, 7, 8}) give(e, 40, 5);
    give(6, 10, 5);
    talk();
    reply(319, NPC_BUTTON_NONE, "2");
    reply(315, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), (Window{2, 18, 315, obj(npc), text(2199) + "Axe\nS4\nS4\n"}));
    reply(315, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER2], 6);
    reply(316, NPC_BUTTON_YES, "");
    EXPECT_EQ(id(6), -1) << "the first skill the list showed";
    EXPECT_EQ(id(7), 40);
    EXPECT_EQ(last(), (Window{0, 1, 318, obj(npc), format(2189, "Axe")}));
}

// A seeded run of talks and replies of every window, button and kind of answer, at both types: the gold
// never goes below 0 and falls only by the price of a skill the player then holds.
TEST_F(NpcSkillmaster, ASeededRunMovesGoldOnlyByPrices) {
    // Maps each skill id to its full price, so a drop in gold can be matched with the skill gained
    // in the same step.
    std::map<int, int> priceOf;
    for (const Skill& s : kSkills) priceOf[s.id] = s.cost;
    // Holds the numbers of both types' windows, so each type also gets replies meant for the
    // other, plus 302, which no window in these tests uses.
    const std::vector<int> numbers = {313, 314, 315, 316, 317, 318, 319, 320, 321, 302};
    const std::vector<int> buttons = {0, 1, 2, 4, 8, 16, 32};
    const std::vector<const char*> answers = {"",  "0", "1",  "2",  "3",         "5",
                                              "6", "7", "99", "-1", "2147483648"};
    // The fixed seed makes mt19937 give the same sequence on every run, so a failing step number
    // can be reproduced.
    std::mt19937 rng(35);
    talker->data[CHAR_GOLD] = 700;
    talker->data[CHAR_HAVESKILLLIMIT] = 6;
    // Gold and skills carry over from the first type to the second; only the type, the purchase
    // count and the open window start afresh.
    for (const char* type : {"Skillmaster", "Skillmasterd"}) {
        become(type, "20|21|22|23|24");
        int bought = 0;
        int open = -1;
        for (int step = 0; step < 6000; ++step) {
            const int before = talker->data[CHAR_GOLD];
            std::vector<int> held;
            for (int e = 0; e < NPC_SkillEntryCount(); ++e) held.push_back(id(e));
            if (rng() % 8 == 0) {
                talk();
            } else {
                // Mostly an answer of the window open, often without a button, as a client would.
                const int number = rng() % 3 != 0 ? open : numbers[rng() % numbers.size()];
                const int button = rng() % 2 != 0 ? 0 : buttons[rng() % buttons.size()];
                reply(number, button, answers[rng() % answers.size()]);
            }
            const auto sent = windows();
            // Keeps the old number when nothing was sent, so the run also answers windows that
            // have already been used up.
            if (!sent.empty()) open = sent.back().number;
            clearSent();
            const int after = talker->data[CHAR_GOLD];
            ASSERT_GE(after, 0) << type << " step " << step;
            if (after == before) continue;
            int gained = -1;
            // A purchase shows as an entry whose id changed to something other than -1. A change
            // to -1 is a forgotten skill, which must not move gold.
            for (int e = 0; e < NPC_SkillEntryCount(); ++e)
                if (id(e) != held[static_cast<size_t>(e)] && id(e) != -1) gained = id(e);
            ASSERT_NE(gained, -1) << type << " step " << step << ": gold moved without a skill";
            ASSERT_EQ(before - after, priceOf[gained]) << type << " step " << step;
            ++bought;
            // Tops the gold up so that purchases can go on. This comes after the checks, and the
            // next step reads the gold anew, so the top-up is not mistaken for a sale.
            if (after < 100) talker->data[CHAR_GOLD] = 700;
        }
        // Without this the test could pass with no purchase made, since the price check runs only
        // on steps where gold moved.
        EXPECT_GT(bought, 0) << type << ": the run reaches the purchases";
    }
}

}  // namespace
