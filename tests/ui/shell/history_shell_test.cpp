// The history window and the quarantine restore opened from the real
// window: the window's own scan history and stacks, the removal flags while
// files move back, and a close asked for meanwhile.

#include "shell_fixture.h"

#include "support/temp_tree.h"
#include "ui/removal/deletion_history.h"
#include "ui/removal/history_window.h"
#include "ui/removal/quarantine_restore.h"
#include "ui/services/removal.h"
#include "ui/services/removal_test_support.h"
#include "ui/services/restore.h"
#include "ui/shell/removal_bridge.h"

#include <QApplication>
#include <QListWidget>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>

using plx_test::ShellTest;

namespace {

// Drives the history dialog and the quarantine restore through a real main window, with reduced
// motion on and a removal sandbox and temp tree for the files. The first test acts inside the
// modal dialog from a timer queued before the dialog opens. The restore tests first move files to
// the quarantine, then replace the restore's dialog and pump seams, so that a check or a close
// happens in the middle of the run. The window's state is read again after the call returns, which
// separates what held meanwhile from what remains.
class HistoryShell : public ShellTest {
protected:
    plx_test::RemovalSandbox sandbox;
    plx_test::TempTree tree;
    std::unique_ptr<plx_ui::MainWindow> w;

    void SetUp() override {
        ShellTest::SetUp();
        QDir().mkpath(sandbox.data_home());
        plx_ui::REDUCE_MOTION().set(true);
        w = window();
        w->show();
    }
    void TearDown() override {
        w->close();
        // The window is destroyed before the base fixture is torn down, and before the sandbox and
        // the tree, which live as long as the fixture object.
        w.reset();
        ShellTest::TearDown();
    }
    plx_ui::QuarantineRestore& restore() { return w->removal_bridge().restore(); }
};

}  // namespace

TEST_F(HistoryShell, TheHistoryWindowReadsAndClearsTheWindowsOwnScanHistory) {
    plx_json::Object rec;
    rec.insert(QStringLiteral("timestamp"), QStringLiteral("2026-03-14 09:30"));
    rec.insert(QStringLiteral("folder"), QStringLiteral("/home/me/Pictures"));
    w->lists.scan_history.push_back(std::move(rec));
    // Both counts stay at -1 if the timer finds no history dialog, so the checks below fail rather
    // than pass on a zero.
    int scan_rows = -1, deletion_rows = -1;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<plx_ui::HistoryDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        scan_rows = d->scan_page()->list()->count();
        deletion_rows = d->deletion_page()->table()->rowCount();
        d->scan_page()->_clear();
        d->reject();
    });
    w->_show_history();
    EXPECT_EQ(scan_rows, 1);
    EXPECT_EQ(deletion_rows, 0);   // no deletion log yet: no rows at all
    EXPECT_TRUE(w->lists.scan_history.empty());
}

TEST_F(HistoryShell, TheRestoreHoldsTheRemovalFlagsWhileFilesMoveBack) {
    const QString origin = tree.write("album/a.jpg", "the photo");
    ASSERT_TRUE(plx_ui::move_to_trash(origin, true).ok());
    restore().seams().run_dialog = [](QDialog*) { return int(QDialog::Accepted); };
    bool busy = false;
    restore().seams().pump = [&] { busy = w->_removal_in_progress(); };
    w->_restore_quarantined();
    EXPECT_TRUE(busy);
    EXPECT_FALSE(w->_removal_in_progress());
    EXPECT_EQ(plx_test::TempTree::read(origin), "the photo");
    EXPECT_TRUE(plx_ui::quarantined_files().empty());
}

TEST_F(HistoryShell, ACloseDuringTheRestoreStopsItAndWaitsForItsEnd) {
    const QString a = tree.write("album/a.jpg", "a"), b = tree.write("album/b.jpg", "b");
    ASSERT_TRUE(plx_ui::move_to_trash(a, true).ok());
    ASSERT_TRUE(plx_ui::move_to_trash(b, true).ok());
    restore().seams().run_dialog = [](QDialog*) { return int(QDialog::Accepted); };
    bool open_after_close = false;
    // The pump can be called more than once. After a close that left the window visible, later
    // calls do nothing.
    restore().seams().pump = [&] {
        if (open_after_close) return;
        w->close();
        open_after_close = w->isVisible();
    };
    w->_restore_quarantined();
    EXPECT_TRUE(open_after_close);
    EXPECT_EQ(restore().last_run().outcome.restored.size(), 0);   // Stop before the first file
    EXPECT_EQ(plx_ui::quarantined_files().size(), 2u);
    EXPECT_TRUE(w->removal_bridge().close_when_idle().isEmpty());   // handed on to run when idle
}
