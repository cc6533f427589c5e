// Any bytes given as an image's EXIF block: the thumbnail locator ends with a
// range inside the block or nothing, and what it locates decodes or fails
// cleanly; no read outside the data, no hang, no unbounded allocation.

#include "engine/decode/exif_block.h"
#include "engine/analysis/hash_base.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct BlockImage final : plx_hashing::OpenedImage {
    QByteArray block;
    QSize size() const override { return {4000, 3000}; }
    QString mode() const override { return QStringLiteral("RGB"); }
    QByteArray exif_block() const override { return block; }
    QString icc_description() const override { return {}; }
    std::optional<std::pair<double, double>> resolution() const override { return std::nullopt; }
    std::variant<plx_hashing::GreyImage, plx_hashing::ImageError> decode_grey(QSize) override {
        return plx_hashing::GreyImage(1, 1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BlockImage image;
    image.block = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArrayView tiff = plx_hashing::exif_tiff_part(image.block);
    if (const auto range = plx_hashing::exif_thumbnail_range(tiff)) {
        if (range->offset <= 0 || range->length <= 0 || range->length > tiff.size() - range->offset) std::abort();
    }
    (void)plx_hashing::exif_resolution_dpi(tiff);
    if (const auto thumb = plx_hashing::_embedded_jpeg_thumb(image)) {
        if (std::int64_t(thumb->width) * thumb->height > plx_hashing::THUMB_MAX_PIXELS ||
            thumb->pixels.size() != std::size_t(thumb->width) * std::size_t(thumb->height))
            std::abort();
    }
    return 0;
}
