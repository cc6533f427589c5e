// The folder watch over a tree of 10,000 folders (bench_watch [folders];
// offscreen; prints one table with the machine's load). Each figure beside
// its floor or peer in the same run:
//   arm_block_ms         the GUI thread's share of arming: FolderWatcher::start
//                        (the roots' own watches; target at most 50 ms).
//   arm_ms, arm_rss_kb   until `armed`: every folder of the tree watched (on
//                        the notifier's thread), and the growth of the
//                        process's resident memory (the kernel's own cost per
//                        watch is not in it); peer: listing the same tree once.
//   burst_block_ms       the GUI thread's longest event-loop block (block
//                        meter) while the signals of one new file per folder
//                        arrive queued and each restarts the settle timer, as
//                        the watch's slot does; floor: the meter over an idle
//                        loop of the same length. Target: at most 50 ms.
//   signals              how many `changed` arrived (create and close per file).
//   check_ms             the one check that follows: a scan worker with the
//                        watch's options over the tree (cache warm for the old
//                        files); peer: a plain silent scan of the same tree
//                        right after it (scan_ms), and the ratio.

#include "block_meter.h"
#include "home_sandbox.h"

#include "pipeline/folder_watcher.h"
#include "pipeline/pool_serve.h"
#include "pipeline/scan_worker.h"
#include "store/archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

long rss_kb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

QString folder_of(const QString& root, int i) {
    return QStringLiteral("%1/g%2/d%3").arg(root).arg(i / 100, 3, 10, QLatin1Char('0')).arg(i % 100, 2, 10, QLatin1Char('0'));
}

void write_file(const QString& path, int seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    QByteArray bytes(256, '\0');
    for (int k = 0; k < bytes.size(); ++k) bytes[k] = char((seed * 131 + k * 7) & 0xFF);
    bytes.append(QByteArray::number(seed));
    f.write(bytes);
}

double run_scan(const plx_workers::ScanOptions& o) {
    QElapsedTimer t;
    t.start();
    plx_workers::ScanWorker worker(o);
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker.start();
    loop.exec();
    worker.wait();
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (plx_workers::is_pool_worker()) {
        plx_archive::install_member_access();
        return plx_workers::run_pool_worker();
    }
    plx_bench::home_sandbox();
    QCoreApplication app(argc, argv);
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
    const QString root = plx_bench::fresh_folder(QStringLiteral("watched"));
    for (int i = 0; i < folders; ++i) {
        QDir().mkpath(folder_of(root, i));
        write_file(folder_of(root, i) + QStringLiteral("/old.bin"), i);
    }
    std::printf("load average at start: ");
    if (QFile l(QStringLiteral("/proc/loadavg")); l.open(QIODevice::ReadOnly)) std::printf("%s", l.readLine().constData());

    plx_workers::ScanOptions scan;
    scan.folders = {root};
    scan.scan_all_types = true;
    scan.find_similar = false;
    scan.deep_refine = false;
    plx_workers::ScanOptions check = scan;   // the watch's: no AI, no forced re-hashing
    check.ai_similar = false;
    check.force_rescan = false;
    run_scan(scan);   // fills the hash cache, as the scan before watching did

    QElapsedTimer t;
    t.start();
    int listed = 0;
    for (QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++listed;
    const double list_ms = double(t.nsecsElapsed()) / 1e6;

    plx_workers::FolderWatcher watcher;
    const long rss0 = rss_kb();
    t.restart();
    bool live = watcher.start({root});
    const double arm_block_ms = double(t.nsecsElapsed()) / 1e6;
    {
        QEventLoop walked;
        QObject::connect(&watcher, &plx_workers::FolderWatcher::armed, &walked, &QEventLoop::quit);
        if (watcher.arming()) walked.exec();
    }
    const double arm_ms = double(t.nsecsElapsed()) / 1e6;
    const long arm_rss = rss_kb() - rss0;
    live = live && watcher.is_active();

    QTimer settle;
    settle.setSingleShot(true);
    settle.setInterval(20'000);
    std::atomic<int> arrived{0};
    QObject::connect(&watcher, &plx_workers::FolderWatcher::changed, &settle, [&] {
        ++arrived;
        settle.start();
    });
    plx_bench::BlockMeter meter;
    meter.start();
    QElapsedTimer burst;
    burst.start();
    std::thread writer([&] {
        for (int i = 0; i < folders; ++i) write_file(folder_of(root, i) + QStringLiteral("/new.bin"), folders + i);
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (arrived.load() >= 2 * folders || burst.elapsed() > 120'000) loop.quit();
    });
    poll.start(20);
    loop.exec();
    writer.join();
    const double burst_block = meter.stop();
    const double burst_ms = double(burst.nsecsElapsed()) / 1e6;

    plx_bench::BlockMeter floor;
    floor.start();
    QTimer::singleShot(int(std::min(burst_ms, 10'000.0)), &loop, &QEventLoop::quit);
    loop.exec();
    const double idle_block = floor.stop();
    watcher.stop();

    const double check_ms = run_scan(check);
    const double scan_ms = run_scan(scan);

    std::printf("folders %d (listed %d), real time %s\n", folders, listed, live ? "live" : "NOT live");
    std::printf("%-16s %12s %12s %8s\n", "figure", "value", "floor/peer", "ratio");
    std::printf("%-16s %12.1f %12s %8s   (target <= 50 ms)\n", "arm_block_ms", arm_block_ms, "-", "-");
    std::printf("%-16s %12.1f %12.1f %8.2f\n", "arm_ms", arm_ms, list_ms, arm_ms / std::max(0.001, list_ms));
    std::printf("%-16s %12ld %12s %8s\n", "arm_rss_kb", arm_rss, "-", "-");
    std::printf("%-16s %12.1f %12.1f %8.2f   (target <= 50 ms)\n", "burst_block_ms", burst_block, idle_block,
                burst_block / std::max(0.001, idle_block));
    std::printf("%-16s %12d %12d %8s   (burst took %.0f ms)\n", "signals", arrived.load(), 2 * folders, "-", burst_ms);
    std::printf("%-16s %12.1f %12.1f %8.2f\n", "check_ms", check_ms, scan_ms, check_ms / std::max(0.001, scan_ms));
    return 0;
}
