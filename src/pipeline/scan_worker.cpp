/*
 * Drives one scan on its own thread, from the folder walk through cache reuse, exact preview,
 * analysis and grouping to the optional deep check. The stages are replaceable functions that
 * share one ScanRun and report back through the worker's signals. Control flows from run() to
 * scan() to scan_files(), and abort is tested between stages. Pause and abort are atomic flags
 * that other threads may set, while the lost roots and folder totals are guarded by locks.
 * Whatever way the scan ends, run() finishes with clean_up().
 */
#include "pipeline/scan_worker.h"

#include "pipeline/cache_reuse.h"
#include "pipeline/exact_preview.h"
#include "pipeline/scan_grouping.h"

#include "core/budgets.h"
#include "core/crash_report.h"
#include "core/log.h"
#include "core/probes.h"
#include "engine/related/related_facts.h"
#include "i18n/i18n.h"
#include "pipeline/deep_refine.h"
#include "pipeline/progress_beat.h"
#include "store/archive.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace plx_workers {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

// Queued signals between threads can only carry types known to Qt's meta-type system. The static
// makes the registration happen once, however many workers are built.
void register_payload_types() {
    static const bool once = [] {
        qRegisterMetaType<plx_workers::ScanStats>();
        qRegisterMetaType<plx_workers::Telemetry>();
        qRegisterMetaType<plx_models::ScanResult>();
        return true;
    }();
    (void)once;
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Guards a stage call: an empty slot is logged and thrown as StageMissing, which run() turns into
// the failed signal instead of calling an empty function.
template <class Stage>
const Stage& need(const Stage& stage, const char* name) {
    if (!stage) {
        PLX_ERROR("[scan] the %1 stage is not part of this build; the scan cannot finish", name);
        throw StageMissing(name);
    }
    return stage;
}

}  // namespace

StageMissing::StageMissing(const char* stage) : std::runtime_error(std::string(stage) + " stage is not available") {}

// Connects the walk's reports to the worker's signals and checks.
class ScanWorker::Sink : public WalkSink {
public:
    explicit Sink(ScanWorker& w) : w_(w) {}
    void status(const QString& text) override { emit w_.status(text); }
    void walked(std::int64_t files) override { emit w_.walked(files); }
    void check_roots() override { w_._check_roots(); }
    bool abort_or_wait() override { return w_._abort_or_wait(); }

private:
    ScanWorker& w_;
};

ScanWorker::ScanWorker(ScanOptions options, ScanStages stages, ScanHooks hooks, QObject* parent)
    : QThread(parent), config_(std::move(options)), stages_(std::move(stages)), hooks_(std::move(hooks)) {
    register_payload_types();
    // Only the built-in clock brings a beat thread with it. With a clock from the hooks, beats
    // come solely from calls to _beat_tick, so they follow that clock's time.
    if (!hooks_.clock) {
        hooks_.clock = steady_seconds;
        beats_on_thread_ = true;
    }
    if (!hooks_.free_ram_gb) hooks_.free_ram_gb = [] { return plx_const::available_ram_gb(); };
    if (!hooks_.open_cache) hooks_.open_cache = [] { return plx_persist::load_cache(); };
    if (!hooks_.nap)
        hooks_.nap = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    if (!stages_.report_broken_capabilities) stages_.report_broken_capabilities = report_broken_capabilities;
    if (!stages_.reuse_cached) stages_.reuse_cached = reuse_cached_signatures;
    if (!stages_.exact_preview) stages_.exact_preview = exact_first_preview;
    if (!stages_.analyse) stages_.analyse = analyse_in_pool;
    if (!stages_.deep_refine) stages_.deep_refine = deep_refine_stage();
    if (!stages_.group_and_deliver) stages_.group_and_deliver = group_and_deliver;
    hv_base_ = plx_persist::HASH_VERSION();
    // Turning fast_thumb off adds a letter to the version string, so signatures made in the two
    // modes carry different versions.
    if (!config_.options.fast_thumb) hv_base_ += u'a';
    // Built last because it takes hooks_.clock, which has to be filled in by now. The final
    // callback tells it when the scan is paused or aborting.
    beat_ = std::make_unique<ProgressBeat>(
        hooks_.clock, [this](std::int64_t d, std::int64_t t, const QString& x) { emit progress(d, t, x); },
        [this](std::int64_t d, std::int64_t t, const QString& x) { emit beat(d, t, x); },
        [this] { return flags_.paused.load() || flags_.abort.load(); });
}

ScanWorker::~ScanWorker() = default;

void ScanWorker::abort() {
    // The abort flag goes up before the pause is lifted. The other way round, a waiting thread
    // could wake, see no abort yet and carry on with more work.
    flags_.abort.store(true);
    flags_.paused.store(false);
}

void ScanWorker::pause() { flags_.paused.store(true); }
void ScanWorker::resume() { flags_.paused.store(false); }

void ScanWorker::_count_folder_totals() {
    try {
        // Here rather than in the window, where a large list would hold up
        // its event loop.
        auto totals = std::make_shared<const plx_grouping::FolderTotals>(plx_grouping::count_folder_totals(scan_infos));
        // The counting is done before the lock is taken, so readers of folder_totals wait only for
        // the swap. The record count is stored beside the totals it belongs to.
        std::lock_guard hold(folders_lock_);
        folders_ = {std::move(totals), scan_infos.size()};
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[scan] could not count the files per folder");
    }
}

ScanWorker::CountedFolders ScanWorker::folder_totals() const {
    std::lock_guard hold(folders_lock_);
    return folders_;
}

QSet<QString> ScanWorker::roots_lost() const {
    std::lock_guard guard(roots_lock_);
    return roots_lost_;
}

// Once forgotten, a root is tested again by the next root check and reported again if it is still
// gone.
void ScanWorker::forget_lost_root(const QString& root) {
    std::lock_guard guard(roots_lock_);
    roots_lost_.remove(root);
}

double ScanWorker::_now() const { return hooks_.clock(); }
void ScanWorker::nap(double seconds) { hooks_.nap(seconds); }

QString ScanWorker::_hv_for(const QString& path) const { return plx_persist::hash_version_for(path, hv_base_); }

// Runs at most once per _ROOT_CHECK_S, except that the first call goes through at once. The lock
// is held only around the set itself, not during the disk test or the signal, so a slot called
// directly can use roots_lost or forget_lost_root. A root already in the set is skipped, which
// keeps root_lost to one signal per loss.
void ScanWorker::_check_roots() {
    const double now = _now();
    if (last_root_check_ && now - *last_root_check_ < _ROOT_CHECK_S) return;
    last_root_check_ = now;
    for (const QString& root : config_.options.folders) {
        {
            std::lock_guard guard(roots_lock_);
            if (roots_lost_.contains(root)) continue;
        }
        bool alive = false;
        try {
            alive = QFileInfo(root).isDir() || is_archive_root(root);
        } catch (...) {
            alive = false;
        }
        if (alive) continue;
        {
            std::lock_guard guard(roots_lock_);
            roots_lost_.insert(root);
        }
        PLX_WARNING("[scan] root went away mid-scan: %1", root);
        emit root_lost(root);
    }
}

// The answer is worked out once and kept for the rest of the worker's life. If the check itself
// throws, the plain capability flag decides.
bool ScanWorker::_opencv_really_works() {
    if (cv_ok_) return *cv_ok_;
    const bool flag = plx_const::capabilities().HAS_OPENCV;
    bool ok = false;
    if (flag) {
        try {
            ok = plx_const::verify_capabilities({QStringLiteral("HAS_OPENCV")}).empty();
        } catch (...) {
            ok = flag;
        }
    }
    cv_ok_ = ok;
    return ok;
}

// Commits the open caches without closing them, so that the database lock is given up while the
// scan can still go on using them.
void ScanWorker::_release_cache_lock() {
    for (std::optional<plx_persist::LoadedCache>* slot : {&_live_cache, &_orb_cache}) {
        if (!*slot) continue;
        try {
            if (plx_cache::HashCache* db = (*slot)->store()) db->commit();
        } catch (...) {   // a failed commit only keeps the lock a while longer
        }
    }
}

// Stages call this between items; true means stop. The caches are committed before the first nap,
// as a pause may last long and would otherwise keep the database locked throughout.
bool ScanWorker::_abort_or_wait() {
    if (flags_.paused.load() && !flags_.abort.load()) {
        _release_cache_lock();
        while (flags_.paused.load() && !flags_.abort.load()) nap(_PAUSE_NAP_S);
    }
    return flags_.abort.load();
}

// Differs from _abort_or_wait in that it does not commit the caches, so a lock they hold stays
// held through the pause.
bool ScanWorker::_wait_while_paused() {
    while (flags_.paused.load() && !flags_.abort.load()) nap(_WAIT_NAP_S);
    return flags_.abort.load();
}

// Counts handled files on top of those reused from the cache. With 1000 found, 300 cached, 700 to
// analyse and 200 handled, it shows 500 of 1000 and a known share of 0.3; at 50 files a second the
// remaining 500 give an eta of 10 seconds.
void ScanWorker::_report_analysis(std::int64_t handled, std::int64_t to_analyse, const QString& last_path,
                                  const CountMap& drives) {
    const double now = _now();
    if (!analysis_report_due(handled, to_analyse, now)) return;
    const std::int64_t done_n = _cached + handled;
    QString text = tr_n("w_analysed_of", done_n,
                        {{"n", group_num(done_n)}, {"total", group_num(_files_found)}, {"items", config_.item_label}});
    _publish_progress(done_n, _files_found, text);
    Telemetry t;
    t.done = done_n;
    t.total = _files_found;
    t.rate = rate_.sample(now, handled);
    // A rate of zero, as before there is anything to measure, gives an eta of 0 rather than a
    // division by zero.
    t.eta = t.rate > 0.0 ? std::int64_t(double(std::max<std::int64_t>(0, to_analyse - handled)) / t.rate) : 0;
    t.known = _files_found > 0 ? double(_cached) / double(_files_found) : 0.0;
    t.path = last_path;
    t.drives = drives;
    emit telemetry(t);
    _check_roots();
}

// A report is due on a multiple of ANALYSIS_REPORT_EVERY, on the last file, or when
// ANALYSIS_REPORT_GAP_S has passed since the last one. A true answer also restarts that gap, so
// ask only when the report will really be sent.
bool ScanWorker::analysis_report_due(std::int64_t handled, std::int64_t to_analyse, double now) {
    if (handled % ANALYSIS_REPORT_EVERY != 0 && handled != to_analyse && now - last_analysis_report_ < ANALYSIS_REPORT_GAP_S)
        return false;
    last_analysis_report_ = now;
    return true;
}

void ScanWorker::_publish_progress(std::int64_t done, std::int64_t total, const QString& text) {
    beat_->report(done, total, text);
}

void ScanWorker::_at_work(std::int64_t items) { beat_->at_work(items); }

bool ScanWorker::_beat_tick() { return beat_->tick(); }

void ScanWorker::enter_phase(const QString& name) {
    // The old count is stopped first, so it is not carried into the new phase.
    beat_->stop_counting();
    emit phase(name);
}

void ScanWorker::_report_nothing_to_analyse() {
    Telemetry t;
    t.done = _cached;
    t.total = _files_found;
    t.known = _files_found > 0 ? double(_cached) / double(_files_found) : 0.0;
    emit telemetry(t);
}

// The statistics go out before the sets, so a receiver has the final figures when done arrives.
// Hits are derived from the misses: 1000 files with 700 misses make 300 hits, never below 0.
void ScanWorker::_deliver(const plx_models::ScanResult& sets) {
    _stats.elapsed = _now() - started_;
    _stats.cache_misses = _cache_misses;
    _stats.cache_hits = std::max<std::int64_t>(0, _stats.files - _cache_misses);
    emit stats(_stats);
    emit done(sets);
}

void ScanWorker::run() {
    // Beats come from a thread of their own: the stages block in pool waits,
    // ORB checks and reads that no loop of theirs could interrupt.
    std::jthread beating;
    // The predicate is constantly false, so each timeout gives one tick and a stop request ends
    // the wait early. The jthread's destructor requests the stop and joins when run() returns,
    // which keeps beats from outliving it.
    if (beats_on_thread_)
        beating = std::jthread([this](std::stop_token stop) {
            plx_log::guard_thread([this, &stop] {
                std::mutex m;
                std::condition_variable_any wake;
                std::unique_lock hold(m);
                const auto step = std::chrono::duration<double>(ProgressBeat::BEAT_TICK_S);
                while (!wake.wait_for(hold, stop, step, [] { return false; }) && !stop.stop_requested()) _beat_tick();
            });
        });
    plx_log::guard_thread([this] {
        try {
            scan();
        } catch (...) {
            // An error raised while aborting is taken as part of the abort and ends as cancelled,
            // not as a failure.
            if (flags_.abort.load()) {
                end_cancelled();
            } else {
                PLX_EXCEPTION("scan failed");
                QString message;
                // Throws the current exception again to sort it by type. StageMissing has to be
                // caught first because it is itself a std::exception; something that is neither
                // leaves the message empty.
                try {
                    throw;
                } catch (const StageMissing& e) {
                    message = QString::fromUtf8(e.what());
                } catch (const std::exception& e) {
                    message = QString::fromLocal8Bit(e.what());
                } catch (...) {
                }
                end_failed(failure_text(current_error_kind(), message));
            }
        }
        beat_->stop_counting();
        clean_up();
    });
}

// The ended_ flag is shared with end_failed, so the first of the two endings wins and later calls
// do nothing.
void ScanWorker::end_cancelled() {
    if (ended_) return;
    ended_ = true;
    beat_->stop_counting();
    emit cancelled();
}

void ScanWorker::end_failed(const QString& text) {
    if (ended_) return;
    ended_ = true;
    beat_->stop_counting();
    emit failed(text);
}

void ScanWorker::scan() {
    started_ = _now();
    plx_related::clear_geo_caches();
    // The callback holds this worker's pointer in a global object; clean_up clears it before the
    // thread ends.
    plx_archive::PROGRESS.set([this](const QString& archive, int wanted) {
        emit status(tr_n("w_reading_archive", wanted,
                         {{"name", QFileInfo(archive).fileName()}, {"n", group_num(wanted)}}));
    });
    enter_phase(QStringLiteral("walk"));
    emit status(plx_i18n::tr("w_scan_folders"));

    ScanRun run;
    {
        Sink sink(*this);
        FolderWalk walk(config_, flags_, sink, failures_);
        run.walk = walk.run();
    }
    junk_files = std::move(run.walk.junk_files);
    run.walk.junk_files.clear();
    empty_dirs = run.walk.empty_dirs;
    _walk_errors = run.walk.walk_errors;
    _cloud_skipped = run.walk.cloud_skipped;
    // Failures noted up to here belong to the walk. scan_files subtracts this number to find those
    // noted since.
    noted_after_walk_ = failures_.noted_total();
    if (run.walk.aborted || flags_.abort.load()) return end_cancelled();
    _caps_broken = need(stages_.report_broken_capabilities, "capability check")(*this, run.walk);

    _files_found = std::int64_t(run.walk.files.size());
    memory_mode(_files_found);

    // memory_mode has just stored the free memory in _stats, and build_stats replaces the whole
    // struct, so the value is carried across.
    const double free_gb = _stats.free_gb;
    _stats = build_stats(run.walk);
    _stats.disk_mode = _use_disk;
    _stats.free_gb = free_gb;
    _stats.cloud_skipped = _cloud_skipped;
    _stats.walk_errors = _walk_errors;
    _stats.caps_broken = _caps_broken;
    // An empty walk is a normal end: done carries an empty result, and neither the cache nor a
    // later phase is opened.
    if (_files_found == 0) {
        _stats.elapsed = _now() - started_;
        emit stats(_stats);
        emit done({});
        return;
    }
    emit stats(ScanStats(_stats));
    scan_files(run);
}

// Disk mode needs both the similar search and more files than the free memory allows. The logged
// estimate reckons 0.63 KB a file, so 100,000 files come to about 62 MB.
void ScanWorker::memory_mode(std::int64_t files) {
    const double gb = hooks_.free_ram_gb();
    _stats.free_gb = gb;
    _use_disk = config_.options.find_similar && files > plx_const::ram_safe_photos(gb);
    const long long comfortable = plx_const::COMFORTABLE_PHOTOS();
    if (files > comfortable)
        PLX_INFO("[scan] %1 files: about %2 MB of metadata in memory; %3 GB RAM free, comfortable up to %4 files",
                 files, QString::number(double(files) * 0.63 / 1024.0, 'f', 0), QString::number(gb, 'f', 1),
                 comfortable);
    const QString n = group_num(files);
    const QString g = group_num(gb, 1);
    if (_use_disk)
        emit status(tr_n("w_disk_mode", files, {{"n", n}, {"gb", g}}));
    else if (files > comfortable)
        emit status(tr_n("w_ram_mode", files, {{"n", n}, {"gb", g}}));
}

void ScanWorker::scan_files(ScanRun& run) {
    _live_cache.emplace(hooks_.open_cache());
    _cached = 0;
    need(stages_.reuse_cached, "cache reuse")(*this, run);
    _cached = run.cached;
    _cache_misses = std::int64_t(run.to_analyse.size());
    if (run.aborted || flags_.abort.load()) {
        close_live_cache(false);
        return end_cancelled();
    }
    need(stages_.exact_preview, "exact-first preview")(*this, run);

    enter_phase(QStringLiteral("analyze"));
    emit status(plx_i18n::tr("w_analyzing")
                    .replace(QLatin1String("{n}"), group_num(std::int64_t(run.to_analyse.size())))
                    .replace(QLatin1String("{c}"), group_num(run.cached)));
    const double analysis_start = _now();
    last_analysis_report_ = analysis_start;
    // An abort during the preview is caught here: analysis is skipped and the test below ends the
    // scan.
    if (!run.aborted && !flags_.abort.load()) need(stages_.analyse, "pool analysis")(*this, run);
    if (run.aborted || flags_.abort.load()) {
        close_live_cache(false);
        return end_cancelled();
    }
    // Saved and closed before grouping starts, since the write-back there uses a connection of its
    // own.
    close_live_cache(true);
    if (_decode_reasons && *_decode_reasons) _decode_reasons->log_line(QStringLiteral("scan"));

    scan_infos = _drop_small_images(std::move(run.infos));
    run.infos.clear();
    _count_folder_totals();

    // Files that went to analysis and came back with nothing, and whose
    // failure nobody noted, still count as unread.
    const std::int64_t missing = std::max<std::int64_t>(0, std::int64_t(run.to_analyse.size()) - run.analysed);
    // With 100 files to analyse, 90 analysed and 4 failures noted since the walk, 10 are missing
    // and the 6 unexplained ones are added as broken.
    const std::int64_t noted = failures_.noted_total() - noted_after_walk_;
    if (missing > noted) failures_.add_count(QStringLiteral("broken"), missing - noted);
    PLX_INFO("[scan] analysis took %1 s; %2 records ready to group", QString::number(_now() - analysis_start, 'f', 1),
             std::int64_t(scan_infos.size()));

    enter_phase(QStringLiteral("group"));
    std::optional<plx_models::ScanResult> sets = need(stages_.group_and_deliver, "grouping")(*this, run);
    if (!sets) return end_cancelled();
    // The grouping stage has already delivered its sets by now, so an abort at this point merely
    // skips the deep check.
    if (!config_.options.deep_refine || sets->empty() || flags_.abort.load()) return;

    enter_phase(QStringLiteral("deep"));
    std::optional<plx_models::ScanResult> checked = need(stages_.deep_refine, "deep refine")(*this, *sets);
    if (!checked) return end_cancelled();
    emit deep_done(*checked);
}

void ScanWorker::close_live_cache(bool save) {
    if (!_live_cache) return;
    if (save) plx_persist::save_cache(*_live_cache);
    _live_cache.reset();   // closing commits
}

// Each step has its own try, so one failure does not keep the others from running. The live cache
// is normally closed by now and is still open here only when an exception cut the scan short.
void ScanWorker::clean_up() {
    for (std::optional<plx_persist::LoadedCache>* slot : {&_live_cache, &_orb_cache}) {
        if (!*slot) continue;
        try {
            if (plx_cache::HashCache* db = (*slot)->store()) db->close();
        } catch (...) {
        }
        try {
            slot->reset();
        } catch (...) {
        }
    }
    plx_archive::PROGRESS.clear();
    try {
        plx_archive::release_whole();
    } catch (...) {
    }
}

}  // namespace plx_workers
