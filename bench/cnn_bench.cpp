// AI clustering (_cnn_cosine_groups) over n synthetic unit vectors of 1,000
// values (the network's output size) with n / 300 planted clusters of five, on
// one core.
//
//   BM_CnnCosineGroups/n   ms: the clustering; floor_ms: the same single-
//       precision block products done bare by Eigen (every 1024 × 4096 block
//       of the neighbour lists, the upper blocks of the grouping) from one
//       contiguous matrix; floor_ratio = clustering / floor, target ≤ 1.5.
//       peak_over_embeddings_MiB: peak RSS during the clustering above the RSS
//       with the embeddings loaded, target ≤ 128. sets: planted sets found.

#include "engine/deep/cnn_groups.h"

#include <Eigen/Core>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace plx_hashing;

constexpr std::size_t DIM = 1000;
constexpr int CLUSTER = 5;

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

std::int64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

void normalise(std::vector<float>& v) {
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    for (float& x : v) x = float(x / std::sqrt(norm));
}

plx_models::PhotoList make_records(std::size_t n) {
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    plx_models::PhotoList out;
    out.reserve(n);
    const std::size_t planted = n / 300;
    std::vector<float> centre(DIM), v(DIM);
    for (std::size_t i = 0; i < n; ++i) {
        const bool member = i % 300 < CLUSTER && i / 300 < planted;
        if (i % 300 == 0) {
            for (float& x : centre) x = normal(rng);
            normalise(centre);
        }
        for (std::size_t d = 0; d < DIM; ++d) v[d] = member ? centre[d] + 0.002f * normal(rng) : normal(rng);
        normalise(v);
        plx_models::PhotoFields f;
        f.path = QStringLiteral("/photos/%1.jpg").arg(i);
        f.size = 1;
        f.cnn_emb = plx_models::FloatVec(v);
        out.push_back(plx_models::make_photo(std::move(f)));
    }
    return out;
}

const plx_models::PhotoList& records(std::size_t n) {
    static std::map<std::size_t, plx_models::PhotoList> made;
    auto it = made.find(n);
    if (it == made.end()) {
        made.clear();   // one size at a time in memory
        it = made.emplace(n, make_records(n)).first;
    }
    return it->second;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The products alone: every block for the neighbour lists, then the blocks
// the grouping visits.
double floor_seconds(const plx_models::PhotoList& recs) {
    const std::size_t n = recs.size();
    RowMatrix x{Eigen::Index(n), Eigen::Index(DIM)};
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(x.row(Eigen::Index(i)).data(), recs[i]->cnn_emb().data(), DIM * sizeof(float));
    RowMatrix s;
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t r0 = 0; r0 < n; r0 += CNN_ROW_BLOCK) {
            const auto rn = Eigen::Index(std::min<std::size_t>(CNN_ROW_BLOCK, n - r0));
            for (std::size_t c0 = 0; c0 < n; c0 += CNN_COL_BLOCK) {
                if (pass == 1 && c0 + CNN_COL_BLOCK <= r0 + 1) continue;
                const auto cn = Eigen::Index(std::min<std::size_t>(CNN_COL_BLOCK, n - c0));
                s.resize(rn, cn);
                s.noalias() = x.middleRows(Eigen::Index(r0), rn) * x.middleRows(Eigen::Index(c0), cn).transpose();
                benchmark::DoNotOptimize(s.data());
                benchmark::ClobberMemory();
            }
        }
    return seconds_since(t0);
}

void BM_CnnCosineGroups(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const plx_models::PhotoList& recs = records(n);
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak
        const std::int64_t before = status_kib("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        PairCosineMap cos;
        const auto sets = _cnn_cosine_groups(recs, nullptr, {}, &cos);
        const double subject = seconds_since(t0);
        const std::int64_t peak = status_kib("VmHWM:");
        const double floor = floor_seconds(recs);
        state.SetIterationTime(subject);
        state.counters["floor_ms"] = floor * 1e3;
        state.counters["floor_ratio"] = subject / floor;
        state.counters["peak_over_embeddings_MiB"] = double(peak - before) / 1024.0;
        state.counters["embeddings_MiB"] = double(n * DIM * sizeof(float)) / (1 << 20);
        state.counters["sets"] = double(sets.size());
        state.counters["pairs"] = double(cos.size());
    }
}
BENCHMARK(BM_CnnCosineGroups)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
