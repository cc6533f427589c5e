/*
 * Scores how alike two videos are from their lists of sampled frame hashes, as a ratio from 0 to
 * 1. When both durations are usable, each list is laid on a time axis by its sampling step and the
 * list covering less time slides over the other; otherwise the lists slide index against index.
 * Two hashes match when they differ in at most VT_FRAME_BITS bits, and the best offset gives the
 * score.
 */
#include "engine/video/video_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plx_hashing {
namespace {

constexpr double EPS = 1e-9;

bool agree(Hash a, Hash b) { return std::popcount(a ^ b) <= VT_FRAME_BITS; }

bool agrees_with_any(Hash h, std::span<const Hash> list) {
    return std::any_of(list.begin(), list.end(), [h](Hash o) { return agree(h, o); });
}

// Whether `along` holds VT_ALIGN_MIN_PTS consecutive entries that each agree
// with some entry of `against`: without such a run no offset can match.
bool has_agreeing_run(std::span<const Hash> along, std::span<const Hash> against) {
    int run = 0;
    for (Hash h : along) {
        run = agrees_with_any(h, against) ? run + 1 : 0;
        if (run >= VT_ALIGN_MIN_PTS) return true;
    }
    return false;
}

// The whole part of a non-negative, finite value that fits; the callers'
// values are bounded by list lengths once the span check has passed.
long long whole(double v) { return static_cast<long long>(std::floor(v)); }

}  // namespace

// NaN needs its own test, as NaN < 1.0 is false and would pass. A fraction is kept: 24.5 comes
// back as 24.5.
std::optional<double> usable_frame_count(double value) {
    if (!std::isfinite(value) || value < 1.0) return std::nullopt;
    return value;
}

double _vt_step_for(double secs) { return std::max(1.0, secs / double(VT_SAMPLE_TARGET)); }

// Samples sit one step apart, so n of them cover n - 1 steps; the test on n keeps the unsigned
// subtraction from wrapping for an empty list.
double _vt_span_for(std::size_t n, double secs) { return double(n > 0 ? n - 1 : 0) * _vt_step_for(secs); }

bool _vt_durations_usable(plx_models::OptReal a, plx_models::OptReal b) {
    const auto ok = [](plx_models::OptReal s) { return s.has_value() && std::isfinite(*s) && *s > 0.0; };
    return ok(a) && ok(b);
}

std::pair<double, int> _video_temporal_aligned(std::span<const Hash> a, plx_models::OptReal secs_a,
                                               std::span<const Hash> b, plx_models::OptReal secs_b) {
    if (a.size() < 2 || b.size() < 2 || !_vt_durations_usable(secs_a, secs_b)) return {0.0, 0};
    const double span_a = _vt_span_for(a.size(), *secs_a), span_b = _vt_span_for(b.size(), *secs_b);
    const bool a_short = span_a <= span_b;
    const std::span<const Hash> s = a_short ? a : b, l = a_short ? b : a;
    const double step_s = _vt_step_for(a_short ? *secs_a : *secs_b), step_l = _vt_step_for(a_short ? *secs_b : *secs_a);
    const double span_s = a_short ? span_a : span_b, span_l = a_short ? span_b : span_a;

    // A window as long as span_s must have room for VT_ALIGN_MIN_PTS samples of the long list,
    // which lie step_l apart.
    if (span_s < (VT_ALIGN_MIN_PTS - 1) * step_l - EPS) return {0.0, 0};
    if (!has_agreeing_run(l, s)) return {0.0, 0};

    // The span check bounds the offsets: step_l ≤ span_s / 3, so there are at
    // most about len(l) × len(s) / 3 of them.
    const long long n_off = std::max(1LL, whole((span_l - span_s) / step_s) + 1);
    // The offsets are spread evenly so that the last one ends both lists together. With spans 12.5
    // and 6 and step_s 1, the slack of 6.5 gives 7 offsets spaced 6.5 / 6, and offset 6 lands on t
    // = 6.5.
    const double spacing = n_off > 1 ? (span_l - span_s) / double(n_off - 1) : 0.0;
    const long long last_l = static_cast<long long>(l.size()) - 1;
    bool found = false;
    double best = 0.0;
    int best_points = 0;
    for (long long k = 0; k < n_off; ++k) {
        const double t = double(k) * spacing;
        // i0 to i1 are the long-list samples inside [t, t + span_s]. EPS keeps a sample on the
        // edge when rounding noise moves the quotient: 3.0000000001 still gives 3, not 4.
        const long long i0 = std::max(0LL, static_cast<long long>(std::ceil(t / step_l - EPS)));
        const long long i1 = std::min(last_l, whole((t + span_s) / step_l + EPS));
        const long long points = i1 - i0 + 1;
        if (points < VT_ALIGN_MIN_PTS) continue;
        long long hits = 0;
        for (long long i = i0; i <= i1; ++i) {
            // nearbyint in the default rounding mode: halves to even.
            const double j = std::nearbyint((double(i) * step_l - t) / step_s);
            if (j >= 0 && j < double(s.size()) && agree(l[std::size_t(i)], s[std::size_t(j)])) ++hits;
        }
        const double ratio = double(hits) / double(points);
        // A tie keeps the earlier offset and its point count.
        if (!found || ratio > best) {
            found = true;
            best = ratio;
            best_points = int(points);
        }
        if (best >= 1.0) break;
    }
    return found ? std::pair{best, best_points} : std::pair{0.0, 0};
}

double _video_temporal_similarity(std::span<const Hash> a, std::span<const Hash> b, plx_models::OptReal secs_a,
                                  plx_models::OptReal secs_b) {
    if (a.empty() || b.empty()) return 0.0;
    if (_vt_durations_usable(secs_a, secs_b)) return _video_temporal_aligned(a, secs_a, b, secs_b).first;
    const bool a_short = a.size() <= b.size();
    const std::span<const Hash> s = a_short ? a : b, l = a_short ? b : a;
    if (s.size() < std::size_t(VT_ALIGN_MIN_PTS)) return 0.0;
    double best = 0.0;
    // Only full overlaps are tried: lists of 5 and 7 hashes give offsets 0, 1 and 2.
    for (std::size_t o = 0; o + s.size() <= l.size(); ++o) {
        std::size_t hits = 0;
        for (std::size_t i = 0; i < s.size(); ++i) hits += agree(s[i], l[o + i]) ? 1 : 0;
        best = std::max(best, double(hits) / double(s.size()));
        if (best >= 1.0) break;
    }
    return best;
}

}  // namespace plx_hashing
