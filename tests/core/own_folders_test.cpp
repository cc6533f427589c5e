// Folders of the user's own: made owner-only, looser ones of the user's
// tightened, and a link, a file or another user's folder on the way refused;
// the spool and runtime folders; the tree removal that never follows a link;
// stored files read without blocking and under a ceiling.

#include "core/data_home.h"
#include "core/file_ops.h"
#include "core/own_folders.h"
#include "core/stored_file.h"
#include "platform/files.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace plx_const;
using plx_test::TempTree;

namespace {

unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// The process umask for the scope.
struct Umask {
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

}  // namespace

TEST(OwnFolders, FoldersUnderTheHomeAreMadeOwnerOnlyAndLooserOnesTightened) {
    const Umask open(0);
    const QString top = HOME_DIR() + QStringLiteral("/own-test");
    QDir(top).removeRecursively();
    const QString deep = top + QStringLiteral("/a/b");
    ASSERT_TRUE(ensure_own_folder(deep));
    for (const QString& f : {top, top + QStringLiteral("/a"), deep}) EXPECT_EQ(mode_of(f), 0700u) << f.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(top + QStringLiteral("/a")).constData(), 0777), 0);
    ASSERT_TRUE(ensure_own_folder(deep));
    EXPECT_EQ(mode_of(top + QStringLiteral("/a")), 0700u);
    // A file in the way, and a folder elsewhere chosen by a caller.
    TempTree tree;
    ASSERT_TRUE(QFile(top + QStringLiteral("/file")).open(QIODevice::WriteOnly));
    QString why;
    EXPECT_FALSE(ensure_own_folder(top + QStringLiteral("/file/c"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("is not a folder"))) << why.toStdString();
    EXPECT_TRUE(ensure_own_folder(tree.path("chosen/place")));
    EXPECT_EQ(mode_of(tree.path("chosen/place")), 0700u);
    QDir(top).removeRecursively();
}

TEST(OwnFolders, ALinkPassesOnlyWhenItAndWhatItLeadsToAreTheUsers) {
    TempTree tree;
    const QString target = tree.mkdir("target");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    // In the data home, where every folder on the way is checked.
    const QString link = HOME_DIR() + QStringLiteral("/own-link-test");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(target, link));
    struct Gone {
        QString path;
        ~Gone() { QFile::remove(path); }
    } gone{link};
    EXPECT_TRUE(is_own_folder(link));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0777), 0);
    QString why;
    EXPECT_FALSE(is_own_folder(link, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("other users can write"))) << why.toStdString();
    EXPECT_FALSE(ensure_own_folder(link + QStringLiteral("/x")));   // not tightened through the link
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/x")));
    if (::geteuid() != 0) return;
    // As root, the second user's folder and the second user's link.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const QString theirs = tree.mkdir("theirs");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    EXPECT_FALSE(is_own_folder(theirs, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("belongs to another user"))) << why.toStdString();
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    EXPECT_FALSE(is_own_folder(link, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("a link another user made"))) << why.toStdString();
}

// A file written whole (settings, results, notes) under the data home goes
// only into a folder of the user's own: never into one others can write to,
// through a link to such a folder, or through a link another user made.
TEST(OwnFolders, AFileWrittenWholeUnderTheHomeGoesOnlyIntoAFolderOfTheUsersOwn) {
    TempTree tree;
    const QString open_target = tree.mkdir("open");
    ASSERT_EQ(::chmod(QFile::encodeName(open_target).constData(), 0777), 0);
    const QString own_target = tree.mkdir("own");
    ASSERT_EQ(::chmod(QFile::encodeName(own_target).constData(), 0700), 0);
    const QString top = HOME_DIR() + QStringLiteral("/whole-write-test");
    QDir(top).removeRecursively();
    ASSERT_TRUE(ensure_own_folder(top));
    struct Gone {
        QString path;
        ~Gone() { QDir(path).removeRecursively(); }
    } gone{top};
    struct Row {
        const char* name;
        std::function<QString()> folder;   // the folder written in; empty when it cannot be planted here
        bool written;
    };
    const Row rows[] = {
        {"own_folder", [&] { return top; }, true},
        {"open_folder",
         [&] {
             const QString f = top + QStringLiteral("/open");
             QDir().mkdir(f);
             ::chmod(QFile::encodeName(f).constData(), 0777);
             return f;
         },
         false},
        {"link_to_an_open_folder",
         [&] {
             const QString l = top + QStringLiteral("/to-open");
             QFile::link(open_target, l);
             return l;
         },
         false},
        {"their_link_to_an_own_folder",
         [&] {
             if (::geteuid() != 0) return QString();
             const QString l = top + QStringLiteral("/theirs");
             QFile::link(own_target, l);
             ::lchown(QFile::encodeName(l).constData(), 65534, 65534);
             return l;
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = row.folder();
        if (folder.isEmpty()) continue;
        const QString file = folder + QStringLiteral("/settings.json");
        QString why;
        EXPECT_EQ(_atomic_write(file, QByteArray("{}"), &why), row.written) << why.toStdString();
        EXPECT_EQ(QFileInfo::exists(file), row.written);
    }
    EXPECT_TRUE(QDir(open_target).isEmpty());
    EXPECT_TRUE(QDir(own_target).isEmpty());
}

TEST(OwnFolders, TheRuntimeFolderCountsOnlyWhenItIsTheUsersAlone) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    TempTree tree;
    const QString open = tree.mkdir("open");
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    for (const QByteArray& value : {QByteArray("relative/run"), QFile::encodeName(open), QByteArray()}) {
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(runtime_dir(), std::nullopt) << value.constData();
    }
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(runtime_dir(), QDir::cleanPath(QString::fromLocal8Bit(saved)));
    // The spool is in the data home while it can be written.
    EXPECT_EQ(spool_root(), HOME_DIR() + QStringLiteral("/.plovex_spool"));
    EXPECT_EQ(mode_of(*spool_root()), 0700u);
    EXPECT_TRUE(existing_spool_roots().contains(*spool_root()));
}

TEST(OwnFolders, ATreeIsRemovedWithoutFollowingALink) {
    TempTree tree;
    const QString outside = tree.write("outside/keep.txt", "kept");
    tree.write("spool/plx_cluster_1/a/b/c.bin", "x");
    ASSERT_TRUE(QFile::link(tree.path("outside"), tree.path("spool/plx_cluster_1/a/to_dir")));
    ASSERT_TRUE(QFile::link(outside, tree.path("spool/plx_cluster_1/to_file")));
    EXPECT_TRUE(plx_platform::remove_tree_no_follow(tree.path("spool"), QStringLiteral("plx_cluster_1")));
    EXPECT_FALSE(QFileInfo::exists(tree.path("spool/plx_cluster_1")));
    EXPECT_EQ(TempTree::read(outside), QByteArray("kept"));
    // A link given as the tree itself is removed as the link.
    ASSERT_TRUE(QFile::link(tree.path("outside"), tree.path("spool/plx_cluster_2")));
    EXPECT_TRUE(plx_platform::remove_tree_no_follow(tree.path("spool"), QStringLiteral("plx_cluster_2")));
    EXPECT_EQ(TempTree::read(outside), QByteArray("kept"));
    EXPECT_FALSE(plx_platform::remove_tree_no_follow(tree.path("spool"), QStringLiteral("..")));
}

TEST(StoredFiles, APipeIsRefusedWithoutWaitingAndReadsStopAtTheCeiling) {
    TempTree tree;
    plx_test::HeldFifo fifo(tree.path("pipe"));
    ASSERT_TRUE(fifo.ok());
    StoredRead whole, tail;
    EXPECT_TRUE(plx_test::returns_while_held(fifo, [&] {
        whole = read_stored_file(tree.path("pipe"), 100);
        tail = read_stored_tail(tree.path("pipe"), 100);
    }));
    EXPECT_EQ(whole.state, StoredReadState::Failed);
    EXPECT_EQ(tail.state, StoredReadState::Failed);
    EXPECT_EQ(read_stored_file(tree.path("none"), 100).state, StoredReadState::Missing);
    EXPECT_EQ(read_stored_tail(tree.path("none"), 100).state, StoredReadState::Missing);
    EXPECT_EQ(read_stored_tail(tree.mkdir("folder"), 100).state, StoredReadState::Failed);

    const QString log = tree.write("log", "first line\nsecond\nthird\n");
    EXPECT_EQ(read_stored_tail(log, 100).bytes, QByteArray("first line\nsecond\nthird\n"));
    // The last 10 bytes begin inside "second": that cut line is dropped.
    EXPECT_EQ(read_stored_tail(log, 10).bytes, QByteArray("third\n"));
    const StoredRead over = read_stored_file(log, 10);
    EXPECT_EQ(over.state, StoredReadState::Read);
    EXPECT_GT(over.size, 10);
    EXPECT_TRUE(over.bytes.isEmpty());
}
