#pragma once
// How alike two files are by every feature both have (module plx_hashing):
// the similarities of rich embeddings and MRCH hashes, and the unified 0..100
// score that deep refine judges pairs by and the set cards show as a match
// percentage. Pure functions of the records; any thread; nothing throws.

#include "core/models.h"

#include <array>
#include <span>

namespace plx_hashing {

// Weights of the 16-, 32- and 64-bit MRCH levels (bits: MRCH_BITS).
inline constexpr std::array<double, 3> MRCH_WEIGHTS = {0.2, 0.35, 0.45};

// The unified score's terms: weight of each, counted when both records have it.
inline constexpr double SCORE_W_PHASH = 0.35;
inline constexpr double SCORE_W_DHASH = 0.20;
inline constexpr double SCORE_W_MRCH = 0.15;
inline constexpr double SCORE_W_EMBEDDING = 0.12;
inline constexpr double SCORE_W_FFT = 0.08;
inline constexpr double SCORE_W_CNN = 0.20;
inline constexpr double SCORE_W_MOTION = 0.10;
// A network cosine at or below the floor counts 0, at 1 it counts 1.
inline constexpr double SCORE_CNN_FLOOR = 0.75;
inline constexpr double SCORE_SIZE_BONUS = 1.5;    // times smaller size / larger size
inline constexpr double SCORE_TIME_BONUS = 1.5;    // times closer than SCORE_TIME_SECS
inline constexpr double SCORE_TIME_SECS = 10.0;

// The dot product of two normalised vectors (their cosine), in single
// precision; 0.0 when either is empty or their lengths differ.
double _embedding_similarity(std::span<const double> a, std::span<const double> b);
double _embedding_similarity(std::span<const float> a, std::span<const float> b);

// Weighted mean over the three levels of 1 − Hamming distance / level bits;
// 0.0 when either list has fewer than 3 values.
double _mrch_similarity(std::span<const plx_models::Hash> a, std::span<const plx_models::Hash> b);

// 100.0 for records of equal size with equal non-empty pHash lists. Else the
// weighted mean (× 100) of the similarities of the terms both have (pHash,
// dHash, MRCH, rich embedding, FFT, network embedding, motion), plus the size
// and time bonuses, at most 100.0; 0.0 when no term is common.
double _unified_score(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b);

}  // namespace plx_hashing
