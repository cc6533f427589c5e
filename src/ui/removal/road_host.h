#pragma once
// What the removal road needs of the window beyond the result model: the
// removal settings, the marks in display order, the questions, the undo
// stacks, the footer's receipt, rendering and the empty views, and a parked
// close. The window answers every call (none has a default: a window that
// forgets one does not compile); tests fake it.
//
// GUI thread.

#include "core/models.h"
#include "ui/removal/undo_stacks.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_cache {
class PreferenceDB;
}

namespace plx_ui {

class Asker;
class FileCardView;
class RemovalProgress;
class SavedNotes;
class SetCardView;
class ToastHost;

// One file the road is asked to remove: its record and, when it has one on
// screen, its file card (guarded: a card deleted meanwhile reads as none).
struct RoadItem {
    plx_models::PhotoPtr info;
    FileCardView* view = nullptr;
    QPointer<QWidget> widget;
    FileCardView* card() const { return widget ? view : nullptr; }
};
RoadItem road_item(FileCardView* card);
RoadItem road_item(plx_models::PhotoPtr info);

// The removal settings as the road reads them.
struct RoadSettings {
    bool confirm_delete = true;
    bool cloud_warn = true;
    bool backup_zip = false;
    bool secure_delete = false;
    bool prevent_sleep = true;
    int del_target = 0;   // 0 bin, 1 move to a folder, 2 hard link
    QString move_dest;
    bool keep_tree = false;
    bool clash_skip = false;
    bool follow_links = false;   // scans follow linked folders
};

// What the confirmation is shown and what it hands back.
struct ConfirmRequest {
    const std::vector<RoadItem>* items = nullptr;
    QString kind;                   // bin, quarantine, folder, link
    std::optional<QString> dest;    // the move route's destination
    bool singles = false;
};
struct ConfirmAnswer {
    bool accepted = false;
    // Indices into the request's items that the user left ticked; nothing: all.
    std::optional<std::vector<std::size_t>> kept;
    QString kind;                   // also copy and zip
    QString dest;
    bool zip_first = false;
};

// The views the all-handled state tells apart.
struct EmptyView {
    QString headline;
    QString sub;
    QString icon;           // "search" or "check"
    QString text;
    bool add_folder_button = false;
};

// Runs the removal confirmation window over `parent` for the request and
// reads back what the user settled on (nothing accepted when closed).
ConfirmAnswer run_confirm_dialog(QWidget* parent, const ConfirmRequest& request);

class RemovalHost {
public:
    virtual ~RemovalHost() = default;

    // ---- The window and its settings ----
    virtual QWidget* road_parent() = 0;
    virtual Asker& road_asker() = 0;
    virtual ToastHost& road_toasts() = 0;
    virtual RoadSettings road_settings() const = 0;
    virtual void set_del_target(int route) = 0;
    virtual void set_move_dest(const QString& folder) = 0;
    // The recent destinations, newest first.
    virtual QStringList* recent_dests() = 0;
    virtual QStringList folders() const = 0;
    virtual bool _exporting() const = 0;
    virtual bool _deep_refine_pending() const = 0;
    virtual bool _scan_running() const = 0;
    // Automatic marking: the auto button exists and is checked.
    virtual bool _auto_mode_on() const = 0;
    virtual QString _keep_rule_key() const = 0;
    virtual bool _path_is_protected(const QString& path) = 0;
    // The protected folders (empty folders inside them are never removed).
    virtual QStringList protected_dirs() const = 0;
    // Asks for a folder; empty when none was picked.
    virtual QString pick_folder(const QString& caption, const QString& start) = 0;
    // Runs `fire` after `ms` on the window's event loop.
    virtual void later(int ms, std::function<void()> fire) = 0;

    // ---- Marks ----
    virtual bool _auto_data_tail_ok() = 0;
    virtual void stop_render_timer() = 0;
    // Builds every remaining result page; false when the user stopped it.
    virtual bool _render_remaining_pages() = 0;
    // Rebuilds the virtual slots that carry marks or other state.
    virtual void _materialize_slots() = 0;
    // The live set cards in display order.
    virtual std::vector<SetCardView*> set_cards() = 0;
    virtual plx_models::PhotoList _auto_tail_removals() = 0;
    virtual int _forget_marks_of(const QStringList& paths) = 0;

    // ---- The per-file loop ----
    virtual RemovalProgress* removal_progress() = 0;
    virtual void _quiesce_thumbnails() = 0;
    // Null when the preference store cannot be opened.
    virtual plx_cache::PreferenceDB* _pref_store() = 0;
    virtual void _refresh_learn_weights() = 0;

    // ---- Undo ----
    virtual UndoStacks& undo_stacks() = 0;
    virtual void sync_undo_buttons(bool can_undo, bool can_redo) = 0;
    virtual void undo_last() = 0;
    // The removal toast's Undo: only while `batch` is the newest undo batch.
    virtual void _undo_if_still_top(const BatchPtr& batch) = 0;
    // Keeps the records of files that leave, for undo to put them back.
    virtual void _remember_for_readd(const plx_models::PhotoList& infos) = 0;
    // The confirmation's copy and zip routes: copies out, removes nothing.
    virtual void _save_out(const std::vector<RoadItem>& items, const QString& verb, const QString& dest) = 0;

    // ---- Receipt, rendering and the empty views ----
    virtual std::pair<QString, std::optional<long long>> last_removal() const = 0;
    virtual void set_last_removal(const QString& text, std::optional<long long> stamp) = 0;
    virtual void _update_summary() = 0;
    virtual void _restate_hero_for_view() = 0;
    virtual void _render_all() = 0;
    virtual void _run_after_render(std::function<void()> fn) = 0;
    virtual void _clear_results() = 0;
    virtual void show_empty_view(const EmptyView& view) = 0;
    virtual void _set_results_chrome_visible(bool on) = 0;
    virtual void _update_stat_pills(bool has_sets) = 0;
    // Forgets the detection bar's signature and refreshes it.
    virtual void rebuild_detect_bar() = 0;
    virtual void _update_detect_bar() = 0;
    virtual void hide_batch_bar() = 0;
    virtual void set_suppress_collapse_scroll(bool on) = 0;
    virtual void _update_review() = 0;
    virtual std::optional<QString> _chip_active() const = 0;
    virtual void _apply_all_filters() = 0;
    virtual int scroll_value() const = 0;
    virtual void set_scroll_value(int value) = 0;
    virtual SavedNotes* notes() = 0;
    virtual void _replay_parked_results() = 0;

    // ---- A close parked while the road ran: "close", "quit" or empty ----
    virtual QString close_when_idle() const = 0;
    virtual void clear_close_when_idle() = 0;
    virtual void close_window() = 0;
    virtual void _force_quit() = 0;

    // ---- The folder watch's baseline follows the pruned sets ----
    virtual void _sync_watch_baseline(const plx_models::SetListPtr& groups) = 0;

    // ---- Renaming and gathering ----
    // The warnings strip, with an action when `action_label` is given.
    virtual void _show_warning(const QString& text, const QString& action_label, std::function<void()> action) = 0;
    // Takes a line shown there off again (nothing when it is not listed).
    virtual void _withdraw_warning(const QString& text) = 0;
    // Files left or entered the quarantine folder outside a removal (a
    // restore): what the window shows of it follows.
    virtual void _quarantine_changed() = 0;
    // The side panel's bulk bar lent for `total` steps; false when it is busy.
    virtual bool bulk_begin(int total, bool dangerous) = 0;
    virtual void bulk_step(int done) = 0;
    virtual void bulk_end(const char* key, int n) = 0;
    // Asks for a new ZIP file's path; nothing when cancelled.
    virtual std::optional<QString> ask_new_zip_path() = 0;
    // The gather's options: (destination kind "folder" or "zip", action
    // "move" or "copy"); nothing when cancelled.
    virtual std::optional<std::pair<QString, QString>> _ask_consolidate_options(bool all_archived) = 0;
    // A scheduled scan runs now or ran last.
    virtual bool _scheduled_scan_context() const = 0;
    // The window was shown once and is hidden now (in the tray), or is minimised.
    virtual bool _window_away() const = 0;
    // Scan roots went missing during the last scan.
    virtual bool _scan_roots_lost() const = 0;
    // The gather offer after a removal: a box, or with `may_ask` false (a box
    // was asked already) a line on the warnings strip.
    virtual void _offer_consolidate_after_delete(int removed, bool may_ask) = 0;

    // ---- The confirmation window ----
    virtual ConfirmAnswer _confirm_removal(const ConfirmRequest& request) = 0;
};

}  // namespace plx_ui
