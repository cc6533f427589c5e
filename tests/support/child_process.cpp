/*
 * Reruns the test executable, or starts another program, with fork and execve, and gathers its
 * output through pipes until they close or a time limit passes. The parent names a registered body
 * in an environment variable; the new process looks the name up in its own tables, which
 * registrations fill through function-local statics. There, main must call
 * run_child_without_application_if_asked before it makes an application object and
 * run_child_if_asked after.
 */
#include "support/child_process.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <algorithm>
#include <set>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plx_test {

namespace {

constexpr char CHILD_MARKER[] = "PLX_TEST_CHILD";

std::map<std::string, ChildBody>& bodies() {
    static std::map<std::string, ChildBody> registered;
    return registered;
}

std::set<std::string>& without_application() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

ChildRegistration::ChildRegistration(const char* name, ChildBody body, bool without_app) {
    // A second registration under the same name replaces the first body.
    bodies()[name] = body;
    if (without_app) without_application().insert(name);
}

// fork and exec rather than QProcess: Qt starts children in a way that
// ThreadSanitizer mistakes for a fork of the test process itself, after
// which the tests can start no thread.
ChildResult run_child(const char* name, const QStringList& args, int timeout_ms) {
    return run_child_killed_after(name, args, {}, 0, nullptr, timeout_ms);
}

ChildResult run_child_killed_after(const char* name, const QStringList& args, const QByteArray& marker,
                                   int kill_after_ms, double* marker_to_end_ms, int timeout_ms) {
    ChildResult result;
    // Everything that allocates is done before the fork, since the child may make only
    // async-signal-safe calls. The pointer arrays point into arg_bytes and env_bytes, so they are
    // filled once those vectors have stopped growing.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    std::vector<QByteArray> arg_bytes{program};
    for (const QString& a : args) arg_bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : arg_bytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env_bytes{QByteArray(CHILD_MARKER) + '=' + name};
    for (char** e = environ; *e; ++e)
        if (!QByteArray(*e).startsWith(QByteArray(CHILD_MARKER) + '=')) env_bytes.emplace_back(*e);
    std::vector<char*> envp;
    for (QByteArray& e : env_bytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    // dup2 clears close-on-exec on its copies, so after execve the child holds the pipe only as
    // descriptors 1 and 2. A stray write end would hold back the end of file that ends the loop
    // below.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    if (pid == 0) {   // only async-signal-safe calls until exec
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Clock::time_point marked{}, kill_at{};
    bool is_marked = false, kill_pending = false;
    bool timed_out = false;
    for (;;) {
        const auto now = Clock::now();
        // Sent once; the loop then goes on reading, so output written before the kill is still
        // collected.
        if (kill_pending && now >= kill_at) {
            ::kill(pid, SIGKILL);
            kill_pending = false;
        }
        // With a limit of 10000 ms, a marker seen at 200 and kill_after_ms of 50, poll waits until
        // 250 at the latest, and after the kill until the limit again.
        const auto until = kill_pending ? std::min(deadline, kill_at) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<std::int64_t>(0, left.count())));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n == 0) break;   // the child and everything it started closed the pipe
        if (n > 0) {
            result.output.append(buffer, n);
            // The whole output is searched, not just this piece, so a marker split between two
            // reads ("REA", then "DY") is found. Only its first appearance starts the clock.
            if (!marker.isEmpty() && !is_marked && result.output.contains(marker)) {
                is_marked = kill_pending = true;
                marked = Clock::now();
                kill_at = marked + std::chrono::milliseconds(kill_after_ms);
            }
        } else if (errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    ::close(out[0]);
    // Without this kill, waitpid would block on a child that is still running.
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (is_marked && marker_to_end_ms)
        *marker_to_end_ms = std::chrono::duration<double, std::milli>(Clock::now() - marked).count();
    // After a timeout the child may still have ended normally, for example while a process it
    // started kept the pipe open. exit_code then holds its status, but exited stays false, so
    // exited_with fails.
    result.exited = !timed_out && WIFEXITED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A kill for the time limit counts here too.
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

ProgramResult run_program(const QString& program, const QStringList& args, const QStringList& environment,
                          int timeout_ms) {
    ProgramResult result;
    // execve does not search PATH, so `program` must be a path.
    std::vector<QByteArray> arg_bytes{QFile::encodeName(program)};
    for (const QString& a : args) arg_bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : arg_bytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env_bytes;
    // Matches by name alone: with {"LANG=C", "HOME"} the inherited LANG and HOME are both dropped,
    // and the last loop adds back only LANG=C.
    const auto changed = [&](const QByteArray& entry) {
        const QByteArray name = entry.left(entry.indexOf('='));
        for (const QString& e : environment)
            if (e.toLocal8Bit().split('=').front() == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!changed(QByteArray(*e))) env_bytes.emplace_back(*e);
    for (const QString& e : environment)
        if (e.contains(u'=')) env_bytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : env_bytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        return result;
    }
    if (pid == 0) {   // only async-signal-safe calls until exec
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    // Both pipes are watched at once, because a child that fills one while the parent waits on the
    // other would block.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        if (::poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with bytes still unread, so a pipe counts as finished only when
            // read returns 0 or fails.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exited = !timed_out && WIFEXITED(status);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Leaves the marker in place when it declines, so run_child_if_asked still finds it; an unknown
// name passes through here and is reported there.
std::optional<int> run_child_without_application_if_asked(int argc, char** argv) {
    const QByteArray name = qgetenv(CHILD_MARKER);
    if (name.isEmpty() || !without_application().contains(name.toStdString())) return std::nullopt;
    return run_child_if_asked(argc, argv);
}

// Removes the marker before the body runs, so that a process the body starts does not take itself
// for this child. An unknown name gives 97 and a message the parent collects in output.
std::optional<int> run_child_if_asked(int argc, char** argv) {
    const QByteArray name = qgetenv(CHILD_MARKER);
    if (name.isEmpty()) return std::nullopt;
    ::unsetenv(CHILD_MARKER);
    const auto it = bodies().find(name.toStdString());
    if (it == bodies().end()) {
        std::fprintf(stderr, "no child body named %s\n", name.constData());
        return 97;
    }
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    return it->second(args);
}

}  // namespace plx_test
