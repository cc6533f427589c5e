// The worker's serve loop over real processes: this test executable started
// again as a worker (pool_worker_role.cpp), fed through the test driver.

#include "pipeline/pool_frame.h"
#include "pipeline/pool_serve.h"
#include "pool_driver.h"

#include <QCborArray>

#include <gtest/gtest.h>

using plx_test::PoolDriver;

namespace {

QCborMap ask(PoolDriver& worker, qint64 id, const QString& kind, const QCborValue& args) {
    EXPECT_TRUE(worker.task(id, kind, args));
    const auto reply = worker.reply();
    EXPECT_TRUE(reply) << worker.error_output().toStdString();
    return reply.value_or(QCborMap());
}

}  // namespace

TEST(PoolServe, AnswersEachTaskByIdAndEndsCleanlyAtTheEndOfInput) {
    PoolDriver worker;
    ASSERT_TRUE(worker.started());
    const QCborMap echoed = ask(worker, 1, QStringLiteral("echo"), QCborArray{1, QStringLiteral("two")});
    EXPECT_EQ(echoed.value(QStringLiteral("id")).toInteger(), 1);
    EXPECT_TRUE(echoed.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(echoed.value(QStringLiteral("result")), QCborValue(QCborArray{1, QStringLiteral("two")}));

    // A failing task and an unknown kind fail alone; the worker goes on.
    const QCborMap thrown = ask(worker, -5, QStringLiteral("throw"), {});
    EXPECT_EQ(thrown.value(QStringLiteral("id")).toInteger(), -5);
    EXPECT_FALSE(thrown.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(thrown.value(QStringLiteral("error")).toString(), QStringLiteral("asked to fail"));
    const QCborMap unknown = ask(worker, 3, QStringLiteral("no such kind"), {});
    EXPECT_FALSE(unknown.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(unknown.value(QStringLiteral("error")).toString().contains(QLatin1String("unknown task kind")));
    EXPECT_TRUE(ask(worker, 4, QStringLiteral("echo"), {}).value(QStringLiteral("ok")).toBool());

    worker.close_input();
    const auto ended = worker.wait_end();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(plx_workers::WORKER_EXIT_DONE)) << ended->code;
}
