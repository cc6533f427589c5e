#pragma once
// The folder watch's state, kept by the main window and worked by the
// WatchController; the settings restore and collection read and write the
// first group by name.

#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace plx_workers {
class FolderWatcher;
class ScanWorker;
}  // namespace plx_workers

namespace plx_ui {

struct WatchState {
    // Settings.
    int _watch_interval_min = 15;
    QString _watch_mode = QStringLiteral("auto");
    bool _watch_intro_seen = false;
    // The baseline: set signatures, and the case-normalised paths of their sets.
    QSet<QString> _watch_known_sigs;
    QSet<QString> _watch_known_paths;
    bool _watch_baseline_pending = false;   // adopt the next check silently
    // The running or last check.
    QPointer<plx_workers::ScanWorker> _watch_worker;
    bool _watch_running = false;
    bool _watch_tick_partial = false;       // the running check left folders out
    bool _watch_unreachable = false;        // no watched folder was reachable
    bool _watch_realtime_lost = false;      // lost, and warned about once
    std::optional<double> _watch_last_checked_ts;
    std::optional<QString> _watch_last_checked;
    long long _watch_new_files = 0;         // since the last full scan
    bool _watch_unread = false;
    bool _watch_last_deep = false;
    QPointer<plx_workers::FolderWatcher> _fs_watch;   // made on first use
};

}  // namespace plx_ui
