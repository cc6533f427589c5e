/*
 * Runs the change observer on real temporary folders and checks the events its handler gets and
 * the liveness it reports for each root. A Recorder turns events into short text lines, under a
 * mutex because they arrive on the reader thread, while the test thread polls for a wanted line or
 * state up to a long deadline. Roots are scheduled before the start, and schedule answers with a
 * reason only on failure, hence the ASSERT_FALSE around it. Lost coverage shows as a false flag in
 * emitters_alive.
 */
#include "platform/change_notifier.h"

#include "support/temp_tree.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using plx_platform::FsEvent;
using Kind = FsEvent::Kind;

// Collects what the reader thread delivers, as "kind rel" or "moved rel>rel".
class Recorder {
public:
    explicit Recorder(QString root) : root_(std::move(root)) {}
    // The handler holds a bare pointer to this recorder, so the recorder must outlive every
    // delivery.
    plx_platform::FsHandler handler() {
        return [this](const FsEvent& e) {
            const std::lock_guard lock(m_);
            lines_ << line(e);
        };
    }
    // Hands out a copy taken under the lock, so a caller can loop over it while the reader thread
    // goes on appending.
    QStringList lines() const {
        const std::lock_guard lock(m_);
        return lines_;
    }
    // Waits until `wanted` has arrived (or the build is broken).
    bool wait_for(const QString& wanted) const {
        const auto until = std::chrono::steady_clock::now() + plx_test::BROKEN_BUILD_WAIT;
        while (std::chrono::steady_clock::now() < until) {
            if (lines().contains(wanted)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // With root "/t/x", "/t/x/old/a.jpg" becomes "old/a.jpg". The slash in the test keeps a
    // sibling such as "/t/xy/a" in full, and the root itself stays absolute too.
    QString rel(const QString& p) const { return p.startsWith(root_ + u'/') ? p.mid(root_.size() + 1) : p; }
    QString line(const FsEvent& e) const {
        // Indexed by the number of the kind, so the names must stand in the order of the Kind
        // values.
        static const char* names[] = {"created", "modified", "deleted", "moved", "overflow"};
        QString out = QString::fromLatin1(names[int(e.kind)]) + u' ' + rel(e.path);
        if (e.kind == Kind::moved) out += u'>' + rel(e.dest);
        if (e.is_dir) out += QStringLiteral("/");
        return out;
    }
    QString root_;
    mutable std::mutex m_;
    QStringList lines_;
};

// For states that leave no recorded line. The condition is sampled every 10 ms on the calling
// thread, so it should be one that lasts once reached.
bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + plx_test::BROKEN_BUILD_WAIT;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ChangeNotifier, ReportsABurstOfChangesAcrossTheTreeIncludingFoldersMadeLater) {
    plx_test::TempTree tree;
    plx_test::TempTree outside;
    tree.write(QStringLiteral("old/a.jpg"), "a");
    outside.write(QStringLiteral("album/in1.jpg"), "1");
    outside.write(QStringLiteral("album/deeper/in2.jpg"), "2");
    Recorder rec(tree.root());
    auto observer = plx_platform::make_change_observer();
    ASSERT_TRUE(observer);
    ASSERT_FALSE(observer->schedule(tree.root(), rec.handler()));
    ASSERT_TRUE(observer->start());

    tree.mkdir(QStringLiteral("new"));
    ASSERT_TRUE(rec.wait_for(QStringLiteral("created new/")));
    tree.write(QStringLiteral("new/b.jpg"), "b");   // in a folder made after the start
    // Both ends lie inside the tree, so one "moved" line with both paths is expected, not a
    // deletion and a creation.
    ASSERT_TRUE(QFile::rename(tree.path(QStringLiteral("old/a.jpg")), tree.path(QStringLiteral("new/c.jpg"))));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("new/b.jpg"))));
    // A folder moved in whole: the files it brings count as created.
    ASSERT_TRUE(QDir().rename(outside.path(QStringLiteral("album")), tree.path(QStringLiteral("album"))));
    // A folder moved out takes its watches along.
    ASSERT_TRUE(QDir().rename(tree.path(QStringLiteral("old")), outside.path(QStringLiteral("gone"))));
    // Written through the folder's new place outside the tree; a watch still alive on it would
    // report this file.
    outside.write(QStringLiteral("gone/late.jpg"), "late");

    for (const char* wanted : {"created new/b.jpg", "modified new/b.jpg", "moved old/a.jpg>new/c.jpg",
                               "deleted new/b.jpg", "created album/", "created album/in1.jpg",
                               "created album/deeper/in2.jpg", "deleted old/"})
        EXPECT_TRUE(rec.wait_for(QString::fromUtf8(wanted))) << wanted << "\n" << rec.lines().join(u'\n').toStdString();
    // Files in the moved-in folder are watched from then on.
    tree.write(QStringLiteral("album/deeper/later.jpg"), "x");
    EXPECT_TRUE(rec.wait_for(QStringLiteral("created album/deeper/later.jpg")));
    // Checked once later.jpg, written after late.jpg, has arrived. "later.jpg" does not contain
    // "late.jpg", so the wanted line cannot trip this.
    for (const QString& line : rec.lines()) EXPECT_FALSE(line.contains(u"late.jpg")) << line.toStdString();
    EXPECT_EQ(observer->emitters_alive(), std::vector<bool>{true});
    observer->stop();
    EXPECT_TRUE(observer->join(2000));
}

TEST(ChangeNotifier, ARemovedRootMarksOnlyItsOwnEmitterDead) {
    plx_test::TempTree a, b;
    const QString gone = a.mkdir(QStringLiteral("root"));
    Recorder ra(gone), rb(b.root());
    auto observer = plx_platform::make_change_observer();
    ASSERT_TRUE(observer);
    ASSERT_FALSE(observer->schedule(gone, ra.handler()));
    ASSERT_FALSE(observer->schedule(b.root(), rb.handler()));
    ASSERT_TRUE(observer->start());
    EXPECT_TRUE(observer->is_alive());
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // The flags follow the order of scheduling: the removed root first, the untouched one second.
    EXPECT_TRUE(wait_until([&] { return observer->emitters_alive() == std::vector<bool>{false, true}; }));
    EXPECT_TRUE(observer->is_alive());
    observer->stop();
}

TEST(ChangeNotifier, ATreeBeyondTheWatchLimitIsNeverReportedAsCovered) {
    plx_test::TempTree tree;
    tree.mkdir(QStringLiteral("a"));
    tree.mkdir(QStringLiteral("b"));
    // The tree has three folders to watch: the root, a and b. A cap of 2 falls one short and 3
    // just fits. Both caps are replaced before anything is scheduled, so each observer must keep
    // the one in force when it was made.
    plx_platform::detail::set_watch_cap_for_tests(2);
    auto full = plx_platform::make_change_observer();
    plx_platform::detail::set_watch_cap_for_tests(3);
    auto fits = plx_platform::make_change_observer();
    plx_platform::detail::set_watch_cap_for_tests(0);
    ASSERT_TRUE(full && fits);
    // The tree is walked on the reader thread, which says once when it is done.
    std::atomic<int> full_armed{0}, fits_armed{0};
    ASSERT_FALSE(full->schedule(tree.root(), [](const FsEvent&) {}));
    EXPECT_FALSE(full->armed());
    ASSERT_TRUE(full->start([&] { ++full_armed; }));
    // Armed only means the walk has ended, even where it ran out of watches; coverage has to be
    // read from emitters_alive.
    ASSERT_TRUE(wait_until([&] { return full_armed.load() == 1; }));
    EXPECT_TRUE(full->armed());
    EXPECT_EQ(full->emitters_alive(), std::vector<bool>{false});
    full->stop();
    // Covered once armed, then a new folder passes the limit.
    Recorder rec(tree.root());
    ASSERT_FALSE(fits->schedule(tree.root(), rec.handler()));
    ASSERT_TRUE(fits->start([&] { ++fits_armed; }));
    ASSERT_TRUE(wait_until([&] { return fits_armed.load() == 1; }));
    EXPECT_EQ(fits->emitters_alive(), std::vector<bool>{true});
    // The fourth folder, one past the cap of 3, so the flag must turn from true to false.
    tree.mkdir(QStringLiteral("c"));
    EXPECT_TRUE(wait_until([&] { return fits->emitters_alive() == std::vector<bool>{false}; }));
    fits->stop();
}

TEST(ChangeNotifier, StopsPromptlyAndDeliversNothingOnceUnscheduled) {
    plx_test::TempTree tree;
    Recorder rec(tree.root());
    auto observer = plx_platform::make_change_observer();
    ASSERT_TRUE(observer);
    EXPECT_TRUE(observer->schedule(tree.path(QStringLiteral("missing")), {}).has_value()) << "a missing root has a reason";
    ASSERT_FALSE(observer->schedule(tree.root(), rec.handler()));
    ASSERT_TRUE(observer->start());
    observer->unschedule_all();
    tree.write(QStringLiteral("after.jpg"), "x");
    const auto t0 = std::chrono::steady_clock::now();
    observer->stop();
    EXPECT_TRUE(observer->join(2000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(observer->is_alive());
    // Read after the join, so no late delivery can slip in behind the check.
    EXPECT_TRUE(rec.lines().isEmpty()) << rec.lines().join(u'\n').toStdString();
}

}  // namespace
