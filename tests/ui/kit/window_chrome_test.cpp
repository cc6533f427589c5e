/*
 * Checks the custom window chrome: calls to the desktop window manager, the main title bar, a
 * dialog's drag bar and resize grip, and the grip that sets the sidebar width. A fake window
 * manager and a frameless switch are put in for one scope and withdrawn at its end, so the Windows
 * rules can be tested without the real thing. Drags are a press, moves and a release at global
 * positions, because a window that follows the pointer shifts its own local coordinates. The
 * sidebar grip drives a recording host, and on release the host's settings go to the config file,
 * from which the tests read the width back.
 */
#include "kit_events.h"
#include "platform/seam.h"
#include "platform/window_manager.h"
#include "support/widget_application.h"
#include "plain_hosts.h"
#include "ui/kit/window_chrome.h"
#include "ui/log_capture.h"
#include "ui/services/settings_file.h"

#include "core/data_home.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace plx_ui;
using plx_test::send_mouse;

namespace {

// A Windows desktop window manager that records what it is asked and refuses
// the attributes it is told to.
class FakeWindowManager final : public plx_platform::WindowManager {
public:
    bool present() override { return true; }
    // Records the call before deciding on refusal, so a refused attribute appears in calls too.
    // The non-zero answer is what makes the dark title bar code try its second attribute.
    long set_window_attribute(std::uintptr_t, int attribute, std::int32_t value) override {
        calls.emplace_back(attribute, value);
        return refused.contains(attribute) ? 0x80070057L : 0;
    }
    std::vector<std::pair<int, int>> calls;
    QList<int> refused;
};
using WindowManagerSeam = plx_platform::Seam<plx_platform::WindowManager>;

// Sets the frameless answer for one scope. The destructor withdraws the override even when an
// ASSERT leaves the test early, but it does not restore an outer override, so these must not be
// nested.
struct FramelessForTest {
    explicit FramelessForTest(bool on) { detail::set_frameless_for_tests(on); }
    ~FramelessForTest() { detail::set_frameless_for_tests(std::nullopt); }
};

// Sends a mouse event with the pointer at a global position.
void send_global(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton,
                 Qt::MouseButtons held = Qt::LeftButton) {
    // Worked out afresh for each event, so the local and global positions agree even after an
    // earlier move has shifted the window. For a move, Qt reports no button and puts the pressed
    // ones in held, which is why callers pass Qt::NoButton there.
    const QPoint local = w->mapFromGlobal(global);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A window that records what the sidebar grip asks of it.
class RecordingSidebar final : public QWidget, public SidebarHost {
public:
    int _sidebar_w() const override { return width; }
    std::optional<int> _sidebar_user_w() const override { return user_width; }
    void _set_sidebar_user_w(std::optional<int> w) override { user_width = w; }
    // Keeps the width within the host's limits and remembers it as the user's choice only when
    // user is true. The list gets the width as it was asked for, before clamping.
    void _apply_sidebar_width(int w, bool user) override {
        width = std::clamp(w, SIDEBAR_APPLY_MIN, SIDEBAR_APPLY_MAX);
        if (user) user_width = width;
        applied << w;
    }
    // Only ever widens: 300 with a need of 350 becomes 350, while a need of 0 leaves 300.
    // Narrowing has to happen before this call.
    void _fit_sidebar_width() override { width = std::max(width, content_needs); }
    // The counter shows when a save takes place. A saved width of 0 means that the user has chosen
    // none.
    plx_json::Object _collect_settings() override {
        ++collected;
        plx_json::Object o;
        o.insert(QStringLiteral("sidebar_width"), user_width.value_or(0));
        return o;
    }
    int width = 300;
    std::optional<int> user_width;
    int content_needs = 300;
    QList<int> applied;
    int collected = 0;
};

// Gives -1 when the key is missing or holds no integer, so that a saved 0, the mark of a reset,
// can be told from nothing saved.
std::int64_t saved_sidebar_width() {
    const plx_json::Object cfg = load_config();
    const plx_json::Value* v = cfg.find(u"sidebar_width");
    return v ? v->to_int64().value_or(-1) : -1;
}

}  // namespace

TEST(WindowManagerCalls, DoNothingHereAndFollowTheWindowsRulesThere) {
    {
        QWidget w;
        EXPECT_NO_THROW(_apply_dark_titlebar(&w));
        EXPECT_NO_THROW(_round_window_corners(&w));
        // internalWinId() only reads the id; winId() would create the native window whose absence
        // is tested here.
        EXPECT_EQ(w.internalWinId(), WId(0));   // not even a native window was made
        EXPECT_NO_THROW(_apply_dark_titlebar(nullptr));
        EXPECT_FALSE(frameless_chrome());
        // With frameless chrome off, this must leave the window flags as they were.
        _go_frameless(&w);
        EXPECT_FALSE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    }
    // calls lists each expected attribute and value in order, so a surplus call fails the case
    // just as a missing one does.
    struct Case {
        const char* name;
        QList<int> refused;
        bool dark;
        std::vector<std::pair<int, int>> calls;
    };
    const Case cases[] = {
        {"attribute 20 taken", {}, true, {{20, 1}}},
        {"attribute 20 refused: 19", {20}, true, {{20, 1}, {19, 1}}},
        {"light title bar", {}, false, {{20, 0}}},
    };
    for (const Case& c : cases) {
        FakeWindowManager wm;
        wm.refused = c.refused;
        // Declared after the fake so that the override ends before the fake is destroyed.
        WindowManagerSeam::ScopedOverride scope(&wm);
        QWidget w;
        _apply_dark_titlebar(&w, c.dark);
        EXPECT_EQ(wm.calls, c.calls) << c.name;
    }
    FakeWindowManager wm;
    wm.refused = {33};   // the answer is not examined
    WindowManagerSeam::ScopedOverride scope(&wm);
    QWidget w;
    _round_window_corners(&w);
    // One call even though 33 was refused: unlike the title bar's attribute 20, this one has no
    // second choice.
    EXPECT_EQ(wm.calls, (std::vector<std::pair<int, int>>{{33, 2}}));
}

TEST(WindowManagerCalls, AFramelessWindowRoundsItsCornersOnceItExists) {
    FakeWindowManager wm;
    WindowManagerSeam::ScopedOverride scope(&wm);
    FramelessForTest frameless(true);
    QDialog dialog;
    _go_frameless(&dialog);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(wm.calls.empty());   // not before its native window exists
    // Rounding waits for the event loop, so events must run once before the call can be expected.
    // The dialog itself is never shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(wm.calls, (std::vector<std::pair<int, int>>{{33, 2}}));
}

TEST(TitleBar, HoldsTheBrandTheThemeButtonAndTheThreeWindowButtons) {
    plx_test::PlainTitleBarHost window;
    auto* bar = new TitleBar(&window);
    EXPECT_EQ(bar->objectName(), QStringLiteral("TitleBar"));
    EXPECT_EQ(bar->height(), 32);
    EXPECT_TRUE(bar->testAttribute(Qt::WA_StyledBackground));
    QAbstractButton* theme = window._ensure_theme_btn();
    // The button comes from the host window, yet it must end up as a child of the bar.
    EXPECT_EQ(theme->parentWidget(), bar);
    struct Case {
        QPushButton* button;
        const char* text;
        const char* name;
        const char* tip;
    };
    for (const Case& c : {Case{bar->min_btn, "\u2212", "WinBtn", "Minimize"},
                          Case{bar->max_btn, "\u25A1", "WinBtn", "Maximize / restore"},
                          Case{bar->cls_btn, "\u2715", "WinBtnClose", "Close"}}) {
        EXPECT_EQ(c.button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.button->objectName(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.tip));
        // The button's text is a lone symbol, so the accessible name is what gives a screen reader
        // words; it must equal the tooltip.
        EXPECT_EQ(c.button->accessibleName(), QString::fromUtf8(c.tip));
    }
    EXPECT_NE(bar->findChild<QLabel*>(QStringLiteral("TitleBarLabel")), nullptr);

    // A window that offers no theme button: the bar goes on without one.
    plx_test::LogCapture log;
    QWidget plain;
    // Built after the log capture has started, because the missing button is reported while the
    // bar is being constructed.
    TitleBar bare(&plain);
    EXPECT_TRUE(bare.findChildren<QAbstractButton*>(QStringLiteral("ThemeSwitch")).isEmpty());
    EXPECT_TRUE(log->at(plx_log::Level::Debug).contains(QStringLiteral("no theme button available for the title bar")));
}

TEST(TitleBar, ButtonsAndDragsActOnTheWindowButNeverMoveItWhenMaximized) {
    plx_test::PlainTitleBarHost window;
    auto* bar = new TitleBar(&window);
    window.setGeometry(100, 100, 800, 600);
    window.show();
    // Placed by hand across the top of the window, so that window points such as (200, 10) fall on
    // the bar.
    bar->setGeometry(0, 0, 800, 32);

    const QPoint start = window.pos();
    const QPoint grab = window.mapToGlobal(QPoint(200, 10));
    send_global(bar, QEvent::MouseButtonPress, grab);
    send_global(bar, QEvent::MouseMove, grab + QPoint(30, 20), Qt::NoButton);
    // The window moves by exactly the pointer's offset from the press, 30 right and 20 down.
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));
    send_global(bar, QEvent::MouseButtonRelease, grab + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar->drag_offset());
    // A move without the left button held moves nothing.
    send_global(bar, QEvent::MouseMove, grab + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(30, 20));

    send_mouse(bar, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(window.isMaximized());
    const QPoint before = window.pos();
    const QPoint at = window.mapToGlobal(QPoint(300, 10));
    // The same press, move and release as before, but on a maximized window, which must stay where
    // it is.
    send_global(bar, QEvent::MouseButtonPress, at);
    send_global(bar, QEvent::MouseMove, at + QPoint(50, 50), Qt::NoButton);
    send_global(bar, QEvent::MouseButtonRelease, at + QPoint(50, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), before);
    send_mouse(bar, QEvent::MouseButtonDblClick);
    EXPECT_FALSE(window.isMaximized());
    // Maximized a second time so that the click on the maximize button below has something to
    // restore.
    send_mouse(bar, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(window.isMaximized());

    bar->max_btn->click();
    EXPECT_FALSE(window.isMaximized());
    bar->min_btn->click();
    EXPECT_TRUE(window.isMinimized());
    window.showNormal();
    bar->cls_btn->click();
    EXPECT_FALSE(window.isVisible());
}

TEST(KitDialog, DragsOnlyFromItsBarAndKeepsItsGripInTheCorner) {
    QDialog dialog;
    auto* chrome = new DragByTitleBar(&dialog);
    int closes = 0;
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(0, 0, 0, 0);
    // The close action merely counts, so the dialog stays open for the drags further down.
    QFrame* bar = _build_kit_titlebar(*chrome, [&closes] { ++closes; });
    column->addWidget(bar);
    auto* body = new QWidget(&dialog);
    body->setMinimumSize(400, 300);
    column->addWidget(body);
    ResizeGrip* grip = _add_resize_grip(*chrome);
    EXPECT_EQ(chrome->grip(), grip);
    EXPECT_EQ(chrome->title_bar(), bar);
    dialog.setGeometry(200, 150, 500, 400);
    dialog.show();

    // Resized after being shown, because the grip has to follow each new size and not just the
    // first layout.
    dialog.resize(700, 500);
    // The 16-pixel grip keeps 3 pixels from both edges: 700 - 16 - 3 = 681 and 500 - 16 - 3 = 481.
    EXPECT_EQ(grip->pos(), QPoint(681, 481));
    EXPECT_EQ(grip->size(), QSize(16, 16));
    EXPECT_EQ(grip->toolTip(), QStringLiteral("Drag to resize this window"));

    EXPECT_EQ(bar->objectName(), QStringLiteral("SetupBar"));
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeAllCursor);
    auto* close = bar->findChild<QPushButton*>(QStringLiteral("WinBtnClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(close->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(close->iconSize(), QSize(14, 14));
    EXPECT_GT(close->x(), bar->width() / 2);   // at the bar's far end, after the stretch

    // The close button takes its press: no drag, and on_close runs.
    send_mouse(close, QEvent::MouseButtonPress);
    EXPECT_FALSE(chrome->drag_from());
    send_mouse(close, QEvent::MouseButtonRelease);
    EXPECT_EQ(closes, 1);

    // A press on the body starts nothing; on the bar's empty part it drags.
    const QPoint on_body = body->mapToGlobal(QPoint(50, 50));
    send_global(body, QEvent::MouseButtonPress, on_body);
    EXPECT_FALSE(chrome->drag_from());
    send_global(body, QEvent::MouseButtonRelease, on_body, Qt::LeftButton, Qt::NoButton);
    const QPoint start = dialog.pos();
    // The bar is 700 wide with its close button at the far end, so x = 200 lies on the empty part.
    const QPoint on_bar = bar->mapToGlobal(QPoint(200, bar->height() / 2));
    send_global(bar, QEvent::MouseButtonPress, on_bar);
    // An ASSERT, since the moves below prove nothing unless a drag has begun.
    ASSERT_TRUE(chrome->drag_from());
    send_global(bar, QEvent::MouseMove, on_bar + QPoint(-40, 25), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(-40, 25));
    send_global(bar, QEvent::MouseButtonRelease, on_bar + QPoint(-40, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(chrome->drag_from());
}

TEST(KitDialog, AllowResizeLiftsTheFirstLayoutsFixedWidth) {
    QDialog dialog;
    DragByTitleBar chrome(&dialog);
    // Sets both the minimum and the maximum to 620, so until they are lifted no resize can change
    // the width.
    dialog.setFixedWidth(620);
    dialog.resize(620, 480);
    chrome._allow_resize(380);
    // Lifting the limits must not itself change the size; only the range of widths opens up, from
    // 380 upwards.
    EXPECT_EQ(dialog.size(), QSize(620, 480));
    EXPECT_EQ(dialog.minimumWidth(), 380);
    EXPECT_EQ(dialog.maximumWidth(), QWIDGETSIZE_MAX_W);
    dialog.resize(400, 480);
    EXPECT_EQ(dialog.width(), 400);
}

TEST(SidebarGrip, DragsWithinItsClampsMirroredRightToLeftAndSavesOnRelease) {
    struct Case {
        const char* name;
        bool rtl;
        int dx;
        int width;
    };
    // Each drag starts from a width of 300. Left to right, 37 gives 337, 500 would give 800 but
    // stops at 680, and -100 would give 200 but stops at 260. Right to left the sign turns: -40
    // gives 340 and 25 gives 275.
    const Case cases[] = {
        {"far right: the widest", false, 500, 680},
        {"left: the narrowest drag is 260, not 200", false, -100, 260},
        {"a little right", false, 37, 337},
        {"right to left: moving left widens", true, -40, 340},
        {"right to left: moving right narrows", true, 25, 275},
    };
    for (const Case& c : cases) {
        // With the old file gone, the width read back at the end can only come from this case's
        // own release.
        QFile::remove(plx_const::CONFIG_PATH());
        RecordingSidebar window;
        window.setLayoutDirection(c.rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* grip = new SidebarGrip(&window, &window);
        grip->setGeometry(300, 0, PANEL_GAP, 600);
        window.resize(1200, 600);
        window.show();
        const QPoint from = grip->mapToGlobal(QPoint(5, 300));
        send_global(grip, QEvent::MouseButtonPress, from);
        // Goes halfway first to show that offsets are not added up. For dx 37 the moves are at 18
        // and 37 from the press; the width must be 300 + 37 = 337, not 355.
        send_global(grip, QEvent::MouseMove, from + QPoint(c.dx / 2, 0), Qt::NoButton);
        send_global(grip, QEvent::MouseMove, from + QPoint(c.dx, 0), Qt::NoButton);
        EXPECT_EQ(window.width, c.width) << c.name;
        EXPECT_EQ(window.user_width, c.width) << c.name;
        EXPECT_EQ(window.collected, 0) << c.name << ": nothing saved while dragging";
        // The release ends the drag and makes the one save: the grip has the host collect its
        // settings, and they are written to the config file.
        send_global(grip, QEvent::MouseButtonRelease, from + QPoint(c.dx, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(grip->dragging());
        EXPECT_EQ(saved_sidebar_width(), c.width) << c.name;
    }
}

TEST(SidebarGrip, PressReleaseSavesDoubleClickResetsOtherButtonsDoNothing) {
    QFile::remove(plx_const::CONFIG_PATH());
    RecordingSidebar window;
    window.width = 420;
    window.user_width = 420;
    auto* grip = new SidebarGrip(&window, &window);
    EXPECT_EQ(grip->objectName(), QStringLiteral("SidebarGrip"));
    EXPECT_EQ(grip->width(), PANEL_GAP);
    EXPECT_EQ(grip->cursor().shape(), Qt::SplitHCursor);
    window.show();

    send_mouse(grip, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_FALSE(grip->dragging());
    EXPECT_TRUE(send_mouse(grip, QEvent::MouseButtonRelease, Qt::RightButton));   // accepted, nothing saved
    EXPECT_EQ(window.collected, 0);

    send_mouse(grip, QEvent::MouseButtonPress);
    send_mouse(grip, QEvent::MouseButtonRelease);
    // A press and release without any move still saves the width, which stays at 420.
    EXPECT_EQ(window.collected, 1);
    EXPECT_EQ(saved_sidebar_width(), 420);

    window.content_needs = 350;   // the content asks for more than the default
    send_mouse(grip, QEvent::MouseButtonDblClick);
    EXPECT_FALSE(window.user_width);
    // The reset must go to the default of 300 before fitting, as fitting only widens: max(300,
    // 350) is 350, whereas starting from the old 420 would leave 420.
    EXPECT_EQ(window.width, 350);
    // A double click saves at once, and the cleared user width is written as 0.
    EXPECT_EQ(saved_sidebar_width(), 0);
    window.content_needs = 0;
    send_mouse(grip, QEvent::MouseButtonDblClick);
    EXPECT_EQ(window.width, 300);   // back to the default when the content asks for less

    // A grip whose window is no sidebar host does nothing.
    QWidget other;
    // Declared after its parent, so it is gone before the parent deletes its children.
    SidebarGrip lost(&other, &other);
    EXPECT_NO_THROW(send_mouse(&lost, QEvent::MouseButtonPress));
    EXPECT_NO_THROW(send_mouse(&lost, QEvent::MouseMove));
    EXPECT_NO_THROW(send_mouse(&lost, QEvent::MouseButtonDblClick));
}

TEST(SidebarHostStandIn, ClampsKeepsTheUserWidthAndSavesIt) {
    plx_test::PlainSidebarHost host;
    QWidget panel;
    host.set_panel(&panel);
    host._apply_sidebar_width(900, true);
    // 900 is cut to 760, and the panel, the user width and the saved setting must all carry the
    // clamped value, not the one asked for.
    EXPECT_EQ(host._sidebar_w(), 760);
    EXPECT_EQ(panel.width(), 760);
    EXPECT_EQ(host._sidebar_user_w(), 760);
    EXPECT_EQ(host._collect_settings().find(u"sidebar_width")->to_int64(), 760);
    host._set_sidebar_user_w(std::nullopt);
    // With user false the width changes but is not remembered as a choice, which is why the
    // settings still report 0 at the end.
    host._apply_sidebar_width(100, false);
    EXPECT_EQ(host._sidebar_w(), 200);
    host._fit_sidebar_width();
    // Fitting lifts the width from the lower limit of 200 to 300.
    EXPECT_EQ(host._sidebar_w(), 300);
    EXPECT_EQ(host._collect_settings().find(u"sidebar_width")->to_int64(), 0);
}
