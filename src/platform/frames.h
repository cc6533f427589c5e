#pragma once
// Length-prefixed frames over a byte stream: the protocol between the process
// pool and its workers. This layer moves bytes; what a frame holds is the
// pool's business.
//
// A frame is an 8-byte header, the tag "PLXF" and the payload length as an
// unsigned 32-bit big-endian number, followed by the payload. Frames read
// from a worker are untrusted: the worker may crash, hang or write anything,
// and the reader answers every such stream with a status, never with a crash
// or an allocation above its cap.

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <span>

namespace plx_platform {

// Waits without a time limit (a worker waiting for its next task).
inline constexpr std::chrono::milliseconds NO_TIMEOUT{-1};

enum class IoStatus {
    Ok,        // bytes moved
    Timeout,   // nothing moved within the time given
    Closed,    // the stream ended: the peer closed its end, ended or was killed
    Failed,    // the system refused the call (errno in IoResult::error)
};

struct IoResult {
    IoStatus status = IoStatus::Ok;
    qsizetype bytes = 0;   // bytes moved; 0 unless Ok
    int error = 0;         // errno where the system gave one (a reset stream is Closed with it)
};

// One end of a byte stream to another process. Used by one thread at a time.
class ByteTransport {
public:
    virtual ~ByteTransport() = default;
    // Waits at most `timeout` for bytes, then reads up to into.size() of them
    // (into is not empty).
    virtual IoResult read_some(std::span<char> into, std::chrono::milliseconds timeout) = 0;
    // Writes every byte, waiting at most `timeout` in all; a partial write
    // before a Timeout or Closed leaves the stream unusable for frames.
    virtual IoResult write_all(QByteArrayView bytes, std::chrono::milliseconds timeout) = 0;
    // Ends this side; the peer reads the end of the stream. Safe to repeat.
    virtual void close() = 0;
    // A descriptor poll() can wait on for reading, so that one thread can
    // wait on many streams at once; -1 when there is none (a fake).
    virtual int poll_handle() const { return -1; }
};

inline constexpr char FRAME_TAG[] = "PLXF";
inline constexpr qsizetype FRAME_HEADER_BYTES = 8;
// The largest payload a reader accepts unless told otherwise. A task or an
// analysis record is a few kilobytes; the cap only has to keep a lying
// length from costing memory.
inline constexpr qsizetype DEFAULT_FRAME_CAP = qsizetype(64) << 20;

// The header of a frame whose payload has `payload_bytes` bytes.
QByteArray frame_header(quint32 payload_bytes);
// Sends one frame. A payload the header cannot describe (4 GiB or more) is
// refused with Failed and EMSGSIZE before anything is written.
IoResult write_frame(ByteTransport& transport, QByteArrayView payload, std::chrono::milliseconds timeout);

enum class FrameStatus {
    Frame,       // `payload` holds one whole frame
    Timeout,     // no whole frame yet; the next call goes on where this one stopped
    Closed,      // the stream ended between frames (a worker that finished)
    Truncated,   // the stream ended inside a frame (a worker that died mid-answer)
    Garbage,     // bytes that do not start with the frame tag
    Oversized,   // a length above the cap; nothing was allocated for it
    Failed,      // the transport failed
};
const char* frame_status_name(FrameStatus status);   // for the log

struct FrameRead {
    FrameStatus status = FrameStatus::Timeout;
    QByteArray payload;   // only with Frame
    int error = 0;        // errno behind Closed, Truncated or Failed, where there was one
};

// Reads frames from one transport. Memory follows the bytes that arrived, not
// the length a header claims: a header claiming the cap followed by ten bytes
// costs a few kilobytes.
class FrameReader {
public:
    explicit FrameReader(ByteTransport& transport, qsizetype cap_bytes = DEFAULT_FRAME_CAP);

    // Waits at most `timeout` in all for the next whole frame (0: only what has
    // already arrived). After any status but Frame and Timeout the stream
    // cannot be trusted again: every later call returns that status.
    FrameRead next(std::chrono::milliseconds timeout);

private:
    FrameRead fail(FrameStatus status, int error = 0);

    ByteTransport& transport_;
    qsizetype cap_;
    QByteArray buffer_;           // received and not yet handed out
    qsizetype want_ = -1;         // payload length of the frame being read; -1 before its header
    FrameStatus broken_ = FrameStatus::Frame;   // the terminal status once one was met
    int broken_error_ = 0;
};

}  // namespace plx_platform
