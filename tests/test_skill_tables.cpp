// The job, lineage, skill, skill experience, job skill level, rebirth and ride-pet tables read from
// small data files: what each reader keeps and reports, broken and binary files, the look-ups, skill
// experience and level-ups with what they send, crafting experience through the script event, and
// crafting fame.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "char/char_services.h"
#include "core/const_source.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_item_events.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"
#include "skill/rebirth.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace {

using chartest::CharFixture;
using testenv::gbk;

// The connection the test player is created on; the packet checks pass it to named() to pick out
// what that player was sent.
constexpr int kFd = 1;

// Joins the columns with tabs and ends the line. Nothing is escaped, and an empty string still
// takes up its column: {"1", "", "3"} gives "1", two tabs, "3" and a newline. The cases with empty
// columns rely on this.
std::string tabs(const std::vector<std::string>& cols) {
    std::string out;
    for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
    return out + "\n";
}

// A job line: name, second name, id, kind, cost, fame, five skills, 23 equip levels, five levels.
std::string jobLine(const std::string& name, int id, int equipLevel = 3) {
    // The second name is the first with "_sys" added, so a check can tell the two name columns
    // apart.
    std::vector<std::string> c = {name, name + "_sys", std::to_string(id), "1", "100", "10"};
    for (int i = 0; i < 5; ++i) c.push_back("-1");
    // Equip type 17 gets 7 whatever equipLevel is. A look-up that is redirected to type 17 can so
    // be told from one that reads an ordinary type.
    for (int t = 0; t < 23; ++t) c.push_back(std::to_string(t == 17 ? 7 : equipLevel));
    for (int i = 0; i < 5; ++i) c.push_back("0");
    return tabs(c);
}

// A skill line: the name and the 18 fields in order (id first).
struct SkillFields {
    // The defaults describe a battle skill (kind 1) with id 1, top level 10 and experience row 1,
    // the row kExpRow defines. A test changes only the fields it is about, but it must give a new
    // id to avoid a duplicate of skill 1.
    int id = 1, kind = 1, defaultMax = 10, expRow = 1, operation = 1, ratio = 1000, stamina = 0, dex = 0,
        intel = 0, expFlag = 0, jobs = -1, rate = 100;
};
std::string skillLine(const std::string& name, const SkillFields& f) {
    // The literal "0" and "1" columns are fields no test varies. They must stay in place, because
    // the reader goes by position: name plus 18 fields makes 19 columns.
    return tabs({name, std::to_string(f.id), "0", std::to_string(f.kind), std::to_string(f.defaultMax), "0",
                 "0", "0", "0", std::to_string(f.expRow), "1", std::to_string(f.operation),
                 std::to_string(f.ratio), std::to_string(f.stamina), std::to_string(f.dex),
                 std::to_string(f.intel), std::to_string(f.expFlag), std::to_string(f.jobs),
                 std::to_string(f.rate)});
}

// Cumulative experience of levels 1-10: 0, 100, 300, 600, ...
const std::string kExpRow =
    tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"});

// The tables, GameRules, SetupConfig and Script_Lua are global, so each test starts from the
// limits set in SetUp and must leave nothing loaded behind. A typical test calls
// readStandardTables(), then startScripts() if events matter, then skilled() for a character.
class SkillTables : public CharFixture {
  protected:
    // Built once for the whole suite, as each startScripts() call only hands the same table to a
    // new Lua state.
    static void SetUpTestSuite() { table_ = CONST_buildScriptConstTable(); }
    void SetUp() override {
        CharFixture::SetUp();
        // The path does not exist, so no translation is loaded and the readers print the texts
        // that the cases below look for.
        TRANSLATE_load("/nonexistent/msg.yml");
        // The expected values rest on these limits: maxskilllevel 10 is why level 11 has no
        // experience value, and maxrebirthlevel 6 is why rebirth level 7 falls outside the table.
        GameRules.maxskillnum = 15;
        GameRules.maxtechlevel = 11;
        GameRules.maxskilllevel = 10;
        GameRules.maxrebirthlevel = 6;
        GameRules.maxfame = 100000;
        GameRules.productskillexprate = 1;
        // Empties both rebirth paths. RebirthDefaultsWithoutFiles never sets them and counts on
        // the open failing; a path left by an earlier test would break it.
        for (char* key : {SetupConfig.rebirthfile, SetupConfig.battlerebirthfile}) key[0] = '\0';
        // A fixed seed makes the rebirth draws repeat from run to run, so a range check that fails
        // once fails again.
        UTIL_seedThreadRandom(7);
    }
    void TearDown() override {
        // L is null unless the test called startScripts(). Some tests set Script_Lua to null, so
        // it is pointed at L again while the state closes, then cleared so that nothing later
        // reaches a closed state. The registered events go as well, since they name functions of
        // that state.
        if (L) {
            Script_Lua = L;
            lua_close(L);
            Script_Lua = nullptr;
            NPC_Lua_ClearEvents();
        }
        // The tables are freed before the base class tears down, in the reverse of SetUp, where
        // the base comes first.
        SKILL_freeTables();
        JOBS_freeTable();
        JOBS_ANCESTRY_freeTable();
        TECH_freeRidePetTable();
        CharFixture::TearDown();
    }

    // Writes a file of the temporary folder and points a setup.cf key at it.
    void put(char* key, const char* name, const std::string& content) {
        // The file goes into the fixture's temporary folder, and a second call with the same name
        // replaces the content. Tests use this to swap one table after readStandardTables().
        const std::string path = tmp.file(name);
        testenv::writeFile(path, content);
        // Writes at most 63 characters and the terminator. The key buffer must therefore hold 64
        // bytes, and the temporary path must fit in 63 characters.
        std::snprintf(key, 64, "%s", path.c_str());
    }
    // Runs a reader, keeping what it printed.
    int run(const std::function<int()>& reader, std::string* out = nullptr) {
        // Only one stdout capture can be open at a time, so the function passed in must not
        // capture output itself.
        testing::internal::CaptureStdout();
        const int r = reader();
        // Pushes text still held in the stdio buffer into the capture before it is read.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    static bool printed(const std::string& out, const std::string& utf8) {
        // Expected texts are written in UTF-8, while a message may come out in GBK, so either form
        // counts as a match.
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }
    // The usual tables: jobs 1, 2, 3 and 5, skills 1 (battle), 2 (production) and 217, the
    // experience row 1, and skill 1 limited to 5 under job 1.
    void readStandardTables(const std::string& extraSkills = "") {
        // Job 4 is left out on purpose: it gives the look-ups a gap between defined ids, and 6 is
        // the first id beyond them.
        put(SetupConfig.jobsfile, "jobs.txt",
            jobLine("j1", 1) + jobLine("j2", 2) + jobLine("j3", 3) + jobLine("j5", 5));
        // Kind 2 makes a production skill. Skill 217 is a copy of it under another id, so any
        // difference in what it pays comes from the id alone.
        SkillFields prod;
        prod.id = 2;
        prod.kind = 2;
        SkillFields raised = prod;
        raised.id = 217;
        // The rows follow the order of the lines: blade is row 0, forge row 1, gems row 2, and the
        // extra skills start at row 3.
        put(SetupConfig.skillfile, "skill.txt",
            skillLine("blade", {}) + skillLine("forge", prod) + skillLine("gems", raised) + extraSkills);
        put(SetupConfig.skillexpfile, "skillexp.txt", kExpRow);
        // The second column is the skill id, the third the job id and the fourth the highest
        // level.
        put(SetupConfig.skilllvfile, "skilllv.txt", tabs({"0", "1", "1", "5"}));
        // The order matters. The skill reader sizes its job lists by the number of job rows, and
        // the level file refers to both skills and jobs. The chain stops at the first reader that
        // returns 0.
        const bool ok = run([] {
            return JOBS_readJobsFile() && SKILL_readSkillFile() && SKILL_readSkillExpFile() &&
                   SKILL_readSkillLvFile();
        });
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(ok);
    }
    // A player of job 1 holding skill `skillId` in slot 0 at `level` with `exp`.
    Chara* skilled(int skillId, int level, int exp) {
        // The character is made once per test and reused by later calls. Whatever is not set
        // below, such as job rank, stats or other skill slots, carries over from one loop round to
        // the next.
        if (!crafter_) crafter_ = player(kFd, "crafter", 10, 10);
        Chara* c = crafter_;
        c->data[CHAR_MAINJOB] = 1;
        // -1 belongs to no job class a test gives a rate to, so that rate stays out of play until
        // the test sets a class.
        c->data[CHAR_JOBANCESTRY] = -1;
        CHAR_setSkillId(__FILE__, __LINE__, c, 0, skillId);
        CHAR_setSkillLevel(__FILE__, __LINE__, c, 0, level);
        CHAR_setSkillExp(__FILE__, __LINE__, c, 0, exp);
        // Drops what creating or changing the character may have sent, so packet counts start at
        // zero.
        clearSent();
        return c;
    }
    void startScripts() {
        // Events registered for an earlier state would name functions the new one does not have.
        NPC_Lua_ClearEvents();
        L = luaL_newstate();
        Script_Lua = L;
        // Keeps what the initialisation prints out of the test output.
        testing::internal::CaptureStdout();
        NPC_Lua_InitState(L, table_);
        testing::internal::GetCapturedStdout();
        // Record is the handler the tests register for events. It joins its arguments with commas
        // into the global Seen and returns the global Answer: called with 12, 2 and 15 it leaves
        // "12,2,15" and gives back 7.
        const std::string chunk =
            "function Record(...) Seen = table.concat({...}, ',') return Answer end Answer = 7";
        ASSERT_EQ(LUA_loadBuffer(L, chunk.data(), chunk.size(), "=test"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    }
    // Runs a chunk in L, mostly to change Answer. It uses L and not Script_Lua, so it works while
    // a test has Script_Lua set to null, but startScripts() must have run.
    void runLua(const std::string& chunk) {
        ASSERT_EQ(LUA_loadBuffer(L, chunk.data(), chunk.size(), "=test"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    }
    std::string global(const char* name) {
        lua_getglobal(L, name);
        // lua_tostring gives null for anything but a string or a number, so a table or boolean
        // also reads as "nil" here. The text is copied before the pop, because Lua may free a
        // string that has left the stack.
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "nil";
        lua_pop(L, 1);
        return v;
    }

    // Shared by all tests of the suite and not freed by the fixture.
    static inline const ConstEntry* table_ = nullptr;
    // Null until startScripts() runs; TearDown uses it to decide whether there is a state to
    // close.
    lua_State* L = nullptr;
    // Null at the start of each test, as every test gets its own fixture object; skilled() fills
    // it on first use.
    Chara* crafter_ = nullptr;
};

// ---- readers ----------------------------------------------------------------------------------------

struct ReaderCase {
    const char* what;
    const char* file;              // the file the case writes; the others get the standard content
    std::string content;           // its content
    // 0 has a second meaning: the loop then points the key at a file that does not exist and
    // ignores the content.
    int result;                    // what the reader returns
    // Each text only has to appear somewhere in the output; an empty list checks no output at all.
    std::vector<std::string> out;  // texts it prints (UTF-8)
    // May be null, as in the missing-file cases, and is then skipped.
    std::function<void()> check;   // what the tables hold afterwards
};

// Each case reloads the standard tables, replaces one file and runs only that file's reader. The
// check therefore sees one changed table next to standard ones.
TEST_F(SkillTables, ReadersKeepReportAndSkipAsTheFilesSay) {
    const std::string longName(300, 'n');
    std::string gbkName;
    for (int i = 0; i < 40; ++i) gbkName += gbk("剑");  // 80 bytes of double bytes
    // Has the 19 columns of a normal skill line, but with 1000 digits in the one after the id. It
    // tests both the line length and a number far beyond an int.
    const std::string longLine =
        "long\t9\t" + std::string(1000, '1') + "\t" + tabs(std::vector<std::string>(16, "2"));
    const std::vector<ReaderCase> cases = {
        {"a later duplicate skill id wins the map",
         "skill.txt",
         skillLine("first", {}) + skillLine("second", {}),
         1,
         {"[核心]成功读取到 2 条技能数据"},
         [] {
             // Both rows are kept and counted, but id 1 now leads to row 1, the later line.
             EXPECT_EQ(SKILL_getSkillIndex(1), 1);
             EXPECT_STREQ(SKILL_getName(1), "second");
         }},
        {"a short skill line is reported with its physical line and its row goes to the next line",
         "skill.txt",
         "# comment\n" + tabs({"short", "1", "2"}) + "\n" + skillLine("next", {}),
         1,
         {"[警告]", "数据不足 所在文件:", "所在行:2", "[核心]成功读取到 1 条技能数据"},
         [] {
             EXPECT_EQ(SKILL_getSkillNum(), 1);
             EXPECT_STREQ(SKILL_getName(0), "next");
         }},
        {"empty skill columns keep their defaults",
         "skill.txt",
         tabs({"bare", "4", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}),
         1,
         {},
         [] {
             // An empty column does not read as 0 everywhere: the population ratio and the
             // intelligence gain start at 0, the other fields checked here at -1.
             const int row = SKILL_getSkillIndex(4);
             ASSERT_EQ(row, 0);
             EXPECT_EQ(SKILL_getInt(row, SKILL_WHICHASSORT), -1);
             EXPECT_EQ(SKILL_getInt(row, SKILL_RATIOPOPULATION), 0);
             EXPECT_EQ(SKILL_getInt(row, SKILL_GETINTELLIGENCE), 0);
             EXPECT_EQ(SKILL_getInt(row, SKILL_EXPFLG), -1);
             EXPECT_EQ(SKILL_getInt(row, SKILL_RATE), -1);
             EXPECT_EQ(SKILL_getInt(row, SKILL_DATAINTNUM), -1);
         }},
        {"names are cut to 63 bytes, never inside a double byte",
         "skill.txt",
         skillLine(longName, {}) + skillLine(gbkName, {.id = 2}),
         1,
         {},
         [gbkName] {
             // The GBK name is 80 bytes of two-byte characters. A cut at 63 would split the 32nd
             // character, so 31 whole ones remain, 62 bytes.
             EXPECT_EQ(std::string(SKILL_getName(0)), std::string(63, 'n'));
             EXPECT_EQ(std::string(SKILL_getName(1)), gbkName.substr(0, 62));
         }},
        {"a long line is one row, never two",
         "skill.txt",
         longLine + skillLine("after", {.id = 3}),
         1,
         {"[核心]成功读取到 2 条技能数据"},
         [] {
             // The thousand digits stop at the largest int instead of wrapping. That "after" is
             // row 1 shows the long line was not split into two rows.
             EXPECT_EQ(SKILL_getInt(SKILL_getSkillIndex(9), SKILL_COMMENT), 2147483647);
             EXPECT_EQ(SKILL_getSkillIndex(3), 1);
         }},
        {"a skill id at the top of the int range is found",
         "skill.txt",
         skillLine("top", {.id = 2147483647}) + skillLine("low", {.id = 3}),
         1,
         {"[核心]成功读取到 2 条技能数据"},
         [] {
             EXPECT_EQ(SKILL_getSkillIndex(2147483647), 0);
             EXPECT_EQ(SKILL_getSkillIndex(3), 1);
             // Id 4 lies between the two defined ids and has no row.
             EXPECT_EQ(SKILL_getSkillIndex(4), -1);
             // No limit is listed for this skill under job 2, so its own default of 10 applies.
             EXPECT_EQ(SKILL_getMaxLevelForJob(SKILL_getSkillIndex(2147483647), 2), 10);
         }},
        {"a skill id beyond the int range reads as its top",
         "skill.txt",
         skillLine("huge", {.id = 5}).replace(5, 1, "99999999999"),
         1,
         {},
         [] {
             // The replace swaps the character at offset 5, the id right after "huge" and its tab,
             // for 99999999999, which is held at the largest int.
             EXPECT_EQ(SKILL_getSkillIndex(2147483647), 0);
             EXPECT_STREQ(SKILL_getName(0), "huge");
         }},
        {"ids below 1 build no map",
         "skill.txt",
         skillLine("zero", {.id = 0}),
         1,
         {"id error maxid=0"},
         [] {
             // The row is stored and counted, yet it cannot be found by id.
             EXPECT_EQ(SKILL_getSkillNum(), 1);
             EXPECT_EQ(SKILL_getSkillIndex(0), -1);
         }},
        {"an empty skill file",
         "skill.txt",
         "",
         1,
         {"id error maxid=-1", "[核心]成功读取到 0 条技能数据"},
         [] { EXPECT_EQ(SKILL_getSkillNum(), 0); }},
        {"a later duplicate job id wins the map; type 55 reads type 17",
         "jobs.txt",
         jobLine("old", 2, 1) + jobLine("new", 2, 4) + jobLine("other", 4),
         1,
         {"[核心]成功读取到 3 条职业数据"},
         [] {
             EXPECT_STREQ(JOB_getJobName(2), "new");
             EXPECT_EQ(JOB_getJobName(3), nullptr);  // between two defined ids
             const int row = JOB_getJobArrayIndex(2);
             // A job line gives levels for types 0 to 22 only. Type 30 has no column and answers
             // 0, type 55 takes the 7 of type 17, and type 62 answers -1.
             EXPECT_EQ(JOB_getEquipLevel(row, 0), 4);
             EXPECT_EQ(JOB_getEquipLevel(row, 55), 7);
             EXPECT_EQ(JOB_getEquipLevel(row, 30), 0);
             EXPECT_EQ(JOB_getEquipLevel(row, 62), -1);
             EXPECT_STREQ(JOB_getChar(row, JOBS_SYSTEMNAME), "new_sys");
             EXPECT_EQ(JOB_getInt(row, JOBS_COST), 100);
         }},
        {"a job id at the top of the int range is found",
         "jobs.txt",
         jobLine("top", 2147483647) + jobLine("j1", 1),
         1,
         {"[核心]成功读取到 2 条职业数据"},
         [] {
             // The line order decides the rows: the top id comes first and is row 0, job 1 is row
             // 1, and the wide gap between them holds nothing.
             EXPECT_EQ(JOB_getJobArrayIndex(2147483647), 0);
             EXPECT_STREQ(JOB_getJobName(2147483647), "top");
             EXPECT_EQ(JOB_getJobArrayIndex(1), 1);
             EXPECT_EQ(JOB_getJobArrayIndex(2), -1);
         }},
        {"a short job line gives the syntax message",
         "jobs.txt",
         tabs({"short", "x", "1"}) + jobLine("j1", 1),
         1,
         {"[警告]", "语法错误 所在文件:", "所在行:1"},
         [] { EXPECT_EQ(JOBS_jobsNum, 1); }},
        {"a short experience row is skipped with the error tag",
         "skillexp.txt",
         tabs({"2", "0", "5"}) + tabs({"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
         1,
         {"[错误]", "所在行:1"},
         [] {
             // The kept row has an empty id and the values 1 to 11, so level n needs n. Row 2 was
             // the short line, so asking for it gives -1.
             EXPECT_EQ(SKILL_expNum, 1);
             EXPECT_EQ(SKILL_getLevelExp(0, 10), 10);  // an empty id column is 0
             EXPECT_EQ(SKILL_getLevelExp(0, 11), -1);  // beyond maxskilllevel
             EXPECT_EQ(SKILL_getLevelExp(2, 1), -1);
         }},
        {"the same skill and job twice: the first level holds",
         "skilllv.txt",
         tabs({"0", "1", "2", "4"}) + tabs({"0", "1", "2", "9"}) + tabs({"0", "77", "2", "9"}),
         1,
         {"already exist same jobsid data .line[2]"},
         [] { EXPECT_EQ(SKILL_getMaxLevelForJob(SKILL_getSkillIndex(1), 2), 4); }},
        {"more job limits than job rows",
         "skilllv.txt",
         tabs({"0", "1", "1", "2"}) + tabs({"0", "1", "2", "2"}) + tabs({"0", "1", "3", "2"}) +
             tabs({"0", "1", "5", "2"}) + tabs({"0", "1", "6", "2"}) + tabs({"0", "1"}),
         1,
         {"职业等级设定超过可设个数。file:", "line:5", "数据不足", "所在行:6"},
         [] { EXPECT_EQ(SKILL_getMaxLevelForJob(SKILL_getSkillIndex(1), 5), 2); }},
        {"a missing skill file stops start-up", "skill.txt", "", 0, {"skill file open error"}, nullptr},
        {"a missing job file stops start-up", "jobs.txt", "", 0, {"file open error"}, nullptr},
        {"a missing experience file stops start-up", "skillexp.txt", "", 0, {"file open error"}, nullptr},
        {"a missing level file stops start-up", "skilllv.txt", "", 0, {"file open error"}, nullptr},
        {"a missing lineage file stops start-up", "jobs_ancestry.txt", "", 0, {"file open error"}, nullptr},
        {"a missing ride-pet file stops start-up", "ridepet.txt", "", 0, {"file open error"}, nullptr},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool missing = c.result == 0;
        // Restores all standard tables first, so leftovers of the case before cannot affect this
        // one.
        readStandardTables();
        // Ties a file name to the setup key that holds its path and the reader that opens it.
        struct Target {
            const char* file;
            char* key;
            int (*reader)();
        };
        const Target targets[] = {
            {"jobs.txt", SetupConfig.jobsfile, JOBS_readJobsFile},
            {"skill.txt", SetupConfig.skillfile, SKILL_readSkillFile},
            {"skillexp.txt", SetupConfig.skillexpfile, SKILL_readSkillExpFile},
            {"skilllv.txt", SetupConfig.skilllvfile, SKILL_readSkillLvFile},
            {"jobs_ancestry.txt", SetupConfig.jobs_ancestryfile, JOBS_ANCESTRY_readFile},
            {"ridepet.txt", SetupConfig.ridepetfile, TECH_readRidePetFile},
        };
        for (const Target& t : targets) {
            // Compares the text of the names; comparing the two char pointers would not be
            // reliable.
            if (std::string(t.file) != c.file) continue;
            if (missing)
                std::snprintf(t.key, 64, "%s", tmp.file("absent.txt").c_str());
            else
                put(t.key, t.file, c.content);
            std::string out;
            EXPECT_EQ(run(t.reader, &out), c.result);
            for (const std::string& text : c.out) EXPECT_TRUE(printed(out, text)) << text << "\n" << out;
            if (c.check) c.check();
        }
    }
}

// Feeds the same random bytes to every reader. Each must return 1, and the look-ups afterwards
// must survive whatever got stored.
TEST_F(SkillTables, BrokenAndBinaryFilesNeverCrash) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 40; ++round) {
        std::string junk;
        // Sizes run from 0, the empty file, up to 2910 in round 30, then start small again: round
        // 31 gives 3007 % 3000 = 7.
        const int n = round * 97 % 3000;
        for (int i = 0; i < n; ++i) {
            const int b = byte(gen);
            // About a fifth of the bytes become tabs and some become newlines, so the junk splits
            // into columns and lines. Multiples of 5 are tested first: 0 and 10 turn into tabs, 22
            // into a newline. No zero byte ever reaches the file.
            junk.push_back(static_cast<char>(b % 5 == 0 ? '\t' : b % 11 == 0 ? '\n' : b));
        }
        // The end of each round leaves junk in the job, skill and experience tables. Reloading
        // lets the next round test the dependent readers against good jobs and skills.
        readStandardTables();
        put(SetupConfig.skilllvfile, "skilllv.txt", junk);
        put(SetupConfig.jobs_ancestryfile, "jobs_ancestry.txt", junk);
        put(SetupConfig.ridepetfile, "ridepet.txt", junk);
        put(SetupConfig.rebirthfile, "rebirth.txt", junk);
        put(SetupConfig.battlerebirthfile, "battlerebirth.txt", junk);
        EXPECT_EQ(run(SKILL_readSkillLvFile), 1);
        EXPECT_EQ(run(JOBS_ANCESTRY_readFile), 1);
        EXPECT_EQ(run(TECH_readRidePetFile), 1);
        EXPECT_EQ(run(SKILL_readRebirthFile), 1);
        EXPECT_EQ(run(SKILL_readBattleRebirthFile), 1);
        // The base tables get the junk last, after the readers that refer to them have run.
        put(SetupConfig.jobsfile, "jobs.txt", junk);
        put(SetupConfig.skillfile, "skill.txt", junk);
        put(SetupConfig.skillexpfile, "skillexp.txt", junk);
        EXPECT_EQ(run(JOBS_readJobsFile), 1);
        EXPECT_EQ(run(SKILL_readSkillFile), 1);
        EXPECT_EQ(run(SKILL_readSkillExpFile), 1);
        // n bytes hold at most n newlines, so at most n + 1 lines can become rows.
        EXPECT_LE(SKILL_getSkillNum(), n + 1);
        // The results do not matter; the calls only must not read outside the tables. The ids
        // cover negative values, zero, small ones and one far beyond the file.
        for (int id : {-1, 0, 1, 2, 255, 1 << 30}) {
            SKILL_getMaxLevelForJob(SKILL_getSkillIndex(id), id);
            JOB_getJobName(id);
        }
    }
}

TEST_F(SkillTables, LineagesResolveJobsToTheFirstRowAndLowestRank) {
    readStandardTables();
    // The first value is the lineage id, the next ones are its jobs by rank from 1, and the last
    // is the fame limit. "path" so has id 10, job 1 at rank 1, job 2 at ranks 2 and 3, and limit
    // 500.
    auto lineage = [](const std::string& name, std::vector<int> v) {
        std::vector<std::string> c = {name};
        for (int x : v) c.push_back(std::to_string(x));
        return tabs(c);
    };
    put(SetupConfig.jobs_ancestryfile, "jobs_ancestry.txt",
        lineage("path", {10, 1, 2, 2, -1, -1, -1, -1, 1, 2, 3, 4, 5, 6, 7, 500}) +
            lineage("other", {20, 3, 2, -1, -1, -1, 99, -1, 0, 0, 0, 0, 0, 0, 0, 0}) +
            lineage("bad", {30, 88, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0}) +
            tabs({"short", "40", "1"}));
    std::string out;
    // Returns 1 and counts three rows: "bad" is kept in spite of its unknown job, and only the
    // short line is dropped.
    ASSERT_EQ(run(JOBS_ANCESTRY_readFile, &out), 1);
    EXPECT_TRUE(printed(out, "[核心]成功读取到 3 条职业阶等数据")) << out;
    // Job 99 as rank 6 is not checked; job 88 as rank 1 is reported and kept.
    EXPECT_TRUE(printed(out, "not found jobsid. line[3] jobsid[88]")) << out;
    EXPECT_FALSE(printed(out, "jobsid[99]")) << out;
    EXPECT_TRUE(printed(out, "语法错误")) << out;
    EXPECT_EQ(JOB_getAncestryInt(2, JOBS_ANCESTRY_JOBSID1), 88);

    int rank = 0;
    EXPECT_EQ(JOBS_ANCESTRY_findByJobsId(2, &rank), 0);  // in both lineages: the first
    EXPECT_EQ(rank, 2);                                  // twice in it: the lower rank
    EXPECT_EQ(JOBS_ANCESTRY_findByJobsId(3, &rank), 1);
    EXPECT_EQ(rank, 1);
    EXPECT_EQ(JOBS_ANCESTRY_getIdByJobsId(1), 10);
    EXPECT_EQ(JOB_getAncestryInt(0, JOBS_ANCESTRY_FAMELIMIT), 500);
    // Columns run from 0 to 15 and rows from 0 to 2, so column 16 and row 3 both answer -1.
    EXPECT_EQ(JOB_getAncestryInt(0, 16), -1);
    EXPECT_EQ(JOB_getAncestryInt(3, 0), -1);
    // Job 5 exists in the job table but stands in no lineage, which is reported and gives -1.
    EXPECT_EQ(run([] { return JOBS_ANCESTRY_getIdByJobsId(5); }, &out), -1);
    EXPECT_TRUE(printed(out, "not found jobs_ancestry from jobsid [5]")) << out;
    // Unused ranks hold -1; no negative id is a job of any lineage.
    for (int id : {-1, -2, INT32_MIN}) {
        SCOPED_TRACE(id);
        // A marker value: a failed search must leave the caller's rank as it was.
        rank = 77;
        EXPECT_EQ(run([&] { return JOBS_ANCESTRY_findByJobsId(id, &rank); }, &out), -1);
        EXPECT_EQ(rank, 77);
        EXPECT_TRUE(printed(out, "not found jobs_ancestry from jobsid [" + std::to_string(id) + "]")) << out;
        EXPECT_EQ(run([&] { return JOBS_ANCESTRY_getIdByJobsId(id); }), -1);
    }
}

struct TooLargeCase {
    const char* what;
    int jobRows;         // the job row count the skill reader sizes its lists by
    int lines;           // data lines of the skill file
    std::string report;  // the byte count message 764 gives
};

// Sizes that overflow 32 bits must end in a refusal, not in a small allocation that is then
// overrun. The file stays tiny in most cases because the job row count is faked instead.
TEST_F(SkillTables, TooLargeSkillTablesAreRefusedNotWrapped) {
    readStandardTables();
    // Kept so that the faked count can be undone after each read.
    const int realJobRows = JOBS_jobsNum;
    // The smallest number of lines whose records together take more than INT32_MAX bytes.
    const int recordLines = static_cast<int>(INT32_MAX / sizeof(SkillRecord)) + 1;
    // A job list takes 8 bytes per job row. 2^29 rows make 2^32 bytes, which would wrap to 0, and
    // one row more would wrap to 8. 2^28 rows reach 2^32 only with two skill lines. The reported
    // size is held at 2147483647.
    const TooLargeCase cases[] = {
        {"job lists of exactly 2^32 bytes", 1 << 29, 1, "2147483647"},
        {"job lists of 2^32 + 8 bytes", (1 << 29) + 1, 1, "2147483647"},
        {"job lists over two rows", 1 << 28, 2, "2147483647"},
        {"job lists just above the int range", (1 << 28) + 1, 1, "2147483647"},
        {"rows beyond the int range", 1, recordLines, "2147483647"},
    };
    for (const TooLargeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content;
        content.reserve(static_cast<size_t>(c.lines) * 2);
        // One-column lines are enough, as the refusal comes from the number of lines, before their
        // columns count.
        for (int i = 0; i < c.lines; ++i) content += "x\n";
        put(SetupConfig.skillfile, "skill.txt", content);
        // The job table itself still has its real rows, so this number may stand only while the
        // skill reader runs. It is put back before any look-up or freeing.
        JOBS_jobsNum = c.jobRows;
        std::string out;
        EXPECT_EQ(run(SKILL_readSkillFile, &out), 0);
        JOBS_jobsNum = realJobRows;
        EXPECT_TRUE(printed(out, "无法确保内存容量 " + c.report + "\n")) << out;
        // The skills loaded before are gone too: a refused read leaves an empty table, not the old
        // one.
        EXPECT_EQ(SKILL_getSkillNum(), 0);
        EXPECT_EQ(SKILL_getSkillIndex(1), -1);
    }
    // The table reads again as before.
    readStandardTables();
    EXPECT_EQ(SKILL_getSkillIndex(1), 0);
}

TEST_F(SkillTables, JobLimitsOfSkills) {
    readStandardTables();
    const int blade = SKILL_getSkillIndex(1);
    EXPECT_EQ(SKILL_getMaxLevelForJob(blade, 1), 5);   // listed
    EXPECT_EQ(SKILL_getMaxLevelForJob(blade, 2), 10);  // the skill's default
    EXPECT_EQ(SKILL_getMaxLevelForJob(blade, 4), 0);   // no job row, even with a default
    EXPECT_EQ(SKILL_getMaxLevelForJob(blade, 6), 0);   // beyond the job map
    EXPECT_EQ(SKILL_getMaxLevelForJob(blade, -1), 0);
    EXPECT_EQ(SKILL_getMaxLevelForJob(-1, 1), 0);
    // The row count is one past the last row and is refused like -1.
    EXPECT_EQ(SKILL_getMaxLevelForJob(SKILL_getSkillNum(), 1), 0);
    EXPECT_EQ(SKILL_getSkillIndex(99), -1);
    EXPECT_EQ(SKILL_getInt(-1, SKILL_ID), -1);
    // The first argument is a job class, the second a skill row. An unknown row behaves like a
    // skill of class -1, so it matches -1 and not 0.
    EXPECT_EQ(SKILL_isJobSkill(-1, -1), 1);
    EXPECT_EQ(SKILL_isJobSkill(0, -1), 0);
    EXPECT_EQ(SKILL_isJobSkill(-1, blade), 1);  // the skill's job class is -1
    EXPECT_EQ(SKILL_isJobSkill(3, blade), 0);
    SKILL_setPopulation(blade, 12);
    EXPECT_EQ(SKILL_getPopulation(blade), 12);
}

// ---- skill experience -------------------------------------------------------------------------------

TEST_F(SkillTables, ExperienceAddsOneLevelPerCallAndStopsAtTheJobLimit) {
    readStandardTables();
    const int blade = SKILL_getSkillIndex(1);
    Chara* c = skilled(1, 2, 150);
    // Marker values; the 0 checked after the first call shows that the outputs are written even
    // for a skill without stat gains.
    int s = -9, d = -9, i = -9;
    // Far beyond the thresholds of levels 3 and 4: one level.
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 2000, &s, &d, &i), 1);
    EXPECT_EQ(CHAR_getSkillLevel(__FILE__, __LINE__, c, 0), 3);
    // The whole 150 + 2000 is stored, past even the 2100 that level 7 needs. The surplus is not
    // lost, which is why a single point is enough for the next level.
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 2150);
    EXPECT_EQ(named(kFd, "cNE").size(), 1u);
    EXPECT_EQ(s, 0);
    // Any positive amount raises it once more.
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 1, &s, &d, &i), 1);
    EXPECT_EQ(CHAR_getSkillLevel(__FILE__, __LINE__, c, 0), 4);
    // Below the next threshold: stored and sent, no level.
    CHAR_setSkillExp(__FILE__, __LINE__, c, 0, 0);
    clearSent();
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 10, &s, &d, &i), 0);
    // Level 5 needs 1000, so 10 points change only the stored value, but the client is still told.
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 10);
    EXPECT_EQ(named(kFd, "cNE").size(), 1u);
    // Nothing for 0.
    clearSent();
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 0, &s, &d, &i), 0);
    EXPECT_TRUE(named(kFd, "cNE").empty());
    // At job 1's limit of 5 the experience is not stored.
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 0, 5);
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 500, &s, &d, &i), 0);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 10);
    // An unknown job allows nothing.
    c->data[CHAR_MAINJOB] = 0;
    // Job 0 has no row and so a highest level of 0; level 1 is already above it and the 500 points
    // are dropped.
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 0, 1);
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 500, &s, &d, &i), 0);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 10);
    // The top of 32 bits holds.
    c->data[CHAR_MAINJOB] = 2;
    // 2147483000 + 2000 would exceed the largest int by 1353, so the stored value stops there. Job
    // 2 is used because its limit of 10 leaves room above level 1.
    CHAR_setSkillExp(__FILE__, __LINE__, c, 0, 2147483000);
    SKILL_addSkillExp(c, blade, 0, 2000, &s, &d, &i);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 2147483647);
}

struct NegativeLevelCase {
    // result is the number of levels the call reports, newLevel the level left in the slot.
    int level, oldExp, added, result, newLevel;
};

TEST_F(SkillTables, ASlotLevelBelowZeroCountsAsZero) {
    readStandardTables();
    const int blade = SKILL_getSkillIndex(1);
    const NegativeLevelCase cases[] = {
        {-1, 0, 1, 1, 1},         // level 1 needs 0: the level-up to 1
        {-9, 0, 1, 1, 1},         // never read before the row
        {INT32_MIN, 0, 1, 1, 1},  // the lowest level the database can hold
        {0, 0, 1, 1, 1},          // as level 0 itself
    };
    for (const NegativeLevelCase& k : cases) {
        SCOPED_TRACE(k.level);
        Chara* c = skilled(1, k.level, k.oldExp);
        // The three stat outputs are optional and may be null.
        EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, k.added, nullptr, nullptr, nullptr), k.result);
        // The level goes to 1 from any start: a negative one is first taken as 0, so -9 does not
        // climb to -8.
        EXPECT_EQ(CHAR_getSkillLevel(__FILE__, __LINE__, c, 0), k.newLevel);
        EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), k.oldExp + k.added);
    }
    // A job that allows nothing leaves a negative level without experience.
    Chara* c = skilled(1, -1, 0);
    // With a highest level of 0, a level of -1 taken as 0 is already at the limit, so the 5 points
    // are not stored.
    c->data[CHAR_MAINJOB] = 0;
    EXPECT_EQ(SKILL_addSkillExp(c, blade, 0, 5, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(CHAR_getSkillExp(__FILE__, __LINE__, c, 0), 0);
}

struct StatCase {
    // gain is the skill's change per level-up, expectGain the change the call reports, and
    // expectValue the stat afterwards.
    int rank, oldLevel, current, gain, expectGain, expectValue;
};

TEST_F(SkillTables, LevelUpStatGainsStayWithinZeroToHundred) {
    SkillFields gains;
    gains.id = 5;
    gains.stamina = 10;
    gains.dex = -10;
    gains.intel = 2;
    readStandardTables(skillLine("trained", gains));
    const int row = SKILL_getSkillIndex(5);
    // The reported gain is the new value minus the old one after the new one is held to 0 to 100.
    // 95 + 10 is held to 100 and reports 5; -50 + 10 = -40 is raised to 0 and reports 50.
    const StatCase cases[] = {
        {1, 4, 95, 10, 5, 100},  // the level-up to 5
        {1, 6, 50, 10, 10, 60},
        {1, 3, 50, 10, 0, 50},  // the level-up to 4 gives nothing
        {1, 1, 50, 10, 0, 50},
        {0, 6, 50, 10, 0, 50},  // rank 0 never
        {2, 8, 3, -10, -3, 0},
        {1, 6, INT32_MAX, 10, 100 - INT32_MAX, 100},  // far above: back to 100, no wrap
        {1, 6, -50, 10, 50, 0},                       // below 0 with a gain: up to 0
        {2, 8, INT32_MIN, -10, INT32_MAX, 0},         // the gain is cut to the int range
    };
    for (const StatCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "rank " << k.rank << " level " << k.oldLevel);
        // 4500 is what level 10 needs, so one more point triggers a level-up at each level used
        // here.
        Chara* c = skilled(5, k.oldLevel, 4500);
        c->data[CHAR_JOBRANK] = k.rank;
        // The sign of the gain selects the stat under test: stamina raises CHAR_POWER, dex lowers
        // CHAR_DEX. Both apply on a gaining level-up, so the other stat starts at 0 to stay out of
        // the way.
        const bool stamina = k.gain > 0;
        c->data[CHAR_POWER] = stamina ? k.current : 0;
        c->data[CHAR_DEX] = stamina ? 0 : k.current;
        // One below the cap. Charm must reach 100 in every case, rank 0 included, so its rise does
        // not depend on the conditions for the stat gains.
        c->data[CHAR_CHARM] = 99;
        int s = 0, d = 0, i = 0;
        EXPECT_EQ(SKILL_addSkillExp(c, row, 0, 1, &s, &d, &i), 1);
        EXPECT_EQ(stamina ? s : d, k.expectGain);
        EXPECT_EQ(c->data[stamina ? CHAR_POWER : CHAR_DEX], k.expectValue);
        EXPECT_EQ(c->data[CHAR_CHARM], 100);
        EXPECT_EQ(named(kFd, "cNE").size(), 1u);
        SKILL_addSkillExp(c, row, 0, 1, &s, &d, &i);
        EXPECT_EQ(c->data[CHAR_CHARM], 100);  // charm stops at 100
    }
}

TEST_F(SkillTables, CraftingExperienceThroughTheScriptEvent) {
    readStandardTables();
    startScripts();
    const int forge = SKILL_getSkillIndex(2);
    const int gems = SKILL_getSkillIndex(217);
    // A population of 1 keeps the rarity factor full, so the numbers below come from work, level
    // and skill alone.
    SKILL_setPopulation(forge, 1);
    SKILL_setPopulation(gems, 1);
    Chara* c = skilled(2, 4, 0);
    // Operation 1 with work 9 at level 4: 15 points, the full population factor.
    EXPECT_EQ(SKILL_calcProductExp(c, forge, 9, 4, 1), 15);
    // Half the level's worth, and a level below 1 counts as 1.
    EXPECT_EQ(SKILL_calcProductExp(c, forge, 2, 4, 1), 7);
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 0, 0);
    // The work is measured against the level in the slot, here 0 taken as 1, and not against the 4
    // passed in. Work 3 covers it, so the full 15 is paid.
    EXPECT_EQ(SKILL_calcProductExp(c, forge, 3, 4, 1), 15);
    // The skill is not held, or it is at the job's limit.
    EXPECT_EQ(SKILL_calcProductExp(c, gems, 9, 4, 1), 0);
    // The level argument is what meets the job limit. Skill 2 has no entry for job 1, so its
    // default of 10 is the limit.
    EXPECT_EQ(SKILL_calcProductExp(c, forge, 9, 10, 1), 0);
    // Skill 217 pays half as much again.
    CHAR_setSkillId(__FILE__, __LINE__, c, 1, 217);
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 1, 4);
    // 15 x 1.5 = 22.5, cut to 22.
    EXPECT_EQ(SKILL_calcProductExp(c, gems, 9, 4, 1), 22);
    // A registered production event answers for the production skill.
    NPC_Lua_RegisterEvent("ProductSkillExpEvent", "Record");
    // The script's answer of 7 replaces the computed 15, and Seen shows what it was given: the
    // character index, the skill id and the 15 points.
    EXPECT_EQ(SKILL_calcProductExp(c, forge, 9, 4, 1), 7);
    EXPECT_EQ(global("Seen"), std::to_string(c->data[CHAR_INDEX]) + ",2,15");
}

TEST_F(SkillTables, CraftingExperienceOfARareSkillAndTheNoExperienceFlag) {
    SkillFields none;
    none.id = 6;
    none.kind = 2;
    // With this flag the skill pays 0, although it is held, is below its limit and would otherwise
    // earn 15.
    none.expFlag = 1;
    SkillFields common;
    common.id = 7;
    common.kind = 2;
    common.ratio = 100;
    readStandardTables(skillLine("none", none) + skillLine("common", common));
    startScripts();
    Chara* c = skilled(6, 4, 0);
    // A second slot is needed because a skill the character does not hold pays nothing.
    CHAR_setSkillId(__FILE__, __LINE__, c, 1, 7);
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 1, 4);
    EXPECT_EQ(SKILL_calcProductExp(c, SKILL_getSkillIndex(6), 9, 4, 1), 0);
    // A tenth of the population share: the factor stays at its floor of 0.1 (15 x 0.1 = 1.5 gives 1).
    SKILL_setPopulation(SKILL_getSkillIndex(7), 50);
    EXPECT_EQ(SKILL_calcProductExp(c, SKILL_getSkillIndex(7), 9, 4, 1), 1);
}

struct ScriptAnswerCase {
    const char* what;
    int skillId;
    const char* answer;  // what the production event answers; nullptr: no script state
    int expect;
};

TEST_F(SkillTables, CraftingExperienceIsNeverNegativeAndNeverWraps) {
    readStandardTables();
    startScripts();
    SKILL_setPopulation(SKILL_getSkillIndex(2), 1);
    SKILL_setPopulation(SKILL_getSkillIndex(217), 1);
    Chara* c = skilled(2, 4, 0);
    CHAR_setSkillId(__FILE__, __LINE__, c, 1, 217);
    CHAR_setSkillLevel(__FILE__, __LINE__, c, 1, 4);
    NPC_Lua_RegisterEvent("ProductSkillExpEvent", "Record");
    // The extra half for skill 217 is added after the script has answered: 1000000000 becomes
    // 1500000000, while 2000000000 would become 3000000000 and is held at INT32_MAX.
    const ScriptAnswerCase cases[] = {
        {"a negative answer gives nothing", 2, "-5", 0},
        {"a negative answer for skill 217 gives nothing", 217, "-5", 0},
        {"no script state gives nothing", 2, nullptr, 0},
        {"no script state for skill 217 gives nothing", 217, nullptr, 0},
        {"half as much again stops at the top of the int range", 217, "2000000000", INT32_MAX},
        {"half as much again below the top", 217, "1000000000", 1500000000},
        {"an answer is kept as it is", 2, "2000000000", 2000000000},
    };
    for (const ScriptAnswerCase& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.answer) runLua(std::string("Answer = ") + k.answer);
        // Without a script state the callback reports -1, which must not be paid out as
        // experience.
        Script_Lua = k.answer ? L : nullptr;
        std::string out;
        EXPECT_EQ(run([&] { return SKILL_calcProductExp(c, SKILL_getSkillIndex(k.skillId), 9, 4, 1); }, &out),
                  k.expect);
        // Restored for the next case, which may need the script again.
        Script_Lua = L;
    }
}

struct RoundCase {
    double exp;
    bool fever;
    int expect;
};

TEST_F(SkillTables, SkillExperienceCallbackRoundsDoublesAndScales) {
    SkillFields rated;
    // Belongs to job class 600 and pays 200 percent there: 3 points become 6.
    rated.id = 8;
    rated.jobs = 600;
    rated.rate = 200;
    readStandardTables(skillLine("rated", rated));
    startScripts();
    Chara* c = skilled(1, 1, 0);
    const int blade = SKILL_getSkillIndex(1);
    // 0.5 rounds up to 1, while 3.9 is cut to 3. During fever the amount is raised before
    // rounding: 0.3 would give 0 but now gives 1, and 0.2 still falls short. Negative amounts give
    // 0.
    const RoundCase cases[] = {{0.45, false, 0}, {0.5, false, 1}, {3.9, false, 3},
                               {0.3, true, 1},   {0.2, true, 0},  {-2, false, 0}};
    for (const RoundCase& k : cases) {
        SCOPED_TRACE(k.exp);
        // Fever counts as active while its end time lies ahead of NowTime; 0 switches it off.
        c->data[CHAR_FEVERENDTIME] = k.fever ? NowTime.sec + 100 : 0;
        EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(c, blade, k.exp), k.expect);
    }
    c->data[CHAR_FEVERENDTIME] = 0;
    // The rate applies to characters of the skill's job class only.
    EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(c, SKILL_getSkillIndex(8), 3), 3);
    c->data[CHAR_JOBANCESTRY] = 600;
    EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(c, SKILL_getSkillIndex(8), 3), 6);
    // A battle skill fires the battle event; an unknown row fires nothing.
    NPC_Lua_RegisterEvent("BattleSkillExpEvent", "Record");
    EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(c, blade, 4), 7);
    EXPECT_EQ(global("Seen"), std::to_string(c->data[CHAR_INDEX]) + ",1,4");
    // An unknown row hands the amount back unchanged. A null character (-2) and a missing script
    // state (-1) have their own codes, so a caller must treat negative results as errors.
    EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(c, -1, 4), 4);
    EXPECT_EQ(NPC_Lua_NL_SkillExpCallBack(nullptr, blade, 4), -2);
    Script_Lua = nullptr;
    std::string out;
    EXPECT_EQ(run([&] { return NPC_Lua_NL_SkillExpCallBack(c, blade, 4); }, &out), -1);
    EXPECT_TRUE(printed(out, "Script_Lua is NULL")) << out;
    Script_Lua = L;
}

// ---- crafting fame ----------------------------------------------------------------------------------

TEST_F(SkillTables, CraftingFame) {
    readStandardTables();
    Chara* c = skilled(1, 1, 0);
    c->data[CHAR_FAME] = 0;
    c->data[CHAR_FAMEGETVALUE] = 30;
    // A call that grants no fame returns 1, not 0; a call that grants fame returns the amount.
    EXPECT_EQ(JOB_addCraftFame(c, 1), 1);  // job 1 never gains
    EXPECT_EQ(c->data[CHAR_FAME], 0);
    c->data[CHAR_MAINJOB] = 2;
    c->data[CHAR_JOBANCESTRY] = 390;
    // The full 50 is granted although only 30 of the allowance is left: the allowance decides
    // whether fame is given, not how much.
    EXPECT_EQ(JOB_addCraftFame(c, 1), 50);
    EXPECT_EQ(c->data[CHAR_FAME], 50);
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 0);  // -20 raised to 0
    EXPECT_EQ(JOB_addCraftFame(c, 1), 1);      // no allowance left
    EXPECT_EQ(c->data[CHAR_FAME], 50);
    c->data[CHAR_JOBANCESTRY] = 10;
    c->data[CHAR_FAMEGETVALUE] = 100;
    EXPECT_EQ(JOB_addCraftFame(c, 1), 60);
    // This lineage earns 60, so 100 - 60 = 40 stays.
    EXPECT_EQ(c->data[CHAR_FAMEGETVALUE], 40);
    // Fame stands at 110 by now. Even a call without success pulls it down to the new maximum.
    GameRules.maxfame = 20;
    EXPECT_EQ(JOB_addCraftFame(c, 0), 1);  // no success: only the caps
    EXPECT_EQ(c->data[CHAR_FAME], 20);
}

// ---- rebirth and ride pets --------------------------------------------------------------------------

TEST_F(SkillTables, RebirthDefaultsWithoutFiles) {
    std::string out;
    // A missing rebirth file is reported but returns 1, unlike the other tables: built-in defaults
    // take its place.
    EXPECT_EQ(run(SKILL_readRebirthFile, &out), 1);
    EXPECT_TRUE(printed(out, "rebirth file open error")) << out;
    EXPECT_EQ(run(SKILL_readBattleRebirthFile, &out), 1);
    EXPECT_TRUE(printed(out, "battle rebirth file open error")) << out;
    // The default is 80 with a spread of 10 percent, so draws lie between 72 and 88. Many draws
    // are made because one alone would prove little.
    for (int i = 0; i < 200; ++i) {
        const int v = SKILL_getRebirthValue(2, 3, 4);
        EXPECT_GE(v, 72);
        EXPECT_LE(v, 88);
    }
    // Levels 0 and 7 lie outside 1 to 6 and give 100.
    EXPECT_EQ(SKILL_getRebirthValue(2, 0, 4), 100);
    EXPECT_EQ(SKILL_getRebirthValue(2, 7, 4), 100);
    const int32_t* e = SKILL_getRebirthEntry(4, 6);
    ASSERT_NE(e, nullptr);
    // An entry holds kind and level, then three pairs of a value and its spread in percent.
    EXPECT_EQ(std::vector<int32_t>(e, e + 8), (std::vector<int32_t>{4, 6, 360, 10, 65, 10, 130, 10}));
    const int level1[] = {600, 150, 0, 66, 60, 60, 150, 100, 100, 200};
    // The values stand in the even columns, each followed by its spread, hence 2 * p.
    for (int p = 0; p < 10; ++p) EXPECT_EQ(SKILL_getBattleRebirthInt(1, 2 * p), level1[p]) << p;
    EXPECT_EQ(SKILL_getBattleRebirthInt(1, 5), 0);
    EXPECT_EQ(SKILL_getBattleRebirthInt(1, 19), 10);
    const int level2[][2] = {{0, 1200}, {2, 200}, {6, 50}, {14, 110}, {16, 90}};
    for (const auto& [col, v] : level2) EXPECT_EQ(SKILL_getBattleRebirthInt(2, col), v) << col;
    EXPECT_EQ(SKILL_getBattleRebirthInt(7, 0), -1);
}

TEST_F(SkillTables, RebirthFilesReplaceRowsLineByLine) {
    put(SetupConfig.rebirthfile, "rebirth.txt",
        "# kind level values\n" + tabs({"1", "2", "500", "0", "40", "0", "7", "0"}) +
            tabs({"5", "1", "1", "1", "1", "1", "1", "1"}) + tabs({"2", "9", "1", "1", "1", "1", "1", "1"}) +
            tabs({"3", "1", "1"}));
    std::string out;
    EXPECT_EQ(run(SKILL_readRebirthFile, &out), 1);
    EXPECT_TRUE(printed(out, "数据不足")) << out;
    EXPECT_TRUE(printed(out, "所在行:5")) << out;
    EXPECT_EQ(SKILL_getRebirthValue(1, 2, 2), 500);  // spread 0: the value itself
    EXPECT_EQ(SKILL_getRebirthValue(1, 2, 5), 40);
    EXPECT_EQ(SKILL_getRebirthEntry(3, 1)[2], 60);  // the short line left the default

    std::vector<std::string> full;
    // Column n holds n + 1, so a wrong column or row shows at once.
    for (int i = 0; i < 20; ++i) full.push_back(std::to_string(i + 1));
    // Seven lines, one more than maxrebirthlevel, with the second too short. The line's position
    // gives the level, so a short line must still use up its level.
    std::string battle = tabs(full) + tabs({"1", "2"}) + tabs(full);
    for (int i = 0; i < 4; ++i) battle += tabs(full);
    put(SetupConfig.battlerebirthfile, "battlerebirth.txt", battle);
    EXPECT_EQ(run(SKILL_readBattleRebirthFile, &out), 1);
    EXPECT_EQ(SKILL_getBattleRebirthInt(1, 0), 1);
    EXPECT_EQ(SKILL_getBattleRebirthInt(2, 0), 1200);  // the short second line keeps level 2
    EXPECT_EQ(SKILL_getBattleRebirthInt(3, 19), 20);   // the third line is level 3
    // Exactly one error text is expected for the whole file, whichever encoding it is printed in.
    EXPECT_EQ(testenv::countOf(out, gbk("[核心]BattleRebirth数据错误!")) +
                  testenv::countOf(out, "[核心]BattleRebirth数据错误!"),
              1)
        << out;
}

struct SpreadCase {
    // Index of the value in the entry; its spread is in the next column.
    int column;
    int low, high;   // the bounds of every draw
    bool bothSigns;  // draws fall below and above 0
};

TEST_F(SkillTables, ExtremeRebirthSpreadsStayWithinTheIntRange) {
    // Pairs the smallest and largest ints as values and spreads, to reach every point where the
    // percentage arithmetic could overflow.
    put(SetupConfig.rebirthfile, "rebirth.txt",
        tabs({"1", "1", "1", "2147483647", "1", "-2147483648", "1000", "-10"}) +
            tabs({"2", "1", "2147483647", "2147483647", "-2147483648", "2147483647", "5", "0"}));
    ASSERT_EQ(run(SKILL_readRebirthFile), 1);
    struct Kind {
        int kind;
        SpreadCase c;
    };
    // With value 1 and the largest spread, the percentage runs from 100 - 2147483647 to 100 +
    // 2147483647. Divided by 100 and cut toward zero, that gives -21474835 to 21474837.
    const Kind cases[] = {
        {1, {2, -21474835, 21474837, true}},   // spread at the top: 100 + spread is beyond an int
        {1, {4, -21474835, 21474837, true}},   // spread at the bottom: 100 - spread is beyond an int
        {1, {6, 900, 1100, false}},            // a negative spread draws as its size
        {2, {2, INT32_MIN, INT32_MAX, true}},  // the product is cut to the int range
        {2, {4, INT32_MIN, INT32_MAX, true}},
    };
    for (const Kind& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " column " << k.c.column);
        bool below = false, above = false;
        for (int i = 0; i < 200; ++i) {
            const int v = SKILL_getRebirthValue(k.kind, 1, k.c.column);
            EXPECT_GE(v, k.c.low);
            EXPECT_LE(v, k.c.high);
            // Bounds alone would also pass if every draw stuck at one end, so both signs must turn
            // up.
            below |= v < 0;
            above |= v > 0;
        }
        if (k.c.bothSigns) {
            EXPECT_TRUE(below);
            EXPECT_TRUE(above);
        }
    }
    // The last pair of the same row has spread 0 and stays exact beside its extreme neighbours.
    EXPECT_EQ(SKILL_getRebirthValue(2, 1, 6), 5);
}

TEST_F(SkillTables, RidePets) {
    put(SetupConfig.ridepetfile, "ridepet.txt",
        "# image low high\n" + tabs({"101000", "100", "190"}) + tabs({"101001"}) +
            tabs({"101002", "-1", "0"}) + tabs({"101000", "1", "1"}));
    std::string out;
    EXPECT_EQ(run(TECH_readRidePetFile, &out), 1);
    EXPECT_TRUE(printed(out, "所在行:3")) << out;
    // The duplicate image keeps its own row and is counted, though the look-up stops at the first;
    // only the short line is left out.
    EXPECT_EQ(TECH_ridePetNum, 3);
    const int row = TECH_getRidePetRow(101000);
    EXPECT_EQ(row, 0);  // the first row of an image
    EXPECT_EQ(TECH_getRidePetInt(row, 2), 190);
    // This -1 is the value from the file. A column outside the row also answers -1, so the result
    // alone does not tell the two apart.
    EXPECT_EQ(TECH_getRidePetInt(TECH_getRidePetRow(101002), 1), -1);
    EXPECT_EQ(TECH_getRidePetRow(101001), -1);
    EXPECT_EQ(TECH_getRidePetInt(row, 3), -1);
}

}  // namespace
