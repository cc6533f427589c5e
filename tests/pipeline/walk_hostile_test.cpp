// Hostile trees: odd names, very deep trees, pipes and devices, a tree that
// changes under the walk, stale temporaries of the program's own. Each is
// counted or skipped; none hangs, crashes or is acted on by a wrong name.

#include "pipeline/folder_walk.h"

#include "core/file_ops.h"
#include "support/held_fifo.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plx_test::TempTree;
using plx_test::Walk;
using plx_workers::ScanOptions;
using plx_workers::WalkResult;

const QByteArray TEN = "0123456789";

bool write_raw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

TEST(WalkHostile, OddNamesAreFoundOrNotedNeverMisread) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    const QByteArray r = QFile::encodeName(root) + '/';
    tree.write(QStringLiteral("root/line\nbreak.jpg"), TEN);
    tree.write(QStringLiteral("root/back\\slash.jpg"), TEN);
    tree.write(QStringLiteral("root/before>after.jpg"), TEN);   // not an archive before the ">"
    tree.write(QStringLiteral("root/pics.zip>a.jpg"), TEN);     // would read as a member of pics.zip
    // Two names that decode to the same text: acting on the text would reach
    // one of them, or neither.
    ASSERT_TRUE(write_raw(r + "bad\xff.jpg", TEN));
    ASSERT_TRUE(write_raw(r + "bad\xfe.jpg", TEN));
    ASSERT_EQ(::mkdir((r + "dir\xff").constData(), 0755), 0);
    ASSERT_TRUE(write_raw(r + "dir\xff/inside.jpg", TEN));

    plx_test::LogCapture log;
    Walk walk(plx_test::walk_options({root}));
    const WalkResult res = walk.run();
    QStringList found = plx_test::found_under(root, res);
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("back\\slash.jpg"), QStringLiteral("before>after.jpg"),
                                  QStringLiteral("line\nbreak.jpg")}));
    EXPECT_EQ(walk.failures.count(QStringLiteral("broken")), 3) << "two names and the member-like path";
    EXPECT_EQ(res.walk_errors, 1) << "the folder with a broken name";
    EXPECT_GE(log.count_containing(QStringLiteral("not valid in the file-system encoding")), 2);
    EXPECT_EQ(log.count_containing(QStringLiteral("would read as a file inside an archive")), 1);
    plx_test::remove_raw_tree(root);
}

TEST(WalkHostile, TreesThousandsOfFoldersDeep) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("deep"));
    // Built folder by folder relative to the last one: the full path soon
    // passes what a single system call accepts.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    constexpr int DEPTH = 3000;
    for (int i = 0; i < DEPTH; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        if (i % 500 == 0) {
            const int f = ::openat(fd, "d/x.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ASSERT_EQ(::write(f, "0123456789", 10), 10);
            ::close(f);
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);

    Walk walk(plx_test::walk_options({root}));
    const WalkResult r = walk.run();
    // Paths up to the system's limit are walked; the folder past it is
    // reported, not silently dropped.
    EXPECT_GE(r.files.size(), 3u);
    EXPECT_LT(r.files.size(), 6u);
    EXPECT_EQ(r.walk_errors, 1);
    EXPECT_FALSE(r.aborted);
    plx_test::remove_raw_tree(root);
}

TEST(WalkHostile, PipesSocketsAndDevicesAreNeverOpened) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    tree.write(QStringLiteral("root/real.jpg"), TEN);
    plx_test::HeldFifo fifo(root + "/pipe.jpg");
    plx_test::HeldFifo zip_fifo(root + "/pipe.zip");
    ASSERT_TRUE(fifo.ok() && zip_fifo.ok());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray sock_path = QFile::encodeName(root + "/sock.jpg");
    ASSERT_LT(size_t(sock_path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.constData(), size_t(sock_path.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(plx_test::make_symlink(QStringLiteral("/dev/null"), root + "/null.jpg"));

    ScanOptions o = plx_test::walk_options({root});
    o.follow_links = true;
    o.scan_archives = true;
    o.scan_all_types = true;
    o.find_system_junk = true;
    Walk walk(o);
    WalkResult r;
    plx_test::HeldFifo* both[] = {&fifo, &zip_fifo};
    EXPECT_TRUE(plx_test::returns_while_held(*both[0], [&] {
        r = walk.run();
        return 0;
    }));
    ::close(sock);
    EXPECT_EQ(plx_test::found_under(root, r), QStringList{QStringLiteral("real.jpg")});
    EXPECT_EQ(r.not_regular_skipped, 4) << "the two pipes, sock.jpg and the device behind null.jpg";
    EXPECT_EQ(walk.failures.noted_total(), 0);
}

TEST(WalkHostile, ATreeChangingUnderTheWalk) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    tree.write(QStringLiteral("root/kept.jpg"), TEN);
    tree.write(QStringLiteral("root/goes.jpg"), TEN);
    tree.write(QStringLiteral("root/sub/inside.jpg"), TEN);
    plx_test::FakeFolderAccess fs;
    // Right after the root is listed, a file and a whole subfolder go away.
    fs.after_list = [&](const QString& folder) {
        if (folder != root) return;
        QFile::remove(root + "/goes.jpg");
        QDir(root + "/sub").removeRecursively();
    };
    Walk walk(plx_test::walk_options({root}));
    const WalkResult r = walk.run();
    EXPECT_EQ(plx_test::found_under(root, r), QStringList{QStringLiteral("kept.jpg")});
    EXPECT_EQ(walk.failures.count(QStringLiteral("gone")), 1);
    EXPECT_EQ(walk.failures.count(QStringLiteral("folder")), 1);
    EXPECT_EQ(r.walk_errors, 1);
}

// The kernel reports every open of a file in a watched folder: the walk
// opens none but the archives it lists.
TEST(WalkHostile, OpensNoFileButArchives) {
    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    for (int i = 0; i < 20; ++i) tree.write(QStringLiteral("root/f%1.jpg").arg(i), TEN);
    tree.write(QStringLiteral("root/c.xmp"), TEN);
    tree.write(QStringLiteral("root/Thumbs.db"), TEN);
    tree.write(QStringLiteral("root/x.zip"), "PK not really");

    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(::inotify_add_watch(in, QFile::encodeName(root).constData(), IN_OPEN), 0);
    ScanOptions o = plx_test::walk_options({root});
    o.scan_archives = true;
    o.find_system_junk = true;
    Walk walk(o);
    EXPECT_EQ(walk.run().files.size(), 20u);

    QStringList opened;
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
        for (char* at = buf; at < buf + n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(at);
            if (!(ev->mask & IN_ISDIR)) opened << QString::fromUtf8(ev->name);
            at += sizeof(inotify_event) + ev->len;
        }
    }
    ::close(in);
    EXPECT_TRUE(std::all_of(opened.begin(), opened.end(), [](const QString& n) { return n == "x.zip"; }))
        << opened.join(u' ').toStdString();
}

// A stale link temporary is ours to delete only when the process that made
// it is gone; a live one's is skipped and kept.
TEST(WalkHostile, StaleLinkTemporariesOfDeadProcessesOnly) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);

    TempTree tree;
    const QString root = tree.mkdir(QStringLiteral("root"));
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 3600;
    const QString dead = tree.write(QStringLiteral("root/.plx_link_%1_%2_a.jpg.tmp").arg(child).arg(old), TEN);
    const QString live = tree.write(QStringLiteral("root/.plx_link_%1_%2_a.jpg.tmp").arg(::getpid()).arg(old), TEN);
    const QString fresh = tree.write(
        QStringLiteral("root/.plx_unlink_%1_%2_b.jpg.tmp").arg(child).arg(QDateTime::currentSecsSinceEpoch()), TEN);
    ScanOptions o = plx_test::walk_options({root});
    o.scan_all_types = true;
    o.find_partial = true;
    Walk walk(o);
    const WalkResult r = walk.run();
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.junk_files.empty());
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(fresh));
}

}  // namespace
