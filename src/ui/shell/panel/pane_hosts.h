/*
 * Lets the panes work against three narrow interfaces instead of the main window. One object
 * implements them all and forwards each call to the window or one of its controllers. It keeps no
 * state besides the window reference, so answers are read at the moment of the call and may differ
 * after the next change.
 */
#pragma once
// The window's side of what the Choices and Toolbox panes ask: the set
// cards, marks, ticks and keyboard walk of the results review, the undo
// stacks, and the tools.
//
// GUI thread only.

#include "ui/kit/host/review_pane_host.h"
#include "ui/kit/host/toolbox_host.h"

namespace plx_ui {

class MainWindow;

class WindowPaneHosts final : public ReviewPaneHost, public UndoHistoryHost, public ToolboxHost {
public:
    // The window is held by reference and must outlive this object.
    explicit WindowPaneHosts(MainWindow& window) : w_(window) {}

    // ---- ReviewPaneHost ----
    std::vector<SetCardView*> _pane_cards(bool materialize) override;
    std::int64_t _pane_slots_reviewed() override;
    bool _pane_passes_filters(SetCardView* card) override;
    bool _pane_rule_marks_apply_here() override;
    QString _pane_rule_key() override;
    void _pane_marks_changed() override;
    int _pane_ticked_count() override;
    // Tells whether the button exists, not whether it is on; _pane_switch_auto_on runs the
    // window's handler even when this is false.
    bool _pane_has_auto_button() override;
    void _pane_switch_auto_on() override;
    std::vector<SetCardView*> _pane_nav_cards() override;
    int _pane_nav_index() override;
    void _pane_nav_move(int delta) override;

    // ---- UndoHistoryHost ----
    std::vector<std::int64_t> _undo_batch_files() const override;
    std::vector<double> _undo_batch_times() const override;
    std::optional<std::int64_t> _redo_newest_files() const override;
    void _undo_newest() override;
    void _redo_newest() override;

    // ---- ToolboxHost ----
    void _start_deep_analyze() override;
    void _find_copies_of_image() override;
    void _open_power_select() override;
    void rename_selected() override;
    void _consolidate_keepers() override;
    void export_report(const QString& format) override;
    void _save_results_action() override;
    void _load_results_action() override;
    void _show_history() override;
    void _show_resource_monitor() override;
    void _show_cleanup_view() override;
    void _remove_empty_folders_found() override;
    void _show_clear_dialog() override;
    void _force_rescan_now() override;
    void _restore_quarantined() override;

private:
    MainWindow& w_;
};

}  // namespace plx_ui
