// The command line's walk over generated trees of one-byte photos (100 per
// folder), with a hot cache. Peers run in the same iterations:
//   BM_CliWalk/100000   the walk   vs `find DIR -type f | wc -l`            (ratio)
//                                  vs `find DIR -type f -size +0 | wc -l`   (ratio_size: find
//                                     then reads each file's status, as the walk must)
//   BM_CliWalkMemory/N  peak RSS of one walk above the RSS before it, and the
//                       heap its two lists hold per file once it is over

#include "app/cli_walk.h"
#include "core/budgets.h"
#include "heap_meter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FOLDERS_EACH = 100;
constexpr int FILES_EACH = 100;

class BenchTree {
public:
    // A tree of `files` files (a multiple of 10,000), built once per size.
    static const QString& root(int files) {
        static std::map<int, std::unique_ptr<BenchTree>> trees;
        auto& t = trees[files];
        if (!t) t.reset(new BenchTree(files / (FOLDERS_EACH * FILES_EACH)));
        return t->root_;
    }

private:
    explicit BenchTree(int top_folders) {
        root_ = dir_.path();
        for (int top = 0; top < top_folders; ++top) {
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

// The walk's notes go to standard error; here they go nowhere.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

std::int64_t walk_once(const QString& root, plovex::CliWalk& walk) {
    plovex::CliOptions options;
    options.scan = {root};
    QuietStderr quiet;
    plovex::walk_for_cli(options, walk);
    return std::int64_t(walk.files.size() + walk.media_files.size());
}

std::int64_t walk_once(const QString& root) {
    plovex::CliWalk walk;
    return walk_once(root, walk);
}

std::int64_t find_once(const QString& root, const char* tests) {
    const std::string command = "find '" + QFile::encodeName(root).toStdString() + "' " + tests + " | wc -l";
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

void BM_CliWalkMemory(benchmark::State& state) {
    const QString& root = BenchTree::root(int(state.range(0)));
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // restart the peak
        const std::int64_t before = status_kib("VmRSS:");
        const std::int64_t heap_before = plx_bench::heap_in_use();
        plovex::CliWalk walk;
        const std::int64_t files = walk_once(root, walk);
        const std::int64_t heap_after = plx_bench::heap_in_use();
        const std::int64_t peak = status_kib("VmHWM:");
        state.counters["files"] = double(files);
        state.counters["peak_over_idle_MiB"] = double(peak - before) / 1024.0;
        state.counters["list_bytes_per_file"] = double(heap_after - heap_before) / double(files);
    }
}
BENCHMARK(BM_CliWalkMemory)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CliWalk(benchmark::State& state) {
    const QString& root = BenchTree::root(int(state.range(0)));
    find_once(root, "-type f -size +0");   // the cache is hot for all three
    walk_once(root);
    double walk_s = 0, find_s = 0, find_size_s = 0, walk_cpu = 0, find_cpu = 0, find_size_cpu = 0;
    std::int64_t files = 0, by_find = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        double cpu = cpu_seconds(RUSAGE_SELF);
        files = walk_once(root);
        const double w = seconds_since(t);
        walk_cpu += cpu_seconds(RUSAGE_SELF) - cpu;
        t = Clock::now();
        cpu = cpu_seconds(RUSAGE_CHILDREN);
        by_find = find_once(root, "-type f");
        find_s += seconds_since(t);
        find_cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu;
        t = Clock::now();
        cpu = cpu_seconds(RUSAGE_CHILDREN);
        find_once(root, "-type f -size +0");
        find_size_s += seconds_since(t);
        find_size_cpu += cpu_seconds(RUSAGE_CHILDREN) - cpu;
        walk_s += w;
        state.SetIterationTime(w);
    }
    const double n = double(state.iterations());
    state.counters["files"] = double(files);
    state.counters["find_files"] = double(by_find);
    state.counters["find_ms"] = find_s / n * 1e3;
    state.counters["find_size_ms"] = find_size_s / n * 1e3;
    state.counters["ratio"] = walk_s / find_s;
    state.counters["ratio_size"] = walk_s / find_size_s;
    state.counters["cpu_ratio"] = walk_cpu / find_cpu;   // find and wc together
    state.counters["cpu_ratio_size"] = walk_cpu / find_size_cpu;
}
BENCHMARK(BM_CliWalk)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
