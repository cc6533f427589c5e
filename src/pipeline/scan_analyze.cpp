// The analysis stage of a scan: the files the cache could not serve go
// through a pool of worker processes, one analysis record each; the records
// become PhotoInfo records and cache rows. A worker that crashes, hangs or
// garbles its stream is replaced by the pool, which retries its file once in
// a fresh worker; a file that ends two workers is kept for byte-exact
// matching only. A pool that breaks (no worker can be had) is rebuilt at most
// MAX_POOL_RECOVERIES times, the files in flight being retried alone first.

#include "pipeline/scan_worker.h"

#include "core/log.h"
#include "engine/analysis/analysis.h"
#include "engine/deep/cnn_embedding.h"
#include "i18n/i18n.h"
#include "pipeline/analysis_record.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plx_workers {

namespace {

using plx_hashing::AnalysisRecord;
using std::chrono::milliseconds;

constexpr milliseconds COLLECT_WAIT{1000};
constexpr double LOW_RAM_GB = 0.5;
constexpr double LOW_RAM_PAUSE_S = 0.5;
constexpr int DEBUG_EVERY = 250;
// Tries per file in the recovery loop: a broken pool or a failed answer uses one up, and a file
// with none left is given up.
constexpr int SOLO_ATTEMPTS = 2;

// What a finished task gave: a record, nothing (the file could not be read),
// nothing for a reason the worker named (`error`: it changed while read), or
// a failure of the task itself.
struct TaskAnswer {
    enum class Kind { record, none, unreadable, failed } kind = Kind::none;
    AnalysisRecord record;
    QString error;
};

// Sorts an outcome by its first matching test: a failed or crashed task, then a null result
// (none), then a reason named by the worker, and last the record itself. A record that cannot be
// decoded counts as failed, not as unreadable, so the recovery loop tries it again.
TaskAnswer answer_of(const PoolOutcome& o) {
    TaskAnswer a;
    if (o.kind == PoolOutcome::Kind::Failed || o.kind == PoolOutcome::Kind::Crashed) {
        a.kind = TaskAnswer::Kind::failed;
        a.error = o.error;
        return a;
    }
    if (o.result.isNull()) return a;
    if (std::optional<QString> why = unreadable_reason_of(o.result)) {
        a.kind = TaskAnswer::Kind::unreadable;
        a.error = std::move(*why);
        return a;
    }
    std::optional<AnalysisRecord> record = record_from_cbor(o.result);
    if (!record) {
        a.kind = TaskAnswer::Kind::failed;
        a.error = QStringLiteral("the worker's record could not be read");
        return a;
    }
    a.kind = TaskAnswer::Kind::record;
    a.record = std::move(*record);
    return a;
}

}  // namespace

// The state of one call of _analyze.
struct ScanWorker::AnalysisPass {
    ScanWorker& w;
    const std::vector<FoundFile>& list;
    std::int64_t total;
    std::int64_t cached_count;
    plx_persist::LoadedCache& cache;
    plx_models::PhotoList& infos;
    std::vector<char> done;   // per entry: gave a record (or was given up)
    // Counts every answer, with or without a record, and drives the progress; `records` counts
    // only real records and becomes part of the next recovery's starting count.
    std::int64_t handled = 0;
    std::int64_t records = 0;
    double started = 0.0;
    QString last_path;
    CountMap drives;               // files per drive, by the drive's name
    std::vector<QString> drive_keys;   // the key of each drive above
    RateWindow rate;
    int in_flight = -1, window = -1, workers = -1;   // for the debug line; -1 until known
    std::int64_t throttle_count = 0;

    // drive_keys[i] is the key of drives[i], so the two lists must grow together. The search is
    // linear, over one entry per drive.
    void count_drive(const QString& key, const QString& path) {
        for (std::size_t i = 0; i < drive_keys.size(); ++i)
            if (drive_keys[i] == key) {
                ++drives[i].second;
                return;
            }
        // Asked once per drive, with the first of its files.
        drive_keys.push_back(key);
        drives.emplace_back(_drive_name(path), 1);
    }

    // Books one answer. `index` points into `list`, the files of this call, not of the whole scan.
    // Without a record it only counts and reports: the file gets no photo, no cache row and no
    // done mark, and the caller has already noted why.
    void handle(std::size_t index, const std::optional<AnalysisRecord>& record, const QString& drive_key) {
        ++handled;
        const FoundFile& entry = list[index];
        if (record) {
            done[index] = 1;
            ++records;
            last_path = entry.path;
            count_drive(drive_key, entry.path);
            if (!record->reason.isNull()) w._note_decode_reason(record->reason, entry.path);
            infos.push_back(_photoinfo_from_result(*record, entry.path, {entry.device, entry.inode}));
            plx_persist::store_row_keeping_hashes(cache, entry.path,
                                                  cache_row_of(*record, w.config_.options.find_similar, w.config_.options.detect_rotation,
                                                               w.config_.options.detect_crop, w._hv_for(entry.path)));
        }
        report();
    }

    void report() {
        const auto n = std::int64_t(list.size());
        const double now = w._now();
        // The max() keeps the division defined when the first answers arrive in the same clock
        // tick as the start.
        if (handled % DEBUG_EVERY == 0)
            PLX_DEBUG("[analyze] %1/%2 files  %3/s  inflight=%4/%5 workers=%6", handled, n,
                      QString::number(double(handled) / std::max(now - started, 0.000001), 'f', 1), in_flight, window,
                      workers);
        // Everything below, the check of the roots included, runs only when a report is due, not
        // for each file.
        if (!w.analysis_report_due(handled, n, now)) return;
        w._check_roots();
        Telemetry t;
        t.done = cached_count + handled;
        t.total = total;
        t.rate = rate.sample(now, handled);
        // Time left is the files still open over the sampled rate: with 1000 files, 400 handled
        // and 50 a second, 600 / 50 gives 12 seconds. A rate of zero gives 0 rather than a
        // division by zero.
        t.eta = t.rate > 0.0 ? std::int64_t(std::floor(double(std::max<std::int64_t>(0, n - handled)) / t.rate)) : 0;
        t.known = total > 0 ? double(cached_count) / double(total) : 0.0;
        t.path = last_path;
        t.drives = drives;
        emit w.telemetry(t);
        const std::int64_t done_n = cached_count + handled;
        w._publish_progress(done_n, total,
                            plx_i18n::tr_n("w_analysed_of", done_n,
                                           {{"n", plx_i18n::group_num(done_n)},
                                            {"total", plx_i18n::group_num(total)},
                                            {"items", w.config_.item_label}}));
    }

    // A file that ended two workers: noted "broken" and kept, without a
    // cache row, for byte-exact matching only.
    void give_up(std::size_t index, const QString& drive_key) {
        const FoundFile& entry = list[index];
        w._note_failure(entry.path, QStringLiteral("broken"));
        PLX_WARNING("[scan] skipping %1 — it killed an isolated analyze worker twice (exact/byte dedup only)",
                    entry.path);
        handle(index, std::nullopt, drive_key);
        // Set by hand because handle() marks only files that gave a record; without it the
        // recovery would pick the file up once more.
        done[index] = 1;
        plx_models::PhotoFields bare;
        bare.path = entry.path;
        bare.size = entry.size;
        bare.mtime = entry.mtime;
        bare.identity = {entry.device, entry.inode};
        infos.push_back(plx_models::make_photo(std::move(bare)));
    }

    void maybe_throttle_on_low_ram() {
        ++throttle_count;
        // Free memory is looked at only once per this many answers: every 80 with 8 workers, every
        // 50 with 5 or fewer.
        if (throttle_count % std::max(50, workers * 10) != 0) return;
        if (w.hooks_.free_ram_gb() >= LOW_RAM_GB) return;
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
        // Pauses the collecting loop, which also holds back the next submission, after glibc has
        // been asked to return its free heap to the system.
        w.nap(LOW_RAM_PAUSE_S);
    }
};

void ScanWorker::_note_decode_reason(const QString& reason, const QString& path) {
    // Created with the first reason, so it stays empty for a scan in which no record carried one.
    if (!_decode_reasons) _decode_reasons.emplace();
    _decode_reasons->note(reason, path);
}

// Gives shared ownership, so a caller's copy stays valid when the scan clears or replaces the
// active pool meanwhile.
std::shared_ptr<ProcessPool> ScanWorker::_active_executor() const { return active_pool_.get(); }

void ScanWorker::set_active_executor(std::shared_ptr<ProcessPool> pool) { active_pool_.set(std::move(pool)); }

// _analyze reads a broken outcome marked `killed` as a stop and aborts the scan, instead of
// starting its recovery.
void ScanWorker::kill_active_executor() {
    active_pool_.kill();
}

// Keeps up to plan.window tasks in the pool and submits another file for each answer, filling
// `infos` and `cache` as it goes. When the pool breaks, the files in flight are retried one by one
// and the untouched rest goes through a recursive call. `recovery` is 0 for the first call and
// grows by one with each recursion; an abort returns early and keeps what was gathered.
void ScanWorker::_analyze(const std::vector<FoundFile>& to_analyse, std::int64_t total, std::int64_t cached_count,
                          plx_persist::LoadedCache& cache, plx_models::PhotoList& infos, int recovery) {
    if (to_analyse.empty()) {
        // With everything served from the cache no answer will ever trigger a report, so the one
        // telemetry goes out here. The test of `total` also guards the division below.
        if (recovery == 0 && total != 0) {
            Telemetry t;
            t.done = cached_count;
            t.total = total;
            t.known = double(cached_count) / double(total);
            emit telemetry(t);
        }
        return;
    }
    const ScanOptions& o = config_.options;
    const bool ai_embed = o.ai_similar && o.find_similar && !plx_hashing::_cnn_model_path().isEmpty();
    // Holds the options by reference; they live in config_, which outlasts this call.
    const auto args_of = [&o, ai_embed](const QString& path) {
        plx_hashing::AnalysisArgs a;
        a.path = path;
        a.find_similar = o.find_similar;
        a.detect_rotation = o.detect_rotation;
        a.detect_crop = o.detect_crop;
        a.fast_thumb = o.fast_thumb;
        a.ai_embed = ai_embed;
        return args_to_cbor(a);
    };
    const QString kind = QString::fromLatin1(POOL_TASK_ANALYSIS);
    const auto pool_settings = [this](int workers) {
        PoolSettings s;
        s.workers = workers;
        s.clock = hooks_.pool_clock;
        if (hooks_.pool_hang_limit_s > 0.0) s.hang_limit_s = hooks_.pool_hang_limit_s;
        return s;
    };

    // Filled by position, so the order of the first seven fields of AnalysisPass matters here.
    // `done` gets one zero per file of this call.
    AnalysisPass pass{*this, to_analyse, total, cached_count, cache, infos, std::vector<char>(to_analyse.size(), 0)};
    pass.started = _now();
    // A recovery keeps the time of the last report, so the pace of the reports runs on across the
    // pools.
    if (recovery == 0) last_analysis_report_ = pass.started;

    const PoolPlan plan = plan_pool(to_analyse, hooks_.pool_probes);
    emit status(plan.status);
    pass.workers = plan.workers;
    pass.window = plan.window;
    // The count from the start: while the workers start and the first files
    // are read, the beat has a count to repeat.
    if (recovery == 0) {
        _at_work(std::min<std::int64_t>(std::int64_t(to_analyse.size()), plan.workers));
        _publish_progress(cached_count, total,
                          plx_i18n::tr_n("w_analysed_of", cached_count,
                                         {{"n", plx_i18n::group_num(cached_count)},
                                          {"total", plx_i18n::group_num(total)},
                                          {"items", config_.item_label}}));
    }

    // ---- The pool run ----
    struct InFlight {
        std::size_t index;
        QString drive;
    };
    // Keyed by the id that submit() returned. What is still in here when the pool breaks are the
    // suspects of the recovery.
    std::unordered_map<std::uint64_t, InFlight> in_flight;
    std::optional<DriveScheduler> scheduler;
    if (plan.by_drive) {
        std::map<QString, int> caps(plan.caps.begin(), plan.caps.end());
        scheduler.emplace(plan.queues, caps);
    }
    std::size_t next_entry = 0;
    // Whatever ends this call, the window must not keep a pool alive through
    // _active_executor.
    struct ClearActive {
        ScanWorker& w;
        ~ClearActive() { w.set_active_executor(nullptr); }
    } clear_active{*this};
    auto pool = std::make_shared<ProcessPool>(pool_settings(plan.workers));
    set_active_executor(pool);
    // Sends one more file, taken from the drive scheduler when the plan has one and in list order
    // otherwise. False means there is nothing to send now.
    const auto submit_next = [&]() -> bool {
        std::size_t index = 0;
        QString drive;
        if (scheduler) {
            const auto picked = scheduler->pick();
            if (!picked) return false;
            index = picked->first;
            drive = picked->second;
        } else {
            if (next_entry >= to_analyse.size()) return false;
            index = next_entry++;
            drive = plan.drive_keys[index];
        }
        in_flight.emplace(pool->submit(kind, args_of(to_analyse[index].path)), InFlight{index, drive});
        return true;
    };
    while (int(in_flight.size()) < plan.window && submit_next()) {
    }
    pass.in_flight = int(in_flight.size());
    // The pool holds more tasks than it has workers: only so many are at work.
    const auto tell_at_work = [&] { _at_work(std::min<std::int64_t>(std::int64_t(in_flight.size()), plan.workers)); };
    tell_at_work();

    // Empty as long as the pool holds; both the loop and the recovery below go by this text.
    QString broke;
    bool killed = false;
    while (!in_flight.empty() && broke.isEmpty()) {
        while (flags_.paused.load() && !flags_.abort.load()) nap(_WAIT_NAP_S);
        if (flags_.abort.load()) {
            // Records already handled stay in `infos` and in the cache; the tasks still in flight
            // are dropped.
            pool->shutdown();
            set_active_executor(nullptr);
            return;
        }
        for (const PoolOutcome& outcome : pool->wait(COLLECT_WAIT)) {
            const auto it = in_flight.find(outcome.id);
            if (it == in_flight.end()) continue;
            if (outcome.kind == PoolOutcome::Kind::Broken) {
                broke = outcome.error;
                killed = outcome.killed;
                // Leaves the unanswered tasks in `in_flight`, where the recovery finds them.
                break;
            }
            // Copied, because the erase below invalidates the iterator and the drive is needed
            // until the release.
            const InFlight task = it->second;
            in_flight.erase(it);
            const QString& path = to_analyse[task.index].path;
            const TaskAnswer answer = answer_of(outcome);
            // Must come before the test for `failed`, because answer_of gives that kind for a
            // crash too. A crashed file is kept for byte-exact matching, while a failed one is
            // only noted and skipped.
            if (outcome.kind == PoolOutcome::Kind::Crashed) {
                pass.give_up(task.index, task.drive);
            } else if (answer.kind == TaskAnswer::Kind::failed) {
                PLX_WARNING("[analyze] result failed for one file (skipped): %1", answer.error);
                _note_failure(path, QStringLiteral("broken"));
                pass.handle(task.index, std::nullopt, task.drive);
            } else if (answer.kind == TaskAnswer::Kind::none) {
                _note_pool_none(path);
                pass.handle(task.index, std::nullopt, task.drive);
            } else if (answer.kind == TaskAnswer::Kind::unreadable) {
                _note_failure(path, answer.error);
                pass.handle(task.index, std::nullopt, task.drive);
            } else {
                pass.handle(task.index, answer.record, task.drive);
            }
            pass.maybe_throttle_on_low_ram();
            // Released before the next submission, so that the place freed on this drive can be
            // given out again at once.
            if (scheduler) scheduler->release(task.drive);
            submit_next();
            pass.in_flight = int(in_flight.size());
            tell_at_work();
        }
    }
    _at_work(0);
    pool->shutdown();
    set_active_executor(nullptr);
    if (broke.isEmpty()) return;

    // ---- Recovery ----
    // A pool killed from outside (stop, quit) is no crash: the scan cannot
    // finish whole, so it ends as cancelled.
    if (killed) abort();
    if (flags_.abort.load()) return;
    std::vector<std::size_t> suspects;
    for (const auto& [id, task] : in_flight) suspects.push_back(task.index);
    // Sorted for the binary search below.
    std::sort(suspects.begin(), suspects.end());
    if (!suspects.empty()) {
        QStringList names;
        for (const std::size_t i : suspects) names.append(to_analyse[i].path);
        names.sort();
        PLX_WARNING("[scan] analyze pool failed with %1 file(s) in flight — retrying them in fresh isolated workers: "
                    "%2\n%3",
                    qsizetype(suspects.size()), names.mid(0, 5).join(QStringLiteral(", ")), broke);
    }
    std::vector<std::size_t> isolated, left_over;
    for (std::size_t i = 0; i < to_analyse.size(); ++i) {
        // Only a record or a give-up marks a file, so one that answered without a record goes
        // round again.
        if (pass.done[i]) continue;
        // Suspects run alone, the others return to a full pool. Once MAX_POOL_RECOVERIES is
        // reached every open file runs alone, which leaves `left_over` empty and ends the
        // recursion.
        const bool suspect = std::binary_search(suspects.begin(), suspects.end(), i);
        (recovery >= MAX_POOL_RECOVERIES || suspect ? isolated : left_over).push_back(i);
    }

    // A pool with one worker, made when first needed and kept from file to file as long as it
    // answers; a broken pool or a failed answer replaces it.
    std::shared_ptr<ProcessPool> solo;
    const auto drop_solo = [&] {
        if (solo) solo->shutdown();
        solo.reset();
        set_active_executor(nullptr);
    };
    for (const std::size_t index : isolated) {
        if (flags_.abort.load()) return drop_solo();
        if (pass.done[index]) continue;
        while (flags_.paused.load() && !flags_.abort.load()) nap(_WAIT_NAP_S);
        if (flags_.abort.load()) return drop_solo();
        const FoundFile& entry = to_analyse[index];
        const QString drive = _drive_key(entry.path);
        bool settled = false;
        for (int attempt = 0; attempt < SOLO_ATTEMPTS && !settled; ++attempt) {
            if (!solo) {
                solo = std::make_shared<ProcessPool>(pool_settings(1));
                set_active_executor(solo);
            }
            // The id is not needed, since this pool never holds more than one task.
            solo->submit(kind, args_of(entry.path));
            _at_work(1);
            std::vector<PoolOutcome> got;
            // An empty answer means that the wait ran out; the loop then looks at the abort flag
            // and waits on.
            while (got.empty()) {
                if (flags_.abort.load()) return drop_solo();
                got = solo->wait(COLLECT_WAIT);
            }
            const PoolOutcome& outcome = got.front();
            if (outcome.kind == PoolOutcome::Kind::Broken && outcome.killed) {
                abort();
                return drop_solo();
            }
            if (outcome.kind == PoolOutcome::Kind::Broken) {
                drop_solo();
                continue;
            }
            // The pool has retried it in a fresh worker already.
            if (outcome.kind == PoolOutcome::Kind::Crashed) break;
            const TaskAnswer answer = answer_of(outcome);
            if (answer.kind == TaskAnswer::Kind::failed) {
                drop_solo();
                continue;
            }
            // No result and a named reason are answers too: only a broken pool, a crash or a
            // failed answer leaves the file unsettled.
            settled = true;
            if (answer.kind == TaskAnswer::Kind::none) {
                _note_pool_none(entry.path);
                pass.handle(index, std::nullopt, drive);
            } else if (answer.kind == TaskAnswer::Kind::unreadable) {
                _note_failure(entry.path, answer.error);
                pass.handle(index, std::nullopt, drive);
            } else {
                pass.handle(index, answer.record, drive);
            }
        }
        if (!settled) pass.give_up(index, drive);
    }
    _at_work(0);
    drop_solo();

    std::vector<FoundFile> rest;
    for (const std::size_t i : left_over)
        if (!pass.done[i]) rest.push_back(to_analyse[i]);
    if (rest.empty() || flags_.abort.load()) return;
    PLX_INFO("[scan] pool recovered — %1 file(s) go back through the full pool (recovery %2/%3)",
             std::int64_t(rest.size()), recovery + 1, MAX_POOL_RECOVERIES);
    // The records of this call count as known from here on: with 200 cached and 300 new records
    // the next call starts its progress at 500.
    _analyze(rest, total, cached_count + pass.records, cache, infos, recovery + 1);
}

void analyse_in_pool(ScanWorker& worker, ScanRun& run) {
    const std::size_t before = run.infos.size();
    if (worker._live_cache) {
        worker._analyze(run.to_analyse, worker._files_found, run.cached, *worker._live_cache, run.infos);
    } else {
        // _analyze always stores its rows, so without a live cache they go into one in memory that
        // ends with this block.
        plx_persist::LoadedCache memory(plx_persist::MemoryCache{}, QString());
        worker._analyze(run.to_analyse, worker._files_found, run.cached, memory, run.infos);
    }
    // Counts the photos added, which includes files that were given up and kept for byte-exact
    // matching.
    run.analysed = std::int64_t(run.infos.size() - before);
    if (worker._abort()) run.aborted = true;
}

}  // namespace plx_workers
