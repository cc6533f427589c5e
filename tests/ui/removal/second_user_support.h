#pragma once
// A second local user for the removal's tests, for real: a child of the test
// takes on another user id (the suite must run as root; callers skip
// otherwise) and makes only system calls, in a tree of /tmp both can reach,
// or on a small memory file system mounted in the child's private mount
// namespace. Scenario bodies run in children of their own
// (support/child_process.h) and fail through CHECK.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plx_test {

inline constexpr uid_t OTHER = 4242;   // the second user: no account needed

// Takes on the other user's ids in this (child) process.
inline bool become_other_user() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(OTHER, OTHER, OTHER) == 0 &&
           ::setresuid(OTHER, OTHER, OTHER) == 0;
}

// Runs `steps` as the other user in a child of this process, which only
// makes system calls. True when every step succeeded.
template <class Steps>
bool as_other_user(Steps steps) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(become_other_user() && steps() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool make_dir(const QString& path, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    return ::mkdir(p.constData(), mode) == 0 && ::chmod(p.constData(), mode) == 0;
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

inline bool rename_path(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

inline bool make_link(const QString& target, const QString& at) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// The exit status of a scenario whose private volume this machine does not
// allow: the test is skipped, with the reason the child printed.
constexpr int NO_PRIVATE_VOLUME = 77;

// A small memory file system seen only by this process (and its children),
// in a folder of /tmp the other user can reach; unmounted and gone at the end.
class PrivateVolume {
public:
    PrivateVolume() : base_(QStringLiteral("/tmp/plx_volume_XXXXXX")), top_(base_.path() + "/volume") {
        if (!base_.isValid() || ::chmod(QFile::encodeName(base_.path()).constData(), 0755) != 0 ||
            !QDir().mkpath(top_))
            return;
        // Refused where root may not mount (most containers) or where "/" is
        // no mount point (a chroot).
        if (::unshare(CLONE_NEWNS) != 0) {
            refused_ = failed("unshare(CLONE_NEWNS)");
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refused_ = failed("making the mounts under \"/\" private");
        } else if (::mount("tmpfs", QFile::encodeName(top_).constData(), "tmpfs", 0, "size=8m,mode=1777") != 0) {
            refused_ = failed("mounting a tmpfs");
        } else {
            mounted_ = true;
        }
    }
    ~PrivateVolume() {
        if (mounted_) ::umount2(QFile::encodeName(top_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Why this machine refused the volume; empty when it did not.
    const QString& refused() const { return refused_; }
    const QString& top() const { return top_; }

private:
    static QString failed(const char* step) {
        return QStringLiteral("%1 failed: %2").arg(QLatin1StringView(step), QString::fromLocal8Bit(std::strerror(errno)));
    }

    QTemporaryDir base_;
    QString top_;
    bool mounted_ = false;
    QString refused_;
};

// A child of the test, as the other user, that watches `folder` (inotify)
// and runs `act` the moment the entry `name` leaves it (moved out or
// deleted): the swap an attacker makes as the victim's program acts. The
// test waits for the act where the attack needs it done.
class ActWhenLeaving {
public:
    template <class Act>
    ActWhenLeaving(const QString& folder, const QString& name, Act act) {
        int ready[2], done[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(done) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        const QByteArray watched = QFile::encodeName(folder), wanted = QFile::encodeName(name);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[0]);
            char answer = '0';
            const int fd = become_other_user() ? ::inotify_init1(IN_CLOEXEC) : -1;
            const bool watching =
                fd >= 0 && ::inotify_add_watch(fd, watched.constData(), IN_MOVED_FROM | IN_DELETE) >= 0;
            const char up = watching ? '1' : '0';
            if (::write(ready[1], &up, 1) != 1 || !watching) ::_exit(1);
            alignas(inotify_event) char buf[4096];
            for (bool seen = false; !seen;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) ::_exit(1);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    if (e->len > 0 && wanted == e->name) seen = true;
                    at += ssize_t(sizeof(inotify_event)) + e->len;
                }
            }
            if (act()) answer = '1';
            (void)::write(done[1], &answer, 1);
            ::_exit(answer == '1' ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(done[1]);
        ready_fd_ = ready[0];
        done_fd_ = done[0];
        if (pid_ > 0) watching_ = read_byte(ready_fd_, 10'000) == '1';
    }
    ~ActWhenLeaving() {
        if (pid_ > 0) {
            if (!finished_) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (ready_fd_ >= 0) ::close(ready_fd_);
        if (done_fd_ >= 0) ::close(done_fd_);
    }
    ActWhenLeaving(const ActWhenLeaving&) = delete;
    ActWhenLeaving& operator=(const ActWhenLeaving&) = delete;

    bool watching() const { return watching_; }
    // Waits (at most `timeout_ms`) for the act; true when it was done.
    bool wait_done(int timeout_ms = 10'000) {
        if (finished_) return done_ok_;
        finished_ = true;
        done_ok_ = read_byte(done_fd_, timeout_ms) == '1';
        return done_ok_;
    }

private:
    static char read_byte(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (fd < 0 || ::poll(&p, 1, timeout_ms) != 1 || ::read(fd, &c, 1) != 1) return 0;
        return c;
    }
    pid_t pid_ = -1;
    int ready_fd_ = -1;
    int done_fd_ = -1;
    bool watching_ = false;
    bool finished_ = false;
    bool done_ok_ = false;
};

inline QStringList files_under(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

}  // namespace plx_test

#define CHECK(cond)                                                                 \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond); \
            return 1;                                                               \
        }                                                                           \
    } while (0)
