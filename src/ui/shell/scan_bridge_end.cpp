// The window's side of a scan's end and of the scan run window.

#include "ui/shell/scan_bridge.h"

#include "core/digest.h"
#include "core/log.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/flow_controls.h"
#include "ui/automation/saved_scans.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/modal.h"
#include "ui/kit/small_controls.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_end.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/scan/unread_files.h"
#include "ui/shell/main_window.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QProgressBar>
#include <QSlider>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <chrono>

namespace plx_ui {

namespace {

// A null box, such as one not built yet, reads as unchecked, so callers need no test of their own.
bool checked(const QAbstractButton* box) { return box && box->isChecked(); }

// The window holds the worker as a plain QObject, so the cast gives null both when there is none
// and when the object is of another class. run_view and _show_unread_files test the result before
// they use it.
const plx_workers::ScanWorker* worker_of(const MainWindow& w) {
    return qobject_cast<const plx_workers::ScanWorker*>(w.scan.worker.data());
}

}  // namespace

QWidget* ScanBridge::_open_run_window() { return new ScanRunDialog(*this, &w_); }

bool ScanBridge::_scan_was_complete() const { return w_.results._scan_was_complete; }

// isHidden() tells whether the panel itself was hidden. isVisible() would also turn false while a
// parent is hidden, and the panel would then count as gone.
bool ScanBridge::_empty_shown() const { return w_.central.empty_wrap && !w_.central.empty_wrap->isHidden(); }

// The plx_ui:: qualifier reaches the free function; the bare name would find this member, which
// takes other arguments. The cast hands on null when the wrap is missing or is not an
// EmptyStatePanel.
void ScanBridge::_set_empty(const QString& icon, const QString& text, const EmptyArgs& args) {
    plx_ui::_set_empty(dynamic_cast<EmptyStatePanel*>(w_.central.empty_wrap.data()), icon, text, args);
}

void ScanBridge::_set_results_chrome_visible(bool on) { w_.review_bridge()._set_results_chrome_visible(on); }

// Walks from the scroll area to its content widget to that widget's box layout. Each step passes
// null on, and a layout that is not a QVBoxLayout also counts as null. _skeleton_box is the state
// shared with _remove_scan_skeletons.
void ScanBridge::_show_scan_skeletons() {
    GlideScrollArea* area = w_.central.scroll_area;
    QWidget* host = area ? area->widget() : nullptr;
    auto* layout = host ? qobject_cast<QVBoxLayout*>(host->layout()) : nullptr;
    plx_ui::_show_scan_skeletons(layout, host, w_.central._skeleton_box);
}

void ScanBridge::_remove_scan_skeletons() { plx_ui::_remove_scan_skeletons(w_.central._skeleton_box); }

void ScanBridge::_update_scan_enabled() {
    w_._update_scan_enabled();
    w_._sync_rail_state();
}

bool ScanBridge::_scanned_similar() const { return w_.results.scanned_similar; }
// scanned_infos is dereferenced without a test, so it has to point to a list, an empty one when
// there are no infos.
bool ScanBridge::_has_scanned_infos() const { return !w_.results.scanned_infos->empty(); }

// The pair is the slider's minimum and then its current value, not a minimum and a maximum.
std::optional<std::pair<int, int>> ScanBridge::_slider_min_value() const {
    const QSlider* slider = w_.scan_model.slider;
    if (!slider) return std::nullopt;
    return std::pair{slider->minimum(), slider->value()};
}

std::optional<int> ScanBridge::_applied_sim() const { return w_.results._applied_sim; }

void ScanBridge::_set_slider_value(int value) {
    // QSlider holds the value within its range and emits valueChanged when the value differs, so
    // whatever is connected to that signal runs before this returns.
    if (QSlider* slider = w_.scan_model.slider) slider->setValue(value);
}

void ScanBridge::choose_folder() { w_.choose_folder(); }

// The automatic save takes saved scans' folder, name, set choice and recent list.
QString ScanBridge::_saved_scan_dir() const { return w_.saved_scans()._saved_scan_dir(); }

QString ScanBridge::_default_scan_name() const { return w_.saved_scans()._default_scan_name(); }

ScanSave ScanBridge::_scan_to_save() const {
    SavedScans& saved = w_.saved_scans();
    const ResultModel& m = w_.results;
    ScanSave save;
    // The sets come first because the AI sets below are chosen from this same list.
    save.sets = saved._groups_to_save();
    // The model keeps digests as hex text and the save keeps them parsed. A path whose text does
    // not parse is left out, and the rest are still saved.
    for (const auto& [path, hex] : *m.scanned_md5)
        if (const auto digest = plx_const::Digest::from_hex(hex)) save.md5s.insert(path, *digest);
    // Each set is copied by value, and null entries are skipped.
    for (const auto& set : *m._false_positive_sets)
        if (set) save.false_positives.push_back(*set);
    save.ai_sets = saved._ai_sets_to_save(save.sets);
    save.complete = m._scan_was_complete;
    save.saw_hard_links = m._scan_saw_hard_links;
    return save;
}

void ScanBridge::_remember_saved_scan(const QString& path) { w_.saved_scans()._remember_saved_scan(path); }

void ScanBridge::_offer_consolidate_after_scan() { w_.removal_bridge().gatherer()._offer_consolidate_after_scan(); }

// ---- The run window ------------------------------------------------------------------

RunView ScanBridge::run_view() {
    // Builds a fresh snapshot on each call from the controller's live state, the settings, the
    // worker, the progress bar and the results. A field that no branch sets keeps the value
    // RunView gives it.
    const ScanController& control = w_.scan_control();
    const ScanLive& live = control.live;
    const BoundSettings s = w_._bound_now();
    RunView v;
    v.folders = w_.lists.folders;
    // The strength recorded for a scan wins over the present setting, which is used only while
    // none is recorded.
    v.strength = w_.strength._scan_ran_at ? w_.strength._scan_ran_at : w_._scan_strength();
    // Each option that is on counts as one: deep_refine and fname_similar on with raw_jpeg off
    // gives 2.
    v.extra_passes = int(s.deep_refine) + int(s.raw_jpeg) + int(s.fname_similar);
    v.videos = s.videos;
    const plx_workers::ScanWorker* worker = worker_of(w_);
    if (worker) {
        // With a worker, these three come from the options it was given, so a setting changed
        // since then does not alter what the window says about this scan.
        const plx_workers::ScanOptions& o = worker->config().options;
        v.audio = o.include_audio;
        v.documents = o.include_documents;
        v.all_types = o.scan_all_types;
        v.paused = worker->_paused();
        v.has_read_failures = !worker->read_failures().empty();
        // One summary feeds both the total and the reason line, so the two agree even if the
        // worker's count moves between calls.
        const plx_workers::UnreadSummary unread = worker->unread_summary();
        v.unread = unread.total;
        v.unread_reasons = _unread_reason_line(unread.pairs);
    } else {
        // Without a worker the current settings stand in, and the paused and unread fields stay at
        // their defaults.
        v.audio = s.audio;
        v.documents = s.documents;
        v.all_types = s.scan_all_types;
    }
    v.step = live._scan_step;
    v.step_took = live._scan_step_took;
    // The narrower type has to be tested first, since a ScanProgressBar is also a QProgressBar and
    // the plain branch would take both. It is asked for target_value(), which a plain bar does not
    // have.
    if (auto* bar = dynamic_cast<ScanProgressBar*>(chrome.progress.data())) {
        v.has_bar = true;
        v.bar_max = bar->maximum();
        v.bar_value = bar->target_value();
    } else if (QProgressBar* plain = chrome.progress.data()) {
        v.has_bar = true;
        v.bar_max = plain->maximum();
        v.bar_value = plain->value();
    }
    v.rate = live._scan_rate;
    v.known = live._scan_known;
    v.eta = live._scan_eta;
    v.current = live._scan_current;
    v.status_msg = live._scan_status_msg;
    v.beat = live._scan_beat;
    // A start of 0 or less means no start time, and elapsed is left alone. Otherwise the start
    // must be in seconds on the steady clock, as the present time is here: a start of 1200.0 read
    // at 1265.5 gives 65.5.
    if (live._scan_started_at > 0)
        v.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() -
                    live._scan_started_at;
    v.file_total = live._scan_file_total;
    v.walked = live._scan_walked.value_or(0);
    v.walking = live._scan_walking;
    v.groups = w_.results.current_groups;
    // Worked out from the list just put in the view, so the sets and the reclaim figures describe
    // the same results.
    const Reclaimable r = w_.results._reclaimable_of(v.groups);
    v.reclaim_sets = r.sets;
    v.reclaim_bytes = r.bytes;
    v.roots_lost = live._scan_roots_lost;
    // The side panel is asked for a count only when at least one root is lost.
    if (!v.roots_lost.isEmpty()) v.lost_files = w_.side_panel().lost_drive_result_count();
    v.watch_on = checked(w_.scan_model.watch_cb);
    v.sched_on = w_.sched._sched_enabled;
    v.sched_mode = w_.sched._sched_mode;
    v.sched_hours = w_.sched._sched_hours;
    // Only a weekly schedule that is on gets this text; a missing summary becomes an empty string.
    if (v.sched_on && v.sched_mode == u"weekly") v.sched_when = w_.sched_summary_text().value_or(QString());
    v.auto_save = w_.opts._auto_save_scan;
    return v;
}

std::pair<QString, QString> ScanBridge::_bar_pill_state(bool skip_unread) {
    return live_display()._bar_pill_state(skip_unread);
}

QThreadPool* ScanBridge::_thumb_pool() { return w_.central._thumb_pool; }
void ScanBridge::_toggle_pause() { w_._toggle_pause(); }
void ScanBridge::stop_scan() { w_.scan_control().stop_scan(); }
void ScanBridge::start_scan() { w_.start_scan(); }
void ScanBridge::open_scan_setup() { w_.open_scan_setup(); }
void ScanBridge::_retry_lost_roots() { w_.scan_control()._retry_lost_roots(); }
void ScanBridge::_dismiss_lost_roots() { w_.scan_control()._dismiss_lost_roots(); }
void ScanBridge::_release_run_window(QWidget* window) { w_.scan_control()._release_run_window(window); }

void ScanBridge::_show_unread_files() {
    const plx_workers::ScanWorker* worker = worker_of(w_);
    UnreadRows rows;
    std::int64_t total = 0;
    // Without a worker the dialog still opens, with no rows and a total of 0.
    if (worker) {
        rows = worker->read_failures();
        // If the summary throws, the total stays 0 and the rows fetched before it are still
        // listed.
        try {
            total = worker->unread_summary().total;
        } catch (...) {
        }
    }
    _exec_dialog(new UnreadFilesDialog(std::move(rows), total, &w_, plx_workers::FAIL_LIST_MAX));
}

}  // namespace plx_ui
