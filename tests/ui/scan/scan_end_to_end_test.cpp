// The controller over the real scan worker and its process pool (this test
// executable serves as pool worker): the sets of a small folder arrive and
// the window returns to idle with its run window in the end state and the
// after-scan automations run once; a stop during analysis, and a stop while
// paused, end in `cancelled` with no pool process left.

#include "scan_fakes.h"

#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/scan/scan_run_dialog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

using plx_test::ControllerRig;

namespace {

// Draws a pattern fixed by `seed`, so every run gets the same pictures while different seeds look
// different. Red is a gradient shifted by the seed, green repeats at a rate set by it, and blue is
// a checkerboard of 8-pixel squares whose colours swap with its parity. The corner pixel for seed
// 1 is red 41, green 0, blue 180.
QImage picture(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 41) % 256, (y * 5 * seed) % 256, ((x / 8 + y / 8 + seed) % 2) * 180));
    return img;
}

// Runs the event loop until `done` or the deadline; false on the deadline.
bool loop_until(const std::function<bool()>& done, int ms = 60'000) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that came true during the last round of
    // events still counts. Events must run here because the worker's signals reach the controller
    // through the event loop of this thread.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The names are sorted so that a set can be compared with a fixed list whatever order its members
// came in.
QStringList names_of(const plx_models::PhotoSet& set) {
    QStringList out;
    for (const auto& p : set) out << QFileInfo(p->path).fileName();
    out.sort();
    return out;
}

// The run window's reads over the rig: only what its end needs.
class RigRunHost final : public plx_ui::RunWindowHost {
public:
    // An empty view is enough, since the test reads only the window's end state and never its live
    // figures.
    plx_ui::RunView run_view() override { return {}; }
    std::pair<QString, QString> _bar_pill_state(bool) override { return {}; }
    QThreadPool* _thumb_pool() override { return nullptr; }
    void _toggle_pause() override {}
    // The window's controls lead nowhere; these tests drive the controller directly.
    void stop_scan() override {}
    void start_scan() override {}
    void open_scan_setup() override {}
    void _show_scan_scrim(bool) override {}
    void _retry_lost_roots() override {}
    void _dismiss_lost_roots() override {}
    void _show_unread_files() override {}
    void _release_run_window(QWidget*) override {}
};

// Waits for the real worker to end and for its last signals to arrive. The event loop runs during
// the wait, as joining the thread at once would block the deliveries the controller needs.
void settle(ControllerRig& rig) {
    ASSERT_TRUE(rig.real_worker);
    ASSERT_TRUE(loop_until([&] { return !rig.real_worker->isRunning(); }));
    rig.real_worker->wait();
    // Signals sent just before the thread ended are still queued, and handling them can queue
    // more, hence several rounds.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

TEST(ScanEndToEnd, ASmallFolderDeliversItsSetsAndReturnsToIdle) {
    plx_test::TempTree tree;
    const QString sea = tree.path(QStringLiteral("sea.png"));
    ASSERT_TRUE(picture(320, 240, 1).save(sea));
    // Copied byte for byte, so this pair is equal in content and not merely in looks.
    tree.write(QStringLiteral("sea copy.png"), plx_test::TempTree::read(sea));
    ASSERT_TRUE(picture(640, 480, 3).save(tree.path(QStringLiteral("hill.jpg")), "JPG", 95));
    // Half the size and a lower JPEG quality: the bytes differ, so only a comparison of the
    // pictures can bring this pair together.
    ASSERT_TRUE(picture(640, 480, 3).scaled(320, 240).save(tree.path(QStringLiteral("hill small.jpg")), "JPG", 80));
    // The name passes as a photo but the content cannot be decoded. It must not stop the scan, and
    // it still counts among the files.
    tree.write(QStringLiteral("notes.png"), plx_test::patterned_bytes(3000, 9));
    ASSERT_TRUE(picture(320, 240, 11).save(tree.path(QStringLiteral("other.png"))));

    ControllerRig rig(true);
    rig.host.folders = {tree.root()};
    rig.host.settings.photos = true;
    rig.host.settings.deep_refine = false;
    rig.host.settings.auto_consolidate = true;
    RigRunHost run_host;
    // The dialog gets no parent, so the test owns it and deletes it once its end state has been
    // read.
    rig.host.open_run = [&run_host] { return new plx_ui::ScanRunDialog(run_host, nullptr); };
    // Plays the window's part on delivery: the after-scan automations ask the host for
    // completeness and set count, and without these two values no offer would be made.
    rig.results.on_done = [&rig](const plx_models::ScanResult& sets) {
        rig.host.complete = true;
        rig.host.sets = int(sets.size());
    };
    rig.controller->start_scan(false);
    // Keep-awake adds 1 when turned on and takes 1 off when turned off; the 0 further down shows
    // that the two calls balance.
    EXPECT_EQ(rig.awake, 1);
    QPointer<plx_ui::ScanRunDialog> run = rig.controller->run_dialog();
    ASSERT_TRUE(run);
    settle(rig);
    // Checked again because the window must outlive the end of the scan to show its result.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->end_state(), "done");
    EXPECT_EQ(rig.host.consolidate_offers, 1);
    delete run.data();

    ASSERT_EQ(rig.results.done.size(), 1u);
    std::vector<QStringList> sets;
    for (const auto& set : rig.results.done[0]) sets.push_back(names_of(set));
    // In the sorted lists "sea copy.png" precedes "sea.png", since a space sorts before a dot.
    EXPECT_NE(std::find(sets.begin(), sets.end(), QStringList({"sea copy.png", "sea.png"})), sets.end());
    EXPECT_NE(std::find(sets.begin(), sets.end(), QStringList({"hill small.jpg", "hill.jpg"})), sets.end());
    for (const QStringList& s : sets) EXPECT_FALSE(s.contains("other.png"));

    const plx_ui::ScanLive& live = rig.controller->live;
    EXPECT_TRUE(live._scan_step_took.contains(0));
    ASSERT_TRUE(live._last_scan_stats);
    // Two sea files, two hill files, the unreadable one and the unrelated one make six.
    EXPECT_EQ(live._last_scan_stats->files, 6);
    EXPECT_TRUE(rig.host.stats.text().startsWith("Scanned 6 files")) << rig.host.stats.text().toStdString();
    EXPECT_FALSE(rig.host.scanning);
    EXPECT_EQ(rig.awake, 0);
    EXPECT_FALSE(rig.controller->found_line_timer()->isActive());
    EXPECT_TRUE(plx_platform::worker_launcher().live_pids().empty());
}

// The live chrome over the real worker: the ticks move through the steps,
// the temporary folder's volume gets a chip, the number column shows its
// rail during the scan and its cells after it.
TEST(ScanEndToEnd, TheLiveChromeFollowsARealScan) {
    // Puts a real LiveScanDisplay and real strip widgets behind the fake host, and watches them
    // while the scan runs.
    plx_test::TempTree tree;
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(picture(160, 120, i + 1).save(tree.path(QStringLiteral("p%1.png").arg(i))));
    // One exact copy among the 24 different pictures gives the scan something to group.
    tree.write(QStringLiteral("p0 copy.png"), plx_test::TempTree::read(tree.path(QStringLiteral("p0.png"))));

    ControllerRig rig(true);
    rig.host.folders = {tree.root()};
    rig.host.settings.photos = true;
    rig.host.settings.deep_refine = false;
    QWidget strip;
    auto* strip_row = new QHBoxLayout(&strip);
    auto* ticks = new plx_ui::PhaseTicks({"step_walk", "step_hash", "step_group", "step_verify"}, &strip);
    strip_row->addWidget(ticks);
    auto* chips = new QHBoxLayout;
    chips->addStretch(1);
    strip_row->addLayout(chips);
    plx_ui::NumberColumn numbers;
    // Replaces the plain widget that the fake host put there, and must come before the display is
    // built over this chrome.
    rig.host.chrome.phase_ticks = ticks;
    rig.host.chrome.phase_strip = &strip;
    rig.host.chrome.drive_chip_row = chips;
    rig.host.chrome.num_box = &numbers;
    plx_ui::LiveDisplayDeps deps;
    deps.folders = [&rig] { return rig.host.folders; };
    deps.scanning = [&rig] { return rig.host.scanning; };
    plx_ui::LiveScanDisplay live(rig.host.chrome, rig.controller->live, nullptr, std::move(deps));
    // From here on the fake host forwards the display calls; with a null pointer it drops them.
    rig.host.live = &live;

    std::set<int> steps;
    bool chip = false, rail = false;
    const auto now_tick = [ticks] {
        const auto& all = ticks->ticks();
        // Returns the index of the first tick marked "now", or -1 when none is, as before the
        // start and after the end.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i]->property("tick").toString() == QLatin1String("now")) return int(i);
        return -1;
    };
    rig.controller->start_scan(true);
    ASSERT_TRUE(rig.real_worker);
    // The samples are taken inside the condition, so once per round of events. The flags only ever
    // turn true, because the chip and the rail are gone again when the scan is over.
    ASSERT_TRUE(loop_until([&] {
        steps.insert(now_tick());
        chip = chip || plx_ui::_row_widget_count(chips) > 0;
        rail = rail || (rig.host.scanning && numbers.currentIndex() == 1);
        return !rig.real_worker->isRunning();
    }));
    settle(rig);
    // One more sample, as settle may deliver the last phase changes after the worker has stopped.
    steps.insert(now_tick());
    EXPECT_TRUE(steps.contains(0));
    EXPECT_TRUE(steps.contains(1));
    EXPECT_TRUE(steps.contains(2));
    EXPECT_TRUE(chip);
    EXPECT_TRUE(rail);
    EXPECT_FALSE(rig.host.scanning);
    EXPECT_EQ(numbers.currentIndex(), 0);   // the cells
    EXPECT_EQ(plx_ui::_row_widget_count(chips), 0);
    EXPECT_FALSE(numbers.cell(0)->isHidden());
}

TEST(ScanEndToEnd, StopDuringAnalysisAndWhilePausedEndsWithNoPoolProcessLeft) {
    plx_test::TempTree tree;
    // Enough pictures that analysis is still going on when the stop arrives. The folder is built
    // once and scanned by both cases.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(picture(200, 150, i + 1).save(tree.path(QStringLiteral("p%1.png").arg(i))));
    for (const bool paused : {false, true}) {
        ControllerRig rig(true);
        rig.host.folders = {tree.root()};
        rig.host.settings.photos = true;
        rig.host.settings.deep_refine = false;
        rig.controller->start_scan(true);
        // Step 1 or later means that the walk is over. The second condition ends the wait early
        // should the scan finish first, instead of using up the whole minute.
        ASSERT_TRUE(loop_until([&] { return rig.controller->live._scan_step >= 1 || !rig.real_worker->isRunning(); }));
        // A paused scan has to notice the stop while it is held; otherwise settle would run into
        // its deadline.
        if (paused) rig.controller->_toggle_pause();
        rig.controller->stop_scan();
        settle(rig);
        EXPECT_EQ(rig.host.hero, "Stopped") << paused;
        // A stopped scan must not hand over a partial result.
        EXPECT_TRUE(rig.results.done.empty()) << paused;
        EXPECT_FALSE(rig.host.scanning);
        // Pool processes may take a moment to disappear after the thread has ended, so they get up
        // to three seconds.
        EXPECT_TRUE(loop_until([] { return plx_platform::worker_launcher().live_pids().empty(); }, 3000)) << paused;
    }
}
