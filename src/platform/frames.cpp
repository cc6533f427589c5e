#include "platform/frames.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace plx_platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Header bytes and small frames are read through a fixed buffer, which may
// also take in the frames behind them; larger payloads are read straight
// into the frame, in steps that grow with what has arrived.
constexpr qsizetype STAGE_BYTES = 16 * 1024;
// Below this a frame is sent as one write: one wake-up of the reader instead of two.
constexpr qsizetype ONE_WRITE_BYTES = 64 * 1024;

struct Deadline {
    explicit Deadline(milliseconds timeout)
        : unlimited(timeout < milliseconds::zero()), at(unlimited ? Clock::time_point::max() : Clock::now() + timeout) {}
    milliseconds remaining() const {
        if (unlimited) return NO_TIMEOUT;
        const auto left = std::chrono::ceil<milliseconds>(at - Clock::now());
        return std::max(left, milliseconds::zero());
    }
    bool unlimited;
    Clock::time_point at;
};

}  // namespace

QByteArray frame_header(quint32 payload_bytes) {
    QByteArray header(FRAME_TAG, 4);
    header.resize(FRAME_HEADER_BYTES);
    qToBigEndian(payload_bytes, header.data() + 4);
    return header;
}

IoResult write_frame(ByteTransport& transport, QByteArrayView payload, milliseconds timeout) {
    if (payload.size() > qsizetype(std::numeric_limits<quint32>::max()))
        return {IoStatus::Failed, 0, EMSGSIZE};
    QByteArray header = frame_header(quint32(payload.size()));
    if (payload.size() <= ONE_WRITE_BYTES) {
        header.append(payload);
        return transport.write_all(header, timeout);
    }
    const Deadline deadline(timeout);
    const IoResult head = transport.write_all(header, timeout);
    if (head.status != IoStatus::Ok) return head;
    IoResult body = transport.write_all(payload, deadline.remaining());
    if (body.status == IoStatus::Ok) body.bytes += head.bytes;
    return body;
}

const char* frame_status_name(FrameStatus status) {
    switch (status) {
    case FrameStatus::Frame: return "frame";
    case FrameStatus::Timeout: return "timeout";
    case FrameStatus::Closed: return "closed";
    case FrameStatus::Truncated: return "truncated";
    case FrameStatus::Garbage: return "garbage";
    case FrameStatus::Oversized: return "oversized";
    case FrameStatus::Failed: return "failed";
    }
    return "unknown";
}

FrameReader::FrameReader(ByteTransport& transport, qsizetype cap_bytes)
    : transport_(transport), cap_(std::max<qsizetype>(cap_bytes, 0)) {}

FrameRead FrameReader::fail(FrameStatus status, int error) {
    broken_ = status;
    broken_error_ = error;
    buffer_ = QByteArray();
    want_ = -1;
    return {status, {}, error};
}

FrameRead FrameReader::next(milliseconds timeout) {
    if (broken_ != FrameStatus::Frame) return {broken_, {}, broken_error_};
    const Deadline deadline(timeout);
    for (;;) {
        if (want_ < 0) {
            // A stray byte is garbage as soon as it is seen, not only once a
            // whole header has arrived.
            const qsizetype seen = std::min<qsizetype>(buffer_.size(), 4);
            if (std::memcmp(buffer_.constData(), FRAME_TAG, std::size_t(seen)) != 0)
                return fail(FrameStatus::Garbage);
            if (buffer_.size() >= FRAME_HEADER_BYTES) {
                const auto length = qFromBigEndian<quint32>(buffer_.constData() + 4);
                if (qint64(length) > qint64(cap_)) return fail(FrameStatus::Oversized);
                want_ = qsizetype(length);
                buffer_.remove(0, FRAME_HEADER_BYTES);
            }
        }
        if (want_ >= 0 && buffer_.size() >= want_) {
            FrameRead out{FrameStatus::Frame, {}, 0};
            if (buffer_.size() == want_) {
                out.payload = std::move(buffer_);
                buffer_ = QByteArray();
            } else {
                out.payload = buffer_.left(want_);
                buffer_.remove(0, want_);
            }
            want_ = -1;
            return out;
        }

        const qsizetype need = want_ < 0 ? FRAME_HEADER_BYTES - buffer_.size() : want_ - buffer_.size();
        const bool staged = need <= STAGE_BYTES;
        std::array<char, STAGE_BYTES> stage;
        const qsizetype before = buffer_.size();
        std::span<char> into;
        if (staged) {
            into = std::span<char>(stage.data(), stage.size());
        } else {
            // Grow by what has already arrived (at least one stage): a length
            // that lies costs about twice the bytes that really came.
            const qsizetype step = std::min(need, std::max(STAGE_BYTES, before));
            buffer_.resize(before + step);
            into = std::span<char>(buffer_.data() + before, std::size_t(step));
        }
        const IoResult r = transport_.read_some(into, deadline.remaining());
        if (r.status == IoStatus::Ok && (r.bytes <= 0 || r.bytes > qsizetype(into.size()))) {
            return fail(FrameStatus::Failed, EIO);   // a transport that breaks its contract
        }
        if (staged) {
            if (r.status == IoStatus::Ok) buffer_.append(stage.data(), r.bytes);
        } else {
            buffer_.resize(before + (r.status == IoStatus::Ok ? r.bytes : 0));
        }
        switch (r.status) {
        case IoStatus::Ok: break;
        case IoStatus::Timeout: return {FrameStatus::Timeout, {}, 0};
        case IoStatus::Closed:
            return fail(want_ < 0 && buffer_.isEmpty() ? FrameStatus::Closed : FrameStatus::Truncated, r.error);
        case IoStatus::Failed: return fail(FrameStatus::Failed, r.error);
        }
    }
}

}  // namespace plx_platform
