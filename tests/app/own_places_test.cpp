// What other users can do through the places the window road shares with
// them: folders planted with a spool's name in the temporary folder, a
// folder swapped for a link while the start-up sweep deletes a tree, and a
// lock file made first in the temporary folder. The attacks run as a second
// real user when the tests run as root.

#include "app/single_instance.h"
#include "app/start_up_cleanups.h"
#include "core/own_folders.h"
#include "support/child_process.h"
#include "support/second_user.h"
#include "support/temp_tree.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using plx_test::TempTree;

namespace {

const QString PLOVEX = QStringLiteral(PLX_PLOVEX_EXE);

// Sets an environment variable for the test's span (removed when `value` is
// null), then puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

int count_files(const QString& folder) {
    int n = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++n;
    return n;
}

// The shell lines that plant, under "$1", a spool-named tree of `folders`
// folders of ten files each and an empty folder "$1/z", all dated three days
// back.
QString plant_script(int folders) {
    return QStringLiteral(
               "set -e; mkdir -p \"$1\"; cd \"$1\"; i=0; while [ $i -lt %1 ]; do mkdir d$i; "
               "for f in 0 1 2 3 4 5 6 7 8 9; do echo spool > d$i/f$f; done; i=$((i+1)); done; mkdir z; "
               "find . -exec touch -h -d '3 days ago' {} +; touch -h -d '3 days ago' \"$1\"")
        .arg(folders);
}

// The shell lines of the swapper: as soon as any file of the planted tree
// "$1" is gone (the tree starts shrinking), "$1/z" is replaced by a link to
// "$2". It gives up after about `wait_s` seconds.
QString swap_script(int wait_s) {
    return QStringLiteral(
               "end=$(( $(date +%s) + %1 )); cd \"$1\" || exit 2; "
               "while :; do for d in d*/; do [ -e \"$d/f0\" ] || break 2; done; "
               "[ $(date +%s) -lt $end ] || exit 3; done; "
               "rmdir z 2>/dev/null; ln -s \"$2\" z; exit 0")
        .arg(wait_s);
}

// A victim's folder of ten files.
QString documents(TempTree& tree) {
    const QString docs = tree.mkdir("victim/Documents");
    for (int i = 0; i < 10; ++i) tree.write(QStringLiteral("victim/Documents/letter%1.txt").arg(i), "the owner's own");
    return docs;
}

// A swapper started beside the test, as the test's user or the second user.
class Swapper {
public:
    Swapper(const QString& tree, const QString& victim, bool as_second_user, int wait_s) {
        QStringList args{QStringLiteral("-c"), swap_script(wait_s), QStringLiteral("sh"), tree, victim};
        if (as_second_user) {
            const QStringList prefix = plx_test::as_second_user();
            process_.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral("/bin/sh")} + args);
        } else {
            process_.start(QStringLiteral("/bin/sh"), args);
        }
        process_.waitForStarted();
    }
    // Its exit code: 0 when it swapped, 3 when the tree never shrank.
    int wait() {
        if (!process_.waitForFinished(plx_test::CHILD_RUN_WAIT_MS)) {
            process_.kill();
            process_.waitForFinished();
            return -1;
        }
        return process_.exitCode();
    }

private:
    QProcess process_;
};

}  // namespace

// The sweep deletes a whole tree without ever following a link: a folder of
// it swapped for a link to the user's documents as soon as the deletion
// starts is removed as the link, and the documents stay.
TEST(SpoolSweep, AFolderSwappedForALinkWhileTheTreeShrinksIsNeverFollowed) {
    TempTree tree;
    const QString victim = documents(tree);
    const QString spool = tree.mkdir("own/.plovex_spool");
    ASSERT_EQ(::chmod(QFile::encodeName(spool).constData(), 0700), 0);
    const QString planted = spool + QStringLiteral("/plx_cluster_old");
    ASSERT_EQ(plx_test::run_program(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), plant_script(300),
                                                                 QStringLiteral("sh"), planted})
                  .exit_code,
              0);
    Swapper swapper(planted, victim, false, 60);
    // The swapper watches before the sweep starts.
    QThread::msleep(200);
    plovex::sweep_stale_spools_in({spool}, QString(), double(QDateTime::currentSecsSinceEpoch()));
    EXPECT_NE(swapper.wait(), -1);
    EXPECT_EQ(count_files(victim), 10);
    // Whether the swap came in time or too late, nothing of the tree but
    // (perhaps) the link made after the sweep passed is left.
    const QStringList left = QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("z")}) << left.join(u' ').toStdString();
}

// Start-up never sweeps the shared temporary folder: a spool-named tree
// there, the test user's or planted by another user who swaps a folder of
// it for a link to the user's documents the moment it shrinks, is left
// whole, and the user's own spool is still swept.
TEST(SpoolSweep, ASpoolNamedFolderInTheSharedTemporaryFolderIsLeftAlone) {
    TempTree tree;
    const QString victim = documents(tree);
    const QString shared = tree.mkdir("shared-tmp");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const ScopedEnv tmp("TMPDIR", QFile::encodeName(shared));
    ASSERT_EQ(QDir::tempPath(), shared);

    const QString mine = shared + QStringLiteral("/plx_cluster_mine");
    ASSERT_EQ(plx_test::run_program(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"), plant_script(5), QStringLiteral("sh"), mine})
                  .exit_code,
              0);
    const bool second = plx_test::second_user_unavailable().isEmpty();
    const QString theirs = shared + QStringLiteral("/plx_cluster_x");
    std::optional<plx_test::PassableToOthers> passable;
    std::optional<Swapper> swapper;
    if (second) {
        passable.emplace(shared);
        ::chmod(QFile::encodeName(victim).constData(), 0755);
        ASSERT_EQ(plx_test::run_shell_as_second_user(plant_script(50), {theirs}), 0);
        swapper.emplace(theirs, victim, true, 3);
    }
    // The user's own spool, for contrast.
    const std::optional<QString> own = plx_const::spool_root();
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->startsWith(shared + u'/'));
    const QString stale = *own + QStringLiteral("/plx_stream_old");
    ASSERT_TRUE(QDir().mkpath(stale));
    const timespec old_time{time_t(QDateTime::currentSecsSinceEpoch() - 3 * 86400), 0};
    const timespec both[2] = {old_time, old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), both, 0), 0);

    plovex::_sweep_stale_spools();

    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(count_files(mine), 50);
    EXPECT_TRUE(QFileInfo(mine + QStringLiteral("/z")).isDir());
    if (second) {
        EXPECT_EQ(swapper->wait(), 3) << "the planted tree never started shrinking";
        EXPECT_EQ(count_files(theirs), 500);
    }
    EXPECT_EQ(count_files(victim), 10);
}

// With the data home unusable the lock goes to $XDG_RUNTIME_DIR, else to the
// user's own folder in the temporary folder: a lock file another user made
// first in the temporary folder itself no longer refuses the start, and a
// folder or link of that name made first by another user is never used.
TEST(InstanceLock, WithoutAUsableHomeTheLockIsTakenOnlyInAFolderOfTheUsersOwn) {
    TempTree tree;
    const QString shared = tree.mkdir("shared-tmp");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const ScopedEnv tmp("TMPDIR", QFile::encodeName(shared));
    const bool second = plx_test::second_user_unavailable().isEmpty();
    std::optional<plx_test::PassableToOthers> passable;
    if (second) passable.emplace(shared);
    const QString planted = shared + u'/' + plovex::lock_file_name();
    if (second) {
        ASSERT_EQ(plx_test::run_shell_as_second_user(QStringLiteral("echo 1 > \"$1\""), {planted}), 0);
    }

    {
        // The runtime folder first: it is the user's alone by definition.
        const QString folder = plovex::lock_folder([] { return false; });
        EXPECT_EQ(folder, qEnvironmentVariable("XDG_RUNTIME_DIR"));
        plovex::InstanceLock lock = plovex::take_instance_lock(folder);
        EXPECT_TRUE(lock.taken);
    }
    const QString unusable = tree.write("a file") + QStringLiteral("/home");
    // The built program's start: a data home that can never be made, no
    // runtime folder, the shared temporary folder.
    const auto start_env = [&](const QString& home) {
        return QStringList{QStringLiteral("PLX_HOME=") + home, QStringLiteral("TMPDIR=") + shared,
                           QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                           QStringLiteral("PLX_TEST_PRINT_BOXES=1"), QStringLiteral("PLX_TEST_CLOSE_AT_START=1")};
    };
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
        const QString folder = plovex::lock_folder([] { return false; });
        EXPECT_EQ(folder, plx_const::private_temp_dir_path());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        plovex::InstanceLock lock = plovex::take_instance_lock(folder);
        EXPECT_TRUE(lock.taken);
        lock.file->unlock();
        QDir(folder).removeRecursively();

        // The built program, with a data home that can never be made: it
        // starts, and the planted lock file is left as it was.
        const plx_test::ProgramResult r = plx_test::run_program(PLOVEX, {}, start_env(unusable));
        EXPECT_TRUE(r.exited_with(0)) << r.exit_code << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("test hook: running mark ")) << r.out.toStdString();
        if (second) {
            EXPECT_EQ(TempTree::read(planted), QByteArray("1\n"));
        }
        QDir(folder).removeRecursively();
    }
    if (!second) return;
    // The user's folder made first by another user, as a folder or as a
    // link: never used. No folder of the user's own is left to hold the
    // lock, and the program starts without one rather than never again.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    const QString theirs = plx_const::private_temp_dir_path();
    for (const char* made : {"mkdir -m 777 \"$1\"", "ln -s /tmp \"$1\""}) {
        SCOPED_TRACE(made);
        ASSERT_EQ(plx_test::run_shell_as_second_user(QString::fromLatin1(made), {theirs}), 0);
        EXPECT_EQ(plovex::lock_folder([] { return false; }), QString());
        const plovex::InstanceLock lock = plovex::take_instance_lock(QString());
        EXPECT_FALSE(lock.taken);
        EXPECT_TRUE(lock.no_place);
        const plx_test::ProgramResult r = plx_test::run_program(PLOVEX, {}, start_env(unusable));
        EXPECT_TRUE(r.exited_with(0)) << r.exit_code << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("test hook: running mark ")) << r.out.toStdString();
        // Left as they made it.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(theirs).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, plx_test::SECOND_USER);
        if (S_ISDIR(st.st_mode)) EXPECT_TRUE(QDir(theirs).isEmpty());
        ASSERT_TRUE(::unlink(QFile::encodeName(theirs).constData()) == 0 ||
                    ::rmdir(QFile::encodeName(theirs).constData()) == 0);
    }
}

// What was left at the lock's name in a folder of the user's own (a home
// once open to others) is removed as the name it is: a pipe is never waited
// on, a link never followed, and another user's file never read.
TEST(InstanceLock, ALinkAPipeOrAnotherUsersFileAtTheLocksNameIsRemovedAsItIs) {
    TempTree tree;
    const QString target = tree.write("elsewhere/precious.txt", "the owner's own");
    struct Row {
        const char* name;
        std::function<bool(const QString&)> plant;
        bool needs_root;
    };
    const Row rows[] = {
        {"link", [&](const QString& at) { return QFile::link(target, at); }, false},
        {"pipe", [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; }, false},
        {"their_file",
         [](const QString& at) {
             QFile f(at);
             return f.open(QIODevice::WriteOnly) && f.write("1\n") == 2 &&
                    ::chown(QFile::encodeName(at).constData(), plx_test::SECOND_USER, plx_test::SECOND_USER) == 0;
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) continue;
        const QString folder = tree.mkdir(QStringLiteral("home-%1").arg(QLatin1StringView(row.name)));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_TRUE(row.plant(folder + u'/' + plovex::lock_file_name()));
        plovex::InstanceLock lock = plovex::take_instance_lock(folder);
        EXPECT_TRUE(lock.taken);
        EXPECT_EQ(TempTree::read(target), QByteArray("the owner's own"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock.path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}
