// The folder walk over a generated tree of 100,000 one-byte photos in 1,000
// folders, with a hot cache. Its peer runs in the same iterations:
//   BM_FolderWalk     the walk                      vs `find DIR -type f | wc -l`   (ratio: walk / find)
//   BM_FolderWalkRss  peak RSS of one walk above the RSS before it (first: a walk
//                     before it would leave its pages resident)
//   BM_ScanWorkerRss  peak RSS of a scan worker over the same tree (walk, stats,
//                     later stages standing in) vs a bare walk in the same run
//                     (ratio: worker / walk)

#include "pipeline/folder_walk.h"
#include "pipeline/scan_worker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TOP_FOLDERS = 10;
constexpr int FOLDERS_EACH = 100;
constexpr int FILES_EACH = 100;

class BenchTree {
public:
    static const BenchTree& get() {
        static BenchTree t;
        return t;
    }
    const QString& root() const { return root_; }

private:
    BenchTree() {
        root_ = dir_.path();
        for (int top = 0; top < TOP_FOLDERS; ++top) {
            for (int sub = 0; sub < FOLDERS_EACH; ++sub) {
                const QString folder = QStringLiteral("%1/%2/album_%3").arg(root_).arg(top).arg(sub, 3, 10, QChar(u'0'));
                QDir().mkpath(folder);
                const QByteArray base = QFile::encodeName(folder) + "/IMG_";
                for (int f = 0; f < FILES_EACH; ++f) {
                    const QByteArray path = base + QByteArray::number(f) + ".jpg";
                    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd >= 0) {
                        [[maybe_unused]] const auto n = ::write(fd, "x", 1);
                        ::close(fd);
                    }
                }
            }
        }
    }
    QTemporaryDir dir_;
    QString root_;
};

// PLX_BENCH_WALK_TREE names an existing tree to walk instead (for profiling
// without the minutes of building one).
QString tree_root() {
    const QByteArray given = qgetenv("PLX_BENCH_WALK_TREE");
    return given.isEmpty() ? BenchTree::get().root() : QFile::decodeName(given);
}

class QuietSink : public plx_workers::WalkSink {
public:
    void status(const QString&) override {}
    void walked(std::int64_t) override {}
    void check_roots() override {}
    bool abort_or_wait() override { return false; }
};

std::int64_t walk_once(const QString& root) {
    plx_workers::ScanOptions o;
    o.folders = {root};
    const plx_workers::ScanConfig config(o);
    plx_workers::ScanFlags flags;
    QuietSink sink;
    plx_workers::FailureBook failures;
    plx_workers::FolderWalk walk(config, flags, sink, failures);
    return std::int64_t(walk.run().files.size());
}

std::int64_t find_once(const QString& root) {
    const std::string command = "find '" + QFile::encodeName(root).toStdString() + "' -type f | wc -l";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::stoll(line) : -1;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds of this process (RUSAGE_SELF) or of its waited-for children;
// on a loaded machine they tell work from waiting for a core.
double cpu_seconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

std::int64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

void BM_FolderWalkRss(benchmark::State& state) {
    const QString root = tree_root();
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak
        const std::int64_t before = status_kib("VmRSS:");
        const std::int64_t files = walk_once(root);
        const std::int64_t peak = status_kib("VmHWM:");
        state.counters["files"] = double(files);
        state.counters["peak_over_idle_MiB"] = double(peak - before) / 1024.0;
    }
}
BENCHMARK(BM_FolderWalkRss)->Unit(benchmark::kMillisecond)->Iterations(1);

std::int64_t peak_over_idle_kib(const std::function<void()>& body) {
    ::malloc_trim(0);   // both start from the same idle heap
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::int64_t before = status_kib("VmRSS:");
    body();
    return status_kib("VmHWM:") - before;
}

void BM_ScanWorkerRss(benchmark::State& state) {
    const QString root = tree_root();
    const QTemporaryDir home;
    plx_workers::ScanStages stages;
    stages.report_broken_capabilities = [](plx_workers::ScanWorker&, const plx_workers::WalkResult&) {
        return QStringList{};
    };
    stages.reuse_cached = [](plx_workers::ScanWorker&, plx_workers::ScanRun&) {};
    stages.exact_preview = [](plx_workers::ScanWorker&, plx_workers::ScanRun&) {};
    stages.analyse = [](plx_workers::ScanWorker&, plx_workers::ScanRun&) {};
    stages.group_and_deliver = [](plx_workers::ScanWorker& w, plx_workers::ScanRun&) {
        w._deliver({});
        return std::optional<plx_models::ScanResult>(plx_models::ScanResult{});
    };
    plx_workers::ScanHooks hooks;
    hooks.open_cache = [&home] {
        return plx_persist::LoadedCache(plx_persist::MemoryCache{}, home.filePath(QStringLiteral("cache.json")));
    };
    for (auto _ : state) {
        std::int64_t walk_files = 0;
        const std::int64_t walk_kib = peak_over_idle_kib([&] { walk_files = walk_once(root); });
        std::int64_t worker_files = 0;
        const std::int64_t worker_kib = peak_over_idle_kib([&] {
            plx_workers::ScanOptions o;
            o.folders = {root};
            plx_workers::ScanWorker w(o, stages, hooks);
            w.start();
            w.wait();
            worker_files = w._stats.files;
        });
        state.counters["files"] = double(worker_files);
        state.counters["walk_files"] = double(walk_files);
        state.counters["walk_MiB"] = double(walk_kib) / 1024.0;
        state.counters["worker_MiB"] = double(worker_kib) / 1024.0;
        state.counters["ratio"] = double(worker_kib) / double(std::max<std::int64_t>(1, walk_kib));
    }
}
BENCHMARK(BM_ScanWorkerRss)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FolderWalk(benchmark::State& state) {
    const QString root = tree_root();
    find_once(root);   // the cache is hot for both
    walk_once(root);
    double walk_s = 0, find_s = 0, walk_cpu = 0, find_cpu = 0;
    std::int64_t files = 0, found_by_find = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        double cpu = cpu_seconds(RUSAGE_SELF);
        files = walk_once(root);
        const double w = seconds_since(t);
        walk_cpu += cpu_seconds(RUSAGE_SELF) - cpu;
        t = Clock::now();
        cpu = cpu_seconds(RUSAGE_CHILDREN);
        found_by_find = find_once(root);
        find_s += seconds_since(t);
        find_cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu;
        walk_s += w;
        state.SetIterationTime(w);
    }
    const double n = double(state.iterations());
    state.counters["files"] = double(files);
    state.counters["find_files"] = double(found_by_find);
    state.counters["find_ms"] = find_s / n * 1e3;
    state.counters["ratio"] = walk_s / find_s;
    state.counters["cpu_ratio"] = walk_cpu / find_cpu;   // find and wc together
}
BENCHMARK(BM_FolderWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
