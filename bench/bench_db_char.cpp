// Character-sized transactions per second (one tbl_character row of 431 columns plus 20 tbl_item rows,
// each rewritten whole) through SqlConn and its binding layer, against the same statements through raw
// SOCI in the same run, on SQLite and, when DRAVO_MYSQL_* name a server, on MariaDB. Target: the pool and
// binding layer cost at most 1.2x.
//
//   bench_db_char [transactions]     (default 100)

#include <soci/soci.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "db/migrations.h"
#include "lua/npc_lua.h"
#include "orm/sql_conn.h"
#include "orm/sql_session.h"

namespace {

// Each transaction therefore runs 23 statements: two deletes, one character insert and 20 item
// inserts.
constexpr int kItemsPerCharacter = 20;

// `text` picks the binding: a 64-byte character buffer when true, a 32-bit integer when false.
struct Column {
    std::string name;
    bool text = false;
};

// One table's row: every column bound, integers and texts alike.
struct Record {
    // The vectors below run in parallel: index i is the same column in each. `binds` holds raw
    // pointers into `ints` and `texts`, so neither may be resized once make has run, and a copied
    // Record would still bind the buffers of its source.
    std::vector<Column> columns;
    std::vector<int32_t> ints;
    std::vector<std::array<char, 64>> texts;
    std::vector<std::string> rawTexts;  // the raw SOCI path binds std::string
    std::vector<SqlBind> binds;

    // Call it once per Record: the value vectors are replaced, but `binds` is appended to. The
    // buffers get their final size before the loop takes their addresses.
    void make(const std::vector<Column>& cols) {
        columns = cols;
        ints.assign(cols.size(), 0);
        texts.assign(cols.size(), {});
        rawTexts.assign(cols.size(), "");
        for (size_t i = 0; i < cols.size(); ++i)
            binds.push_back(cols[i].text ? SqlBind{SqlBindKind::CharArray, false, texts[i].data(), 64}
                                         : SqlBind{SqlBindKind::Int32, false, &ints[i], 0});
    }
    // Overwrites the values in place, so statements already bound to these buffers send the new
    // row at their next execution. Both paths call it with the same salts, which gives them equal
    // rows apart from the account name.
    void fill(const char* cdkey, int regist, int salt) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string& n = columns[i].name;
            if (n == "CdKey") {
                std::snprintf(texts[i].data(), 64, "%s", cdkey);
            } else if (n == "RegistNumber") {
                ints[i] = regist;
            } else if (columns[i].text) {
                // Column 5 with salt 3 becomes "text3_5".
                std::snprintf(texts[i].data(), 64, "text%d_%zu", salt, i);
            } else {
                // Column 10 with salt 3 becomes 10 * 7 + 3 = 73. A changing salt makes each
                // integer column differ from one transaction or item to the next.
                ints[i] = static_cast<int32_t>(i * 7 + salt);
            }
            // Assigning keeps the same string object, which the raw path has bound by reference.
            // For integer columns the buffer stays empty and so does this string.
            rawTexts[i] = texts[i].data();
        }
    }
    // For columns A and B the value list is (?,?), or (:p1,:p2) when `named` is set. Placeholders
    // follow column order, the same order in which both paths bind. Names come out in double
    // quotes, so the result must pass through quoteFix before MySQL sees it.
    std::string insertSql(const char* table, bool named) const {
        std::string cols, places;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) {
                cols += ",";
                places += ",";
            }
            cols += "\"" + columns[i].name + "\"";
            places += named ? ":p" + std::to_string(i + 1) : "?";
        }
        return std::string("insert into ") + table + " (" + cols + ") values (" + places + ")";
    }
};

std::vector<Column> tableColumns(const char* table) {
    SqlConn conn;
    std::vector<Column> out;
    std::string err;
    const bool mysql = ORM_engine() == SqlEngine::Mysql;
    SqlRows rows =
        mysql ? ORM_selectRows(conn,
                               "select column_name, data_type from information_schema.columns where "
                               "table_schema = database() and table_name = ? order by ordinal_position",
                               err, table)
              : ORM_selectRows(conn, (std::string("pragma table_info(") + table + ")").c_str(), err);
    while (rows.next()) {
        const SqlRow& r = rows.row();
        Column c;
        c.name = r.getText(mysql ? 0 : 1);
        std::string type = r.getText(mysql ? 1 : 2);
        // The cast matters because tolower is undefined for negative char values.
        for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // "varchar(32)" and "TEXT" both count as text; a type containing neither word is bound as
        // a 32-bit integer.
        c.text = type.find("text") != std::string::npos || type.find("char") != std::string::npos;
        if (c.name == "CreateTime") continue;  // nullable; keep the row simple
        out.push_back(c);
    }
    return out;
}

// MySQL wants backticks, SQLite takes double quotes.
std::string quoteFix(std::string sql) {
    // Replacing every double quote is enough because the statements carry their values as
    // placeholders, so quotes occur only around column names.
    if (ORM_engine() == SqlEngine::Mysql)
        for (char& c : sql)
            if (c == '"') c = '`';
    return sql;
}

// Returns the seconds spent. The connection, transaction and both insert statements are created
// anew inside the loop, so their cost is part of the figure.
double runLayer(int transactions, Record& ch, Record& item) {
    const std::string insChar = quoteFix(ch.insertSql("tbl_character", false));
    const std::string insItem = quoteFix(item.insertSql("tbl_item", false));
    // Differs from the account in runRaw, so each path deletes and rewrites only its own rows in
    // the shared tables.
    char cdkey[32] = "benchacc";
    int32_t regist = 1;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < transactions; ++t) {
        ch.fill(cdkey, regist, t);
        SqlConn conn;
        SqlTransaction trans(conn);
        // Removes what the previous transaction committed, so the tables stay the same size
        // however long the run. From here on `ok` short-circuits: after the first failure no
        // further statement runs.
        bool ok = conn.exec("delete from tbl_character where CdKey = ? and RegistNumber = ?", cdkey, regist);
        SqlStatement c(conn, insChar.c_str(), ch.binds);
        ok = ok && conn.execStatement(c, false);
        ok = ok && conn.exec("delete from tbl_item where CdKey = ? and RegistNumber = ?", cdkey, regist);
        // One statement object serves all 20 items; only the bound buffers change between
        // executions.
        SqlStatement it(conn, insItem.c_str(), item.binds);
        for (int i = 0; ok && i < kItemsPerCharacter; ++i) {
            item.fill(cdkey, regist, i);
            // Has to follow fill, which puts a generated number in this column too. The items get
            // places 0 to 19; bench has checked that the third column from the end is the right
            // one.
            item.ints[item.ints.size() - 3] = i;  // ItemDataPlaceNumber is part of the key
            ok = conn.execStatement(it, false);
        }
        if (!ok || !trans.commit()) {
            std::fprintf(stderr, "layer transaction failed: %s\n", conn.lastError.c_str());
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mirrors runLayer step by step, so that the difference in time is the cost of the layer. No
// result is checked because SOCI reports errors as exceptions, and nothing here catches them.
double runRaw(soci::session& sql, int transactions, Record& ch, Record& item) {
    const bool mysql = ORM_engine() == SqlEngine::Mysql;
    const std::string insChar = quoteFix(ch.insertSql("tbl_character", mysql));
    const std::string insItem = quoteFix(item.insertSql("tbl_item", mysql));
    // The placeholders have names for MySQL only, yet the use elements carry none, so values are
    // matched by position: account first, then number.
    const std::string delChar = mysql ? "delete from tbl_character where CdKey = :a and RegistNumber = :b"
                                      : "delete from tbl_character where CdKey = ? and RegistNumber = ?";
    const std::string delItem = mysql ? "delete from tbl_item where CdKey = :a and RegistNumber = :b"
                                      : "delete from tbl_item where CdKey = ? and RegistNumber = ?";
    std::string cdkey = "rawacc";
    int regist = 1;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < transactions; ++t) {
        ch.fill(cdkey.c_str(), regist, t);
        soci::transaction tr(sql);
        sql << delChar, soci::use(cdkey), soci::use(regist);
        soci::statement c(sql);
        // The column count is known only at run time, hence one exchange per column. soci::use
        // keeps a reference, so the Record has to outlive the statement.
        for (size_t i = 0; i < ch.columns.size(); ++i)
            ch.columns[i].text ? c.exchange(soci::use(ch.rawTexts[i])) : c.exchange(soci::use(ch.ints[i]));
        // SOCI needs this order: bind elements registered, then alloc, prepare and
        // define_and_bind, and only then execute.
        c.alloc();
        c.prepare(insChar);
        c.define_and_bind();
        c.execute(true);
        sql << delItem, soci::use(cdkey), soci::use(regist);
        soci::statement it(sql);
        for (size_t i = 0; i < item.columns.size(); ++i)
            item.columns[i].text ? it.exchange(soci::use(item.rawTexts[i]))
                                 : it.exchange(soci::use(item.ints[i]));
        it.alloc();
        it.prepare(insItem);
        it.define_and_bind();
        for (int i = 0; i < kItemsPerCharacter; ++i) {
            item.fill(cdkey.c_str(), regist, i);
            item.ints[item.ints.size() - 3] = i;
            // Passing true makes SOCI exchange data with the bound variables, so each call sends
            // the row just filled in.
            it.execute(true);
        }
        tr.commit();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `raw` is borrowed; the caller deletes it. Each path gets its own Records, as the bound buffers
// are rewritten during a run.
void bench(const char* label, int transactions, soci::session* raw) {
    std::vector<Column> chCols = tableColumns("tbl_character"), itCols = tableColumns("tbl_item");
    Record ch, item, rch, ritem;
    ch.make(chCols);
    item.make(itCols);
    rch.make(chCols);
    ritem.make(itCols);
    // ItemDataPlaceNumber sits third from the end (before MonsterAttrib and Weight).
    if (itCols.size() < 3 || itCols[itCols.size() - 3].name != "ItemDataPlaceNumber") {
        std::fprintf(stderr, "unexpected tbl_item layout\n");
        std::exit(1);
    }
    // The default of 100 transactions gives 11 warm-up ones; the + 1 guarantees at least one for
    // small counts. They also leave rows behind, so the first timed delete has something to
    // remove.
    runLayer(transactions / 10 + 1, ch, item);  // warm-up
    runRaw(*raw, transactions / 10 + 1, rch, ritem);
    double layer = 0, rawTime = 0;
    for (int round = 0; round < 3; ++round) {  // interleaved, so drift hits both alike
        layer += runLayer(transactions, ch, item);
        rawTime += runRaw(*raw, transactions, rch, ritem);
    }
    // With 100 transactions, n is 300 for each path. If the layer took 1.2 s and raw SOCI 1.0 s,
    // this prints 250 and 300 tx/s and a cost of 1.200x.
    const double n = 3.0 * transactions;
    std::printf("%-8s SqlConn %8.1f tx/s   raw SOCI %8.1f tx/s   cost %.3fx  (target <= 1.2x)\n", label,
                n / layer, n / rawTime, layer / rawTime);
}

void migrate() {
    TRANSLATE_load("/nonexistent/msg.yml");
    // Runs once per engine; the second call reuses the Lua state made by the first.
    if (!Script_Lua) {
        Script_Lua = luaL_newstate();
        NPC_Lua_InitState(Script_Lua, nullptr);
    }
    DB_runMigrations();
}

// Accepts null, which getenv returns for an unset variable, and stores an empty string then.
// Longer values are cut to cap - 1 characters.
void setText(char* dst, size_t cap, const char* v) {
    std::snprintf(dst, cap, "%s", v ? v : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int transactions = argc > 1 ? std::atoi(argv[1]) : 100;

    char dir[] = "/tmp/dravo-bench-db-XXXXXX";
    // mkdtemp replaces the X's in `dir` itself. Moving there before the pool starts puts files
    // created under relative paths into the directory removed below.
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    SetupConfig.dbengine = 1;
    setText(SetupConfig.dbcharset, sizeof SetupConfig.dbcharset, "gbk");
    ORM_initSessionPool();
    migrate();
    {
        soci::session* raw = ORM_createSqliteSession();
        bench("SQLite", transactions, raw);
        delete raw;
    }
    // The raw session and the pool are both closed before their directory is deleted.
    ORM_closeSessionPool();
    std::system((std::string("rm -rf ") + dir).c_str());

    const char* host = std::getenv("DRAVO_MYSQL_HOST");
    if (!host || !*host) {
        std::printf("MariaDB  skipped (DRAVO_MYSQL_HOST not set; scripts/mariadb.sh starts a server)\n");
        return 0;
    }
    const std::string base = std::getenv("DRAVO_MYSQL_DB") ? std::getenv("DRAVO_MYSQL_DB") : "dravo_test";
    // The process id keeps simultaneous runs apart: process 4711 gets dravo_test_bench_4711 by
    // default.
    const std::string db = base + "_bench_" + std::to_string(getpid());
    SetupConfig.dbengine = 0;
    setText(SetupConfig.dbservname, sizeof SetupConfig.dbservname, host);
    SetupConfig.dbport = std::atoi(std::getenv("DRAVO_MYSQL_PORT") ? std::getenv("DRAVO_MYSQL_PORT") : "0");
    setText(SetupConfig.dbusername, sizeof SetupConfig.dbusername, std::getenv("DRAVO_MYSQL_USER"));
    setText(SetupConfig.dbpassword, sizeof SetupConfig.dbpassword, std::getenv("DRAVO_MYSQL_PASSWORD"));
    // The pool starts on the base database, which must already exist, because the benchmark's own
    // one is only created through this connection.
    setText(SetupConfig.dbdatabasename, sizeof SetupConfig.dbdatabasename, base.c_str());
    ORM_initSessionPool();
    {
        SqlConn conn;
        if (!conn.exec(("create database " + db).c_str())) {
            std::fprintf(stderr, "create database: %s\n", conn.lastError.c_str());
            return 1;
        }
    }
    setText(SetupConfig.dbdatabasename, sizeof SetupConfig.dbdatabasename, db.c_str());
    ORM_initSessionPool();
    {
        // The working directory has been removed by now, so DRAVO_SAMPLE_DIR must be an absolute
        // path.
        std::ifstream in(std::string(DRAVO_SAMPLE_DIR) + "/../db/schema/mysql_base.sql");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all;
        std::istringstream lines(ss.str());
        // Comment lines are dropped before splitting, so a semicolon inside one cannot cut a
        // statement in two. Only lines starting with the dashes in the first column count.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("--", 0) != 0) all += line + "\n";
        SqlConn conn;
        // Every semicolon ends a statement, even one within a quoted string, so the schema file
        // must not contain such strings. Text after the last semicolon is not executed.
        for (size_t pos; (pos = all.find(';')) != std::string::npos; all.erase(0, pos + 1)) {
            const std::string stmt = all.substr(0, pos);
            if (stmt.find_first_not_of(" \n") != std::string::npos && !conn.exec(stmt.c_str())) {
                std::fprintf(stderr, "base schema: %s\n", conn.lastError.c_str());
                return 1;
            }
        }
    }
    // Comes after the base schema, on whose tables the migrations build.
    migrate();
    {
        soci::session* raw = ORM_createMysqlSession();
        bench("MariaDB", transactions, raw);
        delete raw;
    }
    {
        SqlConn conn;
        conn.exec(("drop database " + db).c_str());
    }
    ORM_closeSessionPool();
    return 0;
}
