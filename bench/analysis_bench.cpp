// analyze_one in process over generated 12-megapixel JPEGs with rotation and
// crop on, against its floor in the same run: the hashing benchmark's work on
// the same file (open, facts, hash base, every signature of every variant).
// Each iteration runs the floor and then analyze_one on the next file, so a
// change of machine load shows on both sides.
// Counters (per file): floor_ms, full_ms and ratio = full / floor, target
// ≤ 1.1; for files decoded at reduced size and for files served from their
// EXIF thumbnail.

#include "engine/analysis/analysis.h"
#include "engine/analysis/hash_base.h"
#include "engine/analysis/image_facts.h"

#include "engine/decode/image_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int FILES = 6;
constexpr int WIDTH = 4000, HEIGHT = 3000;

struct Library {
    QTemporaryDir dir;
    QStringList plain, with_thumb;

    Library() {
        for (int i = 0; i < FILES; ++i) {
            const QImage photo = plx_test::colour_pattern(plx_test::Pattern::Photo, WIDTH, HEIGHT, 300 + i);
            const QByteArray jpeg = plx_test::encode_jpeg(photo, 90);
            const QByteArray thumb = plx_test::encode_jpeg(
                photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 85);
            const QByteArray tiff = plx_test::TiffBuilder()
                                        .ascii(0, 271, "ACME")
                                        .ascii(0, 272, "ACME Z1")
                                        .rational(0, 282, 72, 1)
                                        .rational(0, 283, 72, 1)
                                        .thumbnail(thumb)
                                        .build();
            plain << write(QStringLiteral("plain_%1.jpg").arg(i), jpeg);
            with_thumb << write(QStringLiteral("thumb_%1.jpg").arg(i), plx_test::with_exif(jpeg, tiff));
        }
    }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
        return path;
    }
};

const Library& library() {
    static const Library lib;
    return lib;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floor: what the hashing benchmark times for one file.
void hash_alone(const QString& path) {
    auto opened = plx_hashing::open_image(path);
    auto& image = *std::get<0>(opened);
    benchmark::DoNotOptimize(plx_hashing::_dpi_of_pil(image));
    benchmark::DoNotOptimize(plx_hashing::_camera_of_pil(image));
    benchmark::DoNotOptimize(plx_hashing::_colour_space_of_pil(image));
    auto base = plx_hashing::make_hash_base(image, path, true);
    const plx_hashing::StillHashes hashes = plx_hashing::still_hashes(std::get<plx_hashing::HashBase>(base), true, true);
    if (hashes.dhash_ints.size() != 11) std::abort();
    benchmark::DoNotOptimize(hashes.phash_ints.data());
}

void run(benchmark::State& state, const QStringList& files) {
    double floor = 0, full = 0;
    int i = 0;
    for (auto _ : state) {
        const QString& path = files[i++ % files.size()];
        auto t0 = std::chrono::steady_clock::now();
        hash_alone(path);
        floor += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        const auto record = plx_hashing::analyze_one({path, true, true, true, {}, true, false});
        const double took = seconds_since(t0);
        if (!record || record->dhash_ints.size() != 11 || !record->reason.isNull())
            state.SkipWithError("no full record");
        full += took;
        state.SetIterationTime(took);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["full_ms"] = full / n * 1e3;
    state.counters["ratio"] = full / floor;
}

void BM_AnalyzeOne12MpJpegDecoded(benchmark::State& state) { run(state, library().plain); }
BENCHMARK(BM_AnalyzeOne12MpJpegDecoded)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_AnalyzeOne12MpJpegFromThumbnail(benchmark::State& state) { run(state, library().with_thumb); }
BENCHMARK(BM_AnalyzeOne12MpJpegFromThumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
