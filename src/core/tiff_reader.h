#pragma once
// A small, strict reader of the TIFF structure for the capture time and the
// camera of files the image library cannot open: plain TIFF and TIFF-based
// RAW files, and TIFF blocks wrapped in Fujifilm RAF, Minolta MRW and
// ISO-media (Canon CR3) containers; the date and GPS directory of an EXIF
// block. Also the one parser of EXIF date texts.
//
// The bytes are untrusted: every offset and count is checked against the
// file before use, a single value never takes more than 4,096 bytes, only
// the first directory and the sub-directories it points at are read (no
// chains are followed) and the container walk
// is bounded in depth and bytes, so any input ends quickly with a value or
// nothing. Thread-safe; each call opens its own file.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

class QIODevice;

namespace plx_const {

inline constexpr std::uint16_t EXIF_IFD_TAG = 34665;
inline constexpr std::uint16_t TAG_DATETIME_ORIGINAL = 36867;
inline constexpr std::uint16_t TAG_DATETIME = 306;
inline constexpr std::uint16_t TAG_SUBSEC_ORIGINAL = 37521;
inline constexpr std::uint16_t TAG_MAKE = 271;
inline constexpr std::uint16_t TAG_MODEL = 272;

struct TiffExif {
    std::optional<QString> dt;       // capture date text, white space trimmed
    std::optional<QString> subsec;   // SubSecTimeOriginal of the EXIF directory
    std::optional<QString> make;
    std::optional<QString> model;
    friend bool operator==(const TiffExif&, const TiffExif&) = default;
};

inline constexpr std::uint16_t GPS_IFD_TAG = 34853;
// The GPS directory's tags run from 0 (GPSVersionID) to 31; others are not read.
inline constexpr std::uint16_t GPS_TAG_MAX = 31;

// A RATIONAL or SRATIONAL number as stored; the denominator may be 0.
struct TiffRational {
    std::int64_t num = 0;
    std::int64_t den = 0;
    friend bool operator==(const TiffRational&, const TiffRational&) = default;
};
// One number of a numeric value: a whole or real number, or a rational.
using TiffNumber = std::variant<double, TiffRational>;
// A directory entry's value: the bytes of an ASCII value (up to its first
// zero byte) or of a BYTE or UNDEFINED value; the numbers of any other type.
using TiffValue = std::variant<QByteArray, std::vector<TiffNumber>>;
// Entries by tag.
using TiffTags = std::map<std::uint16_t, TiffValue>;

// What the place and capture-time finders read from an EXIF block.
struct ExifBlockTags {
    // DateTimeOriginal of the EXIF directory, else DateTime of the first
    // directory, white space trimmed.
    std::optional<QString> dt;
    // The GPS directory (tags 0 to 31 of the directory that tag 34853 of the
    // first directory leads to); empty when there is none or it is unreadable.
    TiffTags gps;
};

// Tags of a photo's orientation and capture settings.
inline constexpr std::uint16_t TAG_ORIENTATION = 274;
inline constexpr std::uint16_t TAG_EXPOSURE_TIME = 33434;
inline constexpr std::uint16_t TAG_F_NUMBER = 33437;
inline constexpr std::uint16_t TAG_ISO_SPEED = 34855;   // ISOSpeedRatings
inline constexpr std::uint16_t TAG_SENSITIVITY = 34864; // PhotographicSensitivity

// What the description of a photo reads from its EXIF block, the first
// directory and the EXIF directory taken as one table (the EXIF directory's
// entry wins). Each number is the first of its value, as stored (a rational
// may have a zero denominator).
struct ExifPhotoTags {
    // DateTimeOriginal, else DateTime, white space trimmed.
    std::optional<QString> dt;
    std::optional<QString> make;    // as stored
    std::optional<QString> model;
    std::optional<TiffNumber> orientation;
    std::optional<TiffNumber> exposure_time;   // seconds
    std::optional<TiffNumber> f_number;
    std::optional<TiffNumber> iso;             // ISOSpeedRatings, else PhotographicSensitivity
    TiffTags gps;                              // as in ExifBlockTags
};

struct ExifDateParts {
    int year, month, day, hour, minute, second;
    friend bool operator==(const ExifDateParts&, const ExifDateParts&) = default;
};

// "YYYY:MM:DD HH:MM:SS" (":" or "-" in the date, " " or "T" before the time,
// anything after the seconds ignored, white space before it allowed) as six
// numbers; nothing unless the date exists in the Gregorian calendar (years
// 1 to 9999), the hour is at most 23, the minute 59 and the second 60.
std::optional<ExifDateParts> exif_datetime_parts(const std::optional<QString>& text);

// The four values, or nothing when the file has no readable TIFF structure
// or its first directory is empty. Never fails otherwise.
std::optional<TiffExif> tiff_exif_fields(const QString& path);
// The same over an open, seekable device of `size` bytes (a file or a buffer).
std::optional<TiffExif> tiff_exif_fields(QIODevice& device, qint64 size);
// The values of an EXIF block as images embed it: a TIFF structure at the
// start of `device`, no wrapper. `dt` comes from DateTimeOriginal of the EXIF
// directory alone, the capture time that image libraries report.
std::optional<TiffExif> exif_block_fields(QIODevice& device, qint64 size);

// The date and GPS directory of an EXIF block (a TIFF structure at the start
// of `device`, no wrapper), or nothing when it has no readable first
// directory. The same bounds as above: values of at most 4,096 bytes.
std::optional<ExifBlockTags> exif_block_tags(QIODevice& device, qint64 size);

// The capture settings, camera, date and GPS directory of an EXIF block (a
// TIFF structure at the start of `device`, no wrapper), or nothing when it
// has no readable first directory. The same bounds as above.
std::optional<ExifPhotoTags> exif_photo_tags(QIODevice& device, qint64 size);

// Where the TIFF header starts inside the device, or nothing.
std::optional<qint64> _wrapped_tiff_base(QIODevice& device, qint64 size);

}  // namespace plx_const
