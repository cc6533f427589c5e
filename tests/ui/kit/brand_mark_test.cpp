#include "support/widget_application.h"
#include "ui/kit/brand_mark.h"
#include "ui/theme/live_palette.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plx_ui::LogoDetail;

namespace {

TEST(BrandMark, SizeRatioAndDetailFollowTheAskedSize) {
    const struct {
        double px;
        int side;
        LogoDetail detail;
    } rows[] = {
        {16, 32, LogoDetail::small},   {23.9, 46, LogoDetail::small}, {24, 48, LogoDetail::mid},
        {26, 52, LogoDetail::mid},     {39, 78, LogoDetail::mid},     {39.99, 78, LogoDetail::mid},
        {40, 80, LogoDetail::full},    {48, 96, LogoDetail::full},    {0, 2, LogoDetail::small},
        {-5, 2, LogoDetail::small},    {std::numeric_limits<double>::quiet_NaN(), 2, LogoDetail::small},
        {1e12, 4096, LogoDetail::full},   // held to a side an image can have
    };
    for (const auto& row : rows) {
        const QPixmap mark = plx_ui::quobrix_mark_pixmap(row.px);
        EXPECT_EQ(mark.size(), QSize(row.side, row.side)) << row.px;
        EXPECT_EQ(mark.devicePixelRatio(), 2.0) << row.px;
        EXPECT_EQ(plx_ui::logo_detail(row.px), row.detail) << row.px;
    }
}

// Corners clear, the tile touching the middle of every side, and the
// monogram's ink: opaque white only in the small form, whose front glyph
// is drawn solid; the larger forms lay translucent white over the gradient.
TEST(BrandMark, TransparentCornersTileToTheEdgesAndInkPerForm) {
    for (const double px : {16.0, 23.0, 24.0, 26.0, 40.0, 48.0, 128.0}) {
        const QImage image = plx_ui::quobrix_mark_pixmap(px).toImage();
        const int s = image.width(), m = s / 2;
        for (const QPoint corner : {QPoint(0, 0), QPoint(s - 1, 0), QPoint(0, s - 1), QPoint(s - 1, s - 1)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << px;
        for (const QPoint side : {QPoint(m, 0), QPoint(s - 1, m), QPoint(m, s - 1), QPoint(0, m)})
            EXPECT_GT(image.pixelColor(side).alpha(), 200) << px;
        int solid_white = 0;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                if (image.pixelColor(x, y) == QColor(Qt::white)) ++solid_white;
        if (plx_ui::logo_detail(px) == LogoDetail::small) EXPECT_GT(solid_white, s * s / 20) << px;
        else EXPECT_EQ(solid_white, 0) << px;
    }
}

// With PLX_SNAPSHOT_DIR set: the mark at each size it is used at, and large,
// on the dark, light and high-contrast window grounds.
TEST(BrandMark, Snapshot) {
    const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "PLX_SNAPSHOT_DIR not set";
    const double sizes[] = {16, 23, 24, 26, 39, 40, 48, 128};
    const struct {
        const char* name;
        plx_theme::Palette (*make)();
    } themes[] = {{"dark", plx_theme::make_dark}, {"light", plx_theme::make_light},
                  {"contrast", plx_theme::make_high_contrast}};
    // Each ground holds the marks as shown, then the small ones with every
    // device pixel blown up to 4 × 4, to judge them pixel by pixel.
    QImage sheet(2 * 460, 2 * 3 * 260, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    QPainter p(&sheet);
    for (int t = 0; t < 3; ++t) {
        const double top = t * 260;
        p.fillRect(QRectF(0, top, 460, 260), QColor(themes[t].make()[plx_theme::Token::bg]));
        double x = 10;
        for (const double px : sizes) {
            p.drawPixmap(QPointF(x, top + 10), plx_ui::quobrix_mark_pixmap(px));
            x += px + 10;
        }
        x = 10;
        for (const double px : {16.0, 24.0, 26.0}) {
            const QImage device = plx_ui::quobrix_mark_pixmap(px).toImage();
            p.drawImage(QRectF(x, top + 150, px * 4, px * 4), device);   // no smoothing: pixels stay square
            x += px * 4 + 10;
        }
    }
    p.end();
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(QDir(dir).filePath(QStringLiteral("brand_mark.png"))));
}

}  // namespace
