// The console line of a job whose session could not be had.

#include "db/db_session.h"

#include "core/console.h"

bool DB_sessionReady(const SqlConn& conn, int line) {
    if (conn.ok()) return true;
    CONSOLE_yellow("%s:%u cannot get sql conn\n", "db.cpp", static_cast<unsigned>(line));
    return false;
}
