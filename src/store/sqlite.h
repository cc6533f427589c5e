#pragma once
// The program's one SQLite wrapper: connection, statement and transaction
// over the SQLCipher C API. SQLCipher is the only SQLite in the process;
// the system libsqlite3 exports the same symbols and would silently ignore
// keys, so nothing may link it (store_connection.h checks at every keyed
// open that the cipher is live).
//
// Every value reaches SQL as a bound parameter. Failures throw DbError,
// which says whether the store was merely unusable now (operational) or
// cannot be read as it is. An error's text is SQLite's own message and never
// holds the statement, so a keying statement cannot leak through a log.
//
// Threads: a connection and its statements belong to one thread at a time;
// handing a connection to another thread between uses is fine.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace plx_store {

// SQL that names more bound parameters than this is refused by SQLite 3.15:
// IN-lists go in batches of at most this many.
inline constexpr int MAX_BOUND_PARAMETERS = 999;
// "?,?,…,?" with `count` marks, for an IN-list.
QString placeholders(int count);

// True for the result codes that mean "the store is fine but could not be
// used now": busy, locked, read-only, I/O, disk full, cannot open,
// permission, interrupt, abort, protocol, empty, schema changed and the
// generic SQL error. Primary or extended codes.
bool is_operational_code(int code);

class DbError : public std::runtime_error {
public:
    DbError(int code, const QString& message);
    // SQLite's extended result code.
    int code() const { return code_; }
    int primary_code() const { return code_ & 0xff; }
    bool is_operational() const { return is_operational_code(code_); }
    // Not a database or corrupt: the file cannot be read with the key at hand.
    bool is_unreadable_file() const;
    const QString& message() const { return message_; }

private:
    int code_;
    QString message_;
};

struct OpenOptions {
    // How long a statement waits for another connection's lock before it
    // fails as busy.
    int busy_timeout_ms = 5000;
};

// Tests only: connections wait at most `ms` for another's lock from now on,
// so a test of a busy store need not sit out the store's own patience.
// Negative: no cap (the default).
void cap_busy_timeouts_for_tests(int ms);

using Value = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;
enum class ColumnType { Integer, Float, Text, Blob, Null };

class Connection;

// One prepared statement. Parameters are numbered from 1, columns from 0.
// A text holding more than one statement is refused (a misuse error);
// white space, comments and empty statements may follow the one.
class Statement {
public:
    Statement() = default;
    Statement(Connection& connection, std::string_view sql);   // throws DbError
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::monostate) { return bind(index, nullptr); }
    Statement& bind(int index, double value);
    // Any integer; unsigned 64-bit values (hashes) are converted by the caller,
    // which knows how it stores them.
    template <class T>
        requires std::is_integral_v<T>
    Statement& bind(int index, T value) {
        static_assert(!(std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)),
                      "convert unsigned 64-bit values explicitly");
        return bind_int64(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, const QString& text);
    Statement& bind(int index, const char* text) { return bind(index, QString::fromUtf8(text)); }
    Statement& bind(int index, const QByteArray& blob);
    // Binds UTF-8 bytes as TEXT (a blob bind would store them as BLOB).
    Statement& bind_utf8(int index, QByteArrayView utf8);
    // Binds the blob where it lies, without SQLite taking a copy (for key
    // material the caller wipes): it must outlive this statement.
    Statement& bind_unowned(int index, const QByteArray& blob);
    Statement& bind(int index, const Value& value);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }
    // Binds the arguments to parameters 1, 2, … in order.
    template <class... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Runs to the next row: true when a row is ready, false when done.
    bool step();
    // Ready to run again; bindings stay.
    void reset();

    int column_count() const;
    ColumnType column_type(int column) const;
    bool is_null(int column) const { return column_type(column) == ColumnType::Null; }
    std::int64_t column_int64(int column) const;
    double column_double(int column) const;
    QString column_text(int column) const;
    QByteArray column_blob(int column) const;
    // The bytes of a TEXT (UTF-8) or BLOB value without a copy; valid until
    // the next step, reset or column call on this column.
    QByteArrayView column_bytes(int column) const;
    QString column_name(int column) const;
    Value column_value(int column) const;

private:
    Statement& bind_int64(int index, std::int64_t value);
    Statement& bind_blob(int index, const QByteArray& blob, bool copy);
    [[noreturn]] void fail(int rc) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens the database at `path` for reading and writing, creating it when
    // absent; ":memory:" is a new private in-memory database. No key is
    // given: an encrypted file fails at its first read (store_connection.h
    // opens keyed stores). Throws DbError.
    //
    // Every store of the program is private. The file is created owner-only
    // (0600) before SQLite opens it, and SQLite gives its -wal, -shm and
    // -journal files the mode of the database, so none of them is ever
    // readable by others, whatever the umask; a file of ours that is not yet
    // owner-only is made so. The file or a side file that is a symbolic link
    // or belongs to another user is refused (operational: nothing is
    // touched), since the open would write through it. A store in a data home
    // that check_data_home refused is refused too.
    static Connection open(const QString& path, const OpenOptions& options = {});

    Connection() = default;   // closed
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();   // closes, ignoring failure

    bool is_open() const { return db_ != nullptr; }
    const QString& path() const { return path_; }
    // Closes now; statements still alive keep the handle until they end.
    void close() noexcept;

    Statement prepare(std::string_view sql) { return Statement(*this, sql); }
    // Runs one statement with the arguments bound in order; rows are dropped.
    template <class... Args>
    void execute(std::string_view sql, const Args&... args) {
        reopening([&] {
            Statement st(*this, sql);
            st.bind_all(args...);
            while (st.step()) {
            }
        });
    }
    // Runs several statements that take no parameters.
    void execute_script(std::string_view sql) {
        reopening([&] { run_script(sql); });
    }
    // The first column of the first row; nullopt when there is no row.
    template <class... Args>
    std::optional<Value> query_value(std::string_view sql, const Args&... args) {
        return reopening([&]() -> std::optional<Value> {
            Statement st(*this, sql);
            st.bind_all(args...);
            if (!st.step()) return std::nullopt;
            return st.column_value(0);
        });
    }

    // How to open this store again. A write to a file that was replaced
    // under the connection (moved away or renamed over) fails with SQLite's
    // "database moved" error; execute, execute_script and query_value then
    // reopen once through this and run again, unless a transaction is open
    // (its earlier work went to the old file: the failure passes on and the
    // next call reopens). Statements prepared before a reopen keep the old
    // file. The store opener sets it; without one nothing is reopened.
    using Reopen = std::function<Connection()>;
    void set_reopen(Reopen reopen) { reopen_ = std::move(reopen); }
    // Keeps `held` (a lock on the store) until this connection is closed.
    void hold_while_open(std::shared_ptr<void> held) { held_ = std::move(held); }

    std::int64_t last_insert_rowid() const;
    int changes() const;
    bool in_transaction() const;
    void set_busy_timeout(int ms);

    // Gives the encryption key to SQLCipher. `key_spec` is SQLCipher's key
    // text (here always the raw-key form x'…'); the caller wipes its copy.
    void set_key(const QByteArray& key_spec);

    sqlite3* handle() const { return db_; }

private:
    void run_script(std::string_view sql);
    // The "database moved" failure of a call that may run again on a fresh
    // connection.
    bool may_reopen(const DbError& error) const;
    void reopen_now();
    template <class F>
    auto reopening(F&& run) -> decltype(run()) {
        try {
            return run();
        } catch (const DbError& e) {
            if (!may_reopen(e)) throw;
        }
        reopen_now();
        return run();
    }

    sqlite3* db_ = nullptr;
    QString path_;
    Reopen reopen_;
    std::shared_ptr<void> held_;
    std::shared_ptr<void> counted_;   // this connection's place in open_connection_count
};

// How many connections of this process are open on the database file at
// `path` now (paths compared absolute and cleaned; ":memory:" is never
// counted). Whoever would overwrite a store file in place asks first: a file
// a live connection holds is never overwritten under it.
int open_connection_count(const QString& path);

// BEGIN on construction; ROLLBACK on destruction unless committed.
class Transaction {
public:
    enum class Mode { Deferred, Immediate, Exclusive };
    explicit Transaction(Connection& connection, Mode mode = Mode::Deferred);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();
    void rollback();

private:
    Connection& connection_;
    bool open_ = true;
};

// Value helpers for reading query_value results. as_int64 takes an integer,
// or a real cut toward zero when it fits in 64 bits; nothing otherwise.
std::optional<std::int64_t> as_int64(const std::optional<Value>& value);
QString as_text(const std::optional<Value>& value);

}  // namespace plx_store
