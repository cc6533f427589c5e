/*
 * Reads a few values from a TIFF structure held in memory, and can rewrite one. The lookups build
 * a Reader, which fixes the byte order, take the first directory's offset from position 4, and let
 * directory() check the count and entries before find() and the value reads use them. u16(), u32()
 * and find() check no bounds themselves, so that order must be kept. The thumbnail lookup goes on
 * to the second directory; reading and rewriting the orientation share one lookup and so accept
 * the same entries.
 */
#include "engine/decode/exif_block.h"

#include <cstdint>

namespace plx_hashing {
namespace {

constexpr std::uint16_t TAG_THUMB_OFFSET = 513;
constexpr std::uint16_t TAG_THUMB_LENGTH = 514;
constexpr std::uint16_t TAG_X_RESOLUTION = 282;
constexpr std::uint16_t TAG_Y_RESOLUTION = 283;
constexpr std::uint16_t TAG_RESOLUTION_UNIT = 296;
constexpr std::uint16_t TAG_ORIENTATION = 274;
constexpr std::uint16_t TYPE_SHORT = 3;
constexpr std::uint16_t TYPE_LONG = 4;
constexpr std::uint16_t TYPE_RATIONAL = 5;

// Does not own the bytes. Positions count from the start of the TIFF part, not from a leading Exif
// mark.
struct Reader {
    QByteArrayView data;
    bool little = false;

    // Whether n bytes fit at pos (never overflows: pos and n are at most 2^32).
    bool fits(std::int64_t pos, std::int64_t n) const { return pos >= 0 && n >= 0 && n <= data.size() - pos; }

    std::uint16_t u16(std::int64_t pos) const {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
        return little ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
    }
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // land in the sign bit.
    std::uint32_t u32(std::int64_t pos) const {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data() + pos);
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }

    // The directory at `offset`: its entry count, when its count and all its
    // entries lie inside the data.
    std::optional<int> directory(std::int64_t offset) const {
        if (!fits(offset, 2)) return std::nullopt;
        const int count = u16(offset);
        // Entries of 12 bytes follow the 2-byte count: with 3 entries, a directory at offset 8 has
        // them in bytes 10 to 45.
        if (!fits(offset + 2, std::int64_t(count) * 12)) return std::nullopt;
        return count;
    }

    // Position of the first entry with `tag` in the directory at `offset`.
    std::optional<std::int64_t> find(std::int64_t offset, int count, std::uint16_t tag) const {
        for (int i = 0; i < count; ++i) {
            const std::int64_t at = offset + 2 + std::int64_t(i) * 12;
            if (u16(at) == tag) return at;
        }
        return std::nullopt;
    }

    // A single number of a SHORT, LONG or RATIONAL entry.
    std::optional<double> number(std::int64_t entry) const {
        const std::uint16_t type = u16(entry + 2);
        if (u32(entry + 4) < 1) return std::nullopt;
        if (type == TYPE_SHORT) return double(u16(entry + 8));
        if (type == TYPE_LONG) return double(u32(entry + 8));
        if (type != TYPE_RATIONAL) return std::nullopt;
        // A rational takes 8 bytes, too many for the value field, which holds its offset instead;
        // 720000 over 10000 gives 72.
        const std::int64_t at = u32(entry + 8);
        if (!fits(at, 8)) return std::nullopt;
        const std::uint32_t den = u32(at + 4);
        if (den == 0) return std::nullopt;
        return double(u32(at)) / double(den);
    }
};

std::optional<Reader> reader_for(QByteArrayView tiff) {
    // This minimum lets callers read the first directory's offset at position 4 without a check of
    // their own.
    if (tiff.size() < 8) return std::nullopt;
    return Reader{tiff, tiff.startsWith("II")};
}

}  // namespace

QByteArrayView exif_tiff_part(QByteArrayView block) {
    static constexpr char mark[] = {'E', 'x', 'i', 'f', '\0', '\0'};
    if (block.startsWith(QByteArrayView(mark, 6))) return block.sliced(6);
    return block;
}

std::optional<ByteRange> exif_thumbnail_range(QByteArrayView tiff) {
    const auto r = reader_for(tiff);
    if (!r) return std::nullopt;
    const std::int64_t first = r->u32(4);
    const auto first_count = r->directory(first);
    if (!first_count) return std::nullopt;
    // The next directory's offset follows the last entry; 0 there means no further directory.
    const std::int64_t next_at = first + 2 + std::int64_t(*first_count) * 12;
    if (!r->fits(next_at, 4)) return std::nullopt;
    const std::int64_t second = r->u32(next_at);
    if (second == 0) return std::nullopt;
    const auto second_count = r->directory(second);
    if (!second_count) return std::nullopt;
    const auto offset_entry = r->find(second, *second_count, TAG_THUMB_OFFSET);
    const auto length_entry = r->find(second, *second_count, TAG_THUMB_LENGTH);
    if (!offset_entry || !length_entry) return std::nullopt;
    const std::int64_t offset = r->u32(*offset_entry + 8);
    const std::int64_t length = r->u32(*length_entry + 8);
    // In a part of 1000 bytes, offset 900 with length 101 is refused, as only 100 remain.
    if (offset == 0 || length == 0 || !r->fits(offset, length)) return std::nullopt;
    return ByteRange{qsizetype(offset), qsizetype(length)};
}

std::optional<std::pair<double, double>> exif_resolution_dpi(QByteArrayView tiff) {
    const auto r = reader_for(tiff);
    if (!r) return std::nullopt;
    const std::int64_t first = r->u32(4);
    const auto count = r->directory(first);
    if (!count) return std::nullopt;
    const auto x_entry = r->find(first, *count, TAG_X_RESOLUTION);
    if (!x_entry) return std::nullopt;
    const auto x = r->number(*x_entry);
    if (!x) return std::nullopt;
    std::optional<double> y = x;
    // A YResolution that is present but unreadable discards the result; only a missing one falls
    // back to x.
    if (const auto y_entry = r->find(first, *count, TAG_Y_RESOLUTION)) y = r->number(*y_entry);
    if (!y) return std::nullopt;
    double unit = 2;
    // A missing unit stays 2, while an unreadable one becomes 0 and ends in no result.
    if (const auto unit_entry = r->find(first, *count, TAG_RESOLUTION_UNIT)) unit = r->number(*unit_entry).value_or(0);
    if (unit == 2) return std::pair{*x, *y};
    // 100 dots per centimetre become 254 per inch.
    if (unit == 3) return std::pair{*x * 2.54, *y * 2.54};
    return std::nullopt;
}

namespace {

// The orientation entry of the first directory, when it holds a number.
std::optional<std::int64_t> orientation_entry(const Reader& r) {
    const std::int64_t first = r.u32(4);
    const auto count = r.directory(first);
    if (!count) return std::nullopt;
    const auto entry = r.find(first, *count, TAG_ORIENTATION);
    if (!entry || r.u32(*entry + 4) < 1) return std::nullopt;
    const std::uint16_t type = r.u16(*entry + 2);
    if (type != TYPE_SHORT && type != TYPE_LONG) return std::nullopt;
    return entry;
}

}  // namespace

std::optional<std::uint32_t> exif_orientation(QByteArrayView tiff) {
    const auto r = reader_for(tiff);
    if (!r) return std::nullopt;
    const auto entry = orientation_entry(*r);
    if (!entry) return std::nullopt;
    return r->u16(*entry + 2) == TYPE_SHORT ? r->u16(*entry + 8) : r->u32(*entry + 8);
}

QByteArray exif_upright(QByteArray block) {
    const qsizetype skip = block.size() - exif_tiff_part(block).size();
    const auto r = reader_for(QByteArrayView(block).sliced(skip));
    if (!r) return block;
    const auto entry = orientation_entry(*r);
    if (!entry) return block;
    // A SHORT sits in the first two bytes of the value field, a LONG fills it.
    const bool is_short = r->u16(*entry + 2) == TYPE_SHORT;
    // Positions in r count from the TIFF part, so skip is added back. data() may detach a shared
    // array and move its bytes, which is why the type is read through r first and only the copied
    // flag r->little is used afterwards.
    char* value = block.data() + skip + *entry + 8;
    value[0] = value[1] = value[2] = value[3] = 0;
    // Index of the value's lowest byte: a big-endian SHORT 00 01 has it at 1, a LONG 00 00 00 01
    // at 3, and little-endian order puts it at 0.
    const int one_at = r->little ? 0 : (is_short ? 1 : 3);
    value[one_at] = 1;
    return block;
}

}  // namespace plx_hashing
