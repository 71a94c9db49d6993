// The Tech and Skill script modules through real script calls on small skill and technique files:
// reading and tuning rows, the limits of their texts, the id lookups, a job's skill limit, skill
// groups, and the argument errors.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/yaml_tables.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using worldtest::jobRow;
using worldtest::setupFile;
using worldtest::skillRow;
using worldtest::tabs;

// These are ids as written in the data files. The modules mostly work on table rows instead, so
// tests convert them with the lookup functions first.
constexpr int kSmith = 2;
constexpr int kCraft = 50;
constexpr int kGather = 51;
// The two technique ids leave a gap at 6002, which lets the lookup be tested inside the used range
// and not only outside it.
constexpr int kJudge = 6001;
constexpr int kLumb = 6003;  // no technique has id 6002

std::string num(int v) {
    return std::to_string(v);
}

// Fixture with one job, two skills, two techniques and two skill groups, read from small files by
// the real readers. The row of the Judge technique is kept in `judge`, both here and as a script
// global.
class LuaTechSkill : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
        worldtest::setSkillRules();
        // Each setupFile call writes a file and points the configuration at it. All of them must
        // come before readSkillTables, which reads the whole set.
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", jobRow("Smith", kSmith));
        // Craft becomes row 0 and Gather row 1. The fourth value is a skill's own level limit, so
        // Gather's 4 applies wherever no job entry overrides it.
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  skillRow({"Craft", kCraft, 1, 3, 1, 1, 3, 7}) + skillRow({"Gather", kGather, 1, 4, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt", tabs({"1", "0", "100", "300"}));
        // The only job entry: a Smith may take Craft to level 8. Gather has none, so that both
        // ways of finding a limit get tested.
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt", tabs({"1", num(kCraft), num(kSmith), "8"}));
        // Judge starts with 30 in field 8, option text "1" and a handler name; later tests change
        // these and compare with the values given here.
        setupFile(
            SetupConfig.techfile, tmp, "tech.txt",
            worldtest::techRow({"Judge", kJudge, 0, kCraft, 3, 0, 0, 30, 0, -1, -1, "1", "TECH_JudgeItem"}) +
                worldtest::techRow({"Lumb", kLumb, 0, kGather, 1, 0, 0, 1, 0, -1, -1, "", "TECH_Lumb"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        // The group reader keeps only ids of the skill table, as start-up links it.
        YamlTableLinks links;
        // The group reader asks this function whether a skill id exists, so the skill table has to
        // be loaded by now.
        links.skillIndex = SKILL_getSkillIndex;
        YAML_setTableLinks(links);
        // Group 5 names skill 52, which is not in the skill file, to show that the reader drops it
        // and keeps the rest of the group.
        setupFile(GameRules.skillgroupfile, tmp, "skillgroup.yml", "5: [50, 52]\n7: [51]\n");
        // The reader's console output is captured and thrown away to keep the test log readable.
        testing::internal::CaptureStdout();
        const int groups = SKILLGROUP_readFile();
        stdoutText();
        // This 1 is no count of groups: the file has two, and a later test finds members in both.
        ASSERT_EQ(groups, 1);
        openScript(nullptr);
        // The row is looked up and not assumed, since only the id is fixed by the file.
        judge = TECH_getTechIndex(kJudge);
        ASSERT_GE(judge, 0);
        ASSERT_EQ(exec("judge = " + num(judge)), "");
    }
    // The script state closes first. The links are emptied before the skill table goes, so that no
    // later reader asks a table that has been freed.
    void TearDown() override {
        closeScript();
        YAML_setTableLinks(YamlTableLinks{});
        SKILL_freeTables();
        JOBS_freeTable();
        CharFixture::TearDown();
    }
    // A script error of the call names the argument and carries the catalogue text.
    void expectArgError(const std::string& call, int arg, const std::string& text) {
        // The checks sit in a helper, so the trace adds the script call to a failure message that
        // would otherwise show only this place.
        SCOPED_TRACE(call);
        const std::string r = eval(call);
        // eval marks a script error with "ERR:" at the very start; the remaining checks look for
        // the argument number and the message anywhere after it.
        EXPECT_EQ(r.rfind("ERR:", 0), 0u) << r;
        EXPECT_NE(r.find("#" + num(arg)), std::string::npos) << r;
        EXPECT_NE(r.find(text), std::string::npos) << r;
    }
    // Turns a catalogue number into its text, so that catalogue messages and fixed ones go through
    // the same checks.
    void expectArgError(const std::string& call, int arg, int msgId) {
        expectArgError(call, arg, std::string(TRANSLATE_getText(msgId)));
    }

    int judge = -1;
};

// ---- Tech ----------------------------------------------------------------------------------------

TEST_F(LuaTechSkill, TechGetDataReadsTheFieldsOfARow) {
    EXPECT_EQ(eval("Tech.GetData(Tech.GetTechIndex(" + num(kJudge) + "), 4001)"), "TECH_JudgeItem");
    EXPECT_EQ(eval("Tech.GetData(judge, 4000)"), "Judge");
    EXPECT_EQ(eval("Tech.GetData(judge, 4002)"), "1");
    EXPECT_EQ(eval("Tech.GetData(judge, 0)"), num(kJudge));
    EXPECT_EQ(eval("Tech.GetData(judge, 8)"), "30");
    // The -1 here is the stored value. A bad row answers -1 as well, while a bad field gives nil,
    // so only nil is unambiguous.
    EXPECT_EQ(eval("Tech.GetData(judge, 11)"), "-1");
    EXPECT_EQ(eval("Tech.GetData(judge, 12)"), "nil");
    EXPECT_EQ(eval("Tech.GetData(judge, 4003)"), "nil");
    EXPECT_EQ(eval("Tech.GetData(-1, 0)"), "-1");
    // TECH_techNum is the first row past the table and must be refused just as -1 is.
    EXPECT_EQ(eval("Tech.GetData(" + num(TECH_techNum) + ", 4001)"), "-1");
    EXPECT_EQ(eval("Tech.GetData('" + num(judge) + "', '4001')"), "TECH_JudgeItem");  // numeric texts
}

TEST_F(LuaTechSkill, TechGetTechIndexFindsOnlyTechniquesThatExist) {
    // 6002 lies between two existing ids and kLumb + 1 just behind the last, so neither a
    // neighbour nor the end of the range may be returned.
    const struct {
        int id;
        int index;
    } cases[] = {{kJudge, judge}, {kLumb, TECH_getTechIndex(kLumb)}, {6002, -1}, {-5, -1}, {kLumb + 1, -1}};
    for (const auto& k : cases) {
        // The error text is filled beforehand; without that, an empty text afterwards would not
        // show that the call had cleared it.
        std::strcpy(LastScriptError, "earlier");
        EXPECT_EQ(eval("Tech.GetTechIndex(" + num(k.id) + ")"), num(k.index)) << k.id;
        EXPECT_STREQ(LastScriptError, "") << k.id;  // a call that returns, found or not, empties it
    }
    EXPECT_GE(TECH_getTechIndex(kLumb), 0);
    EXPECT_EQ(eval("Tech.GetTechIndex('" + num(kJudge) + "')"), num(judge));  // a numeric text
}

TEST_F(LuaTechSkill, TechSetDataStoresWithoutRecomputingWhatWasDerived) {
    // Handler and skill row were derived from the file's texts and ids at load. They are saved
    // here to show that changing the source fields leaves them alone.
    const TechHandler handler = TECH_techArray[judge].handler;
    const int skillIndex = TECH_techArray[judge].skillIndex;
    // Read back through the engine's own getter, which proves that the script wrote to the live
    // table.
    EXPECT_EQ(eval("Tech.SetData(judge, 8, 45)"), "0");
    EXPECT_EQ(TECH_getInt(judge, TECH_FORCEPOINT), 45);
    EXPECT_EQ(eval("Tech.SetData(judge, 0, 9999)"), "0");  // the id map keeps the row under its old id
    EXPECT_EQ(TECH_getTechIndex(kJudge), judge);
    // Field 2 is the skill's id and now names Gather, yet the row still points at Craft's entry,
    // because that link is made only at load.
    EXPECT_EQ(eval("Tech.SetData(judge, 2, " + num(kGather) + ")"), "0");
    EXPECT_EQ(TECH_techArray[judge].skillIndex, skillIndex);
    // Only the text changes: GetData reports the new name while the technique keeps running the
    // handler bound at load.
    EXPECT_EQ(eval("Tech.SetData(judge, 4001, 'TECH_Lumb')"), "0");
    EXPECT_EQ(TECH_techArray[judge].handler, handler);
    EXPECT_EQ(eval("Tech.GetData(judge, 4001)"), "TECH_Lumb");
    EXPECT_EQ(eval("Tech.SetData(judge, 12, 'x')"), "-3");  // the value is not looked at
    EXPECT_EQ(eval("Tech.SetData(judge, 3999, {})"), "-3");
    // The checks go row, field, value. A table as the value would raise an error if it were looked
    // at, so these calls show that the earlier checks end them.
    EXPECT_EQ(eval("Tech.SetData(-1, 8, {})"), "-1");  // nor for a bad row
    EXPECT_EQ(eval("Tech.SetData(" + num(TECH_techNum) + ", 4000, 'x')"), "-1");
}

// 255 bytes is the longest text. One byte more gives -2 and leaves the stored text as it was, with
// nothing cut short.
TEST_F(LuaTechSkill, TechSetDataTakesTextsShorterThan256Bytes) {
    ASSERT_EQ(exec("long = string.rep('a', 255)"), "");
    EXPECT_EQ(eval("Tech.SetData(judge, 4002, long)"), "0");
    EXPECT_EQ(std::string(TECH_getOptionString(judge)), std::string(255, 'a'));
    EXPECT_EQ(eval("Tech.SetData(judge, 4002, long .. 'b')"), "-2");
    EXPECT_EQ(std::string(TECH_getOptionString(judge)), std::string(255, 'a'));
    // A double-byte text travels whole.
    ASSERT_EQ(exec("gbk = string.rep('\\185\\164', 100)"), "");
    // 100 two-byte characters make 200 bytes, all above the ASCII range. The comparison is made
    // inside the script, so the bytes need not pass through the test's own text handling.
    EXPECT_EQ(eval("Tech.SetData(judge, 4000, gbk)"), "0");
    EXPECT_EQ(eval("Tech.GetData(judge, 4000) == gbk"), "true");
    EXPECT_EQ(eval("Tech.SetData(judge, 4000, 12)"), "0");  // a number stands as its text
    EXPECT_EQ(eval("Tech.GetData(judge, 4000)"), "12");
}

// A wrong count is reported on argument 1, a wrong type on its own argument. Whether the third one
// must be a number or a text depends on the field, hence the two cases with message 3803.
TEST_F(LuaTechSkill, TechArgumentErrors) {
    expectArgError("Tech.GetData(judge)", 1, 2300);
    expectArgError("Tech.GetData(judge, 1, 2)", 1, 2300);
    expectArgError("Tech.GetData('x', 1)", 1, 3801);
    expectArgError("Tech.GetData(judge, nil)", 2, 3802);
    expectArgError("Tech.SetData(judge, 8)", 1, 2300);
    expectArgError("Tech.SetData({}, 8, 1)", 1, 3801);
    expectArgError("Tech.SetData(judge, 'a', 1)", 2, 3802);
    expectArgError("Tech.SetData(judge, 8, 'many')", 3, 3803);
    expectArgError("Tech.SetData(judge, 4000, {})", 3, 3803);
    expectArgError("Tech.GetTechIndex()", 1, 2300);
    expectArgError("Tech.GetTechIndex('x')", 1, 3801);
    // The refused 'many' stored nothing: the field still has the value from the file.
    EXPECT_EQ(TECH_getInt(judge, TECH_FORCEPOINT), 30);
}

// ---- Skill ---------------------------------------------------------------------------------------

TEST_F(LuaTechSkill, SkillGetDataReadsTheFieldsOfARow) {
    ASSERT_EQ(exec("craft = Skill.GetSkillIndex(" + num(kCraft) + ")"), "");
    EXPECT_EQ(global("craft"), num(SKILL_getSkillIndex(kCraft)));
    EXPECT_EQ(eval("Skill.GetSkillIndex(999)"), "-1");
    EXPECT_EQ(eval("Skill.GetSkillIndex(-1)"), "-1");
    EXPECT_EQ(eval("Skill.GetData(craft, 0)"), num(kCraft));
    EXPECT_EQ(eval("Skill.GetData(craft, 10)"), "3");
    EXPECT_EQ(eval("Skill.GetData(craft, 16)"), "7");
    EXPECT_EQ(eval("Skill.GetData(craft, 4000)"), "Craft");
    EXPECT_EQ(eval("Skill.GetData(craft, 18)"), "nil");
    EXPECT_EQ(eval("Skill.GetData(craft, 4001)"), "nil");
    EXPECT_EQ(eval("Skill.GetData(-1, 0)"), "-1");
    // The number of skills is the first row past the table.
    EXPECT_EQ(eval("Skill.GetData(" + num(SKILL_getSkillNum()) + ", 4000)"), "-1");
}

TEST_F(LuaTechSkill, SkillSetDataChecksTheRowAgainstTheSkillTable) {
    const int gather = SKILL_getSkillIndex(kGather);
    // The script calls below write the row as a plain 1, so the test stops here if Gather is not
    // there.
    ASSERT_EQ(gather, 1);
    ASSERT_LT(SKILL_getSkillNum(), TECH_techNum + 1);  // a row the skill table has, whatever techniques exist
    EXPECT_EQ(eval("Skill.SetData(1, 10, 2)"), "0");
    EXPECT_EQ(SKILL_getInt(gather, SKILL_OPERATION), 2);
    // Field 0 changes but lookups still use the map made at load, so the old id keeps finding this
    // row.
    EXPECT_EQ(eval("Skill.SetData(1, 0, 77)"), "0");
    EXPECT_EQ(SKILL_getSkillIndex(kGather), gather);  // the id map keeps the row under its old id
    EXPECT_EQ(eval("Skill.SetData(1, 4000, 'Lumbering')"), "0");
    EXPECT_EQ(std::string(SKILL_getName(gather)), "Lumbering");
    // Skill names hold up to 63 bytes, far fewer than a technique's texts; the 64th byte gives -2
    // and the previous name stays.
    ASSERT_EQ(exec("name = string.rep('n', 63)"), "");
    EXPECT_EQ(eval("Skill.SetData(1, 4000, name)"), "0");
    EXPECT_EQ(eval("Skill.SetData(1, 4000, name .. 'n')"), "-2");
    EXPECT_EQ(std::string(SKILL_getName(gather)), std::string(63, 'n'));
    EXPECT_EQ(eval("Skill.SetData(1, 18, {})"), "-3");
    // Two skills fill rows 0 and 1, so row 2 is refused. The table passed as value raises nothing,
    // because the row is checked first.
    EXPECT_EQ(eval("Skill.SetData(2, 10, {})"), "-1");
    EXPECT_EQ(eval("Skill.SetData(-1, 4000, 'x')"), "-1");
    expectArgError("Skill.SetData(1, 10, 'x')", 3, 3803);
    expectArgError("Skill.SetData(1, 4000, {})", 3, 3803);
    expectArgError("Skill.SetData(1, 10)", 1, 2300);
    expectArgError("Skill.GetData(1)", 1, 2300);
    expectArgError("Skill.GetData(1, {})", 2, 3802);
    expectArgError("Skill.GetSkillIndex({})", 1, 3801);
}

// The first argument is a skill's row but the second a job's id. A Smith gets 8 in Craft from the
// job entry and 4 in Gather from the skill itself; an unknown job or a bad row gives 0 and no
// error.
TEST_F(LuaTechSkill, SkillGetMaxSkillLevelOfJobIsTheJobsLimit) {
    const std::string craft = num(SKILL_getSkillIndex(kCraft));
    const std::string gather = num(SKILL_getSkillIndex(kGather));
    EXPECT_EQ(eval("Skill.GetMaxSkillLevelOfJob(" + craft + ", " + num(kSmith) + ")"), "8");
    EXPECT_EQ(eval("Skill.GetMaxSkillLevelOfJob(" + gather + ", " + num(kSmith) + ")"), "4");  // its default
    EXPECT_EQ(eval("Skill.GetMaxSkillLevelOfJob(" + craft + ", 99)"), "0");
    EXPECT_EQ(eval("Skill.GetMaxSkillLevelOfJob(-1, " + num(kSmith) + ")"), "0");
    expectArgError("Skill.GetMaxSkillLevelOfJob(1)", 1, 2300);
    expectArgError("Skill.GetMaxSkillLevelOfJob(1, 'job')", 2, 3802);
}

// Both arguments are ids and the answer is a boolean. An unknown group is simply false, so a
// script cannot tell it from a group without that skill.
TEST_F(LuaTechSkill, SkillCheckInGroupAsksTheSkillGroupTable) {
    EXPECT_EQ(eval("Skill.CheckInGroup(5, 50)"), "true");
    EXPECT_EQ(eval("Skill.CheckInGroup(7, 51)"), "true");
    EXPECT_EQ(eval("Skill.CheckInGroup(5, 52)"), "false");  // no such skill: the reader dropped it
    EXPECT_EQ(eval("Skill.CheckInGroup(5, 51)"), "false");
    EXPECT_EQ(eval("Skill.CheckInGroup(6, 50)"), "false");  // no such group
    // Wrong types use fixed English texts in this function, while a wrong count takes the
    // catalogue message the other functions use.
    expectArgError("Skill.CheckInGroup('g', 50)", 1, "invalid groupId");
    expectArgError("Skill.CheckInGroup(5, {})", 2, "invalid skillId");
    expectArgError("Skill.CheckInGroup(5)", 1, 2300);
}

}  // namespace
