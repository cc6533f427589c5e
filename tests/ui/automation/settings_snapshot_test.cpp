// The settings window as a user sees it: each tab at 1600 × 1000 in the
// dark and light themes (the Performance tab with its advanced box open).
// With PLX_SNAPSHOT_DIR set the screens are written there as
// settings-<tab>-<theme>.png.

#include "automation_support.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/support/snapshot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QComboBox>
#include <QFrame>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// The dialog laid into a page of the main window's ground, centred.
struct DialogScreen {
    plx_test::FakeSettingsWindow page;
    SettingsDialog* dialog;
    explicit DialogScreen(int tab, const QString& language = {}) {
        auto* fill = new QVBoxLayout(&page);
        fill->setContentsMargins(0, 0, 0, 0);
        auto* ground = new QFrame(&page);
        ground->setObjectName(QStringLiteral("CentralRoot"));
        fill->addWidget(ground);
        auto* column = new QVBoxLayout(ground);
        plx_json::Object cfg;
        cfg.insert(QStringLiteral("perf_chunk_size"), 800);   // one modified mark to look at
        cfg.insert(QStringLiteral("sched_enabled"), true);
        if (!language.isEmpty()) cfg.insert(QStringLiteral("language"), language);
        page.sched_summary = QStringLiteral("every 24 hours");
        dialog = new SettingsDialog(cfg, ground, false, plx_test::test_seams());
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(dialog->size());
        column->addWidget(dialog, 0, Qt::AlignCenter);
        dialog->tabs()->setCurrentIndex(tab);
        if (tab == 0) dialog->advanced_toggle()->setChecked(true);
    }
};

const char* const TAB_NAMES[] = {"performance", "general", "scan", "safety", "privacy", "about"};

}  // namespace

TEST(SettingsSnapshot, EveryTabInBothThemes) {
    plx_i18n::set_language("en");
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        for (int tab = 0; tab < 6; ++tab) {
            plx_test::WarningCatcher warnings;
            DialogScreen screen(tab);
            const QString name = QStringLiteral("settings-") + TAB_NAMES[tab];
            // The cache measurement runs on the turn after the first show.
            const QImage shot = plx_test::render_screen(screen.page, name, theme, plx_test::SNAPSHOT_SIZE,
                                                        [] { QCoreApplication::processEvents(); });
            EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE) << name.toStdString();
            EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
            EXPECT_TRUE(screen.dialog->seg_button(tab)->isChecked());
        }
    }
    plx_test::drop_theme();
}

// The language list shows the chosen language's name whole: the longest
// endonym, "Bahasa Indonesia", is not cut in its middle.
TEST(SettingsSnapshot, TheLanguageListShowsTheChosenNameWhole) {
    plx_i18n::set_language("en");
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        DialogScreen screen(1, QStringLiteral("id"));
        // As narrow as the dialog gets on a small screen.
        screen.dialog->setFixedWidth(620);
        ASSERT_FALSE(plx_test::render_screen(screen.page, QStringLiteral("settings-general-id"), theme).isNull());
        QComboBox* combo = screen.dialog->_lang_combo;
        ASSERT_EQ(combo->currentText(), QStringLiteral("Bahasa Indonesia"));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()), field.width())
            << plx_test::theme_name(theme).toStdString();
        // Every name is whole in the open list too, which scrolls past its
        // fourteenth row.
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QCoreApplication::processEvents();
        for (int row = 0; row < combo->count(); ++row) {
            const QRect item = list->visualRect(list->model()->index(row, 0));
            // The row as wide as its text wants it fits the list.
            EXPECT_LE(item.width(), list->viewport()->width())
                << combo->itemText(row).toStdString() << " " << plx_test::theme_name(theme).toStdString();
        }
        combo->hidePopup();
    }
    plx_test::drop_theme();
}
