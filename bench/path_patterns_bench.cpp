// The walk tests every path against every skip pattern.

#include "core/path_patterns.h"

#include <benchmark/benchmark.h>

namespace {

// The pattern and the converted path are prepared once, before the loop, so only matches() is
// timed. The path holds "/Lightroom " but not "/Lightroom Previews/".
void BM_GlobMatchPath(benchmark::State& state) {
    const plx_const::GlobPattern pattern(plx_const::literal_brackets("*/Lightroom Previews/*"));
    const QString path = plx_const::glob_subject(
        "/home/someone/Pictures/2024/Holidays in the mountains [edited]/Lightroom Catalog/IMG_20240812_101530.jpg");
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobMatchPath);

// Times the conversion itself: glob_subject() runs on each iteration, on a path that already
// exists as a QString.
void BM_GlobSubjectAscii(benchmark::State& state) {
    const QString path = "/home/someone/Pictures/2024/Holidays/IMG_20240812_101530.jpg";
    for (auto _ : state) benchmark::DoNotOptimize(plx_const::glob_subject(path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlobSubjectAscii);

}  // namespace
