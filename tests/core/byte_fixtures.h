#pragma once
// Hand-built TIFF, RAW-wrapper and shell-link bytes for the reader tests.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plx_test {

struct TiffField {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    QByteArray value;                          // stored out of line when longer than 4 bytes
    std::optional<std::uint32_t> offset = {};  // forced offset of an out-of-line value
};

TiffField tiff_ascii(std::uint16_t tag, const QByteArray& text);   // zero-terminated
TiffField tiff_long(std::uint16_t tag, std::uint32_t value, bool little);
TiffField tiff_short(std::uint16_t tag, std::uint16_t value, bool little);
TiffField tiff_rational(std::uint16_t tag, std::uint32_t num, std::uint32_t den, bool little);

// A TIFF: header, first directory (plus a pointer to the EXIF directory
// when `exif` is not empty), the EXIF directory, then the out-of-line values.
QByteArray build_tiff(bool little, const std::vector<TiffField>& first, const std::vector<TiffField>& exif = {},
                      std::uint16_t magic = 42);

// ISO base-media box: big-endian size, four-character type, content.
QByteArray iso_box(const char* type, const QByteArray& content);
QByteArray be32_bytes(std::uint32_t v);
QByteArray le32_bytes(std::uint32_t v);
QByteArray le16_bytes(std::uint16_t v);

// A Fujifilm RAF holding `tiff` in the EXIF segment of its embedded JPEG.
QByteArray build_raf(const QByteArray& tiff, std::uint32_t jpeg_offset_override = UINT32_MAX);
// A Minolta MRW holding `tiff` in its TTW block.
QByteArray build_mrw(const QByteArray& tiff);

// A shell link with the given LinkInfo strings. Unicode strings are used
// (header size 36) when either is given; `info_flags` bit 0 says a local
// base path is present.
struct LinkLayout {
    QByteArray base_ansi;
    QByteArray suffix_ansi;
    std::optional<QString> base_unicode = {};
    std::optional<QString> suffix_unicode = {};
    std::uint32_t info_flags = 1;
    QByteArray id_list = {};   // written (and flag bit 0 set) when not empty
    bool has_link_info = true;
};
QByteArray build_lnk(const LinkLayout& layout);

}  // namespace plx_test
