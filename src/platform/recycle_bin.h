#pragma once
// The system's bin for removed files, behind an interface of our own: the
// freedesktop Trash here (through Qt's move to trash), Windows' Recycle Bin
// where a Windows implementation stands beside it, and fakes in tests (a
// system without a bin, a bin that fails, a Windows bin laid out in a
// temporary folder).
//
// GUI thread (removal, undo and redo run there); nothing here retries, logs
// or decides policy.

#include "platform/os_error.h"

#include <QString>

#include <vector>

namespace plx_platform {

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
    // Freedesktop: the trash folders a file sent from `path` may lie in, the
    // home trash first, then the top-directory trash folders of the path's
    // volume when that is not the home folder's volume. Missing ones too.
    virtual std::vector<TrashFolder> trash_folders_for(const QString& path) = 0;
    // Windows: the "$Recycle.Bin" folder of the volume mounted at `mount`
    // (given with its trailing separator).
    virtual QString recycle_bin_folder(const QString& mount) = 0;
};

// The bin in force: the system's, or a test's fake (Seam<RecycleBin>).
RecycleBin& recycle_bin();

}  // namespace plx_platform
