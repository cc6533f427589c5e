#include "platform/file_copy.h"
#include "platform/stat_detail_linux.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plx_platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool close() {
        if (fd_ < 0) return true;
        const int fd = fd_;
        fd_ = -1;
        // Linux releases the descriptor even when close reports an error.
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The rest of `in` to `out` through a buffer; the error names the side.
FileResult copy_through_buffer(int in, int out, const QString& from, const QString& to) {
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error().at(from);
        }
        if (n == 0) return {};
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return last_os_error().at(to);
            }
            if (w == 0) return OsError{EIO, 0, to};
            done += w;
        }
    }
}

}  // namespace

namespace detail {

bool send_rest(int in, int out, std::int64_t expected) {
    if (in < 0 || out < 0 || expected <= 0) return false;
    // Large steps: the kernel stops at the end of the file anyway.
    constexpr std::size_t step = std::size_t(1) << 30;
    std::int64_t done = 0;
    bool ranged = true;   // copy_file_range until the system refuses it, then sendfile
    for (;;) {
        const ssize_t n = ranged ? ::copy_file_range(in, nullptr, out, nullptr, step, 0) : ::sendfile(out, in, nullptr, step);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0) return done >= expected;
        if (errno == EINTR) continue;
        // Another volume, or a file system that cannot: sendfile copies
        // between any two files, once nothing was copied the first way.
        if (ranged && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            ranged = false;
            continue;
        }
        return false;
    }
}

}  // namespace detail

FileResult copy_to_new_file(const QString& from, const QString& to, EntryStatus* made) {
    const QByteArray to_native = QFile::encodeName(to);
    // O_NONBLOCK keeps a named pipe planted under the name from holding the
    // open; anything but a regular file is refused before a byte is read.
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) return last_os_error().at(from);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return last_os_error().at(from);
    if (!S_ISREG(st.st_mode)) return OsError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, 0, from};
    // Regular files read alike with O_NONBLOCK set; it stays.

    Fd out(::open(to_native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return last_os_error().at(to);
    auto fail = [&](const OsError& e) {
        out.close();
        ::unlink(to_native.constData());
        return FileResult(e);
    };
    if (!detail::send_rest(in.get(), out.get(), std::int64_t(st.st_size)))
        if (FileResult r = copy_through_buffer(in.get(), out.get(), from, to); !r) return fail(r.error());
    // Mode and times are the last changes to the new file, made through it.
    // Neither fails the copy: some file systems (FAT on a stick) hold no
    // permission bits and refuse them.
    if (st.st_mode & 07777) ::fchmod(out.get(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (made) {
        struct stat now {};
        if (::fstat(out.get(), &now) != 0) return fail(last_os_error().at(to));
        *made = detail::status_from(now);
    }
    if (!out.close()) return fail(last_os_error().at(to));
    return {};
}

}  // namespace plx_platform
