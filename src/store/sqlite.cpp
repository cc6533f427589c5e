/*
 * Wraps SQLCipher connections, prepared statements and transactions in owning objects and turns
 * failing result codes into DbError. Opening first checks the database path and its side files,
 * then makes the connection; a key, where one is used, must follow before the first read. A
 * Statement is prepared from an open connection, bound, stepped and read column by column, while a
 * Transaction rolls back on destruction unless it was committed. Two pieces of state are shared by
 * the whole process: the count of open connections per path, under a mutex, and an atomic cap on
 * busy timeouts.
 */
#include "store/sqlite.h"

// sqlite3_key is declared only for codec builds.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "core/data_home.h"
#include "core/file_ops.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "store/key_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace plx_store {

namespace {

// The extended code of the failure `rc` when the connection still holds it.
int extended_code(sqlite3* db, int rc) {
    // The extended code counts only if its low byte is the same primary code. With rc 5
    // (SQLITE_BUSY) a stored 517 is 5 + 2 * 256 and is taken; a stored code of another family
    // belongs to some other call, and rc itself is returned.
    if (!db) return rc;
    const int ext = sqlite3_extended_errcode(db);
    return (ext & 0xff) == (rc & 0xff) ? ext : rc;
}

// `rc` may be primary or extended, hence the two comparisons. The message is copied into a QString
// at once, because SQLite owns the buffer and reuses it at a later call.
QString error_text(sqlite3* db, int rc) {
    if (db) {
        // errmsg describes the most recent failure on this connection; when
        // it no longer matches (a later call succeeded) take the code's text.
        if (sqlite3_extended_errcode(db) == rc || sqlite3_errcode(db) == (rc & 0xff))
            return QString::fromUtf8(sqlite3_errmsg(db));
    }
    return QString::fromUtf8(sqlite3_errstr(rc));
}

// True when `text` holds nothing SQLite would run: white space, comments
// (an unclosed one runs to the end, as SQLite reads it) and empty statements.
bool holds_no_statement(std::string_view text) {
    // Used on what follows the first statement. For "SELECT 1; -- note" the rest is a comment and
    // the answer is true; for "SELECT 1; SELECT 2" the scan skips the space, meets the S and
    // answers false.
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || (c >= '\t' && c <= '\r') || c == ';') {
            ++i;
        } else if (text.substr(i, 2) == "--") {
            const auto end = text.find('\n', i);
            if (end == std::string_view::npos) return true;
            i = end + 1;
        } else if (text.substr(i, 2) == "/*") {
            const auto end = text.find("*/", i + 2);
            if (end == std::string_view::npos) return true;
            i = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// A negative value means no cap.
std::atomic_int g_busy_cap_ms{-1};   // cap_busy_timeouts_for_tests

// Open connections per database file (open_connection_count).
struct OpenCounts {
    // Guards by_path. Connections are opened and closed on different threads, so every access
    // takes it.
    std::mutex lock;
    QHash<QString, int> by_path;
};
OpenCounts& open_counts() {
    static auto* counts = new OpenCounts;   // never destroyed: connections may close at exit
    return *counts;
}
// Makes different spellings of a path count as one: in /x, both "b.db" and "a/../b.db" become
// "/x/b.db". Symbolic links are not resolved.
QString count_key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Counts one connection from its making until the last owner lets it go.
std::shared_ptr<void> count_open(const QString& path) {
    const QString key = count_key(path);
    {
        std::lock_guard guard(open_counts().lock);
        ++open_counts().by_path[key];
    }
    // The pointer is null on purpose: a shared_ptr runs its deleter even then, so the object
    // serves as a token whose last release takes the count back. The key is captured by value
    // because `path` may be gone by that time.
    return std::shared_ptr<void>(nullptr, [key](void*) {
        std::lock_guard guard(open_counts().lock);
        auto it = open_counts().by_path.find(key);
        // An entry that reaches zero is erased, so the map lists only paths that are open now.
        if (it != open_counts().by_path.end() && --it.value() <= 0) open_counts().by_path.erase(it);
    });
}

// The checks and the private creation described at Connection::open.
void prepare_private_store(const QString& path) {
    // The refusal applies only to stores inside the data folder; a database elsewhere still opens
    // when that folder is refused.
    if (plx_const::check_data_home().refused && plx_cache::is_in_data_home(path))
        throw DbError(SQLITE_CANTOPEN, QStringLiteral("the data folder %1 is not used: %2")
                                           .arg(plx_const::HOME_DIR(), plx_const::check_data_home().why));
    bool exists = false;
    // SQLite finds the side files by name next to the database and opens them itself, so a link or
    // another user's file there matters as much as at the main path.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        // The link itself is looked at, not its target; otherwise the symlink test below could
        // never match.
        const auto st = plx_platform::entry_status(file, /*follow=*/false);
        if (!st) continue;
        if (st->type == plx_platform::EntryType::Symlink)
            throw DbError(SQLITE_CANTOPEN, QStringLiteral("%1 is a symbolic link — the store is not opened").arg(file));
        if (!st->owned_by_current_user)
            throw DbError(SQLITE_CANTOPEN,
                          QStringLiteral("%1 belongs to another user — the store is not opened").arg(file));
        // Only the empty suffix, the database itself, sets this. A leftover side file alone does
        // not count as an existing store.
        if (*suffix == '\0') exists = true;
    }
    if (exists) {
        plx_const::_restrict_perms(path);
        return;
    }
    // An empty file is a new database to SQLite. Another process creating it
    // first is fine: the checks above then meet its file at the next open.
    plx_platform::NativeFile created;
    // Created with mode 0600 before SQLite touches the path, so the file has owner-only
    // permissions from its first moment. A failure is not reported here; Connection::open goes on
    // to sqlite3_open_v2.
    if (plx_platform::FileResult r = plx_platform::NativeFile::create_exclusive(path, 0600, &created); r)
        created.close();
}

}  // namespace

// Builds the list for an IN clause: 3 gives "?,?,?", while 0 or a negative count gives an empty
// string.
QString placeholders(int count) {
    QString out;
    out.reserve(count > 0 ? count * 2 : 0);
    for (int i = 0; i < count; ++i) out += i ? QStringLiteral(",?") : QStringLiteral("?");
    return out;
}

bool is_operational_code(int code) {
    // The mask reduces an extended code to its primary one: 266 (a failed read) is 10 + 256 and
    // counts as SQLITE_IOERR. Corruption, a file that is not a database, constraint failures and
    // misuse fall to the default and answer false.
    switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
        return true;
    default:
        return false;
    }
}

DbError::DbError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code), message_(message) {}

bool DbError::is_unreadable_file() const {
    // SQLCipher also reports SQLITE_NOTADB when the key is wrong, so a true answer does not prove
    // that the file is damaged.
    return primary_code() == SQLITE_NOTADB || primary_code() == SQLITE_CORRUPT;
}

// ---- Statement ------------------------------------------------------------

Statement::Statement(Connection& connection, std::string_view sql) : db_(connection.handle()) {
    if (!db_) throw DbError(SQLITE_MISUSE, QStringLiteral("the database connection is closed"));
    const char* tail = nullptr;
    // The length is passed because a string_view need not end in a NUL. `tail` then points into
    // the same text, just behind the first statement.
    const int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail(rc);
    }
    // Text with only white space or comments prepares without an error but yields no statement, so
    // it needs a check of its own.
    if (!stmt_) throw DbError(SQLITE_MISUSE, QStringLiteral("no SQL statement given"));
    // SQLite compiles only the first statement; the rest would be dropped
    // without a word.
    const std::size_t used = tail ? std::size_t(tail - sql.data()) : sql.size();
    if (!holds_no_statement(sql.substr(used))) {
        // Finalized by hand, since the destructor does not run for an object whose constructor
        // throws.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError(SQLITE_MISUSE,
                      QStringLiteral("more than one SQL statement given; several go through execute_script"));
    }
}

// The source is left with null pointers, and finalizing a null statement does nothing, so its
// destructor cannot release the statement a second time.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is released before the new one is taken over; the
        // self-assignment test above keeps that from destroying the only copy.
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail(int rc) const {
    // Has to run before any other call on this connection, which would replace the error that the
    // code and text are read from.
    const int code = extended_code(db_, rc);
    throw DbError(code, error_text(db_, code));
}

// Parameter indexes start at 1, while the column indexes further down start at 0.
Statement& Statement::bind(int index, std::nullptr_t) {
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
    if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
    return *this;
}

// SQLite has no NaN: binding one stores NULL.
Statement& Statement::bind(int index, double value) {
    if (const int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because `utf8` ends with
    // this function and the statement runs later.
    const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& blob) { return bind_blob(index, blob, /*copy=*/true); }

// SQLite binds NULL for a null data pointer. Pointing at a static byte with length 0 keeps a null
// view an empty text.
Statement& Statement::bind_utf8(int index, QByteArrayView utf8) {
    static const char empty = 0;
    const char* data = utf8.isNull() ? &empty : utf8.data();
    const int rc = sqlite3_bind_text(stmt_, index, data, int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

// SQLite keeps only the pointer, so the blob must stay alive and unchanged until the parameter is
// bound again or the statement is finalized. Meant for large values whose copy is worth sparing.
Statement& Statement::bind_unowned(int index, const QByteArray& blob) {
    return bind_blob(index, blob, /*copy=*/false);
}

Statement& Statement::bind_blob(int index, const QByteArray& blob, bool copy) {
    // A null QByteArray still binds an empty blob, never NULL.
    static const char empty = 0;
    const char* data = blob.isNull() ? &empty : blob.constData();
    const int rc = sqlite3_bind_blob(stmt_, index, data, int(blob.size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bind(int index, const Value& value) {
    return std::visit([&](const auto& v) -> Statement& { return bind(index, v); }, value);
}

// True means a row is ready to be read, false that the statement has finished. Every other result
// throws, a busy database included.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The legacy step code is generic; reset gives the specific one.
    const int specific = sqlite3_reset(stmt_);
    fail(specific != SQLITE_OK ? specific : rc);
}

void Statement::reset() {
    // The result is ignored because it only repeats the error of the last step, which step() has
    // already thrown. Bound values survive a reset and apply to the next run unless bound anew.
    sqlite3_reset(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// To be asked before the column is read as another type: a conversion by SQLite can leave the
// reported type undefined.
ColumnType Statement::column_type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
    }
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

QString Statement::column_text(int column) const {
    // The text is fetched before its size, because fetching may convert the value to UTF-8 and
    // change its length. Passing the length keeps NULs inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

QByteArray Statement::column_blob(int column) const {
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as a null QByteArray; column_type tells them apart.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return data ? QByteArray(data, bytes) : QByteArray();
}

// The view points into SQLite's memory and copies nothing. It is valid only until the next step,
// reset or finalize, or a converting read of the same column.
QByteArrayView Statement::column_bytes(int column) const {
    // Blob first: it reads a TEXT value's bytes as they are stored, and the
    // size call after it then describes those same bytes.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int bytes = sqlite3_column_bytes(stmt_, column);
    return data ? QByteArrayView(data, bytes) : QByteArrayView();
}

QString Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? QString::fromUtf8(name) : QString();
}

Value Statement::column_value(int column) const {
    // The type decides which reader runs, so a value comes back as stored; NULL leaves the switch
    // and becomes monostate.
    switch (column_type(column)) {
    case ColumnType::Integer: return column_int64(column);
    case ColumnType::Float: return column_double(column);
    case ColumnType::Text: return column_text(column);
    case ColumnType::Blob: return column_blob(column);
    case ColumnType::Null: break;
    }
    return std::monostate{};
}

// ---- Connection -----------------------------------------------------------

Connection Connection::open(const QString& path, const OpenOptions& options) {
    // An in-memory database has no files, so it skips the path checks and is not counted by
    // open_connection_count.
    const bool in_memory = path == QLatin1String(":memory:");
    if (!in_memory) prepare_private_store(path);
    const QByteArray name = in_memory ? QByteArray(":memory:") : QFile::encodeName(path);
    sqlite3* db = nullptr;
    // Full mutex: the connection may be handed between threads.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. Code and message are read
        // from it first, because closing it would lose them, and it must still be closed.
        const int code = extended_code(db, rc);
        const DbError error(code, error_text(db, code));
        sqlite3_close_v2(db);
        throw error;
    }
    // From here on calls return extended codes. may_reopen depends on this, as it compares against
    // one of them.
    sqlite3_extended_result_codes(db, 1);
    // Once `c` holds the handle, an exception further down closes it through the destructor.
    Connection c;
    c.db_ = db;
    c.path_ = path;
    if (!in_memory) c.counted_ = count_open(path);
    c.set_busy_timeout(options.busy_timeout_ms);
    return c;
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      reopen_(std::move(other.reopen_)),
      held_(std::move(other.held_)),
      counted_(std::move(other.counted_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Closes the connection held so far, with its guard and its count, before the other's
        // members are moved in.
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        reopen_ = std::move(other.reopen_);
        held_ = std::move(other.held_);
        counted_ = std::move(other.counted_);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
    // sqlite3_close_v2 defers the real close until outstanding statements end.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    held_.reset();   // after the close: what it guards outlives the connection
    counted_.reset();
}

int open_connection_count(const QString& path) {
    std::lock_guard guard(open_counts().lock);
    return open_counts().by_path.value(count_key(path), 0);
}

bool Connection::may_reopen(const DbError& error) const {
    // SQLITE_READONLY_DBMOVED means the database file was moved or replaced under the open
    // connection. Within a transaction a new connection would lack the work done so far, so the
    // answer is no there, as it is without a reopen function.
    return error.code() == SQLITE_READONLY_DBMOVED && reopen_ && db_ && !in_transaction();
}

void Connection::reopen_now() {
    // Copied first because the assignment replaces reopen_. The new connection is complete before
    // the old one is closed, so if reopen() throws, this object is unchanged. Statements prepared
    // earlier keep the old handle and have to be prepared again.
    Reopen reopen = reopen_;
    *this = reopen();
    // A new connection that brings its own reopen function keeps it; otherwise the previous one is
    // carried over for the next time.
    if (!reopen_) reopen_ = std::move(reopen);
}

void Connection::run_script(std::string_view sql) {
    if (!db_) throw DbError(SQLITE_MISUSE, QStringLiteral("the database connection is closed"));
    // sqlite3_exec wants a terminating NUL, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    // Statements run in order and stop at the first failure. Outside a transaction, those before
    // it remain in effect.
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString why = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        // The message was allocated by SQLite and has to go back to it; `why` holds a copy by
        // then.
        sqlite3_free(message);
        throw DbError(extended_code(db_, rc), why);
    }
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// SQLite turns autocommit off between BEGIN and the end of the transaction, so this also sees one
// started by plain SQL. A closed connection answers false.
bool Connection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// Acts on timeouts set afterwards; connections already open keep theirs until set_busy_timeout is
// called again.
void cap_busy_timeouts_for_tests(int ms) { g_busy_cap_ms.store(ms, std::memory_order_relaxed); }

void Connection::set_busy_timeout(int ms) {
    // With a cap of 50 a request for 5000 becomes 50; with the initial -1 it stays 5000. A
    // negative request ends as 0, which means no waiting at all.
    if (const int cap = g_busy_cap_ms.load(std::memory_order_relaxed); cap >= 0) ms = std::min(ms, cap);
    if (db_) sqlite3_busy_timeout(db_, ms < 0 ? 0 : ms);
}

void Connection::set_key(const QByteArray& key_spec) {
    if (!db_) throw DbError(SQLITE_MISUSE, QStringLiteral("the database connection is closed"));
    // Has to come before the first read or write of the database. A wrong key is not noticed here:
    // SQLCipher checks it only when a page is read, and that statement then fails.
    const int rc = sqlite3_key_v2(db_, "main", key_spec.constData(), int(key_spec.size()));
    // The message is SQLite's, never the key.
    if (rc != SQLITE_OK) throw DbError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

// ---- Transaction ----------------------------------------------------------

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    // Immediate takes the write lock at once, so a busy database shows here, while Deferred waits
    // until the first access. If BEGIN fails, the constructor throws and no rollback follows.
    switch (mode) {
    case Mode::Deferred: connection_.execute_script("BEGIN"); break;
    case Mode::Immediate: connection_.execute_script("BEGIN IMMEDIATE"); break;
    case Mode::Exclusive: connection_.execute_script("BEGIN EXCLUSIVE"); break;
    }
}

Transaction::~Transaction() {
    if (!open_) return;
    // An exception leaving a destructor would end the program, so a failed rollback is swallowed.
    try {
        rollback();
    } catch (const DbError&) {
        // A failed statement may already have ended the transaction.
    }
}

void Transaction::commit() {
    if (!open_) return;
    // open_ is cleared only after COMMIT succeeded. If it throws, for example because the database
    // is busy, the caller may commit again, or the destructor rolls back.
    connection_.execute_script("COMMIT");
    open_ = false;
}

void Transaction::rollback() {
    if (!open_) return;
    // Cleared first, so a failing ROLLBACK is not tried again by the destructor. SQLite ends a
    // transaction by itself after some errors, such as a full disk, and a ROLLBACK would then be
    // an error; hence the test below.
    open_ = false;
    if (connection_.in_transaction()) connection_.execute_script("ROLLBACK");
}

// ---- Values ---------------------------------------------------------------

std::optional<std::int64_t> as_int64(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    if (const auto* d = std::get_if<double>(&*value)) {
        // A damaged store may hold any REAL; the cast is defined only for
        // values that fit (2^63 itself does not). NaN fails both tests.
        constexpr double LIMIT = 9223372036854775808.0;
        if (!(*d >= -LIMIT && *d < LIMIT)) return std::nullopt;
        // The fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3. Text and blobs are not
        // parsed and give nothing.
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

QString as_text(const std::optional<Value>& value) {
    if (!value) return {};
    if (const auto* s = std::get_if<QString>(&*value)) return *s;
    if (const auto* b = std::get_if<QByteArray>(&*value)) return QString::fromUtf8(*b);
    if (const auto* i = std::get_if<std::int64_t>(&*value)) return QString::number(*i);
    // 17 significant digits are enough to read back the same double, at the price of longer text:
    // 0.1 becomes "0.10000000000000001".
    if (const auto* d = std::get_if<double>(&*value)) return QString::number(*d, 'g', 17);
    return {};
}

}  // namespace plx_store
