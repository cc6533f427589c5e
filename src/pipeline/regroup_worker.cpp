/*
 * Groups the photos in infos_ again on a thread of its own and hands the result out through
 * done(). run() first tries fast_path(), which reuses or builds an edge cache, and turns to
 * full_path() when that path is not allowed, gives up or runs out of memory. Either result passes
 * a filter before it is emitted. built_cache_ keeps the edges, or a marker that building them gave
 * up, so that a later run can skip that work. An aborted run ends without done().
 */
#include "pipeline/regroup_worker.h"

#include "core/budgets.h"
#include "core/capabilities.h"
#include "core/crash_report.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/match/similarity_index.h"
#include "platform/thread_priority.h"

#include <new>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plx_workers {

using plx_grouping::EdgeCache;
using plx_models::ScanResult;

namespace {

// Hands the freed heap back to the system: glibc keeps it otherwise, and a
// fall-back after running out of memory needs every byte.
void release_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

// A null md5_cache is replaced by an empty one, because the paths dereference md5_cache_ without a
// test; a null edge_cache is allowed and means there is nothing to reuse.
RegroupWorker::RegroupWorker(plx_models::PhotoList infos, double sim_percent, bool find_exact, bool find_similar,
                             DigestMemoPtr md5_cache, EdgeCachePtr edge_cache, RegroupHooks hooks, QObject* parent)
    : QThread(parent),
      infos_(std::move(infos)),
      sim_percent_(sim_percent),
      find_exact_(find_exact),
      find_similar_(find_similar),
      md5_cache_(md5_cache ? std::move(md5_cache) : std::make_shared<plx_grouping::Md5Cache>()),
      edge_cache_(std::move(edge_cache)),
      hooks_(std::move(hooks)) {}

RegroupWorker::~RegroupWorker() = default;

// Takes the lock that run() holds while it tests the flag and emits, so no done() is emitted once
// this has returned.
void RegroupWorker::abort() {
    const std::lock_guard lock(emit_lock_);
    abort_.store(true, std::memory_order_relaxed);
}

// Without find_similar_ the full path does the work; a list of exactly the comfortable size still
// qualifies.
bool RegroupWorker::fast_path_allowed() const {
    const bool arrays = hooks_.has_arrays.value_or(plx_const::capabilities().HAS_ARRAYS);
    const long long comfortable =
        hooks_.comfortable_photos ? hooks_.comfortable_photos() : plx_const::COMFORTABLE_PHOTOS();
    return arrays && find_similar_ && std::int64_t(infos_.size()) <= comfortable;
}

RegroupWorker::Fast RegroupWorker::fast_path(ScanResult& result) {
    const auto n = std::int64_t(infos_.size());
    const int needed = plx_similarity::_optimal_lsh_bands(sim_percent_, 64, n);
    const auto abort_test = [this] { return aborted(); };
    // The percentage itself is not compared, only the band count it leads to: two percentages that
    // need the same number of bands share one cache. records_key() comes last, so it is computed
    // only when the cheaper tests have passed.
    const bool fits = edge_cache_ && edge_cache_->num_bands == needed && edge_cache_->find_exact == find_exact_ &&
                      edge_cache_->find_similar == find_similar_ && edge_cache_->n == n &&
                      edge_cache_->records == plx_grouping::records_key(infos_);
    // The marker matches this same input, so another attempt to build the edges is skipped.
    if (fits && edge_cache_->gave_up) {
        built_cache_ = edge_cache_;   // the window keeps it
        return Fast::Full;
    }
    EdgeCachePtr use = fits ? edge_cache_ : nullptr;
    if (!use) {
        if (hooks_.fault) hooks_.fault("fast:build");
        std::shared_ptr<EdgeCache> built = plx_grouping::_build_similarity_edges(
            infos_, find_exact_, find_similar_, *md5_cache_, sim_percent_, abort_test,
            [this](const QString& text) { emit status(text); });
        // Must come before the null test: an aborted build taken for one that gave up would leave
        // a marker that keeps later runs on the full path.
        if (aborted()) return Fast::Aborted;
        if (!built) {
            auto marker = std::make_shared<EdgeCache>();
            marker->gave_up = true;
            marker->n = n;
            marker->records = plx_grouping::records_key(infos_);
            marker->num_bands = needed;
            marker->find_exact = find_exact_;
            marker->find_similar = find_similar_;
            built_cache_ = std::move(marker);
            return Fast::Full;
        }
        // The fit test of a later run compares these two switches.
        built->find_exact = find_exact_;
        built->find_similar = find_similar_;
        built_cache_ = built;
        use = std::move(built);
    }
    if (hooks_.fault) hooks_.fault("fast:regroup");
    result = plx_grouping::_regroup_with_edges(infos_, *use, sim_percent_, find_similar_, md5_cache_.get(),
                                               abort_test);
    // An abort may have cut the regrouping short, so result counts only with Done.
    return aborted() ? Fast::Aborted : Fast::Done;
}

ScanResult RegroupWorker::full_path() {
    if (hooks_.fault) hooks_.fault("full");
    // Read here rather than at the start, so the figure reflects what a failed fast path left in
    // use.
    const double free_gb = hooks_.available_ram_gb ? hooks_.available_ram_gb() : plx_const::available_ram_gb();
    const bool use_disk = std::int64_t(infos_.size()) >= DISK_INDEX_MIN_FILES;
    const auto abort_test = [this] { return aborted(); };
    const auto status_out = [this](const QString& text) { emit status(text); };
    if (hooks_.build_groups)
        return hooks_.build_groups(infos_, sim_percent_, find_exact_, find_similar_, md5_cache_.get(), abort_test,
                                   status_out, free_gb, nullptr, use_disk, nullptr);
    return plx_grouping::build_groups(infos_, sim_percent_, find_exact_, find_similar_, md5_cache_.get(), abort_test,
                                      status_out, free_gb, nullptr, use_disk, nullptr);
}

void RegroupWorker::run() {
    plx_log::guard_thread([this] {
        // Leaves the window responsive; a system that refuses keeps the default.
        plx_platform::lower_current_thread_priority();
        // Comes before both paths because both are given this memo; a failure costs only a warning
        // and the run goes on.
        if (fill_memo_ && !aborted()) {
            try {
                fill_memo_(*md5_cache_);
            } catch (...) {
                PLX_LOG_EXC(plx_log::Level::Warning, "[regroup] could not fill the digest memo");
            }
        }
        ScanResult result;
        try {
            bool have_result = false;
            if (fast_path_allowed()) {
                try {
                    switch (fast_path(result)) {
                    case Fast::Aborted:
                        return;
                    case Fast::Done:
                        have_result = true;
                        break;
                    case Fast::Full:
                        break;
                    }
                } catch (const std::bad_alloc&) {
                    PLX_WARNING("[regroup] fast path ran out of memory — falling back to a full recompute");
                    // Both references go before release_memory(), since heap still in use cannot
                    // be handed back. The result is emptied too, as the fast path may have filled
                    // part of it.
                    edge_cache_ = nullptr;
                    built_cache_ = nullptr;
                    result = {};
                    release_memory();
                }
            }
            if (aborted()) return;
            if (!have_result) result = full_path();
            if (aborted()) return;
            result = hooks_.filter ? hooks_.filter(std::move(result))
                                   : plx_grouping::_filter_ignored_groups(std::move(result));
        } catch (...) {
            PLX_EXCEPTION("regroup failed — emitting empty result");
            // The filter may have thrown after result was moved into it, so it is set to a known
            // empty state; done() still goes out and listeners are not left waiting.
            result = {};
        }
        // Test and emission share one hold of the lock; otherwise an abort() could return between
        // them and done() would still follow.
        const std::lock_guard lock(emit_lock_);
        if (aborted()) return;
        emit done(result);
    });
}

}  // namespace plx_workers
