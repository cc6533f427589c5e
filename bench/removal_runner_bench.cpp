// The per-file removal on the Recycle Bin route against its peer in the same
// run: a plain QFile::moveToTrash loop over an identical tree (10,000 small
// and 300 large files, HOME and XDG_DATA_HOME in a temporary folder; a
// lighter 1,000 + 30 row for loaded machines).
// "x_peer" is the runner's time over the peer's (budget 2); "max_block_ms"
// is the longest stretch between two event pumps of the loop (budget 50).
// BM_VerifiedZip writes a backup through the verified writer against the
// same archive written by libarchive without the read-back ("x_unverified",
// budget 2.2) and reports the growth of the peak resident memory.

#include "platform/file_identity.h"
#include "store/zip_writer.h"
#include "ui/removal/removal_host.h"
#include "ui/removal/removal_runner.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include "home_sandbox.h"
#include "pump_meter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using plx_bench::home_sandbox;
QString fresh(const QString& name) { return plx_bench::fresh_folder(name); }

// Large files hold bytes that do not compress, as photos do.
QStringList make_tree(const QString& folder, int small, int large, qsizetype large_bytes) {
    QStringList out;
    QByteArray big(large_bytes, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    for (int i = 0; i < small + large; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QChar(u'0'));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(i < small ? QByteArray("small file body ") : big);
        out << path;
    }
    return out;
}

using BlockMeter = plx_bench::PumpMeter;

void BM_RunnerBinRoute(benchmark::State& state) {
    const int small = int(state.range(0)), large = int(state.range(1));
    const qsizetype large_bytes = 4 << 20;
    double peer = 0, runner = 0, block = 0, peer_call = 0;
    for (auto _ : state) {
        QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QStringList a = make_tree(fresh(QStringLiteral("peer")), small, large, large_bytes);
        auto t = Clock::now();
        for (const QString& f : a) {
            const auto call = Clock::now();
            if (!QFile::moveToTrash(f)) state.SkipWithError("the peer could not trash a file");
            peer_call = std::max(peer_call, seconds_since(call));
        }
        peer = seconds_since(t);

        QDir(home_sandbox() + QStringLiteral("/xdg-data/Trash")).removeRecursively();
        const QString scanned = fresh(QStringLiteral("runner"));
        const QStringList b = make_tree(scanned, small, large, large_bytes);
        // As a scan hands them over: each file's identity, reached from its scanned root.
        plx_ui::RemovalRequest req;
        req.naming.folders = {scanned};
        for (const QString& f : b) {
            const auto st = plx_platform::entry_status(f, true);
            if (!st) state.SkipWithError("a file of the tree is missing");
            else req.cards.push_back({f, st->size, st->mtime, {}, plx_models::FileKey{st->id.device, st->id.inode}});
        }
        BlockMeter meter;
        plx_ui::RemovalEnvironment env;
        env.progress = &meter;
        t = Clock::now();
        const plx_ui::RemovalOutcome out = plx_ui::_perform_removals(req, env);
        runner = seconds_since(t);
        block = meter.longest;
        if (out.removed.size() != b.size()) state.SkipWithError("the runner left files");
        state.SetIterationTime(runner);
    }
    state.counters["peer_s"] = peer;
    state.counters["runner_s"] = runner;
    state.counters["x_peer"] = runner / peer;
    state.counters["max_block_ms"] = block * 1e3;
    // The peer's slowest single call: what the system alone costs at worst under this load.
    state.counters["peer_max_call_ms"] = peer_call * 1e3;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The floor: the same entries deflated by libarchive, written once and forced
// to the disk as the verified writer does, but not read back.
void unverified_zip(const QString& target, const std::vector<plx_archive::ZipSource>& sources) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", "deflate");
    archive_write_open_filename(a, QFile::encodeName(target).constData());
    QByteArray chunk;
    for (const auto& s : sources) {
        QFile in(s.path);
        in.open(QIODevice::ReadOnly);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, s.name.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, in.size());
        archive_write_header(a, e);
        while (!(chunk = in.read(plx_archive::ZIP_WRITE_CHUNK)).isEmpty())
            archive_write_data(a, chunk.constData(), size_t(chunk.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    QFile out(target);
    if (out.open(QIODevice::ReadWrite)) ::fsync(out.handle());
}

void BM_VerifiedZip(benchmark::State& state) {
    const int files = int(state.range(0));
    const QStringList paths = make_tree(fresh(QStringLiteral("zip-src")), 0, files, 8 << 20);
    std::vector<plx_archive::ZipSource> sources;
    for (int i = 0; i < files; ++i) sources.push_back({QStringLiteral("%1_x.jpg").arg(i, 4, 10, QChar(u'0')), paths[i]});
    const QString out = fresh(QStringLiteral("zip-out"));
    double floor = 0, verified = 0, write_part = 0;
    long rss_growth = 0;
    for (auto _ : state) {
        QFile::remove(out + QStringLiteral("/floor.zip"));
        QFile::remove(out + QStringLiteral("/verified.zip"));
        auto t = Clock::now();
        unverified_zip(out + QStringLiteral("/floor.zip"), sources);
        floor = seconds_since(t);
        const long before = peak_rss_kb();
        t = Clock::now();
        plx_archive::ZipWriteOptions options;
        options.hooks.before_verify = [&](const QString&) { write_part = seconds_since(t); };
        if (!plx_archive::write_verified_zip(out + QStringLiteral("/verified.zip"), sources, options).ok)
            state.SkipWithError("the verified archive failed");
        verified = seconds_since(t);
        rss_growth = peak_rss_kb() - before;
        state.SetIterationTime(verified);
    }
    state.counters["x_unverified"] = verified / floor;
    state.counters["write_s"] = write_part;   // before the read-back
    state.counters["floor_s"] = floor;
    state.counters["peak_rss_growth_kb"] = double(rss_growth);
}

}  // namespace

BENCHMARK(BM_RunnerBinRoute)->Args({10000, 300})->Args({1000, 30})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifiedZip)->Arg(40)->Arg(8)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
