/*
 * Opens, fills and saves the hash cache, falling back to one held in memory when the database
 * cannot be used. Loading first runs the quarantine check, which may move a damaged database
 * aside, then opens the store and imports the legacy JSON cache into it. If the opening fails,
 * that JSON is read into a MemoryCache instead. LoadedCache hides which of the two answers, and
 * save_cache() either commits the store or writes the map back to the JSON path. Neither loading
 * nor saving lets an exception out, since the program can run without its cache.
 */
#include "store/cache_lifecycle.h"

#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/file_identity.h"
#include "core/file_ops.h"
#include "core/json.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/stored_file.h"
#include "platform/files.h"
#include "store/store_connection.h"
#include "store/store_state.h"

#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <stdexcept>

namespace plx_persist {

using plx_store::DbError;

namespace {

// Whether the quarantine check has run in this process.
std::atomic_bool quarantine_checked{false};

// Asks about the entry itself, not a link's target, so a dangling symbolic link still counts as
// existing.
bool exists(const QString& path) { return plx_platform::entry_status(path, /*follow=*/false).has_value(); }

// The legacy JSON cache held a record per file; one larger than this is not
// one the program wrote.
constexpr std::int64_t LEGACY_CACHE_MAX_BYTES = 1LL << 30;

// The whole of a regular file; a pipe, a folder, a file over the ceiling or
// a failed read throws.
QByteArray read_whole_file(const QString& path) {
    plx_const::StoredRead read = plx_const::read_stored_file(path, LEGACY_CACHE_MAX_BYTES);
    if (read.state == plx_const::StoredReadState::Missing)
        throw std::runtime_error("cannot open " + path.toStdString() + ": no such file");
    if (read.state == plx_const::StoredReadState::Failed)
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + read.error.toStdString());
    if (read.size > LEGACY_CACHE_MAX_BYTES) throw std::runtime_error("too large to read: " + path.toStdString());
    return std::move(read.bytes);
}

// The opening of the corrupt flag, as the log quotes it.
QString corrupt_flag_text(const QString& flag) {
    QFile f;
    if (!plx_platform::open_regular_for_read(flag, f)) return QString::fromLatin1(MARKER_UNREADABLE);
    // A UTF-8 character takes at most four bytes, so this read covers the whole quote however wide
    // its characters are.
    const QByteArray head = f.read(qint64(CORRUPT_FLAG_QUOTE_CHARS) * 4);
    if (f.error() != QFileDevice::NoError) return QString::fromLatin1(MARKER_UNREADABLE);
    // Not flushed: a character cut at the end of the read is not an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(head);
    if (utf8.hasError()) return QString::fromLatin1(MARKER_UNREADABLE);
    return text.left(CORRUPT_FLAG_QUOTE_CHARS);
}

QString corrupt_flag_path(const QString& db_path) { return db_path + QLatin1String(plx_cache::CORRUPT_FLAG_SUFFIX); }

// The legacy file's paths that hold an object, in file order; nothing when
// the bytes are not a JSON object.
std::optional<QStringList> object_paths(const plx_json::Value& doc) {
    const plx_json::Object* top = doc.if_object();
    if (!top) return std::nullopt;
    QStringList paths;
    paths.reserve(top->size());
    for (const auto& member : *top)
        if (member.value.is_object()) paths << member.key();
    return paths;
}

plx_json::Value parse_legacy(const QByteArray& bytes) {
    plx_json::ParseError why;
    // Without this option a single NaN or Infinity in one record would make the whole file fail to
    // parse.
    auto doc = plx_json::parse(bytes, {.allow_non_finite = true}, &why);
    if (!doc) throw std::runtime_error("the JSON cache is not JSON: " + why.message.toStdString());
    return std::move(*doc);
}

// Whether every object-valued path of an already imported file has a row; a
// file without such paths counts as present, any failure as not.
bool all_rows_present(HashCache& store, const QString& json_path) {
    try {
        const auto paths = object_paths(parse_legacy(read_whole_file(json_path)));
        // With no object-valued paths there is no row to look for, so the caller may go on to
        // remove the file.
        if (!paths || paths->isEmpty()) return true;
        return store.count_paths(*paths) == paths->size();
    } catch (...) {
        // A true result leads to the JSON being deleted, so any doubt has to answer false.
        return false;
    }
}

void remove_migrated_json(const QString& json_path) {
    const plx_platform::FileResult r = plx_platform::remove_file(json_path);
    // A file that is already missing is the wanted outcome and earns no warning. After any other
    // failure the stored tag still matches at the next launch, which brings _migrate_json_cache()
    // back here.
    if (!r && !r.error().is_missing())
        PLX_WARNING("could not remove the migrated JSON cache (%1) — it holds photo paths in clear and will be "
                    "retried next launch",
                    r.error().text());
}

// An entry with hashes is stored as it is. One without would wipe hashes made earlier, so it first
// takes them over from the old row, provided that row describes the same file.
template <class Cache>
void keep_hashes_and_store(Cache& cache, const QString& path, const CacheEntry& entry) noexcept {
    try {
        if (!entry.ph.empty()) {
            cache.set(path, entry);
            return;
        }
        const std::optional<CacheEntry> old = cache.get(path);
        // Both sizes must be present and equal and the times must agree. An old row without a size
        // reads as a miss, so it never lends its hashes.
        const bool same_file = old && !old->ph.empty() && old->size && entry.size && *old->size == *entry.size &&
                               plx_const::mtime_same(old->mtime.to_optional(), entry.mtime.to_optional());
        if (!same_file) {
            cache.set(path, entry);
            return;
        }
        CacheEntry kept = entry;
        // These five move together: the three flags tell how the hashes were made and would be
        // wrong beside hashes from another run.
        kept.ph = old->ph;
        kept.dh = old->dh;
        kept.sim = old->sim;
        kept.rot = old->rot;
        kept.crop = old->crop;
        // From here on an old value replaces the new one only where the old row has one, so a
        // value just computed is not overwritten by null.
        if (!old->hv.isNull()) kept.hv = old->hv;
        if (!old->phash_rots.is_null()) kept.phash_rots = old->phash_rots;
        if (old->fft) kept.fft = old->fft;
        if (old->sharp) kept.sharp = old->sharp;
        cache.set(path, kept);
    } catch (...) {
        // Tries once more with the entry as given, which needs no read of the old row; this also
        // covers a get() that threw.
        try {
            cache.set(path, entry);
        } catch (...) {
            // A second failure drops the row: the cache only helps.
        }
    }
}

}  // namespace

// ---- Recipe tag ------------------------------------------------------------------

const QString& HASH_VERSION() {
    // Built once, on the first call, and never deleted, so the reference stays valid even while
    // other statics are destroyed at exit.
    static const QString& base =
        *new QString(plx_const::fixed_capabilities().HAS_ARRAYS ? QStringLiteral("3np") : QStringLiteral("3py"));
    return base;
}

const plx_const::ExtSet& DEEP_GREY_EXTS() {
    // Kept in lower case with the leading dot, the form hash_version_for() looks up.
    static const plx_const::ExtSet& exts = *new plx_const::ExtSet{".pgm", ".png", ".tif", ".tiff"};
    return exts;
}

// Appends one letter to the base tag for the kinds of file that have their own recipe: with base
// "3np", "scan.png" gives "3npg" and "scan.jpg" stays "3np". The sets are tried in order and the
// first match wins.
QString hash_version_for(const QString& path, const QString& base) {
    try {
        // The extension as the path's last component ends: from its last dot,
        // unless only dots come before it (".png" alone has none).
        const QStringView name = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        // Counts the leading dots. For ".png" the last dot is at 0 and lead is 1, so there is no
        // extension; for "a.png" they are 1 and 0. A name without a dot has dot at -1, below any
        // lead, and takes the same exit.
        qsizetype lead = 0;
        while (lead < name.size() && name[lead] == u'.') ++lead;
        if (dot < lead) return base;
        const QString ext = name.mid(dot).toString().toLower();
        if (plx_const::RAW_EXTS().contains(ext)) return base + u'r';
        if (plx_const::VIDEO_EXTS().contains(ext)) return base + u'v';
        if (DEEP_GREY_EXTS().contains(ext)) return base + u'g';
        return base;
    } catch (...) {
        return base;
    }
}

// ---- LoadedCache ----------------------------------------------------------------

LoadedCache::LoadedCache(std::unique_ptr<HashCache> store) : store_(std::move(store)) {}
// Leaves store_ null, which is what sends get() and set() to the map. The JSON path is kept
// because save_cache() writes there.
LoadedCache::LoadedCache(MemoryCache memory, QString json_path)
    : memory_(std::move(memory)), json_path_(std::move(json_path)) {}
LoadedCache::LoadedCache(LoadedCache&&) noexcept = default;
LoadedCache& LoadedCache::operator=(LoadedCache&&) noexcept = default;
LoadedCache::~LoadedCache() = default;

std::optional<CacheEntry> LoadedCache::get(const QString& path) {
    return store_ ? store_->get(path) : memory_.get(path);
}

void LoadedCache::set(const QString& path, const CacheEntry& entry) {
    if (store_) store_->set(path, entry);
    else memory_.set(path, entry);
}

// ---- Storing a row -----------------------------------------------------------------

void store_row_keeping_hashes(LoadedCache& cache, const QString& path, const CacheEntry& entry) noexcept {
    keep_hashes_and_store(cache, path, entry);
}
void store_row_keeping_hashes(HashCache& cache, const QString& path, const CacheEntry& entry) noexcept {
    keep_hashes_and_store(cache, path, entry);
}
void store_row_keeping_hashes(MemoryCache& cache, const QString& path, const CacheEntry& entry) noexcept {
    keep_hashes_and_store(cache, path, entry);
}

// ---- Opening --------------------------------------------------------------------------

namespace detail {

CacheFiles data_home_cache_files() { return {plx_const::CACHE_DB_PATH(), plx_const::CACHE_PATH()}; }

void reset_quarantine_mark_for_tests() { quarantine_checked.store(false); }

// Renames the database to its quarantine name, or deletes it if that fails. False means it is
// still in place, so callers must keep the corrupt flag.
bool _move_corrupt_cache_aside(const QString& db_path) {
    const QString aside = db_path + QLatin1String(plx_cache::CACHE_CORRUPT_SUFFIX);
    if (exists(aside))
        PLX_WARNING("replacing an earlier quarantined cache at %1 — its evidence is gone; copy it aside first if a "
                    "support case is open",
                    aside);
    if (plx_platform::rename_replace(db_path, aside)) {
        plx_const::_restrict_perms(aside);
        plx_cache::note_cache_set_aside({db_path, aside, QStringLiteral("reported corrupt")});
    } else if (const plx_platform::FileResult removed = plx_platform::remove_file(db_path); !removed) {
        PLX_ERROR("could not move the corrupt cache aside: %1", removed.error().text());
        return false;
    } else {
        plx_cache::note_cache_set_aside({db_path, {}, QStringLiteral("reported corrupt")});
    }
    // Runs only once the database itself is gone. Companions left behind would lie beside the next
    // database of the same name, and SQLite could take them for its own.
    for (const char* suffix : plx_cache::DB_COMPANION_SUFFIXES)
        plx_platform::remove_file(db_path + QLatin1String(suffix));
    return true;
}

void _quarantine_check(const CacheFiles& files) {
    const QString flag = corrupt_flag_path(files.db_path);
    // Without a database a left-over flag refers to nothing. It is removed so that it cannot
    // condemn the database created next.
    if (!exists(files.db_path)) {
        plx_platform::remove_file(flag);
        quarantine_checked.store(true);
        return;
    }
    // The exchange happens whether or not a flag exists, and of several threads only one sees the
    // first check. Later checks skip the flag and go straight to the probe.
    const bool first_check = !quarantine_checked.exchange(true);
    if (first_check && exists(flag)) {
        PLX_ERROR("hash cache was reported corrupt by a previous run (%1) — quarantining it and starting a fresh "
                  "one: %2",
                  files.db_path, corrupt_flag_text(flag));
        // The flag goes only after the move succeeded; otherwise it stays and the next run tries
        // again.
        if (_move_corrupt_cache_aside(files.db_path)) plx_platform::remove_file(flag);
        return;
    }
    try {
        plx_store::Connection probe =
            plx_cache::cache_connect(files.db_path, {.busy_timeout_ms = files.probe_busy_timeout_ms});
        // SQLite opens a file without reading it, so a query is needed before damage to the header
        // can show.
        probe.query_value("PRAGMA schema_version");
    } catch (const DbError& e) {
        // An operational error tells of the circumstances, not of the content, so a sound database
        // must not be set aside for it.
        if (e.is_operational()) {
            PLX_WARNING("hash cache not openable right now (%1) — leaving it untouched: %2", files.db_path,
                        e.message());
            return;
        }
        // The probe's connection is gone with the try block.
        PLX_ERROR("hash cache is corrupt (%1) — quarantining it and starting a fresh one: %2", files.db_path,
                  e.message());
        if (_move_corrupt_cache_aside(files.db_path)) plx_platform::remove_file(flag);
    } catch (...) {
        // Not the database's doing: leave everything as it is.
    }
}

// Identifies one state of the JSON file by its size and time, joined as in "1234:1700000000.5". A
// rewritten file gets another tag and is imported afresh.
std::optional<QString> migration_tag(const QString& json_path) {
    const auto status = plx_platform::entry_status(json_path, /*follow=*/true);
    if (!status) return std::nullopt;
    return QString::number(status->size) + u':' + plx_const::float_repr(status->mtime);
}

void _migrate_json_cache(HashCache& store, const QString& json_path) {
    try {
        const std::optional<QString> tag = migration_tag(json_path);
        if (!tag) return;
        // This very file was imported before and only its removal is outstanding. The rows are
        // checked again first, because the JSON may be the last copy of them.
        if (store.get_meta(QString::fromLatin1(JSON_MIGRATED_KEY)) == *tag) {
            if (all_rows_present(store, json_path)) remove_migrated_json(json_path);
            return;
        }
        QStringList paths;
        {
            const plx_json::Value doc = parse_legacy(read_whole_file(json_path));
            if (const plx_json::Object* top = doc.if_object()) {
                for (const auto& member : *top) {
                    const plx_json::Object* o = member.value.if_object();
                    if (!o) continue;
                    store.set(member.key(), plx_cache::entry_from_json(*o));
                    paths << member.key();
                }
                store.commit();
            }
        }
        // A file holding no objects has nothing to count; it is tagged and removed like a finished
        // import.
        if (!paths.isEmpty()) {
            // Counting what is really in the table reveals rows that did not land. With 998 of
            // 1000 present the tag stays unset, so the next launch imports the whole file again.
            const std::int64_t landed = store.count_paths(paths);
            if (landed < paths.size()) {
                PLX_WARNING("JSON cache migration incomplete (%1/%2 rows landed, DB busy?) — keeping the JSON for a "
                            "later retry",
                            landed, paths.size());
                return;
            }
        }
        // The tag is committed before the file is removed. If the removal then fails, the next
        // launch recognises the file and only retries the removal instead of importing old values
        // over newer rows.
        store.set_meta(QString::fromLatin1(JSON_MIGRATED_KEY), *tag);
        store.commit();
        remove_migrated_json(json_path);
    } catch (...) {
        // Swallowed here, so a failed import costs neither the opened store nor the JSON file.
        PLX_EXCEPTION("JSON cache migration failed");
    }
}

// A missing, oversized or unparsable file gives an empty cache, so the fall-back works on a first
// run too.
MemoryCache load_memory_cache(const QString& json_path) {
    try {
        return memory_cache_from_json(read_whole_file(json_path));
    } catch (...) {
        return {};
    }
}

LoadedCache load_cache(const CacheFiles& files) noexcept {
    try {
        _quarantine_check(files);
    } catch (...) {
        // The check only ever moves a damaged file; the opening goes on.
    }
    try {
        try {
            auto store = std::make_unique<HashCache>(files.db_path);
            // Follows the opening, as the file may not exist before it.
            plx_const::_restrict_perms(files.db_path);
            _migrate_json_cache(*store, files.json_path);
            return LoadedCache(std::move(store));
        } catch (const DbError& e) {
            PLX_ERROR("hash cache unavailable, falling back to RAM: %1", e.message());
        } catch (const std::exception& e) {
            PLX_ERROR("hash cache unavailable, falling back to RAM: %1", e);
        }
        // Reached only after a failed opening was logged above; success returns from inside the
        // inner try.
        return LoadedCache(load_memory_cache(files.json_path), files.json_path);
    } catch (...) {
        // Out of memory for the map itself: an empty cache still serves.
        return LoadedCache(MemoryCache(), files.json_path);
    }
}

}  // namespace detail

LoadedCache load_cache() {
    try {
        return detail::load_cache(detail::data_home_cache_files());
    } catch (...) {
        // detail::load_cache() is noexcept, so this catches a failure to work out the file paths.
        // The cache then has no path to save to.
        return LoadedCache(MemoryCache(), QString());
    }
}

// ---- Saving -------------------------------------------------------------------------------

void save_cache(LoadedCache& cache) noexcept {
    try {
        // A null store means the memory fall-back is in use.
        if (HashCache* store = cache.store()) {
            store->commit();
            return;
        }
        QString why;
        // The whole map is written in one go, not only the changed entries. A failure is thrown so
        // that its reason reaches the same log line as any other error.
        if (!plx_const::_atomic_write(cache.json_path(), memory_cache_to_json(*cache.memory()), &why))
            throw std::runtime_error(why.toStdString());
    } catch (...) {
        PLX_EXCEPTION("saving the hash cache failed");
    }
}

}  // namespace plx_persist
