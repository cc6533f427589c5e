// Saved scans in the real window: a saved scan opened from its recent entry
// replaces the results and renders them page by page, and the crash offer
// with nothing saved leaves its reassurance in the warnings strip.

#include "shell_fixture.h"

#include "pipeline/scan_worker.h"
#include "store/saved_results.h"
#include "support/temp_tree.h"
#include "ui/automation/saved_scans.h"
#include "ui/review/render.h"
#include "ui/shell/notices.h"

#include "ui/services/settings_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

using plx_test::ShellTest;

namespace {

// Answers the crash offer's box with its restore button and notes every box.
class CrashAsker final : public plx_ui::Asker {
public:
    QMessageBox::StandardButton ask(QWidget*, const plx_ui::AskRequest& request) override {
        boxes.push_back(request);
        return request.title == "Quobrix didn’t close properly last time" ? QMessageBox::Ok : QMessageBox::NoButton;
    }
    std::vector<plx_ui::AskRequest> boxes;
};

// Runs `open` and answers the file dialog it opens with `answer` typed into
// its name field (empty: cancels it); false when no dialog showed.
bool answer_file_dialog(const std::function<void()>& open, const QString& answer, QString* offered = nullptr) {
    struct State {
        bool waiting = true, seen = false;
        QString offered;
    };
    const auto state = std::make_shared<State>();
    const auto look = std::make_shared<std::function<void()>>();
    *look = [state, answer, weak = std::weak_ptr<std::function<void()>>(look)] {
        if (!state->waiting) return;
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (const auto again = weak.lock()) QTimer::singleShot(20, *again);
            return;
        }
        state->seen = true;
        state->waiting = false;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name) state->offered = name->text();
        if (answer.isEmpty() || !name) {
            dialog->reject();
            return;
        }
        name->setText(answer);
        static_cast<QDialog*>(dialog)->accept();
    };
    QTimer::singleShot(0, *look);
    open();
    state->waiting = false;
    if (offered) *offered = state->offered;
    return state->seen;
}

plx_models::PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 7, .width = 2, .height = 3, .mtime = 1.5});
}

}  // namespace

TEST_F(ShellTest, ARecentSavedScanOpensIntoTheWindow) {
    plx_test::TempTree tree;
    const QString path = tree.path("trip.plxscan");
    plx_models::ScanResult sets;
    plx_persist::DigestMap md5s;
    for (int i = 0; i < 3; ++i) {
        const QString a = QStringLiteral("/p/%1a").arg(i), b = QStringLiteral("/p/%1b").arg(i);
        sets.push_back(plx_models::PhotoSet::plain({rec(a), rec(b)}));
        md5s.insert(a, *plx_const::Digest::from_hex(QString(32, QChar(char16_t(u'a' + i)))));
        md5s.insert(b, *plx_const::Digest::from_hex(QString(32, QChar(char16_t(u'a' + i)))));
    }
    ASSERT_TRUE(plx_persist::save_results(sets, {.path = path, .md5s = &md5s}));

    const auto w = window();
    w->show();
    w->lists.saved_scans = {path};
    w->_build_more_menu();
    ASSERT_EQ(w->top._recent_scans_menu->actions().size(), 1);
    // Opened from the menu, the question comes first: answer it through a
    // path given without it instead.
    w->_load_results_action(path, false);
    ASSERT_EQ(w->results.current_groups->size(), 3u);
    EXPECT_EQ(w->results.current_groups, w->results._dup_groups);
    EXPECT_FALSE(w->results.current_groups->front()->is_related);   // proved by its digests
    EXPECT_EQ(w->results.scanned_md5->size(), 6u);
    EXPECT_EQ(w->lists.saved_scans, QStringList{path});
    EXPECT_EQ(w->top.hero_label->text(), "recoverable  ·  3 duplicates (loaded from disk)");
    const QDeadlineTimer deadline(20000);
    while (w->render_controller().live_cards().size() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents();
    EXPECT_EQ(w->render_controller().live_cards().size(), 3u);
    EXPECT_FALSE(w->_saved_scan_loading());
    EXPECT_FALSE(w->watch._watch_baseline_pending);

    // A scan saved before it ended is no baseline for the folder watch.
    const QString partial = tree.path("partial.plxscan");
    ASSERT_TRUE(plx_persist::save_results(sets, {.path = partial, .complete = false, .md5s = &md5s}));
    w->_load_results_action(partial, false);
    ASSERT_EQ(w->results.current_groups->size(), 3u);
    EXPECT_FALSE(w->results._scan_was_complete);
    EXPECT_TRUE(w->watch._watch_baseline_pending);
}

TEST_F(ShellTest, TheCrashOfferWithNothingSavedReassuresInTheWarningsStrip) {
    plx_test::TempTree tree;
    plx_ui::MainWindowSeams s = seams();
    s.saved_scans = [&](plx_ui::SavedScansSeams& saved) { saved.deletion_log = tree.path("no log"); };
    const auto w = window(s);
    w->look._last_exit_clean = false;
    w->lists.saved_scans.clear();
    QFile::remove(plx_const::RESULTS_PATH());
    w->_offer_crash_recovery();
    EXPECT_EQ(w->notices().warnings().texts(),
              QStringList{"The crash removed nothing. Anything you deleted before it is still in the Recycle Bin."});
}

TEST_F(ShellTest, ASavedScanIsOfferedAfterACrashButNotAfterAQuit) {
    plx_test::TempTree tree;
    const QString log = tree.path("deletions.log");
    plx_ui::MainWindowSeams s = seams();
    s.saved_scans = [&](plx_ui::SavedScansSeams& saved) { saved.deletion_log = log; };
    const QString path = tree.path("trip.plxscan");
    {
        const auto w = window(s);
        plx_models::ScanResult sets;
        auto* worker = new plx_workers::ScanWorker(plx_workers::ScanOptions{}, {}, {}, w.get());
        for (int i = 0; i < 2; ++i) {
            sets.push_back(plx_models::PhotoSet::plain({rec(QStringLiteral("/p/%1a").arg(i)), rec(QStringLiteral("/p/%1b").arg(i))}));
            worker->scan_infos.insert(worker->scan_infos.end(), sets.back().begin(), sets.back().end());
        }
        w->scan.worker = worker;
        w->_apply_scan_result(sets);
        ASSERT_TRUE(answer_file_dialog([&] { w->_save_results_action(); }, path));
        ASSERT_TRUE(QFileInfo::exists(path));
        // Written with the save, not at the close: the window is still open.
        const plx_json::Object settings = plx_ui::load_config();
        const plx_json::Value* listed = settings.find(u"saved_scans");
        ASSERT_TRUE(listed && listed->is_array());
        ASSERT_EQ(listed->as_array().size(), 1u);
        EXPECT_EQ(listed->as_array().front().as_string(), path);
    }
    // The run above ends without its close, as a crash would; its mark names
    // a process that is gone. Its last removal went to the bin and was undone.
    write_file(plx_const::RUNNING_MARK_PATH(), "4194303\n2026-03-04 09:15\n");
    write_file(log, "2026-03-04 09:20:00\trecycled\t20260304T092000-1\t7\t1\t/p/0b\n"
                    "2026-03-04 09:21:00\trestored\t20260304T092000-1:undo\t-1\t\t/p/0b\n");
    CrashAsker asker;
    s.asker = &asker;
    {
        const auto w = window(s);
        EXPECT_FALSE(w->look._last_exit_clean);
        w->_offer_crash_recovery();
        ASSERT_EQ(asker.boxes.size(), 1u);
        EXPECT_EQ(asker.boxes[0].text,
                  "The crash removed nothing. Anything you deleted before it is still in the Recycle Bin.");
        EXPECT_TRUE(asker.boxes[0].informative.startsWith("Your last saved scan is still here ("));
        EXPECT_EQ(w->results.current_groups->size(), 2u);
        w->close();
    }
    // After a clean close nothing is offered: the saved scan waits in the recent list.
    asker.boxes.clear();
    const auto w = window(s);
    EXPECT_TRUE(w->look._last_exit_clean);
    w->_offer_crash_recovery();
    EXPECT_TRUE(asker.boxes.empty());
    EXPECT_TRUE(w->results.current_groups->empty());
    EXPECT_EQ(w->lists.saved_scans, QStringList{path});
}

TEST_F(ShellTest, TheOpenDialogOfAFreshAccountPutsNoNameInItsField) {
    plx_test::TempTree tree;
    plx_ui::MainWindowSeams s = seams();
    const QString documents = tree.path("Documents");   // never made
    s.saved_scans = [&](plx_ui::SavedScansSeams& saved) { saved.documents_dir = [documents] { return documents; }; };
    const auto w = window(s);
    w->lists.saved_scans.clear();
    QFile::remove(plx_const::RESULTS_PATH());
    QString offered = QStringLiteral("(not read)");
    ASSERT_TRUE(answer_file_dialog([&] { w->_load_results_action(); }, {}, &offered));
    EXPECT_EQ(offered, "");
}
