// The scan setup dialog as the window opens it: the Scan button's road and
// the shrink route open the real dialog (at its skip section for the
// latter), a folder added while it is open reaches its header, an edit
// lands in the settings file, and the borrowed widgets are back afterwards.

#include "shell_fixture.h"

#include "support/temp_tree.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/setup_controls.h"
#include "ui/scan/setup_dialog.h"
#include "ui/services/settings_file.h"

#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>

using plx_test::ShellTest;

TEST_F(ShellTest, TheWindowOpensTheSetupDialogAndTakesItsEdits) {
    plx_test::TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("Pictures"));
    plx_ui::MainWindowSeams s = seams();
    QStringList seen;
    bool recursive_after = true;
    s.folders.run_dialog = [&](QDialog* dialog) {
        auto* setup = qobject_cast<plx_ui::ScanSetupDialog*>(dialog);
        if (!setup) return int(QDialog::Rejected);
        seen << QString::number(setup->panes->currentIndex());
        plx_ui::MainWindow* w = qobject_cast<plx_ui::MainWindow*>(setup->parentWidget());
        EXPECT_EQ(w->scan_model.folders_list->window(), setup);
        if (seen.size() == 1) {
            w->_set_folder(folder);
            seen << setup->path_chip->text();
            setup->row_recurse->setChecked(false);
            emit setup->row_recurse->toggled(false);
            recursive_after = w->opts._scan_recursive;
        }
        return int(QDialog::Rejected);
    };
    auto w = window(std::move(s));
    EXPECT_EQ(w->_setup_section_index(QStringLiteral("skip")), 3);

    w->open_scan_setup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("0"));
    EXPECT_EQ(seen[1], folder) << "the folder list tells the open dialog";
    EXPECT_FALSE(recursive_after);
    const plx_json::Object saved = plx_ui::load_config();
    const plx_json::Value* recursive = saved.find(u"scan_recursive");
    ASSERT_NE(recursive, nullptr);
    EXPECT_FALSE(recursive->as_bool());
    EXPECT_EQ(w->scan_model.folders_list->parentWidget(), w->scan_model.host.data());

    w->_open_shrink_routes();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[2], QStringLiteral("3"));
}

// The saved default goes through the window: Make default stores it in the
// settings file, a drifted option shows "Use my default", and using it
// closes the dialog for a fresh one at the same section with the value back.
TEST_F(ShellTest, UseMyDefaultReopensTheDialogAtItsSectionWithTheDefaultBack) {
    plx_ui::MainWindowSeams s = seams();
    std::vector<int> opened;
    bool drift_shown = false, deep_after = false;
    s.folders.run_dialog = [&](QDialog* dialog) {
        auto* setup = qobject_cast<plx_ui::ScanSetupDialog*>(dialog);
        if (!setup) return int(QDialog::Rejected);
        opened.push_back(setup->panes->currentIndex());
        plx_ui::MainWindow* w = qobject_cast<plx_ui::MainWindow*>(setup->parentWidget());
        if (opened.size() == 1) {
            setup->rail->set_index(4);
            setup->default_btn->click();
            emit setup->extra_rows[0].second->toggled(false);   // "Check every match carefully" off
            drift_shown = !setup->default_restore_btn->isHidden();
            setup->default_restore_btn->click();
            return setup->result();
        }
        deep_after = w->opts._deep_refine;
        return int(QDialog::Rejected);
    };
    auto w = window(std::move(s));
    w->open_scan_setup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drift_shown);
    EXPECT_EQ(opened, (std::vector<int>{0, 4}));
    EXPECT_TRUE(deep_after);
    const plx_json::Object saved = plx_ui::load_config();
    const plx_json::Value* defaults = saved.find(u"scan_defaults");
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->as_object().size(), 27);
    EXPECT_TRUE(w->opts._deep_refine);
}
