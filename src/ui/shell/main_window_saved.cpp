// Saved scans: the window as SavedScans's host, and the routines that forward
// to it (the save and open actions, the recent menu, the crash offer).

#include "ui/shell/main_window.h"

#include "ui/automation/saved_scans.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/arrival.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/notes_store.h"
#include "ui/review/regroup.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/scan_bridge.h"

#include <QMenu>
#include <QSlider>

namespace plx_ui {

// Lets the saved-scan routines work on the window. The bridge owns the SavedScans object and
// answers its host calls from the window's state and controllers, and it is itself a child of the
// window, which deletes it. The first call of saved_scans() makes the bridge, and the save, open,
// recent-menu and crash-recovery routines go through that accessor. Only _saved_scan_loading looks
// at the bridge without making one.
class SavedScansBridge final : public QObject, public SavedScansHost {
public:
    SavedScansBridge(MainWindow& w, SavedScansSeams seams) : QObject(&w), w_(w), control_(*this, std::move(seams)) {}
    SavedScans& control() { return control_; }

    QWidget* _box_parent() override { return &w_; }
    Asker& _asker() override { return w_.box_asker(); }
    Picker& _picker() override { return w_; }
    ToastHost& _toasts() override { return w_; }
    ResultModel& _results() override { return w_.results; }
    SavedNotes& _saved_notes() override { return w_.saved_notes(); }
    QStringList& _saved_scans() override { return w_.lists.saved_scans; }
    bool _save_settings() override { return w_._save_settings(); }
    QMenu* _recent_scans_menu() override { return w_.top._recent_scans_menu; }
    void _show_warning(const QString& text) override { w_._show_warning(text); }
    bool _last_exit_clean() const override { return w_.look._last_exit_clean; }

    // One reason is enough. The scanning flag and the running worker are tested separately, so the
    // results still count as busy when only one of the two is set.
    bool _results_busy() const override {
        return w_.scan._scanning || w_._scan_worker_running() || w_._busy_worker_set() || w_._removal_in_progress();
    }
    // No value means that there is no slider, which a caller can tell apart from any real
    // position.
    std::optional<int> _slider_value() const override {
        if (const QSlider* slider = w_.scan_model.slider) return slider->value();
        return std::nullopt;
    }
    // The duplicate sets win whenever there are any. With none, the sets currently shown stand in,
    // so the list is empty only when both are.
    SetListPtr _report_groups() override {
        if (!w_.results._dup_groups->empty()) return w_.results._dup_groups;
        return w_.results.current_groups;
    }

    // Ends the scan's display, clears the results and then has the undo side forget the earlier
    // sets, since each of the three keeps its own hold on the old result.
    void _take_down_results() override {
        w_.scan_control()._scan_finished_ui();
        w_._clear_results();
        w_.removal_bridge().undo().forget_sets_before();
    }
    // The loaded sets become the watch's baseline; a file saved from an
    // incomplete scan is no baseline, so the next check is adopted silently.
    void _sync_watch_baseline(const SetListPtr& groups, bool pending) override {
        w_.review_bridge()._sync_watch_baseline(groups);
        // The mark is only ever raised here: a call with pending false leaves an earlier mark
        // standing.
        if (pending) w_.watch._watch_baseline_pending = true;
    }
    // The pending strength is dropped first, so the button is synced with no change waiting.
    void _forget_strength_change() override {
        w_.refine_bridge().regroup()._pending_sim.reset();
        w_.scan_bridge()._sync_apply_strength_btn();
    }
    void _reset_view_and_marks() override {
        w_.arrival()._reset_view_to_duplicates(true);
        // Marks to restore are held in two places, the render controller and the window's own
        // render state. Clearing just one could carry old marks over to the loaded sets.
        w_.render_controller()._marks_to_restore.clear();
        w_.render._marks_to_restore.clear();
    }
    void _set_result_hero(const SetListPtr& groups, const QString& sub) override {
        w_._set_result_hero(groups, {}, sub);
    }
    void _show_loaded_sets() override {
        if (w_.central.empty_wrap) w_.central.empty_wrap->hide();
        w_._update_stat_pills(w_.results.current_groups);
        w_.render_controller()._render_all();
    }
    void _run_after_render(std::function<void()> fn) override {
        w_.render_controller()._run_after_render(std::move(fn));
    }
    // Reaches live cards only. A card is matched by the note key of its set's first member, and
    // one without an entry keeps the note it has, so an empty map changes nothing.
    void _give_card_notes(const QHash<QString, QString>& notes) override {
        for (SetCardView* card : w_.render_controller().live_cards()) {
            const plx_models::PhotoSet* set = card ? card->group() : nullptr;
            if (!set || set->empty() || !set->members.front()) continue;
            const auto found = notes.constFind(SavedNotes::_note_key(set->members.front()->path));
            if (found != notes.constEnd()) card->set_note(*found);
        }
    }

private:
    // Must stay declared before control_: members are built in this order, and SavedScans is
    // handed the bridge while it is being built, when a host call would already need w_.
    MainWindow& w_;
    SavedScans control_;
};

SavedScans& MainWindow::saved_scans() {
    if (!saved_scans_) {
        SavedScansSeams seams;
        // The hook can change the seams only before the bridge is made. Once it exists, later
        // calls skip this block.
        if (seams_.saved_scans) seams_.saved_scans(seams);
        saved_scans_ = new SavedScansBridge(*this, std::move(seams));
    }
    return saved_scans_->control();
}

void MainWindow::_save_results_action() { saved_scans()._save_results_action(); }
void MainWindow::_load_results_action(const std::optional<QString>& path, bool confirm) {
    saved_scans()._load_results_action(path, confirm);
}
void MainWindow::_fill_recent_scans_menu() { saved_scans()._fill_recent_scans_menu(); }
void MainWindow::_offer_crash_recovery() { saved_scans()._offer_crash_recovery(); }
bool MainWindow::_saved_scan_loading() const { return saved_scans_ && saved_scans_->control().loading(); }

}  // namespace plx_ui
