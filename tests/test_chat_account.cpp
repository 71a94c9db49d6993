// The account and connection commands of game masters on a fixture world, typed as the chat hands
// them to the dispatcher: players found, messaged and disconnected by account id or by the name of the
// one in front, everyone else logged out, the return to the login point, the account look-ups queued
// for the database, the own slot read-outs and the consistency check report; an unlisted account
// typing them gets nothing and changes nothing, and bad argument texts end without a crash.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <lua.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_login_reset.h"
#include "char/char_save.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/chat_account.h"
#include "char/chat_magic.h"
#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_account.h"
#include "db/db_services.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "net/char_login.h"
#include "net/char_logout.h"
#include "net/connect.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// These numbers are both the CHAR_FD value of a player and the index of its entry in ConnectTable,
// so a test can go from one to the other without a look-up.
constexpr int kGmFd = 1, kBFd = 2, kCFd = 3, kPFd = 4;

// The two fakes below are plain functions without access to the fixture, so they leave their
// traces in globals. These outlive a test, which is why SetUp resets them.
std::vector<int> g_loggedOut;
// Only records the connection number. Whatever else a test sees changed on a connection after
// alllogout was therefore done by the command itself, not by the logout.
int fakeLogout(const char*, int, int fd) {
    g_loggedOut.push_back(fd);
    return 1;
}
// What fakeReturn answers: 1 stands for a return that worked, 0 for one that failed. g_returns
// counts the calls, so a test can tell a refusal before the call from a failed call.
int g_returnAnswer = 1;
int g_returns = 0;
int fakeReturn(Chara*) {
    ++g_returns;
    return g_returnAnswer;
}

// Four connected players, of whom only Gm is on the game master list. The logout and the return to
// the login point are replaced by the fakes above, so the commands run up to those calls and no
// further.
class ChatAccount : public worldtest::ItemFixture {
  protected:
    // The order matters at the end: clearSent comes last so that packets caused by placing the
    // players are not taken for replies of the first command.
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        // The listed id must be the one connected() builds, "acc_" plus the name, or Gm would be
        // treated like the unlisted players.
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        gm = connected(kGmFd, "Gm", 20, 20);
        b = connected(kBFd, "Bee", 20, 19);  // in front of the game master, who faces up
        c = connected(kCFd, "Cee", 30, 30);
        p = connected(kPFd, "Pee", 40, 40);
        // Direction 0 looks towards smaller y: from 20,20 the cell in front is 20,19, where Bee
        // stands. The killplayer tests depend on it.
        gm->data[CHAR_DIR] = 0;
        g_loggedOut.clear();
        g_returns = 0;
        g_returnAnswer = 1;
        CHATACCOUNT_setLogout(fakeLogout);
        CHAR_setLoginReturn(fakeReturn);
        // The report goes to the test's own temporary directory, so report() reads this test's
        // file and the unlisted-account test can take its absence as proof that no check ran.
        std::snprintf(SetupConfig.checksyslogfile, sizeof SetupConfig.checksyslogfile, "%s",
                      tmp.file("checksys.txt").c_str());
        clearSent();
    }
    // Puts the real logout and login return back, since both hooks are process-wide and would
    // otherwise keep pointing at the fakes in later tests.
    void TearDown() override {
        CHATACCOUNT_setLogout(CHAR_logout);
        CHAR_setLoginReturn(CHAR_returnToLoginPoint);
        if (L) {
            // The global is cleared before the state is closed, so no script call can reach a
            // closed state. L is set only by the login gate test; elsewhere this block is skipped.
            Script_Lua = nullptr;
            lua_close(L);
        }
        chattest::clearGameMasters(tmp);
        ItemFixture::TearDown();
    }
    // Places a player and fills the connection entry with matching names, for example "acc_Bee"
    // and "Bee" for connection 2. The logout console lines are compared with these names.
    Chara* connected(int fd, const char* name, int x, int y) {
        Chara* ch = bagPlayer(fd, name, x, y);
        Connect& k = ConnectTable[fd];
        std::snprintf(k.cdkey, sizeof k.cdkey, "acc_%s", name);
        std::snprintf(k.charName, sizeof k.charName, "%s", name);
        return ch;
    }
    // Runs one command line as who, or as the game master by default, and returns the dialogue
    // replies that player got. Earlier packets are dropped first, so systemMessages() read
    // afterwards also covers this command alone. Console output is kept in console and is replaced
    // by the next call.
    std::vector<Zdr> type(const std::string& text, Chara* who = nullptr) {
        who = who ? who : gm;
        clearSent();
        console = maptest::captured([&] { CHATMAGIC_dispatch(who, text.c_str(), 1); });
        return zdr(who->data[CHAR_FD]);
    }
    // Fills a stored text with its arguments through TRANSLATE_format, so the expected strings
    // follow the loaded text table instead of repeating its wording here.
    template <typename... A>
    static std::string fmt(int id, A... a) {
        char out[512];
        TRANSLATE_format(out, sizeof out, id, a...);
        return out;
    }
    // Colour 4 is the yellow of usage and result lines; stored() uses colour 0 unless told
    // otherwise. Colour is part of the comparison, so a right text in the wrong colour fails.
    static Zdr yellow(const std::string& text) { return line(text, 4); }
    static Zdr stored(int id, int color = 0) { return line(TRANSLATE_getText(id), color); }
    // Reads the whole report file. If it cannot be opened the result is an empty string, which no
    // test here accepts as a clean report.
    std::string report() {
        std::ifstream in(SetupConfig.checksyslogfile);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    Chara* gm = nullptr;
    Chara* b = nullptr;
    Chara* c = nullptr;
    Chara* p = nullptr;
    lua_State* L = nullptr;
    // Console output of the last type() call, for effects that are printed there and not sent to a
    // client.
    std::string console;
};

// ---- players by account id ---------------------------------------------------------------------------

TEST_F(ChatAccount, FindUserAndKillUserAnswerTheFirstPlayerOnTheMapWithThatAccount) {
    // The replies and the closed connections are checked together, so a look-up that also closed
    // somebody, or a kill that only answered, would fail.
    struct Case {
        const char* line;
        std::vector<Zdr> replies;
        std::vector<int> closed;  // connections flagged for closing
    };
    const Case cases[] = {
        {"finduser acc_Bee", {yellow("acc_Bee[Bee]pos =  0 100 20 19")}, {}},
        {"usersearch acc_Cee", {yellow("acc_Cee[Cee]pos =  0 100 30 30")}, {}},
        {"finduser nobody", {yellow("nobody Not found")}, {}},
        {"finduser", {yellow("ussage : [finduser CdKey]")}, {}},
        {"finduser acc_Bee extra", {yellow("acc_Bee Not found")}, {}},  // the whole text is compared
        {"killuser nobody", {yellow("nobody Not found")}, {}},
        {"killuser", {yellow("ussage : [killuser CdKey]")}, {}},
        {"killuser acc_Cee", {yellow("acc_Cee[Cee] is killed")}, {kCFd}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // A kill only sets the closed flag and nothing here carries out the closing, so the flag
        // would stay set into the next case. Eight entries are enough to cover connections 1 to 4.
        for (int fd = 0; fd < 8; ++fd) ConnectTable[fd].closed = 0;
        EXPECT_EQ(type(k.line), k.replies);
        std::vector<int> closed;
        for (int fd = 0; fd < 8; ++fd)
            if (ConnectTable[fd].closed) closed.push_back(fd);
        // The exact list is compared: killuser acc_Cee must give {3}, and a further flagged
        // connection fails as much as none at all.
        EXPECT_EQ(closed, k.closed);
    }
}

TEST_F(ChatAccount, TwoPlayersOfOneAccountGiveTheFirstInTableOrderAndOnlyPlayersOnTheMapCount) {
    // Bee and Cee now share one account. Bee comes first in the table and is answered, although
    // both match.
    std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "acc_Bee");
    EXPECT_EQ(type("finduser acc_Bee"), std::vector<Zdr>{yellow("acc_Bee[Bee]pos =  0 100 20 19")});
    b->data[CHAR_ACTIVE] = 0;  // not yet in the world
    EXPECT_EQ(type("finduser acc_Bee"), std::vector<Zdr>{yellow("acc_Bee[Cee]pos =  0 100 30 30")});
    // Cee is still active but has no map object any more, so neither of the two players with this
    // account counts as being on the map.
    c->data[CHAR_OBJINDEX] = -1;
    EXPECT_EQ(type("finduser acc_Bee"), std::vector<Zdr>{yellow("acc_Bee Not found")});
}

// Being found on the map is not enough for killuser. The player's connection number must be valid,
// its entry in use, and that entry must point back to the same player. The steps break one of
// these conditions at a time.
TEST_F(ChatAccount, KillUserOfAPlayerWithoutALiveConnectionIsNotFound) {
    c->data[CHAR_FD] = -1;
    EXPECT_EQ(type("killuser acc_Cee"), std::vector<Zdr>{yellow("acc_Cee Not found")});
    EXPECT_EQ(ConnectTable[kCFd].closed, 0);
    // The entry names a connection that is no longer in use, or one that holds another character.
    c->data[CHAR_FD] = kCFd;
    ConnectTable[kCFd].use = 0;
    EXPECT_EQ(type("killuser acc_Cee"), std::vector<Zdr>{yellow("acc_Cee Not found")});
    EXPECT_EQ(ConnectTable[kCFd].closed, 0);
    ConnectTable[kCFd].use = 1;
    // The entry is in use again but belongs to Pee. Closing it by number alone would throw out Pee
    // in place of Cee, so the command must compare the character too.
    ConnectTable[kCFd].chara = p;
    EXPECT_EQ(type("killuser acc_Cee"), std::vector<Zdr>{yellow("acc_Cee Not found")});
    EXPECT_EQ(ConnectTable[kCFd].closed, 0);
    // The same rule for killplayer: Bee is in front and the name fits, but Bee's number leads to
    // the entry that holds Pee. The answer is text 1778 instead of 1779, and the entry stays open.
    b->data[CHAR_FD] = kCFd;
    type("killplayer Bee");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1778)});
    EXPECT_EQ(ConnectTable[kCFd].closed, 0);
}

// Exactly one blank separates the account from the message. With two blanks the second belongs to
// the message and arrives as " two blanks". A message of no characters is an error, and "acc_Be"
// shows that the start of an account id does not match.
TEST_F(ChatAccount, TelCdkeySendsTheTextAfterTheWordAsASystemLine) {
    struct Case {
        const char* line;
        const char* reply;
        std::vector<std::string> toB;
    };
    const Case cases[] = {
        {"telcdkey acc_Bee hello there", "telcdkey Ok", {"hello there"}},
        {"telcdkey acc_Bee  two blanks", "telcdkey Ok", {" two blanks"}},
        {"telcdkey acc_Bee a|b\\c", "telcdkey Ok", {"a|b\\c"}},
        {"telcdkey acc_Bee", "err", {}},
        {"telcdkey acc_Bee ", "err", {}},
        {"telcdkey", "err", {}},
        {"telcdkey nobody hi", "telcdkey Not Found", {}},
        {"telcdkey acc_Be hi", "telcdkey Not Found", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(type(k.line), std::vector<Zdr>{line(k.reply)});
        // Checked in the failing cases as well, where the list is empty: a refused command must
        // not let part of the text through to Bee.
        EXPECT_EQ(systemMessages(kBFd), k.toB);
    }
}

// ---- the player in front --------------------------------------------------------------------------------

TEST_F(ChatAccount, KillPlayerClosesTheConnectionOfThePlayerInFrontWithThatName) {
    // Without a name the usage comes as two dialogue lines. The outcomes below come as system
    // messages instead, which is why type() is empty there and systemMessages() is read.
    EXPECT_EQ(type("killplayer"), (std::vector<Zdr>{stored(1774, 4), stored(1775)}));
    EXPECT_TRUE(type("killplayer Cee").empty());  // not in front
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1776, "Cee")});
    EXPECT_EQ(ConnectTable[kCFd].closed, 0);
    type("killplayer Bee");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1779, "Bee")});
    EXPECT_EQ(ConnectTable[kBFd].closed, 1);
}

TEST_F(ChatAccount, KillPlayerOnAPetOrAPlayerWithoutConnection) {
    // With no connection there is nothing to close, so Bee is found but the answer is text 1778.
    b->data[CHAR_FD] = -1;
    type("killplayer Bee");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1778)});
    // The pet stands on Bee's cell, so two characters are in front and the name has to pick the
    // right one. A pet gets its own refusal, text 1777, because it has no connection to close.
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 20, 19);
    pet->data[CHAR_ACTIVE] = 1;
    std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "Fido");
    type("killplayer Fido");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1777, "Fido")});
}

// ---- everyone out, and back to the login point ------------------------------------------------------

TEST_F(ChatAccount, AllLogoutLogsEveryOtherConnectedPlayerOutAndKeepsTheGameMaster) {
    p->data[CHAR_DEBUGGER] = 1;  // another game master goes too
    c->data[CHAR_FD] = -1;       // no connection: stays
    EXPECT_TRUE(type("alllogout").empty());
    // The order is part of the check: Bee on 2 and then Pee on 4, with Cee skipped because its
    // number is -1.
    EXPECT_EQ(g_loggedOut, (std::vector<int>{kBFd, kPFd}));
    // The fake logout leaves the entry alone, so the queued state and the cleared character
    // pointer are set by the command. The game master's own entry must keep both values.
    EXPECT_EQ(ConnectTable[kBFd].loginState, LOGIN_LOGOUT_QUEUED);
    EXPECT_EQ(ConnectTable[kBFd].chara, nullptr);
    EXPECT_EQ(ConnectTable[kGmFd].chara, gm);
    EXPECT_EQ(ConnectTable[kGmFd].loginState, LOGIN_IN_WORLD);
    EXPECT_NE(console.find("Logout cdkey:acc_Bee charname=Bee\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Logout cdkey:acc_Pee charname=Pee\n"), std::string::npos) << console;
}

// The reply follows the answer of the return function: text 616 when it returns 1, text 617 when
// it returns 0.
TEST_F(ChatAccount, SimpleLogoutAnswersTheReturnToTheLoginPoint) {
    EXPECT_EQ(type("simplelogout"), std::vector<Zdr>{stored(616)});
    EXPECT_EQ(g_returns, 1);
    g_returnAnswer = 0;
    EXPECT_EQ(type("simplelogout"), std::vector<Zdr>{stored(617)});
}

// A script handler can veto the command. A return of -1 refuses it before the login return is
// called, a return of 0 lets it pass, and a handler that cannot run counts as a refusal.
TEST_F(ChatAccount, SimpleLogoutRefusedByTheLoginGateChangesNothing) {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The handler keeps its argument in the global seen, so the test can check afterwards that it
    // was handed the game master's character index.
    ASSERT_EQ(luaL_dostring(L, "seen = nil function Gate(i) seen = i return -1 end"), 0);
    Script_Lua = L;
    NPC_Lua_RegisterEvent("LoginGateEvent", "Gate");
    EXPECT_EQ(type("simplelogout"), std::vector<Zdr>{stored(617)});
    // The count separates this from a failed return, which gives the same text 617 but would have
    // called the fake.
    EXPECT_EQ(g_returns, 0);
    lua_getglobal(L, "seen");
    EXPECT_EQ(lua_tointeger(L, -1), gm->data[CHAR_INDEX]);
    lua_pop(L, 1);
    // Redefining the function is enough, without registering it again, because the event holds the
    // name "Gate" and not the function itself.
    ASSERT_EQ(luaL_dostring(L, "function Gate(i) return 0 end"), 0);
    EXPECT_EQ(type("simplelogout"), std::vector<Zdr>{stored(616)});
    EXPECT_EQ(g_returns, 1);
    Script_Lua = nullptr;  // a handler but no script state
    EXPECT_EQ(type("simplelogout"), std::vector<Zdr>{stored(617)});
    EXPECT_NE(console.find(TRANSLATE_getText(1523)), std::string::npos);
}

TEST_F(ChatAccount, SaveQueuesTheGameMastersSaveAndSaysSo) {
    // The queue is created inside the test with four free places, so the first job a command adds
    // is found at index 0.
    ASSERT_EQ(DB_initQueue(4), 1);
    EXPECT_EQ(type("save"), std::vector<Zdr>{line("save")});
    const DbJob* job = DB_getJob(0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->state, DBJOB_WAITING);
    EXPECT_EQ(job->command, DBCMD_SAVE_CHAR);
    // The save job carries a copy of the character. No database worker takes the job here, so the
    // test must free that copy before it drops the queue.
    CHAR_freeSaveCopy(static_cast<Chara*>(job->payload1));
    DB_initQueue(0);
}

// ---- account look-ups -------------------------------------------------------------------------------------

TEST_F(ChatAccount, AccountLookUpsQueueTheirJobWithTheGameMastersConnection) {
    struct Case {
        std::string line;
        int command;
        std::string cdkey;
        std::string payload;
    };
    const std::string longId(40, 'k');
    const Case cases[] = {
        {"cdkeysearch acc_Bee", DBCMD_LIST_USER, "acc_Bee", ""},
        {"cdkeysearch   acc_Bee more", DBCMD_LIST_USER, "acc_Bee", ""},
        {"cdkeysearch " + longId, DBCMD_LIST_USER, std::string(31, 'k'), ""},
        {"changepralid acc_Bee newid", DBCMD_SET_ACCOUNT_ID, "acc_Bee", "newid"},
        {"changepralid acc_Bee new'id", DBCMD_SET_ACCOUNT_ID, "acc_Bee", "new'id"},
        {"pralsearch newid", DBCMD_FIND_ACCOUNT_ID, "", "newid"},
        {"pralsearch " + longId, DBCMD_FIND_ACCOUNT_ID, "", std::string(31, 'k')},
        {"changepralid acc_Bee " + longId, DBCMD_SET_ACCOUNT_ID, "acc_Bee", std::string(31, 'k')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // A fresh queue for each case keeps the job at index 0 and makes the check that index 1 is
        // free mean that exactly one job was added.
        ASSERT_EQ(DB_initQueue(4), 1);
        EXPECT_TRUE(type(k.line).empty());
        const DbJob* job = DB_getJob(0);
        ASSERT_EQ(job->state, DBJOB_WAITING);
        EXPECT_EQ(job->command, k.command);
        EXPECT_EQ(job->cdkey, k.cdkey);
        EXPECT_EQ(job->fd, kGmFd);
        // The serial is stored beside the connection number because numbers are reused. The
        // completion compares it later to see whether the connection is still the same one.
        EXPECT_EQ(job->serial, ConnectTable[kGmFd].serial);
        // Here payload1 is the game master's live character and not a copy as in a save job, so it
        // must not be freed.
        EXPECT_EQ(job->payload1, gm);
        ASSERT_NE(job->payload2, nullptr);
        EXPECT_EQ(static_cast<const char*>(job->payload2), k.payload);
        // payload2 is an allocation owned by the job. The completion would normally free it, but
        // it does not run in this test.
        MyFree(job->payload2, __FILE__, __LINE__);
        EXPECT_EQ(DB_getJob(1)->state, DBJOB_FREE);
        DB_initQueue(0);
    }
}

// One word where two are needed gives the same usage as no word at all, and a text of blanks alone
// counts as no word. The queue is looked at once at the end, so none of the four lines may have
// added a job.
TEST_F(ChatAccount, AccountLookUpsWithoutTheirWordsAnswerTheUsageAndQueueNothing) {
    ASSERT_EQ(DB_initQueue(4), 1);
    EXPECT_EQ(type("cdkeysearch"), (std::vector<Zdr>{stored(1797, 4), stored(1798)}));
    EXPECT_EQ(type("changepralid acc_Bee"),
              (std::vector<Zdr>{stored(1799, 4), line("         n1:CDKEY"), stored(1800)}));
    EXPECT_EQ(type("changepralid"),
              (std::vector<Zdr>{stored(1799, 4), line("         n1:CDKEY"), stored(1800)}));
    EXPECT_EQ(type("pralsearch   "), (std::vector<Zdr>{stored(1801, 4), stored(1802)}));
    EXPECT_EQ(DB_getJob(0)->state, DBJOB_FREE);
    DB_initQueue(0);
}

TEST_F(ChatAccount, AFullQueueGivesNoReply) {
    // A queue of length zero is full from the start, so the first job is already refused. The game
    // master hears nothing, and the refusal shows only on the console.
    ASSERT_EQ(DB_initQueue(0), 1);
    EXPECT_TRUE(type("cdkeysearch acc_Bee").empty());
    EXPECT_NE(console.find("cannot add db que"), std::string::npos) << console;
}

// Fills a finished job by hand and runs the completion on it. The text is split at its line
// breaks, one system message per row, but only if both the serial and the player's own connection
// number still fit the job.
TEST_F(ChatAccount, TheReportReachesTheGameMasterLineByLineAndOnlyWhileItsConnectionLasts) {
    struct Case {
        const char* what;
        int serial;  // of the job
        // With 0 rows the text in payload2 is ignored and the not-found message naming the account
        // is sent instead.
        int arg;     // rows found
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"found", 1000 + kGmFd, 2, {"row one", "row two"}},
        {"none found", 1000 + kGmFd, 0, {fmt(1415, "acc_Bee")}},
        {"the connection is another now", 999, 2, {}},
        {"the entry holds another connection's player now", 1000 + kGmFd, 2, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(DB_initQueue(4), 1);
        DbJob* job = DB_getJob(0);
        job->command = DBCMD_LIST_USER;
        job->serial = k.serial;
        job->fd = kGmFd;
        job->arg = k.arg;
        job->payload1 = gm;
        job->payload2 = MyAlloc(DB_ACCOUNT_TEXT_SIZE, __FILE__, __LINE__);
        std::snprintf(static_cast<char*>(job->payload2), DB_ACCOUNT_TEXT_SIZE, "row one\nrow two\n");
        std::snprintf(job->cdkey, sizeof job->cdkey, "acc_Bee");
        // Only the last case gets kBFd here: it expects silence although its serial is right. In
        // the third case the serial 999 alone has to stop the report, so the player keeps its own
        // connection.
        gm->data[CHAR_FD] = k.heard.empty() && k.serial == 1000 + kGmFd ? kBFd : kGmFd;
        clearSent();
        maptest::captured([&] { EXPECT_EQ(DB_accountTextCompletion(0), 1); });
        EXPECT_EQ(systemMessages(kGmFd), k.heard);
        // Following the player's changed number would send the rows to Bee's connection, so
        // silence there is checked too.
        EXPECT_TRUE(systemMessages(kBFd).empty());
        EXPECT_EQ(job->payload2, nullptr);  // freed in every case
        gm->data[CHAR_FD] = kGmFd;
        DB_initQueue(0);
    }
}

// A job of this search has the login id in payload2 and an empty cdkey, as the look-up test shows.
// The not-found message must still name "lostid" and not an empty account.
TEST_F(ChatAccount, ALoginIdSearchWithoutADatabaseNamesTheLoginIdSearchedFor) {
    ASSERT_EQ(DB_initQueue(4), 1);
    type("pralsearch lostid");
    ASSERT_EQ(DB_getJob(0)->state, DBJOB_WAITING);
    maptest::captured([] {
        // The failed query does not end the job. The completion still has to run, to answer the
        // game master and to free payload2.
        EXPECT_EQ(DB_findAccountId(0), 0);  // no database in this process
        EXPECT_EQ(DB_accountTextCompletion(0), 1);
    });
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1415, "lostid")});
    EXPECT_EQ(DB_getJob(0)->payload2, nullptr);
    DB_initQueue(0);
}

// ---- own slots
// ----------------------------------------------------------------------------------------------

TEST_F(ChatAccount, SlotReadOutsAnswerTheGameMastersOwnValues) {
    // Three different values, so a command that read one of the other two slots would show the
    // wrong number.
    gm->data[CHAR_DATAPLACENUMBER] = 2;
    gm->data[CHAR_MAXPOOLPETHAVELIMIT] = 15;
    gm->data[CHAR_ORIGINALIMAGENUMBER] = 100321;
    EXPECT_EQ(type("checkdpnum"), std::vector<Zdr>{yellow("DataPlaceNumber = 2")});
    EXPECT_EQ(type("checkmaxpphl"), std::vector<Zdr>{yellow("MaxPoolPetHaveLimit = 15")});
    EXPECT_EQ(type("checkoinum"), std::vector<Zdr>{yellow("OriginalImageNumber = 100321")});
}

// ---- the consistency check
// ---------------------------------------------------------------------------------

constexpr const char* kCleanReport =
    "---- checking all objects...\n---- It has checked all objects.\n"
    "---- checking all characters...\n---- It has checked all characters.\n";

TEST_F(ChatAccount, ACleanWorldIsPerfectAndItsReportHoldsTheFourProgressLines) {
    type("checksys");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{"checksys is complete!  perfect! "});
    // The whole file is compared and not just searched, so a single stray line in a report without
    // errors fails.
    EXPECT_EQ(report(), kCleanReport);
}

TEST_F(ChatAccount, AnItemObjectWhoseItemClaimsAnotherObjectIsOneError) {
    int item = -1;
    // The call is captured to keep its console output out of the test log. Without item templates
    // it yields no usable index, and the block below marks record 5 as used instead.
    maptest::captured([&] { item = ITEM_makeItem(1); });
    if (item <= 0) {
        // No templates read: an empty item record is enough for the check.
        item = 5;
        ITEM_itemArray[item].used = 1;
    }
    const ObjectRecord o = OBJECT_makeAt(OBJTYPE_ITEM, item, MAPSET_NORMAL, kFloorA, 5, 5);
    const int obj = OBJECT_addObject(&o);
    ASSERT_GE(obj, 0);
    // The link must hold in both directions: the object names the item, and the item must name the
    // object. Pointing the item one further breaks only the way back, which gives exactly one
    // error.
    ITEM_itemArray[item].part.worldObjIndex = obj + 1;
    type("checksys");
    const std::string path = SetupConfig.checksyslogfile;
    EXPECT_EQ(systemMessages(kGmFd),
              std::vector<std::string>{"There were 1 errors!  It's detail is written to " + path + " "});
    const std::string r = report();
    EXPECT_NE(r.find("err: object(item) does not match between item's objindex and object's index[" +
                     std::to_string(obj) + "]\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("type: [2] index: [" + std::to_string(item) + "] mapid[0] fl[100] x[5] y[5]\n"),
              std::string::npos);
    // The faulty item is dumped between two ruler lines of 71 dashes. The second search ties the
    // closing ruler directly to the end of the object pass.
    EXPECT_NE(r.find("\nitem" + std::string(71, '-') + "\nintdata: \n"), std::string::npos);
    EXPECT_NE(r.find("\nitem" + std::string(71, '-') + "\n---- It has checked all objects."),
              std::string::npos);
}

TEST_F(ChatAccount, ObjectsWithoutTheirInstanceAndGoldOutsideItsBounds) {
    // A limit of 1 puts the ceiling for a gold object at 10000. The cases sit on its edges: 0 and
    // 10001 are errors, 10000 is still allowed.
    GameRules.maxgoldhave = 1;
    struct Case {
        int type;
        int index;
        const char* error;  // null: no error
    };
    const Case cases[] = {
        {OBJTYPE_ITEM, 7, "err: object(item) does not have instance of item["},
        {OBJTYPE_ITEM, 99999, "err: object(item) does not have instance of item["},
        {OBJTYPE_GOLD, 0, "err: object(gold) is over or less ["},
        {OBJTYPE_GOLD, 10001, "err: object(gold) is over or less ["},
        {OBJTYPE_GOLD, 10000, nullptr},
        {OBJTYPE_CHARA, 60, "err: object(char) does not have instance of character["},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.error ? k.error : "gold at the ceiling");
        const ObjectRecord o = OBJECT_makeAt(k.type, k.index, MAPSET_NORMAL, kFloorA, 6, 6);
        const int obj = OBJECT_addObject(&o);
        ASSERT_GE(obj, 0);
        type("checksys");
        const std::string r = report();
        if (k.error) {
            EXPECT_NE(r.find(std::string(k.error) + std::to_string(obj) + "]\n"), std::string::npos) << r;
            EXPECT_EQ(systemMessages(kGmFd).size(), 1u);
            EXPECT_NE(systemMessages(kGmFd)[0].find("There were 1 errors!"), std::string::npos);
        } else {
            // Earlier cases wrote their errors to the same file. That it equals the clean report
            // now shows that a check starts the file anew instead of appending.
            EXPECT_EQ(r, kCleanReport);
        }
        // The faulty object has to go before the next case, or that check would count two errors
        // instead of one.
        OBJECT_removeObject(obj);
    }
}

// Four errors come from one changed index: the pair is reported once from Bee and once from Cee,
// Cee's index leads to an object that names Bee, and Cee's former object still names Cee, who no
// longer points back.
TEST_F(ChatAccount, TwoCharactersOnOneObjectAreReportedFromBothSides) {
    c->data[CHAR_OBJINDEX] = b->data[CHAR_OBJINDEX];  // the object names b
    type("checksys");
    const std::string r = report();
    const int bi = b->data[CHAR_INDEX], ci = c->data[CHAR_INDEX];
    auto has = [&](const std::string& s) { return r.find(s) != std::string::npos; };
    EXPECT_TRUE(has("err: some characters has same objindex [" + std::to_string(bi) + "] [" +
                    std::to_string(ci) + "]\n"));
    EXPECT_TRUE(has("err: some characters has same objindex [" + std::to_string(ci) + "] [" +
                    std::to_string(bi) + "]\n"));
    EXPECT_TRUE(has("err: objindex(char) does not match between character's objindex and object's index[" +
                    std::to_string(b->data[CHAR_OBJINDEX]) + "]\n"));
    // c's own object has no character that names it any more.
    EXPECT_NE(systemMessages(kGmFd)[0].find("There were 4 errors!"), std::string::npos) << r;
    // A faulty player is dumped with name and account, so the report can be read without looking
    // up the index.
    EXPECT_TRUE(has("\nplayer chardata: \nCee\t\tacc_Cee\t"));
}

// The kind of character must fit the range of the table it is stored in, and a connection number
// may belong to one player only. Both rules are broken in one world, and the report must hold an
// error for each.
TEST_F(ChatAccount, APetInThePlayerRangeAndTwoPlayersOnOneConnection) {
    Chara* pet = p;  // a pet where only players belong
    pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
    pet->data[CHAR_ACTIVE] = 0;
    c->data[CHAR_FD] = kBFd;
    type("checksys");
    const std::string r = report();
    EXPECT_NE(r.find("err: invalid character index point [" + std::to_string(pet->data[CHAR_INDEX]) + "]\n"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\npet intdata: \n"), std::string::npos);
    EXPECT_NE(r.find("err: some player has same FD [" + std::to_string(b->data[CHAR_INDEX]) + "] [" +
                     std::to_string(c->data[CHAR_INDEX]) + "]\n"),
              std::string::npos);
    EXPECT_NE(systemMessages(kGmFd)[0].find("There were 3 errors!"), std::string::npos) << r;
}

TEST_F(ChatAccount, AReportFileThatCannotBeOpenedEndsTheCheck) {
    // The directories on this path do not exist, and opening a file does not create them. Text 613
    // has to be the only message, with no error count and no "perfect" after it.
    std::snprintf(SetupConfig.checksyslogfile, sizeof SetupConfig.checksyslogfile, "%s",
                  tmp.file("no/such/dir/report.txt").c_str());
    type("checksys");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{TRANSLATE_getText(613)});
}

// ---- who may type them, and bad input -------------------------------------------------------------------

TEST_F(ChatAccount, AnUnlistedAccountGetsNothingAndChangesNothing) {
    ASSERT_EQ(DB_initQueue(4), 1);
    const char* lines[] = {"save",
                           "cdkeysearch acc_Bee",
                           "changepralid acc_Bee x",
                           "pralsearch x",
                           "finduser acc_Bee",
                           "usersearch acc_Bee",
                           "killuser acc_Bee",
                           "killplayer Bee",
                           "simplelogout",
                           "alllogout",
                           "telcdkey acc_Bee hi",
                           "checkdpnum",
                           "checkmaxpphl",
                           "checkoinum",
                           "checksys"};
    // With a password set, the spoken form "[pw save]" is the one that would be accepted from a
    // listed account. Knowing the password must not be enough.
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    for (const char* l : lines) {
        SCOPED_TRACE(l);
        clearSent();
        EXPECT_TRUE(type(l, p).empty());
        // Spoken with the command password, as a client sends it.
        for (const std::string& text : {"P|[pw " + std::string(l) + "]", "P|[" + std::string(l) + "]"})
            maptest::captured([&] { CHAR_talk(p, text.c_str(), 0, 1, 0); });
        EXPECT_TRUE(zdr(kPFd).empty());
        EXPECT_TRUE(systemMessages(kPFd).empty());
        // Bee is watched as well, because telcdkey would leave its trace with the target and not
        // with the one who typed it.
        EXPECT_TRUE(systemMessages(kBFd).empty());
    }
    SetupConfig.chatmagicpasswd[0] = '\0';
    EXPECT_EQ(DB_getJob(0)->state, DBJOB_FREE);
    EXPECT_TRUE(g_loggedOut.empty());
    EXPECT_EQ(g_returns, 0);
    EXPECT_EQ(ConnectTable[kBFd].closed, 0);
    // A checksys that had run would have created this file, so failing to open it is the expected
    // result.
    std::ifstream none(SetupConfig.checksyslogfile);
    EXPECT_FALSE(none.good());
    DB_initQueue(0);
}

TEST_F(ChatAccount, BadArgumentsAreAnsweredWithoutACrash) {
    const std::string name64(64, 'n');
    // Empty and blank texts, words longer than the 31 characters a job keeps, the separators of
    // the chat protocol, numbers beyond 32 bits, and words of 300 characters. Each is combined
    // with each command below.
    const std::vector<std::string> args = {"",
                                           "   ",
                                           name64,
                                           std::string(40, 'a') + " " + std::string(40, 'b'),
                                           "a|b\\c d|e\\f",
                                           "99999999999 4294967296",
                                           std::string(300, 'x') + " " + std::string(300, 'y')};
    const char* commands[] = {"cdkeysearch", "changepralid", "pralsearch", "finduser", "killuser",
                              "killplayer",  "telcdkey",     "checkdpnum", "save"};
    for (const char* command : commands)
        for (const std::string& a : args) {
            SCOPED_TRACE(std::string(command) + " " + a);
            ASSERT_EQ(DB_initQueue(4), 1);
            type(std::string(command) + " " + a);
            for (int j = 0; j < 4; ++j) {
                DbJob* job = DB_getJob(j);
                if (job->state == DBJOB_FREE) continue;
                // 31 characters and the terminator. A longer text would mean that an overlong word
                // was not cut.
                EXPECT_LE(std::strlen(job->cdkey), 31u);
                // What has to be freed depends on the command: a save owns the character copy in
                // payload1, while the look-ups own only payload2 and have the live game master in
                // payload1.
                if (job->command == DBCMD_SAVE_CHAR)
                    CHAR_freeSaveCopy(static_cast<Chara*>(job->payload1));
                else if (job->payload2)
                    MyFree(job->payload2, __FILE__, __LINE__);
            }
            DB_initQueue(0);
            // Clears the work flags so that nothing one command left there can change how the next
            // one behaves.
            gm->data[CHAR_WORKFLG] = 0;
        }
    EXPECT_EQ(ConnectTable[kBFd].closed, 0);
}

}  // namespace
