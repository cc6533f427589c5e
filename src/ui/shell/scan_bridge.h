#pragma once
// The window's side of the scan controller: the chrome widgets, the state a
// scan start resets and the display routines, over the main window's state.
//
// GUI thread only.

#include "ui/scan/live_display.h"
#include "ui/scan/run_window_host.h"
#include "ui/scan/scan_host.h"

#include <memory>

namespace plx_ui {

class MainWindow;

class ScanBridge final : public ScanHost, public RunWindowHost {
public:
    explicit ScanBridge(MainWindow& window) : w_(window) {}

    ScanChrome& scan_chrome() override { return chrome; }
    QStringList _scan_folders() const override;
    bool _is_scannable_dir(const QString& path) const override;
    bool _scanning() const override;
    void _set_scanning(bool on) override;
    void _set_worker(QObject* worker) override;
    bool _sched_scan_active() const override;
    void _set_sched_scan_active(bool on) override;
    BoundSettings _scan_settings() const override;
    bool _ai_usable() const override;
    void _set_watch_types(const std::vector<std::pair<QString, bool>>& types) override;
    void _stop_background_passes() override;
    void _clear_removal_records() override;
    int _reset_result_state() override;
    bool _save_settings() override;
    void _clear_results_area() override;
    void _on_auto_deep_done(const plx_models::ScanResult& groups) override;
    void _sync_apply_strength_btn() override;
    std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> _reclaimable_now() override;
    std::int64_t _set_members_now() override;
    bool _has_sets() const override;
    void _set_saw_hard_links(bool on) override;
    void _show_warning(const QString& text, const QString& action_label,
                       const std::function<void()>& action) override;
    void _dismiss_warnings() override;
    void _show_scan_scrim(bool on) override;
    void _set_hero(const QString& headline, const QString& sub) override;
    bool _is_cloud_folder(const QString& path) const override;
    void _remember_folder(const QString& folder) override;
    void _open_shrink_routes() override;
    void _refresh_result_pane() override;

    // ---- The live scan display ----
    void _hero_sub(const QString& text) override;
    void _sync_phase_strip() override;
    void _sync_num_rail(std::int64_t current, std::int64_t total) override;
    void _sync_scan_band(std::int64_t current = 0, std::int64_t total = 0) override;
    void _set_band_state(const QString& state) override;
    void _sync_rail_progress() override;
    void _note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& drives) override;
    std::int64_t _quantize_eta(std::int64_t seconds) override;
    void _start_pulse() override;
    void _stop_pulse() override;
    void _set_detection_locked(bool locked) override;
    QList<QPointer<QAction>> _scan_lock_actions() override;
    void _clear_drive_chips() override;
    void _sync_num_column() override;
    void _sync_bar_pill() override;
    // Made on first use, over the controller's live state.
    LiveScanDisplay& live_display();
    // ---- The end of a scan and the run window (scan_bridge_end.cpp) ----
    QWidget* _open_run_window() override;
    bool _scan_was_complete() const override;
    bool _empty_shown() const override;
    void _set_empty(const QString& icon, const QString& text, const EmptyArgs& args) override;
    void _set_results_chrome_visible(bool on) override;
    void _remove_scan_skeletons() override;
    void _update_scan_enabled() override;
    bool _scanned_similar() const override;
    bool _has_scanned_infos() const override;
    std::optional<std::pair<int, int>> _slider_min_value() const override;
    std::optional<int> _applied_sim() const override;
    void _set_slider_value(int value) override;
    void choose_folder() override;
    QString _saved_scan_dir() const override;
    QString _default_scan_name() const override;
    ScanSave _scan_to_save() const override;
    void _remember_saved_scan(const QString& path) override;
    void _offer_consolidate_after_scan() override;
    // Placeholder cards at the top of the results area.
    void _show_scan_skeletons();

    RunView run_view() override;
    std::pair<QString, QString> _bar_pill_state(bool skip_unread) override;
    QThreadPool* _thumb_pool() override;
    void _toggle_pause() override;
    void stop_scan() override;
    void start_scan() override;
    void open_scan_setup() override;
    void _retry_lost_roots() override;
    void _dismiss_lost_roots() override;
    // The named unread files of the last scan, in a modal dialog.
    void _show_unread_files() override;
    void _set_pause_icon(QAbstractButton* button, bool paused) override;
    void _release_run_window(QWidget* window) override;

    // The widgets a scan writes; the pieces that build them fill these in.
    ScanChrome chrome;

private:
    MainWindow& w_;
    std::unique_ptr<LiveScanDisplay> live_;
    // The duplicates and reclaimable bytes of one list of sets: the number
    // column is restated after every summary, and a list never changes.
    struct SetFigures {
        std::weak_ptr<const std::vector<plx_models::SetPtr>> sets;
        std::int64_t dupes = 0;
        std::int64_t reclaim = 0;
    };
    SetFigures figures_;
};

}  // namespace plx_ui
