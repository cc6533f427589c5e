// The command-line report of a large result: BM_CsvReport and BM_JsonReport
// write 100,000 and 1,000,000 rows through write_cli_report (guard, rows on
// several threads, ".part", rename over the previous report) and, in the same
// iteration, the floor: the very same bytes written from memory into a new
// file in the same folder with one write. Counters: "ours_ms", "floor_ms",
// "ratio" (wall time, ours / floor; target at most 2), "cpu_ratio" (the
// process's CPU time, ours / floor: the formatting work itself, which a busy
// machine does not inflate), "report_MB", and "peak_rss_growth_MB": how far
// the process's peak resident memory rose while writing, bounded by the
// pieces in flight and not growing with the number of rows.

#include "app/cli_report.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using plx_models::PhotoSet;
using plx_models::ScanResult;

constexpr int MEMBERS = 4;
constexpr int DISTINCT_RECORDS = 20'000;   // shared between sets: the fixture's memory stays small

// Sets of four members, one in five labelled; paths in the shapes of a photo
// library (some with non-ASCII characters, some with commas).
const ScanResult& result_of(int rows) {
    static std::map<int, ScanResult> made;
    auto& sets = made[rows];
    if (!sets.empty()) return sets;
    static const std::vector<plx_models::PhotoPtr> records = [] {
        const QString folders[] = {QStringLiteral("/home/ann/Pictures/2023/Holiday Trip"),
                                   QStringLiteral("/home/ann/Pictures/Fotos/Gr\u00f6\u00dfe & Sch\u00e4rfe"),
                                   QStringLiteral("/media/ann/Backup/\u5199\u771f/2019-08"),
                                   QStringLiteral("/home/ann/Downloads/Smith, John")};
        std::vector<plx_models::PhotoPtr> out;
        for (int i = 0; i < DISTINCT_RECORDS; ++i)
            out.push_back(plx_models::make_photo({.path = folders[i % 4] + QStringLiteral("/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')),
                                                  .size = 1'000'000 + std::int64_t(i) * 37,
                                                  .width = 6000 - i % 3,
                                                  .height = 4000,
                                                  .mtime = 1.6e9 + i * 1.25}));
        return out;
    }();
    for (int n = 0, s = 0; n < rows; ++s) {
        plx_models::PhotoList members;
        for (int k = 0; k < MEMBERS && n < rows; ++k, ++n) members.push_back(records[std::size_t(n % DISTINCT_RECORDS)]);
        sets.push_back(s % 5 == 0 ? PhotoSet::related(std::move(members), QStringLiteral("same-moment"))
                                  : PhotoSet::plain(std::move(members)));
    }
    return sets;
}

long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// Peak resident memory starts again from the present one.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// CPU time of the process (every thread, system calls included), in ms: what the machine's
// other work does not inflate.
double process_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Took {
    double wall_ms = 0, cpu_ms = 0;
    Took& operator+=(const Took& o) {
        wall_ms += o.wall_ms;
        cpu_ms += o.cpu_ms;
        return *this;
    }
};

Took write_floor(const QString& path, const QByteArray& bytes) {
    const auto t0 = Clock::now();
    const double c0 = process_cpu_ms();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const char* p = bytes.constData();
    for (qsizetype left = bytes.size(); fd >= 0 && left > 0;) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n <= 0) break;
        p += n;
        left -= n;
    }
    ::close(fd);
    const Took took{ms_since(t0), process_cpu_ms() - c0};
    ::unlink(QFile::encodeName(path).constData());
    return took;
}

void run(benchmark::State& state, const QString& name) {
    const ScanResult& sets = result_of(int(state.range(0)));
    QTemporaryDir dir;
    const QString target = dir.filePath(name);
    const QString floor_target = dir.filePath(QStringLiteral("floor.bin"));
    const auto ours_write = [&] {
        const auto t0 = Clock::now();
        const double c0 = process_cpu_ms();
        const plovex::ReportOutcome outcome = plovex::write_cli_report(target, sets, plovex::ReportScope{});
        const Took took{ms_since(t0), process_cpu_ms() - c0};
        if (!outcome) state.SkipWithError(outcome.reason.toStdString().c_str());
        return took;
    };
    ours_write();   // the first run pays for a fresh heap and makes the bytes of the floor
    QFile made(target);
    made.open(QIODevice::ReadOnly);
    const QByteArray bytes = made.readAll();
    write_floor(floor_target, bytes);

    Took ours, floor;
    double growth_kib = 0;
    bool ours_first = true;
    for (auto _ : state) {
        const auto measured_ours = [&] {
            const long before = status_kib("VmRSS");
            reset_peak_rss();
            ours += ours_write();
            growth_kib = std::max(growth_kib, double(status_kib("VmHWM") - before));
        };
        if (ours_first) {
            measured_ours();
            floor += write_floor(floor_target, bytes);
        } else {
            floor += write_floor(floor_target, bytes);
            measured_ours();
        }
        ours_first = !ours_first;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours.wall_ms / n;
    state.counters["floor_ms"] = floor.wall_ms / n;
    state.counters["ratio"] = ours.wall_ms / floor.wall_ms;
    state.counters["cpu_ratio"] = ours.cpu_ms / floor.cpu_ms;
    state.counters["report_MB"] = double(bytes.size()) / 1e6;
    state.counters["peak_rss_growth_MB"] = growth_kib / 1024.0;
}

void BM_CsvReport(benchmark::State& state) { run(state, QStringLiteral("report.csv")); }
void BM_JsonReport(benchmark::State& state) { run(state, QStringLiteral("report.json")); }

BENCHMARK(BM_CsvReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_JsonReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
