#pragma once
// The three checking steps that take apart duplicate sets the transitive
// union of grouping made too wide, run in this order before the demotions
// (grouping_demotions.h):
// 1. video coherence: clips whose colour or length says they are different
//    recordings, though a chain of matches joined them;
// 2. weak variant bridges: halves held together only by matches through
//    rotated, mirrored or cropped variants;
// 3. runaway chains: very large sets re-derived under complete linkage.
//
// Common rules. Each step takes the list of sets and gives a new one; a set
// not examined, or that stays whole, keeps its place; a split set is
// replaced, in its place, by its parts, plain sets of two or more. An
// examined set is first put in seed order (_seed_order), and "position"
// means a member's place in that order. A member left alone is an orphan:
// step 1 drops it silently, steps 2 and 3 re-home it in a part it matches
// and drop it with a warning only when none does. Abort never loses a set:
// the set being worked on and every later one pass on unchanged.
//
// Threads: the grouping's thread; the steps share no state. Pure over the
// records except that step 1 may read files for their MD5 digests.

#include "core/models.h"
#include "engine/grouping/grouping.h"

#include <optional>
#include <utility>
#include <vector>

namespace plx_grouping {

inline constexpr int BRIDGE_DIVISOR = 6;
inline constexpr std::size_t BRIDGE_VECTOR_MIN = 96;      // members from which pairs are filtered
inline constexpr std::size_t BRIDGE_TILE_ELEMS = 96'000;  // cells of one filter tile
inline constexpr std::size_t BRIDGE_PAIR_CHUNK = 262'144; // dHash tests per slice
inline constexpr std::size_t CHAIN_RUNAWAY = 100;         // larger sets are re-derived

// Step 1: sets of 3 or more clips (every member with a colour of three
// numbers, or every member with a duration above 0) are partitioned: a
// member joins a part when no video veto holds against any member of it, or
// when it is byte-identical with one of them (`md5_cache` serves and keeps
// the digests). Puts every set it meets in seed order.
plx_models::ScanResult _split_incoherent_video_groups(plx_models::ScanResult groups, Md5Cache* md5_cache = nullptr,
                                                      const AbortCallback& abort_cb = {});
// Whether step 1 examines the set (and so may ask `md5_cache` about its
// members).
bool examined_for_coherence(const plx_models::PhotoSet& g);

// Step 2: sets of 3 or more with a member that carries variants or rotation
// hashes. Pairs that match without variants are strong links; pairs that
// match only through them are weak links, which join two components only by
// a vote that grows with the components' sizes.
plx_models::ScanResult _split_weak_variant_bridges(plx_models::ScanResult groups, double sim_percent,
                                                   const AbortCallback& abort_cb = {});

// Step 3: sets of more than CHAIN_RUNAWAY members, every one with pHashes,
// re-derived so that every member of a part matches every other.
plx_models::ScanResult _split_runaway_chains(plx_models::ScanResult groups, double sim_percent,
                                             const AbortCallback& abort_cb = {});

// For each position of the (seed-ordered) set, the rising list of later
// positions whose pair may match at distance `md`: every pair the pair test
// of the full records can accept is in it. Nothing when the set has fewer
// than BRIDGE_VECTOR_MIN members, lacks pHashes or dHashes throughout, the
// array facility or the processor's vector bit count is missing, or on
// abort.
std::optional<std::vector<std::vector<int>>> _bridge_candidates(const plx_models::PhotoSet& g, int md,
                                                                const AbortCallback& abort_cb = {});

// (1, n − 1) when the dHash list holds n = 5, 7 or 11 entries; nothing
// otherwise. Only the count decides.
std::optional<std::pair<int, int>> _variant_span(const plx_models::PhotoInfo& info);

// The record as it is, without variants: itself when it has neither a
// variant span nor rotation hashes, else a copy sharing every other field
// whose pHashes are the first one and what follows the span, whose dHashes
// are the first one, and which has no rotation hashes.
plx_models::PhotoPtr _strip_variants(const plx_models::PhotoPtr& info);

namespace detail {
// Step 2 with the candidate filter on or off (off: every later position is
// a candidate), for the benchmark that compares the two.
plx_models::ScanResult split_weak_variant_bridges(plx_models::ScanResult groups, double sim_percent,
                                                  const AbortCallback& abort_cb, bool use_candidates);
// Whether the candidate filter may use the processor's vector bit count:
// false acts as if it were missing; nothing asks the processor again.
void set_vector_bit_count(std::optional<bool> present);
// 'path' with backslashes doubled, as the warnings of steps 2 and 3 show it.
QString quoted_path(const QString& path);
}  // namespace detail

}  // namespace plx_grouping
