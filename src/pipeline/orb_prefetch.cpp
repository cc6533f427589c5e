/*
 * Judges pairs ahead of demand on a thread pool while an owner thread collects the verdicts by
 * index. prefetch() moves next_ through a window and gives each slot a cached verdict or a job;
 * verdict() returns the stored value, waits for the job, or verifies on the calling thread when
 * the slot has neither. Owner and pool thread meet only in the Job, under its lock. Indexes must
 * be asked for in rising order, because next_ and asked_ never go back.
 */
#include "pipeline/orb_prefetch.h"

#include "core/executor.h"
#include "core/log.h"
#include "engine/orb/orb_cache.h"
#include "engine/orb/orb_verify.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace plx_workers {

namespace {
// A verification stuck in a system call (a dead network share) is left to end
// on its own after this; it holds only its own copies and writes nothing.
constexpr std::chrono::milliseconds ORB_JOIN_LIMIT{30'000};
}  // namespace

int _orb_prefetch_threads() { return std::max(1, int(std::thread::hardware_concurrency())); }

// One verification handed to a thread; shared by the thread and the owner.
struct OrbPrefetch::Job {
    std::mutex lock;
    std::condition_variable finished_cv;
    // Set under the lock together with value and failed, so whoever sees it true can read both.
    bool finished = false;
    bool failed = false;
    plx_hashing::OrbVerdict value;
};

struct OrbPrefetch::Slot {
    std::optional<plx_hashing::OrbVerdict> stored;          // a verdict from the cache
    std::shared_ptr<Job> job;                               // a verification under way
    std::optional<plx_hashing::OrbCacheContext> context;    // where the job's verdict goes
};

OrbPrefetch::OrbPrefetch(std::vector<Pair> pairs, plx_media::MediaSigStore* store, int threads, int window,
                         Verify verify)
    : pairs_(std::move(pairs)),
      store_(store),
      threads_(std::max(1, threads)),
      window_(window > 0 ? window : 2 * std::max(1, threads)),
      verify_(std::move(verify)),
      slots_(pairs_.size()) {
    if (!verify_) verify_ = [](const QString& a, const QString& b) { return plx_hashing::_orb_judge(a, b, nullptr); };
}

OrbPrefetch::~OrbPrefetch() {
    // Closing first drops the queued jobs, so the wait below covers only those already running.
    close();
    if (pool_) pool_->shutdown(ORB_JOIN_LIMIT);
}

void OrbPrefetch::prefetch(std::size_t index) {
    if (closed_) return;
    // The asked pair plus a full window: index 3 with window 8 gives 12, so slots 3 to 11 are
    // filled.
    const std::size_t until = std::min(pairs_.size(), index + std::size_t(window_) + 1);
    for (; next_ < until; ++next_) {
        // next_ still moves past the pair. Should it be asked for after all, verdict() finds an
        // empty slot and verifies on the spot.
        if (settled_ && settled_(next_)) continue;   // never asked for now
        Slot& slot = slots_[next_];
        Pair ordered = pairs_[next_];
        if (store_) {
            plx_hashing::OrbCacheProbe probe = plx_hashing::_orb_cache_probe(ordered.first, ordered.second, store_);
            if (probe.verdict) {
                slot.stored = probe.verdict;
                continue;
            }
            if (probe.context) ordered = {probe.context->pa, probe.context->pb};
            // Moved only after the two paths were copied out of it.
            slot.context = std::move(probe.context);
        }
        // Room for the whole window ahead plus the jobs still running, so
        // that handing one over does not wait.
        if (!pool_)
            pool_ = std::make_unique<plx_const::Executor>(plx_const::ExecutorOptions{
                QString::fromLatin1(ORB_THREAD_NAME), threads_, window_ + threads_ + 1});
        auto job = std::make_shared<Job>();
        const bool queued = pool_->submit([job, verify = verify_, a = ordered.first, b = ordered.second] {
            plx_hashing::OrbVerdict value;
            bool failed = false;
            try {
                value = verify(a, b);
            } catch (...) {
                // The exception becomes a flag, because a job that ended without setting finished
                // would leave verdict() waiting forever.
                failed = true;
            }
            // Locked only after the verification, so an owner looking at the job is not held up by
            // it.
            std::lock_guard guard(job->lock);
            job->value = value;
            job->failed = failed;
            job->finished = true;
            job->finished_cv.notify_all();
        });
        if (!queued) {   // no thread could start: verdict() verifies on this thread
            slot.context.reset();
            continue;
        }
        slot.job = std::move(job);
        ++submitted_;
    }
}

plx_hashing::OrbVerdict OrbPrefetch::verify_here(const Pair& pair) {
    if (!store_) return verify_(pair.first, pair.second);
    const plx_hashing::OrbCacheProbe probe = plx_hashing::_orb_cache_probe(pair.first, pair.second, store_);
    if (probe.verdict) return *probe.verdict;
    // Without a context there is no place to store the verdict, so it is only returned.
    if (!probe.context) return verify_(pair.first, pair.second);
    const plx_hashing::OrbVerdict v = verify_(probe.context->pa, probe.context->pb);
    plx_hashing::_orb_cache_store(*probe.context, store_, v);
    return v;
}

void OrbPrefetch::keep_skipped(std::size_t index) {
    for (; asked_ < index; ++asked_)
        if (slots_[asked_].job) skipped_.push_back(asked_);
    // A slot listed here must still hold its job, which is why verdict() may not go back to an
    // index that was passed over.
    std::erase_if(skipped_, [this](std::size_t k) {
        Slot& slot = slots_[k];
        bool failed = false;
        plx_hashing::OrbVerdict value;
        {
            std::lock_guard guard(slot.job->lock);
            // Keeps the slot listed for a later call, so this sweep never waits for a
            // verification.
            if (!slot.job->finished) return false;
            failed = slot.job->failed;
            value = slot.job->value;
        }
        if (!failed && slot.context && store_) plx_hashing::_orb_cache_store(*slot.context, store_, value);
        slot.job.reset();
        return true;
    });
}

plx_hashing::OrbVerdict OrbPrefetch::verdict(std::size_t index) {
    if (closed_ || index >= slots_.size()) return plx_hashing::OrbVerdict::Different;
    keep_skipped(index);
    prefetch(index);
    Slot& slot = slots_[index];
    if (slot.stored) return *slot.stored;
    if (!slot.job) return verify_here(pairs_[index]);
    // Taking the job out of the slot keeps keep_skipped() from listing this pair once asked_ moves
    // past it.
    std::shared_ptr<Job> job = std::move(slot.job);
    bool failed = false;
    plx_hashing::OrbVerdict value;
    {
        std::unique_lock guard(job->lock);
        job->finished_cv.wait(guard, [&] { return job->finished; });
        failed = job->failed;
        value = job->value;
    }
    if (failed) {
        PLX_WARNING("ORB prefetch failed for a pair — treating it as unverified, which only loses a rescue");
        // A failure reaches neither the slot nor the cache, so asking for the same index again
        // verifies it anew.
        return plx_hashing::OrbVerdict::Different;
    }
    if (slot.context && store_) plx_hashing::_orb_cache_store(*slot.context, store_, value);
    slot.stored = value;
    keep_skipped(index);   // jobs ahead of this one have likely finished too
    return value;
}

void OrbPrefetch::close() {
    if (closed_) return;
    closed_ = true;
    if (pool_) pool_->abort();   // queued jobs are dropped unrun
    // Running jobs share ownership of their Job, so clearing the slots does not pull it from under
    // them.
    slots_.clear();
    slots_.shrink_to_fit();
    pairs_.clear();
}

OrbVerdictsFactory prefetched_orb_verdicts(plx_media::MediaSigStore* store, int threads, OrbPrefetch::Verify verify) {
    // verify is copied into each source, so the factory can be called more than once; window 0
    // picks the default size.
    return [store, threads, verify = std::move(verify)](std::vector<OrbVerdicts::Pair> pairs) {
        return std::unique_ptr<OrbVerdicts>(new OrbPrefetch(std::move(pairs), store, threads, 0, verify));
    };
}

}  // namespace plx_workers
