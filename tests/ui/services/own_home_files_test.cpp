// The quarantine and the deletion log in a data home other users could
// write to: a quarantine folder that is another user's link or folder, and
// a deletion log that is another user's file, receive nothing; a home the
// start-up check refuses is not written in at all. Each case runs in a
// process of its own whose data home is the planted one; the plants are
// made by a second real user when the tests run as root.

#include "core/data_home.h"
#include "core/file_ops.h"
#include "support/child_process.h"
#include "support/second_user.h"
#include "support/temp_tree.h"
#include "ui/services/deletion_log.h"
#include "ui/services/removal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using plx_test::TempTree;

namespace {

// Quarantines args[1] and logs it, and writes a file of the program's
// own whole, with args[0] as the data home; prints what each step answered.
PLX_CHILD_BODY(quarantine_in_home) {
    qputenv("PLX_HOME", QFile::encodeName(args[0]));
    if (plx_const::HOME_DIR() != QDir::cleanPath(args[0])) return 90;
    const plx_ui::TrashResult moved = plx_ui::move_to_trash(args[1], /*force_quarantine=*/true);
    const bool logged = plx_ui::log_deletion(args[1], QStringLiteral("quarantined"), QStringLiteral("b1"), 5, {});
    const bool written = plx_const::_atomic_write(QDir(args[0]).filePath(QStringLiteral("notes.json")), QByteArray("{}"));
    std::printf("refused=%d moved=%d logged=%d written=%d\n", int(plx_const::check_data_home().refused),
                int(moved.ok()), int(logged), int(written));
    return 0;
}

unsigned mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(OwnHomeFiles, ARefusedHomeReceivesNeitherTheQuarantineNorTheLog) {
    TempTree tree;
    const QString home = tree.mkdir("shared-home");
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 01777), 0);
    const QString photo = tree.write("photos/copy.jpg", "the user's copy");
    const plx_test::ChildResult r = plx_test::run_child("quarantine_in_home", {home, photo});
    ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("refused=1 moved=0 logged=0 written=0")) << r.output.toStdString();
    EXPECT_EQ(entries(home), QStringList());
    EXPECT_EQ(mode_of(home), 01777u);
    EXPECT_EQ(TempTree::read(photo), QByteArray("the user's copy"));
}

TEST(OwnHomeFiles, AQuarantineOrLogOfAnotherUsersIsNeverWrittenIn) {
    if (const QString why = plx_test::second_user_unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    struct Row {
        const char* name;
        const char* plant;   // shell lines run as the second user, "$1" the home, "$2" their own folder
    };
    const Row rows[] = {
        {"quarantine_is_their_link", "ln -s \"$2\" \"$1/Vantrel_Quarantine\""},
        {"quarantine_is_their_folder", "mkdir -m 777 \"$1/Vantrel_Quarantine\""},
        {"log_is_their_file", "touch \"$1/.plovex_deletions.log\"; chmod 666 \"$1/.plovex_deletions.log\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree tree;
        const plx_test::PassableToOthers passable(tree.root());
        const QString home = tree.mkdir("home");
        const QString theirs = tree.mkdir("theirs");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), plx_test::SECOND_USER, plx_test::SECOND_USER), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
        // The user's own home, once open to everyone: the start tightens it,
        // but what was planted meanwhile stays.
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0777), 0);
        ASSERT_EQ(plx_test::run_shell_as_second_user(QString::fromLatin1(row.plant), {home, theirs}), 0);
        const QString photo = tree.write("photos/copy.jpg", "the user's copy");

        const plx_test::ChildResult r = plx_test::run_child("quarantine_in_home", {home, photo});
        ASSERT_TRUE(r.exited_with(0)) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("refused=0")) << r.output.toStdString();
        EXPECT_EQ(mode_of(home), 0755u);
        EXPECT_EQ(entries(theirs), QStringList());
        const QString quarantine = home + QStringLiteral("/Vantrel_Quarantine");
        const bool their_quarantine = QByteArray(row.name).startsWith("quarantine");
        if (their_quarantine && !QFileInfo(quarantine).isSymLink()) {
            EXPECT_EQ(entries(quarantine), QStringList()) << "nothing went into their folder";
        }
        EXPECT_EQ(QFileInfo::exists(photo), their_quarantine) << "stays where it was when the quarantine is not ours";
        const QString log = home + QStringLiteral("/.plovex_deletions.log");
        if (!their_quarantine) {
            EXPECT_TRUE(r.output.contains("moved=1 logged=0")) << r.output.toStdString();
            EXPECT_EQ(QFileInfo(log).size(), 0) << "nothing written into their file";
        } else {
            EXPECT_TRUE(r.output.contains("moved=0")) << r.output.toStdString();
        }
    }
}
