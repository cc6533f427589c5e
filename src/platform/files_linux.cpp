/*
 * Turns file requests into Linux system calls and hands failures back as values: a FileResult, an
 * empty optional with an optional OsError, or a plain false. Paths pass through native() to become
 * bytes, and stat results pass through status_from(), so path-based and descriptor-based queries
 * fill EntryStatus alike. OpenFolder, NativeFile and PositionedFile each own one descriptor, where
 * -1 means none; moving hands it on and destruction closes it. Opens that must not hang on a pipe
 * use O_NONBLOCK and then ask fstat about what actually opened, before the descriptor reaches the
 * caller. Tree removal works relative to open folders, so a renamed path cannot redirect it
 * halfway.
 */
#include "platform/files.h"
#include "platform/file_identity.h"
#include "platform/stat_detail_linux.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

#ifndef RENAME_NOREPLACE
// The raw system call below needs only this flag, so headers that lack the name are no obstacle.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace plx_platform {
namespace {

// The result is a temporary that lives to the end of the full expression, so native(x).constData()
// is valid inside a call's argument list. A pointer kept for a later statement would dangle; code
// that needs the bytes twice stores the QByteArray first.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

}  // namespace

namespace detail {

// Present-day times use about 31 of a double's 53 bits before the binary point, which leaves steps
// of roughly a quarter of a microsecond. Exact comparisons therefore need whole nanoseconds, as
// mtime_ns_of() gives.
double seconds_of(const struct timespec& ts) { return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9; }

// Translates whatever the caller's stat variant saw: Symlink can only come out when the call did
// not follow the final link. Pipes, sockets and devices end up as Other.
EntryStatus status_from(const struct stat& st) {
    EntryStatus s;
    if (S_ISREG(st.st_mode)) s.type = EntryType::Regular;
    else if (S_ISDIR(st.st_mode)) s.type = EntryType::Directory;
    else if (S_ISLNK(st.st_mode)) s.type = EntryType::Symlink;
    else s.type = EntryType::Other;
    s.id = FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_nlink)};
    s.size = std::int64_t(st.st_size);
    // geteuid is a system call each time; the program never changes its user.
    static const uid_t euid = ::geteuid();
    s.owned_by_current_user = st.st_uid == euid;
    s.owned_by_root = st.st_uid == 0;
    s.atime = seconds_of(st.st_atim);
    s.mtime = seconds_of(st.st_mtim);
    // Keeps the nine permission bits plus setuid, setgid and sticky, and drops the file type:
    // 0100644 becomes 0644.
    s.mode = unsigned(st.st_mode & 07777);
    return s;
}

}  // namespace detail

using detail::status_from;

std::optional<EntryStatus> entry_status(const QString& path, bool follow, OsError* error) {
    struct stat st {};
    const QByteArray p = native(path);
    // stat fails on a dangling link, while lstat describes the link itself, so `follow` decides
    // both what is reported and whether such a name counts as present.
    if ((follow ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return status_from(st);
}

FileResult rename_replace(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) != 0) return FileResult::from_errno();
    return {};
}

namespace {

// `from` in folder `from_dir` to `to` in `to_dir` (AT_FDCWD: relative to the
// working folder, so a full path is taken as it is).
FileResult rename_no_replace_in(int from_dir, const char* from, int to_dir, const char* to) {
    if (::syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    // Other errors are real answers, EEXIST for a taken target above all, and must not reach the
    // fallback. The three listed ones mean that the kernel or the file system does not know the
    // call or the flag.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return FileResult(OsError{err, 0});
    // The file system has no no-replace rename. A file moves by a second name
    // (link fails when the target exists) and then losing the first; a folder
    // cannot be linked, so it gets a check just before a plain rename.
    struct stat st {};
    if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileResult::from_errno();
    if (!S_ISDIR(st.st_mode)) {
        // Flag 0 leaves a symbolic link unfollowed, so a link moves as itself. From here until the
        // unlinkat below, the file has both names.
        if (::linkat(from_dir, from, to_dir, to, 0) != 0) return FileResult::from_errno();
        if (::unlinkat(from_dir, from, 0) != 0) {
            // Saved before the new name is taken back, since that second unlinkat can overwrite
            // errno. The caller then gets the reason the old name would not go, with the file
            // under its old name.
            const OsError e = last_os_error();
            ::unlinkat(to_dir, to, 0);
            return FileResult(e);
        }
        return {};
    }
    // A plain rename silently replaces an empty folder, so a target of any kind is refused here.
    // NOFOLLOW makes a dangling link count as taken too.
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return FileResult(OsError{EEXIST, 0});
    if (::renameat(from_dir, from, to_dir, to) != 0) return FileResult::from_errno();
    return {};
}

}  // namespace

FileResult rename_no_replace(const QString& from, const QString& to) {
    return rename_no_replace_in(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData());
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    // Without this test, assigning an object to itself would close its descriptor and then keep
    // the dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

// Without O_NOFOLLOW a link at the end of `path` is followed, and O_DIRECTORY makes anything that
// is not a folder fail. The descriptor keeps pointing at the same folder even if its path is
// renamed later.
std::optional<OpenFolder> OpenFolder::open(const QString& path, OsError* error) {
    // O_PATH: only a place to name files from; nothing is read through it.
    const int fd = ::open(native(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return OpenFolder(fd);
}

std::optional<EntryStatus> OpenFolder::status(const QByteArray& name, bool follow, OsError* error) const {
    struct stat st {};
    if (::fstatat(fd_, name.constData(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return status_from(st);
}

// With flag 0 unlinkat refuses folders, and it removes a link rather than the link's target.
FileResult OpenFolder::remove(const QByteArray& name) const {
    if (::unlinkat(fd_, name.constData(), 0) != 0) return FileResult::from_errno();
    return {};
}

// Walks from "/" and opens each part with child(), so the no-link rule is applied to one name at a
// time. O_NOFOLLOW on the whole path would guard only its last part.
std::optional<OpenFolder> OpenFolder::open_without_links(const QString& path, OsError* error) {
    const QByteArray p = native(path);
    if (!p.startsWith('/')) {
        if (error) *error = OsError{EINVAL, 0, path};
        return std::nullopt;
    }
    std::optional<OpenFolder> at;
    {
        const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (error) *error = last_os_error();
            return std::nullopt;
        }
        at = OpenFolder(fd);
    }
    for (const QByteArray& part : p.split('/')) {
        // Doubled slashes, a trailing slash and "." name no new folder: "/a//b/." opens "a" and
        // then "b".
        if (part.isEmpty() || part == ".") continue;
        // ".." could climb out through a folder reached by the path's text.
        if (part == "..") {
            if (error) *error = OsError{EINVAL, 0, path};
            return std::nullopt;
        }
        // child() runs on the old folder before the assignment replaces it, so the parent closes
        // only once the next level is open. On failure child() has already filled *error, and the
        // assignment of the empty result closes the parent.
        at = at->child(part, error);
        if (!at) return std::nullopt;
    }
    return at;
}

std::optional<OpenFolder> OpenFolder::child(const QByteArray& name, OsError* error) const {
    // O_DIRECTORY is needed beside O_NOFOLLOW here: with O_PATH, O_NOFOLLOW alone would open the
    // link itself instead of failing. The guard covers the last component only, so `name` must be
    // a single name without slashes.
    const int fd = ::openat(fd_, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return OpenFolder(fd);
}

std::optional<OpenFolder> OpenFolder::child_through_link(const QByteArray& name, OsError* error) const {
    // The same open as in child() without O_NOFOLLOW, so the result can lie anywhere.
    // self_status() on it tells which folder was reached.
    const int fd = ::openat(fd_, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return OpenFolder(fd);
}

std::optional<EntryStatus> OpenFolder::self_status(OsError* error) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return status_from(st);
}

FileResult OpenFolder::make_folder(const QByteArray& name, unsigned mode) const {
    if (::mkdirat(fd_, name.constData(), mode_t(mode)) != 0) return FileResult::from_errno();
    return {};
}

FileResult OpenFolder::link_from(const QString& existing, const QByteArray& name) const {
    // `existing` resolves from the working folder or as an absolute path, not from this folder;
    // only the new name is placed relative to fd_.
    if (::linkat(AT_FDCWD, native(existing).constData(), fd_, name.constData(), AT_SYMLINK_FOLLOW) != 0)
        return FileResult::from_errno();
    return {};
}

FileResult OpenFolder::rename_replace(const QByteArray& from, const QByteArray& to) const {
    if (::renameat(fd_, from.constData(), fd_, to.constData()) != 0) return FileResult::from_errno();
    return {};
}

FileResult OpenFolder::create_exclusive(const QByteArray& name, unsigned mode, NativeFile* out) const {
    // O_EXCL makes the check and the creation one step, and it also fails on a dangling link, so
    // data never lands in a link's target. The process umask can narrow `mode`.
    const int fd = ::openat(fd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0) return FileResult::from_errno();
    *out = NativeFile(fd);
    return {};
}

FileResult OpenFolder::open_file(const QByteArray& name, bool write, NativeFile* out) const {
    // O_NONBLOCK lets the open of a pipe return so that adopt_regular() can refuse it, and
    // O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd =
        ::openat(fd_, name.constData(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return FileResult::from_errno();
    return NativeFile::adopt_regular(fd, out);
}

FileResult OpenFolder::sync_file_system() const {
    // syncfs wants a descriptor that can be read; O_PATH ones cannot.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileResult::from_errno();
    const bool ok = ::syncfs(fd) == 0;
    // Read before close(), which could replace errno; the value is used only when syncfs failed.
    const OsError e = last_os_error();
    ::close(fd);
    return ok ? FileResult() : FileResult(e);
}

FileResult rename_no_replace_at(const OpenFolder& from_folder, const QByteArray& from, const OpenFolder& to_folder,
                                const QByteArray& to) {
    return rename_no_replace_in(from_folder.fd_, from.constData(), to_folder.fd_, to.constData());
}

FileResult make_link(const QString& existing, const QString& link_path) {
    // Follows a final symbolic link, as a link to "the file at that path" means.
    if (::linkat(AT_FDCWD, native(existing).constData(), AT_FDCWD, native(link_path).constData(),
                 AT_SYMLINK_FOLLOW) != 0)
        return FileResult::from_errno();
    return {};
}

FileResult copy_link(const QString& from, const QString& to) {
    const QByteArray f = native(from);
    // PATH_MAX bytes of room, left uninitialized because readlink overwrites what is used.
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(f.constData(), target.data(), std::size_t(target.size()));
    if (n < 0) return FileResult::from_errno();
    // readlink cuts a long target without an error, so a completely filled buffer may hold only
    // part of it. That case fails instead of creating a link to a shortened path.
    if (n >= target.size()) return FileResult(OsError{ENAMETOOLONG, 0});
    // readlink writes no terminating NUL; truncate() sets the length and the terminator that
    // symlink() relies on.
    target.truncate(qsizetype(n));
    if (::symlink(target.constData(), native(to).constData()) != 0) return FileResult::from_errno();
    return {};
}

FileResult remove_file(const QString& path) {
    if (::unlink(native(path).constData()) != 0) return FileResult::from_errno();
    return {};
}

FileResult make_folder(const QString& path, unsigned mode) {
    if (::mkdir(native(path).constData(), mode_t(mode)) != 0) return FileResult::from_errno();
    return {};
}

namespace {

// Empties the folder open as `fd` (which this takes over) and reports
// whether it is empty now. See remove_tree_no_follow.
bool empty_folder_fd(int fd, int depth, int max_depth) {
    // On success the DIR owns `fd`, and closedir() closes it at the end. Until then the number
    // stays valid for the *at calls below; only a failed fdopendir leaves it to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // The names are collected before anything is removed, because deleting entries while readdir
    // runs leaves open which of the remaining ones it still reports.
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    static const uid_t euid = ::geteuid();
    bool all_gone = true;
    for (const QByteArray& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
        if (!S_ISDIR(st.st_mode)) {
            // ENOENT means somebody else removed the entry first, which serves the goal equally
            // well. A failure is only noted, so the other entries are still removed.
            if (::unlinkat(fd, name.constData(), 0) != 0 && errno != ENOENT) all_gone = false;
            continue;
        }
        // The top folder's contents are looked at with depth 1, so max_depth 1 removes its files
        // but enters no subfolder. The limit also bounds the recursion and the descriptors held
        // open, since each level keeps its own.
        if (depth >= max_depth || st.st_uid != euid) {
            all_gone = false;
            continue;
        }
        // O_NOFOLLOW: a folder swapped for a link since the look above is
        // not entered; the link is then removed as a link.
        const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            // Without AT_REMOVEDIR this cannot remove a real folder. One that merely refused to
            // open, for lack of permission for instance, stays and counts as not gone.
            if (::unlinkat(fd, name.constData(), 0) != 0 && errno != ENOENT) all_gone = false;
            continue;
        }
        // The folder that opened is judged, not the name: another folder put
        // in its place after the look above is entered only if it is ours.
        struct stat opened {};
        if (::fstat(sub, &opened) != 0 || opened.st_uid != euid) {
            ::close(sub);
            all_gone = false;
            continue;
        }
        if (!empty_folder_fd(sub, depth + 1, max_depth)) all_gone = false;
        // Removes the name once its folder is emptied. If something was left inside, this fails as
        // well, so the folders above it remain too.
        if (::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) all_gone = false;
    }
    ::closedir(dir);
    return all_gone;
}

}  // namespace

bool remove_tree_no_follow(const QString& parent, const QString& name, int max_depth) {
    const QByteArray n = native(name);
    // `name` must be one plain entry of `parent`: a slash or ".." would move the removal to
    // another folder, and "." or an empty name would not name an entry.
    if (n.isEmpty() || n.contains('/') || n == "." || n == "..") return false;
    const int parent_fd = ::open(native(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return false;
    bool gone = false;
    struct stat st {};
    static const uid_t euid = ::geteuid();
    if (::fstatat(parent_fd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // A name that is already absent counts as success; any other lookup error does not.
        gone = errno == ENOENT;
    } else if (!S_ISDIR(st.st_mode)) {
        gone = ::unlinkat(parent_fd, n.constData(), 0) == 0;
    } else if (st.st_uid == euid) {
        const int fd = ::openat(parent_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0) {
            // The entry was a folder a moment ago but did not open as one. If a link took its
            // place, this removes the link; a real folder makes the call fail, and `gone` stays
            // false.
            gone = ::unlinkat(parent_fd, n.constData(), 0) == 0;
        } else if (::fstat(fd, &opened) != 0 || opened.st_uid != euid) {
            ::close(fd);
        } else {
            // The result can be ignored, since the rmdir that follows succeeds only on an empty
            // folder and so gives the final answer.
            empty_folder_fd(fd, 1, max_depth);
            gone = ::unlinkat(parent_fd, n.constData(), AT_REMOVEDIR) == 0;
        }
    }
    ::close(parent_fd);
    return gone;
}

FileResult set_mode(const QString& path, unsigned mode) {
    const QByteArray p = native(path);
    struct stat st {};
    // chmod follows links, so the name is looked at first and a link is refused. Unlike a mode
    // given at creation, the one set here is not narrowed by the umask.
    if (::lstat(p.constData(), &st) != 0) return FileResult::from_errno();
    if (S_ISLNK(st.st_mode)) return FileResult(OsError{ELOOP, 0});   // Linux cannot chmod a link itself
    if (::chmod(p.constData(), mode_t(mode)) != 0) return FileResult::from_errno();
    return {};
}

FileResult set_times(const QString& path, double atime, double mtime) {
    auto to_ts = [](double t) {
        struct timespec ts {};
        ts.tv_sec = time_t(t);
        ts.tv_nsec = long((t - double(ts.tv_sec)) * 1e9);
        // The cast to time_t rounds toward zero, so times before 1970 leave a negative fraction,
        // which the kernel rejects. For -1.5 the cast gives -1 s and -500000000 ns; the correction
        // makes it -2 s and +500000000 ns, the same instant.
        if (ts.tv_nsec < 0) { ts.tv_nsec += 1'000'000'000; --ts.tv_sec; }
        return ts;
    };
    const struct timespec times[2] = {to_ts(atime), to_ts(mtime)};
    // Flag 0 follows a final symbolic link, so the times change on the link's target.
    if (::utimensat(AT_FDCWD, native(path).constData(), times, 0) != 0) return FileResult::from_errno();
    return {};
}

FileResult sync_folder(const QString& folder) {
    // Opened for reading rather than with O_PATH, because fsync refuses O_PATH descriptors.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileResult::from_errno();
    const bool ok = ::fsync(fd) == 0;
    const OsError e = last_os_error();
    ::close(fd);
    return ok ? FileResult() : FileResult(e);
}

bool secure_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from `done`. On false the buffer may be partly filled and must not be used;
        // an empty span succeeds without a call.
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

std::int64_t current_process_id() { return std::int64_t(::getpid()); }

NativeFile::NativeFile(NativeFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed first, and an error from that close is dropped.
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// A destructor cannot report a failed close. A writer that must know whether late write errors
// occurred calls close() itself and checks the result.
NativeFile::~NativeFile() { close(); }

FileResult NativeFile::create_exclusive(const QString& path, unsigned mode, NativeFile* out) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0) return FileResult::from_errno();
    *out = NativeFile(fd);
    return {};
}

FileResult NativeFile::open_append(const QString& path, unsigned mode, NativeFile* out) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          mode_t(mode));
    if (fd < 0) return FileResult::from_errno();
    // From here `f` owns the descriptor, so the early returns below close it. The error value is
    // built before `f` is destroyed, so that close cannot disturb it.
    NativeFile f(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileResult::from_errno();
    if (!S_ISREG(st.st_mode)) return FileResult(OsError{EINVAL, 0});
    const int flags = ::fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK. O_APPEND is among the flags read back and has to stay, as it is what
    // sends each write to the end.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *out = std::move(f);
    return {};
}

FileResult NativeFile::open_existing_rw(const QString& path, NativeFile* out) {
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open;
    // the caller checks that what opened is a regular file.
    const int fd = ::open(native(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return FileResult::from_errno();
    NativeFile f(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileResult::from_errno();
    if (!S_ISREG(st.st_mode)) return FileResult(OsError{EINVAL, 0});
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *out = std::move(f);
    return {};
}

bool open_regular_for_read(const QString& path, QFile& file) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // AutoCloseHandle passes ownership of `fd` to the QFile once this succeeds; on failure it is
    // still ours to close. Unbuffered keeps QFile from reading ahead into a buffer of its own.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), id_(other.id_), size_(other.size_), mtime_ns_(other.mtime_ns_) {}

PositionedFile& PositionedFile::operator=(PositionedFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        id_ = other.id_;
        size_ = other.size_;
        mtime_ns_ = other.mtime_ns_;
    }
    return *this;
}

PositionedFile::~PositionedFile() { close(); }

namespace {
// Whole nanoseconds, so that unchanged() can compare exactly: 1 s and 5 ns become 1000000005. The
// 64-bit range lasts until the year 2262.
std::int64_t mtime_ns_of(const struct stat& st) {
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}
}  // namespace

bool PositionedFile::open(const QString& path) {
    // The earlier file is let go before the new one is tried, so after a failed open the object is
    // closed, not still on the old file.
    close();
    // O_NONBLOCK keeps a named pipe from holding the open; a regular file
    // reads the same with it set, so it stays (one call fewer per file).
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    id_ = FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_nlink)};
    size_ = std::int64_t(st.st_size);
    mtime_ns_ = mtime_ns_of(st);
    return true;
}

// Loops over short reads, and pread leaves the file position alone, so reads do not disturb one
// another. In a 100-byte file, 20 bytes from offset 90 get 10, then 0, and the result is false
// with `out` partly filled.
bool PositionedFile::read_at(std::int64_t offset, std::span<char> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + std::int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::int64_t PositionedFile::read_some_at(std::int64_t offset, std::span<char> out) const {
    for (;;) {
        const ssize_t n = ::pread(fd_, out.data(), out.size(), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // A single successful pread is enough here, so a count below out.size() does not by itself
        // mean the end of the file; only 0 does for a non-empty span.
        return n < 0 ? -1 : std::int64_t(n);
    }
}

bool PositionedFile::unchanged() const {
    struct stat st {};
    // Asks the open descriptor, not the path: writes to this file show up, while another file
    // renamed over its name does not. A closed object counts as changed.
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && std::int64_t(st.st_size) == size_ && mtime_ns_of(st) == mtime_ns_;
}

void PositionedFile::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FileResult NativeFile::open_read(const QString& path, NativeFile* out) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileResult::from_errno();
    return adopt_regular(fd, out);
}

// Owns `fd` from the first line on, also when it fails, so callers must not close it afterwards.
// *out is replaced only on success.
FileResult NativeFile::adopt_regular(int fd, NativeFile* out) {
    // O_NONBLOCK only for the open itself; once it is known to be a regular
    // file, reads may block as reads of files do.
    NativeFile f(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FileResult::from_errno();
    // Opening a folder read-only succeeds on Linux, so it has to be refused here, with EISDIR to
    // tell it from pipes and devices.
    if (!S_ISREG(st.st_mode)) return FileResult(OsError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, 0});
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *out = std::move(f);
    return {};
}

FileResult NativeFile::write_all(const char* data, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        // write may accept only part of the data: of 10 bytes it might take 4, and the next round
        // offers the remaining 6. After an error the part already written stays in the file.
        const ssize_t n = ::write(fd_, data + done, std::size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileResult::from_errno();
        }
        // No progress and no error would repeat for ever, so it is reported as an input/output
        // error.
        if (n == 0) return FileResult(OsError{EIO, 0});
        done += n;
    }
    return {};
}

FileResult NativeFile::read_some(std::int64_t max_bytes, QByteArray* out) {
    // Sized to the maximum first so that read can fill it in place, then cut to what arrived.
    out->resize(qsizetype(max_bytes));
    for (;;) {
        const ssize_t n = ::read(fd_, out->data(), std::size_t(max_bytes));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before the array is cleared, so nothing done there can change errno first.
            const OsError e = last_os_error();
            out->clear();
            return FileResult(e);
        }
        out->resize(qsizetype(n));
        return {};
    }
}

FileResult NativeFile::read_at(std::int64_t offset, std::int64_t max_bytes, QByteArray* out) const {
    out->resize(qsizetype(max_bytes));
    std::int64_t got = 0;
    // Unlike read_some(), this goes on until the request is full or the file ends. Asking for 50
    // bytes at offset 100 of a 120-byte file gets 20, then 0, and leaves 20 bytes in *out.
    while (got < max_bytes) {
        const ssize_t n = ::pread(fd_, out->data() + got, std::size_t(max_bytes - got), off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const OsError e = last_os_error();
            out->clear();
            return FileResult(e);
        }
        if (n == 0) break;
        got += n;
    }
    out->resize(qsizetype(got));
    return {};
}

FileResult NativeFile::sync() {
    if (::fsync(fd_) != 0) return FileResult::from_errno();
    return {};
}

FileResult NativeFile::truncate(std::int64_t size) {
    if (::ftruncate(fd_, off_t(size)) != 0) return FileResult::from_errno();
    return {};
}

std::optional<EntryStatus> NativeFile::status(OsError* error) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        if (error) *error = last_os_error();
        return std::nullopt;
    }
    return status_from(st);
}

FileResult NativeFile::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    // Cleared before the close, so a second close() or the destructor finds nothing to do. Closing
    // the old number again could hit a file that has since been given the same number.
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error.
    if (::close(fd) != 0) return FileResult::from_errno();
    return {};
}

}  // namespace plx_platform
