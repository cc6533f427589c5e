// Saving and loading 100,000 records (sets of two to four, about 1 kB of JSON
// each) against the floor of the shared JSON writer and reader alone on the
// same document, measured in the same iteration:
//   save: save_results to a file (atomic write, forced to the device) against
//         plx_json::dump of the document's tree, and against dump plus the
//         same atomic write of its bytes;
//   load: load_results from the file (read, parse, validate, build records)
//         against plx_json::parse of the same bytes in memory.
// Counters: ours_ms, floor_ms (wall) and their _cpu_ms (this thread's CPU
// time), ratio (ours / floor in CPU time, lower is better). The load's floor
// is parsing and letting go of the tree; ratio_parse_only leaves the letting
// go out of the floor.
// BM_LoadPeakMemory reports the peak resident growth while loading against
// the file's size, after taking off what the records themselves hold.

#include "core/file_ops.h"
#include "core/json.h"
#include "core/models.h"
#include "store/saved_results.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using plx_models::HashList;

constexpr int RECORDS = 100'000;

std::vector<std::uint64_t> random_hashes(std::mt19937_64& rng, int n) {
    std::vector<std::uint64_t> out(std::size_t(n), 0);
    for (auto& h : out) h = rng();
    return out;
}

struct Library {
    plx_models::ScanResult sets;
    plx_persist::DigestMap md5s;
};

const Library& library() {
    static const Library lib = [] {
        Library out;
        std::mt19937_64 rng(11);
        const QString folders[] = {QStringLiteral("/home/ann/Pictures/2023/Holiday Trip"),
                                   QStringLiteral("/home/ann/Pictures/Fotos/Gr\u00f6\u00dfe & Sch\u00e4rfe"),
                                   QStringLiteral("/media/ann/Backup/\u5199\u771f/2019-08"),
                                   QStringLiteral("/home/ann/Downloads")};
        int n = 0;
        for (int set = 0; n < RECORDS; ++set) {
            plx_models::PhotoList members;
            for (int k = 0, size = 2 + int(rng() % 3); k < size && n < RECORDS; ++k, ++n) {
                const bool deep = rng() % 2 == 0;
                plx_models::PhotoFields f{
                    .path = folders[rng() % 4] + QStringLiteral("/IMG_%1.JPG").arg(n, 6, 10, QLatin1Char('0')),
                    .size = std::int64_t(rng() % 40'000'000),
                    .width = 6000,
                    .height = 4000,
                    .mtime = 1.6e9 + double(rng() % 100'000'000) / 1000.0,
                    .phash_ints = HashList(random_hashes(rng, 6)),
                    .dhash_ints = HashList(random_hashes(rng, 5)),
                    .sharpness = double(rng() % 100'000) / 37.0,
                    .phash_rotations = HashList(random_hashes(rng, 3)),
                    .exposure = double(rng() % 1000) / 10.0,
                    .dpi = plx_models::Dpi(300, 300),
                    .camera = QStringLiteral("Canon EOS 5D Mark IV"),
                    .colour_space = QStringLiteral("sRGB IEC61966-2.1"),
                    .created = 1.5e9 + double(rng() % 1'000'000),
                };
                if (deep) {
                    f.ssh_hash = rng();
                    f.mrch_hashes = HashList(random_hashes(rng, 3));
                    f.pbhf_hash = rng();
                    f.fft_hash = rng();
                }
                members.push_back(plx_models::make_photo(std::move(f)));
                plx_const::Digest d;
                for (auto& b : d.bytes) b = std::uint8_t(rng());
                out.md5s.insert(members.back()->path, d);
            }
            out.sets.push_back(set % 5 == 0 ? plx_models::PhotoSet::related(std::move(members), "burst", "Burst")
                                            : plx_models::PhotoSet::plain(std::move(members)));
        }
        return out;
    }();
    return lib;
}

struct Files {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("results.pkl"); }
    QString floor_path() const { return dir.filePath("floor.pkl"); }
};

Files& files() {
    static Files f;
    static const bool saved = plx_persist::save_results(library().sets, {.path = f.path(), .md5s = &library().md5s});
    (void)saved;
    return f;
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Wall time and this thread's CPU time: the machine may be shared, and CPU
// time is what the load itself costs (the file is in the page cache; forcing
// a save to the device is waiting, seen in the wall time only).
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_ms();
    static double cpu_ms() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    }
    double wall_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
    double cpu_spent_ms() const { return cpu_ms() - cpu; }
};

// The best of the iterations: on a shared machine the least disturbed run is
// the closest to the work itself.
struct Times {
    double wall = 1e300, cpu = 1e300;
    void take(const Stopwatch& s) {
        wall = std::min(wall, s.wall_ms());
        cpu = std::min(cpu, s.cpu_spent_ms());
    }
};

void report(benchmark::State& state, const char* name, const Times& t) {
    state.counters[std::string(name) + "_ms"] = t.wall;
    state.counters[std::string(name) + "_cpu_ms"] = t.cpu;
}

void BM_SaveResults(benchmark::State& state) {
    const Library& lib = library();
    Files& f = files();
    const plx_json::Value tree = *plx_json::parse(read_file(f.path()));
    Times ours, floor, floor_written;
    for (auto _ : state) {
        Stopwatch s;
        const bool ok = plx_persist::save_results(lib.sets, {.path = f.path(), .md5s = &lib.md5s});
        ours.take(s);
        benchmark::DoNotOptimize(ok);

        Stopwatch w;
        QByteArray text = plx_json::dump(tree);
        floor.take(w);
        plx_const::_atomic_write(f.floor_path(), text);
        floor_written.take(w);
        benchmark::DoNotOptimize(text);
    }
    report(state, "ours", ours);
    report(state, "floor", floor);
    report(state, "floor_written", floor_written);
    state.counters["ratio"] = ours.cpu / floor.cpu;                 // against the writer alone
    state.counters["ratio_written"] = ours.wall / floor_written.wall;   // both with the file write
    state.counters["file_MB"] = double(QFile(f.path()).size()) / 1e6;
}
BENCHMARK(BM_SaveResults)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

void BM_LoadResults(benchmark::State& state) {
    Files& f = files();
    const QByteArray bytes = read_file(f.path());
    Times ours, parse_only, parse_and_free;
    std::size_t sets = 0;
    for (auto _ : state) {
        Stopwatch s;
        auto loaded = plx_persist::load_results(f.path());
        ours.take(s);
        sets = loaded ? loaded->size() : 0;
        loaded.reset();

        Stopwatch p;
        auto doc = plx_json::parse(bytes);
        parse_only.take(p);
        benchmark::DoNotOptimize(doc);
        doc.reset();   // a load also lets go of the tree it read
        parse_and_free.take(p);
    }
    report(state, "ours", ours);
    report(state, "floor_parse", parse_only);
    report(state, "floor", parse_and_free);
    state.counters["ratio"] = ours.cpu / parse_and_free.cpu;
    state.counters["ratio_parse_only"] = ours.cpu / parse_only.cpu;
    state.counters["sets"] = double(sets);
}
BENCHMARK(BM_LoadResults)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
double status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Bytes the allocator has handed out and not had back.
double heap_mb() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// Run it alone (--benchmark_filter=BM_LoadPeakMemory) for a clean peak.
void BM_LoadPeakMemory(benchmark::State& state) {
    Files& f = files();
    const double file_mb = double(QFile(f.path()).size()) / 1e6;
    double peak_mb = 0, records_mb = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double base_rss = status_kb("VmRSS:") / 1e3, base_heap = heap_mb();
        reset_peak();
        auto loaded = plx_persist::load_results(f.path());
        peak_mb = status_kb("VmHWM:") / 1e3 - base_rss;
        records_mb = heap_mb() - base_heap;   // the sets and the values left with them
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["file_MB"] = file_mb;
    state.counters["peak_growth_MB"] = peak_mb;
    state.counters["records_MB"] = records_mb;
    // The target: peak growth at most 3 × file + records, so this at most 3.
    state.counters["peak_less_records_over_file"] = (peak_mb - records_mb) / file_mb;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
