// The pair test and the candidate index on synthetic libraries: every record
// a photo with full variant lists (11 geometric variants, the trailing block
// hash, four rotation hashes), about 3 % of them near copies of an earlier
// one, at strength 90 (D = 6). Each benchmark measures its floor in the same
// run and reports the ratio:
// - BM_PairTest: _pair_matches over a mix of unrelated and near pairs against
//   a bare popcount of every pHash against every pHash and every dHash
//   against every dHash of the same two records (target ≤ 3).
// - BM_Global: the whole similar pass in the global mode against a
//   brute-force pass over all pairs with a bare popcount of the first pHashes,
//   timed at 10,000 records and scaled by n² (target ≤ 0.25 at 100,000).
// - BM_Vector: the global mode with the vectorised evaluation against the
//   same pass walking its buckets (the peer), on the same records in the
//   same run, with 1, 2, 4 and 8 filter threads; the components must be
//   identical. Target: the evaluation at least 3 times faster than the walk
//   at 100,000 records; peak RSS within the pair store's budget.
// - BM_FilterKernel: the bit-count filter with each kernel this processor
//   runs (shifts and adds, POPCNT, AVX-512) against the portable one.
// - BM_Disk, BM_Chunked: the same pass in those modes; peak_rss_mib is the
//   resident memory the pass added above the records' own (target for the
//   disk mode at 1,000,000 records: ≤ 256 MiB). BM_DiskSpool builds and
//   sorts the disk index without walking it, for sizes whose walk is long.
// candidate_pairs is the sum over buckets of k(k − 1)/2, the pairs the
// bucket walk offers; naps are included in every mode's time (they are part
// of what a user waits for). cpu_s is the calling thread's CPU time: on a
// shared machine the wall time also counts waiting for a core.

#include "engine/match/similarity_index.h"

#include "engine/match/similarity_detail.h"

#include "core/cpu_paths.h"
#include "core/file_identity.h"
#include "core/probes.h"
#include "heap_meter.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <numeric>
#include <random>
#include <thread>

#include <time.h>

namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoList;
using namespace plx_similarity;

using Clock = std::chrono::steady_clock;
constexpr double STRENGTH = 90.0;

// The floors count bits as the program does: with POPCNT where cpu_allows()
// says yes (so PLX_PLAIN_CPU measures the plain forms on both sides).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BENCH_POPCNT_BUILD 1
#else
#define BENCH_POPCNT_BUILD 0
#endif

Hash flip_bits(Hash h, int k, std::mt19937_64& rng) {
    for (int i = 0; i < k; ++i) h ^= Hash(1) << (rng() % 64);
    return h;
}

// Plain: one geometric pHash and the trailing block hash, one dHash, no
// rotation hashes (a scan without rotation and crop variants).
PhotoList make_library(std::size_t n, bool plain = false) {
    std::mt19937_64 rng(n);
    PhotoList out;
    out.reserve(n);
    const std::size_t nph = plain ? 2 : 12, ndh = plain ? 1 : 11, nrot = plain ? 0 : 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<Hash> ph(nph), dh(ndh), rot(nrot);
        if (i > 0 && rng() % 100 < 3) {
            const auto& src = *out[rng() % i];
            for (std::size_t k = 0; k < nph; ++k) ph[k] = flip_bits(src.phash_ints[k], int(rng() % 7), rng);
            for (std::size_t k = 0; k < ndh; ++k) dh[k] = flip_bits(src.dhash_ints[k], int(rng() % 9), rng);
            for (std::size_t k = 0; k < nrot; ++k) rot[k] = flip_bits(src.phash_rotations[k], int(rng() % 7), rng);
        } else {
            for (Hash& h : ph) h = rng();
            for (Hash& h : dh) h = rng();
            for (Hash& h : rot) h = rng();
        }
        out.push_back(plx_models::make_photo({.path = QStringLiteral("/bench/%1.jpg").arg(i),
                                              .size = 1'000'000,
                                              .phash_ints = HashList(ph),
                                              .dhash_ints = HashList(dh),
                                              .phash_rotations = HashList(rot)}));
    }
    return out;
}

const PhotoList& library(std::size_t n, bool plain = false) {
    static std::map<std::pair<std::size_t, bool>, PhotoList> made;
    auto it = made.find({n, plain});
    if (it == made.end()) it = made.emplace(std::pair{n, plain}, make_library(n, plain)).first;
    return it->second;
}

// Resident memory now and its peak since the last reset, in MiB.
double status_mib(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ')[0].toDouble() / 1024.0;
    return 0;
}
// The largest resident memory while it lives, sampled every 20 ms: the
// kernel's own peak cannot be reset everywhere (clear_refs may be refused).
class RssSampler {
public:
    RssSampler() : thread_([this] {
        while (!done_.load()) {
            const double now = status_mib("VmRSS:");
            if (now > peak_.load()) peak_.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }) {}
    ~RssSampler() { stop(); }
    double stop() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

std::int64_t candidate_pairs(const PhotoList& infos, int bands) {
    std::vector<Hash> keys;
    for (const auto& p : infos)
        for (const Hash v : p->phash_ints)
            for (const auto& [k, value] : _hash_bands(v, bands)) keys.push_back(band_key(k, value));
    std::sort(keys.begin(), keys.end());
    std::int64_t pairs = 0;
    for (std::size_t b = 0, e = 0; b < keys.size(); b = e) {
        while (e < keys.size() && keys[e] == keys[b]) ++e;
        pairs += std::int64_t(e - b) * std::int64_t(e - b - 1) / 2;
    }
    return pairs;
}

[[gnu::always_inline]] inline std::int64_t brute_force_body(const std::vector<Hash>& first, int d) {
    std::int64_t close = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        for (std::size_t j = i + 1; j < first.size(); ++j) close += std::popcount(first[i] ^ first[j]) <= d;
    return close;
}

[[gnu::always_inline]] inline int bare_popcount_body(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
    int best = 64;
    for (const Hash x : a.phash_ints)
        for (const Hash y : b.phash_ints) best = std::min(best, std::popcount(x ^ y));
    for (const Hash x : a.dhash_ints)
        for (const Hash y : b.dhash_ints) best = std::min(best, std::popcount(x ^ y));
    return best;
}

#if BENCH_POPCNT_BUILD
__attribute__((target("popcnt"))) std::int64_t brute_force_popcnt(const std::vector<Hash>& first, int d) {
    return brute_force_body(first, d);
}
__attribute__((target("popcnt"))) int bare_popcount_popcnt(const plx_models::PhotoInfo& a,
                                                           const plx_models::PhotoInfo& b) {
    return bare_popcount_body(a, b);
}
#endif

std::int64_t brute_force_first_phash(const std::vector<Hash>& first, int d) {
#if BENCH_POPCNT_BUILD
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) return brute_force_popcnt(first, d);
#endif
    return brute_force_body(first, d);
}

// Asked per pair, as the pair test asks.
int bare_popcount(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b) {
#if BENCH_POPCNT_BUILD
    if (plx_const::cpu_allows(plx_const::CPU_POPCNT)) return bare_popcount_popcnt(a, b);
#endif
    return bare_popcount_body(a, b);
}

// CPU seconds of this thread: on a shared machine wall time also counts the
// waits for a core, so both figures are reported.
double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Seconds {
    double wall = 0, cpu = 0;
};

// Seconds of the brute-force floor at n records: measured at 10,000, scaled by n².
Seconds brute_force_floor_s(std::size_t n) {
    static const Seconds at_10k = [] {
        std::vector<Hash> first;
        for (const auto& p : library(10'000)) first.push_back(p->phash_ints[0]);
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_s();
        benchmark::DoNotOptimize(brute_force_first_phash(first, plx_const::max_hamming_dist(STRENGTH)));
        return Seconds{std::chrono::duration<double>(Clock::now() - t0).count(), thread_cpu_s() - c0};
    }();
    const double scale = double(n) / 10'000.0;
    return {at_10k.wall * scale * scale, at_10k.cpu * scale * scale};
}

void BM_PairTest(benchmark::State& state) {
    const PhotoList& lib = library(10'000);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::mt19937_64 rng(5);
    for (int i = 0; i < 100'000; ++i) pairs.emplace_back(rng() % lib.size(), rng() % lib.size());
    // The near copies against every earlier record they are close to.
    for (std::size_t i = 0; i < lib.size(); ++i)
        for (std::size_t j = 0; j < i && pairs.size() < 103'000; ++j)
            if (lib[i]->phash_ints[0] == lib[j]->phash_ints[0] ||
                std::popcount(lib[i]->phash_ints[0] ^ lib[j]->phash_ints[0]) <= 6)
                pairs.emplace_back(i, j);
    const int d = plx_const::max_hamming_dist(STRENGTH);
    double test_s = 0, floor_s = 0;
    std::int64_t matched = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const auto& [i, j] : pairs) matched += _pair_matches(*lib[i], *lib[j], d);
        test_s += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        int sum = 0;
        for (const auto& [i, j] : pairs) sum += bare_popcount(*lib[i], *lib[j]);
        benchmark::DoNotOptimize(sum);
        floor_s += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const double n = double(state.iterations() * std::int64_t(pairs.size()));
    state.counters["test_ns_per_pair"] = test_s / n * 1e9;
    state.counters["floor_ns_per_pair"] = floor_s / n * 1e9;
    state.counters["test_over_floor"] = test_s / floor_s;
    state.counters["matched_share"] = double(matched) / n;
    state.SetLabel("sets " + plx_const::cpu_set_names());
}
BENCHMARK(BM_PairTest)->Unit(benchmark::kMillisecond);

enum class Mode { Global, Disk, Chunked };

void run_pass(benchmark::State& state, Mode mode, bool spool_only = false) {
    const std::size_t n = std::size_t(state.range(0));
    const PhotoList& lib = library(n);
    const detail::ScopedIndexSeams seams({.has_arrays = mode != Mode::Chunked});
    double wall_s = 0, cpu_s = 0, peak_rss = 0, heap_peak = 0;
    std::int64_t groups = 0;
    for (auto _ : state) {
        std::vector<RecordIndex> parent(n);
        std::iota(parent.begin(), parent.end(), 0);
        const FindFn find = [&](RecordIndex i) {
            while (parent[std::size_t(i)] != i) i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            return i;
        };
        const UnionFn unite = [&](RecordIndex a, RecordIndex b) { parent[std::size_t(find(a))] = find(b); };
        // Spool only: stop at the first poll of the walk over the finished index.
        bool walking = false;
        const AbortFn abort = [&] { return spool_only && walking; };
        const StatusFn status = [&](const QString& s) { walking |= s.startsWith(QStringLiteral("Matching similar")); };
        const double rss_before = status_mib("VmRSS:");
        RssSampler sampler;
        plx_bench::reset_heap_peak();
        const std::int64_t heap_before = plx_bench::heap_in_use();
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_s();
        const PassOutcome outcome =
            match_similar(lib, STRENGTH, find, unite, abort, status, std::nullopt, nullptr, mode == Mode::Disk);
        cpu_s += thread_cpu_s() - c0;
        wall_s += std::chrono::duration<double>(Clock::now() - t0).count();
        if (outcome != (spool_only ? PassOutcome::Aborted : PassOutcome::Done))
            state.SkipWithError("the pass did not end as expected");
        peak_rss = std::max(peak_rss, sampler.stop() - rss_before);
        heap_peak = std::max(heap_peak, double(plx_bench::heap_peak() - heap_before) / 1048576.0);
        groups = 0;
        for (std::size_t i = 0; i < n; ++i) groups += find(RecordIndex(i)) != RecordIndex(i);
    }
    const double runs = double(state.iterations());
    const std::int64_t offered =
        spool_only ? 0 : candidate_pairs(lib, _optimal_lsh_bands(STRENGTH, 64, std::int64_t(n)));
    state.counters["wall_s"] = wall_s / runs;
    state.counters["cpu_s"] = cpu_s / runs;
    state.counters["peak_rss_mib"] = peak_rss;
    state.counters["heap_peak_mib"] = heap_peak;
    state.counters["records_rss_mib"] = status_mib("VmRSS:");
    state.counters["candidate_pairs"] = double(offered);
    state.counters["pairs_per_s"] = double(offered) / (wall_s / runs);
    state.counters["joined_records"] = double(groups);
    if (mode == Mode::Global) {
        const Seconds floor = brute_force_floor_s(n);
        state.counters["brute_floor_s"] = floor.wall;
        state.counters["over_brute_floor"] = wall_s / runs / floor.wall;
        state.counters["cpu_over_brute_floor"] = cpu_s / runs / floor.cpu;
        state.SetLabel("sets " + plx_const::cpu_set_names());
    }
}

void BM_Global(benchmark::State& state) { run_pass(state, Mode::Global); }
void BM_Disk(benchmark::State& state) { run_pass(state, Mode::Disk); }
void BM_Chunked(benchmark::State& state) { run_pass(state, Mode::Chunked); }
// The disk index built and sorted but not walked: where its memory could
// grow (the walk holds one bucket at a time), at sizes whose walk takes long.
void BM_DiskSpool(benchmark::State& state) { run_pass(state, Mode::Disk, true); }
BENCHMARK(BM_Global)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Chunked)->Arg(10'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Disk)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DiskSpool)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kSecond);


// ---- the vectorised evaluation against the bucket walk -------------------------------------------

struct PassRun {
    double wall_s = 0, cpu_s = 0, eval_s = 0, fill_s = 0, peak_rss_mib = 0;
    std::vector<RecordIndex> roots;
    bool fell_back = false;
};

// One similar pass in the global mode; eval_s counts from the end of the
// index sort (the part the two ways of evaluating do not share).
PassRun global_pass(const PhotoList& lib, const detail::IndexSeams& seams) {
    const detail::ScopedIndexSeams installed(seams);
    const std::size_t n = lib.size();
    std::vector<RecordIndex> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    const FindFn find = [&](RecordIndex i) {
        while (parent[std::size_t(i)] != i) i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
        return i;
    };
    const UnionFn unite = [&](RecordIndex a, RecordIndex b) { parent[std::size_t(find(a))] = find(b); };
    PassRun run;
    bool sorted = false;
    Clock::time_point eval_from{}, walk_from{};
    const StatusFn status = [&](const QString& s) {
        if (sorted && eval_from == Clock::time_point{}) eval_from = Clock::now();
        if (walk_from == Clock::time_point{} && (s.contains(QStringLiteral("… band ")) || s.endsWith(QStringLiteral(" pairs"))))
            walk_from = Clock::now();
        sorted |= s.startsWith(QStringLiteral("Sorting similarity index"));
        run.fell_back |= s.endsWith(QStringLiteral(" buckets")) && !s.contains(QStringLiteral("indexing"));
    };
    const double rss_before = status_mib("VmRSS:");
    RssSampler sampler;
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_s();
    const PassOutcome outcome = match_similar(lib, STRENGTH, find, unite, {}, status);
    run.cpu_s = thread_cpu_s() - c0;
    const auto t1 = Clock::now();
    run.wall_s = std::chrono::duration<double>(t1 - t0).count();
    run.eval_s = std::chrono::duration<double>(t1 - (eval_from == Clock::time_point{} ? t1 : eval_from)).count();
    if (walk_from != Clock::time_point{}) run.fill_s = std::chrono::duration<double>(walk_from - eval_from).count();
    run.peak_rss_mib = sampler.stop() - rss_before;
    if (outcome != PassOutcome::Done) run.fell_back = true;
    run.roots.resize(n);
    for (std::size_t i = 0; i < n; ++i) run.roots[i] = find(RecordIndex(i));
    // Labels by the smallest member, so two runs compare whatever root each set got.
    std::vector<RecordIndex> smallest(n, -1);
    for (std::size_t i = 0; i < n; ++i)
        if (smallest[std::size_t(run.roots[i])] < 0) smallest[std::size_t(run.roots[i])] = RecordIndex(i);
    for (std::size_t i = 0; i < n; ++i) run.roots[i] = smallest[std::size_t(run.roots[i])];
    return run;
}

const PassRun& walk_peer(std::size_t n, bool plain) {
    static std::map<std::pair<std::size_t, bool>, PassRun> done;
    auto it = done.find({n, plain});
    if (it == done.end()) it = done.emplace(std::pair{n, plain}, global_pass(library(n, plain), {.has_arrays = true, .vectorised = false})).first;
    return it->second;
}

// Args: records, filter threads, plain records (1) or full variant lists (0),
// and the bit kernel (-1: the best here).
void BM_Vector(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const int threads = int(state.range(1));
    const bool plain = state.range(2) != 0;
    const PhotoList& lib = library(n, plain);
    const PassRun& walk = walk_peer(n, plain);
    detail::IndexSeams seams{.has_arrays = true, .vectorised = true, .eval_threads = threads};
    if (state.range(3) >= 0) seams.bit_kernel = detail::BitKernel(state.range(3));
    PassRun vec;
    for (auto _ : state) vec = global_pass(lib, seams);
    if (vec.roots != walk.roots) state.SkipWithError("the components differ from the bucket walk's");

    const int bands = _optimal_lsh_bands(STRENGTH, 64, std::int64_t(n));
    const std::int64_t pair_slots = candidate_pairs(lib, bands);
    const auto store = detail::pick_pair_store(std::int64_t(n), pair_slots, {}, plx_const::available_ram_gb());
    const double w = double((n + 7) / 8);
    const double budget = !store                                      ? 0
                          : *store == detail::PairStore::Dense  ? double(n) * double(n)
                          : *store == detail::PairStore::Packed ? double(n) * w
                                                                : double(VEC_SORTMERGE_PAIRS + 3 * VEC_KEY_CHUNK) * 8;
    state.counters["store"] = store ? double(int(*store)) : -1;   // 0 dense, 1 packed, 2 sorted keys, -1 none
    state.counters["fell_back"] = vec.fell_back;
    state.counters["candidate_pairs"] = double(pair_slots);
    state.counters["vec_wall_s"] = vec.wall_s;
    state.counters["vec_eval_s"] = vec.eval_s;
    state.counters["vec_cpu_s"] = vec.cpu_s;
    state.counters["vec_fill_s"] = vec.fill_s;
    state.counters["walk_wall_s"] = walk.wall_s;
    state.counters["walk_cpu_s"] = walk.cpu_s;
    // The calling thread's CPU time: on a loaded machine wall time mostly
    // counts waiting for a core. The pool's threads are not in vec_cpu_s.
    state.counters["walk_over_vec_cpu"] = walk.cpu_s / vec.cpu_s;
    state.counters["walk_eval_s"] = walk.eval_s;
    state.counters["walk_over_vec"] = walk.wall_s / vec.wall_s;
    state.counters["walk_over_vec_eval"] = walk.eval_s / vec.eval_s;
    state.counters["vec_peak_rss_mib"] = vec.peak_rss_mib;
    state.counters["walk_peak_rss_mib"] = walk.peak_rss_mib;
    state.counters["store_budget_mib"] = budget / 1048576.0;
}
BENCHMARK(BM_Vector)
    ->ArgsProduct({{16'384, 100'000}, {1, 2, 4, 8}, {0}, {-1}})
    ->Args({200'000, 8, 0, -1})
    ->ArgsProduct({{200'000}, {1, 2, 4, 8}, {1}, {-1}})
    ->Args({100'000, 8, 0, int(detail::BitKernel::Portable)})
    ->Args({100'000, 8, 0, int(detail::BitKernel::Popcnt)})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_FilterKernel(benchmark::State& state) {
    const auto kernel = detail::BitKernel(state.range(0));
    if (!detail::bit_kernel_supported(kernel)) {
        state.SkipWithError("this processor does not run that kernel");
        return;
    }
    const PhotoList& lib = library(16'384);
    const detail::HashMatrices m = detail::build_hash_matrices(lib);
    std::vector<detail::RecordPair> pairs;
    std::mt19937_64 rng(9);
    for (int i = 0; i < 2'000'000; ++i) pairs.push_back({RecordIndex(rng() % lib.size()), RecordIndex(rng() % lib.size())});
    const int d = plx_const::max_hamming_dist(STRENGTH);
    std::vector<detail::RecordPair> out;
    const auto time = [&](detail::BitKernel k) {
        out.clear();
        const auto t0 = Clock::now();
        detail::filter_pairs(m, pairs, d, k, out);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    double kernel_s = 0, portable_s = 0;
    for (auto _ : state) {
        kernel_s += time(kernel);
        portable_s += time(detail::BitKernel::Portable);
    }
    const double runs = double(state.iterations()) * double(pairs.size());
    state.counters["ns_per_pair"] = kernel_s / runs * 1e9;
    state.counters["portable_ns_per_pair"] = portable_s / runs * 1e9;
    state.counters["portable_over_kernel"] = portable_s / kernel_s;
    state.counters["kept_share"] = double(out.size()) / double(pairs.size());
}
BENCHMARK(BM_FilterKernel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
