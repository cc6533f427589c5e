// Removing 10,000 files to the bin through the per-file removal, each file
// in a set with a copy that stays (the scan's identity recorded for both, so
// each is found in its held folder, compared with what the scan saw and with
// the kept copy, and its trash record written before it moves), against two
// peers over identical trees in the same run, on the same disk:
//   "x_rename": over a plain loop of renames into a trash folder's "files";
//   "x_trash":  over a plain trash loop (a record written, then the rename).
// "max_block_ms" is the longest stretch between two event pumps of the loop
// (budget 50). A lighter 1,000-file row for loaded machines.

#include "platform/file_identity.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_runner.h"

#include <QDir>
#include <QFile>

#include "home_sandbox.h"
#include "pump_meter.h"
#include "small_files.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using plx_bench::fresh_folder;
using plx_bench::home_sandbox;

QStringList make_files(const QString& folder, int n) { return plx_bench::make_small_files(folder, n); }

plx_models::PhotoPtr record_of(const QString& path) {
    const auto st = plx_platform::entry_status(path, true);
    return plx_models::make_photo({.path = path,
                                   .size = st->size,
                                   .mtime = st->mtime,
                                   .identity = {st->id.device, st->id.inode}});
}

void BM_BinWithIdentityChecks(benchmark::State& state) {
    const int n = int(state.range(0));
    double renames = 0, trash_loop = 0, runner = 0, block = 0;
    for (auto _ : state) {
        // Peer 1: plain renames into a trash folder on the same disk.
        {
            const QString files = fresh_folder(QStringLiteral("peer-trash")) + QStringLiteral("/files");
            QDir().mkpath(files);
            const QStringList a = make_files(fresh_folder(QStringLiteral("peer-src")), n);
            const auto t = Clock::now();
            for (const QString& f : a) {
                const QByteArray to = QFile::encodeName(files + f.mid(f.lastIndexOf(u'/')));
                if (std::rename(QFile::encodeName(f).constData(), to.constData()) != 0)
                    state.SkipWithError("a plain rename failed");
            }
            renames = seconds_since(t);
        }
        // Peer 2: a plain trash loop, the record written and then the rename.
        {
            const QString trash = fresh_folder(QStringLiteral("peer-trash2"));
            QDir().mkpath(trash + QStringLiteral("/files"));
            QDir().mkpath(trash + QStringLiteral("/info"));
            const QStringList a = make_files(fresh_folder(QStringLiteral("peer-src2")), n);
            const auto t = Clock::now();
            for (const QString& f : a) {
                const QString name = f.mid(f.lastIndexOf(u'/') + 1);
                const QByteArray info = QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
                const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                const QByteArray text = "[Trash Info]\nPath=" + QFile::encodeName(f) + "\nDeletionDate=2026-01-01T00:00:00\n";
                if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size() || ::close(fd) != 0)
                    state.SkipWithError("a plain record failed");
                const QByteArray to = QFile::encodeName(trash + QStringLiteral("/files/") + name);
                if (std::rename(QFile::encodeName(f).constData(), to.constData()) != 0)
                    state.SkipWithError("a plain rename failed");
            }
            trash_loop = seconds_since(t);
        }
        // The per-file removal.
        QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QStringList going = make_files(fresh_folder(QStringLiteral("runner-src")), n);
        const QStringList kept = make_files(fresh_folder(QStringLiteral("runner-keep")), n);
        plx_ui::RemovalRequest req;
        req.cards.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            const plx_models::PhotoPtr g = record_of(going[i]);
            req.cards.push_back({g->path, g->size, g->mtime, {}, g->identity});
            req.dup_groups.push_back(plx_models::PhotoSet::plain({record_of(kept[i]), g}));
        }
        plx_bench::PumpMeter meter;
        plx_ui::RemovalEnvironment env;
        env.progress = &meter;
        const auto t = Clock::now();
        const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req, env);
        runner = seconds_since(t);
        block = meter.longest;
        if (out.removed.size() != n) state.SkipWithError("the runner left files");
        state.SetIterationTime(runner);
    }
    state.counters["rename_s"] = renames;
    state.counters["trash_loop_s"] = trash_loop;
    state.counters["runner_s"] = runner;
    state.counters["x_rename"] = runner / renames;
    state.counters["x_trash"] = runner / trash_loop;
    state.counters["max_block_ms"] = block * 1e3;
}

}  // namespace

BENCHMARK(BM_BinWithIdentityChecks)->Arg(10'000)->Arg(1'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
