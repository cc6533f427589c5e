// What a log line costs the thread that logs it. BM_DebugLine: a debug line
// with both log files attached (as every run has them), from 1, 4 and 8
// threads; "caller_ns" is the CPU time the logging thread spends per line
// (target: at most 1 µs), items_per_second the lines written per second of
// wall time by all threads together (it should grow with threads until the
// disk is the limit). "x_format" is caller_ns over the cost of formatting
// the message alone, measured in the same run: the floor any design pays.
// BM_DebugLineSyncPeer is the design this replaced, run alongside: format
// and write(2) under one lock on the logging thread. BM_LogLevelOff: a debug
// call while no handler wants debug.

#include "core/log.h"
#include "core/log_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <mutex>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

double thread_cpu_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

const QString PATH = QStringLiteral("/home/user/Pictures/2024/holiday/IMG_0001.JPG");

double format_only_ns() {
    constexpr int N = 200000;
    const double start = thread_cpu_ns();
    for (int i = 0; i < N; ++i) {
        QString message = plx_log::detail::format("[scan] read %1 in %2 ms", PATH, i);
        benchmark::DoNotOptimize(message);
    }
    return (thread_cpu_ns() - start) / N;
}

void detach_all() {
    for (const auto& h : plx_log::LOG().handlers()) plx_log::LOG().remove_handler(h);
}

void BM_DebugLine(benchmark::State& state) {
    static QTemporaryDir* dir = nullptr;
    static double floor_ns = 0;
    if (state.thread_index() == 0) {
        dir = new QTemporaryDir;
        plx_log::setup_file_logging(dir->filePath(QStringLiteral(".plovex.log")),
                                    dir->filePath(QStringLiteral(".plovex_debug.log")));
        floor_ns = format_only_ns();
    }
    const double cpu_start = thread_cpu_ns();
    int i = 0;
    for (auto _ : state) PLX_DEBUG("[scan] read %1 in %2 ms", PATH, ++i);
    const double caller_ns = (thread_cpu_ns() - cpu_start) / double(state.iterations());
    state.counters["caller_ns"] = benchmark::Counter(caller_ns, benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        plx_log::flush();
        state.counters["x_format"] = caller_ns / floor_ns;
        detach_all();
        delete dir;
    }
}
BENCHMARK(BM_DebugLine)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The replaced design: the logging thread formats and writes under one lock.
class SyncFileHandler final : public plx_log::Handler {
public:
    explicit SyncFileHandler(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    ~SyncFileHandler() override { ::close(fd_); }
    plx_log::Level level() const override { return plx_log::Level::Debug; }
    void publish(const plx_log::Record& record) override {
        const QByteArray line = plx_log::format_line(record, plx_log::LineFormat::Debug);
        std::lock_guard guard(lock_);
        benchmark::DoNotOptimize(::write(fd_, line.constData(), size_t(line.size())));
    }

private:
    std::mutex lock_;
    int fd_;
};

void BM_DebugLineSyncPeer(benchmark::State& state) {
    static QTemporaryDir* dir = nullptr;
    if (state.thread_index() == 0) {
        dir = new QTemporaryDir;
        plx_log::LOG().add_handler(std::make_shared<SyncFileHandler>(dir->filePath(QStringLiteral("sync.log"))));
    }
    const double cpu_start = thread_cpu_ns();
    int i = 0;
    for (auto _ : state) PLX_DEBUG("[scan] read %1 in %2 ms", PATH, ++i);
    state.counters["caller_ns"] =
        benchmark::Counter((thread_cpu_ns() - cpu_start) / double(state.iterations()), benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        detach_all();
        delete dir;
    }
}
BENCHMARK(BM_DebugLineSyncPeer)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_LogLevelOff(benchmark::State& state) {
    for (auto _ : state) PLX_DEBUG("[scan] read %1 in %2 ms", PATH, 12.5);
}
BENCHMARK(BM_LogLevelOff);

}  // namespace
