#pragma once
// OrbPrefetch: the ORB verdicts of the deep refine's retries, computed ahead
// on "plx-orb" threads while the worker thread goes through the retries in
// order (bench/deep_judge_bench.cpp: BM_OrbRetries against one-after-another).
//
//     OrbPrefetch orb(pairs, store, _orb_prefetch_threads());
//     for (k ...) { orb.prefetch(k); if (!joined) join_if(orb.verdict(k)); }
//     orb.close();
//
// Cache probes, cache stores and every use of `store` happen on the thread
// that calls prefetch and verdict; a "plx-orb" thread only computes a verdict
// for two paths and writes nothing anywhere. So after close() (or an abort or
// a failure before a verdict was asked for) nothing reaches the cache from a
// job nobody took. close() drops the jobs not yet started without waiting;
// the destructor waits for those already running (one verification per
// thread at most), so no job outlives the stage that made it. A job whose
// pair was passed over (joined meanwhile) has its verdict stored once it has
// finished, when a later verdict is asked for.
//
// Threads: one owner thread calls every member; not thread-safe otherwise.

#include "pipeline/deep_judge.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx_const {
class Executor;
}

namespace plx_workers {

inline constexpr char ORB_THREAD_NAME[] = "plx-orb";

// The processor count, at least 1 (1 when it cannot be learned).
int _orb_prefetch_threads();

class OrbPrefetch final : public OrbVerdicts {
public:
    // _orb_judge; runs on the prefetch threads, so it may share only what is
    // safe across threads (the run's OrbFeatureMemo).
    using Verify = std::function<plx_hashing::OrbVerdict(const QString&, const QString&)>;

    // `store` may be null (nothing probed, nothing stored). window 0: twice the threads.
    OrbPrefetch(std::vector<Pair> pairs, plx_media::MediaSigStore* store, int threads, int window = 0,
                Verify verify = {});
    ~OrbPrefetch() override;

    void prefetch(std::size_t index) override;
    plx_hashing::OrbVerdict verdict(std::size_t index) override;
    void close() override;
    void pass_over(std::function<bool(std::size_t)> settled) override { settled_ = std::move(settled); }

    int window() const { return window_; }
    // Verifications handed to the threads so far (tests).
    int submitted() const { return submitted_; }

private:
    struct Job;
    struct Slot;
    plx_hashing::OrbVerdict verify_here(const Pair& pair);
    // Stores the verdicts of the jobs before `index` that finished but were
    // never asked for (their pairs were joined by then), so that a rescan
    // finds them instead of verifying again.
    void keep_skipped(std::size_t index);

    std::vector<Pair> pairs_;
    plx_media::MediaSigStore* store_;
    int threads_;
    int window_;
    Verify verify_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;    // first pair not prefetched yet
    std::size_t asked_ = 0;   // pairs before it were asked for or passed over
    std::vector<std::size_t> skipped_;   // passed over while their jobs ran
    std::function<bool(std::size_t)> settled_;
    int submitted_ = 0;
    bool closed_ = false;
    std::unique_ptr<plx_const::Executor> pool_;
};

// Verdict sources for judge_sets: OrbPrefetch over the retries' pairs.
OrbVerdictsFactory prefetched_orb_verdicts(plx_media::MediaSigStore* store, int threads,
                                           OrbPrefetch::Verify verify = {});

}  // namespace plx_workers
