// The regroup and related-view workers on their own threads, heard through
// queued connections as the window hears them.

#include "pipeline/regroup_worker.h"
#include "pipeline/related_view_worker.h"

#include "core/log.h"
#include "engine/grouping/edge_fixtures.h"
#include "engine/grouping/ignored_pairs.h"
#include "engine/match/similarity_index.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>

using namespace plx_workers;
using plx_grouping::EdgeCache;
using plx_grouping::Md5Cache;
using plx_models::PhotoList;
using plx_models::ScanResult;

namespace {

// Gathers the log's messages for as long as it is in scope. Workers log from their own threads
// while the test reads from its own, so a lock guards the list.
class LogLines final : public plx_log::Handler {
public:
    // The log takes a shared pointer, but this object lives on the test's stack; the empty deleter
    // keeps the last reference from deleting it. The destructor must therefore take the handler
    // out again before the object goes.
    LogLines() : self_(std::shared_ptr<LogLines>(this, [](LogLines*) {})) { plx_log::LOG().add_handler(self_); }
    ~LogLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Info; }
    void publish(const plx_log::Record& r) override {
        std::lock_guard g(lock_);
        lines_ << r.message;
    }
    bool has(const QString& text) const {
        std::lock_guard g(lock_);
        // Compares whole messages, not parts of them, so a test must give the full text of the
        // line.
        return lines_.contains(text);
    }

private:
    std::shared_ptr<LogLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// Reduces groups to their paths, keeping the order of sets and of photos in each set. Two results
// are equal only if both orders agree, while the records themselves may be different objects.
std::vector<QStringList> paths_of(const ScanResult& sets) {
    std::vector<QStringList> out;
    for (const auto& s : sets) {
        QStringList paths;
        for (const auto& p : s) paths << p->path;
        out.push_back(paths);
    }
    return out;
}

// What one run sent.
struct Heard {
    std::vector<ScanResult> done;
    QStringList statuses;
    EdgeCachePtr built;
    bool building() const {   // the run built an edge cache (or tried to)
        return std::any_of(statuses.begin(), statuses.end(),
                           [](const QString& s) { return s.startsWith(QStringLiteral("Building fast-regroup index")); });
    }
};

// Runs a worker to its end and drains its queued signals. `during` runs on
// the worker's thread with every status text (to abort from inside the run).
template <class Worker, class Connect>
void run_to_end(Worker& w, Connect&& connect) {
    // The receiver for the caller's queued connections: it lives on the test's thread, so the
    // slots run there and need no lock. As it dies on return, no slot can fire later into the
    // caller's locals.
    QObject ctx;
    std::forward<Connect>(connect)(ctx);
    QEventLoop loop;
    // Connected before the start, so that the end of a very short run is not missed. Queued,
    // because a direct quit from the worker's thread could come before exec() and be lost, and the
    // loop would then never end.
    QObject::connect(&w, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    w.start();
    loop.exec();
    // The finished signal is sent from the thread just before it ends; waiting makes sure that it
    // is over before the caller reads or destroys the worker.
    w.wait();
    QCoreApplication::processEvents();
}

// The input of a run and a way to repeat it: a test makes one, changes the hooks it cares about
// and calls run() as often as it needs. All runs of one Regroup share its digest memo.
struct Regroup {
    PhotoList infos;
    DigestMemoPtr digests;
    RegroupHooks hooks;
    std::function<void(RegroupWorker&, const QString&)> on_status;   // worker thread

    // The memo is copied, so that what a run adds to it stays out of the shared library's digests.
    Regroup(PhotoList infos, const Md5Cache& memo) : infos(std::move(infos)), digests(std::make_shared<Md5Cache>(memo)) {
        hooks.has_arrays = true;
        // Passes groups through untouched, so that a run's result can be compared directly with
        // that of fresh().
        hooks.filter = [](ScanResult s) { return s; };
    }

    // Runs one worker to its end and returns all it sent. The connections are made inside
    // run_to_end, before the thread starts, so the first status is heard too.
    Heard run(double percent, EdgeCachePtr cache, bool find_exact = true, bool find_similar = true) {
        RegroupWorker w(infos, percent, find_exact, find_similar, digests, std::move(cache), hooks);
        Heard h;
        run_to_end(w, [&](QObject& ctx) {
            QObject::connect(&w, &RegroupWorker::done, &ctx, [&](const ScanResult& r) { h.done.push_back(r); },
                             Qt::QueuedConnection);
            QObject::connect(&w, &RegroupWorker::status, &ctx, [&](const QString& s) { h.statuses << s; },
                             Qt::QueuedConnection);
            // A direct connection calls on_status on the worker's thread, in the middle of the
            // run. A queued one would wait for the test's event loop, and the run could be over by
            // then.
            if (on_status)
                QObject::connect(&w, &RegroupWorker::status, &ctx, [&](const QString& s) { on_status(w, s); },
                                 Qt::DirectConnection);
        });
        // Read only after run_to_end has joined the thread, so nothing writes it any more.
        h.built = w.built_cache();
        return h;
    }

    // The yardstick for the workers: the same records grouped by a direct call, with no cache. It
    // works on a copy of the memo, so that asking for it does not change what a later run finds
    // there.
    ScanResult fresh(double percent, bool find_exact = true, bool find_similar = true) const {
        Md5Cache memo = *digests;
        return plx_grouping::build_groups(infos, percent, find_exact, find_similar, &memo);
    }
};

// A library of 400 records; at this size 70 to 89 % share one band count,
// and 90 % takes another.
const plx_test::EdgeLibrary& library() {
    // Built once and shared by the tests, so two Regroups made from it hold the same record
    // objects and a cache built by one fits the other.
    static const plx_test::EdgeLibrary lib = plx_test::edge_library(400, 21);
    return lib;
}

}  // namespace

TEST(RegroupWorker, BuildsACacheThenRegroupsFromIt) {
    Regroup r(library().infos, library().digests);
    // The rest of the test stands on these two facts: 72 can reuse the cache built at 80, and 90
    // cannot. Should the band choice change, the test stops here and not at a puzzling mismatch
    // below.
    ASSERT_EQ(plx_similarity::_optimal_lsh_bands(80, 64, 400), plx_similarity::_optimal_lsh_bands(72, 64, 400));
    ASSERT_NE(plx_similarity::_optimal_lsh_bands(80, 64, 400), plx_similarity::_optimal_lsh_bands(90, 64, 400));

    const Heard first = r.run(80, nullptr);
    ASSERT_EQ(first.done.size(), 1u);
    EXPECT_EQ(paths_of(first.done[0]), paths_of(r.fresh(80)));
    ASSERT_TRUE(first.built);
    EXPECT_FALSE(first.built->gave_up);
    EXPECT_TRUE(first.built->find_exact && first.built->find_similar);
    EXPECT_EQ(first.built->n, 400);
    EXPECT_TRUE(first.building());

    // Another strength with the same band count: the cache as it is.
    const Heard second = r.run(72, first.built);
    ASSERT_EQ(second.done.size(), 1u);
    EXPECT_EQ(paths_of(second.done[0]), paths_of(r.fresh(72)));
    // Were the groups at 72 and 80 alike, a worker that merely repeated the first result would
    // pass unnoticed.
    EXPECT_NE(paths_of(second.done[0]), paths_of(first.done[0]));
    // Nothing is handed back when the given cache was used as it is; the caller already has it.
    EXPECT_FALSE(second.built);
    EXPECT_FALSE(second.building());

    // Another band count, other flags, other records: a new cache each time.
    const Heard other_bands = r.run(90, first.built);
    EXPECT_TRUE(other_bands.building());
    ASSERT_TRUE(other_bands.built);
    EXPECT_NE(other_bands.built, first.built);
    EXPECT_EQ(paths_of(other_bands.done.at(0)), paths_of(r.fresh(90)));

    // The cache was built for exact and similar matching; this run asks for similar alone, at a
    // strength whose band count would fit.
    const Heard other_flags = r.run(72, first.built, false, true);
    EXPECT_TRUE(other_flags.building());
    EXPECT_EQ(paths_of(other_flags.done.at(0)), paths_of(r.fresh(72, false, true)));

    Regroup rescanned(PhotoList(), library().digests);   // the same files as other records
    // The edit changes nothing, so each copy is a new record with the old path and content. A
    // check by path or by number of records would wrongly accept the old cache here.
    for (const auto& p : library().infos) rescanned.infos.push_back(plx_models::copy_photo_with(*p, [](auto&) {}));
    const Heard other_records = rescanned.run(72, first.built);
    EXPECT_TRUE(other_records.building());
    EXPECT_EQ(paths_of(other_records.done.at(0)), paths_of(rescanned.fresh(72)));
}

TEST(RegroupWorker, GaveUpMarkerSendsLaterRegroupsStraightToTheFullPath) {
    // Cuts the budget to 10 for the length of this test, so that 400 records overrun it and the
    // build gives up.
    const plx_grouping::detail::ScopedEdgeSeams seams({.budget = 10});
    Regroup r(library().infos, library().digests);
    const Heard first = r.run(80, nullptr);
    ASSERT_TRUE(first.built);
    EXPECT_TRUE(first.built->gave_up);
    EXPECT_EQ(first.built->n, 400);
    // The marker keeps the key of the build that failed. The later run at 72 has the same band
    // count, so the marker applies to it and no second build is tried.
    EXPECT_EQ(first.built->num_bands, plx_similarity::_optimal_lsh_bands(80, 64, 400));
    EXPECT_TRUE(first.statuses.contains(QStringLiteral("Too many candidate pairs to cache — regrouping the slow way")));
    EXPECT_EQ(paths_of(first.done.at(0)), paths_of(r.fresh(80)));

    const Heard later = r.run(72, first.built);
    EXPECT_FALSE(later.building());
    EXPECT_EQ(later.built, first.built);   // handed back for the window to keep
    EXPECT_EQ(paths_of(later.done.at(0)), paths_of(r.fresh(72)));
}

TEST(RegroupWorker, NoCacheWithoutSimilarMatchingArraysOrRoom) {
    struct Case {
        const char* name;
        bool find_similar;
        bool has_arrays;
        long long comfortable;
    };
    // Each case takes away one condition and keeps the other two. With 400 records, a limit of 399
    // is one too few.
    for (const Case& c : {Case{"similar_off", false, true, 1'000'000}, Case{"no_arrays", true, false, 1'000'000},
                          Case{"too_many_records", true, true, 399}}) {
        Regroup r(library().infos, library().digests);
        r.hooks.has_arrays = c.has_arrays;
        r.hooks.comfortable_photos = [&] { return c.comfortable; };
        const Heard h = r.run(80, nullptr, true, c.find_similar);
        EXPECT_FALSE(h.built) << c.name;
        EXPECT_FALSE(h.building()) << c.name;
        EXPECT_EQ(paths_of(h.done.at(0)), paths_of(r.fresh(80, true, c.find_similar))) << c.name;
    }
    Regroup at_limit(library().infos, library().digests);
    // The limit itself still counts as room: 400 records with a limit of 400 build a cache.
    at_limit.hooks.comfortable_photos = [] { return 400LL; };
    EXPECT_TRUE(at_limit.run(80, nullptr).built);
}

TEST(RegroupWorker, OnDiskIndexFromFiftyThousandRecords) {
    // The last size below the threshold must go without the disk index, and the threshold itself
    // must use it.
    for (const std::int64_t n : {DISK_INDEX_MIN_FILES - 1, DISK_INDEX_MIN_FILES}) {
        PhotoList many;
        for (std::int64_t i = 0; i < n; ++i)
            many.push_back(plx_models::make_photo({.path = QStringLiteral("/m/%1.jpg").arg(i), .size = i}));
        Regroup r(std::move(many), {});
        // Without arrays the run skips the cache and goes straight to the build_groups hook, which
        // notes the flag and groups nothing, so the many records cost little.
        r.hooks.has_arrays = false;
        // Stays empty if the hook is never called; an empty optional equals neither true nor
        // false, so the check fails in both rounds.
        std::optional<bool> disk;
        r.hooks.build_groups = [&](const PhotoList&, double, bool, bool, Md5Cache*, const plx_grouping::AbortCallback&,
                                   const plx_grouping::StatusCallback&, std::optional<double>, const QSet<QString>*,
                                   bool use_disk, QSet<QString>*) {
            disk = use_disk;
            return ScanResult{};
        };
        r.run(90, nullptr);
        EXPECT_EQ(disk, n >= DISK_INDEX_MIN_FILES) << n;
    }
}

TEST(RegroupWorker, RunningOutOfMemoryFallsBackToTheFullPath) {
    // The two steps of the fast path that can run out of memory: building a cache, and regrouping
    // from one.
    for (const char* point : {"fast:build", "fast:regroup"}) {
        Regroup r(library().infos, library().digests);
        r.hooks.fault = [point](const char* at) {
            if (std::string_view(at) == point) throw std::bad_alloc();
        };
        LogLines log;
        // A fitting cache given: it is forgotten, and nothing is handed back.
        Regroup builder(library().infos, library().digests);
        // Comes from a Regroup without the fault, over the same records, so that it fits the run
        // below.
        const EdgeCachePtr given = builder.run(80, nullptr).built;
        // The build step is reached only without a cache, the regroup step here through the given
        // one: 72 shares the band count of 80.
        const Heard h = r.run(72, point == std::string_view("fast:build") ? nullptr : given);
        EXPECT_FALSE(h.built) << point;
        ASSERT_EQ(h.done.size(), 1u) << point;
        EXPECT_EQ(paths_of(h.done[0]), paths_of(r.fresh(72))) << point;
        EXPECT_TRUE(log.has(QStringLiteral("[regroup] fast path ran out of memory — falling back to a full recompute")));
    }
}

TEST(RegroupWorker, OtherFailuresDeliverAnEmptyResult) {
    Regroup r(library().infos, library().digests);
    r.hooks.has_arrays = false;
    // Throws at whichever point is reached first. Only running out of memory leads to another
    // attempt; this error ends the run, yet one done signal still comes, so a listener is not left
    // waiting.
    r.hooks.fault = [](const char*) { throw std::runtime_error("disk on fire"); };
    LogLines log;
    const Heard h = r.run(80, nullptr);
    ASSERT_EQ(h.done.size(), 1u);
    EXPECT_TRUE(h.done[0].empty());
    EXPECT_TRUE(log.has(QStringLiteral("regroup failed — emitting empty result")));
}

TEST(RegroupWorker, AbortedRunsEmitNothing) {
    // Aborted while the cache is built, and while the full path groups.
    for (const bool fast : {true, false}) {
        Regroup r(library().infos, library().digests);
        r.hooks.has_arrays = fast;
        // Aborts at the first status text, on the worker's thread, and so while the run is under
        // way.
        r.on_status = [](RegroupWorker& w, const QString&) { w.abort(); };
        const Heard h = r.run(80, nullptr);
        EXPECT_TRUE(h.done.empty()) << fast;
        // Shows that a status was sent and the abort therefore really happened; without it, a run
        // that did nothing at all would pass.
        EXPECT_FALSE(h.statuses.isEmpty()) << fast;
    }
}

TEST(RegroupWorker, TheMemoIsFilledOnTheWorkersThreadBeforeTheRunReadsIt) {
    // A filler that fills everything, and one that fails half-way: the run
    // goes on with what it got.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        Regroup r(library().infos, {});
        r.hooks.has_arrays = false;
        std::atomic<bool> on_worker{false};
        // Remains -1 if the hook never runs or gets no memo, which no size of a memo can equal.
        std::atomic<long long> seen{-1};
        r.hooks.build_groups = [&](const PhotoList&, double, bool, bool, Md5Cache* memo,
                                   const plx_grouping::AbortCallback&, const plx_grouping::StatusCallback&,
                                   std::optional<double>, const QSet<QString>*, bool, QSet<QString>*) {
            seen = memo ? memo->size() : -1;
            return ScanResult{};
        };
        const Md5Cache& all = library().digests;
        // With a single digest the failing filler would never throw: it checks before each insert,
        // and 0 * 2 is less than 1.
        ASSERT_GE(all.size(), 2);
        LogLines log;
        // Made by hand and not through Regroup::run, as the filler must be set before the thread
        // starts.
        RegroupWorker w(r.infos, 80, true, true, r.digests, nullptr, r.hooks);
        w.set_memo_filler([&](Md5Cache& into) {
            // The worker object belongs to the test's thread; currentThread() equals it only in
            // code that runs on the thread it manages.
            on_worker = QThread::currentThread() == &w;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                // Stops as soon as half the digests are in, rounded up: of 5, it throws with 3
                // inserted, since 3 * 2 >= 5, and (5 + 1) / 2 is 3.
                if (fails && into.size() * 2 >= all.size()) throw std::runtime_error("out of room");
                into.insert(it.key(), it.value());
            }
        });
        int done = 0;
        run_to_end(w, [&](QObject& ctx) {
            QObject::connect(&w, &RegroupWorker::done, &ctx, [&](const ScanResult&) { ++done; }, Qt::QueuedConnection);
        });
        EXPECT_TRUE(on_worker);
        EXPECT_EQ(done, 1);
        // The hook saw the memo at its final size, so the filler had finished, or failed, before
        // the grouping began.
        EXPECT_EQ(seen.load(), r.digests->size());
        EXPECT_EQ(r.digests->size(), fails ? (all.size() + 1) / 2 : all.size());
        EXPECT_EQ(log.has(QStringLiteral("[regroup] could not fill the digest memo")), fails);
    }
}

TEST(RegroupWorker, DeliversThroughTheIgnoredPairsFilter) {
    Regroup r(library().infos, library().digests);
    r.hooks.filter = {};   // the program's own
    const ScanResult fresh = r.fresh(80);
    // A set of exactly two photos hangs on one pair. Ignoring that pair dissolves the whole set,
    // which is why one set fewer is expected below.
    const auto it = std::find_if(fresh.begin(), fresh.end(), [](const auto& s) { return s.size() == 2 && !s.is_related; });
    ASSERT_NE(it, fresh.end());
    ASSERT_EQ(plx_grouping::_ignore_pairs_add({(*it)[0]->path, (*it)[1]->path}), 1);
    const Heard h = r.run(80, nullptr);
    // Cleared before the checks, because a failing ASSERT leaves the test at once and the pair
    // would stay ignored for the tests after it.
    plx_grouping::_ignore_pairs_clear();
    ASSERT_EQ(h.done.size(), 1u);
    EXPECT_EQ(h.done[0].size(), fresh.size() - 1);
    for (const auto& s : h.done[0]) EXPECT_NE(s[0]->path, (*it)[0]->path);
}

TEST(RelatedViewWorker, DeliversTheBuildersGroupsOrNothing) {
    const ScanResult groups = {plx_models::PhotoSet::related(library().infos, QStringLiteral("burst"))};
    struct Case {
        const char* name;
        std::function<ScanResult(const StopTest&, RelatedViewWorker&)> builder;
        // So 1 and 0 both expect one signal, the latter with an empty result, while nullopt
        // expects silence.
        std::optional<std::size_t> delivered;   // groups in `done`; nothing: no signal
    };
    const Case cases[] = {
        {"groups", [&](const StopTest&, RelatedViewWorker&) { return groups; }, 1},
        {"builder_fails", [&](const StopTest&, RelatedViewWorker&) -> ScanResult { throw std::runtime_error("no"); }, 0},
        // Aborted while building: the builder sees the stop test and still returns groups.
        {"aborted",
         [&](const StopTest& stop, RelatedViewWorker& w) {
             w.abort();
             EXPECT_TRUE(stop());
             return groups;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The builder needs the worker, which does not exist yet when the lambda is made. The
        // pointer is set before run_to_end starts the thread, so the builder never sees it null.
        RelatedViewWorker* self = nullptr;
        RelatedViewWorker w([&](const StopTest& stop) { return c.builder(stop, *self); });
        self = &w;
        std::vector<ScanResult> done;
        LogLines log;
        run_to_end(w, [&](QObject& ctx) {
            QObject::connect(&w, &RelatedViewWorker::done, &ctx, [&](const ScanResult& r) { done.push_back(r); },
                             Qt::QueuedConnection);
        });
        // Tests whether a value is present, not what it is: the failing builder's 0 still calls
        // for one signal.
        ASSERT_EQ(done.size(), c.delivered ? 1u : 0u) << c.name;
        if (c.delivered) {
            EXPECT_EQ(done[0].size(), *c.delivered) << c.name;
        }
        if (std::string_view(c.name) == "builder_fails") {
            EXPECT_TRUE(log.has(QStringLiteral("related view pass failed: no")));
        }
    }
}
