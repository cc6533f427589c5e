// The gather's options dialog: which action each destination allows, and
// how it looks in the dark and light themes (with PLX_SNAPSHOT_DIR set the
// screens are written there as gather-options-<case>-<theme>.png).

#include "i18n/i18n.h"
#include "ui/removal/gather_options_dialog.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// The dialog opens on folder and move. Choosing the ZIP disables the move button and switches the
// action to copy; going back to the folder enables move again but does not check it.
TEST(GatherOptions, MoveOnlyIntoAFolderAndNeverWhenEverythingIsInArchives) {
    plx_i18n::set_language("en");
    GatherOptionsDialog usual(false);
    EXPECT_EQ(usual.choice(), std::make_pair(QString("folder"), QString("move")));
    EXPECT_EQ(usual.note()->text(), plx_i18n::tr("cons_note_archive"));
    usual.zip_button()->setChecked(true);
    EXPECT_FALSE(usual.move_button()->isEnabled());
    EXPECT_EQ(usual.choice(), std::make_pair(QString("zip"), QString("copy")));
    usual.folder_button()->setChecked(true);   // back to the folder: copy stays checked
    EXPECT_TRUE(usual.move_button()->isEnabled());
    EXPECT_EQ(usual.choice(), std::make_pair(QString("folder"), QString("copy")));

    // With the flag set, move is disabled from the start and copy is preselected, so the choice is
    // folder and copy before a click.
    GatherOptionsDialog archived(true);
    EXPECT_FALSE(archived.move_button()->isEnabled());
    EXPECT_EQ(archived.choice(), std::make_pair(QString("folder"), QString("copy")));
    EXPECT_EQ(archived.note()->text(), plx_i18n::tr("cons_note_allarchive"));
    EXPECT_TRUE(archived.ok_button()->isDefault());
}

TEST(GatherOptions, Snapshots) {
    plx_i18n::set_language("en");
    // The motion setting outlives this test, so the old choice is kept here and put back after the
    // loops.
    const bool reduce_was = REDUCE_MOTION().chosen();
    REDUCE_MOTION().set(true);
    for (const bool all_archived : {false, true})
        for (const Theme theme : {Theme::dark, Theme::light}) {
            plx_test::use_theme(theme);
            QFrame page;
            page.setObjectName(QStringLiteral("CentralRoot"));
            auto* dialog = new GatherOptionsDialog(all_archived);
            dialog->adjustSize();
            // The size is measured while the dialog still stands alone; fixing it later keeps the
            // page's layout from squeezing or stretching it.
            const QSize size = dialog->sizeHint().expandedTo(dialog->minimumSize());
            dialog->setParent(&page);
            // As a plain widget the dialog is drawn inside the page instead of as a window of its
            // own. The page, now its parent, deletes it.
            dialog->setWindowFlags(Qt::Widget);
            dialog->setFixedSize(size);
            auto* column = new QVBoxLayout(&page);
            column->addWidget(dialog, 0, Qt::AlignCenter);
            // Created just before rendering, so a warning raised while the screen is painted fails
            // the test.
            plx_test::WarningCatcher warnings;
            const QImage shot = plx_test::render_screen(
                page, QStringLiteral("gather-options-") + (all_archived ? "archives" : "usual"), theme, QSize(900, 600));
            EXPECT_FALSE(shot.isNull());
            EXPECT_EQ(warnings.caught(), QStringList());
        }
    REDUCE_MOTION().set(reduce_was);
    plx_test::drop_theme();
}

}  // namespace
