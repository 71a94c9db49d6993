#pragma once
// Fixture of the tests that run the database's job queue on a fresh SQLite file beside a world of items
// and a script state: the migrations made the tables (in the script state) before the queue starts.

#include <gtest/gtest.h>

#include "db/db_services.h"
#include "orm/sql_conn.h"
#include "test_db_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace dbtest {

// Nodes: how many jobs the queue holds.
template <int Nodes>
class SqliteQueueFixture : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        openScript(nullptr);
        configureSqlite();
        ORM_initSessionPool();
        maptest::captured([] { DB_runMigrations(); });
        ASSERT_EQ(DB_initQueue(Nodes), 1);
    }
    void TearDown() override {
        closeScript();
        ORM_closeSessionPool();
        ItemFixture::TearDown();
    }
};

}  // namespace dbtest
