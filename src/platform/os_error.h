#pragma once
// What the operating system said when a file call failed, and the result of
// a file call as a value (no exceptions cross this layer).

#include <QString>

namespace plx_platform {

struct OsError {
    int code = 0;        // errno on POSIX systems; 0 when the call gave none
    int win_error = 0;   // the Windows error code where the call gave one, else 0

    // The system's own words for the error (for the log, not for the user).
    QString text() const;
    // Access refused: EACCES or EPERM, or Windows errors 5, 32 and 33 (a file
    // held open by another process shows as refused access on Windows).
    bool is_permission_failure() const;
    bool is_missing() const;   // ENOENT (Windows errors 2 and 3)
    bool is_exists() const;    // EEXIST (Windows errors 80 and 183)
};

// The error of the last failed system call on this thread.
OsError last_os_error();

// Success, or the error that stopped a file call.
class FileResult {
public:
    FileResult() = default;   // success
    FileResult(OsError error) : error_(error), ok_(false) {}   // NOLINT: a failure converts
    static FileResult from_errno() { return FileResult(last_os_error()); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Meaningful only when !ok().
    const OsError& error() const { return error_; }

private:
    OsError error_;
    bool ok_ = true;
};

}  // namespace plx_platform
