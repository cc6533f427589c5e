// The drive probe over the window's folder list: a folder that goes away
// turns its row "off" with the offline badge and comes back with its counts;
// the badges count nested folders and archive members; no probe while the
// window is hidden or a scan runs; a probe blocked past the stop wait stays
// owned until it ends; and the snapshot of a list with an offline row.

#include "shell_fixture.h"

#include "ui/scan/drive_probe.h"
#include "ui/kit/labels.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/scan_model.h"
#include "ui/services/live_probes.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <atomic>
#include <condition_variable>
#include <mutex>

using plx_test::ShellTest;
using plx_test::TempTree;

namespace {

// Matches on the exact path and skips items whose widget is of another type. A folder without a
// row gives nullptr, so a test has to put the folder in lists.folders and refresh the list first.
plx_ui::FolderRow* row_of(plx_ui::MainWindow& w, const QString& folder) {
    QListWidget* list = w.scan_model.folders_list;
    for (int i = 0; i < list->count(); ++i)
        if (auto* row = dynamic_cast<plx_ui::FolderRow*>(list->itemWidget(list->item(i))))
            if (row->_folder_path == folder) return row;
    return nullptr;
}

QString badge_of(plx_ui::FolderRow* row) { return static_cast<QLabel*>(row->_count_badge)->text(); }
QString state_of(QWidget* part) { return part->property("state").toString(); }

// Runs the event loop until `done` or 5 s.
template <class F>
bool settle_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The condition is asked once more after the loop, so one that came true in the last pass
    // still counts, and false means the time ran out.
    return done();
}

// One probe pass to its end.
bool probe_once(plx_ui::MainWindow& w) {
    // A pass already under way is waited out first, so the one awaited below is started here and
    // sees the disk as the test has just left it.
    settle_until([&] { return !w.drive_probe().running(); });
    w._start_drive_probe();
    // A refused start leaves no worker. Without this line the wait below would be satisfied at
    // once and report a pass that did not happen.
    if (!w.drive_probe().running()) return false;
    return settle_until([&] { return !w.drive_probe().running(); });
}

plx_models::PhotoPtr record(const QString& path, std::int64_t size) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    return plx_models::make_photo(std::move(f));
}

}  // namespace

// Follows one folder through reachable, gone, still gone and back, with a real rename on disk
// behind the change. The counter must read 0, 1, 1 and 2 after the four answers: it moves when an
// answer differs from the one before, not once per probe.
TEST_F(ShellTest, AFolderThatGoesAwayIsOfflineUntilItComesBackWithItsCounts) {
    TempTree tree;
    const QString a = tree.mkdir(QStringLiteral("Camera")), b = tree.mkdir(QStringLiteral("Phone"));
    int forgotten = 0;
    plx_ui::MainWindowSeams s = seams();
    s.drive_probe.forget_volume_caches = [&] { ++forgotten; };
    const auto w = window(std::move(s));
    w->lists.folders = {a, b};
    // 2048 + 1024 bytes make 3072, which the badge shows as 3.0 KB.
    w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(
        plx_models::PhotoList{record(a + "/one.jpg", 2048), record(a + "/two.jpg", 1024)});
    w->show();
    w->_refresh_folders_list();
    // No probe is started by hand here; the wait relies on the window starting its own once it is
    // shown with folders in its list. The later answers are judged against this first one.
    ASSERT_TRUE(settle_until([&] { return w->drive_probe().seen().has_value(); }));
    EXPECT_EQ(badge_of(row_of(*w, a)), QStringLiteral("2 \u00B7 3.0 KB"));
    EXPECT_EQ(forgotten, 0);

    ASSERT_TRUE(QDir().rename(a, a + ".away"));
    ASSERT_TRUE(probe_once(*w));
    // The pointer is used to the end of the test, so the probes must restyle the existing row. If
    // they rebuilt the list, it would dangle.
    plx_ui::FolderRow* row = row_of(*w, a);
    for (QWidget* part : {row->_dot, static_cast<QWidget*>(row->_name_label), row->_count_badge})
        EXPECT_EQ(state_of(part), QStringLiteral("off"));
    EXPECT_EQ(badge_of(row), QStringLiteral("offline"));
    EXPECT_TRUE(row->_count_badge->isVisibleTo(row));
    EXPECT_EQ(row->toolTip(), a + QStringLiteral("\nThis drive is not connected right now. The folder stays in your "
                                                 "list and will work again when the drive is back."));
    EXPECT_EQ(state_of(row_of(*w, b)->_dot), QStringLiteral("on"));
    EXPECT_EQ(forgotten, 1);
    // What the window asks of the probe: the folder and what lies in it, not
    // a sibling sharing the name's start, nor the folder still reachable.
    for (const auto& [path, want] : std::initializer_list<std::pair<QString, bool>>{
             {a, true}, {a + "/2019/one.jpg", true}, {a + "X/one.jpg", false}, {b + "/one.jpg", false}, {{}, false}})
        EXPECT_EQ(w->_folder_offline(path), want) << path.toStdString();
    // Offline rows get no counts.
    w->_refresh_folder_counts();
    EXPECT_EQ(badge_of(row), QStringLiteral("offline"));

    // The same answer again forgets nothing.
    ASSERT_TRUE(probe_once(*w));
    EXPECT_EQ(forgotten, 1);

    ASSERT_TRUE(QDir().rename(a + ".away", a));
    ASSERT_TRUE(probe_once(*w));
    EXPECT_EQ(state_of(row->_name_label), QStringLiteral("on"));
    EXPECT_EQ(badge_of(row), QStringLiteral("2 \u00B7 3.0 KB"));
    EXPECT_EQ(row->toolTip(), a + QStringLiteral("\n2 files scanned here"));
    EXPECT_EQ(forgotten, 2);
    EXPECT_FALSE(w->_folder_offline(a));
}

TEST_F(ShellTest, FolderBadgesCountNestedFoldersAndArchiveMembers) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("Photos")), sub = tree.mkdir(QStringLiteral("Photos/2024"));
    const QString zip = tree.write(QStringLiteral("Photos/old.zip"), "PK");
    const QString near = tree.mkdir(QStringLiteral("Photos-copy"));   // a shared prefix, not inside
    const QString quiet = tree.mkdir(QStringLiteral("Quiet"));
    const auto w = window();
    w->lists.folders = {root, sub, zip, near, quiet};
    // Paths decide the counts: Photos covers a, b and the archive member, 100 + 200 + 50 = 350 B,
    // while d.jpg lies in the sibling folder and adds nothing there.
    const auto a = record(root + "/a.jpg", 100), b = record(sub + "/b.jpg", 200);
    // The ">" parts the archive's path from the member's, so the member counts for the archive and
    // for the folder around it.
    const auto m = record(zip + ">inner/c.jpg", 50), n = record(near + "/d.jpg", 7);
    w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(plx_models::PhotoList{a, b, m, n});
    auto sets = std::make_shared<std::vector<plx_models::SetPtr>>();
    // b belongs to both sets and counts once in each: Photos gets 2 + 2 = 4, Photos/2024 gets 1 +
    // 1 = 2, and the archive gets 1 for m.
    sets->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain({a, b})));
    sets->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain({b, m})));
    w->results.current_groups = sets;
    w->_refresh_folders_list();   // counts the rows as it rebuilds them

    struct Expect {
        QString folder, badge, tip;
        bool shown;
    };
    const Expect expected[] = {
        {root, QStringLiteral("3 \u00B7 350 B"), root + "\n3 files scanned here\n4 duplicate photos found here", true},
        {sub, QStringLiteral("1 \u00B7 200 B"), sub + "\n1 file scanned here\n2 duplicate photos found here", true},
        {zip, QStringLiteral("1 \u00B7 50 B"), zip + "\n1 file scanned here\n1 duplicate photo found here", true},
        {near, QStringLiteral("1 \u00B7 7 B"), near + "\n1 file scanned here", true},
        {quiet, QString(), quiet, false},
    };
    for (const Expect& e : expected) {
        plx_ui::FolderRow* row = row_of(*w, e.folder);
        ASSERT_TRUE(row) << e.folder.toStdString();
        EXPECT_EQ(badge_of(row), e.badge) << e.folder.toStdString();
        EXPECT_EQ(row->toolTip(), e.tip) << e.folder.toStdString();
        // isVisibleTo asks about the badge within its row, so the answer holds although this
        // window is not shown.
        EXPECT_EQ(row->_count_badge->isVisibleTo(row), e.shown) << e.folder.toStdString();
    }
}

TEST_F(ShellTest, AFolderPathWithMarkupIsShownLiterallyInItsTooltip) {
    TempTree tree;
    // The slash in the closing tag makes this two nested folders, but the path as a whole still
    // reads as markup, which a Qt tooltip would render as rich text if it were not escaped.
    const QString odd = tree.mkdir(QStringLiteral("<b>Tom & Jerry</b>"));
    const auto w = window();
    w->lists.folders = {odd};
    w->_refresh_folders_list();
    w->drive_probe()._apply_drive_states({{odd, false}});
    const QString tip = row_of(*w, odd)->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;")));
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>")));
}

TEST_F(ShellTest, NoProbeStartsWhileTheWindowIsHiddenOrAScanRuns) {
    TempTree tree;
    const auto w = window();
    w->lists.folders = {tree.mkdir(QStringLiteral("A"))};
    w->_start_drive_probe();
    EXPECT_FALSE(w->drive_probe().running()) << "hidden";
    w->show();
    w->scan._scanning = true;
    w->_start_drive_probe();
    EXPECT_FALSE(w->drive_probe().running()) << "scanning";
    w->scan._scanning = false;
    EXPECT_TRUE(probe_once(*w)) << "the first tick after the scan probes again";
    w->lists.folders.clear();
    w->_start_drive_probe();
    EXPECT_FALSE(w->drive_probe().running()) << "no folders";
}

TEST_F(ShellTest, AProbeBlockedPastTheStopWaitStaysOwnedAndTheCloseGoesOn) {
    TempTree tree;
    // The mutex, the condition and the flag live on this stack and the probe thread uses them by
    // reference, so the test must not return before that thread has left the hook. The release and
    // the wait at the end are there for that.
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> entered{0};
    plx_ui::MainWindowSeams s = seams();
    s.drive_probe.stop_wait_ms = 50;
    s.drive_probe.test = [&](const QString&) {
        ++entered;
        std::unique_lock g(lock);
        cv.wait(g, [&] { return released; });   // a dead network drive
        return true;
    };
    QPointer<plx_ui::DriveProbeWorker> probe;
    const int owned_before = plx_ui::live_probes().count();
    {
        const auto w = window(std::move(s));
        w->lists.folders = {tree.mkdir(QStringLiteral("Share"))};
        w->show();
        w->_start_drive_probe();
        probe = w->drive_probe().running();
        ASSERT_TRUE(probe);
        // Closing earlier could stop the probe before it blocks; this makes sure the thread is
        // inside the hook.
        ASSERT_TRUE(settle_until([&] { return entered.load() == 1; }));
        EXPECT_TRUE(w->close());   // stops the probe, waits 50 ms, goes on
        // The window has let go of the worker while its thread still runs, so live_probes has to
        // hold it: Qt aborts the program when a QThread object is destroyed while running.
        EXPECT_FALSE(w->drive_probe().running());
        EXPECT_TRUE(probe->isRunning());
        EXPECT_TRUE(plx_ui::live_probes().holds(probe));
    }
    // The window is gone; the thread object lives until its thread ends.
    ASSERT_TRUE(probe);
    {
        // The flag changes under the mutex, so the waiting thread cannot test it, miss the change
        // and then sleep through the notify.
        std::lock_guard g(lock);
        released = true;
    }
    cv.notify_all();
    EXPECT_TRUE(settle_until([&] { return probe.isNull(); }));
    EXPECT_EQ(plx_ui::live_probes().count(), owned_before);
}

TEST_F(ShellTest, SnapshotsOfTheFolderListWithAnOfflineRow) {
    TempTree tree;
    const QString here = tree.mkdir(QStringLiteral("Pictures/Family")), gone = tree.path(QStringLiteral("NAS/Holidays"));
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        const auto w = window();
        w->lists.folders = {here, gone};
        w->results.scanned_infos = std::make_shared<const plx_models::PhotoList>(
            plx_models::PhotoList{record(here + "/a.jpg", 3'500'000), record(here + "/b.jpg", 1'200'000)});
        w->_refresh_folders_list();
        w->drive_probe()._apply_drive_states({{here, true}, {gone, false}});

        QWidget panel;
        panel.setObjectName(QStringLiteral("Sidebar"));
        auto* layout = new QVBoxLayout(&panel);
        // Adding the list to the layout makes it a child of the panel, which is destroyed at the
        // end of this pass, before the window. reclaim_scan_widgets has to run before that, or the
        // panel would delete the window's list with itself.
        layout->addWidget(w->scan_model.folders_list);
        layout->addStretch(1);
        const QImage shot =
            plx_test::render_screen(panel, QStringLiteral("folder_list_offline"), theme, QSize(420, 160));
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(badge_of(row_of(*w, gone)), QStringLiteral("offline"));
        plx_ui::reclaim_scan_widgets(w->scan_model);
    }
}
