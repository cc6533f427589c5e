// The detect bar over 100,000 generated sets of 2 to 6 members, offscreen
// (bench_detect_bar; prints one table with the machine's load). Each figure
// beside its floor in the same run:
//   rebuild_block_ms  the longest event-loop block of a new result's rebuild:
//                     the sets' facts worked out on the thread pool, then the
//                     chips counted, made and fitted; floor: the meter over an
//                     empty work item. Target: at most 50 ms.
//   rebuild_wall_ms   from the update to the chips built (the pool's pass
//                     included).
//   unchanged_ms      an update with nothing changed (the change signature
//                     alone), as each render asks for; floor: one pass over
//                     the sets reading their sizes. Target: at most 5 ms.
//   mode_block_ms     the longest block of a switch to extension mode.
//   kind_counts_ms, ext_counts_ms
//                     the two counts alone (best of three), for where the
//                     rebuild's time goes.

#include "best_of.h"
#include "machine_load.h"
#include "block_meter.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/shell/detect_bar.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using plx_bench::Clock;
using plx_bench::best_ms;
using plx_bench::ms_since;



}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    plx_models::SetListPtr sets = generated.sets;
    std::optional<QString> kind, ext;
    plx_ui::DetectBarHooks hooks;
    hooks.source = [&sets] { return sets; };
    hooks.kind_filter = &kind;
    hooks.ext_filter = &ext;
    plx_ui::DetectBar bar(hooks);
    bar.resize(1200, 44);
    bar.show();

    plx_bench::BlockMeter meter;
    const double floor_block = meter.measure([] {});
    // A new result: its facts are worked out on the pool, then the chips built.
    meter.start();
    const auto rebuild_start = Clock::now();
    bar.clear_signature();
    bar._update_detect_bar();
    while (bar.counting()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    const double rebuild_wall = ms_since(rebuild_start);
    const double rebuild_block = meter.stop();
    const double unchanged = best_ms(5, [&] { bar._update_detect_bar(); });
    long long sizes = 0;
    const double unchanged_floor = best_ms(5, [&] {
        for (const auto& s : *sets) sizes += static_cast<long long>(s->size());
    });
    const double mode_block = meter.measure([&] { bar._set_detect_mode(1); });
    const double kinds_ms = best_ms(3, [&] { (void)plx_ui::kind_counts(*sets); });
    const double exts_ms = best_ms(3, [&] { (void)plx_ui::extension_counts(*sets); });

    std::printf("detect bar over %zu sets (%zu records); load %s\n", sets->size(), generated.records,
                qPrintable(plx_bench::load_line()));
    std::printf("%-18s %10s %10s %8s\n", "figure", "ms", "floor ms", "ratio");
    std::printf("%-18s %10.2f %10.2f %8.1f\n", "rebuild_block_ms", rebuild_block, floor_block,
                rebuild_block / std::max(floor_block, 0.001));
    std::printf("%-18s %10.2f\n", "rebuild_wall_ms", rebuild_wall);
    std::printf("%-18s %10.3f %10.3f %8.1f\n", "unchanged_ms", unchanged, unchanged_floor,
                unchanged / std::max(unchanged_floor, 0.001));
    std::printf("%-18s %10.2f %10.2f %8.1f\n", "mode_block_ms", mode_block, floor_block,
                mode_block / std::max(floor_block, 0.001));
    std::printf("%-18s %10.2f\n%-18s %10.2f\n", "kind_counts_ms", kinds_ms, "ext_counts_ms", exts_ms);
    std::printf("(chips: %zu; sizes read %lld)\n", bar._detect_order.size(), sizes);
    return 0;
}
