// Folders reaching the main window: drops sent through the window's own drag
// and drop handlers (one notice each, nothing during a scan or a removal),
// the drop overlay, the restored folder rows with their locks, and the
// snapshots of the folder list and of the overlay.

#include "shell_fixture.h"

#include "core/byte_fixtures.h"
#include "support/temp_tree.h"
#include "ui/kit/toast.h"
#include "ui/shell/notices.h"
#include "ui/scan/folder_list.h"
#include "ui/scan/scan_model.h"
#include "ui/support/recording_hosts.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using plx_test::ShellTest;
using plx_test::TempTree;

namespace {

// The caller owns the result. The drag and drop events only point to it, so it has to live until
// the event has been delivered.
QMimeData* mime_of(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Every notice the window gave: toasts on show, the warnings strip, boxes.
QStringList notices_of(plx_ui::MainWindow& w, const plx_test::RecordingAsker& asker) {
    // The order is fixed as toasts, then warnings, then boxes, since the tests compare whole
    // lists. Boxes get a "box: " prefix so that a title cannot pass for a toast with the same
    // words.
    QStringList out;
    for (auto* toast : w.findChildren<plx_ui::Toast*>())
        for (auto* label : toast->findChildren<QLabel*>())
            if (label->text().size() > 1) out << label->text();   // not the kind's glyph
    out << w.notices().warnings().texts();
    for (const auto& a : asker.asked) out << QStringLiteral("box: ") + a.title;
    return out;
}

// Gives null as long as the window has made no overlay, which the overlay test uses to tell that
// none was ever shown.
QLabel* overlay_of(plx_ui::MainWindow& w) { return w.findChild<QLabel*>(QStringLiteral("DropOverlay")); }

// Straight to the window's event handler: the application delivers drag
// events only during a drag it runs itself.
void deliver(plx_ui::MainWindow& w, QEvent& event) { static_cast<QObject&>(w).event(&event); }

}  // namespace

TEST_F(ShellTest, DropsOnTheWindowGiveOneNoticeAndWaitForScansAndRemovals) {
    TempTree tree;
    const QString photos = tree.mkdir(QStringLiteral("Photos"));
    const QString jpg = tree.write(QStringLiteral("Photos/a.jpg"), "x");
    // The extension is in capitals on purpose: the shortcut must be followed whatever the case of
    // its suffix.
    const QString good_link = tree.write(QStringLiteral("to photos.LNK"),
                                         plx_test::build_lnk({.base_ansi = photos.toUtf8(), .suffix_ansi = ""}));
    // The folder "gone" is not created in the tree, so this shortcut is well formed but its target
    // does not exist.
    const QString dead_link = tree.write(
        QStringLiteral("dead.lnk"), plx_test::build_lnk({.base_ansi = tree.path("gone").toUtf8(), .suffix_ansi = ""}));
    const auto one = [](const char* key) { return plx_i18n::tr_n(key, 1, {{"n", "1"}}); };
    enum class Busy { no, scan, removal };
    // One drop and what it should lead to. An empty notices list also says that the window must
    // refuse the drop, as the last check of the loop derives acceptance from it.
    struct Row {
        const char* name;
        QList<QUrl> urls;
        Busy busy;
        QStringList folders;
        QStringList notices;
    };
    const Row rows[] = {
        {"folder", {QUrl::fromLocalFile(photos)}, Busy::no, {photos}, {one("t_added_folders")}},
        {"photo", {QUrl::fromLocalFile(jpg)}, Busy::no, {photos}, {one("t_files_to_folder")}},
        {"shortcut_to_a_folder", {QUrl::fromLocalFile(good_link)}, Busy::no, {photos}, {one("t_added_folders")}},
        {"dead_shortcut", {QUrl::fromLocalFile(dead_link)}, Busy::no, {}, {plx_i18n::tr("lnk_not_followed")}},
        {"web_link", {QUrl(QStringLiteral("https://example.com/p"))}, Busy::no, {},
         {QStringLiteral("box: ") + plx_i18n::tr("cant_scan_title")}},
        {"during_a_scan", {QUrl::fromLocalFile(photos)}, Busy::scan, {}, {}},
        {"during_a_removal", {QUrl::fromLocalFile(photos)}, Busy::removal, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The asker and the busy host are declared before the window because it is handed their
        // addresses: locals are destroyed in reverse order, so both outlive it. Each row gets new
        // ones, so no notice carries over to the next.
        plx_test::RecordingAsker asker;
        plx_test::RecordingBusyHost busy;
        plx_ui::MainWindowSeams s = seams();
        s.asker = &asker;
        s.busy = &busy;
        const auto w = window(std::move(s));
        // The busy state is faked by setting the flags by hand, with no scan or removal running.
        // For Busy::no both come out false.
        w->scan._scanning = row.busy == Busy::scan;
        busy.removing = row.busy == Busy::removal;
        std::unique_ptr<QMimeData> data(mime_of(row.urls));
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        deliver(*w, drop);
        EXPECT_EQ(w->lists.folders, row.folders);
        EXPECT_EQ(notices_of(*w, asker), row.notices);
        EXPECT_EQ(w->scan_model.folders_list->count(), row.folders.size());
        // A drop that adds nothing is still accepted when the user is told why, as with the dead
        // shortcut and the web link. Only the two busy rows expect no notice, and so a refused
        // drop.
        EXPECT_EQ(drop.isAccepted(), !row.notices.isEmpty());
    }
}

TEST_F(ShellTest, PasteTakesTheClipboardsFoldersLikeADrop) {
    TempTree tree;
    const QString photos = tree.mkdir(QStringLiteral("Photos"));
    plx_test::RecordingAsker asker;
    plx_ui::MainWindowSeams s = seams();
    s.asker = &asker;
    const auto w = window(std::move(s));
    // The first line is a quoted folder, as a copied path often is, and the second is a file in
    // the tree's root. Only Photos may end up in the list: the quotes come off, and the file adds
    // neither its own folder nor a second notice.
    QGuiApplication::clipboard()->setText(QStringLiteral("\"%1\"\n%2").arg(photos, tree.write("a.jpg", "x")));
    w->_paste_folders();
    EXPECT_EQ(w->lists.folders, QStringList{photos});
    EXPECT_EQ(notices_of(*w, asker), QStringList{plx_i18n::tr_n("t_added_folders", 1, {{"n", "1"}})});
    // The clipboard is shared by the whole process, so the text is removed to keep it from later
    // tests.
    QGuiApplication::clipboard()->clear();
}

TEST_F(ShellTest, TheDropOverlayShowsForFoldersAndGoesOnLeaveAndDrop) {
    TempTree tree;
    const QString photos = tree.mkdir(QStringLiteral("Photos"));
    const QString jpg = tree.write(QStringLiteral("Photos/a.jpg"), "x");
    const auto w = window();
    w->resize(1400, 900);
    // Sends one drag-enter for a local path and tells whether the window accepted it. The data
    // dies with the call, so nothing may hold on to it afterwards.
    const auto enter = [&](const QString& path) {
        std::unique_ptr<QMimeData> data(mime_of({QUrl::fromLocalFile(path)}));
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        deliver(*w, event);
        return event.isAccepted();
    };
    EXPECT_TRUE(enter(jpg));
    EXPECT_FALSE(overlay_of(*w));   // a file alone shows no overlay
    EXPECT_TRUE(enter(photos));
    QLabel* overlay = overlay_of(*w);
    ASSERT_TRUE(overlay);
    // The window is never shown in this test, so plain isVisible() would be false throughout.
    // isVisibleTo asks whether the overlay would show if the window did.
    EXPECT_TRUE(overlay->isVisibleTo(w.get()));
    EXPECT_EQ(overlay->geometry(), w->rect());
    EXPECT_EQ(overlay->text(), plx_i18n::tr("drop_to_scan"));
    // The overlay covers the whole window, so it must let mouse events through to what lies
    // beneath.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QDragLeaveEvent leave;
    deliver(*w, leave);
    EXPECT_FALSE(overlay->isVisibleTo(w.get()));

    // The overlay was hidden by the leave above, so a second enter brings it back and gives the
    // drop something to hide. The same label is checked, which means it is hidden and not deleted.
    EXPECT_TRUE(enter(photos));
    std::unique_ptr<QMimeData> data(mime_of({QUrl::fromLocalFile(photos)}));
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    deliver(*w, drop);
    EXPECT_FALSE(overlay->isVisibleTo(w.get()));

    w->scan._scanning = true;
    EXPECT_FALSE(enter(photos));
}

TEST_F(ShellTest, RestoredFoldersGetRowsWithTheLocksOfProtectedFolders) {
    TempTree tree;
    const QString kept = tree.mkdir(QStringLiteral("Kept")), plain = tree.mkdir(QStringLiteral("Plain"));
    // Kept is in both lists and Plain only in folders, so row 0 should show its lock and row 1
    // should not.
    write_settings(QStringLiteral(R"({"folders": ["%1", "%2"], "protected": ["%1"]})").arg(kept, plain).toUtf8());
    const auto w = window();
    QListWidget* list = w->scan_model.folders_list;
    // Asserted rather than expected, because lock_shown uses the widgets of both rows without a
    // null check.
    ASSERT_EQ(list->count(), 2);
    const auto lock_shown = [&](int row) {
        return static_cast<plx_ui::FolderRow*>(list->itemWidget(list->item(row)))->_lock_btn->isVisibleTo(list);
    };
    EXPECT_TRUE(lock_shown(0));
    EXPECT_FALSE(lock_shown(1));
    EXPECT_TRUE(w->scan_model.clear_folders_btn->isVisibleTo(w->scan_model.host));
}

TEST_F(ShellTest, SnapshotsOfTheFolderListAndTheDropOverlay) {
    TempTree tree;
    const QString kept = tree.mkdir(QStringLiteral("Pictures/Family")), plain = tree.mkdir(QStringLiteral("Holidays 2024"));
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        const auto w = window();
        // Both lists are filled before the refresh that builds the rows, so the row for the
        // protected folder is made with its state known.
        w->lists.protected_dirs = {kept};
        w->lists.folders = {kept, plain};
        w->_refresh_folders_list();

        QWidget panel;
        panel.setObjectName(QStringLiteral("Sidebar"));
        auto* layout = new QVBoxLayout(&panel);
        // Adding the list to this layout makes it a child of panel, taking it out of the window
        // for the picture.
        layout->addWidget(w->scan_model.folders_list);
        layout->addStretch(1);
        const QImage list_shot =
            plx_test::render_screen(panel, QStringLiteral("folder_list"), theme, QSize(420, 160), [&] {
                auto* row = static_cast<plx_ui::FolderRow*>(
                    w->scan_model.folders_list->itemWidget(w->scan_model.folders_list->item(1)));
                // No real pointer is over the row, so an enter event is sent by hand to draw the
                // second, unprotected row as hovered.
                QEnterEvent hover(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
                QCoreApplication::sendEvent(row, &hover);
            });
        EXPECT_FALSE(list_shot.isNull());
        // This has to come before the end of the loop body: panel is destroyed ahead of the window
        // and would delete the list along with its other children.
        plx_ui::reclaim_scan_widgets(w->scan_model);

        const QImage overlay_shot =
            plx_test::render_screen(*w, QStringLiteral("drop_overlay"), theme, plx_test::SNAPSHOT_SIZE, [&] {
                std::unique_ptr<QMimeData> data(mime_of({QUrl::fromLocalFile(plain)}));
                QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
                deliver(*w, event);
            });
        ASSERT_FALSE(overlay_shot.isNull());
        // Here isVisible() is the right question, as the window itself was on show for the
        // picture.
        EXPECT_TRUE(overlay_of(*w)->isVisible());
    }
}
