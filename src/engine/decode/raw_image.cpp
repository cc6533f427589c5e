// Camera RAW files through LibRaw: the camera's embedded JPEG preview when it
// has one (no development at all), else a half-size development with the
// camera's white balance. Either way the image carries the full sensor size.

#include "engine/decode/image_source.h"

#include "core/kinds.h"
#include "engine/decode/exif_block.h"
#include "platform/files.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <new>

#include <libraw/libraw.h>

namespace plx_hashing::detail {
namespace {

// LibRaw's working memory for one file: the raw data of an image at the
// refusal limit, at up to 4 bytes a pixel (16-bit samples, some cameras two
// of them a pixel).
constexpr unsigned RAW_MEMORY_MB = unsigned(2 * plx_const::MAX_IMAGE_PIXELS * 4 / (1024 * 1024));

std::atomic<std::int64_t> developments{0};

struct RawClose {
    void operator()(libraw_data_t* raw) const { libraw_close(raw); }
};
struct ProcessedFree {
    void operator()(libraw_processed_image_t* image) const { libraw_dcraw_clear_mem(image); }
};
using RawHandle = std::unique_ptr<libraw_data_t, RawClose>;
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedFree>;

QString raw_message(int code) { return QString::fromLatin1(libraw_strerror(code)); }

// The embedded preview, decoded whole and turned upright by its own EXIF;
// nothing when it is no JPEG or does not decode.
std::unique_ptr<PilImage> preview_of(libraw_data_t* raw, const QString& path) {
    if (libraw_unpack_thumb(raw) != LIBRAW_SUCCESS) return nullptr;
    const libraw_thumbnail_t& thumb = raw->thumbnail;
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb || thumb.tlength == 0) return nullptr;
    // The source reads a copy: LibRaw's buffer goes with the handle.
    auto opened = open_bytes(QByteArray(thumb.thumb, qsizetype(thumb.tlength)), path);
    auto* source = std::get_if<std::unique_ptr<ImageSource>>(&opened);
    if (!source) return nullptr;
    ImageSource& preview = **source;
    ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    meta.exif = exif_upright(preview.exif_block());
    meta.icc_description = preview.icc_description();
    meta.resolution = preview.resolution();
    const std::uint32_t orientation = preview.orientation();
    auto decoded = preview.decode({});
    auto* pixels = std::get_if<QImage>(&decoded);
    if (!pixels) return nullptr;
    QImage upright = oriented(*pixels, orientation);
    if (upright.format() != QImage::Format_RGB888) upright = upright.convertToFormat(QImage::Format_RGB888);
    if (upright.isNull()) return nullptr;
    return rgb_image(std::move(upright), std::move(meta));
}

// The raw data developed at half size, 8 bits a channel, camera white balance.
std::unique_ptr<PilImage> developed(libraw_data_t* raw, QString* why) {
    const auto fail = [why](const QString& text) -> std::unique_ptr<PilImage> {
        if (why) *why = text;
        return nullptr;
    };
    developments.fetch_add(1, std::memory_order_relaxed);
    int code = libraw_unpack(raw);
    if (code != LIBRAW_SUCCESS) return fail(raw_message(code));
    raw->params.half_size = 1;
    raw->params.use_camera_wb = 1;
    raw->params.output_bps = 8;
    code = libraw_dcraw_process(raw);
    if (code != LIBRAW_SUCCESS) return fail(raw_message(code));
    const Processed image(libraw_dcraw_make_mem_image(raw, &code));
    if (!image || code != LIBRAW_SUCCESS) return fail(raw_message(code));
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 || image->width == 0 ||
        image->height == 0)
        return fail(QStringLiteral("unexpected development output"));
    QImage out(int(image->width), int(image->height), QImage::Format_RGB888);
    if (out.isNull()) return fail(QStringLiteral("out of memory"));
    const std::size_t row = std::size_t(image->width) * 3;
    for (int y = 0; y < out.height(); ++y) std::memcpy(out.scanLine(y), image->data + row * std::size_t(y), row);
    ImageMeta meta;
    meta.mode = QStringLiteral("RGB");
    return rgb_image(std::move(out), std::move(meta));
}

std::unique_ptr<PilImage> open_raw(const QString& path, QString* why) {
    const auto fail = [why](const QString& text) -> std::unique_ptr<PilImage> {
        if (why) *why = text;
        return nullptr;
    };
    {
        // LibRaw opens the file itself: make sure first it is a regular file,
        // which it would otherwise wait on (a named pipe) or misread.
        QFile probe;
        if (!plx_platform::open_regular_for_read(path, probe)) return fail(QStringLiteral("not a regular file"));
    }
    const RawHandle raw(libraw_init(0));
    if (!raw) return fail(QStringLiteral("out of memory"));
    raw->params.max_raw_memory_mb = RAW_MEMORY_MB;
    int code = libraw_open_file(raw.get(), QFile::encodeName(path).constData());
    if (code != LIBRAW_SUCCESS) return fail(raw_message(code));
    const libraw_image_sizes_t& sizes = raw->sizes;
    if (over_pixel_limit(sizes.raw_width, sizes.raw_height) || over_pixel_limit(sizes.width, sizes.height))
        return fail(QStringLiteral("sensor image over the pixel limit"));
    const QSize full(int(sizes.width), int(sizes.height));
    std::unique_ptr<PilImage> image = preview_of(raw.get(), path);
    if (!image) image = developed(raw.get(), why);
    if (image) image->set_true_size(full);
    return image;
}

}  // namespace

std::unique_ptr<PilImage> open_raw_image(const QString& path, QString* why) {
    try {
        return open_raw(path, why);
    } catch (const std::bad_alloc&) {
        if (why) *why = QStringLiteral("out of memory");
        return nullptr;
    } catch (...) {
        if (why) *why = QStringLiteral("LibRaw failed");
        return nullptr;
    }
}

std::int64_t raw_developments() { return developments.load(std::memory_order_relaxed); }

}  // namespace plx_hashing::detail
