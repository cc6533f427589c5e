// The group-by and review views in the real window: "By burst" over a
// folder of photos taken a quarter second apart shows their burst, and
// Duplicates brings back the marks made before; pictures of a by-day view
// and of the Junk view in each theme.

#include "shell_fixture.h"

#include "real_scans.h"
#include "support/temp_tree.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/group_views.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using plx_test::ShellTest;
using plx_test::Theme;

namespace {

QString picture(plx_test::TempTree& tree, const QString& name, int seed, std::optional<double> mtime = {}) {
    // The seed shifts the red, steepens the green and widens the blue blocks, so different seeds
    // give different pictures: blocks are 7 pixels wide for seed 3 and 11 for seed 7.
    QImage img(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 41) % 256, (y * 5 * seed) % 256, ((x / (4 + seed) + y / 8) % 2) * 180));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    if (mtime) {
        // The file must be open for setFileTime to work, hence the second open after the image has
        // been saved.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is in seconds and is multiplied before the cast, which keeps the fraction:
        // 1700000000.25 becomes 1700000000250 ms. Casting first would put the whole burst within
        // the same one or two seconds.
        EXPECT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(qint64(*mtime * 1000.0)), QFileDevice::FileModificationTime));
    }
    return path;
}

// Lets the fades of newly shown cards and headlines end before a picture.
void let_fades_end() {
    // This spends the full 400 ms each time, since it has no condition to wait for; events keep
    // running meanwhile so that the animations can advance.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

using plx_test::settle;

// Searches the live cards only and compares the file name without its folder. It gives null when
// no card has been built for the file, so a set that is out of the built range is not found.
plx_ui::FileCardView* card_of(plx_ui::MainWindow& w, const QString& name) {
    for (plx_ui::SetCardView* card : w.render_controller().live_cards())
        for (plx_ui::FileCardView* f : card->file_card_views())
            if (f && f->record() && QFileInfo(f->record()->path).fileName() == name) return f;
    return nullptr;
}

}  // namespace

TEST_F(ShellTest, ByBurstShowsTheBurstAndDuplicatesBringsBackItsMarks) {
    plx_test::TempTree tree;
    const QString sea = picture(tree, QStringLiteral("sea.png"), 1, 1'600'000'000.0);
    // A byte-for-byte copy under another name, which makes the pair the one duplicate set of this
    // scan.
    tree.write(QStringLiteral("sea copy.png"), plx_test::TempTree::read(sea));
    const double t0 = 1'700'000'000.0;
    // Five frames at t0, t0 + 0.25 and so on up to t0 + 1.0. Their seeds run from 3 to 7, so they
    // differ in content and do not form a duplicate set of their own.
    for (int i = 0; i < 5; ++i) picture(tree, QStringLiteral("burst_%1.png").arg(i), 3 + i, t0 + 0.25 * i);

    // The qualified name is needed because the local variable hides the fixture's method of the
    // same name.
    plx_ui::MainWindowSeams seams = ShellTest::seams();
    QPointer<plx_workers::ScanWorker> made;
    seams.scan_deps = [&made](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&made](const plx_workers::ScanOptions& given) {
            // The factory keeps a pointer to the worker it hands over, so that the test can wait
            // for that very thread.
            made = plx_test::photo_scan_worker(given);
            return made.data();
        };
    };
    const auto w = window(seams);
    w->resize(1600, 1000);
    w->show();
    w->lists.folders = {tree.root()};
    w->start_scan(true);
    ASSERT_TRUE(made);
    QEventLoop loop;
    // The quit is queued to this thread, so a finish that falls between the isRunning check and
    // exec() is still waiting when the loop starts, and ends it.
    QObject::connect(made, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (made->isRunning()) loop.exec();
    made->wait();
    // The end of the thread is not the end of the scan: the window still has to take in the
    // results, so its own flag is awaited too.
    ASSERT_TRUE(settle(*w, [&] { return !w->scan._scanning; }));
    ASSERT_EQ(w->results._dup_groups->size(), 1u);
    plx_ui::FileCardView* copy = card_of(*w, QStringLiteral("sea copy.png"));
    ASSERT_NE(copy, nullptr);
    // Only the copy is marked. After the trip to the other view both cards are looked up again, as
    // the old pointer may no longer be valid.
    copy->set_selected(true);

    QComboBox* views = w->top.view_combo;
    ASSERT_NE(views, nullptr);
    views->setCurrentIndex(plx_ui::VIEW_BY_BURST);
    ASSERT_TRUE(settle(*w, [&] { return !w->group_views().related_worker() && !w->_busy_worker_set(); }));
    ASSERT_EQ(w->results.current_groups->size(), 1u);
    const auto& burst = *w->results.current_groups->front();
    EXPECT_EQ(burst.label, "burst");
    QStringList names;
    for (const auto& p : burst) names << QFileInfo(p->path).fileName();
    // Sorted because the test is about which files belong to the burst, not about their order in
    // it.
    names.sort();
    EXPECT_EQ(names, (QStringList{"burst_0.png", "burst_1.png", "burst_2.png", "burst_3.png", "burst_4.png"}));
    EXPECT_EQ(w->top.hero->text(), "1 group");

    views->setCurrentIndex(plx_ui::VIEW_DUPLICATES);
    ASSERT_TRUE(settle(*w, [] { return true; }));
    ASSERT_EQ(w->results.current_groups, w->results._dup_groups);
    copy = card_of(*w, QStringLiteral("sea copy.png"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->is_selected()) << "the mark made before the visit is back";
    EXPECT_FALSE(card_of(*w, QStringLiteral("sea.png"))->is_selected());
    w->close();
}

TEST_F(ShellTest, ADayViewAndTheJunkViewInEachTheme) {
    plx_test::TempTree tree;
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        plx_models::PhotoList all;
        std::vector<plx_models::PhotoSet> days;
        for (int d = 0; d < 3; ++d) {
            plx_models::PhotoList members;
            for (int i = 0; i < 3 + d; ++i) {
                const QString name = QStringLiteral("day%1_%2.png").arg(d).arg(i);
                // The tree outlives the theme loop, so the second theme reuses the files. Seeds do
                // not overlap between days: they run from 2 to 4, 7 to 10 and 12 to 16.
                const QString path = QFileInfo::exists(tree.path(name)) ? tree.path(name) : picture(tree, name, 2 + d * 5 + i);
                // The size and dimensions are what the cards should state, not those of the small
                // file on disk. Each day lies 86400 seconds after the one before.
                members.push_back(plx_models::make_photo(
                    {.path = path, .size = 2'400'000 + i * 1000, .width = 4000, .height = 3000, .mtime = 1.7e9 + d * 86400 + i}));
            }
            all.insert(all.end(), members.begin(), members.end());
            days.push_back(plx_models::PhotoSet::related(members, QStringLiteral("exif-date"),
                                                         QStringLiteral("Saturday, 14 June 2025").replace("14", QString::number(14 + d))));
        }
        w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(all);
        const QString day_name = QStringLiteral("group_view_by_day");
        const QImage day_shot = plx_test::render_screen(*w, day_name, theme, plx_test::SNAPSHOT_SIZE, [&] {
            // The view index is set by hand because the groups are passed in directly, without
            // going through the combo box or a worker.
            w->results._cur_view_idx = plx_ui::VIEW_BY_TIME;
            w->group_views()._show_view_groups(plx_ui::make_set_list(days), {});
            settle(*w, [] { return true; });
            let_fades_end();
        });
        ASSERT_FALSE(day_shot.isNull());
        EXPECT_EQ(w->top.hero->text(), "3 groups");

        // One file of each kind, with the stated sizes equal to the bytes written: 4096, 0 and
        // 2048. Each kind becomes a group, which gives the three groups checked below.
        w->results.cleanup_junk = {{tree.write("Thumbs.db", QByteArray(4096, 'x')), 4096, "junk", 1.7e9},
                                   {tree.write("notes.txt", {}), 0, "zero", 1.7e9},
                                   {tree.write("movie.mp4.part", QByteArray(2048, 'y')), 2048, "partial", 1.7e9}};
        const QImage junk_shot = plx_test::render_screen(*w, QStringLiteral("review_view_junk"), theme,
                                                         plx_test::SNAPSHOT_SIZE, [&] {
                                                             // The window is still on the by-day view from the
                                                             // first picture, so the index goes back to
                                                             // Duplicates before the junk list is shown.
                                                             w->results._cur_view_idx = plx_ui::VIEW_DUPLICATES;
                                                             w->_show_cleanup_view();
                                                             settle(*w, [] { return true; });
                                                             let_fades_end();
                                                         });
        ASSERT_FALSE(junk_shot.isNull());
        EXPECT_EQ(w->results._review_view, "cleanup");
        EXPECT_EQ(w->results.current_groups->size(), 3u);
        // In this view the headline is the bare number, unlike the "3 groups" of the by-day view.
        EXPECT_EQ(w->top.hero->text(), "3");
        EXPECT_EQ(warnings.caught(), QStringList());
        w->close();
        clean();
    }
}
