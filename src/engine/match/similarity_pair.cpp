/*
 * Answers whether two records match by running the cheap reasons to refuse first and the hash
 * loops last. A pair goes through pair_vetoed, which works out motion agreement at most once and
 * hands it to the colour and duration rules, and then through hashes_match, which needs a pHash
 * hit (crop-aware, or by rotation hashes) and a dHash hit. The hash loops are written once as
 * inline bodies and compiled for two instruction sets, with the processor asked at each call.
 * Entry points clamp the distance before it reaches those loops. Nothing here keeps state between
 * calls apart from noting which build of the loops ran.
 */
#include "engine/match/similarity_pair.h"

#include "core/cpu_paths.h"
#include "engine/match/similarity_detail.h"
#include "engine/video/video_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plx_similarity {

using plx_models::HashList;
using plx_models::OptReal;

namespace {

// The hash loops below come in a build with the POPCNT instruction as well,
// taken where the processor has it (core/cpu_paths.h): the x86-64 baseline
// has none and counts bits through a library call several times slower
// (bench/similarity_bench.cpp, BM_PairTest).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLX_POPCNT_BUILD 1
#define PLX_POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define PLX_POPCNT_BUILD 0
#endif

// Inlining is forced so that the bodies are compiled inside the POPCNT functions and take on their
// target; a separately emitted copy would keep the baseline's slow bit count.
#define PLX_INLINE [[gnu::always_inline]] inline

// An empty list on either side gives false, and so does d = -1, since a bit count is never below
// 0.
PLX_INLINE bool any_within(const Hash* a, std::size_t na, const Hash* b, std::size_t nb, int d) {
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j)
            if (std::popcount(a[i] ^ b[j]) <= d) return true;
    return false;
}

// First index of the crop block for a dHash count, or -1.
PLX_INLINE int crop_first(std::size_t dhash_count) {
    // 7 dHashes give 1 and 11 give 5; the answer must stay in step with _crop_span.
    return dhash_count == 1 + CROP_VARIANTS                  ? 1
           : dhash_count == 1 + ROT_VARIANTS + CROP_VARIANTS ? 1 + ROT_VARIANTS
                                                             : -1;
}

// The same cut as variant_hashes, as a count: 11 dHashes beside 12 pHashes give 11, which keeps
// the trailing block hash out of the comparison. Without dHashes the whole pHash list counts.
PLX_INLINE std::size_t geometric_count(const PhotoInfo& p) {
    const std::size_t g = p.dhash_ints.size(), n = p.phash_ints.size();
    return g > 0 && g < n ? g : n;
}

PLX_INLINE bool crop_aware(const PhotoInfo& a, const PhotoInfo& b, int d) {
    const Hash* va = a.phash_ints.data();
    const Hash* vb = b.phash_ints.data();
    const std::size_t na = geometric_count(a), nb = geometric_count(b);
    if (na == 0 || nb == 0) return false;
    const int fa = crop_first(a.dhash_ints.size()), fb = crop_first(b.dhash_ints.size());
    // One record without a crop block: every pair uses D.
    if (fa < 0 || fb < 0) return any_within(va, na, vb, nb, d);
    // Window against window has the tighter bar: d = 10 gives 5, d = 3 gives 2, and d = 1 stays 1
    // because the bar never exceeds d.
    const int wb = std::min(d, std::max(2, d / 2));
    // Columns before, inside and after b's crop block (clipped to its list).
    const std::size_t c0 = std::min(std::size_t(fb), nb), c1 = std::min(std::size_t(fb + CROP_VARIANTS), nb);
    // Clipping keeps the three column ranges inside b's list: with fb = 5 and only 3 hashes, c0
    // and c1 are both 3, so the last two ranges are empty and nothing is read past the end.
    for (std::size_t i = 0; i < na; ++i) {
        const bool row_in_crop = i >= std::size_t(fa) && i < std::size_t(fa + CROP_VARIANTS);
        if (!row_in_crop) {
            if (any_within(va + i, 1, vb, nb, d)) return true;
        } else if (any_within(va + i, 1, vb, c0, d) || any_within(va + i, 1, vb + c0, c1 - c0, wb) ||
                   any_within(va + i, 1, vb + c1, nb - c1, d)) {
            return true;
        }
    }
    return false;
}

// Steps 2 to 5 of the pair test: the hash comparisons, with `d` in -1..64.
PLX_INLINE bool hashes_match_body(const PhotoInfo& a, const PhotoInfo& b, int d) {
    bool phash_match = crop_aware(a, b, d);
    // The loops read ROT_VARIANTS entries from both lists without looking at their lengths, so
    // both must hold exactly that many.
    if (!phash_match && a.phash_rotations.size() == ROT_VARIANTS && b.phash_rotations.size() == ROT_VARIANTS)
        phash_match = any_within(a.phash_rotations.data(), ROT_VARIANTS, b.phash_rotations.data(), ROT_VARIANTS, d);
    if (!phash_match) return false;
    // With d = -1 this bar would be 1 and could still be met, but no pHash passes at -1, so the
    // return above has already refused the pair.
    return any_within(a.dhash_ints.data(), a.dhash_ints.size(), b.dhash_ints.data(), b.dhash_ints.size(),
                      d + DHASH_SLACK);
}

#if PLX_POPCNT_BUILD
PLX_POPCNT_TARGET bool hashes_match_popcnt(const PhotoInfo& a, const PhotoInfo& b, int d) {
    return hashes_match_body(a, b, d);
}
PLX_POPCNT_TARGET bool crop_aware_popcnt(const PhotoInfo& a, const PhotoInfo& b, int d) {
    return crop_aware(a, b, d);
}
#endif

bool hashes_match(const PhotoInfo& a, const PhotoInfo& b, int d) {
#if PLX_POPCNT_BUILD
    // The check must come before the call: the POPCNT build would fault on a processor without
    // that instruction.
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) {
        plx_const::note_vector_path(plx_const::VP_PAIR_TEST_POPCNT);
        return hashes_match_popcnt(a, b, d);
    }
#endif
    return hashes_match_body(a, b, d);
}

bool crop_aware_entry(const PhotoInfo& a, const PhotoInfo& b, int d) {
#if PLX_POPCNT_BUILD
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) {
        plx_const::note_vector_path(plx_const::VP_PAIR_TEST_POPCNT);
        return crop_aware_popcnt(a, b, d);
    }
#endif
    return crop_aware(a, b, d);
}

// Beyond 64 every pair of hashes is within; below 0 none is. Clamping keeps
// D + DHASH_SLACK from overflowing on a wild caller.
int clamp_dist(int max_dist) { return std::clamp(max_dist, -1, 64); }

bool is_colour(std::span<const double> c) {
    return c.size() == 3 && std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); });
}

// The test above 0 also protects the division in _video_duration_vetoes.
bool is_duration(OptReal s) { return s.has_value() && std::isfinite(*s) && *s > 0.0; }

// True for an empty list, so callers test for emptiness first.
bool all_zero(std::span<const Hash> v) {
    return std::all_of(v.begin(), v.end(), [](Hash h) { return h == 0; });
}

}  // namespace

// The view points into the record's list, so it is valid only while that record lives and its list
// is unchanged.
std::span<const Hash> variant_hashes(const PhotoInfo& info) {
    const std::span<const Hash> ph = info.phash_ints.span();
    const std::size_t g = info.dhash_ints.size();
    return g > 0 && g < ph.size() ? ph.first(g) : ph;
}

// The second number is the last index, not one past it.
std::optional<std::pair<int, int>> _crop_span(std::size_t dhash_count) {
    if (dhash_count == 1 + CROP_VARIANTS) return std::pair{1, CROP_VARIANTS};
    if (dhash_count == 1 + ROT_VARIANTS + CROP_VARIANTS)
        return std::pair{1 + ROT_VARIANTS, ROT_VARIANTS + CROP_VARIANTS};
    return std::nullopt;
}

std::optional<std::pair<int, int>> _crop_span(const PhotoInfo& info) { return _crop_span(info.dhash_ints.size()); }

int window_bar(int max_dist) { return std::min(max_dist, std::max(2, max_dist / 2)); }

bool _within_crop_aware(const PhotoInfo& a, const PhotoInfo& b, int max_dist) {
    return crop_aware_entry(a, b, clamp_dist(max_dist));
}

bool _video_temporal_match(std::span<const Hash> vt_a, std::span<const Hash> vt_b, OptReal secs_a, OptReal secs_b) {
    // All-zero signatures would agree perfectly with each other without showing any common motion,
    // and that agreement could lift a veto.
    if (vt_a.empty() || vt_b.empty() || all_zero(vt_a) || all_zero(vt_b)) return false;
    if (plx_hashing::_vt_durations_usable(secs_a, secs_b)) {
        const auto [sim, points] = plx_hashing::_video_temporal_aligned(vt_a, secs_a, vt_b, secs_b);
        if (points <= 0) return false;
        // Fewer points need stronger agreement: 0.80 passes with 8 points but fails with 7.
        return sim >= (points >= VT_MIN_SAMPLES ? VT_MATCH : VT_MATCH_SHORT);
    }
    const double sim = plx_hashing::_video_temporal_similarity(vt_a, vt_b);
    // The sliding comparison returns no point count, so the length of the shorter signature picks
    // the bar.
    const std::size_t shorter = std::min(vt_a.size(), vt_b.size());
    return sim >= (shorter >= std::size_t(VT_MIN_SAMPLES) ? VT_MATCH : VT_MATCH_SHORT);
}

// A distance of 20 never vetoes, 23 vetoes unless the motion agrees, and 27 vetoes even then. An
// unusable colour on either side means no veto.
bool _video_colour_vetoes(std::span<const double> vc_a, std::span<const double> vc_b, bool vt_agrees) {
    if (!is_colour(vc_a) || !is_colour(vc_b)) return false;
    const double dist = std::hypot(vc_a[0] - vc_b[0], vc_a[1] - vc_b[1], vc_a[2] - vc_b[2]);
    if (dist <= VIDEO_COLOR_MAX_DIST) return false;
    return !(vt_agrees && dist <= VIDEO_COLOR_EXEMPT_MAX);
}

// Clips of 60 s and 65 s (ratio about 1.08) pass; 60 s and 70 s (about 1.17) are vetoed unless the
// motion agrees. Unlike colour, agreeing motion lifts this veto at any ratio.
bool _video_duration_vetoes(OptReal secs_a, OptReal secs_b, bool vt_agrees) {
    if (!is_duration(secs_a) || !is_duration(secs_b)) return false;
    const double longer = std::max(*secs_a, *secs_b), shorter = std::min(*secs_a, *secs_b);
    if (longer / shorter <= VIDEO_DURATION_MAX_RATIO) return false;
    return !vt_agrees;
}

bool _video_vetoes(const PhotoInfo& a, const PhotoInfo& b, bool vt_agrees) {
    return _video_colour_vetoes(a.video_color.span(), b.video_color.span(), vt_agrees) ||
           _video_duration_vetoes(a.video_secs, b.video_secs, vt_agrees);
}

bool _pair_matches(const PhotoInfo& a, const PhotoInfo& b, int max_dist) {
    return !detail::pair_vetoed(a, b) && hashes_match(a, b, clamp_dist(max_dist));
}

namespace detail {

bool pair_vetoed(const PhotoInfo& a, const PhotoInfo& b) {
    // A colour or duration that cannot veto (not three finite numbers, not a
    // finite positive length) is not worth the motion comparison either.
    const bool both_colour = is_colour(a.video_color.span()) && is_colour(b.video_color.span());
    const bool both_secs = is_duration(a.video_secs) && is_duration(b.video_secs);
    // With neither property usable on both sides no veto can arise, so the costly motion
    // comparison is skipped.
    if (!both_colour && !both_secs) return false;
    const bool agrees =
        _video_temporal_match(a.video_temporal.span(), b.video_temporal.span(), a.video_secs, b.video_secs);
    return _video_vetoes(a, b, agrees);
}

// The hash half of _pair_matches alone; it gives the same answer only for a pair that pair_vetoed
// has let through.
bool pair_hashes_match(const PhotoInfo& a, const PhotoInfo& b, int max_dist) {
    return hashes_match(a, b, clamp_dist(max_dist));
}

}  // namespace detail

// Only the first pHash is looked at, but one non-zero dHash among the variants is enough to make
// the record not flat.
bool _is_flat_lists(std::span<const Hash> ph, std::span<const Hash> dh) {
    if (ph.empty() || dh.empty()) return false;
    if (ph[0] != 0 && ph[0] != ~Hash(0)) return false;
    return all_zero(dh);
}

bool _is_flat_frame(const PhotoInfo& info) { return _is_flat_lists(info.phash_ints.span(), info.dhash_ints.span()); }

std::optional<std::pair<HashList, HashList>> downgrade_variant_hashes(const HashList& ph, const HashList& dh,
                                                                      bool had_rot, bool had_crop, bool want_rot,
                                                                      bool want_crop) {
    // Tested before the empty lists, so a wanted kind that was never made gives nothing even when
    // there are no hashes.
    if ((want_rot && !had_rot) || (want_crop && !had_crop)) return std::nullopt;
    if (ph.empty() && dh.empty()) return std::pair{HashList::empty_list(), HashList::empty_list()};
    const std::size_t g = 1 + (had_rot ? ROT_VARIANTS : 0) + (had_crop ? CROP_VARIANTS : 0);
    // Both lists are now known to reach index g - 1, which the unchecked reads below rely on. With
    // both kinds made g is 11, so 11 dHashes go with 11 or 12 pHashes.
    if (dh.size() != g || (ph.size() != g && ph.size() != g + 1)) return std::nullopt;
    if (want_rot == had_rot && want_crop == had_crop) return std::pair{ph, dh};

    std::vector<std::size_t> keep{0};
    if (want_rot)
        for (int i = 1; i <= ROT_VARIANTS; ++i) keep.push_back(std::size_t(i));
    if (want_crop) {
        // The crop block moves with the rotation block: made with both kinds and cut to crops
        // only, the kept indexes are 0 and 5 to 10, which gives 7 entries, a length crop_first
        // recognises.
        const std::size_t first = 1 + (had_rot ? ROT_VARIANTS : 0);
        for (int i = 0; i < CROP_VARIANTS; ++i) keep.push_back(first + std::size_t(i));
    }
    std::vector<Hash> new_ph, new_dh;
    for (const std::size_t i : keep) {
        new_ph.push_back(ph[i]);
        new_dh.push_back(dh[i]);
    }
    // The block hash goes last and only into the pHash list, so that list stays one longer than
    // the dHash list and geometric_count still cuts it off.
    if (ph.size() == g + 1) new_ph.push_back(ph[g]);
    return std::pair{HashList(new_ph), HashList(new_dh)};
}

}  // namespace plx_similarity
