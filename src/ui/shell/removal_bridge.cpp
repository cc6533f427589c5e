/*
 * Gives the removal, renaming, gathering, undo and restore code its access to the main window, and
 * owns the objects that do this work. Most calls are passed straight to the part of the window in
 * charge, while a few translate data on the way, such as settings, marks and the empty view. Two
 * orders matter across methods: a close parked during a deletion makes the running batch stop, and
 * the undo side is told of the sets before a removal and again after it.
 */
#include "ui/shell/removal_bridge.h"

#include "ui/automation/tray.h"
#include "ui/automation/watch_controller.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "store/saved_results.h"
#include "ui/kit/glide_scroll.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/removal/copy_out.h"
#include "ui/removal/gather_options_dialog.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_progress.h"
#include "ui/review/render.h"
#include "ui/review/review_host.h"
#include "ui/review/selection.h"
#include "ui/review/summary.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/main_window.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/review_bridge.h"
#include "ui/shell/undo_bridge.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>

namespace plx_ui {

// The notes store gets its file access as three functions: load, save and a test whether the file
// exists. The path is worked out at each test and not fixed when the window is built.
WindowNotes::WindowNotes()
    : saved(NotesIo{[] { return plx_persist::load_notes(); },
                    [](const QMap<QString, QString>& notes) { return plx_persist::save_notes(notes); },
                    [] { return QFileInfo::exists(plx_const::NOTES_PATH()); }}) {}

// Members are initialised in the order of their declaration, not of this list. The renamer, the
// gatherer and the restore take *road_, so road_ has to be declared ahead of them.
RemovalBridge::RemovalBridge(MainWindow& window, WindowNotes& notes)
    : w_(window), notes_(notes), stacks_(&window.files_epoch()),
      progress_(std::make_unique<RemovalProgressDisplay>(&window, &window)),
      road_(std::make_unique<RemovalRoad>(window.results, *this)),
      renamer_(std::make_unique<Renamer>(window.results, *this, *road_)),
      gatherer_(std::make_unique<Gatherer>(window.results, *this, *road_)),
      undo_(std::make_unique<UndoBridge>(window, *this)),
      restore_(std::make_unique<QuarantineRestore>(window.results, *road_, *this, window)) {
    // A close parked while files go stops the batch after the current file.
    progress_->set_stop_requested([this] { return !close_when_idle_.isEmpty(); });
}

// Defaulted in the source file, where the owned types are complete, as unique_ptr needs in order
// to delete them.
RemovalBridge::~RemovalBridge() = default;

// Returns false when no deletion is running, and the caller can go on closing. Otherwise it keeps
// the given text and returns true. The text doubles as the stop signal polled by the progress
// display, so it must not be empty: an empty one would park nothing.
bool RemovalBridge::park_close_if_busy(const QString& what) {
    if (!w_.results._deleting) return false;
    close_when_idle_ = what;
    return true;
}

// ---- The window and its settings ---------------------------------------------------------------

QWidget* RemovalBridge::road_parent() { return &w_; }
Asker& RemovalBridge::road_asker() { return w_.box_asker(); }
ToastHost& RemovalBridge::road_toasts() { return w_; }

// Collects a snapshot from the settings attributes, the options, the lists and the delete target.
// Later changes in the window do not reach a copy already handed out.
RoadSettings RemovalBridge::road_settings() const {
    RoadSettings s;
    const WindowSettingsAttrs& a = w_._settings_attrs();
    s.confirm_delete = a._confirm_delete;
    s.cloud_warn = a._cloud_warn;
    s.backup_zip = a._backup_zip;
    s.prevent_sleep = a._prevent_sleep;
    s.secure_delete = w_.opts._secure_delete;
    s.keep_tree = w_.opts._keep_tree;
    s.clash_skip = w_.opts._clash_skip;
    s.follow_links = w_.opts._scan_follow_links;
    s.del_target = w_._del_target();
    s.move_dest = w_.lists.move_dest;
    return s;
}

void RemovalBridge::set_del_target(int route) { w_._set_del_target(route); }
void RemovalBridge::set_move_dest(const QString& folder) { w_.lists.move_dest = folder; }
// Hands out the live list, so edits through the pointer change the window's own; folders() and
// protected_dirs() return copies.
QStringList* RemovalBridge::recent_dests() { return &w_.lists.recent_dests; }
QStringList RemovalBridge::folders() const { return w_.lists.folders; }
// A saved scan being read holds removals back as an export does.
bool RemovalBridge::_exporting() const { return w_._exporting() || w_._saved_scan_loading(); }
bool RemovalBridge::_deep_refine_pending() const { return w_.scan_control().live._deep_refine_pending; }
// Covers the scan itself; a pending deep check is reported separately above.
bool RemovalBridge::_scan_running() const { return w_._scan_in_progress(); }
bool RemovalBridge::_auto_mode_on() const { return w_.review_bridge()._auto_checked(); }
QString RemovalBridge::_keep_rule_key() const { return w_._keep_rule_key(); }
bool RemovalBridge::_path_is_protected(const QString& path) { return w_._path_is_protected(path); }
QStringList RemovalBridge::protected_dirs() const { return w_.lists.protected_dirs; }
QString RemovalBridge::pick_folder(const QString& caption, const QString& start) {
    return w_.pick_folder(&w_, caption, start);
}
// The window is the timer's context object: if it is destroyed before the delay ends, the function
// is not run.
void RemovalBridge::later(int ms, std::function<void()> fire) { QTimer::singleShot(ms, &w_, std::move(fire)); }

// ---- Marks ---------------------------------------------------------------------------------------

bool RemovalBridge::_auto_data_tail_ok() { return w_.selection()._auto_data_tail_ok(); }
void RemovalBridge::stop_render_timer() {
    if (QTimer* t = w_.render_controller()._render_timer) t->stop();
}
bool RemovalBridge::_render_remaining_pages() { return w_._render_remaining_pages(); }
void RemovalBridge::_materialize_slots() { w_.render_controller()._materialize_slots(true); }
void RemovalBridge::_quiesce_thumbnails() { w_._quiesce_thumbnails(); }
std::vector<SetCardView*> RemovalBridge::set_cards() { return w_.render_controller().live_cards(); }

// Entries of the automatic tail that carry no photo are dropped, so the caller gets no null
// pointers.
plx_models::PhotoList RemovalBridge::_auto_tail_removals() {
    plx_models::PhotoList out;
    for (const InfoRef& r : w_.selection()._auto_tail_removals())
        if (r.info) out.push_back(r.info);
    return out;
}

// Clears marks in two sweeps and returns how many it dropped. The first removes the paths from the
// stored marks by their exact text; the second unticks files on cards, comparing normalised keys
// so that two spellings of one path still match.
int RemovalBridge::_forget_marks_of(const QStringList& paths) {
    QSet<QString> keys;
    for (const QString& p : paths) keys.insert(plx_const::normpath_key(p));
    int dropped = 0;
    // A path listed twice counts once here, as the second remove finds nothing.
    for (const QString& p : paths)
        if (w_.results._marks_all.remove(p)) ++dropped;
    // Only cards that are live at the moment can be unticked. Marks of sets without a card are
    // reached by the sweep above alone.
    for (SetCardView* card : set_cards())
        for (FileCardView* f : card->file_card_views())
            if (f && f->record() && f->is_selected() && keys.contains(plx_const::normpath_key(f->record()->path))) {
                // Reached only for selected files, so an unmarked file is neither touched nor
                // counted.
                f->set_selected(false);
                ++dropped;
            }
    return dropped;
}

RemovalProgress* RemovalBridge::removal_progress() { return progress_.get(); }
plx_cache::PreferenceDB* RemovalBridge::_pref_store() { return w_._pref_store(); }
void RemovalBridge::_refresh_learn_weights() { static_cast<SettingsWindowHost&>(w_)._refresh_learn_weights(); }

void RemovalBridge::sync_undo_buttons(bool can_undo, bool can_redo) { sync_window_undo_buttons(w_, can_undo, can_redo); }
void RemovalBridge::undo_last() { undo_->controller().undo_last(); }
void RemovalBridge::_undo_if_still_top(const BatchPtr& batch) { undo_->controller()._undo_if_still_top(batch); }
void RemovalBridge::_remember_for_readd(const plx_models::PhotoList& infos) {
    undo_->controller()._remember_for_readd(infos);
    // Called with the batch just pushed, before its files leave the sets.
    undo_->note_sets_before_removal();
}

// Turns the road's items into plain cards and starts the copy or move out. Items without a photo
// are skipped, so fewer cards than items may go on, and protection is looked up now, not taken
// from an earlier state.
void RemovalBridge::_save_out(const std::vector<RoadItem>& items, const QString& verb, const QString& dest) {
    std::vector<PlainCard> cards;
    cards.reserve(items.size());
    for (const RoadItem& item : items)
        if (item.info) cards.push_back({item.info, w_._path_is_protected(item.info->path)});
    SaveOutContext ctx;
    // The context borrows pointers to this bridge's members and the window, so they have to stay
    // alive for as long as it is used.
    ctx.stacks = &stacks_;
    ctx.host = undo_.get();
    ctx.room = road_.get();
    ctx.asker = &w_;
    ctx.parent = &w_;
    ctx.naming = DestinationNaming{w_.lists.folders, w_.opts._keep_tree, w_.opts._clash_skip};
    // The qualified name is needed: inside the class, plain _save_out would find this member and
    // hide the free function.
    plx_ui::_save_out(cards, verb, dest, ctx);
}

// ---- Receipt, rendering and the empty views --------------------------------------------------------

std::pair<QString, std::optional<long long>> RemovalBridge::last_removal() const {
    const SummaryController& summary = w_.summary();
    return {summary._last_removal, summary._last_removal_at};
}
// Text and time stamp are replaced together, so a receipt never keeps the stamp of the one before.
// An empty stamp is stored as such.
void RemovalBridge::set_last_removal(const QString& text, std::optional<long long> stamp) {
    SummaryController& summary = w_.summary();
    summary._last_removal = text;
    summary._last_removal_at = stamp;
}
void RemovalBridge::_update_summary() { w_._update_summary(); }
void RemovalBridge::_restate_hero_for_view() { w_._restate_hero_for_view(w_.results.current_groups); }
void RemovalBridge::_render_all() { w_.render_controller()._render_all(); }
void RemovalBridge::_run_after_render(std::function<void()> fn) { w_.render_controller()._run_after_render(std::move(fn)); }
void RemovalBridge::_clear_results() { w_._clear_results(); }

// Sets the headline first, then fills the empty area with icon, text and, on request, one button
// for adding a folder.
void RemovalBridge::show_empty_view(const EmptyView& view) {
    ReviewBridge& chrome = w_.review_bridge();
    chrome._set_hero(view.headline, view.sub);
    EmptyState state;
    state.icon = view.icon;
    state.text = view.text;
    if (view.add_folder_button) {
        // The button's action captures the window and not this bridge, so it does not depend on
        // the bridge's lifetime.
        MainWindow* w = &w_;
        state.actions.push_back({plx_i18n::tr("add_folder_drive"), QStringLiteral("plus"), [w] { w->choose_folder(); }});
    }
    chrome._set_empty(state);
}

void RemovalBridge::_set_results_chrome_visible(bool on) { w_.review_bridge()._set_results_chrome_visible(on); }
void RemovalBridge::_update_stat_pills(bool has_sets) { w_.review_bridge()._update_stat_pills(has_sets); }
void RemovalBridge::rebuild_detect_bar() { w_._rebuild_detect_bar(); }
void RemovalBridge::_update_detect_bar() { w_.review_bridge()._update_detect_bar(); }
void RemovalBridge::hide_batch_bar() { w_.review_bridge()._reset_batch_bar(); }
void RemovalBridge::_update_review() { w_.render_controller()._update_review(); }
std::optional<QString> RemovalBridge::_chip_active() const { return w_.render_controller()._chip_active(); }
void RemovalBridge::_apply_all_filters() { w_._apply_all_filters(); }

// Gives 0, the top of the list, when there is no scroll area or bar.
int RemovalBridge::scroll_value() const {
    const GlideScrollArea* area = w_.central.scroll_area;
    return area && area->verticalScrollBar() ? area->verticalScrollBar()->value() : 0;
}
void RemovalBridge::set_scroll_value(int value) {
    // Qt limits the value to the bar's range: restoring 900 on a list that now scrolls only to 400
    // ends at 400. It is therefore best called once the new content has its height.
    if (GlideScrollArea* area = w_.central.scroll_area; area && area->verticalScrollBar())
        area->verticalScrollBar()->setValue(value);
}

void RemovalBridge::_replay_parked_results() { w_._replay_parked_results(); }
void RemovalBridge::close_window() { w_.close(); }

// Closes what _remember_for_readd() opened: that call records the sets before the files leave,
// this one the sets that remain. The folder watch then gets the same remaining sets as its new
// baseline.
void RemovalBridge::_sync_watch_baseline(const plx_models::SetListPtr& groups) {
    // The road's pruning ends here, with the duplicate sets it left.
    undo_->note_sets_after_removal(groups);
    w_.watch_control()._sync_watch_baseline(groups);
}
// Runs the dialog over the main window and returns the user's answer to the road.
ConfirmAnswer RemovalBridge::_confirm_removal(const ConfirmRequest& request) {
    return run_confirm_dialog(&w_, request);
}

void RemovalBridge::_force_quit() { w_._force_quit(); }

// ---- Renaming and gathering -------------------------------------------------------------------------

void RemovalBridge::_show_warning(const QString& text, const QString& action_label, std::function<void()> action) {
    w_._show_warning(text, action_label, action);
}
void RemovalBridge::_withdraw_warning(const QString& text) { w_.notices()._withdraw_warning(text); }
// The side panel's toolbox pane is refreshed so that it follows the change in quarantine.
void RemovalBridge::_quarantine_changed() { w_.side_panel()._refresh_toolbox_pane(); }
bool RemovalBridge::bulk_begin(int total, bool dangerous) { return w_._bulk_bar_begin(total, false, dangerous); }
void RemovalBridge::bulk_step(int done) { w_._bulk_bar_step(done); }
void RemovalBridge::bulk_end(const char* key, int n) { w_._bulk_bar_end(key, n); }
// Qualified to reach the free function. The window is passed three times because it serves as two
// hosts and as the parent; nullopt means that there is no path to use.
std::optional<QString> RemovalBridge::ask_new_zip_path() { return plx_ui::_ask_new_zip_path(w_, w_, &w_); }
std::optional<std::pair<QString, QString>> RemovalBridge::_ask_consolidate_options(bool all_archived) {
    return run_gather_options_dialog(&w_, all_archived);
}
// Stays true after a scheduled scan has ended, as long as the last scan was a scheduled one, so
// work that follows it still counts as scheduled.
bool RemovalBridge::_scheduled_scan_context() const {
    return w_.sched._sched_scan_active || w_.tray_control()._last_scan_was_scheduled();
}
// A hidden window counts as away only after it has been shown once, which keeps a window still
// starting up from being taken for one in the tray. A minimised window counts in either case.
bool RemovalBridge::_window_away() const {
    return (w_.notices()._shown_once && w_.isHidden()) || w_.isMinimized();
}
// True as soon as at least one scan root is recorded as lost.
bool RemovalBridge::_scan_roots_lost() const { return !w_.scan_control().live._scan_roots_lost.isEmpty(); }
// Passes the question on to the gatherer, which is built on the same road and results as the
// removal that led here.
void RemovalBridge::_offer_consolidate_after_delete(int removed, bool may_ask) {
    gatherer_->_offer_consolidate_after_delete(removed, may_ask);
}

}  // namespace plx_ui
