#pragma once
// The system's bin for removed files, behind an interface of our own: the
// freedesktop Trash here (written by this program: a record first, then the
// file), Windows' Recycle Bin where a Windows implementation stands beside
// it, and fakes in tests (a system without a bin, a bin that fails, a
// Windows bin laid out in a temporary folder).
//
// GUI thread (removal, undo and redo run there); nothing here retries, logs
// or decides policy.

#include "platform/os_error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace plx_platform {

class OpenFolder;
struct EntryStatus;

// How the bin lies on disk, for reading files back out of it.
enum class BinLayout {
    None,                // nothing the program can read back
    FreedesktopTrash,    // trash folders holding "files" and "info"
    WindowsRecycleBin,   // "$Recycle.Bin" at each volume's mount point
};

// One freedesktop trash folder and the top folder of its volume, against
// which a relative "Path=" line is read (empty for the home trash, whose
// lines are absolute).
struct TrashFolder {
    QString path;
    QString top_dir;
    friend bool operator==(const TrashFolder&, const TrashFolder&) = default;
};

// A trash folder held open to read its records and take files back out:
// its "info" and "files" folders, reached and checked once, so that each
// record and each file is named inside them, never by a path again.
struct OpenTrash {
    TrashFolder where;
    std::shared_ptr<const OpenFolder> files;
    std::shared_ptr<const OpenFolder> info;
};

class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    // Whether files can be handed to the bin at all.
    virtual bool available() = 0;
    virtual BinLayout layout() = 0;
    // Hands the file at the absolute `path` to the bin. On success the file
    // lies in the bin and *landed (when given) says where; on failure it is
    // where it was, and the error names it.
    virtual FileResult send(const QString& path, QString* landed) = 0;
    // The same for the entry `name` of an open folder, which `path` names:
    // the entry is moved from that folder, whatever its path leads to by now.
    // A bin that cannot act on an open folder hands over `path`. `own`, when
    // given, is the entry's status (a link not followed) as just read.
    virtual FileResult send_at(const OpenFolder& folder, const QByteArray& name, const QString& path, QString* landed,
                               const EntryStatus* own = nullptr);
    // Whether a file at `path` would lie in a bin that only this user can
    // read and change. False for a volume whose shared trash folder fails
    // its checks (the file belongs in the quarantine then). Creates nothing.
    virtual bool keeps_safely(const QString& path);
    // Forces the records written since the last call to the device; the end
    // of a batch calls it. With `wait` false the forcing goes on on a thread
    // of its own and the call returns at once (a whole-disk sync can take
    // seconds on a busy disk). Nothing to do for a bin that writes none.
    virtual FileResult flush(bool wait = true);
    // Freedesktop: the trash folders a file sent from `path` may lie in, the
    // home trash first, then the top-directory trash folders of the path's
    // volume when that is not the home folder's volume. Missing ones too;
    // one that is there but fails the checks of a trash folder is left out.
    virtual std::vector<TrashFolder> trash_folders_for(const QString& path) = 0;
    // The trash folders of trash_folders_for(path) that are there and pass
    // the checks of a trash folder, held open. Here: each of them opened by
    // its path (the folders a test lays out).
    virtual std::vector<OpenTrash> open_trash_folders_for(const QString& path);
    // Windows: the "$Recycle.Bin" folder of the volume mounted at `mount`
    // (given with its trailing separator).
    virtual QString recycle_bin_folder(const QString& mount) = 0;
};

// The bin in force: the system's, or a test's fake (Seam<RecycleBin>).
RecycleBin& recycle_bin();

namespace detail {
// The bytes of a path as a trash record's "Path=" value: every byte but
// letters, digits, "/" and "-_.!~*'()" as "%" and two upper-case hex digits.
QByteArray trash_path_escaped(const QByteArray& native_path);
}  // namespace detail

}  // namespace plx_platform
