// Saves per second of a full character (3 pets, a bank pet, 12 items, skills, cards and extension data)
// through DB_saveCharacter, loads per second through the command-3 worker, and, in the same run, the
// same rows written with raw SOCI statements as the floor to compare with. SQLite on a temporary file,
// and MariaDB too when DRAVO_MYSQL_HOST/PORT/USER/PASSWORD/DB are set.
//   bench_char_save [seconds per measurement, default 3]

#include <soci/soci.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/migrations.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kAccount = "benchacct";

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Clears the whole field and copies at most cap - 1 bytes, so a zero always ends the text and
// longer input is cut. A null v gives an empty text; the user and password calls in main rely on
// that, as getenv returns null for an unset variable.
void setText(char* dst, size_t cap, const char* v) {
    std::memset(dst, 0, cap);
    std::strncpy(dst, v ? v : "", cap - 1);
}

// Fills each number field with id * 100 + f, so item 3 holds 300, 301, 302 and so on. The caller
// stores the returned index, not the record, in the holder's slot, while the record points back to
// its owner.
int makeItem(int id, Chara* owner) {
    const int idx = ITEM_allocItemIndex();
    ITEM_initItemDefault(idx);
    ItemRecord& r = ITEM_itemArray[idx];
    r.used = 1;
    for (int f = 0; f < ITEM_DATAINTNUM; ++f) r.part.data[f] = id * 100 + f;
    std::snprintf(r.part.str[0], 32, "item%d", id);
    r.part.owner = owner;
    ExtData_setInt(r.extData, "k", id);
    return idx;
}

// Builds the character in memory only; nothing reaches the database until measure saves it. Item
// ids 0 to 11 are handed out once each: 0-5 to the player's own slots, 6-7 to the pool, 8 to the
// house and 9-11 to the three carried pets.
Chara* makePlayer() {
    Chara* c = CHAR_takeFreeEntry(0);
    CHAR_clearChara(c);
    CHAR_initChara(c, CHAR_TYPEPLAYER);
    CHAR_runInitCallbacks(c);
    std::strcpy(CHAR_getChar(c, CHAR_NAME), "Bench");
    std::strcpy(CHAR_getChar(c, CHAR_CDKEY), kAccount);
    c->data[CHAR_DATAPLACENUMBER] = 0;
    c->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    // The number n goes into the name, uuid and extension value, so the pool pet (9) stays
    // distinct from the carried ones (0 to 2). Each pet also points back to the player as its
    // owner.
    auto pet = [&](int n) {
        Chara* p = CHAR_takeFreeEntry(1);
        CHAR_clearChara(p);
        CHAR_initChara(p, CHAR_TYPEPET);
        CHAR_runInitCallbacks(p);
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", n);
        std::snprintf(CHAR_getPetSkills(p)->uuid, 64, "uuid-bench-%d-0123456789", n);
        ExtData_setInt(CHAR_getExtData(p), "p", n);
        CHAR_setPtr(p, CHAR_PET_OWNER_PTR, c);
        return p;
    };
    for (int i = 0; i < 3; ++i) ext->pets[i] = pet(i);
    ext->poolPets[2] = pet(9);
    for (int s = 0; s < 6; ++s) c->data[CHAR_ITEMINDEX + 8 + s] = makeItem(s, c);
    ext->poolItems[0] = makeItem(6, c);
    ext->poolItems[1] = makeItem(7, c);
    ext->houseItems[0] = makeItem(8, c);
    // The owner passed here is the pet, not the player, matching the character whose slot holds
    // the index.
    for (int i = 0; i < 3; ++i) ext->pets[i]->data[CHAR_ITEMINDEX + 1] = makeItem(9 + i, ext->pets[i]);
    for (int s = 0; s < 4; ++s) ext->skills[s][0] = 10 + s;
    for (int k = 0; k < 5; ++k) ext->addressBook[k].use = 1;
    ExtData_setString(CHAR_getExtData(c), "note", "bench");
    return c;
}

// The same rows written with SOCI statements directly (one transaction, prepared once per call).
void rawSave(SqlConn& conn, int regNo) {
    soci::session& s = *conn.session();
    std::string cdkey = kAccount;
    // A throw before the commit makes the transaction's destructor roll back, so a failed call
    // leaves the earlier rows in place.
    soci::transaction tr(s);
    // Every call writes the same keys again, so the rows of the previous round must go before the
    // inserts.
    for (const char* t : {"tbl_skill", "tbl_addressbook", "tbl_item", "tbl_pet"})
        s << (std::string("DELETE FROM ") + t + " WHERE CdKey=:a and RegistNumber=:b"), soci::use(cdkey),
            soci::use(regNo);
    for (const char* t : {"hook_charaExt", "hook_petExt", "hook_itemExt"})
        s << (std::string("delete from ") + t + " where cdKey=:a and regNo=:b"), soci::use(cdkey),
            soci::use(regNo);
    // Positional places as SOCI names (":pN"), which both back ends accept.
    auto bulk = [&](const std::string& table, int columns, int rows, int textAt, int regAt, int placeAt) {
        // SOCI binds these elements by reference, so the vector must keep its size and outlive the
        // statement.
        std::vector<int> ints(static_cast<size_t>(columns), 0);
        std::vector<std::string> texts(static_cast<size_t>(columns));
        std::string sql = "INSERT INTO " + table + " VALUES(";
        // Three columns would give "VALUES(:p0,:p1,:p2)".
        for (int i = 0; i < columns; ++i) sql += (i ? ",:p" : ":p") + std::to_string(i);
        sql += ")";
        soci::statement st(s);
        st.alloc();
        st.prepare(sql);
        for (int i = 0; i < columns; ++i) {
            // Only column textAt is bound to the account name; every other column gets a number
            // that starts as 0.
            if (i >= textAt && i < textAt + 1)
                st.exchange(soci::use(cdkey));
            else
                st.exchange(soci::use(ints[static_cast<size_t>(i)]));
        }
        st.define_and_bind();
        for (int r = 0; r < rows; ++r) {
            // execute reads the bound variables anew, so changing these two numbers is enough to
            // make the next row.
            ints[static_cast<size_t>(regAt)] = regNo;
            ints[static_cast<size_t>(placeAt)] = r;  // a distinct key per row
            st.execute(true);
        }
    };
    // The arguments are columns, rows, then the positions of account, registration number and
    // place. The row counts follow makePlayer: 12 items, 3 + 1 pets, 4 skills.
    bulk("tbl_item", 96, 12, 91, 92, 93);
    bulk("tbl_pet", 110, 4, 99, 100, 101);
    bulk("tbl_skill", 7, 4, 0, 1, 3);
    s << "UPDATE tbl_character SET Gold = Gold + 1 WHERE CdKey=:a", soci::use(cdkey);
    tr.commit();
}

void measure(const char* engine, double seconds) {
    Chara* c = makePlayer();
    if (!DB_saveCharacter(c)) {
        std::fprintf(stderr, "%s: first save failed\n", engine);
        return;
    }
    // The load request and the raw rows both address the character by this number, so it is read
    // after the first save has succeeded.
    const int regNo = c->data[CHAR_REGISTNUMBER];
    int n = 0;
    double t0 = now();
    // The clock is checked between saves, so the last one may run past the limit. The rate
    // therefore divides by the real elapsed time: 1500 saves in 3.002 s give 499.7.
    while (now() - t0 < seconds) {
        if (!DB_saveCharacter(c)) break;
        ++n;
    }
    const double saves = n / (now() - t0);

    DbJob request{};
    request.command = DBCMD_LOAD_CHAR;
    request.serial = -1;
    request.callback = -1;
    request.arg = regNo;
    std::strcpy(request.cdkey, kAccount);
    n = 0;
    t0 = now();
    while (now() - t0 < seconds) {
        // The job is queued and then worked on this same thread, so its result can be read at once
        // without waiting.
        const int job = DB_addQue(&request, 1);
        DB_workerStep(0);
        DbJob* j = DB_getJob(job);
        if (j->result != 1) break;
        Chara* loaded = static_cast<Chara*>(j->payload1);
        // Belongings are reached through the character, so they are freed before it. The account
        // is unlocked each round because the next round loads the same one.
        DB_freeCharaBelongings(loaded);
        CHAR_freeChara(loaded);
        DB_unlockAccount(kAccount);
        // The character is already freed, so the pointer is cleared and the job marked free before
        // completions run.
        j->payload1 = nullptr;
        j->command = DBCMD_FREE;
        DB_runCompletions();
        ++n;
    }
    const double loads = n / (now() - t0);

    double raw = 0;
    // If a statement throws, raw stays 0 and the save and load rates are still printed.
    try {
        SqlConn conn;
        n = 0;
        t0 = now();
        while (now() - t0 < seconds) {
            rawSave(conn, regNo);
            ++n;
        }
        raw = n / (now() - t0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s raw SOCI: %s\n", engine, e.what());
    }
    std::printf("%-8s saves/s %8.1f   loads/s %8.1f   raw SOCI rows of a save/s %8.1f\n", engine, saves,
                loads, raw);
    DB_freeCharaBelongings(c);
    CHAR_freeChara(c);
}

bool prepareSchema(bool mysql) {
    if (mysql) {
        std::ifstream in(std::string(DRAVO_SAMPLE_DIR) + "/../db/schema/mysql_base.sql");
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all = ss.str();
        SqlConn conn;
        size_t pos;
        // Every semicolon ends a statement, so the schema file must have none inside strings or
        // comments. Text after the last one is not run.
        while ((pos = all.find(';')) != std::string::npos) {
            std::string stmt = all.substr(0, pos), body;
            all.erase(0, pos + 1);
            std::istringstream lines(stmt);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("--", 0) != 0) body += line + "\n";
            // Pieces left blank once the comment lines are dropped are not sent to the server.
            if (body.find_first_not_of(" \n\t") != std::string::npos && !conn.exec(body.c_str()))
                return false;
        }
    }
    lua_State* L = luaL_newstate();
    Script_Lua = L;
    NPC_Lua_InitState(L, nullptr);
    DB_runMigrations();
    SqlConn conn;
    // The result of adding the account row decides whether main measures this engine.
    return conn.exec(
        "INSERT INTO tbl_user (CdKey, SequenceNumber, AccountID, AccountPassWord) VALUES (?, 0, 'b', 'b')",
        kAccount);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    TRANSLATE_load("/nonexistent/msg.yml");
    FUNCTION_initTable();
    GameRules.extbagpage = 1;
    GameRules.bankpage = 2;
    GameRules.maxskillnum = 15;
    GameRules.defaultbagsize = 48;
    GameRules.maxallocpoint = 63;
    GameRules.loginnum = 0;
    ITEM_initItemArray(4000);
    CHAR_initCharArray(8, 64, 8);
    DB_initQueue(16);
    // mkdtemp replaces the X's in place, so this must be a writable array. After chdir, relative
    // paths land in the new directory.
    char dir[] = "/tmp/dravo-bench-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    // Ordinary output is discarded; the results go to the terminal, or to stderr when there is
    // none.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    FILE* out = std::fopen("/dev/tty", "w");
    if (!out) out = stderr;

    SetupConfig.dbengine = 1;
    setText(SetupConfig.dbcharset, sizeof SetupConfig.dbcharset, "gbk");
    ORM_initSessionPool();
    if (prepareSchema(false)) {
        // measure prints with printf, so stdout is pointed at the results stream only while it
        // runs.
        std::FILE* saved = stdout;
        stdout = out;
        measure("SQLite", seconds);
        stdout = saved;
    }
    ORM_closeSessionPool();

    const char* host = std::getenv("DRAVO_MYSQL_HOST");
    if (host && *host) {
        SetupConfig.dbengine = 0;
        setText(SetupConfig.dbservname, sizeof SetupConfig.dbservname, host);
        SetupConfig.dbport =
            std::atoi(std::getenv("DRAVO_MYSQL_PORT") ? std::getenv("DRAVO_MYSQL_PORT") : "0");
        setText(SetupConfig.dbusername, sizeof SetupConfig.dbusername, std::getenv("DRAVO_MYSQL_USER"));
        setText(SetupConfig.dbpassword, sizeof SetupConfig.dbpassword, std::getenv("DRAVO_MYSQL_PASSWORD"));
        const std::string base = std::getenv("DRAVO_MYSQL_DB") ? std::getenv("DRAVO_MYSQL_DB") : "dravo_test";
        // The process id keeps runs apart: process 4321 with the default base uses
        // dravo_test_bench_4321.
        const std::string name = base + "_bench_" + std::to_string(getpid());
        // The pool opens on the base database first, because creating the run's own database needs
        // a connection.
        setText(SetupConfig.dbdatabasename, sizeof SetupConfig.dbdatabasename, base.c_str());
        ORM_initSessionPool();
        {
            SqlConn conn;
            conn.exec(("create database " + name + " character set utf8mb4").c_str());
        }
        setText(SetupConfig.dbdatabasename, sizeof SetupConfig.dbdatabasename, name.c_str());
        ORM_initSessionPool();
        if (prepareSchema(true)) {
            std::FILE* saved = stdout;
            stdout = out;
            measure("MariaDB", seconds);
            stdout = saved;
        }
        // Reached even when the schema could not be prepared, so the run's database is dropped
        // either way.
        SqlConn conn;
        conn.exec(("drop database if exists " + name).c_str());
    }
    return 0;
}
