// The sample's job master, skill masters, job leaver, title and equipment tellers against the real
// server on a copy of the sample installation, all on one server start. None of them serves a party, so
// alice and bob visit them alone. Bob has no job (job 1 is also the line's rank-1 job) and joins the
// master's line, learns and forgets the sword skill, learns it again from the skill table master and is
// then too poor for it; alice stands at rank 3 of the line (job 3, fame 800, the sword skill at level 5,
// the rank-4 flag) with the gold of the rise to rank 4, rises, is refused the skill she holds and gives
// the job up. Replies to windows never sent, choices that name nothing and huge numbers change nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_masters.h"
#include "support/test_env.h"

namespace {

using e2e::Master;
using e2e::ShopWindow;
using e2e::Walker;
using testenv::gbk;

// Account names; the database checks at the end spell the same two names out inside their SQL, so
// a change here has to be made there too.
constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kGoldBit = 27, kFameBit = 22;
// Sent as the button when the choice travels in the reply's text, such as "1" for the first row; a
// YES answer does the reverse, with the button kYes and empty text.
constexpr int kNone = 0;
constexpr int kSelectWindow = 2;

// The job master's windows.
constexpr int kJobMenu = 322, kJobNotice = 323, kJobPromote = 325, kJobInfo = 302;
// Rank 3 of the line is job 3; the rise to job 4 costs 20,000 and adds 1,000 fame.
constexpr int kRank3Job = 3, kRank4Job = 4, kRank4Cost = 20000, kHighRankFame = 1000;
constexpr int kAliceFame = 800;
// Covers the rise with 5,000 to spare (25,000 - 20,000), which stays above the sword skill's price
// of 100, so the refusal in learnHeld() cannot come from a lack of gold.
constexpr int kAliceGold = 25000;
constexpr int kSwordSkillLevel = 5;
// End-event flag 103 (99 + rank 4) is bit 7 of the fourth end-event word.
constexpr int kRank4FlagWord = 1 << 7;
// A jobless character and a new member of the line both carry this number in MainJob, so the test
// tells them apart by JobAncestry as well.
constexpr int kLineFirstJob = 1;

// The skill masters' windows and the sword skill's price.
constexpr int kSkillResult = 318, kSkillMenu = 319, kSkillLearn = 320, kSkillForget = 321, kSkillAsk = 316;
// Windows 320 and 317 can both be answered under this number in place of their own: learnSword()
// and learnAnyRow() do so, while learnHeld() and learnPoor() answer window 320 under its own
// number.
constexpr int kSkillChoice = 313;
constexpr int kGreetingType = 16, kLearnType = 17;
constexpr int kSwordPrice = 100;
// Enough for two lessons and not a third: 250 - 100 = 150 after learnSword(), 150 - 100 = 50 after
// learnAnyRow(), and learnPoor() then meets a price of 100 with 50 in hand.
constexpr int kBobGold = 250;
constexpr int kSkillRows = 317, kSkillEntry = 314;
constexpr int kYes = 4;

// The equipment teller's window; bob at level 25 may wear item level 3 now.
constexpr int kEquipWindow = 328, kBigMessage = 10, kOkButton = 1;
constexpr int kBobLevel = 25;

// The job leaver's windows.
constexpr int kQuitFirst = 353, kQuitSecond = 354, kQuitDone = 355, kQuitEnd = 356;

// The windows from position `from` on, by number (any when -1).
int windowsNumbered(const e2e::Player& p, size_t from, int number) {
    // Lines that are no window give an empty optional and count as nothing. The position comes
    // from mark(), so windows received before the step under test stay out of the count.
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) {
        const auto w = e2e::windowOf(p.lines[k]);
        n += w && (number < 0 || w->number == number) ? 1 : 0;
    }
    return n;
}

// Counts received lines by exact name. The tests use it to show that a line such as "jv" or "cNE"
// did not arrive, so the caller must pump long enough before asking.
int linesNamed(const e2e::Player& p, size_t from, const std::string& name) {
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) n += e2e::nameOf(p.lines[k]) == name ? 1 : 0;
    return n;
}

// The steps below share one server and the stored characters, and several rely on what an earlier
// one left behind. Each walks to its NPC, opens the first window with face() and answers with
// reply() or send(), then looks only at lines received after a mark.
class V2MastersE2E : public e2e::MasterTest {
  protected:
    // come() with skills (id, level) in the character's first skill slots.
    void comeSkilled(Walker& w, const std::string& account, const std::string& seed,
                     const std::vector<std::pair<int, int>>& skills) {
        // The row and the skills are written before the character enters the world, so that the
        // server loads the seeded values when it does.
        const int regNo = e2e::makeStoredChar(inst->port(), account);
        ASSERT_GE(regNo, 0);
        // The seed is pasted in as the SET list of the statement, so it must be at least one valid
        // column assignment, with no comma at either end.
        e2e::exec("UPDATE tbl_character SET " + seed + " WHERE CdKey='" + account +
                  "' AND RegistNumber=" + std::to_string(regNo));
        e2e::putSkills(account, regNo, skills);
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        // The walker's place is kept on this side and set by hand; it has to agree with where the
        // server puts the character, since walking starts from it.
        w.x = e2e::kLoginX;
        w.y = e2e::kLoginY;
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }
    // Enters the world again with the account's stored character, at the login point.
    void again(Walker& w, const std::string& account) {
        // A fresh Player drops the lines of the earlier session, so a mark taken before this call
        // must not be used after it.
        w.p = e2e::Player();
        ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(w.p, inst->port(), account));
        w.x = e2e::kLoginX;
        w.y = e2e::kLoginY;
        w.seq = e2e::walkSequence(w.p);
        w.p.pump(300);
    }
    // Has to come before a database check of what the character gained or lost, because those
    // checks read what was saved on leaving. The walker is empty afterwards and needs again()
    // before it can act.
    void leave(Walker& w) {
        e2e::leave(w.p.c);
        w.p.c.close();
        w.p = e2e::Player();
    }
    // The fallback decides what silence means. With -1 a missing gold status fails the comparison,
    // for steps that must move gold; with the expected amount silence passes and only a different
    // amount fails, for steps that must not.
    static int goldShown(const Walker& w, size_t from, int otherwise) {
        return e2e::lastStatus(w.p, from, kGoldBit).value_or(otherwise);
    }

    // Steps taking a pointer spend gold and lower the caller's expected amount; those taking a
    // plain int only check that the amount still stands.
    void joinLine(Walker& b);
    void promote(Walker& a, int* gold);
    void unaskedJobInfo(Walker& a, int gold);
    std::optional<ShopWindow> skillLearnWindow(Walker& w);
    void learnSword(Walker& b, int* gold);
    void learnHeld(Walker& a, int gold);
    void learnPoor(Walker& b, int gold);
    void forgetSword(Walker& b);
    void learnAnyRow(Walker& b, int* gold);
    void quitJob(Walker& a);
    void tellers(Walker& b);
    void badReplies(Walker& b, int gold);
};

// Takes bob into the line through the first menu choice. The mark is set before the answer, so the
// "jv" line found belongs to the joining and not to entering the world.
void V2MastersE2E::joinLine(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Jobsmaster));
    const auto menu = face(b, Master::Jobsmaster, kJobMenu);
    ASSERT_TRUE(menu) << "no job menu";
    EXPECT_EQ(menu->type, kSelectWindow);
    const size_t from = b.p.mark(100);
    const auto notice = reply(b, *menu, kNone, "1", kJobNotice);
    ASSERT_TRUE(notice) << "no answer to joining";
    EXPECT_NE(notice->text.find(gbk("恭喜！你成为了")), std::string::npos) << notice->text;
    const auto jv = b.p.findFrom(from, "jv");
    ASSERT_TRUE(jv) << "the job was not sent";
    const auto f = e2e::fieldsOf(*jv);
    // The job's name is read from the third field, so the count is checked before f[2] is touched.
    ASSERT_GE(f.size(), 3u) << *jv;
    EXPECT_EQ(f[2], gbk("见习生")) << *jv;
}

void V2MastersE2E::promote(Walker& a, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::Jobsmaster));
    const auto menu = face(a, Master::Jobsmaster, kJobMenu);
    ASSERT_TRUE(menu) << "no job menu";
    // Rank 4 is counted by the database first; its question names the cost.
    const auto ask = reply(a, *menu, kNone, "3", kJobPromote);
    ASSERT_TRUE(ask) << "no promotion question";
    // The space in front keeps a longer number that merely ends in the cost, such as 120000, from
    // matching.
    EXPECT_NE(ask->text.find(" " + std::to_string(kRank4Cost)), std::string::npos) << ask->text;
    const size_t from = a.p.mark(100);
    // Sent without waiting for a window, since the proof of the rise is the "jv" line; the pump
    // further down gives the gold status time to arrive before it is read.
    send(a, *ask, kNone, "1");
    const auto jv = a.p.findFrom(from, "jv");
    ASSERT_TRUE(jv) << "the new job was not sent";
    EXPECT_NE(jv->find(gbk("剑圣")), std::string::npos) << *jv;
    a.p.pump(300);
    *gold -= kRank4Cost;
    // With the seeded gold this is 25,000 - 20,000 = 5,000.
    EXPECT_EQ(goldShown(a, from, -1), *gold);
}

void V2MastersE2E::unaskedJobInfo(Walker& a, int gold) {
    // The job info window was never sent to alice: taking "its" job does nothing.
    const auto menu = face(a, Master::Jobsmaster, kJobMenu);
    ASSERT_TRUE(menu);
    const size_t from = a.p.mark(100);
    // The object comes from the menu just opened, so the reply names a real NPC and only the
    // window number is out of place.
    send(a, ShopWindow{.type = 0, .buttons = 0, .number = kJobInfo, .obj = menu->obj}, kNone, "");
    // Something that must not happen cannot be waited for, so the full time is spent collecting
    // lines before they are counted.
    a.p.pump(1000);
    EXPECT_EQ(windowsNumbered(a.p, from, -1), 0);
    EXPECT_EQ(linesNamed(a.p, from, "jv"), 0);
    EXPECT_EQ(goldShown(a, from, gold), gold);
}

// Opens the greeting and then the window of the taught skill, checking both on the way. It returns
// an optional, and gtest's ASSERT macros work only in functions returning void, so a missing
// window is recorded with ADD_FAILURE and an empty result, which callers must test.
std::optional<ShopWindow> V2MastersE2E::skillLearnWindow(Walker& w) {
    const auto greeting = face(w, Master::Skillmaster, kSkillMenu);
    if (!greeting) {
        ADD_FAILURE() << "no skill master greeting";
        return std::nullopt;
    }
    EXPECT_EQ(greeting->type, kGreetingType);
    // Both windows start with this same piece, so the two full texts are built from it. The second
    // ends in "|1|100|", the last number being the sword skill's price.
    const std::string opening = "100300|" + gbk("剑术导师") + "|";
    EXPECT_EQ(greeting->text, opening + gbk("我是剑术导师，想学习剑术吗？") + "|") << greeting->text;
    const auto learn = reply(w, *greeting, kNone, "1", kSkillLearn);
    if (!learn) {
        ADD_FAILURE() << "no taught skill window";
        return std::nullopt;
    }
    EXPECT_EQ(learn->type, kLearnType);
    EXPECT_EQ(learn->buttons, 2);
    EXPECT_EQ(learn->text, opening + gbk("要学习的技能：") + "|" + gbk("剑术") + "|" + gbk("学习费用如下：") +
                               "|1|" + std::to_string(kSwordPrice) + "|")
        << learn->text;
    return learn;
}

// Leaves bob standing at the skill master with the sword skill held; forgetSword() depends on
// both.
void V2MastersE2E::learnSword(Walker& b, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Skillmaster));
    const auto learn = skillLearnWindow(b);
    ASSERT_TRUE(learn);
    // The client answers the taught skill's window as the learn choice.
    const size_t from = b.p.mark(100);
    // Only the number and the object are filled in here, and the other fields of the window keep
    // their defaults.
    const auto done =
        reply(b, ShopWindow{.number = kSkillChoice, .obj = learn->obj}, kNone, "1", kSkillResult);
    ASSERT_TRUE(done) << "no result of learning";
    EXPECT_NE(done->text.find(gbk("技能「剑术」")), std::string::npos) << done->text;
    EXPECT_NE(done->text.find(gbk("学会了。")), std::string::npos) << done->text;
    const auto skill = b.p.findFrom(from, "cNE");
    ASSERT_TRUE(skill) << "the skill was not sent";
    *gold -= kSwordPrice;
    EXPECT_EQ(goldShown(b, from, -1), *gold);
}

// Runs after alice has left and come back, so it also shows that her seeded skill outlived the
// save.
void V2MastersE2E::learnHeld(Walker& a, int gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::Skillmaster));
    const auto learn = skillLearnWindow(a);
    ASSERT_TRUE(learn);
    const size_t from = a.p.mark(100);
    const auto done = reply(a, *learn, kNone, "1", kSkillResult);
    ASSERT_TRUE(done) << "no answer to learning a held skill";
    EXPECT_NE(done->text.find(gbk("你已经学会这个技能了。")), std::string::npos) << done->text;
    EXPECT_EQ(goldShown(a, from, gold), gold);
}

// Does not walk, so the caller must bring the player to the skill master first. Bob holds the
// sword skill again by now, yet the answer expected is the one about gold, not the one learnHeld()
// gets.
void V2MastersE2E::learnPoor(Walker& b, int gold) {
    const auto learn = skillLearnWindow(b);
    ASSERT_TRUE(learn);
    const size_t from = b.p.mark(100);
    const auto done = reply(b, *learn, kNone, "1", kSkillResult);
    ASSERT_TRUE(done) << "no answer to learning without the gold";
    EXPECT_NE(done->text.find(gbk("你的金币不够。")), std::string::npos) << done->text;
    EXPECT_EQ(goldShown(b, from, gold), gold);
    EXPECT_EQ(linesNamed(b.p, from, "cNE"), 0);
}

// Also does not walk and starts where learnSword() ended. The path is greeting 319, choice "2" to
// the list 321, its first row to the question 316, then YES to the result 318.
void V2MastersE2E::forgetSword(Walker& b) {
    const auto greeting = face(b, Master::Skillmaster, kSkillMenu);
    ASSERT_TRUE(greeting);
    const auto list = reply(b, *greeting, kNone, "2", kSkillForget);
    ASSERT_TRUE(list) << "no forget list";
    EXPECT_NE(list->text.find(gbk("剑术")), std::string::npos) << list->text;
    const auto ask = reply(b, *list, kNone, "1", kSkillAsk);
    ASSERT_TRUE(ask) << "no forget question";
    const size_t from = b.p.mark(100);
    const auto done = reply(b, *ask, kYes, "", kSkillResult);
    ASSERT_TRUE(done) << "no result of forgetting";
    EXPECT_NE(done->text.find(gbk("已经忘记了。")), std::string::npos) << done->text;
    // Forgetting is announced with the same "cNE" line as learning.
    EXPECT_TRUE(b.p.findFrom(from, "cNE")) << "the emptied entry was not sent";
}

// Buys the skill in three answers: the menu choice, the row and the entry that is to hold it.
// Entries are chosen from 1 but stored from 0, so "1" here is the SkillNum=0 that the last
// database check looks for.
void V2MastersE2E::learnAnyRow(Walker& b, int* gold) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Skillmasterd));
    const auto menu = face(b, Master::Skillmasterd, kSkillMenu);
    ASSERT_TRUE(menu) << "no menu";
    EXPECT_EQ(menu->type, kSelectWindow);
    for (const char* t :
         {"欢迎光临，这里可以学习技能，也可以忘记技能。", "你想做什么呢？", "学习技能", "忘记技能"})
        EXPECT_NE(menu->text.find(gbk(t)), std::string::npos) << t << " in " << menu->text;
    const auto rows = reply(b, *menu, kNone, "1", kSkillRows);
    ASSERT_TRUE(rows) << "no skill rows";
    EXPECT_NE(rows->text.find(gbk("剑术") + "    " + std::to_string(kSwordPrice) + " GOLD"),
              std::string::npos)
        << rows->text;
    const auto entries =
        reply(b, ShopWindow{.number = kSkillChoice, .obj = rows->obj}, kNone, "1", kSkillEntry);
    ASSERT_TRUE(entries) << "no entry window";
    size_t from = b.p.mark(100);
    const auto done = reply(b, *entries, kNone, "1", kSkillResult);
    ASSERT_TRUE(done) << "no result of learning";
    EXPECT_EQ(done->text, gbk("你学会了剑术。"));
    EXPECT_TRUE(b.p.findFrom(from, "cNE")) << "the skill was not sent";
    *gold -= kSwordPrice;
    EXPECT_EQ(goldShown(b, from, -1), *gold);
    // The row is forgotten once learnt: answering the entry window again buys nothing.
    from = b.p.mark(100);
    // Names another entry than the one just filled, so an occupied entry cannot be the reason that
    // nothing happens.
    send(b, *entries, kNone, "2");
    b.p.pump(1000);
    EXPECT_EQ(windowsNumbered(b.p, from, -1), 0);
    EXPECT_EQ(linesNamed(b.p, from, "cNE"), 0);
    EXPECT_EQ(goldShown(b, from, *gold), *gold);
}

// Goes through the questions three times, each time from the first one, because the second
// question counts only after the first was answered. The order matters: declining needs the job
// still held, and the last pass needs it gone.
void V2MastersE2E::quitJob(Walker& a) {
    ASSERT_NO_FATAL_FAILURE(walkTo(a, Master::Disemployment));
    // Declined at the second question: the job kept.
    auto first = face(a, Master::Disemployment, kQuitFirst);
    ASSERT_TRUE(first) << "no first question";
    auto second = reply(a, *first, kYes, "", kQuitSecond);
    ASSERT_TRUE(second) << "no second question";
    size_t from = a.p.mark(100);
    const auto kept = reply(a, *second, kNone, "2", kQuitEnd);
    ASSERT_TRUE(kept) << "no answer to declining";
    EXPECT_NE(kept->text.find(gbk("那就好好珍惜现在的职业吧。")), std::string::npos) << kept->text;
    // Declining must send no job line at all, unlike giving up, where the same line is required.
    EXPECT_EQ(linesNamed(a.p, from, "jv"), 0);

    // Given up: line 0's first job, no fame, no skills.
    first = face(a, Master::Disemployment, kQuitFirst);
    ASSERT_TRUE(first);
    second = reply(a, *first, kYes, "", kQuitSecond);
    ASSERT_TRUE(second);
    from = a.p.mark(100);
    const auto done = reply(a, *second, kNone, "1", kQuitDone);
    ASSERT_TRUE(done) << "no answer to giving up";
    EXPECT_NE(done->text.find(gbk("你放弃了职业，从头开始吧。")), std::string::npos) << done->text;
    const auto jv = a.p.findFrom(from, "jv");
    ASSERT_TRUE(jv) << "the job was not sent";
    EXPECT_NE(jv->find(gbk("见习生")), std::string::npos) << *jv;
    EXPECT_TRUE(a.p.toldFrom(from, gbk("你失去了所有的技能。")));
    // The fallback of -1 keeps a status that never came from passing as the expected 0; her fame
    // was 1,800 after the rise.
    EXPECT_EQ(e2e::lastStatus(a.p, from, kFameBit).value_or(-1), 0);
    EXPECT_TRUE(a.p.findFrom(from, "cNE")) << "the emptied skills were not sent";

    // Jobless now.
    first = face(a, Master::Disemployment, kQuitFirst);
    ASSERT_TRUE(first);
    // The same YES that led to the second question before now leads straight to the closing
    // window.
    const auto none = reply(a, *first, kYes, "", kQuitEnd);
    ASSERT_TRUE(none) << "no answer to the jobless";
    EXPECT_NE(none->text.find(gbk("你还没有职业。")), std::string::npos) << none->text;
}

void V2MastersE2E::tellers(Walker& b) {
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Titleman));
    size_t from = b.p.mark(100);
    // The title teller opens no window, so the player is turned by hand and the spoken line
    // awaited; the mark comes first because the turn itself sets him talking.
    turn(b, e2e::masterSpot(Master::Titleman).dir);
    const std::string line = gbk("称号是冒险的证明，完成各种事情就能得到新的称号。");
    EXPECT_TRUE(b.p.findFrom(from, "zdr", [&](const std::string& l) {
        return l.find(line) != std::string::npos;
    })) << "the title teller said nothing";

    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Equipman));
    const auto equip = face(b, Master::Equipman, kEquipWindow);
    ASSERT_TRUE(equip) << "no equipment window";
    EXPECT_EQ(equip->type, kBigMessage);
    EXPECT_EQ(equip->buttons, kOkButton);
    // Refers into the window held by equip, which lives to the end of the function.
    const std::string& t = equip->text;
    const size_t now = t.find(gbk("现在的等级"));
    const size_t full = t.find(gbk("职业最高等级时"));
    ASSERT_NE(now, std::string::npos) << t;
    ASSERT_NE(full, std::string::npos) << t;
    EXPECT_LT(now, full) << t;
    // Each search starts at its own heading, so the same sword row is told apart by section: item
    // level 3 for the present level, 8 for the job's highest.
    const size_t swordsNow = t.find(gbk("剑　　： 3级　"), now);
    const size_t swordsFull = t.find(gbk("剑　　： 8级　"), full);
    // A row not found gives npos, the largest size_t, so this one comparison fails both when the
    // row is missing and when it stands only in the later section.
    EXPECT_LT(swordsNow, full) << t;
    EXPECT_NE(swordsFull, std::string::npos) << t;
}

// A reply that must change nothing: after facing the NPC (its first window `open`) and the leading
// answers, `text` with `button` to window `window`.
struct Step {
    int button;
    const char* text;
    // The window number the answer must bring; the step after it replies to that window.
    int next;
};
// The table fills the fields by position, so their order here is part of every row. An empty lead
// means that the bad reply follows the first window directly.
struct BadReply {
    Master master;
    int open;
    std::vector<Step> lead;
    int window, button;
    const char* text;
    const char* why;
};

// Uses bob as the earlier steps left him, in the line and with 50 gold. He is tried on job, skill
// and quitting windows alike, so a reply wrongly taken would show as a window, a job line, a skill
// line or changed gold.
void V2MastersE2E::badReplies(Walker& b, int gold) {
    // 99999999999 lies beyond the 2147483647 of a 32-bit int, so it tests how the number is read
    // as well as its range, while "9", "7" and "-4" are readable numbers that match no row.
    const std::vector<BadReply> kCases = {
        {Master::Jobsmaster, kJobMenu, {}, kJobMenu, kNone, "9", "a menu choice that is none"},
        {Master::Jobsmaster, kJobMenu, {}, kJobMenu, kNone, "99999999999", "a huge menu choice"},
        {Master::Jobsmaster, kJobMenu, {}, kJobPromote, kNone, "1", "a promotion never asked"},
        {Master::Jobsmaster, kJobMenu, {}, 301, kNone, "1", "a job list never sent"},
        {Master::Jobsmaster, kJobMenu, {}, kJobInfo, kNone, "1", "a job never shown"},
        {Master::Skillmaster, kSkillMenu, {}, kSkillAsk, kYes, "", "a forget question never asked"},
        {Master::Skillmaster,
         kSkillMenu,
         {{kNone, "2", kSkillForget}},
         kSkillForget,
         kNone,
         "7",
         "a forget choice naming no skill"},
        {Master::Skillmasterd,
         kSkillMenu,
         {{kNone, "1", kSkillRows}},
         kSkillChoice,
         kNone,
         "99999999999",
         "a row past the table"},
        {Master::Skillmasterd,
         kSkillMenu,
         {{kNone, "1", kSkillRows}},
         kSkillChoice,
         kNone,
         "-4",
         "a negative row"},
        {Master::Skillmasterd, kSkillMenu, {}, kSkillEntry, kNone, "1", "an entry window never sent"},
        {Master::Disemployment, kQuitFirst, {}, kQuitSecond, kNone, "1", "a second question never asked"},
    };
    for (const BadReply& c : kCases) {
        SCOPED_TRACE(c.why);
        // Each case walks up and faces the NPC anew, so none starts from a window that the case
        // before it opened.
        ASSERT_NO_FATAL_FAILURE(walkTo(b, c.master));
        auto win = face(b, c.master, c.open);
        ASSERT_TRUE(win) << "no first window";
        // For the row with "7", face() gives window 319, the lead answers "2" and gets 321, and
        // "7" is then sent to 321.
        for (const Step& s : c.lead) {
            win = reply(b, *win, s.button, s.text, s.next);
            ASSERT_TRUE(win) << "no window " << s.next;
        }
        const size_t from = b.p.mark(100);
        // The object is that of the last window received, while the number comes from the case and
        // may be one that was never opened.
        send(b, ShopWindow{.number = c.window, .obj = win->obj}, c.button, c.text);
        b.p.pump(800);
        EXPECT_EQ(windowsNumbered(b.p, from, -1), 0);
        EXPECT_EQ(linesNamed(b.p, from, "jv"), 0);
        EXPECT_EQ(linesNamed(b.p, from, "cNE"), 0);
        EXPECT_EQ(goldShown(b, from, gold), gold);
    }
}

// A single test, because the steps build on each other: bob must join, learn, forget, learn again
// and only then be poor, and alice must rise and be refused before she gives the job up.
TEST_F(V2MastersE2E, JobsSkillsQuittingTitlesAndEquipment) {
    Walker a, b;
    // JobRank counts from 0, so rank 3 is stored as 2. The flag word belongs to the seed because
    // the rise to rank 4 asks for it.
    ASSERT_NO_FATAL_FAILURE(comeSkilled(a, kA,
                                        "Gold=" + std::to_string(kAliceGold) +
                                            ", MainJob=" + std::to_string(kRank3Job) +
                                            ", JobAncestry=1, JobRank=2, Fame=" + std::to_string(kAliceFame) +
                                            ", EndEvent4=" + std::to_string(kRank4FlagWord),
                                        {{e2e::kTaughtSkill, kSwordSkillLevel}}));
    // Ancestry -1 is what makes bob jobless here, although his MainJob already names the line's
    // first job.
    ASSERT_NO_FATAL_FAILURE(come(b, kB,
                                 "Gold=" + std::to_string(kBobGold) + ", Lv=" + std::to_string(kBobLevel) +
                                     ", MainJob=" + std::to_string(kLineFirstJob) + ", JobAncestry=-1"));
    // The expected gold of both players, carried through the steps and compared with the database
    // at the end; alice's goes 25,000 to 5,000 and bob's 250 to 150 to 50.
    int goldB = kBobGold;
    int goldA = kAliceGold;
    {
        SCOPED_TRACE("job master: joining");
        joinLine(b);
    }
    {
        SCOPED_TRACE("job master: rank 4");
        promote(a, &goldA);
    }
    {
        SCOPED_TRACE("job master: a window never sent");
        unaskedJobInfo(a, goldA);
    }
    // What the save kept of the rise.
    leave(a);
    // Compares the stored row with the gold the client was shown, so a rise that was announced but
    // not saved would fail here.
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), goldA);
    EXPECT_EQ(e2e::count("SELECT MainJob FROM tbl_character WHERE CdKey='alice'"), kRank4Job);
    EXPECT_EQ(e2e::count("SELECT Fame FROM tbl_character WHERE CdKey='alice'"), kAliceFame + kHighRankFame);
    ASSERT_NO_FATAL_FAILURE(again(a, kA));
    {
        SCOPED_TRACE("skill master: learning");
        learnSword(b, &goldB);
    }
    {
        SCOPED_TRACE("skill master: a skill held");
        learnHeld(a, goldA);
    }
    {
        SCOPED_TRACE("skill master: forgetting");
        forgetSword(b);
    }
    {
        SCOPED_TRACE("skill table master: learning into entry 0");
        learnAnyRow(b, &goldB);
    }
    // learnAnyRow() left bob at the other skill master, and learnPoor() expects him to stand at
    // this one.
    ASSERT_NO_FATAL_FAILURE(walkTo(b, Master::Skillmaster));
    {
        SCOPED_TRACE("skill master: too poor");
        learnPoor(b, goldB);
    }
    {
        SCOPED_TRACE("title and equipment tellers");
        tellers(b);
    }
    {
        SCOPED_TRACE("leaving a job");
        quitJob(a);
    }
    {
        SCOPED_TRACE("replies that change nothing");
        badReplies(b, goldB);
    }
    leave(a);
    leave(b);
    // Both have left by now, so the rows hold the final state.
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='bob'"), goldB);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_skill WHERE CdKey='bob' AND SkillNum=0 AND SkillId=" +
                         std::to_string(e2e::kTaughtSkill)),
              1);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='alice'"), goldA);
    EXPECT_EQ(e2e::count("SELECT MainJob FROM tbl_character WHERE CdKey='alice'"), kLineFirstJob);
    EXPECT_EQ(e2e::count("SELECT JobAncestry FROM tbl_character WHERE CdKey='alice'"), 0);
    EXPECT_EQ(e2e::count("SELECT Fame FROM tbl_character WHERE CdKey='alice'"), 0);
    // Only rows with a skill id above 0 count, so rows left behind for emptied entries do not fail
    // the check.
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_skill WHERE CdKey='alice' AND SkillId>0"), 0);
    EXPECT_EQ(e2e::count("SELECT MainJob FROM tbl_character WHERE CdKey='bob'"), kLineFirstJob);
    // Bob's MainJob is the same as at the start, so this column is what proves that his joining
    // was saved: it went from -1 to the line.
    EXPECT_EQ(e2e::count("SELECT JobAncestry FROM tbl_character WHERE CdKey='bob'"), e2e::kJobLine);
}

}  // namespace
