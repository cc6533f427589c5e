#pragma once
// Frames between the process pool and its workers: a 4-byte big-endian
// unsigned length, then that many bytes holding one CBOR item. The reader
// treats its stream as untrusted (a worker may crash, hang or write
// anything): every bad stream is a status, never a crash, and no frame costs
// memory beyond POOL_FRAME_MAX; memory follows the bytes that arrived, not
// the length a prefix claims.
//
// Both calls block on their descriptor (a non-blocking one is waited on with
// poll) and retry EINTR. Writing to a peer that is gone is a false result,
// never a SIGPIPE: on a socket the write is a send with MSG_NOSIGNAL, on a
// pipe SIGPIPE is blocked on the calling thread for the write and a signal
// it raised is taken back, so no process-wide signal setting is needed.
//
// Threads: one reader and one writer per descriptor at a time.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace plx_workers {

// A task or an analysis record is a few kilobytes; the cap only keeps a
// lying length from costing memory.
inline constexpr std::uint32_t POOL_FRAME_MAX = 64u << 20;
inline constexpr int POOL_FRAME_PREFIX = 4;

enum class FrameRead {
    ok,       // `out` holds one whole frame
    end,      // clean end of the stream before any byte of a frame
    broken,   // truncated, a length of 0 or above POOL_FRAME_MAX, or a read error; *why says which
};

// Reads one frame into `out` (emptied first). After `broken` the stream
// cannot be trusted again.
FrameRead read_frame(int fd, QByteArray& out, QString* why = nullptr);

// Writes the length prefix and `cbor` whole. False when the descriptor fails
// or the peer has gone (EPIPE), and for an empty payload or one above
// POOL_FRAME_MAX, which no reader would take (nothing is written then).
bool write_frame(int fd, const QByteArray& cbor);

// Appends the frame of `cbor` to `out`, for several frames in one write;
// false, appending nothing, for a payload write_frame would refuse.
bool append_frame(QByteArray& out, const QByteArray& cbor);
// Writes `bytes` (whole frames) as write_frame writes; false as it is.
bool write_all(int fd, const QByteArray& bytes);

// Frames read from one descriptor through a buffer: frames that arrive
// together cost one read, not two each. The same checks as read_frame.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    FrameRead next(QByteArray& out, QString* why = nullptr);

private:
    int fd_;
    QByteArray buffer_;
    qsizetype at_ = 0;   // where the unread bytes start
};

}  // namespace plx_workers
