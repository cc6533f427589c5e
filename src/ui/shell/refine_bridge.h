/*
 * Declares one object that plays three host roles for the review's controllers and also owns the
 * controllers using it. The window calls in through the three accessors, and the controllers call
 * back through the overrides, which act on the window's widgets and state.
 */
#pragma once
// The window's side of the layout controls, the regroup, the deep check and
// the bulk render: the hosts those controllers of the review reach, over
// the main window's widgets and state, and the controllers themselves.
//
// GUI thread only.

#include "ui/review/layout_controls.h"
#include "ui/review/refine_host.h"
#include "ui/review/rerender.h"

#include <memory>

namespace plx_ui {

// Forward declarations are enough for the pointers and references below; code that calls into the
// regroup or deep check controller has to include its header.
class DeepRefineController;
class MainWindow;
class RegroupController;

class RefineBridge final : public RefineHost, public LayoutHost, public BulkRenderHost {
public:
    explicit RefineBridge(MainWindow& window);
    // Defined in the source file, because deleting the controllers needs their complete types.
    ~RefineBridge() override;

    // The three accessors dereference without a test. The pointers are set in the constructor and
    // hold until the destructor, so calls are valid only in between.
    LayoutController& layout() { return *layout_; }
    RegroupController& regroup() { return *regroup_; }
    DeepRefineController& deep() { return *deep_; }

    // ---- RefineHost ----
    bool _has_strength_controls() const override;
    void _set_strength_label(const QString& text) override;
    void _set_apply_visible(bool on) override;
    void _set_slow_hint(const QString& text) override;
    void _set_regroup_note(const QString& text) override;
    bool _slow_matching_on() const override;
    bool _busy_pass_registered() const override;
    void _bar_endless() override;
    QString _hero_headline() const override;
    void _set_headline(const QString& text) override;
    void _hero_sub(const QString& text) override;
    void _set_result_hero(const plx_models::SetListPtr& sets, const QString& extra) override;
    EmptyState _empty_result_actions() override;
    void _teardown_results_chrome() override;
    void _clear_search_box() override;
    // An empty enabled leaves the button's state alone.
    void _set_deep_button(const QString& text, std::optional<bool> enabled) override;
    // Takes 0 to 100; an empty value hides the bar.
    void _set_progress(std::optional<int> percent) override;
    void _band_work(double fraction) override;
    int _results_strength() const override;
    // Empty when the scan side has no worker.
    std::optional<plx_hashing::PairCosineMap> _ai_pair_cos() const override;
    void _set_deep_refine_pending(bool on) override;
    void _busy_show(int total, QThread* worker) override;
    void _busy_hide() override;

    // ---- LayoutHost ----
    QComboBox* _thumb_combo() override;
    // Gives -1 when there is no segment control.
    int _view_seg_index() const override;
    void _set_view_seg_quiet(int segment) override;
    void _untick_ungrouped_action() override;
    bool _scan_run_open() const override;
    void _retake_scan_scrim() override;
    void _run_folder_breakdown(const Breakdown& breakdown) override;

    // ---- BulkRenderHost ----
    bool _lift_event_filter() override;
    // Counterpart of _lift_event_filter(), to be called once the bulk render is over.
    void _restore_event_filter() override;
    void _set_status_line(const QString& text) override;
    QWidget* _drain_dialog_parent() override;
    void _virtualize_pass() override;
    void _replay_parked_results() override;

private:
    // Held by reference, so the window has to outlive the bridge.
    MainWindow& w_;
    LayoutController* layout_ = nullptr;
    RegroupController* regroup_ = nullptr;
    DeepRefineController* deep_ = nullptr;
    bool filter_lifted_ = false;
};

}  // namespace plx_ui
