#pragma once
// Images made in code for the hashing tests and benchmarks: deterministic
// pixel patterns, JPEG and PNG files, and EXIF blocks laid out byte by byte
// so that a test can point any offset anywhere.

#include "engine/hashes/grey_image.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

namespace plx_test {

enum class Pattern {
    Flat,        // every pixel `seed % 256`
    Gradient,    // left dark to right bright, with a vertical ripple
    Checker,     // 16-pixel squares
    Photo,       // smooth shapes, texture and noise, different per seed
};

// A grey pattern of w × h, the same bytes on every machine.
plx_hashing::GreyImage grey_pattern(Pattern pattern, int w, int h, std::uint32_t seed = 1);
// The same pattern in colour (RGB888): each channel a shifted copy.
QImage colour_pattern(Pattern pattern, int w, int h, std::uint32_t seed = 1);
QImage to_qimage(const plx_hashing::GreyImage& grey);

QByteArray encode_jpeg(const QImage& image, int quality = 90);
QByteArray encode_png(const QImage& image);
// CMYK JPEG through libjpeg (which writes an Adobe marker: channels inverted).
QByteArray encode_cmyk_jpeg(int w, int h, const std::uint8_t cmyk[4]);

// The JPEG with an APP1 "Exif\0\0" segment holding `tiff` right after its SOI.
QByteArray with_exif(const QByteArray& jpeg, const QByteArray& tiff);
// The JPEG with the units and densities of its JFIF segment replaced.
QByteArray with_jfif_density(QByteArray jpeg, int unit, int x, int y);

// The PNG with its header's size replaced (and its checksum made right).
QByteArray with_png_size(QByteArray png, std::uint32_t width, std::uint32_t height);

// A TIFF structure with a first and an optional second directory. Values of
// more than four bytes go to a data area after their directory.
class TiffBuilder {
public:
    explicit TiffBuilder(bool little_endian = true) : little_(little_endian) {}
    TiffBuilder& ascii(int ifd, std::uint16_t tag, const QByteArray& text);   // NUL added
    TiffBuilder& shorts(int ifd, std::uint16_t tag, std::uint16_t value);
    TiffBuilder& longs(int ifd, std::uint16_t tag, std::uint32_t value);
    TiffBuilder& rational(int ifd, std::uint16_t tag, std::uint32_t num, std::uint32_t den);
    // Appends `jpeg` after everything and points tags 513 and 514 of the second
    // directory at it.
    TiffBuilder& thumbnail(const QByteArray& jpeg);
    QByteArray build() const;
    // Where the thumbnail starts in the built block.
    std::uint32_t thumbnail_offset() const;

    QByteArray u16(std::uint16_t v) const;
    QByteArray u32(std::uint32_t v) const;

private:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        QByteArray value;
    };
    std::vector<Entry> ifd_[2];
    QByteArray thumb_;
    bool little_;
};

}  // namespace plx_test
