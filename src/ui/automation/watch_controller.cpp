/*
 * Runs the folder watch as a loop of quiet checks. The two timers lead to _watch_tick, which
 * builds a worker for the reachable folders; the worker's signals come back to _on_watch_scan_done
 * and _on_watch_done, where the found signatures replace the baseline and the difference is
 * reported through the host. The switch, the modes and the state of the watcher only decide how
 * often ticks come. Everything shared lives in the WatchState behind s_, so the order in which it
 * is written matters: the baseline is seeded before the timers start, and the worker is recorded
 * before it runs.
 */
#include "ui/automation/watch_controller.h"

#include "core/capabilities.h"
#include "core/data_home.h"
#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/folder_watcher.h"
#include "pipeline/scan_worker.h"
#include "ui/services/settings_values.h"
#include "ui/services/time_texts.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace plx_ui {

namespace {

// The timers take milliseconds while all settings are in minutes: 15 minutes become 900,000.
constexpr int MINUTE_MS = 60'000;

// Copies each set into a shared pointer of its own, so the list does not depend on the result the
// signal handed over by reference.
plx_models::SetListPtr as_set_list(const plx_models::ScanResult& groups) {
    auto list = std::make_shared<std::vector<plx_models::SetPtr>>();
    list->reserve(groups.size());
    for (const plx_models::PhotoSet& set : groups) list->push_back(std::make_shared<const plx_models::PhotoSet>(set));
    return list;
}

// A watched root may be a folder or a single archive file, so a plain file counts only if the scan
// worker accepts it as an archive root. A missing path fails both tests.
bool reachable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() || (info.isFile() && plx_workers::ScanWorker::is_archive_root(folder));
}

}  // namespace

// The references are bound from deps_, not from the moved-from parameter, which works because
// deps_ is declared before them in the class. host and state must not be null; the timers may be,
// and are tested before each use.
WatchController::WatchController(WatchDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), host_(*deps_.host), s_(*deps_.state) {
    if (!deps_.realtime_available) deps_.realtime_available = [] { return plx_const::capabilities().HAS_FSNOTIFY; };
    if (!deps_.wall_now) deps_.wall_now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    if (!deps_.make_watcher) deps_.make_watcher = [](QObject* p) { return new plx_workers::FolderWatcher(p); };
    if (!deps_.own_dirs) deps_.own_dirs = [] { return QStringList{plx_const::THUMB_DIR(), plx_const::QUARANTINE_DIR()}; };
}

WatchController::~WatchController() = default;

// ---- Switching ------------------------------------------------------------------

void WatchController::_on_watch_clicked(bool checked) {
    // Without folders there is nothing to watch: the switch goes back without signals, so this
    // handler is not entered again, and nothing is saved.
    if (checked && host_._watch_folders().isEmpty()) {
        host_._watch_info_box(plx_i18n::tr("add_folder_first_title"), plx_i18n::tr("watch_add_folder_body"));
        host_._set_watch_switch_quietly(false);
        return;
    }
    if (checked)
        _start_watch(true);
    else
        _stop_watch();
    _persist_watch_state();
}

// Brings the timers in line with the switch without announcing anything. A switch that is on with
// an empty folder list is turned off here, so the window never shows a watch that does not run.
void WatchController::_apply_watch_state() {
    const bool on = host_._watch_switch_exists() && host_._watch_switch_on();
    if (on && !host_._watch_folders().isEmpty()) {
        _start_watch(false);
        return;
    }
    if (on) host_._set_watch_switch_quietly(false);
    _stop_watch();
}

// The timers stop first so that they start no further check, then the watcher and the worker. Each
// has its own try block, because a failure in one must not keep the other running or leave
// _watch_running set.
void WatchController::_stop_watch() {
    if (deps_.sweep) deps_.sweep->stop();
    if (deps_.settle) deps_.settle->stop();
    try {
        if (s_._fs_watch) s_._fs_watch->stop();
    } catch (...) {
    }
    try {
        if (s_._watch_worker) s_._watch_worker->abort();
    } catch (...) {
    }
    s_._watch_running = false;
    host_._update_watch_hint();
    host_._restate_watch_rows();
}

void WatchController::_start_watch(bool announce) {
    // The sets on show become the baseline, so what the user can already see is not reported as
    // new. After an unfinished scan that stock is incomplete, and the pending flag makes the first
    // check adopt its result silently.
    _seed_watch_known(_watch_reproducible(host_._watch_shown_sets(), host_._watch_ai_extra_sets()));
    s_._watch_baseline_pending = !host_._scan_was_complete();
    if (s_._watch_known_sigs.isEmpty()) {
        // With nothing on show, the baseline saved earlier stands in and counts as complete, so
        // the first check may report at once. It holds signatures only, hence the cleared paths.
        const QSet<QString> saved = host_._watch_saved_baseline();
        if (!saved.isEmpty()) {
            s_._watch_known_sigs = saved;
            s_._watch_known_paths.clear();
            s_._watch_baseline_pending = false;
        }
    }
    int interval = std::max(1, s_._watch_interval_min);
    bool realtime = false;
    // Only "timer" is treated differently here; the other modes all try the watcher and fall back
    // to the sweep if it does not start.
    if (s_._watch_mode == u"timer") {
        try {
            if (s_._fs_watch) s_._fs_watch->stop();
        } catch (...) {
        }
    } else {
        realtime = _start_fs_watch();
    }
    // With a watcher the sweep is just a safety net, so a short interval is raised to
    // FS_WATCH_SAFETY_MIN, while a longer one chosen by the user stays.
    if (realtime) interval = std::max(interval, FS_WATCH_SAFETY_MIN);
    if (deps_.sweep) deps_.sweep->start(interval * MINUTE_MS);
    PLX_INFO("[watch] watch mode on (%1): real time %2, sweep every %3 min, folders %4", s_._watch_mode,
             realtime ? QStringLiteral("on") : QStringLiteral("off"), interval,
             host_._watch_folders().join(QStringLiteral(", ")));
    // One message at most, in order of importance: the explainer until it has been seen, then the
    // note on an incomplete baseline, then the plain confirmation. A failing message does not undo
    // the watch, which is already running.
    if (announce) {
        try {
            if (!s_._watch_intro_seen) {
                host_._show_watch_intro(realtime, interval);
            } else if (s_._watch_baseline_pending) {
                if (const QString note = host_._watch_baseline_note(); !note.isEmpty())
                    host_._watch_toast(note, QStringLiteral("warning"));
            } else if (realtime) {
                host_._watch_toast(plx_i18n::trt(QStringLiteral("Watching your folders — new files are noticed as they arrive.")),
                                   QStringLiteral("info"));
            } else {
                host_._watch_toast(plx_i18n::tr_n("toast_watching", interval, {{"interval", interval}}),
                                   QStringLiteral("info"));
            }
        } catch (...) {
        }
    }
    host_._update_watch_hint();
    host_._restate_watch_rows();
}

// ---- Real time ------------------------------------------------------------------

bool WatchController::_start_fs_watch() {
    // Returns whether the watcher accepted the start, which is not yet proof of cover: it may
    // still be walking the trees, and _on_fs_armed then settles the matter.
    if (!deps_.realtime_available()) return false;
    const QStringList folders = host_._watch_folders();
    try {
        if (folders.isEmpty()) {
            if (s_._fs_watch) s_._fs_watch->stop();
            return false;
        }
        // The watcher is made and connected once and reused by later starts; connecting again on
        // each start would deliver every change several times.
        if (!s_._fs_watch) {
            s_._fs_watch = deps_.make_watcher(parent() ? parent() : this);
            if (!s_._fs_watch) return false;
            connect(s_._fs_watch.data(), &plx_workers::FolderWatcher::changed, this, &WatchController::_on_fs_changed);
            connect(s_._fs_watch.data(), &plx_workers::FolderWatcher::armed, this, &WatchController::_on_fs_armed);
        }
        // Changes in the program's own folders and in the move destination must not set off
        // checks. The destination is empty when none is set, so empty entries are dropped.
        QStringList ignore = deps_.own_dirs();
        ignore << host_._watch_move_dest();
        ignore.removeAll(QString());
        return s_._fs_watch->start(folders, ignore);
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "[watch] real-time watching is unavailable — the timer alone will serve");
        return false;
    }
}

// Setting the interval of a running QTimer restarts its countdown. Skipping equal values keeps
// repeated calls from pushing the next sweep further away.
void WatchController::set_sweep_minutes(int minutes) {
    if (!deps_.sweep) return;
    const int ms = minutes * MINUTE_MS;
    if (deps_.sweep->interval() != ms) deps_.sweep->setInterval(ms);
}

// Called at each tick to notice a watcher that has died. A live one only clears the lost flag; a
// dead one is started again, and if that fails the sweep takes over at the chosen interval.
void WatchController::_ensure_watch_alive() {
    if (!host_._watch_switch_exists() || !host_._watch_switch_on()) return;
    if (!deps_.sweep || !deps_.sweep->isActive() || s_._watch_mode == u"timer" || !deps_.realtime_available()) return;
    // While the trees are walked nothing is known yet (_on_fs_armed decides).
    if (s_._fs_watch && s_._fs_watch->arming()) return;
    if (realtime_live()) {
        s_._watch_realtime_lost = false;
        return;
    }
    if (_start_fs_watch()) {
        // A start that is still walking is neither success nor failure, so the sweep interval
        // stays as it is until _on_fs_armed.
        if (s_._fs_watch && s_._fs_watch->arming()) return;
        _realtime_back();
        return;
    }
    _realtime_lost();
}

void WatchController::_realtime_back() {
    PLX_INFO("Watch: real-time subscription re-established");
    s_._watch_realtime_lost = false;
    set_sweep_minutes(std::max(FS_WATCH_SAFETY_MIN, s_._watch_interval_min));
}

// The interval is set on every call, but the flag lets the warning and the toast through only once
// per outage. Without it, each tick with a dead watcher would tell the user again.
void WatchController::_realtime_lost() {
    const int minutes = std::max(1, s_._watch_interval_min);
    set_sweep_minutes(minutes);
    if (s_._watch_realtime_lost) return;
    s_._watch_realtime_lost = true;
    PLX_WARNING("Watch: real-time subscription lost — sweeping every %1 min instead", minutes);
    host_._watch_toast(plx_i18n::tr_n("watch_realtime_lost", minutes, {{"n", minutes}}), QStringLiteral("warning"));
}

bool WatchController::realtime_live() const { return s_._fs_watch && s_._fs_watch->is_active(); }

void WatchController::_on_fs_armed() {
    // A newer start may be walking already: its own answer follows.
    if (!s_._fs_watch || s_._fs_watch->arming()) return;
    // The answer arrives queued, so the watch may have been switched off or put in timer mode
    // since the walk began; it is then ignored.
    if (!host_._watch_switch_exists() || !host_._watch_switch_on()) return;
    if (!deps_.sweep || !deps_.sweep->isActive() || s_._watch_mode == u"timer") return;
    if (!realtime_live()) {
        // The trees did not fit the system's watches (or a root went while
        // they were walked): the sweep at the chosen interval covers them.
        _realtime_lost();
    } else if (s_._watch_realtime_lost) {
        _realtime_back();
    }
}

// Starting a running single-shot timer begins its wait anew, so a burst of changes ends in one
// check, counted from the last change rather than the first.
void WatchController::_on_fs_changed() {
    if (host_._watch_switch_exists() && host_._watch_switch_on() && deps_.settle) deps_.settle->start();
}

void WatchController::_retry_watch_later() {
    // Without a live watcher a deferred check waits for the next sweep.
    if (realtime_live() && deps_.settle) deps_.settle->start();
}

// The result of the start is not looked at here, since _ensure_watch_alive sorts it out: still
// walking, live, or lost and back to the sweep.
void WatchController::_restart_fs_watch_if_live() {
    if (!host_._watch_switch_exists() || !host_._watch_switch_on() || !realtime_live()) return;
    _start_fs_watch();
    _ensure_watch_alive();
}

// ---- Checks ---------------------------------------------------------------------

bool WatchController::check_may_start() const {
    // Both tests are needed: an abort or a failure clears the flag while the thread may still be
    // winding down, and a second check must not start beside it.
    if (s_._watch_running) return false;
    if (s_._watch_worker && s_._watch_worker->isRunning()) return false;
    return !host_._watch_must_wait();
}

void WatchController::_watch_tick() {
    if (!host_._watch_switch_exists() || !host_._watch_switch_on()) return;
    _ensure_watch_alive();
    const QStringList folders = host_._watch_folders();
    if (folders.isEmpty()) return;
    // Folders that are away, such as an unplugged drive, are left out instead of failing the whole
    // check.
    QStringList ready;
    for (const QString& f : folders)
        if (reachable(f)) ready << f;
    if (ready.isEmpty()) {
        // The flag keeps the log to one line per outage, however many ticks pass until a folder is
        // back.
        if (!s_._watch_unreachable) PLX_INFO("Watch tick skipped — no watched folder is reachable");
        s_._watch_unreachable = true;
        host_._update_watch_hint();
        return;
    }
    if (s_._watch_unreachable) {
        s_._watch_unreachable = false;
        host_._update_watch_hint();
    }
    // Held until the check really starts: a deferred tick must not relabel
    // the check that is running.
    const bool partial = ready.size() < folders.size();
    // A busy moment only postpones the check: with a live watcher the settle timer tries again,
    // otherwise the next sweep does.
    if (!check_may_start()) {
        _retry_watch_later();
        return;
    }
    plx_workers::ScanWorker* worker = nullptr;
    try {
        // Starts from the options of the next full scan, so that a check finds the same sets as
        // the baseline, then narrows them to the folders that can be read.
        plx_workers::ScanOptions o = host_._watch_scan_options();
        o.folders = ready;
        const auto types = host_._watch_types();
        // Looks a kind up in the last scan's list. Without a list, or when the name is not in it,
        // the option keeps the value the host gave it.
        const auto kind = [&types](QStringView name, bool fallback) {
            if (!types) return fallback;
            for (const auto& [k, on] : *types)
                if (k == name) return on;
            return fallback;
        };
        o.include_photos = kind(u"photos", o.include_photos);
        o.include_videos = kind(u"videos", o.include_videos);
        o.include_audio = kind(u"audio", o.include_audio);
        o.include_documents = kind(u"documents", o.include_documents);
        o.scan_all_types = kind(u"all", o.scan_all_types);
        o.scan_archives = kind(u"archives", o.scan_archives);
        o.find_burst = false;
        o.exif_burst = false;
        o.gps_groups = false;
        o.ai_similar = false;
        o.force_rescan = false;
        s_._watch_last_deep = o.find_similar;
        worker = host_._make_watch_worker(o);
        // A null worker joins the exceptions' path: the tick ends with a warning, before
        // _watch_running is set, so the next tick can try again.
        if (!worker) throw std::runtime_error("no worker");
    } catch (const std::exception& e) {
        PLX_WARNING("Watch tick could not build worker: %1", QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        PLX_WARNING("Watch tick could not build worker: %1", QStringLiteral("unknown error"));
        return;
    }
    // Recorded before the start because the handlers compare sender() with _watch_worker to tell
    // this check from an older one.
    s_._watch_worker = worker;
    s_._watch_running = true;
    // Two reachable folders out of three make the check partial, which _on_watch_done treats
    // differently.
    s_._watch_tick_partial = partial;
    connect(worker, &plx_workers::ScanWorker::done, this, &WatchController::_on_watch_scan_done);
    connect(worker, &plx_workers::ScanWorker::deep_done, this, &WatchController::_on_watch_done);
    connect(worker, &plx_workers::ScanWorker::failed, this, &WatchController::_on_watch_failed);
    connect(worker, &QThread::finished, this, &WatchController::_on_watch_finished);
    // The worker deletes itself once its thread has ended; nothing here may delete it as well.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    PLX_INFO("Watch tick — silent incremental rescan started");
}

// Passes on the result unless a refining pass follows whose deep_done brings the final sets. An
// empty result, or an aborted worker, goes on at once rather than waiting for that signal.
void WatchController::_on_watch_scan_done(const plx_models::ScanResult& groups) {
    plx_workers::ScanWorker* worker = s_._watch_worker.data();
    if (sender() && sender() != worker) return;   // a check aborted and replaced
    if (!groups.empty() && worker && worker->deep_refine() && !worker->_abort()) return;   // deep_done follows
    _on_watch_done(groups);
}

void WatchController::_on_watch_done(const plx_models::ScanResult& groups) {
    if (sender() && sender() != s_._watch_worker.data()) return;
    try {
        // The sets of a missing folder are absent from this result. Adopting it would drop them
        // from the baseline and report them as new when the folder returns. New copies in the
        // other folders wait for the next full check.
        if (s_._watch_tick_partial) {
            s_._watch_tick_partial = false;
            _stamp_watch_check();
            PLX_INFO("Watch: partial check — a watched folder was unreachable, so the baseline is left alone");
            return;
        }
        const WatchSigMap map = _watch_sig_map(as_set_list(groups));
        QSet<QString> fresh;
        for (const auto& [sig, paths] : map) fresh.insert(sig);
        const auto [new_sets, new_files] = _watch_diff(s_._watch_known_sigs, fresh);
        // The baseline is replaced before anyone is told, so a failing notice does not make the
        // next check count the same files again. The old values are kept to work out what is new
        // and where.
        const QSet<QString> old_sigs = std::exchange(s_._watch_known_sigs, fresh);
        const QSet<QString> old_paths = std::exchange(s_._watch_known_paths, _watch_paths_of(map));
        _stamp_watch_check();
        // The result has already been stored above; the first check after an unfinished scan ends
        // here without counting or notifying.
        if (s_._watch_baseline_pending) {
            s_._watch_baseline_pending = false;
            PLX_INFO("Watch: first check adopted as the baseline (the last scan did not finish)");
            return;
        }
        // Adds to the files found by earlier checks, while the notice below carries only the
        // numbers of this one.
        s_._watch_new_files += new_files;
        host_._refresh_panel_foot();
        if (new_files <= 0) return;
        s_._watch_unread = true;
        // With {A, B} known and {B, C} found, {C} remains, and _watch_where names the place for
        // those signatures only.
        QSet<QString> unseen = fresh;
        unseen.subtract(old_sigs);
        const auto [folder, extra] = host_._watch_where(unseen, map, old_paths);
        host_._watch_notify(new_sets, new_files, folder, extra);
        try {
            host_._refresh_tray_icon();
        } catch (...) {
        }
    } catch (const std::exception& e) {
        PLX_WARNING("Watch diff failed: %1", QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_WARNING("Watch diff failed: %1", QStringLiteral("unknown error"));
    }
}

// Only the current worker may clear the flag: a late signal from a replaced one would otherwise
// mark a running check as finished. A call without a sender counts as current.
void WatchController::_on_watch_failed(const QString& msg) {
    PLX_WARNING("Watch scan failed: %1", msg);
    if (!sender() || sender() == s_._watch_worker.data()) s_._watch_running = false;
}

void WatchController::_on_watch_finished() {
    if (!sender() || sender() == s_._watch_worker.data()) s_._watch_running = false;
}

// Sets the time and its text together, or clears both if either fails, so the hint never pairs a
// new time with an old text.
void WatchController::_stamp_watch_check() {
    try {
        const double now = deps_.wall_now();
        s_._watch_last_checked_ts = now;
        s_._watch_last_checked = _time_ago(plx_json::Value(now), now);
    } catch (...) {
        s_._watch_last_checked_ts.reset();
        s_._watch_last_checked.reset();
    }
    try {
        host_._update_watch_hint();
    } catch (...) {
    }
}

// Clears the flag without waiting for the thread; check_may_start still sees it through isRunning
// and holds back the next check until it has ended.
void WatchController::_abort_watch_check() {
    if (plx_workers::ScanWorker* worker = s_._watch_worker.data(); worker && worker->isRunning()) {
        try {
            worker->abort();
        } catch (...) {
        }
    }
    s_._watch_running = false;
}

// ---- Baseline -------------------------------------------------------------------

void WatchController::_seed_watch_known(const plx_models::SetListPtr& groups) {
    // Signatures and paths come from the same map and replace the old ones entirely, so the two
    // always describe the same sets.
    const WatchSigMap map = _watch_sig_map(groups);
    s_._watch_known_sigs.clear();
    for (const auto& [sig, paths] : map) s_._watch_known_sigs.insert(sig);
    s_._watch_known_paths = _watch_paths_of(map);
}

// Takes over a changed result as the new baseline. Nothing is needed while the switch is off,
// since _start_watch seeds again anyway. An incomplete result leaves the pending flag as it was.
void WatchController::_sync_watch_baseline(const plx_models::SetListPtr& groups) {
    if (!host_._watch_switch_exists() || !host_._watch_switch_on()) return;
    _seed_watch_known(_watch_reproducible(groups, host_._watch_ai_extra_sets()));
    // A complete result is a full baseline: the next check reports what is
    // new since it instead of quietly taking stock again.
    if (host_._scan_was_complete()) s_._watch_baseline_pending = false;
}

// ---- Interval and mode ----------------------------------------------------------

void WatchController::_on_watch_interval_changed(const QVariant& minutes) {
    // Only whole numbers are taken; a text or an invalid variant changes nothing. A value of 0 or
    // less becomes 1 before it is snapped to an offered interval.
    const int type = minutes.typeId();
    if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong)
        return;
    s_._watch_interval_min = int(std::clamp<long long>(minutes.toLongLong(), 1, 1'000'000));
    _reflect_watch_interval();
    // An active sweep means the watch is on, so it is armed again with the new interval, quietly.
    // Otherwise the value waits for the next start.
    if (deps_.sweep && deps_.sweep->isActive()) {
        try {
            _start_watch(false);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "[watch] re-arming after an interval change failed");
        }
    }
    try {
        host_._save_settings();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[watch] saving the interval failed");
    }
}

void WatchController::_on_watch_mode_changed(int idx) {
    // An index outside the list is pulled to its nearest end, so -1 selects the first mode.
    const QString mode = WATCH_MODES[std::size_t(std::clamp(idx, 0, int(WATCH_MODES.size()) - 1))].toString();
    if (mode == s_._watch_mode) return;
    s_._watch_mode = mode;
    if (deps_.sweep && deps_.sweep->isActive()) {
        try {
            _start_watch(false);
        } catch (...) {
            PLX_LOG_EXC(plx_log::Level::Warning, "[watch] re-arming after a mode change failed");
        }
    }
    _reflect_watch_interval();
    try {
        host_._save_settings();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "[watch] saving the mode failed");
    }
}

// Makes state and controls agree: the interval moves to one that is offered, and an unknown mode,
// or "realtime" where it is unavailable, becomes "auto". The corrected values are written back, so
// the next save stores them.
void WatchController::_reflect_watch_interval() {
    const int snapped = snap_watch_interval(s_._watch_interval_min);
    if (snapped != s_._watch_interval_min) {
        PLX_INFO("watch interval %1 min is no longer offered — using %2", s_._watch_interval_min, snapped);
        s_._watch_interval_min = snapped;
    }
    host_._show_watch_interval(snapped);
    const auto known = std::find(WATCH_MODES.begin(), WATCH_MODES.end(), s_._watch_mode);
    QString mode = known == WATCH_MODES.end() ? QStringLiteral("auto") : s_._watch_mode;
    if (mode == u"realtime" && !deps_.realtime_available()) mode = QStringLiteral("auto");
    s_._watch_mode = mode;
    host_._show_watch_mode(int(std::find(WATCH_MODES.begin(), WATCH_MODES.end(), mode) - WATCH_MODES.begin()));
}

void WatchController::_persist_watch_state() {
    try {
        host_._save_settings();
    } catch (...) {
    }
}

// Unlike _stop_watch it makes no call to the host, so the window's hint and rows are not touched
// while it closes.
void WatchController::shut_down() {
    if (deps_.sweep) deps_.sweep->stop();
    if (deps_.settle) deps_.settle->stop();
    try {
        if (s_._fs_watch) s_._fs_watch->stop();
    } catch (...) {
    }
    _abort_watch_check();
}

}  // namespace plx_ui
