// The deep judge's costs:
//   BM_OrbRetries   200 ORB retries through OrbPrefetch (threads = processors,
//                   verdict cache empty) against the same 200 pairs verified
//                   one after another, as the deep-analysis worker does, in
//                   the same iteration (ratio: one-after-another / prefetched)
//   BM_JudgeSets    judge_sets over 10,000 synthetic sets of 2 to 40 members
//                   with every deep field present and no ORB (time per run)

#include "engine/deep/deep_fixtures.h"
#include "engine/deep/deep_analysis.h"
#include "engine/orb/orb_cache.h"
#include "engine/orb/orb_verify.h"
#include "pipeline/deep_judge.h"
#include "pipeline/orb_prefetch.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using plx_workers::OrbVerdicts;

// The pairing below runs over the scenes in whole rounds, so 200 pairs make eight rounds of 25.
// Round 0 supplies the true copies and the other seven the unrelated pairs.
constexpr int SCENES = 25;
// Keep this at or below SCENES * SCENES = 625. From pair 625 on the shift would be 25, which wraps
// round to the scene's own copy and repeats round 0.
constexpr int ORB_PAIRS = 200;

// 25 scenes, each as a photo and a grainy copy; 25 copy pairs and 175
// unrelated pairs, in a fixed mixed order.
struct OrbLibrary {
    // The directory and its files go when this member is destroyed. The pairs hold paths only, so
    // they are of use just as long as this object lives.
    QTemporaryDir dir;
    std::vector<OrbVerdicts::Pair> pairs;

    OrbLibrary() {
        QStringList a, b;
        for (int i = 0; i < SCENES; ++i) {
            const QString pa = dir.filePath(QStringLiteral("s%1a.jpg").arg(i));
            const QString pb = dir.filePath(QStringLiteral("s%1b.jpg").arg(i));
            // Both files share the seed i + 1 and so the same scene; the second adds the grain and
            // a lower JPEG quality. A failed save aborts, since a missing file would distort the
            // verdict counts.
            if (!plx_test::textured_scene(1600, 1200, std::uint32_t(i + 1)).save(pa, "JPEG", 90) ||
                !plx_test::textured_scene(1600, 1200, std::uint32_t(i + 1), 12).save(pb, "JPEG", 85))
                std::abort();
            a << pa;
            b << pb;
        }
        for (int k = 0; k < ORB_PAIRS; ++k) {
            // For k = 60, i is 10 and step is 2, which pairs s10a with s12b. A step of 1 to 7
            // cannot wrap round to the same scene, so such a pair always joins two different
            // scenes.
            const int i = k % SCENES, step = k / SCENES;
            pairs.emplace_back(a[i], step == 0 ? b[i] : b[(i + step) % SCENES]);
        }
    }
};

const OrbLibrary& orb_library() {
    // Built on the first call, which the benchmark makes before its timed loop, so encoding the 50
    // JPEGs does not count in any figure.
    static const OrbLibrary lib;
    return lib;
}

// Each iteration verifies the whole pair list twice, first directly and then through the
// prefetcher, so both figures come from nearly the same machine load. Only the prefetched time is
// handed to the benchmark library; the direct time appears in the counters.
void BM_OrbRetries(benchmark::State& state) {
    const OrbLibrary& lib = orb_library();
    const int threads = plx_workers::_orb_prefetch_threads();
    double one_by_one_s = 0, prefetched_s = 0;
    for (auto _ : state) {
        int yes_a = 0, yes_b = 0;
        auto t0 = Clock::now();
        for (const auto& [a, b] : lib.pairs) yes_a += plx_hashing::_orb_verify_cached(a, b, nullptr);
        one_by_one_s += std::chrono::duration<double>(Clock::now() - t0).count();

        t0 = Clock::now();
        {
            // The prefetcher is built, closed and destroyed inside this inner block, and the clock
            // is read after it. Setting it up and tearing it down therefore count in the
            // prefetched time.
            plx_workers::OrbPrefetch orb(lib.pairs, nullptr, threads);
            for (std::size_t k = 0; k < lib.pairs.size(); ++k) {
                // The request for position k comes before its verdict is asked for, and the
                // verdicts are taken in list order, one at a time.
                orb.prefetch(k);
                yes_b += bool(orb.verdict(k));
            }
            orb.close();
        }
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        prefetched_s += took;
        state.SetIterationTime(took);
        // The two totals are compared, not the single verdicts. The lower bound is 25, the number
        // of true copies; further matches among unrelated pairs do not stop the run as long as
        // both passes count them.
        if (yes_a != yes_b || yes_a < SCENES) std::abort();   // the same verdicts, every copy found
    }
    const double n = double(state.iterations());
    state.counters["threads"] = threads;
    state.counters["one_by_one_ms"] = one_by_one_s / n * 1e3;
    state.counters["prefetched_ms"] = prefetched_s / n * 1e3;
    // Both sums cover the same iterations, so no division by n is needed. A value above 1 means
    // that prefetching was faster.
    state.counters["speedup"] = one_by_one_s / prefetched_s;
}
BENCHMARK(BM_OrbRetries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- Judging without ORB ---------------------------------------------------------------

constexpr int SETS = 10'000;

// Positions are drawn with repeats, and a position drawn twice flips back. The result therefore
// differs in at most `bits` places: with 3 draws the distance is 1 or 3, never 2.
plx_models::Hash flip_bits(plx_models::Hash h, int bits, std::mt19937_64& rng) {
    for (int i = 0; i < bits; ++i) h ^= plx_models::Hash(1) << (rng() % 64);
    return h;
}

// Sets of 2 to 40 members: most members are close variants of the set's
// first photo (few bits apart), some are strangers that only the scores
// tell apart. Every deep field is filled; sizes differ (no byte reads).
plx_models::ScanResult synthetic_sets() {
    // The fixed seed gives the same random draws on each run. Adding, removing or reordering a
    // draw below changes the sets that follow, and figures from before and after are then not
    // comparable.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> gauss;
    const auto unit = [&](std::size_t n) {
        std::vector<double> v(n);
        double norm = 0;
        for (double& x : v) {
            x = gauss(rng);
            norm += x * x;
        }
        // Dividing by the root of the summed squares gives length 1: (3, 4) has the sum 25 and
        // becomes (0.6, 0.8).
        for (double& x : v) x /= std::sqrt(norm);
        return v;
    };
    // The middle 32 bits are random and the outer two 16-bit parts are fixed patterns with eight
    // bits set in each. A base hash thus has 16 to 48 bits set and is never nearly empty or nearly
    // full.
    const auto informative = [&] { return (rng() & 0x0000'FFFF'FFFF'0000ull) | 0x0F0F'0000'0000'F0F0ull; };
    plx_models::ScanResult sets;
    std::int64_t size = 1000;
    for (int s = 0; s < SETS; ++s) {
        // The remainder is 0 to 38, hence 2 to 40 members.
        const int n = 2 + int(rng() % 39);
        const plx_models::Hash ph = informative(), dh = informative(), ssh = rng(), pbhf = rng(), fft = rng();
        const std::vector<double> emb = unit(plx_hashing::RICH_EMBEDDING_LEN);
        std::vector<float> cnn(1000);
        // 31.6 is close to the square root of 1000, so the 1000 values form a vector of length
        // near 1 without an exact scaling step.
        for (float& x : cnn) x = float(gauss(rng)) / 31.6f;
        plx_models::PhotoList members;
        for (int m = 0; m < n; ++m) {
            // About one member in five is a stranger. Member 0 is drawn like the others and may be
            // one too, because the base values belong to the set and not to a member.
            const bool stranger = rng() % 5 == 0;
            const int bits = stranger ? 20 : 3;
            plx_models::PhotoFields f;
            f.path = QStringLiteral("/lib/%1/%2.jpg").arg(s).arg(m);
            // The counter runs on across all sets, so no two records share a size.
            f.size = ++size;
            f.phash_ints = {flip_bits(ph, bits, rng), flip_bits(ph, bits, rng)};
            f.dhash_ints = {flip_bits(dh, bits, rng), flip_bits(dh, bits, rng)};
            f.sharpness = double(rng() % 100);
            f.ssh_hash = flip_bits(ssh, bits, rng);
            f.mrch_hashes = {flip_bits(ssh, bits, rng), rng(), rng()};
            f.pbhf_hash = flip_bits(pbhf, bits, rng);
            // Close variants share the set's embedding exactly, while a stranger gets an
            // independent one of the same length. The cnn_emb below is the same for both kinds.
            f.embedding = stranger ? unit(emb.size()) : emb;
            f.fft_hash = flip_bits(fft, bits, rng);
            f.cnn_emb = cnn;
            members.push_back(plx_models::make_photo(std::move(f)));
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(members)));
    }
    return sets;
}

void BM_JudgeSets(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the sets are then generated once.
    static const plx_models::ScanResult sets = synthetic_sets();
    std::size_t members = 0;
    for (const auto& s : sets) members += s.size();
    const plx_hashing::PairCosineMap no_cosines;
    std::size_t kept = 0;
    for (auto _ : state) {
        // Budget, judge and digests are made anew in each iteration, so nothing used up or
        // remembered by one run shortens the next.
        int budget = plx_workers::DEEP_ORB_BUDGET;
        plx_workers::DeepJudge judge(90, no_cosines, false, nullptr, budget);
        plx_workers::ByteDigests digests;
        const auto out = plx_workers::judge_sets(sets, judge, digests, [] { return false; },
                                                 plx_workers::sequential_orb_verdicts(judge));
        // An empty result or a single file read ends the program: the paths are invented, and the
        // figure is meant to hold judging alone.
        if (!out || digests.files_read() != 0) std::abort();
        kept = out->refined.size();
    }
    state.counters["sets"] = double(sets.size());
    state.counters["members"] = double(members);
    state.counters["sets_out"] = double(kept);
}
BENCHMARK(BM_JudgeSets)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
