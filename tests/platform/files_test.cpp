/*
 * Checks the file primitives of plx_platform against real entries in a temporary tree, so the
 * answers come from the running system. The tests that touch files arrange links, FIFOs, folders
 * or taken names, call one primitive, then look at the tree again to see what changed and what a
 * refusal left alone. Failures arrive either as an OsError filled in through a pointer or as the
 * error of a FileResult. Links and FIFOs are made under ASSERT, because a failed setup would let a
 * later EXPECT_FALSE pass for the wrong reason.
 */
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_listing.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace plx_platform;
using plx_test::TempTree;

namespace {
// The target comes first, as in symlink(2). It is stored as text and need not exist, which is how
// the tests below get dangling links.
bool symlink_to(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}
// A FIFO without a peer is the probe for blocking: a plain open for reading would wait until some
// writer turns up.
bool make_fifo(const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }
}  // namespace

// An OsError carries two codes, errno first. Each case sets one and leaves the other 0, so either
// code alone must be enough to classify the failure.
TEST(OsError, Classification) {
    EXPECT_TRUE((OsError{EACCES, 0}).is_permission_failure());
    EXPECT_TRUE((OsError{EPERM, 0}).is_permission_failure());
    for (int w : {5, 32, 33}) EXPECT_TRUE((OsError{0, w}).is_permission_failure()) << w;
    EXPECT_FALSE((OsError{ENOENT, 0}).is_permission_failure());
    EXPECT_TRUE((OsError{ENOENT, 0}).is_missing());
    EXPECT_TRUE((OsError{0, 183}).is_exists());
    EXPECT_FALSE((OsError{ENOENT, 0}).text().isEmpty());
}

// The second argument of entry_status decides whether the entry at the end of a link or the link
// itself is described. A dangling link shows the difference best: followed it is missing, not
// followed it exists.
TEST(EntryStatus, FollowsLinksOnlyWhenAsked) {
    TempTree tree;
    const QString file = tree.write("a.bin", "12345");
    const QString link = tree.path("link");
    ASSERT_TRUE(symlink_to(file, link));
    const auto followed = entry_status(link, true);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->type, EntryType::Regular);
    // These are the five bytes of the target. The link's own size would be the length of the path
    // stored in it.
    EXPECT_EQ(followed->size, 5);
    EXPECT_TRUE(followed->owned_by_current_user);
    EXPECT_EQ(entry_status(link, false)->type, EntryType::Symlink);

    ASSERT_TRUE(symlink_to(tree.path("nowhere"), tree.path("dangling")));
    OsError e;
    EXPECT_FALSE(entry_status(tree.path("dangling"), true, &e));
    EXPECT_TRUE(e.is_missing());
    EXPECT_TRUE(entry_status(tree.path("dangling"), false));
}

// A refused rename must leave both names as they were, and its error must say that the name was
// taken, so that a caller can tell this from other failures.
TEST(Rename, NoReplaceNeverReplacesReplaceDoes) {
    TempTree tree;
    const QString a = tree.write("a", "A"), b = tree.write("b", "B");
    const FileResult refused = rename_no_replace(a, b);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_exists());
    EXPECT_EQ(TempTree::read(a), "A");
    EXPECT_EQ(TempTree::read(b), "B");

    const QString dir = tree.mkdir("d1");
    tree.mkdir("d2");
    // The empty folder d2 is the telling case: a plain rename(2) lets a folder replace an empty
    // folder, so only a real no-replace rename refuses here.
    EXPECT_FALSE(rename_no_replace(dir, tree.path("d2")));
    EXPECT_TRUE(rename_no_replace(dir, tree.path("d3")));

    EXPECT_TRUE(rename_no_replace(a, tree.path("c")));
    EXPECT_EQ(TempTree::read(tree.path("c")), "A");
    // At this point c holds "A" and b still holds "B". Afterwards b reads "A" and the name c is
    // gone.
    EXPECT_TRUE(rename_replace(tree.path("c"), b));
    EXPECT_EQ(TempTree::read(b), "A");
    EXPECT_FALSE(QFile::exists(tree.path("c")));
}

// Names are resolved in the folders that were opened, also after a folder
// was renamed; a taken name is never replaced.
TEST(OpenFolder, NamesInHeldFoldersMoveWithoutReplacing) {
    TempTree tree;
    tree.write("from/a", "A");
    tree.write("from/b", "B");
    tree.write("to/b", "other B");
    ASSERT_TRUE(symlink_to(tree.path("from/a"), tree.path("from/link")));
    OsError error;
    EXPECT_FALSE(OpenFolder::open(tree.path("missing"), &error));
    EXPECT_TRUE(error.is_missing());
    std::optional<OpenFolder> from = OpenFolder::open(tree.path("from"));
    std::optional<OpenFolder> to = OpenFolder::open(tree.path("to"));
    ASSERT_TRUE(from && to);

    // The same name is asked for both ways: as the link, and as the one-byte file it leads to.
    const auto link = from->status("link", false), followed = from->status("link", true);
    ASSERT_TRUE(link && followed);
    EXPECT_EQ(link->type, EntryType::Symlink);
    EXPECT_EQ(followed->size, 1);
    EXPECT_FALSE(from->status("none", false));

    const FileResult refused = rename_no_replace_at(*from, "b", *to, "b");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_exists());
    EXPECT_EQ(TempTree::read(tree.path("from/b")), "B");
    EXPECT_EQ(TempTree::read(tree.path("to/b")), "other B");

    // The path "to" stops existing while the folder stays open. The next move can succeed only if
    // the name is resolved in the held folder, and the file then shows up under "moved".
    ASSERT_TRUE(QDir().rename(tree.path("to"), tree.path("moved")));
    EXPECT_TRUE(rename_no_replace_at(*from, "a", *to, "a"));
    EXPECT_EQ(TempTree::read(tree.path("moved/a")), "A");
    EXPECT_FALSE(QFile::exists(tree.path("from/a")));

    // The link's target has already moved away, so remove must work on the name itself. The second
    // call fails because that name is gone.
    EXPECT_TRUE(from->remove("link"));
    EXPECT_FALSE(from->remove("link"));
    EXPECT_TRUE(QFile::exists(tree.path("moved/a")));

    // A listing's folder is the one that was listed.
    std::optional<OpenFolder> listed;
    {
        // The listing is destroyed at the end of this block, so the folder taken from it has to
        // stay usable without it.
        const std::optional<FolderListing> listing = FolderListing::read(tree.path("from"), false);
        ASSERT_TRUE(listing);
        listed = listing->folder();
    }
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->status("b", false));
}

// On Linux link(2) does not follow a symlink by itself: without an explicit request "hard" would
// be a second name of the link, and its type would be Symlink. The count of 2 is made up of "a"
// and "hard".
TEST(Links, MakeLinkFollowsASymlinkAndNeverReplaces) {
    TempTree tree;
    const QString file = tree.write("a", "A");
    ASSERT_TRUE(symlink_to(file, tree.path("sym")));
    ASSERT_TRUE(make_link(tree.path("sym"), tree.path("hard")));
    EXPECT_EQ(entry_status(tree.path("hard"), false)->type, EntryType::Regular);
    EXPECT_EQ(entry_status(file, false)->id.link_count, 2u);
    const QString other = tree.write("other", "O");
    EXPECT_FALSE(make_link(file, other));
    EXPECT_EQ(TempTree::read(other), "O");
}

// One NativeFile is passed to the refused opens in turn and must still be closed after them, so a
// refusal never leaves a handle behind.
TEST(NativeFile, OpenForOverwriteOnlyRegularFilesNeverThroughLinks) {
    TempTree tree;
    const QString file = tree.write("a", "A");
    ASSERT_TRUE(symlink_to(file, tree.path("sym")));
    ASSERT_TRUE(make_fifo(tree.path("fifo")));
    NativeFile f;
    EXPECT_FALSE(NativeFile::open_existing_rw(tree.path("sym"), &f));
    // Linux opens a FIFO for reading and writing even without a peer, so the refusal has to come
    // from looking at the type of the entry.
    EXPECT_FALSE(NativeFile::open_existing_rw(tree.path("fifo"), &f));   // returns, never blocks
    EXPECT_FALSE(NativeFile::open_existing_rw(tree.mkdir("dir"), &f));
    EXPECT_FALSE(NativeFile::open_existing_rw(tree.path("missing"), &f));
    EXPECT_FALSE(f.is_open());
    ASSERT_TRUE(NativeFile::open_existing_rw(file, &f));
    EXPECT_TRUE(f.write_all(QByteArray("B")));
    f.close();
    EXPECT_EQ(TempTree::read(file), "B");

}

// Opening for reading follows a symlink, unlike opening for overwriting. The kind of the entry
// reached still counts: a FIFO, a folder and a character device such as /dev/null are refused.
TEST(NativeFile, OpenForReadOnlyRegularFilesWithoutWaiting) {
    TempTree tree;
    const QString file = tree.write("a", "A");
    ASSERT_TRUE(symlink_to(file, tree.path("sym")));
    ASSERT_TRUE(make_fifo(tree.path("fifo")));
    NativeFile r;
    EXPECT_FALSE(NativeFile::open_read(tree.path("fifo"), &r));   // returns, never blocks
    EXPECT_FALSE(NativeFile::open_read(tree.mkdir("dir"), &r));
    EXPECT_FALSE(NativeFile::open_read(QStringLiteral("/dev/null"), &r));
    EXPECT_TRUE(NativeFile::open_read(tree.path("missing"), &r).error().is_missing());
    EXPECT_FALSE(r.is_open());
    ASSERT_TRUE(NativeFile::open_read(tree.path("sym"), &r));
    QByteArray bytes;
    // Asking for 10 bytes of a one-byte file succeeds with what is there; a short read is not a
    // failure.
    ASSERT_TRUE(r.read_some(10, &bytes));
    EXPECT_EQ(bytes, "A");
}

// Creation must fail on a name that is taken by anything, a dangling link included. Without
// exclusivity, open(2) would follow that link and create "target" in a place the caller never
// named.
TEST(NativeFile, ExclusiveCreationRefusesAnyExistingName) {
    TempTree tree;
    const QString existing = tree.write("a", "A");
    ASSERT_TRUE(symlink_to(tree.path("target"), tree.path("dangling")));
    NativeFile f;
    EXPECT_TRUE(NativeFile::create_exclusive(existing, 0600, &f).error().is_exists());
    EXPECT_FALSE(NativeFile::create_exclusive(tree.path("dangling"), 0600, &f));
    EXPECT_FALSE(QFile::exists(tree.path("target")));
    ASSERT_TRUE(NativeFile::create_exclusive(tree.path("new"), 0600, &f));
    // 0600 has no group or other bits, so a usual umask such as 022 takes nothing away and the
    // mode can be compared exactly.
    EXPECT_EQ(entry_status(tree.path("new"), false)->mode, 0600u);
    EXPECT_EQ(TempTree::read(existing), "A");
}

// The two shell folders have no answer on Linux, and that is expressed as an empty result instead
// of a made-up path.
TEST(UserFolders, LinuxAnswers) {
    EXPECT_FALSE(shell_profile_folder());
    EXPECT_FALSE(shell_local_appdata_folder());
    EXPECT_TRUE(QFileInfo(account_home_folder()).isAbsolute());
    EXPECT_FALSE(temp_folder().isEmpty());
}
