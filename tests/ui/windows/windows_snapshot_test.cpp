// The six windows as a user sees them, each laid into a page of the main
// window's ground, in the dark and light themes. With PLX_SNAPSHOT_DIR set
// the screens are written there as window-<name>-<theme>.png.

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/kit/host/results_host.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"
#include "ui/windows/cleanup_wizard.h"
#include "ui/windows/folder_tree.h"
#include "ui/windows/ignored_pairs_dialog.h"
#include "ui/windows/licenses_dialog.h"
#include "ui/windows/onboarding_dialog.h"
#include "ui/windows/power_select.h"
#include "windows_support.h"

#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// A window laid into a page of the main window's ground, centred.
struct Screen {
    // Held by value and made the parent of the placed dialog, so the dialog created with new is
    // deleted along with the screen.
    QFrame page;
    explicit Screen() { page.setObjectName(QStringLiteral("CentralRoot")); }
    // Returns the dialog under its own type so a test can go on to drive it. Call it once per
    // screen: a widget takes one layout, and a second QVBoxLayout on the same page would be
    // refused with a Qt warning.
    template <class Dialog>
    Dialog* place(Dialog* dialog, QSize size) {
        dialog->setParent(&page);
        // Qt::Widget takes away the dialog's window flags, so it is drawn inside the page instead
        // of as a top-level window.
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(size);
        auto* column = new QVBoxLayout(&page);
        column->addWidget(dialog, 0, Qt::AlignCenter);
        return dialog;
    }
};

// Renders and checks that something was drawn and Qt said nothing.
void shoot(Screen& screen, const QString& name, Theme theme, const std::function<void()>& settle = {}) {
    // Starts before the render, so it covers the drawing; messages from building the dialog come
    // earlier and are not part of this check.
    plx_test::WarningCatcher warnings;
    const QImage shot = plx_test::render_screen(screen.page, QStringLiteral("window-") + name, theme,
                                                plx_test::SNAPSHOT_SIZE, settle);
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_EQ(warnings.caught(), QStringList()) << name.toStdString();
}

// The base class empties the data home around each test; this adds a fixed language and motion
// setting, so a picture does not depend on which test ran before.
class WindowSnapshots : public plx_test::DataHomeTest {
protected:
    // Still pictures: page fades would catch a page at its first frame.
    void SetUp() override {
        DataHomeTest::SetUp();
        plx_i18n::set_language("en");
        // The motion setting outlives the test, so the earlier choice is kept here and put back in
        // TearDown.
        reduce_was_ = REDUCE_MOTION().chosen();
        REDUCE_MOTION().set(true);
    }
    void TearDown() override {
        REDUCE_MOTION().set(reduce_was_);
        plx_test::drop_theme();
        DataHomeTest::TearDown();
    }
    bool reduce_was_ = false;
};

}  // namespace

TEST_F(WindowSnapshots, FolderTree) {
    plx_test::TempTree tree;
    // The sizes differ widely so the rows are easy to tell apart: 2020 holds 800,000 bytes itself
    // and 5,800,000 with its raw subfolder.
    tree.write("Pictures/2019 Summer/a.jpg", QByteArray(2'400'000, 'a'));
    tree.write("Pictures/2020/b.jpg", QByteArray(800'000, 'b'));
    tree.write("Pictures/2020/raw/c.dng", QByteArray(5'000'000, 'c'));
    tree.mkdir("Pictures/Locked/inner");
    tree.write("Pictures/Phone/d.jpg", QByteArray(120'000, 'd'));
    tree.write("Videos/e.mp4", QByteArray(10, 'e'));
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        // Installed before the dialog exists, so its listings go through the fake, and declared
        // before the screen, so it outlives the dialog. A new one per theme starts with no failing
        // folders.
        plx_test::FakeFolders folders;
        Screen screen;
        auto* dialog = screen.place(new FolderTreeDialog({tree.path("Pictures"), tree.path("Videos")}), {620, 520});
        QTreeWidgetItem* pictures = dialog->tree()->topLevelItem(0);
        pictures->setExpanded(true);
        // The sizes are counted away from this thread. The test waits for the count to end, lets
        // posted events arrive, and only then flushes the sizes into the rows; a shot taken sooner
        // could miss some of them.
        ASSERT_TRUE(plx_test::spin_until([&] { return dialog->current_sizer()->isFinished(); }));
        QCoreApplication::processEvents();
        dialog->_flush_sizes();
        dialog->item_of(tree.path("Pictures/2020"))->setCheckState(0, Qt::Checked);
        dialog->item_of(tree.path("Pictures/Phone"))->setCheckState(0, Qt::Checked);
        // The folder starts failing only now, after its row exists and the size count is over, so
        // it is the expansion below that meets the error.
        folders.fail(tree.path("Pictures/Locked"));
        QTreeWidgetItem* locked = dialog->item_of(tree.path("Pictures/Locked"));
        locked->setExpanded(true);
        shoot(screen, "folder-tree", theme);
        // Ends the dialog while the fake and the folders on disk are still there.
        dialog->done(QDialog::Rejected);
    }
}

TEST_F(WindowSnapshots, IgnoredPairs) {
    // The data home starts empty, so the list shows exactly these three pairs: one name in two
    // folders, two names in one folder, and a name with an ampersand, which Qt would swallow if it
    // read the text as a mnemonic.
    plx_grouping::_ignore_pairs_add({"/home/me/Pictures/beach.jpg", "/home/me/Backup/beach.jpg"});
    plx_grouping::_ignore_pairs_add({"/home/me/Pictures/IMG_2041.jpg", "/home/me/Pictures/IMG_2041 (1).jpg"});
    plx_grouping::_ignore_pairs_add({"/home/me/Music/song.flac", "/home/me/Music/Live/song & more.flac"});
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        // Declared before the screen because the dialog keeps to this window and must go first.
        plx_test::FakeWindow window;
        Screen screen;
        screen.place(new IgnoredPairsDialog(&window), {760, 460});
        shoot(screen, "ignored-pairs", theme);
    }
}

TEST_F(WindowSnapshots, Licenses) {
    plx_test::TempTree folder;
    folder.write("THIRD-PARTY-NOTICES.txt", "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007\n\n"
                                            "Copyright (C) 2007 Free Software Foundation, Inc. <https://fsf.org/>\n");
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        // The dialog reads from the temporary folder, so the text in the picture is the one
        // written above. No parent is given, since place sets it.
        screen.place(new LicensesDialog(nullptr, folder.root()), {640, 560});
        shoot(screen, "licenses", theme);
    }
}

TEST_F(WindowSnapshots, WelcomeTour) {
    for (const Theme theme : {Theme::dark, Theme::light})
        for (const int page : {0, 2}) {
            plx_test::use_theme(theme);
            Screen screen;
            auto* tour = screen.place(new OnboardingDialog(), {600, 520});
            // Pages count from 0 and file names from 1: two steps forward give the shot named
            // welcome-3.
            for (int i = 0; i < page; ++i) tour->go_next();
            shoot(screen, QStringLiteral("welcome-%1").arg(page + 1), theme);
        }
    // Long feature names: the grid in one of the wider languages.
    plx_i18n::set_language(QStringLiteral("ru"));
    // The language was switched before this dialog is built, so its texts are made in Russian from
    // the start.
    plx_test::use_theme(Theme::dark);
    Screen screen;
    auto* tour = screen.place(new OnboardingDialog(), {600, 520});
    tour->go_next();
    tour->go_next();
    shoot(screen, QStringLiteral("welcome-3-ru"), Theme::dark);
    plx_i18n::set_language(QStringLiteral("en"));
}

TEST_F(WindowSnapshots, CleanupWizard) {
    plx_test::TempTree tree;
    const QString folder = tree.mkdir("Pictures");
    for (const Theme theme : {Theme::dark, Theme::light})
        for (const int page : {0, 2}) {
            plx_test::use_theme(theme);
            Screen screen;
            auto* wizard = screen.place(new CleanupWizard(), {560, 460});
            // A folder that exists is entered before any step forward, so the third page is
            // reached with a choice made. For page 0 the loop does not run, and the shot shows the
            // first page with the path filled in.
            wizard->folder_edit()->setText(folder);
            for (int i = 0; i < page; ++i) wizard->go_next();
            shoot(screen, QStringLiteral("wizard-%1").arg(page + 1), theme);
        }
}

TEST_F(WindowSnapshots, PowerSelect) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        Screen screen;
        auto* dialog = screen.place(new PowerSelectDialog(), {480, 300});
        // Only text for the field; no such folder is created for this test.
        dialog->folder_edit()->setText(QStringLiteral("/home/me/Pictures/Old phone"));
        shoot(screen, "power-select", theme);
    }
}
