/*
 * Turns an opened still into a grey picture and a padded square, then into its signatures.
 * make_hash_base takes the grey from a JPEG's EXIF thumbnail or else from a reduced decode, and
 * reports failure as an ImageError value. still_hashes needs a base filled that way: hashes come
 * from the square, sharpness and exposure from the unpadded grey source.
 */
#include "engine/analysis/hash_base.h"

#include "core/path_text.h"
#include "engine/decode/exif_block.h"
#include "engine/decode/jpeg_image.h"

#include <cmath>
#include <new>

namespace plx_hashing {

std::optional<GreyImage> _embedded_jpeg_thumb(const OpenedImage& image) {
    const QByteArray block = image.exif_block();
    if (block.isEmpty()) return std::nullopt;
    const QByteArrayView tiff = exif_tiff_part(block);
    const auto range = exif_thumbnail_range(tiff);
    if (!range) return std::nullopt;
    // The range was found within the TIFF part, so the slice is taken from there and not from the
    // whole block.
    return decode_jpeg_grey(tiff.sliced(range->offset, range->length), THUMB_MAX_PIXELS);
}

bool thumbnail_fits(QSize thumbnail, QSize full) {
    if (std::max(thumbnail.width(), thumbnail.height()) < THUMB_MIN_SIDE) return false;
    const double thumb_ratio = double(thumbnail.width()) / double(std::max(1, thumbnail.height()));
    const double full_ratio = double(full.width()) / double(std::max(1, full.height()));
    // A 160 × 120 thumbnail (1.33) fits a 6000 × 4000 image (1.5), as 0.17 is within 0.375; for
    // 4000 × 6000 (0.67) the gap of 0.67 exceeds 0.17.
    return std::fabs(thumb_ratio - full_ratio) <= THUMB_RATIO_TOLERANCE * full_ratio;
}

namespace {

std::variant<HashBase, ImageError> hash_base_of(OpenedImage& image, const QString& path, bool fast_thumb) {
    HashBase base;
    const QString ext = plx_const::splitext(path).second.toString().toLower();
    if (fast_thumb && (ext == u".jpg" || ext == u".jpeg")) {
        if (auto thumb = _embedded_jpeg_thumb(image);
            thumb && thumbnail_fits(QSize(thumb->width, thumb->height), image.size())) {
            base.grey_source = std::move(*thumb);
            base.from_thumbnail = true;
        }
    }
    // A missing, undecodable or ill-fitting thumbnail is no error; it only leads here.
    if (!base.from_thumbnail) {
        auto decoded = image.decode_grey(QSize(HASH_BASE_SIDE, HASH_BASE_SIDE));
        if (auto* error = std::get_if<ImageError>(&decoded)) return *error;
        base.grey_source = std::get<GreyImage>(std::move(decoded));
    }
    if (base.grey_source.empty())
        return ImageError{ERROR_DECODE, QStringLiteral("image has no pixels: '%1'").arg(path)};
    base.square = _square_pad(base.grey_source, HASH_BASE_SIDE);
    return base;
}

}  // namespace

std::variant<HashBase, ImageError> make_hash_base(OpenedImage& image, const QString& path, bool fast_thumb) {
    try {
        return hash_base_of(image, path, fast_thumb);
    } catch (const std::bad_alloc&) {
        return ImageError{QStringLiteral("MemoryError"), QStringLiteral("out of memory while hashing '%1'").arg(path)};
    }
}

StillHashes still_hashes(const HashBase& base, bool detect_rotation, bool detect_crop) {
    StillHashes out;
    const std::vector<GreyImage> variants = geometric_variants(base.square, detect_rotation, detect_crop);
    out.phash_ints.reserve(variants.size() + 1);
    out.dhash_ints.reserve(variants.size());
    for (const GreyImage& v : variants) {
        out.phash_ints.push_back(projection_hash(v));
        // A missing dHash becomes 0 so that both lists stay parallel.
        out.dhash_ints.push_back(_dhash_int(v).value_or(0));
    }
    // Appended after the loop, so that index i still names the same variant in both lists.
    if (const auto trh = _trh_from_arr(base.square)) out.phash_ints.push_back(*trh);
    if (detect_rotation) out.phash_rotations = _phash_rotations(base.square);
    out.fft_hash = _fft_hash_from_arr(base.square);
    out.sharpness = sharpness_score(base.grey_source);
    out.exposure = _exposure_score(base.grey_source);
    return out;
}

}  // namespace plx_hashing
