// A worker ends when its parent dies, even in the middle of a task. Each case
// runs in a child process that adopts orphans (PR_SET_CHILD_SUBREAPER), so it
// can collect the worker after killing the worker's parent in between.

#include "engine/analysis/pool_worker_init.h"
#include "pipeline/pool_serve.h"
#include "pool_driver.h"
#include "support/child_process.h"

#include <QCborValue>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The watch sees a dead parent within one period; one more period is the
// margin for ending the process on a loaded machine or under a sanitizer
// (ThreadSanitizer alone waits 1 s before ending a process that has threads).
constexpr double WATCH_DEADLINE_S = 2.0 * plx_hashing::PARENT_WATCH_PERIOD_MS / 1000.0;

// Kills `middle`, then waits for the orphan `pid` and prints how it ended and
// after how long. 0 when it ended within `limit_s` (and with status 0 when
// `want_zero`).
int kill_middle_and_time_orphan(pid_t middle, pid_t pid, double limit_s, bool want_zero) {
    ::kill(middle, SIGKILL);
    ::waitpid(middle, nullptr, 0);
    const auto t0 = Clock::now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - t0 > std::chrono::seconds(20)) {
            ::kill(pid, SIGKILL);
            std::printf("the orphan still ran after 20 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("ended after %.3f s, %s %d\n", took, WIFSIGNALED(status) ? "signal" : "status",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    if (want_zero && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return 1;
    return took <= limit_s ? 0 : 1;
}

}  // namespace

PLX_CHILD_BODY(worker_orphaned_in_a_task) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 3;
    int ready[2];
    if (::pipe(ready) != 0) return 3;
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The worker's parent: starts it from its only thread, sees it serve,
        // makes it busy for minutes, and is killed.
        ::close(ready[0]);
        plx_test::PoolDriver worker;
        if (!worker.started() || !worker.task(1, QStringLiteral("echo"), 1) || !worker.reply()) ::_exit(3);
        if (!worker.task(2, QStringLiteral("sleep"), {})) ::_exit(3);
        const pid_t pid = worker.pid();
        if (::write(ready[1], &pid, sizeof pid) != sizeof pid) ::_exit(3);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t pid = 0;
    if (::read(ready[0], &pid, sizeof pid) != sizeof pid) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the sleep task has begun
    return kill_middle_and_time_orphan(middle, pid, 2.5, false);
}

PLX_CHILD_BODY(watched_orphan) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 3;
    int ready[2];
    if (::pipe(ready) != 0) return 3;
    const pid_t middle = ::fork();
    if (middle == 0) {
        if (::fork() == 0) {
            // The watch alone, without the system's request.
            plx_hashing::_watch_parent_and_exit();
            plx_hashing::_watch_parent_and_exit();   // a second call starts no second watch
            const pid_t self = ::getpid();
            if (::write(ready[1], &self, sizeof self) != sizeof self) ::_exit(3);
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t pid = 0;
    if (::read(ready[0], &pid, sizeof pid) != sizeof pid) return 3;
    return kill_middle_and_time_orphan(middle, pid, WATCH_DEADLINE_S, true);
}

TEST(PoolParentDeath, AWorkerBusyInATaskEndsAtOnceWhenItsParentIsKilled) {
    const plx_test::ChildResult r = plx_test::run_child("worker_orphaned_in_a_task");
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

TEST(PoolParentDeath, TheParentWatchAloneEndsAnOrphanWithStatus0WithinItsPeriod) {
    const plx_test::ChildResult r = plx_test::run_child("watched_orphan");
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}
