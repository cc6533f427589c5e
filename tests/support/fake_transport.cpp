/*
 * Queues what the peer will send as a list of events and plays it back from the front, at most one
 * event per read. The builder methods append to the back and return the object for chaining.
 * Closing makes both directions fail, and that check comes before the crash check. The timeout
 * arguments are ignored.
 */
#include "support/fake_transport.h"

#include <cerrno>
#include <cstring>

namespace plx_test {

using plx_platform::IoResult;
using plx_platform::IoStatus;

FakeTransport& FakeTransport::send_bytes(QByteArray bytes) {
    // An empty entry would make a read return Ok with no bytes, so none is queued.
    if (!bytes.isEmpty()) script_.emplace_back(std::move(bytes));
    return *this;
}

FakeTransport& FakeTransport::send_frame(QByteArrayView payload) {
    return send_bytes(plx_platform::frame_header(quint32(payload.size())) + payload.toByteArray());
}

FakeTransport& FakeTransport::send_truncated_frame(QByteArrayView payload, qsizetype keep) {
    send_bytes(plx_platform::frame_header(quint32(payload.size())) + payload.first(keep).toByteArray());
    return crash();
}

FakeTransport& FakeTransport::send_garbage(QByteArray bytes) { return send_bytes(std::move(bytes)); }

FakeTransport& FakeTransport::send_length_prefix(quint32 claimed, qsizetype follow) {
    return send_bytes(plx_platform::frame_header(claimed) + QByteArray(follow, 'x'));
}

FakeTransport& FakeTransport::crash() {
    script_.emplace_back(Crash{});
    return *this;
}

FakeTransport& FakeTransport::hang() {
    script_.emplace_back(Hang{});
    return *this;
}

FakeTransport& FakeTransport::stall() {
    script_.emplace_back(Stall{});
    return *this;
}

IoResult FakeTransport::read_some(std::span<char> into, std::chrono::milliseconds) {
    ++reads_;
    largest_read_request_ = std::max(largest_read_request_, qsizetype(into.size()));
    if (closed_) return {IoStatus::Failed, 0, EBADF};
    if (crashed_) return {IoStatus::Closed, 0, ECONNRESET};
    if (script_.empty()) return {IoStatus::Closed, 0, 0};
    // Hang stays at the front, so later reads time out too and events behind it are not reached;
    // Stall is removed after one read.
    if (std::holds_alternative<Hang>(script_.front())) return {IoStatus::Timeout, 0, 0};
    if (std::holds_alternative<Stall>(script_.front())) {
        script_.pop_front();
        return {IoStatus::Timeout, 0, 0};
    }
    // A crash takes effect when a read reaches it; writes succeed until then.
    if (std::holds_alternative<Crash>(script_.front())) {
        crashed_ = true;
        return {IoStatus::Closed, 0, ECONNRESET};
    }
    const QByteArray& bytes = std::get<QByteArray>(script_.front());
    // With 10 bytes queued, pieces of 4 and a 64-byte buffer, three reads give 4, 4 and 2.
    qsizetype n = std::min(qsizetype(into.size()), bytes.size() - offset_);
    if (piece_bytes_ > 0) n = std::min(n, piece_bytes_);
    std::memcpy(into.data(), bytes.constData() + offset_, std::size_t(n));
    offset_ += n;
    if (offset_ == bytes.size()) {
        script_.pop_front();
        offset_ = 0;
    }
    return {IoStatus::Ok, n, 0};
}

IoResult FakeTransport::write_all(QByteArrayView bytes, std::chrono::milliseconds) {
    if (closed_) return {IoStatus::Failed, 0, EBADF};
    if (crashed_) return {IoStatus::Closed, 0, EPIPE};
    written_.append(bytes);
    return {IoStatus::Ok, bytes.size(), 0};
}

}  // namespace plx_test
