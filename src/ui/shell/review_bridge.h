/*
 * Hands the review's requests on to whichever part of the main window owns the state or the
 * action, and keeps only the last status text for itself. Widgets that it touches directly are
 * looked up on each call, and a missing one is skipped or answered with a fallback. The scan side
 * and this bridge call each other: hero texts go out to the live scan display, which reads the
 * count of unread files back from here. File changes take a separate, smaller path, from the
 * removal through an epoch adapter into the result model.
 */
#pragma once
// The window's side of the results review: the chrome, scan control,
// automation and rendering that the arrival controller reaches through
// review_host.h, and the files epoch the removal bumps, all over the main
// window's state.
//
// GUI thread only.

#include "ui/removal/removal_host.h"
#include "ui/results/result_model.h"
#include "ui/review/render_host.h"
#include "ui/review/review_host.h"

#include <QObject>

#include <optional>

namespace plx_workers {
class ScanWorker;
struct ScanStats;
}

namespace plx_ui {
class GlideScrollArea;

class MainWindow;

// The removal's files epoch is the result model's: one counter, never two.
class ResultFilesEpoch final : public FilesEpoch {
public:
    explicit ResultFilesEpoch(ResultModel& model) : model_(model) {}
    // Raises the model's own counter, so whoever compares epochs sees a change made by a removal
    // just like one made by a scan.
    void note_files_changed() override { model_._note_files_changed(); }

private:
    // Borrowed, so the model has to outlive this adapter.
    ResultModel& model_;
};

// One object stands behind all six interfaces, so each caller sees only the side it needs while
// they all work on the same window.
class ReviewBridge final : public ReviewChrome,
                           public ScanControl,
                           public AutomationSide,
                           public RenderSide,
                           public RenderWindow,
                           public MarkingControls {
public:
    explicit ReviewBridge(MainWindow& window) : w_(window) {}

    // ---- ReviewChrome ----
    void _set_hero(const QString& headline, const QString& sub) override;
    void _set_empty(const EmptyState& state) override;
    void _hide_empty() override;
    void _set_status(const QString& text) override;
    void _hide_phase() override;
    void _remove_scan_skeletons() override;
    void _update_stat_pills(bool has_sets) override;
    void _update_summary() override;
    void _set_deep_enabled(bool on) override;
    void _view_combo_to_duplicates() override;
    void _restate_dup_hero() override;

    // ---- ScanControl ----
    bool _scanning() const override;
    // Null when no scan worker is set. The pointer is borrowed, so ask again instead of keeping
    // it.
    const plx_workers::ScanWorker* _scan_worker() const override;
    std::optional<double> _scan_start_time() const override;
    double _monotonic_now() const override;
    ScanCounts _scan_counts() const override;
    std::optional<int> _scan_ran_at() const override;
    int _scan_strength() const override;
    int _slider_value() const override;
    std::pair<int, int> _slider_range() const override;
    QStringList _scan_folders_snapshot() const override;
    bool _is_scannable_dir(const QString& path) const override;
    QStringList _folders() const override;
    bool _silent_scan() const override;
    // The total comes first, then the counts by reason.
    std::pair<std::int64_t, std::vector<std::pair<QString, std::int64_t>>> _unread_summary() const override;
    QString _unread_reason_line() const override;
    // A default argument follows the type the call is made through, so this one serves calls on
    // the bridge itself, such as the one in _loosen_to.
    void start_scan(bool silent = false) override;
    void add_folder_and_setup() override;
    void _loosen_to(int pct) override;
    plx_json::Array& scan_history() override;

    // ---- AutomationSide ----
    bool _sched_enabled() const override;
    void _set_sched_last(double epoch_s) override;
    void _sync_watch_baseline(const plx_models::SetListPtr& groups) override;
    void _set_watch_new_files(int n) override;
    void _notify_scan_done(std::int64_t extras, std::int64_t bytes, int sets, const QString& partial) override;

    // ---- RenderSide ----
    void _render_all() override;
    void _clear_results() override;

    // ---- RenderWindow ----
    GlideScrollArea* scroll_area() override;
    QWidget* results_host() override;
    // May be null, as may results_host(); check before adding a card.
    QVBoxLayout* results_layout() override;
    void _cancel_pending_thumbs() override;
    void _clear_thumb_pool() override;
    void _restart_lazy_timer(int ms) override;
    void _set_results_chrome_visible(bool on) override;
    void _update_detect_bar() override;
    void _measure_list_width() override;
    void _reset_nav() override;
    void _restate_panel() override;
    void _drop_last_removal() override;
    void _reset_batch_bar() override;
    bool _abort_regroup() override;
    void _after_regroup_abort() override;
    void _protect_folder_path(const QString& path) override;
    void _unprotect_folder_path(const QString& path) override;
    void _on_note_committed(SetCardView* card) override;
    void _run_power_select() override;

    // ---- MarkingControls ----
    bool _auto_checked() const override;
    void _check_auto() override;
    void _check_manual() override;
    QString _rule_key() const override;
    void _set_rule_enabled(bool on) override;

    // The last status set, readable even when no label shows it. Written by _set_status, so
    // assigning to it directly leaves the label behind.
    QString status_text;

private:
    // Not owned; the window has to outlive the bridge, since nearly every method goes through it.
    MainWindow& w_;
};

}  // namespace plx_ui
