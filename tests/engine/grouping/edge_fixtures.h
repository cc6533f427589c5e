#pragma once
// Synthetic libraries for the regroup edge cache: records with every variant
// layout (1, 5, 7 or 11 geometric variants, a trailing block hash or not,
// rotation hashes or not), near copies of a few hundred originals at a
// spread of distances, clips whose colour or length veto each other, flat
// frames, and byte-identical twins named by digests in a memo (the paths do
// not exist, so no file is ever read).

#include "core/models.h"
#include "engine/grouping/edge_cache.h"

#include <cstdint>

namespace plx_test {

struct EdgeLibrary {
    plx_models::PhotoList infos;
    plx_grouping::Md5Cache digests;   // every path → a digest; twins share one
};

// `n` records from `seed`. `copy_percent` of them are near copies of an
// earlier record (bit flips spread from 0 to 16). `variants` 0 mixes every
// layout, clips and flat frames; otherwise every record is a photo with that
// many variants, a block hash and four rotations (1: as a scan with the
// default options makes them, 11: with every variant kind on).
// Paths end in `ext`.
EdgeLibrary edge_library(std::size_t n, std::uint64_t seed, int copy_percent = 40, std::size_t variants = 0,
                         const QString& ext = QStringLiteral(".jpg"));

}  // namespace plx_test
