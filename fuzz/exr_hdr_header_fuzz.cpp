// Any bytes as the start of an EXR or HDR file: the header reader ends,
// reads nothing outside the data, and any size it answers is positive.

#include "engine/decode/exr_hdr_image.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    buffer.open(QIODevice::ReadOnly);
    const auto pixels = plx_hashing::exr_hdr_declared_pixels(buffer);
    if (pixels && *pixels <= 0) std::abort();
    return 0;
}
