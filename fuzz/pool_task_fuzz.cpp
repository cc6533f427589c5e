// Any bytes on a worker's task stream: frames within the cap and then a
// status, and every frame's CBOR read as the serve loop and the pool read it.
// A record or an argument tuple that decodes must come back unchanged from
// its own encoding.

#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"

#include <QCborMap>

#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A pipe holds 64 KiB, more than any input the fuzzer makes by default.
    if (size > 65536) return 0;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
    if (size && ::write(ends[1], data, size) != ssize_t(size)) std::abort();
    ::close(ends[1]);
    QByteArray frame;
    while (plx_workers::read_frame(ends[0], frame) == plx_workers::FrameRead::ok) {
        if (frame.isEmpty() || std::uint64_t(frame.size()) > plx_workers::POOL_FRAME_MAX) std::abort();
        const auto item = plx_workers::cbor_item(frame);
        if (!item) continue;
        const QCborValue& value = *item;
        const QCborValue items[] = {value, value.toMap().value(QStringLiteral("args")),
                                    value.toMap().value(QStringLiteral("result"))};
        for (const QCborValue& item : items) {
            if (const auto record = plx_workers::record_from_cbor(item)) {
                const auto again = plx_workers::record_from_cbor(plx_workers::record_to_cbor(*record));
                if (!again || plx_workers::record_to_cbor(*again).toCbor() != plx_workers::record_to_cbor(*record).toCbor())
                    std::abort();
            }
            if (const auto args = plx_workers::args_from_cbor(item)) {
                const auto again = plx_workers::args_from_cbor(plx_workers::args_to_cbor(*args));
                if (!again || !(*again == *args)) std::abort();
            }
        }
    }
    ::close(ends[0]);
    return 0;
}
