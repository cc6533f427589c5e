// The scan's deep refine and the deep-analysis worker over a stand-in pool,
// scores from a table and a counting ORB; the deep task's wire form.

#include "pipeline/deep_analyze_worker.h"
#include "pipeline/deep_pool.h"
#include "pipeline/deep_refine.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"

#include "deep_judge_fixtures.h"
#include "i18n/i18n.h"

#include <QCborArray>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using plx_hashing::DeepAnalysis;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::JudgeBench;
using namespace plx_workers;

// ---- The wire form -------------------------------------------------------------------

DeepAnalysis full_result(const QString& path) {
    // Every field but the FFT hash is set, so one record shows both how given values and how an
    // absent one survive the trip. The values are picked for their edges: a type too narrow or a
    // zero read as absent would change at least one of them.
    DeepAnalysis r;
    r.path = path;
    // With the top bit set the value does not fit a signed 64-bit integer, the only integer a
    // QCborValue holds, so a hash must travel as bytes.
    r.ssh_hash = 0xFFFF'0000'0000'0001ull;   // above 2^63
    r.mrch_hashes = std::array<plx_models::Hash, 3>{1, 2, 0x8000'0000'0000'0000ull};
    // Zero is a real hash here, not a missing one: the comparison after the round trip and the
    // count of filled fields both depend on the difference.
    r.pbhf_hash = 0;
    // A third has no exact binary form, so a trip through rounded decimal text could alter it, and
    // 1e-300 would become zero if it passed through a float.
    r.embedding = std::vector<double>{0.25, -1.0 / 3.0, 1e-300};
    r.cnn_emb = std::vector<float>{0.5f, -0.125f};
    return r;   // no FFT hash
}

TEST(DeepWire, RoundTripsBitForBitAndRefusesWhatIsMalformed) {
    const DeepAnalysis r = full_result(QStringLiteral("/p/ä.jpg"));
    EXPECT_EQ(deep_result_from_cbor(deep_result_to_cbor(r)), r);
    // A result with only a path must come back equal too: no absent field may return as a zero or
    // an empty vector.
    const DeepAnalysis empty{QStringLiteral("/p/x.jpg")};
    EXPECT_EQ(deep_result_from_cbor(deep_result_to_cbor(empty)), empty);

    const QCborArray good = deep_result_to_cbor(r).toArray();
    // Copies the good array and swaps one slot, so a refusal can only come from that slot.
    const auto with = [&](qsizetype at, QCborValue v) {
        QCborArray a = good;
        a[at] = v;
        return QCborValue(a);
    };
    // Hashes take 8 bytes each, so 16 bytes make two where MRCH needs three, and 12 bytes make one
    // and a half doubles. The oversized embedding is a whole number of 4-byte floats, one more
    // than the limit, so that only the limit can refuse it.
    const QCborValue bad[] = {
        QCborValue(QStringLiteral("not an array")),
        QCborValue(QCborArray{QStringLiteral("/p")}),                  // too short
        with(0, 7),                                                    // path not text
        with(1, QByteArray(7, 'x')),                                   // a hash of 7 bytes
        with(2, QByteArray(16, 'x')),                                  // MRCH of two hashes
        with(4, QByteArray(12, 'x')),                                  // no whole number of doubles
        with(6, QByteArray(4 * (DEEP_VECTOR_MAX + 1), 'x')),           // an embedding too long
        with(5, 3.0),                                                  // a number for a hash
    };
    for (const QCborValue& v : bad) EXPECT_FALSE(deep_result_from_cbor(v)) << v.toDiagnosticNotation().toStdString();
    // A task is a path, or a path and false (no FFT hash wanted); nothing else.
    const QCborValue bad_tasks[] = {QCborValue(5), QCborArray{QStringLiteral("/p")}, QCborArray{QStringLiteral("/p"), true},
                                    QCborArray{5, false}, QCborArray{QStringLiteral("/p"), false, false}};
    for (const QCborValue& v : bad_tasks)
        EXPECT_THROW(deep_task(v), std::invalid_argument) << v.toDiagnosticNotation().toStdString();
    // Only the shape of a task may throw. A well-formed task whose file cannot be read still
    // returns normally, which keeps a bad file apart from a bad message.
    EXPECT_NO_THROW(deep_task(QCborArray{QStringLiteral("/p/missing.jpg"), false}));
}

TEST(DeepWire, FillsOnlyEmptyFields) {
    auto p = plx_models::make_photo({.path = QStringLiteral("/p/a.jpg"), .ssh_hash = 42});
    // The four are the MRCH hashes, the PBHF hash, the embedding and the CNN embedding. The PBHF
    // hash counts although its value is zero.
    EXPECT_EQ(fill_deep_fields(*p, full_result(p->path)), 4);   // ssh kept; no FFT given
    EXPECT_EQ(p->ssh_hash(), 42u);
    EXPECT_EQ(p->mrch_hashes().size(), 3u);
    EXPECT_FALSE(p->fft_hash());
    // A second fill with the same result finds nothing empty, so the count returned is of fields
    // changed, not of fields offered.
    EXPECT_EQ(fill_deep_fields(*p, full_result(p->path)), 0);
}

TEST(NullPool, RefusesWorkWithItsOwnText) {
    NullPool pool;
    pool.shutdown();
    // Caught by hand because the text matters as well as the type. FAIL returns from the test, so
    // a submit that does not throw cannot slip past the catch.
    try {
        pool.submit(QStringLiteral("/p/a.jpg"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "_NullPool cannot run work");
    }
}

// ---- A stand-in pool ---------------------------------------------------------------------

// Answers each path with `result(path)` on the next wait; records what it saw.
struct PoolScript {
    // By default only the SSH hash is given, and always as 7, so a test can tell a value the
    // analysis filled in from one it set beforehand, such as 1.
    std::function<std::optional<DeepAnalysis>(const QString&)> result = [](const QString& p) {
        DeepAnalysis r;
        r.path = p;
        r.ssh_hash = 7;
        return std::optional(r);
    };
    bool broken = false;                 // every task comes back broken
    bool fail_to_start = false;
    // Gets the number of results handed out before this wait: 0 on the first call, 1 on the
    // second.
    std::function<void(int handled)> on_wait;   // e.g. an abort after n
    // Atomic because the worker tests make and use the pool on the worker's thread while the
    // script belongs to the test.
    std::atomic<int> made{0}, killed{0};
    QStringList submitted, without_fft;
};

// A first-in, first-out queue that gives at most one result per wait and never sleeps, whatever
// timeout it is given. It writes to the script by reference, so the script must outlive the pool;
// the queue itself has no lock and expects one calling thread.
class ScriptedPool final : public DeepPool {
public:
    explicit ScriptedPool(PoolScript& s) : s_(s) {}
    void submit(const QString& path) override {
        s_.submitted << path;
        queue_.push_back(path);
    }
    void submit_without_fft(const QString& path) override {
        // The path goes into both lists, so `submitted` counts every task and `without_fft` tells
        // which of them were asked for without the FFT hash.
        s_.without_fft << path;
        submit(path);
    }
    std::vector<DeepOutcome> wait(std::chrono::milliseconds) override {
        // The hook runs before the queue is looked at, so it can move a clock or abort while the
        // next result is still outstanding. It also runs when the queue is empty.
        if (s_.on_wait) s_.on_wait(handled_);
        std::vector<DeepOutcome> out;
        if (queue_.empty()) return out;
        const QString path = queue_.front();
        queue_.erase(queue_.begin());
        ++handled_;
        // A broken outcome has the flag and no analysis, and `result` is not called for it.
        out.push_back({path, s_.broken ? std::nullopt : s_.result(path), s_.broken});
        return out;
    }
    std::size_t outstanding() const override { return queue_.size(); }
    void shutdown() override { queue_.clear(); }
    void kill() override {
        ++s_.killed;
        // Emptying the queue brings `outstanding` to zero, so a loop that waits for it ends after
        // a kill.
        queue_.clear();
    }

private:
    PoolScript& s_;
    std::vector<QString> queue_;
    int handled_ = 0;
};

DeepPoolFactory scripted(PoolScript& s) {
    // The worker count asked for is ignored. `made` goes up before the throw, so it counts
    // attempts to start and not only pools that came to life.
    return [&s](int) -> std::unique_ptr<DeepPool> {
        ++s.made;
        if (s.fail_to_start) throw std::runtime_error("cannot start workers");
        return std::make_unique<ScriptedPool>(s);
    };
}

// The stage's and the worker's hooks over a JudgeBench's scores and ORB.
DeepHooks hooks_for(JudgeBench& bench, PoolScript& pool, int* filtered = nullptr, PhotoList* saved = nullptr) {
    // The lambdas keep references to the bench and the pool script and copies of the two pointers,
    // so all of these must live as long as the hooks are used.
    DeepHooks h;
    h.make_pool = scripted(pool);
    h.seams = bench.judge().seams();
    h.orb_verify = [&bench](const QString&, const QString&) {
        // Every pair gets the same answer; the count shows how many pairs were really sent to ORB.
        ++bench.orb_asked;
        return bench.orb_answer;
    };
    h.has_opencv = [] { return true; };
    // Lets the sets through unchanged and counts the calls, so a test can tell whether the stage
    // got as far as filtering.
    h.filter = [filtered](ScanResult sets) {
        if (filtered) ++*filtered;
        return sets;
    };
    // Each save replaces the one before, so `saved` shows the last call only.
    h.save = [saved](const PhotoList& records) {
        if (saved) *saved = records;
    };
    return h;
}

// ---- Candidate selection -------------------------------------------------------------------

TEST(DeepCandidates, LeaveOutExactConfidentCompleteAndVideoMembers) {
    JudgeBench bench;
    // Half the bits are set, which makes it a hash that says something, unlike the all-zero one of
    // the flat pair below.
    const plx_models::Hash h = 0x0000'0000'FFFF'FFFFull;
    int size = 10;
    // Each record gets a size of its own, so no set built from these can count as exact by equal
    // size.
    const auto close = [&](const char* name, plx_models::Hash v) { return bench.rec(QString::fromLatin1(name), ++size, {}, {v}, {v}); };
    const PhotoList exact = bench.members({"e1.jpg:1", "e2.jpg:1"});
    // The two hashes differ in a single bit, near enough to be settled without deep analysis.
    const PhotoList confident = {close("c1.jpg", h), close("c2.jpg", h ^ 1)};
    const PhotoList flat = {close("f1.jpg", 0), close("f2.jpg", 0)};   // hashes say nothing: analysed
    const PhotoList videos = bench.members({"v1.mp4:3", "v2.mp4:4", "p1.jpg:5"});
    // All fields but the FFT hash are present: a missing FFT hash alone does not make a photo a
    // candidate.
    const auto complete = plx_models::make_photo({.path = QStringLiteral("/x/done.jpg"), .ssh_hash = 1,
                                                  .mrch_hashes = {1, 2, 3}, .pbhf_hash = 2, .embedding = {0.5},
                                                  .cnn_emb = {0.5f}});
    const ScanResult sets = {PhotoSet::plain(exact), PhotoSet::plain(confident), PhotoSet::plain(flat),
                             PhotoSet::plain(videos), PhotoSet::plain({complete, videos[2]}),
                             PhotoSet::related(bench.members({"r1.jpg:6", "r2.jpg:7"}), QStringLiteral("burst"))};
    const DeepCandidates c = _select_deep_candidates(sets, 90);
    // p1 sits in two of the sets and is listed once.
    EXPECT_EQ(JudgeBench::names(c.to_analyse), QStringLiteral("f1,f2,p1"));
    // The map is wider than the work list: exact and confident members are in it although they are
    // not analysed. The videos, the complete photo and the related set's members are in neither.
    EXPECT_EQ(c.map.size(), 7u);   // e1, e2, c1, c2, f1, f2, p1
}

// ---- The scan's deep refine ---------------------------------------------------------------------

struct RefineRun {
    JudgeBench bench;
    PoolScript pool;
    int filtered = 0;
    PhotoList saved;
    QStringList statuses;
    std::vector<std::tuple<qint64, qint64, QString>> progress;
    std::vector<std::tuple<qint64, qint64, QString>> beats;
    std::vector<char> heard;   // 'p' a progress, 'b' a beat, in order
    double clock_s = 0.0;   // the worker's clock: still unless a test moves it
    // Declared last so that it is destroyed first: the connected lambdas and the clock hook write
    // to and read from the members above.
    std::unique_ptr<ScanWorker> worker;

    RefineRun() {
        ScanHooks hooks;
        hooks.open_cache = [] { return plx_persist::LoadedCache(plx_persist::MemoryCache{}, QString()); };
        // Waiting costs no real time; only `clock_s` decides how much time seems to have passed.
        hooks.nap = [](double) {};
        hooks.clock = [this] { return clock_s; };
        worker = std::make_unique<ScanWorker>(ScanOptions{}, ScanStages{}, hooks);
        // Connected without a context object, the lambdas run directly where the signal is
        // emitted. The stage is called on the test's own thread, so the lists need no lock.
        QObject::connect(worker.get(), &ScanWorker::status, [this](const QString& s) { statuses << s; });
        QObject::connect(worker.get(), &ScanWorker::progress, [this](qint64 d, qint64 t, const QString& s) {
            progress.emplace_back(d, t, s);
            heard.push_back('p');
        });
        QObject::connect(worker.get(), &ScanWorker::beat, [this](qint64 d, qint64 t, const QString& s) {
            beats.emplace_back(d, t, s);
            heard.push_back('b');
        });
    }
    std::optional<ScanResult> run(const ScanResult& sets) {
        // The stage is called as a plain function with the worker as argument; the worker's thread
        // is never started. An empty optional means that it was aborted.
        return deep_refine_stage(hooks_for(bench, pool, &filtered, &saved))(*worker, sets);
    }
};

TEST(DeepRefine, AnalysesFillsAndJudgesThenReportsFalsePositives) {
    RefineRun r;
    const PhotoList kept = r.bench.members({"a.jpg:1", "b.jpg:2"});
    const PhotoList lost = r.bench.members({"c.jpg:3", "d.jpg:4"});
    // The only pair given a score. c and d get none, so their set falls in judging and is the one
    // false positive of the final status.
    r.bench.score_named("a=b", 95);
    kept[0]->set_ssh_hash(1);   // already there: kept
    lost[0]->set_fft_hash(5);   // made by the analysis: not asked for again
    const auto out = r.run({PhotoSet::plain(kept), PhotoSet::plain(lost)});
    ASSERT_TRUE(out);
    EXPECT_EQ(JudgeBench::describe(*out), QStringLiteral("a,b"));
    EXPECT_EQ(kept[0]->ssh_hash(), 1u);
    EXPECT_EQ(kept[1]->ssh_hash(), 7u);
    EXPECT_EQ(r.filtered, 1);
    EXPECT_EQ(JudgeBench::names(r.saved), QStringLiteral("a,b,a,b,c,d"));   // refined members, then candidates
    // Only c, whose FFT hash was set above, goes in this way; the other three are submitted in
    // full.
    EXPECT_EQ(r.pool.without_fft.size(), 1);
    EXPECT_EQ(r.pool.submitted.size(), 4);
    EXPECT_EQ(r.statuses, (QStringList{QStringLiteral("Auto deep analyzing 4 candidates…"),
                                       QStringLiteral("Deep analyzing 4/4…"),
                                       QStringLiteral("Double-checking sets 0/2…"),
                                       QStringLiteral("Double-checking pairs 0/1…"),
                                       QStringLiteral("Deep analysis done — 1 groups confirmed, 1 false positives removed")}));
    // The pool must no longer be registered with the worker once the stage is over, or a later
    // abort would reach for a pool that is gone.
    EXPECT_FALSE(r.worker->_active_executor());
}

// The stage is one count on the window's bar: candidates, then sets, then the
// ORB checks the budget allows. It moves with the work, never goes back, and
// reads full only when the stage ends; each step names itself as it starts.
TEST(DeepRefine, ProgressFollowsTheWholeStageAndIsFullOnlyAtItsEnd) {
    RefineRun r;
    r.pool.on_wait = [&r](int) { r.clock_s += 0.3; };   // each result a while after the last
    r.bench.score_named("a=b", 95);
    r.bench.score_named("c=d", 80);   // only ORB can confirm it
    const ScanResult sets = {PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"})),
                             PhotoSet::plain(r.bench.members({"c.jpg:3", "d.jpg:4"})),
                             PhotoSet::plain(r.bench.members({"e.jpg:5", "f.jpg:6"}))};
    ASSERT_TRUE(r.run(sets));
    ASSERT_FALSE(r.progress.empty());
    // Six candidates, three sets and the whole ORB budget, although only two pairs are checked.
    // The total is fixed at the start so that the bar never changes its scale.
    const qint64 total = 6 + 3 + DEEP_ORB_BUDGET;
    qint64 last = -1;
    for (std::size_t i = 0; i < r.progress.size(); ++i) {
        const auto& [done, of, text] = r.progress[i];
        EXPECT_EQ(of, total);
        EXPECT_GE(done, last) << i;
        // Compares two truths: the count is full exactly when the report is the last one. This
        // catches both a bar that fills early and one that never fills.
        EXPECT_EQ(done == total, i + 1 == r.progress.size()) << "full only at the end: " << text.toStdString();
        last = done;
    }
    // One report per result while the results come apart.
    for (int n = 1; n <= 6; ++n)
        EXPECT_TRUE(std::any_of(r.progress.begin(), r.progress.end(), [n](const auto& p) {
            return std::get<2>(p) == QStringLiteral("Deep analyzing %1/6…").arg(n);
        })) << n;
    EXPECT_EQ(std::get<2>(r.progress.back()), r.statuses.last());
    // The first status, which announces the candidates, is skipped; the rest must come in this
    // order.
    EXPECT_EQ(r.statuses.mid(1), (QStringList{QStringLiteral("Deep analyzing 6/6…"),
                                              QStringLiteral("Double-checking sets 0/3…"),
                                              QStringLiteral("Double-checking pairs 0/2…"),
                                              QStringLiteral("Deep analysis done — 2 groups confirmed, 1 false positives removed")}));
    EXPECT_EQ(r.bench.orb_asked.load(), 2);   // a=b looks alike: ORB tells whether it is one picture
}

// With the ORB budget spent before the sets' strays are checked and the
// records saved, the count of the work done equals the stage's total: the bar
// still waits for the stage's end to read full.
TEST(DeepRefine, ASpentOrbBudgetDoesNotFillTheBarBeforeTheEnd) {
    RefineRun r;
    // One check is all that c=d may spend, so the total is 4 candidates + 2 sets + 1 = 7.
    r.worker->_orb_budget = 1;
    r.bench.score_named("a=b", 95);
    r.bench.score_named("c=d", 80);
    ASSERT_TRUE(r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"})),
                       PhotoSet::plain(r.bench.members({"c.jpg:3", "d.jpg:4"}))}));
    EXPECT_EQ(r.bench.orb_asked.load(), 2);   // the look-alike check spends no budget
    ASSERT_GE(r.progress.size(), 2u);
    // Stops one short of the last report, the only one allowed to be full. Writing i + 1 on the
    // left avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < r.progress.size(); ++i)
        EXPECT_LT(std::get<0>(r.progress[i]), std::get<1>(r.progress[i])) << std::get<2>(r.progress[i]).toStdString();
    EXPECT_EQ(std::get<0>(r.progress.back()), 4 + 2 + 1);
}

// The last candidate takes seconds: while it is at work the beat repeats the
// count as it stands, a new text each time, never the total; the next count
// goes on from there.
TEST(DeepRefine, ASlowCandidateBeatsWithTheCountAsItStands) {
    RefineRun r;
    r.bench.score_named("a=b", 95);
    // The clock reads 0.9 when the third result is handed out and 1.2 when the wait for the fourth
    // begins; the eight ticks then carry it to 3.6. The test calls the ticks itself, so no real
    // thread or timing is involved.
    r.pool.on_wait = [&r](int handled) {
        r.clock_s += 0.3;
        if (handled != 3) return;
        for (int i = 0; i < 8; ++i) {   // ticks of the beat thread while the fourth result is awaited
            r.clock_s += 0.3;
            r.worker->_beat_tick();
        }
    };
    ASSERT_TRUE(r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3", "d.jpg:4"}))}));
    // Eight ticks give four beats: a tick does not have to produce one.
    ASSERT_EQ(r.beats.size(), 4u);
    // Before the first beat `heard` holds progress reports only, so its index is also their
    // number. The report at that index minus one came just before the beats, and the one at the
    // index is the next after them.
    const auto first_beat = std::find(r.heard.begin(), r.heard.end(), 'b') - r.heard.begin();
    const auto& before = r.progress[std::size_t(first_beat) - 1];
    EXPECT_EQ(std::get<2>(before), QStringLiteral("Deep analyzing 3/4…"));
    QStringList texts;
    for (const auto& [done, total, text] : r.beats) {
        EXPECT_EQ(done, std::get<0>(before));
        EXPECT_EQ(total, std::get<1>(before));
        EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        texts << text;
    }
    EXPECT_EQ(texts.front(), QStringLiteral("Deep analyzing 3/4… · 1 still in progress (0.5 s)"));
    EXPECT_EQ(std::get<2>(r.progress[std::size_t(first_beat)]), QStringLiteral("Deep analyzing 4/4…"));
}

TEST(DeepRefine, AnUnverifiedSetIsNoFalsePositive) {
    RefineRun r;
    r.bench.score_named("a=b", 95);
    ASSERT_TRUE(r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3"}))}));
    // c has no score with a or b, yet nothing is reported as removed. Without removals the text
    // ends after the groups, and one group is written in the singular.
    EXPECT_EQ(r.statuses.last(), QStringLiteral("Deep analysis done — 1 group confirmed"));
}

TEST(DeepRefine, APoolThatFailsOrBreaksStillEndsInJudging) {
    // One fault per round: first the pool cannot be made at all, then it starts but returns each
    // task broken. Either way the sets are judged on the scores alone and the filter still runs.
    for (const bool fail_to_start : {true, false}) {
        RefineRun r;
        r.pool.fail_to_start = fail_to_start;
        r.pool.broken = !fail_to_start;   // every worker died under its file
        r.bench.score_named("a=b", 95);
        const auto out = r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))});
        ASSERT_TRUE(out) << fail_to_start;
        EXPECT_EQ(JudgeBench::describe(*out), QStringLiteral("a,b"));
        EXPECT_EQ(r.filtered, 1);
    }
}

TEST(DeepRefine, AJudgingFailureDeliversTheSetsAsTheyWere) {
    RefineRun r;
    DeepHooks h = hooks_for(r.bench, r.pool, &r.filtered);
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and would not fit the hook.
    h.seams.score = [](const auto&, const auto&) -> double { throw std::runtime_error("score"); };
    const ScanResult sets = {PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))};
    const auto out = deep_refine_stage(h)(*r.worker, sets);
    ASSERT_TRUE(out);
    EXPECT_EQ(JudgeBench::describe(*out), QStringLiteral("a,b"));
    // Filtering does not depend on judging: the untouched sets still pass through it once.
    EXPECT_EQ(r.filtered, 1);
}

TEST(DeepRefine, AbortInAnalysisOrJudgingEndsWithNothing) {
    {   // during analysis: the pool is killed, nothing saved
        RefineRun r;
        r.pool.on_wait = [&r](int handled) {
            // The abort comes in the second wait, after one result has been handed out and while
            // others are queued, so there is work left to kill.
            if (handled == 1) r.worker->abort();
        };
        EXPECT_FALSE(r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3"}))}));
        EXPECT_EQ(r.pool.killed.load(), 1);
        EXPECT_TRUE(r.saved.empty());
        EXPECT_EQ(r.filtered, 0);
    }
    {   // during judging
        RefineRun r;
        DeepHooks h = hooks_for(r.bench, r.pool, &r.filtered);
        // The score itself returns normally, so it is the abort and not an error that ends the
        // stage. An error would have delivered the sets instead.
        h.seams.score = [&r](const auto&, const auto&) {
            r.worker->abort();
            return 0.0;
        };
        EXPECT_FALSE(deep_refine_stage(h)(*r.worker, {PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))}));
        EXPECT_EQ(r.filtered, 0);
        EXPECT_FALSE(r.worker->_orb_cache) << "the verdict connection is closed";
    }
}

// ---- The deep-analysis worker ------------------------------------------------------------------

struct WorkerRun {
    JudgeBench bench;
    PoolScript pool;
    // Guards the three lists below, which are written on the worker's thread.
    std::mutex lock;
    QStringList statuses;
    std::vector<std::tuple<qint64, qint64, QString>> progress;
    std::vector<ScanResult> done;

    // Runs the worker on its own thread to the end.
    void run(const ScanResult& sets, std::function<void(DeepHooks&)> tweak = {},
             std::function<void(DeepAnalyzeWorker&)> during = {}) {
        DeepAnalyzeWorker::Seams seams;
        seams.deep = hooks_for(bench, pool);
        // The hooks must be changed before the worker is constructed, since it is handed the seams
        // there.
        if (tweak) tweak(seams.deep);
        seams.open_cache = [] { return plx_persist::LoadedCache(plx_persist::MemoryCache{}, QString()); };
        DeepAnalyzeWorker w(sets, 90, nullptr, bench.ai_cos, seams);
        // Direct, so that the lambda runs on the emitting thread. A queued call would need an
        // event loop on the test's thread, which is blocked in the wait below.
        QObject::connect(&w, &DeepAnalyzeWorker::status, &w, [this](const QString& s) { std::lock_guard g(lock); statuses << s; }, Qt::DirectConnection);
        QObject::connect(&w, &DeepAnalyzeWorker::progress, &w, [this](qint64 d, qint64 t, const QString& s) { std::lock_guard g(lock); progress.emplace_back(d, t, s); }, Qt::DirectConnection);
        QObject::connect(&w, &DeepAnalyzeWorker::done, &w, [this](const ScanResult& r) { std::lock_guard g(lock); done.push_back(r); }, Qt::DirectConnection);
        w.start();
        // Runs on the test's thread after the start, so the worker may already be deep in its work
        // by then.
        if (during) during(w);
        ASSERT_TRUE(w.wait(60'000));
        std::lock_guard after(lock);   // orders the worker's writes before the test's reads
    }
};

TEST(DeepAnalyzeWorker, VideosAndSizeIdenticalSetsNeedNoPool) {
    WorkerRun r;
    std::vector<plx_models::Hash> frames;
    // The product wraps modulo 2^64, and because the factor is odd the eight hashes all differ;
    // starting at one keeps zero out.
    for (int i = 0; i < 8; ++i) frames.push_back(0x9E37'79B9'7F4A'7C15ull * (i + 1));
    // The sizes differ, so only the equal frame hashes given below can hold the two clips
    // together.
    PhotoList clips = r.bench.members({"v1.mp4:1", "v2.mp4:2"});
    PhotoList moving;
    for (const auto& c : clips)
        moving.push_back(plx_models::copy_photo_with(*c, [&](plx_models::PhotoInfo& p) { p.video_temporal = frames; }));
    r.run({PhotoSet::plain(moving), PhotoSet::plain(r.bench.members({"a.jpg:3", "b.jpg:3"}))});
    EXPECT_EQ(r.pool.made.load(), 0);
    EXPECT_TRUE(r.progress.empty());
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(JudgeBench::describe(r.done[0]), QStringLiteral("a,b|v1,v2"));
    EXPECT_EQ(r.statuses.first(), QStringLiteral("Deep analyzing 0 photos…"));
}

TEST(DeepAnalyzeWorker, AnalysesEveryPhotoAndCountsRemovedMembers) {
    WorkerRun r;
    const PhotoList three = r.bench.members({"a.jpg:1", "b.jpg:2", "c.jpg:3"});
    three[0]->set_ssh_hash(1);   // analysed again all the same; the field keeps its value
    r.bench.score_named("a=b", 95);
    // The window reads the records while the worker fills them.
    std::atomic<bool> stop{false};
    // Nothing is asserted about the values read: the point is that reading a record while the
    // worker fills it must be allowed.
    std::thread reader([&] {
        while (!stop.load())
            for (const auto& p : three) (void)p->ssh_hash();
    });
    r.run({PhotoSet::plain(three)});
    stop = true;
    // Joined before any ASSERT in this test can return early, since destroying a thread that is
    // still joinable ends the program.
    reader.join();
    EXPECT_EQ(r.pool.submitted.size(), 3);
    // The three results arrive almost at once and are reported together, not one by one.
    ASSERT_EQ(r.progress.size(), 1u);
    EXPECT_EQ(std::get<2>(r.progress[0]), QStringLiteral("Deep analyzing 3/3…"));
    EXPECT_EQ(three[0]->ssh_hash(), 1u);
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(JudgeBench::describe(r.done[0]), QStringLiteral("U:a,b,c"));
    EXPECT_EQ(r.statuses, (QStringList{QStringLiteral("Deep analyzing 3 photos…"),
                                       QStringLiteral("Re-scoring groups with unified similarity…"),
                                       QStringLiteral("Deep analysis done — 1 groups confirmed, 1 false positives removed")}));
}

TEST(DeepAnalyzeWorker, OnlyTheTwoHundredBestOrbPairsAreVerified) {
    WorkerRun r;
    ScanResult sets;
    for (int i = 0; i < 201; ++i) {
        // Sizes 2i and 2i + 1 are unique over all 402 photos, so no pair is settled by equal size
        // and each one needs ORB.
        const std::string a = "a" + std::to_string(i) + ".jpg:" + std::to_string(2 * i);
        const std::string b = "b" + std::to_string(i) + ".jpg:" + std::to_string(2 * i + 1);
        const PhotoList pair = r.bench.members({a.c_str(), b.c_str()});
        // The scores climb from 60.0 to 80.0 in steps of 0.1. With 201 pairs for 200 checks,
        // exactly the pair at 60.0 is left over.
        r.bench.score(pair[0], pair[1], 60.0 + i * 0.1);   // a0=b0 scores lowest
        sets.push_back(PhotoSet::plain(pair));
    }
    r.run(sets);
    EXPECT_EQ(r.bench.orb_asked.load(), 200);
    ASSERT_EQ(r.done.size(), 1u);
    ASSERT_EQ(r.done[0].size(), 200u);
    // The unchecked pair a0, b0 is gone, so the first set is now a1, b1: being over the limit
    // means not confirmed.
    EXPECT_EQ(JudgeBench::names(r.done[0][0].members), QStringLiteral("a1,b1"));
}

TEST(DeepAnalyzeWorker, FailureInterruptsAndAbortIsSilent) {
    {
        WorkerRun r;
        r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))},
              [](DeepHooks& h) { h.seams.score = [](const auto&, const auto&) -> double { throw std::runtime_error("x"); }; });
        EXPECT_TRUE(r.done.empty());
        // Unlike the scan's refine stage, which hands the sets on after a judging error, this
        // worker emits no result and says so in its status.
        EXPECT_EQ(r.statuses.last(), QStringLiteral("Deep analysis interrupted — results unchanged"));
    }
    for (const bool in_pool : {true, false}) {
        WorkerRun r;
        std::atomic<DeepAnalyzeWorker*> worker{nullptr};
        std::atomic<bool> ready{false};
        // Runs on the worker's thread, possibly before `during` has stored the pointer, so it
        // spins until `ready` is set.
        const auto abort_now = [&] {
            while (!ready.load()) std::this_thread::yield();
            worker.load()->abort();
        };
        if (in_pool) r.pool.on_wait = [&](int) { abort_now(); };
        r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))},
              [&](DeepHooks& h) {
                  if (!in_pool) h.seams.score = [&](const auto&, const auto&) { abort_now(); return 95.0; };
              },
              [&](DeepAnalyzeWorker& w) {
                  // The pointer is stored before the flag; in the other order the worker's thread
                  // could see `ready` and still load a null pointer.
                  worker = &w;
                  ready = true;
              });
        EXPECT_TRUE(r.done.empty()) << in_pool;
        // An abort in the pool leaves only the status that announces the photos; one in judging
        // comes after the re-scoring status as well. No closing status follows either.
        EXPECT_EQ(r.statuses.size(), in_pool ? 1 : 2) << "no final status";
    }
}

TEST(DeepAnalyzeWorker, AFailingIgnoreFilterLetsTheSetsThrough) {
    WorkerRun r;
    r.bench.score_named("a=b", 95);
    // The judged sets are delivered as if no filter were there: a lost ignore list must not cost
    // the user the whole analysis.
    r.run({PhotoSet::plain(r.bench.members({"a.jpg:1", "b.jpg:2"}))},
          [](DeepHooks& h) { h.filter = [](ScanResult) -> ScanResult { throw std::runtime_error("store gone"); }; });
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(JudgeBench::describe(r.done[0]), QStringLiteral("a,b"));
}

}  // namespace

// ---- Real worker processes ------------------------------------------------------------------------

namespace {

QString write_picture(plx_test::TempTree& tree, const QString& name) {
    QImage image(256, 192, QImage::Format_RGB32);
    // Red and blue or green run past 255 and wrap, red inside qRgb, which keeps the low 8 bits.
    // This gives a busy picture, the same for every name.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7) ^ y, (y * 5) & 0xFF, (x + y) & 0xFF));
    const QString path = tree.path(name);
    EXPECT_TRUE(image.save(path, "JPEG", 90));
    return path;
}

TEST(DeepProcessPool, AFileThatKillsItsWorkersCostsOnlyItsOwnResult) {
    plx_test::TempTree tree;
    const QString good = write_picture(tree, QStringLiteral("good.jpg"));
    const QString text = tree.write(QStringLiteral("text.jpg"), "not a picture at all");
    // Its pixels are those of good.jpg, so only its name sets it apart from a file that is
    // analysed without trouble.
    const QString hostile = write_picture(tree, QStringLiteral("x-plx-hook-crash.jpg"));
    const QString after = write_picture(tree, QStringLiteral("after.jpg"));
    std::unique_ptr<DeepPool> pool = make_deep_process_pool(1);   // one worker: tasks in order
    for (const QString& p : {good, text, hostile, after}) pool->submit(p);
    std::vector<DeepOutcome> got;
    // A deadline on the loop, so a pool that never finishes fails at the count below instead of
    // hanging the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool->outstanding() > 0 && std::chrono::steady_clock::now() < until)
        for (DeepOutcome& o : pool->wait(std::chrono::seconds(1))) got.push_back(std::move(o));
    // One outcome per file: the retry of the crashing file must not show up as a second one.
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(got[0].analysis) << "the good file's result came back";
    EXPECT_EQ(got[0].path, good);
    EXPECT_TRUE(got[0].analysis->ssh_hash && got[0].analysis->embedding);
    ASSERT_TRUE(got[1].analysis);   // a file that does not decode: the path and nothing else
    EXPECT_EQ(*got[1].analysis, DeepAnalysis{text});
    // The worker it killed is replaced; its retry kills another and it is given up.
    const auto hostile_at = std::find_if(got.begin(), got.end(), [&](const DeepOutcome& o) { return o.path == hostile; });
    ASSERT_NE(hostile_at, got.end());
    // `broken` stays false because the file failed, not the pool; the reason is in `error`.
    EXPECT_FALSE(hostile_at->broken);
    EXPECT_FALSE(hostile_at->analysis);
    EXPECT_TRUE(hostile_at->error.contains(QStringLiteral("two worker processes"))) << hostile_at->error.toStdString();
    const auto after_at = std::find_if(got.begin(), got.end(), [&](const DeepOutcome& o) { return o.path == after; });
    ASSERT_NE(after_at, got.end());
    EXPECT_TRUE(after_at->analysis && after_at->analysis->ssh_hash);
    // Read while the workers are still running, to have something to look for after the shutdown.
    const std::vector<qint64> pids = pool->process_pool()->pids();
    pool->shutdown();
    // On Linux a process that has ended but was not waited for keeps its entry here, so its
    // absence shows that the worker was also reaped.
    for (const qint64 pid : pids) EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1/stat").arg(pid)));
}

}  // namespace
