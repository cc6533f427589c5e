// The window's dressing sweeps: icons (and what happens without them), one
// search icon however often the theme changes, pointer cursors that leave
// the title bar's window buttons alone, and the accessible names with their
// fallbacks in another language.

#include "shell_fixture.h"

#include "ui/kit/widget_helpers.h"
#include "ui/scan/scan_model.h"
#include "ui/shell/panel/side_panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using plx_test::ShellTest;

namespace {

plx_ui::MainWindowSeams framed_by_the_window(plx_ui::MainWindowSeams s) {
    s.frameless = true;   // the title bar with its window buttons is in the tree
    return s;
}

plx_ui::TitleBar* title_bar(plx_ui::MainWindow& w) { return qobject_cast<plx_ui::TitleBar*>(w.central.title_bar.data()); }

}  // namespace

TEST_F(ShellTest, WithoutIconsTheIconSweepChangesNoButton) {
    const auto w = window(framed_by_the_window(seams()));
    plx_ui::TitleBar* bar = title_bar(*w);
    ASSERT_TRUE(bar);
    QPushButton* more = w->top.more_btn;
    QPushButton* undo = w->top.undo_btn;
    ASSERT_TRUE(more && undo);
    for (QPushButton* b : {more, undo, bar->min_btn}) b->setIcon(QIcon());
    more->setText(QString());
    undo->setText(QStringLiteral("Undo"));
    bar->min_btn->setText(QStringLiteral("\u2212"));
    {
        plx_ui::ScopedNoIcons no_icons;
        w->_apply_icons();
        EXPECT_EQ(more->text(), QString());   // no glyph either
        EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
        EXPECT_EQ(bar->min_btn->text(), QStringLiteral("\u2212"));
        for (QPushButton* b : {more, undo, bar->min_btn}) EXPECT_TRUE(b->icon().isNull());
    }
    // With icons: each gets its icon; the window buttons lose their glyphs,
    // other buttons keep their text.
    w->_apply_icons();
    for (QPushButton* b : {more, undo, bar->min_btn, bar->max_btn, bar->cls_btn}) EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(bar->min_btn->text(), QString());
    EXPECT_EQ(bar->cls_btn->text(), QString());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    w->close();
}

TEST_F(ShellTest, ThemeChangesLeaveOneSearchIcon) {
    const auto w = window();
    auto* search = qobject_cast<QLineEdit*>(w->central.search_box.data());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->actions().size(), 1);
    w->_set_theme_mode(QStringLiteral("light"), false, false);
    w->_set_theme_mode(QStringLiteral("dark"), false, false);
    w->_apply_icons();
    EXPECT_EQ(search->actions().size(), 1);
    w->close();
}

TEST_F(ShellTest, PushButtonsPointButTheWindowButtonsKeepTheArrow) {
    const auto w = window(framed_by_the_window(seams()));
    plx_ui::TitleBar* bar = title_bar(*w);
    ASSERT_TRUE(bar);
    auto* late = new QPushButton(QStringLiteral("later"), w->central.footer_bar);
    w->_apply_pointer_cursors();
    for (QPushButton* b : {bar->min_btn, bar->max_btn, bar->cls_btn})
        EXPECT_EQ(b->cursor().shape(), Qt::ArrowCursor) << b->objectName().toStdString();
    for (QPushButton* b : {w->top.more_btn.data(), w->top.settings_btn.data(), w->scan_model.choose_btn.data(), late})
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << b->text().toStdString();
    w->close();
}

TEST_F(ShellTest, AccessibleNamesFollowTheTooltipThenTheKeyThenTheEnglishName) {
    write_settings(R"({"language": "de"})");
    const auto w = window();
    ASSERT_EQ(plx_i18n::current_language(), QStringLiteral("de"));
    QPushButton* stop = w->side_panel().stop_btn;
    QPushButton* more = w->top.more_btn;
    QComboBox* rule = w->scan_model.rule_combo;
    ASSERT_TRUE(stop && more && rule);
    struct Row {
        const char* name;
        QWidget* widget;
        QString tooltip;
        QString want;
    };
    const Row rows[] = {
        {"tooltip_wins", stop, QStringLiteral("Halt <b>now</b>"), QStringLiteral("Halt now")},
        {"no_tooltip_takes_the_translated_key", stop, QString(), plx_i18n::tr("stop")},
        {"blank_tooltip_counts_as_none", stop, QStringLiteral("   "), plx_i18n::tr("stop")},
        {"rule_without_tooltip", rule, QString(), plx_i18n::tr("ss_f_keep")},
        {"no_key_takes_the_english_name", more, QString(), QStringLiteral("More actions")},
    };
    for (const Row& r : rows) {
        r.widget->setToolTip(r.tooltip);
        w->_set_accessible_names();
        EXPECT_EQ(r.widget->accessibleName(), r.want) << r.name;
    }
    EXPECT_NE(plx_i18n::tr("stop"), QStringLiteral("Stop"));   // the row above really was translated
    // Every built widget of the table is named.
    for (const plx_ui::A11yRow& row : w->_a11y_rows())
        if (row.widget) EXPECT_FALSE(row.widget->accessibleName().isEmpty()) << row.attribute;
    w->close();
}
