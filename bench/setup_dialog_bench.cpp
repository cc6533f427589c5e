// The setup dialog's skip impact, against its floor in the same run:
//   BM_SkipImpactCount  skip_impact_count over 100,000 records with a size
//                       bound, an age and three path patterns (most records
//                       reach the patterns), against folding each record's
//                       path once and testing it for one literal (the pass
//                       no count over paths can skip) (counter ratio: count
//                       / floor).
//   BM_SetupEdit        the dialog over a window holding those records: the
//                       longest event-loop block of an edit that changes a
//                       pattern (the count runs again) and of one on another
//                       pane (the cached text is reused), each against the
//                       50 ms budget, with the meter's own floor.

#include "block_meter.h"
#include "i18n/i18n.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/setup_controls.h"
#include "ui/scan/setup_rig.h"
#include "ui/scan/setup_rules.h"

#include <QApplication>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const plx_models::PhotoList& records() {
    static const plx_models::PhotoList list = [] {
        plx_models::PhotoList out;
        out.reserve(100'000);
        for (int i = 0; i < 100'000; ++i) {
            const QString path = QStringLiteral("/home/ana/Pictures/%1/roll%2/IMG_%3.jpg").arg(2000 + i % 25).arg(i % 400).arg(i);
            out.push_back(plx_test::photo(path, 2'000'000 + i, 4000, 3000, 1.7e9));
        }
        return out;
    }();
    return list;
}

plx_ui::SkipRules rules() {
    plx_ui::SkipRules r;
    r.low = 10'000;
    r.days = 36500;
    r.patterns = {QStringLiteral("*/Lightroom Previews/*"), QStringLiteral("*/.thumbnails/*"),
                  QStringLiteral("*/roll[0-9]/*.tmp")};
    return r;
}

void BM_SkipImpactCount(benchmark::State& state) {
    const plx_models::PhotoList& list = records();
    const plx_ui::SkipRules r = rules();
    double count_ms = 0, floor_ms = 0;
    qsizetype seen = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        seen += plx_ui::skip_impact_count(list, r, 1.75e9, plx_ui::PathRule::Posix);
        count_ms += ms_since(t);
        t = Clock::now();
        for (const plx_models::PhotoPtr& p : list)
            seen += plx_ui::path_case_fold(p->path, plx_ui::PathRule::Posix).contains(QStringLiteral("/.thumbnails/"));
        floor_ms += ms_since(t);
    }
    benchmark::DoNotOptimize(seen);
    const double n = double(state.iterations());
    state.counters["count_ms"] = count_ms / n;
    state.counters["floor_ms"] = floor_ms / n;
    state.counters["ratio"] = count_ms / floor_ms;
}
BENCHMARK(BM_SkipImpactCount)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_SetupEdit(benchmark::State& state) {
    plx_i18n::set_language("en");
    plx_test::FakeSetupWindow win;
    win.folder_list = {QStringLiteral("/home/ana/Pictures")};
    win.records = records();
    win.skip_globs = rules().patterns;
    win.w.photos_cb->setChecked(true);
    plx_ui::ScanSetupDialog dialog(win, &win, plx_test::setup_seams());
    plx_bench::BlockMeter meter;
    double recount = 0, reuse = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        recount = std::max(recount, meter.measure([&] {
            dialog.globs->add(QStringLiteral("*/extra%1/*").arg(step));
        }));
        reuse = std::max(reuse, meter.measure([&] { dialog.sim_slider->setValue(step % 2 ? 80 : 90); }));
    }
    state.counters["recount_block_ms"] = recount;
    state.counters["reuse_block_ms"] = reuse;
    state.counters["block_floor_ms"] = meter.measure([] {});
    state.counters["budget_ms"] = 50;
}
BENCHMARK(BM_SetupEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
