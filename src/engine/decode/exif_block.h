#pragma once
// Reads of the raw EXIF block that an image file carries (a TIFF structure,
// in a JPEG behind the "Exif\0\0" mark of its APP1 segment).
//
// The block is untrusted: every offset and count is checked against the block
// before it is read (lengths compared with what remains, in 64-bit), no
// directory chain is followed beyond the second directory, and nothing is
// allocated from a count. Any bytes end with a value or nothing. Thread-safe.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <utility>

namespace plx_hashing {

// The TIFF structure of a block: the block without a leading "Exif\0\0".
QByteArrayView exif_tiff_part(QByteArrayView block);

struct ByteRange {
    qsizetype offset = 0;   // from the start of the TIFF part
    qsizetype length = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Where the JPEG thumbnail lies, as the second directory says: tag 513 (its
// offset) and tag 514 (its length), each the 4-byte value of bytes 8..11 of
// its entry. Byte order little-endian when the part starts with "II", else
// big-endian; the first directory's offset is at position 4. Nothing when
// there is no second directory, either tag is missing or 0, the thumbnail
// passes the end of the part, or any directory read would leave the part.
std::optional<ByteRange> exif_thumbnail_range(QByteArrayView tiff);

// The resolution of the first directory in dots per inch: XResolution (282)
// and YResolution (283; XResolution when missing), rational or whole, in the
// unit of ResolutionUnit (296: 2 inch, the default; 3 centimetre). Nothing
// without an XResolution, with a zero denominator, or for unit 1 (no absolute
// unit) or an unknown unit.
std::optional<std::pair<double, double>> exif_resolution_dpi(QByteArrayView tiff);

// The Orientation tag (274) of the first directory, a SHORT or LONG value as
// stored (callers act only on 1 to 8); nothing without one.
std::optional<std::uint32_t> exif_orientation(QByteArrayView tiff);
// The block (with or without "Exif\0\0") with that tag's value set to 1, for
// a picture already turned upright; any other block unchanged.
QByteArray exif_upright(QByteArray block);

}  // namespace plx_hashing
