#pragma once
// EXR and Radiance HDR files decoded by OpenCV and tone-mapped to 8-bit RGB.
//
// Input is untrusted: the size the file's header declares is checked against
// EXR_HDR_MAX_PIXELS before OpenCV reads a pixel, so a lying header cannot
// make it allocate. Files that are neither EXR nor HDR by their first bytes
// are refused rather than handed to OpenCV's other decoders. The OpenCV
// headers stay in the .cpp file.

#include "core/kinds.h"
#include "engine/decode/opened_image.h"

#include <QImage>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace plx_hashing {

// Largest EXR or HDR image decoded: the image library's decompression-bomb
// limit.
inline constexpr std::int64_t EXR_HDR_MAX_PIXELS = plx_const::MAX_IMAGE_PIXELS;
// Tone-mapping exponent.
inline constexpr double EXR_HDR_GAMMA = 1.0 / 2.2;

// The pixels an EXR file (every part of a multi-part file together) or a
// Radiance HDR file declares, read from `device` at its start; nullopt when
// the bytes are neither, or the header is damaged or cut off. Saturates
// instead of overflowing.
std::optional<std::int64_t> exr_hdr_declared_pixels(QIODevice& device);

// The whole picture, any depth and channel layout, tone-mapped to RGB888:
// single precision; grey as all three channels; blue-green-red to
// red-green-blue (alpha dropped); negatives to 0; divided by the largest
// value when it is above 0; to the power 1 / 2.2; × 255, clipped to 0..255
// and truncated. Errors: "EXR/HDR decode failed", "EXR/HDR too large: {n}
// pixels > 150000000" (ValueError).
std::variant<QImage, ImageError> open_exr_hdr(const QString& path);

}  // namespace plx_hashing
