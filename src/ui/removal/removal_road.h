#pragma once
// RemovalRoad: the one sequence through which marked copies leave the disk,
// from the remove action to the results rendered again without them. It
// gathers what is to go, guards sets that would lose every copy, asks what
// the route needs (cloud folders, drives whose bin would delete for good,
// room at the destination), confirms, backs up, hands the files to the
// per-file removal, records the batch for undo, reports, learns which copy
// was kept and applies the removal to the window's sets and stores.
//
// Every exit of a road, also an error escaping it, clears the removal flags,
// releases the keep-awake hold, replays the worker results parked meanwhile
// and then carries out a close parked meanwhile on the next event-loop turn.
//
// GUI thread. The road yields to the event loop inside its boxes and every
// few files of the per-file loop; re-entry is refused.

#include "core/models.h"
#include "store/preference_lesson.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_runner.h"
#include "ui/removal/road_host.h"
#include "ui/results/result_model.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

class FileActions;

struct DeleteOptions {
    bool expand_auto = true;
    // Files to remove instead of the marked cards (turns the keep-one guard off).
    std::optional<std::vector<RoadItem>> preselected;
    // true: the move route; false: a removing route that is neither the
    // move nor the link; nothing: the remembered route.
    std::optional<bool> force_move;
    // Single files: no keep-one guard and no no-survivor check.
    bool allow_last_copy = false;
};

// What the road uses of the system; each one left empty is the real thing.
struct RoadSeams {
    FileActions* actions = nullptr;
    // Whether files can be handed to the system's bin at all.
    std::function<bool()> bin_available;
    // Why the quarantine cannot be used (quarantine_unavailable); nothing when it can.
    std::function<std::optional<QString>()> quarantine_unavailable;
    // A fresh per-volume predicate: deleting there through the bin may be permanent.
    std::function<std::function<bool(const QString&)>()> permanence_check;
    // Free bytes of the volume holding a folder; nothing when unknown.
    std::function<std::optional<std::int64_t>(const QString&)> free_bytes;
    std::function<bool(const QString& file, const QString& folder)> same_volume;
    // The cloud service whose folder holds a path.
    std::function<std::optional<QString>(const QString&)> cloud_service;
    // Rewrites ignored pairs of moved files (old → new).
    std::function<void(const QHash<QString, QString>&)> repoint_ignored_pairs;
    // The keep-awake request (process-wide, counted).
    std::function<bool(bool on)> keep_awake;
    std::function<double()> wall_seconds;
};

// Kept for undo: what pruning set aside.
struct RemovalPruned {
    // The sorted member keys of a ruled-out set that lost a member → its
    // members (the form undo's PrunedStores reads).
    std::map<QStringList, plx_models::PhotoList> fp_pruned;
    // Junk rows whose file went, by path key.
    QHash<QString, CleanupRow> junk_pruned;
};

// (reviewed, collapsed) by file path, and the results' scroll position.
struct ReviewSnapshot {
    QHash<QString, std::pair<bool, bool>> states;
    int scroll = 0;
};

class RemovalRoad;

// What became of the offer to remove folders a removal left empty.
enum class EmptyFolderOffer { none, asked, posted };

// The road's single keep-awake hold: taken once (nested takes do nothing),
// released by the first release; released when the guard ends.
class AwakeHold {
public:
    explicit AwakeHold(RemovalRoad& road);
    ~AwakeHold();
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;

private:
    RemovalRoad& road_;
};

// The margin a destination keeps free beyond what goes there.
inline constexpr std::int64_t MOVE_ROOM_MARGIN = 67'108'864;
inline constexpr int BIN_NOTE_DELAY_MS = 2600;

class RemovalRoad final : public RoomCheck {
public:
    RemovalRoad(ResultModel& model, RemovalHost& host, RoadSeams seams = {});

    void delete_selected(const DeleteOptions& options = {});
    void _delete_selected_impl(const DeleteOptions& options);

    // True: quarantine; false: on with the bin; nothing: cancel.
    std::optional<bool> _ask_removable_route(const std::vector<RoadItem>& selected);
    // True when the destination (or move_dest) has room; else the no-space box and false.
    bool _move_space_ok(const std::vector<RoadItem>& selected, const std::optional<QString>& destination = std::nullopt,
                        bool every_file = false);
    // The room test of the backup and copy-out: `need_bytes` against the destination.
    bool _move_space_ok(const QString& destination, std::int64_t need_bytes) override;
    bool _move_crosses_volume(const std::vector<RoadItem>& selected);
    void _replay_parked_close();
    // Lets the window handle its events between steps of a removal (refused
    // re-entry is the caller's flag); nothing without a progress display.
    void yield_turn();

    void _hold_awake_for_removal();
    void _release_awake_for_removal();
    bool _sleep_held_removal() const { return sleep_held_; }
    // Runs `operation` while holding the keep-awake request (undo, redo, copy-out).
    void _awake_while_moving(const std::function<void()>& operation);

    // ---- Applying a removal to the results ----
    void _apply_removals(const QStringList& removed_paths);
    // The removal applied, then the sets rendered again with their review
    // state (the `retick` keys marked again), or the all-handled state when
    // no set is left. Also what a redo does with the files it removed again.
    void _apply_and_render(const QStringList& removed_paths, const QSet<QString>& retick = {});
    void _follow_moved_paths(const std::vector<std::pair<QString, QString>>& moves);
    ReviewSnapshot _snapshot_review_state();
    void _restore_review_state(const ReviewSnapshot& snapshot);
    void _retick_paths(const QSet<QString>& keys);
    void _show_all_handled();
    void _teardown_results_chrome();
    void _reset_batch_bar();
    // Offers to remove the given folders left empty (and the parents they
    // leave empty): a Yes/No box, or with `may_ask` false a line on the
    // warnings strip whose action is the Yes.
    EmptyFolderOffer _cleanup_empty_dirs(const QStringList& folders, bool may_ask = true);
    // A folder the empty-folder clean-up may remove (not a root, not a link,
    // not protected, strictly inside a scanned folder).
    bool _may_remove_dir(const QString& folder, const QStringList& root_keys);

    // What a removal taught the learned preferences stays with its batch:
    // the batch's undo takes it back, its redo teaches it again (both re-read
    // the learned weights). A batch that taught nothing does nothing.
    void take_back_lesson(const BatchPtr& batch);
    void teach_lesson_again(const BatchPtr& batch);

    RemovalPruned& pruned() { return pruned_; }
    // Shown once per run of the program.
    bool _bin_note_shown = false;
    // The per-batch counters the report reads (and resets).
    int _protected_skipped = 0;

private:
    std::vector<RoadItem> marked_items();
    std::int64_t free_bytes(const QString& folder) const;
    bool same_volume(const QString& file, const QString& folder) const;
    bool bin_available() const;
    std::optional<QString> quarantine_unavailable() const;
    void report_and_apply(const std::vector<RoadItem>& selection, RemovalOutcome& outcome, bool move_route,
                          bool force_quarantine);
    plx_cache::Lesson learn_from_cards();
    void apply_lesson(const BatchPtr& batch, bool taking_back);
    // Removes each given folder while it is empty and may be removed, then
    // its parents the same way; toasts the count.
    void remove_empty_dirs(const QStringList& given);

    ResultModel& model_;
    RemovalHost& host_;
    RoadSeams seams_;
    bool sleep_held_ = false;
    RemovalPruned pruned_;
    struct BatchLesson {
        std::weak_ptr<const DeleteBatch> batch;
        plx_cache::Lesson lesson;
        bool taken_back = false;
    };
    std::vector<BatchLesson> lessons_;
};

// Prunes a list of sets of the files whose path keys are in `gone`: each set
// keeps its surviving members in order and is dropped unless two survive
// (one for a set that had one member); labels and titles stay. `repoint` is
// told (former first path, first survivor path) where the first member went.
// The same list comes back when nothing in it went.
SetListPtr prune_sets(const SetListPtr& sets, const QSet<QString>& gone,
                      const std::function<void(const QString&, const QString&)>& repoint = {});

}  // namespace plx_ui
