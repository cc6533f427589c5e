#include "engine/deep/deep_source.h"

#include "engine/decode/image_open.h"


#include <cstdint>
#include <cstring>

namespace plx_hashing {
namespace {

// 16-bit grey to 8 bits with rounding, as the hashing opener brings it down.
QImage grey8_of_grey16(const QImage& image) {
    QImage out(image.size(), QImage::Format_Grayscale8);
    if (out.isNull()) return out;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const quint16*>(image.constScanLine(y));
        uchar* row = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) row[x] = uchar((std::uint32_t(in[x]) * 510 + 65535) / 131070);
    }
    return out;
}

}  // namespace

QImage to_rgb888(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_RGB888) return image;
    if (image.format() == QImage::Format_Grayscale16) return grey8_of_grey16(image).convertToFormat(QImage::Format_RGB888);
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
    // Straight (not premultiplied) colour first, so that dropping the alpha
    // keeps each pixel's colour instead of darkening it.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QImage out(rgba.size(), QImage::Format_RGB888);
    if (rgba.isNull() || out.isNull()) return {};
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* in = rgba.constScanLine(y);
        uchar* row = out.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) std::memcpy(row + 3 * x, in + 4 * x, 3);
    }
    return out;
}

std::optional<QImage> open_deep_rgb(const QString& path) {
    // The hashing opener: every format it decodes (RAW, HEIF, video frames)
    // gets deep features too, under the same pixel limits.
    PilResult opened = open_pil_image(path);
    auto* image = std::get_if<std::unique_ptr<PilImage>>(&opened);
    if (!image || !*image) return std::nullopt;
    std::variant<QImage, ImageError> rgb = (*image)->to_rgb();
    const QImage* pixels = std::get_if<QImage>(&rgb);
    if (!pixels || pixels->isNull()) return std::nullopt;
    QImage out = to_rgb888(*pixels);
    if (out.isNull()) return std::nullopt;
    return out;
}

}  // namespace plx_hashing
