#include "platform/file_lock.h"
#include "platform/files.h"
#include "support/temp_tree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using plx_platform::FileLock;
using plx_test::TempTree;

namespace {
using Mode = FileLock::Mode;
bool take(const QString& path, Mode mode, FileLock* lock) { return bool(FileLock::try_take(path, mode, lock)); }
}  // namespace

// Two objects are two holders, also in one process: that is what lets a
// connection of this process keep a conversion of this process out.
TEST(FileLock, SharedHoldersKeepExclusivityOutAndSwitchingNeverLetsGo) {
    TempTree tree;
    const QString path = tree.path("store.db.lock");
    FileLock a, b, c;
    ASSERT_TRUE(take(path, Mode::Shared, &a));
    ASSERT_TRUE(take(path, Mode::Shared, &b));
    EXPECT_EQ(plx_platform::entry_status(path, false)->mode, 0600u);

    const plx_platform::FileResult refused = FileLock::try_take(path, Mode::Exclusive, &c);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(FileLock::is_contention(refused.error()));
    EXPECT_FALSE(c.is_held());

    // Asking a held shared lock for exclusivity fails and keeps it shared.
    EXPECT_FALSE(a.try_switch(Mode::Exclusive));
    EXPECT_TRUE(a.is_held());
    EXPECT_EQ(a.mode(), Mode::Shared);
    b.release();
    EXPECT_FALSE(take(path, Mode::Exclusive, &c));   // a still holds it
    ASSERT_TRUE(a.try_switch(Mode::Exclusive));
    EXPECT_FALSE(take(path, Mode::Shared, &b));
    ASSERT_TRUE(a.try_switch(Mode::Shared));
    EXPECT_TRUE(take(path, Mode::Shared, &b));

    FileLock moved = std::move(a);
    EXPECT_FALSE(a.is_held());
    moved = FileLock();   // the moved-to holder lets go when replaced
    b.release();
    EXPECT_TRUE(take(path, Mode::Exclusive, &c));
    EXPECT_TRUE(QFile::exists(path));
}

TEST(FileLock, NeverThroughASymbolicLinkOrIntoAFolder) {
    TempTree tree;
    const QString outside = tree.write("outside.txt", "kept");
    const QByteArray link = QFile::encodeName(tree.path("link.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), link.constData()), 0);
    FileLock lock;
    const plx_platform::FileResult linked = FileLock::try_take(tree.path("link.lock"), Mode::Shared, &lock);
    EXPECT_FALSE(linked);
    EXPECT_FALSE(FileLock::is_contention(linked.error()));
    EXPECT_FALSE(take(tree.mkdir("dir.lock"), Mode::Shared, &lock));
    EXPECT_FALSE(take(tree.path("missing/x.lock"), Mode::Shared, &lock));
    EXPECT_FALSE(lock.is_held());
    EXPECT_FALSE(lock.try_switch(Mode::Exclusive));
    EXPECT_EQ(TempTree::read(outside), "kept");
}
