// The analysis stage through real worker processes of this test executable
// (pool_worker_role.cpp), whose analysis crashes, hangs or exits on files
// named for it (pool_hooks.h).

#include "pipeline/scan_worker.h"

#include "pipeline/pool_hooks.h"
#include "pipeline/process_pool.h"
#include "store/memory_cache.h"
#include "support/log_lines.h"
#include "support/temp_tree.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace plx_workers {
namespace {

using plx_test::TempTree;

// Pixels depend on the seed, so files written with different seeds differ in content. The mask
// keeps each channel within 0 to 255: x = 50 with seed 1 gives a red of 350 & 255 = 94. The
// picture is encoded in memory and handed back as JPEG bytes.
QByteArray jpeg(int seed) {
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * seed * 7) & 255, (y * 13 + seed * 29) & 255, ((x ^ y) * seed) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// This process's children that exist, collected or not.
int child_processes() {
    int n = 0;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Directories of /proc that are not processes have no stat file, and a process may end
        // between the listing and this open, so a failed open is skipped and not counted as an
        // error.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The second field of stat is the command name in parentheses, which may itself hold
        // spaces or a closing parenthesis. Splitting starts two characters after the last one, so
        // fields[0] is the state and fields[1] the parent's pid.
        const qsizetype paren = text.lastIndexOf(')');
        if (paren < 0) continue;
        const QList<QByteArray> fields = text.mid(paren + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1()) ++n;
    }
    return n;
}

// A scan worker set up on real files in a temporary folder, with its signals collected in the
// lists below. The signal handlers capture this object's address, so it must stay in place while
// the worker lives. The tree is declared before the worker and so is removed after it.
struct Stage {
    TempTree tree;
    std::vector<FoundFile> entries;
    std::unique_ptr<ScanWorker> worker;
    plx_persist::LoadedCache cache{plx_persist::MemoryCache{}, QString()};
    plx_models::PhotoList infos;
    QStringList statuses;
    std::vector<Telemetry> telemetry;
    std::atomic<double> pool_seconds{0.0};

    // A name decides the file's content. A .jpg name gets a JPEG with its own seed, or plain words
    // if it starts with "text"; a name starting with "empty" or without .jpg is written with no
    // content passed. Entries keep the order of the names.
    explicit Stage(const QStringList& names, ScanHooks hooks = {}, bool jump_on_hang = false) {
        int seed = 1;
        for (const QString& name : names) {
            const QString path = name.endsWith(QLatin1String(".jpg")) && !name.startsWith(QLatin1String("empty"))
                                     ? tree.write(name, name.startsWith(QLatin1String("text")) ? "not a picture"
                                                                                                : jpeg(seed++))
                                     : tree.write(name);
            entries.push_back(FoundFile{path, QFileInfo(path).size(), 1.0e9, 0, 0, false});
        }
        ScanOptions options;
        options.folders = {tree.path(QString())};
        // Probes that the test has set stay as they are; the others get fixed answers, so the
        // pool's plan does not depend on the machine running the test.
        if (!hooks.pool_probes.chunk) hooks.pool_probes.chunk = [] { return 16; };
        if (!hooks.pool_probes.ram_workers) hooks.pool_probes.ram_workers = [] { return 2; };
        if (!hooks.pool_probes.logical_cpus) hooks.pool_probes.logical_cpus = [] { return 3; };
        if (!hooks.pool_probes.storage_type) hooks.pool_probes.storage_type = [](const QString&) { return "ssd"; };
        if (jump_on_hang) {
            // The pool's clock jumps past the hang limit each time a worker
            // starts hanging (the hook leaves a mark), whatever the load.
            const auto start = std::chrono::steady_clock::now();
            // The folder and the start time are captured by value because the clock is called long
            // after this constructor has returned.
            const QString dir = tree.path(QString());
            hooks.pool_clock = [start, dir] {
                const auto marks = QDir(dir).entryList({QStringLiteral("*") + plx_test::HANG_MARK + "*"}).size();
                // Real elapsed time plus 1000 seconds for each mark: with one mark after 2 seconds
                // the pool reads 1002.
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() +
                       1000.0 * double(marks);
            };
        }
        if (!hooks.free_ram_gb) hooks.free_ram_gb = [] { return 8.0; };
        // A still clock: reports come by the count of files alone, however
        // slowly the machine runs them.
        if (!hooks.clock) hooks.clock = [] { return 100.0; };
        worker = std::make_unique<ScanWorker>(options, ScanStages{}, hooks);
        // No receiver object is given, so the handlers run directly on the thread that emits,
        // which is the one that called run().
        QObject::connect(worker.get(), &ScanWorker::status, [this](const QString& s) { statuses.append(s); });
        QObject::connect(worker.get(), &ScanWorker::telemetry, [this](const Telemetry& t) { telemetry.push_back(t); });
        // Five files more than the entries, standing for those that the default cached count of
        // run() covers. With 22 entries the total is 27.
        worker->_files_found = std::int64_t(entries.size()) + 5;
    }

    // Calls the stage directly and returns when it has ended; the worker's own thread is not
    // started.
    void run(std::int64_t cached = 5) {
        worker->_analyze(entries, worker->_files_found, cached, cache, infos);
    }

    // Finds a record by bare file name and gives null if there is none. The list keeps ownership,
    // so the pointer is good only while the record stays in infos.
    const plx_models::PhotoInfo* record(const QString& name) const {
        for (const auto& p : infos)
            if (QFileInfo(p->path).fileName() == name) return p.get();
        return nullptr;
    }
    // Counts the notes instead of looking for one, so that a file noted twice fails the test.
    int failures_of(const QString& name) const {
        int n = 0;
        for (const auto& [path, reason] : worker->read_failures())
            if (QFileInfo(path).fileName() == name) ++n;
        return n;
    }
};

// Gives p0.jpg, p1.jpg and so on up to n - 1; the names are distinct, so record() finds one file
// for each.
QStringList photos(int n, const QString& stem = QStringLiteral("p")) {
    QStringList out;
    for (int i = 0; i < n; ++i) out.append(QStringLiteral("%1%2.jpg").arg(stem).arg(i));
    return out;
}

TEST(Analyze, EveryFileGetsARecordAndARowOrANote) {
    QStringList names = photos(20);
    names << "text.jpg" << "empty.jpg";
    Stage s(names);
    s.run();
    // Of the 22 files, the 20 photos and the text file get a record; the empty one does not.
    ASSERT_EQ(s.infos.size(), 21u);
    for (const QString& name : photos(20)) {
        const auto* p = s.record(name);
        ASSERT_TRUE(p) << name.toStdString();
        EXPECT_EQ(p->width, 48);
        EXPECT_FALSE(p->phash_ints.empty());
        EXPECT_TRUE(s.cache.get(p->path)) << "no cache row for " << name.toStdString();
    }
    // Readable, not decodable: a stub that is kept, cached and tallied.
    const auto* text = s.record(QStringLiteral("text.jpg"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->phash_ints.empty());
    ASSERT_TRUE(s.worker->decode_reasons());
    EXPECT_EQ(s.worker->decode_reasons()->total(), 1);
    // Empty: no record, one note.
    EXPECT_FALSE(s.record(QStringLiteral("empty.jpg")));
    EXPECT_EQ(s.failures_of(QStringLiteral("empty.jpg")), 1);
    EXPECT_EQ(s.statuses, QStringList{"SSD detected — using 2 parallel workers"});
    ASSERT_EQ(s.telemetry.size(), 3u);   // at 10, 20 and the last
    // The empty file counts as done although it has no record, so the last report reaches the
    // total: 5 cached and 22 handled make 27.
    EXPECT_EQ(s.telemetry.back().done, 5 + 22);
    EXPECT_EQ(s.telemetry.back().total, 27);
    EXPECT_FALSE(s.worker->_active_executor());
    EXPECT_EQ(child_processes(), 0);
}

TEST(Analyze, EmptyListSendsOneTelemetryOnTheFirstCallOnly) {
    Stage s({});
    s.worker->_files_found = 40;
    s.run(10);
    ASSERT_EQ(s.telemetry.size(), 1u);
    EXPECT_EQ(s.telemetry[0].done, 10);
    // The known share is the cached count over the files found: 10 / 40 = 0.25.
    EXPECT_DOUBLE_EQ(s.telemetry[0].known, 0.25);
    EXPECT_FALSE(s.telemetry[0].drives);
    // The same empty list with a last argument of 1, which run() leaves at its default, must not
    // add a second report.
    s.worker->_analyze({}, 40, 10, s.cache, s.infos, 1);
    EXPECT_EQ(s.telemetry.size(), 1u);
    EXPECT_TRUE(s.statuses.isEmpty());
}

// A file that kills its worker however it does it: the scan completes, every
// other file gets its record, the file is noted once, kept for byte-exact
// matching without a cache row, and no process is left.
struct HookCase {
    // Becomes the suffix of the test's name, so it may hold only characters that gtest allows
    // there.
    const char* name;
    const char* hook;
};
const HookCase HOOK_CASES[] = {{"crash", plx_test::HOOK_CRASH}, {"hang", plx_test::HOOK_HANG},
                               {"exit", plx_test::HOOK_EXIT}};

class AnalyzeSurvives : public ::testing::TestWithParam<HookCase> {};

TEST_P(AnalyzeSurvives, AWorkerKillerIsGivenUpAlone) {
    QStringList names = photos(24);   // more than the window of 16
    const QString bad = QStringLiteral("%1.jpg").arg(QString::fromLatin1(GetParam().hook));
    // Position 3 is within the first window of 16, with photos before and after it. The size check
    // below reads entries[3] and relies on this position.
    names.insert(3, bad);
    ScanHooks hooks;
    // Comparing through a string_view looks at the characters; two bare pointers would be compared
    // by address.
    if (std::string_view(GetParam().hook) == plx_test::HOOK_HANG) {
        // The hang is seen through a clock that jumps for every worker at once,
        // so another worker's task would look hung too: one worker (a disk plan).
        hooks.pool_probes.ram_workers = [] { return 1; };
        hooks.pool_probes.storage_type = [](const QString&) { return "hdd"; };
    }
    Stage s(names, hooks, true);
    s.run();
    EXPECT_EQ(s.infos.size(), 25u);
    for (const QString& name : photos(24)) {
        const auto* p = s.record(name);
        ASSERT_TRUE(p) << name.toStdString();
        EXPECT_FALSE(p->phash_ints.empty());
    }
    const auto* given_up = s.record(bad);
    ASSERT_TRUE(given_up);
    EXPECT_TRUE(given_up->phash_ints.empty());
    // The size is kept from the walk's entry, since exact matching still needs it though the file
    // was not analysed.
    EXPECT_EQ(given_up->size, s.entries[3].size);
    EXPECT_FALSE(s.cache.get(given_up->path));
    EXPECT_EQ(s.failures_of(bad), 1);
    EXPECT_FALSE(s.worker->_active_executor());
    EXPECT_EQ(child_processes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyzeSurvives, ::testing::ValuesIn(HOOK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Killers spread through the list never break the pool: each costs one retry
// in a fresh worker and is then given up alone, while the others go on.
TEST(Analyze, FiveWorkerKillersCostOneRetryEachAndNeverASecondPool) {
    QStringList names = photos(75);
    // Replaces photos instead of inserting, so the count stays at 75. The position in each name
    // keeps the five files apart for failures_of().
    for (const int at : {0, 20, 40, 60, 70}) names[at] = QStringLiteral("%1-%2.jpg").arg(plx_test::HOOK_CRASH).arg(at);
    ScanHooks hooks;
    hooks.pool_probes.ram_workers = [] { return 1; };
    hooks.pool_probes.logical_cpus = [] { return 2; };
    Stage s(names, hooks);
    plx_test::LogLines log;
    s.run();
    EXPECT_EQ(s.infos.size(), 75u);
    EXPECT_EQ(s.statuses.size(), 1);   // one pool from start to end
    for (const int at : {0, 20, 40, 60, 70})
        EXPECT_EQ(s.failures_of(QStringLiteral("%1-%2.jpg").arg(plx_test::HOOK_CRASH).arg(at)), 1);
    // Each killer takes down one worker on its first try and one on its retry: 5 x 2 = 10 lost, 5
    // retried, 5 given up.
    EXPECT_EQ(log.with(QStringLiteral("[pool] 10 worker process(es) lost and replaced; 5 task(s) retried, 5 given up"))
                  .size(),
              1)
        << log.with(QStringLiteral("[pool]")).join(u'\n').toStdString();
    EXPECT_EQ(child_processes(), 0);
}

TEST(Analyze, AFileThatKeepsChangingWhileReadIsUnreadableWithItsReason) {
    QStringList names = photos(6);
    const QString changing = QStringLiteral("%1.jpg").arg(plx_test::HOOK_CHANGING);
    names.insert(2, changing);
    Stage s(names);
    s.run();
    EXPECT_EQ(s.infos.size(), 6u);
    EXPECT_FALSE(s.record(changing));
    ASSERT_EQ(s.worker->read_failures().size(), 1u);
    EXPECT_EQ(s.worker->read_failures()[0].second, QStringLiteral("changed during the scan"));
    const UnreadSummary unread = s.worker->unread_summary();
    EXPECT_EQ(unread.total, 1);
    // The summary groups the notes by reason, each pair holding a reason and its count.
    ASSERT_EQ(unread.pairs.size(), 1u);
    EXPECT_EQ(unread.pairs[0].first, QStringLiteral("changed during the scan"));
}

TEST(Analyze, AbortEndsTheStageAndItsProcesses) {
    QStringList names = photos(30);
    names.insert(0, QStringLiteral("%1.jpg").arg(plx_test::HOOK_HANG));
    Stage s(names);
    // The handler runs inside _analyze(), so the abort arrives while the stage is still at work
    // and the hanging file is in the list.
    QObject::connect(s.worker.get(), &ScanWorker::telemetry, [&s](const Telemetry&) { s.worker->abort(); });
    s.run();
    EXPECT_LT(s.infos.size(), 31u);
    EXPECT_FALSE(s.worker->_active_executor());
    EXPECT_EQ(child_processes(), 0);
}

TEST(Analyze, KillFromAnotherThreadCancelsWithoutRecovery) {
    QStringList names = photos(6);
    names.insert(0, QStringLiteral("%1.jpg").arg(plx_test::HOOK_HANG));
    ScanHooks hooks;
    hooks.pool_hang_limit_s = 1.0e9;   // only the kill ends the hanging worker
    Stage s(names, hooks);
    // run() blocks until the stage ends, so it needs a thread of its own while this one waits and
    // then kills.
    std::thread scan([&s] { s.run(); });
    // Waits until the pool exists and has started processes; a kill before that would have nothing
    // to end.
    while (!s.worker->_active_executor() || s.worker->_active_executor()->pids().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::thread([&s] { s.worker->kill_active_executor(); }).join();
    // The scan thread fills the lists checked below, so they may be read only after it has been
    // joined.
    scan.join();
    EXPECT_TRUE(s.worker->_abort());
    EXPECT_EQ(s.statuses.size(), 1);   // no second pool
    // Work cut off by a kill is not a read failure, so the file that was hanging gets no note.
    EXPECT_EQ(s.worker->read_failures().size(), 0u);
    EXPECT_EQ(child_processes(), 0);
}

}  // namespace
}  // namespace plx_workers
