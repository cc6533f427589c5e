/*
 * Gathers resource figures by reading /proc/self texts and passing them to parsers that work on
 * plain bytes. A file that cannot be read becomes an empty text, which the parsers answer with
 * nullopt, so one missing figure leaves the others intact. Machine-wide figures come from
 * system_probes() instead.
 */
#include "platform/process_stats.h"

#include "platform/seam.h"
#include "platform/system_probes.h"

#include <QFile>
#include <QList>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

namespace plx_platform {

namespace detail {

namespace {

std::optional<std::uint64_t> to_u64(QByteArrayView text) {
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(v) : std::nullopt;
}

// The value after "name:" on its own line.
std::optional<QByteArray> line_value(const QByteArray& text, QByteArrayView name) {
    // The colon must follow the name directly, so a longer name that merely begins with it does
    // not match.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name) && line.size() > name.size() && line[name.size()] == ':')
            return line.mid(name.size() + 1).trimmed();
    return std::nullopt;
}

}  // namespace

// With 4096-byte pages, "5000 1200 300" gives 1200 × 4096 = 4,915,200 bytes.
std::optional<std::uint64_t> parse_statm_resident(const QByteArray& text, std::uint64_t page_size) {
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() < 2 || page_size == 0) return std::nullopt;
    const std::optional<std::uint64_t> pages = to_u64(fields[1]);
    if (!pages) return std::nullopt;
    return *pages * page_size;
}

std::optional<double> parse_stat_cpu_seconds(const QByteArray& text, long ticks_per_second) {
    // The command name ends at the last ")": fields from 3 on follow it.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || ticks_per_second <= 0) return std::nullopt;
    const QList<QByteArray> rest = text.mid(close + 1).simplified().split(' ');
    // rest[0] is field 3 (state): utime is field 14, stime field 15.
    if (rest.size() < 13) return std::nullopt;
    // Field n sits at rest[n - 3], so 14 and 15 are at 11 and 12. With 250 and 50 ticks at 100 per
    // second the result is 3.0.
    const std::optional<std::uint64_t> user = to_u64(rest[11]), system = to_u64(rest[12]);
    if (!user || !system) return std::nullopt;
    return double(*user + *system) / double(ticks_per_second);
}

std::optional<std::uint64_t> parse_io_read_bytes(const QByteArray& text) {
    const std::optional<QByteArray> v = line_value(text, "read_bytes");
    return v ? to_u64(*v) : std::nullopt;
}

std::optional<int> parse_status_threads(const QByteArray& text) {
    const std::optional<QByteArray> v = line_value(text, "Threads");
    if (!v) return std::nullopt;
    bool ok = false;
    const int n = v->toInt(&ok);
    return ok && n > 0 ? std::optional<int>(n) : std::nullopt;
}

}  // namespace detail

namespace {

QByteArray read_proc(const char* name) {
    QFile f(QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Counts the directory's entries without "." and "..". Opening the directory adds a descriptor
// that is listed too: with 0, 1 and 2 open it finds four and returns 3.
std::optional<std::int64_t> open_descriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return std::nullopt;
    std::int64_t n = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n > 0 ? n - 1 : 0;   // the listing's own descriptor
}

class LinuxProcessStats final : public ProcessStats {
public:
    // The figures are read one after another, so they do not describe a single instant.
    ProcessSnapshot snapshot() override {
        ProcessSnapshot s;
        const long page = ::sysconf(_SC_PAGESIZE);
        // sysconf gives -1 on failure, which would become a huge page size once cast to unsigned;
        // the tick rate below is checked inside its parser.
        if (page > 0) s.resident_bytes = detail::parse_statm_resident(read_proc("/proc/self/statm"), std::uint64_t(page));
        s.cpu_seconds = detail::parse_stat_cpu_seconds(read_proc("/proc/self/stat"), ::sysconf(_SC_CLK_TCK));
        s.open_handles = open_descriptors();
        s.read_bytes = detail::parse_io_read_bytes(read_proc("/proc/self/io"));
        s.threads = detail::parse_status_threads(read_proc("/proc/self/status"));
        return s;
    }
    std::optional<std::uint64_t> total_memory_bytes() override { return system_probes().total_memory_bytes(); }
    std::optional<int> logical_cpu_count() override { return system_probes().logical_cpu_count(); }
};

}  // namespace

ProcessStats& process_stats() { return Seam<ProcessStats>::get<LinuxProcessStats>(); }

// The clock belongs to the calling thread, so only differences between two readings on the same
// thread measure work.
double thread_cpu_seconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace plx_platform
