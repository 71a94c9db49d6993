// The SQL script module (SQL.Run, SQL.Query, SQL.QueryEx, SQL.GetConn) and the methods of the
// connection objects ("MysqlConn", for both engines) that scripts use to reach the database.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/console.h"
#include "lua/lua_guard.h"
#include "lua/lua_modules.h"
#include "lua/npc_lua.h"
#include "orm/sql_session.h"

namespace {

// Name of the metatable that marks connection userdata. sqlGetConn attaches it, and connSlot and
// connEq test for it, so one name must serve all three.
const char* const kConnMeta = "MysqlConn";
// Cannot collide with the other statuses of queryToTable: success is 0 and a database error gives
// 4 * category + 1, which is positive.
constexpr int kStatusUnknown = -1;
// Covers two outcomes of sqlRun, no session and a query without rows; a script cannot tell them
// apart by the code.
constexpr int kRunNoSessionOrNoRow = -3;
constexpr int kRunQueryFailed = -4;
constexpr int kRunStatementFailed = -5;

// ---- SQL.Run / SQL.Query: flat results ----

bool looksLikeQuery(const char* sql) {
    // One byte more than the loop fills; the zeroes keep the copy terminated for strstr.
    char head[11] = {};
    // Ten bytes are examined, so the six letters of "select" must start at offset 0 to 4. "
    // SELECT 1" becomes "  select 1" and matches; with five leading spaces the copy ends at
    // "selec" and the text goes to exec instead.
    for (int i = 0; i < 10 && sql[i]; ++i) {
        const char c = sql[i];
        head[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::strstr(head, "select") != nullptr;
}

// A flat value: integers as the decimal text of a signed 32-bit value (one outside that range ends the
// call with a script error), doubles as "%f", dates as seconds, the rest as text.
void pushFlatValue(lua_State* L, const SqlRow& row, size_t i) {
    switch (row.type(i)) {
        case SqlColumnType::Integer: {
            const int64_t v = row.getInt64(i);
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                throw std::out_of_range("integer column out of range");
            lua_pushstring(L, std::to_string(static_cast<int32_t>(v)).c_str());
            break;
        }
        case SqlColumnType::Double: {
            char buf[64];
            // "%f" keeps six decimals, so 0.1234567 reaches the script as the text "0.123457".
            std::snprintf(buf, sizeof buf, "%f", row.getDouble(i));
            lua_pushstring(L, buf);
            break;
        }
        case SqlColumnType::Date:
            lua_pushnumber(L, static_cast<lua_Number>(row.getTime(i)));
            break;
        default: {
            const std::string t = row.getText(i);
            lua_pushlstring(L, t.data(), t.size());
            break;
        }
    }
}

// Serves both SQL.Run and SQL.Query. The result's type tells the outcome: nil for an argument that
// is no string, a negative code for a failure or an empty query, a table for rows, and the
// affected row count for any other statement.
int sqlRun(lua_State* L) {
    LUA_checkArgCount(L, 1);
    if (lua_type(L, 1) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    const char* sql = lua_tostring(L, 1);
    SqlConn conn;
    if (!conn.ok()) {
        lua_pushinteger(L, kRunNoSessionOrNoRow);
        return 1;
    }
    if (looksLikeQuery(sql)) {
        SqlRows rows = ORM_selectRows(conn, sql, conn.lastError);
        if (!rows) {
            lua_pushinteger(L, kRunQueryFailed);
            return 1;
        }
        // The first row is fetched before the table is made, so an empty result answers with a
        // code and not with an empty table.
        if (!rows.next()) {
            lua_pushinteger(L, kRunNoSessionOrNoRow);
            return 1;
        }
        lua_newtable(L);
        int count = 0;
        size_t fields = 0;
        // The test comes last because next() above has already fetched the first row; a plain
        // while loop would skip it.
        do {
            ++count;
            const SqlRow& row = rows.row();
            fields = row.size();
            for (size_t i = 0; i < fields; ++i) {
                // A NULL column gets no key, so the script reads nil there, yet it still counts in
                // "field".
                if (row.isNull(i)) continue;
                char key[32];
                // Rows count from 1 and columns from 0: the first column of the second row is
                // "2_0".
                std::snprintf(key, sizeof key, "%d_%d", count, static_cast<int>(i));
                pushFlatValue(L, row, i);
                lua_setfield(L, -2, key);
            }
        } while (rows.next());
        // The names "row" and "field" cannot clash with the value keys, which start with a digit.
        lua_pushinteger(L, count);
        lua_setfield(L, -2, "row");
        lua_pushinteger(L, static_cast<lua_Integer>(fields));
        lua_setfield(L, -2, "field");
        return 1;
    }
    if (!conn.exec(sql)) {
        lua_pushinteger(L, kRunStatementFailed);
        return 1;
    }
    // Reached by a successful exec; the query path above and the failure returns leave the last
    // error text as it was.
    LastScriptError[0] = '\0';
    lua_pushinteger(L, conn.affectedRows);
    return 1;
}

// ---- structured results (SQL.QueryEx, conn:Query) ----

void pushStructuredValue(lua_State* L, const SqlRow& row, size_t i, const std::string& name) {
    switch (row.type(i)) {
        case SqlColumnType::Integer:
            // Where lua_Number is a double, integers beyond 2^53 lose their lowest digits.
            lua_pushnumber(L, static_cast<lua_Number>(row.getInt64(i)));
            break;
        case SqlColumnType::Double:
            lua_pushnumber(L, row.getDouble(i));
            break;
        case SqlColumnType::Date:
            lua_pushnumber(L, static_cast<lua_Number>(row.getTime(i)));
            break;
        case SqlColumnType::Text: {
            const std::string t = row.getText(i);
            lua_pushlstring(L, t.data(), t.size());
            break;
        }
        case SqlColumnType::Blob:
            CONSOLE_yellow("%s:%d not support dt_blob\n", __FILE__, __LINE__);
            // Nothing has been pushed yet, so leaving here skips the lua_setfield below and keeps
            // the stack balanced; the row simply lacks this column.
            return;
        case SqlColumnType::Xml:
            CONSOLE_yellow("%s:%d not support dt_xml\n", __FILE__, __LINE__);
            return;
        default:
            return;
    }
    // Columns are keyed by name, so of two non-NULL columns with the same name the later one
    // replaces the earlier; an SQL alias keeps both.
    lua_setfield(L, -2, name.c_str());
}

// Overwrites whatever the failed call had already stored. "rows" becomes an empty table, so a
// script can loop over it without a nil check. `result` must be an absolute stack index, because
// each push moves the relative ones.
void setFailure(lua_State* L, int result, int status) {
    lua_newtable(L);
    lua_setfield(L, result, "rows");
    lua_pushinteger(L, -1);
    lua_setfield(L, result, "effectRows");
    lua_pushinteger(L, status);
    lua_setfield(L, result, "status");
}

// Runs the statement at stack position `sqlIndex` with the arguments after it as positional values and
// leaves exactly one value, the result table {rows, effectRows, status}.
int queryToTable(lua_State* L, SqlSessionHolder& holder, int sqlIndex) {
    // Taken before the result table is pushed, so the binding loop ends at the script's last
    // argument.
    const int top = lua_gettop(L);
    lua_newtable(L);
    const int result = lua_gettop(L);
    try {
        // Thrown, not raised as a script error, so the caller gets a result table with status -1.
        if (lua_type(L, sqlIndex) != LUA_TSTRING) throw std::invalid_argument("no statement text");
        const char* sql = lua_tostring(L, sqlIndex);
        // Values: nil binds NULL, a number a double, a string its text; other kinds bind nothing.
        std::vector<double> numbers;
        // The binds point into this vector, so it must never reallocate while it fills. With the
        // statement at 1 and two values after it, top is 3 and two places are reserved, enough
        // even if both are numbers.
        numbers.reserve(static_cast<size_t>(top > sqlIndex ? top - sqlIndex : 0));
        std::vector<SqlBind> binds;
        for (int i = sqlIndex + 1; i <= top; ++i) {
            switch (lua_type(L, i)) {
                case LUA_TNIL:
                    binds.push_back({SqlBindKind::Null, false, nullptr, 0});
                    break;
                case LUA_TNUMBER:
                    numbers.push_back(lua_tonumber(L, i));
                    binds.push_back({SqlBindKind::Double, false, &numbers.back(), 0});
                    break;
                case LUA_TSTRING:
                    // Points at Lua's own string, which stays alive because the argument remains
                    // on the stack throughout the call.
                    binds.push_back({SqlBindKind::CharPtr, false, const_cast<char*>(lua_tostring(L, i)), 0});
                    break;
                default:
                    // A skipped argument leaves no gap: after a boolean, the next value takes the
                    // position the boolean would have had.
                    break;
            }
        }
        SqlRows rows = ORM_openRows(holder, sql, binds.data(), binds.size());
        lua_pushnumber(L, static_cast<lua_Number>(ORM_rowsAffected(rows)));
        lua_setfield(L, result, "effectRows");
        lua_newtable(L);
        int count = 0;
        // A failure between rows throws, and the handlers below then discard the rows collected so
        // far.
        while (ORM_nextRowOrThrow(rows)) {
            const SqlRow& row = rows.row();
            lua_newtable(L);
            for (size_t i = 0; i < row.size(); ++i)
                if (!row.isNull(i)) pushStructuredValue(L, row, i, row.columnName(i));
            lua_rawseti(L, -2, ++count);
        }
        lua_setfield(L, result, "rows");
        // On SQLite the number of rows fetched replaces the count stored above: 3 for a query
        // giving three rows, 0 for a statement that returns none.
        if (ORM_engine() == SqlEngine::Sqlite) {
            lua_pushinteger(L, count);
            lua_setfield(L, result, "effectRows");
        }
        lua_pushinteger(L, 0);
        lua_setfield(L, result, "status");
    } catch (const soci::soci_error& e) {
        // Drops half-built row tables before setFailure pushes its own values. This handler must
        // stand before the std::exception one, which would otherwise catch soci errors too, as
        // soci_error derives from it.
        lua_settop(L, result);
        CONSOLE_yellow("%s:%d query error: %s %s\n", __FILE__, __LINE__, e.what(),
                       e.get_error_message().c_str());
        ORM_mendAfterError(holder);
        // Category 0 gives 1, category 1 gives 5 and category 2 gives 9, so no database error
        // looks like the success status 0.
        setFailure(L, result, 4 * static_cast<int>(e.get_error_category()) + 1);
    } catch (const std::exception&) {  // not (...): the script engine's own errors must pass on
        lua_settop(L, result);
        CONSOLE_yellow("%s:%d query failed. unknown error\n", __FILE__, __LINE__);
        setFailure(L, result, kStatusUnknown);
    }
    lua_settop(L, result);
    return 1;
}

// Without arguments it answers nil; without a free session it returns no value at all; otherwise
// it returns the result table, even for a failed statement.
int sqlQueryEx(lua_State* L) {
    if (lua_gettop(L) == 0) {
        lua_pushnil(L);
        return 1;
    }
    soci::session* s = ORM_acquireSession();
    if (!s) return 0;
    SqlSessionHolder holder(s);  // back to the pool when the call ends, whatever happened
    return queryToTable(L, holder, 1);
}

// ---- connection objects ----

SqlSessionHolder** connSlot(lua_State* L) {
    // Raises a script error unless argument 1 is a connection object. The slot it returns may hold
    // null, which means the connection was released.
    return static_cast<SqlSessionHolder**>(luaL_checkudata(L, 1, kConnMeta));
}

// For methods that need a live session; luaL_error does not return, so the dereference is reached
// with a non-null holder.
SqlSessionHolder& openConn(lua_State* L) {
    SqlSessionHolder** slot = connSlot(L);
    if (!*slot) luaL_error(L, "Connection closed.");
    return **slot;
}

int sqlGetConn(lua_State* L) {
    soci::session* s = ORM_acquireSession();
    if (!s) return 0;
    // The userdata stores just a pointer, so Release can end the session early while the script
    // still holds the object. The slot is null before the metatable is attached, so a __gc call
    // before the holder exists finds nothing to delete.
    auto** slot = static_cast<SqlSessionHolder**>(lua_newuserdata(L, sizeof(SqlSessionHolder*)));
    *slot = nullptr;
    luaL_getmetatable(L, kConnMeta);
    lua_setmetatable(L, -2);
    *slot = new SqlSessionHolder(s);
    return 1;
}

int connQuery(lua_State* L) {
    // The statement is at position 2 because conn:Query passes the connection itself as argument
    // 1.
    return queryToTable(L, openConn(L), 2);
}

// The transaction belongs to this object's session, so later Query calls on the same object run
// inside it until Commit or Rollback; SQL.Run and SQL.QueryEx take their own sessions.
int connBeginTrans(lua_State* L) {
    ORM_begin(openConn(L));
    lua_pushboolean(L, 1);
    return 1;
}

int connCommit(lua_State* L) {
    ORM_commit(openConn(L));
    lua_pushboolean(L, 1);
    return 1;
}

int connRollback(lua_State* L) {
    ORM_rollback(openConn(L));
    lua_pushboolean(L, 1);
    return 1;
}

// Release and __gc: an open transaction is rolled back, then the session goes back to the pool.
int connRelease(lua_State* L) {
    // Uses connSlot, not openConn, so releasing twice, or collection after Release, raises no
    // error: the slot is then null and deleting null does nothing. The slot is cleared before the
    // delete so that it never holds a dangling pointer.
    SqlSessionHolder** slot = connSlot(L);
    SqlSessionHolder* holder = *slot;
    *slot = nullptr;
    delete holder;
    return 0;
}

// Two connections are equal when both are open and share one holder; a released one has a null
// slot and compares false here.
int connEq(lua_State* L) {
    if (!lua_isuserdata(L, 1) || !lua_isuserdata(L, 2)) return 0;
    auto** a = static_cast<SqlSessionHolder**>(luaL_testudata(L, 1, kConnMeta));
    auto** b = static_cast<SqlSessionHolder**>(luaL_testudata(L, 2, kConnMeta));
    lua_pushboolean(L, a && b && *a && *a == *b);
    return 1;
}

int connToString(lua_State* L) {
    // Works on a released connection too, so a script can still print it.
    SqlSessionHolder** slot = connSlot(L);
    if (*slot)
        lua_pushfstring(L, "CONN:%p", static_cast<void*>(*slot));
    else
        lua_pushliteral(L, "CONN:nil");
    return 1;
}

}  // namespace

const luaL_Reg LuaModule_SQL[] = {
    {"Run", LUA_GUARD(sqlRun)},         {"Query", LUA_GUARD(sqlRun)}, {"QueryEx", LUA_GUARD(sqlQueryEx)},
    {"GetConn", LUA_GUARD(sqlGetConn)}, {nullptr, nullptr},
};

// __gc and Release share one function, so a connection the script never releases goes back when
// its object is collected.
const luaL_Reg LuaMysqlConnMethods[] = {
    {"__gc", LUA_GUARD(connRelease)},
    {"__eq", LUA_GUARD(connEq)},
    {"__tostring", LUA_GUARD(connToString)},
    {"Query", LUA_GUARD(connQuery)},
    {"Release", LUA_GUARD(connRelease)},
    {"BeginTrans", LUA_GUARD(connBeginTrans)},
    {"Rollback", LUA_GUARD(connRollback)},
    {"Commit", LUA_GUARD(connCommit)},
    {nullptr, nullptr},
};
