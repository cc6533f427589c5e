// The results review inside the window: the arrival, render and selection
// controllers over the result model and the window's bridge, and the
// ResultsHost operations that forward to them under their documented names.

#include "ui/review/arrival.h"
#include "ui/review/render.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/shell/view_bridge.h"
#include "ui/shell/main_window.h"
#include "ui/shell/refine_bridge.h"
#include "ui/cards/set_card_factory.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/review_bridge.h"

#include <QComboBox>
#include <QPushButton>

namespace plx_ui {

// Builds the objects behind the results review, connects them, and then forwards the window's
// review operations to them. One result model is passed to the arrival, render, selection, view
// and summary controllers, and one ReviewBridge stands for the window in several of their host
// roles, so they work on shared state. A controller receives pointers to those made before it, and
// links to later ones are set as fields once both exist, which fixes the order of the steps. In
// the forwarding methods, a result of true says that the call was passed on, not that anything
// changed.
void MainWindow::_make_review() {
    review_bridge_ = std::make_unique<ReviewBridge>(*this);
    files_epoch_ = std::make_unique<ResultFilesEpoch>(results);
    ArrivalHosts hosts;
    hosts.model = &results;
    hosts.chrome = review_bridge_.get();
    hosts.scan = review_bridge_.get();
    hosts.automation = review_bridge_.get();
    hosts.render = review_bridge_.get();
    hosts.toasts = this;
    hosts.asker = seams_.asker ? seams_.asker : static_cast<Asker*>(this);
    hosts.box_parent = this;
    // The store is asked for when the controller needs it, not fixed at assembly.
    hosts.pref_store = [this] { return _pref_store(); };
    arrival_ = new ArrivalController(std::move(hosts), this);

    card_factory_ = std::make_unique<GroupCardFactory>();
    auto notes = std::make_unique<WindowNotes>();
    // The unique_ptr is moved into notes_store_ further down, but the object itself stays where it
    // is, so this plain pointer remains good for RemovalBridge, which needs the WindowNotes type.
    WindowNotes* window_notes = notes.get();
    notes->saved.timer_parent = this;
    // render_ is made only after this function is stored, so the notes must not be collected
    // before the assembly has passed that point. The lambda captures the window and reads render_
    // on each call.
    notes->saved.card_notes = [this] {
        CardNotes out;
        for (SetCardView* card : render_->live_cards()) {
            // A note is filed under the path of the set's first member: a card showing a.jpg and
            // b.jpg gives its note under a.jpg. Cards without a set, or with an empty one, have no
            // such path and are left out.
            const plx_models::PhotoSet* set = card->group();
            if (set && !set->empty()) out.emplace_back(set->members[0]->path, card->get_note());
        }
        return out;
    };
    notes->saved.removed_paths = [this] { return results._removed_paths; };
    notes_store_ = std::move(notes);
    RenderHosts rh;
    rh.model = &results;
    rh.window = review_bridge_.get();
    rh.chrome = review_bridge_.get();
    rh.arrival = arrival_;
    rh.cards = card_factory_.get();
    rh.protection = this;
    rh.toasts = this;
    rh.notes = notes_store_.get();
    render_ = new RenderController(rh, this);
    SelectionHosts sh;
    sh.model = &results;
    sh.render = render_;
    sh.controls = review_bridge_.get();
    sh.scan = review_bridge_.get();
    sh.protection = this;
    sh.toasts = this;
    selection_ = new SelectionController(sh, this);
    // Selection takes render_ in its hosts, so render had to come first and gets its link back
    // here.
    render_->selection = selection_;
    removal_bridge_ = std::make_unique<RemovalBridge>(*this, *window_notes);

    view_bridge_ = std::make_unique<ViewBridge>(*this);
    ViewHosts vh;
    vh.model = &results;
    vh.render = render_;
    vh.window = review_bridge_.get();
    vh.arrival = arrival_;
    vh.host = view_bridge_.get();
    view_ = new ViewController(std::move(vh), this);
    SummaryHosts uh;
    uh.model = &results;
    uh.render = render_;
    uh.window = review_bridge_.get();
    uh.selection = selection_;
    uh.view = view_;
    uh.controls = review_bridge_.get();
    uh.scan = review_bridge_.get();
    uh.protection = this;
    uh.toasts = this;
    uh.footer = view_bridge_.get();
    summary_ = new SummaryController(std::move(uh), this);
    // These four links close the remaining circles: the view was made before the summary that
    // takes it as a host, and render and selection were made before both. Until they are set, the
    // fields do not lead to these controllers, so no result should be shown earlier.
    view_->selection = selection_;
    view_->summary = summary_;
    render_->view = view_;
    selection_->summary = summary_;
    _make_passes();
    refine_bridge_ = std::make_unique<RefineBridge>(*this);
    render_->bulk = refine_bridge_.get();
    _make_lookup();
}

// ---- Duplicate tabs, view switch and the footer --------------------------------------

bool MainWindow::_show_confirmed_tab() {
    view_->_show_confirmed_tab();
    return true;
}
bool MainWindow::_show_unsure_tab() {
    view_->_show_unsure_tab();
    return true;
}
bool MainWindow::_sync_view_switch() {
    view_->_sync_view_switch();
    return true;
}
bool MainWindow::_toggle_show_paths(bool checked) {
    view_->_toggle_show_paths(checked);
    return true;
}
bool MainWindow::_toggle_show_sizes(bool checked) {
    view_->_toggle_show_sizes(checked);
    return true;
}
bool MainWindow::_toggle_ungrouped(bool checked) {
    view_->_toggle_ungrouped(checked);
    return true;
}
// The order is files, bytes, sets. All three have the same type, so a swap would compile
// unnoticed. The first two are kept totals, and the third is worked out by a call.
std::tuple<std::int64_t, std::int64_t, std::int64_t> MainWindow::_marked_now() const {
    return {summary_->_marked_files, summary_->_marked_bytes, summary_->_marked_sets()};
}

// The unchecked cast holds because _make_review stores a WindowNotes in notes_store_. Putting
// another kind of store there would make it undefined behaviour.
SavedNotes& MainWindow::saved_notes() { return static_cast<WindowNotes&>(*notes_store_).saved; }

bool MainWindow::apply_current_mode() {
    selection_->apply_current_mode();
    return true;
}

// Goes through the selection controller and not straight to summary_.
bool MainWindow::_update_summary() {
    selection_->_update_summary();
    return true;
}

bool MainWindow::_clear_results() {
    render_->_clear_results();
    return true;
}

bool MainWindow::_on_manual_clicked() {
    selection_->_on_manual_clicked();
    return true;
}

bool MainWindow::_on_auto_clicked() {
    selection_->_on_auto_clicked();
    return true;
}

void MainWindow::select_all_extras() { selection_->select_all_extras(); }
void MainWindow::clear_selection() { selection_->clear_selection(); }
void MainWindow::_on_scroll_load_more() { render_->_on_scroll_load_more(); }

bool MainWindow::_marking_is_automatic() const { return review_bridge_->_auto_checked(); }
QString MainWindow::_keep_rule_key() const { return review_bridge_->_rule_key(); }

FilesEpoch& MainWindow::files_epoch() { return *files_epoch_; }

bool MainWindow::_apply_scan_result(const plx_models::ScanResult& groups) {
    arrival_->_apply_scan_result(groups);
    return true;
}

// Gives null while there is no arrival controller, so a caller must test the result before using
// it.
ResultsHost::ScanResultReadier MainWindow::_scan_result_readier(const plx_workers::ScanWorker* worker) {
    return arrival_ ? arrival_->readier_for(worker) : nullptr;
}

bool MainWindow::_on_exact_preview(const plx_models::ScanResult& groups) {
    arrival_->_on_exact_preview(groups);
    return true;
}

// Handled by the result model itself, without the arrival controller.
bool MainWindow::_replay_parked_results() {
    results._replay_parked_results();
    return true;
}

}  // namespace plx_ui
