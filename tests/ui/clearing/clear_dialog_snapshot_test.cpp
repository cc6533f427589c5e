// The clearing dialog as a user sees it, every row filled and every row
// empty, at 1600 × 1000 in the dark and light themes. With PLX_SNAPSHOT_DIR
// set the screens are written there as clear-dialog-<rows>-<theme>.png.

#include "clearing_support.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/clear_cache_dialog.h"
#include "ui/support/snapshot.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// The dialog laid into a page of the main window's ground, centred.
struct DialogScreen {
    QFrame page;
    ClearCacheDialog* dialog;
    DialogScreen() {
        page.setObjectName(QStringLiteral("CentralRoot"));
        auto* column = new QVBoxLayout(&page);
        dialog = new ClearCacheDialog(&page);
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedWidth(560);
        column->addWidget(dialog, 0, Qt::AlignCenter);
    }
};

}  // namespace

using ClearDialogSnapshot = plx_test::ClearingTest;

TEST_F(ClearDialogSnapshot, FilledAndEmptyInBothThemes) {
    plx_i18n::set_language("en");
    for (const bool filled : {true, false}) {
        ClearingTest::reset();
        if (filled) {
            plx_test::make_hash_cache();
            plx_test::write_file(plx_const::THUMB_DIR() + "/k3-a.png", QByteArray(3 << 20, 'p'));
            plx_test::write_file(plx_const::RESULTS_PATH(), QByteArray(180000, 'r'));
            plx_test::write_file(plx_const::NOTES_PATH(), "notes");
            plx_test::write_file(plx_const::BACKUP_DIR() + "/plx_backup_1.zip", QByteArray(2 << 20, 'z'));
            plx_grouping::_ignore_pairs_add({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
        }
        for (const Theme theme : {Theme::dark, Theme::light}) {
            plx_test::use_theme(theme);
            // The sheet's marks live in the thumbnail cache; swept, every row is empty.
            if (!filled) wipe_thumb_dir();
            plx_test::WarningCatcher warnings;
            DialogScreen screen;
            const QString name = QStringLiteral("clear-dialog-") + (filled ? "filled" : "empty");
            const QImage shot = plx_test::render_screen(screen.page, name, theme, plx_test::SNAPSHOT_SIZE, [&screen] {
                plx_test::pretend_hover(screen.dialog->clear_button());
            });
            EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE) << name.toStdString();
            EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
            EXPECT_EQ(screen.dialog->box("hash")->isEnabled(), filled);
        }
    }
    plx_test::drop_theme();
}
