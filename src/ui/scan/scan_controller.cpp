/*
 * Takes a scan from request to end on the GUI thread. start_scan checks and asks, resets the
 * window, builds a worker from the host's settings, wires its signals and starts it. The handlers
 * then write what the worker reports into `live`, repaint the labels and bar of the host's chrome,
 * and tell the run window to read again. `worker_` names the current scan, and a signal from
 * another worker is dropped. Pause and stop act on that same worker, while failure, cancelling and
 * the thread's end meet in _scan_finished_ui.
 */
#include "ui/scan/scan_controller.h"

#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "pipeline/process_pool.h"
#include "platform/worker_process.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/host/busy_host.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/message_texts.h"
#include "ui/scan/scan_host.h"
#include "ui/scan/scan_model.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/services/safe_text.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>

namespace plx_ui {

using plx_i18n::group_num;
using plx_i18n::tr_n;

namespace {

// Seconds on a clock that never steps back, so gaps and step times survive a change of the system
// time. The value means something only as a difference; wall_now serves where a real date is
// needed.
double mono_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When the fields cannot be filled in, the text comes back as it was, placeholders included, so a
// label is not left blank.
QString fill(const QString& text, plx_i18n::Fields fields) {
    return plx_i18n::fill_fields(text, fields, nullptr).value_or(text);
}

// Stage text key and step index of a phase; step -1 for an unknown phase.
struct PhaseRow {
    QStringView phase;
    const char* stage_key;
    // Also the index into STEP_WORDS, so a row with a step outside 0 to 3 would read past that
    // table.
    int step;
};
// "group" and "deep" share one stage text but have their own steps, which is how the code tells
// the double-check from plain grouping (step 3 or more).
constexpr PhaseRow PHASES[] = {
    {u"walk", "stage_scan_folders", 0},
    {u"analyze", "stage_hashing", 1},
    {u"group", "stage_grouping", 2},
    {u"deep", "stage_grouping", 3},
};
constexpr const char* STEP_WORDS[] = {"step_walk", "step_hash", "step_group", "step_verify"};

// Points into the constant table, so the caller owns nothing and may keep the pointer. Null stands
// for an unknown phase and must be checked.
const PhaseRow* phase_row(const QString& phase) {
    for (const PhaseRow& row : PHASES)
        if (row.phase == phase) return &row;
    return nullptr;
}

// The host may run without some of its widgets; a null label is passed over here so that callers
// need no check of their own.
void set_text(QLabel* label, const QString& text) {
    if (label) label->setText(text);
}

void set_visible(QWidget* widget, bool on) {
    if (widget) widget->setVisible(on);
}

// A style property changed only when it differs, then re-polished.
void set_style_prop(QWidget* widget, const char* name, const QString& value) {
    if (!widget || widget->property(name).toString() == value) return;
    widget->setProperty(name, value);
    // Qt evaluates property selectors of a style sheet when a widget is polished, so a new
    // property value alone would not change the look. The early return above spares this work when
    // the value repeats.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}  // namespace

// Fills each empty hook with its real clock, worker factory, launcher or timer, so a caller can
// replace just the ones it wants to script. Host, toasts, busy, asker and results get no default
// here and are used without a null check.
ScanController::ScanController(ScanControllerDeps deps, QObject* parent) : QObject(parent), d_(std::move(deps)) {
    if (!d_.monotonic) d_.monotonic = mono_seconds;
    if (!d_.wall_now) d_.wall_now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    if (!d_.make_worker)
        d_.make_worker = [](const plx_workers::ScanOptions& o) { return new plx_workers::ScanWorker(o); };
    if (!d_.launcher) d_.launcher = &plx_platform::worker_launcher();
    if (!d_.later)
        d_.later = [](int ms, QObject* context, std::function<void()> fire) {
            QTimer::singleShot(ms, context, std::move(fire));
        };
    if (!d_.keep_awake) d_.keep_awake = [](bool on) { return plx_const::keep_system_awake(on); };
    if (!d_.has_video_decoder) d_.has_video_decoder = [] { return plx_const::capabilities().HAS_OPENCV; };
    if (!d_.nap) d_.nap = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    if (!d_.trim_thumbs) d_.trim_thumbs = [] { start_thumb_trim_detached(); };
    if (d_.box_parent) d_.box_parent->installEventFilter(this);
}

// The worker is ended first, so the computer is still held awake while the scan winds down. The
// hold is given back only if this controller took it.
ScanController::~ScanController() {
    end_running_worker();
    if (live._sleep_held) {
        d_.keep_awake(false);
        live._sleep_held = false;
    }
}

// Blocks until the worker's thread has ended. Signals are cut first so that no handler runs on a
// controller being torn down, and the pool is killed before the wait so the thread is not held up
// by a job still running there.
void ScanController::end_running_worker() {
    plx_workers::ScanWorker* w = worker_.data();
    if (!w) return;
    w->disconnect(this);
    if (w->isRunning()) {
        w->abort();
        w->kill_active_executor();
        w->wait();
    }
    // Deleted only after the wait, because destroying a QThread that still runs ends the program.
    delete w;
}

QTimer* ScanController::found_line_timer() const { return res_timer_.data(); }
QWidget* ScanController::run_window() const { return scan_run_dlg_.data(); }

// ---- Starting ----------------------------------------------------------------------

bool ScanController::_worker_running() const { return worker_ && worker_->isRunning(); }

// True means the scan must not start. `silent` quiets only the last case, a removal or a result
// being taken in; a running scan or another busy worker is told by toast even for a silent start.
bool ScanController::refused(bool silent) {
    const auto wait_pass = [this] { d_.toasts->toast(plx_i18n::tr("toast_wait_pass")); };
    if (_worker_running()) {
        d_.toasts->toast(plx_i18n::tr("toast_scan_running"));
        return true;
    }
    if (d_.busy->_busy_worker_set()) {
        wait_pass();
        return true;
    }
    if (d_.busy->_removal_in_progress() || d_.busy->_result_being_taken_in()) {
        if (!silent) wait_pass();
        return true;
    }
    return false;
}

// Returns true when the scan may go on. With three folders and one gone the user is asked, and Yes
// scans the other two; with all three gone there is nothing to ask and the answer is false.
bool ScanController::ask_about_unreachable(const QStringList& folders, bool silent) {
    QStringList gone;
    for (const QString& f : folders)
        if (!d_.host->_is_scannable_dir(f)) gone << f;
    if (gone.isEmpty()) return true;
    QStringList lines;
    for (const QString& f : gone) lines << QStringLiteral("  •  ") + f;
    const QString names = _listed_with_remainder(lines, UNREACHABLE_SHOWN);
    if (gone.size() == folders.size()) {
        if (!silent) {
            AskRequest box;
            box.icon = QMessageBox::Warning;
            box.title = plx_i18n::tr("folder_unavail_title");
            box.text = fill(plx_i18n::tr("folder_unavail_body"), {{"names", names}});
            d_.asker->ask(d_.box_parent, box);
        }
        return false;
    }
    // Nobody is there to answer a silent start, so it goes on with the folders that can be
    // reached.
    if (silent) return true;
    AskRequest box;
    box.icon = QMessageBox::Question;
    box.title = plx_i18n::tr("some_unavail_title");
    box.text = tr_n("some_unavail_body", gone.size(), {{"n", group_num(gone.size())}, {"names", names}});
    box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    return d_.asker->ask(d_.box_parent, box) == QMessageBox::Yes;
}

// Zero means no limit on that side, and negative settings become zero. A minimum of 10 MB with a
// maximum of 5 MB would match no file, so it yields 10 MB and 0; a maximum of 5 MB with no minimum
// is kept as it is.
std::pair<std::int64_t, std::int64_t> ScanController::_scan_size_range() {
    const BoundSettings s = d_.host->_scan_settings();
    const std::int64_t lo = std::max<std::int64_t>(0, s.minsize_bytes);
    const std::int64_t hi = std::max<std::int64_t>(0, s.maxsize_bytes);
    if (lo && hi && hi < lo) {
        PLX_WARNING("[scan] the size range admits nothing (min %1 > max %2) — scanning with no maximum instead",
                    plx_const::human_size(lo), plx_const::human_size(hi));
        // The toast is a courtesy: if it throws, the corrected range is still returned and the
        // scan goes on.
        try {
            d_.toasts->toast(plx_i18n::tr("size_range_impossible"), QStringLiteral("warning"));
        } catch (...) {
        }
        return {lo, 0};
    }
    return {lo, hi};
}

// Joins the host's settings with the percent and the size range worked out by start_scan. The
// kinds of matching set to a plain true or false here do not follow a setting.
plx_workers::ScanOptions ScanController::_scan_options(int sim_percent,
                                                       std::pair<std::int64_t, std::int64_t> sizes) const {
    const BoundSettings s = d_.host->_scan_settings();
    plx_workers::ScanOptions o;
    o.folders = d_.host->_scan_folders();
    o.sim_percent = sim_percent;
    o.find_exact = true;
    o.find_similar = true;
    o.detect_rotation = true;
    o.min_size = sizes.first;
    o.detect_crop = true;
    o.max_size = sizes.second;
    o.include_videos = s.videos;
    o.include_photos = s.photos;
    o.include_audio = s.audio;
    o.include_documents = s.documents;
    o.scan_all_types = s.scan_all_types;
    o.scan_archives = s.scan_archives;
    o.recursive = s.scan_recursive;
    o.follow_links = s.scan_follow_links;
    o.min_pixels = qlonglong(s.min_pixels);
    // A limit in days becomes a moment in wall-clock seconds: 7 days gives now minus 7 times
    // DAY_S. Zero days gives 0.0, no limit. The monotonic clock would not do here, since the
    // moment stands for a calendar time.
    o.changed_after = s.changed_days ? d_.wall_now() - double(s.changed_days) * DAY_S : 0.0;
    o.skip_globs = s.skip_globs;
    o.folder_skips = s.folder_skips;
    o.skip_cloud = s.skip_cloud;
    o.deep_refine = s.deep_refine;
    o.find_empty_dirs = s.find_empty_dirs;
    o.find_zero_byte = s.find_zero_byte;
    o.find_system_junk = s.find_system_junk;
    o.find_partial = s.find_partial;
    o.big_file_bytes = qlonglong(s.big_file_bytes);
    o.find_burst = false;
    // Read from the box at this very moment, which is what lets _force_rescan_now tick it just for
    // the length of one start.
    o.force_rescan = d_.widgets && d_.widgets->force_rescan_cb && d_.widgets->force_rescan_cb->isChecked();
    o.exclude_patterns = s.exclude_text.trimmed();
    o.include_patterns = s.include_text.trimmed();
    o.find_raw_jpeg = s.raw_jpeg;
    o.exif_burst = false;
    o.fname_similar = s.fname_similar;
    o.gps_groups = false;
    // The setting alone is not enough: the host must also report that the feature can be used now.
    o.ai_similar = s.ai_in_scan && d_.host->_ai_usable();
    o.fast_thumb = s.fast_thumb;
    return o;
}

// Checks and questions come first, so a refusal leaves the old results on screen; they are cleared
// only from _reset_result_state on. A silent start asks nothing and opens no run window.
void ScanController::start_scan(bool silent) {
    ScanHost& host = *d_.host;
    if (refused(silent)) return;
    // A start by hand ends the scheduled state, so a later failure shows its error box instead of
    // being passed over.
    if (!silent) host._set_sched_scan_active(false);
    const QStringList folders = host._scan_folders();
    if (folders.isEmpty()) {
        if (!silent) {
            AskRequest box;
            box.title = plx_i18n::tr("pick_folder_title");
            box.text = plx_i18n::tr("pick_folder_body");
            d_.asker->ask(d_.box_parent, box);
        }
        return;
    }
    if (!ask_about_unreachable(folders, silent)) return;
    // Holds just the folders that could be reached at the start, while the worker's options take
    // the host's full list.
    live._scan_folders_snapshot.clear();
    for (const QString& f : folders)
        if (host._is_scannable_dir(f)) live._scan_folders_snapshot << f;
    host._stop_background_passes();
    host._clear_removal_records();
    if (!silent && std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return host._is_cloud_folder(f); })) {
        AskRequest box;
        box.icon = QMessageBox::Question;
        box.title = plx_i18n::tr("cloud_folder_title");
        box.text = plx_i18n::tr("cloud_folder_body");
        box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
        if (d_.asker->ask(d_.box_parent, box) != QMessageBox::Yes) return;
    }
    const BoundSettings settings = host._scan_settings();
    // This box only informs. The scan goes on with the video setting unchanged.
    if (settings.videos && !silent && !d_.has_video_decoder()) {
        AskRequest box;
        box.title = plx_i18n::tr("videos_need_opencv_title");
        box.text = plx_i18n::tr("videos_need_opencv_body");
        d_.asker->ask(d_.box_parent, box);
    }
    // The returned percent is what the worker gets as sim_percent, so the scan runs at the value
    // settled by this reset.
    const int ran_at = host._reset_result_state();
    for (const QString& f : folders) host._remember_folder(f);
    host._save_settings();

    ScanChrome& c = host.scan_chrome();
    host._clear_results_area();
    set_text(c.stats_label, {});
    set_text(c.review_label, {});
    set_visible(c.pending_pill, false);
    // The last scan's figures go before the new one reports, or _restate_scan_lines and the run
    // window could show old numbers as this scan's.
    live._last_scan_stats.reset();
    live._stats_unique.reset();
    live._scan_walked.reset();
    live._scan_walking = 0;
    live._scan_file_total = 0;

    // Set before the panel is refreshed and before the first signal, because the handlers ask
    // _scanning() to choose between running and finished texts.
    host._set_scanning(true);
    // A panel that fails to refresh is logged and does not stop the scan.
    try {
        host._refresh_result_pane();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "could not re-state the panel for a new scan");
    }
    set_text(c.phase_label, plx_i18n::tr("stage_scan_folders"));
    set_visible(c.phase_label, false);
    if (c.phase_ticks) {
        c.phase_ticks->setProperty("step", 0);
        c.phase_ticks->show();
    }
    set_text(c.phase_word, plx_i18n::tr(STEP_WORDS[0]));
    set_visible(c.phase_word, true);
    host._sync_phase_strip();

    QStringList kinds;
    if (settings.photos) kinds << plx_i18n::tr("kind_photos");
    if (settings.videos) kinds << plx_i18n::tr("kind_videos");
    if (settings.audio) kinds << plx_i18n::tr("kind_audio");
    if (settings.documents) kinds << plx_i18n::tr("kind_documents");
    host._set_hero(plx_i18n::tr("scanning"), fill(plx_i18n::tr("hero_reading"), {{"label", plx_i18n::join_kinds(kinds)}}));
    ui_state().scan_active = true;
    state_controls_scanning();

    live._scan_start_time = mono();
    host._start_pulse();
    // Worked out once per start, since an impossible range also logs a warning and shows a toast.
    const auto sizes = _scan_size_range();
    // Must come before the new worker starts: kill_all ends whatever the launcher has alive, and
    // later that would include this scan's own processes.
    _reap_stale_workers();

    plx_workers::ScanWorker* w = nullptr;
    try {
        w = d_.make_worker(_scan_options(ran_at, sizes));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Error, "scan worker failed to construct — restoring idle UI");
        w = nullptr;
    }
    // By now the window already looks busy, so a failed construction has to go through the normal
    // end to bring the idle controls back.
    if (!w) {
        _scan_finished_ui();
        return;
    }
    // refused() has made sure this worker no longer runs. Cutting its signals and deleting it
    // through the event loop lets Qt finish with it first.
    if (plx_workers::ScanWorker* old = worker_.data()) {
        old->disconnect(this);
        old->deleteLater();
    }
    // Set before the worker starts: the slots compare their worker with this pointer, and would
    // drop the first signals if it still named the old one.
    worker_ = w;
    host._set_worker(w);
    automations_armed_ = true;

    host._set_watch_types({{QStringLiteral("photos"), settings.photos},
                           {QStringLiteral("videos"), settings.videos},
                           {QStringLiteral("audio"), settings.audio},
                           {QStringLiteral("documents"), settings.documents},
                           {QStringLiteral("all"), settings.scan_all_types},
                           {QStringLiteral("archives"), settings.scan_archives}});
    host._set_scanning(true);
    // The flag pairs one keep_awake(true) with one keep_awake(false), even if a hold is still in
    // place from before.
    if (!live._sleep_held && settings.prevent_sleep) {
        d_.keep_awake(true);
        live._sleep_held = true;
    }
    // Connected before start(), or signals sent early by the new thread would be lost.
    wire(w);

    const double now = mono();
    live._scan_started_at = now;
    // Minus one means no step yet, so the first known phase counts as a change but records no
    // duration.
    live._scan_step = -1;
    live._scan_step_at = now;
    live._scan_step_took.clear();
    live._scan_current.clear();
    live._scan_status_msg.clear();
    live._last_prog_ui.reset();
    live._prog_pending.reset();
    live._scan_beat.clear();
    live._deep_refine_pending = false;
    live._prog_was_busy = false;
    w->start();

    // Made once and started again for each later scan. It stops itself in _update_scan_found_line
    // when scanning is over.
    if (!res_timer_) {
        res_timer_ = new QTimer(this);
        res_timer_->setInterval(FOUND_LINE_MS);
        connect(res_timer_, &QTimer::timeout, this, &ScanController::_update_scan_found_line);
    }
    res_timer_->start();
    if (!silent) open_scan_run_window();
    PLX_INFO("Scan started — folders=%1", folders.join(QStringLiteral(", ")));
}

// Swaps the start controls for pause and stop and locks what would change a running scan. The stop
// button has to be enabled again here because stop_scan disables it.
void ScanController::state_controls_scanning() {
    ScanChrome& c = d_.host->scan_chrome();
    set_visible(c.scan_btn, false);
    if (d_.widgets) {
        set_visible(d_.widgets->clear_cache_btn, false);
        if (d_.widgets->choose_btn) d_.widgets->choose_btn->setEnabled(false);
        if (d_.widgets->add_archive_btn) d_.widgets->add_archive_btn->setEnabled(false);
    }
    d_.host->_set_detection_locked(true);
    _set_more_actions_scan_locked(true);
    _set_pause_btn(false);
    set_visible(c.pause_btn, true);
    if (c.stop_btn) {
        c.stop_btn->show();
        c.stop_btn->setEnabled(true);
    }
    set_visible(c.progress, false);
    set_visible(c.status_label, false);
    // A range of 0 to 0 is Qt's busy bar without a count. It holds until the first progress with a
    // total.
    if (c.progress) c.progress->setRange(0, 0);
}

// Connects one worker for one scan. Except for `done`, the slots rely on Qt's automatic
// connection, which queues a signal sent from the worker's thread to this object's thread, so
// `live` and the widgets are touched on the GUI thread.
void ScanController::wire(plx_workers::ScanWorker* w) {
    using W = plx_workers::ScanWorker;
    // Each slot hears only the current worker: a signal of an earlier one
    // still queued when the next scan began speaks of a scan that is over.
    const auto current = [this, w] { return w == worker_.data(); };
    connect(w, &W::progress, this, [this, current](qint64 c, qint64 t, const QString& m) {
        if (current()) _on_progress(c, t, m);
    });
    connect(w, &W::beat, this, [this, current](qint64 c, qint64 t, const QString& m) {
        if (current()) _on_beat(c, t, m);
    });
    connect(w, &W::status, this, [this, current](const QString& m) {
        if (current()) _on_status(m);
    });
    connect(w, &W::phase, this, [this, current](const QString& p) {
        if (current()) _on_phase(p);
    });
    connect(w, &W::walked, this, [this, current](qint64 n) {
        if (current()) _on_walked(n);
    });
    connect(w, &W::stats, this, [this, current](const plx_workers::ScanStats& st) {
        if (current()) _on_stats(st);
    });
    connect(w, &W::telemetry, this, [this, current](const plx_workers::Telemetry& t) {
        if (current()) _on_telemetry(t);
    });
    connect(w, &W::root_lost, this, [this, current](const QString& f) {
        if (current()) _on_root_lost(f);
    });
    live._scan_roots_lost.clear();
    ResultsHost* results = d_.results;
    // `done` carries every set of the result: a queued slot would have Qt
    // copy them all for the event. They are made ready on the emitting thread
    // instead and only the step that takes them in is posted, moved: in the
    // same queue as the other signals, and checked against the current worker
    // when it arrives. Emitted on the GUI thread, it runs at once.
    ResultsHost::ScanResultReadier ready = results ? results->_scan_result_readier(w) : nullptr;
    // The thread this controller lives in, kept so that the `done` slot, which runs on the
    // emitting thread, can tell which of the two it is on.
    QThread* gui = thread();
    connect(
        w, &W::done, this,
        [this, current, results, gui, ready = std::move(ready)](const plx_models::ScanResult& sets) {
            if (QThread::currentThread() == gui) {
                if (!current()) return;
                // Without a readier, or when it gives back no step, the result is applied directly
                // from the reference, which is still valid inside this call.
                if (ResultsHost::ScanResultStep step = ready ? ready(sets) : nullptr) step();
                else results->_apply_scan_result(sets);
                return;
            }
            try {
                ResultsHost::ScanResultStep step = ready ? ready(sets) : nullptr;
                // The reference ends with the signal, so the queued fallback needs its own copy.
                // Holding it by shared pointer keeps a copy of the step itself from copying the
                // sets again.
                if (!step)
                    step = [results, copy = std::make_shared<const plx_models::ScanResult>(sets)] {
                        results->_apply_scan_result(*copy);
                    };
                // With `this` as context Qt drops the call if the controller is gone before it
                // arrives. No worker is compared until then, because another scan may have begun
                // in between.
                QMetaObject::invokeMethod(
                    this,
                    [current, step = std::move(step)] {
                        if (current()) step();
                    },
                    Qt::QueuedConnection);
            } catch (...) {
                // This runs on the worker's thread, and an exception must not travel out through
                // the signal into Qt, so it ends here in the log.
                PLX_LOG_EXC(plx_log::Level::Error, "scan result could not be handed to the window");
            }
        },
        Qt::DirectConnection);
    connect(w, &W::exact_ready, this, [current, results](const plx_models::ScanResult& sets) {
        if (current()) results->_on_exact_preview(sets);
    });
    connect(w, &W::failed, this, [this, current](const QString& m) {
        if (current()) _on_failed(m);
    });
    connect(w, &W::cancelled, this, [this, current] {
        if (current()) _on_cancelled();
    });
    ScanHost* host = d_.host;
    connect(w, &W::deep_done, this, [current, host](const plx_models::ScanResult& sets) {
        if (current()) host->_on_auto_deep_done(sets);
    });
    // Comes at the end of the thread whatever the outcome. After `failed` or `cancelled` the same
    // end has already run once, so _scan_finished_ui must bear being called twice for one scan.
    connect(w, &QThread::finished, this, [this, current] {
        if (current()) _scan_finished_ui();
    });
}

// Brings up the one run window, or has the host open it. The result is null when the host gives
// none, and then no scrim is shown over the main window.
QWidget* ScanController::open_scan_run_window() {
    if (scan_run_dlg_) {
        // A window still showing the last scan's end follows the new scan.
        if (ScanRunDialog* dialog = run_dialog(); dialog && !dialog->end_state().isEmpty()) dialog->reset_to_running();
        scan_run_dlg_->show();
        scan_run_dlg_->raise();
        scan_run_dlg_->activateWindow();
        return scan_run_dlg_;
    }
    scan_run_dlg_ = d_.host->_open_run_window();
    if (scan_run_dlg_) {
        d_.host->_show_scan_scrim(true);
        scan_run_dlg_->show();
    }
    return scan_run_dlg_;
}

// Ticks the box, starts, and unticks it again. This works because start_scan reads the box before
// it returns.
void ScanController::_force_rescan_now() {
    QCheckBox* box = d_.widgets ? d_.widgets->force_rescan_cb.data() : nullptr;
    if (box) box->setChecked(true);
    // A destructor does the unticking, so it also happens when the start is refused, cancelled at
    // a question or throws. Otherwise the next ordinary scan would be forced too.
    struct Untick {
        QCheckBox* box;
        ~Untick() {
            if (box) box->setChecked(false);
        }
    } untick{box};
    start_scan();
}

// Kills what the launcher still has alive and waits, repeating until none is left or the budget is
// spent. It blocks the calling thread. Started at 10.0 with a budget of 2 seconds, it gives up at
// 12.0, and a round begun at 11.9 waits no later than 12.0.
void ScanController::_reap_stale_workers(double budget_s) {
    const double until = mono() + budget_s;
    try {
        while (!d_.launcher->live_pids().empty() && mono() < until) {
            d_.launcher->kill_all();
            const double wait_until = std::min(until, mono() + REAP_WAIT_S);
            while (!d_.launcher->live_pids().empty() && mono() < wait_until) d_.nap(0.01);
        }
    } catch (...) {   // a kill or look that fails changes nothing
    }
}

// ---- Signal handlers ---------------------------------------------------------------

bool ScanController::_paused() const { return worker_ && worker_->_paused(); }

QString ScanController::_scan_phase_line() const {
    const QLabel* label = d_.host->scan_chrome().phase_label;
    return label ? label->text().trimmed() : QString();
}

// Plain text forgets the remembered key, so _restate_scan_lines cannot later replace this text
// with a translation of an older one.
void ScanController::set_status(const QString& text) {
    keyed_status_.reset();
    set_text(d_.host->scan_chrome().status_label, text);
}

void ScanController::set_status_key(const char* key) {
    const QString text = plx_i18n::tr(key);
    set_status(text);
    // Stored after set_status, which has just cleared it.
    keyed_status_ = KeyedStatus{key, text};
}

// Writes the idle lines again, in the language now set. If the text that stood there is exactly
// what a key produced, it is made anew from the key; other text is put back as it was. Does
// nothing during a scan.
void ScanController::_restate_scan_lines(const QString& status_was) {
    if (d_.host->_scanning()) return;
    if (live._last_scan_stats) write_stats_line(*live._last_scan_stats);
    if (keyed_status_ && keyed_status_->text == status_was) set_status_key(keyed_status_->key);
    else set_status(status_was);
}

// While scanning, the stage line wins over the worker's message, which shows only if that line is
// empty. When idle the message itself is shown.
void ScanController::status_by_rule(const QString& msg) {
    if (d_.host->_scanning()) {
        const QString line = _scan_phase_line();
        set_status(line.isEmpty() ? msg : line);
    } else {
        set_status(msg);
    }
}

void ScanController::_on_status(const QString& msg) {
    PLX_DEBUG("status: %1", msg);
    // A paused scan can still deliver messages sent before the pause; showing them would overwrite
    // the paused text.
    if (_paused()) return;
    live._scan_status_msg = msg;
    status_by_rule(msg);
    if (d_.host->_scanning() && !msg.isEmpty()) d_.host->_hero_sub(msg);
}

// Limits repaints to one per gap. If the gap were 0.10 s and the last paint 0.03 s old, this count
// would be kept and a timer set for 70 ms. Counts arriving meanwhile replace it, and the timer
// paints the newest.
void ScanController::_on_progress(qint64 current, qint64 total, const QString& msg) {
    if (_paused()) return;
    const double now = mono();
    // The last count is never held back, so the bar reaches its end at once. A total of zero is
    // not final, as it means no count yet.
    const bool final = total > 0 && current >= total;
    if (!final && live._last_prog_ui && now - *live._last_prog_ui < PROGRESS_MIN_GAP_S) {
        // Kept for the gap's end, not dropped: when the next items are slow
        // it may be the last count for seconds.
        live._prog_pending = ScanLive::PendingProgress{current, total, msg};
        // One timer at a time: further counts only replace the pending one.
        if (!live._prog_flush_armed) {
            live._prog_flush_armed = true;
            const double wait_s = PROGRESS_MIN_GAP_S - (now - *live._last_prog_ui);
            // At least 1 ms, so a wait rounded to zero still goes through the timer. The worker is
            // remembered because a new scan may have replaced it by then, and an old count must
            // not be painted over the new one.
            d_.later(std::max(1, int(std::lround(wait_s * 1000.0))), this, [this, w = worker_] {
                // Cleared before _on_progress is called again, so that a timer that fired slightly
                // early can arm another.
                live._prog_flush_armed = false;
                if (!live._prog_pending || w != worker_) return;
                const ScanLive::PendingProgress p = std::move(*live._prog_pending);
                live._prog_pending.reset();
                _on_progress(p.current, p.total, p.msg);
            });
        }
        return;
    }
    live._prog_pending.reset();
    live._scan_beat.clear();
    live._last_prog_ui = now;
    ScanChrome& c = d_.host->scan_chrome();
    if (c.progress) {
        // The bar takes int while the counts are 64-bit: 3,000,000,000 is cut to INT_MAX instead
        // of wrapping to a negative number. A total of 0 gives the busy bar.
        c.progress->setRange(0, int(std::clamp<qint64>(total, 0, INT_MAX)));
        c.progress->setValue(int(std::clamp<qint64>(current, 0, INT_MAX)));
    }
    d_.host->_sync_rail_progress();
    // The double-check reports its own work through the same signal; it
    // keeps its stage line, its headline and the file count of the rail.
    const bool checking = live._scan_step >= 3;
    if (total > 0 && !checking) set_text(c.phase_label, plx_i18n::tr("stage_hashing"));
    status_by_rule(msg);
    if (d_.host->_scanning()) {
        _set_scan_sub(live._scan_current, msg);
        d_.host->_set_hero(plx_i18n::tr(checking ? "deep_analyzing" : "scanning"),
                           live._scan_current.isEmpty() ? msg : live._scan_current);
        if (!checking) d_.host->_sync_num_rail(current, total);
        d_.host->_sync_scan_band(current, total);
    }
    _pump_scan_window();
}

void ScanController::_on_beat(qint64 current, qint64 total, const QString& text) {
    if (_paused()) return;
    // A beat repeats the worker's last count: any count still waiting is older.
    live._prog_pending.reset();
    // Counts as a paint, so a progress signal right behind it waits out the gap instead of wiping
    // the beat's text at once.
    live._last_prog_ui = mono();
    live._scan_beat = text;
    ScanChrome& c = d_.host->scan_chrome();
    if (c.progress) {
        c.progress->setRange(0, int(std::clamp<qint64>(total, 0, INT_MAX)));
        c.progress->setValue(int(std::clamp<qint64>(current, 0, INT_MAX)));
    }
    if (d_.host->_scanning()) {
        _set_scan_sub({}, text);
        d_.host->_set_hero(plx_i18n::tr(live._scan_step >= 3 ? "deep_analyzing" : "scanning"), text);
    }
    _pump_scan_window();
}

void ScanController::_set_scan_sub(const QString& path, const QString& fallback) {
    QLabel* label = d_.host->scan_chrome().hero_label;
    if (!label) return;
    // A file name may hold characters that look like markup; as plain text they are shown as they
    // are.
    label->setTextFormat(Qt::PlainText);
    set_style_prop(label, "path", path.isEmpty() ? QString() : QStringLiteral("1"));
    // A path is shortened at its start, so the file name at its end stays readable; a sentence is
    // shortened at its end.
    label->setProperty("elide", path.isEmpty() ? QStringLiteral("right") : QStringLiteral("left"));
    label->setText(path.isEmpty() ? fallback : _path_text(path));
}

// An unknown phase drops the pending count and the beat but leaves the stage, the step and its
// clock alone.
void ScanController::_on_phase(const QString& phase) {
    if (phase == u"deep") {
        live._deep_refine_pending = true;
        // The pill tells the sets shown may still change.
        d_.host->_sync_bar_pill();
    }
    // The last stage's count and beat are over.
    live._prog_pending.reset();
    live._scan_beat.clear();
    const PhaseRow* row = phase_row(phase);
    ScanChrome& c = d_.host->scan_chrome();
    if (row) set_text(c.phase_label, plx_i18n::tr(row->stage_key));
    if (row && c.phase_ticks) {
        c.phase_ticks->setProperty("step", row->step);
        set_text(c.phase_word, plx_i18n::tr(STEP_WORDS[row->step]));
    }
    const int step = row ? row->step : -1;
    if (row && step != live._scan_step) {
        const double now = mono();
        // Books the time of the step being left. If the walk began at 100.0 and reading begins at
        // 104.5, entry 0 becomes 4.5. A phase reported twice does not get here, so its clock is
        // not restarted.
        if (live._scan_step >= 0) live._scan_step_took[live._scan_step] = now - live._scan_step_at;
        live._scan_step = step;
        live._scan_step_at = now;
        // From grouping on no file is being read, and the last path would otherwise stay in the
        // headline.
        if (step >= 2) live._scan_current.clear();
        d_.host->_sync_scan_band();
        d_.host->_sync_num_rail(0, 0);
        _pump_scan_window();
    }
    // The last step's count is over: busy until the next one counts.
    if ((phase == u"group" || phase == u"deep") && c.progress && c.progress->maximum() > 0) c.progress->setRange(0, 0);
    if (phase == u"deep") {
        live._deep_t0 = mono();
        d_.host->_set_hero(plx_i18n::tr("deep_analyzing"), {});
    }
}

void ScanController::_on_walked(qint64 n) {
    live._scan_walking = std::max<qint64>(0, n);
    if (d_.host->_scanning()) d_.host->_sync_num_rail(live._scan_walking, 0);
    // The walk has no total yet, so the rail gets 0 for it and the run window reads the plain
    // count.
    _pump_scan_window();
}

// Can arrive during the scan and again after it. The figures are kept both times, but the share of
// unique files is worked out only once scanning is off, from the sets then in the window.
void ScanController::_on_stats(const plx_workers::ScanStats& s) {
    if (s.files) live._scan_file_total = s.files;
    live._scan_walked = s.files;
    live._scan_cloud_skipped = s.cloud_skipped;
    live._scan_walk_errors = s.walk_errors;
    live._scan_caps_broken = s.caps_broken;
    live._scan_saw_hard_links = s.hard_links;
    d_.host->_set_saw_hard_links(s.hard_links);
    if (s.disk_mode) {
        ScanHost* host = d_.host;
        d_.host->_show_warning(
            fill(plx_i18n::tr("w_disk_mode_bar"), {{"n", group_num(s.files)}, {"gb", group_num(s.free_gb, 1)}}),
            plx_i18n::tr("w_disk_mode_fix"), [host] { host->_open_shrink_routes(); });
    }
    // A report without files empties the line but keeps the last scan's figures.
    if (s.files) {
        if (!d_.host->_scanning())
            live._stats_unique = std::max<std::int64_t>(0, s.files - d_.host->_set_members_now());
        live._last_scan_stats = s;
    }
    write_stats_line(s);
}

void ScanController::write_stats_line(const plx_workers::ScanStats& s) {
    QLabel* line = d_.host->scan_chrome().stats_label;
    if (!s.files) {
        set_text(line, {});
        return;
    }
    const QString vid = s.videos ? fill(plx_i18n::tr("n_videos_frag"), {{"n", group_num(s.videos)}}) : QString();
    const QString rng = s.smallest && s.largest ? fill(plx_i18n::tr("size_range_frag"), {{"lo", plx_const::human_size(s.smallest)},
                                                                              {"hi", plx_const::human_size(s.largest)}})
                                                : QString();
    // Both a missing and a zero time leave the fragment out.
    const QString took = s.elapsed && *s.elapsed ? QStringLiteral("  ·  ") + plx_const::_fmt_eta(*s.elapsed) : QString();
    QString text = fill(plx_i18n::tr("scanned_summary"), {{"files", group_num(s.files)},
                                                {"vid", vid},
                                                {"size", plx_const::human_size(s.bytes)},
                                                {"rng", rng},
                                                {"took", took}});
    if (!d_.host->_scanning() && live._stats_unique)
        text += fill(plx_i18n::tr("n_unique_frag"), {{"n", group_num(*live._stats_unique)}});
    set_text(line, text);
}

// Stores the figures without painting. They show at the next progress signal or at the found-line
// timer's next tick.
void ScanController::_on_telemetry(const plx_workers::Telemetry& t) {
    live._scan_rate = t.rate;
    live._scan_known = t.known;
    live._scan_current = t.path;
    d_.host->_note_drive_counts(t.drives.value_or(plx_workers::CountMap{}));
    live._scan_eta = d_.host->_quantize_eta(t.eta);
}

// The normal end runs first, so the failure texts written after it are the ones that stay. A
// scheduled scan stops short of the error box, which would wait for someone who may not be there.
void ScanController::_on_failed(const QString& message) {
    _scan_finished_ui();
    try {
        PLX_ERROR("Scan failed: %1", message);
        set_status_key("hero_cant_finish");
    } catch (...) {
    }
    _warn_results_are_partial("warn_partial_failed");
    d_.host->_set_hero(plx_i18n::tr("hero_cant_finish"), plx_i18n::tr("hero_scan_problem"));
    if (d_.host->_sched_scan_active()) {
        d_.host->_set_sched_scan_active(false);
        return;
    }
    // The box names the log where it really is, whatever the table says.
    QString body = fill(plx_i18n::tr("scan_error_body"), {{"msg", _scrub_paths(message)}});
    body.replace(QStringLiteral(".plovex.log"), _path_text(QDir::toNativeSeparators(plx_const::APP_LOG_PATH())));
    AskRequest box;
    box.icon = QMessageBox::Critical;
    box.title = plx_i18n::tr("scan_error_title");
    box.text = body;
    d_.asker->ask(d_.box_parent, box);
}

// Ends like a failure but with a toast in place of a box, and the status line is emptied to remove
// the "stopping" text.
void ScanController::_on_cancelled() {
    _scan_finished_ui();
    d_.host->_set_sched_scan_active(false);
    set_status({});
    d_.host->_set_hero(plx_i18n::tr("hero_stopped"), plx_i18n::tr("hero_cancelled"));
    d_.toasts->toast(plx_i18n::tr("scan_stopped"));
    _warn_results_are_partial("warn_partial_results");
}

// Without sets on screen there is nothing partial to warn about. The warning's button starts an
// ordinary scan, with its questions.
void ScanController::_warn_results_are_partial(const char* key) {
    if (!d_.host->_has_sets()) return;
    try {
        d_.host->_show_warning(plx_i18n::tr(key), plx_i18n::tr("scan_again"), [this] { start_scan(); });
    } catch (...) {
    }
}

void ScanController::_set_more_actions_scan_locked(bool locked) {
    for (const QPointer<QAction>& action : d_.host->_scan_lock_actions())
        if (action) action->setEnabled(!locked);
}

void ScanController::_on_root_lost(const QString& folder) {
    // A folder reported twice is listed once, and the order of loss is kept.
    if (!live._scan_roots_lost.contains(folder)) live._scan_roots_lost << folder;
    PLX_WARNING("root lost mid-scan: %1", folder);
    _pump_scan_window(true);
}

// Sorts the lost folders into those back and those still gone. With three lost and one back, two
// stay listed, the worker is told to forget the one, and the toast counts 1.
void ScanController::_retry_lost_roots() {
    QStringList back;
    QStringList still;
    for (const QString& f : live._scan_roots_lost) (d_.host->_is_scannable_dir(f) ? back : still) << f;
    live._scan_roots_lost = still;
    if (worker_) {
        for (const QString& f : back) {
            // One folder that fails here does not keep the others from being passed to the worker.
            try {
                worker_->forget_lost_root(f);
            } catch (...) {
            }
        }
    }
    if (!back.isEmpty())
        d_.toasts->toast(tr_n("rw_drive_back", back.size(), {{"n", group_num(back.size())}}));
    else
        d_.toasts->toast(plx_i18n::tr("rw_drive_still_gone"), QStringLiteral("warning"));
    _pump_scan_window(true);
}

// Clears the notice only. The worker is not told, so it goes on treating these folders as lost.
void ScanController::_dismiss_lost_roots() {
    live._scan_roots_lost.clear();
    _pump_scan_window(true);
}

// Null also when the host opened a widget of another type; such a window is shown and raised but
// gets no refreshes.
ScanRunDialog* ScanController::run_dialog() const { return qobject_cast<ScanRunDialog*>(scan_run_dlg_.data()); }

void ScanController::_release_run_window(QWidget* window) {
    // Compared first, so a late call from an earlier window does not drop the one now open.
    if (scan_run_dlg_ == window) scan_run_dlg_ = nullptr;
}

void ScanController::_pump_scan_window(bool slow) {
    ScanRunDialog* dialog = run_dialog();
    if (!dialog) return;
    if (slow) dialog->refresh_slow();
    else dialog->refresh_fast();
}

// Runs at each tick of the found-line timer. It refreshes the slow parts of the run window, then
// writes what could be freed so far into the label that holds the scan summary once the scan is
// over.
void ScanController::_update_scan_found_line() {
    if (!d_.host->_scanning()) {
        if (res_timer_) res_timer_->stop();
        return;
    }
    _pump_scan_window(true);
    // Files the scan could not read show in the pill as they are met.
    d_.host->_sync_bar_pill();
    if (!d_.host->_has_sets()) return;
    try {
        const auto counted = d_.host->_reclaimable_now();
        if (!counted) return;
        const auto [bytes, dups, sets] = *counted;
        set_text(d_.host->scan_chrome().stats_label,
                 plx_const::human_size(bytes) + QLatin1Char(' ') +
                     tr_n("recoverable_sub", dups, {{"n", group_num(dups)}, {"m", group_num(sets)}}));
    } catch (...) {
    }
}

// ---- Pause and stop ----------------------------------------------------------------

void ScanController::_toggle_scan() {
    if (_worker_running())
        stop_scan();
    else
        start_scan();
}

// Only asks for the end and returns at once. The worker's own signals bring the idle window back
// later, so until then the stop button is disabled against a second press.
void ScanController::stop_scan() {
    if (!_worker_running()) return;
    worker_->abort();
    ScanChrome& c = d_.host->scan_chrome();
    if (c.stop_btn) c.stop_btn->setEnabled(false);
    set_status_key("stopping");
    d_.host->_set_band_state(QStringLiteral("fade"));
    set_visible(c.pause_btn, false);
    // Ending the pool's processes spares the worker from waiting for a long job before it notices
    // the abort.
    _force_kill_pool(worker_->_active_executor());
    _pump_scan_window();
}

void ScanController::_force_kill_pool(std::shared_ptr<plx_workers::ProcessPool> ex, int retries) {
    sweep(std::move(ex), retries);
}

// Kills, looks, and comes back after KILL_SWEEP_MS while processes are alive. With 3 retries there
// are at most 4 sweeps. The shared pointer in the timer keeps the pool alive until the last one,
// and a null pool still leaves the launcher's processes to be killed.
void ScanController::sweep(std::shared_ptr<plx_workers::ProcessPool> ex, int retries) {
    bool alive = false;
    try {
        if (ex) ex->kill();
        d_.launcher->kill_all();
        alive = !d_.launcher->live_pids().empty();
    } catch (...) {
    }
    // An exception leaves `alive` false, so a failed kill or look ends the sweeps.
    if (!alive || retries <= 0) return;
    d_.later(KILL_SWEEP_MS, this, [this, ex, retries] { sweep(ex, retries - 1); });
}

void ScanController::_set_pause_btn(bool paused) {
    QAbstractButton* button = d_.host->scan_chrome().pause_btn;
    if (!button) return;
    // The button names what a press will do, not the present state.
    button->setText(plx_i18n::tr(paused ? "resume" : "pause"));
    d_.host->_set_pause_icon(button, paused);
}

// Asks the worker for its state instead of keeping a flag here, so the button and the worker
// cannot drift apart.
void ScanController::_toggle_pause() {
    if (!_worker_running()) return;
    ScanChrome& c = d_.host->scan_chrome();
    if (worker_->_paused()) {
        worker_->resume();
        _set_pause_btn(false);
        d_.host->_start_pulse();
        d_.host->_set_hero(plx_i18n::tr("scanning"), plx_i18n::tr("resuming"));
        set_status_key("resuming");
        // Brings back the busy bar only if the pause had frozen one; a bar with a count kept its
        // range and value.
        if (live._prog_was_busy) {
            live._prog_was_busy = false;
            if (c.progress) c.progress->setRange(0, 0);
        }
        d_.host->_set_band_state(QStringLiteral("work"));
    } else {
        worker_->pause();
        _set_pause_btn(true);
        d_.host->_stop_pulse();
        d_.host->_set_hero(plx_i18n::tr("paused"), plx_i18n::tr("click_resume"));
        set_status_key("paused_status");
        // A busy bar would keep moving while nothing happens. A range of 0 to 1 at value 0 makes
        // it stand still and empty, and the flag remembers to undo that on resume.
        if (c.progress && c.progress->maximum() == 0) {
            live._prog_was_busy = true;
            c.progress->setRange(0, 1);
            c.progress->setValue(0);
        }
        d_.host->_set_band_state(QStringLiteral("hold"));
    }
    _pump_scan_window();
}

}  // namespace plx_ui
