#include "platform/recycle_bin.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <unistd.h>

namespace plx_platform {
namespace {

// Where Qt's move to trash puts files from the home folder's volume.
QString home_trash() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Trash"));
}

// Makes a folder owner-only when this call created it.
FileResult make_private_folder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return {};
    if (!QDir().mkdir(folder)) {
        if (QFileInfo(folder).isDir()) return {};   // made in between
        const int err = errno;
        return FileResult(OsError{err != 0 ? err : EACCES, 0, folder});
    }
    return set_mode(folder, 0700);
}

// Qt falls back to "files" and "info" in the current folder when the data
// folder is missing, and says the move worked. The home trash is therefore
// made before every hand-over, and where the file landed is checked after.
FileResult ensure_home_trash() {
    const QString trash = home_trash();
    const QString data = QFileInfo(trash).path();
    if (!QFileInfo(data).isDir() && !QDir().mkpath(data)) {
        const int err = errno;
        return FileResult(OsError{err != 0 ? err : EACCES, 0, data});
    }
    for (const QString& folder :
         {trash, QDir(trash).filePath(QStringLiteral("files")), QDir(trash).filePath(QStringLiteral("info"))})
        if (FileResult r = make_private_folder(folder); !r) return r;
    return {};
}

// The nearest folder of `path` that exists: a removed file's volume is its
// folder's, and QStorageInfo of a missing path is invalid.
QString nearest_existing(const QString& path) {
    QString p = QDir::cleanPath(path);
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        const QString up = QFileInfo(p).path();
        if (up == p) break;
        p = up;
    }
    return p;
}

bool lies_in_files_of(const QString& landed, const std::vector<TrashFolder>& folders) {
    const QString clean = QDir::cleanPath(landed);
    for (const TrashFolder& t : folders) {
        const QString files = QDir::cleanPath(QDir(t.path).filePath(QStringLiteral("files"))) + u'/';
        if (clean.startsWith(files) && clean.indexOf(u'/', files.size()) < 0) return true;
    }
    return false;
}

class FreedesktopTrash final : public RecycleBin {
public:
    bool available() override { return true; }
    BinLayout layout() override { return BinLayout::FreedesktopTrash; }

    FileResult send(const QString& path, QString* landed) override {
        if (FileResult r = ensure_home_trash(); !r) {
            // Worded as the trash's trouble, not the file's: the file itself
            // may well be removable.
            OsError e{0, 0, path};
            e.message = QStringLiteral("the trash folder %1 cannot be made: %2").arg(home_trash(), r.error().text());
            return FileResult(e);
        }
        errno = 0;
        QFile file(path);
        if (!file.moveToTrash()) {
            const int err = errno;
            OsError e{err, 0, path};
            if (err == 0) e.message = file.errorString();
            return FileResult(e);
        }
        const QString where = file.fileName();
        if (!lies_in_files_of(where, trash_folders_for(path))) return put_back(path, where);
        if (landed) *landed = where;
        return {};
    }

    std::vector<TrashFolder> trash_folders_for(const QString& path) override {
        std::vector<TrashFolder> out{{home_trash(), {}}};
        // As Qt decides: a file on another volume than the home folder goes
        // to that volume's top-directory trash when one can be had. Device
        // numbers settle the common case; the mount table is read only for
        // a file on another device.
        const QString near = nearest_existing(path);
        const auto near_st = entry_status(near, true);
        const auto home_st = entry_status(QDir::homePath(), true);
        if (near_st && home_st && near_st->id.device == home_st->id.device) return out;
        const QStorageInfo source(near);
        if (source.isValid() && source != QStorageInfo(QDir::home())) {
            const QDir top(source.rootPath());
            const QString uid = QString::number(::getuid());
            out.push_back({top.filePath(QStringLiteral(".Trash/") + uid), source.rootPath()});
            out.push_back({top.filePath(QStringLiteral(".Trash-") + uid), source.rootPath()});
        }
        return out;
    }

    QString recycle_bin_folder(const QString&) override { return {}; }

private:
    // The file went somewhere that is no trash folder: it goes back where it
    // was, never over a file that took its place, and the hand-over failed.
    static FileResult put_back(const QString& path, const QString& where) {
        const QFileInfo landed(where);
        const QString info = QDir(landed.path()).filePath(QStringLiteral("../info/") + landed.fileName() +
                                                          QStringLiteral(".trashinfo"));
        OsError e{EIO, 0, path};
        if (FileResult back = rename_no_replace(where, path); back) {
            remove_file(QDir::cleanPath(info));
            e.message = QStringLiteral("the trash put the file outside its trash folders; it was moved back");
        } else {
            e.message = QStringLiteral("the trash put the file outside its trash folders, at %1, and it could not be "
                                       "moved back: %2")
                            .arg(where, back.error().text());
        }
        return FileResult(e);
    }
};

}  // namespace

RecycleBin& recycle_bin() { return Seam<RecycleBin>::get<FreedesktopTrash>(); }

}  // namespace plx_platform
