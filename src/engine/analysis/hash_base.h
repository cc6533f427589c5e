#pragma once
// The hash base of a still image and every signature the per-file analysis
// makes from it (module plx_hashing).
//
// Cost: a JPEG is served by its EXIF thumbnail or decoded at 1/2 to 1/8 scale
// straight to grey, so no full-resolution decode happens on this path; after
// that, each variant costs one resize to 32 × 32 and one to 9 × 8 of a
// 128 × 128 square. Threads: any, one OpenedImage per thread. Nothing throws.

#include "engine/hashes/image_hashes.h"
#include "engine/decode/opened_image.h"

#include <QSize>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace plx_hashing {

inline constexpr int THUMB_MIN_SIDE = 160;
inline constexpr double THUMB_RATIO_TOLERANCE = 0.25;
// EXIF thumbnails live in a 64 KiB segment; one that claims more pixels than
// this is not a thumbnail but a decompression bomb in miniature.
inline constexpr std::int64_t THUMB_MAX_PIXELS = 2048 * 2048;

// The JPEG thumbnail that the image's EXIF block points to, decoded whole to
// grey; nothing when there is no EXIF block, no second directory, the
// thumbnail's bounds leave the block, its bytes are no decodable JPEG, or it
// claims more than THUMB_MAX_PIXELS.
std::optional<GreyImage> _embedded_jpeg_thumb(const OpenedImage& image);

// Whether a thumbnail may stand for its image: its longer side is at least
// 160 pixels and its ratio tw / max(1, th) differs from the image's
// w / max(1, h) by at most a quarter of the image's.
bool thumbnail_fits(QSize thumbnail, QSize full);

struct HashBase {
    GreyImage grey_source;         // what sharpness and exposure measure
    GreyImage square;              // HASH_BASE_SIDE square: all hashes come from it
    bool from_thumbnail = false;
};

// The grey source is the EXIF thumbnail when `fast_thumb` is on, the path's
// extension is ".jpg" or ".jpeg" (any case) and the thumbnail fits; otherwise
// a grey decode of at least 128 × 128 where the decoder can reduce. The square
// is its _square_pad to 128. An image error when the decode fails or gives no
// pixels.
std::variant<HashBase, ImageError> make_hash_base(OpenedImage& image, const QString& path, bool fast_thumb);

struct StillHashes {
    std::vector<Hash> phash_ints;        // a projection hash per variant, then the TRH
    std::vector<Hash> dhash_ints;        // a dHash per variant, parallel
    std::vector<Hash> phash_rotations;   // four with rotation on, else empty
    std::optional<Hash> fft_hash;
    double sharpness = 0.0;
    std::optional<double> exposure;
};

// The signatures of a hash base with the variants asked for: lists of 1, 5, 7
// or 11 dHashes and one more projection hash (the TRH last).
StillHashes still_hashes(const HashBase& base, bool detect_rotation, bool detect_crop);

}  // namespace plx_hashing
