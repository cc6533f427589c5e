// The scan controller over fakes: the refusals and questions of a start, the
// options it builds, the signal handlers on a test clock, pause and stop,
// the pool-kill sweeps and the lost folders.

#include "scan_fakes.h"

#include "support/widget_application.h"
#include "core/data_home.h"
#include "i18n/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using plx_test::ControllerRig;
using plx_test::ScriptedWorker;

namespace {

// Bytes in one mebibyte (1024 × 1024). The size cases and the stats line count in it, so 5 * MB
// reads as "5.0 MB" on screen.
constexpr std::int64_t MB = 1'048'576;

// Lets the queued signals of a finished worker land.
void drain(ControllerRig& rig) {
    // The wait comes first, because a worker still running could emit after the loop below had
    // emptied the queue. It has no time limit, so a worker without a script must be told to stop
    // before drain is called.
    if (rig.last) rig.last->wait();
    // One round may not be enough: a handler run by one round can post further events, which a
    // later round then delivers.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Gives the titles in the order they were asked, so one list comparison checks how many boxes came
// up, which ones and in what order.
QStringList asked_titles(const ControllerRig& rig) {
    QStringList out;
    for (const auto& r : rig.asker.asked) out << r.title;
    return out;
}

}  // namespace

// Each case puts the rig into one state that blocks a start, then asks for a scan and compares
// toasts, boxes and worker count. Silent does not mean mute in every case: a running scan and a
// bulk pass still give their toast, while a removal, a taking-in and missing folders are passed
// over without a word.
TEST(ScanStart, RefusalsAndSilentForms) {
    struct Case {
        const char* name;
        std::function<void(ControllerRig&)> arrange;
        bool silent;
        QStringList toasts;
        QStringList boxes;
    };
    const QString running = QStringLiteral("info:A scan is already running");
    const QString wait = QStringLiteral("info:Wait for the current pass to finish (or press Stop)");
    const Case cases[] = {
        {"running", [](ControllerRig& r) { r.controller->start_scan(true); }, false, {running}, {}},
        {"running, silent", [](ControllerRig& r) { r.controller->start_scan(true); }, true, {running}, {}},
        {"bulk pass", [](ControllerRig& r) { r.busy.pass = true; }, false, {wait}, {}},
        {"bulk pass, silent", [](ControllerRig& r) { r.busy.pass = true; }, true, {wait}, {}},
        {"removal", [](ControllerRig& r) { r.busy.removal = true; }, false, {wait}, {}},
        {"removal, silent", [](ControllerRig& r) { r.busy.removal = true; }, true, {}, {}},
        {"taking in", [](ControllerRig& r) { r.busy.taking_in = true; }, false, {wait}, {}},
        {"taking in, silent", [](ControllerRig& r) { r.busy.taking_in = true; }, true, {}, {}},
        {"no folders", [](ControllerRig& r) { r.host.folders.clear(); }, false, {}, {"Pick a folder"}},
        {"no folders, silent", [](ControllerRig& r) { r.host.folders.clear(); }, true, {}, {}},
        {"none reachable", [](ControllerRig& r) { r.host.unreachable = r.host.folders; }, false, {},
         {"Folder not available"}},
        {"none reachable, silent", [](ControllerRig& r) { r.host.unreachable = r.host.folders; }, true, {}, {}},
        {"cloud cancelled",
         [](ControllerRig& r) {
             // Every folder counts as cloud-synced here, and the fake asker answers Cancel, so the
             // question itself is what ends the start.
             r.host.cloud = r.host.folders;
             r.asker.fallback = QMessageBox::Cancel;
         },
         false, {}, {"Cloud-synced folder"}},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        c.arrange(rig);
        // Counted after arrange, because the "running" cases have already made one worker by then.
        // Their expected count is 1, that of the other cases 0.
        const std::size_t workers_before = rig.options.size();
        // Drops whatever the arranging start showed, so that only the toasts of the refused start
        // are compared.
        rig.toasts.shown.clear();
        rig.controller->start_scan(c.silent);
        EXPECT_EQ(rig.toasts.shown, c.toasts) << c.name;
        EXPECT_EQ(asked_titles(rig), c.boxes) << c.name;
        // An unchanged count proves the refusal: the rig records one set of options for each
        // worker it is asked to make.
        EXPECT_EQ(rig.options.size(), workers_before) << c.name;
    }
}

// Nine folders with only the first reachable leave eight to report. The box names six of them, f1
// to f6, and sums up the other two as "…and 2 more", so f7 must not appear. Going on, cancelling
// and a silent start are then tried on the same folders.
TEST(ScanStart, UnreachableFoldersAreListedAndEveryFolderHandedOver) {
    ControllerRig rig;
    rig.host.folders.clear();
    for (int i = 0; i < 9; ++i) rig.host.folders << QStringLiteral("/lib/f%1").arg(i);
    // mid(1) takes everything from the second folder on, so /lib/f0 stays reachable and the start
    // is not refused outright.
    rig.host.unreachable = rig.host.folders.mid(1);
    rig.controller->start_scan();
    ASSERT_EQ(rig.asker.asked.size(), 1u);
    const QString& text = rig.asker.asked[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("8 folders can't be reached"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("  •  /lib/f6\n…and 2 more"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("/lib/f7")));
    ASSERT_EQ(rig.options.size(), 1u);
    // The worker gets all nine folders, the unreachable ones too, while the snapshot on the next
    // line keeps just the one that could be reached.
    EXPECT_EQ(rig.options[0].folders, rig.host.folders);
    EXPECT_EQ(rig.controller->live._scan_folders_snapshot, QStringList{QStringLiteral("/lib/f0")});

    ControllerRig cancel;
    cancel.host.folders = rig.host.folders;
    cancel.host.unreachable = rig.host.unreachable;
    // With Cancel as the answer no worker may be made, and the reset that a start otherwise
    // performs must not have happened yet. The question therefore has to come before the reset.
    cancel.asker.fallback = QMessageBox::Cancel;
    cancel.controller->start_scan();
    EXPECT_TRUE(cancel.options.empty());
    EXPECT_FALSE(cancel.host.calls.contains(QStringLiteral("reset")));   // the last result stays

    ControllerRig silent;
    silent.host.folders = rig.host.folders;
    silent.host.unreachable = rig.host.unreachable;
    // A silent start cannot put the question, so it goes ahead with what is there instead of
    // giving up.
    silent.controller->start_scan(true);
    EXPECT_TRUE(silent.asker.asked.empty());
    EXPECT_EQ(silent.options.size(), 1u);
}

// Runs a start for each row and compares the options the worker received. In the impossible range,
// 10 MB to 5 MB, the minimum is kept and the maximum becomes 0, which means no maximum, and a
// warning says so.
TEST(ScanStart, OptionsFollowTheSettingsClockAndSizeFields) {
    struct Case {
        const char* name;
        std::int64_t min, max;
        // Zero days means no age limit and gives a changed_after of 0.0. Thirty days is 30 ×
        // 86,400 = 2,592,000 seconds, taken off the rig's clock, which stands at 1,000,000,000.
        long long days;
        std::int64_t want_min, want_max;
        double want_after;
        bool warned;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 0.0, false},
        {"impossible range", 10 * MB, 5 * MB, 0, 10 * MB, 0, 0.0, true},
        {"range", MB, 4 * MB, 30, MB, 4 * MB, 1'000'000'000.0 - 2'592'000.0, false},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.host.settings.minsize_bytes = c.min;
        rig.host.settings.maxsize_bytes = c.max;
        rig.host.settings.changed_days = c.days;
        rig.host.settings.videos = true;
        // The blanks at both ends must be gone when the pattern reaches the worker.
        rig.host.settings.exclude_text = QStringLiteral("  *.tmp  ");
        // The similarity percentage comes from this host value: the worker's sim_percent must be
        // the same 84.
        rig.host.ran_at = 84;
        rig.controller->start_scan();
        ASSERT_EQ(rig.options.size(), 1u) << c.name;
        const auto& o = rig.options[0];
        EXPECT_EQ(o.min_size, c.want_min) << c.name;
        EXPECT_EQ(o.max_size, c.want_max) << c.name;
        EXPECT_DOUBLE_EQ(o.changed_after, c.want_after) << c.name;
        EXPECT_EQ(o.sim_percent, 84);
        EXPECT_TRUE(o.include_videos && o.detect_rotation && o.detect_crop && !o.find_burst && !o.gps_groups);
        EXPECT_EQ(o.exclude_patterns, "*.tmp");
        // Comparing contains() with the flag checks both directions: the warning must appear for
        // the impossible range and must stay away in the other rows.
        EXPECT_EQ(rig.toasts.shown.contains(
                      QStringLiteral("warning:The size range lets nothing through (smallest is above largest) — "
                                     "scanning with no maximum.")),
                  c.warned)
            << c.name;
    }
}

// The force option belongs to a single scan. The box has to be unticked on both ways out, after a
// start that went through and after one that was refused, or the tick would outlive the request.
TEST(ScanStart, ForcedRescanUntickedAfterwardsEvenWhenRefused) {
    ControllerRig rig;
    rig.controller->_force_rescan_now();
    ASSERT_EQ(rig.options.size(), 1u);
    EXPECT_TRUE(rig.options[0].force_rescan);
    EXPECT_FALSE(rig.widgets.force_rescan_cb->isChecked());
    rig.controller->_force_rescan_now();   // refused: a scan runs
    EXPECT_EQ(rig.options.size(), 1u);
    EXPECT_FALSE(rig.widgets.force_rescan_cb->isChecked());
}

// A missing decoder is a notice and not a refusal: the box comes up once and the worker is made
// all the same.
TEST(ScanStart, VideosWithoutDecoderInformAndStillScan) {
    ControllerRig rig;
    rig.decoder = false;
    rig.host.settings.videos = true;
    rig.controller->start_scan();
    EXPECT_EQ(asked_titles(rig), QStringList{"Videos: no decoder on this build"});
    EXPECT_EQ(rig.options.size(), 1u);
}

// Follows one scan from the start to its end. The first block checks what start_scan does by
// itself, the second what each worker signal changes once the queue is emptied, and the last that
// a second start reuses the timer.
TEST(ScanStart, StartStatesTheWindowAndWiresEverySignalToItsSlot) {
    ControllerRig rig;
    rig.host.sched = true;
    rig.host.settings.photos = rig.host.settings.audio = true;
    rig.launcher.live = {41};   // a stale worker of an earlier pool
    // The script runs in the worker and emits one signal of each kind the test follows, each with
    // a payload that can be told apart in the checks below.
    rig.script = [](ScriptedWorker& w) {
        emit w.phase(QStringLiteral("walk"));
        emit w.walked(150);
        emit w.root_lost(QStringLiteral("/lib/a"));
        emit w.exact_ready({plx_models::PhotoSet{}});
        emit w.done({plx_models::PhotoSet{}, plx_models::PhotoSet{}});
        emit w.deep_done({plx_models::PhotoSet{}});
    };
    rig.controller->start_scan();
    // No events have been processed since the start, so up to the drain these checks see only the
    // work of start_scan itself, even if the worker has already emitted everything.
    EXPECT_FALSE(rig.host.sched);
    // The order matters as well as the calls: the old result is reset first, then the save and the
    // clear follow.
    EXPECT_EQ(rig.host.calls, (QStringList{"reset", "save", "clear"}));
    // Worker 41 was left from before, and a start has to clear such leftovers away.
    EXPECT_TRUE(rig.launcher.live.empty());
    EXPECT_EQ(rig.host.hero, "Scanning…");
    EXPECT_EQ(rig.host.hero_sub, "Reading your photos, audio.");
    // The rig counts +1 for each switch on and -1 for each switch off, so 1 means held once and 0
    // after the scan means that the hold was given back.
    EXPECT_EQ(rig.awake, 1);
    EXPECT_FALSE(rig.host.locked_action.isEnabled());
    EXPECT_EQ(rig.host.worker, rig.last.data());
    QTimer* timer = rig.controller->found_line_timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1200);
    drain(rig);
    EXPECT_EQ(rig.controller->live._scan_walking, 150);
    EXPECT_EQ(rig.controller->live._scan_roots_lost, QStringList{"/lib/a"});
    EXPECT_EQ(rig.results.previews.size(), 1u);
    ASSERT_EQ(rig.results.done.size(), 1u);
    // The two sets of done can't be confused with the single set sent by exact_ready and by
    // deep_done.
    EXPECT_EQ(rig.results.done[0].size(), 2u);
    EXPECT_EQ(rig.host.deep_sets, 1);
    // finished: idle, keep-awake given back, timer stopped, Scan button back.
    EXPECT_FALSE(rig.host.scanning);
    EXPECT_EQ(rig.awake, 0);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(rig.host.scan_btn.isHidden());
    EXPECT_TRUE(rig.host.locked_action.isEnabled());

    rig.controller->start_scan(true);   // the timer is made once
    EXPECT_EQ(rig.controller->found_line_timer(), timer);
    EXPECT_TRUE(timer->isActive());
    drain(rig);
}

// Queued signals can outlive their worker. The first worker's phase, cancelled and done are still
// waiting when the second scan starts, and delivering them then must not end or alter the second
// scan.
TEST(ScanStart, SignalsOfAnEarlierWorkerStillQueuedChangeNothing) {
    ControllerRig rig;
    rig.script = [](ScriptedWorker& w) {
        emit w.phase(QStringLiteral("group"));
        emit w.cancelled();
        emit w.done({plx_models::PhotoSet{}});
    };
    rig.controller->start_scan(true);
    rig.last->wait();   // ended, its signals still queued
    rig.script = nullptr;
    rig.controller->start_scan(true);   // runs until stopped
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(rig.host.scanning);
    EXPECT_TRUE(rig.controller->_worker_running());
    EXPECT_TRUE(rig.results.done.empty());
    // Still the value of a fresh start. The stale "group" phase would have moved the step to 2.
    EXPECT_EQ(rig.controller->live._scan_step, -1);
    EXPECT_EQ(rig.host.hero, "Scanning…");
}

TEST(ScanStart, DoneIsMadeReadyWhereTheWorkerEmitsAndOnlyTheCurrentWorkersStepIsTakenIn) {
    // The readier answers a step, or nothing: then the sets themselves go over.
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "step" : "no step");
        ControllerRig rig;
        const QThread* gui = QThread::currentThread();
        // Written on the worker's thread and read on the test's, hence atomic.
        std::atomic<const QThread*> readied_on{nullptr};
        // Tells both how often the result was taken in and when: a second number of -1 means that
        // deep_done had not been handled at that moment.
        std::vector<std::pair<std::size_t, int>> taken;   // (sets, deep sets seen by then)
        // Three stages hand over to each other. The controller asks for a readier for its worker,
        // the readier runs where the worker emits and may return a step, and the step runs later
        // on the GUI thread.
        rig.results.readier = [&](const plx_workers::ScanWorker* w) -> plx_ui::ResultsHost::ScanResultReadier {
            EXPECT_EQ(w, rig.last.data());
            return [&, made](const plx_models::ScanResult& sets) -> plx_ui::ResultsHost::ScanResultStep {
                readied_on = QThread::currentThread();
                if (!made) return {};
                // The set count is copied into the step, so the step needs nothing from the sets
                // by the time it runs.
                return [&, n = sets.size()] {
                    EXPECT_EQ(QThread::currentThread(), gui);
                    taken.emplace_back(n, rig.host.deep_sets);
                };
            };
        };
        // The fallback way writes to the same list, so the check on the order below holds for both
        // values of made.
        rig.results.on_done = [&](const plx_models::ScanResult& sets) { taken.emplace_back(sets.size(), rig.host.deep_sets); };
        rig.script = [](ScriptedWorker& w) {
            emit w.done({plx_models::PhotoSet{}, plx_models::PhotoSet{}});
            emit w.deep_done({plx_models::PhotoSet{}});
        };
        rig.controller->start_scan(true);
        drain(rig);
        EXPECT_NE(readied_on.load(), nullptr);
        // Different from the GUI thread: the readying must not be done where it would hold up the
        // window.
        EXPECT_NE(readied_on.load(), gui);
        EXPECT_EQ(taken, (std::vector<std::pair<std::size_t, int>>{{2, -1}})) << "once, before deep_done";
        // A step takes the place of the ordinary handover. With one the host's done list stays
        // empty, without one it gets the sets once.
        EXPECT_EQ(rig.results.done.size(), made ? 0u : 1u);
        EXPECT_EQ(rig.host.deep_sets, 1);

        // A step still queued when the next scan began is dropped.
        taken.clear();
        rig.script = [](ScriptedWorker& w) { emit w.done({plx_models::PhotoSet{}}); };
        rig.controller->start_scan(true);
        // Waiting, but not processing events, leaves the done signal of this worker in the queue
        // for the next start to overtake.
        rig.last->wait();
        rig.script = nullptr;
        rig.controller->start_scan(true);   // runs until stopped
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(taken.empty());
        EXPECT_TRUE(rig.controller->_worker_running());
    }
}

// Builds a second controller by hand over the rig's fakes, with a factory that throws. A start has
// by then possibly marked the window as scanning and asked to keep awake, so whatever was taken
// must be given back.
TEST(ScanStart, AWorkerThatCannotBeBuiltLeavesTheWindowIdle) {
    ControllerRig rig;
    plx_ui::ScanControllerDeps d;
    d.host = &rig.host;
    d.toasts = &rig.toasts;
    d.asker = &rig.asker;
    d.busy = &rig.busy;
    d.results = &rig.results;
    d.launcher = &rig.launcher;
    // The comma makes this one expression: it moves the counter up or down and then returns false.
    d.keep_awake = [&](bool on) { return rig.awake += on ? 1 : -1, false; };
    d.trim_thumbs = [] {};   // a real trim would outlive the test process
    d.make_worker = [](const plx_workers::ScanOptions&) -> plx_workers::ScanWorker* {
        throw std::runtime_error("no");
    };
    plx_ui::ScanController c(std::move(d));
    c.start_scan();
    EXPECT_FALSE(rig.host.scanning);
    EXPECT_FALSE(c._worker_running());
    EXPECT_EQ(rig.awake, 0);
}

// ---- Signal handlers ---------------------------------------------------------------

class ScanSignals : public ::testing::Test {
protected:
    // Starts a worker without a script, which emits nothing and runs until stopped. The tests then
    // call the handlers directly, so nothing but the test itself changes the state. A fatal
    // failure here makes gtest skip the test body.
    void SetUp() override {
        rig.controller->start_scan(true);
        ASSERT_TRUE(rig.controller->_worker_running());
    }
    ControllerRig rig;
};

TEST_F(ScanSignals, ProgressIsThrottledToOneUpdateEachFifthOfASecondPlusTheFinal) {
    // The test clock stands still through all thousand calls, so only the first count and the
    // final one, 1000 of 1000, may get through. That makes the two updates.
    for (int i = 1; i <= 1000; ++i) rig.controller->_on_progress(i, 1000, QStringLiteral("m"));
    EXPECT_EQ(rig.host.rail_updates, 2);
    EXPECT_EQ(rig.host.progress.value(), 1000);
    // Neither final nor late enough: no time has passed since the last update shown, so this one
    // has to wait.
    rig.controller->_on_progress(10, 2000, {});
    EXPECT_EQ(rig.host.rail_updates, 2);
    rig.now += 0.2;
    rig.controller->_on_progress(11, 2000, {});
    EXPECT_EQ(rig.host.rail_updates, 3);
    EXPECT_EQ(rig.host.phase_label.text(), "  2/3  Hashing & analyzing");
    EXPECT_EQ(rig.host.status.text(), "2/3  Hashing & analyzing");   // the phase line wins while scanning
}

// A count that comes too soon after the last one waits for the gap's end
// instead of being lost (the next may be seconds away), unless a newer count
// or the next phase comes first.
TEST_F(ScanSignals, ACountHeldByTheGapShowsWhenItEndsUnlessThePhaseMovedOn) {
    // Counts 1, 2 and 3 arrive at the same instant. The first is shown, the other two are held,
    // and the single delayed step later shows the newest, 3, and not the 2 that caused it.
    rig.controller->_on_phase(QStringLiteral("analyze"));
    rig.controller->_on_progress(1, 10, QStringLiteral("a"));
    rig.controller->_on_progress(2, 10, QStringLiteral("b"));
    rig.controller->_on_progress(3, 10, QStringLiteral("c"));
    EXPECT_EQ(rig.host.progress.value(), 1);
    ASSERT_EQ(rig.delayed.size(), 1u) << "one step for the held counts";
    // No time has passed since count 1, so the wait is the whole gap of 200 ms.
    EXPECT_EQ(rig.delayed.front().first, 200);
    // The clock and the queue of delayed calls are separate fakes. Time is moved first so that the
    // gap is over when the held step looks at the clock.
    rig.now += 0.2;
    rig.run_delayed();
    EXPECT_EQ(rig.host.progress.value(), 3);
    EXPECT_EQ(rig.host.progress.maximum(), 10);

    // Held again, because count 3 was shown at this very moment. The phase change that follows
    // must discard it, or the bar would go back to a maximum of 10 during grouping.
    rig.controller->_on_progress(4, 10, QStringLiteral("d"));
    rig.controller->_on_phase(QStringLiteral("group"));
    rig.now += 0.2;
    rig.run_delayed();
    EXPECT_EQ(rig.host.progress.maximum(), 0) << "grouping is busy without a count";
}

// A beat repeats the standing count and says what is still at work, in the
// headline's sub-line and the run window's current line, until the next count.
TEST_F(ScanSignals, ABeatShowsWhatIsAtWorkUntilTheNextCount) {
    rig.controller->_on_phase(QStringLiteral("analyze"));
    rig.controller->_on_progress(5, 10, QStringLiteral("Analysed 5 of 10 photos"));
    // Moves past the gap of 0.2 seconds, so the throttle plays no part in whether the beat is
    // shown.
    rig.now += 0.5;
    const QString beat = QStringLiteral("Analysed 5 of 10 photos · 2 still in progress (0.5 s)");
    rig.controller->_on_beat(5, 10, beat);
    EXPECT_EQ(rig.host.progress.value(), 5);
    EXPECT_EQ(rig.host.hero_sub, beat);
    EXPECT_EQ(rig.host.hero_label.text(), beat);
    EXPECT_EQ(rig.controller->live._scan_beat, beat);
    rig.now += 0.5;
    rig.controller->_on_progress(6, 10, QStringLiteral("Analysed 6 of 10 photos"));
    // A new count makes the beat out of date, so it is emptied and not left beside the new number.
    EXPECT_TRUE(rig.controller->live._scan_beat.isEmpty());
    EXPECT_EQ(rig.host.progress.value(), 6);
}

// Pausing freezes what the user reads, the progress and the status, while rate, remaining time and
// drives are still taken in. Resuming puts back the button's text.
TEST_F(ScanSignals, PauseMutesProgressAndStatusButNotTelemetry) {
    rig.controller->_on_status(QStringLiteral("before"));
    rig.controller->_toggle_pause();
    EXPECT_EQ(rig.host.status.text(), "Paused — click Resume to continue");
    EXPECT_EQ(rig.host.pause_btn.text(), "Resume");
    // A whole second passes, so it is the pause and not the throttle that keeps the next count
    // from showing.
    rig.now += 1;
    rig.controller->_on_progress(5, 10, QStringLiteral("x"));
    rig.controller->_on_status(QStringLiteral("during"));
    EXPECT_EQ(rig.host.rail_updates, 0);
    // The status sent during the pause is not even remembered: the stored message is still the one
    // from before.
    EXPECT_EQ(rig.controller->live._scan_status_msg, "before");
    EXPECT_EQ(rig.host.hero, "Paused");
    plx_workers::Telemetry t;
    t.rate = 42.5;
    t.eta = 17;
    t.path = QStringLiteral("/lib/a/x.jpg");
    t.drives = plx_workers::CountMap{{QStringLiteral("/"), 10}};
    rig.controller->_on_telemetry(t);
    EXPECT_EQ(rig.controller->live._scan_rate, 42.5);
    EXPECT_EQ(rig.controller->live._scan_eta, 17);
    EXPECT_EQ(rig.host.drives.size(), 1u);
    rig.controller->_toggle_pause();
    EXPECT_EQ(rig.host.status.text(), "Resuming…");
    EXPECT_EQ(rig.host.pause_btn.text(), "Pause");
}

// A range of 0 to 0 makes a Qt progress bar run its busy animation. Pausing sets the maximum to 1
// to hold it still and notes in _prog_was_busy that resuming must set 0 again. A bar with a real
// range, 20 of 50, is left as it is.
TEST_F(ScanSignals, TheBusyBarStaysStillWhilePausedAndADeterminateOneKeepsItsValue) {
    struct Case {
        int max, value;
        bool was_busy;
        int paused_max, resumed_max;
    };
    for (const Case c : {Case{0, 0, true, 1, 0}, Case{50, 20, false, 50, 50}}) {
        rig.host.progress.setRange(0, c.max);
        rig.host.progress.setValue(c.value);
        rig.controller->_toggle_pause();
        EXPECT_EQ(rig.controller->live._prog_was_busy, c.was_busy);
        EXPECT_EQ(rig.host.progress.maximum(), c.paused_max);
        EXPECT_EQ(rig.host.band, "hold");
        // Only a bar with a real range has a value worth keeping.
        if (c.max) {
            EXPECT_EQ(rig.host.progress.value(), c.value);
        }
        rig.controller->_toggle_pause();
        EXPECT_EQ(rig.host.progress.maximum(), c.resumed_max);
        EXPECT_FALSE(rig.controller->live._prog_was_busy);
        EXPECT_EQ(rig.host.band, "work");
    }
}

TEST_F(ScanSignals, StepTimingFillsEachEndedStepOnce) {
    // Each pair is a phase and the seconds that pass after it begins. The second "analyze" doesn't
    // start the step over: its 1.0 is added to the 4.0 before it, giving 5.0 for step 1.
    const std::pair<const char*, double> steps[] = {{"walk", 1.5}, {"analyze", 4.0}, {"analyze", 1.0}, {"group", 2.0},
                                                   {"deep", 0.0}};
    for (const auto& [phase, then] : steps) {
        rig.controller->_on_phase(QString::fromLatin1(phase));
        rig.now += then;
    }
    // The deep step, number 3, has no entry because it has not ended: a time is written when the
    // next step begins.
    EXPECT_EQ(rig.controller->live._scan_step_took, (std::map<int, double>{{0, 1.5}, {1, 5.0}, {2, 2.0}}));
    EXPECT_EQ(rig.controller->live._scan_step, 3);
    EXPECT_TRUE(rig.controller->live._deep_refine_pending);
    EXPECT_EQ(rig.host.phase_word.text(), "Double-check");
    EXPECT_EQ(rig.host.ticks.property("step").toInt(), 3);
    EXPECT_EQ(rig.host.hero, "Deep analyzing…");
}

TEST_F(ScanSignals, TheGroupPhaseTurnsADeterminateBarBusy) {
    rig.host.progress.setRange(0, 100);
    rig.controller->_on_phase(QStringLiteral("group"));
    EXPECT_EQ(rig.host.progress.maximum(), 0);
}

// The double-check counts its work on the same bar, under its own stage
// line and headline: the reading step's finished count does not stand
// while it works.
TEST_F(ScanSignals, TheDoubleCheckCountsOnTheBarUnderItsOwnLines) {
    // Goes through the phases in their real order, so the bar still carries 10 of 10 when grouping
    // and then the double-check take over.
    rig.controller->_on_phase(QStringLiteral("analyze"));
    rig.controller->_on_progress(10, 10, QStringLiteral("Analysed 10 of 10 photos"));
    rig.controller->_on_phase(QStringLiteral("group"));
    rig.controller->_on_phase(QStringLiteral("deep"));
    EXPECT_EQ(rig.host.progress.maximum(), 0) << "busy until the check counts";
    rig.now += 1;
    rig.controller->_on_progress(3, 40, QStringLiteral("Deep analyzing 3/20…"));
    // The bar follows the two numbers of the call, 3 of 40, and not the "3/20" in the text, which
    // goes to the sub-line unchanged.
    EXPECT_EQ(rig.host.progress.maximum(), 40);
    EXPECT_EQ(rig.host.progress.value(), 3);
    EXPECT_EQ(rig.host.phase_label.text(), "  3/3  Grouping duplicates");
    EXPECT_EQ(rig.host.hero, "Deep analyzing…");
    EXPECT_EQ(rig.host.hero_sub, "Deep analyzing 3/20…");
}

TEST_F(ScanSignals, TheStatsLine) {
    plx_workers::ScanStats s;
    s.files = 1234;
    s.videos = 2;
    s.bytes = 5 * MB;
    s.smallest = 1024;
    s.largest = 4 * MB;
    // Seconds are shown as minutes and seconds: 75 becomes "1m 15s".
    s.elapsed = 75;
    rig.controller->_on_stats(s);
    const QString line = QString::fromUtf8("Scanned 1,234 files  ·  2 videos  ·  5.0 MB examined  ·  1.0 KB–4.0 MB each  ·  1m 15s");
    EXPECT_EQ(rig.host.stats.text(), line);
    EXPECT_EQ(rig.controller->live._scan_file_total, 1234);

    // Empty stats blank the line and set the walked count to 0, but they must not overwrite the
    // last real stats or the file total, which both stay at 1,234.
    plx_workers::ScanStats none;
    rig.controller->_on_stats(none);
    EXPECT_EQ(rig.host.stats.text(), "");
    ASSERT_TRUE(rig.controller->live._last_scan_stats);
    EXPECT_EQ(rig.controller->live._last_scan_stats->files, 1234);
    EXPECT_EQ(rig.controller->live._scan_walked, 0);
    EXPECT_EQ(rig.controller->live._scan_file_total, 1234);

    rig.host.scanning = false;   // after the scan the unique count follows
    // The unique count is the files less these members: 1,234 - 34 = 1,200.
    rig.host.members = 34;
    rig.controller->_on_stats(s);
    EXPECT_EQ(rig.host.stats.text(), line + QString::fromUtf8("  ·  1,200 unique"));
}

TEST_F(ScanSignals, DiskModeWarnsWithItsAction) {
    plx_workers::ScanStats s;
    s.files = 2'000'000;
    s.disk_mode = true;
    // Shown with one decimal, so 12.34 becomes "12.3 GB".
    s.free_gb = 12.34;
    rig.controller->_on_stats(s);
    ASSERT_EQ(rig.host.warnings.size(), 1);
    EXPECT_TRUE(rig.host.warnings[0].startsWith("2,000,000 files found — matching will use a disk index (12.3 GB free)"));
    EXPECT_TRUE(rig.host.warnings[0].endsWith("|Make it smaller"));
}

// A folder reported lost twice is listed once. A retry takes the folders that can be reached again
// off the list and keeps the rest, and dismissing empties it.
TEST_F(ScanSignals, LostFoldersAreListedOnceAndRetriedOrDismissed) {
    rig.controller->_on_root_lost(QStringLiteral("/mnt/usb"));
    rig.controller->_on_root_lost(QStringLiteral("/mnt/usb"));
    rig.controller->_on_root_lost(QStringLiteral("/mnt/net"));
    EXPECT_EQ(rig.controller->live._scan_roots_lost, (QStringList{"/mnt/usb", "/mnt/net"}));
    // Only /mnt/net is still away, so the retry finds /mnt/usb and reports "1 back". The second
    // retry finds nothing new and warns instead.
    rig.host.unreachable = {QStringLiteral("/mnt/net")};
    rig.controller->_retry_lost_roots();
    EXPECT_EQ(rig.controller->live._scan_roots_lost, QStringList{"/mnt/net"});
    EXPECT_EQ(rig.toasts.shown.last(), "info:1 back — the next scan will see it");
    rig.controller->_retry_lost_roots();
    EXPECT_EQ(rig.toasts.shown.last(), "warning:Still not there.");
    rig.controller->_dismiss_lost_roots();
    EXPECT_TRUE(rig.controller->live._scan_roots_lost.isEmpty());
}

// Ends a scan in five ways. Sets found before the end bring the warning about partial results, and
// a failure brings a box unless the scan was scheduled. A failure with sets gets both.
TEST(ScanEnd, FailedAndCancelledWithAndWithoutSets) {
    struct Case {
        const char* name;
        bool fail;
        int sets;
        bool sched;
        QStringList warnings;
        int boxes;
        QString hero;
    };
    const QString partial_stop = QStringLiteral("Scan stopped — these results cover only part of your folders.|Scan again");
    const QString partial_fail =
        QStringLiteral("The scan could not finish — these results cover only part of your folders.|Scan again");
    const Case cases[] = {
        {"cancelled, no sets", false, 0, false, {}, 0, "Stopped"},
        {"cancelled, sets", false, 2, false, {partial_stop}, 0, "Stopped"},
        {"failed, no sets", true, 0, false, {}, 1, "Couldn't finish"},
        {"failed, sets", true, 3, false, {partial_fail}, 1, "Couldn't finish"},
        {"failed, scheduled", true, 0, true, {}, 0, "Couldn't finish"},
    };
    for (const Case& c : cases) {
        ControllerRig rig;
        rig.controller->start_scan(c.sched);
        // Set after the start, so that the end handlers find the flag as the case wants it,
        // whatever the start did with it.
        rig.host.sched = c.sched;
        rig.host.sets = c.sets;
        if (c.fail)
            rig.controller->_on_failed(QStringLiteral("OSError: cannot read '/home/ann/Pictures/raw/x.cr2'"));
        else
            rig.controller->_on_cancelled();
        EXPECT_FALSE(rig.host.scanning) << c.name;
        // The flag is cleared by the end of the scan, yet the scheduled failure shows no box. The
        // handler must therefore read it before clearing it.
        EXPECT_FALSE(rig.host.sched) << c.name;
        EXPECT_EQ(rig.host.warnings, c.warnings) << c.name;
        EXPECT_EQ(int(rig.asker.asked.size()), c.boxes) << c.name;
        EXPECT_EQ(rig.host.hero, c.hero) << c.name;
        if (c.boxes) {
            const QString body = rig.asker.asked[0].text;
            // The error names a full path, but the box keeps only the file's name, so the user's
            // home folder does not show up in it.
            EXPECT_TRUE(body.contains("Details: OSError: cannot read 'x.cr2'")) << body.toStdString();
            EXPECT_FALSE(body.contains("/home/ann"));
            EXPECT_FALSE(body.contains("(.plovex.log)"));
        }
        if (!c.fail) {
            EXPECT_EQ(rig.toasts.shown.last(), "info:Scan stopped") << c.name;
        }
    }
}

// In a right-to-left language the log's path in the failure box reads left
// to right, its slashes on their side.
TEST(ScanEnd, TheFailureBoxHoldsTheLogsPathLeftToRight) {
    // The language holds for the whole process, so the last line sets English again for the tests
    // that follow.
    plx_i18n::set_language(QStringLiteral("ar"));
    ControllerRig rig;
    rig.controller->start_scan();
    rig.controller->_on_failed(QStringLiteral("OSError: cannot read"));
    ASSERT_EQ(rig.asker.asked.size(), 1u);
    // U+200E is the invisible left-to-right mark. It has to stand directly after the path, which
    // keeps the closing slashes and dots in place within right-to-left text.
    const QChar lrm(0x200E);
    EXPECT_TRUE(rig.asker.asked[0].text.contains(QDir::toNativeSeparators(plx_const::APP_LOG_PATH()) + lrm))
        << rig.asker.asked[0].text.toStdString();
    plx_i18n::set_language(QStringLiteral("en"));
}

TEST(ScanEnd, ScanAgainInThePartialWarningStartsAScan) {
    ControllerRig rig;
    rig.controller->start_scan();
    rig.host.sets = 1;
    // The stop must come before the drain: this worker has no script and would otherwise never
    // end, leaving the drain waiting.
    rig.controller->stop_scan();
    drain(rig);
    ASSERT_EQ(rig.host.warning_actions.size(), 1u);
    rig.host.warning_actions[0]();
    // Two workers in all: the one that was stopped must no longer count as running, or the action
    // would be refused.
    EXPECT_EQ(rig.options.size(), 2u);
}

TEST(ScanEnd, TheFoundLineStopsItsTimerWhenNoScanRuns) {
    ControllerRig rig;
    rig.controller->start_scan();
    rig.host.sets = 2;
    rig.controller->_update_scan_found_line();
    EXPECT_EQ(rig.host.stats.text(), QString::fromUtf8("3.0 MB recoverable  ·  4 duplicates across 2 sets"));
    // The timer has no other prompt here: the next update of the line sees that no scan runs and
    // stops it.
    rig.host.scanning = false;
    rig.controller->_update_scan_found_line();
    EXPECT_FALSE(rig.controller->found_line_timer()->isActive());
}

// ---- Pause, stop and pool kill ------------------------------------------------------

TEST(ScanStop, F5StartsAndStopsAndStopWhilePausedEnds) {
    // The same toggle starts a scan and stops it, also from a pause. The stop has to release the
    // paused worker, or the wait inside drain would never return.
    ControllerRig rig;
    rig.controller->_toggle_scan();
    ASSERT_TRUE(rig.controller->_worker_running());
    rig.controller->_toggle_pause();
    EXPECT_TRUE(rig.controller->_paused());
    rig.controller->_toggle_scan();
    // Up to the drain the window shows "Stopping…" with Stop disabled and Pause hidden. Only the
    // worker's own end signal, delivered by the drain, turns this into "Stopped".
    EXPECT_FALSE(rig.host.stop_btn.isEnabled());
    EXPECT_TRUE(rig.host.pause_btn.isHidden());
    EXPECT_EQ(rig.host.status.text(), "Stopping…");
    EXPECT_EQ(rig.host.band, "fade");
    drain(rig);
    EXPECT_FALSE(rig.controller->_worker_running());
    EXPECT_EQ(rig.host.hero, "Stopped");
    EXPECT_FALSE(rig.host.scanning);
    rig.controller->stop_scan();   // nothing runs: nothing happens
    rig.controller->_toggle_pause();
    EXPECT_FALSE(rig.controller->_paused());
}

TEST(ScanStop, SweepsComeEveryFifthOfASecondAndStopWhenNothingLives) {
    struct Case {
        int kills_to_end;
        int sweeps;
    };
    // With 1 or 3 kills needed the sweeps end as soon as nothing lives. The -1 stands for workers
    // that never go, and there the sweeps end after 7.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{-1, 7}}) {
        ControllerRig rig;
        rig.launcher.live = {7, 8};
        rig.launcher.kills_to_end = c.kills_to_end;
        rig.controller->_force_kill_pool(nullptr);   // no pool: the launcher's workers still go
        for (const auto& [ms, fire] : rig.delayed) EXPECT_EQ(ms, 200);
        rig.run_delayed();
        EXPECT_EQ(rig.launcher.kills, c.sweeps) << c.kills_to_end;
    }
}

TEST(ScanStop, ReapingGivesUpAfterItsBudget) {
    ControllerRig rig;
    rig.launcher.live = {9};
    rig.launcher.kills_to_end = -1;
    const double start = rig.now;
    rig.controller->_reap_stale_workers(1.0);
    // Reaping spends time on the rig's clock. It must use its full second while worker 9 lives on,
    // and may overrun by at most 0.2 seconds.
    EXPECT_GE(rig.now - start, 1.0);
    EXPECT_LE(rig.now - start, 1.2);
    // With 0.2 seconds between kills, one second holds five gaps and so six kills.
    EXPECT_GE(rig.launcher.kills, 6);
}
