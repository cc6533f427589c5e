#pragma once
// run_pool: waits on a pool of worker-process tasks, already submitted, until
// every outcome is handled or the caller says stop. Every stage that drains a
// pool this way (the scan's deep refine, the deep-analysis worker, the AI
// embeddings) runs this one loop, so the stop test, how the pool ends and the
// progress cadence differ only by the settings below.
//
//     for (const PhotoPtr& p : photos) pool->submit(p->path);
//     PoolRun<DeepOutcome> run;
//     run.total = std::int64_t(photos.size());
//     run.should_stop = [this] { return abort_.load(); };
//     run.on_outcome = [&](DeepOutcome& o) { ... };
//     run.on_progress = [&](std::int64_t handled) { emit progress(handled, run.total, ...); };
//     if (!run_pool(*pool, run)) return false;   // told to stop: the pool is ended
//
// Threads: the pool's owning thread; every callback runs on it. An exception
// from the pool or a callback leaves run_pool as it is, with the pool not
// ended (its owner's destructor or kill() ends it).

#include <chrono>
#include <cstdint>
#include <functional>

namespace plx_workers {

class DeepPool;
struct DeepOutcome;
class ProcessPool;
struct PoolOutcome;

// How a run that is told to stop ends its pool.
enum class PoolStop {
    Shutdown,   // queued tasks dropped, workers ended and collected
    Kill,       // workers ended at once, whatever they are doing
};

template <class Outcome>
struct PoolRun {
    std::int64_t total = 0;                     // tasks submitted: the last progress call is at `total`
    std::chrono::milliseconds wait_step{250};   // the longest one wait blocks: how late a stop is seen
    std::function<bool()> should_stop;          // asked before each wait; empty: never stops early
    PoolStop stop_by = PoolStop::Shutdown;
    std::function<void(Outcome&)> on_outcome;   // each outcome, in the order they arrive
    std::int64_t progress_every = 10;           // on_progress after every so many outcomes (≤ 0: only at `total`)
    std::function<void(std::int64_t handled)> on_progress;
};

// True when every outcome was handled; the pool is then shut down. False when
// should_stop said so before the last one; the pool is then ended as stop_by
// says and the outcomes not yet handed out are dropped.
bool run_pool(DeepPool& pool, const PoolRun<DeepOutcome>& run);
bool run_pool(ProcessPool& pool, const PoolRun<PoolOutcome>& run);

}  // namespace plx_workers
