// Costs on the hot paths of the probes and the logger. BM_VolumeRootMemoHit is
// what every analysed file pays for its volume; BM_VolumeRootMiss what each
// new folder pays (a bounded call on a helper thread); BM_LogLevelOff what a
// debug call costs while no debug log is attached; BM_LogToFile a written line.

#include "core/log.h"
#include "core/log_file.h"
#include "core/probes.h"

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

void BM_LogLevelOff(benchmark::State& state) {
    const QString path = QStringLiteral("/some/file.jpg");
    for (auto _ : state) PLX_DEBUG("[scan] read %1 in %2 ms", path, 12.5);
}
BENCHMARK(BM_LogLevelOff);

void BM_LogToFile(benchmark::State& state) {
    QTemporaryDir dir;
    plx_log::setup_file_logging(dir.filePath(QStringLiteral("a.log")), dir.filePath(QStringLiteral("d.log")));
    const QString path = QStringLiteral("/some/file.jpg");
    for (auto _ : state) PLX_INFO("[scan] read %1 in %2 ms", path, 12.5);
    for (const auto& h : plx_log::LOG().handlers()) plx_log::LOG().remove_handler(h);
}
BENCHMARK(BM_LogToFile)->ThreadRange(1, 4);

}  // namespace
