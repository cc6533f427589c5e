// The window as a user sees it with results at the largest font step and a
// custom accent, the detect bar in each mode, and the rail of a collapsed
// panel during a scan; dark and light. With PLX_SNAPSHOT_DIR set the
// pictures are written there to be looked at.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/detect_bar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// A scan that stays in its first phase until a test ends it: run() polls the abort flag every 2
// ms, so the window keeps its scanning state without reading a photo. Whoever starts one has to
// call abort() and then wait(), or the thread keeps looping.
class WaitingWorker final : public plx_workers::ScanWorker {
public:
    using ScanWorker::ScanWorker;

protected:
    void run() override {
        emit phase(QStringLiteral("walk"));
        while (!_abort()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        emit cancelled();
    }
};

// Draws a pattern fixed by the seed and saves it in the format the name's extension asks for. Red
// and green are ramps that wrap at 256, and blue steps through 0, 90 and 180 in tiles of 16
// pixels. With seed 1, the pixel at (10, 10) gets red 20 + 53 = 73, green 30 + 29 = 59 and blue
// 90.
QString picture(plx_test::TempTree& tree, const QString& name, int seed, QSize size = QSize(320, 240)) {
    QImage img(size, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 2 + seed * 53) % 256, (y * 3 + seed * 29) % 256, ((x / 16 + y / 16 + seed) % 3) * 90));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

// The byte size is read from the disk, so the file has to be written before this is called. The
// width and height are taken from the caller without opening the picture, and the fixed mtime
// gives all records the same age.
plx_models::PhotoPtr record(const QString& path, QSize size) {
    return plx_models::make_photo({.path = path,
                                   .size = QFileInfo(path).size(),
                                   .width = size.width(),
                                   .height = size.height(),
                                   .mtime = 1.7e9});
}

// Exact copies, resized copies and a burst, in .jpg and .png files.
plx_models::ScanResult mixed_sets(plx_test::TempTree& tree, plx_ui::MainWindow& w) {
    plx_models::ScanResult sets;
    // This worker is never started. It carries the scanned records the window looks up beside the
    // sets, and the window owns it as its parent.
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    // The members are copied to the worker's list before the set is moved away; after the move the
    // set could no longer be read.
    const auto add = [&](plx_models::PhotoSet set) {
        for (const auto& p : set) worker->scan_infos.push_back(p);
        sets.push_back(std::move(set));
    };
    for (int i = 0; i < 3; ++i) {
        // Two pairs are .jpg and the third is .png, which the count of cards after the extension
        // filter relies on.
        const QString ext = i == 2 ? QStringLiteral(".png") : QStringLiteral(".jpg");
        const QString a = picture(tree, QStringLiteral("holiday_%1").arg(i) + ext, i + 1);
        // The copy is written from the bytes of the first file, not drawn and encoded again, so
        // the two are byte-identical.
        const QString b = tree.write(QStringLiteral("holiday_%1 copy").arg(i) + ext, plx_test::TempTree::read(a));
        add(plx_models::PhotoSet::plain({record(a, {320, 240}), record(b, {320, 240})}));
    }
    const QString big = picture(tree, QStringLiteral("harbour.jpg"), 7, QSize(480, 360));
    const QString small = picture(tree, QStringLiteral("harbour_small.jpg"), 7, QSize(240, 180));
    add(plx_models::PhotoSet::plain({record(big, {480, 360}), record(small, {240, 180})}));
    const QString b1 = picture(tree, QStringLiteral("IMG_2001.png"), 11);
    const QString b2 = picture(tree, QStringLiteral("IMG_2002.png"), 12);
    add(plx_models::PhotoSet::related({record(b1, {320, 240}), record(b2, {320, 240})}, QStringLiteral("burst")));
    // The worker and the walked count are put in place before the caller applies the sets, as a
    // finished scan would have left them. The count matches the files made: 3 × 2 copies, 2 sizes
    // and 2 burst shots are 10.
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = 10;
    return sets;
}

// Runs the event loop until the page of cards is built, for ten seconds at most so that a stuck
// build fails a check instead of hanging. The last round delivers what the final build step has
// queued.
void settle(plx_ui::MainWindow& w) {
    QDeadlineTimer t(10000);
    while (w.render_controller()._page_building() && !t.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

}  // namespace

TEST_F(ShellTest, ResultsAtTheLargestFontStepWithACustomAccentAndTheDetectBarInBothModes) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        plx_test::TempTree tree;
        const auto w = window();
        plx_test::use_theme(theme);
        w->_set_accent(QStringLiteral("#E0527A"), false);
        w->_apply_font_size(3);
        const std::string tag = plx_test::theme_name(theme).toStdString();
        const QImage kinds = plx_test::render_screen(*w, QStringLiteral("look_results_xl"), theme,
                                                     plx_test::SNAPSHOT_SIZE, [&] {
            w->_apply_scan_result(mixed_sets(tree, *w));
            settle(*w);
        });
        ASSERT_FALSE(kinds.isNull()) << tag;
        plx_ui::DetectBar* bar = w->detect_bar();
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(bar->isHidden()) << tag;
        EXPECT_EQ(bar->_detect_order.size(), 4u) << tag;   // All, exact, resized, burst
        const QImage exts = plx_test::render_screen(*w, QStringLiteral("look_detect_ext"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
            bar->_set_detect_mode(1);
            bar->chip(QStringLiteral(".png"))->click();
            settle(*w);
        });
        ASSERT_FALSE(exts.isNull()) << tag;
        // Two of the five sets are made of .png files: the third holiday pair and the burst.
        EXPECT_EQ(w->render_controller().live_cards().size(), 2u) << tag;
        EXPECT_EQ(warnings.caught(), QStringList()) << tag;
        w->close();
        clean();
    }
}

TEST_F(ShellTest, TheRailOfACollapsedPanelDuringAScan) {
    plx_ui::REDUCE_MOTION().set(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light", "photos": true})"
                                             : R"({"theme": "dark", "photos": true})");
        plx_ui::MainWindowSeams s = seams();
        QPointer<plx_workers::ScanWorker> made;
        s.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
            d.make_worker = [&made](const plx_workers::ScanOptions& o) {
                made = new WaitingWorker(o);
                return made.data();
            };
        };
        const auto w = window(std::move(s));
        plx_test::use_theme(theme);
        const QTemporaryDir dir;
        w->lists.folders = {dir.path()};
        const std::string tag = plx_test::theme_name(theme).toStdString();
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("look_rail_scanning"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
            w->_toggle_sidebar();
            w->start_scan(true);
            plx_ui::ScanController& c = w->scan_control();
            QDeadlineTimer first_phase(10000);
            // The worker's "walk" comes from another thread and arrives through the event loop. It
            // has to land before "analyze" is set by hand below; arriving later, it would put the
            // rail back to the first step.
            while (c.live._scan_step < 0 && !first_phase.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            c._on_phase(QStringLiteral("analyze"));
            c.live._scan_rate = 48.0;
            // 1260 of 4200 is 0.3, the 30% checked below.
            c._on_progress(1260, 4200, QStringLiteral("/photos/2021/IMG_0412.jpg"));
        });
        ASSERT_FALSE(shot.isNull()) << tag;
        EXPECT_TRUE(w->rail.rail_prog->isVisible()) << tag;
        EXPECT_EQ(w->rail.rail_pct->text(), "30%") << tag;
        made->abort();
        // The thread has to be over before the window closes; the events run next deliver its
        // cancelled signal to the window.
        made->wait();
        QCoreApplication::processEvents();
        EXPECT_EQ(warnings.caught(), QStringList()) << tag;
        w->close();
        clean();
    }
}
