// The strength slider's label, hint and Apply, and regroup runs on the real
// worker with its grouping faked: a second Apply, Stop, what a result keeps
// out and forgets, a regroup started by undo, an empty result, the
// digests the worker computed adopted once it has finished, and sets made
// again off the GUI thread when the lists changed while the worker ran.

#include "refine_fakes.h"

#include "core/digest.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"

#include <QCryptographicHash>
#include <QThread>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;

namespace {

PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

// What the faked grouping answers at each strength, and a gate that holds a
// run until it is opened (or the run is aborted).
struct FakeGrouping {
    std::mutex lock;
    std::map<int, ScanResult> answers;
    std::atomic<bool> gate_open{true};
    std::atomic<int> runs{0};
    QString digest_path;   // a digest this run computes
    QString progress;      // a status text this run sends
    std::atomic<long long> memo_seen{-1};   // the digests the run was given
};

class Regroup : public ::testing::Test {
protected:
    Regroup() {
        plx_i18n::set_language(QStringLiteral("en"));
        for (const char* p : {"/r/a.jpg", "/r/b.jpg", "/r/c.jpg", "/r/d.jpg"}) files.push_back(rec(QString::fromLatin1(p)));
        rig.model.scanned_infos = std::make_shared<const PhotoList>(files);
        rig.model._applied_sim = 90;
        rig.scan.slider = 90;
        auto g = grouping;
        plx_workers::RegroupHooks& h = rig.regroup->hooks;
        h.has_arrays = false;
        h.available_ram_gb = [] { return 8.0; };
        h.filter = [](ScanResult r) { return r; };
        h.build_groups = [g](const PhotoList&, double sim, bool, bool, plx_grouping::Md5Cache* memo,
                             const plx_grouping::AbortCallback& aborted, const plx_grouping::StatusCallback& say,
                             std::optional<double>, const QSet<QString>*, bool, QSet<QString>*) {
            ++g->runs;
            if (say && !g->progress.isEmpty()) say(g->progress);
            g->memo_seen = memo ? memo->size() : -1;
            while (!g->gate_open && !aborted()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (memo && !g->digest_path.isEmpty())
                memo->insert(g->digest_path, plx_const::Digest::from_hex(QStringLiteral("0123456789abcdef0123456789abcdef")).value());
            std::lock_guard hold(g->lock);
            return g->answers[int(sim)];
        };
    }
    ScanResult sets(std::initializer_list<std::initializer_list<int>> shape) {
        ScanResult out;
        for (const auto& s : shape) {
            PhotoList m;
            for (int i : s) m.push_back(files[std::size_t(i)]);
            out.push_back(PhotoSet::plain(m));
        }
        return out;
    }
    void answer(int sim, ScanResult r) {
        std::lock_guard hold(grouping->lock);
        grouping->answers[sim] = std::move(r);
    }
    // Waits until the current worker has ended and is gone, and its sets are in.
    bool settled() {
        QPointer<plx_workers::RegroupWorker> worker = rig.regroup->regroup_worker;
        return rig.wait_for([&] { return worker.isNull() && !rig.regroup->sets_pending(); });
    }
    // Holds each preparation of the sets on its thread until opened, and
    // counts them and those run on the GUI thread.
    struct PrepareGate {
        std::atomic<bool> open{true};
        std::atomic<int> started{0}, on_gui{0};
    };
    std::shared_ptr<PrepareGate> hold_preparations() {
        auto gate = std::make_shared<PrepareGate>();
        gate->open = false;
        rig.regroup->before_prepare = [gate, gui = QCoreApplication::instance()->thread()] {
            ++gate->started;
            if (QThread::currentThread() == gui) ++gate->on_gui;
            while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        return gate;
    }
    int baselines() const { return int(rig.log.calls.filter(QStringLiteral("baseline(")).size()); }
    static PhotoList members_of(const SetListPtr& list, std::size_t i) { return (*list)[i]->members; }
    RefineRig rig;
    PhotoList files;
    std::shared_ptr<FakeGrouping> grouping = std::make_shared<FakeGrouping>();
};

TEST_F(Regroup, SliderLabelsHintAndApply) {
    const std::pair<int, const char*> labels[] = {{82, "Loose · 82%"}, {83, "Balanced · 83%"},
                                                  {92, "Balanced · 92%"}, {93, "Strict · 93%"}};
    for (const auto& [value, text] : labels) EXPECT_EQ(strength_label(value), QString::fromUtf8(text));

    const struct {
        int slider;
        bool scanning;
        std::optional<int> applied;
        bool apply;
        bool hint;
    } rows[] = {
        {90, false, 90, false, false}, {85, false, 90, true, true},  {88, false, 90, true, false},
        {85, true, 90, false, true},   {90, false, std::nullopt, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slider);
        rig.scan.slider = row.slider;
        rig.scan.scanning = row.scanning;
        rig.model._applied_sim = row.applied;
        rig.regroup->_on_strength_changed(row.slider);
        EXPECT_EQ(rig.host.apply_visible, row.apply);
        EXPECT_EQ(rig.host.slow_hint.isEmpty(), !row.hint);
    }
    rig.host.slow_matching = false;
    rig.regroup->_sync_slow_hint();
    EXPECT_TRUE(rig.host.slow_hint.isEmpty());
}

TEST_F(Regroup, ABusyPassMakesApplyWait) {
    rig.host.busy = true;
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info:Wait for the current pass to finish (or press Stop)")});
    EXPECT_TRUE(rig.regroup->regroup_worker.isNull());
    EXPECT_FALSE(rig.regroup->_pending_sim);
}

TEST_F(Regroup, ASecondApplyAbortsTheFirstAndOnlyItsResultIsApplied) {
    answer(85, sets({{0, 1}}));
    answer(80, sets({{0, 1, 2}}));
    grouping->gate_open = false;
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(rig.wait_for([&] { return grouping->runs == 1; }));
    EXPECT_EQ(rig.host.note, QStringLiteral("Re-grouping at 85%…"));
    EXPECT_TRUE(rig.bar.held);
    grouping->gate_open = true;
    rig.scan.slider = 80;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(settled());
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ((*rig.model.current_groups)[0]->size(), 3u);
    EXPECT_EQ(rig.model._applied_sim, 80);
    EXPECT_FALSE(rig.regroup->_pending_sim);
    EXPECT_FALSE(rig.bar.held);
    EXPECT_TRUE(rig.host.note.isEmpty());
    EXPECT_EQ(rig.host.search_cleared, 1);
}

// The run's progress shows on the status line while it runs, and no longer
// once its sets are in.
TEST_F(Regroup, TheRunsProgressLeavesTheStatusLineWithTheRun) {
    answer(85, sets({{0, 1}}));
    grouping->progress = QStringLiteral("Building fast-regroup index… 0/4");
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(settled());
    const QStringList statuses = rig.log.calls.filter(QStringLiteral("status("));
    ASSERT_GE(statuses.size(), 2);
    EXPECT_TRUE(statuses.contains(QStringLiteral("status(Building fast-regroup index… 0/4)")));
    EXPECT_EQ(statuses.last(), QStringLiteral("status()"));
}

TEST_F(Regroup, StopLeavesTheSetsAndTheAppliedStrength) {
    const SetListPtr shown = share_sets(sets({{0, 1}}));
    rig.model.current_groups = shown;
    answer(85, sets({{2, 3}}));
    grouping->gate_open = false;
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(rig.wait_for([&] { return grouping->runs == 1; }));
    rig.bar.cancelled = true;
    rig.regroup->_regroup_check_stop();
    EXPECT_EQ(rig.host.sub, QStringLiteral("Stopping…"));
    EXPECT_FALSE(rig.regroup->_pending_sim);
    EXPECT_TRUE(rig.host.apply_visible);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.model.current_groups, shown);
    EXPECT_EQ(rig.model._applied_sim, 90);
}

TEST_F(Regroup, AResultKeepsRemovedAndRuledOutFilesOutAndForgetsMarksOfChangedSets) {
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    rig.model._marks_all = {files[1]->path, files[3]->path};
    rig.model._removed_paths = {files[0]->path};
    rig.model._false_positive_infos = {files[2]};
    // {a,b,c} loses a (removed) and c (ruled out): {b} is too small.
    // {c,d} and {b,d}: c is ruled out, so only {b,d} is shown.
    answer(90, sets({{0, 1, 2}, {1, 3}}));
    rig.regroup->_do_regroup();   // as undo starts it: the applied strength
    ASSERT_TRUE(settled());
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ((*rig.model.current_groups)[0]->members, (PhotoList{files[1], files[3]}));
    EXPECT_EQ(rig.model._applied_sim, 90);
    // Both earlier sets changed: their marks are gone.
    EXPECT_TRUE(rig.model._marks_all.isEmpty());
    EXPECT_TRUE(rig.log.calls.contains(QStringLiteral("baseline(1)")));
}

TEST_F(Regroup, ListsChangedWhileTheWorkerRanAreTheOnesTheResultKeepsOut) {
    // The sets are made ready on the worker's thread with the lists of the
    // start; a file removed meanwhile must still stay out.
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    answer(90, sets({{0, 1}, {2, 3}}));
    grouping->gate_open = false;
    rig.regroup->_do_regroup();
    ASSERT_TRUE(rig.wait_for([&] { return grouping->runs == 1; }));
    rig.model._removed_paths = {files[3]->path};
    grouping->gate_open = true;
    ASSERT_TRUE(settled());
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ((*rig.model.current_groups)[0]->members, (PhotoList{files[0], files[1]}));

    // Nothing changed meanwhile: the sets made on the worker's thread are
    // the ones shown, and they are those the GUI thread would make.
    const RegroupInputs inputs = rig.regroup->current_inputs();
    const RegroupPreparedPtr ready = prepare_regrouped(inputs, sets({{0, 1, 3}, {2, 3}}));
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1, 3}, {2, 3}}), ready);
    EXPECT_EQ(rig.model.current_groups, ready->after);
    const SetListPtr made_there = rig.model.current_groups;
    rig.model.current_groups = inputs.before;
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1, 3}, {2, 3}}));
    ASSERT_TRUE(settled());
    ASSERT_EQ(rig.model.current_groups->size(), made_there->size());
    for (std::size_t i = 0; i < made_there->size(); ++i)
        EXPECT_EQ((*rig.model.current_groups)[i]->members, (*made_there)[i]->members);
}

TEST_F(Regroup, AnEmptyResultShowsNoMatches) {
    rig.model.current_groups = share_sets(sets({{0, 1}}));
    answer(85, {});
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(rig.model.current_groups->empty());
    EXPECT_EQ(rig.chrome.empty.icon, QStringLiteral("search"));
    EXPECT_EQ(rig.chrome.hero, (QStringList{QStringLiteral("No matches"), QStringLiteral("Nothing matches at this strength.")}));
    EXPECT_EQ(rig.host.teardowns, 1);
}

TEST_F(Regroup, TheWorkersDigestsAreAdoptedOnlyOnceItHasFinished) {
    // A text that is no digest is left out of the worker's copy.
    rig.model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{files[0]->path, QStringLiteral("ffffffffffffffffffffffffffffffff")},
                                {files[2]->path, QStringLiteral("not a digest")}});
    const auto given = rig.model.scanned_md5;
    grouping->digest_path = files[1]->path;
    answer(90, sets({{0, 1}}));
    rig.regroup->_do_regroup();
    // The worker writes into a memo of its own, never the window's list.
    EXPECT_EQ(rig.model.scanned_md5, given);
    ASSERT_TRUE(settled());
    EXPECT_EQ(grouping->memo_seen.load(), 1);
    EXPECT_EQ(rig.model._md5_of(files[1]->path), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(rig.model._md5_of(files[0]->path), QStringLiteral("ffffffffffffffffffffffffffffffff"));
    EXPECT_EQ(rig.model._md5_of(files[2]->path), QStringLiteral("not a digest"));
    EXPECT_EQ(given->size(), 2u);
}

}  // namespace

namespace {

TEST_F(Regroup, DigestsComputedWhileTheListWasReplacedGoOntoTheNewList) {
    rig.model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{files[0]->path, QStringLiteral("ffffffffffffffffffffffffffffffff")}});
    grouping->digest_path = files[1]->path;
    grouping->gate_open = false;
    answer(90, sets({{0, 1}}));
    rig.regroup->_do_regroup();
    ASSERT_TRUE(rig.wait_for([&] { return grouping->runs.load() == 1; }));
    // A removal, say, gives the model another list while the run goes on.
    const auto replaced = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{files[3]->path, QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee")}});
    rig.model.scanned_md5 = replaced;
    grouping->gate_open = true;
    ASSERT_TRUE(settled());
    EXPECT_EQ(rig.model._md5_of(files[1]->path), QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(rig.model._md5_of(files[3]->path), QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"));
    EXPECT_EQ(replaced->size(), 1u);
}

}  // namespace

namespace {

TEST_F(Regroup, ListsChangedWhileTheWorkerRanAreMadeIntoTheSetsOffTheGuiThread) {
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    rig.model._marks_all = {files[1]->path, files[3]->path};
    answer(85, sets({{0, 1}, {2, 3}}));
    grouping->gate_open = false;
    const auto gate = hold_preparations();
    rig.scan.slider = 85;
    rig.regroup->_apply_strength();
    ASSERT_TRUE(rig.wait_for([&] { return grouping->runs == 1; }));
    // A removal meanwhile takes d out: {c,d} changes, {a,b} does not.
    rig.model._removed_paths = {files[3]->path};
    const SetListPtr before = rig.model.current_groups;
    grouping->gate_open = true;
    ASSERT_TRUE(rig.wait_for([&] { return gate->started == 1; }));
    // Until its sets are in, the run is still busy: its bar, Stop and note
    // stay, the strength is not applied and the list on show stays.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(rig.regroup->sets_pending());
    EXPECT_TRUE(rig.bar.held);
    EXPECT_EQ(rig.host.note, QStringLiteral("Re-grouping at 85%…"));
    EXPECT_EQ(rig.model._applied_sim, 90);
    EXPECT_EQ(rig.model.current_groups, before);
    gate->open = true;
    ASSERT_TRUE(settled());
    EXPECT_EQ(gate->on_gui.load(), 0);
    EXPECT_EQ(gate->started.load(), 1);
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ(members_of(rig.model.current_groups, 0), (PhotoList{files[0], files[1]}));
    EXPECT_EQ(rig.model._applied_sim, 85);
    EXPECT_FALSE(rig.bar.held);
    EXPECT_TRUE(rig.host.note.isEmpty());
    // d's set changed: its mark is forgotten; b's set did not.
    EXPECT_EQ(rig.model._marks_all, QSet<QString>{files[1]->path});
}

TEST_F(Regroup, ListsChangedAgainWhileTheSetsWereMadeAreMadeOnceMore) {
    rig.model.current_groups = share_sets(sets({{0, 1, 2}, {2, 3}}));
    const auto gate = hold_preparations();
    // The worker's sets arrive after a removal took d out.
    rig.model._removed_paths = {files[3]->path};
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1, 2}, {2, 3}}));
    ASSERT_TRUE(rig.wait_for([&] { return gate->started == 1; }));
    // ... and another removal takes a out while they are made.
    rig.model._removed_paths.insert(files[0]->path);
    gate->open = true;
    ASSERT_TRUE(settled());
    EXPECT_EQ(gate->started.load(), 2);
    EXPECT_EQ(gate->on_gui.load(), 0);
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ(members_of(rig.model.current_groups, 0), (PhotoList{files[1], files[2]}));
    EXPECT_EQ(baselines(), 1);
}

TEST_F(Regroup, SetsMadeForARunNoLongerCurrentAreIgnored) {
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    rig.model._removed_paths = {files[3]->path};
    answer(85, sets({{0, 1, 2}}));
    // A clear of the results, or a newer regroup, while the stale run's sets
    // are being made.
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer);
        rig.log.calls.clear();
        const auto gate = hold_preparations();
        ASSERT_TRUE(rig.regroup->_regroup_bar_begin());
        rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1}, {2, 3}, {0, 3}}));
        ASSERT_TRUE(rig.wait_for([&] { return gate->started == 1; }));
        if (newer) {
            grouping->gate_open = false;
            rig.scan.slider = 85;
            rig.regroup->_apply_strength();
            EXPECT_FALSE(rig.regroup->sets_pending());
            // Its lists change while it runs too: its sets are made on the
            // same thread, after the stale ones.
            ASSERT_TRUE(rig.wait_for([&] { return grouping->runs == 1; }));
            rig.model._removed_paths.insert(QStringLiteral("/r/elsewhere.jpg"));
            grouping->gate_open = true;
        } else {
            EXPECT_TRUE(rig.regroup->_abort_regroup());
            EXPECT_FALSE(rig.regroup->sets_pending());
            EXPECT_FALSE(rig.bar.held);
            // A later delivery, made after the stale one on the same thread,
            // tells when the stale one has been handed back.
            rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1, 2}}));
        }
        gate->open = true;
        ASSERT_TRUE(settled());
        EXPECT_EQ(gate->started.load(), 2);
        // Only the current run's sets were shown.
        EXPECT_EQ(baselines(), 1);
        ASSERT_EQ(rig.model.current_groups->size(), 1u);
        EXPECT_EQ(members_of(rig.model.current_groups, 0), (PhotoList{files[0], files[1], files[2]}));
        rig.regroup->before_prepare = nullptr;
    }
}

TEST_F(Regroup, SetsThatCannotBeMadeEndTheRunAndKeepTheListOnShow) {
    // Out of memory while the sets are made off the GUI thread: the run
    // ends, nothing escapes the pool's thread, and the list on show stays.
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    const SetListPtr shown = rig.model.current_groups;
    rig.model._removed_paths = {files[3]->path};
    ASSERT_TRUE(rig.regroup->_regroup_bar_begin());
    rig.regroup->before_prepare = [] { throw std::bad_alloc(); };
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1}, {2, 3}}));
    EXPECT_TRUE(rig.regroup->sets_pending());
    ASSERT_TRUE(rig.wait_for([&] { return !rig.regroup->sets_pending(); }));
    EXPECT_EQ(rig.model.current_groups, shown);
    EXPECT_FALSE(rig.bar.held);
    EXPECT_EQ(baselines(), 0);
    rig.regroup->before_prepare = nullptr;
}

TEST_F(Regroup, TheControllerGoingWaitsForTheSetsBeingMade) {
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    const SetListPtr shown = rig.model.current_groups;
    rig.model._removed_paths = {files[3]->path};
    const auto gate = hold_preparations();
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1}, {2, 3}}));
    ASSERT_TRUE(rig.wait_for([&] { return gate->started == 1; }));
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate->open = true;
    });
    rig.regroup.reset();
    opener.join();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(rig.model.current_groups, shown);
}

}  // namespace

namespace {

TEST_F(Regroup, SetsParkedDuringARemovalAreMadeOffTheGuiThreadWhenItEnds) {
    rig.model.current_groups = share_sets(sets({{0, 1}, {2, 3}}));
    const SetListPtr shown = rig.model.current_groups;
    const auto gate = hold_preparations();
    gate->open = true;
    rig.model._removing = true;
    const RegroupPreparedPtr ready = prepare_regrouped(rig.regroup->current_inputs(), sets({{0, 1}, {2, 3}}));
    rig.regroup->_on_regroup_done(rig.regroup->current_ticket(), sets({{0, 1}, {2, 3}}), ready);
    EXPECT_EQ(rig.model._parked_keys(), std::vector<QString>{QStringLiteral("regroup")});
    EXPECT_EQ(rig.model.current_groups, shown);
    // The removal takes d out, then hands back what waited for it.
    rig.model._removed_paths = {files[3]->path};
    rig.model._removing = false;
    rig.model._replay_parked_results();
    EXPECT_TRUE(rig.regroup->sets_pending());
    ASSERT_TRUE(settled());
    EXPECT_EQ(gate->started.load(), 1);
    EXPECT_EQ(gate->on_gui.load(), 0);
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    EXPECT_EQ(members_of(rig.model.current_groups, 0), (PhotoList{files[0], files[1]}));
}

}  // namespace
