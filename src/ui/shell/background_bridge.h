/*
 * Each override reaches the window through one stored reference, so background code depends on the
 * abstract host and needs no knowledge of the window's layout. The bridge keeps no state of its
 * own: two bridges over one window would give the same answers. Optionals and pointers in the
 * results stand for parts that may not be there, and callers must check them.
 */
#pragma once
// The window's side of its background work: BackgroundHost over MainWindow,
// for the tray, the watch's notices and explainer, the schedule's check and
// the receipt of handed-over folders. GUI thread only.

#include "ui/automation/background_host.h"

namespace plx_ui {

// A forward declaration is enough because only a reference is held here; the full window header is
// needed in the source file alone.
class MainWindow;

class BackgroundBridge final : public BackgroundHost {
public:
    explicit BackgroundBridge(MainWindow& window) : w_(window) {}

    // SchedHost
    ScheduleValues& _sched() override;
    bool _scanning() const override;
    bool _scan_worker_running() const override;
    bool _busy_worker_set() const override;
    bool _removal_in_progress() const override;
    bool _a_window_is_being_decided_in() const override;
    int _folder_count() const override;
    double _sched_now() const override;
    void start_scan_silent() override;
    bool _save_settings() override;
    void _sched_toast(const QString& text) override;

    // BackgroundHost
    QWidget* _main_window() override;
    void _come_to_front() override;
    void _show_and_raise() override;
    void _alert() override;
    void _force_quit() override;
    void start_scan() override;
    void _toast(const QString& text, const QString& kind, const QString& action_label,
                const std::function<void()>& action) override;
    WindowTray* _tray_icon() override;
    bool _notif_scan_done() const override;
    bool _notif_bg_only() const override;
    bool _notif_watch() const override;
    bool _sched_unseen() const override;
    void _set_sched_unseen(bool on) override;
    // Sets first, then bytes; both are long long, so swapping them would compile unnoticed.
    std::pair<long long, long long> _dup_reclaimable() override;
    std::optional<plx_json::Object> _newest_scan_record() const override;
    WatchState& _watch_state() override;
    WatchController* _watch_controller() override;
    std::optional<bool> _watch_switch() const override;
    void _tray_set_watch(bool on) override;
    // Milliseconds remaining, then the interval, and only while the sweep timer runs.
    std::optional<std::pair<int, int>> _sweep_timer() const override;
    ElideLabel* _watch_hint_label() override;
    QAbstractButton* _watch_now_button() override;
    void check_folders_now() override;
    void _refresh_rules_pane() override;
    bool _similar_matching_on() const override;
    int _scan_strength() const override;
    bool _no_complete_result_since_start() const override;
    int _run_watch_intro(QDialog* dialog) override;
    QStringList _folders() const override;
    QString _folder_key(const QString& folder) override;
    void _set_folder(const QString& folder, bool refresh, bool during_scan) override;
    void _refresh_folders_list() override;
    void _later(int ms, std::function<void()> fire) override;

private:
    // Not owned: the window must outlive the bridge, since every method goes through this
    // reference without a check.
    MainWindow& w_;
};

}  // namespace plx_ui
