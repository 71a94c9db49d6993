// The job master and the leaving-a-job NPC: the job master's menu, joining, the line change with its
// preview and the fame it keeps, the promotion checks, question and change (with the job count for the
// high ranks), the job list pages; and the two questions of giving a job up.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_jobcount.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::jobLineRow;
using worldtest::masterJobRow;
using worldtest::setupFile;
using worldtest::tabs;

constexpr int kLine = 10, kOtherLine = 250;
constexpr int kSkillA = 7, kSkillB = 8;
// Carrying this item when changing lines keeps part of the fame, and the change uses up one copy.
constexpr int kFreeItem = 607686;

// The NPC's argument: field 0 the line, 2 the change cost, fields 35-42 the rank flags 1-6, every other
// field the message id 1000 + n (shown as "m<n>"); `set` changes fields.
std::string argument(std::vector<std::pair<int, int>> set = {}) {
    std::vector<int> f(43);
    for (int n = 0; n < 43; ++n) f[n] = 1000 + n;
    f[0] = kLine;
    f[2] = 500;
    // A -1 leaves a joining requirement out: field 3 is the event flag, 4 the item and 5 the
    // lowest level. Tests that need one put it back through `set`.
    for (int n : {3, 4, 5, 12, 13, 14}) f[n] = -1;
    // The flag fields are not contiguous. Fields 39 and 40 keep their message ids, and 39 is the
    // text for a player who is already in the line.
    f[35] = 1, f[36] = 2, f[37] = 3, f[38] = 4, f[41] = 5, f[42] = 6;
    // Applied last, so a caller can override every default above, the line and the cost included.
    // The index is not checked and must lie in 0 to 42.
    for (auto [n, v] : set) f[n] = v;
    std::string out;
    for (int n = 0; n < 43; ++n) out += (n ? "|" : "") + std::to_string(f[n]);
    return out;
}

// Builds the job, line and skill tables from small files and leaves the talker without a job,
// without skills and without fame, so each test states only what it changes. The window numbers
// the tests follow are 322 for the menu, 346 and then 324 for a line change, 325 for a promotion,
// 323 for a notice, and 301 and 302 for the job list.
class Jobsmaster : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        worldtest::setSkillRules();
        // One promotion's fame gain can reach this cap: 200500 plus 1000 would pass it. The two
        // values below multiply to 4800, the ceiling that leaving a job applies.
        GameRules.maxfame = 200999;
        GameRules.fameoneday = 800;
        GameRules.famemaxday = 6;
        // Entry r - 1 is the level needed to leave rank r: 20 for going from rank 1 to 2, and the
        // sixth entry, 95, for going from 6 to 7.
        const int rankUp[7] = {20, 50, 70, 95, 95, 95, 95};
        std::copy(std::begin(rankUp), std::end(rankUp), GameRules.rank_up_lv);
        // The order of rows matters to the job list test, which picks by row: this is row 0, so
        // jobs 100 to 106 are rows 1 to 7 and jobs 200 to 206 are rows 8 to 14.
        std::string jobs = masterJobRow("Nobody", 1, 0, 0);
        for (int r = 0; r < 7; ++r)
            jobs += masterJobRow("J" + std::to_string(r + 1), 100 + r, 100 * (r + 1), r == 4 ? 5000 : 0,
                                 r == 2 ? std::vector<std::pair<int, int>>{{kSkillA, 3}, {kSkillB, 5}}
                                        : std::vector<std::pair<int, int>>{});
        for (int r = 0; r < 7; ++r) jobs += masterJobRow("K" + std::to_string(r + 1), 200 + r, 10, 0);
        setupFile(SetupConfig.jobsfile, dir_, "jobs.txt", jobs);
        setupFile(SetupConfig.jobs_ancestryfile, dir_, "anc.txt",
                  jobLineRow(0, 1, 1) + jobLineRow(kLine, 100, 7) + jobLineRow(kOtherLine, 200, 7));
        setupFile(SetupConfig.skillfile, dir_, "skill.txt",
                  worldtest::skillRow({"Blade", kSkillA, 1, 8, 1, 3, 0, kLine}) +
                      worldtest::skillRow({"Forge", kSkillB, 2, 5, 1, 1, 0, kOtherLine}));
        setupFile(SetupConfig.skillexpfile, dir_, "skillexp.txt",
                  tabs({"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}));
        setupFile(SetupConfig.skilllvfile, dir_, "skilllv.txt", tabs({"0", "10", "1", "6"}));
        setupFile(SetupConfig.techfile, dir_, "tech.txt", "");
        // The readers' output is held back and shown only if one of them fails. The chain below
        // stops at the first failure, so the later readers do not run after it.
        testing::internal::CaptureStdout();
        const bool read = JOBS_readJobsFile() && JOBS_ANCESTRY_readFile() && SKILL_readSkillFile() &&
                          SKILL_readSkillExpFile() && SKILL_readSkillLvFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read) << out;
        // The texts match the ids that argument() puts in its fields, so a window's text names the
        // fields it was built from.
        for (int n = 0; n < 43; ++n) msgText(1000 + n, "m" + std::to_string(n));
        for (int id :
             {65002, 65003, 65004, 65005, 65006, 65007, 65008, 65009, 66515, 990016, 990017, 990018, 990019})
            msgText(id, "x" + std::to_string(id));
        for (int s = 0; s < CHAR_skillSlotNum(); ++s) worldtest::setSkillSlot(talker, s, -1, 0, 0);
        talker->data[CHAR_MAINJOB] = 1;
        talker->data[CHAR_JOBANCESTRY] = 0;
        talker->data[CHAR_JOBRANK] = 0;
        talker->data[CHAR_HAVESKILLLIMIT] = 10;
        talker->data[CHAR_FAME] = 0;
        clearSent();
    }
    void TearDown() override {
        // A RankUpEvent handler registered by one test would otherwise still be able to cancel
        // promotions in the next.
        NPC_Lua_ClearEvents();
        SKILL_freeTables();
        JOBS_ANCESTRY_freeTable();
        JOBS_freeTable();
        NpcTypeFixture::TearDown();
    }
    // Puts the talker at rank r (1-7) of the line.
    void atRank(int r, int line = kLine) {
        talker->data[CHAR_MAINJOB] = (line == kLine ? 100 : 200) + r - 1;
        talker->data[CHAR_JOBANCESTRY] = line;
        talker->data[CHAR_JOBRANK] = r - 1;
    }
    // Opens the menu afresh before answering, because a reply counts only for a window that was
    // asked. Returns the window the choice led to, whose number is -1 when it led to none.
    Window choose(const char* choice) {
        talk();
        EXPECT_EQ(last().number, 322);
        reply(322, NPC_BUTTON_NONE, choice);
        return last();
    }
    // The last argument is whether the item has been judged, 1 by default; an unjudged one does
    // not meet a joining requirement. Returns the index into the item array, not the slot, so a
    // test can check whether the item itself was released.
    int carry(int slot, int id, int leak = 1) {
        const int index = worldtest::makeItem(id, 26, 1, 1, leak);
        give(talker, slot, index);
        return index;
    }
    std::vector<std::string> jobLines() { return named(1, "jv"); }
    // A database queue whose completions find the talker by its connection's serial number; false when
    // the queue cannot start.
    bool startQueue() {
        if (DB_initQueue(4) != 1) return false;
        // The current set of replies is read, changed in one member and written back, so the other
        // callbacks keep their values.
        DbReplies replies = DB_getReplies();
        replies.findBySerial = CONNECT_findBySerial;
        DB_setReplies(replies);
        return true;
    }

    testenv::TempDir dir_;
};

TEST_F(Jobsmaster, TheMenuListsTheThreeChoicesAndOtherChoicesDoNothing) {
    become("Jobsmaster", argument());
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 35);
    talk();
    const Window w = last();
    EXPECT_EQ(w.type, 2);
    EXPECT_EQ(w.buttons, 2);
    EXPECT_EQ(w.number, 322);
    EXPECT_EQ(w.object, obj(npc));
    // The NPC's own text from field 6 comes first, then the three choices from the message
    // catalogue.
    EXPECT_EQ(w.text, "m6x65007x65008x65009");
    // Answers whose first character names no choice, and windows not asked (the menu stays open for
    // each), do nothing.
    struct Case {
        int number, button;
        const char* answer;
    };
    const Case cases[] = {
        {322, NPC_BUTTON_NONE, "9"},  {322, NPC_BUTTON_NONE, "0"},
        {322, NPC_BUTTON_NONE, ""},   {322, NPC_BUTTON_NONE, "x"},
        {322, NPC_BUTTON_NONE, "-1"}, {322, NPC_BUTTON_NONE, "99999999999"},
        {322, NPC_BUTTON_NONE, "4"},  {322, NPC_BUTTON_NONE, "-2147483648"},
        {325, NPC_BUTTON_NONE, "1"},  {325, NPC_BUTTON_YES, ""},
        {302, NPC_BUTTON_NONE, "1"},  {301, NPC_BUTTON_NONE, "1"},
        {323, NPC_BUTTON_YES, ""},    {346, NPC_BUTTON_NEXT, ""},
    };
    for (const Case& c : cases) {
        talk();
        // Drops the menu that talk() just sent, so a number of -1 below shows that the reply
        // itself opened nothing.
        clearSent();
        reply(c.number, c.button, c.answer);
        EXPECT_EQ(last().number, -1) << c.number << " " << c.answer;
        EXPECT_EQ(talker->data[CHAR_MAINJOB], 1) << c.number << " " << c.answer;
        EXPECT_EQ(talker->data[CHAR_GOLD], 1000) << c.number << " " << c.answer;
    }
}

TEST_F(Jobsmaster, JoiningWithoutAJobGivesTheLinesFirstJob) {
    become("Jobsmaster", argument());
    // All bits start set so that the bits joining clears can be told from those it leaves.
    talker->data[CHAR_NOWEVENT3] = -1;
    const Window w = choose("1");
    EXPECT_EQ(w.number, 323);
    EXPECT_EQ(w.type, 0);
    EXPECT_EQ(w.buttons, 1);
    EXPECT_EQ(w.text, "m11");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
    EXPECT_EQ(talker->data[CHAR_JOBANCESTRY], kLine);
    EXPECT_EQ(talker->data[CHAR_JOBRANK], 0);
    // The mask 0xF << 26 covers bits 26 to 29. Joining clears these four event flags and must
    // leave the other 28 bits alone.
    EXPECT_EQ(talker->data[CHAR_NOWEVENT3], ~(0xF << 26));
}

TEST_F(Jobsmaster, JoiningRefusalsInTheirOrder) {
    struct Case {
        std::vector<std::pair<int, int>> set;
        int job;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, 100, "m39"},       // already of this line
        {{}, 200, "m7"},        // of another line
        {{{3, 40}}, 1, "m8"},   // flag missing
        {{{4, 555}}, 1, "m9"},  // item missing
        {{{5, 11}}, 1, "m10"},  // level 10 below 11
    };
    for (const Case& c : cases) {
        become("Jobsmaster", argument(c.set));
        // Only the job number is changed and the stored line stays 0, so the first two refusals
        // rest on the job number and not on CHAR_JOBANCESTRY.
        talker->data[CHAR_MAINJOB] = c.job;
        EXPECT_EQ(choose("1").text, c.text);
        EXPECT_EQ(talker->data[CHAR_MAINJOB], c.job);
    }
    // An unjudged copy of the item does not count; a judged one does.
    become("Jobsmaster", argument({{4, 555}}));
    // This copy stays in slot 10 for the second attempt, which shows that an unjudged copy is
    // passed over and does not block a judged one further on.
    carry(10, 555, 0);
    EXPECT_EQ(choose("1").text, "m9");
    carry(11, 555, 1);
    EXPECT_EQ(choose("1").text, "m11");
}

TEST_F(Jobsmaster, ThePreviewShowsEachSkillsNewLevelThenTheQuestion) {
    become("Jobsmaster", argument());
    atRank(1, kOtherLine);
    worldtest::setSkillSlot(talker, 0, kSkillA, 4, 0);
    const Window w = choose("2");
    EXPECT_EQ(w.number, 346);
    // 32 is the next button alone, so the preview can only be paged on to the question.
    EXPECT_EQ(w.buttons, 32);
    EXPECT_NE(w.text.find("x990016"), std::string::npos);
    // The levels come from the job numbered one above the line's id: none here, so the skill is lost.
    EXPECT_NE(w.text.find("Blade LV4 x990017 x990019"), std::string::npos) << w.text;
    reply(346, NPC_BUTTON_NEXT, "");
    const Window q = last();
    EXPECT_EQ(q.number, 324);
    EXPECT_EQ(q.text, "m22m23m24");
    // Too few slots for the skills: the catalogue notice and nothing else.
    talker->data[CHAR_HAVESKILLLIMIT] = 0;
    const Window n = choose("2");
    EXPECT_EQ(n.number, 323);
    EXPECT_EQ(n.text, TRANSLATE_getText(1510));
}

TEST_F(Jobsmaster, ChangingLinesPaysAndSetsFameToZeroWithoutTheItem) {
    become("Jobsmaster", argument());
    atRank(3, kOtherLine);
    talker->data[CHAR_FAME] = 9000;
    talker->data[CHAR_GOLD] = 600;
    talk();
    // The three replies must follow this order, since each one opens the window that the next one
    // answers: menu 322, preview 346, question 324.
    reply(322, NPC_BUTTON_NONE, "2");
    reply(346, NPC_BUTTON_NEXT, "");
    reply(324, NPC_BUTTON_NONE, "1");
    // 600 less the change cost of 500. The first job's own price of 100 is not charged on top, or
    // nothing would be left.
    EXPECT_EQ(talker->data[CHAR_GOLD], 100);
    EXPECT_EQ(talker->data[CHAR_FAME], 0);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
    EXPECT_EQ(talker->data[CHAR_JOBANCESTRY], kLine);
}

TEST_F(Jobsmaster, ChangingLinesWithTwoFreeItemsUsesTheFirstAndKeepsHalfTheFameUpToTheCap) {
    become("Jobsmaster", argument({{0, kOtherLine}, {2, -5}}));
    atRank(1);
    talker->data[CHAR_FAME] = 30000;
    // Two copies in different slots show which one is taken: slot 9 is emptied and its item
    // released, while slot 12 keeps its own.
    const int first = carry(9, kFreeItem);
    const int second = carry(12, kFreeItem);
    talk();
    reply(322, NPC_BUTTON_NONE, "2");
    reply(346, NPC_BUTTON_NEXT, "");
    reply(324, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);  // a negative cost is free
    EXPECT_EQ(talker->data[CHAR_FAME], 9000);  // half is 15000, the cap of line 250 is 9000
    EXPECT_EQ(talker->data[CHAR_ITEMINDEX + 9], -1);
    EXPECT_EQ(talker->data[CHAR_ITEMINDEX + 12], second);
    EXPECT_FALSE(ITEM_itemArray[first].used);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 200);
}

TEST_F(Jobsmaster, ChangingLinesRefusals) {
    become("Jobsmaster", argument());
    atRank(1, kOtherLine);
    // One short of the cost of 500. The menu, preview and question still open, and the refusal
    // comes only with the final answer.
    talker->data[CHAR_GOLD] = 499;
    talk();
    reply(322, NPC_BUTTON_NONE, "2");
    reply(346, NPC_BUTTON_NEXT, "");
    reply(324, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text, "m20");
    EXPECT_EQ(talker->data[CHAR_GOLD], 499);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 200);
    // Declining ends the dialogue.
    talk();
    reply(322, NPC_BUTTON_NONE, "2");
    reply(346, NPC_BUTTON_NEXT, "");
    clearSent();
    reply(324, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last().number, -1);
}

TEST_F(Jobsmaster, PromotionToRankTwoAsksAtOnceAndAddsNoFame) {
    become("Jobsmaster", argument());
    atRank(1);
    talker->data[CHAR_LV] = 20;
    NPC_setEndEvent(talker, 1);
    const Window q = choose("3");
    EXPECT_EQ(q.number, 325);
    EXPECT_EQ(q.text, "m32 200m33x65005x65006");
    // The job on offer is kept in the window buffer while the question is open, and the answer
    // carries only the choice.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 101);
    reply(325, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 101);
    EXPECT_EQ(talker->data[CHAR_JOBRANK], 1);
    EXPECT_EQ(talker->data[CHAR_GOLD], 800);
    EXPECT_EQ(talker->data[CHAR_FAME], 0);
    // A second answer to the same question does nothing.
    reply(325, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 101);
}

TEST_F(Jobsmaster, PromotionRefusals) {
    become("Jobsmaster", argument());
    struct Case {
        int rank, level, fame;
        std::vector<int> flags;
        std::vector<std::pair<int, int>> skills;
        std::string text;
    };
    // Each row meets the other conditions, so one failing check decides the text. For job 102 the
    // skills take the place of the level: level 99 is refused with skill 7 at 2, while level 1
    // passes with skill 8 at 5 and stops only at the missing flag 2.
    const std::vector<Case> cases = {
        {7, 99, 0, {1, 2, 3, 4, 5, 6}, {}, "m27"},  // top rank
        {6, 94, 0, {1, 2, 3, 4, 5, 6}, {}, "m28"},  // below the sixth rank_up_lv
        {2, 99, 0, {1, 2}, {{kSkillA, 2}}, "m28"},  // the one skill held too low
        {2, 1, 0, {1}, {{kSkillB, 5}}, "m29"},      // one of two required skills passes
        {4, 95, 10, {1, 2, 3, 4}, {}, "m30"},       // rank 5 needs fame 5000
        {1, 20, 0, {}, {}, "m29"},                  // flag not set
    };
    for (const Case& c : cases) {
        atRank(c.rank);
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_FAME] = c.fame;
        // The talker is shared by all the rows, so skills and event flags left by the row before
        // must be cleared or they could satisfy a later check.
        for (int s = 0; s < CHAR_skillSlotNum(); ++s) worldtest::setSkillSlot(talker, s, -1, 0, 0);
        for (size_t i = 0; i < c.skills.size(); ++i)
            worldtest::setSkillSlot(talker, static_cast<int>(i), c.skills[i].first, c.skills[i].second, 0);
        talker->data[CHAR_ENDEVENT] = talker->data[CHAR_ENDEVENT2] = talker->data[CHAR_ENDEVENT3] = 0;
        for (int f : c.flags) NPC_setEndEvent(talker, f);
        EXPECT_EQ(choose("3").text, c.text) << c.rank;
    }
    // The stored line is still 10 from the last row, so it is the job number 1 that marks the
    // player as having no job.
    talker->data[CHAR_MAINJOB] = 1;
    EXPECT_EQ(choose("3").text, "x66515");
}

TEST_F(Jobsmaster, HighRanksWaitForTheJobCountThenGainFame) {
    ASSERT_TRUE(startQueue());
    become("Jobsmaster", argument());
    atRank(3);
    talker->data[CHAR_LV] = 95;
    talker->data[CHAR_FAME] = 200500;
    for (int f = 1; f <= 6; ++f) NPC_setEndEvent(talker, f);
    EXPECT_EQ(choose("3").number, -1);  // nothing until the count comes back
    // The queued count: this line, job 103 of the next rank.
    DbJob* queued = nullptr;
    // Looks through all four slots that startQueue() creates, so the test does not depend on which
    // one the request was given.
    for (int j = 0; j < 4; ++j)
        if (DB_getJob(j) && DB_getJob(j)->command == DBCMD_COUNT_JOB) queued = DB_getJob(j);
    ASSERT_NE(queued, nullptr);
    auto* request = static_cast<NpcJobCountRequest*>(queued->payload2);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->ancestry, kLine);
    EXPECT_EQ(request->jobs[0], 103);
    EXPECT_EQ(request->jobs[1], -1);
    EXPECT_EQ(request->jobs[2], -1);
    EXPECT_EQ(queued->serial, 1001);
    // The test stands in for the database here: a result of 1 marks the count as done, and the
    // completion then turns it into the question.
    queued->result = 1;
    DB_countJobCompletion(queued->id);
    // The completion releases the request and clears the pointer, so the job cannot hand it out or
    // release it again.
    EXPECT_EQ(queued->payload2, nullptr);
    const Window q = last();
    EXPECT_EQ(q.number, 325);
    EXPECT_EQ(q.text, "m32 400m33x65005x65006");
    reply(325, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 103);
    EXPECT_EQ(talker->data[CHAR_JOBRANK], 3);
    EXPECT_EQ(talker->data[CHAR_GOLD], 600);
    EXPECT_EQ(talker->data[CHAR_FAME], 200999);  // +1000 but never beyond maxfame
}

TEST_F(Jobsmaster, TheConfirmationSkipsAPlayerWhoLeftOrAGoneLine) {
    become("Jobsmaster", argument());
    // The request can live on the stack because the confirmation only reads it; releasing it is
    // the completion's part. Each call below spoils one value and puts the earlier one right
    // again, so a single condition stops it.
    NpcJobCountRequest r{};
    r.ancestry = kLine;
    r.jobs[0] = 103;
    r.jobs[1] = r.jobs[2] = -1;
    r.npc = npc;
    NPC_JobsmasterShowConfirm(&r, 999);  // no such connection
    EXPECT_EQ(last().number, -1);
    r.ancestry = 77;  // no such line
    NPC_JobsmasterShowConfirm(&r, 1001);
    EXPECT_EQ(last().number, -1);
    r.ancestry = kLine;
    r.jobs[0] = -1;  // nothing asked
    NPC_JobsmasterShowConfirm(&r, 1001);
    EXPECT_EQ(last().number, -1);
}

TEST_F(Jobsmaster, ARankUpHandlerReturningMinusOneCancelsThePromotion) {
    ASSERT_EQ(script("function nope(i, a, b) return -1 end"), "");
    NPC_Lua_RegisterEvent("RankUpEvent", "nope");
    become("Jobsmaster", argument());
    atRank(1);
    talker->data[CHAR_LV] = 20;
    NPC_setEndEvent(talker, 1);
    EXPECT_EQ(choose("3").number, 325);
    // The handler is asked at the answer, not at the question, since window 325 still opened. It
    // runs before the payment, so a cancelled promotion leaves the gold at 1000.
    reply(325, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(Jobsmaster, ChangeJobWithAnUnknownJobOrTooLittleGoldChangesNothing) {
    atRank(1);
    NpcJobChangeRequest c{};
    // No row of the job table has this number, so there is no price or rank to apply.
    c.newJob = 999;
    NPC_JobsmasterChangeJob(1, &c, 1001);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
    c.newJob = 101;
    // One below the price of 200 for job 101.
    talker->data[CHAR_GOLD] = 199;
    NPC_JobsmasterChangeJob(1, &c, 1001);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
    NPC_JobsmasterChangeJob(0, &c, 1001);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 100);
}

TEST_F(Jobsmaster, TheDatabaseStepHandsItsChangeToTheJobMasterAndFreesIt) {
    ASSERT_TRUE(startQueue());
    become("Jobsmaster", argument());
    atRank(1);
    // Allocated with MyAlloc because the completion takes ownership and frees it; a request on the
    // stack would break there.
    auto* change = static_cast<NpcJobChangeRequest*>(MyAlloc(sizeof(NpcJobChangeRequest), "test", __LINE__));
    *change = {};
    change->newJob = 101;
    change->npc = npc;
    DbJob req{};
    req.command = DBCMD_JOBSMASTER;
    req.serial = 1001;
    req.fd = 1;
    // With no callback set, the test calls the completion itself once the result is in place.
    req.callback = -1;
    req.payload2 = change;
    const int job = DB_addQue(&req, 1);
    ASSERT_GE(job, 0);
    DB_getJob(job)->result = 1;
    DB_jobsmasterCompletion(job);
    EXPECT_EQ(DB_getJob(job)->payload2, nullptr);
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 101);
    EXPECT_EQ(talker->data[CHAR_GOLD], 800);
}

TEST_F(Jobsmaster, TheJobListPagesAreClampedAndTheInfoReplyTakesThePickedRow) {
    become("Jobsmaster", argument());
    // 15 job rows: pages 0-2.
    JOBS_makeJobListPage(npc, talker, -3);
    Window w = last();
    EXPECT_EQ(w.number, 301);
    // The button value tells where the page lies: 2 is present on each page, 32 is added when a
    // page follows and 16 when one precedes. The first page gives 34, the last 18 and the middle
    // one 50.
    EXPECT_EQ(w.buttons, 34);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 0);
    JOBS_makeJobListPage(npc, talker, 9);
    w = last();
    EXPECT_EQ(w.buttons, 18);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 2);
    reply(301, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last().buttons, 50);
    // Row 2 of page 1 is row 6: job 105.
    reply(301, NPC_BUTTON_NONE, "2");
    w = last();
    EXPECT_EQ(w.number, 302);
    EXPECT_EQ(w.text, std::string(TRANSLATE_getText(2177)) + TRANSLATE_getText(2178) + "Nobody\n");
    // The buffer changes meaning between the windows: on the list it holds the page, on the info
    // window the row. Page 1 of five rows with pick 2 gives 1 * 5 + 2 - 1 = 6, and the reply to
    // 302 takes its job from that row.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 6);
    reply(302, NPC_BUTTON_NONE, "");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 105);
    EXPECT_EQ(talker->data[CHAR_JOBANCESTRY], kLine);
    EXPECT_EQ(last().number, 301);
    // A job without a row still shows the current-job line, reading none.
    talker->data[CHAR_MAINJOB] = 999;
    JOBS_makeJobListPage(npc, talker, 0);
    reply(301, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(last().text,
              std::string(TRANSLATE_getText(2177)) + TRANSLATE_getText(2178) + TRANSLATE_getText(2176));
}

TEST_F(Jobsmaster, ASeededRunOfRepliesKeepsGoldAtOrAboveZeroAndMovesItOnlyByPrices) {
    // A fixed seed makes a failing step come back when the same build is run again.
    std::mt19937 rng(35);
    become("Jobsmaster", argument());
    for (int f = 1; f <= 6; ++f) NPC_setEndEvent(talker, f);
    talker->data[CHAR_LV] = 99;
    talker->data[CHAR_FAME] = 100000;
    // The change costs 500, the jobs of line 10 cost 100 x rank, those of line 250 cost 10.
    const std::vector<int64_t> prices = {500, 100, 200, 300, 400, 500, 600, 700, 10};
    const char* answers[] = {"1", "2", "3", "x", "99999999999"};
    int open = -1;
    int moves = 0;
    for (int step = 0; step < 1500; ++step) {
        // The refill, from 0 to 1999, comes before the balance is noted, so it is not mistaken for
        // a payment. Low amounts make refusals for lack of gold part of the run.
        if (step % 50 == 0) talker->data[CHAR_GOLD] = static_cast<int>(rng() % 2000);
        if (step % 97 == 0) atRank(static_cast<int>(rng() % 7) + 1, rng() % 2 ? kLine : kOtherLine);
        const int64_t before = talker->data[CHAR_GOLD];
        // Mostly the answer to the window open, now and then a talk or a stray window.
        const int roll = static_cast<int>(rng() % 10);
        if (open < 0 || roll == 0) {
            talk();
        } else {
            // Of ten rolls, 0 starts a new talk, 1 answers window 302 whether or not it is open,
            // and the other eight answer the last window sent.
            const int number = roll == 1 ? 302 : open;
            const int button = number == 346 ? NPC_BUTTON_NEXT : NPC_BUTTON_NONE;
            reply(number, button, answers[rng() % 5]);
        }
        const auto sent = windows();
        clearSent();
        // A reply that opens nothing leaves the old number in place, so later steps also answer
        // windows that are already closed.
        if (!sent.empty()) open = sent.back().number;
        const int64_t after = talker->data[CHAR_GOLD];
        ASSERT_GE(after, 0) << step;
        if (after != before) {
            ++moves;
            // The difference is taken as before less after, so a gain in gold is negative, matches
            // no price and fails as well.
            EXPECT_NE(std::find(prices.begin(), prices.end(), before - after), prices.end())
                << step << ": " << before << " -> " << after;
        }
    }
    // Guards against an empty success: a run in which nothing was ever bought would pass all the
    // checks above.
    EXPECT_GT(moves, 3);
}

// ---- leaving a job ----------------------------------------------------------------------------------

class Disemployment : public Jobsmaster {
  protected:
    void SetUp() override {
        Jobsmaster::SetUp();
        // Seven message ids and no line or price, so field n shows as "m" and its number, from m0
        // to m6.
        become("Disemployment", "1000|1001|1002|1003|1004|1005|1006");
    }
};

TEST_F(Disemployment, TwoYesesGiveTheJobUpAndEmptyTheSkills) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 55);
    atRank(4);
    talker->data[CHAR_FAME] = 7000;
    // This lies under the ceiling of 4800, so leaving the job must keep it while the fame itself
    // goes to 0.
    talker->data[CHAR_FAMEGETVALUE] = 100;
    worldtest::setSkillSlot(talker, 2, kSkillA, 5, 40);
    talk();
    Window w = last();
    EXPECT_EQ(w.number, 353);
    EXPECT_EQ(w.buttons, 12);
    EXPECT_EQ(w.text, "m0");  // ASCII only: not centred
    reply(353, NPC_BUTTON_YES, "");
    w = last();
    EXPECT_EQ(w.number, 354);
    EXPECT_EQ(w.text, "m1m5m6");
    reply(354, NPC_BUTTON_NONE, "1");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 1);
    EXPECT_EQ(talker->data[CHAR_JOBANCESTRY], 0);
    EXPECT_EQ(talker->data[CHAR_JOBRANK], 0);
    EXPECT_EQ(talker->data[CHAR_FAME], 0);
    EXPECT_EQ(talker->data[CHAR_FAMEGETVALUE], 100);
    EXPECT_EQ(CHAR_getSkillId(__FILE__, __LINE__, talker, 2), -1);
    const auto lines = systemLines();
    // This line tells of lost skills and is sent only when a skill was held; here slot 2 held one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), TRANSLATE_getText(791)), lines.end());
    EXPECT_EQ(windows().back().number, 355);
}

TEST_F(Disemployment, DecliningOrHavingNoJobKeepsEverything) {
    atRank(2);
    talk();
    reply(353, NPC_BUTTON_YES, "");
    reply(354, NPC_BUTTON_NONE, "2");
    EXPECT_EQ(last().text, "m3");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 101);
    talk();
    reply(353, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().text, "m3");
    talker->data[CHAR_MAINJOB] = 1;
    talk();
    reply(353, NPC_BUTTON_YES, "");
    // Without a job the dialogue ends after the first yes, and the second question is never asked.
    EXPECT_EQ(last().text, "m4");
    // No skill held: no lost-skills line; the ceiling is lowered to 800 x 6.
    atRank(2);
    talker->data[CHAR_FAMEGETVALUE] = 90000;
    talk();
    reply(353, NPC_BUTTON_YES, "");
    reply(354, NPC_BUTTON_NONE, "7");
    EXPECT_EQ(talker->data[CHAR_MAINJOB], 1);
    EXPECT_EQ(talker->data[CHAR_FAMEGETVALUE], 4800);
    const auto lines = systemLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), TRANSLATE_getText(791)), lines.end());
}

TEST_F(Disemployment, AnAnswerPastThirtyTwoBitsGivesNothingUp) {
    // None of these fits in 32 bits. Cut down instead of refused, 2147483648 would become
    // -2147483648, which is not 2 and would give the job up, while 4294967298 would become 2 and
    // decline. The leading blank shows that the range still counts after skipped space.
    const char* answers[] = {"99999999999", "2147483648", "-2147483649", " 4294967298"};
    for (const char* answer : answers) {
        atRank(2);
        talker->data[CHAR_FAME] = 7000;
        talk();
        reply(353, NPC_BUTTON_YES, "");
        clearSent();
        reply(354, NPC_BUTTON_NONE, answer);
        EXPECT_EQ(talker->data[CHAR_MAINJOB], 101) << answer;
        EXPECT_EQ(talker->data[CHAR_FAME], 7000) << answer;
    }
    // The second question unasked, or answered twice, gives nothing up.
    for (int asked = 0; asked < 2; ++asked) {
        atRank(2);
        talk();
        if (asked) {
            reply(353, NPC_BUTTON_YES, "");
            reply(354, NPC_BUTTON_NONE, "2");
        }
        // In both rounds window 354 is not open: in the first it was never sent, in the second it
        // has already been answered. A plain "1" must then have no effect.
        reply(354, NPC_BUTTON_NONE, "1");
        EXPECT_EQ(talker->data[CHAR_MAINJOB], 101) << asked;
    }
    // Any other number than 2 gives it up, as the first choice does; text without digits reads as 0.
    for (const char* answer : {"-1", "0", "", "x", "1x"}) {
        // The rank is restored for each answer, because the one before left the talker with job 1,
        // which would end the dialogue before the second question.
        atRank(2);
        talk();
        reply(353, NPC_BUTTON_YES, "");
        reply(354, NPC_BUTTON_NONE, answer);
        EXPECT_EQ(talker->data[CHAR_MAINJOB], 1) << answer;
    }
}

TEST_F(Disemployment, TextFromItsFirstDoubleByteCharacterOnIsCentred) {
    // "ab" stays as it is; the two-character line from the first double-byte one gets 23 - 4 / 2 blanks.
    msgText(1000, "ab\\n\xd6\xd0\xce\xc4");
    talk();
    // Width is counted in bytes: the two characters take four, half of that is 2, and 23 - 2
    // leaves 21 blanks.
    EXPECT_EQ(last().text, "ab\\n" + std::string(21, ' ') + "\xd6\xd0\xce\xc4");
}

}  // namespace
