// A video-heavy scan through the process pool: the analysis task (similarity
// on) over a library of 1080p H.264 clips, with the workers' video decoders
// limited to one thread against OpenCV's default (one thread per online
// processor), in the same run.
//
// BM_VideoPool/W: each iteration runs the whole library through a fresh pool
//   of W workers once per arm, worker starts included, the arms' order
//   alternating between iterations so that a change in the machine's load
//   falls on both. W = 0 stands for processors − 1, what a scan on one
//   solid-state drive starts; W = 1 leaves the decoder's threads idle
//   processors. A sampling that runs past its time budget takes fewer
//   samples, so the work is counted in temporal samples taken:
//   wall_ratio     default / one-thread wall time per sample (above 1: one
//                  thread is faster)
//   cpu_ratio      the same for the workers' processor time (user + system)
//                  per sample: what decides a pool that keeps every
//                  processor busy, and what a machine shared with other
//                  work shows more truly than wall time, since more threads
//                  also take a larger share of a busy machine
//   one_s, default_s              wall seconds per pass
//   one_samples, default_samples  temporal samples per file
//   one_rss_mb, default_rss_mb    the largest worker's peak resident set
//
// The library: PLX_BENCH_VIDEO_FILES (default 4 × W) paths, hard links to
// 2 clips of 10 s at 30 frames/s with a keyframe every second (as camera
// footage has), written through OpenCV's FFmpeg writer into
// $TMPDIR/plx_pool_video_bench_2 on first run and reused.

#include "engine/video/video_decoder_threads.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_serve.h"
#include "pipeline/process_pool.h"

#include "engine/video/video_fixtures.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char BENCH_TASK[] = "bench-video";   // [decoder threads, analysis arguments]
constexpr int FPS = 30;
const cv::Size HD(1920, 1080);

// A soft texture of `seed` panned by 6 pixels a frame, a new one every
// second (x264 turns each cut into a keyframe), the frame's number on it.
cv::Mat panning_frame(unsigned seed, int i) {
    static thread_local std::pair<int, cv::Mat> current{-1, {}};
    const int scene = int(seed) * 1000 + i / FPS;
    if (current.first != scene) {
        cv::Mat small(HD.height / 16, HD.width * 2 / 16, CV_8UC3);
        cv::RNG(std::uint64_t(scene)).fill(small, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(small, small, cv::Size(0, 0), 2.0);
        cv::resize(small, current.second, cv::Size(HD.width * 2, HD.height), 0, 0, cv::INTER_CUBIC);
        current.first = scene;
    }
    cv::Mat frame = current.second(cv::Rect((i * 6) % HD.width, 0, HD.width, HD.height)).clone();
    cv::putText(frame, std::to_string(i), cv::Point(HD.width / 10, HD.height / 2), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                cv::Scalar(255, 255, 255), 4);
    return frame;
}

QString clip(unsigned seed) {
    const QString dir = QDir::tempPath() + QStringLiteral("/plx_pool_video_bench_2");
    QDir().mkpath(dir);
    const QString path = QStringLiteral("%1/clip-%2.mp4").arg(dir).arg(seed);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        const QString part = path + QStringLiteral(".part.mp4");
        const bool ok = plx_test::write_clip(part, "avc1", FPS, 10 * FPS, HD, [seed](int i) { return panning_frame(seed, i); });
        if (!ok || !QFile::rename(part, path)) std::abort();
    }
    return path;
}

int workers_for(int arg) { return arg > 0 ? arg : std::max(1, int(std::thread::hardware_concurrency()) - 1); }

struct Library {
    QTemporaryDir dir;
    std::vector<QString> paths;
    explicit Library(int n) {
        const QString originals[] = {clip(1), clip(2)};
        for (int i = 0; i < n; ++i) {
            const QString path = QStringLiteral("%1/v%2.mp4").arg(dir.path()).arg(i, 4, 10, QLatin1Char('0'));
            if (::link(QFile::encodeName(originals[i % 2]).constData(), QFile::encodeName(path).constData()) != 0 &&
                !QFile::copy(originals[i % 2], path))
                std::abort();
            paths.push_back(path);
        }
    }
};

struct Pass {
    double seconds = 0;
    double cpu_seconds = 0;   // the workers', user and system
    double samples = 0;       // temporal samples, summed over the files
    double peak_rss_mb = 0;   // the largest worker's
};

double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double peak_rss_mb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// One pass of the library through a fresh pool; nullopt when a task failed.
std::optional<Pass> run_pass(const std::vector<QString>& paths, int workers, int decoder_threads) {
    const double cpu0 = children_cpu_seconds();
    const auto t0 = Clock::now();
    plx_workers::ProcessPool pool({.workers = workers});
    const QString kind = QString::fromLatin1(BENCH_TASK);
    std::size_t next = 0;
    const auto submit_next = [&] {
        plx_hashing::AnalysisArgs args;
        args.path = paths[next++];
        args.find_similar = true;
        pool.submit(kind, QCborArray{QCborValue(decoder_threads), plx_workers::args_to_cbor(args)});
    };
    // Two tasks a worker in flight: every worker stays busy, as in a scan.
    while (next < paths.size() && pool.outstanding() < std::size_t(2 * workers)) submit_next();
    Pass pass;
    while (pool.outstanding() > 0) {
        for (const auto& o : pool.wait(std::chrono::seconds(1))) {
            if (o.kind != plx_workers::PoolOutcome::Kind::Result) return std::nullopt;
            const auto record = plx_workers::record_from_cbor(o.result);
            if (!record) return std::nullopt;
            pass.samples += double(record->video_temporal.size());
            if (next < paths.size()) submit_next();
        }
    }
    for (const qint64 pid : pool.pids()) pass.peak_rss_mb = std::max(pass.peak_rss_mb, peak_rss_mb(pid));
    pool.shutdown();   // collects the workers, so their processor time is counted
    pass.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    pass.cpu_seconds = children_cpu_seconds() - cpu0;
    return pass;
}

void BM_VideoPool(benchmark::State& state) {
    const int workers = workers_for(int(state.range(0)));
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PLX_BENCH_VIDEO_FILES", &ok);
    const Library library(ok && n > 0 ? n : 4 * workers);
    const double files = double(library.paths.size());
    Pass one, all;
    int round = 0;
    for (auto _ : state) {
        for (int arm = 0; arm < 2; ++arm) {
            const bool one_first = round % 2 == 0;
            const int threads = (arm == 0) == one_first ? 1 : 0;
            const auto pass = run_pass(library.paths, workers, threads);
            if (!pass) {
                state.SkipWithError("a task failed");
                return;
            }
            Pass& into = threads == 1 ? one : all;
            into.seconds += pass->seconds;
            into.cpu_seconds += pass->cpu_seconds;
            into.samples += pass->samples;
            into.peak_rss_mb = std::max(into.peak_rss_mb, pass->peak_rss_mb);
        }
        ++round;
    }
    const double rounds = double(round);
    state.counters["workers"] = workers;
    state.counters["files"] = files;
    state.counters["one_s"] = one.seconds / rounds;
    state.counters["default_s"] = all.seconds / rounds;
    state.counters["one_samples"] = one.samples / rounds / files;
    state.counters["default_samples"] = all.samples / rounds / files;
    state.counters["wall_ratio"] = (all.seconds / all.samples) / (one.seconds / one.samples);
    state.counters["cpu_ratio"] = (all.cpu_seconds / all.samples) / (one.cpu_seconds / one.samples);
    state.counters["one_rss_mb"] = one.peak_rss_mb;
    state.counters["default_rss_mb"] = all.peak_rss_mb;
}
BENCHMARK(BM_VideoPool)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (plx_workers::is_pool_worker()) {
        plx_workers::register_pool_task(QString::fromLatin1(BENCH_TASK), [](const QCborValue& task) {
            plx_hashing::set_video_decoder_threads(int(task[0].toInteger()));
            return plx_workers::analysis_task(task[1]);
        });
        return plx_workers::run_pool_worker();
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
