#pragma once
// One running window per user: a QLockFile in the data home (the temporary
// folder when the home cannot be written). Qt's lock file records its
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
// The data home when it can be written, else the temporary folder (with a
// warning that a copy started with another TMP would not be refused).
// `home_writable` null: plx_const::home_is_writable.
QString lock_folder(const std::function<bool()>& home_writable = {});

struct InstanceLock {
    std::unique_ptr<QLockFile> file;   // locked when `taken`
    QString path;
    bool taken = false;
    QLockFile::LockError error = QLockFile::NoError;
    // The holder as Qt recorded it; pid 0 when Qt cannot read it.
    qint64 pid = 0;
    QString host, app;
};
// Tries for at most LOCK_TRY_MS to lock `folder`/lock_file_name().
InstanceLock take_instance_lock(const QString& folder);

// Qt's name of the error ("LockFailedError", …).
QString lock_error_name(QLockFile::LockError error);

}  // namespace plovex
