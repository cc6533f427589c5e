// Folders reached from a chosen root one name at a time: the root as its
// path leads, every name below it never through a link, the folders held
// staying the ones opened whatever their paths name later.

#include "platform/held_folders.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace plx_platform;
using plx_test::TempTree;

namespace {

bool symlink_to(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}
bool rename_to(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
// The name `name` is there in the held folder.
bool holds_name(const FolderChain::Held& folder, const char* name) { return folder && folder->status(name, false); }

}  // namespace

TEST(FolderChain, ALinkBelowTheRootIsNeverFollowedTheRootItselfIs) {
    TempTree tree;
    tree.write("real/lib/sub/a.jpg", "a");
    tree.write("elsewhere/sub/b.jpg", "b");
    ASSERT_TRUE(symlink_to(tree.path("real/lib"), tree.path("root")));   // the root the user named
    ASSERT_TRUE(symlink_to(tree.path("elsewhere"), tree.path("real/lib/linked")));
    FolderChain chain({tree.path("root")});

    OsError e;
    EXPECT_TRUE(holds_name(chain.hold(tree.path("root/sub"), &e), "a.jpg"));
    EXPECT_EQ(chain.hold(tree.path("root/linked/sub"), &e), nullptr);
    EXPECT_TRUE(e.code == ELOOP || e.code == ENOTDIR) << e.code;
    EXPECT_EQ(chain.hold(tree.path("root/sub/../linked"), &e), nullptr);
    // Outside every root no link is taken at all, the root's own included.
    FolderChain no_roots;
    EXPECT_EQ(no_roots.hold(tree.path("root/sub"), &e), nullptr);
    EXPECT_TRUE(e.code == ELOOP || e.code == ENOTDIR) << e.code;
    EXPECT_TRUE(holds_name(no_roots.hold(tree.path("real/lib/sub")), "a.jpg"));
    // A chain that follows links below its roots takes them.
    FolderChain following({tree.path("root")}, true);
    EXPECT_TRUE(holds_name(following.hold(tree.path("root/linked/sub")), "b.jpg"));
    EXPECT_EQ(chain.root_of(tree.path("root/sub/x")), tree.path("root"));
    EXPECT_EQ(chain.root_of(tree.path("rooted/x")), QString());
}

// Folders held stay the folders first opened: a folder on the way swapped for
// a link afterwards leads the next folder of that branch nowhere new.
TEST(FolderChain, FoldersHeldOnTheWayStayTheOnesOpened) {
    TempTree tree;
    tree.write("root/shared/a/x.jpg", "x");
    tree.write("root/shared/b/y.jpg", "y");
    tree.write("home/b/private.jpg", "p");
    FolderChain chain({tree.path("root")});
    ASSERT_TRUE(holds_name(chain.hold(tree.path("root/shared/a")), "x.jpg"));
    ASSERT_TRUE(rename_to(tree.path("root/shared"), tree.path("root/moved")));
    ASSERT_TRUE(symlink_to(tree.path("home"), tree.path("root/shared")));
    const FolderChain::Held b = chain.hold(tree.path("root/shared/b"));
    EXPECT_TRUE(holds_name(b, "y.jpg"));
    EXPECT_FALSE(holds_name(b, "private.jpg"));
    // A new chain meets the link.
    FolderChain fresh({tree.path("root")});
    EXPECT_EQ(fresh.hold(tree.path("root/shared/b")), nullptr);
}

TEST(FolderChain, MissingFoldersAreMadeInsideTheHeldParentAndListedIdentitiesChecked) {
    TempTree tree;
    tree.mkdir("root/a");
    tree.mkdir("other");
    FolderChain chain({tree.path("root")});
    OsError e;
    EXPECT_EQ(chain.hold(tree.path("root/a/b/c"), &e), nullptr);
    EXPECT_TRUE(e.is_missing());
    const FolderChain::Held made = chain.hold_or_make(tree.path("root/a/b/c"), 0700, &e);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(QFileInfo(tree.path("root/a/b/c")).isDir());
    EXPECT_EQ(QFileInfo(tree.path("root/a/b/c")).permissions() & QFile::ReadOther, 0);
    // Never made through a link on the way.
    ASSERT_TRUE(symlink_to(tree.path("other"), tree.path("root/a/link")));
    FolderChain fresh({tree.path("root")});
    EXPECT_EQ(fresh.hold_or_make(tree.path("root/a/link/new"), 0700, &e), nullptr);
    EXPECT_FALSE(QFileInfo::exists(tree.path("other/new")));

    // A child is the folder listed, or refused.
    const std::optional<OpenFolder> root = OpenFolder::open(tree.path("root"));
    ASSERT_TRUE(root);
    const std::optional<EntryStatus> listed = root->status("a", false);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(open_listed_child(*root, "a", folder_id(*listed)));
    ASSERT_TRUE(rename_to(tree.path("root/a"), tree.path("root/a.old")));
    tree.mkdir("root/a");
    EXPECT_FALSE(open_listed_child(*root, "a", folder_id(*listed), &e));
    EXPECT_EQ(e.code, NOT_THE_LISTED_FOLDER);
    EXPECT_FALSE(open_listed_child(*root, "..", {}, &e));
    EXPECT_EQ(e.code, EINVAL);
}
