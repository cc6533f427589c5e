// The worker seam's costs, each beside its floor in the same run:
// BM_EmptyTaskRoundTrip: an empty frame to a real plovex worker and its echo
//   back, against the same 8 bytes bounced by a thread of this process over
//   a socket pair (the floor of any round trip that leaves the thread);
//   counters floor_us and ratio.
// BM_WorkerStart: starting a plovex worker until its first answer, and its
//   end, against starting /bin/true and collecting it (the floor of starting
//   any process); counters floor_ms and ratio.

#include "platform/frames.h"
#include "platform/worker_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace plx_platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
constexpr auto BUDGET = 30s;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// An echo of the frame header on a thread: one hop there and one back.
class ThreadEcho {
public:
    ThreadEcho() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_);
        echo_ = std::thread([fd = ends_[1]] {
            char buf[FRAME_HEADER_BYTES];
            while (::recv(fd, buf, sizeof buf, MSG_WAITALL) == ssize_t(sizeof buf))
                if (::send(fd, buf, sizeof buf, MSG_NOSIGNAL) != ssize_t(sizeof buf)) break;
        });
    }
    ~ThreadEcho() {
        ::shutdown(ends_[0], SHUT_RDWR);
        echo_.join();
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    void round_trip() {
        const QByteArray header = frame_header(0);
        char back[FRAME_HEADER_BYTES];
        ::send(ends_[0], header.constData(), std::size_t(header.size()), MSG_NOSIGNAL);
        ::recv(ends_[0], back, sizeof back, MSG_WAITALL);
    }

private:
    int ends_[2] = {-1, -1};
    std::thread echo_;
};

bool ask(WorkerProcess& worker, FrameReader& reader) {
    return write_frame(worker.transport(), {}, BUDGET).status == IoStatus::Ok &&
           reader.next(BUDGET).status == FrameStatus::Frame;
}

void BM_EmptyTaskRoundTrip(benchmark::State& state) {
    QString why;
    auto worker = worker_launcher().start({PLOVEX, {}}, &why);
    if (!worker) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    FrameReader reader(worker->transport());
    if (!ask(*worker, reader)) {
        state.SkipWithError("the worker did not answer");
        return;
    }
    ThreadEcho floor;
    double floor_total = 0, worker_total = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        floor.round_trip();
        floor_total += seconds_since(t0);
        t0 = Clock::now();
        if (!ask(*worker, reader)) {
            state.SkipWithError("the worker stopped answering");
            break;
        }
        const double took = seconds_since(t0);
        worker_total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_us"] = floor_total / double(state.iterations()) * 1e6;
    state.counters["ratio"] = worker_total / floor_total;
    worker->transport().close();
    while (!worker->try_wait()) std::this_thread::sleep_for(1ms);
}
BENCHMARK(BM_EmptyTaskRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    double floor_total = 0, worker_total = 0;
    for (auto _ : state) {
        floor_total += spawn_true();
        const auto t0 = Clock::now();
        QString why;
        auto worker = worker_launcher().start({PLOVEX, {}}, &why);
        if (!worker) {
            state.SkipWithError(why.toStdString().c_str());
            break;
        }
        FrameReader reader(worker->transport());
        ask(*worker, reader);
        worker->transport().close();
        while (!worker->try_wait()) std::this_thread::sleep_for(100us);
        const double took = seconds_since(t0);
        worker_total += took;
        state.SetIterationTime(took);
    }
    state.counters["floor_ms"] = floor_total / double(state.iterations()) * 1e3;
    state.counters["ratio"] = worker_total / floor_total;
}
BENCHMARK(BM_WorkerStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
