// Opening and decoding pictures through the image opener, on one core.
//
// BM_ReducedJpeg/s: every iteration decodes the next generated 12-megapixel
// JPEG at 1/s (2, 4, 8) to RGB through open_pil_image, draft and load, and
// right after it the same file at the same scale with plain libjpeg-turbo
// (stdio source, rows straight into one buffer): the floor. Counters:
// floor_ms, ours_ms, ratio = ours / floor (target ≤ 1.1); peak_ratio = the
// largest heap growth while one file was opened and decoded, over the bytes
// of the reduced image (target ≤ 2).
//
// BM_RawPreview and BM_RawDevelop open a generated 12-megapixel DNG with and
// without an embedded preview; developments counts the half-size
// developments started per file (0 expected with a preview).

#include "engine/decode/image_open.h"
#include "engine/decode/image_source.h"

#include "heap_meter.h"
#include "engine/decode/image_fixtures.h"
#include "engine/decode/image_open_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int FILES = 4;
constexpr int WIDTH = 4000, HEIGHT = 3000;

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    return path;
}

struct Library {
    QTemporaryDir dir;
    QStringList jpegs;
    QString raw_with_preview, raw_plain;

    Library() {
        for (int i = 0; i < FILES; ++i) {
            const QImage photo = plx_test::colour_pattern(plx_test::Pattern::Photo, WIDTH, HEIGHT, 200 + i);
            jpegs << write(dir, QStringLiteral("p%1.jpg").arg(i), plx_test::encode_jpeg(photo, 90));
        }
        const QImage preview = plx_test::colour_pattern(plx_test::Pattern::Photo, 1600, 1200, 7);
        raw_with_preview = write(dir, "preview.dng", plx_test::make_dng(WIDTH, HEIGHT, plx_test::encode_jpeg(preview, 85)));
        raw_plain = write(dir, "plain.dng", plx_test::make_dng(WIDTH, HEIGHT));
    }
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

// The floor: the file decoded at 1/`scale` to RGB into one buffer.
void plain_decode(const QString& path, int scale) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) std::abort();
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.scale_num = 1;
    c.scale_denom = unsigned(scale);
    c.out_color_space = JCS_RGB;
    c.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&c);
    const std::size_t stride = std::size_t(c.output_width) * 3;
    std::vector<unsigned char> pixels(stride * c.output_height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW r = pixels.data() + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &r, 1);
    }
    benchmark::DoNotOptimize(pixels.data());
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
}

// Ours: open, draft to 1/`scale` of the full size, decode.
QSize opener_decode(const QString& path, int scale) {
    auto opened = plx_hashing::open_pil_image(path);
    auto& image = *std::get<std::unique_ptr<plx_hashing::PilImage>>(opened);
    image.draft(QSize(WIDTH / scale, HEIGHT / scale));
    if (image.load()) std::abort();
    benchmark::DoNotOptimize(image.pixels().constBits());
    return image.pixels().size();
}

void BM_ReducedJpeg(benchmark::State& state) {
    const int scale = int(state.range(0));
    const QStringList& files = library().jpegs;
    double floor = 0, ours = 0;
    double peak_ratio = 0;
    int i = 0;
    for (auto _ : state) {
        const QString& path = files[i++ % files.size()];
        plx_bench::reset_heap_peak();
        const std::int64_t before = plx_bench::heap_in_use();
        QSize size;
        const double t = seconds_of([&] { size = opener_decode(path, scale); });
        const double reduced_bytes = double(size.width()) * size.height() * 3;
        if (size != QSize(WIDTH / scale, HEIGHT / scale)) state.SkipWithError("decoded at the wrong size");
        peak_ratio = std::max(peak_ratio, double(plx_bench::heap_peak() - before) / reduced_bytes);
        ours += t;
        floor += seconds_of([&] { plain_decode(path, scale); });
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floor / n * 1e3;
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["ratio"] = ours / floor;
    state.counters["peak_ratio"] = peak_ratio;
}
BENCHMARK(BM_ReducedJpeg)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void open_raw(benchmark::State& state, const QString& path) {
    const std::int64_t before = plx_hashing::detail::raw_developments();
    for (auto _ : state) {
        auto opened = plx_hashing::open_pil_image(path);
        auto& image = *std::get<std::unique_ptr<plx_hashing::PilImage>>(opened);
        if (image.true_size() != QSize(WIDTH, HEIGHT)) state.SkipWithError("no sensor size");
        benchmark::DoNotOptimize(image.size());
    }
    state.counters["developments"] =
        double(plx_hashing::detail::raw_developments() - before) / double(state.iterations());
}

void BM_RawPreview(benchmark::State& state) { open_raw(state, library().raw_with_preview); }
BENCHMARK(BM_RawPreview)->Unit(benchmark::kMillisecond);

void BM_RawDevelop(benchmark::State& state) { open_raw(state, library().raw_plain); }
BENCHMARK(BM_RawDevelop)->Unit(benchmark::kMillisecond);

}  // namespace
