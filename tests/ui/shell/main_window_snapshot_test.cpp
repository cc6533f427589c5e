// The main window as a user sees it, in the dark and light themes; with
// PLX_SNAPSHOT_DIR set the pictures are written there to be looked at.

#include "shell_fixture.h"

using plx_test::ShellTest;
using plx_test::Theme;

TEST_F(ShellTest, TheMainWindowRendersInEachTheme) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("main_window"), theme);
        ASSERT_FALSE(shot.isNull()) << plx_test::theme_name(theme).toStdString();
        EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE * w->devicePixelRatio());
        EXPECT_EQ(warnings.caught(), QStringList()) << plx_test::theme_name(theme).toStdString();
        w->close();
        clean();
    }
}
