#pragma once
// ScanWorker: the thread that runs one scan from start to end. It walks the
// roots, has the later stages reuse the cache, analyse, group and deliver,
// then verify the sets again; it reports only through its thirteen signals
// (queued to the window) and the attributes the window reads after a signal.
// Orders come only through abort(), pause() and resume(), which set atomics.
//
//     auto* w = new ScanWorker(options, stages);
//     QObject::connect(w, &ScanWorker::done, window, &Window::on_done);
//     w->start();                        // run() on the worker's own thread
//     ...; w->abort();                   // any thread; never terminate()
//
// The stages after the walk come through ScanStages. A stage this build does
// not have yet is logged and ends the run with `failed` naming it, so no
// partial result is ever delivered as a finished scan.
//
// Threads: run() and every stage run on the worker's thread. The window may
// call abort/pause/resume, roots_lost() and forget_lost_root() at any time;
// every other attribute it reads only after the signal that publishes it
// (done, cancelled, failed or finished).

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "engine/grouping/folder_copies.h"
#include "pipeline/ai_discover.h"
#include "pipeline/active_pool.h"
#include "pipeline/result_type.h"
#include "pipeline/failure_book.h"
#include "pipeline/folder_walk.h"
#include "pipeline/pool_analysis.h"
#include "pipeline/scan_options.h"
#include "store/cache_lifecycle.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace plx_workers {

class ProcessPool;
class ProgressBeat;

// ---- Module constants the later stages, the window and the command line read ----

inline constexpr int DEEP_PAIRWISE_MAX = 40;
inline constexpr int ANCHOR_MAX_ROUNDS = 4;
inline constexpr char DEEP_UNSURE_LABEL[] = "unverified";
inline constexpr int HASH_MIN_BITS = 12;
inline constexpr int VID_TEMPORAL_MAX = 500;
// Image formats whose byte size follows from the pixel size: equal sizes do
// not mean equal content.
const plx_const::ExtSet& _FIXED_SIZE_EXTS();
// Image files that should have had visual signatures.
const plx_const::ExtSet& _PERCEPTUAL_EXTS();

// Files per key, in the order the keys were first met.
using CountMap = std::vector<std::pair<QString, std::int64_t>>;

// The `stats` payload: what the walk found, sent after the walk and again,
// completed, just before `done`.
struct ScanStats {
    std::int64_t files = 0;
    std::int64_t videos = 0;
    std::int64_t bytes = 0;
    std::int64_t smallest = 0;
    std::int64_t largest = 0;
    CountMap n_by_kind;   // every scan kind, SCAN_KINDS order
    CountMap b_by_kind;
    QStringList roots;    // accepted roots as given, walk order
    CountMap n_by_root;   // every accepted root
    CountMap b_by_root;
    bool disk_mode = false;
    double free_gb = 0.0;
    std::int64_t cloud_skipped = 0;
    std::int64_t walk_errors = 0;
    QStringList caps_broken;
    bool hard_links = false;
    // Only in the second emission and in the one of an empty scan.
    std::optional<double> elapsed;
    std::optional<std::int64_t> cache_misses;   // second emission only
    std::optional<std::int64_t> cache_hits;
};

// The `telemetry` payload.
struct Telemetry {
    std::int64_t done = 0;    // served from the cache plus handled by analysis
    std::int64_t total = 0;   // files found
    double rate = 0.0;        // files per second over the recent window; 0.0 unknown
    std::int64_t eta = 0;     // whole seconds left; 0 while the rate is 0
    double known = 0.0;       // fraction served from the cache
    QString path;             // last file whose analysis gave a record
    std::optional<CountMap> drives;   // records per drive; absent when nothing is analysed
};

// The analysis rate over the last 20 s of samples.
class RateWindow {
public:
    static constexpr double SPAN_S = 20.0;
    static constexpr double MIN_SPREAD_S = 0.5;
    // A rate needs this many files within the samples, or samples this far
    // apart: a handful of files (a re-scan the cache answers) measures nothing.
    static constexpr std::int64_t MIN_FILES = 8;
    static constexpr double PROOF_S = 10.0;
    // Adds the sample and returns the rate it gives (0.0 while unknown).
    double sample(double now, std::int64_t handled);

private:
    std::deque<std::pair<double, std::int64_t>> samples_;
};

// What one scan carries from stage to stage on the worker's thread.
struct ScanRun {
    WalkResult walk;
    std::vector<FoundFile> to_analyse;   // in the order analysis takes them
    plx_models::PhotoList infos;         // records served from the cache, then analysed ones
    std::int64_t cached = 0;             // files served from the cache
    std::int64_t analysed = 0;           // records added by analysis
    bool aborted = false;                // a stage stopped on abort
};

class ScanWorker;

// The stages after the walk. An empty one is a stage this build lacks.
struct ScanStages {
    // The translated names of features whose library failed to load.
    std::function<QStringList(ScanWorker&, const WalkResult&)> report_broken_capabilities;
    // Fills to_analyse, infos and cached from `_live_cache`; may set aborted.
    std::function<void(ScanWorker&, ScanRun&)> reuse_cached;
    // May emit exact_ready once; may set aborted.
    std::function<void(ScanWorker&, ScanRun&)> exact_preview;
    // Appends a record per analysed file, writes its cache row, reports
    // through _report_analysis; sets analysed; may set aborted.
    std::function<void(ScanWorker&, ScanRun&)> analyse;
    // Groups `scan_infos`, runs the extra passes and the filter, hands the
    // sets to _deliver and writes singletons and digests back. Nothing when
    // it stopped on abort before delivering.
    std::function<std::optional<plx_models::ScanResult>(ScanWorker&, ScanRun&)> group_and_deliver;
    // The sets verified again; nothing when it stopped on abort.
    std::function<std::optional<plx_models::ScanResult>(ScanWorker&, const plx_models::ScanResult&)> deep_refine;
};

// A stage the build does not have: the run ends with `failed` naming it.
class StageMissing : public std::runtime_error {
public:
    explicit StageMissing(const char* stage);
};

// Test seams; each empty member takes the program's own.
struct ScanHooks {
    std::function<double()> clock;           // monotonic seconds
    std::function<double()> free_ram_gb;     // available_ram_gb
    std::function<plx_persist::LoadedCache()> open_cache;   // load_cache
    std::function<void(double seconds)> nap;                // sleep
    // Analysis: how pools are sized, and the clock and hang limit of their tasks.
    PoolProbes pool_probes;
    std::function<double()> pool_clock;                     // monotonic seconds
    double pool_hang_limit_s = 0.0;                         // 0: TASK_HANG_LIMIT_S
    // Called as each extra pass of the grouping stage begins ("burst",
    // "raw+jpeg", "exif", "fname", "gps", "audio", "documents",
    // "video-trim"); may throw to stand for that pass failing.
    std::function<void(std::string_view pass)> before_pass;
    AiSeams ai;                                             // the AI pass's model check, pool, write-back
};

class ScanWorker : public QThread {
    Q_OBJECT

public:
    static constexpr int _EXACT_PREVIEW_MIN = 40;
    static constexpr int _FAIL_LIST_MAX = FAIL_LIST_MAX;
    static constexpr double _ROOT_CHECK_S = 5.0;
    static constexpr double _PAUSE_NAP_S = 0.05;   // _abort_or_wait
    static constexpr double _WAIT_NAP_S = 0.12;    // the other waits
    // Analysis reports every so many files, and slow files (a large RAW, a
    // paced hard disk) still move the count at least every so many seconds:
    // ten of them can take many.
    static constexpr int ANALYSIS_REPORT_EVERY = 10;
    static constexpr double ANALYSIS_REPORT_GAP_S = 0.5;
    static constexpr const auto& _FAIL_BY_ERRNO = FAIL_BY_ERRNO;
    static constexpr const auto& FILE_FAIL_REASONS = plx_workers::FILE_FAIL_REASONS;
    // The capability check after the walk: which flag each extension needs.
    static const std::vector<CapNeed>& _CAP_EXTS() { return CAP_EXTS(); }

    explicit ScanWorker(ScanOptions options, ScanStages stages = {}, ScanHooks hooks = {},
                        QObject* parent = nullptr);
    ~ScanWorker() override;

    // ---- Orders, from any thread ----
    void abort();    // also clears pause: an aborted scan never stays paused
    void pause();
    void resume();
    bool _paused() const { return flags_.paused.load(); }
    bool _abort() const { return flags_.abort.load(); }

    // ---- Roots found missing; the window removes those that came back ----
    QSet<QString> roots_lost() const;
    void forget_lost_root(const QString& root);

    // ---- Read after the scan has signalled ----
    const ScanConfig& config() const { return config_; }
    bool deep_refine() const { return config_.options.deep_refine; }
    bool find_exact() const { return config_.options.find_exact; }
    bool find_similar() const { return config_.options.find_similar; }
    UnreadSummary unread_summary() const { return failures_.unread_summary(); }
    const std::vector<std::pair<QString, QString>>& read_failures() const { return failures_.read_failures(); }
    const FailureBook& failures() const { return failures_; }
    // `scan_infos` counted per folder on the worker's thread once the
    // analysis made the list: the totals and the length of the list they
    // count. Nothing before then.
    struct CountedFolders {
        std::shared_ptr<const plx_grouping::FolderTotals> totals;
        std::size_t files = 0;
    };
    CountedFolders folder_totals() const;
    // Counts `scan_infos` per folder (worker thread: the run calls it once
    // the list is made).
    void _count_folder_totals();

    static bool is_archive_root(const QString& path) { return plx_workers::is_archive_root(path); }

    // ---- Shared with the stages (worker thread) ----
    void _note_failure(const QString& path, const QString& reason) { failures_._note_failure(path, reason); }
    void _note_os_failure(const QString& path, const plx_platform::OsError& error) {
        failures_._note_os_failure(path, error);
    }
    // A file analysis gave nothing for: noted by why one byte of it cannot be
    // read, else "broken". Nothing without a path.
    void _note_pool_none(const QString& path);
    // Reports a root that went away; at most every _ROOT_CHECK_S.
    void _check_roots();
    // Records with both sides known and fewer than min_pixels pixels go.
    plx_models::PhotoList _drop_small_images(plx_models::PhotoList infos);
    // The recipe tag of one file.
    QString _hv_for(const QString& path) const;
    // OpenCV present and loading; worked out once per worker.
    bool _opencv_really_works();
    // The abort test handed to long stages: while paused commits the open
    // cache connections, then naps; true when aborted.
    bool _abort_or_wait();
    // Commits _live_cache and _orb_cache where open, ignoring errors.
    void _release_cache_lock();
    // Naps while paused (no commit); true when aborted.
    bool _wait_while_paused();
    // Analysis progress: after every ANALYSIS_REPORT_EVERY-th handled file,
    // the last one, and any file handled ANALYSIS_REPORT_GAP_S or more after
    // the last report (or the analysis's start), `progress` and `telemetry`,
    // and a root check.
    void _report_analysis(std::int64_t handled, std::int64_t to_analyse, const QString& last_path,
                          const CountMap& drives);
    // The one telemetry of a scan with nothing to analyse.
    void _report_nothing_to_analyse();
    // Every count of a counted stage goes out here: `progress` now, and
    // `beat` while it stands with items at work (progress_beat.h).
    void _publish_progress(std::int64_t done, std::int64_t total, const QString& text);
    // How many items of the counted stage are in flight now.
    void _at_work(std::int64_t items);
    // One beat when due; the beat thread calls it every BEAT_TICK_S while the
    // worker runs on the real clock. Tests with a clock of their own call it.
    bool _beat_tick();
    // The analysis stage: every entry of `to_analyse` gets a record appended
    // to `infos` (and a row in `cache`) or a failure note, unless the scan is
    // aborted. Runs the entries through a pool of worker processes, sized by
    // memory, processors and drives; survives crashing and hanging workers.
    // `recovery` counts the passes after a broken pool (0 on the first call).
    void _analyze(const std::vector<FoundFile>& to_analyse, std::int64_t total, std::int64_t cached_count,
                  plx_persist::LoadedCache& cache, plx_models::PhotoList& infos, int recovery = 0);
    // The scan's decode-reason tally, made on the first reason.
    void _note_decode_reason(const QString& reason, const QString& path);
    const std::optional<DecodeReasons>& decode_reasons() const { return _decode_reasons; }
    // The pool analysis is running (nothing between pools); from any thread.
    std::shared_ptr<ProcessPool> _active_executor() const;
    // Kills the running pool's processes; from any thread (stop and quit).
    void kill_active_executor();
    // Publishes the pool a stage runs now (nothing when it ends).
    void set_active_executor(std::shared_ptr<ProcessPool> pool);
    // Sends the second `stats` and `done` with the result.
    void _deliver(const plx_models::ScanResult& sets);
    double _now() const;
    // A hash-cache connection of the stage's own (load_cache, or the test's).
    plx_persist::LoadedCache _load_cache() { return hooks_.open_cache(); }
    // When run() began, on the worker's clock.
    double _started_at() const { return started_; }
    // The recipe tag base of this scan.
    const QString& _hv_base() const { return hv_base_; }
    // Available memory, through the worker's seam.
    double _available_ram_gb() const { return hooks_.free_ram_gb(); }
    // A fresh connection to the hash cache, through the worker's seam.
    plx_persist::LoadedCache _open_cache() const { return hooks_.open_cache(); }
    // The test seam at the start of an extra pass; nothing in the program.
    void _before_pass(std::string_view pass) const {
        if (hooks_.before_pass) hooks_.before_pass(pass);
    }
    // The AI pass's seams as the worker was given them (empty members: the program's own).
    const AiSeams& _ai_seams() const { return hooks_.ai; }

    // ---- Worker state ----
    std::vector<std::pair<QString, QString>> md5_cache;   // path → MD5 hex
    plx_models::PhotoList scan_infos;
    std::vector<JunkFile> junk_files;
    QStringList empty_dirs;
    // The path sets of the sets the AI pass added; no value until the pass
    // gets past its caps and its embedding step.
    std::optional<std::vector<QSet<QString>>> ai_new_sets;
    int ai_attached = 0;
    int _orb_budget = 200;
    std::optional<plx_persist::LoadedCache> _live_cache;
    std::optional<plx_persist::LoadedCache> _orb_cache;
    // Unordered path pair → embedding cosine, left by the AI pass.
    plx_hashing::PairCosineMap _ai_pair_cos;
    bool _use_disk = false;
    int _walk_errors = 0;
    std::int64_t _cloud_skipped = 0;
    QStringList _caps_broken;
    std::int64_t _cache_misses = 0;
    std::int64_t _files_found = 0;
    std::int64_t _cached = 0;
    ScanStats _stats;
    std::optional<DecodeReasons> _decode_reasons;

signals:
    void phase(const QString& name);
    void status(const QString& text);
    void walked(qint64 files);
    void stats(const plx_workers::ScanStats& stats);
    void progress(qint64 done, qint64 total, const QString& text);
    // The last `progress` count again while it stands: `text` says how many
    // items are at work and how long the count has stood. Never a count the
    // stage has not reached, never its total.
    void beat(qint64 done, qint64 total, const QString& text);
    void telemetry(const plx_workers::Telemetry& data);
    void root_lost(const QString& root);
    void exact_ready(const plx_models::ScanResult& sets);
    void done(const plx_models::ScanResult& sets);
    void deep_done(const plx_models::ScanResult& sets);
    void failed(const QString& error);
    void cancelled();

protected:
    void run() override;

private:
    class Sink;
    void scan();
    void scan_files(ScanRun& run);
    void memory_mode(std::int64_t files);
    void close_live_cache(bool save);
    void clean_up();
    void end_cancelled();
    void end_failed(const QString& text);
    void nap(double seconds);
    // The phase signal; the stage before it counts no more.
    void enter_phase(const QString& name);
    // Whether the analysis reports now (the rule of _report_analysis); when
    // it does, the report's time is kept.
    bool analysis_report_due(std::int64_t handled, std::int64_t to_analyse, double now);
    struct AnalysisPass;

    ScanConfig config_;
    ScanStages stages_;
    ScanHooks hooks_;
    ScanFlags flags_;
    FailureBook failures_;
    QString hv_base_;
    double started_ = 0.0;
    std::int64_t noted_after_walk_ = 0;

    mutable std::mutex folders_lock_;
    CountedFolders folders_;
    mutable std::mutex roots_lock_;
    QSet<QString> roots_lost_;
    std::optional<double> last_root_check_;
    std::optional<bool> cv_ok_;
    RateWindow rate_;
    double last_analysis_report_ = 0.0;   // or when analysis began
    ActivePool active_pool_;
    std::unique_ptr<ProgressBeat> beat_;
    bool beats_on_thread_ = false;   // the worker's clock is the real one
    bool ended_ = false;   // cancelled or failed sent: nothing more goes out
};

// ---- Helpers the worker is built from, open to tests ----

// The scan's own analysis stage: _analyze over the to-analyse list with the
// live cache; the default of ScanStages::analyse.
void analyse_in_pool(ScanWorker& worker, ScanRun& run);

// `stats` of a walk: kinds, sizes and the root attribution.
ScanStats build_stats(const WalkResult& walk);
// The stable name of the exception being handled ("DbError", "StageMissing").
QString current_error_kind();
// "Kind: message", or the kind alone when the message is empty.
QString failure_text(const QString& kind, const QString& message);

}  // namespace plx_workers

Q_DECLARE_METATYPE(plx_workers::ScanStats)
Q_DECLARE_METATYPE(plx_workers::Telemetry)
