#pragma once
// The window's side of undo and redo: UndoHost over MainWindow and the
// removal road, and the window's UndoController. Undo and redo report
// through the window's toasts and message boxes, lend the side panel's bulk
// bar, keep the top bar's Undo and Redo and the footer's Undo in step with
// the stacks, and put files that come back into the results (a regroup of
// the scanned files) or take files redo removed again out of them (the
// road's apply step).
//
// GUI thread.

#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"
#include "ui/results/result_model.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace plx_workers {
class RegroupWorker;
}

namespace plx_ui {

class MainWindow;
class RemovalBridge;

class UndoBridge final : public UndoHost {
public:
    UndoBridge(MainWindow& window, RemovalBridge& removal);
    ~UndoBridge() override;

    UndoController& controller() { return controller_; }
    // The regroup the last re-add started, while it runs.
    plx_workers::RegroupWorker* regroup_running() const;

    // ---- UndoHost ----
    bool _removal_loop_running() const override;
    bool _scan_running() const override;
    bool prevent_sleep() const override;
    bool _path_is_protected(const QString& path) override;
    RemovalProgress& undo_progress() override;
    void set_undo_running(bool running) override;
    void clear_last_removal() override;
    void sync_undo_buttons(bool can_undo, bool can_redo) override;
    void toast(const QString& text, const QString& kind) override;
    void warning_box(const QString& title, const QString& text) override;
    void _repoint_after_rename(const QString& old_path, const QString& new_path) override;
    void _follow_moved_paths(const std::vector<std::pair<QString, QString>>& moves) override;
    int _forget_marks_of(const QStringList& paths) override;
    PrunedStores pruned_stores() override;
    int restore_junk_rows(const QSet<QString>& keys, QSet<QString>* junk_keys) override;
    bool has_scanned_infos() const override;
    bool sets_shown() const override;
    void append_scanned(const plx_models::PhotoList& infos) override;
    void regroup_after_readd() override;
    void refresh_result_tabs() override;
    void apply_redone(const QStringList& paths) override;
    void batch_undone(const std::shared_ptr<DeleteBatch>& batch) override;
    void batch_redone(const std::shared_ptr<DeleteBatch>& batch) override;

    // ---- The sets from before a removal ----
    // A removal (or a redo) whose batch is the newest on the undo stack is
    // about to take its files out of the sets: the lists as they are now are
    // kept with the batch.
    void note_sets_before_removal();
    // It took them out: `dup_groups` is the list it left.
    void note_sets_after_removal(const SetListPtr& dup_groups);
    // A new result (a scan or a loaded scan): what was kept goes, freed on
    // another thread as the model's own lists are.
    void forget_sets_before();

private:
    // The lists a removal found and the duplicate sets it left. While the
    // model still shows that list, nothing else has changed the sets since,
    // and an undo's regroup follows the sets from before.
    struct SetsBefore {
        std::weak_ptr<DeleteBatch> batch;
        SetListPtr dup_groups, edited_copy_sets, related_snapshot;
        SetListPtr left;   // null until the removal was applied
    };
    MainWindow& w_;
    RemovalBridge& removal_;
    UndoController controller_;
    bool inside_road_ = false;   // the running undo began inside a removal road
    std::vector<SetsBefore> sets_before_;   // oldest first
};

// Stops the window's regroup (its sets never arrive); true when one ran.
bool abort_window_regroup(MainWindow& window);

// The top bar's Undo and Redo enabled by their stacks, and the footer's
// Undo shown by the receipt and the undo stack.
void sync_window_undo_buttons(MainWindow& window, bool can_undo, bool can_redo);

}  // namespace plx_ui
