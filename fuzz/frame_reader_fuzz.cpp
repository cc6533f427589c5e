// Any bytes from a worker end in frames within the cap and then a status.
// The first input byte sets how the bytes are split into reads, the second
// how often a read times out instead.

#include "platform/frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class BytesTransport final : public plx_platform::ByteTransport {
public:
    BytesTransport(const char* data, std::size_t size, std::size_t piece, unsigned stall_every)
        : data_(data), size_(size), piece_(piece), stall_every_(stall_every) {}
    plx_platform::IoResult read_some(std::span<char> into, std::chrono::milliseconds) override {
        using plx_platform::IoStatus;
        if (stall_every_ && ++reads_ % stall_every_ == 0) return {IoStatus::Timeout, 0, 0};
        if (pos_ == size_) return {IoStatus::Closed, 0, 0};
        const std::size_t n = std::min({into.size(), piece_, size_ - pos_});
        std::memcpy(into.data(), data_ + pos_, n);
        pos_ += n;
        return {IoStatus::Ok, qsizetype(n), 0};
    }
    plx_platform::IoResult write_all(QByteArrayView bytes, std::chrono::milliseconds) override {
        return {plx_platform::IoStatus::Ok, bytes.size(), 0};
    }
    void close() override {}

private:
    const char* data_;
    std::size_t size_, pos_ = 0, piece_;
    unsigned stall_every_, reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr qsizetype CAP = 1 << 16;
    BytesTransport transport(reinterpret_cast<const char*>(data) + 2, size - 2, std::size_t(data[0]) + 1,
                             data[1] % 8);
    plx_platform::FrameReader reader(transport, CAP);
    for (std::size_t round = 0; round < size + 16; ++round) {
        const auto r = reader.next(std::chrono::milliseconds(0));
        if (r.payload.size() > CAP) std::abort();
        if (r.status != plx_platform::FrameStatus::Frame && r.status != plx_platform::FrameStatus::Timeout) break;
    }
    return 0;
}
