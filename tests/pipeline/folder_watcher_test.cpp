/*
 * Checks the watcher's helpers over tables of cases and then a live watcher over temporary
 * folders. The live emission test counts `changed` through Counter and uses settle_on as a
 * barrier, so it can also show that something did not emit. Its targets are running totals: each
 * step adds its own expected emissions plus two for the marker. Coverage and shutdown are checked
 * through is_active() and through the process's thread names, which are read from /proc and so
 * need Linux.
 */
#include "pipeline/folder_watcher.h"

#include "support/temp_tree.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>

namespace {

using plx_workers::FolderWatcher;

// Counts `changed` as it is emitted, on the reader thread.
struct Counter {
    explicit Counter(FolderWatcher& w) {
        // The reader emits on a thread other than the watcher's own, so a default connection would
        // queue the call for an event loop that these tests do not run. The lambda holds this, so
        // the counter must stay alive while emissions can still come.
        QObject::connect(&w, &FolderWatcher::changed, &w, [this] { ++n; }, Qt::DirectConnection);
    }
    std::atomic<int> n{0};
};

// Writes a new marker file (its create and close emit two) and waits until
// `target` emissions have come; events are handled in order, so everything
// before the marker has been seen by then. A short grace lets strays show.
bool settle_on(Counter& c, plx_test::TempTree& tree, int target) {
    // Static, so each marker has a new name over all calls and is created, not rewritten.
    static int markers = 0;
    tree.write(QStringLiteral("marker%1.jpg").arg(++markers), "m");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qint64(plx_test::BROKEN_BUILD_WAIT.count()) * 1000) {
        // A surplus also ends the wait; callers compare the exact count afterwards.
        if (c.n.load() >= target) {
            QThread::msleep(50);
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

// Names of this process's threads.
QStringList thread_names() {
    QStringList out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) out << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return out;
}

TEST(FolderWatcher, DistinctRootsDropRepeatsNestedRootsMissingFoldersAndFiles) {
    plx_test::TempTree tree;
    const QString photos = tree.mkdir(QStringLiteral("Photos"));
    const QString year = tree.mkdir(QStringLiteral("Photos/2024"));
    const QString photos2 = tree.mkdir(QStringLiteral("Photos2"));
    const QString file = tree.write(QStringLiteral("set.zip"), "zip");
    const QString missing = tree.path(QStringLiteral("gone"));
    struct Case {
        const char* name;
        QStringList given;
        QStringList roots;
    };
    // Photos2 starts with the text of Photos but is not inside it, so both stay. That case also
    // shows that the result need not keep the order given.
    const Case cases[] = {
        {"nested_inside", {year, photos}, {photos}},
        {"sibling_with_prefix_name", {photos2, photos}, {photos, photos2}},
        {"repeat_and_trailing_slash", {photos, photos + u'/'}, {photos}},
        {"missing_and_archive_file", {missing, file, QString()}, {}},
        {"the_file_system_root_covers_all", {photos, QStringLiteral("/")}, {QStringLiteral("/")}},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderWatcher::_distinct_roots(c.given), c.roots) << c.name;
}

TEST(FolderWatcher, NoiseEndingsAreThePartialEndingsThenTwoMore) {
    EXPECT_EQ(FolderWatcher::_NOISE_EXTS(),
              (QStringList{".part", ".partial", ".crdownload", ".download", ".!ut", ".tmp", ".temp", ".lnk~", ".swp"}));
}

TEST(FolderWatcher, FilterDropsWhatCannotMatterToADuplicateSearch) {
    using plx_platform::FsEvent;
    using Kind = FsEvent::Kind;
    const FolderWatcher::Filter f{QStringLiteral("/lib"), {QStringLiteral("/lib/.thumbs/")}};
    struct Case {
        const char* name;
        FsEvent event;
        bool passes;
    };
    // A move is judged by where it ends: out of .part passes, into .part does not. .git matters
    // only as a folder on the way, so a file of that name passes. An overflow passes without a
    // path, since lost events could have concerned any file.
    const Case cases[] = {
        {"plain_file", {Kind::created, false, "/lib/a/b.jpg", {}}, true},
        {"folder", {Kind::created, true, "/lib/a", {}}, false},
        {"empty_path", {Kind::deleted, false, {}, {}}, false},
        {"ignored_prefix", {Kind::created, false, "/lib/.thumbs/x.jpg", {}}, false},
        {"office_lock", {Kind::created, false, "/lib/~$report.docx", {}}, false},
        {"partial_download", {Kind::created, false, "/lib/a.jpg.crdownload", {}}, false},
        {"swap_file", {Kind::modified, false, "/lib/.a.txt.swp", {}}, false},
        {"rename_out_of_partial", {Kind::moved, false, "/lib/a.jpg.part", "/lib/a.jpg"}, true},
        {"rename_into_partial", {Kind::moved, false, "/lib/a.jpg", "/lib/a.jpg.part"}, false},
        {"outside_the_root", {Kind::created, false, "/other/a.jpg", {}}, false},
        {"root_name_prefix_only", {Kind::created, false, "/library/a.jpg", {}}, false},
        {"skipped_folder_between", {Kind::created, false, "/lib/x/.git/objects/a", {}}, false},
        {"skipped_name_as_file_name", {Kind::created, false, "/lib/x/.git", {}}, true},
        {"overflow_counts", {Kind::overflow, false, {}, {}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(f.passes(c.event), c.passes) << c.name;
}

TEST(FolderWatcher, RealChangesEmitOnlyForFilesThatCanMatter) {
    plx_test::TempTree tree;
    plx_test::TempTree own;   // stands for the thumbnail cache inside a root
    const QString thumbs = tree.mkdir(QStringLiteral(".thumbs"));
    // Made before the start, so that the later write inside it is the only event from this folder.
    tree.mkdir(QStringLiteral("repo/.git"));
    FolderWatcher watcher;
    Counter c(watcher);
    ASSERT_TRUE(watcher.start({tree.root()}, {thumbs, QString()}));
    EXPECT_TRUE(watcher.is_active());

    // Nothing of this may emit.
    tree.mkdir(QStringLiteral("made_later"));
    tree.write(QStringLiteral("dl.jpg.crdownload"), "x");
    tree.write(QStringLiteral("~$lock.docx"), "x");
    tree.write(QStringLiteral(".thumbs/t.jpg"), "x");
    tree.write(QStringLiteral("repo/.git/objects"), "x");
    // Besides proving silence, this makes sure the creation of made_later has been handled before
    // a file is written into it.
    ASSERT_TRUE(settle_on(c, tree, 2));
    EXPECT_EQ(c.n.load(), 2) << "only the marker's create and close";

    // A file in a folder made after the start (create and close).
    tree.write(QStringLiteral("made_later/new.jpg"), "n");
    // Two so far, two for new.jpg and two for the marker make six.
    ASSERT_TRUE(settle_on(c, tree, 6));
    EXPECT_EQ(c.n.load(), 6);
    // A rename out of a partial ending: only the rename counts.
    tree.write(QStringLiteral("movie.mp4.part"), "p");
    ASSERT_TRUE(QFile::rename(tree.path(QStringLiteral("movie.mp4.part")), tree.path(QStringLiteral("movie.mp4"))));
    // Six so far, one for the rename and two for the marker make nine; the create and close of the
    // .part file add nothing.
    ASSERT_TRUE(settle_on(c, tree, 9));
    EXPECT_EQ(c.n.load(), 9);
    // c is destroyed before watcher, being declared after it, so the reader has to end first or a
    // late emission could reach a dead counter.
    watcher.stop();
}

TEST(FolderWatcher, StartFailsWithoutAWatchableRootAndARemovedRootEndsCoverage) {
    plx_test::TempTree tree;
    const QString gone = tree.mkdir(QStringLiteral("drive"));
    const QString stays = tree.mkdir(QStringLiteral("stays"));
    const QString zip = tree.write(QStringLiteral("a.zip"), "zip");
    FolderWatcher watcher;
    // A missing folder and a plain file are both dropped, which leaves no root to watch.
    EXPECT_FALSE(watcher.start({tree.path(QStringLiteral("missing")), zip}));
    EXPECT_FALSE(watcher.is_active());

    ASSERT_TRUE(watcher.start({gone, stays}));
    EXPECT_TRUE(watcher.is_active());
    ASSERT_TRUE(QDir(gone).removeRecursively());
    QElapsedTimer t;
    t.start();
    while (watcher.is_active() && t.elapsed() < 5000) QThread::msleep(10);
    // Polled with a time limit, because the loss is noticed some time after the folder is removed.
    // stays is still there, but coverage of one root out of two does not count as active.
    EXPECT_FALSE(watcher.is_active()) << "one root lost is coverage lost";
    // A restart over what is left is live again.
    EXPECT_TRUE(watcher.start({gone, stays}));
    EXPECT_TRUE(watcher.is_active());
}

TEST(FolderWatcher, StopIsPromptLeavesNoReaderAndIsSafeWhenNothingRuns) {
    FolderWatcher idle;
    QElapsedTimer t;
    t.start();
    idle.stop();
    EXPECT_FALSE(idle.is_active());

    plx_test::TempTree tree;
    const QString reader = QStringLiteral("plx-fs-watch");
    // Without this, a reader left by an earlier test would satisfy the check for the new one and
    // spoil the last check.
    ASSERT_FALSE(thread_names().contains(reader));
    {
        FolderWatcher watcher;
        ASSERT_TRUE(watcher.start({tree.root()}));
        QElapsedTimer named;   // the reader names itself as it begins
        named.start();
        while (!thread_names().contains(reader) && named.elapsed() < 2000) QThread::msleep(5);
        EXPECT_TRUE(thread_names().contains(reader));
        watcher.stop();
        EXPECT_FALSE(watcher.is_active());
    }
    // The clock has run since before the idle stop, so the bound covers both stops, the start and
    // the watcher's destruction.
    EXPECT_LT(t.elapsed(), 1500);
    // The joined reader's task entry may outlive the join by a moment.
    QElapsedTimer gone;
    gone.start();
    while (thread_names().contains(reader) && gone.elapsed() < 250) QThread::msleep(5);
    EXPECT_FALSE(thread_names().contains(reader)) << "stop waits for the reader to end";
}

}  // namespace
