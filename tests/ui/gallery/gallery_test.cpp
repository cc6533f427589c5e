// Every gallery page in every theme: drawn without a word from Qt's style
// sheet parser, also when no mark could be written and when the data home's
// path holds a space and parentheses. With PLX_SNAPSHOT_DIR set the pages
// are written there as gallery-<page>-<theme>.png.

#include "gallery.h"

#include "core/data_home.h"
#include "support/child_process.h"
#include "support/widget_application.h"
#include "ui/support/snapshot.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using plx_test::Theme;

// Renders every page in every theme; answers what went wrong, one line each.
QStringList render_every_page() {
    QStringList faults;
    for (Theme theme : plx_test::ALL_THEMES) {
        plx_test::use_theme(theme);
        for (const plx_gallery::GalleryPage& page : plx_gallery::GALLERY_PAGES) {
            const QString where = QStringLiteral("%1 in %2").arg(QLatin1String(page.name), plx_test::theme_name(theme));
            plx_test::WarningCatcher warnings;
            plx_gallery::Screen screen = page.build();
            const QImage shot = plx_test::render_screen(*screen.root, QStringLiteral("gallery-") + page.name, theme,
                                                        plx_test::SNAPSHOT_SIZE, [&] { screen.settle(); });
            if (shot.size() != plx_test::SNAPSHOT_SIZE) faults << where + QStringLiteral(": not drawn");
            for (const QString& w : warnings.caught()) faults << where + QStringLiteral(": ") + w;
        }
    }
    plx_test::drop_theme();
    return faults;
}

// How many pixels of a checked box carry the tick's ink: none when the
// tick could not be written, the box then only filled.
int tick_pixels() {
    plx_test::use_theme(Theme::dark);
    QCheckBox box;
    box.setChecked(true);
    box.resize(24, 24);
    const QImage shot = box.grab().toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(0x0A, 0x0A, 0x0C)) ++n;
    plx_test::drop_theme();
    return n;
}

TEST(Gallery, EveryPageInEveryThemeWithoutAParseWarning) {
    const QStringList faults = render_every_page();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The thumbnail folder blocked by a file: no mark can be written.
PLX_CHILD_BODY(gallery_without_marks) {
    QDir().mkpath(plx_const::THUMB_DIR());
    QFile blocker(QDir(plx_const::THUMB_DIR()).filePath(QStringLiteral("_ui")));
    if (!blocker.open(QIODevice::WriteOnly)) return 2;
    blocker.close();
    const QString sheet = plx_test::use_theme(Theme::light);
    if (sheet.contains(QLatin1String("image: url("))) {
        std::puts("a mark was written");
        return 1;
    }
    QStringList faults = render_every_page();
    if (tick_pixels() != 0) faults << QStringLiteral("a tick was drawn");
    for (const QString& f : faults) std::puts(qPrintable(f));
    return faults.isEmpty() ? 0 : 1;
}

// A data home whose path holds a space and parentheses.
PLX_CHILD_BODY(gallery_in_an_odd_home) {
    const QString home = QDir(qEnvironmentVariable("PLX_HOME")).filePath(QStringLiteral("my data (copy)"));
    if (!QDir().mkpath(home)) return 2;
    qputenv("PLX_HOME", QFile::encodeName(home));
    const QString sheet = plx_test::use_theme(Theme::dark);
    if (!sheet.contains(QLatin1String("/my data (copy)/")) || !sheet.contains(QLatin1String("image: url("))) {
        std::puts("the marks are not in the data home");
        return 1;
    }
    QStringList faults = render_every_page();
    if (tick_pixels() < 4) faults << QStringLiteral("no tick was drawn");
    for (const QString& f : faults) std::puts(qPrintable(f));
    return faults.isEmpty() ? 0 : 1;
}

TEST(Gallery, WithoutMarksEveryControlKeepsItsFillAndTheSheetParses) {
    const plx_test::ChildResult r = plx_test::run_child("gallery_without_marks");
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

TEST(Gallery, DataHomeWithASpaceAndParentheses) {
    const plx_test::ChildResult r = plx_test::run_child("gallery_in_an_odd_home");
    EXPECT_TRUE(r.exited_with(0)) << r.output.toStdString();
}

}  // namespace
