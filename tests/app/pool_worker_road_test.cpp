// The pool-worker road of the real program: chosen by the marker, refused
// with a message when the marker is not the pool's, served when it is.

#include "platform/worker_process.h"
#include "pool_driver.h"
#include "support/waits.h"

#include <QCborArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace plx_platform;
using namespace std::chrono_literals;

namespace {
constexpr auto GENEROUS = plx_test::BROKEN_BUILD_WAIT;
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

TEST(PoolWorkerRoad, AStartedWorkerAnalysesUntilThePoolCloses) {
    plx_test::PoolDriver worker(PLOVEX);
    ASSERT_TRUE(worker.started());
    // A file that is not there gets no record; the worker answers and goes on.
    const QCborArray args{QStringLiteral("/nonexistent/a.jpg"), true, false, false, false, false, false, false};
    for (qint64 id : {7, 8}) {
        ASSERT_TRUE(worker.task(id, QStringLiteral("analysis"), args));
        const auto reply = worker.reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value(QStringLiteral("id")).toInteger(), id);
        EXPECT_TRUE(reply->value(QStringLiteral("ok")).toBool());
        EXPECT_TRUE(reply->value(QStringLiteral("result")).isNull());
    }
    worker.close_input();
    const auto ended = worker.wait_end();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << ended->code;
}
