// The session pool, statements, script module and migrations against a real MariaDB server (started by
// scripts/mariadb.sh; skipped without DRAVO_MYSQL_*): quoting of the connection values, GBK text with
// `dbcharset` GBK, affected rows, a dropped connection mended and its statement reported as failed,
// and the MySQL migration set on top of the operator's base tables.

#include "db/migrations.h"
#include "orm/sql_session.h"
#include "test_db_fixture.h"

namespace {

// Checks the database layer against a live server, in a database made for each test and dropped
// afterwards. One fixture adds a small table `t` for statements, text, lost connections and
// transactions; the other starts without it and runs the migrations. Lost connections are produced
// by killing them from a separate session, and the server's connection id tells whether a later
// statement runs on a new one. The rule behind those tests is that a statement or transaction cut
// off by the server is reported as failed and never quietly repeated.
const char kGbkText[] = "\xD6\xD0\xCE\xC4\xC3\xFB";

// Gives each test the table `t`, whose primary key `k` lets tests provoke duplicates and find
// their own rows. Without the server settings the test is skipped and `db_` stays empty.
class MysqlDb : public ::testing::Test {
  protected:
    void SetUp() override {
        DBTEST_SKIP_WITHOUT_MYSQL(true);
        db_ = dbtest::freshMysqlDatabase("db");
        SqlConn conn;
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn.exec("create table t (k varchar(32) primary key, n int, s varchar(64) null)"))
            << conn.lastError;
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp. An empty `db_` then means that there is no
        // database to drop.
        if (db_.empty()) return;
        // The database is dropped while the pool is still open; closing the pool comes last.
        dbtest::dropMysqlDatabase(db_);
        ORM_closeSessionPool();
    }

    // The id belongs to the server's side of the connection, so it changes when the client
    // reconnects, even though the SqlConn object stays the same.
    static unsigned long connectionId(SqlConn& conn) {
        int32_t id = -1;
        EXPECT_TRUE(conn.exec("select connection_id()", sqlInto(id))) << conn.lastError;
        return static_cast<unsigned long>(id);
    }
    // Cuts a connection from the server side, as an idle timeout or a restart would.
    // A connection of its own, outside the pool, so no pooled session is disturbed.
    static void killConnection(unsigned long id) {
        soci::session* admin = ORM_createMysqlSession();
        *admin << ("kill " + std::to_string(id));
        // The caller owns a session made this way, and deleting it closes the connection.
        delete admin;
    }
    // Counts on a SqlConn of its own, so it can be called after the test's connection is gone. The
    // condition is pasted into the statement as it stands and must be a complete SQL expression;
    // the default "1=1" counts all rows.
    static int count(const char* where = "1=1") {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec((std::string("select count(*) from t where ") + where).c_str(), sqlInto(n)))
            << conn.lastError;
        return n;
    }

    std::string db_;
};

TEST_F(MysqlDb, PoolOpensFiveAndStatementsWork) {
    EXPECT_EQ(ORM_engine(), SqlEngine::Mysql);
    // Checked before the test takes a connection, while all five sessions are still idle.
    EXPECT_EQ(ORM_poolIdle(), 5);
    SqlConn conn;
    ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, ?)", "a", 1)) << conn.lastError;
    EXPECT_EQ(conn.affectedRows, 1);
    // An update that matches no row is a success with 0 affected rows, so callers must look at the
    // count to notice that nothing changed.
    EXPECT_TRUE(conn.exec("update t set n = 2 where k = ?", "missing"));
    EXPECT_EQ(conn.affectedRows, 0);
    EXPECT_FALSE(conn.exec("insert into t (k, n) values ('a', 3)"));
    EXPECT_NE(conn.lastError.find("Duplicate entry"), std::string::npos) << conn.lastError;
    EXPECT_EQ(conn.affectedRows, -1);  // the client library's count after a failure
    EXPECT_FALSE(conn.exec("select * from nowhere"));
    EXPECT_NE(conn.lastError.find("doesn't exist"), std::string::npos) << conn.lastError;
    // Table names in another case name the same table.
    EXPECT_TRUE(conn.exec("select count(*) from T")) << conn.lastError;
}

TEST_F(MysqlDb, GbkTextRoundTripsWithDbcharsetGbk) {
    SqlConn conn;
    char name[32] = {};
    // The size includes the closing zero byte, so the buffer holds a complete C string and the
    // rest of the 32 bytes is not part of the value.
    std::memcpy(name, kGbkText, sizeof kGbkText);
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values (?, 1, ?)", "g", name)) << conn.lastError;
    char back[32];
    ASSERT_TRUE(conn.exec("select s from t where k = ?", "g", sqlInto(back)));
    EXPECT_STREQ(back, kGbkText);
    // The server itself holds the text as UTF-8.
    std::string utf8;
    // The cast to binary keeps the server from converting the text to the connection's character
    // set, and hex makes the stored bytes readable. Six bytes went in and nine are stored, so a
    // conversion took place on the way.
    ASSERT_TRUE(conn.exec("select hex(cast(s as binary)) from t where k = 'g'", sqlInto(utf8)));
    EXPECT_EQ(utf8, "E4B8ADE69687E5908D");
}

TEST_F(MysqlDb, ValuesWithQuotesAndBlanksReachTheConnectionIntact) {
    const std::string user = dbtest::envOr("DRAVO_MYSQL_USER2"), pw = dbtest::envOr("DRAVO_MYSQL_PASSWORD2");
    if (user.empty()) GTEST_SKIP() << "DRAVO_MYSQL_USER2 not set";
    DBTEST_SET(dbusername, user);
    DBTEST_SET(dbpassword, pw);
    SetupConfig.dbport = 0;  // 0 means 3306: nothing listens there, so the port must come from the value
    // The delete matters only if the call does not throw: the session is then freed and the test
    // fails without a leak.
    EXPECT_THROW(delete ORM_createMysqlSession(), std::exception);
    SetupConfig.dbport = std::atoi(dbtest::envOr("DRAVO_MYSQL_PORT").c_str());
    soci::session* s = ORM_createMysqlSession();
    ASSERT_NE(s, nullptr);
    std::string who;
    *s << "select current_user()", soci::into(who);
    // current_user() gives user@host, so only the part as long as the user name is compared.
    EXPECT_EQ(who.substr(0, user.size()), user);
    delete s;
}

TEST_F(MysqlDb, DroppedConnectionIsMendedAndTheStatementFails) {
    SqlConn conn;
    const unsigned long before = connectionId(conn);
    killConnection(before);
    // The failing statement is also the one that mends the connection: the next insert works on
    // the same object, with a new connection id. Callers have to repeat the lost statement
    // themselves.
    EXPECT_FALSE(conn.exec("insert into t (k, n) values ('lost', 1)"));  // never reported as done
    EXPECT_FALSE(conn.lastError.empty());
    EXPECT_TRUE(conn.exec("insert into t (k, n) values ('next', 1)")) << conn.lastError;
    EXPECT_NE(connectionId(conn), before);
    // Confirms that the reported failure was true and that the insert was not run again after the
    // reconnect.
    EXPECT_EQ(count("k = 'lost'"), 0);
    // The mended connection kept its character set.
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values ('gbk', 2, ?)", kGbkText));
    std::string back;
    ASSERT_TRUE(conn.exec("select s from t where k = 'gbk'", sqlInto(back)));
    EXPECT_EQ(back, kGbkText);
}

TEST_F(MysqlDb, TransactionLostToAReconnectFailsToTheEnd) {
    {
        SqlConn conn;
        // Declared after `conn`, so it is destroyed first and can still use the session to end the
        // transaction.
        SqlTransaction trans(conn);
        ASSERT_TRUE(conn.exec("insert into t (k, n) values ('t1', 1)"));
        // When the connection dies the server drops t1 with it. If t3 were allowed on the new
        // connection it would be committed by itself, leaving half of a unit of work, so
        // statements keep failing until the transaction ends.
        killConnection(connectionId(conn));
        EXPECT_FALSE(conn.exec("insert into t (k, n) values ('t2', 1)"));
        // Even after the library reconnected, nothing more may run outside the lost transaction.
        EXPECT_FALSE(conn.exec("insert into t (k, n) values ('t3', 1)"));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(trans.commit());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Transaction commit failed"),
                  std::string::npos);
    }
    // None of the three rows may exist, neither t1 from before the cut nor the two after it.
    EXPECT_EQ(count("k like 't%'"), 0);
    SqlConn conn;  // the session came back usable
    EXPECT_TRUE(conn.exec("insert into t (k, n) values ('after', 1)")) << conn.lastError;
}

TEST_F(MysqlDb, IdleSessionCutByTheServerIsPingedAndReconnectedAtHandOut) {
    unsigned long id = 0;
    {
        SqlConn conn;
        id = connectionId(conn);
    }
    killConnection(id);  // the admin thread took another session; ours is idle and now dead
    SqlConn conn;
    ASSERT_TRUE(conn.ok());
    EXPECT_NE(connectionId(conn), id);
    // The dead connection was found and replaced when it was handed out, so the first insert
    // already succeeds. A connection cut while in use costs one failed statement instead.
    EXPECT_TRUE(conn.exec("insert into t (k, n) values ('ok', 1)")) << conn.lastError;
}

TEST_F(MysqlDb, NestedTransactionsJoinAndRollBackTogether) {
    {
        SqlConn conn;
        SqlTransaction outer(conn);
        ASSERT_TRUE(conn.exec("insert into t (k, n) values ('a', 1)"));
        {
            // The second SqlConn must share the outer one's session. With a session of its own,
            // the nested commit would keep row b and the count below would be 1.
            SqlConn inner;
            SqlTransaction nested(inner);
            ASSERT_TRUE(inner.exec("insert into t (k, n) values ('b', 1)"));
            // Committing a nested transaction makes nothing permanent; the outer one decides. It
            // is never committed, so leaving the block rolls back a and b together.
            nested.commit();
        }
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(MysqlDb, ScriptModuleOnMysql) {
    dbtest::ScriptState script;
    // The trailing nil still counts as a parameter and binds NULL, so the third placeholder is
    // filled and `s` reads back as nil. The last query is broken on purpose to check the error
    // status.
    ASSERT_EQ(script.run(R"LUA(
        local c = SQL.GetConn()
        local r1 = c:Query("insert into t (k, n, s) values (?, ?, ?)", "s", 5, nil)
        local r2 = c:Query("select k, n, s from t where n = ?", 5)
        local r3 = SQL.QueryEx("select broken from")
        out = table.concat({r1.status, r1.effectRows, r2.status, #r2.rows, r2.rows[1].k, r2.rows[1].n,
                            tostring(r2.rows[1].s), r3.status % 4, r3.effectRows}, ",")
        c:Release()
        flat = SQL.Run("select n from t")["1_0"]
    )LUA"),
              "");
    lua_getglobal(script.L(), "out");
    EXPECT_STREQ(lua_tostring(script.L(), -1), "0,1,0,1,s,5,nil,1,-1");  // 4 * category + 1
    lua_getglobal(script.L(), "flat");
    EXPECT_STREQ(lua_tostring(script.L(), -1), "5");
    // Both globals stay on the stack until here, which keeps the strings valid while they are
    // compared.
    lua_pop(script.L(), 2);
}

// Leaves out the table `t`, so the migrations meet a database that holds only what the test itself
// puts there.
class MysqlMigrations : public ::testing::Test {
  protected:
    void SetUp() override {
        DBTEST_SKIP_WITHOUT_MYSQL(true);
        db_ = dbtest::freshMysqlDatabase("mig");
    }
    void TearDown() override {
        if (db_.empty()) return;
        dbtest::dropMysqlDatabase(db_);
        ORM_closeSessionPool();
    }
    std::string db_;
};

TEST_F(MysqlMigrations, BaseTablesThenTheSetCompletesTheSchema) {
    // The base tables must exist first, because the MySQL migrations extend them. The SQLite set
    // makes the whole schema by itself.
    dbtest::runMysqlBaseSchema();
    dbtest::ScriptState script;
    testing::internal::CaptureStdout();
    DB_runMigrations();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Start from -1.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Database migration finish 8.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;

    SqlConn conn;
    // Limits the lookup to the current database, since the server may hold tables of the same name
    // elsewhere, and sorts by position so that whole lists can be compared.
    auto columns = [&](const char* table) {
        std::vector<std::string> names;
        std::string err;
        SqlRows rows = ORM_selectRows(
            conn,
            "select column_name from information_schema.columns where table_schema = database() and "
            "table_name = ? order by ordinal_position",
            err, table);
        while (rows.next()) names.push_back(rows.row().getText(0));
        return names;
    };
    const auto ch = columns("tbl_character");
    // The widths checked here are the same as on SQLite (431, 110, 96 and 107), so both migration
    // sets must end in equally wide tables.
    ASSERT_EQ(ch.size(), 431u);
    EXPECT_EQ(ch.back(), "Crystal");
    EXPECT_EQ(columns("tbl_character_down"), ch);
    const auto pet = columns("tbl_pet");
    ASSERT_EQ(pet.size(), 110u);
    EXPECT_EQ(pet.back(), "A_MAG");
    EXPECT_EQ(columns("tbl_pet_bak"), pet);
    EXPECT_EQ(columns("tbl_item").back(), "Weight");
    EXPECT_EQ(columns("tbl_item").size(), 96u);
    EXPECT_EQ(columns("hook_itemext").size(), 6u);
    EXPECT_EQ(columns("tbl_guilditemboxpet").size(), 107u);

    int32_t rows = -1;
    ASSERT_TRUE(conn.exec("select count(*) from lua_migration where module = ?", "_system_", sqlInto(rows)));
    // One record for each version from 0 to 8.
    EXPECT_EQ(rows, 9);
    // The extension key became text (migration 1).
    EXPECT_TRUE(conn.exec("insert into hook_charaExt values ('acc', 1, 'some key', 'v', 0)"))
        << conn.lastError;

    testing::internal::CaptureStdout();
    // The second run in the same database must find all nine records and skip them, still ending
    // at version 8.
    DB_runMigrations();
    const std::string again = testing::internal::GetCapturedStdout();
    for (int n = 0; n <= 8; ++n)
        EXPECT_NE(again.find("Skip version " + std::to_string(n) + "\n"), std::string::npos) << again;
    EXPECT_NE(again.find("Database migration finish 8.\n"), std::string::npos);
}

}  // namespace
