// The session pool and the statement layer on a real SQLite file: pool sizes and per-thread sharing,
// joined and abandoned transactions, bindings and their limits, error texts, affected rows, row sets,
// and the GBK text of the server stored as UTF-8 in "data.db3".

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "orm/sql_session.h"
#include "test_db_fixture.h"

namespace {

const char kGbkText[] = "\xD6\xD0\xCE\xC4\xC3\xFB";  // three GBK characters
// What the tests require kGbkText to look like inside the database file: nine bytes here against
// six on the server's side.
const char kUtf8Text[] = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D";

// Each test gets its own directory, session pool and empty table t. dir_ is a member, so it is
// made before SetUp and destroyed after TearDown, which means the pool is closed while the
// directory object still exists.
class SqliteDb : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::configureSqlite();
        ORM_initSessionPool();
        // Local to SetUp, so its session is back in the pool before the test body runs. The pool
        // counts in the first test rely on that.
        SqlConn conn;
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(conn.exec("create table t (k text primary key, n int, s text null, d real null)"))
            << conn.lastError;
    }
    void TearDown() override { ORM_closeSessionPool(); }

    // The condition is pasted into the SQL, so pass only fixed text. It runs on the session the
    // calling thread already holds, if any, and therefore also counts that thread's uncommitted
    // rows. A failed query leaves -1, which no real count can equal.
    static int count(const char* where = "1=1") {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec((std::string("select count(*) from t where ") + where).c_str(), sqlInto(n)))
            << conn.lastError;
        return n;
    }

    // Reads a column straight from the file, bypassing the server's layer.
    std::string rawHex(const std::string& sql) {
        // A separate SQLite connection sees committed data only. The result is empty if the
        // statement does not prepare or yields no row.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((dir_.path() + "/data.db3").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // The statement has to go before the connection, because sqlite3_close refuses to close
        // while one is left. Finalizing a null statement after a failed prepare does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    dbtest::InTempDir dir_;
};

TEST_F(SqliteDb, PoolStartsWithFiveIdleAndHandsOutAtMostTwenty) {
    EXPECT_EQ(ORM_poolIdle(), 5);
    EXPECT_EQ(ORM_poolInUse(), 0);

    // 21 threads each hold a SqlConn at the same time: 20 get a session, one does not and does not wait.
    std::mutex m;
    std::condition_variable cv;
    int holding = 0;
    bool release = false;
    // Atomic because the threads count their outcome before they take the mutex.
    std::atomic<int> withSession{0}, without{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 21; ++i) {
        threads.emplace_back([&] {
            // Declared before the lock, so it is destroyed after it: the session goes back with
            // the mutex already released.
            SqlConn conn;
            (conn.ok() ? withSession : without)++;
            std::unique_lock<std::mutex> lk(m);
            ++holding;
            cv.notify_all();
            cv.wait(lk, [&] { return release; });
        });
    }
    {
        // This block must end before the joins, since a woken thread needs the mutex to leave its
        // wait. The checks inside are EXPECT, not ASSERT: an early return would destroy threads
        // that are still joinable and end the whole program.
        std::unique_lock<std::mutex> lk(m);
        // All 21 threads must get past their connection attempt to be counted. If the last one
        // waited for a free session instead of failing, this wait would never end.
        cv.wait(lk, [&] { return holding == 21; });
        EXPECT_EQ(withSession.load(), 20);
        EXPECT_EQ(without.load(), 1);
        EXPECT_EQ(ORM_poolInUse(), 20);
        EXPECT_EQ(ORM_poolIdle(), 0);
        release = true;
        cv.notify_all();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ORM_poolInUse(), 0);
    // The pool grew from 5 to 20 on demand and keeps the returned sessions instead of shrinking
    // back.
    EXPECT_EQ(ORM_poolIdle(), 20);
    SqlConn again;
    EXPECT_TRUE(again.ok());
}

TEST_F(SqliteDb, ConnectionsOfOneThreadShareOneSession) {
    SqlConn outer;
    ASSERT_TRUE(outer.ok());
    {
        SqlConn inner;
        EXPECT_EQ(inner.session(), outer.session());
        EXPECT_EQ(ORM_poolInUse(), 1);
    }
    EXPECT_EQ(ORM_poolInUse(), 1);  // back only when the last one goes
    soci::session* mine = outer.session();
    soci::session* other = nullptr;
    // outer still holds its session here, so the other thread must be given a different one. Only
    // the pointer is kept for the comparison; the session itself is returned before the join
    // finishes.
    std::thread([&] {
        SqlConn c;
        other = c.session();
    }).join();
    EXPECT_NE(other, mine);
}

// With five idle sessions, getting the same one again shows that the pool works as a stack. The
// rollback test below gains from this, as its next connection meets the session just returned.
TEST_F(SqliteDb, LastSessionBackIsHandedOutFirst) {
    soci::session* first = nullptr;
    {
        SqlConn c;
        first = c.session();
    }
    SqlConn c;
    EXPECT_EQ(c.session(), first);
}

TEST_F(SqliteDb, NestedTransactionsJoinTheOutermost) {
    {
        SqlConn conn;
        // Declared after conn, so it is destroyed first and can still roll back on the session
        // before conn gives it up.
        SqlTransaction outer(conn);
        EXPECT_TRUE(outer.owner());
        ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, ?)", "a", 1)) << conn.lastError;
        {
            SqlConn inner;
            SqlTransaction nested(inner);
            EXPECT_FALSE(nested.owner());
            ASSERT_TRUE(inner.exec("insert into t (k, n) values (?, ?)", "b", 2));
            EXPECT_TRUE(nested.commit());  // changes nothing: the outer guard decides
        }
        EXPECT_EQ(count(), 2);  // same session: the open transaction is visible
        // The outer guard goes without commit: both rows are undone.
    }
    EXPECT_EQ(count(), 0);

    {
        SqlConn conn;
        SqlTransaction trans(conn);
        ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, ?)", "c", 3));
        EXPECT_TRUE(trans.commit());
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteDb, SessionReturnedWithOpenTransactionIsRolledBack) {
    {
        SqlConn conn;
        // Begun without a SqlTransaction, so no guard undoes it; only the return to the pool can.
        ORM_begin(*conn.holder());  // left open by its user
        ASSERT_TRUE(conn.exec("insert into t (k, n) values ('x', 1)"));
    }
    // No connection is open now, so count() takes the session that was just returned. Had its
    // transaction stayed open, the row would still be visible and the count would be 1.
    EXPECT_EQ(count(), 0);
    // The session came back clean: a new transaction can begin on it.
    SqlConn conn;
    SqlTransaction trans(conn);
    ASSERT_TRUE(conn.exec("insert into t (k, n) values ('y', 1)")) << conn.lastError;
    EXPECT_TRUE(trans.commit());
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteDb, ErrorsBecomeFalseWithTheLibraryText) {
    SqlConn conn;
    EXPECT_FALSE(conn.exec("select n from nowhere"));
    EXPECT_NE(conn.lastError.find("no such table"), std::string::npos) << conn.lastError;
    EXPECT_EQ(conn.lastError.find("while preparing"), std::string::npos) << "bare message only";

    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values ('k', 1, null)"));
    EXPECT_EQ(conn.affectedRows, 1);
    EXPECT_TRUE(conn.lastError.empty());
    int32_t n = 7;
    // Column s is null in this row and a plain int has no way to show that, so the fetch fails and
    // n keeps its 7.
    EXPECT_FALSE(conn.exec("select s from t where k = 'k'", sqlInto(n)));
    EXPECT_NE(conn.lastError.find("Null value fetched and no indicator defined"), std::string::npos);
    EXPECT_EQ(n, 7);

    // A statement that does not even prepare: the count stays that of the last change on SQLite.
    EXPECT_FALSE(conn.exec("insert into nowhere values (1)"));
    EXPECT_EQ(conn.affectedRows, 1);
    EXPECT_FALSE(conn.exec("insert into t (k, n) values ('k', 2)"));
    EXPECT_NE(conn.lastError.find("UNIQUE"), std::string::npos) << conn.lastError;

    // The session stays usable; an update that matches nothing is a success with 0 rows.
    EXPECT_TRUE(conn.exec("update t set n = 5 where k = ?", "missing"));
    EXPECT_EQ(conn.affectedRows, 0);
    EXPECT_TRUE(conn.lastError.empty());
}

TEST_F(SqliteDb, OutputsTakeTheFirstRowAndGotDataSaysWhetherOneCame) {
    SqlConn conn;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, ?)", std::to_string(i), i * 10));
    int32_t a = -1, b = -1;
    // k is text and compares as text. The rows '2' and '3' match, and the first in order gives n =
    // 20 and n + 1 = 21.
    ASSERT_TRUE(conn.exec("select n, n + 1 from t where k >= ? order by k", "2", sqlInto(a), sqlInto(b)));
    EXPECT_TRUE(conn.gotData());
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 21);
    a = -5;
    ASSERT_TRUE(conn.exec("select n from t where k = ?", "none", sqlInto(a)));
    EXPECT_FALSE(conn.gotData());
    EXPECT_EQ(a, -5);  // untouched

    SqlRow row;
    ASSERT_TRUE(conn.exec("select k, n, s from t where k = ? and n = ?", "3", 30, sqlInto(row)));
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row.getText(0), "3");
    EXPECT_EQ(row.getInt(1), 30);
    EXPECT_TRUE(row.isNull(2));
    // Column names are found without regard to case: the query says n.
    EXPECT_EQ(row.indexOf("N"), 1);
    EXPECT_EQ(row.getText(7), "");  // no such column: neutral value
}

TEST_F(SqliteDb, CharacterArraysAreCutAtTheirSizeAndZeroFilled) {
    SqlConn conn;
    char nine[9];
    std::memcpy(nine, "ABCDEFGH", 9);
    ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, 1)", nine));
    std::string got;
    ASSERT_TRUE(conn.exec("select k from t", sqlInto(got)));
    EXPECT_EQ(got, "ABCDEFGH");  // all eight sent

    ASSERT_TRUE(conn.exec("insert into t (k, n) values ('0123456789', 2)"));
    // Filled without any NUL, so the string check also proves that a terminator is written. Of the
    // ten digits, eight fit into nine bytes.
    std::memset(nine, 'x', sizeof nine);
    ASSERT_TRUE(conn.exec("select k from t where n = 2", sqlInto(nine)));
    EXPECT_STREQ(nine, "01234567");

    // An array without a terminating NUL is sent up to its size, never beyond.
    char full[4] = {'w', 'x', 'y', 'z'};
    ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, 3)", full));
    ASSERT_TRUE(conn.exec("select k from t where n = 3", sqlInto(got)));
    EXPECT_EQ(got, "wxyz");

    // NULL into an array: empty text.
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values ('nul', 4, null)"));
    char s[32];
    std::memset(s, 'q', sizeof s);
    ASSERT_TRUE(conn.exec("select s from t where n = 4", sqlInto(s)));
    EXPECT_EQ(s[0], '\0');
    EXPECT_EQ(s[31], '\0');
}

TEST_F(SqliteDb, BoundValuesAreNeverSql) {
    SqlConn conn;
    // Pasted into the statement, this text would close the quote and drop the table. Bound, it is
    // stored and matched as it stands.
    const char* evil = "x'); drop table t; --";
    ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, 1)", evil)) << conn.lastError;
    std::string got;
    ASSERT_TRUE(conn.exec("select k from t where k = ?", evil, sqlInto(got)));
    EXPECT_EQ(got, evil);
    EXPECT_EQ(count(), 1);
    const char* nullText = nullptr;
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values ('p', 2, ?)", nullText));
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values ('q', 3, ?)", SqlNull{}));
    // Three rows: 'p' from the null pointer, 'q' from SqlNull, and the first row, whose insert
    // never named s.
    EXPECT_EQ(count("s is null"), 3);
}

TEST_F(SqliteDb, GbkTextIsStoredAsUtf8AndReadsBackAsGbk) {
    SqlConn conn;
    char name[32] = {};
    // sizeof counts the terminating NUL, so seven bytes are copied.
    std::memcpy(name, kGbkText, sizeof kGbkText);
    ASSERT_TRUE(conn.exec("insert into t (k, n, s) values (?, 1, ?)", name, std::string(kGbkText)))
        << conn.lastError;
    // A GBK literal inside the SQL text is converted too.
    ASSERT_TRUE(
        conn.exec((std::string("insert into t (k, n, s) values ('lit', 2, '") + kGbkText + "')").c_str()));

    // Upper-case digits, to match SQLite's hex(). Reading through unsigned char matters: a
    // negative char would print as eight digits and be cut to fit b.
    auto hex = [](const char* s) {
        std::string h;
        char b[3];
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
            std::snprintf(b, sizeof b, "%02X", *p);
            h += b;
        }
        return h;
    };
    EXPECT_EQ(rawHex("select hex(k) from t where n = 1"), hex(kUtf8Text));
    EXPECT_EQ(rawHex("select hex(s) from t where n = 2"), hex(kUtf8Text));

    char back[32];
    // The bound condition is converted as well; raw GBK bytes would not equal the UTF-8 stored in
    // s.
    ASSERT_TRUE(conn.exec("select k from t where s = ? and n = 1", name, sqlInto(back)));
    EXPECT_STREQ(back, kGbkText);
    std::string err;
    SqlRows rows = ORM_selectRows(conn, "select s from t order by n", err);
    ASSERT_TRUE(rows) << err;
    int seen = 0;
    while (rows.next()) {
        EXPECT_EQ(rows.row().getText(0), kGbkText);
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

TEST_F(SqliteDb, PreparedStatementRunsOncePerRecord) {
    SqlConn conn;
    char key[32] = {};
    int32_t n = 0;
    // The statement is tied to the variables key and n, not to their values at this point. Each
    // run reads what they hold then, so both must outlive the statement.
    SqlStatement insert(conn, "insert into t (k, n) values (?, ?)", key, n);
    ASSERT_TRUE(insert.ok()) << conn.lastError;
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "key%d", i);
        n = i * i;
        ASSERT_TRUE(conn.execStatement(insert, false)) << conn.lastError;
        EXPECT_EQ(conn.affectedRows, 1);
    }
    EXPECT_EQ(count("n = 16 and k = 'key4'"), 1);

    int32_t out = -1;
    SqlStatement pick(conn, "select n from t where k = ?", key, sqlInto(out));
    std::strcpy(key, "key3");
    conn.lastError = "earlier";
    ASSERT_TRUE(conn.execStatement(pick, true));
    EXPECT_TRUE(pick.gotData());
    // The row for key3 was stored with n = 3 * 3.
    EXPECT_EQ(out, 9);
    EXPECT_EQ(conn.lastError, "earlier");  // kept on success
    std::strcpy(key, "nope");
    ASSERT_TRUE(conn.execStatement(pick, true));
    EXPECT_FALSE(pick.gotData());

    SqlStatement bad(conn, "insert into nowhere values (?)", n);
    EXPECT_FALSE(bad.ok());
    EXPECT_NE(conn.lastError.find("no such table"), std::string::npos);
    EXPECT_FALSE(conn.execStatement(bad, false));
}

TEST_F(SqliteDb, RowsetToTextRendersNamesValuesAndSeparators) {
    SqlConn conn;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(conn.exec("insert into t (k, n) values (?, ?)", std::to_string(i), i));
    // The text starts non-empty to show that rendering appends to it.
    std::string err, text = "> ";
    SqlRows one = ORM_selectRows(conn, "select n from t order by n", err);
    EXPECT_EQ(ORM_rowsetToText(one, text), 3);
    EXPECT_EQ(text, "> n, 1, 2, 3, ");

    // The case has no else, so s becomes 'v' for n = 1 and stays null for the others; d becomes
    // 1.5, 3 and 4.5.
    ASSERT_TRUE(conn.exec("update t set s = case n when 1 then 'v' end, d = n * 1.5"));
    text.clear();
    SqlRows two = ORM_selectRows(conn, "select k, s, d from t where n <= ? order by n", err, 2);
    EXPECT_EQ(ORM_rowsetToText(two, text), 2);
    // Fields of a row are parted by line breaks and each row ends with a comma and a space. Of the
    // three column names only the first is written. The bound limit of 2 leaves out the third row.
    EXPECT_EQ(text, "k\n1\nv\n1.500000, 2\nNULL\n3.000000, ");

    SqlRows failed = ORM_selectRows(conn, "select * from nowhere", err);
    EXPECT_FALSE(failed);
    EXPECT_NE(err.find("no such table"), std::string::npos);
    text = "same";
    // A failed row set counts as no rows and adds nothing, not even a column name.
    EXPECT_EQ(ORM_rowsetToText(failed, text), 0);
    EXPECT_EQ(text, "same");
}

TEST_F(SqliteDb, EngineOutsideZeroAndOneGivesNoSessions) {
    SetupConfig.dbengine = 7;
    // SetUp has already started a pool for SQLite; after this second start no session may be
    // handed out.
    ORM_initSessionPool();
    SqlConn conn;
    EXPECT_FALSE(conn.ok());
    SqlConn nested;  // shares the empty holder, no new attempt
    EXPECT_FALSE(nested.ok());
    EXPECT_FALSE(conn.exec("select 1"));
    SqlTransaction t(conn);  // harmless without a session
    EXPECT_TRUE(t.commit());
}

// Not on the fixture, whose SetUp would already have created data.db3 as a file. Start-up ends the
// process on this failure, so it runs in a child and the test reads the exit code and output.
TEST(SqlitePool, UnreachableDatabaseEndsStartUp) {
    dbtest::InTempDir dir;
    ASSERT_EQ(mkdir("data.db3", 0700), 0);  // a directory where the file should be
    dbtest::configureSqlite();
    const auto r = dbtest::runInChild([] { ORM_initSessionPool(); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("init session pool error."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Press Enter to exit."), std::string::npos);
}

}  // namespace
