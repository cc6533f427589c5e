/*
 * Keeps the undo and redo lists and pairs each undo batch with the time it was pushed. Pushing
 * first reports that files changed, then stores the batch and trims the oldest beyond the depth
 * limit. The batch vector and the time vector run in parallel by index, so every removal here
 * takes the same position out of both; the redo list has no times.
 */
#include "ui/removal/undo_stacks.h"

#include "core/log.h"
#include "ui/removal/removal_host.h"

#include <algorithm>

namespace plx_ui {

void UndoStacks::_note_files_changed() {
    if (epoch_) epoch_->note_files_changed();
}

BatchPtr UndoStacks::_push_undo(BatchPtr batch, double now) {
    // Comes before the check for erased batches, because the files changed even when no undo is
    // kept.
    _note_files_changed();
    // Nothing of it can come back (every file erased for good): an Undo
    // offered for it would only say so.
    if (batch && !batch->entries.empty() &&
        std::all_of(batch->begin(), batch->end(),
                    [&](const BatchEntry& e) { return batch->kind_of(e) == BatchEntryKind::Erased; })) {
        PLX_INFO("[undo] not keeping batch %1 for undo — its %2 file(s) were all erased for good", batch->log_batch,
                 batch->size());
        return nullptr;
    }
    undo_.push_back(batch);
    // Stamps stay aligned with the stack, whatever they were before.
    if (undo_times_.size() + 1 > undo_.size())
        undo_times_.erase(undo_times_.begin(), undo_times_.end() - std::ptrdiff_t(undo_.size() - 1));
    while (undo_times_.size() + 1 < undo_.size()) undo_times_.insert(undo_times_.begin(), now);
    // The times now number one fewer than the batches, so this one lands at the index of the batch
    // just pushed.
    undo_times_.push_back(now);
    if (undo_.size() > std::size_t(_UNDO_DEPTH)) {
        // With a depth of 20, a 21st batch gives a drop of 1, taken from the front where the
        // oldest lies.
        const std::size_t drop = undo_.size() - std::size_t(_UNDO_DEPTH);
        PLX_INFO("[undo] the stack is full at %1 — dropping the oldest %2 batch(es); they can no longer be undone in the app",
                 undo_.size(), drop);
        undo_.erase(undo_.begin(), undo_.begin() + std::ptrdiff_t(drop));
        undo_times_.erase(undo_times_.begin(), undo_times_.begin() + std::ptrdiff_t(drop));
    }
    return batch;
}

BatchPtr UndoStacks::pop_undo() {
    if (undo_.empty()) return nullptr;
    BatchPtr top = undo_.back();
    undo_.pop_back();
    if (!undo_times_.empty()) undo_times_.pop_back();
    return top;
}

bool UndoStacks::forget(const BatchPtr& batch) {
    for (std::size_t i = 0; i < undo_.size(); ++i)
        if (undo_[i] == batch) {
            undo_.erase(undo_.begin() + std::ptrdiff_t(i));
            // Without this, the times of all newer batches would shift by one against their
            // batches.
            if (i < undo_times_.size()) undo_times_.erase(undo_times_.begin() + std::ptrdiff_t(i));
            return true;
        }
    const auto it = std::find(redo_.begin(), redo_.end(), batch);
    if (it == redo_.end()) return false;
    redo_.erase(it);
    return true;
}

}  // namespace plx_ui
