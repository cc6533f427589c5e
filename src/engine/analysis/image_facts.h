#pragma once
// Small facts of an opened image that the analysis stores beside its hashes:
// resolution, camera, colour space, and the file's creation time. Each is read
// from the full opened image before any reduced decode, is null when it
// cannot be read, and never stops the analysis: nothing here throws.

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace plx_hashing {

class OpenedImage;

inline constexpr std::uint16_t EXIF_MAKE = 271;
inline constexpr std::uint16_t EXIF_MODEL = 272;
inline constexpr int CAMERA_MAX = 80;
inline constexpr double DPI_MAX = 20000;

using DpiPair = std::pair<std::int32_t, std::int32_t>;

// The image's resolution pair, each value rounded half to even; null when
// missing or when either rounded value is not in 1..20000.
std::optional<DpiPair> _dpi_of_pil(const OpenedImage& image);
std::optional<DpiPair> dpi_of_resolution(std::optional<std::pair<double, double>> resolution);

// "make model" from EXIF tags 271 and 272 of the main directory, each trimmed
// of white space, then NULs, then white space; the make dropped when the
// model starts with it (ignoring case); cut to 80 characters. A null QString
// when empty or when the image has no readable EXIF.
QString _camera_of_pil(const OpenedImage& image);
QString camera_of_tags(const std::optional<QString>& make, const std::optional<QString>& model);

// The embedded ICC profile's description, trimmed like the camera and cut to
// 80 characters; without one the word for the image's mode (mode_word). A
// null QString when not even the mode is known.
QString _colour_space_of_pil(const OpenedImage& image);
// "Grayscale" for L, LA, I;16, I and F; "Bitmap" for 1; "RGB" for RGB, RGBA
// and YCbCr; "CMYK"; "Indexed" for P; any other mode's own name.
QString mode_word(const QString& mode);

// The creation-time field of a file status: absent from an archive member's
// status, 0.0 when the system keeps no such time.
struct CreationField {
    bool present = true;
    double seconds = 0.0;
};

// The file's creation time in seconds since the epoch, from `status` when
// given, else read afresh (links followed); null when the status has no
// non-zero creation time or the file cannot be examined. Where that time
// comes from is the platform layer's (creation_time).
std::optional<double> _created_ts(const QString& path, const std::optional<CreationField>& status = std::nullopt);

}  // namespace plx_hashing
