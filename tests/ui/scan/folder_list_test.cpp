// The folder list and its menus: rows, links and height by folder count, the
// row's hover and buttons, the folder filter's items and kept choice, the
// recent list with its menu, question and manager, the drives menu, the
// sub-folder choice and the cloud test.

#include "folder_rig.h"

#include "core/models.h"
#include "i18n/i18n.h"
#include "ui/scan/folder_filter.h"
#include "ui/services/path_keys.h"
#include "ui/services/ui_numbers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QMenu>

#include <gtest/gtest.h>

using plx_test::FolderRig;
using plx_test::TempTree;

namespace {

// Separators become "-", so a single list comparison checks the texts, their order and the
// grouping.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Gives the first action with exactly this text, or null when there is none. The callers trigger
// the result at once, so they must ask for a text that the menu holds.
QAction* action_named(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Puts all paths into a single plain set. The folder filter counts files by their folder, so how
// they are spread over sets does not matter to these tests.
plx_models::SetListPtr sets_of(const QStringList& paths) {
    plx_models::PhotoList members;
    for (const QString& p : paths) members.push_back(plx_models::make_photo({.path = p}));
    auto sets = std::make_shared<std::vector<plx_models::SetPtr>>();
    sets->push_back(std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members))));
    return sets;
}

// Joins label and data of each entry, so a row with the right text but the wrong path behind it is
// noticed.
QStringList combo_items(const QComboBox& combo) {
    QStringList out;
    for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i) + QStringLiteral(" | ") + combo.itemData(i).toString();
    return out;
}

}  // namespace

TEST(FolderList, RowsLinksAndHeightFollowTheFolderCount) {
    TempTree tree;
    FolderRig rig;
    QListWidget* list = rig.w.folders_list;
    // The counts are chosen around the limit of five visible rows: empty, one, exactly full and
    // over it.
    for (int n : {0, 1, 5, 7}) {
        SCOPED_TRACE(n);
        rig.folders.clear();
        for (int i = 0; i < n; ++i) rig.folders << tree.mkdir(QStringLiteral("f%1 <b>&amp;</b>").arg(i));
        // Cleared in each pass, because the host collects the painted paths and the check below
        // wants those of this rebuild only.
        rig.host.painted.clear();
        rig.list->_refresh_folders_list();
        ASSERT_EQ(list->count(), n);
        // isVisibleTo() asks whether the button would show if the window did, so the answer does
        // not depend on the window being on screen.
        EXPECT_EQ(rig.w.clear_folders_btn->isVisibleTo(&rig.window), n > 0);
        EXPECT_EQ(rig.w.subfolders_btn->isEnabled(), n > 0);
        EXPECT_EQ(rig.host.setup_counts.back(), n);
        EXPECT_EQ(rig.host.painted, rig.folders);
        if (n == 0) {
            EXPECT_EQ(list->maximumHeight(), 0);
            continue;
        }
        // Repeats the list's own reckoning: five rows at most, two pixels more for each row and
        // four for the frame. With a row height of 30, one folder gives 36 and seven give 5 * 32 +
        // 4 = 164.
        const int row_h = std::max(list->sizeHintForRow(0), 20);
        EXPECT_GE(row_h, plx_ui::FOLDER_ROW_H);
        EXPECT_EQ(list->maximumHeight(), std::min(n, 5) * (row_h + 2) + 4);
        for (int i = 0; i < n; ++i) {
            QListWidgetItem* item = list->item(i);
            EXPECT_EQ(item->data(Qt::UserRole).toString(), rig.folders[i]);
            EXPECT_GE(item->sizeHint().height(), plx_ui::FOLDER_ROW_H);
            // itemWidget() returns a plain QWidget, so the cast relies on the list putting a
            // FolderRow on every item.
            auto* row = static_cast<plx_ui::FolderRow*>(list->itemWidget(item));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->_folder_path, rig.folders[i]);
            // Markup in a name is shown as written.
            EXPECT_EQ(row->_name_label->textFormat(), Qt::PlainText);
            EXPECT_EQ(row->_name_label->text(), rig.folders[i]);
            EXPECT_TRUE(Qt::mightBeRichText(row->toolTip()));
            // Cutting on the left keeps the end of the path in view, which is the part that tells
            // folders apart.
            EXPECT_EQ(row->_name_label->elide_mode(), Qt::ElideLeft);
            EXPECT_TRUE(row->_count_badge->isHidden());
        }
    }
    // Every rebuild restates the watch, the counts and the drives.
    EXPECT_EQ(rig.host.after_rebuild, 4 * 3);
}

TEST(FolderList, TheRowShowsItsRemoveMarkWhileHoveredAndItsButtonsAct) {
    TempTree tree;
    FolderRig rig;
    rig.folders = {tree.mkdir(QStringLiteral("A")), tree.mkdir(QStringLiteral("B"))};
    rig.list->_refresh_folders_list();
    auto* row = static_cast<plx_ui::FolderRow*>(rig.w.folders_list->itemWidget(rig.w.folders_list->item(0)));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &enter);
    EXPECT_EQ(row->_x_btn->property("rowhover"), QVariant(true));
    QApplication::sendEvent(row, &leave);
    // The property has to be set to false on leaving. A property that was merely removed would
    // give an invalid QVariant, which is not equal to QVariant(false).
    EXPECT_EQ(row->_x_btn->property("rowhover"), QVariant(false));

    row->_lock_btn->click();
    EXPECT_EQ(rig.host.calls, QStringList{QStringLiteral("toggle ") + rig.folders[0]});
    // Copied before the click, because the removal shortens the list and the index 1 would then be
    // out of range.
    const QString second = rig.folders[1];
    row->_x_btn->click();
    // The clicked button belongs to the row that its own click removes. Running the event loop
    // lets a removal that was put off until after the click finish before the checks.
    QApplication::processEvents();
    EXPECT_EQ(rig.folders, QStringList{second});
    EXPECT_EQ(rig.w.folders_list->count(), 1);

    // During a scan neither the button nor the menu removes anything.
    rig.host.scanning = true;
    // The row has to be fetched again, since the earlier pointer belongs to the row of the folder
    // just removed.
    row = static_cast<plx_ui::FolderRow*>(rig.w.folders_list->itemWidget(rig.w.folders_list->item(0)));
    row->_x_btn->click();
    QApplication::processEvents();
    // The menu can still be built during a scan and its actions triggered; the block has to hold
    // when they act.
    std::unique_ptr<QMenu> menu(rig.list->build_folder_list_menu(rig.w.folders_list->item(0)));
    action_named(menu.get(), plx_i18n::tr("remove_this_folder"))->trigger();
    action_named(menu.get(), plx_i18n::tr("clear_all_folders"))->trigger();
    EXPECT_EQ(rig.folders, QStringList{second});
}

TEST(FolderList, TheContextMenuOffersPerItemActionsAndAlwaysClearAll) {
    TempTree tree;
    FolderRig rig;
    rig.folders = {tree.mkdir(QStringLiteral("A")), tree.mkdir(QStringLiteral("B"))};
    rig.list->_refresh_folders_list();
    // A null item stands for a click beside the rows, where only the action that needs no row is
    // offered.
    std::unique_ptr<QMenu> empty(rig.list->build_folder_list_menu(nullptr));
    EXPECT_EQ(action_texts(empty.get()), QStringList{plx_i18n::tr("clear_all_folders")});
    std::unique_ptr<QMenu> menu(rig.list->build_folder_list_menu(rig.w.folders_list->item(1)));
    EXPECT_EQ(action_texts(menu.get()), QStringList({plx_i18n::tr("remove_this_folder"), plx_i18n::tr("tree_title"),
                                                     plx_i18n::tr("clear_all_folders")}));
    // The host's answer is still empty here, so choosing sub-folders only records which root was
    // asked for and leaves both folders listed.
    action_named(menu.get(), plx_i18n::tr("tree_title"))->trigger();
    EXPECT_EQ(rig.host.tree_roots, QStringList{rig.folders[1]});
    action_named(menu.get(), plx_i18n::tr("remove_this_folder"))->trigger();
    EXPECT_EQ(rig.folders.size(), 1);
    // The menu was built for a row that is gone by now, so clearing must not depend on that row.
    action_named(menu.get(), plx_i18n::tr("clear_all_folders"))->trigger();
    EXPECT_TRUE(rig.folders.isEmpty());
    EXPECT_EQ(rig.w.folders_list->maximumHeight(), 0);
}

TEST(FolderList, TickedSubfoldersReplaceTheirScanFolder) {
    TempTree tree;
    const QString photos = tree.mkdir(QStringLiteral("Photos")), other = tree.mkdir(QStringLiteral("Other"));
    const QString a = tree.mkdir(QStringLiteral("Photos/a")), b = tree.mkdir(QStringLiteral("Photos/b"));
    FolderRig rig;
    rig.folders = {photos, other};
    rig.list->choose_subfolders(photos);   // cancelled
    EXPECT_EQ(rig.folders, QStringList({photos, other}));
    // Before this the answer was empty, which counts as cancelling. Now Photos itself goes and the
    // two ticked folders are appended after Other, not put in its old place.
    rig.host.tree_answer = {a, b};
    rig.list->choose_subfolders(photos);
    EXPECT_EQ(rig.folders, QStringList({other, a, b}));
}

TEST(FolderList, TheFolderFilterListsSubfoldersWithResultsAndKeepsTheChoice) {
    // The label is made of the last two parts of the path with two spaces between them. A bare
    // drive has one part, a closing slash adds none, and a path without any part is returned
    // unchanged.
    EXPECT_EQ(plx_ui::folder_filter_label(QStringLiteral("C:\\Photos")), QStringLiteral("C:  Photos"));
    EXPECT_EQ(plx_ui::folder_filter_label(QStringLiteral("C:\\")), QStringLiteral("C:"));
    EXPECT_EQ(plx_ui::folder_filter_label(QStringLiteral("/home/ann/Pics/")), QStringLiteral("ann  Pics"));
    EXPECT_EQ(plx_ui::folder_filter_label(QStringLiteral("//")), QStringLiteral("//"));

    // The Windows form, keyed as Windows folds it.
    const auto win_key = [](const QString& p) { return plx_ui::path_case_fold(p, plx_ui::PathRule::Windows); };
    // Three entries are left from one root and three counts. Files lying directly in C:\Photos get
    // no line of their own, D:\X is under no scan folder and drops out, and Trip is shown by its
    // path below the root, with forward slashes.
    const auto win = plx_ui::folder_filter_items(
        {QStringLiteral("C:\\Photos")},
        {{QStringLiteral("C:\\Photos\\2019\\Trip"), 3}, {QStringLiteral("C:\\Photos"), 2}, {QStringLiteral("D:\\X"), 1}},
        win_key);
    ASSERT_EQ(win.size(), 3u);
    EXPECT_EQ(win[0], (plx_ui::FolderFilterItem{plx_i18n::tr("all_folders"), QString()}));
    EXPECT_EQ(win[1], (plx_ui::FolderFilterItem{QStringLiteral("C:  Photos"), QStringLiteral("C:\\Photos")}));
    EXPECT_EQ(win[2], (plx_ui::FolderFilterItem{QStringLiteral("   \u2514 2019/Trip  (3)"),
                                                 QStringLiteral("C:\\Photos\\2019\\Trip")}));

    // Each counted folder goes under the first scan folder that holds it; the
    // cap keeps those with the most files (ties: the greater path), shown in
    // name order.
    std::vector<std::pair<QString, int>> counts;
    // The first 58 folders hold 5 files each and the last 12 hold 1. The number is padded to two
    // digits so that name order and number order agree.
    for (int i = 0; i < 70; ++i) counts.emplace_back(QStringLiteral("/r/a/s%1").arg(i, 2, 10, QLatin1Char('0')), i < 58 ? 5 : 1);
    counts.emplace_back(QStringLiteral("/r/b/x"), 9);
    // /r would hold the folders of /r/a too, but /r/a is listed first and takes them. /q has no
    // results and still keeps its own line.
    const auto items = plx_ui::folder_filter_items({QStringLiteral("/r/a"), QStringLiteral("/r"), QStringLiteral("/q")},
                                                   counts);
    ASSERT_EQ(items.size(), 1u + 3u + std::size_t(plx_ui::FOLDER_FILTER_CAP));
    EXPECT_EQ(items[1].data, QStringLiteral("/r/a"));
    EXPECT_EQ(items[2].label, QStringLiteral("   \u2514 s00  (5)"));
    EXPECT_EQ(items[60].label, QStringLiteral("   \u2514 s69  (1)"));   // the greatest of the ties
    EXPECT_EQ(items[61].data, QStringLiteral("/r"));
    EXPECT_EQ(items[62].label, QStringLiteral("   \u2514 b/x  (9)"));
    EXPECT_EQ(items[63].data, QStringLiteral("/q"));

    // Applied to the combo with its signals blocked; the choice is kept while
    // its folder still holds results.
    FolderRig rig;
    QComboBox combo;
    rig.host.combo = &combo;
    rig.folders = {QStringLiteral("/r")};
    rig.host.sets = sets_of({QStringLiteral("/r/a/1.jpg"), QStringLiteral("/r/a/2.jpg"), QStringLiteral("/r/b/3.jpg")});
    rig.list->_refresh_folder_filter();
    EXPECT_EQ(combo_items(combo), QStringList({plx_i18n::tr("all_folders") + QStringLiteral(" | "),
                                               QStringLiteral("r | /r"), QStringLiteral("   \u2514 a  (2) | /r/a"),
                                               QStringLiteral("   \u2514 b  (1) | /r/b")}));
    // The choice is made before the counter is connected, so only signals from the refreshes would
    // be counted.
    combo.setCurrentIndex(3);
    int changes = 0;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++changes; });
    rig.host.sets = sets_of({QStringLiteral("/r/b/3.jpg")});
    rig.list->_refresh_folder_filter();
    EXPECT_EQ(combo.currentData().toString(), QStringLiteral("/r/b"));
    rig.host.sets = sets_of({QStringLiteral("/r/a/1.jpg")});
    rig.list->_refresh_folder_filter();
    // Now b has no results left and the choice falls back to the first line, all folders. The
    // index moved twice without a signal, hence zero changes below.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(changes, 0);
}

TEST(FolderList, TheRecentListKeepsEightNewestFirst) {
    QStringList recent;
    for (int i = 1; i <= 8; ++i) recent = plx_ui::remembered(recent, QString::number(i));
    EXPECT_EQ(recent, QStringList({"8", "7", "6", "5", "4", "3", "2", "1"}));
    // A ninth entry pushes out the oldest, "1". An entry already present, like "3" below, moves to
    // the front instead of being doubled, so nothing falls off.
    EXPECT_EQ(plx_ui::remembered(recent, QStringLiteral("9")), QStringList({"9", "8", "7", "6", "5", "4", "3", "2"}));
    EXPECT_EQ(plx_ui::remembered(recent, QStringLiteral("3")), QStringList({"3", "8", "7", "6", "5", "4", "2", "1"}));
}

TEST(FolderList, TheRecentMenuAddsAndItsClearAsksFirst) {
    TempTree tree;
    const QString a = tree.mkdir(QStringLiteral("A & B")), b = tree.mkdir(QStringLiteral("C"));
    FolderRig rig;
    std::unique_ptr<QMenu> none(rig.list->build_recent_menu());
    ASSERT_EQ(action_texts(none.get()), QStringList{plx_i18n::tr("no_recent")});
    // The placeholder is there only to be read, so it must not be clickable.
    EXPECT_FALSE(none->actions()[0]->isEnabled());

    rig.recent = {a, b};
    std::unique_ptr<QMenu> menu(rig.list->build_recent_menu());
    // A single ampersand in a menu text marks a shortcut key, so it is doubled to be shown. The
    // path is copied first because replace() changes the string in place.
    EXPECT_EQ(action_texts(menu.get()),
              QStringList({QString(a).replace("&", "&&"), b, "-", plx_i18n::tr("manage_recent"), plx_i18n::tr("clear_recent")}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(rig.folders, QStringList{a});

    // The answers are used up in order: the first call is refused and must leave both entries, the
    // second is confirmed.
    rig.asker.answers = {QMessageBox::No, QMessageBox::Yes};
    rig.list->_clear_recent();
    EXPECT_EQ(rig.recent.size(), 2);
    rig.list->_clear_recent();
    EXPECT_TRUE(rig.recent.isEmpty());
    ASSERT_EQ(rig.asker.asked.size(), 2u);
    EXPECT_EQ(rig.asker.asked[0].text, plx_i18n::tr_n("clear_recent_body", 2, {{"n", "2"}}));
    // One save and one toast for the two calls show that a refused question neither writes nor
    // reports anything.
    EXPECT_EQ(rig.settings.saved.size(), 1u);
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info: ") + plx_i18n::tr("recent_cleared")});
    rig.list->_clear_recent();   // nothing to clear: no question
    EXPECT_EQ(rig.asker.asked.size(), 2u);
}

TEST(FolderList, TheRecentManagerRemovesSelectedAndClosesWhenEmpty) {
    TempTree tree;
    FolderRig rig;
    // With no recent folders a toast takes the place of the dialog.
    rig.list->_manage_recent();
    EXPECT_EQ(rig.toasts.shown, QStringList{QStringLiteral("info: ") + plx_i18n::tr("no_recent")});
    rig.toasts.shown.clear();

    rig.recent = {"/x/1", "/x/2", "/x/3"};
    // Starts at a value that no dialog result here has, so the check at the end also proves that
    // the function ran to its last step.
    int result = -1;
    rig.on_dialog = [&](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("RecentList"));
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QPushButton* remove = nullptr;
        for (auto* button : d->findChildren<QPushButton*>())
            if (button->text() == plx_i18n::tr("remove_selected")) remove = button;
        remove->click();   // nothing selected: nothing happens
        EXPECT_EQ(rig.recent.size(), 3);
        list->item(0)->setSelected(true);
        // Selecting the first and the last leaves a gap, so the removal has to cope with rows that
        // shift while others are taken out. Only /x/2 may remain.
        list->item(2)->setSelected(true);
        remove->click();
        EXPECT_EQ(rig.recent, QStringList{"/x/2"});
        EXPECT_EQ(list->count(), 1);
        // A result of 0 here means the dialog has not been accepted: it stays open as long as an
        // entry is left.
        EXPECT_EQ(d->result(), 0);
        list->item(0)->setSelected(true);
        remove->click();
        result = d->result();
        return d->result();
    };
    rig.list->_manage_recent();
    EXPECT_EQ(result, QDialog::Accepted);
    // Settings are saved once for each removal, not for each entry, and the click without a
    // selection saves nothing. The toasts follow the same count: 2, then 1.
    EXPECT_EQ(rig.settings.saved.size(), 2u);
    EXPECT_EQ(rig.toasts.shown, QStringList({QStringLiteral("info: ") + plx_i18n::tr_n("toast_removed_recent", 2, {{"n", "2"}}),
                                             QStringLiteral("info: ") + plx_i18n::tr_n("toast_removed_recent", 1, {{"n", "1"}})}));

    // A double click adds that folder.
    const QString c = tree.mkdir(QStringLiteral("C"));
    rig.recent = {c};
    rig.on_dialog = [&](QDialog* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("RecentList"));
        // The signal is sent directly, since the dialog is not on screen to receive a real double
        // click.
        emit list->itemDoubleClicked(list->item(0));
        return d->result();
    };
    rig.list->_manage_recent();
    EXPECT_EQ(rig.folders, QStringList{c});
}

TEST(FolderList, DrivesAlreadyListedAreDisabledWithAWarningTip) {
    TempTree tree;
    const QString a = tree.mkdir(QStringLiteral("A")), b = tree.mkdir(QStringLiteral("B"));
    // C and D each have one of the two flags off and the last has no root, so only the first two
    // are offered. The negative free space of B must be shown as 0 B.
    std::vector<plx_ui::VolumeInfo> volumes = {
        {a, QStringLiteral("Disk A"), true, true, 1024, 4096},
        {b, b, true, true, -5, 2048},   // the name is the root: the root alone
        {tree.path(QStringLiteral("C")), {}, true, false, 1, 1},
        {tree.path(QStringLiteral("D")), {}, false, true, 1, 1},
        {QString(), QStringLiteral("no root"), true, true, 1, 1},
    };
    plx_ui::FolderSeams seams;
    // Reads the local list by reference at each call, so the volumes can be emptied further down
    // without a new rig.
    seams.volumes = [&] { return volumes; };
    FolderRig rig(seams);
    rig.folders = {a};
    std::unique_ptr<QMenu> menu(rig.list->build_drive_menu());
    // QMenu does not show the tips of its actions by default, so without this the reason for a
    // disabled drive would stay unseen.
    EXPECT_TRUE(menu->toolTipsVisible());
    ASSERT_EQ(action_texts(menu.get()), QStringList({a + QStringLiteral("   \u2014   Disk A"), b}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_TRUE(menu->actions()[0]->toolTip().contains(plx_i18n::tr("drive_already_added")));
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->toolTip(), QStringLiteral("0 B free of 2.0 KB"));
    menu->actions()[1]->trigger();
    EXPECT_EQ(rig.folders, QStringList({a, b}));

    // The state of the actions is worked out when the menu is built, so a new one is needed to see
    // that B, just added, is disabled as well.
    std::unique_ptr<QMenu> all_listed(rig.list->build_drive_menu());
    for (QAction* action : all_listed->actions()) EXPECT_FALSE(action->isEnabled());

    volumes.clear();
    std::unique_ptr<QMenu> empty(rig.list->build_drive_menu());
    EXPECT_EQ(action_texts(empty.get()), QStringList{plx_i18n::tr("no_drives_found")});
    EXPECT_FALSE(empty->actions()[0]->isEnabled());
}

TEST(FolderList, CloudFolders) {
    // Case is ignored and both kinds of slash are understood on every platform. A name has to
    // match a part of the path and not just some letters in it: "Box" and "Box Sync" count, while
    // "boxes", "mydropbox" and "megabytes" do not.
    const std::pair<const char*, bool> rows[] = {
        {"C:\\Users\\ann\\OneDrive\\Pics", true},  {"/home/ann/ONEDRIVE", true},
        {"G:\\My Drive\\Google Drive\\x", true},   {"/Users/ann/GoogleDrive", true},
        {"/home/ann/Dropbox/x", true},             {"/home/ann/mydropbox", false},
        {"C:\\Users\\ann\\iCloud Photos", true},   {"/Users/ann/Creative Cloud Files", true},
        {"/home/ann/Box/x", true},                 {"/home/ann/Box Sync", true},
        {"/home/ann/boxes/x", false},              {"/home/ann/MEGA/x", true},
        {"/home/ann/megabytes/x", false},          {"P:\\pCloud Drive", true},
        {"", false},                               {"/home/ann/Pictures", false},
    };
    for (const auto& [path, cloud] : rows) EXPECT_EQ(plx_ui::_is_cloud_folder(QString::fromUtf8(path)), cloud) << path;
}
