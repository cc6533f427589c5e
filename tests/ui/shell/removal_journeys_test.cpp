// A user's removals end to end through the real window, offscreen, on real
// files with HOME and XDG_DATA_HOME in the sandbox (each test runs in its own
// process under ctest, so with its own data home as well): the window's own
// message boxes, pickers and dialogs, acted on as they open.
//   - First start: add a folder of photos with copies, tick photos in the
//     setup, scan, select every extra copy, remove to the bin, undo.
//   - The same with secure delete on: the confirmation says the files cannot
//     come back, and nothing offers undo.
//   - Quarantine, close the window, and restore from a new one.
//   - A removal of 30 files shows its progress; Cancel stops it, and what was
//     done can be undone.

#include "journey_support.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "core/data_home.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/picks.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/removal/removal_progress.h"
#include "ui/review/render.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/setup_dialog.h"
#include "ui/services/deletion_batches.h"
#include "ui/services/removal_test_support.h"
#include "ui/services/restore.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/topbar/top_bar.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using plx_test::ModalPlayer;
using plx_test::ShellTest;
using plx_test::TempTree;
using Take = ModalPlayer::Take;

namespace {

class Journeys : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        plx_ui::REDUCE_MOTION().set(true);
    }

    // The window's own boxes and dialogs; a folder picker that picks `folder`.
    plx_ui::MainWindowSeams real_seams(const QString& folder = {}) {
        plx_ui::MainWindowSeams s = seams();
        s.asker = nullptr;
        s.folders.run_dialog = {};
        s.folders.run_folder_picker = [folder](QFileDialog*) {
            return folder.isEmpty() ? std::optional<QStringList>() : std::optional<QStringList>(QStringList{folder});
        };
        return s;
    }

    // The marked files of the shown set cards, in display order.
    static QStringList marked(plx_ui::MainWindow& w) {
        QStringList out;
        for (plx_ui::SetCardView* card : w.render_controller().live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                if (f && f->is_selected() && f->record()) out << f->record()->path;
        return out;
    }

    static QHash<QString, QByteArray> contents(const QStringList& paths) {
        QHash<QString, QByteArray> out;
        for (const QString& p : paths) out.insert(p, TempTree::read(p));
        return out;
    }
};

// What the scan setup shows on a first run and what the user does there.
struct SetupPlay {
    bool every_kind_unticked = false;
    bool erase = false;   // turn "Erase instead of sending to the Recycle Bin" on
};

ModalPlayer::Handler tick_photos_and_scan(SetupPlay& play) {
    return [&play](QWidget* top) {
        auto* setup = qobject_cast<plx_ui::ScanSetupDialog*>(top);
        if (!setup) return Take::NotMine;
        play.every_kind_unticked = true;
        plx_ui::KitChip* photos = nullptr;
        for (const auto& [member, chip] : setup->type_chips) {
            if (chip->isChecked()) play.every_kind_unticked = false;
            if (member == &plx_ui::ScanModelWidgets::photos_cb) photos = chip;
        }
        plx_test::soon(setup, [setup, photos, erase = play.erase] {
            if (photos) QTest::mouseClick(photos, Qt::LeftButton);
            if (erase && !setup->row_erase->isChecked()) QTest::mouseClick(setup->row_erase, Qt::LeftButton);
            setup->start_btn->click();
        });
        return Take::Done;
    };
}

// Two photos with a copy each in other folders, and one without: a first
// start scans them through the setup with photos ticked.
struct PhotoLibrary {
    TempTree tree;
    QStringList originals, copies;
    QString single;
    PhotoLibrary() {
        for (const auto& [name, seed] : {std::pair{QStringLiteral("sea"), 3}, std::pair{QStringLiteral("hill"), 11}}) {
            const QString p = plx_test::photo(tree, QStringLiteral("Pictures/%1.png").arg(name), seed);
            const QString c = tree.path(QStringLiteral("Pictures/copies/%1.png").arg(name));
            QDir().mkpath(QFileInfo(c).path());
            QFile::copy(p, c);
            originals << p;
            copies << c;
        }
        single = plx_test::photo(tree, QStringLiteral("Pictures/sun.png"), 29);
    }
    QString folder() const { return tree.path(QStringLiteral("Pictures")); }
    QStringList all() const { return originals + copies + QStringList{single}; }
};

// Scans the library as a user on a first start would, until its sets are shown
// and checked.
void first_scan(plx_ui::MainWindow& w, ModalPlayer& player, SetupPlay& play) {
    player.on(tick_photos_and_scan(play));
    w.add_folder_and_setup();
    ASSERT_TRUE(plx_test::spin_until(
        [&] {
            return !w.scan._scanning && !w.scan_control().live._deep_refine_pending &&
                   w.results.current_groups->size() == 2u;
        },
        120'000))
        << "the scan found " << w.results.current_groups->size() << " sets";
    plx_test::settle(w.render_controller());
}

TEST_F(Journeys, FirstStartScanRemoveToTheBinAndUndoBringsEveryFileBack) {
    PhotoLibrary lib;
    const QHash<QString, QByteArray> before = contents(lib.all());
    const auto w = window(real_seams(lib.folder()));
    w->show();
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    SetupPlay play;
    first_scan(*w, player, play);
    EXPECT_TRUE(play.every_kind_unticked) << "a first run starts with every kind unticked";

    w->select_all_extras();
    const QStringList going = marked(*w);
    ASSERT_EQ(going.size(), 2);
    QString header, route;
    bool undo_line = false;
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        header = d.widgets().header->text();
        route = d.kind();
        undo_line = d.widgets().undo_line->isVisibleTo(&d);
        return true;
    }));
    w->delete_selected();
    EXPECT_TRUE(header.startsWith(QStringLiteral("Remove 2 files"))) << header.toStdString();
    EXPECT_EQ(route, QStringLiteral("bin"));
    EXPECT_TRUE(undo_line);
    for (const QString& p : going) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_TRUE(QFile::exists(sandbox.trash() + "/files/" + QFileInfo(p).fileName())) << p.toStdString();
    }
    // The history counts the two sets the batch touched.
    const plx_ui::DeletionBatches log = plx_ui::read_deletion_batches();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].sets, 2);

    ASSERT_TRUE(w->top.undo_btn && w->top.undo_btn->isEnabled());
    w->top.undo_btn->click();
    ASSERT_TRUE(plx_test::spin_until([&] {
        return std::all_of(going.begin(), going.end(), [](const QString& p) { return QFileInfo::exists(p); });
    }));
    for (const QString& p : lib.all()) EXPECT_EQ(TempTree::read(p), before.value(p)) << p.toStdString();
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

// A removal that leaves one file behind (it changed after the scan): past
// the confirmation the user meets one box at most, and the report, which
// names the file left, waits on the warnings strip.
TEST_F(Journeys, AfterARemovalOneBoxAtMostAndTheReportWaitsOnTheStrip) {
    PhotoLibrary lib;
    const auto w = window(real_seams(lib.folder()));
    w->show();
    ModalPlayer player;
    QStringList boxes;
    player.on([&boxes](QWidget* top) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box) return Take::NotMine;
        boxes << box->windowTitle();
        QTimer::singleShot(0, box, [box] { box->reject(); });
        return Take::Done;
    });
    SetupPlay play;
    first_scan(*w, player, play);

    w->select_all_extras();
    const QStringList going = marked(*w);
    ASSERT_EQ(going.size(), 2);
    QFile changed(going[0]);
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("edited after the scan");
    changed.close();
    boxes.clear();
    player.on(plx_test::answer_confirmation());
    w->delete_selected();
    EXPECT_TRUE(QFileInfo::exists(going[0]));
    EXPECT_FALSE(QFileInfo::exists(going[1]));
    EXPECT_LE(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_FALSE(boxes.contains(plx_i18n::tr("done_title")));
    auto* strip = w->findChild<QLabel*>(QStringLiteral("WarnText"));
    ASSERT_TRUE(strip && strip->isVisibleTo(w.get()));
    EXPECT_TRUE(strip->text().contains(QFileInfo(going[0]).fileName())) << strip->text().toStdString();
    // The scan's run window, still open over its scrim, goes as "Open
    // results" would take it.
    for (QDialog* d : w->findChildren<QDialog*>())
        if (d->isVisible()) d->close();
    QTest::qWait(400);
    plx_test::snapshot_of(*w, QStringLiteral("removal_report_on_strip"), plx_test::Theme::dark);
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

TEST_F(Journeys, WithSecureDeleteTheConfirmationSaysNoWayBackAndNothingOffersUndo) {
    PhotoLibrary lib;
    const auto w = window(real_seams(lib.folder()));
    w->show();
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    SetupPlay play;
    play.erase = true;
    first_scan(*w, player, play);
    ASSERT_TRUE(w->opts._secure_delete) << "the setup's switch reached the window";

    w->select_all_extras();
    const QStringList going = marked(*w);
    ASSERT_EQ(going.size(), 2);
    QString note;
    bool undo_line = true;
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        note = d.widgets().note->text();
        undo_line = d.widgets().undo_line->isVisibleTo(&d);
        return true;
    }));
    w->delete_selected();
    EXPECT_EQ(note, plx_i18n::tr("dl_erase_why"));
    EXPECT_FALSE(undo_line);
    for (const QString& p : going) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_FALSE(QFile::exists(sandbox.trash() + "/files/" + QFileInfo(p).fileName())) << "erased, not binned";
    }
    // No toast offers an Undo that cannot put anything back.
    for (plx_ui::Toast* t : plx_test::live_toasts(*w)) EXPECT_FALSE(t->_has_action()) << t->text_label()->text().toStdString();
    // The history offers no way back either.
    const plx_ui::DeletionBatches log = plx_ui::read_deletion_batches();
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].action, QStringLiteral("erased"));
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

TEST_F(Journeys, QuarantineCloseTheWindowAndRestoreFromANewOne) {
    TempTree tree;
    QStringList paths;
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    QStringList going;
    {
        const auto w = window(real_seams());
        w->show();
        w->_apply_scan_result(plx_test::real_sets(*w, tree, 2, &paths));
        plx_test::settle(w->render_controller());
        w->select_all_extras();
        going = marked(*w);
        ASSERT_EQ(going.size(), 2);
        player.on(plx_test::answer_confirmation([](plx_ui::DeleteConfirmDialog& d) {
            d.widgets().routes->set_key(QStringLiteral("quarantine"), true);
            return true;
        }));
        w->delete_selected();
        for (const QString& p : going) EXPECT_FALSE(QFileInfo::exists(p));
        ASSERT_EQ(plx_ui::quarantined_files().size(), 2u);
        w->close();
    }
    const QHash<QString, QByteArray> expected = [&] {
        QHash<QString, QByteArray> out;
        for (const plx_ui::QuarantineItem& item : plx_ui::quarantined_files())
            out.insert(item.origin, TempTree::read(item.path));
        return out;
    }();

    const auto w = window(real_seams());
    w->show();
    int listed = -1;
    player.on([&](QWidget* top) {
        auto* d = qobject_cast<plx_ui::RestoreQuarantineDialog*>(top);
        if (!d) return Take::NotMine;
        listed = d->list()->count();
        plx_test::soon(d, [d] { d->restore_button()->click(); });
        return Take::Done;
    });
    w->_restore_quarantined();
    EXPECT_EQ(listed, 2);
    for (const QString& p : going) EXPECT_EQ(TempTree::read(p), expected.value(p)) << p.toStdString();
    EXPECT_TRUE(plx_ui::quarantined_files().empty());
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

TEST_F(Journeys, ARemovalOf30FilesShowsItsProgressAndCancelLeavesWhatWasDoneUndoable) {
    TempTree tree;
    QStringList paths;
    const auto w = window(real_seams());
    w->show();
    w->_apply_scan_result(plx_test::real_sets(*w, tree, 30, &paths));
    plx_test::settle(w->render_controller());
    const QHash<QString, QByteArray> before = contents(paths);
    w->select_all_extras();
    // The dialog's wait of 400 ms would outlast 30 small files.
    w->removal_bridge().progress_display().set_show_after_ms(0);

    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    QString header;
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        header = d.widgets().header->text();
        return true;
    }));
    QString title;
    bool bar_held = false;
    int cancelled_at = -1;
    player.on([&](QWidget* top) {
        auto* p = qobject_cast<QProgressDialog*>(top);
        if (!p) return Take::NotMine;
        if (p->value() < 8) return Take::Again;
        title = p->windowTitle();
        bar_held = w->_bar_is_taken();
        cancelled_at = p->value();
        p->findChild<QPushButton*>()->click();
        return Take::Done;
    });
    w->delete_selected();
    EXPECT_TRUE(header.startsWith(QStringLiteral("Remove 30 files"))) << header.toStdString();
    EXPECT_EQ(title, QStringLiteral("Removing files…"));
    EXPECT_TRUE(bar_held) << "the side panel's bar counts the removal too";
    ASSERT_GE(cancelled_at, 8);
    int gone = 0;
    for (const QString& p : paths) gone += QFileInfo::exists(p) ? 0 : 1;
    EXPECT_GE(gone, 8);
    EXPECT_LT(gone, 30) << "Cancel stopped the batch";

    ASSERT_TRUE(w->top.undo_btn && w->top.undo_btn->isEnabled());
    w->top.undo_btn->click();
    ASSERT_TRUE(plx_test::spin_until([&] {
        return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
    }));
    for (const QString& p : paths) EXPECT_EQ(TempTree::read(p), before.value(p)) << p.toStdString();
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    w->close();
}

}  // namespace
