/*
 * Checks the arithmetic behind a window that draws its own frame. A DPI value becomes border,
 * title and button sizes, and those sizes with the window rectangle and a screen point decide
 * which part of the window is hit. Separate tests cover unpacking the point from a message
 * parameter and shrinking a maximised window to the visible screen. Nearly all of it is plain
 * numbers, so it runs without a real window.
 */
#include "platform/window_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace plx_platform;

namespace {

// A hit-test message's long parameter for a screen position (each
// coordinate as 16 bits, the way Windows packs them).
std::int64_t packed(int x, int y) {
    // The step through uint16_t stops a negative coordinate from sign-extending over the other
    // half. For (-1918, 500) x becomes 0xF882 and y 0x01F4, giving 0x01F4F882.
    return std::int64_t(std::uint16_t(std::int16_t(x))) | (std::int64_t(std::uint16_t(std::int16_t(y))) << 16);
}

}  // namespace

TEST(WindowFrame, SizesFollowTheScaleOfTheFirstScreen) {
    struct Row {
        int dpi;
        FrameSizes want;
    };
    // Sizes are the 96 DPI values times dpi / 96, cut to whole numbers. At 120 the border is 8.75
    // → 8 and the button band 227.5 → 227. At 10 the border would be 0.73 → 0 and is raised to 1.
    const Row rows[] = {
        {96, {7, 32, 182}},
        {120, {8, 40, 227}},    // 125 %: whole parts, not rounded
        {144, {10, 48, 273}},   // 150 %
        {192, {14, 64, 364}},
        {0, {7, 32, 182}},      // no answer from the system: 96
        {-5, {7, 32, 182}},
        {10, {1, 3, 18}},       // the border never vanishes
    };
    for (const Row& r : rows) EXPECT_EQ(frame_sizes(r.dpi), r.want) << "dpi " << r.dpi;
}

TEST(WindowFrame, PointsAreSignedSixteenBitHalves) {
    EXPECT_EQ(point_from_param(packed(300, 200)), (FramePoint{300, 200}));
    EXPECT_EQ(point_from_param(packed(-1918, 500)), (FramePoint{-1918, 500}));
    EXPECT_EQ(point_from_param(packed(40, -12)), (FramePoint{40, -12}));
    EXPECT_EQ(point_from_param(packed(-1, -1)), (FramePoint{-1, -1}));
    // Bits above the low 32 do not leak into y.
    EXPECT_EQ(point_from_param(packed(5, 6) | (std::int64_t(0x7FFF) << 32)), (FramePoint{5, 6}));
}

TEST(WindowFrame, EachPartOfTheWindowAnswersItsOwnHit) {
    struct Row {
        const char* name;
        int dpi;
        FrameRect window;
        FramePoint at;
        int want;
    };
    // Right and bottom are exclusive, so x 1419 is the last column of this window. With a 7 px
    // border the left band is 100 to 106 and the right band 1413 to 1419.
    const FrameRect main{100, 50, 1420, 1030};      // 1320 × 980 on the main screen
    const FrameRect left{-1920, 0, -600, 980};      // on a screen left of the main one
    const FrameRect big{0, 0, 1980, 1470};          // at 150 %
    // Borders win over the title band, and a corner needs both of its bands. The title band starts
    // below the top border: 50 + 7 + 32 = 89 is the first row past it at 96 DPI, and 0 + 10 + 48 =
    // 58 at 144. The button band is measured from the window's right edge.
    const Row rows[] = {
        {"corner_3px_inside_top_left", 96, main, {103, 53}, HIT_TOPLEFT},
        {"top_right_corner", 96, main, {1418, 52}, HIT_TOPRIGHT},
        {"bottom_left_corner", 96, main, {101, 1028}, HIT_BOTTOMLEFT},
        {"bottom_right_corner", 96, main, {1419, 1029}, HIT_BOTTOMRIGHT},
        {"top_edge", 96, main, {700, 52}, HIT_TOP},
        {"bottom_edge", 96, main, {700, 1024}, HIT_BOTTOM},
        {"left_edge", 96, main, {106, 500}, HIT_LEFT},
        {"just_inside_the_left_band", 96, main, {107, 500}, HIT_PASS},
        {"right_edge", 96, main, {1414, 500}, HIT_RIGHT},
        {"title_300px_from_right_drags", 96, main, {1120, 70}, HIT_CAPTION},
        {"title_100px_from_right_is_the_buttons", 96, main, {1320, 70}, HIT_CLIENT},
        {"button_band_edge_is_the_buttons", 96, main, {1420 - 182, 70}, HIT_CLIENT},
        {"one_px_left_of_the_band_drags", 96, main, {1420 - 183, 70}, HIT_CAPTION},
        {"last_row_of_the_title_band", 96, main, {700, 50 + 38}, HIT_CAPTION},
        {"first_row_below_it_goes_on", 96, main, {700, 50 + 39}, HIT_PASS},
        {"content_goes_on", 96, main, {700, 600}, HIT_PASS},
        {"negative_x_left_edge", 96, left, {-1918, 500}, HIT_LEFT},
        {"negative_x_right_edge", 96, left, {-602, 500}, HIT_RIGHT},
        {"negative_x_top_left", 96, left, {-1915, 3}, HIT_TOPLEFT},
        {"negative_x_caption", 96, left, {-1500, 20}, HIT_CAPTION},
        {"scaled_left_band_is_10px", 144, big, {9, 700}, HIT_LEFT},
        {"scaled_10px_in_is_content", 144, big, {10, 700}, HIT_PASS},
        {"scaled_title_band_is_48px", 144, big, {900, 57}, HIT_CAPTION},
        {"scaled_below_the_title_band", 144, big, {900, 58}, HIT_PASS},
        {"scaled_button_band_is_273px", 144, big, {1980 - 273, 30}, HIT_CLIENT},
        {"scaled_left_of_the_button_band", 144, big, {1980 - 274, 30}, HIT_CAPTION},
    };
    for (const Row& r : rows)
        EXPECT_EQ(frame_hit(frame_sizes(r.dpi), r.window, r.at), r.want) << r.name;
}

TEST(WindowFrame, AMaximisedWindowKeepsItsTitleBarOnTheScreen) {
    // Windows places a maximised window its frame beyond each screen edge.
    const FrameMetrics metrics{4, 4, 4};
    // Each side overshoots a 1920 × 1080 screen by 8, twice a metric of 4, and moves in by that
    // much.
    const FrameRect proposed{-8, -8, 1928, 1088};
    EXPECT_EQ(client_area(proposed, true, metrics), (FrameRect{0, 0, 1920, 1080}));
    // A window that is not maximised keeps the whole proposed rectangle as client area.
    EXPECT_EQ(client_area(proposed, false, metrics), proposed);
    // On a screen left of the main one.
    EXPECT_EQ(client_area({-1928, -8, 8, 1088}, true, metrics), (FrameRect{-1920, 0, 0, 1080}));
}

TEST(WindowFrame, OffWindowsNothingIsInstalledOrAnswered) {
#ifndef _WIN32
    EXPECT_EQ(install_frame_styles(0x1234), std::nullopt);
    // The preset 7 shows that an unanswered message leaves the caller's result untouched.
    std::intptr_t result = 7;
    EXPECT_FALSE(answer_frame_message(nullptr, frame_sizes(96), &result));
    EXPECT_EQ(result, 7);
#endif
}
