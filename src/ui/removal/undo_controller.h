#pragma once
// Undo and redo of the window's file operations. Undo reverses the newest
// batch of the undo stack entry by entry, by how each file left (back from
// the bin in one pass, moved or renamed back, a link broken, a copy the
// program made sent to the bin); redo re-applies the newest undone batch
// after making sure each file is still the one that left. Files that come
// back are put into the results again.
//
// Nothing is ever overwritten: an occupied old path, a copy that is gone, a
// link that no longer links or a changed file is refused with its reason and
// left where it is. A file goes back only into the folder it left (reached
// without following a link that does not lead there; made again when it is
// missing), and redo acts on it only in that folder.
//
// Both run on the GUI thread with the removal's progress display, letting
// the window's events run every few entries and every 30 ms (the window is
// busy meanwhile, as during a removal); a Stop or Cancel ends the run after
// the current entry, and what it did not reach stays undoable (or
// redoable). They refuse to start while a removal loop runs, and hold the
// keep-awake request for their run. Every act on a file goes through
// FileActions; the window through UndoHost.

#include "core/models.h"
#include "platform/file_identity.h"
#include "ui/removal/undo_stacks.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace plx_ui {

class FileActions;
class UndoHost;

// The re-add memory keeps at most this many entries after an addition
// passes READD_MEMORY_HIGH: the addition whole, and older ones up to
// READD_MEMORY_KEEP minus its size.
inline constexpr qsizetype READD_MEMORY_HIGH = 4000;
inline constexpr qsizetype READD_MEMORY_KEEP = 2000;

// What the last undo or redo did, for the history and for tests.
struct UndoOutcome {
    int done = 0;                   // restored (undo) or redone (redo)
    QStringList refused;            // "name — reason" (undo)
    QStringList failed;             // "name: reason"
    int put_off = 0;                // unreachable folders (undo)
    int still_in_bin = 0;           // (undo)
    int bin_skipped = 0;            // (redo)
    int gone_for_good = 0;          // (redo)
    int protected_skipped = 0;      // (redo)
    bool stopped = false;           // the user stopped the run; what it did not reach waits
    std::int64_t bytes = 0;         // given back (undo) or freed (redo)
};

class UndoController {
public:
    // `actions` null: the services' own acts. `wall_seconds` null: the
    // system clock (the stamp of a batch pushed back).
    UndoController(UndoStacks& stacks, UndoHost& host, FileActions* actions = nullptr,
                   std::function<double()> wall_seconds = {});

    void undo_last();
    void redo_last();
    // The toast's Undo: only while `batch` is still the newest undo batch.
    void _undo_if_still_top(const BatchPtr& batch);

    // Remembers the records of files that leave, so undo can put them back.
    void _remember_for_readd(const plx_models::PhotoList& infos);
    // Puts restored files back into the results; answers how many came back.
    int _readd_restored(const QStringList& paths);
    // Puts ruled-out sets that lost a member back; answers how many.
    int _restore_pruned_false_positives(const QSet<QString>& keys);
    void _open_recycle_bin();

    // Every entry is a copy the program made or a file erased (an empty
    // batch too): redo can never re-apply it.
    static bool _permanently_unredoable(const DeleteBatch& batch);
    // The source still has the size and time (within MTIME_TOLERANCE_SECS)
    // recorded when it left; true when nothing was recorded for it.
    bool _redo_still_the_same_file(const DeleteBatch& batch, const QString& src);
    void _say_bin_redo_skips(int recycled_skipped, int gone_for_good);
    void _report_redo_failures(const QStringList& failed);

    const UndoOutcome& last_outcome() const { return last_; }
    qsizetype readd_memory_size() const { return readd_.size(); }
    bool remembers(const QString& path) const;

private:
    // _redo_still_the_same_file for the source's status `now`.
    static bool still_the_same_file(const DeleteBatch& batch, const QString& src, const plx_platform::EntryStatus& now);
    // _readd_restored of the paths with these keys.
    int readd_restored(const QStringList& path_keys);
    FileActions& acts() const;
    void sync_buttons();
    double now() const;

    UndoStacks& stacks_;
    UndoHost& host_;
    FileActions* actions_;
    std::function<double()> wall_seconds_;
    QHash<QString, plx_models::PhotoPtr> readd_;   // path key → record
    std::vector<QString> readd_order_;             // keys, oldest first
    UndoOutcome last_;
};

}  // namespace plx_ui
