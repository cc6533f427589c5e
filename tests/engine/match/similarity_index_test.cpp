/*
 * Checks that the ways of grouping similar photos (an in-memory index, an index on disk, passes
 * over chunks, and the vectorised evaluation of the first) reach the same sets of records. Random
 * libraries go through match_similar, which reports matches to a union-find, and the resulting
 * labels are compared with a pair-by-pair reference or with the plain bucket walk. Scoped seams
 * replace the memory probe, the pause and the size limits, and inject faults at named points, so
 * fallbacks and aborts can be provoked at a chosen moment. The seams must be in place before the
 * pass starts and stay alive until it returns.
 */
#include "engine/match/similarity_index.h"

#include "core/file_identity.h"
#include "core/log.h"
#include "core/own_folders.h"
#include "engine/match/similarity_detail.h"
#include "platform/thread_name.h"
#include "store/sqlite.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <numeric>
#include <random>
#include <set>

#include <sys/stat.h>

namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using namespace plx_similarity;
using detail::IndexSeams;
using detail::ScopedIndexSeams;

// ---- fixtures ------------------------------------------------------------------------

struct UnionFind {
    std::vector<RecordIndex> parent;
    // Counts calls to unite, including calls for records that already share a root, so a test can
    // tell a skipped pair from one joined twice.
    int unions = 0;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    // Halves the path while climbing: each visited record is pointed at its grandparent, so later
    // lookups are shorter. This writes to parent even though it looks like a read, so concurrent
    // calls are not allowed.
    RecordIndex find(RecordIndex i) {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }
    void unite(RecordIndex a, RecordIndex b) {
        ++unions;
        a = find(a);
        b = find(b);
        if (a != b) parent[std::size_t(a)] = b;
    }
    // The returned function holds a pointer to this object, so the UnionFind must stay in place
    // and outlive the pass that uses it. The same holds for unite_fn.
    FindFn find_fn() {
        return [this](RecordIndex i) { return find(i); };
    }
    UnionFn unite_fn() {
        return [this](RecordIndex a, RecordIndex b) { unite(a, b); };
    }
    // Each record's label: the smallest index of its set.
    std::vector<RecordIndex> labels() {
        // The root of a set depends on the order of the unions, so roots cannot be compared
        // between runs. The smallest member does not: with the sets {0, 2} and {1} the labels are
        // 0, 1, 0 whichever of 0 and 2 is the root. The ascending loop makes the first index seen
        // for a root the smallest.
        std::vector<RecordIndex> smallest(parent.size(), -1), out(parent.size());
        for (std::size_t i = 0; i < parent.size(); ++i) {
            RecordIndex& s = smallest[std::size_t(find(RecordIndex(i)))];
            if (s < 0) s = RecordIndex(i);
        }
        for (std::size_t i = 0; i < parent.size(); ++i) out[i] = smallest[std::size_t(find(RecordIndex(i)))];
        return out;
    }
};

// Flips exactly k different bits, because the positions come from a shuffled list of 0 to 63
// rather than from repeated draws that could hit the same bit twice. The result is therefore at
// Hamming distance k from h. k must lie between 0 and 64.
Hash flip_bits(Hash h, int k, std::mt19937_64& rng) {
    std::vector<int> bits(64);
    std::iota(bits.begin(), bits.end(), 0);
    std::shuffle(bits.begin(), bits.end(), rng);
    for (int i = 0; i < k; ++i) h ^= Hash(1) << bits[std::size_t(i)];
    return h;
}

// Draws a separate distance from 0 to max_k for each hash, so one record can hold both near and
// far variants.
std::vector<Hash> flip_all(const std::vector<Hash>& v, int max_k, std::mt19937_64& rng) {
    std::vector<Hash> out;
    for (Hash h : v) out.push_back(flip_bits(h, int(rng() % std::uint64_t(max_k + 1)), rng));
    return out;
}

// Builds a photo from its hashes alone; the size is the same for every record, and the arguments
// left out stay empty, so a still picture needs no clip fields.
PhotoPtr record(const QString& path, std::vector<Hash> ph, std::vector<Hash> dh, std::vector<Hash> rot = {},
                std::vector<double> colour = {}, plx_models::OptReal secs = {}, std::vector<Hash> vt = {}) {
    return plx_models::make_photo({.path = path,
                                   .size = 1,
                                   .phash_ints = HashList(ph),
                                   .dhash_ints = HashList(dh),
                                   .phash_rotations = HashList(rot),
                                   .video_temporal = HashList(vt),
                                   .video_color = plx_models::RealList(colour),
                                   .video_secs = secs});
}

// Families of near copies (some close enough at distance d, some not),
// clips, flat pictures, empty and null records, in random order. Rotation
// hashes are drawn afresh for every record, so no pair matches through them
// alone (the index does not band them).
PhotoList random_library(std::uint64_t seed, int n, int d, bool full_lists = true) {
    std::mt19937_64 rng(seed);
    PhotoList out;
    // Numbers the path by the position before the final shuffle, so a path does not tell where the
    // record ends up.
    const auto path = [&] { return QStringLiteral("/lib/%1.jpg").arg(out.size()); };
    while (int(out.size()) < n) {
        const int kind = int(rng() % 20);
        if (kind == 0) {
            // The zero pHash marks the picture as flat, while the random second hash gives the
            // record something that could be banded if the flat check were left out.
            out.push_back(record(path(), {0, rng()}, {0}));   // flat
        } else if (kind == 1) {
            // Two kinds of record that the index has to skip without losing count: a null pointer,
            // and a photo with no hashes. Both keep their place in the list and must come out as
            // sets of one.
            out.push_back(rng() % 2 ? nullptr : record(path(), {}, {}));
        } else {
            static constexpr int COUNTS[] = {1, 5, 7, 11};
            const int g = full_lists ? COUNTS[rng() % 4] : 1;
            // The pHash list is sometimes one entry longer than the dHash list, so code that
            // assumes equal lengths is exercised.
            std::vector<Hash> ph(std::size_t(g) + std::size_t(rng() % 2)), dh{};
            dh.resize(std::size_t(g));
            for (Hash& h : ph) h = rng();
            for (Hash& h : dh) h = rng();
            const bool clip = rng() % 6 == 0;
            const std::vector<double> colour = {double(rng() % 200), 80, 80};
            std::vector<Hash> vt(10);
            for (Hash& h : vt) h = rng();
            const int copies = 1 + int(rng() % 4);
            for (int c = 0; c < copies && int(out.size()) < n; ++c) {
                std::vector<Hash> rot;
                if (rng() % 2)
                    for (int r = 0; r < 4; ++r) rot.push_back(rng());
                if (!clip) {
                    // Copies are flipped from the family's hashes, not from each other, so two
                    // copies can lie up to twice the limit apart. With d = 6 a pHash moves by 0 to
                    // 9 bits and two copies differ by at most 18, which puts pairs on both sides
                    // of the bar.
                    out.push_back(record(path(), flip_all(ph, d + 3, rng), flip_all(dh, d + 5, rng), rot));
                } else {
                    // Shifts one colour component by 0 to 29 per copy, so clips of one family
                    // differ in tint as well as in their hashes and length.
                    const std::vector<double> tint = {colour[0] + double(rng() % 30), 80, 80};
                    // The length varies from 100 to 119 seconds, and the temporal hashes are
                    // either identical to the family's or moved by up to 40 bits each, so clips of
                    // one family can agree or disagree on them.
                    out.push_back(record(path(), flip_all(ph, d + 2, rng), flip_all(dh, d + 4, rng), rot, tint,
                                         100.0 + double(rng() % 20), rng() % 2 ? vt : flip_all(vt, 40, rng)));
                }
            }
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// The admission rule that the reference must share with the index. Without it the reference could
// join flat pictures or records without pHashes, which the index leaves out, and the labels would
// differ for no fault of the matching.
bool in_index(const PhotoPtr& p) { return p && !p->phash_ints.empty() && !_is_flat_frame(*p); }

// The components of the pair test over every pair of records the index takes.
std::vector<RecordIndex> brute_force(const PhotoList& infos, int d) {
    // Tests about n²/2 pairs with no index in between, so it cannot miss a pair through banding.
    // At 400 records that is 79,800 pairs, which is why the libraries compared with it stay small.
    UnionFind uf(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
        for (std::size_t j = i + 1; j < infos.size(); ++j)
            if (in_index(infos[i]) && in_index(infos[j]) && _pair_matches(*infos[i], *infos[j], d))
                uf.unite(RecordIndex(i), RecordIndex(j));
    return uf.labels();
}

enum class Mode { Global, Disk, Chunked };
const char* mode_name(Mode m) { return m == Mode::Global ? "global" : m == Mode::Disk ? "disk" : "chunked"; }

struct ModeRun {
    PassOutcome outcome;
    std::vector<RecordIndex> labels;
    QStringList statuses;
    // The number of times the pass asked whether to stop. A complete run gives the range of polls
    // at which a later run can be aborted.
    int polls = 0;
};

struct RunOptions {
    // Polls are counted from 1, so the default of 0 matches none of them and the run goes to its
    // end.
    int abort_at = 0;   // above 0: that poll says stop
    const QSet<QString>* singletons = nullptr;
    IndexSeams seams = {};   // has_arrays is set by the mode
};

// Runs the similar pass in one mode.
ModeRun run_mode(const PhotoList& infos, double p, Mode mode, RunOptions options = {}) {
    // Overrides whatever the caller put in the seams: without arrays the pass takes the chunked
    // path. Disk mode keeps arrays and is chosen by the last argument of match_similar instead.
    options.seams.has_arrays = mode != Mode::Chunked;
    const ScopedIndexSeams seams(options.seams);
    UnionFind uf(infos.size());
    ModeRun run;
    // Says stop at one poll and would say go on at the next. A pass that overlooked the stop would
    // therefore keep polling, and the count in polls would show it.
    const AbortFn abort = [&] { return ++run.polls == options.abort_at; };
    const StatusFn status = [&](const QString& s) { run.statuses << s; };
    run.outcome = match_similar(infos, p, uf.find_fn(), uf.unite_fn(), abort, status, 8.0, options.singletons,
                                mode == Mode::Disk);
    // Read after the pass has returned, when no more unions can come; an aborted run still gets
    // labels, for the unions made so far.
    run.labels = uf.labels();
    return run;
}

QString spool() { return plx_const::spool_root().value_or(QString()); }

// Hidden and system entries are included so that a leftover of any kind shows up, not just an
// ordinary folder.
QStringList cluster_folders(const QString& in = spool()) {
    return QDir(in).entryList({QStringLiteral("plx_cluster_*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Collects warnings for as long as the object lives. Registration happens in the constructor body,
// when the mutex and the list already exist, and removal in the destructor body, before they are
// destroyed.
class WarningLines final : public plx_log::Handler {
public:
    // The logger wants a shared pointer, but the object lives on the test's stack, so the deleter
    // does nothing. An ordinary deleter would free stack memory when the last reference went.
    WarningLines() : self_(std::shared_ptr<WarningLines>(this, [](WarningLines*) {})) { plx_log::LOG().add_handler(self_); }
    ~WarningLines() override { plx_log::LOG().remove_handler(self_); }
    plx_log::Level level() const override { return plx_log::Level::Warning; }
    void publish(const plx_log::Record& r) override {
        // A line may be logged from a thread other than the one that reads the text, so both sides
        // take the lock; it is mutable because text() is const.
        std::lock_guard g(lock_);
        lines_ << r.message;
    }
    QString text() const {
        std::lock_guard g(lock_);
        return lines_.join(QLatin1Char('\n'));
    }

private:
    std::shared_ptr<WarningLines> self_;
    mutable std::mutex lock_;
    QStringList lines_;
};

// ---- bands -----------------------------------------------------------------------------

TEST(Bands, CountFollowsStrengthAndLibrarySize) {
    // One span of strengths with the band count expected below 50,000 records (small) and from
    // 50,000 on (large). The two checks at 49,999 and 50,000 pin the switch to that exact size.
    struct Row {
        int p_lo, p_hi, small, large;
    };
    const Row rows[] = {{100, 100, 1, 1}, {98, 99, 2, 2}, {95, 97, 4, 4}, {93, 94, 5, 4}, {92, 92, 6, 4},
                        {90, 91, 7, 4},   {87, 89, 8, 4}, {62, 86, 8, 8}, {50, 61, 16, 16}};
    for (const Row& r : rows)
        for (int p = r.p_lo; p <= r.p_hi; ++p) {
            EXPECT_EQ(_optimal_lsh_bands(p, 64, 49'999), r.small) << p;
            EXPECT_EQ(_optimal_lsh_bands(p, 64, 50'000), r.large) << p;
            // Without a library size the count is that of a large library, so a caller that leaves
            // it out gets the smaller number of bands where the two differ.
            EXPECT_EQ(_optimal_lsh_bands(p), r.large) << p;
        }
    EXPECT_EQ(_optimal_lsh_bands(NAN, 64, 10), 7) << "not a number counts as 90";
}

TEST(Bands, WidthsCoverTheHashFromItsLowestBit) {
    const Hash v = 0xFEDCBA9876543210ull;
    const auto seven = _hash_bands(v, 7);
    ASSERT_EQ(seven.size(), 7u);
    // 64 bits do not divide evenly by 7: 64 = 7 × 9 + 1, and the odd bit goes to the first band,
    // which makes it 10 bits wide.
    const int widths[] = {10, 9, 9, 9, 9, 9, 9};
    Hash rebuilt = 0;
    int at = 0;
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(seven[std::size_t(k)].first, k);
        EXPECT_LT(seven[std::size_t(k)].second, Hash(1) << widths[k]);
        // Putting each band back at the running offset must restore the hash. That proves there is
        // no gap or overlap between bands, which the width check alone would not show.
        rebuilt |= seven[std::size_t(k)].second << at;
        at += widths[k];
    }
    EXPECT_EQ(rebuilt, v);
    // Four bands are 16 bits each, and band 0 holds the lowest ones, hence the last four hex
    // digits.
    EXPECT_EQ(_hash_bands(v, 4)[0].second, 0x3210u);
    EXPECT_EQ(_hash_bands(v, 1), (std::vector<std::pair<int, Hash>>{{0, v}}));
    // More bands than bits, or no bands, yields an empty list rather than bands of zero width,
    // whose equal values would put unrelated hashes together.
    EXPECT_TRUE(_hash_bands(v, 0).empty());
    EXPECT_TRUE(_hash_bands(v, 65).empty());
}

// Below the clamp, two hashes within D bits always share a whole band, so the
// index misses no pair the pair test could accept through its pHashes.
TEST(Bands, HashesWithinDistanceShareABandBelowTheClamp) {
    std::mt19937_64 rng(3);
    for (int p : {100, 97, 94, 92, 90, 89}) {
        const int d = plx_const::max_hamming_dist(double(p)), b = _optimal_lsh_bands(p, 64, 10'000);
        // The pigeonhole argument rests on this: d flipped bits can spoil at most d bands, so with
        // more bands than that one stays whole. With 7 bands and d = 6, six flips in six different
        // bands still leave the seventh equal.
        ASSERT_GT(b, d) << p;
        for (int trial = 0; trial < 2000; ++trial) {
            // Uses the full distance d, the hardest case; with fewer flipped bits no more bands
            // can differ.
            const Hash a = rng(), c = flip_bits(a, d, rng);
            const auto ba = _hash_bands(a, b), bc = _hash_bands(c, b);
            bool shared = false;
            for (int k = 0; k < b; ++k) shared |= band_key(k, ba[std::size_t(k)].second) == band_key(k, bc[std::size_t(k)].second);
            ASSERT_TRUE(shared) << p;
        }
    }
}

TEST(Bands, SmallHelpers) {
    // The row count falls as the number of records grows, so that rows times records stays within
    // the pair budget. The second argument caps it, zero records do not divide by zero, and a huge
    // library still gets one row, without which the walk could not advance.
    EXPECT_EQ(_pair_band_rows(16'384), 488);
    EXPECT_EQ(_pair_band_rows(16'384, 100), 100);
    EXPECT_EQ(_pair_band_rows(0), VEC_PAIR_BUDGET);
    EXPECT_EQ(_pair_band_rows(10'000'000), 1);
    EXPECT_GE(_eval_thread_count(), 1);
    // The chunk size has a lower bound that may exceed the library: 3,000 records get a chunk of
    // 5,000, which means a single pass. An unknown amount of memory (not a number) is treated as a
    // small one, not as unlimited.
    EXPECT_EQ(_chunk_size(50'000, 0.2), 20'000);
    EXPECT_EQ(_chunk_size(3'000, 0.2), 5'000);
    EXPECT_EQ(_chunk_size(1'000'000, 1.0), 61'440);
    EXPECT_EQ(_chunk_size(1'000'000, NAN), 20'000);
}

// ---- nap clock and evaluated pairs ---------------------------------------------------------

TEST(Breather, NapsThreeMillisecondsAfterFifteenOfWork) {
    using namespace std::chrono_literals;
    // A clock that moves only when the test moves it. The sleep function advances it by the length
    // of the nap, so the test waits for no real time and the 15 ms limit can be hit exactly.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    std::vector<std::chrono::nanoseconds> naps;
    Breather nap([&] { return now; }, [&](std::chrono::nanoseconds d) {
        naps.push_back(d);
        now += d;
    });
    now += 14ms;
    // 14 ms is still under the limit; the next millisecond makes it 15, which shows that the limit
    // itself already triggers a nap.
    EXPECT_FALSE(nap());
    now += 1ms;
    EXPECT_TRUE(nap());
    EXPECT_EQ(naps, std::vector<std::chrono::nanoseconds>{3ms});
    now += 14ms;   // counted from the end of the nap
    EXPECT_FALSE(nap());
    now += 1ms;
    EXPECT_TRUE(nap());
    EXPECT_EQ(naps.size(), 2u);
}

TEST(PairSet, RemembersPairsAndKnowsWhenMemoryIsShort) {
    PairSet set;
    // Steps b by 7 from a + 1, so no pair comes twice and every add must report a new one. This
    // makes 6,536 pairs, enough to make the set grow several times beyond a small start.
    for (RecordIndex a = 0; a < 300; ++a)
        for (RecordIndex b = a + 1; b < 300; b += 7) EXPECT_TRUE(set.add(a, b));
    // 10 was paired with 11, 18, 25 and so on, so this pair is known. Below, 0 was paired with 1,
    // 8 and 15 but not with 2.
    EXPECT_FALSE(set.add(10, 18));
    EXPECT_TRUE(set.contains(292, 293));
    EXPECT_FALSE(set.contains(0, 2));
    EXPECT_GT(set.size(), 6000u);

    // From here on the probe reports no free memory. A Fail set then throws, which lets its user
    // fall back to another method; a Forget set reports each pair as new, which costs repeated
    // tests but loses no match.
    const ScopedIndexSeams no_memory({.available_ram_gb = [] { return 0.0; }});
    PairSet strict(PairSet::WhenFull::Fail);
    EXPECT_THROW(strict.add(1, 2), std::bad_alloc);
    PairSet lenient(PairSet::WhenFull::Forget);
    EXPECT_TRUE(lenient.add(1, 2));
    EXPECT_TRUE(lenient.add(1, 2)) << "a set without room remembers nothing";
}

TEST(CandidatePair, SettledPairsAreNotTestedAgain) {
    // The dHashes of the third record and the others differ in bits 1 to 15 and bit 20, 16 bits in
    // all. The distance passed below is 6 and dHashes may differ by 2 more, so 16 is well over the
    // bar of 8 although the pHashes are equal.
    const PhotoList infos = {record("/a", {1}, {1}), record("/b", {1}, {1}), record("/c", {1}, {1 << 20 | 0xFFFF})};
    UnionFind uf(3);
    PairSet checked;
    EXPECT_TRUE(_eval_candidate_pair(infos, 1, 0, 6, uf.find_fn(), uf.unite_fn(), checked));
    EXPECT_FALSE(_eval_candidate_pair(infos, 0, 1, 6, uf.find_fn(), uf.unite_fn(), checked)) << "one root already";
    EXPECT_FALSE(_eval_candidate_pair(infos, 2, 0, 6, uf.find_fn(), uf.unite_fn(), checked)) << "dHashes too far";
    // The pair was passed as 2, 0 and is found as 0, 2: the order of the arguments does not
    // matter. A rejected pair is remembered too, so another shared bucket does not test it again.
    EXPECT_TRUE(checked.contains(0, 2));
    // The second call found a common root and did not reach unite, which would have counted it
    // even without a change.
    EXPECT_EQ(uf.unions, 1);
}

// ---- the modes -------------------------------------------------------------------------------

// Every finished mode gives the components of the pair test over all pairs
// wherever the bands' recall is full.
TEST(CandidateIndex, EveryModeGivesTheBruteForceComponents) {
    for (const double p : {90.0, 95.0, 100.0, 93.0})
        for (const std::uint64_t seed : {1u, 2u, 3u}) {
            const PhotoList infos = random_library(seed, 400, plx_const::max_hamming_dist(p));
            const auto truth = brute_force(infos, plx_const::max_hamming_dist(p));
            // Guards against an empty success: if no records matched, a mode that found nothing
            // would agree with the reference.
            ASSERT_LT(std::set<RecordIndex>(truth.begin(), truth.end()).size(), infos.size()) << "some copies match";
            for (const Mode mode : {Mode::Global, Mode::Disk, Mode::Chunked}) {
                const ModeRun run = run_mode(infos, p, mode);
                EXPECT_EQ(run.outcome, PassOutcome::Done);
                EXPECT_EQ(run.labels, truth) << mode_name(mode) << " p=" << p << " seed=" << seed;
            }
        }
    EXPECT_TRUE(cluster_folders().isEmpty());
}

// 50,000 records with 0.2 GB free: passes over 0-19,999, 20,000-39,999 and
// 40,000-49,999, with border passes over 17,000-22,999 and 37,000-42,999.
TEST(CandidateIndex, ChunkedPassesCompareWithinRangesAndBorderWindows) {
    std::mt19937_64 rng(11);
    PhotoList infos;
    // With random 64-bit hashes and a strength of 100, a chance match is practically excluded, so
    // the unions come from the planted pairs alone.
    for (int i = 0; i < 50'000; ++i) infos.push_back(record(QStringLiteral("/c/%1").arg(i), {rng()}, {rng()}));
    struct Planted {
        int a, b;
        bool found;
    };
    // Pairs at the edges of the windows. 17,000 and 22,999 are the first and last records of the
    // first border pass and are found; 16,999 and 20,000 are closer together but 16,999 lies just
    // before that window and in another chunk, so they are missed. 21,000 and 39,000 are far apart
    // yet share the second chunk.
    const Planted pairs[] = {{100, 19'000, true},    {17'000, 22'999, true}, {16'999, 20'000, false},
                             {19'999, 20'001, true}, {37'000, 42'999, true}, {5, 45'000, false},
                             {21'000, 39'000, true}, {17'001, 40'000, false}, {36'999, 43'000, false}};
    for (const Planted& pp : pairs) {
        const Hash ph = rng(), dh = rng();
        // Both records get the same two hashes, so a planted pair would match if it were compared;
        // a miss can come only from the way the passes divide the library.
        infos[std::size_t(pp.a)] = record(QStringLiteral("/p/%1").arg(pp.a), {ph}, {dh});
        infos[std::size_t(pp.b)] = record(QStringLiteral("/p/%1").arg(pp.b), {ph}, {dh});
    }
    int pauses = 0;
    // The probe's 0.1 GB provokes the low-memory pause, while the 0.2 passed to match_similar sets
    // the chunk size. The pause seam returns at once and counts only waits of 1,500 ms, so a
    // different wait would make the count wrong.
    const ScopedIndexSeams seams({.available_ram_gb = [] { return 0.1; },
                                  .pause = [&](std::chrono::milliseconds d) { pauses += d == std::chrono::milliseconds(1500); },
                                  .has_arrays = false});
    UnionFind uf(infos.size());
    QStringList statuses;
    const auto outcome = match_similar(infos, 100.0, uf.find_fn(), uf.unite_fn(), {},
                                       [&](const QString& s) { statuses << s; }, 0.2);
    EXPECT_EQ(outcome, PassOutcome::Done);
    for (const Planted& pp : pairs)
        EXPECT_EQ(uf.find(pp.a) == uf.find(pp.b), pp.found) << pp.a << "-" << pp.b;
    // Five of the nine planted pairs are marked as found. A higher count would mean that a pair
    // was united again in an overlapping window.
    EXPECT_EQ(uf.unions, 5);

    EXPECT_EQ(statuses.value(0), QStringLiteral("Large library (50,000 photos) — similarity in 3 passes of 20,000 each "
                                                "(install the array facility for global mode)…"));
    // The total is the number of buckets with something to compare. In records 0 to 19,999 that is
    // one, the pair 100 and 19,000.
    EXPECT_EQ(statuses.value(1), QStringLiteral("Similarity pass 1/3  ·  0/1"));
    // Three chunks have two borders between them.
    EXPECT_EQ(statuses.count(QStringLiteral("Cross-chunk border…")), 2);
    EXPECT_EQ(statuses.filter(QStringLiteral("Similarity pass 3/3  ·  ")).size(), 1);
    EXPECT_EQ(statuses.count(QStringLiteral("⚠ RAM very low — pausing to let OS reclaim…")), 3);
    EXPECT_EQ(pauses, 3);
}

TEST(CandidateIndex, SingletonsStayOutOfTheGlobalAndDiskIndexes) {
    const PhotoList infos = {record("/s/a", {7}, {7}), record("/s/b", {7}, {7}), record("/s/c", {9}, {9})};
    const QSet<QString> singletons{QStringLiteral("/s/a")};
    for (const Mode mode : {Mode::Global, Mode::Disk, Mode::Chunked}) {
        const ModeRun run = run_mode(infos, 90, mode, {.singletons = &singletons});
        // Leaving out the first record keeps it apart from its twin in the global and disk modes.
        // The chunked mode is expected to join them, since it compares the listed record as well.
        EXPECT_EQ(run.labels[0] == run.labels[1], mode == Mode::Chunked) << mode_name(mode);
    }
}

TEST(CandidateIndex, FlatPicturesAndRepeatedVariantsYieldNoPairs) {
    PhotoList flats;
    // The hashes would match across all fifty records, each holding a zero pHash and equal
    // dHashes, so only the flat check keeps them apart.
    for (int i = 0; i < 50; ++i) flats.push_back(record(QStringLiteral("/f/%1").arg(i), {0, Hash(i)}, {0, 0}));
    // One record whose two variants share every band: a bucket of one record.
    flats.push_back(record("/twice", {0x1234, 0x1234}, {5}));
    for (const Mode mode : {Mode::Global, Mode::Disk, Mode::Chunked}) {
        const ScopedIndexSeams seams({.has_arrays = mode != Mode::Chunked});
        UnionFind uf(flats.size());
        QStringList statuses;
        EXPECT_EQ(match_similar(flats, 90, uf.find_fn(), uf.unite_fn(), {}, [&](const QString& s) { statuses << s; },
                                std::nullopt, nullptr, mode == Mode::Disk),
                  PassOutcome::Done);
        EXPECT_EQ(uf.unions, 0) << mode_name(mode);
    }
    // Calls the global mode directly with nothing to index. It must return true, meaning finished
    // rather than aborted, and stop after the build: no sorting or matching status may follow.
    const ScopedIndexSeams seams({.has_arrays = true});
    QStringList statuses;
    UnionFind uf(50);
    const PhotoList only_flat(flats.begin(), flats.begin() + 50);
    EXPECT_EQ(_similarity_global(only_flat, 6, 7, uf.find_fn(), uf.unite_fn(), {}, [&](const QString& s) { statuses << s; }),
              true);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Building global similarity index…"),
                                     QStringLiteral("Building index… 0/50")}));
}

TEST(CandidateIndex, ProgressCountsAreGroupedForTheLanguage) {
    std::mt19937_64 rng(5);
    PhotoList infos;
    for (int i = 0; i < 12'000; ++i) infos.push_back(record(QStringLiteral("/g/%1").arg(i), {rng()}, {rng()}));
    // Turns the vectorised evaluation off so that the bucket walk runs and reports its own
    // progress. At a strength of 100 there is one band, so 12,000 distinct hashes make 12,000
    // buckets.
    const ModeRun global = run_mode(infos, 100, Mode::Global, {.seams = {.vectorised = false}});
    EXPECT_TRUE(global.statuses.contains(QStringLiteral("Building index… 10,000/12,000")));
    EXPECT_TRUE(global.statuses.contains(QStringLiteral("Sorting similarity index…")));
    EXPECT_TRUE(global.statuses.contains(QStringLiteral("Matching similar photos… 10,000/12,000 buckets")));
    const ModeRun disk = run_mode(infos, 100, Mode::Disk);
    // No two records share a bucket yet, so the disk index has nothing to match and its last
    // status is the sorting one.
    EXPECT_EQ(disk.statuses, (QStringList{QStringLiteral("Building similarity index on disk…"),
                                          QStringLiteral("Building disk index… 0/12,000"),
                                          QStringLiteral("Sorting similarity index on disk…")}));
    // Record 12,000 becomes a second entry for the same photo as record 0. The list now has 12,001
    // records but still 12,000 buckets.
    infos.push_back(infos[0]);   // one bucket of two in the single chunked pass
    const ModeRun chunked = run_mode(infos, 100, Mode::Chunked);
    EXPECT_EQ(chunked.statuses, QStringList{QStringLiteral("Matching similar photos… 0/1")});

    // The vectorised evaluation: 12,000 buckets, bands of 666 rows.
    const ModeRun dense = run_mode(infos, 100, Mode::Global);
    EXPECT_TRUE(dense.statuses.contains(QStringLiteral("Matching similar photos… indexing 11,904/12,000 buckets")));
    // 12,001 records in bands of 666 rows make 18 full bands and one of 13 rows, 19 in all. The
    // status comes with every fourth band, starting at the first.
    EXPECT_EQ(dense.statuses.filter(QStringLiteral("… band ")),
              (QStringList{QStringLiteral("Matching similar photos… band 1/19"), QStringLiteral("Matching similar photos… band 5/19"),
                           QStringLiteral("Matching similar photos… band 9/19"), QStringLiteral("Matching similar photos… band 13/19"),
                           QStringLiteral("Matching similar photos… band 17/19")}));
    // Zero limits rule out both the dense and the packed store, which leaves the sorted keys.
    // Their progress counts pairs instead of buckets, and the only pair is that of record 0 and
    // its repeat.
    IndexSeams keys{.vector_limits = detail::VectorLimits{.dense_max_n = 0, .packed_max_bytes = 0}};
    const ModeRun sorted = run_mode(infos, 100, Mode::Global, {.seams = keys});
    EXPECT_EQ(sorted.statuses.last(), QStringLiteral("Matching similar photos… 1/1 pairs"));
    EXPECT_EQ(sorted.labels[0], sorted.labels[12'000]);
}

// ---- abort -------------------------------------------------------------------------------------

// Whichever poll says stop, the mode ends there: Aborted, no further poll,
// and no folder of the disk index left behind.
TEST(CandidateIndex, AbortAtAnyPollEndsAtOnce) {
    const PhotoList infos = random_library(9, 300, 6);
    for (const Mode mode : {Mode::Global, Mode::Disk, Mode::Chunked}) {
        // A full run first, to learn how many polls there are. The check that follows also keeps
        // the stride below from becoming zero: with more than 300 polls, total / 60 is at least 5.
        const int total = run_mode(infos, 90, mode).polls;
        ASSERT_GT(total, 300) << mode_name(mode);
        // Tries the first 40 polls one by one, then about sixty more spread over the rest of the
        // run, so that late phases are reached without a run for every poll.
        for (int k = 1; k <= total; k += (k < 40 ? 1 : total / 60)) {
            const ModeRun run = run_mode(infos, 90, mode, {.abort_at = k});
            ASSERT_EQ(run.outcome, PassOutcome::Aborted) << mode_name(mode) << " poll " << k;
            // An equal count proves that the pass ended at the poll that said stop and did not ask
            // again.
            ASSERT_EQ(run.polls, k) << mode_name(mode);
        }
    }
    EXPECT_TRUE(cluster_folders().isEmpty());
}

TEST(CandidateIndex, AbortDuringChunkedPassesAndBorders) {
    std::mt19937_64 rng(13);
    PhotoList infos;
    for (int i = 0; i < 45'000; ++i) infos.push_back(record(QStringLiteral("/a/%1").arg(i), {rng()}, {rng()}));
    // Plants one equal pair in each of the three chunks and one, 19,000 and 21,000, across the
    // first border, so that each of these passes has something to match.
    for (const auto& [a, b] : {std::pair{1000, 2000}, {25'000, 26'000}, {41'000, 42'000}, {19'000, 21'000}})
        infos[std::size_t(b)] = infos[std::size_t(a)];
    const ScopedIndexSeams seams({.has_arrays = false});
    for (const QString& stage : {QStringLiteral("Large library"), QStringLiteral("Similarity pass 2/3"),
                                QStringLiteral("Cross-chunk border…"), QStringLiteral("Similarity pass 3/3")}) {
        UnionFind uf(infos.size());
        bool stopping = false;
        int polls_after = 0;
        // The increment sits behind the test of the flag, so it counts only polls made after the
        // stop; the comparison with zero is there to turn the count into true.
        const auto outcome = match_similar(
            infos, 100, uf.find_fn(), uf.unite_fn(), [&] { return stopping && ++polls_after > 0; },
            [&](const QString& s) { stopping |= s.startsWith(stage); }, 0.2);
        EXPECT_EQ(outcome, PassOutcome::Aborted) << stage.toStdString();
        EXPECT_EQ(polls_after, 1) << stage.toStdString();
    }
}

// ---- memory and failures ---------------------------------------------------------------------

TEST(CandidateIndex, OutOfMemoryFallsBackToDiskThenChunks) {
    const PhotoList infos = random_library(21, 300, 6);
    const auto truth = brute_force(infos, 6);
    {
        WarningLines log;
        // With no free memory reported, the in-memory index gives up and the disk index takes
        // over. The labels must equal the reference, so unions made before the switch may stay but
        // nothing may be lost.
        const ModeRun run = run_mode(infos, 90, Mode::Global, {.seams = {.available_ram_gb = [] { return 0.0; }}});
        EXPECT_EQ(run.outcome, PassOutcome::Done);
        EXPECT_EQ(run.labels, truth);
        EXPECT_TRUE(run.statuses.contains(QStringLiteral("Building similarity index on disk…")));
        EXPECT_TRUE(log.text().startsWith(QStringLiteral("similarity: the in-memory index ran out of memory at 300 "
                                                         "photos — falling back to the disk-spooled index")));
    }
    {
        WarningLines log;
        UnionFind uf(infos.size());
        // Both steps fail here: the probe stops the in-memory index, and the fault makes the disk
        // index run out of memory at its insert. The chunked path then has to finish the work from
        // whatever unions exist.
        const ScopedIndexSeams seams({.available_ram_gb = [] { return 0.0; },
                                      .has_arrays = true,
                                      .fault = [](const char* at) {
                                          if (std::string_view(at) == "disk:insert") throw std::bad_alloc();
                                      }});
        QStringList statuses;
        EXPECT_EQ(match_similar(infos, 90, uf.find_fn(), uf.unite_fn(), {}, [&](const QString& s) { statuses << s; }, 8.0),
                  PassOutcome::Done);
        EXPECT_EQ(uf.labels(), truth);
        EXPECT_TRUE(statuses.last().startsWith(QStringLiteral("Matching similar photos… ")));
        EXPECT_TRUE(log.text().contains(QStringLiteral("similarity: the disk index ran out of memory too — using the chunked path")));
    }
    {
        // The disk index as the caller's own choice: running out of memory reaches the caller.
        UnionFind uf(infos.size());
        // Here the last argument of match_similar asks for the disk index outright, so there is no
        // earlier method that failed and no fallback is expected. The folder must be gone even
        // though the exception leaves the function, which the check at the end covers.
        const ScopedIndexSeams seams({.fault = [](const char* at) {
            if (std::string_view(at) == "disk:walk") throw std::bad_alloc();
        }});
        EXPECT_THROW(match_similar(infos, 90, uf.find_fn(), uf.unite_fn(), {}, {}, {}, nullptr, true), std::bad_alloc);
    }
    EXPECT_TRUE(cluster_folders().isEmpty());
}

TEST(CandidateIndex, DiskErrorsEndThePassAsFailedAndLeaveNoFolder) {
    const PhotoList infos = random_library(22, 200, 6);
    // The three points cover opening, filling and reading the database. Unlike running out of
    // memory, a database error does not lead to another method: the pass ends as Failed with a
    // warning.
    for (const char* point : {"disk:open", "disk:insert", "disk:walk"}) {
        WarningLines log;
        const ModeRun run = run_mode(infos, 90, Mode::Disk, {.seams = {.fault = [point](const char* at) {
                                                              if (std::string_view(at) == point)
                                                                  throw plx_store::DbError(10, QStringLiteral("disk I/O error"));
                                                          }}});
        EXPECT_EQ(run.outcome, PassOutcome::Failed) << point;
        EXPECT_TRUE(log.text().contains(QStringLiteral(
            "[cluster] the disk-spooled index failed (disk I/O error) — the similar pass is incomplete for this scan; "
            "exact matches are unaffected")))
            << point;
        EXPECT_TRUE(cluster_folders().isEmpty()) << point;
    }
    WarningLines log;
    // A real failure instead of an injected one: the root for the folder does not exist. The
    // reason in the warning then comes from the system, so the text is compared only up to the
    // bracket.
    EXPECT_EQ(run_mode(infos, 90, Mode::Disk, {.seams = {.temp_root = QDir::temp().filePath(QStringLiteral("missing/deeper"))}})
                  .outcome,
              PassOutcome::Failed);
    EXPECT_TRUE(log.text().contains(QStringLiteral("[cluster] the disk-spooled index failed (")));
}

// The folder is private while it exists, lies in the user's own spool
// folder (never the shared temporary folder), and its removal never follows
// a link out of it.
TEST(CandidateIndex, DiskFolderIsPrivateAndRemovedWithoutFollowingLinks) {
    // Lies outside the spool folder and serves as the target of the links planted below. If the
    // removal followed one of them, the file in it would be lost.
    const QString outside = QDir::temp().filePath(QStringLiteral("keep_me"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile precious(outside + QStringLiteral("/precious.txt"));
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("mine");
    precious.close();

    // Stays at -1 if the hook is not reached, so the later comparison with 0700 also proves that
    // the checks inside it ran.
    int mode = -1;
    // The fault point serves as a hook here: it does not throw, so the pass continues normally
    // after the links have been planted, and the cleanup has to deal with them.
    IndexSeams seams{.fault = [&](const char* at) {
        if (std::string_view(at) != "disk:open") return;
        EXPECT_TRUE(cluster_folders(QDir::tempPath()).isEmpty());
        const QStringList found = cluster_folders();
        ASSERT_EQ(found.size(), 1);
        const QString folder = QDir(spool()).filePath(found[0]);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        mode = int(st.st_mode & 0777);
        QFile::link(outside, folder + QStringLiteral("/dir_link"));
        QFile::link(precious.fileName(), folder + QStringLiteral("/file_link"));
        // A link two folders down as well, since a removal that checks for links at the top level
        // might still follow one while it descends.
        QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
        QFile::link(outside, folder + QStringLiteral("/sub/deeper/link"));
    }};
    EXPECT_EQ(run_mode(random_library(4, 50, 6), 90, Mode::Disk, {.seams = seams}).outcome, PassOutcome::Done);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(mode, 0700);
    EXPECT_TRUE(cluster_folders().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(precious.fileName()));
    EXPECT_EQ(plx_test::TempTree::read(precious.fileName()), QByteArray("mine"));
}

// ---- the vectorised evaluation ---------------------------------------------------------------

// Families of copies laid at and around every bar: each copy's pHashes lie
// D − 1, D or D + 1 bits from the first copy's (or are unrelated), its dHashes
// D + 1 to D + 3, its rotation hashes near or only three of them; lists of
// every length the index meets (crop blocks, a trailing block hash, shorter
// dHash lists, none).
PhotoList adversarial_library(std::uint64_t seed, int n, int d) {
    // The lengths of the pHash and dHash lists of one copy, cut from the front of the family's 12
    // and 11 hashes.
    struct Shape {
        std::size_t ph, dh;
    };
    static constexpr Shape SHAPES[] = {{1, 1}, {2, 1}, {5, 5}, {6, 5}, {7, 7}, {8, 7}, {11, 11}, {12, 11}, {3, 0}, {4, 2}, {1, 3}};
    std::mt19937_64 rng(seed);
    PhotoList out;
    while (int(out.size()) < n) {
        std::vector<Hash> ph(12), dh(11), rot(4);
        for (auto* v : {&ph, &dh, &rot})
            for (Hash& h : *v) h = rng();
        const int copies = 2 + int(rng() % 4);
        for (int c = 0; c < copies && int(out.size()) < n; ++c) {
            // The shape is drawn per copy, not per family, so a pair often has lists of different
            // lengths and the filter must cope with padding or missing columns.
            const Shape shape = SHAPES[rng() % std::size(SHAPES)];
            std::vector<Hash> p(ph.begin(), ph.begin() + std::ptrdiff_t(shape.ph)), q(dh.begin(), dh.begin() + std::ptrdiff_t(shape.dh)), r;
            if (c > 0) {
                // The first copy keeps the family's hashes, so the others sit at a known distance
                // from it: with d = 6 that is 5, 6 or 7 bits. With d = 0 the lowest value would be
                // -1 and is raised to 0. One hash in five is replaced by an unrelated one.
                for (Hash& h : p) h = rng() % 5 == 0 ? rng() : flip_bits(h, std::max(0, d - 1 + int(rng() % 3)), rng);
                // The bar for dHashes is d + 2, so d + 1, d + 2 and d + 3 fall just under, on and
                // over it.
                for (Hash& h : q) h = rng() % 4 == 0 ? rng() : flip_bits(h, d + 1 + int(rng() % 3), rng);
            }
            // A third of the copies get no rotation hashes, a third get four and a third get
            // three. Three near hashes must not count, because the filter looks at rotations only
            // when both records have four.
            if (const int kind = int(rng() % 3); kind > 0)
                for (int i = 0; i < (kind == 1 ? 4 : 3); ++i) r.push_back(flip_bits(rot[std::size_t(i)], std::max(0, d - 1 + int(rng() % 3)), rng));
            out.push_back(record(QStringLiteral("/adv/%1").arg(out.size()), p, q, r));
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// True if at least one hash of a lies within the bar of one of b, the bar included. An empty list
// on either side gives false, so a record without dHashes passes no filter that needs them.
bool any_within(const HashList& a, const HashList& b, int bar) {
    for (const Hash x : a)
        for (const Hash y : b)
            if (std::popcount(x ^ y) <= bar) return true;
    return false;
}

// The filter as written: every pHash column (the trailing block hash too),
// or four rotation hashes each; and dHashes within D + 2.
bool filter_by_hand(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b, int d) {
    const bool rotations = a.phash_rotations.size() == 4 && b.phash_rotations.size() == 4 &&
                           any_within(a.phash_rotations, b.phash_rotations, d);
    return (any_within(a.phash_ints, b.phash_ints, d) || rotations) && any_within(a.dhash_ints, b.dhash_ints, d + 2);
}

// Kernels that this processor cannot run are left out, since calling one would end the test with
// an illegal instruction. The portable one is checked separately, so the list cannot be empty
// unnoticed.
std::vector<detail::BitKernel> kernels_here() {
    std::vector<detail::BitKernel> out;
    for (const auto k : {detail::BitKernel::Portable, detail::BitKernel::Popcnt, detail::BitKernel::Avx512})
        if (detail::bit_kernel_supported(k)) out.push_back(k);
    return out;
}

TEST(VectorFilter, LetsThroughEveryPairThePairTestAccepts) {
    ASSERT_TRUE(detail::bit_kernel_supported(detail::BitKernel::Portable));
    std::int64_t accepted = 0, offered = 0, kept = 0;
    for (const int d : {0, 3, 6, 10, 19})
        for (const std::uint64_t seed : {1u, 2u, 3u, 4u}) {
            // Odd seeds give the library laid around the bars, even seeds the general one with
            // clips, flat pictures and null records.
            const PhotoList infos = seed % 2 ? adversarial_library(seed, 160, d) : random_library(seed, 160, d);
            const detail::HashMatrices m = detail::build_hash_matrices(infos);
            std::vector<detail::RecordPair> pairs, expected;
            for (std::size_t i = 0; i < infos.size(); ++i)
                for (std::size_t j = i + 1; j < infos.size(); ++j) {
                    if (!in_index(infos[i]) || !in_index(infos[j])) continue;
                    const detail::RecordPair p{RecordIndex(i), RecordIndex(j)};
                    pairs.push_back(p);
                    const bool through = filter_by_hand(*infos[i], *infos[j], d);
                    // Pairs are collected in ascending order of i and j, and the comparison below
                    // is of whole lists, so a kernel must keep the order of its input as well as
                    // pick the right pairs.
                    if (through) expected.push_back(p);
                    if (_pair_matches(*infos[i], *infos[j], d)) {
                        ++accepted;
                        // The filter may let through pairs that the pair test rejects, but the
                        // reverse would lose a match without a trace, since a filtered pair is not
                        // tested again.
                        ASSERT_TRUE(through) << "d=" << d << " seed=" << seed << " pair " << i << "-" << j;
                    }
                }
            offered += std::int64_t(pairs.size());
            kept += std::int64_t(expected.size());
            for (const detail::BitKernel k : kernels_here()) {
                std::vector<detail::RecordPair> got;
                detail::filter_pairs(m, pairs, d, k, got);
                EXPECT_EQ(got, expected) << "kernel " << int(k) << " d=" << d << " seed=" << seed;
            }
        }
    // The last two checks keep the test meaningful: enough pairs were accepted to try the rule,
    // and fewer than a fifth passed the filter, so one that let everything through would fail.
    EXPECT_GT(accepted, 200);
    EXPECT_LT(kept * 5, offered) << "the filter keeps few pairs";
}

TEST(VectorIndex, PairStoreFollowsSizeAndFreeMemory) {
    const detail::VectorLimits limits;
    using detail::PairStore;
    // One choice of store: the number of records, the pair slots and the free memory in GB decide
    // it. No value means that no store fits and the bucket walk has to do the work.
    struct Row {
        std::int64_t n, pair_slots;
        double free_gb;
        std::optional<PairStore> store;
    };
    // The packed matrix takes n² / 8 bytes. For 16,385 records that is about 34 MB, more than 30 %
    // of 0.05 GB, so the third row falls to sorted keys. The first row shows that up to 16,384
    // records the dense store is taken whatever the memory and the slots; the two rows at 200,000
    // pin the largest slot count for sorted keys.
    const Row rows[] = {
        {16'384, 5'000'000'000, 0.0, PairStore::Dense},
        {16'385, 1'000, 21.0, PairStore::Packed},
        {16'385, 1'000, 0.05, PairStore::SortedKeys},
        {150'000, 1'000, 10.0, PairStore::Packed},          // 2.8 GB, within 3 GB and 30 % of 10 GB
        {150'000, 1'000, 9.0, PairStore::SortedKeys},
        {200'000, 1'200'000'000, 100.0, PairStore::SortedKeys},   // 5 GB is over the bit matrix's cap
        {200'000, 1'200'000'001, 100.0, std::nullopt},
        {100'000, 1'000, NAN, PairStore::SortedKeys},       // no probe: 30 % of 4 GB is below 1.25 GB
        {90'000, 1'000, NAN, PairStore::Packed},
    };
    for (const Row& r : rows)
        EXPECT_EQ(detail::pick_pair_store(r.n, r.pair_slots, limits, r.free_gb), r.store) << r.n << " " << r.free_gb;
    EXPECT_EQ(_eval_block_pairs(8, 12, 11), 10'416);
    EXPECT_EQ(_eval_block_pairs(8, 1, 1), 93'750);
    EXPECT_EQ(_eval_block_pairs(64, 64, 1), 4'096);
}

struct StoreCase {
    const char* name;
    detail::VectorLimits limits;
    int threads;
    // True where the limits make the store give up, so the run must end with the status of the
    // bucket walk.
    bool falls_back = false;
};

// With no records allowed for the dense store and no bytes for the packed one, sorted keys are the
// only store left. The other limits of the caller are kept.
detail::VectorLimits sorted_keys(detail::VectorLimits l) {
    l.dense_max_n = 0;
    l.packed_max_bytes = 0;
    return l;
}

// Every pair store, with one thread and on the pool, with blocks and drains
// small enough to come many times, gives the components of the bucket walk;
// a store that does not fit hands over to the walk.
TEST(VectorIndex, EachStoreGivesTheComponentsOfTheBucketWalk) {
    // Draining after 3 to 5 survivors and blocks of 8 or 16 pairs make a library of 400 records go
    // through many rounds. The last two cases set a limit on slots or distinct pairs so low that
    // the store cannot hold the work.
    const StoreCase cases[] = {
        {"dense", {}, 1},
        {"dense on the pool", {.survivors_drain = 5, .block_pairs = 16}, 3},
        {"packed", {.dense_max_n = 0, .survivors_drain = 5}, 1},
        {"packed on the pool", {.dense_max_n = 0, .survivors_drain = 3, .block_pairs = 8}, 4},
        {"sorted keys", sorted_keys({.key_chunk = 50}), 1},
        {"sorted keys on the pool", sorted_keys({.key_chunk = 7, .survivors_drain = 4, .block_pairs = 16}), 3},
        {"too many slots", sorted_keys({.max_slots = 10}), 2, true},
        {"too many distinct pairs", sorted_keys({.sortmerge_pairs = 30, .key_chunk = 10}), 2, true},
    };
    for (const double p : {90.0, 95.0})
        for (const std::uint64_t seed : {4u, 5u}) {
            const PhotoList infos = seed % 2 ? adversarial_library(seed, 400, plx_const::max_hamming_dist(p))
                                             : random_library(seed, 400, plx_const::max_hamming_dist(p));
            const ModeRun walk = run_mode(infos, p, Mode::Global, {.seams = {.vectorised = false}});
            // More than twenty joins are required, so that a store which drops a few pairs has a
            // fair chance of being noticed.
            ASSERT_LT(std::set<RecordIndex>(walk.labels.begin(), walk.labels.end()).size(), infos.size() - 20);
            for (const StoreCase& c : cases) {
                // Free memory is fixed at 8 GB so that the choice of store follows from the limits
                // and not from the machine the test runs on.
                const ModeRun run = run_mode(infos, p, Mode::Global,
                                             {.seams = {.available_ram_gb = [] { return 8.0; },
                                                        .eval_threads = c.threads,
                                                        .vector_limits = c.limits}});
                EXPECT_EQ(run.outcome, PassOutcome::Done) << c.name;
                EXPECT_EQ(run.labels, walk.labels) << c.name << " p=" << p << " seed=" << seed;
                // Proves that the vectorised evaluation ran at all. Without this check, a silent
                // handover to the walk would give the right labels and hide a broken store.
                if (!c.falls_back) EXPECT_FALSE(run.statuses.filter(QStringLiteral("indexing")).isEmpty()) << c.name;
                // The indexing status ends in "buckets" too, so the ending alone does not identify
                // the walk; the second condition tells the two apart.
                EXPECT_EQ(run.statuses.last().endsWith(QStringLiteral(" buckets")) &&
                              !run.statuses.last().contains(QStringLiteral("indexing")),
                          c.falls_back)
                    << c.name;
            }
        }
}

// Asks the system for the live threads of this process by name, so a pool thread left behind is
// seen even if the code under test has lost track of it.
QStringList match_threads() {
    QStringList out;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = QString::fromUtf8(plx_test::TempTree::read(QStringLiteral("/proc/self/task/%1/comm").arg(tid))).trimmed();
        if (name.startsWith(QStringLiteral("plx-match"))) out << name;
    }
    return out;
}

// Blocks are filtered on threads named for `ps -L`; none outlives the call.
TEST(VectorIndex, PoolThreadsAreNamedAndEndWithTheCall) {
    const PhotoList infos = random_library(7, 500, 6);
    // The hook runs on several pool threads at once and they share the set. After the call has
    // returned the threads are gone, so the set is read below without the lock.
    std::mutex lock;
    std::set<QString> names;
    const auto run = run_mode(infos, 90, Mode::Global,
                              {.seams = {.fault = [&](const char* at) {
                                             if (std::string_view(at) != "vector:block") return;
                                             std::lock_guard g(lock);
                                             names.insert(plx_platform::current_thread_name());
                                         },
                                         .eval_threads = 3,
                                         .vector_limits = detail::VectorLimits{.block_pairs = 8}}});
    EXPECT_EQ(run.outcome, PassOutcome::Done);
    ASSERT_FALSE(names.empty());
    // Checks that the names seen are allowed, not that all three occur: one thread may happen to
    // take no block.
    for (const QString& name : names)
        EXPECT_TRUE(name == QStringLiteral("plx-match-1") || name == QStringLiteral("plx-match-2") ||
                    name == QStringLiteral("plx-match-3"))
            << name.toStdString();
    EXPECT_TRUE(match_threads().isEmpty());
}

// Wherever the abort comes (filling, walking bands or keys, in the middle of
// the pool's blocks, draining), the evaluation ends at the next poll; the
// pool starts no block after it, and its threads are gone when the call returns.
TEST(VectorIndex, AbortInEachPhaseEndsAtTheNextPoll) {
    const PhotoList infos = random_library(6, 600, 6);
    struct Stage {
        const char* name;
        detail::VectorLimits limits;
        int threads;
        QString status;           // the stop comes with this status,
        const char* point;        // or at the n-th call of this fault point
        int on_call;
    };
    const detail::VectorLimits pool_limits{.survivors_drain = 4, .block_pairs = 8};
    // Each row aims the stop at one phase, through its status or its fault point, and sets limits
    // small enough for the phase to be reached early. In the key walk, 48 pairs are twelve blocks
    // of four; in the pool rows the tenth block raises the stop while others may be running.
    const Stage stages[] = {
        {"filling", {}, 1, QStringLiteral("Matching similar photos… indexing"), nullptr, 0},
        {"filling keys", sorted_keys({.key_chunk = 5}), 1, {}, "vector:merge", 3},
        {"band walk", {}, 1, QStringLiteral("Matching similar photos… band"), nullptr, 0},
        {"key walk", sorted_keys({.block_pairs = 4}), 1, QStringLiteral("Matching similar photos… 48/"), nullptr, 0},
        {"pool blocks", pool_limits, 3, {}, "vector:block", 10},
        {"pool key blocks", sorted_keys(pool_limits), 3, {}, "vector:block", 10},
        {"draining", {.survivors_drain = 3, .block_pairs = 64}, 1, {}, "vector:drain", 2},
    };
    for (const Stage& st : stages) {
        // Atomic because the hook raises the flag and counts on the pool's threads while the
        // calling thread polls.
        std::atomic<bool> stopping{false};
        std::atomic<int> calls{0}, blocks_after{0}, polls_after{0};
        UnionFind uf(infos.size());
        const ScopedIndexSeams seams({.has_arrays = true,
                                      .fault = [&](const char* at) {
                                          const std::string_view point(at);
                                          // Checked before the flag is raised below, so the block
                                          // that causes the stop does not count itself.
                                          if (point == "vector:block" && stopping) ++blocks_after;
                                          if (st.point && point == st.point && ++calls == st.on_call) stopping = true;
                                      },
                                      .eval_threads = st.threads,
                                      .vector_limits = st.limits});
        const auto outcome = match_similar(
            infos, 90, uf.find_fn(), uf.unite_fn(), [&] { return stopping && ++polls_after > 0; },
            [&](const QString& s) { stopping = stopping || (!st.status.isEmpty() && s.startsWith(st.status)); });
        EXPECT_EQ(outcome, PassOutcome::Aborted) << st.name;
        EXPECT_EQ(polls_after, 1) << st.name;
        // The flag takes effect only when the calling thread polls, and blocks already handed out
        // may begin before that. Two per thread are allowed for this, six with three threads.
        EXPECT_LE(blocks_after, 2 * st.threads) << st.name;
        EXPECT_TRUE(match_threads().isEmpty()) << st.name;
    }
}

// Out of memory in any phase: the bucket walk takes over, the unions made
// before stand, and the sets come out whole.
TEST(VectorIndex, AllocationFailureInEachPhaseFallsBackWithoutLosingAUnion) {
    const PhotoList infos = random_library(8, 500, 6);
    // The reference comes from the bucket walk, the same code that takes over after the failure,
    // so a difference in labels can only come from the handover.
    const auto truth = run_mode(infos, 90, Mode::Global, {.seams = {.vectorised = false}}).labels;
    struct Row {
        const char* point;
        int on_call;   // the n-th call fails; 0: the first call after a union
        detail::VectorLimits limits;
        int threads;
    };
    const detail::VectorLimits often{.survivors_drain = 2, .block_pairs = 16};
    const Row rows[] = {
        {"vector:store", 1, {}, 1},
        {"vector:matrices", 1, {}, 1},
        {"vector:fill", 1, {}, 1},
        {"vector:merge", 2, sorted_keys({.key_chunk = 20}), 1},
        {"vector:walk", 1, often, 1},   // 500 records: one band
        {"vector:walk", 0, sorted_keys(often), 1},
        {"vector:block", 12, often, 3},
        {"vector:block", 0, often, 1},
        {"vector:drain", 0, often, 1},
    };
    for (const Row& r : rows) {
        UnionFind uf(infos.size());
        std::atomic<int> calls{0};
        // Remains -1 if the fault did not strike, and the check for more than zero unions then
        // fails, so a row that tests nothing does not pass.
        int unions_at_fault = -1;
        // On the pool's threads only the count is read: the union-find is the calling thread's.
        const ScopedIndexSeams seams({.has_arrays = true,
                                      .fault = [&](const char* at) {
                                          if (std::string_view(at) != r.point) return;
                                          // With a positive number, only that one call throws.
                                          // With 0, calls pass until the union-find has counted a
                                          // union, so the failure strikes when there is already
                                          // work that could be lost. Rows with 0 must use one
                                          // thread, because this reads the union count, which is
                                          // not atomic.
                                          if (r.on_call > 0 ? ++calls != r.on_call : uf.unions == 0) return;
                                          if (r.on_call == 0) unions_at_fault = uf.unions;
                                          throw std::bad_alloc();
                                      },
                                      .eval_threads = r.threads,
                                      .vector_limits = r.limits});
        QStringList statuses;
        const auto outcome =
            match_similar(infos, 90, uf.find_fn(), uf.unite_fn(), {}, [&](const QString& s) { statuses << s; });
        EXPECT_EQ(outcome, PassOutcome::Done) << r.point;
        // The walk starts again from the beginning on the same union-find. Joining a pair twice
        // changes nothing, so the earlier unions do no harm and the sets must equal those of an
        // undisturbed run.
        EXPECT_EQ(uf.labels(), truth) << r.point;
        EXPECT_TRUE(statuses.last().endsWith(QStringLiteral(" buckets"))) << r.point << " handed over to the walk";
        if (r.on_call == 0) EXPECT_GT(unions_at_fault, 0) << r.point;
        EXPECT_TRUE(match_threads().isEmpty()) << r.point;
    }
}

}  // namespace
