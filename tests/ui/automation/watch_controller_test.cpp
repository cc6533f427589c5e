// The folder watch over a fake window: switching, arming, liveness and
// fallback, bursts, counting, the baseline, interval and mode, with the two
// timers injected; and end to end with the real change notifier and a real
// scan worker over a temporary library.

#include "ui/automation/watch_controller.h"

#include "pipeline/folder_watcher.h"
#include "pipeline/scan_worker.h"
#include "support/temp_tree.h"
#include "support/waits.h"
#include "ui/services/settings_values.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

using plx_models::PhotoSet;
using plx_models::SetListPtr;

// Builds a set from bare paths: the label picks the kind, so an empty one gives a plain set and
// any other text a related group. Nothing but the path is filled in, so two sets made here differ
// by their paths and label alone.
PhotoSet set_of(const QStringList& paths, const QString& label = {}) {
    plx_models::PhotoList members;
    for (const QString& p : paths) members.push_back(plx_models::make_photo({.path = p}));
    return label.isEmpty() ? PhotoSet::plain(members) : PhotoSet::related(members, label);
}

// Copies the sets into a fresh list on each call, with a shared object per set. Two calls with
// equal input therefore give two distinct lists, which lets a test hold on to one pointer and
// check later that the host still shows that same list.
SetListPtr list_of(const std::vector<PhotoSet>& sets) {
    auto out = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (const PhotoSet& s : sets) out->push_back(std::make_shared<const PhotoSet>(s));
    return out;
}

plx_models::ScanResult result_of(const std::vector<PhotoSet>& sets) { return {sets.begin(), sets.end()}; }

// A notifier whose liveness and start the test decides.
class FakeWatcher final : public plx_workers::FolderWatcher {
public:
    using FolderWatcher::FolderWatcher;
    // The answer of the next start. It also decides `alive` after it, so a test sets it before the
    // call that should succeed or fail.
    bool start_ok = true;
    // Tests clear this directly to play a lost drive. No signal goes out then, so the controller
    // finds out when it next asks is_active().
    bool alive = false;
    bool walk_on_start = false;   // a start leaves the trees to be walked
    bool walking = false;
    int starts = 0;
    QStringList last_ignore;
    // Counts the attempt and keeps the ignored folders even when the start is set to fail. With
    // walk_on_start a successful start leaves both is_active() and arming() true, the state of a
    // tree that is still being walked.
    bool start(const QStringList&, const QStringList& ignore_dirs) override {
        ++starts;
        last_ignore = ignore_dirs;
        alive = start_ok;
        walking = start_ok && walk_on_start;
        return start_ok;
    }
    void stop() override { alive = false; }
    bool is_active() const override { return alive; }
    bool arming() const override { return walking; }
    // The walk ends: `fits` tells whether the trees fit the system's watches.
    void finish_walk(bool fits) {
        // Both flags change before the signal goes out, because a slot on armed() that asks
        // arming() or is_active() must see the outcome of the walk and not the state before it.
        walking = false;
        alive = fits;
        emit armed();
    }
};

// Answers the controller's questions from public fields and writes its requests into `calls` as
// text, in the order they came. A test can thus compare a whole exchange, including what must not
// have happened, by comparing strings.
class FakeHost final : public plx_ui::WatchHost {
public:
    bool switch_exists = true;
    bool switch_on = false;
    QStringList folders;
    plx_workers::ScanOptions options;
    // Left empty, this hands over no kinds from a last scan. When set, a kind missing from the
    // list is different from one listed as false.
    std::optional<std::vector<std::pair<QString, bool>>> types;
    QString move_dest;
    SetListPtr shown = list_of({});
    SetListPtr ai_extra = list_of({});
    bool complete = true;
    QSet<QString> saved;
    bool must_wait = false;
    // Left empty, _make_watch_worker() returns null, so a test can count the requests for a check
    // without a scan running. The end to end tests put a real worker here.
    std::function<plx_workers::ScanWorker*(const plx_workers::ScanOptions&)> make;
    QStringList calls;            // "name" or "name(args)"
    QList<plx_workers::ScanOptions> built;

    // Matches by prefix, so count("toast") covers toasts of any kind and text, while a longer
    // prefix narrows it down.
    int count(const QString& prefix) const {
        return int(std::count_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
    }

    bool _watch_switch_exists() const override { return switch_exists; }
    // A switch that does not exist counts as off, whatever switch_on says.
    bool _watch_switch_on() const override { return switch_exists && switch_on; }
    void _set_watch_switch_quietly(bool on) override {
        // The field changes along with the record, so later calls to _watch_switch_on() agree with
        // what the controller set. The flag is written as a number: switching off is recorded as
        // "switch(0)".
        switch_on = on;
        calls << QStringLiteral("switch(%1)").arg(on);
    }
    QStringList _watch_folders() const override { return folders; }
    plx_workers::ScanOptions _watch_scan_options() override { return options; }
    std::optional<std::vector<std::pair<QString, bool>>> _watch_types() const override { return types; }
    QString _watch_move_dest() const override { return move_dest; }
    SetListPtr _watch_shown_sets() const override { return shown; }
    SetListPtr _watch_ai_extra_sets() const override { return ai_extra; }
    bool _scan_was_complete() const override { return complete; }
    QSet<QString> _watch_saved_baseline() const override { return saved; }
    bool _watch_must_wait() const override { return must_wait; }
    plx_workers::ScanWorker* _make_watch_worker(const plx_workers::ScanOptions& o) override {
        // The options are kept before the factory is asked, so they can be examined even when no
        // worker comes back.
        built << o;
        calls << QStringLiteral("worker");
        return make ? make(o) : nullptr;
    }
    bool _save_settings() override {
        calls << QStringLiteral("save");
        return true;
    }
    void _watch_info_box(const QString& title, const QString& body) override {
        calls << QStringLiteral("box(%1|%2)").arg(title, body);
    }
    void _watch_toast(const QString& text, const QString& kind) override {
        calls << QStringLiteral("toast(%1|%2)").arg(kind, text);
    }
    void _refresh_panel_foot() override { calls << QStringLiteral("foot"); }
    void _show_watch_interval(int m) override { calls << QStringLiteral("every(%1)").arg(m); }
    void _show_watch_mode(int i) override { calls << QStringLiteral("mode(%1)").arg(i); }
    void _update_watch_hint() override { calls << QStringLiteral("hint"); }
    void _restate_watch_rows() override { calls << QStringLiteral("rows"); }
    void _show_watch_intro(bool realtime, int interval) override {
        calls << QStringLiteral("intro(%1,%2)").arg(realtime).arg(interval);
    }
    QString _watch_baseline_note() override { return QStringLiteral("partial note"); }
    std::pair<QString, int> _watch_where(const QSet<QString>&, const plx_ui::WatchSigMap&, const QSet<QString>&) override {
        // A fixed answer, whatever the sets are. Notices therefore read "/lib" and 0 extra folders
        // even where the library is a temporary folder with another path.
        return {QStringLiteral("/lib"), 0};
    }
    void _watch_notify(int sets, long long files, const QString& folder, int extra) override {
        calls << QStringLiteral("notify(%1,%2,%3,%4)").arg(sets).arg(files).arg(folder).arg(extra);
    }
    void _refresh_tray_icon() override { calls << QStringLiteral("tray"); }
};

// The controller over a fake host, a fake notifier and the two timers.
struct Rig {
    // Sets up everything the controller points to before creating it. The tests mostly call
    // _watch_tick() themselves in place of a timer's timeout, so they need no waiting.
    explicit Rig(bool realtime = true) {
        sweep.setSingleShot(false);
        settle.setSingleShot(true);
        settle.setInterval(plx_ui::FS_WATCH_SETTLE_MS);
        plx_ui::WatchDeps deps;
        deps.host = &host;
        deps.state = &state;
        deps.sweep = &sweep;
        deps.settle = &settle;
        // Reads the field when called, not when the lambda is made. The assignment of `notifier`
        // further down still counts, since it comes before the controller exists.
        deps.realtime_available = [this] { return notifier; };
        deps.wall_now = [] { return 1'700'000'000.0; };
        deps.make_watcher = [this](QObject* parent) {
            // The rig keeps a guarded pointer to the fake. It is null until the controller asks
            // for a watcher, and goes null again if the fake is deleted.
            watcher = new FakeWatcher(parent);
            return watcher.data();
        };
        // Two recognisable folders, which the switching test expects to find again in the
        // watcher's ignore list.
        deps.own_dirs = [] { return QStringList{QStringLiteral("/home/.thumbs"), QStringLiteral("/home/Q")}; };
        notifier = realtime;
        QObject::connect(&sweep, &QTimer::timeout, [this] { watch->_watch_tick(); });
        QObject::connect(&settle, &QTimer::timeout, [this] { watch->_watch_tick(); });
        watch = std::make_unique<plx_ui::WatchController>(std::move(deps), &owner);
        // With the introduction marked as seen, an announced start gives the short toast. A test
        // that wants the introduction clears this first.
        state._watch_intro_seen = true;
    }
    // The host's switch is flipped before the handler runs, because the controller may ask
    // _watch_switch_on() while it handles the click.
    void switch_on() {
        host.switch_on = true;
        watch->_on_watch_clicked(true);
    }

    QObject owner;
    FakeHost host;
    plx_ui::WatchState state;
    QTimer sweep, settle;
    bool notifier = true;
    QPointer<FakeWatcher> watcher;
    // Declared last so that it is destroyed first: the controller holds plain pointers to the
    // timers, the state and the host above, and they must outlive it.
    std::unique_ptr<plx_ui::WatchController> watch;
};

// Milliseconds in a minute, since QTimer intervals are in milliseconds. The six hour sweep is 360
// * 60,000 = 21,600,000, well within an int.
constexpr int MIN = 60'000;

TEST(WatchSwitch, SwitchingOnWithoutFoldersShowsTheBoxLeavesItOffAndSavesNothing) {
    Rig rig;
    rig.switch_on();
    // Comparing the whole list also proves that no save, toast or worker request took place, and
    // that the box comes before the switch goes back.
    EXPECT_EQ(rig.host.calls,
              QStringList({"box(Add a folder first|Add at least one folder to watch, then enable Watch folders.)",
                           "switch(0)"}));
    EXPECT_FALSE(rig.sweep.isActive());
}

TEST(WatchSwitch, OnAndOffFollowTheSwitchAndApplyIsQuiet) {
    Rig rig;
    rig.host.folders = {QStringLiteral("/lib")};
    rig.switch_on();
    EXPECT_TRUE(rig.sweep.isActive());
    EXPECT_EQ(rig.host.count("save"), 1);
    EXPECT_EQ(rig.host.count("toast"), 1);
    EXPECT_EQ(rig.watcher->last_ignore, QStringList({"/home/.thumbs", "/home/Q"}));
    rig.host.switch_on = false;
    rig.watch->_on_watch_clicked(false);
    EXPECT_FALSE(rig.sweep.isActive());
    EXPECT_FALSE(rig.watcher->alive);
    EXPECT_EQ(rig.host.count("save"), 2);
    // Restored on with no folders: off again, quietly.
    rig.host.calls.clear();
    rig.host.folders.clear();
    rig.host.switch_on = true;
    rig.watch->_apply_watch_state();
    EXPECT_FALSE(rig.host.switch_on);
    // Counts cannot be negative, so a sum of zero means that none of the three occurred.
    EXPECT_EQ(rig.host.count("toast") + rig.host.count("save") + rig.host.count("box"), 0);
}

TEST(WatchArming, TheSweepIntervalFollowsModeRealTimeAndTheChosenMinutes) {
    struct Case {
        const char* name;
        QString mode;
        bool notifier, starts;
        int minutes, sweep_min;
        const char* toast;
    };
    // The chosen minutes give the sweep in three of the rows. Only where the notifier is both
    // present and started does the sweep stretch, so 15 chosen minutes become 360; "realtime"
    // without a notifier sweeps every 5 minutes as chosen.
    const Case cases[] = {
        {"live_stretches_to_six_hours", "auto", true, true, 15, 360, "toast(info|Watching your folders — new files are noticed as they arrive.)"},
        {"timer_mode", "timer", true, true, 15, 15, "toast(info|Watching your folders — re-checking every 15 min)"},
        {"no_notifier", "realtime", false, true, 5, 5, "toast(info|Watching your folders — re-checking every 5 min)"},
        {"notifier_fails", "auto", true, false, 30, 30, "toast(info|Watching your folders — re-checking every 30 min)"},
    };
    for (const Case& c : cases) {
        Rig rig(c.notifier);
        rig.host.folders = {QStringLiteral("/lib")};
        rig.state._watch_mode = c.mode;
        rig.state._watch_interval_min = c.minutes;
        rig.watch->_start_watch(false);   // makes the watcher...
        // No watcher may have been made in the rows that do without a notifier, hence the null
        // check. Clearing the calls afterwards leaves just the announced start to be examined.
        if (rig.watcher) rig.watcher->start_ok = c.starts;
        rig.host.calls.clear();
        rig.watch->_start_watch(true);    // ...and this start uses the test's answer
        EXPECT_EQ(rig.sweep.interval(), c.sweep_min * MIN) << c.name;
        EXPECT_TRUE(rig.sweep.isActive()) << c.name;
        EXPECT_TRUE(rig.host.calls.contains(QString::fromUtf8(c.toast))) << c.name << rig.host.calls.join(u'\n').toStdString();
    }
}

TEST(WatchArming, AnnouncementsIntroAndPendingNote) {
    Rig rig(false);
    rig.host.folders = {QStringLiteral("/lib")};
    rig.state._watch_intro_seen = false;
    rig.watch->_start_watch(true);
    // The arguments are real time and minutes: 0 because this rig has no notifier, 15 because the
    // test leaves the interval at its starting value.
    EXPECT_TRUE(rig.host.calls.contains("intro(0,15)"));
    rig.state._watch_intro_seen = true;
    // An incomplete scan cannot serve as a full baseline. The start then warns with the host's
    // note and marks the baseline as pending, so that a later complete result can take its place.
    rig.host.complete = false;   // after a stopped scan
    rig.host.calls.clear();
    rig.watch->_start_watch(true);
    EXPECT_TRUE(rig.host.calls.contains("toast(warning|partial note)"));
    EXPECT_TRUE(rig.state._watch_baseline_pending);
}

TEST(WatchLiveness, RealTimeLostIsWarnedOnceAndReEstablishedQuietly) {
    Rig rig;
    rig.host.folders = {QStringLiteral("/lib")};
    rig.switch_on();
    ASSERT_EQ(rig.sweep.interval(), 360 * MIN);   // Live
    rig.host.calls.clear();
    rig.watcher->alive = false;                     // a watched drive went
    rig.watcher->start_ok = false;
    // The second call finds the watcher still dead and fails again. It must not repeat the toast,
    // which is what _watch_realtime_lost keeps track of from the outside.
    rig.watch->_ensure_watch_alive();
    rig.watch->_ensure_watch_alive();
    EXPECT_EQ(rig.sweep.interval(), 15 * MIN);       // Sweeping
    EXPECT_TRUE(rig.state._watch_realtime_lost);
    EXPECT_EQ(rig.host.calls.filter("toast").size(), 1);
    EXPECT_EQ(rig.host.calls.filter("toast").value(0),
              "toast(warning|Real-time watching stopped — checking every 15 minutes instead. (A watched drive may have been removed.))");
    rig.watcher->start_ok = true;
    rig.watch->_ensure_watch_alive();
    EXPECT_EQ(rig.sweep.interval(), 360 * MIN);      // Live again
    EXPECT_FALSE(rig.state._watch_realtime_lost);
    // Still one toast, the earlier warning: coming back to real time is shown by the longer sweep
    // and the cleared flag, not by a message.
    EXPECT_EQ(rig.host.calls.filter("toast").size(), 1);
    // Nothing happens in mode "timer" or with the switch off.
    rig.watcher->alive = false;
    rig.host.switch_on = false;
    // Comparing the number of starts shows that no attempt was made at all, which `alive` alone
    // could not tell from a failed one.
    const int starts = rig.watcher->starts;
    rig.watch->_ensure_watch_alive();
    EXPECT_EQ(rig.watcher->starts, starts);
}

// A large tree is walked after the start: nothing is decided meanwhile; a
// tree that does not fit falls back to the sweep with one warning, and a
// later walk that fits brings real time back quietly.
TEST(WatchLiveness, ATreeWalkedAfterTheStartDecidesWhenItEnds) {
    Rig rig;
    rig.host.folders = {QStringLiteral("/lib")};
    rig.switch_on();
    ASSERT_EQ(rig.sweep.interval(), 360 * MIN);
    rig.host.calls.clear();
    // Set after the first start, so that one went live at once and counts as start 1. The restart
    // below is number 2 and leaves the walk open.
    rig.watcher->walk_on_start = true;
    rig.watcher->alive = false;   // a watched drive went
    rig.watch->_ensure_watch_alive();
    ASSERT_EQ(rig.watcher->starts, 2);
    rig.watch->_ensure_watch_alive();
    EXPECT_EQ(rig.watcher->starts, 2) << "no second walk while one runs";
    EXPECT_TRUE(rig.host.calls.filter("toast").isEmpty());

    rig.watcher->finish_walk(false);
    // Runs whatever the armed() signal may have queued, so the expectations hold whether the
    // controller reacts directly or through the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.sweep.interval(), 15 * MIN);
    EXPECT_TRUE(rig.state._watch_realtime_lost);
    EXPECT_EQ(rig.host.calls.filter("toast").size(), 1);

    // The next tick walks again; the same answer warns no more.
    rig.watch->_ensure_watch_alive();
    // Once the walk has ended a new attempt is allowed again, so the count goes from 2 to 3. While
    // the walk was open it stayed at 2.
    ASSERT_EQ(rig.watcher->starts, 3);
    rig.watcher->finish_walk(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.sweep.interval(), 15 * MIN);
    EXPECT_EQ(rig.host.calls.filter("toast").size(), 1);

    // A walk that fits brings real time back quietly.
    rig.watch->_ensure_watch_alive();
    rig.watcher->finish_walk(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.sweep.interval(), 360 * MIN);
    EXPECT_FALSE(rig.state._watch_realtime_lost);
    EXPECT_EQ(rig.host.calls.filter("toast").size(), 1);
}

TEST(WatchBursts, AHundredChangesCauseOneCheckAfterTheLastAndBusyTimesDefer) {
    Rig rig;
    // A folder that really exists, because a check skips folders it cannot reach and would never
    // ask for a worker.
    plx_test::TempTree lib;
    rig.host.folders = {lib.root()};
    rig.switch_on();
    // The event loop does not run inside this loop, so the settle timer cannot expire between the
    // changes. Afterwards it is armed and no check has been asked for.
    for (int i = 0; i < 100; ++i) rig.watch->_on_fs_changed();
    EXPECT_TRUE(rig.settle.isActive());
    EXPECT_EQ(rig.host.count("worker"), 0);
    // A full scan runs: the check waits another settle time (live).
    rig.host.must_wait = true;
    // Stopping the timer and calling the tick by hand plays its timeout. If the timer is active
    // after that, the tick itself must have started it again.
    rig.settle.stop();
    rig.watch->_watch_tick();
    EXPECT_TRUE(rig.settle.isActive());
    EXPECT_EQ(rig.host.count("worker"), 0);
    // Without a live watcher a deferred check waits for the sweep.
    rig.settle.stop();
    rig.watcher->alive = false;
    // The restart has to fail too, or the tick could bring the watcher back to life and the
    // deferred check would be on the live path again.
    rig.watcher->start_ok = false;
    rig.watch->_watch_tick();
    EXPECT_FALSE(rig.settle.isActive());
    // Free again: one check, whose worker the factory would make.
    rig.host.must_wait = false;
    rig.watch->_watch_tick();
    EXPECT_EQ(rig.host.count("worker"), 1);
    ASSERT_EQ(rig.host.built.size(), 1);
    const plx_workers::ScanOptions& o = rig.host.built.front();
    EXPECT_EQ(o.folders, QStringList{lib.root()});
    EXPECT_FALSE(o.ai_similar);
    EXPECT_FALSE(o.force_rescan);
    EXPECT_FALSE(o.find_burst || o.exif_burst || o.gps_groups);
    // One check at a time.
    rig.state._watch_running = true;
    rig.watch->_watch_tick();
    EXPECT_EQ(rig.host.count("worker"), 1);
}

TEST(WatchCheck, KindsComeFromTheLastScanEachMissingKindFromTheSettings) {
    Rig rig(false);
    plx_test::TempTree lib;
    rig.host.folders = {lib.root()};
    rig.host.options.include_photos = true;
    rig.host.options.include_audio = true;
    rig.host.options.force_rescan = true;
    rig.host.options.ai_similar = true;
    // Photos are on in the settings but off in the last scan, and the last scan wins. Videos come
    // from it as well, while audio is not listed and so falls back to the setting.
    rig.host.types = std::vector<std::pair<QString, bool>>{{"photos", false}, {"videos", true}};
    rig.switch_on();
    rig.watch->_watch_tick();
    ASSERT_EQ(rig.host.built.size(), 1);
    const plx_workers::ScanOptions& o = rig.host.built.front();
    EXPECT_FALSE(o.include_photos);
    EXPECT_TRUE(o.include_videos);
    EXPECT_TRUE(o.include_audio) << "missing from the last scan: the setting";
    // Both were switched on in the options above. A background check drops them regardless of the
    // settings.
    EXPECT_FALSE(o.ai_similar || o.force_rescan);
}

TEST(WatchCheck, UnreachableFoldersSkipOrMakeTheCheckPartial) {
    Rig rig(false);
    plx_test::TempTree lib;
    // This folder is never created, so it looks like a drive that is not there.
    const QString gone = lib.path(QStringLiteral("unplugged"));
    rig.host.folders = {gone};
    // Switching on works although the folder is missing, since the folder list is not empty.
    // Reachability is looked at when the tick comes.
    rig.switch_on();
    rig.watch->_watch_tick();
    EXPECT_TRUE(rig.state._watch_unreachable);
    EXPECT_EQ(rig.host.count("worker"), 0);
    rig.host.folders = {gone, lib.root()};
    rig.watch->_watch_tick();
    EXPECT_FALSE(rig.state._watch_unreachable);
    ASSERT_EQ(rig.host.built.size(), 1);
    // With one folder of two in reach the check does run, but on the reachable one alone.
    EXPECT_EQ(rig.host.built.front().folders, QStringList{lib.root()});
}

// Counting, with the check's result handed in as its worker would.
struct Counting : Rig {
    // The shown sets must be in place before the switch goes on, because the start seeds the
    // baseline from them: two signatures over four paths. The calls are then cleared, so the tests
    // see just what the check's result causes.
    Counting() : Rig(false) {
        host.folders = {QStringLiteral("/lib")};
        host.shown = list_of({set_of({"/lib/a.jpg", "/lib/a2.jpg"}), set_of({"/lib/b.jpg", "/lib/b2.jpg"})});
        switch_on();
        host.calls.clear();
    }
};

TEST(WatchCheck, TheSameSetsReportNothingAndKeepTheCounter) {
    Counting rig;
    rig.state._watch_new_files = 3;
    // The same two sets with their order changed, and the members of one swapped as well. Neither
    // may count as a change, so signatures cannot depend on either order.
    rig.watch->_on_watch_done(result_of({set_of({"/lib/b2.jpg", "/lib/b.jpg"}), set_of({"/lib/a.jpg", "/lib/a2.jpg"})}));
    EXPECT_EQ(rig.host.count("notify"), 0);
    EXPECT_EQ(rig.state._watch_new_files, 3);
    // The time of the check is noted even when it finds nothing new.
    EXPECT_TRUE(rig.state._watch_last_checked_ts.has_value());
}

TEST(WatchCheck, TwoNewCopiesOfAPairAreOneNewSetAndTwoNewFiles) {
    Counting rig;
    // The baseline knows four paths and the result holds six, so a3 and a4 are the 2 new files.
    // The pair of a files has grown into a set with another signature, while the b pair is
    // unchanged, which makes 1 new set.
    rig.watch->_on_watch_done(result_of({set_of({"/lib/a.jpg", "/lib/a2.jpg", "/lib/a3.jpg", "/lib/a4.jpg"}),
                                          set_of({"/lib/b.jpg", "/lib/b2.jpg"})}));
    EXPECT_EQ(rig.host.calls.filter("notify"), QStringList{"notify(1,2,/lib,0)"});
    EXPECT_EQ(rig.state._watch_new_files, 2);
    EXPECT_TRUE(rig.state._watch_unread);
    EXPECT_TRUE(rig.host.calls.contains("tray"));
    EXPECT_TRUE(rig.host.calls.contains("foot"));
    // Two and not three: the result replaces the baseline, so the signature of the old pair is
    // gone instead of staying beside that of the grown set.
    EXPECT_EQ(rig.state._watch_known_sigs.size(), 2);
}

TEST(WatchCheck, RelatedGroupsAndSwappedSetsReplaceTheBaselineSilently) {
    Counting rig;
    // Only a related group is new: no new files.
    rig.watch->_on_watch_done(result_of({set_of({"/lib/a.jpg", "/lib/a2.jpg"}), set_of({"/lib/b.jpg", "/lib/b2.jpg"}),
                                          set_of({"/lib/c.jpg", "/lib/d.jpg"}, "burst")}));
    EXPECT_EQ(rig.host.count("notify"), 0);
    // The related group stays out of the counting but does enter the baseline, next to the two
    // plain sets.
    EXPECT_EQ(rig.state._watch_known_sigs.size(), 3);
    // A set removed outside the program and another of the same size added.
    const QSet<QString> before = rig.state._watch_known_sigs;
    // The b pair has gone and the pair of x and y has come. There are two plain sets of two files
    // before and after, so no notice is given although x and y are new paths; only the baseline
    // moves on.
    rig.watch->_on_watch_done(result_of({set_of({"/lib/a.jpg", "/lib/a2.jpg"}), set_of({"/lib/x.jpg", "/lib/y.jpg"})}));
    EXPECT_EQ(rig.host.count("notify"), 0);
    EXPECT_NE(rig.state._watch_known_sigs, before);
}

TEST(WatchCheck, APartialCheckKeepsTheBaselineAndAPendingOneIsAdoptedSilently) {
    Counting rig;
    const QSet<QString> before = rig.state._watch_known_sigs;
    const auto grown = result_of({set_of({"/lib/a.jpg", "/lib/a2.jpg", "/lib/a3.jpg"}), set_of({"/lib/b.jpg", "/lib/b2.jpg"})});
    // Set by hand, as a tick that found a folder out of reach would leave it. The handler clears
    // it again, so the mark holds for one result and does not spoil the next.
    rig.state._watch_tick_partial = true;
    rig.watch->_on_watch_done(grown);
    EXPECT_EQ(rig.state._watch_known_sigs, before);
    EXPECT_FALSE(rig.state._watch_tick_partial);
    rig.state._watch_baseline_pending = true;
    // The very same result now replaces the baseline, because a pending one takes what the check
    // finds. The a3 file is new to the old baseline, yet it is neither counted nor announced.
    rig.watch->_on_watch_done(grown);
    EXPECT_NE(rig.state._watch_known_sigs, before);
    EXPECT_FALSE(rig.state._watch_baseline_pending);
    EXPECT_EQ(rig.host.count("notify"), 0);
    EXPECT_EQ(rig.state._watch_new_files, 0);
}

TEST(WatchBaseline, SeedingSavedBaselineAndSync) {
    Rig rig(false);
    rig.host.folders = {QStringLiteral("/lib")};
    // The signature is made up; the test just needs to see the saved set taken over unchanged.
    rig.host.saved = {QStringLiteral("2:abc")};
    rig.watch->_start_watch(false);
    EXPECT_EQ(rig.state._watch_known_sigs, QSet<QString>{"2:abc"}) << "no sets shown: the saved baseline";
    // Sets shown win over the saved baseline, and AI-only sets are left out.
    rig.host.shown = list_of({set_of({"/lib/a", "/lib/b"}), set_of({"/lib/c", "/lib/d"})});
    // The c and d pair is in both lists, which marks it as found by the AI pass alone. Background
    // checks run without that pass, so keeping the pair would compare them with a set they do not
    // look for. One signature and two paths remain.
    rig.host.ai_extra = list_of({set_of({"/lib/c", "/lib/d"})});
    rig.watch->_start_watch(false);
    EXPECT_EQ(rig.state._watch_known_sigs.size(), 1);
    EXPECT_EQ(rig.state._watch_known_paths, (QSet<QString>{"/lib/a", "/lib/b"}));
    // Sync only while the switch is on.
    rig.host.switch_on = false;
    // An empty list would clear the baseline. With the switch off the signature survives, and the
    // same call with the switch on removes it.
    rig.watch->_sync_watch_baseline(list_of({}));
    EXPECT_EQ(rig.state._watch_known_sigs.size(), 1);
    rig.host.switch_on = true;
    rig.watch->_sync_watch_baseline(list_of({}));
    EXPECT_TRUE(rig.state._watch_known_sigs.isEmpty());
    // Only a complete result ends a pending baseline.
    rig.state._watch_baseline_pending = true;
    rig.host.complete = false;
    rig.watch->_sync_watch_baseline(list_of({}));
    EXPECT_TRUE(rig.state._watch_baseline_pending);
    rig.host.complete = true;
    rig.watch->_sync_watch_baseline(list_of({}));
    EXPECT_FALSE(rig.state._watch_baseline_pending);
}

TEST(WatchSettings, IntervalSnapsAndModeFallsBackWithoutANotifier) {
    struct Case {
        int stored, shown;
    };
    // The nearest choice wins: 12 is 2 away from 10 and 3 from 15, while 13 is the other way
    // round, and 20 is closer to 15 than to 30. Values beyond the ends, 1 and 60, go to 5 and 30.
    for (const Case c : {Case{20, 15}, Case{60, 30}, Case{1, 5}, Case{12, 10}, Case{13, 15}}) {
        Rig rig;
        rig.state._watch_interval_min = c.stored;
        rig.watch->_reflect_watch_interval();
        // The state itself is corrected, not just what the host shows, so the timers and the
        // settings page work from the same number.
        EXPECT_EQ(rig.state._watch_interval_min, c.shown) << c.stored;
        EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("every(%1)").arg(c.shown)));
    }
    Rig rig(false);
    rig.state._watch_mode = QStringLiteral("realtime");
    rig.watch->_reflect_watch_interval();
    EXPECT_EQ(rig.state._watch_mode, "auto");
    rig.state._watch_mode = QStringLiteral("bogus");
    rig.watch->_reflect_watch_interval();
    EXPECT_EQ(rig.state._watch_mode, "auto");
    EXPECT_TRUE(rig.host.calls.contains("mode(0)"));
}

TEST(WatchSettings, IntervalAndModeChangesReArmARunningWatchAndSave) {
    Rig rig;
    rig.host.folders = {QStringLiteral("/lib")};
    rig.switch_on();
    rig.host.calls.clear();
    rig.watch->_on_watch_interval_changed(QVariant(QStringLiteral("ten")));
    EXPECT_TRUE(rig.host.calls.isEmpty()) << "not a number: ignored";
    // Leaving real time brings the sweep down from 360 minutes to the chosen 15 at once, without
    // switching the watch off and on.
    rig.watch->_on_watch_mode_changed(2);   // timer
    EXPECT_EQ(rig.state._watch_mode, "timer");
    EXPECT_EQ(rig.sweep.interval(), 15 * MIN);
    rig.watch->_on_watch_interval_changed(QVariant(5));
    EXPECT_EQ(rig.sweep.interval(), 5 * MIN);
    // One save for the mode and one for the interval; the ignored text value added none.
    EXPECT_EQ(rig.host.count("save"), 2);
    rig.host.calls.clear();
    rig.watch->_on_watch_mode_changed(7);   // clamped to "timer": no change
    EXPECT_TRUE(rig.host.calls.isEmpty());
}

// ---- End to end: real notifier, real scan worker, temporary library ----

bool wait_until(const std::function<bool()>& done, int ms) {
    // Keeps the event loop turning while it waits, since timers and signals from the worker thread
    // are delivered there. The limit grows with the sanitizer factor, and a last look after the
    // deadline catches a condition met during the final sleep.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms * plx_test::SANITIZER_SLOWDOWN) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(5);
    }
    return done();
}

// Writes a small picture whose colours depend on the seed, so different seeds give different
// images: at x = 10 the red value is 30 for seed 3 and 110 for seed 11. The file format follows
// from the name's suffix.
QString picture(plx_test::TempTree& tree, const QString& name, int seed) {
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * seed) % 256, (y * 7 + seed) % 256, (x + y) % 256));
    const QString path = tree.path(name);
    img.save(path);
    return path;
}

struct EndToEnd {
    // No watcher factory is given, so the controller uses the real notifier. The sweep timer is
    // not connected to a tick, which leaves the settle timer and direct calls as the ways a check
    // can begin.
    EndToEnd() {
        settle.setSingleShot(true);
        settle.setInterval(300);   // the settle time, shortened
        host.options.include_photos = true;
        host.options.deep_refine = false;
        host.make = [this](const plx_workers::ScanOptions& o) {
            plx_workers::ScanHooks hooks;
            // Fixed answers keep the size of the worker pool independent of the machine the test
            // runs on.
            hooks.pool_probes.ram_workers = [] { return 1; };
            hooks.pool_probes.logical_cpus = [] { return 2; };
            auto* w = new plx_workers::ScanWorker(o, {}, hooks);
            // Guarded pointers, because a finished worker may be deleted while the list still
            // counts how many checks were started.
            workers << w;
            return w;
        };
        plx_ui::WatchDeps deps;
        deps.host = &host;
        deps.state = &state;
        deps.sweep = &sweep;
        deps.settle = &settle;
        deps.realtime_available = [] { return true; };
        QObject::connect(&settle, &QTimer::timeout, [this] { watch->_watch_tick(); });
        watch = std::make_unique<plx_ui::WatchController>(std::move(deps), &owner);
        state._watch_intro_seen = true;
    }
    ~EndToEnd() {
        // The controller is shut down first, then the threads are waited for, so no scan is still
        // running when the members below are destroyed.
        watch->shut_down();
        for (const auto& w : workers)
            if (w) w->wait();
    }
    // Looks at the threads as well as the flag, because the controller can be done with a result
    // while the worker's thread is still winding down.
    bool idle() const {
        return !state._watch_running &&
               std::none_of(workers.begin(), workers.end(), [](const auto& w) { return w && w->isRunning(); });
    }

    QObject owner;
    FakeHost host;
    plx_ui::WatchState state;
    QTimer sweep, settle;
    std::unique_ptr<plx_ui::WatchController> watch;
    QList<QPointer<plx_workers::ScanWorker>> workers;
};

TEST(WatchEndToEnd, NewCopiesOfAPhotoInASetGiveOneCheckAndOneNotice) {
    plx_test::TempTree lib;
    const QString sea = picture(lib, QStringLiteral("sea.png"), 3);
    QFile::copy(sea, lib.path(QStringLiteral("sea copy.png")));
    picture(lib, QStringLiteral("hill.png"), 11);
    EndToEnd e;
    e.host.folders = {lib.root()};
    e.host.complete = false;   // no complete scan: the first check becomes the baseline
    e.host.switch_on = true;
    e.watch->_on_watch_clicked(true);
    ASSERT_TRUE(e.watch->realtime_live());
    const SetListPtr shown = e.host.shown;
    // The first check is started directly and the worker is made within this call, so it can be
    // counted straight away.
    e.watch->_watch_tick();
    ASSERT_EQ(e.workers.size(), 1);
    ASSERT_TRUE(wait_until([&] { return e.idle(); }, 60000));
    // The sea picture and its copy form the single set; the hill picture has another pattern and
    // no copy.
    EXPECT_EQ(e.state._watch_known_sigs.size(), 1) << "adopted silently";
    EXPECT_EQ(e.host.count("notify"), 0);

    // A burst: two more copies in a folder made now, and noise.
    lib.mkdir(QStringLiteral("new"));
    QFile::copy(sea, lib.path(QStringLiteral("new/sea 2.png")));
    QFile::copy(sea, lib.path(QStringLiteral("new/sea 3.png")));
    lib.write(QStringLiteral("new/x.png.part"), "x");
    // The number of workers has to be part of the condition: right after the copies the controller
    // is still idle, and idle() alone would end the wait before the check began.
    ASSERT_TRUE(wait_until([&] { return e.workers.size() == 2 && e.idle(); }, 60000));
    // Longer than the 300 ms settle time. The sleep blocks the event loop, so the processEvents()
    // below is what would let an expired timer start a second check.
    QThread::msleep(400);   // a second check would have started by now
    QCoreApplication::processEvents();
    EXPECT_EQ(e.workers.size(), 2) << "the burst gave one check";
    // The two copies in the new folder join the known set: 1 changed set, 2 new files. The .part
    // file adds nothing.
    EXPECT_EQ(e.host.calls.filter("notify"), QStringList{"notify(1,2,/lib,0)"});
    EXPECT_EQ(e.state._watch_new_files, 2);
    EXPECT_EQ(e.host.shown, shown) << "the sets on show are never touched";

    // One folder of two unreachable: the check runs and keeps the baseline.
    const QSet<QString> baseline = e.state._watch_known_sigs;
    // The watch is not armed again here. The notifier still covers the library, so the copy below
    // triggers the check, and the new folder list is read when that check starts.
    e.host.folders = {lib.root(), lib.path(QStringLiteral("unplugged"))};
    QFile::copy(sea, lib.path(QStringLiteral("sea 4.png")));
    ASSERT_TRUE(wait_until([&] { return e.workers.size() == 3 && e.idle(); }, 60000));
    EXPECT_EQ(e.state._watch_known_sigs, baseline);
    // Still the notice from the burst: the fourth copy was seen by a partial check, which
    // announces nothing.
    EXPECT_EQ(e.host.count("notify"), 1);
}

}  // namespace
