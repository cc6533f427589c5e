#include "platform/process.h"
#include "platform/seam.h"
#include "platform/worker_process.h"

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plx_platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Where a worker finds its protocol socket: the first descriptor after the
// standard three.
constexpr int PROTOCOL_FD = 3;
constexpr auto PARENT_WATCH_PERIOD = std::chrono::seconds(2);

QString system_words(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// poll()'s timeout for what is left of `timeout` since `start`.
int poll_ms(milliseconds timeout, Clock::time_point start) {
    if (timeout < milliseconds::zero()) return -1;
    const auto left = timeout - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return int(std::clamp<milliseconds::rep>(left.count(), 0, INT_MAX));
}

// A connected stream socket. Reads and writes never block past their
// timeout and never raise SIGPIPE: a worker that died is a Closed result.
class SocketTransport final : public ByteTransport {
public:
    explicit SocketTransport(int fd) : fd_(fd) {}
    ~SocketTransport() override { close(); }
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    IoResult read_some(std::span<char> into, milliseconds timeout) override {
        if (fd_ < 0) return {IoStatus::Failed, 0, EBADF};
        const auto start = Clock::now();
        for (;;) {
            const ssize_t n = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
            if (n > 0) return {IoStatus::Ok, qsizetype(n), 0};
            if (n == 0) return {IoStatus::Closed, 0, 0};
            if (errno == EINTR) continue;
            if (errno == ECONNRESET || errno == EPIPE) return {IoStatus::Closed, 0, errno};
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, 0, errno};
            if (const IoResult waited = wait_for(POLLIN, timeout, start); waited.status != IoStatus::Ok)
                return waited;
        }
    }

    IoResult write_all(QByteArrayView bytes, milliseconds timeout) override {
        if (fd_ < 0) return {IoStatus::Failed, 0, EBADF};
        const auto start = Clock::now();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, std::size_t(bytes.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET) return {IoStatus::Closed, 0, errno};
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, 0, errno};
            if (const IoResult waited = wait_for(POLLOUT, timeout, start); waited.status != IoStatus::Ok)
                return waited;
        }
        return {IoStatus::Ok, done, 0};
    }

    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int poll_handle() const override { return fd_; }

private:
    // Ok once the socket is ready (or in trouble, which the next call tells).
    IoResult wait_for(short events, milliseconds timeout, Clock::time_point start) const {
        for (;;) {
            pollfd p{fd_, events, 0};
            const int rc = ::poll(&p, 1, poll_ms(timeout, start));
            if (rc > 0) return {IoStatus::Ok, 0, 0};
            if (rc == 0) return {IoStatus::Timeout, 0, 0};
            if (errno != EINTR) return {IoStatus::Failed, 0, errno};
        }
    }

    int fd_;
};

// The workers started and not yet collected. A process id stays here until
// waitpid has collected it, and it is only signalled while it is here: until
// then the ended process is a zombie whose id no other process can take.
class Children {
public:
    template <class Spawn>
    pid_t add(Spawn spawn) {   // under the lock, so kill_all never misses a start
        std::lock_guard lock(mutex_);
        const pid_t pid = spawn();
        if (pid > 0) running_.insert(pid);
        return pid;
    }
    void kill(pid_t pid) {
        std::lock_guard lock(mutex_);
        if (running_.contains(pid)) ::kill(pid, SIGKILL);
    }
    std::optional<WorkerExit> try_wait(pid_t pid) {
        std::lock_guard lock(mutex_);
        collect_abandoned_locked();
        if (!running_.contains(pid)) return WorkerExit{false, -1};
        auto ended = collect(pid);
        if (ended) running_.erase(pid);
        return ended;
    }
    // The owner is gone: kill, and collect now or at a later call.
    void abandon(pid_t pid) {
        std::lock_guard lock(mutex_);
        if (!running_.contains(pid)) return;
        ::kill(pid, SIGKILL);
        if (collect(pid)) running_.erase(pid);
        else abandoned_.insert(pid);
    }
    void collect_abandoned() {
        std::lock_guard lock(mutex_);
        collect_abandoned_locked();
    }
    void kill_all() {
        std::lock_guard lock(mutex_);
        for (const pid_t pid : running_) ::kill(pid, SIGKILL);
    }
    std::vector<qint64> live() {
        std::lock_guard lock(mutex_);
        collect_abandoned_locked();
        std::vector<qint64> out;
        for (const pid_t pid : running_)
            if (!has_ended(pid)) out.push_back(pid);
        return out;
    }

private:
    void collect_abandoned_locked() {
        for (auto it = abandoned_.begin(); it != abandoned_.end();) {
            if (collect(*it)) {
                running_.erase(*it);
                it = abandoned_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Ended, without collecting it: its owner still reads how it ended.
    static bool has_ended(pid_t pid) {
        siginfo_t info{};
        for (;;) {
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid != 0;
            if (errno != EINTR) return true;   // ECHILD: collected elsewhere
        }
    }
    static std::optional<WorkerExit> collect(pid_t pid) {
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == 0) return std::nullopt;
            if (r == pid) {
                if (WIFSIGNALED(status)) return WorkerExit{true, WTERMSIG(status)};
                return WorkerExit{false, WEXITSTATUS(status)};
            }
            if (errno == EINTR) continue;
            return WorkerExit{false, -1};   // ECHILD: someone else collected it
        }
    }

    std::mutex mutex_;
    std::set<pid_t> running_;
    std::set<pid_t> abandoned_;
};

class LinuxWorkerProcess final : public WorkerProcess {
public:
    LinuxWorkerProcess(std::shared_ptr<Children> children, pid_t pid, int fd)
        : children_(std::move(children)), pid_(pid), transport_(fd) {}
    ~LinuxWorkerProcess() override {
        transport_.close();
        if (!exit_) children_->abandon(pid_);
    }
    qint64 pid() const override { return pid_; }
    ByteTransport& transport() override { return transport_; }
    void kill() override {
        if (!exit_) children_->kill(pid_);
    }
    std::optional<WorkerExit> try_wait() override {
        if (!exit_) exit_ = children_->try_wait(pid_);
        return exit_;
    }

private:
    std::shared_ptr<Children> children_;
    pid_t pid_;
    SocketTransport transport_;
    std::optional<WorkerExit> exit_;
};

QByteArray own_executable_name() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? QByteArray(buf, n) : QByteArray("plovex");
}

class LinuxWorkerLauncher final : public WorkerLauncher {
public:
    std::unique_ptr<WorkerProcess> start(const WorkerStart& how, QString* why) override {
        children_->collect_abandoned();
        const auto refuse = [why](const QString& what, int error) -> std::unique_ptr<WorkerProcess> {
            if (why) *why = what + QStringLiteral(": ") + system_words(error);
            return nullptr;
        };

        // /proc/self/exe is the running build even when its file was replaced
        // since: a worker always speaks the parent's protocol.
        const bool own = how.executable.isEmpty();
        const QByteArray program = own ? QByteArray("/proc/self/exe") : QFile::encodeName(how.executable);
        std::vector<QByteArray> args{own ? own_executable_name() : program};
        for (const QString& a : how.arguments) args.push_back(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        QByteArray marker = QByteArray(POOL_WORKER_MARKER) + '=' + worker_marker(::getpid());
        const QByteArray marker_prefix = QByteArray(POOL_WORKER_MARKER) + '=';
        std::vector<QByteArray> extra;
        for (const auto& [name, value] : how.environment) extra.push_back(name + '=' + value);
        const auto replaced = [&how](const char* entry) {
            for (const auto& [name, value] : how.environment)
                if (std::strncmp(entry, name.constData(), std::size_t(name.size())) == 0 && entry[name.size()] == '=')
                    return true;
            return false;
        };
        std::vector<char*> envp;
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, marker_prefix.constData(), std::size_t(marker_prefix.size())) != 0 && !replaced(*e))
                envp.push_back(*e);
        for (QByteArray& e : extra) envp.push_back(e.data());
        envp.push_back(marker.data());
        envp.push_back(nullptr);

        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return refuse(QStringLiteral("could not make the worker's protocol socket"), errno);
        const int parent_end = ends[0];
        int child_end = ends[1];
        // dup2 onto the descriptor itself would keep its close-on-exec flag,
        // and a low descriptor could be taken by the standard streams first.
        if (child_end <= PROTOCOL_FD) {
            const int moved = ::fcntl(child_end, F_DUPFD_CLOEXEC, PROTOCOL_FD + 1);
            const int error = errno;
            ::close(child_end);
            if (moved < 0) {
                ::close(parent_end);
                return refuse(QStringLiteral("could not make the worker's protocol socket"), error);
            }
            child_end = moved;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The stream is the worker's standard input and output as well: the
        // serve loop reads tasks from the one and answers on a private copy
        // of the other, which it then points at standard error.
        posix_spawn_file_actions_adddup2(&actions, child_end, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, child_end, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, child_end, PROTOCOL_FD);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);   // the starting thread's mask is not the worker's
        // A process group of its own: the terminal's Ctrl+C goes to the
        // program, which decides what its workers do, and cannot reach a
        // worker that has not yet come to ignore it.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

        int spawn_error = 0;
        const pid_t pid = children_->add([&] {
            pid_t child = -1;
            spawn_error = ::posix_spawn(&child, program.constData(), &actions, &attributes, argv.data(), envp.data());
            return spawn_error == 0 ? child : pid_t(-1);
        });
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(child_end);
        if (pid <= 0) {
            ::close(parent_end);
            return refuse(QStringLiteral("could not start the worker %1").arg(QFile::decodeName(program)), spawn_error);
        }
        return std::make_unique<LinuxWorkerProcess>(children_, pid, parent_end);
    }

    void kill_all() override { children_->kill_all(); }
    void kill(qint64 pid) override { children_->kill(pid_t(pid)); }
    std::vector<qint64> live_pids() override { return children_->live(); }

private:
    std::shared_ptr<Children> children_ = std::make_shared<Children>();
};

bool is_protocol_socket(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &size) != 0 || value != AF_UNIX) return false;
    size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) == 0 && value == SOCK_STREAM;
}

// The end-with-parent request covers a parent that dies; this covers a
// system that would not take the request. A daemon thread by design: it only
// sleeps and compares, and the worker may end at any moment around it.
void start_parent_watch(pid_t parent) {
    try {
        std::thread([parent] {
            ::pthread_setname_np(::pthread_self(), "plx-parent-watch");
            for (;;) {
                std::this_thread::sleep_for(PARENT_WATCH_PERIOD);
                if (::getppid() != parent) ::_exit(0);
            }
        }).detach();
    } catch (...) {
        // No thread: the end-with-parent request alone has to do.
    }
}

}  // namespace

WorkerLauncher& worker_launcher() { return Seam<WorkerLauncher>::get<LinuxWorkerLauncher>(); }

std::optional<WorkerRole> claim_worker_role(QString* problem) {
    const auto refuse = [problem](const QString& why) -> std::optional<WorkerRole> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const bool has_marker = qEnvironmentVariableIsSet(POOL_WORKER_MARKER);
    const QByteArray marker = qgetenv(POOL_WORKER_MARKER);
    qunsetenv(POOL_WORKER_MARKER);
    if (!has_marker) return refuse(QStringLiteral("the worker marker is not set"));

    const pid_t parent = ::getppid();
    if (const QString why = worker_marker_problem(marker, parent); !why.isEmpty()) return refuse(why);
    if (!is_protocol_socket(PROTOCOL_FD))
        return refuse(QStringLiteral("the worker marker is set, but descriptor %1 is not the pool's socket")
                          .arg(PROTOCOL_FD));
    ::fcntl(PROTOCOL_FD, F_SETFD, FD_CLOEXEC);   // nothing this worker starts keeps the stream open

    std::fflush(stdout);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDOUT_FILENO);
            ::close(null_fd);
        }
    }

    process_services().end_with_parent();
    // The parent may have ended before the request was made; then it never fires.
    if (::getppid() != parent)
        return refuse(QStringLiteral("the parent process %1 ended while this worker started").arg(parent));
    start_parent_watch(parent);
    return WorkerRole{std::make_unique<SocketTransport>(PROTOCOL_FD), parent};
}

}  // namespace plx_platform
