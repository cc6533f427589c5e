#pragma once
// The window's side of the removal road: RemovalHost over MainWindow, the
// road itself, the undo stacks and the window's undo, copying out, a close
// parked while a removal runs, and the saved notes the review's cards read
// and write. The removal receipt lives in the footer's summary.
//
// GUI thread.

#include "ui/removal/gather.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/renamer.h"
#include "ui/removal/road_host.h"
#include "ui/removal/undo_stacks.h"
#include "ui/review/render_host.h"
#include "ui/services/notes_store.h"

#include <memory>

namespace plx_ui {

class MainWindow;
class QuarantineRestore;
class RemovalProgressDisplay;
class UndoBridge;

// The review's notes store over the saved notes.
class WindowNotes final : public NotesStore {
public:
    WindowNotes();
    QHash<QString, QString>& _notes_store() override { return saved._notes_store(); }
    SavedNotes saved;
};

class RemovalBridge final : public RemovalHost {
public:
    RemovalBridge(MainWindow& window, WindowNotes& notes);
    ~RemovalBridge() override;

    RemovalRoad& road() { return *road_; }
    // Renaming the marked copies and gathering the keepers.
    Renamer& renamer() { return *renamer_; }
    Gatherer& gatherer() { return *gatherer_; }
    // The window's undo and redo.
    UndoBridge& undo() { return *undo_; }
    // The window's restore from the quarantine.
    QuarantineRestore& restore() { return *restore_; }
    // A close ("close") or the tray's Exit ("quit") asked for while a
    // removal runs waits for its end: true when it was parked (the caller
    // does nothing more), false when it may go on.
    bool park_close_if_busy(const QString& what);

    // ---- RemovalHost ----
    QWidget* road_parent() override;
    Asker& road_asker() override;
    ToastHost& road_toasts() override;
    RoadSettings road_settings() const override;
    void set_del_target(int route) override;
    void set_move_dest(const QString& folder) override;
    QStringList* recent_dests() override;
    QStringList folders() const override;
    bool _exporting() const override;
    bool _deep_refine_pending() const override;
    bool _scan_running() const override;
    bool _auto_mode_on() const override;
    QString _keep_rule_key() const override;
    bool _path_is_protected(const QString& path) override;
    QStringList protected_dirs() const override;
    QString pick_folder(const QString& caption, const QString& start) override;
    void later(int ms, std::function<void()> fire) override;
    bool _auto_data_tail_ok() override;
    void stop_render_timer() override;
    bool _render_remaining_pages() override;
    void _materialize_slots() override;
    void _quiesce_thumbnails() override;
    std::vector<SetCardView*> set_cards() override;
    plx_models::PhotoList _auto_tail_removals() override;
    int _forget_marks_of(const QStringList& paths) override;
    RemovalProgress* removal_progress() override;
    plx_cache::PreferenceDB* _pref_store() override;
    void _refresh_learn_weights() override;
    UndoStacks& undo_stacks() override { return stacks_; }
    void sync_undo_buttons(bool can_undo, bool can_redo) override;
    std::pair<QString, std::optional<long long>> last_removal() const override;
    void set_last_removal(const QString& text, std::optional<long long> stamp) override;
    void _update_summary() override;
    void _restate_hero_for_view() override;
    void _render_all() override;
    void _run_after_render(std::function<void()> fn) override;
    void _clear_results() override;
    void show_empty_view(const EmptyView& view) override;
    void _set_results_chrome_visible(bool on) override;
    void _update_stat_pills(bool has_sets) override;
    void rebuild_detect_bar() override;
    void _update_detect_bar() override;
    void hide_batch_bar() override;
    void set_suppress_collapse_scroll(bool on) override { suppress_collapse_scroll_ = on; }
    void _update_review() override;
    std::optional<QString> _chip_active() const override;
    void _apply_all_filters() override;
    int scroll_value() const override;
    void set_scroll_value(int value) override;
    SavedNotes* notes() override { return &notes_.saved; }
    void _replay_parked_results() override;
    QString close_when_idle() const override { return close_when_idle_; }
    void clear_close_when_idle() override { close_when_idle_.clear(); }
    void close_window() override;
    void _force_quit() override;
    void _sync_watch_baseline(const plx_models::SetListPtr& groups) override;
    ConfirmAnswer _confirm_removal(const ConfirmRequest& request) override;
    void undo_last() override;
    void _undo_if_still_top(const BatchPtr& batch) override;
    void _remember_for_readd(const plx_models::PhotoList& infos) override;
    void _save_out(const std::vector<RoadItem>& items, const QString& verb, const QString& dest) override;
    void _show_warning(const QString& text, const QString& action_label, std::function<void()> action) override;
    void _withdraw_warning(const QString& text) override;
    void _quarantine_changed() override;
    bool bulk_begin(int total, bool dangerous) override;
    void bulk_step(int done) override;
    void bulk_end(const char* key, int n) override;
    std::optional<QString> ask_new_zip_path() override;
    std::optional<std::pair<QString, QString>> _ask_consolidate_options(bool all_archived) override;
    bool _scheduled_scan_context() const override;
    bool _window_away() const override;
    bool _scan_roots_lost() const override;
    void _offer_consolidate_after_delete(int removed, bool may_ask) override;

    // The removal's progress dialog and bulk bar.
    RemovalProgressDisplay& progress_display() { return *progress_; }

private:
    MainWindow& w_;
    WindowNotes& notes_;
    UndoStacks stacks_;
    std::unique_ptr<RemovalProgressDisplay> progress_;
    std::unique_ptr<RemovalRoad> road_;
    std::unique_ptr<Renamer> renamer_;
    std::unique_ptr<Gatherer> gatherer_;
    std::unique_ptr<UndoBridge> undo_;
    std::unique_ptr<QuarantineRestore> restore_;
    QString close_when_idle_;
    bool suppress_collapse_scroll_ = false;
};

}  // namespace plx_ui
