#pragma once
// Executor: the one pool of threads for background work in this process
// (everything that is not a pool of worker processes).
//
//     plx_const::Executor pool({QStringLiteral("plx-match"), 4});
//     for (const Block& b : blocks)
//         if (!pool.submit([&, b] { if (!pool.is_aborted()) filter(b); })) break;
//     pool.wait_idle();
//
// What it promises:
// - Named threads: "plx-match-1", "plx-match-2", … ("DeepSave" alone for a
//   pool of one thread), as `ps -L` and the hang watchdog show them. Threads
//   start when work needs them, up to max_threads, and stay until shutdown.
// - Bounded work: at most max_in_flight tasks are queued or running. submit
//   waits for room, so a producer of a million files holds a few closures,
//   not a million. A task that submits to its own pool never waits (it could
//   wait for itself); try_submit never waits.
// - Per-key queues (a drive): tasks submitted under one key start in the
//   order given, at most key_limit of them at once (1 by default: one reader
//   for a spinning disk). Unkeyed tasks share one queue that may use every
//   thread. Ready keys take turns, so one busy drive does not starve another.
// - Cooperative abort: abort() drops the tasks not yet started and makes
//   submit refuse; running tasks are never interrupted, they poll
//   is_aborted() (or abort_flag()) and return early.
// - Joined at shutdown: shutdown() refuses new work, lets queued tasks run
//   (drop them first with abort()), and joins every thread. Given a time
//   limit, a thread still inside a task when it passes (a system call on a
//   dead network share) is left to finish on its own: it holds the pool's
//   shared state and nothing of the caller's. The destructor shuts down
//   without a limit.
// - No exception leaves a task: one that escapes is logged at critical level
//   and the thread goes on.
//
// Threads: every member may be called from any thread, except that
// wait_idle and shutdown must not be called from the pool's own threads
// (they would wait for themselves; they return at once there).
// Cost: a hand-over is one lock, a queue push and, when a thread is idle,
// one wake-up (bench/executor_bench.cpp measures it against a bare
// std::thread hand-over).

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace plx_const {

struct ExecutorOptions {
    QString name;            // thread name; numbered when there is more than one thread
    int max_threads = 1;     // at least 1
    int max_in_flight = 0;   // tasks queued or running; 0: four per thread
};

class Executor {
public:
    using Task = std::function<void()>;

    explicit Executor(ExecutorOptions options);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Queues a task; waits while the pool is full. False, with the task
    // dropped unrun, once the pool is aborted or shutting down, or when no
    // thread can be started at all.
    bool submit(Task task);
    // The same on the queue of `key`.
    bool submit(const QString& key, Task task);
    // As submit, but false at once when the pool is full.
    bool try_submit(Task task);
    bool try_submit(const QString& key, Task task);
    // How many tasks of `key` may run at once (at least 1; the default is 1).
    // Takes effect for tasks that start afterwards.
    void set_key_limit(const QString& key, int max_running);

    void abort();
    bool is_aborted() const;
    const std::atomic_bool& abort_flag() const;

    // Waits until no task is queued or running.
    void wait_idle();
    // Refuses new tasks, lets the queued ones run and joins the threads.
    // With `max_wait`, threads still busy when it passes are left running
    // (see above) and the answer is false. Calling it again is harmless.
    bool shutdown(std::optional<std::chrono::milliseconds> max_wait = std::nullopt);

    const QString& name() const;
    // Diagnostics and tests: threads started so far, tasks queued or running.
    int threads_started() const;
    int in_flight() const;

    struct State;   // shared with the pool's threads; defined in the .cpp

private:
    bool hand_over(const QString* key, Task&& task, bool wait);

    std::shared_ptr<State> state_;
};

}  // namespace plx_const
