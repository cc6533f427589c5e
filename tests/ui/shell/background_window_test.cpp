// The window's background work end to end: a scheduled scan falls due on the
// window's clock while the folder watch is live, runs silently, and its end
// reaches the tray, the watch baseline and the schedule; a copy added later
// is reported once by the next watch check. And a second launch handing its
// folders over through the data home.

#include "shell_fixture.h"

#include "real_scans.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/waits.h"
#include "ui/automation/launch_receipt.h"
#include "ui/automation/tray.h"
#include "ui/automation/watch_controller.h"
#include "ui/kit/small_controls.h"
#include "ui/scan/scan_controller.h"
#include "ui/support/host_fakes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMenu>

using plx_test::ShellTest;

namespace {

// Stands in for the system tray: it reports itself available, keeps each balloon's title and body
// in order, and drops the display time. The visible flag follows show and hide, so a test can tell
// whether the window put its icon up.
class RecordingTray final : public plx_test::UnseenTray {
public:
    struct Balloon {
        QString title, body;
    };
    bool visible = false;
    std::vector<Balloon> shown;
    bool system_tray_available() const override { return true; }
    bool is_visible() const override { return visible; }
    bool supports_messages() const override { return true; }
    void show_message(const QString& title, const QString& body, int) override { shown.push_back({title, body}); }
    void hide() override { visible = false; }
    void show() override { visible = true; }
};

// The seed shapes the pixel pattern, so seeds 3 and 11 give pictures that differ, while a file
// copy of one is an exact duplicate. In the red channel, seed 3 at x = 90 gives 270 % 256 = 14.
QString picture(plx_test::TempTree& tree, const QString& name, int seed) {
    QImage img(96, 72, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * seed) % 256, (y * 5 + seed) % 256, (x + y) % 256));
    const QString path = tree.path(name);
    EXPECT_TRUE(img.save(path));
    return path;
}

// Pumps the event loop while it waits, because results queued from worker threads are delivered to
// the window there. The condition is read once more at the end, so a change made by the last pass
// still counts; a timeout returns false.
bool wait_for(const std::function<bool()>& done, int ms = 60'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(ShellTest, AScheduledScanRunsSilentlyWhileTheWatchIsLiveAndItsEndReachesTheTray) {
    plx_test::TempTree lib;
    const QString sea = picture(lib, QStringLiteral("sea.png"), 3);
    QFile::copy(sea, lib.path(QStringLiteral("sea copy.png")));
    picture(lib, QStringLiteral("hill.png"), 11);
    const double start = double(QDateTime::currentSecsSinceEpoch());
    // The last run lies one hour before start and the interval is 24 hours, so the schedule falls
    // due 23 hours after start.
    write_settings(QStringLiteral(R"({"folders": ["%1"], "watch_enabled": true, "watch_mode": "auto",
                                      "watch_intro_seen": true, "sched_enabled": true, "sched_mode": "every",
                                      "sched_hours": 24, "sched_last": %2})")
                       .arg(lib.root())
                       .arg(qint64(start) - 3600)
                       .toUtf8());
    RecordingTray tray;
    double clock = start;
    // Guarded pointers, since a worker may be deleted once its scan has ended; a deleted one reads
    // as null in the checks below.
    QList<QPointer<plx_workers::ScanWorker>> scans;
    plx_ui::MainWindowSeams s = seams();
    s.tray = &tray;
    // The window reads the local variable through this reference, so assigning to clock moves its
    // time. The tray, the clock and the list are declared before the window and therefore outlive
    // it.
    s.wall_clock = [&clock] { return clock; };
    s.decision_open = [] { return false; };
    s.scan_deps = [&scans](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&scans](const plx_workers::ScanOptions& given) {
            plx_workers::ScanWorker* w = plx_test::photo_scan_worker(given);
            scans << w;
            return w;
        };
    };
    const auto w = window(s);
    ASSERT_TRUE(w->scan_model.watch_cb && w->scan_model.watch_cb->isChecked());
    EXPECT_TRUE(tray.visible);

    // Not due yet: an hour since the last run of a daily schedule.
    w->_sched_tick();
    EXPECT_TRUE(scans.isEmpty());

    // A watch check runs when the schedule falls due: the scan aborts it.
    w->watch_control()._watch_tick();
    ASSERT_TRUE(w->watch._watch_running);
    // Held from here because the window lets go of the check when the scan takes over, and its
    // thread still has to be joined afterwards.
    QPointer<plx_workers::ScanWorker> check = w->watch._watch_worker;
    // Now 25 hours after the stored last run, past the interval of 24.
    clock = start + 24 * 3600;
    w->_sched_tick();
    ASSERT_EQ(scans.size(), 1);
    EXPECT_FALSE(w->watch._watch_running);
    EXPECT_TRUE(w->sched._sched_scan_active);
    EXPECT_EQ(w->sched._sched_last, std::floor(clock));
    EXPECT_EQ(w->tray_control().shown_state(), QStringLiteral("busy"));
    // Waits for both the window's flag and the thread: the flag alone could clear while the worker
    // is still finishing.
    ASSERT_TRUE(wait_for([&] { return !w->scan._scanning && !(scans[0] && scans[0]->isRunning()); }));
    // The aborted check may still be winding down; joining it keeps it from reading the temporary
    // folder after the test has moved on.
    if (check) check->wait();
    QCoreApplication::processEvents();

    // Its end: the sets are on show, the baseline re-seeded, the schedule
    // stamped, and the tray told of a scheduled scan nobody has seen yet.
    ASSERT_EQ(w->results.current_groups->size(), 1u);
    EXPECT_EQ(w->watch._watch_known_sigs.size(), 1);
    EXPECT_GE(w->sched._sched_last, start);
    EXPECT_FALSE(w->sched._sched_scan_active);
    EXPECT_TRUE(w->tray_control()._last_scan_was_scheduled());
    ASSERT_EQ(tray.shown.size(), 1u);
    EXPECT_EQ(tray.shown[0].title, QStringLiteral("Scan complete"));
    EXPECT_TRUE(tray.shown[0].body.startsWith(QStringLiteral("1 duplicate found"))) << tray.shown[0].body.toStdString();
    EXPECT_EQ(w->tray_control().shown_state(), QStringLiteral("found"));
    // Showing the window is what counts as seeing the result: the unseen flag drops and the tray
    // goes from found to idle.
    w->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->drives._sched_unseen);
    EXPECT_EQ(w->tray_control().shown_state(), QStringLiteral("idle"));

    // A copy added afterwards is reported once by the next check.
    QFile::copy(sea, lib.path(QStringLiteral("sea 2.png")));
    // Takes the worker before waiting, as the window may have dropped it by the time the check
    // ends, then joins the thread and delivers what it left queued.
    const auto one_check = [&] {
        w->check_folders_now();
        QPointer<plx_workers::ScanWorker> c = w->watch._watch_worker;
        EXPECT_TRUE(wait_for([&] { return !w->watch._watch_running; }));
        if (c) c->wait();
        QCoreApplication::processEvents();
    };
    one_check();
    EXPECT_EQ(w->watch._watch_new_files, 1);
    EXPECT_TRUE(w->watch._watch_unread);
    // Nothing changed on disk since the last check, so sea 2.png must not raise the count to 2.
    one_check();
    EXPECT_EQ(w->watch._watch_new_files, 1) << "reported once";
    EXPECT_EQ(w->results.current_groups->size(), 1u) << "a check never replaces the sets on show";
    w->hide();
}

// Runs in a child process. The first argument is the data home, set before the handover so that
// the child looks where the parent's window is listening; the rest are folders. Exit code 3 tells
// the parent that no running copy took them.
PLX_CHILD_BODY(window_second_launch) {
    setenv("PLX_HOME", args.at(0).toUtf8().constData(), 1);
    return plx_const::hand_launch_to_running_copy(args.mid(1)) ? 0 : 3;
}

TEST_F(ShellTest, ASecondLaunchBringsTheWindowForwardAddsItsFolderAndScansIt) {
    plx_test::TempTree lib;
    picture(lib, QStringLiteral("a.png"), 5);
    RecordingTray tray;
    QList<std::function<void()>> delayed;
    QList<QPointer<plx_workers::ScanWorker>> scans;
    plx_ui::MainWindowSeams s = seams();
    s.tray = &tray;
    s.decision_open = [] { return false; };
    // Keeps the delayed handover scan for the test to fire by hand and drops calls with another
    // delay, so no timer decides when the scan starts.
    s.later = [&delayed](int ms, QObject*, std::function<void()> fire) {
        if (ms == plx_ui::HANDOVER_SCAN_DELAY_MS) delayed << std::move(fire);
    };
    s.scan_deps = [&scans](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&scans](const plx_workers::ScanOptions& o) {
            auto* w = new plx_workers::ScanWorker(o);
            scans << w;
            return w;
        };
    };
    const auto w = window(s);
    ASSERT_NE(w->drives._raise_watch, nullptr);
    w->showMinimized();
    QCoreApplication::processEvents();

    // The home is taken from where the raise mark lives, so both processes meet in the same
    // folder.
    const QString home = QFileInfo(plx_const::raise_mark_path()).path();
    const plx_test::ChildResult r = plx_test::run_child("window_second_launch", {home, lib.root()});
    ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    ASSERT_TRUE(wait_for([&] { return !delayed.isEmpty(); }, 10'000));
    EXPECT_FALSE(w->isMinimized());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lists.folders, QStringList{lib.root()});
    // Fires the held scan. It has to create its worker before returning, since the count is
    // checked without pumping events.
    delayed.takeFirst()();
    ASSERT_EQ(scans.size(), 1);
    EXPECT_TRUE(wait_for([&] { return !w->scan._scanning; }));
    if (scans[0]) scans[0]->wait();
    QCoreApplication::processEvents();
    w->hide();
}

}  // namespace
