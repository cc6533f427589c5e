// The window chrome and the toasts as a user sees them: the frameless main
// window's title bar, a kit dialog's bar with its grip, and a toast of each
// kind with and without an action, at 1600 × 1000 in the dark and light
// themes. With PLX_SNAPSHOT_DIR set the screens are written there as
// chrome-toasts-<theme>.png.

#include "kit_motion.h"
#include "support/widget_application.h"
#include "plain_hosts.h"
#include "ui/kit/toast.h"
#include "ui/kit/window_chrome.h"
#include "ui/support/snapshot.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_test::Theme;

namespace {

// The main window's title bar over the central ground, a kit dialog (its
// bar, a body and its grip) on the ground, and six toasts stacked in the
// bottom-right corner once the window has its size.
struct ChromeScreen {
    plx_test::PlainTitleBarHost window;
    QDialog* dialog = nullptr;
    std::vector<Toast*> toasts;

    ChromeScreen() {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TitleBar(&window));
        auto* ground = new QFrame(&window);
        ground->setObjectName(QStringLiteral("CentralRoot"));
        column->addWidget(ground, 1);

        dialog = new QDialog(ground);
        dialog->setWindowFlags(Qt::Widget);   // laid on the page rather than a window of its own
        auto* chrome = new DragByTitleBar(dialog);
        auto* inside = new QVBoxLayout(dialog);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(_build_kit_titlebar(*chrome, [] {}));
        auto* body = new QLabel(QStringLiteral("Scan setup"), dialog);
        body->setAlignment(Qt::AlignCenter);
        inside->addWidget(body, 1);
        dialog->setGeometry(60, 60, 560, 380);
        dialog->show();
        _add_resize_grip(*chrome);
    }

    void pop_toasts() {
        struct Spec {
            const char* kind;
            const char* text;
            bool action;
        };
        const Spec specs[] = {
            {"info", "Theme color updated", false},
            {"info", "Changes seen in 2 watched folders", true},
            {"success", "Moved 12 copies to the quarantine — 48.2 MB freed", false},
            {"success", "Removed 3 files", true},
            {"error", "Could not open /home/ana/Pictures/2024/Holiday/Lisbon/IMG_20240611_181512_HDR.jpg", false},
            {"error", "The hash cache could not be written", true},
        };
        int offset = 0;
        for (const Spec& s : specs) {
            auto* t = new Toast(&window, QString::fromUtf8(s.text), QString::fromUtf8(s.kind),
                                s.action ? QString() : QString(), s.action ? std::function<void()>([] {}) : nullptr,
                                [](int, QObject*, std::function<void()>) {});
            t->pop(offset);
            offset += t->height() - 2 * Toast::PAD + 14;
            toasts.push_back(t);
        }
    }
};

}  // namespace

TEST(ChromeSnapshot, TitleBarKitBarAndEveryToastDrawInBothThemes) {
    plx_test::MotionScope still(true);
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::WarningCatcher warnings;
        ChromeScreen screen;
        const QImage shot = plx_test::render_screen(screen.window, QStringLiteral("chrome-toasts"), theme,
                                                    plx_test::SNAPSHOT_SIZE, [&screen] { screen.pop_toasts(); });
        EXPECT_EQ(shot.size(), plx_test::SNAPSHOT_SIZE) << plx_test::theme_name(theme).toStdString();
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
        for (Toast* t : screen.toasts) EXPECT_DOUBLE_EQ(t->opacity(), 1.0);
    }
    plx_test::drop_theme();
}
