// The window's side of the scan controller.

#include "ui/shell/scan_bridge.h"

#include "ui/review/edited_copies.h"

#include "ui/automation/watch_controller.h"

#include "core/log.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"
#include "ui/review/arrival.h"
#include "ui/review/view.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/services/feature_tips.h"
#include "ui/shell/main_window.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/review/deep_refine.h"
#include "ui/review/regroup.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/kit/widget_helpers.h"
#include "ui/theme/colours.h"

#include <QLineEdit>
#include <QThread>

namespace plx_ui {

QStringList ScanBridge::_scan_folders() const { return w_.lists.folders; }
bool ScanBridge::_is_scannable_dir(const QString& path) const { return w_._is_scannable_dir(path); }
bool ScanBridge::_scanning() const { return w_.scan._scanning; }
void ScanBridge::_set_scanning(bool on) {
    // Stored before the two refreshes below, so whatever they read is already the new state.
    w_.scan._scanning = on;
    // A rail on show, and the tray icon, follow a scan that starts or ends.
    w_._sync_rail_state();
    w_._refresh_tray_icon();
}
// Kept as a thread and cast back to the scan worker by those who need its figures. Null, or an
// object that isn't a thread, leaves the window without a worker.
void ScanBridge::_set_worker(QObject* worker) { w_.scan.worker = qobject_cast<QThread*>(worker); }
bool ScanBridge::_sched_scan_active() const { return w_.sched._sched_scan_active; }
void ScanBridge::_set_sched_scan_active(bool on) { w_.sched._sched_scan_active = on; }
BoundSettings ScanBridge::_scan_settings() const { return w_._bound_now(); }
bool ScanBridge::_ai_usable() const { return _ai_deps_ok(); }

void ScanBridge::_set_watch_types(const std::vector<std::pair<QString, bool>>& types) {
    w_.lists._watch_types = types;
}

void ScanBridge::_stop_background_passes() { w_.watch_control()._abort_watch_check(); }

void ScanBridge::_clear_removal_records() {
    ResultModel& m = w_.results;
    m._removed_paths.clear();
    m._false_positive_infos.clear();
    // An empty list, not null, because set lists are dereferenced without a check elsewhere, as in
    // _has_sets().
    m._false_positive_sets = empty_set_list();
    m._fp_record_missing = false;
}

int ScanBridge::_reset_result_state() {
    w_.results._begin_scan();
    // The sets from before a removal belong to the result the scan replaces.
    w_.removal_bridge().undo().forget_sets_before();
    w_.arrival()._reset_view_to_duplicates(true);
    w_.edited_copies()._on_scan_start();
    // A strength still waiting was meant for the old sets and must not regroup the new ones.
    w_.refine_bridge().regroup()._pending_sim.reset();
    // Lets go of the handle only; nothing here asks the deep worker to stop.
    w_.refine_bridge().deep()._deep_worker.clear();
    w_._reset_strength_to_default();
    // Read after the reset above, so the caller gets the value as the reset leaves it.
    return w_.strength._scan_ran_at;
}

bool ScanBridge::_save_settings() { return w_._save_settings(); }

void ScanBridge::_clear_results_area() {
    w_._clear_results();
    if (w_.central.empty_wrap) w_.central.empty_wrap->hide();
    // A scan has begun: the greeting of a window that never scanned is over.
    if (auto* empty = dynamic_cast<EmptyStatePanel*>(w_.central.empty_wrap.data())) empty->start_state = false;
    // Put up after the old results are cleared, so that the clearing doesn't take the placeholders
    // with it.
    _show_scan_skeletons();
    _set_results_chrome_visible(false);
    // Both lists become empty ones, never null, since the counting methods below dereference
    // current_groups as it is.
    w_.results.current_groups = empty_set_list();
    w_.results._dup_groups = empty_set_list();
    // Raised once the lists are replaced, so anything worked out afresh because of it finds the
    // empty result and not the old one.
    w_.files_epoch().note_files_changed();
    w_._dismiss_warnings();
    // Clearing a box that holds text sends its change signal, so a filter listening to it runs
    // now, when there are no old sets left for it to bring back.
    if (auto* search = qobject_cast<QLineEdit*>(w_.central.search_box)) search->clear();
    w_.review_bridge()._update_stat_pills(false);
}

void ScanBridge::_on_auto_deep_done(const plx_models::ScanResult& groups) {
    w_.refine_bridge().deep()._on_auto_deep_done(groups);
}

void ScanBridge::_set_pause_icon(QAbstractButton* button, bool paused) {
    // The icon shows what a press will do, not the present state: a paused scan offers play, a
    // running one pause.
    _set_btn_icon(button, paused ? u"play" : u"pause", plx_theme::icon_ink(true), 16);
}

void ScanBridge::_sync_apply_strength_btn() { w_.refine_bridge().regroup()._sync_apply_strength_btn(); }

std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> ScanBridge::_reclaimable_now() {
    const Reclaimable r = w_.results._reclaimable_of(w_.results.current_groups);
    // Bytes, extras, sets, in that order. All three have the same type, so the compiler won't
    // notice a swap. The optional is always filled here.
    return std::tuple{r.bytes, r.extras, r.sets};
}

std::int64_t ScanBridge::_set_members_now() {
    std::int64_t n = 0;
    // Counts every member of a duplicate set, the copy that stays included, and passes over
    // related sets. Sets of 3 and 2 beside a related set of 4 give 5.
    for (const auto& set : *w_.results.current_groups)
        if (set && !set->is_related) n += std::int64_t(set->size());
    return n;
}

void ScanBridge::_set_saw_hard_links(bool on) { w_.results._scan_saw_hard_links = on; }

// Related sets count here, so this can be true while _set_members_now() is 0.
bool ScanBridge::_has_sets() const { return !w_.results.current_groups->empty(); }

void ScanBridge::_show_warning(const QString& text, const QString& action_label, const std::function<void()>& action) {
    w_._show_warning(text, action_label, action);
}

void ScanBridge::_dismiss_warnings() { w_._dismiss_warnings(); }
void ScanBridge::_show_scan_scrim(bool on) { w_._show_scan_scrim(on); }
void ScanBridge::_set_hero(const QString& headline, const QString& sub) { live_display()._set_hero(headline, sub); }

bool ScanBridge::_is_cloud_folder(const QString& path) const { return plx_ui::_is_cloud_folder(path); }
void ScanBridge::_remember_folder(const QString& folder) { w_._remember_folder(folder); }
void ScanBridge::_open_shrink_routes() { w_._open_shrink_routes(); }
void ScanBridge::_refresh_result_pane() { w_.side_panel()._refresh_result_pane(); }

// ---- The live scan display ----------------------------------------------------------

LiveScanDisplay& ScanBridge::live_display() {
    // Built on the first call and kept from then on. There is no lock, so calls have to stay on
    // one thread.
    if (live_) return *live_;
    // The callbacks below outlive this call. Capturing this alias binds them to the window itself,
    // not to a local, and they read its state each time they run.
    MainWindow& w = w_;
    LiveDisplayDeps deps;
    // An open run window lists the same drives as the chips.
    deps.run_window_drives = [&w](const DriveRates& rates, const DriveCounts& counts) {
        if (ScanRunDialog* run = w.scan_control().run_dialog()) run->sync_drives(rates, counts);
    };
    deps.live_workers = [&w]() -> int {
        const auto* worker = qobject_cast<const plx_workers::ScanWorker*>(w.scan.worker.data());
        if (!worker) return 0;
        // A worker may have no pool at the moment, which counts as no live processes, just as
        // having no scan worker does.
        const auto pool = worker->_active_executor();
        return pool ? int(pool->pids().size()) : 0;
    };
    // Gathers the figures for the display's cells. The captured figures are the bridge's own
    // member, so the totals last from one call to the next and the bridge has to outlive the
    // display.
    deps.cell_facts = [&w, &figures = figures_] {
        CellFacts f;
        const auto& sets = w.results.current_groups;
        // Related sets are in this count, though the loop below leaves them out of the duplicates
        // and the reclaimable bytes.
        f.sets = std::int64_t(sets->size());
        // The sets are walked again only when the window holds another list object. The remembered
        // list is a weak pointer, so it keeps no old result alive, and once that list is gone it
        // locks to null and can't match a new one at the same address. Sets must therefore change
        // by a new list for these totals to follow.
        if (figures.sets.lock() != sets) {
            figures = {sets, 0, 0};
            for (const auto& set : *sets) {
                if (!set || set->is_related) continue;
                const auto n = std::int64_t(set->size());
                // One member of each set stays, so a set of 3 adds 2. The floor at 0 keeps an
                // empty set from taking 1 away.
                figures.dupes += std::max<std::int64_t>(0, n - 1);
                if (n < 2) continue;
                std::int64_t total = 0, largest = 0;
                for (const auto& info : set->members)
                    if (info) {
                        total += info->size;
                        largest = std::max<std::int64_t>(largest, info->size);
                    }
                // The largest file is taken as the one that stays: sizes 5, 3 and 2 add 10 - 5 =
                // 5. Null members add no bytes, though they are part of the set's size.
                figures.reclaim += total - largest;
            }
        }
        f.dupes = figures.dupes;
        f.reclaim = figures.reclaim;
        // The list of scanned files can be null, which reads as 0 photos.
        f.photos = w.results.scanned_infos ? std::int64_t(w.results.scanned_infos->size()) : 0;
        f.unreadable = w.review_bridge()._unread_summary().first;
        const auto [marked, bytes, marked_sets] = w._marked_now();
        f.marked = marked;
        f.marked_bytes = bytes;
        const auto cards = w.view_controller()._card_counts();
        // With no cards there is nothing to say about how many are shown, so the field keeps its
        // default instead of being set to 0.
        if (cards.any) f.shown = cards.shown;
        f.reviewed = cards.reviewed;
        return f;
    };
    deps.pill_facts = [&w] {
        PillFacts f;
        f.unreadable = w.review_bridge()._unread_summary().first;
        f.shows_sets = !w.results.current_groups->empty();
        // A scan still running has not ended early: what it shows so far is
        // not "partial" until it stops before its end.
        f.scan_complete = w.results._scan_was_complete || w.scan._scanning || !w.scan_control().worker();
        // Takes the count only if the panel already has it; an unknown count shows as 0.
        f.protected_files = w.side_panel()._protected_count_known().value_or(0);
        const auto [marked, bytes, marked_sets] = w._marked_now();
        f.marked = marked;
        f.marked_bytes = bytes;
        return f;
    };
    deps.folders = [&w] { return w.lists.folders; };
    // Stores the flag and redraws nothing; the redraw is the separate callback below.
    deps.set_locked_flag = [&w](bool locked) { w.side_panel()._scan_locked = locked; };
    deps.refresh_panes = [&w] { w.side_panel()._refresh_panel_panes(); };
    deps.scanning = [&w] { return w.scan._scanning; };
    deps.offline = [&w](const QString& path) { return w._folder_offline(path); };
    // The callbacks are moved into the display, so each has to be set above this line; one added
    // to deps afterwards would never reach it.
    live_ = std::make_unique<LiveScanDisplay>(chrome, w.scan_control().live, &w.scan_model, std::move(deps));
    return *live_;
}

// The forwards to the display go through live_display() and not the stored pointer, so whichever
// is called first builds it.
void ScanBridge::_hero_sub(const QString& text) { live_display()._hero_sub(text); }
void ScanBridge::_sync_phase_strip() { live_display()._sync_phase_strip(); }
void ScanBridge::_sync_num_rail(std::int64_t current, std::int64_t total) { live_display()._sync_num_rail(current, total); }
void ScanBridge::_sync_scan_band(std::int64_t current, std::int64_t total) { live_display()._sync_scan_band(current, total); }
void ScanBridge::_set_band_state(const QString& state) { live_display()._set_band_state(state); }
void ScanBridge::_sync_rail_progress() { w_._sync_rail_progress(); }

void ScanBridge::_note_drive_counts(const std::vector<std::pair<QString, std::int64_t>>& drives) {
    live_display()._note_drive_counts(drives);
}

std::int64_t ScanBridge::_quantize_eta(std::int64_t seconds) { return live_display()._quantize_eta(double(seconds)); }
void ScanBridge::_start_pulse() { live_display()._start_pulse(); }
void ScanBridge::_stop_pulse() { live_display()._stop_pulse(); }
void ScanBridge::_set_detection_locked(bool locked) { live_display()._set_detection_locked(locked); }
// The list is a copy of guarded pointers: an action deleted in the meantime reads as null, so
// check each one before use.
QList<QPointer<QAction>> ScanBridge::_scan_lock_actions() { return w_.top._scan_lock_actions; }
void ScanBridge::_clear_drive_chips() { live_display()._clear_drive_chips(); }
void ScanBridge::_sync_num_column() { live_display()._sync_num_column(); }
void ScanBridge::_sync_bar_pill() { live_display()._sync_bar_pill(); }

}  // namespace plx_ui
