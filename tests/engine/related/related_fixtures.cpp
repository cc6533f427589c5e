/*
 * Builds photo files and EXIF blocks byte by byte in memory, so that tests control each tag,
 * offset and byte order. The field helpers turn numbers into TIFF fields, which build_tiff_gps
 * lays out as up to three directories followed by one shared data area. The DNG and EXIF builders
 * supply field lists to it, and png_with_exif wraps a finished block in a PNG chunk. Fields hold
 * bytes that are already encoded, so the same byte order must be passed to the field helpers and
 * to build_tiff_gps.
 */
#include "related_fixtures.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>

namespace plx_test {

namespace {

QByteArray u16_bytes(std::uint16_t v, bool little) {
    QByteArray b(2, 0);
    b[little ? 0 : 1] = char(v & 0xff);
    b[little ? 1 : 0] = char(v >> 8);
    return b;
}
QByteArray u32_bytes(std::uint32_t v, bool little) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// Bitwise CRC-32 in the form PNG chunks use: least significant bit first, starting from all ones
// and complemented at the end.
std::uint32_t crc32_of(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace

QByteArray build_tiff_gps(bool little, const std::vector<TiffField>& first_in, const std::vector<TiffField>& exif,
                          const std::vector<TiffField>& gps) {
    // A directory takes 2 bytes for the entry count, 12 for each entry and 4 for the offset of the
    // next directory. Two entries make 30 bytes.
    const auto dir_size = [](std::size_t n) { return std::uint32_t(2 + 12 * n + 4); };
    // The pointer entries must be counted before any offset is worked out, because each one pushes
    // everything after the first directory back by 12 bytes.
    const std::size_t first_count = first_in.size() + (exif.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    const std::uint32_t first_at = 8;
    const std::uint32_t exif_at = first_at + dir_size(first_count);
    const std::uint32_t gps_at = exif_at + (exif.empty() ? 0 : dir_size(exif.size()));
    std::uint32_t data_at = gps_at + (gps.empty() ? 0 : dir_size(gps.size()));

    std::vector<TiffField> first = first_in;
    if (!exif.empty()) first.push_back({34665, 4, 1, u32_bytes(exif_at, little)});
    if (!gps.empty()) first.push_back({34853, 4, 1, u32_bytes(gps_at, little)});
    // TIFF wants entries in ascending tag order, and the pointers were appended last. Only this
    // directory is sorted; the EXIF and GPS fields are written in the order given.
    std::stable_sort(first.begin(), first.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });

    QByteArray data;
    // Each call also appends its long values to the shared data area, so the offsets it writes
    // depend on the calls made before it.
    const auto directory = [&](const std::vector<TiffField>& fields) {
        QByteArray d = u16_bytes(std::uint16_t(fields.size()), little);
        for (const auto& f : fields) {
            d += u16_bytes(f.tag, little) + u16_bytes(f.type, little) + u32_bytes(f.count, little);
            if (f.value.size() > 4) {
                // A preset offset is written as it stands and the field's bytes are not stored,
                // which lets a test point an entry anywhere.
                d += u32_bytes(f.offset.value_or(data_at + std::uint32_t(data.size())), little);
                if (!f.offset) {
                    data += f.value;
                    // Padding to an even length keeps the next value on an even offset, as TIFF
                    // asks; data_at is itself even.
                    if (data.size() % 2) data += '\0';
                }
            } else {
                // A value of up to 4 bytes sits in the entry itself, at the start of the slot in
                // either byte order.
                d += f.value + QByteArray(4 - f.value.size(), '\0');
            }
        }
        return d + u32_bytes(0, little);
    };
    QByteArray out = QByteArray(little ? "II" : "MM") + u16_bytes(42, little) + u32_bytes(first_at, little);
    out += directory(first);
    if (!exif.empty()) out += directory(exif);
    if (!gps.empty()) out += directory(gps);
    return out + data;
}

TiffField tiff_rationals(std::uint16_t tag, const std::vector<std::pair<std::int64_t, std::int64_t>>& values,
                         bool little, bool is_signed) {
    QByteArray bytes;
    for (const auto& [num, den] : values)
        bytes += u32_bytes(std::uint32_t(num), little) + u32_bytes(std::uint32_t(den), little);
    return {tag, std::uint16_t(is_signed ? 10 : 5), std::uint32_t(values.size()), bytes};
}

TiffField tiff_doubles(std::uint16_t tag, const std::vector<double>& values, bool little) {
    QByteArray bytes;
    for (double v : values) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        const QByteArray lo = u32_bytes(std::uint32_t(bits), little), hi = u32_bytes(std::uint32_t(bits >> 32), little);
        // The two halves are swapped as well as the bytes within them, which gives a proper 64-bit
        // value in either order.
        bytes += little ? lo + hi : hi + lo;
    }
    return {tag, 12, std::uint32_t(values.size()), bytes};
}

TiffField tiff_raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, const QByteArray& bytes) {
    return {tag, type, count, bytes};
}

std::vector<TiffField> gps_position(double lat, double lon, bool little) {
    // The sign is dropped here and carried by the reference letter alone. For 179.999 this gives
    // 179/1, 59/1 and 564000/10000, that is 56.4 seconds.
    const auto dms = [&](std::uint16_t tag, double v) {
        const double a = std::abs(v);
        const auto deg = std::int64_t(std::floor(a));
        const auto min = std::int64_t(std::floor((a - double(deg)) * 60.0));
        const auto sec = std::int64_t(std::llround(((a - double(deg)) * 60.0 - double(min)) * 60.0 * 10000.0));
        return tiff_rationals(tag, {{deg, 1}, {min, 1}, {sec, 10000}}, little);
    };
    return {tiff_ascii(1, lat < 0 ? "S" : "N"), dms(2, lat), tiff_ascii(3, lon < 0 ? "W" : "E"), dms(4, lon)};
}

QByteArray exif_with_gps(const QByteArray& date, const std::vector<TiffField>& gps, bool little) {
    std::vector<TiffField> exif;
    if (!date.isEmpty()) exif.push_back(tiff_ascii(36867, date));
    return build_tiff_gps(little, {tiff_long(256, 16, little), tiff_ascii(271, "Test")}, exif, gps);
}

QByteArray dng_with_date(const QByteArray& date) {
    const bool le = true;
    const auto short_of = [&](std::uint16_t tag, std::uint16_t v) { return TiffField{tag, 3, 1, u16_bytes(v, le)}; };
    std::vector<TiffField> first = {
        tiff_long(254, 0, le),          short_of(256, 8),  short_of(257, 8),
        short_of(258, 8),               short_of(259, 1),  short_of(262, 1),
        tiff_ascii(271, "Testcam"),     tiff_ascii(272, "D1"),
        tiff_long(273, 0, le),          short_of(277, 1),  short_of(278, 8),
        tiff_long(279, 64, le),         tiff_raw(50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)),
        tiff_ascii(50708, "Testcam D1"),
    };
    QByteArray out = build_tiff_gps(le, first, date.isEmpty() ? std::vector<TiffField>{} : std::vector{tiff_ascii(36867, date)}, {});
    // The pixels go at the end; StripOffsets (273) is pointed at them.
    const int count = std::uint8_t(out[8]) | std::uint8_t(out[9]) << 8;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = 10 + 12 * i;
        // The value slot is 8 bytes into the entry. The current size is where the pixels will
        // start, so this must run before they are appended; replacing 4 bytes by 4 leaves the size
        // unchanged.
        if ((std::uint8_t(out[e]) | std::uint8_t(out[e + 1]) << 8) == 273) out.replace(e + 8, 4, u32_bytes(std::uint32_t(out.size()), le));
    }
    // 64 bytes match the strip length declared in tag 279: 8 × 8 pixels of one 8-bit sample.
    for (int i = 0; i < 64; ++i) out += char(i * 4);
    return out;
}

QByteArray png_with_exif(const QByteArray& block) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A chunk starts with its 4-byte length, ahead of the type name, so the new chunk goes in 4
    // bytes before "IEND".
    const qsizetype iend = png.lastIndexOf("IEND") - 4;
    const QByteArray body = "eXIf" + block;
    // The length counts the block alone, while the checksum covers the type name as well. PNG
    // numbers are big-endian whatever order the block uses.
    const QByteArray chunk = u32_bytes(std::uint32_t(block.size()), false) + body + u32_bytes(crc32_of(body), false);
    return png.left(iend) + chunk + png.mid(iend);
}

}  // namespace plx_test
