#pragma once
// The undo and redo stacks of the window: every operation that changed the
// user's files pushes one batch; undo takes the newest. Batches are shared
// and compared by identity (the same batch object, never equal contents).
// GUI thread.

#include "ui/services/delete_batch.h"

#include <memory>
#include <vector>

namespace plx_ui {

class FilesEpoch;

inline constexpr int _UNDO_DEPTH = 20;

using BatchPtr = std::shared_ptr<DeleteBatch>;

class UndoStacks {
public:
    explicit UndoStacks(FilesEpoch* epoch = nullptr) : epoch_(epoch) {}
    void set_epoch(FilesEpoch* epoch) { epoch_ = epoch; }

    // Bumps the files epoch, pushes the batch with the time now (wall
    // seconds) and keeps the newest _UNDO_DEPTH; answers the batch. A batch
    // with nothing to put back (every file erased for good) is not pushed:
    // the answer is null.
    BatchPtr _push_undo(BatchPtr batch, double now);
    void _note_files_changed();

    const std::vector<BatchPtr>& undo_stack() const { return undo_; }
    const std::vector<double>& _undo_times() const { return undo_times_; }
    std::vector<BatchPtr>& redo_stack() { return redo_; }
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // Takes the newest batch off the undo stack (with its time), or null.
    BatchPtr pop_undo();
    // Removes this very batch from either stack; false when it is on neither.
    bool forget(const BatchPtr& batch);

private:
    FilesEpoch* epoch_;
    std::vector<BatchPtr> undo_;
    std::vector<double> undo_times_;
    std::vector<BatchPtr> redo_;
};

}  // namespace plx_ui
