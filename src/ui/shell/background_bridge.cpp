/*
 * Answers the background code's questions and carries out its requests by forwarding them to the
 * main window and its parts. Most methods are a single call or field read, so the state stays in
 * the window and each call sees its present value. The few with logic of their own turn null
 * widgets, empty lists and idle timers into empty optionals or zeros, or keep the watch switch and
 * its controller in step.
 */
#include "ui/shell/background_bridge.h"

#include "ui/automation/watch_controller.h"
#include "ui/automation/watch_notices.h"
#include "ui/kit/labels.h"
#include "ui/kit/modal.h"
#include "ui/kit/small_controls.h"
#include "ui/services/path_keys.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTimer>

namespace plx_ui {

ScheduleValues& BackgroundBridge::_sched() { return w_.sched; }
bool BackgroundBridge::_scanning() const { return w_.scan._scanning; }
bool BackgroundBridge::_scan_worker_running() const { return w_._scan_worker_running(); }
bool BackgroundBridge::_busy_worker_set() const { return w_._busy_worker_set(); }
bool BackgroundBridge::_removal_in_progress() const { return w_._removal_in_progress(); }
bool BackgroundBridge::_a_window_is_being_decided_in() const { return w_._decision_open(); }
int BackgroundBridge::_folder_count() const { return int(w_.lists.folders.size()); }
double BackgroundBridge::_sched_now() const { return w_._wall_now(); }
// The argument true is what sets this start apart from start_scan below, which leaves the window's
// default.
void BackgroundBridge::start_scan_silent() { w_.start_scan(true); }
bool BackgroundBridge::_save_settings() { return w_._save_settings(); }
void BackgroundBridge::_sched_toast(const QString& text) { w_.toast(text, QStringLiteral("info")); }

QWidget* BackgroundBridge::_main_window() { return &w_; }
void BackgroundBridge::_come_to_front() { w_._come_to_front(); }

void BackgroundBridge::_show_and_raise() {
    w_.show();
    w_.raise();
}

void BackgroundBridge::_alert() { QApplication::alert(&w_); }
void BackgroundBridge::_force_quit() { w_._force_quit(); }
void BackgroundBridge::start_scan() { w_.start_scan(); }

void BackgroundBridge::_toast(const QString& text, const QString& kind, const QString& action_label,
                              const std::function<void()>& action) {
    w_.toast(text, kind, action_label, action);
}

WindowTray* BackgroundBridge::_tray_icon() { return w_._tray_icon(); }
bool BackgroundBridge::_notif_scan_done() const { return w_._settings_attrs()._notif_scan_done; }
bool BackgroundBridge::_notif_bg_only() const { return w_._settings_attrs()._notif_bg_only; }
bool BackgroundBridge::_notif_watch() const { return w_._settings_attrs()._notif_watch; }
bool BackgroundBridge::_sched_unseen() const { return w_.drives._sched_unseen; }
void BackgroundBridge::_set_sched_unseen(bool on) { w_.drives._sched_unseen = on; }

// Gives the number of sets first and the bytes second. A null or empty group list gives {0, 0}
// without asking the results model to add anything up.
std::pair<long long, long long> BackgroundBridge::_dup_reclaimable() {
    const plx_models::SetListPtr groups = w_.results._dup_groups;
    if (!groups || groups->empty()) return {0, 0};
    const Reclaimable r = w_.results._reclaimable_of(groups);
    return {r.sets, r.bytes};
}

std::optional<plx_json::Object> BackgroundBridge::_newest_scan_record() const {
    const plx_json::Array& history = w_.lists.scan_history;
    // Walks from the back, where the newest record is, and skips entries that are not objects, so
    // a damaged last entry yields the one before it. The record is returned as a copy and stays
    // valid when the history changes.
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (const plx_json::Object* record = it->if_object()) return *record;
    return std::nullopt;
}

WatchState& BackgroundBridge::_watch_state() { return w_.watch; }
WatchController* BackgroundBridge::_watch_controller() { return w_._watch_controller_or_null(); }

// An empty optional means the switch is not built, which callers must tell apart from a switch
// that is off.
std::optional<bool> BackgroundBridge::_watch_switch() const {
    if (!w_.scan_model.watch_cb) return std::nullopt;
    return w_.scan_model.watch_cb->isChecked();
}

// Sets the window's switch first, then has the controller apply the new state and after that
// persist it. Without a switch nothing happens; without a controller the switch still moves, but
// nothing is applied or persisted.
void BackgroundBridge::_tray_set_watch(bool on) {
    ToggleSwitch* box = w_.scan_model.watch_cb;
    if (!box) return;
    {
        // Keeps setChecked from emitting the switch's signals, so its connected handlers do not
        // run as well as the explicit calls below. The inner scope ends the blocking before the
        // controller is called.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    if (WatchController* watch = _watch_controller()) {
        watch->_apply_watch_state();
        watch->_persist_watch_state();
    }
}

// Gives the milliseconds left and then the full interval: a 60,000 ms timer with 45,000 ms to go
// gives {45000, 60000}. A missing or stopped timer gives an empty optional.
std::optional<std::pair<int, int>> BackgroundBridge::_sweep_timer() const {
    const QTimer* t = w_.timers._watch_timer;
    if (!t || !t->isActive()) return std::nullopt;
    const int remaining = t->remainingTime();
    // Qt reports -1 for a timer that is not running; 0 is kept, as it means the timeout is due
    // now.
    if (remaining < 0) return std::nullopt;
    return std::pair{remaining, t->interval()};
}

ElideLabel* BackgroundBridge::_watch_hint_label() { return w_.scan_model.watch_hint; }
QAbstractButton* BackgroundBridge::_watch_now_button() { return w_.scan_model.watch_now_btn; }
void BackgroundBridge::check_folders_now() { w_.watch_notices().check_folders_now(); }

// Does nothing until the panes are marked ready, so callers may ask for a refresh at any time
// during start-up.
void BackgroundBridge::_refresh_rules_pane() {
    if (w_.look._panes_ready) w_.side_panel()._refresh_panel_panes();
}

bool BackgroundBridge::_similar_matching_on() const { return SCAN_SIMILAR; }
int BackgroundBridge::_scan_strength() const { return w_._scan_strength(); }

// A null list counts as empty. One group in either list is enough to make this false, even while
// the completeness flag is still unset.
bool BackgroundBridge::_no_complete_result_since_start() const {
    // No result of this run set the completeness flag: nothing is on show.
    const ResultModel& m = w_.results;
    return !m._scan_was_complete && (!m._dup_groups || m._dup_groups->empty()) &&
           (!m.current_groups || m.current_groups->empty());
}

int BackgroundBridge::_run_watch_intro(QDialog* dialog) { return w_._run_watch_intro(dialog); }

QStringList BackgroundBridge::_folders() const { return w_.lists.folders; }
// Goes through the shared path_keys object, so folders should be compared by this key and not by
// their raw text.
QString BackgroundBridge::_folder_key(const QString& folder) { return path_keys()._under_dir_key(folder); }

void BackgroundBridge::_set_folder(const QString& folder, bool refresh, bool during_scan) {
    w_._set_folder(folder, refresh, during_scan);
}

void BackgroundBridge::_refresh_folders_list() { w_._refresh_folders_list(); }
// The callback is moved on, so the window's timer code receives it without another copy of what it
// captured.
void BackgroundBridge::_later(int ms, std::function<void()> fire) { w_._later(ms, std::move(fire)); }

}  // namespace plx_ui
