#pragma once
// Files of every format family the image opener reads, made in code: the
// formats QImageWriter writes, 16-bit grey PNG, HEIC and AVIF through
// libheif's encoders, and DNG through libtiff (LibRaw reads it).

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace plx_test {

// `image` in a format QImageWriter knows ("png", "webp", "tiff", "gif", "bmp").
QByteArray encode_qt(const QImage& image, const char* format);

// `image` as a GIF (Qt writes none): a 3-3-2 palette, uncompressed LZW.
QByteArray encode_gif(const QImage& image);

// A 16-bit grey PNG of `w` × `h` whose pixel (x, y) is value(x, y), with a
// density of `dpi`.
QByteArray grey16_png(int w, int h, std::uint16_t (*value)(int x, int y), int dpi);

// `image` as HEIC ("hevc") or AVIF ("av1"), with `exif` (a TIFF structure) as
// its Exif item when not empty; nothing when this libheif has no encoder for
// that format.
std::optional<QByteArray> encode_heif(const QImage& image, const char* codec, const QByteArray& exif = {});

// A DNG of `w` × `h` 16-bit samples in an RGGB mosaic of the colour pattern
// (each sample the pattern's channel scaled to 12 bits). With `preview`, that
// JPEG is IFD0's image (a reduced-size preview) and the raw data a SubIFD.
QByteArray make_dng(int w, int h, const QByteArray& preview = {});

}  // namespace plx_test
