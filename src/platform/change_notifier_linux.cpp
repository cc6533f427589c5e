// The change notifier over inotify: one inotify descriptor, one watch per
// folder of every scheduled tree, and one reader thread that turns the
// kernel's events into FsEvents for the root they lie under. Scheduling
// watches a root's own folder only; the reader thread walks the trees before
// it reads its first event, so arming a large tree never holds up the caller.
// Folders made or moved in later are watched as they appear, and the files
// already in them are reported as created, since inotify cannot have seen
// them arrive.

#include "platform/change_notifier.h"

#include "platform/thread_name.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx_platform {

namespace {

constexpr std::uint32_t MASK = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::atomic<int> watch_cap{0};

struct Root {
    QString path;
    FsHandler handler;
    FsPrune prune;
    int wd = -1;
    std::atomic<bool> alive{true};
};

struct Dir {
    std::size_t root = 0;
    QString path;
};

enum class Added { ok, limit };

QString joined(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

class State {
public:
    ~State() {
        if (ifd >= 0) ::close(ifd);
        if (wake >= 0) ::close(wake);
    }

    int ifd = -1;
    int wake = -1;
    int cap = 0;
    std::vector<std::unique_ptr<Root>> roots;
    // Reader-thread state (and the scheduling thread's before start).
    std::unordered_map<int, Dir> dirs;

    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::atomic<bool> armed{false};
    std::function<void()> on_armed;   // set before start, called once under deliver_mutex
    std::mutex deliver_mutex;
    bool delivering = true;   // under deliver_mutex
    std::mutex end_mutex;
    std::condition_variable end_cv;
    bool ended = false;       // under end_mutex

    void deliver(std::size_t root, const FsEvent& event) {
        const std::lock_guard lock(deliver_mutex);
        if (!delivering || root >= roots.size() || !roots[root]->handler) return;
        try {
            roots[root]->handler(event);
        } catch (...) {
            // A handler's failure loses that event only.
        }
    }

    // Watches `top` and the folders under it. With `announce`, the files
    // found are reported as created (a folder that arrived whole).
    Added add_tree(std::size_t root, const QString& top, bool announce) {
        std::vector<QString> pending{top};
        while (!pending.empty()) {
            if (stopping.load()) return Added::ok;
            const QString dir = std::move(pending.back());
            pending.pop_back();
            if (cap > 0 && int(dirs.size()) >= cap) return Added::limit;
            const QByteArray native = QFile::encodeName(dir);
            const int wd = ::inotify_add_watch(ifd, native.constData(), MASK);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM) return Added::limit;
                if (dir == top && root < roots.size() && roots[root]->wd < 0) return Added::limit;
                continue;   // unreadable or gone: a scan could not see it either
            }
            dirs[wd] = Dir{root, dir};
            if (dir == roots[root]->path) roots[root]->wd = wd;
            DIR* listing = ::opendir(native.constData());
            if (!listing) continue;
            while (const dirent* entry = ::readdir(listing)) {
                const char* name = entry->d_name;
                if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
                const QString full = joined(dir, QFile::decodeName(name));
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(::dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
                }
                if (type == DT_DIR) {
                    if (!roots[root]->prune || !roots[root]->prune(full)) pending.push_back(full);
                } else if (announce && type == DT_REG) {
                    deliver(root, FsEvent{FsEvent::Kind::created, false, full, {}});
                }
            }
            ::closedir(listing);
        }
        return Added::ok;
    }

    void kill_root(std::size_t root) {
        if (root < roots.size()) roots[root]->alive.store(false);
    }

    // Drops the watches of a folder that left its tree, and of its subfolders.
    void forget_tree(const QString& top) {
        const QString under = top + u'/';
        for (auto it = dirs.begin(); it != dirs.end();) {
            if (it->second.path == top || it->second.path.startsWith(under)) {
                ::inotify_rm_watch(ifd, it->first);
                it = dirs.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A folder renamed within the watched trees: its watches keep working
    // under the new path.
    void rename_tree(const QString& from, const QString& to, std::size_t root) {
        const QString under = from + u'/';
        for (auto& [wd, dir] : dirs) {
            if (dir.path == from) {
                dir.path = to;
                dir.root = root;
            } else if (dir.path.startsWith(under)) {
                dir.path = to + dir.path.mid(from.size());
                dir.root = root;
            }
        }
    }

    void overflowed() {
        for (std::size_t r = 0; r < roots.size(); ++r) deliver(r, FsEvent{FsEvent::Kind::overflow, false, {}, {}});
        // Folders made while events were lost still need their watches.
        for (std::size_t r = 0; r < roots.size(); ++r)
            if (roots[r]->alive.load() && add_tree(r, roots[r]->path, false) == Added::limit) kill_root(r);
    }

    void handle(const char* buffer, ssize_t length) {
        std::unordered_set<std::uint32_t> paired;
        for (ssize_t at = 0; at < length;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const ssize_t next = at + ssize_t(sizeof(inotify_event)) + e->len;
            handle_one(e, buffer + next, length - next, paired);
            at = next;
        }
    }

    void handle_one(const inotify_event* e, const char* rest, ssize_t rest_len,
                    std::unordered_set<std::uint32_t>& paired) {
        if (e->mask & IN_Q_OVERFLOW) {
            overflowed();
            return;
        }
        const auto found = dirs.find(e->wd);
        if (found == dirs.end()) return;
        const Dir dir = found->second;
        const bool is_root = roots[dir.root]->wd == e->wd;
        if (e->mask & IN_IGNORED) {
            dirs.erase(found);
            if (is_root) kill_root(dir.root);
            return;
        }
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
            if (is_root) kill_root(dir.root);
            return;
        }
        if (!e->len) return;
        const QString full = joined(dir.path, QFile::decodeName(e->name));
        const bool is_dir = e->mask & IN_ISDIR;
        using Kind = FsEvent::Kind;
        if (e->mask & IN_CREATE) {
            if (is_dir && add_tree(dir.root, full, true) == Added::limit) kill_root(dir.root);
            deliver(dir.root, FsEvent{Kind::created, is_dir, full, {}});
        } else if (e->mask & IN_CLOSE_WRITE) {
            deliver(dir.root, FsEvent{Kind::modified, is_dir, full, {}});
        } else if (e->mask & IN_DELETE) {
            deliver(dir.root, FsEvent{Kind::deleted, is_dir, full, {}});
        } else if (e->mask & IN_MOVED_FROM) {
            // The destination, when inside the trees, follows in the same read.
            for (ssize_t at = 0; at < rest_len;) {
                const auto* to = reinterpret_cast<const inotify_event*>(rest + at);
                at += ssize_t(sizeof(inotify_event)) + to->len;
                if (!(to->mask & IN_MOVED_TO) || to->cookie != e->cookie || !to->len) continue;
                const auto to_dir = dirs.find(to->wd);
                if (to_dir == dirs.end()) break;
                const QString dest = joined(to_dir->second.path, QFile::decodeName(to->name));
                paired.insert(e->cookie);
                if (is_dir) rename_tree(full, dest, to_dir->second.root);
                deliver(to_dir->second.root, FsEvent{Kind::moved, is_dir, full, dest});
                return;
            }
            if (is_dir) forget_tree(full);
            deliver(dir.root, FsEvent{Kind::deleted, is_dir, full, {}});
        } else if (e->mask & IN_MOVED_TO) {
            if (paired.erase(e->cookie)) return;
            if (is_dir && add_tree(dir.root, full, true) == Added::limit) kill_root(dir.root);
            deliver(dir.root, FsEvent{Kind::created, is_dir, full, {}});
        }
    }

    // Watches every folder under the scheduled roots (their own watches are
    // there already), then says so once.
    void arm() {
        for (std::size_t r = 0; r < roots.size() && !stopping.load(); ++r)
            if (add_tree(r, roots[r]->path, false) == Added::limit) kill_root(r);
        if (stopping.load()) return;
        armed.store(true);
        const std::lock_guard lock(deliver_mutex);
        if (!delivering || !on_armed) return;
        try {
            on_armed();
        } catch (...) {
        }
    }

    void run() {
        set_current_thread_name(QStringLiteral("plx-fs-watch"));
        alignas(inotify_event) char buffer[64 * 1024];
        try {
            arm();
            while (!stopping.load()) {
                pollfd fds[2] = {{ifd, POLLIN, 0}, {wake, POLLIN, 0}};
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (fds[1].revents || stopping.load()) break;
                if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
                if (!(fds[0].revents & POLLIN)) continue;
                const ssize_t n = ::read(ifd, buffer, sizeof buffer);
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    break;
                }
                handle(buffer, n);
            }
        } catch (...) {
            // The observer reports itself dead below; the owner falls back.
        }
        running.store(false);
        const std::lock_guard lock(end_mutex);
        ended = true;
        end_cv.notify_all();
    }
};

class InotifyObserver final : public ChangeObserver {
public:
    explicit InotifyObserver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~InotifyObserver() override {
        unschedule_all();
        stop();
    }

    std::optional<QString> schedule(const QString& root, FsHandler handler, FsPrune prune) override {
        if (started_) return QStringLiteral("the observer runs already");
        QString path = root;
        while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QString::fromLocal8Bit(std::strerror(errno ? errno : ENOTDIR));
        auto entry = std::make_unique<Root>();
        entry->path = path;
        entry->handler = std::move(handler);
        entry->prune = std::move(prune);
        state_->roots.push_back(std::move(entry));
        // The root's own watch now, so a root that cannot be watched at all
        // is answered here; the folders under it are the reader's to walk.
        const int cap = state_->cap;
        errno = 0;
        const int wd = cap > 0 && int(state_->dirs.size()) >= cap
                           ? -1
                           : ::inotify_add_watch(state_->ifd, QFile::encodeName(path).constData(), MASK);
        if (wd < 0) {
            const int err = errno;
            state_->roots.pop_back();
            return QString::fromLocal8Bit(std::strerror(err ? err : ENOSPC));
        }
        state_->roots.back()->wd = wd;
        state_->dirs[wd] = Dir{state_->roots.size() - 1, path};
        return std::nullopt;
    }

    bool start(std::function<void()> on_armed) override {
        if (started_ || state_->roots.empty()) return false;
        started_ = true;
        state_->on_armed = std::move(on_armed);
        state_->running.store(true);
        try {
            std::thread([state = state_] { state->run(); }).detach();
        } catch (...) {
            state_->running.store(false);
            const std::lock_guard lock(state_->end_mutex);
            state_->ended = true;
            return false;
        }
        return true;
    }

    void stop() override {
        state_->stopping.store(true);
        // A handler may be running now; once this returns none runs again.
        {
            const std::lock_guard lock(state_->deliver_mutex);
            state_->delivering = false;
        }
        const std::uint64_t one = 1;
        if (state_->wake >= 0) (void)!::write(state_->wake, &one, sizeof one);
    }

    bool join(int timeout_ms) override {
        if (!started_) return true;
        std::unique_lock lock(state_->end_mutex);
        return state_->end_cv.wait_for(lock, std::chrono::milliseconds(std::max(0, timeout_ms)),
                                       [this] { return state_->ended; });
    }

    void unschedule_all() override {
        const std::lock_guard lock(state_->deliver_mutex);
        state_->delivering = false;
    }

    bool is_alive() const override { return state_->running.load(); }
    bool armed() const override { return state_->armed.load(); }

    std::vector<bool> emitters_alive() const override {
        std::vector<bool> out;
        for (const auto& root : state_->roots) out.push_back(root->alive.load());
        return out;
    }

private:
    std::shared_ptr<State> state_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<ChangeObserver> make_change_observer() {
    auto state = std::make_shared<State>();
    state->ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->ifd < 0 || state->wake < 0) return nullptr;
    state->cap = watch_cap.load();
    return std::make_unique<InotifyObserver>(std::move(state));
}

namespace detail {
void set_watch_cap_for_tests(int cap) { watch_cap.store(std::max(0, cap)); }
}  // namespace detail

}  // namespace plx_platform
