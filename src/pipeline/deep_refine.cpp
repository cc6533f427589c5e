/*
 * Fills missing deep signatures and then judges the sets of a finished scan again. Candidates are
 * picked first, a worker pool writes the signatures into the shared records that the sets hold,
 * and the judge then reads those same records. Both steps feed one progress count and watch the
 * worker's abort state; an abort ends the stage without a result. Failures are logged instead:
 * after a pool failure judging goes on with what was filled, and after a judging failure the
 * incoming sets are filtered and returned.
 */
#include "pipeline/deep_refine.h"

#include "core/capabilities.h"
#include "core/file_identity.h"
#include "core/log.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/media/media_sig_cache.h"
#include "engine/orb/orb_verify.h"
#include "i18n/i18n.h"
#include "pipeline/pool_analysis.h"
#include "pipeline/pool_run.h"
#include "pipeline/scan_worker.h"
#include "store/deep_save.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <chrono>

namespace plx_workers {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

constexpr std::chrono::milliseconds POOL_WAIT{120};   // also the pause nap

// The window's bar follows the whole stage as one count, so that it moves
// through every step and reads full only at the end: each candidate
// analysed, each set judged and each ORB check the budget allows count one.
// The text names the step and counts in its own terms. Reports come at most
// every REPORT_GAP_S (a step's first one and the last one always). Until the
// stage's end the bar stays short of full: with the ORB budget spent, the
// byte checks of the sets' strays and the saving still run.
class StageProgress {
public:
    static constexpr double REPORT_GAP_S = 0.25;

    // The length of the bar is fixed up front: 40 candidates, 10 sets and a budget of 200 ORB
    // checks make a total of 250. A negative budget counts as 0, so it cannot shorten the bar.
    StageProgress(ScanWorker& w, std::int64_t candidates, std::int64_t sets, std::int64_t orb_checks)
        : w_(w), candidates_(candidates), sets_(sets), orb_(std::max<std::int64_t>(0, orb_checks)),
          total_(candidates_ + sets_ + orb_) {}

    // Candidates analysed so far (their statuses stay every tenth and the last).
    void analysed(std::int64_t n) {
        // Sends no status of its own, because the pool run's on_progress callback does that.
        report(n, tr_n("w_deep_prog", n, {{"n", group_num(n)}, {"total", group_num(candidates_)}}), false, false);
    }

    void judged(const JudgeProgress& p) {
        const bool retries = p.retries_total > 0;
        // Starts where the candidates' share ends, even if the pool failed early. Each part is
        // capped at its share: with 40 candidates, 10 sets judged and 30 ORB checks spent, the
        // count is 80.
        const std::int64_t done = candidates_ + std::min(p.sets_done, sets_) + std::min(p.orb_spent, orb_);
        const QString text =
            retries ? tr_n("w_check_pairs", p.retries_done,
                           {{"n", group_num(p.retries_done)}, {"total", group_num(p.retries_total)}})
                    : tr_n("w_check_sets", p.sets_done, {{"n", group_num(p.sets_done)}, {"total", group_num(p.sets_total)}});
        const int step = retries ? 2 : 1;
        const bool first = step != step_;
        step_ = step;
        report(done, text, first, true);
    }

    // The stage's end: the bar full.
    void finish(const QString& text) { report(total_, text, true, false, true); }

private:
    void report(std::int64_t done, const QString& text, bool force, bool with_status, bool last = false) {
        const double now = w_._now();
        // A skipped report changes neither last_ nor shown_, so the next one that passes carries
        // the newest count.
        if (!force && last_ && now - *last_ < REPORT_GAP_S) return;
        last_ = now;
        // Keeps the bar from moving back or filling early: with a total of 250 and 120 shown, a
        // count of 100 stays 120 and 250 becomes 249. The inner max matters when the total is 0,
        // since std::clamp needs an upper bound that is not below the lower one.
        done = last ? total_ : std::clamp<std::int64_t>(done, shown_, std::max<std::int64_t>(shown_, total_ - 1));
        shown_ = done;
        if (with_status) emit w_.status(text);
        w_._publish_progress(done, total_, text);
    }

    ScanWorker& w_;
    std::int64_t candidates_, sets_, orb_, total_;
    std::int64_t shown_ = 0;
    // Empty until the first report, which therefore goes out without waiting for the gap.
    std::optional<double> last_;
    int step_ = 0;   // 1 the sets, 2 the ORB retries
};

// The FFT hash is not asked for, so a record lacking only that is no candidate. The CNN embedding
// counts only when there is a model to make it; otherwise photos without one would look unfinished
// on each run.
bool has_all_deep(const plx_models::PhotoInfo& p, bool want_cnn) {
    return p.ssh_hash() && !p.mrch_hashes().is_null() && p.pbhf_hash() && !p.embedding().is_null() &&
           (!want_cnn || !p.cnn_emb().is_null());
}

// Smallest bit difference over all pairs from the two lists. The start value 65 is one more than
// two 64-bit hashes can differ by, so an empty list reads as farther away than any real pair.
int least_distance(const plx_models::HashList& a, const plx_models::HashList& b) {
    int best = 65;
    for (const plx_models::Hash x : a)
        for (const plx_models::Hash y : b) best = std::min(best, std::popcount(x ^ y));
    return best;
}

// Perceptual hashes alone already place every member within the tight bound
// of the first: the deep signatures could not change the verdict.
bool is_confident(const PhotoSet& set, int tight) {
    if (set.size() < 2 || set[0]->phash_ints.empty()) return false;
    for (const plx_models::PhotoPtr& p : set)
        if (!_hash_is_informative(p->phash_ints.span())) return false;
    // Members are measured against the first one, not against each other. With a bound of 4,
    // distances of 2 and 5 give a worst of 5, and the set is not confident.
    int worst = 0;
    for (std::size_t i = 1; i < set.size(); ++i)
        worst = std::max(worst, least_distance(set[0]->phash_ints, set[i]->phash_ints));
    return worst <= tight;
}

// Closing and dropping the cache have separate try blocks, so a failing commit still lets the
// cache object go. Neither failure reaches the stage, whose judging is over by then.
void close_orb_cache(ScanWorker& w) {
    if (!w._orb_cache) return;
    try {
        if (plx_cache::HashCache* db = w._orb_cache->store()) {
            db->commit();
            db->close();
        }
    } catch (...) {
    }
    try {
        w._orb_cache.reset();
    } catch (...) {
    }
}

// Runs the deep analysis of `to_analyse` in a pool; false when it stopped on abort.
bool analyse_in_pool(ScanWorker& w, const DeepHooks& hooks, const DeepCandidates& c, StageProgress& progress) {
    const auto total = std::int64_t(c.to_analyse.size());
    emit w.status(tr_n("w_deep_auto", total, {{"n", group_num(total)}}));
    // Outcomes name their record by path alone, so this is how the record to fill is found.
    RecordsByPath by_path;
    for (const auto& [path, record] : c.map) by_path.insert(path, record);
    try {
        const int workers = deep_worker_count(total);
        // The count from the start: while the workers start, the beat has a
        // count to repeat.
        w._at_work(std::min<std::int64_t>(total, workers));
        progress.analysed(0);
        std::unique_ptr<DeepPool> pool = hooks.make_pool(workers);
        w.set_active_executor(pool->process_pool());
        // Declared after the pool and so destroyed before it: the worker's handle is cleared first
        // on each way out of this block, exceptions included.
        const struct Unpublish {
            ScanWorker& w;
            ~Unpublish() { w.set_active_executor(nullptr); }
        } unpublish{w};
        // What the analysis made already is not made again.
        for (const plx_models::PhotoPtr& p : c.to_analyse) {
            if (p->fft_hash()) pool->submit_without_fft(p->path);
            else pool->submit(p->path);
        }
        PoolRun<DeepOutcome> run;
        run.total = total;
        run.wait_step = POOL_WAIT;
        // Holds while the scan is paused and answers true on an abort.
        run.should_stop = [&w] { return w._wait_while_paused(); };
        run.stop_by = PoolStop::Kill;
        std::int64_t outcomes = 0;
        const auto tell_at_work = [&w, &outcomes, total, workers] {
            // No more files can be at work than are still unanswered: with 10 tasks and 4 workers,
            // 7 outcomes leave 3.
            w._at_work(std::min<std::int64_t>(total - outcomes, workers));
        };
        tell_at_work();
        // Failed and broken tasks are counted too, although they fill nothing; without them the
        // count would stop short of the total.
        run.on_outcome = [&by_path, &outcomes, &progress, &tell_at_work](DeepOutcome& o) {
            fill_deep_fields(by_path, o);
            progress.analysed(++outcomes);
            tell_at_work();
        };
        run.on_progress = [&w, total](std::int64_t handled) {
            emit w.status(tr_n("w_deep_prog", handled, {{"n", group_num(handled)}, {"total", group_num(total)}}));
        };
        if (!run_pool(*pool, run)) return false;
    } catch (...) {
        // An abort can surface as an exception from the pool, so it is asked about first and not
        // logged as a failure. After a real failure control falls through to the last return, and
        // judging goes ahead.
        if (w._abort()) return false;
        PLX_EXCEPTION("auto deep-analyze pool failed (scan results already delivered)");
    }
    return !w._abort();
}

}  // namespace

// The judge seams and the ORB verifier stay as given, because their defaults need the feature memo
// that each run makes for itself; the stage fills them in.
DeepHooks with_defaults(DeepHooks hooks) {
    if (!hooks.make_pool) hooks.make_pool = [](int workers) { return make_deep_process_pool(workers); };
    if (!hooks.filter)
        hooks.filter = [](ScanResult sets) { return plx_grouping::_filter_ignored_groups(std::move(sets)); };
    if (!hooks.has_opencv) hooks.has_opencv = [] { return plx_const::capabilities().HAS_OPENCV; };
    if (!hooks.save) hooks.save = [](const PhotoList& records) { plx_persist::save_deep_results_async(records); };
    return hooks;
}

ScanResult filter_or_keep(const DeepHooks& hooks, ScanResult sets, const char* failure_line) {
    try {
        // The filter gets a copy, so the sets are still whole if it throws.
        return hooks.filter(sets);
    } catch (...) {
        PLX_EXCEPTION("%1", failure_line);
        return sets;
    }
}

DeepCandidates _select_deep_candidates(const ScanResult& sets, double strength) {
    const bool want_cnn = !plx_hashing::_cnn_model_path().isEmpty();
    const int tight = tight_bound(strength);
    DeepCandidates out;
    QHash<QString, std::size_t> at;
    QSet<QString> exact, confident;
    for (const PhotoSet& set : sets) {
        if (set.is_related) continue;
        for (const plx_models::PhotoPtr& p : set) {
            if (plx_const::_is_video(p->path) || has_all_deep(*p, want_cnn)) continue;
            // A path met again in another set keeps its place in the order but takes the later
            // record.
            if (auto it = at.constFind(p->path); it != at.constEnd()) {
                out.map[*it].second = p;
                continue;
            }
            at.insert(p->path, out.map.size());
            out.map.emplace_back(p->path, p);
        }
        if (_sizes_imply_identical(set))
            for (const plx_models::PhotoPtr& p : set) exact.insert(p->path);
        else if (is_confident(set, tight))
            for (const plx_models::PhotoPtr& p : set) confident.insert(p->path);
    }
    std::int64_t skip_exact = 0, skip_confident = 0;
    // Needs the marks of all sets, because a photo can be in several and one exact or confident
    // set is enough to skip it. A path marked both ways counts as exact: 10 raw candidates with 3
    // exact and 2 confident leave 5 to analyse.
    for (const auto& [path, record] : out.map) {
        if (exact.contains(path)) ++skip_exact;
        else if (confident.contains(path)) ++skip_confident;
        else out.to_analyse.push_back(record);
    }
    PLX_INFO("[scan] deep candidates: %1 raw; skip exact=%2 confident=%3 (tight≤%4) → deep %5",
             std::int64_t(out.map.size()), skip_exact, skip_confident, tight, std::int64_t(out.to_analyse.size()));
    return out;
}

std::function<std::optional<ScanResult>(ScanWorker&, const ScanResult&)> deep_refine_stage(DeepHooks given) {
    return [hooks = with_defaults(std::move(given))](ScanWorker& w, const ScanResult& sets) -> std::optional<ScanResult> {
        const double started = w._now();
        const double strength = w.config().options.sim_percent;
        const DeepCandidates candidates = _select_deep_candidates(sets, strength);
        const bool has_opencv = hooks.has_opencv();
        StageProgress progress(w, std::int64_t(candidates.to_analyse.size()), std::int64_t(sets.size()),
                               has_opencv ? w._orb_budget : 0);
        // With nothing to analyse no pool is started, yet the sets are still judged.
        if (!candidates.to_analyse.empty() && !analyse_in_pool(w, hooks, candidates, progress)) return std::nullopt;
        if (w._abort()) return std::nullopt;

        // Still empty after the try block, this can mean two things. judging_failed tells an
        // exception, after which the incoming sets are returned, from a stop, after which nothing
        // is.
        std::optional<ScanResult> refined;
        bool judging_failed = false;
        // One set or one pair at a time, until the stage's end.
        w._at_work(1);
        try {
            w._orb_cache.emplace(w._load_cache());
            std::optional<plx_media::HashCacheSigStore> store;
            if (plx_cache::HashCache* db = w._orb_cache->store()) store.emplace(*db);
            plx_media::MediaSigStore* orb_store = store ? &*store : nullptr;
            // One memo of ORB features for the retries fetched ahead and the
            // checks anchor mode asks for itself.
            const auto memo = std::make_shared<plx_hashing::OrbFeatureMemo>();
            // A copy, because the hooks serve later runs too, while the default filled in below is
            // tied to this run's memo.
            JudgeSeams seams = hooks.seams;
            if (!seams.orb_judge_cached) seams.orb_judge_cached = orb_judge_with(memo);
            OrbPrefetch::Verify verify = hooks.orb_verify;
            if (!verify)
                verify = [memo](const QString& a, const QString& b) { return plx_hashing::_orb_judge(a, b, memo.get()); };
            DeepJudge judge(strength, w._ai_pair_cos, has_opencv, orb_store, w._orb_budget, std::move(seams));
            ByteDigests digests;
            std::optional<JudgeOutcome> out =
                judge_sets(sets, judge, digests, [&w] { return w._abort_or_wait(); },
                           prefetched_orb_verdicts(orb_store, _orb_prefetch_threads(), std::move(verify)),
                           [&progress](const JudgeProgress& p) { progress.judged(p); });
            if (out) refined = std::move(out->refined);
        } catch (...) {
            judging_failed = true;
            PLX_EXCEPTION("auto deep-refine failed (scan results already delivered)");
        }

        // Comes before the abort check and also follows a failed judging, so that finished
        // analysis is kept. The candidates are added because judging may have dropped some of them
        // from the refined sets; a record can therefore be listed twice.
        if (!candidates.to_analyse.empty()) {
            PhotoList records;
            for (const PhotoSet& set : refined ? *refined : sets) records.insert(records.end(), set.begin(), set.end());
            records.insert(records.end(), candidates.to_analyse.begin(), candidates.to_analyse.end());
            hooks.save(records);
        }
        // The judge and its store ended with the try block, so they no longer use the database
        // when it closes.
        close_orb_cache(w);
        if (w._abort()) return std::nullopt;
        if (judging_failed) return filter_or_keep(hooks, sets, "[deep] ignored-pair filter failed; emitting unfiltered");
        if (!refined) return std::nullopt;

        const auto n = std::int64_t(refined->size());
        // Compares numbers of sets: 10 in and 8 out give 2, and more out than in gives 0 instead
        // of a negative count. Both are taken before the ignored-pair filter.
        const std::int64_t fp = std::max<std::int64_t>(0, std::int64_t(sets.size()) - n);
        PLX_INFO("[scan] deep done %1s — %2 confirmed, %3 false positives removed",
                 QString::number(w._now() - started, 'f', 1), n, fp);
        const QString said = fp > 0 ? tr_n("w_deep_done_fp", n, {{"n", group_num(n)}, {"fp", group_num(fp)}})
                                    : tr_n("w_deep_done", n, {{"n", group_num(n)}});
        w._at_work(0);
        // Fills the bar but sends no status, hence the emit that follows.
        progress.finish(said);
        emit w.status(said);
        return filter_or_keep(hooks, std::move(*refined), "[deep] ignored-pair filter failed; emitting unfiltered");
    };
}

}  // namespace plx_workers
