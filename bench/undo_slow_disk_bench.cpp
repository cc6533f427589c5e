// Undo of a Recycle Bin batch on a slow disk: 10,000 small files (and a
// lighter 1,000 row) removed to the bin by the per-file removal, then put
// back by undo_last while every rename of the put-back takes 5 ms more (the
// removal system's rename seamed, as a USB stick or a network share would
// make it). The undo runs from the event loop with a progress display that
// lets the loop run when the undo asks, as the window's display does.
// "block_ms" is the longest event-loop block of the undo by the block meter
// (the hang watchdog's measure, budget 50); "x_plain" is the undo's time over
// the same renames in a plain loop, each with the same 5 ms, in the same run
// (budget 1.2); "slowest_rename_ms" is the longest single slowed rename of
// that loop: on a loaded machine a sleep can overrun by far more than the
// pacing's 30 ms, and no pacing can keep a block below what one file takes.
// HOME and XDG_DATA_HOME in a temporary folder.

#include "i18n/i18n.h"
#include "platform/seam.h"
#include "ui/removal/removal_runner.h"
#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"
#include "ui/services/removal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "block_meter.h"
#include "home_sandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr auto SLOW_RENAME = std::chrono::milliseconds(5);

// Every rename of a move takes 5 ms more.
class SlowDisk final : public plx_ui::RemovalSystem {
public:
    plx_ui::FileResult rename_no_replace(const QString& from, const QString& to) override {
        std::this_thread::sleep_for(SLOW_RENAME);
        return RemovalSystem::rename_no_replace(from, to);
    }

private:
    plx_platform::Seam<plx_ui::RemovalSystem>::ScopedOverride scope_{this};
};

// The plain host, with a display that lets the event loop run when asked.
class PumpingHost final : public plx_ui::PlainUndoHost {
public:
    plx_ui::RemovalProgress& undo_progress() override { return pumping_; }

private:
    struct Pumping final : plx_ui::RemovalProgress {
        void set_words(const plx_ui::ProgressWords&) override {}
        void begin(int) override {}
        Answer tick(const plx_ui::RemovalTick&) override { return Answer::Go; }
        void pump() override { QCoreApplication::processEvents(); }
        void finish(int, bool) override {}
    } pumping_;
};

QStringList make_files(const QString& folder, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("photo bytes");
        out << path;
    }
    return out;
}

void BM_UndoOnASlowDisk(benchmark::State& state) {
    const int n = int(state.range(0));
    double undo_s = 0, plain_s = 0, block_ms = 0, slowest_ms = 0;
    for (auto _ : state) {
        QDir(plx_bench::home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QStringList files = make_files(plx_bench::fresh_folder(QStringLiteral("slow")), n);
        plx_ui::RemovalRequest req;
        for (const QString& f : files) {
            const auto st = plx_platform::entry_status(f, true);
            req.cards.push_back({f, st ? st->size : 0, st ? st->mtime : 0.0, {},
                                 st ? plx_models::FileKey{st->id.device, st->id.inode} : plx_models::FileKey{}});
        }
        const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req);
        if (int(out.removed.size()) != n) state.SkipWithError("not every file went to the bin");

        plx_ui::UndoStacks stacks;
        PumpingHost host;
        plx_ui::UndoController undo(stacks, host);
        stacks._push_undo(std::make_shared<plx_ui::DeleteBatch>(out.batch), 1.0);
        plx_bench::BlockMeter meter;
        {
            const SlowDisk slow;
            block_ms = meter.measure([&] {
                const auto t0 = Clock::now();
                undo.undo_last();
                undo_s = seconds_since(t0);
            });
        }
        if (undo.last_outcome().done != n) state.SkipWithError("not every file came back");

        // The same renames in a plain loop, each as slow: the files to the
        // bin again, then renamed back one by one.
        QStringList in_bin;
        for (const QString& f : files) {
            QFile file(f);
            file.moveToTrash();
            in_bin << file.fileName();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < n; ++i) {
            const auto t = Clock::now();
            std::this_thread::sleep_for(SLOW_RENAME);
            std::rename(QFile::encodeName(in_bin[i]).constData(), QFile::encodeName(files[i]).constData());
            slowest_ms = std::max(slowest_ms, seconds_since(t) * 1e3);
        }
        plain_s = seconds_since(t1);
        state.SetIterationTime(undo_s);
    }
    state.counters["undo_s"] = undo_s;
    state.counters["plain_s"] = plain_s;
    state.counters["x_plain"] = undo_s / plain_s;
    state.counters["block_ms"] = block_ms;
    state.counters["slowest_rename_ms"] = slowest_ms;
}

}  // namespace

BENCHMARK(BM_UndoOnASlowDisk)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    (void)plx_bench::home_sandbox();
    (void)plx_i18n::tr("undo");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
