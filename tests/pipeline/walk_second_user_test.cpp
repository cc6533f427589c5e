// Another local user against the walk, for real: a second user id (the suite
// must run as root to take one on; skipped otherwise) owns a folder inside
// the scanned tree and swaps it for a link to the scanning user's home at
// the moment the walk is about to enter a folder (the walk's sink tells the
// moment; the swap is made by a child of the test as that user).
// The walk never lists the home: each folder is entered from the folder that
// listed it, and must be the folder listed there.

#include "pipeline/folder_walk.h"

#include "support/second_user.h"
#include "support/temp_tree.h"
#include "walk_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using plx_workers::WalkResult;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool make_dir(const QString& path, mode_t mode) {
    return ::mkdir(native(path).constData(), mode) == 0 && ::chmod(native(path).constData(), mode) == 0;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// Runs `steps` as the second user in a child of this process, which only
// makes system calls. True when every step succeeded.
template <class Steps>
bool as_second_user(Steps steps) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const uid_t other = plx_test::SECOND_USER;
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setresgid(other, other, other) == 0 &&
                        ::setresuid(other, other, other) == 0 && steps();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Moment {
    const char* name;
    int folder;   // the swap comes as the walk is about to enter its n-th folder
};

class WalkSecondUser : public ::testing::TestWithParam<Moment> {
protected:
    void SetUp() override {
        if (const QString why = plx_test::second_user_unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
};

// The other user's `shared/photos` holds a folder `Pictures`; the user's own
// home holds `Pictures` too. The walk enters `shared` (1), `photos` (2), then
// `photos/Pictures` (3); the other user swaps `photos` for a link to the home
// just before one of them.
TEST_P(WalkSecondUser, AFolderSwappedForALinkAsTheWalkGoesNeverLeadsIntoTheHome) {
    const Moment moment = GetParam();
    QTemporaryDir base(QStringLiteral("/tmp/plx_walk_two_users_XXXXXX"));
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(native(base.path()).constData(), 0755), 0);
    const QString home = base.path() + "/home", shared = base.path() + "/shared", photos = shared + "/photos";
    ASSERT_TRUE(make_dir(home, 0700) && make_dir(home + "/Pictures", 0700));
    ASSERT_TRUE(write_file(home + "/Pictures/mine.jpg", plx_test::patterned_bytes(5000)));
    ASSERT_TRUE(make_dir(shared, 01777));
    ASSERT_TRUE(as_second_user([&] {
        return make_dir(photos, 0755) && make_dir(photos + "/Pictures", 0755) &&
               write_file(photos + "/Pictures/theirs.jpg", "theirs");
    }));

    plx_test::Walk walk(plx_test::walk_options({shared}));
    bool swapped = false;
    walk.sink.on_folder = [&](int folder) {
        if (folder != moment.folder) return;
        swapped = as_second_user([&] {
            return ::rename(native(photos).constData(), native(photos + ".old").constData()) == 0 &&
                   ::symlink(native(home).constData(), native(photos).constData()) == 0;
        });
    };
    const WalkResult r = walk.run();
    ASSERT_TRUE(swapped);

    struct stat mine {};
    ASSERT_EQ(::stat(native(home + "/Pictures/mine.jpg").constData(), &mine), 0);
    for (const plx_workers::FoundFile& f : r.files) {
        EXPECT_FALSE(f.path.endsWith("mine.jpg")) << f.path.toStdString();
        EXPECT_FALSE(f.device == mine.st_dev && f.inode == mine.st_ino) << f.path.toStdString();
    }
    if (moment.folder == 2) {
        // Swapped before the walk reached it: told as a folder not walked.
        EXPECT_TRUE(plx_test::found_under(shared, r).isEmpty());
        EXPECT_EQ(r.walk_errors, 1);
        EXPECT_EQ(walk.failures.count(QStringLiteral("folder")), 1);
    } else {
        // Swapped while the walk was in it: its subfolder is still the one
        // it listed, whatever its path names by now.
        EXPECT_EQ(plx_test::found_under(shared, r), QStringList{QStringLiteral("photos/Pictures/theirs.jpg")});
        EXPECT_EQ(r.walk_errors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, WalkSecondUser,
                         ::testing::Values(Moment{"before_it_enters_the_folder", 2},
                                           Moment{"while_it_is_in_the_folder", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
