// First aid and medical treatment outside battle with pinned draws: the chance by job, tool, level and
// injury, the amounts healed, a worsened injury, the messages the patient (or a pet's owner) gets,
// self-healing, and the refusals that send seven zeros and spend nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/queued_random.h"
#include "test_craft_fixture.h"

namespace {

using crafttest::CraftFixture;
using crafttest::kFd;
using crafttest::Reply;
using worldtest::setupFile;

constexpr int kOtherFd = 2;
// The operation number expected in the replies to both treatment and first aid, one above the
// craft operation.
constexpr int kOp = crafttest::kOperation + 1;
// The body of a refusal's reply. A failed roll differs from it in the last field, which holds 1 or
// 2.
const std::string kZeros = "0|0|0|0|0|0|0";

constexpr int kTreat = 31001;      // tables only
constexpr int kAid = 31002;        // tables only
constexpr int kTreatSure = 31003;  // every tier sure, 35 healed
constexpr int kAidSure = 31004;    // sure, the table's amount
// Places in the healer's skill slot. They must keep the order of the technique list that SetUp
// passes to setSkillSlot.
constexpr int kTreatPlace = 0, kAidPlace = 1, kTreatSurePlace = 2, kAidSurePlace = 3;
constexpr int kCost = 10;  // force point 10, no second work value
constexpr int kFp = 20;    // the healer's force points before each use

constexpr int kDoctorClass = 440;
constexpr int kNurseClass = 430;
// Which tool counts depends on the class: a doctor holding the nurse's tool has the same chance as
// one with empty hands.
constexpr int kDoctorTool = 18246;
constexpr int kNurseTool = 18245;

// Sets up a healer `c` and a patient `other`, and runs one technique at a time on a place of the
// healer's target list. A test prepares the injury or missing hit points, calls `readyToUse()`,
// queues the random draws and calls `use()`; the result is then read from the characters, the
// healer's reply and the patient's messages. Draws are consumed in the order queued: first the
// chance, then, after a failed treatment, the roll for a worse injury.
class Treat : public CraftFixture {
  protected:
    // The healer with kFp force points and nothing sent yet, before a use.
    void readyToUse() {
        // Refilled before a use because the technique costs 10 of these 20 points, and the sent
        // lines are cleared because the reply helpers expect a single reply.
        c->data[CHAR_FP] = kFp;
        clearSent();
    }
    void SetUp() override {
        CraftFixture::SetUp();
        // Drops the tables loaded by the base fixture, so the technique file written below is what
        // the next read brings in.
        SKILL_freeTables();
        const auto tech = [](const char* name, int id, const char* handler, const char* option) {
            return worldtest::techRow({.name = name,
                                       .id = id,
                                       .skill = crafttest::kCraft,
                                       .level = 1,
                                       .forcePoint = kCost,
                                       .option = option,
                                       .handler = handler});
        };
        // The first two have no options and fall back on the built-in tables by level. The "Sure"
        // ones set a chance of 101 per cent, which even a draw of 10000 passes, so tests can
        // examine the outcome without depending on the chance.
        setupFile(SetupConfig.techfile, tmp, "tech.txt",
                  tech("Treat", kTreat, "TECH_MedicalTreatment", "") +
                      tech("Aid", kAid, "TECH_Allowance", "") +
                      tech("TreatSure", kTreatSure, "TECH_MedicalTreatment",
                           "RN1:101 RN2:101 RN3:101 RN4:101 AR:35") +
                      tech("AidSure", kAidSure, "TECH_Allowance", "RN:101"));
        ASSERT_TRUE(worldtest::readSkillTables());
        // Job classes count as doctor or nurse through these lists, so the tests choose their own
        // numbers for them.
        GameRules.doctorjobs = {kDoctorClass};
        GameRules.nursejobs = {kNurseClass};
        worldtest::setSkillSlot(c, 0, crafttest::kCraft, 3, 0, {kTreat, kAid, kTreatSure, kAidSure});
        c->data[CHAR_DIR] = 2;  // facing (11, 10)
        other = bagPlayer(kOtherFd, "bee", 11, 10);
        // First aid recomputes nothing of its patient: a maximum set here holds through it.
        other->data[CHAR_MAXHP] = 1000;
        other->data[CHAR_HP] = other->data[CHAR_MAXHP];
        // Place 0 is the healer himself and place 1 the patient. `pet()` fills place 2, and
        // `use()` takes such a place as `at`.
        CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        ext->targetList[0] = c;
        ext->targetList[1] = other;
        // Setting up the second player may have sent lines, which must not count as results of the
        // first use.
        clearSent();
    }

    // Changes the level in the loaded technique table itself, so it stays in force for later rows
    // until it is set again or the tables are reloaded.
    void setLevel(int techId, int level) {
        TECH_techArray[TECH_getTechIndex(techId)].data[TECH_NECESSARYLV] = level;
    }
    // Each use recomputes the parameters, which set the slot's work values anew.
    int use(int place, int at = 1) {
        // Clears what an earlier use left in the work values, so that uses within one test start
        // alike.
        setWork2(0);
        CHAR_getPlayerExt(c)->skills[0][3] = 0;
        const int techId = CHAR_getTechId(__FILE__, __LINE__, c, 0, place);
        // Calls the handler directly, so the place has to select the function here. The handler
        // column of the table is not consulted by this helper.
        return place == kAidPlace || place == kAidSurePlace
                   ? TECH_Allowance(c, 0, place, at, TECH_getTechIndex(techId), "")
                   : TECH_MedicalTreatment(c, 0, place, at, TECH_getTechIndex(techId), "");
    }
    void equip(int itemId) {
        const int item = worldtest::makeItem(itemId, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_LEFTHAND, item);
        // Links the item back to its holder. The slot alone records just one direction.
        ITEM_setCharPointer(item, c);
    }
    // A pet of `owner` on place 2 of the healer's target list, named "Fluffy".
    Chara* pet(Chara* owner) {
        Chara* p = worldtest::newChara(1, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "%s", "Fluffy");
        EXPECT_GE(CHAR_addPet(owner, p), 0);
        // Lets `use(place, 2)` reach the pet, while its messages go to the owner.
        CHAR_getPlayerExt(c)->targetList[2] = p;
        return p;
    }
    std::string format(int id, const char* a) { return TRANSLATE_format(nullptr, 0, id, a); }
    std::string format(int id, const char* a, const char* b) {
        return TRANSLATE_format(nullptr, 0, id, a, b);
    }
    std::string formatN(int id, const char* a, int n) { return TRANSLATE_format(nullptr, 0, id, a, n); }
    // The outcome (last) field of the one reply sent.
    static int outcome() {
        const auto r = replies();
        // -1000 is no possible outcome, so a missing or repeated reply fails the comparison
        // instead of reading a wrong line.
        if (r.size() != 1) return -1000;
        return std::stoi(r[0].text.substr(r[0].text.rfind('|') + 1));
    }
    static int flag() {
        const auto r = replies();
        // As in `outcome()`, anything but a single reply gives a value that is neither success nor
        // failure.
        return r.size() == 1 ? r[0].flag : -1;
    }

    Chara* other = nullptr;
};

// The chance out of 10,000: a roll one below succeeds, a roll equal to it fails.
TEST_F(Treat, TheChanceByJobToolLevelAndInjury) {
    // For level 1 and an injury of 20 the base is 5000. The doctor's class adds 1500 and his tool
    // another 2000, giving 6500 and 8500. The rows for levels 10 and 11 expect the same 3000, as
    // the table ends at level 10.
    const struct {
        const char* what;
        int place, jobClass, tool, level, injury;
        int chance;
    } cases[] = {
        {"non-doctor, level 1, injury 20", kTreatPlace, 0, 0, 1, 20, 5000},
        {"doctor with the tool", kTreatPlace, kDoctorClass, kDoctorTool, 1, 20, 8500},
        {"doctor without the tool", kTreatPlace, kDoctorClass, 0, 1, 20, 6500},
        {"doctor with the nurse's tool", kTreatPlace, kDoctorClass, kNurseTool, 1, 20, 6500},
        {"non-doctor, level 10, injury 80", kTreatPlace, 0, 0, 10, 80, 3000},
        {"level above 10 reads level 10", kTreatPlace, 0, 0, 11, 80, 3000},
        {"non-doctor, level 3, injury 60", kTreatPlace, 0, 0, 3, 60, 2600},
        {"first aid, level 1", kAidPlace, 0, 0, 1, 0, 5000},
        {"nurse without the tool, level 2", kAidPlace, kNurseClass, 0, 2, 0, 6900},
        {"nurse with the tool", kAidPlace, kNurseClass, kNurseTool, 1, 0, 9900},
    };
    for (const auto& k : cases) {
        // Two runs fix the limit exactly: with a chance of 5000, a draw of 5000 fails and 4999
        // succeeds.
        for (const bool passes : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (passes ? " passing" : " failing"));
            c->data[CHAR_JOBANCESTRY] = k.jobClass;
            // Without this the tool of an earlier row would still be held in a row that expects
            // none.
            CHAR_setItemIndex(__FILE__, __LINE__, c, CHAR_ITEMSLOT_LEFTHAND, -1);
            if (k.tool) equip(k.tool);
            setLevel(k.place == kTreatPlace ? kTreat : kAid, k.level);
            other->data[CHAR_INJURY] = k.injury;
            // One missing hit point is enough to keep first aid from being refused as unnecessary.
            other->data[CHAR_HP] = other->data[CHAR_MAXHP] - 1;
            readyToUse();
            QueuedRandom q;
            q.push(passes ? k.chance - 1 : k.chance);
            q.push(50);  // a failed treatment's roll for a worse injury
            EXPECT_EQ(use(k.place), 1);
            EXPECT_EQ(flag(), passes ? 1 : 0);
            EXPECT_EQ(c->data[CHAR_FP], kFp - kCost) << "the roll is paid either way";
        }
    }
}

TEST_F(Treat, TreatmentHealsTheInjuryAndTellsThePatient) {
    const struct {
        // The amount is 35, so an injury of 50 falls to 15 and reports outcome 1. When nothing is
        // left the outcome is 4, with a message of its own.
        int injury, after, outcome, message;
    } cases[] = {
        {30, 0, 4, 822},   // 35 heals the whole of 30
        {35, 0, 4, 822},   // exactly the amount
        {50, 15, 1, 817},  // some of it
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.injury);
        other->data[CHAR_INJURY] = k.injury;
        readyToUse();
        QueuedRandom q;
        // The draw least likely to succeed, and it still passes the 101 per cent of this
        // technique.
        q.push(10000);
        EXPECT_EQ(use(kTreatSurePlace), 1);
        EXPECT_EQ(other->data[CHAR_INJURY], k.after);
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(outcome(), k.outcome);
        const auto r = replies();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].operation, kOp);
        EXPECT_NE(r[0].text.substr(0, 2), "0|") << "a success brings experience: " << r[0];
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{format(k.message, "hero")});
        // The patient's own client has to be told of the new injury value as well as receiving the
        // message.
        EXPECT_FALSE(named(kOtherFd, "UU").empty()) << "the injury is shown";
        EXPECT_EQ(c->data[CHAR_FP], kFp - kCost);
    }
}

TEST_F(Treat, AFailedTreatmentWorsensTheInjuryOnlyWithARollOfOne) {
    // A worsened injury grows by 25: 20 becomes 45, and 90 would become 115 but stops at 100. The
    // outcome is then 2 rather than 1.
    const struct {
        int injury, worseRoll, after, outcome;
        bool worse;
    } cases[] = {
        {20, 1, 45, 2, true},
        {20, 2, 20, 1, false},
        {20, 100, 20, 1, false},
        {90, 1, 100, 2, true},  // held at 100
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.worseRoll);
        other->data[CHAR_INJURY] = k.injury;
        readyToUse();
        QueuedRandom q;
        // This draw fails the chance taken from the table, so the second draw decides about the
        // worsening.
        q.push(10000);
        q.push(k.worseRoll);
        EXPECT_EQ(use(kTreatPlace), 1);
        EXPECT_EQ(other->data[CHAR_INJURY], k.after);
        EXPECT_EQ(replies(), (std::vector<Reply>{{0, kOp, "0|0|0|0|0|0|" + std::to_string(k.outcome)}}));
        // Message 813 names the patient, not the healer. Message 814 takes no name.
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{k.worse ? format(813, "bee") : text(814)});
        EXPECT_EQ(c->data[CHAR_FP], kFp - kCost) << "a failed roll is paid";
    }
}

TEST_F(Treat, FirstAidRestoresNoMoreThanIsMissing) {
    // The amount restored is the smaller of the table's value and what is missing: level 3 offers
    // 100 but 40 are missing, while level 5 offers 200 of the 500 missing.
    const struct {
        int level, missing, restored;
    } cases[] = {
        {3, 40, 40},    // the table's 100 is more than is missing
        {1, 40, 30},    // the table's 30
        {5, 500, 200},  // the table's 200
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.level);
        setLevel(kAidSure, k.level);
        other->data[CHAR_HP] = other->data[CHAR_MAXHP] - k.missing;
        readyToUse();
        QueuedRandom q;
        q.push(10000);
        EXPECT_EQ(use(kAidSurePlace), 1);
        EXPECT_EQ(other->data[CHAR_HP], other->data[CHAR_MAXHP] - k.missing + k.restored);
        EXPECT_EQ(outcome(), k.restored);
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{formatN(819, "hero", k.restored)});
    }
}

TEST_F(Treat, AFailedFirstAidTellsThePatient) {
    // Something has to be missing, otherwise this would be a refusal with seven zeros and not a
    // failed roll.
    other->data[CHAR_HP] = other->data[CHAR_MAXHP] - 10;
    QueuedRandom q;
    // One draw suffices, as the roll for a worse injury belongs to a failed treatment.
    q.push(10000);
    EXPECT_EQ(use(kAidPlace), 1);
    EXPECT_EQ(other->data[CHAR_HP], other->data[CHAR_MAXHP] - 10);
    EXPECT_EQ(replies(), (std::vector<Reply>{{0, kOp, "0|0|0|0|0|0|1"}}));
    EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{format(820, "hero")});
}

TEST_F(Treat, RefusalsSendSevenZerosAndSpendNothing) {
    // Each row is otherwise a valid use with one obstacle. Treatment looks at the injury and first
    // aid at the missing hit points, so the first two rows leave the other value set to show that
    // it does not help.
    const struct {
        const char* what;
        int place, at, injury, missing, fp, rebirth, battle, level;
        int message;  // 0: none
    } cases[] = {
        {"treatment of no injury", kTreatSurePlace, 1, 0, 10, 20, 0, 0, 1, 0},
        {"first aid at full hit points", kAidSurePlace, 1, 20, 0, 20, 0, 0, 1, 0},
        {"too few FP", kTreatSurePlace, 1, 20, 10, kCost - 1, 0, 0, 1, 775},
        {"rebirth without fever time", kAidSurePlace, 1, 20, 10, 20, 1, 0, 1, 779},
        {"in battle", kTreatSurePlace, 1, 20, 10, 20, 0, 1, 1, 0},
        {"technique level -1", kTreatSurePlace, 1, 20, 10, 20, 0, 0, -1, 0},
        {"no one on the place", kTreatSurePlace, 5, 20, 10, 20, 0, 0, 1, 0},
        {"a place off the list", kAidSurePlace, -1, 20, 10, 20, 0, 0, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Both techniques get the level, so the row's place can select either of them.
        setLevel(kTreatSure, k.level);
        setLevel(kAidSure, k.level);
        other->data[CHAR_INJURY] = k.injury;
        other->data[CHAR_HP] = other->data[CHAR_MAXHP] - k.missing;
        c->data[CHAR_FP] = k.fp;
        c->data[CHAR_REBIRTHSKILL] = k.rebirth;
        c->data[CHAR_BATTLEMODE] = k.battle;
        clearSent();
        // Nothing is queued, because these refusals are expected to come before the roll.
        QueuedRandom q;
        EXPECT_EQ(use(k.place, k.at), 0);
        EXPECT_EQ(replies(), (std::vector<Reply>{{0, kOp, kZeros}}));
        EXPECT_EQ(c->data[CHAR_FP], k.fp);
        EXPECT_EQ(other->data[CHAR_INJURY], k.injury);
        EXPECT_EQ(other->data[CHAR_HP], other->data[CHAR_MAXHP] - k.missing);
        // The reason, where there is one, goes to the healer. The patient hears nothing of a
        // refused attempt.
        EXPECT_EQ(messages(),
                  k.message ? std::vector<std::string>{text(k.message)} : std::vector<std::string>{});
        EXPECT_TRUE(messages(kOtherFd).empty());
        EXPECT_EQ(q.left(), 0u);
        // Both fields belong to the healer, who is reused, so they would otherwise refuse the
        // following rows too.
        c->data[CHAR_REBIRTHSKILL] = 0;
        c->data[CHAR_BATTLEMODE] = 0;
    }
}

TEST_F(Treat, AnUnknownSkillOrTechniqueSendsNoReply) {
    other->data[CHAR_INJURY] = 20;
    // This goes through TECH_treat, which looks up the skill and technique first. Without a
    // technique there is no reply at all, unlike the refusals above that answer with seven zeros.
    EXPECT_EQ(TECH_treat(c, 5, 0, 1, 1), 0) << "an empty skill slot";
    EXPECT_EQ(TECH_treat(c, 0, 7, 1, 1), 0) << "an empty technique place";
    EXPECT_EQ(TECH_treat(nullptr, 0, 0, 1, 1), 0);
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(other->data[CHAR_INJURY], 20);
}

TEST_F(Treat, SelfHealingTellsOnlyAFailure) {
    c->data[CHAR_INJURY] = 20;
    {
        // The block ends this queue's life before the loop below creates its own.
        QueuedRandom q;
        q.push(10000);
        // Place 0 of the target list is the healer, so he is the patient as well.
        EXPECT_EQ(use(kTreatSurePlace, 0), 1);
        EXPECT_EQ(c->data[CHAR_INJURY], 0);
        EXPECT_EQ(outcome(), 4);
        EXPECT_TRUE(messages().empty()) << "a successful self-treatment sends no result message";
    }
    // A 2 leaves the injury as it is and a 1 worsens it. Both are failures, and both are told to
    // the healer.
    for (const int roll : {2, 1}) {
        c->data[CHAR_INJURY] = 20;
        readyToUse();
        QueuedRandom q;
        q.push(10000);
        q.push(roll);
        EXPECT_EQ(use(kTreatPlace, 0), 1);
        EXPECT_EQ(messages(), std::vector<std::string>{roll == 1 ? format(813, "hero") : text(814)});
    }
    // Level 1 first aid offers 30, but 10 are missing, so 10 is the outcome.
    c->data[CHAR_HP] = c->data[CHAR_MAXHP] - 10;
    readyToUse();
    QueuedRandom q;
    q.push(10000);
    EXPECT_EQ(use(kAidSurePlace, 0), 1);
    EXPECT_EQ(outcome(), 10);
    EXPECT_TRUE(messages().empty()) << "a successful self-aid sends no result message";
}

TEST_F(Treat, APetsOwnerIsToldOfItsTreatment) {
    Chara* p = pet(other);
    // The messages differ from those for a treated player: they name the pet, and the healer too
    // when the treatment succeeded. They arrive at the owner's client.
    const struct {
        const char* what;
        int place, injury, worseRoll;
        std::string message;
        int after;
    } cases[] = {
        {"healed", kTreatSurePlace, 30, 0, format(823, "Fluffy", "hero"), 0},
        {"better", kTreatSurePlace, 50, 0, format(816, "Fluffy", "hero"), 15},
        {"failed", kTreatPlace, 20, 50, text(814), 20},
        {"worse", kTreatPlace, 20, 1, format(813, "Fluffy"), 45},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        p->data[CHAR_INJURY] = k.injury;
        readyToUse();
        QueuedRandom q;
        q.push(10000);
        // A 0 marks the rows with a sure success, which make no second roll.
        if (k.worseRoll) q.push(k.worseRoll);
        EXPECT_EQ(use(k.place, 2), 1);
        EXPECT_EQ(p->data[CHAR_INJURY], k.after);
        EXPECT_EQ(messages(kOtherFd), std::vector<std::string>{k.message});
        // The injury field either way; after a success the whole recomputed slot as well.
        EXPECT_EQ(named(kOtherFd, "IsSy").size(), k.after < k.injury ? 2u : 1u)
            << "the owner gets the pet's slot";
    }
    // A treatment recomputes the pet's parameters; first aid does not.
    p->data[CHAR_MAXHP] = 100;
    // 30 are missing, which is also what level 1 restores, so the pet ends at exactly 100.
    p->data[CHAR_HP] = 70;
    readyToUse();
    QueuedRandom q;
    q.push(10000);
    EXPECT_EQ(use(kAidSurePlace, 2), 1);
    EXPECT_EQ(p->data[CHAR_HP], 100);
    // This message takes the healer's name before the pet's, the reverse of the treatment messages
    // above.
    EXPECT_EQ(messages(kOtherFd),
              std::vector<std::string>{TRANSLATE_format(nullptr, 0, 818, "hero", "Fluffy", 30)});
}

TEST_F(Treat, AHelpingPetAddsTenAndPaysForIt) {
    // The technique levels below are 3 to match this crystal's grade, since a pet helps just with
    // a work of the same level as the grade.
    const int gem = crystal(9413, 50);  // grade 3 with a level-20 pet
    Chara* helping = helper(20, 10);
    // The healer must have asked for pet help; a suitable pet and crystal are provided besides.
    CHAR_getPlayerExt(c)->petHelp = 1;
    // A use wears the crystal by 10 for treatment and by 1 for first aid, whether or not the roll
    // succeeds.
    const struct {
        int place, level, wear, chance;
    } cases[] = {
        {kTreatPlace, 3, 10, 7000},  // 60 + 10
        {kAidPlace, 3, 1, 5000},     // 40 + 10
    };
    // Kept outside the loops because one crystal serves all four uses: 50, 40, 30, 29 and finally
    // 28.
    int durability = 50;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.place);
        setLevel(k.place == kTreatPlace ? kTreat : kAid, k.level);
        helping->data[CHAR_FP] = 10;
        other->data[CHAR_INJURY] = 20;
        other->data[CHAR_HP] = other->data[CHAR_MAXHP] - 10;
        for (const bool passes : {false, true}) {
            c->data[CHAR_FP] = kFp;
            // The help costs 2 x 3 = 6 points and leaves 4, too few for another use, so the pet is
            // refilled before each one.
            helping->data[CHAR_FP] = 10;
            clearSent();
            QueuedRandom q;
            // The limit is tested as above: with the ten per cent added, a treatment draw of 6999
            // passes and 7000 fails.
            q.push(passes ? k.chance - 1 : k.chance).push(50);
            EXPECT_EQ(use(k.place), 1);
            EXPECT_EQ(flag(), passes ? 1 : 0);
            durability -= k.wear;
            EXPECT_EQ(ITEM_getInt(gem, ITEMSET_DURABILITY), durability);
            EXPECT_EQ(helping->data[CHAR_FP], 4) << "two force points a level";
            EXPECT_FALSE(named(kFd, "IsSy").empty());
        }
    }
}

TEST_F(Treat, FameForTheJobsOwnSkill) {
    // The fame gained is taken out of the allowance: 1000 - 15 = 985. With no allowance left a
    // success gains nothing, and neither does job 1 or a class that is not the skill's. A failure
    // brings an allowance of -5 back to 0.
    const struct {
        const char* what;
        int place, job, jobClass, allowance, fame, allowanceAfter, fameField;
    } cases[] = {
        {"a success of another class", kTreatSurePlace, 2, crafttest::kJobClass, 1000, 15, 985, 15},
        {"a failure raises the allowance", kTreatPlace, 2, crafttest::kJobClass, -5, 0, 0, 0},
        {"a success without allowance", kTreatSurePlace, 2, crafttest::kJobClass, 0, 0, 0, 0},
        {"job 1 never gains", kTreatSurePlace, 1, crafttest::kJobClass, 1000, 0, 1000, 0},
        {"not the skill's class", kTreatSurePlace, 2, 8, 1000, 0, 1000, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        c->data[CHAR_MAINJOB] = k.job;
        c->data[CHAR_JOBANCESTRY] = k.jobClass;
        c->data[CHAR_FAME] = 0;
        c->data[CHAR_FAMEGETVALUE] = k.allowance;
        other->data[CHAR_INJURY] = 20;
        readyToUse();
        QueuedRandom q;
        // The 10000 passes the sure technique and fails the plain one, so the row's place decides
        // the result. The 50 keeps a failure from worsening the injury.
        q.push(10000).push(50);
        EXPECT_EQ(use(k.place), 1);
        EXPECT_EQ(c->data[CHAR_FAME], k.fame);
        EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], k.allowanceAfter);
        const auto r = replies();
        ASSERT_EQ(r.size(), 1u);
        // Cuts out the second field of the reply, between the first and second bars, which carries
        // the fame gained.
        EXPECT_EQ(r[0].text.substr(r[0].text.find('|') + 1,
                                   r[0].text.find('|', r[0].text.find('|') + 1) - r[0].text.find('|') - 1),
                  std::to_string(k.fameField))
            << r[0];
    }
}

TEST_F(Treat, TheDebugSwitchPrintsTheChance) {
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE, 1);
    // At level 3 a treatment of an injury of 60 has a chance of 2600 and first aid one of 4000,
    // printed as 26.00 and 40.00.
    setLevel(kTreat, 3);
    setLevel(kAid, 3);
    other->data[CHAR_INJURY] = 60;
    other->data[CHAR_HP] = other->data[CHAR_MAXHP] - 10;
    const struct {
        int place;
        const char* printed;
    } cases[] = {
        {kTreatPlace, " 3 "},  // the tier of an injury of 60
        {kAidPlace, " 100 "},  // the level's amount
    };
    for (const auto& k : cases) {
        c->data[CHAR_FP] = kFp;
        QueuedRandom q;
        q.push(10000).push(50);
        // The capture surrounds just the use, so the text searched below is what the technique
        // itself printed.
        testing::internal::CaptureStdout();
        EXPECT_EQ(use(k.place), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        // The blanks around the number make it match a whole field and not part of a longer
        // number.
        EXPECT_NE(out.find(k.place == kTreatPlace ? " 26.00 " : " 40.00 "), std::string::npos) << out;
        EXPECT_NE(out.find(std::string(" 10 ")), std::string::npos) << "the cost: " << out;
        EXPECT_NE(out.find(k.printed), std::string::npos) << out;
    }
}

// A strong healer's first aid: the debug line shows the amount with the stat bonus, which is the amount
// restored.
TEST_F(Treat, TheDebugLineShowsTheAmountRestored) {
    CHAR_setWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_DEBUGMODE, 1);
    setLevel(kAidSure, 3);
    // The stats raise the level 3 amount of 100 by 5 per cent, to 105.
    c->data[CHAR_POWER] = c->data[CHAR_INTELLIGENCE] = 100;  // 100 x 1.05
    // More is missing than the 105 restored, so the amount is not cut and 200 - 105 = 95 remain
    // missing.
    other->data[CHAR_HP] = other->data[CHAR_MAXHP] - 200;
    QueuedRandom q;
    q.push(10000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(use(kAidSurePlace), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" 105 "), std::string::npos) << out;
    EXPECT_EQ(outcome(), 105);
    EXPECT_EQ(other->data[CHAR_HP], other->data[CHAR_MAXHP] - 95);
}

}  // namespace
