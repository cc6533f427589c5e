// The pool worker's costs on the real program, each beside its floor in the
// same run:
// BM_TaskRoundTrip: an analysis task of a file that is not there (a stat and
//   nothing more) to a plovex worker and its reply, against the same task
//   frame bounced by a thread of this process over two pipes (the floor of
//   any round trip that leaves the thread); counters floor_us and ratio.
// BM_WorkerStart: starting a plovex worker until its first record (a
//   640 × 480 JPEG analysed with rotation and crop, so the decoders' and the
//   hashing's code is loaded) and its end, against starting /bin/true and
//   collecting it (the floor of starting any process); counters floor_ms and
//   ratio.

#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"
#include "pool_driver.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

QCborValue args_of(const QString& path) {
    return plx_workers::args_to_cbor({path, true, true, true, {}, true, false});
}

QByteArray task_frame(const QString& path) {
    return QCborMap{{QStringLiteral("id"), 1}, {QStringLiteral("kind"), QStringLiteral("analysis")},
                    {QStringLiteral("args"), args_of(path)}}
        .toCborValue()
        .toCbor();
}

// A thread that sends every frame back: one hop there and one back.
class ThreadEcho {
public:
    ThreadEcho() {
        if (::pipe2(there_, O_CLOEXEC) != 0 || ::pipe2(back_, O_CLOEXEC) != 0) std::abort();
        echo_ = std::thread([this] {
            QByteArray frame;
            while (plx_workers::read_frame(there_[0], frame) == plx_workers::FrameRead::ok)
                if (!plx_workers::write_frame(back_[1], frame)) break;
        });
    }
    ~ThreadEcho() {
        ::close(there_[1]);
        echo_.join();
        ::close(there_[0]);
        ::close(back_[0]);
        ::close(back_[1]);
    }
    void round_trip(const QByteArray& frame) {
        QByteArray back;
        if (!plx_workers::write_frame(there_[1], frame) ||
            plx_workers::read_frame(back_[0], back) != plx_workers::FrameRead::ok)
            std::abort();
    }

private:
    int there_[2] = {-1, -1}, back_[2] = {-1, -1};
    std::thread echo_;
};

bool analysed(plx_test::PoolDriver& worker, const QString& path) {
    if (!worker.task(1, QStringLiteral("analysis"), args_of(path))) return false;
    const auto reply = worker.reply();
    return reply && reply->value(QStringLiteral("ok")).toBool();
}

void BM_TaskRoundTrip(benchmark::State& state) {
    const QString missing = QStringLiteral("/nonexistent/plx-bench/photo.jpg");
    plx_test::PoolDriver worker(PLOVEX);
    if (!worker.started() || !analysed(worker, missing)) {
        state.SkipWithError("the worker did not answer");
        return;
    }
    ThreadEcho floor;
    const QByteArray frame = task_frame(missing);
    double floor_total = 0, worker_total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        floor.round_trip(frame);
        floor_total += seconds_since(t0);
        t0 = Clock::now();
        if (!analysed(worker, missing)) {
            state.SkipWithError("the worker stopped answering");
            break;
        }
        const double took = seconds_since(t0);
        worker_total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_us"] = floor_total / double(state.iterations()) * 1e6;
    state.counters["ratio"] = worker_total / floor_total;
}
BENCHMARK(BM_TaskRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

double spawn_true() {
    const auto t0 = Clock::now();
    pid_t pid = -1;
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds_since(t0);
}

void BM_WorkerStart(benchmark::State& state) {
    QTemporaryDir dir;
    QImage picture(640, 480, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, (x ^ y) % 256, y % 256));
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    if (!picture.save(photo, "JPG", 90)) {
        state.SkipWithError("could not write the photo");
        return;
    }
    double floor_total = 0, worker_total = 0;
    for (auto _ : state) {
        floor_total += spawn_true();
        const auto t0 = Clock::now();
        plx_test::PoolDriver worker(PLOVEX);
        if (!worker.started() || !analysed(worker, photo)) {
            state.SkipWithError("the worker did not answer");
            break;
        }
        worker.close_input();
        if (!worker.wait_end()) state.SkipWithError("the worker did not end");
        const double took = seconds_since(t0);
        worker_total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = worker_total / floor_total;
}
BENCHMARK(BM_WorkerStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
