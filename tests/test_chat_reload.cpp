// The reload commands of game masters on a fixture world: each table reload answering OK with the new
// table in use or error with the old one kept, the rate listing of the item boxes, replacing the NPC in
// front, and running a script file from the script folder (and refusing any other path), with the
// replies captured as the game master's connection receives them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/chat_magic.h"
#include "char/enemy.h"
#include "char/enemy_rows.h"
#include "core/alloc.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "item/item_services.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_chat_gm_fixture.h"
#include "test_npc_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// Each test calls a command function directly on one game master character, with no chat line to
// parse, and the replies are compared as a complete list, so an extra line fails as surely as a
// wrong one. The table tests share one path: write a file, run the command, check the answer and
// the global table, remove the file, run again and check that the old rows are still there. The
// NPC tests place characters on the cells around the game master, and the script tests run inside
// a temporary folder filled with scripts, links and decoys. The tables are globals that outlive a
// test, so TearDown empties those the commands have filled.
constexpr int kGmFd = 1;
constexpr int kNorth = 0, kEast = 2, kSouth = 4;

// Taking the array by reference lets N come from the destination, so the length check follows the
// real size of the setting and snprintf cannot cut the path unnoticed. ASSERT_LT returns from this
// function only: the caller goes on with the old path, in a test already marked as failed.
template <size_t N>
void setPath(char (&dst)[N], const std::string& path) {
    ASSERT_LT(path.size(), N) << path;
    std::snprintf(dst, N, "%s", path.c_str());
}

class ChatReload : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        // The arrays are ended before they are initialised, so the sizes given here replace
        // whatever the base set-up made. This has to come before player(), which needs the new
        // arrays for the game master.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 4, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        TRANSLATE_load(nullptr);
        table.reserve(8);  // the rows never move while the table points at them
        gm = player(kGmFd, "Keeper", 20, 20);
        // East of 20,20 is the cell 21,20, where the resetnpc tests put what should be found.
        gm->data[CHAR_DIR] = kEast;
    }
    void TearDown() override {
        // Runs after the table tests too, although only ChatReloadScript opens a script state.
        closeScript();
        // The global points into this fixture's vector, which is destroyed with the fixture, so it
        // is cleared before the next test can follow it.
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        MSG_releaseMsgTxt();
        MSG_releaseBadMsgTxt();
        CONFIG_releaseExpList();
        CONFIG_releaseEnemyExpList();
        CONFIG_releasePartyExpList();
        CONFIG_releaseHeadCoverList();
        MyFreeIfSet(ITEMBOX_geneBoxRateTable, __FILE__, __LINE__);
        // Cleared together with the count, so the next test starts without rows and not with a
        // pointer to freed memory.
        ITEMBOX_geneBoxRateTable = nullptr;
        ITEMBOX_geneBoxRateNum = 0;
        ItemFixture::TearDown();
    }

    // Runs a command with its console output kept off the test's output; returns the replies.
    std::vector<Zdr> run(void (*command)(Chara*, const char*), const char* args = "") {
        // Drops what was sent before, such as the replies of an earlier command in the same test,
        // so the result belongs to this command alone.
        clearSent();
        maptest::captured([&] { command(gm, args); });
        return zdr(kGmFd);
    }
    static std::string msg(int id) { return TRANSLATE_getText(id); }

    // A one-cell NPC rule of the billboard type on floor A, made by the generation as the main loop
    // makes it; its row in the creation table.
    int makeNpc(const char* name, int x, int y) {
        const int type = NPC_findTypeByName("Billboard");
        EXPECT_GE(type, 0);
        // Added before the row, because the row is built from a pointer to this string's
        // characters.
        args.emplace_back("");
        table.push_back(npctest::oneCellRule(type, name, kFloorA, x, y, kSouth, 100300, args.back().data()));
        // Set again after each push_back, so the pointer and the count cover the row just added.
        // The first call returns row 0, the second row 1.
        NpcCreateTable = table.data();
        NpcCreateNum = static_cast<int>(table.size());
        const int row = NpcCreateNum - 1;
        QueuedRandom cell;
        // With nothing queued every draw gives 0, so the creation does not depend on chance.
        cell.setFallback(0);
        maptest::captured([&] { EXPECT_TRUE(NPC_tryCreate(row)); });
        // The starting point for the tests that watch this count fall or stay.
        EXPECT_EQ(table[static_cast<size_t>(row)].liveCount, 1);
        return row;
    }

    Chara* gm = nullptr;
    std::vector<NpcCreateEntry> table;
    // Adding at the end of a deque leaves the existing elements where they are, so a character
    // pointer given to an earlier row stays good. A growing vector would move its strings, and
    // short ones usually keep their characters inside the string object.
    std::deque<std::string> args;
};

// ---- table reloads -------------------------------------------------------------------------------

TEST_F(ChatReload, MessageTextsAreServedFromTheNewFileOrKeptWhenItIsGone) {
    setPath(SetupConfig.msgtxtfile, tmp.file("msg.txt"));
    testenv::writeFile(SetupConfig.msgtxtfile, "5\tfive\n");
    // The first load goes through the reader itself, so there is an old table for the command to
    // replace. The ASSERT inside the lambda leaves only the lambda.
    maptest::captured([] { ASSERT_EQ(MSG_readMsgTxtFile(), 1); });
    testenv::writeFile(SetupConfig.msgtxtfile, "5\tfive again\n8\teight\n");
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetmsg), std::vector<Zdr>({line("reset msg OK")}));
    EXPECT_STREQ(MSG_getMsgText(5), "five again");
    EXPECT_STREQ(MSG_getMsgText(8), "eight");
    std::remove(SetupConfig.msgtxtfile);
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetmsg), std::vector<Zdr>({line("reset msg error")}));
    EXPECT_STREQ(MSG_getMsgText(8), "eight");
    // One above the highest number, 8, so the failed reload has not shrunk the table either.
    EXPECT_EQ(MSG_getMsgTxtLimit(), 9);
}

TEST_F(ChatReload, NoticeTextsAreServedFromTheNewFileOrKeptWhenItIsGone) {
    setPath(SetupConfig.badmsgtxtfile, tmp.file("badmsg.txt"));
    testenv::writeFile(SetupConfig.badmsgtxtfile, "2\tfirst\n");
    maptest::captured([] { ASSERT_EQ(MSG_readBadMsgTxtFile(), 1); });
    // Row 2 is unchanged and row 3 is new, so the text of 3 can only come from the second read.
    testenv::writeFile(SetupConfig.badmsgtxtfile, "2\tfirst\n3\tadded\n");
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetbadmsg), std::vector<Zdr>({line("reset badmsg OK")}));
    EXPECT_STREQ(MSG_getBadMsgText(3), "added");
    std::remove(SetupConfig.badmsgtxtfile);
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetbadmsg), std::vector<Zdr>({line("reset badmsg error")}));
    EXPECT_STREQ(MSG_getBadMsgText(3), "added");
}

TEST_F(ChatReload, TheFourListsAnswerOkOrErrorAndAFailureKeepsTheList) {
    const struct {
        const char* name;
        char* file;
        void (*command)(Chara*, const char*);
        // A pointer, because the count has to be read after each command and not when this array
        // is built.
        int* count;
        const char* ok;
        const char* error;
    } cases[] = {
        {"explist", GameRules.explistfile, CHAR_CHAT_DEBUG_resetexp, &ExpListNum, "reset Exp OK \n",
         "reset Exp error \n"},
        {"enemyexplist", GameRules.enemyexplistfile, CHAR_CHAT_DEBUG_resetenemyexp, &EnemyExpListNum,
         "reset EnemyExp OK \n", "reset EnemyExp error \n"},
        {"partyexplist", GameRules.partyexplistfile, CHAR_CHAT_DEBUG_resetpartyexp, &PartyExpListNum,
         "reset PartyExp OK \n", "reset PartyExp error \n"},
        {"headcover", GameRules.headcoverlistfile, CHAR_CHAT_DEBUG_resetheadcover, &HeadCoverListNum,
         "reset HeadCover OK \n", "reset HeadCover error \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(std::string(c.name) + ".txt");
        // A char pointer no longer carries its array's size, so setPath cannot be used and 64 is
        // written out. A setting added to the cases must be at least that large.
        ASSERT_LT(path.size(), 64u);
        std::snprintf(c.file, 64, "%s", path.c_str());
        // The line starting with # is not a row, so four lines give a count of 3.
        testenv::writeFile(path, "# rows\n10\t1\n20\t2\n30\t3\n");
        EXPECT_EQ(run(c.command), std::vector<Zdr>({line(c.ok)}));
        EXPECT_EQ(*c.count, 3);
        std::remove(path.c_str());
        EXPECT_EQ(run(c.command), std::vector<Zdr>({line(c.error)}));
        EXPECT_EQ(*c.count, 3);
    }
    // Both lists are read after their own failed reload, so the contents are shown to be kept as
    // well as the count: 30 is the first column of the third row, 2 the second column of the
    // second.
    EXPECT_EQ(ExpList[2], 30);
    EXPECT_EQ(HeadCoverList[1].second, 2);
}

TEST_F(ChatReload, TheEnemyAiResistanceAndAreaReloadsSayWhetherTheFileWasRead) {
    std::string ai;
    // Builds one row of ENEMYAI_INTNUM columns with a tab between them and none in front, so three
    // columns would give 1, tab, 1, tab, 1.
    for (int i = 0; i < ENEMYAI_INTNUM; ++i) ai += i ? "\t1" : "1";
    const struct {
        const char* name;
        char* file;
        void (*command)(Chara*, const char*);
        // Two of the three files hold only a comment line, so OK means that the file could be
        // read, not that it had rows.
        std::string content;
        const char* ok;
        const char* error;
    } cases[] = {
        {"enemyai", SetupConfig.enemyaifile, CHAR_CHAT_DEBUG_resetenemyai, ai + "\n", "reset EnemyAi OK",
         "reset EnemyAi error"},
        {"rss", SetupConfig.rssfile, CHAR_CHAT_DEBUG_resetrss, "# none\n", "reset rss OK", "reset rss error"},
        {"techarea", SetupConfig.techareafile, CHAR_CHAT_DEBUG_resettecharea, "# none\n", "reset techarea OK",
         "reset techarea error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file(std::string(c.name) + ".txt");
        ASSERT_LT(path.size(), 64u);
        std::snprintf(c.file, 64, "%s", path.c_str());
        testenv::writeFile(path, c.content);
        EXPECT_EQ(run(c.command), std::vector<Zdr>({line(c.ok)}));
        std::remove(path.c_str());
        EXPECT_EQ(run(c.command), std::vector<Zdr>({line(c.error)}));
    }
    EXPECT_EQ(ENEMY_getEnemyAiNum(), 1);  // the failed reload kept the row
    // ChatReload::TearDown makes no call for these tables, so the test that filled them ends them.
    ENEMY_endAiTables();
}

TEST_F(ChatReload, TheRateReloadListsTheNewRowsHighestRateFirst) {
    setPath(SetupConfig.geneboxratefile, tmp.file("genebox.txt"));
    // Unsorted on purpose, with one row ending in CR LF and one line that is no row. The bad line
    // is reported and skipped, and the other three still load.
    testenv::writeFile(SetupConfig.geneboxratefile, "# rate\twait\n20\t300\n80\t900\r\n50\t600\nbroken\n");
    std::string out;
    // run() throws the console text away, and the syntax error is looked for there, so the command
    // is captured by hand.
    clearSent();
    out = maptest::captured([&] { CHAR_CHAT_DEBUG_resetgenebox(gm, ""); });
    EXPECT_EQ(zdr(kGmFd), std::vector<Zdr>({line("Rate 80   Wait 900", 4), line("Rate 50   Wait 600", 4),
                                            line("Rate 20   Wait 300", 4), line("resetgenebox OK")}));
    EXPECT_NE(out.find("Syntax Error file:" + std::string(SetupConfig.geneboxratefile) + " line:5"),
              std::string::npos)
        << out;
    ASSERT_EQ(ITEMBOX_geneBoxRateNum, 3);
    // The table itself is in descending order, not only the listing: 20, 80, 50 in the file become
    // 80, 50, 20.
    EXPECT_EQ(ITEMBOX_geneBoxRateTable[0].threshold, 80);

    std::remove(SetupConfig.geneboxratefile);
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetgenebox), std::vector<Zdr>({line("resetgenebox error")}));
    EXPECT_EQ(ITEMBOX_geneBoxRateNum, 3);

    // A readable file without rows is a success and empties the table, whereas the missing file
    // above left its three rows in use.
    testenv::writeFile(SetupConfig.geneboxratefile, "# no rows\n");
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetgenebox), std::vector<Zdr>({line("resetgenebox OK")}));
    EXPECT_EQ(ITEMBOX_geneBoxRateNum, 0);
}

TEST_F(ChatReload, AGameMasterWithoutAConnectionHearsNothingButTheTableIsRead) {
    setPath(SetupConfig.msgtxtfile, tmp.file("msg.txt"));
    testenv::writeFile(SetupConfig.msgtxtfile, "5\tfive\n");
    // With the connection entry marked unused there is nowhere to send the answer, so only the
    // loaded text shows that the command did its work.
    ConnectTable[kGmFd].use = 0;
    EXPECT_TRUE(run(CHAR_CHAT_DEBUG_resetmsg).empty());
    EXPECT_STREQ(MSG_getMsgText(5), "five");
    clearSent();
    // run() passes gm, so the null character needs a direct call.
    maptest::captured([] { CHAR_CHAT_DEBUG_resetmsg(nullptr, ""); });
    EXPECT_TRUE(sent(kGmFd).empty());
}

// ---- resetnpc ----------------------------------------------------------------------------------------

TEST_F(ChatReload, TheNpcInFrontGoesWithItsItemsAndMayBeMadeAgain) {
    const int row = makeNpc("Sign", 21, 20);
    Chara* npc = npctest::npcOn(kFloorA, 21, 20);
    ASSERT_NE(npc, nullptr);
    // The NPC carries the number of its creation row, which ties it to the liveCount checked after
    // the reset.
    ASSERT_EQ(npc->data[CHAR_NPC_CREATEINDEX], row);
    const int item = worldtest::makeItem(1001, 0);
    CHAR_setItemIndex(__FILE__, __LINE__, npc, 8, item);
    // A second NPC on the same cell, after the first in the cell's list, stays.
    Chara* second = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 21, 20);
    // No creation row, so this NPC has no part in the counts below.
    second->data[CHAR_NPC_CREATEINDEX] = -1;

    EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetnpc), std::vector<Zdr>({line("reset Npc (Sign)")}));
    EXPECT_EQ(npc->data[CHAR_USE], 0);
    EXPECT_EQ(ITEM_itemArray[item].used, 0);
    EXPECT_EQ(npctest::npcOn(kFloorA, 21, 20), second);
    EXPECT_EQ(table[static_cast<size_t>(row)].liveCount, 0);

    // Once the rule's interval has passed the generation makes a fresh copy.
    NowTime.sec += 1;
    QueuedRandom cell;
    cell.setFallback(0);
    maptest::captured([&] { EXPECT_TRUE(NPC_tryCreate(row)); });
    // The count has gone from 1 to 0 and back to 1.
    EXPECT_EQ(table[static_cast<size_t>(row)].liveCount, 1);
}

TEST_F(ChatReload, AnNpcWithoutAValidCreationEntryIsDeletedAndTheTableIsLeftAlone) {
    // Placed far from the game master, so its row is valid but its NPC is not the one in front,
    // and its count has to stay at 1.
    const int row = makeNpc("Sign", 30, 30);
    // The table has one row, so 0 is the only valid index: -1 lies below it, 7 and 100000 beyond
    // its end.
    for (int index : {-1, 7, 100000}) {
        SCOPED_TRACE(index);
        Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 21, 20);
        std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "%s", "Stray");
        npc->data[CHAR_NPC_CREATEINDEX] = index;
        EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetnpc), std::vector<Zdr>({line("reset Npc (Stray)")}));
        EXPECT_EQ(npc->data[CHAR_USE], 0);
        EXPECT_EQ(table[static_cast<size_t>(row)].liveCount, 1);
    }
}

TEST_F(ChatReload, OnlyAnNpcCountsAsTheOneInFront) {
    player(2, "Bystander", 21, 20);  // east of the game master
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 20, 21);
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 20, 21);
    Chara* behind = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 19, 20);
    // With the game master at 20,20, east is 21,20 with the player, south is 20,21 with the pet
    // and the enemy, and north is 20,19 with nobody. From 0,0 north would be y = -1, outside the
    // floor.
    const struct {
        const char* what;
        int x, y, dir;
    } cases[] = {
        {"a player", 20, 20, kEast},
        {"a pet and an enemy", 20, 20, kSouth},
        {"an empty cell", 20, 20, kNorth},
        {"off the floor", 0, 0, kNorth},  // the NPC behind the first case is never in front
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gm->data[CHAR_X] = c.x;
        gm->data[CHAR_Y] = c.y;
        gm->data[CHAR_DIR] = c.dir;
        EXPECT_EQ(run(CHAR_CHAT_DEBUG_resetnpc), std::vector<Zdr>({line("reset Npc not found")}));
    }
    // The answer alone would not show a wrong deletion, so the characters are checked to be still
    // in use.
    EXPECT_EQ(pet->data[CHAR_USE], 1);
    EXPECT_EQ(enemy->data[CHAR_USE], 1);
    EXPECT_EQ(behind->data[CHAR_USE], 1);
}

// ---- doluafile -------------------------------------------------------------------------------------

class ChatReloadScript : public ChatReload {
  protected:
    void SetUp() override {
        ChatReload::SetUp();
        openScript(nullptr);
        // The set-up writes no init.lua. What counts is its folder, lua, since the tests below
        // expect scripts to run from there and nowhere else.
        std::snprintf(GameRules.luafile, sizeof GameRules.luafile, "%s", "lua/init.lua");
        std::filesystem::create_directories(here.path() + "/lua/sub");
        // A folder with a script's name, so the ending alone must not be enough to accept a path.
        std::filesystem::create_directories(here.path() + "/lua/dir.lua");
        std::filesystem::create_directories(here.path() + "/outside");
        // Counts its own runs: ran is 1 after the first and 2 after the second, as long as the
        // state is the same.
        testenv::writeFile(here.path() + "/lua/ok.lua", "ran = (ran or 0) + 1\n");
        testenv::writeFile(here.path() + "/lua/sub/deep.lua", "deep = 1\n");
        // The first line is valid and would set ran if the file were executed piece by piece. The
        // second has a function without a name.
        testenv::writeFile(here.path() + "/lua/broken.lua", "ran = 1\nfunction (\n");
        testenv::writeFile(here.path() + "/lua/raises.lua", "half = 1\nerror('stop here')\n");
        // The decoys set ran to 100, so one global tells afterwards whether any of them was
        // executed.
        testenv::writeFile(here.path() + "/lua/a.txt", "ran = 100\n");
        testenv::writeFile(here.path() + "/outside/x.lua", "ran = 100\n");
        testenv::writeFile(here.path() + "/setup.cf", "ran = 100\n");
        // The link lies inside the folder but its target does not, so the path has to be judged by
        // where it leads.
        std::filesystem::create_symlink(here.path() + "/outside/x.lua", here.path() + "/lua/escape.lua");
        // A relative target is resolved from the link's own folder, so this leads to lua/ok.lua.
        std::filesystem::create_symlink("ok.lua", here.path() + "/lua/alias.lua");
    }
    // Relative paths such as lua/ok.lua are opened from this folder while a test runs. As a member
    // it exists before SetUp fills it.
    testenv::InTempDir here;
};

TEST_F(ChatReloadScript, AScriptOfTheScriptFolderRunsInTheLiveState) {
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_doluafile, "lua/ok.lua"), std::vector<Zdr>({line(msg(1566), 6)}));
    EXPECT_EQ(global("ran"), "1");
    EXPECT_STREQ(LastLoadedFile, "lua/ok.lua");  // as typed, as any other load remembers it
    // Below the folder, and through a link that stays inside it.
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_doluafile, "lua/sub/deep.lua"), std::vector<Zdr>({line(msg(1566), 6)}));
    EXPECT_EQ(global("deep"), "1");
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_doluafile, "./lua/alias.lua"), std::vector<Zdr>({line(msg(1566), 6)}));
    // The alias ran ok.lua a second time in the state that still held the 1 from the first.
    EXPECT_EQ(global("ran"), "2");
    // A value left on the Lua stack would pile up with each command in a state that lives on.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ChatReloadScript, AFailingScriptAnswersWithTheEnginesText) {
    const std::vector<Zdr> broken = run(CHAR_CHAT_DEBUG_doluafile, "lua/broken.lua");
    // An ASSERT, because the elements are indexed next.
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], line(msg(1565), 6));
    EXPECT_NE(broken[1].text.find("broken.lua:2:"), std::string::npos) << broken[1].text;
    EXPECT_EQ(broken[1].color, 6);
    EXPECT_EQ(global("ran"), "nil");  // a syntax error runs nothing

    const std::vector<Zdr> raises = run(CHAR_CHAT_DEBUG_doluafile, "lua/raises.lua");
    ASSERT_EQ(raises.size(), 2u);
    EXPECT_EQ(raises[0], line(msg(1565), 6));
    EXPECT_NE(raises[1].text.find("stop here"), std::string::npos) << raises[1].text;
    EXPECT_EQ(global("half"), "1");  // what ran before the error stays

    // This path lies in the script folder, so it passes the path check and fails only when opened,
    // which gives a different text from a refused path.
    EXPECT_EQ(run(CHAR_CHAT_DEBUG_doluafile, "lua/missing.lua"),
              std::vector<Zdr>(
                  {line(msg(1565), 6), line("cannot open lua/missing.lua: No such file or directory", 6)}));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ChatReloadScript, APathOutsideTheScriptFolderIsRefusedAndNothingRuns) {
    // Refused although it names the very file that runs as lua/ok.lua.
    const std::string absolute = here.path() + "/lua/ok.lua";
    // The path lua/sub/../ok.lua would end inside the folder and is refused all the same. A
    // missing file outside gets the same answer as an existing one, so the reply does not tell
    // whether it is there.
    for (const char* path : {"/etc/passwd", "../setup.cf", "setup.cf", "lua/../../x.lua", "lua/../setup.cf",
                             "lua/sub/../ok.lua", "lua/escape.lua", "lua/a.txt", "lua", "lua/", "lua/dir.lua",
                             "outside/x.lua", "outside/missing.lua", "missing.lua", absolute.c_str()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run(CHAR_CHAT_DEBUG_doluafile, path),
                  std::vector<Zdr>({line(msg(1565), 6), line("path outside the script root", 6)}));
    }
    EXPECT_EQ(global("ran"), "nil");
    // An empty argument is not treated as a bad path: it gets no reply at all.
    EXPECT_TRUE(run(CHAR_CHAT_DEBUG_doluafile, "").empty());
}

}  // namespace
