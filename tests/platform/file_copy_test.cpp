// Whole-file copies to a new name, written under it or made without a name
// and then linked: the kernel copy and where it stops, the new file's mode,
// times and status, and what a refused or failed copy leaves.

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plx_platform;
using plx_test::TempTree;

namespace {

int open_native(const QString& path, int flags) { return ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600); }

struct SendCase {
    const char* name;
    int size;         // bytes in the source
    int read_first;   // bytes read from the source before the copy
    int expected;     // what the caller believes is left (-1: the rest)
    bool sent;
};
const SendCase SENDS[] = {
    {"whole_file", 5, 0, -1, true},
    {"rest_after_a_read", 300'000, 10, -1, true},
    {"nothing_expected_is_not_tried", 4, 0, 0, false},
    {"shorter_than_expected", 100, 0, 200, false},
};

}  // namespace

// Where the kernel stops short, both positions stand after what it copied,
// so a plain read and write finishes the same bytes.
class SendRest : public ::testing::TestWithParam<SendCase> {};
TEST_P(SendRest, CopiesTheRestOrStopsWhereReadingAndWritingCarryOn) {
    const SendCase& c = GetParam();
    TempTree tree;
    const QByteArray body = plx_test::patterned_bytes(c.size);
    const int in = open_native(tree.write("src", body), O_RDONLY);
    const int out = open_native(tree.path("dst"), O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, "HEAD", 4), 4);
    char skipped[64];
    ASSERT_EQ(::read(in, skipped, std::size_t(c.read_first)), c.read_first);
    const int expected = c.expected < 0 ? c.size - c.read_first : c.expected;

    EXPECT_EQ(detail::send_rest(in, out, expected), c.sent);

    char buffer[4096];
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) ASSERT_EQ(::write(out, buffer, std::size_t(n)), n);
    ::close(in);
    ::close(out);
    EXPECT_EQ(TempTree::read(tree.path("dst")), "HEAD" + body.mid(c.read_first));
}
INSTANTIATE_TEST_SUITE_P(Cases, SendRest, ::testing::ValuesIn(SENDS),
                         [](const auto& info) { return std::string(info.param.name); });

// Both ways of making a new copy keep the same promises; the unnamed one
// where the temporary folder's file system makes unnamed files.
using CopyFn = FileResult (*)(const QString&, const QString&, EntryStatus*);
struct CopyWay {
    const char* name;
    CopyFn copy;
};
FileResult unnamed_then_linked(const QString& from, const QString& to, EntryStatus* made) {
    const std::optional<FileResult> r = copy_to_new_name(from, to, made);
    return r ? *r : FileResult(OsError{EOPNOTSUPP, 0, QStringLiteral("no unnamed files here")});
}
const CopyWay WAYS[] = {{"written_under_its_name", &copy_to_new_file}, {"unnamed_then_linked", &unnamed_then_linked}};
class NewCopy : public ::testing::TestWithParam<CopyWay> {
protected:
    FileResult copy(const QString& from, const QString& to, EntryStatus* made = nullptr) {
        return GetParam().copy(from, to, made);
    }
};
QStringList names_in(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_P(NewCopy, KeepsBytesModeAndExactTimesAndTellsTheStatusTheNameShows) {
    TempTree tree;
    const QByteArray body = plx_test::patterned_bytes(200'000);
    const QString src = tree.write("src.jpg", body);
    ASSERT_EQ(::chmod(QFile::encodeName(src).constData(), 0640), 0);
    const struct timespec times[2] = {{1'400'000'000, 250'000'001}, {1'500'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(src).constData(), times, 0), 0);

    EntryStatus made;
    ASSERT_TRUE(copy(src, tree.path("dst.jpg"), &made));

    EXPECT_EQ(TempTree::read(tree.path("dst.jpg")), body);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tree.path("dst.jpg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    const auto now = entry_status(tree.path("dst.jpg"), false);
    ASSERT_TRUE(now);
    EXPECT_EQ(made.size, now->size);
    EXPECT_EQ(made.mtime, now->mtime);
    EXPECT_EQ(made.id.inode, now->id.inode);
    EXPECT_EQ(made.id.link_count, now->id.link_count);
}

TEST_P(NewCopy, RefusesWhatItMustNotTouchAndLeavesNothing) {
    TempTree tree;
    const QString src = tree.write("src", "bytes");
    const QString existing = tree.write("existing", "mine");
    ASSERT_EQ(::symlink(QFile::encodeName(tree.path("target")).constData(), QFile::encodeName(tree.path("dangling")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path("fifo")).constData(), 0600), 0);

    const FileResult over = copy(src, existing);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().is_exists());
    EXPECT_EQ(over.error().path, existing);
    EXPECT_EQ(TempTree::read(existing), "mine");

    EXPECT_FALSE(copy(src, tree.path("dangling")));   // never through a link
    EXPECT_FALSE(QFile::exists(tree.path("target")));

    // Sources that are no regular file are refused before anything is made,
    // a named pipe without waiting for a writer.
    for (const QString& bad : {tree.path("fifo"), tree.mkdir("dir"), tree.path("missing")}) {
        const FileResult r = copy(bad, tree.path("new"));
        ASSERT_FALSE(r) << bad.toStdString();
        EXPECT_EQ(r.error().path, bad);
        EXPECT_FALSE(QFile::exists(tree.path("new"))) << bad.toStdString();
    }
    EXPECT_EQ(names_in(tree.root()), (QStringList{"dangling", "dir", "existing", "fifo", "src"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, NewCopy, ::testing::ValuesIn(WAYS), [](const auto& info) { return std::string(info.param.name); });

TEST_P(NewCopy, AWriteThatFailsPartWayLeavesNoNewFile) {
    TempTree tree;
    const QString src = tree.write("src", plx_test::patterned_bytes(64 * 1024));
    // A file-size limit makes writes past 4 KiB fail as a full disk would.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult r = copy(src, tree.path("dst"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EFBIG);
    EXPECT_EQ(r.error().path, tree.path("dst"));
    EXPECT_FALSE(QFile::exists(tree.path("dst")));
    EXPECT_EQ(TempTree::read(src).size(), 64 * 1024);
    EXPECT_EQ(names_in(tree.root()), QStringList{"src"});
}

TEST(CopyToNewFile, FromAnotherVolume) {
    TempTree tree;
    QTemporaryDir shm(QStringLiteral("/dev/shm/plx-copy-XXXXXX"));
    if (!shm.isValid()) GTEST_SKIP() << "no /dev/shm";
    const QByteArray body = plx_test::patterned_bytes(70'000);
    const QString src = shm.filePath(QStringLiteral("src"));
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
    f.close();
    if (entry_status(src, true)->id.device == entry_status(tree.root(), true)->id.device) GTEST_SKIP() << "one volume";
    ASSERT_TRUE(copy_to_new_file(src, tree.path("dst")));
    EXPECT_EQ(TempTree::read(tree.path("dst")), body);
}

// Unnamed files as a test wants them: refused with `code`, or made.
class UnnamedFilesAs : public UnnamedFiles {
public:
    int code = 0;
    int open_in(const QByteArray& folder) override {
        if (code == 0) return UnnamedFiles::open_in(folder);
        errno = code;
        return -1;
    }
};

// A file system without unnamed files (or a kernel older than them) sends
// the caller to its staged way with nothing made; any other failure is the
// copy's, told under the new name.
TEST(CopyToNewName, RefusedUnnamedFilesAnswerNothingAndOtherFailuresNameTheTarget) {
    TempTree tree;
    const QString src = tree.write("src", "bytes");
    UnnamedFilesAs files;
    Seam<UnnamedFiles>::ScopedOverride scope(&files);
    for (const int refused : {EOPNOTSUPP, EISDIR, EINVAL}) {
        files.code = refused;
        EXPECT_FALSE(copy_to_new_name(src, tree.path("dst")).has_value()) << refused;
    }
    files.code = EACCES;
    const std::optional<FileResult> denied = copy_to_new_name(src, tree.path("dst"));
    ASSERT_TRUE(denied.has_value());
    ASSERT_FALSE(*denied);
    EXPECT_TRUE(denied->error().is_permission_failure());
    EXPECT_EQ(denied->error().path, tree.path("dst"));
    EXPECT_EQ(names_in(tree.root()), QStringList{"src"});
}
