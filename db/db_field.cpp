// Values that scripts keep in tbl_globalregvalue across logouts and restarts: one character's, an
// account's and the whole server's, written and read at once on the calling thread.

#include <string>

#include "core/console.h"
#include "db/db_services.h"
#include "orm/sql_conn.h"

namespace {

constexpr int32_t kScopeChar = 0;
constexpr int32_t kScopeAccount = 1;
constexpr int32_t kScopeServer = 2;

constexpr int kDone = 1;
constexpr int kNoConnection = -3;
constexpr int kWriteFailed = -6;
constexpr int kEraseFailed = -7;

const char* const kReplace =
    "REPLACE INTO tbl_globalregvalue (account_id,str,value,type,data_place,reg_num) VALUES (?,?,?,?,?,?)";

// The rows of a scope, one statement text per scope; the values are bound in the order of the condition.
const char* const kSelect[] = {
    ("select value from tbl_globalregvalue where str = ? and account_id = ? and data_place = ? and "
     "reg_num = ? and type = ?"),
    "select value from tbl_globalregvalue where str = ? and account_id = ? and type = ?",
    "select value from tbl_globalregvalue where str = ? and type = ?",
};
const char* const kDelete[] = {
    ("delete from tbl_globalregvalue where str = ? and account_id = ? and data_place = ? and reg_num = ? "
     "and type = ?"),
    "delete from tbl_globalregvalue where str = ? and account_id = ? and type = ?",
    "delete from tbl_globalregvalue where  str = ? and type = ?",
};
// An account or server value is one value: every row of the scope takes it before the writer's own row.
const char* const kUpdate[] = {
    nullptr,
    "update tbl_globalregvalue set value = ? where str = ? and account_id = ? and type = ?",
    "update tbl_globalregvalue set value = ? where str = ? and type = ?",
};

// Runs one scope statement with the leading values of `lead` (none, or the new value) and then the
// scope's condition values.
template <class... Lead>
bool execScope(SqlConn& conn, const char* const* texts, int32_t scope, const std::string& key,
               const FieldOwner& o, const Lead&... lead) {
    const std::string account(o.accountId ? o.accountId : "");
    switch (scope) {
        case kScopeServer:
            return conn.exec(texts[scope], lead..., key, scope);
        case kScopeAccount:
            return conn.exec(texts[scope], lead..., key, account, scope);
        default:
            return conn.exec(texts[kScopeChar], lead..., key, account, o.dataPlace, o.registNumber, scope);
    }
}

void queryError(int line, const std::string& text) {
    CONSOLE_yellow("%s:%d query error: %s\n", __FILE__, line, text.c_str());
}

}  // namespace

int32_t DB_fieldScope(const char* key, size_t length) {
    if (key == nullptr || length == 0) return kScopeChar;
    if (key[0] == '@') return kScopeServer;
    if (key[0] == '#') return kScopeAccount;
    return kScopeChar;
}

int DB_fieldSet(const FieldOwner& owner, const std::string& key, const std::string& value) {
    SqlConn conn;
    if (!conn.ok()) return kNoConnection;
    const int32_t scope = DB_fieldScope(key.data(), key.size());
    if (value.empty()) {
        // Erasing rows that are not there is a success.
        if (!execScope(conn, kDelete, scope, key, owner)) {
            queryError(__LINE__, conn.lastError);
            return kEraseFailed;
        }
        return kDone;
    }
    const std::string account(owner.accountId ? owner.accountId : "");
    SqlTransaction trans(conn);
    if (scope != kScopeChar && !execScope(conn, kUpdate, scope, key, owner, value)) {
        queryError(__LINE__, conn.lastError);
        return kWriteFailed;
    }
    if (!conn.exec(kReplace, account, key, value, scope, owner.dataPlace, owner.registNumber)) {
        queryError(__LINE__, conn.lastError);
        return kWriteFailed;
    }
    if (!trans.commit()) return kWriteFailed;
    return kDone;
}

FieldValue DB_fieldGet(const FieldOwner& owner, const std::string& key) {
    FieldValue out;
    SqlConn conn;
    if (!conn.ok()) {
        out.kind = FieldValue::NoConnection;
        return out;
    }
    const int32_t scope = DB_fieldScope(key.data(), key.size());
    SqlRow row;
    if (!execScope(conn, kSelect, scope, key, owner, sqlInto(row))) {
        CONSOLE_yellow("%s:%d query err (%s) \n", __FILE__, __LINE__, conn.lastError.c_str());
        out.kind = FieldValue::QueryFailed;
        return out;
    }
    if (!conn.gotData() || row.size() == 0) return out;
    switch (row.type(0)) {
        case SqlColumnType::Integer:
            out.kind = FieldValue::Integer;
            out.integer = row.getInt64(0);
            break;
        case SqlColumnType::Double:
            out.kind = FieldValue::Number;
            out.number = row.isNull(0) ? 0 : row.getDouble(0);
            break;
        default:
            out.kind = FieldValue::Text;
            out.text = row.getText(0);
            break;
    }
    return out;
}
