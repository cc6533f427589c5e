// The folder tree over real temp folders: lazy levels, ticks spreading down
// and partial states up, the choice, sizes from the walker, the skip pill of
// a folder the fake access refuses, and walkers that are replaced or stuck.

#include "core/display_format.h"
#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/log_capture.h"
#include "ui/services/ui_state.h"
#include "ui/windows/folder_tree.h"
#include "ui/windows/window_openers.h"
#include "windows_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plx_ui;
using plx_test::TempTree;

namespace {

// photos/ with three sub-folders (natural order: img2 before img10) holding
// known bytes, one of them with a sub-folder of its own; flat/ without any.
struct Library {
    TempTree tree;
    QString photos, flat;
    Library() {
        plx_i18n::set_language("en");
        tree.write("photos/img10/a.jpg", QByteArray(3000, 'a'));
        tree.write("photos/img10/deep/b.jpg", QByteArray(500, 'b'));
        tree.write("photos/img2/c.jpg", QByteArray(1200, 'c'));
        tree.mkdir("photos/Misc");
        tree.write("flat/d.jpg", QByteArray(10, 'd'));
        photos = tree.path("photos");
        flat = tree.path("flat");
    }
};

QStringList child_labels(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

// Expands the item and lets its walker report and the reports show.
void expand_and_size(FolderTreeDialog& dialog, QTreeWidgetItem* item) {
    item->setExpanded(true);
    ASSERT_TRUE(plx_test::spin_until([&] { return !dialog.current_sizer() || dialog.current_sizer()->isFinished(); }));
    QCoreApplication::processEvents();
    dialog._flush_sizes();
}

void tick(QTreeWidgetItem* item, Qt::CheckState state) { item->setCheckState(0, state); }

}  // namespace

TEST(FolderTree, LoadsLevelsLazilyAndSizesSubFoldersInTheBackground) {
    Library lib;
    FolderTreeDialog dialog({lib.photos, lib.flat});
    QTreeWidgetItem* photos = dialog.tree()->topLevelItem(0);
    QTreeWidgetItem* flat = dialog.tree()->topLevelItem(1);
    EXPECT_EQ(photos->text(0), "photos");
    // An arrow (one inert placeholder) only where sub-folders exist; roots are never sized.
    ASSERT_EQ(photos->childCount(), 1);
    EXPECT_EQ(photos->child(0)->text(0), QStringLiteral("\u2026"));
    EXPECT_EQ(photos->child(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(flat->childCount(), 0);

    expand_and_size(dialog, photos);
    EXPECT_EQ(child_labels(photos), QStringList({"img2", "img10", "Misc"}));
    EXPECT_TRUE(photos->text(1).isEmpty());
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/img10"))->text(1), plx_const::human_size(3500));
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/img2"))->text(1), plx_const::human_size(1200));
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/Misc"))->text(1), plx_const::human_size(0));
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/img10"))->childCount(), 1);   // its own arrow
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/img2"))->childCount(), 0);
}

TEST(FolderTree, TicksSpreadDownAndPartialStatesUp) {
    Library lib;
    FolderTreeDialog dialog({lib.photos, lib.flat});
    QTreeWidgetItem* photos = dialog.tree()->topLevelItem(0);
    // Nothing ticked: OK offers 0 folders and is disabled.
    EXPECT_EQ(dialog.ok_button()->text(), "Add 0 folders");
    EXPECT_FALSE(dialog.ok_button()->isEnabled());

    // A ticked folder expanded for the first time shows its sub-folders ticked.
    tick(photos, Qt::Checked);
    expand_and_size(dialog, photos);
    for (int i = 0; i < photos->childCount(); ++i) EXPECT_EQ(photos->child(i)->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.chosen(), QStringList({lib.photos}));
    EXPECT_EQ(dialog.ok_button()->text(), "Add 1 folder");
    EXPECT_EQ(dialog.count_label()->text(), "1 folder chosen");
    // Expanding again adds nothing.
    photos->setExpanded(false);
    photos->setExpanded(true);
    EXPECT_EQ(photos->childCount(), 3);

    // One of three unticked: the parent shows a dash and only the two are chosen.
    tick(dialog.item_of(lib.tree.path("photos/img10")), Qt::Unchecked);
    EXPECT_EQ(photos->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(dialog.chosen(), QStringList({lib.tree.path("photos/img2"), lib.tree.path("photos/Misc")}));
    EXPECT_EQ(dialog.ok_button()->text(), "Add 2 folders");

    // Ticking the root ticks every loaded folder below it; the root alone is chosen.
    QTreeWidgetItem* img10 = dialog.item_of(lib.tree.path("photos/img10"));
    img10->setExpanded(true);
    tick(photos, Qt::Checked);
    EXPECT_EQ(dialog.item_of(lib.tree.path("photos/img10/deep"))->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.chosen(), QStringList({lib.photos}));

    // Unticking a folder's only sub-folder unticks it, and its parent shows a dash.
    tick(dialog.item_of(lib.tree.path("photos/img10/deep")), Qt::Unchecked);
    EXPECT_EQ(img10->checkState(0), Qt::Unchecked);
    EXPECT_EQ(photos->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(dialog.chosen(), QStringList({lib.tree.path("photos/img2"), lib.tree.path("photos/Misc")}));
    dialog.done(QDialog::Rejected);
}

TEST(FolderTree, AFolderThatCannotBeListedShowsTheSkipPillAndLeavesTheTicks) {
    Library lib;
    plx_test::FakeFolders folders;
    FolderTreeDialog dialog({lib.photos});
    QTreeWidgetItem* photos = dialog.tree()->topLevelItem(0);
    expand_and_size(dialog, photos);
    QTreeWidgetItem* img10 = dialog.item_of(lib.tree.path("photos/img10"));
    tick(dialog.item_of(lib.tree.path("photos/img2")), Qt::Checked);
    tick(dialog.item_of(lib.tree.path("photos/Misc")), Qt::Checked);
    ASSERT_EQ(photos->checkState(0), Qt::PartiallyChecked);

    // img10 listed as it was when added, refused now that it is opened.
    folders.fail(lib.tree.path("photos/img10"));
    img10->setExpanded(true);
    EXPECT_EQ(img10->text(1), "skip");
    EXPECT_TRUE(img10->data(1, SKIP_ROLE).toBool());
    EXPECT_FALSE(img10->flags().testFlag(Qt::ItemIsUserCheckable));
    EXPECT_EQ(img10->childCount(), 0);
    // It was the only unticked sub-folder: the parent is now ticked whole.
    EXPECT_EQ(photos->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.chosen(), QStringList({lib.photos}));
    // The pill needs room beyond the text.
    SkipPillDelegate delegate;
    QStyleOptionViewItem option;
    option.initFrom(dialog.tree());
    const QModelIndex index = dialog.tree()->indexFromItem(img10, 1);
    const QModelIndex plain = dialog.tree()->indexFromItem(photos->child(0), 1);
    EXPECT_GE(delegate.sizeHint(option, index).width(),
              option.fontMetrics.horizontalAdvance("skip") + 2 * SkipPillDelegate::PAD + 6);
    EXPECT_LT(delegate.sizeHint(option, plain).width(), delegate.sizeHint(option, index).width());
}

TEST(FolderTree, AnUnreadableCornerMakesTheSizeAMinimum) {
    Library lib;
    plx_test::FakeFolders folders;
    folders.fail(lib.tree.path("photos/img10/deep"));
    FolderTreeDialog dialog({lib.photos});
    expand_and_size(dialog, dialog.tree()->topLevelItem(0));
    QTreeWidgetItem* img10 = dialog.item_of(lib.tree.path("photos/img10"));
    EXPECT_EQ(img10->text(1), plx_const::human_size(3000));
    EXPECT_EQ(img10->toolTip(1), plx_i18n::tr("tree_partial"));
    EXPECT_TRUE(dialog.item_of(lib.tree.path("photos/img2"))->toolTip(1).isEmpty());
}

TEST(FolderTree, LinksAreNeitherEnteredNorCounted) {
    Library lib;
    ASSERT_TRUE(QFile::link(lib.tree.path("photos/img10"), lib.tree.path("photos/img2/loop")));
    ASSERT_TRUE(QFile::link(lib.tree.path("photos/img10/a.jpg"), lib.tree.path("photos/img2/a-link.jpg")));
    FolderTreeDialog dialog({lib.photos});
    expand_and_size(dialog, dialog.tree()->topLevelItem(0));
    QTreeWidgetItem* img2 = dialog.item_of(lib.tree.path("photos/img2"));
    EXPECT_EQ(img2->text(1), plx_const::human_size(1200));
    EXPECT_EQ(img2->childCount(), 0);   // a link to a folder is no sub-folder
}

TEST(FolderTree, ASecondExpansionStopsTheFirstWalk) {
    Library lib;
    plx_test::FakeFolders folders;
    lib.tree.write("more/x/e.jpg", QByteArray(77, 'e'));
    folders.hold(lib.tree.path("photos/img2"));
    FolderTreeDialog dialog({lib.photos, lib.tree.path("more")});
    QTreeWidgetItem* photos = dialog.tree()->topLevelItem(0);
    photos->setExpanded(true);
    ASSERT_TRUE(folders.wait_held());
    FolderSizeWorker* first = dialog.current_sizer();

    dialog.tree()->topLevelItem(1)->setExpanded(true);
    EXPECT_NE(dialog.current_sizer(), first);
    EXPECT_TRUE(first->stopped());
    folders.release();
    ASSERT_TRUE(plx_test::spin_until([&] { return live_probe_count() == 0 && dialog.current_sizer()->isFinished(); }));
    QCoreApplication::processEvents();
    dialog._flush_sizes();
    EXPECT_EQ(dialog.item_of(lib.tree.path("more/x"))->text(1), plx_const::human_size(77));
    // The stopped walk reported nothing, also not for the folders after the held one.
    for (int i = 0; i < photos->childCount(); ++i) EXPECT_TRUE(photos->child(i)->text(1).isEmpty()) << i;
}

TEST(FolderTree, AWalkerStuckInASlowFolderIsDetachedAndLoggedOnce) {
    Library lib;
    plx_test::FakeFolders folders;
    plx_test::LogCapture log;
    folders.hold(lib.tree.path("photos/img2"));
    auto* dialog = new FolderTreeDialog({lib.photos});
    dialog->tree()->topLevelItem(0)->setExpanded(true);
    ASSERT_TRUE(folders.wait_held());
    QPointer<FolderSizeWorker> walker = dialog->current_sizer();

    dialog->done(QDialog::Rejected);
    dialog->close();   // closeEvent after done: nothing more to stop
    delete dialog;
    ASSERT_TRUE(walker);   // held, not destroyed while it runs
    EXPECT_EQ(live_probe_count(), 1);
    EXPECT_EQ(log->messages().filter("detached, it will finish on its own").size(), 1);

    folders.release();
    EXPECT_TRUE(plx_test::spin_until([&] { return live_probe_count() == 0 && !walker; }));
}

TEST(FolderTree, TheOpenerReadsTheChoiceOfAnAcceptedRunOnly) {
    Library lib;
    for (const bool accept : {true, false}) {
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<FolderTreeDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->tree()->topLevelItem(1)->setCheckState(0, Qt::Checked);
            accept ? dialog->accept() : dialog->reject();
        });
        const QStringList chosen = run_folder_tree({lib.photos, lib.flat}, nullptr);
        EXPECT_EQ(chosen, accept ? QStringList({lib.flat}) : QStringList()) << accept;
    }
}

TEST(FolderTree, ANameTheTextFormCannotCarryIsNeitherListedNorWalked) {
    Library lib;
    // A folder whose name is not UTF-8: its text form would name another folder.
    const QByteArray odd = QFile::encodeName(lib.tree.path("photos/img2")) + "/bad\xff";
    ASSERT_EQ(::mkdir(odd.constData(), 0755), 0);
    FolderTreeDialog dialog({lib.tree.path("photos")});
    expand_and_size(dialog, dialog.tree()->topLevelItem(0));
    QTreeWidgetItem* img2 = dialog.item_of(lib.tree.path("photos/img2"));
    EXPECT_EQ(img2->text(1), plx_const::human_size(1200));
    EXPECT_EQ(img2->toolTip(1), plx_i18n::tr("tree_partial"));   // a minimum: something was left out
    EXPECT_EQ(img2->childCount(), 0);   // no arrow to nothing
    img2->setExpanded(true);
    EXPECT_FALSE(img2->data(1, SKIP_ROLE).toBool());   // still choosable
    EXPECT_TRUE(img2->flags().testFlag(Qt::ItemIsUserCheckable));
}
