/*
 * Carries an undo or redo from the controller into the window's result model, and its outcome back
 * to the buttons and messages. A removal first has its lists noted, then the road takes the files
 * out, then the list it left is noted too; comparing that last pointer with the model's later
 * tells whether the sets are still those of that removal. When files come back, append_scanned has
 * to put their records into the scanned list before regroup_after_readd groups it again. The
 * model's _deleting and _removing flags, shared with the removal road, mark the time an undo runs.
 */
#include "ui/shell/undo_bridge.h"

#include "core/digest.h"
#include "core/log.h"
#include "core/probes.h"
#include "pipeline/regroup_worker.h"
#include "ui/kit/host/asker.h"
#include "ui/review/arrival.h"
#include "ui/review/render.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/services/path_keys.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/removal/removal_progress.h"
#include "ui/shell/removal_bridge.h"
#include "ui/review/regroup.h"
#include "ui/shell/refine_bridge.h"
#include "ui/shell/review_bridge.h"

#include <QPushButton>

#include <unordered_set>

namespace plx_ui {

using plx_const::normpath_key;

void sync_window_undo_buttons(MainWindow& w, bool can_undo, bool can_redo) {
    if (w.top.undo_btn) w.top.undo_btn->setEnabled(can_undo);
    if (w.top.redo_btn) w.top.redo_btn->setEnabled(can_redo);
    SummaryController& summary = w.summary();
    // The total passed is the one the summary already holds, so the marked figure stays as it was
    // while the slot is worked out again.
    summary._sync_footer_slot(summary._foot_marked_total);
    w.side_panel()._refresh_undo_rows();
}

// The controller is handed *this while the bridge is still being built. w_ and removal_ are
// declared before it and already bound; inside_road_ and sets_before_ come after it, so the
// controller's constructor must not call back into anything that uses them.
UndoBridge::UndoBridge(MainWindow& window, RemovalBridge& removal)
    : w_(window), removal_(removal), controller_(removal.undo_stacks(), *this) {}

// The regroup a re-add started belongs to the window's regroup controller,
// which stops and waits for it when it goes.
UndoBridge::~UndoBridge() = default;

// ---- Guards and keep-awake -------------------------------------------------------------------

bool UndoBridge::_removal_loop_running() const { return w_.results._removal_loop_running(); }
bool UndoBridge::_scan_running() const { return w_._scan_in_progress(); }
bool UndoBridge::prevent_sleep() const { return w_._settings_attrs()._prevent_sleep; }
bool UndoBridge::_path_is_protected(const QString& path) { return w_._path_is_protected(path); }

// ---- Window chrome -----------------------------------------------------------------------------

RemovalProgress& UndoBridge::undo_progress() { return removal_.progress_display(); }

// Starts and ends must come in pairs. An undo on its own finds _deleting false, so its end lowers
// both flags and replays what was parked; one inside a road finds it true, and its end lowers only
// _removing. A second start before the end would take its own _deleting for a road's and leave it
// raised.
void UndoBridge::set_undo_running(bool running) {
    ResultModel& m = w_.results;
    if (running) {
        // An undo the removal road itself asks for (its disk-full box) runs
        // inside the road, which clears its own flag and replays at its end.
        inside_road_ = m._deleting;
        m._deleting = true;
        m._removing = true;
        return;
    }
    // An end that finds _removing already down does nothing, so a repeated call neither replays
    // twice nor lowers a flag that a road raised.
    if (!m._removing) return;
    m._removing = false;
    if (inside_road_) return;
    // Lowered before the replays, which therefore start with neither flag raised.
    m._deleting = false;
    // What arrived meanwhile, then a close asked meanwhile, as after a removal.
    removal_._replay_parked_results();
    removal_.road()._replay_parked_close();
}

// The slot is synced after the record is emptied, because the receipt is part of what decides
// whether the footer shows Undo.
void UndoBridge::clear_last_removal() {
    removal_.set_last_removal({}, std::nullopt);
    SummaryController& summary = w_.summary();
    summary._sync_footer_slot(summary._foot_marked_total);
}

void UndoBridge::sync_undo_buttons(bool can_undo, bool can_redo) { sync_window_undo_buttons(w_, can_undo, can_redo); }
void UndoBridge::toast(const QString& text, const QString& kind) { w_.toast(text, kind); }

void UndoBridge::warning_box(const QString& title, const QString& text) {
    AskRequest box;
    box.icon = QMessageBox::Warning;
    box.title = title;
    box.text = text;
    w_.ask(&w_, box);
}

// ---- Files that moved ------------------------------------------------------------------------------

void UndoBridge::_repoint_after_rename(const QString& old_path, const QString& new_path) {
    removal_.renamer()._repoint_after_rename({{old_path, new_path}});
}

void UndoBridge::_follow_moved_paths(const std::vector<std::pair<QString, QString>>& moves) {
    removal_.road()._follow_moved_paths(moves);
}

int UndoBridge::_forget_marks_of(const QStringList& paths) { return removal_._forget_marks_of(paths); }

// ---- The results -------------------------------------------------------------------------------------

PrunedStores UndoBridge::pruned_stores() {
    // These are addresses inside the road and the model, not copies: a change made through them
    // changes the stores themselves, and they must not be kept beyond the life of either.
    ResultModel& m = w_.results;
    return {&removal_.road().pruned().fp_pruned, &m._false_positive_sets, &m._false_positive_infos, &m._removed_paths};
}

// Moves rows a removal set aside back into the junk list and returns how many were added. With
// three keys set aside, one whose file is not on disk, one already listed and one neither,
// junk_keys receives three keys, two lose their removed mark, and the result is 1.
int UndoBridge::restore_junk_rows(const QSet<QString>& keys, QSet<QString>* junk_keys) {
    ResultModel& m = w_.results;
    QHash<QString, CleanupRow>& set_aside = removal_.road().pruned().junk_pruned;
    if (set_aside.isEmpty()) return 0;
    QSet<QString> listed;
    for (const CleanupRow& row : m.cleanup_junk) listed.insert(normpath_key(row.path));
    QSet<QString> back_keys;
    int back = 0;
    for (const QString& key : keys) {
        const auto it = set_aside.find(key);
        if (it == set_aside.end()) continue;
        // Reported before the file is looked for, so the caller learns that a key belongs to a
        // junk row even when the row cannot come back yet.
        if (junk_keys) junk_keys->insert(key);
        // Without a file the row stays set aside, and a later call can still bring it back.
        if (!plx_platform::entry_status(it->path, false)) continue;
        // Copied first, since the erase ends the life of the entry the iterator points to.
        const CleanupRow row = *it;
        set_aside.erase(it);
        back_keys.insert(key);
        // A listed row is not added twice, but its key is already in back_keys, so its path still
        // leaves _removed_paths.
        if (listed.contains(key)) continue;
        m.cleanup_junk.push_back(row);
        listed.insert(key);
        ++back;
    }
    if (!back_keys.isEmpty())
        m._removed_paths.removeIf([&](const QString& p) { return back_keys.contains(normpath_key(p)); });
    return back;
}

bool UndoBridge::has_scanned_infos() const { return w_.results.scanned_infos && !w_.results.scanned_infos->empty(); }
bool UndoBridge::sets_shown() const { return w_.results.current_groups && !w_.results.current_groups->empty(); }

// Rebuilds the scanned list with the returning records in their scan places. With a scan order of
// A B C D, a list of A D and B coming back, the result is A B D. Both scanned_infos and
// _scan_order must be set, as they are dereferenced without a test.
void UndoBridge::append_scanned(const plx_models::PhotoList& infos) {
    ResultModel& m = w_.results;
    using Record = const plx_models::PhotoInfo*;
    std::unordered_set<Record> wanted;
    wanted.reserve(m.scanned_infos->size() + infos.size());
    QSet<QString> known;
    known.reserve(qsizetype(m.scanned_infos->size()));
    for (const plx_models::PhotoPtr& p : *m.scanned_infos)
        if (p) {
            known.insert(p->path);
            wanted.insert(p.get());
        }
    plx_models::PhotoList back;
    // Paths decide what is new: a path already listed, or given twice, adds nothing, and the
    // record met first stays.
    for (const plx_models::PhotoPtr& p : infos)
        if (p && !known.contains(p->path)) {
            known.insert(p->path);
            wanted.insert(p.get());
            back.push_back(p);
        }
    // The records that stay and those that come back in the scan's own
    // order: grouped again, the same files meet in the same order and make
    // the same sets, members and keepers. Records the scan's list does not
    // hold follow in the order they had.
    auto all = std::make_shared<plx_models::PhotoList>();
    all->reserve(wanted.size());
    std::unordered_set<Record> placed;
    placed.reserve(wanted.size());
    // Here records match by address, not by path. A new record for a scanned path is therefore not
    // found in the scan order and is placed by the loop below. The insert's result keeps a record
    // from being added twice.
    for (const plx_models::PhotoPtr& p : *m._scan_order)
        if (p && wanted.contains(p.get()) && placed.insert(p.get()).second) all->push_back(p);
    for (const plx_models::PhotoList* list : {static_cast<const plx_models::PhotoList*>(m.scanned_infos.get()),
                                              static_cast<const plx_models::PhotoList*>(&back)})
        for (const plx_models::PhotoPtr& p : *list)
            if (p && placed.insert(p.get()).second) all->push_back(p);
    // A new list replaces the former one instead of editing it, so another holder of the shared
    // pointer still sees its contents unchanged.
    m.scanned_infos = std::move(all);
    m._note_files_changed();
}

void UndoBridge::regroup_after_readd() {
    ResultModel& m = w_.results;
    m._regroup_edges.reset();
    if (m._review_view) {
        m._review_view.reset();
        w_.view_controller()._sync_view_switch();
    }
    // The view and the edges above are dropped even when no regroup can start from here.
    if (!has_scanned_infos() || _scan_running()) return;
    // Still the sets a removal left: the regroup follows the sets from
    // before it, and the labelled and edited-copy sets it took out come
    // back, less files that are still away.
    SetListPtr layout;
    // Searched from the newest, comparing list pointers, not contents. If two removals left L1 and
    // then L2 and the model shows L2, the second entry matches and its earlier list becomes the
    // layout. If the model shows some other list, nothing matches, the layout stays null and the
    // other two lists are left alone.
    for (auto it = sets_before_.rbegin(); it != sets_before_.rend(); ++it)
        if (it->left && it->left == m._dup_groups && !it->batch.expired()) {
            layout = it->dup_groups;
            m._related_snapshot = m._drop_removed(it->related_snapshot);
            m._ai_extra_groups = m._drop_removed(it->edited_copy_sets);
            break;
        }
    w_.refine_bridge().regroup()._do_regroup(std::nullopt, std::move(layout));
}

// The batch has to be on the undo stack already; with an empty stack nothing is noted. A batch
// noted before, as when it is redone, has its old entry replaced. Only a weak pointer to it is
// kept, so an entry does not keep its batch alive and is swept out once the batch is gone.
void UndoBridge::note_sets_before_removal() {
    std::erase_if(sets_before_, [](const SetsBefore& s) { return s.batch.expired(); });
    const UndoStacks& stacks = removal_.undo_stacks();
    if (!stacks.can_undo()) return;
    const BatchPtr& batch = stacks.undo_stack().back();
    std::erase_if(sets_before_, [&](const SetsBefore& s) { return s.batch.lock() == batch; });
    const ResultModel& m = w_.results;
    sets_before_.push_back({batch, m._dup_groups, m._ai_extra_groups, m._related_snapshot, nullptr});
    // No deeper than the undo stack can reach.
    while (sets_before_.size() > std::size_t(_UNDO_DEPTH)) sets_before_.erase(sets_before_.begin());
}

void UndoBridge::forget_sets_before() {
    // The pointers are moved out before the clear, which could otherwise drop the last reference
    // and destroy large lists on this thread.
    HeldLists held;
    for (SetsBefore& s : sets_before_)
        for (SetListPtr* list : {&s.dup_groups, &s.edited_copy_sets, &s.related_snapshot, &s.left})
            if (*list) held.push_back(std::move(*list));
    sets_before_.clear();
    release_elsewhere(std::move(held));
}

// Fills in the newest entry once. A call with nothing noted, or with the list already recorded,
// changes nothing, so a later list cannot pass for the one the removal left.
void UndoBridge::note_sets_after_removal(const SetListPtr& dup_groups) {
    if (!sets_before_.empty() && !sets_before_.back().left) sets_before_.back().left = dup_groups;
}

plx_workers::RegroupWorker* UndoBridge::regroup_running() const {
    plx_workers::RegroupWorker* worker = w_.refine_bridge().regroup().regroup_worker.data();
    return worker && worker->isRunning() ? worker : nullptr;
}

bool abort_window_regroup(MainWindow& w) { return w.refine_bridge().regroup()._abort_regroup(); }

void UndoBridge::refresh_result_tabs() { w_.view_controller()._sync_view_switch(); }

void UndoBridge::apply_redone(const QStringList& paths) {
    // Noted before the road takes the files out; afterwards the lists would already lack them.
    note_sets_before_removal();
    removal_.road()._apply_and_render(paths);
}

void UndoBridge::batch_undone(const std::shared_ptr<DeleteBatch>& batch) {
    removal_.road().take_back_lesson(batch);
    removal_.gatherer().withdraw_after_delete_offer();
}

void UndoBridge::batch_redone(const std::shared_ptr<DeleteBatch>& batch) { removal_.road().teach_lesson_again(batch); }

// ---- The window's undo and redo ---------------------------------------------------------------------

void MainWindow::undo_last() { removal_bridge().undo().controller().undo_last(); }
void MainWindow::redo_last() { removal_bridge().undo().controller().redo_last(); }

}  // namespace plx_ui
