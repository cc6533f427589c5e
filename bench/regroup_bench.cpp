// The regroup edge cache on a synthetic library of 100,000 photos as a scan
// with the default options analyses them (one variant and its block hash,
// four rotation hashes), 10 % of them near copies of an earlier one and 5 %
// byte-identical twins (digests known, as after a scan):
// - BM_EdgeBuild: building the cache at strength 90 (4 bands at this size):
//   its candidate pairs, the bytes it keeps per pair and the heap peak of
//   the build above the records.
// - BM_EdgeBuildAtBudget: a library shaped to give exactly the budget of
//   2,000,000 candidate pairs, for the build time and the cache's size there.
// - BM_Regroup/p:<p>/jpeg:<0 or 1>: a regroup from the cache built at 90 % at another
//   strength with the same band count (88 and 95 %), against build_groups at
//   that strength (the peer), in the same run; target regroup_over_fresh ≤ 0.10.
//   Both end in the same seven checking steps over the same sets (steps_s,
//   the regroup less its own matching), so matching_over_fresh also compares
//   what the cache replaces: its joins and read-out against the fresh
//   grouping less those steps.
// cpu columns are the calling thread's CPU time: on a shared machine the
// wall time also counts waiting for a core.

#include "engine/grouping/edge_cache.h"

#include "core/file_identity.h"
#include "engine/grouping/edge_fixtures.h"
#include "engine/grouping/grouping.h"
#include "engine/match/similarity_index.h"
#include "heap_meter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <time.h>

namespace {

using namespace plx_grouping;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using Clock = std::chrono::steady_clock;

constexpr std::size_t N = 100'000;
constexpr double BUILT_AT = 90.0;

// Named ".jpg", the same-moment step tries to read the capture time of each
// member of a set from its file, which does not exist here, on every
// grouping; named ".png", that step passes the sets by.
const plx_test::EdgeLibrary& library(bool jpeg = true) {
    static const plx_test::EdgeLibrary jpg = plx_test::edge_library(N, 42, 10, 1);
    static const plx_test::EdgeLibrary png = plx_test::edge_library(N, 42, 10, 1, QStringLiteral(".png"));
    return jpeg ? jpg : png;
}

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Timer {
    Clock::time_point wall = Clock::now();
    double cpu = thread_cpu_s();
    std::pair<double, double> seconds() const {
        return {std::chrono::duration<double>(Clock::now() - wall).count(), thread_cpu_s() - cpu};
    }
};

const detail::EdgeSeams WITH_ARRAYS{.has_arrays = true};

void report_build(benchmark::State& state, const PhotoList& infos, const Md5Cache& digests) {
    const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
    double wall = 0, cpu = 0, peak = 0;
    std::size_t pairs = 0, bytes = 0;
    for (auto _ : state) {
        Md5Cache memo = digests;
        const std::int64_t before = plx_bench::heap_in_use();
        plx_bench::reset_heap_peak();
        const Timer t;
        const auto cache = _build_similarity_edges(infos, true, true, memo, BUILT_AT);
        const auto [w, c] = t.seconds();
        wall += w;
        cpu += c;
        peak = std::max(peak, double(plx_bench::heap_peak() - before));
        if (!cache) {
            state.SkipWithError("no cache");
            return;
        }
        pairs = cache->pair_count();
        bytes = cache->memory_bytes();
    }
    const double it = double(state.iterations());
    state.counters["build_s"] = wall / it;
    state.counters["build_cpu_s"] = cpu / it;
    state.counters["pairs"] = double(pairs);
    state.counters["cache_mib"] = double(bytes) / 1048576.0;
    state.counters["bytes_per_pair"] = pairs ? double(bytes) / double(pairs) : 0.0;
    state.counters["build_heap_peak_mib"] = peak / 1048576.0;
}

void BM_EdgeBuild(benchmark::State& state) { report_build(state, library().infos, library().digests); }
BENCHMARK(BM_EdgeBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

// Clusters of one pHash each: m records give m(m - 1)/2 pairs, and no two
// clusters share a band; 1,999,000 + 990 + 10 pairs.
void BM_EdgeBuildAtBudget(benchmark::State& state) {
    PhotoList infos;
    Md5Cache digests;
    Hash k = 1;
    for (const int m : {2000, 45, 5}) {
        const Hash h = k++ * 0x1111111111111111ull;
        for (int i = 0; i < m; ++i) {
            infos.push_back(plx_models::make_photo({.path = QStringLiteral("/b/%1.jpg").arg(infos.size()),
                                                    .size = std::int64_t(infos.size()),
                                                    .phash_ints = HashList({h}),
                                                    .dhash_ints = HashList({h})}));
        }
    }
    report_build(state, infos, digests);
}
BENCHMARK(BM_EdgeBuildAtBudget)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Regroup(benchmark::State& state) {
    const double percent = double(state.range(0));
    const bool jpeg = state.range(1) != 0;
    const auto& lib = library(jpeg);
    if (plx_similarity::_optimal_lsh_bands(percent, 64, N) != plx_similarity::_optimal_lsh_bands(BUILT_AT, 64, N)) {
        state.SkipWithError("another band count");
        return;
    }
    static std::map<bool, std::shared_ptr<EdgeCache>> caches;
    auto& cache = caches[jpeg];
    if (!cache) {
        const detail::ScopedEdgeSeams seams(WITH_ARRAYS);
        Md5Cache memo = lib.digests;
        cache = _build_similarity_edges(lib.infos, true, true, memo, BUILT_AT);
    }
    double regroup_wall = 0, regroup_cpu = 0, fresh_wall = 0, fresh_cpu = 0, joins_wall = 0;
    std::size_t sets = 0;
    for (auto _ : state) {
        Md5Cache memo = lib.digests;
        Timer t;
        const auto regrouped = _regroup_with_edges(lib.infos, *cache, percent, true, &memo);
        auto [w, c] = t.seconds();
        regroup_wall += w;
        regroup_cpu += c;

        t = Timer();
        benchmark::DoNotOptimize(detail::edge_clusters(lib.infos, *cache, percent, true));
        joins_wall += t.seconds().first;

        Md5Cache fresh_memo = lib.digests;
        t = Timer();
        const auto fresh = build_groups(lib.infos, percent, true, true, &fresh_memo);
        std::tie(w, c) = t.seconds();
        fresh_wall += w;
        fresh_cpu += c;
        if (regrouped.size() != fresh.size()) {
            state.SkipWithError("the regroup and the fresh grouping differ");
            return;
        }
        sets = fresh.size();
    }
    const double it = double(state.iterations());
    state.counters["regroup_s"] = regroup_wall / it;
    state.counters["fresh_s"] = fresh_wall / it;
    state.counters["regroup_over_fresh"] = regroup_wall / fresh_wall;
    state.counters["regroup_over_fresh_cpu"] = regroup_cpu / fresh_cpu;
    const double steps = regroup_wall - joins_wall;
    state.counters["steps_s"] = steps / it;
    state.counters["matching_over_fresh"] = joins_wall / (fresh_wall - steps);
    state.counters["sets"] = double(sets);
    state.counters["pairs"] = double(cache->pair_count());
}
BENCHMARK(BM_Regroup)->ArgsProduct({{88, 95}, {1, 0}})->ArgNames({"p", "jpeg"})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
