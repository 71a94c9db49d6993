#pragma once
// Shared set-up of the database tests: a session pool on a fresh SQLite file in a temporary working
// directory or on a private database of the test MariaDB server (DRAVO_MYSQL_* variables, set by
// scripts/mariadb.sh), a script state with the prelude, and a child-process runner for exit paths.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"
#include "orm/sql_conn.h"
#include "support/test_capture.h"
#include "support/test_env.h"
#include "test_script_fixture.h"

namespace dbtest {

inline void setText(char* dst, size_t cap, const std::string& v) {
    std::memset(dst, 0, cap);
    std::strncpy(dst, v.c_str(), cap - 1);
}
#define DBTEST_SET(field, value) ::dbtest::setText(SetupConfig.field, sizeof SetupConfig.field, value)
// Skips the test (from its body or SetUp) when it needs the test MariaDB server and none is set up.
#define DBTEST_SKIP_WITHOUT_MYSQL(needsMysql)   \
    if ((needsMysql) && !::dbtest::haveMysql()) \
    GTEST_SKIP() << "DRAVO_MYSQL_HOST/PORT not set: no test MariaDB server (scripts/mariadb.sh)"

inline std::string envOr(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}
inline bool haveMysql() {
    return !envOr("DRAVO_MYSQL_HOST").empty() && !envOr("DRAVO_MYSQL_PORT").empty();
}

using testenv::InTempDir;

// dbengine 1 with dbcharset GBK: the pool opens "data.db3" in the current directory.
inline void configureSqlite() {
    SetupConfig.dbengine = 1;
    DBTEST_SET(dbcharset, "gbk");
}

// dbengine 0 on the test server's database `db`.
inline void configureMysql(const std::string& db) {
    SetupConfig.dbengine = 0;
    DBTEST_SET(dbservname, envOr("DRAVO_MYSQL_HOST"));
    SetupConfig.dbport = std::atoi(envOr("DRAVO_MYSQL_PORT", "0").c_str());
    DBTEST_SET(dbusername, envOr("DRAVO_MYSQL_USER"));
    DBTEST_SET(dbpassword, envOr("DRAVO_MYSQL_PASSWORD"));
    DBTEST_SET(dbdatabasename, db);
    DBTEST_SET(dbcharset, "gbk");
}

// A database of this test program's own on the test server (programs run in parallel), empty.
inline std::string freshMysqlDatabase(const std::string& suffix) {
    const std::string base = envOr("DRAVO_MYSQL_DB", "dravo_test");
    const std::string name = base + "_" + suffix + "_" + std::to_string(getpid());
    configureMysql(base);
    ORM_initSessionPool();
    {
        SqlConn conn;
        EXPECT_TRUE(conn.ok());
        EXPECT_TRUE(conn.exec(("drop database if exists " + name).c_str())) << conn.lastError;
        EXPECT_TRUE(conn.exec(("create database " + name + " character set utf8mb4").c_str()))
            << conn.lastError;
    }
    configureMysql(name);
    ORM_initSessionPool();
    return name;
}

inline void dropMysqlDatabase(const std::string& name) {
    SqlConn conn;
    if (conn.ok()) conn.exec(("drop database if exists " + name).c_str());
}

// The operator's base DDL, statement by statement.
// Runs a statement the test relies on; a failure stops the test with the database's error.
inline void runSql(const std::string& sql) {
    SqlConn conn;
    ASSERT_TRUE(conn.exec(sql.c_str())) << conn.lastError << "\n" << sql;
}
// The one 32-bit number a query reads (a count), -1 when it fails.
inline int readInt(const std::string& sql) {
    SqlConn conn;
    int32_t n = -1;
    EXPECT_TRUE(conn.exec(sql.c_str(), sqlInto(n))) << conn.lastError << "\n" << sql;
    return n;
}

inline void runMysqlBaseSchema() {
    std::ifstream in(std::string(DRAVO_SOURCE_DIR) + "/db/schema/mysql_base.sql");
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    // Comment lines out first, then one statement per ";".
    std::string all;
    std::istringstream lines(ss.str());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("--", 0) != 0) all += line + "\n";
    SqlConn conn;
    ASSERT_TRUE(conn.ok());
    size_t pos = 0;
    while ((pos = all.find(';')) != std::string::npos) {
        const std::string body = all.substr(0, pos);
        all.erase(0, pos + 1);
        if (body.find_first_not_of(" \n\t") == std::string::npos) continue;
        ASSERT_TRUE(conn.exec(body.c_str())) << conn.lastError << "\n" << body.substr(0, 200);
    }
}

// The server's script state with the prelude and the modules; Script_Lua while it lives.
class ScriptState {
  public:
    ScriptState() {
        TRANSLATE_load("/nonexistent/msg.yml");
        L_ = luaL_newstate();
        Script_Lua = L_;
        testing::internal::CaptureStdout();
        NPC_Lua_InitState(L_, nullptr);
        testing::internal::GetCapturedStdout();
    }
    ~ScriptState() {
        Script_Lua = nullptr;
        lua_close(L_);
    }
    lua_State* L() const { return L_; }
    // Runs a chunk; "" or the error text.
    std::string run(const std::string& chunk) { return scripttest::runChunk(L_, chunk); }

  private:
    lua_State* L_ = nullptr;
};

struct ChildResult {
    int exitCode = -1;
    std::string out;
};

// Runs fn in a forked child with standard input at end of file and standard output collected.
inline ChildResult runInChild(const std::function<void()>& fn) {
    std::fflush(stdout);
    char path[] = "/tmp/dravo-dbtest-XXXXXX";
    const int fd = mkstemp(path);
    ChildResult r;
    if (fd < 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testenv::readFile(path);
    close(fd);
    unlink(path);
    return r;
}

}  // namespace dbtest
