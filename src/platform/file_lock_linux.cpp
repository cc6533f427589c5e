#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plx_platform {
namespace {

// Open-file-description locks: owned by the open file, not by the process,
// so two opens in one process conflict, and closing some other descriptor of
// the same file (as SQLite does with its own) releases nothing.
FileResult set_lock(int fd, FileLock::Mode mode) {
    struct flock request {};
    request.l_type = mode == FileLock::Mode::Exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0;   // the whole file
    while (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return FileResult(OsError{EWOULDBLOCK, 0});
        return FileResult::from_errno();
    }
    return {};
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), mode_(other.mode_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        mode_ = other.mode_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

FileResult FileLock::try_take(const QString& path, Mode mode, FileLock* out) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return FileResult::from_errno();
    if (FileResult r = set_lock(fd, mode); !r) {
        ::close(fd);
        return r;
    }
    out->release();
    out->fd_ = fd;
    out->mode_ = mode;
    return {};
}

FileResult FileLock::try_switch(Mode mode) {
    if (fd_ < 0) return FileResult(OsError{EBADF, 0});
    if (FileResult r = set_lock(fd_, mode); !r) return r;
    mode_ = mode;
    return {};
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileLock::is_contention(const OsError& error) { return error.code == EWOULDBLOCK; }

}  // namespace plx_platform
