// The related finders over synthetic libraries of 10,000 and 100,000 records
// whose capture times and places are already in the process caches (no file
// is read): each benchmark times both sizes in the same iteration and
// reports growth_x10 = CPU time(100,000) / CPU time(10,000); the target is at most 15
// (no all-pairs loop). BM_SecondScanOpensNoFile runs the place and moment
// finders twice over generated JPEGs with a fresh process cache each time,
// the hash cache kept: opens_second must be 0.
//
// The library: shooting sessions of 40 to 120 photos, one place each (within
// about 300 m of a centre anywhere between 50° S and 60° N), shots 0.1 to 20
// s apart with a burst now and then; one in ten has a RAW twin, one in fifty
// a copy under a copy name, one in five no position. More records means more
// sessions, as a larger library holds more trips.

#include "engine/media/media_sig_store.h"
#include "engine/related/related_facts.h"
#include "engine/related/related_groups.h"

#include "engine/grouping/grouping_fixtures.h"
#include "engine/related/related_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;
using plx_models::PhotoList;

double seconds_of(const std::function<void()>& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU seconds of this thread: the finders run on one thread, and on a
// shared machine wall time mostly measures the neighbours.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double cpu_seconds_of(const std::function<void()>& f) {
    const double t0 = thread_cpu_seconds();
    f();
    return thread_cpu_seconds() - t0;
}

// Media signatures in memory, by kind and path; sizes and times ignored.
class MemoryStore final : public plx_media::MediaSigStore {
public:
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t, double, const QString& kind) override {
        const auto it = sigs.constFind(kind + u'|' + path);
        if (it == sigs.cend()) return std::nullopt;
        return *it;
    }
    void set_media_sig(const QString& path, std::int64_t, double, const QString& kind, const QByteArray& sig) override {
        sigs.insert(kind + u'|' + path, sig);
    }
    QHash<QString, QByteArray> sigs;
};

struct Library {
    PhotoList infos;
    plx_models::ScanResult sets;   // plain duplicate sets, for the orphan-RAW pass
    std::shared_ptr<MemoryStore> facts = std::make_shared<MemoryStore>();

    // Into the process caches, as a scan's first finder leaves them.
    void warm() const {
        for (const auto& p : infos) {
            plx_related::_photo_exif_ts(p->path, facts.get(), p->size, p->mtime);
            plx_related::_photo_latlon(p->path, facts.get(), p->size, p->mtime);
        }
    }
};

Library make_library(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Library lib;
    lib.infos.reserve(n);
    MemoryStore& facts = *lib.facts;
    double t = 1.5e9;
    std::size_t folder = 0;
    while (lib.infos.size() < n) {
        const int shots = 40 + int(unit(rng) * 80);
        const double lat0 = -50 + unit(rng) * 110, lon0 = -180 + unit(rng) * 360;
        const QString dir = QStringLiteral("/lib/%1/session%2").arg(seed).arg(folder++);
        t += 3600 * (1 + unit(rng) * 48);
        for (int s = 0; s < shots && lib.infos.size() < n; ++s) {
            t += unit(rng) < 0.1 ? 0.1 : 0.1 + unit(rng) * 20;
            const QString stem = QStringLiteral("%1/IMG_%2").arg(dir).arg(s);
            const auto add = [&](const QString& path, bool located) {
                auto p = plx_models::make_photo({.path = path, .size = 1'000'000 + std::int64_t(lib.infos.size()),
                                                 .mtime = t, .phash_ints = {rng()}, .dhash_ints = {rng()}});
                facts.set_media_sig(path, 0, 0, QString::fromLatin1(plx_media::EXIF_TIME_KIND),
                                    plx_related::exif_ts_payload(std::floor(t)));
                const double lat = lat0 + (unit(rng) - 0.5) * 0.006, lon = lon0 + (unit(rng) - 0.5) * 0.006;
                facts.set_media_sig(path, 0, 0, QString::fromLatin1(plx_media::GPS_KIND),
                                    plx_related::gps_payload(located ? std::optional(plx_related::LatLon{lat, lon})
                                                                     : std::nullopt));
                lib.infos.push_back(p);
                return p;
            };
            const bool located = unit(rng) >= 0.2;
            const auto jpg = add(stem + ".jpg", located);
            if (unit(rng) < 0.1) add(stem + ".CR2", located);
            if (unit(rng) < 0.02) {
                const auto copy = add(stem + " (1).jpg", located);
                lib.sets.push_back(plx_models::PhotoSet::plain({jpg, copy}));
            }
        }
    }
    return lib;
}

const Library& small_library() {
    static const Library lib = make_library(10'000, 1);
    return lib;
}
const Library& large_library() {
    static const Library lib = make_library(100'000, 2);
    return lib;
}

using Finder = std::function<std::size_t(const Library&)>;

void run_growth(benchmark::State& state, const Finder& finder) {
    const Library& small = small_library();
    const Library& large = large_library();
    small.warm();
    large.warm();
    double small_s = 0, large_s = 0;
    std::size_t groups = 0;
    for (auto _ : state) {
        const double small_once = cpu_seconds_of([&] { benchmark::DoNotOptimize(finder(small)); });
        const double large_once = cpu_seconds_of([&] { groups = finder(large); });
        small_s += small_once;
        large_s += large_once;
        state.SetIterationTime(large_once);
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms_10k"] = small_s / n * 1e3;
    state.counters["cpu_ms_100k"] = large_s / n * 1e3;
    state.counters["growth_x10"] = large_s / small_s;
    state.counters["groups_100k"] = double(groups);
}

void BM_Bursts(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_burst_groups(l.infos).size(); });
}
void BM_RawJpeg(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_raw_jpeg_groups(l.infos).size(); });
}
void BM_OrphanRaws(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::attach_orphan_raws(l.sets, l.infos, {}).second.size(); });
}
void BM_Places(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_gps_location_groups(l.infos).size(); });
}
void BM_Moments(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_exif_date_groups(l.infos).size(); });
}
void BM_Days(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_exif_day_groups(l.infos).size(); });
}
void BM_CopyNames(benchmark::State& state) {
    run_growth(state, [](const Library& l) { return plx_related::_filename_similar_groups(l.infos).size(); });
}
BENCHMARK(BM_Bursts)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJpeg)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrphanRaws)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Places)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Moments)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Days)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyNames)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Photos on disk: the first scan reads each file for its place and its time;
// the second (process caches emptied, as at every scan start) is served by
// the hash cache alone.
void BM_SecondScanOpensNoFile(benchmark::State& state) {
    QTemporaryDir dir;
    PhotoList files;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray date = QStringLiteral("2021:06:01 10:%1:%2")
                                    .arg(i / 60 % 60, 2, 10, QChar(u'0'))
                                    .arg(i % 60, 2, 10, QChar(u'0'))
                                    .toLatin1();
        const QByteArray bytes = plx_test::jpeg_with_exif(
            plx_test::exif_with_gps(date, plx_test::gps_position(40 + i % 50 * 0.001, 10 + i / 50 * 0.001)), i % 7);
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        const QFileInfo fi(path);
        files.push_back(plx_models::make_photo({.path = path, .size = fi.size(), .mtime = 1.6e9 + i}));
    }
    double first_s = 0, second_s = 0;
    std::int64_t first_opens = 0, second_opens = 0;
    for (auto _ : state) {
        MemoryStore store;
        const auto scan = [&] {
            plx_related::clear_geo_caches();
            const auto before = plx_related::exif_file_reads();
            benchmark::DoNotOptimize(plx_related::_exif_date_groups(files, {}, 10, &store));
            benchmark::DoNotOptimize(plx_related::_gps_location_groups(files, {}, 1.0, &store));
            return plx_related::exif_file_reads() - before;
        };
        first_s += seconds_of([&] { first_opens = scan(); });
        const double second_once = seconds_of([&] { second_opens = scan(); });
        second_s += second_once;
        state.SetIterationTime(second_once);
    }
    plx_related::clear_geo_caches();
    const double n = double(state.iterations());
    state.counters["first_ms"] = first_s / n * 1e3;
    state.counters["second_ms"] = second_s / n * 1e3;
    state.counters["opens_first"] = double(first_opens);
    state.counters["opens_second"] = double(second_opens);
}
BENCHMARK(BM_SecondScanOpensNoFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
