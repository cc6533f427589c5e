// The scan worker on its own thread over temporary trees, with stand-in
// stages after the walk, an injected clock and queued connections, as the
// window receives it.

#include "pipeline/scan_worker.h"

#include "i18n/i18n.h"
#include "store/archive.h"
#include "store/hash_cache.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using plx_models::PhotoList;
using plx_models::ScanResult;
using plx_test::TempTree;
using plx_workers::ScanHooks;
using plx_workers::ScanOptions;
using plx_workers::ScanRun;
using plx_workers::ScanStages;
using plx_workers::ScanStats;
using plx_workers::ScanWorker;
using plx_workers::Telemetry;

// Everything the worker sent, in the order the window got it.
struct Heard {
    // Every signal adds its name here, while its payload goes to the list of its own kind. The
    // order between different signals can therefore be read only from this list.
    QStringList names;   // signal names in order
    QStringList phases, statuses, failed, lost;
    std::vector<qint64> walked;
    std::vector<ScanStats> stats;
    std::vector<std::tuple<qint64, qint64, QString>> progress;
    std::vector<Telemetry> telemetry;
    std::vector<ScanResult> done, deep_done;

    // The names after the first terminal one (cancelled or failed).
    int terminal_count() const { return int(names.count(QStringLiteral("cancelled")) + names.count(QStringLiteral("failed"))); }
    // Finds the first terminal name and tests whether it is also the last name of all. A run
    // without a terminal signal passes too, so tests that expect one check terminal_count as well.
    bool nothing_after_terminal() const {
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i] == QLatin1String("cancelled") || names[i] == QLatin1String("failed")) return i == names.size() - 1;
        return true;
    }
};

// A clock the test moves; read from the worker's thread.
struct FakeClock {
    std::atomic<double> now{1000.0};
    // The returned function keeps a pointer to this clock, so the clock must outlive any worker
    // that holds it. Harness meets this because its worker lives only inside run().
    std::function<double()> fn() {
        return [this] { return now.load(); };
    }
};

// Holds what one scan needs: options, a temporary home for the cache, the fake clock, hooks and
// stages. The hooks and stages capture this object, so it must stay in place until run() returns.
// Tests change its fields after construction and before run(), which builds the worker from them.
struct Harness {
    explicit Harness(ScanOptions options) : options(std::move(options)) {
        hooks.clock = clock.fn();
        hooks.free_ram_gb = [] { return 8.0; };
        // Opens the real cache on a file in the temporary home. The counter lets a test prove that
        // a scan opened it exactly once, or not at all.
        hooks.open_cache = [this] {
            ++cache_opens;
            plx_persist::detail::CacheFiles files{db_path, db_path + QStringLiteral(".json")};
            return plx_persist::detail::load_cache(files);
        };
        // Returns at once instead of sleeping, so a paused worker spins through naps until on_nap
        // resumes or aborts it. The count is raised before on_nap runs, so the callback already
        // sees the number of the current nap.
        hooks.nap = [this](double) {
            ++naps;
            if (on_nap) on_nap();
        };
        stages = fake_stages();
    }

    // Stages that pass every file to analysis, make a record per file with
    // the dimensions `dims` gives (default 10 × 10), group all records into
    // one set and confirm it.
    ScanStages fake_stages() {
        ScanStages s;
        s.report_broken_capabilities = [](ScanWorker&, const plx_workers::WalkResult&) { return QStringList{}; };
        // Nothing is taken from the cache: the whole walk goes on to analysis. This is why the
        // full run expects 13 misses and 0 hits.
        s.reuse_cached = [](ScanWorker&, ScanRun& run) { run.to_analyse = run.walk.files; };
        s.exact_preview = [](ScanWorker&, ScanRun&) {};
        s.analyse = [this](ScanWorker& w, ScanRun& run) {
            std::int64_t handled = 0;
            for (const auto& f : run.to_analyse) {
                ++handled;
                // An abort leaves before the record, the clock step and the report, so the
                // interrupted file shows up nowhere. The aborted flag is what tells the worker
                // that the stage did not finish.
                if (on_file && on_file(w, f.path)) {
                    run.aborted = true;
                    return;
                }
                const QString name = QFileInfo(f.path).fileName();
                // A skipped name yields no record and does not raise analysed, yet it still takes
                // time and is reported as handled. That gap is what the worker later has to
                // account for.
                if (!skip.contains(name)) {
                    const auto [wd, ht] = dims.value(name, {10, 10});
                    plx_models::PhotoFields p;
                    p.path = f.path;
                    p.size = f.size;
                    p.width = wd;
                    p.height = ht;
                    run.infos.push_back(plx_models::make_photo(std::move(p)));
                    ++run.analysed;
                }
                last_analysed = f.path;
                // The clock moves before the report, so each file's time has already passed when
                // the worker decides whether to report it.
                clock.now = clock.now + file_s;
                w._report_analysis(handled, std::int64_t(run.to_analyse.size()), f.path, {});
            }
        };
        // Groups the worker's scan_infos rather than run.infos, because records under the pixel
        // floor have left the former. It sends the result through _deliver itself and returns it
        // for the deep stage. Fewer than two records give an empty result.
        s.group_and_deliver = [](ScanWorker& w, ScanRun&) -> std::optional<ScanResult> {
            ScanResult sets;
            if (w.scan_infos.size() > 1) sets.push_back(plx_models::PhotoSet::plain(w.scan_infos));
            w._deliver(sets);
            return sets;
        };
        // Hands the sets back unchanged, so deep_done must carry the very records that done
        // carried.
        s.deep_refine = [](ScanWorker&, const ScanResult& sets) -> std::optional<ScanResult> { return sets; };
        return s;
    }

    // Runs the scan to its end and drains the queued signals.
    Heard run() {
        ScanWorker w(options, stages, hooks);
        Heard h;
        // The receiver lives on the calling thread. Queued connections therefore run the lambdas
        // there, and Heard needs no lock although the signals come from the worker's thread.
        auto* ctx = new QObject;
        const auto q = Qt::QueuedConnection;
        QObject::connect(&w, &ScanWorker::phase, ctx, [&](const QString& p) { h.names << "phase"; h.phases << p; }, q);
        QObject::connect(&w, &ScanWorker::status, ctx, [&](const QString& s) { h.names << "status"; h.statuses << s; }, q);
        QObject::connect(&w, &ScanWorker::walked, ctx, [&](qint64 n) { h.names << "walked"; h.walked.push_back(n); }, q);
        QObject::connect(&w, &ScanWorker::stats, ctx, [&](const ScanStats& s) { h.names << "stats"; h.stats.push_back(s); }, q);
        QObject::connect(&w, &ScanWorker::progress, ctx, [&](qint64 d, qint64 t, const QString& x) {
            h.names << "progress";
            h.progress.emplace_back(d, t, x);
        }, q);
        QObject::connect(&w, &ScanWorker::telemetry, ctx, [&](const Telemetry& t) { h.names << "telemetry"; h.telemetry.push_back(t); }, q);
        QObject::connect(&w, &ScanWorker::root_lost, ctx, [&](const QString& r) { h.names << "root_lost"; h.lost << r; }, q);
        QObject::connect(&w, &ScanWorker::done, ctx, [&](const ScanResult& r) { h.names << "done"; h.done.push_back(r); }, q);
        QObject::connect(&w, &ScanWorker::deep_done, ctx, [&](const ScanResult& r) { h.names << "deep_done"; h.deep_done.push_back(r); }, q);
        QObject::connect(&w, &ScanWorker::failed, ctx, [&](const QString& e) { h.names << "failed"; h.failed << e; }, q);
        QObject::connect(&w, &ScanWorker::cancelled, ctx, [&] { h.names << "cancelled"; }, q);
        QEventLoop loop;
        // Queued like the others, so the quit takes its place behind the signals sent earlier and
        // the loop handles those first.
        QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, q);
        // Gives on_nap and other callbacks a way to reach the running worker. It is valid only
        // until run() is about to return.
        worker = &w;
        // Runs while the thread has not started yet, so a test can set a state such as an abort
        // without racing the walk.
        before(w);
        w.start();
        loop.exec();
        // The finished signal is sent from the thread while it is still closing down. Waiting
        // makes sure it has really ended before the worker is inspected and destroyed.
        w.wait();
        QCoreApplication::processEvents();
        // The thread has ended but the worker object still exists. This is the only point where a
        // test can look at its final state, since it is destroyed when run() returns.
        after(w);
        worker = nullptr;
        delete ctx;
        return h;
    }

    ScanOptions options;
    TempTree home;
    // Built from home, so it must stay declared after it: members are initialised in the order of
    // declaration.
    QString db_path = home.path(QStringLiteral("cache.db"));
    FakeClock clock;
    double file_s = 1.0;   // how long the fake analysis takes per file
    ScanHooks hooks;
    ScanStages stages;
    // Atomic because the worker's thread raises the counters through the hooks while the test owns
    // the harness.
    std::atomic<int> cache_opens{0};
    std::atomic<int> naps{0};
    std::function<void()> on_nap;
    // Called before each file is analysed; true aborts the stage.
    std::function<bool(ScanWorker&, const QString&)> on_file;
    QHash<QString, std::pair<int, int>> dims;
    QSet<QString> skip;   // names analysis gives nothing for
    QString last_analysed;
    std::function<void(ScanWorker&)> before = [](ScanWorker&) {};
    std::function<void(ScanWorker&)> after = [](ScanWorker&) {};
    ScanWorker* worker = nullptr;
};

ScanOptions options_for(const QStringList& roots) {
    ScanOptions o = plx_test::walk_options(roots);
    o.find_similar = true;
    return o;
}

// Returns -1 for a key that is absent, which keeps it apart from a key that is present with a
// count of 0.
std::int64_t count_of(const plx_workers::CountMap& m, const QString& key) {
    for (const auto& [k, n] : m)
        if (k == key) return n;
    return -1;
}

// After the worker has ended its hooks are gone: nothing the archive reader
// reports reaches a finished scan, and no cache connection is left open.
void expect_cleaned_up(ScanWorker& w) {
    EXPECT_FALSE(w._live_cache.has_value());
    EXPECT_FALSE(w._orb_cache.has_value());
    int heard = 0;
    auto* ctx = new QObject;
    QObject::connect(&w, &ScanWorker::status, ctx, [&](const QString&) { ++heard; });
    // Calls the reader's global hook the way an archive read would. If the worker were still
    // registered there, it would send a status and raise the count. That is why this check must
    // run while the worker object still exists, as Harness::after does.
    plx_archive::PROGRESS.call(QStringLiteral("/x/late.7z"), 3);
    QCoreApplication::processEvents();
    delete ctx;
    EXPECT_EQ(heard, 0) << "the archive progress hook outlived the scan";
}

TEST(ScanWorkerRun, SignalsComeInOrderWithTheirPayloads) {
    TempTree tree;
    // The photos get sizes 100 to 111 and the clip 5000, so the smallest and largest sizes in the
    // stats each come from one known file.
    for (int i = 0; i < 12; ++i) tree.write(QStringLiteral("a/p%1.jpg").arg(i), QByteArray(100 + i, 'x'));
    tree.write(QStringLiteral("b/clip.mp4"), QByteArray(5000, 'v'));
    const QString a = tree.path(QStringLiteral("a")), b = tree.path(QStringLiteral("b")) + u'/';
    Harness h(options_for({a, b}));
    h.after = expect_cleaned_up;
    const Heard heard = h.run();

    // The sequence with runs of repeated names folded.
    QStringList seq;
    for (const QString& n : heard.names)
        if (seq.isEmpty() || seq.back() != n) seq << n;
    QStringList want = {"phase", "status", "walked", "stats", "phase", "status"};
    for (int i = 0; i < 13; ++i) want << "progress" << "telemetry";   // files a second apart: each one
    want << "phase" << "stats" << "done" << "phase" << "deep_done";
    EXPECT_EQ(seq, want) << heard.names.join(u' ').toStdString();
    EXPECT_EQ(heard.phases, (QStringList{"walk", "analyze", "group", "deep"}));
    EXPECT_EQ(heard.statuses.front(), plx_i18n::tr("w_scan_folders")) << heard.statuses.join(u'|').toStdString();
    EXPECT_EQ(heard.walked.back(), 13);

    // Asserted, not merely expected: the test must stop here, or the indexing below would read
    // past the end of a shorter list. The other size checks before an index do the same.
    ASSERT_EQ(heard.stats.size(), 2u);
    const ScanStats& first = heard.stats[0];
    EXPECT_EQ(first.files, 13);
    EXPECT_EQ(first.videos, 1);
    EXPECT_EQ(first.smallest, 100);
    EXPECT_EQ(first.largest, 5000);
    EXPECT_EQ(count_of(first.n_by_kind, "photos"), 12);
    EXPECT_EQ(count_of(first.b_by_kind, "videos"), 5000);
    EXPECT_EQ(count_of(first.n_by_kind, "audio"), 0) << "every kind is present";
    EXPECT_EQ(count_of(first.n_by_root, a), 12);
    EXPECT_EQ(count_of(first.n_by_root, b), 1) << "a root given with a trailing separator still counts";
    EXPECT_DOUBLE_EQ(first.free_gb, 8.0);
    // The first stats go out before analysis, when the elapsed time and the cache counts are not
    // known yet. They are left unset rather than sent as 0.
    EXPECT_FALSE(first.elapsed || first.cache_misses || first.cache_hits);
    const ScanStats& second = heard.stats[1];
    ASSERT_TRUE(second.elapsed && second.cache_misses && second.cache_hits);
    EXPECT_DOUBLE_EQ(*second.elapsed, 13.0) << "the injected clock moved one second per file";
    EXPECT_EQ(*second.cache_misses, 13);
    EXPECT_EQ(*second.cache_hits, 0);

    // Progress after each file, a second apart; the rate over the injected
    // clock once two samples are half a second apart.
    ASSERT_EQ(heard.progress.size(), 13u);
    EXPECT_EQ(std::get<0>(heard.progress[0]), 1);
    EXPECT_EQ(std::get<0>(heard.progress[12]), 13);
    EXPECT_EQ(std::get<1>(heard.progress[12]), 13);
    ASSERT_EQ(heard.telemetry.size(), 13u);
    EXPECT_EQ(heard.telemetry[0].rate, 0.0);
    // From the first report to the thirteenth, 12 more files were handled in 12 seconds of the
    // fake clock, which makes one file a second.
    EXPECT_DOUBLE_EQ(heard.telemetry[12].rate, 1.0);
    EXPECT_EQ(heard.telemetry[12].eta, 0);
    EXPECT_EQ(heard.telemetry[12].path, h.last_analysed);
    EXPECT_DOUBLE_EQ(heard.telemetry[12].known, 0.0);

    ASSERT_EQ(heard.done.size(), 1u);
    ASSERT_EQ(heard.done[0].size(), 1u);
    EXPECT_EQ(heard.done[0][0].size(), 13u);
    ASSERT_EQ(heard.deep_done.size(), 1u);
    EXPECT_EQ(heard.deep_done[0][0][0], heard.done[0][0][0]) << "records are shared, not copied";
    EXPECT_EQ(h.cache_opens, 1);
    EXPECT_EQ(heard.terminal_count(), 0);
}

// Analysis reports every tenth file and the last, and any file that comes
// half a second or more after the last report: slow files still move the count.
TEST(ScanWorkerRun, AnalysisReportsEveryTenthFileAndWheneverHalfASecondPassed) {
    struct Case {
        const char* name;
        int files;
        double file_s;
        std::vector<qint64> reported;
    };
    // The 25 quick files take 0.25 seconds in all, so only the count of ten and the last file
    // trigger a report. At 0.3 seconds each, file 2 comes at 0.6 and is reported, file 3 is only
    // 0.3 later and is not, file 4 is 0.6 later and is, and file 5 is the last.
    const Case cases[] = {
        {"quick files: every tenth and the last", 25, 0.01, {10, 20, 25}},
        {"slow files: every half second too", 5, 0.3, {2, 4, 5}},
    };
    for (const Case& c : cases) {
        TempTree tree;
        for (int i = 0; i < c.files; ++i) tree.write(QStringLiteral("p%1.jpg").arg(i), QByteArray(100 + i, 'x'));
        Harness h(options_for({tree.root()}));
        h.file_s = c.file_s;
        const Heard heard = h.run();
        std::vector<qint64> reported;
        for (const auto& p : heard.progress) reported.push_back(std::get<0>(p));
        EXPECT_EQ(reported, c.reported) << c.name;
    }
}

TEST(ScanWorkerRun, NoFilesGiveStatsWithElapsedAndAnEmptyDoneWithoutACache) {
    TempTree tree;
    tree.mkdir(QStringLiteral("empty"));
    Harness h(options_for({tree.path(QStringLiteral("empty"))}));
    h.stages = {};   // no later stage may be reached
    h.stages.report_broken_capabilities = [](ScanWorker&, const plx_workers::WalkResult&) { return QStringList{}; };
    h.after = expect_cleaned_up;
    const Heard heard = h.run();
    EXPECT_EQ(heard.phases, QStringList{"walk"});
    ASSERT_EQ(heard.stats.size(), 1u);
    // Only one stats signal is sent when nothing was found, so it has to carry the elapsed time
    // that normally comes with the second.
    EXPECT_TRUE(heard.stats[0].elapsed.has_value());
    EXPECT_EQ(heard.stats[0].files, 0);
    ASSERT_EQ(heard.done.size(), 1u);
    EXPECT_TRUE(heard.done[0].empty());
    EXPECT_EQ(heard.names.back(), "done");
    // The cache is opened only once there are files to look up, so an empty scan must not touch
    // it.
    EXPECT_EQ(h.cache_opens, 0);
}

TEST(ScanWorkerPause, AbortWhilePausedLeavesTheNapAndEndsCancelled) {
    TempTree tree;
    for (int i = 0; i < 3; ++i) tree.write(QStringLiteral("p%1.jpg").arg(i), "x");
    Harness h(options_for({tree.root()}));
    // The worker pauses itself here and then enters the abort test, which naps until something
    // outside ends the pause. After the abort it returns true, and the fake analysis marks the run
    // as aborted.
    h.on_file = [&](ScanWorker& w, const QString&) {
        w.pause();
        return w._abort_or_wait();
    };
    h.on_nap = [&] {
        // Stopping in the third nap makes the number exact: a fourth nap would mean that the wait
        // did not look at the abort after waking.
        if (h.naps == 3) h.worker->abort();   // the window's stop, while paused
    };
    h.after = expect_cleaned_up;
    const Heard heard = h.run();
    EXPECT_EQ(h.naps, 3) << "the nap ends at once after the abort";
    EXPECT_EQ(heard.names.back(), "cancelled");
    EXPECT_EQ(heard.terminal_count(), 1);
    EXPECT_TRUE(heard.done.empty());
}

TEST(ScanWorkerPause, OnlyTheAbortTestCommitsTheOpenCacheConnection) {
    TempTree tree;
    tree.write(QStringLiteral("p.jpg"), "x");
    Harness h(options_for({tree.root()}));
    std::vector<bool> seen_by_other;   // at each pause: is the row visible to another connection?
    // A second connection to the same database file sees only committed rows, so it tells whether
    // the worker committed before it began to wait. Resuming within the nap ends each pause after
    // a single entry.
    h.on_nap = [&] {
        plx_cache::HashCache other(h.db_path);
        seen_by_other.push_back(other.get(QStringLiteral("/row")).has_value());
        h.worker->resume();
    };
    h.on_file = [&](ScanWorker& w, const QString&) {
        plx_persist::CacheEntry e;
        e.size = 1.0;
        e.mtime = 2.0;
        // Written through the worker's own connection and left uncommitted. Only the presence of
        // the row matters to the test, not its values.
        w._live_cache->set(QStringLiteral("/row"), e);
        w.pause();
        w._wait_while_paused();   // as analysis waits: no commit
        w.pause();
        w._abort_or_wait();       // as grouping waits: commits first
        return false;
    };
    const Heard heard = h.run();
    // There is one file and two pauses, hence two entries. The plain wait leaves the row
    // invisible, and the abort test makes it visible before its first nap.
    EXPECT_EQ(seen_by_other, (std::vector<bool>{false, true}));
    EXPECT_EQ(heard.done.size(), 1u) << "a resumed scan goes on";
}

TEST(ScanWorkerRoots, ALostRootIsReportedOnceAndAgainAfterTheWindowReArmsIt) {
    TempTree tree;
    tree.write(QStringLiteral("keep/a.jpg"), "x");
    tree.write(QStringLiteral("gone/b.jpg"), "x");
    const QString keep = tree.path(QStringLiteral("keep")), gone = tree.path(QStringLiteral("gone"));
    Harness h(options_for({keep, gone}));
    bool once = false;
    // The whole scenario replaces the analysis stage, so it runs on the worker's thread in the
    // middle of a scan. The calls to _check_roots then depend only on the fake clock.
    h.stages.analyse = [&](ScanWorker& w, ScanRun& run) {
        if (once) return;
        once = true;
        QDir(gone).removeRecursively();
        // Counted from the removal, the checks fall at 2, 6, 12, 13 and 18 seconds. Those at 2 and
        // 13 come too soon to look at the disk. The one at 12 looks but stays silent, because the
        // root is already known as lost.
        h.clock.now = h.clock.now + 2.0;
        w._check_roots();   // within the window: not looked at yet
        h.clock.now = h.clock.now + 4.0;
        w._check_roots();   // reported
        h.clock.now = h.clock.now + 6.0;
        w._check_roots();   // already lost: not again
        // Does what the window does to re-arm a root. It clears the lost mark but not the time of
        // the last look, so the check one second later still reports nothing.
        w.forget_lost_root(gone);
        h.clock.now = h.clock.now + 1.0;
        w._check_roots();   // re-armed, but the window has not passed
        h.clock.now = h.clock.now + 5.0;
        w._check_roots();   // reported again
        // The second report has put the root back among the lost ones. The root that still exists
        // was never added.
        EXPECT_EQ(w.roots_lost(), QSet<QString>{gone});
        run.analysed = 0;
    };
    const Heard heard = h.run();
    EXPECT_EQ(heard.lost, (QStringList{gone, gone}));
    EXPECT_EQ(heard.done.size(), 1u) << "the scan ends normally";
}

TEST(ScanWorkerFloor, SmallImagesLeaveTheResultsAndUnknownSizesStay) {
    TempTree tree;
    for (const char* n : {"small.jpg", "big.jpg", "unknown.jpg", "nothing.jpg"}) tree.write(n, "x");
    ScanOptions o = options_for({tree.root()});
    o.min_pixels = 1000000;
    o.deep_refine = false;
    Harness h(o);
    // With a floor of 1,000,000 pixels, 1000 × 999 is 999,000 and goes, while 1000 × 1000 meets
    // the floor exactly and stays. A size of 0 × 0 means that it is unknown and must not count as
    // small.
    h.dims = {{"small.jpg", {1000, 999}}, {"big.jpg", {1000, 1000}}, {"unknown.jpg", {0, 0}}};
    h.skip = {"nothing.jpg"};   // analysis gives no record and nobody notes why
    // The archive reader announces a whole-archive read while the scan runs.
    h.stages.exact_preview = [](ScanWorker&, ScanRun&) { plx_archive::PROGRESS.call(QStringLiteral("/x/pics.7z"), 3); };
    QStringList kept;
    // Starts at -1, a value no count can have, so the check below also fails if the after callback
    // never ran.
    std::int64_t broken = -1;
    // The records and failure counts belong to the worker, so they are copied out here before it
    // is destroyed.
    h.after = [&](ScanWorker& w) {
        for (const auto& p : w.scan_infos) kept << QFileInfo(p->path).fileName();
        broken = w.failures().count(QStringLiteral("broken"));
        EXPECT_TRUE(w.read_failures().empty()) << "reconciled failures have no rows";
    };
    const Heard heard = h.run();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"big.jpg", "unknown.jpg"}));
    EXPECT_TRUE(heard.statuses.contains(plx_i18n::tr_n("w_px_dropped", 1)));
    // This is nothing.jpg. No record came back and no reason was noted, so the worker adds the
    // difference to "broken" as a bare count, without a path. The dropped small image had a record
    // and is not counted here.
    EXPECT_EQ(broken, 1);
    EXPECT_TRUE(heard.statuses.contains(QStringLiteral("Reading inside pics.7z (3 files)…")))
        << heard.statuses.join(u'|').toStdString();
    EXPECT_TRUE(heard.deep_done.empty()) << "deep refine off";
    EXPECT_EQ(heard.names.back(), "done");
}

// One way for a scan to end early: break_it swaps a single stage of a working harness, and the
// rest says which signal must come last and with what text.
struct EndCase {
    const char* name;
    std::function<void(ScanStages&)> break_it;
    const char* signal;   // the last signal
    const char* text;     // failed's payload
};

// The failure text is the exception's type without its namespace, then a colon and the message.
// When the message is empty the colon goes too.
const EndCase END_CASES[] = {
    {"error_with_message",
     [](ScanStages& s) {
         s.exact_preview = [](ScanWorker&, ScanRun&) { throw std::runtime_error("disk on fire"); };
     },
     "failed", "runtime_error: disk on fire"},
    {"error_without_message",
     [](ScanStages& s) {
         s.exact_preview = [](ScanWorker&, ScanRun&) { throw std::runtime_error(""); };
     },
     "failed", "runtime_error"},
    {"error_while_aborting",
     [](ScanStages& s) {
         // An error thrown after an abort is taken as a result of stopping, so the run must end as
         // cancelled and its message must not reach the user.
         s.exact_preview = [](ScanWorker& w, ScanRun&) {
             w.abort();
             throw std::runtime_error("interrupted");
         };
     },
     "cancelled", ""},
    {"grouping_aborted",
     [](ScanStages& s) {
         // An empty optional means that the stage was stopped. It differs from an empty result,
         // which would mean that grouping finished and found nothing.
         s.group_and_deliver = [](ScanWorker& w, ScanRun&) -> std::optional<ScanResult> {
             w.abort();
             return std::nullopt;
         };
     },
     "cancelled", ""},
    {"deep_refine_aborted_after_done",
     [](ScanStages& s) {
         // The results have already been delivered when this stage runs, so here a done signal
         // comes before the cancelled one.
         s.deep_refine = [](ScanWorker& w, const ScanResult&) -> std::optional<ScanResult> {
             w.abort();
             return std::nullopt;
         };
     },
     "cancelled", ""},
};

class ScanWorkerEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ScanWorkerEnd, EndsOnceAndCleansUp) {
    TempTree tree;
    tree.write(QStringLiteral("a.jpg"), "x");
    tree.write(QStringLiteral("b.jpg"), "y");
    Harness h(options_for({tree.root()}));
    GetParam().break_it(h.stages);
    h.after = expect_cleaned_up;
    // Must exist before the run starts, so that the line the worker logs on failure is captured.
    plx_test::LogCapture log;
    const Heard heard = h.run();
    EXPECT_EQ(heard.names.back(), GetParam().signal) << heard.names.join(u' ').toStdString();
    // This and the next check belong together: exactly one terminal signal was sent, and no other
    // signal followed it.
    EXPECT_EQ(heard.terminal_count(), 1);
    EXPECT_TRUE(heard.nothing_after_terminal());
    if (QLatin1String(GetParam().signal) == QLatin1String("failed")) {
        EXPECT_EQ(heard.failed, QStringList{GetParam().text});
        EXPECT_EQ(log.count_containing("scan failed"), 1);
        EXPECT_TRUE(heard.deep_done.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanWorkerEnd, ::testing::ValuesIn(END_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanWorkerRun, AnAbortDuringTheWalkEndsCancelledBeforeAnyStage) {
    TempTree tree;
    tree.write(QStringLiteral("a.jpg"), "x");
    Harness h(options_for({tree.root()}));
    h.stages = {};   // reaching any stage would end the run as failed
    // The abort is set before the thread starts, so the outcome does not depend on how quickly the
    // walk gets through one file.
    h.before = [](ScanWorker& w) { w.abort(); };
    h.after = expect_cleaned_up;
    const Heard heard = h.run();
    EXPECT_EQ(heard.names.back(), "cancelled");
    EXPECT_EQ(heard.terminal_count(), 1);
    EXPECT_TRUE(heard.stats.empty());
    EXPECT_EQ(h.cache_opens, 0);
}

TEST(ScanWorkerRun, TheDefaultStagesDeliverTheIdenticalPair) {
    TempTree tree;
    tree.write(QStringLiteral("a.jpg"), "x");
    tree.write(QStringLiteral("b.jpg"), "x");
    Harness h(options_for({tree.root()}));
    // Copied before the stages are cleared. The copy still points at this harness, so its clock
    // and record settings keep working.
    const auto analyse = h.stages.analyse;
    h.stages = {};   // every stage but the pool's analysis falls back to the built one
    h.stages.analyse = analyse;
    h.after = expect_cleaned_up;
    const Heard heard = h.run();
    EXPECT_TRUE(heard.failed.isEmpty()) << heard.failed.join(u'\n').toStdString();
    ASSERT_EQ(heard.done.size(), 1u);
    // Both files hold the same single byte, so the built stages have to find them as one set.
    EXPECT_EQ(heard.done[0].size(), 1u) << "the identical pair";
}

TEST(ScanWorkerParts, RateWindowUsesTheLastTwentySeconds) {
    plx_workers::RateWindow w;
    EXPECT_EQ(w.sample(0.0, 0), 0.0) << "one sample";
    EXPECT_EQ(w.sample(0.4, 10), 0.0) << "samples closer than half a second";
    // From the sample at 0 seconds, 20 files in 2 seconds give 10 a second.
    EXPECT_DOUBLE_EQ(w.sample(2.0, 20), 10.0);
    // The sample at 2 seconds is 28 seconds old and outside the window, but a rate needs two
    // points, so it stays: (40 - 20) / (30 - 2).
    EXPECT_DOUBLE_EQ(w.sample(30.0, 40), 20.0 / 28.0) << "two samples stay however old";
    // Now the samples at 30 and 31 are enough, so the one at 2 goes and the rate is (100 - 40) /
    // 1.
    EXPECT_DOUBLE_EQ(w.sample(31.0, 100), 60.0 / 1.0) << "older samples dropped";
    // No file was added, yet the rate falls to 60 / 2 rather than 0, because it is measured from
    // the oldest sample kept.
    EXPECT_DOUBLE_EQ(w.sample(32.0, 100), 30.0);
}

TEST(ScanWorkerParts, StatsAttributeEachFileToItsInnermostRoot) {
    plx_workers::WalkResult walk;
    // One root's name begins with the other's, and one is written with a trailing separator. A
    // match must therefore end at a path separator, not merely share its first letters. The counts
    // are keyed by the root exactly as it was given.
    walk.roots = {"/t/ab", "/t/a/", "/t/z.zip"};
    const auto file = [](const char* p, std::int64_t size, bool member = false) {
        plx_workers::FoundFile f;
        f.path = QString::fromUtf8(p);
        f.size = size;
        f.member = member;
        return f;
    };
    // The file in /t/abc lies under no root. It is missing from the counts by root but still
    // enters the counts by kind and the size range.
    walk.files = {file("/t/a/x.jpg", 5), file("/t/ab/y.mp4", 7), file("/t/abc/none.jpg", 11),
                  file("/t/z.zip>m.jpg", 13, true), file("/t/a/noext", 3)};
    const ScanStats s = plx_workers::build_stats(walk);
    EXPECT_EQ(count_of(s.n_by_root, "/t/a/"), 2);
    EXPECT_EQ(count_of(s.n_by_root, "/t/ab"), 1) << "/t/abc is not under /t/ab";
    EXPECT_EQ(count_of(s.b_by_root, "/t/z.zip"), 13) << "members count for their archive root";
    EXPECT_EQ(count_of(s.n_by_kind, "other"), 1);
    // These are x.jpg, none.jpg and the member m.jpg: a file inside an archive is counted by its
    // own extension, not by that of the archive.
    EXPECT_EQ(count_of(s.n_by_kind, "photos"), 3);
    EXPECT_EQ(s.videos, 1);
    // The smallest is the file without an extension, and the largest is the archive member, so
    // both take part in the size range.
    EXPECT_EQ(s.smallest, 3);
    EXPECT_EQ(s.largest, 13);
}

TEST(ScanWorkerParts, PoolNoneNotesWhyTheFileCannotBeRead) {
    TempTree tree;
    const QString plain = tree.write(QStringLiteral("plain.jpg"), "x");
    // Opening a pipe for reading normally waits until someone writes to it. A check that simply
    // opened the path would hang here.
    const QString fifo = tree.path(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // This worker is never started. Its methods are called directly on the test's thread, so no
    // signals have to be waited for.
    ScanWorker w(options_for({tree.root()}));
    // An empty path is ignored, which is why five calls leave only four rows.
    w._note_pool_none(QString());
    // This file can be read without trouble, so the system has no error to offer. Since analysis
    // still gave nothing, the reason falls to "broken".
    w._note_pool_none(plain);
    w._note_pool_none(tree.path(QStringLiteral("missing.jpg")));
    w._note_pool_none(fifo);   // must not block
    // The reason comes from the archive, which does not exist, while the row keeps the full member
    // path.
    w._note_pool_none(tree.path(QStringLiteral("missing.zip")) + QStringLiteral(">m.jpg"));
    const std::vector<std::pair<QString, QString>> want = {
        {plain, "broken"},
        {tree.path(QStringLiteral("missing.jpg")), "gone"},
        {fifo, "broken"},
        {tree.path(QStringLiteral("missing.zip")) + QStringLiteral(">m.jpg"), "gone"}};
    EXPECT_EQ(w.read_failures(), want);
    EXPECT_EQ(w.unread_summary().total, 4);
}

TEST(ScanWorkerParts, RecipeTagAndOpenCvProbe) {
    ScanOptions o = options_for({"/nowhere"});
    o.fast_thumb = false;
    ScanWorker w(o);
    // The tag is the hash version plus a suffix that depends on the file and the options. With
    // fast_thumb off a photo gets "a", and a video gets a "v" after it.
    EXPECT_EQ(w._hv_for("/x/a.jpg"), plx_persist::HASH_VERSION() + "a");
    EXPECT_EQ(w._hv_for("/x/a.mp4"), plx_persist::HASH_VERSION() + "av");
    const bool first = w._opencv_really_works();
    // Asking again must give the same answer, whatever the first one was on this machine.
    EXPECT_EQ(w._opencv_really_works(), first);
    // Without OpenCV the probe has to say no. With it both answers are allowed, since the library
    // can be present and still not work.
    if (!plx_const::capabilities().HAS_OPENCV) {
        EXPECT_FALSE(first);
    }
}

}  // namespace
