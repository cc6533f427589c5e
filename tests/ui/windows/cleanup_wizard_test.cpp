// The cleanup wizard: the folder check of page 1 (file, missing, blank, a
// bare drive under the Windows rule), the rule of page 2, the summary of
// page 3 as plain text, going back and forth, and Cancel.

#include "i18n/i18n.h"
#include "support/qt_printers.h"
#include "support/temp_tree.h"
#include "ui/kit/small_controls.h"
#include "ui/services/path_keys.h"
#include "ui/support/recording_hosts.h"
#include "ui/windows/cleanup_wizard.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// The tests drive a real CleanupWizard through its accessors and button clicks, without a modal
// loop, and then read the page index, the labels and the stored folder and rule. WizardAt pairs
// the wizard with a recording parent, so a warning box ends up as an entry in window.asked. Typed
// text counts for nothing until Next is clicked, which either refuses it or moves on one page.
struct WizardAt {
    plx_test::RecordingAsker window;   // takes the warning boxes
    // Declared after window, because members are built in this order and the wizard takes the
    // window's address.
    CleanupWizard* wizard;
    explicit WizardAt(WizardSeams seams = {}) : wizard(new CleanupWizard(&window, std::move(seams))) {
        plx_i18n::set_language("en");
    }
    void type(const QString& text) { wizard->folder_edit()->setText(text); }
};

}  // namespace

TEST(CleanupWizard, PageOneKeepsAnythingButAnExistingFolder) {
    plx_test::TempTree tree;
    const QString file = tree.write("a.jpg", "x");
    // A fresh wizard for each input keeps the expected number of warnings at 1; a shared one would
    // count up to 4.
    for (const QString& typed : {file, tree.path("missing"), QStringLiteral("   "), QString()}) {
        WizardAt at;
        at.type(typed);
        at.wizard->next_button()->click();
        EXPECT_EQ(at.wizard->page(), 0) << typed.toStdString();
        ASSERT_EQ(at.window.asked.size(), 1u) << typed.toStdString();
        EXPECT_EQ(at.window.asked[0].title, "No folder");
        EXPECT_EQ(at.window.asked[0].text, "Please choose a valid folder first.");
        EXPECT_TRUE(at.wizard->_chosen_folder.isEmpty());
    }
}

TEST(CleanupWizard, ABareDriveIsTakenAsItsRootUnderTheWindowsRule) {
    PathKeys::Setup setup;
    setup.rule = PathRule::Windows;
    // The current folder lies on C:, so a bare D: resolved against it, or against a current folder
    // of its own drive, would not give the expected root.
    setup.current_folder = [] { return QStringLiteral("C:\\Users\\me"); };
    PathKeys keys(setup);
    QStringList asked;
    // Only the exact root passes, and each path asked about is recorded, so no real D: drive is
    // needed. The keys are declared first and so outlive the wizard that receives their address.
    WizardAt at({&keys, [&](const QString& path) {
                     asked << path;
                     return path == QLatin1String("D:\\");
                 }});
    // Outer spaces and quotes have to go before the drive rule applies: the text becomes D: and
    // then D:\.
    at.type(QStringLiteral(" \"D:\" "));
    at.wizard->next_button()->click();
    EXPECT_EQ(asked, QStringList({"D:\\"}));
    EXPECT_EQ(at.wizard->page(), 1);
    EXPECT_EQ(at.wizard->_chosen_folder, "D:\\");
}

TEST(CleanupWizard, WalksToTheSummaryAndBackWithTheChosenRule) {
    plx_test::TempTree tree;
    WizardAt at;
    CleanupWizard& w = *at.wizard;
    EXPECT_EQ(w.step_title()->text(), "Choose a folder");
    EXPECT_FALSE(w.back_button()->isEnabled());
    EXPECT_EQ(w.steps()->steps()[0].badge->property("step").toString(), "on");

    // The name holds a mnemonic sign, a tag and something like a placeholder; the summary must
    // show all three unchanged.
    at.type(tree.mkdir("first & <one> {rule}"));
    w.next_button()->click();
    EXPECT_EQ(w.step_title()->text(), "What to keep");
    EXPECT_EQ(w.steps()->steps()[0].badge->property("step").toString(), "done");
    EXPECT_EQ(w.rule_group()->checkedId(), 0);
    EXPECT_TRUE(w.rule_group()->button(0)->text().endsWith("(recommended)"));
    w.rule_group()->button(3)->setChecked(true);   // Newest
    w.next_button()->click();
    EXPECT_EQ(w.page(), 2);
    EXPECT_EQ(w._rule, "newest");
    EXPECT_EQ(w.next_button()->text(), QStringLiteral("Start cleanup \u2192"));
    EXPECT_EQ(w.summary()->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.summary()->text(), QStringLiteral("Ready to scan:\n%1\n\nKeep rule: Newest\n\nDuplicate extras will be "
                                                  "moved to the Recycle Bin.")
                                       .arg(tree.path("first & <one> {rule}")));

    // Back to the start, another folder, forward again: the summary follows.
    w.back_button()->click();
    w.back_button()->click();
    EXPECT_EQ(w.page(), 0);
    EXPECT_EQ(w.next_button()->text(), QStringLiteral("Next \u2192"));
    at.type(tree.mkdir("second"));
    w.next_button()->click();
    EXPECT_EQ(w.rule_group()->checkedId(), 3);   // the rule stayed
    w.next_button()->click();
    EXPECT_TRUE(w.summary()->text().contains(tree.path("second")));
    // The third Next on the last page accepts the dialog instead of turning a page.
    w.next_button()->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w._chosen_folder, tree.path("second"));
    EXPECT_EQ(w._rule, "newest");
}

TEST(CleanupWizard, BrowseFillsTheFolderAndCancelRejects) {
    plx_test::RecordingPicker window;
    // Queued first, since browse() asks the picker at once and puts the answer in the field.
    window.answers.push_back(QStringLiteral("/picked/folder"));
    auto* wizard = new CleanupWizard(&window);
    wizard->browse();
    EXPECT_EQ(window.asked, QStringList({"folder: Choose folder"}));
    EXPECT_EQ(wizard->folder_edit()->text(), "/picked/folder");
    wizard->reject();
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    // Browsing fills only the text field; without Next nothing is stored.
    EXPECT_TRUE(wizard->_chosen_folder.isEmpty());
    EXPECT_EQ(wizard->_rule, "sharp");
}
