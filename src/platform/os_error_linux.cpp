/*
 * Turns the error codes of failed calls into words and into the few classes callers branch on.
 * Either code field can decide a class.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace plx_platform {

QString OsError::text() const {
    if (!message.isEmpty()) return message;
    if (code != 0) return QString::fromLocal8Bit(std::strerror(code));
    if (win_error != 0) return QStringLiteral("Windows error %1").arg(win_error);
    return QStringLiteral("unknown error");
}

QString OsError::full_text() const {
    if (path.isEmpty()) return text();
    // ENOENT with path "/a/b" reads "No such file or directory: '/a/b'".
    return text() + QStringLiteral(": '") + path + u'\'';
}

bool OsError::is_permission_failure() const {
    return code == EACCES || code == EPERM || win_error == 5 || win_error == 32 || win_error == 33;
}

bool OsError::is_missing() const { return code == ENOENT || win_error == 2 || win_error == 3; }

bool OsError::is_exists() const { return code == EEXIST || win_error == 80 || win_error == 183; }

// Call it right after the failure: a later library call may overwrite errno.
OsError last_os_error() { return OsError{errno, 0}; }

}  // namespace plx_platform
