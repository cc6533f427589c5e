/*
 * Checks what becomes of a single file handed to move_to_trash or _move_file: the name it gets,
 * the record of its origin, the refusals, the choice between bin and quarantine, and the wording
 * of errors. Most tests put a fake into its seam simply by declaring it, make the call, then look
 * at the disk and the log. A fake must therefore be declared before the call it should affect, and
 * it stays in force to the end of its scope. Tests without a FakeBin use the real bin, which the
 * sandbox points at a temporary data folder.
 */
#include "ui/services/removal.h"

#include "core/file_test_support.h"
#include "i18n/i18n.h"
#include "platform/folder_guard.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/removal_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace plx_ui;
using plx_test::bytes_of;
using plx_test::FakeBin;
using plx_test::FaultySystem;
using plx_test::present;

namespace {

// The sandbox clears the quarantine, the deletion log and the trash before and after each test, so
// a test may check that the quarantine folder does not exist.
class Removal : public ::testing::Test {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    plx_test::LogCapture log;
    static QString qdir() { return plx_const::QUARANTINE_DIR(); }
    static QString in_quarantine(const QString& name) { return qdir() + u'/' + name; }
};

class GuardSetting : public plx_platform::FolderGuard {
public:
    // Empty stands for a system without the guard, 0 for a guard that is off and 1 for one that is
    // on.
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> controlled_folder_access() override { return value; }
};

}  // namespace

TEST_F(Removal, UniqueDestTakesTheFirstFreeName) {
    struct Row {
        const char* name;
        QStringList taken;   // "@x": a dangling link named x
        const char* expected;
    };
    const Row rows[] = {
        {"photo.jpg", {}, "photo.jpg"},
        {"photo.jpg", {"photo.jpg", "photo_1.jpg"}, "photo_2.jpg"},
        {"photo.jpg", {"photo.jpg", "photo_2.jpg"}, "photo_1.jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar_1.gz"},
        {".profile", {".profile"}, ".profile_1"},
        {"/elsewhere/notes", {"notes"}, "notes_1"},   // only the base name counts
        {"photo.jpg", {"@photo.jpg"}, "photo_1.jpg"},  // a link to nowhere still holds its name
    };
    // Gives each row a folder of its own, so names taken in one row do not count in the next.
    int n = 0;
    for (const Row& row : rows) {
        const QString folder = tree.mkdir(QString::number(n++));
        for (const QString& t : row.taken) {
            // mid(1) drops the "@" marker. The target "nowhere" is never created, so a check that
            // followed the link would wrongly see the name as free.
            if (t.startsWith(u'@')) ASSERT_TRUE(plx_test::symlink_to(tree.path("nowhere"), folder + u'/' + t.mid(1)));
            else tree.write(QFileInfo(folder).fileName() + u'/' + t);
        }
        EXPECT_EQ(unique_dest(folder, QString::fromUtf8(row.name)), folder + u'/' + QString::fromUtf8(row.expected))
            << row.name << " with " << row.taken.join(u' ').toStdString();
    }
}

TEST_F(Removal, QuarantineLandsUnderTheNextFreeNameAndRecordsItsOrigin) {
    // The default layout is None, which sends the file to the quarantine.
    FakeBin no_bin;
    tree.write("a/photo.jpg", "mine");
    QDir().mkpath(qdir());
    QFile::copy(tree.write("x"), in_quarantine("photo.jpg"));
    QFile::copy(tree.write("y"), in_quarantine("photo_1.jpg"));

    // The path is deliberately not in its simplest form; the index below must hold the tidy
    // a/photo.jpg.
    const TrashResult r = move_to_trash(tree.path("a/../a/photo.jpg"));
    ASSERT_TRUE(r.ok()) << r.error().full_text().toStdString();
    EXPECT_EQ(r.quarantine_path, in_quarantine("photo_2.jpg"));
    EXPECT_EQ(bytes_of(in_quarantine("photo_2.jpg")), "mine");
    EXPECT_FALSE(present(tree.path("a/photo.jpg")));
    // With the identity of the folder it left, for the restore.
    const auto left = plx_platform::entry_status(tree.path("a"), true);
    ASSERT_TRUE(left);
    EXPECT_EQ(bytes_of(_quarantine_index_path()),
              "{\"photo_2.jpg\": {\"origin\": \"" + tree.path("a/photo.jpg").toUtf8() + "\", \"folder\": \"" +
                  QByteArray::number(left->id.device) + ':' + QByteArray::number(left->id.inode) + "\"}}");
    // The test itself made this folder with mkpath, so the move has to tighten the mode of an
    // existing folder too.
    EXPECT_EQ(plx_test::mode_of(qdir()), 0700u);
    EXPECT_EQ(plx_test::mode_of(_quarantine_index_path()), 0600u);
    // a/x.jpg does not exist, so the answer has to come from the folder it would lie in.
    EXPECT_TRUE(same_volume(tree.path("a/x.jpg"), qdir()));
}

// Each refused path must still exist, be named in the error and appear in the log. The Windows
// rules are switched per row, because a trailing dot or space is refused only under them.
TEST_F(Removal, RefusalsChangeNothing) {
    FakeBin no_bin;
    plx_test::ScopedFakeRules rules;
    struct Row {
        const char* name;
        QString path;
        bool windows;
        const char* logged;
    };
    const Row rows[] = {
        {"folder", tree.mkdir("album"), false, "[delete] refusing to remove %1 — it is a DIRECTORY"},
        {"archive member", tree.write("pics.zip>a.jpg", "m"), false, "[delete] refusing to remove %1 — it names something INSIDE"},
        {"trailing dot on Windows", tree.write("a.jpg.", "d"), true, "[delete] refusing to remove %1 — a trailing space or dot"},
        {"trailing space on Windows", tree.write("b.jpg ", "s"), true, "[delete] refusing to remove %1 — a trailing space"},
    };
    for (const Row& row : rows) {
        rules.rules.windows_names = row.windows;
        const TrashResult r = move_to_trash(row.path);
        EXPECT_FALSE(r.ok()) << row.name;
        // All refusals share this code, even those where the path is not a folder, so the log line
        // is what tells them apart.
        EXPECT_EQ(r.error().code, EISDIR) << row.name;
        EXPECT_EQ(r.error().path, row.path) << row.name;
        EXPECT_TRUE(present(row.path)) << row.name;
        EXPECT_TRUE(log.has(QString::fromUtf8(row.logged).arg(row.path))) << row.name;
    }
    // The refusals come before the quarantine folder is created. This check has to stay ahead of
    // the next removal, which does create it.
    EXPECT_FALSE(present(qdir()));

    // ">" alone makes no member key: an ordinary file of that name goes.
    rules.rules.windows_names = false;
    const QString plain = tree.write("before>after.txt", "p");
    EXPECT_TRUE(move_to_trash(plain).ok());
    EXPECT_FALSE(present(plain));

    // Still on the disk from the table above. _move_file must refuse it by its own check, since it
    // is called here without move_to_trash.
    const QString member = tree.path("pics.zip>a.jpg");
    EXPECT_EQ(_move_file(member, tree.path("moved.jpg")).error().code, EISDIR);
    EXPECT_TRUE(log.has("[move] refusing to move " + member + " — it names something INSIDE"));
    rules.rules.windows_names = true;
    const QString dotted = tree.path("a.jpg.");
    EXPECT_EQ(_move_file(dotted, tree.path("moved.jpg")).error().code, EISDIR);
    EXPECT_TRUE(present(dotted));
    EXPECT_FALSE(present(tree.path("moved.jpg")));

    QStringList errors;
    // Returns true and adds one line with the base name and the reason. With the Windows rules off
    // it returns false and leaves the list alone, so the size stays 1.
    EXPECT_TRUE(_refuse_trimmed_name(dotted, errors));
    EXPECT_EQ(errors, QStringList{"a.jpg.: " + plx_i18n::tr("err_trimmed_name")});
    rules.rules.windows_names = false;
    EXPECT_FALSE(_refuse_trimmed_name(dotted, errors));
    EXPECT_EQ(errors.size(), 1);
}

// Three reasons lead to the quarantine: no bin, a bin that would delete for good, and a caller
// that asks for it. In each the file must arrive whole.
TEST_F(Removal, FilesTheBinWouldNotKeepGoToTheQuarantine) {
    struct Row {
        const char* name;
        bool has_bin;
        bool permanent;
        bool forced;
    };
    const Row rows[] = {
        {"no bin on this system", false, false, false},
        {"bin would delete it for good", true, true, false},
        {"quarantine forced", true, false, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        FakeBin bin;
        bin.bin_layout = row.has_bin ? plx_platform::BinLayout::FreedesktopTrash : plx_platform::BinLayout::None;
        FaultySystem system;
        system.permanent = row.permanent;
        const QString file = tree.write(QStringLiteral("deep/folder/f%1.jpg").arg(n++), "data");
        const TrashResult r = move_to_trash(file, row.forced);
        ASSERT_TRUE(r.ok()) << row.name;
        ASSERT_TRUE(r.quarantine_path) << row.name;
        EXPECT_EQ(bytes_of(*r.quarantine_path), "data") << row.name;
        // FakeBin notes a path before it fails, so an empty list proves that the bin was not even
        // asked.
        EXPECT_TRUE(bin.sent.isEmpty()) << row.name;
    }
    // The warning names the file, not where it lay.
    EXPECT_TRUE(log.has("[delete] f1.jpg is larger than the Recycle Bin allows"));
    EXPECT_FALSE(log.has(tree.path("deep/folder/f1.jpg") + " is larger"));
}

// A bin that fails must not divert the file to the quarantine: the error comes back and the file
// stays. The first half uses the real bin, the second a fake one.
TEST_F(Removal, BinTroubleLeavesTheFileWhereItWas) {
    // The home trash's folder cannot be made (its parent is a file): the file
    // is not handed over at all, so Qt never falls back to the current folder.
    const QString file = tree.write("photo.jpg", "keep");
    const QString blocked = tree.write("not-a-folder", "x");
    // A folder cannot be made below a plain file, so creating the trash fails. The fixture's
    // sandbox restores the variable when the test ends.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked + "/data"));
    // Noted beforehand because the folder the tests run in may already have an entry called
    // "files".
    const bool had_files_here = present(QDir::current().filePath("files"));
    const TrashResult r = move_to_trash(file);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(bytes_of(file), "keep");
    EXPECT_EQ(present(QDir::current().filePath("files")), had_files_here);
    EXPECT_TRUE(_removal_reason(r.error()).startsWith("the trash folder Trash cannot be made"))
        << _removal_reason(r.error()).toStdString();

    // A bin that refuses: its error comes back and the file stays.
    FakeBin bin;
    bin.bin_layout = plx_platform::BinLayout::FreedesktopTrash;
    bin.send_errno = EROFS;
    const TrashResult refused = move_to_trash(file);
    EXPECT_EQ(refused.error().code, EROFS);
    EXPECT_EQ(bytes_of(file), "keep");
    EXPECT_FALSE(present(qdir()));
}

// The trash folder removed while the bin still held it open (emptied by
// another program): it is made again, and the next file lands under its own
// name, as in a fresh trash.
TEST_F(Removal, ATrashRemovedBehindOurBackIsMadeAgainAndTakesTheFilesOwnName) {
    const QString first = tree.write("a/photo.jpg", "first");
    ASSERT_TRUE(move_to_trash(first).ok());
    ASSERT_TRUE(present(sandbox.trash() + "/files/photo.jpg"));
    ASSERT_TRUE(QDir(sandbox.trash()).removeRecursively());

    // It has the same base name as the first file, so a numbered name would show that the removed
    // trash still counted.
    const QString second = tree.write("b/photo.jpg", "second");
    ASSERT_TRUE(move_to_trash(second).ok());
    EXPECT_FALSE(present(second));
    EXPECT_EQ(bytes_of(sandbox.trash() + "/files/photo.jpg"), "second");
    EXPECT_TRUE(present(sandbox.trash() + "/info/photo.jpg.trashinfo"));
    EXPECT_FALSE(present(sandbox.trash() + "/files/photo (1).jpg"));
}

// A file in use is reported as such even with the guard on. The guard is blamed only for Windows
// error 5 while its value is 1; with 0 or no value the same error reads as a missing permission,
// as does a POSIX EPERM.
TEST_F(Removal, ReasonsAreWordedForTheUser) {
    GuardSetting guard;
    plx_platform::Seam<plx_platform::FolderGuard>::ScopedOverride guard_scope(&guard);
    struct Row {
        const char* name;
        OsError error;
        std::optional<std::uint32_t> guard;
        QString reason;
    };
    const Row rows[] = {
        {"sharing violation", OsError{EACCES, 32}, {}, plx_i18n::tr("err_in_use")},
        {"lock violation", OsError{EACCES, 33}, 1u, plx_i18n::tr("err_in_use")},
        {"busy on POSIX", OsError{EBUSY, 0}, {}, plx_i18n::tr("err_in_use")},
        {"access denied, guard on", OsError{EACCES, 5}, 1u, plx_i18n::tr("err_ransomware_guard")},
        {"access denied, guard off", OsError{EACCES, 5}, 0u, plx_i18n::tr("err_no_permission")},
        {"access denied, no guard", OsError{EACCES, 5}, {}, plx_i18n::tr("err_no_permission")},
        {"POSIX permission", OsError{EPERM, 0}, 1u, plx_i18n::tr("err_no_permission")},
        {"not found", OsError{ENOENT, 0, "/home/ann/Pictures/photo.jpg"}, {}, "No such file or directory: 'photo.jpg'"},
    };
    for (const Row& row : rows) {
        // The guard's state is remembered after the first read, so without this reset a row would
        // be judged by the setting of an earlier one.
        detail::reset_ransomware_memo();
        guard.value = row.guard;
        EXPECT_EQ(_removal_reason(row.error), row.reason) << row.name;
    }
    // Read once per run.
    guard.value = 1u;
    detail::reset_ransomware_memo();
    EXPECT_TRUE(_ransomware_guard_on());
    // The setting is now off, but the remembered answer must stay true until the next reset.
    guard.value = 0u;
    EXPECT_TRUE(_ransomware_guard_on());
    // The remembered value outlives this test, so it is dropped here to keep it from reaching
    // later ones.
    detail::reset_ransomware_memo();
}
