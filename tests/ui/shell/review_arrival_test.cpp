// A scan's result entering the real window: a scan of a folder made here
// delivers its sets into the result model and the scan history, and an
// empty result shows each empty state (dark and light, as pictures).

#include "shell_fixture.h"

#include "real_scans.h"
#include "support/temp_tree.h"
#include "ui/review/arrival.h"
#include "ui/kit/labels.h"
#include "ui/review/result_chrome.h"
#include "ui/scan/scan_controller.h"
#include "ui/shell/review_bridge.h"

#include <QEventLoop>
#include <QImage>
#include <QPushButton>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

// Seed moves the red ramp's start and sets the green ramp's step, while the blue checks stay the
// same for each seed. Pixel (0,0) has red 41 for seed 1 and 287 % 256 = 31 for seed 7, so the two
// pictures differ. QImage picks the format from the name's suffix, so a .png keeps the pixels
// exactly.
QString picture(plx_test::TempTree& tree, const QString& name, int seed) {
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 41) % 256, (y * 5 * seed) % 256, ((x / 8 + y / 8) % 2) * 180));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

}  // namespace

TEST_F(ShellTest, AScanOfAFolderDeliversItsSetsIntoTheModelAndTheHistory) {
    plx_test::TempTree tree;
    const QString sea = picture(tree, QStringLiteral("sea.png"), 1);
    // The copy is written from the bytes of sea.png rather than drawn again, so the two files
    // match byte for byte. With hill.png that makes three files but only one set.
    tree.write(QStringLiteral("sea copy.png"), plx_test::TempTree::read(sea));
    picture(tree, QStringLiteral("hill.png"), 7);

    plx_ui::MainWindowSeams seams = ShellTest::seams();
    QPointer<plx_workers::ScanWorker> made;
    seams.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&made](const plx_workers::ScanOptions& given) {
            // Keeps hold of the worker the window is given, as the test has to wait for its
            // thread; a QPointer turns null if the worker is deleted.
            made = plx_test::photo_scan_worker(given);
            return made.data();
        };
    };
    const auto w = window(seams);
    w->lists.folders = {tree.root()};
    w->start_scan(true);   // silent: no boxes, no run window
    ASSERT_TRUE(made);
    EXPECT_TRUE(w->scan._scanning);
    QEventLoop loop;
    // Connected before isRunning() is asked, and queued: if the thread finishes between that check
    // and exec(), the quit waits in the event queue and still ends the loop. A direct call to
    // quit() before exec() would be lost and the test would hang.
    QObject::connect(made, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (made->isRunning()) loop.exec();
    // finished is emitted before the thread has fully ended, so wait() closes that gap. The
    // processEvents() after it delivers what is still queued for this thread before the state is
    // checked.
    made->wait();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->scan._scanning);

    ASSERT_EQ(w->results.current_groups->size(), 1u);
    QStringList names;
    for (const auto& p : *w->results.current_groups->front()) names << QFileInfo(p->path).fileName();
    // Sorted, so that the check doesn't depend on the order of the files within the set.
    names.sort();
    EXPECT_EQ(names, (QStringList{"sea copy.png", "sea.png"}));
    EXPECT_EQ(w->results._dup_groups, w->results.current_groups);
    EXPECT_EQ(w->results.scanned_infos->size(), 3u);
    EXPECT_TRUE(w->results._scan_was_complete);
    EXPECT_FALSE(w->_result_being_taken_in());
    ASSERT_EQ(w->lists.scan_history.size(), 1u);
    const plx_json::Object& r = w->lists.scan_history.front().as_object();
    EXPECT_EQ(r.find(u"folder")->as_string(), tree.root());
    EXPECT_EQ(r.find(u"files_scanned")->to_int64(), 3);
    EXPECT_EQ(r.find(u"sets")->to_int64(), 1);
    // Three files scanned and one set of two give one duplicate: the count takes the extra copy,
    // not both members.
    EXPECT_EQ(r.find(u"duplicates_found")->to_int64(), 1);
    QLabel* hero = w->top.hero;
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->text(), "1 set");
    // isVisibleTo() asks whether the block would show if the window did, so the answer doesn't
    // hang on the window being on screen.
    EXPECT_FALSE(w->central.empty_wrap->isVisibleTo(w.get()));
}

TEST_F(ShellTest, AnEmptyResultShowsEachEmptyStateInEachTheme) {
    struct State {
        const char* name;
        std::optional<std::int64_t> walked;
        std::int64_t cloud;
        const char* headline;
        int buttons;
    };
    // No state has any sets; the walked and cloud counts alone tell them apart. 0 walked gives
    // "Nothing scanned", 40 walked with 3 cloud files skipped gives "Partial", and 1234 walked
    // with none skipped gives "All clear".
    const State states[] = {
        {"nothing_scanned", 0, 0, "Nothing scanned", 1},
        {"partial", 40, 3, "Partial — the rest was never looked at", 1},
        {"all_clear", 1234, 0, "All clear", 2},
    };
    for (const Theme theme : {Theme::dark, Theme::light}) {
        for (const State& s : states) {
            // Made anew for each state and before the window, so warnings from building the window
            // count too and are reported under the right state.
            plx_test::WarningCatcher warnings;
            write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
            const auto w = window();
            plx_test::use_theme(theme);
            // This worker is not started here; it carries the scan's records, and has to be in
            // place before the result is applied in the callback below.
            auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, w.get());
            worker->scan_infos = {plx_models::make_photo({.path = QStringLiteral("/lib/a.jpg"), .size = 10})};
            w->scan.worker = worker;
            w->scan_control().live._scan_walked = s.walked;
            w->scan_control().live._scan_cloud_skipped = s.cloud;
            const QString name = QStringLiteral("empty_%1").arg(QString::fromLatin1(s.name));
            const QImage shot = plx_test::render_screen(*w, name, theme, plx_test::SNAPSHOT_SIZE,
                                                        [&] { w->_apply_scan_result({}); });
            ASSERT_FALSE(shot.isNull()) << s.name;
            auto* empty = dynamic_cast<plx_ui::EmptyStateBlock*>(w->central.empty_wrap.data());
            ASSERT_NE(empty, nullptr);
            EXPECT_TRUE(empty->isVisible()) << s.name;
            EXPECT_EQ(int(empty->buttons().size()), s.buttons) << s.name;
            EXPECT_EQ(w->top.hero->text(), QString::fromUtf8(s.headline));
            EXPECT_EQ(warnings.caught(), QStringList()) << s.name;
            w->close();
            clean();
        }
    }
}
