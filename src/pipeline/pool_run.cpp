/*
 * One template loop serves both run_pool overloads, alternating a stop test with a bounded wait
 * until nothing is outstanding.
 */
#include "pipeline/pool_run.h"

#include "pipeline/deep_pool.h"
#include "pipeline/process_pool.h"

namespace plx_workers {

namespace {

template <class Pool, class Outcome>
bool drain(Pool& pool, const PoolRun<Outcome>& run) {
    std::int64_t handled = 0;
    while (pool.outstanding() > 0) {
        if (run.should_stop && run.should_stop()) {
            // ProcessPool::kill() only marks the pool and signals its workers; its later
            // shutdown() or destructor collects them.
            if (run.stop_by == PoolStop::Kill) pool.kill();
            else pool.shutdown();
            return false;
        }
        for (Outcome& o : pool.wait(run.wait_step)) {
            ++handled;
            if (run.on_outcome) run.on_outcome(o);
            // With total 25 and progress_every 10 this fires at 10, 20 and 25; testing
            // progress_every > 0 first also keeps the modulo from dividing by zero.
            if (run.on_progress && (handled == run.total || (run.progress_every > 0 && handled % run.progress_every == 0)))
                run.on_progress(handled);
        }
    }
    pool.shutdown();
    return true;
}

}  // namespace

bool run_pool(DeepPool& pool, const PoolRun<DeepOutcome>& run) { return drain(pool, run); }

bool run_pool(ProcessPool& pool, const PoolRun<PoolOutcome>& run) { return drain(pool, run); }

}  // namespace plx_workers
