// The Choices and Toolbox panes in the real offscreen MainWindow over
// 100,000 generated sets of 2 to 6 members, 2,000 ignored pairs and 5,000
// files in quarantine (bench_choices_pane; prints one table with the
// machine's load). Each figure is the longest event-loop block (block_meter)
// beside its floor in the same run, one pass over every member's size:
//   build_ms     the Choices pane built and restated for the first time.
//   choices_ms   the Choices pane restated (review part, then rules part:
//                archive members over every file, protected files of the
//                result, the ignored-pairs store).
//   marks_ms     the marks rows alone, as every selection change runs them.
//   toolbox_ms   the Toolbox pane restated (its quarantine listing).
//   prot_open_ms the protected-folder row opened the first time (its count
//                of the result's protected files starts on the thread pool).
//   wait_ms      the longest block while that count and the archive-member
//                count come in; ready_ms, the wall time until both are in.
// Budget of each block: 50 ms.

#include "machine_load.h"
#include "block_meter.h"
#include "synthetic_results.h"

#include "core/data_home.h"
#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "ui/shell/main_window.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/theme/motion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    plx_ui::REDUCE_MOTION().set(true);

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    for (int i = 0; i < 2'000; ++i)
        plx_grouping::_ignore_pairs_add({QStringLiteral("/p/a%1.jpg").arg(i), QStringLiteral("/p/b%1.jpg").arg(i)});
    QDir().mkpath(plx_const::QUARANTINE_DIR());
    for (int i = 0; i < 5'000; ++i) {
        QFile f(plx_const::QUARANTINE_DIR() + QStringLiteral("/q%1.jpg").arg(i));
        if (f.open(QIODevice::WriteOnly)) f.write("x");
    }

    plx_ui::MainWindowSeams seams;
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};
    seams.end_process = [](int) {};
    plx_ui::MainWindow w(std::move(seams));
    w.show();
    plx_ui::SidePanel& p = w.side_panel();
    w.results.current_groups = generated.sets;
    w.results._dup_groups = generated.sets;
    for (int i = 0; i < 6; ++i) w.lists.protected_dirs << QStringLiteral("/protected/%1").arg(i);

    plx_bench::BlockMeter meter;
    std::int64_t sink = 0;
    const double floor = meter.measure([&] {
        for (const auto& s : *generated.sets)
            for (const auto& m : s->members) sink += m->size;
    });
    const double build = meter.measure([&] { p._ensure_pane(QStringLiteral("choices")); });
    const double choices = meter.measure([&] { p._refresh_choices_pane(); });
    const auto t_open = std::chrono::steady_clock::now();
    const double prot_open = meter.measure([&] {
        p._pn_toggle_row(QStringLiteral("prot_dirs"));
        p._refresh_prot_summary();
    });
    meter.start();
    while (p._prot_summary_pending || p._zip_pending) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double wait = meter.stop();
    const double ready =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_open).count();
    const double marks = meter.measure([&] { p._refresh_review_marks(); });
    const auto timed = [](const auto& f) {
        const auto t = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    // Of the Choices restatement, on the wall clock.
    const double review_ms = timed([&] { p._refresh_review_pane(); });
    const double zip_ms = timed([&] { sink += p._panel_zip_count().second; });
    const double prot_ms = timed([&] { sink += p.protected_result_count(); });
    const double ignored_ms = timed([&] { sink += plx_grouping::_ignore_pairs_count(); });
    p._ensure_pane(QStringLiteral("toolbox"));
    const double toolbox = meter.measure([&] { p._refresh_toolbox_pane(); });

    std::printf("choices and toolbox panes over %zu sets (%zu records); load %s\n", generated.sets->size(),
                generated.records, qPrintable(plx_bench::load_line()));
    std::printf("  %-12s %9s %9s %7s\n", "figure", "block_ms", "floor_ms", "ratio");
    const auto row = [&](const char* name, double ms) {
        std::printf("  %-12s %9.1f %9.1f %7.1f\n", name, ms, floor, floor > 0 ? ms / floor : 0.0);
    };
    row("build_ms", build);
    row("choices_ms", choices);
    row("marks_ms", marks);
    row("toolbox_ms", toolbox);
    row("prot_open_ms", prot_open);
    row("wait_ms", wait);
    std::printf("  ready_ms %.1f (both counts in, wall; not a block)\n", ready);
    std::printf("  of the Choices: review part %.1f, archive members %.1f, protected files %.1f, ignored count %.1f (ms)\n",
                review_ms, zip_ms, prot_ms, ignored_ms);
    std::printf("  budget 50 ms per block (sink %lld)\n", (long long)sink);
    std::fflush(stdout);
    w.close();
    return 0;
}
