// The values behind the place and capture-time facts: GPS directories to
// degrees, EXIF date texts to seconds, and the media-signature payloads.
// Pure functions of their input, kept apart from the file readers so the
// fuzz target can take them alone.

#include "engine/related/related_facts.h"

#include <QtEndian>

#include <bit>
#include <chrono>
#include <cmath>
#include <variant>

namespace plx_related {

namespace {

// A rational with a zero denominator counts 0, as cameras that write one
// for an unknown part mean.
double part_value(const plx_const::TiffNumber& n) {
    if (const auto* r = std::get_if<plx_const::TiffRational>(&n)) return r->den == 0 ? 0.0 : double(r->num) / double(r->den);
    return std::get<double>(n);
}

// Degrees + minutes / 60 + seconds / 3600 of a coordinate; nothing for a
// text or byte string, or a value with no number at all.
std::optional<double> coordinate(const plx_const::TiffValue& value) {
    const auto* parts = std::get_if<std::vector<plx_const::TiffNumber>>(&value);
    if (!parts || parts->empty()) return std::nullopt;
    double out = part_value((*parts)[0]);
    if (parts->size() > 1) out += part_value((*parts)[1]) / 60.0;
    if (parts->size() > 2) out += part_value((*parts)[2]) / 3600.0;
    return out;
}

bool is_ascii_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// True when the reference tag's text, trimmed and upper-cased, starts with
// `letter`.
bool ref_is(const plx_const::TiffTags& gps, std::uint16_t tag, char letter) {
    const auto it = gps.find(tag);
    if (it == gps.end()) return false;
    const auto* text = std::get_if<QByteArray>(&it->second);
    if (!text) return false;
    for (char c : *text) {
        if (is_ascii_space(c)) continue;
        return c == letter || c == letter + ('a' - 'A');
    }
    return false;
}

constexpr std::uint16_t GPS_LATITUDE_REF = 1;
constexpr std::uint16_t GPS_LATITUDE = 2;
constexpr std::uint16_t GPS_LONGITUDE_REF = 3;
constexpr std::uint16_t GPS_LONGITUDE = 4;
constexpr double ZEROED_DEGREES = 0.000001;

bool is_valid_latlon(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && lat >= -90.0 && lat <= 90.0 && lon >= -180.0 &&
           lon <= 180.0;
}

double le_double(const char* p) { return std::bit_cast<double>(qFromLittleEndian<quint64>(p)); }
void put_le_double(char* p, double v) { qToLittleEndian(std::bit_cast<quint64>(v), p); }

const QByteArray NONE_PAYLOAD(1, '\0');

}  // namespace

bool is_valid_exif_ts(double ts) { return std::isfinite(ts) && ts >= EXIF_TS_MIN && ts <= EXIF_TS_MAX; }

std::optional<LatLon> gps_ifd_to_latlon(const plx_const::TiffTags& gps) {
    const auto lat_at = gps.find(GPS_LATITUDE), lon_at = gps.find(GPS_LONGITUDE);
    if (lat_at == gps.end() || lon_at == gps.end()) return std::nullopt;
    auto lat = coordinate(lat_at->second), lon = coordinate(lon_at->second);
    if (!lat || !lon) return std::nullopt;
    if (ref_is(gps, GPS_LATITUDE_REF, 'S')) *lat = -*lat;
    if (ref_is(gps, GPS_LONGITUDE_REF, 'W')) *lon = -*lon;
    if (std::abs(*lat) <= ZEROED_DEGREES && std::abs(*lon) <= ZEROED_DEGREES) return std::nullopt;
    if (!is_valid_latlon(*lat, *lon)) return std::nullopt;
    return LatLon{*lat, *lon};
}

std::optional<double> exif_text_seconds(const std::optional<QString>& text) {
    const auto p = plx_const::exif_datetime_parts(text);
    if (!p) return std::nullopt;
    using namespace std::chrono;
    const sys_days day = year{p->year} / month{unsigned(p->month)} / std::chrono::day{unsigned(p->day)};
    // A leap second (60) runs on into the next minute, as calendar arithmetic does.
    return double(day.time_since_epoch().count()) * 86400.0 + p->hour * 3600.0 + p->minute * 60.0 + p->second;
}

QByteArray gps_payload(const std::optional<LatLon>& where) {
    if (!where) return NONE_PAYLOAD;
    QByteArray out(16, Qt::Uninitialized);
    put_le_double(out.data(), where->lat);
    put_le_double(out.data() + 8, where->lon);
    return out;
}

std::optional<std::optional<LatLon>> gps_from_payload(const QByteArray& payload) {
    if (payload == NONE_PAYLOAD) return std::optional<LatLon>();
    if (payload.size() != 16) return std::nullopt;
    const LatLon where{le_double(payload.constData()), le_double(payload.constData() + 8)};
    // Only what gps_ifd_to_latlon can give was ever written.
    if (!is_valid_latlon(where.lat, where.lon)) return std::nullopt;
    if (std::abs(where.lat) <= ZEROED_DEGREES && std::abs(where.lon) <= ZEROED_DEGREES) return std::nullopt;
    return std::optional<LatLon>(where);
}

QByteArray exif_ts_payload(const std::optional<double>& ts) {
    if (!ts) return NONE_PAYLOAD;
    QByteArray out(8, Qt::Uninitialized);
    put_le_double(out.data(), *ts);
    return out;
}

std::optional<std::optional<double>> exif_ts_from_payload(const QByteArray& payload) {
    if (payload == NONE_PAYLOAD) return std::optional<double>();
    if (payload.size() != 8) return std::nullopt;
    const double ts = le_double(payload.constData());
    if (!is_valid_exif_ts(ts)) return std::nullopt;
    return std::optional<double>(ts);
}

}  // namespace plx_related
