// The console line of a job whose session could not be had.

#include "db/db_session.h"

#include "core/console.h"
#include "platform/clock.h"

bool DB_sessionReady(const SqlConn& conn, int line) {
    if (conn.ok()) return true;
    CONSOLE_yellow("%s:%u cannot get sql conn\n", "db.cpp", static_cast<unsigned>(line));
    return false;
}

int32_t DB_jobNow() {
    int32_t sec = 0, usec = 0;
    PLATFORM_realTime(&sec, &usec);
    return sec;
}
