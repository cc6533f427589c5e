/*
 * Keeps file rows, key-value pairs and media signatures in an SQLite database, through statements
 * prepared on first use and then reused. Writes join one open transaction, which is committed
 * after enough counted rows or seconds, on request, or on closing. A failed read or write is
 * caught and usually passes through _degraded, which warns, notes failing writes and may leave a
 * corrupt flag beside the database; the caller sees a miss or a dropped write. Row reads that fail
 * on the full column list are tried again with the older, shorter one. Only opening lets its
 * errors out.
 */
#include "store/hash_cache.h"

#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/log.h"
#include "store/cache_codec.h"
#include "store/store_connection.h"
#include "store/store_state.h"

#include <QFile>
#include <QHash>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace plx_cache {

using plx_store::DbError;
using plx_store::Statement;
using detail::StoredValue;

namespace {

// %1 takes the tag of the failing operation, %2 the error text.
constexpr char DEGRADED_TEXT[] =
    "HashCache degraded (%1): %2 — falling back to cache misses; re-scans will re-hash until this is fixed";
constexpr int CORRUPT_FLAG_CHARS = 500;

// Table `files` is made with its first eleven columns; these follow, added
// one by one in this order when missing.
struct LaterColumn {
    const char* name;
    const char* type;
};
// With the first eleven these make 30 columns: the path, the 28 entry values and singleton. The
// last is no part of an entry, so the SQL below treats it separately.
constexpr LaterColumn LATER_COLUMNS[] = {
    {"ssh", "INTEGER"},    {"mrch", "TEXT"},        {"pbhf", "INTEGER"},       {"emb", "TEXT"},
    {"fft", "INTEGER"},    {"singleton", "INTEGER DEFAULT 0"},                 {"vid_temporal", "TEXT"},
    {"hv", "INTEGER"},     {"cnn", "TEXT"},         {"face_count", "INTEGER"}, {"phash_rots", "TEXT"},
    {"md5", "TEXT"},       {"vcolor", "TEXT"},      {"vsecs", "REAL"},         {"exp", "REAL"},
    {"dpi", "TEXT"},       {"camera", "TEXT"},      {"cspace", "TEXT"},        {"created", "REAL"},
};

// Takes the first `count` names, so the legacy columns must stay at the front of
// ENTRY_COLUMN_NAMES, in the order decode_entry expects.
std::string column_list(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += detail::ENTRY_COLUMN_NAMES[std::size_t(i)];
    }
    return out;
}

// Parameter ?1 is the path, ?2 … ?29 the 28 values in entry order.
int param_of(std::string_view column) {
    // The name at index 0 is bound as ?2, because ?1 is the path. An unknown name gives 0, which
    // is no valid parameter number in SQLite.
    for (std::size_t i = 0; i < detail::ENTRY_COLUMN_NAMES.size(); ++i)
        if (column == detail::ENTRY_COLUMN_NAMES[i]) return int(i) + 2;
    return 0;
}

// The SQL texts below are never destroyed: a write-back thread may still be
// storing rows while the process ends and static destruction runs.
const std::string& insert_sql() {
    // OR IGNORE leaves an existing row untouched and reports no change; set() relies on that to
    // learn that the path is already there.
    static const std::string& sql = *new std::string([] {
        std::string s = "INSERT OR IGNORE INTO files (path, " + column_list(detail::ENTRY_COLUMNS) + ") VALUES (?1";
        for (int i = 0; i < detail::ENTRY_COLUMNS; ++i) s += ", ?" + std::to_string(i + 2);
        return s + ")";
    }());
    return sql;
}

// The update of an existing row. Every right-hand side reads the row as it
// was, so the keeping rules compare the stored values with the new ones
// inside the database, in the same statement.
const std::string& update_sql() {
    static const std::string& sql = *new std::string([] {
        // Numbered parameters may occur many times in one statement, so a value bound once serves
        // both the comparison and its own column.
        const std::string size = "?" + std::to_string(param_of("size"));
        const std::string mtime = "?" + std::to_string(param_of("mtime"));
        const std::string hv = "?" + std::to_string(param_of("hv"));
        const QString time_same = plx_const::mtime_same_sql(QStringLiteral("mtime"), QString::fromStdString(mtime));
        // A stored NULL size or time makes this condition NULL, which CASE treats as not true: the
        // row then counts as another file and the new values win.
        const std::string same_file = "size = " + size + " AND " + time_same.toStdString();
        // Trailing 'a' letters do not count: "3npa" and "3np" are the same recipe, "3npr" and
        // "3np" are not. A missing recipe on either side counts as the same.
        const std::string same_recipe =
            "(hv IS NULL OR " + hv + " IS NULL OR rtrim(hv, 'a') = rtrim(" + hv + ", 'a'))";
        std::string s = "UPDATE files SET ";
        bool first = true;
        for (const char* column : detail::ENTRY_COLUMN_NAMES) {
            const std::string p = "?" + std::to_string(param_of(column));
            const auto is_column = [&](const char* k) { return std::string_view(k) == column; };
            const bool keep = std::ranges::any_of(KEEP_IF_UNCHANGED, is_column);
            const bool bound = std::ranges::any_of(RECIPE_BOUND, is_column);
            if (!first) s += ", ";
            first = false;
            s += column;
            s += " = ";
            // Columns outside the keep list take the new value even when it is NULL.
            if (!keep) {
                s += p;
                continue;
            }
            // For the same file a stored 5 survives a new NULL but gives way to a new 7. For a
            // changed file the new value is written as it is, so NULL clears the 5. Recipe-bound
            // columns need the same recipe as well to be kept.
            s += "CASE WHEN " + same_file + (bound ? " AND " + same_recipe : std::string()) + " THEN coalesce(" + p +
                 ", " + column + ") ELSE " + p + " END";
        }
        // A changed file loses its singleton mark, since that was found for the old content.
        s += ", singleton = CASE WHEN " + same_file + " THEN singleton ELSE 0 END WHERE path = ?1";
        return s;
    }());
    return sql;
}

// With the path in front each value moves one column to the right; read_chunk allows for that when
// it reads.
std::string select_sql(bool full, bool with_path, const std::string& where) {
    std::string s = "SELECT ";
    if (with_path) s += "path, ";
    s += column_list(full ? detail::ENTRY_COLUMNS : detail::LEGACY_COLUMNS);
    return s + " FROM files WHERE " + where;
}

std::string in_list(int count) { return "path IN (" + plx_store::placeholders(count).toStdString() + ")"; }

template <class Set>
bool contains_marker(const QString& lower, const Set& markers) {
    // The text comes in lower case, so a marker with a capital letter would never match.
    return std::ranges::any_of(markers, [&](const char* m) { return lower.contains(QLatin1String(m)); });
}

bool is_write_tag(std::string_view tag) {
    return std::ranges::any_of(WRITE_TAGS, [&](const char* t) { return tag == t; });
}

// Resets a cached statement when its use ends, so no read stays open.
class InUse {
public:
    // SQLite refuses to bind to a statement that is still being stepped, so it is reset before use
    // as well as after.
    explicit InUse(Statement& st) : st_(st) { st_.reset(); }
    ~InUse() { st_.reset(); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    Statement& st_;
};

// Path from + i goes to parameter first + i. The caller keeps from + count within the list and
// matches count to the statement's placeholders.
void bind_paths(Statement& st, const QStringList& paths, qsizetype from, qsizetype count, int first = 1) {
    for (qsizetype i = 0; i < count; ++i) st.bind(first + int(i), paths[from + i]);
}

}  // namespace

// Each slot is filled by cached() on first use. The statements belong to the connection, so they
// must be gone before it closes.
struct HashCache::Statements {
    std::unique_ptr<Statement> insert, update, drop, get_full, get_legacy, many_full, count, media_get, media_set, digests_under, sigs_under,
        meta_get, meta_set, md5_insert, md5_update, mark;
};

// ---- Opening and closing ------------------------------------------------------

HashCache::HashCache(const QString& db_path, Clock clock) : db_path_(db_path), clock_(std::move(clock)) {
    // An error here leaves the constructor, so no half-opened cache object ever exists.
    open();
}

HashCache::~HashCache() { close(); }

std::chrono::steady_clock::time_point HashCache::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void HashCache::open() {
    st_ = std::make_unique<Statements>();
    plx_store::Connection c = cache_connect(db_path_, {.busy_timeout_ms = CACHE_BUSY_TIMEOUT_MS});
    c.query_value("PRAGMA journal_mode = WAL");
    // In WAL mode this level skips the sync at each commit: a power loss can cost the latest
    // commits but does not damage the database.
    c.execute_script("PRAGMA synchronous = NORMAL");
    // The member takes the connection only once its settings are made; create_schema and
    // everything after it work on the member.
    conn_ = std::move(c);
    create_schema();
    writes_ = 0;
    last_commit_ = now();
}

void HashCache::create_schema() {
    conn_.execute_script(
        "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, size INTEGER, mtime REAL, w INTEGER, "
        "h INTEGER, sharp REAL, ph TEXT, dh TEXT, sim INTEGER, rot INTEGER, crop INTEGER)");
    QSet<QString> have;
    {
        // Column 1 of table_info is the name, lower-cased because SQLite ignores case in column
        // names. The block ends the statement before the table is altered.
        Statement info = conn_.prepare("PRAGMA table_info(files)");
        while (info.step()) have.insert(info.column_text(1).toLower());
    }
    for (const LaterColumn& column : LATER_COLUMNS) {
        if (have.contains(QLatin1String(column.name))) continue;
        try {
            // One column that cannot be added does not stop the others. Full reads then fail on
            // the missing name and fall back to the legacy columns.
            conn_.execute_script("ALTER TABLE files ADD COLUMN " + std::string(column.name) + " " + column.type);
        } catch (const DbError& e) {
            db_warn_once("schema-migration", DEGRADED_TEXT, QStringLiteral("schema-migration"), e.message());
        }
    }
    conn_.execute_script("CREATE TABLE IF NOT EXISTS meta (k TEXT PRIMARY KEY, v TEXT)");
    // The key is path and kind together, so a file can have one signature of each kind.
    conn_.execute_script(
        "CREATE TABLE IF NOT EXISTS media_sig (path TEXT, kind TEXT, size INTEGER, mtime REAL, sig BLOB, "
        "PRIMARY KEY (path, kind))");
    // Ends a transaction that may be open after the schema work, so the first write starts its
    // own.
    if (conn_.in_transaction()) conn_.execute_script("COMMIT");
}

void HashCache::limit_page_cache(int kib) {
    try {
        // SQLite reads a negative cache_size as KiB and a positive one as pages: 2048 becomes
        // -2048. At least 1 is used, because 0 or a negative argument would change the meaning. A
        // failure is ignored, as this only tunes memory use.
        conn_.execute_script("PRAGMA cache_size = -" + std::to_string(std::max(kib, 1)));
    } catch (const DbError&) {
    }
}

void HashCache::close() {
    // The order matters: pending writes are committed first, then the statements are released,
    // then the connection closes. commit() swallows its errors, so closing goes on after a failed
    // one.
    commit();
    st_ = std::make_unique<Statements>();   // later calls fail on the closed connection
    conn_.close();
}

void HashCache::commit_or_throw() {
    // The counters are reset only after COMMIT has succeeded. If it throws, the writes stay
    // counted and a later write tries again.
    if (conn_.in_transaction()) conn_.execute_script("COMMIT");
    writes_ = 0;
    last_commit_ = now();
}

void HashCache::commit() {
    try {
        // Makes a commit after close, such as the destructor's, a silent no-op.
        if (!conn_.is_open()) return;
        commit_or_throw();
    } catch (...) {
        degraded_now("commit");
    }
}

void HashCache::begin_if_needed() {
    // SQLite has no nested BEGIN, so a transaction left open by earlier writes is joined.
    if (!conn_.in_transaction()) conn_.execute_script("BEGIN");
}

void HashCache::count_write() {
    // The age is looked at only when a write is counted, so an idle cache holds its last writes in
    // the open transaction until someone commits or closes.
    ++writes_;
    const double since = std::chrono::duration<double>(now() - last_commit_).count();
    if (writes_ >= COMMIT_ROWS || (writes_ > 0 && since >= COMMIT_SECS)) commit();
}

Statement& HashCache::cached(std::unique_ptr<Statement>& slot, std::string_view sql) {
    // The text is used only when the slot is empty. Every call with the same slot must pass the
    // same SQL, or the later text is silently ignored.
    if (!slot) slot = std::make_unique<Statement>(conn_, sql);
    return *slot;
}

// ---- Degraded mode ---------------------------------------------------------------

void HashCache::degraded_now(const char* tag) {
    try {
        // Rethrows the exception being handled to sort it by type, so this may be called only from
        // inside a catch block; elsewhere it would end the process.
        throw;
    } catch (const DbError& e) {
        _degraded(tag, e.message(), &e);
    } catch (const std::exception& e) {
        _degraded(tag, QString::fromLocal8Bit(e.what()), nullptr);
    } catch (...) {
        _degraded(tag, QStringLiteral("unknown failure"), nullptr);
    }
}

void HashCache::_degraded(const char* tag, const QString& error_text, const DbError* db_error) {
    try {
        db_warn_once(tag, DEGRADED_TEXT, QString::fromLatin1(tag), error_text);
        const QString lower = error_text.toLower();
        // Failures with a transient marker in their text are only warned about, not noted as
        // failing writes.
        if (is_write_tag(tag) && !contains_marker(lower, TRANSIENT_MARKERS)) note_cache_writes_failed(error_text);
        // Only an error from the database itself can raise the flag; another exception whose text
        // happens to contain a marker cannot.
        if (db_error && contains_marker(lower, CORRUPT_MARKERS)) write_corrupt_flag(error_text);
    } catch (...) {
        // The degraded mode itself never fails its caller.
    }
}

void HashCache::write_corrupt_flag(const QString& text) {
    const QString flag = db_path_ + QLatin1String(CORRUPT_FLAG_SUFFIX);
    const QString content = detail::first_chars(text, CORRUPT_FLAG_CHARS);
    // Every read of a damaged store fails the same way: writing the same
    // words again for each of them would cost a file write per row.
    if (content == flag_written_ && QFileInfo::exists(flag)) return;
    // Remembered before the write, which does no harm if that fails: the file is then absent, and
    // the test above lets the next failure try again.
    flag_written_ = content;
    // A fresh owner-only file renamed over the name: a link put there is
    // replaced, never written through.
    plx_const::_atomic_write(flag, content.toUtf8());
}

// ---- Rows ------------------------------------------------------------------------

std::optional<CacheEntry> HashCache::read_one(const QString& path, bool full, const char* parse_tag) {
    // The two texts differ in their columns, so each has its own statement slot.
    static const std::string& full_sql = *new std::string(select_sql(true, false, "path = ?"));
    static const std::string& legacy_sql = *new std::string(select_sql(false, false, "path = ?"));
    Statement& st = full ? cached(st_->get_full, full_sql) : cached(st_->get_legacy, legacy_sql);
    InUse use(st);
    st.bind(1, path);
    if (!st.step()) return std::nullopt;
    const int n = full ? detail::ENTRY_COLUMNS : detail::LEGACY_COLUMNS;
    StoredValue values[detail::ENTRY_COLUMNS];
    for (int i = 0; i < n; ++i) values[i] = StoredValue::of_column(st, i);
    QString why;
    auto entry = detail::decode_entry(std::span(values, std::size_t(n)), &why);
    // A row that does not decode is a warning and a miss, not an exception, so get() does not go
    // on to the legacy columns for it.
    if (!entry) db_warn_once(parse_tag, DEGRADED_TEXT, QString::fromLatin1(parse_tag), why);
    return entry;
}

std::optional<CacheEntry> HashCache::get(const QString& path) {
    try {
        return read_one(path, true, "get-parse");
    } catch (...) {
        degraded_now("get");
    }
    try {
        // Reached only when the full read threw, for example on a missing column. A second failure
        // stays silent because the first was already reported.
        return read_one(path, false, "get-parse-legacy");
    } catch (...) {
        return std::nullopt;
    }
}

void HashCache::read_chunk(const QStringList& paths, qsizetype from, qsizetype count, bool full,
                           std::unordered_map<QString, CacheEntry>& out) {
    // Only the statement for a full chunk is kept. A shorter last chunk needs another number of
    // placeholders and gets a statement of its own.
    static const std::string& full_sql = *new std::string(select_sql(true, true, in_list(PATHS_PER_QUERY)));
    std::unique_ptr<Statement> own;
    Statement* st = nullptr;
    if (full && count == PATHS_PER_QUERY) {
        st = &cached(st_->many_full, full_sql);
    } else {
        own = std::make_unique<Statement>(conn_, select_sql(full, true, in_list(int(count))));
        st = own.get();
    }
    // Declared after `own`, so it is destroyed first and resets the statement while that still
    // exists.
    InUse use(*st);
    bind_paths(*st, paths, from, count);
    const int n = full ? detail::ENTRY_COLUMNS : detail::LEGACY_COLUMNS;
    StoredValue values[detail::ENTRY_COLUMNS];
    while (st->step()) {
        // Column 0 is the path, so value i sits in column i + 1.
        for (int i = 0; i < n; ++i) values[i] = StoredValue::of_column(*st, i + 1);
        // Rows that do not decode are left out without a warning; the caller sees them as absent.
        if (auto entry = detail::decode_entry(std::span(values, std::size_t(n)), nullptr))
            out.insert_or_assign(st->column_text(0), std::move(*entry));
    }
}

std::unordered_map<QString, CacheEntry> HashCache::get_many(const QStringList& paths) {
    std::unordered_map<QString, CacheEntry> out;
    try {
        out.reserve(std::size_t(paths.size()));
        // If a query took 500 paths, 1200 would be read as 500, 500 and 200. A failure in one
        // chunk does not affect the others.
        for (qsizetype from = 0; from < paths.size(); from += PATHS_PER_QUERY) {
            const qsizetype count = std::min<qsizetype>(PATHS_PER_QUERY, paths.size() - from);
            try {
                read_chunk(paths, from, count, true, out);
            } catch (...) {
                // A failed chunk is read again with the legacy columns, and if that fails too,
                // path by path, so one unreadable row costs only itself. Rows gathered before the
                // failure stay and may be overwritten.
                degraded_now("get_many");
                try {
                    read_chunk(paths, from, count, false, out);
                } catch (...) {
                    for (qsizetype i = from; i < from + count; ++i)
                        if (auto entry = get(paths[i])) out.insert_or_assign(paths[i], std::move(*entry));
                }
            }
        }
    } catch (...) {
        degraded_now("get_many");
    }
    return out;
}

std::int64_t HashCache::count_paths(const QStringList& paths) {
    static const std::string& full_sql =
        *new std::string("SELECT count(*) FROM files WHERE " + in_list(PATHS_PER_QUERY));
    try {
        // Counts rows, not list items: a path repeated within one chunk counts once, but in two
        // chunks it counts twice.
        std::int64_t found = 0;
        for (qsizetype from = 0; from < paths.size(); from += PATHS_PER_QUERY) {
            const qsizetype count = std::min<qsizetype>(PATHS_PER_QUERY, paths.size() - from);
            std::unique_ptr<Statement> own;
            Statement* st = nullptr;
            if (count == PATHS_PER_QUERY) {
                st = &cached(st_->count, full_sql);
            } else {
                own = std::make_unique<Statement>(conn_, "SELECT count(*) FROM files WHERE " + in_list(int(count)));
                st = own.get();
            }
            InUse use(*st);
            bind_paths(*st, paths, from, count);
            if (st->step()) found += st->column_int64(0);
        }
        return found;
    } catch (...) {
        degraded_now("count_paths");
        // A caller cannot tell this 0 from paths without rows, so 0 must not be taken as proof
        // that they are absent.
        return 0;
    }
}

std::int64_t HashCache::row_count() {
    try {
        return plx_store::as_int64(conn_.query_value("SELECT count(*) FROM files")).value_or(0);
    } catch (...) {
        degraded_now("len");
        return 0;
    }
}

void HashCache::set(const QString& path, const CacheEntry& entry) {
    try {
        begin_if_needed();
        Statement& ins = cached(st_->insert, insert_sql());
        {
            // The block releases the insert statement before the branch for a damaged row uses the
            // same one again.
            InUse use(ins);
            ins.bind(1, path);
            detail::bind_entry(ins, 2, entry);
            ins.step();
        }
        // No change means the path already has a row. This must be asked before another write
        // replaces the count.
        if (conn_.changes() == 0) {
            // A row that no longer reads back would keep its damage in every
            // value the new entry lacks: it is replaced whole, so that the
            // file's next scan finds a usable row.
            const bool damaged = !get(path);
            // Deleting first makes the insert below succeed. The new row starts with singleton at
            // its default of 0.
            if (damaged) {
                Statement& drop = cached(st_->drop, "DELETE FROM files WHERE path = ?1");
                InUse use(drop);
                drop.bind(1, path);
                drop.step();
            }
            // A readable row goes through the update with its keeping rules; a damaged one has
            // nothing worth keeping and gets a plain insert.
            Statement& write = damaged ? cached(st_->insert, insert_sql()) : cached(st_->update, update_sql());
            InUse use(write);
            write.bind(1, path);
            detail::bind_entry(write, 2, entry);
            write.step();
        }
    } catch (...) {
        degraded_now("set");
        // A failed write is not counted; rows written earlier stay in the open transaction.
        return;
    }
    count_write();
}

void HashCache::store_md5s(std::span<const Md5Item> items, bool commit) {
    try {
        bool any = false;
        for (const Md5Item& item : items) {
            if (!item.md5) continue;
            // The transaction starts with the first item that has a digest, so a list without
            // digests leaves the database alone.
            if (!any) begin_if_needed();
            any = true;
            const QByteArray hex = item.md5->hex().toLatin1();
            // A path without a row gets one that holds only its identity and digest: no dimensions
            // and empty hash lists. Later analysis fills it through set().
            Statement& ins = cached(st_->md5_insert,
                                    "INSERT OR IGNORE INTO files (path, size, mtime, w, h, ph, dh, md5) "
                                    "VALUES (?1, ?2, ?3, 0, 0, '[]', '[]', ?4)");
            {
                InUse use(ins);
                ins.bind_all(item.path, item.size, item.mtime);
                ins.bind_utf8(4, hex);
                ins.step();
            }
            if (conn_.changes() == 0) {
                // An existing row takes the digest only if size and time match exactly, without
                // the tolerance used elsewhere. Otherwise the digest is dropped, because the row
                // describes another state of the file.
                Statement& upd = cached(st_->md5_update,
                                        "UPDATE files SET md5 = ?4 WHERE path = ?1 AND size = ?2 AND mtime = ?3");
                InUse use(upd);
                upd.bind_all(item.path, item.size, item.mtime);
                upd.bind_utf8(4, hex);
                upd.step();
            }
        }
        // The parameter hides the method of the same name. Without a commit here the digests wait
        // in the open transaction, and they do not count towards the automatic one.
        if (any && commit) commit_or_throw();
    } catch (...) {
        degraded_now("store_md5s");
    }
}

// ---- Key-value table and media signatures -----------------------------------------

std::optional<QString> HashCache::get_meta(const QString& key) {
    try {
        Statement& st = cached(st_->meta_get, "SELECT v FROM meta WHERE k = ?1");
        InUse use(st);
        st.bind(1, key);
        // A missing key and a stored NULL give the same answer.
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return plx_store::as_text(st.column_value(0));
    } catch (...) {
        degraded_now("get_meta");
        return std::nullopt;
    }
}

void HashCache::set_meta(const QString& key, const QString& value) {
    try {
        begin_if_needed();
        Statement& st = cached(st_->meta_set, "INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)");
        InUse use(st);
        // A null string is stored as empty text, so the key does not read back as missing. The
        // write is not counted and waits for the next commit.
        st.bind_all(key, value.isNull() ? QStringLiteral("") : value);
        st.step();
    } catch (...) {
        degraded_now("meta");
    }
}

namespace {

// The signature in columns `first` (size), first + 1 (time) and first + 2
// (the signature) of the statement's row, while the file is the same.
std::optional<QByteArray> sig_if_unchanged(Statement& st, int first, std::int64_t size, double mtime) {
    const StoredValue s = StoredValue::of_column(st, first), t = StoredValue::of_column(st, first + 1);
    using plx_store::ColumnType;
    // SQLite may hold a number as integer or real whatever the column declares, so 2048 and 2048.0
    // both match a size of 2048.
    const bool same_size = (s.type == ColumnType::Integer && s.integer == size) ||
                           (s.type == ColumnType::Float && s.real == double(size));
    std::optional<double> stored_time;
    if (t.type == ColumnType::Integer) stored_time = double(t.integer);
    else if (t.type == ColumnType::Float) stored_time = t.real;
    if (!same_size || !plx_const::mtime_same(stored_time, mtime) || st.column_type(first + 2) != ColumnType::Blob)
        return std::nullopt;
    const QByteArrayView sig = st.column_bytes(first + 2);
    // An empty signature comes back as an empty array, distinct from no signature. The bytes are
    // copied because the view ends when the statement is reset.
    return sig.isNull() ? QByteArray("") : sig.toByteArray();
}

}  // namespace

std::optional<QByteArray> HashCache::get_media_sig(const QString& path, std::int64_t size, double mtime,
                                                   const QString& kind) {
    try {
        Statement& st = cached(st_->media_get, "SELECT size, mtime, sig FROM media_sig WHERE path = ?1 AND kind = ?2");
        InUse use(st);
        st.bind_all(path, kind);
        if (!st.step()) return std::nullopt;
        return sig_if_unchanged(st, 0, size, mtime);
    } catch (...) {
        degraded_now("media_sig_read");
        return std::nullopt;
    }
}

namespace {

// The bounds of the paths under `folder`: from "folder/" up to, not
// including, "folder0" ('0' follows '/'), compared as the index compares
// them, byte by byte.
std::pair<QString, QString> under_bounds(const QString& folder) {
    // "/a/b" and "/a/b/" both give the range from "/a/b/" to "/a/b0", which leaves out "/a/bc".
    // The root "/" gives "/" to "0", which covers every absolute path.
    const QString base = folder.endsWith(u'/') ? folder.chopped(1) : folder;
    return {base + u'/', base + u'0'};
}

std::optional<double> number_of(const StoredValue& v) {
    if (v.type == plx_store::ColumnType::Integer) return double(v.integer);
    if (v.type == plx_store::ColumnType::Float) return v.real;
    return std::nullopt;
}

}  // namespace

std::int64_t HashCache::file_rows_bound() {
    try {
        // The highest row id is at least the row count while ids are given out from 1: ten rows
        // with one deleted can still give 10 for 9. It is read from the end of the table instead
        // of counting every row.
        return std::max<std::int64_t>(0, plx_store::as_int64(conn_.query_value("SELECT max(rowid) FROM files")).value_or(0));
    } catch (...) {
        return 0;
    }
}

bool HashCache::each_digest_under(const QString& folder, const std::function<void(const DigestRowBytes&)>& take,
                                  const std::atomic_bool* stop) {
    // Ours are 32 lower-case hexadecimal digits: a byte past ASCII is no
    // digit, so the bytes are read as they are.
    const auto digest_of = [](QByteArrayView hex) -> std::optional<plx_const::Digest> {
        constexpr qsizetype DIGITS = 32;
        // The length is checked first because the loop below fills an array of exactly that size.
        if (hex.size() != DIGITS) return std::nullopt;
        char16_t wide[DIGITS];
        // Going through an unsigned byte keeps values above 127 from being sign-extended into
        // other characters.
        for (qsizetype i = 0; i < DIGITS; ++i) wide[i] = char16_t(std::uint8_t(hex[i]));
        return plx_const::Digest::from_hex(QStringView(wide, DIGITS));
    };
    try {
        Statement& st = cached(st_->digests_under,
                               "SELECT path, size, mtime, md5 FROM files WHERE path >= ?1 AND path < ?2 "
                               "AND md5 IS NOT NULL AND md5 != ''");
        InUse use(st);
        const auto [from, to] = under_bounds(folder);
        st.bind_all(from, to);
        while (st.step()) {
            // A stop ends the walk early but still returns true; false means a failure. Relaxed
            // order is enough because the flag carries no other data.
            if (stop && stop->load(std::memory_order_relaxed)) break;
            if (st.column_type(3) != plx_store::ColumnType::Text) continue;
            const std::optional<plx_const::Digest> md5 = digest_of(st.column_bytes(3));
            if (!md5) continue;
            // Size and time are passed on as absent when they are not numbers, so the receiver
            // must decide about such rows. An exception it throws ends the walk and returns false.
            take({st.column_bytes(0), number_of(StoredValue::of_column(st, 1)), number_of(StoredValue::of_column(st, 2)),
                  *md5});
        }
    } catch (...) {
        degraded_now("digests_under");
        return false;
    }
    return true;
}

bool HashCache::each_media_sig_under(const QString& folder, const QString& kind,
                                     const std::function<void(const QString& path, QByteArrayView sig)>& take,
                                     const std::atomic_bool* stop) {
    try {
        Statement& st = cached(st_->sigs_under,
                               "SELECT path, sig FROM media_sig WHERE (path = ?4 OR (path >= ?1 AND path < ?2)) "
                               "AND kind = ?3");
        InUse use(st);
        const auto [from, to] = under_bounds(folder);
        // The range starts after the slash and so misses the folder's own path; ?4 adds a
        // signature stored for the folder itself.
        st.bind_all(from, to, kind, folder.endsWith(u'/') ? folder.chopped(1) : folder);
        // The view of the signature lasts only until the next step, so the receiver must copy what
        // it wants to keep.
        while (st.step() && !(stop && stop->load(std::memory_order_relaxed)))
            if (st.column_type(1) == plx_store::ColumnType::Blob) take(st.column_text(0), st.column_bytes(1));
    } catch (...) {
        degraded_now("media_sig_read");
        return false;
    }
    return true;
}

void HashCache::set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                              const QByteArray& sig) {
    try {
        begin_if_needed();
        // Replaces the signature of this path and kind whatever file state it belonged to; readers
        // compare size and time themselves.
        Statement& st = cached(st_->media_set,
                               "INSERT OR REPLACE INTO media_sig (path, kind, size, mtime, sig) "
                               "VALUES (?1, ?2, ?3, ?4, ?5)");
        InUse use(st);
        st.bind_all(path, kind, size, mtime, sig);
        st.step();
    } catch (...) {
        degraded_now("media_sig");
        return;
    }
    count_write();
}

// ---- Singletons ----------------------------------------------------------------------

void HashCache::mark_singletons(const QStringList& paths) {
    try {
        // The marks are added to those already set, and paths without a row are passed over.
        // Nothing is committed or counted here, so they wait for the next commit.
        begin_if_needed();
        static const std::string& full_sql =
            *new std::string("UPDATE files SET singleton = 1 WHERE " + in_list(PATHS_PER_QUERY));
        for (qsizetype from = 0; from < paths.size(); from += PATHS_PER_QUERY) {
            const qsizetype count = std::min<qsizetype>(PATHS_PER_QUERY, paths.size() - from);
            std::unique_ptr<Statement> own;
            Statement* st = nullptr;
            if (count == PATHS_PER_QUERY) {
                st = &cached(st_->mark, full_sql);
            } else {
                own = std::make_unique<Statement>(conn_, "UPDATE files SET singleton = 1 WHERE " + in_list(int(count)));
                st = own.get();
            }
            InUse use(*st);
            bind_paths(*st, paths, from, count);
            st->step();
        }
    } catch (...) {
        degraded_now("mark_singletons");
    }
}

QSet<QString> HashCache::singleton_paths() {
    QSet<QString> out;
    try {
        Statement st = conn_.prepare("SELECT path FROM files WHERE singleton = 1");
        while (st.step()) out.insert(st.column_text(0));
        return out;
    } catch (...) {
        degraded_now("singleton_paths");
        // A set cut short by a failure is discarded, so no caller works with part of the marks.
        return {};
    }
}

void HashCache::clear_singletons() {
    try {
        begin_if_needed();
        // The condition limits the update to marked rows instead of rewriting the whole table.
        conn_.execute("UPDATE files SET singleton = 0 WHERE singleton = 1");
    } catch (...) {
        degraded_now("clear_singletons");
    }
}

bool HashCache::rewrite_singletons(const QStringList& paths, const QString& signature, const QString& strength) {
    try {
        // The old marks, the new marks and the two keys that describe them share one transaction,
        // so another connection sees either the earlier state or the complete new one. Writes
        // already pending are committed along with them.
        begin_if_needed();
        conn_.execute("UPDATE files SET singleton = 0 WHERE singleton = 1");
        for (qsizetype from = 0; from < paths.size(); from += PATHS_PER_QUERY) {
            const qsizetype count = std::min<qsizetype>(PATHS_PER_QUERY, paths.size() - from);
            Statement st = conn_.prepare("UPDATE files SET singleton = 1 WHERE " + in_list(int(count)));
            bind_paths(st, paths, from, count);
            st.step();
        }
        conn_.execute("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)", QString::fromLatin1(SINGLETON_SIG_KEY),
                      signature.isNull() ? QStringLiteral("") : signature);
        conn_.execute("INSERT OR REPLACE INTO meta (k, v) VALUES (?1, ?2)", QString::fromLatin1(SINGLETON_SIM_KEY),
                      strength.isNull() ? QStringLiteral("") : strength);
        // commit() would swallow a failure and this method would report success; the throwing form
        // leads to the cleanup below.
        commit_or_throw();
        return true;
    } catch (...) {
        degraded_now("singleton_writeback");
    }
    // No later scan may trust flags that may be half written.
    try {
        // The failed attempt may have left its transaction open with some marks changed. Deleting
        // both keys in it before the commit means that whatever marks are saved have no signature
        // to vouch for them.
        begin_if_needed();
        conn_.execute("DELETE FROM meta WHERE k IN (?1, ?2)", QString::fromLatin1(SINGLETON_SIG_KEY),
                      QString::fromLatin1(SINGLETON_SIM_KEY));
        commit_or_throw();
    } catch (...) {
    }
    // Also returned when the cleanup itself failed, which is not reported separately.
    return false;
}

}  // namespace plx_cache
