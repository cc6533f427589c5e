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
