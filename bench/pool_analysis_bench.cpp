// The analysis pool's costs, each beside its floor in the same run:
// BM_InProcess: analyze_one over the library in this process, one file after
//   another (the floor: the same work with no process boundary).
// BM_Pool/N: the same files through a ProcessPool of N workers, a window of
//   500 tasks as the scan keeps, worker starts included; counters files_s,
//   per_file_ratio (time per file × N against the floor's; 1.0 means no
//   overhead) and speedup (against the floor's single thread).
// BM_QueuedMemory/N: the scan's analysis stage (_analyze) over N small files;
//   counter peak_rss_mb is the scanning process's peak resident set during
//   the stage, rss_per_file_kb its growth per queued file.
//
// The library: PLX_BENCH_POOL_FILES (default 2,000) paths of 12-megapixel
// JPEGs, hard links to 16 distinct encoded pictures, so that the disk holds
// 16 pictures and the page cache serves every read alike.

#include "engine/analysis/analysis.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"
#include "pipeline/scan_worker.h"
#include "store/memory_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int library_size() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PLX_BENCH_POOL_FILES", &ok);
    return ok && n > 0 ? n : 2000;
}

QByteArray picture(int seed, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 noise{std::uint32_t(seed)};
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x / 7 + seed * 31) & 255, (y / 5 + x / 11) & 255, int((seed * 17 + noise()) & 63) + 96);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// `n` paths, hard links to `distinct` pictures of width × height.
std::vector<QString> make_library(const QString& dir, int n, int distinct, int width, int height) {
    std::vector<QString> originals;
    for (int i = 0; i < distinct; ++i) {
        const QString path = QStringLiteral("%1/original-%2.jpg").arg(dir).arg(i);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(picture(i + 1, width, height));
        originals.push_back(path);
    }
    std::vector<QString> paths;
    for (int i = 0; i < n; ++i) {
        const QString path = QStringLiteral("%1/f%2.jpg").arg(dir).arg(i, 6, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(originals[std::size_t(i % distinct)]).constData(),
                   QFile::encodeName(path).constData()) != 0)
            QFile::copy(originals[std::size_t(i % distinct)], path);
        paths.push_back(path);
    }
    return paths;
}

struct Library {
    QTemporaryDir dir;
    std::vector<QString> paths;
    Library() { paths = make_library(dir.path(), library_size(), 16, 4000, 3000); }
};

Library& library() {
    static Library lib;
    return lib;
}

plx_hashing::AnalysisArgs args_for(const QString& path) {
    plx_hashing::AnalysisArgs a;
    a.path = path;
    a.find_similar = true;
    a.fast_thumb = true;
    a.ai_embed = false;
    return a;
}

double floor_s_per_file = 0.0;

void BM_InProcess(benchmark::State& state) {
    const auto& paths = library().paths;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const QString& p : paths) benchmark::DoNotOptimize(plx_hashing::analyze_one(args_for(p)));
        floor_s_per_file = std::chrono::duration<double>(Clock::now() - t0).count() / double(paths.size());
    }
    state.counters["files_s"] = 1.0 / floor_s_per_file;
}

void BM_Pool(benchmark::State& state) {
    const auto& paths = library().paths;
    const int workers = int(state.range(0));
    double s_per_file = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plx_workers::ProcessPool pool({.workers = workers});
        std::size_t next = 0, records = 0;
        const QString kind = QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS);
        while (next < paths.size() && pool.outstanding() < 500)
            pool.submit(kind, plx_workers::args_to_cbor(args_for(paths[next++])));
        while (pool.outstanding() > 0) {
            for (const auto& o : pool.wait(std::chrono::seconds(1))) {
                if (o.kind != plx_workers::PoolOutcome::Kind::Result) {
                    state.SkipWithError("a task failed");
                    return;
                }
                ++records;
                if (next < paths.size()) pool.submit(kind, plx_workers::args_to_cbor(args_for(paths[next++])));
            }
        }
        pool.shutdown();
        s_per_file = std::chrono::duration<double>(Clock::now() - t0).count() / double(records);
    }
    state.counters["files_s"] = 1.0 / s_per_file;
    if (floor_s_per_file > 0.0) {
        state.counters["per_file_ratio"] = s_per_file * workers / floor_s_per_file;
        state.counters["speedup"] = floor_s_per_file / s_per_file;
    }
}

long peak_rss_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

void reset_peak_rss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

void BM_QueuedMemory(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    const std::vector<QString> paths = make_library(dir.path(), n, 16, 64, 48);
    std::vector<plx_workers::FoundFile> entries;
    for (const QString& p : paths) entries.push_back({p, QFileInfo(p).size(), 1.0e9, 0, 0, false});
    long before = 0, peak = 0;
    for (auto _ : state) {
        plx_workers::ScanOptions options;
        options.folders = {dir.path()};
        plx_workers::ScanWorker worker(options);
        plx_persist::LoadedCache cache(plx_persist::MemoryCache{}, QString());
        plx_models::PhotoList infos;
        reset_peak_rss();
        before = peak_rss_kb();
        worker._analyze(entries, std::int64_t(n), 0, cache, infos);
        peak = peak_rss_kb();
        if (infos.size() != entries.size()) state.SkipWithError("files without a record");
    }
    state.counters["peak_rss_mb"] = double(peak) / 1024.0;
    state.counters["rss_per_file_kb"] = double(peak - before) / double(n);
}

BENCHMARK(BM_InProcess)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Pool)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QueuedMemory)->Arg(2000)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (plx_workers::is_pool_worker()) return plx_workers::run_pool_worker();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
