#pragma once
// Clearing the stores of the data home: the hash cache with its companion
// files and the "never match again" memory, on top of cache_clear.h. Its
// own library (plx_ui_clearing), since it reaches the stores and the engine's
// ignored-pairs store.
//
// The rule that holds it together: a store file this program cannot delete
// is not left holding its contents. A file that a connection of this
// process holds counts as one that cannot be deleted, as on Windows (here
// the system would let it go, leaving that connection writing into a file
// nobody can open again). A database is emptied in place through
// its own connection; a hash-cache companion is overwritten with zero bytes
// - but only while no connection of this process holds that file (a file
// still held is reported instead), and SQLite's "-wal" and "-shm" never.
// What can be neither deleted nor emptied comes back as unresolved paths.
// Callers refuse while a scan or background worker runs and have the window
// close its own stores first. Nothing here raises. GUI thread.

#include "ui/services/cache_clear.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace plx_ui {

// Where a path stands to the hash cache database: the database itself, one
// of its companions (its path begins with the database's, compared by
// normpath_key), or neither. The legacy JSON cache is not of the family.
enum class CacheFamily { Database, Member, Outside };
CacheFamily cache_family(const QString& path);

// Empties the file at `path` in place: the database through the store
// opener, any other file outside the family as a plain SQLite database
// (every row of every table deleted, then VACUUM and a WAL checkpoint). A
// family member, or the database when it cannot be opened or emptied, is
// overwritten with zero bytes (logged). True when the file was emptied.
// False for a missing file, a link, a database without tables, "-wal" and
// "-shm", and a file that a connection of this process holds open.
bool _erase_sqlite_contents(const QString& path);

struct ClearOptions {
    bool thumbs = true;
    bool hashes = true;
    bool logs = true;
    QStringList* unresolved = nullptr;   // receives what could not be cleared
    // Asked first; true (a scan or background worker is busy) clears nothing.
    std::function<bool()> in_use;
    // Called once the pending writes into the hash cache are done and before
    // anything is deleted: the window closes its own store connections.
    std::function<void()> close_own_stores;
};
// Deletes the chosen caches. The hash cache: the writers of deep results
// are waited for (8 s at most), the ignored pairs still held in the cache
// are carried into their own store, then its files are deleted; one that
// stays is emptied in place ("-wal" and "-shm" excepted). Its key file is
// kept only when the database alone stayed and was emptied in place, so it
// stays readable; otherwise deleted. Answers the files removed or emptied.
int clear_cached_data(const ClearOptions& options = {});

// The hash cache alone, deleted but never emptied: the legacy JSON cache,
// the database, "-wal" and "-shm" (only once the database is gone),
// ".corrupt" and ".corrupt-flag". The key file is never touched, so the next
// store is made under the same key. Answers the base names of the files
// still there.
QStringList clear_hash_cache_files();

// What the clearing dialog asks to clear, and what it did.
struct ClearTally {
    QStringList keys;   // the stores cleared, in the order hash, thumbs, results, notes, backups, ignore
    std::int64_t removed = 0;
    std::int64_t freed = 0;
    QStringList unresolved;
};
// The stores of the dialog's rows, in their order.
inline const QStringList CLEAR_STORE_KEYS = {QStringLiteral("hash"), QStringLiteral("thumbs"),
                                             QStringLiteral("results"), QStringLiteral("notes"),
                                             QStringLiteral("backups")};
// Removes one file of a store: measured and deleted; when it cannot be
// deleted, emptied in place (its drop in size counted as freed) unless it is
// "-wal" or "-shm"; else it goes to `unresolved`. A missing file is nothing.
void remove_or_empty(const QString& path, ClearTally& tally);
// The dialog's clear: with `memory`, every ignored pair is deleted (counted
// as removed) and the hash cache forgets which files had no duplicate; then
// each chosen store of CLEAR_STORE_KEYS in its order. The hash cache goes
// with its key file (emptied in place when it cannot be deleted).
ClearTally clear_stores(const QStringList& chosen, bool memory);

// The pairs in the "never match again" memory; 0 when it cannot be opened.
std::int64_t stored_pair_count();

}  // namespace plx_ui
