#pragma once
// Image files made in code for the grouping tests and benchmarks: JPEG,
// WebP, TIFF and HEIF photos carrying an EXIF block, and animations (GIF,
// APNG, WebP, FLI) of a chosen number of frames.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace plx_test {

struct ExifSpec {
    QByteArray date;    // DateTimeOriginal of the EXIF directory; empty: none
    QByteArray subsec;  // SubSecTimeOriginal; empty: none
    std::optional<QByteArray> make = {};
    std::optional<QByteArray> model = {};
    QByteArray main_datetime = {};  // DateTime of the first directory; empty: none
    bool little = true;
};

// The EXIF block: a TIFF structure with the given fields.
QByteArray exif_block(const ExifSpec& spec);

// A small JPEG (pixels varying with `seed`) with `block` as its APP1 "Exif"
// segment after an APP0 segment; no APP1 when `block` is empty.
QByteArray jpeg_with_exif(const QByteArray& block, int seed = 0);
// A still WebP with `block` as its EXIF chunk (prefixed "Exif\0\0" when asked).
QByteArray webp_with_exif(const QByteArray& block, bool exif_prefix = false);
// A HEIF (HEVC) or AVIF image with `block` as its EXIF item; empty when this
// libheif cannot encode.
QByteArray heif_with_exif(const QByteArray& block, bool avif = false);
// A HEIF holding `images` top-level images; empty when it cannot encode.
QByteArray heif_images(int images);

// Animations of `frames` frames (1: a still).
QByteArray gif_frames(int frames, int seed = 0);
QByteArray apng_frames(int frames);
QByteArray webp_frames(int frames);
QByteArray fli_frames(int frames);

}  // namespace plx_test
