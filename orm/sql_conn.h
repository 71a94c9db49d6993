#pragma once
// Borrowed database sessions and the statement operations every database job uses: run one statement
// with bound values, read rows, and group statements into a transaction, on MySQL or SQLite alike.
//
// Usage:
//     SqlConn conn;
//     if (!conn.ok()) return 0;   // db/ jobs use DB_sessionReady(conn), which reports it
//     SqlTransaction trans(conn);
//     int32_t count = 0;
//     if (!conn.exec("select count(*) from tbl_item where CdKey = ?", cdkey, sqlInto(count)))
//         ... conn.lastError ...
//     trans.commit();
//
// Bindings are positional: inputs are passed as they are (int32_t, int64_t, double, char[N], const char*,
// std::string, SqlNull), outputs are wrapped in sqlInto(...) (int32_t, int64_t, double, char[N],
// std::string, SqlRow). Every value reaches the database as a bound parameter, never as SQL text.
//
// Texts are bytes of the server's code page. On SQLite this layer converts SQL texts and bound texts
// from `dbcharset` to UTF-8 and text results back to the local code page, so the file holds UTF-8;
// on MySQL the connection character set does it.
//
// No database library header is needed here; statement operations never throw library errors.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace soci {
class session;
}

struct SqlSessionHolder;
class SqlStatement;

enum class SqlEngine : int32_t { None = -1, Mysql = 0, Sqlite = 1 };

// ---- Binding descriptors (what the templates below turn arguments into) ----

struct SqlNull {};  // binds NULL as an input

enum class SqlBindKind : uint8_t { Int32, Int64, Double, CharArray, CharPtr, String, Null, Row };

struct SqlBind {
    SqlBindKind kind;
    bool out;    // an output (into) binding
    void* ptr;   // the variable
    size_t cap;  // CharArray: the array size (a result keeps at most cap - 1 bytes and a NUL)
};

template <class T>
struct SqlInto {
    T& ref;
};
template <class T>
SqlInto<T> sqlInto(T& v) {
    return SqlInto<T>{v};
}

class SqlRow;

namespace sql_detail {
// One specialisation per bindable type, matched exactly (a bool or a long long does not compile rather
// than binding the address of a converted temporary).
template <class T>
struct Binder;
template <>
struct Binder<int32_t> {
    static SqlBind make(const int32_t& v) { return {SqlBindKind::Int32, false, const_cast<int32_t*>(&v), 0}; }
};
template <>
struct Binder<int64_t> {
    static SqlBind make(const int64_t& v) { return {SqlBindKind::Int64, false, const_cast<int64_t*>(&v), 0}; }
};
template <>
struct Binder<double> {
    static SqlBind make(const double& v) { return {SqlBindKind::Double, false, const_cast<double*>(&v), 0}; }
};
template <>
struct Binder<std::string> {
    static SqlBind make(const std::string& v) {
        return {SqlBindKind::String, false, const_cast<std::string*>(&v), 0};
    }
};
template <>
struct Binder<SqlNull> {
    static SqlBind make(const SqlNull&) { return {SqlBindKind::Null, false, nullptr, 0}; }
};
template <size_t N>
struct Binder<char[N]> {
    static SqlBind make(const char (&v)[N]) {
        return {SqlBindKind::CharArray, false, const_cast<char*>(v), N};
    }
};
template <size_t N>
struct Binder<const char[N]> : Binder<char[N]> {};
template <>
struct Binder<const char*> {
    static SqlBind make(const char* const& v) {
        return {SqlBindKind::CharPtr, false, const_cast<char*>(v), 0};
    }
};
template <>
struct Binder<char*> : Binder<const char*> {};
template <class T>
struct Binder<SqlInto<T>> {
    static SqlBind make(const SqlInto<T>& v) {
        if constexpr (std::is_same_v<T, int32_t>)
            return {SqlBindKind::Int32, true, &v.ref, 0};
        else if constexpr (std::is_same_v<T, int64_t>)
            return {SqlBindKind::Int64, true, &v.ref, 0};
        else if constexpr (std::is_same_v<T, double>)
            return {SqlBindKind::Double, true, &v.ref, 0};
        else if constexpr (std::is_same_v<T, std::string>)
            return {SqlBindKind::String, true, &v.ref, 0};
        else if constexpr (std::is_same_v<T, SqlRow>)
            return {SqlBindKind::Row, true, &v.ref, 0};
        else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)
            return {SqlBindKind::CharArray, true, v.ref, sizeof(T)};
        else
            static_assert(sizeof(T) == 0, "this type cannot receive a column");
    }
};
template <class T>
SqlBind make(const T& v) {
    return Binder<T>::make(v);
}
template <class T>
struct IsInto : std::false_type {};
template <class T>
struct IsInto<SqlInto<T>> : std::true_type {};
}  // namespace sql_detail

// ---- Rows ----

enum class SqlColumnType : int32_t { Integer, Double, Text, Date, Blob, Xml, Other };

// One result row (from an exec with sqlInto(row), or the current row of SqlRows). Text values are in the
// server's code page. Reading a column that does not exist or cannot be read as asked gives the neutral
// value (0, 0.0, "") rather than throwing.
class SqlRow {
  public:
    SqlRow();
    ~SqlRow();
    SqlRow(const SqlRow&) = delete;
    SqlRow& operator=(const SqlRow&) = delete;

    size_t size() const;
    std::string columnName(size_t i) const;
    // The column index of a name (compared without regard to case), or -1.
    int indexOf(const char* name) const;
    SqlColumnType type(size_t i) const;
    bool isNull(size_t i) const;
    // NULL gives 0 / 0.0 / "" / 0.
    int32_t getInt(size_t i) const;  // integer columns read as signed 32-bit, like the server's fields
    int64_t getInt64(size_t i) const;
    double getDouble(size_t i) const;
    std::string getText(size_t i) const;
    std::time_t getTime(size_t i) const;  // date columns: local time to seconds since 1970
    // Copies a text column into a fixed array: at most cap - 1 bytes, the rest zero-filled.
    void copyText(size_t i, char* dst, size_t cap) const;
    template <size_t N>
    void copyText(size_t i, char (&dst)[N]) const {
        copyText(i, dst, N);
    }

    struct Impl;
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// A row set being read: `while (rows.next()) use(rows.row())`. False (operator bool) when the query failed.
// It reads from the connection's session: keep it inside the SqlConn's lifetime.
class SqlRows {
  public:
    SqlRows();
    SqlRows(SqlRows&&) noexcept;
    SqlRows& operator=(SqlRows&&) noexcept;
    ~SqlRows();

    explicit operator bool() const;
    // Moves to the next row; false at the end or on a read error (then error() holds the text).
    bool next();
    const SqlRow& row() const;
    const std::string& error() const;

    struct Impl;
    Impl* impl() const { return impl_.get(); }
    explicit SqlRows(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- Session pool ----

// Start-up: opens the five sessions of the configured engine (`dbengine` 0 MySQL, 1 SQLite "data.db3" in
// the working directory). On failure prints "init session pool error." and ends the process (exit 1)
// after one character of standard input.
void ORM_initSessionPool();
// Shutdown: closes every idle session. Sessions handed out stay open.
void ORM_closeSessionPool();
// The engine the pool opens sessions on (None before ORM_initSessionPool).
SqlEngine ORM_engine();
// Sessions handed out now, and sessions idle in the pool (tests and status lines).
int64_t ORM_poolInUse();
int64_t ORM_poolIdle();

// ---- SqlConn: the calling thread's borrowed session ----

class SqlConn {
  public:
    // Borrows the thread's session: shares the one that another live SqlConn (or SqlTransaction) of this
    // thread holds, else takes one from the pool. Never throws and never waits; test ok() afterwards.
    SqlConn();
    ~SqlConn();
    SqlConn(const SqlConn&) = delete;
    SqlConn& operator=(const SqlConn&) = delete;

    // Usable: a session was had.
    bool ok() const;
    SqlEngine engine() const;

    // One statement, run once; outputs receive the first row (gotData() says whether one came).
    // False on any error, with the database's message in lastError.
    template <class... Args>
    bool exec(const char* sql, const Args&... args) {
        const SqlBind binds[] = {sql_detail::make(args)..., SqlBind{SqlBindKind::Null, false, nullptr, 0}};
        return execBinds(sql, binds, sizeof...(Args));
    }
    bool execBinds(const char* sql, const SqlBind* binds, size_t count);

    // Runs a prepared statement once more with the current values of its bound variables. Keeps the
    // previous lastError on success. On SQLite the data is always exchanged.
    bool execStatement(SqlStatement& statement, bool withDataExchange);

    // Whether the last exec delivered a row into its outputs.
    bool gotData() const { return gotData_; }

    // The raw session for work this layer does not cover (no text conversion there).
    soci::session* session() const;
    const std::shared_ptr<SqlSessionHolder>& holder() const { return holder_; }

    std::string lastError;     // error text of the last failed statement
    int32_t affectedRows = 0;  // rows changed by the last statement; -1 not known

  private:
    std::shared_ptr<SqlSessionHolder> holder_;
    bool gotData_ = false;
};

// A statement prepared once with its bindings (kept by address: the variables must outlive it) and run
// many times through SqlConn::execStatement after the variables were changed. A failed preparation
// leaves ok() false and the text in the connection's lastError; execStatement then returns false.
class SqlStatement {
  public:
    template <class... Args>
    requires(!(sizeof...(Args) == 1 && (std::is_same_v<std::remove_cvref_t<Args>, std::vector<SqlBind>> &&
                                        ...))) SqlStatement(SqlConn& conn, const char* sql, Args&&... args) {
        static_assert(
            ((std::is_lvalue_reference_v<Args> || sql_detail::IsInto<std::remove_cvref_t<Args>>::value) &&
             ...),
            "a prepared statement keeps its variables by address: pass variables, not temporaries");
        const SqlBind binds[] = {sql_detail::make(args)..., SqlBind{SqlBindKind::Null, false, nullptr, 0}};
        prepare(conn, sql, binds, sizeof...(Args));
    }
    // Bindings made by the caller (long column lists built from a table).
    SqlStatement(SqlConn& conn, const char* sql, const std::vector<SqlBind>& binds) {
        prepare(conn, sql, binds.data(), binds.size());
    }
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool ok() const;
    // Whether the last execution delivered a row into the outputs.
    bool gotData() const { return gotData_; }

    struct Impl;
    struct ImplDeleter {
        void operator()(Impl* p) const;
    };
    Impl* impl() const { return impl_.get(); }
    bool gotData_ = false;

  private:
    void prepare(SqlConn& conn, const char* sql, const SqlBind* binds, size_t count);
    std::unique_ptr<Impl, ImplDeleter> impl_;
};

// Runs a SELECT with its inputs and returns its rows for reading; an empty result (false) on failure with
// the text in `error`.
SqlRows ORM_selectRowsBinds(SqlConn& conn, const char* sql, std::string& error, const SqlBind* binds,
                            size_t count);
template <class... Args>
SqlRows ORM_selectRows(SqlConn& conn, const char* sql, std::string& error, const Args&... args) {
    const SqlBind binds[] = {sql_detail::make(args)..., SqlBind{SqlBindKind::Null, false, nullptr, 0}};
    return ORM_selectRowsBinds(conn, sql, error, binds, sizeof...(Args));
}

// Appends the rows to `out`: the first column's name, then each value; a line feed after each column and
// ", " after each row's last one. The number of rows.
int ORM_rowsetToText(SqlRows& rows, std::string& out);

// ---- Transactions ----

// Begins a transaction on the connection's session unless this thread already has one open (then it
// joins it and neither commits nor rolls back). Rolls back at scope exit unless commit() was called.
class SqlTransaction {
  public:
    explicit SqlTransaction(SqlConn& conn);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // Owner only; true when committed (or when this guard joined an outer transaction). A failed commit
    // prints "Transaction commit failed" and gives false.
    bool commit();
    bool owner() const { return owner_; }

  private:
    std::shared_ptr<SqlSessionHolder> holder_;
    bool owner_ = false;
};
