#pragma once
// Synthetic libraries for the regroup edge cache: records with every variant
// layout (1, 5, 7 or 11 geometric variants, a trailing block hash or not,
// rotation hashes or not), near copies of a few hundred originals at a
// spread of distances, clips whose colour or length veto each other, flat
// frames, and byte-identical twins named by digests in a memo (the paths do
// not exist, so no file is ever read).

#include "core/models.h"
#include "engine/edge_cache.h"

#include <cstdint>

namespace plx_test {

struct EdgeLibrary {
    plx_models::PhotoList infos;
    plx_grouping::Md5Cache digests;   // every path → a digest; twins share one
};

// `n` records from `seed`. `copy_percent` of them are near copies of an
// earlier record (bit flips spread from 0 to 16); `full_layout` gives every
// record 11 variants, a block hash and four rotations (as a photo scan with
// every option on makes them).
EdgeLibrary edge_library(std::size_t n, std::uint64_t seed, int copy_percent = 40, bool full_layout = false);

}  // namespace plx_test
