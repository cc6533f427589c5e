#pragma once
// The deep refine: the last stage of a scan, after `done`. It fills the deep
// signatures of the photos whose sets are not beyond doubt in worker
// processes, judges every plain set again (deep_judge.h) and returns the
// refined sets for `deep_done`.
//
//     ScanStages stages;
//     stages.deep_refine = deep_refine_stage();          // the program's own pool and filter
//
// Threads: the scan worker's thread. Records already delivered to the window
// are filled only through their set-once deep fields. The pool is published
// as the worker's _active_executor while it runs.

#include "core/models.h"
#include "pipeline/deep_judge.h"
#include "pipeline/deep_pool.h"
#include "pipeline/orb_prefetch.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_workers {

class ScanWorker;

// What the deep stages use of the rest of the program; each empty member
// takes the program's own.
struct DeepHooks {
    DeepPoolFactory make_pool;                                            // make_deep_process_pool
    std::function<ScanResult(ScanResult)> filter;                         // _filter_ignored_groups
    JudgeSeams seams;                                                     // unified score, cached ORB
    OrbPrefetch::Verify orb_verify;   // _orb_verify with the run's feature memo, prefetch threads
    std::function<bool()> has_opencv;                                     // HAS_OPENCV
    std::function<void(const PhotoList&)> save;                           // save_deep_results_async
};

struct DeepCandidates {
    PhotoList to_analyse;                                    // in candidate order
    std::vector<std::pair<QString, plx_models::PhotoPtr>> map;   // path → record, first-met order
};

// The members of the plain sets that still lack deep signatures (videos left
// out), and of those the ones to analyse: not in a set whose sizes imply
// identical bytes, nor in a set whose perceptual hashes already agree within
// the tight bound of `strength`. Logs one line.
DeepCandidates _select_deep_candidates(const ScanResult& sets, double strength);

// The stage for ScanStages::deep_refine: the refined, ignore-filtered sets,
// or nothing after an abort.
std::function<std::optional<ScanResult>(ScanWorker&, const ScanResult&)> deep_refine_stage(DeepHooks hooks = {});

// Defaults applied; shared with the deep-analysis worker.
DeepHooks with_defaults(DeepHooks hooks);
// The sets through the ignored-pairs filter; on a failure logged under `tag`,
// the sets unfiltered.
ScanResult filter_or_keep(const DeepHooks& hooks, ScanResult sets, const char* failure_line);

}  // namespace plx_workers
