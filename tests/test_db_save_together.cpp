// The save of two traders as one job on a fresh SQLite database: both rows land in one transaction, a
// failure of either leaves both as they were, and the job waits for earlier jobs of either account.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "orm/sql_conn.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace {

constexpr const char* kOther = "acct02";

// On SQLite, and on MariaDB where the test server is set up (DRAVO_MYSQL_*).
class SaveTogether : public ::testing::TestWithParam<bool> {
  protected:
    static constexpr const char* kAccount = "acct01";
    void SetUp() override {
        mysql_ = GetParam();
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        dbtest::setSaveRules();
        ASSERT_NO_FATAL_FAILURE(store_.open(mysql_, "pair"));
        ASSERT_NO_FATAL_FAILURE(dbtest::addAccountRow(kAccount));
        ASSERT_NO_FATAL_FAILURE(dbtest::addAccountRow(kOther));
        ASSERT_EQ(ITEM_initItemArray(50), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 16, 4), 1);
        ASSERT_EQ(DB_initQueue(8), 1);
        a = player(kAccount, "Ann", 100);
        b = player(kOther, "Ben", 200);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        CHAR_endCharArray();
        ITEM_endItemArray();
        store_.close();
    }
    Chara* player(const char* account, const char* name, int gold) {
        Chara* c = CHAR_takeFreeEntry(0);
        CHAR_clearChara(c);
        CHAR_initChara(c, CHAR_TYPEPLAYER);
        CHAR_runInitCallbacks(c);
        c->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
        c->data[CHAR_USE] = 1;
        c->data[CHAR_DATAPLACENUMBER] = 0;
        c->data[CHAR_ITEMLIMIT] = 48;
        c->data[CHAR_GOLD] = gold;
        std::strcpy(CHAR_getChar(c, CHAR_NAME), name);
        std::strcpy(CHAR_getChar(c, CHAR_CDKEY), account);
        return c;
    }
    int goldInDb(const char* account) {
        SqlConn conn;
        int32_t g = -1;
        EXPECT_TRUE(conn.exec("select Gold from tbl_character where CdKey=?", account, sqlInto(g)))
            << conn.lastError;
        return conn.gotData() ? g : -1;
    }
    // The one job the save queued.
    int queuedJob() {
        for (int j = 0; j < 8; ++j)
            if (DbJob* job = DB_getJob(j); job && job->state == DBJOB_WAITING) return j;
        return -1;
    }
    bool saveMark(Chara* c) { return CHAR_getWorkFlg(__FILE__, __LINE__, c, CHAR_WORKFLG_SAVED) != 0; }

    Chara* a = nullptr;
    Chara* b = nullptr;
    bool mysql_ = false;
    dbtest::MigratedDatabase store_;
};

TEST_P(SaveTogether, BothRowsInOneJob) {
    ASSERT_EQ(CHAR_saveTogether(a, b), 1);
    const int job = queuedJob();
    ASSERT_GE(job, 0);
    EXPECT_EQ(DB_getJob(job)->command, DBCMD_SAVE_TOGETHER);
    EXPECT_STREQ(DB_getJob(job)->cdkey, kAccount);
    EXPECT_STREQ(DB_getJob(job)->cdkey2, kOther);
    EXPECT_TRUE(saveMark(a));
    EXPECT_TRUE(saveMark(b));
    DB_workerStep(0);
    EXPECT_EQ(DB_getJob(job)->result, 1);
    DB_runCompletions();
    EXPECT_FALSE(saveMark(a));
    EXPECT_FALSE(saveMark(b));
    EXPECT_EQ(goldInDb(kAccount), 100);
    EXPECT_EQ(goldInDb(kOther), 200);
}

TEST_P(SaveTogether, OneFailingSaveKeepsBoth) {
    ASSERT_EQ(CHAR_saveTogether(a, b), 1);
    DB_workerStep(0);
    DB_runCompletions();
    ASSERT_EQ(goldInDb(kAccount), 100);
    // The gold moved; the second copy is broken so its save fails after its rows were written.
    a->data[CHAR_GOLD] = 50;
    b->data[CHAR_GOLD] = 250;
    ASSERT_EQ(CHAR_saveTogether(a, b), 1);
    const int job = queuedJob();
    ASSERT_GE(job, 0);
    auto* pair = static_cast<DbSavePair*>(DB_getJob(job)->payload1);
    pair->copies[1]->data[CHAR_WHICHTYPE] = CHAR_TYPENPC;
    DB_workerStep(0);
    EXPECT_EQ(DB_getJob(job)->result, 0);
    pair->copies[1]->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
    DB_runCompletions();
    EXPECT_EQ(goldInDb(kAccount), 100);
    EXPECT_EQ(goldInDb(kOther), 200);
    EXPECT_FALSE(saveMark(a));
    EXPECT_FALSE(saveMark(b));
}

// A save of the second account queued first runs first: the pair's newer snapshot lands last.
TEST_P(SaveTogether, WaitsForEarlierJobsOfEitherAccount) {
    ASSERT_EQ(CHAR_charSave(b), 1);
    b->data[CHAR_GOLD] = 999;
    // The pair is queued even while B's own save runs.
    ASSERT_EQ(CHAR_saveTogether(a, b), 1);
    DB_workerStep(0);
    DB_workerStep(0);
    DB_runCompletions();
    EXPECT_EQ(goldInDb(kOther), 999);
}

TEST_P(SaveTogether, SameOrMissingPlayerSavesAlone) {
    EXPECT_EQ(CHAR_saveTogether(a, nullptr), 1);
    const int job = queuedJob();
    ASSERT_GE(job, 0);
    EXPECT_EQ(DB_getJob(job)->command, DBCMD_SAVE_CHAR);
    DB_workerStep(0);
    DB_runCompletions();
    EXPECT_EQ(CHAR_saveTogether(b, b), 1);
    EXPECT_EQ(DB_getJob(queuedJob())->command, DBCMD_SAVE_CHAR);
}

INSTANTIATE_TEST_SUITE_P(Engines, SaveTogether, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MariaDB" : "SQLite";
                         });

}  // namespace
