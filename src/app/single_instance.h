#pragma once
// One running window per user: a QLockFile in the data home; when the home
// cannot be written, in $XDG_RUNTIME_DIR, else in the user's own sub-folder
// of the temporary folder (never the shared folder itself, where another
// user could make the lock first). Qt's lock file records its
// holder; a lock whose holder is gone is taken over only through QLockFile's
// own stale test, which on this system also refuses a file another live
// process holds its lock on, so the program never deletes a live copy's lock.

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

namespace plovex {

inline constexpr int LOCK_STALE_MS = 8000;
inline constexpr int LOCK_TRY_MS = 300;

// "plovex.<uid>.lock" here ("plovex.lock" where users have no numeric id).
QString lock_file_name();
// The data home when it can be written, else $XDG_RUNTIME_DIR when it is the
// user's own, else the user's own "plovex-<uid>" in the temporary folder
// (made when missing), with a warning that a copy started with another TMP
// would not be refused. When even that is not the user's own (another user
// made it first), an empty path: no folder can hold the lock.
// `home_writable` null: plx_const::home_is_writable.
QString lock_folder(const std::function<bool()>& home_writable = {});

struct InstanceLock {
    std::unique_ptr<QLockFile> file;   // locked when `taken`; none with `no_place`
    QString path;
    bool taken = false;
    // No folder of the user's own could hold it: the program runs without one.
    bool no_place = false;
    QLockFile::LockError error = QLockFile::NoError;
    // The holder as Qt recorded it; pid 0 when Qt cannot read it.
    qint64 pid = 0;
    QString host, app;
};
// Tries for at most LOCK_TRY_MS to lock `folder`/lock_file_name(). A folder
// that is not the user's own (plx_const::is_own_folder) is not used: the
// lock is then not taken, with PermissionError and no holder. An empty
// `folder` (lock_folder found none) takes nothing and sets `no_place`.
InstanceLock take_instance_lock(const QString& folder);

// Qt's name of the error ("LockFailedError", …).
QString lock_error_name(QLockFile::LockError error);

}  // namespace plovex
