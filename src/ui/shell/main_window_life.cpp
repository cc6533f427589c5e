// The window's life: what every show and the first show do, the change
// handler's tray mark, closing (wait for a removal, hide to the tray, or
// save everything, stop every worker and pool and end the process), the
// tray's Exit, the session end, the bulk bar over the panel foot and the
// drive probe of the folder rows.
//
// No worker thread is ever terminated: one that does not stop within its
// wait is left to the process end, which follows within a quarter second.

#include "ui/shell/main_window.h"
#include "ui/automation/watch_controller.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "pipeline/deep_analyze_worker.h"
#include "pipeline/regroup_worker.h"
#include "pipeline/ai_discover.h"
#include "pipeline/related_view_worker.h"
#include "ui/review/edited_copies.h"
#include "ui/review/group_views.h"
#include "pipeline/scan_worker.h"
#include "platform/worker_process.h"
#include "store/deep_save.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/cache_clear_stores.h"
#include "ui/services/notes_store.h"
#include "ui/services/running_mark.h"
#include "ui/services/thumb_cache.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/review/deep_refine.h"
#include "ui/review/regroup.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/removal_bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <chrono>
#include <thread>

namespace plx_ui {

namespace {

// The tray icon the tray piece makes, as closing and showing use it.
class QtTray final : public WindowTray {
public:
    // The wrapper borrows the icon and does not own it. Each method that touches the icon checks
    // it first, so a missing icon turns calls such as hide() or show_message() into no-ops and
    // makes is_visible() false.
    explicit QtTray(QSystemTrayIcon* icon) : icon_(icon) {}
    // Asks the platform and not the icon, as supports_messages() does, so the answer does not
    // depend on icon_ being set.
    bool system_tray_available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool is_visible() const override { return icon_ && icon_->isVisible(); }
    bool supports_messages() const override { return QSystemTrayIcon::supportsMessages(); }
    void show_message(const QString& title, const QString& body, int ms) override {
        if (icon_) icon_->showMessage(title, body, QSystemTrayIcon::Information, ms);
    }
    void hide() override {
        if (icon_) icon_->hide();
    }
    void show() override {
        if (icon_) icon_->show();
    }
    void set_icon(const QIcon& icon) override {
        if (icon_) icon_->setIcon(icon);
    }
    void set_context_menu(QMenu* menu) override {
        if (icon_) icon_->setContextMenu(menu);
    }
    QSystemTrayIcon* icon() const { return icon_; }

private:
    // A QPointer turns null when the icon is deleted elsewhere, which is what the checks in the
    // methods above rely on.
    QPointer<QSystemTrayIcon> icon_;
};

// Runs one step of the shut-down; its failure is logged and the next follows.
template <class F>
void step(const char* what, F&& f) {
    // Catches everything, not just std::exception, because an exception leaving one step would
    // skip the saves and stops that come after it.
    try {
        f();
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "%1 failed at exit", QString::fromLatin1(what));
    }
}

// A worker thread of the window as the close stops it; `abort` is its own.
template <class T>
ClosingWorker closing(const char* name, T* thread, std::function<void(T*)> abort,
                      std::function<std::shared_ptr<plx_workers::ProcessPool>(T*)> executor = {}) {
    // The callbacks below share this weak pointer. They may run after the thread object was
    // deleted, and a raw pointer captured here would then dangle.
    QPointer<T> w(thread);
    ClosingWorker c;
    c.name = QString::fromLatin1(name);
    c.running = [w] { return w && w->isRunning(); };
    c.abort = [w, abort] {
        if (w) abort(w.data());
    };
    // A deleted thread counts as finished and gives true at once. A live one is waited for at most
    // ms milliseconds, and false means it was still running when the time ran out.
    c.wait = [w](int ms) { return !w || w->wait(QDeadlineTimer(ms)); };
    // Left empty for a worker that has no process pool; _kill_pools tests for this before it calls
    // the function.
    if (executor)
        c.executor = [w, executor]() -> std::shared_ptr<plx_workers::ProcessPool> {
            return w ? executor(w.data()) : nullptr;
        };
    return c;
}

}  // namespace

// Builds the bulk bar and the drive probe. Both get callbacks instead of widgets, so each use
// looks up the current side panel, band or timer and copes with one that is not there. The
// forwarding methods below dereference both objects without a check, so this has to run before any
// of them.
void MainWindow::_make_life() {
    BulkBarParts parts;
    parts.progress = [this]() -> ScanProgressBar* { return side_panel_ ? side_panel_->progress.data() : nullptr; };
    parts.band = [this]() -> ProgressBand* { return top.band.data(); };
    parts.stop_button = [this]() -> QPushButton* { return side_panel_ ? side_panel_->_post_stop_btn.data() : nullptr; };
    parts.wire_stop = [this](std::function<void()> on_stop) {
        if (side_panel_) side_panel_->wire_post_stop(std::move(on_stop));
    };
    parts.set_status = [this](const QString& text) { _set_status_text(text); };
    parts.scanning = [this] { return scan._scanning; };
    parts.busy_worker = [this] { return _busy_worker_set(); };
    bulk_bar_ = std::make_unique<BulkBar>(std::move(parts));

    DriveProbeDeps deps;
    // A pointer to the window's own folder list, not a copy, so the probe sees later changes. The
    // list must stay at this address as long as the probe lives.
    deps.folders = &lists.folders;
    deps.folders_list = [this]() -> QListWidget* { return scan_model.folders_list.data(); };
    deps.timer = [this] { return timers._drive_timer; };
    deps.window_visible = [this] { return isVisible(); };
    deps.scanning = [this] { return scan._scanning; };
    deps.current_sets = [this] { return results.current_groups; };
    deps.scanned_infos = [this] { return results.scanned_infos; };
    drive_probe_ = new DriveProbe(std::move(deps), seams_.drive_probe, this);
}

// ---- Bulk bar ----------------------------------------------------------------------------

bool MainWindow::_bar_is_taken(bool allow_own_borrow) const { return bulk_bar_->_bar_is_taken(allow_own_borrow); }
bool MainWindow::_bulk_bar_begin(int total, bool cancellable, bool danger) {
    return bulk_bar_->_bulk_bar_begin(total, cancellable, danger);
}
void MainWindow::_bulk_bar_cancel() { bulk_bar_->_bulk_bar_cancel(); }

// ---- Drive probe -------------------------------------------------------------------------

void MainWindow::_start_drive_probe() { drive_probe_->_start_drive_probe(); }
void MainWindow::_stop_drive_probe() { drive_probe_->_stop_drive_probe(); }

// ---- Showing -----------------------------------------------------------------------------

WindowTray* MainWindow::_tray_icon() {
    // An injected tray wins over the real one. Otherwise the wrapper is kept between calls and
    // made anew when drives._tray is another icon than the one it wraps. The result is owned by
    // seams_ or own_tray_, and may be null, so callers test it and do not keep it.
    if (seams_.tray) return seams_.tray;
    if (!drives._tray) return nullptr;
    auto* own = dynamic_cast<QtTray*>(own_tray_.get());
    if (!own || own->icon() != drives._tray) own_tray_ = std::make_unique<QtTray>(drives._tray);
    return own_tray_.get();
}

void MainWindow::showEvent(QShowEvent* event) {
    // The base class handles the event first. This method runs on every show, also on a return
    // from the tray, so the work meant for the first show sits behind the flags in shown.
    QMainWindow::showEvent(event);
    // The toasts that waited while the window was hidden come back.
    if (notices_) notices_->_on_window_shown();
    sync_thumb_dpr(windowHandle());
    // The connection is made once. Without the flag each return from the tray would add another,
    // and one screen change would then run the handler several times.
    if (!shown._dpr_watch_done) {
        shown._dpr_watch_done = true;
        if (QWindow* handle = windowHandle())
            connect(handle, &QWindow::screenChanged, this, &MainWindow::_on_screen_changed);
    }
    // The folder watch keeps its unread mark in its own state.
    if (watch._watch_unread || drives._watch_unread || drives._sched_unseen) {
        // All three marks are cleared before the icon is restated, since showing the window counts
        // as having seen both the watch's and the scheduled scan's news.
        watch._watch_unread = false;
        drives._watch_unread = false;
        drives._sched_unseen = false;
        step("restating the tray icon", [this] { _refresh_tray_icon(); });
    }
    if (!shown._a11y_done) {
        shown._a11y_done = true;
        step("naming the controls", [this] { _set_accessible_names(); });
    }
    if (!shown._titlebar_done) {
        // Set before the call, so a show that happens while the first one is being handled does
        // not schedule everything a second time.
        shown._titlebar_done = true;
        _first_show_schedule();
    }
}

// Queues the one-time offers and warnings with separate delays, so that they follow the first show
// and do not hold it up. The conditions are mostly tested here, at the show itself; the intro
// tests its own again when its wait ends.
void MainWindow::_first_show_schedule() {
    if (look._frameless) _install_window_subclass();
    if (central._reveal_pending) _later(REVEAL_DELAY_MS, [this] { _startup_sidebar_reveal(); });
    if (!look._seen_intro) {
        // Not when the window was closed meanwhile, nor when the tour was
        // opened by hand before the wait ended.
        _later(INTRO_DELAY_MS, [this] {
            if (isVisible() && !look._seen_intro) _show_intro();
        });
    } else if (!look._last_exit_clean) {
        // Reached only when the intro was seen before, so a first run gets the tour and not an
        // offer to recover as well.
        _later(START_OFFER_DELAY_MS, [this] { _offer_crash_recovery(); });
    }
    const bool writable = seams_.home_writable ? seams_.home_writable() : plx_const::home_is_writable();
    if (!writable) {
        // The text is made now and captured by value, because this function has returned by the
        // time the toast appears.
        const QString text =
            plx_i18n::tr("warn_home_readonly").replace(QLatin1String("{dir}"), plx_const::HOME_DIR());
        _later(HOME_WARN_DELAY_MS, [this, text] { toast(text, QStringLiteral("warning")); });
    }
    const QString config = config_warning(seams_.config_state ? seams_.config_state() : config_load_state());
    // An empty text means the configuration state gives no cause for a warning.
    if (!config.isEmpty()) _later(CONFIG_WARN_DELAY_MS, [this, config] { toast(config, QStringLiteral("warning")); });
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Activation clears only the scheduled scan's mark; the watch's mark
    // waits for a show.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && drives._sched_unseen) {
        // The flag is dropped here so that later activations skip the icon work until another
        // scheduled scan sets it.
        drives._sched_unseen = false;
        step("restating the tray icon", [this] { _refresh_tray_icon(); });
    }
}

void MainWindow::_on_screen_changed(QScreen*) {
    // The old ratio has to be read before sync_thumb_dpr, which updates it. A move between two
    // screens that both give 1.0 ends at the comparison below, while going from 1.0 to 1.5 goes on
    // to redraw the cards.
    const double before = thumb_dpr();
    const double now = sync_thumb_dpr(windowHandle());
    if (now == before) return;
    if (!results.current_groups || results.current_groups->empty()) return;
    step("rendering the cards for the new screen", [this] { _rerender_preserving_marks(false); });
}

// ---- Closing -----------------------------------------------------------------------------

bool MainWindow::_should_minimise_to_tray() {
    // Either the ticked watch box or the tray setting is enough to ask for hiding instead of
    // closing.
    const bool wanted = (scan_model.watch_cb && scan_model.watch_cb->isChecked()) || settings_attrs_._tray_always;
    if (!wanted) return false;
    WindowTray* tray = _tray_icon();
    // The icon must really be showing. If the window hid without one, the user would have no tray
    // icon to bring it back with.
    return tray && tray->system_tray_available() && tray->is_visible();
}

// Collects the workers that exist at this moment, running or not, as name and callbacks. Nothing
// is stopped here: stop_workers does that with the list, and _kill_pools then uses the same list
// to reach the pools.
std::vector<ClosingWorker> MainWindow::_closing_workers() {
    if (seams_.workers) return seams_.workers();
    using plx_workers::ProcessPool;
    std::vector<ClosingWorker> out;
    if (scan_controller_)
        if (plx_workers::ScanWorker* w = scan_controller_->worker())
            out.push_back(closing<plx_workers::ScanWorker>(
                "the scan worker", w, [](plx_workers::ScanWorker* s) { s->abort(); },
                [](plx_workers::ScanWorker* s) { return s->_active_executor(); }));
    // The regroup worker is listed without an executor, so _kill_pools passes over it; the
    // deep-analysis worker brings its own.
    if (refine_bridge_) {
        if (plx_workers::RegroupWorker* w = refine_bridge_->regroup().regroup_worker.data())
            out.push_back(closing<plx_workers::RegroupWorker>("the regroup worker", w,
                                                              [](plx_workers::RegroupWorker* r) { r->abort(); }));
        if (plx_workers::DeepAnalyzeWorker* w = refine_bridge_->deep()._deep_worker.data())
            out.push_back(closing<plx_workers::DeepAnalyzeWorker>(
                "the deep-analysis worker", w, [](plx_workers::DeepAnalyzeWorker* d) { d->abort(); },
                [](plx_workers::DeepAnalyzeWorker* d) { return d->_active_executor(); }));
    }
    // The cast gives null when there is no worker or the object is of another type, and then
    // nothing is listed.
    if (edited_copies_)
        if (auto* w = qobject_cast<plx_workers::AIDiscoverWorker*>(edited_copies_->_ai_worker.data()))
            out.push_back(closing<plx_workers::AIDiscoverWorker>(
                "the edited-copies worker", w, [](plx_workers::AIDiscoverWorker* a) { a->abort(); },
                [](plx_workers::AIDiscoverWorker* a) { return a->_active_executor(); }));
    if (group_views_)
        if (plx_workers::RelatedViewWorker* w = group_views_->related_worker())
            out.push_back(closing<plx_workers::RelatedViewWorker>("the group view worker", w,
                                                                  [](plx_workers::RelatedViewWorker* r) { r->abort(); }));
    // The folder watch's silent check runs on a scan worker of its own.
    if (plx_workers::ScanWorker* w = watch._watch_worker.data())
        out.push_back(closing<plx_workers::ScanWorker>(
            "the watch worker", w, [](plx_workers::ScanWorker* s) { s->abort(); },
            [](plx_workers::ScanWorker* s) { return s->_active_executor(); }));
    return out;
}

// Gathers the pools first and ends them in one call. Each worker is asked for its pool now, after
// stop_workers has run, so one that has let go of its pool or was deleted meanwhile adds nothing.
void MainWindow::_kill_pools(const std::vector<ClosingWorker>& workers) {
    std::vector<std::shared_ptr<plx_workers::ProcessPool>> pools;
    for (const ClosingWorker& w : workers) {
        // The try stands inside the loop, so a worker that fails to hand over its pool does not
        // keep the other pools from being ended.
        try {
            if (w.executor)
                if (auto pool = w.executor()) pools.push_back(std::move(pool));
        } catch (...) {
        }
    }
    plx_platform::WorkerLauncher& launcher = seams_.launcher ? *seams_.launcher : plx_platform::worker_launcher();
    // The pause is given in seconds as a double, unlike the waits in milliseconds used elsewhere
    // here. A replacement in seams_ must take the same unit.
    const auto nap = seams_.nap ? seams_.nap : [](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
    };
    kill_pool_processes(pools, launcher, nap);
}

void MainWindow::_clear_thumbs_at_exit() {
    if (!settings_attrs_._clear_thumbs_on_exit) return;
    step("emptying the thumbnail cache", [] {
        // Only the thumbnails go; hashes and logs are switched off explicitly and stay for the
        // next start.
        ClearOptions options;
        options.thumbs = true;
        options.hashes = false;
        options.logs = false;
        clear_cached_data(options);
    });
}

void MainWindow::_end_process(int delay_ms) {
    if (seams_.end_process) seams_.end_process(delay_ms);
    else hard_exit_after(delay_ms);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A removal under way stops after its current file; its end closes the
    // window again.
    if (removal_bridge_ && removal_bridge_->park_close_if_busy(QStringLiteral("close"))) {
        // This asks the running removal to stop. The event is then ignored, so the window stays
        // open until the parked close is carried out.
        _bulk_bar_cancel();
        event->ignore();
        return;
    }
    if (_should_minimise_to_tray()) {
        // Ignoring the event keeps Qt from closing the window; hide() below takes it off the
        // screen and the workers go on running.
        event->ignore();
        // Not null here, because _should_minimise_to_tray has just found a visible icon through
        // the same function.
        WindowTray* tray = _tray_icon();
        bool balloons = true;
        try {
            balloons = tray->supports_messages();
        } catch (...) {
            balloons = true;   // a failure to ask counts as support
        }
        const QString title = plx_i18n::tr("tray_min_title"), body = plx_i18n::tr("tray_min_body");
        // Without balloons the user is told by a dialog, once as long as _tray_min_told stays set.
        // With balloons the message comes at every hide.
        if (!balloons && !opts._tray_min_told) {
            opts._tray_min_told = true;
            Asker& asker = seams_.asker ? *seams_.asker : static_cast<Asker&>(*this);
            AskRequest box;
            box.icon = QMessageBox::Information;
            box.title = title;
            box.text = body;
            // Asked before hide(), so the dialog still has a visible window as its parent.
            asker.ask(this, box);
        }
        hide();
        if (balloons) step("the tray balloon", [&] { tray->show_message(title, body, TRAY_BALLOON_MS); });
        return;
    }
    // From here on the close goes through. User data is written before the workers are stopped, so
    // a worker that uses up its whole wait cannot delay the saves.
    _clear_thumbs_at_exit();
    // A save can fail in two ways: false is logged here, and an exception is logged by step.
    // Neither stops the close.
    step("saving the settings", [this] {
        if (!_save_settings()) PLX_DEBUG("the settings were not saved at exit");
    });
    step("saving the notes", [this] {
        if (notes_store_) saved_notes()._persist_notes();
    });
    // Comes after both saves but does not depend on their success, since a failed step just lets
    // the next one run.
    step("removing the running mark", [] { _clear_session_mark(); });
    // The bulk bar and the drive probe read this flag through the callbacks set in _make_life, so
    // both see the scan as over from now on.
    scan._scanning = false;
    // The request is released only when this window's scan holds it, and the flag is cleared first
    // so that it is not released twice.
    if (scan_controller_ && scan_controller_->live._sleep_held) {
        scan_controller_->live._sleep_held = false;
        step("releasing the keep-awake request", [] { plx_const::keep_system_awake(false); });
    }
    for (QTimer* t : {timers._watch_timer, timers._sched_timer, top._search_timer.data()})
        step("stopping a timer", [t] {
            if (t) t->stop();
        });
    step("stopping the drive probe", [this] { _stop_drive_probe(); });
    step("stopping the folder watch", [this] {
        // The debounce timer stops before the controller shuts down, so a pending folder change
        // cannot fire in between.
        if (timers._fs_debounce) timers._fs_debounce->stop();
        if (watch_controller_) watch_controller_->shut_down();
    });
    // The list is taken after the timers and the folder watch were stopped; a check started by
    // them later would be missing from it and would not be stopped.
    const std::vector<ClosingWorker> workers = _closing_workers();
    stop_workers(workers, CLOSE_WORKER_WAIT_MS);
    step("emptying the thumbnail pool", [this] {
        if (QThreadPool* pool = central._thumb_pool) {
            // clear() drops the tasks that have not started. Those already running cannot be
            // recalled, so they get a limited wait.
            pool->clear();
            pool->waitForDone(CLOSE_THUMB_WAIT_MS);
        }
    });
    // The pools end after their workers had the chance to stop by themselves. Capturing by
    // reference is fine because step runs the function before it returns.
    step("ending the pool processes", [&] { _kill_pools(workers); });
    step("closing the preference store", [this] { _close_own_stores(); });
    step("hiding the tray icon", [this] {
        if (WindowTray* tray = _tray_icon()) tray->hide();
    });
    event->accept();
    // The wait for pending deep results is bounded by DEEP_SAVE_EXIT_WAIT_S and comes before
    // _end_process, whose countdown would otherwise run while they are still being written.
    step("waiting for the deep results", [] { plx_persist::flush_deep_saves(DEEP_SAVE_EXIT_WAIT_S); });
    _end_process(CLOSE_EXIT_DELAY_MS);
}

// Quits without the detour to the tray. It follows the order of closeEvent but leaves out stopping
// the timers, the drive probe and the folder watch and closing the stores, and it has waits of its
// own. A new step for saving data at exit belongs in both methods.
void MainWindow::_force_quit() {
    if (removal_bridge_ && removal_bridge_->park_close_if_busy(QStringLiteral("quit"))) {
        _bulk_bar_cancel();
        return;
    }
    step("saving the settings", [this] {
        if (!_save_settings()) PLX_DEBUG("the settings were not saved at exit");
    });
    step("saving the notes", [this] {
        if (notes_store_) saved_notes()._persist_notes();
    });
    step("removing the running mark", [] { _clear_session_mark(); });
    step("hiding the tray icon", [this] {
        if (WindowTray* tray = _tray_icon()) tray->hide();
    });
    _clear_thumbs_at_exit();
    const std::vector<ClosingWorker> workers = _closing_workers();
    stop_workers(workers, QUIT_WORKER_WAIT_MS);
    step("emptying the thumbnail pool", [this] {
        // The queued tasks are dropped, but unlike in closeEvent the running ones are not waited
        // for.
        if (QThreadPool* pool = central._thumb_pool) pool->clear();
    });
    step("ending the pool processes", [&] { _kill_pools(workers); });
    step("waiting for the deep results", [] { plx_persist::flush_deep_saves(DEEP_SAVE_EXIT_WAIT_S); });
    _end_process(QUIT_EXIT_DELAY_MS);
}

// ---- Session end -------------------------------------------------------------------------

void MainWindow::_install_session_end_hooks() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The connection object converts to false when connecting failed, which is what the test
    // reads.
    if (!connect(app, &QCoreApplication::aboutToQuit, this, &MainWindow::_flush_state_on_exit))
        PLX_DEBUG("aboutToQuit unavailable");
#ifndef QT_NO_SESSIONMANAGER
    // A plain QCoreApplication has no session signals; the cast gives null for it and the debug
    // line at the end is reached.
    if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
        // Direct: the manager is valid only while the signal is delivered.
        if (!connect(
                gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) { _on_session_end(&manager); }, Qt::DirectConnection))
            PLX_DEBUG("commitDataRequest not connectable");
        return;
    }
#endif
    PLX_DEBUG("no session-manager signal on this Qt build");
}

void MainWindow::_on_session_end(QSessionManager* manager) {
    // The state is written before the manager is released, while the session still waits for this
    // handler. aboutToQuit may run the same flush again afterwards.
    _flush_state_on_exit();
#ifndef QT_NO_SESSIONMANAGER
    // The session end is never refused.
    if (manager) step("releasing the session manager", [manager] { manager->release(); });
#else
    Q_UNUSED(manager);
#endif
}

void MainWindow::_flush_state_on_exit() {
    // This runs as a slot, and Qt does not support exceptions that pass through its signal
    // delivery, so a failing save must be caught here.
    try {
        if (!_save_settings()) PLX_WARNING("could not save settings on exit");
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not save settings on exit");
    }
    _clear_session_mark();
}

}  // namespace plx_ui
