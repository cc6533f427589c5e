// Any bytes read as an EXIF block for its date and GPS directory end with a
// value or nothing, and what the place and time converters make of that is
// a valid position and time or nothing: no read outside the data, no hang,
// no unbounded allocation. The same bytes as stored signatures too.

#include "core/tiff_reader.h"
#include "engine/related/related_facts.h"

#include <QBuffer>
#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (const auto tags = plx_const::exif_block_tags(buffer, bytes.size())) {
        if (const auto at = plx_related::gps_ifd_to_latlon(tags->gps)) {
            if (!std::isfinite(at->lat) || !std::isfinite(at->lon) || std::abs(at->lat) > 90 || std::abs(at->lon) > 180)
                std::abort();
        }
        if (const auto ts = plx_related::exif_text_seconds(tags->dt); ts && !plx_related::is_valid_exif_ts(*ts))
            std::abort();
    }
    if (const auto stored = plx_related::gps_from_payload(bytes); stored && *stored) {
        if (plx_related::gps_from_payload(plx_related::gps_payload(**stored)) != stored) std::abort();
    }
    if (const auto stored = plx_related::exif_ts_from_payload(bytes); stored && *stored) {
        if (!plx_related::is_valid_exif_ts(**stored)) std::abort();
    }
    return 0;
}
