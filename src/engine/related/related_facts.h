#pragma once
// The two facts of a photo that the related finders group by: where it was
// taken (EXIF GPS position) and when (EXIF capture time). Each is read from
// the file at most once per process (the process caches) and, across runs,
// at most once per size and modification time (the media signatures "gps"
// and "exif_ts2" of the hash cache).
//
// A file that cannot be read (gone, locked, a named pipe, not an image) gives
// nothing and nothing is cached, so a later call tries again; a file that was
// read and has no such fact is cached as having none. File contents are
// untrusted: the readers are bounded (tiff_reader.h, grouping_facts.h) and
// give nothing rather than fail; nothing here throws.
//
// Threads: any. The process caches are shared by the scan, the related-view
// worker and the GUI thread; each lookup and each store takes their lock. A
// hash-cache handle passed in belongs to the calling thread.

#include "core/tiff_reader.h"
#include "engine/media/media_sig_kinds.h"
#include "engine/media/media_sig_store.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace plx_related {

struct LatLon {
    double lat = 0.0;   // degrees, south negative
    double lon = 0.0;   // degrees, west negative
    friend bool operator==(const LatLon&, const LatLon&) = default;
};

// Media-signature kinds (registered with the others by
// plx_media::register_media_sig_kinds at start-up). A payload of one zero
// byte means "read, none"; GPS_KIND holds 16 bytes, lat and lon as
// little-endian doubles, EXIF_TIME_KIND 8 bytes, the time as one.
using plx_media::EXIF_TIME_KIND;
using plx_media::GPS_KIND;

// Capture times run over the years 1 to 9999 of the calendar; anything else
// is no time of a photo (and cannot be turned into a day).
inline constexpr double EXIF_TS_MIN = -62135596800.0;   // 0001-01-01 00:00:00
inline constexpr double EXIF_TS_MAX = 253402300800.0;   // 9999-12-31 23:59:60
bool is_valid_exif_ts(double ts);

// (latitude, longitude) of a GPS directory: tags 2 and 4 as degrees, minutes
// and seconds (rationals with a zero denominator count 0; a single value is
// degrees), negated by "S" in tag 1 and "W" in tag 3. Nothing without both
// coordinates, for a part that is no number, for a zeroed position (both
// within 1e-6 of 0), and for a value not finite or out of range.
std::optional<LatLon> gps_ifd_to_latlon(const plx_const::TiffTags& gps);

// The seconds from 1970-01-01 to the EXIF date text's wall-clock moment read
// as UTC, a whole number; nothing for a text exif_datetime_parts refuses.
std::optional<double> exif_text_seconds(const std::optional<QString>& text);

// The position of a photo: the process cache, else the hash cache's "gps"
// signature, else the EXIF block of an image file (IMAGE_EXTS; other files
// have none). The hash cache is used only when `cache`, `size` and `mtime`
// are all given.
std::optional<LatLon> _photo_latlon(const QString& path, plx_media::MediaSigStore* cache = nullptr,
                                    std::optional<std::int64_t> size = {}, std::optional<double> mtime = {});
// The capture time of a photo: the process cache, else "exif_ts2", else the
// file: DateTimeOriginal, else DateTime, of the EXIF block of a file that
// opens as an image, else the date of the TIFF reader. See exif_text_seconds.
std::optional<double> _photo_exif_ts(const QString& path, plx_media::MediaSigStore* cache = nullptr,
                                     std::optional<std::int64_t> size = {}, std::optional<double> mtime = {});
// The capture time already in the process cache; never reads a file.
std::optional<double> known_exif_ts(const QString& path);
// Empties both process caches (at the start of every scan).
void clear_geo_caches();

// Payloads of the two kinds. Reading one gives nothing when it is not a
// valid payload (a wrong length, a value out of range), which counts as not
// cached; else the fact, or nothing inside for "none".
QByteArray gps_payload(const std::optional<LatLon>& where);
std::optional<std::optional<LatLon>> gps_from_payload(const QByteArray& payload);
QByteArray exif_ts_payload(const std::optional<double>& ts);
std::optional<std::optional<double>> exif_ts_from_payload(const QByteArray& payload);

// The files this module has opened since the process started; tests and
// benchmarks show with it that cached facts cost no file read.
std::int64_t exif_file_reads();

}  // namespace plx_related
