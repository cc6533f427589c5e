#pragma once
// HashCache: the per-file memory of the program, one SQLite (SQLCipher)
// store that remembers for each analysed file its size, time, hashes,
// signatures and facts, so that a later scan reuses them while the file is
// unchanged. Beside those rows it keeps small media signatures of named
// kinds, a key-value table and the singleton flags.
//
// It is a cache in the strict sense: no failure of it stops its caller. Only
// the constructor throws (plx_store::DbError); every other operation catches
// its own failure, logs it once per failure tag per process (the warned-tag
// registry of store_state.h, shared with the preference store), and returns
// its failure value: null, an empty map or set, 0 or false. Writes that fail
// are dropped and the next operation tries again. A write failure other than
// a busy or locked database raises cache_writes_failed(); a failure that
// reports a damaged database writes the ".corrupt-flag" file beside it, which
// the next process acts on.
//
// Writes gather in one open transaction, committed after COMMIT_ROWS writes
// or, at the next write, once COMMIT_SECS have passed since the last commit
// (there is no timer); commit() and close() commit at once.
//
// Threads: one object belongs to one thread at a time; every thread that
// needs the cache opens its own object on the file, and SQLite's locking
// (WAL journal, 35 s busy timeout) arbitrates between them and other
// processes.

#include "store/cache_entry.h"
#include "store/sqlite.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace plx_cache {

inline constexpr int COMMIT_ROWS = 3000;
inline constexpr double COMMIT_SECS = 30.0;
// Paths bound per query of get_many and count_paths.
inline constexpr int PATHS_PER_QUERY = 900;
// The commit interval plus 5 s: a writer that keeps writing commits within
// COMMIT_SECS, so another waiting for its lock gets it in time.
inline constexpr int CACHE_BUSY_TIMEOUT_MS = 35'000;
inline constexpr double PRUNE_BUDGET_SECS = 8.0;
inline constexpr int PRUNE_READ_BATCH = 2000;
inline constexpr int PRUNE_MAX_GONE = 50'000;
inline constexpr int PRUNE_DELETE_BATCH = 400;

// Columns an update keeps when the new row has no value for them, provided
// the file is unchanged (same size, time within 1e-6 s).
inline constexpr std::array<const char*, 17> KEEP_IF_UNCHANGED = {
    "ssh", "mrch", "pbhf", "emb", "fft", "vid_temporal", "cnn", "face_count", "phash_rots",
    "md5", "vcolor", "vsecs", "exp", "dpi", "camera", "cspace", "created"};
// Of those, the ones kept only under the same recipe tag (equal once
// trailing "a" letters are removed, or null on either side).
inline constexpr std::array<const char*, 10> RECIPE_BOUND = {
    "ssh", "mrch", "pbhf", "emb", "fft", "vid_temporal", "cnn", "face_count", "phash_rots", "vcolor"};
// Error texts (lower case) that raise the corrupt flag.
inline constexpr std::array<const char*, 4> CORRUPT_MARKERS = {
    "disk image is malformed", "file is not a database", "database corruption", "malformed database schema"};
// Error texts (lower case) that never count as a failed write.
inline constexpr std::array<const char*, 2> TRANSIENT_MARKERS = {"database is locked", "busy"};
// Failure tags of the write operations.
inline constexpr std::array<const char*, 8> WRITE_TAGS = {
    "set", "meta", "commit", "media_sig", "store_md5s", "mark_singletons", "clear_singletons",
    "singleton_writeback"};

// Meta keys the singleton write-back owns.
inline constexpr char SINGLETON_SIG_KEY[] = "singleton_sig";
inline constexpr char SINGLETON_SIM_KEY[] = "singleton_sim";

namespace detail {
class GoneTest;
}

// One digest for store_md5s.
struct Md5Item {
    QString path;
    std::int64_t size = 0;
    double mtime = 0.0;
    std::optional<plx_const::Digest> md5;   // none: the item is skipped
};

class HashCache {
public:
    // Monotonic time for the commit cadence and the prune budget.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens (creating when absent) the store at `db_path` through
    // cache_connect, sets its busy timeout, WAL journal and NORMAL
    // synchronous mode, creates or completes its tables and commits.
    // Throws plx_store::DbError when the connection, a setting or a table
    // creation fails. A missing later column that cannot be added is logged
    // once ("schema-migration"); the store then reads rows by their first ten
    // columns. `clock` null: steady_clock.
    explicit HashCache(const QString& db_path, Clock clock = {});
    ~HashCache();   // close()
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    const QString& db_path() const { return db_path_; }

    // ---- Rows ----------------------------------------------------------------

    // The row of `path`; null when absent or unreadable.
    std::optional<CacheEntry> get(const QString& path);
    // The rows of `paths` that exist and read cleanly, PATHS_PER_QUERY a query.
    std::unordered_map<QString, CacheEntry> get_many(const QStringList& paths);
    // How many of `paths` have a row (0 on failure).
    std::int64_t count_paths(const QStringList& paths);
    // Number of rows (0 on failure).
    std::int64_t row_count();
    // Stores the row of `path`. An existing row keeps the values the entry
    // lacks (null) of KEEP_IF_UNCHANGED, and its singleton flag, while the
    // file is unchanged; those of RECIPE_BOUND only under the same recipe.
    // Counts toward the commit cadence.
    void set(const QString& path, const CacheEntry& entry);
    // Stores each digest: a path without a row gets a digest-only row (size
    // and time as given, 0 × 0 pixels, no hashes, sim false); a row takes the
    // digest only while its size and time equal the given ones exactly.
    // Commits when anything was written, unless `commit` is false (a caller
    // that adds its rows a slice at a time keeps them in one transaction and
    // commits once).
    void store_md5s(std::span<const Md5Item> items, bool commit = true);

    // ---- Key-value table and media signatures ------------------------------------

    std::optional<QString> get_meta(const QString& key);
    // Joins the open transaction without counting toward the cadence.
    void set_meta(const QString& key, const QString& value);
    // The signature of `kind` for `path` while the file still has `size`
    // bytes exactly and a time within 1e-6 s of `mtime`; else null.
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t size, double mtime,
                                            const QString& kind);
    // Replaces the signature of (path, kind); counts toward the cadence.
    void set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                       const QByteArray& sig);

    // ---- Everything under one folder -------------------------------------------
    // One query for a whole tree, where looking every file up would cost a
    // query per few hundred files: the rows whose path lies under `folder`
    // (a path that begins with it and a separator), in path order. Rows that
    // cannot be read are left out; nothing at all when the store cannot be
    // read.

    // No fewer than the rows of files the store holds (their highest row
    // number), so that a reader can make room for them at once; 0 when it
    // holds none or cannot tell.
    std::int64_t file_rows_bound();
    // The rows that hold a digest, each with the size and time it was taken
    // at, handed to `take` one at a time as they are read, the path as the
    // store holds it (UTF-8, valid until the next row): no text is made for
    // a row the caller only looks at. `stop`, when it turns true, ends the
    // reading (for a caller that is stopping and uses none of the rows).
    // False when the store could not be read (rows may have been handed
    // already).
    struct DigestRowBytes {
        QByteArrayView path;
        std::optional<double> size;
        std::optional<double> mtime;
        plx_const::Digest md5;
    };
    bool each_digest_under(const QString& folder, const std::function<void(const DigestRowBytes&)>& take,
                           const std::atomic_bool* stop = nullptr);
    // The signatures of `kind` handed to `take` one at a time, with their
    // paths; the row under the folder's own path too (a signature that
    // stands for a whole folder). Each signature's bytes are valid until the
    // next row. False when the store could not be read (rows may have been
    // handed already).
    bool each_media_sig_under(const QString& folder, const QString& kind,
                              const std::function<void(const QString& path, QByteArrayView sig)>& take,
                              const std::atomic_bool* stop = nullptr);

    // ---- Singletons ------------------------------------------------------------

    // Clears every flag, flags the rows of `paths`, stores the signature and
    // strength and commits. On failure removes both meta keys (so no later
    // scan trusts half-written flags), commits, and returns false.
    bool rewrite_singletons(const QStringList& paths, const QString& signature, const QString& strength);
    void mark_singletons(const QStringList& paths);   // no commit
    QSet<QString> singleton_paths();
    void clear_singletons();                          // no commit

    // ---- Maintenance -----------------------------------------------------------

    // Removes the rows and signatures of files that are gone, within
    // `budget_secs` and at most PRUNE_MAX_GONE paths per table, then (when
    // `live_kinds` is given and not empty) the signatures of kinds no longer
    // registered: an entry ending in ":" keeps every kind that starts with it.
    // A file counts as gone only when its volume is present and the system
    // says it does not exist; one that cannot be examined now stays. A member
    // key ("archive>member") is judged by its archive. Returns the paths
    // removed plus the signature rows of retired kinds.
    std::int64_t prune_missing(double budget_secs = PRUNE_BUDGET_SECS,
                               const std::optional<QStringList>& live_kinds = std::nullopt);

    // Commits the open transaction; restarts the cadence.
    void commit();
    // Commits, then closes the connection. Later calls fail as on a closed store.
    void close();
    // Holds at most `kib` KiB of the store's pages in memory (2 MiB by
    // default): for a run that reads its rows once and writes them once, in
    // path order, where more pages held save nothing. Only a hint: a store
    // that refuses it goes on as it was.
    void limit_page_cache(int kib);

private:
    struct Statements;

    void open();
    void create_schema();
    void begin_if_needed();
    void count_write();
    plx_store::Statement& cached(std::unique_ptr<plx_store::Statement>& slot, std::string_view sql);
    std::optional<CacheEntry> read_one(const QString& path, bool full, const char* parse_tag);
    void read_chunk(const QStringList& paths, qsizetype from, qsizetype count, bool full,
                    std::unordered_map<QString, CacheEntry>& out);
    QStringList find_gone(const char* select_sql, const QSet<QString>& skip,
                          std::chrono::steady_clock::time_point start, double budget_secs, detail::GoneTest& test);
    void delete_paths(const char* table, const QStringList& paths);
    std::int64_t drop_retired_kinds(const QStringList& live_kinds);
    void write_corrupt_flag(const QString& text);
    std::chrono::steady_clock::time_point now() const;

    void commit_or_throw();
    // The degraded mode: logs the failure once per tag and raises the flags
    // it calls for.
    // `db_error` is set when the failure came from SQLite.
    void _degraded(const char* tag, const QString& error_text, const plx_store::DbError* db_error);
    void degraded_now(const char* tag);   // for the exception being handled

    QString db_path_;
    Clock clock_;
    plx_store::Connection conn_;
    std::unique_ptr<Statements> st_;
    int writes_ = 0;
    std::chrono::steady_clock::time_point last_commit_;
    QString flag_written_;   // the corrupt-flag text this object last wrote
};

}  // namespace plx_cache
