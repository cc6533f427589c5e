// The window's life: the roads of a close (a removal running, the tray
// wanted with and without balloons or unavailable, the full end), the tray's
// Exit with its shorter waits, workers never terminated, the pools' kill
// passes, the session end, and the first show's schedule with its warnings,
// the replay of parked toasts and the tray marks.

#include "shell_fixture.h"

#include "i18n/i18n.h"
#include "platform/worker_process.h"
#include "ui/automation/saved_scans.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/review/render.h"
#include "ui/scan/scan_model.h"
#include "ui/services/thumb_cache.h"
#include "ui/support/host_fakes.h"
#include "ui/theme/motion.h"
#include "support/temp_tree.h"
#include "ui/services/running_mark.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/notices.h"
#include "ui/shell/removal_bridge.h"
#include "ui/support/recording_hosts.h"
#include "ui/log_capture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QFileInfo>

#include <map>

using plx_test::ShellTest;

namespace {

// A tray that answers from its public fields, so a test picks the road of a close before the
// window asks. The defaults describe a tray that is present, visible and able to show balloons; a
// test changes only what it is about.
class FakeTray final : public plx_test::UnseenTray {
public:
    bool available = true;
    bool visible = true;
    bool balloons = true;
    bool asking_fails = false;
    QStringList messages;   // "title | body | ms"
    // A count rather than a flag, so a second hide would show as 2. is_visible() does not follow
    // it and keeps answering from `visible`.
    int hidden = 0;

    bool system_tray_available() const override { return available; }
    bool is_visible() const override { return visible; }
    bool supports_messages() const override {
        // Thrown before `balloons` is read, so a road with balloons off can still show that a
        // failed question counts as support.
        if (asking_fails) throw std::runtime_error("no answer");
        return balloons;
    }
    void show_message(const QString& title, const QString& body, int ms) override {
        // Title and body are filled in together, so a marker inside the title cannot swallow the
        // body. A full entry reads "Still running | App is minimized to the tray. | 3000".
        messages << QStringLiteral("%1 | %2 | %3").arg(title, body).arg(ms);
    }
    void hide() override { ++hidden; }
};

// Workers as the close sees them: each notes its abort and its wait.
struct FakeWorkers {
    // One worker's state. Only a wait clears `running`; an abort by itself just leaves its note.
    struct One {
        bool running = true;
        bool stops_on_abort = true;
        bool aborted = false;
        std::vector<int> waits;
    };
    std::map<QString, One> by_name;
    // The map sorts by name, so the order in which workers were added is kept here and decides the
    // order in which the close meets them.
    QStringList order;

    void add(const QString& name, bool running, bool stops_on_abort) {
        by_name[name] = One{running, stops_on_abort};
        order << name;
    }
    // The callbacks hold pointers into by_name. Map nodes keep their address when more workers are
    // added, but the FakeWorkers object must outlive whoever holds the list.
    std::vector<plx_ui::ClosingWorker> list() {
        std::vector<plx_ui::ClosingWorker> out;
        for (const QString& name : order) {
            One* one = &by_name[name];
            plx_ui::ClosingWorker w;
            w.name = name;
            w.running = [one] { return one->running; };
            w.abort = [one] { one->aborted = true; };
            w.wait = [one](int ms) {
                one->waits.push_back(ms);
                // Returns at once instead of sleeping. The worker stops only if its abort came
                // before this wait, so a close that waits without asking first finds it still
                // running and gets false.
                if (one->stops_on_abort && one->aborted) one->running = false;
                return !one->running;
            };
            out.push_back(std::move(w));
        }
        return out;
    }
};

// A launcher whose processes die after `kills_needed` kills each.
class FakeLauncher final : public plx_platform::WorkerLauncher {
public:
    // Kills still needed for each pid. Being in the map is what makes a process alive; live_pids()
    // simply lists the keys.
    std::map<qint64, int> kills_needed;
    QStringList log;
    std::unique_ptr<plx_platform::WorkerProcess> start(const plx_platform::WorkerStart&, QString*) override {
        return nullptr;
    }
    // Only logged: the pids stay alive, so a close that relied on this call would not empty
    // live_pids().
    void kill_all() override { log << QStringLiteral("kill_all"); }
    void kill(qint64 pid) override {
        log << QStringLiteral("kill %1").arg(pid);
        // The count drops first and is tested after. A pid that starts at 2 goes to 1 and lives
        // on, then to 0 at the second kill and is erased. An unknown pid is logged and nothing
        // else happens.
        if (auto it = kills_needed.find(pid); it != kills_needed.end() && --it->second <= 0) kills_needed.erase(it);
    }
    std::vector<qint64> live_pids() override {
        std::vector<qint64> out;
        for (const auto& [pid, n] : kills_needed) out.push_back(pid);
        return out;
    }
};

// The window's seams with everything a close reaches faked.
struct LifeRig {
    // The seams carry raw pointers to these members and callbacks that hold `this`. A rig must
    // therefore be declared before its window, so that it is destroyed after it, and must not be
    // moved in between.
    FakeTray tray;
    FakeWorkers workers;
    FakeLauncher launcher;
    plx_test::RecordingAsker asker;
    // The delays with which the process end was asked for. Nothing really ends, so a test can go
    // on checking after a full close.
    std::vector<int> ends;
    std::vector<double> naps;
    std::vector<std::pair<int, std::function<void()>>> later;

    // Starts from the fixture's seams and replaces only those set here; the others stay as the
    // fixture made them.
    plx_ui::MainWindowSeams seams(plx_ui::MainWindowSeams s) {
        s.tray = &tray;
        s.workers = [this] { return workers.list(); };
        s.launcher = &launcher;
        s.asker = &asker;
        s.end_process = [this](int ms) { ends.push_back(ms); };
        s.nap = [this](double secs) { naps.push_back(secs); };
        // The context object is dropped, so a stored callback is not cancelled when that object
        // dies. Run fire_all() only while the window is alive.
        s.later = [this](int ms, QObject*, std::function<void()> fire) { later.emplace_back(ms, std::move(fire)); };
        return s;
    }
    std::vector<int> delays() const {
        std::vector<int> out;
        for (const auto& [ms, fire] : later) out.push_back(ms);
        return out;
    }
    // Runs the stored callbacks in the order they were scheduled, without regard to their delays.
    // The list is moved out first because a callback may schedule another, which would otherwise
    // grow the vector during the walk. Such newcomers wait for the next call.
    void fire_all() {
        auto pending = std::move(later);
        later.clear();
        for (auto& [ms, fire] : pending) fire();
    }
};

// Tells only that the file exists, not what it holds, so a test must start without one for the
// answer to mean anything.
bool settings_saved() { return QFileInfo::exists(plx_const::CONFIG_PATH()); }

}  // namespace

// ---- Closing -------------------------------------------------------------------------------

TEST_F(ShellTest, ACloseHidesToTheTrayOnlyWhenItIsWantedAndThere) {
    struct Road {
        const char* what;
        bool watch, tray_always, available, visible, balloons, asking_fails;
        bool hides;         // else the program ends
        bool balloon, box;  // what a hiding close says
    };
    // A close hides when the tray is wanted (watch or tray_always), available and visible, all
    // three. The sixth road has watch on and a tray available but no visible icon, so it ends the
    // program. The balloon columns matter only on the roads that hide.
    const Road roads[] = {
        {"watch on, balloons", true, false, true, true, true, false, true, true, false},
        {"tray always, balloons", false, true, true, true, true, false, true, true, false},
        {"asking for balloons fails: counts as support", false, true, true, true, false, true, true, true, false},
        {"no balloons: the box once", false, true, true, true, false, false, true, false, true},
        {"tray wanted but unavailable", false, true, false, true, true, false, false, false, false},
        {"tray wanted but its icon hidden", true, false, true, false, true, false, false, false, false},
        {"tray not wanted", false, false, true, true, true, false, false, false, false},
    };
    for (const Road& r : roads) {
        clean();
        LifeRig rig;
        rig.tray.available = r.available;
        rig.tray.visible = r.visible;
        rig.tray.balloons = r.balloons;
        rig.tray.asking_fails = r.asking_fails;
        const auto w = window(rig.seams(seams()));
        w->scan_model.watch_cb->setChecked(r.watch);
        w->_settings_attrs()._tray_always = r.tray_always;
        w->show();
        // QWidget::close() returns false when the close event is refused. A close to the tray
        // therefore gives false although the window does vanish, which is why visibility is
        // checked separately.
        EXPECT_EQ(w->close(), !r.hides) << r.what;
        EXPECT_FALSE(w->isVisible()) << r.what;
        EXPECT_EQ(rig.ends, r.hides ? std::vector<int>{} : std::vector<int>{plx_ui::CLOSE_EXIT_DELAY_MS}) << r.what;
        // Hiding saves nothing and leaves the running mark; the end saves
        // the settings and removes it.
        EXPECT_EQ(settings_saved(), !r.hides) << r.what;
        EXPECT_EQ(plx_ui::_session_mark_exists(), r.hides) << r.what;
        EXPECT_EQ(rig.tray.messages,
                  r.balloon ? QStringList{QStringLiteral("Still running | App is minimized to the tray. | 3000")}
                            : QStringList{})
            << r.what;
        // An assertion that stops the test, because the lines below index the first question.
        ASSERT_EQ(rig.asker.asked.size(), r.box ? 1u : 0u) << r.what;
        if (r.box) {
            EXPECT_EQ(rig.asker.asked[0].title, QStringLiteral("Still running"));
            EXPECT_EQ(rig.asker.asked[0].text, QStringLiteral("App is minimized to the tray."));
            EXPECT_TRUE(w->opts._tray_min_told);
            // Later closes hide without a word.
            w->show();
            EXPECT_FALSE(w->close());
            EXPECT_EQ(rig.asker.asked.size(), 1u);
        }
        // A close to the tray must leave the icon in place, since the program lives on there; only
        // the end takes it away.
        EXPECT_EQ(rig.tray.hidden, r.hides ? 0 : 1) << r.what;
    }
}

TEST_F(ShellTest, TheBoxThatSaysTheWindowWentToTheTrayIsToldOnceAcrossStarts) {
    LifeRig rig;
    rig.tray.balloons = false;
    {
        // The inner scope destroys the first window before the second is built. The rig stays
        // outside it, so the asker's count runs over both starts.
        const auto w = window(rig.seams(seams()));
        w->_settings_attrs()._tray_always = true;
        w->show();
        EXPECT_FALSE(w->close());
        EXPECT_EQ(rig.asker.asked.size(), 1u);
        // The tray's Exit then saves what the box set.
        w->_force_quit();
    }
    // _tray_always is not set again, so the hiding close below rests on what the first window
    // saved, just as the "told" flag does.
    const auto w = window(rig.seams(seams()));
    EXPECT_TRUE(w->opts._tray_min_told);
    w->show();
    EXPECT_FALSE(w->close());
    EXPECT_EQ(rig.asker.asked.size(), 1u);
}

TEST_F(ShellTest, ACloseOrExitDuringARemovalWaitsForItsEndAndPressesStop) {
    for (const bool quit : {false, true}) {
        clean();
        LifeRig rig;
        const auto w = window(rig.seams(seams()));
        w->show();
        // The flag alone plays the running removal; no file is touched. It is set after the show
        // and before the close or Exit that has to notice it.
        w->results._deleting = true;
        if (quit) w->_force_quit();
        else EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        // The wish is remembered by kind, because a parked Exit and a parked close are carried out
        // differently later on.
        EXPECT_EQ(w->removal_bridge().close_when_idle(), quit ? QStringLiteral("quit") : QStringLiteral("close"));
        EXPECT_TRUE(w->_bulk_bar_cancelled());
        EXPECT_TRUE(rig.ends.empty());
        EXPECT_TRUE(plx_ui::_session_mark_exists());

        // The removal's end carries the parked close or Exit out.
        w->results._deleting = false;
        // The flag has to be down before the replay, or the close would meet a running removal
        // once more and be parked again.
        w->removal_bridge().road()._replay_parked_close();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.ends, std::vector<int>{quit ? plx_ui::QUIT_EXIT_DELAY_MS : plx_ui::CLOSE_EXIT_DELAY_MS})
            << (quit ? "quit" : "close");
        EXPECT_EQ(w->isVisible(), quit);   // Exit ends the process without closing the window
        EXPECT_FALSE(plx_ui::_session_mark_exists());
        EXPECT_TRUE(settings_saved());
    }
}

// Four workers cover the cases: two that obey, one that ignores its abort and one that is not
// running. Close and Exit treat them alike and differ only in how long each wait may last.
TEST_F(ShellTest, CloseAndExitAskEveryWorkerToStopAndNeverTerminateOne) {
    struct Case {
        bool quit;
        int wait_ms;
    };
    for (const Case c : {Case{false, plx_ui::CLOSE_WORKER_WAIT_MS}, Case{true, plx_ui::QUIT_WORKER_WAIT_MS}}) {
        clean();
        LifeRig rig;
        rig.workers.add("scan", true, true);
        rig.workers.add("regroup", true, false);   // ignores its abort
        rig.workers.add("deep", false, true);      // not running
        rig.workers.add("watch", true, true);
        const auto w = window(rig.seams(seams()));
        w->show();
        // Capturing starts before the close, since the warning about the stubborn worker is logged
        // during it.
        plx_test::LogCapture log;
        if (c.quit) w->_force_quit();
        else w->close();
        const auto& by = rig.workers.by_name;
        EXPECT_EQ(by.at("scan").waits, std::vector<int>{c.wait_ms});
        // The one that ignores its abort is waited for once and left
        // running for the process end; the next still follows.
        EXPECT_TRUE(by.at("regroup").aborted);
        // Comparing the whole vector checks both the length of the wait and that there was no
        // second one.
        EXPECT_EQ(by.at("regroup").waits, std::vector<int>{c.wait_ms});
        EXPECT_TRUE(by.at("regroup").running);
        EXPECT_FALSE(by.at("deep").aborted);
        EXPECT_TRUE(by.at("deep").waits.empty());
        EXPECT_EQ(by.at("watch").waits, std::vector<int>{c.wait_ms});
        EXPECT_TRUE(log->messages().filter(QStringLiteral("regroup did not stop")).size() == 1);
        EXPECT_EQ(rig.ends.size(), 1u);
    }
}

TEST_F(ShellTest, PoolProcessesGetAtMostTwoKillPassesAndOnlyTheLaunchersOwn) {
    struct Case {
        const char* what;
        std::map<qint64, int> kills_needed;
        int passes;
    };
    // With {11: 1, 12: 2} the first pass ends 11 and lowers 12 to 1, and the second ends 12, so
    // two passes. With {11: 5} two passes leave 3 kills to go and the process still alive, yet no
    // third pass may follow.
    const Case cases[] = {
        {"none alive: no pass", {}, 0},
        {"dies at the first kill", {{11, 1}, {12, 1}}, 1},
        {"one needs two kills", {{11, 1}, {12, 2}}, 2},
        {"one survives both passes: left to the process end", {{11, 5}}, 2},
    };
    for (const Case& c : cases) {
        clean();
        LifeRig rig;
        rig.launcher.kills_needed = c.kills_needed;
        const auto w = window(rig.seams(seams()));
        w->close();
        // Passes are counted through the naps, one for each pass. The fake nap returns at once, so
        // the gap between passes costs the test no time.
        EXPECT_EQ(int(rig.naps.size()), c.passes) << c.what;
        for (const double nap : rig.naps) EXPECT_DOUBLE_EQ(nap, plx_ui::KILL_PASS_GAP_S);
        // Compares whole entries, so the single "kill 11" lines do not match. Processes must be
        // ended pid by pid, not by the sweeping call.
        EXPECT_FALSE(rig.launcher.log.contains(QStringLiteral("kill_all"))) << c.what;
    }
}

TEST_F(ShellTest, TheFullCloseSavesStopsTimersAndTheProbeAndEndsWithADelay) {
    LifeRig rig;
    const auto w = window(rig.seams(seams()));
    w->show();
    // Checked first, because the mark's absence after the close proves nothing unless it was there
    // before.
    ASSERT_TRUE(plx_ui::_session_mark_exists());
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(settings_saved());
    EXPECT_FALSE(plx_ui::_session_mark_exists());
    // The process end comes only after a delay, so a timer left running could still fire in the
    // meantime.
    EXPECT_FALSE(w->timers._sched_timer->isActive());
    EXPECT_FALSE(w->timers._drive_timer->isActive());
    EXPECT_FALSE(w->scan._scanning);
    EXPECT_EQ(rig.tray.hidden, 1);
    EXPECT_EQ(rig.ends, std::vector<int>{plx_ui::CLOSE_EXIT_DELAY_MS});
}

TEST_F(ShellTest, TheSessionEndSavesTheSettingsAndRemovesTheMark) {
    LifeRig rig;
    const auto w = window(rig.seams(seams()));
    ASSERT_TRUE(plx_ui::_session_mark_exists());
    w->_on_session_end(nullptr);
    EXPECT_TRUE(settings_saved());
    EXPECT_FALSE(plx_ui::_session_mark_exists());
    EXPECT_TRUE(rig.ends.empty());   // the session end itself never ends the process
    // A settings file that could not be read is not written over, and the
    // failure is a warning, not a stop.
    plx_test::LogCapture log;
    ShellTest::write_settings("{}");
    // Without the read permission the load fails while the file itself stays in place, which is
    // the state that must keep the exit from writing over it.
    QFile(plx_const::CONFIG_PATH()).setPermissions(QFileDevice::WriteOwner);
    // Cleared before the load, so that the failure flag tested below speaks of this load and not
    // of an earlier one.
    plx_ui::detail::reset_config_flags();
    (void)plx_ui::load_config();
    w->_flush_state_on_exit();
    // Readable again before the test ends, so the permission change does not outlast this check.
    QFile(plx_const::CONFIG_PATH()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (plx_ui::CONFIG_LOAD_FAILED())   // not when the tests run as root
        EXPECT_TRUE(log->at(plx_log::Level::Warning).contains(QStringLiteral("could not save settings on exit")));
}

// ---- The first show ---------------------------------------------------------------------

TEST_F(ShellTest, TheFirstShowSchedulesTheTourOrTheCrashOfferAndTheStartUpWarnings) {
    struct Case {
        const char* what;
        bool seen_intro, clean_exit, home_writable;
        // As the rows use it: whether the file could not be read, whether the settings were reset,
        // and the path the damaged file was moved to, empty when it was not moved.
        plx_ui::ConfigLoadState config;
        std::vector<int> delays;
        QStringList warnings;   // in the strip after every wait ran
        bool offer;             // the crash-recovery offer ran
    };
    const QString readonly_start = QStringLiteral("Quobrix cannot write to its own data folder (");
    const QString unreadable = QStringLiteral(
        "Your settings file could not be read, so nothing you change will be saved this session. Quobrix is "
        "leaving the file untouched rather than overwriting it.");
    const QString reset = QStringLiteral(
        "Your settings file was damaged, so Quobrix has started with its defaults. The old file is kept as %1.");
    // The delays tell the jobs apart: 400 for the tour or the offer, 600 for the read-only folder,
    // 900 for the settings file. When the file is both unreadable and reset, one job is scheduled
    // and one warning shown, not two.
    const Case cases[] = {
        {"first start after a crash: the tour, no offer", false, false, true, {}, {400}, {}, false},
        {"seen, unclean exit: the offer (no saved scan: its reassurance)", true, false, true, {}, {400}, {"*"}, true},
        {"seen, clean exit: nothing", true, true, true, {}, {}, {}, false},
        {"read-only home", true, true, false, {}, {600}, {readonly_start}, false},
        {"unreadable and reset: only the unreadable warning", true, true, true, {true, true, {}}, {900},
         {unreadable}, false},
        {"reset and moved: names the copy", true, true, true,
         {false, true, QStringLiteral("/somewhere/.plovex_config.json.bad2")}, {900},
         {reset.arg(QStringLiteral(".plovex_config.json.bad2"))}, false},
        {"reset, not moved: names the .bad path", true, true, true, {false, true, {}}, {900},
         {reset.arg(QStringLiteral(".plovex_config.json.bad"))}, false},
    };
    for (const Case& c : cases) {
        clean();
        LifeRig rig;
        plx_ui::MainWindowSeams s = rig.seams(seams());
        s.home_writable = [&c] { return c.home_writable; };
        s.config_state = [&c] { return c.config; };
        const auto w = window(std::move(s));
        // Set after the window is built and before it is shown, because the first show reads both
        // to choose between tour, offer and nothing.
        w->look._seen_intro = c.seen_intro;
        w->look._last_exit_clean = c.clean_exit;
        w->show();
        // Must come before fire_all(), which empties the list the delays are read from.
        EXPECT_EQ(rig.delays(), c.delays) << c.what;
        if (c.seen_intro) rig.fire_all();   // the tour itself is a modal window: not opened here
        const QStringList strip = w->notices().warnings().texts();
        ASSERT_EQ(strip.size(), c.warnings.size()) << c.what;
        // The offer's text depends on the deletion log: "*" stands for it.
        const QString offer_text =
            plx_i18n::tr(w->saved_scans()._crash_reassurance_key().toLatin1().constData());
        // Compared by beginning only: the read-only text above stops at the bracket, where the
        // folder's path follows.
        for (qsizetype i = 0; i < strip.size(); ++i)
            EXPECT_TRUE(strip[i].startsWith(c.warnings[i] == u"*" ? offer_text : c.warnings[i])) << c.what;
        if (!c.home_writable) EXPECT_TRUE(strip[0].contains(plx_const::HOME_DIR()));
        EXPECT_EQ(strip.contains(offer_text), c.offer) << c.what;
    }
}

TEST_F(ShellTest, ShowingAgainReplaysParkedToastsButNotTheStartUpWork) {
    LifeRig rig;
    plx_ui::MainWindowSeams s = rig.seams(seams());
    // A read-only folder gives the first show exactly one job to schedule, so a repeat of the
    // start-up work would be noticed.
    s.home_writable = [] { return false; };
    const auto w = window(std::move(s));
    w->look._seen_intro = true;
    w->show();
    // Copied and then cleared without being run, so whatever is in the list after the second show
    // was scheduled by that show.
    const std::vector<int> first = rig.delays();
    rig.later.clear();
    w->hide();
    w->toast(QStringLiteral("Scan finished"), QStringLiteral("success"));
    EXPECT_EQ(w->notices().book().parked().size(), 1u);
    w->show();
    EXPECT_TRUE(w->notices().book().parked().empty());
    EXPECT_TRUE(rig.later.empty());   // neither the offers nor the warnings again
    EXPECT_EQ(first, std::vector<int>{plx_ui::HOME_WARN_DELAY_MS});
}

TEST_F(ShellTest, AShowClearsBothTrayMarksAndActivationOnlyTheScheduledOne) {
    LifeRig rig;
    const auto w = window(rig.seams(seams()));
    w->show();
    w->drives._watch_unread = true;
    w->drives._sched_unseen = true;
    QApplication::setActiveWindow(w.get());
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(w.get(), &activation);
    // A platform may refuse to activate the window, and then the event sent by hand proves
    // nothing, so these checks run only when activation was granted.
    if (w->isActiveWindow()) {
        EXPECT_FALSE(w->drives._sched_unseen);
        EXPECT_TRUE(w->drives._watch_unread);
    }
    w->hide();
    // Raised again because the activation above may have cleared it; the show below has to clear
    // both marks by itself.
    w->drives._sched_unseen = true;
    w->show();
    EXPECT_FALSE(w->drives._watch_unread);
    EXPECT_FALSE(w->drives._sched_unseen);
}

TEST_F(ShellTest, AScreenWithAnotherScaleRendersTheCardsAgainAndOneWithTheSameDoesNothing) {
    plx_test::TempTree tree;
    plx_ui::REDUCE_MOTION().set(true);
    const auto w = window();
    w->show();
    plx_models::ScanResult sets;
    for (int s = 1; s <= 2; ++s) {
        plx_models::PhotoList m;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // Two sets of two files, from lib/set1/a.jpg to lib/set2/b.jpg. The size of 5 given to
            // each record matches the five bytes written.
            const QString p = tree.write(QStringLiteral("lib/set%1/%2").arg(s).arg(QLatin1String(name)), "photo");
            m.push_back(plx_models::make_photo({.path = p, .size = 5}));
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    w->_apply_scan_result(sets);
    plx_ui::RenderController& r = w->render_controller();
    // Handles events at least once before looking, since the page may not have begun to build yet.
    // The ten-second limit turns a page that never finishes into a failed check instead of a hang.
    const auto settle = [&] {
        QElapsedTimer t;
        t.start();
        do QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (r._page_building() && t.elapsed() < 10'000);
    };
    settle();
    ASSERT_EQ(r.live_cards().size(), 2u);
    // A QPointer turns null when its widget is deleted, which is how the checks below tell a card
    // that was kept from one that was replaced.
    const auto first_card = [&] { return QPointer<QWidget>(r.live_cards()[0]->file_card_views()[0]->widget()); };

    // The ratio is taken from the window rather than assumed, so the test holds on a screen of any
    // scale.
    const double ratio = plx_ui::sync_thumb_dpr(w->windowHandle());
    QPointer<QWidget> card = first_card();
    w->_on_screen_changed(nullptr);   // the same scale: nothing
    settle();
    EXPECT_TRUE(card);

    // Adding 1.0 makes the stored ratio differ whatever the real one is: 1.0 becomes 2.0. The
    // handler must then bring it back to the window's own ratio and rebuild the cards.
    plx_ui::set_thumb_dpr(ratio + 1.0);   // as the last screen had it
    w->_on_screen_changed(nullptr);
    settle();
    EXPECT_DOUBLE_EQ(plx_ui::thumb_dpr(), ratio);
    EXPECT_FALSE(card) << "the cards were rendered again";
    EXPECT_EQ(r.live_cards().size(), 2u);
}
