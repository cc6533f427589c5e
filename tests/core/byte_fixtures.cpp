/*
 * Builds small binary files in memory: TIFF directories, ISO boxes, RAF and MRW wrappers around a
 * TIFF, and shell links. The integer helpers fix the byte order, the tiff_ functions turn values
 * into fields, and build_tiff lays those out for the wrappers to embed. Offsets are computed from
 * the sizes of the parts before them, so the order of appending must match the arithmetic.
 */
#include "byte_fixtures.h"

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
    // Byte i counts from the low end: for 0x12345678 the 0x78 goes to index 0 in little-endian
    // order and to index 3 in big-endian order.
    for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = char((v >> (8 * i)) & 0xff);
    return b;
}
}  // namespace

QByteArray be32_bytes(std::uint32_t v) { return u32_bytes(v, false); }
QByteArray le32_bytes(std::uint32_t v) { return u32_bytes(v, true); }
QByteArray le16_bytes(std::uint16_t v) { return u16_bytes(v, true); }

TiffField tiff_ascii(std::uint16_t tag, const QByteArray& text) {
    // The count includes the terminator, so "abc" has count 4 and still fits inside its directory
    // entry.
    return {tag, 2, std::uint32_t(text.size() + 1), text + QByteArray(1, '\0')};
}

TiffField tiff_long(std::uint16_t tag, std::uint32_t value, bool little) {
    return {tag, 4, 1, u32_bytes(value, little)};
}

TiffField tiff_short(std::uint16_t tag, std::uint16_t value, bool little) {
    return {tag, 3, 1, u16_bytes(value, little)};
}

TiffField tiff_rational(std::uint16_t tag, std::uint32_t num, std::uint32_t den, bool little) {
    // One rational takes eight bytes, so build_tiff stores it out of line.
    return {tag, 5, 1, u32_bytes(num, little) + u32_bytes(den, little)};
}

QByteArray build_tiff(bool little, const std::vector<TiffField>& first_in, const std::vector<TiffField>& exif,
                      std::uint16_t magic) {
    std::vector<TiffField> first = first_in;
    // Two bytes for the entry count, 12 for each entry and 4 for the offset of the next directory.
    const auto dir_size = [](std::size_t n) { return std::uint32_t(2 + 12 * n + 4); };
    const std::uint32_t first_at = 8;
    // The pointer entry is counted before it exists, because its value is this very offset. With
    // one field in each directory the first takes 30 bytes, the EXIF directory starts at 38 and
    // the values at 56.
    const std::uint32_t exif_at = first_at + dir_size(first.size() + (exif.empty() ? 0 : 1));
    if (!exif.empty()) first.push_back(tiff_long(34665, exif_at, little));
    std::uint32_t data_at = exif_at + (exif.empty() ? 0 : dir_size(exif.size()));

    QByteArray data;
    const auto directory = [&](const std::vector<TiffField>& fields) {
        QByteArray d = u16_bytes(std::uint16_t(fields.size()), little);
        for (const auto& f : fields) {
            d += u16_bytes(f.tag, little) + u16_bytes(f.type, little) + u32_bytes(f.count, little);
            if (f.value.size() > 4) {
                // A forced offset is written as given and the value itself is left out, so later
                // values do not move.
                d += u32_bytes(f.offset.value_or(data_at + std::uint32_t(data.size())), little);
                if (!f.offset) {
                    data += f.value;
                    // Padding keeps the next value on an even offset, as TIFF requires.
                    if (data.size() % 2) data += '\0';
                }
            } else {
                // Short values sit at the start of the four bytes in both byte orders, with zeros
                // after them.
                d += f.value + QByteArray(4 - f.value.size(), '\0');
            }
        }
        return d + u32_bytes(0, little);
    };
    QByteArray out = QByteArray(little ? "II" : "MM") + u16_bytes(magic, little) + u32_bytes(first_at, little);
    out += directory(first);
    if (!exif.empty()) out += directory(exif);
    return out + data;
}

QByteArray iso_box(const char* type, const QByteArray& content) {
    // The size covers the eight header bytes too: 20 bytes of content give 28. The type must have
    // at least four characters.
    return be32_bytes(std::uint32_t(8 + content.size())) + QByteArray(type, 4) + content;
}

QByteArray build_raf(const QByteArray& tiff, std::uint32_t jpeg_offset_override) {
    QByteArray head = QByteArray("FUJIFILMCCD-RAW 0201FF383501");
    head += QByteArray(84 - head.size(), '\0');
    // Explicit lengths are needed because these literals contain zero bytes, where a plain
    // conversion would stop.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE1\x00\x10", 6) + QByteArray("Exif\0\0", 6) + tiff +
                            QByteArray("\xFF\xD9", 2);
    // The override changes only the offset written in the header; the JPEG stays at 84 + 8 + 40 =
    // 132.
    const std::uint32_t jpeg_at = 84 + 8 + 40;
    QByteArray out = head + be32_bytes(jpeg_offset_override == UINT32_MAX ? jpeg_at : jpeg_offset_override) +
                     be32_bytes(std::uint32_t(jpeg.size()));
    out += QByteArray(jpeg_at - out.size(), '\x11');
    return out + jpeg + QByteArray(64, '\x22');
}

QByteArray build_mrw(const QByteArray& tiff) {
    const QByteArray prd = QByteArray("\0PRD", 4) + be32_bytes(24) + QByteArray(24, '\x33');
    const QByteArray ttw = QByteArray("\0TTW", 4) + be32_bytes(std::uint32_t(tiff.size())) + tiff;
    // The outer length counts both blocks with their headers, which puts the TIFF at 8 + 32 + 8 =
    // 48.
    return QByteArray("\0MRM", 4) + be32_bytes(std::uint32_t(prd.size() + ttw.size())) + prd + ttw;
}

QByteArray build_lnk(const LinkLayout& layout) {
    const bool unicode = layout.base_unicode || layout.suffix_unicode;
    std::uint32_t flags = layout.has_link_info ? 2 : 0;
    if (!layout.id_list.isEmpty()) flags |= 1;
    QByteArray out = le32_bytes(76) + QByteArray(16, '\x01') + le32_bytes(flags);
    out += QByteArray(76 - out.size(), '\0');
    if (!layout.id_list.isEmpty()) out += le16_bytes(std::uint16_t(layout.id_list.size())) + layout.id_list;
    if (!layout.has_link_info) return out;

    const std::uint32_t header = unicode ? 36 : 28;
    const QByteArray volume = le32_bytes(16) + le32_bytes(3) + le32_bytes(0x1234) + le32_bytes(16);
    QByteArray strings;
    const auto put_ansi = [&](const QByteArray& s) {
        // Offsets count from the start of the link info. Without Unicode the first string is at 28
        // + 16 = 44, and a four-character base puts the suffix at 49.
        const std::uint32_t at = header + std::uint32_t(volume.size() + strings.size());
        strings += s + QByteArray(1, '\0');
        return at;
    };
    const auto put_unicode = [&](const std::optional<QString>& s) -> std::uint32_t {
        // Offset 0 marks an absent string; an empty one still gets an offset and a terminator.
        if (!s) return 0;
        if ((header + volume.size() + strings.size()) % 2) strings += '\0';
        const std::uint32_t at = header + std::uint32_t(volume.size() + strings.size());
        for (QChar c : *s) strings += le16_bytes(c.unicode());
        strings += QByteArray(2, '\0');
        return at;
    };
    // Each call appends to the strings, so these four must run in this order and before the total
    // is taken.
    const std::uint32_t base_at = put_ansi(layout.base_ansi);
    const std::uint32_t suffix_at = put_ansi(layout.suffix_ansi);
    const std::uint32_t base_u = unicode ? put_unicode(layout.base_unicode) : 0;
    const std::uint32_t suffix_u = unicode ? put_unicode(layout.suffix_unicode) : 0;
    const std::uint32_t total = header + std::uint32_t(volume.size() + strings.size());
    QByteArray info = le32_bytes(total) + le32_bytes(header) + le32_bytes(layout.info_flags) + le32_bytes(header) +
                      le32_bytes(base_at) + le32_bytes(0) + le32_bytes(suffix_at);
    if (unicode) info += le32_bytes(base_u) + le32_bytes(suffix_u);
    return out + info + volume + strings;
}

}  // namespace plx_test
