// The folder filter's items, against their floor in the same run:
//   BM_FolderFilterItems  files_per_folder and folder_filter_items over
//                         100,000 sets of two files in 5,000 folders below
//                         three scan folders, against counting each file's
//                         parent folder in a hash (the pass no filter can
//                         skip) (counter ratio: items / floor; target <= 2:
//                         the items add one key per counted folder, not per
//                         file). filter_ms is the whole rebuild's cost on the
//                         GUI thread, against the 50 ms block budget.

#include "ui/scan/folder_filter.h"

#include <QHash>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_FolderFilterItems(benchmark::State& state) {
    const QStringList roots = {QStringLiteral("/lib/a"), QStringLiteral("/lib/b"), QStringLiteral("/lib/c")};
    auto sets = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (int s = 0; s < 100'000; ++s) {
        plx_models::PhotoList members;
        for (int m = 0; m < 2; ++m) {
            const int folder = (s * 7 + m * 13) % 5000;
            members.push_back(plx_models::make_photo(
                {.path = QStringLiteral("%1/y%2/f%3/IMG_%4.jpg").arg(roots[folder % 3]).arg(folder % 40).arg(folder).arg(s)}));
        }
        sets->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members))));
    }

    double items_s = 0, count_s = 0, floor_s = 0;
    std::size_t seen = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto counts = plx_ui::files_per_folder(*sets);
        count_s += seconds_since(start);
        const auto items = plx_ui::folder_filter_items(roots, counts);
        items_s += seconds_since(start);
        seen += items.size();
        start = Clock::now();
        QHash<QString, int> parents;
        for (const plx_models::SetPtr& set : *sets)
            for (const plx_models::PhotoPtr& p : set->members) ++parents[p->path.left(p->path.lastIndexOf(u'/'))];
        floor_s += seconds_since(start);
        seen += std::size_t(parents.size());
    }
    benchmark::DoNotOptimize(seen);
    state.counters["filter_ms"] = 1000 * items_s / double(state.iterations());
    state.counters["count_ms"] = 1000 * count_s / double(state.iterations());
    state.counters["floor_ms"] = 1000 * floor_s / double(state.iterations());
    state.counters["ratio"] = items_s / floor_s;
}
BENCHMARK(BM_FolderFilterItems)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

}  // namespace
