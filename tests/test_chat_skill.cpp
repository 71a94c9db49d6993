// The skill and technique commands of game masters on a fixture world: each command line with the
// replies in order and what it changed, the display-order partner of a skill, an unlisted player
// whose lines do nothing, and bad arguments that are answered without harm.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_skill_send.h"
#include "char/char_tech.h"
#include "char/chat_skill.h"
#include "test_chat_own_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;
using owntest::kBlade;
using owntest::kCraft;
using owntest::kGmFd;
using owntest::kGuard;
using owntest::kOtherFd;
using owntest::kPetBite;
using owntest::Row;

// These tests type whole command lines, so the reading of the arguments is covered together with
// the command. After a line they compare the chat replies in order, then look at the numbers it
// should have changed and at the messages sent to the client. In a skill slot, number 0 is the
// skill id with -1 for an empty slot, 1 the level, 2 the experience, 5 the sequence number and 6
// the first technique. Some tests keep their lines in a table of Row entries, whose effect is
// checked right after the run. The rows share one character, so a later row sees what the earlier
// ones stored.
constexpr const char* kSetSkillUsage = "usage: setskill [haveskillindex] [skillid]";
constexpr const char* kPetTechUsage = "usage: setpetskill [havepetindex] [havetechindex] [techid]";

class ChatSkill : public owntest::OwnCommands {
  protected:
    // Changed slots are sent one message each, so this counts slots. It covers the last command
    // only: the skillsort test expects 1 after one command and 2 after the next, not 3.
    static int skillLists() { return static_cast<int>(named(kGmFd, "cNE").size()); }
};

TEST_F(ChatSkill, SetSkillFillsASlotWithTheNextSequenceNumberAndRefusesBadSlotsAndIds) {
    skill(3, kGuard, 4, 7);
    // Slots -1 and 15 get the same chat answer but are told apart on the console, where only 15
    // has to leave an error line. The refused ids 999 and -3 must leave slot 0 empty, which the
    // last row then fills.
    const Row rows[] = {
        {"setskill -1 10",
         {yellow(msg(592)), yellow(kSetSkillUsage)},
         [&] { EXPECT_EQ(console.find("Skill limit over"), std::string::npos); }},
        {"setskill 15 10",
         {yellow(msg(592)), yellow(kSetSkillUsage)},
         [&] { EXPECT_NE(console.find("Err!!("), std::string::npos) << console; }},
        {"setskill 0 999", {yellow(fmt(593)), yellow(kSetSkillUsage)}, [&] { EXPECT_EQ(slot(0)[0], -1); }},
        {"setskill 0 -3", {yellow(fmt(593)), yellow(kSetSkillUsage)}, [&] { EXPECT_EQ(slot(0)[0], -1); }},
        {"setskill 0 10",
         {line("[0] = Blade")},
         [&] {
             EXPECT_EQ(slot(0)[0], kBlade);
             EXPECT_EQ(slot(0)[5], 8);  // one above the Guard's 7
             EXPECT_EQ(slot(0)[1], 1);  // the level stays as the slot had it
             EXPECT_GE(skillLists(), 1);
             EXPECT_EQ(slot(0)[6], 101);  // the techniques derived again
         }},
    };
    // The effect runs before the next line is typed, while console and the sent messages still
    // belong to this one.
    for (const Row& r : rows) {
        EXPECT_EQ(run(r.text), r.replies) << r.text;
        r.effect();
    }
}

TEST_F(ChatSkill, LevelAndExperienceAreStoredOnlyInAnOccupiedSlot) {
    skill(0, kBlade, 1, 1);
    slot(4)[1] = 6;  // an empty slot's leftover level and experience
    slot(4)[2] = 44;
    // The reply shows the stored value, not the typed one: 9 for the empty slot 4 is answered with
    // its old 6. In the occupied slot 0 level 2 is stored, and the technique derived from it
    // changes from 101 to 102.
    const Row rows[] = {
        {"setskilllv 0 2", {line("[0] = 2")}, [&] { EXPECT_EQ(slot(0)[6], 102); }},
        {"setskilllv 4 9", {line("[4] = 6")}, [&] { EXPECT_EQ(slot(4)[1], 6); }},
        {"setskilllv 30 1", {yellow(fmt(592))}, [] {}},
        {"setskillexp 0 55", {line("[0] = 55")}, [&] { EXPECT_EQ(slot(0)[2], 55); }},
        {"setskillexp 4 99",
         {line("[4] = 44")},
         [&] {
             EXPECT_EQ(slot(4)[2], 44);
             EXPECT_EQ(skillLists(), 1);  // still sent
         }},
        {"setskillexp -1 5", {yellow(fmt(592))}, [] {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(run(r.text), r.replies) << r.text;
        r.effect();
    }
}

TEST_F(ChatSkill, AllSkillLevelsChangeOnlyForOneToTen) {
    skill(0, kBlade, 1, 1);
    skill(2, kGuard, 1, 2);
    // A missing argument behaves like the refused 0.
    for (const char* text : {"setallskilllv 0", "setallskilllv 11", "setallskilllv"}) {
        // The command is silent on success too, so the refusal shows only in the unsent slots and
        // the unchanged level.
        EXPECT_TRUE(run(text).empty()) << text;
        EXPECT_EQ(skillLists(), 0) << text;
        EXPECT_EQ(slot(0)[1], 1);
    }
    EXPECT_TRUE(run("setallskilllv 4").empty());
    EXPECT_EQ(slot(0)[1], 4);
    EXPECT_EQ(slot(2)[1], 4);
    EXPECT_EQ(slot(1)[1], 1);  // an empty slot keeps its level
    // All slots are sent, the empty ones included, although only two levels changed.
    EXPECT_EQ(skillLists(), GameRules.maxskillnum);
}

TEST_F(ChatSkill, InfoListsTheHeldSkillsAndTheTechniquesOfASlot) {
    skill(0, kBlade, 2, 1);
    skill(5, kCraft, 3, 2);
    slot(5)[2] = 70;
    // Derives the techniques from the slots just written, so techinfo has something to name: Blade
    // at level 2 gives Cut2.
    CHAR_renewTech2(gm);
    EXPECT_EQ(run("skillinfo"), std::vector<Zdr>({line("job skill have max = 10"),
                                                  yellow("index:   id : level:  exp ; [skillname]"),
                                                  line("   0 :   10 :    2 :    0 : [Blade]"),
                                                  line("   5 :   12 :    3 :   70 : [Craft]")}));
    EXPECT_EQ(run("techinfo 0"), std::vector<Zdr>{line("0 : Cut2")});
    // Slot 5 is valid but has no technique to list, so it gets silence, while 15 lies beyond the
    // slots and gets the refusal.
    EXPECT_TRUE(run("techinfo 5").empty());
    EXPECT_EQ(run("techinfo 15"), std::vector<Zdr>{yellow(fmt(592))});
}

TEST_F(ChatSkill, TheSortPartnerIsTheNextSkillShownOrTheOneBeforeTheLast) {
    // Sequence numbers decide the order, and neither slot numbers nor gaps matter. In the last
    // case slots 2, 6 and 9 hold 1, 4 and 8, so slot 2 is followed by slot 6. In the third, slot 4
    // holds the highest number, 9, and falls back to slot 0.
    const struct {
        std::vector<std::pair<int, int>> held;  // slot, sequence number
        int target;
        int partner;
    } cases[] = {
        {{{0, 5}, {1, 1}, {2, 7}, {3, 3}, {4, 6}}, 0, 4},  // 6 follows 5
        {{{0, 5}, {1, 1}, {2, 3}, {3, 2}}, 0, 2},          // the last: 3 comes before it
        {{{0, 2}, {4, 9}}, 4, 0},
        {{{0, 1}}, 0, -1},           // the only skill
        {{{0, 1}, {1, 2}}, 3, -1},   // an empty slot
        {{{0, 1}, {1, 2}}, -1, -1},  // no slot
        {{{0, 1}, {1, 2}}, 15, -1},  // beyond the slots
        {{{6, 4}, {2, 1}, {9, 8}}, 2, 6},
    };
    for (const auto& c : cases) {
        // The cases share one character, and a skill left from the case before could be taken for
        // the partner.
        emptySkills(gm);
        for (const auto& [s, seq] : c.held) skill(s, kCraft, 1, seq);
        EXPECT_EQ(CHAR_findSkillSortPartner(gm, c.target), c.partner) << "target " << c.target;
    }
}

TEST_F(ChatSkill, SkillSortSwapsTheTwoNumbersOrAnswersNG) {
    skill(0, kBlade, 1, 1);
    EXPECT_EQ(run("skillsort 0"), std::vector<Zdr>{line("skillsort NG")});
    EXPECT_EQ(skillLists(), 1);  // slot 0 sent back
    // Slots 0, 3 and 7 now hold 1, 2 and 3. Slot 3 is followed by slot 7, so the two trade numbers
    // and both are sent.
    skill(3, kGuard, 1, 2);
    skill(7, kCraft, 1, 3);
    EXPECT_EQ(run("skillsort 3"), std::vector<Zdr>{line("skillsort OK")});
    EXPECT_EQ(slot(3)[5], 3);
    EXPECT_EQ(slot(7)[5], 2);
    EXPECT_EQ(skillLists(), 2);
    EXPECT_EQ(run("skillsort 3"),
              std::vector<Zdr>{line("skillsort OK")});  // now last: back with the one before
    // Slot 3 held 3, the highest, so its partner was slot 7 with 2, and the second swap undoes the
    // first.
    EXPECT_EQ(slot(3)[5], 2);
    EXPECT_EQ(slot(7)[5], 3);
    // Slot 9 is empty and so has no partner.
    EXPECT_EQ(run("skillsort 9"), std::vector<Zdr>{line("skillsort NG")});
}

TEST_F(ChatSkill, DelSkillEmptiesOneSlotOrAllWithSystemLines) {
    skill(0, kCraft, 5, 1);
    skill(1, kCraft, 6, 2);
    slot(1)[2] = 33;
    // The answers of delskill are system messages, which run() does not return, so its result is
    // empty even when something was deleted.
    EXPECT_TRUE(run("delskill 20").empty());
    EXPECT_EQ(systemMessages(kGmFd),
              std::vector<std::string>({msg(1856), "usage: delskill all or index(0-4)"}));
    EXPECT_TRUE(run("delskill al").empty());  // read as the number 0
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1855, "Craft")});
    EXPECT_EQ(slot(0)[0], -1);
    EXPECT_EQ(slot(0)[1], 1);
    EXPECT_EQ(slot(0)[5], 1);  // the sequence number stays
    EXPECT_EQ(slot(1)[0], kCraft);
    // Accepted as all in spite of the extra letter, while al above was too short for it and
    // emptied only slot 0.
    EXPECT_TRUE(run("delskill allx").empty());
    // One notice comes for each slot up to the limit, including slot 0, which was already empty
    // and is reported with an empty name.
    const std::vector<std::string> notices = systemMessages(kGmFd);
    ASSERT_EQ(notices.size(), static_cast<size_t>(GameRules.maxskillnum));
    EXPECT_EQ(notices[0], fmt(1855, ""));
    EXPECT_EQ(notices[1], fmt(1855, "Craft"));
    EXPECT_EQ(slot(1)[0], -1);
    EXPECT_EQ(slot(1)[1], 1);
    EXPECT_EQ(slot(1)[2], 0);
    EXPECT_EQ(skillLists(), GameRules.maxskillnum);
}

TEST_F(ChatSkill, SkillSlotsAreSetOnlyFromTenToFifteen) {
    // 9 and 16 are the nearest values outside the range, and a missing number is refused as well.
    for (const char* text : {"setskillslot 9", "setskillslot 16", "setskillslot"}) {
        EXPECT_TRUE(run(text).empty()) << text;
        // No UU message may go out for a refused value; the accepted 12 sends exactly one.
        EXPECT_TRUE(named(kGmFd, "UU").empty()) << text;
    }
    EXPECT_EQ(run("setskillslot 12"), std::vector<Zdr>{yellow(fmt(1875, 12))});
    EXPECT_EQ(gm->data[CHAR_HAVESKILLLIMIT], 12);
    EXPECT_EQ(named(kGmFd, "UU").size(), 1u);
    EXPECT_EQ(run("skillslot"), std::vector<Zdr>{yellow("SkillSlot = 12")});
}

TEST_F(ChatSkill, PetTechniquesAreSetInACarriedPet) {
    // Places 5 and -1 are refused as places, with the usage line. Place 0 is valid but still
    // empty, which gives a different text and no usage, so these lines have to come before
    // makePet().
    EXPECT_EQ(run("setpettech 5 0 8900"), std::vector<Zdr>({yellow(msg(596)), yellow(kPetTechUsage)}));
    EXPECT_EQ(run("setpettech -1 0 8900"), std::vector<Zdr>({yellow(msg(596)), yellow(kPetTechUsage)}));
    EXPECT_EQ(run("setpettech 0 0 8900"), std::vector<Zdr>{yellow(msg(599))});
    Chara* pet = makePet();
    CharaPetSkills* sk = CHAR_getPetSkills(pet);
    EXPECT_EQ(run("setpettech 0 11 8900"), std::vector<Zdr>({yellow(msg(597)), yellow(kPetTechUsage)}));
    // The place is good here, so the refusal is about the technique id.
    EXPECT_EQ(run("setpettech 0 2 4242"), std::vector<Zdr>({yellow(msg(598)), yellow(kPetTechUsage)}));
    EXPECT_EQ(run("setpettech 0 2 8900"), std::vector<Zdr>{line("[2] = Bite")});
    EXPECT_EQ(sk->techId[2], kPetBite);
    EXPECT_GE(sk->techSeqNo[2], 1);
    EXPECT_EQ(named(kGmFd, "OBee").size(), 1u);
    // A place the pet's ten cells do not have changes nothing.
    EXPECT_EQ(run("setpettech 0 10 8900"), std::vector<Zdr>{line("[10] = Bite")});
}

TEST_F(ChatSkill, UseTechNeedsTwoFieldsAndCheckSkillLvListsTheJobsLimits) {
    EXPECT_EQ(run("usetech"), std::vector<Zdr>{line("usetech skillindex techindex")});
    EXPECT_EQ(run("usetech 0"), std::vector<Zdr>{line("usetech skillindex techindex")});
    // Two fields are enough to get past the usage line, even when the slot has nothing to use.
    EXPECT_TRUE(run("usetech 0 0").empty());  // no technique there: nothing
    EXPECT_TRUE(run("checkskilllv").empty());
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>({"Blade : 5 Lv", "Guard : 3 Lv"}));
}

TEST_F(ChatSkill, AnUnlistedPlayerTypingTheCommandsGetsNothingAndChangesNothing) {
    for (const char* text :
         {"setskill 0 10", "setskilllv 0 5", "setallskilllv 5", "delskill all", "skillinfo",
          "setskillslot 12", "skillslot", "checkskilllv", "setpettech 5 0 1", "usetech"}) {
        // The replies are only part of what a client can get, so the whole output of the
        // connection has to be empty too.
        EXPECT_TRUE(run(text, other).empty()) << text;
        EXPECT_TRUE(sent(kOtherFd).empty()) << text;
    }
    // The first line of the list would have put a skill into slot 0, as it does for the game
    // master.
    EXPECT_EQ(CHAR_getPlayerExt(other)->skills[0][0], -1);
    EXPECT_EQ(other->data[CHAR_HAVESKILLLIMIT], 0);
}

TEST_F(ChatSkill, BadArgumentsAreAnsweredWithoutHarm) {
    skill(0, kBlade, 1, 1);
    const char* commands[] = {"setskill",     "setskilllv", "setskillexp", "setallskilllv", "skillinfo",
                              "techinfo",     "setpettech", "usetech",     "skillsort",     "delskill",
                              "setskillslot", "skillslot",  "checkskilllv"};
    for (const std::string& arg : owntest::badArguments()) {
        // The replies differ with command and argument and are not compared here. What has to hold
        // after each line is that the game master is still a valid character.
        for (const char* command : commands) {
            const std::string text = std::string(command) + " " + arg;
            run(text.c_str());
            ASSERT_TRUE(CHAR_CheckCharPointer(gm)) << text;
        }
    }
    // The number does not fit a 32-bit int, whose largest value is 2147483647, and must end as a
    // refused slot instead of wrapping round to a valid one.
    EXPECT_EQ(run("setskill 99999999999 10"), std::vector<Zdr>({yellow(msg(592)), yellow(kSetSkillUsage)}));
    EXPECT_EQ(run("setskill"), std::vector<Zdr>({yellow(fmt(593)), yellow(kSetSkillUsage)}));  // 0, then 0
}

}  // namespace
