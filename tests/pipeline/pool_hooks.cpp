/*
 * Gives a pool worker task handlers that crash, hang, exit or answer wrongly on request, so that
 * tests can see how the pool copes. They are registered under the real task kinds and under
 * "test". Handlers for the real kinds look for a hook word in the file's name and otherwise go on
 * to real work; the one for embeddings can also answer from numbers in the file or from a model
 * named by the environment. Malformed replies are sent on the worker's standard input, past the
 * serve loop.
 */
#include "pipeline/pool_hooks.h"

#include "engine/deep/cnn_embedding.h"
#include "engine/deep/deep_source.h"
#include "pipeline/deep_pool.h"
#include "pipeline/pool_codec.h"
#include "pipeline/pool_frame.h"
#include "pipeline/pool_serve.h"

#include <QCborArray>
#include <QCborMap>
#include <QFile>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace plx_test {
namespace {

// The pool's stream is a socket that is also the worker's standard input:
// bytes sent there reach the pool as if the serve loop had written them.
void send_raw(const QByteArray& bytes) { ::send(STDIN_FILENO, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL); }

QByteArray prefix(quint32 length) {
    const char bytes[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    return QByteArray(bytes, 4);
}

[[noreturn]] void hang() {
    for (;;) ::pause();
}

[[noreturn]] void crash() {
    // A handler installed earlier would otherwise take the signal. _Exit covers a raise that
    // returns, with the status a shell gives for SIGSEGV, 128 + 11.
    std::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
    std::_Exit(139);
}

// Says so beside the file, so that a test's pool clock can jump (or its
// abort come) then instead of guessing how long a busy machine takes.
[[noreturn]] void hang_marked(const QString& path) {
    // For photo.jpg in process 42 this leaves photo.jpg.hanging-42. It has to come before the
    // hang, as nothing runs after that.
    QFile(QStringLiteral("%1%2%3").arg(path, QLatin1String(HANG_MARK)).arg(::getpid())).open(QIODevice::WriteOnly);
    hang();
}

QCborValue test_task(const QCborValue& args) {
    const QCborMap m = args.toMap();
    const QString what = m.value(QStringLiteral("do")).toString();
    if (what == QLatin1String("echo")) return m.value(QStringLiteral("value"));
    if (what == QLatin1String("pid")) return qint64(::getpid());
    if (what == QLatin1String("fail")) throw std::runtime_error("RuntimeError: boom");
    if (what == QLatin1String("crash")) crash();
    if (what == QLatin1String("exit")) std::_Exit(0);
    if (what == QLatin1String("hang")) hang();
    if (what == QLatin1String("garbage")) {
        // Read as a length, the first four bytes, "libf", mean 1,818,845,798. The hang keeps the
        // stream open, so the pool has to judge the bytes and not an exit.
        send_raw("libfoo: warning: unknown chunk\n");
        hang();
    }
    if (what == QLatin1String("truncated")) {
        send_raw(prefix(100) + "abc");
        ::raise(SIGKILL);
    }
    if (what == QLatin1String("oversized")) {
        send_raw(prefix(plx_workers::POOL_FRAME_MAX + 1));
        hang();
    }
    if (what == QLatin1String("wrong id")) {
        // The frame and the map are well formed; only the id, 2^40, is one that a small run of
        // tasks does not reach.
        QCborMap reply{{QStringLiteral("id"), qint64(1) << 40}, {QStringLiteral("ok"), true}};
        plx_workers::write_frame(STDIN_FILENO, reply.toCborValue().toCbor());
        hang();
    }
    throw std::invalid_argument("unknown test action");
}

QCborValue hooked_analysis(const QCborValue& args) {
    const QString path = args.toArray().at(0).toString();
    // Only the last path component counts, so a hook word in a folder's name has no effect.
    const QString name = path.section(u'/', -1);
    if (name.contains(QLatin1String(HOOK_CRASH))) crash();
    if (name.contains(QLatin1String(HOOK_HANG))) hang_marked(path);
    if (name.contains(QLatin1String(HOOK_EXIT))) std::_Exit(0);
    return plx_workers::analysis_task(args);
}

QCborValue hooked_deep(const QCborValue& args) {
    if (args.toString().section(u'/', -1).contains(QLatin1String(HOOK_CRASH))) crash();
    return plx_workers::deep_task(args);
}

// Nothing means that the file is no fake and the caller goes on to a network; an empty vector
// means a fake without a usable embedding.
std::optional<std::vector<float>> fake_embedding(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.read(1 << 16);
    if (!bytes.startsWith(FAKE_EMBEDDING)) return std::nullopt;
    std::vector<float> v;
    double norm = 0;
    for (const QByteArray& word : bytes.mid(qsizetype(sizeof FAKE_EMBEDDING) - 1).simplified().split(' ')) {
        if (word.isEmpty()) continue;
        v.push_back(word.toFloat());
        norm += double(v.back()) * v.back();
    }
    // Written this way round the test also catches NaN. For the numbers 3 and 4 the sum is 25, and
    // the result 0.6 and 0.8.
    if (!(norm > 0)) return std::vector<float>{};
    for (float& x : v) x = float(x / std::sqrt(norm));
    return v;
}

QCborValue hooked_cnn(const QCborValue& args) {
    const QString path = args.toString();
    const QString name = path.section(u'/', -1);
    if (name.contains(QLatin1String(HOOK_CRASH))) crash();
    if (name.contains(QLatin1String(HOOK_HANG))) hang_marked(path);
    plx_hashing::DeepAnalysis r;
    r.path = path;
    if (auto v = fake_embedding(path)) {
        if (!v->empty()) r.cnn_emb = std::move(*v);
        return plx_workers::deep_result_to_cbor(r);
    }
    const QString model = qEnvironmentVariable(TEST_CNN_MODEL);
    if (model.isEmpty()) return plx_workers::cnn_task(args);
    // Loaded for the first file that needs it and kept for the life of the worker, even when the
    // load gave nothing; a later change of the variable does not reload it.
    static const std::unique_ptr<plx_hashing::CnnNet> net = plx_hashing::load_cnn_net(model);
    if (net)
        if (std::optional<QImage> rgb = plx_hashing::open_deep_rgb(path)) r.cnn_emb = plx_hashing::cnn_embedding_with(*net, *rgb);
    return plx_workers::deep_result_to_cbor(r);
}

}  // namespace

void register_pool_hooks() {
    plx_workers::register_pool_task(QStringLiteral("test"), test_task);
    plx_workers::register_pool_task(QString::fromLatin1(plx_workers::POOL_TASK_ANALYSIS), hooked_analysis);
    plx_workers::register_pool_task(QString::fromLatin1(plx_workers::POOL_TASK_DEEP), hooked_deep);
    plx_workers::register_pool_task(QString::fromLatin1(plx_workers::POOL_TASK_CNN), hooked_cnn);
}

}  // namespace plx_test
