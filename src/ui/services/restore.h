#pragma once
// Bringing removed files back: from the quarantine folder by name, guided by
// the quarantine index, and from the bin by its own records (freedesktop
// ".trashinfo" files here, Windows' "$I" records where the bin is laid out
// that way). Nothing here ever overwrites: a place that is taken stays as it
// is, and the file stays where it was.
//
// GUI thread. Failures are per file (lists, log lines); nothing is raised.

#include "platform/held_folders.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plx_ui {

// One file of the quarantine folder and where it came from.
struct QuarantineItem {
    QString path;     // inside the quarantine folder
    QString origin;   // empty when the index does not know it
    // The identity of the folder it left; not known for an older record.
    plx_platform::FolderId origin_folder;
    friend bool operator==(const QuarantineItem&, const QuarantineItem&) = default;
};

// The quarantined files (regular files; the index and its set-aside copies
// left out), sorted by name in code-point order, with their origins. Index
// members whose files are gone are pruned from the index on the way.
std::vector<QuarantineItem> quarantined_files();

struct RestoreOutcome {
    QStringList restored;   // the paths the files have now
    QStringList skipped;    // quarantine paths left in place (origin unknown or taken, no fallback)
    QStringList failed;     // quarantine paths that could not be moved
};
// Asked before each item with (index, total); false stops the run, and the
// items from there on stay in the quarantine and in no list.
using RestoreTick = std::function<bool(int index, int total)>;

// Moves quarantined files home: to the origin when it is free, else (and for
// an unknown origin, or when the move home fails) under a free name in
// `fallback` when one is given. The index loses the members of restored files.
// A file goes home only into the folder it left (its recorded identity; for
// an older record, a folder with no link on the way), made again when it is
// missing; otherwise the move home fails.
RestoreOutcome restore_quarantined(const std::vector<QuarantineItem>& items, const QString& fallback = {},
                                   const RestoreTick& tick = {});

// The path's folder part is not empty and is not an existing folder (an
// unplugged drive, an offline share, a removed folder).
bool _restore_source_is_unreachable(const QString& path);

// What a removed file was when it went to the bin.
struct BinIdentity {
    std::uint64_t device = 0;   // its file number, on that device
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    double mtime = 0.0;         // seconds
};

// How one requested path fared in a pull from the bin.
struct BinPulled {
    bool back = false;          // it is back at its path
    bool seen = false;          // some record names it
    std::int64_t size = -1;     // its size, when it came back by its identity
    // The folder it left is not what its path leads to now (a link, another
    // folder): it stays in the bin.
    bool refused = false;
};

// Pulls the requested paths back out of the bin, newest record of a path
// first, and answers the paths that are back in the order they came back.
// `seen` (when given) gains the key of every requested path that some record
// names, also when it could not come back (its place was taken again).
// `known` (one per path, in the same order; nullopt where not known) spares
// reading the records: a file that lies in the bin under its own name, is
// still the same file (device, number, size and time) and has its record
// beside it is renamed back and that record removed; every other path is
// looked up in the records. `pulled` (when given) gets one answer per path,
// in the same order; a path asked twice shares one answer. `keys` (when
// given, one per path in the same order) are the paths' normpath_key()s,
// which the caller already made.
QStringList restore_from_trash(const QStringList& paths, QSet<QString>* seen = nullptr,
                               const std::vector<std::optional<BinIdentity>>* known = nullptr,
                               std::vector<BinPulled>* pulled = nullptr, const QStringList* keys = nullptr);

struct TrashPullOptions {
    // One per path, in the same order: what each file was when it went
    // (nullopt where not known); see above.
    const std::vector<std::optional<BinIdentity>>* known = nullptr;
    // One per path, in the same order: the paths' normpath_key()s.
    const QStringList* keys = nullptr;
    // The identities of the folders the files left (and of those above):
    // each file goes back only into that very folder, reached without
    // following a link that does not lead there, and made again when it is
    // missing. Nothing recorded: only where no link lies on the way.
    plx_platform::RecordedFolders folders;
    // Asked before each file or record with (files settled, files asked);
    // false stops the pull, and what is left stays in the bin.
    RestoreTick tick;
    // Runs every few milliseconds while the pull waits for work it cannot
    // stop (the records it removes on a thread of its own).
    std::function<void()> meanwhile;
    // Set when the tick stopped the pull before every path was settled.
    bool* stopped = nullptr;
};

// The pull with its options. The files and the records are named inside the
// trash folders held open (RecycleBin::open_trash_folders_for), never by a
// path again.
QStringList restore_from_trash(const QStringList& paths, QSet<QString>* seen, std::vector<BinPulled>* pulled,
                               const TrashPullOptions& options);

// The bytes with every "%" and two hex digits decoded, then read as UTF-8
// (invalid sequences become U+FFFD). A "%" without two hex digits stays.
QString _unpercent(QByteArrayView bytes);

// At most this many bytes of one bin record are read.
inline constexpr qsizetype BIN_RECORD_READ_LIMIT = 70'000;

namespace detail {
// The bytes of _unpercent before they are read as text.
QByteArray unpercent_bytes(QByteArrayView bytes);
// The former paths a trash record's "Path=" value may stand for, in the
// order to try them: percent-escaped as the format wants, or written as it
// stands by trash writers that escape nothing.
QList<QByteArray> trash_record_paths(const QByteArray& value);
// The former path in a Windows "$I" record (at most BIN_RECORD_READ_LIMIT
// bytes of it), or nothing: shorter than 28 bytes, a path length outside
// 1..32,768 or beyond the bytes given, or an empty path. Code units that are not valid
// UTF-16 are dropped; the path ends at the first NUL.
std::optional<QString> parse_recycle_record(QByteArrayView bytes);
}  // namespace detail

}  // namespace plx_ui
