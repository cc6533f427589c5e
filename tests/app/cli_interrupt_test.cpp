// Ctrl+C during a command-line run, sent as a script's `kill -INT` would,
// and SIGTERM and SIGHUP, which end it the same way: the run ends with its
// status (130; 143 and 129, the shell's 128 + the signal's number) and its
// one line, publishes no report, leaves no ".part", ends its pool workers
// itself and keeps what it wrote to the hash cache.
//
// The run here is the real command line with a stand-in scan that holds
// what a scan holds at the worst moment: a running pool worker, rows in the
// hash cache not yet committed, and a half-written report.

#include "app/cli_interrupt.h"
#include "app/cli_run.h"
#include "core/data_home.h"
#include "core/file_ops.h"
#include "store/hash_cache.h"
#include "platform/worker_process.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);
constexpr int NO_WORKER = 90;
constexpr int WORKER_LEFT = 91;
constexpr int NEVER_INTERRUPTED = 92;

// True once the process has ended (collected or not).
bool has_ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && (line[state] == 'Z' || line[state] == 'X');
}

}  // namespace

// args: the folder, the report, the file that tells the test the run is
// held, the data home.
PLX_CHILD_BODY(cli_interrupted_mid_report) {
    qputenv("PLX_HOME", args.value(3).toUtf8());
    std::unique_ptr<plx_platform::WorkerProcess> worker;
    const plovex::CliScanStage hold = [&](const plovex::CliOptions& options) -> int {
        worker = plx_platform::worker_launcher().start({PLOVEX, {}});
        if (!worker) return NO_WORKER;
        plx_cache::HashCache cache(plx_const::CACHE_DB_PATH());
        plx_cache::CacheEntry row;
        row.size = 10;
        row.mtime = 1.5;
        cache.set(QStringLiteral("/analysed/before/the/signal.jpg"), row);
        plx_const::atomic_publish(*options.report, [&](QIODevice& out, QString*) {
            out.write("group,path,size\r\n1,/a.jpg,10\r\n");
            plx_const::_atomic_write(args.value(2), QByteArray::number(::getpid()) + ' ' +
                                                        QByteArray::number(worker->pid()));
            for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
                plovex::throw_if_interrupted();
                std::this_thread::sleep_for(2ms);
            }
            return true;
        });
        return NEVER_INTERRUPTED;
    };
    const int status = plovex::run_cli({QStringLiteral("--scan"), args.value(0), QStringLiteral("--report"),
                                        args.value(1)},
                                       hold);
    // Ended by the run, not by this process ending.
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; worker && !ended && std::chrono::steady_clock::now() < until;) {
        ended = has_ended(worker->pid());
        if (!ended) std::this_thread::sleep_for(5ms);
    }
    return ended ? status : WORKER_LEFT;
}

TEST(CommandLineInterrupt, CtrlCSigtermAndSighupEndTheRunCleanlyLeavingNothingBehind) {
    const struct {
        int signal;
        int status;
        const char* logged;
    } cases[] = {
        {SIGINT, 130, "  INFO  [cli] interrupted by the user (Ctrl+C)\n"},
        {SIGTERM, 143, "  INFO  [cli] interrupted by SIGTERM\n"},
        {SIGHUP, 129, "  INFO  [cli] interrupted by SIGHUP\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        TempTree tree;
        const QString home = tree.mkdir("home");
        const QString folder = tree.mkdir("photos");
        const QString out = tree.mkdir("out");
        const QString report = out + QStringLiteral("/dups.csv");
        const QString ready = tree.path("ready");

        auto child = std::async(std::launch::async, [&] {
            return plx_test::run_child("cli_interrupted_mid_report", {folder, report, ready, home});
        });

        QByteArray pids;
        for (auto until = std::chrono::steady_clock::now() + 30s; pids.isEmpty() && std::chrono::steady_clock::now() < until;) {
            pids = TempTree::read(ready);
            if (pids.isEmpty()) std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(pids.isEmpty()) << child.get().output.toStdString();
        const QList<QByteArray> ids = pids.split(' ');
        ASSERT_EQ(ids.size(), 2);
        ASSERT_EQ(::kill(pid_t(ids[0].toLongLong()), c.signal), 0);

        const plx_test::ChildResult r = child.get();
        EXPECT_TRUE(r.exited_with(c.status)) << r.exit_code << "\n" << r.output.toStdString();
        EXPECT_EQ(r.output, QByteArray("interrupted — nothing was written\n"));
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        const QString log = QString::fromUtf8(TempTree::read(home + QStringLiteral("/.plovex.log")));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
        // The cache work of the run is kept: the next run reuses it.
        plx_cache::HashCache cache(home + QStringLiteral("/.plovex_cache.db"));
        EXPECT_TRUE(cache.get(QStringLiteral("/analysed/before/the/signal.jpg")));
        bool gone = false;
        for (auto until = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < until;) {
            gone = has_ended(ids[1].toLongLong());
            if (!gone) std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(gone);
    }
}
