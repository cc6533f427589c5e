/*
 * Clears the stores the user picked and reports what went and which paths stayed. A store file is
 * first deleted; where that fails, clear_cached_data and clear_stores empty it in place, through
 * SQLite if it opens as a database, or with zeros if it belongs to the hash cache.
 * clear_hash_cache_files only deletes. Deletion is refused while this process has the file open,
 * so connections must be closed beforehand. The clearing routines catch exceptions and still
 * return what was done up to that point.
 */
#include "ui/services/cache_clear_stores.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "store/deep_save.h"
#include "store/hash_cache.h"
#include "store/sqlite.h"
#include "store/store_connection.h"

#include <algorithm>
#include <cerrno>

namespace plx_ui {

namespace {

using plx_platform::EntryType;

constexpr double DEEP_SAVE_WAIT_S = 8.0;
constexpr int ERASE_BUSY_MS = 5000;
constexpr std::int64_t ZERO_CHUNK = 1 << 16;

// A link counts as present even when its target is gone, since the link itself is what would be
// deleted.
bool exists(const QString& path) { return plx_platform::entry_status(path, /*follow=*/false).has_value(); }

// Table names come from the file and cannot be bound as parameters, so they are quoted: a"b
// becomes "a""b".
QString quoted_identifier(const QString& name) {
    QString q = name;
    q.replace(u'"', QLatin1String("\"\""));
    return u'"' + q + u'"';
}

// Deletes every row of every table of the open database. False when it has
// no table of its own.
bool empty_tables(plx_store::Connection& con) {
    QStringList tables;
    {
        // The inner block ends the statement before the deletes start; VACUUM fails while another
        // statement on the connection is active.
        auto st = con.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'");
        while (st.step()) tables << st.column_text(0);
    }
    if (tables.isEmpty()) return false;
    {
        plx_store::Transaction tx(con);
        for (const QString& t : tables) con.execute((QStringLiteral("DELETE FROM ") + quoted_identifier(t)).toStdString());
        tx.commit();
    }
    // Deleted rows can linger in free pages until VACUUM rebuilds the file, and it cannot run
    // inside a transaction, hence after the commit. In WAL mode the rebuilt pages land in "-wal";
    // the checkpoint moves them into the database and cuts that file to zero length.
    con.execute_script("VACUUM");
    con.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

// Whether a connection of this process holds the file: a database, or
// SQLite's own file beside one.
bool held_by_this_process(const QString& path) {
    if (plx_store::open_connection_count(path) > 0) return true;
    // For a companion file the count is asked of its database: with the suffix "-wal", "x.db-wal"
    // loses 4 characters and "x.db" is looked up.
    for (const char* suffix : plx_cache::DB_COMPANION_SUFFIXES) {
        const QLatin1String end(suffix);
        if (path.endsWith(end) && plx_store::open_connection_count(path.chopped(end.size())) > 0) return true;
    }
    return false;
}

// Deletes a store file. One that a connection of this process holds is in
// use, as the system says on Windows: deleted here, that connection would
// go on writing into a file nobody can open again, and SQLite's shared
// memory deleted under it would no longer keep two connections apart.
plx_platform::FileResult remove_store_file(const QString& path) {
    if (held_by_this_process(path))
        return plx_platform::FileResult(
            plx_platform::OsError{EBUSY, 0, path, QStringLiteral("held open by this program")});
    return clearing_files().remove_file(path);
}

// Overwrites every byte of the file with zeros, unless a connection of this
// process holds it: that connection would go on reading and writing pages
// that are no longer there.
bool zero_in_place(const QString& path) {
    const std::int64_t size = _cache_file_bytes(path);
    // A missing file and an empty one both measure 0, and neither is reported as overwritten.
    if (size <= 0) return false;
    if (held_by_this_process(path)) {
        PLX_WARNING("[clear] %1 is held open by this program — not overwritten", plx_const::base_name(path));
        return false;
    }
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::open_existing_rw(path, &file)) return false;   // refuses a link
    const QByteArray zeros(int(std::min(size, ZERO_CHUNK)), '\0');
    // A file of 150000 bytes is written as 65536, 65536 and 18928; the last write is cut to what
    // is left so the file does not grow.
    for (std::int64_t left = size; left > 0; left -= zeros.size())
        if (!file.write_all(zeros.constData(), std::min<std::int64_t>(left, zeros.size()))) return false;
    // Success is reported only once the zeros have been synced to disk and the file has closed
    // without error.
    if (!file.sync() || !file.close()) return false;
    PLX_WARNING("%1 could not be opened as a database — overwrote its %2 bytes in place so the wipe is honest",
                plx_const::base_name(path), size);
    return true;
}

// Deletes the file when it is there; true when it is not there afterwards.
bool delete_if_there(const QString& path) {
    if (!exists(path)) return true;
    // The second check covers a file that something else removed in the meantime: a failed
    // deletion still counts when the file is gone.
    return bool(remove_store_file(path)) || !exists(path);
}

}  // namespace

CacheFamily cache_family(const QString& path) {
    const QString key = plx_const::normpath_key(path);
    const QString db = plx_const::normpath_key(plx_const::CACHE_DB_PATH());
    // Equality is tested first because the database path also starts with itself. The same path
    // with "-wal" or ".corrupt" appended is a Member.
    if (key == db) return CacheFamily::Database;
    return key.startsWith(db) ? CacheFamily::Member : CacheFamily::Outside;
}

// Empties a file that could not be deleted; false means its contents may still be there. The
// cache's database and files outside the family are tried through SQLite, while other members,
// such as the damaged copy, go straight to zeroing.
bool _erase_sqlite_contents(const QString& path) {
    try {
        const auto st = plx_platform::entry_status(path, /*follow=*/false);
        if (!st || st->type != EntryType::Regular) return false;   // never through a link
        const CacheFamily family = cache_family(path);
        if (family == CacheFamily::Member && is_sqlite_side_file(path)) return false;
        if (family != CacheFamily::Member) {
            try {
                const plx_store::OpenOptions options{ERASE_BUSY_MS};
                plx_store::Connection con = family == CacheFamily::Database ? plx_cache::cache_connect(path, options)
                                                                            : plx_store::Connection::open(path, options);
                return empty_tables(con);
            } catch (const plx_store::DbError& e) {
                PLX_DEBUG("[clear] %1 could not be emptied as a database: %2", plx_const::base_name(path), e.message());
                // A file outside the cache family is never zeroed, so one that SQLite cannot open
                // keeps its contents. The cache's own database falls through to zeroing; the
                // connection has left its scope by then and does not count as holding the file.
                if (family == CacheFamily::Outside) return false;
            }
        }
        return zero_in_place(path);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[clear] could not empty %1 in place", plx_const::base_name(path));
        return false;
    }
}

int clear_cached_data(const ClearOptions& options) {
    QStringList unresolved;
    int count = 0;
    try {
        if (options.in_use && options.in_use()) {
            PLX_WARNING("[clear] a scan or background pass is running — nothing cleared");
            return 0;
        }
        if (options.hashes) {
            plx_persist::flush_deep_saves(DEEP_SAVE_WAIT_S);
            plx_grouping::_ignore_pairs_count();   // carries pairs still in the hash cache into their own store
            // Must come before the deletions: a connection still open here would make
            // remove_store_file refuse the database and its side files.
            if (options.close_own_stores) options.close_own_stores();
            const QString& db = plx_const::CACHE_DB_PATH();
            QStringList stuck;
            for (const QString& f : hash_cache_files(false)) {
                if (!exists(f)) continue;
                // A side file that will not go is not listed as stuck, because it must not be
                // overwritten; emptying its database truncates the "-wal" instead.
                if (remove_store_file(f)) ++count;
                else if (!is_sqlite_side_file(f)) stuck << f;
            }
            // The key survives in one case only: the database was the sole stuck file and was
            // emptied. If ".corrupt" was stuck as well, or the database could not be emptied, the
            // key is deleted too.
            bool db_emptied = false;
            for (const QString& f : stuck) {
                if (_erase_sqlite_contents(f)) {
                    ++count;
                    db_emptied = db_emptied || f == db;
                } else {
                    unresolved << f;
                }
            }
            // The emptied database stays readable only under its key.
            const bool keep_key = db_emptied && stuck == QStringList{db};
            // Relies on hash_cache_files putting the key file last.
            const QString key = hash_cache_files(true).constLast();
            if (!keep_key && exists(key)) {
                if (remove_store_file(key)) ++count;
                else unresolved << key;
            }
        }
        if (options.thumbs) {
            const FolderSweep sweep = wipe_thumb_dir();
            count += int(sweep.removed);
            unresolved << sweep.stuck;
        }
        if (options.logs) count += _clear_log_files(&unresolved);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[clear] clearing cached data failed");
    }
    PLX_INFO("[clear] %1 cached files removed or emptied, %2 left", count, unresolved.size());
    if (options.unresolved) *options.unresolved << unresolved;
    return count;
}

QStringList clear_hash_cache_files() {
    QStringList remaining;
    try {
        plx_grouping::_ignore_pairs_count();
        // The indexes below depend on this order. The key file is not in the list, so it stays.
        const QStringList files = hash_cache_files(false);   // json, db, -wal, -shm, .corrupt, .corrupt-flag
        auto attempt = [&remaining](const QString& f) {
            if (!delete_if_there(f)) remaining << plx_const::base_name(f);
        };
        attempt(files[0]);
        attempt(files[1]);
        // SQLite's own files go only with their database.
        if (!exists(files[1])) {
            // A database that stays may have committed changes only in its "-wal", so both side
            // files stay with it and are not reported as remaining.
            attempt(files[2]);
            attempt(files[3]);
        }
        attempt(files[4]);
        attempt(files[5]);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[clear] clearing the hash cache failed");
    }
    return remaining;
}

void remove_or_empty(const QString& path, ClearTally& tally) {
    if (!exists(path)) return;
    // Measured first, since a deleted file has no size left to read.
    const std::int64_t size = _cache_file_bytes(path);
    if (remove_store_file(path) || !exists(path)) {
        ++tally.removed;
        tally.freed += size;
        return;
    }
    // A side file of the cache is passed over silently, neither counted nor reported as
    // unresolved.
    if (is_sqlite_side_file(path) && cache_family(path) == CacheFamily::Member) return;
    if (_erase_sqlite_contents(path)) {
        ++tally.removed;
        // An emptied database frees only the difference: 1000000 bytes shrunk to 8192 frees
        // 991808. A zeroed file keeps its length and frees 0.
        tally.freed += std::max<std::int64_t>(0, size - _cache_file_bytes(path));
    } else {
        tally.unresolved << path;
    }
}

ClearTally clear_stores(const QStringList& chosen, bool memory) {
    ClearTally tally;
    try {
        if (memory) {
            tally.removed += plx_grouping::_ignore_pairs_clear();
            // A cache the user does not have is not made just to be reset.
            if (exists(plx_const::CACHE_DB_PATH())) {
                // A failure here is only logged, so the chosen stores are still cleared.
                try {
                    plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
                    cache.clear_singletons();
                    cache.set_meta(QStringLiteral("singleton_sig"), QString());
                    cache.commit();
                    // Closed before the loop below, where an open connection would block deleting
                    // the database.
                    cache.close();
                } catch (...) {
                    PLX_LOG_EXC(plx_log::Level::Debug, "[clear] could not reset the files without duplicates");
                }
            }
        }
        // Walking the fixed table instead of `chosen` sets the order of clearing, ignores unknown
        // keys and handles a key chosen twice once.
        for (const QString& key : CLEAR_STORE_KEYS) {
            if (!chosen.contains(key)) continue;
            tally.keys << key;
            if (key == QLatin1String("hash")) {
                for (const QString& f : hash_cache_files(true)) remove_or_empty(f, tally);
            } else if (key == QLatin1String("thumbs")) {
                const FolderSweep sweep = wipe_thumb_dir();
                tally.removed += sweep.removed;
                tally.freed += sweep.freed;
                tally.unresolved << sweep.stuck;
            } else if (key == QLatin1String("results")) {
                remove_or_empty(plx_const::RESULTS_PATH(), tally);
            } else if (key == QLatin1String("notes")) {
                remove_or_empty(plx_const::NOTES_PATH(), tally);
            } else if (key == QLatin1String("backups")) {
                for (const QString& f : backup_files()) remove_or_empty(f, tally);
            }
        }
        if (memory) tally.keys << QStringLiteral("ignore");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[clear] clearing the chosen stores failed");
    }
    PLX_INFO("[clear] cleared %1: %2 files, %3 bytes, %4 left", tally.keys.join(u','), tally.removed, tally.freed,
             tally.unresolved.size());
    return tally;
}

// The count call can also move pairs out of the hash cache, so this is not a pure read. A failure
// gives 0, the same as no pairs.
std::int64_t stored_pair_count() {
    try {
        return plx_grouping::_ignore_pairs_count();
    } catch (...) {
        return 0;
    }
}

}  // namespace plx_ui
