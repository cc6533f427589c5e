/*
 * Makes the test images and files: pixel patterns, encoded JPEG and PNG bytes, edits to their
 * headers, and TIFF blocks. Patterns come from integer arithmetic on position, size and seed, so
 * the same arguments give the same pixels. The header edits take finished files and overwrite or
 * insert bytes at positions fixed by the formats. TiffBuilder collects entries first and works out
 * offsets only in build, which lays out the block in one pass and writes it in a second.
 */
#include "image_fixtures.h"

#include <QBuffer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace plx_test {
namespace {

std::uint8_t clamp8(long v) { return std::uint8_t(std::clamp(v, 0L, 255L)); }

// Spreads nearby inputs over all 32 bits; the unsigned products wrap by definition, so the result
// does not depend on the platform. Zero stays zero.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

struct Blob {
    long cx, cy, r, amp;
};

std::vector<Blob> blobs_for(int w, int h, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761U + 12345U;
    // Every call moves the state on, so the order of draws below is part of the pattern: swapping
    // two of them changes the Photo images. The low 8 bits are dropped, leaving 0 to 16777215.
    const auto next = [&] {
        state = state * 1664525U + 1013904223U;
        return long(state >> 8);
    };
    std::vector<Blob> out;
    for (int i = 0; i < 6; ++i) {
        Blob b;
        b.cx = next() % std::max(w, 1);
        b.cy = next() % std::max(h, 1);
        // For a width of 100 the radius is 10 plus 0 to 25. The lower bound of 2 keeps r2 in
        // pattern_value from being zero on tiny images.
        b.r = std::max(2L, long(w) / 10 + next() % (long(w) / 4 + 1));
        // Ranges from −70 to 109, so a blob can darken as well as brighten.
        b.amp = next() % 180 - 70;
        out.push_back(b);
    }
    return out;
}

std::uint8_t pattern_value(Pattern p, int x, int y, int w, int h, std::uint32_t seed, const std::vector<Blob>& blobs) {
    switch (p) {
    case Pattern::Flat: return std::uint8_t(seed % 256);
    // With w = 101, x = 50 and y = 8 this is 28 + 100 + 6 = 134. The ripple climbs by 3 every 4
    // rows and starts again after 20; w − 1 is raised to 1 for a single column.
    case Pattern::Gradient: return clamp8(28 + long(x) * 200 / std::max(1, w - 1) + ((y / 4) % 5) * 3);
    case Pattern::Checker: return ((x / 16 + y / 16) % 2) ? 220 : 35;
    case Pattern::Photo: {
        long v = 90 + long(x) * 60 / std::max(1, w) + long(y) * 40 / std::max(1, h);
        for (const Blob& b : blobs) {
            const long dx = x - b.cx, dy = y - b.cy, r2 = b.r * b.r, d2 = dx * dx + dy * dy;
            // Adds the full amp at the centre and falls to nothing at the rim: with r = 10 and amp
            // = 100, a pixel 5 away gets 100 × 75 / 100 = 75.
            if (d2 < r2) v += b.amp * (r2 - d2) / r2;
        }
        // At width 200 the stripes are 5 wide and repeat every 40; the lower bounds keep 2 in 8 on
        // small images.
        if ((x + 2 * y) % std::max(8, w / 5) < std::max(2, w / 40)) v += 35;   // a band of stripes
        // Noise of −12 to 12 that depends on position and seed alone, so pixels may be computed in
        // any order.
        v += long(mix(std::uint32_t(x) * 73856093U ^ std::uint32_t(y) * 19349663U ^ seed) % 25) - 12;
        return clamp8(v);
    }
    }
    return 0;
}

}  // namespace

plx_hashing::GreyImage grey_pattern(Pattern pattern, int w, int h, std::uint32_t seed) {
    plx_hashing::GreyImage out(w, h);
    const auto blobs = blobs_for(w, h, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.row(y)[x] = pattern_value(pattern, x, y, w, h, seed, blobs);
    return out;
}

QImage colour_pattern(Pattern pattern, int w, int h, std::uint32_t seed) {
    QImage out(w, h, QImage::Format_RGB888);
    const auto blobs = blobs_for(w, h, seed);
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const long v = pattern_value(pattern, x, y, w, h, seed, blobs);
            row[3 * x] = clamp8(v + 25);
            row[3 * x + 1] = clamp8(v);
            // Blue runs against the other two channels: v = 100 at x = 0 gives 125, 100, 180.
            row[3 * x + 2] = clamp8(230 - v / 2 - (x * 40) / std::max(1, w));
        }
    }
    return out;
}

QImage to_qimage(const plx_hashing::GreyImage& grey) {
    QImage out(grey.width, grey.height, QImage::Format_Grayscale8);
    // Copied line by line because QImage pads its lines to a multiple of four bytes: a width of 5
    // takes 8.
    for (int y = 0; y < grey.height; ++y) std::memcpy(out.scanLine(y), grey.row(y), std::size_t(grey.width));
    return out;
}

QByteArray encode_jpeg(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return out;
}

QByteArray encode_png(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray encode_cmyk_jpeg(int w, int h, const std::uint8_t cmyk[4]) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long mem_size = 0;
    // With a null pointer and size 0, libjpeg allocates the output itself; the caller owns it and
    // releases it with free.
    jpeg_mem_dest(&c, &mem, &mem_size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set before; the quality comes after, or
    // the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(w) * 4);
    // One line is filled once and written for every row, which makes a single flat colour.
    for (int x = 0; x < w; ++x) std::memcpy(&row[std::size_t(x) * 4], cmyk, 4);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Only now are mem and mem_size final, so the copy has to wait for this call.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(mem_size));
    std::free(mem);
    return out;
}

QByteArray with_exif(const QByteArray& jpeg, const QByteArray& tiff) {
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker. A TIFF of 100 bytes gives 6
    // + 100 + 2 = 108. The field has 16 bits, so `tiff` may be at most 65527 bytes.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray with_jfif_density(QByteArray jpeg, int unit, int x, int y) {
    // After the five bytes of the mark come two of version, then the unit at 7 and the densities,
    // high byte first: 300 is stored as 01 2C. A JPEG without the mark comes back unchanged.
    const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
    if (at < 0) return jpeg;
    jpeg[at + 7] = char(unit);
    jpeg[at + 8] = char(x >> 8);
    jpeg[at + 9] = char(x & 0xFF);
    jpeg[at + 10] = char(y >> 8);
    jpeg[at + 11] = char(y & 0xFF);
    return jpeg;
}

QByteArray with_png_size(QByteArray png, std::uint32_t width, std::uint32_t height) {
    // Signature (8), length (4), "IHDR", width and height at 16 and 20, CRC at 29.
    const auto put = [&](qsizetype at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    std::uint32_t crc = 0xFFFFFFFFU;
    // The checksum covers the chunk type and its 13 data bytes, 12 to 28, so both sizes must be in
    // place before it is computed. The pixel data stays as it was.
    for (qsizetype i = 12; i < 29; ++i) {
        crc ^= std::uint8_t(png[i]);
        // 0U − (crc & 1U) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only then.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    put(29, ~crc);
    return png;
}

QByteArray TiffBuilder::u16(std::uint16_t v) const {
    const char b[2] = {char(little_ ? v & 0xFF : v >> 8), char(little_ ? v >> 8 : v & 0xFF)};
    return QByteArray(b, 2);
}

QByteArray TiffBuilder::u32(std::uint32_t v) const {
    return little_ ? u16(std::uint16_t(v & 0xFFFF)) + u16(std::uint16_t(v >> 16))
                   : u16(std::uint16_t(v >> 16)) + u16(std::uint16_t(v & 0xFFFF));
}

TiffBuilder& TiffBuilder::ascii(int ifd, std::uint16_t tag, const QByteArray& text) {
    // The count includes the added NUL: "ACME" counts 5 and so no longer fits into the entry.
    // Entries keep the order of the calls, as nothing sorts them.
    ifd_[ifd].push_back({tag, 2, std::uint32_t(text.size() + 1), text + QByteArray(1, '\0')});
    return *this;
}

TiffBuilder& TiffBuilder::shorts(int ifd, std::uint16_t tag, std::uint16_t value) {
    ifd_[ifd].push_back({tag, 3, 1, u16(value)});
    return *this;
}

TiffBuilder& TiffBuilder::longs(int ifd, std::uint16_t tag, std::uint32_t value) {
    ifd_[ifd].push_back({tag, 4, 1, u32(value)});
    return *this;
}

TiffBuilder& TiffBuilder::rational(int ifd, std::uint16_t tag, std::uint32_t num, std::uint32_t den) {
    ifd_[ifd].push_back({tag, 5, 1, u32(num) + u32(den)});
    return *this;
}

TiffBuilder& TiffBuilder::thumbnail(const QByteArray& jpeg) {
    thumb_ = jpeg;
    return *this;
}

namespace {
std::uint32_t data_size(const std::vector<QByteArray>& values) {
    std::uint32_t n = 0;
    for (const auto& v : values)
        if (v.size() > 4) n += std::uint32_t(v.size() + (v.size() & 1));
    return n;
}
}  // namespace

// Works because build puts the thumbnail last; each call builds the whole block again.
std::uint32_t TiffBuilder::thumbnail_offset() const { return std::uint32_t(build().size() - thumb_.size()); }

QByteArray TiffBuilder::build() const {
    // Works on copies, so calling build again does not add tags 513 and 514 twice.
    std::vector<Entry> dirs[2] = {ifd_[0], ifd_[1]};
    const bool has_second = !dirs[1].empty() || !thumb_.isEmpty();
    if (!thumb_.isEmpty()) {
        dirs[1].push_back({513, 4, 1, u32(0)});   // patched below
        dirs[1].push_back({514, 4, 1, u32(std::uint32_t(thumb_.size()))});
    }
    std::uint32_t at[2], data_at[2];
    std::uint32_t pos = 8;
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && !has_second) break;
        std::vector<QByteArray> values;
        for (const auto& e : dirs[i]) values.push_back(e.value);
        at[i] = pos;
        // Two bytes of entry count, 12 per entry and 4 for the link: a directory at 8 with two
        // entries has its data at 38.
        data_at[i] = pos + 2 + 12 * std::uint32_t(dirs[i].size()) + 4;
        pos = data_at[i] + data_size(values);
    }
    const std::uint32_t thumb_at = pos;
    // The thumbnail's place is known only after both directories are laid out. The placeholder is
    // four bytes as well, so filling it in moves nothing.
    for (auto& e : dirs[1])
        if (e.tag == 513) e.value = u32(thumb_at);

    QByteArray out = little_ ? QByteArray("II") : QByteArray("MM");
    out += u16(42) + u32(8);
    for (int i = 0; i < 2; ++i) {
        if (i == 1 && !has_second) break;
        out += u16(std::uint16_t(dirs[i].size()));
        QByteArray data;
        for (const auto& e : dirs[i]) {
            out += u16(e.tag) + u16(e.type) + u32(e.count);
            if (e.value.size() <= 4) {
                // Short values stand at the front of the field in either byte order: a big-endian
                // 3 is written 00 03 00 00.
                out += e.value + QByteArray(4 - e.value.size(), '\0');
            } else {
                // Taken before the value is appended, so data.size() is where this value will
                // start.
                out += u32(data_at[i] + std::uint32_t(data.size()));
                data += e.value;
                if (data.size() & 1) data += '\0';
            }
        }
        // The first directory links to the second if there is one; zero ends the chain.
        out += u32(i == 0 && has_second ? at[1] : 0);
        out += data;
    }
    return out + thumb_;
}

}  // namespace plx_test
