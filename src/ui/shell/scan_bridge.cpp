// The window's side of the scan controller. Stand-ins wait for their pieces:
//   the chrome widgets (ScanChrome)      -> the panel foot, phase strip and top bar
//   phase strip, number rail, band, pulse, drive chips, eta quantising,
//   detection lock, pause icon           -> the live scan display (ScanHost defaults)
//   _scan_lock_actions                   -> the top bar's more-actions menu
//   _on_auto_deep_done                   -> the deep check's arrival: keeps the sets as they came
//   the AI and deep passes stopped at a start -> their workers (only the watch check exists)

#include "ui/shell/scan_bridge.h"

#include "core/log.h"
#include "pipeline/scan_worker.h"
#include "ui/review/arrival.h"
#include "ui/scan/folder_list.h"
#include "ui/services/feature_tips.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"

#include <QLineEdit>
#include <QThread>

namespace plx_ui {

QStringList ScanBridge::_scan_folders() const { return w_.lists.folders; }
bool ScanBridge::_is_scannable_dir(const QString& path) const { return w_._is_scannable_dir(path); }
bool ScanBridge::_scanning() const { return w_.scan._scanning; }
void ScanBridge::_set_scanning(bool on) { w_.scan._scanning = on; }
void ScanBridge::_set_worker(QObject* worker) { w_.scan.worker = qobject_cast<QThread*>(worker); }
bool ScanBridge::_sched_scan_active() const { return w_.sched._sched_scan_active; }
void ScanBridge::_set_sched_scan_active(bool on) { w_.sched._sched_scan_active = on; }
BoundSettings ScanBridge::_scan_settings() const { return w_._bound_now(); }
bool ScanBridge::_ai_usable() const { return _ai_deps_ok(); }

void ScanBridge::_set_watch_types(const std::vector<std::pair<QString, bool>>& types) {
    w_.lists._watch_types = types;
}

void ScanBridge::_stop_background_passes() {
    QThread* watch = w_.watch._watch_worker.data();
    if (watch && watch->isRunning()) {
        try {
            watch->requestInterruption();
        } catch (...) {
        }
    }
    w_.watch._watch_running = false;
}

void ScanBridge::_clear_removal_records() {
    ResultModel& m = w_.results;
    m._removed_paths.clear();
    m._false_positive_infos.clear();
    m._false_positive_sets = empty_set_list();
    m._fp_record_missing = false;
}

int ScanBridge::_reset_result_state() {
    w_.results._begin_scan();
    w_.arrival()._reset_view_to_duplicates(true);
    w_.regroup._pending_sim.reset();
    w_._reset_strength_to_default();
    return w_.strength._scan_ran_at;
}

bool ScanBridge::_save_settings() { return w_._save_settings(); }

void ScanBridge::_clear_results_area() {
    w_._clear_results();
    if (w_.central.empty_wrap) w_.central.empty_wrap->hide();
    _show_scan_skeletons();
    _set_results_chrome_visible(false);
    w_.results.current_groups = empty_set_list();
    w_.results._dup_groups = empty_set_list();
    w_.files_epoch().note_files_changed();
    w_._dismiss_warnings();
    if (auto* search = qobject_cast<QLineEdit*>(w_.central.search_box)) search->clear();
    w_.review_bridge()._update_stat_pills(false);
}

void ScanBridge::_on_auto_deep_done(const plx_models::ScanResult& groups) {
    PLX_DEBUG("stand-in: %1 is not built yet", QStringLiteral("_on_auto_deep_done"));
    w_.results.current_groups = make_set_list(groups);
}

std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> ScanBridge::_reclaimable_now() {
    const Reclaimable r = w_.results._reclaimable_of(w_.results.current_groups);
    return std::tuple{r.bytes, r.extras, r.sets};
}

std::int64_t ScanBridge::_set_members_now() {
    std::int64_t n = 0;
    for (const auto& set : *w_.results.current_groups)
        if (set && !set->is_related) n += std::int64_t(set->size());
    return n;
}

void ScanBridge::_set_saw_hard_links(bool on) { w_.results._scan_saw_hard_links = on; }

bool ScanBridge::_has_sets() const { return !w_.results.current_groups->empty(); }

void ScanBridge::_show_warning(const QString& text, const QString& action_label, const std::function<void()>& action) {
    w_._show_warning(text, action_label, action);
}

void ScanBridge::_dismiss_warnings() { w_._dismiss_warnings(); }
void ScanBridge::_show_scan_scrim(bool on) { w_._show_scan_scrim(on); }
void ScanBridge::_set_hero(const QString& headline, const QString& sub) { w_.review_bridge()._set_hero(headline, sub); }

bool ScanBridge::_is_cloud_folder(const QString& path) const { return plx_ui::_is_cloud_folder(path); }
void ScanBridge::_remember_folder(const QString& folder) { w_._remember_folder(folder); }
void ScanBridge::_open_shrink_routes() { w_._open_shrink_routes(); }
void ScanBridge::_refresh_result_pane() { w_.side_panel()._refresh_result_pane(); }

}  // namespace plx_ui
