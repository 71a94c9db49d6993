#pragma once
// A world for tests that save a player to a fresh SQLite database and load it back: rules, item and
// character tables, the job queue and the loader's connection, and the load itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "char/char_base.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_services.h"
#include "item/item.h"
#include "orm/sql_conn.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace dbtest {

class SavedPlayerTest : public ::testing::Test {
  protected:
    static constexpr const char* kAccount = "acct01";
    // Rules a test needs beyond the shared ones, set before the tables are made.
    virtual void rules() {}
    void SetUp() override {
        setSaveRules();
        rules();
        dir_ = std::make_unique<InTempDir>();
        configureSqlite();
        ORM_initSessionPool();
        script_ = std::make_unique<ScriptState>();
        migrate();
        ASSERT_NO_FATAL_FAILURE(addAccountRow(kAccount));
        ASSERT_EQ(ITEM_initItemArray(50), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 16, 4), 1);
        ASSERT_EQ(DB_initQueue(8), 1);
        conns_ = std::make_unique<LoaderConnections>();
    }
    void TearDown() override {
        conns_.reset();
        CHAR_endCharArray();
        ITEM_endItemArray();
        script_.reset();
        ORM_closeSessionPool();
    }
    // The loaded copy of the player, or null, through the load job as a login queues it.
    Chara* load(const Chara* c) {
        DbJob request{};
        request.command = DBCMD_LOAD_CHAR;
        request.serial = kLoaderSerial;
        request.fd = 1;
        request.callback = -1;
        request.arg = c->data[CHAR_REGISTNUMBER];
        std::strcpy(request.cdkey, kAccount);
        auto* login = static_cast<int32_t*>(MyAlloc(8, __FILE__, __LINE__));
        login[0] = 9;
        login[1] = 0;
        request.payload2 = login;
        const int job = DB_addQue(&request, 1);
        EXPECT_GE(job, 0);
        if (job < 0) return nullptr;
        DB_workerStep(0);
        EXPECT_EQ(DB_getJob(job)->result, 1) << DB_getJob(job)->text;
        return static_cast<Chara*>(DB_getJob(job)->payload1);
    }
    // A 32-bit count of the database.
    int count(const char* sql) {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec(sql, sqlInto(n))) << conn.lastError;
        return n;
    }
    std::unique_ptr<InTempDir> dir_;
    std::unique_ptr<ScriptState> script_;
    std::unique_ptr<LoaderConnections> conns_;
};

}  // namespace dbtest
