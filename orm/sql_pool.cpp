// The process-wide pool of database sessions: opens MySQL or SQLite sessions with their fixed options,
// hands idle ones out last in first out (mending a dropped MySQL connection first), takes them back and
// closes them at shutdown. Also the SQLite text conversion and the error texts of the SQL layer.

#include <errmsg.h>
#include <mysql.h>
#include <soci/mysql/soci-mysql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/codepage.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "orm/sql_session.h"

namespace {

constexpr int64_t kStartSessions = 5;
constexpr int64_t kSessionLimit = 20;
constexpr int kMysqlDefaultPort = 3306;
constexpr unsigned kMysqlLongTimeout = 604800;  // seven days: idle game servers must not be cut off
const char* const kSqliteConnect = "db=data.db3 timeout=10";
const char* const kFlushQueryCache = "FLUSH QUERY CACHE;";

struct SqlSessionPool {
    std::mutex lock;
    int64_t startSize = kStartSessions;
    int64_t limit = kSessionLimit;
    int64_t inUse = 0;
    std::vector<soci::session*> idle;
    SqlEngine engine = SqlEngine::None;
};

SqlSessionPool* Pool = nullptr;
// Text conversion is decided once per pool (SQLite only); read without a lock on every statement.
bool ConvertText = false;
std::string DbCharset;

MYSQL* nativeMysql(soci::session& s) {
    auto* be = static_cast<soci::mysql_session_backend*>(s.get_backend());
    return be ? be->conn_ : nullptr;
}

// A connection-string value for SOCI's MySQL parser: always quoted, with quote and backslash escaped, so a
// password (or any other value) with blanks, quotes or "key=" text cannot add or change options.
std::string quoted(const char* value) {
    std::string out = "'";
    for (const char* p = value; *p; ++p) {
        if (*p == '\'' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '\'';
    return out;
}

// Options that the client library keeps for its reconnections, applied after every (re)connect.
// The library's own automatic reconnection stays off: it would re-send a statement on a new connection
// on its own, outside the transaction it belonged to. A dropped connection is mended by the pool at
// hand-out (ping) and by ORM_mendAfterError once its statement has been reported as failed.
void configureMysql(soci::session& s) {
    MYSQL* m = nativeMysql(s);
    if (!m) return;
    mysql_options(m, MYSQL_INIT_COMMAND, "set interactive_timeout = 604800");
    mysql_options(m, MYSQL_INIT_COMMAND, "set wait_timeout = 604800");
    my_bool reconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_optionsv(m, MARIADB_OPT_INTERACTIVE, 1);
    unsigned timeout = kMysqlLongTimeout;
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    mysql_autocommit(m, 1);
}

void flushQueryCache(soci::session& s) {
    MYSQL* m = nativeMysql(s);
    if (m) mysql_real_query(m, kFlushQueryCache, std::strlen(kFlushQueryCache));  // may fail: no cache
}

soci::session* openSession(SqlEngine engine) {
    if (engine == SqlEngine::Mysql) return ORM_createMysqlSession();
    if (engine == SqlEngine::Sqlite) return ORM_createSqliteSession();
    return nullptr;
}

// Opening failed: the opening function's own lines.
[[noreturn]] void rethrowReported(soci::session* half) {
    delete half;
    try {
        throw;
    } catch (const soci::soci_error& e) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", __FILE__, __LINE__, e.what(),
                       e.get_error_message().c_str());
        throw;
    } catch (...) {
        CONSOLE_yellow("%s:%d create sesssion error\n", __FILE__, __LINE__);
        throw;
    }
}

}  // namespace

soci::session* ORM_createMysqlSession() {
    const int port = SetupConfig.dbport > 0 ? SetupConfig.dbport : kMysqlDefaultPort;
    std::string connect = "host=" + quoted(SetupConfig.dbservname) + " port=" + std::to_string(port) +
                          " db=" + quoted(SetupConfig.dbdatabasename) +
                          " user=" + quoted(SetupConfig.dbusername) +
                          " password=" + quoted(SetupConfig.dbpassword);
    if (SetupConfig.dbcharset[0]) connect += " charset=" + quoted(SetupConfig.dbcharset);
    connect += " connect_timeout=10 write_timeout=604800 read_timeout=604800";
    soci::session* s = nullptr;
    try {
        s = new soci::session();
        s->open(soci::mysql, connect);
        configureMysql(*s);
    } catch (...) {
        rethrowReported(s);
    }
    return s;
}

soci::session* ORM_createSqliteSession() {
    soci::session* s = nullptr;
    try {
        s = new soci::session();
        s->open(soci::sqlite3, kSqliteConnect);
    } catch (...) {
        rethrowReported(s);
    }
    return s;
}

void ORM_initSessionPool() {
    auto* pool = new SqlSessionPool();
    const int32_t e = SetupConfig.dbengine;
    pool->engine = e == 0 ? SqlEngine::Mysql : e == 1 ? SqlEngine::Sqlite : SqlEngine::None;
    ConvertText = pool->engine == SqlEngine::Sqlite;
    // Read here, on the start-up thread, so the workers never race on its first use.
    const char* local = ICONV_localCodePage();
    DbCharset = SetupConfig.dbcharset[0] ? SetupConfig.dbcharset : local;
    try {
        for (int64_t i = 0; i < pool->startSize; ++i) {
            soci::session* s = openSession(pool->engine);
            // Another engine number leaves empty places: every hand-out then fails its job.
            if (s) pool->idle.push_back(s);
        }
    } catch (...) {
        CONSOLE_yellow("%s:%d init session pool error.\n", __FILE__, __LINE__);
        CONSOLE_yellow("%s:%d Press Enter to exit.", __FILE__, __LINE__);
        std::fflush(stdout);
        std::getchar();
        std::exit(1);
    }
    // A second start (tests) leaves the previous pool to the sessions still handed out from it.
    if (Pool) ORM_closeSessionPool();
    Pool = pool;
}

void ORM_closeSessionPool() {
    if (!Pool) return;
    std::lock_guard<std::mutex> guard(Pool->lock);
    for (soci::session* s : Pool->idle) {
        try {
            if (s->is_connected()) s->close();
        } catch (...) {
        }
        delete s;
    }
    Pool->idle.clear();
}

SqlEngine ORM_engine() {
    return Pool ? Pool->engine : SqlEngine::None;
}

int64_t ORM_poolInUse() {
    if (!Pool) return 0;
    std::lock_guard<std::mutex> guard(Pool->lock);
    return Pool->inUse;
}

int64_t ORM_poolIdle() {
    if (!Pool) return 0;
    std::lock_guard<std::mutex> guard(Pool->lock);
    return static_cast<int64_t>(Pool->idle.size());
}

soci::session* ORM_acquireSession() {
    if (!Pool) return nullptr;
    std::lock_guard<std::mutex> guard(Pool->lock);
    if (!Pool->idle.empty()) {
        soci::session* s = Pool->idle.back();
        if (Pool->engine == SqlEngine::Mysql) {
            try {
                MYSQL* m = nativeMysql(*s);
                if (!m || mysql_ping(m) != 0) {
                    s->reconnect();
                    configureMysql(*s);
                }
                flushQueryCache(*s);
            } catch (...) {
                return nullptr;  // stays idle; the next hand-out tries again
            }
        }
        Pool->idle.pop_back();
        ++Pool->inUse;
        return s;
    }
    if (Pool->inUse >= Pool->limit) return nullptr;
    try {
        soci::session* s = openSession(Pool->engine);
        if (s) ++Pool->inUse;
        return s;
    } catch (...) {
        return nullptr;
    }
}

void ORM_releaseSession(soci::session* session) {
    if (!session) return;
    if (!Pool) {
        delete session;
        return;
    }
    std::lock_guard<std::mutex> guard(Pool->lock);
    Pool->idle.push_back(session);
    --Pool->inUse;
    if (Pool->engine == SqlEngine::Mysql) flushQueryCache(*session);
}

SqlSessionHolder::~SqlSessionHolder() {
    if (!session) return;
    if (inTransaction) {
        try {
            session->rollback();
        } catch (...) {
        }
        inTransaction = false;
    }
    ORM_releaseSession(session);
}

namespace {
bool connectionLost(MYSQL* m) {
    const unsigned e = mysql_errno(m);
    return e == CR_SERVER_GONE_ERROR || e == CR_SERVER_LOST || e == CR_SERVER_LOST_EXTENDED;
}
}  // namespace

void ORM_mendAfterError(SqlSessionHolder& h) {
    if (ORM_engine() != SqlEngine::Mysql || !h.session) return;
    MYSQL* m = nativeMysql(*h.session);
    if (!m || !connectionLost(m)) return;
    if (h.inTransaction) h.transactionBroken = true;  // what it did is gone with the old connection
    // In place, on the same handle: statements prepared on this session stay valid.
    my_bool on = 1, off = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &on);
    if (mariadb_reconnect(m) != 0) mariadb_reconnect(m);  // the first refuses while a transaction was marked
    mysql_options(m, MYSQL_OPT_RECONNECT, &off);
}

void ORM_begin(SqlSessionHolder& h) {
    if (h.inTransaction || !h.session) return;
    h.inTransaction = true;
    h.transactionBroken = false;
    try {
        h.session->begin();
    } catch (...) {
        h.transactionBroken = true;  // what follows must not run outside the transaction asked for
        throw;
    }
    if (ORM_engine() == SqlEngine::Mysql) {
        MYSQL* m = nativeMysql(*h.session);
        h.transactionConnId = m ? mysql_thread_id(m) : 0;
    }
}

void ORM_commit(SqlSessionHolder& h) {
    if (!h.inTransaction || !h.session) return;
    ORM_checkTransactionAlive(h);
    h.session->commit();
    h.inTransaction = false;
}

void ORM_rollback(SqlSessionHolder& h) {
    if (!h.inTransaction || !h.session) return;
    h.inTransaction = false;
    const bool broken = h.transactionBroken;
    h.transactionBroken = false;
    if (!broken) h.session->rollback();
}

void ORM_checkTransactionAlive(const SqlSessionHolder& h) {
    if (!h.inTransaction || !h.session) return;
    if (h.transactionBroken) throw soci::soci_error("Transaction not open");
    if (ORM_engine() != SqlEngine::Mysql) return;
    MYSQL* m = nativeMysql(*h.session);
    if (!m || mysql_thread_id(m) != h.transactionConnId)
        throw soci::soci_error("Lost connection to server during transaction");
}

bool ORM_convertsText() {
    return ConvertText;
}

namespace {
bool isAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    return true;
}
void assignConverted(const char* text, size_t length, const char* from, const char* to, std::string& out) {
    size_t produced = 0;
    char* c = ICONV_convert(text, length, from, to, &produced);
    if (c) {
        out.assign(c, produced);
        std::free(c);
    } else {
        out.clear();
    }
}
}  // namespace

void ORM_textToDb(const char* text, size_t length, std::string& out) {
    if (!ConvertText || isAscii(text, length)) {
        out.assign(text, length);
        return;
    }
    assignConverted(text, length, DbCharset.c_str(), "UTF-8", out);
}

void ORM_textFromDb(const std::string& text, std::string& out) {
    if (!ConvertText || isAscii(text.data(), text.size())) {
        if (&out != &text) out = text;
        return;
    }
    std::string converted;
    assignConverted(text.data(), text.size(), "UTF-8", ICONV_localCodePage(), converted);
    out.swap(converted);
}

int32_t ORM_changedRows(soci::session& s) {
    const SqlEngine e = ORM_engine();
    if (e == SqlEngine::Mysql) {
        MYSQL* m = nativeMysql(s);
        return m ? static_cast<int32_t>(mysql_affected_rows(m)) : -1;
    }
    if (e == SqlEngine::Sqlite) {
        auto* be = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
        return be && be->conn_ ? static_cast<int32_t>(sqlite_api::sqlite3_changes(be->conn_)) : -1;
    }
    return -1;
}

std::string ORM_currentErrorText() {
    std::string text;
    try {
        throw;
    } catch (const soci::soci_error& e) {
        text = e.get_error_message();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unkown exception";
    }
    // SQLite reports in UTF-8; everything the server prints is in its own code page.
    ORM_textFromDb(text, text);
    return text;
}
