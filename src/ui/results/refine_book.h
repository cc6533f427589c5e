#pragma once
// Bookkeeping between the sets before and after a refine or a regroup:
// which files a deep check ruled out, which sets changed under the user's
// marks, which sets stay unsure, how a regroup's sets are assembled from the
// worker's result and what the window kept aside, and which sets a removal
// must leave alone because the copy that would stay is gone from disk.
//
// Pure over set lists and the model's lists; GUI thread where the model is
// touched, any thread otherwise.

#include "core/models.h"
#include "ui/results/result_model.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace plx_ui {

// The label a deep check gives a set it confirmed only in part.
inline constexpr char16_t UNSURE_LABEL[] = u"unverified";

// A plain set, or a set the deep check left unsure: a claim that its
// members are copies. Every other labelled set is a related group.
bool _is_dup_claim(const plx_models::PhotoSet& set);

// The member paths (as stored) of the duplicate claims of `sets`.
QSet<QString> claimed_paths(const SetListPtr& sets);

// Appends to the model's ruled-out files the records of the paths claimed in
// `before` and not in `after` (each path once), and to its ruled-out sets a
// plain copy of each claim before that lost such a path, unless a set with
// the same sorted paths is recorded already. Logs a failure and leaves the
// lists as far as they got.
void _record_false_positives(ResultModel& model, const SetListPtr& before, const SetListPtr& after);

// The member paths of every claim of `before` whose members (as stored) and
// label are not those of a set of `after`: the files whose marks a refine
// made stale. A set split, shrunk, withdrawn or turned unsure counts whole.
QStringList paths_the_refine_changed(const SetListPtr& before, const SetListPtr& after);

// `after`, with every plain set that holds a file of an unsure set of
// `before` turned unsure (same members, same order, no title). The very same
// list when `before` holds no unsure set.
SetListPtr _carry_deep_doubt(const SetListPtr& before, const SetListPtr& after);

// `after` made to follow `layout`, the sets the same files stood in before
// (an undo's regroup follows the sets from before the removal): a set of
// `after` is cut where its files stood in different sets of `layout`, each
// part keeps two members or leaves, a part with exactly the files of a set
// of `layout` is that very set (its order, label and title), another part
// takes its files in their order there, and the parts come in the order of
// their sets in `layout`, parts from no set of it last. A file that stood in
// no set of `layout` stays with the first part of its set. The very list
// `layout` when that gives it back set for set; `after` unchanged without a
// layout.
SetListPtr follow_layout(const SetListPtr& after, const SetListPtr& layout);

// A regroup's sets as the window shows them: the worker's sets without the
// removed files (labelled sets keep label and title), plain sets without the
// ruled-out files, then the edited-copy sets and the related groups of the
// last scan with the files not covered so far (two members at least).
plx_models::ScanResult assemble_regrouped(const plx_models::ScanResult& regrouped, const QSet<QString>& removed_paths,
                                          const plx_models::PhotoList& ruled_out, const SetListPtr& edited_copy_sets,
                                          const SetListPtr& related_snapshot);
// The member paths (as stored) of every set of `sets`.
QSet<QString> covered_paths(const SetListPtr& sets);

// The removal guard over `sets`: for each plain set of two or more members
// with a selected member and at least one unselected one, none of which
// `exists` finds on disk, the selected members' paths. Sets whose every
// member is selected are left to the removal's own keep-one guard.
// (paths to leave in place, number of such sets)
std::pair<QSet<QString>, int> sets_with_no_survivor_on_disk(const SetListPtr& sets, const QSet<QString>& selected_keys,
                                                             const std::function<bool(const QString&)>& exists);

}  // namespace plx_ui
