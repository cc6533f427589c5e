/*
 * Pulls dates, camera names, exposure numbers and GPS tags out of TIFF structures, whether the
 * device starts with one or a raw-photo container wraps it. Control goes from finding the base
 * offset, through the header's byte order, to a directory map from which single tags are decoded.
 * Source bounds each device read, and TiffFile adds the base to the offsets stored in the
 * structure. Malformed parts give empty results, not errors. The date parser at the end is
 * separate: it turns a text into checked numbers and touches no device.
 */
#include "core/tiff_reader.h"
#include "core/text_space.h"

#include "platform/files.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <span>
#include <utility>

namespace plx_const {

namespace {

constexpr qint64 WRAP_SCAN_BYTES = 65536;
// Eight scan windows, 524288 bytes: the box walk reads only 8-byte headers, so it can afford to
// range further than a search through the bytes.
constexpr qint64 BOX_WALK_BYTES = 8 * WRAP_SCAN_BYTES;
constexpr int BOX_MAX_DEPTH = 4;
constexpr int TIFF_MAX_ENTRIES = 512;
// Caps what one entry can make the reader allocate, whatever count it claims.
constexpr qint64 TIFF_MAX_VALUE_BYTES = 4096;
constexpr std::array<std::uint16_t, 3> TIFF_MAGICS = {42, 85, 21330};

// Width in bytes of each TIFF field type; 0 for types without a value here.
int type_width(std::uint16_t type) {
    // Indexed by type number: type 3 takes 2 bytes, type 5 (two 32-bit halves) takes 8. A type of
    // 13 or more is past the table and gets 0, which raw_value() refuses.
    static constexpr std::array<int, 13> widths = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < widths.size() ? widths[type] : 0;
}

// The device and its size. Reads give up to `n` bytes at `offset`: fewer at
// the end, none outside; `n` is always one of this file's small bounds.
struct Source {
    // Held by reference, and each read moves its position. Reads therefore never rely on where the
    // last one stopped, but two threads must not share one device.
    QIODevice& dev;
    qint64 size;

    QByteArray read(qint64 offset, qint64 n) const {
        if (offset < 0 || offset >= size) return {};
        // Near the end the request shrinks: offset 95 of 100 with `n` = 16 reads 5 bytes. Callers
        // must compare the size they get with the size they need.
        n = std::min(n, size - offset);
        if (n <= 0 || !dev.seek(offset)) return {};
        QByteArray out(n, Qt::Uninitialized);
        const qint64 got = dev.read(out.data(), n);
        // A device error returns -1, which becomes an empty array here.
        out.truncate(std::max<qint64>(got, 0));
        return out;
    }
};

std::uint32_t be32(const char* p) {
    // Plain char may be signed; without this cast a byte of 0x80 or more would be sign-extended
    // and spoil the higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

// Chosen once from the TIFF header and then used for every number inside that structure. The
// containers around it are read with be32() whatever this says.
struct ByteOrder {
    bool little;
    std::uint16_t u16(const char* p) const {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return little ? std::uint16_t(u[0] | u[1] << 8) : std::uint16_t(u[0] << 8 | u[1]);
    }
    std::uint32_t u32(const char* p) const {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return little ? std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
                            std::uint32_t(u[3]) << 24
                      : be32(p);
    }
    std::uint64_t u64(const char* p) const {
        // Each half is already in the right byte order; only which half comes first is left to
        // settle.
        const std::uint64_t a = u32(p), b = u32(p + 4);
        return little ? b << 32 | a : a << 32 | b;
    }
};

// The offset of the "CMT1" box content (Canon CR3 keeps its first TIFF
// block there), searching "moov" and "uuid" boxes at most 4 levels deep.
std::optional<qint64> walk_boxes(const Source& src, qint64 start, qint64 limit, int depth) {
    qint64 pos = start;
    // Subtracting keeps this right when `pos` starts beyond `limit`, as it does for a "uuid" box
    // too short for its 16 extra bytes: the loop simply does not run.
    while (8 <= limit - pos) {
        const QByteArray header = src.read(pos, 8);
        if (header.size() < 8) return std::nullopt;
        // The size counts the 8 header bytes too, so a box of size 32 at 100 is followed by one at
        // 132. Refusing sizes below 8 also guarantees that the walk moves forward and ends.
        const qint64 box_size = be32(header.constData());
        // Sizes 0 (to the end) and 1 (64-bit size) fall here too.
        if (box_size < 8 || box_size > limit - pos) return std::nullopt;
        const QByteArrayView type(header.constData() + 4, 4);
        if (type == "CMT1") return pos + 8;
        const bool is_uuid = type == "uuid";
        if ((type == "moov" || is_uuid) && depth < BOX_MAX_DEPTH) {
            // A "uuid" box has a 16-byte identifier between its header and its content; "moov" has
            // its children right after the header.
            const qint64 inner = pos + 8 + (is_uuid ? 16 : 0);
            // The child walk is limited to this box. If it finds nothing, or stops at a malformed
            // child, the search goes on with the next sibling.
            if (auto found = walk_boxes(src, inner, pos + box_size, depth + 1)) return found;
        }
        pos += box_size;
    }
    return std::nullopt;
}

using Entry = std::array<char, 12>;
using Directory = std::map<std::uint16_t, Entry>;

// Reads one TIFF structure. Offsets stored in it count from `base`, while `size` is that of the
// whole device. It keeps a reference to the Source, which must outlive it.
struct TiffFile {
    const Source& src;
    qint64 size;
    qint64 base;
    ByteOrder order;

    Directory read_directory(qint64 offset) const {
        // The first 8 bytes are the header, so no directory can start there; this also refuses an
        // offset of 0.
        if (offset < 8 || base + offset >= size - 2) return {};
        const QByteArray count_bytes = src.read(base + offset, 2);
        if (count_bytes.size() < 2) return {};
        const int count = order.u16(count_bytes.constData());
        if (count < 1 || count > TIFF_MAX_ENTRIES) return {};
        const QByteArray raw = src.read(base + offset + 2, qint64(count) * 12);
        // A directory cut off by the end of the device is dropped whole, so its entries are never
        // partly filled.
        if (raw.size() < count * 12) return {};
        Directory dir;
        for (int i = 0; i < count; ++i) {
            Entry e;
            // Entries are copied undecoded: tag in bytes 0-1, type in 2-3, count in 4-7, value or
            // offset in 8-11. Decoding waits until a tag is asked for, so a bad entry does not
            // harm the others.
            std::copy_n(raw.constData() + i * 12, 12, e.begin());
            dir[order.u16(e.data())] = e;   // a later entry with the same tag wins
        }
        return dir;
    }

    // At most one member is set. Both stay empty for a tag that is absent, unreadable or of
    // another type.
    struct Value {
        std::optional<QString> text;
        std::optional<std::uint32_t> number;
    };

    // The bytes are still in the file's byte order, so they need the same TiffFile's `order` to be
    // decoded.
    struct Raw {
        std::uint16_t type;
        std::uint32_t count;
        QByteArray bytes;   // width × count bytes
    };

    // The bytes of an entry's value, or nothing for an unknown type or a
    // value that cannot be read whole within the bounds.
    std::optional<Raw> raw_value(const Entry& entry) const {
        const char* e = entry.data();
        const std::uint16_t type = order.u16(e + 2);
        const std::uint32_t count = order.u32(e + 4);
        const int width = type_width(type);
        if (width == 0) return std::nullopt;
        // The product needs 64 bits: width 8 with a count of 536870912 is 4294967296, which would
        // wrap to 0 in 32 bits and pass for a tiny value.
        const qint64 n = qint64(width) * count;
        // Up to 4 bytes sit in the entry itself, in place of an offset: two 16-bit numbers do, one
        // 8-byte rational does not. A count of 0 also ends here, with empty bytes.
        if (n <= 4) return Raw{type, count, QByteArray(e + 8, n)};
        const qint64 at = order.u32(e + 8);
        if (at < 8 || n > TIFF_MAX_VALUE_BYTES || n > size - base - at) return std::nullopt;
        QByteArray bytes = src.read(base + at, n);
        if (bytes.size() < n) return std::nullopt;
        return Raw{type, count, std::move(bytes)};
    }

    // Decodes only the two forms needed here: ASCII text (type 2) and a single 32-bit number (type
    // 4), the form accepted for pointers to other directories. first_number() handles the other
    // numeric types.
    Value value(const Directory& dir, std::uint16_t tag) const {
        const auto it = dir.find(tag);
        if (it == dir.end()) return {};
        const auto got = raw_value(it->second);
        if (!got) return {};
        const std::uint16_t type = got->type;
        const std::uint32_t count = got->count;
        const QByteArray& raw = got->bytes;
        if (type == 2) {
            // The text ends at its first zero byte, or at the end of the value when there is none.
            const qsizetype end = raw.indexOf('\0');
            const QByteArrayView text = end < 0 ? QByteArrayView(raw) : QByteArrayView(raw).first(end);
            QString out;
            out.reserve(text.size());
            // One replacement character per byte outside ASCII, so a two-byte UTF-8 letter turns
            // into two of them.
            for (char c : text) out.append(static_cast<unsigned char>(c) < 128 ? QChar(c) : QChar(0xFFFD));
            return {.text = out};
        }
        if (type == 4 && count == 1) return {.number = order.u32(raw.constData())};
        return {};
    }
};

// Narrower than is_text_space(), but enough here: value() only yields ASCII and U+FFFD, so no
// wider space can occur.
bool is_ascii_space(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 9 && u <= 13) || (u >= 0x1c && u <= 0x1f);
}

QString strip_ascii_space(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && is_ascii_space(s[a])) ++a;
    while (b > a && is_ascii_space(s[b - 1])) --b;
    return s.mid(a, b - a);
}

}  // namespace

// Finds where the TIFF structure starts, going by the first bytes of the device. It does not check
// the header at that place; header_order() does so when the fields are read.
std::optional<qint64> _wrapped_tiff_base(QIODevice& dev, qint64 size) {
    const Source src{dev, size};
    const QByteArray head = src.read(0, 16);
    if (head.size() < 16) return std::nullopt;
    std::optional<qint64> base;
    if (head.startsWith("II") || head.startsWith("MM")) {
        base = 0;
    } else if (head.startsWith("FUJIFILM")) {
        // Two big-endian numbers, the position and length of an embedded JPEG. The TIFF structure
        // follows that JPEG's "Exif" marker.
        const QByteArray where = src.read(84, 8);
        if (where.size() < 8) return std::nullopt;
        const qint64 jpeg_at = be32(where.constData());
        const qint64 jpeg_len = be32(where.constData() + 4);
        if (jpeg_at <= 0 || jpeg_at >= size) return std::nullopt;
        // A length of 0 is taken as unknown and gets the full scan window.
        const qint64 n = jpeg_len == 0 ? WRAP_SCAN_BYTES : std::min(jpeg_len, WRAP_SCAN_BYTES);
        // The length is given because the marker holds zero bytes, which would end an ordinary
        // literal. With the JPEG at 160 and the marker 6 bytes into it, the base is 160 + 6 + 6 =
        // 172.
        const qsizetype at = src.read(jpeg_at, n).indexOf(QByteArrayView("Exif\0\0", 6));
        if (at < 0) return std::nullopt;
        base = jpeg_at + at + 6;
    } else if (head.startsWith(QByteArrayView("\0MRM", 4))) {
        const qsizetype at = src.read(0, WRAP_SCAN_BYTES).indexOf(QByteArrayView("\0TTW", 4));
        if (at < 0) return std::nullopt;
        // Skips the 4 marker bytes and the 4 bytes after them.
        base = at + 8;
    } else if (head.mid(4, 4) == "ftyp") {
        base = walk_boxes(src, 0, std::min(size, BOX_WALK_BYTES), 0);
    }
    // At least 8 bytes must follow the base, enough for a TIFF header.
    if (!base || *base > size - 8) return std::nullopt;
    return base;
}

namespace {

// The byte order of the TIFF header at the start of `header` (8 bytes), or
// nothing when it is no TIFF header.
std::optional<ByteOrder> header_order(const QByteArray& header) {
    if (header.size() < 8) return std::nullopt;
    ByteOrder order{};
    if (header.startsWith("II"))
        order.little = true;
    else if (header.startsWith("MM"))
        order.little = false;
    else
        return std::nullopt;
    // The magic number can only be read once the byte order is known.
    const std::uint16_t magic = order.u16(header.constData() + 2);
    if (std::find(TIFF_MAGICS.begin(), TIFF_MAGICS.end(), magic) == TIFF_MAGICS.end()) return std::nullopt;
    return order;
}

using DateSource = std::pair<const Directory*, std::uint16_t>;

// The first of the sources that holds a non-empty text, trimmed; nothing
// when that text is only white space.
std::optional<QString> first_date(const TiffFile& tiff, std::span<const DateSource> sources) {
    // A missing or empty text passes on to the next source, but one of only white space ends the
    // search. The order of the sources is thus the order of preference.
    for (const auto& [dir, tag] : sources) {
        const auto text = tiff.value(*dir, tag).text;
        if (text && !text->isEmpty()) {
            const QString trimmed = strip_ascii_space(*text);
            if (trimmed.isEmpty()) return std::nullopt;
            return trimmed;
        }
    }
    return std::nullopt;
}

// The four values of the TIFF structure at `base`. With `exif_original_only`
// the date is DateTimeOriginal of the EXIF directory alone.
std::optional<TiffExif> read_fields(QIODevice& dev, qint64 size, std::optional<qint64> base,
                                    bool exif_original_only) {
    // Lets callers pass the result of _wrapped_tiff_base() straight in, found or not.
    if (!base) return std::nullopt;
    const Source src{dev, size};
    const QByteArray header = src.read(*base, 8);
    const auto order = header_order(header);
    if (!order) return std::nullopt;

    const TiffFile tiff{src, size, *base, *order};
    const Directory first = tiff.read_directory(order->u32(header.constData() + 4));
    if (first.empty()) return std::nullopt;
    Directory exif;
    // Without a readable EXIF directory the map stays empty and lookups in it find nothing; the
    // fields of the first directory are still returned.
    if (const auto at = tiff.value(first, EXIF_IFD_TAG).number) exif = tiff.read_directory(*at);

    TiffExif out;
    const DateSource date_sources[] = {
        {&exif, TAG_DATETIME_ORIGINAL}, {&first, TAG_DATETIME_ORIGINAL}, {&first, TAG_DATETIME}};
    // The EXIF directory's source comes first in the table, so a span of one leaves only that.
    out.dt = first_date(tiff, std::span(date_sources).first(exif_original_only ? 1 : 3));
    out.subsec = tiff.value(exif, TAG_SUBSEC_ORIGINAL).text;
    out.make = tiff.value(first, TAG_MAKE).text;
    out.model = tiff.value(first, TAG_MODEL).text;
    return out;
}

}  // namespace

namespace {

// An entry's value as the GPS directory's readers want it: bytes for texts
// and byte strings, numbers for everything else.
TiffValue typed_value(ByteOrder order, const TiffFile::Raw& raw) {
    // Text is cut at its first zero byte but otherwise kept as raw bytes, without the ASCII
    // replacement that value() does.
    if (raw.type == 2) {
        const qsizetype end = raw.bytes.indexOf('\0');
        return end < 0 ? raw.bytes : raw.bytes.left(end);
    }
    if (raw.type == 1 || raw.type == 7) return raw.bytes;
    // Not 0 here: raw_value() has already refused types without a width, so each step below stays
    // inside the bytes it read.
    const int width = type_width(raw.type);
    std::vector<TiffNumber> numbers;
    // raw_value read exactly width × count bytes, at most TIFF_MAX_VALUE_BYTES.
    numbers.reserve(raw.count);
    for (std::uint32_t i = 0; i < raw.count; ++i) {
        const char* v = raw.bytes.constData() + qint64(i) * width;
        switch (raw.type) {
        case 3: numbers.emplace_back(double(order.u16(v))); break;
        case 4: numbers.emplace_back(double(order.u32(v))); break;
        // Both halves are kept as they stand, with no division, so a zero denominator does no harm
        // here and is left to whoever uses the value.
        case 5: numbers.emplace_back(TiffRational{order.u32(v), order.u32(v + 4)}); break;
        // The signed types go through a signed integer of their own width first: the byte 0xFF
        // becomes -1, not 255.
        case 6: numbers.emplace_back(double(static_cast<std::int8_t>(*v))); break;
        case 8: numbers.emplace_back(double(static_cast<std::int16_t>(order.u16(v)))); break;
        case 9: numbers.emplace_back(double(static_cast<std::int32_t>(order.u32(v)))); break;
        case 10:
            numbers.emplace_back(TiffRational{static_cast<std::int32_t>(order.u32(v)),
                                              static_cast<std::int32_t>(order.u32(v + 4))});
            break;
        case 11: numbers.emplace_back(double(std::bit_cast<float>(order.u32(v)))); break;
        case 12: numbers.emplace_back(std::bit_cast<double>(order.u64(v))); break;
        default: break;
        }
    }
    return numbers;
}

}  // namespace

namespace {

// The GPS directory that the first directory points at: tags 0 to GPS_TAG_MAX.
TiffTags read_gps(const TiffFile& tiff, const Directory& first) {
    TiffTags gps;
    if (const auto at = tiff.value(first, GPS_IFD_TAG).number) {
        for (const auto& [tag, entry] : tiff.read_directory(*at)) {
            if (tag > GPS_TAG_MAX) break;   // the map is ordered by tag
            // An entry whose value cannot be read is left out; the other GPS tags are kept.
            if (const auto raw = tiff.raw_value(entry)) gps.emplace(tag, typed_value(tiff.order, *raw));
        }
    }
    return gps;
}

// The first number of a numeric entry, or nothing.
std::optional<TiffNumber> first_number(const TiffFile& tiff, const Directory& dir, std::uint16_t tag) {
    // Takes any numeric type, unlike value(), which wants a single 32-bit number. Texts and byte
    // strings (types 1, 2 and 7) give nothing.
    const auto it = dir.find(tag);
    if (it == dir.end()) return std::nullopt;
    const auto raw = tiff.raw_value(it->second);
    if (!raw || raw->count == 0) return std::nullopt;
    const TiffValue value = typed_value(tiff.order, *raw);
    const auto* numbers = std::get_if<std::vector<TiffNumber>>(&value);
    if (!numbers || numbers->empty()) return std::nullopt;
    return numbers->front();
}

}  // namespace

namespace {

// Calls read(tiff, first, exif) over the EXIF block at the start of the
// device: a TIFF structure whose first directory can be read (the EXIF
// directory may be empty). Nothing otherwise.
template <class Read>
auto over_block(QIODevice& dev, qint64 size, Read&& read) -> std::optional<decltype(read(
    std::declval<const TiffFile&>(), std::declval<const Directory&>(), std::declval<const Directory&>()))> {
    // `read` must return a value that owns its data: the TiffFile and both directories passed to
    // it are locals that end with this call.
    const Source src{dev, size};
    const QByteArray header = src.read(0, 8);
    const auto order = header_order(header);
    if (!order) return std::nullopt;
    const TiffFile tiff{src, size, 0, *order};
    const Directory first = tiff.read_directory(order->u32(header.constData() + 4));
    if (first.empty()) return std::nullopt;
    Directory exif;
    if (const auto at = tiff.value(first, EXIF_IFD_TAG).number) exif = tiff.read_directory(*at);
    return read(tiff, first, exif);
}

}  // namespace

std::optional<ExifBlockTags> exif_block_tags(QIODevice& dev, qint64 size) {
    return over_block(dev, size, [](const TiffFile& tiff, const Directory& first, const Directory& exif) {
        ExifBlockTags out;
        // Two sources only: a DateTimeOriginal in the first directory is not looked at here,
        // though exif_photo_tags() does use it.
        const DateSource date_sources[] = {{&exif, TAG_DATETIME_ORIGINAL}, {&first, TAG_DATETIME}};
        out.dt = first_date(tiff, date_sources);
        out.gps = read_gps(tiff, first);
        return out;
    });
}

std::optional<ExifPhotoTags> exif_photo_tags(QIODevice& dev, qint64 size) {
    return over_block(dev, size, [](const TiffFile& tiff, const Directory& first, const Directory& exif) {
        // One table by tag: the EXIF directory's entry, else the first directory's.
        const auto number = [&](std::uint16_t tag) {
            auto n = first_number(tiff, exif, tag);
            return n ? n : first_number(tiff, first, tag);
        };
        const auto text = [&](std::uint16_t tag) {
            // An EXIF entry that holds an empty text still wins over the first directory, since
            // the test is whether a text exists, not whether it has characters.
            auto t = tiff.value(exif, tag).text;
            return t ? t : tiff.value(first, tag).text;
        };
        ExifPhotoTags out;
        const DateSource date_sources[] = {{&exif, TAG_DATETIME_ORIGINAL},
                                           {&first, TAG_DATETIME_ORIGINAL},
                                           {&exif, TAG_DATETIME},
                                           {&first, TAG_DATETIME}};
        out.dt = first_date(tiff, date_sources);
        out.make = text(TAG_MAKE);
        out.model = text(TAG_MODEL);
        out.orientation = number(TAG_ORIENTATION);
        out.exposure_time = number(TAG_EXPOSURE_TIME);
        out.f_number = number(TAG_F_NUMBER);
        out.iso = number(TAG_ISO_SPEED);
        // The second tag is tried only when neither directory gives a number for the first.
        if (!out.iso) out.iso = number(TAG_SENSITIVITY);
        out.gps = read_gps(tiff, first);
        return out;
    });
}

std::optional<TiffExif> tiff_exif_fields(QIODevice& dev, qint64 size) {
    return read_fields(dev, size, _wrapped_tiff_base(dev, size), false);
}

std::optional<TiffExif> exif_block_fields(QIODevice& dev, qint64 size) {
    const Source src{dev, size};
    const QByteArray head = src.read(0, 2);
    // The block must start with the TIFF header itself; containers are not searched, so the base
    // is always 0.
    if (head != "II" && head != "MM") return std::nullopt;
    return read_fields(dev, size, qint64(0), true);
}

std::optional<TiffExif> tiff_exif_fields(const QString& path) {
    QFile f;
    if (!plx_platform::open_regular_for_read(path, f)) return std::nullopt;
    return tiff_exif_fields(f, f.size());
}

// ---- EXIF dates ----------------------------------------------------------------

namespace {
// White space in the broad sense, the ASCII separator controls 0x1C–0x1F
// included, which EXIF texts from other tools may carry in front of the date.
bool is_space(QChar c) { return plx_const::is_text_space(c); }

// Reads `n` decimal digits (any script) at `pos`, advancing it.
std::optional<int> take_digits(const QString& s, qsizetype& pos, int n) {
    if (n > s.size() - pos) return std::nullopt;
    int v = 0;
    for (int i = 0; i < n; ++i, ++pos) {
        const int d = s[pos].digitValue();
        // On failure `pos` may already have moved past some digits, so the caller must give up and
        // not try another form from there.
        if (!s[pos].isDigit() || d < 0) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Moves `pos` only on a match. Passing the same character twice asks for exactly that one.
bool take_one_of(const QString& s, qsizetype& pos, char a, char b) {
    if (pos >= s.size() || (s[pos] != QLatin1Char(a) && s[pos] != QLatin1Char(b))) return false;
    ++pos;
    return true;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 1900 and 2023 are not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}
}  // namespace

// Accepts `2024:02:29 10:11:12` as well as `2024-02-29T10:11:12`. Whatever follows the seconds is
// ignored, such as a fraction or a zone. A missing text is treated as empty and fails at the year.
std::optional<ExifDateParts> exif_datetime_parts(const std::optional<QString>& text) {
    const QString s = text.value_or(QString());
    qsizetype pos = 0;
    while (pos < s.size() && is_space(s[pos])) ++pos;
    ExifDateParts p{};
    const auto field = [&](int& out, int n) {
        const auto v = take_digits(s, pos, n);
        if (v) out = *v;
        return bool(v);
    };
    // The order matters: each step starts where the one before left `pos`, and || stops at the
    // first that fails.
    if (!field(p.year, 4) || !take_one_of(s, pos, ':', '-') || !field(p.month, 2) ||
        !take_one_of(s, pos, ':', '-') || !field(p.day, 2) || !take_one_of(s, pos, ' ', 'T') ||
        !field(p.hour, 2) || !take_one_of(s, pos, ':', ':') || !field(p.minute, 2) ||
        !take_one_of(s, pos, ':', ':') || !field(p.second, 2))
        return std::nullopt;
    // The month is checked before days_in_month() uses it as an array index. A date of all zeros
    // fails at the year.
    if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > days_in_month(p.year, p.month))
        return std::nullopt;
    // Second 60 is let through, as a leap second has it; callers must be ready for it.
    if (p.hour > 23 || p.minute > 59 || p.second > 60) return std::nullopt;
    return p;
}

}  // namespace plx_const
