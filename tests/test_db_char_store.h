#pragma once
// What the character save and load tests share: the account's row on a freshly migrated database, and
// a connection table whose entry 1 is the client a load answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "db/migrations.h"
#include "net/connect.h"
#include "orm/sql_conn.h"
#include "test_db_fixture.h"

namespace dbtest {

// The serial of the client a load answers.
constexpr int kLoaderSerial = 77;

// Runs the migrations on the open pool; what they printed.
inline std::string migrate() {
    testing::internal::CaptureStdout();
    DB_runMigrations();
    return testing::internal::GetCapturedStdout();
}

// The rules and clock a save and a load of a player run under: no texts, server 1 "srv-a", one extra
// bag page, workers that do not sleep.
inline void setSaveRules() {
    TRANSLATE_load("/nonexistent/msg.yml");
    FUNCTION_initTable();
    GameRules.extbagpage = 1;
    GameRules.maxskillnum = 15;
    GameRules.defaultbagsize = 48;
    GameRules.loginnum = 5;
    GameRules.sleepms = 0;
    SetupConfig.servernumber = 1;
    DBTEST_SET(gameservname, "srv-a");
    NowTime = {1700000000, 0};
}

// A freshly migrated database of either engine with the server's script state, for one test.
class MigratedDatabase {
  public:
    // SQLite in a temporary working directory, or a private database of the test MariaDB server named
    // after `suffix`; a failed migration fails the caller.
    void open(bool mysql, const std::string& suffix) {
        mysql_ = mysql;
        if (mysql_) {
            name_ = freshMysqlDatabase(suffix);
            runMysqlBaseSchema();
        } else {
            dir_ = std::make_unique<InTempDir>();
            configureSqlite();
            ORM_initSessionPool();
        }
        script_ = std::make_unique<ScriptState>();
        const std::string out = migrate();
        ASSERT_EQ(out.find("failed"), std::string::npos) << out;
    }
    void close() {
        script_.reset();
        if (mysql_) dropMysqlDatabase(name_);
        ORM_closeSessionPool();
    }

  private:
    bool mysql_ = false;
    std::string name_;
    std::unique_ptr<InTempDir> dir_;
    std::unique_ptr<ScriptState> script_;
};

// The account's user row, which the character rows hang on.
inline void addAccountRow(const char* account) {
    SqlConn conn;
    ASSERT_TRUE(
        conn.exec("INSERT INTO tbl_user (CdKey, SequenceNumber, AccountID, AccountPassWord) VALUES "
                  "(?, 6, 'id', 'pw')",
                  account))
        << conn.lastError;
}

// Two connections in place of the server's table while it lives: entry 1 in use with kLoaderSerial.
class LoaderConnections {
  public:
    LoaderConnections() : savedTable_(ConnectTable), savedSize_(ConnectTableSize) {
        for (auto& conn : conns_) conn = Connect{};
        conns_[1].use = 1;
        conns_[1].serial = kLoaderSerial;
        ConnectTable = conns_;
        ConnectTableSize = 2;
    }
    ~LoaderConnections() {
        ConnectTable = savedTable_;
        ConnectTableSize = savedSize_;
    }
    LoaderConnections(const LoaderConnections&) = delete;
    LoaderConnections& operator=(const LoaderConnections&) = delete;
    Connect& loader() { return conns_[1]; }

  private:
    Connect conns_[2];
    Connect* savedTable_;
    int savedSize_;
};

}  // namespace dbtest
