// The window's openers of the auxiliary windows: the welcome tour after the
// first show, the cleanup wizard's follow-up steps, the folder tree replacing
// the folders it covers, and each opener reaching its window.

#include "shell_fixture.h"
#include "ui/review/render.h"

#include "pipeline/scan_worker.h"

#include "support/log_lines.h"
#include "support/temp_tree.h"
#include "ui/kit/host/host_lookup.h"
#include "ui/kit/toast.h"
#include "ui/scan/scan_model.h"
#include "ui/services/keep_rules.h"
#include "ui/windows/cleanup_wizard.h"
#include "ui/windows/folder_tree.h"
#include "ui/windows/onboarding_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <vector>

using plx_test::ShellTest;
using plx_test::TempTree;

namespace {

// The delayed steps a window asked for, fired only when the test says so.
struct Waits {
    // Each entry pairs the requested delay in milliseconds with the step to run, in the order the
    // window asked for them.
    std::vector<std::pair<int, std::function<void()>>> pending;
    plx_ui::MainWindowSeams seams(plx_ui::MainWindowSeams s) {
        // The lambda keeps this object's address, so a Waits must stay in place and outlive the
        // windows given its seams; the tests declare it before them. The context QObject is
        // dropped, so its end cancels nothing here: a step still runs from fire_all() after its
        // window has closed.
        s.later = [this](int ms, QObject*, std::function<void()> fire) { pending.emplace_back(ms, std::move(fire)); };
        return s;
    }
    std::vector<int> delays() const {
        std::vector<int> out;
        for (const auto& p : pending) out.push_back(p.first);
        return out;
    }
    void fire_all() {
        // The list is taken out before any step runs, so a step that asks for a further delay
        // appends to pending without disturbing the loop, and that new step waits for the next
        // fire_all().
        auto now = std::move(pending);
        pending.clear();
        for (auto& p : now) p.second();
    }
};

// Runs `open`; when it opens a modal window, `act` gets it (default: reject).
// Answers the class name of that window, empty when none opened.
QString modal_opened_by(const std::function<void()>& open, const std::function<void(QDialog*)>& act = {}) {
    QString seen;
    QObject guard;   // a timer left over when nothing opened dies with it
    // A dialog that runs its own event loop keeps open() from returning, so the look at it is
    // queued beforehand: the zero timer fires inside that loop and finds the dialog as the active
    // modal widget.
    QTimer::singleShot(0, &guard, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // The name comes from the object's own meta-object and carries its namespace, so the tests
        // compare with "plx_ui::CleanupWizard" and not with the bare class name.
        seen = QString::fromLatin1(dialog->metaObject()->className());
        // An `act` must end the dialog itself, as the reject is only the default; a dialog left
        // running would keep open() from returning.
        if (act) act(dialog);
        else dialog->reject();
    });
    open();
    // If open() came back without running an event loop, the timer is still due. It gets its turn
    // here, while `seen` and `act` are in scope.
    QCoreApplication::processEvents();
    return seen;
}

QStringList toast_texts(QWidget* window) {
    QStringList out;
    // findChildren searches the whole tree below the window, so a toast nested in another widget
    // counts, but one that has no parent chain up to the window does not.
    for (auto* toast : window->findChildren<plx_ui::Toast*>())
        for (auto* label : toast->findChildren<QLabel*>())
            if (!label->text().isEmpty()) out << label->text();
    return out;
}

}  // namespace

TEST_F(ShellTest, TheTourOpensOnceAfterTheFirstShowAndIsSavedSeenBeforeItOpens) {
    // Shared by both blocks: it outlives each window that points at it, and the second window
    // starts with the list that fire_all() emptied.
    Waits waits;
    {
        const auto w = window(waits.seams(seams()));
        w->show();
        w->hide();
        w->show();   // a later show asks for nothing more
        // The whole list is compared, so a second request from the later show fails here just as a
        // wrong delay does.
        ASSERT_EQ(waits.delays(), std::vector<int>({plx_ui::INTRO_DELAY_MS}));
        bool saved_before = false;
        const QString opened = modal_opened_by([&] { waits.fire_all(); }, [&](QDialog* tour) {
            // Read while the tour is still up: a flag saved only on closing would leave
            // saved_before false.
            const plx_json::Object saved = plx_ui::load_config();
            const plx_json::Value* seen = saved.find(u"seen_intro");
            // A missing key and a value that is not a bool both count as not saved, and each is
            // tested before it is dereferenced.
            saved_before = seen && seen->if_bool() && *seen->if_bool();
            tour->close();   // the title bar's close still counts as seen
        });
        EXPECT_EQ(opened, QStringLiteral("plx_ui::OnboardingDialog"));
        EXPECT_TRUE(saved_before);
        EXPECT_TRUE(w->look._seen_intro);
    }
    // The next start: seen, so nothing waits after the show.
    {
        const auto w = window(waits.seams(seams()));
        w->show();
        EXPECT_TRUE(waits.pending.empty());
        // The More menu's entry opens it at any time.
        EXPECT_EQ(modal_opened_by([&] { w->_show_intro(); }), QStringLiteral("plx_ui::OnboardingDialog"));
    }
}

TEST_F(ShellTest, TheTourWaitsForNothingWhenTheWindowClosedOrItWasOpenedMeanwhile) {
    Waits waits;
    const auto closed = window(waits.seams(seams()));
    closed->show();
    closed->close();
    // The window object is still held here and only closed, so the step itself has to notice the
    // close and open nothing.
    EXPECT_EQ(modal_opened_by([&] { waits.fire_all(); }), QString());
    // A tour that never opened must not count as seen, or a later start would skip it.
    EXPECT_FALSE(closed->look._seen_intro);

    // The earlier fire_all() left the list empty, so the one at the end runs only what this second
    // window asked for.
    const auto opened = window(waits.seams(seams()));
    opened->show();
    EXPECT_EQ(modal_opened_by([&] { opened->_show_intro(); }), QStringLiteral("plx_ui::OnboardingDialog"));
    EXPECT_EQ(modal_opened_by([&] { waits.fire_all(); }), QString());   // not a second time
}

TEST_F(ShellTest, TheTourPicksAFolderThroughTheWindow) {
    const auto w = window();
    plx_test::LogLines log;
    modal_opened_by([&] { w->_show_intro(); }, [](QDialog* dialog) {
        // The cast is unchecked and relies on _show_intro() opening the tour, which the first test
        // asserts.
        static_cast<plx_ui::OnboardingDialog*>(dialog)->choose_button()->click();
        dialog->reject();
    });
    // The log line is the evidence that the click reached the window's folder picker. One click
    // must leave exactly one line, so a button connected twice would fail.
    EXPECT_EQ(log.with(QStringLiteral("test run of choose_folder")).size(), 1);
}

TEST_F(ShellTest, AnAcceptedWizardScansItsFolderInAutomaticModeWithItsRule) {
    TempTree tree;
    const QString pictures = tree.mkdir("Pictures"), other = tree.mkdir("Other");
    struct Row {
        const char* name;
        QStringList listed;     // the folder list before
        QString folder;         // the wizard's folder
        QString rule;
        QStringList after;      // the folder list after
        int rule_index;
    };
    // In the second row "Pictures/" must be recognised as the listed "Pictures", so both folders
    // stay in their order. The last column is a position in the rule list ("res" at 3, "newest" at
    // 5, an unknown key at 0), so reordering the rules means changing these numbers.
    const Row rows[] = {
        {"new_folder_replaces_the_list", {other}, pictures, QStringLiteral("res"), {pictures}, 3},
        {"listed_folder_keeps_the_list", {other, pictures}, pictures + u'/', QStringLiteral("newest"),
         {other, pictures}, 5},
        {"unknown_rule_takes_the_first", {}, pictures, QStringLiteral("gone"), {pictures}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Waits waits;
        const auto w = window(waits.seams(seams()));
        w->lists.folders = row.listed;
        plx_test::LogLines log;
        const QString opened = modal_opened_by([&] { w->_show_wizard(); }, [&](QDialog* dialog) {
            auto* wizard = static_cast<plx_ui::CleanupWizard*>(dialog);
            // The answers are written straight into the wizard's fields instead of being clicked
            // through its pages, so only what follows accept() is under test.
            wizard->_chosen_folder = row.folder;
            wizard->_rule = row.rule;
            wizard->accept();
        });
        EXPECT_EQ(opened, QStringLiteral("plx_ui::CleanupWizard"));
        EXPECT_EQ(w->lists.folders, row.after);
        // Asserted rather than expected, because the next checks dereference both.
        ASSERT_TRUE(w->scan_model.auto_btn && w->scan_model.rule_combo);
        EXPECT_TRUE(w->scan_model.auto_btn->isChecked());
        EXPECT_EQ(w->scan_model.rule_combo->currentIndex(), row.rule_index);
        EXPECT_TRUE(w->_marking_is_automatic()) << "the mode applied is the automatic one";
        EXPECT_TRUE(toast_texts(w.get()).contains(plx_i18n::tr("toast_wizard_scanning")));
        // The scan waits for its delay, then scans the folder list.
        EXPECT_FALSE(w->scan.worker);
        // Exactly one step may be waiting, since fire_all() would run any other along with the
        // scan.
        ASSERT_EQ(waits.delays(), std::vector<int>({plx_ui::WIZARD_SCAN_DELAY_MS}));
        waits.fire_all();
        // The cast gives null both when no worker exists and when it is of another type, so the
        // assert covers the two cases.
        const auto* worker = qobject_cast<plx_workers::ScanWorker*>(w->scan.worker.data());
        ASSERT_TRUE(worker);
        // In the second row this means that "Other" is scanned too, not just the folder chosen in
        // the wizard.
        EXPECT_EQ(worker->config().options.folders, row.after);
    }
}

TEST_F(ShellTest, AWizardThatEndsWithoutAUsableFolderChangesNothing) {
    TempTree tree;
    const QString other = tree.mkdir("Other");
    const QString file = tree.write("photo.jpg", "x");
    struct Row {
        const char* name;
        bool accept;
        QString folder;
    };
    // The rejected row names a folder that exists, so the rejection alone must stop it. The other
    // rows are accepted, and there the folder is the reason: missing, a file, or empty.
    const Row rows[] = {
        {"rejected", false, other},
        {"missing_folder", true, tree.path("gone")},
        {"a_file", true, file},
        {"empty", true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Waits waits;
        const auto w = window(waits.seams(seams()));
        // This folder is never created on disk; it serves only as a list entry that must come
        // through unchanged.
        w->lists.folders = {tree.path("kept")};
        modal_opened_by([&] { w->_show_wizard(); }, [&](QDialog* dialog) {
            static_cast<plx_ui::CleanupWizard*>(dialog)->_chosen_folder = row.folder;
            row.accept ? dialog->accept() : dialog->reject();
        });
        EXPECT_EQ(w->lists.folders, QStringList({tree.path("kept")}));
        EXPECT_FALSE(w->scan_model.auto_btn->isChecked());
        EXPECT_TRUE(waits.pending.empty());
        EXPECT_TRUE(toast_texts(w.get()).isEmpty());
    }
}

TEST_F(ShellTest, ChosenSubfoldersReplaceTheFoldersTheirRootsCover) {
    TempTree tree;
    const QString root = tree.mkdir("Photos"), covered = tree.mkdir("Photos/2023");
    const QString chosen = tree.mkdir("Photos/2024"), other = tree.mkdir("Other");
    const QString neighbour = tree.mkdir("Photos2");   // shares the root's name as a prefix
    const auto w = window();
    w->lists.folders = {root, covered, other, neighbour};
    QStringList roots;
    modal_opened_by([&] { w->choose_subfolders(root); }, [&](QDialog* dialog) {
        auto* tree_dialog = static_cast<plx_ui::FolderTreeDialog*>(dialog);
        for (int i = 0; i < tree_dialog->tree()->topLevelItemCount(); ++i)
            roots << tree_dialog->tree()->topLevelItem(i)->text(0);
        QTreeWidgetItem* top = tree_dialog->tree()->topLevelItem(0);
        // The top row is opened before its child is looked up. The result of item_of() is used
        // without a null test, so the child must have its item by then.
        top->setExpanded(true);
        tree_dialog->item_of(chosen)->setCheckState(0, Qt::Checked);
        dialog->accept();
    });
    // The opener was given one root, so the other three listed folders must not appear as top
    // rows.
    EXPECT_EQ(roots.size(), 1);
    // "Photos" covers itself and "Photos/2023", so both go; "Other" and "Photos2" stay in their
    // order and the chosen "Photos/2024" comes last. A plain prefix comparison would wrongly drop
    // "Photos2" as well.
    EXPECT_EQ(w->lists.folders, QStringList({other, neighbour, chosen}));
    EXPECT_TRUE(w->scan_model.subfolders_btn->isEnabled());
}

TEST_F(ShellTest, TheFolderTreeChangesNothingWhenRejectedAndGivesWayToThePickerWithoutRoots) {
    TempTree tree;
    const QString root = tree.mkdir("Photos");
    tree.mkdir("Photos/2024");
    const auto w = window();

    // Without an argument the roots come from this list. One existing folder is enough for the
    // tree to open, and rejecting it must leave even the missing entry in place.
    w->lists.folders = {root, tree.path("gone")};
    QString opened = modal_opened_by([&] { w->choose_subfolders(); });
    EXPECT_EQ(opened, QStringLiteral("plx_ui::FolderTreeDialog"));
    EXPECT_EQ(w->lists.folders, QStringList({root, tree.path("gone")}));

    plx_test::LogLines log;
    // With only a missing folder listed there is no root to show, so the picker is asked instead,
    // which the log line proves.
    w->lists.folders = {tree.path("gone")};
    EXPECT_EQ(modal_opened_by([&] { w->choose_subfolders(); }), QString());
    EXPECT_EQ(log.with(QStringLiteral("test run of choose_folder")).size(), 1);

    w->lists.folders = {root};
    // The root exists again, so the scan flag is the only reason left for nothing to open. It is
    // set by hand, without a worker, and put back before the window is destroyed.
    w->scan._scanning = true;
    EXPECT_EQ(modal_opened_by([&] { w->choose_subfolders(); }), QString());
    w->scan._scanning = false;
}

TEST_F(ShellTest, TheOpenersReachTheirWindows) {
    TempTree tree;
    const auto w = window();
    w->lists.folders = {tree.mkdir("Photos")};
    // Declared after the window, so it is destroyed first and leaves its parent's children; in the
    // reverse order the window would delete an object on the stack.
    QWidget settings_window(w.get(), Qt::Window);
    struct Row {
        const char* name;
        std::function<void()> open;
        const char* window_class;   // empty: none
    };
    // The rows share one window and run in order. The last one opens nothing and leaves the toast
    // that is checked after the loop.
    const Row rows[] = {
        {"ignored_pairs", [&] { w->_manage_ignored_pairs(); }, "plx_ui::IgnoredPairsDialog"},
        {"tour", [&] { w->_show_intro(); }, "plx_ui::OnboardingDialog"},
        {"wizard", [&] { w->_show_wizard(); }, "plx_ui::CleanupWizard"},
        {"subfolders_link", [&] { w->scan_model.subfolders_btn->setEnabled(true); w->scan_model.subfolders_btn->click(); },
         "plx_ui::FolderTreeDialog"},
        {"licences_of_the_settings_window", [&] { EXPECT_TRUE(w->_show_licenses(&settings_window)); },
         "plx_ui::LicensesDialog"},
        {"power_select_without_cards", [&] { w->_open_power_select(); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The empty class name of the last row equals the null string returned when nothing
        // opened.
        EXPECT_EQ(modal_opened_by(row.open), QString::fromLatin1(row.window_class));
    }
    EXPECT_TRUE(toast_texts(w.get()).contains(plx_i18n::tr("toast_scan_first_select")));

    // The notices open over the settings window; power select once set cards exist.
    QWidget* parent = nullptr;
    modal_opened_by([&] { w->_show_licenses(&settings_window); }, [&](QDialog* d) {
        parent = d->parentWidget();
        d->reject();
    });
    EXPECT_EQ(parent, &settings_window);
    // One set of two photos is put straight into the results, without a scan.
    w->results.current_groups = plx_ui::make_set_list(std::vector<plx_models::PhotoSet>{plx_models::PhotoSet::plain(
        {plx_models::make_photo({.path = "/lib/a.jpg", .size = 10}), plx_models::make_photo({.path = "/lib/b.jpg", .size = 10})})});
    // Power select needs cards and not just the list, so the remaining pages are rendered at once
    // instead of being left for later.
    w->render_controller()._render_all();
    w->_render_remaining_pages();
    EXPECT_EQ(modal_opened_by([&] { w->_open_power_select(); }), QStringLiteral("plx_ui::PowerSelectDialog"));
    // Takes the set away again, so that the final check sees a window that shows no sets.
    w->_clear_results();
    w->results.current_groups = plx_ui::empty_set_list();

    // The windows find the window's hosts from their parent.
    EXPECT_EQ(plx_ui::host_of<plx_ui::FolderPickHost>(w.get()), static_cast<plx_ui::FolderPickHost*>(w.get()));
    // The cast gives the address of that interface's part of the window, so equality shows that
    // the lookup found this very window.
    EXPECT_EQ(plx_ui::host_of<plx_ui::PowerSelectHost>(w.get()), static_cast<plx_ui::PowerSelectHost*>(w.get()));
    EXPECT_FALSE(w->_shows_sets());
}
