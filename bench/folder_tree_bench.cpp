// The folder tree's costs, each against its floor in the same run:
//   BM_FolderSizeWalk   the size walker (FolderSizeWorker, one thread) over
//                       1,000,000 empty files in 1,000 folders, against a
//                       std::filesystem recursive walk summing file sizes
//                       (counter ratio: walker / plain walk; target <= 1.2)
//   BM_ExpandWide       the GUI thread's time to expand a folder of 10,000
//                       sub-folders (listing, one sub-folder test each, the
//                       items, starting the walker), against listing the
//                       folder alone (counter ratio: expansion / listing)
// Hot cache: each tree is walked once before timing.

#include "ui/windows/folder_tree.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// `folders` folders of `files` empty files each, under one root.
class Tree {
public:
    Tree(int folders, int files) {
        root_ = dir_.path();
        for (int d = 0; d < folders; ++d) {
            const QString folder = QStringLiteral("%1/g%2/f%3").arg(root_).arg(d % 10).arg(d);
            QDir().mkpath(folder);
            const QByteArray base = QFile::encodeName(folder) + "/IMG_";
            for (int f = 0; f < files; ++f) {
                const QByteArray path = base + QByteArray::number(f) + ".jpg";
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
    }
    const QString& root() const { return root_; }

private:
    QTemporaryDir dir_;
    QString root_;
};

std::uintmax_t plain_walk(const QString& root) {
    namespace fs = std::filesystem;
    std::uintmax_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (!ec && fs::is_regular_file(status)) total += it->file_size(ec);
    }
    return total;
}

void run_walker(const QString& root) {
    QStringList tops;
    for (int g = 0; g < 10; ++g) tops << QStringLiteral("%1/g%2").arg(root).arg(g);
    plx_ui::FolderSizeWorker walker(tops);
    int reports = 0;
    QObject::connect(&walker, &plx_ui::FolderSizeWorker::sized, &walker, [&](auto&&...) { ++reports; },
                     Qt::DirectConnection);
    walker.start();
    walker.wait();
    benchmark::DoNotOptimize(reports);
}

void BM_FolderSizeWalk(benchmark::State& state) {
    static const Tree tree(1000, 1000);
    plain_walk(tree.root());   // warm the caches
    double walker_s = 0, plain_s = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        run_walker(tree.root());
        walker_s += seconds_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(plain_walk(tree.root()));
        plain_s += seconds_since(start);
    }
    state.counters["walker_s"] = walker_s / double(state.iterations());
    state.counters["plain_s"] = plain_s / double(state.iterations());
    state.counters["ratio"] = walker_s / plain_s;
}
BENCHMARK(BM_FolderSizeWalk)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExpandWide(benchmark::State& state) {
    static const Tree tree(10'000, 0);
    const QString wide = tree.root() + QStringLiteral("/g0");
    // g0 holds 1,000 of the folders; the tree's other nine hold the rest.
    // Gather all 10,000 under one folder instead.
    static const bool moved = [&] {
        for (int g = 1; g < 10; ++g) {
            QDir from(QStringLiteral("%1/g%2").arg(tree.root()).arg(g));
            for (const QString& name : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                QDir().rename(from.filePath(name), wide + QLatin1Char('/') + name);
        }
        return true;
    }();
    benchmark::DoNotOptimize(moved);
    double expand_s = 0, list_s = 0;
    for (auto _ : state) {
        plx_ui::FolderTreeDialog dialog({wide});
        auto start = Clock::now();
        dialog.tree()->topLevelItem(0)->setExpanded(true);
        expand_s += seconds_since(start);
        dialog.done(0);
        start = Clock::now();
        benchmark::DoNotOptimize(QDir(wide).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        list_s += seconds_since(start);
    }
    state.counters["expand_ms"] = 1000 * expand_s / double(state.iterations());
    state.counters["list_ms"] = 1000 * list_s / double(state.iterations());
    state.counters["ratio"] = expand_s / list_s;
}
BENCHMARK(BM_ExpandWide)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
