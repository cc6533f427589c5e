// The header's number column and status pill over 100,000 generated sets of
// 2 to 6 members in the real offscreen MainWindow (bench_header_figures;
// prints one table with the machine's load). The window restates the
// number column after every summary, so that it follows removals and undos.
// Each figure is the longest event-loop block beside its floor in the same
// run, one pass over every member's size:
//   cells_first_ms    the number column (duplicates, reclaimable, marked)
//                     for a list of sets new to the window.
//   cells_ms          the same again on the same list, as after each summary.
//   pill_ms           the status pill, nothing protected.
//   pill_guarded_ms   the pill with protected folders over the result (every
//                     member asked the protection test): why the summary
//                     leaves the pill alone.
//   summary_ms        a whole summary through the window, number column
//                     included, after the first on the list.
// Budget of each block: 50 ms.

#include "machine_load.h"
#include "block_meter.h"
#include "synthetic_results.h"

#include "core/file_identity.h"
#include "i18n/i18n.h"
#include "ui/results/result_model.h"
#include "ui/shell/main_window.h"
#include "ui/shell/scan_bridge.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    plx_ui::MainWindowSeams seams;
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    seams.end_process = [](int) {};   // the close ends the window, not the bench
    plx_ui::MainWindow w(std::move(seams));
    w.show();
    w.results.current_groups = generated.sets;
    w.results._dup_groups = generated.sets;
    auto records = std::make_shared<plx_models::PhotoList>();
    for (const auto& s : *generated.sets)
        for (const auto& m : s->members) records->push_back(m);
    w.results.scanned_infos = records;

    plx_bench::BlockMeter meter;
    meter.measure([] {}, 200);   // the window's first show and layout
    const double meter_floor = meter.measure([] {});
    std::int64_t sink = 0;
    const double floor = meter.measure([&] {
        for (const auto& s : *generated.sets)
            for (const auto& m : s->members) sink += m->size;
    });

    plx_ui::ScanBridge& bridge = w.scan_bridge();
    // A list new to the window: the same sets under a new identity.
    w.results.current_groups = plx_ui::make_set_list(std::vector<plx_models::SetPtr>(*generated.sets));
    const double cells_first = meter.measure([&] { bridge._sync_num_column(); });
    const double cells = meter.measure([&] { bridge._sync_num_column(); });
    const double pill = meter.measure([&] { bridge._sync_bar_pill(); });
    // Ten folders of the result protected: each member's path is tested.
    QStringList guarded;
    for (std::size_t i = 0; i < generated.sets->size() && guarded.size() < 10; i += 997)
        guarded << QFileInfo((*generated.sets)[i]->members.front()->path).path();
    meter.measure([&] { w._update_summary(); }, 200);   // the list's own memos of the summary made
    const double summary = meter.measure([&] { w._update_summary(); }, 200);
    w.lists.protected_dirs = guarded;
    w.lists._prot_file_keys.reset();
    const double pill_guarded = meter.measure([&] { bridge._sync_bar_pill(); });

    std::printf("header figures over %zu sets (%zu records); load %s\n", generated.sets->size(), generated.records,
                qPrintable(plx_bench::load_line()));
    std::printf("  %-16s %9s %9s %7s\n", "figure", "block_ms", "floor_ms", "ratio");
    const auto row = [&](const char* name, double ms) {
        std::printf("  %-16s %9.1f %9.1f %7.1f\n", name, ms, floor, floor > 0 ? ms / floor : 0.0);
    };
    row("cells_first_ms", cells_first);
    row("cells_ms", cells);
    row("pill_ms", pill);
    row("pill_guarded_ms", pill_guarded);
    row("summary_ms", summary);
    std::printf("  meter floor %.1f ms; budget 50 ms per block (sink %lld)\n", meter_floor, (long long)sink);
    std::fflush(stdout);
    w.close();
    return 0;
}
