#pragma once
// Internals shared by the files of grouping; no other folder includes this.

#include "core/union_find.h"
#include "engine/grouping/grouping.h"

namespace plx_grouping::detail {

// The exact stage: unites byte-identical records in `uf`. False when aborted
// (unions made so far stay; the caller gives nothing).
bool match_exact(std::span<const ExactItem> items, plx_const::UnionFind& uf, Md5Cache& md5_cache,
                 const AbortCallback& abort, const StatusCallback& status, const ExactMemo* memo = nullptr);
// The same over records (a null record is left out).
bool match_exact(const plx_models::PhotoList& infos, plx_const::UnionFind& uf, Md5Cache& md5_cache,
                 const AbortCallback& abort, const StatusCallback& status);

const ExactReaders& exact_readers();

// The sets of two or more records as the union-find formed them, in the
// order of their smallest record index, members in record order; a record
// whose path an earlier member of its set already named is left out. The
// paths of their members go into `linked_out` when given.
plx_models::ScanResult read_out_sets(const plx_models::PhotoList& infos, plx_const::UnionFind& uf,
                                     QSet<QString>* linked_out = nullptr);

// The seven checking steps in their order (the three splits, then the four
// demotions), each after its status text "Checking the groups… k/7" when
// `status` is given. Aborted, the sets not yet reached pass on unchanged.
plx_models::ScanResult run_checking_steps(plx_models::ScanResult groups, double sim_percent, Md5Cache* md5_cache,
                                          const AbortCallback& abort, const StatusCallback& status);

inline bool stop(const AbortCallback& abort) { return abort && abort(); }
inline void say(const StatusCallback& status, const QString& text) {
    if (status) status(text);
}

}  // namespace plx_grouping::detail
