// The hash cache's lifecycle on a library of 100,000 typical image rows:
//  - BM_KeepingHashes: 100,000 rows stored through store_row_keeping_hashes
//    over a store that already holds them, half of them without hashes (an
//    exact-only pass: each completes from its stored row), against the same
//    rows stored with HashCache's plain row store over an identical store
//    in the same iteration (target: ≤ 1.5× the floor).
//  - BM_DeepWriteBack: one write-back of 100,000 records with every deep
//    value into rows that lack them: time and peak RSS.
//  - BM_LegacyImport: the import of a legacy JSON cache of 100,000 entries
//    into an empty store: time and peak RSS.
// Peak RSS is the process's high-water mark, reset before the measured run
// (the benchmark's own data included); rss_growth_mb is how far it rose
// above the resident size at the run's start.

#include "store/cache_lifecycle.h"
#include "store/deep_save.h"
#include "store/hash_cache.h"
#include "store/memory_cache.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using namespace plx_cache;

constexpr int ROWS = 100'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A line of /proc/self/status in MiB ("VmRSS:", "VmHWM:").
double status_mb(const char* field) {
    // The label is cut off and the first number after it is read as kB: "VmRSS:  204800 kB" gives
    // 200.0. An unreadable file or an absent field gives -1.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}
double reset_peak_rss() {
    // Writing "5" makes the kernel lower VmHWM to the current resident size. QFile buffers the
    // write, so it takes effect when f is destroyed on return, after VmRSS is read but still
    // before the caller starts its clock. If the open fails, later peaks include whatever ran
    // earlier in the process.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
    return status_mb("VmRSS:");
}
double peak_rss_mb() { return status_mb("VmHWM:"); }

struct Library {
    // The three lists run in parallel: index i means the same file in each.
    QStringList paths;
    std::vector<CacheEntry> rows;       // as a full analysis stored them
    std::vector<CacheEntry> incoming;   // the next pass: every other row without hashes
};

// Built on the first call and then shared by the benchmarks, which call it before their loops to
// keep the building out of the measured time. The seed is fixed, so runs see the same data; an
// added or moved rng() call changes the values drawn after it.
const Library& library() {
    static const Library lib = [] {
        Library l;
        std::mt19937_64 rng(17);
        for (int i = 0; i < ROWS; ++i) {
            // For example, i = 1234 gives /home/ann/Pictures/2001/IMG_001234.JPG: a thousand files
            // to each folder.
            l.paths << QStringLiteral("/home/ann/Pictures/%1/IMG_%2.JPG").arg(2000 + i / 1000).arg(i, 6, 10, QChar(u'0'));
            CacheEntry e;
            e.size = double(rng() % 40'000'000);
            e.mtime = 1.6e9 + double(rng() % 100'000'000) / 1000.0;
            e.w = 6000;
            e.h = 4000;
            e.sharp = double(rng() % 100'000) / 37.0;
            std::vector<std::uint64_t> ph(12), dh(11);
            for (auto& h : ph) h = rng();
            for (auto& h : dh) h = rng();
            e.ph = HashList(ph);
            e.dh = HashList(dh);
            e.sim = true;
            e.rot = true;
            e.hv = QStringLiteral("3npa");
            e.phash_rots = {rng(), rng(), rng()};
            e.fft = rng();
            e.exposure = double(rng() % 1000) / 10.0;
            e.camera = QStringLiteral("Canon EOS R5");
            l.rows.push_back(e);
            CacheEntry next = e;
            // Even rows lose their hashes, rotations and fft but keep size, mtime, exposure and
            // camera. Row 0 is one of them, which the check in BM_KeepingHashes relies on.
            if (i % 2 == 0) {
                next.ph = HashList::empty_list();
                next.dh = HashList::empty_list();
                next.sim = false;
                next.hv = QString();
                next.phash_rots = HashList::null_list();
                next.fft.reset();
            }
            // The digest is set only here, after the row went into l.rows, so the incoming rows
            // carry an md5 that the stored ones were never given.
            plx_const::Digest d;
            for (auto& b : d.bytes) b = std::uint8_t(rng());
            next.md5 = d;
            l.incoming.push_back(std::move(next));
        }
        return l;
    }();
    return lib;
}

QString fresh_store(const QTemporaryDir& dir, const QString& name, bool filled) {
    const QString db = dir.filePath(name);
    // Iterations reuse the same file name, so the database and its side files must go first, or
    // the rows of the previous run would still be there.
    for (const char* suffix : {"", "-wal", "-shm", ".key"}) QFile::remove(db + QLatin1String(suffix));
    HashCache cache(db);
    if (filled) {
        const Library& lib = library();
        for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.rows[std::size_t(i)]);
    }
    cache.close();
    return db;
}

void BM_KeepingHashes(benchmark::State& state) {
    const Library& lib = library();
    QTemporaryDir dir;
    double ours_total = 0, floor_total = 0;
    for (auto _ : state) {
        const QString ours_db = fresh_store(dir, QStringLiteral("ours.db"), true);
        const QString floor_db = fresh_store(dir, QStringLiteral("floor.db"), true);
        auto start = Clock::now();
        {
            // The timed stretch covers opening, storing and closing. The inner scope also destroys
            // the cache before the clock is read, and the floor below is measured the same way.
            HashCache cache(ours_db);
            for (int i = 0; i < ROWS; ++i)
                plx_persist::store_row_keeping_hashes(cache, lib.paths[i], lib.incoming[std::size_t(i)]);
            cache.close();
        }
        const double ours = seconds_since(start);
        start = Clock::now();
        {
            HashCache cache(floor_db);
            for (int i = 0; i < ROWS; ++i) cache.set(lib.paths[i], lib.incoming[std::size_t(i)]);
            cache.close();
        }
        const double floor = seconds_since(start);
        // The incoming row 0 has an empty ph, so a filled one here can only come from the row
        // stored before.
        if (HashCache(ours_db).get(lib.paths[0])->ph.empty()) state.SkipWithError("hashes were not kept");
        state.SetIterationTime(ours);
        ours_total += ours;
        floor_total += floor;
    }
    const double n = double(state.iterations());
    // Rates and ratio come from the totals over the iterations. With 3 iterations, 6 s for ours
    // and 4 s for the floor give 50,000 and 75,000 rows per second and x_floor 1.5.
    state.counters["ours_rows_per_s"] = ROWS * n / ours_total;
    state.counters["floor_rows_per_s"] = ROWS * n / floor_total;
    state.counters["x_floor"] = ours_total / floor_total;
}
// Manual time counts only what SetIterationTime reports, here our own pass; filling the two stores
// is left out.
BENCHMARK(BM_KeepingHashes)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DeepWriteBack(benchmark::State& state) {
    const Library& lib = library();
    plx_models::PhotoList records;
    std::mt19937_64 rng(5);
    for (int i = 0; i < ROWS; ++i) {
        const CacheEntry& e = lib.rows[std::size_t(i)];
        // Each record takes path, size and mtime from the stored row of the same index. Sizes stay
        // below 40,000,000, so the cast from double is exact.
        auto p = plx_models::make_photo({.path = lib.paths[i], .size = std::int64_t(*e.size), .width = 6000,
                                         .height = 4000, .mtime = *e.mtime});
        p->set_ssh_hash(rng());
        p->set_mrch_hashes({rng(), rng(), rng()});
        p->set_pbhf_hash(rng());
        p->set_fft_hash(rng());
        // The two vectors come to 104 × 8 + 1000 × 4 = 4,832 bytes of raw values per record, about
        // 483 MB in all. They are built before the peak is reset, so they weigh on peak_rss_mb
        // rather than on rss_growth_mb.
        std::vector<double> emb(104);
        for (auto& x : emb) x = double(rng() % 1000) / 1000.0;
        p->set_embedding(plx_models::RealList(emb));
        std::vector<float> cnn(1000);
        for (auto& x : cnn) x = float(rng() % 1000) / 1000.0f;
        p->set_cnn_emb(plx_models::FloatVec(cnn));
        records.push_back(std::move(p));
    }
    QTemporaryDir dir;
    double peak_mb = 0, growth_mb = 0;
    for (auto _ : state) {
        // A new store for each iteration, since the rows of the last one already hold the deep
        // values.
        const QString db = fresh_store(dir, QStringLiteral("deep.db"), true);
        const double base_mb = reset_peak_rss();
        const auto start = Clock::now();
        plx_persist::detail::_save_deep_results_to_cache(db, records);
        state.SetIterationTime(seconds_since(start));
        peak_mb = std::max(peak_mb, peak_rss_mb());
        growth_mb = std::max(growth_mb, peak_rss_mb() - base_mb);
        // library() never sets ssh, so a value in the last row proves that the write-back reached
        // it.
        if (!HashCache(db).get(lib.paths[ROWS - 1])->ssh) state.SkipWithError("nothing written back");
    }
    // kIsRate divides by the manual time summed over the iterations, hence the factor
    // state.iterations().
    state.counters["records_per_s"] =
        benchmark::Counter(double(ROWS) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_DeepWriteBack)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LegacyImport(benchmark::State& state) {
    const Library& lib = library();
    QTemporaryDir dir;
    plx_persist::MemoryCache map;
    for (int i = 0; i < ROWS; ++i) map.set(lib.paths[i], lib.rows[std::size_t(i)]);
    const QByteArray text = plx_persist::memory_cache_to_json(map);
    // Drops the map's entries before measuring; only the JSON text is needed from here on.
    map = {};
    const QString json = dir.filePath(QStringLiteral("cache.json"));
    double peak_mb = 0, growth_mb = 0;
    for (auto _ : state) {
        const QString db = fresh_store(dir, QStringLiteral("import.db"), false);
        // The JSON file is written anew each time, because a complete import leaves none behind,
        // as the check below demands.
        QFile f(json);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) state.SkipWithError("cannot write");
        // Closing flushes QFile's buffer, so the import finds the whole text on disk.
        f.close();
        HashCache cache(db);
        const double base_mb = reset_peak_rss();
        const auto start = Clock::now();
        plx_persist::detail::_migrate_json_cache(cache, json);
        state.SetIterationTime(seconds_since(start));
        peak_mb = std::max(peak_mb, peak_rss_mb());
        growth_mb = std::max(growth_mb, peak_rss_mb() - base_mb);
        // Complete means both that every entry became a row and that the JSON file is gone.
        if (cache.row_count() != ROWS || QFile::exists(json)) state.SkipWithError("import incomplete");
    }
    state.counters["entries_per_s"] =
        benchmark::Counter(double(ROWS) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_mb"] = double(text.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["rss_growth_mb"] = growth_mb;
}
BENCHMARK(BM_LegacyImport)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
