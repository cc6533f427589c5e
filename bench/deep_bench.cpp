// ORB verification and deep analysis of generated, textured 12-megapixel
// JPEGs, on one core (OpenCV's own threads off).
//
//   BM_OrbVerify/copy|mirrored|unrelated   _orb_verify of the original against
//       a re-encoded copy, a mirrored copy and an unrelated scene. floor_ms:
//       the two half-size grey decodes alone (file read and OpenCV decode) of
//       the same pair; floor_ratio = verify / floor, target ≤ 2.
//   BM_OrbVerifyCached   the same pair answered from a stored verdict; decodes
//       counts the grey decodes it made (must be 0).
//   BM_DeepAnalyze12Mp   _deep_analyze_one_path against the full RGB decode
//       that it starts with (floor); floor_ratio = analysis / decode.
//   BM_DeepAnalyze12MpReusedBlocks   the same after reuse_freed_blocks as
//       pool workers set it (process-wide from then on, so it runs last);
//       against_plain = its time / BM_DeepAnalyze12Mp's.

#include "engine/analysis/pool_worker_init.h"
#include "engine/deep/deep_analysis.h"
#include "engine/deep/deep_source.h"
#include "engine/orb/orb_cache.h"
#include "engine/orb/orb_detail.h"
#include "engine/orb/orb_verify.h"

#include "engine/deep/deep_fixtures.h"
#include "engine/decode/image_fixtures.h"
#include "platform/memory_advice.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <functional>
#include <map>

namespace {

constexpr int WIDTH = 4000, HEIGHT = 3000;

struct Library {
    QTemporaryDir dir;
    QString original, copy, mirrored, unrelated;

    Library() {
        cv::setNumThreads(1);
        const QImage scene = plx_test::textured_scene(WIDTH, HEIGHT, 31, 10);
        original = plx_test::write_file(dir.filePath("original.jpg"), plx_test::encode_jpeg(scene, 92));
        copy = plx_test::write_file(dir.filePath("copy.jpg"), plx_test::encode_jpeg(scene, 75));
        mirrored = plx_test::write_file(dir.filePath("mirrored.jpg"), plx_test::encode_jpeg(scene.mirrored(true, false), 92));
        unrelated = plx_test::write_file(dir.filePath("unrelated.jpg"),
                                         plx_test::encode_jpeg(plx_test::textured_scene(WIDTH, HEIGHT, 32, 10), 92));
    }
    const QString& other(int which) const { return which == 0 ? copy : which == 1 ? mirrored : unrelated; }
};

const Library& library() {
    static const Library lib;
    return lib;
}

double seconds_of(const std::function<void()>& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What any ORB check of a pair has to pay: read both files and decode them
// in grey at half size.
void half_grey_decodes(const QString& a, const QString& b) {
    for (const QString* path : {&a, &b}) {
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly)) std::abort();
        const QByteArray bytes = f.readAll();
        const cv::Mat raw(1, int(bytes.size()), CV_8UC1, const_cast<char*>(bytes.constData()));
        const cv::Mat grey = cv::imdecode(raw, cv::IMREAD_REDUCED_GRAYSCALE_2);
        if (grey.empty()) std::abort();
        benchmark::DoNotOptimize(grey.data);
    }
}

double mean_floor(const std::function<void()>& floor, int rounds) {
    double total = 0;
    for (int r = 0; r < rounds; ++r) total += seconds_of(floor);
    return total / rounds;
}

// The floor is measured around the timed loop (before and after), so that a
// change of machine load in between shows on both sides.
void run_against_floor(benchmark::State& state, const std::function<void()>& floor, const std::function<void()>& work) {
    double floor_s = mean_floor(floor, 3), total = 0;
    for (auto _ : state) {
        const double t = seconds_of(work);
        total += t;
        state.SetIterationTime(t);
    }
    floor_s = (floor_s + mean_floor(floor, 3)) / 2;
    const double per = total / double(state.iterations());
    state.counters["floor_ms"] = floor_s * 1e3;
    state.counters["work_ms"] = per * 1e3;
    state.counters["floor_ratio"] = per / floor_s;
}

void BM_OrbVerify(benchmark::State& state) {
    const Library& lib = library();
    const QString& b = lib.other(int(state.range(0)));
    const bool expected = state.range(0) != 2;
    run_against_floor(
        state, [&] { half_grey_decodes(lib.original, b); },
        [&] {
            if (plx_hashing::_orb_verify(lib.original, b) != expected) std::abort();
        });
    state.SetLabel(state.range(0) == 0 ? "copy" : state.range(0) == 1 ? "mirrored" : "unrelated");
}
BENCHMARK(BM_OrbVerify)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The hash cache's media signatures in memory.
class MemoryStore final : public plx_media::MediaSigStore {
public:
    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t size, double mtime,
                                            const QString& kind) override {
        const auto it = rows_.find({path, kind});
        if (it == rows_.end() || it->second.size != size || it->second.mtime != mtime) return std::nullopt;
        return it->second.sig;
    }
    void set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                       const QByteArray& sig) override {
        rows_[{path, kind}] = {size, mtime, sig};
    }

private:
    struct Row {
        std::int64_t size;
        double mtime;
        QByteArray sig;
    };
    std::map<std::pair<QString, QString>, Row> rows_;
};

void BM_OrbVerifyCached(benchmark::State& state) {
    const Library& lib = library();
    MemoryStore store;
    if (!plx_hashing::_orb_verify_cached(lib.original, lib.copy, &store)) std::abort();
    const std::uint64_t before = plx_hashing::detail::orb_decode_count();
    for (auto _ : state) benchmark::DoNotOptimize(plx_hashing::_orb_verify_cached(lib.copy, lib.original, &store));
    state.counters["decodes"] = double(plx_hashing::detail::orb_decode_count() - before);
}
BENCHMARK(BM_OrbVerifyCached)->Unit(benchmark::kMicrosecond);

double plain_deep_ms = 0.0;

void deep_against_decode(benchmark::State& state) {
    const Library& lib = library();
    run_against_floor(
        state, [&] { benchmark::DoNotOptimize(plx_hashing::open_deep_rgb(lib.original)); },
        [&] {
            const auto d = plx_hashing::_deep_analyze_one_path(lib.original);
            if (!d.embedding || !d.fft_hash) std::abort();
        });
}

void BM_DeepAnalyze12Mp(benchmark::State& state) {
    deep_against_decode(state);
    plain_deep_ms = state.counters["work_ms"];
}
BENCHMARK(BM_DeepAnalyze12Mp)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DeepAnalyze12MpReusedBlocks(benchmark::State& state) {
    plx_platform::reuse_freed_blocks(plx_hashing::POOL_REUSE_BYTES, plx_hashing::POOL_KEEP_FREE_BYTES);
    deep_against_decode(state);
    if (plain_deep_ms > 0) state.counters["against_plain"] = state.counters["work_ms"] / plain_deep_ms;
}
BENCHMARK(BM_DeepAnalyze12MpReusedBlocks)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
