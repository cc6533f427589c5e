#pragma once
// The log files' writer thread and its queue; core-internal (log_file.cpp).
//
// A logging thread formats its line and queues the bytes with the file they
// are for; the writer thread ("plx-log") takes everything queued at once and
// hands each file its lines in time order, so a file sees a few writev calls
// per batch instead of one write per line, and rolls over between lines.
//
// The queue is split into SHARDS parts, each with its own lock; a thread
// always uses the same part, so threads that log at once rarely meet on a
// lock (one shared lock made four threads slower than one). The writer
// merges the parts by the lines' times.
//
// The queue is bounded: a part holds at most SHARD_BYTES. When a thread's
// part is full the thread waits for the writer. Dropping lines would break
// the promise that nothing logged is lost, and growing without limit would
// let a burst of per-file lines eat memory without bound; a full part means
// the disk is the bottleneck, and waiting for it costs only the threads that
// log that much (per-file trouble is rate-limited, see log_trouble.h). The
// writer thread itself never waits for room.
//
// The writer starts with the first queued line and is stopped at normal exit
// after draining the queue; from then on (and if it cannot be started) the
// logging thread writes its line itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace plx_log::detail {

inline constexpr int SHARDS = 8;
inline constexpr std::size_t SHARD_BYTES = std::size_t(256) << 10;
inline constexpr std::size_t QUEUE_BYTES = SHARDS * SHARD_BYTES;

struct Piece {
    const char* data;
    std::size_t size;
};

// A file the writer writes; implemented by RotatingFileHandler.
class LogSink {
public:
    // The lines, in order, as one batch. Must not throw. With a deadline (the
    // emergency path) it gives up, answering false, when its own lock is not
    // free by then.
    virtual bool write_pieces(std::span<const Piece> pieces,
                              const std::chrono::steady_clock::time_point* deadline) = 0;

protected:
    ~LogSink() = default;
};

// Queues one line for `sink` (copied); `time_ns` orders it among the lines
// of other threads. Waits while this thread's part of the queue is full.
void enqueue_line(LogSink* sink, const char* data, std::size_t size, std::int64_t time_ns);
// Waits until everything queued before the call is written.
void flush_queue();
bool flush_queue_for_emergency(std::chrono::milliseconds max_wait);

// Tests: hold the writer before it takes its next batch, so that lines stay
// queued (as behind a writer stuck on a hung disk).
void hold_writer_for_tests(bool hold);
// Tests: bytes queued and not yet taken by the writer, in all parts.
std::size_t queued_bytes_for_tests();

}  // namespace plx_log::detail
