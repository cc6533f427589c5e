// The deletion history over fixture logs in the sandbox's data home (rows,
// tooltips and ways back), and the history window's undo and scan pages.

#include "core/display_format.h"
#include "support/widget_application.h"
#include "ui/kit/key_cell.h"
#include "ui/removal/deletion_history.h"
#include "ui/removal/history_test_support.h"
#include "ui/removal/history_window.h"
#include "ui/services/desktop_open.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace plx_ui;
using plx_test::batch_of;
using plx_test::log_group;
using plx_test::log_line;
using plx_test::quarantine_waits;
using plx_test::write_log;

namespace {

struct Row {
    // `back_tip` is the tooltip of the way-back cell and `tip` that of the action cell.
    QString when, action, files, freed, back, back_tip, tip;
};

// Reads the cells as the user sees them. `r` must be an existing row, since the items are used
// without a check, and the values must keep the order of the fields in Row.
Row row_of(const DeletionHistoryDialog& d, int r) {
    const QTableWidget* t = d.table();
    return {t->item(r, COL_WHEN)->text(),   t->item(r, COL_ACTION)->text(), t->item(r, COL_FILES)->text(),
            t->item(r, COL_FREED)->text(),  t->item(r, COL_BACK)->text(),   t->item(r, COL_BACK)->toolTip(),
            t->item(r, COL_ACTION)->toolTip()};
}

// The row whose action text starts with `action` (the first one).
int find_row(const DeletionHistoryDialog& d, const QString& action) {
    // Goes by the present order of the table, so a row number is stale after sorting. The result
    // is -1 when nothing matches and must not be passed to `row_of`.
    for (int r = 0; r < d.table()->rowCount(); ++r)
        if (d.table()->item(r, COL_ACTION)->text().startsWith(action)) return r;
    return -1;
}

QString tr(const char* key) { return plx_i18n::tr(key); }

class DeletionHistory : public plx_test::HistoryFixture {};

}  // namespace

// One token for 250 files makes one row. The total still counts every file (250 times 1000 bytes),
// while the record keeps fewer paths and the tooltip fewer still.
TEST_F(DeletionHistory, ALargeBatchIsOneRowWithACappedRecordAndTwentyPathsInItsTip) {
    write_log(log_group("2026-03-14 10:00:00", "recycled", "big", 250));
    DeletionHistoryDialog d(nullptr, &host);
    ASSERT_EQ(d.table()->rowCount(), 1);
    const Row row = row_of(d, 0);
    EXPECT_EQ(row.action, "Recycle Bin");
    EXPECT_EQ(row.files, "250 files  ·  1 set");
    EXPECT_EQ(row.freed, plx_const::human_size(250'000));
    EXPECT_EQ(row.tip.split('\n').size(), HISTORY_TIP_PATHS);
    EXPECT_TRUE(row.tip.startsWith("/photos/big/IMG_0.jpg\n"));
    const DeletionBatchRecord* rec = d.record_at(0);
    ASSERT_NE(rec, nullptr);
    // The first 200 paths plus one "…" that stands for the other 50.
    EXPECT_EQ(rec->paths.size(), 201);
    EXPECT_EQ(rec->paths.back(), "…");
    // On this system the bin's view cannot put files back: no way back.
    EXPECT_EQ(d.way_back_at(0), WayBack::None);
    EXPECT_EQ(row.back, "—");
    EXPECT_EQ(row.back_tip, tr("back_none_tip"));
    // The dialog is not shown in this test, and `isVisibleTo` tells whether the note would be
    // visible if it were.
    EXPECT_FALSE(d.empty_note()->isVisibleTo(&d));
    EXPECT_FALSE(d.cut_note()->isVisibleTo(&d));
}

TEST_F(DeletionHistory, ABatchSplitBetweenBinAndQuarantineOffersUndoWhileItIsNewest) {
    // Two actions under one token: the batch gets a row for the bin and another for the
    // quarantine.
    write_log(log_group("2026-03-14 10:00:00", "recycled", "split", 2) +
              log_line("2026-03-14 10:00:01", "quarantined", "split", 5000, "1", "/photos/big.jpg"));
    // The file has to be waiting in the quarantine, or its row would have nothing to restore.
    quarantine_waits({QStringLiteral("/photos/big.jpg")});
    {
        DeletionHistoryDialog d(nullptr, &host);
        ASSERT_EQ(d.table()->rowCount(), 2);
        const int bin = find_row(d, "Recycle Bin"), quarantine = find_row(d, "Quarantined");
        ASSERT_GE(bin, 0);
        ASSERT_GE(quarantine, 0);
        EXPECT_EQ(d.way_back_at(quarantine), WayBack::Restore);
        EXPECT_EQ(row_of(d, quarantine).back, tr("back_restore"));
        EXPECT_EQ(row_of(d, quarantine).back_tip, tr("back_quarantine_tip"));
        // Where the bin can be opened, the bin's row offers it.
        DeletionBatchRecord rec = *d.record_at(bin);
        EXPECT_EQ(DeletionHistoryDialog::_route_for(rec, &host.stacks, true), WayBack::OpenBin);
        d._on_cell(quarantine, COL_WHEN);   // only the Way back column acts
        EXPECT_EQ(host.restores, 0);
        d._on_cell(quarantine, COL_BACK);
        EXPECT_EQ(host.restores, 1);
    }
    host.push(batch_of("older", 1));
    // Pushed last, so `split` is the newest batch and the one an undo would take. With `older` on
    // top, its rows could not offer Undo.
    host.push(batch_of("split", 3));
    DeletionHistoryDialog d(nullptr, &host);
    for (int r = 0; r < 2; ++r) {
        // Undo takes back the whole batch, so both of its rows offer it, even the one in the bin
        // that had no way back before.
        EXPECT_EQ(d.way_back_at(r), WayBack::Undo) << r;
        EXPECT_EQ(row_of(d, r).back, tr("undo"));
        EXPECT_EQ(row_of(d, r).back_tip, tr("back_undo_tip"));
    }
    // Undo here: both rows lose Undo (the batch is undone now); nothing is read again.
    d._on_cell(0, COL_BACK);
    // One click makes one undo, though two rows change.
    EXPECT_EQ(host.undos, 1);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(d.way_back_at(r), WayBack::None) << r;
        EXPECT_EQ(row_of(d, r).back_tip, tr("back_undone_tip"));
    }
}

// The same removal is read from logs of growing length with empty stacks, as after a restart, so
// the log alone must tell whether it is undone.
TEST_F(DeletionHistory, UndoRedoAndRestartReadTheRightWayBack) {
    struct Case {
        const char* name;
        QByteArray log;
        WayBack removal_back;
        const char* tip;
    };
    const QByteArray removal = log_group("2026-03-14 10:00:00", "quarantined", "b1", 2);
    // The suffix `:undo` or `:redo` ties a group to its removal, and the times run one minute
    // apart.
    const QByteArray undo1 = log_group("2026-03-14 10:01:00", "restored", "b1:undo", 2, -1);
    const QByteArray redo = log_group("2026-03-14 10:02:00", "quarantined", "b1:redo", 2);
    const QByteArray undo2 = log_group("2026-03-14 10:03:00", "restored", "b1:undo", 2, -1);
    // One waiting file for the removal and one for its redo, so that either group could be
    // restored if the log allows it.
    quarantine_waits({QStringLiteral("/photos/b1/IMG_0.jpg"), QStringLiteral("/photos/b1:redo/IMG_1.jpg")});
    const Case cases[] = {
        {"undone", removal + undo1, WayBack::None, "back_undone_tip"},
        {"undone_then_redone", removal + undo1 + redo, WayBack::Restore, "back_quarantine_tip"},
        // The second undo joins the first undo group, which began before the redo.
        {"undo_redo_undo_after_restart", removal + undo1 + redo + undo2, WayBack::Restore, "back_quarantine_tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_log(c.log);
        DeletionHistoryDialog d(nullptr, &host);
        for (int r = 0; r < d.table()->rowCount(); ++r) {
            const DeletionBatchRecord* rec = d.record_at(r);
            // Exact comparison: rows of `b1:redo` match neither branch and are not checked in this
            // loop.
            if (rec->batch == "b1") {
                EXPECT_EQ(d.way_back_at(r), c.removal_back);
                EXPECT_EQ(row_of(d, r).back_tip, tr(c.tip));
            } else if (rec->action == "restored") {
                EXPECT_EQ(row_of(d, r).action, "Restored");
                // Restoring frees no space, so the cell shows a dash instead of an amount.
                EXPECT_EQ(row_of(d, r).freed, "—");
                EXPECT_EQ(d.way_back_at(r), WayBack::None);
                EXPECT_EQ(row_of(d, r).back_tip, tr("back_undone_tip"));
            }
        }
    }
    // Redone in this run and newest on the undo stack: Undo.
    write_log(removal + undo1 + redo);
    // Now the batch is on the undo stack, which takes precedence over the quarantine: the b1 row
    // offers Undo, the redo's row still Restore.
    host.push(batch_of("b1", 2));
    DeletionHistoryDialog d(nullptr, &host);
    for (int r = 0; r < d.table()->rowCount(); ++r)
        if (d.record_at(r)->action == "quarantined")   // the redo's own lines go by their action
            EXPECT_EQ(d.way_back_at(r), d.record_at(r)->batch == "b1" ? WayBack::Undo : WayBack::Restore);
}

TEST_F(DeletionHistory, ABatchOnTheRedoStackIsUndoneOrGoneForGood) {
    write_log(log_group("2026-03-14 10:00:00", "recycled", "gone", 2) +
              log_group("2026-03-14 10:05:00", "quarantined", "back", 2));
    BatchPtr gone = batch_of("gone", 2);
    // Both entries of the batch are marked as erased, in the normalised form of their paths, so
    // nothing of it can come back.
    gone->erased = {plx_const::normpath_key("/photos/gone/IMG_0.jpg"), plx_const::normpath_key("/photos/gone/IMG_1.jpg")};
    // Both batches are on the redo stack, but they get different tips: the erased one says the bin
    // was emptied, the other that it was undone.
    host.stacks.redo_stack() = {gone, batch_of("back", 2)};
    DeletionHistoryDialog d(nullptr, &host);
    EXPECT_EQ(row_of(d, find_row(d, "Recycle Bin")).back_tip, tr("back_bin_emptied_tip"));
    EXPECT_EQ(row_of(d, find_row(d, "Quarantined")).back_tip, tr("back_undone_tip"));
    // An undo batch whose every entry is gone for good offers no Undo.
    host.stacks.redo_stack().clear();
    // The same erased batch, now newest on the undo stack: being there is not enough when no entry
    // can be restored.
    host.push(gone);
    DeletionHistoryDialog again(nullptr, &host);
    EXPECT_EQ(again.way_back_at(find_row(again, "Recycle Bin")), WayBack::None);
}

TEST_F(DeletionHistory, SetCountsAreCappedAndGrouped) {
    // The last argument puts each file in a set of its own, so 1001 files make 1001 sets; the
    // files are counted in full, the sets shown as 1,000+.
    write_log(log_group("2026-03-14 10:00:00", "moved", "many", 1001, 10, true));
    DeletionHistoryDialog d(nullptr, &host);
    EXPECT_EQ(row_of(d, 0).files, "1,001 files  ·  1,000+ sets");
    EXPECT_EQ(row_of(d, 0).action, "Moved");
}

TEST_F(DeletionHistory, ScanRowsSortByTheRawTimeTextAmongLogRows) {
    // The removal is stamped with seconds and the scan below without. Compared as text, "09:30" is
    // the start of "09:30:15" and so comes before it.
    write_log(log_line("2026-03-14 09:30:15", "quarantined", "q", 10, "", "/a/x.jpg") +
              log_line("2026-03-14 09:29:00", "shredded", "s", 10, "", "/a/y.jpg"));
    quarantine_waits({QStringLiteral("/a/x.jpg")});
    host.add_scan("2026-03-14 09:30", "/home/me/Pictures/ ; /mnt/e/Backup", 12345);
    host.history.push_back(plx_json::Value(7));   // not a record: skipped
    host.add_scan("2026-03-13 08:00", "", 2);
    DeletionHistoryDialog d(nullptr, &host);
    // Two log rows and two scans; the number 7 in the history adds no row.
    ASSERT_EQ(d.table()->rowCount(), 4);
    // Newest first: the removal at 09:30:15 above the scan at 09:30.
    EXPECT_EQ(row_of(d, 0).action, "Quarantined");
    const Row scan = row_of(d, 1);
    // The label is the last part of the first root, with the closing slash ignored; the tooltip
    // lists both roots, one per line.
    EXPECT_EQ(scan.action, "Scan  ·  Pictures");
    EXPECT_EQ(scan.files, "12,345 walked");
    EXPECT_EQ(scan.freed, "—");
    EXPECT_EQ(scan.back, "—");
    EXPECT_EQ(scan.back_tip, tr("back_scan_tip"));
    EXPECT_EQ(scan.tip, "/home/me/Pictures/\n/mnt/e/Backup");
    EXPECT_EQ(scan.when, _log_stamp_text("2026-03-14 09:30"));
    // An action the table does not know shows its own word.
    EXPECT_EQ(row_of(d, 2).action, "shredded");
    // Without roots there is nothing to name, so the label is the bare word.
    EXPECT_EQ(row_of(d, 3).action, "Scan");
    // Sorting by When ascending puts the scan before the removal of the same minute.
    d.table()->sortItems(COL_WHEN, Qt::AscendingOrder);
    EXPECT_EQ(row_of(d, 2).action, "Scan  ·  Pictures");
    EXPECT_EQ(row_of(d, 3).action, "Quarantined");
    // The Way back cell still acts on its own row's record after sorting.
    EXPECT_EQ(d.way_back_at(3), WayBack::Restore);
    d._on_cell(3, COL_BACK);
    EXPECT_EQ(host.restores, 1);
}

TEST_F(DeletionHistory, AMissingOrUnreadableLogSaysSo) {
    // A scan alone does not fill the table: without a readable log the page shows its note and no
    // rows.
    host.add_scan("2026-03-14 09:30", "/a", 3);
    {
        DeletionHistoryDialog d(nullptr, &host);   // no log at all
        EXPECT_EQ(d.table()->rowCount(), 0);
        EXPECT_TRUE(d.empty_note()->isVisibleTo(&d));
        EXPECT_EQ(d.empty_note()->text(), tr("no_deletion_history"));
    }
    // Opening a folder as a file fails, which gives a read error whatever rights the test runs
    // with.
    ASSERT_TRUE(QDir().mkpath(plx_const::LOG_PATH()));   // a folder where the log should be
    DeletionHistoryDialog d(nullptr, &host);
    EXPECT_EQ(d.table()->rowCount(), 0);
    EXPECT_TRUE(d.empty_note()->text().startsWith("Could not read log: ")) << d.empty_note()->text().toStdString();
    QDir(plx_const::LOG_PATH()).removeRecursively();
}

TEST_F(DeletionHistory, TheCutNoteCountsTheLinesKeptAndTheGroupAtTheBorderStaysWhole) {
    // 4,010 lines; lines 5 to 12 form one group across the 4,000-line border.
    QByteArray log;
    for (int i = 1; i <= 4010; ++i) {
        const QByteArray token = (i >= 5 && i <= 12) ? QByteArray("border") : "b" + QByteArray::number(i);
        log += log_line("2026-03-14 09:00:00", "recycled", token, 1, "", "/p/" + QByteArray::number(i));
    }
    write_log(log);
    DeletionHistoryDialog d(nullptr, &host);
    ASSERT_TRUE(d.cut_note()->isVisibleTo(&d));
    EXPECT_EQ(d.cut_note()->text(), "Showing the newest 4,006 of 4,010 records — Open log for the rest.");
    EXPECT_EQ(d.table()->rowCount(), 1 + 4010 - 12);
}

TEST_F(DeletionHistory, OpenLogHandsTheLogToTheDesktopAndWithoutAWindowWaysBackDoNothing) {
    struct Recorder final : DesktopOpener {
        QList<QUrl> urls;
        // Notes the address and reports success, so no program is started on the machine that runs
        // the tests.
        bool open_url(const QUrl& url) override {
            urls << url;
            return true;
        }
    } desktop;
    // Declared after the recorder, so it goes first and the opener in use does not point to a
    // destroyed object.
    ScopedDesktopOpener scope(&desktop);
    write_log(log_group("2026-03-14 10:00:00", "quarantined", "q", 1));
    quarantine_waits({QStringLiteral("/photos/q/IMG_0.jpg")});
    // Built without a host: the log and the quarantine are still read, but there is no window to
    // act through.
    DeletionHistoryDialog d;
    d.open_log_button()->click();
    ASSERT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(desktop.urls[0].toLocalFile(), plx_const::LOG_PATH());
    EXPECT_EQ(d.way_back_at(0), WayBack::Restore);
    d._on_cell(0, COL_BACK);   // no window to restore through: nothing happens
    // The click must leave the table as it was, with no current row.
    EXPECT_EQ(d.table()->currentRow(), -1);
}

// ---- The history window ------------------------------------------------------------------------

namespace {

QStringList rows_of(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

class HistoryWindow : public plx_test::HistoryFixture {};

}  // namespace

TEST_F(HistoryWindow, TheUndoPageListsUndoableNewestFirstThenRedoable) {
    // The numbers are the count of files and the bytes of each; `undone` takes the default of
    // 1000, hence 2000 in its heading.
    const BatchPtr older = batch_of("old", 1, 2048), newer = batch_of("new", 10, 1024), undone = batch_of("gone", 2);
    host.push(older);
    host.push(newer);
    host.stacks.redo_stack().push_back(undone);
    UndoHistoryDialog page(host.stacks.undo_stack(), host.stacks.redo_stack());
    const QStringList rows = rows_of(page.list());
    // A batch shows at most six names and then the rest as a count: 10 files give six lines and "4
    // more".
    const QStringList expected{
        "[UNDOABLE]  10 files  ·  " + plx_const::human_size(10 * 1024),
        "      IMG_0.jpg", "      IMG_1.jpg", "      IMG_2.jpg", "      IMG_3.jpg", "      IMG_4.jpg", "      IMG_5.jpg",
        "      … and 4 more",
        // One entry still reads "{n} files": the base text for every count.
        "[UNDOABLE]  1 files  ·  " + plx_const::human_size(2048),
        "      IMG_0.jpg",
        "[REDOABLE]  2 files  ·  " + plx_const::human_size(2000),
        "      IMG_0.jpg", "      IMG_1.jpg",
    };
    EXPECT_EQ(rows, expected);

    // With both stacks empty the list holds one line of text, whose missing flags keep it from
    // being selected.
    page.refresh({}, {});
    ASSERT_EQ(page.list()->count(), 1);
    EXPECT_EQ(page.list()->item(0)->text(), "Nothing to undo or redo yet.");
    EXPECT_EQ(page.list()->item(0)->flags(), Qt::NoItemFlags);
}

TEST_F(HistoryWindow, BatchSizesComeFromTheBatchRecords) {
    // A copy out: created files only, no recorded sizes.
    auto copies = std::make_shared<DeleteBatch>(std::vector<BatchEntry>{{std::nullopt, "/out/a.jpg"}, {std::nullopt, "/out/b.jpg"}});
    UndoHistoryDialog page({copies}, {});
    EXPECT_EQ(rows_of(page.list()),
              (QStringList{"[UNDOABLE]  2 files  ·  " + plx_const::human_size(0), "      a.jpg", "      b.jpg"}));
    EXPECT_EQ(plx_const::human_size(0), "0 B");

    // Verified size first, else bytes charged for the destination, else for the source; negatives count 0.
    DeleteBatch b(std::vector<BatchEntry>{{"/s/1", "/d/1"}, {"/s/2", "/d/2"}, {"/s/3", std::nullopt}, {"/s/4", "/d/4"}});
    b.verify.insert(plx_const::normpath_key("/s/1"), {100, 0});
    // A verified size of 0 does not count as known, so this entry falls through to the 20 bytes
    // charged for its destination.
    b.verify.insert(plx_const::normpath_key("/s/2"), {0, 0});
    b.charged_by_dst.insert("/d/2", 20);
    // With no destination, the charge is looked up under the source path, although the map is
    // named for the destination.
    b.charged_by_dst.insert("/s/3", 3);
    b.verify.insert(plx_const::normpath_key("/s/4"), {-50, 0});
    b.charged_by_dst.insert("/d/4", -7);
    // The entries add 100, 20, 3 and 0; the last has -50 and -7, neither of which may lower the
    // total.
    EXPECT_EQ(batch_bytes(b), 123);
}

TEST_F(HistoryWindow, TheScanPageShowsRecordsNewestFirstAndClearEmptiesTheWindowsList) {
    host.add_scan("2026-03-13 08:00", "/home/me/Old", 10, 1, 1, 2.0);
    // The duration is text instead of a number and has to read as 0 without spoiling the rest of
    // the row.
    host.add_scan("2026-03-14 09:30", "/home/me/Pictures ; /mnt/e/Backup/Photos 2019", 12345, 67, 8, plx_json::Value("x"));
    // A record with nothing but its time still gets a row, with a dash for the folder and zeros
    // for the counts.
    plx_json::Object bare;
    bare.insert(QStringLiteral("timestamp"), QStringLiteral("2026-03-15 07:00"));
    host.history.push_back(std::move(bare));
    ScanHistoryDialog page(host.history);
    const QStringList rows = rows_of(page.list());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], _log_stamp_text("2026-03-15 07:00") + "  ·  —  ·  0 files  ·  0 dupes / 0 sets  ·  " +
                           plx_const::_fmt_eta(0));
    // The name here comes from the last root, while the scan rows of the deletion page take theirs
    // from the first.
    EXPECT_EQ(rows[1], _log_stamp_text("2026-03-14 09:30") +
                           "  ·  Photos 2019  ·  12,345 files  ·  67 dupes / 8 sets  ·  " + plx_const::_fmt_eta(0));
    EXPECT_TRUE(rows[2].contains("  ·  Old  ·  10 files  ·  1 dupes / 1 sets  ·  " + plx_const::_fmt_eta(2.0)));

    page.clear_button()->click();
    // The page works on the host's own list, so clearing it empties that list and not a copy.
    EXPECT_TRUE(host.history.empty());
    EXPECT_EQ(page.list()->item(0)->text(), "No scan history yet — run a scan first.");
    // Opened again before any save: still empty, the window's own list was emptied.
    HistoryDialog again(&host);
    EXPECT_EQ(again.scan_page()->list()->count(), 1);
    EXPECT_EQ(again.scan_page()->list()->item(0)->flags(), Qt::NoItemFlags);
}

TEST_F(HistoryWindow, AnUndoOnTheDeletionPageShowsOnTheUndoPageWhenItIsShownAgain) {
    write_log(log_group("2026-03-14 10:00:00", "quarantined", "b7", 3));
    // The batch in the log is also the newest on the undo stack, so its row offers Undo instead of
    // Restore.
    host.push(batch_of("b7", 3));
    host.add_scan("2026-03-14 09:00", "/a", 5);
    HistoryDialog w(&host);
    ASSERT_EQ(w.tabs()->count(), 3);
    EXPECT_EQ(w.tabs()->tabText(0), "Undo / redo history");
    EXPECT_EQ(w.tabs()->tabText(1), "Deletion history");
    EXPECT_EQ(w.tabs()->tabText(2), "Scan history");
    // Embedded: the pages' own Close buttons hidden, one Close under the tabs.
    for (QPushButton* close : {w.undo_page()->_page_close_btn(), w.deletion_page()->_page_close_btn(),
                               w.scan_page()->_page_close_btn()})
        EXPECT_FALSE(close->isVisibleTo(&w));
    EXPECT_EQ(w.deletion_page()->layout()->contentsMargins(), QMargins(2, 8, 2, 0));
    EXPECT_EQ(w.deletion_page()->table()->rowCount(), 2);   // the batch and the scan
    EXPECT_TRUE(rows_of(w.undo_page()->list())[0].startsWith("[UNDOABLE]"));

    w.tabs()->setCurrentIndex(1);
    const int row = find_row(*w.deletion_page(), "Quarantined");
    EXPECT_EQ(w.deletion_page()->way_back_at(row), WayBack::Undo);
    // The undo goes through the host, which moves the batch from the undo stack to the redo stack.
    // The other page is hidden at this point.
    w.deletion_page()->_on_cell(row, COL_BACK);
    // Coming back to the undo page makes it read the stacks again; without that it would still
    // list the batch as undoable.
    w.tabs()->setCurrentIndex(0);
    EXPECT_TRUE(rows_of(w.undo_page()->list())[0].startsWith("[REDOABLE]  3 files"));

    // Clearing the scan page keeps the deletion page's scan row built at opening.
    w.scan_page()->_clear();
    EXPECT_EQ(w.deletion_page()->table()->rowCount(), 2);

    // The pages have button boxes of their own, so the next checks make sure that the one found is
    // visible, which the embedded ones are not.
    auto* box = w.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisibleTo(&w));
    box->button(QDialogButtonBox::Close)->click();
    // A Close button has the reject role in Qt, so the window ends as rejected, not accepted.
    EXPECT_EQ(w.result(), QDialog::Rejected);
}
