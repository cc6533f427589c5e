// Any bytes given to the readers behind the capture and frame facts end with
// a value or nothing: the EXIF block of a JPEG or WebP, its fields, and the
// frame walks of PNG, GIF, WebP and FLI.

#include "core/tiff_reader.h"
#include "engine/grouping/grouping_facts.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (auto block = plx_grouping::embedded_exif_block(buffer, bytes.size())) {
        QBuffer inner(&*block);
        inner.open(QIODevice::ReadOnly);
        if (const auto fields = plx_const::exif_block_fields(inner, block->size()))
            (void)plx_grouping::capture_facts_of(*fields);
    }
    (void)plx_grouping::walked_frame_count(buffer, bytes.size());
    return 0;
}
