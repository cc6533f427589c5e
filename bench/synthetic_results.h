#pragma once
// Synthetic scan results for the result benchmarks: duplicate sets of photo
// records that look like a real library (copies spread over a few thousand
// folders of dated events, backups and downloads; resized and re-saved copies
// beside exact ones; camera sizes, sharpness, exposure and hashes that differ
// a little between near copies). The same options give the same results.

#include "core/models.h"

#include <cstdint>
#include <cstddef>

namespace plx_bench {

struct SyntheticResultsOptions {
    std::size_t sets = 100'000;
    // Members per set are drawn between these, most sets being pairs: the
    // defaults give about 2.55 members a set.
    int min_members = 2;
    int max_members = 6;
    int folders = 3'000;
    std::uint64_t seed = 76;
};

struct SyntheticResults {
    plx_models::SetListPtr sets;
    std::size_t records = 0;
    std::size_t folders = 0;
};

SyntheticResults synthetic_results(const SyntheticResultsOptions& options = {});

}  // namespace plx_bench
