#include "engine/hashes/resample.h"

#include "engine/decode/image_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using plx_hashing::GreyImage;
using plx_hashing::Resample;
using plx_hashing::resize;

// The polynomial stands in for the system's sin: it must agree with it to
// within rounding over the arguments the filters use, and hit the exact
// values where the kernels need them.
TEST(DeterministicSine, AgreesWithTheSystemAndIsExactAtItsZeros) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (double x = -9.0; x <= 9.0; x += 0.0137) {
        EXPECT_NEAR(plx_hashing::detail::sin_pi(x), double(std::sin(pi * x)), 4e-16) << x;
        EXPECT_NEAR(plx_hashing::detail::cos_pi(x), double(std::cos(pi * x)), 4e-16) << x;
    }
    for (int k = -6; k <= 6; ++k) EXPECT_EQ(plx_hashing::detail::sin_pi(k), 0.0) << k;
    EXPECT_EQ(plx_hashing::detail::sin_pi(0.5), 1.0);
    EXPECT_EQ(plx_hashing::detail::cos_pi(1.0), -1.0);
    EXPECT_EQ(plx_hashing::detail::sin_pi(-1e-300), -plx_hashing::detail::sin_pi(1e-300));
}

// Normalised weights keep a flat image flat at every size, shrinking or
// enlarging, whatever the edges cut off the kernel.
TEST(Resize, FlatStaysFlatAtEverySize) {
    const int sizes[][2] = {{1, 1}, {1, 300}, {300, 1}, {7, 5}, {128, 128}, {500, 375}};
    const int targets[][2] = {{1, 1}, {9, 8}, {32, 32}, {66, 66}, {128, 128}, {256, 3}};
    for (const Resample filter : {Resample::Lanczos, Resample::Bicubic})
        for (const auto& s : sizes)
            for (const auto& t : targets) {
                const GreyImage out = resize(GreyImage(s[0], s[1], 77), t[0], t[1], filter);
                ASSERT_EQ(out.width, t[0]);
                ASSERT_EQ(out.height, t[1]);
                EXPECT_EQ(out, GreyImage(t[0], t[1], 77)) << s[0] << "x" << s[1] << " to " << t[0] << "x" << t[1];
            }
}

TEST(Resize, SameSizeIsACopyAndBadSizesGiveNothing) {
    const GreyImage g = plx_test::grey_pattern(plx_test::Pattern::Photo, 40, 30);
    EXPECT_EQ(resize(g, 40, 30, Resample::Lanczos), g);
    EXPECT_TRUE(resize(g, 0, 30, Resample::Lanczos).empty());
    EXPECT_TRUE(resize(GreyImage(), 8, 8, Resample::Lanczos).empty());
    GreyImage lying = g;
    lying.pixels.resize(10);   // sides that do not match the bytes
    EXPECT_TRUE(resize(lying, 8, 8, Resample::Lanczos).empty());
}

// Only the side that changes is filtered: a row-wise pattern keeps its rows
// when only the width changes, and the two passes commute with transposition.
TEST(Resize, PassesAreSeparable) {
    const GreyImage g = plx_test::grey_pattern(plx_test::Pattern::Photo, 120, 90, 3);
    const GreyImage wide = resize(g, 40, 90, Resample::Lanczos);
    const GreyImage both = resize(g, 40, 30, Resample::Lanczos);
    EXPECT_EQ(resize(wide, 40, 30, Resample::Lanczos), both);
    const GreyImage turned = plx_hashing::rotate_ccw(g, 1);
    const GreyImage turned_small = resize(turned, 30, 40, Resample::Lanczos);
    // Transposed input, transposed output: only the order of the two 8-bit
    // roundings differs, so the results may differ by one grey level.
    const GreyImage back = plx_hashing::rotate_ccw(turned_small, 3);
    for (std::size_t i = 0; i < back.pixels.size(); ++i)
        EXPECT_LE(std::abs(int(back.pixels[i]) - int(both.pixels[i])), 1) << i;
}

TEST(Resize, FloatLanczosMatchesTheEightBitOneUpToRounding) {
    const GreyImage g = plx_test::grey_pattern(plx_test::Pattern::Photo, 128, 128, 5);
    plx_hashing::FloatImage f{128, 128, std::vector<float>(g.pixels.begin(), g.pixels.end())};
    const auto small = plx_hashing::resize_lanczos(f, 66, 66);
    const GreyImage eight = resize(g, 66, 66, Resample::Lanczos);
    ASSERT_EQ(small.pixels.size(), eight.pixels.size());
    for (std::size_t i = 0; i < eight.pixels.size(); ++i)
        EXPECT_LE(std::fabs(std::clamp(small.pixels[i], 0.0F, 255.0F) - float(eight.pixels[i])), 1.0F) << i;
}

// Padding without building the square gives the bytes of the built square.
TEST(Resize, PaddedEqualsTheBuiltSquare) {
    const int sizes[][2] = {{320, 240}, {200, 300}, {1, 90}, {90, 1}, {37, 36}, {500, 375}};
    for (const auto& [w, h] : sizes) {
        const GreyImage image = plx_test::grey_pattern(plx_test::Pattern::Photo, w, h, 9);
        const int side = std::max(w, h);
        GreyImage square(side, side, 61);
        for (int y = 0; y < h; ++y)
            std::copy_n(image.row(y), w, square.row((side - h) / 2 + y) + (side - w) / 2);
        for (const int target : {128, 9, side})
            for (const Resample filter : {Resample::Lanczos, Resample::Bicubic})
                EXPECT_EQ(plx_hashing::resize_padded(image, side, 61, target, filter), resize(square, target, target, filter))
                    << w << "x" << h << " to " << target;
    }
    EXPECT_TRUE(plx_hashing::resize_padded(GreyImage(10, 10), 9, 0, 8, Resample::Lanczos).empty());
}

// A strip one pixel wide and very long never becomes a square of its length.
TEST(Resize, ExtremeStripsStaySmall) {
    for (const auto& [w, h] : {std::pair{1, 60000}, std::pair{60000, 1}}) {
        const GreyImage out = plx_hashing::resize_padded(GreyImage(w, h, 200), 60000, 50, 128, Resample::Lanczos);
        ASSERT_EQ(out.width, 128);
        EXPECT_EQ(out.at(0, 0), 50);
        EXPECT_EQ(out.at(127, 127), 50);
    }
}

TEST(PixelOperations, TurnsMirrorsAndCrops) {
    GreyImage g(3, 2);
    g.pixels = {1, 2, 3, 4, 5, 6};   // rows: 1 2 3 / 4 5 6
    GreyImage ccw = plx_hashing::rotate_ccw(g, 1);
    EXPECT_EQ(ccw.width, 2);
    EXPECT_EQ(ccw.pixels, (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(plx_hashing::rotate_ccw(g, 2).pixels, (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(plx_hashing::rotate_ccw(g, 3).pixels, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(plx_hashing::rotate_ccw(g, -1), plx_hashing::rotate_ccw(g, 3));
    EXPECT_EQ(plx_hashing::mirror_left_right(g).pixels, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(plx_hashing::crop(g, 1, 0, 3, 1).pixels, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_TRUE(plx_hashing::crop(g, 5, 5, 9, 9).empty());
}

TEST(Luma, RoundsTheWeightedSum) {
    EXPECT_EQ(plx_hashing::luma(255, 255, 255), 255);
    EXPECT_EQ(plx_hashing::luma(0, 0, 0), 0);
    EXPECT_EQ(plx_hashing::luma(255, 0, 0), 76);    // 76.245
    EXPECT_EQ(plx_hashing::luma(0, 255, 0), 150);   // 149.685
    EXPECT_EQ(plx_hashing::luma(0, 0, 255), 29);    // 29.07
    EXPECT_EQ(plx_hashing::luma(1, 1, 0), 1);       // 0.886
}
