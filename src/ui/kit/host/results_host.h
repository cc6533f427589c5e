#pragma once
// What feature code asks of the window's shown results. Each call answers
// whether the window offered it, so a caller can tell "done" from "not
// there". The window answers every call; tests take their "not offered"
// answers from a shared fake.

#include "core/models.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace plx_workers {
class ScanWorker;
}

namespace plx_ui {

// Whether a set passes the filters in force.
using SetTest = std::function<bool(const plx_models::PhotoSet&)>;

class ResultsHost {
public:
    virtual ~ResultsHost() = default;
    // Renders the shown sets again and puts the user's marks, keepers and
    // review state back; `panel` false leaves the side panel alone.
    virtual bool _rerender_preserving_marks(bool panel = true) = 0;
    // Re-applies the marks of the shown sets under the marking mode and keep
    // rule in force.
    virtual bool apply_current_mode() = 0;
    // Restates the selection summary after marks changed.
    virtual bool _update_summary() = 0;
    // Removes the shown set cards and stops their rendering.
    virtual bool _clear_results() = 0;
    // Opens the preview of one file.
    virtual bool _open_preview(const QString& path) = 0;
    // The strength slider moved: its label, the slow hint and the apply
    // button follow.
    virtual bool _on_strength_changed(int value) = 0;
    // Regroups the scanned files at the slider's strength.
    virtual bool _apply_strength() = 0;
    // Restates the hint that a low strength is slow.
    virtual bool _sync_slow_hint() = 0;
    // Switches the shown sets to hand-picked marks, or to automatic picking
    // by the keep rule.
    virtual bool _on_manual_clicked() = 0;
    virtual bool _on_auto_clicked() = 0;
    // Relabels the bulk bar's apply button with the keep rule's name.
    virtual bool _sync_batch_rule_label() = 0;
    // A finished scan's sets enter the window (the scan worker's `done`).
    virtual bool _apply_scan_result(const plx_models::ScanResult& groups) = 0;
    // The sets of `done` made ready where the worker emits it, so that only
    // the answer crosses to the GUI thread, never a copy of the sets. Asked
    // on the GUI thread when `worker` is wired. The readier runs on the
    // emitting thread while the payload lives and touches nothing of the
    // window; the step it answers runs on the GUI thread and does what
    // _apply_scan_result does with the payload. An empty readier or step:
    // nothing was made ready, the payload goes to _apply_scan_result.
    using ScanResultStep = std::function<void()>;
    using ScanResultReadier = std::function<ScanResultStep(const plx_models::ScanResult& groups)>;
    virtual ScanResultReadier _scan_result_readier(const plx_workers::ScanWorker* worker) = 0;
    // Byte-identical sets shown while the scan runs (`exact_ready`).
    virtual bool _on_exact_preview(const plx_models::ScanResult& groups) = 0;
    // Applies the worker results parked while a removal or a bulk render ran.
    virtual bool _replay_parked_results() = 0;

    // ---- What the side panel reads of the review ----
    // (marked files, marked bytes, sets with a mark) now.
    virtual std::tuple<std::int64_t, std::int64_t, std::int64_t> _marked_now() const = 0;
    // Scanned files that lie in no set.
    virtual std::int64_t _unique_count() = 0;
    // Junk files plus empty folders the scan found.
    virtual std::int64_t _cleanup_found_total() = 0;
    // The views the result tabs open (each closes its view when on show).
    virtual bool _show_confirmed_tab() = 0;
    virtual bool _show_unsure_tab() = 0;
    virtual bool _show_unique_view() = 0;
    virtual bool _show_false_positive_view() = 0;
    virtual bool _show_cleanup_view() = 0;
    // Marks the result tab of the view on show, without running its action.
    virtual bool _sync_view_switch() = 0;
    // The card view toggles (full paths, file sizes, ungrouped list): each is
    // saved and re-renders the shown sets.
    virtual bool _toggle_show_paths(bool checked) = 0;
    virtual bool _toggle_show_sizes(bool checked) = 0;
    virtual bool _toggle_ungrouped(bool checked) = 0;

    // ---- What the top bar's controls run ----
    // The hidden combos' choices, the search text and the filter chips
    // applied to the shown sets.
    virtual bool _apply_content_filter() = 0;
    // The group-by view of the grouping combo; an activation of it.
    virtual bool _apply_group_view(int index) = 0;
    virtual bool _on_view_combo_activated(int index) = 0;
    virtual bool _resort() = 0;
    virtual bool _on_thumb_size(int index) = 0;
    // The view switch and the tile-size combo shown in step.
    virtual bool _sync_view_controls(int index) = 0;
    virtual bool _on_view_seg(int index) = 0;
    virtual bool _on_show_filter(int index) = 0;
    virtual bool _start_deep_analyze() = 0;
    virtual bool _find_edited_copies() = 0;
    virtual bool _start_ai_glow() = 0;
    virtual bool _stop_ai_glow() = 0;
    virtual bool _exit_review_view() = 0;
    virtual bool _batch_apply_rule() = 0;
    virtual bool _batch_delete_extras() = 0;
    virtual bool _batch_deselect() = 0;
    // ---- What the side panel's report and filter pane read and open ----
    // The test of the filters as the combos, bounds and search stand now;
    // an empty test when the review offers none (every set passes).
    virtual SetTest _filter_predicate() = 0;
    // The same test for a state asked about in passing (a count per choice),
    // leaving what the review keeps for the state in force alone.
    virtual SetTest _filter_probe() = 0;
    // The filters in force as (key, label), search text first, in the
    // review's fixed order.
    virtual std::vector<std::pair<QString, QString>> _active_filters() = 0;
    // The text key to use for a count of shown units: its groups or files
    // variant while the shown units are groups or files.
    virtual QString _view_unit_key(const QString& key) = 0;
    // Folder copies and redundant folders the last restatement found.
    virtual std::int64_t _folder_copies_count() = 0;
    virtual std::int64_t _redundant_folders_count() = 0;
    virtual bool _show_folder_copies() = 0;
    virtual bool _show_redundant_folders() = 0;
    // The copies in the last scan of an image the user picks from disk.
    virtual bool _find_copies_of_image() = 0;
    virtual bool _open_folder_breakdown() = 0;
    virtual bool _toggle_ai_only() = 0;
    // Whether the edited-copies pass is running now.
    virtual bool _ai_worker_running() = 0;
    // Photos of the last scan that have no image embedding yet; none when
    // unknown (every photo counts as needing one).
    virtual std::optional<std::int64_t> _ai_photos_needing_embedding() = 0;
    // Offers to remove the empty folders the last scan found.
    virtual bool _remove_empty_folders_found() = 0;

protected:
    ResultsHost() = default;
};

}  // namespace plx_ui
