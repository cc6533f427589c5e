// The main window as the settings window's host: opening it on the window's
// settings and applying what it sends to the window's look and file.

#include "shell_fixture.h"
#include "ui/automation/settings_dialog.h"
#include "ui/theme/live_palette.h"

#include <QComboBox>

using plx_test::ShellTest;

// The run_settings seam takes the place of the modal run: the lambda edits the real dialog's
// widgets, calls its _apply and returns, so what is checked after _show_settings is what that
// apply changed.
TEST_F(ShellTest, TheSettingsWindowOpensOnTheWindowsSettingsAndItsApplyReachesTheWindow) {
    write_settings(R"({"theme": "dark", "accent_color": "#4CC2FF", "folders": []})");
    plx_ui::MainWindowSeams s = seams();
    bool opened = false;
    s.run_settings = [&opened](plx_ui::SettingsDialog* d) {
        opened = true;
        EXPECT_TRUE(d->_applies_to_window);
        // The file says dark, which is entry 0; entry 1 is light.
        EXPECT_EQ(d->_theme_combo->currentIndex(), 0);
        d->_theme_combo->setCurrentIndex(1);
        d->_font_combo->setCurrentIndex(2);
        d->_apply();
        return int(QDialog::Accepted);
    };
    const auto w = window(std::move(s));
    w->_show_settings();
    // The checks inside the lambda count for nothing if it never ran, so stop here in that case.
    ASSERT_TRUE(opened);
    EXPECT_EQ(w->look._theme_mode, QStringLiteral("light"));
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::text], plx_theme::make_light()[plx_theme::Token::text]);
    EXPECT_EQ(w->_settings_attrs()._font_size_idx, 2);
    EXPECT_TRUE(w->_settings_applied_ok());
    const plx_json::Object saved = plx_ui::load_config();
    ASSERT_TRUE(saved.find(u"font_size_idx"));
    EXPECT_EQ(*saved.find(u"font_size_idx"), plx_json::Value(2));
    EXPECT_EQ(*saved.find(u"theme"), plx_json::Value("light"));
    // The window's in-memory settings must carry the new value as well as the file.
    EXPECT_EQ(*w->look._boot_cfg.find(u"font_size_idx"), plx_json::Value(2));
}

TEST_F(ShellTest, TheWindowPutsOnlyAWellFormedAccentInForce) {
    const auto w = window();
    const QString before = plx_theme::DARK()[plx_theme::Token::accent];
    // Five hex digits are one short, so the accent in force stays.
    w->_set_accent(QStringLiteral("#12345"), true);
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], before);
    // A lower-case accent is taken and kept in upper case; accent2 must not simply repeat it.
    w->_set_accent(QStringLiteral("#20a0c0"), false);
    EXPECT_EQ(plx_theme::DARK()[plx_theme::Token::accent], QStringLiteral("#20A0C0"));
    EXPECT_NE(plx_theme::DARK()[plx_theme::Token::accent2], QStringLiteral("#20A0C0"));
}
