/*
 * Checks the grey-image hashes and scores against hand-worked patterns, degenerate input and
 * recorded values. Most tests follow one path: a generated pattern goes through _square_pad to a
 * 128 × 128 base, geometric_variants turns, mirrors and crops that base, and the hash functions
 * run on the results. The two scores differ: they are taken from the image as it came, at its own
 * size. The synthetic tests explain single bits, the near-copy test sets distance limits, and the
 * recorded values at the end pin exact output.
 */
#include "engine/hashes/image_hashes.h"

#include "engine/hashes/resample.h"
#include "engine/decode/image_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace plx_hashing;
using plx_test::grey_pattern;
using plx_test::Pattern;

namespace {

// The hashes below are fed from a 128-pixel square, and several refuse another size, so patterns
// of other shapes pass through here first. The same seed gives the same pixels on both sides of a
// comparison.
GreyImage base_of(Pattern p, int w, int h, std::uint32_t seed = 1) { return _square_pad(grey_pattern(p, w, h, seed), 128); }

// Number of differing bits, 0 to 64: 0xF0 against 0x0F gives 8.
int distance(Hash a, Hash b) { return std::popcount(a ^ b); }

}  // namespace

// ---- layout ------------------------------------------------------------------------

struct VariantCase {
    const char* name;
    bool rotation, crop;
    // The base alone is 1, rotation adds 4 (three turns and a mirror) and crop adds 6, hence 1, 5,
    // 7 and 11.
    std::size_t count;
};
const VariantCase VARIANT_CASES[] = {
    {"none", false, false, 1},
    {"rotation", true, false, 5},
    {"crop", false, true, 7},
    {"rotation_and_crop", true, true, 11},
};
class Variants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(Variants, ComeInTheirFixedOrder) {
    const GreyImage base = base_of(Pattern::Photo, 160, 120);
    const auto v = geometric_variants(base, GetParam().rotation, GetParam().crop);
    // An ASSERT, not an EXPECT, because the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(v.size(), GetParam().count);
    EXPECT_EQ(v[0], base);
    // Index of the first crop: 1 right after the base, or 5 once the four rotation entries stand
    // between.
    std::size_t at = 1;
    if (GetParam().rotation) {
        EXPECT_EQ(v[1], rotate_ccw(base, 1));
        EXPECT_EQ(v[2], rotate_ccw(base, 2));
        EXPECT_EQ(v[3], rotate_ccw(base, 3));
        EXPECT_EQ(v[4], mirror_left_right(base));
        at = 5;
    }
    if (GetParam().crop) {
        // (left, top, right, bottom) of the six windows, always from the unturned base.
        const int boxes[6][4] = {{20, 20, 107, 107}, {0, 0, 87, 87},     {41, 0, 128, 87},
                                 {0, 41, 87, 128},   {41, 41, 128, 128}, {28, 28, 99, 99}};
        // Right and bottom are exclusive, so the first five windows are 87 pixels a side (107 −
        // 20) and the last is 71 (99 − 28). The comparison is by position, so reordering the
        // windows fails even if the set stays the same.
        for (const auto& b : boxes) EXPECT_EQ(v[at++], crop(base, b[0], b[1], b[2], b[3])) << b[0] << "," << b[1];
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the name field of each case.
INSTANTIATE_TEST_SUITE_P(Cases, Variants, ::testing::ValuesIn(VARIANT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Hashes, FlatImagesGiveZeroHashesAndTheBareTrhMask) {
    for (const int grey : {0, 128, 255}) {
        const GreyImage base = _square_pad(GreyImage(200, 150, std::uint8_t(grey)), 128);
        EXPECT_EQ(base, GreyImage(128, 128, std::uint8_t(grey)));
        // Nothing in a flat image is above its median or brighter than its neighbour, so no
        // decision holds in any variant.
        for (const GreyImage& v : geometric_variants(base, true, true)) {
            EXPECT_EQ(projection_hash(v), 0U);
            // Comparing an optional with a number is false when the optional is empty, so this
            // also proves that a flat image yields a real hash of 0 and not a missing one.
            EXPECT_EQ(_dhash_int(v), 0U);
        }
        // The mask is XORed over the packed decisions. With none of them set, the mask itself is
        // what remains.
        EXPECT_EQ(_trh_from_arr(base), TRH_MASK);
        EXPECT_EQ(_phash_rotations(base), (std::vector<Hash>(4, 0)));
        EXPECT_EQ(_ssh_from_arr(base), 0U);
        EXPECT_EQ(_pbhf_from_arr(base), 0U);
        EXPECT_EQ(_mrch_from_arr(base), (std::array<Hash, 3>{0, 0, 0}));
        EXPECT_EQ(sharpness_score(base), 0.0);
    }
}

// Bit order: decision 0 is bit 63, grids row by row; values equal to the
// median count as not above it.
TEST(Hashes, PackMostSignificantBitFirst) {
    GreyImage top_row_bright(128, 128, 40);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 128; ++x) top_row_bright.row(y)[x] = 200;
    // The top 16 rows are an eighth of the square and carry the first eight decisions, bits 63 to
    // 56, giving 0xFF in the top byte before the mask is applied.
    EXPECT_EQ(_trh_from_arr(top_row_bright), 0xFF00000000000000ULL ^ TRH_MASK);

    // Left half bright: the 32 equal row means are the median, so only the
    // first 16 column means (bits 31..16) are above it.
    GreyImage left_bright(128, 128, 40);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) left_bright.row(y)[x] = 200;
    // Each row mean is (64 × 200 + 64 × 40) / 128 = 120. Sorted with 16 column means of 40 and 16
    // of 200, the middle of the 64 values is 120, which the rows equal but do not exceed.
    EXPECT_EQ(projection_hash(left_bright), 0x00000000FFFF0000ULL);

    // Brighter to the right everywhere: all 64 dHash decisions hold.
    GreyImage ramp(128, 128);
    // The factor 2 uses the range without wrapping: the last column is 127 × 2 = 254. A wrap would
    // put a dark step in the ramp and clear bits.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) ramp.row(y)[x] = std::uint8_t(x * 2);
    EXPECT_EQ(_dhash_int(ramp), ~Hash(0));
    // Mirrored, brightness falls to the right, so the same comparisons all fail.
    EXPECT_EQ(_dhash_int(mirror_left_right(ramp)), 0U);
}

TEST(Hashes, MrchLevelsHaveTheirWidths) {
    const auto m = _mrch_from_arr(base_of(Pattern::Photo, 300, 200, 7));
    // Stops here when there is no value, since the lines below dereference it.
    ASSERT_TRUE(m);
    EXPECT_LT((*m)[0], Hash(1) << 16);
    EXPECT_LT((*m)[1], Hash(1) << 32);
    // The upper bounds alone would also pass for zeros. This line and the next show that the
    // levels carry bits, the last one in its upper half too.
    EXPECT_NE((*m)[0], 0U);
    EXPECT_GT((*m)[2], Hash(1) << 32);
}

TEST(DctMatrix, IsTheUnnormalisedOrthogonalDct) {
    const int n = 32;
    const auto d = _dct_matrix(n);
    ASSERT_EQ(d.size(), std::size_t(n * n));
    EXPECT_EQ(d[0], 2.0);
    // Rows are frequencies and columns are samples: entry (k, x) is 2·cos(πk(2x + 1) / 2n), so k =
    // 1, x = 0, n = 32 gives 2·cos(π/64).
    EXPECT_NEAR(d[std::size_t(1 * n + 0)], 2 * std::cos(M_PI / 64), 1e-15);
    // D·Dᵀ = diag(4n, 2n, 2n, …).
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            double s = 0;
            for (int x = 0; x < n; ++x) s += d[std::size_t(a * n + x)] * d[std::size_t(b * n + x)];
            // Row 0 is 32 entries of 2, so its square sum is 32 × 4 = 128 = 4n; the other rows
            // give 2n = 64. A hash that uses this matrix therefore sees the first row on a larger
            // scale.
            EXPECT_NEAR(s, a != b ? 0.0 : a == 0 ? 4.0 * n : 2.0 * n, 1e-9) << a << "," << b;
        }
    EXPECT_TRUE(_dct_matrix(0).empty());
}

// ---- hostile and degenerate input -------------------------------------------------

TEST(Hashes, ThinImagesArePaddedWithTheirTruncatedMean) {
    // A 1 × 300 column alternating 0 and 255: mean 127.5, fill 127. Far from
    // the column the square is pure fill.
    GreyImage column(1, 300);
    for (int y = 0; y < 300; ++y) column.row(y)[0] = y % 2 ? 255 : 0;
    const GreyImage base = _square_pad(column, 128);
    ASSERT_EQ(base.width, 128);
    EXPECT_EQ(base.at(0, 0), 127);
    EXPECT_EQ(base.at(127, 127), 127);
    // The column sits at x = 149 of the 300-wide square, which scales to about x = 64, so x = 10
    // is well outside the reach of the filter. Turned, it becomes a row near y = 64, and the next
    // check looks at y = 10.
    EXPECT_EQ(base.at(10, 64), 127);
    EXPECT_EQ(_square_pad(rotate_ccw(column, 1), 128).at(64, 10), 127);

    // A square image is resized, never padded.
    const GreyImage square = grey_pattern(Pattern::Photo, 90, 90);
    EXPECT_EQ(_square_pad(square, 128), resize(square, 128, 128, Resample::Lanczos));
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 2}, {2, 1}, {300, 1}, {3, 1000}}) {
        const GreyImage b = _square_pad(grey_pattern(Pattern::Photo, w, h), 128);
        EXPECT_EQ(b.width, 128) << w << "x" << h;
        EXPECT_EQ(geometric_variants(b, true, true).size(), 11U);
    }
}

TEST(Hashes, EmptyOrMisshapenInputGivesEmptyValues) {
    const GreyImage empty;
    // One column short of the expected square: near misses must be refused, not read as if they
    // fitted.
    const GreyImage wrong_size = grey_pattern(Pattern::Photo, 127, 128);
    EXPECT_TRUE(_square_pad(empty, 128).empty());
    EXPECT_TRUE(_square_pad(wrong_size, 0).empty());
    EXPECT_TRUE(geometric_variants(empty, true, true).empty());
    // Returns a plain number, so empty input cannot be told from a flat image by the result.
    // Callers that care must test the image first.
    EXPECT_EQ(projection_hash(empty), 0U);
    EXPECT_FALSE(_dhash_int(empty));
    EXPECT_FALSE(_phash_int(empty));
    // An empty list, not four zeros: _rotation_invariant_dist turns it into the distance 64,
    // whereas zeros would match flat images.
    EXPECT_TRUE(_phash_rotations(empty).empty());
    EXPECT_EQ(sharpness_score(empty), 0.0);
    EXPECT_FALSE(_exposure_score(empty));
    for (const GreyImage* g : {&empty, &wrong_size}) {
        EXPECT_FALSE(_trh_from_arr(*g));
        EXPECT_FALSE(_fft_hash_from_arr(*g));
        EXPECT_FALSE(_ssh_from_arr(*g));
        EXPECT_FALSE(_mrch_from_arr(*g));
        EXPECT_FALSE(_pbhf_from_arr(*g));
    }
    GreyImage lying(64, 64);
    // The sides claim 4096 pixels but 5 bytes are held, so the length has to be checked before any
    // pixel is read.
    lying.pixels.resize(5);
    EXPECT_FALSE(_phash_int(lying));
    EXPECT_EQ(sharpness_score(lying), 0.0);
    EXPECT_FALSE(_exposure_score(GreyImage(0, 5)));
}

TEST(RotationInvariantDistance, IsTheLeastDistanceOfAnyPair) {
    const std::vector<Hash> a = {0xF0, 0xFFFF}, b = {0x0F, 0xFF00}, shared = {7, 0xFFFF};
    // With no pair to compare, the answer is the full width of 64 bits, so a missing hash never
    // looks like a match.
    EXPECT_EQ(_rotation_invariant_dist({}, a), 64);
    EXPECT_EQ(_rotation_invariant_dist(a, {}), 64);
    EXPECT_EQ(_rotation_invariant_dist(a, shared), 0);
    // The four pairs differ in 8, 12, 12 and 8 bits.
    EXPECT_EQ(_rotation_invariant_dist(a, b), 8);
}

// ---- scores ------------------------------------------------------------------------

TEST(Exposure, FollowsTheWeightedFormula) {
    EXPECT_EQ(_exposure_score(GreyImage(10, 10, 0)), 0.0);     // mean 0, all clipped
    EXPECT_EQ(_exposure_score(GreyImage(10, 10, 128)), 100.0);
    // Brightness is 1 − |mean − 128| / 128, here 0.5, and the score is 0.6 × 0.5 + 0.4 × 1 = 0.7,
    // given in percent to one decimal.
    EXPECT_EQ(_exposure_score(GreyImage(10, 10, 64)), 70.0);    // bright 0.5, nothing clipped
    EXPECT_EQ(_exposure_score(GreyImage(10, 10, 255)), 0.5);    // 0.6 / 128 = 0.0046875: 0.46875 %
    GreyImage half(10, 10, 128);
    std::fill(half.pixels.begin(), half.pixels.begin() + 10, 0);   // 10 % clipped, mean 115.2
    EXPECT_EQ(_exposure_score(half), 82.0);                        // 0.6 × 0.9 + 0.4 × 0.7
}

TEST(Sharpness, GrowsWithDetailAndEnlargesSmallImages) {
    const double flat = sharpness_score(GreyImage(40, 30, 90));
    // The 16 × 16 image is enlarged to the 256 grid before measuring, which spreads its edges; the
    // 512 checker is halved to the same grid and keeps them steeper.
    const double soft = sharpness_score(resize(grey_pattern(Pattern::Checker, 64, 64), 16, 16, Resample::Lanczos));
    const double sharp = sharpness_score(grey_pattern(Pattern::Checker, 512, 512));
    EXPECT_EQ(flat, 0.0);
    EXPECT_GT(soft, 0.0);
    EXPECT_GT(sharp, soft);
    EXPECT_EQ(sharpness_score(GreyImage(1, 1, 200)), 0.0);
}

TEST(Sharpness, MeasuresAt256OnTheLongerSideWithHalvesToEven) {
    EXPECT_EQ(sharpness_grid(1, 1), std::pair(256, 256));
    EXPECT_EQ(sharpness_grid(4000, 3000), std::pair(256, 192));
    // Rounding halves upwards would give 3 here and change the measured grid, and with it the
    // score.
    EXPECT_EQ(sharpness_grid(512, 5), std::pair(256, 2));    // 2.5 → 2
    EXPECT_EQ(sharpness_grid(512, 7), std::pair(256, 4));    // 3.5 → 4
    EXPECT_EQ(sharpness_grid(2560, 5), std::pair(256, 1));   // 0.5 → 0, at least 1
    EXPECT_EQ(sharpness_grid(1, 300), std::pair(1, 256));
}

// ---- robustness that the matching relies on ---------------------------------------

TEST(Hashes, NearCopiesStayCloseAndDifferentImagesFar) {
    const GreyImage a = grey_pattern(Pattern::Photo, 400, 300, 11);
    GreyImage brighter_copy = a;
    // The sum is an int and is capped before narrowing. Without the cap 250 + 12 would wrap to 6
    // and turn highlights black.
    for (auto& p : brighter_copy.pixels) p = std::uint8_t(std::min(255, p + 12));
    const GreyImage& brighter = brighter_copy;
    const GreyImage smaller = resize(a, 200, 150, Resample::Bicubic);
    const GreyImage other = grey_pattern(Pattern::Photo, 400, 300, 12);
    const GreyImage base = _square_pad(a, 128);
    for (const GreyImage* copy : {&brighter, &smaller}) {
        const GreyImage cb = _square_pad(*copy, 128);
        EXPECT_LE(distance(projection_hash(base), projection_hash(cb)), 6);
        EXPECT_LE(distance(*_dhash_int(base), *_dhash_int(cb)), 8);
        EXPECT_LE(distance(*_phash_int(base), *_phash_int(cb)), 8);
    }
    const GreyImage ob = _square_pad(other, 128);
    // Row and column means are coarse: unrelated photos of a similar layout
    // can come within a dozen bits; dHash and the DCT hash tell them apart.
    EXPECT_GT(distance(projection_hash(base), projection_hash(ob)), 6);
    // The limits leave a gap on purpose to be seen: copies stay within 8 bits, while a different
    // photo must exceed 16.
    EXPECT_GT(distance(*_dhash_int(base), *_dhash_int(ob)), 16);
    EXPECT_GT(distance(*_phash_int(base), *_phash_int(ob)), 16);
    // A turned copy is found through the rotation hashes.
    const auto turned = _phash_rotations(rotate_ccw(base, 1));
    // Exactly 0, not merely small: the base itself is turned, which moves pixels without
    // resampling, so both lists hold the same four hashes in shifted order.
    EXPECT_EQ(_rotation_invariant_dist(_phash_rotations(base), turned), 0);
}

// ---- golden values ------------------------------------------------------------------
// These pin the arithmetic of the resamplers and every hash. If one changes,
// stored hashes no longer compare with new ones: change the hash recipe tag
// in the same commit, then the values here.

struct Golden {
    const char* name;
    Pattern pattern;
    int w, h;
    std::uint32_t seed;
    // The high half holds rows, the low half columns. A counter-clockwise turn makes the old rows
    // the columns and the old columns, reversed, the rows: the photo's 0x201ffff8|00000fff becomes
    // 0xfff00000|201ffff8.
    std::vector<Hash> projection;   // per variant, rotation and crop on
    std::vector<Hash> dhash;
    // Filled by position from the table, so swapping two of these same-typed fields still compiles
    // and only shows as failing values.
    Hash trh, phash, fft, ssh, pbhf;
    // Levels of 16, 32 and 64 bits. In each recorded case the last equals the first projection
    // value.
    std::array<Hash, 3> mrch;
    // Equal to the first four projection values in each case: despite its name, _phash_rotations
    // yields projection hashes of the base and its three turns, not the DCT hash.
    std::vector<Hash> rotations;
    double sharpness;
    double exposure;
};

// The values also depend on grey_pattern, so a change to the generated patterns breaks them
// without any change to a hash.
const Golden GOLDEN[] = {
    {"photo", Pattern::Photo, 320, 240, 42,
     {0x201ffff800000fffULL, 0xfff00000201ffff8ULL, 0x1ffff804fff00000ULL, 0xfff1ffff804ULL, 0x201ffff8fff00000ULL,
      0x3fffff000003ffULL, 0xfc001fff003ff007ULL, 0xffff0000ffffULL, 0x3fffc00003fcffULL, 0x617ffc00000ffffULL,
      0x3fffff010001ffULL},
     {0xafcfceefebefffe5ULL, 0xb46c647e7a383b3fULL, 0x828088c0c08ULL, 0x323e3a181c9c9d2ULL, 0x80c8c0828080000ULL,
      0x8fcfcfccc4cfdfffULL, 0xcd3e3f3f3f3f1f3ULL, 0xc03f3f3c7e33373fULL, 0xf3f3f1f3f7ffda00ULL, 0x3e33373f7fff6f00ULL,
      0x8fcfdecec6ce8fffULL},
     0x9f367e964075431aULL, 0xa2267cc9d99cd4d4ULL, 0xfff8f0d0c0fec080ULL, 0x3f7ff5d65a7b00ULL, 0x2f94b0571b4c26deULL,
     {0x1f07, 0x83fe003f, 0x201ffff800000fffULL},
     {0x201ffff800000fffULL, 0xfff00000201ffff8ULL, 0x1ffff804fff00000ULL, 0xfff1ffff804ULL},
     594.44571940104163, 92.6},
    {"gradient", Pattern::Gradient, 200, 300, 1,
     {0x55aaabd50800ffe8ULL, 0x17ff001055aaabd5ULL, 0xabd555aa17ff0010ULL, 0x800ffe8abd555aaULL, 0x55aaabd517ff0010ULL,
      0xc936db240000ffffULL, 0x249b6c92fe0007ffULL, 0x249b6d93001fff80ULL, 0x324924d9fe0007ffULL, 0xb6c926db001fff80ULL,
      0x6644cccc0000ffffULL},
     {0x3c3c3c3c3c3c3c3cULL, 0x1818181810100ULL, 0xc3c3c3c3c3c3c3c3ULL, 0x0ULL, 0xc3c3c3c3c3c3c3c3ULL,
      0xffffffffffffffffULL, 0x9f9f9f9f9f9f9f9fULL, 0xf9f9f9f9f9f9f9f9ULL, 0x9f9f9f9f9f9f9f9fULL, 0xf9f9f9f9f9f9f9f9ULL,
      0xffffffffffffffffULL},
     0x903977b77144721bULL, 0x94281f2fb43d4b6aULL, 0xfff8e0e0f0e080f4ULL, 0x7e427e7e7e7e427eULL, 0xfffe4000f0f0f0f0ULL,
     {0x4d8e, 0x140fd, 0x55aaabd50800ffe8ULL},
     {0x55aaabd50800ffe8ULL, 0x17ff001055aaabd5ULL, 0xabd555aa17ff0010ULL, 0x800ffe8abd555aaULL},
     488.33744517543857, 97.3},
    {"checker", Pattern::Checker, 100, 100, 1,
     {0x7c1f83e07c1f83eULL, 0x7c1f83e007c1f83eULL, 0x7c1f83e07c1f83e0ULL, 0x7c1f83e7c1f83e0ULL, 0x7c1f83e7c1f83e0ULL,
      0x1fe01fe01fe01feULL, 0x1fe03fc01fe03fcULL, 0x1fe03fc01fe03fcULL, 0x1fe03fc01fe03fcULL, 0x1fe03fc01fe03fcULL,
      0xfc01ff80fc01ff80ULL},
     {0xda2525da25da2525ULL, 0x2525da25da2525daULL, 0x5b5ba45ba45b5ba4ULL, 0xa45b5ba45ba45b5bULL, 0xa45b5ba45ba45b5bULL,
      0x6666999966669999ULL, 0xe6e61919e6e61919ULL, 0xe6e61919e6e61919ULL, 0xe6e61919e6e61919ULL, 0xe6e61919e6e61919ULL,
      0xc6183939c6c63939ULL},
     0xf5a3cfd2eb21e881ULL, 0xf9a1f9a1e90101feULL, 0xa07cff7c7c7c2020ULL, 0x37777700777737ULL, 0xffc00ff86703f003ULL,
     {0x4949, 0x38c738c7, 0x7c1f83e07c1f83eULL},
     {0x7c1f83e07c1f83eULL, 0x7c1f83e007c1f83eULL, 0x7c1f83e07c1f83e0ULL, 0x7c1f83e7c1f83e0ULL},
     386.66281127929688, 99.7},
};

class GoldenHashes : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenHashes, AreStable) {
    const Golden& g = GetParam();
    const GreyImage source = grey_pattern(g.pattern, g.w, g.h, g.seed);
    const GreyImage base = _square_pad(source, 128);
    std::vector<Hash> projection, dhash;
    for (const GreyImage& v : geometric_variants(base, true, true)) {
        projection.push_back(projection_hash(v));
        // Dereferenced unchecked, which holds because each variant comes from a valid 128-pixel
        // base.
        dhash.push_back(*_dhash_int(v));
    }
    EXPECT_EQ(projection, g.projection);
    EXPECT_EQ(dhash, g.dhash);
    EXPECT_EQ(_trh_from_arr(base), g.trh);
    EXPECT_EQ(_phash_int(base), g.phash);
    EXPECT_EQ(_fft_hash_from_arr(base), g.fft);
    EXPECT_EQ(_ssh_from_arr(base), g.ssh);
    EXPECT_EQ(_pbhf_from_arr(base), g.pbhf);
    EXPECT_EQ(_mrch_from_arr(base), g.mrch);
    EXPECT_EQ(_phash_rotations(base), g.rotations);
    // Taken from the unpadded source and compared exactly, without a tolerance, so even a
    // reordered floating-point sum can fail here.
    EXPECT_EQ(sharpness_score(source), g.sharpness);
    EXPECT_EQ(_exposure_score(source), g.exposure);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenHashes, ::testing::ValuesIn(GOLDEN),
                         [](const auto& info) { return std::string(info.param.name); });
