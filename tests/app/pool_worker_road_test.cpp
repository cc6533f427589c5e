// The pool-worker road of the real program: chosen by the marker, refused
// with a message when the marker is not the pool's, served when it is.

#include "platform/frames.h"
#include "platform/worker_process.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace plx_platform;
using namespace std::chrono_literals;

namespace {
constexpr auto GENEROUS = 20s;
const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
}  // namespace

TEST(PoolWorkerRoad, AStrayMarkerEndsWithAMessageNeverASilentWorker) {
    const QString own_pid = QString::number(::getpid());
    const QString stale = QStringLiteral("%1:1").arg(WORKER_PROTOCOL_VERSION);
    const QString other_version = QStringLiteral("%1:%2").arg(WORKER_PROTOCOL_VERSION + 1).arg(own_pid);
    for (const QString& marker : {QStringLiteral("1"), stale, other_version}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(POOL_WORKER_MARKER), marker);
        p.setProcessEnvironment(env);
        p.start(PLOVEX, {QStringLiteral("--help")});   // the marker is looked at before any argument
        ASSERT_TRUE(p.waitForFinished(int(std::chrono::milliseconds(GENEROUS).count())));
        EXPECT_EQ(p.exitCode(), 2) << marker.toStdString();
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QLatin1String("not starting as a pool worker"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("unset it"))) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

TEST(PoolWorkerRoad, AStartedWorkerAnswersFramesUntilThePoolCloses) {
    QString why;
    auto worker = worker_launcher().start({PLOVEX, {}}, &why);
    ASSERT_TRUE(worker) << why.toStdString();
    FrameReader reader(worker->transport());
    for (const QByteArray& task : {QByteArray(), QByteArray("\xa1\x61\x61\x01", 4)}) {
        ASSERT_EQ(write_frame(worker->transport(), task, GENEROUS).status, IoStatus::Ok);
        const FrameRead r = reader.next(GENEROUS);
        ASSERT_EQ(r.status, FrameStatus::Frame) << frame_status_name(r.status);
        EXPECT_EQ(r.payload, task);
    }
    worker->transport().close();
    std::optional<WorkerExit> ended;
    for (auto until = std::chrono::steady_clock::now() + GENEROUS;
         !(ended = worker->try_wait()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->signalled);
    EXPECT_EQ(ended->code, 0);
}
