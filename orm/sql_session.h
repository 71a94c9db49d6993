#pragma once
// Internals of the session pool shared by the statement layer and the SQL script module: the holder
// through which a borrower reaches its session, the pool's hand-out and give-back, the SQLite text
// conversion and the error texts. Only orm/ and lua/lua_sql.cpp include it (it pulls in soci).

#include <soci/soci.h>

#include <cstdint>
#include <string>

#include "orm/sql_conn.h"

struct SqlSessionHolder {
    soci::session* session = nullptr;
    bool inTransaction = false;
    // MySQL: the server's id of the connection when the transaction began. The client library
    // reconnects on its own; a transaction cannot survive that, so a changed id fails what follows.
    unsigned long transactionConnId = 0;
    // The transaction could not begin or its connection was lost: statements fail until it ends.
    bool transactionBroken = false;

    SqlSessionHolder() = default;
    explicit SqlSessionHolder(soci::session* s) : session(s) {}
    // Rolls back a transaction left open (so no session goes back to the pool mid-transaction) and
    // gives the session back.
    ~SqlSessionHolder();
    SqlSessionHolder(const SqlSessionHolder&) = delete;
    SqlSessionHolder& operator=(const SqlSessionHolder&) = delete;
};

// A new open session on each engine, or a throw (after "query error" / "create sesssion error").
soci::session* ORM_createMysqlSession();
soci::session* ORM_createSqliteSession();

// The pool's hand-out step (pinging and mending a MySQL connection), or null when none can be had.
soci::session* ORM_acquireSession();
// Back to the idle list; on MySQL "FLUSH QUERY CACHE;" is sent on it.
void ORM_releaseSession(soci::session* session);

// Transactions on a holder. Begin does nothing when one is open; commit and rollback nothing when none
// is. They throw what the database library throws.
void ORM_begin(SqlSessionHolder& holder);
void ORM_commit(SqlSessionHolder& holder);
void ORM_rollback(SqlSessionHolder& holder);
// After a failed statement: when the MySQL connection was found dropped, re-establishes it (the failed
// statement stays failed; an open transaction is marked lost).
void ORM_mendAfterError(SqlSessionHolder& holder);
// Throws when the holder's transaction was lost to a reconnection (MySQL).
void ORM_checkTransactionAlive(const SqlSessionHolder& holder);

// SQLite sessions keep UTF-8; the server works in its code page. These convert (and only copy on MySQL
// or for plain ASCII text).
bool ORM_convertsText();
void ORM_textToDb(const char* text, size_t length, std::string& out);
void ORM_textFromDb(const std::string& text, std::string& out);

// Runs a query on a holder's session and opens its rows; throws what the library throws. The script
// module uses it for its own error codes.
SqlRows ORM_openRows(SqlSessionHolder& holder, const char* sql, const SqlBind* binds, size_t count);
// Moves to the next row, throwing on a read error.
bool ORM_nextRowOrThrow(SqlRows& rows);
// The statement's affected-row count (SOCI's, as the library reports it for the statement).
long long ORM_rowsAffected(SqlRows& rows);

// The SOCI row inside a SqlRow, for binding it as an output.
soci::row& ORM_sociRow(SqlRow& row);

// Rows changed by the last statement on the session: MySQL's affected-row count, SQLite's changes().
int32_t ORM_changedRows(soci::session& session);

// The text of the exception being handled: the library's bare message, another exception's text, or
// "unkown exception". Call inside a catch block only.
std::string ORM_currentErrorText();
