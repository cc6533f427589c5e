#include "app/single_instance.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "platform/file_identity.h"
#include "platform/files.h"

#include <QDir>

#include <unistd.h>

namespace plovex {

QString lock_file_name() { return QStringLiteral("plovex.%1.lock").arg(::getuid()); }

QString lock_folder(const std::function<bool()>& home_writable) {
    bool writable = false;
    try {
        writable = home_writable ? home_writable() : plx_const::home_is_writable();
    } catch (...) {
    }
    if (writable) return plx_const::HOME_DIR();
    // Never the shared temporary folder itself: another user could make the
    // lock file there first and so refuse every start.
    QString folder;
    if (const std::optional<QString> runtime = plx_const::runtime_dir()) folder = *runtime;
    else if (const std::optional<QString> own = plx_const::private_temp_dir()) folder = *own;
    if (folder.isEmpty()) {
        // Another user made the user's folder in the temporary folder first:
        // a lock there would be theirs to refuse or to read, and any other
        // fixed name they could make first too.
        PLX_WARNING("no folder of this user's alone can hold the single-instance lock (%1 is not the user's own) — "
                    "this copy runs without it, so a second copy would not be refused",
                    plx_const::private_temp_dir_path());
        return {};
    }
    PLX_WARNING("single-instance lock falls back to %1 — the home directory cannot hold it, so a second copy "
                "started with a different TMP would not be refused",
                folder);
    return folder;
}

InstanceLock take_instance_lock(const QString& folder) {
    InstanceLock out;
    if (folder.isEmpty()) {
        out.no_place = true;
        return out;
    }
    out.path = QDir(folder).filePath(lock_file_name());
    out.file = std::make_unique<QLockFile>(out.path);
    out.file->setStaleLockTime(LOCK_STALE_MS);
    QString why;
    if (!plx_const::is_own_folder(folder, &why)) {
        PLX_WARNING("the single-instance lock is not taken in %1: %2", folder, why);
        out.error = QLockFile::PermissionError;
        return out;
    }
    // A link, a pipe or another user's file at the lock's name (left in a
    // home that was once open to others) is not a lock of this program's:
    // Qt would read it, and follow or wait on it. It is removed as the name
    // it is; the folder is the user's own, so nothing else can be reached.
    if (const auto st = plx_platform::entry_status(out.path, /*follow=*/false);
        st && (st->type != plx_platform::EntryType::Regular || !st->owned_by_current_user) &&
        st->type != plx_platform::EntryType::Directory) {
        PLX_WARNING("[launch] %1 is not a lock file of this user's — removed", out.path);
        plx_platform::remove_file(out.path);
    }
    out.taken = out.file->tryLock(LOCK_TRY_MS);
    if (out.taken) return out;
    out.error = out.file->error();
    if (!out.file->getLockInfo(&out.pid, &out.host, &out.app)) {
        out.pid = 0;
        out.host.clear();
        out.app.clear();
    }
    return out;
}

QString lock_error_name(QLockFile::LockError error) {
    switch (error) {
    case QLockFile::NoError: return QStringLiteral("NoError");
    case QLockFile::LockFailedError: return QStringLiteral("LockFailedError");
    case QLockFile::PermissionError: return QStringLiteral("PermissionError");
    case QLockFile::UnknownError: return QStringLiteral("UnknownError");
    }
    return QStringLiteral("LockError(%1)").arg(int(error));
}

}  // namespace plovex
