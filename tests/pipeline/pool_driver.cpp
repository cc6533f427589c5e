/*
 * Starts one worker process over two pipes and speaks the pool's framing to it, while the worker's
 * standard error goes to a temporary file. The constructor stores the process id and both
 * descriptors only once the spawn has succeeded, so after a failed start they stay -1 and requests
 * and replies simply fail. Requests leave through one pipe and answers come back through the
 * other. Closing the input gives the worker its end of stream, and its end is collected once and
 * remembered.
 */
#include "pool_driver.h"

#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"
#include "platform/worker_process.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plx_test {

PoolDriver::PoolDriver(const QString& executable, const QByteArray& marker) {
    // Raw bytes to a worker that has gone must fail the write, not the test.
    ::signal(SIGPIPE, SIG_IGN);
    if (!stderr_file_.open()) return;
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the worker; a worker holding the write end of
    // its own input would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    const QByteArray program = executable.isEmpty() ? QByteArray("/proc/self/exe") : QFile::encodeName(executable);
    QByteArray arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    const QByteArray prefix = QByteArray(plx_platform::POOL_WORKER_MARKER) + '=';
    QByteArray mark = prefix + (marker.isEmpty() ? plx_platform::worker_marker(::getpid()) : marker);
    std::vector<char*> envp;
    // An inherited marker is left out, so the worker finds just the one added below. The prefix
    // includes the '=', so variables with longer names stay.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, prefix.constData(), std::size_t(prefix.size())) != 0) envp.push_back(*e);
    envp.push_back(mark.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderr_file_.handle(), STDERR_FILENO);
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, program.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The worker's ends are closed by now: if this process kept the write end of the output, a
    // read would not report the end after the worker exits.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return;
    }
    pid_ = child;
    to_worker_ = in[1];
    from_worker_ = out[0];
}

PoolDriver::~PoolDriver() {
    close_input();
    if (from_worker_ >= 0) ::close(from_worker_);
    // Once end_ is set the process has been collected and its id may belong to another one, so it
    // must not be signalled.
    if (pid_ > 0 && !end_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool PoolDriver::task(qint64 id, const QString& kind, const QCborValue& args) {
    const QCborMap request{{QStringLiteral("id"), id}, {QStringLiteral("kind"), kind}, {QStringLiteral("args"), args}};
    return frame(request.toCborValue().toCbor());
}

bool PoolDriver::frame(const QByteArray& cbor) { return to_worker_ >= 0 && plx_workers::write_frame(to_worker_, cbor); }

bool PoolDriver::raw(const QByteArray& bytes) {
    if (to_worker_ < 0) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(to_worker_, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

std::optional<QCborMap> PoolDriver::reply(std::chrono::milliseconds wait) {
    if (from_worker_ < 0) return std::nullopt;
    pollfd p{from_worker_, POLLIN, 0};
    // A worker that has exited also wakes poll; read_frame then finds no frame and the answer is
    // nothing, without waiting out the time.
    if (::poll(&p, 1, int(wait.count())) <= 0) return std::nullopt;
    QByteArray bytes;
    if (plx_workers::read_frame(from_worker_, bytes) != plx_workers::FrameRead::ok) return std::nullopt;
    const auto value = plx_workers::cbor_item(bytes);
    if (!value || !value->isMap()) return std::nullopt;
    return value->toMap();
}

void PoolDriver::close_input() {
    if (to_worker_ >= 0) ::close(to_worker_);
    to_worker_ = -1;
}

std::optional<WorkerEnd> PoolDriver::wait_end(std::chrono::milliseconds wait) {
    if (end_ || pid_ <= 0) return end_;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        // With WNOHANG a result of 0 means still running. The deadline is tested after this call,
        // so even a wait of 0 checks once.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            end_ = WIFSIGNALED(status) ? WorkerEnd{true, WTERMSIG(status)} : WorkerEnd{false, WEXITSTATUS(status)};
            return end_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

QByteArray PoolDriver::error_output() const {
    // A second handle reads from the start, whatever offset the worker's writes have left on the
    // shared one.
    QFile f(stderr_file_.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace plx_test
