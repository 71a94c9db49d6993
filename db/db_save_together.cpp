// The save of two players whose goods changed hands (a trade, a stall sale): both rows written in one
// database transaction, so a crash between them can neither double nor lose what moved.

#include "char/char_base.h"
#include "core/alloc.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "db/db_session.h"
#include "guild/guild_services.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db_save_together";

}  // namespace

int DB_saveTogetherWorker(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* pair = static_cast<DbSavePair*>(job->payload1);
    job->result = 0;
    if (!pair || !pair->copies[0] || !pair->copies[1]) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) return 0;
    // Each save joins this transaction; the first failure rolls both back.
    SqlTransaction trans(conn);
    if (!DB_saveCharacterWith(pair->copies[0], pair->guilds[0]) ||
        !DB_saveCharacterWith(pair->copies[1], pair->guilds[1]))
        return 0;
    job->result = trans.commit() ? 1 : 0;
    if (job->result) {
        GUILD_DB_boxSaveCommitted(pair->guilds[0]);
        GUILD_DB_boxSaveCommitted(pair->guilds[1]);
    }
    return job->result;
}

int DB_saveTogetherCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* pair = static_cast<DbSavePair*>(job->payload1);
    job->payload1 = nullptr;
    if (!pair) return 1;
    DB_finishCharSave(job->cdkey, pair->copies[0], pair->lives[0], job->result, job->text);
    DB_finishCharSave(job->cdkey2, pair->copies[1], pair->lives[1], job->result, job->text);
    GUILD_DB_freeSaveCopy(pair->guilds[0]);
    GUILD_DB_freeSaveCopy(pair->guilds[1]);
    MyFree(pair, kSrc, __LINE__);
    return 1;
}
