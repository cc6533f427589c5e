// The write-back after `done` and the video trim pass:
//   BM_WriteBack   singleton flags and digests of 100,000 records through the
//                  stage, vs the same rows written by the hash cache's own
//                  batched calls in the same iteration (x_floor ≤ 1.3)
//   BM_TrimPassCap 500 clips with temporal signatures, every pair compared

#include "pipeline/scan_grouping.h"
#include "pipeline/scan_worker.h"
#include "store/cache_lifecycle.h"
#include "store/hash_cache.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

// Each benchmark here builds its data once, outside the timing loop, and then calls one stage
// function directly on a ScanWorker that never runs a scan. The write-back case keeps two
// databases in one temporary directory, one filled by the stage and one by bare cache calls, and
// both persist between iterations, so later passes write over rows already there. It keeps its own
// clocks, because stage and floor share an iteration. The trim case has no floor and leaves the
// timing to the library.
constexpr int N = 100'000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_WriteBack(benchmark::State& state) {
    QTemporaryDir dir;
    const QString stage_db = dir.filePath(QStringLiteral("stage.db"));
    const QString floor_db = dir.filePath(QStringLiteral("floor.db"));
    plx_workers::ScanHooks hooks;
    // Points the worker's cache at the temporary directory. The lambda holds its own copy of the
    // path.
    hooks.open_cache = [stage_db] {
        return plx_persist::detail::load_cache(
            plx_persist::detail::CacheFiles{stage_db, stage_db + QStringLiteral(".json")});
    };
    plx_workers::ScanOptions o;
    o.folders = {QStringLiteral("/photos")};
    plx_workers::ScanWorker w(o, {}, hooks);
    plx_workers::ScanRun run;
    plx_grouping::Md5Cache digests;
    QStringList paths;
    std::vector<plx_cache::Md5Item> items;
    // The photo, the walked file, the digest and the floor's item made in one turn must agree on
    // path, size and mtime, or the two sides would store different rows. For i = 12345 that is
    // /photos/12/img_12345.jpg with size 13345.
    for (int i = 0; i < N; ++i) {
        const QString path = QStringLiteral("/photos/%1/img_%2.jpg").arg(i / 1000).arg(i);
        plx_models::PhotoFields p;
        p.path = path;
        p.size = 1000 + i;
        w.scan_infos.push_back(plx_models::make_photo(std::move(p)));
        auto& f = run.walk.files.emplace_back();
        f.path = path;
        f.size = 1000 + i;
        f.mtime = 1.7e9 + i;
        QByteArray raw(16, char(i & 0xff));
        // Copying the whole of i over the first bytes makes every digest different; the fill byte
        // alone would repeat every 256 files.
        std::memcpy(raw.data(), &i, sizeof i);
        const auto d = plx_const::Digest::from_hex(QString::fromLatin1(raw.toHex()));
        digests.insert(path, *d);
        paths << path;
        items.push_back({path, f.size, f.mtime, *d});
    }
    const QString signature = QStringLiteral("sig");
    double stage_s = 0, floor_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        plx_workers::_write_back(w, run, {}, {}, signature, digests);
        stage_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        {
            plx_cache::HashCache cache(floor_db);
            cache.store_md5s(items);
            // Clearing has to come before marking, or it would wipe the flags just set.
            cache.clear_singletons();
            cache.mark_singletons(paths);
            cache.set_meta(QStringLiteral("singleton_sig"), signature);
            cache.commit();
        }
        // Read after the block closes, so the floor also pays for opening and destroying its
        // cache.
        floor_s += seconds_since(t0);
    }
    state.counters["stage_s"] = stage_s / double(state.iterations());
    state.counters["floor_s"] = floor_s / double(state.iterations());
    state.counters["x_floor"] = floor_s > 0 ? stage_s / floor_s : 0.0;
}
// The time the library prints covers stage and floor together; only the counters separate them.
BENCHMARK(BM_WriteBack)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TrimPassCap(benchmark::State& state) {
    plx_workers::ScanOptions o;
    o.folders = {QStringLiteral("/videos")};
    plx_workers::ScanWorker w(o);
    plx_models::PhotoList clips;
    for (int i = 0; i < plx_workers::VID_TEMPORAL_MAX; ++i) {
        plx_models::PhotoFields p;
        p.path = QStringLiteral("/videos/clip_%1.mp4").arg(i);
        std::vector<plx_models::Hash> frames;
        // The first factor depends on i % 50, so clips 0, 50 and 100 carry identical signatures
        // and the pass has real matches to find. The products wrap modulo 2^64, which is well
        // defined for unsigned values.
        for (int k = 0; k < 32; ++k)
            frames.push_back(std::uint64_t(i % 50 + 1) * 0x9E3779B97F4A7C15ull + std::uint64_t(k) * 0xD1B54A32D192ED03ull);
        p.video_temporal = plx_models::HashList(std::span<const plx_models::Hash>(frames));
        p.phash_ints = plx_models::HashList({frames[1]});
        p.dhash_ints = plx_models::HashList({frames[2]});
        p.video_secs = 60.0;
        clips.push_back(plx_models::make_photo(std::move(p)));
    }
    for (auto _ : state) {
        // Fresh results for each iteration, so no pass starts with clips already covered by the
        // one before.
        plx_models::ScanResult groups;
        QSet<QString> covered;
        plx_workers::_video_trim_pass(w, clips, groups, covered);
        benchmark::DoNotOptimize(groups);
    }
    state.counters["clips"] = double(clips.size());
}
BENCHMARK(BM_TrimPassCap)->Unit(benchmark::kMillisecond);

}  // namespace
