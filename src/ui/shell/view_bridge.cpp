/*
 * Answers the view's and the footer's questions from the window's state and hands their requests
 * to the controller that does the work. The bridge keeps only a reference to the window, so an
 * answer reflects the state at the moment of the call. Where the footer, the tabs row or the back
 * button is absent, the calls that set them do nothing. Card lists are turned into removal
 * requests, dialog cards or road items here before they go on.
 */
#include "ui/shell/view_bridge.h"

#include "core/log.h"
#include "ui/kit/modal.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/picks.h"
#include "ui/removal/action_chooser.h"
#include "ui/review/filters.h"
#include "ui/review/footer_bar.h"
#include "ui/review/group_views.h"
#include "ui/review/nav.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/scan_bridge.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>

namespace plx_ui {

// The combo decides while it exists; without it the index kept in the options stands in.
int ViewBridge::_sort_index() const { return w_.top.sort_combo ? w_.top.sort_combo->currentIndex() : w_.opts.sort; }

void ViewBridge::_set_result_tab_index(int index) {
    if (!w_.central.result_tabs_row) return;
    if (auto* tabs = w_.central.result_tabs_row->findChild<ResultTabs*>()) tabs->set_index(index, false);
}

void ViewBridge::_set_back_visible(bool on) {
    // The button is styled by its object name ("Ghost"): reached by its field.
    QPushButton* back = w_.top.result_back_btn;
    if (!back) return;
    back->setVisible(on);
    // Shown, it keeps the cards' right margin instead of touching the window's edge.
    if (QLayout* row = back->parentWidget() ? back->parentWidget()->layout() : nullptr) {
        // The margin is read at each call. With a right margin of 24 in the results layout, the
        // row gets 24 when the button shows and 0 when it hides; 20 serves when there is no such
        // layout.
        const int right = w_.top.results_layout ? w_.top.results_layout->contentsMargins().right() : 20;
        row->setContentsMargins(0, 0, on ? right : 0, 0);
    }
}

void ViewBridge::_rerender_preserving_marks(bool panel) {
    w_.selection()._marks_by_population();
    w_.render_controller()._rerender_preserving_marks(panel);
}

void ViewBridge::_restate_dup_hero() { w_._restate_dup_hero(); }
void ViewBridge::_exit_review_view() { w_.group_views()._exit_review_view(); }
void ViewBridge::_apply_group_view() { w_.group_views()._apply_group_view(); }
bool ViewBridge::_save_settings_now() { return w_._save_settings(); }

void ViewBridge::_set_review_text(const QString& text) {
    if (FooterBar* bar = _footer()) {
        bar->review_label->setText(text);
        // Empty text hides the label as well as clearing it.
        bar->review_label->setVisible(!text.isEmpty());
    }
}

std::optional<QString> ViewBridge::_show_filter_key() const { return w_.filters()._chip_active; }
void ViewBridge::_nav_highlight(SetCardView* card) { w_.nav()._nav_highlight(card); }

// Gives null both when there is no bar and when the widget is not a FooterBar, so callers have to
// test the result.
FooterBar* ViewBridge::_footer() { return qobject_cast<FooterBar*>(w_.central.footer_bar); }
bool ViewBridge::_deep_refine_pending() const { return w_.scan_control().live._deep_refine_pending; }
bool ViewBridge::_can_undo() const { return w_.removal_bridge().undo_stacks().can_undo(); }
// _detect_ext_filter comes first: with both filters set, only its key is returned, and with
// neither the result is empty.
std::optional<QString> ViewBridge::_active_chip_key() const {
    const ViewController& v = w_.view_controller();
    return v._detect_ext_filter ? v._detect_ext_filter : v._detect_kind_filter;
}
// Counts the entries in the two lists, not the files inside the folders: two folders and three
// files give 5.
int ViewBridge::_protected_count() const { return int(w_.lists.protected_dirs.size() + w_.lists.protected_files.size()); }

void ViewBridge::_after_summary() {
    w_.side_panel()._refresh_result_marks();
    w_.side_panel()._refresh_review_marks();
    // The header's figures and its pill follow every change of the sets (a
    // removal, an undo) as well as of the marks; the figures stand still
    // while a scan runs.
    w_.scan_bridge()._sync_bar_pill();
    w_.scan_bridge()._sync_num_column();
}

void ViewBridge::_repaint_scan_chrome() {
    if (w_.central.footer_bar) w_.central.footer_bar->repaint();
}

void ViewBridge::delete_selected(const std::vector<InfoRef>* cards, bool force_move, bool allow_last) {
    // With all three arguments at rest this is the window's plain removal. An empty vector is not
    // null, so it goes on as a request with its own, empty, selection.
    if (!cards && !force_move && !allow_last) return w_.delete_selected();
    ViewerRemoval request;
    if (cards) request.preselected = *cards;
    // Written only when asked for, so that otherwise the request keeps its default.
    if (force_move) request.force_move = true;
    request.allow_last_copy = allow_last;
    w_.delete_selected(request);
}

std::optional<ActionChoice> ViewBridge::_choose_action(const std::vector<InfoRef>& cards, const QString& noun) {
    std::vector<PlainCard> plain;
    plain.reserve(cards.size());
    // Cards without a record are left out, so the dialog can hold fewer cards than were passed.
    // Protection is looked up now and travels with the card.
    for (const InfoRef& ref : cards)
        if (ref.info) plain.push_back({ref.info, w_._path_is_protected(ref.info->path)});
    // The run schedules the dialog's deletion: it lives on the heap.
    auto* dialog = new ActionChooserDialog(std::move(plain), noun, true, &w_, QStringLiteral("move"), true);
    // Cancelling gives an empty result, which differs from a choice without a folder: that one
    // carries an empty destination. The dialog's fields can still be read below because its
    // deletion is only scheduled, so they must be copied before control returns to the event loop.
    if (_exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return ActionChoice{dialog->verb, dialog->dest.value_or(QString())};
}
void ViewBridge::_set_move_destination(const QString& folder) { w_.removal_bridge().set_move_dest(folder); }
void ViewBridge::_save_out(const std::vector<InfoRef>& cards, const QString& verb, const QString& destination) {
    std::vector<RoadItem> items;
    items.reserve(cards.size());
    for (const InfoRef& ref : cards) items.push_back(road_item(ref.info));
    w_.removal_bridge()._save_out(items, verb, destination);
}
void ViewBridge::undo_last() { w_.undo_last(); }
void ViewBridge::_show_history() { w_._show_history(); }

}  // namespace plx_ui
