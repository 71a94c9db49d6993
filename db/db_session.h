#pragma once
// Opening a database job's session: every job borrows its session the same way and reports a pool
// without one on the same console line, naming the job's source line.

#include "orm/sql_conn.h"

// True when conn holds a session. Otherwise prints "db.cpp:<line> cannot get sql conn" for the caller's
// line and returns false; the caller then fails the job in its own way.
bool DB_sessionReady(const SqlConn& conn, int line = __builtin_LINE());
