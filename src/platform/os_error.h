#pragma once
// What the operating system said when a file call failed, and the result of
// a file call as a value (no exceptions cross this layer).

#include <QString>

namespace plx_platform {

struct OsError {
    int code = 0;        // errno on POSIX systems; 0 when the call gave none
    int win_error = 0;   // the Windows error code where the call gave one, else 0
    // The file the failed call was about, when the caller named it.
    QString path;
    // The failing facility's own words where it gave some (the desktop's
    // trash, a refusal of ours); empty: the system's words for the code.
    QString message;

    // The facility's words, else the system's own words for the code.
    QString text() const;
    // text(), then ": '<path>'" when a path is known: the error as the log
    // shows it, and as the user reads it once paths are cut to base names.
    QString full_text() const;
    // A copy that names `file`.
    OsError at(const QString& file) const {
        OsError e = *this;
        e.path = file;
        return e;
    }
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
