/*
 * Checks that reach_folder finds a folder again by its recorded identity and not merely by its
 * path. A test first records the identities of the folder and of those above it, then changes the
 * tree, and then asks for the same path. The result is either a held folder or a refusal that
 * names the reason. The table covers changes to the folder and its parent, the last test a link
 * further up the path.
 */
#include "platform/file_identity.h"
#include "platform/held_folders.h"
#include "support/temp_tree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plx_platform;
using plx_test::TempTree;

namespace {

bool symlink_to(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Links are followed, so a path that goes through an alias is recorded with the identity of the
// real folder behind it. A missing path gives an empty FolderId.
FolderId id_of(const QString& path) {
    const auto st = entry_status(path, true);
    return st ? folder_id(*st) : FolderId{};
}

// The identities of `folder` and every folder above it, as a removal records them.
QHash<QString, FolderId> recorded_chain(const QString& folder) {
    QHash<QString, FolderId> out;
    // The path must be absolute, since a relative one would end at "." and never reach "/". For
    // /x/shared/drop the keys are that path, /x/shared, /x and /. Cleaning comes first because the
    // keys are later compared as plain strings.
    for (QString p = QDir::cleanPath(folder);; p = QFileInfo(p).path()) {
        out.insert(p, id_of(p));
        if (p == u"/") break;
    }
    return out;
}

RecordedFolders lookup(const QHash<QString, FolderId>& known) {
    // The hash is captured by value, so the function stays valid after the argument is gone. A
    // path that was not recorded gives nullopt, which is different from an empty identity.
    return [known](const QString& p) -> std::optional<FolderId> {
        const auto it = known.constFind(p);
        if (it == known.cend()) return std::nullopt;
        return *it;
    };
}

// What the folder `drop` of a tree becomes after the file left it.
struct Swap {
    const char* name;
    // Runs after the identities were recorded and before the folder is reached. A lambda without
    // captures converts to this pointer.
    void (*after)(TempTree& t);
    bool make_missing;
    ReachRefusal refusal;   // None: reached
    // True only where the folder was gone, making it was allowed and its parent was still the
    // recorded one.
    bool made;
};

const Swap SWAPS[] = {
    {"left_as_it_was", [](TempTree&) {}, true, ReachRefusal::None, false},
    {"a_link_to_another_folder",
     [](TempTree& t) {
         QDir().rename(t.path("shared/drop"), t.path("shared/drop.old"));
         // The result is not looked at here: if the link failed, the folder would be missing and
         // made again, and the expected Link refusal would not come.
         symlink_to(t.path("home/private"), t.path("shared/drop"));
     },
     true, ReachRefusal::Link, false},
    {"another_folder_in_its_place",
     [](TempTree& t) {
         // Renamed instead of deleted, so that its inode stays in use and the new folder cannot be
         // given the same number.
         QDir().rename(t.path("shared/drop"), t.path("shared/drop.old"));
         t.mkdir("shared/drop");
     },
     true, ReachRefusal::Replaced, false},
    {"a_file_in_its_place",
     [](TempTree& t) {
         QDir(t.path("shared/drop")).removeRecursively();
         t.write("shared/drop", "x");
     },
     true, ReachRefusal::NotAFolder, false},
    {"removed", [](TempTree& t) { QDir(t.path("shared/drop")).removeRecursively(); }, true, ReachRefusal::None, true},
    {"removed_not_to_be_made", [](TempTree& t) { QDir(t.path("shared/drop")).removeRecursively(); }, false,
     ReachRefusal::Missing, false},
    {"removed_with_the_folder_above_replaced",
     [](TempTree& t) {
         // The new parent has no "drop", and making folders is allowed, yet nothing may be made:
         // the parent is not the recorded one.
         QDir().rename(t.path("shared"), t.path("shared.old"));
         t.mkdir("shared");
     },
     true, ReachRefusal::Replaced, false},
};

class ReachTheFolderAFileLeft : public ::testing::TestWithParam<Swap> {};

TEST_P(ReachTheFolderAFileLeft, OnlyItOrOneMadeAgainInItsRecordedParent) {
    TempTree t;
    t.mkdir("home/private");
    t.mkdir("shared/drop");
    const QString drop = QDir::cleanPath(t.path("shared/drop"));
    // Has to be recorded before the swap runs, or the changed tree would be taken for the
    // original.
    const QHash<QString, FolderId> known = recorded_chain(drop);
    const FolderId was = id_of(drop);
    GetParam().after(t);

    const ReachedFolder r = reach_folder(drop, lookup(known), GetParam().make_missing);
    EXPECT_EQ(r.refusal, GetParam().refusal) << r.where.toStdString();
    EXPECT_EQ(bool(r), GetParam().refusal == ReachRefusal::None);
    EXPECT_EQ(r.made, GetParam().made);
    if (!r) return;
    const auto st = r.folder->self_status();
    ASSERT_TRUE(st);
    // A folder made again is a new one, so only a folder that was left in place has to match the
    // old identity.
    if (!GetParam().made) EXPECT_EQ(folder_id(*st), was);
    EXPECT_EQ(id_of(drop), folder_id(*st)) << "the folder at the path, no link";
    // The record is not updated, and this call may not make anything, so it has to find the folder
    // that already stands there.
    if (GetParam().made) {
        // Another batch that left the same folder finds the one made again.
        EXPECT_TRUE(reach_folder(drop, lookup(known), false));
    }
}

INSTANTIATE_TEST_SUITE_P(Swaps, ReachTheFolderAFileLeft, ::testing::ValuesIn(SWAPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReachFolder, ALinkOnTheWayIsFollowedOnlyToTheFolderRecordedForIt) {
    TempTree t;
    t.mkdir("real/drop");
    ASSERT_TRUE(symlink_to(t.path("real"), t.path("alias")));   // the user's own arrangement
    const QString through = QDir::cleanPath(t.path("alias/drop"));
    // Recorded as the path led when the file left: the alias to the real folder.
    const QHash<QString, FolderId> known = recorded_chain(through);
    // The alias was recorded with the identity of "real" and still leads there, so following it is
    // allowed.
    EXPECT_TRUE(reach_folder(through, lookup(known), false));

    // Nothing recorded (an older record): no link is followed at all.
    const ReachedFolder older = reach_folder(through, {}, true);
    EXPECT_EQ(older.refusal, ReachRefusal::Link);
    EXPECT_FALSE(QFileInfo::exists(t.path("real/drop/x")));
    // Without any record a path free of links can still be reached.
    EXPECT_TRUE(reach_folder(QDir::cleanPath(t.path("real/drop")), {}, false));

    // The alias turned to another folder: refused, though the path is whole.
    t.mkdir("other/drop");
    ASSERT_TRUE(QFile::remove(t.path("alias")));
    ASSERT_TRUE(symlink_to(t.path("other"), t.path("alias")));
    // other/drop exists, so opening the plain path would succeed. What gives the change away is
    // that the alias now leads to a folder other than the recorded one.
    EXPECT_EQ(reach_folder(through, lookup(known), false).refusal, ReachRefusal::Link);
}

}  // namespace
