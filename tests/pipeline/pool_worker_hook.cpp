// When a pool starts this test executable as a worker, it serves here, before
// main, and never runs a test. Its task kind "test" misbehaves on request, so
// that the pool's failure paths run against real processes:
//   {"do": "echo", "value": v}   answers v
//   {"do": "fail"}               answers a failure of the task
//   {"do": "crash"}              dies of SIGSEGV
//   {"do": "exit"}               ends with status 0 mid-task
//   {"do": "hang"}               never answers
//   {"do": "garbage"}            writes bytes that are no frame
//   {"do": "truncated"}          writes half a frame and dies
//   {"do": "oversized"}          writes a length above the frame cap
//   {"do": "wrong id"}           answers with another task's id
//   {"do": "pid"}                answers its process id

#include "platform/frames.h"
#include "platform/worker_process.h"

#include <QCborMap>
#include <QCborValue>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace plx_platform;

int serve() {
    QString problem;
    const auto role = claim_worker_role(&problem);
    if (!role) {
        std::fprintf(stderr, "worker refused: %s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    std::signal(SIGINT, SIG_IGN);
    ByteTransport& stream = *role->transport;
    FrameReader reader(stream);
    for (;;) {
        const FrameRead task = reader.next(NO_TIMEOUT);
        if (task.status == FrameStatus::Closed) return 0;
        if (task.status != FrameStatus::Frame) return 1;
        const QCborMap request = QCborValue::fromCbor(task.payload).toMap();
        const qint64 id = request.value(QStringLiteral("id")).toInteger();
        const QCborMap args = request.value(QStringLiteral("args")).toMap();
        const QString act = args.value(QStringLiteral("do")).toString();
        QCborMap reply;
        reply.insert(QStringLiteral("id"), id);
        reply.insert(QStringLiteral("ok"), true);
        if (act == QLatin1String("echo")) {
            reply.insert(QStringLiteral("result"), args.value(QStringLiteral("value")));
        } else if (act == QLatin1String("fail")) {
            reply.insert(QStringLiteral("ok"), false);
            reply.insert(QStringLiteral("error"), QStringLiteral("RuntimeError: boom"));
        } else if (act == QLatin1String("crash")) {
            std::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        } else if (act == QLatin1String("exit")) {
            std::_Exit(0);
        } else if (act == QLatin1String("hang")) {
            for (;;) ::pause();
        } else if (act == QLatin1String("garbage")) {
            stream.write_all("libfoo: warning\n", NO_TIMEOUT);
            for (;;) ::pause();
        } else if (act == QLatin1String("truncated")) {
            stream.write_all(frame_header(100) + "abc", NO_TIMEOUT);
            ::raise(SIGKILL);
        } else if (act == QLatin1String("oversized")) {
            stream.write_all(frame_header(quint32(DEFAULT_FRAME_CAP) + 1), NO_TIMEOUT);
            for (;;) ::pause();
        } else if (act == QLatin1String("wrong id")) {
            reply.insert(QStringLiteral("id"), id + 1000);
        } else if (act == QLatin1String("pid")) {
            reply.insert(QStringLiteral("result"), qint64(::getpid()));
        }
        if (write_frame(stream, reply.toCborValue().toCbor(), NO_TIMEOUT).status != IoStatus::Ok) return 1;
    }
}

[[maybe_unused]] const int WORKER_ROLE = [] {
    if (qEnvironmentVariableIsSet(POOL_WORKER_MARKER)) std::_Exit(serve());
    return 0;
}();

}  // namespace
