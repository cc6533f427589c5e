// The action chooser offscreen: which places and buttons each verb shows,
// when Confirm is allowed, the ZIP and folder choices, tiles or a list, and
// how it looks in the dark and light themes (PLX_SNAPSHOT_DIR:
// chooser-tiles-<theme>.png and chooser-list-<theme>.png).

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "ui/removal/action_chooser.h"
#include "ui/support/recording_hosts.h"
#include "ui/support/snapshot.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

std::vector<PlainCard> some_cards(int n) {
    std::vector<PlainCard> out;
    for (int i = 0; i < n; ++i)
        out.push_back({plx_models::make_photo({.path = QString("/photos/trip/IMG_%1.jpg").arg(1000 + i), .size = 2'400'000 + i})});
    return out;
}

class Chooser : public ::testing::Test {
protected:
    plx_test::TempTree tree;
    plx_test::RecordingPicker picker;   // the dialog's window
    void SetUp() override { plx_i18n::set_language("en"); }
    std::unique_ptr<ActionChooserDialog> make(int n, const QString& verb = "copy", bool singles = false,
                                              bool allow_delete = true) {
        return std::make_unique<ActionChooserDialog>(some_cards(n), "singles", allow_delete, &picker, verb, singles);
    }
};

struct VerbCase {
    const char* verb;
    bool places_shown;
    bool warn_shown;
    const char* choose_text;   // nullptr: hidden
    const char* style;
};
const VerbCase VERB_CASES[] = {
    {"copy", false, false, "Choose folder…", "ScanBtn"},
    {"move", false, true, "Choose folder…", "Danger"},
    {"delete", true, true, nullptr, "Danger"},
    {"zip", false, false, "Choose ZIP…", "ScanBtn"},
};
class ChooserVerbs : public Chooser, public ::testing::WithParamInterface<VerbCase> {};
TEST_P(ChooserVerbs, ShowWhatTheVerbNeeds) {
    const VerbCase& c = GetParam();
    auto dlg = make(3, c.verb, true);
    EXPECT_EQ(dlg->recycle_button()->isVisibleTo(dlg.get()), c.places_shown);
    EXPECT_EQ(dlg->nothing_left_warning()->isVisibleTo(dlg.get()), c.warn_shown);
    EXPECT_EQ(dlg->choose_button()->isVisibleTo(dlg.get()), c.choose_text != nullptr);
    if (c.choose_text) EXPECT_EQ(dlg->choose_button()->text(), c.choose_text);
    EXPECT_EQ(dlg->confirm_button()->objectName(), c.style);
    // Only the bin needs no path.
    EXPECT_EQ(dlg->confirm_button()->isEnabled(), c.choose_text == nullptr);
    EXPECT_EQ(dlg->place_line()->text(), c.choose_text ? "Nothing chosen yet"
                                                       : "Files will go to the Recycle Bin — you can restore them if needed.");
}
INSTANTIATE_TEST_SUITE_P(Verbs, ChooserVerbs, ::testing::ValuesIn(VERB_CASES),
                         [](const auto& info) { return std::string(info.param.verb); });

TEST_F(Chooser, ThePresetIsCheckedAndDeleteIsOfferedOnlyWhenAllowed) {
    EXPECT_EQ(make(2, "move")->checked_verb(), "move");
    EXPECT_EQ(make(2, "nonsense")->checked_verb(), "copy");
    auto no_delete = make(2, "delete", false, false);
    EXPECT_EQ(no_delete->verb_button("delete"), nullptr);
    EXPECT_EQ(no_delete->checked_verb(), "copy");
}

TEST_F(Chooser, AChosenFolderIsKeptAcrossFolderVerbsAndDroppedForZip) {
    auto dlg = make(2, "copy");
    picker.answers = {tree.root()};
    dlg->choose();
    EXPECT_EQ(dlg->dest, tree.root());
    EXPECT_TRUE(dlg->confirm_button()->isEnabled());
    EXPECT_EQ(dlg->place_line()->text(), tree.root());
    dlg->verb_button("move")->setChecked(true);
    EXPECT_EQ(dlg->dest, tree.root());
    dlg->verb_button("zip")->setChecked(true);
    EXPECT_FALSE(dlg->dest.has_value());
    EXPECT_FALSE(dlg->confirm_button()->isEnabled());
    EXPECT_EQ(picker.asked, QStringList{"folder: Choose the folder to bring everything into"});
}

TEST_F(Chooser, AnExistingZipIsRefusedAndTheEarlierChoiceStays) {
    auto dlg = make(2, "zip");
    tree.write("old.zip", "x");
    picker.answers = {tree.path("first"), tree.path("old.zip")};
    dlg->choose();
    EXPECT_EQ(dlg->dest, tree.path("first.zip"));
    dlg->choose();
    EXPECT_EQ(dlg->dest, tree.path("first.zip"));
    EXPECT_EQ(dlg->place_line()->text(), "That archive already exists — choose a new name.");
}

TEST_F(Chooser, ConfirmStoresTheVerbAndTheBinNeedsNoDestination) {
    auto dlg = make(2, "delete");
    dlg->confirm_button()->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->verb, "delete");
    EXPECT_FALSE(dlg->dest.has_value());
}

TEST_F(Chooser, TwentyEightFilesShowAsTilesAndMoreAsAList) {
    auto tiles = make(28);
    EXPECT_TRUE(tiles->shows_tiles());
    EXPECT_EQ(tiles->findChildren<QFrame*>("ConfirmMini").size(), 28);
    auto list = make(29);
    EXPECT_FALSE(list->shows_tiles());
    auto* rows = list->findChild<QListWidget*>();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->count(), 29);
    EXPECT_EQ(rows->item(0)->text(), "IMG_1000.jpg   ·   2.2 MB");
    EXPECT_EQ(rows->item(0)->toolTip(), "/photos/trip/IMG_1000.jpg");
}

TEST_F(Chooser, TheHeaderCountsAndSizesTheFiles) {
    auto dlg = make(1, "move", true);
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel* l : dlg->findChildren<QLabel*>()) out << l->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains("1 file marked · 2.2 MB"));
    EXPECT_TRUE(texts.contains("There is no other copy of this photo — nowhere in the folders you scanned."));
    EXPECT_EQ(dlg->windowTitle(), "Action on singles");
}

TEST(ChooserSnapshot, TilesAndListInBothThemes) {
    plx_i18n::set_language("en");
    for (const plx_test::Theme theme : {plx_test::Theme::dark, plx_test::Theme::light}) {
        plx_test::use_theme(theme);
        for (const int n : {6, 40}) {
            plx_test::WarningCatcher warnings;
            QWidget page;
            auto* fill = new QVBoxLayout(&page);
            auto* ground = new QFrame(&page);
            ground->setObjectName(QStringLiteral("CentralRoot"));
            fill->setContentsMargins(0, 0, 0, 0);
            fill->addWidget(ground);
            auto* column = new QVBoxLayout(ground);
            auto* dlg = new ActionChooserDialog(some_cards(n), "singles", true, ground, "move", true);
            dlg->setWindowFlags(Qt::Widget);
            column->addWidget(dlg, 0, Qt::AlignCenter);
            const QString name = n > CHOOSER_TILES_MAX ? "chooser-list" : "chooser-tiles";
            const QImage shot = plx_test::render_screen(page, name, theme);
            EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE);
            EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
        }
    }
    plx_test::drop_theme();
}

}  // namespace
