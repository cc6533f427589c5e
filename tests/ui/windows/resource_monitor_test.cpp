// The resource monitor over a fake statistics provider, a fake clock and a
// fake main window: the rows, the disk scale's floor and running peak, hot
// bars, the line for missing statistics, the button by the scan's state,
// one monitor on a second opening, and the system's own figures.

#include "i18n/i18n.h"
#include "platform/process_stats.h"
#include "ui/kit/panel_lines.h"
#include "ui/windows/resource_monitor.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

constexpr std::uint64_t MB = 1'048'576;

// Hands out whatever its public fields hold at the moment of the call, so a test changes the
// figures between two refreshes by writing to them.
class FakeStats final : public plx_platform::ProcessStats {
public:
    plx_platform::ProcessSnapshot snapshot() override { return snap; }
    std::optional<std::uint64_t> total_memory_bytes() override { return total; }
    std::optional<int> logical_cpu_count() override { return cores; }
    plx_platform::ProcessSnapshot snap;
    // A round thousand makes the memory bar easy to read: fills are in thousandths, so 400 MB of
    // 1000 MB gives 400.
    std::optional<std::uint64_t> total = 1000 * MB;
    std::optional<int> cores = 4;
};

class FakeMain final : public QWidget, public ResourceMonitorHost {
public:
    bool _monitor_scan_running() const override { return running; }
    bool _monitor_scan_paused() const override { return paused; }
    void _toggle_pause() override { paused = !paused; }
    std::pair<int, int> thumb_queue_state() override { return queue; }
    bool running = false, paused = false;
    std::pair<int, int> queue{0, 0};
};

// The fixture holds everything the dialog reads. The seams capture this rather than copies, so
// changing now, alive, wanted or thumbs after a dialog is built alters what its next refresh sees.
// Dialogs are locals of the test body and are gone before these members.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override { plx_i18n::set_language("en"); }
    ResourceMonitorSeams seams(bool has_stats = true) {
        ResourceMonitorSeams s;
        s.stats = &stats;
        s.has_procstats = has_stats;
        s.monotonic_s = [this] { return now; };
        s.live_workers = [this] { return alive; };
        s.wanted_workers = [this] { return wanted; };
        s.thumb_bytes = [this] { return thumbs; };
        // With a cap of 1000 the byte count is also the fill in thousandths.
        s.thumb_cap = [] { return 1000LL; };
        return s;
    }
    FakeStats stats;
    FakeMain main;
    double now = 100.0;
    int alive = 0, wanted = 4;
    long long thumbs = 0;
};

}  // namespace

TEST_F(Monitor, ButtonAndStatusFollowTheScan) {
    // Nothing calls _refresh before the first checks, so the constructor must already have filled
    // the button and the status line.
    ResourceMonitorDialog d(&main, seams());
    EXPECT_FALSE(d.action_button()->isEnabled());
    EXPECT_EQ(d.action_button()->text(), "Pause");
    EXPECT_EQ(d.status()->text(), "No scan is running.");

    main.running = true;
    main.paused = true;
    d._refresh();
    EXPECT_TRUE(d.action_button()->isEnabled());
    EXPECT_EQ(d.action_button()->text(), "Resume");
    EXPECT_EQ(d.status()->text(), QStringLiteral("Scanning\u2026"));
    // The click goes through the host's _toggle_pause, and the text has to follow without the test
    // asking for a refresh.
    d.action_button()->click();
    EXPECT_FALSE(main.paused);
    EXPECT_EQ(d.action_button()->text(), "Pause");

    ResourceMonitorDialog orphan(nullptr, seams());   // no window: no scan to follow
    EXPECT_FALSE(orphan.action_button()->isEnabled());
}

TEST_F(Monitor, WithoutTheFacilityTheProcessRowsStayEmpty) {
    stats.snap.resident_bytes = 300 * MB;
    stats.snap.read_bytes = 5 * MB;
    main.queue = {2, 5};
    // The snapshot carries memory and read figures on purpose: with has_procstats false they must
    // not reach the rows. The thumbnail queue comes from the window, so its counts still show.
    ResourceMonitorDialog d(&main, seams(false));
    now += 1;
    d._refresh();
    for (const char* key : {"mem", "cpu", "disk"}) {
        EXPECT_EQ(d.row_value(key), QStringLiteral("\u2014")) << key;
        EXPECT_EQ(d.row_fill(key), 0) << key;
    }
    EXPECT_EQ(d.counters()->text(), QStringLiteral("Thumbnails: 2 decoding, 5 queued \u00B7 Memory, CPU, disk and "
                                                   "handles are not available on this build."));
}

TEST_F(Monitor, ProcessRowsAndCounters) {
    // Filled by position: the third value comes back as OS handles and the fifth as threads.
    stats.snap = {400 * MB, 10.0, 1234, 0, 9};
    main.queue = {1, 3};
    ResourceMonitorDialog d(&main, seams());
    EXPECT_EQ(d.row_value("mem"), "400.0 MB");
    EXPECT_EQ(d.row_fill("mem"), 400);
    EXPECT_EQ(d.row_value("cpu"), "0 %");   // the first refresh has nothing to compare
    EXPECT_EQ(d.row_value("disk"), QStringLiteral("\u2014"));   // primed only
    EXPECT_EQ(d.counters()->text(), QStringLiteral("Thumbnails: 1 decoding, 3 queued \u00B7 Threads: 9 \u00B7 OS handles: 1,234"));

    // 3.5 s of processor time in one second on four cores.
    now += 1.0;
    // The rate is the growth between refreshes over the clock's step: 13.5 - 10.0 = 3.5 s in 1.0
    // s, or 350 %. Four cores make 400 % the full bar, so the fill is 350 / 400 = 875 thousandths,
    // which already counts as hot.
    stats.snap.cpu_seconds = 13.5;
    stats.snap.open_handles.reset();   // unreadable: the item is left out
    d._refresh();
    EXPECT_EQ(d.row_value("cpu"), "350 %");
    EXPECT_EQ(d.row_fill("cpu"), 875);
    EXPECT_TRUE(d.row_hot("cpu"));
    EXPECT_EQ(d.counters()->text(), QStringLiteral("Thumbnails: 1 decoding, 3 queued \u00B7 Threads: 9"));

    // A snapshot without memory keeps the row's last value.
    stats.snap.resident_bytes.reset();
    now += 1.0;
    d._refresh();
    EXPECT_EQ(d.row_value("mem"), "400.0 MB");
}

TEST_F(Monitor, DiskScaleStartsAtItsFloorAndKeepsItsPeak) {
    // A known count of zero lets the constructor's refresh set the baseline, so the first
    // _set_disk below already yields a rate.
    stats.snap.read_bytes = 0;
    ResourceMonitorDialog d(&main, seams());
    now += 1.0;
    // The argument is the running total of bytes, not a rate: 10 MB - 0 over one second is 10
    // MB/s.
    d._set_disk(10 * MB);
    EXPECT_EQ(d.row_value("disk"), "10 MB/s");
    EXPECT_EQ(d.row_fill("disk"), 500);   // half of 20 MB/s
    EXPECT_FALSE(d.row_hot("disk"));
    now += 1.0;
    // 210 - 10 = 200 MB in one second passes the 20 MB/s floor and becomes the new peak, so the
    // bar is full and hot.
    d._set_disk(210 * MB);
    EXPECT_EQ(d.row_value("disk"), "200 MB/s");
    EXPECT_TRUE(d.row_hot("disk"));
    now += 1.0;
    // Back to 10 MB/s, but measured against the kept peak: 10 / 200 is 50 thousandths, where the
    // floor would have given 500.
    d._set_disk(220 * MB);
    EXPECT_EQ(d.row_fill("disk"), 50);    // a twentieth of the peak
    EXPECT_DOUBLE_EQ(d.disk_peak(), 200.0);
    d._set_disk(std::nullopt);            // no count: nothing changes
    EXPECT_EQ(d.row_value("disk"), "10 MB/s");
    // A count that went down reads as no reading at all, never a negative rate.
    now += 1.0;
    d._set_disk(100 * MB);
    EXPECT_EQ(d.row_value("disk"), "0 MB/s");
}

TEST_F(Monitor, WorkersAndThumbnailCacheBars) {
    struct Case {
        int alive, wanted;
        long long thumbs;
        const char* workers;
        int workers_fill;
        bool workers_hot;
        bool thumbs_hot;
    };
    // Together the rows pin the hot limit for thumbnails between 849 and 900 thousandths. The last
    // one also shows the worker fill stopping at 1000 although three workers run against a wanted
    // count of 1.
    const Case cases[] = {
        {4, 4, 900, "4 of 4", 1000, true, true},
        {0, 4, 0, "0 of 4", 0, false, false},
        {3, 0, 849, "3 of 1", 1000, true, false},   // the wanted count is at least 1
    };
    for (const Case& c : cases) {
        alive = c.alive;
        wanted = c.wanted;
        thumbs = c.thumbs;
        // A new dialog for each case takes its rows from the constructor's refresh, so no value
        // carries over from the case before.
        ResourceMonitorDialog d(&main, seams());
        EXPECT_EQ(d.row_value("workers"), c.workers);
        EXPECT_EQ(d.row_fill("workers"), c.workers_fill);
        EXPECT_EQ(d.row_hot("workers"), c.workers_hot) << c.workers;
        EXPECT_EQ(d.row_hot("thumbs"), c.thumbs_hot) << c.thumbs;
    }
    ResourceMonitorSeams failing = seams();
    // An exception from the seam must not escape the constructor; the wanted count falls back to
    // 1, hence "1 of 1".
    failing.wanted_workers = []() -> int { throw std::runtime_error("no memory figure"); };
    alive = 1;
    ResourceMonitorDialog d(&main, failing);
    EXPECT_EQ(d.row_value("workers"), "1 of 1");
}

TEST_F(Monitor, ClosingStopsTheTimerAndASecondOpeningRaisesTheFirst) {
    // show_resource_monitor fills this pointer and looks at it on the next call; as a QPointer it
    // turns null by itself if the dialog is deleted.
    QPointer<ResourceMonitorDialog> slot;
    show_resource_monitor(&main, slot);
    ASSERT_TRUE(slot);
    ResourceMonitorDialog* first = slot;
    EXPECT_TRUE(first->timer()->isActive());
    EXPECT_FALSE(first->isModal());
    show_resource_monitor(&main, slot);
    EXPECT_EQ(slot.data(), first);
    // The pointer alone would not reveal a stray second dialog, so the window's children are
    // counted too.
    EXPECT_EQ(main.findChildren<ResourceMonitorDialog*>().size(), 1);
    first->reject();
    EXPECT_FALSE(first->timer()->isActive());
    EXPECT_FALSE(first->isVisible());
    show_resource_monitor(&main, slot);   // hidden: a fresh monitor
    EXPECT_NE(slot.data(), first);
    EXPECT_TRUE(slot->isVisible());
    // Closing the window is the other way out besides reject, and it has to stop the timer as
    // well.
    slot->close();
    EXPECT_FALSE(slot->timer()->isActive());
}

TEST_F(Monitor, TheSystemsFiguresFillTheProcessRows) {
    // Only the flag is set; the statistics and the clock stay at their defaults, which read the
    // running process.
    ResourceMonitorSeams real;
    real.has_procstats = true;
    ResourceMonitorDialog d(&main, real);
    d._refresh();   // the second sample gives a disk rate
    // Real figures differ by machine and moment, so the test asks only that each row has left its
    // dash.
    for (const char* key : {"mem", "cpu", "disk"}) EXPECT_NE(d.row_value(key), QStringLiteral("\u2014")) << key;
    EXPECT_GT(d.row_fill("mem"), 0);
}
