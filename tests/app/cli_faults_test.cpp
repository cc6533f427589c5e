// The built program under faults that only show from outside: a worker
// killed in the middle of a scan, library messages of hostile files.

#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/types.h>

using namespace std::chrono_literals;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// Seeded pictures that never look alike.
QImage picture(int seed) {
    QImage img(400, 300, QImage::Format_RGB32);
    quint32 s = quint32(seed) * 2654435761u + 7;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            s = s * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb((x * seed + y) & 255, (y * (seed + 5)) & 255, int(s >> 24)));
        }
    return img;
}

// The processes whose parent is `parent`.
QList<qint64> children_of(qint64 parent) {
    QList<qint64> out;
    const QByteArray wanted = QByteArray::number(parent);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const qsizetype paren = text.lastIndexOf(')');
        const QList<QByteArray> fields = paren < 0 ? QList<QByteArray>() : text.mid(paren + 2).split(' ');
        if (fields.size() > 1 && fields[1] == wanted) out.append(pid.toLongLong());
    }
    return out;
}

struct Launched {
    QProcess process;
    QByteArray out, err;
};

void start(Launched& run, const QStringList& args, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLX_HOME"), home);
    run.process.setProcessEnvironment(env);
    run.process.start(PLOVEX, args);
    ASSERT_TRUE(run.process.waitForStarted(10000));
}

void finish(Launched& run) {
    ASSERT_TRUE(run.process.waitForFinished(180000));
    run.out = run.process.readAllStandardOutput();
    run.err = run.process.readAllStandardError();
}

}  // namespace

// A worker that is killed while it works (the system's memory killer, a user)
// is replaced and its file retried; the scan ends with every set, says once
// what happened, and does not start a worker per remaining file.
TEST(CommandLineFaults, AWorkerKilledMidScanIsReplacedAndTheScanEndsWhole) {
    TempTree tree;
    const QString home = tree.mkdir("home");
    tree.mkdir("lib");
    for (int i = 0; i < 24; ++i) {
        const QString path = tree.path(QStringLiteral("lib/p%1.png").arg(i));
        ASSERT_TRUE(picture(i).save(path, "PNG"));
        if (i % 8 == 0) {
            ASSERT_TRUE(QFile::copy(path, tree.path(QStringLiteral("lib/copy of p%1.png").arg(i))));
        }
    }
    Launched run;
    start(run, {QStringLiteral("--scan"), tree.path("lib")}, home);
    qint64 killed = 0;
    for (auto until = std::chrono::steady_clock::now() + 60s; !killed && std::chrono::steady_clock::now() < until;) {
        const QList<qint64> workers = children_of(run.process.processId());
        if (!workers.isEmpty() && ::kill(pid_t(workers.first()), SIGKILL) == 0) {
            killed = workers.first();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_NE(killed, 0);
    finish(run);
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Found 3 duplicate set(s) · 3 extra copies"));
    EXPECT_EQ(run.out.count('\n'), 6) << run.out.toStdString();
    static const QRegularExpression note(QStringLiteral(
        "^note: 1 worker process\\(es\\) stopped during the analysis and were replaced — [01] file\\(s\\) retried in a "
        "fresh worker$"),
                                         QRegularExpression::MultilineOption);
    EXPECT_EQ(QString::fromUtf8(run.err).count(note), 1) << run.err.toStdString();
}
