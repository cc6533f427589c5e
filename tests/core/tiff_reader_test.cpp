/*
 * Checks what is read from TIFF directories, either bare or wrapped in other camera containers.
 * The fixtures build files field by field, and the results of tiff_exif_fields (date and camera
 * texts) and exif_photo_tags (also exposure settings) are compared with the values put in. Damage
 * is expected to cost either a single value or the whole result, never to change a value, which
 * the truncation tests try at each length. The last part checks how the date text those readers
 * return is split into numbers.
 */
#include "core/tiff_reader.h"

#include "byte_fixtures.h"
#include "support/temp_tree.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace plx_const;
using namespace plx_test;

namespace {

// Each container gets the same file name, so the kind of file can be told from its bytes alone.
// The tree is a local and has to live until the reader has returned.
std::optional<TiffExif> read_bytes(const QByteArray& bytes) {
    TempTree tree;
    return tiff_exif_fields(tree.write("f.raw", bytes));
}

// A camera file's usual fields: make, model and DateTime in the first
// directory; DateTimeOriginal and its sub-seconds in the EXIF directory.
QByteArray camera_tiff(bool little, std::uint16_t magic = 42) {
    // The two dates differ on purpose: a result with the 2020 date shows that the EXIF directory
    // was not used.
    return build_tiff(little,
                      {tiff_ascii(TAG_MAKE, "Canon"), tiff_ascii(TAG_MODEL, "Canon EOS R5"),
                       tiff_ascii(TAG_DATETIME, "2020:01:01 00:00:00")},
                      {tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05"), tiff_ascii(TAG_SUBSEC_ORIGINAL, "42")},
                      magic);
}

// What each container holding camera_tiff must give, whatever its byte order or wrapping. The date
// is the one from the EXIF directory.
const TiffExif CAMERA{.dt = "2023:06:15 14:30:05", .subsec = "42", .make = "Canon", .model = "Canon EOS R5"};

// Wraps the TIFF block in the given number of boxes from the inside out, uuid and moov in turn,
// starting with uuid. A nesting of 2 gives moov > uuid > CMT1, and 4 gives moov > uuid > moov >
// uuid > CMT1. The 16 bytes put before the content of a uuid box are its extended type, which a
// reader has to step over to reach the inner box.
QByteArray cr3_like(const QByteArray& tiff, int nesting) {
    QByteArray inner = iso_box("CMT1", tiff);
    for (int i = 0; i < nesting; ++i)
        inner = i % 2 == 0 ? iso_box("uuid", QByteArray(16, '\x85') + inner) : iso_box("moov", inner);
    return iso_box("ftyp", "crx \0\0\0\1crx isom") + inner + iso_box("mdat", QByteArray(100, '\x44'));
}

}  // namespace

struct ContainerCase {
    const char* name;
    QByteArray bytes;
    bool found;
};
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class TiffContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(TiffContainers, FindTheTiffBlockOrNothing) {
    const auto got = read_bytes(GetParam().bytes);
    if (GetParam().found)
        EXPECT_EQ(got, CAMERA);
    else
        EXPECT_FALSE(got.has_value());
}

// The CR3 cases fix the depth of the walk: a block under four boxes is found, under five it is
// not. For cr3_box_past_end, the mdat box takes 108 bytes (8 of header, 100 of content), so
// chopping 120 removes it and 12 bytes of the box before it, whose stated size then runs past the
// end. The two bad RAF offsets, zero and 1 GiB, must give nothing although the TIFF block itself
// is sound.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffContainers,
    ::testing::Values(
        ContainerCase{"little_endian_tiff", camera_tiff(true), true},
        ContainerCase{"big_endian_tiff", camera_tiff(false), true},
        ContainerCase{"raw_magic_85", camera_tiff(true, 85), true},
        ContainerCase{"raw_magic_21330", camera_tiff(false, 21330), true},
        ContainerCase{"unknown_magic", camera_tiff(true, 43), false},
        ContainerCase{"raf", build_raf(camera_tiff(false)), true},
        ContainerCase{"raf_jpeg_offset_zero", build_raf(camera_tiff(false), 0), false},
        ContainerCase{"raf_jpeg_offset_past_end", build_raf(camera_tiff(false), 1u << 30), false},
        ContainerCase{"mrw", build_mrw(camera_tiff(false)), true},
        // moov > uuid > CMT1: found by the walk at depth 2.
        ContainerCase{"cr3_depth_2", cr3_like(camera_tiff(true), 2), true},
        ContainerCase{"cr3_depth_4", cr3_like(camera_tiff(true), 4), true},
        ContainerCase{"cr3_depth_5", cr3_like(camera_tiff(true), 5), false},
        ContainerCase{"cr3_box_past_end", cr3_like(camera_tiff(true), 2).chopped(120), false},
        ContainerCase{"shorter_than_16_bytes", QByteArray("II*\0\x08\0\0\0", 8), false},
        ContainerCase{"jpeg", QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(60, '\0'), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffReader, DateFallsBackFromExifToFirstDirectory) {
    const bool le = true;
    // Both dates stand in the first directory here, with no EXIF directory, and DateTimeOriginal
    // still goes before DateTime.
    auto got = read_bytes(build_tiff(le, {tiff_ascii(TAG_DATETIME_ORIGINAL, "2001:02:03 04:05:06"),
                                          tiff_ascii(TAG_DATETIME, "1999:01:01 00:00:00")}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dt, "2001:02:03 04:05:06");
    EXPECT_FALSE(got->subsec || got->make || got->model);

    got = read_bytes(build_tiff(le, {tiff_ascii(TAG_DATETIME, "  1999:01:01 00:00:00 \n")}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dt, "1999:01:01 00:00:00");   // trimmed
}

TEST(TiffReader, OutOfLineDateBeyondTheEndGivesNoDateButKeepsTheCamera) {
    TiffField date = tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05");
    // A date of 19 characters does not fit in the four value bytes of a directory entry, so it is
    // stored elsewhere and reached by its offset. This one points 1 MiB in, far beyond the small
    // file.
    date.offset = 1u << 20;
    const auto got = read_bytes(build_tiff(true, {tiff_ascii(TAG_MAKE, "NIKON CORPORATION"),
                                                  tiff_ascii(TAG_MODEL, "NIKON Z 6"), date}));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->dt);
    EXPECT_EQ(got->make, "NIKON CORPORATION");
    EXPECT_EQ(got->model, "NIKON Z 6");
}

TEST(TiffReader, ValueLimitsAndTextDecoding) {
    TiffField wrong_type = tiff_ascii(TAG_MODEL, "X");
    wrong_type.type = 13;   // not a known field type
    // DateTimeOriginal is present but is a number, so it counts as missing and the date comes from
    // DateTime. That value is given as 24 bytes, 19 of date, a zero and "junk", to show that text
    // ends at the zero. The sub-second literal is in two pieces because "\xA95" would be read as
    // one escape.
    const auto got = read_bytes(build_tiff(
        true, {tiff_ascii(TAG_MAKE, QByteArray(4097, 'M')),            // over 4,096 bytes: refused
               wrong_type, tiff_ascii(TAG_DATETIME, QByteArray("2020:01:01 00:00:00\0junk", 24)),
               {TAG_DATETIME_ORIGINAL, 3, 1, QByteArray("\x01\x00", 2)}},   // SHORT: no text
        {tiff_ascii(TAG_SUBSEC_ORIGINAL, "\xC3\xA9" "5")}));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->make);
    EXPECT_FALSE(got->model);
    EXPECT_EQ(got->dt, "2020:01:01 00:00:00");          // cut at the first zero byte
    // The bytes 0xC3 0xA9 would be one letter in UTF-8; two replacement characters show that each
    // byte is decoded by itself.
    EXPECT_EQ(got->subsec, QString::fromUtf16(u"\uFFFD\uFFFD5"));   // bytes above 127 replaced

    // The largest value allowed is read.
    const auto big = read_bytes(build_tiff(true, {tiff_ascii(TAG_MAKE, QByteArray(4095, 'M'))}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->make->size(), 4095);
}

TEST(TiffReader, DirectoryLimits) {
    std::vector<TiffField> many;
    for (int i = 0; i < 600; ++i) many.push_back(tiff_ascii(std::uint16_t(1000 + i), "a"));
    EXPECT_FALSE(read_bytes(build_tiff(true, many)));
    // Keeps tags 1000 to 1511, then adds the make at the end and drops the first entry, which
    // leaves exactly 512. The make comes last in the list, so reading it shows that the directory
    // is not cut short. The 600 entries above are refused as a whole, not read in part.
    many.resize(512);
    many.push_back(tiff_ascii(TAG_MAKE, "Sony"));
    many.erase(many.begin());
    const auto at_limit = read_bytes(build_tiff(true, many));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->make, "Sony");
    EXPECT_FALSE(read_bytes(build_tiff(true, {})));   // empty first directory

    // An EXIF pointer to nowhere leaves the EXIF values out, not the rest.
    const auto bad_exif = read_bytes(build_tiff(true, {tiff_ascii(TAG_MAKE, "Sony"), tiff_long(EXIF_IFD_TAG, 4, true)}));
    ASSERT_TRUE(bad_exif);
    EXPECT_EQ(bad_exif->make, "Sony");
    EXPECT_FALSE(bad_exif->dt);
}

TEST(TiffReader, LaterEntryWithTheSameTagWins) {
    const auto got =
        read_bytes(build_tiff(false, {tiff_ascii(TAG_MAKE, "First"), tiff_ascii(TAG_MAKE, "Second")}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->make, "Second");
}

TEST(TiffReader, EveryTruncationFailsCleanly) {
    for (const QByteArray& whole : {camera_tiff(true), build_raf(camera_tiff(false)), cr3_like(camera_tiff(true), 2),
                                    build_mrw(camera_tiff(true))}) {
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            QByteArray part = whole.left(cut);
            // QBuffer reads from the array it points to, so part must outlive it and stay
            // unchanged while it is open.
            QBuffer buffer(&part);
            buffer.open(QIODevice::ReadOnly);
            const auto got = tiff_exif_fields(buffer, part.size());
            // No result at all is a valid answer to a cut file; the checks below apply when
            // something was still read.
            if (!got) continue;
            // What is lost is lost whole: no value is ever cut or misread.
            const auto same_or_absent = [](const auto& value, const auto& whole_value) {
                // A missing value passes, a shortened one does not: "Can" for "Canon" would fail.
                return !value || value == whole_value;
            };
            EXPECT_TRUE(same_or_absent(got->make, CAMERA.make) && same_or_absent(got->model, CAMERA.model) &&
                        same_or_absent(got->subsec, CAMERA.subsec))
                << "cut at " << cut;
            // The date has two valid answers, because DateTime from the first directory steps in
            // once the EXIF directory or its date is lost.
            EXPECT_TRUE(!got->dt || got->dt == CAMERA.dt || got->dt == "2020:01:01 00:00:00") << "cut at " << cut;
        }
    }
    EXPECT_FALSE(tiff_exif_fields(QStringLiteral("/nonexistent/file.nef")));
}

namespace {

// Takes the bytes by value because QBuffer needs a modifiable array, and so that constants and
// temporaries can be passed. The copy lives until the buffer is gone.
std::optional<ExifPhotoTags> photo_tags(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return exif_photo_tags(buffer, bytes.size());
}

// The first directory is the same in each block; callers choose the EXIF fields. Without a
// DateTimeOriginal among them the date must be the 2020 one.
QByteArray photo_block(bool little, std::vector<TiffField> exif) {
    return build_tiff(little,
                      {tiff_ascii(TAG_MAKE, "Nikon"), tiff_ascii(TAG_MODEL, "Z 6"), tiff_short(TAG_ORIENTATION, 6, little),
                       tiff_ascii(TAG_DATETIME, "2020:01:01 00:00:00")},
                      exif);
}

}  // namespace

TEST(TiffReader, PhotoTagsOfAnExifBlock) {
    for (bool little : {true, false}) {
        // The two speeds differ, 400 and 800, so the result shows which tag was taken. Rationals
        // are expected as the stored pair, 28/10, not as the quotient 2.8.
        const auto got = photo_tags(photo_block(
            little, {tiff_rational(TAG_EXPOSURE_TIME, 1, 250, little), tiff_rational(TAG_F_NUMBER, 28, 10, little),
                     tiff_short(TAG_ISO_SPEED, 400, little), tiff_short(TAG_SENSITIVITY, 800, little),
                     tiff_ascii(TAG_DATETIME_ORIGINAL, "2023:06:15 14:30:05")}));
        ASSERT_TRUE(got) << little;
        EXPECT_EQ(got->dt, "2023:06:15 14:30:05");
        EXPECT_EQ(got->make, "Nikon");
        EXPECT_EQ(got->model, "Z 6");
        EXPECT_EQ(got->orientation, TiffNumber(6.0));
        EXPECT_EQ(got->exposure_time, TiffNumber(TiffRational{1, 250}));
        EXPECT_EQ(got->f_number, TiffNumber(TiffRational{28, 10}));
        EXPECT_EQ(got->iso, TiffNumber(400.0));   // ISOSpeedRatings before PhotographicSensitivity
    }
    // Falls back to PhotographicSensitivity and DateTime; a zero denominator is kept as stored.
    const auto other = photo_tags(
        photo_block(true, {tiff_long(TAG_SENSITIVITY, 12800, true), tiff_rational(TAG_EXPOSURE_TIME, 5, 0, true)}));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->iso, TiffNumber(12800.0));
    EXPECT_EQ(other->exposure_time, TiffNumber(TiffRational{5, 0}));
    EXPECT_EQ(other->f_number, std::nullopt);
    EXPECT_EQ(other->dt, "2020:01:01 00:00:00");
    // One table: a setting in the first directory counts, the EXIF directory's wins.
    const auto first_only = photo_tags(build_tiff(true, {tiff_rational(TAG_F_NUMBER, 8, 1, true)}));
    ASSERT_TRUE(first_only);
    EXPECT_EQ(first_only->f_number, TiffNumber(TiffRational{8, 1}));
    const auto both = photo_tags(
        build_tiff(true, {tiff_rational(TAG_F_NUMBER, 8, 1, true)}, {tiff_rational(TAG_F_NUMBER, 4, 1, true)}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->f_number, TiffNumber(TiffRational{4, 1}));
    EXPECT_FALSE(photo_tags(QByteArray("II*\0garbage")));
}

TEST(TiffReader, EveryTruncationOfPhotoTagsFailsCleanly) {
    const QByteArray whole = photo_block(
        false, {tiff_rational(TAG_EXPOSURE_TIME, 1, 250, false), tiff_rational(TAG_F_NUMBER, 28, 10, false),
                tiff_short(TAG_ISO_SPEED, 400, false)});
    // The result for the whole block is the yardstick for the cut ones, so it has to be present
    // before the loop starts.
    const auto full = photo_tags(whole);
    ASSERT_TRUE(full);
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        const auto got = photo_tags(whole.left(cut));
        if (!got) continue;
        const auto same_or_absent = [](const auto& value, const auto& whole_value) { return !value || value == whole_value; };
        // A rational is two 4-byte numbers. If the cut falls between them, the value must be
        // absent and not made up from the numerator alone: 1/250 may not turn into 1/0.
        EXPECT_TRUE(same_or_absent(got->exposure_time, full->exposure_time) && same_or_absent(got->f_number, full->f_number) &&
                    same_or_absent(got->iso, full->iso) && same_or_absent(got->orientation, full->orientation) &&
                    same_or_absent(got->model, full->model))
            << "cut at " << cut;
    }
}

// A null text stands for a missing value and "" for one that is present but empty; neither gives
// parts.
struct DateCase {
    const char* name;
    const char* text;
    std::optional<ExifDateParts> parts;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class ExifDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(ExifDates, Parse) {
    const auto& c = GetParam();
    EXPECT_EQ(exif_datetime_parts(c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt),
              c.parts);
}

// The accepted form is wider than the EXIF one: hyphens as well as colons in the date, a T before
// the time, white space in front and any text after the seconds. The numbers are checked against
// the calendar: 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has
// one. Second 60 is allowed for leap seconds, but hour 24 and minute 60 are not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExifDates,
    ::testing::Values(DateCase{"colons", "2023:06:15 14:30:05", ExifDateParts{2023, 6, 15, 14, 30, 5}},
                      DateCase{"hyphens_t_zone", "2023-06-15T14:30:05Z", ExifDateParts{2023, 6, 15, 14, 30, 5}},
                      DateCase{"leading_space_trailing_text", " \t2023:06:15 14:30:05.123+02:00",
                               ExifDateParts{2023, 6, 15, 14, 30, 5}},
                      DateCase{"all_zero", "0000:00:00 00:00:00", std::nullopt},
                      DateCase{"year_zero", "0000:01:01 00:00:00", std::nullopt},
                      DateCase{"feb_29_common_year", "2023:02:29 12:00:00", std::nullopt},
                      DateCase{"feb_29_leap_year", "2024:02:29 12:00:00", ExifDateParts{2024, 2, 29, 12, 0, 0}},
                      DateCase{"feb_29_1900", "1900:02:29 12:00:00", std::nullopt},
                      DateCase{"feb_29_2000", "2000:02:29 12:00:00", ExifDateParts{2000, 2, 29, 12, 0, 0}},
                      DateCase{"april_31", "2023:04:31 12:00:00", std::nullopt},
                      DateCase{"month_13", "2023:13:01 12:00:00", std::nullopt},
                      DateCase{"second_60", "2016:12:31 23:59:60", ExifDateParts{2016, 12, 31, 23, 59, 60}},
                      DateCase{"hour_24", "2023:06:15 24:00:00", std::nullopt},
                      DateCase{"minute_60", "2023:06:15 10:60:00", std::nullopt},
                      DateCase{"mixed_separators", "2023-06:15 14:30:05", ExifDateParts{2023, 6, 15, 14, 30, 5}},
                      DateCase{"slash_separator", "2023/06/15 14:30:05", std::nullopt},
                      DateCase{"missing_seconds", "2023:06:15 14:30", std::nullopt},
                      DateCase{"empty", "", std::nullopt},
                      DateCase{"missing", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
