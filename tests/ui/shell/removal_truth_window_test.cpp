// What the removal road tells the user, end to end through the real window
// over real files (HOME and XDG_DATA_HOME in the sandbox):
//   - the link route's confirmation counts the files it links and those it
//     erases (secure delete) or bins apart, and says what becomes of each;
//   - undo gives back what was on screen before the removal: the keepers,
//     the marks and what they free, and what the removal taught the learned
//     preferences;
//   - while the "Removing files…" dialog owns the cancel the side panel
//     offers no Stop it would not take, and a stopped batch says so;
//   - the receipts, the history and the side panel tell one story of what
//     was freed;
//   - the confirmation numbers its tiles as the cards and shows their
//     pictures;
//   - a quarantine restore of every file, and an undo, leave nothing stale.

#include "journey_support.h"
#include "removal_window_support.h"
#include "shell_fixture.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/file_identity.h"
#include "store/preference_db.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_rows.h"
#include "ui/kit/picks.h"
#include "ui/removal/deletion_history.h"
#include "ui/removal/history_window.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/removal/removal_progress.h"
#include "ui/review/footer_bar.h"
#include "ui/review/summary.h"
#include "ui/services/removal_test_support.h"
#include "ui/services/restore.h"
#include "ui/shell/bulk_bar.h"
#include "ui/shell/notices.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/shell/removal_bridge.h"
#include "ui/shell/undo_bridge.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

using plx_test::ModalPlayer;
using plx_test::settle;
using plx_test::ShellTest;
using plx_test::spin_until;
using plx_test::TempTree;

namespace {

// The scan's record of a file on disk.
plx_models::PhotoPtr record_of(const QString& path, int width, int height) {
    const QFileInfo fi(path);
    return plx_models::make_photo({.path = path,
                                   .size = fi.size(),
                                   .width = width,
                                   .height = height,
                                   .mtime = double(fi.lastModified().toMSecsSinceEpoch()) / 1000.0});
}

// The worker's records handed to the window as a scan of `files` files in lib.
void hand_over(plx_ui::MainWindow& w, plx_workers::ScanWorker* worker, TempTree& tree, int files) {
    w.scan.worker = worker;
    w.scan_control().live._scan_walked = files;
    w.lists.folders = {tree.path("lib")};
}

// Sets of two real files each, byte copies of each other (no two sets hold
// the same bytes), that the scan saw as copies that differ as edited ones
// do: one wider and older, the other narrower and newer, a set in three the
// other way round.
plx_models::ScanResult varied_sets(plx_ui::MainWindow& w, TempTree& tree, int n, QStringList* paths) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);
    for (int s = 1; s <= n; ++s) {
        plx_models::PhotoList m;
        for (int k = 0; k < 2; ++k) {
            const bool big = (k == 0) != (s % 3 == 0);
            const QString p = tree.write(QStringLiteral("lib/set%1/%2.jpg").arg(s).arg(k ? QStringLiteral("second") : QStringLiteral("first")),
                                         QByteArray(1000 + s, char('a' + s % 26)));
            QFile f(p);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(base.addSecs(big ? s : 86400 + s), QFileDevice::FileModificationTime);
            f.close();
            m.push_back(record_of(p, big ? 800 : 1200, 600));
            worker->scan_infos.push_back(m.back());
            if (paths) *paths << p;
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    hand_over(w, worker, tree, 2 * n);
    return sets;
}

// Sets of two photos each: the first set's copy holds the same bytes as its
// original (a byte copy that can be linked), every other set's copy is a
// near copy (one pixel differs); the copies in folders of their own. The
// scan's digests are those of every file, as an exact pass leaves them.
plx_models::ScanResult photo_sets(plx_ui::MainWindow& w, TempTree& tree, int n, QStringList* paths) {
    plx_models::ScanResult sets;
    auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, &w);
    for (int s = 1; s <= n; ++s) {
        // Later sets are larger, so the cards (largest space first) number
        // them in the other order than the model's.
        QImage picture(96 + 32 * s, 72, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * s * 7) % 256, (y * 5 + s * 31) % 256, ((x + y) * s) % 256));
        const QString original = tree.path(QStringLiteral("lib/kept/set%1.png").arg(s));
        QDir().mkpath(QFileInfo(original).path());
        picture.save(original);
        const QString copy = tree.path(QStringLiteral("lib/copies/set%1/set%1.png").arg(s));
        QDir().mkpath(QFileInfo(copy).path());
        if (s == 1) {
            QFile::copy(original, copy);
        } else {
            QImage img(original);
            img.setPixel(0, 0, qRgb(1, 2, 3));
            img.save(copy);
        }
        plx_models::PhotoList m;
        for (const QString& p : {original, copy}) {
            m.push_back(record_of(p, 96 + 32 * s, 72));
            worker->scan_infos.push_back(m.back());
            worker->md5_cache.emplace_back(p, plx_const::file_md5(p).value_or(QString()));
            if (paths) *paths << p;
        }
        sets.push_back(plx_models::PhotoSet::plain(std::move(m)));
    }
    hand_over(w, worker, tree, 2 * n);
    return sets;
}

class RemovalTruth : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;
    TempTree tree;
    QStringList paths;
    std::unique_ptr<plx_ui::MainWindow> w;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        plx_ui::REDUCE_MOTION().set(true);
    }
    void TearDown() override {
        if (w) w->close();
        w.reset();
        ShellTest::TearDown();
    }
    void open(plx_models::ScanResult (*make)(plx_ui::MainWindow&, TempTree&, int, QStringList*), int n,
              plx_ui::MainWindowSeams s = seams()) {
        s.toast_later = [](int, QObject*, std::function<void()>) {};   // toasts stay until looked at
        w = window(std::move(s));
        w->show();
        w->_apply_scan_result(make(*w, tree, n, &paths));
        settle(w->render_controller());
    }
    plx_ui::RenderController& r() { return w->render_controller(); }
    plx_ui::FooterBar* footer() { return qobject_cast<plx_ui::FooterBar*>(w->central.footer_bar); }
    // The toasts on show and those queued behind an actionable one.
    QStringList toast_texts() const {
        QStringList out;
        for (plx_ui::Toast* t : plx_test::live_toasts(*w)) out << t->text_label()->text();
        for (const auto& entry : w->notices().book().queued()) out << entry.text;
        return out;
    }
    // The window's own boxes (declined), dialogs and pickers.
    static plx_ui::MainWindowSeams real_seams() {
        plx_ui::MainWindowSeams s = seams();
        s.asker = nullptr;
        s.toast_later = [](int, QObject*, std::function<void()>) {};   // toasts stay until looked at
        return s;
    }

    // The keeper and the marked files of every set on show, by set.
    QStringList keepers_and_marks() {
        QStringList out;
        for (plx_ui::SetCardView* card : r().live_cards()) {
            QStringList line;
            for (plx_ui::FileCardView* f : card->file_card_views()) {
                if (!f || !f->record()) continue;
                const QString name = QFileInfo(f->record()->path).fileName();
                if (f->is_keeper()) line << QStringLiteral("keep ") + name;
                if (f->is_selected()) line << QStringLiteral("mark ") + name;
            }
            line.sort();
            out << line.join(u',');
        }
        out.sort();
        return out;
    }
    bool shows_sets(std::size_t n) {
        const bool ok = spin_until([&] {
            return !w->removal_bridge().undo().regroup_running() && w->results.current_groups->size() == n;
        });
        settle(r());
        return ok && r().live_cards().size() == n;
    }
};

// ---- 1. The link route's confirmation -------------------------------------------------------

// Both themes of a window as it shows now, saved when snapshots are asked for.
void snapshots_of(QWidget& widget, const QString& name) {
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::snapshot_of(widget, name, theme);
    }
    plx_test::drop_theme();
}

struct LinkConfirmation {
    QString header, note, button;
    bool undo_line = false;
    QStringList route_titles;
};

// Opens the confirmation of the link route over one byte copy and one near
// copy, reads it (and pictures it), and cancels.
LinkConfirmation look_at_link_confirmation(plx_ui::MainWindow& w, bool erase, const QString& shot) {
    w.opts._secure_delete = erase;
    w._set_del_target(2);
    w.select_all_extras();
    settle(w.render_controller());
    LinkConfirmation seen;
    ModalPlayer player;
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        seen.header = d.widgets().header->text();
        seen.note = d.widgets().note->text();
        seen.button = d.widgets().confirm->text();
        seen.undo_line = d.widgets().undo_line->isVisibleTo(&d);
        for (QLabel* l : d.widgets().routes->findChildren<QLabel*>())
            if (!l->text().isEmpty()) seen.route_titles << l->text();
        for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
            plx_test::use_theme(theme);
            plx_test::snapshot_of(d, shot, theme);
        }
        return false;
    }));
    w.delete_selected();
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
    return seen;
}

TEST_F(RemovalTruth, UnderSecureDeleteTheLinkRouteCountsLinksAndErasuresApartAndOffersNoUndo) {
    open(photo_sets, 2, real_seams());
    const LinkConfirmation seen = look_at_link_confirmation(*w, true, QStringLiteral("confirm_link_erase"));
    EXPECT_TRUE(seen.header.startsWith(QStringLiteral("Replace 1 of 2 files with links and erase the other 1 for good")))
        << seen.header.toStdString();
    EXPECT_EQ(seen.button, QStringLiteral("Link 1 · Erase 1"));
    EXPECT_TRUE(seen.note.contains(QStringLiteral("Linked: 1"))) << seen.note.toStdString();
    EXPECT_TRUE(seen.note.contains(QStringLiteral("Erased for good: 1"))) << seen.note.toStdString();
    EXPECT_FALSE(seen.note.contains(QStringLiteral("Recycle Bin"))) << seen.note.toStdString();
    EXPECT_FALSE(seen.note.contains(QStringLiteral("Undo puts"))) << seen.note.toStdString();
    EXPECT_FALSE(seen.undo_line);
    // The row for what erases says so, not "Recycle Bin".
    EXPECT_FALSE(seen.route_titles.contains(QStringLiteral("Recycle Bin"))) << seen.route_titles.join(" | ").toStdString();
    EXPECT_TRUE(seen.route_titles.contains(QStringLiteral("Erase for good"))) << seen.route_titles.join(" | ").toStdString();
    for (const QString& p : paths) EXPECT_TRUE(QFileInfo::exists(p)) << "cancelled: " << p.toStdString();
}

TEST_F(RemovalTruth, WithoutSecureDeleteTheLinkRouteSaysTheOthersGoToTheBin) {
    open(photo_sets, 2, real_seams());
    const LinkConfirmation seen = look_at_link_confirmation(*w, false, QStringLiteral("confirm_link_bin"));
    EXPECT_TRUE(seen.header.startsWith(
        QStringLiteral("Replace 1 of 2 files with links and send the other 1 to the Recycle Bin")))
        << seen.header.toStdString();
    EXPECT_EQ(seen.button, QStringLiteral("Link 1 · Recycle 1"));
    EXPECT_TRUE(seen.note.contains(QStringLiteral("To the Recycle Bin: 1"))) << seen.note.toStdString();
    EXPECT_TRUE(seen.undo_line);
}

// The same window in German, for texts that would not fit.
TEST_F(RemovalTruth, TheLinkRoutesConfirmationInGerman) {
    write_settings(R"({"language": "de"})");
    open(photo_sets, 2, real_seams());
    const LinkConfirmation seen = look_at_link_confirmation(*w, true, QStringLiteral("confirm_link_erase_de"));
    EXPECT_TRUE(seen.header.contains(QStringLiteral("endgültig löschen"))) << seen.header.toStdString();
    EXPECT_EQ(seen.button, QStringLiteral("1 verlinken · 1 löschen"));
}

// ---- 4. Stop while the dialog shows -----------------------------------------------------------

TEST_F(RemovalTruth, WhileTheRemovalDialogOwnsTheCancelTheBarOffersNoStopAndTheToastSaysItStopped) {
    open(varied_sets, 30, real_seams());
    w->_settings_attrs()._confirm_delete = false;
    w->select_all_extras();
    settle(r());
    w->removal_bridge().progress_display().set_show_after_ms(0);
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    bool stop_lent = false, stop_shown = true;
    player.on([&](QWidget* top) {
        auto* p = qobject_cast<QProgressDialog*>(top);
        if (!p) return ModalPlayer::Take::NotMine;
        if (p->value() < 8) return ModalPlayer::Take::Again;
        QPushButton* stop = w->bulk_bar()._bulk_bar_stop_btn;
        stop_lent = stop != nullptr;
        stop_shown = stop && stop->isVisible();
        snapshots_of(*w, QStringLiteral("removal_bar_under_dialog"));
        snapshots_of(*p, QStringLiteral("removal_dialog"));
        p->findChild<QPushButton*>()->click();
        return ModalPlayer::Take::Done;
    });
    w->delete_selected();
    EXPECT_TRUE(stop_lent) << "the removal borrows the bar with its Stop";
    EXPECT_FALSE(stop_shown) << "no Stop that the modal dialog keeps from being pressed";
    int gone = 0;
    for (const QString& p : paths) gone += QFileInfo::exists(p) ? 0 : 1;
    ASSERT_GE(gone, 8);
    ASSERT_LT(gone, 30);
    const QString said = toast_texts().join(QStringLiteral(" | "));
    EXPECT_TRUE(said.contains(QStringLiteral("Stopped after %1 of 30 photos · %2 left untouched").arg(gone).arg(30 - gone)))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Removed %1 photos").arg(gone))) << said.toStdString();
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
}

// ---- 6. One story of what was freed -----------------------------------------------------------

// Removes every extra by `route` with the confirmation, and answers the
// footer's receipt; `going` gets the bytes of the extras. The first `spared`
// sets on show keep their copies (the footer stays on show).
QString remove_extras_by(plx_ui::MainWindow& w, const QString& route, std::int64_t* going = nullptr,
                         std::size_t spared = 0) {
    w.select_all_extras();
    settle(w.render_controller());
    const auto cards = w.render_controller().live_cards();
    for (std::size_t i = 0; i < spared && i < cards.size(); ++i)
        for (plx_ui::FileCardView* f : cards[i]->file_card_views()) f->set_selected(false);
    w._update_summary();
    if (going) *going = w.summary()._marked_bytes;
    ModalPlayer player;
    player.on(plx_test::decline_follow_up_questions());
    player.on(plx_test::answer_confirmation([route](plx_ui::DeleteConfirmDialog& d) {
        d.widgets().routes->set_key(route, true);
        return true;
    }));
    w.delete_selected();
    settle(w.render_controller());
    auto* footer = qobject_cast<plx_ui::FooterBar*>(w.central.footer_bar);
    return footer ? footer->summary_label->text() : QString();
}

// Opens the window's history and lets `look` see its deletion page.
void with_history(plx_ui::MainWindow& w, const std::function<void(plx_ui::DeletionHistoryDialog&)>& look) {
    bool seen = false;
    QTimer::singleShot(0, &w, [&] {
        auto* d = qobject_cast<plx_ui::HistoryDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        seen = true;
        look(*d->deletion_page());
        d->reject();
    });
    w._show_history();
    EXPECT_TRUE(seen) << "the history window opened";
}

// The history's figure of its newest removal row, and its column's heading.
QString history_size_of_newest(plx_ui::MainWindow& w) {
    QString out;
    with_history(w, [&](plx_ui::DeletionHistoryDialog& history) {
        for (int row = 0; row < history.table()->rowCount() && out.isEmpty(); ++row)
            if (const plx_ui::DeletionBatchRecord* rec = history.record_at(row); rec && !rec->_scan_walked)
                out = history.table()->item(row, plx_ui::COL_FREED)->text() + QStringLiteral(" / ") +
                      history.table()->horizontalHeaderItem(plx_ui::COL_FREED)->text();
    });
    return out;
}

// Whether the history offers Restore on any row.
bool history_offers_restore(plx_ui::MainWindow& w) {
    bool offered = false;
    with_history(w, [&](plx_ui::DeletionHistoryDialog& history) {
        for (int i = 0; i < history.table()->rowCount(); ++i) offered |= history.way_back_at(i) == plx_ui::WayBack::Restore;
    });
    return offered;
}

TEST_F(RemovalTruth, TheQuarantinesReceiptAndTheHistoryTellTheSameSize) {
    open(photo_sets, 4, real_seams());
    std::int64_t going = 0;
    const QString receipt = remove_extras_by(*w, QStringLiteral("quarantine"), &going, 1);
    ASSERT_EQ(plx_ui::quarantined_files().size(), 3u);
    const QString size = plx_const::human_size(going);
    EXPECT_EQ(receipt, QStringLiteral("3 files quarantined · %1 kept in the quarantine folder").arg(size));
    EXPECT_FALSE(receipt.contains(QStringLiteral("freed"))) << "the quarantine frees nothing yet";
    EXPECT_EQ(history_size_of_newest(*w), size + QStringLiteral(" / Size"));
    snapshots_of(*w, QStringLiteral("footer_quarantine_receipt"));
    with_history(*w, [](plx_ui::DeletionHistoryDialog& history) {
        if (auto* tabs = history.window()->findChild<QTabWidget*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i) == &history || tabs->widget(i)->isAncestorOf(&history)) tabs->setCurrentIndex(i);
        history.window()->resize(900, 420);
        snapshots_of(*history.window(), QStringLiteral("history_quarantined"));
    });
}

TEST_F(RemovalTruth, TheBinsReceiptFreesItsSpaceOnlyOnceTheBinIsEmptied) {
    open(photo_sets, 4, real_seams());
    std::int64_t going = 0;
    const QString receipt = remove_extras_by(*w, QStringLiteral("bin"), &going, 1);
    EXPECT_EQ(receipt, QStringLiteral("3 files to the Recycle Bin · %1 freed once it is emptied")
                           .arg(plx_const::human_size(going)));
    snapshots_of(*w, QStringLiteral("footer_bin_receipt"));
}

// ---- 7. The confirmation's numbers and pictures -----------------------------------------------

TEST_F(RemovalTruth, TheConfirmationsTilesCarryTheCardsNumbersAndTheirPictures) {
    open(photo_sets, 4, real_seams());
    // Card numbers as the cards show them, by file.
    QHash<QString, int> number_of;
    for (plx_ui::SetCardView* card : r().live_cards())
        for (plx_ui::FileCardView* f : card->file_card_views()) {
            f->load_now();
            number_of.insert(QFileInfo(f->record()->path).fileName(), card->set_number());
        }
    ASSERT_TRUE(spin_until([&] {
        for (plx_ui::SetCardView* card : r().live_cards())
            for (plx_ui::FileCardView* f : card->file_card_views())
                if (f->shown_thumbnail().isNull()) return false;
        return true;
    }));
    bool reordered = false;
    for (std::size_t i = 0; i < w->results.current_groups->size(); ++i)
        for (plx_ui::SetCardView* card : r().live_cards())
            if (card->group() == (*w->results.current_groups)[i].get() && card->set_number() != int(i) + 1) reordered = true;
    w->select_all_extras();
    settle(r());
    QStringList tiles;
    int pictures = 0, question_marks = 0;
    ModalPlayer player;
    player.on(plx_test::answer_confirmation([&](plx_ui::DeleteConfirmDialog& d) {
        for (QFrame* tile : d.findChildren<QFrame*>(QStringLiteral("ConfirmMini"))) {
            QStringList line;
            for (QLabel* l : tile->findChildren<QLabel*>()) {
                if (!l->pixmap().isNull()) ++pictures;
                if (l->text() == QStringLiteral("?")) ++question_marks;
                if (!l->text().isEmpty()) line << l->text();
            }
            tiles << line.join(u'|');
        }
        return false;
    }));
    w->delete_selected();
    ASSERT_EQ(tiles.size(), 4) << tiles.join(" ; ").toStdString();
    for (const QString& tile : tiles) {
        // name|size|set #n
        const QStringList parts = tile.split(u'|');
        ASSERT_EQ(parts.size(), 3) << tile.toStdString();
        EXPECT_EQ(parts[2], QStringLiteral("set #%1").arg(number_of.value(parts[0]))) << tile.toStdString();
    }
    EXPECT_EQ(pictures, 4);
    EXPECT_EQ(question_marks, 0);
    EXPECT_TRUE(reordered) << "the cards are numbered in another order than the model's (sorted by size)";
}

// ---- 8. Nothing stale after a restore or an undo ------------------------------------------

TEST_F(RemovalTruth, PuttingBackEveryQuarantinedFileLeavesNoRestOrRestoreBehind) {
    open(photo_sets, 3, real_seams());
    remove_extras_by(*w, QStringLiteral("quarantine"));
    ASSERT_EQ(plx_ui::quarantined_files().size(), 3u);
    // A later run of the program: no undo, the quarantine and the history.
    w->close();
    w = window(real_seams());
    w->show();
    w->side_panel()._refresh_toolbox_pane();
    auto* row = dynamic_cast<plx_ui::PanelRow*>(w->side_panel().pn_rows.at(QStringLiteral("tb_quarantine")));
    ASSERT_TRUE(row);
    w->side_panel()._refresh_toolbox_pane();
    EXPECT_TRUE(row->value().startsWith(QStringLiteral("3 files"))) << row->value().toStdString();
    EXPECT_TRUE(history_offers_restore(*w)) << "three files wait in quarantine";

    ModalPlayer player;
    player.on([](QWidget* top) {
        auto* d = qobject_cast<plx_ui::RestoreQuarantineDialog*>(top);
        if (!d) return ModalPlayer::Take::NotMine;
        plx_test::soon(d, [d] { d->restore_button()->click(); });
        return ModalPlayer::Take::Done;
    });
    w->_restore_quarantined();
    EXPECT_TRUE(plx_ui::quarantined_files().empty());
    const QString said = toast_texts().join(QStringLiteral(" | "));
    EXPECT_TRUE(said.contains(QStringLiteral("Put back 3 of 3."))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("The rest"))) << said.toStdString();
    EXPECT_FALSE(row->value().startsWith(QStringLiteral("3 files"))) << row->value().toStdString();
    EXPECT_NE(row->reason(), QString()) << "the toolbox row says the quarantine is empty";
    EXPECT_FALSE(history_offers_restore(*w)) << "nothing is left to restore";
    EXPECT_TRUE(player.unexpected.isEmpty()) << player.unexpected.join(" | ").toStdString();
}

TEST_F(RemovalTruth, AnUndoTakesTheGatherOfferOfItsRemovalOffTheWarningsStrip) {
    open(photo_sets, 3, real_seams());
    // The copies' folders are left empty: the empty-folder question comes
    // first (declined), so the gather offer waits on the strip.
    const QString receipt = remove_extras_by(*w, QStringLiteral("bin"));
    const QStringList listed = w->notices().warnings().texts();
    ASSERT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const QString& t) { return t.startsWith(QStringLiteral("Removed 3 duplicates.")); }))
        << listed.join(" | ").toStdString();
    const qsizetype issues = listed.size();
    w->top.undo_btn->click();
    ASSERT_TRUE(spin_until([&] { return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); }); }));
    const QStringList after = w->notices().warnings().texts();
    EXPECT_FALSE(std::any_of(after.begin(), after.end(),
                             [](const QString& t) { return t.startsWith(QStringLiteral("Removed 3 duplicates.")); }))
        << after.join(" | ").toStdString();
    EXPECT_EQ(after.size(), issues - 1) << "its count went with it";
    EXPECT_FALSE(w->notices().warnings().has_action());
}

// ---- 3. Undo gives back what was reviewed -----------------------------------------------------

struct Learned {
    std::vector<std::pair<QString, std::int64_t>> rules;
    std::vector<std::pair<QString, double>> weights;
    friend bool operator==(const Learned&, const Learned&) = default;
};
Learned learned() {
    plx_cache::PreferenceDB db(plx_const::PREF_DB_PATH());
    return {db.rule_counts(), db.term_weights()};
}

TEST_F(RemovalTruth, UndoGivesBackTheKeepersMarksAndWhatTheRemovalTaught) {
    open(varied_sets, 9);
    w->_settings_attrs()._confirm_delete = false;
    const Learned before = learned();

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        w->select_all_extras();
        settle(r());
        ASSERT_TRUE(spin_until([&] { return w->summary()._marked_files > 0; }));
        const QStringList shown = keepers_and_marks();
        const std::int64_t to_free = w->summary()._marked_bytes;
        const std::int64_t marked = w->summary()._marked_files;

        w->delete_selected();
        settle(r());
        ASSERT_EQ(w->results.current_groups->size(), 0u) << "every extra went";
        EXPECT_NE(learned(), before) << "the removal taught which copies the user keeps";

        ASSERT_TRUE(w->top.undo_btn->isEnabled());
        w->top.undo_btn->click();
        const bool back = shows_sets(9);
        ASSERT_TRUE(back) << w->results.current_groups->size() << " sets, " << r().live_cards().size() << " cards";
        EXPECT_EQ(learned(), before) << "the undo took back what its removal taught";
        ASSERT_TRUE(spin_until([&] { return w->summary()._marked_files == marked; }));
        EXPECT_EQ(keepers_and_marks(), shown);
        EXPECT_EQ(w->summary()._marked_bytes, to_free) << "to free does not drift";
    }
    // Redo removes the files again, and teaches it again; its undo takes it
    // back once more (and leaves the store as the next test expects it).
    w->top.redo_btn->click();
    settle(r());
    EXPECT_NE(learned(), before);
    w->top.undo_btn->click();
    EXPECT_TRUE(shows_sets(9));
    EXPECT_EQ(learned(), before);
}

}  // namespace
