// When the tests start this executable as a helper process, it takes its role
// here, before main, and never runs a test:
// - with the pool's worker marker it is a worker as the program's own is:
//   it claims the role (exit 2 with the problem on stderr when refused) and
//   echoes frames, with a few payloads that make it misbehave on purpose;
// - with PLX_TEST_ROLE=parent it starts a worker of this executable, makes it
//   busy, prints its process id and waits to be killed.

#include "platform/frames.h"
#include "platform/worker_process.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace plx_platform;

int serve_as_worker() {
    QString problem;
    const auto role = claim_worker_role(&problem);
    if (!role) {
        std::fprintf(stderr, "worker refused: %s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    ByteTransport& stream = *role->transport;
    FrameReader reader(stream);
    for (;;) {
        const FrameRead task = reader.next(NO_TIMEOUT);
        if (task.status == FrameStatus::Closed) return 0;
        if (task.status != FrameStatus::Frame) return 1;
        QByteArray answer = task.payload;
        if (task.payload == "marker?") {
            answer = qEnvironmentVariableIsSet(POOL_WORKER_MARKER) ? qgetenv(POOL_WORKER_MARKER) : "(unset)";
        } else if (task.payload == "chatter") {
            std::printf("chatter a library writes to stdout\n");
            std::fflush(stdout);
            answer = "after chatter";
        } else if (task.payload == "busy") {
            for (;;) ::pause();   // a long decode: the stream is not read, so its end goes unnoticed
        } else if (task.payload == "die mid-frame") {
            stream.write_all(frame_header(100) + "abc", NO_TIMEOUT);
            ::raise(SIGKILL);
        }
        if (write_frame(stream, answer, NO_TIMEOUT).status != IoStatus::Ok) return 1;
    }
}

int act_as_parent() {
    QString why;
    const auto worker = worker_launcher().start({}, &why);
    if (!worker) {
        std::fprintf(stderr, "could not start a worker: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    FrameReader reader(worker->transport());
    if (write_frame(worker->transport(), "ping", NO_TIMEOUT).status != IoStatus::Ok ||
        reader.next(NO_TIMEOUT).status != FrameStatus::Frame ||
        write_frame(worker->transport(), "busy", NO_TIMEOUT).status != IoStatus::Ok)
        return 1;
    std::printf("%lld\n", static_cast<long long>(worker->pid()));
    std::fflush(stdout);
    for (;;) ::pause();
}

[[maybe_unused]] const int HELPER_ROLE = [] {
    if (qEnvironmentVariableIsSet(POOL_WORKER_MARKER)) std::_Exit(serve_as_worker());
    if (qgetenv("PLX_TEST_ROLE") == "parent") std::_Exit(act_as_parent());
    return 0;
}();

}  // namespace
