// The scan run window against a scripted live state: the running, paused,
// stopped and done forms, the where line, lost folders, the live strip and
// its thumbnail decodes (capped, and dropped when the window is gone), the
// release on close and a new scan in an ended window.

#include "ui/scan/scan_run_dialog.h"

#include "core/models.h"
#include "support/widget_application.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/step_rail.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <gtest/gtest.h>

using plx_ui::RunView;
using plx_ui::ScanRunDialog;

namespace {

// Tests write into view, ask the dialog for a refresh and read its labels; what the dialog asks of
// its host comes back in calls, in order.
class FakeRunHost final : public plx_ui::RunWindowHost {
public:
    // Returns a copy, so a change to view reaches the dialog only when it asks again.
    RunView run_view() override { return view; }
    std::pair<QString, QString> _bar_pill_state(bool skip_unread) override {
        skipped_unread = skip_unread;
        // Lets a test check that an exception from the host stays inside the refresh.
        if (pill_throws) throw std::runtime_error("no pill");
        return pill;
    }
    // A real pool, so decodes run on other threads and tests must wait for them before reading
    // results.
    QThreadPool* _thumb_pool() override { return &pool; }
    void _toggle_pause() override { calls << QStringLiteral("pause"); }
    void stop_scan() override { calls << QStringLiteral("stop"); }
    void start_scan() override { calls << QStringLiteral("start"); }
    void open_scan_setup() override { calls << QStringLiteral("setup"); }
    void _show_scan_scrim(bool on) override {
        calls << (on ? QStringLiteral("scrim on") : QStringLiteral("scrim off"));
    }
    void _retry_lost_roots() override { calls << QStringLiteral("retry"); }
    void _dismiss_lost_roots() override { calls << QStringLiteral("dismiss"); }
    void _show_unread_files() override { calls << QStringLiteral("unread"); }
    // Ignores the window it is given. What matters to the tests is where "release" falls among the
    // other calls.
    void _release_run_window(QWidget*) override { calls << QStringLiteral("release"); }

    RunView view;
    std::pair<QString, QString> pill;
    bool pill_throws = false;
    bool skipped_unread = false;
    QStringList calls;
    // Declared last and so destroyed first: its destructor waits for running work while the rest
    // of the host still exists.
    QThreadPool pool;
};

// Builds n sets whose paths follow from prefix, set number and file number: sets_of(2, 3,
// "/lib/r1_") runs from /lib/r1_0_0.jpg to /lib/r1_1_2.jpg. With n = 0 the list is empty but not
// null. A different prefix gives paths not seen before.
plx_models::SetListPtr sets_of(int n, int files = 2, const QString& prefix = QStringLiteral("/lib/s")) {
    auto list = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (int i = 0; i < n; ++i) {
        plx_models::PhotoList members;
        for (int k = 0; k < files; ++k)
            members.push_back(
                plx_models::make_photo({.path = prefix + QString::number(i) + u'_' + QString::number(k) + ".jpg"}));
        list->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members))));
    }
    return list;
}

// One entry per step, in rail order. "" is a step not reached, so a whole row can be compared at
// once.
QStringList step_states(const ScanRunDialog& d) {
    QStringList out;
    for (const auto& s : d.rail()->steps()) out << s.dot->state();
    return out;
}

QStringList step_details(const ScanRunDialog& d) {
    QStringList out;
    for (const auto& s : d.rail()->steps()) out << s.detail->text();
    return out;
}

// A window over the host; deleted with the test's scope.
struct Rig {
    // Fills in the view before creating the dialog, because the constructor already reads it.
    // Tests that change the view afterwards must refresh.
    explicit Rig(ScanRunDialog::Decoder decoder = {}) {
        host.view.folders = {QStringLiteral("/lib/photos")};
        host.view.strength = 90;
        host.view.groups = sets_of(0);
        dialog = new ScanRunDialog(host, nullptr, std::move(decoder));
    }
    // The dialog refers to the host, so it goes first. Only then are the decodes still in the pool
    // waited for, while the host is alive.
    ~Rig() {
        delete dialog.data();
        host.pool.waitForDone();
    }
    FakeRunHost host;
    // Turns null if the window is deleted earlier, which makes the delete in the destructor
    // harmless.
    QPointer<ScanRunDialog> dialog;
};

}  // namespace

TEST(ScanRunWindow, StoppedAndDoneForms) {
    struct Case {
        const char* name;
        // Counts from 0, while the pill counts from 1: step 1 reads "stage 2 of 4". The -1 before
        // the first phase is shown as stage 1 as well.
        int step;
        bool complete;
        int bar_max, bar_value;
        std::int64_t walking;
        QString count, stage, pct;
        QStringList states, details;
        // On the bar's own scale of 0 to 1000, not that of bar_max.
        int bar_at;
    };
    // Reading 50 of 200 gives 25% and 250 on the bar. With bar_max 0 a stopped run shows no
    // percentage and an empty bar, while a completed one shows 100% and 1000 whatever the counts.
    // A run completed at step 2 leaves the last step at "now", because the deep step did not run.
    const Case cases[] = {
        {"stopped during the walk", 0, false, 0, 0, 1234,
         QStringLiteral("stopped while counting — 1,234 files found"),
         QStringLiteral("stopped at stage 1 of 4"), QString(), {"now", "", "", ""}, {"1,234 files", "", "", ""}, 0},
        {"stopped before the first phase", -1, false, 0, 0, 0,
         QStringLiteral("stopped while counting — 0 files found"),
         QStringLiteral("stopped at stage 1 of 4"), QString(), {"", "", "", ""}, {"", "", "", ""}, 0},
        {"stopped while reading", 1, false, 200, 50, 200, QStringLiteral("50 of 200 looked at"),
         QStringLiteral("stopped at stage 2 of 4"), QStringLiteral("25%"), {"done", "now", "", ""},
         {"200 files", "50 of 200", "", ""}, 250},
        {"done without the deep step", 2, true, 200, 200, 200, QStringLiteral("200 files looked at"), QString(),
         QStringLiteral("100%"), {"done", "done", "done", "now"}, {"200 files", "done", "3 sets", ""}, 1000},
        {"done after the deep step", 3, true, 0, 0, 200, QStringLiteral("200 files looked at"), QString(),
         QStringLiteral("100%"), {"done", "done", "done", "done"}, {"200 files", "done", "3 sets", "clean"}, 1000},
    };
    for (const Case& c : cases) {
        // A new window for each row, so that no ended form carries over into the next.
        Rig rig;
        RunView& v = rig.host.view;
        v.step = c.step;
        v.has_bar = true;
        v.bar_max = c.bar_max;
        v.bar_value = c.bar_value;
        v.walking = c.walking;
        // Every row has three sets, yet only the completed ones name them in the rail: a stopped
        // run did not get as far as that step.
        v.groups = sets_of(3);
        // Reads the view as it stands now, so all fields have to be set before this call.
        rig.dialog->set_finished(c.complete);
        ScanRunDialog& d = *rig.dialog;
        EXPECT_EQ(d.end_state(), c.complete ? "done" : "stopped") << c.name;
        EXPECT_EQ(d.count_label()->text(), c.count) << c.name;
        EXPECT_EQ(d.stage_pill()->text(), c.stage) << c.name;
        // A pill without text must be hidden too, or an empty shape would remain.
        EXPECT_EQ(d.stage_pill()->isHidden(), c.stage.isEmpty()) << c.name;
        EXPECT_EQ(d.pct_label()->text(), c.pct) << c.name;
        EXPECT_EQ(step_states(d), c.states) << c.name;
        EXPECT_EQ(step_details(d), c.details) << c.name;
        // Stays at 1000 even for rows whose bar_max is 0 or 200, since the counts are scaled to
        // it.
        EXPECT_EQ(d.bar()->maximum(), 1000) << c.name;
        EXPECT_EQ(d.bar()->target_value(), c.bar_at) << c.name;
        EXPECT_EQ(d.title_label()->text(), c.complete ? "Scan complete" : "Scan stopped") << c.name;
        // Nothing says the scan still runs once it has ended.
        EXPECT_EQ(d.side_caption()->text(), c.complete ? "SCAN COMPLETE" : "SCAN STOPPED") << c.name;
        EXPECT_EQ(d.windowTitle(), c.complete ? "Scan complete" : "Scan stopped") << c.name;
        EXPECT_EQ(d.time_left_label()->text(), c.complete ? "finished" : "stopped") << c.name;
        // The controls of a running scan give way to those of an ended one, so both groups are
        // checked: all three here hidden, and neither of the next two.
        EXPECT_TRUE(d.pause_btn()->isHidden() && d.stop_btn()->isHidden() && d.background_btn()->isHidden()) << c.name;
        EXPECT_FALSE(d.again_btn()->isHidden() || d.open_btn()->isHidden()) << c.name;
        EXPECT_FALSE(d.change_setup_link()->isHidden()) << c.name;
        EXPECT_TRUE(d.now_file_label()->isHidden()) << c.name;
        EXPECT_EQ(d.summary_notice()->tone(), c.complete ? "ok" : "warn") << c.name;
        EXPECT_FALSE(d.summary_notice()->isHidden()) << c.name;
        EXPECT_EQ(d.sets_tile_cap()->text(), c.complete ? "SETS FOUND" : "SETS SO FAR") << c.name;
    }
}

// While the double-check works, its own count moves the bar and names the
// step; the count line names the files it goes over.
TEST(ScanRunWindow, TheDoubleCheckShowsItsOwnCountAndTheFilesItChecks) {
    Rig rig;
    RunView& v = rig.host.view;
    v.step = 3;
    v.has_bar = true;
    // 100 of 400 gives the 25% and the 250 expected below. walking is 200 on purpose, so a count
    // line taken from the bar's numbers would show.
    v.bar_max = 400;
    v.bar_value = 100;
    v.walking = 200;
    v.groups = sets_of(3);
    // Appears word for word where the current file is shown while reading.
    v.status_msg = QStringLiteral("Double-checking sets 5/20…");
    rig.dialog->refresh_fast();
    ScanRunDialog& d = *rig.dialog;
    EXPECT_EQ(d.title_label()->text(), "Double-checking matches");
    EXPECT_EQ(d.count_label()->text(), "200 files checked");
    EXPECT_EQ(d.side_caption()->text(), "SCANNING");
    EXPECT_EQ(d.pct_label()->text(), "25%");
    EXPECT_EQ(d.bar()->target_value(), 250);
    EXPECT_EQ(d.now_file_label()->text(), "Double-checking sets 5/20…");
    EXPECT_EQ(step_details(d).value(3), "checking matches");
    // One file needs the singular form.
    v.walking = 1;
    d.refresh_fast();
    EXPECT_EQ(d.count_label()->text(), "1 file checked");
}

TEST(ScanRunWindow, RunningAndPaused) {
    Rig rig;
    RunView& v = rig.host.view;
    v.step = 1;
    v.has_bar = true;
    v.bar_max = 400;
    v.bar_value = 100;
    // Shown with one decimal, so 7.25 becomes 7.3.
    v.rate = 7.25;
    v.eta = 90;
    // The label leaves out /lib/photos, the folder the rig scans, and shows 2024/sea.jpg.
    v.current = QStringLiteral("/lib/photos/2024/sea.jpg");
    rig.dialog->refresh_fast();
    ScanRunDialog& d = *rig.dialog;
    EXPECT_EQ(d.title_label()->text(), "Reading each photo");
    EXPECT_EQ(d.count_label()->text(), "100 of 400 read");
    EXPECT_EQ(d.pct_label()->text(), "25%");
    EXPECT_EQ(d.stage_pill()->text(), "stage 2 of 4");
    EXPECT_EQ(d.rate_label()->text(), "7.3 files/sec");
    EXPECT_EQ(d.now_file_label()->text(), "2024/sea.jpg");
    // The property holds the text "1" while the label shows a file path.
    EXPECT_EQ(d.now_file_label()->property("path").toString(), "1");
    EXPECT_EQ(d.note_label()->text(), "If you stop, whatever was found is kept.");
    // walking was not set, so the first step says 0 files. The two steps still to come show a hint
    // about what they do instead of a count.
    EXPECT_EQ(step_details(d), QStringList({"0 files", "100 of 400", "the longest stage", "to drop wrong matches"}));

    v.paused = true;
    rig.dialog->refresh_fast();
    EXPECT_EQ(d.title_label()->text(), "Reading each photo — paused");
    // view.rate is still 7.25; the pause alone takes the rate away.
    EXPECT_TRUE(d.rate_label()->isHidden());
    EXPECT_EQ(d.time_left_label()->text(), "paused");
    EXPECT_EQ(d.pause_btn()->text(), "Resume");
    EXPECT_EQ(d.note_label()->text(), "Paused — nothing is being read right now.");

    // A pill that cannot be decided hides the pill and nothing else.
    rig.host.pill_throws = true;
    // The exception must not leave this call, and the paused title below shows that the rest of
    // the window was kept.
    rig.dialog->refresh_fast();
    EXPECT_TRUE(d.pending_pill()->isHidden());
    EXPECT_EQ(d.title_label()->text(), "Reading each photo — paused");
}

TEST(ScanRunWindow, WhereLine) {
    struct Case {
        const char* name;
        QStringList folders;
        int passes;
        QString where;
    };
    // A single folder is shown by its path and several by their number. Extra passes are left out
    // at 0 and take the singular at 1.
    const Case cases[] = {
        {"one folder", {QStringLiteral("/lib/photos")}, 0, QStringLiteral("/lib/photos  ·  90%")},
        {"five folders", {"/a", "/b", "/c", "/d", "/e"}, 2, QStringLiteral("5 folders  ·  90%  ·  2 extra passes")},
        {"deep only", {QStringLiteral("/a")}, 1, QStringLiteral("/a  ·  90%  ·  1 extra pass")},
    };
    for (const Case& c : cases) {
        // The line is read straight after construction with no refresh, so the view must be
        // complete before the dialog is created.
        FakeRunHost host;
        host.view.folders = c.folders;
        host.view.strength = 90;
        host.view.extra_passes = c.passes;
        ScanRunDialog d(host, nullptr);
        EXPECT_EQ(d.where_text(), c.where) << c.name;
    }
}

TEST(ScanRunWindow, LostFoldersOnOneGoneDriveAreNamedOnce) {
    Rig rig;
    // Both folders lie under //nas/photos, so the notice names that place once, in capitals,
    // instead of listing the two.
    rig.host.view.roots_lost = {QStringLiteral("//nas/photos/2019"), QStringLiteral("//nas/photos/2020")};
    rig.dialog->refresh_slow();
    ASSERT_FALSE(rig.dialog->lost_notice()->isHidden());
    const QString text = rig.dialog->lost_notice()->text_label()->text();
    EXPECT_EQ(text.count(QStringLiteral("//NAS/PHOTOS")), 1) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<b>//NAS/PHOTOS</b> went away."))) << text.toStdString();

    // The notice is rich text, so a folder name with < or & must be escaped to appear as it is.
    // Only the last part of this path is named, without /gone.
    rig.host.view.roots_lost = {QStringLiteral("/gone/a<i>&b")};
    rig.host.view.lost_files = 1;
    rig.dialog->refresh_slow();
    const QString one = rig.dialog->lost_notice()->text_label()->text();
    EXPECT_TRUE(one.contains(QStringLiteral("<b>a&lt;i&gt;&amp;b</b>"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("1 file in this scan"))) << one.toStdString();

    // With nothing lost any more, the next slow refresh has to take the notice away again.
    rig.host.view.roots_lost.clear();
    rig.dialog->refresh_slow();
    EXPECT_TRUE(rig.dialog->lost_notice()->isHidden());
}

TEST(ScanRunWindow, TheStripShowsTheLastThreeSetsAndTheRestAsMore) {
    // Returns a result without an image: this test is about which sets appear, not their pictures.
    Rig rig([](const QString&, int, int) { return plx_ui::CardThumbResult{}; });
    rig.host.view.step = 2;
    rig.host.view.groups = sets_of(5);
    // Set together with the list, as the strip is rebuilt when this count changes.
    rig.host.view.reclaim_sets = 5;
    rig.dialog->refresh_slow();
    const auto minis = rig.dialog->live_minis();
    ASSERT_EQ(minis.size(), 3u);
    auto* more = rig.dialog->findChild<QLabel*>(QStringLiteral("RunLiveMore"));
    ASSERT_NE(more, nullptr);
    // Five sets less the three shown.
    EXPECT_EQ(more->text(), "+2 more");
    // The same count and step build nothing again.
    rig.dialog->refresh_slow();
    // Comparing with the list taken earlier shows that the tiles were left alone and not built
    // anew.
    EXPECT_EQ(rig.dialog->live_minis(), minis);
}

TEST(ScanRunWindow, DecodesAreCappedAndLandOnTheirTiles) {
    // Atomic because the decoder runs on pool threads. It is declared before the rig, so it
    // outlives any decode that the rig's destructor waits for.
    std::atomic<int> decodes{0};
    Rig rig([&](const QString&, int w, int h) {
        ++decodes;
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        return plx_ui::CardThumbResult{image};
    });
    // Each round offers nine new paths, 27 over the three, so that the cap and not a lack of files
    // ends the requests.
    for (int round = 0; round < 3; ++round) {
        rig.host.view.groups = sets_of(3, 3, QStringLiteral("/lib/r%1_").arg(round));
        rig.host.view.reclaim_sets = 3 + round;   // a new count rebuilds the strip
        rig.dialog->refresh_slow();
        // Waiting ends the work on the pool threads; the finished images then still need the event
        // loop, run on the next line, to reach their tiles.
        rig.host.pool.waitForDone();
        QCoreApplication::processEvents();
    }
    // The cap must hold at three points: files asked for, decodes run and images kept. All equal
    // means that none was lost on the way.
    EXPECT_EQ(rig.dialog->mini_asked().size(), ScanRunDialog::MINI_THUMB_MAX);
    EXPECT_EQ(decodes.load(), ScanRunDialog::MINI_THUMB_MAX);
    EXPECT_EQ(rig.dialog->mini_thumbs().size(), ScanRunDialog::MINI_THUMB_MAX);
}

TEST(ScanRunWindow, ADecodeFinishingAfterTheWindowClosedDoesNothing) {
    // Starts with no permits, so each decode stops at acquire() until the window is gone.
    QSemaphore go;
    std::atomic<int> finished{0};
    // Used without the rig, because this test has to choose for itself when the window is deleted.
    FakeRunHost host;
    host.view.groups = sets_of(1);
    host.view.reclaim_sets = 1;
    auto* d = new ScanRunDialog(host, nullptr, [&](const QString&, int w, int h) {
        go.acquire();
        QImage image(w, h, QImage::Format_RGB32);
        ++finished;
        return plx_ui::CardThumbResult{image};
    });
    // One set of two files, already asked for by the constructor.
    EXPECT_EQ(d->mini_asked().size(), 2);
    d->close();
    // Closing gives up the window first and then takes the scrim away, while the decodes are still
    // pending.
    EXPECT_EQ(host.calls, QStringList({"release", "scrim off"}));
    // Deleted with both decodes unfinished, so their results arrive for a window that no longer
    // exists.
    delete d;
    // One permit for each of the two decodes. With fewer, the wait on the next line would not end.
    go.release(2);
    host.pool.waitForDone();
    // Runs whatever the finished decodes posted to this thread, so a result still aimed at the
    // deleted window would show up here.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // Proves that the decodes did run to their end after the deletion, so the late case was really
    // exercised.
    EXPECT_EQ(finished.load(), 2);
}

TEST(ScanRunWindow, ButtonsAndANewScanInAnEndedWindow) {
    Rig rig;
    EXPECT_EQ(rig.dialog->focusWidget(), rig.dialog->background_btn());
    rig.dialog->pause_btn()->click();
    rig.dialog->stop_btn()->click();
    // Disabled after the first click, so a stop already asked for cannot be asked for twice.
    EXPECT_FALSE(rig.dialog->stop_btn()->isEnabled());
    EXPECT_EQ(rig.host.calls, QStringList({"pause", "stop"}));

    rig.dialog->set_finished(true);
    // Has to undo two things: the ended form, and the stop button that the click above left
    // disabled.
    rig.dialog->reset_to_running();
    EXPECT_TRUE(rig.dialog->end_state().isEmpty());
    EXPECT_TRUE(rig.dialog->summary_notice()->isHidden());
    EXPECT_FALSE(rig.dialog->stop_btn()->isHidden());
    EXPECT_TRUE(rig.dialog->stop_btn()->isEnabled());
    EXPECT_TRUE(rig.dialog->again_btn()->isHidden());
    // Back at the title of the first phase.
    EXPECT_EQ(rig.dialog->title_label()->text(), "Looking through folders");

    // Removes "pause" and "stop", so that the list below holds only what the ended window does.
    rig.host.calls.clear();
    rig.dialog->set_finished(true);
    rig.dialog->again_btn()->click();
    // The old window is released and the scrim taken down before the new scan starts; the order is
    // part of what is checked.
    EXPECT_EQ(rig.host.calls, QStringList({"release", "scrim off", "start"}));
}
