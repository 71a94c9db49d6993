// Character deletion asked by a script, on a fresh SQLite file and the real job queue: the lookup of the
// registration number, the queued deletion into the backup tables, the asking script's callback and
// "CharaDeletedEvent", their errors, the online character that is closed, and the refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "orm/sql_conn.h"
#include "test_db_queue_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"
#include "support/e2e_login.h"

namespace {

std::vector<std::string>* g_replies = nullptr;

class NlgDelete : public dbtest::SqliteQueueFixture<8> {
  protected:
    void SetUp() override {
        SqliteQueueFixture::SetUp();
        if (HasFatalFailure()) return;
        saved_ = DB_getReplies();
        DbReplies r = saved_;
        r.findBySerial = [](int serial) { return serial == 5 ? 2 : -1; };
        r.endLoginStep = [](int fd) { g_replies->push_back("end " + std::to_string(fd)); };
        r.charDeleted = [](int fd, const char* result, const char* text) {
            g_replies->push_back("oy " + std::to_string(fd) + " " + result + " " + text);
        };
        DB_setReplies(r);
        g_replies = &replies;
        user("acc_alice");
        chara("acc_alice", 1, 0, "one");
        chara("acc_alice", 2, 1, "two");
    }
    void TearDown() override {
        DB_setReplies(saved_);
        g_replies = nullptr;
        SqliteQueueFixture::TearDown();
    }
    static void exec(const std::string& sql) { e2e::exec(sql); }
    static int count(const std::string& sql) { return e2e::count(sql); }
    void user(const char* cdkey) {
        exec(std::string(
                 "INSERT INTO tbl_user (CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg) "
                 "VALUES ('") +
             cdkey + "',0,'" + cdkey + "','pw',1,1)");
    }
    void chara(const char* cdkey, int reg, int place, const char* name) {
        exec(std::string("INSERT INTO tbl_character (CdKey,RegistNumber,DataPlaceNumber,Name) VALUES ('") +
             cdkey + "'," + std::to_string(reg) + "," + std::to_string(place) + ",'" + name + "')");
    }
    int characters(const char* cdkey) {
        return count(std::string("SELECT count(1) FROM tbl_character WHERE CdKey='") + cdkey + "'");
    }
    // Runs the queued jobs and their completions; the console output.
    static std::string finish() {
        return maptest::captured([] { DB_finishQueuedJobs(1000); });
    }
    std::string run(const std::string& chunk) { return scripttest::ScriptCalls::exec(chunk); }

    std::vector<std::string> replies;
    dbtest::InTempDir dir_;

  private:
    DbReplies saved_{};
};

TEST_F(NlgDelete, CallbackAndEventHearOfTheDeletion) {
    ASSERT_EQ(run("function cb(k, p, r, res) got = table.concat({k, p, r, res}, ',') end\n"
                  "function onDeleted(k, r, res) seen = table.concat({k, r, res}, ',') end\n"
                  "NL.RegCallback('CharaDeletedEvent', 'onDeleted')"),
              "");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 1, 'cb')"), "0");
    const std::string out = finish();
    EXPECT_EQ(global("got"), "acc_alice,1,2,1") << out;
    EXPECT_EQ(global("seen"), "acc_alice,2,1");
    EXPECT_EQ(characters("acc_alice"), 1);
    EXPECT_EQ(count("SELECT count(1) FROM tbl_character_bak WHERE CdKey='acc_alice' and RegistNumber=2"), 1);
    // A script deletion has no connection: nobody is answered.
    EXPECT_TRUE(replies.empty());

    // Without a callback only the event hears; the place that no longer holds a character is refused.
    ASSERT_EQ(run("seen = nil; got = nil"), "");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0)"), "0");
    finish();
    EXPECT_EQ(global("got"), "nil");
    EXPECT_EQ(global("seen"), "acc_alice,1,1");
    EXPECT_EQ(characters("acc_alice"), 0);
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0, 'cb')"), "-1");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_nobody', 1)"), "-1");
    EXPECT_EQ(finish(), "");
    EXPECT_EQ(global("got"), "nil");
}

TEST_F(NlgDelete, ScriptErrorsArePrintedAndTheCompletionGoesOn) {
    ASSERT_EQ(run("function cb() error('callback broke') end\n"
                  "function onDeleted() error('event broke') end\n"
                  "NL.RegCallback('CharaDeletedEvent', 'onDeleted')"),
              "");
    // The completion of a deletion a client asked for, with the script's callback on the same job.
    lua_pushstring(L, "cb");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    DbJob request{};
    request.command = DBCMD_DELETE_CHAR;
    request.serial = 5;
    request.fd = 2;
    request.arg = 2;
    request.callback = ref;
    std::strcpy(request.cdkey, "acc_alice");
    ASSERT_GE(DB_addQue(&request, 1), 0);
    const std::string out = finish();
    EXPECT_NE(out.find("[LUA] call ref:" +
                       [&] {
                           char hex[16];
                           std::snprintf(hex, sizeof hex, "%x", ref);
                           return std::string(hex);
                       }() +
                       " error:"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("callback broke"), std::string::npos) << out;
    EXPECT_NE(out.find("[LUA] CharaDeletedEvent error:"), std::string::npos) << out;
    EXPECT_NE(out.find("event broke"), std::string::npos) << out;
    EXPECT_EQ(replies, (std::vector<std::string>{"end 2", "oy 2 successful "}));
    EXPECT_EQ(characters("acc_alice"), 1);
    // The reference was released.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_FALSE(lua_isstring(L, -1));
    lua_pop(L, 1);

    // A callback name that names no function is released without a call or a line.
    ASSERT_EQ(run("NL.RemoveCallback('CharaDeletedEvent')"), "");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0, 'missing')"), "0");
    EXPECT_EQ(finish().find("[LUA]"), std::string::npos);
    EXPECT_EQ(characters("acc_alice"), 0);
}

TEST_F(NlgDelete, OnlyTheDeletedCharacterIsClosedUnsaved) {
    Chara* a = player(1, "alice", 10, 10);
    Chara* b = player(2, "bob", 12, 10);
    a->data[CHAR_REGISTNUMBER] = 2;
    b->data[CHAR_REGISTNUMBER] = 2;
    // Another character of the account is not the one deleted.
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0)"), "0");
    EXPECT_EQ(ConnectTable[1].closed, 0);
    finish();
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 1)"), "0");
    EXPECT_NE(ConnectTable[1].closed, 0);
    EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_SAVED), 1);
    EXPECT_EQ(ConnectTable[2].closed, 0);
    EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, b, CHAR_WORKFLG_SAVED), 0);
    finish();
    EXPECT_EQ(characters("acc_alice"), 0);
    // Her logout, which the close brings, only unlocks the account: the deleted rows stay deleted.
    DbJob logout{};
    logout.command = DBCMD_SAVE_LOGOUT;
    logout.serial = -1;
    logout.fd = -1;
    logout.callback = -1;
    std::snprintf(logout.cdkey, sizeof logout.cdkey, "%s", "acc_alice");
    logout.payload1 = a;
    maptest::captured([&] { EXPECT_EQ(DB_saveLogoutNow(&logout), 1); });
    EXPECT_EQ(characters("acc_alice"), 0);
}

TEST_F(NlgDelete, RefusalsLeaveEverythingAsItWas) {
    Chara* a = player(1, "alice", 10, 10);
    a->data[CHAR_REGISTNUMBER] = 1;
    // A full queue: nothing is queued and nobody is closed.
    ASSERT_EQ(DB_initQueue(1), 1);
    DbJob busy{};
    busy.command = DBCMD_UNLOCK;
    busy.serial = -1;
    busy.fd = -1;
    busy.callback = -1;
    ASSERT_GE(DB_addQue(&busy, 2), 0);
    ASSERT_EQ(run("function cb() called = true end"), "");
    EXPECT_EQ(maptest::captured([&] {
                  EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0, 'cb')"), "-1");
              }).find("cannot add db que") != std::string::npos,
              true);
    EXPECT_EQ(ConnectTable[1].closed, 0);
    EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, a, CHAR_WORKFLG_SAVED), 0);
    EXPECT_EQ(characters("acc_alice"), 2);
    ASSERT_EQ(DB_initQueue(8), 1);

    // A query error is printed with the query and refused.
    exec("ALTER TABLE tbl_character RENAME TO tbl_character_moved");
    std::string out =
        maptest::captured([&] { EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0)"), "-1"); });
    EXPECT_NE(out.find("ext/NLG.cpp:"), std::string::npos) << out;
    EXPECT_NE(out.find("query error:"), std::string::npos) << out;
    EXPECT_NE(out.find("select registnumber, cdkey from tbl_character"), std::string::npos) << out;
    exec("ALTER TABLE tbl_character_moved RENAME TO tbl_character");

    // A key longer than the job's field, or with a NUL inside, would be deleted under another key.
    const std::string longKey = "acc_alice" + std::string(23, 'x');
    user(longKey.c_str());
    chara(longKey.c_str(), 1, 0, "long");
    exec("UPDATE tbl_character SET CdKey='" + longKey.substr(0, 31) +
         "' WHERE CdKey='acc_alice' and RegistNumber=1");
    lua_pushstring(L, longKey.c_str());
    lua_setglobal(L, "longKey");
    EXPECT_EQ(eval("NLG.DeleteCharacter(longKey, 0)"), "-1");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice\\0x', 0)"), "-1");
    EXPECT_EQ(finish(), "");
    EXPECT_EQ(characters(longKey.substr(0, 31).c_str()), 1);
    exec("UPDATE tbl_character SET CdKey='acc_alice' WHERE CdKey='" + longKey.substr(0, 31) + "'");

    // Outside input stays a bound value.
    EXPECT_EQ(eval("NLG.DeleteCharacter(\"acc_alice' or '1'='1\", 0)"), "-1");
    EXPECT_EQ(characters("acc_alice"), 2);

    EXPECT_EQ(finish().find("[LUA]"), std::string::npos);
    EXPECT_EQ(global("called"), "nil");

    // No database session.
    ORM_closeSessionPool();
    SetupConfig.dbengine = 5;  // no engine: the pool has no sessions
    ORM_initSessionPool();
    out = maptest::captured([&] { EXPECT_EQ(eval("NLG.DeleteCharacter('acc_alice', 0)"), "-2"); });
    EXPECT_EQ(ConnectTable[1].closed, 0);
    dbtest::configureSqlite();
    ORM_initSessionPool();
    EXPECT_EQ(characters("acc_alice"), 2);
}

}  // namespace
