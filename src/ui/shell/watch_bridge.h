#pragma once
// The window's side of the folder watch: WatchHost over MainWindow, handing
// what the watch tells the user to the watch notices and the side panel.
//
// GUI thread only.

#include "ui/automation/watch_host.h"
#include "ui/kit/host/asker.h"

namespace plx_ui {

class MainWindow;

class WatchBridge final : public WatchHost {
public:
    // Boxes go through `asker` (the window's own, or the one tests give it).
    WatchBridge(MainWindow& window, Asker& asker) : w_(window), asker_(asker) {}

    bool _watch_switch_exists() const override;
    bool _watch_switch_on() const override;
    void _set_watch_switch_quietly(bool on) override;
    QStringList _watch_folders() const override;
    plx_workers::ScanOptions _watch_scan_options() override;
    std::optional<std::vector<std::pair<QString, bool>>> _watch_types() const override;
    QString _watch_move_dest() const override;
    plx_models::SetListPtr _watch_shown_sets() const override;
    plx_models::SetListPtr _watch_ai_extra_sets() const override;
    bool _scan_was_complete() const override;
    QSet<QString> _watch_saved_baseline() const override;
    bool _watch_must_wait() const override;
    plx_workers::ScanWorker* _make_watch_worker(const plx_workers::ScanOptions& options) override;
    bool _save_settings() override;
    void _watch_info_box(const QString& title, const QString& body) override;
    void _watch_toast(const QString& text, const QString& kind) override;
    void _refresh_panel_foot() override;
    void _show_watch_interval(int minutes) override;
    void _show_watch_mode(int index) override;
    void _update_watch_hint() override;
    void _restate_watch_rows() override;
    void _show_watch_intro(bool realtime, int interval) override;
    QString _watch_baseline_note() override;
    std::pair<QString, int> _watch_where(const QSet<QString>& new_sigs, const WatchSigMap& map,
                                         const QSet<QString>& old_paths) override;
    void _watch_notify(int new_sets, long long new_files, const QString& folder, int extra) override;
    void _refresh_tray_icon() override;

private:
    MainWindow& w_;
    Asker& asker_;
};

}  // namespace plx_ui
