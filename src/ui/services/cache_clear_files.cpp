// The file side of clearing: one walk that never follows a link, used to
// measure and to sweep; the logs; the backups. A link met anywhere is an
// entry of its own (measured and deleted as itself); only real folders are
// entered, so nothing outside the folder being cleared is ever reached.

#include "ui/services/cache_clear.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/path_text.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/seam.h"
#include "store/key_file.h"
#include "store/store_connection.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace plx_ui {

plx_platform::FileResult ClearingFiles::remove_file(const QString& path) { return plx_platform::remove_file(path); }

bool ClearingFiles::remove_folder(const QString& path) {
    // rmdir never follows a final link: a link to a folder fails as not a folder.
    return QDir().rmdir(path);
}

ClearingFiles& clearing_files() { return plx_platform::Seam<ClearingFiles>::get<ClearingFiles>(); }

namespace {

using plx_platform::EntryType;

// Deeper folders than this are left as they are (the caches are flat).
constexpr int MAX_DEPTH = 64;

struct Entry {
    QString path;
    EntryType type;
    std::int64_t size;
    bool actionable;   // its name survives the trip through text, and it lies within the depth
};

std::optional<plx_platform::EntryStatus> status_of(const QString& path) {
    return plx_platform::entry_status(path, /*follow=*/false);
}

// Calls `visit` for every entry under `folder`, the entries of a subfolder
// before the subfolder itself. False when some folder could not be listed.
bool walk_bottom_up(const QString& folder, int depth, const std::function<void(const Entry&)>& visit) {
    auto& access = plx_platform::folder_access();
    std::vector<Entry> entries;
    {
        plx_platform::OsError error;
        auto listing = access.list(folder, /*follow_link=*/false, &error);
        if (!listing) return false;
        entries.reserve(listing->size());
        for (std::size_t i = 0; i < listing->size(); ++i) {
            const auto st = access.status_in(*listing, folder, i, /*follow=*/false, &error);
            if (!st) continue;   // gone since the listing
            const QByteArrayView raw = listing->name(i);
            const QString name = QFile::decodeName(raw.toByteArray());
            const bool round_trips = QFile::encodeName(name) == raw;
            entries.push_back(Entry{folder + u'/' + name, st->type, st->size, round_trips});
        }
    }   // the folder is closed before its subfolders are opened
    bool complete = true;
    for (Entry& e : entries) {
        if (e.type == EntryType::Directory) {
            if (e.actionable && depth < MAX_DEPTH) complete = walk_bottom_up(e.path, depth + 1, visit) && complete;
            else e.actionable = false;
        }
        visit(e);
    }
    return complete;
}

// The folder itself is walked only when it is a real folder, never a link.
bool is_real_folder(const QString& folder) {
    const auto st = status_of(folder);
    return st && st->type == EntryType::Directory;
}

}  // namespace

// ---- Measuring ----------------------------------------------------------------------

std::int64_t _cache_file_bytes(const QString& path) {
    if (path.isEmpty()) return 0;
    const auto st = status_of(path);
    if (!st || st->type == EntryType::Directory) return 0;
    return std::max<std::int64_t>(0, st->size);
}

std::int64_t _cache_dir_bytes(const QString& folder) {
    if (folder.isEmpty() || !is_real_folder(folder)) return 0;
    std::int64_t total = 0;
    walk_bottom_up(folder, 0, [&total](const Entry& e) {
        if (e.type != EntryType::Directory) total += std::max<std::int64_t>(0, e.size);
    });
    return total;
}

QStringList hash_cache_files(bool with_key) {
    const QString& db = plx_const::CACHE_DB_PATH();
    QStringList files{plx_const::CACHE_PATH(), db, db + QLatin1String("-wal"), db + QLatin1String("-shm"),
                      db + QLatin1String(plx_cache::CACHE_CORRUPT_SUFFIX),
                      db + QLatin1String(plx_cache::CORRUPT_FLAG_SUFFIX)};
    if (with_key) files << db + QLatin1String(plx_cache::CACHE_KEY_SUFFIX);
    return files;
}

bool is_sqlite_side_file(const QString& path) {
    return path.endsWith(QLatin1String("-wal")) || path.endsWith(QLatin1String("-shm"));
}

CacheSizes measure_cache_sizes() {
    CacheSizes sizes;
    const QStringList hash = hash_cache_files(false).mid(0, 4);   // the key and damaged copies are not counted
    for (const QString& f : hash) sizes.hash += _cache_file_bytes(f);
    sizes.thumbs = _cache_dir_bytes(plx_const::THUMB_DIR());
    sizes.results = _cache_file_bytes(plx_const::RESULTS_PATH());
    sizes.notes = _cache_file_bytes(plx_const::NOTES_PATH());
    sizes.backups = _cache_dir_bytes(plx_const::BACKUP_DIR());
    return sizes;
}

// ---- Sweeping ----------------------------------------------------------------------

FolderSweep sweep_folder(const QString& folder) {
    FolderSweep sweep;
    try {
        const auto st = status_of(folder);
        if (!st) return sweep;
        if (st->type != EntryType::Directory) {
            PLX_WARNING("[clear] %1 is not a folder of its own (a link?) — left as it is", folder);
            return sweep;
        }
        ClearingFiles& files = clearing_files();
        walk_bottom_up(folder, 0, [&](const Entry& e) {
            if (e.type == EntryType::Directory) {
                if (e.actionable) files.remove_folder(e.path);   // fails while something stayed in it
                else sweep.stuck << e.path;
                return;
            }
            if (!e.actionable || !files.remove_file(e.path)) {
                sweep.stuck << e.path;
                return;
            }
            ++sweep.removed;
            sweep.freed += std::max<std::int64_t>(0, e.size);
        });
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not sweep the thumbnail cache");
    }
    return sweep;
}

FolderSweep wipe_thumb_dir() { return sweep_folder(plx_const::THUMB_DIR()); }

namespace {

// Empties a log in place without following a link.
bool empty_in_place(const QString& path) {
    plx_platform::NativeFile file;
    if (!plx_platform::NativeFile::open_existing_rw(path, &file)) return false;
    return bool(file.truncate(0));
}

}  // namespace

int _clear_log_files(QStringList* unresolved) {
    int handled = 0;
    QSet<QString> seen;
    auto& access = plx_platform::folder_access();
    for (const QString& log : {plx_const::APP_LOG_PATH(), plx_const::DEBUG_LOG_PATH(), plx_const::LOG_PATH()}) {
        const QString folder = plx_const::folder_part(log);
        const QString name = plx_const::base_name(log);
        const QString rotated = name + u'.';
        plx_platform::OsError error;
        // The data home itself may be a link the user made: it is listed as the folder it is.
        auto listing = access.list(folder, /*follow_link=*/true, &error);
        if (!listing) continue;
        for (std::size_t i = 0; i < listing->size(); ++i) {
            const QByteArrayView raw = listing->name(i);
            const QString entry = QFile::decodeName(raw.toByteArray());
            if (QFile::encodeName(entry) != raw) continue;   // not a name of ours
            const bool is_log = entry == name;
            if (!is_log && !entry.startsWith(rotated)) continue;
            const QString path = folder + u'/' + entry;
            if (seen.contains(path)) continue;
            seen.insert(path);
            const auto st = access.status_in(*listing, folder, i, /*follow=*/false, &error);
            if (!st || st->type == EntryType::Directory) continue;
            const bool done = is_log && st->type == EntryType::Regular ? empty_in_place(path)
                                                                       : bool(clearing_files().remove_file(path));
            if (done) ++handled;
            else if (unresolved) *unresolved << path;
        }
    }
    return handled;
}

QStringList backup_files() {
    const QString& folder = plx_const::BACKUP_DIR();
    QStringList files;
    if (!is_real_folder(folder)) return files;
    auto& access = plx_platform::folder_access();
    plx_platform::OsError error;
    auto listing = access.list(folder, /*follow_link=*/false, &error);
    if (!listing) return files;
    for (std::size_t i = 0; i < listing->size(); ++i) {
        const QByteArrayView raw = listing->name(i);
        const QString name = QFile::decodeName(raw.toByteArray());
        if (QFile::encodeName(name) != raw) continue;
        const auto st = access.status_in(*listing, folder, i, /*follow=*/false, &error);
        if (st && (st->type == EntryType::Regular || st->type == EntryType::Symlink)) files << folder + u'/' + name;
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace plx_ui
