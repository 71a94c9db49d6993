// The skill, technique, pet and job senders on tables read from small data files: the skill slot
// entries of "cNE", the technique list of "Rspn" with its costs and usable flags, a pet's "OBee",
// the pet points of "sA" and the job of "jv".

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/char_suit.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "test_char_fixture.h"
#include "test_world_fixture.h"
#include "support/test_env.h"

namespace {

using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

// Descriptor of the one player; `texts` and `techList` read only what was captured for it.
constexpr int kFd = 1;
constexpr int kJob = 1;
// The lineage given to the Blade row in `SetUp` and, by default, to the player. It lies outside
// 200-479, the range that keeps the full cost in `TechniqueListHalvingRules`.
constexpr int kLineage = 600;

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;
using worldtest::techRow;

// Each test starts with one player on `kFd`, job 1, lineage 600, level 20 and level cap 100, with
// the tables read from files written in `SetUp`. Tests change `c->data` directly and then call a
// sender, so a change to these defaults shifts many expected strings at once.
class SkillSend : public CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        worldtest::setSkillRules();
        // The last number of a job row is the kind that "jv" carries: 3 for Warrior and 5 for Sage
        // in `JobKindAndName`.
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", jobRow("Warrior", kJob, 3) + jobRow("Sage", 2, 5));
        // After the id, the second number is the job maximum used when the level file has no row
        // (5 for Smithing), the third picks the experience row, the fourth is the slot count and
        // the fifth is the operation less one. Smithing asks for row 99, which is not written, so
        // its next level reads 0.
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Blade", 10, 1, 8, 1, 3, 0, kLineage}) +
                      skillRow({"Smithing", 11, 2, 5, 99, 1, 3, 250}) +
                      skillRow({"Crystal", 12, 4, 5, 1, 1, 0, 1010}));
        // Row 1: the values after the leading id belong to levels 1 to 10. An entry shows the
        // value of the level above its own, so level 3 shows 100 and level 9 shows 550.
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "10", "30", "60", "100", "150", "210", "280", "360", "450", "550"}));
        // Gives skill 10 a maximum of 6 under job 1, which takes the place of the 8 in its own
        // row.
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt", tabs({"0", "10", "1", "6"}));
        // The numbers start with id, description message, skill and technique level, and end with
        // the cost. Slash is thus technique 100 of skill 10 at level 1 for 7 points, described by
        // message 500.
        setupFile(
            SetupConfig.techfile, tmp, "tech.txt",
            techRow({"Slash", 100, 500, 10, 1, 3, 2, 7}) + techRow({"Parry", 101, 501, 10, 3, 0, 1, 1}) +
                techRow({"Storm", 102, 502, 10, 7, 1, 0, 0}) + techRow({"Forge", 110, 503, 11, 4, 0, 0, 9}) +
                techRow({"Walk", 25600, 504, 12, 1, 0, 0, 10}) +
                techRow({"Help", 40331, 505, 12, 1, 1, 4, 15}));
        ASSERT_TRUE(worldtest::readSkillTables());
        // Fixed texts for the message numbers used above, so the expected lists don't depend on a
        // message file.
        for (int i = 500; i <= 505; ++i) MSG_setMsgTextOverride(i, ("about " + std::to_string(i)).c_str());
        c = player(kFd, "hero", 10, 10);
        c->data[CHAR_MAINJOB] = kJob;
        c->data[CHAR_JOBANCESTRY] = kLineage;
        c->data[CHAR_LV] = 20;
        c->data[CHAR_LEVELCAP] = 100;
        // Drops whatever was captured while the player was set up, so a test counts its own
        // packets alone.
        clearSent();
    }
    // The message overrides and the skill and job tables are global, so they are undone here
    // before the base fixture goes, or they would leak into later tests.
    void TearDown() override {
        for (int i = 500; i <= 505; ++i) MSG_setMsgTextOverride(i, nullptr);
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    // Skill slot s: id, level, experience, the two work values, sequence number, techniques.
    void skill(int s, int id, int level, int exp, int work2, int seq, std::vector<int> techs = {}) {
        worldtest::setSkillSlot(c, s, id, level, exp, techs);
        int32_t* k = CHAR_getPlayerExt(c)->skills[s];
        k[3] = 0;
        // The entry shows 100 less this value but at least 1: 30 gives 70, and 100 gives 1 rather
        // than 0.
        k[4] = work2;
        k[5] = seq;
    }
    // "(none)" marks a slot the maker refuses. An empty slot is different: it still gives an
    // entry, with its number and blank fields.
    std::string entry(int slot) {
        char out[CHAR_SKILLLIST_SIZE];
        return CHAR_makeSkillEntry(c, slot, out, sizeof out) ? out : "(none)";
    }
    // Gives one string per captured packet. Field 0 is the packet name, so the first argument is
    // field 1.
    static std::vector<std::string> texts(const char* name, int field) {
        std::vector<std::string> out;
        for (const std::string& l : named(kFd, name)) {
            const auto f = fields(l);  // an empty text leaves no field behind the name
            out.push_back(static_cast<size_t>(field) < f.size() ? unescape(f[static_cast<size_t>(field)])
                                                                : "");
        }
        return out;
    }
    // Clears the capture first so that exactly one packet is expected. The checks are EXPECT
    // because ASSERT can't be used in a function that returns a value, hence the early return
    // before `lines[0]` is read. "(not sent)" keeps a missing packet apart from an empty list.
    std::string techList(int slot) {
        clearSent();
        CHAR_sendTechList(c, slot);
        const auto lines = named(kFd, "Rspn");
        EXPECT_EQ(lines.size(), 1u);
        if (lines.empty()) return "(not sent)";
        const auto f = fields(lines[0]);
        EXPECT_EQ(decodeInt(f[1]), slot);
        return f.size() > 2 ? unescape(f[2]) : "";
    }
    // A pet in slot p with technique ids in its first places.
    Chara* pet(int p, std::vector<int> techs, int points = 0) {
        Chara* x = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 11, 11);
        CharaPetSkills* sk = CHAR_getPetSkills(x);
        for (size_t i = 0; i < techs.size(); ++i) {
            sk->techId[i] = techs[i];
            // Sequence numbers are the place plus one, holes included, so the technique in place 2
            // is sent with 3.
            sk->techSeqNo[i] = static_cast<int>(i) + 1;
        }
        x->data[CHAR_LEVELUPPOINT] = points;
        // The link is made both ways: the owner's slot names the pet and the pet's pointer names
        // the owner.
        CHAR_setPet(c, p, x);
        CHAR_setPtr(x, CHAR_PET_OWNER_PTR, c);
        return x;
    }

    Chara* c = nullptr;
};

// ---- skill slots ("cNE") ---------------------------------------------------------------------------

TEST_F(SkillSend, SkillSlotEntries) {
    const struct {
        int id, level, exp, work2, lineage;
        const char* text;
    } cases[] = {
        // name, level, experience, job maximum (the level file: 6 under job 1), next level, slots
        // (3, or 1 for the skill's own lineage), operation, 100 - work, sequence number
        {10, 3, 70, 30, kLineage, "0|10|Blade|3|70|6|100|1|0|70|5|"},
        {10, 3, 70, 30, 0, "0|10|Blade|3|70|6|100|3|0|70|5|"},
        {10, 0, 0, 100, kLineage, "0|10|Blade|0|0|6|10|1|0|1|5|"},  // wear at least 1
        {10, 9, 450, 0, kLineage, "0|10|Blade|9|450|6|550|1|0|100|5|"},
        {10, 10, 600, 0, kLineage, "0|10|Blade|10|600|6|99999999|1|0|100|5|"},  // at maxskilllevel
        {11, 2, 5, 0, kLineage, "0|11|Smithing|2|5|5|0|1|4|100|5|"},  // no experience row; operation 3 + 1
        {12, 1, 5, 0, kLineage, "0|12|Crystal|1|5|5|30|1|5|100|5|"},  // crystal skills: 5
        {-1, 1, 0, 0, kLineage, "0|||||||||||"},
        {77, 1, 0, 0, kLineage, "0|||||||||||"},  // not in the skill table
    };
    // Each case rewrites slot 0 in full, so nothing carries over. The sequence number stays 5,
    // which is why each filled entry ends in it.
    for (const auto& k : cases) {
        skill(0, k.id, k.level, k.exp, k.work2, 5);
        c->data[CHAR_JOBANCESTRY] = k.lineage;
        EXPECT_EQ(entry(0), k.text) << k.id << "/" << k.level;
    }
    // Slots run from 0 to 14, so these are the nearest numbers outside on either side.
    EXPECT_EQ(entry(-1), "(none)");
    EXPECT_EQ(entry(15), "(none)");
}

TEST_F(SkillSend, SkillDataListsAndTheirLimits) {
    skill(0, 10, 3, 70, 0, 1);
    skill(2, 11, 1, 0, 0, 2);
    // Entries come in the order asked for, slot 2 before slot 0, while 99 and -1 are passed over.
    // The temporary vector lives until the end of the full expression, so its `data()` stays valid
    // during the call.
    CHAR_sendSkillData(c, std::vector<int>{2, 99, -1, 0}.data(), 4);
    EXPECT_EQ(texts("cNE", 1),
              std::vector<std::string>{"2|11|Smithing|1|0|5|0|1|4|100|2|0|10|Blade|3|70|6|100|1|0|100|1|"});
    clearSent();
    CHAR_sendSkillData(c, std::vector<int>{-1}.data(), 1);  // sent even when empty
    EXPECT_EQ(texts("cNE", 1), std::vector<std::string>{""});
    clearSent();
    CHAR_sendSkillDataOne(c, 2);
    EXPECT_EQ(texts("cNE", 1), std::vector<std::string>{"2|11|Smithing|1|0|5|0|1|4|100|2|"});
    clearSent();
    CHAR_sendSkillDataAll(c);
    const auto all = texts("cNE", 1);
    ASSERT_EQ(all.size(), 1u);
    // One packet holds the whole range: it opens with the filled slot 0 and still lists the empty
    // slot 14 with blank fields.
    EXPECT_EQ(all[0].rfind("0|10|Blade|", 0), 0u);
    EXPECT_NE(all[0].find("|14|||||||||||"), std::string::npos);
    // With no skill slots allowed, these two senders stay silent, unlike the list form above,
    // which sends an empty text.
    GameRules.maxskillnum = 0;
    clearSent();
    CHAR_sendSkillDataAll(c);
    CHAR_sendSkillDataOne(c, 0);
    EXPECT_TRUE(named(kFd, "cNE").empty());
}

// ---- technique lists ("Rspn") ----------------------------------------------------------------------

TEST_F(SkillSend, TechniqueListCostsAndUsableFlags) {
    skill(0, 10, 3, 70, 0, 1, {100, 101, 102});
    // Cost 7 halved to 3 and 1 kept for the skill's own lineage; level 7 beyond the job's maximum 6.
    EXPECT_EQ(techList(0),
              "Slash|about 500|3|3|4098|1|Parry|about 501|1|0|12289|1|Storm|about 502|0|1|28672|0|");
    // Lineage 0 is not Blade's own, so Slash returns to its full 7. Parry at 1 and Storm at 0 read
    // the same either way.
    c->data[CHAR_JOBANCESTRY] = 0;
    EXPECT_EQ(techList(0),
              "Slash|about 500|7|3|4098|1|Parry|about 501|1|0|12289|1|Storm|about 502|0|1|28672|0|");
    // Level 3 needs the character's level 20 (the smaller of the level and the level cap).
    c->data[CHAR_LV] = 19;
    // Only Parry's flag drops to 0; Slash, at technique level 1, stays usable.
    EXPECT_EQ(techList(0),
              "Slash|about 500|7|3|4098|1|Parry|about 501|1|0|12289|0|Storm|about 502|0|1|28672|0|");
    c->data[CHAR_LV] = 50;
    // Level 50 alone would be enough, but the cap of 15 is the smaller number and falls short of
    // the 20 Parry needs.
    c->data[CHAR_LEVELCAP] = 15;
    EXPECT_EQ(techList(0),
              "Slash|about 500|7|3|4098|1|Parry|about 501|1|0|12289|0|Storm|about 502|0|1|28672|0|");
}

TEST_F(SkillSend, TechniqueListHalvingRules) {
    const struct {
        int skillId, lineage;
        int cost;
    } cases[] = {
        {11, 250, 9},  // a lineage of 200-479 keeps the full cost
        {11, 0, 9},
        {77, -1, 4},  // a skill the table does not know: halved for the lineage -1
        {77, 5, 9},
    };
    for (const auto& k : cases) {
        skill(1, k.skillId, 5, 0, 0, 1, {110});
        c->data[CHAR_JOBANCESTRY] = k.lineage;
        const std::string list = techList(1);
        // Keeps the first three fields. The bar after "Forge" is at index 5, so the search from 6
        // finds the one after the description and the outer search the one after the cost.
        EXPECT_EQ(list.substr(0, list.find('|', list.find('|', 6) + 1)),
                  "Forge|about 503|" + std::to_string(k.cost))
            << k.skillId << " " << k.lineage;
    }
}

TEST_F(SkillSend, TechniqueListEndsAtTheFirstEmptyPlace) {
    skill(0, 11, 5, 0, 0, 1, {555, 110, -1, 100});
    // An unknown id is skipped, -1 ends the list; the crafting skill is usable by the job maximum alone.
    c->data[CHAR_LV] = 1;
    EXPECT_EQ(techList(0), "Forge|about 503|9|0|16384|1|");
    EXPECT_EQ(techList(5), "");   // an empty skill slot: sent empty
    EXPECT_EQ(techList(40), "");  // outside the slots: sent empty
}

TEST_F(SkillSend, AWornCostumeSetAddsItsNoteToTheTechniquesItSpeaksOf) {
    skill(0, 10, 5, 70, 0, 1, {100, 101});
    c->data[CHAR_LV] = 50;
    // Builds a zeroed set with only the fields the technique list looks at. The description "set
    // N" is the text that a plain option note quotes.
    const auto set = [](int id, int kind, int match, int value, const char* effect, int chance) {
        SuitSet s{};
        s.id = id;
        s.effectKind = kind;
        s.techMatch = match;
        s.techValue = value;
        std::snprintf(s.effectText, sizeof s.effectText, "%s", effect);
        s.chance = chance;
        std::snprintf(s.description, sizeof s.description, "set %d", id);
        return s;
    };
    // The marked name is the technique name padded to 16 columns, followed by message 994.
    const std::string marked = [] {
        char m[64];
        std::snprintf(m, sizeof m, "%-16s%s", "Slash", TRANSLATE_getText(994));
        return std::string(m);
    }();
    // Expected notes are formatted from the same catalogue messages, so the cases don't fix their
    // wording. Message 547 takes one text, the set's description; 548 takes two, the technique and
    // its replacement.
    const auto note = [](int msg, int chance, const char* a, const char* b = nullptr) {
        char n[512];
        if (b)
            TRANSLATE_format(n, sizeof n, msg, chance, a, b);
        else
            TRANSLATE_format(n, sizeof n, msg, chance, a);
        return std::string(n);
    };
    // With a match of 1 the set's value is compared with the technique id (100), with 0 with the
    // skill id (10). Kind 0 adds a note, kind 1 names a replacement and marks the name, kind 2
    // names one without the mark. In a list such as "101,100", Slash at level 1 takes the first
    // field, so Parry.
    const struct {
        const char* what;
        std::vector<SuitSet> table;
        std::vector<int> worn;
        std::string slash;  // the list entry's name and description of the first technique
    } cases[] = {
        {"no set worn", {set(1, 0, 0, 10, "", 50)}, {}, "Slash|about 500"},
        {"an option note by skill",
         {set(1, 0, 0, 10, "", 50)},
         {1},
         marked + "|about 500(" + note(547, 50, "set 1") + ")"},
        {"an option note of another skill", {set(1, 0, 0, 11, "", 50)}, {1}, "Slash|about 500"},
        {"a replacement by technique id",
         {set(2, 1, 1, 100, "101", 30)},
         {2},
         marked + "|about 500(" + note(548, 30, "Slash", "Parry") + ")"},
        {"a list-only replacement leaves the name unmarked",
         {set(3, 2, 1, 100, "101", 30)},
         {3},
         "Slash|about 500(" + note(548, 30, "Slash", "Parry") + ")"},
        {"a replacement by level picks the technique's field",
         {set(4, 1, 0, 10, "101,100", 20)},
         {4},
         marked + "|about 500(" + note(548, 20, "Slash", "Parry") + ")"},
        {"a missing replacement passes the search on",
         {set(5, 1, 1, 100, "999", 20), set(6, 0, 1, 100, "", 70)},
         {5, 6},
         marked + "|about 500(" + note(547, 70, "set 6") + ")"},
        {"-1 in the list means none", {set(7, 1, 0, 10, "-1,100", 20)}, {7}, "Slash|about 500"},
    };
    for (const auto& k : cases) {
        // The global table pointer isn't const, so it gets a copy that lives for this pass. The
        // old pointer and count go back before the check, so the global never points at a
        // destroyed vector.
        std::vector<SuitSet> table = k.table;
        SuitSet* const savedTable = SuitSetTable;
        const int savedNum = SuitSetNum;
        SuitSetTable = table.data();
        SuitSetNum = static_cast<int>(table.size());
        // The count is written anew for each case and bounds the ids that follow it: id 6 left in
        // the second place by one case is not read in the next, which has a count of 1.
        c->data[CHAR_PASSIVECOUNT] = static_cast<int>(k.worn.size());
        for (size_t i = 0; i < k.worn.size(); ++i)
            c->data[CHAR_SUITSET_BASE + 1 + static_cast<int>(i)] = k.worn[i];
        const std::string list = techList(0);
        SuitSetTable = savedTable;
        SuitSetNum = savedNum;
        // The closing bar is part of the comparison, so an unexpected note after the description
        // fails the case too.
        EXPECT_EQ(list.substr(0, k.slash.size() + 1), k.slash + "|") << k.what << "\n" << list;
    }
}

// ---- pets ("OBee", "sA") ------------------------------------------------------------------------------

TEST_F(SkillSend, PetTechniques) {
    // For a pet, -1 is a hole and not the end: place 2 is still sent under its own number, and
    // only the unknown 999 is dropped.
    pet(0, {25600, -1, 40331, 999});
    CHAR_sendPetSkills(c, 0);
    const auto lines = named(kFd, "OBee");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(decodeInt(fields(lines[0])[1]), 0);
    EXPECT_EQ(unescape(fields(lines[0])[2]),
              "0|25600|Walk|about 504|10|0|0|1|2|40331|Help|about 505|15|1|4|3|");
    // A pet without known techniques and an empty slot send nothing.
    pet(1, {});
    pet(2, {999, 998});
    clearSent();
    CHAR_sendPetSkills(c, 1);
    CHAR_sendPetSkills(c, 2);
    CHAR_sendPetSkills(c, 3);
    EXPECT_TRUE(named(kFd, "OBee").empty());
}

TEST_F(SkillSend, PetPointsOnlyWhenThereAreSomeOrForced) {
    pet(0, {}, 0);
    pet(1, {}, 3);
    CHAR_sendPetLevelUpPoint(c, 0, 0);
    EXPECT_TRUE(named(kFd, "sA").empty());
    // The last argument forces the packet out even with 0 points; without it, as for slot 1 next,
    // the points must be above zero.
    CHAR_sendPetLevelUpPoint(c, 0, 1);
    CHAR_sendPetLevelUpPoint(c, 1, 0);
    CHAR_sendPetLevelUpPoint(c, 3, 1);  // empty slot
    CHAR_sendPetLevelUpPoint(c, 7, 1);  // no such slot
    std::vector<std::pair<int, int>> got;
    for (const std::string& l : named(kFd, "sA"))
        got.emplace_back(decodeInt(fields(l)[1]), decodeInt(fields(l)[2]));
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}}));
}

// ---- job ("jv") ----------------------------------------------------------------------------------------

TEST_F(SkillSend, JobKindAndName) {
    CHAR_sendJob(c);
    c->data[CHAR_MAINJOB] = 2;
    CHAR_sendJob(c);
    // Job 99 is not in the table and adds no packet, so two of the three calls show up below.
    c->data[CHAR_MAINJOB] = 99;
    CHAR_sendJob(c);
    std::vector<std::string> got;
    for (const std::string& l : named(kFd, "jv"))
        got.push_back(std::to_string(decodeInt(fields(l)[1])) + ":" + unescape(fields(l)[2]));
    EXPECT_EQ(got, (std::vector<std::string>{"3:Warrior", "5:Sage"}));
}

}  // namespace
