// Costs on the hot paths of the probes. BM_VolumeRootMemoHit is what every
// analysed file pays for its volume; BM_VolumeRootFolderMemoHit the same for
// a folder whose kind the caller does not say ("x_file" compares it with the
// file's memo hit, measured in the same run: both should make no system
// call); BM_VolumeRootMiss what each new folder pays (a bounded call on a
// "plx-probe" thread).

#include "core/probes.h"

#include <chrono>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_VolumeRootMemoHit(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.jpg"));
    plx_const::volume_root(file, true);
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::volume_root(file, true));
}
BENCHMARK(BM_VolumeRootMemoHit);

void BM_VolumeRootFolderMemoHit(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.jpg"));
    plx_const::volume_root(dir.path());
    plx_const::volume_root(file, true);
    constexpr int N = 100000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < N; ++i) benchmark::DoNotOptimize(plx_const::volume_root(file, true));
    const double file_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / N;
    const auto loop_start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::volume_root(dir.path()));
    const double folder_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - loop_start).count() /
        double(state.iterations());
    state.counters["x_file"] = folder_ns / file_ns;
}
BENCHMARK(BM_VolumeRootFolderMemoHit);

void BM_VolumeRootMiss(benchmark::State& state) {
    QTemporaryDir dir;
    int i = 0;
    for (auto _ : state) {
        if (++i % 4000 == 0) plx_const::forget_volume_caches();   // the memo stores 4,096 folders
        benchmark::DoNotOptimize(plx_const::volume_root(dir.filePath(QStringLiteral("d%1/a.jpg").arg(i)), true));
    }
}
BENCHMARK(BM_VolumeRootMiss);

void BM_NormpathKey(benchmark::State& state) {
    const QString path = QStringLiteral("/home/user/Pictures/2024/../2025/./holiday/IMG_0001.JPG");
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::normpath_key(path));
}
BENCHMARK(BM_NormpathKey);

}  // namespace
