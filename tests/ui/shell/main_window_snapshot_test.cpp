// The main window as a user sees it, in the dark and light themes; with
// PLX_SNAPSHOT_DIR set the pictures are written there to be looked at.

#include "shell_fixture.h"

#include "ui/shell/notices.h"

using plx_test::ShellTest;
using plx_test::Theme;

// Pictures the whole window in the dark and light themes and checks both the image and the absence
// of warnings. Each pass writes the settings first, because the window reads them while it is
// built, then switches the theme, renders, closes and cleans up before the next theme. The second
// test takes the same path but adds toasts through a callback given to the renderer.
TEST_F(ShellTest, TheMainWindowRendersInEachTheme) {
    for (const Theme theme : {Theme::dark, Theme::light}) {
        // Declared before the window, so it covers construction as well as rendering.
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("main_window"), theme);
        ASSERT_FALSE(shot.isNull()) << plx_test::theme_name(theme).toStdString();
        // SNAPSHOT_SIZE is in logical pixels while the image counts device pixels; at a ratio of 2
        // both sides are doubled.
        EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE * w->devicePixelRatio());
        EXPECT_EQ(warnings.caught(), QStringList()) << plx_test::theme_name(theme).toStdString();
        w->close();
        clean();
    }
}

TEST_F(ShellTest, TheMainWindowShowsTheWarningsStripAndAnActionableToast) {
    plx_ui::REDUCE_MOTION().set(true);   // the toast fully shown at once
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::WarningCatcher warnings;
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        plx_ui::MainWindowSeams s = seams();
        s.toast_later = [](int, QObject*, std::function<void()>) {};   // the toast stays for the picture
        const auto w = window(std::move(s));
        plx_test::use_theme(theme);
        const QImage shot = plx_test::render_screen(*w, QStringLiteral("main_window_notices"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&] {
            w->toast(QStringLiteral("2 folders could not be read and were skipped."), QStringLiteral("warning"));
            w->toast(QStringLiteral("The deletion log could not be written."), QStringLiteral("warning"),
                     QStringLiteral("Undo"), [] {});
            w->toast(QStringLiteral("Removed 14 files (38.2 MB) to the Recycle Bin."), QStringLiteral("success"),
                     QStringLiteral("Undo"), [] {});
        });
        ASSERT_FALSE(shot.isNull()) << plx_test::theme_name(theme).toStdString();
        ASSERT_NE(w->notices().toast_on_show(), nullptr);
        // isVisible needs every ancestor to be shown too, so this holds only while the window is
        // still up after the render.
        EXPECT_TRUE(w->central._warn_bar->isVisible());
        EXPECT_EQ(warnings.caught(), QStringList()) << plx_test::theme_name(theme).toStdString();
        w->close();
        clean();
    }
}
