// Opening a saved scan of 100,000 generated sets (about 255,000 records, a
// file well above the loader thread's threshold), without confirmation, with
// digests for every record and one set in a hundred from the AI pass, with
// every window step faked and rendering left out:
//   open_ms      _load_results_action: the read on the loader thread behind
//                the busy dialog, the demotion test of every set, and the
//                replacement of the result model. Budget: 1.3 × floor.
//   floor_ms     load_results of the same file on this thread alone, in the
//                same run (best of the runs).
//   thread_floor load_results alone on a thread of its own, started afresh
//                each run just before the open, as the loader is. Where the
//                read runs matters: this thread's heap keeps the pages of the
//                last run's freed records, while a new thread's arena may
//                have handed its pages back and faults every one in anew
//                (up to twice the time here). This read warms that arena for
//                the loader that follows, so open_ms against floor_ms
//                compares warm with warm; run 1 of the table below is cold
//                throughout.
//   read_ms      load_results and its values alone, on the loader thread.
//   open_cpu_ms  the same in the process's CPU time (both threads), against
//                the floor's; the ratio a busy machine does not move.
//   gui_cpu_ms   the GUI thread's CPU time during the open: what the event
//                loop itself spent, against the open's wall time.
//   block_ms     the longest event-loop block while the open runs (block
//                meter, wall time), beside the meter's own floor (an empty
//                work item). Budget: 50 ms. The process's text catalogue
//                and its first dialog are made before the runs, as the
//                window makes them at its start; the table of runs shows the
//                first open apart.

#include "machine_load.h"
#include "block_meter.h"
#include "saved_scans_support.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "store/saved_results.h"
#include "ui/automation/saved_scans.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double cpu_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));

    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results();
    plx_models::ScanResult sets;
    sets.reserve(generated.sets->size());
    for (const auto& s : *generated.sets) sets.push_back(*s);
    const QString path = home.path() + QStringLiteral("/big.plxscan");
    // Digests for every record (distinct, so no set is proved by them) and
    // one set in a hundred found by the AI pass.
    plx_persist::DigestMap md5s;
    std::uint64_t counter = 1;
    plx_models::ScanResult ai_sets;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (const auto& member : sets[i]) {
            QByteArray raw(16, '\0');
            std::memcpy(raw.data(), &counter, sizeof counter);
            ++counter;
            plx_const::Digest d{};
            std::memcpy(&d, raw.constData(), 16);
            md5s.insert(member->path, d);
        }
        if (i % 100 == 0 && !sets[i].is_related) ai_sets.push_back(sets[i]);
    }
    plx_persist::SaveResultsOptions options;
    options.path = path;
    options.md5s = &md5s;
    options.ai_sets = &ai_sets;
    if (!plx_persist::save_results(sets, options)) {
        std::fprintf(stderr, "could not write the saved scan\n");
        return 1;
    }
    const qint64 bytes = QFileInfo(path).size();

    // The window has shown texts and dialogs long before a scan is opened:
    // the process's text catalogue (built on the first text looked up) and
    // its first dialog (its style and fonts) are made here, before the runs.
    // Run 1 still shows the process's first open.
    (void)plx_i18n::tr("load_saved_title");
    {
        QProgressDialog first(QStringLiteral("warm-up"), QString(), 0, 0);
        first.show();
        QCoreApplication::processEvents();
    }

    constexpr int RUNS = 3;
    double floor_ms = 1e18, open_ms = 1e18, block_ms = 0.0, block_floor = 1e18;
    double floor_cpu = 1e18, open_cpu = 1e18, gui_cpu = 1e18, read_ms = 1e18, thread_floor = 1e18;
    std::size_t shown = 0, unverified = 0;
    // Each run's own figures: the first run of a process is the cold one.
    struct Run {
        double floor, thread_floor, open, read, block;
    };
    std::vector<Run> runs;
    for (int run = 0; run < RUNS; ++run) {
        auto t = Clock::now();
        double c = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        const auto plain = plx_persist::load_results(path);
        runs.push_back({ms_since(t), 0, 0, 0, 0});
        floor_ms = std::min(floor_ms, runs.back().floor);
        floor_cpu = std::min(floor_cpu, cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - c);
        if (!plain) return 1;
        bool thread_read = false;
        std::thread alone([&] {
            const auto start = Clock::now();
            const auto sets_read = plx_persist::load_results(path);
            runs.back().thread_floor = ms_since(start);
            thread_floor = std::min(thread_floor, runs.back().thread_floor);
            thread_read = sets_read.has_value();
        });
        alone.join();
        if (!thread_read) return 1;

        plx_test::FakeSavedWindow win;
        win.show();
        plx_ui::SavedScansSeams seams;
        double read_took = 0.0;
        seams.read = [&read_took](const QString& file) {
            const auto start = Clock::now();
            plx_ui::LoadedScan loaded = plx_ui::read_saved_scan(file);
            read_took = ms_since(start);
            return loaded;
        };
        plx_ui::SavedScans control(win, seams);
        plx_bench::BlockMeter meter;
        block_floor = std::min(block_floor, meter.measure([] {}));
        double took = 0.0;
        runs.back().block = meter.measure([&] {
            const auto start = Clock::now();
            const double process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
            const double gui0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
            control._load_results_action(path, false);
            took = ms_since(start);
            open_cpu = std::min(open_cpu, cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0);
            gui_cpu = std::min(gui_cpu, cpu_ms(CLOCK_THREAD_CPUTIME_ID) - gui0);
        });
        block_ms = std::max(block_ms, runs.back().block);
        runs.back().open = took;
        runs.back().read = read_took;
        open_ms = std::min(open_ms, took);
        read_ms = std::min(read_ms, read_took);
        shown = win.model.current_groups->size();
        unverified = 0;
        for (const auto& s : *win.model.current_groups)
            if (s->label == QLatin1String("unverified")) ++unverified;
    }
    std::printf("saved scan bench: %zu sets, %zu records, file %.1f MB, %zu shown (%zu unverified); load %s\n",
                generated.sets->size(), generated.records, double(bytes) / 1e6, shown, unverified,
                qPrintable(plx_bench::load_line()));
    std::printf("%-12s %10s %10s %8s %8s\n", "figure", "ms", "floor ms", "ratio", "budget");
    std::printf("%-12s %10.1f %10.1f %8.2f %8s\n", "open_ms", open_ms, floor_ms, open_ms / floor_ms, "1.3");
    std::printf("%-12s %10.1f %10.1f %8.2f %8s\n", "open_ms/thr", open_ms, thread_floor, open_ms / thread_floor, "1.3");
    std::printf("%-12s %10.1f %10.1f %8.2f %8s\n", "read_ms", read_ms, floor_ms, read_ms / floor_ms, "-");
    std::printf("%-12s %10.1f %10.1f %8.2f %8s\n", "read_ms/thr", read_ms, thread_floor, read_ms / thread_floor, "-");
    std::printf("%-12s %10.1f %10.1f %8.2f %8s\n", "open_cpu_ms", open_cpu, floor_cpu, open_cpu / floor_cpu, "1.3");
    std::printf("%-12s %10.1f %10.1f %8s %8s\n", "gui_cpu_ms", gui_cpu, open_ms, "-", "-");
    std::printf("%-12s %10.1f %10.1f %8s %8s\n", "block_ms", block_ms, block_floor, "-", "50");
    std::printf("%-4s %10s %10s %10s %10s %10s\n", "run", "floor", "thr_floor", "open", "read", "block");
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf("%-4zu %10.1f %10.1f %10.1f %10.1f %10.1f\n", i + 1, runs[i].floor, runs[i].thread_floor,
                    runs[i].open, runs[i].read, runs[i].block);
    return 0;
}
