#pragma once
// Clearing the program's own files from its data home: measuring them,
// sweeping the thumbnail cache, emptying the logs and listing the backups.
// cache_clear_stores.h adds the stores (the hash cache and the
// "never match again" memory) on top of these.
//
// Nothing here reaches outside the data home: no walk follows a symbolic
// link, a link is deleted as a link (never its target), no folder is entered
// through one, and a name that does not survive the trip through text is
// never acted on. No routine raises: what could not be cleared comes back
// as paths. GUI thread (the walks are short: the caches are the program's).

#include "platform/os_error.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace plx_ui {

// How clearing removes a file or an empty folder: the system by default;
// tests put a fake in place (plx_platform::Seam<ClearingFiles>) to play a
// file this system would not let go (Linux deletes an open file).
class ClearingFiles {
public:
    virtual ~ClearingFiles() = default;
    // Removes a name that is not a folder: a link itself, never its target.
    virtual plx_platform::FileResult remove_file(const QString& path);
    // Removes an empty folder; fails for a link and a folder with entries.
    virtual bool remove_folder(const QString& path);
};
ClearingFiles& clearing_files();

// ---- Measuring ----------------------------------------------------------------------

// The size of the entry at `path` as it is (a link's own size); 0 when it is
// missing, a folder or cannot be read.
std::int64_t _cache_file_bytes(const QString& path);
// The total size of the entries under `folder`, subfolders included; 0 when
// the folder is missing or is itself a link.
std::int64_t _cache_dir_bytes(const QString& folder);

// What the clearing dialog shows beside each store, measured now.
struct CacheSizes {
    std::int64_t hash = 0;      // legacy JSON cache + database + "-wal" + "-shm"
    std::int64_t thumbs = 0;    // everything under the thumbnail folder
    std::int64_t results = 0;
    std::int64_t notes = 0;
    std::int64_t backups = 0;   // everything under the backup folder
};
CacheSizes measure_cache_sizes();

// ---- Sweeping ----------------------------------------------------------------------

struct FolderSweep {
    std::int64_t removed = 0;
    std::int64_t freed = 0;   // bytes, each file measured before it went
    QStringList stuck;        // paths that could not be deleted
};
// Deletes every file under the thumbnail cache folder, deepest first, then
// every subfolder left empty; the folder itself stays. A missing folder, or
// one that is a link, gives nothing to do.
FolderSweep wipe_thumb_dir();
// The same sweep of any folder (tests, and the thumbnail folder above).
FolderSweep sweep_folder(const QString& folder);

// Empties the application, debug and deletion logs in place (length 0) and
// deletes their rotated copies (the log's name, a dot, anything). Answers
// how many entries were handled; failures go to `unresolved`. A log that is
// a link is deleted as a link rather than emptied through it.
int _clear_log_files(QStringList* unresolved = nullptr);

// The entries directly in the backup folder that are files or links, in
// name order; subfolders are left alone. Empty when the folder is missing or
// is itself a link.
QStringList backup_files();

// The hash cache's files in clearing order: the legacy JSON cache, the
// database, "-wal", "-shm", ".corrupt" and ".corrupt-flag", then, with
// `with_key`, the key file.
QStringList hash_cache_files(bool with_key);

// True for a name ending "-wal" or "-shm": SQLite's own files, which are
// never overwritten in place.
bool is_sqlite_side_file(const QString& path);

}  // namespace plx_ui
