#pragma once
// What the system says about this process and the machine, for the resource
// monitor: resident memory, processor time, open handles, bytes read from
// storage and threads, and the machine's total memory. Raw answers only;
// turning processor time into a percentage is the caller's (it keeps the
// previous sample). Any thread; no call throws; a figure the system does not
// give is nothing.

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace plx_platform {

struct ProcessSnapshot {
    std::optional<std::uint64_t> resident_bytes;
    std::optional<double> cpu_seconds;          // user + system, all threads
    std::optional<std::int64_t> open_handles;   // open descriptors here
    std::optional<std::uint64_t> read_bytes;    // cumulative, from storage
    std::optional<int> threads;
};

class ProcessStats {
public:
    virtual ~ProcessStats() = default;
    virtual ProcessSnapshot snapshot() = 0;
    virtual std::optional<std::uint64_t> total_memory_bytes() = 0;
    virtual std::optional<int> logical_cpu_count() = 0;
};

// The system's facility, or a test's fake (Seam<ProcessStats>).
ProcessStats& process_stats();

// Processor time the calling thread has used (user + system), in seconds; 0
// where the system does not say. For the stage timings of the debug log.
double thread_cpu_seconds();

// Parsers of the /proc texts, for tests.
namespace detail {
// /proc/self/statm: the second field (resident pages) × the page size.
std::optional<std::uint64_t> parse_statm_resident(const QByteArray& text, std::uint64_t page_size);
// /proc/self/stat: utime + stime (fields 14 and 15) in seconds; the command
// name in parentheses may hold blanks and parentheses of its own.
std::optional<double> parse_stat_cpu_seconds(const QByteArray& text, long ticks_per_second);
// /proc/self/io: the "read_bytes:" line.
std::optional<std::uint64_t> parse_io_read_bytes(const QByteArray& text);
// /proc/self/status: the "Threads:" line.
std::optional<int> parse_status_threads(const QByteArray& text);
}  // namespace detail

}  // namespace plx_platform
