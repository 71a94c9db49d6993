// The Field script module on a migrated SQLite file and on a private MariaDB database: character,
// account and server values written and read by players of the character table, erasing, the value
// types, the result codes of bad arguments and of a missing database, and the argument errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "db/db_services.h"
#include "lua/npc_lua.h"
#include "orm/sql_conn.h"
#include "orm/sql_session.h"
#include "test_char_fixture.h"
#include "test_db_fixture.h"
#include "test_script_fixture.h"

namespace {

enum class Engine { Sqlite, Mysql };

class LuaField : public chartest::CharFixture,
                 protected scripttest::ScriptCalls,
                 public ::testing::WithParamInterface<Engine> {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        openScript(nullptr);
        if (GetParam() == Engine::Mysql) {
            DBTEST_SKIP_WITHOUT_MYSQL(true);
            db_ = dbtest::freshMysqlDatabase("field");
            dbtest::runMysqlBaseSchema();
        } else {
            dbtest::configureSqlite();
            ORM_initSessionPool();
        }
        maptest::captured([] { DB_runMigrations(); });
        // Two characters of alice's account and one of bob's.
        a1 = indexOf(character(1, "alice", 0, 11));
        a2 = indexOf(character(2, "alice", 1, 12));
        b1 = indexOf(character(3, "bob", 0, 21));
    }
    void TearDown() override {
        closeScript();
        if (!db_.empty()) dbtest::dropMysqlDatabase(db_);
        ORM_closeSessionPool();
        CharFixture::TearDown();
    }
    Chara* character(int fd, const char* account, int place, int regist) {
        Chara* c = player(fd, account, 10 + fd, 10);
        CHAR_setInt(c, CHAR_DATAPLACENUMBER, place);
        CHAR_setInt(c, CHAR_REGISTNUMBER, regist);
        return c;
    }
    static int indexOf(const Chara* c) { return static_cast<int>(c - CHAR_charaArray); }
    std::string set(int who, const std::string& key, const std::string& value) {
        return eval("Field.Set(" + std::to_string(who) + ", " + key + ", " + value + ")");
    }
    std::string get(int who, const std::string& key) {
        return eval("(function() local v = Field.Get(" + std::to_string(who) + ", " + key +
                    ") return type(v) .. ':' .. tostring(v) end)()");
    }
    static int rows(const std::string& key) {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec("select count(*) from tbl_globalregvalue where str = ?", key, sqlInto(n)))
            << conn.lastError;
        return n;
    }
    int a1 = -1, a2 = -1, b1 = -1;
    std::string db_;
    dbtest::InTempDir dir_;  // the SQLite file of each case is its own
};

TEST_P(LuaField, ScopesDecideWhoReadsAValue) {
    // A character value belongs to its writer only.
    EXPECT_EQ(set(a1, "'k'", "'v1'"), "1");
    EXPECT_EQ(get(a1, "'k'"), "string:v1");
    EXPECT_EQ(get(a2, "'k'"), "nil:nil");
    EXPECT_EQ(get(b1, "'k'"), "nil:nil");
    // An account value: written by one character, rewritten by the second, both read the second.
    EXPECT_EQ(set(a1, "'#acc'", "'first'"), "1");
    EXPECT_EQ(get(a2, "'#acc'"), "string:first");
    EXPECT_EQ(set(a2, "'#acc'", "'second'"), "1");
    EXPECT_EQ(get(a1, "'#acc'"), "string:second");
    EXPECT_EQ(get(a2, "'#acc'"), "string:second");
    EXPECT_EQ(get(b1, "'#acc'"), "nil:nil");
    EXPECT_EQ(rows("#acc"), 2);
    // A server value is read by everyone; the last writer's value holds in every row.
    EXPECT_EQ(set(a1, "'@k'", "5"), "1");
    EXPECT_EQ(get(b1, "'@k'"), "string:5");  // a number is stored as its text
    EXPECT_EQ(set(b1, "'@k'", "'6'"), "1");
    for (int who : {a1, a2, b1}) EXPECT_EQ(get(who, "'@k'"), "string:6") << who;
    EXPECT_EQ(set(a1, "'@k'", "7.5"), "1");
    for (int who : {a1, a2, b1}) EXPECT_EQ(get(who, "'@k'"), "string:7.5") << who;
    // Numbers as keys are their text.
    EXPECT_EQ(set(b1, "12", "'twelve'"), "1");
    EXPECT_EQ(get(b1, "'12'"), "string:twelve");
}

TEST_P(LuaField, EmptyValuesEraseTheScope) {
    EXPECT_EQ(set(a1, "'@gone'", "'x'"), "1");
    EXPECT_EQ(set(b1, "'@gone'", "'y'"), "1");
    EXPECT_EQ(rows("@gone"), 2);
    EXPECT_EQ(set(a2, "'@gone'", "nil"), "1");
    EXPECT_EQ(rows("@gone"), 0);
    EXPECT_EQ(get(a1, "'@gone'"), "nil:nil");

    EXPECT_EQ(set(a1, "'#gone'", "'x'"), "1");
    EXPECT_EQ(set(b1, "'#gone'", "'y'"), "1");
    EXPECT_EQ(set(a2, "'#gone'", "''"), "1");  // alice's rows only
    EXPECT_EQ(get(a1, "'#gone'"), "nil:nil");
    EXPECT_EQ(get(b1, "'#gone'"), "string:y");

    EXPECT_EQ(set(a1, "'mine'", "'x'"), "1");
    EXPECT_EQ(set(a2, "'mine'", "nil"), "1");  // another character's row stays
    EXPECT_EQ(get(a1, "'mine'"), "string:x");
    EXPECT_EQ(set(a1, "'mine'", "nil"), "1");
    EXPECT_EQ(get(a1, "'mine'"), "nil:nil");
    EXPECT_EQ(set(a1, "'never'", "nil"), "1");  // nothing to erase is a success
}

TEST_P(LuaField, KeysAndValuesArePassedAsTheyAre) {
    EXPECT_EQ(set(a1, "\"@q'\"", "\"it's; drop table tbl_user; --\""), "1");
    EXPECT_EQ(get(b1, "\"@q'\""), "string:it's; drop table tbl_user; --");
    EXPECT_EQ(get(b1, "\"@q' or '1'='1\""), "nil:nil");
    EXPECT_EQ(rows("@q'"), 1);
}

// A key is stored as the script gave it and matched byte for byte, on both databases.
TEST_P(LuaField, KeysDifferingInCaseOrTrailingSpacesAreTheirOwn) {
    const struct {
        const char* key;
        const char* value;
    } keys[] = {{"'@Gold'", "'1'"}, {"'@gold'", "'2'"}, {"'@gold '", "'3'"}, {"'@GOLD'", "'4'"},
                {"'#Acc'", "'5'"},  {"'#acc'", "'6'"},  {"'Mine'", "'7'"},   {"'mine '", "'8'"}};
    for (const auto& k : keys) EXPECT_EQ(set(a1, k.key, k.value), "1") << k.key;
    for (const auto& k : keys)
        EXPECT_EQ(get(a1, k.key), std::string("string:") + std::string(k.value).substr(1, 1)) << k.key;
    EXPECT_EQ(rows("@gold"), 1);
    EXPECT_EQ(rows("@gold "), 1);
    EXPECT_EQ(get(b1, "'@gold'"), "string:2");
    EXPECT_EQ(set(a1, "'@gold'", "nil"), "1");  // erasing one key leaves the others
    EXPECT_EQ(get(a1, "'@Gold'"), "string:1");
    EXPECT_EQ(get(a1, "'@gold '"), "string:3");
    EXPECT_EQ(get(a1, "'@gold'"), "nil:nil");
}

// A write whose transaction cannot begin is not made in autocommit: it fails as a query error does.
TEST_P(LuaField, AWriteWhoseTransactionCannotBeginFails) {
    // SQLite refuses a begin inside a transaction opened behind the session's back; MariaDB takes it
    // as an implied commit, so there is no failing begin to make.
    if (GetParam() == Engine::Mysql) GTEST_SKIP() << "no way to make the begin fail on MariaDB";
    for (const char* key : {"'@t'", "'#t'", "'t'"}) {
        SqlConn outer;  // shares the thread's session with the write below
        ASSERT_TRUE(outer.exec("begin")) << outer.lastError;
        testing::internal::CaptureStdout();
        const std::string result = set(a1, key, "'v'");
        const std::string out = stdoutText();
        ASSERT_TRUE(outer.exec("rollback")) << outer.lastError;
        EXPECT_EQ(result, "-6") << key << out;
        EXPECT_NE(out.find("Transaction begin failed"), std::string::npos) << out;
        EXPECT_EQ(get(a1, key), "nil:nil") << key;
    }
}

TEST_P(LuaField, BadArgumentsGiveCodesOrErrors) {
    struct Case {
        const char* call;
        const char* result;
    };
    const Case cases[] = {
        {"Field.Set(999, 'k', 'v')", "-1"}, {"Field.Set(-1, 'k', 'v')", "-1"},
        {"Field.Set(0/0, 'k', 'v')", "-1"}, {"Field.Set(1e300, 'k', 'v')", "-1"},
        {"Field.Get(7, 'k')", "-1"},  // an entry not in use
        {"Field.Set(A, '', 'v')", "-2"},    {"Field.Set(A, nil, 'v')", "-2"},
        {"Field.Set(A, {}, 'v')", "-2"},    {"Field.Get(A, '')", "-2"},
        {"Field.Get(A, false)", "-2"},      {"Field.Set(A, 'k', {})", "-3"},
        {"Field.Set(A, 'k', true)", "-3"},  {"Field.Get(A, 'nothing')", "nil"},
    };
    lua_pushinteger(L, a1);
    lua_setglobal(L, "A");
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.result) << c.call;

    const struct {
        const char* call;
        int msg;
    } errors[] = {
        {"Field.Set(A, 'k')", 2300},    {"Field.Set(A, 'k', 'v', 1)", 2300}, {"Field.Get(A)", 2300},
        {"Field.Get(A, 'k', 1)", 2300}, {"Field.Set(nil, 'k', 'v')", 2301},  {"Field.Get(nil, 'k')", 2301},
    };
    for (const auto& e : errors) {
        const std::string err = exec(e.call);
        EXPECT_NE(err.find("bad argument #1"), std::string::npos) << e.call << ": " << err;
        EXPECT_NE(err.find(TRANSLATE_getText(e.msg)), std::string::npos) << e.call << ": " << err;
    }
    ASSERT_EQ(exec(R"LUA(
        for i = 1, 1000 do
            assert(not pcall(Field.Set, A, 'k'))
            assert(not pcall(Field.Get, nil, 'k'))
        end)LUA"),
              "");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_P(LuaField, AFailingDatabaseGivesItsCodes) {
    lua_pushinteger(L, a1);
    lua_setglobal(L, "A");
    {
        SqlConn conn;
        ASSERT_TRUE(conn.exec("drop table tbl_globalregvalue")) << conn.lastError;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(eval("Field.Set(A, '@k', 'v')"), "-6");
    EXPECT_EQ(eval("Field.Set(A, 'k', 'v')"), "-6");
    EXPECT_EQ(eval("Field.Set(A, 'k', nil)"), "-7");
    EXPECT_EQ(eval("type(Field.Get(A, 'k')) .. Field.Get(A, 'k')"), "string");
    const std::string out = stdoutText();
    EXPECT_NE(out.find("db_field.cpp:"), std::string::npos) << out;
    EXPECT_NE(out.find(" query error: "), std::string::npos) << out;
    EXPECT_NE(out.find(" query err ("), std::string::npos) << out;
    // With every session of the pool handed out there is no connection.
    std::vector<soci::session*> held;
    while (soci::session* s = ORM_acquireSession()) held.push_back(s);
    EXPECT_FALSE(held.empty());
    EXPECT_EQ(eval("Field.Set(A, 'k', 'v')"), "-3");
    EXPECT_EQ(eval("Field.Get(A, 'k')"), "-3");
    for (soci::session* s : held) ORM_releaseSession(s);
}

INSTANTIATE_TEST_SUITE_P(Engines, LuaField, ::testing::Values(Engine::Sqlite, Engine::Mysql),
                         [](const auto& info) { return info.param == Engine::Sqlite ? "Sqlite" : "Mysql"; });

}  // namespace
