#pragma once
// ProcessPool: the one pool of worker processes of the program. Every pool
// (scan analysis, deep refine, the AI passes, the deep-analysis worker, the
// command-line scan) is one of these; tasks name the work by kind
// ("analysis", …) and carry their arguments and results as CBOR values.
//
//     ProcessPool pool({.workers = 4});
//     const auto id = pool.submit(QStringLiteral("analysis"), args);
//     while (pool.outstanding() > 0)
//         for (PoolOutcome& o : pool.wait(std::chrono::seconds(1))) handle(o);
//     pool.shutdown();
//
// What it promises:
// - Workers are fresh starts of the program's own executable in pool-worker
//   mode, never copies of this process. They are started from one process-
//   wide thread that lives as long as the program, because the system's
//   end-with-parent request fires when the *thread* that started a worker
//   ends. Workers start when tasks need them, up to `workers`.
// - A worker runs one task at a time and answers each before the next, so a
//   crash or a hang always names the one task it was running. While tasks
//   are quick a worker is sent several at once (up to `pipeline`, as many as
//   take about PIPELINE_TARGET_S): fewer round trips. While they are slow
//   it holds one, so none waits behind a long one while another worker idles.
// - A worker that dies, writes what is not a well-formed answer, or runs one
//   task longer than `hang_limit_s` is ended and replaced; the pool goes on.
//   Only the task it was running is sent again, alone, to a worker started
//   for it (a fresh process, so the retry does not inherit whatever state
//   the lost worker was in). A task that ends a second worker comes back
//   Crashed: one bad file costs one retry and one worker start, never the
//   pool or the other tasks.
// - The pool breaks only when workers cannot be had at all: a worker that
//   cannot be started, or workers that keep ending before any of them
//   answered (FRESH_DEATHS_PER_WORKER per worker in a row). Every task not
//   yet answered then comes back Broken (the caller decides what to retry).
// - What a worker's libraries print (its standard output and error) comes
//   back with the task's answer and goes to the debug log with the task's
//   subject (its argument when that is a text, else the first value of its
//   argument array), never to the user's terminal.
// - kill() may be called from any thread at any moment (the window's stop
//   and quit); it ends only the processes this pool started. Outstanding
//   tasks then come back Broken with `killed` set, never taken for a crash.
// - shutdown() cancels queued tasks, ends every worker and waits (briefly)
//   until the system has collected them; the destructor does the same.
//
// Threads: one owning thread calls everything except kill(), pids() and
// is_killed(), which are safe from any thread.

#include <QCborValue>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_workers {

// How long one task may run before its worker counts as hung. A 12-megapixel
// JPEG takes a fraction of a second; a long video a few seconds.
inline constexpr double TASK_HANG_LIMIT_S = 120.0;
// Workers that end before any worker of the pool answered, in a row, per
// worker of the pool, before the pool counts as unable to run work.
inline constexpr int FRESH_DEATHS_PER_WORKER = 2;
// Library messages of workers logged per pool; then one line says more were dropped.
inline constexpr int SAID_LINES_MAX = 200;
// Tasks a worker holds at most, and the work they may add up to.
inline constexpr int TASK_PIPELINE = 16;
inline constexpr double PIPELINE_TARGET_S = 0.02;
// Answers before the pool judges how long tasks take, and over how many its
// moving average runs.
inline constexpr int PIPELINE_WARM_UP = 8;
inline constexpr double PIPELINE_AVERAGE_OVER = 32.0;

struct PoolSettings {
    int workers = 1;                       // at least 1
    double hang_limit_s = TASK_HANG_LIMIT_S;
    std::function<double()> clock;         // monotonic seconds; empty: steady_clock
    QString executable;                    // empty: the program's own
    QStringList arguments;                 // given to each worker after its name
    int pipeline = TASK_PIPELINE;          // tasks a worker holds at most (1: one at a time)
};

struct PoolOutcome {
    enum class Kind {
        Result,   // `result` holds the task's answer
        Failed,   // the task raised in its worker; `error` says what
        Broken,   // the pool broke before the task finished; `error` says how
        Crashed,  // the task ended two worker processes; `error` says how the second ended
    };
    std::uint64_t id = 0;
    Kind kind = Kind::Result;
    QCborValue result;
    QString error;
    bool killed = false;   // Broken because kill() ended the pool
};

// What a pool went through, for the notes its callers give.
struct PoolStats {
    std::int64_t workers_started = 0;
    std::int64_t workers_lost = 0;     // ended by a crash, a hang, a garbled answer or a kill from outside
    std::int64_t tasks_retried = 0;    // sent again after their worker was lost
    std::int64_t tasks_given_up = 0;   // came back Crashed
};

// Worker processes that the pools of this process have started and not yet
// collected, summed over every pool. Any thread.
int live_worker_processes();

class ProcessPool {
public:
    explicit ProcessPool(PoolSettings settings);
    ~ProcessPool();
    ProcessPool(const ProcessPool&) = delete;
    ProcessPool& operator=(const ProcessPool&) = delete;

    // Queues a task; the next wait() hands it to a worker, starting one when
    // the pool may grow (tasks submitted together then travel together).
    // Its id (from 1, in submission order). On a broken or shut-down pool
    // the task comes back Broken from the next wait().
    std::uint64_t submit(const QString& kind, QCborValue args);
    // Waits at most `timeout` for at least one outcome; every outcome ready
    // by then, in the order they arrived. Empty on time-out.
    std::vector<PoolOutcome> wait(std::chrono::milliseconds timeout);
    // The outcome of the oldest task not yet handed out, waiting at most
    // `timeout`; nothing on time-out. Do not mix with wait().
    std::optional<PoolOutcome> wait_in_order(std::chrono::milliseconds timeout);
    // Tasks submitted whose outcome has not been handed out.
    std::size_t outstanding() const;
    bool broken() const;
    QString broken_reason() const;
    PoolStats stats() const;

    // Ends the pool: queued tasks are dropped (they give no outcome), every
    // worker is ended and collected. Safe to repeat. Logs one warning with
    // the stats when a worker was lost.
    void shutdown();
    // From any thread.
    void kill();
    bool is_killed() const;
    std::vector<qint64> pids() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace plx_workers
