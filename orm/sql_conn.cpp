// The statement operations on a thread's borrowed session: one-shot and prepared statements with
// positional bindings, row reading, the row-set renderer and the transaction guard. Every library error
// stops here and becomes a false result with its text.

#include "orm/sql_conn.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/console.h"
#include "orm/sql_session.h"

// ---- bindings ----

namespace {

// Buffer between one binding and SOCI. text and ind serve the text kinds and NULL, and i64 serves
// Int64. An Int32, Double or Row binding leaves its slot unused, so slots_[i] matches binds_[i]
// throughout.
struct BindSlot {
    std::string text;
    soci::indicator ind = soci::i_ok;
    long long i64 = 0;
};

// Turns binding descriptors into SOCI exchanges. Integers and doubles are bound in place; texts go
// through a buffer of their own so they can be converted for SQLite on the way in and out.
class Binder {
  public:
    // Must run before attach(): the slots need their final number before SOCI is given pointers
    // into them. The descriptors are copied, but the variables they point at are not, so those
    // must stay alive until the last execution.
    void init(const SqlBind* binds, size_t count) {
        binds_.assign(binds, binds + count);
        slots_.resize(count);  // never resized again: SOCI keeps the addresses
    }

    // Registers the exchanges in descriptor order, which ties the first input to the first "?" and
    // the first output to the first column. No value is copied here: before() fills the buffers
    // for each run and after() empties them into the outputs.
    void attach(soci::statement& st) {
        for (size_t i = 0; i < binds_.size(); ++i) {
            const SqlBind& b = binds_[i];
            BindSlot& s = slots_[i];
            if (!b.out) {
                switch (b.kind) {
                    case SqlBindKind::Int32:
                        st.exchange(soci::use(*static_cast<int*>(b.ptr)));
                        break;
                    case SqlBindKind::Double:
                        st.exchange(soci::use(*static_cast<double*>(b.ptr)));
                        break;
                    case SqlBindKind::Int64:
                        // Goes through the slot because SOCI is handed a long long, while int64_t
                        // may be a different type of the same width, such as long.
                        st.exchange(soci::use(s.i64));
                        break;
                    case SqlBindKind::Row:
                        // The exec templates cannot build such a binding, as sql_detail::Binder
                        // has no specialisation for a bare SqlRow. A descriptor filled in by hand
                        // can get here, and the throw then ends up as the caller's error text.
                        throw soci::soci_error("a row cannot be an input");
                    default:
                        // Covers CharArray, CharPtr, String and Null. They share one form, a
                        // string with an indicator, and before() decides which of the two carries
                        // the value.
                        st.exchange(soci::use(s.text, s.ind));
                        break;
                }
            } else {
                switch (b.kind) {
                    // No indicator: a NULL integer is an error, as callers that may read NULL use a row.
                    case SqlBindKind::Int32:
                        st.exchange(soci::into(*static_cast<int*>(b.ptr)));
                        break;
                    case SqlBindKind::Double:
                        st.exchange(soci::into(*static_cast<double*>(b.ptr)));
                        break;
                    case SqlBindKind::Int64:
                        st.exchange(soci::into(s.i64));
                        break;
                    case SqlBindKind::Row: {
                        auto* row = static_cast<SqlRow*>(b.ptr);
                        st.exchange(soci::into(ORM_sociRow(*row)));
                        break;
                    }
                    case SqlBindKind::CharArray:
                    case SqlBindKind::String:
                        st.exchange(soci::into(s.text, s.ind));
                        break;
                    default:
                        // Null and CharPtr end here: neither describes storage that a column could
                        // be written to.
                        throw soci::soci_error("this binding cannot receive a column");
                }
            }
        }
    }

    // Current values of the inputs into their buffers.
    void before() {
        for (size_t i = 0; i < binds_.size(); ++i) {
            const SqlBind& b = binds_[i];
            if (b.out) continue;
            BindSlot& s = slots_[i];
            // A prepared statement reuses its slots, so an indicator set to NULL by an earlier run
            // has to be reset before the new value is looked at.
            s.ind = soci::i_ok;
            switch (b.kind) {
                case SqlBindKind::Int64:
                    s.i64 = *static_cast<const int64_t*>(b.ptr);
                    break;
                case SqlBindKind::CharArray: {
                    const char* p = static_cast<const char*>(b.ptr);
                    // strnlen stops at cap because a full array may have no terminating NUL: a
                    // char[4] holding "abcd" is sent as 4 bytes, and one holding "ab" as 2.
                    ORM_textToDb(p, strnlen(p, b.cap), s.text);
                    break;
                }
                case SqlBindKind::CharPtr: {
                    const char* p = static_cast<const char*>(b.ptr);
                    // A null pointer is sent as SQL NULL, while a pointer to "" is sent as an
                    // empty text. The two stay distinct in the database.
                    if (p) {
                        ORM_textToDb(p, std::strlen(p), s.text);
                    } else {
                        s.text.clear();
                        s.ind = soci::i_null;
                    }
                    break;
                }
                case SqlBindKind::String: {
                    const auto* str = static_cast<const std::string*>(b.ptr);
                    ORM_textToDb(str->data(), str->size(), s.text);
                    break;
                }
                case SqlBindKind::Null:
                    s.text.clear();
                    s.ind = soci::i_null;
                    break;
                // Int32 and Double need no copy, as SOCI was given the address of the variable
                // itself.
                default:
                    break;
            }
        }
    }

    // The fetched row into the output variables.
    void after(bool gotData) {
        // Without a row this method leaves the outputs alone, so callers should give them a
        // starting value or test gotData().
        if (!gotData) return;
        for (size_t i = 0; i < binds_.size(); ++i) {
            const SqlBind& b = binds_[i];
            if (!b.out) continue;
            BindSlot& s = slots_[i];
            switch (b.kind) {
                case SqlBindKind::Int64:
                    *static_cast<int64_t*>(b.ptr) = s.i64;
                    break;
                case SqlBindKind::CharArray: {
                    char* dst = static_cast<char*>(b.ptr);
                    // Cleared before the NULL test, so a NULL column gives an all-zero array and a
                    // short text leaves no old bytes behind it.
                    std::memset(dst, 0, b.cap);
                    // The zero-capacity test also protects the subtraction below: cap is unsigned,
                    // and 0 - 1 would wrap to a huge length.
                    if (s.ind == soci::i_null || b.cap == 0) break;
                    ORM_textFromDb(s.text, s.text);
                    // Leaves the last byte for the NUL. With cap 8, a 10-byte text keeps its first
                    // 7 bytes; a 5-byte text is copied whole and followed by 3 zeros.
                    const size_t n = s.text.size() < b.cap - 1 ? s.text.size() : b.cap - 1;
                    std::memcpy(dst, s.text.data(), n);
                    break;
                }
                case SqlBindKind::String: {
                    auto* str = static_cast<std::string*>(b.ptr);
                    if (s.ind == soci::i_null)
                        str->clear();
                    else
                        ORM_textFromDb(s.text, *str);
                    break;
                }
                default:
                    break;
            }
        }
    }

  private:
    std::vector<SqlBind> binds_;
    std::vector<BindSlot> slots_;
};

// SOCI's MySQL back end knows only named places (":name"): each "?" outside quotes and comments
// becomes ":p1", ":p2", ... in order, so both engines take the same positional statements.
std::string numberPlaces(const std::string& sql) {
    if (sql.find('?') == std::string::npos) return sql;
    std::string out;
    out.reserve(sql.size() + 16);
    int place = 0;
    const size_t n = sql.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            out += c;
            for (++i; i < n; ++i) {
                out += sql[i];
                // A backslash takes the next character with it, so the quote in 'it\'s ?' does not
                // end the literal. Inside backticks a backslash is an ordinary character, hence
                // the exception.
                if (sql[i] == '\\' && c != '`' && i + 1 < n) {
                    out += sql[++i];
                } else if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        out += sql[++i];  // doubled quote
                    } else {
                        break;
                    }
                }
            }
        } else if ((c == '-' && i + 2 < n && sql[i + 1] == '-' &&
                    (sql[i + 2] == ' ' || sql[i + 2] == '\t')) ||
                   c == '#') {
            const size_t end = sql.find('\n', i);
            const size_t stop = end == std::string::npos ? n : end;
            out.append(sql, i, stop - i);
            // One before the stop, as the loop's own increment follows. The line feed that ends
            // the comment is then copied as an ordinary character.
            i = stop - 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            out.append(sql, i, stop - i);
            i = stop - 1;
        } else if (c == '?') {
            out += ":p";
            out += std::to_string(++place);
        } else {
            out += c;
        }
    }
    return out;
}

// Converts the text first and numbers the places afterwards, so the scan sees the bytes that are
// sent. SQLite takes "?" as it stands and skips the numbering. A null statement becomes an empty
// one.
std::string dbText(const char* sql) {
    std::string out;
    if (!sql) return out;
    ORM_textToDb(sql, std::strlen(sql), out);
    if (ORM_engine() == SqlEngine::Mysql) return numberPlaces(out);
    return out;
}

const char* const kNoSession = "no database session";

}  // namespace

// ---- rows ----

struct SqlRow::Impl {
    soci::row row;
};

// Lets the binder and ORM_openRows reach the SOCI row inside a SqlRow while the public header
// stays free of SOCI types.
soci::row& ORM_sociRow(SqlRow& row) {
    return row.impl()->row;
}

// The Impl is created at once, so the accessors below use impl_ without a null test.
SqlRow::SqlRow() : impl_(new Impl()) {}
SqlRow::~SqlRow() = default;

size_t SqlRow::size() const {
    return impl_->row.size();
}

std::string SqlRow::columnName(size_t i) const {
    return i < size() ? impl_->row.get_properties(i).get_name() : std::string();
}

// Returns the first match, so with duplicate column names the later ones can be reached by index
// only. The name must not be null.
int SqlRow::indexOf(const char* name) const {
    for (size_t i = 0; i < size(); ++i)
        if (strcasecmp(impl_->row.get_properties(i).get_name().c_str(), name) == 0)
            return static_cast<int>(i);
    return -1;
}

SqlColumnType SqlRow::type(size_t i) const {
    if (i >= size()) return SqlColumnType::Other;
    switch (impl_->row.get_properties(i).get_data_type()) {
        case soci::dt_string:
            return SqlColumnType::Text;
        case soci::dt_date:
            return SqlColumnType::Date;
        case soci::dt_double:
            return SqlColumnType::Double;
        case soci::dt_integer:
        case soci::dt_long_long:
        case soci::dt_unsigned_long_long:
            return SqlColumnType::Integer;
        case soci::dt_blob:
            return SqlColumnType::Blob;
        case soci::dt_xml:
            return SqlColumnType::Xml;
    }
    return SqlColumnType::Other;
}

// An index past the end counts as NULL. The getters rely on this test for their range check and
// return their neutral value before touching the SOCI row.
bool SqlRow::isNull(size_t i) const {
    return i >= size() || impl_->row.get_indicator(i) == soci::i_null;
}

// Converts by the column's own type, since SOCI's get throws when asked for another one. A double
// is cut towards zero (3.9 gives 3), a text is read up to its first non-digit ("12ab" gives 12),
// and an unsigned value above the signed range turns negative.
int64_t SqlRow::getInt64(size_t i) const {
    if (isNull(i)) return 0;
    try {
        const soci::row& r = impl_->row;
        switch (r.get_properties(i).get_data_type()) {
            case soci::dt_integer:
                return r.get<int>(i);
            case soci::dt_long_long:
                return r.get<long long>(i);
            case soci::dt_unsigned_long_long:
                return static_cast<int64_t>(r.get<unsigned long long>(i));
            case soci::dt_double:
                return static_cast<int64_t>(r.get<double>(i));
            case soci::dt_string:
                return std::strtoll(r.get<std::string>(i).c_str(), nullptr, 10);
            case soci::dt_date: {
                std::tm t = r.get<std::tm>(i);
                // mktime reads the fields as local time and may adjust them, which is why it works
                // on a copy.
                return static_cast<int64_t>(std::mktime(&t));
            }
            default:
                return 0;
        }
    } catch (...) {
        return 0;
    }
}

int32_t SqlRow::getInt(size_t i) const {
    // Keeps the low 32 bits, so an unsigned column holding 4294967295 reads as -1.
    return static_cast<int32_t>(getInt64(i));
}

double SqlRow::getDouble(size_t i) const {
    if (isNull(i)) return 0.0;
    try {
        const soci::row& r = impl_->row;
        switch (r.get_properties(i).get_data_type()) {
            case soci::dt_double:
                return r.get<double>(i);
            case soci::dt_string:
                return std::strtod(r.get<std::string>(i).c_str(), nullptr);
            default:
                return static_cast<double>(getInt64(i));
        }
    } catch (...) {
        return 0.0;
    }
}

std::string SqlRow::getText(size_t i) const {
    if (isNull(i)) return std::string();
    try {
        const soci::row& r = impl_->row;
        switch (r.get_properties(i).get_data_type()) {
            case soci::dt_string:
            case soci::dt_xml: {
                std::string out;
                ORM_textFromDb(r.get<std::string>(i), out);
                return out;
            }
            case soci::dt_double: {
                char buf[64];
                // Fixed notation with six decimals: 1.5 becomes "1.500000".
                std::snprintf(buf, sizeof buf, "%f", r.get<double>(i));
                return buf;
            }
            case soci::dt_date: {
                std::tm t = r.get<std::tm>(i);
                char buf[32];
                std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
                return buf;
            }
            case soci::dt_integer:
            case soci::dt_long_long:
                return std::to_string(getInt64(i));
            case soci::dt_unsigned_long_long:
                // Kept apart from the signed types, because going through getInt64 would print
                // values above the signed range as negative.
                return std::to_string(r.get<unsigned long long>(i));
            default:
                return std::string();
        }
    } catch (...) {
        return std::string();
    }
}

std::time_t SqlRow::getTime(size_t i) const {
    return static_cast<std::time_t>(getInt64(i));
}

void SqlRow::copyText(size_t i, char* dst, size_t cap) const {
    if (!dst || cap == 0) return;
    std::memset(dst, 0, cap);
    const std::string t = getText(i);
    std::memcpy(dst, t.data(), t.size() < cap - 1 ? t.size() : cap - 1);
}

// ---- row sets ----

struct SqlRows::Impl {
    // The statement works on this session until the Impl is destroyed, so the session must remain
    // borrowed for as long as the rows are read.
    explicit Impl(soci::session& s) : st(s) {}
    // Declared before the statement, which refers to them, so they outlive it.
    Binder binder;
    SqlRow row;
    std::string error;
    soci::statement st;
    SqlSessionHolder* holder = nullptr;  // whose session the rows are read from
    bool first = true;
    bool have = false;
};

SqlRows::SqlRows() = default;
SqlRows::SqlRows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqlRows::SqlRows(SqlRows&&) noexcept = default;
SqlRows& SqlRows::operator=(SqlRows&&) noexcept = default;
SqlRows::~SqlRows() = default;

SqlRows::operator bool() const {
    return impl_ != nullptr;
}

bool SqlRows::next() {
    try {
        // An empty SqlRows returns false here without throwing, so the catch block can use impl_
        // untested.
        return ORM_nextRowOrThrow(*this);
    } catch (...) {
        impl_->error = ORM_currentErrorText();
        impl_->have = false;
        if (impl_->holder) ORM_mendAfterError(*impl_->holder);
        return false;
    }
}

const SqlRow& SqlRows::row() const {
    // Stands in when there is no row set. It has no columns, so reads from it give the neutral
    // values.
    static const SqlRow empty;
    return impl_ ? impl_->row : empty;
}

const std::string& SqlRows::error() const {
    static const std::string none;
    return impl_ ? impl_->error : none;
}

// Throws on failure and leaves the handling to its caller. The bindings should be inputs only:
// columns go to the row of the Impl, and Binder::after() is not called on this path.
SqlRows ORM_openRows(SqlSessionHolder& holder, const char* sql, const SqlBind* binds, size_t count) {
    if (!holder.session) throw soci::soci_error(kNoSession);
    ORM_checkTransactionAlive(holder);
    auto impl = std::make_unique<SqlRows::Impl>(*holder.session);
    impl->holder = &holder;
    impl->binder.init(binds, count);
    impl->binder.attach(impl->st);
    impl->st.exchange(soci::into(ORM_sociRow(impl->row)));
    impl->st.alloc();
    impl->st.prepare(dbText(sql));
    impl->st.define_and_bind();
    impl->binder.before();
    // Executing with true also fetches the first row. ORM_nextRowOrThrow has to hand that row out
    // before it fetches another.
    impl->have = impl->st.execute(true);
    return SqlRows(std::move(impl));
}

bool ORM_nextRowOrThrow(SqlRows& rows) {
    SqlRows::Impl* impl = rows.impl();
    if (!impl) return false;
    // The first call only reports the row that execute() already fetched. With 2 rows, call 1
    // returns it, call 2 fetches the second, call 3 fetches and finds the end, and later calls
    // return false without asking the database again.
    if (impl->first) {
        impl->first = false;
        return impl->have;
    }
    if (!impl->have) return false;
    impl->have = impl->st.fetch();
    return impl->have;
}

long long ORM_rowsAffected(SqlRows& rows) {
    return rows.impl() ? rows.impl()->st.get_affected_rows() : -1;
}

SqlRows ORM_selectRowsBinds(SqlConn& conn, const char* sql, std::string& error, const SqlBind* binds,
                            size_t count) {
    error.clear();
    conn.affectedRows = -1;
    if (!conn.ok()) {
        error = kNoSession;
        return SqlRows();
    }
    try {
        return ORM_openRows(*conn.holder(), sql, binds, count);
    } catch (...) {
        error = ORM_currentErrorText();
        // Unwinding has already destroyed the half-built Impl with its statement by the time the
        // session is mended.
        ORM_mendAfterError(*conn.holder());
        return SqlRows();
    }
}

int ORM_rowsetToText(SqlRows& rows, std::string& out) {
    int count = 0;
    while (rows.next()) {
        const SqlRow& r = rows.row();
        const size_t n = r.size();
        for (size_t i = 0; i < n; ++i) {
            // A two-column row (1, "x") under a first column "id" gives "id\n1\nx, ", and a
            // following row (2, "y") adds "2\ny, ". With one column each item is the last, so the
            // name too is followed by ", ".
            const char* sep = i + 1 == n ? ", " : "\n";
            if (count == 0 && i == 0) {
                out += r.columnName(0);
                out += sep;
            }
            switch (r.type(i)) {
                case SqlColumnType::Integer:
                    // Integers are printed as signed 32-bit, and a NULL integer prints as 0. Only
                    // the text, date, blob and XML types show NULL as a word.
                    out += std::to_string(r.getInt(i));
                    break;
                case SqlColumnType::Double: {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%f", r.getDouble(i));
                    out += buf;
                    break;
                }
                case SqlColumnType::Text:
                case SqlColumnType::Date:
                case SqlColumnType::Blob:
                case SqlColumnType::Xml:
                    out += r.isNull(i) ? std::string("NULL") : r.getText(i);
                    break;
                default:
                    break;
            }
            out += sep;
        }
        ++count;
    }
    return count;
}

// ---- SqlConn ----

namespace {
// The thread's current holder. Weak: the holder goes (and its session back to the pool) when the last
// SqlConn or SqlTransaction of the thread lets go of it.
thread_local std::weak_ptr<SqlSessionHolder> ThreadHolder;
}  // namespace

// Nested SqlConns on one thread end up on the same session, which is what lets a called function
// work inside its caller's transaction. A holder that got no session is shared too, so inner
// SqlConns also fail ok() until the outer ones are gone.
SqlConn::SqlConn() {
    holder_ = ThreadHolder.lock();
    if (!holder_) {
        holder_ = std::make_shared<SqlSessionHolder>(ORM_acquireSession());
        ThreadHolder = holder_;
    }
}

SqlConn::~SqlConn() = default;

bool SqlConn::ok() const {
    return holder_ && holder_->session;
}

SqlEngine SqlConn::engine() const {
    return ORM_engine();
}

soci::session* SqlConn::session() const {
    return holder_ ? holder_->session : nullptr;
}

// Runs the whole life of a statement in one call. Outputs are filled only after a successful
// execution that gave a row, and gotData_ is cleared first so that a failure cannot show the
// previous result.
bool SqlConn::execBinds(const char* sql, const SqlBind* binds, size_t count) {
    lastError.clear();
    affectedRows = -1;
    gotData_ = false;
    if (!ok()) {
        lastError = kNoSession;
        return false;
    }
    soci::session& s = *holder_->session;
    bool done = false;
    try {
        ORM_checkTransactionAlive(*holder_);
        // Declared before the statement so that it is destroyed after it: st holds addresses
        // inside the binder's slots.
        Binder binder;
        binder.init(binds, count);
        soci::statement st(s);
        binder.attach(st);
        binder.before();
        st.alloc();
        st.prepare(dbText(sql), soci::details::st_one_time_query);
        st.define_and_bind();
        gotData_ = st.execute(true);
        binder.after(gotData_);
        done = true;
    } catch (...) {
        lastError = ORM_currentErrorText();
        ORM_mendAfterError(*holder_);
    }
    // Asked of the session, since the statement went out of scope with the try block. This also
    // runs after a failure.
    affectedRows = ORM_changedRows(s);
    return done;
}

// ---- prepared statements ----

struct SqlStatement::Impl {
    explicit Impl(soci::session& s) : st(s) {}
    Binder binder;
    soci::statement st;
    bool ok = false;
};

// The deleter is defined where Impl is complete. The constructors in the header can then compile
// their clean-up of impl_ knowing only the declaration.
void SqlStatement::ImplDeleter::operator()(Impl* p) const {
    delete p;
}

SqlStatement::~SqlStatement() = default;

bool SqlStatement::ok() const {
    return impl_ && impl_->ok;
}

// Called from the constructors, so failure is reported through ok() and the connection's
// lastError. The flag is set after the last step, and a statement that stopped halfway is kept but
// never executed.
void SqlStatement::prepare(SqlConn& conn, const char* sql, const SqlBind* binds, size_t count) {
    if (!conn.ok()) {
        conn.lastError = kNoSession;
        return;
    }
    try {
        impl_.reset(new Impl(*conn.session()));
        impl_->binder.init(binds, count);
        impl_->binder.attach(impl_->st);
        impl_->binder.before();
        impl_->st.alloc();
        impl_->st.prepare(dbText(sql));
        impl_->st.define_and_bind();
        impl_->ok = true;
    } catch (...) {
        conn.lastError = ORM_currentErrorText();
        if (impl_) impl_->ok = false;
    }
}

// The statement stays on the session it was prepared with, so pass a SqlConn that shares that
// session: the transaction check and the mending apply to this connection's holder.
bool SqlConn::execStatement(SqlStatement& statement, bool withDataExchange) {
    affectedRows = -1;
    SqlStatement::Impl* impl = statement.impl();
    if (!impl || !impl->ok || !ok()) {
        // A failed preparation has left its message in lastError, which says more than the general
        // text and is therefore kept.
        if (lastError.empty()) lastError = kNoSession;
        return false;
    }
    try {
        ORM_checkTransactionAlive(*holder_);
        // Rereads the bound variables on each run. This is how changed values reach a statement
        // whose bindings were made once.
        impl->binder.before();
        // SQLite fetches the first row only on an exchange; always ask for it there.
        const bool exchange = engine() == SqlEngine::Sqlite ? true : withDataExchange;
        statement.gotData_ = impl->st.execute(exchange);
        impl->binder.after(statement.gotData_);
        affectedRows = static_cast<int32_t>(impl->st.get_affected_rows());
        return true;
    } catch (...) {
        lastError = ORM_currentErrorText();
        ORM_mendAfterError(*holder_);
        return false;
    }
}

// ---- transactions ----

SqlTransaction::SqlTransaction(SqlConn& conn) : holder_(conn.holder()) {
    // owner_ stays false, so this guard's commit() returns true without committing and its
    // destructor does not roll back. An inner function that fails must tell its caller, as only
    // the outermost guard can undo the work.
    if (holder_ && holder_->inTransaction) return;  // joins the outer transaction
    owner_ = true;
    if (!holder_ || !holder_->session) return;
    try {
        ORM_begin(*holder_);
    } catch (...) {
        const std::string why = ORM_currentErrorText();
        CONSOLE_yellow("%s:%d Transaction begin failed: %s\n", __FILE__, __LINE__, why.c_str());
    }
}

SqlTransaction::~SqlTransaction() {
    // After commit() the holder is already released, so nothing is rolled back here.
    if (!owner_ || !holder_) return;
    if (holder_->inTransaction && holder_->session) {
        try {
            ORM_rollback(*holder_);
        } catch (...) {
            CONSOLE_yellow("%s:%d Transaction rollback failed\n", __FILE__, __LINE__);
        }
    }
    holder_.reset();
}

bool SqlTransaction::commit() {
    if (!owner_ || !holder_) return true;
    bool done = true;
    if (holder_->inTransaction && holder_->session) {
        try {
            ORM_commit(*holder_);
        } catch (...) {
            CONSOLE_yellow("%s:%d Transaction commit failed\n", __FILE__, __LINE__);
            ORM_mendAfterError(*holder_);
            done = false;
        }
    }
    // Released on success and on failure alike. A second commit() then returns true at once, and
    // the session can go back to the pool when no other user on the thread holds it.
    holder_.reset();
    return done;
}
