// The window's side of the Choices and Toolbox panes.

#include "ui/shell/panel/pane_hosts.h"

#include "core/log.h"
#include "ui/removal/undo_stacks.h"
#include "ui/review/batch.h"
#include "ui/review/nav.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/removal_bridge.h"

#include <QAbstractButton>

namespace plx_ui {

// ---- Review ------------------------------------------------------------------------------

std::vector<SetCardView*> WindowPaneHosts::_pane_cards(bool materialize) {
    // The slots are materialized before the list is read, so the answer reflects them. With false,
    // it holds just the cards live at this moment.
    if (materialize) w_.render_controller()._materialize_slots();
    return w_.render_controller().live_cards();
}

// Counts over the slots instead of the cards, so the number needs no materializing.
std::int64_t WindowPaneHosts::_pane_slots_reviewed() {
    std::int64_t n = 0;
    for (const auto& [idx, slot] : w_.render_controller()._virt_slots)
        if (slot.reviewed) ++n;
    return n;
}

bool WindowPaneHosts::_pane_passes_filters(SetCardView* card) { return w_.render_controller()._passes_filters(card); }
bool WindowPaneHosts::_pane_rule_marks_apply_here() { return w_.selection()._rule_marks_apply_here(); }
QString WindowPaneHosts::_pane_rule_key() { return w_._keep_rule_key(); }
void WindowPaneHosts::_pane_marks_changed() { w_._update_summary(); }
int WindowPaneHosts::_pane_ticked_count() { return w_.batch().ticked_count(); }
bool WindowPaneHosts::_pane_has_auto_button() { return w_.scan_model.auto_btn != nullptr; }

void WindowPaneHosts::_pane_switch_auto_on() {
    // setChecked does not emit clicked, so the window's click handler is called by hand, after the
    // button is on. A missing button is skipped, but the handler still runs.
    if (QAbstractButton* button = w_.scan_model.auto_btn) button->setChecked(true);
    w_._on_auto_clicked();
}

// Materializes first, as the walk is meant to cover the slots too and not just the cards that
// happen to be live.
std::vector<SetCardView*> WindowPaneHosts::_pane_nav_cards() {
    w_.render_controller()._materialize_slots();
    return w_.nav()._visible_cards();
}

// The index refers to the visible cards as they stand at this call. Unlike _pane_nav_cards,
// nothing is materialized first, so ask for the cards before the index when both are needed.
int WindowPaneHosts::_pane_nav_index() {
    NavController& nav = w_.nav();
    return nav._nav_index(nav._visible_cards());
}

void WindowPaneHosts::_pane_nav_move(int delta) {
    NavController& nav = w_.nav();
    nav._nav_card(delta);
    // The keyboard focus follows the move. There may be no focused card, or a card without a
    // widget, and then the focus stays where it is.
    if (SetCardView* card = nav._nav_focus_card())
        if (QWidget* widget = card->widget()) widget->setFocus(Qt::OtherFocusReason);
}

// ---- Undo --------------------------------------------------------------------------------

std::vector<std::int64_t> WindowPaneHosts::_undo_batch_files() const {
    std::vector<std::int64_t> out;
    // A null batch is listed as 0 instead of being skipped, so entry i still stands for batch i of
    // the stack.
    for (const BatchPtr& batch : w_.removal_bridge().undo_stacks().undo_stack()) out.push_back(batch ? batch->size() : 0);
    return out;
}

std::vector<double> WindowPaneHosts::_undo_batch_times() const {
    return w_.removal_bridge().undo_stacks()._undo_times();
}

// No value means that the redo stack is empty, whereas 0 can come from a null batch on top. The
// newest batch is at the back.
std::optional<std::int64_t> WindowPaneHosts::_redo_newest_files() const {
    const std::vector<BatchPtr>& redo = w_.removal_bridge().undo_stacks().redo_stack();
    if (redo.empty()) return std::nullopt;
    return redo.back() ? redo.back()->size() : 0;
}

void WindowPaneHosts::_undo_newest() { w_.undo_last(); }
void WindowPaneHosts::_redo_newest() { w_.redo_last(); }

// ---- Tools -------------------------------------------------------------------------------

void WindowPaneHosts::_start_deep_analyze() { w_._start_deep_analyze(); }
void WindowPaneHosts::_find_copies_of_image() { w_._find_copies_of_image(); }
void WindowPaneHosts::_open_power_select() { w_._open_power_select(); }
// Renaming and consolidating go through objects of the removal bridge, and the forced rescan
// through the scan controller; the other tools are calls on the window itself.
void WindowPaneHosts::rename_selected() { w_.removal_bridge().renamer().rename_selected(); }
void WindowPaneHosts::_consolidate_keepers() { w_.removal_bridge().gatherer()._consolidate_keepers(); }
void WindowPaneHosts::export_report(const QString& format) { w_.export_report(format); }
void WindowPaneHosts::_save_results_action() { w_._save_results_action(); }
void WindowPaneHosts::_load_results_action() { w_._load_results_action(); }
void WindowPaneHosts::_show_history() { w_._show_history(); }
void WindowPaneHosts::_show_resource_monitor() { w_._show_resource_monitor(); }
void WindowPaneHosts::_show_cleanup_view() { w_._show_cleanup_view(); }
void WindowPaneHosts::_remove_empty_folders_found() { w_._remove_empty_folders_found(); }
void WindowPaneHosts::_show_clear_dialog() { w_._show_clear_dialog(); }
void WindowPaneHosts::_force_rescan_now() { w_.scan_control()._force_rescan_now(); }
void WindowPaneHosts::_restore_quarantined() { w_._restore_quarantined(); }

}  // namespace plx_ui
