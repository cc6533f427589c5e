// The on-disk candidate index: keys spooled to a plain SQLite file in a
// folder of the user's own spool (plx_const::spool_root), sorted there, and read back bucket by bucket.
// The file holds only keys and record indexes; nothing of it outlives the
// call.

#include "engine/match/similarity_detail.h"
#include "engine/match/similarity_index.h"

#include "core/log.h"
#include "core/own_folders.h"
#include "platform/files.h"
#include "store/sqlite.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <optional>

#if !defined(Q_OS_UNIX)
#include <QTemporaryDir>
#endif

namespace plx_similarity {

namespace {

// The batch is reserved at this size once and flushed the moment it reaches it, so key building
// holds at most this many rows however many records there are.
constexpr std::size_t INSERT_BATCH = 50'000;
// Counts rows read, not buckets: the walk asks about an abort, reports and rests once per this
// many rows. A long bucket is covered separately, because the abort function is also handed to the
// bucket matcher.
constexpr std::int64_t WALK_REPORT_ROWS = 20'000;

// "plx_cluster_" and a random suffix, made by mkdtemp with mode 0700 in the
// given folder (the user's own spool folder); removed with everything in
// it when this ends, never through a link.
class ClusterFolder {
public:
    // mkdtemp writes the chosen name over the X's in the buffer it is given, so templ holds the
    // real path afterwards. On failure path_ stays empty, which is what ok() and the destructor
    // test, and errno is read before any other call can change it.
    explicit ClusterFolder(const QString& root) {
#if defined(Q_OS_UNIX)
        QByteArray templ = QFile::encodeName(QDir(root).filePath(QStringLiteral("plx_cluster_XXXXXX")));
        if (::mkdtemp(templ.data())) path_ = templ;
        else error_ = QString::fromLocal8Bit(std::strerror(errno));
#else
        dir_.emplace(QDir(root).filePath(QStringLiteral("plx_cluster_XXXXXX")));
        if (dir_->isValid()) path_ = QFile::encodeName(dir_->path());
        else error_ = dir_->errorString();
#endif
    }
    // The path is split at its last slash into parent folder and entry name, the two arguments the
    // removal takes. An empty path_ means no folder was made, so there is nothing to remove.
    ~ClusterFolder() {
        if (path_.isEmpty()) return;
#if defined(Q_OS_UNIX)
        const QString path = QFile::decodeName(path_);
        const qsizetype cut = path.lastIndexOf(u'/');
        plx_platform::remove_tree_no_follow(path.left(cut), path.mid(cut + 1));
#endif
    }
    ClusterFolder(const ClusterFolder&) = delete;
    ClusterFolder& operator=(const ClusterFolder&) = delete;

    bool ok() const { return !path_.isEmpty(); }
    QString file(const char* name) const { return QFile::decodeName(path_ + '/' + name); }
    const QString& error() const { return error_; }

private:
    QByteArray path_;
    QString error_;
#if !defined(Q_OS_UNIX)
    std::optional<QTemporaryDir> dir_;   // removes itself
#endif
};

void log_failure(const QString& why) {
    PLX_ERROR("[cluster] the disk-spooled index failed (%1) — the similar pass is incomplete for this scan; "
              "exact matches are unaffected",
              why);
}

// Writes one row per band of each pHash, sorts the rows by key, then reads them back so that equal
// keys arrive together as one bucket. An abort ends it early, and database errors leave as DbError
// for the caller to turn into Failed. Unions made before either are not undone here.
PassOutcome spool_and_walk(const QString& db_path, const PhotoList& infos, int max_dist, int num_bands,
                           const FindFn& find, const UnionFn& unite, const AbortFn& abort, const StatusFn& status,
                           const QSet<QString>* singleton_paths) {
    using detail::count_text;
    using detail::say;
    using detail::stop;

    plx_store::Connection db = plx_store::Connection::open(db_path);
    // SQLite maps the temporary files of the CREATE INDEX sort into memory
    // (up to 2 GiB each, whatever mmap_size says): at 1,000,000 records that
    // added about 1 GiB of resident pages (bench/similarity_bench.cpp,
    // BM_DiskSpool). Reading them back through the page cache instead keeps
    // this index's memory flat, which is what it exists for.
    sqlite3_test_control(SQLITE_TESTCTRL_SORTER_MMAP, db.handle(), 0);
    detail::fault("disk:open");
    // Without a journal a failed write cannot be rolled back. That is acceptable only because the
    // file is thrown away after any error and never reopened.
    db.execute("PRAGMA journal_mode=OFF");
    db.execute("PRAGMA synchronous=OFF");
    // Keeps the sort's spill in files, since holding it in memory would defeat the purpose of a
    // disk index.
    db.execute("PRAGMA temp_store=FILE");
    db.execute("CREATE TABLE b(k INTEGER, idx INTEGER)");

    const std::size_t n = infos.size();
    const detail::BandPlan plan(num_bands);
    Breather& nap = detail::nap();
    std::vector<std::pair<std::int64_t, RecordIndex>> batch;
    batch.reserve(INSERT_BATCH);
    {
        plx_store::Statement insert = db.prepare("INSERT INTO b(k,idx) VALUES(?,?)");
        // One transaction covers the whole batch; otherwise each insert would be a transaction of
        // its own. The batch is cleared only after the commit.
        const auto flush = [&] {
            if (batch.empty()) return;
            detail::fault("disk:insert");
            plx_store::Transaction tx(db);
            for (const auto& [key, idx] : batch) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the reset comes first.
                insert.reset();
                insert.bind(1, key).bind(2, idx);
                insert.step();
            }
            tx.commit();
            batch.clear();
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (stop(abort)) return PassOutcome::Aborted;
            if (i % 2000 == 0) nap();
            if (i % 20000 == 0)
                say(status, QStringLiteral("Building disk index… %1/%2").arg(count_text(std::int64_t(i)), count_text(std::int64_t(n))));
            if (!detail::indexable(infos[i], singleton_paths)) continue;
            // A record with 2 pHashes and 8 bands adds 16 rows. If both hashes agree in a band,
            // the record appears twice under that key, which the walk has to sort out.
            for (const Hash v : infos[i]->phash_ints)
                for (int k = 0; k < plan.count; ++k) {
                    batch.emplace_back(disk_key(plan.key(k, v)), RecordIndex(i));
                    if (batch.size() == INSERT_BATCH) flush();
                }
        }
        flush();
    }
    batch = {};

    say(status, QStringLiteral("Sorting similarity index on disk…"));
    {
        plx_store::Transaction tx(db);
        // Built after the inserts, so the rows are sorted once instead of at every insert. It
        // holds both columns, so the walk can read keys in order from the index alone.
        db.execute("CREATE INDEX ix ON b(k, idx)");
        tx.commit();
    }

    detail::fault("disk:walk");
    plx_store::Statement rows = db.prepare("SELECT k, idx FROM b ORDER BY k");
    NoCheck no_check;
    std::int64_t ops = 0, row_count = 0;
    std::vector<RecordIndex> bucket, distinct;
    std::vector<std::uint64_t> seen((n + 63) / 64);   // one bit a record, cleared after each bucket
    // Matches the records of the finished bucket; false means the matcher stopped, which the walk
    // reports as Aborted.
    const auto evaluate = [&]() -> bool {
        if (bucket.size() < 2) return true;
        distinct.clear();
        for (const RecordIndex r : bucket) {
            std::uint64_t& word = seen[std::size_t(r) / 64];
            // Record 70 is bit 6 of word 1.
            const std::uint64_t bit = std::uint64_t(1) << (std::size_t(r) % 64);
            if (!(word & bit)) {
                word |= bit;
                distinct.push_back(r);
            }
        }
        // Whole words can be zeroed because every bit set in them came from this bucket. The cost
        // follows the bucket's size, not n.
        for (const RecordIndex r : distinct) seen[std::size_t(r) / 64] = 0;
        // A bucket such as 5, 5 has two rows but one record, hence no pair.
        if (distinct.size() < 2) return true;
        return _run_bucket_matches(infos, distinct, max_dist, find, unite, no_check, ops, abort);
    };
    std::int64_t current = 0;
    while (rows.step()) {
        const std::int64_t key = rows.column_int64(0), idx = rows.column_int64(1);
        // A new key closes the previous bucket: with rows (7, 1), (7, 4), (9, 2) the third row
        // evaluates 1 and 4, then starts again with 2.
        if (row_count > 0 && key != current) {
            if (!evaluate()) return PassOutcome::Aborted;
            bucket.clear();
        }
        current = key;
        // The index is used to address both seen and infos, so a value outside 0..n − 1 is dropped
        // here.
        if (idx >= 0 && std::uint64_t(idx) < n) bucket.push_back(RecordIndex(idx));
        if (++row_count % WALK_REPORT_ROWS == 0) {
            if (stop(abort)) return PassOutcome::Aborted;
            say(status, QStringLiteral("Matching similar photos… %1 index rows").arg(count_text(row_count)));
            nap();
        }
    }
    // No further key follows the last bucket, so it is evaluated here. With no rows at all the
    // bucket is empty and the result is Done.
    return evaluate() ? PassOutcome::Done : PassOutcome::Aborted;
}

}  // namespace

PassOutcome _similarity_disk(const PhotoList& infos, int max_dist, int num_bands, const FindFn& find,
                             const UnionFn& unite, const AbortFn& abort, const StatusFn& status,
                             const QSet<QString>* singleton_paths) {
    detail::say(status, QStringLiteral("Building similarity index on disk…"));
    // A root set in the seams takes precedence; the user's spool folder is looked up only when it
    // is empty.
    QString root = detail::seams().temp_root;
    if (root.isEmpty()) {
        QString why;
        const std::optional<QString> spool = plx_const::spool_root(&why);
        if (!spool) {
            log_failure(QStringLiteral("no private folder for its spool: ") + why);
            return PassOutcome::Failed;
        }
        root = *spool;
    }
    PassOutcome outcome;
    {
        // The folder outlives the call below, whose connection and statements are local to it, so
        // the database is closed before the folder is removed, also when an exception is thrown.
        const ClusterFolder folder(root);
        if (!folder.ok()) {
            log_failure(folder.error());
            return PassOutcome::Failed;
        }
        try {
            outcome = spool_and_walk(folder.file("bands.db"), infos, max_dist, num_bands, find, unite, abort, status,
                                     singleton_paths);
        } catch (const plx_store::DbError& e) {
            log_failure(e.message());
            outcome = PassOutcome::Failed;
        }
    }
    return outcome;
}

}  // namespace plx_similarity
