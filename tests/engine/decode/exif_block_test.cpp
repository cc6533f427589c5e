/*
 * Checks how a thumbnail and a resolution are looked up in EXIF blocks built in memory by
 * TiffBuilder. The thumbnail tests start from the block of with_thumb: some expect its bytes back,
 * others spoil or shorten it first and expect an empty result. put32 and entry_of do the spoiling,
 * and they count on the exact layout that the builder writes. The resolution tests build a small
 * block per case and compare the two densities, or their absence, with fixed values.
 */
#include "engine/decode/exif_block.h"

#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using plx_hashing::ByteRange;
using plx_hashing::exif_resolution_dpi;
using plx_hashing::exif_thumbnail_range;
using plx_hashing::exif_tiff_part;
using plx_test::TiffBuilder;

namespace {

// The explicit length of 20 takes in the literal's closing NUL: 3 marker bytes, 16 characters and
// the NUL.
const QByteArray THUMB = QByteArray("\xFF\xD8\xFF thumbnail bytes", 20);

// The cases below rely on this layout: header at 0, first directory at 8 with entries at 10 and
// 22, its link to the second directory at 34, text values from 38, second directory at 58 with
// entries at 60 and 72, thumbnail from 88 to the end at 108. Another tag here would move these
// positions.
QByteArray with_thumb(bool little) {
    return TiffBuilder(little).ascii(0, 271, "ACME").ascii(0, 272, "Z1 long model").thumbnail(THUMB).build();
}

// Overwrites 4 bytes at `at` in the block's byte order.
QByteArray put32(QByteArray b, qsizetype at, std::uint32_t v, bool little = true) {
    const QByteArray bytes = TiffBuilder(little).u32(v);
    // Four bytes replace four, so nothing behind them moves and the other offsets stay valid.
    b.replace(at, 4, bytes);
    return b;
}

// Position of the first directory entry with `tag` (little-endian blocks).
qsizetype entry_of(const QByteArray& b, std::uint16_t tag) {
    const char key[2] = {char(tag & 0xFF), char(tag >> 8)};
    // Steps of two are enough because the builder pads values to even lengths. The third byte is
    // the low byte of the type, which must be 3 or 4. Tag 514 is found at 72; callers add 8 to
    // pass tag, type and count and reach the value.
    for (qsizetype at = 8; at + 12 <= b.size(); at += 2)
        if (b[at] == key[0] && b[at + 1] == key[1] && (b[at + 2] == 4 || b[at + 2] == 3)) return at;
    return -1;
}

}  // namespace

TEST(ExifThumbnail, FoundInEitherByteOrder) {
    for (const bool little : {true, false}) {
        const QByteArray block = with_thumb(little);
        const auto range = exif_thumbnail_range(block);
        ASSERT_TRUE(range) << little;
        EXPECT_EQ(block.mid(range->offset, range->length), THUMB);
    }
    // The "Exif\0\0" mark of a JPEG segment is not part of the offsets.
    const QByteArray marked = QByteArray("Exif\0\0", 6) + with_thumb(true);
    const auto range = exif_thumbnail_range(exif_tiff_part(marked));
    ASSERT_TRUE(range);
    EXPECT_EQ(exif_tiff_part(marked).sliced(range->offset, range->length), THUMB);
}

// Every way a block can point outside itself, or at nothing, gives no thumbnail.
struct HostileCase {
    const char* name;
    std::function<QByteArray(const QByteArray&)> spoil;
};
const HostileCase HOSTILE_CASES[] = {
    {"no_second_directory", [](const QByteArray&) { return TiffBuilder().ascii(0, 271, "ACME").build(); }},
    {"empty", [](const QByteArray&) { return QByteArray(); }},
    {"shorter_than_a_header", [](const QByteArray& b) { return b.left(7); }},
    {"first_directory_outside", [](const QByteArray& b) { return put32(b, 4, 0xFFFFFFF0); }},
    {"first_directory_count_too_large",
     [](const QByteArray& b) {
         QByteArray c = b;
         // The count becomes 0x7FFF, so 32767 entries of 12 bytes would need 393204 bytes.
         c[8] = char(0xFF), c[9] = char(0x7F);
         return c;
     }},
    {"second_directory_outside",
     [](const QByteArray& b) { return put32(b, 8 + 2 + 12 * 2, std::uint32_t(b.size())); }},
    {"second_directory_at_last_byte",
     [](const QByteArray& b) { return put32(b, 8 + 2 + 12 * 2, std::uint32_t(b.size() - 1)); }},
    {"thumbnail_one_byte_too_long",
     [](const QByteArray& b) { return put32(b, entry_of(b, 514) + 8, std::uint32_t(THUMB.size() + 1)); }},
    {"thumbnail_offset_overflows",
     [](const QByteArray& b) { return put32(b, entry_of(b, 513) + 8, 0xFFFFFFFF); }},
    {"thumbnail_length_overflows",
     [](const QByteArray& b) { return put32(b, entry_of(b, 514) + 8, 0xFFFFFFFF); }},
    {"zero_length", [](const QByteArray& b) { return put32(b, entry_of(b, 514) + 8, 0); }},
    {"zero_offset", [](const QByteArray& b) { return put32(b, entry_of(b, 513) + 8, 0); }},
    {"no_length_tag",
     [](const QByteArray& b) {
         QByteArray c = b;
         // Tag bytes 02 02 become 99 02, so the offset entry remains but no entry carries tag 514.
         c[entry_of(b, 514)] = char(0x99);
         return c;
     }},
    {"cut_inside_the_thumbnail", [](const QByteArray& b) { return b.left(b.size() - 1); }},
};
class ExifThumbnailHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ExifThumbnailHostile, GivesNothing) {
    // The block must be little-endian, since put32 defaults to that order and entry_of knows no
    // other.
    const QByteArray block = GetParam().spoil(with_thumb(true));
    EXPECT_FALSE(exif_thumbnail_range(block));
}

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ExifThumbnailHostile, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExifThumbnail, EndingExactlyAtTheBlockEndIsInside) {
    const QByteArray block = with_thumb(true);
    const auto range = exif_thumbnail_range(block);
    ASSERT_TRUE(range);
    // Here 88 + 20 = 108, the border that the one-byte-too-long case oversteps with 88 + 21.
    EXPECT_EQ(range->offset + range->length, block.size());
}

TEST(ExifThumbnail, EveryTruncationFailsCleanly) {   // the sanitizers watch the reads
    const QByteArray block = with_thumb(false);
    // The thumbnail is the last thing in the block, so even a cut of one byte leaves its declared
    // range outside.
    for (qsizetype cut = 0; cut < block.size(); ++cut) EXPECT_FALSE(exif_thumbnail_range(block.left(cut))) << cut;
}

struct ResolutionCase {
    const char* name;
    QByteArray block;
    std::optional<std::pair<double, double>> dpi;
};
const ResolutionCase RESOLUTION_CASES[] = {
    {"inches_by_default", TiffBuilder().rational(0, 282, 300, 1).rational(0, 283, 600, 2).build(), std::pair{300.0, 300.0}},
    {"centimetres", TiffBuilder(false).rational(0, 282, 100, 1).shorts(0, 296, 3).build(), std::pair{254.0, 254.0}},
    {"inches_named", TiffBuilder().rational(0, 282, 601, 2).rational(0, 283, 72, 1).shorts(0, 296, 2).build(),
     std::pair{300.5, 72.0}},
    {"whole_number", TiffBuilder().shorts(0, 282, 96).build(), std::pair{96.0, 96.0}},
    {"no_absolute_unit", TiffBuilder().rational(0, 282, 1, 1).shorts(0, 296, 1).build(), std::nullopt},
    {"zero_denominator", TiffBuilder().rational(0, 282, 300, 0).build(), std::nullopt},
    {"missing", TiffBuilder().ascii(0, 271, "ACME").build(), std::nullopt},
    {"rational_outside", TiffBuilder().rational(0, 282, 300, 1).build().left(30), std::nullopt},
};
class ExifResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ExifResolution, IsReadInDotsPerInch) { EXPECT_EQ(exif_resolution_dpi(GetParam().block), GetParam().dpi); }

INSTANTIATE_TEST_SUITE_P(Cases, ExifResolution, ::testing::ValuesIn(RESOLUTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
