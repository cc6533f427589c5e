/*
 * Compares two records feature by feature and blends the results into one percentage. Each
 * similarity is brought to a scale where 1 means alike, then added with its weight; the total is
 * divided by the weights that took part, so a missing feature neither helps nor hurts. Small
 * bonuses for size and time come after that division.
 */
#include "engine/deep/deep_score.h"

#include "engine/hashes/image_hashes.h"
#include "engine/video/video_signatures.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plx_hashing {
namespace {

template <class T>
double dot_single(std::span<const T> a, std::span<const T> b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return 0.0;
    double sum = 0.0;
    // Factors are narrowed to float, but the sum runs in double and is rounded once at the end.
    for (std::size_t i = 0; i < a.size(); ++i) sum += double(float(a[i])) * double(float(b[i]));
    const double result = double(float(sum));
    // NaN or infinity becomes 0.0, which keeps it out of the weighted sum.
    return std::isfinite(result) ? result : 0.0;
}

int hamming(plx_models::Hash a, plx_models::Hash b) { return std::popcount(a ^ b); }

}  // namespace

double _embedding_similarity(std::span<const double> a, std::span<const double> b) { return dot_single(a, b); }
double _embedding_similarity(std::span<const float> a, std::span<const float> b) { return dot_single(a, b); }

double _mrch_similarity(std::span<const plx_models::Hash> a, std::span<const plx_models::Hash> b) {
    if (a.size() < 3 || b.size() < 3) return 0.0;
    double sum = 0.0, weights = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Shifting a 64-bit value by 64 is undefined, hence the separate full mask; 16 bits give
        // 0xFFFF.
        const int bits = MRCH_BITS[i];
        // A level's hash holds only its own bits; anything above them is no
        // part of it.
        const plx_models::Hash mask = bits >= 64 ? ~plx_models::Hash(0) : (plx_models::Hash(1) << bits) - 1;
        // With 4 of 16 bits different, the first level adds 0.2 × 0.75 = 0.15.
        sum += MRCH_WEIGHTS[i] * (1.0 - double(hamming(a[i] & mask, b[i] & mask)) / bits);
        weights += MRCH_WEIGHTS[i];
    }
    return sum / weights;
}

double _unified_score(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
    // Two empty lists are equal too, so they are excluded here.
    if (a.size == b.size && !a.phash_ints.empty() && a.phash_ints == b.phash_ints) return 100.0;

    double sum = 0.0, weights = 0.0;
    // With pHash at 0.9 and dHash at 0.8 alone, the mean is (0.315 + 0.16) / 0.55, about 86.4
    // percent.
    const auto term = [&](double similarity, double weight) {
        sum += weight * similarity;
        weights += weight;
    };
    if (!a.phash_ints.empty() && !b.phash_ints.empty()) {
        const int d = !a.phash_rotations.empty() && !b.phash_rotations.empty()
                          ? _rotation_invariant_dist(a.phash_rotations.span(), b.phash_rotations.span())
                          : hamming(a.phash_ints[0], b.phash_ints[0]);
        term(1.0 - d / 64.0, SCORE_W_PHASH);
    }
    if (!a.dhash_ints.empty() && !b.dhash_ints.empty())
        term(1.0 - hamming(a.dhash_ints[0], b.dhash_ints[0]) / 64.0, SCORE_W_DHASH);
    {
        const plx_models::HashList ma = a.mrch_hashes(), mb = b.mrch_hashes();
        if (!ma.empty() && !mb.empty()) term(_mrch_similarity(ma.span(), mb.span()), SCORE_W_MRCH);
    }
    {
        const plx_models::RealList ea = a.embedding(), eb = b.embedding();
        if (!ea.empty() && !eb.empty()) term(_embedding_similarity(ea.span(), eb.span()), SCORE_W_EMBEDDING);
    }
    {
        const auto fa = a.fft_hash(), fb = b.fft_hash();
        if (fa && fb) term(1.0 - hamming(*fa, *fb) / 64.0, SCORE_W_FFT);
    }
    {
        const plx_models::FloatVec ca = a.cnn_emb(), cb = b.cnn_emb();
        if (!ca.empty() && !cb.empty() && ca.size() == cb.size()) {
            // A cosine of 0.9 becomes 0.15 / 0.25 = 0.6; 0.75 and below become 0.
            const double cosine = _embedding_similarity(ca.span(), cb.span());
            term(std::clamp((cosine - SCORE_CNN_FLOOR) / (1.0 - SCORE_CNN_FLOOR), 0.0, 1.0), SCORE_W_CNN);
        }
    }
    if (!a.video_temporal.empty() && !b.video_temporal.empty())
        term(_video_temporal_similarity(a.video_temporal.span(), b.video_temporal.span(), a.video_secs, b.video_secs),
             SCORE_W_MOTION);
    // Without a common feature the bonuses are not given either, and the division is avoided.
    if (weights <= 0.0) return 0.0;

    double score = 100.0 * sum / weights;
    // Both sizes must be positive to divide. Sizes 100 and 200 add 0.75 points.
    if (a.size > 0 && b.size > 0)
        score += SCORE_SIZE_BONUS * double(std::min(a.size, b.size)) / double(std::max(a.size, b.size));
    if (std::fabs(a.mtime - b.mtime) < SCORE_TIME_SECS) score += SCORE_TIME_BONUS;
    return std::min(score, 100.0);
}

}  // namespace plx_hashing
