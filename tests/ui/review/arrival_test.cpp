// A finished scan entering the window, driven by a scan worker that only
// emits its signals: cleaning, parking during a removal, the empty states,
// the warnings, the history, the notices, and the review store.

#include "review_fakes.h"

#include "i18n/i18n.h"
#include "store/preference_db.h"
#include "support/widget_application.h"
#include "ui/results/set_order.h"
#include "ui/review/result_chrome.h"

#include <QLabel>
#include <QPushButton>

#include <QDir>

#include <thread>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

PhotoPtr rec(const QString& path, std::int64_t size = 100, double sharpness = 1.0) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0,
                                   .sharpness = sharpness});
}

// One string per set with its members joined by commas, so a comparison checks the order of the
// sets and of the members inside them.
QStringList paths(const SetListPtr& sets) {
    QStringList out;
    for (const auto& s : *sets) {
        QStringList names;
        for (const auto& p : *s) names << p->path;
        out << names.join(u',');
    }
    return out;
}

// Puts the controller between a scan worker and fakes for the window. A test first sets fields of
// the model, the scan or the worker, then emits a result, and then reads the model, the call log
// and the toasts. The fakes that take the log share one list, so the order of calls across them
// can be compared.
class Arrival : public ::testing::Test {
protected:
    Arrival() {
        hosts.model = &model;
        hosts.chrome = &chrome;
        hosts.scan = &scan;
        hosts.automation = &automation;
        hosts.render = &render;
        hosts.toasts = &toasts;
        hosts.asker = &asker;
        // The callbacks read the fixture when they are called, so a test may change cache_failed
        // or create prefs after the controller exists.
        hosts.cache_writes_failed = [this] { return cache_failed; };
        hosts.now_local = [] { return QDateTime(QDate(2026, 12, 15), QTime(20, 5)); };
        hosts.epoch_now = [] { return 1'765'000'000.75; };
        hosts.pref_store = [this] { return prefs.get(); };
        ctl = std::make_unique<ArrivalController>(hosts);
        ctl->wire_scan_worker(scan.worker.get());
    }
    // On the test's own thread the handlers have run by the time this returns, so a test can check
    // the model straight after it.
    void done(const ScanResult& r) { emit scan.worker->done(r); }
    QStringList warnings() const { return toasts.shown.filter(QStringLiteral("warning:")); }

    ResultModel model;
    // Declared before the fakes that take it in their constructors, since members are built in
    // this order.
    CallLog log;
    FakeChrome chrome{log};
    FakeScan scan;
    FakeAutomation automation{log};
    FakeRender render{log};
    RecordingToasts toasts;
    RecordingAsker asker;
    bool cache_failed = false;
    std::unique_ptr<plx_cache::PreferenceDB> prefs;
    ArrivalHosts hosts;
    // Last, so that it is destroyed before the fakes its hosts point to.
    std::unique_ptr<ArrivalController> ctl;
};

// Sizes fall from 400 to 100, so the bytes that can be freed are easy to work out: the largest of
// a set stays, and A with B therefore frees 300.
const PhotoPtr A = rec("/lib/a.jpg", 400), B = rec("/lib/b.jpg", 300), C = rec("/lib/c.jpg", 200),
               D = rec("/lib/d.jpg", 100);

}  // namespace

TEST_F(Arrival, AResultTakesTheWorkersRecordsAndIsShownAfterTheStepsInOrder) {
    scan.worker->scan_infos = {A, B, C, D};
    scan.worker->md5_cache = {{A->path, QStringLiteral("aa")}};
    scan.worker->junk_files = {{QStringLiteral("/lib/Thumbs.db"), 10, QStringLiteral("junk"), 5.0}};
    scan.worker->empty_dirs = {QStringLiteral("/lib/empty")};
    model._review_store()[*_set_key(PhotoSet::plain({A, B}))].reviewed = true;
    model._auto_overrides = {{QStringLiteral("/lib/a.jpg"), false}};
    const auto epoch = model._files_epoch;

    done({PhotoSet::plain({A, B}), PhotoSet::related({C, D}, QStringLiteral("burst"))});

    EXPECT_EQ(paths(model.current_groups), (QStringList{"/lib/a.jpg,/lib/b.jpg", "/lib/c.jpg,/lib/d.jpg"}));
    EXPECT_EQ(model._dup_groups, model.current_groups);
    ASSERT_EQ(model._related_snapshot->size(), 1u);
    EXPECT_FALSE(model._ai_ran) << "no AI pass in this scan";
    EXPECT_EQ(*model.scanned_infos, (PhotoList{A, B, C, D}));
    EXPECT_EQ(model.scanned_infos->front(), A) << "the same records, shared";
    EXPECT_EQ(model._md5_of(A->path), "aa");
    ASSERT_EQ(model.cleanup_junk.size(), 1u);
    EXPECT_EQ(model.cleanup_empty, QStringList{"/lib/empty"});
    EXPECT_TRUE(model._review_store().empty()) << "the review store is forgotten";
    EXPECT_TRUE(model._auto_overrides.isEmpty());
    EXPECT_EQ(model._files_epoch, epoch + 1);
    EXPECT_EQ(model._applied_sim, 90);
    EXPECT_TRUE(model._scan_was_complete);
    EXPECT_FALSE(model._applying_scan_result);
    // The whole log is compared, so a step added, lost or moved fails the test. The old view is
    // cleared before the new one is rendered. The 300 in notify is the size of B, as A is kept;
    // the burst adds nothing to it.
    EXPECT_EQ(log.calls, (QStringList{"hide_phase", "skeletons", "clear", "baseline(2)", "view0", "hide_empty",
                                      "hero(2 sets)", "status()", "pills(1)", "notify(1,300,2,)", "render",
                                      "deep(1)"}));
    ASSERT_EQ(scan.history.size(), 1u);
    const plx_json::Object& r = scan.history[0].as_object();
    EXPECT_EQ(r.find(u"timestamp")->as_string(), "2026-12-15 20:05");
    EXPECT_EQ(r.find(u"sets")->to_int64(), 1) << "the burst is not counted";
    EXPECT_EQ(r.find(u"files_scanned")->to_int64(), 4);
    EXPECT_DOUBLE_EQ(*r.find(u"elapsed")->to_double(), 4.5);
}

// While _deleting is set, a result is stored, but the completion flag, the time stamp and the
// worker's empty folders are taken at once. The replay does these again and then brings in the
// sets.
TEST_F(Arrival, AResultDuringARemovalTakesItsFirstStepsThenAndAgainAtTheReplay) {
    automation.sched_on = true;
    model.current_groups = make_set_list(std::vector<PhotoSet>{PhotoSet::plain({C, D})});
    model._deleting = true;
    scan.worker->empty_dirs = {QStringLiteral("/lib/e1")};
    done({PhotoSet::plain({A, B})});
    EXPECT_TRUE(model._scan_was_complete);
    EXPECT_EQ(automation.stamps, std::vector<double>{1'765'000'000.0});
    EXPECT_EQ(model.cleanup_empty, QStringList{"/lib/e1"});
    EXPECT_EQ(paths(model.current_groups), QStringList{"/lib/c.jpg,/lib/d.jpg"}) << "the sets wait";
    EXPECT_TRUE(log.calls.isEmpty());

    done({PhotoSet::plain({A, C})});   // a later one of the same kind replaces it
    model._deleting = false;
    model._removed_paths = {C->path};   // the removal took c
    // Reset by hand, together with a new folder list, so that a replay which skipped the first
    // steps would be noticed.
    model._scan_was_complete = false;
    scan.worker->empty_dirs = {QStringLiteral("/lib/e2")};
    model._replay_parked_results();
    EXPECT_TRUE(model._scan_was_complete) << "the replay repeats the first steps";
    EXPECT_EQ(automation.stamps.size(), 3u);
    EXPECT_EQ(model.cleanup_empty, QStringList{"/lib/e2"});
    // The stored result was {A, C}; without c a single file is left, which is no set, so the empty
    // state appears.
    EXPECT_TRUE(model.current_groups->empty()) << "the later result, cleaned of the removed file";
    EXPECT_EQ(chrome.empty.icon, "sparkles");
}

TEST_F(Arrival, RemovedFilesFromTheExactPreviewStayOutOfTheFinalResult) {
    done({});   // nothing shown yet
    log.calls.clear();
    emit scan.worker->exact_ready({PhotoSet::plain({A, B})});
    EXPECT_TRUE(log.calls.isEmpty()) << "no scan running: ignored";
    scan.scanning = true;
    emit scan.worker->exact_ready({PhotoSet::plain({A, B}), PhotoSet::plain({C, D})});
    // A preview takes fewer steps than a final result: no baseline, hero text, status or
    // notification.
    EXPECT_EQ(log.calls, (QStringList{"skeletons", "clear", "hide_empty", "pills(1)", "render"}));
    EXPECT_EQ(model._dup_groups->size(), 2u);

    model._deleting = true;   // a removal during the scan parks the next preview
    emit scan.worker->exact_ready({PhotoSet::plain({A, D})});
    EXPECT_EQ(model._parked_keys(), std::vector<QString>{"preview"});
    model._removed_paths = {B->path, D->path};
    model._deleting = false;
    // Ending the scan before the replay is the point: a preview that comes in after that is out of
    // date, so it is dropped instead of replacing what is shown.
    scan.scanning = false;
    model._replay_parked_results();
    EXPECT_EQ(model._dup_groups->size(), 2u) << "the scan had ended: the parked preview is dropped";

    // _removed_paths is still in force, so B leaves the first set with two members. The second
    // keeps just C and is dropped.
    done({PhotoSet::plain({A, B, C}), PhotoSet::plain({C, D})});
    EXPECT_EQ(paths(model.current_groups), QStringList{"/lib/a.jpg,/lib/c.jpg"});
}

TEST_F(Arrival, AResultPreparedOnTheWorkersThreadEntersWhenItsSignalArrives) {
    scan.worker->scan_infos = {A, B, C, D};
    scan.worker->md5_cache = {{A->path, QStringLiteral("aa")}};
    scan.worker->ai_new_sets = std::vector<QSet<QString>>{{A->path, B->path}};
    const ScanResult payload{PhotoSet::plain({A, B}), PhotoSet::related({C, D}, QStringLiteral("burst"))};
    // Emitting from a foreign thread makes the connection queue the call for the receiver's
    // thread. Joining first means that the emitting side is finished before the model is checked.
    std::thread([&] { emit scan.worker->done(payload); }).join();
    EXPECT_TRUE(model.current_groups->empty()) << "queued for the GUI thread";
    // Delivers the queued call without running an event loop.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(paths(model.current_groups), (QStringList{"/lib/a.jpg,/lib/b.jpg", "/lib/c.jpg,/lib/d.jpg"}));
    EXPECT_EQ(*model.scanned_infos, (PhotoList{A, B, C, D}));
    EXPECT_EQ(model._md5_of(A->path), "aa");
    ASSERT_EQ(model._ai_extra_groups->size(), 1u);
    EXPECT_EQ(model._ai_extra_groups->front(), model.current_groups->front()) << "the shown set itself";
    ASSERT_EQ(model._related_snapshot->size(), 1u);
    EXPECT_EQ(model._related_snapshot->front(), model.current_groups->back());
    // A stays and B's 300 bytes can go. The burst is left out unless asked for; then it adds one
    // set, one file and the 100 bytes of D.
    EXPECT_EQ(model._reclaimable_of(model.current_groups), (Reclaimable{1, 1, 300}));
    EXPECT_EQ(model._reclaimable_of(model.current_groups, true), (Reclaimable{2, 2, 400})) << "with the burst";
    ASSERT_EQ(scan.history.size(), 1u);
    EXPECT_EQ(scan.history[0].as_object().find(u"bytes")->to_int64(), 300);
    EXPECT_FALSE(model._applying_scan_result);
}

TEST_F(Arrival, APreparedResultServesOnlyThePayloadAndWorkerItWasMadeFrom) {
    // An earlier scan's worker prepared its result, which never arrived: a
    // new scan began meanwhile.
    plx_workers::ScanWorker earlier{plx_workers::ScanOptions{}};
    earlier.scan_infos = {A, B};
    ctl->prepare_results_of(&earlier);
    // The earlier worker's sets equal those applied below, so a match on the payload alone would
    // bring in its two records instead of the current four.
    emit earlier.done({PhotoSet::plain({A, B})});
    scan.worker->scan_infos = {A, B, C, D};
    ctl->_apply_scan_result({PhotoSet::plain({A, B})});
    EXPECT_EQ(*model.scanned_infos, (PhotoList{A, B, C, D})) << "the current worker's records";

    const ScanResult payload{PhotoSet::plain({A, B}), PhotoSet::plain({C, D}), PhotoSet::plain({A, D})};
    const PreparedPtr p = prepare_result(payload, scan.worker.get());
    EXPECT_TRUE(p->made_from(ScanResult(payload), scan.worker.get())) << "a copy of the payload";
    EXPECT_FALSE(p->made_from(payload, &earlier));
    EXPECT_FALSE(p->made_from({payload[0], payload[1]}, scan.worker.get()));
    // Length and both ends agree here, so the sets in between have to be compared too.
    EXPECT_FALSE(p->made_from({payload[0], PhotoSet::plain({B, C}), payload[2]}, scan.worker.get()));
}

TEST_F(Arrival, APreparedResultThatWaitsForARemovalIsTakenInWithoutTheRemovedFiles) {
    // The AI set still names b, which is removed before the replay. A set belongs to it when its
    // members all lie inside it, so {A, C} still qualifies.
    scan.worker->ai_new_sets = std::vector<QSet<QString>>{{A->path, B->path, C->path}};
    model._deleting = true;
    // Without b the first set has two members left, the burst is untouched, and {B, D} shrinks to
    // one file and goes.
    done({PhotoSet::plain({A, B, C}), PhotoSet::related({C, D}, QStringLiteral("burst")), PhotoSet::plain({B, D})});
    EXPECT_EQ(model._parked_keys(), std::vector<QString>{"done"});
    model._deleting = false;
    model._removed_paths = {B->path};
    model._replay_parked_results();

    EXPECT_EQ(paths(model.current_groups), (QStringList{"/lib/a.jpg,/lib/c.jpg", "/lib/c.jpg,/lib/d.jpg"}));
    ASSERT_EQ(model._related_snapshot->size(), 1u);
    EXPECT_EQ(model._related_snapshot->front(), model.current_groups->back());
    ASSERT_EQ(model._ai_extra_groups->size(), 1u);
    EXPECT_EQ(model._ai_extra_groups->front(), model.current_groups->front()) << "the cleaned set";
    // Counted for the cleaned sets: A is kept and C frees 200. The figure for {A, B, C} would have
    // been 500.
    EXPECT_EQ(model._reclaimable_of(model.current_groups), (Reclaimable{1, 1, 200}));
    ASSERT_EQ(scan.history.size(), 1u);
    EXPECT_EQ(scan.history[0].as_object().find(u"duplicates_found")->to_int64(), 1);
}

TEST_F(Arrival, APreparedResultKeepsItsOrderAndCountsFromTheSetsFacts) {
    // Labelled, AI and archive sets mixed through a result.
    ScanResult payload;
    std::vector<QSet<QString>> ai;
    // 3, 4 and 5 have no common factor, so 2,011 rounds cover each mix of burst, AI and archive
    // sets many times. Set 0 is all three at once, set 1 is none of them.
    for (int i = 0; i < 2'011; ++i) {
        const QString dir = QStringLiteral("/s/%1/").arg(i);
        const PhotoPtr a = rec(dir + "a.jpg", 100 + i % 7), b = rec(dir + (i % 5 ? "b.jpg" : "x.zip>b.jpg"), 50);
        payload.push_back(i % 3 ? PhotoSet::plain({a, b}) : PhotoSet::related({a, b}, QStringLiteral("burst")));
        if (i % 4 == 0) ai.push_back({a->path, b->path});
    }
    scan.worker->ai_new_sets = ai;
    const PreparedPtr p = prepare_result(payload, scan.worker.get());
    ASSERT_EQ(p->sets->size(), payload.size());
    for (std::size_t i = 0; i < payload.size(); ++i) ASSERT_EQ((*p->sets)[i]->members, payload[i].members) << i;
    // Elements are compared as pointers, so the lists have to hold the very sets of the result.
    // The sizes are compared first because std::equal, given no end for the second list, would
    // read past it if it were shorter.
    const auto same = [](const SetListPtr& got, const std::vector<SetPtr>& want) {
        return got->size() == want.size() && std::equal(want.begin(), want.end(), got->begin());
    };
    EXPECT_TRUE(same(p->related, related_among(*p->sets)));
    ASSERT_TRUE(p->ai_sets);
    EXPECT_TRUE(same(*p->ai_sets, ai_sets_among(*p->sets, ai)));
    EXPECT_EQ(p->counted, count_reclaimable(p->sets)) << "from the facts as from the records";
    EXPECT_EQ(p->extra_files, std::int64_t(payload.size()));
    ASSERT_TRUE(p->known);
    EXPECT_EQ(count_reclaimable(*p->sets, true, p->known.get()), count_reclaimable(*p->sets, true));
    // The base ranks made with the result are those the GUI thread would make
    // ("/s/10/" sorts before "/s/2/"), and serve only the list they were made for.
    plx_ui::BaseOrderMemo adopted, made;
    adopted.adopt(p->sets, p->known);
    ASSERT_EQ(adopted.size(), payload.size());
    for (const SetPtr& set : *p->sets) ASSERT_EQ(adopted.rank_of(p->sets, set.get()), made.rank_of(p->sets, set.get()));
    // By path the order starts /s/0/, /s/1/, /s/10/, as the slash sorts before the digits; that
    // puts the set at index 10 on rank 2.
    EXPECT_EQ(made.rank_of(p->sets, (*p->sets)[10].get()), 2);
    const SetListPtr other = make_set_list(std::vector<SetPtr>(p->sets->begin(), p->sets->begin() + 3));
    plx_ui::BaseOrderMemo refused;
    // The facts describe 2,011 sets and this list has three of them. Adopting is refused without
    // an error, and the rank asked for afterwards is worked out from the list itself.
    refused.adopt(other, p->known);
    EXPECT_EQ(refused.size(), 0u);
    EXPECT_EQ(refused.rank_of(other, (*other)[2].get()), 2);
    // So is the most-space-first order the view shows first.
    ASSERT_TRUE(p->known->space_order);
    const SetListPtr space = plx_ui::order_sets(p->sets, p->sets, plx_ui::SORT_SPACE, made);
    EXPECT_TRUE(std::equal(space->begin(), space->end(), p->known->space_order->begin(), p->known->space_order->end()));
}

TEST_F(Arrival, AnEmptyResultShowsOneOfThreeStates) {
    struct Case {
        const char* name;
        // No value means that the statistics did not arrive; 0 means that no file was examined.
        // The two lead to different states, so they must not be merged.
        std::optional<std::int64_t> walked;
        std::int64_t cloud, unread, walk_errors;
        const char* icon;
        const char* headline;
        const char* text;   // a phrase of the empty state's text
    };
    // The fourth row shows the precedence: with 3 cloud files and 2 unread ones the text names the
    // cloud files, while each cause still has its own warning.
    const Case cases[] = {
        {"nothing examined", 0, 0, 0, 0, "warn", "hero_nothing_scanned", "No files were examined"},
        {"statistics never came: all clear", std::nullopt, 0, 0, 0, "sparkles", "hero_all_clear", "All clear"},
        {"files checked: all clear", 120, 0, 0, 0, "sparkles", "hero_all_clear", "All clear"},
        {"cloud text wins over unread", 120, 3, 2, 0, "warn", "pill_partial", "Skipped 3 cloud-only"},
        {"unread files", 120, 0, 2, 0, "warn", "pill_partial", "2 files could not be read"},
        {"unreadable folders", 120, 0, 0, 1, "warn", "pill_partial", "1 folder could not be read"},
    };
    for (const Case& c : cases) {
        scan.counts = {};
        scan.counts.walked = c.walked;
        scan.counts.cloud_skipped = c.cloud;
        scan.counts.walk_errors = c.walk_errors;
        scan.unread = c.unread;
        toasts.shown.clear();
        log.calls.clear();
        done({});
        EXPECT_EQ(chrome.empty.icon, c.icon) << c.name;
        EXPECT_EQ(chrome.hero.value(0), plx_i18n::tr(c.headline)) << c.name;
        EXPECT_TRUE(chrome.empty.text.contains(QString::fromUtf8(c.text))) << c.name << ": "
                                                                           << chrome.empty.text.toStdString();
        if (c.cloud && c.unread) EXPECT_EQ(warnings().size(), 2) << "both warnings are shown";
        EXPECT_FALSE(log.calls.contains(QStringLiteral("render"))) << c.name;
        EXPECT_TRUE(log.calls.contains(QStringLiteral("pills(0)"))) << c.name;
        EXPECT_EQ(log.calls.filter(QStringLiteral("notify(0,0,0,")).size(), 1) << c.name;
    }
    // The last partial case showed the walk-error warning once: as a warning, not a second time.
    EXPECT_EQ(warnings().size(), 1);
}

TEST_F(Arrival, AllClearOffersToLoosenOnlyWhenTheStrengthCanDrop) {
    scan.counts.walked = 1234;
    scan.worker->scan_infos = {A};
    done({});
    ASSERT_EQ(chrome.empty.actions.size(), 2u);
    // One step is 5: the scan ran at 90, so 85 is offered. From 72 the step would lead to 67.
    EXPECT_EQ(chrome.empty.actions[0].text, "Loosen to 85%");
    EXPECT_EQ(chrome.empty.sub, "1,234 files checked");
    chrome.empty.actions[0].slot();
    EXPECT_EQ(scan.loosened, std::vector<int>{85});

    scan.ran_at = 72;   // 67 is below the slider
    done({});
    ASSERT_EQ(chrome.empty.actions.size(), 1u);
    EXPECT_EQ(chrome.empty.actions[0].text, plx_i18n::tr("add_folder_drive"));

    // Nothing examined is a different state: a looser strength would not help there, so the sole
    // action starts a scan.
    scan.counts.walked = 0;
    done({});
    ASSERT_EQ(chrome.empty.actions.size(), 1u);
    chrome.empty.actions[0].slot();
    EXPECT_EQ(scan.scans_started, 1) << "Scan again";
}

TEST_F(Arrival, WarningsComeInTheirOrderAndTheCacheOneOncePerRun) {
    // Six sources of a notice are switched on together, so that the order can be read off in one
    // pass: analysed files, unread files, cloud files, folders, missing formats, cache.
    scan.worker->_cache_misses = 1500;
    scan.unread = 2;
    scan.counts.walked = 50;
    scan.counts.cloud_skipped = 3;
    scan.counts.walk_errors = 1;
    scan.counts.caps_broken = {QStringLiteral("HEIC"), QStringLiteral("RAW")};
    cache_failed = true;
    done({PhotoSet::plain({A, B})});
    ASSERT_EQ(toasts.shown.size(), 6) << toasts.shown.join(u'\n').toStdString();
    EXPECT_EQ(toasts.shown[0], "info:1,500 new/changed files were analyzed (rest from cache)");
    EXPECT_EQ(toasts.shown[1], "warning:2 files could not be read — 2 locked");
    EXPECT_TRUE(toasts.shown[2].startsWith("warning:Skipped 3 cloud-only files"));
    EXPECT_TRUE(toasts.shown[3].startsWith("warning:⚠ 1 folder could not be read"));
    EXPECT_TRUE(toasts.shown[4].startsWith("warning:⚠ HEIC, RAW unavailable"));
    EXPECT_EQ(toasts.shown[5], "warning:" + plx_i18n::tr("st_cache_unwritable"));
    toasts.shown.clear();
    done({PhotoSet::plain({A, B})});
    EXPECT_FALSE(toasts.shown.contains("warning:" + plx_i18n::tr("st_cache_unwritable")));
}

TEST_F(Arrival, ADisconnectedDriveAsksInteractiveScansAndWarnsSilentOnes) {
    scan.snapshot = {"/mnt/a", "/mnt/b", "/", "/mnt/<i>c", "/mnt/d", "/mnt/e"};
    // Five roots are gone but four are named, so /mnt/e is left out, and /mnt/b is still there.
    // "/" has an empty base name and appears as its path. The name with a tag in it must arrive
    // unchanged.
    scan.gone = {"/mnt/a", "/", "/mnt/<i>c", "/mnt/d", "/mnt/e"};
    done({PhotoSet::plain({A, B})});
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].title, "Drive disconnected during scan");
    EXPECT_TRUE(asker.asked[0].text.startsWith("A folder or drive became unavailable while scanning (a, /, <i>c, d)."))
        << "the first four base names, as they are: the box shows plain text";

    // An unattended scan has nobody to answer a question, so the same names go into a warning.
    scan.silent = true;
    done({PhotoSet::plain({A, B})});
    EXPECT_EQ(asker.asked.size(), 1u) << "no box for an unattended scan";
    EXPECT_EQ(warnings().filter(QStringLiteral("(a, /, <i>c, d)")).size(), 1);
}

TEST_F(Arrival, LargeResultNoticeStartsAboveFourThousandExtraFiles) {
    // Each pair holds one extra file, so these two sizes sit on either side of the limit: 4,000
    // stays quiet.
    for (const int pairs : {4000, 4001}) {
        ScanResult r;
        for (int i = 0; i < pairs; ++i)
            r.push_back(PhotoSet::plain({rec(QStringLiteral("/l/%1a").arg(i)), rec(QStringLiteral("/l/%1b").arg(i))}));
        toasts.shown.clear();
        done(r);
        EXPECT_EQ(toasts.shown.contains("info:" + plx_i18n::tr("t_large")), pairs > 4000) << pairs;
    }
}

TEST_F(Arrival, TheScansAiSetsAreThoseInsideOneAiSet) {
    scan.worker->ai_new_sets = std::vector<QSet<QString>>{{A->path, B->path}};
    // {B, C} shares b with the AI set but c lies outside it, so this set does not count.
    done({PhotoSet::plain({A, B}), PhotoSet::plain({B, C})});
    EXPECT_TRUE(model._ai_ran);
    EXPECT_EQ(paths(model._ai_extra_groups), QStringList{"/lib/a.jpg,/lib/b.jpg"});
    // An empty list differs from no value: no value means that the AI pass did not take place.
    scan.worker->ai_new_sets = std::vector<QSet<QString>>{};
    done({PhotoSet::plain({A, B})});
    EXPECT_TRUE(model._ai_ran) << "an AI pass that found nothing still ran";
    EXPECT_TRUE(model._ai_extra_groups->empty());
}

TEST_F(Arrival, HistoryKeepsTheLastTwentyScans) {
    for (int i = 0; i < 21; ++i) done({PhotoSet::plain({A, B})});
    ASSERT_EQ(scan.history.size(), 20u);
    for (const auto& r : scan.history)
        EXPECT_EQ(*r.as_object().find(u"dup_sets"), *r.as_object().find(u"sets"));
}

TEST_F(Arrival, TheLearnedRuleIsToldOncePerRun) {
    prefs = std::make_unique<plx_cache::PreferenceDB>(QDir::tempPath() + QStringLiteral("/prefs_arrival.db"));
    const auto sharp = rec("/p/sharp", 100, 90.0), soft = rec("/p/soft", 100, 10.0);
    // One decision: the sharp copy was kept over the soft one. Their sizes are equal, so size
    // cannot explain the choice.
    prefs->record(*sharp, {soft});
    done({PhotoSet::plain({A, B})});
    const QStringList told = toasts.shown.filter(QStringLiteral("info:Your most-used keep rule: "));
    ASSERT_EQ(told.size(), 1) << toasts.shown.join(u'\n').toStdString();
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("(1/1 decisions)"))) << told[0].toStdString();
    done({PhotoSet::plain({A, B})});
    EXPECT_EQ(toasts.shown.filter(QStringLiteral("Your most-used keep rule")).size(), 1);
}

// ---- Review store ----------------------------------------------------------------------

TEST_F(Arrival, ReviewStateComesBackOnlyForSetsWhoseMembersAreUnchanged) {
    FakeSetCard first(PhotoSet::plain({A, B, C}));
    first.reviewed = first.collapsed = true;
    first.sort_col = QStringLiteral("size");
    first.sort_desc = true;
    first.chosen = true;
    first.files[1]->best = true;
    // Asking for the entry creates it. It is filed under a key made from the members, so another
    // card with the same files finds it.
    ctl->_review_entry(&first)->reviewed = true;
    ctl->_review_entry(&first)->collapsed = true;
    ctl->_remember_sort(&first);
    ctl->_remember_keeper(&first);

    // Another order, another label and an unnormalised path: the entry is still found, because
    // none of these changes the key. The user's keeper b is at index 1, the rule's pick c at 0.
    FakeSetCard rebuilt(PhotoSet::related({C, rec("/lib/./b.jpg"), A}, QStringLiteral("unverified")));
    rebuilt.files[0]->best = true;   // the keep rule's pick
    ctl->_apply_review_state(&rebuilt);
    EXPECT_TRUE(rebuilt.reviewed);
    EXPECT_TRUE(rebuilt.collapsed);
    EXPECT_EQ(rebuilt.sort_col, "size");
    EXPECT_TRUE(rebuilt.sort_desc);
    EXPECT_FALSE(rebuilt.files[0]->best);
    EXPECT_TRUE(rebuilt.files[1]->best) << "the user's keeper, found by its normalised path";
    EXPECT_TRUE(rebuilt.chosen);
    EXPECT_FALSE(ctl->_suppress_collapse_scroll) << "given back";

    // Two of the three members give a different key, so the stored entry does not match.
    FakeSetCard shrunk(PhotoSet::plain({A, B}));
    shrunk.files[0]->best = true;
    ctl->_apply_review_state(&shrunk);
    EXPECT_FALSE(shrunk.reviewed || shrunk.collapsed || shrunk.sort_col);
    EXPECT_TRUE(shrunk.files[0]->best) << "a set that lost a member starts afresh";
    EXPECT_EQ(ctl->_review_entry(&shrunk, false), nullptr) << "looking up creates nothing";
}

TEST_F(Arrival, NoChosenKeeperDiffersFromAnEmptyOne) {
    FakeSetCard card(PhotoSet::plain({A, B}));
    card.chosen = false;
    ctl->_remember_keeper(&card);
    ctl->_remember_sort(&card);
    ASSERT_NE(ctl->_review_entry(&card, false), nullptr);
    EXPECT_FALSE(ctl->_review_entry(&card, false)->keep) << "no keeper chosen: no keep";
    EXPECT_FALSE(ctl->_review_entry(&card, false)->sort);

    // The same members and so the same entry as card. With no stored keep, applying it must leave
    // the rule's pick alone.
    FakeSetCard rule_pick(PhotoSet::plain({A, B}));
    rule_pick.files[0]->best = true;
    ctl->_apply_review_state(&rule_pick);
    EXPECT_TRUE(rule_pick.files[0]->best) << "the keep rule's keeper stays";

    // An empty list means that the user wants no keeper, unlike no value, which leaves the
    // decision to the rule.
    card.chosen = true;   // chosen, then every keeper dropped
    ctl->_remember_keeper(&card);
    ASSERT_TRUE(ctl->_review_entry(&card, false)->keep);
    EXPECT_TRUE(ctl->_review_entry(&card, false)->keep->isEmpty());
    ctl->_apply_review_state(&rule_pick);
    EXPECT_FALSE(rule_pick.files[0]->best) << "a stored empty keep clears every keeper flag";
    EXPECT_FALSE(rule_pick.chosen);

    // Drops the stored keep, even an empty one, while the entry itself remains.
    model._drop_stored_keepers();
    EXPECT_FALSE(ctl->_review_entry(&card, false)->keep);
    ctl->_remember_keeper(nullptr);   // a card that is gone
    EXPECT_EQ(ctl->_review_entry(nullptr), nullptr);
}

TEST(ResultChrome, NamesInTheHeroAndTheEmptyStateStayPlainText) {
    HeroBlock hero;
    // Paths and file names may contain what looks like markup. A Qt label guesses the format
    // unless one is set, and would then hide the tags.
    hero.set_texts(QStringLiteral("<b>bold</b>"), QStringLiteral("<i>/lib/x</i>"));
    EmptyStateBlock empty;
    empty.show_state({QStringLiteral("warn"), QStringLiteral("<b>a</b>"), QStringLiteral("<u>b</u>"),
                      {{QStringLiteral("Tom & Jerry"), QStringLiteral("plus"), [] {}}}});
    for (QWidget* w : {static_cast<QWidget*>(&hero), static_cast<QWidget*>(&empty)})
        for (const QLabel* label : w->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(hero.headline(), "<b>bold</b>");
    ASSERT_EQ(empty.buttons().size(), 1u);
    // A single & in a button's text marks the next character as a shortcut, so it has to be
    // doubled to be shown.
    EXPECT_EQ(empty.buttons()[0]->text(), "Tom && Jerry") << "no mnemonic eaten";
}
