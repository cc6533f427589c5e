// The background passes of the review with fake set cards: the busy overlay
// and its Stop, the group-by views built on a worker (refusals, a builder
// replaced, one that ignores its abort, the place warning, marks across a
// visit), the label views, the Singles, Junk and Ruled out views, and the
// edited-copies pass (refusals, failures, ruled-out files and ignored
// pairs, the return to the duplicates, Stop, the glow).

#include "render_fakes.h"

#include "core/display_format.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/theme/motion.h"
#include "ui/kit/work_controls.h"
#include "ui/review/busy.h"
#include "ui/review/edited_copies.h"
#include "ui/review/group_views.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// Carries no hashes. The passes here work on paths, labels and sets, so the other values just have
// to be valid.
PhotoPtr rec(const QString& path, std::int64_t size = 100, double mtime = 1.0) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = mtime});
}

// Keeps the event loop turning, because results from a worker thread arrive through it. The
// condition is tested once more at the end, so one that comes true right at the time limit still
// counts.
bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A worker thread that runs until it is asked to stop.
plx_workers::RelatedViewWorker* idle_worker(QObject* parent = nullptr) {
    // Asks for the stop every 2 ms and then returns no sets. A worker that was never started can
    // also stand for a running pass, since the overlay just has to hold it. Without a parent the
    // test has to delete it, after it has ended if it was started.
    return new plx_workers::RelatedViewWorker(
        [](const plx_workers::StopTest& stop) {
            while (!stop()) QThread::msleep(2);
            return ScanResult{};
        },
        parent);
}

// Answers with fixed, harmless values, so the view controller can work without a window. Just the
// selected tab is recorded, starting from a value that no test expects.
class FakeViewHost final : public ViewHost {
public:
    int _sort_index() const override { return 0; }
    void _set_result_tab_index(int index) override { tab_index = index; }
    void _set_back_visible(bool) override {}
    void _rerender_preserving_marks(bool) override {}
    void _restate_dup_hero() override {}
    void _exit_review_view() override {}
    void _apply_group_view() override {}
    bool _save_settings_now() override { return true; }
    void _set_review_text(const QString&) override {}
    std::optional<QString> _show_filter_key() const override { return std::nullopt; }
    void _nav_highlight(SetCardView*) override {}
    int tab_index = -2;
};

// One object plays all three hosts, as the passes share one overlay and one headline. The calls
// are counted or logged so that the tests can check them.
class FakePassHost final : public BusyChrome, public GroupViewHost, public EditedCopiesHost {
public:
    FakePassHost() {
        band = new ProgressBand(&panel);
        // These widgets are members but also children of `panel`. They are declared after it and
        // so destroyed before it, at which point they leave it; otherwise the panel would try to
        // delete them itself.
        stop.setParent(&panel);
        find.setParent(&panel);
        progress.setParent(&panel);
    }
    // BusyChrome
    bool _scanning() const override { return scanning; }
    // Handed out by reference, so the overlay can register and clear its worker here. Being a
    // QPointer, the slot also becomes null if the thread object is deleted.
    QPointer<QThread>& _busy_slot() override { return slot; }
    QProgressBar* _busy_progress() override { return &progress; }
    ProgressBand* _busy_band() override { return band; }
    QPushButton* _busy_stop_button() override { return &stop; }
    void _lock_for_pass(bool locked) override { locks << locked; }
    void _restate_scan_button() override { ++scan_restates; }
    std::pair<QString, QString> _hero_texts() const override { return hero; }
    void _restate_result_hero() override { ++hero_restates; }
    void _set_status(const QString& text) override { status = text; }
    // GroupViewHost
    int _view_combo_index() const override { return combo; }
    // Counts the times a refused view puts the combo back, and starts no view change itself.
    void _set_view_combo_quietly(int index) override {
        combo = index;
        ++combo_put_back;
    }
    // Changes the lower line of the headline and leaves the upper one, which decides whether the
    // headline counts as a busy one.
    void _hero_sub(const QString& text) override { hero.second = text; }
    void _teardown_results_chrome() override { ++teardowns; }
    void _restate_dup_hero() override { ++dup_heroes; }
    void _note_view_count(int index, long long n) override { counts[index] = n; }
    void _sync_view_counts() override {}
    void _clear_search() override {}
    // Tells an option that was never set, which gives no value, from one that is set but unticked,
    // which gives false.
    std::optional<bool> _scan_option_ticked(const QString& name) const override {
        const auto it = options.find(name);
        if (it == options.end()) return std::nullopt;
        return it->second;
    }
    void _forget_marks_of(const QStringList& paths) override { forgotten << paths; }
    void _cleanup_empty_dirs(const QStringList& folders) override { cleaned << folders; }
    // EditedCopiesHost
    QPushButton* _ai_find_btn() override { return &find; }
    void _refresh_ai_line() override { ++ai_lines; }

    QWidget panel;
    QProgressBar progress;
    ProgressBand* band = nullptr;
    QPushButton stop, find;
    QPointer<QThread> slot;
    bool scanning = false;
    int combo = 0, combo_put_back = 0, scan_restates = 0, hero_restates = 0, teardowns = 0, dup_heroes = 0, ai_lines = 0;
    QList<bool> locks;
    std::pair<QString, QString> hero;
    QString status;
    std::map<int, long long> counts;
    std::map<QString, bool> options;
    QStringList forgotten, cleaned;
};

class Passes : public ::testing::Test {
protected:
    Passes() {
        plx_i18n::set_language(QStringLiteral("en"));
        ViewHosts vh;
        vh.model = &rig.model;
        vh.render = rig.render.get();
        vh.window = &rig.window;
        vh.host = &view_host;
        view = std::make_unique<ViewController>(vh);
        view->selection = rig.selection.get();
        // The render controller and the view controller know each other. This pointer is a plain
        // one and is taken back in the destructor.
        rig.render->view = view.get();
        busy = std::make_unique<BusyOverlay>(host);
        GroupViewHosts gh;
        gh.model = &rig.model;
        gh.chrome = &rig.chrome;
        gh.host = &host;
        gh.render = rig.render.get();
        gh.selection = rig.selection.get();
        gh.view = view.get();
        gh.busy = busy.get();
        gh.toasts = &rig.toasts;
        // Looks up `builder` when a view is built, so a test can replace it after the fixture was
        // made.
        gh.build = [this](const GroupViewInput& in) { return builder(in); };
        // How long a replaced builder is waited for. It is short, so the test with a builder that
        // ignores its abort does not take long, but ample for one that checks every 2 ms.
        gh.abort_wait_ms = 100;
        // The paths in these tests do not exist, so no modification time is reported for them.
        gh.file_mtime = [](const QString&) -> std::optional<double> { return std::nullopt; };
        // A copy kept before the original is moved away, from which a test can make a second set
        // of group views with other limits.
        hosts = gh;
        views = std::make_unique<GroupViews>(std::move(gh));
        EditedCopiesHosts eh;
        eh.model = &rig.model;
        eh.chrome = &rig.chrome;
        eh.host = &host;
        eh.busy = busy.get();
        eh.views = views.get();
        eh.toasts = &rig.toasts;
        eh.deps = [this] { return deps; };
        // The worker never delivers sets of its own accord. Tests that need a result hand it to
        // `_apply_ai_result` themselves.
        eh.make_worker = [](const PhotoList&, const QSet<QString>&, QObject* parent) { return idle_worker(parent); };
        // Lets all sets through unless a test has installed a filter.
        eh.filter_ignored = [this](ScanResult sets) { return ignore ? ignore(std::move(sets)) : sets; };
        edited = std::make_unique<EditedCopies>(std::move(eh));
        deps.opencv = deps.arrays = deps.model = true;
    }
    ~Passes() override {
        // `edited` holds a pointer to `views` and goes first. The render controller belongs to the
        // rig, which outlives the view controller, so its pointer is cleared as well.
        edited.reset();
        views.reset();
        rig.render->view = nullptr;
    }
    // Shows `sets` as the duplicate sets over their records plus `extra`.
    void show(std::vector<PhotoSet> sets, PhotoList extra = {}) {
        const SetListPtr list = make_set_list(std::move(sets));
        auto infos = std::make_shared<PhotoList>();
        for (const auto& s : *list)
            for (const auto& p : *s) infos->push_back(p);
        for (const auto& p : extra) infos->push_back(p);
        rig.model.scanned_infos = infos;
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        rig.finish_page();
    }
    // Sets the combo first, as a user's choice would, and then applies it. Returns whether the
    // view was accepted; a view built by a worker may still be empty at that point.
    bool choose(int index) {
        host.combo = index;
        const bool applied = views->_apply_group_view();
        rig.finish_page();
        return applied;
    }
    // The test sets lie in one folder each, so the folder of the first member is enough to name a
    // set.
    QStringList shown_dirs() const {
        QStringList out;
        for (const auto& s : *rig.model.current_groups) out << QFileInfo(s->members[0]->path).path();
        return out;
    }
    QString last_toast() const { return rig.toasts.shown.isEmpty() ? QString() : rig.toasts.shown.last(); }
    // Searches the cards that exist at the moment and returns null for a file that is not drawn.
    // The cast relies on the rig's factory making fake cards. Cards are replaced when the view
    // changes, so look a file up again afterwards.
    FakeFileCard* file(const QString& path) const {
        for (SetCardView* card : rig.render->live_cards())
            for (FileCardView* f : card->file_card_views())
                if (f->record() && f->record()->path == path) return static_cast<FakeFileCard*>(f);
        return nullptr;
    }

    RenderRig rig;
    FakeViewHost view_host;
    FakePassHost host;
    std::unique_ptr<ViewController> view;
    std::unique_ptr<BusyOverlay> busy;
    GroupViewHosts hosts;
    std::unique_ptr<GroupViews> views;
    std::unique_ptr<EditedCopies> edited;
    AiDeps deps;
    std::function<ScanResult(ScanResult)> ignore;
    // The default finds no groups. It runs on the worker's thread, so a builder that touches data
    // of the test needs atomics.
    std::function<ScanResult(const GroupViewInput&)> builder = [](const GroupViewInput&) { return ScanResult{}; };
};

// With a label the pair is a related set, without one a set of duplicates. The views tell the two
// apart by this.
PhotoSet pair_at(const QString& dir, const QString& label = {}) {
    PhotoList m{rec(dir + "/a.jpg"), rec(dir + "/b.jpg")};
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

// ---- Busy overlay ---------------------------------------------------------------------

TEST_F(Passes, TheOverlayRegistersShowsProgressStopsAndEnds) {
    auto* worker = idle_worker();
    worker->start();
    // A total of 0 stands for an unknown amount of work. The worker passed here is what Stop will
    // act on.
    busy->_busy_show(0, worker);
    EXPECT_EQ(host.slot.data(), worker);
    EXPECT_FALSE(host.stop.isHidden());
    EXPECT_TRUE(host.stop.isEnabled());
    EXPECT_EQ(host.locks, QList<bool>{true});
    EXPECT_EQ(host.progress.maximum(), 0) << "no total: endless";
    // The first update with a total turns the endless bar into a measured one.
    busy->_busy_update(3, 10);
    EXPECT_EQ(host.progress.maximum(), 10);
    EXPECT_EQ(host.progress.value(), 3);

    busy->_busy_stop();
    // Stop can be pressed once; after that the button is disabled while the worker winds down.
    EXPECT_FALSE(host.stop.isEnabled());
    EXPECT_EQ(host.status, plx_i18n::tr("stopping"));
    // The thread must really have ended before the object is deleted at the end of the test.
    ASSERT_TRUE(worker->wait(5000)) << "Stop asks the worker to abort";

    // Sets one of the headlines used during a pass, to check that hiding replaces it. Further down
    // a result headline is set, which must be left as it is.
    host.hero = {plx_i18n::tr("hero_ai"), {}};
    busy->_busy_hide();
    EXPECT_TRUE(host.slot.isNull());
    EXPECT_TRUE(host.stop.isHidden());
    EXPECT_EQ(host.hero_restates, 1) << "a busy headline gives way to the result's";
    // The lock is taken on show and given back on hide, in matching pairs.
    EXPECT_EQ(host.locks, (QList<bool>{true, false}));
    EXPECT_EQ(host.progress.maximum(), 100);
    EXPECT_TRUE(host.status.isEmpty());
    host.hero = {QStringLiteral("3 sets"), {}};
    // Without a worker there is nothing that could be stopped, so the button stays hidden.
    busy->_busy_show();
    EXPECT_TRUE(host.stop.isHidden()) << "no Stop without a worker";
    busy->_busy_hide();
    EXPECT_EQ(host.hero_restates, 1) << "a result headline stays";
    delete worker;
}

TEST_F(Passes, WhileAScanRunsTheOverlayLeavesItsDisplayAlone) {
    host.scanning = true;
    // Values as a scan under way would have left them. The calls below must not overwrite them
    // with 7, 5 or the idle range.
    host.progress.setRange(0, 500);
    host.progress.setValue(42);
    // Never started, so it can be deleted without waiting.
    auto* worker = idle_worker();
    busy->_busy_show(7, worker);
    busy->_busy_update(5, 7);
    busy->_busy_hide();
    EXPECT_EQ(host.progress.maximum(), 500);
    EXPECT_EQ(host.progress.value(), 42);
    // Unlike in the test before, no unlock follows the lock: hiding the overlay must not free
    // controls that the scan still needs locked.
    EXPECT_EQ(host.locks, QList<bool>{true}) << "the scan keeps its lock";
    EXPECT_EQ(host.scan_restates, 1);
    delete worker;
}

// ---- Group-by views -------------------------------------------------------------------

TEST_F(Passes, GroupViewsAreRefusedWhileBusyOrWithoutScannedFiles) {
    show({pair_at("/d"), pair_at("/r", "raw+jpeg")});
    // Not started; registering it is enough to make the overlay count as busy.
    auto* deep = idle_worker();
    busy->_busy_show(0, deep);
    EXPECT_FALSE(choose(VIEW_BY_PLACE));
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("toast_wait_pass"));
    // A refusal must also undo the combo's change, or it would name a view that is not shown.
    EXPECT_EQ(host.combo, VIEW_DUPLICATES) << "the combo goes back to the view on show";
    EXPECT_EQ(rig.model._cur_view_idx, VIEW_DUPLICATES);
    busy->_busy_hide();

    // A loaded scan: sets without scanned records.
    rig.model.scanned_infos = std::make_shared<PhotoList>();
    // Grouping by time needs the scanned records, while the sets alone are not enough.
    EXPECT_FALSE(choose(VIEW_BY_TIME));
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("run_scan_first"));
    EXPECT_EQ(host.combo, VIEW_DUPLICATES);
    // The labelled view picks from the sets already at hand by their label. Of the two pairs just
    // "/r" carries it.
    host.options["raw_jpeg_cb"] = true;
    EXPECT_TRUE(choose(VIEW_RAW_JPEG)) << "the labelled views need no scanned files";
    EXPECT_EQ(shown_dirs(), QStringList{"/r"});
    delete deep;
}

TEST_F(Passes, ALabelViewOfAPassThatDidNotRunSaysSo) {
    show({pair_at("/d")});
    host.options["raw_jpeg_cb"] = false;
    choose(VIEW_RAW_JPEG);
    EXPECT_TRUE(rig.model.current_groups->empty());
    // An empty view has two possible reasons. Here the text must say that the pass was switched
    // off, not that it found nothing.
    const QString expected = QString(plx_i18n::tr("empty_off_pass")).replace("{name}", plx_i18n::tr("rawjpeg_pairs"));
    EXPECT_EQ(rig.chrome.empty.text, expected);
    EXPECT_EQ(rig.chrome.hero.value(0), plx_i18n::tr("hero_nothing_here"));
    host.options["raw_jpeg_cb"] = true;
    // The box of this pass is not in the host's options at all, so the answer is no value. That is
    // treated like an unticked one, even though the other pass is now on.
    choose(VIEW_RENAMED);
    EXPECT_EQ(rig.chrome.empty.text, QString(plx_i18n::tr("empty_off_pass")).replace("{name}", plx_i18n::tr("filename_copies")))
        << "no renamed-copies box: off";
}

TEST_F(Passes, ASecondBuilderAbortsTheFirstAndOnlyItsGroupsShow) {
    show({pair_at("/d")}, {rec("/t/1.jpg"), rec("/t/2.jpg")});
    // Written on the worker's thread and read on the test's.
    std::atomic<int> first_stopped{0};
    builder = [&](const GroupViewInput& in) {
        // Waits for its abort and then still returns a group. If that result were accepted,
        // "/burst" would show up below.
        if (in.index == VIEW_BY_BURST) {
            while (!in.stop()) QThread::msleep(2);
            ++first_stopped;
            return ScanResult{PhotoSet::related({rec("/burst/1.jpg"), rec("/burst/2.jpg")}, "burst")};
        }
        return ScanResult{PhotoSet::related({rec("/day/1.jpg"), rec("/day/2.jpg")}, "exif-date")};
    };
    choose(VIEW_BY_BURST);
    // Still running, since this builder does not end before it is told to.
    plx_workers::RelatedViewWorker* first = views->related_worker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(busy->worker(), first) << "the builder holds the overlay";
    EXPECT_EQ(host.hero.second, plx_i18n::tr("regrouping"));
    choose(VIEW_BY_TIME);
    // Already 1 when the call returns, as the second view waits for the first builder to end
    // before it goes on.
    EXPECT_EQ(first_stopped.load(), 1);
    // From here on the pointer refers to the second builder; when it is null, that one's result
    // has been taken in.
    ASSERT_TRUE(wait_until([&] { return !views->related_worker(); }));
    rig.finish_page();
    EXPECT_EQ(shown_dirs(), QStringList{"/day"});
    // The number of groups found is passed on for the view's entry.
    EXPECT_EQ(host.counts[VIEW_BY_TIME], 1);
    EXPECT_FALSE(busy->busy()) << "the builder's end ends the overlay";
}

TEST_F(Passes, ABuilderThatIgnoresItsAbortIsLeftToEndAndChangesNothing) {
    show({pair_at("/d")}, {rec("/t/1.jpg")});
    // Keeps the first builder running past its abort until the test lets it go.
    std::atomic<bool> release{false};
    builder = [&](const GroupViewInput& in) {
        if (in.index == VIEW_BY_PLACE) {
            while (!release) QThread::msleep(2);   // deaf to the abort
            return ScanResult{PhotoSet::related({rec("/late/1.jpg"), rec("/late/2.jpg")}, "gps")};
        }
        return ScanResult{PhotoSet::related({rec("/burst/1.jpg"), rec("/burst/2.jpg")}, "burst")};
    };
    choose(VIEW_BY_PLACE);
    // A guarded pointer, because the worker is deleted behind the test's back once it has ended.
    QPointer<plx_workers::RelatedViewWorker> deaf = views->related_worker();
    // The wait for the old builder runs out after 100 ms. The new view must then start anyway and
    // leave the old thread alone.
    choose(VIEW_BY_BURST);
    ASSERT_TRUE(deaf);
    EXPECT_TRUE(deaf->isRunning()) << "never terminated";
    // The abandoned worker is still kept track of until it ends, since a running thread object
    // must not be destroyed.
    EXPECT_EQ(views->lingering_workers(), 1u);
    // The second builder finishes and shows its result while the first is still running.
    ASSERT_TRUE(wait_until([&] { return !views->related_worker(); }));
    rig.finish_page();
    EXPECT_EQ(shown_dirs(), QStringList{"/burst"});
    // Has to happen before the test returns, since the builder reads this local variable.
    release = true;
    ASSERT_TRUE(wait_until([&] { return deaf.isNull(); })) << "deleted once it ended";
    EXPECT_EQ(views->lingering_workers(), 0u);
    // The late group was built under "/late". Its worker is no longer the current one, so it
    // changes neither the sets nor the overlay.
    EXPECT_EQ(shown_dirs(), QStringList{"/burst"}) << "its late result is ignored";
    EXPECT_FALSE(busy->busy());
}

TEST_F(Passes, PlacesTooBigToShowAreWarnedAbout) {
    show({pair_at("/d")}, {rec("/t/1.jpg")});
    builder = [](const GroupViewInput& in) {
        // The builder reports the size of a place it left out through the input. 601 is above the
        // limit of 500 named in the warning.
        in.too_big->push_back(601);
        return ScanResult{PhotoSet::related({rec("/p/1.jpg"), rec("/p/2.jpg")}, "gps")};
    };
    choose(VIEW_BY_PLACE);
    ASSERT_TRUE(wait_until([&] { return !views->related_worker(); }));
    EXPECT_EQ(last_toast(), "warning:Some places had more than 500 photos and were not shown");
}

TEST_F(Passes, DuplicateMarksSurviveAVisitAndMarksMadeThereAreForgotten) {
    show({pair_at("/d"), pair_at("/e")}, {rec("/t/1.jpg"), rec("/t/2.jpg")});
    // A mark in the duplicates, made before the visit to another view.
    file("/d/b.jpg")->set_selected(true);
    builder = [](const GroupViewInput&) {
        return ScanResult{PhotoSet::related({rec("/t/1.jpg"), rec("/t/2.jpg")}, "exif-date")};
    };
    choose(VIEW_BY_TIME);
    // The mark is put aside as soon as the view is left, before the builder has delivered
    // anything.
    EXPECT_EQ(views->stashed_marks(), QSet<QString>{"/d/b.jpg"});
    ASSERT_TRUE(wait_until([&] { return !views->related_worker(); }));
    rig.finish_page();
    ASSERT_NE(file("/t/2.jpg"), nullptr);
    // This mark belongs to the visited view and must not follow the user back into the duplicates.
    file("/t/2.jpg")->set_selected(true);

    choose(VIEW_DUPLICATES);
    // Just the mark made during the visit is forgotten. The one in "/d" was put aside and is not
    // part of this.
    EXPECT_EQ(host.forgotten, QStringList{"/t/2.jpg"});
    EXPECT_EQ(shown_dirs(), (QStringList{"/d", "/e"}));
    // The cards were built anew, so the file's card is looked up again before its mark is checked.
    ASSERT_NE(file("/d/b.jpg"), nullptr);
    EXPECT_TRUE(file("/d/b.jpg")->is_selected()) << "the stash is handed back";
    EXPECT_TRUE(views->stashed_marks().isEmpty());
    EXPECT_EQ(host.dup_heroes, 1);
}

// ---- Review views ---------------------------------------------------------------------

TEST_F(Passes, TheSinglesTabTogglesAndCountsFilesInNoSetOfCopies) {
    // "/d" is a pair of duplicates, while "/b" is merely related by its label. The extra file is
    // in no set.
    show({pair_at("/d"), pair_at("/b", "burst")}, {rec("/lone.jpg")});
    views->_show_unique_view();
    rig.finish_page();
    EXPECT_EQ(rig.model._review_view, "unique");
    EXPECT_EQ(view_host.tab_index, 2);
    QStringList paths;
    for (const auto& s : *rig.model.current_groups) {
        EXPECT_EQ(s->size(), 1u);
        EXPECT_EQ(s->label, "unique");
        paths << s->members[0]->path;
    }
    // The members of "/d" are missing because they have a copy. Being in a burst does not make a
    // file a duplicate, so three singles remain.
    EXPECT_EQ(paths, (QStringList{"/b/a.jpg", "/b/b.jpg", "/lone.jpg"})) << "burst members count as unique";
    EXPECT_EQ(rig.chrome.hero, (QStringList{"3", "files with no duplicate anywhere"}));

    // Asking for the view a second time leaves it and brings the earlier sets and the first tab
    // back.
    views->_show_unique_view();
    rig.finish_page();
    EXPECT_FALSE(rig.model._review_view);
    EXPECT_EQ(shown_dirs(), (QStringList{"/d", "/b"}));
    EXPECT_EQ(view_host.tab_index, 0);

    host.scanning = true;
    // During a scan the view is refused with a notice, and the view on show stays.
    views->_show_unique_view();
    EXPECT_EQ(last_toast(), "info:Wait for the scan to finish");
    EXPECT_FALSE(rig.model._review_view);
}

TEST_F(Passes, ALargeSinglesListIsMadeOffTheGuiThreadAndDroppedOnceTheViewMovedOn) {
    show({pair_at("/d")}, {rec("/lone.jpg"), rec("/other.jpg")});
    GroupViewHosts big = hosts;
    // Lowers the limit so far that the two singles of this test already count as a large list.
    big.singles_off_thread_min = 1;
    GroupViews off(big);
    // Kept to check later that the very same facts are put back, not a newly made copy.
    const auto facts_before = rig.model._set_facts();
    off._show_unique_view();
    // The call returns before the list exists, and until it does the view must not change.
    EXPECT_FALSE(rig.model._review_view) << "shown once the list is ready";
    ASSERT_TRUE(wait_until([&] { return !off.singles_pending(); }));
    EXPECT_EQ(rig.model._review_view, "unique");
    EXPECT_EQ(rig.model.current_groups->size(), 2u);
    ASSERT_TRUE(rig.model._set_facts());
    // The facts must belong to the list on show. Left over from another list, they would describe
    // the wrong sets.
    EXPECT_EQ(rig.model._set_facts()->owner, rig.model.current_groups) << "its order comes ready";
    off._show_unique_view();
    EXPECT_FALSE(rig.model._review_view);
    EXPECT_EQ(rig.model._set_facts(), facts_before) << "the duplicates' facts come back";

    off._show_unique_view();
    // There is no junk in this model, so this view does not open either. Asking for it is still
    // enough to make the pending list outdated.
    off._show_cleanup_view();   // another view asked for before the list is ready
    ASSERT_TRUE(wait_until([&] { return !off.singles_pending(); }));
    // The list was finished but not shown, so the duplicates are still there.
    EXPECT_FALSE(rig.model._review_view);
    EXPECT_EQ(shown_dirs(), QStringList{"/d"});
}

TEST_F(Passes, TheJunkViewLeavesOutRemovedAndUnreadableRows) {
    show({pair_at("/d")});
    // Five rows of path, size, kind and modification time. A missing time stands for a file that
    // could not be read, and the second row is listed as removed below.
    rig.model.cleanup_junk = {{"/j/Thumbs.db", 2048, "junk", 5.0},
                              {"/j/gone.tmp", 4096, "partial", 5.0},
                              {"/j/empty.txt", 0, "zero", 5.0},
                              {"/j/vanished", 10, "junk", std::nullopt},
                              {"/j/huge.iso", 1048576, "big", 5.0}};
    rig.model._removed_paths = {"/j/gone.tmp"};
    views->_show_cleanup_view();
    rig.finish_page();
    QStringList titles;
    for (const auto& s : *rig.model.current_groups) titles << s->members[0]->path + "=" + s->title;
    // The kind of a row decides its title. The rows keep their order, and a file of 0 bytes is a
    // valid row.
    EXPECT_EQ(titles, (QStringList{"/j/Thumbs.db=System junk", "/j/empty.txt=0 bytes", "/j/huge.iso=Large file"}));
    EXPECT_EQ(rig.chrome.hero.value(0), "3");
    // Counts the rows on show and nothing else: 2048 + 0 + 1048576 = 1050624.
    EXPECT_EQ(rig.chrome.hero.value(1),
              QString(plx_i18n::tr("cu_hero_sub")).replace("{size}", plx_const::human_size(std::int64_t(1050624))));

    rig.model.cleanup_junk.clear();
    views->_show_cleanup_view();   // leaves the view
    views->_show_cleanup_view();
    // With no rows left the second call does not open an empty view but gives a notice.
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("cu_nothing"));
    EXPECT_FALSE(rig.model._review_view);
}

TEST_F(Passes, RuledOutListsRejectedSetsOrElseOneSetPerFile) {
    show({pair_at("/d")});
    // Nothing was rejected. Whether that means all matches were confirmed or that no record exists
    // depends on the flag set below, and the two get different notices.
    views->_show_false_positive_view();
    EXPECT_EQ(last_toast(), "info:No false positives — the deep check confirmed every match.");
    rig.model._fp_record_missing = true;
    views->_show_false_positive_view();
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("fp_no_record"));

    // The files are known but not the sets they came from, so each becomes a set of its own.
    rig.model._false_positive_infos = {rec("/x/1.jpg"), rec("/x/2.jpg"), rec("/x/3.jpg")};
    views->_show_false_positive_view();
    rig.finish_page();
    ASSERT_EQ(rig.model.current_groups->size(), 3u);
    for (const auto& s : *rig.model.current_groups) EXPECT_EQ(s->label, "false-positive");
    EXPECT_EQ(rig.chrome.hero, (QStringList{"3", "matches the deep check rejected"}));

    // Leaves the view, so that the next call opens it again with the data set below.
    views->_exit_review_view();
    // Once sets are recorded they are used instead of the single files. The set with one member
    // has nothing to compare and is dropped, which leaves the pair.
    rig.model._false_positive_sets = make_set_list(std::vector<PhotoSet>{
        PhotoSet::plain({rec("/x/1.jpg"), rec("/x/2.jpg")}), PhotoSet::plain({rec("/x/3.jpg")})});
    views->_show_false_positive_view();
    ASSERT_EQ(rig.model.current_groups->size(), 1u) << "sets of more than one member";
    EXPECT_EQ(rig.model.current_groups->front()->size(), 2u);
}

TEST_F(Passes, EmptyFoldersGoToTheRemovalOrSayThereAreNone) {
    // Without empty folders the host must not be asked to remove anything.
    views->_remove_empty_folders_found();
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("cu_no_empty"));
    rig.model.cleanup_empty = {"/e/1", "/e/2"};
    rig.model.cleanup_junk = {{"/j/a", 1, "junk", 1.0}};
    views->_remove_empty_folders_found();
    // The folders are handed to the host, which does the removal; the fake just records them.
    EXPECT_EQ(host.cleaned, (QStringList{"/e/1", "/e/2"}));
    // Two empty folders and one junk file. The call above leaves the lists as they are, so all
    // three still count.
    EXPECT_EQ(views->_cleanup_found_total(), 3);
}

// ---- Edited copies --------------------------------------------------------------------

TEST_F(Passes, TheEditedCopiesPassIsRefusedWithoutItsNeedsOrWhileAnotherPassRuns) {
    show({pair_at("/d")}, {rec("/p/1.jpg")});
    // One missing need is enough to refuse the pass, though the other two are met.
    deps.model = false;
    edited->_find_edited_copies();
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("toast_ai_needs"));
    deps.model = true;

    auto* deep = idle_worker();
    // Another pass holds the overlay, so the edited-copies pass must not start a worker next to
    // it.
    busy->_busy_show(0, deep);
    edited->_find_edited_copies();
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("toast_wait_pass"));
    EXPECT_FALSE(edited->_ai_worker);
    busy->_busy_hide();
    delete deep;

    // Now nothing is in the way. The worker made here idles until it is stopped, so the running
    // state can be checked at leisure.
    edited->_find_edited_copies();
    ASSERT_TRUE(edited->_ai_worker);
    EXPECT_EQ(busy->worker(), edited->_ai_worker.data());
    // Disabled while the pass runs, so it cannot be started twice.
    EXPECT_FALSE(host.find.isEnabled());
    EXPECT_EQ(rig.chrome.hero, (QStringList{plx_i18n::tr("hero_ai"), plx_i18n::tr("hero_ai_sub")}));
    EXPECT_TRUE(rig.log.calls.contains("status(AI: analyzing your photos…)")) << rig.log.calls.join(", ").toStdString();

    // Stop: the worker ends without a result and the overlay with it.
    const SetListPtr before = rig.model._dup_groups;
    busy->_busy_stop();
    // The worker ends on its own thread, and its end reaches the overlay through the event loop.
    ASSERT_TRUE(wait_until([&] { return !busy->busy(); }));
    EXPECT_EQ(rig.model._dup_groups, before);
    // A stopped pass does not count as run, since it could not say whether there are edited
    // copies.
    EXPECT_FALSE(rig.model._ai_ran);
}

TEST_F(Passes, EveryFailedEmbeddingIsWarnedWithoutSayingNothingWasFound) {
    show({pair_at("/d")}, {rec("/p/1.jpg"), rec("/p/2.jpg")});
    // Never started. It serves as an identity, because a result is accepted from the thread that
    // `_ai_worker` points to.
    QThread pass;
    edited->_ai_worker = &pass;
    // No sets, two photos, both failed. With nothing compared, a notice that no copies were found
    // would be wrong, so the warning must be the one message.
    edited->_apply_ai_result(&pass, {{}, 2, 2});
    EXPECT_TRUE(rig.model._ai_ran);
    EXPECT_EQ(rig.toasts.shown,
              QStringList{"warning:2 of 2 photos couldn't be read for the AI pass — those were compared by their "
                          "ordinary hashes only"});
    // One of the two could be read, so the pass did look, and the notice about finding nothing
    // comes last.
    edited->_apply_ai_result(&pass, {{}, 2, 1});
    EXPECT_EQ(last_toast(), "info:" + plx_i18n::tr("t_no_ai_extra"));

    QThread stale;
    // Carries a set that would be added if it came from the current worker. The duplicates must
    // stay at one set.
    edited->_apply_ai_result(&stale, {{PhotoSet::plain({rec("/p/1.jpg"), rec("/p/2.jpg")})}, 2, 0});
    EXPECT_EQ(rig.model._dup_groups->size(), 1u) << "a worker that is no longer current is ignored";
}

TEST_F(Passes, NewSetsLoseRuledOutFilesAndIgnoredPairsAndShowWithTheDuplicates) {
    show({pair_at("/d")}, {rec("/p/1.jpg"), rec("/p/2.jpg"), rec("/p/3.jpg"), rec("/q/1.jpg"), rec("/q/2.jpg")});
    // "/q/2.jpg" was rejected earlier by the deep check and must not come back through this pass.
    rig.model._false_positive_infos = {rec("/q/2.jpg")};
    ignore = [](ScanResult sets) {
        ScanResult out;
        for (auto& s : sets) {
            // Recognises the "/p" set by its three members and returns it with two; the other sets
            // pass unchanged.
            if (s.size() == 3) {   // "/p/3.jpg" was ignored against the others
                out.push_back(s.with_members({s.members[0], s.members[1]}));
                continue;
            }
            out.push_back(std::move(s));
        }
        return out;
    };
    builder = [](const GroupViewInput&) {
        return ScanResult{PhotoSet::related({rec("/t/1.jpg"), rec("/t/2.jpg")}, "exif-date")};
    };
    choose(VIEW_BY_TIME);   // a group view is on show when the pass ends
    ASSERT_TRUE(wait_until([&] { return !views->related_worker(); }));
    QThread pass;
    edited->_ai_worker = &pass;
    // "/p" shrinks from three members to two and stays. "/q" loses its ruled-out file and is left
    // with one, and "/r" has one from the start, so neither is a set any more.
    edited->_apply_ai_result(&pass, {{PhotoSet::plain({rec("/p/1.jpg"), rec("/p/2.jpg"), rec("/p/3.jpg")}),
                                      PhotoSet::plain({rec("/q/1.jpg"), rec("/q/2.jpg")}),
                                      PhotoSet::plain({rec("/r/1.jpg")})},
                                     3, 0});
    rig.finish_page();
    // The pass ended while the view by time was open, and the new sets are shown together with the
    // duplicates, so the view changes back.
    EXPECT_EQ(rig.model._cur_view_idx, VIEW_DUPLICATES);
    EXPECT_EQ(shown_dirs(), (QStringList{"/d", "/p"}));
    EXPECT_EQ(rig.model.current_groups->back()->size(), 2u);
    // The added sets are also kept apart from the scan's own, and the notice counts these: one,
    // not the two on show.
    EXPECT_EQ(rig.model._ai_extra_groups->size(), 1u);
    EXPECT_EQ(last_toast(), "info:AI found 1 more set of edited copies");
}

TEST_F(Passes, UnderReducedMotionTheGlowIsNotDrawnButCountsAsShown) {
    // The setting is shared by the whole process, so the earlier choice is kept and put back at
    // the end.
    const bool was = REDUCE_MOTION().chosen();
    REDUCE_MOTION().set(true);
    // Shown first, so that a missing glow is not due to a hidden panel.
    host.panel.show();
    edited->_start_ai_glow();
    // Counts as shown although nothing was drawn. Otherwise the glow would come up later, as soon
    // as motion is allowed again.
    EXPECT_TRUE(edited->_ai_glow_done);
    EXPECT_FALSE(edited->_ai_glow_anim);
    EXPECT_EQ(host.find.graphicsEffect(), nullptr);
    REDUCE_MOTION().set(false);
    edited->_start_ai_glow();
    EXPECT_FALSE(edited->_ai_glow_anim) << "once per scan";
    // A new scan clears the mark, so the glow may be shown once more.
    edited->_on_scan_start();
    edited->_start_ai_glow();
    EXPECT_TRUE(edited->_ai_glow_anim);
    edited->_stop_ai_glow();
    // Stopping must take the effect off the button too, not just end the animation.
    EXPECT_EQ(host.find.graphicsEffect(), nullptr);
    REDUCE_MOTION().set(was);
}

}  // namespace
