#pragma once
// EXIF blocks with a GPS directory, and the photo and RAW files that carry
// them, for the related finders' tests and benchmarks.

#include "core/byte_fixtures.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace plx_test {

// A TIFF (an EXIF block, or a whole .tif/.dng) with a first directory, an
// EXIF directory and a GPS directory; a pointer entry (type LONG) is added
// to the first directory for each of the other two that is not empty.
QByteArray build_tiff_gps(bool little, const std::vector<TiffField>& first, const std::vector<TiffField>& exif,
                          const std::vector<TiffField>& gps);

// RATIONAL (type 5) or SRATIONAL (type 10) values.
TiffField tiff_rationals(std::uint16_t tag, const std::vector<std::pair<std::int64_t, std::int64_t>>& values,
                         bool little, bool is_signed = false);
// DOUBLE (type 12) values.
TiffField tiff_doubles(std::uint16_t tag, const std::vector<double>& values, bool little);
// A field of a given type whose bytes are given as they stand (any count).
TiffField tiff_raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const QByteArray& bytes);

// The GPS fields of a position in signed degrees: "N"/"S", "E"/"W" and
// degrees, minutes and seconds as rationals (seconds to 1/10,000).
std::vector<TiffField> gps_position(double lat, double lon, bool little = true);

// An EXIF block with DateTimeOriginal `date` (none when empty) and the GPS
// fields given.
QByteArray exif_with_gps(const QByteArray& date, const std::vector<TiffField>& gps, bool little = true);

// A DNG-shaped TIFF (DNGVersion, make, model, a strip of 8 × 8 grey pixels)
// with DateTimeOriginal `date` in its EXIF directory.
QByteArray dng_with_date(const QByteArray& date);

// A PNG with `block` as its eXIf chunk after the image data.
QByteArray png_with_exif(const QByteArray& block);

}  // namespace plx_test
