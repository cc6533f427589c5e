// Hashing a still image, as the per-file analysis does with rotation and crop
// variants on, over folders of generated 12-megapixel JPEGs, on one core.
//
// Every iteration hashes the next file; times per file:
//   floor   a plain libjpeg-turbo decode of the file at 1/8 scale (RGB, stdio)
//   full    open, hash base, every hash of every variant, and the facts
//   decode  the open and the reduced grey decode inside that same call
// Counters (per file): floor_ms, decode_ms, full_ms; beyond_floor is
// (full − decode) / floor, the work beyond the decode, target ≤ 0.15 for
// files without a thumbnail; full_floor is full / floor, target ≤ 0.25 for
// files served from their EXIF thumbnail. peak_heap_kb is the largest heap
// growth while one file was hashed.

#include "engine/analysis/hash_base.h"
#include "engine/analysis/image_facts.h"

#include "heap_meter.h"
#include "engine/decode/image_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int FILES = 6;
constexpr int WIDTH = 4000, HEIGHT = 3000;

struct Library {
    QTemporaryDir dir;
    QStringList plain, with_thumb;

    Library() {
        for (int i = 0; i < FILES; ++i) {
            const QImage photo = plx_test::colour_pattern(plx_test::Pattern::Photo, WIDTH, HEIGHT, 100 + i);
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

// The floor: what any program pays to look at the file at 1/8 scale.
void plain_eighth_decode(const QString& path) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) std::abort();
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = 8;
    jpeg_start_decompress(&c);
    std::vector<unsigned char> row(std::size_t(c.output_width) * std::size_t(c.output_components));
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&c, &r, 1);
    }
    benchmark::DoNotOptimize(row.data());
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
}

double seconds_of(const std::function<void()>& step);

// Passes everything to the opened image and times its decode, so that the
// work beyond the decode is measured inside the very same call.
struct TimedImage final : plx_hashing::OpenedImage {
    plx_hashing::OpenedImage& inner;
    double decode_seconds = 0;
    explicit TimedImage(plx_hashing::OpenedImage& image) : inner(image) {}
    QSize size() const override { return inner.size(); }
    QString mode() const override { return inner.mode(); }
    QByteArray exif_block() const override { return inner.exif_block(); }
    QString icc_description() const override { return inner.icc_description(); }
    std::optional<std::pair<double, double>> resolution() const override { return inner.resolution(); }
    std::variant<plx_hashing::GreyImage, plx_hashing::ImageError> decode_grey(QSize at_least) override {
        std::variant<plx_hashing::GreyImage, plx_hashing::ImageError> out;
        decode_seconds = seconds_of([&] { out = inner.decode_grey(at_least); });
        return out;
    }
};

struct HashTimes {
    double open = 0, decode = 0;
    bool from_thumbnail = false;
};

// Open, facts, hash base and every signature, as the analysis runs them.
HashTimes hash_file(const QString& path) {
    HashTimes times;
    std::unique_ptr<plx_hashing::OpenedImage> image;
    times.open = seconds_of([&] { image = std::get<0>(plx_hashing::open_image(path)); });
    TimedImage timed(*image);
    benchmark::DoNotOptimize(plx_hashing::_dpi_of_pil(timed));
    benchmark::DoNotOptimize(plx_hashing::_camera_of_pil(timed));
    benchmark::DoNotOptimize(plx_hashing::_colour_space_of_pil(timed));
    auto base = plx_hashing::make_hash_base(timed, path, true);
    const auto& b = std::get<plx_hashing::HashBase>(base);
    const plx_hashing::StillHashes hashes = plx_hashing::still_hashes(b, true, true);
    if (hashes.dhash_ints.size() != 11 || hashes.phash_ints.size() != 12) std::abort();
    benchmark::DoNotOptimize(hashes.phash_ints.data());
    times.decode = timed.decode_seconds;
    times.from_thumbnail = b.from_thumbnail;
    return times;
}

double seconds_of(const std::function<void()>& step) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Mean seconds per file of `step` over `rounds` passes through the files.
double mean_seconds(const QStringList& files, int rounds, void (*step)(const QString&)) {
    double total = 0;
    for (int r = 0; r < rounds; ++r)
        for (const QString& path : files) total += seconds_of([&] { step(path); });
    return total / (rounds * files.size());
}

// The floor is measured around the timed loop (before and after, so that a
// change of machine load in between shows on both sides).
void run(benchmark::State& state, const QStringList& files, bool expect_thumbnail) {
    double floor = mean_seconds(files, 2, plain_eighth_decode);
    double full = 0, open_and_decode = 0;
    std::int64_t peak = 0;
    int i = 0;
    for (auto _ : state) {
        const QString& path = files[i++ % files.size()];
        plx_bench::reset_heap_peak();
        const std::int64_t before = plx_bench::heap_in_use();
        HashTimes times;
        const double t = seconds_of([&] { times = hash_file(path); });
        peak = std::max(peak, plx_bench::heap_peak() - before);
        if (times.from_thumbnail != expect_thumbnail) state.SkipWithError("hash base from the wrong source");
        full += t;
        open_and_decode += times.open + times.decode;
        state.SetIterationTime(t);
    }
    floor = (floor + mean_seconds(files, 2, plain_eighth_decode)) / 2;
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["decode_ms"] = open_and_decode / n * 1e3;
    state.counters["full_ms"] = full / n * 1e3;
    state.counters["beyond_floor"] = (full - open_and_decode) / n / floor;
    state.counters["full_floor"] = full / n / floor;
    state.counters["peak_heap_kb"] = double(peak) / 1024;
}

void BM_Hash12MpJpegDecoded(benchmark::State& state) { run(state, library().plain, false); }
BENCHMARK(BM_Hash12MpJpegDecoded)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Hash12MpJpegFromThumbnail(benchmark::State& state) { run(state, library().with_thumb, true); }
BENCHMARK(BM_Hash12MpJpegFromThumbnail)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The parts of the work beyond the decode, on the grey source of a 1/8-scale
// 12-megapixel decode (500 × 375).
const plx_hashing::GreyImage& grey_source() {
    static const plx_hashing::GreyImage g = plx_test::grey_pattern(plx_test::Pattern::Photo, WIDTH / 8, HEIGHT / 8, 7);
    return g;
}

void BM_SquarePad(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plx_hashing::_square_pad(grey_source(), 128).pixels.data());
}
BENCHMARK(BM_SquarePad)->Unit(benchmark::kMicrosecond);

void BM_VariantHashes(benchmark::State& state) {
    const auto base = plx_hashing::_square_pad(grey_source(), 128);
    for (auto _ : state)
        for (const auto& v : plx_hashing::geometric_variants(base, true, true)) {
            benchmark::DoNotOptimize(plx_hashing::projection_hash(v));
            benchmark::DoNotOptimize(plx_hashing::_dhash_int(v));
        }
}
BENCHMARK(BM_VariantHashes)->Unit(benchmark::kMicrosecond);

void BM_BaseHashes(benchmark::State& state) {
    const auto base = plx_hashing::_square_pad(grey_source(), 128);
    for (auto _ : state) {
        benchmark::DoNotOptimize(plx_hashing::_trh_from_arr(base));
        benchmark::DoNotOptimize(plx_hashing::_fft_hash_from_arr(base));
        benchmark::DoNotOptimize(plx_hashing::_phash_rotations(base));
    }
}
BENCHMARK(BM_BaseHashes)->Unit(benchmark::kMicrosecond);

void BM_SourceScores(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(plx_hashing::sharpness_score(grey_source()));
        benchmark::DoNotOptimize(plx_hashing::_exposure_score(grey_source()));
    }
}
BENCHMARK(BM_SourceScores)->Unit(benchmark::kMicrosecond);

}  // namespace
