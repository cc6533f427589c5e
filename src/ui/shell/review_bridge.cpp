// The window's side of the results review.

#include "ui/shell/review_bridge.h"

#include "ui/automation/tray.h"

#include "ui/automation/watch_controller.h"
#include "ui/kit/glide_scroll.h"
#include "ui/review/batch.h"
#include "ui/review/folder_copies.h"
#include "ui/review/nav.h"

#include "ui/services/notes_store.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "pipeline/scan_worker.h"
#include "ui/review/render.h"
#include "ui/shell/scan_bridge.h"
#include "ui/review/result_chrome.h"
#include "ui/review/thumb_queue.h"
#include "ui/review/summary.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/unread_files.h"
#include "ui/shell/scan_bridge.h"
#include "ui/shell/undo_bridge.h"
#include "ui/services/keep_rules.h"
#include "ui/windows/window_openers.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/review/regroup.h"
#include "ui/services/ui_state.h"
#include "ui/shell/refine_bridge.h"

#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace plx_ui {

namespace {

constexpr int SLIDER_MIN = 70;
constexpr int SLIDER_MAX = 100;

}  // namespace

// ---- Chrome ------------------------------------------------------------------------

void ReviewBridge::_set_hero(const QString& headline, const QString& sub) {
    // live_display() builds the display on its first call, so a headline may be set before a scan
    // has ever run.
    w_.scan_bridge().live_display()._set_hero(headline, sub);
}

void ReviewBridge::_set_empty(const EmptyState& state) {
    // A dynamic_cast of null gives null, so a missing empty view and a widget of another class are
    // both passed over without a word.
    if (auto* block = dynamic_cast<EmptyStateBlock*>(w_.central.empty_wrap.data())) block->show_state(state);
}

void ReviewBridge::_hide_empty() {
    if (w_.central.empty_wrap) w_.central.empty_wrap->hide();
}

void ReviewBridge::_set_status(const QString& text) {
    // The text is kept before the label is looked up, so status_text holds the latest status even
    // when the side panel has no label to show it.
    status_text = text;
    if (QLabel* label = w_.side_panel().status_label) label->setText(text);
}
void ReviewBridge::_hide_phase() {
    ScanChrome& chrome = w_.scan_bridge().chrome;
    if (chrome.phase_ticks) chrome.phase_ticks->hide();
    if (chrome.phase_word) chrome.phase_word->hide();
    // Comes after the ticks and the word are hidden, so the strip is brought in line with what is
    // left on show.
    w_.scan_bridge().live_display()._sync_phase_strip();
}
void ReviewBridge::_remove_scan_skeletons() { w_.scan_bridge()._remove_scan_skeletons(); }
void ReviewBridge::_update_stat_pills(bool has_sets) {
    // False hands over an empty list rather than null, so the pills can be emptied while
    // current_groups still holds sets.
    w_._update_stat_pills(has_sets ? w_.results.current_groups : empty_set_list());
}
void ReviewBridge::_update_summary() { w_._update_summary(); }
void ReviewBridge::_set_deep_enabled(bool on) {
    if (QPushButton* deep = w_.top.deep_btn) deep->setEnabled(on);
}

void ReviewBridge::_restate_dup_hero() { w_._restate_dup_hero(); }

void ReviewBridge::_view_combo_to_duplicates() {
    QComboBox* views = w_.top.view_combo;
    if (!views) return;
    // With its signals blocked the combo moves without telling its listeners, so no view switch
    // runs from here; the caller has to bring the results in line itself. The blocker lifts when
    // the method returns.
    const QSignalBlocker quiet(views);
    views->setCurrentIndex(0);
}

// ---- Scan control ------------------------------------------------------------------

bool ReviewBridge::_scanning() const { return w_.scan._scanning; }

const plx_workers::ScanWorker* ReviewBridge::_scan_worker() const {
    // The window holds its worker as a plain thread. The cast gives null when there is none or it
    // is of another class, so callers must check before use.
    return qobject_cast<const plx_workers::ScanWorker*>(w_.scan.worker.data());
}

double ReviewBridge::_monotonic_now() const {
    // The steady clock doesn't jump when the system time is changed. Its zero point is arbitrary,
    // so only the difference between two readings means anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<double> ReviewBridge::_scan_start_time() const { return w_.scan_control().live._scan_start_time; }

ScanCounts ReviewBridge::_scan_counts() const {
    const ScanLive& live = w_.scan_control().live;
    // The values are passed by position, so this order has to match the fields of ScanCounts.
    return {live._scan_walked, live._scan_file_total, live._scan_cloud_skipped, live._scan_walk_errors,
            live._scan_caps_broken};
}

QStringList ReviewBridge::_scan_folders_snapshot() const { return w_.scan_control().live._scan_folders_snapshot; }

// The window keeps a plain number here, which ScanBridge::_reset_result_state also returns as an
// int, so the optional handed back holds a value.
std::optional<int> ReviewBridge::_scan_ran_at() const { return w_.strength._scan_ran_at; }
int ReviewBridge::_scan_strength() const { return w_._scan_strength(); }

int ReviewBridge::_slider_value() const {
    // The slider's position wins, even where it has moved away from the strength the window
    // reports; that strength is only the fallback when there is no slider.
    if (const QSlider* slider = w_.scan_model.slider) return slider->value();
    return w_._scan_strength();
}

std::pair<int, int> ReviewBridge::_slider_range() const {
    if (const QSlider* slider = w_.scan_model.slider) return {slider->minimum(), slider->maximum()};
    return {SLIDER_MIN, SLIDER_MAX};
}

bool ReviewBridge::_is_scannable_dir(const QString& path) const {
    // isDir() is false for a path that doesn't exist and for a plain file, so an archive gets
    // through only by the second test.
    return QFileInfo(path).isDir() || plx_workers::ScanWorker::is_archive_root(path);
}

QStringList ReviewBridge::_folders() const { return w_.lists.folders; }
bool ReviewBridge::_silent_scan() const { return w_.sched._sched_scan_active; }

std::pair<std::int64_t, std::vector<std::pair<QString, std::int64_t>>> ReviewBridge::_unread_summary() const {
    try {
        const plx_workers::ScanWorker* worker = _scan_worker();
        // Without a worker the answer is zero and no reasons, the same as for a scan that could
        // read everything. A failure while reading the summary ends in that answer too, so a
        // caller can't tell the three apart.
        if (!worker) return {0, {}};
        const plx_workers::UnreadSummary s = worker->unread_summary();
        return {s.total, s.pairs};
    } catch (...) {
        return {0, {}};
    }
}

// The plx_ui:: prefix is needed: inside the class the bare name finds this method, which hides the
// free function that builds the line from the reasons.
QString ReviewBridge::_unread_reason_line() const { return plx_ui::_unread_reason_line(_unread_summary().second); }

void ReviewBridge::start_scan(bool silent) { w_.start_scan(silent); }
void ReviewBridge::add_folder_and_setup() { w_.add_folder_and_setup(); }

void ReviewBridge::_loosen_to(int pct) {
    // The slider moves first, so a scan that reads it starts at the new strength. setValue clamps
    // to the slider's range: on one from 70 to 100, a pct of 60 becomes 70. With no slider the
    // scan still starts, at the strength in force.
    if (QSlider* slider = w_.scan_model.slider) slider->setValue(pct);
    start_scan();
}

// Hands out the window's own array, not a copy, so what the caller changes is changed in the
// history itself.
plx_json::Array& ReviewBridge::scan_history() { return w_.lists.scan_history; }

// ---- Automation --------------------------------------------------------------------

bool ReviewBridge::_sched_enabled() const { return w_.sched._sched_enabled; }
void ReviewBridge::_set_sched_last(double epoch_s) { w_.sched._sched_last = epoch_s; }
void ReviewBridge::_sync_watch_baseline(const plx_models::SetListPtr& groups) {
    w_.watch_control()._sync_watch_baseline(groups);
}

void ReviewBridge::_set_watch_new_files(int n) { w_.watch._watch_new_files = n; }
void ReviewBridge::_notify_scan_done(std::int64_t extras, std::int64_t bytes, int sets, const QString& partial) {
    w_.tray_control()._notify_scan_done(extras, bytes, sets, partial);
}

// ---- Rendering ---------------------------------------------------------------------

void ReviewBridge::_render_all() { w_.render_controller()._render_all(); }
void ReviewBridge::_clear_results() { w_._clear_results(); }

GlideScrollArea* ReviewBridge::scroll_area() { return w_.central.scroll_area; }

QWidget* ReviewBridge::results_host() {
    GlideScrollArea* area = w_.central.scroll_area;
    // Null without a scroll area, and results_layout() passes that on; it also gives null when the
    // host's layout isn't a vertical box.
    return area ? area->widget() : nullptr;
}

QVBoxLayout* ReviewBridge::results_layout() {
    QWidget* host = results_host();
    return host ? qobject_cast<QVBoxLayout*>(host->layout()) : nullptr;
}

void ReviewBridge::_cancel_pending_thumbs() { w_.thumbs()._cancel_pending_thumbs(); }
void ReviewBridge::_clear_thumb_pool() { w_.thumbs()._clear_thumb_pool(); }
void ReviewBridge::_restart_lazy_timer(int ms) {
    // Starting a timer that is already running begins its wait again, so a burst of calls ends in
    // one timeout, ms after the last of them.
    if (w_.timers._lazy_timer) w_.timers._lazy_timer->start(ms);
}
void ReviewBridge::_set_results_chrome_visible(bool on) {
    if (w_.central.footer_bar) w_.central.footer_bar->setVisible(on);
    // The two bars aren't treated alike: turning the chrome off hides both, while turning it on
    // shows the footer and leaves the detect bar as it was.
    if (!on && w_.central.detect_bar) w_.central.detect_bar->hide();
}
void ReviewBridge::_update_detect_bar() { w_._update_detect_bar(); }
// The width goes into the shared UI state instead of back to the caller, so readers see the value
// of the last measurement until this runs again.
void ReviewBridge::_measure_list_width() { ui_state().list_avail = w_.refine_bridge().layout()._list_avail_now(); }
void ReviewBridge::_reset_nav() { w_.nav()._reset_nav(); }
void ReviewBridge::_restate_panel() {
    w_.folder_copies()._update_folder_copy_hint(false);
    SidePanel& panel = w_.side_panel();
    panel._refresh_result_pane();
    panel._refresh_panel_panes();
    panel._refresh_panel_foot();
    // Last, because the panes and the foot have just been refilled and the width is to fit what
    // they now hold.
    w_._fit_sidebar_width();
}
void ReviewBridge::_drop_last_removal() {
    // The text and its time belong together and are dropped together; a stamp left behind would
    // date a removal that is no longer told.
    w_.summary()._last_removal.clear();
    w_.summary()._last_removal_at.reset();
}
void ReviewBridge::_reset_batch_bar() { w_.batch()._reset_batch_bar(); }
bool ReviewBridge::_abort_regroup() { return abort_window_regroup(w_); }
void ReviewBridge::_after_regroup_abort() {
    // The strength waiting to be applied goes with the regroup, so it isn't picked up later for
    // other sets.
    w_.refine_bridge().regroup()._pending_sim.reset();
    // The headline on show is compared with the translated text, so the line under it is emptied
    // only while the regroup still owns the hero; a headline set by anything else keeps its own.
    if (w_.top.hero_label && w_.top.hero_label->text() == plx_i18n::tr("regrouping")) w_.scan_bridge()._hero_sub({});
}
void ReviewBridge::_protect_folder_path(const QString& path) { w_.protection()._protect_folder_path(path); }
void ReviewBridge::_unprotect_folder_path(const QString& path) { w_.protection()._unprotect_folder_path(path); }
// The card isn't needed: the saved notes are told only that a note was committed, not where.
void ReviewBridge::_on_note_committed(SetCardView*) { w_.saved_notes()._on_note_committed(); }
void ReviewBridge::_run_power_select() { run_power_select(&w_, true); }

// ---- Marking controls --------------------------------------------------------------

bool ReviewBridge::_auto_checked() const { return w_.scan_model.auto_btn && w_.scan_model.auto_btn->isChecked(); }
void ReviewBridge::_check_auto() {
    // Checking a button that is already checked changes nothing, and a check made from code sends
    // no click, only a toggle when the state changes.
    if (w_.scan_model.auto_btn) w_.scan_model.auto_btn->setChecked(true);
}
void ReviewBridge::_check_manual() {
    if (w_.scan_model.manual_btn) w_.scan_model.manual_btn->setChecked(true);
}
QString ReviewBridge::_rule_key() const {
    const QComboBox* combo = w_.scan_model.rule_combo;
    const int i = combo ? combo->currentIndex() : 0;
    // The combo's position is used as the index into RULES, so both must keep the same order. A
    // missing combo counts as 0, and an empty one reports -1, which fails the range test; both
    // give the first rule.
    return i >= 0 && i < int(RULES.size()) ? RULES[std::size_t(i)].toString() : RULES[0].toString();
}
void ReviewBridge::_set_rule_enabled(bool on) {
    if (w_.scan_model.rule_combo) w_.scan_model.rule_combo->setEnabled(on);
}

}  // namespace plx_ui
