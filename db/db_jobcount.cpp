// The job master's database work: the count of a job line's characters and of the jobs asked, and the
// completions that hand the answers back to the job master.

#include "db/db_jobcount.h"

#include <cstdint>

#include "core/alloc.h"
#include "core/console.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "db/db_session.h"
#include "npc/npc_services.h"
#include "orm/sql_conn.h"

namespace {

// Counts characters for the job master and hands the answers back in two stages. DB_countJob runs
// as a queue worker and writes into the request block at payload2; the completions run later from
// DB_runCompletions, read job->result and that block, then free it. The block stays with the job
// until then, so the worker leaves it in place even on failure.
constexpr const char* kSrc = "db.cpp";
constexpr int kNotAsked = -1;

// One count into *out; false (after its line) on an error or no row.
bool countInto(SqlConn& conn, const char* sql, int32_t key, int32_t* out) {
    // The query fills a local, so a failure leaves the caller's count as it was.
    int32_t n = 0;
    if (!conn.exec(sql, key, sqlInto(n))) {
        CONSOLE_printf("%s:%d err: askjob %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    if (!conn.gotData()) {
        CONSOLE_printf("%s:%d err: getchar query\n", kSrc, __LINE__);
        return false;
    }
    *out = n;
    return true;
}

void freePayload(DbJob* job) {
    if (job->payload2) MyFree(job->payload2, kSrc, __LINE__);
    job->payload2 = nullptr;
}

}  // namespace

int DB_countJob(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* request = static_cast<NpcJobCountRequest*>(job->payload2);
    if (!request) {
        CONSOLE_printf("%s:%d err: askjob\n", kSrc, __LINE__);
        return 0;
    }
    SqlConn conn;
    if (!DB_sessionReady(conn)) return 0;
    bool ok = countInto(conn, "SELECT COUNT(*) cnt from tbl_character WHERE Debugger=0 and JobAncestry=?",
                        request->ancestry, &request->ancestryCount);
    // The test of ok ends the loop at the first failed query. Jobs 5, -1 and 9 run two queries,
    // and counts[1] keeps the value it came with.
    for (int i = 0; ok && i < 3; ++i) {
        if (request->jobs[i] == kNotAsked) continue;
        ok = countInto(conn, "SELECT COUNT(*) from tbl_character WHERE Debugger=0 and MainJob=?",
                       request->jobs[i], &request->counts[i]);
    }
    if (!ok) {
        DB_setJobText(&job->text, &job->textSize, "askjob failed");
        return 0;
    }
    DB_setJobText(&job->text, &job->textSize, "");
    // Set only after every count succeeded: the completion tests this field, not the worker's
    // return value.
    job->result = 1;
    return 1;
}

int DB_countJobCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    if (DB_findJobConnection(job, true) >= 0 && job->result != 0)
        NPC_JobsmasterShowConfirm(static_cast<const NpcJobCountRequest*>(job->payload2), job->serial);
    // Outside the condition, so the block is freed even when the asker has gone.
    freePayload(job);
    return 1;
}

int DB_jobsmasterCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const auto* change = static_cast<const NpcJobChangeRequest*>(job->payload2);
    if (DB_findJobConnection(job, true) >= 0 && change && change->npc)
        NPC_JobsmasterChangeJob(job->result, change, job->serial);
    freePayload(job);
    return 1;
}
