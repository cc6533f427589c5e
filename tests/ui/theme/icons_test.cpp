/*
 * Checks how make_icon draws, colours, caches and scales the named icons, along with the small
 * size and ratio helpers around it. Most tests run in this process and read pixels back at ratio 1
 * through icon_image. The scale factor cases start a child process through run_child instead,
 * because Qt reads QT_SCALE_FACTOR while the application object is built, so one process can't
 * show several ratios. The child prints one line and the parent searches it for the expected text.
 * The snapshot test writes a sheet of icons to look at, and is skipped unless an environment
 * variable names a directory.
 */
#include "support/child_process.h"
#include "theme_test_support.h"
#include "ui/theme/colours.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"

#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Prints the screen ratio and the device size of an 18 px icon under the
// scale factor given, or of no application at all.
PLX_CHILD_BODY_WITHOUT_APPLICATION(icon_ratio) {
    // Asks for the ratio before a QGuiApplication exists; the parent expects 1 in that case.
    if (args.isEmpty()) {
        std::printf("ratio=%g\n", plx_theme::_screen_ratio());
        return 0;
    }
    // Has to come before the application below is constructed: set later, it would not change the
    // ratio.
    qputenv("QT_SCALE_FACTOR", args.first().toLatin1());
    // QGuiApplication takes argc by reference and needs it and argv to stay valid for as long as
    // it lives. The closing null ends argv as it does in main.
    static int argc = 1;
    static char name[] = "icons";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const QIcon icon = plx_theme::make_icon(u"close", QStringLiteral("#FFFFFF"), 18);
    // The one pixmap the icon holds, in device pixels, and the size it reports.
    std::printf("ratio=%g side=%d logical=%d\n", plx_theme::_screen_ratio(), icon.availableSizes().value(0).width(),
                icon.actualSize(QSize(18, 18)).width());
    return 0;
}

// The device image of an icon at ratio 1.
QImage icon_image(const QIcon& icon, int size) { return icon.pixmap(QSize(size, size), 1.0).toImage(); }

// Size 15 expects 1.95, midway between 2.0 at 14 and 1.9 at 16, so sizes between two table entries
// are covered too. Both ends are flat: 12 and 14 give 2.0, 32 and 40 give 1.5.
TEST(Icons, StrokeWidthFollowsTheSizeTable) {
    const struct {
        double size, width;
    } rows[] = {{12, 2.0}, {14, 2.0}, {15, 1.95}, {16, 1.9},  {18, 1.75},
                {20, 1.7}, {22, 1.65}, {24, 1.62}, {32, 1.5}, {40, 1.5}};
    for (const auto& row : rows) EXPECT_NEAR(plx_theme::_icon_stroke(row.size), row.width, 1e-12) << row.size;
    // NaN compares false with any size, so no table step can catch it; it gets the same width as
    // size 18.
    EXPECT_EQ(plx_theme::_icon_stroke(std::numeric_limits<double>::quiet_NaN()), 1.75);
}

TEST(Icons, CapsuleAndScreenRatioBounds) {
    // Half the height rounded down, but at least 2: 25 gives 12, while 3 would halve to 1 and
    // gives 2, as 0 does.
    for (const auto& [height, radius] : {std::pair{3, 2}, {0, 2}, {5, 2}, {25, 12}, {28, 14}, {34, 17}})
        EXPECT_EQ(plx_theme::capsule(height), radius) << height;
    // Fails the build rather than the test run. The 22 left inside the chip's two edges is also
    // what the style sheet tests expect as lock_chip_box.
    static_assert(plx_theme::UI_MENU_ITEM == 8 && plx_theme::UI_LOCK_CHIP - 2 * plx_theme::UI_LOCK_CHIP_EDGE == 22);
    // The ratio is held between 1 and 4: 5.0 becomes 4.0, 0.5 becomes 1.0, values between pass
    // unchanged, and NaN falls to 1.0.
    for (const auto& [asked, used] : {std::pair{5.0, 4.0}, {0.5, 1.0}, {1.25, 1.25}, {2.0, 2.0},
                                      {std::numeric_limits<double>::quiet_NaN(), 1.0}})
        EXPECT_EQ(plx_theme::clamp_screen_ratio(asked), used) << asked;
}

TEST(Icons, EveryNameDrawsStrokesInItsColourInsideTheBox) {
    // A set, so two drawings with the same name would leave the final count short of 49.
    QSet<QString> names;
    for (const plx_theme::IconDrawing& drawing : plx_theme::ICON_PATHS) {
        names.insert(drawing.name.toString());
        const QImage image = icon_image(plx_theme::make_icon(drawing.name, QStringLiteral("#20C040"), 32), 32);
        // The loops below read fixed coordinates up to 31, so an image of another size has to stop
        // the test here.
        ASSERT_EQ(image.size(), QSize(32, 32)) << drawing.name.toString().toStdString();
        int inked = 0, wrong_colour = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Partly transparent edge pixels hold too few colour levels to compare, so the
                // colour is judged from alpha 250 up.
                if (c.alpha() < 250) continue;
                ++inked;
                // Where antialiased strokes overlap, premultiplied rounding shifts a channel a little.
                if (std::abs(c.red() - 0x20) > 4 || std::abs(c.green() - 0xC0) > 4 || std::abs(c.blue() - 0x40) > 4)
                    ++wrong_colour;
            }
        // Strokes only: ink, but far from a filled square.
        EXPECT_GT(inked, 8) << drawing.name.toString().toStdString();
        // Half the box is 512 of its 1024 pixels.
        EXPECT_LT(inked, 32 * 32 / 2) << drawing.name.toString().toStdString();
        EXPECT_EQ(wrong_colour, 0) << drawing.name.toString().toStdString();
    }
    EXPECT_EQ(names.size(), 49);
}

// The colour goes into the drawing's markup: text that would end the
// attribute stays inside it.
TEST(Icons, ColourCannotChangeTheDrawing) {
    // Counts pixels with any ink at all, so a wider stroke shows as a higher count.
    const auto inked = [](const QString& colour) {
        const QImage image = icon_image(plx_theme::make_icon(u"close", colour, 32), 32);
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) n += image.pixelColor(x, y).alpha() > 0;
        return n;
    };
    // If the quote ended the attribute, a stroke width of 12 would apply and ink more pixels. Less
    // or equal also accepts a drawing that comes out thinner or empty because the colour text is
    // not a colour.
    EXPECT_LE(inked(QStringLiteral("#FF0000\" stroke-width=\"12")), inked(QStringLiteral("#FF0000")));
}

// Copies of a QIcon share one cacheKey, so an equal key means the cached icon was handed out and a
// different key means a new one was made.
TEST(Icons, CacheSharesUntil512OthersWereMade) {
    const QIcon first = plx_theme::make_icon(u"close", QStringLiteral("#FFFFFF"), 14);
    EXPECT_EQ(plx_theme::make_icon(u"close", QStringLiteral("#FFFFFF"), 14).cacheKey(), first.cacheKey());
    // The colour is part of what identifies an entry: one step in blue is already another icon.
    EXPECT_NE(plx_theme::make_icon(u"close", QStringLiteral("#FFFFFE"), 14).cacheKey(), first.cacheKey());
    // A hit does not refresh the entry's place: after 512 further icons the
    // first is made again.
    for (int i = 0; i < plx_theme::ICON_CACHE_MAX; ++i) {
        // Six zero-padded hex digits give a new colour for each i, such as #000000 for 0 and
        // #0000ff for 255, so none of these calls repeats another.
        plx_theme::make_icon(u"plus", QStringLiteral("#%1").arg(i, 6, 16, QLatin1Char('0')), 14);
        // This hit tells eviction by age from eviction by last use. Had it moved the entry to the
        // back, only 411 icons would follow it, and the entry would still be cached after the
        // loop.
        if (i == 100) {
            EXPECT_EQ(plx_theme::make_icon(u"close", QStringLiteral("#FFFFFF"), 14).cacheKey(), first.cacheKey());
        }
    }
    EXPECT_NE(plx_theme::make_icon(u"close", QStringLiteral("#FFFFFF"), 14).cacheKey(), first.cacheKey());
}

// Four requests, two lines: the repeated name is reported once, and "Close" is a second unknown
// name because the lookup heeds letter case.
TEST(Icons, UnknownNameIsNullWithOneWarning) {
    plx_test::LogLines log(plx_log::Level::Warning);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(plx_theme::make_icon(u"no_such_icon", QStringLiteral("#FFFFFF")).isNull());
    EXPECT_TRUE(plx_theme::make_icon(u"Close", QStringLiteral("#FFFFFF")).isNull());
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    // The message carries the number of icons, so adding a drawing changes this text as well as
    // the 49 checked above.
    EXPECT_EQ(lines[0], QStringLiteral("no icon named 'no_such_icon' \u2014 the control that asked for it will be "
                                       "drawn without one (theme defines 49 icons)"));
}

TEST(Icons, RenderedAtTheScreenRatio) {
    const struct {
        const char* scale;
        const char* want;
    } rows[] = {
        {"1", "ratio=1 side=18 logical=18"},
        {"2", "ratio=2 side=36 logical=18"},
        {"1.25", "ratio=1.25 side=22 logical=18"},   // 22.5 rounds to even
        {"5", "ratio=4 side=72 logical=18"},
    };
    // The side is 18 times the ratio in use. A scale of 5 shows the limit reaching the drawing: 4
    // × 18 gives 72 pixels, not 90, while the logical size stays 18.
    for (const auto& row : rows) {
        const plx_test::ChildResult r = plx_test::run_child("icon_ratio", {QString::fromLatin1(row.scale)});
        ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(row.want)) << row.scale << ": " << r.output.toStdString();
    }
    const plx_test::ChildResult none = plx_test::run_child("icon_ratio");
    // The line break is part of the match, so "ratio=1.25" or a line going on with "side=" would
    // not pass.
    EXPECT_TRUE(none.output.contains("ratio=1\n")) << none.output.toStdString();
}

TEST(Icons, TextFallbacks) {
    const struct {
        const char16_t* name;
        const char16_t* glyph;
    } rows[] = {{u"chev_left", u"\u2039"}, {u"search", u"\U0001F50D"}, {u"plus", u"+"},
                {u"minus", u"\u2212"},     {u"star", u""},             {u"nothing", u""}};
    // The last two rows expect an empty string, so a caller has to cope with a name that has no
    // text.
    for (const auto& row : rows)
        EXPECT_EQ(plx_theme::icon_text_fallback(row.name), QString::fromUtf16(row.glyph));
}

// With PLX_SNAPSHOT_DIR set: every icon at 14, 18 and 32 in the weak and
// strong icon inks of each palette, on its window ground.
TEST(Icons, Snapshot) {
    const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "PLX_SNAPSHOT_DIR not set";
    const plx_theme::Palette palettes[] = {plx_theme::make_dark(), plx_theme::make_light(),
                                           plx_theme::make_high_contrast()};
    constexpr int COLS = 7, CELL_W = 170, CELL_H = 44;
    // Rounds up, so a part-filled row gets its space: 49 icons need (49 + 6) / 7 = 7 rows, and a
    // 50th would open an eighth.
    const int rows = (int(plx_theme::ICON_PATHS.size()) + COLS - 1) / COLS;
    // With 49 icons this is 1190 by 924 pixels, one block of rows per palette. QImage leaves new
    // pixels uninitialised; the three fillRect calls below cover the whole sheet.
    QImage sheet(COLS * CELL_W, 3 * rows * CELL_H, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (int t = 0; t < 3; ++t) {
        const plx_theme::Palette& pal = palettes[t];
        const int top = t * rows * CELL_H;
        p.fillRect(0, top, sheet.width(), rows * CELL_H, QColor(pal[plx_theme::Token::bg]));
        for (int i = 0; i < int(plx_theme::ICON_PATHS.size()); ++i) {
            const auto& d = plx_theme::ICON_PATHS[i];
            // Column and row from the index, inset by 4: icon 8 sits in column 1 and row 1, at x =
            // 174 and y = top + 48.
            const int x = (i % COLS) * CELL_W + 4, y = top + (i / COLS) * CELL_H + 4;
            p.setPen(QColor(pal[plx_theme::Token::text_dim]));
            p.drawText(x, y + 10, d.name.toString());
            // The offsets keep the three sizes apart inside a cell. The 32 px icon starts at x +
            // 126 and ends at x + 158, short of the cell's right edge at x + 166.
            const struct {
                int size, x, y;
                bool strong;
            } shown[] = {{14, x, y + 18, false}, {18, x + 24, y + 16, true}, {32, x + CELL_W - 44, y + 2, false}};
            for (const auto& icon : shown) {
                const QString ink = plx_theme::icon_ink(pal, icon.strong);
                p.drawPixmap(icon.x, icon.y, plx_theme::make_icon(d.name, ink, icon.size).pixmap(icon.size, icon.size));
            }
        }
    }
    p.end();
    // mkpath also succeeds when the directory exists, so a repeated run replaces the earlier
    // sheet.
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_TRUE(sheet.save(QDir(dir).filePath(QStringLiteral("icons.png"))));
}

}  // namespace
