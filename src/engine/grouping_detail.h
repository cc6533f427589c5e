#pragma once
// Internals shared by the files of grouping; no other folder includes this.

#include "core/union_find.h"
#include "engine/grouping.h"

namespace plx_grouping::detail {

// The exact stage: unites byte-identical records in `uf`. False when aborted
// (unions made so far stay; the caller gives nothing).
bool match_exact(const plx_models::PhotoList& infos, plx_const::UnionFind& uf, Md5Cache& md5_cache,
                 const AbortCallback& abort, const StatusCallback& status);

const ExactReaders& exact_readers();

inline bool stop(const AbortCallback& abort) { return abort && abort(); }
inline void say(const StatusCallback& status, const QString& text) {
    if (status) status(text);
}

}  // namespace plx_grouping::detail
