#pragma once
// The folder watch: checks the folders of the folder list while the program
// runs and tells the user, through the window, when new removable copies
// turn up. A check is a silent incremental rescan on a ScanWorker of its own
// whose sets are reduced to signatures and compared with the baseline; it
// never changes the sets on show and never removes anything.
//
//     WatchDeps deps{.host = bridge, .state = &window.watch,
//                    .sweep = timers._watch_timer, .settle = timers._fs_debounce};
//     auto* watch = new WatchController(std::move(deps), window);
//     watch->_apply_watch_state();                       // at start-up
//
// States: Off (switch off, no timers, no watcher); Sweeping (the sweep timer
// at the chosen interval, no live watcher); Live (the watcher active, the
// sweep at FS_WATCH_SAFETY_MIN or more). A change burst arms the settle
// timer; both timers run _watch_tick. At most one check runs, never beside a
// scan, a background pass, the taking in of results or a removal.
//
// Threads: GUI thread only. The watcher's `changed` and the check worker's
// signals arrive queued.

#include "ui/automation/watch_host.h"
#include "ui/automation/watch_signatures.h"
#include "ui/automation/watch_state.h"

#include <QObject>

#include <functional>

class QTimer;

namespace plx_workers {
class FolderWatcher;
}

namespace plx_ui {

struct WatchDeps {
    WatchHost* host = nullptr;
    WatchState* state = nullptr;
    QTimer* sweep = nullptr;    // repeating; its timeout runs _watch_tick
    QTimer* settle = nullptr;   // single shot; its timeout runs _watch_tick
    // Null members take the program's own.
    std::function<bool()> realtime_available;   // the change notifier's capability flag
    std::function<double()> wall_now;           // seconds since the epoch
    std::function<plx_workers::FolderWatcher*(QObject* parent)> make_watcher;
    std::function<QStringList()> own_dirs;      // the thumbnail and quarantine folders
};

class WatchController : public QObject {
    Q_OBJECT

public:
    explicit WatchController(WatchDeps deps, QObject* parent = nullptr);
    ~WatchController() override;

    // Switching.
    void _on_watch_clicked(bool checked);
    void _apply_watch_state();
    void _start_watch(bool announce = true);
    void _stop_watch();

    // Real time.
    bool _start_fs_watch();
    void _ensure_watch_alive();
    void _on_fs_changed();
    // The watcher has walked its trees: a tree that did not fit falls back
    // to the sweep, as a lost watch does.
    void _on_fs_armed();
    void _retry_watch_later();
    // The folder list changed: a live watcher follows it.
    void _restart_fs_watch_if_live();

    // One check, and its worker's reports.
    void _watch_tick();
    void _on_watch_scan_done(const plx_models::ScanResult& groups);
    void _on_watch_done(const plx_models::ScanResult& groups);
    void _on_watch_failed(const QString& msg);
    void _on_watch_finished();
    void _stamp_watch_check();
    // A full scan starts: a running check is aborted and forgotten.
    void _abort_watch_check();

    // The baseline.
    void _seed_watch_known(const plx_models::SetListPtr& groups);
    void _sync_watch_baseline(const plx_models::SetListPtr& groups);

    // Interval and mode.
    void _on_watch_interval_changed(const QVariant& minutes);
    void _on_watch_mode_changed(int idx);
    void _reflect_watch_interval();
    void _persist_watch_state();

    // Shut-down: timers, watcher and a running check stop.
    void shut_down();

    bool realtime_available() const { return deps_.realtime_available(); }
    // The watcher runs and covers every watched folder.
    bool realtime_live() const;

private:
    void set_sweep_minutes(int minutes);
    void _realtime_back();
    void _realtime_lost();
    void arm(bool announce);
    bool check_may_start() const;

    WatchDeps deps_;
    WatchHost& host_;
    WatchState& s_;
};

}  // namespace plx_ui
