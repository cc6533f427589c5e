// Any bytes given to the TIFF reader end with a value or nothing: no read
// outside the data, no hang, no unbounded allocation.

#include "core/tiff_reader.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (const auto fields = plx_const::tiff_exif_fields(buffer, bytes.size()))
        (void)plx_const::exif_datetime_parts(fields->dt);
    if (const auto fields = plx_const::exif_block_fields(buffer, bytes.size()))
        (void)plx_const::exif_datetime_parts(fields->dt);
    if (const auto tags = plx_const::exif_photo_tags(buffer, bytes.size())) {
        (void)plx_const::exif_datetime_parts(tags->dt);
        for (const auto& n : {tags->orientation, tags->exposure_time, tags->f_number, tags->iso})
            if (n) (void)std::visit([](const auto& v) { return sizeof(v); }, *n);
    }
    (void)plx_const::exif_datetime_parts(QString::fromUtf8(bytes.left(64)));
    return 0;
}
