// The window's side of the folder watch.

#include "ui/shell/watch_bridge.h"

#include "ui/automation/watch_notices.h"

#include "core/log.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"

namespace plx_ui {

bool WatchBridge::_watch_switch_exists() const { return !w_.scan_model.watch_cb.isNull(); }
// A missing switch and one that is off both give false; _watch_switch_exists tells them apart.
bool WatchBridge::_watch_switch_on() const { return w_.scan_model.watch_cb && w_.scan_model.watch_cb->isChecked(); }

void WatchBridge::_set_watch_switch_quietly(bool on) {
    if (ToggleSwitch* box = w_.scan_model.watch_cb) {
        // Keeps the change from reaching the switch's listeners, which would otherwise take it for
        // a click by the user. The block ends with this scope, when the blocker is destroyed.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
}

QStringList WatchBridge::_watch_folders() const { return w_.lists.folders; }

// Starts from the options an ordinary scan would use, with the window's strength and size range.
plx_workers::ScanOptions WatchBridge::_watch_scan_options() {
    ScanController& scan = w_.scan_control();
    plx_workers::ScanOptions o = scan._scan_options(w_._scan_strength(), scan._scan_size_range());
    // Set after _scan_options has filled the struct, so these four follow the constants whatever
    // the window's own options say. Set earlier, they would be overwritten.
    o.find_exact = SCAN_EXACT;
    o.find_similar = SCAN_SIMILAR;
    o.detect_rotation = SCAN_ROTATE;
    o.detect_crop = SCAN_CROP;
    return o;
}

std::optional<std::vector<std::pair<QString, bool>>> WatchBridge::_watch_types() const { return w_.lists._watch_types; }
QString WatchBridge::_watch_move_dest() const { return w_.lists.move_dest; }

// The duplicate sets come first; when that list is null or empty, current_groups is returned
// instead. That one may be null too, so the caller has to test the result.
plx_models::SetListPtr WatchBridge::_watch_shown_sets() const {
    const ResultModel& m = w_.results;
    return m._dup_groups && !m._dup_groups->empty() ? m._dup_groups : m.current_groups;
}

plx_models::SetListPtr WatchBridge::_watch_ai_extra_sets() const { return w_.results._ai_extra_groups; }
bool WatchBridge::_scan_was_complete() const { return w_.results._scan_was_complete; }
// Returned by value: the caller holds the baseline as it was at the call, and later changes to the
// options do not show in it.
QSet<QString> WatchBridge::_watch_saved_baseline() const { return w_.opts._watch_saved_baseline; }

// One busy condition is enough to hold the watch back: a scan, a busy worker, a result still being
// taken in, or a removal.
bool WatchBridge::_watch_must_wait() const {
    return w_.scan._scanning || w_._busy_worker_set() || w_._result_being_taken_in() || w_._removal_in_progress();
}

// The worker is created without a parent and is not started here, so the caller has to see to both
// its start and its deletion.
plx_workers::ScanWorker* WatchBridge::_make_watch_worker(const plx_workers::ScanOptions& options) {
    return new plx_workers::ScanWorker(options);
}

bool WatchBridge::_save_settings() { return w_._save_settings(); }

void WatchBridge::_watch_info_box(const QString& title, const QString& body) {
    AskRequest box;
    box.icon = QMessageBox::Information;
    box.title = title;
    box.text = body;
    asker_.ask(&w_, box);
}

void WatchBridge::_watch_toast(const QString& text, const QString& kind) { w_.toast(text, kind); }
void WatchBridge::_refresh_panel_foot() { w_.side_panel()._refresh_panel_foot(); }
void WatchBridge::_show_watch_interval(int minutes) { w_.side_panel()._show_watch_interval(minutes); }
void WatchBridge::_show_watch_mode(int index) { w_.side_panel()._show_watch_mode(index); }
void WatchBridge::_update_watch_hint() { w_.watch_notices()._update_watch_hint(); }
void WatchBridge::_restate_watch_rows() { w_.watch_notices()._restate_watch_rows(); }
void WatchBridge::_show_watch_intro(bool realtime, int interval) { w_.watch_notices()._show_watch_intro(realtime, interval); }
QString WatchBridge::_watch_baseline_note() { return w_.watch_notices()._watch_baseline_note(); }

std::pair<QString, int> WatchBridge::_watch_where(const QSet<QString>& new_sigs, const WatchSigMap& map,
                                                 const QSet<QString>& old_paths) {
    // The full qualification reaches the free function of the same name. Without it the name would
    // resolve to this method, which would call itself without end.
    return ::plx_ui::_watch_where(new_sigs, map, old_paths);
}

void WatchBridge::_watch_notify(int new_sets, long long new_files, const QString& folder, int extra) {
    w_.watch_notices()._watch_notify(new_sets, new_files, folder, extra);
}

void WatchBridge::_refresh_tray_icon() { w_._refresh_tray_icon(); }

}  // namespace plx_ui
