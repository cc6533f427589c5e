// The removal confirmation's opening cost, against its floor in the same run:
//   BM_OpenConfirm   10,000 going files in 1,000 folders with 100,000 scanned
//                    records: construction (partition, breakdown, tree, file
//                    list, height settling over every route) to the first
//                    paint of the shown window. Target: under 300 ms.
//   BM_DataFloor     the same window's data work alone: the blocked and
//                    offline partition and the folder breakdown over the
//                    same files (counter ratio on BM_OpenConfirm:
//                    window / floor, the floor measured just before).
// Counter usage_queries: disk-usage queries made while opening (each path
// at most once per window).

#include "i18n/i18n.h"
#include "ui/removal/confirm_test_support.h"
#include "ui/removal/removal_checks.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

struct Load {
    std::vector<plx_ui::MiniCard> cards;
    plx_models::PhotoList scanned;
};

const Load& load() {
    static const Load l = [] {
        Load out;
        for (int f = 0; f < 1000; ++f) {
            const QString folder = QStringLiteral("/bench/vol1/lib/g%1/f%2").arg(f % 40).arg(f);
            for (int i = 0; i < 100; ++i) {
                const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i);
                auto info = plx_models::make_photo({.path = path, .size = 2'000'000 + i});
                out.scanned.push_back(info);
                if (i < 10) out.cards.push_back({info, {}, {}});
            }
        }
        return out;
    }();
    return l;
}

double last_floor_s = 0.0;

void BM_DataFloor(benchmark::State& state) {
    const Load& l = load();
    std::vector<plx_models::PhotoPtr> infos;
    for (const auto& c : l.cards) infos.push_back(c.info);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto blocked = plx_ui::_excluded_from_removal(infos, nullptr);
        auto offline = plx_ui::_offline_selection(infos);
        auto rows = plx_ui::_folder_breakdown(infos, &l.scanned);
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(blocked);
        benchmark::DoNotOptimize(offline);
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    last_floor_s = total / double(state.iterations());
    state.counters["ms"] = last_floor_s * 1000.0;
}

void BM_OpenConfirm(benchmark::State& state) {
    const Load& l = load();
    plx_test::FakeConfirmWindow window;
    window.scanned = l.scanned;
    window.scanned_folders = QStringList{QStringLiteral("/bench/vol1/lib")};
    plx_ui::ConfirmSeams seams = plx_test::seams();
    auto queries = std::make_shared<int>(0);
    seams.disk_usage = [queries](const QString&) -> std::optional<plx_ui::DiskUsage> {
        ++*queries;
        return plx_ui::DiskUsage{400LL << 30, 1000LL << 30};
    };
    double total = 0.0;
    int usage = 0;
    for (auto _ : state) {
        *queries = 0;
        const auto start = Clock::now();
        plx_ui::DeleteConfirmDialog dialog(l.cards, &window, QStringLiteral("folder"), QStringLiteral("/bench/vol2/out"),
                                           false, seams);
        dialog.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(dialog.grab());
        total += std::chrono::duration<double>(Clock::now() - start).count();
        usage = *queries;
        dialog.hide();
    }
    const double per = total / double(state.iterations());
    state.counters["ms"] = per * 1000.0;
    state.counters["usage_queries"] = usage;
    if (last_floor_s > 0) state.counters["ratio"] = per / last_floor_s;
}

BENCHMARK(BM_DataFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenConfirm)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
