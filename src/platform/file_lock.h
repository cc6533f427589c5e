#pragma once
// A lock that processes share through a lock file: any number of holders of
// the shared form, or a single holder of the exclusive form. Each FileLock
// object is a holder of its own, also against other objects of the same
// process, so two connections of one process keep each other out as two
// processes would. The lock ends with its object (or a crash of its
// process); the lock file itself stays, since removing it would let two
// processes lock two different files of one name.

#include "platform/os_error.h"

#include <QString>

namespace plx_platform {

class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    FileLock() = default;   // holds nothing
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Takes the lock of the file at `path` (made when absent, mode 0600,
    // never through a symbolic link) without waiting. Fails with a
    // contention error (is_contention) while another holder is in the way.
    static FileResult try_take(const QString& path, Mode mode, FileLock* out);
    // Switches a held lock to `mode` in one step, never letting go in
    // between. Giving up exclusivity always works; asking for it fails with
    // a contention error while another holder is in the way, and the lock
    // stays as it was.
    FileResult try_switch(Mode mode);

    bool is_held() const { return fd_ >= 0; }
    Mode mode() const { return mode_; }
    void release();

    // The failure of a take or switch that waiting might clear.
    static bool is_contention(const OsError& error);

private:
    int fd_ = -1;
    Mode mode_ = Mode::Shared;
};

}  // namespace plx_platform
