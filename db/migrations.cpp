// The start-up migration runner: reads the applied version, runs the newer embedded scripts of the
// engine's set in name order through the script engine, and stops the server when one fails.

#include "db/migrations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/resource.h"
#include "core/setup_config.h"
#include "db/db_services.h"
#include "lua/lua_lexext.h"
#include "lua/npc_lua.h"
#include "orm/sql_conn.h"

namespace {

constexpr int kCoreTag = 4;
constexpr int kErrorTag = 6;
const char* const kSystemModule = "_system_";

// The leading decimal number of a file name; 0 when it has none.
int scriptNumber(const std::string& name) {
    long n = 0;
    for (char c : name) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 0x7fffffff) return 0x7fffffff;
    }
    return static_cast<int>(n);
}

void progress(const char* fmt, int value) {
    CONSOLE_msg(kCoreTag);
    CONSOLE_printf(fmt, value);
}

// Runs one script chunk; true when its last result, as an integer, is 1. Otherwise `code` is 1 for a
// load or run error (its message in `text`) and 0 for another result (its text form).
bool runScript(const char* bytes, size_t size, const std::string& chunkName, int& code, std::string& text) {
    lua_State* L = Script_Lua;
    if (!L) {
        code = 1;
        text = "no script state";
        return false;
    }
    const int base = lua_gettop(L);
    if (LUA_loadBuffer(L, bytes, size, chunkName.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        code = 1;
        const char* msg = lua_tostring(L, -1);
        text = msg ? msg : "";
        lua_settop(L, base);
        return false;
    }
    const bool ok = lua_gettop(L) > base && lua_tointeger(L, -1) == 1;
    if (!ok) {
        code = 0;
        const char* msg = lua_gettop(L) > base ? lua_tostring(L, -1) : nullptr;
        text = msg ? msg : "";
    }
    lua_settop(L, base);
    return ok;
}

[[noreturn]] void failMigration(int number, int code, const std::string& text) {
    UTIL_setConsoleRed();
    CONSOLE_msg(kErrorTag);
    UTIL_resetConsoleColor();
    CONSOLE_printf("Do migration %d failed(%d:%s).\n", number, code, text.c_str());
    CONSOLE_yellow("Press any key to exit.");
    std::fflush(stdout);
    std::getchar();
    std::exit(-1);
}

}  // namespace

const char* DB_migrationDirectory(int dbengine) {
    return dbengine == 0 ? "res/migrations" : "res/migrations/sqlite";
}

void DB_runMigrations() {
    SqlConn conn;
    if (!conn.ok()) {
        CONSOLE_yellow("%s:%d cannot get connection\n", __FILE__, __LINE__);
        return;
    }
    CONSOLE_msg(kCoreTag);
    CONSOLE_printf("Init Database migration.\n");

    // No lua_migration yet (a new database) reads as -1, silently.
    int32_t version = -1;
    if (!conn.exec("select ifnull(max(id), -1) version from lua_migration where module = ?", kSystemModule,
                   sqlInto(version)) ||
        !conn.gotData())
        version = -1;
    CONSOLE_msg(kCoreTag);
    CONSOLE_printf("Start Database migration.\n");
    progress("Start from %d.\n", version);

    // Only the files: the SQLite set is a subdirectory of the MySQL set's directory.
    const ResourceFileSystem& fs = RES_getFileSystem();
    const std::string dir(RES_normalizePath(DB_migrationDirectory(SetupConfig.dbengine)));
    std::vector<std::string> files;
    if (const ResourceEntry* d = fs.find(dir); d && d->isDirectory)
        for (const auto& [name, child] : d->children)
            if (child && !child->isDirectory) files.push_back(name);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });

    int finished = version;
    for (const std::string& name : files) {
        const int number = scriptNumber(name);
        if (number <= version) {
            progress("Skip version %d\n", number);
            continue;
        }
        progress("Do migration %d.\n", number);
        const std::string path = dir + "/" + name;
        int code = 1;
        std::string text;
        bool ok = false;
        try {
            const ResourceRange r = RES_open(fs, path);
            ok = runScript(r.first, static_cast<size_t>(r.second - r.first), "@" + path, code, text);
        } catch (const std::exception& e) {
            code = 1;
            text = e.what();
        }
        if (!ok) failMigration(number, code, text);
        finished = std::max(finished, number);
    }
    progress("Database migration finish %d.\n", finished);
}
