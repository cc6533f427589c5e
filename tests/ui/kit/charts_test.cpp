/*
 * Checks the donut and bar charts by their geometry and by single pixels of the painted image.
 * Slices are first sorted and merged into rows, which decide the angles of the ring; the legend is
 * then laid out beside the ring and mirrored for right-to-left. Sample points are worked out from
 * the chart's own ring rectangle or from fixed bar positions, so a change of margins, gaps or row
 * heights has to be carried over here.
 */
#include "i18n/i18n.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/charts.h"
#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace plx_ui;
using plx_test::near;

namespace {

using plx_test::paint_alone;

// True when the chart left every pixel fully transparent, which is how a chart without data must
// look.
bool blank(QWidget& w) {
    const QImage img = paint_alone(w);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).alpha() != 0) return false;
    return true;
}

// The ring's pixel at `degrees` clockwise from twelve o'clock, halfway
// through the ring's thickness.
QColor ring_pixel(DonutChart& chart, const QImage& img, double degrees) {
    const QRect ring = chart.ring_rect();
    // Angles run clockwise from the top, and y grows downwards, hence sine for x and minus cosine
    // for y: 90 degrees lies to the right of the centre.
    const double r = ring.width() / 2.0 - DonutChart::RING / 2.0, a = degrees * M_PI / 180.0;
    const QPointF c = QRectF(ring).center();
    return img.pixelColor(int(c.x() + r * std::sin(a)), int(c.y() - r * std::cos(a)));
}

// Eight usable entries and two to be dropped, in mixed order. The two 90s test that ties keep
// their order; the three 20s fall outside the five largest and merge into 60.
const std::vector<DonutChart::Slice> EIGHT_TYPES = {
    {"jpg", 100}, {"png", 90}, {"heic", 90}, {"mp4", 70}, {"zero", 0}, {"raw", 60},
    {"doc", 20},  {"zip", 20}, {"neg", -5},  {"txt", 20},
};

}  // namespace

TEST(ShareText, NeverZeroForSomethingNorAllForLess) {
    struct Row {
        double value, total;
        const char* want;
    };
    // Halves go to the even number: 1.5% and 2.5% both read 2%. A share of 0.5% still reads <1%
    // and 99.5% reads >99%. Shares above the whole are not capped, while a negative value, a total
    // of zero or less, or NaN gives 0%.
    const Row rows[] = {
        {0, 10, "0%"},     {1, 1000, "<1%"},   {5, 1000, "<1%"},  {15, 1000, "2%"},    {25, 1000, "2%"},
        {999, 1000, ">99%"}, {995, 1000, ">99%"}, {10, 10, "100%"}, {12, 10, "120%"},    {1, 3, "33%"},
        {5, 0, "0%"},      {0, 0, "0%"},       {-1, 10, "0%"},    {3, -10, "0%"},      {std::nan(""), 10, "0%"},
    };
    for (const Row& r : rows) EXPECT_EQ(_share_text(r.value, r.total), QString::fromLatin1(r.want)) << r.value << "/" << r.total;
    EXPECT_EQ(DonutChart::pct_text(1, 1000), QStringLiteral("<1%"));
}

TEST(DonutChart, KeepsTheFiveLargestAndMergesTheRestIntoOtherDrawnLastAndFaintest) {
    plx_theme::apply_palette(plx_theme::make_dark());
    DonutChart chart(EIGHT_TYPES);
    const std::vector<DonutChart::Slice> want = {
        {"jpg", 100}, {"png", 90}, {"heic", 90}, {"mp4", 70}, {"raw", 60}, {plx_i18n::trt(QStringLiteral("Other")), 60}};
    EXPECT_EQ(chart.rows(), want) << "largest first, ties in their order, zero and negative dropped";
    // 100 + 90 + 90 + 70 + 60 + 60; the negative entry takes nothing away.
    EXPECT_EQ(chart.total(), 470);
    EXPECT_EQ(chart.minimumHeight(), 160);
    EXPECT_DOUBLE_EQ(DonutChart::alpha_of(0), 1.0);
    EXPECT_DOUBLE_EQ(DonutChart::alpha_of(5), 0.25);

    chart.resize(420, 200);
    const QImage img = paint_alone(chart);
    // The first slice covers 100 / 470 of the circle, about 77 degrees, so 30 is well inside it.
    EXPECT_EQ(ring_pixel(chart, img, 30).alpha(), 255) << "the first slice from twelve o'clock";
    // Other takes 60 / 470, about 46 degrees, and so starts near 314. Its opacity of 0.25 is about
    // 64 of 255.
    EXPECT_NEAR(ring_pixel(chart, img, 345).alpha(), 64, 8) << "Other just before twelve o'clock";
    EXPECT_TRUE(near(ring_pixel(chart, img, 345), QColor(plx_ui::_pal(plx_theme::Token::accent))));
    const QPoint hole = chart.ring_rect().center();
    EXPECT_TRUE(near(img.pixelColor(hole.x() + 30, hole.y()), QColor(plx_ui::_pal(plx_theme::Token::card))));
}

TEST(DonutChart, NothingToShowPaintsNothingAndOneTypeIsAFullRing) {
    DonutChart none({{"a", 0}, {"b", -3}});
    none.resize(300, 200);
    EXPECT_TRUE(none.rows().empty());
    EXPECT_TRUE(blank(none));

    DonutChart one({{"jpg", 12345}});
    one.resize(300, 200);
    const QImage img = paint_alone(one);
    // The angles go round the whole ring, including just before the top, where a gap at the seam
    // would show.
    for (double deg : {10.0, 100.0, 190.0, 280.0, 355.0}) EXPECT_EQ(ring_pixel(one, img, deg).alpha(), 255) << deg;
}

TEST(DonutChart, RingSizeFollowsTheHeightAndStandsAtTheStartSide) {
    struct Row {
        int height;
        Qt::LayoutDirection direction;
        QRect ring;
    };
    // The ring is as high as the chart less 8 px above and below, but at most 140: a height of 100
    // gives 84. Right-to-left puts the same 8 px margin at the right edge.
    const Row rows[] = {
        {300, Qt::LeftToRight, {8, 8, 140, 140}},
        {100, Qt::LeftToRight, {8, 8, 84, 84}},
        {300, Qt::RightToLeft, {400 - 8 - 140, 8, 140, 140}},
    };
    for (const Row& r : rows) {
        DonutChart chart(EIGHT_TYPES);
        chart.setLayoutDirection(r.direction);
        // Without this the minimum height of 160 would override the resize to 100.
        chart.setMinimumHeight(0);   // as a layout may squeeze it
        chart.resize(400, r.height);
        EXPECT_EQ(chart.ring_rect(), r.ring) << r.height;
    }
}

TEST(DonutChart, LegendGeometryMirrorsForRightToLeft) {
    DonutChart ltr(EIGHT_TYPES);
    ltr.resize(400, 200);
    const QRect ring = ltr.ring_rect();
    const DonutChart::KeyRow l = ltr.key_row_rects(ring, 30);
    // The swatch of 12 px is centred in the 18 px row, so it starts 3 px below the row's top of
    // 30.
    EXPECT_EQ(l.swatch, QRect(8 + 140 + 18, 33, 12, 12));
    // The text begins at 184 and ends 12 px before the chart's right edge, which leaves 204 px.
    EXPECT_EQ(l.text, QRect(8 + 140 + 18 + 12 + 6, 30, 400 - 12 - (8 + 140 + 18 + 12 + 6), 18));
    // The absolute flag keeps Qt from swapping left and right once more in a right-to-left layout.
    EXPECT_EQ(l.align, Qt::AlignLeft | Qt::AlignAbsolute);
    // The three numbers are the column widths. The first two columns follow from the left with 12
    // px between them, and the last is aligned to the right.
    const auto lc = ltr.key_columns(l.text, 50, 30, 40);
    EXPECT_EQ(lc[0].first.left(), l.text.left());
    EXPECT_EQ(lc[1].first.left(), l.text.left() + 50 + 12);
    EXPECT_EQ(lc[2].first.left(), l.text.left() + 50 + 12 + 30 + 12);
    EXPECT_EQ(lc[0].second, Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
    EXPECT_EQ(lc[2].second, Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);

    DonutChart rtl(EIGHT_TYPES);
    rtl.setLayoutDirection(Qt::RightToLeft);
    rtl.resize(400, 200);
    const QRect rring = rtl.ring_rect();
    const DonutChart::KeyRow r = rtl.key_row_rects(rring, 30);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added before a gap is
    // measured.
    EXPECT_EQ(r.swatch.right() + 1 + 18, rring.left()) << "swatches 18 px left of the ring";
    EXPECT_EQ(r.text.left(), 12);
    EXPECT_EQ(r.text.right() + 1 + 6, r.swatch.left());
    EXPECT_EQ(r.align, Qt::AlignRight | Qt::AlignAbsolute);
    const auto rc = rtl.key_columns(r.text, 50, 30, 40);
    EXPECT_EQ(rc[0].first.right(), r.text.right()) << "label at the right end";
    EXPECT_EQ(rc[0].first.width(), 50);
    EXPECT_EQ(rc[1].first.right() + 1 + 12, rc[0].first.left());
    EXPECT_EQ(rc[2].first.right() + 1 + 12, rc[1].first.left());
    EXPECT_EQ(rc[0].second, Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute);
    EXPECT_EQ(rc[1].second, Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
    EXPECT_EQ(rc[2].second, Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);

    // The ring alone is wider than these 120 px, so the space left for text would be negative
    // without a lower limit.
    DonutChart narrow(EIGHT_TYPES);
    narrow.setLayoutDirection(Qt::RightToLeft);
    narrow.resize(120, 200);
    EXPECT_EQ(narrow.key_row_rects(narrow.ring_rect(), 0).text.width(), 10) << "at least 10 px";
}

TEST(BarChart, LabelColumnAndBarsFromTheMinimumToTheFullArea) {
    // A third of the width, rounded down and held to 180: 300 gives 100, 20 gives 6.
    EXPECT_EQ(BarChart::label_column(900), 180);
    EXPECT_EQ(BarChart::label_column(300), 100);
    EXPECT_EQ(BarChart::label_column(20), 6);

    const QColor accent(QStringLiteral("#3366FF"));
    BarChart chart({{"/photos/2019", 10.0, "4 duplicates"}, {"/photos/empty", 0.0, ""}}, accent);
    EXPECT_EQ(chart.minimumHeight(), 108);
    // An empty chart still keeps a height of 60.
    EXPECT_EQ(BarChart({}, accent).minimumHeight(), 60);

    struct Row {
        int width;
        int bar_left;
    };
    // The bars start 6 px after the label column: 180 + 6 and 100 + 6.
    for (const Row r : {Row{900, 186}, Row{300, 106}}) {
        chart.resize(r.width, 120);
        const QImage img = paint_alone(chart);
        // Rows are 44 px apart, so both samples lie on the middle line of their bar.
        const int first = 24, second = 24 + 44;   // bar centres
        EXPECT_EQ(img.pixelColor(r.bar_left - 3, first).alpha(), 0) << r.width;
        EXPECT_EQ(img.pixelColor(r.width - 8, first), accent) << "the largest fills the area";
        EXPECT_EQ(img.pixelColor(r.width - 4, first).alpha(), 0) << "ends 6 px before the edge";
        EXPECT_TRUE(near(img.pixelColor(r.bar_left + 1, second), accent, 12)) << "a zero still shows 2 px";
        EXPECT_NEAR(img.pixelColor(r.bar_left + 40, second).alpha(), 40, 3) << "the faint track";
    }

    BarChart none({}, accent);
    none.resize(300, 60);
    EXPECT_TRUE(blank(none));
}
