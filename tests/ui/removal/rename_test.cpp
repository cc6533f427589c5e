// Renaming the marked copies with their sidecar files, on real files in a
// sandbox: the names chosen, what is left alone, a name taken at the last
// moment, and undo renaming everything back.

#include "ui/removal/keepers_test_support.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_i18n::tr;
using plx_i18n::tr_n;
using plx_test::Act;
using plx_test::present;

namespace {

// Drives a Renamer over temporary files and then compares the disk, the toasts and warnings the
// host gathered, and the paths in the model's records. A fixture test writes its files, scans them
// into sets, marks copies on the cards and calls rename_selected. The order matters, because mark
// only reaches cards that are already shown. The renamer is built on the fixture's model, host,
// road and actions, so a test can hook a file action and see its effect in the same run. The last
// test needs no cards and calls the name choice directly.
class Rename : public plx_test::KeepersFixture {
public:
    std::unique_ptr<Renamer> renamer;
    void SetUp() override {
        KeepersFixture::SetUp();
        renamer = std::make_unique<Renamer>(model, host, *road, &actions);
    }
    // Marks the files of the shown cards whose paths are given.
    void mark(const QStringList& paths) {
        // The flag is written on every shown file, not just the listed ones, so each call replaces
        // the earlier marks instead of adding to them.
        for (const auto& card : host.cards)
            for (const auto& f : card->files) f->selected = paths.contains(f->record()->path);
    }
    QString in_tree(const QString& rel) const { return tree.root() + "/" + rel; }
};

TEST_F(Rename, TheMarkedCopyAndItsSidecarsTakeTheNextFreeNumberAndUndoPutsThemBack) {
    const QString keeper = file("k/IMG_1.jpg", 900);
    const QString copy = file("c/IMG_1.jpg", 500);
    file("c/IMG_1.xmp", 10);
    file("c/IMG_1.jpg.xmp", 11);
    // It is in no set, so only a look at the disk can find the number taken. The photo therefore
    // goes to 2, and both its sidecars take 2 as well although 1 is free for them.
    file("c/IMG_1 (copy 1).jpg", 3);   // the number 1 is taken
    const QString live = file("c/IMG_2.HEIC", 700);
    const QString live_keeper = file("k/IMG_2.HEIC", 800);
    file("c/IMG_2.MOV", 12);
    scan({{keeper, copy}, {live_keeper, live}});
    mark({copy, live});

    renamer->rename_selected();

    for (const char* now : {"c/IMG_1 (copy 2).jpg", "c/IMG_1 (copy 2).xmp", "c/IMG_1 (copy 2).jpg.xmp",
                            "c/IMG_1 (copy 1).jpg", "c/IMG_2 (copy 1).HEIC", "c/IMG_2 (copy 1).MOV"})
        EXPECT_TRUE(present(in_tree(now))) << now;
    for (const char* gone : {"c/IMG_1.jpg", "c/IMG_1.xmp", "c/IMG_1.jpg.xmp", "c/IMG_2.HEIC", "c/IMG_2.MOV"})
        EXPECT_FALSE(present(in_tree(gone))) << gone;
    EXPECT_TRUE(present(keeper));
    // The 2 counts the photos; the three sidecars renamed along with them are not added.
    ASSERT_EQ(host.toasts.back().text, tr_n("renamed_toast", 2, {{"n", "2"}}));
    EXPECT_EQ(host.toasts.back().kind, "success");
    EXPECT_EQ(host.buttons, std::make_pair(true, false));
    // Every list holding the record sees the new name.
    EXPECT_EQ((*model.current_groups)[0]->members[1]->path, in_tree("c/IMG_1 (copy 2).jpg"));
    EXPECT_EQ((*model.scanned_infos)[1]->path, in_tree("c/IMG_1 (copy 2).jpg"));

    undo_all();
    // The copy with number 1 was never part of the batch and has to survive the undo untouched.
    for (const char* back : {"c/IMG_1.jpg", "c/IMG_1.xmp", "c/IMG_1.jpg.xmp", "c/IMG_2.HEIC", "c/IMG_2.MOV",
                             "c/IMG_1 (copy 1).jpg"})
        EXPECT_TRUE(present(in_tree(back))) << back;
    EXPECT_FALSE(present(in_tree("c/IMG_1 (copy 2).jpg")));
}

TEST_F(Rename, KeepersProtectedFilesAndChangedFilesAreLeftAlone) {
    const QString keeper = file("a/k.jpg", 900);
    const QString copy = file("b/k.jpg", 400);
    const QString edited = file("d/k.jpg", 200);
    const QString guarded = file("c/g.jpg", 300);
    scan({{keeper, copy, edited}, {file("a/g.jpg", 900), guarded}});
    host.protected_paths = {guarded};
    // The write must follow the scan, so that the record still describes the earlier file when the
    // renamer looks at it.
    file("d/k.jpg", 250);   // edited after the scan
    mark({keeper, copy, guarded, edited});

    renamer->rename_selected();

    EXPECT_TRUE(present(keeper));
    EXPECT_TRUE(present(guarded));
    EXPECT_TRUE(present(edited));
    EXPECT_TRUE(present(in_tree("b/k (copy 1).jpg")));
    // The keeper notice comes first and the result last, so two toasts must exist before either is
    // read.
    ASSERT_GE(host.toasts.size(), 2u);
    EXPECT_EQ(host.toasts[0].text, tr_n("rename_keeper_skipped", 1, {{"n", "1"}}));
    EXPECT_EQ(host.toasts.back().kind, "success");   // nothing failed; the edit is listed apart
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_TRUE(host.warnings[0].text.contains("k.jpg"));

    // Only the keeper marked: the keeper warning alone, no "nothing selected".
    host.toasts.clear();
    // This also takes the marks off the other files, which leaves the keeper as the whole
    // selection.
    mark({keeper});
    renamer->rename_selected();
    ASSERT_EQ(host.toasts.size(), 1u);
    EXPECT_EQ(host.toasts[0].text, tr_n("rename_keeper_skipped", 1, {{"n", "1"}}));
}

TEST_F(Rename, ATakenOrProtectedSidecarStaysWhileItsPhotoIsRenamed) {
    const QString keeper = file("a/IMG_3.jpg", 900);
    const QString copy = file("b/IMG_3.jpg", 400);
    const QString side = file("b/IMG_3.xmp", 10);
    // Only the photo's own target decides the number: "IMG_3 (copy 1).jpg" is free, so the photo
    // takes 1, and the sidecar that should follow finds its name gone.
    file("b/IMG_3 (copy 1).xmp", 5);   // the sidecar's new name is taken
    const QString guarded_side = file("b/IMG_3.srt", 10);
    host.protected_paths = {guarded_side};
    scan({{keeper, copy}});
    mark({copy});

    renamer->rename_selected();

    EXPECT_TRUE(present(in_tree("b/IMG_3 (copy 1).jpg")));
    EXPECT_TRUE(present(side));
    EXPECT_TRUE(present(guarded_side));
    EXPECT_EQ(host.toasts.back().kind, "warning");
    ASSERT_EQ(host.warnings.size(), 1u);   // the taken name only; the protected sidecar says nothing
    EXPECT_TRUE(host.warnings[0].text.contains("IMG_3.xmp: " + tr("rename_no_name")));
    EXPECT_FALSE(host.warnings[0].text.contains("IMG_3.srt"));
}

TEST_F(Rename, ANameTakenBetweenItsChoiceAndTheRenameIsNeverReplaced) {
    const QString keeper = file("a/p & <i>.jpg", 900);
    const QString copy = file("b/p & <i>.jpg", 400);
    scan({{keeper, copy}});
    mark({copy});
    const QString target = in_tree("b/p & <i> (copy 1).jpg");
    // The hook runs at the first Move, when the name has been chosen but not yet used. The
    // presence test makes it plant the file once, and the ASSERT leaves only this lambda, not the
    // test.
    actions.before = [&](Act a, const QString&, int) {
        if (a != Act::Move || present(target)) return;
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("another file");
    };

    renamer->rename_selected();

    EXPECT_TRUE(present(copy));
    // Presence alone could not tell the planted file from a renamed photo, so the bytes are
    // compared.
    EXPECT_EQ(plx_test::bytes_of(target), QByteArray("another file"));
    EXPECT_FALSE(host.stacks.can_undo());
    ASSERT_EQ(host.warnings.size(), 1u);
    // The strip shows plain text: the name as written, no markup around it.
    EXPECT_TRUE(host.warnings[0].text.contains("p & <i>.jpg: " + tr("rename_no_name")));
    EXPECT_FALSE(host.warnings[0].text.contains("&amp;") || host.warnings[0].text.startsWith("<html>"));
}

TEST(RenameTarget, TheFirstFreeNumberUpToTheLastOne) {
    plx_test::TempTree tree;
    const QString photo = tree.write("IMG_1.jpg", "x");
    FileActions actions;
    EXPECT_EQ(_rename_target(photo, actions), tree.root() + "/IMG_1 (copy 1).jpg");
    const QString dotless = tree.write("README", "x");
    EXPECT_EQ(_rename_target(dotless, actions), tree.root() + "/README (copy 1)");
    // With every number from 1 to _RENAME_MAX_N in use there is no name left, and the result is
    // nullopt rather than a higher number.
    for (int n = 1; n <= _RENAME_MAX_N; ++n) tree.write(QString("IMG_1 (copy %1).jpg").arg(n), "x");
    EXPECT_EQ(_rename_target(photo, actions), std::nullopt);
}

}  // namespace
