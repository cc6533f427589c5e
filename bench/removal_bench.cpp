// What it costs to send one file away, per route, each file logged in the
// deletion log as the removal loop does: BM_BinRoute (the desktop's trash in
// a temporary home), BM_QuarantineRoute (forced quarantine in a batch, as the
// removal loop sends it: intents written ahead a group at a time, the index
// once at the end), BM_MoveRoute (a free name in a folder, then the move).
// Each benchmark also renames the same number of files plainly in the same
// run (the floor: one system call per file) and reports "x_rename", its cost
// over the floor's. BM_QuarantineIntents quarantines 10,000 files in a batch
// without the log, against a plain loop of renames that forces a file to the
// disk once per 100 files, the best of three runs of each ("x_synced_floor",
// budget 2: the intents must not cost a forced write per file). BM_QuarantineGrowth quarantines 100 files
// one by one (outside a batch: intent and index per file) into an index that
// already holds 100, 1,000 or 10,000 entries; "max_call_ms" is its slowest
// single call, which must stay below the GUI thread's 50 ms budget, beside
// the cost of the atomic write of the same index alone.

#include "core/data_home.h"
#include "core/file_ops.h"
#include "ui/services/deletion_log.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/quarantine_intents.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "home_sandbox.h"
#include "small_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

using plx_bench::fresh_folder;
using plx_bench::home_sandbox;

using plx_bench::make_small_files;
QStringList make_files(const QString& folder, int n) { return make_small_files(folder, n); }

void reset_outputs() {
    QDir(plx_const::QUARANTINE_DIR()).removeRecursively();
    QFile::remove(plx_const::LOG_PATH());
    QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
}

// Plain renames of n files: the floor of every route, in seconds per file.
double rename_floor(int n) {
    const QString from = fresh_folder(QStringLiteral("floor-src"));
    const QString to = fresh_folder(QStringLiteral("floor-dst"));
    const QStringList files = make_files(from, n);
    const auto start = Clock::now();
    for (const QString& f : files) {
        const QByteArray a = QFile::encodeName(f);
        const QByteArray b = QFile::encodeName(to + f.mid(from.size()));
        std::rename(a.constData(), b.constData());
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

// Plain renames of n files, one file forced to the disk per 100 renames:
// the floor of a quarantine whose intents go to the disk in groups.
double synced_rename_floor(int n) {
    const QString from = fresh_folder(QStringLiteral("floor-src"));
    const QString to = fresh_folder(QStringLiteral("floor-dst"));
    const QStringList files = make_files(from, n);
    const QByteArray journal = QFile::encodeName(to + QStringLiteral("/journal"));
    const auto start = Clock::now();
    const int fd = ::open(journal.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    for (int i = 0; i < n; ++i) {
        if (i % 100 == 0) {
            const QByteArray line = QFile::encodeName(files[i]) + '\n';
            if (::write(fd, line.constData(), std::size_t(line.size())) < 0 || ::fsync(fd) != 0) std::abort();
        }
        const QByteArray a = QFile::encodeName(files[i]);
        const QByteArray b = QFile::encodeName(to + files[i].mid(from.size()));
        std::rename(a.constData(), b.constData());
    }
    ::close(fd);
    return std::chrono::duration<double>(Clock::now() - start).count() / n;
}

template <class Route>
void run_route(benchmark::State& state, Route route, bool in_batch = false) {
    const int n = int(state.range(0));
    double per_file = 0, floor = 0, max_call = 0;
    for (auto _ : state) {
        reset_outputs();
        floor = rename_floor(n);
        const QStringList files = make_files(fresh_folder(QStringLiteral("src")), n);
        const QString batch = plx_ui::new_log_batch();
        std::optional<plx_ui::QuarantineBatch> quarantine;
        const auto start = Clock::now();
        if (in_batch) quarantine.emplace(files);
        for (const QString& f : files) {
            const auto t = Clock::now();
            if (!route(f)) state.SkipWithError("a file was not removed");
            plx_ui::log_deletion(f, QStringLiteral("recycled"), batch, 16);
            max_call = std::max(max_call, std::chrono::duration<double>(Clock::now() - t).count());
        }
        quarantine.reset();
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(total);
        per_file = total / n;
    }
    state.counters["us_per_file"] = per_file * 1e6;
    state.counters["floor_us_per_file"] = floor * 1e6;
    state.counters["x_rename"] = per_file / floor;
    state.counters["max_call_ms"] = max_call * 1e3;
}

void BM_BinRoute(benchmark::State& state) {
    run_route(state, [](const QString& f) { return plx_ui::move_to_trash(f).ok(); });
}
void BM_QuarantineRoute(benchmark::State& state) {
    run_route(state, [](const QString& f) { return plx_ui::move_to_trash(f, true).ok(); }, true);
}

// One quarantine of n fresh files in a batch, in seconds per file.
double quarantine_in_batch(int n, benchmark::State& state) {
    reset_outputs();
    const QStringList files = make_files(fresh_folder(QStringLiteral("src")), n);
    const auto start = Clock::now();
    {
        plx_ui::QuarantineBatch batch(files);
        for (const QString& f : files)
            if (!plx_ui::move_to_trash(f, true).ok()) state.SkipWithError("a file was not quarantined");
    }
    const double per_file = std::chrono::duration<double>(Clock::now() - start).count() / n;
    if (plx_ui::_read_quarantine_index().size() != n) state.SkipWithError("origins were lost");
    return per_file;
}

// Forced writes vary widely on a busy machine: the best of three of each,
// taken in turn.
void BM_QuarantineIntents(benchmark::State& state) {
    const int n = int(state.range(0));
    double per_file = 1e9, floor = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            floor = std::min(floor, synced_rename_floor(n));
            per_file = std::min(per_file, quarantine_in_batch(n, state));
        }
        state.SetIterationTime(per_file * n);
    }
    state.counters["us_per_file"] = per_file * 1e6;
    state.counters["synced_floor_us_per_file"] = floor * 1e6;
    state.counters["x_synced_floor"] = per_file / floor;
}

void BM_MoveRoute(benchmark::State& state) {
    const QString target = fresh_folder(QStringLiteral("moved"));
    run_route(state, [&](const QString& f) { return plx_ui::_move_file(f, plx_ui::unique_dest(target, f)).ok(); });
}

void BM_QuarantineGrowth(benchmark::State& state) {
    const int entries = int(state.range(0));
    constexpr int N = 100;
    double per_call = 0, max_call = 0, floor = 0, floor_max = 0;
    for (auto _ : state) {
        reset_outputs();
        QDir().mkpath(plx_const::QUARANTINE_DIR());
        plx_ui::QuarantineIndex index;
        for (int i = 0; i < entries; ++i)
            index.set(QStringLiteral("old_%1.jpg").arg(i), QStringLiteral("/home/user/Pictures/2019/old_%1.jpg").arg(i));
        plx_ui::detail::write_quarantine_index(index);
        const QStringList files = make_files(fresh_folder(QStringLiteral("src")), N);
        const auto start = Clock::now();
        for (const QString& f : files) {
            const auto t = Clock::now();
            plx_ui::move_to_trash(f, true);
            max_call = std::max(max_call, std::chrono::duration<double>(Clock::now() - t).count());
        }
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(total);
        per_call = total / N;
        const plx_ui::QuarantineIndex now = plx_ui::_read_quarantine_index();
        if (now.size() != entries + N) state.SkipWithError("origins were lost");
        // The floor: writing the same index whole, atomically, as often.
        const QByteArray text = now.text();
        const QString scratch = plx_const::QUARANTINE_DIR() + QStringLiteral("/scratch.json");
        const auto floor_start = Clock::now();
        for (int i = 0; i < N; ++i) {
            const auto t = Clock::now();
            plx_const::_atomic_write(scratch, text);
            floor_max = std::max(floor_max, std::chrono::duration<double>(Clock::now() - t).count());
        }
        floor = std::chrono::duration<double>(Clock::now() - floor_start).count() / N;
    }
    state.counters["us_per_call"] = per_call * 1e6;
    state.counters["write_floor_us"] = floor * 1e6;
    state.counters["x_write"] = per_call / floor;
    state.counters["max_call_ms"] = max_call * 1e3;
    state.counters["write_floor_max_ms"] = floor_max * 1e3;
}

}  // namespace

BENCHMARK(BM_BinRoute)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarantineRoute)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarantineIntents)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveRoute)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarantineGrowth)->Arg(100)->Arg(1'000)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);
