// The reuse of cached signatures and the exact-first preview over 100,000
// files whose rows are all in the hash cache, with their floors in the same
// iterations:
//   BM_ReuseCachedRows  the reuse stage          vs the same get_many reads alone (x_floor ≤ 1.5)
//   BM_PreviewAllCached the preview over 100,000 images whose digests are all in the memo:
//                       library_opens counts opens of those images (target 0); opens counts
//                       every open of the process, the ignored-pairs store's included
//
// The files themselves do not exist: a stage that opened one would show in
// the opens counter (and the reuse would note it as gone).

#include "pipeline/cache_reuse.h"
#include "pipeline/exact_preview.h"
#include "store/cache_lifecycle.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<long> g_opens{0};           // every open of the process
std::atomic<long> g_library_opens{0};   // opens of the library's own files

constexpr char LIBRARY_ROOT[] = "/photos/";

void count_open(const char* path) {
    ++g_opens;
    if (path && std::strncmp(path, LIBRARY_ROOT, sizeof LIBRARY_ROOT - 1) == 0) ++g_library_opens;
}

template <class F>
F real_fn(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Every way a file is opened in this process is counted, then passed on.
extern "C" {
int open(const char* path, int flags, ...) {
    count_open(path);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = real_fn<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    count_open(path);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = real_fn<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    count_open(path);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = real_fn<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    count_open(path);
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    static const auto real = real_fn<int (*)(int, const char*, int, ...)>("openat64");
    return real(dir, path, flags, mode);
}
int __open_2(const char* path, int flags) {
    count_open(path);
    static const auto real = real_fn<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}
int __open64_2(const char* path, int flags) {
    count_open(path);
    static const auto real = real_fn<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}
FILE* fopen(const char* path, const char* mode) {
    count_open(path);
    static const auto real = real_fn<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    count_open(path);
    static const auto real = real_fn<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FILES = 100'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// 100,000 photo rows (rotation variants, a digest, camera facts) in a hash
// cache of its own, and the walk that finds those files unchanged.
struct Library {
    QTemporaryDir dir;
    plx_persist::detail::CacheFiles files;
    plx_workers::ScanOptions options;
    std::vector<plx_workers::FoundFile> found;

    Library() {
        qputenv("PLX_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        QDir().mkpath(dir.filePath(QStringLiteral("home")));
        files = {dir.filePath(QStringLiteral("cache.db")), dir.filePath(QStringLiteral("cache.json"))};
        options.folders = {QStringLiteral("/photos")};
        options.find_similar = true;
        options.detect_rotation = true;
        plx_workers::ScanWorker probe(options);
        plx_persist::LoadedCache cache = plx_persist::detail::load_cache(files);
        for (int i = 0; i < FILES; ++i) {
            const QString path = QStringLiteral("/photos/%1/IMG_%2.JPG").arg(i / 500, 3, 10, QChar(u'0')).arg(i, 6, 10, QChar(u'0'));
            plx_workers::FoundFile f{path, 2'000'000 + i % 997, 1'600'000'000.25 + i};
            plx_cache::CacheEntry e;
            e.size = double(f.size);
            e.mtime = f.mtime;
            e.w = 4000;
            e.h = 3000;
            e.sharp = 120.5;
            std::vector<std::uint64_t> ph, dh;
            for (int k = 0; k < 5; ++k) {
                ph.push_back(0x9e3779b97f4a7c15ull * std::uint64_t(i * 7 + k));
                dh.push_back(0xc2b2ae3d27d4eb4full * std::uint64_t(i * 7 + k));
            }
            ph.push_back(42);
            e.ph = ph;
            e.dh = dh;
            e.sim = e.rot = true;
            e.hv = probe._hv_for(path);
            e.phash_rots = {1, 2, 3, 4};
            plx_const::Digest d;
            for (int b = 0; b < 16; ++b) d.bytes[std::size_t(b)] = std::uint8_t(i * 31 + b);
            e.md5 = d;
            e.camera = QStringLiteral("Canon EOS R5");
            e.exposure = 47.5;
            cache.set(path, e);
            found.push_back(f);
        }
        plx_persist::save_cache(cache);
    }
};

Library& library() {
    static Library lib;
    return lib;
}

// The floor: the same reads in the same chunks, entries dropped.
double floor_pass(plx_persist::LoadedCache& cache, const std::vector<plx_workers::FoundFile>& found) {
    const auto start = Clock::now();
    QStringList paths;
    for (std::size_t from = 0; from < found.size(); from += plx_workers::REUSE_CHUNK) {
        paths.clear();
        for (std::size_t i = from; i < std::min(found.size(), from + plx_workers::REUSE_CHUNK); ++i)
            paths.append(found[i].path);
        benchmark::DoNotOptimize(cache.store()->get_many(paths).size());
    }
    return seconds_since(start);
}

void BM_ReuseCachedRows(benchmark::State& state) {
    Library& lib = library();
    double ours_total = 0, floor_total = 0;
    std::int64_t reused = 0;
    for (auto _ : state) {
        plx_workers::ScanWorker w(lib.options);
        w._live_cache.emplace(plx_persist::detail::load_cache(lib.files));
        floor_total += floor_pass(*w._live_cache, lib.found);
        plx_workers::ScanRun run;
        run.walk.files = lib.found;
        const auto start = Clock::now();
        plx_workers::reuse_cached_signatures(w, run);
        const double ours = seconds_since(start);
        ours_total += ours;
        reused = run.cached;
        state.SetIterationTime(ours);
    }
    const double n = double(state.iterations());
    state.counters["reused"] = double(reused);
    state.counters["ours_files_per_s"] = FILES * n / ours_total;
    state.counters["floor_files_per_s"] = FILES * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
}
BENCHMARK(BM_ReuseCachedRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviewAllCached(benchmark::State& state) {
    Library& lib = library();
    std::vector<std::pair<QString, QString>> memo;
    // Sizes repeat every 997 files, so every bucket holds about 100 images;
    // files 997 apart within each run of 1,994 are copies of each other.
    for (int i = 0; i < FILES; ++i)
        memo.emplace_back(lib.found[std::size_t(i)].path, QStringLiteral("%1%2")
                                                              .arg(i % 997, 16, 16, QChar(u'0'))
                                                              .arg(i / 1994, 16, 16, QChar(u'0')));
    long opens = 0, library_opens = 0;
    std::size_t sets = 0;
    for (auto _ : state) {
        plx_workers::ScanWorker w(lib.options);
        w.md5_cache = memo;
        QObject::connect(&w, &plx_workers::ScanWorker::exact_ready,
                         [&](const plx_models::ScanResult& s) { sets = s.size(); });
        const long before = g_opens.load(), library_before = g_library_opens.load();
        const auto start = Clock::now();
        plx_workers::_exact_preview(w, lib.found, {});
        state.SetIterationTime(seconds_since(start));
        opens = g_opens.load() - before;
        library_opens = g_library_opens.load() - library_before;
    }
    state.counters["library_opens"] = double(library_opens);
    state.counters["opens"] = double(opens);
    state.counters["sets"] = double(sets);
}
BENCHMARK(BM_PreviewAllCached)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
