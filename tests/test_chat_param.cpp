// The game-master commands that set the game master's own values on a fixture world: each command
// line as the dispatcher hands it on, the replies the game master's client gets in order, and the
// value stored; an account off the debugger list gets nothing and changes nothing; bad argument
// texts never crash and keep the stated bounds.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/chat_magic.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "skill/jobs.h"
#include "skill/jobs_ancestry.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// These numbers name connections: SetUp puts the game master on 1, a second character goes on 2,
// and the fixture's readers take the same number to pick whose sent lines to look at.
constexpr int kGmFd = 1;
constexpr int kPlayerFd = 2;
// The colour of some replies. The chat lines built here without a colour compare as colour 0,
// which the setjob test uses to tell an accepted job from a refusal.
constexpr int kYellow = 4;

// The tab goes before each column except the first, so {"a", "b"} becomes "a\tb\n" with no tab
// left hanging at the end.
std::string tabs(const std::vector<std::string>& cols) {
    std::string out;
    for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
    return out + "\n";
}

// A job line: name, second name, id, kind, cost, fame, five skills, 23 equip levels, five levels.
std::string jobLine(const std::string& name, int id) {
    // Six leading columns, then 5 + 23 + 5 more, give 39 columns. The counts must stay in step
    // with the layout the job reader expects, since columns are told apart by position alone.
    std::vector<std::string> c = {name, name + "_sys", std::to_string(id), "1", "100", "10"};
    for (int i = 0; i < 5; ++i) c.push_back("-1");
    for (int t = 0; t < 23; ++t) c.push_back("3");
    for (int i = 0; i < 5; ++i) c.push_back("0");
    return tabs(c);
}

// A lineage line: name, id, seven job ids, seven rates, fame limit.
std::string lineageLine(const std::string& name, int id, std::vector<int> jobs) {
    std::vector<std::string> c = {name, std::to_string(id)};
    // Short lists are filled up with -1 to seven ids, so {1, 2} becomes 1, 2, -1, -1, -1, -1, -1;
    // ids beyond the seventh would be dropped. The list is taken by value, so the caller's copy
    // stays as it was.
    jobs.resize(7, -1);
    for (int j : jobs) c.push_back(std::to_string(j));
    // Eight zeros cover the seven rates and the fame limit together, which makes 2 + 7 + 8 = 17
    // columns.
    for (int i = 0; i < 8; ++i) c.push_back("0");
    return tabs(c);
}

// Sets up one listed game master in freshly built tables, runs command lines as that character and
// reads back what its client was sent. Tests compare those lines with texts taken from the same
// catalogue the commands use, then look at the stored slots directly.
class ChatParam : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The tables made by the base fixture are ended before they are built again with this
        // test's own sizes. This has to come before player(), because the rebuild would take away
        // a character created earlier.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(6, 6, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        ASSERT_EQ(ITEM_initItemArray(16), 1);
        TRANSLATE_load(nullptr);
        // The list holds the game master's account name. Being on it is what counts: the
        // CHAR_DEBUGGER value set further down does not open the commands to an account that is
        // missing here.
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        // The expected bounds in the tests follow from these settings: gold stops at 10000 with a
        // value of 1 here, and the fame allowance stops at 800 * 6 = 4800. Changing a setting
        // means changing those numbers too.
        GameRules.maxgoldhave = 1;
        GameRules.fameoneday = 800;
        GameRules.famemaxday = 6;
        // This mode is a global and not part of a character, so it is reset here and again in
        // TearDown to keep one test's morph from reaching the next.
        MorphTestMode = 0;
        gm = player(kGmFd, "Gm", 10, 10);
        gm->data[CHAR_DEBUGGER] = 1;
        gm->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        // The loop writes each slot number from CHAR_VITAL up to CHAR_MAGIC, so it relies on the
        // base values lying next to each other in the slot order.
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) gm->data[s] = 1500;
        gm->data[CHAR_LV] = 10;
        gm->data[CHAR_FACEIMAGENUMBER] = 30000;
        // This comes after the base values are in place, since the maxima that the hp, fp and heal
        // tests compare against are calculated from them.
        CHAR_updateParameters(gm);
    }
    // What this class built is released first and the base fixture's teardown runs last. The job
    // tables are freed after every test, including those that did not call readJobs.
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        JOBS_freeTable();
        JOBS_ANCESTRY_freeTable();
        ITEM_endItemArray();
        MorphTestMode = 0;
        chartest::CharFixture::TearDown();
    }

    // Runs a command line as the chat hands a bracketed line on, and the chat lines the client got.
    std::vector<Zdr> run(Chara* who, const std::string& line, std::string* console = nullptr) {
        // Clearing first means that the returned lines, and whatever a test later reads through
        // sent(), names() or systemMessages(), belong to this one command.
        clearSent();
        // The console output is captured for the length of the call only. It is thrown away unless
        // the caller passes a string to receive it.
        const std::string out = maptest::captured([&] { CHATMAGIC_dispatch(who, line.c_str(), 1); });
        if (console) *console = out;
        return zdr(who->data[CHAR_FD]);
    }
    // Expected replies are looked up by message id, so a changed wording in the catalogue does not
    // break the tests that only care which message was sent.
    static std::string msg(int id) { return TRANSLATE_getText(id); }
    static std::string format(int id, int a) {
        char buf[512];
        // The result becomes a std::string as part of the return, while buf still exists, so the
        // caller is not left with a pointer into this function's stack.
        return TRANSLATE_format(buf, sizeof buf, id, a);
    }
    static std::string format(int id, int a, int b) {
        char buf[512];
        return TRANSLATE_format(buf, sizeof buf, id, a, b);
    }
    // A pet of the game master with base values enough for real maxima; its pet position.
    int givePet(Chara* owner) {
        Chara* pet = CHAR_takeFreeEntry(1);
        // The ASSERT macros can only be used in functions returning void, so this helper, which
        // returns a position, has to use EXPECT.
        EXPECT_NE(pet, nullptr);
        CHAR_initChara(pet, CHAR_TYPEPET);
        pet->data[CHAR_USE] = 1;
        pet->data[CHAR_LV] = 5;
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) pet->data[s] = 1000;
        const int position = CHAR_addPet(owner, pet);
        EXPECT_GE(position, 0);
        // The update comes after the level and base values are set, so that the pet has maxima
        // above zero for heal to fill up.
        CHAR_updateParameters(pet);
        return position;
    }
    // Loads three jobs and two lineages chosen for the setjob cases. Job 2 stands in both
    // lineages, so the expected lineage 10 shows that the first match wins; job 5 is in neither;
    // job 3 does not exist at all.
    void readJobs() {
        const std::string jobs = tmp.file("jobs.txt");
        const std::string lineages = tmp.file("jobs_ancestry.txt");
        testenv::writeFile(jobs, jobLine("novice", 1) + jobLine("fighter", 2) + jobLine("hermit", 5));
        testenv::writeFile(lineages, lineageLine("warriors", 10, {1, 2}) + lineageLine("others", 20, {2}));
        std::snprintf(SetupConfig.jobsfile, sizeof SetupConfig.jobsfile, "%s", jobs.c_str());
        std::snprintf(SetupConfig.jobs_ancestryfile, sizeof SetupConfig.jobs_ancestryfile, "%s",
                      lineages.c_str());
        // Jobs are read before the lineages that refer to them by id. A failing ASSERT in here
        // leaves only the lambda, so the calling test goes on with the failure recorded.
        maptest::captured([] {
            ASSERT_EQ(JOBS_readJobsFile(), 1);
            ASSERT_EQ(JOBS_ANCESTRY_readFile(), 1);
        });
    }

    Chara* gm = nullptr;
};

// ---- the one-value commands ----------------------------------------------------------------------

TEST_F(ChatParam, EachCommandStoresItsValueWithItsBoundsAndRepliesTheStoredValue) {
    // The rows run in order on one character and lean on each other: the refused setinjury rows
    // expect the 26 stored before them, and updatedp expects the 77 from dp. The bracketed number
    // is the value divided by 100 and cut towards zero, so 1999 gives 19 and -250 gives -2. The
    // injury reply's second number matches a division by 25 rounded up: 1 gives 1, 26 gives 2, 75
    // gives 3. The row with 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32
    // bits.
    const struct {
        const char* line;
        std::vector<Zdr> replies;
        int slot;
        int value;
    } cases[] = {
        {"level 500", {line("lv = 500")}, CHAR_LV, 500},
        {"gold 999999999", {line("gold = 10000")}, CHAR_GOLD, 10000},
        {"gold -5", {line("gold = 0")}, CHAR_GOLD, 0},
        {"gold 99999999999999", {line("gold = 10000")}, CHAR_GOLD, 10000},
        {"gold 1234 and more", {line("gold = 1234")}, CHAR_GOLD, 1234},
        {"vital 1234", {line("vital = 1234 ( 12)")}, CHAR_VITAL, 1234},
        {"str 250", {line("str = 250 ( 2)")}, CHAR_STR, 250},
        {"tgh 1999", {line("tgh = 1999 ( 19)")}, CHAR_TOUGH, 1999},
        {"quick 100", {line("quick = 100 ( 1)")}, CHAR_QUICK, 100},
        {"magic -250", {line("magic = -250 ( -2)")}, CHAR_MAGIC, -250},
        {"lvup 7", {line("LevelUpPoint = 7")}, CHAR_LEVELUPPOINT, 7},
        {"stamina 40", {line("stamina = 40")}, CHAR_POWER, 40},
        {"dex 41", {line("dex = 41")}, CHAR_DEX, 41},
        {"int 42", {line("intelligence = 42")}, CHAR_INTELLIGENCE, 42},
        {"exp 123456", {line("exp = 123456")}, CHAR_EXP, 123456},
        {"getfame 10000", {line("FameGetValue=4800 ", kYellow)}, CHAR_FAMEGETVALUE, 4800},
        {"getfame -3", {line("FameGetValue=0 ", kYellow)}, CHAR_FAMEGETVALUE, 0},
        {"getfame 50 60", {line("FameGetValue=50 ", kYellow)}, CHAR_FAMEGETVALUE, 50},
        {"dp 77", {line("dp = 77")}, CHAR_DUELPOINT, 77},
        {"charm 250", {line("Charm=100 ", kYellow)}, CHAR_CHARM, 100},
        {"charm -20", {line("Charm=-20 ", kYellow)}, CHAR_CHARM, -20},
        {"luck 0", {line("Luck=1 ", kYellow)}, CHAR_LUCK, 1},
        {"luck 9", {line("Luck=5 ", kYellow)}, CHAR_LUCK, 5},
        {"luck 3", {line("Luck=3 ", kYellow)}, CHAR_LUCK, 3},
        {"sick 30", {line("sick = 30")}, CHAR_SICKLEVEL, 30},
        {"setinjury 26", {line(format(594, 26, 2))}, CHAR_INJURY, 26},
        {"setinjury 101", {line(msg(590))}, CHAR_INJURY, 26},
        {"setinjury -1", {line(msg(590))}, CHAR_INJURY, 26},
        {"setinjury 4294967297", {line(msg(590))}, CHAR_INJURY, 26},
        {"setinjury 100", {line(format(594, 100, 4))}, CHAR_INJURY, 100},
        {"setinjury 75", {line(format(594, 75, 3))}, CHAR_INJURY, 75},
        {"setinjury 1", {line(format(594, 1, 1))}, CHAR_INJURY, 1},
        {"setinjury", {line(format(594, 0, 0))}, CHAR_INJURY, 0},
        {"checkfame 5", {}, CHAR_FAME, 0},
        {"updatedp", {line("DP list Update")}, CHAR_DUELPOINT, 77},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(gm, c.line), c.replies) << c.line;
        EXPECT_EQ(gm->data[c.slot], c.value) << c.line;
    }
    // The accepted luck rows leave the current time in this slot. The comparison holds because
    // NowTime still has the value it had when they ran.
    EXPECT_EQ(gm->data[CHAR_LASTTIMESETLUCK], NowTime.sec);
    EXPECT_EQ(gm->data[CHAR_DISPLAYFLG] & 1, 1);
}

// The status lines of each command with the fields they carry: "aPc:<mask>", "UU:<mask>",
// "IsSy <position>:<mask>" (masks as the client reads them), the other lines by name.
TEST_F(ChatParam, EachCommandSendsItsStatusFieldsInOrder) {
    // Without the job tables the setjob row would be refused and would send no "jv" line.
    readJobs();
    // The charm and heal rows expect a line for a pet, so the game master has to carry one before
    // the table runs.
    const int pet = givePet(gm);
    // These helpers turn a numeric mask into the text form found in the sent lines, so the table
    // below can be written and checked as bits.
    const auto apc = [](int mask) { return "aPc:" + chartest::b62(mask); };
    const auto uu = [](int mask) { return "UU:" + chartest::b62(mask); };
    const auto isSy = [&](int mask) { return "IsSy " + std::to_string(pet) + ":" + chartest::b62(mask); };
    // The masks can be read as bits. The five base values share 0xF0004 and add one bit each: 0x20
    // for vital, 0x40 for str, 0x80 for tgh, 0x100 for quick and 0x200 for magic, which also
    // carries 0x10. The injury row has the same mask as quick. For heal, 10 is 2 | 8, the bits
    // that hp and fp send separately.
    const struct {
        const char* line;
        std::vector<std::string> sent;
    } cases[] = {
        {"level 20", {"zdr", apc(0x8000)}},
        {"gold 5", {"zdr", apc(134217728)}},
        {"hp 5", {"zdr", apc(2)}},
        {"fp 5", {"zdr", apc(8)}},
        {"vital 1600", {"zdr", apc(0xF0024)}},
        {"str 1600", {"zdr", apc(0xF0044)}},
        {"tgh 1600", {"zdr", apc(0xF0084)}},
        {"quick 1600", {"zdr", apc(0xF0104)}},
        {"magic 1600", {"zdr", apc(0xF0214)}},
        {"lvup 3", {"zdr", "kg"}},
        {"stamina 40", {"zdr", apc(0x400)}},
        {"dex 41", {"zdr", apc(0x800)}},
        {"int 42", {"zdr", apc(0x1000)}},
        {"exp 43", {"zdr", apc(0x2000)}},
        {"fame 100", {"Zd", apc(0x400000)}},
        {"getfame 5", {"zdr"}},
        {"dp 5", {"zdr", uu(2048)}},
        {"charm 60", {"zdr", apc(0x200000), isSy(0x8000)}},
        {"luck 2", {"zdr", apc(0x200000)}},
        {"setinjury 30", {"zdr", apc(0xF0104), uu(4096)}},
        {"heal", {apc(10), uu(4096), isSy(40), "zdr"}},
        {"sick 5", {"zdr"}},
        {"morph 1", {"Zd"}},
        {"changeface 12", {uu(0x10000)}},
        {"setjob 2", {"zdr", "jv"}},
        {"updatedp", {"zdr"}},
        {"checkfame", {}},
    };
    for (const auto& c : cases) {
        // The returned chat lines are ignored here, because the loop below reads everything the
        // client was sent, chat lines included, to check the order across kinds.
        run(gm, c.line);
        std::vector<std::string> got;
        for (const std::string& l : sent(kGmFd)) {
            const auto f = chartest::fields(l);
            const std::string& name = f[0];
            if (name == "aPc" || name == "UU") {
                const std::string text = chartest::unescape(f.at(1));
                // The mask is the part before the first bar. If there is no bar, find returns npos
                // and the whole text is kept.
                got.push_back(name + ":" + text.substr(0, text.find('|')));
            } else if (name == "IsSy") {
                // This line carries the pet position in field 1, so its mask text sits one field
                // further on than in the other two kinds.
                const std::string text = chartest::unescape(f.at(2));
                got.push_back("IsSy " + std::to_string(chartest::decodeInt(f[1])) + ":" +
                              text.substr(0, text.find('|')));
            } else if (name != "rU") {  // the recalculation's own item-slot refresh
                got.push_back(name);
            }
        }
        // Comparing whole vectors catches a missing line, an extra one and a wrong order alike.
        EXPECT_EQ(got, c.sent) << c.line;
    }
}

TEST_F(ChatParam, PointsAboveTheMaximaComeDownToThemAndTheReplyShowsWhatIsKept) {
    // Both maxima are noted before any command runs, so the last check can tell whether the level
    // command recalculated them.
    const int maxHp = gm->data[CHAR_MAXHP];
    const int maxFp = gm->data[CHAR_MAXFP];
    // With a maximum of 1, the later "hp 1" could not be told apart from a value that was cut down
    // to the maximum.
    ASSERT_GT(maxHp, 1);
    EXPECT_EQ(run(gm, "hp 99999999"), std::vector<Zdr>{line("hp = " + std::to_string(maxHp))});
    EXPECT_EQ(gm->data[CHAR_HP], maxHp);
    EXPECT_EQ(run(gm, "hp 1"), std::vector<Zdr>{line("hp = 1")});
    EXPECT_EQ(run(gm, "fp 99999999"), std::vector<Zdr>{line("fp = " + std::to_string(maxFp))});
    // The level is stored without any recalculation: the maxima stay those of the old level.
    EXPECT_EQ(run(gm, "level 500"), std::vector<Zdr>{line("lv = 500")});
    EXPECT_EQ(gm->data[CHAR_MAXHP], maxHp);
}

TEST_F(ChatParam, FameIsASystemLine) {
    run(gm, "fame 100");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{"fame = 100"});
    EXPECT_TRUE(zdr(kGmFd).empty());
    EXPECT_EQ(gm->data[CHAR_FAME], 100);
    // Going from 100 down to 99 shows that the command stores the number it is given; adding to
    // the fame or keeping the higher value would give another reply.
    run(gm, "fame 99");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{"fame = 99"});
}

TEST_F(ChatParam, CharmAndHealReachEveryPetOfThePlayer) {
    const int first = givePet(gm);
    const int second = givePet(gm);
    Chara* a = CHAR_getPet(gm, first);
    Chara* b = CHAR_getPet(gm, second);
    run(gm, "charm 60");
    // One line per carried pet is expected, so two pets give exactly two.
    EXPECT_EQ(named(kGmFd, "IsSy").size(), 2u);

    // The damage is spread out so that each repair is seen by itself: one pet lacks hp, the other
    // fp. The display flag is cleared so that its low bit can only have been set by heal.
    gm->data[CHAR_HP] = 1;
    gm->data[CHAR_FP] = 0;
    gm->data[CHAR_INJURY] = 40;
    gm->data[CHAR_DISPLAYFLG] = 0;
    a->data[CHAR_HP] = 1;
    b->data[CHAR_FP] = 0;
    a->data[CHAR_INJURY] = 30;
    EXPECT_EQ(run(gm, "heal"), std::vector<Zdr>{line("healing completed.")});
    EXPECT_EQ(gm->data[CHAR_HP], gm->data[CHAR_MAXHP]);
    EXPECT_EQ(gm->data[CHAR_FP], gm->data[CHAR_MAXFP]);
    EXPECT_EQ(gm->data[CHAR_INJURY], 0);
    EXPECT_EQ(gm->data[CHAR_DISPLAYFLG] & 1, 1);
    for (Chara* pet : {a, b}) {
        EXPECT_EQ(pet->data[CHAR_HP], pet->data[CHAR_MAXHP]);
        EXPECT_EQ(pet->data[CHAR_FP], pet->data[CHAR_MAXFP]);
        // Without this check the two equalities above could hold with zero on both sides.
        EXPECT_GT(pet->data[CHAR_MAXHP], 0);
    }
    EXPECT_EQ(a->data[CHAR_INJURY], 30);  // the pets' injury stays
    EXPECT_EQ(names(kGmFd), (std::vector<std::string>{"aPc", "UU", "IsSy", "IsSy", "zdr"}));
}

TEST_F(ChatParam, MorphSelectsTheTestModeAndSaysWhichOne) {
    // Numbers other than 0, 1 and 2 end up as mode 3, including -1. 4294967296 is 2^32, which
    // would turn into 0 if it were cut to 32 bits, so its row proves that it is treated as too
    // large. The bare word counts as 0.
    const struct {
        const char* line;
        int mode;
        int message;
    } cases[] = {
        {"morph 1", 1, 1828},  {"morph 2", 2, 1829}, {"morph 7", 3, 1830},          {"morph 0", 0, 1827},
        {"morph -1", 3, 1830}, {"morph", 0, 1827},   {"morph 4294967296", 3, 1830},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(gm, c.line).empty()) << c.line;
        EXPECT_EQ(MorphTestMode, c.mode) << c.line;
        EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{msg(c.message)}) << c.line;
    }
    // In the loop the expected text comes from the catalogue itself, so it would match whatever
    // the catalogue held. This pins one message to its exact bytes.
    EXPECT_EQ(
        msg(1830),
        "\xB1\xE4\xC9\xED\xA1\xA2\xB1\xE4\xD7\xB0\xBE\xF8\xB6\xD4\xCA\xA7\xB0\xDC\xC4\xA3\xCA\xBD\xA1\xA3");
}

TEST_F(ChatParam, ChangeFaceTakesOnlyANumberAboveZero) {
    // The last entry has two spaces, so its first field is empty and the 12 behind it is not used.
    // The answer to a refusal carries the current face, which is still the 30000 from SetUp.
    for (const char* bad : {"changeface 0", "changeface", "changeface -4", "changeface  12"}) {
        EXPECT_TRUE(run(gm, bad).empty()) << bad;
        EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{format(1849, 30000)}) << bad;
        EXPECT_EQ(gm->data[CHAR_FACEIMAGENUMBER], 30000) << bad;
    }
    EXPECT_TRUE(run(gm, "changeface 30012").empty());
    // An accepted number is answered with neither a chat line nor a system line; the stored slot
    // is the evidence here.
    EXPECT_TRUE(systemMessages(kGmFd).empty());
    EXPECT_EQ(gm->data[CHAR_FACEIMAGENUMBER], 30012);
}

TEST_F(ChatParam, MetamoShowsTheNewImageToThoseAround) {
    // The onlooker must be standing nearby before the command runs, because the new image is sent
    // at that moment to the clients around.
    Chara* onlooker = player(kPlayerFd, "Onlooker", 12, 12);
    run(gm, "metamo 100250");
    EXPECT_TRUE(zdr(kGmFd).empty());
    EXPECT_TRUE(systemMessages(kGmFd).empty());
    // All three image slots have to change together; checking only the base image would miss one
    // that kept the old number.
    for (int slot : {CHAR_BASEIMAGENUMBER, CHAR_BASEBASEIMAGENUMBER, CHAR_ORIGINALIMAGENUMBER})
        EXPECT_EQ(gm->data[slot], 100250) << slot;
    const auto seen = named(kPlayerFd, "nsY");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("100250"), std::string::npos) << seen[0];
    // The onlooker's own image is 100000 plus its connection number, 100002, and must not be
    // touched by someone else's command.
    EXPECT_EQ(onlooker->data[CHAR_BASEIMAGENUMBER], 100000 + kPlayerFd);
}

TEST_F(ChatParam, SetJobFindsRankAndLineageOrRefusesAnUnknownJob) {
    readJobs();
    // The rank is the job's place in its lineage counted from 0, so in {1, 2} job 1 has rank 0 and
    // job 2 has rank 1. A job without a lineage is still accepted, with -1 for both. The refused
    // rows expect 5, -1, -1 because the accepted row before them left those values, so the order
    // of the rows matters.
    const struct {
        const char* line;
        std::vector<Zdr> replies;
        int job, rank, lineage;
        int notFound;  // console lines saying no lineage lists the job
    } cases[] = {
        {"setjob 2", {line("Job = 2 Job_Ancestry = 10 JobRank=1")}, 2, 1, 10, 0},
        {"setjob 1", {line("Job = 1 Job_Ancestry = 10 JobRank=0")}, 1, 0, 10, 0},
        {"setjob 5", {line("Job = 5 Job_Ancestry = -1 JobRank=-1")}, 5, -1, -1, 2},
        {"setjob 3", {line(msg(591), kYellow)}, 5, -1, -1, 0},
        {"setjob -1", {line(msg(591), kYellow)}, 5, -1, -1, 0},
        {"setjob 99999999999", {line(msg(591), kYellow)}, 5, -1, -1, 0},
        {"setjob", {line(msg(591), kYellow)}, 5, -1, -1, 0},
        {"setjob  2", {line(msg(591), kYellow)}, 5, -1, -1, 0},  // an empty first field
    };
    for (const auto& c : cases) {
        std::string console;
        EXPECT_EQ(run(gm, c.line, &console), c.replies) << c.line;
        EXPECT_EQ(gm->data[CHAR_MAINJOB], c.job) << c.line;
        EXPECT_EQ(gm->data[CHAR_JOBRANK], c.rank) << c.line;
        EXPECT_EQ(gm->data[CHAR_JOBANCESTRY], c.lineage) << c.line;
        int found = 0;
        // Each search starts one character after the last hit, which counts every occurrence. Job
        // 5 is expected to produce the notice twice for one command.
        for (size_t at = console.find("not found jobs_ancestry from jobsid [5]"); at != std::string::npos;
             at = console.find("not found jobs_ancestry from jobsid [5]", at + 1))
            ++found;
        EXPECT_EQ(found, c.notFound) << c.line << ": " << console;
        // Only accepted jobs answer in colour 0; the yellow refusals are left out, as they have no
        // "jv" line to expect.
        if (!c.replies.empty() && c.replies[0].color == 0) {
            EXPECT_EQ(named(kGmFd, "jv").size(), 1u) << c.line;
        }
    }
}

// ---- who may use them, and bad input -------------------------------------------------------------

const char* const kCommands[] = {
    "level",   "gold",      "hp",   "fp",   "vital",  "str",       "tgh",        "quick", "magic",    "lvup",
    "stamina", "dex",       "int",  "exp",  "fame",   "checkfame", "getfame",    "dp",    "updatedp", "charm",
    "luck",    "setinjury", "heal", "sick", "metamo", "morph",     "changeface", "setjob"};

// Every slot one of the commands writes.
std::vector<int32_t> watched(const Chara* c) {
    // Values are copied in a fixed slot order, so two snapshots of one character can be compared
    // directly. The morph mode is a global outside these slots and needs its own check.
    std::vector<int32_t> out;
    for (int slot : {CHAR_BASEIMAGENUMBER,
                     CHAR_BASEBASEIMAGENUMBER,
                     CHAR_LV,
                     CHAR_HP,
                     CHAR_FP,
                     CHAR_VITAL,
                     CHAR_STR,
                     CHAR_TOUGH,
                     CHAR_QUICK,
                     CHAR_MAGIC,
                     CHAR_LUCK,
                     CHAR_LASTTIMESETLUCK,
                     CHAR_INJURY,
                     CHAR_EXP,
                     CHAR_LEVELUPPOINT,
                     CHAR_MAINJOB,
                     CHAR_JOBRANK,
                     CHAR_JOBANCESTRY,
                     CHAR_FACEIMAGENUMBER,
                     CHAR_GOLD,
                     CHAR_POWER,
                     CHAR_DEX,
                     CHAR_INTELLIGENCE,
                     CHAR_CHARM,
                     CHAR_FAME,
                     CHAR_FAMEGETVALUE,
                     CHAR_SICKLEVEL,
                     CHAR_DUELPOINT,
                     CHAR_ORIGINALIMAGENUMBER,
                     CHAR_DISPLAYFLG})
        out.push_back(c->data[slot]);
    return out;
}

TEST_F(ChatParam, AnAccountOffTheListGetsNoReplyAndChangesNothing) {
    readJobs();
    Chara* p = player(kPlayerFd, "Other", 14, 14);
    p->data[CHAR_DEBUGGER] = 1;  // slot 251 grants nothing off the list
    p->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) p->data[s] = 1500;
    CHAR_updateParameters(p);
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    for (const char* command : kCommands) {
        // The snapshot is renewed for each command, so a change is reported under the command that
        // made it.
        const std::vector<int32_t> before = watched(p);
        clearSent();
        // Each command is spoken once with the password and once without. The lines go through
        // CHAR_talk and not run(), so the way from a typed line to the dispatcher is covered as
        // well.
        for (const std::string& text :
             {std::string("P|[pw ") + command + " 2]", std::string("P|[") + command + " 2]"})
            maptest::captured([&] { CHAR_talk(p, text.c_str(), 0, 1, 0); });
        EXPECT_TRUE(zdr(kPlayerFd).empty()) << command;
        EXPECT_TRUE(systemMessages(kPlayerFd).empty()) << command;
        EXPECT_TRUE(named(kPlayerFd, "aPc").empty()) << command;
        EXPECT_EQ(watched(p), before) << command;
        EXPECT_EQ(MorphTestMode, 0) << command;
    }
    // SetupConfig outlives this test, so the password is removed again for those that follow.
    SetupConfig.chatmagicpasswd[0] = '\0';
}

TEST_F(ChatParam, BadArgumentTextsNeverCrashAndKeepTheBounds) {
    readJobs();
    givePet(gm);
    const std::string longWord(200, '9');
    const std::string longText(200, 'x');
    // The numbers sit at the edges of 32 bits: 4294967296 is 2^32 and -2147483649 is one below the
    // smallest int. The blank texts test missing fields, the long words test buffers and
    // conversions, and "%s%d%n" would do damage if it were ever used as a format string.
    const std::vector<std::string> args = {"",
                                           " ",
                                           "   ",
                                           "\t",
                                           "99999999999999999999",
                                           "-99999999999999999999",
                                           "4294967296",
                                           "-2147483649",
                                           "-1",
                                           "abc",
                                           longWord,
                                           longText,
                                           "1 " + longWord,
                                           longWord + " 1",
                                           "%s%d%n",
                                           std::string(300, '7')};
    // 28 commands with 16 texts give 448 runs on the same character. State carries over between
    // them, so the bounds are checked after each run and not only after the command that owns the
    // value.
    for (const char* command : kCommands) {
        for (const std::string& a : args) {
            const std::string text = std::string(command) + " " + a;
            const std::vector<Zdr> replies = run(gm, text);
            EXPECT_LE(replies.size(), 1u) << text;
            EXPECT_GE(gm->data[CHAR_GOLD], 0) << text;
            EXPECT_LE(gm->data[CHAR_GOLD], 10000) << text;
            // Zero is let through although luck stores at least 1, because this check also runs
            // for the commands that come before the first luck.
            EXPECT_GE(gm->data[CHAR_LUCK], 0) << text;
            EXPECT_LE(gm->data[CHAR_LUCK], 5) << text;
            EXPECT_GE(gm->data[CHAR_INJURY], 0) << text;
            EXPECT_LE(gm->data[CHAR_INJURY], 100) << text;
            // Charm has no lower bound here: negative values are stored as given, as with -20 in
            // the table of single commands.
            EXPECT_LE(gm->data[CHAR_CHARM], 100) << text;
            EXPECT_GE(gm->data[CHAR_FAMEGETVALUE], 0) << text;
            EXPECT_LE(gm->data[CHAR_FAMEGETVALUE], 4800) << text;
            EXPECT_GE(MorphTestMode, 0) << text;
            EXPECT_LE(MorphTestMode, 3) << text;
        }
    }
    EXPECT_EQ(CHAR_getPet(gm, 0) != nullptr, true);
}

TEST_F(ChatParam, WithoutALiveConnectionTheValueIsStoredAndNothingIsSent) {
    // The record and its connection number stay as they are and only the connection is marked
    // unused. The handlers are then called directly with their argument text, without the
    // dispatcher.
    ConnectTable[kGmFd].use = 0;
    clearSent();
    CHAR_CHAT_DEBUG_level(gm, "42");
    CHAR_CHAT_DEBUG_luck(gm, "4");
    CHAR_CHAT_DEBUG_morph(gm, "2");
    // None of the commands' own lines; the recalculation's item-slot refresh is not theirs.
    for (const std::string& name : names(kGmFd)) EXPECT_EQ(name, "rU");
    EXPECT_EQ(gm->data[CHAR_LV], 42);
    EXPECT_EQ(gm->data[CHAR_LUCK], 4);
    EXPECT_EQ(MorphTestMode, 2);
    // The connection is marked as used again before TearDown runs, which leaves it as SetUp made
    // it.
    ConnectTable[kGmFd].use = 1;
}

TEST_F(ChatParam, CharmLuckAndFameAllowanceLeaveARecordOutsideTheTableAlone) {
    // This record does not come from the character table. Being static, it would keep its values
    // if the test ran again in the same process, so it is cleared first.
    static Chara stray;
    std::memset(&stray, 0, sizeof stray);
    // The starting values differ from the numbers passed below, so a store would show up in the
    // checks.
    stray.data[CHAR_LUCK] = 3;
    stray.data[CHAR_CHARM] = 7;
    stray.data[CHAR_FAMEGETVALUE] = 9;
    clearSent();
    CHAR_CHAT_DEBUG_luck(&stray, "5");
    CHAR_CHAT_DEBUG_charm(&stray, "50");
    CHAR_CHAT_DEBUG_getfame(&stray, "20");
    EXPECT_EQ(stray.data[CHAR_LUCK], 3);
    EXPECT_EQ(stray.data[CHAR_CHARM], 7);
    EXPECT_EQ(stray.data[CHAR_FAMEGETVALUE], 9);
    // The clearing left this at 0, so a luck command that stamped the time before turning the
    // record away would be noticed.
    EXPECT_EQ(stray.data[CHAR_LASTTIMESETLUCK], 0);
}

TEST_F(ChatParam, EveryReplyHasItsCatalogueText) {
    for (int id : {590, 591, 594, 599, 1827, 1828, 1829, 1830, 1849}) EXPECT_FALSE(msg(id).empty()) << id;
    // Other tests build their expected text with the same format call and would not notice a
    // message that dropped its number. These two look for the number itself.
    EXPECT_NE(format(594, 26, 2).find("26"), std::string::npos);
    EXPECT_NE(format(1849, 30012).find("30012"), std::string::npos);
}

}  // namespace
