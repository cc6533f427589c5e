#pragma once
// The pair test (module plx_similarity): whether two analysed files are
// near-duplicates at a maximum Hamming distance D, and the small helpers of
// the variant layout that grouping, its checking steps and the cache reuse
// share.
//
// D comes from the user's strength through plx_const::max_hamming_dist; every
// caller converts before it calls. Hash lists follow the layout of the image
// hashes: an image's dhash_ints hold 1, 5, 7 or 11 geometric variants (the
// image; with rotation variants four turns; with crop variants a block of six
// windows), its phash_ints the same and perhaps one trailing block hash; a
// clip's lists hold one hash per kept frame.
//
// Threads: every function is pure and may run on any number of threads at
// once. Nothing throws: empty lists, lists of unexpected lengths and video
// fields that are missing or not finite numbers are answers (no crop block,
// no rotation comparison, no veto, no match), never errors.
// Cost: _pair_matches allocates nothing and stops at the first pair within
// its bar; the costly motion comparison runs only for pairs that both carry a
// colour or both carry a duration (bench/similarity_bench.cpp measures it
// against a bare popcount over the same lists).

#include "core/models.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace plx_similarity {

using plx_models::Hash;
using plx_models::PhotoInfo;

inline constexpr int DHASH_SLACK = 2;          // the dHash bar is D + 2
inline constexpr int CROP_VARIANTS = 6;        // size of the crop block
inline constexpr int ROT_VARIANTS = 4;         // size of the rotation block
inline constexpr double VT_MATCH = 0.75;       // temporal agreement needed with enough points
inline constexpr int VT_MIN_SAMPLES = 8;       // points (or frames) that count as enough
inline constexpr double VT_MATCH_SHORT = 0.95; // temporal agreement needed with fewer points
inline constexpr double VIDEO_COLOR_MAX_DIST = 20.0;     // clips this close never differ by colour
inline constexpr double VIDEO_COLOR_EXEMPT_MAX = 26.0;   // agreeing motion overrules colour up to here
inline constexpr double VIDEO_DURATION_MAX_RATIO = 1.1;  // longer / shorter that never differs

// True when the two records are near-duplicates at distance `max_dist`:
// 1. video vetoes (colour, duration; agreeing motion may lift them);
// 2. a geometric pHash of one within its bar of one of the other (crop
//    windows against crop windows use window_bar, every other pair D);
// 3. failing that, both with exactly four rotation hashes whose least
//    distance is at most D;
// 4. and then some dHash of one within D + DHASH_SLACK of some dHash of the
//    other (all variants take part; no dHashes, no match).
bool _pair_matches(const PhotoInfo& a, const PhotoInfo& b, int max_dist);

// The geometric pHashes: the pHash list cut to the length of the dHash list
// when that is non-empty and shorter, else the whole pHash list. A view into
// the record's own list.
std::span<const Hash> variant_hashes(const PhotoInfo& info);

// First and last index of the crop block, by the length of the dHash list
// alone: (1, 6) for 7 entries, (5, 10) for 11, nothing otherwise.
std::optional<std::pair<int, int>> _crop_span(const PhotoInfo& info);
std::optional<std::pair<int, int>> _crop_span(std::size_t dhash_count);

// The bar of a crop window against a crop window: min(D, max(2, D div 2)).
int window_bar(int max_dist);

// True when a geometric pHash of one lies within its bar of one of the other.
bool _within_crop_aware(const PhotoInfo& a, const PhotoInfo& b, int max_dist);

// True when two clips' temporal signatures agree (enough of their frame
// hashes match when laid along each other). Lists that are empty or hold only
// zeros never agree. With both durations usable (finite and above 0) the
// duration-aligned comparison decides, else the sliding one; either needs
// VT_MATCH with VT_MIN_SAMPLES points (frames) or more, VT_MATCH_SHORT below.
bool _video_temporal_match(std::span<const Hash> vt_a, std::span<const Hash> vt_b,
                           plx_models::OptReal secs_a = std::nullopt, plx_models::OptReal secs_b = std::nullopt);

// True when the pair must not match whatever its hashes say. A colour counts
// only as exactly three finite numbers; a duration only when finite and above
// 0. Colour: vetoed above VIDEO_COLOR_MAX_DIST (Euclidean, 0..255 scale)
// unless the motion agrees and the distance is at most VIDEO_COLOR_EXEMPT_MAX.
// Duration: vetoed when the longer exceeds VIDEO_DURATION_MAX_RATIO × the
// shorter, unless the motion agrees. _video_vetoes: colour, else duration.
bool _video_colour_vetoes(std::span<const double> vc_a, std::span<const double> vc_b, bool vt_agrees);
bool _video_duration_vetoes(plx_models::OptReal secs_a, plx_models::OptReal secs_b, bool vt_agrees);
bool _video_vetoes(const PhotoInfo& a, const PhotoInfo& b, bool vt_agrees);

// A picture of one uniform tone: both lists non-empty, the first pHash 0 or
// all ones, every dHash 0. The candidate index leaves such records out.
bool _is_flat_lists(std::span<const Hash> ph, std::span<const Hash> dh);
bool _is_flat_frame(const PhotoInfo& info);

// Cuts lists made with some variant kinds down to the kinds now wanted: index
// 0, then the four rotation entries when wanted, then the six crop entries
// when wanted, and the pHash list's trailing block hash when it had one.
// Nothing when a wanted kind was not made or the lengths do not fit the kinds
// that were (dHash exactly G, pHash G or G + 1 entries): the file must be
// analysed again. Two empty lists stay empty; equal kinds give the lists back.
std::optional<std::pair<plx_models::HashList, plx_models::HashList>> downgrade_variant_hashes(
    const plx_models::HashList& ph, const plx_models::HashList& dh, bool had_rot, bool had_crop, bool want_rot,
    bool want_crop);

}  // namespace plx_similarity
