#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "platform/stat_detail_linux.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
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
    void reset(int fd) {
        close();
        fd_ = fd;
    }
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

namespace {

// `from` opened for a copy, with its status: regular files only.
FileResult open_source(const QString& from, Fd& in, struct stat& st) {
    // O_NONBLOCK keeps a named pipe planted under the name from holding the
    // open; anything but a regular file is refused before a byte is read.
    // Regular files read alike with it set; it stays.
    in.reset(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) return last_os_error().at(from);
    if (::fstat(in.get(), &st) != 0) return last_os_error().at(from);
    if (!S_ISREG(st.st_mode)) return OsError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, 0, from};
    return {};
}

// Every byte of `in` into `out`, then `st`'s permission bits and times, the
// last changes to the new file, made through it. Neither of those fails the
// copy: some file systems (FAT on a stick) hold no permission bits and
// refuse them.
FileResult fill(int in, int out, const struct stat& st, const QString& from, const QString& to) {
    if (!detail::send_rest(in, out, std::int64_t(st.st_size)))
        if (FileResult r = copy_through_buffer(in, out, from, to); !r) return r;
    if (st.st_mode & 07777) ::fchmod(out, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    return {};
}

// The folder part of a native path ("." for a bare name).
QByteArray folder_of(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

}  // namespace

int UnnamedFiles::open_in(const QByteArray& folder) {
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

UnnamedFiles& unnamed_files() { return Seam<UnnamedFiles>::get<UnnamedFiles>(); }

namespace {

// A second descriptor of the open `source` (sharing its position), with its
// status: regular files only.
FileResult take_source(const NativeFile& source, const QString& from, Fd& in, struct stat& st) {
    in.reset(::fcntl(source.native_handle(), F_DUPFD_CLOEXEC, 0));
    // From the start, also when an earlier try read some of it.
    if (in.get() < 0 || ::lseek(in.get(), 0, SEEK_SET) != 0) return last_os_error().at(from);
    if (::fstat(in.get(), &st) != 0) return last_os_error().at(from);
    if (!S_ISREG(st.st_mode)) return OsError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, 0, from};
    return {};
}

FileResult new_file_from(int in, const struct stat& st, const QString& from, const QString& to, EntryStatus* made) {
    const QByteArray to_native = QFile::encodeName(to);
    Fd out(::open(to_native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return last_os_error().at(to);
    auto fail = [&](const OsError& e) {
        out.close();
        ::unlink(to_native.constData());
        return FileResult(e);
    };
    if (FileResult r = fill(in, out.get(), st, from, to); !r) return fail(r.error());
    if (made) {
        struct stat now {};
        if (::fstat(out.get(), &now) != 0) return fail(last_os_error().at(to));
        *made = detail::status_from(now);
    }
    if (!out.close()) return fail(last_os_error().at(to));
    return {};
}

std::optional<FileResult> new_name_from(int in, const struct stat& st, const QString& from, const QString& to,
                                        EntryStatus* made) {
    const QByteArray to_native = QFile::encodeName(to);
    // Closing the unnamed file on any failure frees it; there is no name to
    // remove.
    Fd out(unnamed_files().open_in(folder_of(to_native)));
    if (out.get() < 0) {
        // No unnamed files here (EISDIR: a kernel that predates them).
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
        return FileResult(last_os_error().at(to));
    }
    if (FileResult r = fill(in, out.get(), st, from, to); !r) return r;
    struct stat now {};
    if (made && ::fstat(out.get(), &now) != 0) return FileResult(last_os_error().at(to));
    // Linking never replaces a name, a dangling link's included.
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", out.get());
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to_native.constData(), AT_SYMLINK_FOLLOW) != 0) {
        const OsError e = last_os_error();
        if (e.code == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return std::nullopt;   // no /proc
        return FileResult(e.at(to));
    }
    if (made) {
        *made = detail::status_from(now);
        ++made->id.link_count;   // the link just made
    }
    // The name is given: a late close error (write-back on a network file
    // system) is the copy's, and the name goes again.
    if (!out.close()) {
        const OsError e = last_os_error().at(to);
        ::unlink(to_native.constData());
        return FileResult(e);
    }
    return FileResult();
}

}  // namespace

FileResult copy_to_new_file(const QString& from, const QString& to, EntryStatus* made) {
    Fd in(-1);
    struct stat st {};
    if (FileResult r = open_source(from, in, st); !r) return r;
    return new_file_from(in.get(), st, from, to, made);
}

FileResult copy_to_new_file(const NativeFile& source, const QString& from, const QString& to, EntryStatus* made) {
    Fd in(-1);
    struct stat st {};
    if (FileResult r = take_source(source, from, in, st); !r) return r;
    return new_file_from(in.get(), st, from, to, made);
}

std::optional<FileResult> copy_to_new_name(const QString& from, const QString& to, EntryStatus* made) {
    Fd in(-1);
    struct stat st {};
    if (FileResult r = open_source(from, in, st); !r) return r;
    return new_name_from(in.get(), st, from, to, made);
}

std::optional<FileResult> copy_to_new_name(const NativeFile& source, const QString& from, const QString& to,
                                           EntryStatus* made) {
    Fd in(-1);
    struct stat st {};
    if (FileResult r = take_source(source, from, in, st); !r) return r;
    return new_name_from(in.get(), st, from, to, made);
}

}  // namespace plx_platform
