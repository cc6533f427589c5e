// Undo and redo of a Recycle Bin batch of small files, and copy-out, each
// against its peer in the same run (HOME and XDG_DATA_HOME in a temporary
// folder; 10,000 files, and a lighter 1,000 row for loaded machines).
// BM_UndoBin: undo_last (each file found in the bin under its own name and
// proven by the identity the batch holds, so no record is read), over renaming
// the same files back from the bin's folder right after each undo ("x_peer",
// budget 2: the median of three rounds; "x_peer_best": the best), and over
// the floor of a put-back that keeps the bin whole ("x_floor": read each
// record, rename back, remove the record), and over the least a put-back
// that proves each file's identity does ("x_checked": a status, then the
// rename; "checked_x_peer" is that floor over the peer);
// "block_ms" is the longest undo of the rounds (its entry loop runs without
// yielding); "cpu_x_peer" is the undo's CPU time on its own thread over the
// peer's ("cpu_ms": that time), medians. A small undo runs first, untimed.
// BM_RedoBin: redo_last over a plain QFile::moveToTrash loop (budget 2).
// BM_CopyOut: _save_out into a folder (1,000 files, five rounds, and 10,000
// files, three rounds, of 256 KiB each) over plain std::filesystem::copy_file
// copies of the same files into a folder on the same disk ("x_peer", budget
// 1.3: the median of the rounds' ratios), taking turns a thousand files at a
// time, each turn from a synced disk so that none pays for another's
// write-back; the last row takes turns with all 10,000 files, one copy-out
// call a side;
// "staged_x_peer" is the copy-out where unnamed files are refused (staged
// under ".part" and renamed), "extra_us_per_file" the copy-out's cost over
// the peer per file.

#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/file_copy.h"
#include "platform/file_identity.h"
#include "platform/seam.h"
#include "ui/removal/copy_out.h"
#include "ui/removal/undo_controller.h"
#include "ui/removal/undo_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "home_sandbox.h"
#include "machine_load.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
// This thread's CPU time (user and system), seconds: on a loaded machine it
// tells two runs apart where the wall time cannot.
double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

const QString& home_sandbox() {
    static const bool tables = (plx_i18n::tr("done_title"), true);   // loaded once, outside every timing
    (void)tables;
    return plx_bench::home_sandbox();
}
QString fresh(const QString& name) {
    (void)home_sandbox();
    return plx_bench::fresh_folder(name);
}

void empty_trash() { QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively(); }

QStringList make_tree(const QString& folder, int n, qsizetype bytes) {
    QStringList out;
    QByteArray body(bytes, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
    for (int i = 0; i < n; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(body);
        out << path;
    }
    return out;
}

// Sends every file to the bin with Qt's own call; answers where each went.
QStringList trash_all(const QStringList& files) {
    QStringList in_bin;
    for (const QString& f : files) {
        QFile file(f);
        file.moveToTrash();
        in_bin << file.fileName();
    }
    return in_bin;
}

// The batch a removal of the files would leave: each file with the size,
// time and file number it had when it went (taken before it goes).
plx_ui::BatchPtr bin_batch(const QStringList& files) {
    std::vector<plx_ui::BatchEntry> entries;
    for (const QString& f : files) entries.push_back({f, std::nullopt});
    auto batch = std::make_shared<plx_ui::DeleteBatch>(std::move(entries));
    batch->log_batch = QStringLiteral("20260101T000000-1");
    for (const QString& f : files) {
        const auto st = plx_platform::entry_status(f, true);
        if (!st) continue;
        const QString key = plx_const::normpath_key(f);
        batch->verify.insert(key, plx_ui::FileCheck{st->size, st->mtime});
        batch->link_ids.insert(key, plx_ui::LinkIdentity{st->id.device, st->id.inode, st->id.link_count});
    }
    return batch;
}

// Rounds of an undo and its peer right after it: on a shared machine one
// stall of the file system can fall in either, so the ratio is their median.
constexpr int UNDO_ROUNDS = 3;

// One small undo before the first timed one, so that neither row pays for
// what only a process's first undo does (binding the library calls it makes
// on their first use, the log's first open).
void warm_undo_once() {
    static const bool warmed = [] {
        empty_trash();
        const QStringList files = make_tree(fresh(QStringLiteral("warm")), 100, 64);
        const plx_ui::BatchPtr batch = bin_batch(files);
        trash_all(files);
        plx_ui::UndoStacks stacks;
        plx_ui::PlainUndoHost host;
        plx_ui::UndoController undo(stacks, host);
        stacks._push_undo(batch, 1.0);
        undo.undo_last();
        return undo.last_outcome().done == 100;
    }();
    (void)warmed;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_UndoBin(benchmark::State& state) {
    const int n = int(state.range(0));
    warm_undo_once();
    double undo_s = 0, peer_s = 0, floor_s = 0, checked_s = 0, block_s = 0;
    std::vector<double> undo_round, peer_round, ratio, cpu_ratio, undo_cpu_round;
    for (auto _ : state) {
        empty_trash();
        const QStringList files = make_tree(fresh(QStringLiteral("undo")), n, 64);
        // A file keeps its number, size and time through the bin and back,
        // so one batch serves every round.
        const plx_ui::BatchPtr batch = bin_batch(files);
        for (int round = 0; round < UNDO_ROUNDS; ++round) {
            empty_trash();
            trash_all(files);
            plx_ui::UndoStacks stacks;
            plx_ui::PlainUndoHost host;
            plx_ui::UndoController undo(stacks, host);
            stacks._push_undo(batch, 1.0);
            const double c0 = thread_cpu_s();
            const auto t0 = Clock::now();
            undo.undo_last();
            const double u = seconds_since(t0);
            const double u_cpu = thread_cpu_s() - c0;
            if (undo.last_outcome().done != n) state.SkipWithError("not every file came back");

            // The peer, right after: the same files to the bin again, then
            // plain renames back.
            empty_trash();
            const QStringList again = trash_all(files);
            const double c1 = thread_cpu_s();
            const auto t1 = Clock::now();
            for (int i = 0; i < n; ++i)
                std::rename(QFile::encodeName(again[i]).constData(), QFile::encodeName(files[i]).constData());
            const double p = seconds_since(t1);
            const double p_cpu = thread_cpu_s() - c1;
            undo_round.push_back(u);
            undo_cpu_round.push_back(u_cpu);
            ratio.push_back(u / p);
            cpu_ratio.push_back(u_cpu / p_cpu);
            peer_round.push_back(p);
            block_s = std::max(block_s, u);
        }
        undo_s = median(undo_round);
        peer_s = median(peer_round);

        // The floor of a put-back that leaves the bin whole: each record read
        // (it names the file's old place), the file renamed back, the record
        // removed.
        empty_trash();
        const QStringList third = trash_all(files);
        const auto t2 = Clock::now();
        for (int i = 0; i < n; ++i) {
            const QFileInfo data(third[i]);
            const QByteArray record =
                QFile::encodeName(data.path() + QStringLiteral("/../info/") + data.fileName() + QStringLiteral(".trashinfo"));
            char buf[4096];
            if (FILE* f = std::fopen(record.constData(), "rb")) {
                benchmark::DoNotOptimize(std::fread(buf, 1, sizeof buf, f));
                std::fclose(f);
            }
            std::rename(QFile::encodeName(third[i]).constData(), QFile::encodeName(files[i]).constData());
            std::remove(record.constData());
        }
        floor_s = seconds_since(t2);

        // The least a put-back can do that proves each file is the one that
        // went: its status, then the rename back (the records are removed
        // after the timing).
        empty_trash();
        const QStringList fourth = trash_all(files);
        const auto t3 = Clock::now();
        for (int i = 0; i < n; ++i) {
            const QByteArray from = QFile::encodeName(fourth[i]);
            struct stat st {};
            if (::lstat(from.constData(), &st) == 0) benchmark::DoNotOptimize(st.st_ino);
            std::rename(from.constData(), QFile::encodeName(files[i]).constData());
        }
        checked_s = seconds_since(t3);
        state.SetIterationTime(undo_s);
    }
    state.counters["undo_s"] = undo_s;
    state.counters["peer_s"] = peer_s;
    state.counters["x_peer"] = median(ratio);
    state.counters["x_peer_best"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["cpu_x_peer"] = median(cpu_ratio);
    state.counters["cpu_ms"] = median(undo_cpu_round) * 1e3;
    state.counters["x_floor"] = undo_s / floor_s;
    state.counters["x_checked"] = undo_s / checked_s;
    state.counters["checked_x_peer"] = checked_s / peer_s;
    state.counters["block_ms"] = block_s * 1e3;
}
BENCHMARK(BM_UndoBin)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RedoBin(benchmark::State& state) {
    const int n = int(state.range(0));
    double redo_s = 0, peer_s = 0;
    for (auto _ : state) {
        empty_trash();
        const QStringList files = make_tree(fresh(QStringLiteral("redo")), n, 64);
        plx_ui::UndoStacks stacks;
        plx_ui::PlainUndoHost host;
        plx_ui::UndoController undo(stacks, host);
        stacks.redo_stack().push_back(bin_batch(files));
        const auto t0 = Clock::now();
        undo.redo_last();
        redo_s = seconds_since(t0);
        if (undo.last_outcome().done != n) state.SkipWithError("not every file was re-removed");

        empty_trash();
        const QStringList again = make_tree(fresh(QStringLiteral("redo")), n, 64);
        const auto t1 = Clock::now();
        trash_all(again);
        peer_s = seconds_since(t1);
        state.SetIterationTime(redo_s);
    }
    state.counters["redo_s"] = redo_s;
    state.counters["peer_s"] = peer_s;
    state.counters["x_peer"] = redo_s / peer_s;
}
BENCHMARK(BM_RedoBin)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Unnamed files refused, as where a folder's file system makes none: copies
// are then staged under ".part" and renamed.
class NoUnnamedFiles : public plx_platform::UnnamedFiles {
public:
    int open_in(const QByteArray&) override {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// Writes back everything dirty on `folder`'s file system, so the side timed
// next pays for no write-back of the side before.
void synced(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    } else {
        ::sync();
    }
}

void fresh_and_synced(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    synced(folder);
}

void BM_CopyOut(benchmark::State& state) {
    const int n = int(state.range(0));
    const int rounds = int(state.range(1));
    constexpr qsizetype FILE_BYTES = 256 * 1024;
    const int per_turn = int(state.range(2));
    const QString lib = fresh(QStringLiteral("library"));
    const QStringList files = make_tree(lib, n, FILE_BYTES);
    std::vector<plx_ui::PlainCard> cards;
    for (const QString& f : files) cards.push_back({plx_models::make_photo({.path = f, .size = FILE_BYTES})});
    // Every side writes the same files into a folder of its own on the same disk.
    const QString copy_dest = home_sandbox() + QStringLiteral("/dest_copy");
    const QString peer_dest = home_sandbox() + QStringLiteral("/dest_peer");
    const QString staged_dest = home_sandbox() + QStringLiteral("/dest_staged");
    std::vector<std::pair<std::string, std::string>> peer_copies;   // made before any timing
    for (const QString& f : files)
        peer_copies.emplace_back(f.toStdString(), (peer_dest + u'/' + QFileInfo(f).fileName()).toStdString());
    auto save_out = [&](int from, int to, const QString& dest, bool staged) {
        NoUnnamedFiles refused;
        std::optional<plx_platform::Seam<plx_platform::UnnamedFiles>::ScopedOverride> scope;
        if (staged) scope.emplace(&refused);
        const std::vector<plx_ui::PlainCard> chunk(cards.begin() + from, cards.begin() + to);
        plx_ui::UndoStacks stacks;
        plx_ui::PlainUndoHost host;
        plx_ui::SaveOutContext ctx;
        ctx.stacks = &stacks;
        ctx.host = &host;
        ctx.naming.folders = {lib};
        const auto t0 = Clock::now();
        const plx_ui::SaveOutResult r = plx_ui::_save_out(chunk, QStringLiteral("copy"), dest, ctx);
        const double s = seconds_since(t0);
        if (r.saved != to - from) state.SkipWithError("not every file was copied");
        return s;
    };
    std::vector<double> copy_round, peer_round, staged_round, ratio, staged_ratio;
    const QString load_before = plx_bench::load_line();
    for (auto _ : state) {
        // Each round: a thousand files at a time, taking turns (copy-out,
        // plain copies, the staged copy-out), each turn from a synced disk,
        // so a stall of the shared disk falls on all sides alike; medians of
        // the rounds.
        for (int round = 0; round < rounds; ++round) {
            for (const QString& d : {copy_dest, peer_dest, staged_dest}) fresh_and_synced(d);
            double c = 0, p = 0, st = 0;
            for (int from = 0; from < n; from += per_turn) {
                const int to = std::min(n, from + per_turn);
                synced(copy_dest);
                c += save_out(from, to, copy_dest, false);
                synced(peer_dest);
                const auto t1 = Clock::now();
                for (int i = from; i < to; ++i) std::filesystem::copy_file(peer_copies[i].first, peer_copies[i].second);
                p += seconds_since(t1);
                synced(staged_dest);
                st += save_out(from, to, staged_dest, true);
            }
            copy_round.push_back(c);
            peer_round.push_back(p);
            staged_round.push_back(st);
            ratio.push_back(c / p);
            staged_ratio.push_back(st / p);
        }
        state.SetIterationTime(median(copy_round));
    }
    std::printf("copy-out %d files of %lld KiB, %d a turn, %d rounds: load before %s, after %s\n", n,
                (long long)(FILE_BYTES / 1024), per_turn, rounds, qPrintable(load_before),
                qPrintable(plx_bench::load_line()));
    for (const QString& folder : {lib, copy_dest, peer_dest, staged_dest}) QDir(folder).removeRecursively();
    const double copy_s = median(copy_round), peer_s = median(peer_round);
    state.counters["copy_s"] = copy_s;
    state.counters["peer_s"] = peer_s;
    state.counters["staged_s"] = median(staged_round);
    state.counters["x_peer"] = median(ratio);   // budget 1.3
    state.counters["x_peer_best"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["staged_x_peer"] = median(staged_ratio);
    state.counters["extra_us_per_file"] = (copy_s - peer_s) / n * 1e6;
}
BENCHMARK(BM_CopyOut)->Args({1000, 5, 1000})->Args({10000, 3, 1000})->Args({10000, 3, 10000})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
