// The duel ranking rows on SQLite and, with a test server, MariaDB: a saved row replaced by the next
// save of its account, pages read highest duel points first and at most ten rows, the first rank
// raised to 1, a page beyond the last row, and the missing blocks and failed statements.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_duel_ranking.h"
#include "db/db_services.h"
#include "db/migrations.h"
#include "orm/sql_conn.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace {

class DuelRanking : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        mysql_ = GetParam();
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        TRANSLATE_load("/nonexistent/msg.yml");
        ASSERT_NO_FATAL_FAILURE(store_.open(mysql_, "duel"));
        ASSERT_EQ(DB_initQueue(8), 1);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        store_.close();
    }

    // Queues a job of the command carrying `payload` (taken over by the job); its number.
    static int queue(int command, void* payload) {
        DbJob req = DB_systemRequest(command);
        req.payload2 = payload;
        const int job = DB_addQue(&req, 1);
        EXPECT_GE(job, 0);
        return job;
    }
    // Saves one row through command 11; the worker's answer.
    int save(const char* cdkey, const char* name, int level, int points, int regnum = 0) {
        auto* e = static_cast<DuelRankingEntry*>(MyAlloc(sizeof(DuelRankingEntry), "test", __LINE__));
        *e = {};
        std::snprintf(e->cdkey, sizeof e->cdkey, "%s", cdkey);
        std::snprintf(e->name, sizeof e->name, "%s", name);
        e->registNumber = regnum;
        e->level = level;
        e->duelPoint = points;
        e->date = 1700000000;
        const int job = queue(DBCMD_SAVE_DUEL_RANKING, e);
        printed_ = testenv::captured(work);
        result_ = DB_getJob(job)->result;
        DB_runCompletions();
        EXPECT_EQ(DB_getJob(job)->payload2, nullptr);  // the completion freed it
        return result_;
    }
    // Reads a page through command 12: the names read, or "failed".
    std::vector<std::string> page(int first, int count, DuelRankingPage* copy = nullptr) {
        auto* p = static_cast<DuelRankingPage*>(MyAlloc(sizeof(DuelRankingPage), "test", __LINE__));
        *p = {};
        p->firstRank = first;
        p->count = count;
        p->read = -1;
        const int job = queue(DBCMD_LOAD_DUEL_RANKING, p);
        printed_ = testenv::captured(work);
        const int answer = DB_getJob(job)->result;
        if (copy) *copy = *p;
        std::vector<std::string> out;
        if (answer != 1) out.push_back("failed");
        for (int i = 0; answer == 1 && i < p->read; ++i) out.push_back(p->rows[i].name);
        DB_runCompletions();
        EXPECT_EQ(DB_getJob(job)->payload2, nullptr);  // the completion freed it
        return out;
    }
    // The queued jobs run through the command table on a worker thread of their own, as the server's
    // workers run them.
    static void work() {
        std::thread worker([] {
            while (DB_workerStep(0)) {
            }
        });
        worker.join();
    }
    static int rows() {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec("SELECT COUNT(*) FROM tbl_duelranking", sqlInto(n))) << conn.lastError;
        return n;
    }
    // Twelve players: p01 with 10 points up to p12 with 120.
    void twelve() {
        for (int i = 1; i <= 12; ++i) {
            char key[16], name[16];
            std::snprintf(key, sizeof key, "k%02d", i);
            std::snprintf(name, sizeof name, "p%02d", i);
            ASSERT_EQ(save(key, name, i, i * 10, i), 1) << printed_;
        }
    }

    bool mysql_ = false;
    dbtest::MigratedDatabase store_;
    std::string printed_;
    int result_ = -1;
};

TEST_P(DuelRanking, ASecondSaveOfTheAccountReplacesItsRow) {
    ASSERT_EQ(save("acc", "ann", 10, 50, 2), 1) << printed_;
    EXPECT_EQ(result_, 1);
    ASSERT_EQ(save("acc", "ann", 11, 70, 2), 1) << printed_;
    EXPECT_EQ(rows(), 1);
    DuelRankingPage p{};
    EXPECT_EQ(page(1, 10, &p), std::vector<std::string>{"ann"});
    EXPECT_EQ(p.rows[0].rank, 1);
    EXPECT_EQ(p.rows[0].level, 11);
    EXPECT_EQ(p.rows[0].duelPoint, 70);
    EXPECT_EQ(p.rows[0].registNumber, 2);
    EXPECT_STREQ(p.rows[0].cdkey, "acc");
}

TEST_P(DuelRanking, PagesRunFromTheHighestPointsAndHoldTenRowsAtMost) {
    twelve();
    const struct {
        int first, count;
        std::vector<std::string> names;
        int firstRank;
    } cases[] = {
        {1, 3, {"p12", "p11", "p10"}, 1},
        {0, 2, {"p12", "p11"}, 1},  // raised to the first rank
        {-5, 1, {"p12"}, 1},
        {11, 10, {"p02", "p01"}, 11},
        {13, 10, {}, 13},  // beyond the last row: none, still a success
        {1, 0, {}, 1},
        {1, -3, {}, 1},
        {1, 50, {"p12", "p11", "p10", "p09", "p08", "p07", "p06", "p05", "p04", "p03"}, 1},
    };
    for (const auto& c : cases) {
        DuelRankingPage p{};
        EXPECT_EQ(page(c.first, c.count, &p), c.names) << c.first << "," << c.count << printed_;
        EXPECT_EQ(p.read, static_cast<int>(c.names.size()));
        EXPECT_EQ(p.firstRank, c.firstRank);
        for (int i = 0; i < p.read; ++i) EXPECT_EQ(p.rows[i].rank, c.firstRank + i);
    }
}

TEST_P(DuelRanking, LongNamesAreCutWithoutSplittingACharacter) {
    // 30 single bytes and a double-byte character: the pair does not fit the 31 bytes of the name.
    std::string name(30, 'a');
    name += "\xb5\xc0";
    DuelRankingEntry e{};
    std::memcpy(e.name, name.data(), sizeof e.name);  // fills the array without an end
    std::snprintf(e.cdkey, sizeof e.cdkey, "acc");
    auto* copy = static_cast<DuelRankingEntry*>(MyAlloc(sizeof e, "test", __LINE__));
    *copy = e;
    const int job = queue(DBCMD_SAVE_DUEL_RANKING, copy);
    testenv::captured(work);
    EXPECT_EQ(DB_getJob(job)->result, 1);
    DB_runCompletions();
    EXPECT_EQ(page(1, 1), std::vector<std::string>{std::string(30, 'a')});
}

TEST_P(DuelRanking, MissingBlocksAndFailedStatements) {
    for (int command : {DBCMD_SAVE_DUEL_RANKING, DBCMD_LOAD_DUEL_RANKING}) {
        const int job = queue(command, nullptr);
        const std::string out = testenv::captured([&] {
            EXPECT_EQ(command == DBCMD_SAVE_DUEL_RANKING ? DB_saveDuelRanking(job) : DB_loadDuelRanking(job),
                      0);
        });
        EXPECT_NE(out.find(command == DBCMD_SAVE_DUEL_RANKING ? "UpdateDuelRanking" : "GetDuelRanking"),
                  std::string::npos)
            << out;
        DB_runCompletions();
    }
    SqlConn conn;
    ASSERT_TRUE(conn.exec("DROP TABLE tbl_duelranking")) << conn.lastError;
    EXPECT_EQ(save("acc", "ann", 1, 1), 0);
    EXPECT_EQ(result_, 0);
    EXPECT_NE(printed_.find("err: UpdateDuelRanking"), std::string::npos) << printed_;
    EXPECT_EQ(page(1, 5), std::vector<std::string>{"failed"});
    EXPECT_NE(printed_.find("err: GetDuelRanking"), std::string::npos) << printed_;
}

INSTANTIATE_TEST_SUITE_P(Engines, DuelRanking, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MariaDB" : "SQLite";
                         });

}  // namespace
