/*
 * Tests when two photo or clip records count as a match, together with the helpers behind that
 * decision. F and near plant hashes at known bit distances, make turns them into photos, and the
 * rows of PAIR_CASES run through _pair_matches in both argument orders. The plain tests cover the
 * strength table, list trimming, flat hashes, frame agreement and the dropping of variants. They
 * share one list layout: the image first, then four rotations if made, then six crop entries, and
 * in a twelve-entry pHash list one trailing hash that has no dHash beside it.
 */
#include "engine/match/similarity_pair.h"

#include "core/file_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoPtr;
using namespace plx_similarity;

// Values far apart from one another (about 32 bits each way), so that only
// the pairs a case plants come close.
Hash F(int i) {
    // Built on first call, so the namespace-scope lists below can already use F while they are
    // being initialised. The fixed seed gives the same 64 values on each run, and a candidate is
    // kept only if it differs from all earlier ones by at least 17 bits. The index is not checked,
    // so i must stay within 0 to 63.
    static const std::vector<Hash> far = [] {
        std::mt19937_64 rng(7);
        std::vector<Hash> v;
        while (v.size() < 64) {
            const Hash h = rng();
            bool ok = true;
            for (Hash o : v) ok = ok && std::popcount(h ^ o) > 16;
            if (ok) v.push_back(h);
        }
        return v;
    }();
    return far[std::size_t(i)];
}
// `h` with its lowest k bits flipped: exactly k bits away.
Hash near(Hash h, int k) { return h ^ (k >= 64 ? ~Hash(0) : (Hash(1) << k) - 1); }

// The case tables fill this by position, so the order of the fields matters. For example, {{F(0)},
// {F(1)}, {}, GREY, {}, STILL} has no rotation hashes, a colour, no duration and eight frames.
// Trailing fields may be left out and stay empty.
struct Rec {
    std::vector<Hash> ph, dh;
    std::vector<Hash> rot = {};
    std::vector<double> vc = {};
    std::optional<double> secs = {};
    std::vector<Hash> vt = {};
};

// Both photos of a pair get the same path, so only the hashes, colour, duration and frames can
// make the outcome differ between cases.
PhotoPtr make(const Rec& r) {
    return plx_models::make_photo({.path = QStringLiteral("/x"),
                                   .phash_ints = HashList(r.ph),
                                   .dhash_ints = HashList(r.dh),
                                   .phash_rotations = HashList(r.rot),
                                   .video_temporal = HashList(r.vt),
                                   .video_color = plx_models::RealList(r.vc),
                                   .video_secs = r.secs});
}

// Seven entries: the image and a crop block whose entries are F(base+1..6).
std::vector<Hash> cropped(int base) {
    // Seven entries is one of the two lengths that _crop_span recognises, so the length alone
    // marks indexes 1 to 6 as crop windows.
    std::vector<Hash> v{F(base)};
    for (int i = 1; i <= 6; ++i) v.push_back(F(base + i));
    return v;
}

// The two MOVING lists share no value, so their frames differ by at least 17 bits at each
// position. These lists must stay above PAIR_CASES, which copies them: objects at namespace scope
// in one file are initialised from top to bottom.
const std::vector<Hash> MOVING_A = {F(40), F(41), F(42), F(43), F(44), F(45), F(46), F(47)};
const std::vector<Hash> MOVING_B = {F(50), F(51), F(52), F(53), F(54), F(55), F(56), F(57)};
const std::vector<Hash> STILL = std::vector<Hash>(8, 0x0F0F0F0F0F0F0F0Full);   // every frame agrees
const std::vector<Hash> ZEROS = std::vector<Hash>(8, 0);
const std::vector<double> GREY = {100, 100, 100};
// Only the first number moves, so the straight-line distance from GREY is exactly d. The cases use
// 20, which passes even when motion differs, 22, which passes only when motion agrees, and 27,
// which fails even then.
std::vector<double> grey_plus(double d) { return {100 + d, 100, 100}; }

// `d` is the largest pHash distance allowed, and `match` is the answer expected in both argument
// orders. `name` becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct PairCase {
    const char* name;
    Rec a, b;
    int d;
    bool match;
};

// Takes the list by value, so the caller's list stays as it was. The index is not checked and must
// lie inside the list.
std::vector<Hash> with_at(std::vector<Hash> v, std::size_t i, Hash h) {
    v[i] = h;
    return v;
}

// The dHash limit lies two bits above the pHash limit: at d = 6 a pHash may be 6 bits off and a
// dHash 8, and at d = 0 two dHash bits still pass. In the crop cases F(3) is window 3 of the first
// record, planted in window 2 of the other, while the shared F(20) supplies the close dHash that a
// match also needs. At the extremes, the largest int accepts unrelated hashes, and -5 rejects even
// identical records.
const PairCase PAIR_CASES[] = {
    {"identical", {{F(0)}, {F(1)}}, {{F(0)}, {F(1)}}, 6, true},
    {"strength100_dhash_two_bits", {{F(0)}, {F(1)}}, {{F(0)}, {near(F(1), 2)}}, 0, true},
    {"strength100_dhash_three_bits", {{F(0)}, {F(1)}}, {{F(0)}, {near(F(1), 3)}}, 0, false},
    {"strength100_phash_one_bit", {{F(0)}, {F(1)}}, {{near(F(0), 1)}, {F(1)}}, 0, false},
    {"phash_at_D", {{F(0)}, {F(1)}}, {{near(F(0), 6)}, {F(1)}}, 6, true},
    {"phash_beyond_D", {{F(0)}, {F(1)}}, {{near(F(0), 7)}, {F(1)}}, 6, false},
    {"dhash_at_slack", {{F(0)}, {F(1)}}, {{F(0)}, {near(F(1), 8)}}, 6, true},
    {"dhash_beyond_slack", {{F(0)}, {F(1)}}, {{F(0)}, {near(F(1), 9)}}, 6, false},
    {"no_dhash_never_matches", {{F(0)}, {}}, {{F(0)}, {}}, 6, false},
    // A copy turned 180°: its image hashes equal the other's turned variants.
    {"rotated_copy_through_rotated_dhash",
     {{F(0), F(2), F(3), F(4), F(5)}, {F(6), F(7), F(8), F(9), F(10)}},
     {{F(3), F(11), F(12), F(13), F(14)}, {F(8), F(15), F(16), F(17), F(18)}}, 6, true},
    {"rotated_copy_without_close_dhash",
     {{F(0), F(2), F(3), F(4), F(5)}, {F(6), F(7), F(8), F(9), F(10)}},
     {{F(3), F(11), F(12), F(13), F(14)}, {F(19), F(15), F(16), F(17), F(18)}}, 6, false},
    // Crop window against crop window: the window bar (3 at D = 6).
    {"crop_vs_crop_within_window_bar", {cropped(0), cropped(20)},
     {with_at(cropped(10), 2, near(F(3), 3)), with_at(cropped(30), 0, F(20))}, 6, true},
    {"crop_vs_crop_beyond_window_bar", {cropped(0), cropped(20)},
     {with_at(cropped(10), 2, near(F(3), 4)), with_at(cropped(30), 0, F(20))}, 6, false},
    // A crop window against the other's image uses D.
    {"crop_vs_base_uses_D", {cropped(0), cropped(20)},
     {with_at(cropped(10), 0, near(F(3), 6)), with_at(cropped(30), 0, F(20))}, 6, true},
    // Only one record has a crop block: every pair uses D.
    {"crop_vs_photo_without_crop", {cropped(0), cropped(20)},
     {{F(10), F(11), near(F(3), 6), F(12), F(13)}, {F(20), F(31), F(32), F(33), F(34)}}, 6, true},
    {"trailing_block_hash_takes_no_part", {{F(0), F(5)}, {F(1)}}, {{F(2), F(5)}, {F(1)}}, 6, false},
    {"rotation_hashes_match", {{F(0)}, {F(1)}, {F(10), F(11), F(12), F(13)}},
     {{F(2)}, {F(1)}, {F(14), F(15), near(F(11), 5), F(16)}}, 6, true},
    {"rotation_hashes_need_four_each", {{F(0)}, {F(1)}, {F(10), F(11), F(12), F(13)}},
     {{F(2)}, {F(1)}, {F(14), near(F(11), 5), F(16)}}, 6, false},
    // Clips.
    {"colour_22_motion_agrees", {{F(0)}, {F(1)}, {}, GREY, {}, STILL},
     {{F(0)}, {F(1)}, {}, grey_plus(22), {}, STILL}, 6, true},
    {"colour_22_motion_differs", {{F(0)}, {F(1)}, {}, GREY, {}, MOVING_A},
     {{F(0)}, {F(1)}, {}, grey_plus(22), {}, MOVING_B}, 6, false},
    {"colour_27_always_vetoed", {{F(0)}, {F(1)}, {}, GREY, {}, STILL},
     {{F(0)}, {F(1)}, {}, grey_plus(27), {}, STILL}, 6, false},
    {"colour_exactly_20_never_vetoed", {{F(0)}, {F(1)}, {}, GREY, {}, MOVING_A},
     {{F(0)}, {F(1)}, {}, grey_plus(20), {}, MOVING_B}, 6, true},
    {"zero_frames_never_agree", {{F(0)}, {F(1)}, {}, GREY, {}, ZEROS},
     {{F(0)}, {F(1)}, {}, grey_plus(22), {}, ZEROS}, 6, false},
    {"durations_ratio_exactly_1_1", {{F(0)}, {F(1)}, {}, {}, 100.0, MOVING_A},
     {{F(0)}, {F(1)}, {}, {}, 110.0, MOVING_B}, 6, true},
    {"durations_100_111_motion_differs", {{F(0)}, {F(1)}, {}, {}, 100.0, MOVING_A},
     {{F(0)}, {F(1)}, {}, {}, 111.0, MOVING_B}, 6, false},
    {"durations_100_111_motion_agrees", {{F(0)}, {F(1)}, {}, {}, 100.0, STILL},
     {{F(0)}, {F(1)}, {}, {}, 111.0, STILL}, 6, true},
    {"duration_zero_never_vetoes", {{F(0)}, {F(1)}, {}, {}, 0.0, MOVING_A},
     {{F(0)}, {F(1)}, {}, {}, 500.0, MOVING_B}, 6, true},
    {"duration_missing_never_vetoes", {{F(0)}, {F(1)}, {}, {}, {}, MOVING_A},
     {{F(0)}, {F(1)}, {}, {}, 500.0, MOVING_B}, 6, true},
    // Hostile records: answers, never errors.
    {"empty_lists", {{}, {}}, {{F(0)}, {F(1)}}, 6, false},
    {"over_long_list", {std::vector<Hash>(5000, F(9)), std::vector<Hash>(5000, F(1))}, {{F(9)}, {F(1)}}, 6, true},
    {"dhash_list_longer_than_phash", {{F(0)}, cropped(20)}, {{F(0)}, {F(20)}}, 6, true},
    {"colour_not_finite", {{F(0)}, {F(1)}, {}, {NAN, 0, 0}, {}, MOVING_A},
     {{F(0)}, {F(1)}, {}, grey_plus(100), {}, MOVING_B}, 6, true},
    {"colour_of_two_numbers", {{F(0)}, {F(1)}, {}, {0, 0}, {}, MOVING_A},
     {{F(0)}, {F(1)}, {}, {255, 255}, {}, MOVING_B}, 6, true},
    {"duration_infinite", {{F(0)}, {F(1)}, {}, {}, INFINITY, MOVING_A},
     {{F(0)}, {F(1)}, {}, {}, 100.0, MOVING_B}, 6, true},
    {"duration_nan", {{F(0)}, {F(1)}, {}, {}, NAN, MOVING_A}, {{F(0)}, {F(1)}, {}, {}, 100.0, MOVING_B}, 6, true},
    {"wild_distance_above_64", {{F(0)}, {F(1)}}, {{F(2)}, {F(3)}}, std::numeric_limits<int>::max(), true},
    {"wild_distance_below_0", {{F(0)}, {F(1)}}, {{F(0)}, {F(1)}}, -5, false},
};

// The TEST(PairTest, ...) cases below do not use this fixture. The parameterised ones are
// registered as Cases/PairTest, so the two groups do not clash.
class PairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTest, DecidesAsTheStepsSay) {
    const PairCase& c = GetParam();
    const PhotoPtr a = make(c.a), b = make(c.b);
    // The swapped call matters because some cases are lopsided, such as a crop block on one side
    // only or a list of 5000 hashes against a single one.
    EXPECT_EQ(_pair_matches(*a, *b, c.d), c.match);
    EXPECT_EQ(_pair_matches(*b, *a, c.d), c.match) << "the test is symmetric";
}

INSTANTIATE_TEST_SUITE_P(Cases, PairTest, ::testing::ValuesIn(PAIR_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The strengths the window offers, their distance and crop-window bar.
TEST(PairTest, StrengthTableGivesDistanceAndWindowBar) {
    struct Row {
        int p_lo, p_hi, d, bar;
    };
    // The distances agree with 64 bits times the missing share, rounded: strength 90 gives 6.4, so
    // 6, and 91 gives 5.76, also 6. The bar is half the distance rounded down, but not below 2
    // once the distance is 2 or more: 5 gives 2 and 9 gives 4.
    const Row rows[] = {{100, 100, 0, 0}, {98, 99, 1, 1},  {97, 97, 2, 2},  {95, 96, 3, 2},  {93, 94, 4, 2},
                        {92, 92, 5, 2},   {90, 91, 6, 3},  {89, 89, 7, 3},  {87, 88, 8, 4},  {86, 86, 9, 4},
                        {84, 85, 10, 5},  {83, 83, 11, 5}, {81, 82, 12, 6}, {79, 80, 13, 6}, {78, 78, 14, 7},
                        {76, 77, 15, 7},  {75, 75, 16, 8}, {73, 74, 17, 8}, {72, 72, 18, 9}, {70, 71, 19, 9}};
    // The rows leave no gap, so each whole strength from 70 to 100 is checked.
    for (const Row& r : rows)
        for (int p = r.p_lo; p <= r.p_hi; ++p) {
            EXPECT_EQ(plx_const::max_hamming_dist(double(p)), r.d) << p;
            EXPECT_EQ(window_bar(r.d), r.bar) << p;
        }
    EXPECT_EQ(plx_const::max_hamming_dist(50.0), 32);
}

TEST(PairTest, CropBlockFollowsTheDhashCountAlone) {
    // Both numbers are indexes and the last one is included: 5 to 10 are the six crop entries that
    // follow the image and four rotations.
    EXPECT_EQ(_crop_span(std::size_t(7)), std::pair(1, 6));
    EXPECT_EQ(_crop_span(std::size_t(11)), std::pair(5, 10));
    for (std::size_t n : {0, 1, 5, 6, 8, 12}) EXPECT_FALSE(_crop_span(n)) << n;
    // The pHash list's length plays no part.
    EXPECT_EQ(_crop_span(*make({{F(0)}, cropped(0)})), std::pair(1, 6));
}

TEST(PairTest, VariantHashesCutToTheDhashCount) {
    // The twelfth pHash has no dHash beside it and is cut off, which keeps it out of variant
    // comparisons.
    const auto twelve = make({std::vector<Hash>(12, 1), std::vector<Hash>(11, 2)});
    EXPECT_EQ(variant_hashes(*twelve).size(), 11u);
    EXPECT_EQ(variant_hashes(*make({{1, 2}, {}})).size(), 2u);         // no dHashes: the whole list
    EXPECT_EQ(variant_hashes(*make({{1}, {2, 3, 4}})).size(), 1u);      // dHashes longer: the whole list
    EXPECT_TRUE(variant_hashes(*make({{}, {2}})).empty());
}

TEST(PairTest, FlatListsAreOneToneOnly) {
    // A pHash of all zeros or all ones over a zero dHash counts as flat, and the 5 in second place
    // does not undo that. Lists of unequal length are not flat, even when they begin with such a
    // pair.
    EXPECT_TRUE(_is_flat_lists(std::vector<Hash>{0, 5}, std::vector<Hash>{0, 0}));
    EXPECT_TRUE(_is_flat_lists(std::vector<Hash>{~Hash(0)}, std::vector<Hash>{0}));
    EXPECT_FALSE(_is_flat_lists(std::vector<Hash>{1}, std::vector<Hash>{0}));
    EXPECT_FALSE(_is_flat_lists(std::vector<Hash>{0}, std::vector<Hash>{0, 1}));
    EXPECT_FALSE(_is_flat_lists(std::vector<Hash>{0}, std::vector<Hash>{}));
    EXPECT_FALSE(_is_flat_lists(std::vector<Hash>{}, std::vector<Hash>{0}));
}

TEST(PairTest, TemporalMatchNeedsEnoughAgreement) {
    EXPECT_TRUE(_video_temporal_match(STILL, STILL));
    EXPECT_FALSE(_video_temporal_match(ZEROS, ZEROS));
    EXPECT_FALSE(_video_temporal_match({}, STILL));
    // Six of eight frames agree: enough with eight frames, not with seven.
    const std::vector<Hash> six_of_eight = {F(40), F(41), F(42), F(43), F(44), F(45), F(0), F(1)};
    EXPECT_TRUE(_video_temporal_match(MOVING_A, six_of_eight));
    // Six of seven is a larger share than six of eight, 86 against 75 percent, yet it fails, so
    // the rule is not a plain percentage.
    const std::vector<Hash> seven(MOVING_A.begin(), MOVING_A.begin() + 7);
    const std::vector<Hash> six_of_seven = {F(40), F(41), F(42), F(43), F(44), F(45), F(0)};
    EXPECT_FALSE(_video_temporal_match(seven, six_of_seven));
    EXPECT_TRUE(_video_temporal_match(seven, seven));
}

TEST(PairTest, DowngradeKeepsTheWantedVariants) {
    std::vector<Hash> ph(12), dh(11);
    // Each value carries its own index, 100 + i or 200 + i, so the expected lists show directly
    // which positions were kept.
    for (std::size_t i = 0; i < 12; ++i) ph[i] = 100 + i;
    for (std::size_t i = 0; i < 11; ++i) dh[i] = 200 + i;
    const HashList PH(ph), DH(dh);

    // The first two flags say whether rotations and crops were made, the last two whether they are
    // wanted. Here indexes 1 to 4 go from both lists, and pHash 111 stays although no dHash
    // matches it.
    const auto crop_only = downgrade_variant_hashes(PH, DH, true, true, false, true);
    ASSERT_TRUE(crop_only);
    EXPECT_EQ(crop_only->first.to_vector(), (std::vector<Hash>{100, 105, 106, 107, 108, 109, 110, 111}));
    EXPECT_EQ(crop_only->second.to_vector(), (std::vector<Hash>{200, 205, 206, 207, 208, 209, 210}));

    const auto base_only = downgrade_variant_hashes(PH, DH, true, true, false, false);
    ASSERT_TRUE(base_only);
    EXPECT_EQ(base_only->first.to_vector(), (std::vector<Hash>{100, 111}));
    EXPECT_EQ(base_only->second.to_vector(), (std::vector<Hash>{200}));

    const auto same = downgrade_variant_hashes(PH, DH, true, true, true, true);
    ASSERT_TRUE(same);
    // With nothing to drop, the result shares the input's storage instead of holding a copy.
    EXPECT_TRUE(same->first.same_storage(PH));

    // A crop block made without rotations starts at index 1.
    const HashList ph7(std::vector<Hash>{1, 2, 3, 4, 5, 6, 7}), dh7(std::vector<Hash>{1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(downgrade_variant_hashes(ph7, dh7, false, true, false, false)->first.to_vector(), std::vector<Hash>{1});

    // An empty optional means the wanted lists cannot be derived, either because a variant was not
    // made or because a length does not fit the flags.
    EXPECT_FALSE(downgrade_variant_hashes(ph7, dh7, false, true, true, true)) << "rotation was never made";
    EXPECT_FALSE(downgrade_variant_hashes(PH, ph7, true, true, false, true)) << "dHash count does not fit";
    EXPECT_FALSE(downgrade_variant_hashes(ph7, DH, true, true, false, true)) << "pHash count does not fit";
    // Empty and null lists are not such a failure: they give a result that holds two empty lists.
    const auto empty = downgrade_variant_hashes(HashList::empty_list(), HashList::null_list(), true, true, false, false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->first.empty() && empty->second.empty());
}

}  // namespace
