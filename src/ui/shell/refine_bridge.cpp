/*
 * Connects the layout, regroup and deep check controllers to the main window, and holds the
 * window's own entry points that lead to them. Calls run in two directions: a user action enters
 * through a MainWindow method and is passed to a controller, and the controller reaches back
 * through the bridge to change labels, buttons, progress and view state. The constructor gives the
 * controllers their hosts, and the destructor deletes them. Both directions allow for absence, as
 * the entry points test for the bridge and the widget setters test for their widget.
 */
#include "ui/shell/refine_bridge.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/modal.h"
#include "ui/kit/pick_tabs.h"
#include "ui/kit/work_controls.h"
#include "ui/review/arrival.h"
#include "ui/review/deep_refine.h"
#include "ui/review/regroup.h"
#include "ui/review/render.h"
#include "ui/review/view.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/scan_bridge.h"
#include "ui/windows/insights.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace plx_ui {

// The controllers receive this bridge as their host while it is still being built. The render,
// arrival, review and view parts of the window are fetched here, so the window must be able to
// supply them before it makes the bridge.
RefineBridge::RefineBridge(MainWindow& w) : w_(w) {
    RefineHosts hosts;
    hosts.model = &w.results;
    hosts.render = &w.render_controller();
    hosts.arrival = &w.arrival();
    hosts.chrome = &w.review_bridge();
    hosts.scan = &w.review_bridge();
    hosts.automation = &w.review_bridge();
    hosts.bar = &w;
    hosts.toasts = &w;
    hosts.host = this;
    regroup_ = new RegroupController(hosts, &w);
    deep_ = new DeepRefineController(hosts, &w);
    LayoutHosts lh;
    lh.model = &w.results;
    lh.render = &w.render_controller();
    lh.window = &w.review_bridge();
    lh.view = &w.view_controller();
    lh.toasts = &w;
    lh.host = this;
    layout_ = new LayoutController(lh, &w);
}

RefineBridge::~RefineBridge() {
    // Each stops and waits for its worker.
    delete deep_;
    // Deleting in the destructor body matters: the bridge is still whole here, so a host call made
    // by a controller while it winds down still reaches these overrides.
    delete regroup_;
    delete layout_;
}

// ---- Strength controls -------------------------------------------------------------

bool RefineBridge::_has_strength_controls() const { return w_.scan_model.slider && w_.scan_model.apply_strength_btn; }

void RefineBridge::_set_strength_label(const QString& text) {
    if (QLabel* label = w_.scan_model.sim_value) label->setText(text);
}

void RefineBridge::_set_apply_visible(bool on) {
    if (QPushButton* b = w_.scan_model.apply_strength_btn) b->setVisible(on);
}

void RefineBridge::_set_slow_hint(const QString& text) {
    // Text and visibility go together: an empty text hides the hint, a non-empty one shows it.
    if (QLabel* hint = w_.scan_model._slow_hint) {
        hint->setText(text);
        hint->setVisible(!text.isEmpty());
    }
}

// The text goes to the label, but the whole row around it is shown or hidden; an empty text hides
// the row.
void RefineBridge::_set_regroup_note(const QString& text) {
    if (QLabel* note = w_.scan_model._regroup_note) note->setText(text);
    if (QWidget* row = w_.scan_model._regroup_row) row->setVisible(!text.isEmpty());
}

// Rotation or crop matching counts only while similar matching is on: with SCAN_CROP set and
// SCAN_SIMILAR off, the answer is false.
bool RefineBridge::_slow_matching_on() const { return SCAN_SIMILAR && (SCAN_ROTATE || SCAN_CROP); }
bool RefineBridge::_busy_pass_registered() const { return w_._busy_worker_set(); }

void RefineBridge::_bar_endless() {
    // An empty range from 0 to 0 is how a Qt progress bar shows work of unknown length.
    // _set_progress() puts the normal range back.
    if (ScanProgressBar* bar = w_.side_panel().progress) bar->setRange(0, 0);
}

// ---- Headline and chrome -----------------------------------------------------------

QString RefineBridge::_hero_headline() const { return w_.top.hero ? w_.top.hero->text() : QString(); }

// Changes the headline alone: the line below it is read from its label and handed back unchanged,
// since _set_hero takes both texts.
void RefineBridge::_set_headline(const QString& text) {
    w_.scan_bridge().live_display()._set_hero(text, w_.top.hero_label ? w_.top.hero_label->text() : QString());
}

void RefineBridge::_hero_sub(const QString& text) { w_.scan_bridge().live_display()._hero_sub(text); }

void RefineBridge::_set_result_hero(const plx_models::SetListPtr& sets, const QString& extra) {
    w_._set_result_hero(sets, extra);
}

// Turns the scan side's flat pair of actions into a list. An action with an empty caption is left
// out, so the state carries none, one or two buttons, the first action ahead of the second.
EmptyState RefineBridge::_empty_result_actions() {
    const EmptyArgs args = w_.scan_control()._empty_result_actions();
    EmptyState state;
    state.sub = args.sub;
    if (!args.action.isEmpty()) state.actions.push_back({args.action, args.action_icon, args.action_slot});
    if (!args.action2.isEmpty()) state.actions.push_back({args.action2, args.action2_icon, args.action2_slot});
    return state;
}

void RefineBridge::_teardown_results_chrome() { w_.removal_bridge().road()._teardown_results_chrome(); }

void RefineBridge::_clear_search_box() {
    if (auto* search = qobject_cast<QLineEdit*>(w_.central.search_box)) search->clear();
}

// ---- Deep check --------------------------------------------------------------------

void RefineBridge::_set_deep_button(const QString& text, std::optional<bool> enabled) {
    QPushButton* deep = w_.top.deep_btn;
    if (!deep) return;
    deep->setText(text);
    // With nullopt only the caption changes and the button stays enabled or disabled as it was.
    if (enabled) deep->setEnabled(*enabled);
}

void RefineBridge::_set_progress(std::optional<int> percent) {
    ScanProgressBar* bar = w_.side_panel().progress;
    if (!bar) return;
    // No percentage means that there is no progress to show, so the bar is hidden and its range
    // and value stay untouched.
    if (!percent) {
        bar->hide();
        return;
    }
    // The range is set on each call, because _bar_endless() may have left it at 0 to 0, where a
    // value such as 40 would have no meaning.
    bar->setRange(0, 100);
    bar->setValue(*percent);
    bar->show();
}

void RefineBridge::_band_work(double fraction) {
    if (ProgressBand* band = w_.top.band) band->set_state(QStringLiteral("work"), fraction);
}

int RefineBridge::_results_strength() const { return w_._results_strength(); }

// Returns the pair values by value, so the caller's copy does not depend on the worker's lifetime.
// Without a worker the answer is nullopt, which is different from an empty map.
std::optional<plx_hashing::PairCosineMap> RefineBridge::_ai_pair_cos() const {
    if (const plx_workers::ScanWorker* worker = w_.scan_control().worker()) return worker->_ai_pair_cos;
    return std::nullopt;
}

// RemovalBridge::_deep_refine_pending() reads this same flag, so setting it here is also what the
// removal side sees. The pill is brought in line after the flag has changed.
void RefineBridge::_set_deep_refine_pending(bool on) {
    w_.scan_control().live._deep_refine_pending = on;
    w_.scan_bridge()._sync_bar_pill();
}

void RefineBridge::_busy_show(int total, QThread* worker) { w_._busy_show(total, worker); }
void RefineBridge::_busy_hide() { w_._busy_hide(); }

// ---- Layout ------------------------------------------------------------------------

QComboBox* RefineBridge::_thumb_combo() { return w_.top.thumb_combo; }
// Returns -1 when the segment control does not exist, which is no valid segment.
int RefineBridge::_view_seg_index() const { return w_.top.view_seg ? w_.top.view_seg->index() : -1; }
void RefineBridge::_set_view_seg_quiet(int segment) {
    if (w_.top.view_seg) w_.top.view_seg->set_index(segment, false);
}
void RefineBridge::_untick_ungrouped_action() {
    if (QAction* action = w_._ungrouped_action) {
        // Clears the tick without sending toggled(), so the handlers of a user's click do not run.
        const QSignalBlocker quiet(action);
        action->setChecked(false);
    }
}
bool RefineBridge::_scan_run_open() const { return w_.scan_control().run_dialog() != nullptr; }
void RefineBridge::_retake_scan_scrim() { w_.scan_control()._retake_scan_scrim(); }

// Copies the sets out of their shared pointers, along with the optional photo list and count, and
// gives the dialog these copies. The list in b.sets and each set in it must be non-null, as both
// are dereferenced unchecked.
void RefineBridge::_run_folder_breakdown(const Breakdown& b) {
    plx_models::ScanResult sets;
    sets.reserve(b.sets->size());
    for (const plx_models::SetPtr& set : *b.sets) sets.push_back(*set);
    std::optional<plx_models::PhotoList> scanned;
    if (b.scanned) scanned = *b.scanned;
    std::optional<long long> unique_n;
    if (b.unique_n) unique_n = *b.unique_n;
    _exec_dialog(new FolderBreakdownDialog(sets, &w_, scanned, unique_n, b.false_pos_n, b.members));
}

// ---- Bulk render -------------------------------------------------------------------

bool RefineBridge::_lift_event_filter() { return w_._lift_app_filter(); }
void RefineBridge::_restore_event_filter() { w_._restore_app_filter(); }
void RefineBridge::_set_status_line(const QString& text) { w_.review_bridge()._set_status(text); }
QWidget* RefineBridge::_drain_dialog_parent() { return &w_; }
void RefineBridge::_virtualize_pass() { w_._virtualize_pass(); }
void RefineBridge::_replay_parked_results() { w_._replay_parked_results(); }

// ---- The window's side -------------------------------------------------------------

RefineBridge& MainWindow::refine_bridge() { return *refine_bridge_; }

// Takes the window's application-wide event filter off for a while and reports whether it did. The
// app_filter_on flag stays set on purpose of the pair: _restore_app_filter() reads it to know that
// the filter belongs back.
bool MainWindow::_lift_app_filter() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !look_extra_.app_filter_on) return false;
    app->removeEventFilter(this);
    return true;
}

void MainWindow::_restore_app_filter() {
    // With the flag off nothing is installed, so calling this without a filter in use has no
    // effect.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && look_extra_.app_filter_on)
        app->installEventFilter(this);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A resize can arrive while no bridge exists, hence the test. The base class handles the event
    // first, so the layout reacts afterwards.
    if (refine_bridge_) refine_bridge_->layout().on_resize();
}

// The bool entry points from here on share one contract: false means that no bridge exists and
// nothing was done, true means that the call was passed on. True says nothing about what the
// controller made of it.
bool MainWindow::_resort() {
    if (!refine_bridge_) return false;
    refine_bridge_->layout()._resort();
    return true;
}
bool MainWindow::_on_thumb_size(int index) {
    if (!refine_bridge_) return false;
    refine_bridge_->layout()._on_thumb_size(index);
    return true;
}
bool MainWindow::_sync_view_controls(int index) {
    if (!refine_bridge_) return false;
    refine_bridge_->layout()._sync_view_controls(index);
    return true;
}
bool MainWindow::_on_view_seg(int index) {
    if (!refine_bridge_) return false;
    refine_bridge_->layout()._on_view_seg(index);
    return true;
}
bool MainWindow::_open_folder_breakdown() {
    if (!refine_bridge_) return false;
    refine_bridge_->layout()._open_folder_breakdown();
    return true;
}
// The void entry points drop the call silently when there is no bridge.
void MainWindow::_view_grid() {
    if (refine_bridge_) refine_bridge_->layout()._view_grid();
}
void MainWindow::_view_list() {
    if (refine_bridge_) refine_bridge_->layout()._view_list();
}
void MainWindow::_relayout_list_columns() {
    if (refine_bridge_) refine_bridge_->layout()._relayout_list_columns();
}

// The strength handlers go to the regroup controller, again with false when the bridge is missing.
bool MainWindow::_on_strength_changed(int value) {
    if (!refine_bridge_) return false;
    refine_bridge_->regroup()._on_strength_changed(value);
    return true;
}
bool MainWindow::_apply_strength() {
    if (!refine_bridge_) return false;
    refine_bridge_->regroup()._apply_strength();
    return true;
}
bool MainWindow::_sync_slow_hint() {
    if (!refine_bridge_) return false;
    refine_bridge_->regroup()._sync_slow_hint();
    return true;
}
// True here only means that the deep check controller was asked, not that a check is running.
bool MainWindow::_start_deep_analyze() {
    if (!refine_bridge_) return false;
    refine_bridge_->deep()._start_deep_analyze();
    return true;
}

}  // namespace plx_ui
