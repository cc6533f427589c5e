// Refined results entering the set model, asked for and automatic: sets
// withdrawn, split, all confirmed, turned unsure and none confirmed; files
// removed meanwhile; results of another worker and a parked result; the
// status notice's length rule; forgetting marks everywhere they live; and
// the removal guard for a set whose staying copy has vanished.

#include "refine_fakes.h"
#include "review_fakes.h"

#include "i18n/i18n.h"
#include "pipeline/deep_analyze_worker.h"
#include "support/widget_application.h"
#include "ui/review/arrival.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

// Each file counts 100 bytes, which makes the byte sums below easy to check: two files are 200,
// four extras 400.
PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

class Deep : public ::testing::Test {
protected:
    Deep() {
        plx_i18n::set_language(QStringLiteral("en"));
        for (int i = 0; i < 40; ++i) files.push_back(rec(QStringLiteral("/d/%1.jpg").arg(i)));
        // The worker object is made but not run. The tests play its part by handing results to the
        // done handlers or by emitting its signals.
        rig.deep->start_worker = [](plx_workers::DeepAnalyzeWorker*) {};
        rig.deep->save_deep = [this](const PhotoList& records) { saved += int(records.size()); };
    }
    // Sets of consecutive files: sizes {2, 3} make {0,1} and {2,3,4}.
    ScanResult sets(std::initializer_list<int> sizes, int from = 0) {
        ScanResult out;
        for (int n : sizes) {
            // The sets share the records in files, so a "before" and an "after" built by separate
            // calls speak of the same files. The sizes plus the starting offset must stay within
            // the 40 records.
            out.push_back(PhotoSet::plain(PhotoList(files.begin() + from, files.begin() + from + n)));
            from += n;
        }
        return out;
    }
    // Sets the model alone. A test that needs cards has to render and finish the page itself.
    void show(const ScanResult& s) {
        rig.model.current_groups = share_sets(s);
        rig.model._dup_groups = rig.model.current_groups;
    }
    // Starts a requested check (its worker made, not run).
    void start() {
        // Emptied first, so the notice of the start is at index 0. The assertion below ends this
        // helper but not the test that called it.
        rig.toasts.shown.clear();
        rig.deep->_start_deep_analyze();
        ASSERT_FALSE(rig.deep->_deep_worker.isNull());
    }
    RefineRig rig;
    PhotoList files;
    int saved = 0;
};

// In the first case ten pairs become eight: files 16 to 19 are in no set any more, and two sets
// count as false positives. In the second, a set of four splits into two pairs; all six files are
// still in sets, so the notice speaks of no removal.
TEST_F(Deep, RequestedRefineStatesWhatItWithdrew) {
    struct Case {
        std::initializer_list<int> before, after;
        const char* toast;
    };
    const Case cases[] = {
        {{2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
         "info:Deep analysis done — 8 confirmed groups (2 false positives removed)"},
        {{4, 2}, {2, 2, 2}, "info:Deep analysis done — 3 confirmed groups"},
    };
    for (const Case& c : cases) {
        show(sets(c.before));
        start();
        EXPECT_TRUE(rig.toasts.shown.value(0).startsWith(QStringLiteral("info:Deep analyzing "))) << rig.toasts.shown.value(0).toStdString();
        EXPECT_EQ(rig.host.deep_text, QStringLiteral("🔬 Analyzing…"));
        rig.toasts.shown.clear();
        rig.deep->_on_deep_done(rig.deep->current_ticket(), sets(c.after));
        EXPECT_EQ(rig.toasts.shown, QStringList{QString::fromUtf8(c.toast)});
        EXPECT_EQ(rig.model.current_groups->size(), sets(c.after).size());
        EXPECT_EQ(rig.host.deep_text, QStringLiteral("🔬 Deep"));
        EXPECT_TRUE(rig.host.deep_enabled);
        EXPECT_FALSE(rig.model._regroup_edges);
        // Drops the old worker, so that the next pass through start() shows that a new one was
        // made.
        rig.deep->_deep_worker.clear();
    }
    // Counts over both cases; that records were handed over for saving matters here, not how many.
    EXPECT_GT(saved, 0);
}

TEST_F(Deep, AResultOfAnotherWorkerOrDuringAScanIsIgnored) {
    show(sets({2, 3}));
    start();
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info:Deep analyzing 5 photos in 2 groups…")});
    // The ticket ties a result to the check that asked for it. A second start makes this one
    // stale, so its result must not replace the two sets on show.
    const std::uint64_t first = rig.deep->current_ticket();
    rig.deep->_deep_worker.clear();
    start();
    rig.deep->_on_deep_done(first, sets({2}));
    EXPECT_EQ(rig.model.current_groups->size(), 2u);
    // Now the ticket is the current one, so the running scan is the sole reason for the result to
    // be ignored.
    rig.scan.scanning = true;
    rig.deep->_on_deep_done(rig.deep->current_ticket(), sets({2}));
    EXPECT_EQ(rig.model.current_groups->size(), 2u);
}

TEST_F(Deep, AParkedResultIsAppliedWhenReplayedAfterItsWorkerWent) {
    show(sets({2, 2}));
    start();
    // A result that comes in during a deletion is held back, so the model keeps its two sets until
    // the replay.
    rig.model._deleting = true;
    rig.deep->_on_deep_done(rig.deep->current_ticket(), sets({2}));
    EXPECT_EQ(rig.model.current_groups->size(), 2u);
    // The worker is gone before the replay, so the parked result can't depend on the worker
    // pointer to be accepted.
    rig.deep->_deep_worker.clear();
    rig.model._deleting = false;
    rig.model._replay_parked_results();
    EXPECT_EQ(rig.model.current_groups->size(), 1u);
}

TEST_F(Deep, FilesRemovedWhileItRanDoNotComeBack) {
    show(sets({3}));
    start();
    // The check started with three files and still reports all three. The removed one has to be
    // filtered from the result, which leaves a set of two.
    rig.model._removed_paths = {files[2]->path};
    rig.deep->_on_deep_done(rig.deep->current_ticket(), sets({3}));
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ((*rig.model.current_groups)[0]->members, (PhotoList{files[0], files[1]}));
}

// Pins the limit from both sides: 59 characters are shown and 60 are not.
TEST_F(Deep, OnlyShortStatusTextsBecomeNotices) {
    show(sets({2}));
    start();
    rig.toasts.shown.clear();
    emit rig.deep->_deep_worker->status(QString(59, u'x'));
    emit rig.deep->_deep_worker->status(QString(60, u'y'));
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info:") + QString(59, u'x')});
}

// The result equals what is on show, so marks in both sets survive, nothing is recorded as a false
// positive and the pending state ends.
TEST_F(Deep, AutomaticRefineThatChangesNothingKeepsEveryMark) {
    show(sets({2, 3}));
    rig.model._marks_all = {files[1]->path, files[4]->path};
    rig.deep->_on_auto_deep_done(sets({2, 3}));
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info:Deep analysis confirmed all 2 groups")});
    EXPECT_EQ(rig.model._marks_all.size(), 2);
    EXPECT_FALSE(rig.host.deep_pending);
    EXPECT_TRUE(rig.model._false_positive_infos.empty());
}

// Set 2 holds files 2 to 4 and comes back with the same members under the label "unverified". Its
// mark on file 3 must go from the model, the overrides and the card, while file 1 in the untouched
// set 1 keeps its own.
TEST_F(Deep, ASetTurnedUnsureLosesItsMarksEverywhere) {
    show(sets({2, 3}));
    rig.render->_render_all();
    rig.finish_page();
    FileCardView* ticked = rig.card(2)->file_card_views()[1];
    ticked->set_selected(true);
    rig.model._marks_all = {files[1]->path, files[3]->path};
    rig.model._auto_overrides.insert(files[3]->path, true);
    ScanResult after = sets({2});
    after.push_back(PhotoSet::related(PhotoList(files.begin() + 2, files.begin() + 5), QStringLiteral("unverified"), {}));
    rig.deep->_on_auto_deep_done(after);
    EXPECT_EQ(rig.model._marks_all, QSet<QString>{files[1]->path});
    EXPECT_TRUE(rig.model._auto_overrides.isEmpty());
    EXPECT_FALSE(ticked->is_selected());
}

// File 3 is marked in three places: the slot's selection, the marks still to be restored and the
// automatic marks. All three are cleared, but the slot's mark is not part of the returned count.
// The slot's byte sum has to follow its selection, from 200 down to 100.
TEST_F(Deep, ForgettingMarksReachesSlotsAndOwedMarks) {
    show(sets({2, 2}));
    VirtSlot slot;
    slot.group = (*rig.model.current_groups)[1];
    slot.sel = {files[2], files[3]};
    slot.sel_bytes = 200;
    rig.render->_virt_slots[2] = slot;
    rig.render->_marks_to_restore = {files[0]->path, files[3]->path};
    rig.model._auto_tail_marks = {files[3]->path};
    const int gone = _forget_marks_of(rig.model, *rig.render, {files[3]->path, QString()});
    EXPECT_EQ(gone, 2);   // the owed mark and the automatic one
    EXPECT_EQ(rig.render->_virt_slots[2].sel, PhotoList{files[2]});
    EXPECT_EQ(rig.render->_virt_slots[2].sel_bytes, 100);
    EXPECT_EQ(rig.render->_marks_to_restore, QSet<QString>{files[0]->path});
    EXPECT_EQ(_forget_marks_of(rig.model, *rig.render, {}), 0);
}

// The two plain pairs become false positives, which gives two sets and four file entries. The
// "burst" pair leaves the list too but is not counted, since its label makes no claim that the
// files are duplicates.
TEST_F(Deep, ARefineThatConfirmsNothingRulesOutEveryClaim) {
    ScanResult before = sets({2, 2});
    before.push_back(PhotoSet::related({files[10], files[11]}, QStringLiteral("burst"), {}));
    show(before);
    start();
    rig.deep->_on_deep_done(rig.deep->current_ticket(), {});
    EXPECT_TRUE(rig.model.current_groups->empty());
    EXPECT_EQ(rig.model._false_positive_infos.size(), 4u);
    EXPECT_EQ(rig.model._false_positive_sets->size(), 2u);
    EXPECT_EQ(rig.chrome.hero.value(0), QStringLiteral("No matches"));
    EXPECT_FALSE(rig.host.deep_enabled);
}

// Files 4 and 5 lose their set, so one false positive is stated twice: in the notice and in the
// text added to the headline.
TEST_F(Deep, AutomaticRefineStatesTheFalsePositives) {
    show(sets({2, 2, 2}));
    rig.deep->_on_auto_deep_done(sets({2, 2}));
    EXPECT_EQ(rig.toasts.shown,
              QStringList{QStringLiteral("info:Auto deep analysis: 1 false positive removed — 2 confirmed groups")});
    EXPECT_EQ(rig.host.hero_extra, QStringLiteral("  ·  1 false positive removed"));
}

// The scan history records the scan as it ends: the sets and time after its
// own double-check, not the figures from before it.
TEST_F(Deep, TheScanHistoryRecordsTheFiguresAfterTheAutomaticCheck) {
    FakeRender render{rig.log};
    ArrivalHosts ah;
    ah.model = &rig.model;
    ah.chrome = &rig.chrome;
    ah.scan = &rig.scan;
    ah.automation = &rig.automation;
    ah.render = &render;
    ah.toasts = &rig.toasts;
    // Both clocks are fixed, so the record does not depend on when the test runs.
    ah.now_local = [] { return QDateTime(QDate(2026, 12, 15), QTime(20, 5)); };
    ah.epoch_now = [] { return 1'765'000'000.0; };
    ArrivalController arrival(ah);
    arrival.wire_scan_worker(rig.scan.worker.get());
    // The scan runs from 10 to 61. The later check ends at 118, so the elapsed time in the record
    // has to grow to 118 - 10 = 108 seconds.
    rig.scan.start = 10.0;
    rig.scan.now = 61.0;
    emit rig.scan.worker->done(sets({3, 2, 2}));
    ASSERT_EQ(rig.scan.history.size(), 1u);
    // Held by reference on purpose: the later expectations read the same record, so they pass if
    // the check restates it in place and not if it adds another.
    const plx_json::Object& r = rig.scan.history[0].as_object();
    EXPECT_EQ(r.find(u"sets")->to_int64(), 3);

    rig.scan.now = 118.0;   // the check split the first set and took a second
    // Four pairs have one extra file each, hence four duplicates and 4 × 100 = 400 bytes.
    rig.deep->_on_auto_deep_done(sets({2, 2, 2, 2}, 0));
    EXPECT_EQ(r.find(u"sets")->to_int64(), 4);
    EXPECT_EQ(r.find(u"dup_sets")->to_int64(), 4);
    EXPECT_EQ(r.find(u"duplicates_found")->to_int64(), 4);
    EXPECT_EQ(r.find(u"bytes")->to_int64(), 400);
    EXPECT_DOUBLE_EQ(*r.find(u"elapsed")->to_double(), 108.0);

    // Only the scan's own check restates its record, once.
    rig.deep->_on_auto_deep_done(sets({2}));
    EXPECT_EQ(r.find(u"sets")->to_int64(), 4);
}

// One file is ticked in each set. With file 1 gone from disk, removing file 0 would leave set 1
// without a copy, so that tick is dropped and the user is told. Set 2 still has file 3 and goes
// ahead.
TEST_F(Deep, TheRemovalGuardLeavesASetWhoseOtherCopyVanished) {
    show(sets({2, 2}));
    rig.render->_render_all();
    rig.finish_page();
    std::vector<FileCardView*> selected = {rig.card(1)->file_card_views()[0], rig.card(2)->file_card_views()[0]};
    for (FileCardView* f : selected) f->set_selected(true);
    const QString vanished = files[1]->path;   // set 1's staying copy
    rig.deep->exists = [&](const QString& p) { return p != vanished; };
    const auto kept = rig.deep->_drop_sets_with_no_survivor_on_disk(selected, false);
    EXPECT_EQ(kept, std::vector<FileCardView*>{selected[1]});
    EXPECT_FALSE(selected[0]->is_selected());
    EXPECT_EQ(rig.toasts.shown,
              QStringList{QStringLiteral("warning:1 set was left out — the only copy that would remain is no longer on disk.")});
    // With the second argument true the guard hands the list back as given, the file of set 1
    // included.
    EXPECT_EQ(rig.deep->_drop_sets_with_no_survivor_on_disk(selected, true), selected);
}

}  // namespace
