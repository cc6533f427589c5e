// Saved scans from the window's side: the round trip through a file in a
// temporary data home, the names and the recent list, the loader thread at
// its threshold, the refusals, the demotion of loaded sets, a cancelled
// confirmation, failed saves, and the offer after an unclean exit.

#include "saved_scans_support.h"

#include "core/data_home.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "store/saved_results_support.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/log_capture.h"
#include "ui/services/safe_text.h"
#include "ui/services/ui_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;
using plx_models::ScanResult;
using plx_test::FakeSavedWindow;

namespace {

// Dimensions and time are the same for all records and no hashes are filled in. Sets built from
// them can therefore be proved only by digests, an AI record or a scripted pair test.
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 2, .height = 3, .mtime = 1.5});
}
SetPtr plain_of(std::initializer_list<QString> paths, std::int64_t size = 100) {
    PhotoList members;
    for (const QString& p : paths) members.push_back(rec(p, size));
    return std::make_shared<const PhotoSet>(PhotoSet::plain(std::move(members)));
}
// Repeats one character to the 32 that make up a digest in hex. It has to be a hex digit, since
// digest_of dereferences the parse result without looking at it.
QString hex_of(char c) { return QString(32, QChar::fromLatin1(c)); }
plx_const::Digest digest_of(char c) { return *plx_const::Digest::from_hex(hex_of(c)); }

QStringList paths_of(const PhotoSet& set) {
    QStringList out;
    for (const auto& m : set) out << m->path;
    return out;
}

// A scan on show: A (equal digests), B (found by the AI pass, no digests),
// R (a related group), one ruled-out set, an incomplete scan with hard links.
void show_scan(plx_ui::ResultModel& m, bool ai_ran = true) {
    const SetPtr a = plain_of({"/p/a1", "/p/a2"});
    const SetPtr b = plain_of({"/p/b1", "/p/b2"});
    const SetPtr r = std::make_shared<const PhotoSet>(
        PhotoSet::related({rec("/p/r1"), rec("/p/r2")}, QStringLiteral("burst"), QStringLiteral("Beach")));
    // Both fields share one list object, as they do after a load, so tests can compare the
    // pointers. A test that wants another view replaces current_groups alone.
    m.current_groups = m._dup_groups = make_set_list(std::vector<SetPtr>{a, b, r});
    m._ai_ran = ai_ran;
    // Holds the very same B as the list above, not an equal copy.
    m._ai_extra_groups = make_set_list(std::vector<SetPtr>{b});
    m._false_positive_sets = make_set_list(std::vector<SetPtr>{plain_of({"/p/f1", "/p/f2"})});
    m._scan_was_complete = false;
    m._scan_saw_hard_links = false;
    // Only A gets digests. B has none, so after a load it depends on the AI record: with it B
    // stays a plain set, without it B is tested and fails.
    m.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{"/p/a1", hex_of('a')}, {"/p/a2", hex_of('a')}});
}

// Each test gets its own temporary tree and controls built from seams(), which pin the clock, the
// documents folder and the deletion log. What the tests share is process-wide: the language, the
// state of the saved results module, and the results and notes files in the data home.
class SavedScansTest : public ::testing::Test {
protected:
    // Cleaning happens on both sides of a test. A results file left in the data home would be
    // picked up as the last saved scan once no listed file exists, and would change start folders
    // and crash offers.
    void SetUp() override {
        plx_i18n::set_language(QStringLiteral("en"));
        plx_persist::detail::reset_saved_results_state_for_tests();
        remove_home_files();
    }
    void TearDown() override {
        plx_persist::detail::reset_saved_results_state_for_tests();
        remove_home_files();
    }
    static void remove_home_files() {
        // Removing a file that is not there just returns false, so the result is ignored.
        for (const QString& p : {plx_const::RESULTS_PATH(), plx_const::NOTES_PATH()})
            for (const char* end : {"", ".bad", ".bad2"}) QFile::remove(p + end);
    }
    // Each call gives a new set of seams that a test can alter before it builds its control. The
    // deletion log is only named, not created, so by default the crash notice finds no log.
    SavedScansSeams seams() {
        SavedScansSeams s;
        s.now_local = [] { return QDateTime(QDate(2026, 3, 4), QTime(9, 15, 42)); };
        // Reads the member when called, so a test can move the documents folder after the control
        // has been built.
        s.documents_dir = [this] { return documents; };
        s.deletion_log = tree.path("deletions.log");
        return s;
    }
    // A failed assertion in here ends only this helper, not the calling test. The file is closed
    // when it goes out of scope, so the bytes are on disk when the caller goes on.
    void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Pumps the queued finish of loader threads.
    static void settle_threads() {
        // The count can fall only while events are processed, hence the loop. The 20 second limit
        // keeps a stuck thread from hanging the run; callers that care check the count afterwards.
        QElapsedTimer clock;
        clock.start();
        while (live_probe_count() > 0 && clock.elapsed() < 20000) QCoreApplication::processEvents();
    }
    // Must stay above documents, whose initialiser makes a folder in this tree.
    plx_test::TempTree tree;
    QString documents = tree.mkdir("Documents");
};

}  // namespace

// ---- Round trip ------------------------------------------------------------------------

TEST_F(SavedScansTest, SaveThenOpenBringsBackSetsFlagsDigestsRuledOutAiSetsAndNotes) {
    FakeSavedWindow first;
    SavedScans saver(first, seams());
    show_scan(first.model);
    first.notes._notes_store().insert(SavedNotes::_note_key("/p/a1"), "the blue one");
    // The answer has no extension, so the file is expected as trip.plxscan.
    first.picks = {tree.path("trip")};
    saver._save_results_action();
    const QString file = tree.path("trip.plxscan");
    ASSERT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(first.toasts, QStringList{"success: Results saved (3 sets)"});
    EXPECT_EQ(first.saved, QStringList{file});
    // The suggested name comes from the pinned clock: 09:15:42 becomes "09-15", without the
    // seconds.
    EXPECT_EQ(first.pick_starts, QStringList{documents + "/Quobrix scan 2026-03-04 09-15.plxscan"});

    FakeSavedWindow second;
    SavedScans opener(second, seams());
    // Digests already in the second window: one that disagrees with the file about /p/a1, and one
    // for a path the file does not know. They show below how the two lists are merged.
    second.model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{"/p/a1", hex_of('f')}, {"/p/y", hex_of('e')}});
    // The file carries a note for /p/a1 only, so this one proves that restoring notes adds to the
    // store and does not replace it.
    second.notes._notes_store().insert(SavedNotes::_note_key("/p/b1"), "mine");
    second.answers = {QMessageBox::Yes};
    opener._load_results_action(file);

    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_EQ(second.boxes[0].title, "Load saved results?");
    // Three counts A, B and R; the ruled-out set in the same file is not part of the number.
    EXPECT_EQ(second.boxes[0].text, "Load 3 duplicate sets from the last saved session?\nCurrent results will be replaced.");
    const ResultModel& m = second.model;
    ASSERT_EQ(m.current_groups->size(), 3u);
    EXPECT_EQ(m.current_groups, m._dup_groups);
    EXPECT_EQ(paths_of(*m.current_groups->at(0)), (QStringList{"/p/a1", "/p/a2"}));
    EXPECT_FALSE(m.current_groups->at(1)->is_related);   // the AI set is never demoted
    EXPECT_EQ(m.current_groups->at(2)->label, "burst");
    EXPECT_EQ(m.current_groups->at(2)->title, "Beach");
    EXPECT_FALSE(m._scan_was_complete);
    EXPECT_FALSE(m._scan_saw_hard_links);
    EXPECT_TRUE(m._ai_ran);
    ASSERT_EQ(m._ai_extra_groups->size(), 1u);
    // Compares pointers: the AI list must refer to the set that is on show, not to an equal copy
    // of it.
    EXPECT_EQ(m._ai_extra_groups->front(), m.current_groups->at(1));
    // Only R is a related group here. If B had been demoted on loading, it would be a related set
    // as well.
    ASSERT_EQ(m._related_snapshot->size(), 1u);
    EXPECT_FALSE(m._fp_record_missing);
    ASSERT_EQ(m._false_positive_sets->size(), 1u);
    EXPECT_EQ(m._false_positive_infos.size(), 2u);
    EXPECT_TRUE(m.scanned_infos->empty());
    // The order matters in this comparison. The file's digest replaces the one for /p/a1 in its
    // place, /p/y stays untouched, and /p/a2, which was new, goes to the end.
    EXPECT_EQ(*m.scanned_md5, (ResultModel::DigestList{{"/p/a1", hex_of('a')}, {"/p/y", hex_of('e')},
                                                       {"/p/a2", hex_of('a')}}));
    // The old results are taken down before anything else happens, and the settings are saved
    // last, after the new sets are shown.
    EXPECT_EQ(second.calls, (QStringList{"_take_down_results", "_sync_watch_baseline(1)", "_forget_strength_change",
                                         "_reset_view_and_marks", "_set_result_hero", "_show_loaded_sets",
                                         "_save_settings"}));
    EXPECT_EQ(second.hero_sub, "recoverable  ·  3 duplicates (loaded from disk)");
    EXPECT_EQ(second.toasts, QStringList{"success: Loaded 3 sets from disk"});
    EXPECT_EQ(second.saved, QStringList{file});

    // The notes come back once rendering has caught up; the store's own win.
    EXPECT_TRUE(second.given_notes.isEmpty());
    // Until this call the restored notes sit in the parked callback, which is why the cards had
    // been given none just above.
    second.run_after_render();
    EXPECT_EQ(second.notes._notes_store().value(SavedNotes::_note_key("/p/a1")), "the blue one");
    EXPECT_EQ(second.given_notes.value(SavedNotes::_note_key("/p/a1")), "the blue one");
    EXPECT_EQ(second.notes._notes_store().value(SavedNotes::_note_key("/p/b1")), "mine");
}

TEST_F(SavedScansTest, AFileWithoutAnAiRecordLoadsWithoutOneAndSavesWithoutOne) {
    FakeSavedWindow first;
    SavedScans saver(first, seams());
    show_scan(first.model, false);
    first.picks = {tree.path("no-ai.plxscan")};
    saver._save_results_action();

    FakeSavedWindow second;
    SavedScansSeams s = seams();
    std::vector<bool> ai_written;
    // Wraps the real save and notes whether an AI record was passed along, so the file is still
    // written as usual.
    s.save = [&](const ScanResult& sets, const plx_persist::SaveResultsOptions& o) {
        ai_written.push_back(o.ai_sets != nullptr);
        return plx_persist::save_results(sets, o);
    };
    SavedScans opener(second, s);
    // The second argument turns off the question. With it on, the empty answer queue would cancel
    // the load.
    opener._load_results_action(tree.path("no-ai.plxscan"), false);
    EXPECT_FALSE(second.model._ai_ran);
    EXPECT_TRUE(second.model._ai_extra_groups->empty());
    // With no AI record, B is tested like any set: no digests, no hashes.
    EXPECT_EQ(second.model.current_groups->at(1)->label, "unverified");
    second.picks = {tree.path("again.plxscan")};
    opener._save_results_action();
    // One entry, so exactly one save ran, and it carried no AI record: the absence survives
    // loading and saving again.
    EXPECT_EQ(ai_written, std::vector<bool>{false});
}

// ---- Names, places and the recent list ---------------------------------------------------

TEST_F(SavedScansTest, TheSaveDialogAddsTheExtensionOnlyWhenMissing) {
    const struct {
        const char* typed;
        const char* used;
    } rows[] = {{"/s/x", "/s/x.plxscan"}, {"/s/x.PLXSCAN", "/s/x.PLXSCAN"}, {"/s/x.plxscan", "/s/x.plxscan"},
                {"/s/x.pkl", "/s/x.pkl.plxscan"}};
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    for (const auto& row : rows) {
        // Each pass uses up its single answer, so the queue is empty after the loop and the next
        // request counts as cancelled. The rows show that case is ignored when looking for the
        // extension, that the typed spelling is kept, and that .pkl does not count as one.
        win.picks = {QString::fromUtf8(row.typed)};
        EXPECT_EQ(saved._ask_save_scan_path(), QString::fromUtf8(row.used)) << row.typed;
    }
    EXPECT_EQ(saved._ask_save_scan_path(), std::nullopt);   // cancelled
    EXPECT_EQ(SavedScans::_scan_file_filter(), "Quobrix scan (*.plxscan *.pkl)");
}

TEST_F(SavedScansTest, TheFolderFollowsTheNewestSaveWhoseFolderExists) {
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    EXPECT_EQ(saved._saved_scan_dir(), documents);
    const QString kept = tree.mkdir("kept");
    // The blank entry and the one in a missing folder are passed over. The third file does not
    // exist either, but its folder does, and that is enough for the place of the next save.
    win.saved = {"", tree.path("gone/a.plxscan"), kept + "/b.plxscan"};
    EXPECT_EQ(saved._saved_scan_dir(), kept);
    // Opening starts at the first entry that exists, else the data home's file.
    win.saved = {tree.path("gone/a.plxscan")};
    saved._ask_load_scan_path();
    // Now the data home has a results file. The list still names nothing that exists, so the
    // second dialog starts at this file and not in the documents folder.
    write(plx_const::RESULTS_PATH(), "x");
    saved._ask_load_scan_path();
    // A folder start ends in a separator: the dialog puts no name in its field.
    EXPECT_EQ(win.pick_starts, (QStringList{documents + "/", plx_const::RESULTS_PATH()}));
    EXPECT_EQ(saved._last_saved_scan(), plx_const::RESULTS_PATH());
    // Unlike the folder lookup, the last saved scan must be a file that exists, so it is written
    // before the list names it.
    write(kept + "/b.plxscan", "x");
    win.saved = {tree.path("gone/a.plxscan"), kept + "/b.plxscan"};
    EXPECT_EQ(saved._last_saved_scan(), kept + "/b.plxscan");
    // A missing folder gives way to the nearest one that exists.
    win.saved.clear();
    QFile::remove(plx_const::RESULTS_PATH());
    // The control sees the new value because the seam reads this member at each call. Only
    // Documents itself exists, so the dialog starts one level up.
    documents = tree.path("Documents/missing");
    win.pick_starts.clear();
    saved._ask_load_scan_path();
    EXPECT_EQ(win.pick_starts, QStringList{tree.path("Documents/")});
}

TEST_F(SavedScansTest, TheRecentListKeepsEightNewestFirstWithoutRepeats) {
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    // Nine entries into a list of eight: each goes to the front, so 9 leads, 2 is last and 1 has
    // dropped out.
    for (int i = 1; i <= 9; ++i) saved._remember_saved_scan(QStringLiteral("/s/%1.plxscan").arg(i));
    EXPECT_EQ(win.saved.size(), RECENT_SAVED_MAX);
    EXPECT_EQ(win.saved.front(), "/s/9.plxscan");
    EXPECT_EQ(win.saved.back(), "/s/2.plxscan");   // the first one went
    saved._remember_saved_scan("/s/5.plxscan");
    EXPECT_EQ(win.saved.front(), "/s/5.plxscan");
    EXPECT_EQ(win.saved.count("/s/5.plxscan"), 1);
    EXPECT_EQ(win.saved.size(), RECENT_SAVED_MAX);
    // The key treats both spellings as one file, so the older entry is replaced and the size stays
    // the same, but the newer spelling is what the list shows.
    saved._remember_saved_scan("/s/./5.plxscan");   // the same file by its path key
    EXPECT_EQ(win.saved.front(), "/s/./5.plxscan");
    EXPECT_EQ(win.saved.size(), RECENT_SAVED_MAX);
    // Names that differ only in case are two files on this system.
    saved._remember_saved_scan("/s/CASE.plxscan");
    saved._remember_saved_scan("/s/case.plxscan");
    EXPECT_EQ(win.saved.mid(0, 2), (QStringList{"/s/case.plxscan", "/s/CASE.plxscan"}));
    // An empty path is ignored; the front entry stays where it was.
    saved._remember_saved_scan("");
    EXPECT_EQ(win.saved.front(), "/s/case.plxscan");
}

TEST_F(SavedScansTest, TheRecentMenuListsFileNamesWithPlainFolderTips) {
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    saved._fill_recent_scans_menu();   // no menu: nothing happens
    QMenu menu;
    win.menu = &menu;
    // A list with nothing but blank entries counts as empty, so the menu is disabled and not shown
    // with a blank line.
    win.saved = {""};
    saved._fill_recent_scans_menu();
    EXPECT_FALSE(menu.menuAction()->isEnabled());
    EXPECT_TRUE(menu.actions().isEmpty());
    win.saved = {"/saves/<b>bold</b>/trip & more.plxscan", "", "/saves/b.plxscan"};
    saved._fill_recent_scans_menu();
    EXPECT_TRUE(menu.menuAction()->isEnabled());
    EXPECT_TRUE(menu.toolTipsVisible());
    ASSERT_EQ(menu.actions().size(), 2);
    // Qt reads a single ampersand in an action's text as a shortcut marker and hides it; doubling
    // it shows the character.
    EXPECT_EQ(menu.actions()[0]->text(), "trip && more.plxscan");
    // Qt may render a tool tip that looks like markup as rich text. A folder name is free text, so
    // it has to be made plain first or its tags would vanish from the tip.
    EXPECT_EQ(menu.actions()[0]->toolTip(), _as_plain("/saves/<b>bold</b>"));
    // An entry opens its file: here its folder is not there.
    menu.actions()[1]->trigger();
    EXPECT_EQ(win.toasts, QStringList{"warning: /saves is not reachable right now — the saved scan is kept in the "
                                      "list; try again when the drive or share is back."});
}

// ---- The loader thread -------------------------------------------------------------------

TEST_F(SavedScansTest, LargeFilesAreReadOffTheGuiThreadBehindAWindowModalBusyDialog) {
    const struct {
        const char* name;
        long long size;
        bool off_thread;
    } rows[] = {{"one byte below", LOAD_OFF_THREAD_BYTES - 1, false}, {"at the threshold", LOAD_OFF_THREAD_BYTES, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSavedWindow win;
        win.show();
        const QString path = tree.path(QString::fromLatin1(row.name));
        // Only the size counts here: the reader is replaced below, so the content is never parsed.
        write(path, QByteArray(row.size, 'x'));
        SavedScansSeams s = seams();
        // Set by whichever thread runs the reader, and compared only after the load call has
        // returned.
        QThread* read_on = nullptr;
        s.read = [&](const QString&) {
            read_on = QThread::currentThread();
            return LoadedScan{};
        };
        // The busy callback needs the control, but the control is built from the seams that hold
        // the callback. The pointer is filled in between construction and the first load.
        SavedScans* control = nullptr;
        int dialogs = 0;
        s.on_busy_dialog = [&](QProgressDialog* dialog) {
            ++dialogs;
            EXPECT_EQ(dialog->windowTitle(), "Load saved results?");
            EXPECT_EQ(dialog->labelText(), "Loading a saved scan (8.0 MB)…");
            EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
            // With a maximum of 0, Qt shows a moving busy bar instead of a percentage.
            EXPECT_EQ(dialog->maximum(), 0);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(live_probe_count(), 1);
            // Nothing that changes results runs meanwhile.
            EXPECT_TRUE(control->loading());
            // These two calls come from inside the running load, as a click during the busy dialog
            // could. Both must be turned away, which accounts for the two equal toasts expected
            // before the final one.
            control->_save_results_action();
            control->_load_results_action(path);
        };
        SavedScans saved(win, s);
        control = &saved;
        saved._load_results_action(path);
        // Below the threshold the reader runs on this thread, so the comparison is false and no
        // dialog appears; at exactly the threshold both change.
        EXPECT_EQ(read_on != QThread::currentThread(), row.off_thread);
        EXPECT_EQ(dialogs, row.off_thread ? 1 : 0);
        EXPECT_FALSE(saved.loading());
        const QStringList refused = row.off_thread ? QStringList{"info: A scan is already running",
                                                                 "info: A scan is already running"}
                                                   : QStringList{};
        // An empty LoadedScan has no groups and ends in the same toast on either path, after any
        // refusals.
        EXPECT_EQ(win.toasts, refused + QStringList{"info: No saved results found"});
        EXPECT_TRUE(win.picks.empty());
        // The load call can return while the loader thread's finish is still queued, so it is
        // pumped here before the count is checked and the window goes away.
        settle_threads();
        EXPECT_EQ(live_probe_count(), 0);
    }
}

TEST_F(SavedScansTest, AReaderThatThrowsOffThreadEndsAsNoResults) {
    FakeSavedWindow win;
    const QString path = tree.path("big");
    write(path, QByteArray(LOAD_OFF_THREAD_BYTES, 'x'));
    SavedScansSeams s = seams();
    // The return type must be spelt out: a lambda that only throws would otherwise return void and
    // not fit the seam.
    s.read = [](const QString&) -> LoadedScan { throw std::runtime_error("boom"); };
    SavedScans saved(win, s);
    plx_test::LogCapture log;
    saved._load_results_action(path);
    EXPECT_EQ(win.toasts, QStringList{"info: No saved results found"});
    // The user sees the same toast as for a file without sets, so the log is the one place where
    // the failure can be told apart.
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join('\n').contains("saved scan could not be read off-thread"));
    settle_threads();
}

// ---- Refusals ----------------------------------------------------------------------------

TEST_F(SavedScansTest, RefusedFilesToastAndLeaveTheResultsAlone) {
    const QString other_account = tree.path("other.plxscan");
    {
        // The fake protector is in force only inside this block. The file is written under it and
        // later read without it, which is how a file from another account is played.
        plx_test::ScopedFakeProtector fake;
        ASSERT_TRUE(plx_persist::save_results({PhotoSet::plain({rec("/q/1"), rec("/q/2")})}, {.path = other_account}));
    }
    write(tree.path("newer.plxscan"), R"({"version": 6, "groups": []})");
    write(tree.path("damaged.plxscan"), R"({"version": 5, "groups": [{"label": null, "items": [{"path": 1}]}]})");
    write(tree.path("truncated.plxscan"), R"({"version": 5, "groups": [{"lab)");
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end.
    write(tree.path("foreign.plxscan"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    write(tree.path("empty.plxscan"), R"({"version": 5, "groups": []})");
    // The path exists but is a folder, so checking for existence alone is not enough to accept it.
    tree.mkdir("folder.plxscan");
    // Here the parent folder is missing, while for the deleted file below only the file is. The
    // first may come back with its drive, so its entry is kept; the second loses its entry.
    const QString no_folder = tree.path("unplugged/scan.plxscan");
    const QString deleted = tree.path("deleted.plxscan");
    const QString none = "info: No saved results found";
    const struct {
        QString path;
        QString toast;
    } rows[] = {
        {other_account, "warning: This saved scan can only be opened by the Windows account that saved it — it was "
                        "written on another account or another PC."},
        {tree.path("newer.plxscan"), "warning: This saved scan was written by a newer version of Quobrix — update to "
                                     "open it. The file is left untouched."},
        {deleted, "warning: That saved scan is no longer at " + tree.root() + " — it was moved or deleted."},
        {no_folder, "warning: " + tree.path("unplugged") + " is not reachable right now — the saved scan is kept in "
                                                          "the list; try again when the drive or share is back."},
        {tree.path("damaged.plxscan"), none},
        {tree.path("truncated.plxscan"), none},
        {tree.path("foreign.plxscan"), none},
        {tree.path("empty.plxscan"), none},
        {tree.path("folder.plxscan"), none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        FakeSavedWindow win;
        show_scan(win.model);
        // Kept to compare pointers later: a refused file must leave the same list object in place,
        // not an equal one.
        const SetListPtr shown = win.model.current_groups;
        // The same file spelt another way counts as the same entry.
        const QFileInfo info(row.path);
        win.saved = {row.path, "/other.plxscan", info.path() + "/./" + info.fileName()};
        const QStringList listed = win.saved;
        SavedScans saved(win, seams());
        saved._load_results_action(row.path);
        EXPECT_EQ(win.toasts, QStringList{row.toast});
        EXPECT_EQ(win.model.current_groups, shown);
        EXPECT_FALSE(win.model._scan_was_complete);
        EXPECT_TRUE(win.calls.isEmpty());
        EXPECT_TRUE(win.boxes.empty());
        // Only a file that is gone from a folder that is there leaves the list.
        EXPECT_EQ(win.saved, row.path == deleted ? QStringList{"/other.plxscan"} : listed);
    }
}

TEST_F(SavedScansTest, SavingAndOpeningWaitWhileResultsAreMoving) {
    FakeSavedWindow win;
    show_scan(win.model);
    win.busy = true;
    SavedScans saved(win, seams());
    saved._save_results_action();
    saved._load_results_action();
    // One refusal for each action, and no picker was opened: the busy check comes before any path
    // is asked for.
    EXPECT_EQ(win.toasts, (QStringList{"info: A scan is already running", "info: A scan is already running"}));
    EXPECT_TRUE(win.pick_starts.isEmpty());

    // A scan that starts while the question is open stops the open there.
    FakeSavedWindow first;
    SavedScans saver(first, seams());
    show_scan(first.model);
    first.picks = {tree.path("s.plxscan")};
    saver._save_results_action();
    FakeSavedWindow late;
    late.answers = {QMessageBox::Yes};
    // The window is idle when the load starts and busy by the time Yes comes back. The state
    // therefore has to be checked a second time after the question, or the load would replace
    // results under a running scan.
    late.busy_after_box = true;
    late.picks = {tree.path("s.plxscan")};
    SavedScans opener(late, seams());
    opener._load_results_action();
    // The question was put once, so the load got past the first check, and the empty call list
    // shows that it stopped before the first replacement step.
    EXPECT_EQ(late.boxes.size(), 1u);
    EXPECT_TRUE(late.calls.isEmpty());
    EXPECT_TRUE(late.model.current_groups->empty());
    EXPECT_EQ(late.toasts, QStringList{"info: A scan is already running"});
}

TEST_F(SavedScansTest, CancellingTheQuestionLeavesEverythingAsItWas) {
    FakeSavedWindow first;
    SavedScans saver(first, seams());
    show_scan(first.model);
    first.picks = {tree.path("s.plxscan")};
    saver._save_results_action();

    FakeSavedWindow win;
    win.model.current_groups = win.model._dup_groups = make_set_list(std::vector<SetPtr>{plain_of({"/x/1", "/x/2"})});
    win.model._scan_was_complete = true;
    const auto md5 = win.model.scanned_md5;
    const auto shown = win.model.current_groups;
    const auto epoch = win.model._files_epoch;
    // Besides Cancel, a box that reports no button at all must also count as a refusal. Only a
    // clear Yes may replace the results.
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::NoButton}) {
        win.answers = {answer};
        SavedScans saved(win, seams());
        saved._load_results_action(tree.path("s.plxscan"));
    }
    EXPECT_EQ(win.boxes.size(), 2u);
    EXPECT_EQ(win.model.current_groups, shown);
    EXPECT_TRUE(win.model._scan_was_complete);
    // By the time of the question the file has been read, but its digests must not be merged until
    // the answer is Yes. The same pointer proves that nothing was swapped.
    EXPECT_EQ(win.model.scanned_md5, md5);
    EXPECT_EQ(win.model._files_epoch, epoch);
    EXPECT_TRUE(win.calls.isEmpty());
    EXPECT_TRUE(win.toasts.isEmpty());
    // A file that was read but not accepted does not enter the recent list either.
    EXPECT_EQ(win.saved, QStringList{});
}

// ---- Saving --------------------------------------------------------------------------------

TEST_F(SavedScansTest, NothingToSaveSaysWhy) {
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    saved._save_results_action();
    // One scanned record and no sets: a scan did run, so the second message has to differ from the
    // one for a window where nothing was scanned.
    win.model.scanned_infos = std::make_shared<const PhotoList>(PhotoList{rec("/p/only")});
    saved._save_results_action();
    EXPECT_EQ(win.toasts, (QStringList{"info: Nothing to save — run a scan first",
                                       "info: Nothing to save — this scan found no duplicate sets."}));
    EXPECT_TRUE(win.pick_starts.isEmpty());
}

TEST_F(SavedScansTest, ASaveWritesTheScansSetsWhateverViewIsOn) {
    FakeSavedWindow win;
    SavedScans saved(win, seams());
    show_scan(win.model);
    // Only the list on show changes; the scan's own three sets stay in _dup_groups and are what a
    // save must write, both with a view index set and with a review view on.
    win.model.current_groups = make_set_list(std::vector<SetPtr>{plain_of({"/view/1", "/view/2"})});
    win.model._cur_view_idx = 2;
    EXPECT_EQ(saved._groups_to_save().size(), 3u);
    win.model._cur_view_idx = 0;
    win.model._review_view = QStringLiteral("keepers");
    EXPECT_EQ(saved._groups_to_save().size(), 3u);
    win.model._review_view.reset();
    win.model._dup_groups = empty_set_list();
    ASSERT_EQ(saved._groups_to_save().size(), 1u);   // the sets on show when the scan left none
    // AI sets: the plain sets of two or more inside an AI set's keys.
    show_scan(win.model);
    // The AI set has three paths, while the saved B has only the first two. B lies wholly inside
    // and is recorded as it is saved, without the third path. A shares no path with it and stays
    // out.
    win.model._ai_extra_groups = make_set_list(std::vector<SetPtr>{plain_of({"/p/b1", "/p/b2", "/p/b3"})});
    const auto ai = saved._ai_sets_to_save(saved._groups_to_save());
    ASSERT_TRUE(ai);
    ASSERT_EQ(ai->size(), 1u);
    EXPECT_EQ(paths_of(ai->front()), (QStringList{"/p/b1", "/p/b2"}));
    // The AI sets are still in the model, but without an AI pass the result is no value at all.
    // That is different from an empty list, which would say that the pass ran and found nothing.
    win.model._ai_ran = false;
    EXPECT_EQ(saved._ai_sets_to_save(saved._groups_to_save()), std::nullopt);
}

TEST_F(SavedScansTest, AFailedSaveShowsTheBoxAndKeepsTheEarlierFile) {
    const QString path = tree.path("kept.plxscan");
    write(path, "earlier");
    const struct {
        const char* name;
        bool results_written;
        bool notes_written;
        bool with_notes;
        bool box;
    } rows[] = {
        {"results not written", false, true, true, true},
        {"notes not written", true, false, true, true},
        {"notes not written, none to write", true, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSavedWindow win;
        show_scan(win.model);
        if (row.with_notes) win.notes._notes_store().insert("k", "note");
        SavedScansSeams s = seams();
        // The stub only reports an outcome and never touches the file. If the earlier content is
        // gone afterwards, the control itself must have removed or emptied it before saving.
        s.save = [&](const ScanResult&, const plx_persist::SaveResultsOptions&) { return row.results_written; };
        s.save_notes = [&](const QMap<QString, QString>&) { return row.notes_written; };
        SavedScans saved(win, s);
        win.picks = {path};
        saved._save_results_action();
        // Holds in all three rows, including the ones where the stub claims success.
        EXPECT_EQ(tree.read(path), "earlier");
        if (row.box) {
            ASSERT_EQ(win.boxes.size(), 1u);
            EXPECT_EQ(win.boxes[0].icon, QMessageBox::Warning);
            EXPECT_EQ(win.boxes[0].title, "Save results");
            EXPECT_EQ(win.boxes[0].text,
                      "Could not save — the file could not be written. Check free disk space and try again.");
            // A save counts as failed when either part fails, even if the results were written,
            // and a failed one is neither remembered nor announced.
            EXPECT_TRUE(win.saved.isEmpty());
            EXPECT_TRUE(win.toasts.isEmpty());
        } else {
            // With no notes to write, a notes writer that would fail does no harm: the save
            // succeeds and the path is remembered.
            EXPECT_TRUE(win.boxes.empty());
            EXPECT_EQ(win.saved, QStringList{path});
        }
    }
    // A real save into a folder that is not there fails the same way.
    FakeSavedWindow win;
    show_scan(win.model);
    SavedScans saved(win, seams());
    win.picks = {tree.path("no such folder/x.plxscan")};
    saved._save_results_action();
    EXPECT_EQ(win.boxes.size(), 1u);
}

// ---- Demotion ------------------------------------------------------------------------------

TEST_F(SavedScansTest, LoadedSetsThatNoPairProvesBecomeUnverified) {
    plx_persist::DigestMap md5s{{"/m/1", digest_of('a')}, {"/m/2", digest_of('a')}, {"/m/3", digest_of('b')},
                                {"/s/1", digest_of('c')}, {"/s/2", digest_of('c')}};
    // Sizes are given per member because equal digests prove a pair only when the sizes match too:
    // /s/1 with 5 and /s/2 with 6 share a digest and are still demoted.
    const auto set_of = [](std::initializer_list<std::pair<const char*, std::int64_t>> members) {
        PhotoList list;
        for (const auto& [p, size] : members) list.push_back(rec(QString::fromLatin1(p), size));
        return PhotoSet::plain(std::move(list));
    };
    PhotoList big;
    for (int i = 0; i < 65; ++i) big.push_back(rec(QStringLiteral("/big/%1").arg(i)));
    const struct {
        const char* name;
        PhotoSet set;
        bool demoted;
    } rows[] = {
        {"equal digests and sizes", set_of({{"/m/3", 1}, {"/m/1", 5}, {"/m/2", 5}}), false},
        {"equal digests, other sizes", set_of({{"/s/1", 5}, {"/s/2", 6}}), true},
        {"a pair the test passes", set_of({{"/x/1", 1}, {"/ok/2", 1}}), false},
        {"the test throws", set_of({{"/x/1", 1}, {"/throw/2", 1}}), true},
        {"no pair passes", set_of({{"/x/1", 1}, {"/x/2", 1}, {"/x/3", 1}}), true},
        {"related group", PhotoSet::related({rec("/x/1"), rec("/x/2")}, "burst", "t"), false},
        {"one member", set_of({{"/x/1", 1}}), false},
        {"65 members", PhotoSet::plain(big), false},
    };
    int tested_pairs = 0;
    // Counts before it can throw, so a failing pair is included. The throw looks only at the
    // second record, so it relies on pairs being passed in the order of the set. A throw must
    // count as "not proved" for that pair and must not stop the load.
    const PairTest test = [&](const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b, int dist) {
        ++tested_pairs;
        EXPECT_EQ(dist, 6);   // strength 90
        if (b.path.startsWith("/throw")) throw std::runtime_error("unreadable hashes");
        return a.path.startsWith("/ok") || b.path.startsWith("/ok");
    };
    ScanResult sets;
    for (const auto& row : rows) sets.push_back(row.set);
    plx_test::LogCapture log;
    const ScanResult out = _demote_unverifiable_loaded_sets(sets, 90, &md5s, test);
    ASSERT_EQ(out.size(), sets.size());
    // Order and members are the same for all sets, so results can be matched by index; demotion
    // changes only how a set is classed.
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(paths_of(out[i]), paths_of(sets[i]));
        if (rows[i].demoted) {
            EXPECT_TRUE(out[i].is_related);
            EXPECT_EQ(out[i].label, "unverified");
            EXPECT_TRUE(out[i].title.isEmpty());
        } else {
            EXPECT_EQ(out[i].is_related, sets[i].is_related);
            EXPECT_EQ(out[i].label, sets[i].label);
        }
    }
    // Pairs: two before the equal digests, one for the other sizes, one
    // passing, one throwing, three failing; none of the 65.
    EXPECT_EQ(tested_pairs, 8);
    // The three are the sets with other sizes, with the throwing test and with no passing pair.
    EXPECT_TRUE(log->at(plx_log::Level::Info).contains(
        "[load] 3 loaded set(s) do not re-verify against their own hashes — kept, but not auto-markable"));
    // The engine's own test: records without hashes prove nothing.
    const ScanResult engine = _demote_unverifiable_loaded_sets({set_of({{"/x/1", 1}, {"/x/2", 1}})}, 90, nullptr);
    EXPECT_EQ(engine[0].label, "unverified");
}

// ---- After a crash -------------------------------------------------------------------------

TEST_F(SavedScansTest, TheCrashNoticeSaysWhereRemovedFilesWent) {
    // Each line gets its own group, named after the number, so counting lines and counting groups
    // come to the same here.
    const auto log_line = [](int i, const char* action) {
        return QByteArray("2026-03-14 09:00:00\t") + action + "\tB" + QByteArray::number(i) + "\t1\t\t/p/" +
               QByteArray::number(i) + '\n';
    };
    const auto log_with = [&](int newest_not_bin) {   // 0: every group to the bin
        QByteArray all;
        // Lines go from 20 down to 1, so number 1 is written last and is the newest. A value of 12
        // is then the oldest of the newest twelve and 13 lies just outside, while 0 matches no
        // line.
        for (int i = 20; i >= 1; --i) all += log_line(i, i == newest_not_bin ? "quarantined" : "recycled");
        return all;
    };
    const QString safe = "The crash removed nothing. Anything you deleted before it is still in the Recycle Bin.";
    const QString mixed = "The crash removed nothing. Not everything went to the Recycle Bin — the deletion "
                          "history says where each file went.";
    const struct {
        const char* name;
        // No value means that no file is created, which is a different case from an empty file.
        std::optional<QByteArray> log;   // none: no log
        bool log_is_folder;
        QString text;
    } rows[] = {
        {"no log", std::nullopt, false, safe},
        {"an empty log", QByteArray(), false, safe},
        {"all to the bin", log_with(0), false, safe},
        {"quarantined among the newest 12", log_with(12), false, mixed},
        {"quarantined only further back", log_with(13), false, safe},
        {"a log that cannot be read", std::nullopt, true, mixed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new tree for each row keeps one row's log from being read by the next.
        plx_test::TempTree home;
        SavedScansSeams s = seams();
        s.deletion_log = home.path("deletions.log");
        if (row.log) write(s.deletion_log, *row.log);
        // A folder in the log's place exists but cannot be read as a log. Not knowing must lead to
        // the careful wording, not to the claim that everything is in the bin.
        if (row.log_is_folder) home.mkdir("deletions.log");
        FakeSavedWindow win;
        win.clean_exit = false;
        SavedScans saved(win, s);
        saved._offer_crash_recovery();
        EXPECT_EQ(win.warnings, QStringList{row.text});
        // There is no saved scan to bring back, neither in the list nor in the data home, so the
        // notice comes as a plain warning without a question.
        EXPECT_TRUE(win.boxes.empty());
        saved._offer_crash_recovery();   // once per start
        EXPECT_EQ(win.warnings.size(), 1);
    }
    FakeSavedWindow clean;
    SavedScans after_clean(clean, seams());
    after_clean._offer_crash_recovery();
    EXPECT_TRUE(clean.warnings.isEmpty());
    EXPECT_TRUE(clean.boxes.empty());
}

TEST_F(SavedScansTest, TheCrashOfferBringsTheLastScanBackWithoutTheQuestion) {
    FakeSavedWindow first;
    SavedScans saver(first, seams());
    show_scan(first.model);
    first.picks = {tree.path("last.plxscan")};
    saver._save_results_action();
    const QDateTime stamp(QDate(2026, 3, 4), QTime(9, 15));
    {
        // Opened without truncating, so the saved scan stays intact while its time is set; Qt
        // needs an open file for that. The block closes it before it is read again.
        QFile f(tree.path("last.plxscan"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        FakeSavedWindow win;
        win.clean_exit = false;
        // The newest entry is missing from disk, so the offer has to move on to the next one that
        // exists.
        win.saved = {tree.path("gone.plxscan"), tree.path("last.plxscan")};
        // A single answer for a single box. A second question during the load would be recorded
        // too and break the count below.
        win.answers = {answer};
        SavedScans saved(win, seams());
        saved._offer_crash_recovery();
        ASSERT_EQ(win.boxes.size(), 1u);
        const AskRequest& box = win.boxes[0];
        EXPECT_EQ(box.title, "Quobrix didn’t close properly last time");
        EXPECT_EQ(box.text, "The crash removed nothing. Anything you deleted before it is still in the Recycle Bin.");
        // The time is built with the same locale call and not written out, since the short format
        // can differ between Qt builds. The date and the time come from the modification time set
        // above.
        EXPECT_EQ(box.informative, "Your last saved scan is still here (04 Mar, " +
                                       QLocale(QLocale::English).toString(QTime(9, 15), QLocale::ShortFormat) +
                                       "). Bring it back?");
        EXPECT_EQ(box.default_button, QMessageBox::Ok);
        EXPECT_EQ(box.button_texts, (std::vector<std::pair<QMessageBox::StandardButton, QString>>{
                                        {QMessageBox::Ok, "Bring the last scan back"},
                                        {QMessageBox::Cancel, "Scan again"}}));
        EXPECT_TRUE(win.warnings.isEmpty());
        // Ok loads the three sets straight away; Cancel leaves the new window's model empty.
        EXPECT_EQ(win.model.current_groups->size(), answer == QMessageBox::Ok ? 3u : 0u);
    }
}
