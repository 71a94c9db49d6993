// The job count of the job master on a fresh SQLite file: the line's characters and those of each job
// asked, without game masters, and the failed count.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "core/alloc.h"
#include "db/db_jobcount.h"
#include "db/db_services.h"
#include "npc/npc_services.h"
#include "orm/sql_conn.h"
#include "support/e2e_login.h"
#include "test_db_queue_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

class JobCount : public dbtest::SqliteQueueFixture<4> {
  protected:
    void SetUp() override {
        SqliteQueueFixture::SetUp();
        if (HasFatalFailure()) return;
        // Line 10: jobs 100 (twice, once a game master's) and 101; line 20: job 200.
        const std::tuple<int, int, int> rows[] = {{10, 100, 0}, {10, 100, 1}, {10, 101, 0}, {20, 200, 0}};
        for (int i = 0; i < 4; ++i) {
            const auto [line, job, debugger] = rows[i];
            const std::string n = std::to_string(i + 1);
            e2e::exec(
                "INSERT INTO tbl_character (CdKey,RegistNumber,DataPlaceNumber,Name,JobAncestry,MainJob,"
                "Debugger) VALUES ('acc'," +
                n + "," + n + ",'c" + n + "'," + std::to_string(line) + "," + std::to_string(job) + "," +
                std::to_string(debugger) + ")");
        }
    }
    // Queues a count of the line and jobs, runs its worker; the worker's answer.
    int count(NpcJobCountRequest** out, int line, int j1, int j2, int j3) {
        auto* r = static_cast<NpcJobCountRequest*>(MyAlloc(sizeof(NpcJobCountRequest), "test", __LINE__));
        *r = {};
        r->ancestry = line;
        r->jobs[0] = j1, r->jobs[1] = j2, r->jobs[2] = j3;
        r->counts[0] = r->counts[1] = r->counts[2] = -7;
        DbJob req{};
        req.command = DBCMD_COUNT_JOB;
        req.serial = -1;
        req.fd = -1;
        req.callback = -1;
        req.payload2 = r;
        job_ = DB_addQue(&req, 1);
        EXPECT_GE(job_, 0);
        *out = r;
        int answer = 0;
        printed_ = maptest::captured([&] { answer = DB_countJob(job_); });
        return answer;
    }
    int job_ = -1;
    std::string printed_;
    dbtest::InTempDir dir_;
};

TEST_F(JobCount, CountsTheLineAndEachJobAskedWithoutGameMasters) {
    NpcJobCountRequest* r = nullptr;
    ASSERT_EQ(count(&r, 10, 100, -1, 101), 1) << printed_;
    EXPECT_EQ(r->ancestryCount, 2);
    EXPECT_EQ(r->counts[0], 1);
    EXPECT_EQ(r->counts[1], -7);  // not asked
    EXPECT_EQ(r->counts[2], 1);
    EXPECT_EQ(DB_getJob(job_)->result, 1);
    // The completion frees the block even when nobody waits.
    DB_countJobCompletion(job_);
    EXPECT_EQ(DB_getJob(job_)->payload2, nullptr);
}

TEST_F(JobCount, AFailedQueryLeavesTheCountsFoundSoFar) {
    e2e::exec("ALTER TABLE tbl_character RENAME COLUMN MainJob TO MainJobGone");
    NpcJobCountRequest* r = nullptr;
    EXPECT_EQ(count(&r, 10, 100, -1, -1), 0);
    EXPECT_EQ(r->ancestryCount, 2);
    EXPECT_EQ(r->counts[0], -7);
    EXPECT_NE(printed_.find("err: askjob"), std::string::npos) << printed_;
    EXPECT_STREQ(DB_getJob(job_)->text, "askjob failed");
    DB_countJobCompletion(job_);
}

TEST_F(JobCount, NoRequestBlockIsAnError) {
    DbJob req{};
    req.command = DBCMD_COUNT_JOB;
    req.serial = -1;
    req.callback = -1;
    const int job = DB_addQue(&req, 1);
    std::string out = maptest::captured([&] { EXPECT_EQ(DB_countJob(job), 0); });
    EXPECT_NE(out.find("err: askjob"), std::string::npos);
}

}  // namespace
