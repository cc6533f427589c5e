// The removal confirmation as the real window opens it, over real files: it
// reads the window's settings, sets, scanned files and folders and recent
// destinations, and the placement switches it changes are the ones the move
// then uses. Also the removal's screens in the real window in both themes
// (with PLX_SNAPSHOT_DIR set: window_confirm_bin, window_confirm_move,
// window_confirm_erase, and window_removal_progress with the side panel's
// bar behind the dialog, each as <name>-<theme>.png).

#include "journey_support.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/removal/removal_progress.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/services/removal_test_support.h"
#include "ui/shell/removal_bridge.h"

#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using plx_test::ModalPlayer;
using plx_test::ShellTest;
using plx_test::TempTree;
using Take = ModalPlayer::Take;

namespace {

// Gives the tests a removal sandbox and a folder tree of their own. A test writes settings, opens
// the window, shows sets of real files, marks some and calls delete_selected, while a ModalPlayer
// answers the dialogs that come up during that call.
class ConfirmInWindow : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;
    TempTree tree;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        plx_ui::REDUCE_MOTION().set(true);
    }

    std::unique_ptr<plx_ui::MainWindow> open() {
        plx_ui::MainWindowSeams s = seams();
        // The fixture's asker is taken out here, since these tests answer through a ModalPlayer
        // that works on the dialogs themselves.
        s.asker = nullptr;
        auto w = window(std::move(s));
        w->show();
        return w;
    }

    // Sets of real files under lib/ (each file holding its set's bytes),
    // handed to the window as a scan's result and rendered.
    void show_sets(plx_ui::MainWindow& w, const std::vector<QStringList>& sets) {
        plx_models::ScanResult out;
        auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
        int n = 0;
        for (const QStringList& names : sets) {
            ++n;
            plx_models::PhotoList m;
            for (const QString& name : names) {
                // The content depends on the set number alone: both files of the first set hold
                // "set 1", 5 bytes, so copies match byte for byte and differ from the files of
                // other sets.
                const QString p = tree.write(QStringLiteral("lib/") + name, QStringLiteral("set %1").arg(n).toUtf8());
                const QFileInfo fi(p);
                // Size and time are read back from the written file so that the record agrees with
                // the disk. Milliseconds become seconds with their fraction: 1500 gives 1.5.
                m.push_back(plx_models::make_photo(
                    {.path = p, .size = fi.size(), .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0}));
                worker->scan_infos.push_back(m.back());
            }
            out.push_back(plx_models::PhotoSet::plain(std::move(m)));
        }
        w.scan.worker = worker;
        // The worker and the scanned folder are set before the result is applied. Having lib as
        // the scanned folder is what makes a destination below it count as inside the scan.
        w.lists.folders = {tree.path("lib")};
        w._apply_scan_result(out);
        // Waits for the cards, because mark() can reach a file only through its live card.
        plx_test::settle(w.render_controller());
    }

    // Marks the files whose path ends with one of `tails`.
    static void mark(plx_ui::MainWindow& w, const QStringList& tails) {
        // A tail needs enough of the path to be unique: "1.jpg" would mark both keep/1.jpg and
        // spare/1.jpg, while "spare/1.jpg" marks one. A tail that matches nothing is passed over
        // silently.
        for (plx_ui::SetCardView* card : w.render_controller().live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                for (const QString& t : tails)
                    if (f->record() && f->record()->path.endsWith(t)) f->set_selected(true);
    }
};

TEST_F(ConfirmInWindow, ItReadsTheWindowsSettingsSetsFilesAndDestinations) {
    // The recent destination lies under lib, the scanned folder, so that choosing it brings up the
    // in-scan row checked further down.
    const QString recent = tree.mkdir("lib/sorted");
    write_settings(QStringLiteral(R"({"confirm_over": 3, "backup_zip": true, "keep_tree": true,
                                      "recent_dests": ["%1"]})")
                       .arg(recent)
                       .toUtf8());
    const auto w = open();
    show_sets(*w, {{"keep/1.jpg", "spare/1.jpg"}, {"keep/2.jpg", "spare/2.jpg"}, {"mixed/3a.jpg", "mixed/3b.jpg"}});
    // One copy of each set is marked, but the folders fare differently: keep loses nothing, spare
    // loses both files and mixed one of two. That yields the 0 and the 1 expected among the files
    // that stay, and the note about a folder left with nothing.
    mark(*w, {"spare/1.jpg", "spare/2.jpg", "mixed/3b.jpg"});

    struct Seen {
        // Each flag starts at the opposite of what is expected, so the test fails if the
        // confirmation doesn't open and the values are never read.
        bool ack = false, zip_first = true, keep_tree = false, in_scan = false;
        QString scale, empties;
        QStringList tile_sets, stays, recent;
    } seen;
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    // The handler runs while delete_selected is still waiting on the dialog, so what it sees is
    // copied into seen for the checks afterwards. Its result answers the dialog: false cancels,
    // true confirms.
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        const plx_ui::ConfirmWidgets& c = d.widgets();
        seen.ack = c.ack != nullptr;
        // isHidden looks at the widget's own flag, unlike isVisible, which also depends on its
        // parents being shown.
        seen.zip_first = c.zip_first && !c.zip_first->isHidden();
        seen.scale = c.scale->text();
        for (QFrame* tile : c.tile_frames)
            for (QLabel* l : tile->findChildren<QLabel*>())
                if (l->text().startsWith(QStringLiteral("set #"))) seen.tile_sets << l->text();
        // The iterator also visits nested rows, so subfolders are included; the third column is
        // the one read.
        if (c.tree)
            for (QTreeWidgetItemIterator it(c.tree); *it; ++it) seen.stays << (*it)->text(2);
        seen.empties = c.empties && !c.empties->isHidden() ? c.empties->text() : QString();
        // The route is switched to the folder before the move's controls below are read or used.
        c.routes->set_key(QStringLiteral("folder"), true);
        seen.keep_tree = c.keep_tree->isChecked();
        d._fill_recent_dests();
        for (QAction* a : c.recent_menu->actions()) seen.recent << a->text();
        d._use_recent_dest(recent);
        // Read after the destination was chosen, since the row depends on where that folder lies.
        seen.in_scan = !c.in_scan_row->isHidden();
        // Clicked just before the dialog is cancelled, so the later check on the window's flag
        // shows that the switch takes effect without a confirmation.
        QTest::mouseClick(c.clash_skip, Qt::LeftButton);
        return false;
    }));
    w->delete_selected();

    EXPECT_TRUE(seen.ack) << "confirm_over 3 asks for the tick from 3 files";
    EXPECT_FALSE(seen.zip_first) << "with the backup setting on every removal is zipped anyway";
    EXPECT_TRUE(seen.scale.endsWith(QStringLiteral("3 sets"))) << seen.scale.toStdString();
    EXPECT_EQ(seen.tile_sets, (QStringList{"set #1", "set #2", "set #3"}));
    EXPECT_TRUE(seen.stays.contains(QStringLiteral("0"))) << seen.stays.join(",").toStdString();
    EXPECT_TRUE(seen.stays.contains(QStringLiteral("1"))) << seen.stays.join(",").toStdString();
    EXPECT_TRUE(seen.empties.contains(QStringLiteral("will be left with nothing"))) << seen.empties.toStdString();
    EXPECT_TRUE(seen.keep_tree);
    EXPECT_EQ(seen.recent, QStringList{recent});
    EXPECT_TRUE(seen.in_scan) << "the destination lies in the scanned lib folder";
    EXPECT_TRUE(w->opts._clash_skip) << "the switch wrote the window's flag at once";
    EXPECT_TRUE(QFileInfo::exists(tree.path("lib/spare/1.jpg"))) << "cancelled: nothing went";
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

TEST_F(ConfirmInWindow, TheMovePlacesFilesByTheSwitchesTheConfirmationLeft) {
    const QString dest = tree.mkdir("elsewhere");
    write_settings(QStringLiteral(R"({"recent_dests": ["%1"]})").arg(dest).toUtf8());
    const auto w = open();
    show_sets(*w, {{"keep/1.jpg", "trip/day1/1.jpg"}});
    mark(*w, {"trip/day1/1.jpg"});
    // The click in the dialog toggles the switch, so it turns it on only if it starts off.
    ASSERT_FALSE(w->opts._keep_tree);
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        d.widgets().routes->set_key(QStringLiteral("folder"), true);
        d._use_recent_dest(dest);
        QTest::mouseClick(d.widgets().keep_tree, Qt::LeftButton);
        // Confirms, so the files really move when the handler returns.
        return true;
    }));
    w->delete_selected();
    EXPECT_TRUE(w->opts._keep_tree);
    EXPECT_FALSE(QFileInfo::exists(tree.path("lib/trip/day1/1.jpg")));
    // The path below the scanned folder is kept: lib/trip/day1/1.jpg arrives as
    // elsewhere/trip/day1/1.jpg.
    EXPECT_TRUE(QFileInfo::exists(dest + "/trip/day1/1.jpg")) << "the folders came along";
    EXPECT_EQ(w->lists.move_dest, dest);
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

// The confirmation of each route and a removal's progress, as they look over
// the real window.
TEST_F(ConfirmInWindow, TheRemovalScreensInEachTheme) {
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        // Each theme gets fresh files, because the pass ends with a removal that is confirmed.
        TempTree files;
        write_settings(theme == plx_test::Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = open();
        plx_test::use_theme(theme);
        w->resize(plx_test::SNAPSHOT_SIZE);
        QStringList paths;
        w->_apply_scan_result(plx_test::real_sets(*w, files, 30, &paths));
        plx_test::settle(w->render_controller());
        w->select_all_extras();
        // Set beforehand so that the move's confirmation has a destination to show.
        w->lists.move_dest = files.mkdir("sorted");

        // Each route's confirmation is looked at and cancelled; the last
        // one, with nothing to look at, is confirmed.
        ModalPlayer player;
        player.on(plx_test::decline_follow_up_questions());
        QString shooting;
        // One handler serves all four confirmations. It holds shooting by reference, so the name
        // set before each delete_selected decides the picture, and an empty name means confirm.
        player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
            if (shooting.isEmpty()) return true;
            EXPECT_FALSE(plx_test::snapshot_of(d, shooting, theme).isNull());
            return false;
        }));
        shooting = QStringLiteral("window_confirm_bin");
        // Cancelling leaves files and marks as they were, so the next route starts from the same
        // selection.
        w->delete_selected();
        shooting = QStringLiteral("window_confirm_move");
        w->_set_del_target(1);
        w->delete_selected();
        shooting = QStringLiteral("window_confirm_erase");
        w->_set_del_target(0);
        w->opts._secure_delete = true;
        w->delete_selected();
        // Switched back before the confirmed removal below, which would otherwise take the erase
        // route.
        w->opts._secure_delete = false;

        // A removal under way: its dialog, and the side panel's bar behind it.
        w->removal_bridge().progress_display().set_show_after_ms(0);
        player.on([&](QWidget* top) {
            auto* p = qobject_cast<QProgressDialog*>(top);
            if (!p) return Take::NotMine;
            // Again asks for another call later, so the picture waits until the bar has visibly
            // advanced to 16 or more.
            if (p->value() < 16) return Take::Again;
            // The dialog over the middle of the window, as the user sees both.
            QImage shot = w->grab().toImage();
            const QImage box = p->grab().toImage();
            QPainter painter(&shot);
            // Centres the dialog: in a window 1000 wide, one 400 wide is drawn from x = 300.
            painter.drawImage(QPoint((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 2), box);
            // The painter has to let go of the image before it is saved.
            painter.end();
            EXPECT_FALSE(plx_test::save_snapshot(shot, QStringLiteral("window_removal_progress"), theme).isNull());
            // Pressed after the picture is taken, as the press can close the dialog.
            p->findChild<QPushButton*>()->click();
            return Take::Done;
        });
        shooting.clear();
        w->delete_selected();
        EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
        w->close();
        clean();
    }
}

}  // namespace
