/*
 * Pins down the similarity score of two photo records and the part-scores it is built from. Each
 * table case fills plain fields first, builds the records, then sets the deep values on them, and
 * the score is checked in both argument orders. Most cases leave only one or two terms in common,
 * so the expected number shows a term's weight, or how a missing or mismatched value is treated.
 * Separate tests cover video motion and call the two similarity helpers directly.
 */
#include "engine/deep/deep_score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace plx_hashing;
using plx_models::FloatVec;
using plx_models::HashList;
using plx_models::PhotoFields;
using plx_models::PhotoInfo;
using plx_models::RealList;

namespace {

// Unit vectors of length 2 at the given cosine to (1, 0).
std::vector<float> at_cosine(double c) { return {float(c), float(std::sqrt(1.0 - c * c))}; }

// A record with nothing to compare but its size and time.
PhotoFields bare(std::int64_t size, double mtime) {
    PhotoFields f;
    f.path = QStringLiteral("/p/x.jpg");
    f.size = size;
    f.mtime = mtime;
    return f;
}

struct ScoreCase {
    const char* name;
    std::function<void(PhotoFields&, PhotoFields&)> fields;   // before the records are made
    std::function<void(PhotoInfo&, PhotoInfo&)> deep;         // deep fields, after
    double expected;
};

const auto NO_DEEP = [](PhotoInfo&, PhotoInfo&) {};
// pHash and dHash at distance 0, sizes 1,000 and 500, 20 s apart: base 100.
const auto HASHES_EQUAL = [](PhotoFields& a, PhotoFields& b) {
    // bare() replaces the whole record, so a case that builds on this must call it first and
    // change fields afterwards, as phash_16_bits_off does.
    a = bare(1000, 0.0);
    b = bare(500, 20.0);
    a.phash_ints = b.phash_ints = HashList{0xF0F0};
    a.dhash_ints = b.dhash_ints = HashList{0x1234};
};
// Only pHash in common, at distance 0, no bonus: 100 × 0.35 × 1 / weights.
const auto PHASH_ONLY = [](PhotoFields& a, PhotoFields& b) {
    a = bare(0, 0.0);
    b = bare(0, 100.0);
    // The lists differ but their first hashes agree, so the score of 100 comes from the pHash term
    // and not from the equal-lists rule.
    a.phash_ints = HashList{7};
    b.phash_ints = HashList{7, 99};
};

// The score is 100 × the weighted mean of the terms present, plus bonuses. The expected values fit
// weights of 0.35 for pHash, 0.20 for dHash, 0.12 for the embedding and 0.20 for the CNN cosine.
// For phash_16_bits_off: (0.35 × 0.75 + 0.20) / 0.55 gives 84.09, and the size ratio of 0.5 adds
// 0.75.
const ScoreCase SCORE_CASES[] = {
    {"equal_size_and_phash_lists_score_100_whatever_else",
     [](PhotoFields& a, PhotoFields& b) {
         // Everything else disagrees as far as it can: the times are 1e6 s apart and all 64 dHash
         // bits differ.
         a = bare(4096, 0.0);
         b = bare(4096, 1e6);
         a.phash_ints = b.phash_ints = HashList{1, 2, 3};
         a.dhash_ints = HashList{0};
         b.dhash_ints = HashList{~0ULL};
     },
     NO_DEEP, 100.0},
    {"no_common_term_scores_0",
     [](PhotoFields& a, PhotoFields& b) {
         // Equal size and time earn nothing by themselves: with pHash on one side only there is no
         // term for a bonus to add to.
         a = bare(10, 0.0);
         b = bare(10, 0.0);
         a.phash_ints = HashList{1};
     },
     NO_DEEP, 0.0},
    {"distance_0_with_bonuses_is_capped_at_100", HASHES_EQUAL, NO_DEEP, 100.0},
    {"phash_16_bits_off", [](PhotoFields& a, PhotoFields& b) { HASHES_EQUAL(a, b); b.phash_ints = HashList{0xF0F0 ^ 0xFFFF0000}; },
     NO_DEEP, 84.84090909090908},
    {"rotations_win_over_the_first_hash",
     [](PhotoFields& a, PhotoFields& b) {
         PHASH_ONLY(a, b);
         // The first hashes differ in all 64 bits, yet the shared rotation 6 gives distance 0. The
         // best match across the two rotation lists counts, not the match by position.
         b.phash_ints = HashList{~7ULL};
         a.phash_rotations = HashList{5, 6};
         b.phash_rotations = HashList{9, 6};
     },
     NO_DEEP, 100.0},
    {"one_rotation_list_empty_uses_first_hashes",
     [](PhotoFields& a, PhotoFields& b) {
         PHASH_ONLY(a, b);
         // 16 of 64 bits off is a similarity of 0.75, the base of 75 that the two bonus cases
         // below start from.
         b.phash_ints = HashList{7 ^ 0xFFFF};   // 16 bits off
         a.phash_rotations = HashList{5};
         b.phash_rotations = HashList::empty_list();
     },
     NO_DEEP, 75.0},
    {"time_bonus_under_10_s",
     [](PhotoFields& a, PhotoFields& b) {
         PHASH_ONLY(a, b);
         b.phash_ints = HashList{7 ^ 0xFFFF};
         // A gap of 9.5 s adds 1.5 to the base of 75; the 100 s that PHASH_ONLY sets adds nothing.
         b.mtime = 9.5;
     },
     NO_DEEP, 76.5},
    {"size_bonus_scales_with_the_ratio",
     [](PhotoFields& a, PhotoFields& b) {
         PHASH_ONLY(a, b);
         b.phash_ints = HashList{7 ^ 0xFFFF};
         // The bonus is 1.5 × smaller / larger: 300 / 1200 = 0.25 adds 0.375 to 75.
         a.size = 300;
         b.size = 1200;
     },
     NO_DEEP, 75.375},
    {"dhash_alone", [](PhotoFields& a, PhotoFields& b) { a = bare(0, 0); b = bare(0, 50); a.dhash_ints = HashList{0}; b.dhash_ints = HashList{0xFF}; },
     NO_DEEP, 87.5},
    {"mrch_alone", [](PhotoFields& a, PhotoFields& b) { a = bare(0, 0); b = bare(0, 50); },
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_mrch_hashes(HashList{0, 0, 0});
         // The two smaller levels still agree and carry 0.2 + 0.35, hence 55.
         b.set_mrch_hashes(HashList{0, 0, ~0ULL});   // the 64-bit level all off
     },
     55.0},
    {"embedding_alone", [](PhotoFields& a, PhotoFields& b) { a = bare(0, 0); b = bare(0, 50); },
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_embedding(RealList{0.6, 0.8});
         b.set_embedding(RealList{0.8, 0.6});
     },
     96.0},
    {"embedding_lengths_differ_weight_still_counted", PHASH_ONLY,
     [](PhotoInfo& a, PhotoInfo& b) {
         // Unequal lengths count as similarity 0, but the term's weight stays in the divisor: 0.35
         // / (0.35 + 0.12) = 0.7447. Unequal CNN vectors, in the last case, drop out altogether.
         a.set_embedding(RealList{1.0});
         b.set_embedding(RealList{1.0, 0.0});
     },
     74.46808510638299},
    {"fft_alone", [](PhotoFields& a, PhotoFields& b) { a = bare(0, 0); b = bare(0, 50); },
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_fft_hash(0);
         // 32 of 64 bits differ, so half the similarity is left.
         b.set_fft_hash(0xFFFFFFFF);
     },
     50.0},
    {"fft_on_one_side_only", PHASH_ONLY, [](PhotoInfo& a, PhotoInfo&) { a.set_fft_hash(0); }, 100.0},
    {"cnn_cosine_0_875_counts_half", [](PhotoFields& a, PhotoFields& b) { a = bare(0, 0); b = bare(0, 50); },
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_cnn_emb(FloatVec{1.0f, 0.0f});
         // The cosine range 0.75..1 is stretched to 0..1: (0.875 − 0.75) / 0.25 = 0.5.
         b.set_cnn_emb(FloatVec(at_cosine(0.875)));
     },
     50.0},
    {"cnn_cosine_at_most_0_75_counts_0_with_its_weight", PHASH_ONLY,
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_cnn_emb(FloatVec{1.0f, 0.0f});
         // A cosine of 0.7 is cut off at 0 instead of going negative, and the weight still counts:
         // 0.35 / (0.35 + 0.20) = 0.6364.
         b.set_cnn_emb(FloatVec(at_cosine(0.7)));
     },
     63.63636363636363},
    {"cnn_lengths_differ_no_term", PHASH_ONLY,
     [](PhotoInfo& a, PhotoInfo& b) {
         a.set_cnn_emb(FloatVec{1.0f});
         b.set_cnn_emb(FloatVec{1.0f, 0.0f});
     },
     100.0},
};

class UnifiedScore : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(UnifiedScore, CountsTheTermsBothRecordsHave) {
    PhotoFields fa, fb;
    GetParam().fields(fa, fb);
    PhotoInfo a(fa), b(fb);
    GetParam().deep(a, b);
    // The tolerance leaves room for CNN vectors held as float, whose cosines are not exact.
    EXPECT_NEAR(_unified_score(a, b), GetParam().expected, 1e-4);
    EXPECT_NEAR(_unified_score(b, a), GetParam().expected, 1e-4) << "the score is symmetric";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnifiedScore, ::testing::ValuesIn(SCORE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnifiedScore, MotionTermIsTheVideosTemporalSimilarity) {
    PhotoFields fa = bare(0, 0), fb = bare(0, 50);
    fa.video_temporal = HashList{0, 0, 0, 0};
    fb.video_temporal = HashList{0, 0, 0, ~0ULL};
    fa.video_secs = 12.0;   // one duration only: compared entry by entry, three of four agree
    const PhotoInfo a(fa), b(fb);
    EXPECT_NEAR(_unified_score(a, b), 75.0, 1e-9);
    PhotoFields fc = fb;
    // The records have nothing else in common, so losing the motion term leaves a score of 0.
    fc.video_temporal = HashList::empty_list();
    EXPECT_EQ(_unified_score(a, PhotoInfo(fc)), 0.0) << "one side without motion: no term";
}

TEST(MrchSimilarity, WeighsTheThreeLevels) {
    const std::vector<plx_models::Hash> zero = {0, 0, 0};
    EXPECT_EQ(_mrch_similarity(zero, zero), 1.0);
    // Identical lists still score 0 when they lack the three levels.
    EXPECT_EQ(_mrch_similarity(std::vector<plx_models::Hash>{0, 0}, std::vector<plx_models::Hash>{0, 0}), 0.0);
    EXPECT_EQ(_mrch_similarity(zero, {}), 0.0);
    // One bit of each level off: 1 − (0.2/16 + 0.35/32 + 0.45/64).
    EXPECT_NEAR(_mrch_similarity(zero, std::vector<plx_models::Hash>{1, 1, 1}), 0.96953125, 1e-12);
    // Every bit of every level off, bits above a level not counted.
    EXPECT_EQ(_mrch_similarity(zero, std::vector<plx_models::Hash>{~0ULL, ~0ULL, ~0ULL}), 0.0);
}

TEST(EmbeddingSimilarity, IsTheDotProductOfEqualLengthVectors) {
    EXPECT_NEAR(_embedding_similarity(std::vector<double>{0.6, 0.8}, std::vector<double>{0.8, 0.6}), 0.96, 1e-6);
    EXPECT_EQ(_embedding_similarity(std::vector<double>{1.0}, std::vector<double>{1.0, 0.0}), 0.0);
    EXPECT_EQ(_embedding_similarity(std::vector<double>{}, std::vector<double>{}), 0.0);
    // A NaN must come out as 0, or it would spread through the weighted sum into the whole score.
    EXPECT_EQ(_embedding_similarity(std::vector<double>{NAN}, std::vector<double>{1.0}), 0.0);
    // Perpendicular vectors, this time as float: the function takes both element types.
    EXPECT_NEAR(_embedding_similarity(std::vector<float>{1.0f, 0.0f}, std::vector<float>{0.0f, -1.0f}), 0.0, 1e-9);
}

}  // namespace
