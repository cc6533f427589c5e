// A thumbnail cache folder in a data home other users could write to: when
// another user left a link there, thumbnails are not written through it and
// the prune deletes nothing of the folder it leads to. The case runs in a
// process of its own whose data home is the planted one.

#include "core/data_home.h"
#include "support/child_process.h"
#include "support/second_user.h"
#include "support/temp_tree.h"
#include "ui/services/thumb_cache.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using plx_test::TempTree;

namespace {

// With args[0] as the data home: writes a thumbnail, then prunes the cache
// to nothing; prints whether the write was made.
PLX_CHILD_BODY(thumbs_in_home) {
    qputenv("PLX_HOME", QFile::encodeName(args[0]));
    if (plx_const::HOME_DIR() != QDir::cleanPath(args[0])) return 90;
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    const QString cache = plx_ui::_thumb_cache_path(QStringLiteral("/p/a.jpg"), 1.0, 100, QStringLiteral("64"));
    const bool written = plx_ui::detail::write_cached_png(cache, image);
    plx_ui::prune_thumb_cache(0);
    std::printf("written=%d\n", int(written));
    return 0;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(ThumbHome, AnotherUsersLinkInTheCachesPlaceIsNeitherWrittenThroughNorPruned) {
    if (const QString why = plx_test::second_user_unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    TempTree tree;
    const plx_test::PassableToOthers passable(tree.root());
    const QString home = tree.mkdir("home");
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);
    const QString theirs = tree.mkdir("photos");
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    tree.write("photos/holiday.jpg", "a photo");
    tree.write("photos/k2-0123456789abcdef0123456789abcdef.png", "named like an old thumbnail");
    ASSERT_EQ(plx_test::run_shell_as_second_user(QStringLiteral("ln -s \"$2\" \"$1/.plovex_thumbs\""), {home, theirs}),
              0);

    const plx_test::ChildResult r = plx_test::run_child("thumbs_in_home", {home});
    ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("written=0")) << r.output.toStdString();
    EXPECT_EQ(entries(theirs),
              (QStringList{QStringLiteral("holiday.jpg"), QStringLiteral("k2-0123456789abcdef0123456789abcdef.png")}));
}
