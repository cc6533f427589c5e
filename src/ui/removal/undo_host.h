#pragma once
// What undo, redo and copy-out need of the window: the removal flags, the
// bulk bar, the undo buttons, following files that moved or were renamed,
// the marks, and putting restored files back into the results. The window
// implements it (UndoBridge); PlainUndoHost below records what it is told.
//
// GUI thread.

#include "core/models.h"
#include "i18n/i18n.h"
#include "ui/removal/removal_host.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace plx_ui {

struct DeleteBatch;

// What applying a removal to the results set aside and undo puts back: a
// view of the stores where the window keeps them.
struct PrunedStores {
    // The sorted member path keys of a ruled-out set that lost a member, to
    // its members.
    std::map<QStringList, plx_models::PhotoList>* fp_pruned = nullptr;
    // The ruled-out sets shown and their files.
    plx_models::SetListPtr* false_positive_sets = nullptr;
    plx_models::PhotoList* false_positive_infos = nullptr;
    // Paths (as stored) of files removed since the last scan started.
    QSet<QString>* removed_paths = nullptr;
};

class UndoHost {
public:
    virtual ~UndoHost() = default;

    // ---- Guards and keep-awake
    // The per-file loop of a removal runs, or result pages are being built
    // before a mass action.
    virtual bool _removal_loop_running() const = 0;
    virtual bool _scan_running() const = 0;
    // The `prevent_sleep` setting.
    virtual bool prevent_sleep() const = 0;
    virtual bool _path_is_protected(const QString& path) = 0;

    // ---- Window chrome
    // The window's progress display, the removal's own (a window-modal
    // dialog for a batch of 25 or more once it has run for 400 ms, the side
    // panel's bar with its Stop); undo and redo word it for themselves.
    virtual RemovalProgress& undo_progress() = 0;
    // While an undo or redo lets the window's events run, the window is busy
    // as during a removal: nothing else starts, worker results are parked
    // and a close waits. Set false, what was parked is carried out.
    virtual void set_undo_running(bool running) = 0;
    // Forgets the footer's receipt of the last removal.
    virtual void clear_last_removal() = 0;
    virtual void sync_undo_buttons(bool can_undo, bool can_redo) = 0;
    // Kinds as the window's toast: "info", "success", "warning", "error".
    virtual void toast(const QString& text, const QString& kind) = 0;
    // A warning message box (the failure lists of undo and redo).
    virtual void warning_box(const QString& title, const QString& text) = 0;

    // ---- Files that moved
    // A file renamed from `old_path` to `new_path`: its card, marks, notes
    // and set records follow.
    virtual void _repoint_after_rename(const QString& old_path, const QString& new_path) = 0;
    // Notes and ignored pairs follow files moved (old path, new path).
    virtual void _follow_moved_paths(const std::vector<std::pair<QString, QString>>& moves) = 0;
    virtual int _forget_marks_of(const QStringList& paths) = 0;

    // ---- The results
    virtual PrunedStores pruned_stores() = 0;
    // Junk rows set aside for these keys whose files exist again go back to
    // the cleanup rows (the cleanup view rebuilt when shown); answers how
    // many. `junk_keys` gains every given key that names a set-aside row.
    virtual int restore_junk_rows(const QSet<QString>& keys, QSet<QString>* junk_keys) = 0;
    virtual bool has_scanned_infos() const = 0;
    virtual bool sets_shown() const = 0;
    // Appends the files not yet among the scanned files.
    virtual void append_scanned(const plx_models::PhotoList& infos) = 0;
    // Drops the regroup edge cache, leaves any review view and regroups the
    // scanned files; the new sets are rendered when it ends.
    virtual void regroup_after_readd() = 0;
    virtual void refresh_result_tabs() = 0;
    // The files redo removed again leave the results: applied, then the sets
    // re-rendered with the review state kept, or the all-handled state.
    virtual void apply_redone(const QStringList& paths) = 0;

    // ---- What the window keeps of a batch beyond its files
    // The batch's undo put files back (the batch goes to the redo stack):
    // the window takes back what its removal left (what it taught the
    // learned preferences, the gather offer it posted). Its redo removed
    // files again: what it taught is taught again.
    virtual void batch_undone(const std::shared_ptr<DeleteBatch>& batch) = 0;
    virtual void batch_redone(const std::shared_ptr<DeleteBatch>& batch) = 0;
};

// A progress display that shows nothing and records what it was told: the
// words, the last total, the ticks and pumps, and the status line its end
// would leave. `on_tick` (optional) answers the ticks (a Stop, say).
class RecordingProgress final : public RemovalProgress {
public:
    void set_words(const ProgressWords& w) override { words = w; }
    void begin(int t) override {
        total = t;
        ticks = 0;
    }
    Answer tick(const RemovalTick& t) override {
        ++ticks;
        return on_tick ? on_tick(t) : Answer::Go;
    }
    void pump() override { ++pumps; }
    void finish(int n, bool move_route) override {
        const char* key = words.end_key ? words.end_key : move_route ? "bulk_moved" : "bulk_deleted";
        status = n ? plx_i18n::tr_n(key, n, {{"n", plx_i18n::group_num(n)}}) : QString();
    }

    ProgressWords words;
    int total = 0;
    int ticks = 0;
    int pumps = 0;
    QString status;
    std::function<Answer(const RemovalTick&)> on_tick;
};

// A plain host for tests and tools without a window: no removal or scan
// runs, nothing is protected, keep-awake is on; the chrome calls and the
// result calls only record what they were given.
class PlainUndoHost : public UndoHost {
public:
    bool _removal_loop_running() const override { return loop_running; }
    bool _scan_running() const override { return scan_running; }
    bool prevent_sleep() const override { return true; }
    bool _path_is_protected(const QString& path) override { return protected_paths.contains(path); }
    RemovalProgress& undo_progress() override { return progress; }
    void set_undo_running(bool running) override {
        loop_running = running;
        if (running) ++runs;
    }
    void clear_last_removal() override {}
    void sync_undo_buttons(bool can_undo, bool can_redo) override { buttons = {can_undo, can_redo}; }
    void toast(const QString& text, const QString& kind) override { toasts.push_back({kind, text}); }
    void warning_box(const QString& title, const QString& text) override { boxes.push_back({title, text}); }
    void _repoint_after_rename(const QString& old_path, const QString& new_path) override {
        renames.push_back({old_path, new_path});
    }
    void _follow_moved_paths(const std::vector<std::pair<QString, QString>>& m) override {
        moves.insert(moves.end(), m.begin(), m.end());
    }
    int _forget_marks_of(const QStringList& paths) override {
        forgotten_marks += paths;
        return 0;
    }
    PrunedStores pruned_stores() override {
        return {&fp_pruned, &false_positive_sets, &false_positive_infos, &removed_paths};
    }
    int restore_junk_rows(const QSet<QString>&, QSet<QString>*) override { return 0; }
    bool has_scanned_infos() const override { return !scanned.empty(); }
    bool sets_shown() const override { return false; }
    void append_scanned(const plx_models::PhotoList& infos) override {
        scanned.insert(scanned.end(), infos.begin(), infos.end());
    }
    void regroup_after_readd() override { ++regroups; }
    void refresh_result_tabs() override {}
    void apply_redone(const QStringList& paths) override { redone_applied += paths; }
    void batch_undone(const std::shared_ptr<DeleteBatch>&) override { ++batches_undone; }
    void batch_redone(const std::shared_ptr<DeleteBatch>&) override { ++batches_redone; }

    bool loop_running = false;
    bool scan_running = false;
    QSet<QString> protected_paths;
    RecordingProgress progress;
    int runs = 0;   // undo and redo runs that marked the window busy
    std::pair<bool, bool> buttons{false, false};
    std::vector<std::pair<QString, QString>> toasts;   // kind, text
    std::vector<std::pair<QString, QString>> boxes;    // title, text
    std::vector<std::pair<QString, QString>> renames;
    std::vector<std::pair<QString, QString>> moves;
    QStringList forgotten_marks;
    std::map<QStringList, plx_models::PhotoList> fp_pruned;
    plx_models::SetListPtr false_positive_sets = std::make_shared<const std::vector<plx_models::SetPtr>>();
    plx_models::PhotoList false_positive_infos;
    QSet<QString> removed_paths;
    plx_models::PhotoList scanned;
    int regroups = 0;
    QStringList redone_applied;
    int batches_undone = 0;
    int batches_redone = 0;
};

}  // namespace plx_ui
