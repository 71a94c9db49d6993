// The SQL script module on SQLite through the real script state: flat results of SQL.Run, structured
// results with bound parameters, error statuses, connection objects with their transactions, equality,
// text form and release.

#include "test_db_fixture.h"

namespace {

// Runs Lua chunks in a real script state and checks what they leave in the global `out`, which the
// fixture reads back as text. A chunk that fails makes `run` return its error, so most checks
// compare that with an empty string first and look at `out` afterwards. The script module and the
// C++ side draw on one session pool over the same SQLite file, so rows written by either are seen
// by the other. The count of sessions in use then shows whether a script call gave back what it
// borrowed.
class LuaSql : public ::testing::Test {
  protected:
    // The engine must be configured before the pool opens its sessions. Row b keeps a NULL in `s`,
    // which the NULL checks below depend on, and `conn` gives its session back when SetUp ends, so
    // tests start with none in use.
    void SetUp() override {
        dbtest::configureSqlite();
        ORM_initSessionPool();
        SqlConn conn;
        ASSERT_TRUE(
            conn.exec("create table t (k text primary key, n int, d double, s text null, b blob null)"));
        ASSERT_TRUE(conn.exec("insert into t values ('a', 1, 1.5, 'x', null), ('b', 2, 2.5, null, null)"));
    }
    void TearDown() override { ORM_closeSessionPool(); }

    // Runs the chunk; returns "" or the error; the chunk reports through the global `out`.
    std::string run(const std::string& chunk) { return script_.run(chunk); }
    std::string out() {
        lua_getglobal(script_.L(), "out");
        const char* s = lua_tostring(script_.L(), -1);
        // The text is copied before the pop, because Lua owns the characters and may free them
        // once the value is off the stack. A nil `out` reads as "<nil>", which keeps it apart from
        // an empty string.
        std::string r = s ? s : "<nil>";
        lua_pop(script_.L(), 1);
        return r;
    }

    dbtest::InTempDir dir_;
    dbtest::ScriptState script_;
};

TEST_F(LuaSql, RunGivesFlatResultsAndCodes) {
    ASSERT_EQ(run(R"LUA(
        local r = SQL.Run("  SeLeCt k, n from t order by k")
        out = table.concat({r["1_0"], r["1_1"], r["2_0"], r["2_1"], r.row, r.field}, ",")
    )LUA"),
              "");
    // Keys are row_column, with rows counted from 1 and columns from 0: "2_1" is the second row's
    // n, which is 2. The last two values are the row count and the column count.
    EXPECT_EQ(out(), "a,1,b,2,2,2");

    ASSERT_EQ(run(R"LUA(
        local r = SQL.Run("select d, s from t where k = 'b'")
        out = tostring(r["1_0"]) .. "|" .. tostring(r["1_1"]) .. "|" .. type(r["1_0"])
    )LUA"),
              "");
    // Flat results are text, so the double 2.5 arrives as "2.500000" with six decimals.
    EXPECT_EQ(out(), "2.500000|nil|string");  // a NULL column has no entry

    ASSERT_EQ(
        run(R"LUA(out = table.concat({SQL.Run("select k from t where n > 5"), SQL.Run("select * from nowhere"),
        SQL.Run("update t set n = n + 1"), SQL.Query("delete from nowhere"), tostring(SQL.Run(5))}, ","))LUA"),
        "");
    // In order: a select without rows gives -3, a failed select -4, an update its number of
    // changed rows (2), a failed statement -5, and an argument that is not a string nil.
    EXPECT_EQ(out(), "-3,-4,2,-5,nil");

    // The word must lie within the first ten characters; otherwise it runs as a statement and gives
    // SQLite's count of the last change (the update above).
    ASSERT_EQ(run(R"LUA(out = tostring(SQL.Run("/* long comment */ select 1")))LUA"), "");
    EXPECT_EQ(out(), "2");

    const std::string err = run("SQL.Run()");
    EXPECT_NE(err.find("bad argument #1"), std::string::npos) << err;
    EXPECT_NE(err.find(TRANSLATE_getText(2300)), std::string::npos) << err;
}

TEST_F(LuaSql, RunRaisesOnIntegersBeyondThirtyTwoBits) {
    {
        // The inner block ends this connection before the pool is checked; otherwise its own
        // session would still count as in use.
        SqlConn conn;
        ASSERT_TRUE(conn.exec("create table big (v bigint)"));
        ASSERT_TRUE(conn.exec("insert into big values (4294967296)"));
    }
    // 4294967296 is 2^32, one past the largest unsigned 32-bit value. The flat form raises an
    // error instead of cutting it to 0.
    const std::string err = run("SQL.Run('select v from big')");
    EXPECT_NE(err.find("out of range"), std::string::npos) << err;
    EXPECT_EQ(ORM_poolInUse(), 0);  // the borrowed session went back
    ASSERT_EQ(run("out = SQL.QueryEx('select v from big').rows[1].v"), "");
    EXPECT_EQ(out(), "4294967296");  // structured results keep the whole number
}

TEST_F(LuaSql, QueryExBindsParametersAndReportsStatus) {
    ASSERT_EQ(run(R"LUA(
        local r = SQL.QueryEx("select k, n, d, s from t where n >= ? order by k", 1)
        local a = r.rows[1]
        out = table.concat({r.status, r.effectRows, #r.rows, a.k, a.n, a.d, a.s, tostring(r.rows[2].s)}, ",")
    )LUA"),
              "");
    // Unlike the flat form, numbers stay numbers: d is 1.5 and not "1.500000".
    EXPECT_EQ(out(), "0,2,2,a,1,1.5,x,nil");

    // nil binds NULL; a boolean binds nothing, so 5 takes the first place.
    ASSERT_EQ(run(R"LUA(
        local r1 = SQL.QueryEx("select count(*) as c from t where s is ?", nil)
        local r2 = SQL.QueryEx("select k from t where n = ?", true, 2)
        out = r1.rows[1].c .. "," .. r2.rows[1].k
    )LUA"),
              "");
    EXPECT_EQ(out(), "1,b");

    testing::internal::CaptureStdout();
    ASSERT_EQ(run(R"LUA(
        local r = SQL.QueryEx("selec nonsense")
        out = table.concat({r.status % 4, r.status > 0 and "+" or "-", r.effectRows, #r.rows}, ",")
    )LUA"),
              "");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out(), "1,+,-1,0");  // 4 * category + 1
    EXPECT_NE(printed.find("query error:"), std::string::npos) << printed;

    // Without an argument the call gives nil, while a query that is not a string still gives a
    // result table, with status -1.
    ASSERT_EQ(run(R"LUA(out = tostring(SQL.QueryEx()) .. "," .. SQL.QueryEx(42).status)LUA"), "");
    EXPECT_EQ(out(), "nil,-1");

    ASSERT_EQ(run(R"LUA(out = SQL.QueryEx("insert into t (k, n) values (?, ?)", "c", 3).status)LUA"), "");
    EXPECT_EQ(out(), "0");
    EXPECT_EQ(ORM_poolInUse(), 0);
}

TEST_F(LuaSql, BlobColumnsAreLeftOutWithAWarning) {
    SqlConn conn;
    ASSERT_TRUE(conn.exec("update t set b = x'0102' where k = 'a'"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(run(R"LUA(local r = SQL.QueryEx("select k, b from t where k = 'a'")
        out = tostring(r.rows[1].b) .. "," .. r.rows[1].k .. "," .. r.status)LUA"),
              "");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out(), "nil,a,0");
    EXPECT_NE(printed.find("not support dt_blob"), std::string::npos) << printed;
}

TEST_F(LuaSql, ConnectionObjectsKeepASessionUntilReleased) {
    ASSERT_EQ(run(R"LUA(
        c = SQL.GetConn()
        local d = SQL.GetConn()
        out = table.concat({tostring(c == c), tostring(c == d), tostring(string.find(tostring(c), "^CONN:") ~= nil)}, ",")
        d:Release()
        d:Release()
        out = out .. "," .. tostring(d) .. "," .. tostring(c == d)
    )LUA"),
              "");
    // The second Release of d does nothing, and a released object prints as "CONN:nil". Only c
    // still holds a session, hence the count of 1 below.
    EXPECT_EQ(out(), "true,false,true,CONN:nil,false");
    EXPECT_EQ(ORM_poolInUse(), 1);

    // `c` is a global, so it outlives the chunk that made it. Row r is visible inside its own
    // transaction (1) and gone after the rollback (0); of the three inserts only k is committed.
    ASSERT_EQ(run(R"LUA(
        out = tostring(c:Commit())                   -- nothing open: does nothing
        c:BeginTrans()
        c:Query("insert into t (k, n) values (?, ?)", "r", 9)
        out = out .. "," .. #c:Query("select * from t where k = 'r'").rows
        c:Rollback()
        out = out .. "," .. #c:Query("select * from t where k = 'r'").rows
        c:BeginTrans()
        c:Query("insert into t (k, n) values (?, ?)", "k", 10)
        c:Commit()
        c:BeginTrans()
        c:Query("insert into t (k, n) values (?, ?)", "open", 11)
        c:Release()                                   -- rolls the open one back
    )LUA"),
              "");
    EXPECT_EQ(out(), "true,1,0");
    EXPECT_EQ(ORM_poolInUse(), 0);
    SqlConn conn;
    int32_t n = -1;
    ASSERT_TRUE(conn.exec("select count(*) from t where k in ('r', 'k', 'open')", sqlInto(n)));
    EXPECT_EQ(n, 1);

    const std::string err = run("c:Query('select 1')");
    EXPECT_NE(err.find("Connection closed."), std::string::npos) << err;
    EXPECT_NE(run("c:BeginTrans()").find("Connection closed."), std::string::npos);
}

TEST_F(LuaSql, ForgottenConnectionsGoBackWhenCollected) {
    ASSERT_EQ(run("for i = 1, 3 do local c = SQL.GetConn() end"), "");
    // Nothing refers to the three objects after the loop, so a full collection finalizes them, and
    // that returns their sessions.
    lua_gc(script_.L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(ORM_poolInUse(), 0);
}

TEST_F(LuaSql, ExhaustedPoolGivesNoConnection) {
    ASSERT_EQ(run(R"LUA(
        held = {}
        for i = 1, 20 do held[i] = SQL.GetConn() end
        out = select("#", SQL.GetConn()) .. "," .. select("#", SQL.QueryEx("select 1")) .. "," .. SQL.Run("select 1")
        for i = 1, 20 do held[i]:Release() end
    )LUA"),
              "");
    // All 20 slots must hold a connection, or the Release loop would fail on a nil. With the pool
    // used up, GetConn and QueryEx return no value at all, and Run gives -3, the same code as for
    // an empty result.
    EXPECT_EQ(out(), "0,0,-3");
}

}  // namespace
