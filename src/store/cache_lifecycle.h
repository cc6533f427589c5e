#pragma once
// What surrounds the hash cache's store: the recipe tag of a row, storing a
// row without losing the hashes an earlier analysis made, opening the cache
// (setting a damaged database aside, importing the legacy JSON cache, falling
// back to memory) and saving it at the end of analysis.
//
//     plx_persist::LoadedCache cache = plx_persist::load_cache();   // never throws
//     plx_persist::store_row_keeping_hashes(cache, path, entry);
//     if (plx_cache::HashCache* db = cache.store()) db->store_md5s(items);
//     plx_persist::save_cache(cache);
//
// Nothing here throws to its caller; every failure is logged and costs only
// the cache's help (a miss, a dropped write).
//
// Threads: every thread that needs the cache calls load_cache and gets a
// cache of its own; one LoadedCache belongs to one thread at a time.

#include "core/kinds.h"
#include "store/cache_entry.h"
#include "store/hash_cache.h"
#include "store/memory_cache.h"

#include <QString>

#include <memory>
#include <optional>

namespace plx_persist {

using plx_cache::HashCache;

// ---- Recipe tag --------------------------------------------------------------

// The base of every recipe tag: "3np" when the hashing code has the array
// facility (HAS_ARRAYS), "3py" when it has not.
const QString& HASH_VERSION();
// Extensions whose deep features are made from the grey image as stored.
const plx_const::ExtSet& DEEP_GREY_EXTS();
// `base` followed by the kind letter of the path's lower-cased extension:
// "r" for a RAW file, "v" for a video, "g" for DEEP_GREY_EXTS; `base` alone
// for any other file, a path without an extension, or on any failure.
QString hash_version_for(const QString& path, const QString& base = HASH_VERSION());

// ---- The cache as load_cache gives it ------------------------------------------

// Either the database store or, when it could not be opened, the in-memory
// fall-back. Both look up and store entries by path; anything else (media
// signatures, singletons, digests) only the store has: test store() first.
class LoadedCache {
public:
    explicit LoadedCache(std::unique_ptr<HashCache> store);
    // `json_path`: the legacy file save_cache writes the map to.
    LoadedCache(MemoryCache memory, QString json_path);
    LoadedCache(LoadedCache&&) noexcept;
    LoadedCache& operator=(LoadedCache&&) noexcept;
    ~LoadedCache();   // closes the store (committing)

    bool is_database() const { return store_ != nullptr; }
    // Null for the in-memory fall-back.
    HashCache* store() const { return store_.get(); }
    // Null for the database store.
    MemoryCache* memory() { return store_ ? nullptr : &memory_; }
    const QString& json_path() const { return json_path_; }

    // The stored entry of `path`, or nothing (a miss, also on any failure).
    std::optional<CacheEntry> get(const QString& path);
    // Stores the entry as given: the store's upsert, or a replacement in the
    // map. Never throws for the store; the map may throw only bad_alloc.
    void set(const QString& path, const CacheEntry& entry);

private:
    std::unique_ptr<HashCache> store_;
    MemoryCache memory_;
    QString json_path_;
};

// ---- Storing a row -----------------------------------------------------------

// Stores `entry` under `path`. An entry without perceptual hashes (an
// exact-only pass, a file that failed to decode) over a stored row of the
// same file (same size, time within 1e-6 s) that has them keeps the stored
// ph, dh, sim, rot, crop, hv, phash_rots, fft and sharp, whatever the entry
// carries for them; the caller's entry is never changed. On any failure it
// tries once more with the entry as given. Never throws.
void store_row_keeping_hashes(LoadedCache& cache, const QString& path, const CacheEntry& entry) noexcept;
void store_row_keeping_hashes(HashCache& cache, const QString& path, const CacheEntry& entry) noexcept;
void store_row_keeping_hashes(MemoryCache& cache, const QString& path, const CacheEntry& entry) noexcept;

// ---- Opening and saving ----------------------------------------------------------

// How long the check of an existing database waits for another connection's
// lock before it leaves the file alone for this opening.
inline constexpr int PROBE_BUSY_TIMEOUT_MS = 5000;
// The meta key that holds the migration tag of the last imported JSON file.
inline constexpr char JSON_MIGRATED_KEY[] = "json_migrated";
// Characters of the corrupt flag quoted in the log.
inline constexpr int CORRUPT_FLAG_QUOTE_CHARS = 500;
inline constexpr char MARKER_UNREADABLE[] = "(marker unreadable)";

// Opens the cache of the data home (CACHE_DB_PATH): first the quarantine
// check (a database a previous process reported corrupt, or that reads as
// damaged now, is moved aside as ".corrupt"; one that is only locked or busy
// is never touched), then the store with owner-only permissions and the
// one-time import of the legacy JSON cache (CACHE_PATH), deleted once every
// row landed. When the store cannot be opened: the in-memory fall-back,
// filled from the legacy file. Never throws.
LoadedCache load_cache();

// The end of analysis: the store commits; the in-memory map is written to
// its legacy JSON file atomically (owner-only). Never throws.
void save_cache(LoadedCache& cache) noexcept;

namespace detail {

// The files load_cache works on; tests point them into their own folder.
struct CacheFiles {
    QString db_path;     // the database
    QString json_path;   // the legacy JSON cache
    int probe_busy_timeout_ms = PROBE_BUSY_TIMEOUT_MS;
};
CacheFiles data_home_cache_files();

LoadedCache load_cache(const CacheFiles& files) noexcept;
// The quarantine check alone. The corrupt flag (db + ".corrupt-flag") is
// acted on only at the first check of the process: a flag written while this
// process runs belongs to the next one.
void _quarantine_check(const CacheFiles& files);
// Renames the database to db + ".corrupt" (replacing an earlier copy), or
// deletes it when that fails, then removes its "-wal", "-shm" and "-journal"
// companions. The key file stays. False when the database is still there.
bool _move_corrupt_cache_aside(const QString& db_path);
// Imports the legacy JSON file into `store` once (see load_cache).
void _migrate_json_cache(HashCache& store, const QString& json_path);
// "<size>:<mtime>" of the file as it is now; nothing when it cannot be
// examined.
std::optional<QString> migration_tag(const QString& json_path);
// The in-memory fall-back from the legacy file; empty on any failure.
MemoryCache load_memory_cache(const QString& json_path);

// Tests only: the next check counts as the first of the process again.
void reset_quarantine_mark_for_tests();

}  // namespace detail

}  // namespace plx_persist
