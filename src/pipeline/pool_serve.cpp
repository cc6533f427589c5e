#include "pipeline/pool_serve.h"

#include "core/capabilities.h"
#include "engine/analysis/pool_worker_init.h"
#include "pipeline/deep_pool.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"
#include "platform/output_capture.h"
#include "platform/worker_process.h"

#include <QCborMap>
#include <QHash>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace plx_workers {
namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, PoolTaskFn> tasks{{QString::fromLatin1(POOL_TASK_ANALYSIS), &analysis_task},
                                     {QString::fromLatin1(POOL_TASK_DEEP), &deep_task},
                                     {QString::fromLatin1(POOL_TASK_CNN), &cnn_task}};
};

Registry& registry() {
    static Registry r;
    return r;
}

PoolTaskFn task_for(const QString& kind) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.tasks.value(kind);
}

// Library output of one task that travels with its answer; the rest is dropped.
constexpr qsizetype SAID_MAX_BYTES = 4096;

// What libraries print while this worker serves (set by run_pool_worker).
std::unique_ptr<plx_platform::OutputCapture>& library_output() {
    static std::unique_ptr<plx_platform::OutputCapture> capture;
    return capture;
}

QString said_text(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed(); }

// Why this worker answers no task: its decoders could not be loaded. Every
// task then fails with that reason, which its caller tells once.
QString& refusal() {
    static QString why;
    return why;
}

// Worker processes attach no log files: what a worker has to say goes to
// the standard error it was started with.
void say(const QString& text) {
    const QByteArray line = QStringLiteral("plovex worker %1: %2\n").arg(::getpid()).arg(text).toLocal8Bit();
    const auto& capture = library_output();
    const int fd = capture && capture->original_error_fd() >= 0 ? capture->original_error_fd() : STDERR_FILENO;
    if (fd == STDERR_FILENO) std::fflush(stderr);
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, std::size_t(line.size() - done));
        if (n > 0) done += n;
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
}

QCborValue answer(const QCborValue& id, const PoolTaskFn& fn, const QString& kind, const QCborValue& args) {
    QCborMap reply{{QStringLiteral("id"), id}};
    if (!refusal().isEmpty()) {
        reply[QStringLiteral("ok")] = false;
        reply[QStringLiteral("error")] = refusal();
        return reply;
    }
    if (!fn) {
        reply[QStringLiteral("ok")] = false;
        reply[QStringLiteral("error")] = QStringLiteral("unknown task kind: %1").arg(kind.left(80));
        return reply;
    }
    try {
        QCborValue result = fn(args);
        reply[QStringLiteral("ok")] = true;
        reply[QStringLiteral("result")] = std::move(result);
    } catch (const std::exception& e) {
        reply[QStringLiteral("ok")] = false;
        reply[QStringLiteral("error")] = QString::fromUtf8(e.what());
    } catch (...) {
        reply[QStringLiteral("ok")] = false;
        reply[QStringLiteral("error")] = QStringLiteral("the task failed");
    }
    return reply;
}

}  // namespace

void register_pool_task(const QString& kind, PoolTaskFn fn) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.tasks.insert(kind, std::move(fn));
}

int serve_pool_worker(int in_fd, int out_fd) {
    const QString id_key = QStringLiteral("id"), kind_key = QStringLiteral("kind"), args_key = QStringLiteral("args");
    QByteArray frame;
    FrameReader tasks(in_fd);
    for (;;) {
        QString why;
        const FrameRead got = tasks.next(frame, &why);
        if (got == FrameRead::end) return WORKER_EXIT_DONE;
        if (got == FrameRead::broken) {
            say(QStringLiteral("broken task stream: ") + why);
            return WORKER_EXIT_BROKEN;
        }
        const std::optional<QCborValue> item = cbor_item(frame);
        if (!item) {
            say(QStringLiteral("a task frame is not one CBOR item"));
            return WORKER_EXIT_BROKEN;
        }
        const QCborMap task = item->toMap();
        const QCborValue id = task.value(id_key);
        const QCborValue kind = task.value(kind_key);
        if (!item->isMap() || !id.isInteger() || !kind.isString() || !task.contains(args_key)) {
            say(QStringLiteral("a task is not a map of an integer id, a text kind and arguments"));
            return WORKER_EXIT_BROKEN;
        }
        frame.clear();
        const auto& capture = library_output();
        const QString idle_said = capture ? said_text(capture->take(SAID_MAX_BYTES)) : QString();
        QCborMap reply = answer(id, task_for(kind.toString()), kind.toString(), task.value(args_key)).toMap();
        if (capture) {
            if (const QString said = said_text(capture->take(SAID_MAX_BYTES)); !said.isEmpty())
                reply.insert(QStringLiteral("said"), said);
            if (!idle_said.isEmpty()) reply.insert(QStringLiteral("idle_said"), idle_said);
        }
        if (!write_frame(out_fd, reply.toCborValue().toCbor())) {
            say(QStringLiteral("could not write a reply; the pool has gone"));
            return WORKER_EXIT_BROKEN;
        }
    }
}

bool is_pool_worker() { return qEnvironmentVariableIsSet(plx_platform::POOL_WORKER_MARKER); }

int run_pool_worker() {
    // Before anything can write to standard output: the replies get a
    // private copy of it (closed in anything the worker starts, so the
    // pool sees the end of the replies when the worker ends) and standard
    // output becomes standard error.
    std::fflush(stdout);
    const int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        say(QStringLiteral("could not move the protocol off standard output"));
        return WORKER_EXIT_REFUSED;
    }

    const QByteArray marker = qgetenv(plx_platform::POOL_WORKER_MARKER);
    qunsetenv(plx_platform::POOL_WORKER_MARKER);
    if (const QString problem = plx_platform::worker_marker_problem(marker, ::getppid()); !problem.isEmpty()) {
        std::fprintf(stderr,
                     "plovex: not starting as a pool worker: %s.\n"
                     "%s is set only by plovex for its own worker processes; unset it to run plovex.\n",
                     problem.toLocal8Bit().constData(), plx_platform::POOL_WORKER_MARKER);
        return WORKER_EXIT_REFUSED;
    }
    bool sized = false;
    const int n_workers = qEnvironmentVariableIntValue(POOL_SIZE_VARIABLE, &sized);
    qunsetenv(POOL_SIZE_VARIABLE);

    // Ctrl+C in a terminal reaches the whole process group; the parent
    // decides what its workers do then.
    std::signal(SIGINT, SIG_IGN);
    // Library output is captured and travels with each answer to the pool's
    // debug log: it never reaches the user's terminal, and a standard error
    // that is a closed pipe cannot end the worker.
    std::signal(SIGPIPE, SIG_IGN);
    QString no_capture;
    library_output() = plx_platform::capture_standard_output(&no_capture);
    if (!library_output()) say(QStringLiteral("library output goes to standard error: ") + no_capture);
    plx_hashing::_pool_worker_init(sized ? n_workers : 0);
    // Every task decodes: a worker without its decoders refuses them all
    // rather than answer some files wrongly.
    refusal() = plx_const::decoders_unavailable();
    return serve_pool_worker(STDIN_FILENO, out_fd);
}

}  // namespace plx_workers
