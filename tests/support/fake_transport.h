#pragma once
// A scripted stand-in for a worker's protocol stream, so that the pool's
// failure paths run without real processes: the peer's bytes are queued in
// order, with a crash, a hang, a truncated frame, garbage or a lying length
// among them. Time is not real: a hang answers every read with Timeout at
// once, and the code under test decides what its budget means.

#include "platform/frames.h"

#include <QByteArray>

#include <deque>
#include <variant>

namespace plx_test {

class FakeTransport final : public plx_platform::ByteTransport {
public:
    // ---- What the peer sends, in order; after the last event the stream
    // ends cleanly (the worker closed it).
    FakeTransport& send_bytes(QByteArray bytes);
    FakeTransport& send_frame(QByteArrayView payload);
    // The header of `payload` and its first `keep` bytes, then a crash.
    FakeTransport& send_truncated_frame(QByteArrayView payload, qsizetype keep);
    // Output that is not a frame, such as a library's warning on the wrong stream.
    FakeTransport& send_garbage(QByteArray bytes = "libfoo: warning: unknown chunk\n");
    // A header claiming `claimed` payload bytes, followed by `follow` bytes.
    FakeTransport& send_length_prefix(quint32 claimed, qsizetype follow = 0);
    // The worker dies: reads see the stream reset, writes fail from then on.
    FakeTransport& crash();
    // The worker stops answering: every read from here on times out.
    FakeTransport& hang();
    // One read times out; the bytes behind it arrive afterwards.
    FakeTransport& stall();

    // Hands the reader at most this many bytes per read (default: all it asks for).
    void set_piece_bytes(qsizetype n) { piece_bytes_ = n; }

    // ---- What the other side did.
    const QByteArray& written() const { return written_; }
    bool closed() const { return closed_; }
    qsizetype reads() const { return reads_; }
    // The most bytes asked for in one read: the reader's buffer follows it.
    qsizetype largest_read_request() const { return largest_read_request_; }

    plx_platform::IoResult read_some(std::span<char> into, std::chrono::milliseconds timeout) override;
    plx_platform::IoResult write_all(QByteArrayView bytes, std::chrono::milliseconds timeout) override;
    void close() override { closed_ = true; }

private:
    struct Crash {};
    struct Hang {};
    struct Stall {};
    using Event = std::variant<QByteArray, Crash, Hang, Stall>;

    std::deque<Event> script_;
    qsizetype offset_ = 0;   // into the QByteArray at the front of the script
    qsizetype piece_bytes_ = 0;
    bool crashed_ = false;
    bool closed_ = false;
    QByteArray written_;
    qsizetype reads_ = 0;
    qsizetype largest_read_request_ = 0;
};

}  // namespace plx_test
