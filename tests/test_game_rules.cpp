// Game rules of "dravo.cf": defaults, bounds, the line and comment rules and the list getters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "support/test_env.h"

namespace {

// Checks what CONFIG_readGameRules puts into the global GameRules for a missing, a hand-written
// and a sample rule file, and what the single getters return. Each test works in a temporary
// directory of its own, because the reader takes dravo.cf from the working directory. A test body
// writes that file or leaves it out, reads the rules and compares the fields; TearDown then
// releases them and goes back to the old directory. GameRules is shared by the whole process, so a
// test that reads twice releases the first rules in between.
class GameRulesTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. The path names no file, so the expected values don't
    // depend on an installed message file.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }

    void SetUp() override {
        char cwd[4096];
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes its
        // dravo.cf into the directory the run was started from.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        // EveryBoundedRuleKeepsItsBounds has already released its rules when this runs, so the
        // release has to accept a second call with no read in between.
        CONFIG_releaseGameRules();
        (void)chdir(oldCwd_.c_str());
    }

    // Replaces dravo.cf with the given text and reads it at once. It doesn't release earlier
    // rules; a test that calls it again does that first.
    void readWith(const std::string& content) {
        testenv::writeFile(dir_.file("dravo.cf"), content);
        // The directory in this path is not where the file lies. The values written above can be
        // found only if the reader uses the working directory.
        CONFIG_readGameRules("/opt/dravo/bin/dravo");
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the process has
    // already left the directory when the object goes.
    testenv::TempDir dir_;
    std::string oldCwd_;
};

TEST_F(GameRulesTest, NoFileGivesDefaults) {
    CONFIG_readGameRules("./dravo");
    // The directory part of the program path is dropped: "./dravo" gives "dravo".
    EXPECT_STREQ(ServerProgramName, "dravo");
    EXPECT_STREQ(SetupConfig.configfilename, "setup.cf");
    EXPECT_EQ(GameRules.sleepms, 10);
    EXPECT_EQ(GameRules.maxlevel, 130);
    EXPECT_EQ(GameRules.loginnum, 5);
    EXPECT_STREQ(GameRules.luafile, "lua/init.lua");
    EXPECT_STREQ(GameRules.loginpointfile, "data/loginPoints.yml");
    EXPECT_STREQ(GameRules.suitfile, "data/suitset.txt");
    EXPECT_EQ(GameRules.embeddedkeshsv, 1);
    EXPECT_EQ(GameRules.logpacket, 0);
    EXPECT_EQ(GameRules.extbagpage, 0);
    EXPECT_EQ(GameRules.defaultbagsize, 28);
    EXPECT_EQ(GameRules.minfame, -2000);
    EXPECT_DOUBLE_EQ(GameRules.criticalrate, 1.5);
    EXPECT_FLOAT_EQ(GameRules.comborate, 0.1f);
    // A fatal check, since the loop below compares exactly five entries and would only add noise
    // if the count were wrong.
    ASSERT_EQ(GameRules.duelmapnum, 5);
    const int duel[5] = {1401, 33221, 43131, 59545, 59553};
    for (int i = 0; i < 5; i++) EXPECT_EQ(GameRules.duelmap[i], duel[i]);
    // The entry after the last map is -1, so a reader of the list can stop at duelmapnum or at the
    // first -1.
    EXPECT_EQ(GameRules.duelmap[5], -1);
    EXPECT_EQ(GameRules.tohelosmapnum, 2);
    EXPECT_EQ(GameRules.assassinjobs, (std::set<int>{50, 150}));
    EXPECT_EQ(GameRules.sealjobs, (std::set<int>{90}));
    // From the fourth entry on the value stays 95, the same shape that a list shorter than the
    // array gives: its last value fills the rest.
    const int rankUp[7] = {20, 50, 70, 95, 95, 95, 95};
    for (int i = 0; i < 7; i++) EXPECT_EQ(GameRules.rank_up_lv[i], rankUp[i]);
    EXPECT_FLOAT_EQ(GameRules.petstrrate[2], 2.7f);
    EXPECT_FLOAT_EQ(GameRules.charmagrate[6], -0.3f);
    EXPECT_EQ(GameRules.equipmax[EQUIPMAX_LUCK], 5);
    EXPECT_EQ(GameRules.equipmax[EQUIPMAX_INTELLIGENCE], 100);
    EXPECT_EQ(GameRules.equipmax[EQUIPMAX_RSS], 500);
    // Fatal, because the checks below read through this pointer.
    ASSERT_NE(GameRules.randomshotdamage, nullptr);
    // The number is the highest valid index, not the count of values: with 3, the entries 0 to 3
    // can be read, which makes four. A loop over the values has to include the index
    // randomshotdamagenum itself.
    EXPECT_EQ(GameRules.randomshotdamagenum, 3);
    EXPECT_FLOAT_EQ(GameRules.randomshotdamage[0], 0.45f);
    EXPECT_FLOAT_EQ(GameRules.randomshotdamage[3], 0.05f);
    const int lotteryGold[6] = {20000, 2600, 1200, 600, 16, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(GameRules.lotterygoldrate[i], lotteryGold[i]);
}

TEST_F(GameRulesTest, Bounds) {
    // All but one of these values lie outside their range. surprisalratemode = 1 is inside it and
    // differs from the default 0, so it shows that a permitted value gets through unchanged.
    readWith(
        "sleepms = 500\nbankpage = 0\nextbagpage = 7\nmaxlevel = -5\ninitfame = -5\nmaxskillnum = 40\n"
        "maxloyalty = 150\nconsumptionratemode = -3\nskillsuccessprobmode = 5\nsurprisalratemode = 1\n"
        "defaultloyalty = 101\nmaxcounter = -1\nmaxpoolgoldhave = 0\n");
    EXPECT_EQ(GameRules.sleepms, 100);
    EXPECT_EQ(GameRules.bankpage, 1);
    EXPECT_EQ(GameRules.extbagpage, 4);
    // The file doesn't set this; it follows from the bag pages after they were bounded. No page
    // gives 28 and four pages give 108, which fits 20 more for each page. Computed from the
    // unbounded 7 it would be larger, so the order of the two steps matters.
    EXPECT_EQ(GameRules.defaultbagsize, 108);
    EXPECT_EQ(GameRules.maxlevel, 1);     // to minimum
    // Two kinds of lower bound exist. The -5 of maxlevel became the minimum 1, not its default
    // 130, while the same -5 here gives back the default.
    EXPECT_EQ(GameRules.initfame, 1000);  // to default
    EXPECT_EQ(GameRules.maxskillnum, 30);
    EXPECT_EQ(GameRules.maxloyalty, 100);
    EXPECT_EQ(GameRules.consumptionratemode, 0);
    EXPECT_EQ(GameRules.skillsuccessprobmode, 1);
    EXPECT_EQ(GameRules.surprisalratemode, 1);
    EXPECT_EQ(GameRules.defaultloyalty, 100);
    EXPECT_EQ(GameRules.maxcounter, 0);
    EXPECT_EQ(GameRules.maxpoolgoldhave, 100);

    // The second read fills the same global, so what the first one set up is released before it.
    CONFIG_releaseGameRules();
    readWith("bankpage = 12\nsleepms = -1\n");
    // Together with the 1 above, this shows a range of 1 to 9. Since the first matching line in a
    // file wins, 9 also shows that the second file replaced the first and was not appended to it.
    EXPECT_EQ(GameRules.bankpage, 9);
    EXPECT_EQ(GameRules.sleepms, -1);  // a negative pause skips the sleep: kept
}

TEST_F(GameRulesTest, LineAndCommentRules) {
    // The line is 1117 characters long without its line end. It stands before the short
    // maxskilllevel line, so if it were accepted as a match, the 7 would never be seen.
    std::string longLine = "maxskilllevel = 5" + std::string(1100, '0') + "\n";
    // The keys are looked up one by one, so the order of lines matters only between lines of the
    // same key, and for what stands below the section line.
    readWith(
        "; a comment line\n"
        "   MAXLEVEL   =   99   # trailing comment\n"
        "maxlevel = 50\n"                         // the first matching line wins
        "luafile = \"lua/main.lua\" ; comment\n"  // enclosing quotes removed
        "suitfile = \"data/a#b;c.txt\"\n"         // "#" and ";" inside quotes stay
        "loginnum = \"7\"\n"                      // an integer in quotes gives 0
        "trainrate = 010\n"                       // octal
        "cap241 = 0x10\n"                         // hexadecimal
        "fevermax =\n"                            // empty value: default
        "fevermax = 3\n"                          // never reached: the empty line stopped the search
        "no equals sign here\n" +
        longLine +  // passed over
        "maxskilllevel = 7\n"
        "[section]\n"
        "sleepms = 55\n");  // below a section line: not found
    // One line covers several rules: leading blanks, a key in capitals, blanks around the equals
    // sign and a comment after the value. The later maxlevel = 50 has no effect.
    EXPECT_EQ(GameRules.maxlevel, 99);
    EXPECT_STREQ(GameRules.luafile, "lua/main.lua");
    EXPECT_STREQ(GameRules.suitfile, "data/a#b;c.txt");
    // A value that is present but isn't a number counts as 0; it does not fall back to the default
    // 5, as a missing or empty one does.
    EXPECT_EQ(GameRules.loginnum, 0);
    // The leading 0 selects base 8, so 010 is 8. Someone who pads a decimal number with zeros gets
    // a different value.
    EXPECT_EQ(GameRules.trainrate, 8);
    EXPECT_EQ(GameRules.cap241, 16);
    EXPECT_EQ(GameRules.fevermax, 6);
    // 7 is below the default 10 and is still kept. So the 10 that a far too small value gives in
    // EveryBoundedRuleKeepsItsBounds is the default, not the lowest permitted value.
    EXPECT_EQ(GameRules.maxskilllevel, 7);
    EXPECT_EQ(GameRules.sleepms, 10);
}

TEST_F(GameRulesTest, LineEnds) {
    // CR only, LFCR, and CRCR (an empty line between) all split lines.
    readWith("maxlevel=40\rsleepms=20\n\rloginnum=3\r\rcap241=9");
    EXPECT_EQ(GameRules.maxlevel, 40);
    // This is the check that proves the split at a lone CR: without it, sleepms would be part of
    // the maxlevel line and keep its default 10.
    EXPECT_EQ(GameRules.sleepms, 20);
    EXPECT_EQ(GameRules.loginnum, 3);
    // The last line has no line end at all and still counts.
    EXPECT_EQ(GameRules.cap241, 9);
}

TEST_F(GameRulesTest, ListsArraysAndSets) {
    std::string many;
    // Gives "0,1,2,...,149" with a comma before every entry but the first. Each value equals its
    // index, so a shifted or dropped entry would show.
    for (int i = 0; i < 150; i++) many += (i ? "," : "") + std::to_string(i);
    std::string manyFloats;
    // The std::string around "1" is needed, because two character pointers can't be added.
    for (int i = 0; i < 300; i++) manyFloats += (i ? "," : "") + std::string("1");
    readWith(
        "rank_up_lv = 10,20\n"
        "sealrarerate = 1,2,3,4,5\n"
        "duelmap = 1401,,33221,\n"  // empty entries carry no value
        "tohelosmap = " +
        many +
        "\n"  // more entries than room
        "assassinjobs = 5, 3, -1, 3\n"
        "charvitrate = \"1.5,2\"\n"
        "petvitrate = ,\n"  // no value at all: the default row
        "randomshotdamage = " +
        manyFloats +
        "\n"
        "equipmax_luck = \"7\"\n"  // quotes are not removed here
        "equipmax_adm = 0x20\n");
    // Two values for seven places: 10 goes to the first, and the last value given, 20, is repeated
    // through the rest.
    const int rank[7] = {10, 20, 20, 20, 20, 20, 20};
    for (int i = 0; i < 7; i++) EXPECT_EQ(GameRules.rank_up_lv[i], rank[i]);
    EXPECT_EQ(GameRules.sealrarerate[0], 1);
    EXPECT_EQ(GameRules.sealrarerate[2], 3);
    // "1401,,33221," has four entries, two of them empty. The empty ones take no place, so 33221
    // moves up to index 1 and the -1 follows directly.
    ASSERT_EQ(GameRules.duelmapnum, 2);
    EXPECT_EQ(GameRules.duelmap[0], 1401);
    EXPECT_EQ(GameRules.duelmap[1], 33221);
    EXPECT_EQ(GameRules.duelmap[2], -1);
    // The 150 entries don't fit, so the list is cut at its capacity and the first ones are kept in
    // order: index 99 holds 99.
    EXPECT_EQ(GameRules.tohelosmapnum, GAMERULES_INTLIST_MAX);
    EXPECT_EQ(GameRules.tohelosmap[99], 99);
    // The four entries 5, 3, -1, 3 leave two: the -1 is dropped, the second 3 is a duplicate, and
    // the blanks after the commas don't matter.
    EXPECT_EQ(GameRules.assassinjobs, (std::set<int>{3, 5}));
    // Here the enclosing quotes are removed before the split. With the quote still in front, the
    // first number would not read as 1.5.
    EXPECT_FLOAT_EQ(GameRules.charvitrate[0], 1.5f);
    EXPECT_FLOAT_EQ(GameRules.charvitrate[6], 2.0f);
    // A list that holds only a comma counts as not given, so the defaults stay and the row is not
    // filled with zeros.
    EXPECT_FLOAT_EQ(GameRules.petvitrate[0], 8.0f);
    // 300 values were given and 256 are kept. As with the default row, the number is the last
    // index, 255.
    EXPECT_EQ(GameRules.randomshotdamagenum, 255);
    EXPECT_FLOAT_EQ(GameRules.randomshotdamage[255], 1.0f);  // never more values than the count names
    // The quote stops the conversion at once, which gives 0 and not the default 5.
    EXPECT_EQ(GameRules.equipmax[EQUIPMAX_LUCK], 0);
    EXPECT_EQ(GameRules.equipmax[EQUIPMAX_ADM], 32);
}

TEST_F(GameRulesTest, DuelMapSwitchedOff) {
    // The option wins over the list: with duelmapopt = 0 the three maps written here are not
    // taken, and neither are the five default ones.
    readWith("duelmapopt = 0\nduelmap = 1,2,3\n");
    EXPECT_EQ(GameRules.duelmapnum, 0);
    // The whole array is checked, not just the first entry, so nothing remains behind the first -1
    // for code that goes by index.
    for (int i = 0; i < GAMERULES_INTLIST_MAX; i++) ASSERT_EQ(GameRules.duelmap[i], -1);
}

TEST_F(GameRulesTest, Getters) {
    readWith("a = 250\nname = '  quoted  '\nlist=\nmismatched = \"x'\n");
    int v = 0;
    // The two results differ: the return value is the number from the file, 250, while v receives
    // the bounded one, 100. A caller that uses the return value works with an unbounded number.
    EXPECT_EQ(CONFIG_getIntBounded("a", 1, &v, 0, 100, 0), 250);  // value before the maximum
    EXPECT_EQ(v, 100);
    // A key that isn't in the file returns the default that was passed in.
    EXPECT_EQ(CONFIG_getIntBounded("missing", 7, &v, 10, 0, 1), 7);
    char buf[8];
    // The key is found whatever its case. The result tells where the text came from: 1 for the
    // file, 0 for the default.
    EXPECT_EQ(CONFIG_getString("A", buf, sizeof buf, "def"), 1);
    EXPECT_STREQ(buf, "250");
    EXPECT_EQ(CONFIG_getString("missing", buf, sizeof buf, "a-long-default"), 0);
    // The buffer has 8 bytes, so 7 characters and the terminating zero fit. The cut is not
    // reported: the result is 0, as for any default.
    EXPECT_STREQ(buf, "a-long-");  // cut to capacity - 1
    EXPECT_EQ(CONFIG_getString("missing", buf, sizeof buf, nullptr), 0);
    // Without a default the buffer is emptied. Otherwise it would still hold "a-long-" from the
    // call before.
    EXPECT_STREQ(buf, "");
    char path[32];
    EXPECT_EQ(CONFIG_getPath("name", path, sizeof path, nullptr), 1);
    // Blanks are trimmed only outside the quotes; those inside belong to the value and stay when
    // the pair of single quotes is removed.
    EXPECT_STREQ(path, "  quoted  ");
    EXPECT_EQ(CONFIG_getPath("mismatched", path, sizeof path, nullptr), 1);
    // The opening and closing quotes are of different kinds and so form no pair; both stay in the
    // value.
    EXPECT_STREQ(path, "\"x'");
    int list[GAMERULES_INTLIST_MAX] = {-1, -1};
    // The array is not cleared when there is nothing to store, so a caller has to fill it with its
    // own end marker first, as is done here with -1.
    EXPECT_EQ(CONFIG_getIntList("list", "", list), 0);  // empty: untouched
    EXPECT_EQ(list[0], -1);
    // An array, not a pointer to a literal, so that the text may be changed in place. The trimmed
    // text is taken from the returned pointer, and the blank between the words stays.
    char text[] = " \t trim me \t\n";
    EXPECT_STREQ(CONFIG_trim(text), "trim me");
}

TEST_F(GameRulesTest, SampleFile) {
    // The sample is copied into the test's directory, where the reader looks for it.
    testenv::writeFile(dir_.file("dravo.cf"), testenv::readFile(std::string(DRAVO_SAMPLE_DIR) + "/dravo.cf"));
    CONFIG_readGameRules("dravo");
    EXPECT_EQ(GameRules.sleepms, 10);
    EXPECT_STREQ(GameRules.luafile, "lua/init.lua");
    EXPECT_STREQ(GameRules.explistfile, "data/explist.txt");
    // This is the check that proves the sample was read: the default is 0. The other values tested
    // here equal the defaults and would also pass without a file.
    EXPECT_EQ(GameRules.useexplist, 1);
    EXPECT_EQ(GameRules.embeddedkeshsv, 1);
}

// Every integer rule without a file: its default, whatever kind of rule reads it.
TEST_F(GameRulesTest, EveryIntegerRuleHasItsDefault) {
    CONFIG_readGameRules("dravo");
    struct Case {
        const char* key;
        // A pointer into the global GameRules, so the comparison sees the value the field has at
        // that moment.
        const int32_t* field;
        int expected;
    };
    const Case cases[] = {
        {"loginnum", &GameRules.loginnum, 5},
        {"maxlevel", &GameRules.maxlevel, 130},
        {"useexplist", &GameRules.useexplist, 0},
        {"useenemyexplist", &GameRules.useenemyexplist, 0},
        {"usepartyexplist", &GameRules.usepartyexplist, 0},
        {"baseexprate", &GameRules.baseexprate, 1},
        {"battleskillexprate", &GameRules.battleskillexprate, 1},
        {"productskillexprate", &GameRules.productskillexprate, 1},
        {"charuppoint", &GameRules.charuppoint, 4},
        {"petuppoint", &GameRules.petuppoint, 1},
        {"checkfplp0gold", &GameRules.checkfplp0gold, 1},
        {"fplpprice", &GameRules.fplpprice, 1},
        {"lpprice", &GameRules.lpprice, 1},
        {"fevermax", &GameRules.fevermax, 6},
        {"feveroneday", &GameRules.feveroneday, 1},
        {"maxgoldhave", &GameRules.maxgoldhave, 1},
        {"maxpoolgoldhave", &GameRules.maxpoolgoldhave, 100},
        {"initcharm", &GameRules.initcharm, 60},
        {"initsta", &GameRules.initsta, 50},
        {"initdex", &GameRules.initdex, 50},
        {"initint", &GameRules.initint, 50},
        {"initcharskillslot", &GameRules.initcharskillslot, 10},
        {"initfame", &GameRules.initfame, 1000},
        {"maxfame", &GameRules.maxfame, 200999},
        {"minfame", &GameRules.minfame, -2000},
        {"fameoneday", &GameRules.fameoneday, 800},
        {"famemaxday", &GameRules.famemaxday, 6},
        {"anitcheatingflg", &GameRules.anitcheatingflg, 1},
        {"highspeedblock", &GameRules.highspeedblock, 1},
        {"highspeedmovenum", &GameRules.highspeedmovenum, 20},
        {"useheadcoverlist", &GameRules.useheadcoverlist, 0},
        {"usechannel", &GameRules.usechannel, 1},
        {"usepettrainmax", &GameRules.usepettrainmax, 0},
        {"maxloyalty", &GameRules.maxloyalty, 100},
        {"chardeleteflg", &GameRules.chardeleteflg, 1},
        {"stallflg", &GameRules.stallflg, 1},
        {"stallmax", &GameRules.stallmax, 100},
        {"maxskillnum", &GameRules.maxskillnum, 15},
        {"maxtechlevel", &GameRules.maxtechlevel, 11},
        {"maxcraftskilllevel", &GameRules.maxcraftskilllevel, 11},
        {"maxrebirthlevel", &GameRules.maxrebirthlevel, 6},
        {"maxskilllevel", &GameRules.maxskilllevel, 10},
        {"maxallocpoint", &GameRules.maxallocpoint, 63},
        {"maxcounter", &GameRules.maxcounter, 10},
        {"tohelosopt", &GameRules.tohelosopt, 1},
        {"duelmapopt", &GameRules.duelmapopt, 1},
        {"criticaldmgmode", &GameRules.criticaldmgmode, 0},
        {"pethelpchecklevel", &GameRules.pethelpchecklevel, 1},
        {"globaldexrearrangeratepve", &GameRules.globaldexrearrangeratepve, 10},
        {"globaldexrearrangeratepvp", &GameRules.globaldexrearrangeratepvp, 10},
        {"magicbasedesired", &GameRules.magicbasedesired, 123},
        {"magicbasedesiredpet", &GameRules.magicbasedesiredpet, 123},
        {"magicdesiredperlv", &GameRules.magicdesiredperlv, 20},
        {"magicdesiredperlvpet", &GameRules.magicdesiredperlvpet, 20},
        {"magicbaseadm", &GameRules.magicbaseadm, 10},
        {"magicadmperlv", &GameRules.magicadmperlv, 30},
        {"checktoheloslevel", &GameRules.checktoheloslevel, 1},
        {"cap241", &GameRules.cap241, 241},
        {"trainrate", &GameRules.trainrate, 10},
        {"sleepms", &GameRules.sleepms, 10},
        {"defaultloyalty", &GameRules.defaultloyalty, 60},
        {"bankpage", &GameRules.bankpage, 1},
        {"sealmaxnormaljobrate", &GameRules.sealmaxnormaljobrate, 4},
        {"mergeinjuryrate", &GameRules.mergeinjuryrate, 100},
        {"gatherinjuryrate", &GameRules.gatherinjuryrate, 200},
        {"petdropbpmax", &GameRules.petdropbpmax, 200},
        {"extbagpage", &GameRules.extbagpage, 0},
        {"lotterypetfastmode", &GameRules.lotterypetfastmode, 0},
        {"lotterygoldfastmode", &GameRules.lotterygoldfastmode, 0},
        {"lotteryitemfastmode", &GameRules.lotteryitemfastmode, 0},
        {"lootmode", &GameRules.lootmode, 0},
        {"dungeonclrcheck", &GameRules.dungeonclrcheck, 1},
        {"embeddedkeshsv", &GameRules.embeddedkeshsv, 1},
        {"magiccrit", &GameRules.magiccrit, 0},
        {"magiccritrate", &GameRules.magiccritrate, 100},
        {"magicmaxsumattr", &GameRules.magicmaxsumattr, 0},
        {"magicattrrate", &GameRules.magicattrrate, 35},
        {"attackattrrate", &GameRules.attackattrrate, 30},
        {"attackmaxsumattr", &GameRules.attackmaxsumattr, 0},
        {"avglvmode", &GameRules.avglvmode, 0},
        {"logpacket", &GameRules.logpacket, 0},
        {"petpickchecklv", &GameRules.petpickchecklv, 5},
        {"savemazemap", &GameRules.savemazemap, 0},
        {"packet_ver", &GameRules.packet_ver, 0},
        {"judgeitemlvcheck", &GameRules.judgeitemlvcheck, 1},
        {"repairitemlvcheck", &GameRules.repairitemlvcheck, 1},
        {"statusresistancemode", &GameRules.statusresistancemode, 0},
        {"defaultbagsize", &GameRules.defaultbagsize, 28},
        {"consumptionratemode", &GameRules.consumptionratemode, 0},
        {"skillsuccessprobmode", &GameRules.skillsuccessprobmode, 0},
        {"surprisalratemode", &GameRules.surprisalratemode, 0},
    };
    // A failed check doesn't end the loop, and the key is printed with it, so one run names every
    // rule whose default is wrong.
    for (const Case& c : cases) EXPECT_EQ(*c.field, c.expected) << c.key;
}

TEST_F(GameRulesTest, EveryRealAndTextRuleHasItsDefault) {
    CONFIG_readGameRules("dravo");
    struct RealCase {
        const char* key;
        // Holds a copy, unlike the pointers in the integer table, so the rules have to be read
        // before the table is built.
        double value;
        double expected;
    };
    const RealCase reals[] = {
        {"criticalrate", GameRules.criticalrate, 1.5},
        {"assassinnormalrate", GameRules.assassinnormalrate, 0.7},
        {"magicmaxmagicpowerrate", GameRules.magicmaxmagicpowerrate, 0.8},
        {"magicmaxmagicpowerratepet", GameRules.magicmaxmagicpowerratepet, 0.8},
        {"magicmaxmagicadmrate", GameRules.magicmaxmagicadmrate, 0.4},
        {"magicmaxmagicadmratepet", GameRules.magicmaxmagicadmratepet, 0.2},
        {"poisondamagerate", GameRules.poisondamagerate, 0.2},
        {"drunkdamagerate", GameRules.drunkdamagerate, 0.05},
        {"cap241rate", GameRules.cap241rate, 0.3},
        {"comborate", GameRules.comborate, static_cast<double>(0.1f)},
        {"trainjobrate", GameRules.trainjobrate, 1.0},
        {"magiccritdmgrate", GameRules.magiccritdmgrate, 1.25},
    };
    // comborate is expected as 0.1f widened to double, about 0.1000000015. The double 0.1 is too
    // far from that for this comparison and would fail.
    for (const RealCase& c : reals) EXPECT_DOUBLE_EQ(c.value, c.expected) << c.key;
    struct TextCase {
        const char* key;
        const char* value;
        const char* expected;
    };
    const TextCase texts[] = {
        {"explistfile", GameRules.explistfile, "data/explist.txt"},
        {"loginpointfile", GameRules.loginpointfile, "data/loginPoints.yml"},
        {"passivefile", GameRules.passivefile, "data/passive.yml"},
        {"itemmaterialextfile", GameRules.itemmaterialextfile, "data/itemmaterial.yml"},
        {"skillgroupfile", GameRules.skillgroupfile, "data/skillgroup.yml"},
        {"petstylefile", GameRules.petstylefile, "data/petStyle.yml"},
        {"enemyexplistfile", GameRules.enemyexplistfile, "data/enemyexplist.txt"},
        {"partyexplistfile", GameRules.partyexplistfile, "data/partyexplist.txt"},
        {"headcoverlistfile", GameRules.headcoverlistfile, "data/headcover.txt"},
        {"itemlimitfile", GameRules.itemlimitfile, "data/itemlimit.txt"},
        {"suitfile", GameRules.suitfile, "data/suitset.txt"},
        {"luafile", GameRules.luafile, "lua/init.lua"},
    };
    // The text belongs to the rules now loaded, so it is compared here, before TearDown releases
    // them.
    for (const TextCase& c : texts) EXPECT_STREQ(c.value, c.expected) << c.key;
}

// Each bounded rule, given a value below every minimum and one above every maximum.
TEST_F(GameRulesTest, EveryBoundedRuleKeepsItsBounds) {
    struct Case {
        const char* key;
        const int32_t* field;
        int defaultValue;
        int belowMinimum;  // what -99999999 becomes
        int aboveMaximum;  // what 99999999 becomes
    };
    // 99999999 in the last column means that the rule has no upper bound up to that value. minfame
    // is capped at 0, so it can't become positive, and both extremes of maxloyalty end at 100.
    const Case cases[] = {
        {"loginnum", &GameRules.loginnum, 5, 0, 99999999},
        {"maxlevel", &GameRules.maxlevel, 130, 1, 99999999},
        {"useexplist", &GameRules.useexplist, 0, 0, 99999999},
        {"useenemyexplist", &GameRules.useenemyexplist, 0, 0, 99999999},
        {"usepartyexplist", &GameRules.usepartyexplist, 0, 0, 99999999},
        {"baseexprate", &GameRules.baseexprate, 1, 1, 99999999},
        {"battleskillexprate", &GameRules.battleskillexprate, 1, 1, 99999999},
        {"productskillexprate", &GameRules.productskillexprate, 1, 1, 99999999},
        {"charuppoint", &GameRules.charuppoint, 4, 1, 99999999},
        {"petuppoint", &GameRules.petuppoint, 1, 1, 99999999},
        {"checkfplp0gold", &GameRules.checkfplp0gold, 1, 1, 99999999},
        {"fplpprice", &GameRules.fplpprice, 1, 1, 99999999},
        {"lpprice", &GameRules.lpprice, 1, 1, 99999999},
        {"fevermax", &GameRules.fevermax, 6, 1, 99999999},
        {"feveroneday", &GameRules.feveroneday, 1, 1, 99999999},
        {"maxgoldhave", &GameRules.maxgoldhave, 1, 1, 99999999},
        {"maxpoolgoldhave", &GameRules.maxpoolgoldhave, 100, 100, 99999999},
        {"initcharm", &GameRules.initcharm, 60, 60, 99999999},
        {"initsta", &GameRules.initsta, 50, 50, 99999999},
        {"initdex", &GameRules.initdex, 50, 50, 99999999},
        {"initint", &GameRules.initint, 50, 50, 99999999},
        {"initcharskillslot", &GameRules.initcharskillslot, 10, 10, 99999999},
        {"initfame", &GameRules.initfame, 1000, 1000, 99999999},
        {"maxfame", &GameRules.maxfame, 200999, 200999, 99999999},
        {"minfame", &GameRules.minfame, -2000, -2000, 0},
        {"fameoneday", &GameRules.fameoneday, 800, 800, 99999999},
        {"famemaxday", &GameRules.famemaxday, 6, 6, 99999999},
        {"anitcheatingflg", &GameRules.anitcheatingflg, 1, 1, 99999999},
        {"highspeedblock", &GameRules.highspeedblock, 1, 1, 99999999},
        {"highspeedmovenum", &GameRules.highspeedmovenum, 20, 20, 99999999},
        {"useheadcoverlist", &GameRules.useheadcoverlist, 0, 0, 99999999},
        {"usechannel", &GameRules.usechannel, 1, 1, 99999999},
        {"usepettrainmax", &GameRules.usepettrainmax, 0, 0, 99999999},
        {"maxloyalty", &GameRules.maxloyalty, 100, 100, 100},
        {"chardeleteflg", &GameRules.chardeleteflg, 1, 1, 99999999},
        {"stallflg", &GameRules.stallflg, 1, 1, 99999999},
        {"stallmax", &GameRules.stallmax, 100, 100, 99999999},
        {"maxskillnum", &GameRules.maxskillnum, 15, 15, 30},
        {"maxtechlevel", &GameRules.maxtechlevel, 11, 11, 30},
        {"maxcraftskilllevel", &GameRules.maxcraftskilllevel, 11, 11, 30},
        {"maxrebirthlevel", &GameRules.maxrebirthlevel, 6, 6, 30},
        {"maxskilllevel", &GameRules.maxskilllevel, 10, 10, 30},
        {"maxallocpoint", &GameRules.maxallocpoint, 63, 63, 99999999},
        {"maxcounter", &GameRules.maxcounter, 10, 0, 99999999},
    };
    // Both numbers fit into 32 bits, so the results come from the bounds and not from an overflow
    // in the conversion.
    for (const char* value : {"-99999999", "99999999"}) {
        std::string file;
        // All the rules go into one file, so each pass also shows that the bound of one rule
        // doesn't disturb another.
        for (const Case& c : cases) file += std::string(c.key) + " = " + value + "\n";
        readWith(file);
        const bool below = value[0] == '-';
        for (const Case& c : cases)
            EXPECT_EQ(*c.field, below ? c.belowMinimum : c.aboveMaximum) << c.key << " = " << value;
        // Needed inside the loop, because the next pass reads into the same global again.
        CONFIG_releaseGameRules();
    }
}

}  // namespace
