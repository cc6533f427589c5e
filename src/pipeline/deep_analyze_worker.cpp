/*
 * Runs one deep check of the given sets on its own thread: first the signatures, then the
 * verdicts. run opens the cache and calls verify, which has analyse fill the empty deep fields of
 * the records through a worker pool. Only then does it judge the sets, because the judge reads
 * those fields. An abort at any stage ends the run without a done signal. The cache is committed
 * and closed last, whatever happened before.
 */
#include "pipeline/deep_analyze_worker.h"

#include "core/crash_report.h"
#include "core/kinds.h"
#include "core/log.h"
#include "engine/media/media_pass.h"
#include "engine/media/media_sig_cache.h"
#include "i18n/i18n.h"
#include "pipeline/pool_run.h"
#include "pipeline/process_pool.h"
#include "store/hash_cache.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <cstdio>

namespace plx_workers {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

constexpr std::chrono::milliseconds POOL_WAIT{250};

// The done signal carries a ScanResult to a receiver that may live on another thread, and a queued
// connection needs its type registered. The static makes this happen once, however many workers
// are built.
void register_payload_type() {
    static const bool once = [] {
        qRegisterMetaType<plx_models::ScanResult>();
        return true;
    }();
    (void)once;
}

// The members to analyse: plain sets only, each path once, videos out, and
// no member of a set whose sizes imply identical bytes.
PhotoList photos_of(const ScanResult& sets) {
    // Collected over every set before any photo is chosen, so a photo that is in an identical set
    // and in another plain set is left out whichever comes first.
    QSet<QString> identical;
    for (const PhotoSet& set : sets)
        if (!set.is_related && _sizes_imply_identical(set))
            for (const plx_models::PhotoPtr& p : set) identical.insert(p->path);
    PhotoList out;
    QSet<QString> seen;
    for (const PhotoSet& set : sets) {
        if (set.is_related) continue;
        for (const plx_models::PhotoPtr& p : set) {
            if (seen.contains(p->path)) continue;
            seen.insert(p->path);
            if (plx_const::VIDEO_EXTS().contains(plx_media::lower_ext(p->path)) || identical.contains(p->path)) continue;
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace

DeepAnalyzeWorker::DeepAnalyzeWorker(ScanResult sets, int sim_percent, QObject* parent,
                                     std::optional<plx_hashing::PairCosineMap> ai_pair_cos, Seams seams)
    : QThread(parent),
      sets_(std::move(sets)),
      sim_percent_(sim_percent),
      ai_cos_(ai_pair_cos ? std::move(*ai_pair_cos) : plx_hashing::PairCosineMap{}),
      seams_(std::move(seams)) {
    register_payload_type();
    seams_.deep = with_defaults(std::move(seams_.deep));
    if (!seams_.open_cache) seams_.open_cache = [] { return plx_persist::load_cache(); };
}

DeepAnalyzeWorker::~DeepAnalyzeWorker() = default;

std::shared_ptr<ProcessPool> DeepAnalyzeWorker::_active_executor() const { return active_pool_.get(); }

void DeepAnalyzeWorker::kill_active_executor() { active_pool_.kill(); }

void DeepAnalyzeWorker::run() {
    plx_log::guard_thread([this] {
        std::optional<plx_persist::LoadedCache> cache;
        try {
            cache.emplace(seams_.open_cache());
        } catch (...) {   // verdicts are then computed and not kept
        }
        try {
            // Wraps the cache's own store, so it is confined to this block and gone before that
            // store is closed below. Without a store the judge gets null.
            std::optional<plx_media::HashCacheSigStore> store;
            if (cache && cache->store()) store.emplace(*cache->store());
            verify(store ? &*store : nullptr);
        } catch (...) {
            const QString trace = plx_log::detail::describe_current_exception();
            std::fprintf(stderr, "deep analysis failed:\n%s\n", trace.toLocal8Bit().constData());
            std::fflush(stderr);
            emit status(plx_i18n::tr("w_deep_interrupted"));
        }
        try {
            // Reached after a failure or an abort as well, so what the store took in before then
            // is still committed. An error here is dropped, as the result has already been sent or
            // given up.
            if (cache && cache->store()) {
                cache->store()->commit();
                cache->store()->close();
            }
        } catch (...) {
        }
    });
}

bool DeepAnalyzeWorker::analyse(const PhotoList& photos) {
    const auto total = std::int64_t(photos.size());
    RecordsByPath by_path;
    for (const plx_models::PhotoPtr& p : photos) by_path.insert(p->path, p);
    std::unique_ptr<DeepPool> pool;
    // With no photos to analyse, a NullPool takes the place of worker processes, and the code
    // below runs unchanged.
    if (total > 0) pool = seams_.deep.make_pool(deep_worker_count(total));
    else pool = std::make_unique<NullPool>();
    active_pool_.set(pool->process_pool());
    // Declared after pool and so destroyed before it: the slot is emptied on every way out, an
    // exception included, before the pool itself goes.
    const struct Unpublish {
        ActivePool& slot;
        ~Unpublish() { slot.set(nullptr); }
    } unpublish{active_pool_};
    for (const plx_models::PhotoPtr& p : photos) {
        // A record that already has its FFT hash, from the scan or the cache, is submitted without
        // that part of the work.
        if (p->fft_hash()) pool->submit_without_fft(p->path);
        else pool->submit(p->path);
    }
    PoolRun<DeepOutcome> run;
    run.total = total;
    run.wait_step = POOL_WAIT;
    run.should_stop = [this] { return abort_.load(); };
    run.stop_by = PoolStop::Shutdown;
    run.on_outcome = [&by_path](DeepOutcome& o) { fill_deep_fields(by_path, o); };
    run.on_progress = [this, total](std::int64_t handled) {
        emit progress(handled, total, tr_n("w_deep_prog", handled, {{"n", group_num(handled)}, {"total", group_num(total)}}));
    };
    // The flag is read once more because an abort may arrive after the pool has handed in its last
    // outcome; false makes verify stop without judging.
    return run_pool(*pool, run) && !abort_.load();
}

void DeepAnalyzeWorker::verify(plx_media::MediaSigStore* orb_store) {
    const PhotoList photos = photos_of(sets_);
    const auto total = std::int64_t(photos.size());
    emit status(tr_n("w_deep", total, {{"n", group_num(total)}}));
    if (!analyse(photos)) return;

    emit status(plx_i18n::tr("w_rescoring"));
    DeepJudge judge(sim_percent_, ai_cos_, seams_.deep.has_opencv(), orb_store, orb_budget_, seams_.deep.seams);
    ByteDigests digests;
    std::optional<JudgeOutcome> out =
        judge_sets(sets_, judge, digests, [this] { return abort_.load(); }, sequential_orb_verdicts(judge));
    // An empty result means the judge itself was stopped. The flag is tested as well for an abort
    // that came just after the last set.
    if (!out || abort_.load()) return;

    // Only the refined sets are moved out of the outcome; its orphan count is still read below.
    ScanResult refined =
        filter_or_keep(seams_.deep, std::move(out->refined), "[deep] ignored-pair filter failed; emitting unfiltered");
    const auto n = std::int64_t(refined.size());
    if (out->orphans > 0)
        emit status(tr_n("w_deep_done_fp", n, {{"n", group_num(n)}, {"fp", group_num(out->orphans)}}));
    else
        emit status(tr_n("w_deep_done", n, {{"n", group_num(n)}}));
    emit done(refined);
}

}  // namespace plx_workers
