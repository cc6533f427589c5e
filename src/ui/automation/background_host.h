#pragma once
// What the program's background work needs of the main window: the tray
// icon and its notices, the folder watch's notices, hint and explainer, the
// schedule's check and the receipt of a second launch's folders. The shell
// implements it over MainWindow; tests fake it. GUI thread.

#include "core/json.h"
#include "ui/automation/schedule.h"
#include "ui/automation/watch_state.h"
#include "ui/kit/host/tray_host.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QDialog;
class QWidget;

namespace plx_ui {

class ElideLabel;
class WatchController;

class BackgroundHost : public SchedHost {
public:
    // ---- The window ----
    virtual QWidget* _main_window() = 0;
    // Shows the window (restored when minimised), raises and activates it.
    virtual void _come_to_front() = 0;
    // Shows and raises the window as it is.
    virtual void _show_and_raise() = 0;
    // Asks for the user's attention (the taskbar entry flashes).
    virtual void _alert() = 0;
    virtual void _force_quit() = 0;
    // A scan as if the user had pressed Scan.
    virtual void start_scan() = 0;
    virtual void _toast(const QString& text, const QString& kind, const QString& action_label = {},
                        const std::function<void()>& action = {}) = 0;

    // ---- Tray ----
    virtual WindowTray* _tray_icon() = 0;
    virtual bool _notif_scan_done() const = 0;
    virtual bool _notif_bg_only() const = 0;
    virtual bool _notif_watch() const = 0;
    virtual bool _sched_unseen() const = 0;
    virtual void _set_sched_unseen(bool on) = 0;
    // The number of removable sets and their reclaimable bytes among the
    // duplicate sets of the last result.
    virtual std::pair<long long, long long> _dup_reclaimable() = 0;
    // The newest scan-history record that is an object; none without one.
    virtual std::optional<plx_json::Object> _newest_scan_record() const = 0;

    // ---- The folder watch ----
    virtual WatchState& _watch_state() = 0;
    virtual WatchController* _watch_controller() = 0;
    // The watch switch; none when it does not exist.
    virtual std::optional<bool> _watch_switch() const = 0;
    // Sets the switch without signals, applies it quietly and saves.
    virtual void _tray_set_watch(bool on) = 0;
    // The sweep timer: none when there is none or it does not run; else its
    // remaining and its interval in milliseconds.
    virtual std::optional<std::pair<int, int>> _sweep_timer() const = 0;
    // The hint beside the switch and the "Check now" button; may be null.
    virtual ElideLabel* _watch_hint_label() = 0;
    virtual QAbstractButton* _watch_now_button() = 0;
    // The "Check now" of the switch and of the tray menu.
    virtual void check_folders_now() = 0;
    // Restates the side panel's watch rows.
    virtual void _refresh_rules_pane() = 0;
    // Similarity matching is on, and the strength the next scan would use.
    virtual bool _similar_matching_on() const = 0;
    virtual int _scan_strength() const = 0;
    // No scan and no saved scan has set the completeness flag since start.
    virtual bool _no_complete_result_since_start() const = 0;
    // Runs the explainer modally (then disposes of it) and answers its result.
    virtual int _run_watch_intro(QDialog* dialog) = 0;

    // ---- Folders handed over ----
    virtual QStringList _folders() const = 0;
    // The folder list's comparison key of a folder.
    virtual QString _folder_key(const QString& folder) = 0;
    virtual void _set_folder(const QString& folder, bool refresh, bool during_scan) = 0;
    virtual void _refresh_folders_list() = 0;
    // Runs `fire` once after `ms` milliseconds.
    virtual void _later(int ms, std::function<void()> fire) = 0;
};

}  // namespace plx_ui
