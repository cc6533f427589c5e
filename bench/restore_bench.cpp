// Putting quarantined files back (HOME, XDG_DATA_HOME and the data home in a
// temporary folder): 10,000 small files from 100 folders, and a lighter
// 1,000 for loaded machines.
// BM_RestoreMove: the window's restore with the dialog accepted at once,
// best of three rounds each, "move_s" the move itself (a bulk-bar step and an event turn per file, the
// index rewritten once) over "peer_s", plain renames of the same files back
// ("x_peer", budget 1.5; "service_s" the services' move alone, without the
// window's tick); "move_block_ms" the longest gap between two event
// turns of the move and "block_ms" the block meter's longest block over the
// whole restore (listing and dialog included), "meter_floor_ms" the meter
// around an empty item (budget 50 for the move).
// BM_RestoreDialog: listing the quarantine ("list_ms") and building the
// dialog over every item ("dialog_ms"), best of three, "open_ms" their sum,
// with the folders it listed ("listed", at most 512).

#include "block_meter.h"
#include "core/data_home.h"
#include "i18n/i18n.h"
#include "machine_load.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/removal/removal_road.h"
#include "ui/removal/road_test_support.h"
#include "ui/services/quarantine_index.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include "home_sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class PlainBar final : public plx_ui::BulkBarHost {
public:
    bool _bar_is_taken(bool) const override { return false; }
    bool _bulk_bar_begin(int, bool, bool) override { return true; }
    void _bulk_bar_step(int done) override { benchmark::DoNotOptimize(done); }
    void _bulk_bar_cancel() override {}
    bool _bulk_bar_cancelled() const override { return false; }
    void _bulk_bar_end(const char*, int) override {}
    void _bulk_bar_release() override {}
};

// n files in n / 100 folders of the library; answers their paths.
QStringList make_library(int n) {
    const QString lib = plx_bench::fresh_folder(QStringLiteral("library"));
    QStringList out;
    const QByteArray body(512, 'x');
    for (int i = 0; i < n; ++i) {
        const QString folder = lib + QStringLiteral("/f%1").arg(i / 100, 3, 10, QChar(u'0'));
        if (i % 100 == 0) QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        out << path;
    }
    return out;
}

// Every file renamed into the quarantine under its own name, the index
// written once; answers the quarantine paths.
QStringList quarantine_all(const QStringList& files) {
    const QString q = plx_const::QUARANTINE_DIR();
    QDir(q).removeRecursively();
    QDir().mkpath(q);
    plx_ui::QuarantineIndex index;
    QStringList out;
    for (const QString& f : files) {
        const QString name = f.section(u'/', -1);
        const QString dest = q + u'/' + name;
        std::rename(QFile::encodeName(f).constData(), QFile::encodeName(dest).constData());
        index.set(name, f);
        out << dest;
    }
    plx_ui::detail::write_quarantine_index(index);
    return out;
}

// Notes when the move has ended: the restore replays parked results right after it.
class TimedHost final : public plx_test::FakeRoadHost {
public:
    using FakeRoadHost::FakeRoadHost;
    void _replay_parked_results() override { ended = Clock::now(); }
    Clock::time_point ended{};
};

struct Window {
    plx_ui::ResultModel model;
    TimedHost host{model};
    PlainBar bar;
    plx_ui::RemovalRoad road{model, host, [] {
                                 plx_ui::RoadSeams s;
                                 s.keep_awake = [](bool) { return true; };
                                 return s;
                             }()};
};

void BM_RestoreMove(benchmark::State& state) {
    const int n = int(state.range(0));
    (void)plx_bench::home_sandbox();
    // Best of three rounds of each, alternating: the rounds least disturbed
    // by the machine's other work.
    constexpr int ROUNDS = 3;
    double move_s = 1e9, peer_s = 1e9, service_s = 1e9, move_block_ms = 0, block_ms = 0, floor_ms = 0;
    for (auto _ : state) {
        const QStringList files = make_library(n);
        for (int round = 0; round < ROUNDS; ++round) {
            quarantine_all(files);
            Window w;
            plx_ui::RestoreSeams seams;
            seams.run_dialog = [](QDialog*) { return int(QDialog::Accepted); };
            seams.decode = [](const QString&, int, int) { return plx_ui::CardThumbResult{}; };
            Clock::time_point first{}, last{};
            double longest = 0;
            seams.pump = [&] {
                const auto now = Clock::now();
                if (first == Clock::time_point{}) first = now;
                else longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                QCoreApplication::processEvents();
                last = Clock::now();
            };
            plx_ui::QuarantineRestore restore(w.model, w.road, w.host, w.bar, seams);
            plx_bench::BlockMeter meter;
            floor_ms = std::max(floor_ms, meter.measure([] {}));
            block_ms = std::max(block_ms, meter.measure([&] { restore._restore_quarantined(); }));
            // The move: from the first item to the end of the index rewrite.
            move_s = std::min(move_s, std::chrono::duration<double>(w.host.ended - first).count());
            move_block_ms = std::max(move_block_ms, longest);
            if (int(restore.last_run().outcome.restored.size()) != n) state.SkipWithError("not every file came back");

            // The services' move alone, without the window's tick.
            quarantine_all(files);
            const std::vector<plx_ui::QuarantineItem> items = plx_ui::quarantined_files();
            const auto t2 = Clock::now();
            plx_ui::restore_quarantined(items);
            service_s = std::min(service_s, seconds_since(t2));

            // The peer: the same files into the quarantine again, renamed back.
            const QStringList in_q = quarantine_all(files);
            const auto t1 = Clock::now();
            for (int i = 0; i < n; ++i)
                std::rename(QFile::encodeName(in_q[i]).constData(), QFile::encodeName(files[i]).constData());
            peer_s = std::min(peer_s, seconds_since(t1));
        }
        state.SetIterationTime(move_s);
    }
    state.counters["move_s"] = move_s;
    state.counters["peer_s"] = peer_s;
    state.counters["service_s"] = service_s;
    state.counters["x_peer"] = move_s / peer_s;
    state.counters["move_block_ms"] = move_block_ms;
    state.counters["block_ms"] = block_ms;
    state.counters["meter_floor_ms"] = floor_ms;
    state.SetLabel(("load " + plx_bench::load_average()).toStdString());
}
BENCHMARK(BM_RestoreMove)->Arg(10000)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RestoreDialog(benchmark::State& state) {
    const int n = int(state.range(0));
    (void)plx_bench::home_sandbox();
    quarantine_all(make_library(n));
    double list_ms = 1e9, dialog_ms = 1e9;
    int listed = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            auto t0 = Clock::now();
            const std::vector<plx_ui::QuarantineItem> items = plx_ui::quarantined_files();
            list_ms = std::min(list_ms, seconds_since(t0) * 1e3);
            t0 = Clock::now();
            plx_ui::RestoreQuarantineDialog d(items, nullptr,
                                              [](const QString&, int, int) { return plx_ui::CardThumbResult{}; });
            dialog_ms = std::min(dialog_ms, seconds_since(t0) * 1e3);
            listed = d.folders_listed();
        }
        state.SetIterationTime((list_ms + dialog_ms) / 1e3);
    }
    state.counters["open_ms"] = list_ms + dialog_ms;
    state.counters["list_ms"] = list_ms;
    state.counters["dialog_ms"] = dialog_ms;
    state.counters["listed"] = listed;
    state.SetLabel(("load " + plx_bench::load_average()).toStdString());
}
BENCHMARK(BM_RestoreDialog)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    (void)plx_i18n::tr("undo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
